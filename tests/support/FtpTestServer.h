#pragma once
// A real FTP server (pyftpdlib, tests/support/ftp_server.py) on 127.0.0.1 on
// a free port, run with Debian's Python for the life of the object.
// Faults can be injected while it runs (see the script for the rules).

#include "PythonServerProcess.h"
#include "TestFtpServer.h"

#include <QString>
#include <QStringList>

class FtpTestServer : public TestFtpServer {
public:
    struct Options {
        QString root;            // served folder; empty: a new temporary folder
        QString user = QStringLiteral("user");
        QString password = QStringLiteral("secret");
        // Above 0: pyftpdlib's max_cons, which counts the data connections
        // as well, so it is no limit of logins: a per-address limit of
        // logins is maxConnectionsPerAddress (max_cons_per_ip).
        int maxConnections = 0;
        // Above 0: a further control connection from the same address gets
        // "421 Too many connections" at once.
        int maxConnectionsPerAddress = 0;
        int maxLoginsPerAddress = 0;       // above 0: a further login gets a 530 after PASS
        int uploadBytesPerSecond = 0;  // above 0: uploads are slowed down to this rate
        int loginDelayMs = 0;          // above 0: each PASS is answered this much later
    };

    FtpTestServer();
    explicit FtpTestServer(Options options);
    ~FtpTestServer() override;
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // Starts the server and waits until it listens; false (with errorText())
    // when it did not come up within 15 seconds.
    bool start() override;
    void stop() override;
    bool running() const override;

    int port() const override { return server_.port(); }
    QString root() const override { return options_.root; }
    QString user() const override { return options_.user; }
    QString password() const override { return options_.password; }
    QString errorText() const override { return server_.errorText(); }

    // Replaces the fault rules: a JSON array, e.g.
    // R"([{"cmd":"STOR","match":"a.html","times":1,"reply":"450 Busy."}])".
    void setFaults(const QString& jsonRules);
    void clearFaults() { setFaults(QStringLiteral("[]")); }

    QStringList commands() const override;
    void clearCommands() override;

private:
    Options options_;
    PythonServerProcess server_;
    QString workDir_;
    QString faultsFile_;
    QString logFile_;
};
