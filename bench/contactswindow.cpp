// The contacts windows over 50,000 contacts and 5,000 companies, for
// bench/run-contactswindow.sh, which times each as a whole process (start,
// open the data location, the window shown offscreen with its grid filled,
// exit) against sqlite3 running the same statements to /dev/null:
//   bench_contactswindow make <location> <contacts> <companies>
//   bench_contactswindow window <location> <contacts> [script]   the Contacts Manager to its filled grid
//   bench_contactswindow companies <location> <companies> [script] the Companies window to its filled grid
//   bench_contactswindow picker <location> [script]              the contact picker opening
//   bench_contactswindow search <location> [script]              the Contacts Manager, then a last-name search
//   bench_contactswindow floor                                   an empty table window of the same kind, no data
// The window modes print "rows seconds-inside" (the window's or the search's
// own time) and then where the process spent its time (BenchPhases.h); with
// script, they write the statements they ran there. The floor is what Qt
// itself costs such a window: the same start, a main window with a tool bar
// and a table view with the companies' column headings and no rows, shown
// offscreen and painted, then the same exit; it prints "0 seconds-inside".
#include "BenchContactData.h"
#include "BenchDataMod.h"
#include "BenchFloor.h"
#include "BuiltInIconStyle.h"
#include "FirstPaintThreads.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "FrmCompanies.h"
#include "FrmContacts.h"
#include "FrmSelectContact.h"
#include "Globals.h"
#include "PromptService.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    BenchPhases phases;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows keep their layout in the user's settings: use a private folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    // The program's style and its hold on paint threads, as its start-up sets them.
    InstallBuiltInIconStyle();
    HoldPaintThreadsUntilFirstWindow(app);
    phases.mark("Qt start");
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
    const bool floor = mode == QLatin1String("floor") && a.size() == 2;
    if (!floor
        && (!(counted || mode == QLatin1String("picker") || mode == QLatin1String("search")) || a.size() < fixed
            || a.size() > fixed + 1)) {
        std::fprintf(stderr, "usage: bench_contactswindow make <location> <contacts> <companies> | "
                             "window <location> <contacts> [script] | companies <location> <companies> [script] | "
                             "picker <location> [script] | search <location> [script] | floor\n");
        return 2;
    }
    // Loaded on first use anyway (the first text laid out): loaded here, it
    // shows as a phase of its own.
    if (QFontMetrics(QApplication::font()).height() <= 0)
        return 1;
    phases.mark("fonts");
    if (floor) {
        const int status = showEmptyTableWindow(
            phases, QStringLiteral("Companies"),
            {QStringLiteral("Create"), QStringLiteral("Delete"), QStringLiteral("Details"), QStringLiteral("Contacts"),
             QStringLiteral("Print")},
            {{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Street"), QStringLiteral("Town/City"),
              QStringLiteral("State/County"), QStringLiteral("Zip/Postcode"), QStringLiteral("Country"),
              QStringLiteral("Phone"), QStringLiteral("Phone2"), QStringLiteral("Fax"), QStringLiteral("Email"),
              QStringLiteral("Web Site")}});
        std::printf("0 %.3f\n", phases.insideMs() / 1e3);
        phases.print();
        return status;
    }
    const QString script = a.value(fixed);
    const auto written = [&](const QByteArray& statements) { return script.isEmpty() || benchWriteFile(script, statements); };
    ScopedScriptedPrompts prompts;
    int status = 1;
    {
        TDataMod dm;
        if (!openBenchDataMod(dm, location))
            return 1;
        TDataModuleContacts contacts;
        contacts.attachDataMod(&dm);
        ContactNameOrder = 2;
        phases.mark("data location open, sign-in");
        QElapsedTimer t;
        t.start();
        if (mode == QLatin1String("picker")) {
            contacts.OpenSelectContactQuery(0);
            TFormSelectContact picker(contacts);
            phases.mark("window built, rows loaded");
            picker.show();
            QCoreApplication::processEvents();
            phases.mark("shown, first paint");
            std::printf("%d %.3f\n", int(contacts.QuerySelectContact->rowCount()), t.nsecsElapsed() / 1e9);
            status = written(benchStatement(*contacts.QuerySelectContact)) ? 0 : 1;
        } else if (mode == QLatin1String("companies")) {
            TFormCompanies companies(contacts);
            phases.mark("window built, rows loaded");
            companies.show();
            QCoreApplication::processEvents();
            phases.mark("shown, first paint");
            const int count = a[3].toInt();
            const bool filled = companies.GetDisplayedCompanyID(count - 1) > 0;
            std::printf("%d %.3f\n", filled ? count : 0, t.nsecsElapsed() / 1e9);
            status = filled && written(benchStatement(*contacts.QueryAllCompanies)) ? 0 : 1;
        } else {
            TFormContacts window(contacts);
            phases.mark("window built, rows loaded");
            window.show();
            QCoreApplication::processEvents();
            phases.mark("shown, first paint");
            if (mode == QLatin1String("window")) {
                const int count = a[3].toInt();
                const bool filled = window.GetDisplayedContactID(count - 1) > 0;
                std::printf("%d %.3f\n", filled ? count : 0, t.nsecsElapsed() / 1e9);
                status = filled && written(benchStatement(*contacts.QueryContactGrid)) ? 0 : 1;
            } else {
                // The window opened on every contact before the search narrows it.
                const QByteArray opened = benchStatement(*contacts.QueryContactGrid);
                t.restart();
                window.searchLastName()->setText(QStringLiteral("Last77"));
                window.search();
                QCoreApplication::processEvents();
                phases.mark("search, rows loaded and painted");
                const int found = contacts.QueryContactGrid->rowCount();
                std::printf("%d %.3f\n", found, t.nsecsElapsed() / 1e9);
                status = found > 0 && written(opened + benchStatement(*contacts.QueryContactGrid)) ? 0 : 1;
            }
        }
    }
    phases.mark("window closed, sign-out");
    phases.print();
    return status;
}
