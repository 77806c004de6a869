/*
 * Pins down how Transaction guards, savepoints and the retry helper behave on a real SQLite file.
 * A guard opens or joins the connection's transaction and undoes its work when it is left without
 * commit(), so the tests leave scopes by exception and then count rows. A savepoint confines a
 * failure to its own part, while a failed inner guard dooms the outer one. The later tests cover
 * what happens when another connection holds the lock or the engine ends the transaction itself.
 */
#include "PromptService.h"
#include "TestEnv.h"
#include "Transaction.h"

#include <gtest/gtest.h>

namespace {
// The members' order matters: db is built from file, and C++ initialises members in the order of
// declaration. A new temporary directory per test keeps Mode::Create from meeting an older file.
struct TransactionFixture : ::testing::Test {
    QString file = TestEnv::makeTempDir() + "/t.sqlite";
    DbConnection db{file, DbConnection::Mode::Create};
    void SetUp() override { db.exec("CREATE TABLE t (A INTEGER)"); }
    qint64 count() { return db.intValue("SELECT COUNT(*) FROM t"); }
};
} // namespace

TEST_F(TransactionFixture, CommitsAndRollsBackOnException)
{
    {
        Transaction t(db);
        EXPECT_TRUE(db.inTransaction());
        db.exec("INSERT INTO t VALUES (1)");
        t.commit();
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(count(), 1);
    try {
        Transaction t(db);
        db.exec("INSERT INTO t VALUES (2)");
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(count(), 1);
    // The helper commits when the function returns and passes its result on, here the 1 row
    // changed.
    EXPECT_EQ(inTransaction(db, [&] { return db.exec("INSERT INTO t VALUES (3)"); }), 1);
    EXPECT_EQ(count(), 2);
}

TEST_F(TransactionFixture, InnerLevelsJoinAndAFailedInnerLevelDoomsTheOuter)
{
    {
        Transaction outer(db);
        {
            Transaction inner(db);
            EXPECT_EQ(db.transactionDepth(), 2);
            db.exec("INSERT INTO t VALUES (1)");
            // An inner commit only lowers the depth from 2 to 1; the row becomes permanent with
            // the outer commit.
            inner.commit();
        }
        EXPECT_EQ(db.transactionDepth(), 1);
        outer.commit();
    }
    EXPECT_EQ(count(), 1);

    // This guard stays alive to the end of the test. Its refused commit has already rolled back
    // and ended the transaction, which is why a new outermost guard can start below.
    Transaction outer(db);
    db.exec("INSERT INTO t VALUES (2)");
    try {
        Transaction inner(db);
        throw std::runtime_error("inner failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_THROW(outer.commit(), EDatabaseError);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(count(), 1);
    Transaction own(db, Transaction::RequireOutermost);
    // The refusal must not harm the guard that is already open: own still commits afterwards.
    EXPECT_THROW(Transaction(db, Transaction::RequireOutermost), EInternalError);
    own.commit();
}

TEST_F(TransactionFixture, ASavepointFailsAloneInsideItsTransaction)
{
    EXPECT_THROW(Savepoint{db}, EInternalError);   // only inside a transaction
    Transaction outer(db);
    db.exec("INSERT INTO t VALUES (1)");
    {
        Savepoint kept(db);
        db.exec("INSERT INTO t VALUES (2)");
        kept.release();
    }
    try {
        // A part that fails, with an inner guard that failed inside it.
        Savepoint part(db);
        db.exec("INSERT INTO t VALUES (3)");
        // Unwinding destroys inner before part. The failed guard would doom the outer transaction,
        // but rolling back to the savepoint removes that mark along with rows 3 and 4.
        Transaction inner(db);
        db.exec("INSERT INTO t VALUES (4)");
        throw std::runtime_error("this contact fails");
    } catch (const std::runtime_error&) {
    }
    {
        // An inner guard left without commit inside a part: releasing it refuses and undoes the part.
        Savepoint part(db);
        db.exec("INSERT INTO t VALUES (5)");
        { Transaction inner(db); }
        EXPECT_THROW(part.release(), EDatabaseError);
    }
    EXPECT_EQ(db.transactionDepth(), 1);
    db.exec("INSERT INTO t VALUES (6)");
    outer.commit();
    EXPECT_FALSE(db.inTransaction());
    // Row 2 survives through its released savepoint, rows 3 to 5 went with their parts, and row 6
    // shows that the outer transaction stayed usable.
    EXPECT_EQ(db.select("SELECT A FROM t ORDER BY A").rows,
              (QList<QVariantList>{{qint64(1)}, {qint64(2)}, {qint64(6)}}));
}

TEST_F(TransactionFixture, BeginImmediateTakesTheWriteLockAtOnce)
{
    // A second connection to the same file is needed, since SQLite's locks work between
    // connections.
    DbConnection other(file, DbConnection::Mode::ReadWrite, 50);
    Transaction t(db);
    // The other copy cannot even start a writing transaction now.
    try {
        Transaction t2(other);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Locked);
    }
    EXPECT_FALSE(other.inTransaction());
    t.commit();
    Transaction t2(other);
    t2.commit();
}

TEST_F(TransactionFixture, RetryWhileLockedAsksAndRetries)
{
    ScopedScriptedPrompts prompts;
    // Yes leads to the second attempt, and No after that one lets the error through: two calls,
    // two questions.
    prompts->queueAnswer(PromptYes);
    prompts->queueAnswer(PromptNo);
    int calls = 0;
    auto failing = [&] {
        ++calls;
        throw EDatabaseError(EDatabaseError::Locked, "database is locked", 5);
    };
    EXPECT_THROW(retryWhileLocked("Try again?", failing), EDatabaseError);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(prompts->texts(), (QStringList{"Try again?", "Try again?"}));
    // Other errors are not questions.
    calls = 0;
    EXPECT_THROW(retryWhileLocked("Try again?", [&] { ++calls; throw EDatabaseError(EDatabaseError::General, "x"); }),
                 EDatabaseError);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(prompts->texts().size(), 2);
}

// When the engine itself ends the guard's transaction with a failed
// statement (a full disk, a constraint with ON CONFLICT ROLLBACK), nothing
// more runs outside it: later statements and the commit raise with the
// engine's reason, and none of the transaction's rows is kept.
TEST_F(TransactionFixture, NothingRunsOnceTheEngineEndedTheTransaction)
{
    // With this clause a duplicate rolls back the whole transaction, not just the failing
    // statement.
    db.exec("CREATE TABLE u (A INTEGER UNIQUE ON CONFLICT ROLLBACK)");
    db.exec("INSERT INTO u VALUES (7)");
    const struct {
        const char* what;
        const char* failing;
        const char* reason;
    } cases[] = {
        {"full disk", "INSERT INTO t VALUES (zeroblob(200000))", "database or disk is full"},
        {"ON CONFLICT ROLLBACK", "INSERT INTO u VALUES (7)", "UNIQUE constraint failed: u.A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.exec("DELETE FROM t");
        // A file that cannot grow by more than two pages.
        db.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(db.intValue("PRAGMA page_count") + 2));
        {
            Transaction guard(db);
            db.exec("INSERT INTO t VALUES (1)");
            // The blob's 200000 bytes exceed three pages even at SQLite's largest page size of
            // 65536, so two extra pages can never hold it.
            EXPECT_THROW(db.exec(c.failing), EDatabaseError);
            EXPECT_EQ(db.lostTransactionReason(), QString::fromUtf8(c.reason));
            try {
                // In autocommit mode this row would be stored for good, although the caller
                // believes it is inside a transaction.
                db.exec("INSERT INTO t VALUES (2)");
                ADD_FAILURE() << "a statement ran outside the transaction";
            } catch (const EDatabaseError& e) {
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
            }
            EXPECT_THROW(db.value("SELECT COUNT(*) FROM t"), EDatabaseError);
            EXPECT_THROW(guard.commit(), EDatabaseError);
        }
        EXPECT_FALSE(db.inTransaction());
        // Lifts the limit again, or the insert after this and the next case would run under it.
        db.exec("PRAGMA max_page_count = 1000000");
        EXPECT_EQ(count(), 0);
        // The next transaction works as ever.
        inTransaction(db, [&] { db.exec("INSERT INTO t VALUES (3)"); });
        EXPECT_TRUE(db.lostTransactionReason().isEmpty());
        EXPECT_EQ(count(), 1);
    }
    // Only the row from before the loop is left; the rejected duplicate did not take it away.
    EXPECT_EQ(db.intValue("SELECT COUNT(*) FROM u"), 1);
}
