// The agency details dialog on a real data location: logo, branches, agents, defaults.
#include "FrmAgencyDetails.h"
#include "FrmPropertiesRecordView.h"

#include "DtaMod.h"
#include "Globals.h"
#include "ImgUtils.h"
#include "PromptService.h"
#include "PropertyImages.h"
#include "TestDatabase.h"
#include "VornException.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order, so the data module goes before the data location it is
// connected to, and the scripted prompts outlive both.
struct AgencyDetails : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    RecordViewHooks saved = recordViewHooks();
    QTemporaryDir files;

    // A failed ASSERT here makes GoogleTest skip the test body but still call TearDown, so the
    // hooks and the logo file are reset even when the connection fails.
    void SetUp() override
    {
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected());
        ASSERT_TRUE(files.isValid());
        dm.QueryAgency->open();
        CopyAgencyFilesToTemp(dm);
    }
    void TearDown() override
    {
        // The hooks are shared by the whole process, and the picker test fills them with lambdas
        // that capture its own locals by reference. Left in place, they would point at dead
        // variables in the next test.
        recordViewHooks() = saved;
        DeleteAgencyLogoTempFile();
    }
    qint64 count(const QString& sql, const SqlParams& p = {}) { return dm.GetSQLIntegerValue(sql, p); }
    // QImage::save picks the file format from the suffix of the name, so the caller has to pass
    // one. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    QString picture(const QString& name, int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        const QString path = files.filePath(name);
        EXPECT_TRUE(img.save(path));
        return path;
    }
};

} // namespace

TEST_F(AgencyDetails, OpensOnTheFirstTabWithTheAgencyRow)
{
    TFormAgencyDetails form(dm);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Agency Details"));
    EXPECT_EQ(form.Pages->currentIndex(), 0);
    QStringList tabs;
    for (int i = 0; i < form.Pages->count(); ++i)
        tabs << form.Pages->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Agency", "Branches", "Agents", "Property Defaults"}));
    // Widgets are found by object name, so renaming the AgencyName field makes this lookup return
    // null. The text comes from the agency row that a new data location already has.
    EXPECT_EQ(form.findChild<QLineEdit*>("AgencyName")->text(), QStringLiteral("Your Agency Name"));
    // No logo yet: an empty 100 by 100 frame.
    EXPECT_EQ(form.ImageAgencyLogo->size(), QSize(100, 100));
}

TEST_F(AgencyDetails, LogoIsStoredInTheDatabaseSavedAndCleared)
{
    TFormAgencyDetails form(dm);
    const QString png = picture("logo file.png", 64, 40);
    form.LoadLogo(png);
    // The source was called "logo file.png", but the row keeps the temporary base name and only
    // the suffix of the source.
    EXPECT_EQ(dm.GetSQLStringValue("SELECT LogoFileName FROM Agency"), AgencyLogoTempName + ".png");
    QFile source(png);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Binding the complete file as a parameter makes the database compare it byte for byte. The
    // count is 1 only if the stored blob equals the source file.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Agency WHERE LogoImageFile = :B", {{"B", source.readAll()}}), 1);
    ASSERT_TRUE(QFileInfo(AgencyLogoTempFile).isFile());
    // The frame is one pixel outside the logo on every side.
    EXPECT_EQ(form.ImageAgencyLogo->size(), QSize(66, 42));

    const QString copy = files.filePath("saved.png");
    QFile::copy(png, copy + ".old");
    // This leaves an empty file at the target path, so SaveLogo has to replace an existing file.
    // The temporary QFile is closed at the end of the statement, before SaveLogo runs.
    QFile(copy).open(QIODevice::WriteOnly);   // overwritten
    form.SaveLogo(copy);
    QImage back;
    ASSERT_TRUE(LoadImage(back, copy));
    EXPECT_EQ(back.size(), QSize(64, 40));

    form.ClearLogo();
    EXPECT_TRUE(AgencyLogoTempFile.isEmpty());
    EXPECT_EQ(form.ImageAgencyLogo->size(), QSize(100, 100));
    // The exception is caught by hand because its message is checked too, which EXPECT_THROW
    // cannot do.
    try {
        form.SaveLogo(files.filePath("none.png"));
        FAIL() << "saving without a logo must raise";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Agency logo not found."));
    }
    // Cleared in the row; stored when the dialog closes.
    form.PostChanges();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Agency WHERE LogoImageFile IS NULL AND LogoFileName IS NULL"), 1);
}

// The longer side is brought to 100 and the other follows in proportion, rounded down: 800 by 300
// gives 300 * 100 / 800 = 37.5, so 37, and 120 by 480 gives 25 by 100. A logo of exactly 100 by
// 100 is unchanged, and the frame adds two pixels each way.
TEST_F(AgencyDetails, ALargeLogoIsScaledIntoItsBox)
{
    TFormAgencyDetails form(dm);
    // Without this the sibling widgets would report themselves as not visible, and the overlap
    // check below would skip all of them.
    form.show();
    struct Case {
        int w, h;
        QSize shown;
    };
    for (const Case& c : {Case{800, 300, QSize(100, 37)}, Case{120, 480, QSize(25, 100)}, Case{100, 100, QSize(100, 100)}}) {
        SCOPED_TRACE(c.w);
        form.LoadLogo(picture(QStringLiteral("logo%1.png").arg(c.w), c.w, c.h));
        ASSERT_FALSE(form.ImageAgencyLogo->pixmap().isNull());
        EXPECT_EQ(form.ImageAgencyLogo->pixmap().size(), c.shown);
        EXPECT_EQ(form.ImageAgencyLogo->size(), c.shown + QSize(2, 2));
        // Pending layout events have to run first, or the geometry read next could still be that
        // of the previous logo.
        QApplication::processEvents();
        // Nothing of the page lies under the logo.
        const QRect logo = form.ImageAgencyLogo->geometry();
        // Only direct children of the same parent are compared, because geometry() is relative to
        // the parent and the rectangles must share one coordinate system.
        for (QWidget* w : form.ImageAgencyLogo->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != form.ImageAgencyLogo && w->isVisible()) {
                EXPECT_FALSE(logo.intersects(w->geometry())) << w->metaObject()->className();
            }
    }
    // The stored logo is the file itself, not the scaled picture.
    QImage stored;
    ASSERT_TRUE(LoadImage(stored, AgencyLogoTempFile));
    EXPECT_EQ(stored.size(), QSize(100, 100));
}

TEST_F(AgencyDetails, UnreadableLogoIsRefusedAndNothingStored)
{
    TFormAgencyDetails form(dm);
    const QString bad = files.filePath("notapicture.png");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is text, not a picture");
    // Closing flushes the text to disk, so the loader meets a file with real but undecodable
    // content. The missing file in the loop is the other way to fail, and both must give the same
    // message.
    f.close();
    for (const QString& path : {bad, files.filePath("missing.png")}) {
        try {
            form.LoadLogo(path);
            FAIL() << "an unreadable logo must raise";
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unable to load agency logo."));
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM Agency WHERE LogoImageFile IS NULL"), 1);
    // A refused logo must not leave the agency row in edit mode, where a later post could store a
    // half-made change.
    EXPECT_FALSE(dm.QueryAgency->isEditing());
}

TEST_F(AgencyDetails, BranchesAreCreatedDeletedAndANewRowIsOnlyCancelled)
{
    TFormAgencyDetails form(dm);
    Dataset* b = dm.QueryBranches;
    form.CreateBranch();
    EXPECT_EQ(b->asString("BranchName"), QStringLiteral("Unnamed"));
    // A branch still being inserted is dropped, not deleted.
    prompts->queueAnswer(PromptOk);
    // The question is asked even for a row that was never stored. Afterwards the dataset is out of
    // edit mode and only the original branch is counted.
    form.DeleteBranch();
    EXPECT_EQ(prompts->texts().last(),
              QStringLiteral("Are you sure you want to permanently delete the selected branch \"Unnamed\"?"));
    EXPECT_FALSE(b->isEditing());
    EXPECT_EQ(count("SELECT COUNT(*) FROM Branches"), 1);

    form.CreateBranch();
    // The quotes inside the name show that it is stored as typed and found again by locate.
    b->setValue("BranchName", "North \"Quay\" office");
    form.PostChanges();
    ASSERT_EQ(count("SELECT COUNT(*) FROM Branches WHERE BranchName = 'North \"Quay\" office'"), 1);
    // DeleteBranch works on the current row, so the new branch is made current before both
    // attempts. The first is cancelled and keeps two rows; the second is confirmed and leaves Main
    // Office.
    ASSERT_TRUE(b->locate("BranchName", "North \"Quay\" office"));
    prompts->queueAnswer(PromptCancel);
    form.DeleteBranch();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Branches"), 2);
    prompts->queueAnswer(PromptOk);
    form.DeleteBranch();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Branches"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Branches WHERE BranchName = 'Main Office'"), 1);
}

TEST_F(AgencyDetails, ManagerAndAgentPickersWriteTheChosenContactOrNull)
{
    dm.ExecSQL("INSERT INTO Contacts (ContactID, Name) VALUES (7, 'Ann Agent')");
    int answer = 7;
    QList<QPair<int, int>> added;
    QList<int> shown;
    // The lambda reads answer at the time of the call, so assigning the variable later changes
    // what the next pick returns.
    recordViewHooks().selectContact = [&](int, int) { return answer; };
    recordViewHooks().addContactType = [&](int contact, int code, bool addAgentRow) {
        EXPECT_FALSE(addAgentRow) << "the dialog's own row is the agent";
        added.append({contact, code});
    };
    recordViewHooks().showContactDetails = [&](int contact) { shown << contact; };
    TFormAgencyDetails form(dm);

    ASSERT_TRUE(dm.QueryBranches->locate("BranchName", "Main Office"));
    form.SelectBranchManager();
    EXPECT_EQ(count("SELECT BranchManagerContactID FROM Branches WHERE BranchID = 1"), 7);
    // A pick of -1 stands for no contact and has to be stored as NULL, not as the number -1.
    answer = -1;
    form.SelectBranchManager();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Branches WHERE BranchID = 1 AND BranchManagerContactID IS NULL"), 1);

    form.CreateAgent();
    answer = 7;
    form.SelectAgentContact();
    EXPECT_EQ(count("SELECT COUNT(*) FROM Agents WHERE ContactID = 7"), 1);
    // The agent type is added to the contact; the row itself is the agent.
    EXPECT_EQ(added, (QList<QPair<int, int>>{{7, 6}}));
    form.ShowAgentDetails();
    EXPECT_EQ(shown, QList<int>{7});

    ASSERT_TRUE(dm.QueryEditAgents->locate("ContactID", 7));
    prompts->queueAnswer(PromptOk);
    form.DeleteAgent();
    EXPECT_EQ(prompts->texts().last(),
              QStringLiteral("Are you sure you want to permanently delete the selected agent \"Ann Agent\"?"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Agents"), 0);
}

TEST_F(AgencyDetails, PropertyDefaultsArePostedAtClose)
{
    TFormAgencyDetails form(dm);
    auto* city = form.findChild<QLineEdit*>("DefaultCity");
    ASSERT_NE(city, nullptr);
    city->setText("Tromsø");
    // QLineEdit::setText does not emit textEdited, so the signal is sent by hand to make the
    // change count as typed by the user.
    emit city->textEdited(city->text());
    form.PostChanges();
    EXPECT_EQ(dm.GetSQLStringValue("SELECT DefaultCity FROM PropertyDefaults"), QStringLiteral("Tromsø"));
}
