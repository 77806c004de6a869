#pragma once
// A real SMTP server (aiosmtpd, tests/support/smtp_server.py) on 127.0.0.1 on
// a free port, run with Debian's Python for the life of the object. Every
// message received lands in maildir() as <n>.eml with its envelope in <n>.env.

#include "PythonServerProcess.h"

#include <QString>
#include <QStringList>

class SmtpTestServer {
public:
    struct Options {
        QString user;                // non-empty: AUTH required with this login
        QString password;
        QStringList rejectRecipients; // answered "550 Mailbox unavailable"
        bool starttls = false;       // STARTTLS offered, with a certificate of a test CA
        bool smtps = false;          // TLS from the start (implies the certificate)
        int failMessage = 0;         // the n-th message (from 1) is answered 451
        int dropMessage = 0;         // the n-th message's connection is closed before it is accepted
        bool stall = false;          // accepts connections and never answers
        bool discard = false;        // keeps no message, counts them in maildir()/received
    };
    struct Message {
        QString mailFrom;
        QStringList recipients;
        QByteArray data;             // the message as received
    };

    SmtpTestServer();
    explicit SmtpTestServer(Options options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // Starts the server and waits until it listens (at most 15 seconds).
    bool start();
    void stop();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return server_.port(); }
    QString maildir() const { return maildir_; }
    QString errorText() const { return server_.errorText(); }
    // The test CA's certificate (for the client) once started with TLS.
    QString caFile() const { return caFile_; }
    // Connections accepted and logins tried so far.
    int connectionCount() const;
    QStringList authLogins() const;

    // The messages received so far, in order.
    std::vector<Message> messages() const;
    // Waits (processing nothing) until at least count messages arrived.
    bool waitForMessages(int count, int timeoutMs = 60000) const;

private:
    Options options_;
    PythonServerProcess server_;
    QString maildir_;
    QString caFile_;
};
