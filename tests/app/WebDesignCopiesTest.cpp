// One web design file edited in the Web Design Editor of two running copies:
// the second save does not replace the first copy's design unseen.
#include "ProgramFixture.h"

#include "FrmMain.h"
#include "FrmWebDesigner.h"
#include "TestChild.h"
#include "TestEnv.h"
#include "WebEditorFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The other copy: this test binary again, running only OtherWebDesignCopy.SavesADesign.
const char* const OtherSettings = "VORN_TEST_OTHER_DESIGN_SETTINGS";
const char* const OtherDesign = "VORN_TEST_OTHER_DESIGN_FILE";

// The editor's Open command with file chosen in its file dialog.
void openDesign(TFormWebDesigner* editor, const QString& file)
{
    ModalAnswerer answerer;
    answerer.answer = [&](QWidget* modal, bool) { return ChooseFiles(modal, {file}); };
    editor->ActionOpenFile->trigger();
    QCoreApplication::processEvents();
}

struct WebDesignCopies : ProgramFixture {};

} // namespace

// The other copy: the program on the parent's data location opens the
// design in its editor, ticks "add disclaimer" the other way, saves and closes.
TEST(OtherWebDesignCopy, SavesADesign)
{
    RunAsOtherCopy(OtherSettings, {}, [](AnsweringPrompts&) {
        TFormWebDesigner* editor = WebDesignerInstance(FormMain);
        editor->NewDesign();
        editor->show();
        const QString file = qEnvironmentVariable(OtherDesign);
        openDesign(editor, file);
        ASSERT_EQ(editor->DesignFileName, file);
        editor->CBWebCategoryAddDisclaimer->toggle();
        editor->ActionSaveFile->trigger();
        QCoreApplication::processEvents();
        EXPECT_FALSE(editor->IsModified());
        editor->close();
    });
}

// This copy's editor holds the design as it read it while the other copy
// saves its own change to the file: this copy's Save says so and offers Save
// As, and leaves the other copy's design in the file. The window keeps its
// own change, which Save As stores under another name; the design saved once
// more after it is read again replaces it without a word.
TEST_F(WebDesignCopies, ADesignTheOtherCopySavedMeanwhileIsNotReplacedUnseen)
{
    TFormWebDesigner* editor = WebDesignerInstance(FormMain);
    editor->show();
    const QString folder = UserWebDesignsFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/office.vwd");
    editor->NewDesign();
    ASSERT_TRUE(editor->SaveAsFile(file));
    openDesign(editor, file);
    ASSERT_EQ(editor->DesignFileName, file);
    const bool disclaimer = editor->CBWebCategoryAddDisclaimer->isChecked();
    const bool agency = editor->CBWebCategoryAddAgencyInfo->isChecked();
    editor->CBWebCategoryAddAgencyInfo->toggle();

    const TestChild::Result other = TestChild::run({.test = QStringLiteral("OtherWebDesignCopy.SavesADesign"),
                                                    .environment = {{OtherSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                                    {OtherDesign, file}},
                                                    .timeoutMs = 120000});
    ASSERT_TRUE(other.ended && other.exitCode == 0 && other.passedOne()) << other.report();
    const QByteArray theirs = TestEnv::fileBytes(file);

    prompts->clear();
    prompts->queued = {PromptNo};   // not under another name
    editor->ActionSaveFile->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts->seen.size(), 1u);
    EXPECT_TRUE(prompts->seen.front().text.contains(QStringLiteral("changed by another user"))) << prompts->seen.front().text.toStdString();
    EXPECT_TRUE(prompts->seen.front().text.contains(QStringLiteral("save it under another name"))) << prompts->seen.front().text.toStdString();
    EXPECT_TRUE(TestEnv::fileBytes(file) == theirs) << "the other copy's design stays in the file";
    EXPECT_TRUE(editor->IsModified()) << "this copy's change stays in the window";

    // Under another name: this copy's change.
    const QString mine = folder + QStringLiteral("/office mine.vwd");
    prompts->clear();
    ASSERT_TRUE(editor->SaveAsFile(mine));
    TFormWebDesigner* reader = editor;
    openDesign(reader, mine);
    EXPECT_EQ(reader->CBWebCategoryAddAgencyInfo->isChecked(), !agency);
    EXPECT_EQ(reader->CBWebCategoryAddDisclaimer->isChecked(), disclaimer);
    // The other copy's design, read again: its change there, and saved again without a word.
    openDesign(reader, file);
    EXPECT_EQ(reader->CBWebCategoryAddDisclaimer->isChecked(), !disclaimer);
    EXPECT_EQ(reader->CBWebCategoryAddAgencyInfo->isChecked(), agency);
    reader->CBWebCategoryAddAgencyInfo->toggle();
    prompts->clear();
    reader->ActionSaveFile->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompts->seen.empty()) << prompts->seen.front().text.toStdString();
    EXPECT_FALSE(TestEnv::fileBytes(file) == theirs);
    EXPECT_FALSE(reader->IsModified());
}
