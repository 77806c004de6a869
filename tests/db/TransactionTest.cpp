#include "PromptService.h"
#include "TestEnv.h"
#include "Transaction.h"

#include <gtest/gtest.h>

namespace {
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
            inner.commit();
        }
        EXPECT_EQ(db.transactionDepth(), 1);
        outer.commit();
    }
    EXPECT_EQ(count(), 1);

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
    EXPECT_EQ(db.select("SELECT A FROM t ORDER BY A").rows,
              (QList<QVariantList>{{qint64(1)}, {qint64(2)}, {qint64(6)}}));
}

TEST_F(TransactionFixture, BeginImmediateTakesTheWriteLockAtOnce)
{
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
