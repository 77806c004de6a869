/*
 * Filters grid rows by column conditions: a text pattern, a set of values and a date period, all
 * of which must hold. A GridFilter holds the conditions and turns them into a readable description
 * or into JSON text and back. To test rows, GridFilterMatcher first compiles the filter for a
 * given day, then resolve ties its columns to grid indexes, and accepts is called for a row. The
 * remaining functions collect the distinct values and months of a column, and sort dates into
 * ranked groups relative to today.
 */
#include "GridFilter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

struct PeriodName {
    GridDatePeriod period;
    const char* key;
    const char* caption;
};

// The keys go into saved filter text, so changing one makes older texts lose that period, while
// captions are for display only. The order here is also the order of GridRelativePeriods. None has
// no row: its key is empty, and an unknown key reads back as None.
constexpr PeriodName kPeriods[] = {
    {GridDatePeriod::Today, "today", "Today"},
    {GridDatePeriod::Yesterday, "yesterday", "Yesterday"},
    {GridDatePeriod::Tomorrow, "tomorrow", "Tomorrow"},
    {GridDatePeriod::ThisWeek, "thisweek", "This week"},
    {GridDatePeriod::LastWeek, "lastweek", "Last week"},
    {GridDatePeriod::NextWeek, "nextweek", "Next week"},
    {GridDatePeriod::ThisMonth, "thismonth", "This month"},
    {GridDatePeriod::LastMonth, "lastmonth", "Last month"},
    {GridDatePeriod::NextMonth, "nextmonth", "Next month"},
    {GridDatePeriod::ThisYear, "thisyear", "This year"},
    {GridDatePeriod::LastYear, "lastyear", "Last year"},
    {GridDatePeriod::NextYear, "nextyear", "Next year"},
    {GridDatePeriod::Last7Days, "last7days", "Last 7 days"},
    {GridDatePeriod::Last30Days, "last30days", "Last 30 days"},
    {GridDatePeriod::Next7Days, "next7days", "Next 7 days"},
    {GridDatePeriod::Next30Days, "next30days", "Next 30 days"},
    {GridDatePeriod::Past, "past", "Past"},
    {GridDatePeriod::Future, "future", "Future"},
    {GridDatePeriod::Month, "month", "Month"},
    {GridDatePeriod::Year, "year", "Year"},
};

QString periodKey(GridDatePeriod p)
{
    for (const auto& n : kPeriods)
        if (n.period == p)
            return QString::fromLatin1(n.key);
    return {};
}

GridDatePeriod periodOfKey(const QString& key)
{
    for (const auto& n : kPeriods)
        if (key == QLatin1String(n.key))
            return n.period;
    return GridDatePeriod::None;
}

// Only * is special; the pieces between are escaped. "a.b*" becomes \Aa\.b.*\z, where the dot
// stands for itself. The anchors make the pattern cover the whole text, and the dot option lets *
// run across line breaks.
QRegularExpression patternRegex(const QString& pattern)
{
    QStringList parts;
    for (const QString& part : pattern.split(QLatin1Char('*')))
        parts << QRegularExpression::escape(part);
    return QRegularExpression(QStringLiteral("\\A") + parts.join(QStringLiteral(".*")) + QStringLiteral("\\z"),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption
                                  | QRegularExpression::UseUnicodePropertiesOption);
}

// Takes the date part of an ISO date and time: "2024-05-15T14:30" gives 15 May 2024. Text in
// another form gives an invalid date.
QDate dateOf(const QString& text)
{
    return QDate::fromString(text.left(10), Qt::ISODate);
}

// Doubles inner quotes, so O'Neil becomes 'O''Neil'.
QString quoted(const QString& s)
{
    QString t = s;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

} // namespace

// Without a * the pattern is a prefix: "Mill" accepts "Millbrook" but not "Old Mill". "*Mill" is
// matched as a whole, so it accepts "Old Mill" but not "Millbrook".
bool GridPatternMatches(const QString& text, const QString& pattern)
{
    if (pattern.isEmpty())
        return true;
    if (!pattern.contains(QLatin1Char('*')))
        return text.startsWith(pattern, Qt::CaseInsensitive);
    return patternRegex(pattern).match(text).hasMatch();
}

// Both ends are inclusive, and None leaves both invalid, which the matcher reads as no limit. The
// anchor counts only for Month and Year and must be valid there; the other periods follow today.
void GridPeriodRange(GridDatePeriod period, const QDate& anchor, const QDate& today, QDate& from, QDate& to)
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so weeks start on Monday. For Wednesday 15
    // May 2024 this is 1 - 3 = -2 days, giving 13 May.
    const QDate weekStart = today.addDays(1 - today.dayOfWeek());
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate yearStart(today.year(), 1, 1);
    from = to = QDate();
    switch (period) {
    case GridDatePeriod::None: break;
    case GridDatePeriod::Today: from = to = today; break;
    case GridDatePeriod::Yesterday: from = to = today.addDays(-1); break;
    case GridDatePeriod::Tomorrow: from = to = today.addDays(1); break;
    case GridDatePeriod::ThisWeek: from = weekStart; to = weekStart.addDays(6); break;
    case GridDatePeriod::LastWeek: from = weekStart.addDays(-7); to = weekStart.addDays(-1); break;
    case GridDatePeriod::NextWeek: from = weekStart.addDays(7); to = weekStart.addDays(13); break;
    // Stepping back a day from the first of the next month finds the right end for any month
    // length: in February 2024 it is 1 March less a day, the 29th.
    case GridDatePeriod::ThisMonth: from = monthStart; to = monthStart.addMonths(1).addDays(-1); break;
    case GridDatePeriod::LastMonth: from = monthStart.addMonths(-1); to = monthStart.addDays(-1); break;
    case GridDatePeriod::NextMonth: from = monthStart.addMonths(1); to = monthStart.addMonths(2).addDays(-1); break;
    case GridDatePeriod::ThisYear: from = yearStart; to = yearStart.addYears(1).addDays(-1); break;
    case GridDatePeriod::LastYear: from = yearStart.addYears(-1); to = yearStart.addDays(-1); break;
    case GridDatePeriod::NextYear: from = yearStart.addYears(1); to = yearStart.addYears(2).addDays(-1); break;
    // Today is one of the seven days, hence only six days back: on 15 May the range is 9 to 15
    // May.
    case GridDatePeriod::Last7Days: from = today.addDays(-6); to = today; break;
    case GridDatePeriod::Last30Days: from = today.addDays(-29); to = today; break;
    case GridDatePeriod::Next7Days: from = today; to = today.addDays(6); break;
    case GridDatePeriod::Next30Days: from = today; to = today.addDays(29); break;
    // Past and Future both leave out today, and use far fixed dates as their outer ends so that
    // both bounds are valid.
    case GridDatePeriod::Past: to = today.addDays(-1); from = QDate(1, 1, 1); break;
    case GridDatePeriod::Future: from = today.addDays(1); to = QDate(9999, 12, 31); break;
    case GridDatePeriod::Month:
        from = QDate(anchor.year(), anchor.month(), 1);
        to = from.addMonths(1).addDays(-1);
        break;
    case GridDatePeriod::Year:
        from = QDate(anchor.year(), 1, 1);
        to = QDate(anchor.year(), 12, 31);
        break;
    }
}

// Month and Year are named from the anchor, as in "May 2024", so their captions in kPeriods are
// not used here. The month name follows the default locale.
QString GridPeriodCaption(GridDatePeriod period, const QDate& anchor)
{
    if (period == GridDatePeriod::Month)
        return QLocale().standaloneMonthName(anchor.month()) + QLatin1Char(' ') + QString::number(anchor.year());
    if (period == GridDatePeriod::Year)
        return QString::number(anchor.year());
    for (const auto& n : kPeriods)
        if (n.period == period)
            return QString::fromLatin1(n.caption);
    return {};
}

// Leaves out Month and Year, which mean nothing without an anchor date. The list is built on the
// first call and the reference stays valid afterwards.
const QList<GridDatePeriod>& GridRelativePeriods()
{
    static const QList<GridDatePeriod> list = [] {
        QList<GridDatePeriod> l;
        for (const auto& n : kPeriods)
            if (n.period != GridDatePeriod::Month && n.period != GridDatePeriod::Year)
                l << n.period;
        return l;
    }();
    return list;
}

bool GridFilter::isEmpty() const
{
    return std::all_of(columns.begin(), columns.end(), [](const auto& c) { return c.isEmpty(); });
}

// The pointer leads into columns, so it must not be kept across a call of set, which may move or
// remove entries.
const GridColumnFilter* GridFilter::find(const QString& column) const
{
    for (const auto& c : columns)
        if (c.column.compare(column, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Keeps at most one entry per column, ignoring case, and stores no empty one: an empty filter
// removes the column's entry. A replacement stays in its old place, so the order in describe does
// not jump.
void GridFilter::set(const GridColumnFilter& filter)
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].column.compare(filter.column, Qt::CaseInsensitive) == 0) {
            if (filter.isEmpty())
                columns.removeAt(i);
            else
                columns[i] = filter;
            return;
        }
    if (!filter.isEmpty())
        columns << filter;
}

// Gives text such as (Town starts with 'Mill' AND Status = 'Sold') for one column's conditions,
// with further columns joined by AND in the same way. Without a captionOf function the column
// names themselves are shown.
QString GridFilter::describe(const std::function<QString(const QString&)>& captionOf) const
{
    QStringList parts;
    for (const auto& f : columns) {
        if (f.isEmpty())
            continue;
        const QString caption = captionOf ? captionOf(f.column) : f.column;
        QStringList conds;
        if (!f.pattern.isEmpty())
            conds << caption + (f.pattern.contains(QLatin1Char('*')) ? QStringLiteral(" like ") : QStringLiteral(" starts with "))
                         + quoted(f.pattern);
        if (!f.values.isEmpty()) {
            QStringList vs;
            for (const QString& v : f.values)
                vs << quoted(v);
            conds << (f.values.size() == 1 ? caption + QStringLiteral(" = ") + vs.first()
                                           : caption + QStringLiteral(" in (") + vs.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
        if (f.period != GridDatePeriod::None)
            conds << caption + QStringLiteral(" is ") + GridPeriodCaption(f.period, f.from);
        parts << QLatin1Char('(') + conds.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    return parts.join(QStringLiteral(" AND "));
}

QString GridFilter::toText() const
{
    if (isEmpty())
        return {};
    QJsonArray arr;
    for (const auto& f : columns) {
        if (f.isEmpty())
            continue;
        QJsonObject o;
        o[QStringLiteral("column")] = f.column;
        if (!f.pattern.isEmpty())
            o[QStringLiteral("pattern")] = f.pattern;
        if (!f.values.isEmpty())
            o[QStringLiteral("values")] = QJsonArray::fromStringList(f.values);
        // Relative periods are stored by name, not as dates, so a saved "lastweek" moves on with
        // the calendar. The date is needed for Month and Year.
        if (f.period != GridDatePeriod::None) {
            o[QStringLiteral("period")] = periodKey(f.period);
            if (f.from.isValid())
                o[QStringLiteral("date")] = f.from.toString(Qt::ISODate);
        }
        arr.append(o);
    }
    return QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array, the empty text of an empty filter included, gives an empty
// filter. Elements without a column name are skipped.
GridFilter GridFilter::fromText(const QString& text)
{
    GridFilter filter;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return filter;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        GridColumnFilter f;
        f.column = o.value(QStringLiteral("column")).toString();
        if (f.column.isEmpty())
            continue;
        f.pattern = o.value(QStringLiteral("pattern")).toString();
        for (const QJsonValue& s : o.value(QStringLiteral("values")).toArray())
            f.values << s.toString();
        f.period = periodOfKey(o.value(QStringLiteral("period")).toString());
        f.from = QDate::fromString(o.value(QStringLiteral("date")).toString(), Qt::ISODate);
        // Without a date these two periods cannot be turned into a range; the entry's pattern and
        // values still count.
        if ((f.period == GridDatePeriod::Month || f.period == GridDatePeriod::Year) && !f.from.isValid())
            f.period = GridDatePeriod::None;
        // Going through set lets a later entry for the same column replace an earlier one.
        filter.set(f);
    }
    return filter;
}

// Does the costly work once instead of for each row: the regular expression, the folded values and
// the date range. The range is fixed to the given day, so a matcher used on a later day needs to
// be built anew.
GridFilterMatcher::GridFilterMatcher(const GridFilter& filter, const QDate& today)
{
    for (const auto& f : filter.columns) {
        if (f.isEmpty())
            continue;
        Compiled c;
        c.column = f.column;
        c.pattern = f.pattern;
        c.wildcard = f.pattern.contains(QLatin1Char('*'));
        if (c.wildcard)
            c.regex = patternRegex(f.pattern);
        // Folded here because accepts looks up the folded cell text; both sides must use the same
        // folding.
        for (const QString& v : f.values)
            c.values << v.toCaseFolded();
        if (f.period != GridDatePeriod::None) {
            c.byDate = true;
            GridPeriodRange(f.period, f.from, today, c.from, c.to);
        }
        columns_.push_back(std::move(c));
    }
}

// Has to run before accepts, and again when the grid's columns change position. A negative result
// from indexOf marks a column the grid lacks.
void GridFilterMatcher::resolve(const std::function<int(const QString&)>& indexOf)
{
    for (Compiled& c : columns_)
        c.index = indexOf(c.column);
    resolved_ = true;
}

// Stops at the first condition that fails. Dates come from dateAt when it is given, otherwise from
// the cell's text through dateOf; the text is not fetched when only a date condition with dateAt
// is present.
bool GridFilterMatcher::accepts(const std::function<QString(int)>& textOf, const std::function<QDate(int)>& dateAt) const
{
    for (const Compiled& c : columns_) {
        if (c.index < 0)
            continue;   // a column the grid lacks filters nothing
        if (!c.pattern.isEmpty() || !c.values.isEmpty() || (c.byDate && !dateAt)) {
            const QString text = textOf(c.index);
            if (!c.pattern.isEmpty()) {
                const bool ok = c.wildcard ? c.regex.match(text).hasMatch() : text.startsWith(c.pattern, Qt::CaseInsensitive);
                if (!ok)
                    return false;
            }
            // Values must equal the whole text apart from case: "mill" accepts "Mill" but not
            // "Millbrook".
            if (!c.values.isEmpty() && !c.values.contains(text.toCaseFolded()))
                return false;
            if (c.byDate && !dateAt) {
                const QDate d = dateOf(text);
                if (!d.isValid() || (c.from.isValid() && d < c.from) || (c.to.isValid() && d > c.to))
                    return false;
            }
        }
        if (c.byDate && dateAt) {
            // A cell without a valid date fails whichever period is set.
            const QDate d = dateAt(c.index);
            if (!d.isValid() || (c.from.isValid() && d < c.from) || (c.to.isValid() && d > c.to))
                return false;
        }
    }
    return true;
}

// Spellings that differ only in case give one entry, in the form met first: "Sold" then "SOLD"
// lists "Sold".
QStringList GridDistinctValues(int rowCount, const std::function<QString(int)>& textOf, int limit)
{
    QSet<QString> seen;
    QStringList values;
    for (int r = 0; r < rowCount; ++r) {
        const QString t = textOf(r);
        if (t.isEmpty())
            continue;
        const QString key = t.toCaseFolded();
        if (!seen.contains(key)) {
            seen.insert(key);
            values << t;
        }
    }
    std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // Cut after sorting, so the limit keeps the first values in alphabetical order rather than the
    // first rows.
    if (values.size() > limit)
        values.resize(limit);
    return values;
}

// Each date stands for its month by the first day, so 5 and 20 May 2024 both give 1 May 2024. The
// newest months come first, and the limit therefore drops the oldest.
QList<QDate> GridDistinctMonths(int rowCount, const std::function<QDate(int)>& dateOf, int limit)
{
    QSet<qint64> seen;
    QList<QDate> months;
    for (int r = 0; r < rowCount; ++r) {
        const QDate d = dateOf(r);
        if (!d.isValid())
            continue;
        const QDate m(d.year(), d.month(), 1);
        if (!seen.contains(m.toJulianDay())) {
            seen.insert(m.toJulianDay());
            months << m;
        }
    }
    std::sort(months.begin(), months.end(), std::greater<>());
    if (months.size() > limit)
        months.resize(limit);
    return months;
}

QDate GridDateOfText(const QString& text)
{
    return dateOf(text);
}

namespace {
// The index is the rank that GridDateGroupRank returns as a plain number, running from past to
// future; a changed order here must be matched there.
const char* const kDateGroups[] = {
    "(No date)", "Older", "Earlier this year", "Last month", "Earlier this month", "Last week", "Earlier this week",
    "Yesterday", "Today", "Tomorrow", "Later this week", "Next week", "Later this month", "Next month",
    "Later this year", "Beyond this year",
};
} // namespace

// The order of the tests decides where periods overlap, nearest first. With today Wednesday 15 May
// 2024, 13 May gives 6, 8 May gives 5, 2 May gives 4, 30 April gives 3 and 5 February gives 2.
int GridDateGroupRank(const QDate& d, const QDate& today)
{
    if (!d.isValid())
        return 0;
    const qint64 diff = today.daysTo(d);
    if (diff == 0)
        return 8;
    if (diff == -1)
        return 7;
    if (diff == 1)
        return 9;
    const QDate weekStart = today.addDays(1 - today.dayOfWeek());
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate yearStart(today.year(), 1, 1);
    const auto within = [&d](const QDate& from, const QDate& to) { return d >= from && d <= to; };
    if (diff < 0) {
        // Each group is what is left of its period after the nearer groups.
        if (within(weekStart, today))
            return 6;
        // Weeks go before months: on Thursday 2 May 2024, 30 April belongs to this week, not to
        // last month.
        if (within(weekStart.addDays(-7), weekStart.addDays(-1)))
            return 5;
        if (within(monthStart, today))
            return 4;
        // Tested before the year, so that in January a date in December still counts as last month
        // instead of older.
        if (within(monthStart.addMonths(-1), monthStart.addDays(-1)))
            return 3;
        if (within(yearStart, today))
            return 2;
        return 1;
    }
    // For 15 May 2024 the week ends on the 19th: 18 May gives 10, 22 May gives 11, 29 May gives
    // 12, 10 June gives 13 and 1 August gives 14. On a Sunday the week end is today, so rank 10
    // stays empty.
    const QDate weekEnd = weekStart.addDays(6);
    const QDate monthEnd = monthStart.addMonths(1).addDays(-1);
    if (within(today, weekEnd))
        return 10;
    if (within(weekEnd.addDays(1), weekEnd.addDays(7)))
        return 11;
    if (within(today, monthEnd))
        return 12;
    if (within(monthEnd.addDays(1), monthStart.addMonths(2).addDays(-1)))
        return 13;
    if (within(today, QDate(today.year(), 12, 31)))
        return 14;
    return 15;
}

// A rank outside the table gives an empty caption instead of reading past its ends.
QString GridDateGroupCaption(int rank)
{
    return rank >= 0 && rank < int(std::size(kDateGroups)) ? QString::fromLatin1(kDateGroups[rank]) : QString();
}
