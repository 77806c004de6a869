/*
 * Puts tables of a test database back to an older form, runs UpdateDatabase over them and compares
 * columns, indexes, rows and version numbers with what the upgrade should leave. A test first
 * makes the old table and notes its old version in TableVersions, then adds rows whose survival or
 * conversion it can check. Failures inside the upgrade are reported as prompts, which the scripted
 * prompts collect, so an empty list of texts stands for a quiet run. Two tests also depend on
 * program-wide state, a hook and mail settings, which they set before the upgrade.
 */
#include "DBUpdate.h"
#include "DBUtils.h"
#include "DbSchema.h"
#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "SettingsStore.h"
#include "TestDatabase.h"

#include <QDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <sqlite3.h>
#include <thread>

namespace {
// The order of the members matters: they are destroyed in reverse, so the connection closes before
// the data location it points into goes away.
struct DBUpdateFixture : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    std::unique_ptr<DbConnection> db = loc.connect();

    // Replaces a table by its form at an older version.
    void makeOld(const QString& table, int version)
    {
        // SQLite drops a table's indexes along with it, so the older DDL can create its own
        // without a clash of names. The rows go too: tests insert theirs afterwards.
        db->exec(QStringLiteral("DROP TABLE %1").arg(table));
        for (const QString& s : FindSchemaTable(table)->ddl(version))
            db->exec(s);
        // The version is noted apart from the table itself. Left at the current number, it would
        // contradict the old form just made.
        SetTableUserMajorVersion(*db, table, version);
    }
    // For forms written out by hand in the test. The SQL must create the same table name that is
    // passed in, as nothing here compares the two.
    void replace(const QString& table, const QString& createSql, int version)
    {
        db->exec(QStringLiteral("DROP TABLE %1").arg(table));
        db->exec(createSql);
        SetTableUserMajorVersion(*db, table, version);
    }
};
} // namespace

TEST_F(DBUpdateFixture, ACurrentDatabaseIsLeftAsItIs)
{
    // Sorted by name, so that the comparison of all rows does not depend on the order they are
    // stored in.
    const auto before = db->select("SELECT * FROM TableVersions ORDER BY TableName").rows;
    EXPECT_TRUE(UpdateDatabase(*db));
    EXPECT_TRUE(prompts->texts().isEmpty());
    EXPECT_EQ(db->select("SELECT * FROM TableVersions ORDER BY TableName").rows, before);
    // A new database already holds this row; 2 would mean that the upgrade had added it again.
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM PropertyEventTypes WHERE PropertyEventType = 'Open house'"), 1);
}

// Every open runs the check: when all is current it reads the schema once,
// not once per table.
TEST_F(DBUpdateFixture, ACurrentDatabaseIsCheckedWithOneReadOfTheSchema)
{
    int schemaReads = 0;
    // SQLite takes a plain function pointer, so the lambda captures nothing and gets the counter
    // through the context argument.
    sqlite3_trace_v2(
        db->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* counter, void* stmt, void*) {
            // For this event the third argument is the prepared statement, and its SQL text tells
            // whether it reads the schema.
            if (QByteArray(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))).contains("sqlite_master"))
                ++*static_cast<int*>(counter);
            return 0;
        },
        &schemaReads);
    EXPECT_TRUE(UpdateDatabase(*db));
    // The connection outlives this test body's local counter, so tracing must end here; a later
    // statement would otherwise write through a dangling pointer.
    sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
    EXPECT_TRUE(prompts->texts().isEmpty());
    EXPECT_EQ(schemaReads, 1);
}

// A version row that is not plainly current sends its table through the full
// per-table check, while every other table stays as it is.
TEST_F(DBUpdateFixture, ATableNotPlainlyCurrentIsStillUpgraded)
{
    struct Case {
        const char* name;
        const char* tableName;    // as UnitArea is made again at 320
        const char* versionRow;   // SQL run after that
    };
    const Case cases[] = {
        {"behind", "UnitArea", nullptr},
        {"row missing", "UnitArea", "DELETE FROM TableVersions WHERE TableName = 'UnitArea'"},
        {"row named in other case", "UnitArea", "UPDATE TableVersions SET TableName = 'unitAREA' WHERE TableName = 'UnitArea'"},
        {"version not a number", "UnitArea", "UPDATE TableVersions SET UserMajorVersion = 'x' WHERE TableName = 'UnitArea'"},
        {"table named in other case", "UNITAREA", nullptr},
    };
    // The cases share one database, so each round first clears away what the round before left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->exec("DROP TABLE UnitArea");
        // LOWER also catches a row spelled 'unitAREA', which an exact comparison could leave
        // behind beside the new one.
        db->exec("DELETE FROM TableVersions WHERE LOWER(TableName) = 'unitarea'");
        // The replacement changes each occurrence in the DDL, also inside longer names. SQLite
        // ignores letter case in names, so the queries below still find the table and its columns.
        for (const QString& s : FindSchemaTable("UnitArea")->ddl(320))
            db->exec(QString(s).replace("UnitArea", QLatin1String(c.tableName)));
        // Must come before the case's own SQL, which deletes or alters this row.
        SetTableUserMajorVersion(*db, "UnitArea", 320);
        db->exec("INSERT INTO UnitArea (UnitName, UnitToSI, SmallUnit) VALUES ('m2', 1, 1)");
        if (c.versionRow)
            db->exec(QString::fromLatin1(c.versionRow));
        const auto others = db->select("SELECT * FROM TableVersions WHERE LOWER(TableName) <> 'unitarea' ORDER BY TableName").rows;
        EXPECT_TRUE(UpdateDatabase(*db));
        EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join("|").toStdString();
        EXPECT_EQ(GetTableUserMajorVersion(*db, "UnitArea"), 321);
        // Tells an upgrade from a new creation: the step to 321 adds 'ha' and 'acres' to the 'm2'
        // put in above. A table made anew would hold 'sq ft' as well.
        EXPECT_EQ(db->select("SELECT UnitName FROM UnitArea ORDER BY UnitAreaID").rows,
                  (QList<QVariantList>{{"m2"}, {"ha"}, {"acres"}}));
        EXPECT_EQ(db->select("SELECT * FROM TableVersions WHERE LOWER(TableName) <> 'unitarea' ORDER BY TableName").rows, others);
    }
}

TEST_F(DBUpdateFixture, TheFiveMissingTablesAreCreatedWithTheirRows)
{
    for (const char* t : {"ConnectedUsers", "CustomFields", "PriceTypes", "UnitArea", "SearchQueries"}) {
        // A table name cannot be bound as a parameter, so it is put into the text; the value in
        // the next statement is bound.
        db->exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(t)));
        db->exec("DELETE FROM TableVersions WHERE TableName = :T", {{"T", QLatin1String(t)}});
    }
    {
        auto settings = OpenUserSettings();
        settings->setValue("GUI/CustomLabel3", "Pool size");
        // An empty label counts as none: customdate2 gets its default text below, while label 3
        // arrives as customstring3.
        settings->setValue("GUI/CustomDateLabel2", "");
    }
    UpdateDatabase(*db);
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join("|").toStdString();
    EXPECT_EQ(GetTableUserMajorVersion(*db, "UnitArea"), 321);
    EXPECT_EQ(db->select("SELECT UnitName, UnitToSI, SmallUnit FROM UnitArea ORDER BY UnitAreaID").rows,
              (QList<QVariantList>{{"m2", 1, 1}, {"sq ft", 0.09290304, 1}, {"ha", 10000, 0}, {"acres", 4046.8564224, 0}}));
    EXPECT_EQ(GetTableUserMajorVersion(*db, "PriceTypes"), 500);
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM PriceTypes"), 11);
    // With 11 rows, offset 10 is the last one.
    EXPECT_EQ(db->stringValue("SELECT PriceType FROM PriceTypes ORDER BY PriceTypeID LIMIT 1 OFFSET 10"), "Rent (Yearly)");
    EXPECT_EQ(GetTableUserMajorVersion(*db, "CustomFields"), 530);
    EXPECT_EQ(db->stringValue("SELECT Label FROM CustomFields WHERE ID = 'customstring3'"), "Pool size");
    EXPECT_EQ(db->stringValue("SELECT Label FROM CustomFields WHERE ID = 'customdate2'"), "Custom date 2");
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM CustomFields"), 16);
    EXPECT_EQ(GetTableUserMajorVersion(*db, "ConnectedUsers"), 560);
    EXPECT_EQ(GetTableUserMajorVersion(*db, "SearchQueries"), 460);
}

TEST_F(DBUpdateFixture, OnlyTheLaterStepsOfATableRun)
{
    makeOld("Properties", 320);
    db->exec("INSERT INTO Properties (PropertyID, Caption, FloorAreaValue) VALUES (5, 'kept', 12.5)");
    // Checks the starting point: if the old form already had this column, the test would not show
    // that a later step adds it.
    EXPECT_FALSE(db->hasColumn("Properties", "PlotAreaUnitID"));
    UpdateDatabase(*db);
    EXPECT_EQ(GetTableUserMajorVersion(*db, "Properties"), 520);
    QStringList expected;
    for (const auto& c : FindSchemaTable("Properties")->columns)
        expected << c.name;
    QStringList have = db->columns("Properties");
    // Columns added by ALTER TABLE come last, whatever their place in the schema's list, so both
    // lists are sorted and just the names are compared.
    std::sort(have.begin(), have.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(have, expected);
    EXPECT_EQ(db->stringValue("SELECT Caption || '/' || FloorAreaValue FROM Properties WHERE PropertyID = 5"), "kept/12.5");
}

TEST_F(DBUpdateFixture, HotlistGetsThePairIndexInPlaceOfThePropertyIndex)
{
    makeOld("EnquiryProperties", 100);
    // Reads the names anew at each call, so the same lambda serves before and after the upgrade.
    auto indexes = [&] {
        QStringList names;
        for (const auto& r : db->select("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'EnquiryProperties' "
                                        "ORDER BY name").rows)
            names << r[0].toString();
        return names;
    };
    EXPECT_EQ(indexes(), (QStringList{"EnquiryProperties_EnquiryID", "EnquiryProperties_PropertyID"}));
    // The rows repeat an enquiry and a property, but no pair of the two.
    db->exec("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (1, 5), (1, 6), (2, 5)");
    UpdateDatabase(*db);
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join("|").toStdString();
    EXPECT_EQ(GetTableUserMajorVersion(*db, "EnquiryProperties"), 101);
    EXPECT_EQ(indexes(), (QStringList{"EnquiryProperties_EnquiryID", "EnquiryProperties_PropertyEnquiry"}));
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM EnquiryProperties"), 3);
    // The duplicate test of a hotlist row seeks on the pair; a hotlist is still
    // read by the enquiry index, in the order its rows were added.
    auto plan = [&](const char* sql) { return db->select(QStringLiteral("EXPLAIN QUERY PLAN ") + sql).rows.last().last().toString(); };
    // The last column of EXPLAIN QUERY PLAN is the readable detail, which names the index chosen.
    EXPECT_TRUE(plan("SELECT 1 FROM EnquiryProperties WHERE EnquiryID = 1 AND PropertyID = 5").contains("EnquiryProperties_PropertyEnquiry"));
    EXPECT_TRUE(plan("SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = 1").contains("EnquiryProperties_EnquiryID"));
    // The pair index also takes over the search by property alone, now that the property index is
    // gone.
    EXPECT_TRUE(plan("SELECT EnquiryID FROM EnquiryProperties WHERE PropertyID = 5").contains("EnquiryProperties_PropertyEnquiry"));
    // Property 2 is added last though it has the lowest number. Read in the order of adding, the
    // list is 5, 6, 2; read in the order of the property it would be 2, 5, 6.
    db->exec("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (1, 2)");
    EXPECT_EQ(db->select("SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = 1").rows,
              (QList<QVariantList>{{5}, {6}, {2}}));
    // A new data location is made with the same indexes.
    TestDataLocation fresh;
    auto made = fresh.connect();
    EXPECT_EQ(GetTableUserMajorVersion(*made, "EnquiryProperties"), 101);
    EXPECT_EQ(made->intValue("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                             "('EnquiryProperties_EnquiryID', 'EnquiryProperties_PropertyEnquiry')"),
              2);
    EXPECT_EQ(made->intValue("SELECT COUNT(*) FROM sqlite_master WHERE name = 'EnquiryProperties_PropertyID'"), 0);
}

TEST_F(DBUpdateFixture, TheOldestTablesAreRenamedAndCopied)
{
    replace("Properties",
            "CREATE TABLE Properties (PropertyID INTEGER PRIMARY KEY, Caption VARCHAR(100), TypeID INTEGER, StatusStateID INTEGER, "
            "Address VARCHAR(100), Advertise BOOLEAN, InvoiceToVendor BOOLEAN, Outdoors TEXT, InclusionNotes TEXT, "
            "Description2 TEXT, FloorArea VARCHAR(25), PlotArea VARCHAR(25))",
            100);
    // This index bears the name of its column. After the upgrade it is looked for under the
    // column's new name, PropertyStatusID.
    db->exec("CREATE INDEX StatusStateID ON Properties (StatusStateID)");
    db->exec("INSERT INTO Properties (PropertyID, TypeID, StatusStateID, Address, Advertise) VALUES (1, 4, 2, 'High St 1', 1)");
    // ParterMobile has to keep this spelling: it is the old column whose value '0123' is read from
    // PartnerMobile after the upgrade.
    replace("Contacts", "CREATE TABLE Contacts (ContactID INTEGER PRIMARY KEY, Title VARCHAR(10), FirstName VARCHAR(50), "
                        "MiddleName VARCHAR(25), LastName VARCHAR(50), Name VARCHAR(100), PartnerName VARCHAR(50), "
                        "HomeStreet VARCHAR(50), ParterMobile VARCHAR(25))", 100);
    // No column list, so the values must follow the order of the CREATE TABLE above.
    db->exec("INSERT INTO Contacts VALUES (1, 'Mr', 'John', '', 'O''Neill', 'John O''Neill', '', 'Elm Road', '0123')");
    replace("DefaultTemplates", "CREATE TABLE DefaultTemplates (Properties VARCHAR(250))", 100);
    db->exec("INSERT INTO DefaultTemplates VALUES ('Brochure.rtm')");
    databaseUpgradeHooks().composeDearName = [](const QString& title, const QString&, const QString&, const QString& last,
                                                const QString&) { return QStringLiteral("Dear %1 %2").arg(title, last); };
    UpdateDatabase(*db);
    // The hook is shared by the whole program; left set, it would reach the upgrades of later
    // tests.
    databaseUpgradeHooks().composeDearName = nullptr;
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join("|").toStdString();
    const SqlRows p = db->select("SELECT PropertyTypeID, PropertyStatusID, Street, Promote, Custom10, Modified FROM Properties");
    EXPECT_EQ(p.rows[0].mid(0, 4), (QVariantList{4, 2, "High St 1", 1}));
    // These columns have no counterpart in the old table, so the copied row holds NULL in them.
    EXPECT_TRUE(p.rows[0][4].isNull() && p.rows[0][5].isNull());
    for (const char* gone : {"Address", "TypeID", "Advertise", "InvoiceToVendor", "Outdoors", "Description2"})
        EXPECT_FALSE(db->hasColumn("Properties", gone)) << gone;
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'PropertyStatusID'"), 1);
    EXPECT_EQ(db->stringValue("SELECT HomeStreet || '/' || PartnerMobile || '/' || DearName FROM Contacts"),
              "Elm Road/0123/Dear Mr O'Neill");
    EXPECT_EQ(GetTableUserMajorVersion(*db, "Contacts"), 241);
    // The old table's single value, from its column Properties, becomes the row of type 1; the row
    // of type 2 is added by the upgrade.
    EXPECT_EQ(db->select("SELECT TypeID, Name FROM DefaultTemplates ORDER BY TypeID").rows,
              (QList<QVariantList>{{1, "Brochure.rtm"}, {2, "Letters\\Response Letter (A4 Paper).rtm"}}));
}

TEST_F(DBUpdateFixture, AgencyStepsFillTheirTextsAndTakeTheLogoIntoTheDatabase)
{
    makeOld("Agency", 501);
    QTemporaryFile logo(QDir::tempPath() + "/logoXXXXXX.png");
    // The file gets its real name when it is opened, so this comes before fileName() is used.
    ASSERT_TRUE(logo.open());
    logo.write("PNGBYTES");
    // Closing writes the buffered bytes out for the upgrade to read. The file itself stays until
    // the object is destroyed.
    logo.close();
    db->exec("INSERT INTO Agency (AgencyName, LogoFileName) VALUES ('A', :F)", {{"F", logo.fileName()}});
    UpdateDatabase(*db);
    EXPECT_EQ(GetTableUserMajorVersion(*db, "Agency"), 530);
    EXPECT_TRUE(db->stringValue("SELECT EmailEnquiryAttachmentMessage FROM Agency")
                    .startsWith("Dear $VornCustomerDearName$,\r\n\r\nIn response to your enquiry"));
    // The path gives way to a fixed name, as the picture's bytes are now in LogoImageFile.
    EXPECT_EQ(db->stringValue("SELECT LogoFileName FROM Agency"), "VornAgencyLogo.png");
    EXPECT_EQ(db->value("SELECT LogoImageFile FROM Agency").toByteArray(), QByteArray("PNGBYTES"));
    EXPECT_EQ(db->stringValue("SELECT EnquiryPrintTemplate FROM Agency"), "Promotion\\Listings\\Listings 3 X 3 (A4 Paper).rtm");
}

TEST_F(DBUpdateFixture, AFailedStepLeavesItsTableAtTheOldVersionAndStopsTheUpgrade)
{
    // No name column: the step's INSERT fails after its column was added.
    replace("DefaultTemplates", "CREATE TABLE DefaultTemplates (Other TEXT)", 100);
    makeOld("Enquiries", 320);
    EXPECT_FALSE(UpdateDatabase(*db));
    // An ASSERT, as the next line reads the first text and there must be one.
    ASSERT_EQ(prompts->texts().size(), 1);
    EXPECT_TRUE(prompts->texts()[0].startsWith("Cannot update database.\nException EDatabaseError: "));
    EXPECT_EQ(GetTableUserMajorVersion(*db, "DefaultTemplates"), 100);
    // The column added before the failing INSERT is gone again: the step is undone as a whole, so
    // it can be run again from the start.
    EXPECT_FALSE(db->hasColumn("DefaultTemplates", "TypeID"));
    EXPECT_EQ(GetTableUserMajorVersion(*db, "Enquiries"), 320);   // a later table: skipped
    // Once the cause is gone the next opening finishes the work.
    db->exec("ALTER TABLE DefaultTemplates ADD COLUMN Name VARCHAR(250)");
    UpdateDatabase(*db);
    // The texts add up over both runs, so a count still at 1 means the second run reported
    // nothing.
    EXPECT_EQ(prompts->texts().size(), 1);
    EXPECT_EQ(GetTableUserMajorVersion(*db, "DefaultTemplates"), 530);
    EXPECT_EQ(GetTableUserMajorVersion(*db, "Enquiries"), 410);
}

TEST_F(DBUpdateFixture, CopiesUpgradingAtOnceRunEachStepOnce)
{
    makeOld("PropertyEventTypes", 100);
    makeOld("Enquiries", 100);
    // Closes the fixture's own connection, so that just the four copies work on the file; it is
    // opened again after they have ended.
    db.reset();
    std::vector<std::thread> copies;
    // Counted from several threads, hence atomic.
    std::atomic<int> failures = 0;
    // The copies start upgrading together: on a busy machine one copy could
    // otherwise be done before another has opened its connection.
    std::latch allOpen(4);
    for (int i = 0; i < 4; ++i)
        copies.emplace_back([&] {
            std::unique_ptr<DbConnection> c;
            // An exception that leaves a thread's function ends the whole program, so both parts
            // catch theirs and count it.
            try {
                c = std::make_unique<DbConnection>(loc.databaseFile());
            } catch (...) {
                ++failures;
            }
            // Reached after a failed opening too. The latch waits for four arrivals, and a copy
            // that stayed away would block the others for good.
            allOpen.arrive_and_wait();
            try {
                if (c)
                    UpdateDatabase(*c);
            } catch (...) {
                ++failures;
            }
        });
    for (auto& t : copies)
        t.join();
    db = loc.connect();
    EXPECT_EQ(failures, 0);
    // The copies' return values are not looked at; a step that failed in one of them would show
    // here as a prompt.
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join("|").toStdString();
    // Four copies found the table at version 100. A step run by more than one of them could leave
    // this row more than once.
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM PropertyEventTypes WHERE PropertyEventType = 'Open house'"), 1);
    EXPECT_EQ(GetTableUserMajorVersion(*db, "Enquiries"), 410);
}

TEST_F(DBUpdateFixture, OldAgencyMailAddressesMoveIntoTheUserOptions)
{
    TDataMod dm;   // installs the program's hand-over
    makeOld("Agency", 460);
    db->exec("INSERT INTO Agency (AgencyName, EmailEnquiryFromAddress, EmailEnquiryBccAddress) VALUES "
             "('A', 'office@agency.example', 'copy@agency.example')");
    const QString savedServer = SMTPServer;
    SMTPServer = "smtp.agency.example";
    // Starts at a value other than the 1 expected below, so that the 1 must come from the upgrade.
    EmailSendMethod = 0;
    UpdateDatabase(*db);
    EXPECT_EQ(SMTPFromAddress, "office@agency.example");
    EXPECT_EQ(SMTPBccAddress, "copy@agency.example");
    EXPECT_EQ(EmailSendMethod, 1);
    EXPECT_EQ(GetTableUserMajorVersion(*db, "Agency"), 530);
    SMTPServer = savedServer;
}
