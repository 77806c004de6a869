// The contacts windows over 50,000 contacts and 5,000 companies, for
// bench/run-contactswindow.sh, which times each as a whole process (start,
// open the data location, the window shown offscreen with its grid filled,
// exit) against sqlite3 running the same statements to /dev/null:
//   bench_contactswindow make <location> <contacts> <companies>
//   bench_contactswindow window <location> <contacts> [script]   the Contacts Manager to its filled grid
//   bench_contactswindow companies <location> <companies> [script] the Companies window to its filled grid
//   bench_contactswindow picker <location> [script]              the contact picker opening
//   bench_contactswindow search <location> [script]              the Contacts Manager, then a last-name search
// The last three print "rows seconds-inside" (the window's or the search's
// own time); with script, they write the statements they ran there.
#include "BenchContactData.h"
#include "BenchDataMod.h"
#include "BuiltInIconStyle.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "FrmCompanies.h"
#include "FrmContacts.h"
#include "FrmSelectContact.h"
#include "Globals.h"
#include "PromptService.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows keep their layout in the user's settings: use a private folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    // The program's style, as its start-up sets it.
    InstallBuiltInIconStyle();
    const QStringList a = app.arguments();
    const QString mode = a.value(1), location = a.value(2) + QStringLiteral("/");
    if (mode == QLatin1String("make") && a.size() == 5) {
        QDir().mkpath(location + QStringLiteral("Data/Contact Images"));
        makeBenchContacts(location + QStringLiteral("Data/properties.sqlite"), a[3].toInt(), a[4].toInt());
        return 0;
    }
    // The arguments before the optional script.
    const bool counted = mode == QLatin1String("window") || mode == QLatin1String("companies");
    const int fixed = counted ? 4 : 3;
    if (!(counted || mode == QLatin1String("picker") || mode == QLatin1String("search")) || a.size() < fixed
        || a.size() > fixed + 1) {
        std::fprintf(stderr, "usage: bench_contactswindow make <location> <contacts> <companies> | "
                             "window <location> <contacts> [script] | companies <location> <companies> [script] | "
                             "picker <location> [script] | search <location> [script]\n");
        return 2;
    }
    const QString script = a.value(fixed);
    const auto written = [&](const QByteArray& statements) { return script.isEmpty() || benchWriteFile(script, statements); };
    ScopedScriptedPrompts prompts;
    TDataMod dm;
    if (!openBenchDataMod(dm, location))
        return 1;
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
        return written(benchStatement(*contacts.QuerySelectContact)) ? 0 : 1;
    }
    if (mode == QLatin1String("companies")) {
        TFormCompanies companies(contacts);
        companies.show();
        QCoreApplication::processEvents();
        const int count = a[3].toInt();
        const bool filled = companies.GetDisplayedCompanyID(count - 1) > 0;
        std::printf("%d %.3f\n", filled ? count : 0, t.nsecsElapsed() / 1e9);
        return filled && written(benchStatement(*contacts.QueryAllCompanies)) ? 0 : 1;
    }
    TFormContacts window(contacts);
    window.show();
    QCoreApplication::processEvents();
    if (mode == QLatin1String("window")) {
        const int count = a[3].toInt();
        const bool filled = window.GetDisplayedContactID(count - 1) > 0;
        std::printf("%d %.3f\n", filled ? count : 0, t.nsecsElapsed() / 1e9);
        return filled && written(benchStatement(*contacts.QueryContactGrid)) ? 0 : 1;
    }
    // The window opened on every contact before the search narrows it.
    const QByteArray opened = benchStatement(*contacts.QueryContactGrid);
    t.restart();
    window.searchLastName()->setText(QStringLiteral("Last77"));
    window.search();
    QCoreApplication::processEvents();
    const int found = contacts.QueryContactGrid->rowCount();
    std::printf("%d %.3f\n", found, t.nsecsElapsed() / 1e9);
    return found > 0 && written(opened + benchStatement(*contacts.QueryContactGrid)) ? 0 : 1;
}
