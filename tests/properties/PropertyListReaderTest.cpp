#include "PropertyListReader.h"

#include "DbConnection.h"
#include "DbError.h"
#include "PropertyListModel.h"
#include "PropertyListQuery.h"
#include "TestDatabase.h"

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
