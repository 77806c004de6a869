// Publishing a site to a local FTP server against lftp, in one run.
//  1. A full publish of the site over 5 connections against
//     lftp -e "mirror -R -P 5" of the same folder to the same server.
//  2. A republish after one property's files changed against
//     lftp "mirror -R --only-newer": time and number of files sent.
// Usage: bench_publish [--files N] [--mb M] [--connections C] [--server python|proftpd]
//        (defaults: 10000 files, 2048 MB, 5 connections, the Python test server)
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "FtpTestServer.h"
#include "ProftpdTestServer.h"
#include "Publish.h"
#include "PublishController.h"
#include "QvEncrypt.h"
#include "TestEnv.h"

#include <memory>

namespace {
// A server started outside (vsftpd, pure-ftpd ...): BENCH_FTP_PORT,
// BENCH_FTP_USER, BENCH_FTP_PASSWORD, and BENCH_FTP_ROOT, the local folder
// the account sees as "/". Its commands are not known here.
class ExternalServer : public TestFtpServer {
public:
    bool start() override { return port() > 0 && QDir(root()).exists(); }
    void stop() override {}
    bool running() const override { return true; }
    int port() const override { return qEnvironmentVariableIntValue("BENCH_FTP_PORT"); }
    QString root() const override { return qEnvironmentVariable("BENCH_FTP_ROOT"); }
    QString user() const override { return qEnvironmentVariable("BENCH_FTP_USER"); }
    QString password() const override { return qEnvironmentVariable("BENCH_FTP_PASSWORD"); }
    QString errorText() const override { return QStringLiteral("set BENCH_FTP_PORT and BENCH_FTP_ROOT"); }
    QStringList commands() const override { return {}; }
    void clearCommands() override {}
};

// Files of the site that are not on the server byte for byte.
int differences(const QString& site, const QString& remoteDir)
{
    int n = 0;
    QDirIterator it(site, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile a(path), b(remoteDir + path.mid(site.size()));
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
            ++n;
    }
    return n;
}

void writeRandom(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QByteArray block(int(qMin<qint64>(size, 1 << 20)), Qt::Uninitialized);
    qint64 left = size;
    while (left > 0) {
        const int n = int(qMin<qint64>(left, block.size()));
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        f.write(block.constData(), n);
        left -= n;
    }
}

double runOurs(PublishController& controller)
{
    QElapsedTimer timer;
    timer.start();
    controller.FindAndCompare();
    std::printf("  (find & compare %.2f s)\n", double(timer.elapsed()) / 1000.0);
    controller.Publish();
    while (controller.busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return double(timer.elapsed()) / 1000.0;
}

double runLftp(const QString& user, const QString& password, int port, const QString& local, const QString& remote, const QString& mirrorOptions)
{
    QProcess lftp;
    lftp.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral("set ftp:passive-mode on; set net:max-retries 2; mirror -R %1 \"%2\" \"%3\"; quit")
                               .arg(mirrorOptions, local, remote);
    QElapsedTimer timer;
    timer.start();
    lftp.start(QStringLiteral("lftp"), {QStringLiteral("-u"), user + QLatin1Char(',') + password, QStringLiteral("-p"), QString::number(port),
                                       QStringLiteral("-e"), script, QStringLiteral("127.0.0.1")});
    if (!lftp.waitForFinished(-1) || lftp.exitCode() != 0) {
        std::fprintf(stderr, "lftp failed: %s\n", lftp.readAll().constData());
        return -1;
    }
    return double(timer.elapsed()) / 1000.0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int files = 10000;
    qint64 megabytes = 2048;
    int connections = 5;
    QString serverKind = QStringLiteral("python");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--mb"))
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--connections"))
            connections = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--server"))
            serverKind = args[i + 1];
    }

    QTemporaryDir dir;
    TestEnv::setRoot(dir.path());
    const QString site = dir.path() + QStringLiteral("/site");
    std::unique_ptr<TestFtpServer> server;
    if (serverKind == QLatin1String("proftpd"))
        server = std::make_unique<ProftpdTestServer>();
    else if (serverKind == QLatin1String("external"))
        server = std::make_unique<ExternalServer>();
    else
        server = std::make_unique<FtpTestServer>();
    QDir().mkpath(server->root() + QStringLiteral("/ours"));
    QDir().mkpath(server->root() + QStringLiteral("/lftp"));
    // A site shaped like ours: one folder per property, pages and pictures.
    const qint64 size = megabytes * 1024 * 1024 / qMax(1, files);
    std::printf("Making %d files of %lld bytes in %s ...\n", files, size, qPrintable(site));
    for (int i = 0; i < files; ++i) {
        const QString folder = site + QStringLiteral("/p%1").arg(i / 20);
        if (i % 20 == 0)
            QDir().mkpath(folder);
        writeRandom(folder + QStringLiteral("/f%1.jpg").arg(i), size);
    }

    if (!server->start()) {
        std::fprintf(stderr, "FTP server did not start: %s\n", qPrintable(server->errorText()));
        return 1;
    }
    const int port = server->port();
    const QString ours = server->remotePath(QStringLiteral("ours"));
    const QString theirs = server->remotePath(QStringLiteral("lftp"));
    // STOR commands whose argument lies below a remote folder.
    auto stores = [&](const QString& below) { return server->count(QStringLiteral("STOR"), below); };
    InitFTPSettings(FTPSettings);
    FTPSettings.Host = QStringLiteral("127.0.0.1");
    FTPSettings.Port = port;
    FTPSettings.User = server->user();
    FTPSettings.Password = EncryptString(server->password());
    FTPSettings.Connections = connections;
    RemoteFolder = ours;
    IncludeSubfolders = true;
    WarnBeforePublish = false;
    if (qEnvironmentVariableIsSet("BENCH_PUBLISH_LOG"))
        SetPublishLogSink([](const QString& line) { std::printf("%s\n", qPrintable(line)); });
    PublishController controller;
    controller.setLocalFolder(site);

    const double oursFull = runOurs(controller);
    const int logins = server->count(QStringLiteral("USER"));
    const double theirsFull = runLftp(server->user(), server->password(), port, site, theirs, QStringLiteral("-P %1").arg(connections));
    if (controller.lastRunFailed() || theirsFull < 0)
        return 1;
    if (const int wrong = differences(site, server->root() + QStringLiteral("/ours")); wrong > 0) {
        std::fprintf(stderr, "%d files differ on the server\n", wrong);
        return 1;
    }
    std::printf("Full publish, %d files, %lld MB, %d connections, %s server:\n", files, megabytes, connections, qPrintable(serverKind));
    const QString loginText = logins > 0 ? QStringLiteral(" (%1 logins)").arg(logins) : QString();
    std::printf("  publish %.2f s%s, lftp mirror -R -P %d %.2f s, ratio (lftp / publish) %.2f\n", oursFull, qPrintable(loginText),
                connections, theirsFull, theirsFull / oursFull);

    // One property changed: its folder's files get new content.
    QThread::sleep(1);   // a newer time stamp for lftp --only-newer
    const QString changed = site + QStringLiteral("/p0");
    for (const QString& name : QDir(changed).entryList(QDir::Files))
        writeRandom(changed + QLatin1Char('/') + name, size);
    const int changedFiles = int(QDir(changed).entryList(QDir::Files).size());
    const int oursBefore = stores(ours + QLatin1Char('/'));
    // lftp may store relative names: its transfers are all the others.
    const int lftpBefore = stores(QString()) - oursBefore;
    const double ours2 = runOurs(controller);
    const double theirs2 = runLftp(server->user(), server->password(), port, site, theirs, QStringLiteral("-P %1 --only-newer").arg(connections));
    if (controller.lastRunFailed() || theirs2 < 0)
        return 1;
    std::printf("Republish after one property (%d files) changed:\n", changedFiles);
    std::printf("  publish %.2f s, %d transfers (files and list); lftp mirror -R --only-newer %.2f s, %d transfers; ratio (lftp / publish) %.2f\n",
                ours2, stores(ours + QLatin1Char('/')) - oursBefore, theirs2, stores(QString()) - stores(ours + QLatin1Char('/')) - lftpBefore,
                theirs2 / ours2);
    return 0;
}
