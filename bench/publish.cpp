// Publishing a site to a local FTP server against lftp, in one run.
//  1. A first publish of the site (nothing on the server, no digests kept
//     from earlier runs) against lftp -e "mirror -R -P C" of the same folder
//     to the same server, both starting from an empty remote folder.
//  2. A republish after one property's files changed against
//     lftp "mirror -R -P C --only-newer": time and number of files sent;
//     target at least 1.2x lftp's speed (every file sent where the first
//     publish has no speed target, under a connection limit).
// Each pair runs --repeat times (the order alternating); the medians are
// compared. Both sides are timed as whole processes: ours is this program
// started again as "bench_publish --child", which runs Find & Compare and the
// upload and prints what it did (its time from Find & Compare on as well).
// Usage: bench_publish [--files N] [--kb K | --mb M] [--big N --big-mb M]
//                      [--connections C] [--repeat R] [--target X]
//                      [--server python|proftpd|external]
//        (defaults: 10000 files, 2048 MB in all, 5 connections, 5 repetitions,
//        the Python test server, target 1.2)
// The last lines are table rows: | job | size | ours | reference | ratio | target | peak memory |
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "FtpTestServer.h"
#include "ProftpdTestServer.h"
#include "Publish.h"
#include "PublishController.h"
#include "PublishDigestCache.h"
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
    QByteArray block(int(qMin<qint64>(qMax<qint64>(size, 4), 1 << 20)), Qt::Uninitialized);
    qint64 left = size;
    while (left > 0) {
        const int n = int(qMin<qint64>(left, block.size()));
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        f.write(block.constData(), n);
        left -= n;
    }
}

// Empties a remote folder through the server's local view of it; the
// folder itself stays (with its owner, which the daemon may need).
void emptyFolder(const QString& path)
{
    QDir().mkpath(path);
    const QDir dir(path);
    for (const QFileInfo& e : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (e.isDir() && !e.isSymLink())
            QDir(e.filePath()).removeRecursively();
        else
            QFile::remove(e.filePath());
    }
}

QString sizeText(qint64 bytes)
{
    if (bytes >= 10 * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 KB").arg(bytes / 1024);
}

// The child: one publish of site with the settings in its environment;
// prints "seconds-inside find-and-compare-seconds files-digested peak-KiB
// most-workers".
int publishChild(const QString& site)
{
    InitFTPSettings(FTPSettings);
    FTPSettings.Host = QStringLiteral("127.0.0.1");
    FTPSettings.Port = qEnvironmentVariableIntValue("BENCH_CHILD_PORT");
    FTPSettings.User = qEnvironmentVariable("BENCH_CHILD_USER");
    FTPSettings.Password = EncryptString(qEnvironmentVariable("BENCH_CHILD_PASSWORD"));
    FTPSettings.Connections = qEnvironmentVariableIntValue("BENCH_CHILD_CONNECTIONS");
    RemoteFolder = qEnvironmentVariable("BENCH_CHILD_REMOTE");
    IncludeSubfolders = true;
    WarnBeforePublish = false;
    WarnPublishRemoteFolderDoesNotExist = false;
    // The log goes to standard error when asked for; its last lines always
    // when the run fails, to tell why.
    static QStringList lastLines;
    const bool logAll = qEnvironmentVariableIsSet("BENCH_PUBLISH_LOG");
    SetPublishLogSink([logAll](const QString& line) {
        if (logAll)
            std::fprintf(stderr, "%s\n", qPrintable(line));
        lastLines << line;
        if (lastLines.size() > 40)
            lastLines.removeFirst();
    });
    PublishController controller;
    controller.setLocalFolder(site);
    QElapsedTimer timer;
    timer.start();
    controller.FindAndCompare();
    const double compare = double(timer.elapsed()) / 1000.0;
    controller.Publish();
    while (controller.busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    std::printf("%.3f %.3f %d %lld %d\n", double(timer.elapsed()) / 1000.0, compare, controller.filesDigested(), peakRssKb(),
                controller.actions().MostThreadsAtOnce());
    if (controller.lastRunFailed() && !logAll)
        for (const QString& line : std::as_const(lastLines))
            std::fprintf(stderr, "  %s\n", qPrintable(line));
    return controller.lastRunFailed() ? 1 : 0;
}

// The server's files written by the last run go to the disk before the next
// run starts, so that neither side pays for the writing of the other's.
void settle()
{
    ::sync();
}

// Logins (PASS commands) the server saw since the log was last cleared;
// -1 when the server's commands are not known (an outside server).
int loginsSince(TestFtpServer& server)
{
    const QStringList seen = server.commands();
    return seen.isEmpty() ? -1 : server.count(QStringLiteral("PASS"));
}

// Where one run of ours spent its time: inside the process, and the part of
// that spent in Find & Compare (the rest is the upload).
struct OurSplit {
    std::vector<double> inside, compare;
};

// Ours as a whole process; the largest peak memory so far goes to peakKb,
// the most workers it ran at once to workers, its time inside to split.
double runOurs(const QString& site, qint64& peakKb, int& workers, OurSplit& split)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), site});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "our publish failed\n");
        return -1;
    }
    const double total = double(timer.elapsed()) / 1000.0;
    const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
    peakKb = qMax(peakKb, out.value(3).toLongLong());
    workers = out.value(4).toInt();
    split.inside.push_back(out.value(0).toDouble());
    split.compare.push_back(out.value(1).toDouble());
    std::printf("    ours %.2f s (inside the process %.2f s, find & compare %.2f s, %s files read for digests, workers: %d)\n", total,
                out.value(0).toDouble(), out.value(1).toDouble(), out.value(2).constData(), workers);
    return total;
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

void row(const QString& job, const QString& size, double ours, const QString& reference, double theirs, double target, qint64 peakKb,
         const OurSplit& split, const QString& logins)
{
    const double ratio = theirs / ours;
    // No speed goal (a connection limit below the connections asked for):
    // every file arrived, which was checked before.
    const QString goal = target > 0 ? QStringLiteral(">= %1x%2").arg(target, 0, 'g', 3).arg(ratio >= target ? QStringLiteral(" (met)") : QStringLiteral(" (NOT met)"))
                                    : QStringLiteral("every file sent (met)");
    std::printf("| %s | %s | %.2f s | %s %.2f s | %.2fx speed | %s | %lld MB |\n", qPrintable(job), qPrintable(size), ours,
                qPrintable(reference), theirs, ratio, qPrintable(goal), peakKb / 1024);
    std::printf("RESULT\t%s\t%s\t%.2f s\t%s %.2f s\t%.2f (speed)\t%s\t%lld MB\n", qPrintable(job), qPrintable(size), ours,
                qPrintable(reference), theirs, ratio,
                qPrintable(target > 0 ? QStringLiteral(">= %1").arg(target, 0, 'g', 3) : QStringLiteral("every file sent")), peakKb / 1024);
    if (target > 0 && ratio < target) {
        // Medians of each part on their own: they need not add up to the whole.
        const double inside = median(split.inside), compare = median(split.compare);
        std::printf("WHY\t%s\t%s: ours %.2f s as a whole process (medians), %.2f s of it outside the publish "
                    "(start, exit), %.2f s in Find & Compare (login, the server's list, digests), %.2f s uploading; "
                    "lftp %.2f s; %s\n",
                    qPrintable(job), qPrintable(size), ours, ours - inside, compare, inside - compare, theirs, qPrintable(logins));
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--child"))
        return publishChild(app.arguments().value(2));
    int files = 10000;
    qint64 fileBytes = -1;
    qint64 megabytes = 2048;
    int bigFiles = 0;
    qint64 bigMegabytes = 4;
    int connections = 5;
    int repeat = 5;
    double target = 1.2;
    QString serverKind = QStringLiteral("python");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& a = args[i];
        const QString& v = args[i + 1];
        if (a == QLatin1String("--files"))
            files = v.toInt();
        else if (a == QLatin1String("--kb"))
            fileBytes = v.toLongLong() * 1024;
        else if (a == QLatin1String("--mb"))
            megabytes = v.toLongLong();
        else if (a == QLatin1String("--big"))
            bigFiles = v.toInt();
        else if (a == QLatin1String("--big-mb"))
            bigMegabytes = v.toLongLong();
        else if (a == QLatin1String("--connections"))
            connections = v.toInt();
        else if (a == QLatin1String("--repeat"))
            repeat = qMax(1, v.toInt());
        else if (a == QLatin1String("--target"))
            target = v.toDouble();
        else if (a == QLatin1String("--server"))
            serverKind = v;
    }
    if (fileBytes < 0)
        fileBytes = megabytes * 1024 * 1024 / qMax(1, files);

    QTemporaryDir dir;
    TestEnv::setRoot(dir.path());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/cache")));
    const QString site = dir.path() + QStringLiteral("/site");
    std::unique_ptr<TestFtpServer> server;
    if (serverKind == QLatin1String("proftpd"))
        server = std::make_unique<ProftpdTestServer>();
    else if (serverKind == QLatin1String("external"))
        server = std::make_unique<ExternalServer>();
    else
        server = std::make_unique<FtpTestServer>();
    // A site shaped like ours: one folder per property, pages and pictures.
    QString volume = QStringLiteral("%1 x %2").arg(files).arg(sizeText(fileBytes));
    if (bigFiles > 0)
        volume += QStringLiteral(" + %1 x %2 MB").arg(bigFiles).arg(bigMegabytes);
    std::printf("Making %s in %s ...\n", qPrintable(volume), qPrintable(site));
    for (int i = 0; i < files; ++i) {
        const QString folder = site + QStringLiteral("/p%1").arg(i / 20);
        if (i % 20 == 0)
            QDir().mkpath(folder);
        writeRandom(folder + QStringLiteral("/f%1.jpg").arg(i), fileBytes);
    }
    QDir().mkpath(site + QStringLiteral("/big"));
    for (int i = 0; i < bigFiles; ++i)
        writeRandom(site + QStringLiteral("/big/b%1.bin").arg(i), bigMegabytes * 1024 * 1024);

    if (!server->start()) {
        std::fprintf(stderr, "FTP server did not start: %s\n", qPrintable(server->errorText()));
        return 1;
    }
    const int port = server->port();
    const QString oursLocal = server->root() + QStringLiteral("/ours");
    const QString lftpLocal = server->root() + QStringLiteral("/lftp");
    const QString ours = server->remotePath(QStringLiteral("ours"));
    const QString theirs = server->remotePath(QStringLiteral("lftp"));
    // The child publishes with these.
    qputenv("BENCH_CHILD_PORT", QByteArray::number(port));
    qputenv("BENCH_CHILD_USER", server->user().toUtf8());
    qputenv("BENCH_CHILD_PASSWORD", server->password().toUtf8());
    qputenv("BENCH_CHILD_CONNECTIONS", QByteArray::number(connections));
    qputenv("BENCH_CHILD_REMOTE", ours.toUtf8());
    const QString cacheFile = PublishDigestCache::FileNameFor(site);
    const QString lftpArgs = QStringLiteral("-P %1").arg(connections);

    std::printf("First publish, %s, %d connections, %s server, %d repetitions:\n", qPrintable(volume), connections,
                qPrintable(serverKind), repeat);
    std::vector<double> oursFirst, lftpFirst;
    qint64 peakKb = 0;
    int oursLogins = -1, lftpLogins = -1;   // the most in one first publish
    int workers = 0;
    OurSplit firstSplit, againSplit;
    for (int r = 0; r < repeat; ++r) {
        emptyFolder(oursLocal);
        emptyFolder(lftpLocal);
        QFile::remove(cacheFile);   // nothing kept from the last repetition
        double a = -1, b = -1;
        const auto ourRun = [&] {
            settle();
            server->clearCommands();
            a = runOurs(site, peakKb, workers, firstSplit);
            oursLogins = qMax(oursLogins, loginsSince(*server));
        };
        const auto theirRun = [&] {
            settle();
            server->clearCommands();
            b = runLftp(server->user(), server->password(), port, site, theirs, lftpArgs);
            lftpLogins = qMax(lftpLogins, loginsSince(*server));
        };
        if (r % 2 == 0) {
            ourRun();
            theirRun();
        } else {
            theirRun();
            ourRun();
        }
        if (a < 0 || b < 0)
            return 1;
        std::printf("    lftp %.2f s\n", b);
        oursFirst.push_back(a);
        lftpFirst.push_back(b);
    }
    if (const int wrong = differences(site, oursLocal); wrong > 0) {
        std::fprintf(stderr, "%d files differ on the server\n", wrong);
        return 1;
    }

    // One property changed: its folder's files get new content.
    std::printf("Republish after one property (20 files) changed, %d repetitions:\n", repeat);
    std::vector<double> oursAgain, lftpAgain;
    int againLogins = -1, againLftpLogins = -1, againWorkers = 0;   // the most in one republish
    for (int r = 0; r < repeat; ++r) {
        QThread::msleep(1100);   // a newer time stamp for lftp --only-newer
        const QString changed = site + QStringLiteral("/p%1").arg(r % qMax(1, files / 20));
        for (const QString& name : QDir(changed).entryList(QDir::Files))
            writeRandom(changed + QLatin1Char('/') + name, fileBytes);
        double a = -1, b = -1;
        const auto ourRun = [&] {
            settle();
            server->clearCommands();
            a = runOurs(site, peakKb, workers, againSplit);
            againLogins = qMax(againLogins, loginsSince(*server));
            againWorkers = qMax(againWorkers, workers);
        };
        const auto theirRun = [&] {
            settle();
            server->clearCommands();
            b = runLftp(server->user(), server->password(), port, site, theirs, lftpArgs + QStringLiteral(" --only-newer"));
            againLftpLogins = qMax(againLftpLogins, loginsSince(*server));
        };
        if (r % 2 == 0) {
            ourRun();
            theirRun();
        } else {
            theirRun();
            ourRun();
        }
        if (a < 0 || b < 0)
            return 1;
        std::printf("    lftp %.2f s\n", b);
        oursAgain.push_back(a);
        lftpAgain.push_back(b);
    }
    if (const int wrong = differences(site, oursLocal); wrong > 0) {
        std::fprintf(stderr, "%d files differ on the server after the republish\n", wrong);
        return 1;
    }
    const QString where = QStringLiteral(", %1, %2 conn.").arg(serverKind).arg(connections);
    const auto loginsText = [](int ours, int theirs, int workers) {
        return ours < 0 ? QStringLiteral("logins not counted (outside server), most workers at once %1").arg(workers)
                        : QStringLiteral("logins ours %1, lftp %2, most workers at once %3").arg(ours).arg(theirs).arg(workers);
    };
    row(QStringLiteral("publish (first)"), volume + where, median(oursFirst), QStringLiteral("lftp mirror -R -P %1").arg(connections),
        median(lftpFirst), target, peakKb, firstSplit, loginsText(oursLogins, lftpLogins, workers));
    row(QStringLiteral("republish (one property changed)"), volume + where, median(oursAgain),
        QStringLiteral("lftp mirror -R --only-newer"), median(lftpAgain), target > 0 ? 1.2 : 0, peakKb, againSplit,
        loginsText(againLogins, againLftpLogins, againWorkers));
    // Each worker keeps its session for the whole run; Find & Compare's goes on as the first worker's.
    if (oursLogins >= 0) {
        const bool met = oursLogins <= connections + 1;
        std::printf("| publish logins (first) | %s | %d | lftp %d | - | <= %d (%s) | - |\n", qPrintable(volume + where), oursLogins,
                    lftpLogins, connections + 1, met ? "met" : "NOT met");
        std::printf("RESULT\tpublish logins (first)\t%s\t%d\tlftp %d\t-\t<= %d\t-\n", qPrintable(volume + where), oursLogins,
                    lftpLogins, connections + 1);
    }
    // A republish of one property's files: Find & Compare's session does the
    // work unless more are worth their logins.
    const QString againLoginsText = againLogins >= 0 ? QString::number(againLogins) : QStringLiteral("not counted");
    const QString againLftpText = againLftpLogins >= 0 ? QString::number(againLftpLogins) : QStringLiteral("not counted");
    std::printf("| publish logins (republish) | %s | %s (most workers at once: %d) | lftp %s | - | - | - |\n", qPrintable(volume + where),
                qPrintable(againLoginsText), againWorkers, qPrintable(againLftpText));
    std::printf("RESULT\tpublish logins (republish)\t%s\t%s (most workers at once: %d)\tlftp %s\t-\t-\t-\n", qPrintable(volume + where),
                qPrintable(againLoginsText), againWorkers, qPrintable(againLftpText));
    return 0;
}
