#pragma once
// Sending e-mail through the agency's SMTP server: connect once, send message
// after message on that connection, disconnect. Every failure is raised as
// ESmtpError with what the server answered.

#include "VornException.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class ESmtpError : public VornException {
public:
    explicit ESmtpError(const QString& message) : VornException(message, QStringLiteral("ESmtpError")) {}
};

struct SmtpOptions {
    // "host" (port 25), "host:port" or "smtps://host[:port]" (TLS from the start, port 465).
    QString server;
    // Credentials go only over TLS: with this set the server must offer STARTTLS.
    bool authenticate = false;
    QString account;
    QString password;
    QString caFile;                  // empty: the system's certificate store
    QString mailer;                  // X-Mailer
    int connectTimeoutSeconds = 30;
    int stallSeconds = 60;           // abort after this long without progress
    // Called while waiting; returns true to cancel (the run's Cancel button).
    std::function<bool()> poll;
};

struct SmtpMessage {
    QString fromName;
    QString fromAddress;
    QString to;                      // address lists, separated by "," or ";"
    QString bcc;
    QString subject;
    QString body;
    QString attachment;              // sent as application/pdf when the file exists
};

// The libcurl URL of a server setting; raises ESmtpError for one it cannot read.
QString SmtpServerUrl(const QString& server);
// A header value as RFC 2047 encoded words when it is not plain ASCII; CR and
// LF become blanks, so a value can never start a header of its own.
QByteArray EncodeHeaderText(const QString& text);
// Checks every address of the message; raises ESmtpError naming the first refused.
void CheckSmtpMessage(const SmtpMessage& message);

class SmtpClient {
public:
    explicit SmtpClient(SmtpOptions options);
    ~SmtpClient();   // disconnects
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Greets the server, starts TLS and logs in.
    void connect();
    void send(const SmtpMessage& message);
    void disconnect();
    bool connected() const;

    // The text raised when poll asked to stop.
    static QString cancelledText() { return QStringLiteral("Sending emails cancelled by user."); }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
