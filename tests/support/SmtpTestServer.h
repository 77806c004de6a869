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

    // The messages received so far, in order.
    std::vector<Message> messages() const;
    // Waits (processing nothing) until at least count messages arrived.
    bool waitForMessages(int count, int timeoutMs = 10000) const;

private:
    Options options_;
    PythonServerProcess server_;
    QString maildir_;
};
