/*
 * Checks what the startup installers put into the shared hook tables for database upgrades and the
 * record view. Each test saves the tables it is about to change, runs an installer, then inspects
 * or calls the resulting hooks and puts the saved state back for the tests that follow. The
 * contact tests differ in whether dialogs are present when the contact hooks are installed:
 * without them the picker hooks stay empty, with them the hooks are filled.
 */
#include "ContactDialogs.h"
#include "ContactWindows.h"
#include "DBUpdate.h"
#include "FrmPropertiesRecordView.h"
#include "Globals.h"
#include "Startup.h"
#include "FrmViewImage.h"
#include "PromptService.h"
#include "TestEnv.h"

#include <QImage>

#include <gtest/gtest.h>

TEST(Startup, ContactHooksComposeSalutationsAndWaitForTheContactDialogs)
{
    const auto savedUpgrade = databaseUpgradeHooks();
    const RecordViewHooks savedView = recordViewHooks();
    // Takes out whatever dialogs are installed and holds them until the end, so the result does
    // not depend on which tests ran earlier.
    auto previousDialogs = setContactDialogs(nullptr);
    InstallContactHooks();
    ASSERT_TRUE(bool(databaseUpgradeHooks().composeDearName));
    DearNameStyle = 2;
    // Style 2 keeps title and surname and drops the first name: "Mr", "John", "O'Neill" gives "Mr
    // O'Neill".
    EXPECT_EQ(databaseUpgradeHooks().composeDearName(QStringLiteral("Mr"), QStringLiteral("John"), QString(),
                                                     QStringLiteral("O'Neill"), QString()),
              QStringLiteral("Mr O'Neill"));
    EXPECT_TRUE(bool(recordViewHooks().addContactType));
    // No contact dialogs yet: the record view keeps its picker buttons disabled.
    EXPECT_FALSE(bool(recordViewHooks().selectContact));
    EXPECT_FALSE(bool(recordViewHooks().showContactDetails));
    databaseUpgradeHooks() = savedUpgrade;
    recordViewHooks() = savedView;
    setContactDialogs(std::move(previousDialogs));
}

TEST(Startup, ContactDialogsEnableTheRecordViewPickers)
{
    const RecordViewHooks savedView = recordViewHooks();
    auto previousDialogs = setContactDialogs(nullptr);
    InstallContactDialogs();
    InstallContactHooks();
    EXPECT_TRUE(ContactDialogsInstalled());
    EXPECT_TRUE(bool(recordViewHooks().selectContact));
    EXPECT_TRUE(bool(recordViewHooks().showContactDetails));
    recordViewHooks() = savedView;
    setContactDialogs(std::move(previousDialogs));
}

TEST(Startup, ImageViewerHookShowsPicturesAndReportsBadNames)
{
    const RecordViewHooks savedView = recordViewHooks();
    ScopedScriptedPrompts prompts;
    InstallImageViewerHooks();
    ASSERT_TRUE(bool(recordViewHooks().viewImage));
    const QString dir = TestEnv::makeTempDir();
    const QString missing = dir + QStringLiteral("/gone.jpg");
    recordViewHooks().viewImage(missing, QStringLiteral("1 - Mill Lane"));
    // A missing file gives exactly one message and creates no viewer window.
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Image file name %1 does not exist.").arg(missing)});
    EXPECT_EQ(FormViewImage, nullptr);

    const QString file = dir + QStringLiteral("/front.png");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(file));
    recordViewHooks().viewImage(file, QStringLiteral("1 - Mill Lane"));
    ASSERT_NE(FormViewImage, nullptr);
    EXPECT_EQ(FormViewImage->windowTitle(), QStringLiteral("Image Viewer - 1 - Mill Lane"));
    // With this attribute off, closing the viewer does not count towards Qt's quitting when the
    // last window closes.
    EXPECT_FALSE(FormViewImage->testAttribute(Qt::WA_QuitOnClose));
    // Deleting the window must also clear the global pointer, or later code would find a dangling
    // one.
    delete FormViewImage;
    EXPECT_EQ(FormViewImage, nullptr);
    recordViewHooks() = savedView;
}
