// Renumbering properties with their child rows, for bench/run-renumber.sh,
// which times it as a whole process against sqlite3 running the same updates
// from a script on a copy of the same file:
//   bench_renumber make <file> <count> <script>   the database and the sqlite3 script
//   bench_renumber run <file>                     renumbers; prints the seconds it took in the process
//   bench_renumber fingerprint <file>             what must be the same on both sides
#include "BenchPropertyData.h"
#include "PropertyRecords.h"

#include <QElapsedTimer>

namespace {

QString fingerprint(const QString& file)
{
    DbConnection db(file, DbConnection::Mode::ReadOnly);
    QStringList parts;
    for (const char* sql : {"SELECT COUNT(*) || ':' || MIN(PropertyID) || ':' || MAX(PropertyID) || ':' || SUM(PropertyID) FROM Properties",
                            "SELECT SUM(PropertyID) FROM Images", "SELECT SUM(PropertyID) FROM Rooms",
                            "SELECT SUM(PropertyID * PropertyEventID) FROM PropertyEvents", "SELECT LastKey FROM PropertyKey"})
        parts << db.stringValue(QString::fromLatin1(sql));
    return parts.join(QLatin1Char('/'));
}

// The same statements the program runs, as one script.
QByteArray referenceScript()
{
    QByteArray script = "BEGIN IMMEDIATE;\n"
                        "CREATE TEMP TABLE RenumberMap (OldID INTEGER PRIMARY KEY, NewID INTEGER NOT NULL);\n"
                        "INSERT INTO temp.RenumberMap SELECT PropertyID, ROW_NUMBER() OVER (ORDER BY PropertyID) FROM Properties;\n";
    for (const QString& t : PropertyChildTables())
        script += QStringLiteral("UPDATE %1 SET PropertyID = (SELECT NewID FROM temp.RenumberMap WHERE OldID = %1.PropertyID) "
                                 "WHERE PropertyID IN (SELECT OldID FROM temp.RenumberMap WHERE OldID <> NewID);\n")
                      .arg(t)
                      .toUtf8();
    script += "UPDATE Properties SET PropertyID = (SELECT NewID FROM temp.RenumberMap WHERE OldID = Properties.PropertyID) + 10000000 "
              "WHERE PropertyID IN (SELECT OldID FROM temp.RenumberMap WHERE OldID <> NewID);\n"
              "UPDATE Properties SET PropertyID = PropertyID - 10000000 WHERE PropertyID >= 10000000;\n"
              "UPDATE PropertyKey SET LastKey = (SELECT MAX(PropertyID) FROM Properties);\n"
              "COMMIT;\n";
    return script;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 5 && a[1] == QLatin1String("make")) {
        makeBenchProperties(a[2], a[3].toInt());
        QFile f(a[4]);
        return f.open(QIODevice::WriteOnly) && f.write(referenceScript()) > 0 ? 0 : 1;
    }
    if (a.size() == 3 && a[1] == QLatin1String("run")) {
        QElapsedTimer t;
        t.start();
        DbConnection db(a[2]);
        RenumberPropertyIDRows(db);
        CheckPropertyLastKeyRows(db);
        std::printf("%.3f\n", t.nsecsElapsed() / 1e9);
        return 0;
    }
    if (a.size() == 3 && a[1] == QLatin1String("fingerprint")) {
        std::printf("%s\n", qPrintable(fingerprint(a[2])));
        return 0;
    }
    std::fprintf(stderr, "usage: bench_renumber make <file> <count> <script> | run <file> | fingerprint <file>\n");
    return 2;
}
