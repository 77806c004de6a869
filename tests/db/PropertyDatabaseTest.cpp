/*
 * Checks a newly made property database against the schema tables that PropertyDatabaseSchema()
 * describes, and the DDL those tables yield for older versions. Each database test makes its own
 * TestDataLocation and queries the real file through connect(), so rows inserted by one test do
 * not reach another. The last test opens no database: it looks tables up with FindSchemaTable()
 * and inspects the generated statements as text.
 */
#include "DbSchema.h"
#include "PropertyDatabase.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "DbConnection.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(PropertyDatabase, NewDatabaseHoldsEveryTableAtItsVersionWithTheSingleRows)
{
    TestDataLocation loc;
    auto db = loc.connect();
    const auto& schema = PropertyDatabaseSchema();
    // Without a lower bound an empty schema list would let the loop below pass without checking a
    // single table.
    EXPECT_GE(schema.size(), 50);
    for (const auto& t : schema) {
        // Stops the test here, because the version and column queries below mean nothing for a
        // table that does not exist.
        ASSERT_TRUE(db->hasTable(t.name)) << t.name.toStdString();
        EXPECT_EQ(db->intValue("SELECT UserMajorVersion FROM TableVersions WHERE TableName = :T", {{"T", t.name}}), t.version)
            << t.name.toStdString();
        QStringList expected;
        for (const auto& c : t.columns)
            expected << c.name;
        // Comparing two QStringLists also compares their order, so a column added in a different
        // position fails as well as a missing one.
        EXPECT_EQ(db->columns(t.name), expected) << t.name.toStdString();
    }
    for (const char* single : {"Agency", "PropertyDefaults", "PropertyKey", "PropertyEventKey"})
        EXPECT_EQ(db->intValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(single))), 1) << single;
    EXPECT_EQ(db->intValue("SELECT LastKey FROM PropertyKey"), 0);
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM PriceTypes"), 11);
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM CustomFields"), 16);
    EXPECT_EQ(db->stringValue("SELECT UnitName FROM UnitArea WHERE UnitAreaID = 1"), "m2");
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM PropertyEventTypes WHERE PropertyEventType = 'Open house'"), 1);
    EXPECT_EQ(db->stringValue("SELECT Name FROM DefaultTemplates WHERE TypeID = 2"), "Letters\\Response Letter (A4 Paper).rtm");
    // Defaults of the columns apply to new rows.
    db->exec("INSERT INTO Properties (PropertyID, Caption) VALUES (7, 'x')");
    // The insert names only PropertyID and Caption, so the 20 can only come from the default in
    // the table's definition.
    EXPECT_EQ(db->intValue("SELECT PropertyVAT FROM Properties WHERE PropertyID = 7"), 20);
    EXPECT_EQ(db->intValue("SELECT TotalVendorCosts FROM Properties WHERE PropertyID = 7"), 0);
    EXPECT_EQ(db->stringValue("SELECT EnquiryEmailTemplate FROM Agency"), "Promotion\\Listings\\Listings 3 X 3 (A4 Paper).rtm");
    // Every child table of a property is indexed on PropertyID.
    for (const char* child : {"Images", "Rooms", "PropertyFeatures", "PropertyServices", "PropertyInclusions",
                              "PropertyEvents", "PropertySelections", "EnquiryProperties"}) {
        // In SQLite's query plan the last column of a row is its description. A lookup through an
        // index reads "USING INDEX" there, while a full scan has no such word.
        const auto plan = db->select(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM %1 WHERE PropertyID = 1").arg(QLatin1String(child)));
        ASSERT_FALSE(plan.isEmpty());
        EXPECT_TRUE(plan.rows.last().last().toString().contains("INDEX")) << child;
    }
}

TEST(PropertyDatabase, EmailsToColumnKeepsItsNameQuoted)
{
    TestDataLocation loc;
    auto db = loc.connect();
    db->exec("INSERT INTO Emails (\"To\", Subject) VALUES (:To, :S)", {{"To", "a@b.c"}, {"S", "Hi"}});
    EXPECT_EQ(db->stringValue("SELECT \"To\" FROM Emails"), "a@b.c");
    // Both lookups ignore case, yet the definition gives back the stored spelling. The quotes must
    // stay because TO is an SQL keyword.
    EXPECT_EQ(FindSchemaTable("emails")->column("to")->definition(), "\"To\" VARCHAR(100)");
}

TEST(PropertyDatabase, CreationRefusesAnExistingFileAndLeavesNothingHalfMade)
{
    TestDataLocation loc;
    // The location already has its database file before any connect(), so creation must refuse it.
    EXPECT_THROW(CreatePropertyDatabase(loc.databaseFile(), TestDatabaseDefinitionsDir()), EDatabaseError);
    const QString dir = TestEnv::makeTempDir();
    // A broken script: no database file appears.
    QFile f(dir + "/Default Data.sql");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("INSERT INTO Agency (Nope) VALUES (1);");
    f.close();
    EXPECT_THROW(CreatePropertyDatabase(dir + "/p.sqlite", dir), EDatabaseError);
    EXPECT_FALSE(QFile::exists(dir + "/p.sqlite"));
    // The ".new" name is checked too, so a failed creation may leave neither the final file nor
    // one under that name.
    EXPECT_FALSE(QFile::exists(dir + "/p.sqlite.new"));
}

TEST(DbSchema, OlderVersionsLeaveOutLaterColumnsAndIndexes)
{
    const TableDef* p = FindSchemaTable("PROPERTIES");
    ASSERT_NE(p, nullptr);
    const QStringList at320 = p->ddl(320);
    EXPECT_TRUE(at320[0].contains("FloorAreaSIValue"));
    EXPECT_FALSE(at320[0].contains("PlotAreaSIValue"));
    EXPECT_FALSE(at320[0].contains("Modified"));
    EXPECT_TRUE(p->ddl()[0].contains("Modified TIMESTAMP"));
    // The index is absent at version 116 and present at 117, which pins the exact step. The
    // statements are joined because the index's place in the list does not matter.
    EXPECT_FALSE(p->ddl(116).join(";").contains("INDEX PropertyStatusID"));
    EXPECT_TRUE(p->ddl(117).join(";").contains("INDEX PropertyStatusID"));
    EXPECT_EQ(p->primaryKey(), QStringList{"PropertyID"});
    EXPECT_EQ(p->column("PropertyVAT")->defaultValue().toDouble(), 20.0);
    EXPECT_EQ(FindSchemaTable("Agency")->column("ReplaceEuroCharacterWithEUR")->defaultValue(), QVariant(true));
    // The default comes back as plain text, without the quotes an SQL literal needs.
    EXPECT_EQ(FindSchemaTable("Agency")->column("EnquiryEmailTemplate")->defaultValue().toString(),
              "Promotion\\Listings\\Listings 3 X 3 (A4 Paper).rtm");
}
