// The property list of 50,000 properties, for bench/run-propertylist.sh,
// which times each side as a whole process:
//   bench_propertylist make <location> [count]   a data location with count properties
//   bench_propertylist sql                       the list query, as the program runs it
//   bench_propertylist show <location>           the program from start to the list shown
//                                                (offscreen) and out again; prints "rows"
//   bench_propertylist refresh <location>        as show, then times RefreshPropertiesQuery
//                                                alone in the process; prints "rows seconds parts"
// The refresh is a separate run so that it never counts in show's whole-process time.
#include "BenchPropertyData.h"
#include "BenchDataMod.h"
#include "BuiltInIconStyle.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleVorn.h"
#include "FrmMain.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyListQuery.h"
#include "PropertyListReader.h"

#include <QApplication>
#include <QElapsedTimer>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's style, as its start-up sets it.
    InstallBuiltInIconStyle();
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("make") && args.size() >= 3) {
        const QString location = args[2] + QStringLiteral("/");
        QDir().mkpath(location + QStringLiteral("Data"));
        makeBenchProperties(location + QStringLiteral("Data/properties.sqlite"), args.value(3, QStringLiteral("50000")).toInt());
        return 0;
    }
    if (mode == QLatin1String("sql")) {
        std::printf("%s;\n", BuildPropertyListSQL({}).sql.toUtf8().constData());
        return 0;
    }
    const bool refresh = mode == QLatin1String("refresh");
    if ((mode != QLatin1String("show") && !refresh) || args.size() < 3) {
        std::fprintf(stderr, "usage: bench_propertylist make <location> [count] | sql | show <location> | refresh <location>\n");
        return 2;
    }
    const QString location = args[2] + QStringLiteral("/");
    ScopedScriptedPrompts prompts;   // no message box may wait for a click
    VornDataPath = location;
    ApplicationDataFolder = location + QStringLiteral("Application Data");
    DatabaseDefinitionsPath = benchDefinitionsFolder();
    auto* form = new TFormMain();
    auto* dm = new TDataMod();
    if (!openBenchDataMod(*dm, location))
        return 1;
    auto* users = new TDataModuleVorn();
    form->show();   // the first showing loads the list
    const int shown = DataModProperties->list()->rowCount();
    if (refresh) {
        QElapsedTimer t;
        t.start();
        DataModProperties->RefreshPropertiesQuery(true);
        std::printf("%d %.3f %d\n", shown, t.nsecsElapsed() / 1e9, LastPropertyListReadParts());
    } else {
        std::printf("%d\n", shown);
    }
    form->ForceClose();
    delete form;
    delete users;
    delete dm;
    return shown > 0 ? 0 : 1;
}
