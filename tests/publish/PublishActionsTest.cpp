/*
 * Runs whole publish jobs through TPublishActions against a test server and checks them from four
 * sides: the listener's events, the log lines, the commands the server received and the files
 * below its root. A typical test queues uploads and deletes, sets connections, retries, login time
 * and server faults, then starts the run and pumps Qt events until the listener hears that it has
 * finished. Counts of USER, MKD and STOR show how many logins, folder creations and transfers the
 * workers really needed. The pure rules for worker numbers, job order and remote paths are checked
 * as static functions, without a server.
 */
#include "PublishActions.h"

#include "FtpSession.h"
#include "FtpTestServer.h"
#include "Publish.h"
#include "PublishTestFiles.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

using namespace std::chrono_literals;

namespace {
// Keeps a copy of the job as it stood at each call, so later retries don't change what was
// recorded earlier. There is no lock: the calls have to arrive on the test's own thread, while
// waitFor pumps its events.
struct Recorder : PublishListener {
    struct Event {
        QString what;
        TPublishAction job;
    };
    std::vector<Event> events;
    bool finished = false;
    bool failed = false;
    bool byUser = false;
    // Counted as well as flagged, because a second PublishFinished wouldn't show in a bool.
    int finishedCalls = 0;

    void JobStarted(const TPublishAction& j) override { events.push_back({QStringLiteral("started"), j}); }
    void JobFinished(const TPublishAction& j) override { events.push_back({QStringLiteral("finished"), j}); }
    void JobStatus(const TPublishAction& j) override { events.push_back({QStringLiteral("status"), j}); }
    void JobProgress(const TPublishAction& j) override { events.push_back({QStringLiteral("progress"), j}); }
    void PublishFinished(bool f, bool u) override
    {
        finished = true;
        failed = f;
        byUser = u;
        ++finishedCalls;
    }
    // Returns the jobs of one kind of event in order of arrival, so back() is the latest. An empty
    // key matches the jobs of all files.
    std::vector<TPublishAction> of(const QString& what, const QString& key = QString()) const
    {
        std::vector<TPublishAction> out;
        for (const Event& e : events)
            if (e.what == what && (key.isEmpty() || e.job.FileKey == key))
                out.push_back(e.job);
        return out;
    }
};

// Polls the condition while handling pending Qt events, without which events queued for this
// thread would never be delivered. The condition is tested once more after the loop, so one that
// comes true in the last pass still counts; otherwise the result is false after ms milliseconds.
bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}



// The member order matters at the end of a test: actions is destroyed before the recorder it
// reports to and before the server it talks to. The server is held by pointer so that a test can
// replace it with one that has other options.
class PublishActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startServer({});
        local = TestEnv::makeTempDir() + QStringLiteral("/site");
        QDir().mkpath(local);
        // Made directly on the server's disk, so the remote root exists and no MKD is needed for
        // it.
        QDir().mkpath(server->root() + QStringLiteral("/www"));
        actions.setListener(&rec);
        // Keeps retries short; tests that look at the waiting itself set a longer delay.
        actions.setRetryDelay(50ms);
        // Logins to the test server cost next to nothing: each job may have
        // its worker at once.
        actions.SetLoginTime(0);
        SetPublishLogSink([this](const QString& line) { log << line; });
    }
    // The sink captures this fixture, so it has to be taken out before the fixture is destroyed.
    void TearDown() override { SetPublishLogSink({}); }

    // Replaces the server and resets the settings to their defaults plus the new address. A test
    // must therefore set Connections and Retries after this call, and make "/www" again below the
    // new root.
    void startServer(FtpTestServer::Options o)
    {
        server = std::make_unique<FtpTestServer>(o);
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
        settings = TFTPSettings();
        settings.Host = server->host();
        settings.Port = server->port();
        settings.User = server->user();
        settings.Password = server->password();
        settings.Timeout = 5;
    }
    // Adds an upload job for a new local file.
    void addUpload(const QString& relative, const QByteArray& data)
    {
        const QString path = local + QLatin1Char('/') + relative;
        writeFile(path, data);
        // The weight is the size in whole thousands of bytes plus 10 for the job itself: 18 bytes
        // weigh 10, 150000 bytes weigh 160.
        actions.Add(path, data.size() / 1000 + 10, relative, pkUpload);
    }
    // Starts the queue and waits for its end. The recorder's finished flag must be false
    // beforehand, so a second run in the same test needs a fresh Recorder or the wait would end at
    // once. By the time the end is reported, no worker thread may be left.
    void run(const QString& remoteRoot = QStringLiteral("/www"))
    {
        actions.Start(settings, local, remoteRoot);
        ASSERT_TRUE(waitFor([&] { return rec.finished; })) << "the run did not end";
        EXPECT_FALSE(actions.HasRunningThreads());
    }
    QString remote(const QString& relative) const { return server->root() + QStringLiteral("/www/") + relative; }
    // Counts matching lines; a line that holds the text twice counts once.
    int logCount(const QString& text) const
    {
        int n = 0;
        for (const QString& line : log)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    std::unique_ptr<FtpTestServer> server;
    TFTPSettings settings;
    QString local;
    Recorder rec;
    TPublishActions actions;
    QStringList log;
};
} // namespace

TEST_F(PublishActionsTest, UploadsIntoNewFoldersWithNoMoreWorkersThanJobs)
{
    addUpload(QStringLiteral("index.html"), "<html>index</html>");
    addUpload(QStringLiteral("a/b/c/deep.html"), QByteArray(150000, 'd'));
    addUpload(QStringLiteral("a/b/c/deep2.html"), "second");
    run();
    EXPECT_FALSE(rec.failed);
    EXPECT_FALSE(rec.byUser);
    EXPECT_EQ(rec.finishedCalls, 1);
    // With logins set to cost nothing, each of the three jobs is worth a worker of its own.
    EXPECT_EQ(actions.MostThreadsAtOnce(), 3);
    // Integer division gives 10 + 160 + 10 = 180.
    EXPECT_EQ(actions.TotalWeight(), (18 / 1000 + 10) + (150000 / 1000 + 10) + (6 / 1000 + 10));
    EXPECT_EQ(readAll(remote(QStringLiteral("index.html"))), QByteArray("<html>index</html>"));
    EXPECT_EQ(readAll(remote(QStringLiteral("a/b/c/deep.html"))), QByteArray(150000, 'd'));
    EXPECT_EQ(readAll(remote(QStringLiteral("a/b/c/deep2.html"))), QByteArray("second"));
    // Two workers needing the same new folder never both create it.
    EXPECT_EQ(server->count(QStringLiteral("MKD"), QStringLiteral("/www/a/b/c")), 1);
    // The text is matched within the command, so "/www/a" also hits the two folders below it,
    // while "/www/a/b/c" above hits only the deepest.
    EXPECT_EQ(server->count(QStringLiteral("MKD"), QStringLiteral("/www/a")), 3);   // /www/a, /www/a/b, /www/a/b/c
    EXPECT_EQ(rec.of(QStringLiteral("finished")).size(), 3u);
    const auto progress = rec.of(QStringLiteral("progress"), QStringLiteral("a/b/c/deep.html"));
    // Must hold before back() is used, which is undefined on an empty vector.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().BytesDone, 150000);
    EXPECT_GT(logCount(QStringLiteral(": Thread #")), 0);
    EXPECT_GT(logCount(QStringLiteral("FTP - STOR /www/index.html")), 0);
    for (const QString& line : log)
        EXPECT_FALSE(line.contains(server->password())) << line.toStdString();
}

TEST_F(PublishActionsTest, ManyFilesOverFiveConnectionsAllArrive)
{
    // i % 4 deals the files out to four folders, ten each. Each file holds its own number, so
    // swapped contents would show: p3/f7.html must read "7".
    for (int i = 0; i < 40; ++i)
        addUpload(QStringLiteral("p%1/f%2.html").arg(i % 4).arg(i), QByteArray::number(i));
    settings.Connections = 5;
    run();
    EXPECT_FALSE(rec.failed);
    EXPECT_EQ(actions.MostThreadsAtOnce(), 5);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(readAll(remote(QStringLiteral("p%1/f%2.html").arg(i % 4).arg(i))), QByteArray::number(i)) << i;
    // Up to five workers want the same four folders at once, yet each folder may be created only
    // once.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(server->count(QStringLiteral("MKD"), QStringLiteral("/www/p%1").arg(p)), 1);
}

// Workers after the first are started only while the queued work, split
// among them, takes longer than a login.
TEST(PublishActionsWorkers, WorkersWantedWeighTheWorkAgainstALogin)
{
    // One row of the decision. running includes the idle workers, the times are in milliseconds of
    // a single connection, and a loginMs of -1 means that no login has been timed yet.
    struct Case {
        const char* what;
        int running, idle, limit, queued;
        double queuedMs, loginMs;
        int wanted;
    };
    // The work is divided by the login time and rounded up: 1000 / 300 gives 4, 600 / 300 gives 2,
    // 601 / 300 gives 3, and 160000 / 5000 gives 32, which the limit cuts to 5. New workers are
    // also bounded by the queued jobs that idle ones can't take: with 2 running, 1 idle and 3
    // queued, two more may start, so 4. The result never drops below the number already running,
    // even when the limit is lower.
    const Case cases[] = {
        {"nothing queued, none running", 0, 0, 5, 0, 0, 10, 0},
        {"nothing queued keeps the running ones", 3, 3, 5, 0, 0, 10, 3},
        {"a queue always gets one worker", 0, 0, 5, 1, 0.5, 1e9, 1},
        {"login not timed yet: one", 0, 0, 5, 4000, 1e6, -1, 1},
        {"login not timed yet: no more", 2, 0, 5, 4000, 1e6, -1, 2},
        {"free logins: a worker per job", 0, 0, 5, 3, 3, 0, 3},
        {"free logins: up to the limit", 0, 0, 5, 40, 40, 0, 5},
        {"slow login, one property", 0, 0, 5, 20, 720, 5000, 1},
        {"slow login, a whole site", 0, 0, 5, 4438, 160000, 5000, 5},
        {"1000 ms of work, 300 ms logins: four", 0, 0, 5, 100, 1000, 300, 4},
        {"work equal to two logins: two", 0, 0, 5, 100, 600, 300, 2},
        {"work just above two logins: three", 0, 0, 5, 100, 601, 300, 3},
        {"grows from the running ones", 2, 0, 5, 100, 1000, 300, 4},
        {"never fewer than running", 4, 0, 5, 100, 100, 300, 4},
        {"no more than the limit", 0, 0, 2, 100, 1e6, 1, 2},
        {"a lowered limit below the running ones", 3, 0, 2, 100, 1e6, 1, 3},
        {"no more new ones than queued jobs", 1, 0, 10, 2, 1e6, 1, 3},
        {"idle workers take the queued jobs first", 3, 3, 5, 2, 1e6, 0, 3},
        {"one idle worker, three queued jobs", 2, 1, 5, 3, 1e6, 0, 4},
    };
    for (const Case& c : cases) {
        TPublishWorkerDemand d;
        d.running = c.running;
        d.idle = c.idle;
        d.limit = c.limit;
        d.queuedJobs = c.queued;
        d.queuedMs = c.queuedMs;
        d.loginMs = c.loginMs;
        EXPECT_EQ(TPublishActions::WorkersWanted(d), c.wanted) << c.what;
    }
    // One connection's time: a fixed part per job and one per byte, scaled
    // by the pace measured in the run.
    const double perJob = TPublishActions::AssumedMsPerJob;
    // The constant is a speed in bytes per millisecond, so its inverse is the time for one byte.
    const double perByte = 1.0 / TPublishActions::AssumedBytesPerMs;
    EXPECT_DOUBLE_EQ(TPublishActions::QueuedWorkMs(0, 0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(TPublishActions::QueuedWorkMs(20, 1200000, 1.0), 20 * perJob + 1200000 * perByte);
    // The pace scales the fixed part per job as well as the part per byte; 0.1 stands for a run
    // ten times faster than assumed.
    EXPECT_DOUBLE_EQ(TPublishActions::QueuedWorkMs(20, 1200000, 0.1), 0.1 * (20 * perJob + 1200000 * perByte));
    EXPECT_DOUBLE_EQ(TPublishActions::QueuedWorkMs(1, 50000000, 2.0), 2.0 * (perJob + 50000000 * perByte));
    TPublishAction job;
    // JobBytes turns a weight back into bytes: (4204 - 10) * 1000 = 4194000. What was rounded off
    // in the weight is lost, so a file below 1000 bytes counts as 0, and a weight of 0 gives 0
    // instead of a negative size.
    for (const auto& [weight, bytes] : std::vector<std::pair<qint64, qint64>>{{10, 0}, {11, 1000}, {4204, 4194000}, {0, 0}}) {
        job.Weight = weight;
        EXPECT_EQ(TPublishActions::JobBytes(job), bytes) << weight;
    }
}

// A login known to be slow keeps a run of a few small files on one
// connection; an untimed one is timed on the first worker, and the others
// follow when the work is worth them.
TEST_F(PublishActionsTest, WorkersFollowTheTimedLogin)
{
    settings.Connections = 5;
    for (int i = 0; i < 10; ++i)
        addUpload(QStringLiteral("few/f%1.html").arg(i), QByteArray::number(i));
    // A minute per login outweighs ten files of one byte each, so no second worker pays off.
    actions.SetLoginTime(60000);
    run();
    EXPECT_FALSE(rec.failed);
    EXPECT_EQ(actions.MostThreadsAtOnce(), 1);
    EXPECT_EQ(server->count(QStringLiteral("USER")), 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(readAll(remote(QStringLiteral("few/f%1.html").arg(i))), QByteArray::number(i)) << i;

    FtpTestServer::Options slow;
    slow.loginDelayMs = 200;
    startServer(slow);
    QDir().mkpath(server->root() + QStringLiteral("/www"));
    // Set again because startServer has reset the settings.
    settings.Connections = 5;
    // Clears the finished flag of the first run, which would otherwise end the next wait
    // immediately.
    rec = Recorder();
    for (int i = 0; i < 300; ++i)
        addUpload(QStringLiteral("many/f%1.html").arg(i), QByteArray::number(i));
    // Discards the minute set above. The first worker's own login, at least 200 ms on this server,
    // then decides about the others.
    actions.SetLoginTime(-1);
    run();
    EXPECT_FALSE(rec.failed);
    EXPECT_EQ(actions.MostThreadsAtOnce(), 5);
    // One login per worker: the connections are kept from file to file over all 300 jobs.
    EXPECT_EQ(server->count(QStringLiteral("USER")), 5);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(readAll(remote(QStringLiteral("many/f%1.html").arg(i))), QByteArray::number(i)) << i;
}

// A first job that stalls says little of the rest: a run of three small
// files with a known slow login stays on one connection.
TEST_F(PublishActionsTest, OneStalledJobStartsNoFurtherWorker)
{
    settings.Connections = 5;
    for (int i = 0; i < 3; ++i)
        addUpload(QStringLiteral("few/f%1.html").arg(i), QByteArray::number(i));
    // The stall lasts as long as five logins of 300 ms. If its pace were taken for the two jobs
    // left, they would look like 3000 ms of work and call for more workers.
    server->setFaults(QStringLiteral(R"([{"cmd": "STOR", "match": "f0.html", "times": 1, "action": "delay", "ms": 1500}])"));
    actions.SetLoginTime(300);
    run();
    EXPECT_FALSE(rec.failed);
    EXPECT_EQ(actions.MostThreadsAtOnce(), 1);
    EXPECT_EQ(server->count(QStringLiteral("USER")), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readAll(remote(QStringLiteral("few/f%1.html").arg(i))), QByteArray::number(i)) << i;
}

// A login that takes longer than the jobs left holds nothing up: a logged-in
// worker with nothing left to take does the job of one still logging in,
// whose login is then stopped. Here every new login hangs, so the handed
// session alone can send the files; no job may fail or wait for a retry.
TEST_F(PublishActionsTest, JobsOfWorkersStillLoggingInAreTakenOver)
{
    // This session has to log in before the PASS fault is set, as it is the one connection that
    // will work.
    auto handed = std::make_unique<FtpSession>();
    ApplyFTPSettings(*handed, settings);
    handed->connect();
    ASSERT_TRUE(handed->connected());
    // Ownership goes to actions; handed is empty from here on.
    actions.HandSession(std::move(handed));
    server->setFaults(QStringLiteral(R"([{"cmd":"PASS","action":"hang"}])"));
    // Drops the handed session's own login from the record, so a PASS counted later can only come
    // from another worker.
    server->clearCommands();
    settings.Connections = 5;
    for (int i = 0; i < 12; ++i)
        addUpload(QStringLiteral("slow/f%1.html").arg(i), QByteArray::number(i * 7));
    run();
    EXPECT_FALSE(rec.failed);
    EXPECT_GT(actions.MostThreadsAtOnce(), 1);   // others were started and tried to log in
    EXPECT_GT(server->count(QStringLiteral("PASS")), 0);
    // Exactly one STOR per file: a job that is taken over must not be sent twice.
    EXPECT_EQ(server->count(QStringLiteral("STOR")), 12);
    const auto finished = rec.of(QStringLiteral("finished"));
    ASSERT_EQ(finished.size(), 12u);
    for (const TPublishAction& job : finished)
        EXPECT_EQ(job.RetryCount, 0) << job.FileKey.toStdString();
    // Each job started once, whoever did it.
    EXPECT_EQ(rec.of(QStringLiteral("started")).size(), 12u);
    // A login stopped because its job was taken over is not a failed connection and must not be
    // logged as one.
    EXPECT_EQ(logCount(QStringLiteral("Unable to connect")), 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(readAll(remote(QStringLiteral("slow/f%1.html").arg(i))), QByteArray::number(i * 7)) << i;
}

TEST_F(PublishActionsTest, DeletesRunFirstAndTolerateGoneFiles)
{
    writeFile(remote(QStringLiteral("old.html")), "old");
    writeFile(remote(QStringLiteral("busy.html")), "busy");
    // Queued ahead of the deletes on purpose, so the order checked at the end can't come from the
    // order of adding.
    addUpload(QStringLiteral("new.html"), "new");
    actions.Add(local + QStringLiteral("/old.html"), 10, QStringLiteral("old.html"), pkDelete);
    actions.Add(local + QStringLiteral("/gone.html"), 10, QStringLiteral("gone.html"), pkDelete);
    // Here the whole folder is missing, not just the file; that too must count as done.
    actions.Add(local + QStringLiteral("/nofolder/x.html"), 10, QStringLiteral("nofolder/x.html"), pkDelete);
    actions.Add(local + QStringLiteral("/busy.html"), 10, QStringLiteral("busy.html"), pkDelete);
    server->setFaults(QStringLiteral(R"([{"cmd":"DELE","match":"busy","reply":"450 File busy."}])"));
    run();
    EXPECT_FALSE(rec.failed);
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("old.html"))));
    EXPECT_TRUE(QFile::exists(remote(QStringLiteral("new.html"))));
    // One upload and four deletes: the ones that found nothing and the refused one are finished
    // too, and none makes the run fail.
    EXPECT_EQ(rec.of(QStringLiteral("finished")).size(), 5u);
    EXPECT_EQ(logCount(QStringLiteral("Ignoring last error for \"/www/gone.html\". File is probably deleted already or read-only.")), 1);
    // Logged once, so the refused delete isn't tried again in this run.
    EXPECT_EQ(logCount(QStringLiteral("Error: Unable to delete \"/www/busy.html\" from server. FTP error# 450: File busy.")), 1);
    // 450 is transient: done for this run, but kept in the server list.
    const auto busy = rec.of(QStringLiteral("finished"), QStringLiteral("busy.html"));
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_TRUE(busy[0].KeepListed);
    EXPECT_FALSE(rec.of(QStringLiteral("finished"), QStringLiteral("gone.html"))[0].KeepListed);
    // Every delete reached the server before the first upload.
    const QStringList cmds = server->commands();
    // The start values mean "none found": -1 lies before the first command and size() after the
    // last.
    qsizetype lastDele = -1, firstStor = cmds.size();
    for (qsizetype i = 0; i < cmds.size(); ++i) {
        if (cmds[i].startsWith(QLatin1String("DELE ")))
            lastDele = i;
        if (cmds[i].startsWith(QLatin1String("STOR ")) && firstStor == cmds.size())
            firstStor = i;
    }
    EXPECT_LT(lastDele, firstStor);
}

TEST_F(PublishActionsTest, FailedCwdIsNotBelievedByTheNextUpload)
{
    // A single connection makes both jobs share one session. The delete runs first and its change
    // to "/www/sub" fails; if the worker still took that folder for the current one, the upload
    // would skip creating it. The single MKD shows that it didn't.
    settings.Connections = 1;
    actions.Add(local + QStringLiteral("/sub/x.html"), 10, QStringLiteral("sub/x.html"), pkDelete);
    addUpload(QStringLiteral("sub/y.html"), "y");
    run();
    EXPECT_FALSE(rec.failed);
    EXPECT_EQ(readAll(remote(QStringLiteral("sub/y.html"))), QByteArray("y"));
    EXPECT_EQ(server->count(QStringLiteral("MKD"), QStringLiteral("/www/sub")), 1);
}

TEST_F(PublishActionsTest, TransientFailuresAreRetriedWithACountdown)
{
    actions.setRetryDelay(1200ms);
    addUpload(QStringLiteral("a.html"), "aaa");
    addUpload(QStringLiteral("b.html"), "bbb");
    // Two refusals and then success, hence three STOR commands for this file.
    server->setFaults(QStringLiteral(R"([{"cmd":"STOR","match":"a.html","times":2,"reply":"451 Try later."}])"));
    run();
    EXPECT_FALSE(rec.failed);
    EXPECT_EQ(readAll(remote(QStringLiteral("a.html"))), QByteArray("aaa"));
    EXPECT_EQ(server->count(QStringLiteral("STOR"), QStringLiteral("a.html")), 3);
    const auto status = rec.of(QStringLiteral("status"), QStringLiteral("a.html"));
    bool countdown = false;
    for (const auto& j : status)
        countdown |= j.StatusText == QStringLiteral("Error: Try later. (Retry #1 of 5 in 2 seconds)");
    EXPECT_TRUE(countdown);
    const auto started = rec.of(QStringLiteral("started"), QStringLiteral("a.html"));
    // Guards the index below. The third start is the second retry, since the first start is no
    // retry.
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[2].StatusText, QStringLiteral("Retry No. 2 of 5"));
    // Each retry waits at least the delay after the failure before it.
    const auto fin = rec.of(QStringLiteral("finished"), QStringLiteral("a.html"));
    // Failed tries don't count as finished; the job is reported once, with the number of its
    // retries.
    ASSERT_EQ(fin.size(), 1u);
    EXPECT_EQ(fin[0].RetryCount, 2);
    // The finished job must still carry the LastTry of an earlier attempt; a time taken at the
    // successful one would leave only moments here.
    EXPECT_GE(std::chrono::steady_clock::now() - fin[0].LastTry, 1200ms);
}

TEST_F(PublishActionsTest, GivingUpStopsTheRunOnceAndReportsFailure)
{
    struct Case {
        int retries;
        int tries;
    };
    // The limit counts retries, not tries: 2 allows three attempts, 0 allows one.
    for (const Case c : {Case{2, 3}, Case{0, 1}}) {
        SCOPED_TRACE(c.retries);
        // Both passes share one fixture, so the events, log and commands of the first are cleared
        // before the second.
        rec = Recorder();
        log.clear();
        server->clearCommands();
        settings.Retries = c.retries;
        settings.Connections = 2;
        addUpload(QStringLiteral("bad.html"), "bad");
        // Large files keep the other connection busy, so the run has to be stopped while transfers
        // are under way or waiting.
        for (int i = 0; i < 6; ++i)
            addUpload(QStringLiteral("big%1.bin").arg(i), QByteArray(2 * 1024 * 1024, 'b'));
        server->setFaults(QStringLiteral(R"([{"cmd":"STOR","match":"bad.html","reply":"553 Not allowed."}])"));
        run();
        EXPECT_TRUE(rec.failed);
        EXPECT_FALSE(rec.byUser);
        EXPECT_GE(actions.GivenUpCount(), 1);
        EXPECT_EQ(server->count(QStringLiteral("STOR"), QStringLiteral("bad.html")), c.tries);
        // Exactly one line, even though two workers may notice the end of the run.
        EXPECT_EQ(logCount(QStringLiteral("Publishing failed. Retry limit (%1) has been exceeded.").arg(c.retries)), 1);
        // Removes jobs the stopped run left behind, which would otherwise join those of the next
        // pass.
        actions.Clear();
    }
}

TEST_F(PublishActionsTest, MissingLocalFileIsAWarningAndTheOthersGoOn)
{
    addUpload(QStringLiteral("ok.html"), "ok");
    // Queued without writing the file, so it is found missing only when its turn comes.
    actions.Add(local + QStringLiteral("/vanished.html"), 10, QStringLiteral("vanished.html"), pkUpload);
    run();
    EXPECT_FALSE(rec.failed);
    const auto st = rec.of(QStringLiteral("status"), QStringLiteral("vanished.html"));
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].StatusText, QStringLiteral("File not found"));
    EXPECT_EQ(st[0].ResultState, 1);
    // One start means no retry: waiting wouldn't bring the file back.
    EXPECT_TRUE(rec.of(QStringLiteral("started"), QStringLiteral("vanished.html")).size() == 1);
    EXPECT_EQ(readAll(remote(QStringLiteral("ok.html"))), QByteArray("ok"));
}

TEST_F(PublishActionsTest, CancelByUserAbortsTransfers)
{
    FtpTestServer::Options slow;
    // At 1 MB per second each 8 MB file takes at least eight seconds, so the cancel comes in
    // mid-transfer.
    slow.uploadBytesPerSecond = 1024 * 1024;
    startServer(slow);
    QDir().mkpath(server->root() + QStringLiteral("/www"));
    for (int i = 0; i < 4; ++i)
        addUpload(QStringLiteral("big%1.bin").arg(i), QByteArray(8 * 1024 * 1024, 'c'));
    settings.Connections = 2;
    // Started directly instead of through run(), because the cancel has to fall between the start
    // and the end.
    actions.Start(settings, local, QStringLiteral("/www"));
    ASSERT_TRUE(waitFor([&] { return !rec.of(QStringLiteral("progress")).empty(); }));
    actions.Cancel(true);
    ASSERT_TRUE(waitFor([&] { return rec.finished; }, 30000));
    EXPECT_TRUE(rec.byUser);
    // A transfer stopped by the user must not be reported as a failure after retries.
    EXPECT_EQ(logCount(QStringLiteral("Retry limit")), 0);
    bool cancelledRow = false;
    for (const auto& j : rec.of(QStringLiteral("status")))
        cancelledRow |= j.StatusText == QStringLiteral("Transfer cancelled");
    EXPECT_TRUE(cancelledRow);
    // Fewer STOR commands than files: jobs still queued at the cancel are not started.
    EXPECT_LT(server->count(QStringLiteral("STOR")), 4);
    // Progress arithmetic on large files stays within the job's weight.
    for (const auto& j : rec.of(QStringLiteral("progress"))) {
        EXPECT_GE(j.BytesDone, 0);
        EXPECT_LE(j.BytesDone, j.BytesTotal);
    }
}

TEST_F(PublishActionsTest, DroppedConnectionsAndBusyServersAreRetried)
{
    // The last option, 2, lies below the five connections allowed next, so that some logins are
    // turned away with 421; the log check at the end looks for that reply.
    startServer(FtpTestServer::Options{QString(), QStringLiteral("user"), QStringLiteral("secret"), 2});
    QDir().mkpath(server->root() + QStringLiteral("/www"));
    settings.Connections = 5;
    // A generous limit, because with a retry delay of 50 ms repeated refusals could use up a small
    // one before a place is free.
    settings.Retries = 50;
    for (int i = 0; i < 8; ++i)
        addUpload(QStringLiteral("f%1.html").arg(i), QByteArray(300000, char('a' + i)));
    // The connection breaks after 1000 of 300000 bytes. The retry has to send the whole file
    // again, which the comparison of the contents below checks.
    server->setFaults(QStringLiteral(R"([{"cmd":"STOR","match":"f3.html","times":1,"action":"dropafter","bytes":1000}])"));
    run();
    EXPECT_FALSE(rec.failed);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(readAll(remote(QStringLiteral("f%1.html").arg(i))), QByteArray(300000, char('a' + i))) << i;
    EXPECT_GE(logCount(QStringLiteral("421")), 1);
    // EXPECT_FALSE lets the test go on, so the full log can still be printed to explain a failed
    // run.
    if (rec.failed)
        for (const QString& l : log)
            std::cerr << l.toStdString() << "\n";
}

TEST_F(PublishActionsTest, RefusedFolderFailsWithItsMessage)
{
    settings.Retries = 1;
    addUpload(QStringLiteral("locked/x.html"), "x");
    server->setFaults(QStringLiteral(R"([{"cmd":"MKD","reply":"550 Permission denied."}])"));
    run();
    EXPECT_TRUE(rec.failed);
    bool found = false;
    // The whole text is compared, so the server's own reason has to reach the user along with the
    // folder's path.
    for (const auto& j : rec.of(QStringLiteral("status")))
        found |= j.StatusText == QStringLiteral("Error: Unable to create remote folder \"/www/locked\". \r\nEFtpError: Permission denied.");
    EXPECT_TRUE(found);
    // When the folder can't be made, the file must not end up in its parent instead.
    EXPECT_FALSE(QFile::exists(server->root() + QStringLiteral("/www/x.html")));
}

TEST(PublishActionsLocation, RemotePathsStayBelowTheRoot)
{
    struct Case {
        const char* file;
        const char* root;
        const char* folder;   // nullptr: refused
        const char* name;
    };
    // The path below the local root is put under the remote root without doubling slashes: "/www/"
    // and "a" give "/www/a", and the root "/" gives "/a/b". Files outside the local root are
    // refused, and so is a "." or ".." segment, even where the path would still resolve to a place
    // inside.
    const Case cases[] = {
        {"/l/site/index.html", "/www", "/www", "index.html"},
        {"/l/site/a/b.html", "/www/", "/www/a", "b.html"},
        {"/l/site/a/b/c.jpg", "/", "/a/b", "c.jpg"},
        {"/l/site/../x.html", "/www", nullptr, nullptr},
        {"/l/site/a/./b.html", "/www", nullptr, nullptr},
        {"/elsewhere/x.html", "/www", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        QString folder, name;
        if (!c.folder) {
            EXPECT_THROW(TPublishActions::RemoteLocation(QString::fromUtf8(c.file), QStringLiteral("/l/site"),
                                                         QString::fromUtf8(c.root), folder, name),
                         VornException)
                << c.file;
            // A refused row has no folder or name to compare.
            continue;
        }
        TPublishActions::RemoteLocation(QString::fromUtf8(c.file), QStringLiteral("/l/site"), QString::fromUtf8(c.root), folder, name);
        EXPECT_EQ(folder, QString::fromUtf8(c.folder)) << c.file;
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.file;
    }
}

TEST(PublishActionsOrder, DeletesGoFirstKeepingListOrder)
{
    std::deque<TPublishAction> q;
    // Deletes sit at 1 and 3, uploads at 0 and 2. Sorting by kind alone could mix the order within
    // a kind; the expected 1, 3, 0, 2 demands that it be kept.
    const uint8_t kinds[] = {pkUpload, pkDelete, pkUpload, pkDelete};
    for (int i = 0; i < 4; ++i) {
        TPublishAction j;
        j.Kind = kinds[i];
        j.FileKey = QString::number(i);
        q.push_back(j);
    }
    TPublishActions::OrderJobs(q);
    QStringList keys;
    for (const auto& j : q)
        keys << j.FileKey;
    EXPECT_EQ(keys, QStringList({"1", "3", "0", "2"}));
}

TEST_F(PublishActionsTest, RefusedConnectionIsNeverTakenForAMissingFolder)
{
    settings.Connections = 1;
    addUpload(QStringLiteral("sub/x.html"), "x");
    // "sub" is missing; the server then turns the look at its parent away.
    server->setFaults(QStringLiteral(R"([{"cmd":"CWD","match":"/www/sub","times":1,"reply":"550 No such directory."},)"
                                     R"({"cmd":"CWD","match":"/www","times":1,"reply":"421 Too many connections (5) from this IP"}])"));
    run();
    // A 421 says nothing about whether the folder exists, so the job has to be tried again instead
    // of going on to create "/www".
    EXPECT_FALSE(rec.failed);
    EXPECT_EQ(readAll(remote(QStringLiteral("sub/x.html"))), QByteArray("x"));
    // "/www" exists: it is never made, and the job never fails for it.
    EXPECT_FALSE(server->received(QStringLiteral("MKD /www")));
    for (const auto& j : rec.of(QStringLiteral("status")))
        EXPECT_FALSE(j.StatusText.contains(QStringLiteral("Unable to create remote folder"))) << j.StatusText.toStdString();
}

TEST_F(PublishActionsTest, ExistingFolderRefusedByMkdIsUsed)
{
    // Another copy made the folder between the look and the MKD.
    addUpload(QStringLiteral("made/x.html"), "x");
    // The folder really exists, but the one-time CWD fault makes it look missing and MKD is always
    // refused. The reply code 550 alone doesn't tell "exists" from "forbidden", so success depends
    // on the folder being used after all.
    QDir().mkpath(server->root() + QStringLiteral("/www/made"));
    server->setFaults(QStringLiteral(R"([{"cmd":"CWD","match":"/www/made","times":1,"reply":"550 No such directory."},)"
                                     R"({"cmd":"MKD","match":"/www/made","reply":"550 Can't create directory: File exists"}])"));
    run();
    EXPECT_FALSE(rec.failed);
    EXPECT_EQ(readAll(remote(QStringLiteral("made/x.html"))), QByteArray("x"));
    // The recovery must work on the same connection, without logging in again.
    EXPECT_EQ(server->count(QStringLiteral("USER")), 1);
}

TEST_F(PublishActionsTest, AWorkerEndingAfterAFailureFreesItsPlace)
{
    // One place on the server: the retry's connection needs the failed one's.
    FtpTestServer::Options limited;
    limited.maxLoginsPerAddress = 1;
    startServer(limited);
    QDir().mkpath(server->root() + QStringLiteral("/www"));
    // Leaves time between the failure and the retry for the old connection to give up the server's
    // only place.
    actions.setRetryDelay(500ms);
    settings.Connections = 1;
    settings.Retries = 2;
    for (int i = 0; i < 3; ++i)
        addUpload(QStringLiteral("f%1.html").arg(i), QByteArray(100000, char('a' + i)));
    // Only f2.html, the last one queued, fails, and only once.
    server->setFaults(QStringLiteral(R"([{"cmd":"STOR","match":"f2.html","times":1,"reply":"451 Try later."}])"));
    run();
    EXPECT_FALSE(rec.failed);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readAll(remote(QStringLiteral("f%1.html").arg(i))), QByteArray(100000, char('a' + i))) << i;
    // One login for the first worker and one for the retry. A third would mean that a login had
    // been turned away because the place was still taken.
    EXPECT_EQ(server->count(QStringLiteral("USER")), 2);
}
