/*
 * Runs the SQL built for the property list against a real SQLite database and compares the
 * property IDs that come back. Tests that run a query create their own in-memory database with
 * four properties, fill a PropertyListQueryInput, turn it into a SqlClause with
 * BuildPropertyListSQL and pass that to ids(), which binds the parameters and collects the result.
 * Hidden IDs are combined with each kind of list, because hiding has to hold whatever condition
 * the list brings along. The last test needs no database, since it looks only at what the builder
 * rejects or drops.
 */
#include "PropertyListQuery.h"

#include "PropertySearch.h"
#include "VornException.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// A small database with the columns the list query reads.
class ListDb {
public:
    // Qt keeps connections in one registry by name, so a fresh UUID keeps two of these databases
    // from replacing each other. An in-memory SQLite database belongs to its connection alone and
    // therefore starts out empty.
    ListDb() : name_(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(QStringLiteral(":memory:"));
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(db.open());
        exec("CREATE TABLE Properties (PropertyID INTEGER PRIMARY KEY, Caption TEXT, Price REAL, MarketID INTEGER,"
             " PropertyStatusID INTEGER, PropertyTypeID INTEGER, AgeID INTEGER, LocationID INTEGER,"
             " SaleMethodID INTEGER, TenureID INTEGER, BranchID INTEGER, FloorAreaUnitID INTEGER,"
             " PlotAreaUnitID INTEGER, NegotiatorID INTEGER, AgentID INTEGER, VendorID INTEGER, SolicitorID INTEGER,"
             " PurchaserID INTEGER, PurchaserSolicitorID INTEGER, NumBedrooms INTEGER, FloorAreaSIValue REAL)");
        for (const char* t : {"PropertyStatuses (PropertyStatusID INTEGER PRIMARY KEY, PropertyStatus TEXT)",
                              "Markets (MarketID INTEGER PRIMARY KEY, Market TEXT)",
                              "PropertyTypes (PropertyTypeID INTEGER PRIMARY KEY, PropertyType TEXT)",
                              "Ages (AgeID INTEGER PRIMARY KEY, Age TEXT)",
                              "Locations (LocationID INTEGER PRIMARY KEY, Location TEXT)",
                              "SaleMethods (SaleMethodID INTEGER PRIMARY KEY, SaleMethod TEXT)",
                              "Tenures (TenureID INTEGER PRIMARY KEY, Tenure TEXT)",
                              "Branches (BranchID INTEGER PRIMARY KEY, BranchName TEXT)",
                              "UnitArea (UnitAreaID INTEGER PRIMARY KEY, UnitName TEXT)",
                              "Contacts (ContactID INTEGER PRIMARY KEY, Name TEXT, LastName TEXT, HomePhone TEXT,"
                              " HomeMobile TEXT, HomeEmail TEXT)"})
            exec(QStringLiteral("CREATE TABLE ") + QLatin1String(t));
        exec("INSERT INTO Markets VALUES (1, 'Residential'), (2, 'Commercial')");
        exec("INSERT INTO UnitArea VALUES (1, 'm2')");
        exec("INSERT INTO Contacts VALUES (7, 'Ann O''Neill', 'O''Neill', '555', NULL, 'ann@example.com')");
        // Prices are 100 times the ID, bedrooms the ID plus one, and the markets alternate. Only
        // property 1 has a vendor and a floor area unit; the NULLs in the others would make them
        // drop out of the list if a lookup were joined with an inner join.
        exec("INSERT INTO Properties (PropertyID, Caption, Price, MarketID, VendorID, NumBedrooms, FloorAreaUnitID)"
             " VALUES (1, 'a', 100, 1, 7, 2, 1), (2, 'b', 200, 2, NULL, 3, NULL), (3, 'c', 300, 1, NULL, 4, NULL),"
             " (4, 'd', 400, 2, NULL, 5, NULL)");
    }
    ~ListDb()
    {
        // The handle is a temporary that is gone by the end of this statement. Qt wants no handle
        // to a connection left when removeDatabase runs, which is also why the class keeps the
        // name and not the QSqlDatabase.
        QSqlDatabase::database(name_).close();
        QSqlDatabase::removeDatabase(name_);
    }
    void exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(name_));
        // A failure here leaves exec() only; the caller carries on with its next statement.
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    void exec(const char* sql) { exec(QString::fromLatin1(sql)); }
    // Property IDs of the list, in result order, plus one named column of the first row.
    QList<int> ids(const SqlClause& c, QSqlRecord* first = nullptr)
    {
        QSqlQuery q(QSqlDatabase::database(name_));
        EXPECT_TRUE(q.prepare(c.sql)) << q.lastError().text().toStdString() << "\n" << c.sql.toStdString();
        // The placeholders are positional, so the values must be bound in the order in which the
        // clause lists them.
        for (const QVariant& v : c.params)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString() << "\n" << c.sql.toStdString();
        QList<int> out;
        while (q.next()) {
            // The list is still empty only at the first row, so later rows do not overwrite the
            // record. With no rows the caller's record stays as it was.
            if (first && out.isEmpty())
                *first = q.record();
            out << q.value(QStringLiteral("PropertyID")).toInt();
        }
        return out;
    }

private:
    QString name_;
};

PropertyListQueryInput filter(const char* sql, QList<int> hidden = {})
{
    PropertyListQueryInput in;
    in.dataLoadedType = DataLoadedSavedFilter;
    in.filterSQL = QString::fromLatin1(sql);
    in.hiddenIDs = hidden;
    return in;
}

} // namespace

TEST(PropertyListQuery, AllPropertiesCarryLookupColumns)
{
    ListDb db;
    QSqlRecord first;
    PropertyListQueryInput in;
    in.sortField = QStringLiteral("Price");
    in.sortDescending = true;
    EXPECT_EQ(db.ids(BuildPropertyListSQL(in)), (QList<int>{4, 3, 2, 1}));
    in.sortField.clear();
    // Leaves property 1, the one row whose owner and unit lookups have something to find.
    in.hiddenIDs = {2, 3, 4};
    EXPECT_EQ(db.ids(BuildPropertyListSQL(in), &first), QList<int>{1});
    EXPECT_EQ(first.value(QStringLiteral("Market")).toString(), QStringLiteral("Residential"));
    EXPECT_EQ(first.value(QStringLiteral("OwnerName")).toString(), QStringLiteral("Ann O'Neill"));
    EXPECT_EQ(first.value(QStringLiteral("OwnerHomeEmail")).toString(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(first.value(QStringLiteral("FloorAreaUnit")).toString(), QStringLiteral("m2"));
    EXPECT_EQ(first.value(QStringLiteral("Caption")).toString(), QStringLiteral("a"));
    // Checks that the column is there, not that it has a value: property 1 has no status or
    // branch, for example.
    for (const QString& col : PropertyListLookupColumns())
        EXPECT_TRUE(first.contains(col)) << col.toStdString();
}

TEST(PropertyListQuery, SavedFiltersOfEveryShapeKeepHiddenPropertiesOut)
{
    ListDb db;
    struct Case { const char* sql; QList<int> expected; };
    // Property 2 is hidden in every case, and each expected list is the filter's own result
    // without it. In the first, the market gives 1 and 3 and the price gives 2, 3 and 4, so 2
    // would come in through the price half if the hidden condition did not apply to the whole OR.
    const Case cases[] = {
        // OR in the filter must not swallow the hidden condition.
        {"SELECT * FROM Properties WHERE MarketID = 1 OR Price > 150", {1, 3, 4}},
        {"select * from properties where MarketID = 2", {4}},
        {"SELECT PropertyID FROM Properties ORDER BY Price DESC;", {1, 3, 4}},
        {"SELECT * FROM Properties WHERE PropertyID IN (SELECT PropertyID FROM Properties WHERE Price < 250)", {1}},
        {"SELECT Properties.PropertyID FROM Properties LEFT JOIN Markets ON Properties.MarketID = Markets.MarketID"
         " WHERE Markets.Market = 'Residential'", {1, 3}},
        {"", {1, 3, 4}},
    };
    for (const Case& c : cases) {
        QList<int> got = db.ids(BuildPropertyListSQL(filter(c.sql, {2})));
        // Only membership is compared, as the filters differ in whether they ask for an order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.sql;
    }
}

TEST(PropertyListQuery, SearchResultsCombineWithHidden)
{
    ListDb db;
    PropertySearchCriteria c;
    c.markets = {QStringLiteral("Residential"), QStringLiteral("Commercial")};
    c.useMinBedrooms = true;
    c.minBedrooms = 3;
    PropertyListQueryInput in;
    in.dataLoadedType = DataLoadedSearchResults;
    in.searchWhere = BuildSearchWhereClause(c);
    // Three bedrooms or more gives 2, 3 and 4 in either market; hiding 4 leaves 2 and 3.
    in.hiddenIDs = {4};
    EXPECT_EQ(db.ids(BuildPropertyListSQL(in)), (QList<int>{2, 3}));

    c = {};
    // Lower case and with an apostrophe: it has to match the start of O'Neill regardless of case,
    // without the quote ending the SQL literal.
    c.ownerLastName = QStringLiteral("o'n");
    in.searchWhere = BuildSearchWhereClause(c);
    in.hiddenIDs.clear();
    EXPECT_EQ(db.ids(BuildPropertyListSQL(in)), QList<int>{1});

    in.searchWhere = {};   // nothing asked: all properties
    EXPECT_EQ(db.ids(BuildPropertyListSQL(in)).size(), 4);
}

TEST(PropertyListQuery, BadInputIsRefused)
{
    PropertyListQueryInput in;
    in.dataLoadedType = 3;
    EXPECT_THROW(BuildPropertyListSQL(in), EInternalError);
    // A second statement is refused, while the single closing semicolon in the filters above is
    // accepted.
    EXPECT_THROW(BuildPropertyListSQL(filter("SELECT * FROM Properties; DELETE FROM Properties")), VornException);
    // A ";" inside a literal is text, not a second statement.
    EXPECT_NO_THROW(BuildPropertyListSQL(filter("SELECT * FROM Properties WHERE Caption = 'a;b';")));
    // A sort column that is not a plain name is ignored.
    PropertyListQueryInput sorted;
    sorted.sortField = QStringLiteral("Price; DROP TABLE Properties");
    EXPECT_FALSE(BuildPropertyListSQL(sorted).sql.contains(QStringLiteral("ORDER BY")));
}
