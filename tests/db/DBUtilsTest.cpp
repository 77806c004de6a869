#include "DBUtils.h"
#include "TestChild.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "Transaction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TEST(DBUtils, TableVersionsAndColumnCopy)
{
    TestDataLocation loc;
    auto db = loc.connect();
    EXPECT_EQ(GetTableUserMajorVersion(*db, "NoSuchTable"), -1);
    EXPECT_EQ(GetTableUserMajorVersion(*db, "properties"), 520);
    SetTableUserMajorVersion(*db, "Properties", 521);
    EXPECT_EQ(GetTableUserMajorVersion(*db, "Properties"), 521);
    db->exec("CREATE TABLE Extra (A INTEGER, B TEXT)");
    EXPECT_EQ(GetTableUserMajorVersion(*db, "Extra"), 0);
    db->exec("INSERT INTO Extra VALUES (12, NULL)");
    CopyColumn(*db, "Extra", "A", "B");
    EXPECT_EQ(db->stringValue("SELECT B FROM Extra"), "12");
    EXPECT_THROW(CopyColumn(*db, "Extra; DROP TABLE Extra", "A", "B"), EInternalError);
}

TEST(DBUtils, ALiveDatabaseIsCopiedConsistently)
{
    TestDataLocation loc;
    auto db = loc.connect();
    db->exec("INSERT INTO Properties (PropertyID, Caption) VALUES (1, 'committed')");
    auto writer = loc.connect();
    Transaction pending(*writer);
    writer->exec("INSERT INTO Properties (PropertyID, Caption) VALUES (2, 'not committed')");
    const QString copy = TestEnv::makeTempDir() + "/copy.sqlite";
    CopyDatabaseFile(*db, copy);
    pending.commit();
    DbConnection c(copy);
    EXPECT_EQ(c.stringValue("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(c.stringValue("SELECT group_concat(Caption) FROM Properties"), "committed");
    EXPECT_THROW(CopyDatabaseFile(*db, copy), EDatabaseError);   // never over an existing file
}

TEST(DBUtils, AReadOnlyDatabaseFileIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind root";
    TestDataLocation loc;
    QFile::setPermissions(loc.databaseFile(), QFile::ReadOwner | QFile::ReadUser);
    try {
        DbConnection db(loc.databaseFile());
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::ReadOnly);
    }
}

TEST(DBUtils, CopiesTakingNumbersAtOnceNeverShareOne)
{
    TestDataLocation loc;
    std::vector<qint64> numbers[2];
    std::atomic<int> failures = 0;
    std::vector<std::thread> copies;
    // Both copies start taking numbers together, once both have opened.
    std::latch bothOpen(2);
    for (int c = 0; c < 2; ++c)
        copies.emplace_back([&, c] {
            std::unique_ptr<DbConnection> db;
            try {
                db = std::make_unique<DbConnection>(loc.databaseFile());
            } catch (...) {
                ++failures;
            }
            bothOpen.arrive_and_wait();
            try {
                for (int i = 0; db && i < 25; ++i)
                    numbers[c].push_back(GetNextNumber(*db, "PropertyKey"));
            } catch (...) {
                ++failures;
            }
        });
    for (auto& t : copies)
        t.join();
    EXPECT_EQ(failures, 0);
    std::set<qint64> all(numbers[0].begin(), numbers[0].end());
    all.insert(numbers[1].begin(), numbers[1].end());
    EXPECT_EQ(all.size(), 50u);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 50);
    for (const auto& taken : numbers)
        EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
}

namespace {

// How copies take turns: through the side file beside the database, or, where
// that cannot be used (here a folder stands in its name), by pausing.
struct TurnsCase {
    const char* name;
    bool sideFileUsable;
};
const TurnsCase turnsCases[] = {{"side file", true}, {"no side file", false}};

void blockSideFile(const TestDataLocation& loc)
{
    ASSERT_TRUE(QDir().mkpath(NumberTurnsFileName(loc.databaseFile())));
}

// Another open file description holding byte `byte` of the side file, as a
// copy at the door (0) or in the room (1) does.
class SideFileLock {
public:
    SideFileLock(const QString& databaseFile, off_t byte)
    {
        fd_ = ::open(QFile::encodeName(NumberTurnsFileName(databaseFile)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~SideFileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Whether some copy holds byte `byte` of the side file.
bool sideFileByteHeld(const QString& databaseFile, off_t byte)
{
    const int fd = ::open(QFile::encodeName(NumberTurnsFileName(databaseFile)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// How often the taker changes in the order of the numbers; every number
// from 1 on must have been taken.
int turnChanges(const std::vector<int>& takerOf)
{
    int changes = 0;
    for (size_t n = 1; n < takerOf.size(); ++n) {
        EXPECT_NE(takerOf[n], -1) << n << " lost";
        changes += n > 1 && takerOf[n] != takerOf[n - 1];
    }
    return changes;
}

} // namespace

// Two copies taking numbers back to back take turns: neither holds the
// counter until it is done while the other waits (and, with a bounded wait,
// gives up). In the order of the numbers, the taker changes often. How many
// numbers pass between two changes depends on the machine's load, so the
// copies go on until the taker has changed often enough; a copy holding the
// counter until it is done would take all of its numbers first.
TEST(DBUtils, CopiesTakingNumbersBackToBackTakeTurns)
{
    for (const TurnsCase& turns : turnsCases) {
        SCOPED_TRACE(turns.name);
        TestDataLocation loc;
        if (!turns.sideFileUsable)
            blockSideFile(loc);
        constexpr int changesWanted = 20, most = 1500;
        std::vector<int> takerOf(2 * most + 1, -1);
        std::mutex recording;
        size_t inOrder = 1;   // numbers below this one are all recorded
        int changes = 0;
        std::atomic<bool> enough = false;
        std::atomic<int> failures = 0;
        std::vector<std::thread> copies;
        // Both copies start taking numbers together: opening a connection can
        // take longer than the other copy's whole run on a busy machine.
        std::latch bothOpen(2);
        for (int c = 0; c < 2; ++c)
            copies.emplace_back([&, c] {
                std::unique_ptr<DbConnection> db;
                try {
                    db = std::make_unique<DbConnection>(loc.databaseFile());
                } catch (...) {
                    ++failures;
                }
                bothOpen.arrive_and_wait();
                try {
                    for (int i = 0; db && i < most && !enough; ++i) {
                        const qint64 n = GetNextNumber(*db, "PropertyKey", 60000);
                        const std::lock_guard lock(recording);
                        if (n < 1 || size_t(n) >= takerOf.size()) {
                            ++failures;
                            return;
                        }
                        takerOf[size_t(n)] = c;
                        for (; inOrder < takerOf.size() && takerOf[inOrder] != -1; ++inOrder)
                            changes += inOrder > 1 && takerOf[inOrder] != takerOf[inOrder - 1];
                        enough = changes >= changesWanted;
                    }
                } catch (...) {
                    ++failures;
                }
            });
        for (auto& t : copies)
            t.join();
        ASSERT_EQ(failures, 0);
        DbConnection db(loc.databaseFile());
        const qint64 taken = db.intValue("SELECT LastKey FROM PropertyKey");
        ASSERT_GT(taken, 0);
        ASSERT_LT(size_t(taken), takerOf.size());
        takerOf.resize(size_t(taken) + 1);
        EXPECT_GE(turnChanges(takerOf), changesWanted) << "one copy held the counter while the other waited";
        EXPECT_EQ(QFileInfo(NumberTurnsFileName(loc.databaseFile())).isFile(), turns.sideFileUsable);
    }
}

// The side file is made as readable and writable as the database, whatever
// this copy's umask, and stays when the connection closes: another copy may
// be using it.
TEST(DBUtils, TheSideFileOfTurnsIsMadeLikeTheDatabaseAndKept)
{
    TestDataLocation loc;
    ASSERT_EQ(::chmod(QFile::encodeName(loc.databaseFile()).constData(), 0660), 0);
    const mode_t umaskBefore = ::umask(077);
    {
        DbConnection db(loc.databaseFile());
        EXPECT_EQ(GetNextNumber(db, "PropertyKey"), 1);
        EXPECT_EQ(GetNextNumber(db, "PropertyKey"), 2);
    }
    ::umask(umaskBefore);
    struct stat side {};
    ASSERT_EQ(::stat(QFile::encodeName(NumberTurnsFileName(loc.databaseFile())).constData(), &side), 0);
    EXPECT_TRUE(S_ISREG(side.st_mode));
    EXPECT_EQ(side.st_mode & 0777, 0660u);
    EXPECT_EQ(side.st_size, 0);

    // A database reached through a link takes turns beside its real file.
    const QString linked = TestEnv::makeTempDir() + QStringLiteral("/linked.sqlite");
    ASSERT_TRUE(QFile::link(loc.databaseFile(), linked));
    DbConnection throughLink(linked);
    EXPECT_EQ(GetNextNumber(throughLink, "PropertyKey"), 3);
    EXPECT_FALSE(QFileInfo::exists(NumberTurnsFileName(linked)));
}

// However the counter is held (a copy at the door, a copy in the room, a copy
// holding the write lock), a copy gives up when its time is up, with the
// engine's words, and takes the next number once the counter is free.
TEST(DBUtils, ACopyWaitingForItsTurnGivesUpOnTime)
{
    enum Holder { Door, Room, WriteLock };
    const struct {
        const char* name;
        Holder holder;
        bool sideFileUsable;
    } cases[] = {{"a copy at the door", Door, true},
                 {"a copy in the room", Room, true},
                 {"a copy holding the write lock", WriteLock, true},
                 {"a copy holding the write lock, no side file", WriteLock, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDataLocation loc;
        if (!c.sideFileUsable)
            blockSideFile(loc);
        DbConnection db(loc.databaseFile());
        ASSERT_EQ(GetNextNumber(db, "PropertyKey"), 1);
        {
            std::unique_ptr<SideFileLock> side;
            std::unique_ptr<DbConnection> writer;
            std::unique_ptr<Transaction> writing;
            if (c.holder == WriteLock) {
                writer = loc.connect();
                writing = std::make_unique<Transaction>(*writer);
            } else {
                side = std::make_unique<SideFileLock>(loc.databaseFile(), c.holder == Door ? 0 : 1);
                ASSERT_TRUE(side->held());
            }
            QElapsedTimer waited;
            waited.start();
            try {
                GetNextNumber(db, "PropertyKey", 300);
                ADD_FAILURE() << "took a number while the counter was held";
            } catch (const VornException& e) {
                EXPECT_EQ(e.message(), "Could not get next number.(database is locked)");
            }
            EXPECT_GE(waited.elapsed(), 300);
            EXPECT_LT(waited.elapsed(), 3000);
            EXPECT_EQ(db.busyWaitMs(), DbConnection::BusyTimeoutMs);
            EXPECT_FALSE(db.inTransaction());
        }
        if (c.sideFileUsable) {
            EXPECT_FALSE(sideFileByteHeld(loc.databaseFile(), 0)) << "the door was left locked";
            EXPECT_FALSE(sideFileByteHeld(loc.databaseFile(), 1)) << "the room was left locked";
        }
        // Anything left held would make this wait until its time is up.
        EXPECT_EQ(GetNextNumber(db, "PropertyKey", 10000), 2);
    }
}

// Inside the caller's transaction the number is taken without a turn: the
// caller holds the write lock, and a copy in the room waits for that lock.
TEST(DBUtils, ANumberInsideTheCallersTransactionNeedsNoTurn)
{
    TestDataLocation loc;
    DbConnection db(loc.databaseFile());
    ASSERT_EQ(GetNextNumber(db, "PropertyKey"), 1);
    SideFileLock room(loc.databaseFile(), 1);
    ASSERT_TRUE(room.held());
    Transaction t(db);
    EXPECT_EQ(GetNextNumber(db, "PropertyKey", 300), 2);
    t.commit();
    EXPECT_EQ(db.intValue("SELECT LastKey FROM PropertyKey"), 2);
}

// A copy of the program for the tests below, chosen by VORN_TAKE_MODE:
// "back to back" opens its connection, makes its output file's ".open" file,
// waits for VORN_TAKE_START to exist, then takes VORN_TAKE_COUNT numbers on
// that connection, writing each to its own file;
// "hold the room" takes one number, which waits in the room for as long as
// another copy holds the write lock.
TEST(DBUtils, DISABLED_TakeNumbersBackToBack)
{
    const QString file = qEnvironmentVariable("VORN_TAKE_DATABASE");
    const QString mode = qEnvironmentVariable("VORN_TAKE_MODE");
    QFile out(qEnvironmentVariable("VORN_TAKE_OUTPUT"));
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        GTEST_SKIP() << "run by the tests of copies taking numbers";
    try {
        DbConnection db(file);
        if (mode == QLatin1String("hold the room")) {
            out.write(QByteArray::number(GetNextNumber(db, "PropertyKey", 120000)) + '\n');
            return;
        }
        QFile open(out.fileName() + QStringLiteral(".open"));
        if (!open.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot say the connection is open");
        open.close();
        const QString start = qEnvironmentVariable("VORN_TAKE_START");
        for (int i = 0; i < 12000 && !QFileInfo::exists(start); ++i)
            QThread::msleep(5);
        const int count = qEnvironmentVariableIntValue("VORN_TAKE_COUNT");
        for (int i = 0; i < count; ++i)
            out.write(QByteArray::number(GetNextNumber(db, "PropertyKey", 60000)) + '\n');
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

namespace {
TestChild::Running startTaker(const TestDataLocation& loc, const QString& mode, const QString& output, const QString& start = {},
                              int count = 0)
{
    return TestChild::Running({.test = "DBUtils.DISABLED_TakeNumbersBackToBack",
                               .environment = {{"VORN_TAKE_DATABASE", loc.databaseFile()},
                                               {"VORN_TAKE_MODE", mode},
                                               {"VORN_TAKE_OUTPUT", output},
                                               {"VORN_TAKE_START", start},
                                               {"VORN_TAKE_COUNT", QString::number(count)}},
                               .channels = QProcess::MergedChannels,
                               .timeoutMs = 240000});
}
} // namespace

// Four processes taking numbers back to back at once: every number is taken
// once, none is lost, each copy's numbers rise, and the copies take turns.
TEST(DBUtils, FourProcessesTakingNumbersShareThemOut)
{
    for (const TurnsCase& turns : turnsCases) {
        SCOPED_TRACE(turns.name);
        TestDataLocation loc;
        if (!turns.sideFileUsable)
            blockSideFile(loc);
        const QString dir = TestEnv::makeTempDir();
        const QString start = dir + QStringLiteral("/start");
        constexpr int copies = 4, each = 100;
        std::vector<TestChild::Running> takers;
        for (int c = 0; c < copies; ++c)
            takers.push_back(startTaker(loc, "back to back", dir + QStringLiteral("/%1.txt").arg(c), start, each));
        for (auto& p : takers)
            ASSERT_TRUE(p.started());
        // The copies start taking numbers together, once each has opened its
        // connection: on a busy machine a copy still starting up could find
        // the others done.
        for (int c = 0; c < copies; ++c) {
            const QString open = dir + QStringLiteral("/%1.txt.open").arg(c);
            while (!QFileInfo::exists(open) && takers[c].running())
                QThread::msleep(5);
            ASSERT_TRUE(QFileInfo::exists(open)) << takers[c].output().constData();
        }
        QFile(start).open(QIODevice::WriteOnly);
        std::vector<int> takerOf(copies * each + 1, -1);
        for (int c = 0; c < copies; ++c) {
            const TestChild::Result p = takers[c].finish();
            ASSERT_TRUE(p.ended);
            EXPECT_EQ(p.exitCode, 0) << p.report();
            QFile f(dir + QStringLiteral("/%1.txt").arg(c));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            qint64 last = 0;
            int taken = 0;
            for (const QByteArray& line : f.readAll().split('\n')) {
                if (line.isEmpty())
                    continue;
                const qint64 n = line.toLongLong();
                ASSERT_GT(n, last);
                ASSERT_LT(size_t(n), takerOf.size());
                EXPECT_EQ(takerOf[size_t(n)], -1) << n << " taken twice";
                takerOf[size_t(n)] = c;
                last = n;
                ++taken;
            }
            EXPECT_EQ(taken, each);
        }
        EXPECT_GE(turnChanges(takerOf), 40) << "copies held the counter while others waited";
        DbConnection db(loc.databaseFile());
        EXPECT_EQ(db.intValue("SELECT LastKey FROM PropertyKey"), copies * each);
    }
}

// A copy killed while in the room, waiting there for the write lock, holds
// up no one: its locks go with its process, and its number was never taken.
TEST(DBUtils, ACopyKilledInTheRoomHoldsUpNoOne)
{
    TestDataLocation loc;
    auto db = loc.connect();
    ASSERT_EQ(GetNextNumber(*db, "PropertyKey"), 1);
    std::optional<TestChild::Running> taker;
    {
        Transaction writing(*db);
        taker = startTaker(loc, "hold the room", TestEnv::makeTempDir() + QStringLiteral("/held.txt"));
        ASSERT_TRUE(taker->started());
        QElapsedTimer waited;
        waited.start();
        while (!sideFileByteHeld(loc.databaseFile(), 1) && waited.elapsed() < 60000)
            QThread::msleep(5);
        ASSERT_TRUE(sideFileByteHeld(loc.databaseFile(), 1)) << taker->output().constData();
        auto other = loc.connect();
        EXPECT_THROW(GetNextNumber(*other, "PropertyKey", 200), VornException);
        taker->kill();
        ASSERT_TRUE(taker->finish(30000).ended);
        EXPECT_FALSE(sideFileByteHeld(loc.databaseFile(), 1));
        writing.commit();
    }
    auto other = loc.connect();
    EXPECT_EQ(GetNextNumber(*other, "PropertyKey", 10000), 2);
}

// One copy of the program for the test below: opens the database again and
// again and takes numbers back to back, writing each to its own file.
TEST(DBUtils, DISABLED_TakeNumbersAsOneCopy)
{
    const QString file = qEnvironmentVariable("VORN_TAKE_DATABASE");
    QFile out(qEnvironmentVariable("VORN_TAKE_OUTPUT"));
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly))
        GTEST_SKIP() << "run by CopiesOpeningAndTakingNumbersNeverFail";
    for (int round = 0; round < 10; ++round) {
        try {
            DbConnection db(file);
            for (int i = 0; i < 5; ++i)
                out.write(QByteArray::number(GetNextNumber(db, "PropertyKey")) + '\n');
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << ": " << e.what();
            return;
        }
    }
}

// Eight copies opening the data location and taking numbers at once: no copy
// ever sees "database is locked", neither while opening nor while taking.
TEST(DBUtils, CopiesOpeningAndTakingNumbersNeverFail)
{
    TestDataLocation loc;
    const QString dir = TestEnv::makeTempDir();
    std::vector<TestChild::Running> copies;
    for (int c = 0; c < 8; ++c)
        copies.emplace_back(TestChild::Setup{.test = "DBUtils.DISABLED_TakeNumbersAsOneCopy",
                                             .environment = {{"VORN_TAKE_DATABASE", loc.databaseFile()},
                                                             {"VORN_TAKE_OUTPUT", dir + QStringLiteral("/%1.txt").arg(c)}},
                                             .channels = QProcess::MergedChannels,
                                             .timeoutMs = 240000});
    std::set<qint64> all;
    int taken = 0;
    for (int c = 0; c < 8; ++c) {
        const TestChild::Result p = copies[c].finish();
        ASSERT_TRUE(p.ended);
        EXPECT_EQ(p.exitCode, 0) << p.report();
        EXPECT_FALSE(p.output.contains("locked")) << p.report();
        QFile f(dir + QStringLiteral("/%1.txt").arg(c));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) {
                all.insert(line.toLongLong());
                ++taken;
            }
    }
    EXPECT_EQ(taken, 8 * 10 * 5);
    EXPECT_EQ(int(all.size()), taken);
}
