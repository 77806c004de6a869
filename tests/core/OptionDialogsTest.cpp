/*
 * Sets the widgets of the email, database and data-location dialogs, clicks their buttons, and
 * checks the global settings and the settings file afterwards. Each test assigns the globals
 * first, because the dialogs fill their widgets from them: the email dialog in SetGUI(), the other
 * two while they are constructed. OK carries the widget values back to the globals. The globals
 * outlive a test, so each test sets those it depends on. Scripted prompts record the messages that
 * would otherwise wait for a user.
 */
#include "FrmOptionDialogs.h"

#include "DataLocation.h"
#include "Globals.h"
#include "HelpContext.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "SettingsStore.h"
#include "TestEnv.h"
#include "VornException.h"
#include "VornIO.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// Reads the raw bytes from disk, so the tests see what was really stored. A file that cannot be
// opened gives an empty array, which would satisfy a "does not contain" check; pair such a check
// with one for text that must be there.
QByteArray settingsText()
{
    QFile f(UserSettingsFileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(OptionDialogs, EmailOptionsFollowTheMethodAndStoreThePasswordEnciphered)
{
    ScopedScriptedPrompts prompts;
    EmailSendMethod = 0;
    SMTPFromName = QStringLiteral("Ann");
    SMTPServer = QStringLiteral("mail.example.com");
    SMTPRequiresAuthentication = false;
    SMTPAccount = QStringLiteral("ann");
    SMTPPassword = QStringLiteral("old");
    TFormEmailOptions dialog;
    // Has to follow the assignments above, since it copies them into the widgets.
    dialog.SetGUI();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Email Options"));
    EXPECT_EQ(dialog.ComboBoxEmailMethod->currentIndex(), 0);
    // isVisibleTo() asks whether the group would show if the dialog did. The dialog is never shown
    // here, so isVisible() would be false for both groups in either state.
    EXPECT_FALSE(dialog.GroupBoxEmail->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.GroupBoxSMTPOptions->isVisibleTo(&dialog));
    dialog.ComboBoxEmailMethod->setCurrentIndex(1);
    EXPECT_TRUE(dialog.GroupBoxSMTPOptions->isVisibleTo(&dialog));
    // The account and password fields depend on the authentication box, which was loaded
    // unchecked.
    EXPECT_FALSE(dialog.EditAccount->isEnabled());
    EXPECT_FALSE(dialog.LabelPassword->isEnabled());
    dialog.CBAuthentication->setChecked(true);
    EXPECT_TRUE(dialog.EditPassword->isEnabled());
    EXPECT_EQ(dialog.EditPassword->echoMode(), QLineEdit::Password);
    dialog.EditPassword->setText(QStringLiteral("n3w secret"));
    dialog.EditSMTP->setText(QStringLiteral("smtp.example.org"));
    // Back to MAPI: the hidden values are kept and stored as they are.
    dialog.ComboBoxEmailMethod->setCurrentIndex(0);
    // click() runs the connected slots before it returns, so the result and the globals can be
    // checked at once.
    dialog.ButtonOK->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(EmailSendMethod, 0);
    EXPECT_EQ(SMTPServer, QStringLiteral("smtp.example.org"));
    EXPECT_TRUE(SMTPRequiresAuthentication);
    EXPECT_EQ(SMTPPassword, QStringLiteral("n3w secret"));
    const QByteArray text = settingsText();
    // The global keeps the password readable for use, while the file may hold it only under
    // SMTPPasswordEnc. The second check proves that the file was read and the entry written.
    EXPECT_FALSE(text.contains("n3w secret"));
    EXPECT_TRUE(text.contains("SMTPPasswordEnc="));
    EXPECT_TRUE(prompts->texts().isEmpty());

    // Cancel changes nothing; Help asks for the dialog's topic.
    TFormEmailOptions second;
    second.SetGUI();
    second.EditSMTP->setText(QStringLiteral("other"));
    second.ButtonHelp->click();
    EXPECT_EQ(LastHelpContext(), 1800);
    second.ButtonCancel->click();
    EXPECT_EQ(SMTPServer, QStringLiteral("smtp.example.org"));

    // 7 matches no entry of the method list. SetGUI() must throw instead of showing an arbitrary
    // method, and FAIL() is reached only if it does not.
    EmailSendMethod = 7;
    TFormEmailOptions bad;
    try {
        bad.SetGUI();
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Internal error: Invalid email send method in TFormEmailOptions.SetGUI()."));
    }
    // Puts back a valid method, as the global would otherwise make SetGUI() throw in later tests
    // of this process.
    EmailSendMethod = 0;
}

TEST(OptionDialogs, DatabaseOptionsKeepSizesWithinBounds)
{
    ScopedScriptedPrompts prompts;
    // 2 stands for asking and 1 for resizing, as the checked buttons and the value stored after OK
    // show.
    DBImageResize = 2;
    MaxDBImageWidth = 1200;
    MaxDBImageHeight = 800;
    DBImageJPEGQuality = 75;
    TFormDatabaseOptions dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Database Options"));
    EXPECT_TRUE(dialog.RBAsk->isChecked());
    EXPECT_EQ(dialog.EditThumbWidth->value(), 1200);
    EXPECT_EQ(dialog.LabelQuality->text(), QStringLiteral("75"));
    // The size fields are usable for both "ask" and "resize", since either can lead to a resize;
    // "no resize" alone disables them.
    EXPECT_TRUE(dialog.EditThumbHeight->isEnabled());
    dialog.RBNoResize->setChecked(true);
    EXPECT_FALSE(dialog.EditThumbHeight->isEnabled());
    EXPECT_FALSE(dialog.LabelWidth->isEnabled());
    dialog.RBResize->setChecked(true);
    EXPECT_TRUE(dialog.EditThumbWidth->isEnabled());
    // A size of 0 or one beyond the limit cannot be entered.
    dialog.EditThumbWidth->setValue(0);
    // The spin boxes clamp a value to their range instead of refusing it: 0 becomes 1 and 50000
    // becomes 10000. OK can therefore store the values without checking them again.
    dialog.EditThumbHeight->setValue(50000);
    EXPECT_EQ(dialog.EditThumbWidth->value(), 1);
    EXPECT_EQ(dialog.EditThumbHeight->value(), 10000);
    EXPECT_EQ(dialog.EditThumbWidth->singleStep(), 100);
    // The slider clamps too: 5 is below its minimum, so it moves to 10, and the label follows the
    // clamped value.
    dialog.TrackBarJPEGQualityThumbs->setValue(5);
    EXPECT_EQ(dialog.LabelQuality->text(), QStringLiteral("10"));
    dialog.ButtonOK->click();
    EXPECT_EQ(DBImageResize, 1);
    EXPECT_EQ(MaxDBImageWidth, 1);
    EXPECT_EQ(MaxDBImageHeight, 10000);
    EXPECT_EQ(DBImageJPEGQuality, 10);
    EXPECT_TRUE(settingsText().contains("MaxDBImageHeight=10000"));
}

TEST(OptionDialogs, DataLocationSwitchesOnlyWhenSomethingChanged)
{
    ScopedScriptedPrompts prompts;
    // The local path ends in a slash and the shared one does not. The dialog shows folders without
    // the slash and stores them with it, so both forms are covered.
    const QString local = TestEnv::makeTempDir() + QStringLiteral("/Local/");
    const QString shared = TestEnv::makeTempDir() + QStringLiteral("/Shared");
    QDir().mkpath(local);
    QDir().mkpath(shared + QStringLiteral("/Data"));
    QDir().mkpath(shared + QStringLiteral("/Print Templates"));
    CommonAppDataFolder = local;
    VornDataType = 0;
    VornDataPath = local;
    // Records the service calls in order; the lambdas below replace the real closing, opening and
    // restarting.
    QStringList calls;
    DataLocationServices& services = dataLocationServices();
    services.closeDatabase = [&] { calls << QStringLiteral("close"); };
    services.openDatabase = [&] { calls << QStringLiteral("open"); };
    services.restartApplication = [&] { calls << QStringLiteral("restart"); };

    {
        TFormDataLocationWizard dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Vorn Data Location"));
        EXPECT_TRUE(dialog.RBLocalDB->isChecked());
        EXPECT_FALSE(dialog.EditVornDataFolder->isEnabled());
        EXPECT_FALSE(dialog.ButtonBrowseVornDataFolder->isEnabled());
        EXPECT_EQ(dialog.EditVornDataFolder->text(), local.chopped(1));
        // The rows are data, print templates and application data, in that order, each with its
        // path below the chosen main folder.
        ASSERT_EQ(dialog.ListViewLocations->topLevelItemCount(), 3);
        EXPECT_EQ(dialog.ListViewLocations->topLevelItem(2)->text(0), QStringLiteral("Application data"));
        EXPECT_EQ(dialog.ListViewLocations->topLevelItem(2)->text(1), local + QStringLiteral("Application Data"));
        EXPECT_EQ(dialog.ListViewLocations->topLevelItem(0)->text(1), local + QStringLiteral("Data"));
        dialog.ButtonHelp->click();
        EXPECT_EQ(LastHelpContext(), 9000);
        // The same local location: closes without a switch.
        dialog.ButtonOK->click();
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
        EXPECT_TRUE(calls.isEmpty());
    }
    {
        TFormDataLocationWizard dialog;
        dialog.RBSharedDB->setChecked(true);
        EXPECT_TRUE(dialog.EditVornDataFolder->isEnabled());
        dialog.EditVornDataFolder->clear();
        dialog.ButtonOK->click();
        EXPECT_EQ(prompts->texts(), QStringList{"Please select the Vorn main folder."});
        // 0 is the result a new dialog starts with, so the missing folder led to a prompt and the
        // dialog was not accepted. The test can go on using it.
        EXPECT_EQ(dialog.result(), 0);
        dialog.EditVornDataFolder->setText(shared);
        EXPECT_EQ(dialog.ListViewLocations->topLevelItem(1)->text(1), shared + QStringLiteral("/Print Templates"));
        // Local and back keeps the typed shared folder.
        dialog.RBLocalDB->setChecked(true);
        EXPECT_EQ(dialog.EditVornDataFolder->text(), local.chopped(1));
        dialog.RBSharedDB->setChecked(true);
        EXPECT_EQ(dialog.EditVornDataFolder->text(), shared);
        dialog.ButtonOK->click();
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    }
    EXPECT_EQ(VornDataType, 1);
    EXPECT_EQ(VornDataPath, shared + QLatin1Char('/'));
    // The database has to be closed before the location changes and opened again after it. Only
    // the first two calls are compared, so a restart that follows them is allowed.
    EXPECT_EQ(calls.mid(0, 2), (QStringList{"close", "open"})) << calls.join("|").toStdString();
    // The lambdas hold a reference to the local list, so they must be replaced before it is
    // destroyed.
    ResetDataLocationServices();
}
