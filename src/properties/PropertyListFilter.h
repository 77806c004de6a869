#pragma once
// The grid's filter and grouping over the loaded property list.

#include "GridFilter.h"

class PropertyListModel;

// Row acceptance over the list's displayed texts; today fixed at the call.
std::function<bool(const PropertyListModel&, int)> GridFilterAcceptor(const GridFilter& filter,
                                                                       const QDate& today = QDate::currentDate());
// The drop-down's values of a column: the distinct displayed texts of the
// loaded rows, sorted ignoring case, at most `limit` of them.
QStringList GridFilterValues(const PropertyListModel& model, const QString& column, int limit = 25);
// Months found in a date column, newest first (for the drop-down).
QList<QDate> GridFilterMonths(const PropertyListModel& model, const QString& column, int limit = 12);
// Columns holding dates (their filters offer periods, their groups are relative to today).
bool IsPropertyListDateColumn(const QString& column);
