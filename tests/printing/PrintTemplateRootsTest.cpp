/*
 * Checks three helpers around the printing code against files in temporary folders: the template
 * root folders with the relative names below them, the grid layout files, and the fitting of
 * pictures into a box. The root tests first point the global data paths at a folder through
 * UseDataLocationPaths, and the template path variables are read after that. Expected files are
 * created before a path is asked about, since a missing file and a file outside the root raise the
 * same exception type. The layout and thumbnail tests write their input, read it back and compare,
 * including input that must be refused.
 */
#include <gtest/gtest.h>

#include "GridLayouts.h"
#include "PrintTemplateRoots.h"
#include "PrintingTestSupport.h"
#include "TestEnv.h"
#include "Thumbnails.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

namespace {
// Creates an empty file and the folders above it. A failed ASSERT in a helper returns from the
// helper alone, so the calling test would carry on without the file.
void touch(const QString& file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
} // namespace

TEST(PrintTemplateRoots, RootsByType)
{
    // The results are plain strings built from the data location, each ending in a slash so that a
    // relative name can be appended directly.
    UseDataLocationPaths(QStringLiteral("/data"));
    EXPECT_EQ(GetPrintTemplatesRootPath(ptProperties), QStringLiteral("/data/Print Templates/Properties/"));
    EXPECT_EQ(GetPrintTemplatesRootPath(ptContacts), QStringLiteral("/data/Print Templates/Contacts/"));
    EXPECT_EQ(GetPrintTemplatesRootPath(ptCompanies), QStringLiteral("/data/Print Templates/Companies/"));
    EXPECT_EQ(GetPrintTemplatesRootPath(ptEnquiries), QStringLiteral("/data/Print Templates/Enquiries/"));
    EXPECT_EQ(GetPrintTemplatesRootPath(ptEvents), QStringLiteral("/data/Print Templates/Events/"));
    // 4 is the type that a new template header carries for none, so even that value has no root
    // folder and must raise instead of giving an empty path.
    for (quint8 bad : {quint8(4), quint8(6), quint8(255)}) {
        try {
            GetPrintTemplatesRootPath(bad);
            ADD_FAILURE();
        } catch (const EInternalError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Internal error: Unknown aPrintType type in GetPrintTemplatesRootPath()"));
        }
    }
}

TEST(PrintTemplateRoots, RelativeNamesOnlyInsideTheRoot)
{
    const QString dir = TestEnv::makeTempDir();
    UseDataLocationPaths(dir);
    // Taken after the paths are set, because the files below are expected to lie under dir.
    const QString root = PropertiesPrintTemplatesPath;
    touch(root + QStringLiteral("Bare.rtm"));
    touch(root + QStringLiteral("Letters/Letter.rtm"));
    // The files outside the root must exist too: without them the lookups at the end would raise
    // for a missing file, and the test would pass without having checked the folder.
    touch(dir + QStringLiteral("/Print Templates/PropertiesOld/Trap.rtm"));
    touch(EnquiriesPrintTemplatesPath + QStringLiteral("Letter.rtm"));
    EXPECT_EQ(GetRelativePrintTemplateName(root + QStringLiteral("Bare.rtm"), ptProperties), QStringLiteral("Bare.rtm"));
    // The relative name uses a backslash whatever the separator on disk, the form also stored as
    // the original name in template headers. TemplatePathFromRelative turns it back into slashes.
    EXPECT_EQ(GetRelativePrintTemplateName(root + QStringLiteral("Letters/Letter.rtm"), ptProperties),
              QStringLiteral("Letters\\Letter.rtm"));
    EXPECT_EQ(TemplatePathFromRelative(root, QStringLiteral("Letters\\Letter.rtm")), root + QStringLiteral("Letters/Letter.rtm"));

    const QString missing = root + QStringLiteral("None.rtm");
    try {
        GetRelativePrintTemplateName(missing, ptProperties);
        ADD_FAILURE();
    } catch (const EInternalError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Internal error: template ") + missing +
                                   QStringLiteral(" not found. in GetRelativePrintTemplateName()."));
    }
    // A sibling folder sharing the root's characters, another type's folder,
    // and a path climbing out are all outside.
    for (const QString& outside : {dir + QStringLiteral("/Print Templates/PropertiesOld/Trap.rtm"),
                                   EnquiriesPrintTemplatesPath + QStringLiteral("Letter.rtm"),
                                   root + QStringLiteral("../Enquiries/Letter.rtm")})
        EXPECT_THROW(GetRelativePrintTemplateName(outside, ptProperties), EInternalError) << outside.toStdString();
}

TEST(GridLayouts, RoundTripAndDefaults)
{
    const QString dir = TestEnv::makeTempDir();
    GridLayout layout;
    // The third name holds a tab and a backslash, and the filter below a line break. Written
    // without escaping, such characters could be taken for the file's own structure and the round
    // trip would fail.
    layout.columns = {{QStringLiteral("PropertyID"), true, 60, 0, 1},
                      {QStringLiteral("Caption"), false, 200, 2, 0},
                      {QStringLiteral("Odd\tname\\x"), true, 80, 1, 2}};
    layout.filter = QStringLiteral("City = 'Bath'\nAND Price > 5");
    layout.summaries = {{QStringLiteral("Price"), QStringLiteral("sum")}};
    const QString file = dir + QStringLiteral("/mine.vcgrid");
    // The third argument asks for the filter and the summaries to be written as well. Left out, as
    // in the second write to the same file, just the columns come back.
    WriteGridLayoutFile(file, layout, true);
    EXPECT_EQ(ReadGridLayoutFile(file), layout);
    WriteGridLayoutFile(file, layout);   // a saved layout keeps no filter or summaries
    const GridLayout plain = ReadGridLayoutFile(file);
    EXPECT_EQ(plain.columns, layout.columns);
    EXPECT_TRUE(plain.filter.isEmpty());
    EXPECT_TRUE(plain.summaries.isEmpty());

    const QString missing = dir + QStringLiteral("/default_contacts_layout.vcgrid");
    try {
        ReadDefaultGridLayout(missing);
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot reset grid. Default grid file ") + missing + QStringLiteral(" not found."));
    }
    // A file that opens but has other content must raise, not come back as a layout without
    // columns.
    QFile junk(dir + QStringLiteral("/junk.vpgrid"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("[Grid]\nx=1\n");
    junk.close();
    EXPECT_THROW(ReadGridLayoutFile(junk.fileName()), VornException);

    // The shipped defaults are readable.
    for (const QString& name : {DefaultPropertiesGridLayout, DefaultContactsGridLayout, DefaultEnquiriesGridLayout,
                                DefaultHotlistGridLayout})
        EXPECT_FALSE(ReadDefaultGridLayout(TestEnv::systemDir() + QStringLiteral("/System/Grids/") + name).columns.isEmpty())
            << name.toStdString();
}

TEST(Thumbnails, BitmapFittedKeepsAspectAndNeverEnlarges)
{
    const QString dir = TestEnv::makeTempDir();
    QImage big(400, 200, QImage::Format_RGB32);
    big.fill(Qt::red);
    // The temporary painter is destroyed at the end of this statement, so painting has ended
    // before the image is saved. The left half is now blue and the right half red.
    QPainter(&big).fillRect(0, 0, 200, 200, Qt::blue);
    ASSERT_TRUE(big.save(dir + QStringLiteral("/big.png")));
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::green);
    ASSERT_TRUE(small.save(dir + QStringLiteral("/small.png")));

    // The size of the image passed in is the box to fit. 400 x 200 into 100 x 100 takes the
    // smaller factor, 100/400 = 0.25, giving 100 x 50.
    QImage bitmap(100, 100, QImage::Format_ARGB32);
    ASSERT_TRUE(LoadBitmapFitted(bitmap, dir + QStringLiteral("/big.png")));
    EXPECT_EQ(bitmap.size(), QSize(100, 50));
    // A blue and a red pixel show that the whole picture was scaled: a crop of its top left 100 x
    // 50 pixels would be blue throughout.
    EXPECT_EQ(QColor(bitmap.pixel(10, 25)), QColor(Qt::blue));
    EXPECT_EQ(QColor(bitmap.pixel(90, 25)), QColor(Qt::red));

    // The call above shrank the image to 100 x 50, so the box has to be made anew.
    bitmap = QImage(100, 100, QImage::Format_ARGB32);
    ASSERT_TRUE(LoadBitmapFitted(bitmap, dir + QStringLiteral("/small.png")));
    EXPECT_EQ(bitmap.size(), QSize(40, 30));
    EXPECT_EQ(QColor(bitmap.pixel(20, 15)), QColor(Qt::green));   // unsharpened, unscaled

    // An odd size that no fitted picture here would have, so a failed load that replaced the image
    // would show.
    QImage untouched(77, 66, QImage::Format_ARGB32);
    untouched.fill(Qt::white);
    QFile text(dir + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    EXPECT_FALSE(LoadBitmapFitted(untouched, text.fileName()));
    EXPECT_FALSE(LoadBitmapFitted(untouched, dir + QStringLiteral("/missing.png")));
    EXPECT_EQ(untouched.size(), QSize(77, 66));
    EXPECT_TRUE(LoadFittedThumbnail(text.fileName(), QSize(50, 50)).isNull());
    // The factor is 50/400, so the height becomes 200/8 = 25.
    EXPECT_EQ(LoadFittedThumbnail(dir + QStringLiteral("/big.png"), QSize(50, 50)).size(), QSize(50, 25));
}
