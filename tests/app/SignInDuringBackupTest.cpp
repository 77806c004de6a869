// A user starts the program while another copy on the data location has its
// backup wizard open (the backup needs the database alone): the user is told
// once, in plain words, which operation holds it; once the backup is over the
// program starts as usual.
#include "ProgramFixture.h"

#include "DtaMod.h"
#include "FrmBackup.h"
#include "FrmMain.h"
#include "FrmSplash.h"
#include "Startup.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QThread>

namespace {

// The copy that backs up: this test binary again, running only
// BackupCopy.KeepsTheWizardOpen on the settings of this folder; it says when
// the wizard is open (the first file) and closes it once the second exists.
const char* const BackupSettings = "VORN_TEST_BACKUP_SETTINGS";
const char* const BackupOpen = "VORN_TEST_BACKUP_OPEN";
const char* const BackupDone = "VORN_TEST_BACKUP_DONE";

struct SignInDuringBackup : ProgramFixture {
    void closeProgram()
    {
        ModalAnswerer answerer;
        answerer.accepting = false;
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
        session.reset();
    }
};

} // namespace

TEST(BackupCopy, KeepsTheWizardOpen)
{
    const QString settings = qEnvironmentVariable(BackupSettings);
    if (settings.isEmpty())
        GTEST_SKIP() << "runs as the copy that SignInDuringBackup.UserIsToldWhichOperationHoldsTheDatabase starts";
    ASSERT_TRUE(CopySettingsOfFirstCopy(settings));
    auto answering = std::make_unique<AnsweringPrompts>();
    AnsweringPrompts* prompts = answering.get();
    auto previous = setPromptService(std::move(answering));
    {
        ProgramSession session(*qApp);
        ASSERT_TRUE(session.start());
        FormMain->show();
        bool shown = false;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (!qobject_cast<TFormBackup*>(modal))
                return false;
            shown = true;
            QFile open(qEnvironmentVariable(BackupOpen));
            EXPECT_TRUE(open.open(QIODevice::WriteOnly));
            open.close();
            while (!QFile::exists(qEnvironmentVariable(BackupDone))) {
                QCoreApplication::processEvents();
                QThread::msleep(20);
            }
            modal->close();
            return true;
        };
        QAction* backup = MenuAction(FormMain, QStringLiteral("Administration/Database/Backup..."));
        ASSERT_TRUE(backup && backup->isEnabled());
        backup->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
    }
    setPromptService(std::move(previous));
}

// This copy closes, the other copy opens its backup wizard, and the user
// starts this copy again: told once that the database is used for "Backup",
// no lock or SQL text, and it does not join the database. Once the backup is
// over, it starts as usual.
TEST_F(SignInDuringBackup, UserIsToldWhichOperationHoldsTheDatabase)
{
    closeProgram();
    const QString folder = TestEnv::makeTempDir();
    const QString open = folder + QStringLiteral("/open"), done = folder + QStringLiteral("/done");
    TestChild::Running other({.test = QStringLiteral("BackupCopy.KeepsTheWizardOpen"),
                              .environment = {{BackupSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                              {BackupOpen, open},
                                              {BackupDone, done}},
                              .channels = QProcess::ForwardedErrorChannel,
                              .timeoutMs = 120000});
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(open) || !other.running(); }, 120000));
    ASSERT_TRUE(QFile::exists(open)) << other.output().toStdString();

    prompts->clear();
    session = std::make_unique<ProgramSession>(*qApp);
    const bool started = session->start();
    QStringList told;
    for (const auto& s : prompts->seen)
        told << s.text;
    const bool joined = started && DataMod && DataMod->Connected();

    QFile(done).open(QIODevice::WriteOnly);
    const TestChild::Result ended = other.finish();
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitCode, 0) << ended.report();

    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told[0], QStringLiteral("The database is being used by another user for \"Backup\". Please try again later."));
    EXPECT_FALSE(joined);
    if (FormMain) {
        FormMain->ForcedClose = true;
        FormMain->close();
    }
    QCoreApplication::processEvents();
    session.reset();
    // The start that could not join leaves no window of its own behind: its
    // splash went with it (a process that ends here would leak it).
    for (QWidget* w : QApplication::allWidgets())
        EXPECT_FALSE(qobject_cast<TFormSplash*>(w)) << "the splash of the refused start is still there";
    EXPECT_EQ(FormSplash, nullptr);

    prompts->clear();
    session = std::make_unique<ProgramSession>(*qApp);
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(FormMain && DataMod && DataMod->Connected());
    EXPECT_TRUE(prompts->seen.empty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    FormMain->show();
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}
