#include "DBUtils.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <set>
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
    for (int c = 0; c < 2; ++c)
        copies.emplace_back([&, c] {
            try {
                DbConnection db(loc.databaseFile());
                for (int i = 0; i < 25; ++i)
                    numbers[c].push_back(GetNextNumber(db, "PropertyKey"));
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

// Two copies taking numbers back to back take turns: neither holds the
// counter until it is done while the other waits (and, with a bounded wait,
// gives up). In the order of the numbers, the taker changes often.
TEST(DBUtils, CopiesTakingNumbersBackToBackTakeTurns)
{
    TestDataLocation loc;
    constexpr int each = 150;
    std::vector<int> takerOf(2 * each + 1, -1);
    std::atomic<int> failures = 0;
    std::vector<std::thread> copies;
    for (int c = 0; c < 2; ++c)
        copies.emplace_back([&, c] {
            try {
                DbConnection db(loc.databaseFile());
                for (int i = 0; i < each; ++i)
                    takerOf[size_t(GetNextNumber(db, "PropertyKey", 60000))] = c;
            } catch (...) {
                ++failures;
            }
        });
    for (auto& t : copies)
        t.join();
    ASSERT_EQ(failures, 0);
    int changes = 0;
    for (size_t n = 2; n < takerOf.size(); ++n) {
        ASSERT_NE(takerOf[n], -1) << n;
        changes += takerOf[n] != takerOf[n - 1];
    }
    EXPECT_GE(changes, 20) << "one copy held the counter while the other waited";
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
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int c = 0; c < 8; ++c) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VORN_TAKE_DATABASE", loc.databaseFile());
        env.insert("VORN_TAKE_OUTPUT", dir + QStringLiteral("/%1.txt").arg(c));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=DBUtils.DISABLED_TakeNumbersAsOneCopy"});
        copies.push_back(std::move(p));
    }
    std::set<qint64> all;
    int taken = 0;
    for (int c = 0; c < 8; ++c) {
        QProcess& p = *copies[c];
        ASSERT_TRUE(p.waitForFinished(240000));
        const QByteArray output = p.readAll();
        EXPECT_EQ(p.exitCode(), 0) << output.constData();
        EXPECT_FALSE(output.contains("locked")) << output.constData();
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
