// Two copies of the program run by one user share one settings file. What one
// copy saved is not put back by the other copy's later save of options it
// never touched; where both changed one option, the later save wins.
#include "ProgramFixture.h"

#include "FrmMain.h"
#include "FrmOptionDialogs.h"
#include "Globals.h"
#include "SettingsStore.h"
#include "Startup.h"
#include "TestChild.h"
#include "VornIO.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>

namespace {

// The other copy: this test binary again, running only
// SettingsCopy.ChangesTheEmailAccountAndCloses on the settings of this folder.
const char* const SharedConfig = "VORN_TEST_SHARED_CONFIG";

const QString OtherServer = QStringLiteral("mail.harbour-hill.example:2525");
const QString OtherAccount = QStringLiteral("lettings@harbour-hill.example");
const QString OtherPassword = QStringLiteral("Tide&Quay 7");

struct SharedSettings : ProgramFixture {
    // The E-mail Options dialog of this copy, filled by fill and answered OK.
    // What it showed when it opened.
    QString emailOptions(const std::function<void(TFormEmailOptions*)>& fill)
    {
        QString shown;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* dialog = qobject_cast<TFormEmailOptions*>(modal);
            if (!dialog)
                return false;
            shown = dialog->EditSMTP->text();
            fill(dialog);
            dialog->ButtonOK->click();
            return true;
        };
        QAction* action = MenuAction(FormMain, QStringLiteral("Administration/Email Options..."));
        EXPECT_TRUE(action && action->isEnabled());
        if (action)
            action->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        return shown;
    }
    static QVariant stored(const QString& key)
    {
        QSettings file(UserSettingsFileName(), QSettings::IniFormat);
        return file.value(key);
    }
};

} // namespace

// The other copy on the same user's settings: the user sets up the agency's
// new mail account in its E-mail Options and closes that copy.
TEST(SettingsCopy, ChangesTheEmailAccountAndCloses)
{
    const QByteArray config = qgetenv(SharedConfig);
    if (config.isEmpty())
        GTEST_SKIP() << "runs as the copy that SharedSettings.OptionsTheOtherCopySavedAreNotPutBack starts";
    qputenv("XDG_CONFIG_HOME", config);
    SaveEmailOptionsAndClose(
        [](TFormEmailOptions& dialog) {
            dialog.ComboBoxEmailMethod->setCurrentIndex(1);
            dialog.EditSMTP->setText(OtherServer);
            dialog.CBAuthentication->setChecked(true);
            dialog.EditAccount->setText(OtherAccount);
            dialog.EditPassword->setText(OtherPassword);
        },
        {});
}

// While this copy runs, the other copy saves a new mail account. This copy's
// user then changes its picture options, its sender's name (where E-mail
// Options shows the other copy's account), and closes it: the mail account
// stays the other copy's, this copy's changes are there too.
TEST_F(SharedSettings, OptionsTheOtherCopySavedAreNotPutBack)
{
    const QString ownServer = SMTPServer;
    ASSERT_FALSE(ownServer.isEmpty());
    ASSERT_NE(ownServer, OtherServer);
    ASSERT_FALSE(SMTPRequiresAuthentication);

    const TestChild::Result other = TestChild::run({.test = QStringLiteral("SettingsCopy.ChangesTheEmailAccountAndCloses"),
                                                    .environment = {{SharedConfig, qEnvironmentVariable("XDG_CONFIG_HOME")}},
                                                    .timeoutMs = 120000});
    ASSERT_TRUE(other.ended);
    ASSERT_EQ(other.exitCode, 0) << other.report();
    ASSERT_TRUE(other.passedOne()) << other.report();
    ASSERT_EQ(stored(QStringLiteral("Email/SMTPServer")).toString(), OtherServer);

    // Options of this copy's own: the database pictures' quality.
    const int quality = DBImageJPEGQuality == 60 ? 61 : 60;
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* dialog = qobject_cast<TFormDatabaseOptions*>(modal);
            if (!dialog)
                return false;
            dialog->TrackBarJPEGQualityThumbs->setValue(quality);
            dialog->ButtonOK->click();
            return true;
        };
        QAction* action = MenuAction(FormMain, QStringLiteral("Administration/Options..."));
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(stored(QStringLiteral("GUI/DBImageJPEGQuality")).toInt(), quality);
    EXPECT_EQ(stored(QStringLiteral("Email/SMTPServer")).toString().toStdString(), OtherServer.toStdString()) << "not put back by a save of other options";

    // The sender's name, in the E-mail Options where the other copy changed the account.
    const QString name = QStringLiteral("Harbour & Hill Lettings");
    const QString shown = emailOptions([&](TFormEmailOptions* dialog) { dialog->EditSMTPFromName->setText(name); });
    EXPECT_EQ(shown.toStdString(), OtherServer.toStdString()) << "the dialog shows the server the other copy saved";

    FormMain->ForcedClose = true;
    FormMain->close();
    QCoreApplication::processEvents();

    EXPECT_EQ(stored(QStringLiteral("Email/SMTPFromName")).toString().toStdString(), name.toStdString());
    EXPECT_EQ(stored(QStringLiteral("GUI/DBImageJPEGQuality")).toInt(), quality);
    EXPECT_EQ(stored(QStringLiteral("Email/SMTPServer")).toString().toStdString(), OtherServer.toStdString());
    EXPECT_EQ(stored(QStringLiteral("Email/SMTPAccount")).toString().toStdString(), OtherAccount.toStdString());
    EXPECT_EQ(stored(QStringLiteral("Email/SMTPRequiresAuthentication")).toInt(), 1);
    EXPECT_EQ(DecipherSettingsPassword(stored(QStringLiteral("Email/SMTPPasswordEnc")).toString()), OtherPassword);
}
