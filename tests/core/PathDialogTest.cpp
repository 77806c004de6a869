/*
 * Runs the modal Execute() without a user: a handler on OnShow gets the underlying QFileDialog and
 * rejects it, or arranges for it to be accepted. Execute() returns whether a folder was accepted,
 * and Directory() then gives the chosen folder or the unchanged starting one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include "PathDialog.h"
#include "PromptService.h"
#include "TestEnv.h"
#include "VornException.h"

TEST(PathDialog, CancelKeepsDirectory)
{
    const QString dir = TestEnv::makeTempDir();
    TPathDialog d;
    d.setDirectory(dir + QLatin1Char('/'));
    EXPECT_EQ(d.Directory(), dir);
    QString shownIn;
    QObject::connect(&d, &TPathDialog::OnShow, [&](TPathDialog* sender) {
        shownIn = QDir(sender->dialog()->directory()).absolutePath();
        sender->dialog()->reject();
    });
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(shownIn, dir);
    EXPECT_EQ(d.Directory(), dir);
}

TEST(PathDialog, ChoosingAFolderAndHandlerErrors)
{
    const QString dir = TestEnv::makeTempDir();
    QDir().mkpath(dir + QStringLiteral("/Photos"));
    ScopedScriptedPrompts prompts;
    TPathDialog d;
    d.Title = QStringLiteral("Select folder");
    d.ShowStatus = true;
    d.setDirectory(dir);
    QObject::connect(&d, &TPathDialog::OnShow, [&](TPathDialog* sender) {
        EXPECT_EQ(sender->dialog()->windowTitle(), QStringLiteral("Select folder"));
        sender->setStatusText(QStringLiteral("Pick one"));
        // A failing handler is reported and the dialog carries on.
        QTimer::singleShot(0, sender->dialog(), [sender, dir] {
            sender->dialog()->setDirectory(dir + QStringLiteral("/Photos"));
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(sender->dialog())->accept();
        });
        // The timer fires once the dialog's event loop runs, so after this throw; acceptance
        // proves that the dialog survived it.
        throw VornException(QStringLiteral("handler failed"));
    });
    EXPECT_TRUE(d.Execute());
    EXPECT_EQ(d.Directory(), dir + QStringLiteral("/Photos"));
    ASSERT_FALSE(prompts->records().empty());
    EXPECT_EQ(prompts->records()[0].request.text, QStringLiteral("handler failed"));
}
