// The office's web categories file edited in the Web Categories Editor of two
// running copies: the second save does not replace the first copy's
// categories unseen.
#include "ProgramFixture.h"

#include "DtaModWebCategories.h"
#include "FrmMain.h"
#include "FrmWebCategories.h"
#include "FrmWebPublishOptions.h"
#include "Globals.h"
#include "TestChild.h"
#include "TestEnv.h"
#include "WebEditorFiles.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QPushButton>

namespace {

// The other copy: this test binary again, running only OtherWebCategoriesCopy.AddsACategory.
const char* const OtherSettings = "VORN_TEST_OTHER_CATEGORIES_SETTINGS";

QString S(const char* text) { return QString::fromUtf8(text); }

// The editor on the publish settings' categories file, opened from Web
// Publish Options as the user opens it (a shipped file becomes the office's own copy).
TFormWebCategories* openEditor()
{
    QAction* options = FormMain->action(S("Web Publish Options..."));
    if (!options || !options->isEnabled())
        return nullptr;
    options->trigger();
    QCoreApplication::processEvents();
    if (!FormWebPublishOptions)
        return nullptr;
    FormWebPublishOptions->Button2->click();
    QCoreApplication::processEvents();
    FormWebPublishOptions->close();
    return FormWebCategories;
}

// A top category added and named in the editor.
void addCategory(TFormWebCategories* editor, const QString& name)
{
    RunShowingErrors([&] {
        const QModelIndex added = editor->NewCategory(false, false);
        editor->TreeCategories->closePersistentEditor(added);
        editor->RenameCategory(added, name);
    });
}

// How many categories of that name the file holds, read as the editor reads it.
int categoriesNamed(TFormWebCategories* editor, const QString& file, const QString& name)
{
    editor->OpenFile(file);
    return DataModWebCategories->GetWebCategoriesValue(S("SELECT COUNT(*) FROM WebCategories WHERE Name = :N"),
                                                       {{S("N"), name}})
        .toInt();
}

struct WebCategoriesCopies : ProgramFixture {};

} // namespace

// The other copy: the program on the parent's data location adds a category
// to the same file in its editor, saves and closes.
TEST(OtherWebCategoriesCopy, AddsACategory)
{
    RunAsOtherCopy(OtherSettings, {}, [](AnsweringPrompts&) {
        TFormWebCategories* editor = openEditor();
        ASSERT_TRUE(editor);
        addCategory(editor, S("Harbour Views"));
        editor->ActionSave->trigger();
        QCoreApplication::processEvents();
        EXPECT_FALSE(editor->CategoriesModified());
        editor->close();
    });
}

// This copy's editor holds a category of its own when the other copy saves
// the file: this copy's Save says so and offers Save As, and the other copy's
// categories stay in the file. Save As keeps this copy's work; the file read
// again is saved again without a word, and saved twice.
TEST_F(WebCategoriesCopies, CategoriesTheOtherCopySavedMeanwhileAreNotReplacedUnseen)
{
    TFormWebCategories* editor = openEditor();
    ASSERT_TRUE(editor);
    const QString file = editor->CurrentCategoriesFile();
    ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    ASSERT_EQ(file, WebPublishCategoriesFile);
    ASSERT_TRUE(file.startsWith(UserWebCategoriesFolder())) << file.toStdString();
    addCategory(editor, S("Quay Flats"));
    ASSERT_TRUE(editor->CategoriesModified());

    const TestChild::Result other = TestChild::run({.test = S("OtherWebCategoriesCopy.AddsACategory"),
                                                    .environment = {{OtherSettings, qEnvironmentVariable("XDG_CONFIG_HOME")}},
                                                    .timeoutMs = 120000});
    ASSERT_TRUE(other.ended && other.exitCode == 0 && other.passedOne()) << other.report();
    const QByteArray theirs = TestEnv::fileBytes(file);

    prompts->clear();
    prompts->queued = {PromptNo};   // not under another name
    editor->ActionSave->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts->seen.size(), 1u);
    EXPECT_TRUE(prompts->seen.front().text.contains(S("changed by another user"))) << prompts->seen.front().text.toStdString();
    EXPECT_TRUE(prompts->seen.front().text.contains(S("save it under another name"))) << prompts->seen.front().text.toStdString();
    EXPECT_TRUE(TestEnv::fileBytes(file) == theirs) << "the other copy's categories stay in the file";
    EXPECT_TRUE(editor->CategoriesModified()) << "this copy's category stays in the window";

    // Under another name: this copy's category, without the other's.
    const QString mine = QFileInfo(file).absolutePath() + S("/office mine.vca");
    prompts->clear();
    ASSERT_TRUE(editor->SaveAsFile(mine));
    EXPECT_EQ(categoriesNamed(editor, mine, S("Quay Flats")), 1);
    EXPECT_EQ(categoriesNamed(editor, mine, S("Harbour Views")), 0);
    // The file read again holds the other copy's; this copy's added and saved twice without a word.
    EXPECT_EQ(categoriesNamed(editor, file, S("Harbour Views")), 1);
    addCategory(editor, S("Quay Flats"));
    prompts->clear();
    prompts->queued = {PromptNo, PromptNo};   // were it asked, not under another name
    editor->ActionSave->trigger();
    QCoreApplication::processEvents();
    addCategory(editor, S("Old Town Lofts"));
    editor->ActionSave->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompts->seen.empty()) << prompts->seen.front().text.toStdString();
    EXPECT_FALSE(editor->CategoriesModified());
    for (const char* name : {"Harbour Views", "Quay Flats", "Old Town Lofts"})
        EXPECT_EQ(categoriesNamed(editor, file, S(name)), 1) << name;
    editor->close();
}
