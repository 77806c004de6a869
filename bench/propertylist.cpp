// Loading the property list of 50,000 properties (every column and the lookup
// texts, into the displayed-rows model), against sqlite3 running the same
// statement with its output to /dev/null.
// Usage: bench_propertylist [count]   (VORN_BENCH_FILE: use that database instead of making one)
#include "BenchPropertyData.h"
#include "PropertyListModel.h"
#include "PropertyListQuery.h"
#include "PropertyListReader.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = app.arguments().value(1, QStringLiteral("50000")).toInt();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("properties.sqlite"));
    std::printf("making %d properties ...\n", count);
    const QString existing = QString::fromLocal8Bit(qgetenv("VORN_BENCH_FILE"));
    if (existing.isEmpty())
        makeBenchProperties(file, count);
    else
        QFile::copy(existing, file);

    const SqlClause sql = BuildPropertyListSQL({});
    const double refSecs = runSqlite3(file, sql.sql.toUtf8() + ";\n", true);

    const qint64 rssBefore = peakRssKb();
    QElapsedTimer t;
    t.start();
    PropertyListModel model;
    {
        DbConnection db(file);
        ReadPropertyList(db, sql, model, {}, count);
    }
    const double ourSecs = t.nsecsElapsed() / 1e9;
    std::printf("property list of %d rows x %d columns: ours %.3f s, sqlite3 %.3f s, ratio %.2f; peak RSS %lld kB (%lld kB before)\n",
                model.rowCount(), model.columnCount(), ourSecs, refSecs, ourSecs / refSecs, peakRssKb(), rssBefore);
    return model.rowCount() == count ? 0 : 1;
}
