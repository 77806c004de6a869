#include "FtpTestServer.h"

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSaveFile>

FtpTestServer::FtpTestServer() : FtpTestServer(Options()) {}

FtpTestServer::FtpTestServer(Options options) : options_(std::move(options))
{
    workDir_ = TestEnv::makeTempDir();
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
    clearFaults();
    process_ = std::make_unique<QProcess>();
    process_->setProgram(TestEnv::python());
    QStringList args{TestEnv::scriptsDir() + QStringLiteral("/ftp_server.py"),
                     QStringLiteral("--root"), options_.root,
                     QStringLiteral("--user"), options_.user,
                     QStringLiteral("--password"), options_.password,
                     QStringLiteral("--faults"), faultsFile_,
                     QStringLiteral("--log"), logFile_};
    if (options_.maxConnections > 0)
        args << QStringLiteral("--max-cons") << QString::number(options_.maxConnections);
    if (options_.uploadBytesPerSecond > 0)
        args << QStringLiteral("--read-limit") << QString::number(options_.uploadBytesPerSecond);
    process_->setArguments(args);
    process_->start();
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("Unable to start %1: %2").arg(TestEnv::python(), process_->errorString());
        return false;
    }
    // The script prints "PORT <n>" once its socket listens.
    QDeadlineTimer deadline(15000);
    QByteArray out;
    while (!deadline.hasExpired()) {
        if (process_->canReadLine() || process_->waitForReadyRead(200)) {
            out += process_->readLine();
            if (out.startsWith("PORT ") && out.endsWith('\n')) {
                port_ = out.mid(5).trimmed().toInt();
                return port_ > 0;
            }
        }
        if (process_->state() == QProcess::NotRunning)
            break;
    }
    error_ = QStringLiteral("FTP test server did not start: ") + QString::fromUtf8(out + process_->readAllStandardError());
    stop();
    return false;
}

void FtpTestServer::stop()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
    port_ = 0;
}

bool FtpTestServer::running() const
{
    return process_ && process_->state() == QProcess::Running;
}

void FtpTestServer::setFaults(const QString& jsonRules)
{
    QSaveFile file(faultsFile_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(jsonRules.toUtf8());
        file.commit();
    }
}

QStringList FtpTestServer::commands() const
{
    QFile file(logFile_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

int FtpTestServer::count(const QString& cmd, const QString& argContains) const
{
    int n = 0;
    for (const QString& line : commands()) {
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        if (name == cmd && (argContains.isEmpty() || line.section(QLatin1Char(' '), 1).contains(argContains)))
            ++n;
    }
    return n;
}

void FtpTestServer::clearCommands()
{
    QFile::remove(logFile_);
}
