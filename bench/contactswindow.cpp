// The contacts windows over 50,000 contacts and 5,000 companies: the Contacts
// Manager to its filled grid, the contact picker opening and a last-name
// search, each against sqlite3 running the same query to /dev/null in the same
// run (best of three on each side); prints the ratios and the peak memory.
// Usage: bench_contactswindow [contacts] [companies]
#include "BenchSupport.h"
#include "DataGrid.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "FrmContacts.h"
#include "FrmSelectContact.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyDatabase.h"
#include "Transaction.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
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

double sqlite3Best(const QString& file, const QByteArray& sql)
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("sqlite3"), {file});
        p.write(sql);
        p.closeWriteChannel();
        p.waitForFinished(-1);
        if (p.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
            std::exit(1);
        }
        best = qMin(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

template <class F>
double bestOf3(F&& f)
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        f();
        best = qMin(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows keep their layout in the user's settings: use a private folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    const int count = app.arguments().value(1, QStringLiteral("50000")).toInt();
    const int companies = app.arguments().value(2, QStringLiteral("5000")).toInt();
    QTemporaryDir dir;
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data/Contact Images"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    std::printf("making %d contacts and %d companies ...\n", count, companies);
    CreatePropertyDatabase(file, definitionsFolder());
    {
        DbConnection db(file);
        Transaction t(db);
        for (int i = 1; i <= companies; ++i)
            db.exec(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName, CompanyPhone) VALUES (:ID, :N, :P)"),
                    {{QStringLiteral("ID"), i}, {QStringLiteral("N"), QStringLiteral("Company %1").arg(i)},
                     {QStringLiteral("P"), QStringLiteral("555 %1").arg(i)}});
        for (int i = 1; i <= count; ++i)
            db.exec(QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, LastName, Name, HomeCity, HomePhone, CompanyID, "
                                   "IsVendor, IsCustomer, IsSolicitor, IsSupplier, IsDeveloper, IsAgent) VALUES (:ID, :F, :L, "
                                   ":N, :C, :P, :Co, :V, :Cu, 0, 0, 0, 0)"),
                    {{QStringLiteral("ID"), i}, {QStringLiteral("F"), QStringLiteral("First%1").arg(i)},
                     {QStringLiteral("L"), QStringLiteral("Last%1").arg(i % 9973)},
                     {QStringLiteral("N"), QStringLiteral("Last%1, First%2").arg(i % 9973).arg(i)},
                     {QStringLiteral("C"), QStringLiteral("Town %1").arg(i % 211)}, {QStringLiteral("P"), QStringLiteral("01 %1").arg(i)},
                     {QStringLiteral("Co"), 1 + i % companies}, {QStringLiteral("V"), int(i % 3 == 0)},
                     {QStringLiteral("Cu"), int(i % 2 == 0)}});
        t.commit();
    }

    ScopedScriptedPrompts prompts;
    const qint64 rssBefore = peakRssKb();
    TDataMod dm;
    dm.DataModuleCreate(location);
    if (!dm.Connected()) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(dm.LastConnectError));
        return 1;
    }
    TDataModuleContacts contacts;
    contacts.attachDataMod(&dm);
    ContactNameOrder = 2;

    int rows = 0;
    const double ourWindow = bestOf3([&] {
        TFormContacts window(contacts);
        window.show();
        QCoreApplication::processEvents();
        rows = window.GetDisplayedContactID(count - 1) > 0 ? count : 0;
        window.close();
    });
    const double refWindow = sqlite3Best(file, GridColumns + "ORDER BY LOWER(Contacts.LastName), Contacts.ContactID;\n");

    const double ourPicker = bestOf3([&] {
        contacts.OpenSelectContactQuery(0);
        TFormSelectContact picker(contacts);
        picker.show();
        QCoreApplication::processEvents();
    });
    const double refPicker = sqlite3Best(
        file, "SELECT Contacts.ContactID, Contacts.Name, Contacts.LastName, Contacts.FirstName, Contacts.CompanyID, "
              "Contacts.HomePhone, Contacts.BusinessPhone, Contacts.IsVendor, Contacts.IsCustomer, Contacts.IsSolicitor, "
              "Contacts.IsSupplier, Contacts.IsDeveloper, Contacts.IsAgent, Companies.CompanyName, Companies.CompanyPhone "
              "FROM Contacts LEFT OUTER JOIN Companies ON Companies.CompanyID = Contacts.CompanyID "
              "ORDER BY LOWER(Contacts.LastName), Contacts.ContactID;\n");

    TFormContacts window(contacts);
    window.show();
    int found = 0;
    const double ourSearch = bestOf3([&] {
        window.searchLastName()->setText(QStringLiteral("Last77"));
        window.search();
        QCoreApplication::processEvents();
        found = contacts.QueryContactGrid->rowCount();
    });
    const double refSearch =
        sqlite3Best(file, GridColumns + "WHERE UPPER(Contacts.LastName) LIKE UPPER('Last77%') ORDER BY LOWER(Contacts.LastName), "
                                        "Contacts.ContactID;\n");
    const qint64 rssPeak = peakRssKb();

    std::printf("Contacts Manager to its filled grid (%d rows, best of 3): %.3f s; sqlite3 %.3f s; ratio %.2f (target 3)\n", rows,
                ourWindow, refWindow, ourWindow / refWindow);
    std::printf("contact picker opening (best of 3): %.3f s; sqlite3 %.3f s; ratio %.2f (target 3)\n", ourPicker, refPicker,
                ourPicker / refPicker);
    std::printf("last-name search (%d rows, best of 3): %.3f s; sqlite3 %.3f s; ratio %.2f (target 3)\n", found, ourSearch, refSearch,
                ourSearch / refSearch);
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "contacts window (best of 3)", qPrintable(QString::number(rows)), ourWindow, "sqlite3", refWindow, ourWindow / refWindow, "<= 3", peakRssKb() / 1024);
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "contact picker (best of 3)", "-", ourPicker, "sqlite3", refPicker, ourPicker / refPicker, "<= 3", peakRssKb() / 1024);
    std::printf("RESULT\t%s\t%s\t%.3f s\t%s %.3f s\t%.2f\t%s\t%lld MB\n", "last-name search (best of 3)", qPrintable(QString::number(found)), ourSearch, "sqlite3", refSearch, ourSearch / refSearch, "<= 3", peakRssKb() / 1024);
    std::printf("peak RSS %lld kB (%lld kB before the program started; target under 200 MB)\n", rssPeak, rssBefore);
    return rows == count && found > 0 ? 0 : 1;
}
