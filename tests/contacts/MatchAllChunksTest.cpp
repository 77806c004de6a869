// Match All writes its rows in chunks, each its own transaction: the result
// equals one transaction's, a failure takes every row out again, a run left
// by a copy that is gone is taken out by the next copy, and what other copies
// do between two chunks is respected.

#include "EnquiryFixture.h"

#include "DbConnection.h"
#include "EnquiryResponseRun.h"
#include "TestChild.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "Transaction.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <limits>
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
                // Chunk 1 holds properties 1 and 2 (rows in property order),
                // recorded, and the empty row marking the run's top.
                EXPECT_EQ(other.intValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore + 5 + 1);
                EXPECT_EQ(pending(other), 2);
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
                // run's newest rows; the row added next goes above its block.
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

// What shows or answers a hotlist in another copy leaves a running Match
// All's rows out until its last chunk is in, and then shows them all.
TEST_F(MatchAllChunks, OtherCopiesSeeTheRunAllAtOnce)
{
    dm.ExecSQL(QStringLiteral("UPDATE Enquiries SET SendByPostalMail = 1, SendByEmail = 0"));
    OtherCopy other(loc.path(), *this);
    EnquiriesDisplayMode = 0;
    other.enq.OpenEnquiryList();
    other.enq.QueryEnquiryProperties->open();
    const QString folder = TestEnv::makeTempDir();
    // What the other copy's hotlists, hotlist grid and response run show.
    auto seen = [&] {
        QList<QList<int>> lists;
        for (int e = 1; e <= 4; ++e)
            lists << other.enq.GetHotlistPropertyIDs(e);
        EXPECT_TRUE(other.enq.QuerySelectEnquiries->locate(QStringLiteral("EnquiryID"), 1));
        other.enq.QueryEnquiryProperties->refresh();
        lists << QList<int>{other.enq.QueryEnquiryProperties->rowCount()};
        PrepareEnquiryResponses(other.enq, false, folder);
        QList<int> queued;
        other.dm.DatabaseProperties().forEachRow(
            QStringLiteral("SELECT EnquiryID, PropertyCount FROM EnquiriesPrintQueue WHERE PresenceGUID = :G ORDER BY EnquiryID"),
            {{QStringLiteral("G"), other.dm.PresenceGUID}},
            [&](const QVariantList& r) { queued << r[0].toInt() << r[1].toInt(); });
        lists << queued;
        return lists;
    };
    const QList<QList<int>> before{{3}, {8}, {}, {1}, {1}, {1, 1, 2, 1, 4, 1}};
    ASSERT_EQ(seen(), before);
    int pause = 0;
    enq.matchWrite.betweenChunks = [&] {
        ++pause;
        SCOPED_TRACE(pause);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore + 5 * pause + 1);
        EXPECT_EQ(seen(), before);
    };
    matchAll();
    EXPECT_EQ(pause, 5);
    const QList<int> all{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(seen(), (QList<QList<int>>{{3, 1, 2, 4, 5, 6, 7, 8}, {8, 1, 2, 3, 4, 5, 6, 7}, all, {1, 2, 3, 4, 5, 6, 7, 8},
                                        {8}, {1, 8, 2, 8, 3, 8, 4, 8}}));
}

// With many enquiries the rows go in by groups of 100 enquiries, each group
// in property order: every row once, each hotlist in property order, and
// chunks change nothing.
TEST_F(MatchAllChunks, ManyEnquiriesGoInByGroups)
{
    for (int e = 5; e <= 250; ++e)
        addEnquiry(e);
    const qint64 lastBefore = std::get<0>(rows().back());
    auto newRows = [&] {
        QList<Row> out;
        for (const Row& r : rows())
            if (std::get<0>(r) > lastBefore)
                out << r;
        return out;
    };
    chunks(1000000);
    matchAll();
    const QList<Row> whole = newRows();
    ASSERT_EQ(whole.size(), 250 * 8 - 3);
    QSet<std::pair<qint64, qint64>> pairs;
    qint64 lastOfFirstGroup = 0, firstOfOthers = std::numeric_limits<qint64>::max();
    QHash<qint64, qint64> lastProperty;
    for (const auto& [rowid, enquiry, property] : whole) {
        pairs.insert({enquiry, property});
        if (enquiry <= 100)
            lastOfFirstGroup = qMax(lastOfFirstGroup, rowid);
        else
            firstOfOthers = qMin(firstOfOthers, rowid);
        EXPECT_GT(property, lastProperty.value(enquiry)) << "enquiry " << enquiry;
        lastProperty[enquiry] = property;
    }
    EXPECT_EQ(pairs.size(), whole.size());
    EXPECT_LT(lastOfFirstGroup, firstOfOthers);
    // The same in chunks of 50.
    dm.ExecSQL(QStringLiteral("DELETE FROM EnquiryProperties WHERE rowid > :R"), {{QStringLiteral("R"), lastBefore}});
    chunks(50);
    matchAll();
    EXPECT_EQ(newRows(), whole);
    EXPECT_EQ(pending(dm.DatabaseProperties()), 0);
}

// On a busy machine rows go in slower than the last chunk's: a chunk stops
// filling once it has held the lock long enough, whatever its row count.
TEST_F(MatchAllChunks, ASlowChunkStopsFillingEarly)
{
    for (int id = 9; id <= 200; ++id)
        addProperty({id, 1000 * id});
    // Every hotlist row takes 2 ms to go in: 63 rows already hold the lock longer than allowed.
    DbConnection& db = dm.DatabaseProperties();
    sqlite3_create_function_v2(
        db.handle(), "slowrow", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context* c, int, sqlite3_value**) {
            QThread::msleep(2);
            sqlite3_result_null(c);
        },
        nullptr, nullptr, nullptr);
    db.exec(QStringLiteral("CREATE TEMP TRIGGER SlowRow BEFORE INSERT ON main.EnquiryProperties BEGIN SELECT slowrow(); END"));
    enq.matchWrite.firstChunkRows = 100000;
    enq.matchWrite.chunkMs = 150;
    enq.matchWrite.maxHoldMs = 100;
    matchAll();
    db.exec(QStringLiteral("DROP TRIGGER temp.SlowRow"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore + 797);
    EXPECT_EQ(enq.matchWriteStats.chunks, 13);   // 12 x 63 rows and 41
    EXPECT_EQ(pending(db), 0);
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
             // As where the other copy cannot see this one's lock (another machine on a network share).
             QFile::remove(TDataMod::PresenceLockFile(dm.DataFolder(), dm.PresenceGUID));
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

// The run owns its rowids: when its newest rows are deleted and another copy
// then adds a hotlist row, that row is shown while the run writes and stays
// when the run fails or is taken out as a gone copy's.
TEST_F(MatchAllChunks, AnotherCopysRowIsNeverTakenForTheRuns)
{
    const QString location = loc.path();
    struct Case {
        const char* name;
        std::function<void()> endRun;   // at the second pause
    };
    const Case cases[] = {
        {"the run fails",
         [&] {
             dm.ExecSQL(QStringLiteral("CREATE TEMP TRIGGER RefuseProperty6 BEFORE INSERT ON main.EnquiryProperties "
                                       "WHEN NEW.PropertyID = 6 BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
         }},
        {"another copy takes the run for a gone copy's",
         [&] {
             // As where the other copy cannot see this one's lock (another machine on a network share).
             QFile::remove(TDataMod::PresenceLockFile(dm.DataFolder(), dm.PresenceGUID));
             dm.ExecSQL(QStringLiteral("UPDATE ConnectedUsers SET LastActiveTime = '2020-01-01 00:00:00.000' WHERE GUID = :G"),
                        {{QStringLiteral("G"), dm.PresenceGUID}});
             OtherCopy copy(location, *this);
             dm.ConnectedUsersHeartbeat();
         }},
    };
    int enquiry = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 rowsAtStart = count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties"));
        OtherCopy other(location, *this);
        DbConnection& odb = other.dm.DatabaseProperties();
        qint64 deleted = 0, kept = 0, added = 0;
        int pause = 0;
        enq.matchWrite.betweenChunks = [&] {
            if (++pause == 2) {
                c.endRun();
                return;
            }
            if (pause != 1)
                return;
            // The other copy deletes the enquiry of the run's newest row, and
            // then adds an enquiry of its own with one property hotlisted.
            const qint64 newest = odb.intValue(QStringLiteral("SELECT EnquiryID FROM EnquiryProperties "
                                                              "WHERE EnquiryID IS NOT NULL ORDER BY rowid DESC LIMIT 1"));
            kept = odb.intValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = :E AND")
                                    + TDataModuleEnquiries::FinishedHotlistRow(),
                                {{QStringLiteral("E"), newest}});
            {
                Transaction t(odb);
                odb.exec(QStringLiteral("DELETE FROM Enquiries WHERE EnquiryID = :E"), {{QStringLiteral("E"), newest}});
                deleted = odb.exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE EnquiryID = :E"), {{QStringLiteral("E"), newest}});
                odb.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, EnquiryDate) VALUES (:E, '2026-02-01')"),
                         {{QStringLiteral("E"), enquiry}});
                t.commit();
            }
            {
                Transaction t(odb);
                added = other.enq.InsertHotlistRows(enquiry, TDynamicIntegerArray{3});
                t.commit();
            }
            const qint64 rowid = odb.intValue(QStringLiteral("SELECT rowid FROM EnquiryProperties WHERE EnquiryID = :E"),
                                              {{QStringLiteral("E"), enquiry}});
            EXPECT_EQ(odb.intValue(QStringLiteral("SELECT COUNT(*) FROM PendingHotlistRuns WHERE :R BETWEEN FirstRowID AND LastRowID"),
                                   {{QStringLiteral("R"), rowid}}),
                      0);
            EXPECT_EQ(other.enq.GetHotlistPropertyIDs(enquiry), (TDynamicIntegerArray{3}));
        };
        prompts->clear();
        matchAll();
        dm.ExecSQL(QStringLiteral("DROP TRIGGER IF EXISTS temp.RefuseProperty6"));
        EXPECT_GE(pause, 2);
        EXPECT_EQ(added, 1);
        EXPECT_GT(deleted, kept);   // the run's rows among them
        ASSERT_EQ(prompts->texts().size(), 2);
        EXPECT_TRUE(prompts->texts().value(1).startsWith(QStringLiteral("Unable to add the matching properties")));
        EXPECT_EQ(pending(dm.DatabaseProperties()), 0);
        EXPECT_EQ(other.enq.GetHotlistPropertyIDs(enquiry), (TDynamicIntegerArray{3}));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsAtStart - kept + 1);
        ++enquiry;
    }
}

// A run of an older copy records only the rows it wrote: with its newest
// rows deleted, the highest rowid is below its range. A run keeps clear of
// that range, so its rows show once it is done and stay when the older
// copy's run is taken out.
TEST_F(MatchAllChunks, ARunKeepsClearOfAnOlderCopysRange)
{
    const qint64 top = count(QStringLiteral("SELECT MAX(rowid) FROM EnquiryProperties"));
    const QString older = QStringLiteral("{older-copy}");
    // Connected as recently as this copy.
    dm.ExecSQL(QStringLiteral("INSERT INTO ConnectedUsers (GUID, LastActiveTime) SELECT :G, LastActiveTime FROM ConnectedUsers "
                              "WHERE GUID = :Self"),
               {{QStringLiteral("G"), older}, {QStringLiteral("Self"), dm.PresenceGUID}});
    // Its rows for an enquiry of its own, the newest two deleted since.
    for (int p = 1; p <= 5; ++p)
        hotlist(99, p);
    dm.ExecSQL(QStringLiteral("INSERT INTO PendingHotlistRuns (PresenceGUID, FirstRowID, LastRowID) VALUES (:G, :F, :L)"),
               {{QStringLiteral("G"), older}, {QStringLiteral("F"), top + 1}, {QStringLiteral("L"), top + 5}});
    dm.ExecSQL(QStringLiteral("DELETE FROM EnquiryProperties WHERE rowid > :R"), {{QStringLiteral("R"), top + 3}});
    chunks(1000);
    matchAll();
    EXPECT_EQ(prompts->texts(), QStringList{question()});
    EXPECT_EQ(pending(dm.DatabaseProperties()), 1);   // the older copy's run, still running
    const QList<int> all{1, 2, 3, 4, 5, 6, 7, 8};
    for (int e = 1; e <= 4; ++e) {
        EXPECT_EQ(enq.GetHotlistPropertyIDs(e).size(), 8) << "enquiry " << e;
    }
    // The older copy is gone: its run goes, the new rows stay.
    dm.ExecSQL(QStringLiteral("DELETE FROM ConnectedUsers WHERE GUID = :G"), {{QStringLiteral("G"), older}});
    enq.RollBackUnfinishedMatchRuns();
    EXPECT_EQ(pending(dm.DatabaseProperties()), 0);
    EXPECT_TRUE(hotlistOf(99).isEmpty());
    for (int e = 1; e <= 4; ++e) {
        EXPECT_EQ(hotlistOf(e), all) << "enquiry " << e;
    }
}

// While other copies write, Match All reads the properties again at most
// once per matchReadIntervalMs, not once per enquiry; a property another copy
// deletes meanwhile still gets no rows.
TEST_F(MatchAllChunks, PropertiesAreReadAgainAtMostOnceASecond)
{
    for (int e = 5; e <= 60; ++e)
        addEnquiry(e);
    DbConnection& db = dm.DatabaseProperties();
    int reads = 0;
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* counter, void* stmt, void*) {
            if (QByteArray(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))).startsWith("SELECT PropertyID, Price, NumBedrooms"))
                ++*static_cast<int*>(counter);
            return 0;
        },
        &reads);
    struct Case {
        const char* name;
        int intervalMs;
    };
    const Case cases[] = {{"after every write", 0}, {"at most once a second", 1000}};
    const QList<Row> before = rows();
    const qint64 lastBefore = std::get<0>(before.back());
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        dm.ExecSQL(QStringLiteral("DELETE FROM EnquiryProperties WHERE rowid > :R"), {{QStringLiteral("R"), lastBefore}});
        dm.ExecSQL(QStringLiteral("INSERT OR IGNORE INTO Properties (PropertyID, Price) VALUES (5, 500000)"));
        ASSERT_EQ(rows(), before);
        QList<qint64> properties;
        db.forEachRow(QStringLiteral("SELECT PropertyID FROM Properties WHERE PropertyID <> 5"), {},
                      [&](const QVariantList& r) { properties << r[0].toLongLong(); });
        OtherCopy other(loc.path(), *this);
        DbConnection& odb = other.dm.DatabaseProperties();
        // Before each enquiry the other copy adds a property; at the tenth it
        // deletes property 5 with its hotlist rows.
        int enquiry = 0;
        enq.progress.setSubText = [&](const QString&) {
            ++enquiry;
            odb.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Price) VALUES (:ID, 1)"),
                     {{QStringLiteral("ID"), 1000 * round + enquiry}});
            if (enquiry == 10) {
                Transaction t(odb);
                odb.exec(QStringLiteral("DELETE FROM Properties WHERE PropertyID = 5"));
                odb.exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE PropertyID = 5"));
                t.commit();
            }
        };
        enq.matchReadIntervalMs = c.intervalMs;
        reads = 0;
        QElapsedTimer timer;
        timer.start();
        chunks(1000);
        prompts->clear();
        matchAll();
        const qint64 elapsedMs = timer.elapsed();
        enq.progress.setSubText = nullptr;
        EXPECT_EQ(enquiry, 60);
        EXPECT_EQ(enq.matchFindStats.propertyReads, reads);
        if (c.intervalMs == 0)
            EXPECT_EQ(reads, 60);
        else
            EXPECT_LE(reads, 1 + elapsedMs / c.intervalMs) << elapsedMs << " ms";
        EXPECT_GE(reads, 1);
        // Every enquiry gets every property that was there throughout and
        // is not hotlisted yet; the deleted one and those added meanwhile none.
        QSet<std::pair<qint64, qint64>> added;
        for (const Row& r : rows())
            if (std::get<0>(r) > lastBefore)
                added.insert({std::get<1>(r), std::get<2>(r)});
        QSet<std::pair<qint64, qint64>> expected;
        for (int e = 1; e <= 60; ++e)
            for (const qint64 p : properties) {
                bool listed = false;
                for (const Row& r : before)
                    listed = listed || (std::get<1>(r) == e && std::get<2>(r) == p);
                if (!listed)
                    expected.insert({e, p});
            }
        EXPECT_EQ(added, expected);
        EXPECT_EQ(pending(db), 0);
    }
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
}

// A copy killed between two chunks leaves rows and their records; whether the
// next copy takes them out depends on the killed copy's presence.
TEST_F(MatchAllChunks, AnUnfinishedRunOfAGoneCopyIsRolledBack)
{
    // The database as a kill after the second chunk leaves it.
    const QString snapshot = TestEnv::makeTempDir() + QStringLiteral("/killed.sqlite");
    int pause = 0;
    enq.matchWrite.betweenChunks = [&] {
        if (++pause == 2) {
            ASSERT_TRUE(QFile::copy(loc.databaseFile(), snapshot));
        }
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
            ASSERT_EQ(pending(*db), 2);   // the rows written and the marker above them
            ASSERT_EQ(db->intValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore + 10 + 1);
            db->exec(QString::fromLatin1(c.presence), {{QStringLiteral("G"), killed}});
        }
        OtherCopy copy(copyLoc.path(), *this);
        DbConnection& db = copy.dm.DatabaseProperties();
        EXPECT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore + (c.rolledBack ? 0 : 10 + 1));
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
        if (++pause == 3) {
            ASSERT_TRUE(QFile::copy(loc.databaseFile(), snapshot));
        }
    };
    matchAll();
    const QString killed = dm.PresenceGUID;
    TestDataLocation copyLoc;
    ASSERT_TRUE(QFile::remove(copyLoc.databaseFile()));
    ASSERT_TRUE(QFile::copy(snapshot, copyLoc.databaseFile()));
    OtherCopy copy(copyLoc.path(), *this);
    DbConnection& db = copy.dm.DatabaseProperties();
    ASSERT_EQ(pending(db), 2);   // the killed copy still counts as connected at open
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

namespace {

// The running copy that AnUnfinishedRunOfAKilledCopy kills: this test binary
// again, running only MatchAllChild.RunUntilKilled with these variables set.
const char* const ChildLocation = "VORN_TEST_MATCH_ALL_LOCATION";
const char* const ChildHolds = "VORN_TEST_MATCH_ALL_HOLDS";

} // namespace

// Match All on the given data location, writing chunks of 10 rows; once the
// first chunk is in it says so in the file "chunked" there, and then either
// holds between two chunks or goes on to the end.
TEST(MatchAllChild, RunUntilKilled)
{
    const QString location = qEnvironmentVariable(ChildLocation);
    if (location.isEmpty())
        GTEST_SKIP() << "runs as the copy that MatchAllChunks.AnUnfinishedRunOfAKilledCopy kills";
    const bool holds = qEnvironmentVariableIntValue(ChildHolds) != 0;
    ScopedScriptedPrompts prompts;
    DataLoadedFilterID = 0;
    DataLoadedType = 0;
    QuickDataLoadMode = false;
    EnquiriesDisplayMode = 0;
    SystemEnquiriesFolder = QDir(TestEnv::systemDir()).filePath(QStringLiteral("System/Enquiries")) + QLatin1Char('/');
    TDataMod dm;
    TDataModProperties props;
    TDataModuleEnquiries enq;
    dm.DataModuleCreate(location);
    ASSERT_TRUE(dm.Connected());
    props.attachDataMod(&dm);
    enq.attachDataMod(&dm);
    enq.attachProperties(&props);
    enq.matchWrite.firstChunkRows = 10;
    enq.matchWrite.chunkMs = 0;
    enq.matchWrite.pauseMs = 1;
    bool told = false;
    enq.matchWrite.betweenChunks = [&] {
        if (!told) {
            QFile f(location + QStringLiteral("chunked"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            told = true;
        }
        while (holds)
            QThread::msleep(1000);
    };
    enq.OpenEnquiryList();
    prompts->queueAnswer(PromptYes);
    enq.MatchAllEnquiries();
}

// A copy killed (SIGKILL) while its Match All writes, between two chunks or
// at any moment: the database stays sound, no other copy shows any of the
// run's rows, and as the killed copy's presence lock dies with it, the next
// copy to open takes out every row it wrote; a run that did get to its end
// is kept whole.
TEST_F(MatchAllChunks, AnUnfinishedRunOfAKilledCopy)
{
    // 200 properties x 4 enquiries, less 3 hotlisted: 797 new rows.
    for (int id = 9; id <= 200; ++id)
        addProperty({id, 1000 * id});
    const QList<Row> before = rows();
    QList<QList<int>> listsBefore, listsAfter;
    for (int e = 1; e <= 4; ++e) {
        listsBefore << enq.GetHotlistPropertyIDs(e);
        QList<int> all = listsBefore.back();
        for (int id = 1; id <= 200; ++id)
            if (!all.contains(id))
                all << id;
        listsAfter << all;
    }
    const QString location = loc.path();
    for (const bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "killed between two chunks" : "killed at a random moment");
        QFile::remove(location + QStringLiteral("chunked"));
        TestChild::Running child({.test = QStringLiteral("MatchAllChild.RunUntilKilled"),
                                  .environment = {{ChildLocation, location}, {ChildHolds, holds ? QStringLiteral("1") : QStringLiteral("0")}},
                                  .channels = QProcess::ForwardedErrorChannel});
        ASSERT_TRUE(child.started());
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(location + QStringLiteral("chunked")) && child.running() && waited.elapsed() < 120000)
            QThread::msleep(5);
        ASSERT_TRUE(QFile::exists(location + QStringLiteral("chunked"))) << child.output().toStdString();
        if (!holds)
            QThread::msleep(QRandomGenerator::global()->bounded(60));
        child.kill();
        const TestChild::Result killedChild = child.finish(60000);
        ASSERT_TRUE(killedChild.ended);

        DbConnection& db = dm.DatabaseProperties();
        EXPECT_EQ(db.stringValue(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        const bool finished = pending(db) == 0;
        ASSERT_FALSE(finished && holds) << rows().size() << " rows; the child said: " << killedChild.output.toStdString();
        QList<QList<int>> lists;
        for (int e = 1; e <= 4; ++e)
            lists << enq.GetHotlistPropertyIDs(e);
        EXPECT_EQ(lists, finished ? listsAfter : listsBefore);
        if (finished) {
            EXPECT_EQ(rows().size(), before.size() + 797);
            break;
        }
        // The killed copy's lock died with it: the next copy to open takes its rows out at once.
        const QString killed = db.stringValue(QStringLiteral("SELECT MIN(PresenceGUID) FROM PendingHotlistRuns"));
        ASSERT_NE(killed, dm.PresenceGUID);
        EXPECT_GT(rows().size(), before.size());
        {
            OtherCopy copy(location, *this);
            EXPECT_EQ(pending(db), 0);
            EXPECT_EQ(rows(), before);
        }
    }
    // Nothing is in the way of the next run.
    if (pending(dm.DatabaseProperties()) == 0 && rows() == before) {
        chunks(1000);
        prompts->clear();
        matchAll();
        EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("797 new matches have been found. Add matching properties to the "
                                                              "enquiry hotlists?")});
        EXPECT_EQ(rows().size(), before.size() + 797);
    }
}

// The list names the enquiries; what each asks for is read as stored when the
// run starts: one another copy changed since the list was read is matched as
// changed, and one it deleted is left out of the run and of its count.
TEST_F(MatchAllChunks, EnquiriesAreMatchedAsStoredWhenTheRunStarts)
{
    openList();
    {
        DbConnection other(loc.databaseFile(), DbConnection::Mode::ReadWrite, 0);
        Transaction t(other);
        other.exec(QStringLiteral("DELETE FROM Enquiries WHERE EnquiryID = 3"));
        other.exec(QStringLiteral("UPDATE Enquiries SET MatchMinPrice = 1, MinPrice = 500000 WHERE EnquiryID = 2"));
        t.commit();
    }
    ASSERT_EQ(enq.QuerySelectEnquiries->rowCount(), 4);   // not read again
    prompts->queueAnswer(PromptYes);
    enq.MatchAllEnquiries();
    // 7 + 3 (properties 5 to 7; 8 is hotlisted) + 7.
    EXPECT_EQ(prompts->texts(),
              QStringList{QStringLiteral("17 new matches have been found. Add matching properties to the enquiry hotlists?")});
    EXPECT_EQ(hotlistOf(1), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(hotlistOf(2), (QList<int>{5, 6, 7, 8}));
    EXPECT_TRUE(hotlistOf(3).isEmpty());
    EXPECT_EQ(hotlistOf(4), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties")), rowsBefore + 17);
}
