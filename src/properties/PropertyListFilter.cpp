/*
 * Connects the grid filter helpers to the property list model, reading cells as the text the model
 * gives for a row and column.
 */
#include "PropertyListFilter.h"

#include "PropertyListModel.h"

std::function<bool(const PropertyListModel&, int)> GridFilterAcceptor(const GridFilter& filter, const QDate& today)
{
    auto matcher = std::make_shared<GridFilterMatcher>(filter, today);
    // An empty filter gives an empty function, which must be tested before it is called.
    if (matcher->isEmpty())
        return {};
    return [matcher](const PropertyListModel& m, int row) {
        // Column names are looked up at the first row tested; copies of the function share the
        // matcher and so that lookup.
        if (!matcher->isResolved())
            matcher->resolve([&m](const QString& c) { return m.columnIndex(c); });
        return matcher->accepts([&m, row](int c) { return m.cellText(row, c); });
    };
}

QStringList GridFilterValues(const PropertyListModel& model, const QString& column, int limit)
{
    const int c = model.columnIndex(column);
    if (c < 0)
        return {};
    // Only rows already loaded supply values.
    return GridDistinctValues(model.loadedRowCount(), [&](int r) { return model.cellText(r, c); }, limit);
}

QList<QDate> GridFilterMonths(const PropertyListModel& model, const QString& column, int limit)
{
    const int c = model.columnIndex(column);
    if (c < 0)
        return {};
    return GridDistinctMonths(model.loadedRowCount(), [&](int r) { return GridDateOfText(model.cellText(r, c)); }, limit);
}

bool IsPropertyListDateColumn(const QString& column)
{
    // "Received" must be the whole name: "ReceivedBy" does not match.
    return column.contains(QLatin1String("Date"), Qt::CaseInsensitive)
           || column.compare(QLatin1String("Received"), Qt::CaseInsensitive) == 0;
}
