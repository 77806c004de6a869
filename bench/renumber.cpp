// Renumbering 50,000 properties with their child rows, against sqlite3 running
// the same updates from a script on a copy of the same file.
// Usage: bench_renumber [count]
#include "BenchPropertyData.h"
#include "PropertyRecords.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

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
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = app.arguments().value(1, QStringLiteral("50000")).toInt();
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.sqlite"));
    const QString theirs = dir.filePath(QStringLiteral("sqlite3.sqlite"));
    std::printf("making %d properties ...\n", count);
    makeBenchProperties(ours, count);
    QFile::copy(ours, theirs);

    // The same statements the program runs, as one script.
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
    const double refSecs = runSqlite3(theirs, script, true);

    QElapsedTimer t;
    t.start();
    {
        DbConnection db(ours);
        RenumberPropertyIDRows(db);
        CheckPropertyLastKeyRows(db);
    }
    const double ourSecs = t.nsecsElapsed() / 1e9;

    const QString a = fingerprint(ours), b = fingerprint(theirs);
    std::printf("renumber %d properties: ours %.3f s, sqlite3 %.3f s, ratio %.2f; same result: %s; peak RSS %lld kB\n",
                count, ourSecs, refSecs, ourSecs / refSecs, a == b ? "yes" : "NO", peakRssKb());
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "renumber", qPrintable(QString::number(count)), ourSecs, "sqlite3", refSecs, ourSecs / refSecs, "-", peakRssKb() / 1024);
    return a == b ? 0 : 1;
}
