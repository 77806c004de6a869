// Deleting a location used by every one of 50,000 properties and named by
// 1,000 enquiries, through the lookup lists editor's delete, against sqlite3
// running the same statements in one transaction on a copy of the same
// database. Each side five times from the same state; medians.
// Usage: bench_lookupdelete [properties] [enquiries]
#include "BenchEnquiryData.h"
#include "BenchPropertyData.h"
#include "LookupLists.h"

#include <QTemporaryDir>
#include <algorithm>
#include <vector>

namespace {

constexpr int Location = 1;

void useLocationEverywhere(const QString& file, int enquiries)
{
    DbConnection db(file);
    Transaction t(db);
    db.exec(QStringLiteral("UPDATE Properties SET LocationID = :L"), {{QStringLiteral("L"), Location}});
    for (int id = 1; id <= enquiries; ++id) {
        db.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate, MatchLocations) "
                               "VALUES (:ID, :C, '2026-01-01', 1)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("C"), 1 + id % 2000}});
        db.exec(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (:ID, :L), (:ID, :L2)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("L"), Location}, {QStringLiteral("L2"), 2 + id % 3}});
    }
    t.commit();
}

qint64 count(const QString& file, const QString& sql)
{
    return DbConnection(file, DbConnection::Mode::ReadOnly).intValue(sql);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int propertyCount = app.arguments().value(1, QStringLiteral("50000")).toInt();
    const int enquiryCount = app.arguments().value(2, QStringLiteral("1000")).toInt();
    QTemporaryDir dir;
    const QString pristine = dir.filePath(QStringLiteral("pristine.sqlite"));
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    const QString refFile = dir.filePath(QStringLiteral("reference.sqlite"));
    std::printf("making %d properties and %d enquiries, all on one location ...\n", propertyCount, enquiryCount);
    makeBenchProperties(pristine, propertyCount);
    useLocationEverywhere(pristine, enquiryCount);

    const LookupListDef* list = FindLookupList(QStringLiteral("Locations"));
    if (!list) {
        std::fprintf(stderr, "no Locations list\n");
        return 1;
    }
    const QByteArray script = QStringLiteral("BEGIN IMMEDIATE;\n"
                                             "DELETE FROM %1 WHERE %2 = %3;\n"
                                             "UPDATE %4 SET %2 = NULL WHERE %2 = %3;\n"
                                             "DELETE FROM EnquiryLocations WHERE LocationID = %3;\n"
                                             "COMMIT;\n")
                                  .arg(list->table, list->idColumn)
                                  .arg(Location)
                                  .arg(list->refTable)
                                  .toUtf8();

    std::vector<double> ours, ref;
    const qint64 rssBefore = peakRssKb();
    bool same = true;
    for (int rep = 0; rep < 5; ++rep) {
        for (const QString& f : {file, refFile}) {
            QFile::remove(f);
            QFile::copy(pristine, f);
        }
        ref.push_back(runSqlite3(refFile, script, true));

        BenchEnquiryModules m;
        if (!m.open(location))
            return 1;
        TDataMod& dm = m.dm;
        QElapsedTimer t;
        t.start();
        DeleteLookupValue(dm, *list, Location);
        ours.push_back(t.nsecsElapsed() / 1e9);
        dm.CloseDatabase();

        for (const QString& sql : {QStringLiteral("SELECT COUNT(*) FROM Properties WHERE LocationID IS NULL"),
                                   QStringLiteral("SELECT COUNT(*) FROM EnquiryLocations"),
                                   QStringLiteral("SELECT COUNT(*) FROM Locations")})
            same = same && count(file, sql) == count(refFile, sql);
    }
    const double o = median(ours), r = median(ref);
    std::printf("delete a location used by %d properties and %d enquiries: ours %.3f s, sqlite3 %.3f s\n", propertyCount,
                enquiryCount, o, r);
    std::printf("ratio (ours / sqlite3): %.2f (target <= 1.5); results %s\n", o / r, same ? "the same" : "DIFFERENT");
    std::printf("RESULT\tdelete location\t%d x %d\t%.3f s\tsqlite3 %.3f s\t%.2f\t<= 1.5\t%lld MB\n", propertyCount,
                enquiryCount, o, r, o / r, (peakRssKb() - rssBefore) / 1024);
    return same ? 0 : 1;
}
