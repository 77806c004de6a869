// Opening a data location of 50,000 properties (pictures, rooms and features
// included): TDataMod.OpenDatabase with the upgrade check, against the sqlite3
// command-line tool running the very statements OpenDatabase ran (recorded
// with their values from the first opening) on the same file, in one run.
// Neither side checks the file's integrity: OpenDatabase does not.
// Usage: bench_opendatabase [properties]   (default 50000)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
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
    const int properties = app.arguments().value(1, QStringLiteral("50000")).toInt();
    QTemporaryDir dir;
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/") + QLatin1String(PropertyDatabaseFileName);
    const QString definitions = QStringLiteral(VORN_SOURCE_DIR) + QStringLiteral("/system/Database Definitions");
    CreatePropertyDatabase(file, definitions);
    std::printf("Making %d properties...\n", properties);
    fill(file, properties);

    // The statements of one opening, with their values.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceEveryConnection));
    {
        recording = true;
        TDataMod dm;
        dm.OpenDatabase(location);
        recording = false;
        dm.CloseDatabase();
    }
    QString script = QStringLiteral(".timeout 5000\n");
    for (const QString& sql : std::as_const(statements))
        script += sql + QStringLiteral(";\n");
    std::printf("OpenDatabase runs %lld statements; sqlite3 runs the same ones\n", qint64(statements.size()));
    const int runs = 5;
    std::vector<double> ourRuns, referenceRuns;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {file});
        sqlite.write(script.toUtf8());
        sqlite.closeWriteChannel();
        sqlite.waitForFinished(-1);
        referenceRuns.push_back(timer.nsecsElapsed() / 1e6);
        if (sqlite.exitStatus() != QProcess::NormalExit) {
            std::fprintf(stderr, "sqlite3 failed\n");
            return 1;
        }

        timer.restart();
        TDataMod dm;
        dm.OpenDatabase(location);
        ourRuns.push_back(timer.nsecsElapsed() / 1e6);
        if (!dm.Connected()) {
            std::fprintf(stderr, "OpenDatabase failed: %s\n", qPrintable(dm.LastConnectError));
            return 1;
        }
        if (run == runs - 1) {
            // For information: the whole property list as a dataset.
            timer.restart();
            dm.QuerySelectProperties->open();
            std::printf("Dataset of all %d properties (all columns): %.1f ms\n", dm.QuerySelectProperties->rowCount(),
                        timer.nsecsElapsed() / 1e6);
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
        }
        dm.CloseDatabase();
    }
    const double ours = median(ourRuns), reference = median(referenceRuns);
    std::printf("OpenDatabase with upgrade check: %.1f ms (median of %d)\n", ours, runs);
    std::printf("sqlite3, the same statements:    %.1f ms (median of %d, whole process)\n", reference, runs);
    std::printf("ratio (ours / reference): %.2f (target <= 1.5)\n", ours / reference);
    std::printf("RESULT\topen database\t%d properties\t%.1f ms\tsqlite3 %.1f ms\t%.2f\t<= 1.5\t-\n", properties, ours,
                reference, ours / reference);
    return 0;
}
