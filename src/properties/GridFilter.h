#pragma once
// The grid's own filter over the loaded property list: per column a typed
// pattern (letter case ignored, "*" any run of characters), a set of chosen
// values, or a date period. It never runs SQL; it decides which loaded rows
// the list displays.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class PropertyListModel;

// Periods offered in a date column's filter drop-down, relative to today.
enum class GridDatePeriod {
    None, Today, Yesterday, Tomorrow, ThisWeek, LastWeek, NextWeek, ThisMonth, LastMonth, NextMonth,
    ThisYear, LastYear, NextYear, Last7Days, Last30Days, Next7Days, Next30Days, Past, Future,
    Month,   // the month of `from`
    Year,    // the year of `from`
};

struct GridColumnFilter {
    QString column;             // list column name
    QString pattern;            // typed in the filter row; empty: none
    QStringList values;         // chosen in the drop-down; empty: none
    GridDatePeriod period = GridDatePeriod::None;
    QDate from;                 // Month/Year: a day inside it

    bool isEmpty() const { return pattern.isEmpty() && values.isEmpty() && period == GridDatePeriod::None; }
    bool operator==(const GridColumnFilter&) const = default;
};

// Case-insensitive match with "*" as wildcard; a pattern without "*" matches
// texts that start with it (as the filter row behaves while one types).
bool GridPatternMatches(const QString& text, const QString& pattern);

// [from, to] of a period (invalid dates: open ended), today given.
void GridPeriodRange(GridDatePeriod period, const QDate& anchor, const QDate& today, QDate& from, QDate& to);
QString GridPeriodCaption(GridDatePeriod period, const QDate& anchor = {});
// Periods offered for every date column, in menu order.
const QList<GridDatePeriod>& GridRelativePeriods();

class GridFilter {
public:
    QList<GridColumnFilter> columns;

    bool isEmpty() const;
    const GridColumnFilter* find(const QString& column) const;
    // Sets (or, when empty, removes) the filter of one column.
    void set(const GridColumnFilter& filter);
    void clear() { columns.clear(); }

    // Row acceptance over the list's displayed texts; today fixed at the call.
    std::function<bool(const PropertyListModel&, int)> acceptor(const QDate& today = QDate::currentDate()) const;
    // What the filter box shows: "(Town/City starts with 'Bri') AND (Market in ('A', 'B'))".
    QString describe(const std::function<QString(const QString& column)>& captionOf) const;

    // Stored in layouts (settings and ".vpgrid" files) as one line of JSON.
    QString toText() const;
    // An empty or unreadable text gives an empty filter.
    static GridFilter fromText(const QString& text);
    bool operator==(const GridFilter&) const = default;
};

// The drop-down's values of a column: the distinct displayed texts of the
// loaded rows, sorted ignoring case, at most `limit` of them.
QStringList GridFilterValues(const PropertyListModel& model, const QString& column, int limit = 25);
// Months and years found in a date column, newest first (for the drop-down).
QList<QDate> GridFilterMonths(const PropertyListModel& model, const QString& column, int limit = 12);
