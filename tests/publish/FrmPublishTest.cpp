/*
 * Drives the publishing window and its two dialogs through their widgets, with a test FTP server
 * receiving the files. Settings live in process-wide variables such as FTPSettings, RemoteFolder
 * and PublishConnectionsCount, so the tests set the ones they need before they build a window, and
 * the dialogs write back to them when accepted. Questions to the user are answered from a scripted
 * queue, so no test waits for a person.
 */
#include "FrmPublish.h"
#include "FrmPublishOptions.h"
#include "FrmPublishSettings.h"

#include "FtpTestServer.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "PublishTestFiles.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <gtest/gtest.h>

TEST(FrmPublish, FindShowsTheFilesAndPublishSendsThem)
{
    FtpTestServer server;
    ASSERT_TRUE(server.start());
    const QString site = TestEnv::makeTempDir() + QStringLiteral("/out");
    writeFile(site + QStringLiteral("/index.html"), "home");
    writeFile(site + QStringLiteral("/p/1.html"), "one");
    InitFTPSettings(FTPSettings);
    FTPSettings.Host = server.host();
    FTPSettings.Port = server.port();
    FTPSettings.User = server.user();
    // The settings hold the password encrypted, the same form in which the location dialog stores
    // it.
    FTPSettings.Password = EncryptString(server.password());
    RemoteFolder = QStringLiteral("/");
    LocationTitle = QStringLiteral("Test server");
    IncludeSubfolders = true;

    ScopedScriptedPrompts prompts;
    // QPointer turns null when the form is deleted, which lets a later check see that closing the
    // form destroys it.
    QPointer<TFormPublish> form = new TFormPublish;
    form->setFixedFolder(site);
    form->show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Publish Files"));
    EXPECT_EQ(form->EditLocation->text(), QStringLiteral("Test server"));
    EXPECT_EQ(form->StatusFiles->text(), QStringLiteral("No files found"));
    EXPECT_FALSE(form->ButtonCancel->isEnabled());

    form->ActionFind->trigger();
    // The same pointer is used after later finds and view changes, so the form has to refill this
    // model, not replace it.
    QAbstractItemModel* model = form->filesModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Type"));
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("index.html"));
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("Modified"));
    EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(form->StatusFiles->text().startsWith(QStringLiteral("2 files (")));
    EXPECT_TRUE(form->logWindow()->Memo->toPlainText().contains(QStringLiteral(": ===== Finding local files =====")));

    // Unchecking a row through the list leaves it out of the run.
    ASSERT_TRUE(model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(form->StatusChecked->text().startsWith(QStringLiteral("1 checked (")));
    form->ActionPublish->trigger();
    // Publishing goes on after trigger() returns, so the test turns the event loop by hand until
    // the controller is idle. The 30 second limit makes a stuck run end in failed checks and not
    // in an endless wait.
    QDeadlineTimer deadline(30000);
    while (form->controller().busy() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(QFile::exists(server.root() + QStringLiteral("/index.html")));
    EXPECT_FALSE(QFile::exists(server.root() + QStringLiteral("/p/1.html")));
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("Uploaded"));
    EXPECT_FALSE(form->PanelProgress->isVisible());

    // "Modified Files Only" hides what is unchanged.
    form->ActionFind->trigger();
    ASSERT_EQ(model->rowCount(), 2);
    form->ActionViewModifiedFiles->trigger();
    // index.html has just been uploaded and counts as unchanged. p/1.html was unchecked and not
    // sent, so it is the one row left.
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("p/1.html"));
    form->ActionViewAllFiles->trigger();
    EXPECT_EQ(model->rowCount(), 2);

    form->close();
    QApplication::processEvents();
    // processEvents() does not carry out a deferred delete when no event loop is running, so that
    // event is delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_GT(FormPublishWidth, 100);
}

TEST(FrmPublish, LocationDialogStoresWhatWasTyped)
{
    ScopedScriptedPrompts prompts;
    InitFTPSettings(FTPSettings);
    RemoteFolder.clear();
    TFormPublishLocation dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Publish Location"));
    EXPECT_FALSE(dialog.GroupProxy->isEnabled());
    dialog.CBUseProxy->setChecked(true);
    EXPECT_TRUE(dialog.GroupProxy->isEnabled());
    dialog.CBAnonymous->click();
    EXPECT_EQ(dialog.EditUser->text(), QStringLiteral("anonymous"));
    EXPECT_FALSE(dialog.EditPassword->isEnabled());
    dialog.CBAnonymous->click();
    EXPECT_EQ(dialog.EditUser->text(), QString());
    dialog.EditHost->setText(QStringLiteral("ftp.example.com"));
    dialog.EditPort->setText(QStringLiteral("x"));
    dialog.EditUser->setText(QStringLiteral("me"));
    dialog.EditPassword->setText(QStringLiteral("pw"));
    prompts->queueAnswer(PromptNo);   // no remote folder: stay in the dialog
    dialog.ButtonOK->click();
    EXPECT_EQ(dialog.result(), 0);
    // Answering No must leave the shared settings untouched, so nothing may be stored before the
    // question is answered.
    EXPECT_EQ(FTPSettings.Host, QString());
    prompts->queueAnswer(PromptYes);
    dialog.ButtonOK->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(FTPSettings.Host, QStringLiteral("ftp.example.com"));
    // The typed port was x, which is no number, so the standard FTP port 21 is stored. No title
    // was typed either, and the host name takes its place.
    EXPECT_EQ(FTPSettings.Port, 21);
    EXPECT_EQ(LocationTitle, QStringLiteral("ftp.example.com"));
    EXPECT_EQ(DecryptString(FTPSettings.Password), QStringLiteral("pw"));
}

TEST(FrmPublish, OptionsDialogStoresTheOptions)
{
    PublishConnectionsCount = 5;
    TFormPublishOptions dialog;
    EXPECT_EQ(dialog.cxSpinEditConnectionsCount->value(), 5);
    EXPECT_EQ(dialog.cxSpinEditConnectionsCount->maximum(), 10);
    EXPECT_EQ(dialog.cxSpinEditPublishTimeout->minimum(), 5);
    dialog.cxSpinEditConnectionsCount->setValue(3);
    dialog.CBWarnBeforePublish->setChecked(false);
    dialog.accept();
    // The count is stored in two variables, which must agree after accept(). Both keep their
    // values when the test ends.
    EXPECT_EQ(PublishConnectionsCount, 3);
    EXPECT_EQ(FTPSettings.Connections, 3);
    EXPECT_FALSE(WarnBeforePublish);
}
