#pragma once
// proftpd (Debian's proftpd-basic) on 127.0.0.1 on a free port, started in
// the foreground with its own configuration in a temporary folder and
// stopped with the object. One account, kept in its own password file. Run
// as root it locks the account into root() (so root() is "/"); otherwise
// the account sees root() under its real path (see remotePath()).

#include "TestFtpServer.h"

#include <QProcess>
#include <memory>

class ProftpdTestServer : public TestFtpServer {
public:
    struct Options {
        QString user = QStringLiteral("user");
        QString password = QStringLiteral("secret");
        int maxClientsPerHost = 0;     // above 0: MaxClientsPerHost (530 after PASS)
        int uploadKBPerSecond = 0;     // above 0: uploads are slowed down to this rate
    };

    ProftpdTestServer();
    explicit ProftpdTestServer(Options options);
    ~ProftpdTestServer() override;

    // Whether proftpd is installed here.
    static bool available();

    bool start() override;
    void stop() override;
    bool running() const override;

    int port() const override { return port_; }
    QString root() const override { return root_; }
    QString user() const override { return options_.user; }
    QString password() const override { return options_.password; }
    QString errorText() const override { return error_; }
    QString remotePath(const QString& relative) const override;

    QStringList commands() const override;
    void clearCommands() override;
    void waitForSessionsToEnd() override;

private:
    bool startOnce(int port);
    bool writeConfig(int port);

    Options options_;
    QString workDir_;
    QString root_;
    std::unique_ptr<QProcess> process_;
    QString error_;
    int port_ = 0;
    bool chrooted_ = false;
};
