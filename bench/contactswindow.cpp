// The contacts windows over 50,000 contacts and 5,000 companies, for
// bench/run-contactswindow.sh, which times each as a whole process (start,
// open the data location, the window shown offscreen with its grid filled,
// exit) against sqlite3 running the same queries to /dev/null:
//   bench_contactswindow make <location> <contacts> <companies> <folder>
//       the location, and window.sql, picker.sql and search.sql in folder
//   bench_contactswindow window <location> <contacts>   the Contacts Manager to its filled grid
//   bench_contactswindow picker <location>               the contact picker opening
//   bench_contactswindow search <location>               the Contacts Manager, then a last-name search
// The last three print "rows seconds-inside" (the window's or the search's own time).
#include "BenchContactData.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "FrmContacts.h"
#include "FrmSelectContact.h"
#include "Globals.h"
#include "PromptService.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

const QByteArray GridColumns =
    "SELECT Contacts.ContactID, Contacts.Title, Contacts.FirstName, Contacts.MiddleName, Contacts.LastName, "
    "Contacts.Name, Contacts.DearName, Contacts.PartnerName, Contacts.PartnerPhone, Contacts.PartnerMobile, "
    "Contacts.PartnerFax, Contacts.PartnerWorkPhone, Contacts.HomeStreet, Contacts.HomeCity, Contacts.HomeCounty, "
    "Contacts.HomeCountry, Contacts.HomePostcode, Contacts.HomePhone, Contacts.HomeFax, Contacts.HomeMobile, "
    "Contacts.HomeEmail, Contacts.CompanyID, Contacts.BusinessJobTitle, Contacts.BusinessDepartment, "
    "Contacts.BusinessOffice, Contacts.BusinessPhone, Contacts.BusinessPhone2, Contacts.BusinessFax, "
    "Contacts.BusinessMobile, Contacts.BusinessEmail, Contacts.IsVendor, Contacts.IsCustomer, Contacts.IsSolicitor, "
    "Contacts.IsSupplier, Contacts.IsDeveloper, Contacts.IsAgent, Contacts.ContactNotes, "
    "Companies.CompanyName AS Company, Companies.CompanyPhone AS CompanyPhone "
    "FROM Contacts LEFT OUTER JOIN Companies ON Companies.CompanyID = Contacts.CompanyID ";
const QByteArray WindowSql = GridColumns + "ORDER BY LOWER(Contacts.LastName), Contacts.ContactID;\n";
const QByteArray PickerSql =
    "SELECT Contacts.ContactID, Contacts.Name, Contacts.LastName, Contacts.FirstName, Contacts.CompanyID, "
    "Contacts.HomePhone, Contacts.BusinessPhone, Contacts.IsVendor, Contacts.IsCustomer, Contacts.IsSolicitor, "
    "Contacts.IsSupplier, Contacts.IsDeveloper, Contacts.IsAgent, Companies.CompanyName, Companies.CompanyPhone "
    "FROM Contacts LEFT OUTER JOIN Companies ON Companies.CompanyID = Contacts.CompanyID "
    "ORDER BY LOWER(Contacts.LastName), Contacts.ContactID;\n";
// The window opens on every contact before the search narrows it.
const QByteArray SearchSql = WindowSql + GridColumns
                             + "WHERE UPPER(Contacts.LastName) LIKE UPPER('Last77%') ORDER BY LOWER(Contacts.LastName), "
                               "Contacts.ContactID;\n";

bool writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows keep their layout in the user's settings: use a private folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString mode = a.value(1), location = a.value(2) + QStringLiteral("/");
    if (mode == QLatin1String("make") && a.size() == 6) {
        QDir().mkpath(location + QStringLiteral("Data/Contact Images"));
        makeBenchContacts(location + QStringLiteral("Data/properties.sqlite"), a[3].toInt(), a[4].toInt());
        return writeFile(a[5] + QStringLiteral("/window.sql"), WindowSql) && writeFile(a[5] + QStringLiteral("/picker.sql"), PickerSql)
                       && writeFile(a[5] + QStringLiteral("/search.sql"), SearchSql)
                   ? 0
                   : 1;
    }
    if (!((mode == QLatin1String("window") && a.size() == 4) || (mode == QLatin1String("picker") && a.size() == 3)
          || (mode == QLatin1String("search") && a.size() == 3))) {
        std::fprintf(stderr, "usage: bench_contactswindow make <location> <contacts> <companies> <folder> | "
                             "window <location> <contacts> | picker <location> | search <location>\n");
        return 2;
    }
    ScopedScriptedPrompts prompts;
    TDataMod dm;
    dm.DataModuleCreate(location);
    if (!dm.Connected()) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(dm.LastConnectError));
        return 1;
    }
    TDataModuleContacts contacts;
    contacts.attachDataMod(&dm);
    ContactNameOrder = 2;
    QElapsedTimer t;
    t.start();
    if (mode == QLatin1String("picker")) {
        contacts.OpenSelectContactQuery(0);
        TFormSelectContact picker(contacts);
        picker.show();
        QCoreApplication::processEvents();
        std::printf("%d %.3f\n", int(contacts.QuerySelectContact->rowCount()), t.nsecsElapsed() / 1e9);
        return 0;
    }
    TFormContacts window(contacts);
    window.show();
    QCoreApplication::processEvents();
    if (mode == QLatin1String("window")) {
        const int count = a[3].toInt();
        const bool filled = window.GetDisplayedContactID(count - 1) > 0;
        std::printf("%d %.3f\n", filled ? count : 0, t.nsecsElapsed() / 1e9);
        return filled ? 0 : 1;
    }
    t.restart();
    window.searchLastName()->setText(QStringLiteral("Last77"));
    window.search();
    QCoreApplication::processEvents();
    const int found = contacts.QueryContactGrid->rowCount();
    std::printf("%d %.3f\n", found, t.nsecsElapsed() / 1e9);
    return found > 0 ? 0 : 1;
}
