// The print services the program installs: the print-button templates of the
// record and grid views' Print drop-downs, each printing its template or
// reporting it missing; the main window's print commands.
#include "DataLocation.h"
#include "DtaMod.h"
#include "DtaModTemplates.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"
#include "FrmReports.h"
#include "Globals.h"
#include "PromptService.h"
#include "Startup.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

TEST(Startup, PrintButtonTemplatesFillTheDropDownAndReportMissingFiles)
{
    ScopedScriptedPrompts prompts;
    // Both sets of hooks are shared by the whole test program and InstallPrintServices fills them,
    // so copies are taken here and put back in the last two lines.
    const RecordViewHooks savedView = recordViewHooks();
    const MainWindowServices savedMain = mainWindowServices();
    TestDataLocation loc;
    TDataMod dm;
    dm.DataModuleCreate(loc.path());
    ASSERT_TRUE(dm.Connected());
    VornDataType = 1;
    VornDataPath = loc.path();
    SetDataPaths();
    TDataModTemplates templates;
    // Neither file is created, so both buttons must end in a message. The second name climbs two
    // folders up.
    for (const char* name : {"Letters\\Gone.rtm", "..\\..\\Outside.rtm"})
        dm.ExecSQL(QStringLiteral("INSERT INTO PropertyMenuTemplates (TemplateName) VALUES (:n)"),
                   {{QStringLiteral("n"), QString::fromLatin1(name)}});

    InstallPrintServices();
    ASSERT_TRUE(bool(mainWindowServices().showPrintDialog));
    ASSERT_TRUE(bool(mainWindowServices().printDefaultTemplate));
    ASSERT_TRUE(bool(recordViewHooks().showPrintDialog));
    QMenu menu;
    recordViewHooks().fillPrintTemplatesMenu(&menu);
    QStringList titles;
    for (QAction* a : menu.actions())
        titles << a->text();
    // In the table's order, letter case ignored.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Outside"), QStringLiteral("Gone")}));
    // The order follows the stored names, not the titles or the order of insertion:
    // "..\..\Outside.rtm" starts with a dot, which sorts before the L of "Letters\Gone.rtm", so
    // Outside is button 0 although it went in second.
    menu.actions()[0]->trigger();
    menu.actions()[1]->trigger();
    // Gone is reported with its full path, its backslash turned into a slash, while Outside is
    // reported by title alone.
    EXPECT_EQ(prompts->texts(),
              (QStringList{QStringLiteral("Template file Outside not found."),
                           QStringLiteral("Template file ") + PropertiesPrintTemplatesPath + QStringLiteral("Letters/Gone.rtm not found.")}));
    recordViewHooks() = savedView;
    mainWindowServices() = savedMain;
}
