// Contacts, for bench/run-contacts.sh, which times each side as a whole
// process: ImportContact of 10,000 contacts into a database of 50,000 (half
// of them duplicates, answered Yes to all) against sqlite3 running the same
// look-ups and writes, one transaction per contact; RefreshContactGrid over
// all contacts against sqlite3 running the same query to /dev/null.
//   bench_contacts make <location> <existing> <imported> <script>
//       the location, and the import's sqlite3 reference in script
//   bench_contacts import <location> <existing> <imported>
//       prints "contacts-now failed questions seconds-inside"
//   bench_contacts grid <location> [script]
//       prints "rows seconds-inside"; with script, writes the grid's statement there
#include "BenchContactData.h"
#include "BenchDataMod.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "Globals.h"
#include "PromptService.h"

namespace {

QByteArray q(const QString& text) { return "'" + text.toUtf8().replace("'", "''") + "'"; }

// Every second imported contact names an existing one.
int importedContact(int k, int existing) { return k % 2 == 0 ? 1 + (k * 7) % existing : existing + 1 + k; }

QList<QStringList> importLists(int existing, int imported)
{
    QList<QStringList> lists;
    for (int k = 0; k < imported; ++k) {
        const int i = importedContact(k, existing);
        lists << QStringList{QStringLiteral("FirstName=") + benchContactFirst(i), QStringLiteral("LastName=") + benchContactLast(i),
                             QStringLiteral("Name=") + benchContactLast(i) + QStringLiteral(", ") + benchContactFirst(i),
                             QStringLiteral("HomeCity=New ") + benchContactCity(i), QStringLiteral("HomePhone=555 %1").arg(k)};
    }
    return lists;
}

// sqlite3: the same look-up, then the in-place update or the counter and the insert.
QByteArray importScript(int existing, int imported)
{
    QByteArray script;
    int nextID = existing;
    for (int k = 0; k < imported; ++k) {
        const int i = importedContact(k, existing);
        const QString first = benchContactFirst(i), last = benchContactLast(i), name = last + QStringLiteral(", ") + first,
                      city = QStringLiteral("New ") + benchContactCity(i), phone = QStringLiteral("555 %1").arg(k);
        const QByteArray where = "LastName = " + q(last) + " AND FirstName = " + q(first) + " AND (MiddleName = '' OR MiddleName IS NULL)";
        script += "BEGIN IMMEDIATE;\nSELECT ContactID FROM Contacts WHERE " + where + " ORDER BY ContactID LIMIT 1;\n";
        if (k % 2 == 0) {
            script += "UPDATE Contacts SET FirstName = " + q(first) + ", LastName = " + q(last) + ", Name = " + q(name)
                      + ", HomeCity = " + q(city) + ", HomePhone = " + q(phone) + ", DearName = " + q(last)
                      + " WHERE ContactID = (SELECT ContactID FROM Contacts WHERE " + where + " ORDER BY ContactID LIMIT 1);\n";
        } else {
            ++nextID;
            script += "UPDATE ContactKey SET LastKey = " + QByteArray::number(nextID) + ";\nSELECT LastKey FROM ContactKey;\n";
            script += "INSERT INTO Contacts (ContactID, FirstName, LastName, Name, HomeCity, HomePhone, DearName, IsVendor, "
                      "IsCustomer, IsSolicitor, IsSupplier, IsDeveloper, IsAgent) VALUES ("
                      + QByteArray::number(nextID) + ", " + q(first) + ", " + q(last) + ", " + q(name) + ", " + q(city) + ", "
                      + q(phone) + ", " + q(last) + ", 0, 0, 0, 0, 0, 0);\n";
        }
        script += "COMMIT;\n";
    }
    return script;
}


} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString location = a.value(2) + QStringLiteral("/");
    if (a.size() == 6 && a[1] == QLatin1String("make")) {
        QDir().mkpath(location + QStringLiteral("Data/Contact Images"));
        makeBenchContacts(location + QStringLiteral("Data/properties.sqlite"), a[3].toInt());
        return benchWriteFile(a[5], importScript(a[3].toInt(), a[4].toInt())) ? 0 : 1;
    }
    const bool import = a.size() == 5 && a[1] == QLatin1String("import");
    if (!import && (a.size() < 3 || a.size() > 4 || a[1] != QLatin1String("grid"))) {
        std::fprintf(stderr, "usage: bench_contacts make <location> <existing> <imported> <script> | "
                             "import <location> <existing> <imported> | grid <location> [script]\n");
        return 2;
    }
    ScopedScriptedPrompts prompts;
    prompts->queueAnswer(PromptYesToAll);
    TDataMod dm;
    if (!openBenchDataMod(dm, location))
        return 1;
    TDataModuleContacts contacts;
    contacts.attachDataMod(&dm);
    QElapsedTimer t;
    if (import) {
        QList<QStringList> lists = importLists(a[3].toInt(), a[4].toInt());
        DearNameStyle = 2;
        ContactNameOrder = 2;
        contacts.ResetImportAnswer();
        t.start();
        int failed = 0;
        for (QStringList& values : lists)
            if (contacts.ImportContact(values) < 0)
                ++failed;
        const double secs = t.nsecsElapsed() / 1e9;
        std::printf("%lld %d %d %.3f\n", dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Contacts")), failed,
                    int(prompts->records().size()), secs);
        return failed == 0 ? 0 : 1;
    }
    ContactsDisplayMode = 0;
    t.start();
    contacts.RefreshContactGrid();
    const double secs = t.nsecsElapsed() / 1e9;
    std::printf("%d %.3f\n", contacts.QueryContactGrid->rowCount(), secs);
    return a.size() == 4 && !benchWriteFile(a[3], benchStatement(*contacts.QueryContactGrid)) ? 1 : 0;
}
