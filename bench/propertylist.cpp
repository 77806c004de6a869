// The property list of 50,000 properties: the program from start to the list
// shown (offscreen), and RefreshPropertiesQuery alone, against sqlite3 running
// the same list query with its output to /dev/null, in one run.
// Usage: bench_propertylist [count]   (VORN_BENCH_FILE: use that database instead of making one)
#include "BenchPropertyData.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleVorn.h"
#include "FrmMain.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyListQuery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = app.arguments().value(1, QStringLiteral("50000")).toInt();
    QTemporaryDir dir;
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    const QString existing = QString::fromLocal8Bit(qgetenv("VORN_BENCH_FILE"));
    std::printf("making %d properties ...\n", count);
    if (existing.isEmpty())
        makeBenchProperties(file, count);
    else
        QFile::copy(existing, file);

    const SqlClause sql = BuildPropertyListSQL({});
    const double refSecs = runSqlite3(file, sql.sql.toUtf8() + ";\n", true);

    ScopedScriptedPrompts prompts;   // no message box may wait for a click
    const qint64 rssBefore = peakRssKb();
    QElapsedTimer t;
    t.start();
    VornDataPath = location;
    ApplicationDataFolder = location + QStringLiteral("Application Data");
    DatabaseDefinitionsPath = benchDefinitionsFolder();
    auto* form = new TFormMain();
    auto* dm = new TDataMod();
    dm->DataModuleCreate(location);
    auto* users = new TDataModuleVorn();
    form->show();   // the first showing loads the list
    const double startSecs = t.nsecsElapsed() / 1e9;
    const int shown = DataModProperties->list()->rowCount();

    t.restart();
    DataModProperties->RefreshPropertiesQuery(true);
    const double refreshSecs = t.nsecsElapsed() / 1e9;

    std::printf("sqlite3 list query: %.3f s\n", refSecs);
    std::printf("start to list shown (%d rows): %.3f s, ratio %.2f\n", shown, startSecs, startSecs / refSecs);
    std::printf("RefreshPropertiesQuery: %.3f s, ratio %.2f\n", refreshSecs, refreshSecs / refSecs);
    std::printf("peak RSS %lld kB (%lld kB before the program started)\n", peakRssKb(), rssBefore);
    form->ForceClose();
    delete form;
    delete users;
    delete dm;
    return shown == count ? 0 : 1;
}
