/*
 * Checks that the designs, templates, queries and category files installed under the system folder
 * work with the code that reads them. The design tests import a design into a temporary folder and
 * look for the tags and blocks the code fills in. The query test loads the shipped SQL and runs it
 * on a small SQLite database made in the test. The category tests open the files through
 * TDataModWebCategories with scripted prompts in place, and take a recorded prompt as a failure.
 * The last test also runs each category's stored query on a property database, which ties the
 * category names to the market names.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "DtaModWebCategories.h"
#include "HTMLTemplates.h"
#include "HTMLUtils.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "DbConnection.h"
#include "WebCategories.h"
#include "WebDesign.h"
#include "WebTestSupport.h"

using namespace webtest;

namespace {

// An empty name gives the folder itself with its closing slash, which is what the query test hands
// to SetWebPublishingSystemFolder.
QString shipped(const QString& name)
{
    return TestEnv::systemDir() + QStringLiteral("/System/Web Publishing/") + name;
}

// Each Begin comment has its End, in order, and blocks of one name do not nest.
QString unbalancedBlocks(const QString& text)
{
    // The name is everything after Begin or End, digits and underscores included, so
    // BeginSearch_status opens a block called Search_status. Comments that start with other words
    // do not match and are passed over.
    static const QRegularExpression comment(QStringLiteral("<!--\\s*(Begin|End)(\\w+)\\s*-->"));
    // Used as a stack: the block opened last is at the end and has to be closed first.
    QStringList open;
    auto it = comment.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString name = m.captured(2);
        if (m.captured(1) == QLatin1String("Begin")) {
            // The whole stack is searched, not just its end, so a block is refused inside another
            // of its own name at any depth. Blocks of different names may nest.
            if (open.contains(name))
                return QStringLiteral("nested ") + name;
            open << name;
        } else {
            // Catches an End with nothing open as well as crossed blocks: BeginA, BeginB, EndA
            // gives "unexpected EndA", because B is still the last one open.
            if (open.isEmpty() || open.last() != name)
                return QStringLiteral("unexpected End") + name;
            open.removeLast();
        }
    }
    // An empty result means balanced. Otherwise the names left over are listed from the outermost
    // in, as in "unclosed Images,Rooms".
    return open.isEmpty() ? QString() : QStringLiteral("unclosed ") + open.join(QLatin1Char(','));
}

} // namespace

TEST(ShippedDesignTest, NewDesignImportsWithCompleteTemplates)
{
    const QString folder = TestEnv::makeTempDir() + QStringLiteral("/Design");
    WebDesign d;
    // An ASSERT, because everything below reads the design this call fills.
    ASSERT_TRUE(ImportWebDesign(d, shipped(QStringLiteral("New Design.vwd")), folder, true));
    EXPECT_EQ(d.Options.WebDesignFileVersion, 612);
    EXPECT_EQ(d.Options.HTMLEncoding, QStringLiteral("utf-8"));
    EXPECT_EQ(d.PropertiesPerPage(), 12);
    EXPECT_FALSE(StyleToCss(QStringLiteral("body"), false, d.style(Style_Category_Default)).isEmpty());

    for (int i = 0; i < WebTemplateCount; ++i) {
        const auto index = static_cast<TWebTemplateIndex>(i);
        const QString text = d.Templates[index];
        // Comparing with an empty string rather than testing a flag makes a failure print which
        // block is wrong, beside the template's file name.
        EXPECT_EQ(unbalancedBlocks(text), QString()) << WebTemplateFileName(index).toStdString();
        // Fails only for a template that has the start of a field tag and no closing quote and
        // brace anywhere in it. A template without field tags passes.
        EXPECT_FALSE(text.contains(QStringLiteral("{property Field=")) && !text.contains(QStringLiteral("\"}")))
            << WebTemplateFileName(index).toStdString();
    }
    const QString category = d.Templates[CategoryTemplate];
    const QString property = d.Templates[PropertyTemplate];
    EXPECT_TRUE(HasXhtmlDoctype(category));
    EXPECT_TRUE(HasXhtmlDoctype(property));
    // Only the presence of each tag is checked, not its place or how often it occurs. A tag
    // dropped from the shipped page fails here under its own name.
    for (const char* tag : {"{category.head}", "{category.navigation.search}", "{category.navigation.home}",
                            "{category.navigation.topcategory}", "{category.navigation.first}", "{category.navigation.previous}",
                            "{category.navigation.next}", "{category.navigation.last}", "{category.crumbtrail}",
                            "{category.subcategories}", "{category.properties}", "{category.custom.top}", "{category.custom.bottom}",
                            "{category.align}", "{agency.name}", "{agency.disclaimer}"})
        EXPECT_TRUE(category.contains(QLatin1String(tag))) << tag;
    for (const char* tag : {"{property.head}", "{property.navigation.search}", "{property.navigation.home}",
                            "{property.navigation.topcategory}", "{property.navigation.category}", "{property.navigation.first}",
                            "{property.navigation.previous}", "{property.navigation.next}", "{property.navigation.last}",
                            "{property.crumbtrail}", "{property.defaultImage}", "{property.images}", "{property.rooms}",
                            "{property.features}", "{property.inclusions}", "{property.services}", "{property.image.link.begin}"})
        EXPECT_TRUE(property.contains(QLatin1String(tag))) << tag;
    // The names come from the design's own search items, so an item added there needs its field
    // and its block in the shipped form too. For an item named status these are
    // {search.status.field} and BeginSearch_status.
    for (int i = 0; i < d.WebSearchItems.Count(); ++i) {
        const QString name = d.WebSearchItems.GetItem(i).Name;
        EXPECT_TRUE(d.Templates[SearchForm].contains(QStringLiteral("{search.%1.field}").arg(name))) << name.toStdString();
        EXPECT_TRUE(d.Templates[SearchForm].contains(QStringLiteral("<!-- BeginSearch_%1 -->").arg(name))) << name.toStdString();
    }
    // The field tags of the listing cell all parse.
    EXPECT_NO_THROW(ReplaceFieldTags(d.Templates[CategoryProperty], QStringLiteral("property"), [](const QString& c) { return c; }));
}

TEST(ShippedDesignTest, QueriesRunOnThePropertyTables)
{
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/properties.sqlite");
    {
        // The writing connection lives in its own scope, so it is closed before the file is opened
        // again read-only.
        DbConnection rw(file, DbConnection::Mode::Create);
        // SQLite refuses a statement that names an unknown table or column even when the tables
        // are empty, so most tables need no rows. A column newly used by a shipped query has to be
        // added here. The default image has ID 7 while the property has ID 1, so a join on the
        // wrong ID finds no picture.
        const char* ddl[] = {
            "CREATE TABLE Properties (PropertyID INTEGER PRIMARY KEY, Caption VARCHAR(100), Price REAL, MarketID INTEGER, "
            "LocationID INTEGER, PropertyTypeID INTEGER, PropertyStatusID INTEGER, AgeID INTEGER, PriceTypeID INTEGER, "
            "FloorAreaUnitID INTEGER, PlotAreaUnitID INTEGER, DefaultImageID INTEGER, BranchID INTEGER, Modified TEXT)",
            "CREATE TABLE Markets (MarketID INTEGER PRIMARY KEY, Market VARCHAR(25))",
            "CREATE TABLE Locations (LocationID INTEGER PRIMARY KEY, Location VARCHAR(25))",
            "CREATE TABLE PropertyTypes (PropertyTypeID INTEGER PRIMARY KEY, PropertyType VARCHAR(25))",
            "CREATE TABLE PropertyStatuses (PropertyStatusID INTEGER PRIMARY KEY, PropertyStatus VARCHAR(25))",
            "CREATE TABLE Ages (AgeID INTEGER PRIMARY KEY, Age VARCHAR(25))",
            "CREATE TABLE PriceTypes (PriceTypeID INTEGER PRIMARY KEY, PriceType VARCHAR(50))",
            "CREATE TABLE UnitArea (UnitAreaID INTEGER PRIMARY KEY, UnitName VARCHAR(30))",
            "CREATE TABLE Images (ImageID INTEGER PRIMARY KEY, PropertyID INTEGER, ImageCaption VARCHAR(100), ImageFileName TEXT, SortID INTEGER)",
            "CREATE TABLE Rooms (RoomID INTEGER PRIMARY KEY, PropertyID INTEGER, RoomTypeID INTEGER, FloorID INTEGER, "
            "Dimensions VARCHAR(25), Comments TEXT, SortID INTEGER, ImageFileName TEXT)",
            "CREATE TABLE RoomTypes (RoomTypeID INTEGER PRIMARY KEY, RoomType VARCHAR(25))",
            "CREATE TABLE Floors (FloorID INTEGER PRIMARY KEY, Floor VARCHAR(25))",
            "CREATE TABLE Features (FeatureID INTEGER PRIMARY KEY, Feature VARCHAR(50))",
            "CREATE TABLE Services (ServiceID INTEGER PRIMARY KEY, Service VARCHAR(50))",
            "CREATE TABLE Inclusions (InclusionID INTEGER PRIMARY KEY, Inclusion VARCHAR(50))",
            "CREATE TABLE PropertyFeatures (PropertyID INTEGER, FeatureID INTEGER)",
            "CREATE TABLE PropertyServices (PropertyID INTEGER, ServiceID INTEGER)",
            "CREATE TABLE PropertyInclusions (PropertyID INTEGER, InclusionID INTEGER)",
            "CREATE TABLE Agency (AgencyID INTEGER PRIMARY KEY, AgencyName VARCHAR(50), Slogan VARCHAR(50), Disclaimer TEXT, "
            "MainBranchID INTEGER, LogoFileName TEXT)",
            "CREATE TABLE Branches (BranchID INTEGER PRIMARY KEY, BranchName VARCHAR(50), BranchEmail VARCHAR(50))",
            "INSERT INTO Markets VALUES (1, 'For sale')",
            "INSERT INTO Images VALUES (7, 1, 'Front', 'front.jpg', 1)",
            "INSERT INTO Properties (PropertyID, Caption, Price, MarketID, DefaultImageID) VALUES (1, 'Cottage', 250000, 1, 7)",
            "INSERT INTO Features VALUES (1, 'Garden')",
            "INSERT INTO PropertyFeatures VALUES (1, 1)",
        };
        // Run in array order: the tables have to exist before the inserts at the end.
        for (const char* sql : ddl)
            rw.exec(QLatin1String(sql));
    }
    // Read-only, so a shipped query that tried to write would throw in the loop below.
    DbConnection db(file, DbConnection::Mode::ReadOnly);

    WebDesign d;
    // Both folders have to be set before LoadTemplates, which is given nothing but the design.
    SetWebDesignPaths(d, TestEnv::makeTempDir());
    SetWebPublishingSystemFolder(shipped(QString()));
    LoadTemplates(d);
    for (int i = 0; i < WebQueryCount; ++i) {
        const auto index = static_cast<TWebQueryIndex>(i);
        // The parameters are made from the text of each query as well as the ID, since the loop
        // covers every query of the design, whether or not it asks for a property.
        const QString& sql = d.Templates[index];
        EXPECT_NO_THROW(db.select(sql, PropertyIDParams(sql, QStringLiteral("1")))) << WebQueryFileName(index).toStdString();
    }
    // Property 1 leads to market 1, "For sale", and through DefaultImageID 7 to front.jpg with the
    // caption "Front". Its location, type and other lookups are null, so an inner join on one of
    // them would lose the row and stop the test at the size check.
    const SqlRows row = db.select(d.Templates[PropertiesSQL], PropertyIDParams(d.Templates[PropertiesSQL], QStringLiteral("1")));
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row.value(0, QStringLiteral("Market")).toString(), QStringLiteral("For sale"));
    EXPECT_EQ(row.value(0, QStringLiteral("DefaultImageFileName")).toString(), QStringLiteral("front.jpg"));
    EXPECT_EQ(row.value(0, QStringLiteral("DefaultImageCaption")).toString(), QStringLiteral("Front"));
    // The link row (1, 1) joins property 1 to feature 1, "Garden".
    const SqlRows features = db.select(d.Templates[FeaturesSQL], PropertyIDParams(d.Templates[FeaturesSQL], QStringLiteral("1")));
    ASSERT_EQ(features.size(), 1);
    EXPECT_EQ(features.value(0, QStringLiteral("Feature")).toString(), QStringLiteral("Garden"));
}

TEST(ShippedDesignTest, NewCategoriesOpenAtTheCurrentVersion)
{
    // Made before the module, so that a question asked while the file opens is recorded instead of
    // shown.
    ScopedScriptedPrompts prompts;
    TDataModWebCategories module;
    module.OpenWebCategoriesFile(shipped(QStringLiteral("New Categories.vca")));
    // No prompt may appear: a new file has to open without asking the user anything.
    EXPECT_TRUE(prompts->records().empty());
    EXPECT_EQ(module.GetTableUserMajorVersion(), WebCategoriesTableVersion);
    // The category without a parent is the root. The count below shows that it is the only row, so
    // a new file starts with the root alone.
    EXPECT_EQ(module.GetWebCategoriesValue(QStringLiteral("SELECT FileNamePrefix FROM WebCategories WHERE ParentID IS NULL")),
              QStringLiteral("index"));
    EXPECT_EQ(module.GetWebCategoriesValue(QStringLiteral("SELECT COUNT(*) FROM WebCategories")), QStringLiteral("1"));
}

// The designs and categories file the options name by default are shipped, so
// publishing and the quick view work before the user has chosen anything.
TEST(ShippedDesignTest, DefaultDesignsAndCategoriesAreShipped)
{
    const QString web = TestEnv::systemDir() + QStringLiteral("/Web/");
    for (const char* name : {"Designs/Basic Version 6.vwd", "Designs/Basic Quick View Version 6.vwd"}) {
        WebDesign d;
        // An EXPECT, so that a failure in the first design does not keep the second from being
        // tried.
        EXPECT_TRUE(ImportWebDesign(d, web + QLatin1String(name), TestEnv::makeTempDir() + QStringLiteral("/Design"), true))
            << name;
        EXPECT_FALSE(d.Templates[PropertyTemplate].isEmpty()) << name;
    }

    ScopedScriptedPrompts prompts;
    TDataModWebCategories module;
    module.OpenWebCategoriesFile(web + QStringLiteral("Categories/Multi Level - For Sale To Rent.vca"));
    EXPECT_TRUE(prompts->records().empty());
    EXPECT_EQ(module.GetTableUserMajorVersion(), WebCategoriesTableVersion);
    // The root's ID is read from the file and put into the next query, so the test does not depend
    // on its value.
    const QString root = module.GetWebCategoriesValue(QStringLiteral("SELECT ID FROM WebCategories WHERE ParentID IS NULL"));
    // The inner SELECT sorts by SortID before the names are joined, so one string checks the
    // names, their number and their order.
    EXPECT_EQ(module.GetWebCategoriesValue(
                  QStringLiteral("SELECT group_concat(Name, '|') FROM (SELECT Name FROM WebCategories WHERE ParentID = '%1' "
                                 "ORDER BY SortID)").arg(root)),
              QStringLiteral("For Sale|To Rent"));

    // Each category finds the properties of its market in a real property database.
    TestDataLocation loc;
    const auto db = loc.connect();
    DbConnection& rw = *db;
    // The market is looked up by name. If the database has no such market, nothing is inserted and
    // the row count below fails.
    rw.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, MarketID) SELECT 1, 'Cottage', MarketID FROM Markets "
                           "WHERE Market = 'For Sale'"));
    // The category is called "To Rent" but the market "To Let"; the stored query has to bridge the
    // two.
    rw.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, MarketID) SELECT 2, 'Flat', MarketID FROM Markets "
                           "WHERE Market = 'To Let'"));
    for (const auto& [name, id] : {std::pair{"For Sale", 1}, std::pair{"To Rent", 2}}) {
        const QString sql =
            module.GetWebCategoriesValue(QStringLiteral("SELECT Query FROM WebCategories WHERE Name = '%1'").arg(QLatin1String(name)));
        // The query text comes from the categories file but runs on the property database. With
        // one property in each market, For Sale must give only property 1 and To Rent only
        // property 2.
        const SqlRows rows = rw.select(sql);
        ASSERT_EQ(rows.size(), 1) << name;
        EXPECT_EQ(rows.value(0, QStringLiteral("PropertyID")).toInt(), id) << name;
    }
}
