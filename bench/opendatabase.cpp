// Opening a data location of 50,000 properties (pictures, rooms and features
// included), for bench/run-opendatabase.sh, which times it as a whole process
// against the sqlite3 command-line tool running the very statements
// OpenDatabase and CloseDatabase ran (recorded with their values from a first
// opening) on the same file. Neither side checks the file's integrity: OpenDatabase does not.
//   bench_opendatabase make <location> <properties> <script>
//       the location, and the statements of one opening and closing in script
//   bench_opendatabase open <location>
//       TDataMod.OpenDatabase with the upgrade check; prints the ms it took inside
//   bench_opendatabase dataset <location>
//       for information: the whole property list as a dataset, refreshed, and
//       the same rows read without one
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstring>
#include <sqlite3.h>

#include "BenchSupport.h"
#include "DbConnection.h"
#include "DbSchema.h"
#include "DtaMod.h"
#include "PropertyDatabase.h"
#include "Transaction.h"

static void fill(const QString& file, int properties)
{
    DbConnection db(file);
    Transaction t(db);
    for (int id = 1; id <= properties; ++id) {
        db.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, Price, City, PropertyTypeID, PropertyStatusID, "
                               "NumBedrooms, Description, Street, Received) VALUES (:ID, :C, :P, :City, :T, :S, :B, :D, :St, :R)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("C"), QStringLiteral("Property %1").arg(id)},
                 {QStringLiteral("P"), 100000 + id}, {QStringLiteral("City"), QStringLiteral("Town %1").arg(id % 97)},
                 {QStringLiteral("T"), 1 + id % 11}, {QStringLiteral("S"), 1 + id % 5}, {QStringLiteral("B"), id % 6},
                 {QStringLiteral("D"), QStringLiteral("A fine property with a garden and a view. ").repeated(4)},
                 {QStringLiteral("St"), QStringLiteral("%1 High Street").arg(id)}, {QStringLiteral("R"), QDate(2020, 1, 1).addDays(id % 1500)}});
        for (int i = 0; i < 5; ++i)
            db.exec(QStringLiteral("INSERT INTO Images (PropertyID, ImageCaption, ImageFileName, SortID) VALUES (:ID, 'Picture', :F, :S)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("F"), QStringLiteral("%1_%2.jpg").arg(id).arg(i)}, {QStringLiteral("S"), i}});
        for (int i = 0; i < 4; ++i)
            db.exec(QStringLiteral("INSERT INTO Rooms (PropertyID, RoomTypeID, Dimensions, SortID) VALUES (:ID, :T, '4.2 x 3.1', :S)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("T"), 1 + i}, {QStringLiteral("S"), i}});
        for (int f = 1; f <= 3; ++f)
            db.exec(QStringLiteral("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (:ID, :F)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("F"), f}});
    }
    db.exec(QStringLiteral("UPDATE PropertyKey SET LastKey = :N"), {{QStringLiteral("N"), properties}});
    t.commit();
}

namespace {

bool recording = false;
QStringList statements;

int traceStatement(unsigned, void*, void* p, void*)
{
    if (!recording)
        return 0;
    auto* stmt = static_cast<sqlite3_stmt*>(p);
    char* sql = sqlite3_expanded_sql(stmt);
    if (sql && std::strncmp(sql, "--", 2) != 0)   // not the lines of triggers
        statements << QString::fromUtf8(sql);
    sqlite3_free(sql);
    return 0;
}

int traceEveryConnection(sqlite3* db, const char**, const void*)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, nullptr);
    return SQLITE_OK;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString location = a.value(2) + QStringLiteral("/");
    if (a.size() == 5 && a[1] == QLatin1String("make")) {
        QDir().mkpath(location + QStringLiteral("Data"));
        const QString file = location + QStringLiteral("Data/") + QLatin1String(PropertyDatabaseFileName);
        CreatePropertyDatabase(file, QStringLiteral(VORN_SOURCE_DIR) + QStringLiteral("/system/Database Definitions"));
        fill(file, a[3].toInt());
        // The statements of one opening and closing (the process leaves as
        // it came: its presence row goes), with their values.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceEveryConnection));
        {
            recording = true;
            TDataMod dm;
            dm.OpenDatabase(location);
            dm.CloseDatabase();
            recording = false;
        }
        QString script = QStringLiteral(".timeout 5000\n");
        for (const QString& sql : std::as_const(statements))
            script += sql + QStringLiteral(";\n");
        std::printf("%lld\n", qint64(statements.size()));
        QFile f(a[4]);
        return f.open(QIODevice::WriteOnly) && f.write(script.toUtf8()) > 0 ? 0 : 1;
    }
    const bool open = a.size() == 3 && a[1] == QLatin1String("open");
    if (!open && (a.size() != 3 || a[1] != QLatin1String("dataset"))) {
        std::fprintf(stderr, "usage: bench_opendatabase make <location> <properties> <script> | open <location> | dataset <location>\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    TDataMod dm;
    dm.OpenDatabase(location);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!dm.Connected()) {
        std::fprintf(stderr, "OpenDatabase failed: %s\n", qPrintable(dm.LastConnectError));
        return 1;
    }
    if (open) {
        std::printf("%.1f\n", ms);
        return 0;
    }
    timer.restart();
    dm.QuerySelectProperties->open();
    std::printf("Dataset of all %d properties (all columns): %.1f ms\n", dm.QuerySelectProperties->rowCount(), timer.nsecsElapsed() / 1e6);
    for (int again = 0; again < 2; ++again) {
        timer.restart();
        dm.QuerySelectProperties->refresh();
        std::printf("  refreshed: %.1f ms\n", timer.nsecsElapsed() / 1e6);
    }
    timer.restart();
    qint64 cells = 0;
    dm.DatabaseProperties().forEachRow(QStringLiteral("SELECT * FROM Properties ORDER BY Properties.PropertyID"), {},
                                       [&](const QVariantList& row) { cells += row.size(); });
    std::printf("The same rows read without a dataset: %.1f ms\n", timer.nsecsElapsed() / 1e6);
    return 0;
}
