#pragma once
// A real FTP server (pyftpdlib, tests/support/ftp_server.py) on 127.0.0.1 on
// a free port, run with Debian's Python for the life of the object.
// Faults can be injected while it runs (see the script for the rules).

#include "PythonServerProcess.h"

#include <QString>
#include <QStringList>

class FtpTestServer {
public:
    struct Options {
        QString root;            // served folder; empty: a new temporary folder
        QString user = QStringLiteral("user");
        QString password = QStringLiteral("secret");
        int maxConnections = 0;  // above 0: more connections get "421 Too many connections"
        int uploadBytesPerSecond = 0;  // above 0: uploads are slowed down to this rate
    };

    FtpTestServer();
    explicit FtpTestServer(Options options);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // Starts the server and waits until it listens; false (with errorText())
    // when it did not come up within 15 seconds.
    bool start();
    void stop();
    bool running() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return server_.port(); }
    QString root() const { return options_.root; }
    QString user() const { return options_.user; }
    QString password() const { return options_.password; }
    QString errorText() const { return server_.errorText(); }

    // Replaces the fault rules: a JSON array, e.g.
    // R"([{"cmd":"STOR","match":"a.html","times":1,"reply":"450 Busy."}])".
    void setFaults(const QString& jsonRules);
    void clearFaults() { setFaults(QStringLiteral("[]")); }

    // Every command received so far, "CMD argument" (PASS without its value).
    QStringList commands() const;
    // How many commands "cmd" (upper case) were received, optionally only
    // those whose argument contains argContains.
    int count(const QString& cmd, const QString& argContains = QString()) const;
    void clearCommands();

private:
    Options options_;
    PythonServerProcess server_;
    QString workDir_;
    QString faultsFile_;
    QString logFile_;
};
