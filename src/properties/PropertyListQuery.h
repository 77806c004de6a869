#pragma once
// The SQL of the property list for each data-loaded mode.

#include "SqlClause.h"

#include <QList>
#include <QString>

// DataLoadedType: what the property list holds.
enum : int {
    DataLoadedAll = 0,
    DataLoadedSearchResults = 1,
    DataLoadedSavedFilter = 2,
};

struct PropertyListQueryInput {
    int dataLoadedType = DataLoadedAll;
    SqlClause searchWhere;       // type 1: BuildSearchWhereClause's result (" WHERE ..." or empty)
    QString filterSQL;           // type 2: the saved filter's SQL; empty means all properties
    QList<int> hiddenIDs;        // left out of the list
    QString sortField;           // quick data-load mode: the grid's sort column, else empty
    bool sortDescending = false;
};

// The list's base statement, also used by the debug menu.
inline constexpr char kPropertyListBase[] = "SELECT * FROM Properties ";

// The whole statement: every column of Properties plus the lookup texts the
// grid shows. A saved filter runs as a sub-select of property IDs, so its own
// WHERE, OR, ORDER BY or letter case never mix with the hidden-properties
// condition. Raises EInternalError for an unknown data-loaded type.
SqlClause BuildPropertyListSQL(const PropertyListQueryInput& input);

// The same statement for the properties whose ID lies in a range, its last
// two values the range's first and last ID (to be set by the caller). Empty
// when the list is sorted by the query: parts read by range would not join
// in the list's order.
SqlClause BuildPropertyListRangeSQL(const PropertyListQueryInput& input);

// The saved filter text made fit to be a sub-select: trailing blanks and ";"
// removed. Raises VornException when the text holds more than one statement.
QString FilterSQLAsSubSelect(const QString& filterSQL);

// The lookup columns the list adds to those of Properties, in order.
const QStringList& PropertyListLookupColumns();
