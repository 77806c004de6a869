/*
 * Moves an open data module to another data location and checks which database it ends up on. Both
 * tests start the same way: globals, general options and the data location are set up before the
 * module is created and connected. They then queue the answer to the copy question and call
 * SetDataLocation, which either moves the module together with its data or throws and leaves the
 * old location in use.
 */
#include <gtest/gtest.h>

#include "DataLocation.h"
#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "Startup.h"
#include "TestEnv.h"
#include "VornException.h"
#include "VornIO.h"

#include <QFileInfo>

namespace {
qint64 agencyRows()
{
    return DataMod->GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Agency"));
}
} // namespace

TEST(DataLocationSwitch, TheDataModuleMovesToTheNewLocationWithACopyOfItsData)
{
    ScopedScriptedPrompts prompts;
    InitializeGlobals();
    LoadGeneralOptions();
    EnsureDataLocation();
    std::unique_ptr<TDataMod> module(CreatePropertyDataModule());
    ASSERT_TRUE(module->Connected()) << qPrintable(module->LastConnectError);
    EXPECT_EQ(module->dataLocation(), CommonAppDataFolder);
    // Marks this database with a recognisable name, so that finding it after the move shows the
    // data was copied.
    DataMod->ExecSQL(QStringLiteral("UPDATE Agency SET AgencyName = :Name"), {{QStringLiteral("Name"), QStringLiteral("Harbour Homes")}});

    bool restarted = false;
    // Replaces the real restart with a flag, so the test process carries on and can inspect the
    // result.
    dataLocationServices().restartApplication = [&] { restarted = true; };
    const QString shared = TestEnv::makeTempDir() + QStringLiteral("/share");
    prompts->queueAnswer(PromptYes);   // copy the data
    SetDataLocation(true, shared);
    EXPECT_TRUE(restarted);
    ASSERT_TRUE(module->Connected());
    EXPECT_EQ(module->dataLocation(), shared + QLatin1Char('/'));
    EXPECT_EQ(DataMod->GetSQLStringValue(QStringLiteral("SELECT AgencyName FROM Agency")),
              QStringLiteral("Harbour Homes"));
    EXPECT_EQ(agencyRows(), 1);
}

TEST(DataLocationSwitch, AFolderThatCannotBeOpenedLeavesTheOldDatabaseOpen)
{
    ScopedScriptedPrompts prompts;
    InitializeGlobals();
    LoadGeneralOptions();
    EnsureDataLocation();
    std::unique_ptr<TDataMod> module(CreatePropertyDataModule());
    ASSERT_TRUE(module->Connected());
    // Stores the working settings first, giving the save and reload at the end a known starting
    // point.
    SaveGeneralOptions();

    const QString missing = TestEnv::makeTempDir() + QStringLiteral("/not here");
    prompts->queueAnswer(PromptNo);   // no copy
    EXPECT_THROW(SetDataLocation(true, missing), VornException);
    // The failed choice must be undone in the globals as well as in the connection, since the save
    // below follows from them.
    EXPECT_EQ(VornDataType, 0);
    EXPECT_EQ(VornDataPath, CommonAppDataFolder);
    ASSERT_TRUE(module->Connected()) << "the previous location is open again";
    EXPECT_EQ(module->dataLocation(), CommonAppDataFolder);
    EXPECT_EQ(agencyRows(), 1);

    // Nothing of the failed choice reaches the settings at the next save.
    SaveGeneralOptions();
    LoadGeneralOptions();
    EXPECT_EQ(VornDataPath, CommonAppDataFolder);
}
