#include "PropertyListReader.h"

#include "DbConnection.h"
#include "DbError.h"
#include "PropertyListModel.h"
#include "PropertyListQuery.h"
#include "TestDatabase.h"
#include "Transaction.h"

#include <gtest/gtest.h>

namespace {
PropertyListQueryInput savedFilter(const QString& sql)
{
    PropertyListQueryInput in;
    in.dataLoadedType = DataLoadedSavedFilter;
    in.filterSQL = sql;
    return in;
}
} // namespace

TEST(PropertyListReader, LoadsEveryColumnWithLookupsAndKeepsTypes)
{
    TestDataLocation loc;
    auto db = loc.connect();
    db->exec(QStringLiteral("INSERT INTO Contacts (ContactID, Name) VALUES (3, 'Zoë Brontë')"));
    db->exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, Price, MarketID, VendorID, FloorAreaValue, "
                            "FloorAreaUnitID, Promote) VALUES (1, 'Mill ''House''', 1500.5, 2, 3, 80, 1, 1), (2, NULL, NULL, NULL, NULL, NULL, NULL, 0)"));
    PropertyListModel m;
    int progressCalls = 0;
    ReadPropertyList(*db, BuildPropertyListSQL({}), m, [&](int) { ++progressCalls; }, 2);
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.value(0, QStringLiteral("Caption")).toString(), QStringLiteral("Mill 'House'"));
    EXPECT_DOUBLE_EQ(m.value(0, QStringLiteral("Price")).toDouble(), 1500.5);
    EXPECT_EQ(m.value(0, QStringLiteral("Market")).toString(), QStringLiteral("To Let"));
    EXPECT_EQ(m.value(0, QStringLiteral("OwnerName")).toString(), QStringLiteral("Zoë Brontë"));
    EXPECT_EQ(m.data(m.index(0, m.columnIndex(QStringLiteral("FloorAreaValue")))).toString(), QStringLiteral("80 m2"));
    EXPECT_TRUE(m.value(1, QStringLiteral("Caption")).isNull());
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{1, 2}));
}

TEST(PropertyListReader, BadFilterLeavesTheListAsItWas)
{
    TestDataLocation loc;
    auto db = loc.connect();
    db->exec(QStringLiteral("INSERT INTO Properties (PropertyID) VALUES (1), (2)"));
    PropertyListModel m;
    ReadPropertyList(*db, BuildPropertyListSQL({}), m);
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_THROW(ReadPropertyList(*db, BuildPropertyListSQL(savedFilter(QStringLiteral("SELECT * FROM NoSuchTable"))), m),
                 EDatabaseError);
    EXPECT_THROW(ReadPropertyList(*db, SqlClause{QStringLiteral("DELETE FROM Properties"), {}}, m), EDatabaseError);
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(db->intValue(QStringLiteral("SELECT COUNT(*) FROM Properties")), 2);
    // A filter on a lower-case where with hidden properties.
    PropertyListQueryInput in = savedFilter(QStringLiteral("select * from properties where PropertyID >= 1 or PropertyID = 2"));
    in.hiddenIDs = {2};
    ReadPropertyList(*db, BuildPropertyListSQL(in), m);
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), QList<int>{1});
}

namespace {

// Every value of every displayed row, in display order, with the columns.
QStringList dump(const PropertyListModel& m)
{
    QStringList out{m.columns().join(QLatin1Char('|'))};
    for (int r = 0; r < m.rowCount(); ++r) {
        QStringList row;
        for (const QString& c : m.columns()) {
            const QVariant v = m.value(r, c);
            row << (v.isNull() ? QStringLiteral("<null>") : QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString());
        }
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

// Properties with IDs 1 to count, every seventh of the first third missing
// (the parts differ in size, and part bounds fall on existing IDs), lookups,
// texts long and short, NULLs and reals.
void fillProperties(DbConnection& db, int count)
{
    db.exec(QStringLiteral("INSERT INTO Contacts (ContactID, Name) VALUES (3, 'Zoë Brontë'), (4, 'Ann')"));
    Transaction t(db);
    for (int i = 0; i < count; ++i) {
        const int id = i + 1;
        if (id < count / 3 && id % 7 == 0)
            continue;
        db.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, Price, MarketID, VendorID, PropertyStatusID, "
                               "Description, Street) VALUES (:id, :caption, :price, :market, :vendor, :status, :text, :street)"),
                {{QStringLiteral(":id"), id},
                 {QStringLiteral(":caption"), i % 5 == 0 ? QVariant() : QVariant(QStringLiteral("House %1 café").arg(i))},
                 {QStringLiteral(":price"), i * 1000.25},
                 {QStringLiteral(":market"), i % 3 + 1},
                 {QStringLiteral(":vendor"), i % 2 ? 3 : 4},
                 {QStringLiteral(":status"), i % 4 + 1},
                 {QStringLiteral(":text"), QString(300 + i % 50, QLatin1Char('d'))},
                 {QStringLiteral(":street"), QStringLiteral("Street %1").arg(i % 11)}});
    }
    t.commit();
}

} // namespace

// Read in parts on several connections, the list is the one a single read
// gives: same columns, values and order, for every kind of list.
TEST(PropertyListReader, PartsReadTheSameListAsOneRead)
{
    TestDataLocation loc;
    auto db = loc.connect();
    fillProperties(*db, 600);
    const PropertyListQueryInput all;
    PropertyListQueryInput search;
    search.dataLoadedType = DataLoadedSearchResults;
    search.searchWhere = {QStringLiteral(" WHERE UPPER(Properties.Caption) LIKE ? AND Properties.Price > ?"),
                          {QStringLiteral("%CAFÉ%"), 20000}};
    PropertyListQueryInput filtered = savedFilter(QStringLiteral("SELECT PropertyID FROM Properties WHERE MarketID = 2"));
    filtered.hiddenIDs = {8, 15, 400};
    PropertyListQueryInput hidden;
    hidden.hiddenIDs = {1, 151, 600};
    PropertyListQueryInput sorted;
    sorted.sortField = QStringLiteral("Caption");
    sorted.sortDescending = true;
    // The outer loop is the filter's list or an index, not the key: one read.
    PropertyListQueryInput byIndex;
    byIndex.dataLoadedType = DataLoadedSearchResults;
    byIndex.searchWhere = {QStringLiteral(" WHERE Properties.PropertyStatusID = ?"), {2}};
    const struct {
        const char* name;
        PropertyListQueryInput in;
        int parts;   // expected: 1 when it must be read in one go
    } cases[] = {{"all", all, 4},           {"search", search, 4}, {"saved filter", filtered, 1},
                 {"hidden", hidden, 4},     {"sorted", sorted, 1}, {"by index", byIndex, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyListModel one;
        ReadPropertyList(*db, BuildPropertyListSQL(c.in), one);
        ASSERT_EQ(LastPropertyListReadParts(), 1);
        ASSERT_GT(one.rowCount(), 10);
        PropertyListModel parts;
        int lastProgress = 0;
        ReadPropertyList(*db, BuildPropertyListSQL(c.in), parts, [&](int n) { lastProgress = n; }, 600,
                         PropertyListParts{BuildPropertyListRangeSQL(c.in), 4, 1});
        EXPECT_EQ(LastPropertyListReadParts(), c.parts);
        EXPECT_LE(lastProgress, one.rowCount());
        EXPECT_EQ(dump(parts), dump(one));
        EXPECT_EQ(parts.GetDisplayedPropertyIDs(), one.GetDisplayedPropertyIDs());
    }
}

// Parts that cannot be read on connections of their own (a temporary table
// only db's connection knows) are read on db's; uncommitted changes of db's
// own transaction are seen, which other connections would not see; another
// copy's uncommitted changes are not.
TEST(PropertyListReader, PartsFallBackToTheOwnConnection)
{
    TestDataLocation loc;
    auto db = loc.connect();
    fillProperties(*db, 300);
    db->exec(QStringLiteral("CREATE TEMP TABLE Wanted (PropertyID INTEGER)"));
    db->exec(QStringLiteral("INSERT INTO Wanted SELECT PropertyID FROM Properties WHERE PropertyID % 3 = 0"));
    PropertyListQueryInput temp;
    temp.dataLoadedType = DataLoadedSearchResults;
    temp.searchWhere = {QStringLiteral(" WHERE Properties.PropertyID IN (SELECT PropertyID FROM temp.Wanted)"), {}};
    PropertyListModel one;
    ReadPropertyList(*db, BuildPropertyListSQL(temp), one);
    ASSERT_GT(one.rowCount(), 50);
    PropertyListModel parts;
    ReadPropertyList(*db, BuildPropertyListSQL(temp), parts, {}, 300, PropertyListParts{BuildPropertyListRangeSQL(temp), 4, 1});
    EXPECT_EQ(dump(parts), dump(one));

    const PropertyListQueryInput all;
    auto other = loc.connect();
    {
        Transaction pending(*other);   // holds the write lock, commits nothing
        other->exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption) VALUES (700, 'not yet')"));
        PropertyListModel m;
        ReadPropertyList(*db, BuildPropertyListSQL(all), m, {}, 300, PropertyListParts{BuildPropertyListRangeSQL(all), 4, 1});
        EXPECT_EQ(LastPropertyListReadParts(), 4);
        EXPECT_EQ(m.rowCount(), 286);
        EXPECT_EQ(m.displayRowOf(700), -1);
    }
    {
        Transaction own(*db);
        db->exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption) VALUES (700, 'mine')"));
        PropertyListModel m;
        ReadPropertyList(*db, BuildPropertyListSQL(all), m, {}, 300, PropertyListParts{BuildPropertyListRangeSQL(all), 4, 1});
        EXPECT_EQ(LastPropertyListReadParts(), 1);
        EXPECT_EQ(m.rowCount(), 287);
        EXPECT_GE(m.displayRowOf(700), 0);
    }
}

// Read ahead, the list is the one a read at the time of taking gives; a
// commit since it began, by another connection or by the same one, or
// another statement, means the caller reads anew and the model is unchanged.
TEST(PropertyListReader, ReadAheadIsTakenOnlyWhenNothingChanged)
{
    TestDataLocation loc;
    auto db = loc.connect();
    fillProperties(*db, 600);
    PropertyListQueryInput search;
    search.dataLoadedType = DataLoadedSearchResults;
    search.searchWhere = {QStringLiteral(" WHERE UPPER(Properties.Caption) LIKE ?"), {QStringLiteral("%CAFÉ%")}};
    const PropertyListParts parts{BuildPropertyListRangeSQL(search), 4, 1};
    const SqlClause sql = BuildPropertyListSQL(search);
    PropertyListModel one;
    ReadPropertyList(*db, sql, one);
    ASSERT_GT(one.rowCount(), 100);

    {
        PropertyListPrefetch ahead(*db, sql, parts, 600);
        ASSERT_TRUE(ahead.started());
        db->value(QStringLiteral("SELECT COUNT(*) FROM Properties"));   // the connection stays free meanwhile
        PropertyListModel m;
        EXPECT_TRUE(ahead.take(sql, m));
        EXPECT_EQ(LastPropertyListReadParts(), 4);
        EXPECT_EQ(dump(m), dump(one));
        EXPECT_FALSE(ahead.take(sql, m));   // once only
    }
    auto other = loc.connect();
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        SqlClause asked;
    } cases[] = {
        {"another connection commits", [&] { other->exec(QStringLiteral("UPDATE Properties SET Price = 1 WHERE PropertyID = 2")); }, sql},
        {"the same connection commits", [&] { db->exec(QStringLiteral("UPDATE Properties SET Price = 2 WHERE PropertyID = 3")); }, sql},
        {"the schema changes", [&] { other->exec(QStringLiteral("CREATE TABLE Scratch (X INTEGER)")); }, sql},
        {"another statement", [] {}, BuildPropertyListSQL({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyListPrefetch ahead(*db, sql, parts, 600);
        ASSERT_TRUE(ahead.started());
        ahead.wait();   // the rows are read before the change
        c.meanwhile();
        PropertyListModel m;
        m.setRows({QStringLiteral("PropertyID")}, {{7}});
        EXPECT_FALSE(ahead.take(c.asked, m));
        EXPECT_EQ(m.GetDisplayedPropertyIDs(), QList<int>{7});
    }
    // Not taken at all: it waits for its threads on the way out.
    { PropertyListPrefetch ahead(*db, sql, parts, 600); }
    // A list that is not read in parts is not read ahead.
    PropertyListQueryInput sorted;
    sorted.sortField = QStringLiteral("Caption");
    EXPECT_FALSE(PropertyListPrefetch(*db, BuildPropertyListSQL(sorted), {BuildPropertyListRangeSQL(sorted), 4, 1}, 600).started());
}
