/*
 * Tests the filters of a grid: text patterns, value lists and date periods by column, their
 * readable and saved forms, and the matcher that applies them to rows. GridFilter holds the
 * conditions under column names; GridFilterMatcher turns the names into indexes in resolve, then
 * accepts reads a row's cells through a callback. The day that counts as today is passed in, so
 * results do not depend on when the tests run. The last test covers the groups that dates are
 * sorted into.
 */
#include "GridFilter.h"

#include <gtest/gtest.h>

TEST(GridFilter, PatternsIgnoreCaseAndTakeStarAsWildcard)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    // Without a leading star the match starts at the first character: "bri" fits Bristol, "ris"
    // does not, "*ris*" does. Other signs stand for themselves: the question mark does not match
    // the dot, and "+" and "(" are plain text. Ignoring case extends to letters such as É.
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
    // With today on Saturday the 12th, the week runs from Monday the 7th to Sunday the 13th, and
    // the one before it crosses a month end. Last7Days counts today, so it begins six days back,
    // on the 6th.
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
        GridPeriodRange(c.period, {}, today, from, to);
        EXPECT_EQ(from, c.from) << GridPeriodCaption(c.period).toStdString();
        EXPECT_EQ(to, c.to) << GridPeriodCaption(c.period).toStdString();
    }
    QDate from, to;
    // Month takes its month from the date given, not from today. February 2024 ends on the 29th,
    // as it is a leap year.
    GridPeriodRange(GridDatePeriod::Month, QDate(2024, 2, 10), today, from, to);
    EXPECT_EQ(from, QDate(2024, 2, 1));
    EXPECT_EQ(to, QDate(2024, 2, 29));
}

TEST(GridFilter, DescriptionTextRoundTripAndBadText)
{
    GridFilter f;
    // The fields are column, pattern, value list, period and the period's reference date; each
    // condition here uses one kind of test.
    f.set({QStringLiteral("City"), QStringLiteral("O'N*"), {}, GridDatePeriod::None, {}});
    f.set({QStringLiteral("Market"), {}, {QStringLiteral("For Sale"), QStringLiteral("To Let")}, GridDatePeriod::None, {}});
    f.set({QStringLiteral("Received"), {}, {}, GridDatePeriod::Year, QDate(2025, 1, 1)});
    // The callback turns a column name into its caption. A quote inside a value is doubled, and a
    // Year period shows the year alone.
    EXPECT_EQ(f.describe([](const QString& c) { return c == QLatin1String("City") ? QStringLiteral("Town/City") : c; }),
              QStringLiteral("(Town/City like 'O''N*') AND (Market in ('For Sale', 'To Let')) AND (Received is 2025)"));
    EXPECT_EQ(GridFilter::fromText(f.toText()), f);
    // Text that does not hold a list of complete conditions gives an empty filter instead of an
    // error. The last case is well-formed JSON, but its month period has no date.
    for (const char* bad : {"", "{", "[1,2]", "{\"column\":\"x\"}", "[{\"period\":\"month\",\"column\":\"R\"}]"})
        EXPECT_TRUE(GridFilter::fromText(QString::fromLatin1(bad)).isEmpty()) << bad;
}


TEST(GridFilter, MatcherResolvesColumnsAndReadsDatesWhenGiven)
{
    GridFilter f;
    f.set({QStringLiteral("City"), QStringLiteral("*ol"), {}, GridDatePeriod::None, {}});
    f.set({QStringLiteral("Due"), {}, {}, GridDatePeriod::Past, {}});
    // resolve answers -1 for this column, and its condition is then ignored; otherwise no row
    // below could be accepted.
    f.set({QStringLiteral("Missing"), QStringLiteral("x"), {}, GridDatePeriod::None, {}});
    GridFilterMatcher m(f, QDate(2026, 12, 12));
    m.resolve([](const QString& c) { return c == u"City" ? 0 : c == u"Due" ? 1 : -1; });
    const auto row = [](const char* city, const char* due) {
        // Copies the two pointers, which stay valid because the callers pass string literals.
        return [=](int c) { return QString::fromUtf8(c == 0 ? city : due); };
    };
    EXPECT_TRUE(m.accepts(row("Bristol", "2026-12-11")));
    EXPECT_FALSE(m.accepts(row("Bristol", "2026-12-12")));   // today is not past
    EXPECT_FALSE(m.accepts(row("Bath", "2020-01-01")));
    EXPECT_FALSE(m.accepts(row("Bristol", "")));
    // A date reader replaces the text (a grid whose dates show in the locale's form).
    EXPECT_TRUE(m.accepts(row("Bristol", "12/11/2026"), [](int) { return QDate(2026, 12, 11); }));
    // The reader wins over a text that would have matched, and an invalid date does not count as
    // past.
    EXPECT_FALSE(m.accepts(row("Bristol", "2026-12-11"), [](int) { return QDate(); }));
}

TEST(GridFilter, DatesGroupRelativeToTodayInDateOrder)
{
    const QDate today(2026, 12, 2);   // a Wednesday: this week began in November
    struct Case {
        QDate date;
        const char* group;
    };
    // Where groups overlap, the week goes before the month: 30 November is "Earlier this week" and
    // 24 November "Last week", although both lie in last month.
    const Case cases[] = {
        {QDate(), "(No date)"},
        {QDate(2025, 6, 1), "Older"},
        {QDate(2026, 3, 5), "Earlier this year"},
        {QDate(2026, 11, 10), "Last month"},
        {QDate(2026, 11, 24), "Last week"},
        {QDate(2026, 11, 30), "Earlier this week"},
        {QDate(2026, 12, 1), "Yesterday"},
        {today, "Today"},
        {QDate(2026, 12, 3), "Tomorrow"},
        {QDate(2026, 12, 6), "Later this week"},
        {QDate(2026, 12, 13), "Next week"},
        {QDate(2026, 12, 20), "Later this month"},
        {QDate(2027, 1, 15), "Next month"},
        {QDate(2027, 3, 1), "Beyond this year"},
    };
    int lastRank = -1;
    for (const Case& c : cases) {
        const int rank = GridDateGroupRank(c.date, today);
        EXPECT_EQ(GridDateGroupCaption(rank), QString::fromLatin1(c.group)) << c.date.toString(Qt::ISODate).toStdString();
        EXPECT_GE(rank, lastRank) << c.date.toString(Qt::ISODate).toStdString();
        lastRank = rank;
    }
    // Mid-month: earlier this month and later this year have their own groups.
    EXPECT_EQ(GridDateGroupCaption(GridDateGroupRank(QDate(2026, 6, 2), QDate(2026, 6, 20))), QStringLiteral("Earlier this month"));
    EXPECT_EQ(GridDateGroupCaption(GridDateGroupRank(QDate(2026, 10, 2), QDate(2026, 6, 20))), QStringLiteral("Later this year"));
    // Every day of two years falls in a group whose rank never goes down.
    int previous = 0;
    // The ranks may repeat but must not fall, or rows in date order would split a group in two.
    for (QDate d(2026, 1, 1); d <= QDate(2027, 12, 31); d = d.addDays(1)) {
        const int rank = GridDateGroupRank(d, QDate(2026, 12, 2));
        EXPECT_GE(rank, previous) << d.toString(Qt::ISODate).toStdString();
        previous = rank;
    }
}
