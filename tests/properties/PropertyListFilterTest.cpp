/*
 * Checks how the property list filters its rows, offers values for a filter's drop-down and shows
 * texts in place of IDs, all on rows held in memory. A GridFilter collects conditions by column,
 * GridFilterAcceptor joins them with a given day, and the model then reports the IDs it still
 * displays. Passing the day in keeps the results independent of the clock.
 */
#include "PropertyListFilter.h"

#include "PropertyListModel.h"

#include <gtest/gtest.h>

namespace {
PropertyListModel& sampleList(PropertyListModel& m)
{
    const QStringList cols = {QStringLiteral("PropertyID"), QStringLiteral("City"), QStringLiteral("Received")};
    QVector<PropertyListModel::Row> rows;
    rows << PropertyListModel::Row{1, QStringLiteral("Bristol"), QStringLiteral("2026-12-12")}
         << PropertyListModel::Row{2, QStringLiteral("bath"), QStringLiteral("2026-11-03")}
         << PropertyListModel::Row{3, QStringLiteral("Bristol"), QVariant()}
         << PropertyListModel::Row{4, QStringLiteral("Cardiff"), QStringLiteral("2025-11-20 10:00:00.000")};
    m.setRows(cols, rows);
    return m;
}
} // namespace

TEST(PropertyListFilter, ColumnsCombineAndTheListDisplaysOnlyAcceptedRows)
{
    PropertyListModel m;
    sampleList(m);
    const QDate today(2026, 12, 12);
    GridFilter f;
    // The pattern ignores case, so "b*" accepts both Bristol and bath but not Cardiff.
    f.set({QStringLiteral("City"), QStringLiteral("b*"), {}, GridDatePeriod::None, {}});
    m.setColumnFilter(GridFilterAcceptor(f, today));
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{1, 2, 3}));

    // The City condition stays in force, since set only replaces the entry of its own column. Of
    // rows 1 to 3 only the first was received in December 2026.
    f.set({QStringLiteral("Received"), {}, {}, GridDatePeriod::ThisMonth, {}});
    m.setColumnFilter(GridFilterAcceptor(f, today));
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{1}));   // an empty date never matches a period

    // The day within the given date doesn't matter: 5 November stands for the whole month, which
    // includes row 4 with its date and time of 20 November 2025.
    f.set({QStringLiteral("Received"), {}, {}, GridDatePeriod::Month, QDate(2025, 11, 5)});
    f.set({QStringLiteral("City"), {}, {QStringLiteral("CARDIFF")}, GridDatePeriod::None, {}});
    m.setColumnFilter(GridFilterAcceptor(f, today));
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{4}));

    // Clearing a column's filter removes it.
    f.set({QStringLiteral("Received"), {}, {}, GridDatePeriod::None, {}});
    f.set({QStringLiteral("City"), {}, {}, GridDatePeriod::None, {}});
    EXPECT_TRUE(f.isEmpty());
    EXPECT_TRUE(f.columns.isEmpty());
}

TEST(PropertyListFilter, DropDownOffersAtMost25DistinctValuesInOrder)
{
    PropertyListModel m;
    QVector<PropertyListModel::Row> rows;
    // i % 40 gives 40 different towns, of which 20 occur twice. "town 00" and the empty value add
    // nothing to the first 25, which therefore end at Town 24.
    for (int i = 0; i < 60; ++i)
        rows << PropertyListModel::Row{i + 1, QStringLiteral("Town %1").arg(i % 40, 2, 10, QLatin1Char('0'))};
    rows << PropertyListModel::Row{99, QStringLiteral("town 00")} << PropertyListModel::Row{100, QVariant()};
    m.setRows({QStringLiteral("PropertyID"), QStringLiteral("City")}, rows);
    const QStringList values = GridFilterValues(m, QStringLiteral("City"));
    ASSERT_EQ(values.size(), 25);
    EXPECT_EQ(values.first(), QStringLiteral("Town 00"));
    EXPECT_EQ(values.last(), QStringLiteral("Town 24"));
    EXPECT_EQ(GridFilterValues(m, QStringLiteral("NoSuchColumn")), QStringList());
}

TEST(PropertyListModelLookups, IdColumnsShowAndSortByTheirTexts)
{
    PropertyListModel m;
    QVector<PropertyListModel::Row> rows;
    rows << PropertyListModel::Row{1, 3} << PropertyListModel::Row{2, 1} << PropertyListModel::Row{3, 2}
         << PropertyListModel::Row{4, QVariant()};
    m.setRows({QStringLiteral("PropertyID"), QStringLiteral("PriceTypeID")}, rows);
    m.setDisplayLookup(QStringLiteral("PriceTypeID"),
                       {{1, QStringLiteral("Price Region")}, {2, QStringLiteral("Auction")}, {3, QStringLiteral("Offers At")}});
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), QStringLiteral("Offers At"));
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::UserRole).toString(), QStringLiteral("PriceTypeID"));
    m.setDisplaySort(QStringLiteral("PriceTypeID"), Qt::AscendingOrder);
    // Sorted by text the order is empty (4), Auction (3), Offers At (1), Price Region (2). Sorting
    // by the IDs would put row 2 before row 3.
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{4, 3, 1, 2}));
}
