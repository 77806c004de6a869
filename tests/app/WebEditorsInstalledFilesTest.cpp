// The web editors on a file the program was installed with: Save does not
// write over it, whatever the file's permissions allow (an install left
// writable, or the root user), says so and offers Save As in the office's own
// folder.
#include "ProgramFixture.h"

#include "FrmMain.h"
#include "FrmWebCategories.h"
#include "FrmWebDesigner.h"
#include "Globals.h"
#include "Startup.h"
#include "TestEnv.h"
#include "WebEditorFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <functional>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// Puts an installed file back as it was, should a save have reached it, so
// that a failing run leaves the installation whole.
struct KeepFile {
    QString path;
    QByteArray bytes;
    explicit KeepFile(QString file) : path(std::move(file)), bytes(TestEnv::fileBytes(path)) {}
    ~KeepFile()
    {
        if (TestEnv::fileBytes(path) == bytes)
            return;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
};

struct EditorCase {
    const char* name;
    QString installed;                                   // under the program's folder
    std::function<QString()> userFolder;
    // Opens installed with the editor's Open command and makes a change; the window.
    std::function<QWidget*(const QString& file)> openAndChange;
    std::function<QAction*()> save;
    std::function<QString()> currentFile;
    std::function<bool()> modified;
};

struct WebEditorsInstalledFiles : ProgramFixture {};

// The categories editor with file opened through its Open command and a category added.
TFormWebCategories* openCategoriesWithAChange(const QString& file)
{
    TFormWebCategories* editor = ShowWebCategoriesEditor(FormMain, QString());
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) { return ChooseFiles(modal, {file}); };
        editor->ActionOpen->trigger();
        QCoreApplication::processEvents();
    }
    RunShowingErrors([&] {
        const QModelIndex added = editor->NewCategory(false, false);
        editor->TreeCategories->closePersistentEditor(added);
        editor->RenameCategory(added, S("Harbour Lofts"));
    });
    return editor;
}

} // namespace

TEST_F(WebEditorsInstalledFiles, SaveOverAnInstalledFileIsRefusedAndOffersSaveAsInTheOfficesFolder)
{
    const std::vector<EditorCase> cases = {
        {"categories", ProgramFolder + S("Web/Categories/Multi Level - For Sale To Rent.vca"), UserWebCategoriesFolder,
         [](const QString& file) -> QWidget* { return openCategoriesWithAChange(file); },
         [] { return FormWebCategories->ActionSave; }, [] { return FormWebCategories->CurrentCategoriesFile(); },
         [] { return FormWebCategories->CategoriesModified(); }},
        {"design", ProgramFolder + S("Web/Designs/Basic Version 6.vwd"), UserWebDesignsFolder,
         [](const QString& file) -> QWidget* {
             TFormWebDesigner* editor = WebDesignerInstance(FormMain);
             editor->show();
             ModalAnswerer answerer;
             answerer.answer = [&](QWidget* modal, bool) { return ChooseFiles(modal, {file}); };
             editor->ActionOpenFile->trigger();
             QCoreApplication::processEvents();
             editor->CBWebCategoryAddAgencyInfo->toggle();
             return editor;
         },
         [] { return WebDesignerInstance(FormMain)->ActionSaveFile; },
         [] { return WebDesignerInstance(FormMain)->DesignFileName; }, [] { return WebDesignerInstance(FormMain)->IsModified(); }},
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFileInfo(c.installed).isFile()) << c.installed.toStdString();
        ASSERT_TRUE(IsShippedWebFile(c.installed));
        // Writable here (tests run as root, or from a build tree): only the program stands in the way.
        ASSERT_TRUE(QFileInfo(c.installed).isWritable());
        const KeepFile keep(c.installed);
        QWidget* window = c.openAndChange(c.installed);
        ASSERT_TRUE(window && window->isVisible());
        ASSERT_EQ(c.currentFile(), c.installed);
        ASSERT_TRUE(c.modified());

        // Declined: nothing written anywhere, the change stays in the window.
        prompts->clear();
        prompts->queued = {PromptNo};
        c.save()->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(prompts->seen.size(), 1u);
        const QString said = prompts->seen.front().text;
        EXPECT_EQ(prompts->seen.front().kind, PromptKind::Error);
        EXPECT_TRUE(said.startsWith(S("Unable to save \"%1\". It was installed with the program and may not be changed.")
                                        .arg(c.installed)))
            << said.toStdString();
        EXPECT_TRUE(said.endsWith(S("Do you want to save it under another name?"))) << said.toStdString();
        EXPECT_TRUE(TestEnv::fileBytes(c.installed) == keep.bytes) << "the installed file was written";
        EXPECT_EQ(c.currentFile(), c.installed);
        EXPECT_TRUE(c.modified()) << "the change left the window";

        // Accepted: Save As proposes the same name in the office's own folder, and the change is stored there.
        const QString proposed = QDir::cleanPath(c.userFolder() + QLatin1Char('/') + QFileInfo(c.installed).fileName());
        QFile::remove(proposed);
        prompts->clear();
        prompts->queued = {PromptYes, PromptNo};   // a second refusal ends it
        QString offered;
        {
            ModalAnswerer answerer;
            answerer.answer = [&](QWidget* modal, bool) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                if (!dialog)
                    return false;
                auto* name = dialog->findChild<QLineEdit*>(S("fileNameEdit"));
                offered = dialog->directory().absolutePath() + QLatin1Char('/') + (name ? name->text() : QString());
                QMetaObject::invokeMethod(dialog, "accept");   // the proposal taken as it stands
                return true;
            };
            c.save()->trigger();
            QCoreApplication::processEvents();
            EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(QDir::cleanPath(offered), proposed);
        ASSERT_EQ(prompts->seen.size(), 1u) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(prompts->seen.front().text.startsWith(S("Unable to save \"%1\".").arg(c.installed)));
        EXPECT_TRUE(TestEnv::fileBytes(c.installed) == keep.bytes) << "the installed file was written";
        EXPECT_TRUE(QFileInfo(proposed).isFile());
        EXPECT_EQ(c.currentFile(), proposed);
        EXPECT_FALSE(c.modified());
        EXPECT_FALSE(TestEnv::fileBytes(proposed) == keep.bytes) << "the change was not stored";
        window->close();
        QCoreApplication::processEvents();
    }
}

// A termination signal (a session that ends) while the categories editor
// holds a change to an installed file: the default answers save, the save is
// refused, and the editor stays open. The program still ends, and the
// installed file is as it was.
TEST_F(WebEditorsInstalledFiles, ATerminationSignalEndsTheProgramThoughTheEditorCannotSave)
{
    const QString installed = ProgramFolder + S("Web/Categories/Multi Level - For Sale To Rent.vca");
    const KeepFile keep(installed);
    TFormWebCategories* editor = openCategoriesWithAChange(installed);
    ASSERT_EQ(editor->CurrentCategoriesFile(), installed);
    ASSERT_TRUE(editor->CategoriesModified());

    QTimer::singleShot(0, qApp, [] { EndOnTerminationSignal(*qApp); });
    // Ends a loop the signal did not end, so that the case fails rather than hangs.
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(99); });
    const int code = QApplication::exec();
    EXPECT_EQ(code, 0) << "the program kept running after the signal";
    EXPECT_TRUE(TestEnv::fileBytes(installed) == keep.bytes) << "the installed file was written";
}
