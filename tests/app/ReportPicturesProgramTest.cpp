// Report pictures through the program's start-up: the agency logo is on hand
// for reports from the start, and the print sources resolve picture names as
// the record view does.

#include <gtest/gtest.h>

#include "DbConnection.h"
#include "DtaMod.h"
#include "FrmMain.h"
#include "FrmReports.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyImages.h"
#include "Startup.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Puts a logo in the Agency row and a picture file in the location's folder, starts the program's
// objects on that location, and asks the reports' own resolver for both names. The nested scopes
// set the order: the test's database connection closes before start-up, and the start-up objects
// are gone before the last check.
TEST(ReportPicturesProgram, TheAgencyLogoAndLegacyNamesResolveFromTheStart)
{
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    const QByteArray logo = QByteArray("\xFF\xD8\xFF\xE0") + " agency logo bytes";
    {
        auto db = loc.connect();
        db->exec(QStringLiteral("UPDATE Agency SET LogoFileName = 'logo.jpg', LogoImageFile = :Logo"),
                 {{QStringLiteral("Logo"), logo}});
    }
    {
        QDir().mkpath(loc.dataFolder() + QStringLiteral("Property Images"));
        QFile legacy(loc.dataFolder() + QStringLiteral("Property Images/legacy.jpg"));
        // Opening for writing creates the file, and it stays empty: the test compares resolved
        // paths and never reads this picture.
        ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    }
    const QString saved = VornDataPath;
    // Set before the objects are created, so that start-up opens the temporary location rather
    // than the one in use before.
    VornDataPath = loc.path();
    {
        StartupObjects objects;
        objects.create(DefaultStartupObjects());
        ASSERT_TRUE(DataMod && DataMod->Connected());
        FormMain->show();
        QApplication::processEvents();
        ASSERT_TRUE(QFileInfo(AgencyLogoTempFile).isFile()) << "the logo is written when the agency row is read";
        QFile written(AgencyLogoTempFile);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), logo);
        const auto& resolve = printRecordSources().resolveImageFileName;
        ASSERT_TRUE(bool(resolve));
        EXPECT_EQ(resolve(QStringLiteral("logo.jpg")), AgencyLogoTempFile);
        // The stored folder is dropped and the file name kept: C:\Photos\legacy.jpg becomes
        // legacy.jpg in the location's own picture folder.
        EXPECT_EQ(resolve(QStringLiteral("C:\\Photos\\legacy.jpg")), DataMod->PropertyImagesFolder() + QStringLiteral("legacy.jpg"));
    }
    VornDataPath = saved;
    EXPECT_TRUE(AgencyLogoTempFile.isEmpty()) << "the temporary logo goes with the database";
}
