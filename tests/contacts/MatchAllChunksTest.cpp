// Match All writes its rows in chunks, each its own transaction: the result
// equals one transaction's, a failure takes every row out again, a run left
// by a copy that is gone is taken out by the next copy, and what other copies
// do between two chunks is respected.

#include "EnquiryFixture.h"

#include "DbConnection.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "Transaction.h"

#include <QDateTime>
#include <QFile>
#include <memory>
#include <tuple>

namespace {

using Row = std::tuple<qint64, qint64, qint64>;   // rowid, EnquiryID, PropertyID

struct MatchAllChunks : EnquiryFixture {
    qint64 rowsBefore = 0;

    void SetUp() override
    {
        EnquiryFixture::SetUp();
        dm.ExecSQL(QStringLiteral("UPDATE Agency SET EnquiriesSQL = 'SELECT PropertyID FROM Properties'"));
        // 8 properties x 4 enquiries less 3 hotlisted: 29 new rows.
        for (int id = 1; id <= 8; ++id)
            addProperty({id, 100000 * id});
        for (int e = 1; e <= 4; ++e)
            addEnquiry(e);
        hotlist(1, 3);
        hotlist(2, 8);
        hotlist(4, 1);
        rowsBefore = count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties"));
        chunks(5);
    }
    void chunks(int rows)
    {
        enq.matchWrite.firstChunkRows = rows;
        enq.matchWrite.chunkMs = 0;
        enq.matchWrite.pauseMs = 0;
    }
    void matchAll()
    {
        openList();
        prompts->queueAnswer(PromptYes);
        enq.MatchAllEnquiries();
    }
    QList<Row> rows(DbConnection& db)
    {
        QList<Row> out;
        db.forEachRow(QStringLiteral("SELECT rowid, EnquiryID, PropertyID FROM EnquiryProperties ORDER BY rowid"), {},
                      [&](const QVariantList& r) { out << Row{r[0].toLongLong(), r[1].toLongLong(), r[2].toLongLong()}; });
        return out;
    }
    QList<Row> rows() { return rows(dm.DatabaseProperties()); }
    qint64 pending(DbConnection& db) { return db.intValue(QStringLiteral("SELECT COUNT(*) FROM PendingHotlistRuns")); }
    QString question() const
    {
        return QStringLiteral("29 new matches have been found. Add matching properties to the enquiry hotlists?");
    }
};

// Another running copy on a data location: its own data modules. The
// fixture's stay the program's globals.
struct OtherCopy {
    TDataMod dm;
    TDataModProperties props;
    TDataModuleEnquiries enq;
    OtherCopy(const QString& location, EnquiryFixture& self)
    {
        dm.DataModuleCreate(location);
        props.attachDataMod(&dm);
        enq.attachProperties(&props);
        enq.attachDataMod(&dm);   // the module opens on the location
        DataMod = &self.dm;
        DataModProperties = &self.props;
        DataModuleEnquiries = &self.enq;
    }
    ~OtherCopy() { dm.CloseDatabase(); }
};

} // namespace

TEST_F(MatchAllChunks, ChunkedRunEqualsOneTransaction)
{
    const QList<Row> before = rows();
    const qint64 lastBefore = std::get<0>(before.back());
    chunks(1000000);
    int pauses = 0;
    enq.matchWrite.betweenChunks = [&] { ++pauses; };
    matchAll();
    const QList<Row> whole = rows();
    EXPECT_EQ(pauses, 0);
    ASSERT_EQ(whole.size(), rowsBefore + 29);
    // The same run again in chunks of 5, from the same state.
    dm.ExecSQL(QStringLiteral("DELETE FROM EnquiryProperties WHERE rowid > :R"), {{QStringLiteral("R"), lastBefore}});
    ASSERT_EQ(rows(), before);
    chunks(5);
    prompts->clear();
    matchAll();
    EXPECT_EQ(prompts->texts(), QStringList{question()});
    EXPECT_EQ(pauses, 5);   // 29 rows: 6 chunks
    EXPECT_EQ(rows(), whole);
    EXPECT_EQ(pending(dm.DatabaseProperties()), 0);
    // Each hotlist reads in the order of its rows: property order for the new ones.
    EXPECT_EQ(hotlistOf(1), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    QList<int> inRowOrder;
    dm.DatabaseProperties().forEachRow(QStringLiteral("SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = 2 ORDER BY rowid"), {},
                                       [&](const QVariantList& r) { inRowOrder << r[0].toInt(); });
    EXPECT_EQ(inRowOrder, (QList<int>{8, 1, 2, 3, 4, 5, 6, 7}));
}

// Between chunks the lock is free: another copy reads and writes without
// waiting, sees the rows written so far with their records, and what it
// added or deleted is respected by the chunks still to come.
TEST_F(MatchAllChunks, OtherCopiesWriteBetweenChunks)
{
    DbConnection other(loc.databaseFile(), DbConnection::Mode::ReadWrite, 0);
    other.setBusyWait(0);
    QStringList refused;
    int pause = 0;
    enq.matchWrite.betweenChunks = [&] {
        try {
            if (++pause == 1) {
                // Chunk 1 holds properties 1 and 2 (rows in property order).
                EXPECT_EQ(other.intValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore + 5);
                EXPECT_EQ(pending(other), 1);
                Transaction t(other);
                // A match of a later chunk added here, property 7 deleted,
                // enquiry 3 deleted with its hotlist (rows of chunk 1 too).
                other.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (1, 6)"));
                other.exec(QStringLiteral("DELETE FROM Properties WHERE PropertyID = 7"));
                other.exec(QStringLiteral("DELETE FROM Enquiries WHERE EnquiryID = 3"));
                other.exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE EnquiryID = 3"));
                t.commit();
            } else if (pause == 3) {
                // Chunk 3 ended with property 6: its deletion takes the
                // highest row, so the row added next takes that rowid again.
                Transaction t(other);
                other.exec(QStringLiteral("DELETE FROM Properties WHERE PropertyID = 6"));
                other.exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE PropertyID = 6"));
                other.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (4, 8)"));
                t.commit();
            }
        } catch (const VornException& e) {
            refused << e.message();
        }
    };
    matchAll();
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(pause, 3);   // 5 + 5 + 5 + 1 rows written
    EXPECT_EQ(hotlistOf(1), (QList<int>{1, 2, 3, 4, 5, 8}));
    EXPECT_EQ(hotlistOf(2), (QList<int>{1, 2, 3, 4, 5, 8}));
    EXPECT_TRUE(hotlistOf(3).isEmpty());
    EXPECT_EQ(hotlistOf(4), (QList<int>{1, 2, 3, 4, 5, 8}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), 18);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT EnquiryID, PropertyID FROM EnquiryProperties "
                                   "GROUP BY EnquiryID, PropertyID HAVING COUNT(*) > 1) Doubled")),
              0);
    EXPECT_EQ(pending(dm.DatabaseProperties()), 0);
}

// A failure in any chunk, or another copy taking the run for gone, takes out
// every row the run wrote; rows of others stay; the error is shown.
TEST_F(MatchAllChunks, AFailedRunLeavesNoRows)
{
    const QString unable = QStringLiteral("Unable to add the matching properties to the enquiry hotlists.");
    const QList<Row> before = rows();
    struct Case {
        const char* name;
        std::function<void(int pause)> between;
        const char* reason;
    };
    const QString location = loc.path();
    const Case cases[] = {
        {"an insert refused in the fourth chunk",
         [&](int pause) {
             if (pause == 1)
                 dm.ExecSQL(QStringLiteral("CREATE TEMP TRIGGER RefuseProperty6 BEFORE INSERT ON main.EnquiryProperties "
                                           "WHEN NEW.PropertyID = 6 BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
         },
         "disk is full"},
        {"another copy took this one for gone",
         [&](int pause) {
             if (pause != 2)
                 return;
             dm.ExecSQL(QStringLiteral("UPDATE ConnectedUsers SET LastActiveTime = '2020-01-01 00:00:00.000' WHERE GUID = :G"),
                        {{QStringLiteral("G"), dm.PresenceGUID}});
             OtherCopy copy(location, *this);
             EXPECT_EQ(pending(copy.dm.DatabaseProperties()), 0);
             EXPECT_EQ(copy.dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore);
             // This copy comes back to life.
             dm.ConnectedUsersHeartbeat();
         },
         "Another user removed the matches of this run while they were being added."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pause = 0;
        enq.matchWrite.betweenChunks = [&] { c.between(++pause); };
        prompts->clear();
        matchAll();
        dm.ExecSQL(QStringLiteral("DROP TRIGGER IF EXISTS temp.RefuseProperty6"));
        EXPECT_GE(pause, 2);
        ASSERT_EQ(prompts->texts().size(), 2);
        EXPECT_EQ(prompts->texts().value(0), question());
        EXPECT_TRUE(prompts->texts().value(1).startsWith(unable)) << prompts->texts().value(1).toStdString();
        EXPECT_TRUE(prompts->texts().value(1).contains(QLatin1String(c.reason))) << prompts->texts().value(1).toStdString();
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(pending(dm.DatabaseProperties()), 0);
    }
    // Nothing is left in the way of the next run.
    enq.matchWrite.betweenChunks = nullptr;
    prompts->clear();
    matchAll();
    EXPECT_EQ(prompts->texts(), QStringList{question()});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore + 29);
}

// A copy killed between two chunks leaves rows and their records; whether the
// next copy takes them out depends on the killed copy's presence.
TEST_F(MatchAllChunks, AnUnfinishedRunOfAGoneCopyIsRolledBack)
{
    // The database as a kill after the second chunk leaves it.
    const QString snapshot = TestEnv::makeTempDir() + QStringLiteral("/killed.sqlite");
    int pause = 0;
    enq.matchWrite.betweenChunks = [&] {
        if (++pause == 2)
            ASSERT_TRUE(QFile::copy(loc.databaseFile(), snapshot));
    };
    matchAll();
    ASSERT_TRUE(QFile::exists(snapshot));
    const QString killed = dm.PresenceGUID;
    struct Case {
        const char* name;
        const char* presence;   // what becomes of the killed copy's ConnectedUsers row
        bool rolledBack;
    };
    const Case cases[] = {
        {"gone from the connected users", "DELETE FROM ConnectedUsers WHERE GUID = :G", true},
        {"stale there", "UPDATE ConnectedUsers SET LastActiveTime = '2020-01-01 00:00:00.000' WHERE GUID = :G", true},
        {"still connected", "UPDATE ConnectedUsers SET LastActiveTime = LastActiveTime WHERE GUID = :G", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDataLocation copyLoc;
        ASSERT_TRUE(QFile::remove(copyLoc.databaseFile()));
        ASSERT_TRUE(QFile::copy(snapshot, copyLoc.databaseFile()));
        {
            auto db = copyLoc.connect();
            ASSERT_EQ(pending(*db), 2);
            ASSERT_EQ(db->intValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore + 10);
            db->exec(QString::fromLatin1(c.presence), {{QStringLiteral("G"), killed}});
        }
        OtherCopy copy(copyLoc.path(), *this);
        DbConnection& db = copy.dm.DatabaseProperties();
        EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore + (c.rolledBack ? 0 : 10));
        EXPECT_EQ(pending(db), c.rolledBack ? 0 : 2);
        if (c.rolledBack)
            continue;
        // Once that copy is gone, check and repair takes its rows out.
        db.exec(QStringLiteral("DELETE FROM ConnectedUsers WHERE GUID = :G"), {{QStringLiteral("G"), killed}});
        copy.enq.CleanEnquiryProperties();
        EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore);
        EXPECT_EQ(pending(db), 0);
    }
}

// Match All itself first takes out a gone copy's unfinished run, whose rows
// would otherwise count as hotlisted, and then finds them again.
TEST_F(MatchAllChunks, MatchAllTakesOutAGoneCopysRunFirst)
{
    const QString snapshot = TestEnv::makeTempDir() + QStringLiteral("/killed.sqlite");
    int pause = 0;
    enq.matchWrite.betweenChunks = [&] {
        if (++pause == 3)
            ASSERT_TRUE(QFile::copy(loc.databaseFile(), snapshot));
    };
    matchAll();
    const QString killed = dm.PresenceGUID;
    TestDataLocation copyLoc;
    ASSERT_TRUE(QFile::remove(copyLoc.databaseFile()));
    ASSERT_TRUE(QFile::copy(snapshot, copyLoc.databaseFile()));
    OtherCopy copy(copyLoc.path(), *this);
    DbConnection& db = copy.dm.DatabaseProperties();
    ASSERT_EQ(pending(db), 3);   // the killed copy still counts as connected at open
    db.exec(QStringLiteral("DELETE FROM ConnectedUsers WHERE GUID = :G"), {{QStringLiteral("G"), killed}});
    copy.enq.matchWrite = enq.matchWrite;
    copy.enq.matchWrite.betweenChunks = nullptr;
    EnquiriesDisplayMode = 0;
    copy.enq.OpenEnquiryList();
    prompts->clear();
    prompts->queueAnswer(PromptYes);
    copy.enq.MatchAllEnquiries();
    EXPECT_EQ(prompts->texts(), QStringList{question()});
    EXPECT_EQ(rows(db), rows());
    EXPECT_EQ(pending(db), 0);
}
