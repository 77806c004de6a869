// The properties grid over 50,000 properties, for bench/run-propertiesgrid.sh:
//   bench_propertiesgrid make <file> <count> <folder>
//       the database, and export.sql and search.sql, sqlite3's side of the
//       export and the search, in folder
//   bench_propertiesgrid grid <file>
//       a column filter, a sort by a lookup text, a sort by price, grouping
//       by a text and by a date and GetDisplayedPropertyIDs on the list in
//       memory, each against the same query run by SQLite on an in-memory copy
//       of the list in this process: the reference is in-process by nature, as
//       the grid works on rows already read (goal: at most 2 times)
//   bench_propertiesgrid export <file> <output>
//       the list read, then its text export of 40 columns; prints the seconds
//       of the export alone
//   bench_propertiesgrid search <file>
//       a search with every criterion; prints "rows seconds-inside"
// The script times export and search as whole processes against sqlite3
// (goal: at most 1.5 times).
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
    std::printf("RESULT\t%s (both in one process)\t%d rows\t%.4f s\tSQLite in memory %.4f s\t%.2f\t<= %.1f\t-\n", what, ourRows, ours,
                ref, ours / ref, goal);
}

// The columns of the text export: the first 40 but the jotter.
QList<int> exportColumns(const PropertyListModel& list, QStringList& fields)
{
    QList<int> cols;
    for (int c = 0; c < list.columnCount() && cols.size() < 40; ++c) {
        const QString name = list.columns()[c];
        if (name.compare(QLatin1String("Jotter"), Qt::CaseInsensitive) == 0)
            continue;
        cols << c;
        fields << name;
    }
    return cols;
}

SqlClause searchClause()
{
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
    return BuildPropertyListSQL(in);
}

// sqlite3 gets the statement with its values written in.
QByteArray literalSql(const SqlClause& clause)
{
    QString literal = clause.sql;
    for (const QVariant& v : clause.params) {
        const qsizetype at = literal.indexOf(QLatin1Char('?'));
        const QString text = v.typeId() == QMetaType::QString
                                 ? QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'')
                                 : QString::number(v.toDouble(), 'g', 17);
        literal.replace(at, 1, text);
    }
    return literal.toUtf8() + ";\n";
}

int make(const QString& file, int count, const QString& folder)
{
    makeBenchProperties(file, count);
    DbConnection db(file);
    PropertyListModel list;
    const SqlClause listSql = BuildPropertyListSQL({});
    ReadPropertyList(db, listSql, list, {}, count);
    QStringList fields;
    exportColumns(list, fields);
    const QByteArray exportSql = ".headers on\n.mode csv\n.output " + (folder + QStringLiteral("/ref.csv")).toUtf8() + "\nSELECT "
                                 + fields.join(QStringLiteral(", ")).toUtf8() + " FROM (" + listSql.sql.toUtf8() + ");\n";
    return benchWriteFile(folder + QStringLiteral("/export.sql"), exportSql)
                   && benchWriteFile(folder + QStringLiteral("/search.sql"), literalSql(searchClause()))
               ? 0
               : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 5 && a[1] == QLatin1String("make"))
        return make(a[2], a[3].toInt(), a[4]);
    const QString file = a.value(2);
    const QString mode = a.value(1);
    if (!((mode == QLatin1String("grid") && a.size() == 3) || (mode == QLatin1String("export") && a.size() == 4)
          || (mode == QLatin1String("search") && a.size() == 3))) {
        std::fprintf(stderr, "usage: bench_propertiesgrid make <file> <count> <folder> | grid <file> | export <file> <output> | "
                             "search <file>\n");
        return 2;
    }
    DbConnection db(file);
    // As the program does: the table's row count bounds the rows to expect.
    const int expected = int(db.intValue(QStringLiteral("SELECT COUNT(*) FROM Properties")));
    if (mode == QLatin1String("search")) {
        PropertyListModel found;
        QElapsedTimer t;
        t.start();
        ReadPropertyList(db, searchClause(), found, {}, expected);
        std::printf("%d %.3f\n", found.rowCount(), t.nsecsElapsed() / 1e9);
        return 0;
    }
    PropertyListModel list;
    const SqlClause listSql = BuildPropertyListSQL({});
    ReadPropertyList(db, listSql, list, {}, expected);
    const int count = list.rowCount();
    if (mode == QLatin1String("export")) {
        QStringList fields;
        const QList<int> cols = exportColumns(list, fields);
        const double secs = timeIt([&] { WritePropertyListText(list, cols, a[3], QStringLiteral("\""), QStringLiteral(",")); });
        std::printf("%.3f\n", secs);
        return 0;
    }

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
    std::printf("over %d properties\n", count);
    return 0;
}
