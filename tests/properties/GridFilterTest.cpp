/*
 * Tests the grid's column filters from single pattern and period rules up to their effect on a
 * property list. A GridFilter holds conditions by column; its acceptor, built for a given day, is
 * handed to the model, which then displays just the rows that pass. Other tests cover the filter's
 * readable description, its saved text, the values offered in a drop-down and columns that show
 * lookup texts instead of IDs. Dates are fixed in the tests, so results don't depend on the day
 * they run.
 */
#include "GridFilter.h"

#include "PropertyListModel.h"

#include <gtest/gtest.h>

TEST(GridFilter, PatternsIgnoreCaseAndTakeStarAsWildcard)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    // A pattern has to match from the start of the text, while text after it may be left over:
    // "bri" finds Bristol but "ris" needs a leading star. Characters such as ?, + and ( stand for
    // themselves, so "a?b" does not match "a.b".
    const Case cases[] = {
        {"Bristol", "bri", true},        {"Bristol", "ris", false},      {"Bristol", "*ris*", true},
        {"Bristol", "*tol", true},       {"Bristol", "b*l", true},       {"Bristol", "b*x", false},
        {"Café Rouge", "CAFÉ*", true},   {"a.b", "a?b", false},          {"a+b(c)", "a+b(*", true},
        {"", "*", true},                 {"O'Neill", "o'n*", true},      {"100%", "*%", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GridPatternMatches(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)), c.match)
            << c.text << " / " << c.pattern;
}

TEST(GridFilter, PeriodsAreRelativeToToday)
{
    const QDate today(2026, 12, 12);   // a Saturday
    struct Case {
        GridDatePeriod period;
        QDate from, to;
    };
    // Weeks run from Monday to Sunday, so Saturday the 12th lies in 7 to 13 December. Last7Days
    // counts today as one of the seven, and NextMonth has to cross into the next year.
    const Case cases[] = {
        {GridDatePeriod::Today, today, today},
        {GridDatePeriod::Yesterday, QDate(2026, 12, 11), QDate(2026, 12, 11)},
        {GridDatePeriod::ThisWeek, QDate(2026, 12, 7), QDate(2026, 12, 13)},
        {GridDatePeriod::LastWeek, QDate(2026, 11, 30), QDate(2026, 12, 6)},
        {GridDatePeriod::LastMonth, QDate(2026, 11, 1), QDate(2026, 11, 30)},
        {GridDatePeriod::NextMonth, QDate(2027, 1, 1), QDate(2027, 1, 31)},
        {GridDatePeriod::ThisYear, QDate(2026, 1, 1), QDate(2026, 12, 31)},
        {GridDatePeriod::Last7Days, QDate(2026, 12, 6), today},
    };
    for (const Case& c : cases) {
        QDate from, to;
        // These periods are worked out from today alone, so the date argument stays empty.
        GridPeriodRange(c.period, {}, today, from, to);
        EXPECT_EQ(from, c.from) << GridPeriodCaption(c.period).toStdString();
        EXPECT_EQ(to, c.to) << GridPeriodCaption(c.period).toStdString();
    }
    QDate from, to;
    // Month takes its range from the given date and not from today; February 2024 also checks the
    // leap day.
    GridPeriodRange(GridDatePeriod::Month, QDate(2024, 2, 10), today, from, to);
    EXPECT_EQ(from, QDate(2024, 2, 1));
    EXPECT_EQ(to, QDate(2024, 2, 29));
}

namespace {
// The rows hold the awkward cases: a city in lower case, a missing date and a date stored with a
// time of day.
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

TEST(GridFilter, ColumnsCombineAndTheListDisplaysOnlyAcceptedRows)
{
    PropertyListModel m;
    sampleList(m);
    const QDate today(2026, 12, 12);
    GridFilter f;
    // The values are column, pattern, chosen values, period and the period's date. Setting a
    // column again replaces its earlier condition.
    f.set({QStringLiteral("City"), QStringLiteral("b*"), {}, GridDatePeriod::None, {}});
    m.setColumnFilter(f.acceptor(today));
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{1, 2, 3}));

    // The city condition still applies. Row 2 is from November and row 3 has no date, which leaves
    // row 1.
    f.set({QStringLiteral("Received"), {}, {}, GridDatePeriod::ThisMonth, {}});
    m.setColumnFilter(f.acceptor(today));
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{1}));   // an empty date never matches a period

    f.set({QStringLiteral("Received"), {}, {}, GridDatePeriod::Month, QDate(2025, 11, 5)});
    // Chosen values replace the pattern "b*", which would have shut Cardiff out, and are compared
    // without regard to case. Row 4 also shows that a time after the date doesn't keep it out of
    // the month.
    f.set({QStringLiteral("City"), {}, {QStringLiteral("CARDIFF")}, GridDatePeriod::None, {}});
    m.setColumnFilter(f.acceptor(today));
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{4}));

    // Clearing a column's filter removes it.
    f.set({QStringLiteral("Received"), {}, {}, GridDatePeriod::None, {}});
    f.set({QStringLiteral("City"), {}, {}, GridDatePeriod::None, {}});
    EXPECT_TRUE(f.isEmpty());
    EXPECT_TRUE(f.columns.isEmpty());
}

TEST(GridFilter, DescriptionTextRoundTripAndBadText)
{
    GridFilter f;
    f.set({QStringLiteral("City"), QStringLiteral("O'N*"), {}, GridDatePeriod::None, {}});
    f.set({QStringLiteral("Market"), {}, {QStringLiteral("For Sale"), QStringLiteral("To Let")}, GridDatePeriod::None, {}});
    f.set({QStringLiteral("Received"), {}, {}, GridDatePeriod::Year, QDate(2025, 1, 1)});
    // The callback turns column names into captions for the reader. Quotes within values are
    // doubled as in SQL, so O'N* is shown as 'O''N*'.
    EXPECT_EQ(f.describe([](const QString& c) { return c == QLatin1String("City") ? QStringLiteral("Town/City") : c; }),
              QStringLiteral("(Town/City like 'O''N*') AND (Market in ('For Sale', 'To Let')) AND (Received is 2025)"));
    EXPECT_EQ(GridFilter::fromText(f.toText()), f);
    // Unusable saved text has to give an empty filter rather than an error: nothing at all, broken
    // syntax, elements of the wrong kind, an object in place of the list, and a month period
    // without a date.
    for (const char* bad : {"", "{", "[1,2]", "{\"column\":\"x\"}", "[{\"period\":\"month\",\"column\":\"R\"}]"})
        EXPECT_TRUE(GridFilter::fromText(QString::fromLatin1(bad)).isEmpty()) << bad;
}

TEST(GridFilter, DropDownOffersAtMost25DistinctValuesInOrder)
{
    PropertyListModel m;
    QVector<PropertyListModel::Row> rows;
    // Sixty rows give 40 different towns, 00 to 39, with the first 20 occurring twice.
    for (int i = 0; i < 60; ++i)
        rows << PropertyListModel::Row{i + 1, QStringLiteral("Town %1").arg(i % 40, 2, 10, QLatin1Char('0'))};
    // Neither the other spelling of Town 00 nor the empty value may take up one of the 25 places;
    // otherwise the last value would come before Town 24.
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
    // The user role gives the field name, which stays the same whatever the column displays.
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::UserRole).toString(), QStringLiteral("PriceTypeID"));
    // By text the order is empty, Auction, Offers At, Price Region, which gives 4, 3, 1, 2.
    // Sorting by the stored numbers would give 4, 2, 3, 1.
    m.setDisplaySort(QStringLiteral("PriceTypeID"), Qt::AscendingOrder);
    EXPECT_EQ(m.GetDisplayedPropertyIDs(), (QList<int>{4, 3, 1, 2}));
}
