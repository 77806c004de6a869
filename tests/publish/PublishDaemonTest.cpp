// Whole publish runs (Find & Compare, Publish, the list) against real FTP
// daemons: the Python test server and proftpd, each as web hosts run them,
// including a per-address connection limit below the connections asked for.

#include "PublishController.h"

#include "FtpTestServer.h"
#include "ProftpdTestServer.h"
#include "PromptService.h"
#include "PublishDigestCache.h"
#include "PublishTestFiles.h"
#include "QvEncrypt.h"
#include "ServerFileList.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

enum class Daemon { Python, Proftpd };

struct Limits {
    int perAddress = 0;      // connections one address may hold
    bool refuseAtPass = false;  // Python server: 530 after PASS instead of 421 at connect
    int uploadKBPerSecond = 0;
    int loginDelayMs = 0;    // Python server: each login answered this much later
};

std::unique_ptr<TestFtpServer> makeServer(Daemon daemon, const Limits& limits)
{
    if (daemon == Daemon::Proftpd) {
        ProftpdTestServer::Options o;
        o.maxClientsPerHost = limits.perAddress;
        o.uploadKBPerSecond = limits.uploadKBPerSecond;
        return std::make_unique<ProftpdTestServer>(o);
    }
    FtpTestServer::Options o;
    if (limits.refuseAtPass)
        o.maxLoginsPerAddress = limits.perAddress;
    else
        o.maxConnectionsPerAddress = limits.perAddress;
    o.uploadBytesPerSecond = limits.uploadKBPerSecond * 1024;
    o.loginDelayMs = limits.loginDelayMs;
    return std::make_unique<FtpTestServer>(o);
}

class PublishDaemonTest : public ::testing::TestWithParam<Daemon> {
protected:
    void SetUp() override
    {
        if (GetParam() == Daemon::Proftpd && !ProftpdTestServer::available())
            GTEST_SKIP() << "proftpd is not installed";
        site = TestEnv::makeTempDir() + QStringLiteral("/output");
        // Names with blanks, "&" and "é", in folders as the generator makes them.
        files = {
            {QStringLiteral("index.html"), "<html>home</html>"},
            {QStringLiteral("R&D plans.html"), "research"},
            {QStringLiteral("Café été.html"), "caf\xc3\xa9"},
            {QStringLiteral("vorn_category.css"), "body{}"},
        };
        for (int i = 1; i <= 6; ++i) {
            const QString c = QStringLiteral("c%1").arg(i);
            files[c + QStringLiteral("/index.html")] = "category " + QByteArray::number(i);
            files[c + QStringLiteral("/images/photo %1.jpg").arg(i)] = QByteArray(30000 + i, char('a' + i));
            files[c + QStringLiteral("/thumbnails/photo %1.jpg").arg(i)] = QByteArray(3000 + i, char('A' + i));
        }
        for (const auto& [name, data] : files)
            writeFile(site + QLatin1Char('/') + name, data);
        IncludeSubfolders = true;
        PublishAutoCheckDeleteFiles = true;
        WarnBeforePublish = true;
        WarnPublishDeleteFromServer = true;
        WarnPublishRemoteFolderDoesNotExist = true;
        PublishViewType = 0;
        SetPublishLogSink([this](const QString& line) { log << line; });
    }
    void TearDown() override
    {
        SetPublishLogSink({});
        // A case that failed under load is read from what the run said and
        // what the server was sent.
        if (HasFailure()) {
            std::cerr << "--- publish log\n" << log.join(QLatin1Char('\n')).toStdString() << "\n";
            if (server)
                std::cerr << "--- server commands\n" << server->commands().join(QLatin1Char('\n')).toStdString() << "\n";
        }
    }

    void startServer(const Limits& limits = {})
    {
        server = makeServer(GetParam(), limits);
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
        InitFTPSettings(FTPSettings);
        FTPSettings.Host = server->host();
        FTPSettings.Port = server->port();
        FTPSettings.User = server->user();
        FTPSettings.Password = EncryptString(server->password());
        FTPSettings.Timeout = 10;
        FTPSettings.Connections = 5;
        controller = std::make_unique<PublishController>();
        controller->setLocalFolder(site);
        controller->actions().setRetryDelay(50ms);
    }
    void useRemoteFolder(const QString& relative, bool create)
    {
        if (create)
            QDir().mkpath(server->root() + QLatin1Char('/') + relative);
        RemoteFolder = server->remotePath(relative);
        remoteDir = server->root() + QLatin1Char('/') + relative;
    }
    void publishAndWait()
    {
        controller->Publish();
        QDeadlineTimer deadline(120000);
        while (controller->busy() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        ASSERT_FALSE(controller->busy());
        // The run holds no connection now: one it dropped while logging in
        // ends before the next step counts the logins.
        server->waitForSessionsToEnd();
    }
    uint8_t state(const QString& relative) const
    {
        const TPublishFileNode* n = controller->row(MD5OfString(site + QLatin1Char('/') + relative));
        return n ? n->State : 255;
    }
    int logCount(const QString& text) const
    {
        int n = 0;
        for (const QString& l : log)
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    // Every local file is on the server byte for byte, and the list names
    // each with its digest.
    void expectServerHoldsTheSite()
    {
        for (const auto& [name, data] : files)
            EXPECT_EQ(readAll(remoteDir + QLatin1Char('/') + name), data) << name.toStdString();
        std::map<QString, QString> listed;
        for (const auto& e : ParseServerListXml(UnzipServerList(readAll(remoteDir + QStringLiteral("/vorn_files.zxml")))))
            listed[QString(e.fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))] = e.md5sum;
        EXPECT_EQ(listed.size(), files.size());
        for (const auto& [name, data] : files)
            EXPECT_EQ(listed[name], MD5OfFile(site + QLatin1Char('/') + name)) << name.toStdString();
    }
    // Find & Compare once, one login per worker; the list goes over a
    // worker's connection.
    void expectFewLogins()
    {
        EXPECT_LE(server->count(QStringLiteral("USER")), controller->actions().MostThreadsAtOnce() + 1);
    }
    void expectNoFailure()
    {
        EXPECT_FALSE(controller->lastRunFailed());
        EXPECT_FALSE(prompts->texts().contains(QStringLiteral("Publishing files failed.")));
        EXPECT_EQ(logCount(QStringLiteral("===== Files uploaded successfully =====")), 1);
        for (const TPublishFileNode& n : controller->rows())
            EXPECT_NE(n.State, psError) << n.RelativeName.toStdString() << ": " << n.Details.toStdString();
    }

    std::unique_ptr<TestFtpServer> server;
    std::unique_ptr<PublishController> controller;
    QString site;
    QString remoteDir;
    std::map<QString, QByteArray> files;
    QStringList log;
    ScopedScriptedPrompts prompts;
};
} // namespace

TEST_P(PublishDaemonTest, FirstChangedAndUnchangedPublish)
{
    startServer();
    useRemoteFolder(QStringLiteral("www"), true);
    controller->FindAndCompare();
    ASSERT_EQ(controller->rows().size(), files.size());
    EXPECT_EQ(state(QStringLiteral("Café été.html")), psModified);
    publishAndWait();
    expectNoFailure();
    expectServerHoldsTheSite();
    expectFewLogins();

    // Changed, removed and new files.
    files[QStringLiteral("index.html")] = "<html>changed</html>";
    files[QStringLiteral("c7/images/new & é.jpg")] = QByteArray(5000, 'n');
    QFile::remove(site + QStringLiteral("/c2/images/photo 2.jpg"));
    files.erase(QStringLiteral("c2/images/photo 2.jpg"));
    for (const QString& name : {QStringLiteral("index.html"), QStringLiteral("c7/images/new & é.jpg")})
        writeFile(site + QLatin1Char('/') + name, files[name]);
    server->clearCommands();
    log.clear();
    controller->FindAndCompare();
    EXPECT_EQ(state(QStringLiteral("index.html")), psModified);
    EXPECT_EQ(state(QStringLiteral("c2/images/photo 2.jpg")), psDeleteFromServer);
    EXPECT_EQ(state(QStringLiteral("c1/index.html")), psUnchanged);
    prompts->clear();
    prompts->queueAnswer(PromptOk);    // upload all files?
    prompts->queueAnswer(PromptYes);   // some files will be deleted
    publishAndWait();
    expectNoFailure();
    EXPECT_FALSE(QFile::exists(remoteDir + QStringLiteral("/c2/images/photo 2.jpg")));
    expectServerHoldsTheSite();
    expectFewLogins();
    EXPECT_EQ(server->count(QStringLiteral("STOR"), QStringLiteral("c1/index.html")), 0);

    // Unchanged: nothing is sent.
    server->clearCommands();
    controller->FindAndCompare();
    prompts->clear();
    controller->Publish();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Nothing to publish. There are no checked files.")});
    EXPECT_EQ(server->count(QStringLiteral("STOR")), 0);
    EXPECT_EQ(server->count(QStringLiteral("USER")), 1);
}

// Each file is read for its digest at most once per run, and never again
// while it stays the same; a file rewritten with its old size and time
// stamp is still found changed; a damaged or missing digest cache only
// costs reading the files again.
TEST_P(PublishDaemonTest, FilesAreReadOnceAndUnchangedFilesNeverAgain)
{
    startServer();
    useRemoteFolder(QStringLiteral("www"), true);
    // Files changed in the last moment are read again next time (a change
    // right after the read could keep their time stamps).
    QThread::msleep(150);
    controller->FindAndCompare();
    EXPECT_EQ(controller->filesDigested(), 0);   // nothing on the server to compare with
    publishAndWait();
    expectNoFailure();
    expectServerHoldsTheSite();
    expectFewLogins();
    EXPECT_EQ(controller->filesDigested(), int(files.size()));   // each while it was sent
    // Find & Compare's connection went on as a worker's: one login each.
    EXPECT_LE(server->count(QStringLiteral("USER")), controller->actions().MostThreadsAtOnce());
    // Each folder is looked for once, not once per file or per worker.
    std::set<QString> folders;
    for (const auto& [name, data] : files)
        folders.insert(name.section(QLatin1Char('/'), 0, -2));
    EXPECT_LE(server->count(QStringLiteral("CWD")), int(folders.size()) + 1) << server->commands().filter(QStringLiteral("CWD")).join(QLatin1Char('\n')).toStdString();

    server->clearCommands();
    controller->FindAndCompare();
    EXPECT_EQ(controller->filesDigested(), 0);
    for (const TPublishFileNode& n : controller->rows())
        EXPECT_EQ(n.State, psUnchanged) << n.RelativeName.toStdString();

    // One file changed as usual, one rewritten with the same size and its
    // modification time put back.
    files[QStringLiteral("c1/index.html")] = "category one, changed";
    writeFile(site + QStringLiteral("/c1/index.html"), files[QStringLiteral("c1/index.html")]);
    const QString css = site + QStringLiteral("/vorn_category.css");
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(css).constData(), &before), 0);
    files[QStringLiteral("vorn_category.css")] = "BODY{}";
    writeFile(css, files[QStringLiteral("vorn_category.css")]);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(css).constData(), times, 0), 0);
    QThread::msleep(150);
    server->clearCommands();
    log.clear();
    controller->FindAndCompare();
    EXPECT_EQ(controller->filesDigested(), 2);
    EXPECT_EQ(state(QStringLiteral("c1/index.html")), psModified);
    EXPECT_EQ(state(QStringLiteral("vorn_category.css")), psModified);
    EXPECT_EQ(state(QStringLiteral("c2/index.html")), psUnchanged);
    publishAndWait();
    expectNoFailure();
    expectServerHoldsTheSite();
    EXPECT_EQ(controller->filesDigested(), 2);   // not read again to be sent
    EXPECT_EQ(server->count(QStringLiteral("STOR")), 3);   // the two and the list
    EXPECT_EQ(server->count(QStringLiteral("STOR"), QStringLiteral("c1/index.html")), 1);
    // Known folders are not looked for again: one each for the two files.
    EXPECT_LE(server->count(QStringLiteral("CWD")), 3);

    // The cache damaged, then gone: every file is read once more, nothing is sent.
    const QString cacheFile = PublishDigestCache::FileNameFor(site);
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "missing");
        if (damaged) {
            QFile f(cacheFile);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(f.size() / 2);
            f.write("#");
        } else {
            ASSERT_TRUE(QFile::remove(cacheFile));
        }
        controller->FindAndCompare();
        EXPECT_EQ(controller->filesDigested(), int(files.size()));
        for (const TPublishFileNode& n : controller->rows())
            EXPECT_EQ(n.State, psUnchanged) << n.RelativeName.toStdString();
        controller->FindAndCompare();
        EXPECT_EQ(controller->filesDigested(), 0);
    }
}

TEST_P(PublishDaemonTest, MissingFolderIsMadeWithoutLoggingInAgain)
{
    startServer();
    useRemoteFolder(QStringLiteral("new/site"), false);
    controller->FindAndCompare();
    EXPECT_FALSE(controller->remoteFolderExists());
    prompts->clear();
    publishAndWait();
    EXPECT_TRUE(prompts->texts().contains(QStringLiteral("The \"%1\" remote folder is not found on the server. Create it?").arg(RemoteFolder)));
    expectNoFailure();
    expectServerHoldsTheSite();
    // A refused folder change keeps the connection.
    expectFewLogins();
    for (const QString& folder : {QStringLiteral("new/site"), QStringLiteral("new/site/c1"), QStringLiteral("new/site/c1/images")})
        EXPECT_EQ(server->commands().count(QStringLiteral("MKD ") + server->remotePath(folder)), 1) << folder.toStdString();
}

TEST_P(PublishDaemonTest, PerAddressLimitBelowTheConnectionsAsked)
{
    // Enough files that all five workers are worth their logins.
    for (int i = 0; i < 100; ++i) {
        const QString name = QStringLiteral("c%1/page %2.html").arg(i % 6 + 1).arg(i);
        files[name] = "page " + QByteArray::number(i);
        writeFile(site + QLatin1Char('/') + name, files[name]);
    }
    const bool python = GetParam() == Daemon::Python;
    for (const bool atPass : python ? std::vector<bool>{false, true} : std::vector<bool>{true}) {
        SCOPED_TRACE(atPass ? "refused after PASS" : "refused at connect");
        log.clear();
        prompts->clear();
        Limits limits;
        limits.perAddress = 2;
        limits.refuseAtPass = atPass;
        // Uploads slower than logins, so that the workers beyond the limit
        // are turned away while there is work left for them. A worker still
        // logging in when the others have done everything has its job taken
        // over and is never refused; that is not a failure.
        limits.uploadKBPerSecond = 100;
        startServer(limits);
        useRemoteFolder(QStringLiteral("www"), true);
        controller->FindAndCompare();
        publishAndWait();
        expectNoFailure();
        expectServerHoldsTheSite();
        int refused = 0;
        for (const QString& line : log)
            refused += line.contains(QLatin1String(": FTP - 530 ")) || line.contains(QLatin1String(": FTP - 421 ")) ? 1 : 0;
        const int fewer = logCount(QStringLiteral("Continuing with fewer connections."));
        EXPECT_LE(fewer, refused);
        if (refused > 0) {
            EXPECT_GE(fewer, 1);
        }
        EXPECT_LE(controller->actions().MostThreadsAtOnce(), 5);
        EXPECT_EQ(logCount(QStringLiteral("Retry")), 0);
        EXPECT_EQ(logCount(QStringLiteral("Unable to connect")), 0);
    }
}

TEST_P(PublishDaemonTest, InterruptedRunSendsTheInterruptedFilesNextTime)
{
    Limits limits;
    limits.uploadKBPerSecond = 1024;
    startServer(limits);
    useRemoteFolder(QStringLiteral("www"), true);
    for (int i = 0; i < 3; ++i) {
        files[QStringLiteral("big %1.bin").arg(i)] = QByteArray(6 * 1024 * 1024, char('0' + i));
        writeFile(site + QStringLiteral("/big %1.bin").arg(i), files[QStringLiteral("big %1.bin").arg(i)]);
    }
    controller->FindAndCompare();
    FTPSettings.Connections = 2;
    controller->Publish();
    QDeadlineTimer started(30000);
    while (server->count(QStringLiteral("STOR"), QStringLiteral("big")) == 0 && !started.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(300);
    controller->Cancel();
    QDeadlineTimer deadline(30000);
    while (controller->busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(controller->busy());
    EXPECT_EQ(logCount(QStringLiteral("===== Publishing cancelled by user! =====")), 1);
    controller->FindAndCompare();
    int interrupted = 0;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("big %1.bin").arg(i);
        const bool whole = readAll(remoteDir + QLatin1Char('/') + name) == files[name];
        // A file not on the server whole is never taken as unchanged.
        if (!whole) {
            ++interrupted;
            EXPECT_EQ(state(name), psModified) << name.toStdString();
        }
    }
    EXPECT_GE(interrupted, 1);
}

// A republish of one changed file goes over Find & Compare's connection,
// which then takes the list: one login in all.
TEST_P(PublishDaemonTest, RepublishOfOneFileLogsInOnce)
{
    startServer();
    useRemoteFolder(QStringLiteral("www"), true);
    controller->FindAndCompare();
    publishAndWait();
    expectNoFailure();
    files[QStringLiteral("c3/index.html")] = "category three, changed";
    writeFile(site + QStringLiteral("/c3/index.html"), files[QStringLiteral("c3/index.html")]);
    server->clearCommands();
    log.clear();
    controller->FindAndCompare();
    EXPECT_EQ(state(QStringLiteral("c3/index.html")), psModified);
    publishAndWait();
    expectNoFailure();
    expectServerHoldsTheSite();
    EXPECT_EQ(server->count(QStringLiteral("STOR")), 2);   // the file and the list
    EXPECT_EQ(server->count(QStringLiteral("USER")), 1);
    EXPECT_EQ(controller->actions().MostThreadsAtOnce(), 1);
}

// A server whose logins are slow: a first publish of many files still
// spreads them over all the connections, a republish of a few changed files
// costs no login beyond Find & Compare's.
TEST_P(PublishDaemonTest, SlowLoginsAreSpentOnlyWhereTheyPay)
{
    if (GetParam() != Daemon::Python)
        GTEST_SKIP() << "only the Python server delays its logins";
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("c%1/page %2.html").arg(i % 6 + 1).arg(i);
        files[name] = "page " + QByteArray::number(i);
        writeFile(site + QLatin1Char('/') + name, files[name]);
    }
    Limits limits;
    limits.loginDelayMs = 300;
    startServer(limits);
    useRemoteFolder(QStringLiteral("www"), true);
    controller->FindAndCompare();
    publishAndWait();
    expectNoFailure();
    expectServerHoldsTheSite();
    EXPECT_EQ(controller->actions().MostThreadsAtOnce(), 5);
    expectFewLogins();

    // One property's page and pictures changed.
    for (const QString& name : {QStringLiteral("c2/index.html"), QStringLiteral("c2/images/photo 2.jpg"), QStringLiteral("c2/thumbnails/photo 2.jpg")}) {
        files[name] = "changed " + name.toUtf8();
        writeFile(site + QLatin1Char('/') + name, files[name]);
    }
    server->clearCommands();
    log.clear();
    controller->FindAndCompare();
    publishAndWait();
    expectNoFailure();
    expectServerHoldsTheSite();
    EXPECT_EQ(server->count(QStringLiteral("STOR")), 4);   // the three and the list
    EXPECT_EQ(server->count(QStringLiteral("USER")), 1);
    EXPECT_EQ(controller->actions().MostThreadsAtOnce(), 1);
}

INSTANTIATE_TEST_SUITE_P(Daemons, PublishDaemonTest, ::testing::Values(Daemon::Python, Daemon::Proftpd),
                         [](const ::testing::TestParamInfo<Daemon>& info) {
                             return info.param == Daemon::Python ? std::string("Python") : std::string("Proftpd");
                         });
