/*
 * Exercises the data module against real temporary databases: opening and closing a location,
 * presence rows, exclusive operations, editing conflicts, locks, number counters and signals. Most
 * tests use a fixture that opens a fresh location in one module, then add a second connection or
 * module on the same database to act as another user. Scripted prompts record the messages and
 * supply the answers, which have to be queued before the call that asks. One test launches this
 * test program again as a child process and kills it, because only a real process death shows that
 * its lock is released.
 */
#include "DtaMod.h"
#include "Globals.h"
#include "StartupStatus.h"
#include "DBUtils.h"
#include "PromptService.h"
#include "RecordConflict.h"
#include "TestChild.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "Transaction.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// The member order matters: members are destroyed in reverse, so the module goes first, while its
// location and the scripted prompts still exist.
struct DtaModFixture : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    void SetUp() override { dm.DataModuleCreate(loc.path()); }
};
} // namespace

TEST_F(DtaModFixture, OpensTheLocationAndRegistersThisCopy)
{
    ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(DataMod, &dm);
    for (Dataset* q : {dm.QueryAges, dm.QueryAgency, dm.QueryUnitAreaSmall, dm.QueryEditProperty, dm.QueryAgents})
        EXPECT_TRUE(q->isOpen()) << q->objectName().toStdString();
    EXPECT_EQ(dm.QueryAgency->rowCount(), 1);
    EXPECT_EQ(AreaUnitNames, (QStringList{"acres", "ha", "m2", "sq ft"}));
    // These factors convert to square metres and run parallel to AreaUnitNames, so the order of
    // both lists must change together. The entry for "sq ft" is last in both: 100 sq ft is 100 *
    // 0.09290304 = 9.290304 m2.
    EXPECT_EQ(AreaUnitToSI, (QVector<double>{4046.8564224, 10000, 1, 0.09290304}));
    EXPECT_EQ(SmallAreaUnitNames, (QStringList{"m2", "sq ft"}));
    EXPECT_TRUE(QDir(loc.dataFolder() + "Property Images").exists());
    EXPECT_TRUE(QDir(loc.dataFolder() + "Contact Images").exists());
    // A GUID in braces has 32 hex digits, 4 hyphens and 2 braces, which makes 38 characters.
    EXPECT_EQ(dm.PresenceGUID.size(), 38);
    EXPECT_EQ(dm.ConnectedUsersCount(), 1);
    EXPECT_TRUE(dm.TimerConnectedUsersRefresh->isActive());
    // The interval is in milliseconds, so presence is refreshed every 10 seconds.
    EXPECT_EQ(dm.TimerConnectedUsersRefresh->interval(), 10000);
    // Presence times are UTC.
    const QDateTime login = parseSqlTimestampUtc(dm.GetSQLStringValue("SELECT LoginTime FROM ConnectedUsers"));
    // A local time stored by mistake would be off by the zone's offset, for example 3600 seconds
    // at UTC+1, far beyond the 60 allowed.
    EXPECT_LT(qAbs(login.secsTo(QDateTime::currentDateTimeUtc())), 60);
    dm.CloseDatabase();
    EXPECT_FALSE(dm.Connected());
    // The module is closed by now, so a separate connection looks for its presence row, which
    // closing must have removed.
    auto db = loc.connect();
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM ConnectedUsers"), 0);
}

TEST_F(DtaModFixture, BadLocationsGiveTheirMessageAndChangeNothing)
{
    dm.CloseDatabase();
    const QString dir = TestEnv::makeTempDir();
    // The path is given without a final slash, but the expected message shows one, so the module
    // completes the folder name before reporting it.
    dm.OpenDatabase(dir + "/nowhere");
    EXPECT_FALSE(dm.Connected());
    EXPECT_EQ(dm.LastConnectError, QString("Cannot connect to Vorn Data Location folder \"%1/nowhere/\".").arg(dir));
    // This folder exists but has no Data folder inside, so the opening gets one check further and
    // gives a different message.
    dm.OpenDatabase(dir);
    EXPECT_EQ(dm.LastConnectError, QString("Cannot connect to database folder \"%1/Data\".").arg(dir));
    EXPECT_FALSE(dm.QueryAges->isOpen());
    // Corrupt file: refused, left as it was.
    QDir().mkpath(dir + "/Data");
    QFile f(dir + "/Data/properties.sqlite");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An SQLite file starts with a fixed header text, so 3000 bytes of 'z' cannot pass as a
    // database. Reading them back afterwards proves that the refused file was not replaced by a
    // new database.
    f.write(QByteArray(3000, 'z'));
    f.close();
    dm.OpenDatabase(dir);
    EXPECT_FALSE(dm.Connected());
    EXPECT_TRUE(dm.LastConnectError.startsWith(QString("Cannot open database \"%1/Data/properties.sqlite\".").arg(dir)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(3000, 'z'));
    // Three openings failed, for the missing location, the missing Data folder and the corrupt
    // file, and each showed one message.
    EXPECT_EQ(prompts->texts().size(), 3);
    // Without a connection a statement throws, so a caller cannot take it for having run.
    EXPECT_THROW(dm.ExecSQL("SELECT 1"), VornException);
}

TEST_F(DtaModFixture, AnEmptyNewLocationGetsItsDatabase)
{
    dm.CloseDatabase();
    const QString dir = TestEnv::makeTempDir();
    QDir().mkpath(dir + "/Data");
    // Must be set before the opening, which builds the new database from these definitions.
    dm.setDatabaseDefinitionsFolder(TestDatabaseDefinitionsDir());
    dm.OpenDatabase(dir);
    ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM PropertyDefaults"), 1);
    dm.CloseDatabase();

    // A location that has photographs but lost its database is reported.
    const QString other = TestEnv::makeTempDir();
    QDir().mkpath(other + "/Data/Property Images");
    QFile photo(other + "/Data/Property Images/1.jpg");
    // The photograph stays empty, since its presence alone marks the location as used. Creating a
    // fresh database there would hide the loss of the old one.
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.close();
    dm.OpenDatabase(other);
    EXPECT_FALSE(dm.Connected());
    EXPECT_TRUE(dm.LastConnectError.startsWith("Cannot open database"));
    EXPECT_FALSE(QFile::exists(other + "/Data/properties.sqlite"));
}

TEST_F(DtaModFixture, SqlServicesBindValuesAndNeverRunWhatTheyValidate)
{
    // Quotes, an SQL fragment and non-ASCII letters must all be stored as plain text. The rows get
    // IDs 1 to 4 in list order, so the ID expected for a city is its zero-based index plus 1.
    const QStringList tricky = {"O'Neill", "\"City\"", "'); DROP TABLE Properties; --", QString::fromUtf8("Ærøskøbing")};
    int id = 1;
    for (const QString& city : tricky)
        dm.ExecSQL("INSERT INTO Properties (PropertyID, City) VALUES (:ID, :City)", {{"ID", id++}, {"City", city}});
    for (const QString& city : tricky)
        EXPECT_EQ(dm.GetSQLIntegerValue("SELECT PropertyID FROM Properties WHERE City = :City", {{"City", city}}),
                  tricky.indexOf(city) + 1);
    // SQLite's built-in UPPER changes only ASCII letters and would leave "æ" and "ø" as they are.
    // The match therefore depends on the connection supplying a version that handles them.
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM Properties WHERE UPPER(City) = :C", {{"C", QString::fromUtf8("ÆRØSKØBING")}}), 1);
    // A query without a row gives an empty string, and a caption that was never filled gives 0 as
    // an integer. Callers cannot tell these from a stored empty string or a stored zero.
    EXPECT_EQ(dm.GetSQLStringValue("SELECT City FROM Properties WHERE PropertyID = 99"), "");
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT Caption FROM Properties WHERE PropertyID = 1"), 0);
    // Only read-only statements count as valid: stored queries must never write.
    EXPECT_TRUE(dm.IsValidSQL("SELECT PropertyID FROM Properties"));
    // The DELETE is well-formed and is refused because it writes, while the next statement is
    // refused for its syntax. The count of 4 below shows that checking the DELETE did not run it.
    EXPECT_FALSE(dm.IsValidSQL("DELETE FROM Properties"));
    EXPECT_FALSE(dm.IsValidSQL("SELECT * FROM Properties WHERE"));
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM Properties"), 4);
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QStringLiteral(" | ")).toStdString();
    // With Min = 2 only the IDs 3 and 4 remain, hence two rows.
    dm.OpenExecQuery("SELECT PropertyID FROM Properties WHERE PropertyID > :Min ORDER BY PropertyID", {{"Min", 2}});
    EXPECT_EQ(dm.QueryExec->rowCount(), 2);
    dm.CloseExecQuery();
    EXPECT_FALSE(dm.QueryExec->isOpen());
    // User-supplied SQL runs read-only.
    EXPECT_THROW(dm.ReadOnlyConnection().exec("DELETE FROM Properties"), EDatabaseError);
    EXPECT_EQ(dm.ReadOnlyConnection().intValue("SELECT COUNT(*) FROM Properties"), 4);
    QList<TDataMod::ResultField> fields{{"A", "a"}, {"B", "b"}};
    // The call replaces the whole list: the entries A and B go, and a single PropertyID entry is
    // left.
    TDataMod::SetPropertyIDResultField(fields);
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields[0].name, "PropertyID");
    EXPECT_EQ(fields[0].title, "PropertyID");
}

TEST_F(DtaModFixture, PostLiveQueryRefusesAQueryThatIsNotLive)
{
    dm.QueryAgency->edit();
    dm.QueryAgency->setValue("AgencyName", "Smith & O'Neill");
    dm.PostLiveQuery(dm.QueryAgency);
    EXPECT_EQ(dm.GetSQLStringValue("SELECT AgencyName FROM Agency"), "Smith & O'Neill");
    Dataset q(&dm.DatabaseProperties(), "SELECT * FROM Agency");
    // The error message names the query by its object name, so it needs one here.
    q.setObjectName("QueryX");
    q.open();
    q.edit();
    // The flag is cleared after edit(), so the query is already in editing state and it is
    // PostLiveQuery that has to refuse it.
    q.setLive(false);
    try {
        dm.PostLiveQuery(&q);
        FAIL();
    } catch (const EInternalError& e) {
        EXPECT_EQ(e.message(), "Internal error: Posting changes in TFormAgencyDetails failed because query QueryX is not live.");
    }
}

TEST_F(DtaModFixture, RecordChangedOrDeletedByAnotherUser)
{
    dm.ExecSQL("INSERT INTO Properties (PropertyID, Caption) VALUES (1, 'one'), (2, 'two')");
    // The edit query follows the current row of this list, so opening the list is enough to load
    // property 1 for editing.
    dm.QuerySelectProperties->open();
    ASSERT_EQ(dm.QueryEditProperty->asInt("PropertyID"), 1);
    auto other = loc.connect();
    dm.QueryEditProperty->edit();
    dm.QueryEditProperty->setValue("Caption", "mine");
    // The other user's update comes after this copy has read the row and begun its edit, which is
    // what turns the post into a conflict.
    other->exec("UPDATE Properties SET Caption = 'theirs' WHERE PropertyID = 1");
    // EAbort ends the post after the user has been told. The record is then read again, so the
    // rejected "mine" gives way to "theirs".
    EXPECT_THROW(dm.QueryEditProperty->post(), EAbort);
    EXPECT_EQ(prompts->texts().last(),
              "The record you are trying to edit has been changed by another user. Your database will now be refreshed.");
    EXPECT_EQ(prompts->texts().last(), RecordChangedByAnotherUser()) << "the text the other editors share";
    EXPECT_EQ(dm.QueryEditProperty->asString("Caption"), "theirs");

    bool listRefreshed = false;
    // Connected only after the first conflict, so the flag can be set only by what follows, the
    // conflict with a deleted record.
    QObject::connect(&dm, &TDataMod::PropertyListRefreshNeeded, [&](bool) { listRefreshed = true; });
    dm.QueryEditProperty->edit();
    dm.QueryEditProperty->setValue("Caption", "mine again");
    other->exec("DELETE FROM Properties WHERE PropertyID = 1");
    EXPECT_THROW(dm.QueryEditProperty->post(), EAbort);
    EXPECT_EQ(prompts->texts().last(),
              "The record you are trying to edit has been deleted by another user. Your database will now be refreshed.");
    EXPECT_TRUE(listRefreshed);
}

TEST_F(DtaModFixture, LockedRecordAsksAndRetries)
{
    dm.ExecSQL("INSERT INTO Properties (PropertyID, Caption) VALUES (1, 'one')");
    dm.QuerySelectProperties->open();
    auto other = std::make_unique<DbConnection>(loc.databaseFile());
    // The uncommitted update holds SQLite's write lock, which covers the whole database file,
    // until commit() below.
    auto t = std::make_unique<Transaction>(*other);
    other->exec("UPDATE Properties SET City = 'x' WHERE PropertyID = 1");
    // Shorter waits for the test; the question comes after the wait.
    dm.DatabaseProperties().exec("PRAGMA busy_timeout = 50");
    dm.QueryEditProperty->edit();
    dm.QueryEditProperty->setValue("Caption", "mine");
    // The answer is queued before the post because the question is asked from inside it. "No"
    // gives up with EAbort.
    prompts->queueAnswer(PromptNo);
    EXPECT_THROW(dm.QueryEditProperty->post(), EAbort);
    EXPECT_EQ(prompts->texts().last(), "The record you are trying to edit is currently locked. Someone else is probably "
                                       "editing it.  Do you want to try again now?");
    t->commit();
    prompts->queueAnswer(PromptYes);
    // The refused post left the edit pending, so it can be posted again without another edit() or
    // setValue().
    dm.QueryEditProperty->post();
    // "mine" comes from this copy and "x" from the other one: a change to a different column of
    // the same row neither counts as a conflict nor gets overwritten.
    EXPECT_EQ(dm.GetSQLStringValue("SELECT Caption || City FROM Properties"), "minex");
}

TEST_F(DtaModFixture, TwoCopiesCountEachOtherAndExclusiveOperationsKeepOthersOut)
{
    TDataMod second;
    second.OpenDatabase(loc.path());
    ASSERT_TRUE(second.Connected());
    EXPECT_EQ(dm.ConnectedUsersCount(), 2);
    EXPECT_EQ(second.ConnectedUsersCount(), 2);
    // Refused because the second copy is connected: an exclusive operation needs this copy to be
    // the only one.
    EXPECT_FALSE(dm.BeginExclusiveOperation("Backup"));
    second.CloseDatabase();
    EXPECT_EQ(dm.ConnectedUsersCount(), 1);
    ASSERT_TRUE(dm.BeginExclusiveOperation("Backup"));
    // While the operation runs, the rule works the other way round: a newcomer is turned away with
    // the operation's name in the message, and the count below shows that it leaves no presence
    // row behind.
    second.OpenDatabase(loc.path());
    EXPECT_FALSE(second.Connected());
    EXPECT_EQ(second.LastConnectError, "The database is being used by another user for \"Backup\". Please try again later.");
    EXPECT_EQ(dm.ConnectedUsersCount(), 1);
    dm.EndExclusiveOperation();
    second.OpenDatabase(loc.path());
    EXPECT_TRUE(second.Connected());
}

TEST_F(DtaModFixture, StaleRowsArePurgedAndAPurgedCopyRegistersAgain)
{
    // The two ages lie on either side of the time limit for rows of silent copies: 11 minutes is
    // too old and 9 minutes is still accepted. The count of 2 below is this copy plus '{alive}'.
    const QString old = sqlTimestamp(QDateTime::currentDateTimeUtc().addSecs(-11 * 60));
    const QString recent = sqlTimestamp(QDateTime::currentDateTimeUtc().addSecs(-9 * 60));
    dm.ExecSQL("INSERT INTO ConnectedUsers (GUID, LastActiveTime) VALUES ('{dead}', :T), ('{alive}', :R)",
               {{"T", old}, {"R", recent}});
    dm.RefreshConnectedUsers();
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM ConnectedUsers WHERE GUID = '{dead}'"), 0);
    EXPECT_EQ(dm.ConnectedUsersCount(), 2);
    EXPECT_EQ(dm.QueryConnectedUsers->rowCount(), 2);
    const QString before = dm.PresenceGUID;
    // Removes this copy's own row, as a purge by another copy would. The next refresh must notice
    // the loss and register again under a new GUID instead of going on uncounted.
    dm.ExecSQL("DELETE FROM ConnectedUsers WHERE GUID = :G", {{"G", before}});
    dm.RefreshConnectedUsers();
    EXPECT_NE(dm.PresenceGUID, before);
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM ConnectedUsers WHERE GUID = :G", {{"G", dm.PresenceGUID}}), 1);
}

TEST_F(DtaModFixture, NextNumbersAreConsecutiveAndALongLockGivesTheError)
{
    EXPECT_EQ(dm.GetNextNumber("PropertyKey"), 1);
    EXPECT_EQ(dm.GetNextNumber("PropertyKey"), 2);
    // Counters are independent, so this one starts at 1 although PropertyKey already stands at 2.
    EXPECT_EQ(dm.GetNextNumber("PropertyEventKey"), 1);
    {
        // Inside the caller's transaction, rolled back with it.
        Transaction t(dm.DatabaseProperties());
        // The transaction is never committed, so leaving the scope rolls the counter back from 3
        // to 2 and the number 3 is free to be given out again.
        EXPECT_EQ(dm.GetNextNumber("PropertyKey"), 3);
    }
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT LastKey FROM PropertyKey"), 2);
    auto other = loc.connect();
    // Nothing is written through this connection, yet it blocks the counter below, so a
    // Transaction takes the write lock as soon as it begins.
    Transaction hold(*other);
    // A copy holding the counter longer than the wait: the engine's reason is
    // given, and the wait ends on time.
    QElapsedTimer waited;
    waited.start();
    try {
        // The last argument limits the wait to 300 ms for this call alone. The elapsed time must
        // reach that value, and the check on busyWaitMs shows that the connection's usual wait is
        // restored even when the call throws.
        GetNextNumber(dm.DatabaseProperties(), "PropertyKey", 300);
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), "Could not get next number.(database is locked)");
    }
    EXPECT_GE(waited.elapsed(), 300);
    EXPECT_LT(waited.elapsed(), 3000);
    EXPECT_EQ(dm.DatabaseProperties().busyWaitMs(), DbConnection::BusyTimeoutMs);
    hold.commit();
    // Neither the rolled-back call nor the one that timed out used up a number, so the sequence
    // goes on at 3.
    EXPECT_EQ(dm.GetNextNumber("PropertyKey"), 3);
}

TEST_F(DtaModFixture, DataChangesReachTheWindowsAsSignals)
{
    dm.ExecSQL("INSERT INTO Properties (PropertyID, Caption) VALUES (1, 'one'), (2, 'two')");
    int editChanges = 0, listChanges = 0, posted = 0, closing = 0;
    QObject::connect(&dm, &TDataMod::EditPropertyDataChanged, [&] { ++editChanges; });
    QObject::connect(&dm, &TDataMod::PropertyListDataChanged, [&] { ++listChanges; });
    QObject::connect(&dm, &TDataMod::EditPropertyPosted, [&] { ++posted; });
    QObject::connect(&dm, &TDataMod::DatabaseClosing, [&] { ++closing; });
    dm.QuerySelectProperties->open();
    // Only a minimum is checked, since opening may signal more than once. A post and a closing, in
    // contrast, must be announced exactly once.
    EXPECT_GT(listChanges, 0);
    EXPECT_GT(editChanges, 0);
    // Remembers the count so that the move to the next row can be judged by itself: the edit query
    // must follow the list to property 2 and announce it.
    const int before = editChanges;
    dm.QuerySelectProperties->next();
    EXPECT_GT(editChanges, before);
    EXPECT_EQ(dm.QueryEditProperty->asString("Caption"), "two");
    dm.QueryEditProperty->edit();
    dm.QueryEditProperty->setValue("Caption", "2");
    dm.PostLiveQuery(dm.QueryEditProperty);
    EXPECT_EQ(posted, 1);
    // The record view's formats.
    EXPECT_EQ(dm.QueryEditProperty->displayText("PropertyVAT"), "20 %");
    // The text for editing leaves out the percent sign that the display text adds, so the user
    // edits the bare number.
    EXPECT_EQ(dm.QueryEditProperty->editText("PropertyVAT"), "20");
    dm.CloseDatabase();
    EXPECT_EQ(closing, 1);
}

TEST(DtaModOptions, SearchResultsAreNotRestoredAtOpening)
{
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    // A process-wide value left over from earlier, set before opening so that the test can see it
    // reset to 0.
    DataLoadedFilterID = 1;
    TDataMod dm;
    dm.OpenDatabase(loc.path());
    EXPECT_EQ(DataLoadedFilterID, 0);
    // Reopening differs from opening: the search results in use are kept, so the value 2 must
    // survive.
    DataLoadedFilterID = 2;
    dm.ReopenDatabase();
    EXPECT_TRUE(dm.Connected());
    EXPECT_EQ(DataLoadedFilterID, 2);
}

namespace {
// Keeps the status texts in the order they arrive and ignores progress, so a test can compare the
// whole sequence.
struct RecordingSink : StartupStatusSink {
    QStringList texts;
    void setStatus(const QString& text) override { texts << text; }
    void showProgress() override {}
    void setProgress(int) override {}
};
} // namespace

TEST(DtaModOptions, CreationReportsOnTheSplash)
{
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    RecordingSink sink;
    SetStartupStatusSink(&sink);
    TDataMod dm;
    dm.DataModuleCreate(loc.path());
    // The sink is a local object, so the global pointer to it must be cleared before the test
    // ends.
    SetStartupStatusSink(nullptr);
    EXPECT_EQ(sink.texts, QStringList{"Opening database..."});
    EXPECT_TRUE(dm.Connected());
}

TEST(DtaModOptions, ADatabaseLockedByAnotherCopyAsksToTryAgain)
{
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    auto other = loc.connect();
    Transaction writing(*other);
    other->exec("UPDATE Agency SET AgencyName = 'busy'");
    TDataMod dm;
    // Set before opening, so that each failed attempt gives up after about 50 ms.
    dm.setBusyTimeout(50);
    prompts->queueAnswer(PromptYes);
    // The first answer causes a second attempt, which meets the same lock and asks again, and this
    // one ends the attempts. With the final error message that makes three prompts: question,
    // question, error.
    prompts->queueAnswer(PromptNo);
    dm.OpenDatabase(loc.path());
    EXPECT_FALSE(dm.Connected());
    ASSERT_EQ(prompts->texts().size(), 3);
    EXPECT_EQ(prompts->texts()[0], "The table you are trying to edit is currently locked, Someone else is probably using it. "
                                   "Do you want to try again now?");
    EXPECT_EQ(prompts->texts()[1], prompts->texts()[0]);
    EXPECT_EQ(prompts->texts()[2], dm.LastConnectError);
    writing.commit();
    // The abandoned opening must not leave a presence row, or other copies would count a user who
    // never got in.
    EXPECT_EQ(other->intValue("SELECT COUNT(*) FROM ConnectedUsers"), 0);
    dm.OpenDatabase(loc.path());
    EXPECT_TRUE(dm.Connected());
}

namespace {
// These environment variables carry the test's instructions to the child process, so both sides
// must use the same names.
const char* const KilledCopyLocation = "VORN_TEST_KILLED_COPY_LOCATION";
const char* const KilledCopyOperation = "VORN_TEST_KILLED_COPY_OPERATION";
} // namespace

// The copy that the test below kills: joins the location, begins an
// exclusive operation when asked, says so and waits.
TEST(KilledCopy, JoinsAndWaits)
{
    const QString location = qEnvironmentVariable(KilledCopyLocation);
    // In an ordinary run the variable is not set and the test is skipped. Otherwise it would reach
    // the endless loop below and block the whole run.
    if (location.isEmpty())
        GTEST_SKIP() << "runs as the copy that DtaModFixture.AKilledCopyFreesItsPresenceAndItsMarkerAtOnce kills";
    ScopedScriptedPrompts prompts;
    TDataMod dm;
    dm.DataModuleCreate(location);
    const QString operation = qEnvironmentVariable(KilledCopyOperation);
    if (!dm.Connected() || (!operation.isEmpty() && !dm.BeginExclusiveOperation(operation))) {
        printf("KILLED-COPY: refused %s\n", dm.LastConnectError.toUtf8().constData());
        return;
    }
    // The parent process cuts the GUID out of this line, so the wording and the line end must
    // match what it searches for.
    printf("KILLED-COPY: ready %s\n", dm.PresenceGUID.toUtf8().constData());
    // Output to a pipe is buffered, and this process never exits by itself. Without the flush the
    // line could stay in the buffer while the parent waits for it.
    fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

// A copy killed (SIGKILL) while connected, or in the middle of an exclusive
// operation, locks nobody out: its lock is free the moment it dies, so a
// running copy purges its row on the next refresh and a copy that opens the
// location purges it and ignores its marker, without waiting for the time
// rule. A live copy keeps its row however long since its last refresh.
TEST_F(DtaModFixture, AKilledCopyFreesItsPresenceAndItsMarkerAtOnce)
{
    // The rounds cover the two ways of cleaning up. With no operation the fixture's module stays
    // connected and purges the dead copy on a refresh, and with "Backup" it is closed first and
    // purges while opening.
    for (const QString& operation : {QString(), QStringLiteral("Backup")}) {
        SCOPED_TRACE(operation.toStdString());
        // An exclusive operation needs the location alone.
        if (!operation.isEmpty())
            dm.CloseDatabase();
        TestChild::Running child({.test = QStringLiteral("KilledCopy.JoinsAndWaits"),
                                  .environment = {{KilledCopyLocation, loc.path()}, {KilledCopyOperation, operation}},
                                  .channels = QProcess::ForwardedErrorChannel});
        ASSERT_TRUE(child.started());
        // Waits for the prefix shared by "ready" and "refused", so a refusal shows up at once in
        // the check below and not as a timeout after 60 seconds.
        child.waitForOutput("KILLED-COPY:", 60000);
        const QString said = QString::fromUtf8(child.output());
        ASSERT_TRUE(said.contains(QLatin1String("KILLED-COPY: ready "))) << said.toStdString();
        // Takes the text after the marker up to the line end: "KILLED-COPY: ready {guid}" followed
        // by other output gives "{guid}". Trimming also removes a carriage return.
        const QString guid = said.section(QStringLiteral("KILLED-COPY: ready "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
        const QString lockFile = TDataMod::PresenceLockFile(loc.path() + QStringLiteral("Data/"), guid);
        EXPECT_TRUE(QFileInfo::exists(lockFile));
        child.kill();
        // The process must really have ended before anything is checked, because its lock is held
        // until then.
        ASSERT_TRUE(child.finish(60000).ended);
        {
            // A plain connection looks at the tables without the module's purge, which would spoil
            // the evidence. The dead copy's row is still there, and so is its marker if it had
            // begun an operation.
            auto db = loc.connect();
            EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM ConnectedUsers WHERE GUID = :G", {{"G", guid}}), 1);
            EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM DatabaseLock"), operation.isEmpty() ? 0 : 1);
        }
        // Drops earlier messages, so the check after the opening sees only what that opening
        // showed.
        prompts->clear();
        if (operation.isEmpty()) {
            ASSERT_TRUE(dm.Connected());
            dm.RefreshConnectedUsers();
        } else {
            dm.OpenDatabase(loc.path());
            ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
            EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join("|").toStdString();
            EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM DatabaseLock"), 0);
            // Beginning the same operation proves that neither the dead copy's row nor its marker
            // still stands in the way.
            ASSERT_TRUE(dm.BeginExclusiveOperation("Backup"));
            dm.EndExclusiveOperation();
        }
        EXPECT_EQ(dm.ConnectedUsersCount(), 1);
        // The purge removes the lock file together with the row, so files of dead copies do not
        // pile up.
        EXPECT_FALSE(QFileInfo::exists(lockFile));
    }
    // A live copy that has not refreshed for long still counts: its lock tells.
    TDataMod second;
    second.OpenDatabase(loc.path());
    ASSERT_TRUE(second.Connected());
    // Stopped so that the second copy cannot renew its time stamp and undo the ageing done next.
    second.TimerConnectedUsersRefresh->stop();
    dm.ExecSQL("UPDATE ConnectedUsers SET LastActiveTime = '2020-01-01 00:00:00.000' WHERE GUID = :G",
               {{"G", second.PresenceGUID}});
    dm.RefreshConnectedUsers();
    // The 2020 time stamp is far past the limit that removed '{dead}' in the earlier test, yet the
    // row stays because the second copy still holds its lock.
    EXPECT_EQ(dm.ConnectedUsersCount(), 2);
    EXPECT_FALSE(dm.BeginExclusiveOperation("Backup"));
    second.CloseDatabase();
    EXPECT_EQ(dm.ConnectedUsersCount(), 1);
    // Closing the second copy also deleted its lock file, which leaves only the one that belongs
    // to the fixture's module.
    EXPECT_TRUE(QDir(loc.path() + QStringLiteral("Data/Connected Users")).entryList(QDir::Files).size() == 1);
}
