/*
 * Tests the window that edits a design's HTML templates and code segments, one file for each row
 * of its tree. An edit stays in the editor until the selection moves, the design is saved or
 * another file is named; then it goes to the file and to the design's copy in memory. The helper
 * opens the window through the designer's menu action, and tests pick rows by file name. Checks
 * compare file bytes, the editor text and the recorded prompts, and file dialogs are answered by a
 * timer while they are open.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QSet>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include "CodeEditor.h"

#include "FrmWebDesigner.h"
#include "FrmWebHTMLCode.h"
#include "QvFileUtils.h"
#include "TestIsolation.h"
#include "WebDesign.h"
#include "WebWindowsTestSupport.h"

using namespace webwin;

namespace {

// Reads raw bytes, so encoding and line ends are compared as well. A file that cannot be opened
// gives the same empty array as an empty one.
QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct CodeWindow {
    // The window's installation and the hooks the tests replace end with the case.
    TestIsolation::Keep hooks{webDesignerHooks(), TFormWebHTMLCode::environmentOptions(), TFormWebHTMLCode::startProgram()};
    // Declared after the kept hooks, so it is destroyed before they are put back; the designer
    // goes earlier still, in the destructor body.
    Env env;
    TFormWebDesigner* designer = nullptr;
    TFormWebHTMLCode* w = nullptr;
    int optionsOpened = 0;

    // A work folder may be given to place the design below a path with unusual characters.
    explicit CodeWindow(const QString& workFolder = QString())
    {
        // Has to be set before NewDesign, which makes the design's folders.
        if (!workFolder.isEmpty())
            WebDesignWorkFolder = workFolder;
        // The menu action opens the code window only once this is installed, so it comes before
        // the designer is created and the action triggered.
        InstallWebHTMLCodeWindow();
        // Counts the calls and opens no dialog. The function holds this object's address, so it
        // must not outlive it; the kept hooks see to that.
        TFormWebHTMLCode::environmentOptions() = [this](QWidget*) { ++optionsOpened; };
        designer = WebDesignerInstance();
        designer->NewDesign();
        designer->show();
        designer->ActionViewVornHTMLCode->trigger();
        // The action hands back no window, so it is taken from the global pointer.
        w = FormWebHTMLCode;
    }
    ~CodeWindow()
    {
        if (FormWebDesigner)
            delete FormWebDesigner.data();
    }
    // Asked anew each time, because opening or creating a design changes the folder.
    QString folder() const { return designer->design().WebDesignHTMLCodeFolder; }
    // The row of a tag by its file name.
    int row(const QString& fileName) const
    {
        // Rows are found by file name since their numbers shift when the advanced tags are shown
        // or hidden.
        for (int i = 0; i < w->rowCount(); ++i)
            if (WebTemplateFileName(w->node(i).Text) == fileName)
                return i;
        return -1;
    }
    // Moving the selection also writes a pending edit of the row being left. A failed ASSERT ends
    // only this function and not the test that called it.
    void select(const QString& fileName)
    {
        const int i = row(fileName);
        ASSERT_GE(i, 0) << fileName.toStdString();
        w->selectRow(i);
        ASSERT_EQ(w->currentNode(), &w->node(i));
    }
    QString shipped(const QString& fileName) const { return env.publishing + "/Templates/" + fileName; }
};

} // namespace

TEST(FrmWebHTMLCode, TreeShowsElevenOrAllTwentyEightTags)
{
    // This is a global setting that another test may have left on, so it is set before the window
    // reads it.
    WebDesignHTMLCodeShowAdvancedTags = false;
    CodeWindow c;
    ASSERT_TRUE(c.w);
    EXPECT_TRUE(c.w->isVisible());
    EXPECT_EQ(c.w->windowTitle(), "Vorn HTML Code");
    EXPECT_TRUE(c.designer->ActionViewVornHTMLCode->isEnabled());
    EXPECT_EQ(c.w->rowCount(), 11);
    // The model counts only its top rows, Category Pages and Property Pages, while the window's
    // own count takes in the rows below them.
    EXPECT_EQ(c.w->TreeModel->rowCount(), 2);
    QStringList captions;
    // Rows are numbered from top to bottom with children after their parent, so Property Pages
    // comes after the four children of Category Pages.
    for (int i = 0; i < c.w->rowCount(); ++i)
        captions << c.w->node(i).Caption;
    EXPECT_EQ(captions, QStringList({"Category Pages", "Property", "Subcategory", "No Properties", "Search Form",
                                     "Property Pages", "Room", "Image", "Feature", "Inclusion", "Service"}));
    // The first row is shown: a template, with its location.
    EXPECT_EQ(c.w->currentNode(), &c.w->node(0));
    EXPECT_EQ(c.w->LabelTitle->text(), "Category Pages (template)");
    EXPECT_EQ(c.w->MemoExplanation->toPlainText(), "Main category pages template.");
    EXPECT_EQ(c.w->LabelStatus->text(), " " + c.folder() + "/category_template.html");
    EXPECT_FALSE(c.w->PanelTemplate->isHidden());
    EXPECT_EQ(c.w->cxButtonEditTemplate->text(), c.folder() + "/category_template.html");
    EXPECT_EQ(c.w->Editor->text(), LoadTextFile(c.folder() + "/category_template.html"));

    c.w->ActionViewAdvancedCodeSegments->trigger();
    EXPECT_TRUE(WebDesignHTMLCodeShowAdvancedTags);
    ASSERT_EQ(c.w->rowCount(), 28);
    // Every template of the design has its row.
    QSet<int> indexes;
    // A set keeps a repeated template only once, so 28 entries from 28 rows mean that none is
    // shown twice.
    for (int i = 0; i < c.w->rowCount(); ++i)
        indexes << int(c.w->node(i).Text);
    EXPECT_EQ(indexes.size(), int(WebTemplateCount));
    // This row number holds only while the advanced tags are shown.
    c.w->selectRow(12);   // Header : Cell End
    EXPECT_EQ(c.w->LabelTitle->text(), "Category Pages : Property : Header : Cell End (code segment)");
    EXPECT_EQ(c.w->MemoExplanation->toPlainText(), "Header cell end code.");
    // A code segment always lives in the design's folder, so the field for choosing a template
    // file is hidden and emptied.
    EXPECT_TRUE(c.w->PanelTemplate->isHidden());
    EXPECT_TRUE(c.w->cxButtonEditTemplate->text().isEmpty());
    // The action is a switch: triggered again, it brings back the short tree and the old setting.
    c.w->ActionViewAdvancedCodeSegments->trigger();
    EXPECT_FALSE(WebDesignHTMLCodeShowAdvancedTags);
    EXPECT_EQ(c.w->rowCount(), 11);
}

TEST(FrmWebHTMLCode, AnEditIsWrittenInUtf8WhenTheSelectionMovesAndBuildsReadIt)
{
    CodeWindow c;
    c.select("property_room.html");
    const QString file = c.folder() + "/property_room.html";
    // The euro sign takes three bytes in UTF-8 and the accented e two, so any other encoding would
    // show in the bytes. The line end of two characters must survive as well.
    const QString text = "<li class=\"room\">{room.type} \u20AC \u00E9</li>\r\n";
    c.w->Editor->setText(text);
    c.select("property_feature.html");
    EXPECT_EQ(bytesOf(file), text.toUtf8());
    EXPECT_EQ(c.designer->design().Templates[PropertyRoom], text);
    // What the generator loads for a build or a quick view.
    WebDesign loaded = c.designer->design();
    // Reads the files into a copy of the design, so the designer's own texts stay as they are.
    LoadTemplates(loaded);
    EXPECT_EQ(loaded.Templates[PropertyRoom], text);

    // Undo stops at the loaded text: the other tag's text never comes back.
    const QString featureText = c.w->Editor->text();
    // Nothing was typed for this tag, so each undo must find an empty history and not step back
    // into the room tag's text.
    c.w->Editor->undo();
    c.w->Editor->undo();
    EXPECT_EQ(c.w->Editor->text(), featureText);
    EXPECT_FALSE(c.w->Editor->isUndoAvailable());

    // The editor's pending text goes to its file with the design's changes.
    c.w->Editor->setText("<li>{feature}</li>");
    // No selection change comes before this, so the designer itself has to make the code window
    // hand over its text.
    c.designer->SaveDesignChanges();
    EXPECT_EQ(bytesOf(c.folder() + "/property_feature.html"), QByteArray("<li>{feature}</li>"));

    // A text the user did not change is never written, whatever the design holds.
    const QByteArray before = bytesOf(c.folder() + "/property_feature.html");
    // Memory and file now differ on purpose. Neither the save nor the change of row may carry
    // "stale" into the file.
    c.designer->design().Templates[PropertyFeature] = "stale";
    c.w->SaveCurrent();
    c.select("property_room.html");
    EXPECT_EQ(bytesOf(c.folder() + "/property_feature.html"), before);
    EXPECT_TRUE(c.env.prompts->texts().isEmpty());
}

TEST(FrmWebHTMLCode, OpeningAnotherDesignShowsItsTagsWithoutCarryingTextsOver)
{
    CodeWindow c;
    c.select("property_service.html");
    c.w->Editor->setText("<li>mine</li>");
    const QString saved = c.env.root + "/designs/mine.vwd";
    // The typed text is still pending here, so saving the design has to collect it before the
    // archive is packed.
    ASSERT_TRUE(c.designer->SaveAsFile(saved));
    c.designer->NewDesign();
    // The new design's tag is its own; the first design kept the edit.
    EXPECT_EQ(c.w->currentNode(), &c.w->node(0));
    c.select("property_service.html");
    EXPECT_EQ(c.w->Editor->text(), LoadTextFile(c.shipped("property_service.html")));
    // The folder is now that of the new design, and its file must still equal the installed one.
    EXPECT_EQ(bytesOf(c.folder() + "/property_service.html"), bytesOf(c.shipped("property_service.html")));
    // Opened again from the archive, the first design must bring back its edit.
    c.designer->OpenDesign(saved);
    c.select("property_service.html");
    EXPECT_EQ(c.w->Editor->text(), "<li>mine</li>");
}

TEST(FrmWebHTMLCode, MissingSegmentsComeBackFromTheInstalledTemplates)
{
    CodeWindow c;
    const QString file = c.folder() + "/property_inclusion.html";
    // Another row is current at this point, so the file is missing when its row gets selected, and
    // the selection brings it back.
    ASSERT_TRUE(QFile::remove(file));
    c.select("property_inclusion.html");
    EXPECT_EQ(bytesOf(file), bytesOf(c.shipped("property_inclusion.html")));
    EXPECT_EQ(c.w->Editor->text(), LoadTextFile(file));
    EXPECT_TRUE(c.env.prompts->texts().isEmpty());

    // Missing from both: the error names the design's file.
    const QString system = c.env.root + "/system";
    QDir().mkpath(system + "/Templates");
    // Makes an empty folder the source of the installed templates, so the segment can no longer be
    // restored.
    SetWebPublishingSystemFolder(system);
    ASSERT_TRUE(QFile::remove(file));
    // The inclusion row is still current and selecting it again would load nothing, so another row
    // is chosen in between.
    c.select("property_room.html");
    c.select("property_inclusion.html");
    EXPECT_EQ(c.env.prompts->texts(), QStringList{"Vorn code segment file \"" + file + "\" not found."});
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(FrmWebHTMLCode, RevertAsksAndNeverOverwritesATemplateOutsideTheDesign)
{
    CodeWindow c;
    const QString question =
        "Are you sure you want to revert the selected tag to its orignal? All changes made to the current tag will be lost.";
    c.select("category_subcategory.html");
    const QString file = c.folder() + "/category_subcategory.html";
    c.w->Editor->setText("<p>changed</p>");
    // Moving away and back writes the edit to disk, so the revert has a changed file to deal with
    // and not only changed text in the editor.
    c.select("category_noproperties.html");
    c.select("category_subcategory.html");
    c.env.prompts->queueAnswer(PromptNo);
    c.w->ActionRevertToOriginal->trigger();
    EXPECT_EQ(c.env.prompts->texts(), QStringList{question});
    EXPECT_EQ(bytesOf(file), QByteArray("<p>changed</p>"));
    c.env.prompts->queueAnswer(PromptYes);
    c.w->ActionRevertToOriginal->trigger();
    EXPECT_EQ(bytesOf(file), bytesOf(c.shipped("category_subcategory.html")));
    EXPECT_EQ(c.w->Editor->text(), LoadTextFile(file));

    // The property pages template kept elsewhere: the design goes back to its own copy.
    const QString outside = c.env.root + "/mine/property.html";
    webtest::writeFile(outside, "<html>my own</html>");
    c.select("property_template.html");
    // Setting the field's text is enough to switch the row to that file.
    c.w->cxButtonEditTemplate->setText(outside);
    EXPECT_EQ(c.w->Editor->text(), "<html>my own</html>");
    // Gives the design's own copy a different content, so that its replacement by the installed
    // template can be seen.
    webtest::writeFile(c.folder() + "/property_template.html", "old default");
    c.env.prompts->clear();
    c.env.prompts->queueAnswer(PromptYes);
    c.w->ActionRevertToOriginal->trigger();
    EXPECT_EQ(c.env.prompts->texts(), QStringList{question});
    EXPECT_EQ(bytesOf(outside), QByteArray("<html>my own</html>"));
    EXPECT_EQ(bytesOf(c.folder() + "/property_template.html"), bytesOf(c.shipped("property_template.html")));
    // An empty option stands for the design's own copy, which is why the field shows that path
    // again.
    EXPECT_TRUE(c.designer->design().Options.WebPropertyTemplateFileName.isEmpty());
    EXPECT_EQ(c.w->cxButtonEditTemplate->text(), c.folder() + "/property_template.html");
}

TEST(FrmWebHTMLCode, TemplateFieldStoresTheNameAndEditsTheFileItNames)
{
    CodeWindow c;
    c.select("property_template.html");
    const QString missing = c.env.root + "/nowhere/property.html";
    // The name is stored and shown as entered, but as no such file exists the row goes on editing
    // the design's own copy.
    c.w->cxButtonEditTemplate->setText(missing);
    EXPECT_EQ(c.designer->design().Options.WebPropertyTemplateFileName, missing);
    EXPECT_EQ(c.w->currentNode()->FileName, c.folder() + "/property_template.html");
    EXPECT_EQ(c.w->cxButtonEditTemplate->text(), missing);
    // A folder is no template either.
    c.w->cxButtonEditTemplate->setText(c.env.root);
    EXPECT_EQ(c.w->currentNode()->FileName, c.folder() + "/property_template.html");

    // An existing file is loaded, and edits go to it, not to the default.
    const QString mine = c.env.root + "/mine/my template.html";
    webtest::writeFile(mine, "<html>mine</html>");
    const QByteArray defaultBefore = bytesOf(c.folder() + "/property_template.html");
    // The field names a folder at this moment, so this text belongs to the design's own copy.
    // Naming an existing file must write it there before the other text is loaded.
    c.w->Editor->setText("<html>typed before</html>");
    c.w->cxButtonEditTemplate->setText(mine);
    // The typed text went to the file it belonged to first.
    EXPECT_EQ(bytesOf(c.folder() + "/property_template.html"), QByteArray("<html>typed before</html>"));
    EXPECT_EQ(c.w->currentNode()->FileName, mine);
    EXPECT_EQ(c.w->Editor->text(), "<html>mine</html>");
    EXPECT_EQ(c.w->LabelStatus->text(), " " + mine);
    c.w->Editor->setText("<html>mine, edited</html>");
    c.select("property_room.html");
    EXPECT_EQ(bytesOf(mine), QByteArray("<html>mine, edited</html>"));
    EXPECT_NE(defaultBefore, QByteArray("<html>mine, edited</html>"));
    EXPECT_TRUE(c.env.prompts->texts().isEmpty());

    // "..." starts in the field's folder.
    c.select("property_template.html");
    const QString other = c.env.root + "/mine/other.html";
    webtest::writeFile(other, "<html>other</html>");
    QString opened;
    // The click below returns only when the dialog is closed. The timer fires in the dialog's own
    // event loop, so it can look at the dialog and answer it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        opened = dialog->directory().absolutePath();
        EXPECT_EQ(dialog->windowTitle(), "Open Vorn HTML template");
        dialog->selectFile(other);
        // QFileDialog declares accept() protected while QDialog has it public, hence the cast. The
        // call is virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    c.w->ButtonBrowseTemplate->click();
    EXPECT_EQ(opened, c.env.root + "/mine");
    EXPECT_EQ(c.designer->design().Options.WebPropertyTemplateFileName, other);
    EXPECT_EQ(c.w->Editor->text(), "<html>other</html>");
}

TEST(FrmWebHTMLCode, ExternalEditStartsTheEditorWithTheFileAsOneArgument)
{
    // Blanks, quotes and a leading "-" in the path reach the editor untouched.
    const QString base = TestEnv::makeTempDir() + "/-my \"odd\" 'work' $(x)";
    // The design lies below the odd path while the script and its record stay in the normal
    // folder, so only the file argument has unusual characters.
    CodeWindow c(base + "/design");
    const QString record = c.env.root + "/args.txt";
    const QString script = c.env.root + "/editor.sh";
    // The script writes the number of its arguments and then each on a line of its own. A path
    // split at its blanks would give a number above 1.
    webtest::writeFile(script, ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + "'\n").toUtf8());
    QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
    DefaultHTMLEditor = script;
    c.select("category_template.html");
    c.w->Editor->setText("<html>saved first</html>");
    // The typed text must be in the file before the other program opens it, so the click saves
    // first.
    c.w->ButtonExternalEdit->click();
    const QString file = c.folder() + "/category_template.html";
    EXPECT_EQ(bytesOf(file), QByteArray("<html>saved first</html>"));
    QElapsedTimer t;
    t.start();
    // The program runs on its own after the click, so its record is awaited for up to ten seconds.
    // Only a record with content ends the wait early.
    while (!QFileInfo(record).size() && t.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(bytesOf(record), ("1\n" + file + "\n").toUtf8());
    EXPECT_TRUE(c.env.prompts->texts().isEmpty()) << c.env.prompts->texts().join(" | ").toStdString();

    // Back from the external editor: its changes are shown, unless the
    // window holds changes of its own, which stay and are written later.
    webtest::writeFile(file, "<html>from outside</html>");
    c.w->ReloadChangedFile();
    EXPECT_EQ(c.w->Editor->text(), "<html>from outside</html>");
    EXPECT_EQ(c.designer->design().Templates[CategoryTemplate], "<html>from outside</html>");
    c.w->Editor->setText("<html>typed here</html>");
    webtest::writeFile(file, "<html>outside again</html>");
    c.w->ReloadChangedFile();
    EXPECT_EQ(c.w->Editor->text(), "<html>typed here</html>");
    // The window's text now replaces what was written from outside, since the reload left it
    // pending.
    c.w->SaveCurrent();
    EXPECT_EQ(bytesOf(file), QByteArray("<html>typed here</html>"));
}

TEST(FrmWebHTMLCode, WithoutAWorkingEditorTheUserIsOfferedTheEnvironmentOptions)
{
    CodeWindow c;
    const QString question = "No valid HTML editor specified. Do you want to specify an HTML editor?";
    const QString notExecutable = c.env.root + "/editor.txt";
    webtest::writeFile(notExecutable, "text");
    int started = 0;
    // Replaces the start of the program, so nothing is run, and counts how often it is reached.
    TFormWebHTMLCode::startProgram() = [&](const QString&, const QStringList&) {
        ++started;
        return false;   // as a program that cannot run
    };
    struct Case {
        QString editor;
        PromptButton answer;
        int opened;
    };
    // The empty name, the file without execute permission and the names that cannot be found must
    // fail before a start is tried. Only /bin/sh gets that far, so the count is 1 at the end.
    // Cancel in the second case must not open the options.
    const Case cases[] = {
        {"", PromptOk, 1},
        {notExecutable, PromptCancel, 0},
        {c.env.root + "/no such editor", PromptOk, 1},
        {"no-such-program-anywhere", PromptOk, 1},
        {"/bin/sh", PromptOk, 1},   // found, but it did not start
    };
    c.select("property_template.html");
    for (const Case& k : cases) {
        DefaultHTMLEditor = k.editor;
        c.optionsOpened = 0;
        c.env.prompts->clear();
        c.env.prompts->queueAnswer(k.answer);
        c.w->ExternalEdit();
        EXPECT_EQ(c.env.prompts->texts(), QStringList{question}) << k.editor.toStdString();
        // The first record is read next, which needs a list that is not empty.
        ASSERT_FALSE(c.env.prompts->records().empty());
        EXPECT_EQ(c.env.prompts->records().front().request.kind, PromptKind::Warning);
        EXPECT_EQ(c.optionsOpened, k.opened) << k.editor.toStdString();
    }
    EXPECT_EQ(started, 1);
}

TEST(FrmWebHTMLCode, CreateCopyMakesTheCopyTheTemplateOfTheRow)
{
    CodeWindow c;
    c.select("category_template.html");
    // The name has no extension, so the copy has to get .html: "my category" becomes "my
    // category.html".
    const QString target = c.env.root + "/copies/my category";
    QDir().mkpath(c.env.root + "/copies");
    QString title;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        title = dialog->windowTitle();
        dialog->selectFile(target);
        static_cast<QDialog*>(dialog)->accept();
    });
    c.w->ButtonCreateCopy->click();
    EXPECT_EQ(title, "Save Vorn HTML Template");
    const QString copy = target + ".html";
    EXPECT_EQ(bytesOf(copy), bytesOf(c.folder() + "/category_template.html"));
    EXPECT_EQ(c.w->cxButtonEditTemplate->text(), copy);
    // The copy is not just written; the design's option now names it, so later edits go there.
    EXPECT_EQ(c.designer->design().Options.WebCategoryTemplateFileName, copy);
    EXPECT_EQ(c.w->currentNode()->FileName, copy);

    // A code segment has no template to copy; a missing source is named.
    c.select("category_property.html");
    // Called directly and not through the button, so that the exception reaches the test.
    EXPECT_THROW(c.w->CreateCopy(), VornException);
    c.select("property_template.html");
    // Removed after its row was selected, so it is the copy command that finds it missing.
    QFile::remove(c.folder() + "/property_template.html");
    c.env.prompts->clear();
    // No timer is set to answer a dialog, so the message has to come before one would open.
    c.w->ButtonCreateCopy->click();
    EXPECT_EQ(c.env.prompts->texts(),
              QStringList{"Template \"" + c.folder() + "/property_template.html\" does not exist."});
}

TEST(FrmWebHTMLCode, CodeFolderOpensInTheShellOrIsReportedMissing)
{
    CodeWindow c;
    // Collects the paths handed to the shell, so it must be in place before the action is
    // triggered.
    OpenedFiles opened;
    c.w->ActionShowCodeFolder->trigger();
    EXPECT_EQ(opened.files, QStringList{c.folder()});
    // Points the design to a folder that does not exist, so the action has to report it and not
    // open it.
    c.designer->design().WebDesignHTMLCodeFolder = c.env.root + "/gone";
    c.w->ActionShowCodeFolder->trigger();
    EXPECT_EQ(c.env.prompts->texts(), QStringList{"Vorn HTML code folder \"" + c.env.root + "/gone\"does not exist."});
}
