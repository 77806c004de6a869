/*
 * Tests the web design editor: its fields write into the design held by the window, and saving
 * packs the design's working folder into one .vwd archive. Changes are found by comparing that
 * folder with a snapshot and not by a flag, so the tests also alter files behind the window's
 * back. Much of the rest concerns saving: which pictures are gathered, what a failed write leaves
 * behind and which leftovers are cleared. The checks read the design in memory, the files on disk
 * and the recorded prompts.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QRandomGenerator>
#include <QThread>
#include <cstring>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "FrmWebDesigner.h"
#include "IniFile.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "WebArchive.h"
#include "WebWindowsTestSupport.h"

using namespace webwin;

namespace {

// What typing does: the text changes and the edit says the user did it.
void type(QLineEdit* edit, const QString& text)
{
    // In Qt, setText does not emit textEdited, the signal sent for user input, so it is emitted by
    // hand.
    edit->setText(text);
    emit edit->textEdited(text);
}

// The environment is declared first because the window and the save path depend on it; it is
// destroyed last, after the destructor body has deleted the window.
struct Designer {
    Env env;
    TFormWebDesigner* w = WebDesignerInstance();
    QString saved = env.root + "/designs/mine.vwd";
    Designer()
    {
        w->NewDesign();
        w->show();
    }
    ~Designer()
    {
        // Tests may close the window or open another one, so the global pointer decides what is
        // left to delete and not w.
        if (FormWebDesigner)
            delete FormWebDesigner.data();
    }
    // Entry names of a zip archive.
    QStringList entries(const QString& zip)
    {
        // The archive is unpacked into a fresh folder, so only its own files can be listed.
        const QString folder = TestEnv::makeTempDir();
        ExtractArchiveSafely(zip, folder);
        QStringList files;
        FindFiles(folder, "*.*", files, true);
        // Cuts the folder and the slash after it: with folder /tmp/a, the path
        // /tmp/a/vorn_images/x.png becomes vorn_images/x.png.
        for (QString& f : files)
            f = f.mid(folder.size() + 1);
        return files;
    }
    // Writes an 8 by 8 picture in one colour. PNG loses nothing, so a test can tell from a single
    // pixel which source a copied file came from.
    QString picture(const QString& path, QRgb colour)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(colour);
        img.save(path, "PNG");
        return path;
    }
};

} // namespace

TEST(FrmWebDesigner, NumberFieldsClampAndFallBackToTheirDefault)
{
    Designer d;
    struct Case {
        const char* text;
        int stored;
    };
    // The stored range is 1 to 10000: 0 and -5 go up to 1, 99999 goes down to 10000. Text that is
    // no number gives the default, here 1. The empty text follows 10000 on purpose, so it must
    // bring the default and not keep the last value.
    const Case cases[] = {{"abc", 1}, {"0", 1}, {"-5", 1}, {"4", 4}, {"99999", 10000}, {"", 1}};
    for (const Case& c : cases) {
        type(d.w->EditPropertyTableColumnCount, QString::fromUtf8(c.text));
        EXPECT_EQ(d.w->design().Options.PropertyTableColumnCount, c.stored) << c.text;
    }
    type(d.w->EditThumbnailMaxWidth, "x");
    // The default belongs to the field: this one falls back to 100 where the column count falls
    // back to 1.
    EXPECT_EQ(d.w->design().Options.ThumbnailMaxWidth, 100);
    d.w->CBWebSearchAdd->setChecked(false);
    EXPECT_FALSE(d.w->EditSearchLabel->isEnabled());
    d.w->CBWebSearchAdd->setChecked(true);
    EXPECT_TRUE(d.w->EditSearchLabel->isEnabled());
    EXPECT_TRUE(d.w->design().Options.WebSearchAdd);
    // The option dialogs and the HTML code window are not installed.
    EXPECT_FALSE(d.w->ActionEditFontAndStyleOptions->isEnabled());
    EXPECT_FALSE(d.w->ActionViewVornHTMLCode->isEnabled());
}

// The helper shows the window at once, so this test makes its own to have a time before that.
TEST(FrmWebDesigner, NumberFieldsWriteNothingBeforeTheWindowIsShown)
{
    Env env;
    TFormWebDesigner* w = WebDesignerInstance();
    w->NewDesign();
    const int before = w->design().Options.PropertyTableRowCount;
    emit w->EditPropertyTableRowCount->textEdited(QStringLiteral("7"));
    EXPECT_EQ(w->design().Options.PropertyTableRowCount, before);
    w->show();
    // The very same signal now counts, so being shown is what makes the difference.
    emit w->EditPropertyTableRowCount->textEdited(QStringLiteral("7"));
    EXPECT_EQ(w->design().Options.PropertyTableRowCount, 7);
    // The window has to go before env, which is destroyed at the end of the test.
    delete w;
}

TEST(FrmWebDesigner, ChangesAreFoundByContentAndNameAndCloseAsksAboutThem)
{
    Designer d;
    EXPECT_EQ(d.w->windowTitle(), "Web Design Editor - unnamed");
    EXPECT_FALSE(d.w->IsModified());
    // A renamed file with the same bytes is a change.
    const QString work = d.w->design().WebDesignFolder;
    // The file is written straight into the working folder, so no control of the window has a part
    // in the change.
    webtest::writeFile(work + "/extra.txt", "x");
    EXPECT_TRUE(d.w->IsModified());
    QFile::rename(work + "/extra.txt", work + "/other.txt");
    EXPECT_TRUE(d.w->IsModified());
    QFile::remove(work + "/other.txt");
    // With the extra file gone the design is unmodified again, which a flag set once could not
    // give.
    EXPECT_FALSE(d.w->IsModified());
    // A lost snapshot counts as a change, not as none.
    const QString snapshot = d.w->SnapshotFolder;
    // Without the snapshot there is nothing to compare with. The save that follows must make a new
    // one, or the design would still count as modified after it.
    QDir(snapshot).removeRecursively();
    EXPECT_TRUE(d.w->IsModified());

    ASSERT_TRUE(d.w->SaveAsFile(d.saved));
    EXPECT_EQ(d.w->windowTitle(), "Web Design Editor - mine.vwd");
    EXPECT_FALSE(d.w->IsModified());
    // Save of an unchanged design writes nothing.
    const QByteArray bytes = webtest::readFile(d.saved);
    const QDateTime stamp = QFileInfo(d.saved).lastModified();
    // Gives a second write time to show as a later modification time; without the pause both could
    // carry the same stamp.
    QThread::msleep(20);
    EXPECT_TRUE(d.w->Save());
    EXPECT_EQ(QFileInfo(d.saved).lastModified(), stamp);

    d.w->CBWebCategoryAddDisclaimer->toggle();
    EXPECT_TRUE(d.w->IsModified());
    d.env.prompts->queueAnswer(PromptCancel);
    EXPECT_FALSE(d.w->close());
    EXPECT_EQ(d.env.prompts->texts().last(), "Save changes to \"" + d.saved + "\"?");
    // After the cancelled close the window goes on working in this folder, so it may be removed
    // only by a close that succeeds.
    EXPECT_TRUE(QFileInfo(work).isDir());
    d.env.prompts->queueAnswer(PromptYes);
    EXPECT_TRUE(d.w->close());
    EXPECT_FALSE(QFileInfo(work).exists());
    EXPECT_NE(webtest::readFile(d.saved), bytes);
    // Reopened, the change is there and nothing is asked on close.
    TFormWebDesigner* again = WebDesignerInstance();
    again->OpenDesign(d.saved);
    again->show();
    // Says by way of a double negative that the box equals the option: when both are true, true
    // differs from not true and the check passes.
    EXPECT_NE(again->CBWebCategoryAddDisclaimer->isChecked(), !again->design().Options.WebCategoryAddDisclaimer);
    // Drops the questions of the first window, so that the list tells only about this close.
    d.env.prompts->clear();
    EXPECT_TRUE(again->close());
    EXPECT_TRUE(d.env.prompts->texts().isEmpty());
}

TEST(FrmWebDesigner, SaveGathersExactlyTheReferencedPicturesUnderNamesOfTheirOwn)
{
    Designer d;
    // A reference into the window's own design, so the paths that the save rewrites can be read
    // from it afterwards.
    WebDesign& design = d.w->design();
    const QString images = design.WebDesignImagesFolder;
    // Two pictures of one name from different folders, one outside picture, one stale picture.
    design.navigation(Navigation_Category_Next).image = d.picture(d.env.root + "/a/next.png", qRgb(255, 0, 0));
    design.navigation(Navigation_Property_Next).image = d.picture(d.env.root + "/b/next.png", qRgb(0, 0, 255));
    design.navigation(Navigation_Category_Home).image = d.picture(d.env.root + "/c/home.png", qRgb(0, 255, 0));
    // This file does not exist, so there is nothing to gather for it.
    design.Options.WebImagesLogoFileName = d.env.root + "/missing/logo.png";
    // This one lies in the design's image folder, but no option or button refers to it.
    d.picture(images + "/stale.png", qRgb(1, 2, 3));
    const QStringList before = d.entries(d.env.publishing + "/New Design.vwd");

    ASSERT_TRUE(d.w->SaveAsFile(d.saved));
    const QString next1 = design.navigation(Navigation_Category_Next).image;
    const QString next2 = design.navigation(Navigation_Property_Next).image;
    EXPECT_EQ(QFileInfo(next1).absolutePath(), images);
    EXPECT_EQ(QFileInfo(next2).absolutePath(), images);
    // Both sources were called next.png. If the copies shared a name, the second would overwrite
    // the first, and the pixels below would show one colour twice.
    EXPECT_NE(next1, next2);
    EXPECT_TRUE(QImage(next1).pixel(0, 0) == qRgb(255, 0, 0));
    EXPECT_TRUE(QImage(next2).pixel(0, 0) == qRgb(0, 0, 255));
    // No other picture is called home.png, so this one keeps its name.
    EXPECT_EQ(design.navigation(Navigation_Category_Home).image, images + "/home.png");
    // A missing picture keeps its reference.
    EXPECT_EQ(design.Options.WebImagesLogoFileName, d.env.root + "/missing/logo.png");

    const QStringList saved = d.entries(d.saved);
    EXPECT_TRUE(saved.contains("vorn_images/home.png"));
    EXPECT_TRUE(saved.contains("vorn_images/" + QFileInfo(next1).fileName()));
    EXPECT_TRUE(saved.contains("vorn_images/" + QFileInfo(next2).fileName()));
    EXPECT_FALSE(saved.contains("vorn_images/stale.png"));
    for (const QString& f : saved)
        EXPECT_FALSE(f.startsWith("vorn_images2")) << f.toStdString();
    // The options file written in the archive points into the design.
    const QString folder = TestEnv::makeTempDir();
    ExtractArchiveSafely(d.saved, folder);
    // The archive must name the copy inside the design and not the source folder, or the picture
    // would be lost wherever that folder is missing.
    EXPECT_TRUE(LoadTextFile(folder + "/weboptions.ini").contains(QFileInfo(next2).fileName()));
    EXPECT_FALSE(LoadTextFile(folder + "/weboptions.ini").contains(d.env.root + "/b/"));
    // No temporary file is left beside the target.
    EXPECT_EQ(QDir(QFileInfo(d.saved).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList({"mine.vwd"}));
    Q_UNUSED(before);
}

TEST(FrmWebDesigner, AFailedSaveKeepsTheOldFileAndTheWindow)
{
    Designer d;
    ASSERT_TRUE(d.w->SaveAsFile(d.saved));
    // The good file's bytes are kept to show that the failed save did not touch it.
    const QByteArray bytes = webtest::readFile(d.saved);
    d.w->CBWebPropertyAddDisclaimer->toggle();
    // A big file in the design, and a file size limit (which binds root too) that the archive exceeds.
    QByteArray noise(300 * 1024, '\0');
    // A fixed seed gives the same bytes in every run. Random bytes hardly compress, so the 300 KB
    // stay well above the 200 KB limit inside the archive.
    QRandomGenerator random(5);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char(random.bounded(256));
    webtest::writeFile(d.w->design().WebDesignFolder + "/noise.bin", noise);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // afterwards.
    limit.rlim_cur = 200 * 1024;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    d.env.prompts->queueAnswer(PromptYes);
    // The result is only stored here, and checked after the limit and the signal handler are back,
    // so that a failing check does not run under them.
    const bool closed = d.w->close();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(d.env.prompts->texts().last().startsWith("Unable to save web design file \"" + d.saved + "\".\r\n"))
        << d.env.prompts->texts().join("|").toStdString();
    EXPECT_EQ(webtest::readFile(d.saved), bytes);
    // The unsaved work is now only in this folder, so it must outlive the failed save.
    EXPECT_TRUE(QFileInfo(d.w->design().WebDesignFolder).isDir());
    // Hidden files are listed too, since a temporary file whose name starts with a dot would
    // otherwise be missed.
    EXPECT_EQ(QDir(QFileInfo(d.saved).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList({"mine.vwd"}));
    // Once the disk takes it again, the same close saves and goes.
    d.env.prompts->queueAnswer(PromptYes);
    EXPECT_TRUE(d.w->close());
    EXPECT_NE(webtest::readFile(d.saved), bytes);
}

// Temporary files of earlier saves that a killed copy left beside the design
// file go with the next save in that folder once they are hours old (their
// names tell no writer); a fresh one may be another copy's save under way and
// stays, as do the user's own files.
TEST(FrmWebDesigner, ASaveTakesAwayOldLeftoversOfKilledSavesBesideTheFile)
{
    Designer d;
    const QString folder = QFileInfo(d.saved).absolutePath();
    QDir().mkpath(folder);
    struct Planted {
        const char* name;
        int ageSeconds;
        bool kept;
    };
    // Name and age must both fit: [3].vornsave is two minutes old and stays, while ".vornsave
    // notes.txt" is 30 hours old but only begins like a temporary file and stays too.
    const Planted planted[] = {
        {".vornsave", 8 * 3600, false},
        {"[2].vornsave", 8 * 3600, false},
        {".vornsave.Ab12Cd", 30 * 3600, false},   // the archive writer's own temporary file
        {"[3].vornsave", 120, true},
        {".vornsave notes.txt", 30 * 3600, true},
        {"other.vwd", 30 * 3600, true},
    };
    const QDateTime now = QDateTime::currentDateTime();
    for (const Planted& p : planted) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(p.name);
        webtest::writeFile(path, "left");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is set after the content is written, as a write would make the file new again.
        ASSERT_TRUE(f.setFileTime(now.addSecs(-p.ageSeconds), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(d.w->SaveAsFile(d.saved));
    for (const Planted& p : planted)
        EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromLatin1(p.name)), p.kept) << p.name;
    EXPECT_FALSE(d.entries(d.saved).isEmpty());
}

TEST(FrmWebDesigner, SearchFieldsAndTheirLabels)
{
    Designer d;
    // Row 1 is used below, so the test cannot go on with fewer than two entries.
    ASSERT_GT(d.w->CheckListBoxSearch->count(), 1);
    EXPECT_EQ(d.w->CurrentSearchItem, 0);
    d.w->CheckListBoxSearch->setCurrentRow(1);
    EXPECT_EQ(d.w->CurrentSearchItem, 1);
    // List rows and search items run in parallel: row 1 shows the caption of item 1.
    EXPECT_EQ(d.w->EditSearchLabel->text(), d.w->design().WebSearchItems.GetItem(1).Caption);
    type(d.w->EditSearchLabel, "Bedrooms from");
    EXPECT_EQ(d.w->design().WebSearchItems.GetItem(1).Caption, "Bedrooms from");
    EXPECT_EQ(d.w->CheckListBoxSearch->item(1)->text(), "Bedrooms from");
    const bool was = d.w->design().WebSearchItems.GetItem(1).Selected;
    // The state is turned round from what it was, so the test does not depend on which fields are
    // selected by default.
    d.w->CheckListBoxSearch->item(1)->setCheckState(was ? Qt::Unchecked : Qt::Checked);
    EXPECT_EQ(d.w->design().WebSearchItems.GetItem(1).Selected, !was);
}
