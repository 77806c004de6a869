/*
 * Runs the FTP server script as a child process and exchanges data with it through two files in a
 * temporary folder: fault rules go in, the command log comes out. The constructor settles the
 * paths, and start() turns the options into arguments for server_.
 */
#include "FtpTestServer.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

FtpTestServer::FtpTestServer() : FtpTestServer(Options()) {}

FtpTestServer::FtpTestServer(Options options) : options_(std::move(options))
{
    workDir_ = TestEnv::makeTempDir();
    // A folder given by the caller is used as it is; only the default one is created here.
    if (options_.root.isEmpty()) {
        options_.root = workDir_ + QStringLiteral("/root");
        QDir().mkpath(options_.root);
    }
    faultsFile_ = workDir_ + QStringLiteral("/faults.json");
    logFile_ = workDir_ + QStringLiteral("/commands.log");
}

FtpTestServer::~FtpTestServer()
{
    stop();
}

bool FtpTestServer::start()
{
    stop();
    // Writes an empty rule set before the script starts, so rules set before start() are lost and
    // have to be set after it.
    clearFaults();
    QStringList args{QStringLiteral("--root"), options_.root,
                     QStringLiteral("--user"), options_.user,
                     QStringLiteral("--password"), options_.password,
                     QStringLiteral("--faults"), faultsFile_,
                     QStringLiteral("--log"), logFile_};
    // A limit of 0 or less is not passed on, which leaves the script's own default in force.
    if (options_.maxConnections > 0)
        args << QStringLiteral("--max-cons") << QString::number(options_.maxConnections);
    if (options_.maxConnectionsPerAddress > 0)
        args << QStringLiteral("--max-cons-per-ip") << QString::number(options_.maxConnectionsPerAddress);
    if (options_.maxLoginsPerAddress > 0)
        args << QStringLiteral("--max-logins-per-ip") << QString::number(options_.maxLoginsPerAddress);
    if (options_.uploadBytesPerSecond > 0)
        args << QStringLiteral("--read-limit") << QString::number(options_.uploadBytesPerSecond);
    if (options_.loginDelayMs > 0)
        args << QStringLiteral("--login-delay-ms") << QString::number(options_.loginDelayMs);
    return server_.start(QStringLiteral("ftp_server.py"), args, QStringLiteral("FTP"));
}

void FtpTestServer::stop()
{
    server_.stop();
}

bool FtpTestServer::running() const
{
    return server_.running();
}

void FtpTestServer::setFaults(const QString& jsonRules)
{
    // QSaveFile puts the new text in place on commit(), so the running server cannot read half of
    // the rules.
    QSaveFile file(faultsFile_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(jsonRules.toUtf8());
        file.commit();
    }
}

QStringList FtpTestServer::commands() const
{
    QFile file(logFile_);
    // No log file counts as no commands, which is also the state after clearCommands().
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

void FtpTestServer::clearCommands()
{
    QFile::remove(logFile_);
}
