#pragma once
// Runs one of the test server scripts in tests/support with Debian's Python
// and learns the port it listens on: each script prints "PORT <n>" once its
// socket listens on 127.0.0.1.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class PythonServerProcess {
public:
    PythonServerProcess() = default;
    ~PythonServerProcess();
    PythonServerProcess(const PythonServerProcess&) = delete;
    PythonServerProcess& operator=(const PythonServerProcess&) = delete;

    // Starts scriptName (a file in the scripts folder) with args and waits
    // until it listens; false (with errorText()) when it did not come up
    // within 15 seconds. serverName starts the error text ("FTP", "SMTP").
    bool start(const QString& scriptName, const QStringList& args, const QString& serverName);
    void stop();
    bool running() const;

    int port() const { return port_; }
    QString errorText() const { return error_; }

private:
    std::unique_ptr<QProcess> process_;
    QString error_;
    int port_ = 0;
};
