#pragma once
// A grid's own filter over its loaded rows: per column a typed pattern
// (letter case ignored, "*" any run of characters), a set of chosen values,
// or a date period. It never runs SQL; it decides which loaded rows the grid
// displays. Also the grouping of dates relative to today.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QRegularExpression>
#include <functional>
#include <memory>
#include <vector>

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

    // What the filter box shows: "(Town/City starts with 'Bri') AND (Market in ('A', 'B'))".
    QString describe(const std::function<QString(const QString& column)>& captionOf) const;

    // Stored in layouts (settings and ".vpgrid" files) as one line of JSON.
    QString toText() const;
    // An empty or unreadable text gives an empty filter.
    static GridFilter fromText(const QString& text);
    bool operator==(const GridFilter&) const = default;
};

// A filter made ready for many rows: patterns compiled, periods turned into
// dates with today fixed when it is made.
class GridFilterMatcher {
public:
    explicit GridFilterMatcher(const GridFilter& filter, const QDate& today = QDate::currentDate());
    bool isEmpty() const { return columns_.empty(); }
    // Column names to the grid's column numbers (-1: the grid lacks it and
    // it filters nothing); called before accepts, again after the columns change.
    void resolve(const std::function<int(const QString& column)>& indexOf);
    bool isResolved() const { return resolved_; }
    // textOf(column) is the text the row shows in that column; dateOf, when
    // given, its date (else the text is read as an ISO date).
    bool accepts(const std::function<QString(int column)>& textOf,
                 const std::function<QDate(int column)>& dateOf = {}) const;

private:
    struct Compiled {
        QString column;
        int index = -1;
        QString pattern;
        bool wildcard = false;
        QRegularExpression regex;
        QStringList values;   // case folded
        bool byDate = false;
        QDate from, to;
    };
    std::vector<Compiled> columns_;
    bool resolved_ = false;
};

// The drop-down's values of a column from its rows' texts: distinct (letter
// case ignored), empty ones left out, sorted ignoring case, at most `limit`.
QStringList GridDistinctValues(int rowCount, const std::function<QString(int row)>& textOf, int limit = 25);
// Months found among dates, newest first, at most `limit` (for the drop-down).
QList<QDate> GridDistinctMonths(int rowCount, const std::function<QDate(int row)>& dateOf, int limit = 12);
// A stored date or time stamp text ("YYYY-MM-DD..."); invalid when it is none.
QDate GridDateOfText(const QString& text);

// Groups of dates relative to today, in date order: "Older", "Earlier this
// year", "Last month", "Earlier this month", "Last week", "Earlier this week",
// "Yesterday", "Today", "Tomorrow", "Later this week", "Next week", "Later
// this month", "Next month", "Later this year", "Beyond this year"; rank 0 and
// "(No date)" for an empty date.
int GridDateGroupRank(const QDate& date, const QDate& today);
QString GridDateGroupCaption(int rank);
