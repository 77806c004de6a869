/*
 * Checks what a data module does on creation and how it installs print templates into a user's
 * folder. The tests build their files in temporary folders and point process-wide path variables
 * at them, saving the old values and putting them back at the end because later tests in the
 * process read the same globals. Scripted prompts take the place of message boxes, so a test can
 * require that nothing was shown, or exactly one error.
 */
#include "DBUpdate.h"
#include "DataLocation.h"
#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
void writeFile(const QString& name, const QByteArray& bytes) { SaveBinaryFile(name, bytes); }
// A file that cannot be opened reads as empty, so comparing the result with non-empty text also
// proves that the file exists.
QByteArray readFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(DtaModInstall, CreationOpensTheLocationInUseAndServesTheLocationSwitch)
{
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    const QString saved = VornDataPath;
    // Must be set before the module is constructed, because the constructor gets no path and opens
    // the location named here.
    VornDataPath = loc.path();
    {
        // The inner scope destroys the module before the path is put back, and the prompt check
        // after it also covers messages shown during destruction.
        TDataMod dm;
        EXPECT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
        EXPECT_EQ(dm.DatabaseFileName(), loc.databaseFile());
        // The module is not passed in, yet its connection must close and reopen: the location
        // services have to reach the module that exists.
        dataLocationServices().closeDatabase();
        EXPECT_FALSE(dm.Connected());
        dataLocationServices().openDatabase();
        EXPECT_TRUE(dm.Connected());
        const QString root = TestEnv::makeTempDir();
        const QString savedDefinitions = DatabaseDefinitionsPath;
        DatabaseDefinitionsPath = TestDatabaseDefinitionsDir();
        dataLocationServices().createDatabase(root);
        DatabaseDefinitionsPath = savedDefinitions;
        EXPECT_TRUE(QFile::exists(root + "/Data/properties.sqlite"));
    }
    VornDataPath = saved;
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QStringLiteral(" | ")).toStdString();
}

TEST(DtaModInstall, ShippedTemplatesReplaceOnlyWhatIsSafeAndKeepUserChanges)
{
    ScopedScriptedPrompts prompts;
    const QString shipped = TestEnv::makeTempDir() + "/Original Print Templates/";
    const QString target = TestEnv::makeTempDir() + "/Print Templates/";
    // Two cases are set up: the brochure exists in the target with other contents, and the letter
    // is missing there.
    writeFile(shipped + "Properties/Brochure.rtm", "shipped brochure");
    writeFile(shipped + "Letters/Response Letter (A4 Paper).rtm", "shipped letter");
    writeFile(target + "Properties/Brochure.rtm", "changed by the user");
    const QString savedPath = OriginalPrintTemplatesPath;
    OriginalPrintTemplatesPath = shipped;
    QStringList stamped;
    TDataMod::templateHeaderHooks().stampOriginal = [&](const QString& file, const QString& rel) { stamped << rel; };
    // Contents decide here: a target file beginning with "shipped" may be replaced, while "changed
    // by the user" must be kept.
    TDataMod::templateHeaderHooks().isUnchangedOriginalOrOldFormat = [&](const QString& file) {
        return readFile(file).startsWith("shipped");
    };
    TDataMod dm;
    EXPECT_TRUE(dm.InstallNewPrintTemplates(target));
    EXPECT_EQ(readFile(target + "Properties/Brochure.rtm"), "shipped brochure");
    // The user's version survives under a numbered name, and the shipped file takes over the plain
    // one.
    EXPECT_EQ(readFile(target + "Properties/Brochure[2].rtm"), "changed by the user");
    EXPECT_EQ(readFile(target + "Letters/Response Letter (A4 Paper).rtm"), "shipped letter");
    EXPECT_EQ(readFile(shipped + "Properties/Brochure.rtm"), "shipped brochure");   // never written
    EXPECT_EQ(stamped, (QStringList{"Letters/Response Letter (A4 Paper).rtm", "Properties/Brochure.rtm"}));
    // Again: the installed files are the originals, so no further copy.
    EXPECT_TRUE(dm.InstallNewPrintTemplates(target));
    EXPECT_FALSE(QFile::exists(target + "Properties/Brochure[3].rtm"));

    // The version stamp: a missing version.ini counts as 0.0.0.0.
    EXPECT_EQ(ReadVersionIni(target).Major, 0);
    // The deleted letter serves as a probe: it comes back only if the version check runs an
    // installation.
    QFile::remove(target + "Letters/Response Letter (A4 Paper).rtm");
    CheckTemplatesFolderVersion(dm, target);
    EXPECT_TRUE(QFile::exists(target + "Letters/Response Letter (A4 Paper).rtm"));
    TFileVersion program;
    GetFileVersionNumbers(QCoreApplication::applicationFilePath(), program);
    EXPECT_EQ(CompareVersions(ReadVersionIni(target), program), 0);
    QFile::remove(target + "Letters/Response Letter (A4 Paper).rtm");
    CheckTemplatesFolderVersion(dm, target);   // up to date: nothing installed
    EXPECT_FALSE(QFile::exists(target + "Letters/Response Letter (A4 Paper).rtm"));

    // The hooks are static and one captures the local list by reference, so they must be cleared
    // before this test ends.
    TDataMod::templateHeaderHooks() = {};
    OriginalPrintTemplatesPath = savedPath;
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QStringLiteral(" | ")).toStdString();
}

TEST(DtaModInstall, AFailedInstallationIsReported)
{
    ScopedScriptedPrompts prompts;
    const QString shipped = TestEnv::makeTempDir() + "/";
    writeFile(shipped + "a.rtm", "x");
    const QString savedPath = OriginalPrintTemplatesPath;
    OriginalPrintTemplatesPath = shipped;
    // A regular file stands where a parent folder is needed, so the "sub" folder below it cannot
    // be created.
    const QString blocker = TestEnv::makeTempDir() + "/file";
    writeFile(blocker, "not a folder");
    TDataMod dm;
    EXPECT_FALSE(dm.InstallNewPrintTemplates(blocker + "/sub"));
    ASSERT_EQ(prompts->texts().size(), 1);
    EXPECT_TRUE(prompts->texts()[0].startsWith("Cannot install new print templates.\n"));
    OriginalPrintTemplatesPath = savedPath;
}
