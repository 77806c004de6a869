// Deleting a location used by every one of 50,000 properties and named by
// 1,000 enquiries, through the lookup lists editor's delete, for
// bench/run-lookupdelete.sh, which times it as a whole process against
// sqlite3 running the same statements in one transaction:
//   bench_lookupdelete make <file> <properties> <enquiries> <script>
//       the database, and the sqlite3 reference in script
//   bench_lookupdelete delete <location>
//       the delete; prints the seconds it took inside the process
#include "BenchEnquiryData.h"
#include "BenchPropertyData.h"
#include "LookupLists.h"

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const LookupListDef* list = FindLookupList(QStringLiteral("Locations"));
    if (!list) {
        std::fprintf(stderr, "no Locations list\n");
        return 1;
    }
    if (a.size() == 6 && a[1] == QLatin1String("make")) {
        makeBenchProperties(a[2], a[3].toInt());
        useLocationEverywhere(a[2], a[4].toInt());
        const QByteArray script = QStringLiteral("BEGIN IMMEDIATE;\n"
                                                 "DELETE FROM %1 WHERE %2 = %3;\n"
                                                 "UPDATE %4 SET %2 = NULL WHERE %2 = %3;\n"
                                                 "DELETE FROM EnquiryLocations WHERE LocationID = %3;\n"
                                                 "COMMIT;\n")
                                      .arg(list->table, list->idColumn)
                                      .arg(Location)
                                      .arg(list->refTable)
                                      .toUtf8();
        return benchWriteFile(a[5], script) ? 0 : 1;
    }
    if (a.size() != 3 || a[1] != QLatin1String("delete")) {
        std::fprintf(stderr, "usage: bench_lookupdelete make <file> <properties> <enquiries> <script> | delete <location>\n");
        return 2;
    }
    BenchEnquiryModules m;
    if (!m.open(a[2] + QStringLiteral("/")))
        return 1;
    QElapsedTimer t;
    t.start();
    DeleteLookupValue(m.dm, *list, Location);
    std::printf("%.3f\n", t.nsecsElapsed() / 1e9);
    m.dm.CloseDatabase();
    return 0;
}
