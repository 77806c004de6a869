// Publishing a site to a local FTP server against lftp, in one run.
//  1. A full publish of the site over 5 connections against
//     lftp -e "mirror -R -P 5" of the same folder to the same server.
//  2. A republish after one property's files changed against
//     lftp "mirror -R --only-newer": time and number of files sent.
// Usage: bench_publish [--files N] [--mb M] [--connections C]
//        (defaults: 10000 files, 2048 MB, 5 connections)
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "Publish.h"
#include "PublishController.h"
#include "QvEncrypt.h"

namespace {
struct Server {
    QProcess process;
    int port = 0;
    QString log;

    bool start(const QString& script, const QString& root, const QString& logFile)
    {
        log = logFile;
        process.setProgram(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"));
        process.setArguments({script, QStringLiteral("--root"), root, QStringLiteral("--user"), QStringLiteral("user"),
                              QStringLiteral("--password"), QStringLiteral("secret"), QStringLiteral("--log"), logFile});
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(15000);
        QByteArray out;
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            if (process.canReadLine() || process.waitForReadyRead(200)) {
                out += process.readLine();
                if (out.startsWith("PORT ") && out.endsWith('\n')) {
                    port = out.mid(5).trimmed().toInt();
                    return true;
                }
            }
        }
        return false;
    }
    ~Server()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    // STOR commands received whose argument starts with prefix.
    int stores(const QString& prefix) const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("STOR ") && QString::fromUtf8(line.mid(5)).startsWith(prefix))
                ++n;
        return n;
    }
};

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

double runLftp(int port, const QString& local, const QString& remote, const QString& mirrorOptions)
{
    QProcess lftp;
    lftp.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral("set ftp:passive-mode on; set net:max-retries 2; mirror -R %1 \"%2\" \"%3\"; quit")
                               .arg(mirrorOptions, local, remote);
    QElapsedTimer timer;
    timer.start();
    lftp.start(QStringLiteral("lftp"), {QStringLiteral("-u"), QStringLiteral("user,secret"), QStringLiteral("-p"), QString::number(port),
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
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--mb"))
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--connections"))
            connections = args[i + 1].toInt();
    }
    QString scripts = qEnvironmentVariable("VORN_TEST_SCRIPTS_DIR");
    if (scripts.isEmpty())
        scripts = QDir::currentPath() + QStringLiteral("/tests/support");

    QTemporaryDir dir;
    const QString site = dir.path() + QStringLiteral("/site");
    const QString root = dir.path() + QStringLiteral("/server");
    QDir().mkpath(root + QStringLiteral("/ours"));
    QDir().mkpath(root + QStringLiteral("/lftp"));
    // A site shaped like ours: one folder per property, pages and pictures.
    const qint64 size = megabytes * 1024 * 1024 / qMax(1, files);
    std::printf("Making %d files of %lld bytes in %s ...\n", files, size, qPrintable(site));
    for (int i = 0; i < files; ++i) {
        const QString folder = site + QStringLiteral("/p%1").arg(i / 20);
        if (i % 20 == 0)
            QDir().mkpath(folder);
        writeRandom(folder + QStringLiteral("/f%1.jpg").arg(i), size);
    }

    Server server;
    if (!server.start(scripts + QStringLiteral("/ftp_server.py"), root, dir.path() + QStringLiteral("/commands.log"))) {
        std::fprintf(stderr, "FTP server did not start (scripts: %s)\n", qPrintable(scripts));
        return 1;
    }
    InitFTPSettings(FTPSettings);
    FTPSettings.Host = QStringLiteral("127.0.0.1");
    FTPSettings.Port = server.port;
    FTPSettings.User = QStringLiteral("user");
    FTPSettings.Password = EncryptString(QStringLiteral("secret"));
    FTPSettings.Connections = connections;
    RemoteFolder = QStringLiteral("/ours");
    IncludeSubfolders = true;
    WarnBeforePublish = false;
    if (qEnvironmentVariableIsSet("BENCH_PUBLISH_LOG"))
        SetPublishLogSink([](const QString& line) { std::printf("%s\n", qPrintable(line)); });
    PublishController controller;
    controller.setLocalFolder(site);

    const double ours = runOurs(controller);
    const double theirs = runLftp(server.port, site, QStringLiteral("/lftp"), QStringLiteral("-P %1").arg(connections));
    if (controller.lastRunFailed() || theirs < 0)
        return 1;
    std::printf("Full publish, %d files, %lld MB, %d connections:\n", files, megabytes, connections);
    std::printf("  publish %.2f s, lftp mirror -R -P %d %.2f s, ratio (lftp / publish) %.2f\n", ours, connections, theirs, theirs / ours);

    // One property changed: its folder's files get new content.
    QThread::sleep(1);   // a newer time stamp for lftp --only-newer
    const QString changed = site + QStringLiteral("/p0");
    for (const QString& name : QDir(changed).entryList(QDir::Files))
        writeRandom(changed + QLatin1Char('/') + name, size);
    const int changedFiles = int(QDir(changed).entryList(QDir::Files).size());
    const int oursBefore = server.stores(QStringLiteral("/ours"));
    // lftp may store relative names: its transfers are all the others.
    const int lftpBefore = server.stores(QString()) - oursBefore;
    const double ours2 = runOurs(controller);
    const double theirs2 = runLftp(server.port, site, QStringLiteral("/lftp"), QStringLiteral("-P %1 --only-newer").arg(connections));
    if (controller.lastRunFailed() || theirs2 < 0)
        return 1;
    std::printf("Republish after one property (%d files) changed:\n", changedFiles);
    std::printf("  publish %.2f s, %d transfers (files and list); lftp mirror -R --only-newer %.2f s, %d transfers; ratio (lftp / publish) %.2f\n",
                ours2, server.stores(QStringLiteral("/ours")) - oursBefore, theirs2, server.stores(QString()) - server.stores(QStringLiteral("/ours")) - lftpBefore,
                theirs2 / ours2);
    return 0;
}
