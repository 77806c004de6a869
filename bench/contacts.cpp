// Contacts: ImportContact of 10,000 contacts into a database of 50,000 (half
// of them duplicates, answered Yes to all), against sqlite3 running the same
// look-ups and writes, one transaction per contact; then RefreshContactGrid
// over all contacts against sqlite3 running the same query to /dev/null.
// Usage: bench_contacts [existing contacts] [imported contacts]
#include "BenchSupport.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyDatabase.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QString definitionsFolder()
{
    const QByteArray env = qgetenv("VORN_SYSTEM_DIR");
    if (!env.isEmpty())
        return QDir(QString::fromLocal8Bit(env)).filePath(QStringLiteral("Database Definitions"));
    return QDir::current().filePath(QStringLiteral("system/Database Definitions"));
}

QString first(int i) { return QStringLiteral("First%1").arg(i); }
QString last(int i) { return QStringLiteral("Last%1").arg(i % 9973); }
QString city(int i) { return QStringLiteral("Town %1").arg(i % 211); }

double runSqlite3(const QString& file, const QByteArray& script, bool toNull)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    if (toNull)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("sqlite3"), {file});
    p.write(script);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const double secs = t.nsecsElapsed() / 1e9;
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return secs;
}

QByteArray q(const QString& text) { return "'" + text.toUtf8().replace("'", "''") + "'"; }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int existing = app.arguments().value(1, QStringLiteral("50000")).toInt();
    const int imported = app.arguments().value(2, QStringLiteral("10000")).toInt();
    QTemporaryDir dir;
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data/Contact Images"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    const QString refFile = dir.path() + QStringLiteral("/reference.sqlite");
    std::printf("making %d contacts ...\n", existing);
    CreatePropertyDatabase(file, definitionsFolder());
    {
        DbConnection db(file);
        Transaction t(db);
        for (int i = 1; i <= existing; ++i)
            db.exec(QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, LastName, Name, HomeCity, HomeEmail, IsVendor, "
                                   "IsCustomer, IsSolicitor, IsSupplier, IsDeveloper, IsAgent) VALUES (:ID, :F, :L, :N, :C, :E, "
                                   ":V, :Cu, 0, 0, 0, 0)"),
                    {{QStringLiteral("ID"), i}, {QStringLiteral("F"), first(i)}, {QStringLiteral("L"), last(i)},
                     {QStringLiteral("N"), last(i) + QStringLiteral(", ") + first(i)}, {QStringLiteral("C"), city(i)},
                     {QStringLiteral("E"), QStringLiteral("c%1@example.com").arg(i)}, {QStringLiteral("V"), int(i % 3 == 0)},
                     {QStringLiteral("Cu"), int(i % 2 == 0)}});
        db.exec(QStringLiteral("UPDATE ContactKey SET LastKey = :K"), {{QStringLiteral("K"), existing}});
        t.commit();
    }
    QFile::copy(file, refFile);

    // The import lists: every second one names an existing contact.
    QList<QStringList> lists;
    for (int k = 0; k < imported; ++k) {
        const int i = k % 2 == 0 ? 1 + (k * 7) % existing : existing + 1 + k;
        lists << QStringList{QStringLiteral("FirstName=") + first(i), QStringLiteral("LastName=") + last(i),
                             QStringLiteral("Name=") + last(i) + QStringLiteral(", ") + first(i),
                             QStringLiteral("HomeCity=New ") + city(i), QStringLiteral("HomePhone=555 %1").arg(k)};
    }

    // sqlite3: the same look-up, then the in-place update or the counter and the insert.
    QByteArray script;
    int nextID = existing;
    for (int k = 0; k < imported; ++k) {
        const int i = k % 2 == 0 ? 1 + (k * 7) % existing : existing + 1 + k;
        const QByteArray where = "LastName = " + q(last(i)) + " AND FirstName = " + q(first(i)) + " AND (MiddleName = '' OR MiddleName IS NULL)";
        script += "BEGIN IMMEDIATE;\nSELECT ContactID FROM Contacts WHERE " + where + " ORDER BY ContactID LIMIT 1;\n";
        if (k % 2 == 0) {
            script += "UPDATE Contacts SET FirstName = " + q(first(i)) + ", LastName = " + q(last(i)) + ", Name = "
                      + q(last(i) + QStringLiteral(", ") + first(i)) + ", HomeCity = " + q(QStringLiteral("New ") + city(i))
                      + ", HomePhone = " + q(QStringLiteral("555 %1").arg(k)) + ", DearName = " + q(last(i))
                      + " WHERE ContactID = (SELECT ContactID FROM Contacts WHERE " + where + " ORDER BY ContactID LIMIT 1);\n";
        } else {
            ++nextID;
            script += "UPDATE ContactKey SET LastKey = " + QByteArray::number(nextID) + ";\nSELECT LastKey FROM ContactKey;\n";
            script += "INSERT INTO Contacts (ContactID, FirstName, LastName, Name, HomeCity, HomePhone, DearName, IsVendor, "
                      "IsCustomer, IsSolicitor, IsSupplier, IsDeveloper, IsAgent) VALUES ("
                      + QByteArray::number(nextID) + ", " + q(first(i)) + ", " + q(last(i)) + ", "
                      + q(last(i) + QStringLiteral(", ") + first(i)) + ", " + q(QStringLiteral("New ") + city(i)) + ", "
                      + q(QStringLiteral("555 %1").arg(k)) + ", " + q(last(i)) + ", 0, 0, 0, 0, 0, 0);\n";
        }
        script += "COMMIT;\n";
    }
    const double refImport = runSqlite3(refFile, script, true);

    ScopedScriptedPrompts prompts;
    prompts->queueAnswer(PromptYesToAll);
    const qint64 rssBefore = peakRssKb();
    TDataMod dm;
    dm.DataModuleCreate(location);
    if (!dm.Connected()) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(dm.LastConnectError));
        return 1;
    }
    TDataModuleContacts contacts;
    contacts.attachDataMod(&dm);
    DearNameStyle = 2;
    ContactNameOrder = 2;
    contacts.ResetImportAnswer();
    QElapsedTimer t;
    t.start();
    int failed = 0;
    for (QStringList& values : lists)
        if (contacts.ImportContact(values) < 0)
            ++failed;
    const double ourImport = t.nsecsElapsed() / 1e9;
    const qint64 total = dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Contacts"));
    std::printf("sqlite3 import of %d contacts: %.3f s\n", imported, refImport);
    std::printf("ImportContact of %d contacts (%d duplicates): %.3f s, ratio %.2f\n", imported, imported / 2, ourImport,
                ourImport / refImport);
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "import contacts", qPrintable(QString::number(imported)), ourImport, "sqlite3", refImport, ourImport / refImport, "-", peakRssKb() / 1024);
    std::printf("contacts now %lld (expected %d), failed %d, questions %d\n", total, existing + imported / 2, failed,
                int(prompts->records().size()));

    // The grid over every contact.
    // Best of three runs on each side: the machine may be shared.
    ContactsDisplayMode = 0;
    double ourGrid = 1e9;
    int rows = 0;
    for (int run = 0; run < 3; ++run) {
        t.restart();
        contacts.RefreshContactGrid();
        ourGrid = qMin(ourGrid, t.nsecsElapsed() / 1e9);
        rows = contacts.QueryContactGrid->rowCount();
        contacts.QueryContactGrid->close();
    }
    const qint64 rssPeak = peakRssKb();
    // The same statement; sqlite3's LOWER stands in for ours.
    const QByteArray gridSql =
        "SELECT Contacts.ContactID, Contacts.Title, Contacts.FirstName, Contacts.MiddleName, Contacts.LastName, "
        "Contacts.Name, Contacts.DearName, Contacts.PartnerName, Contacts.PartnerPhone, Contacts.PartnerMobile, "
        "Contacts.PartnerFax, Contacts.PartnerWorkPhone, Contacts.HomeStreet, Contacts.HomeCity, Contacts.HomeCounty, "
        "Contacts.HomeCountry, Contacts.HomePostcode, Contacts.HomePhone, Contacts.HomeFax, Contacts.HomeMobile, "
        "Contacts.HomeEmail, Contacts.CompanyID, Contacts.BusinessJobTitle, Contacts.BusinessDepartment, "
        "Contacts.BusinessOffice, Contacts.BusinessPhone, Contacts.BusinessPhone2, Contacts.BusinessFax, "
        "Contacts.BusinessMobile, Contacts.BusinessEmail, Contacts.IsVendor, Contacts.IsCustomer, Contacts.IsSolicitor, "
        "Contacts.IsSupplier, Contacts.IsDeveloper, Contacts.IsAgent, Contacts.ContactNotes, "
        "Companies.CompanyName AS Company, Companies.CompanyPhone AS CompanyPhone "
        "FROM Contacts LEFT OUTER JOIN Companies ON Companies.CompanyID = Contacts.CompanyID "
        "ORDER BY LOWER(Contacts.LastName), Contacts.ContactID;\n";
    double refGrid = 1e9;
    for (int run = 0; run < 3; ++run)
        refGrid = qMin(refGrid, runSqlite3(file, gridSql, true));
    std::printf("sqlite3 grid query (best of 3): %.3f s\n", refGrid);
    std::printf("RefreshContactGrid (%d rows, best of 3): %.3f s, ratio %.2f\n", rows, ourGrid, ourGrid / refGrid);
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "contact grid (best of 3)", qPrintable(QString::number(rows)), ourGrid, "sqlite3", refGrid, ourGrid / refGrid, "-", peakRssKb() / 1024);
    std::printf("peak RSS %lld kB (%lld kB before the program started)\n", rssPeak, rssBefore);
    return total == existing + imported / 2 && failed == 0 ? 0 : 1;
}
