#include "PropertyListModel.h"

#include <gtest/gtest.h>

namespace {
void fill(PropertyListModel& m)
{
    QVector<PropertyListModel::Row> rows{
        {5, QStringLiteral("beta"), 300.0, 120.5, QStringLiteral("m2")},
        {2, QStringLiteral("Alpha"), 100.0, QVariant(), QString()},
        {9, QStringLiteral("gamma"), 200.0, 10.0, QStringLiteral("sq ft")},
    };
    m.setRows({QStringLiteral("PropertyID"), QStringLiteral("Caption"), QStringLiteral("Price"),
               QStringLiteral("FloorAreaValue"), QStringLiteral("FloorAreaUnit")},
              rows);
}
} // namespace

TEST(PropertyListModel, DisplayedIDsFollowSortAndFilter)
{
    PropertyListModel m;
    fill(m);
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{5, 2, 9}));
    m.setDisplaySort(QStringLiteral("caption"), Qt::AscendingOrder);   // letter case ignored
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{2, 5, 9}));
    m.setDisplaySort(QStringLiteral("Price"), Qt::DescendingOrder);
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{5, 9, 2}));
    m.setColumnFilter([](const PropertyListModel& model, int) { return true; });
    m.setColumnFilter([](const PropertyListModel& model, int src) {
        return model.isLoaded(9) && src != 1;   // drop the second loaded row (ID 2)
    });
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{5, 9}));
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.loadedRowCount(), 3);
    m.clearColumnFilter();
    EXPECT_EQ(m.rowCount(), 3);
}

TEST(PropertyListModel, AreaShowsNumberAndUnit)
{
    PropertyListModel m;
    fill(m);
    EXPECT_EQ(m.data(m.index(0, 3)).toString(), QStringLiteral("120.5 m2"));
    EXPECT_TRUE(m.data(m.index(1, 3)).isNull());
    EXPECT_EQ(m.data(m.index(0, 3), Qt::EditRole).toDouble(), 120.5);
}

TEST(PropertyListModel, FocusFirstLastAndLocate)
{
    PropertyListModel m;
    int signals_ = 0;
    QObject::connect(&m, &PropertyListModel::currentChanged, [&] { ++signals_; });
    fill(m);
    EXPECT_EQ(m.currentPropertyID(), 5);
    EXPECT_TRUE(m.isFirst());
    EXPECT_FALSE(m.isLast());
    m.moveNext();
    m.moveNext();
    m.moveNext();   // on the last row: stays
    EXPECT_EQ(m.currentPropertyID(), 9);
    EXPECT_TRUE(m.isLast());
    EXPECT_TRUE(m.locate(2));
    EXPECT_EQ(m.currentRow(), 1);
    EXPECT_FALSE(m.locate(77));
    EXPECT_EQ(m.currentRow(), 1);
    EXPECT_GE(signals_, 3);

    m.setDisplaySort(QStringLiteral("Caption"), Qt::AscendingOrder);   // focus follows the property
    EXPECT_EQ(m.currentPropertyID(), 2);
    EXPECT_EQ(m.currentRow(), 0);

    PropertyListModel empty;
    empty.clear();
    EXPECT_TRUE(empty.isFirst());
    EXPECT_TRUE(empty.isLast());
    EXPECT_EQ(empty.currentPropertyID(), 0);
}

TEST(PropertyListModel, RemovePropertyInPlaceMovesFocusToNext)
{
    PropertyListModel m;
    fill(m);
    m.locate(2);
    m.removeProperty(2);
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{5, 9}));
    EXPECT_EQ(m.currentPropertyID(), 9);
    m.removeProperty(9);   // the last row: focus to the new last
    EXPECT_EQ(m.currentPropertyID(), 5);
    m.removeProperty(5);
    EXPECT_EQ(m.currentRow(), -1);
    EXPECT_EQ(m.displayRowOf(5), -1);
}
