// The quick view build: design file unpacked privately, the design's own
// templates, the kept output folder and its picture manifest, Cancel.
#include "QuickView.h"

#include "DbConnection.h"
#include "Globals.h"
#include "HTMLTemplates.h"
#include "VornException.h"
#include "WebArchive.h"
#include "WebDesign.h"

#include "QuickViewTestSupport.h"
#include "SiteGeneratorTestSupport.h"

#include <QDirIterator>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Gives each test a site with three properties that have 2, 3 and 1 pictures. The member order
// matters: the initialisers of temp and quick read site.root, so site has to be declared before
// them.
struct QuickViewBuild : ::testing::Test {
    sitetest::Site site;
    QString temp = site.root + "/temp";
    QString quick = site.root + "/Quick View Output";

    void SetUp() override
    {
        SetWebPublishingSystemFolder(TestEnv::systemDir() + "/System/Web Publishing");
        QDir().mkpath(temp);
        // A global that the code under test reads; it is set with a trailing slash.
        TempFolderPath = temp + "/";
        site.addProperty(1, "House 1", 2);
        site.addProperty(2, "House 2", 3);
        site.addProperty(3, "House 3", 1);
    }
    // Clears the global so that a later test does not inherit a path into this test's folder.
    void TearDown() override { TempFolderPath.clear(); }

    QString makeDesign(const QString& mark, bool logo = false)
    {
        return quickviewtest::makeMarkedDesign(site.root, TestEnv::systemDir() + "/System/Web Publishing/New Design.vwd",
                                               mark, logo);
    }
    // Makes a fresh builder for each build, so DecodedPictureCount can be read for that build
    // alone. The builders share one output folder, which is how a later build can find the
    // pictures of an earlier one.
    QuickViewBuilder builder(const QString& design, const QList<int>& ids, bool gallery = false)
    {
        QuickViewBuilder b;
        b.DesignFile = design;
        b.PropertyIDs = ids;
        b.Gallery = gallery;
        b.OutputFolder = quick;
        b.PropertyImagesFolder = site.images;
        return b;
    }
    QString read(const QString& file) { return QString::fromUtf8(webtest::readFile(file)); }
    // Lists hidden entries as well, so a leftover folder whose name starts with a dot would also
    // fail the checks.
    QStringList tempEntries() { return QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
    int pictures()
    {
        int n = 0;
        // Looks in the images folder itself, not below it. The call to next() is what advances the
        // iterator.
        for (QDirIterator it(quick + "/images", {"*.jpg"}, QDir::Files); it.hasNext(); it.next())
            ++n;
        return n;
    }
};

} // namespace

TEST_F(QuickViewBuild, OnePropertyFromTheDesignFileInAPrivateFolderRemovedAfterwards)
{
    const QString design = makeDesign("quick");
    auto b = builder(design, {2});
    // While the pictures are made: one private working folder in this copy's temporary folder.
    QStringList during;
    QFile::Permissions mode;
    // Runs in the middle of Build, the only time the working folder can be seen. Each call
    // overwrites the last, so the final listing and mode are the ones checked.
    b.Poll = [&] {
        during = tempEntries();
        if (!during.isEmpty())
            mode = QFileInfo(temp + "/" + during.first()).permissions();
    };
    const QString page = b.Build(*site.db);
    ASSERT_EQ(during.size(), 1);
    EXPECT_TRUE(during.first().startsWith("vornquickview-"));
    // Masks out the owner's bits and expects nothing left: group and others have no access to the
    // unpacked design.
    EXPECT_EQ(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                      QFile::ExeOther),
              QFile::Permissions());
    EXPECT_EQ(page, quick + "/quickview_property2.html");
    const QString text = read(page);
    EXPECT_TRUE(text.contains("DESIGN-quick")) << "the quick view design's own templates";
    EXPECT_TRUE(text.contains("House 2"));
    EXPECT_FALSE(QFileInfo::exists(quick + "/quickview.html")) << "one property: no listing page";
    EXPECT_EQ(tempEntries(), QStringList()) << "the unpacked design is gone";

    // Nothing to show: no build, no page.
    auto none = builder(design, {});
    // An empty property list gives an empty path instead of an error, and so does an empty output
    // folder below.
    EXPECT_EQ(none.Build(*site.db), QString());
    auto noOutput = builder(design, {1});
    noOutput.OutputFolder.clear();
    EXPECT_EQ(noOutput.Build(*site.db), QString());
}

TEST_F(QuickViewBuild, AMissingOrBrokenDesignFileRaisesAndLeavesTheOutputAlone)
{
    // A file of the user's already in the output folder, to show that a failed build neither
    // clears the folder nor adds to it.
    webtest::writeFile(quick + "/mine.txt", "kept");
    auto missing = builder(site.root + "/none.vwd", {1});
    try {
        missing.Build(*site.db);
        ADD_FAILURE() << "no error";
    } catch (const VornException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "Unable to create quick view. Quick view design file \"" + site.root
                      + "/none.vwd\" does not exist. Specify a valid quick view design file in the quick view options "
                        "window.");
    }
    // This file exists, so it gets past the check for a missing file and fails while being
    // unpacked. The temporary folder must still be empty afterwards.
    webtest::writeFile(site.root + "/broken.vwd", "not a zip archive");
    auto broken = builder(site.root + "/broken.vwd", {1});
    EXPECT_THROW(broken.Build(*site.db), VornException);
    EXPECT_EQ(QDir(quick).entryList(QDir::Files), QStringList({"mine.txt"}));
    EXPECT_EQ(tempEntries(), QStringList());
}

TEST_F(QuickViewBuild, EachBuildRendersTheDesignItIsGivenWhateverRanBefore)
{
    const QString quickDesign = makeDesign("quick");
    // Two designs that differ in their marks, so the text of a page tells which templates it was
    // made from.
    const QString publishDesign = makeDesign("publish");
    // A design held elsewhere (the editor's), built in between.
    WebDesign edited;
    const QString work = site.root + "/editor";
    SetWebDesignPaths(edited, work);
    ImportWebDesign(edited, publishDesign, work, true);
    edited.Options.WebPropertyCustomHTMLTop = "UNSAVED-IN-MEMORY";
    SaveWebDesignOptions(edited, edited.WebOptionsFileName);

    auto first = builder(quickDesign, {1});
    EXPECT_TRUE(read(first.Build(*site.db)).contains("DESIGN-quick"));
    auto fromEditor = builder(quickDesign, {1});
    // DesignFile still names the quick view design, yet the page below shows the "publish" mark:
    // an edited design takes precedence over the file.
    fromEditor.EditedDesign = &edited;
    const QString page = read(fromEditor.Build(*site.db));
    EXPECT_TRUE(page.contains("DESIGN-publish"));
    EXPECT_TRUE(page.contains("UNSAVED-IN-MEMORY"));
    // Repeats the first build after the editor's one, which would show templates or options left
    // over from it.
    auto again = builder(quickDesign, {1});
    const QString after = read(again.Build(*site.db));
    EXPECT_TRUE(after.contains("DESIGN-quick")) << "not the templates the previous build loaded";
    EXPECT_FALSE(after.contains("DESIGN-publish"));
    EXPECT_TRUE(QFileInfo(work + "/weboptions.ini").isFile()) << "the editor's folder stays";
}

TEST_F(QuickViewBuild, GalleryKeepsTheDisplayOrder)
{
    // The order 3, 1, 2 matches neither the numbers nor the names, so a build that sorted the list
    // would be noticed.
    auto b = builder(makeDesign("quick"), {3, 1, 2}, true);
    const QString page = b.Build(*site.db);
    EXPECT_EQ(page, quick + "/quickview.html");
    const QString text = read(page);
    const qsizetype h3 = text.indexOf("House 3"), h1 = text.indexOf("House 1"), h2 = text.indexOf("House 2");
    // A missing name gives -1. Only the first needs its own check, since the other two have to be
    // greater than it.
    EXPECT_TRUE(h3 >= 0 && h3 < h1 && h1 < h2) << text.toStdString();
    for (int id : {1, 2, 3})
        EXPECT_TRUE(QFileInfo::exists(quick + QString("/quickview_property%1.html").arg(id)));
}

TEST_F(QuickViewBuild, SteppingBackToAPropertyShownBeforeDecodesNoPicture)
{
    for (bool logo : {false, true}) {
        SCOPED_TRACE(logo ? "with a logo stamped" : "plain");
        // Empties the output folder, so that pictures from the plain pass cannot serve the pass
        // with a logo.
        QDir(quick).removeRecursively();
        const QString design = makeDesign(logo ? "logo" : "plain", logo);
        auto one = builder(design, {2});
        one.Build(*site.db);
        EXPECT_GT(one.DecodedPictureCount, 0);
        // Another property is built in between, with the output folder kept. It must not discard
        // the pictures of property 2.
        auto two = builder(design, {1});
        two.Build(*site.db);
        EXPECT_GT(two.DecodedPictureCount, 0);
        auto back = builder(design, {2});
        const QString page = back.Build(*site.db);
        EXPECT_EQ(back.DecodedPictureCount, 0);
        EXPECT_TRUE(read(page).contains("House 2"));
    }
}

TEST_F(QuickViewBuild, CancelWhileThePicturesAreMadeStopsTheRestAndKeepsNoneAsDone)
{
    // More pictures than the pool can have under way at once.
    const int count = std::max(1, QThread::idealThreadCount()) * 3 + 12;
    site.addProperty(9, "House 9", count);
    const QString design = makeDesign("quick");
    auto cancelled = builder(design, {9});
    int polls = 0;
    // Cancelling is done by throwing from Poll; the exception stops the picture work and comes out
    // of Build with its message unchanged.
    cancelled.Poll = [&polls] {
        ++polls;
        throw VornException(QuickViewCancelledMessage());
    };
    try {
        cancelled.Build(*site.db);
        ADD_FAILURE() << "not cancelled";
    } catch (const VornException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Creating Quick View cancelled by user.");
    }
    // Once Poll has thrown, it is not called again while the work under way winds down.
    EXPECT_EQ(polls, 1);
    // How many pictures reached the disk depends on timing, so the number is only compared with
    // the full count later.
    const int made = pictures();
    EXPECT_EQ(tempEntries(), QStringList());

    // The next build makes every picture, the ones made before included (none was entered as done).
    auto whole = builder(design, {9});
    whole.Build(*site.db);
    EXPECT_EQ(whole.DecodedPictureCount, count);
    EXPECT_LT(made, pictures()) << "pictures not yet started were never made";
    auto again = builder(design, {9});
    again.Build(*site.db);
    // After a build that ran to its end, the same pictures count as done and none is decoded
    // again.
    EXPECT_EQ(again.DecodedPictureCount, 0);
}
