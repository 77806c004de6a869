// The properties grid over 50,000 properties: a column filter, a sort by a
// lookup text, a sort by price, grouping by a text and by a date and
// GetDisplayedPropertyIDs, each against the
// same query run by SQLite on an in-memory copy of the list in this process
// (goal: at most 2 times); the text export of 40 columns against
// "sqlite3 -csv", and a search with every criterion against sqlite3 running
// the generated SQL (goal: at most 1.5 times).
// Usage: bench_propertiesgrid [count]
#include "BenchPropertyData.h"
#include "GridExport.h"
#include "PropertyListFilter.h"
#include "PropertyListModel.h"
#include "PropertyListQuery.h"
#include "PropertyListReader.h"
#include "PropertySearch.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {
double timeSql(sqlite3* mem, const char* sql, int& rows)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(mem, sql, -1, &st, nullptr);
    rows = 0;
    QList<int> ids;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ids << sqlite3_column_int(st, 0);
        ++rows;
    }
    sqlite3_finalize(st);
    return t.nsecsElapsed() / 1e9;
}

template <typename F>
double timeIt(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e9;
}

void report(const char* what, double ours, double ref, int ourRows, int refRows, double goal)
{
    std::printf("%-32s ours %.4f s, SQLite %.4f s, ratio %.2f (goal %.1f)%s\n", what, ours, ref, ours / ref, goal,
                ourRows == refRows ? "" : "  ROW COUNTS DIFFER");
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = app.arguments().value(1, QStringLiteral("50000")).toInt();
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/properties.sqlite");
    std::printf("making %d properties ...\n", count);
    makeBenchProperties(file, count);

    DbConnection db(file);
    PropertyListModel list;
    const SqlClause listSql = BuildPropertyListSQL({});
    ReadPropertyList(db, listSql, list, {}, count);

    // The same rows in memory for SQLite.
    sqlite3* mem = nullptr;
    sqlite3_open(":memory:", &mem);
    sqlite3_exec(mem, ("ATTACH '" + file.toUtf8() + "' AS f; CREATE TABLE p AS " +
                       listSql.sql.toUtf8().replace("FROM Properties", "FROM f.Properties")
                           .replace("JOIN ", "JOIN f.") + "; DETACH f;").constData(),
                 nullptr, nullptr, nullptr);
    int refRows = 0;

    GridFilter filter;
    filter.set({QStringLiteral("Street"), QStringLiteral("*5*"), {}, GridDatePeriod::None, {}});
    const double fOurs = timeIt([&] { list.setColumnFilter(GridFilterAcceptor(filter)); });
    const double fRef = timeSql(mem, "SELECT PropertyID FROM p WHERE Street LIKE '%5%'", refRows);
    report("column filter", fOurs, fRef, list.rowCount(), refRows, 2);
    list.clearColumnFilter();

    const double gOurs = timeIt([&] { list.setDisplaySort(QStringLiteral("PropertyType"), Qt::AscendingOrder); });
    const double gRef = timeSql(mem, "SELECT PropertyID FROM p ORDER BY UPPER(PropertyType)", refRows);
    report("sort by a lookup text", gOurs, gRef, list.rowCount(), refRows, 2);

    const double sOurs = timeIt([&] { list.setDisplaySort(QStringLiteral("Price"), Qt::AscendingOrder); });
    const double sRef = timeSql(mem, "SELECT PropertyID FROM p ORDER BY Price", refRows);
    report("sort by price", sOurs, sRef, list.rowCount(), refRows, 2);

    // Grouping by town, the price sort kept inside the groups.
    const double grOurs = timeIt([&] { list.setDisplayGroup(QStringLiteral("City"), false); });
    const double grRef = timeSql(mem, "SELECT PropertyID FROM p ORDER BY UPPER(City), Price", refRows);
    report("grouping by town", grOurs, grRef, list.rowCount(), refRows, 2);
    const double gdOurs = timeIt([&] { list.setDisplayGroup(QStringLiteral("Received"), true); });
    const double gdRef = timeSql(mem, "SELECT PropertyID FROM p ORDER BY Received, Price", refRows);
    report("grouping by date", gdOurs, gdRef, list.rowCount(), refRows, 2);
    list.setDisplayGroup(QString(), false);

    QList<int> ids;
    const double iOurs = timeIt([&] { ids = list.GetDisplayedPropertyIDs(); });
    const double iRef = timeSql(mem, "SELECT PropertyID FROM p ORDER BY Price", refRows);
    report("GetDisplayedPropertyIDs", iOurs, iRef, int(ids.size()), refRows, 2);
    sqlite3_close(mem);

    // Text export of 40 columns.
    GridExportTable table;
    QList<int> cols;
    for (int c = 0; c < list.columnCount() && cols.size() < 40; ++c) {
        const QString name = list.columns()[c];
        if (name.compare(QLatin1String("Jotter"), Qt::CaseInsensitive) == 0)
            continue;
        cols << c;
        table.fields << name;
        table.captions << name;
    }
    const QString out = dir.path() + QStringLiteral("/export.txt");
    const double eOurs = timeIt([&] { WritePropertyListText(list, cols, out, QStringLiteral("\""), QStringLiteral(",")); });
    const QString select = QStringLiteral("SELECT ") + table.fields.join(QStringLiteral(", ")) + QStringLiteral(" FROM (")
                           + listSql.sql + QStringLiteral(");\n");
    const double eRef = runSqlite3(file, ".headers on\n.mode csv\n.output " + (dir.path() + QStringLiteral("/ref.csv")).toUtf8()
                                             + "\n" + select.toUtf8(), true);
    report("text export of 40 columns", eOurs, eRef, 0, 0, 1.5);

    // A search with every criterion.
    PropertySearchCriteria c;
    c.statuses = {QStringLiteral("Available"), QStringLiteral("Under Offer")};
    c.markets = {QStringLiteral("For Sale")};
    c.locations = {QStringLiteral("Town Centre"), QStringLiteral("Suburbs")};
    c.types = {QStringLiteral("House"), QStringLiteral("Bungalow")};
    c.ownerLastName = QStringLiteral("Name1");
    c.minFloorArea = QStringLiteral("50");
    c.maxFloorArea = QStringLiteral("300");
    c.useMinPrice = c.useMaxPrice = c.useMinBedrooms = c.useMaxBedrooms = true;
    c.minPrice = 60000;
    c.maxPrice = 400000;
    c.minBedrooms = 1;
    c.maxBedrooms = 5;
    PropertyListQueryInput in;
    in.dataLoadedType = DataLoadedSearchResults;
    in.searchWhere = BuildSearchWhereClause(c);
    const SqlClause searchSql = BuildPropertyListSQL(in);
    PropertyListModel found;
    const double qOurs = timeIt([&] { ReadPropertyList(db, searchSql, found, {}, count); });
    // sqlite3 gets the statement with its values written in.
    QString literal = searchSql.sql;
    for (const QVariant& v : searchSql.params) {
        const qsizetype at = literal.indexOf(QLatin1Char('?'));
        const QString text = v.typeId() == QMetaType::QString
                                 ? QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'')
                                 : QString::number(v.toDouble(), 'g', 17);
        literal.replace(at, 1, text);
    }
    literal.replace(QStringLiteral("LIKE '"), QStringLiteral("LIKE '"));
    const double qRef = runSqlite3(file, literal.toUtf8() + ";\n", true);
    report("search with every criterion", qOurs, qRef, 0, 0, 1.5);
    std::printf("search found %d properties\n", found.rowCount());
    return 0;
}
