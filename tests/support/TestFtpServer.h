#pragma once
// What the tests need of a real FTP server on 127.0.0.1, whichever daemon
// serves: the Python server (FtpTestServer) or proftpd (ProftpdTestServer).

#include <QString>
#include <QStringList>

class TestFtpServer {
public:
    virtual ~TestFtpServer() = default;

    // Starts the server and waits until it listens; false (with errorText())
    // when it did not come up.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    virtual int port() const = 0;
    // The local folder the account's login folder is.
    virtual QString root() const = 0;
    virtual QString user() const = 0;
    virtual QString password() const = 0;
    virtual QString errorText() const = 0;
    // The absolute remote path of a path below root() ("" for the login
    // folder): "/" + relative where the account sees root() as "/".
    virtual QString remotePath(const QString& relative) const;

    // Every command received so far, "CMD argument" (PASS without its value).
    virtual QStringList commands() const = 0;
    virtual void clearCommands() = 0;
    // Returns once the server serves no connection any more (or after ten
    // seconds): a connection the client dropped may still log a command of
    // the run that dropped it. Servers that log as commands arrive do nothing.
    virtual void waitForSessionsToEnd() {}
    // How many commands "cmd" (upper case) were received, optionally only
    // those whose argument contains argContains.
    int count(const QString& cmd, const QString& argContains = QString()) const;
    // Whether exactly "CMD argument" was received.
    bool received(const QString& command) const { return commands().contains(command); }
};
