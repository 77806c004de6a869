// Waiting for another copy's write lock: where a handler is installed, the
// write that timed out asks it (holding no lock of its own) and tries again
// or gives up as answered; without one it fails as it always did.
#include "DBUtils.h"
#include "Dataset.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "Transaction.h"

#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

struct LockWait : ::testing::Test {
    TestDataLocation loc;
    QString file = loc.databaseFile();
    DbConnection db{file, DbConnection::Mode::ReadWrite, 50};
    // Another copy: its write transaction holds the lock until let go.
    std::optional<DbConnection> other;
    std::optional<Transaction> held;
    std::vector<LockWaitSubject> asked;
    LockWaitHandler previous;

    void SetUp() override
    {
        db.exec("CREATE TABLE t (A INTEGER)");
        db.exec("INSERT INTO Properties (PropertyID, Caption) VALUES (1, 'Mill House')");
        other.emplace(file, DbConnection::Mode::ReadWrite, 50);
        held.emplace(*other);
        other->exec("INSERT INTO t VALUES (99)");
    }
    void TearDown() override
    {
        setLockWaitHandler(std::move(previous));
        held.reset();
    }
    // The other copy commits: possible only while this copy holds no lock,
    // not even a read lock.
    void letGo()
    {
        if (!held)
            return;
        held->commit();
        held.reset();
    }
    // A handler that answers yes (after the other copy let go) or no.
    void install(bool yes)
    {
        previous = setLockWaitHandler([this, yes](LockWaitSubject subject) {
            asked.push_back(subject);
            EXPECT_FALSE(db.inTransaction());
            if (yes)
                letGo();
            return yes;
        });
    }
    qint64 rows(int a) { return db.intValue("SELECT COUNT(*) FROM t WHERE A = :A", {{"A", a}}); }
};

} // namespace

// Without a handler nothing is asked: the time-out fails as Locked, not answered.
TEST_F(LockWait, WithoutAHandlerTheTimeOutFailsAsBefore)
{
    try {
        Transaction t(db);
        FAIL() << "began while the other copy held the lock";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Locked);
        EXPECT_FALSE(e.alreadyAnswered());
        EXPECT_FALSE(IsSilentAbort(e));
    }
    EXPECT_FALSE(db.inTransaction());
    try {
        db.exec("INSERT INTO t VALUES (1)");
        FAIL() << "wrote while the other copy held the lock";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Locked);
        EXPECT_FALSE(e.alreadyAnswered());
    }
    letGo();
    EXPECT_EQ(rows(1), 0);
}

// Yes: the question comes with no lock held (the other copy can commit while
// it is up), then the transaction begins and its work is stored once.
TEST_F(LockWait, YesBeginsTheTransactionOnceTheOtherCopyLetGo)
{
    install(true);
    {
        Transaction t(db);
        db.exec("INSERT INTO t VALUES (1)");
        t.commit();
    }
    EXPECT_EQ(asked, std::vector<LockWaitSubject>{LockWaitSubject::Table});
    EXPECT_FALSE(held.has_value()) << "the other copy could not commit while the question was up";
    EXPECT_EQ(rows(1), 1);
    EXPECT_EQ(rows(99), 1);
}

// No: the error keeps its kind for callers that act on it, is marked
// answered, and neither an error box nor a second question follows.
TEST_F(LockWait, NoRaisesTheAnsweredLockedErrorAndNothingMoreIsSaid)
{
    install(false);
    ScopedScriptedPrompts prompts;
    int ran = 0;
    RunShowingErrors([&] {
        retryWhileLocked("Try again?", [&] {
            ++ran;
            Transaction t(db);
            db.exec("INSERT INTO t VALUES (1)");
            t.commit();
        });
    });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join('\n').toStdString();
    try {
        Transaction t(db);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Locked);
        EXPECT_TRUE(e.alreadyAnswered());
        EXPECT_TRUE(IsSilentAbort(e));
    }
    EXPECT_FALSE(db.inTransaction());
    letGo();
    EXPECT_EQ(rows(1), 0);
}

// A write outside any transaction asks the same way: Yes runs it once more
// (one row, not two), No leaves nothing written.
TEST_F(LockWait, WriteOutsideATransactionAsksAndRunsOnce)
{
    install(false);
    try {
        db.exec("INSERT INTO t VALUES (1)");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.alreadyAnswered());
    }
    EXPECT_EQ(asked.size(), 1u);
    setLockWaitHandler(std::move(previous));
    install(true);
    EXPECT_EQ(db.exec("INSERT INTO t VALUES (2)"), 1);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(rows(1), 0);
    EXPECT_EQ(rows(2), 1);
}

// Inside this copy's own transaction, and while a read of this connection is
// under way (its read lock would keep the other copy from committing), the
// handler is not asked.
TEST_F(LockWait, NotAskedWhileThisCopyHoldsALock)
{
    letGo();
    install(true);
    db.exec("INSERT INTO t VALUES (5)");
    {
        Transaction outer(db);
        {
            Transaction inner(db);   // joins: no BEGIN, nothing to ask
            db.exec("INSERT INTO t VALUES (6)");
            inner.commit();
        }
        outer.commit();
    }
    EXPECT_TRUE(asked.empty());

    other.emplace(file, DbConnection::Mode::ReadWrite, 50);
    held.emplace(*other);
    other->exec("INSERT INTO t VALUES (7)");
    SqlCursor reading(db, "SELECT A FROM t");
    ASSERT_TRUE(reading.next());
    EXPECT_FALSE(canAskLockWait(db));
    try {
        Transaction t(db);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Locked);
        EXPECT_FALSE(e.alreadyAnswered());
    }
    EXPECT_TRUE(asked.empty());
    reading.reset();
    EXPECT_TRUE(canAskLockWait(db));
    {
        LockWaitQuiet quiet;
        EXPECT_FALSE(canAskLockWait(db));
    }
}

// The handler belongs to the thread that installed it: a worker's write fails
// unasked.
TEST_F(LockWait, OtherThreadsAreNotAsked)
{
    install(true);
    bool failedUnasked = false;
    std::thread worker([&] {
        DbConnection own(file, DbConnection::Mode::ReadWrite, 50);
        try {
            Transaction t(own);
        } catch (const EDatabaseError& e) {
            failedUnasked = e.kind() == EDatabaseError::Locked && !e.alreadyAnswered();
        }
    });
    worker.join();
    EXPECT_TRUE(failedUnasked);
    EXPECT_TRUE(asked.empty());
}

// A dataset that asks about its locked record asks that once; its own error
// handler is not asked again after a No.
TEST_F(LockWait, DatasetPostAsksAboutTheRecordOnce)
{
    letGo();
    Dataset q(&db, "SELECT * FROM Properties WHERE PropertyID = 1");
    q.lockWaitSubject = LockWaitSubject::Record;
    int handlerCalls = 0;
    q.onPostError = [&](Dataset&, const EDatabaseError&) {
        ++handlerCalls;
        return Dataset::ErrorAction::Abort;
    };
    q.open();
    ASSERT_EQ(q.rowCount(), 1);

    other.emplace(file, DbConnection::Mode::ReadWrite, 50);
    held.emplace(*other);
    other->exec("INSERT INTO t VALUES (7)");
    install(false);
    q.edit();
    q.setValue("Caption", "Mill Cottage");
    try {
        q.post();
        FAIL();
    } catch (const VornException& e) {
        EXPECT_TRUE(IsSilentAbort(e));
    }
    EXPECT_EQ(asked, std::vector<LockWaitSubject>{LockWaitSubject::Record});
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(q.state(), Dataset::Edit);
    setLockWaitHandler(std::move(previous));
    install(true);
    q.post();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(db.stringValue("SELECT Caption FROM Properties WHERE PropertyID = 1"), "Mill Cottage");
}

// A number is asked for once the turn is given back; Yes takes it, No fails
// as answered and takes none.
TEST_F(LockWait, NextNumberAsksOnceAndTakesItOnYes)
{
    install(false);
    const qint64 first = db.intValue("SELECT COALESCE(LastKey, 0) FROM PropertyKey");
    try {
        GetNextNumber(db, "PropertyKey", 100);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Locked);
        EXPECT_TRUE(e.alreadyAnswered());
    }
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(db.intValue("SELECT COALESCE(LastKey, 0) FROM PropertyKey"), first) << "a number was taken after No";
    setLockWaitHandler(std::move(previous));
    install(true);
    const qint64 before = db.intValue("SELECT COALESCE(LastKey, 0) FROM PropertyKey");
    EXPECT_EQ(GetNextNumber(db, "PropertyKey", 100), before + 1);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(db.intValue("SELECT LastKey FROM PropertyKey"), before + 1);
}
