#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <functional>
#include <map>
#include <vector>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Globals.h"
#include "HTMLUtils.h"
#include "ImageCodecs.h"
#include "ImagingTestSupport.h"
#include "ImgUtils.h"
#include "SiteGeneratorTestSupport.h"
#include "VornException.h"
#include "DtaMod.h"
#include "Transaction.h"
#include "WebArchive.h"

using namespace sitetest;
using webtest::CategoryRow;

namespace {

const std::vector<CategoryRow> kCategories = {
    {"{S}", nullptr, "Sale", 1, "", "sale"},
    {"{H}", "{S}", "Houses", 1, "SELECT PropertyID FROM Properties WHERE PropertyID <= 5 ORDER BY PropertyID", "houses"},
    {"{E}", nullptr, "Empty", 2, "SELECT PropertyID FROM Properties WHERE PropertyID > 100", "empty"},
};

std::map<QString, QByteArray> snapshot(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.mid(folder.size())] = webtest::readFile(path);
    }
    return files;
}

QSize pictureSize(const QString& path)
{
    TImageFileInfo info;
    if (!GetImageFileInfo(path, info, false))
        return QSize();
    return QSize(info.Width, info.Height);
}

struct SiteBuild : ::testing::Test {
    Site site;
    QStringList progress;
    void SetUp() override
    {
        for (int id = 1; id <= 5; ++id)
            site.addProperty(id, QStringLiteral("House %1").arg(id), id == 1 ? 3 : 1);
        site.categories(kCategories);
    }
    int lookahead = -1;   // LookaheadThreads of each build
    std::unique_ptr<TWebSiteGenerator> build(bool htmlOnly = false)
    {
        auto g = site.generator();
        g->LookaheadThreads = lookahead;
        g->Progress = [this](int pos, const QString& text) { progress << QString::number(pos) + ":" + text; };
        EXPECT_TRUE(g->CreateWebsite(htmlOnly));
        return g;
    }
};

// A saved list of lines in the odd forms any reader of it must take back:
// each with what it is. The list is as written, ending in a line break.
struct OddForm {
    const char* what;
    QByteArray held;
};
// The lines of a saved list, which ends in a line break and holds a few.
void readLines(const QByteArray& list, QList<QByteArray>& lines)
{
    lines = list.split('\n');
    ASSERT_TRUE(lines.takeLast().isEmpty());
    ASSERT_GT(lines.size(), 3);
}

std::vector<OddForm> oddFormsOf(const QByteArray& list, const QList<QByteArray>& lines)
{
    QList<QByteArray> swapped = lines;
    swapped.swapItemsAt(0, 1);
    return {
        {"as written", list},
        {"lines out of order", swapped.join('\n') + '\n'},
        {"a line twice", lines[0] + '\n' + list},
        {"a blank line", lines[0] + "\n\n" + lines.mid(1).join('\n') + '\n'},
        {"last line not ended", list.left(list.size() - 1)},
    };
}

} // namespace

TEST_F(SiteBuild, WritesListingPagesWithPagingSubCategoriesAndEmptyCategories)
{
    build();
    // 5 properties, 2 x 2 per page: two pages, the second one unpadded row.
    const QString page1 = site.read("houses.html"), page2 = site.read("houses2.html");
    EXPECT_EQ(page1.count("<tr>"), 2);
    EXPECT_EQ(page1.count("width=\"50%\""), 4);
    EXPECT_TRUE(page1.contains("<table class=\"properties_table\" border=\"0\"") == false);   // border width 1 by default
    EXPECT_EQ(page2.count("<tr>"), 1);
    EXPECT_EQ(page2.count("<td "), 1);
    EXPECT_FALSE(page2.contains("width=\""));   // one property: no width attribute
    EXPECT_FALSE(page2.contains("&nbsp;"));
    EXPECT_TRUE(page2.contains("House 5"));
    // Navigation: page 1 has no First/Previous, the last page no Next/Last.
    EXPECT_FALSE(page1.contains("Navigation_Category_First"));
    EXPECT_TRUE(page1.contains("<a href=\"houses2.html\" class=\"category_navigation\">Navigation_Category_Next</a>"));
    EXPECT_TRUE(page2.contains("<a href=\"houses.html\" class=\"category_navigation\">Navigation_Category_First</a>"));
    EXPECT_FALSE(page2.contains("Navigation_Category_Next"));
    // The parent lists its sub-category and, holding no properties of its own query, loses its table.
    const QString sale = site.read("sale.html");
    EXPECT_TRUE(sale.contains("<li><a href=\"houses.html\">Houses</a> (5)</li>"));
    EXPECT_FALSE(sale.contains("<table"));
    // A category without properties and sub-categories shows the label.
    const QString empty = site.read("empty.html");
    EXPECT_TRUE(empty.contains("<p>This category contains no properties</p>"));
    EXPECT_FALSE(empty.contains("<ul>"));
    // Agency texts are encoded, the style sheet linked, the charset declared.
    EXPECT_TRUE(sale.contains("<b>Acme &amp; Sons</b>"));
    EXPECT_TRUE(sale.contains("<p>All offers subject to contract.</p>"));
    EXPECT_TRUE(sale.contains("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"));
    EXPECT_EQ(sale.contains("vorn_category.css"), site.exists("vorn_category.css"));
    // Progress ends with "Finalizing".
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), "0:Building static templates");
    EXPECT_EQ(progress.last(), "100:Finalizing");
    EXPECT_TRUE(progress.contains("0:Generating Sale"));
}

TEST_F(SiteBuild, WritesPropertyPagesWithPicturesInTheirBoxes)
{
    build();
    const QString p1 = site.read("houses_property1.html");
    // Default picture with its full-size link, the two other pictures in the table.
    EXPECT_TRUE(p1.contains("<a href=\"images/property1_full.jpg\" rel=\"lightbox[Vorn]\" title=\"\">"
                            "<img src=\"images/property1.jpg\" alt=\"\" border=\"0\" /></a>"));
    EXPECT_TRUE(p1.contains("<img src=\"images/property1_image1.jpg\""));
    EXPECT_TRUE(p1.contains("<img src=\"images/property1_image2.jpg\""));
    EXPECT_FALSE(p1.contains("property1_image3"));
    EXPECT_TRUE(p1.contains("title=\"Picture 2\""));
    EXPECT_TRUE(p1.contains("<span>Picture 3</span>"));
    EXPECT_TRUE(p1.contains("    <td class=\"images_table_cell\" width=\"50%\">"));
    EXPECT_TRUE(p1.contains("vorn_images/slimbox.js"));
    // No rooms, no features: their blocks are gone.
    EXPECT_FALSE(p1.contains("{property.rooms}"));
    EXPECT_FALSE(p1.contains("<ul>"));
    // Navigation of the first and the last property.
    EXPECT_FALSE(p1.contains("Navigation_Property_Previous"));
    EXPECT_TRUE(p1.contains("<a href=\"houses_property2.html\" class=\"property_navigation\">Navigation_Property_Next</a>"));
    const QString p5 = site.read("houses_property5.html");
    EXPECT_TRUE(p5.contains("<a href=\"houses_property4.html\" class=\"property_navigation\">Navigation_Property_Previous</a>"));
    EXPECT_FALSE(p5.contains("Navigation_Property_Last"));
    // Pictures fitted into their boxes (sources 170 x 120 and 180 x 120).
    EXPECT_EQ(pictureSize(site.out + "/images/property1.jpg"), QSize(80, 56));
    EXPECT_EQ(pictureSize(site.out + "/images/property1_full.jpg"), QSize(120, 85));
    EXPECT_EQ(pictureSize(site.out + "/images/property1_image1.jpg"), QSize(50, 33));
    EXPECT_EQ(pictureSize(site.out + "/thumbnails/property1_thumbnail.jpg"), QSize(40, 28));
    for (const char* f : {"vorn_images/mootools.js", "vorn_images/slimbox.js", "vorn_images/slimbox.css"})
        EXPECT_TRUE(site.exists(f)) << f;
}

TEST_F(SiteBuild, PhotographsOfEverySamplingGreyAndCmykComeOutInTheirColours)
{
    // Flat colours with a white middle, so a colour moved or a picture
    // turned shows: JPEGs of every sampling, progressive, turned by EXIF,
    // grey and CMYK, each through the site's picture step.
    auto picture = [](QRgb colour) {
        QImage image = photo(180, 120, colour);
        return image;
    };
    using namespace imagingtest;
    struct Source { const char* name; QByteArray jpeg; QRgb colour; };
    const QImage grey = picture(qRgb(70, 70, 70)).convertToFormat(QImage::Format_Grayscale8);
    QByteArray greyJpeg;
    {
        QBuffer buffer(&greyJpeg);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && grey.save(&buffer, "JPEG", 95));
    }
    const Source sources[] = {
        {"Property_1_1.jpg", sampledJpeg(picture(qRgb(200, 30, 40)), 2, 2, 92), qRgb(200, 30, 40)},
        {"Property_1_2.jpg", sampledJpeg(picture(qRgb(30, 160, 60)), 2, 1, 92), qRgb(30, 160, 60)},
        {"Property_1_3.jpg", sampledJpeg(picture(qRgb(40, 60, 210)), 1, 1, 92), qRgb(40, 60, 210)},
        {"Property_2_1.jpg", greyJpeg, qRgb(70, 70, 70)},
        {"Property_3_1.jpg", cmykJpeg(180, 120, 0, 100, 100, 0), qRgb(255, 0, 0)},
        {"Property_4_1.jpg", withExifOrientation(sampledJpeg(picture(qRgb(220, 180, 30)), 2, 2, 92), 6), qRgb(220, 180, 30)},
        {"Property_5_1.jpg", sampledJpeg(picture(qRgb(120, 40, 160)), 2, 2, 92, true), qRgb(120, 40, 160)},
    };
    std::map<QString, QRgb> colourOf;
    for (const Source& s : sources) {
        writeAll(site.images + s.name, s.jpeg);
        colourOf[QFileInfo(site.images + s.name).absoluteFilePath()] = s.colour;
    }
    const QString cmyk = QFileInfo(site.images + "Property_3_1.jpg").absoluteFilePath();   // flat, no white middle
    build();
    const QList<QByteArray> lines = webtest::readFile(site.out + "/.vorn_pictures").split('\n');
    int checked = 0;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 2)
            continue;
        const QList<QByteArray> key = fields[1].split('|');
        ASSERT_GE(key.size(), 6) << line.constData();
        const QString source = QString::fromUtf8(key[0]);
        if (!colourOf.count(source))
            continue;
        const QList<QByteArray> box = key[3].split('x'), decodeFor = key[5].mid(1).split('x');
        // The colour path's picture, written as it writes it, decoded at the scale the
        // planes of an ordinary JPEG are decoded at (the largest fit of the box and the
        // decoding box covered).
        const QSize boxSize(box[0].toInt(), box[1].toInt());
        QSize scale(decodeFor[0].toInt(), decodeFor[1].toInt());
        imagecodecs::YCbCrPlanes planes;
        const auto covering = [&](QSize stored) {
            QSize most;
            for (const QSize& b : {boxSize, scale}) {
                int h = 0, w = 0;
                ScaleHeightWidth(stored.height(), stored.width(), b.height(), b.width(), h, w);
                most = most.expandedTo(QSize(w, h));
            }
            return most;
        };
        if (imagecodecs::decodeJpegPlanesCovering(source, covering, planes))
            scale = QSize(planes.y.width, planes.y.height);
        QImage colourPath = LoadImageBoxes(source, {boxSize}, scale).value(0);
        ASSERT_FALSE(colourPath.isNull());
        const QString written = site.root + "/colour-path.jpg";
        SaveImage(written, colourPath, key[4].toInt(), ImageFormatJpeg, OpaqueWhite);
        QImage expected, made;
        ASSERT_TRUE(LoadImage(expected, written));
        ASSERT_TRUE(LoadImage(made, site.out + "/" + QString::fromUtf8(fields[0]))) << fields[0].constData();
        const QString what = QString::fromUtf8(fields[0]) + " from " + QFileInfo(source).fileName();
        ASSERT_EQ(made.size(), expected.size()) << qPrintable(what);
        const QRgb colour = colourOf[source];
        // A corner in the source's colour, the middle white, each away from the edge between
        // them; as the colour path makes them.
        const QPoint corner(made.width() / 16, made.height() / 16), middle(made.width() / 2, made.height() / 2);
        const QRgb white = source == cmyk ? colour : qRgb(255, 255, 255);
        // Within JPEG's own error (larger on a 40-pixel thumbnail, whose chroma has 20 samples a
        // row, and larger again on the standing one's, 14 samples: there the colour path's
        // sharpened chroma and the planes' unsharpened one part by up to ten levels).
        const bool narrow = std::min(made.width(), made.height()) < 32;
        const int fromSource = narrow ? 16 : 12, fromPath = narrow ? 12 : 6;
        for (const auto& [at, want] : {std::pair{corner, colour}, std::pair{middle, white}}) {
            const QRgb got = made.pixel(at), path = expected.pixel(at);
            EXPECT_NEAR(qRed(got), qRed(want), fromSource) << qPrintable(what);
            EXPECT_NEAR(qGreen(got), qGreen(want), fromSource) << qPrintable(what);
            EXPECT_NEAR(qBlue(got), qBlue(want), fromSource) << qPrintable(what);
            EXPECT_NEAR(qRed(got), qRed(path), fromPath) << qPrintable(what);
            EXPECT_NEAR(qGreen(got), qGreen(path), fromPath) << qPrintable(what);
            EXPECT_NEAR(qBlue(got), qBlue(path), fromPath) << qPrintable(what);
        }
        ++checked;
    }
    // Every source in at least its default picture and thumbnail.
    EXPECT_GE(checked, 2 * 7);
    // The turned photograph stands upright.
    EXPECT_EQ(pictureSize(site.out + "/images/property4.jpg"), QSize(53, 80));
}

TEST_F(SiteBuild, UnchangedRebuildDecodesNothingAndRewritesTheSameBytes)
{
    auto first = build();
    EXPECT_GT(first->DecodedPictureCount(), 0);
    const auto before = snapshot(site.out);
    auto second = build();
    EXPECT_EQ(second->DecodedPictureCount(), 0);
    EXPECT_EQ(snapshot(site.out), before);
    // A changed photograph is decoded again, and only that one.
    photo(100, 100, qRgb(1, 2, 3)).save(site.images + "Property_3_1.jpg", "JPEG", 90);
    auto third = build();
    EXPECT_EQ(third->DecodedPictureCount(), 1);
    EXPECT_EQ(pictureSize(site.out + "/images/property3.jpg"), QSize(80, 80));
}

TEST_F(SiteBuild, HtmlOnlyBuildWritesPagesButNoPictures)
{
    build(true);
    EXPECT_TRUE(site.exists("houses_property1.html"));
    EXPECT_TRUE(site.read("houses_property1.html").contains("images/property1.jpg"));
    EXPECT_FALSE(QFileInfo::exists(site.out + "/images"));
    EXPECT_FALSE(QFileInfo::exists(site.out + "/thumbnails"));
}

TEST_F(SiteBuild, TextsHoldingTagSyntaxAreInsertedOnceAndCaptionsCannotBreakAttributes)
{
    site.db->exec("UPDATE Properties SET Description = :D WHERE PropertyID = 2",
                  {{"D", QString("Self {property Field=Description} and {property Field=} and $x \\ <b>bold</b>")}});
    site.db->exec("UPDATE Images SET ImageCaption = :C WHERE PropertyID = 1 AND SortID = 2",
                  {{"C", QString("Garden \"view\" <script>")}});
    build();
    const QString p2 = site.read("houses_property2.html");
    EXPECT_TRUE(p2.contains("<p>Self {property Field=Description} and {property Field=} and $x \\ <b>bold</b></p>"));
    const QString p1 = site.read("houses_property1.html");
    EXPECT_TRUE(p1.contains("title=\"Garden &quot;view&quot; &lt;script>\""));
}

TEST_F(SiteBuild, MissingPhotographsFallBackOrDropTheirBlock)
{
    QFile::remove(site.images + "Property_2_1.jpg");
    QFile::remove(site.images + "Property_1_2.jpg");
    build();
    // The default picture falls back on the "no image" picture.
    EXPECT_EQ(pictureSize(site.out + "/images/property2.jpg"), QSize(60, 60));
    EXPECT_EQ(pictureSize(site.out + "/thumbnails/property2_thumbnail.jpg"), QSize(30, 30));
    // A missing table picture loses its image, not the page.
    const QString p1 = site.read("houses_property1.html");
    EXPECT_FALSE(p1.contains("property1_image1.jpg"));
    EXPECT_TRUE(p1.contains("property1_image2.jpg"));
}

// A folder of many pictures is read once instead of asking for each: what
// it holds must count as a file exactly when it is one (links followed).
TEST_F(SiteBuild, PicturesOfAFolderReadOnceAreFilesExactlyWhenTheyAreFiles)
{
    for (int id = 6; id <= 15; ++id)
        site.addProperty(id, QStringLiteral("House %1").arg(id), 2);
    auto categories = kCategories;
    categories.push_back({"{A}", nullptr, "All", 3, "SELECT PropertyID FROM Properties ORDER BY PropertyID", "all"});
    site.categories(categories);
    const QString img = site.images;
    ASSERT_TRUE(QFile::remove(img + "Property_7_2.jpg"));
    ASSERT_TRUE(QFile::remove(img + "Property_8_2.jpg") && QDir().mkpath(img + "Property_8_2.jpg"));
    ASSERT_TRUE(QFile::remove(img + "Property_9_2.jpg") && QFile::link(img + "Property_6_2.jpg", img + "Property_9_2.jpg"));
    ASSERT_TRUE(QFile::remove(img + "Property_10_2.jpg") && QFile::link(img + "gone.jpg", img + "Property_10_2.jpg"));
    build(true);
    for (int id = 6; id <= 15; ++id) {
        SCOPED_TRACE(id);
        const bool file = QFileInfo(img + QStringLiteral("Property_%1_2.jpg").arg(id)).isFile();
        EXPECT_EQ(file, id != 7 && id != 8 && id != 10);
        EXPECT_EQ(site.read(QStringLiteral("all_property%1.html").arg(id)).contains(QStringLiteral("property%1_image1.jpg").arg(id)), file);
    }
}

TEST_F(SiteBuild, CancelStopsWithTheMessageAndKeepsPagesWritten)
{
    auto g = site.generator();
    g->Progress = [](int pos, const QString&) {
        if (pos >= 50)
            throw VornException(WebBuildCancelledMessage());
    };
    try {
        g->CreateWebsite(false);
        FAIL() << "not cancelled";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), "Creating web pages cancelled by user.");
    }
    EXPECT_TRUE(site.exists("sale.html"));
    EXPECT_FALSE(site.exists("empty.html"));
    EXPECT_FALSE(WebBuildRunning());
}

// Pages are written on a thread of their own: a page that cannot be written
// still stops the build, naming the file, and leaves no build running.
TEST_F(SiteBuild, APageThatCannotBeWrittenStopsTheBuild)
{
    const QString blocked = site.out + "/houses_property2.html";
    ASSERT_TRUE(QDir().mkpath(blocked));   // a folder where the page goes
    for (const bool htmlOnly : {true, false}) {
        auto g = site.generator();
        try {
            g->CreateWebsite(htmlOnly);
            FAIL() << "the build went on";
        } catch (const VornException& e) {
            EXPECT_TRUE(e.message().startsWith("Unable to save file \"" + blocked + "\"")) << e.message().toStdString();
        }
        EXPECT_FALSE(WebBuildRunning());
        EXPECT_TRUE(site.exists("sale.html"));
        EXPECT_TRUE(QFileInfo(blocked).isDir());
    }
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    build();
    EXPECT_TRUE(site.read("houses_property2.html").contains("<h1>"));
}

TEST_F(SiteBuild, RefusedWhilePublishing)
{
    SetPublishRunActive(true);
    auto g = site.generator();
    EXPECT_THROW(g->CreateWebsite(false), VornException);
    SetPublishRunActive(false);
    EXPECT_FALSE(site.exists("sale.html"));
}

TEST_F(SiteBuild, ConfirmationsDeclinedBuildNothing)
{
    site.design.navigation(Navigation_Category_Search).selected = true;
    site.prompts->queueAnswer(PromptNo);
    auto g = site.generator();
    EXPECT_FALSE(g->CreateWebsite(false));
    ASSERT_EQ(site.prompts->texts().size(), 1);
    EXPECT_TRUE(site.prompts->texts()[0].startsWith("You have selected the category or property search navigation item"));
    EXPECT_FALSE(site.exists("sale.html"));

    // Full-size pictures need an XHTML property template: OK upgrades it in memory.
    site.design.navigation(Navigation_Category_Search).selected = false;
    site.design.Options.PropertyAddNavigation = false;
    site.design.Templates[PropertyTemplate] = "<html><head>{property.head}</head><body></body></html>";
    site.prompts->queueAnswer(PromptCancel);
    EXPECT_FALSE(g->CreateWebsite(false));
    EXPECT_EQ(site.prompts->texts().last(),
              "You have selected to link thumbnails to full size images on the property pages. This feature only works "
              "if the HTML pages have a XHTML document type.  Do want to upgrade the properties template to XHTML?");
    site.prompts->queueAnswer(PromptOk);
    EXPECT_TRUE(g->CreateWebsite(false));
    EXPECT_TRUE(HasXhtmlDoctype(site.read("houses_property1.html")));
}

TEST_F(SiteBuild, MissingNavigationTagAsksAndStops)
{
    site.design.Templates[CategoryTemplate] = "<html><head>{category.head}</head><body>{category.properties}</body></html>";
    site.prompts->queueAnswer(PromptNo);
    auto g = site.generator();
    try {
        g->CreateWebsite(false);
        FAIL() << "no refusal";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), "Tag \"{category.navigation.first}\" not found.");
    }
    EXPECT_EQ(site.prompts->texts().first(),
              "Unable to add the \"Navigation_Category_First\" navigation item. The required tag "
              "\"{category.navigation.first}\" could not be found. Switch off the navigation option or add the tag to "
              "your templates. Proceed?");
}

TEST_F(SiteBuild, EveryBuildRendersTheTemplatesOfItsOwnDesign)
{
    // The design's folder holds its own property template; what was in memory is not used.
    site.design.Options.WebDesignFileVersion = 700;
    for (int i = 0; i < WebTemplateCount; ++i)
        webtest::writeFile(site.design.WebDesignHTMLCodeFolder + "/" + WebTemplateFileName(static_cast<TWebTemplateIndex>(i)),
                           site.design.Templates[static_cast<TWebTemplateIndex>(i)].toUtf8());
    for (int i = 0; i < WebQueryCount; ++i)
        webtest::writeFile(site.design.WebDesignHTMLCodeFolder + "/" + WebQueryFileName(static_cast<TWebQueryIndex>(i)),
                           site.design.Templates[static_cast<TWebQueryIndex>(i)].toUtf8());
    webtest::writeFile(site.design.WebDesignHTMLCodeFolder + "/property_template.html",
                       QByteArray(kPropertyTemplate).replace("<h1>", "<h1 class=\"own\">"));
    site.design.Templates[PropertyTemplate] = "stale";
    auto g = site.generator();
    g->LoadDesignTemplates = true;
    ASSERT_TRUE(g->CreateWebsite(true));
    EXPECT_TRUE(site.read("houses_property1.html").contains("<h1 class=\"own\">House 1</h1>"));
}

TEST(WebPageSaving, CharsetAndCurrencySymbols)
{
    const QString text = QString::fromUtf8("Caf\u00e9 \u20ac5 \u00a36 \u0416");
    EXPECT_EQ(EncodeCurrencySymbols(text), QString::fromUtf8("Caf\u00e9 &euro;5 &pound;6 \u0416"));
    EXPECT_EQ(EncodeWebPage(EncodeCurrencySymbols(text), "utf-8"), QString::fromUtf8("Caf\u00e9 &euro;5 &pound;6 \u0416").toUtf8());
    EXPECT_EQ(EncodeWebPage(EncodeCurrencySymbols(text), "iso-8859-1"), QByteArray("Caf\xe9 &euro;5 &pound;6 &#1046;"));
    EXPECT_EQ(EncodeWebPage(QString::fromUtf8("\u0416\u00e9"), "windows-1251"), QByteArray("\xc6&#233;"));
}

TEST(QuickViewOutput, DeletesOnlyItsOwnFolder)
{
    const QString root = TestEnv::makeTempDir();
    const QString saved = QuickViewOutputFolder;
    QuickViewOutputFolder = root + "/Quick View Output/";
    webtest::writeFile(root + "/Quick View Output/page.html", "x");
    webtest::writeFile(root + "/other/page.html", "y");
    DeleteQuickViewOutput();
    EXPECT_FALSE(QFileInfo::exists(root + "/Quick View Output"));
    EXPECT_TRUE(QFileInfo::exists(root + "/other/page.html"));
    QuickViewOutputFolder = saved;
}

TEST_F(SiteBuild, QuickViewRendersTheListInItsOrderIntoItsOwnFolder)
{
    const QString quick = site.root + "/quick";
    auto g = site.generator(quick);
    EXPECT_EQ(g->CreateQuickView({}, false), QString());
    EXPECT_EQ(g->CreateQuickView({3, 1, 2}, false), quick + "/quickview.html");
    const QString page = QString::fromUtf8(webtest::readFile(quick + "/quickview.html"));
    const qsizetype h3 = page.indexOf("House 3"), h1 = page.indexOf("House 1"), h2 = page.indexOf("House 2");
    EXPECT_TRUE(h3 >= 0 && h3 < h1 && h1 < h2) << page.toStdString();
    EXPECT_TRUE(QFileInfo::exists(quick + "/quickview_property3.html"));
    EXPECT_FALSE(site.exists("quickview.html"));

    auto single = site.generator(quick);
    EXPECT_EQ(single->CreateQuickView({4}, true), quick + "/quickview_property4.html");
    EXPECT_TRUE(QFileInfo::exists(quick + "/images/property4.jpg"));
}

TEST_F(SiteBuild, StyleSheetsFollowTheStylesAndTableBorders)
{
    // Default styles: both sheets, the table rules with the border line.
    site.design.Options.PropertyTableBorderWidth = 2;
    site.design.Options.PropertyTableBorderColor = "#ff0000";
    site.design.Options.ImageTableBorderWidth = 0;
    build(true);
    const QString css = site.read("vorn_category.css");
    EXPECT_TRUE(css.contains("table.properties_table\r\n{\r\n  border: solid 2px #ff0000;\r\n  border-collapse: collapse;\r\n}"
                             "\r\n\r\ntd.properties_table_cell\r\n{\r\n  border: solid 2px #ff0000;\r\n}"))
        << css.toStdString();
    EXPECT_FALSE(site.read("vorn_property.css").contains("images_table"));
    EXPECT_TRUE(site.read("houses.html").contains("<link rel=\"stylesheet\" type=\"text/css\" href=\"vorn_category.css\" />"));

    // No style set anywhere: no sheets, old ones deleted, no links; border 0 as an attribute.
    for (TCSSStyle& s : site.design.Styles)
        ClearStyle(s);
    site.design.Options.PropertyTableBorderWidth = 0;
    build(true);
    EXPECT_FALSE(site.exists("vorn_category.css"));
    EXPECT_FALSE(site.exists("vorn_property.css"));
    EXPECT_FALSE(site.read("houses.html").contains("stylesheet"));
    EXPECT_FALSE(site.read("houses_property1.html").contains("vorn_property.css"));
    EXPECT_TRUE(site.read("houses.html").contains("<table class=\"properties_table\" border=\"0\""));
}

TEST_F(SiteBuild, ProgressNamesTheCategoryCutToItsWidth)
{
    const QString name(60, QLatin1Char('x'));
    site.categories({{"{L}", nullptr, name.toLatin1().constData(), 1, "SELECT PropertyID FROM Properties", "long"}});
    build(true);
    EXPECT_TRUE(progress.contains("0:Generating " + QString(50, QLatin1Char('x'))));
    // Names are kept to 50 characters; listing pages report in the first half of the share, property pages in the second.
    const QString kept = name.left(50);
    EXPECT_TRUE(progress.contains("0:" + kept + " page 1.1"));
    EXPECT_TRUE(progress.contains("50:" + kept + " - property 1"));
    EXPECT_TRUE(progress.contains("90:" + kept + " - property 5"));
}

TEST(PublisherBuild, UnpacksThePublishDesignBuildsAndRemovesTheWorkingFolder)
{
    Site site;
    site.addProperty(1, "Lodge", 1);
    site.categories({{"{A}", nullptr, "All", 1, "SELECT PropertyID FROM Properties", "all"}});
    // A design file made from the test design.
    const QString source = site.root + "/designsource";
    SetWebDesignPaths(site.design, source);
    site.design.Options.WebDesignFileVersion = 700;
    site.design.Options.GenerateFullSizeImages = false;
    SaveWebDesignOptions(site.design, source + "/weboptions.ini");
    for (int i = 0; i < WebTemplateCount; ++i)
        webtest::writeFile(site.design.WebDesignHTMLCodeFolder + "/" + WebTemplateFileName(static_cast<TWebTemplateIndex>(i)),
                           site.design.Templates[static_cast<TWebTemplateIndex>(i)].toUtf8());
    for (int i = 0; i < WebQueryCount; ++i)
        webtest::writeFile(site.design.WebDesignHTMLCodeFolder + "/" + WebQueryFileName(static_cast<TWebQueryIndex>(i)),
                           site.design.Templates[static_cast<TWebQueryIndex>(i)].toUtf8());
    const QString vwd = site.root + "/site.vwd";
    ZipFolderTree(source, vwd, 1);

    TDataMod dm;
    dm.DataModuleCreate(site.loc.path());
    ASSERT_TRUE(dm.Connected());
    const QString temp = site.root + "/temp/";
    QDir().mkpath(temp);
    TempFolderPath = temp;
    WebPublishDesignFile = site.root + "/missing.vwd";
    try {
        CreateWebPages(true, {});
        FAIL() << "built without a design";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), "Unable to create web pages. Web design file \"" + site.root
                                   + "/missing.vwd\" does not exist. Select a web design in the Web Publish Options first.");
    }
    WebPublishDesignFile = vwd;
    WebPublishCategoriesFile = site.vca;
    WebPublishOutputFolder = site.out;
    QStringList steps;
    EXPECT_TRUE(CreateWebPages(true, [&](int pos, const QString& text) { steps << QString::number(pos) + ":" + text; }));
    EXPECT_TRUE(site.read("all_property1.html").contains("<h1>Lodge</h1>"));
    EXPECT_EQ(steps.last(), "100:Finalizing");
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST(InstalledDesign, BuildsTheShippedDesignAndCategoriesEndToEnd)
{
    Site site;
    for (int id = 1; id <= 3; ++id)
        site.addProperty(id, QStringLiteral("Shipped %1").arg(id), 2, "Line one\r\nline two");
    site.db->exec("UPDATE Properties SET MarketID = 1, LocationID = 1, PropertyStatusID = 1");
    const QString installed = TestEnv::systemDir() + "/System/Web Publishing";
    SetWebPublishingSystemFolder(installed);
    TDataMod dm;
    dm.DataModuleCreate(site.loc.path());
    ASSERT_TRUE(dm.Connected());
    const QString temp = site.root + "/temp/";
    QDir().mkpath(temp);
    TempFolderPath = temp;
    WebPublishDesignFile = installed + "/New Design.vwd";
    WebPublishCategoriesFile = installed + "/New Categories.vca";
    WebPublishOutputFolder = site.out;
    PropertyImagesFolderPath = site.images;
    site.prompts->queueAnswer(PromptYes);
    site.prompts->queueAnswer(PromptYes);
    site.prompts->queueAnswer(PromptYes);
    QStringList steps;
    ASSERT_TRUE(CreateWebPages(false, [&](int pos, const QString& text) { steps << QString::number(pos) + ":" + text; }))
        << site.prompts->texts().join("\n").toStdString();
    EXPECT_EQ(steps.last(), "100:Finalizing");
    const QStringList pages = QDir(site.out).entryList({"*.html"}, QDir::Files, QDir::Name);
    EXPECT_FALSE(pages.isEmpty());
    bool sawProperty = false;
    for (const QString& page : pages) {
        const QString text = site.read(page);
        const QRegularExpressionMatch left = QRegularExpression("\\{property[^}]*\\}").match(text);
        EXPECT_FALSE(left.hasMatch()) << page.toStdString() << " " << left.captured().toStdString();
        EXPECT_FALSE(text.contains("{category.", Qt::CaseInsensitive)) << page.toStdString();
        sawProperty = sawProperty || text.contains("Shipped 1");
    }
    EXPECT_TRUE(sawProperty) << pages.join(",").toStdString();
    EXPECT_TRUE(site.prompts->texts().isEmpty()) << site.prompts->texts().join("\n").toStdString();
}

TEST_F(SiteBuild, PagesOfWithdrawnPropertiesLeaveTheOutputButNothingElse)
{
    build();
    webtest::writeFile(site.out + "/mine.html", "the agency's own page");
    ASSERT_TRUE(site.exists("houses_property5.html"));
    site.db->exec("DELETE FROM Properties WHERE PropertyID = 5");
    build(true);   // an HTML-only build keeps the pictures of the properties still listed
    EXPECT_FALSE(site.exists("houses_property5.html"));
    EXPECT_FALSE(site.exists("houses2.html"));
    EXPECT_TRUE(site.exists("houses_property4.html"));
    EXPECT_TRUE(site.exists("images/property4.jpg"));
    EXPECT_TRUE(site.exists("mine.html"));
    build();
    EXPECT_FALSE(site.exists("images/property5.jpg"));
    EXPECT_FALSE(site.exists("thumbnails/property5_thumbnail.jpg"));
    EXPECT_TRUE(site.exists("images/property4.jpg"));
    EXPECT_TRUE(site.exists("mine.html"));
}

TEST_F(SiteBuild, BadInputEndsWithAMessageOrAPageNeverAHang)
{
    // Zero columns in a design (as a hand-edited options file may hold) and non-Latin text.
    site.design.Options.PropertyTableColumnCount = 0;
    site.design.Options.ImageTableColumnCount = 0;
    site.db->exec("UPDATE Properties SET Caption = :C WHERE PropertyID = 1", {{"C", QString::fromUtf8("Дача \u00a3 €")}});
    build();
    EXPECT_TRUE(site.read("houses_property1.html").contains(QString::fromUtf8("<h1>Дача &pound; &euro;</h1>")));
    EXPECT_TRUE(site.exists("houses3.html"));   // one column of two rows per page
    EXPECT_FALSE(site.exists("houses4.html"));
    // A category query that fails stops the build with its message.
    site.categories({{"{B}", nullptr, "Bad", 1, "SELECT PropertyID FROM NoSuchTable", "bad"}});
    auto g = site.generator();
    try {
        g->CreateWebsite(true);
        FAIL() << "built";
    } catch (const VornException& e) {
        EXPECT_TRUE(e.message().startsWith("Unable to open query for \"Bad\" category.")) << e.message().toStdString();
    }
    EXPECT_FALSE(WebBuildRunning());
}

namespace {

// The output without the build's own bookkeeping (hidden files).
std::map<QString, QByteArray> published(const QString& folder)
{
    std::map<QString, QByteArray> files = snapshot(folder);
    std::erase_if(files, [](const auto& f) { return f.first.contains("/."); });
    return files;
}

// Counts, while it lives, the runs of the statements on a connection whose SQL holds a marker.
class StatementRuns {
public:
    StatementRuns(DbConnection& db, const char* marker) : h_(db.handle()), marker_(marker)
    {
        sqlite3_trace_v2(h_, SQLITE_TRACE_STMT, &StatementRuns::traced, this);
    }
    ~StatementRuns() { sqlite3_trace_v2(h_, 0, nullptr, nullptr); }
    StatementRuns(const StatementRuns&) = delete;
    StatementRuns& operator=(const StatementRuns&) = delete;
    int runs() const { return runs_; }

private:
    static int traced(unsigned, void* self, void* statement, void*)
    {
        auto* me = static_cast<StatementRuns*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && std::strstr(sql, me->marker_))
            ++me->runs_;
        return 0;
    }
    sqlite3* h_;
    const char* marker_;
    int runs_ = 0;
};

// Only the test design's property record query names this column.
const char* const kPropertyRecordQuery = "AS DefaultImageCaption";

// The changes a rebuild must follow; those of the database are made through the given connection.
struct Change {
    const char* what;
    std::function<void(Site&, DbConnection&)> apply;
};

std::vector<Change> everyKindOfChange()
{
    return {
        {"one property", [](Site&, DbConnection& db) { db.exec("UPDATE Properties SET Description = 'New roof' WHERE PropertyID = 2"); }},
        {"one picture caption",
         [](Site&, DbConnection& db) { db.exec("UPDATE Images SET ImageCaption = 'Hall' WHERE PropertyID = 1 AND SortID = 2"); }},
        {"one template", [](Site& s, DbConnection&) { s.design.Templates[CategoryProperty] = "<div class=\"card\">{property Field=Caption}</div>"; }},
        {"one design option", [](Site& s, DbConnection&) { s.design.Options.ImageTableColumnCount = 1; }},
        {"a photograph of a pictures table gone", [](Site& s, DbConnection&) { QFile::remove(s.images + "Property_1_2.jpg"); }},
        {"that photograph back",
         [](Site& s, DbConnection&) { photo(120, 90, qRgb(200, 20, 20)).save(s.images + "Property_1_2.jpg", "JPEG", 90); }},
        {"one category",
         [](Site& s, DbConnection&) {
             s.categories({{"{S}", nullptr, "Sale", 1, "", "sale"},
                           {"{H}", "{S}", "Homes", 1, "SELECT PropertyID FROM Properties WHERE PropertyID >= 2 ORDER BY PropertyID", "houses"},
                           {"{E}", nullptr, "Empty", 2, "SELECT PropertyID FROM Properties WHERE PropertyID > 100", "empty"}});
         }},
        {"a deleted property", [](Site&, DbConnection& db) { db.exec("DELETE FROM Properties WHERE PropertyID = 4"); }},
        {"a new property after the last",
         [](Site& s, DbConnection& db) {
             photo(170, 120, qRgb(40, 100, 215)).save(s.images + "Property_7_1.jpg", "JPEG", 90);
             db.exec("INSERT INTO Properties (PropertyID, Caption, Price) VALUES (7, 'House 7', 7000)");
             db.exec("INSERT INTO Images (PropertyID, SortID, ImageFileName, ImageCaption) VALUES (7, 1, 'Property_7_1.jpg', 'Picture 1')");
             db.exec("UPDATE Properties SET DefaultImageID = :I WHERE PropertyID = 7", {{"I", db.lastInsertId()}});
         }},
        {"one photograph replaced under its name",
         [](Site& s, DbConnection&) { photo(90, 160, qRgb(9, 8, 7)).save(s.images + "Property_2_1.jpg", "JPEG", 90); }},
        {"one photograph gone", [](Site& s, DbConnection&) { QFile::remove(s.images + "Property_3_1.jpg"); }},
        {"the picture quality", [](Site& s, DbConnection&) { s.design.Options.WebJPEGQuality = 60; }},
        {"a custom head", [](Site& s, DbConnection&) { s.design.Options.WebPropertyCustomHTMLHead = "<meta name=\"x\" content=\"1\" />"; }},
        {"a navigation label", [](Site& s, DbConnection&) { s.design.navigation(Navigation_Property_Next).text_label = "Onwards"; }},
    };
}

} // namespace

TEST_F(SiteBuild, UnchangedRebuildWritesNothingAndAChangeWritesOnlyWhatShowsIt)
{
    build();
    auto again = build();
    EXPECT_EQ(again->WrittenFileCount(), 0);
    EXPECT_EQ(again->DecodedPictureCount(), 0);
    EXPECT_EQ(again->MadePageCount(), 0);
    // Property 3 is on its own page and on the first list page (four per page), nowhere else.
    site.db->exec("UPDATE Properties SET Caption = 'Renamed' WHERE PropertyID = 3");
    auto changed = build();
    EXPECT_EQ(changed->WrittenFileCount(), 2);
    EXPECT_EQ(changed->DecodedPictureCount(), 0);
    EXPECT_EQ(changed->MadePageCount(), 2);
    EXPECT_TRUE(site.read("houses_property3.html").contains("<h1>Renamed</h1>"));
    EXPECT_TRUE(site.read("houses.html").contains(">Renamed</a>"));
    // A page changed behind the build's back (same size, new time) is put right.
    const QByteArray good = webtest::readFile(site.out + "/houses2.html");
    webtest::writeFile(site.out + "/houses2.html", QByteArray(good.size(), 'x'));
    auto repaired = build();
    EXPECT_EQ(repaired->WrittenFileCount(), 1);
    EXPECT_EQ(repaired->MadePageCount(), 1);
    EXPECT_EQ(webtest::readFile(site.out + "/houses2.html"), good);
    // A picture gone from the output is made again, with the page that shows it.
    const QByteArray picture = webtest::readFile(site.out + "/images/property2.jpg");
    ASSERT_FALSE(picture.isEmpty());
    QFile::remove(site.out + "/images/property2.jpg");
    auto restored = build();
    EXPECT_EQ(restored->DecodedPictureCount(), 1);
    EXPECT_EQ(restored->MadePageCount(), 1);
    EXPECT_EQ(webtest::readFile(site.out + "/images/property2.jpg"), picture);
    // A page record that cannot be read whole only costs the pages being made again.
    const QByteArray list = webtest::readFile(site.out + "/.vorn_pages");
    ASSERT_GT(list.size(), 40);
    for (const QByteArray& damaged : {QByteArray("not a record"), list.left(list.size() / 2), list.left(list.size() - 1),
                                      list + '\0'}) {
        webtest::writeFile(site.out + "/.vorn_pages", damaged);
        auto unread = build();
        EXPECT_EQ(unread->WrittenFileCount(), 0);
        EXPECT_GT(unread->MadePageCount(), 5) << damaged.size();
        EXPECT_EQ(build()->MadePageCount(), 0);
    }
}

// What a rebuild asks of the disk on other threads as it starts (the pages'
// files, the photographs' sizes and times, the pictures' folders) tells it
// each change made behind its back between builds, as asking each file where
// it is needed does: the same pages are made, and the site is a clean build's.
TEST_F(SiteBuild, ChangesBehindTheBuildsBackAreSeenWhetherTheDiskIsAskedAheadOrNot)
{
    for (int id = 6; id <= 12; ++id)
        site.addProperty(id, QStringLiteral("House %1").arg(id), 2);
    site.categories({{"{S}", nullptr, "Sale", 1, "", "sale"},
                     {"{H}", "{S}", "Houses", 1, "SELECT PropertyID FROM Properties ORDER BY PropertyID", "houses"}});
    // The photographs as they were, put back before each build from scratch.
    std::map<QString, QByteArray> photographs;
    for (const QString& name : QDir(site.images).entryList(QDir::Files))
        photographs[name] = webtest::readFile(site.images + name);
    struct Behind {
        const char* what;
        std::function<void(Site&)> apply;
    };
    const auto olderTime = [](const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(-30), QFileDevice::FileModificationTime));
    };
    const std::vector<Behind> changes = {
        {"a page rewritten with as many bytes",
         [&](Site& s) {
             const QByteArray page = webtest::readFile(s.out + "/houses_property9.html");
             webtest::writeFile(s.out + "/houses_property9.html", QByteArray(page.size(), 'x'));
             olderTime(s.out + "/houses_property9.html");
         }},
        {"a picture gone from the output", [](Site& s) { ASSERT_TRUE(QFile::remove(s.out + "/images/property11.jpg")); }},
        {"a thumbnail gone from the output",
         [](Site& s) { ASSERT_TRUE(QFile::remove(s.out + "/thumbnails/property12_thumbnail.jpg")); }},
        {"a photograph rewritten in place with as many bytes and an older time",
         [&](Site& s) {
             // Another picture with the bytes of the last one up to its size (a JPEG ends at its end mark).
             const QString file = s.images + "Property_10_2.jpg";
             QByteArray now = webtest::readFile(file), other;
             QBuffer buffer(&other);
             buffer.open(QIODevice::WriteOnly);
             ASSERT_TRUE(photo(180, 120, qRgb(250, 250, 0)).save(&buffer, "JPEG", 50));
             ASSERT_LT(other.size(), now.size());
             other.append(now.mid(other.size()));
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_EQ(f.write(other), now.size());
             f.close();
             olderTime(file);
         }},
        {"a photograph gone", [](Site& s) { ASSERT_TRUE(QFile::remove(s.images + "Property_6_1.jpg")); }},
    };
    const QString clean = site.root + "/clean";
    for (const Behind& change : changes) {
        std::vector<int> made;
        for (const int threads : {-1, 3}) {
            lookahead = -1;
            QDir(site.out).removeRecursively();
            for (const auto& [name, bytes] : photographs)
                webtest::writeFile(site.images + name, bytes);
            build();
            change.apply(site);
            lookahead = threads;
            made.push_back(build()->MadePageCount());
            QDir(clean).removeRecursively();
            ASSERT_TRUE(site.generator(clean)->CreateWebsite(false));
            EXPECT_EQ(published(site.out), published(clean)) << change.what << " " << threads;
            EXPECT_EQ(build()->MadePageCount(), 0) << change.what << " " << threads;
        }
        EXPECT_GT(made[0], 0) << change.what;
        EXPECT_EQ(made[0], made[1]) << change.what;
    }
}

TEST_F(SiteBuild, AFullBuildAfterAnHtmlOnlyBuildMakesEveryPicture)
{
    build(true);
    auto full = build();
    EXPECT_GT(full->DecodedPictureCount(), 0);
    const QString clean = site.root + "/clean";
    auto g = site.generator(clean);
    ASSERT_TRUE(g->CreateWebsite(false));
    EXPECT_EQ(published(site.out), published(clean));
    // An HTML-only build after a full one leaves the pages and pictures alone.
    auto html = build(true);
    EXPECT_EQ(html->MadePageCount(), 0);
    EXPECT_EQ(build()->MadePageCount(), 0);
    EXPECT_EQ(published(site.out), published(clean));
}

namespace {

// Builds after each change, property pages made on the given number of
// threads; the site must equal a clean build's, and a rebuild right after must
// make nothing and read no row again.
void rebuildAfterEachKindOfChange(Site& site, DbConnection& writer, int threads, const char* by, bool htmlOnly = false,
                                  int lookahead = -1)
{
    auto generator = [&](const QString& folder = QString()) {
        auto g = site.generator(folder);
        g->PageThreads = threads;
        g->LookaheadThreads = lookahead;
        return g;
    };
    ASSERT_TRUE(generator()->CreateWebsite(htmlOnly));
    for (const Change& change : everyKindOfChange()) {
        change.apply(site, writer);
        ASSERT_TRUE(generator()->CreateWebsite(htmlOnly));
        const QString clean = site.root + "/clean";
        QDir(clean).removeRecursively();
        auto g = generator(clean);
        ASSERT_TRUE(g->CreateWebsite(htmlOnly));
        EXPECT_EQ(published(site.out), published(clean)) << change.what << by;
        const StatementRuns records(*site.db, kPropertyRecordQuery);
        auto again = generator();
        ASSERT_TRUE(again->CreateWebsite(htmlOnly));
        EXPECT_EQ(again->MadePageCount(), 0) << change.what << by;
        EXPECT_EQ(records.runs(), 0) << change.what << by;
    }
}

} // namespace

TEST_F(SiteBuild, RebuildAfterEachKindOfChangeEqualsACleanBuild)
{
    rebuildAfterEachKindOfChange(site, *site.db, 4, "", false, 3);
}

TEST_F(SiteBuild, HtmlOnlyRebuildAfterEachKindOfChangeEqualsACleanHtmlOnlyBuild)
{
    rebuildAfterEachKindOfChange(site, *site.db, 1, " (HTML only)", true, 2);
}

// An HTML-only build looks at whether each photograph is a file, not at its
// bytes; a full build after it still makes the pictures of a photograph
// replaced in between.
TEST_F(SiteBuild, APhotographReplacedBetweenAnHtmlOnlyAndAFullBuildIsMadeAgain)
{
    build();
    photo(90, 160, qRgb(9, 8, 7)).save(site.images + "Property_2_1.jpg", "JPEG", 90);
    auto html = build(true);
    EXPECT_EQ(html->MadePageCount(), 0);
    EXPECT_EQ(html->WrittenFileCount(), 0);
    // A photograph of the pictures table gone: its page shows one picture less.
    const QString before = site.read("houses_property1.html");
    ASSERT_TRUE(QFile::remove(site.images + "Property_1_2.jpg"));
    EXPECT_GT(build(true)->MadePageCount(), 0);
    EXPECT_NE(site.read("houses_property1.html"), before);
    auto full = build();
    EXPECT_GT(full->DecodedPictureCount(), 0);
    const QString clean = site.root + "/clean";
    ASSERT_TRUE(site.generator(clean)->CreateWebsite(false));
    EXPECT_EQ(published(site.out), published(clean));
    EXPECT_EQ(build()->MadePageCount(), 0);
}

TEST_F(SiteBuild, RebuildAfterEachKindOfChangeByAnotherCopyEqualsACleanBuild)
{
    // Each change made through another connection within the second of the build before.
    const std::unique_ptr<DbConnection> other = site.loc.connect();
    rebuildAfterEachKindOfChange(site, *other, 1, " by another copy");
}

TEST_F(SiteBuild, ChangedPropertyByAnotherCopyRemakesOnlyWhatShowsIt)
{
    build();
    const std::unique_ptr<DbConnection> other = site.loc.connect();
    other->exec("UPDATE Properties SET Caption = 'Renamed' WHERE PropertyID = 3");
    auto changed = build();
    EXPECT_EQ(changed->WrittenFileCount(), 2);
    EXPECT_EQ(changed->DecodedPictureCount(), 0);
    EXPECT_EQ(changed->MadePageCount(), 2);
    EXPECT_TRUE(site.read("houses_property3.html").contains("<h1>Renamed</h1>"));
    EXPECT_TRUE(site.read("houses.html").contains(">Renamed</a>"));
    // A change undone is still a change: every row is read again, nothing is made.
    other->exec("UPDATE Properties SET Caption = 'Gone' WHERE PropertyID = 1");
    other->exec("UPDATE Properties SET Caption = 'House 1' WHERE PropertyID = 1");
    {
        const StatementRuns records(*site.db, kPropertyRecordQuery);
        auto same = build();
        EXPECT_EQ(same->MadePageCount(), 0);
        EXPECT_EQ(records.runs(), 5);
    }
    const StatementRuns records(*site.db, kPropertyRecordQuery);
    EXPECT_EQ(build()->MadePageCount(), 0);
    EXPECT_EQ(records.runs(), 0);
}

TEST_F(SiteBuild, RowsAreReadAgainWheneverTheDatabaseCannotBeToldUnchanged)
{
    // Each state is set, built once, then must still make an unchanged rebuild read every
    // property's rows; once it is undone, a rebuild reads none again.
    const QString file = site.loc.databaseFile();
    struct State {
        const char* what;
        std::function<void()> set, undo;
    };
    const State states[] = {
        {"a journal beside the database", [&] { webtest::writeFile(file + "-journal", ""); },
         [&] { QFile::remove(file + "-journal"); }},
        {"write-ahead logging", [&] { site.db->exec("PRAGMA journal_mode = WAL"); },
         [&] { site.db->exec("PRAGMA journal_mode = DELETE"); }},
        {"a query of the time",
         [&] { site.design.Templates[RoomsSQL] = "SELECT *, date('now') AS Today FROM Rooms WHERE PropertyID = :PropertyID"; },
         [&] { site.design.Templates[RoomsSQL] = "SELECT * FROM Rooms WHERE PropertyID = :PropertyID ORDER BY SortID"; }},
        {"a time function in a quoted name",
         [&] { site.design.Templates[FeaturesSQL] = "SELECT \"julianday\" ('2020-01-01') AS Feature"; },
         [&] { site.design.Templates[FeaturesSQL] = "SELECT 'none' AS Feature WHERE 0"; }},
        {"a query of chance behind a comment",
         [&] { site.design.Templates[ServicesSQL] = "SELECT /* random */ abs(RANDOM /**/ ()) % 1 AS Service WHERE 0"; },
         [&] { site.design.Templates[ServicesSQL] = "SELECT 'none' AS Service WHERE 0"; }},
        {"a query of chance after a literal that looks like a comment",
         [&] { site.design.Templates[ServicesSQL] = "SELECT '--' AS Service, random() AS R WHERE 0"; },
         [&] { site.design.Templates[ServicesSQL] = "SELECT 'none -- /*' AS Service WHERE 0"; }},
        {"a view of the time", [&] { site.db->exec("CREATE VIEW Now AS SELECT current_timestamp AS T"); },
         [&] { site.db->exec("DROP VIEW Now"); }},
        {"a temporary table", [&] { site.db->exec("CREATE TEMP TABLE Scratch (A)"); },
         [&] { site.db->exec("DROP TABLE temp.Scratch"); }},
    };
    build();
    for (const State& state : states) {
        state.set();
        build();
        for (int run = 0; run < 2; ++run) {
            const StatementRuns records(*site.db, kPropertyRecordQuery);
            EXPECT_EQ(build()->MadePageCount(), 0) << state.what;
            EXPECT_EQ(records.runs(), 5) << state.what;
        }
        state.undo();
        build();
        const StatementRuns records(*site.db, kPropertyRecordQuery);
        EXPECT_EQ(build()->MadePageCount(), 0) << state.what;
        EXPECT_EQ(records.runs(), 0) << state.what;
    }
}

TEST_F(SiteBuild, TimePassingAndFileTimesMovedWithoutAChangeMakeNoPage)
{
    // What lying idle, a checkpoint, a backup or a copy of the program opening the
    // files does to their times, with nothing in them changed: each is done, then
    // a rebuild must make no page, write no file, decode no picture and leave the
    // site as it was.
    const QString database = site.loc.databaseFile();
    auto moveTimes = [](const QString& file, qint64 accessedBy, qint64 modifiedBy) {
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[0].tv_sec += accessedBy;
        times[1].tv_sec += modifiedBy;
        if (accessedBy == 0)
            times[0].tv_nsec = UTIME_OMIT;
        if (modifiedBy == 0)
            times[1].tv_nsec = UTIME_OMIT;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0) << file.toStdString();
    };
    auto everyFile = [](const QString& folder) {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    };
    struct Move {
        const char* what;
        std::function<void()> apply;
    };
    const Move moves[] = {
        {"every file read seventeen minutes later",
         [&] {
             for (const QString& folder : {site.out, site.images, site.loc.dataFolder()})
                 for (const QString& file : everyFile(folder))
                     moveTimes(file, 17 * 60, 0);
             moveTimes(site.vca, 17 * 60, 0);
         }},
        {"the database's modification time a day later", [&] { moveTimes(database, 0, 24 * 60 * 60); }},
        {"the database's modification time an hour earlier", [&] { moveTimes(database, 0, -60 * 60); }},
        {"a hard link to the database made and removed",
         [&] {
             const QByteArray link = QFile::encodeName(site.root + "/backup.sqlite");
             ASSERT_EQ(::link(QFile::encodeName(database).constData(), link.constData()), 0);
             ASSERT_EQ(::unlink(link.constData()), 0);
         }},
        {"the categories file a day older", [&] { moveTimes(site.vca, 0, -24 * 60 * 60); }},
        {"the categories file unpacked again", [&] { site.categoriesModule->Disconnect(); }},
        {"a rollback journal left empty and removed",
         [&] {
             webtest::writeFile(database + "-journal", "");
             QFile::remove(database + "-journal");
         }},
    };
    build();
    const auto first = published(site.out);
    ASSERT_FALSE(first.empty());
    for (const Move& move : moves) {
        move.apply();
        auto again = build();
        EXPECT_EQ(again->MadePageCount(), 0) << move.what;
        EXPECT_EQ(again->WrittenFileCount(), 0) << move.what;
        EXPECT_EQ(again->DecodedPictureCount(), 0) << move.what;
        EXPECT_EQ(published(site.out), first) << move.what;
        // The rows are not read again once the records hold the database as it now is.
        const StatementRuns records(*site.db, kPropertyRecordQuery);
        EXPECT_EQ(build()->MadePageCount(), 0) << move.what;
        EXPECT_EQ(records.runs(), 0) << move.what;
    }
}

TEST_F(SiteBuild, ADatabaseReplacedByACopyIsNeverTakenAsUnchanged)
{
    // The copy differs in one property's caption but has the file's size, change
    // counter and modification time: restored in its place while the program was
    // closed, by renaming it over the file and by writing it into the file.
    const QString file = site.loc.databaseFile();
    for (const bool renamed : {true, false}) {
        build();
        site.db.reset();
        const QString copy = site.root + "/copy.sqlite";
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(file, copy));
        const QString caption = renamed ? "House R" : "House W";
        {
            DbConnection db(copy);
            db.exec("UPDATE Properties SET Caption = :C WHERE PropertyID = 2", {{"C", caption}});
        }
        QByteArray original = webtest::readFile(file), bytes = webtest::readFile(copy);
        ASSERT_EQ(bytes.size(), original.size());
        ASSERT_NE(bytes.mid(24, 4), original.mid(24, 4));
        bytes.replace(24, 4, original.mid(24, 4));
        bytes.replace(92, 4, original.mid(92, 4));
        struct stat before;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        if (renamed) {
            webtest::writeFile(copy, bytes);
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);
            ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(file).constData()), 0);
        } else {
            webtest::writeFile(file, bytes);
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        }
        struct stat after;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        site.db = site.loc.connect();
        auto rebuilt = build();
        EXPECT_EQ(rebuilt->MadePageCount(), 2) << renamed;
        EXPECT_TRUE(site.read("houses_property2.html").contains("<h1>" + caption + "</h1>")) << renamed;
        const QString clean = site.root + "/clean";
        QDir(clean).removeRecursively();
        ASSERT_TRUE(site.generator(clean)->CreateWebsite(false));
        EXPECT_EQ(published(site.out), published(clean)) << renamed;
    }
}

TEST_F(SiteBuild, PropertyPagesShowTheirOwnCategoryAndTheHeadOfEachBuild)
{
    // Property pages of one category share their category texts and head,
    // but never with another category's pages or with the next build's.
    site.design.Templates[PropertyTemplate] =
        QString::fromLatin1(kPropertyTemplate).replace("<h1>", "<h2>{property.category.name}</h2><h1>");
    site.categories({{"{H}", nullptr, "Houses", 1, "SELECT PropertyID FROM Properties ORDER BY PropertyID", "houses"},
                     {"{L}", nullptr, "Lets", 2, "SELECT PropertyID FROM Properties WHERE PropertyID >= 2", "lets"}});
    auto g = site.generator();
    ASSERT_TRUE(g->CreateWebsite(true));
    const QString head = QStringLiteral("<meta name=\"build\" content=\"second\" />");
    for (const auto& [page, name] : {std::pair{"houses_property2.html", "Houses"}, std::pair{"lets_property2.html", "Lets"},
                                     std::pair{"houses_property5.html", "Houses"}, std::pair{"lets_property5.html", "Lets"}}) {
        const QString text = site.read(page);
        EXPECT_TRUE(text.contains(QStringLiteral("<h2>%1</h2><h1>").arg(QLatin1String(name)))) << page;
        EXPECT_FALSE(text.contains(head)) << page;
    }
    site.design.Options.WebPropertyCustomHTMLHead = head;
    ASSERT_TRUE(g->CreateWebsite(true));
    for (const char* page : {"houses_property2.html", "lets_property5.html"})
        EXPECT_TRUE(site.read(page).contains(head)) << page;
}

TEST_F(SiteBuild, ABrokenPhotographStopsTheBuildAndIsMadeOnceMended)
{
    // Enough photographs that they go to the pool in several batches while pages are still made.
    for (int id = 6; id <= 40; ++id)
        site.addProperty(id, QStringLiteral("House %1").arg(id), 3);
    site.categories({{"{A}", nullptr, "All", 1, "SELECT PropertyID FROM Properties ORDER BY PropertyID", "all"},
                     {"{H}", nullptr, "Houses", 2, "SELECT PropertyID FROM Properties WHERE PropertyID <= 5", "houses"}});
    const QString broken = site.images + "Property_12_2.jpg";
    const QByteArray good = webtest::readFile(broken);
    webtest::writeFile(broken, "not a picture");
    {
        auto g = site.generator();
        try {
            g->CreateWebsite(false);
            FAIL() << "built";
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), "Unable to load image " + broken + ".");
        }
    }
    EXPECT_FALSE(WebBuildRunning());
    // Mended: the next build makes what the failed one did not, and the site is a clean build's.
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(good);
    }
    const auto again = build();
    EXPECT_GT(again->DecodedPictureCount(), 0);
    const QString clean = site.root + "/clean";
    auto g = site.generator(clean);
    ASSERT_TRUE(g->CreateWebsite(false));
    EXPECT_EQ(g->DecodedPictureCount(), 7 + 35 * 3) << "every photograph once, all its boxes together";
    EXPECT_EQ(published(site.out), published(clean));
    EXPECT_EQ(published(site.out).size(), published(clean).size());
}

TEST_F(SiteBuild, PictureListIsWrittenBackInItsOwnFormWhateverTheLastOneHeld)
{
    build();
    const QString listPath = site.out + "/.vorn_pictures";
    const QByteArray list = webtest::readFile(listPath);
    QList<QByteArray> lines;
    ASSERT_NO_FATAL_FAILURE(readLines(list, lines));
    QList<QByteArray> reversed(lines.rbegin(), lines.rend());
    std::vector<OddForm> cases = oddFormsOf(list, lines);
    cases.insert(cases.end(), {
        {"lines in reverse order", reversed.join('\n') + '\n'},
        {"the first line again at the end", list + lines[0] + '\n'},
        {"a line without a key", list + "images/nokey.jpg\n"},
        {"a picture no longer there", list + "images/gone.jpg\tkey\n"},
        {"a name that is not UTF-8", list + "images/\xff.jpg\tkey\n"},
    });
    for (const auto& c : cases) {
        webtest::writeFile(listPath, c.held);
        auto again = build();
        EXPECT_EQ(again->DecodedPictureCount(), 0) << c.what;
        EXPECT_EQ(webtest::readFile(listPath), list) << c.what;
    }
}

TEST_F(SiteBuild, ListsOfFileDigestsAndPageRecordsAreWrittenBackInTheirOwnForm)
{
    build();
    const QString listPath = site.out + "/.vorn_files", recordsPath = site.out + "/.vorn_pages";
    const QByteArray list = webtest::readFile(listPath), records = webtest::readFile(recordsPath);
    QList<QByteArray> lines;
    ASSERT_NO_FATAL_FAILURE(readLines(list, lines));
    QList<QByteArray> upper = lines;
    const qsizetype tab = upper[0].lastIndexOf('\t');
    upper[0] = upper[0].left(tab) + upper[0].mid(tab).toUpper();
    QList<QByteArray> padded = lines;
    padded[1].replace("\t", "\t0");
    std::vector<OddForm> cases = oddFormsOf(list, lines);
    cases.insert(cases.end(), {
        {"a digest in capitals", upper.join('\n') + '\n'},
        {"numbers with a leading zero", padded.join('\n') + '\n'},
        {"a page no longer made", list + "old.html\t3\t1\t" + QByteArray(32, 'a') + '\n'},
    });
    for (const auto& c : cases) {
        webtest::writeFile(listPath, c.held);
        auto again = build();
        EXPECT_EQ(again->WrittenFileCount(), 0) << c.what;
        EXPECT_EQ(webtest::readFile(listPath), list) << c.what;
        EXPECT_EQ(webtest::readFile(recordsPath), records) << c.what;
    }
    // The page records are written again once a page is made, and then hold it.
    site.db->exec("UPDATE Properties SET Caption = 'Renamed' WHERE PropertyID = 3");
    EXPECT_EQ(build()->MadePageCount(), 2);
    EXPECT_NE(webtest::readFile(recordsPath), records);
    EXPECT_EQ(build()->MadePageCount(), 0);
}

TEST_F(SiteBuild, ListOfMadeFilesIsWrittenBackInItsOwnFormAndOldFilesGo)
{
    build();
    const QString listPath = site.out + "/.vorn_generated";
    const QByteArray list = webtest::readFile(listPath);
    QList<QByteArray> lines;
    ASSERT_NO_FATAL_FAILURE(readLines(list, lines));
    QList<QByteArray> replaced = lines;
    replaced[1] = "old.html";   // as many names as made, one of them no longer made
    std::vector<OddForm> cases = oddFormsOf(list, lines);
    cases.insert(cases.end(), {
        {"a blank first line", '\n' + list},
        {"a page no longer made", list + "old.html\n"},
        {"a page no longer made in place of one", replaced.join('\n') + '\n'},
        {"a name that is not UTF-8", list + "\xff.html\n"},
    });
    for (const auto& c : cases) {
        webtest::writeFile(listPath, c.held);
        webtest::writeFile(site.out + "/old.html", "old");
        auto again = build();
        EXPECT_EQ(again->MadePageCount(), 0) << c.what;
        EXPECT_EQ(webtest::readFile(listPath), list) << c.what;
        EXPECT_EQ(QFileInfo::exists(site.out + "/old.html"), !c.held.contains("old.html")) << c.what;
        QFile::remove(site.out + "/old.html");
    }
}

namespace {

// Every file of the output with its bytes, the list of made files without
// the modification times it keeps, and without the kept categories tree
// (written only by a build that had to unpack the categories file).
std::map<QString, QByteArray> madeFiles(const QString& folder)
{
    std::map<QString, QByteArray> files = snapshot(folder);
    files.erase("/.vorn_categories");
    QByteArray& list = files["/.vorn_files"];
    QByteArray kept;
    for (const QByteArray& line : list.split('\n')) {
        QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 4)
            fields.removeAt(2);
        kept += fields.join('\t') + '\n';
    }
    list = kept;
    return files;
}

} // namespace

TEST_F(SiteBuild, PagesMadeOnSeveralThreadsEqualPagesMadeOnOne)
{
    // Several categories (one in reverse order, sharing properties with
    // another), list pages of four, photographs, rooms, features, a missing
    // photograph, the search category.
    for (int id = 6; id <= 30; ++id)
        site.addProperty(id, QStringLiteral("House %1").arg(id), id % 3);
    site.db->exec("INSERT INTO Features (FeatureID, Feature) VALUES (901, 'Garden'), (902, 'Garage')");
    site.db->exec("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (2, 901), (2, 902), (7, 902), (16, 901)");
    site.db->exec("INSERT INTO Rooms (PropertyID, SortID, Dimensions, ImageFileName) VALUES "
                  "(3, 1, '4 x 5', 'Property_3_1.jpg'), (9, 1, '3 x 3', 'Gone.jpg'), (9, 2, '2 x 2', NULL)");
    QFile::remove(site.images + "Property_8_1.jpg");
    site.design.Options.WebSearchAdd = true;
    site.categories({{"{S}", nullptr, "Sale", 1, "", "sale"},
                     {"{H}", "{S}", "Houses", 1, "SELECT PropertyID FROM Properties WHERE PropertyID <= 20 ORDER BY PropertyID", "houses"},
                     {"{F}", "{S}", "Flats", 2, "SELECT PropertyID FROM Properties WHERE PropertyID >= 12 ORDER BY PropertyID DESC", "flats"},
                     {"{E}", nullptr, "Empty", 2, "SELECT PropertyID FROM Properties WHERE PropertyID > 100", "empty"}});
    const QString one = site.root + "/one", many = site.root + "/many";
    const auto both = [&](bool htmlOnly, const char* step) {
        std::unique_ptr<TWebSiteGenerator> g[2];
        QStringList shown[2];
        for (int k : {0, 1}) {
            g[k] = site.generator(k ? many : one);
            g[k]->PageThreads = k ? 4 : 1;
            g[k]->Progress = [&shown, k](int pos, const QString& text) { shown[k] << QString::number(pos) + ":" + text; };
            EXPECT_TRUE(g[k]->CreateWebsite(htmlOnly)) << step;
        }
        EXPECT_EQ(g[0]->MadePageCount(), g[1]->MadePageCount()) << step;
        EXPECT_EQ(g[0]->WrittenFileCount(), g[1]->WrittenFileCount()) << step;
        EXPECT_EQ(g[0]->DecodedPictureCount(), g[1]->DecodedPictureCount()) << step;
        EXPECT_EQ(shown[0], shown[1]) << step;
        const auto a = madeFiles(one), b = madeFiles(many);
        EXPECT_EQ(a, b) << step;
        return g[0]->MadePageCount();
    };
    const int first = both(false, "first build");
    EXPECT_GT(first, 40);
    EXPECT_EQ(both(false, "unchanged"), 0);
    site.db->exec("UPDATE Properties SET Caption = 'Renamed' WHERE PropertyID = 16");
    site.db->exec("DELETE FROM Properties WHERE PropertyID = 7");
    site.db->exec("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (13, 902)");
    const int changed = both(false, "one property changed, one deleted, one given a feature");
    EXPECT_GT(changed, 4);
    EXPECT_LT(changed, first);
    EXPECT_TRUE(QFileInfo(one + "/flats_property16.html").isFile());
    EXPECT_FALSE(QFileInfo(many + "/houses_property7.html").exists());
    site.design.Options.ImageTableColumnCount = 2;
    EXPECT_GT(both(true, "HTML only, a design option changed"), 20);
    EXPECT_GT(both(false, "pictures again"), 20);
    EXPECT_EQ(both(false, "unchanged again"), 0);

    // A page that cannot be made stops both builds with the same message, after the same pages.
    site.db->exec("UPDATE Rooms SET Dimensions = NULL");
    site.design.Templates[PropertyRoom] = "<div>{property.room Field=NoSuchColumn}</div>";
    QString failures[2];
    for (int k : {0, 1}) {
        const QString folder = site.root + (k ? "/many-failed" : "/one-failed");
        auto g = site.generator(folder);
        g->PageThreads = k ? 4 : 1;
        try {
            g->CreateWebsite(true);
        } catch (const VornException& e) {
            failures[k] = e.message();
        }
    }
    EXPECT_EQ(failures[0], "NoSuchColumn field not found in database.");
    EXPECT_EQ(failures[1], failures[0]);
    EXPECT_EQ(published(site.root + "/one-failed"), published(site.root + "/many-failed"));
    EXPECT_TRUE(QFileInfo(site.root + "/many-failed/houses_property2.html").isFile());
    EXPECT_FALSE(QFileInfo(site.root + "/many-failed/houses_property3.html").exists());

    // A list page whose property's record cannot be read: the pages before it are written, then both stop alike.
    site.design.Templates[PropertyRoom] = "<div>{property.room Field=Dimensions}</div>";
    const QString records = site.design.Templates[PropertiesSQL];
    site.design.Templates[PropertiesSQL] = QString(records).replace(
        "M.Market,", "CASE WHEN P.PropertyID = 14 THEN json('not json') END AS Broken, M.Market,");
    for (int k : {0, 1}) {
        const QString folder = site.root + (k ? "/many-list-failed" : "/one-list-failed");
        auto g = site.generator(folder);
        g->PageThreads = k ? 4 : 1;
        failures[k].clear();
        try {
            g->CreateWebsite(true);
        } catch (const VornException& e) {
            failures[k] = e.message();
        }
    }
    site.design.Templates[PropertiesSQL] = records;
    EXPECT_TRUE(failures[0].contains("malformed JSON")) << failures[0].toStdString();
    EXPECT_EQ(failures[1], failures[0]);
    EXPECT_EQ(published(site.root + "/one-list-failed"), published(site.root + "/many-list-failed"));
    EXPECT_TRUE(QFileInfo(site.root + "/many-list-failed/houses3.html").isFile());
    EXPECT_FALSE(QFileInfo(site.root + "/many-list-failed/houses4.html").exists());
    EXPECT_FALSE(QFileInfo(site.root + "/many-list-failed/houses_property1.html").exists());
}

TEST_F(SiteBuild, PagesMadeOnSeveralThreadsSeeWhatTheBuildsConnectionSees)
{
    for (int id = 6; id <= 24; ++id)
        site.addProperty(id, QStringLiteral("House %1").arg(id), id % 2);
    site.db->exec("INSERT INTO Features (FeatureID, Feature) VALUES (901, 'Garden')");
    site.db->exec("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (3, 901)");
    site.categories({{"{A}", nullptr, "All", 1, "SELECT PropertyID FROM Properties ORDER BY PropertyID", "all"}});
    // The property page of 20 and the list page showing 5 (lists of four).
    const auto both = [&](const char* step) {
        const QString one = site.root + "/one-" + step, many = site.root + "/many-" + step;
        for (int k : {0, 1}) {
            auto g = site.generator(k ? many : one);
            g->PageThreads = k ? 4 : 1;
            EXPECT_TRUE(g->CreateWebsite(true)) << step;
        }
        EXPECT_EQ(madeFiles(one), madeFiles(many)) << step;
        return QString::fromUtf8(webtest::readFile(many + "/all_property20.html") + webtest::readFile(many + "/all2.html"));
    };
    ASSERT_TRUE(both("first").contains(">House 5</a>"));
    {
        // Other connections would not see the build's connection's own changes.
        Transaction t(*site.db);
        site.db->exec("INSERT INTO PropertyFeatures (PropertyID, FeatureID) SELECT PropertyID, 901 FROM Properties");
        site.db->exec("UPDATE Properties SET Caption = 'Not yet' WHERE PropertyID = 5");
        const QString pages = both("uncommitted");
        EXPECT_TRUE(pages.contains("<li>Garden</li>"));
        EXPECT_TRUE(pages.contains(">Not yet</a>"));
    }
    const QString pages = both("rolled-back");
    EXPECT_FALSE(pages.contains("<li>Garden</li>"));
    EXPECT_TRUE(pages.contains(">House 5</a>"));
    // With a write-ahead log readers do not hold commits off.
    site.db->exec("PRAGMA journal_mode = WAL");
    ASSERT_EQ(site.db->select("PRAGMA journal_mode").rows.value(0).value(0).toString(), "wal");
    site.db->exec("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (20, 901)");
    EXPECT_TRUE(both("wal").contains("<li>Garden</li>"));
}

// A copy killed while it wrote a page leaves the page's hidden temporary
// (".<name>.<pid>~") beside it. The next build in the folder removes those
// whose process is gone, never one a running copy is writing (its process
// runs here, or it holds the file locked from another machine), nor hidden
// files of other names.
TEST_F(SiteBuild, LeftoversOfKilledCopiesGoAndThoseOfRunningCopiesStay)
{
    build();
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(running.waitForStarted());
    const qint64 alive = running.processId();
    ASSERT_GT(gone, 0);
    ASSERT_GT(alive, 0);

    const auto make = [this](const QString& relative) {
        QFile f(site.out + "/" + relative);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << relative.toStdString();
        f.write("<html>half a pa");
    };
    const QString dead = QStringLiteral(".index.html.%1~").arg(gone);
    const QString deadPicture = QStringLiteral("images/.property1.jpg.%1~").arg(gone);
    const QString live = QStringLiteral(".sale1.html.%1~").arg(alive);
    const QString locked = QStringLiteral(".houses1.html.%1~").arg(gone);
    const QString deadHidden = QStringLiteral(".drafts/.index.html.%1~").arg(gone);
    const QStringList others = {QStringLiteral(".notes.txt~"), QStringLiteral(".notes.abc~"), QStringLiteral("notes.html.%1~").arg(gone),
                                QStringLiteral(".notes.%1").arg(gone), QStringLiteral("..%1~").arg(gone),
                                QStringLiteral(".notes.1234567890~"), QStringLiteral(".notes.%1~~").arg(gone)};
    QDir().mkpath(site.out + "/.drafts");
    for (const QString& name : QStringList{dead, deadPicture, live, locked, deadHidden} + others)
        make(name);
    // Links are never followed: neither a link named as a leftover nor a linked folder's files.
    const QString outside = site.root + "/outside";
    QDir().mkpath(outside);
    const QString outsideLeftover = outside + QStringLiteral("/.index.html.%1~").arg(gone);
    webtest::writeFile(outsideLeftover, "kept");
    const QString linkedLeftover = site.out + QStringLiteral("/.about.html.%1~").arg(gone);
    ASSERT_EQ(::symlink(QFile::encodeName(outsideLeftover).constData(), QFile::encodeName(linkedLeftover).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(site.out + "/linked").constData()), 0);
    // A copy on another machine writing it holds it locked.
    const int lockFd = ::open(QFile::encodeName(site.out + "/" + locked).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

    build();
    EXPECT_FALSE(QFileInfo::exists(site.out + "/" + dead));
    EXPECT_FALSE(QFileInfo::exists(site.out + "/" + deadPicture));
    EXPECT_FALSE(QFileInfo::exists(site.out + "/" + deadHidden)) << "a hidden folder is looked into";
    EXPECT_TRUE(QFileInfo(linkedLeftover).isSymLink());
    EXPECT_EQ(webtest::readFile(outsideLeftover), QByteArray("kept"));
    EXPECT_TRUE(site.exists(live)) << "its copy is running";
    EXPECT_TRUE(site.exists(locked)) << "it is being written";
    for (const QString& name : others)
        EXPECT_TRUE(site.exists(name)) << name.toStdString();

    // The writers are gone too: the next build takes theirs.
    ::close(lockFd);
    ::kill(pid_t(alive), SIGKILL);
    ASSERT_TRUE(running.waitForFinished());
    build();
    EXPECT_FALSE(QFileInfo::exists(site.out + "/" + live));
    EXPECT_FALSE(QFileInfo::exists(site.out + "/" + locked));
    for (const QString& name : others)
        EXPECT_TRUE(site.exists(name)) << name.toStdString();
}

// A picture no build made before is written in place. A killed build leaves
// half of it under its own name, never named in the picture list: the next
// build makes it whole. A link or a folder in a new picture's place is never
// written through.
TEST_F(SiteBuild, HalfAPictureAKilledBuildWroteInPlaceIsMadeWhole)
{
    build();
    const auto first = snapshot(site.out);
    const QString listPath = site.out + "/.vorn_pictures";
    const QByteArray list = webtest::readFile(listPath);
    QList<QByteArray> kept;
    for (const QByteArray& line : list.split('\n'))
        if (!line.startsWith("images/property1.jpg\t") && !line.startsWith("images/property2.jpg\t")
            && !line.startsWith("images/property3.jpg\t") && !line.isEmpty())
            kept << line;
    ASSERT_EQ(kept.size() + 3, list.count('\n'));
    webtest::writeFile(listPath, kept.join('\n') + '\n');
    const QByteArray whole = first.at("/images/property1.jpg");
    webtest::writeFile(site.out + "/images/property1.jpg", whole.left(whole.size() / 2));
    const QString outside = site.out + "/../outside.jpg";
    webtest::writeFile(outside, "outside");
    ASSERT_TRUE(QFile::remove(site.out + "/images/property2.jpg"));
    ASSERT_TRUE(QFile::link(outside, site.out + "/images/property2.jpg"));
    ASSERT_TRUE(QFile::remove(site.out + "/images/property3.jpg"));

    auto again = build();
    EXPECT_EQ(webtest::readFile(outside), "outside");
    EXPECT_FALSE(QFileInfo(site.out + "/images/property2.jpg").isSymLink());
    EXPECT_EQ(snapshot(site.out), first);
    EXPECT_EQ(webtest::readFile(listPath), list);
}

// Without the lists of the last build every file is taken for new, but one
// already holding the bytes of the build is still left alone; one that does
// not, a link in a page's place or a missing one is written, as a plain file
// readable by all whatever the umask.
TEST_F(SiteBuild, FilesTheListsDoNotNameAreStillLeftAloneWhenTheyHoldTheSameBytes)
{
    auto mode = [&](const QString& name) {
        struct stat st;
        return ::lstat(QFile::encodeName(site.out + name).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const mode_t umaskBefore = ::umask(027);
    build();
    const auto first = snapshot(site.out);
    for (const auto& [name, bytes] : first) {
        if (!name.startsWith("/.")) {
            EXPECT_EQ(mode(name), 0644) << name.toStdString();
        }
    }
    ASSERT_TRUE(QFile::remove(site.out + "/.vorn_files"));
    ASSERT_TRUE(QFile::remove(site.out + "/.vorn_pages"));
    QByteArray changed = first.at("/houses_property1.html");
    changed[changed.size() / 2] = changed[changed.size() / 2] == 'x' ? 'y' : 'x';
    webtest::writeFile(site.out + "/houses_property1.html", changed);
    const QString outside = site.out + "/../outside.html";
    webtest::writeFile(outside, "outside");
    ASSERT_TRUE(QFile::remove(site.out + "/houses_property2.html"));
    ASSERT_TRUE(QFile::link(outside, site.out + "/houses_property2.html"));
    ASSERT_TRUE(QFile::remove(site.out + "/houses_property3.html"));
    auto again = build();
    ::umask(umaskBefore);
    EXPECT_EQ(again->DecodedPictureCount(), 0);
    EXPECT_EQ(again->WrittenFileCount(), 3);
    EXPECT_EQ(webtest::readFile(outside), "outside");
    EXPECT_FALSE(QFileInfo(site.out + "/houses_property2.html").isSymLink());
    auto second = snapshot(site.out);
    for (const char* list : {"/.vorn_files", "/.vorn_pages"}) {
        EXPECT_EQ(second.count(list), 1u) << list;
        second.erase(list);
    }
    auto expected = first;
    expected.erase("/.vorn_files");
    expected.erase("/.vorn_pages");
    EXPECT_EQ(second, expected);
    for (const char* page : {"/houses_property1.html", "/houses_property2.html", "/houses_property3.html"})
        EXPECT_EQ(mode(page), 0644) << page;
}

// The picture list is read only when a picture may have changed: the build
// that wrote the page list vouches (in the user's cache) that every picture of
// its pages is in the picture list, for those two files as they stood; a
// page or picture made, or anything that touched either file since, has the
// picture list read as before.
TEST_F(SiteBuild, PictureListIsReadOnlyWhenAPictureMayHaveChanged)
{
    EXPECT_TRUE(build()->PictureListRead());
    const QString listPath = site.out + "/.vorn_pictures";
    const QByteArray list = webtest::readFile(listPath);

    auto again = build();
    EXPECT_FALSE(again->PictureListRead());
    EXPECT_EQ(again->MadePageCount(), 0);
    EXPECT_EQ(again->WrittenFileCount(), 0);

    // A page made again reads it (its pictures are looked up), and leaves it as it was.
    site.db->exec("UPDATE Properties SET Caption = 'Renamed' WHERE PropertyID = 3");
    auto renamed = build();
    EXPECT_TRUE(renamed->PictureListRead());
    EXPECT_EQ(renamed->MadePageCount(), 2);
    EXPECT_EQ(renamed->DecodedPictureCount(), 0);
    EXPECT_EQ(webtest::readFile(listPath), list);
    EXPECT_FALSE(build()->PictureListRead());
    // The site as it stands, but for the page list (which names the picture list by its identity).
    const auto settled = snapshot(site.out);

    // The list changed by another hand: one picture taken out of it is made again.
    QList<QByteArray> lines = list.split('\n');
    ASSERT_EQ(lines.removeIf([](const QByteArray& line) { return line.startsWith("images/property2.jpg\t"); }), 1);
    webtest::writeFile(listPath, lines.join('\n'));
    auto dropped = build();
    EXPECT_TRUE(dropped->PictureListRead());
    EXPECT_EQ(dropped->DecodedPictureCount(), 1);
    EXPECT_EQ(webtest::readFile(listPath), list);
    // The same bytes written again: read, nothing made.
    webtest::writeFile(listPath, list);
    auto rewritten = build();
    EXPECT_TRUE(rewritten->PictureListRead());
    EXPECT_EQ(rewritten->MadePageCount(), 0);
    EXPECT_EQ(rewritten->DecodedPictureCount(), 0);
    // Gone: every picture made again, whole.
    ASSERT_TRUE(QFile::remove(listPath));
    auto gone = build();
    EXPECT_EQ(gone->DecodedPictureCount(), 5 + 2);
    EXPECT_EQ(webtest::readFile(listPath), list);
    EXPECT_FALSE(build()->PictureListRead());

    // The page list written again with the same bytes, or the vouch gone: read, nothing made.
    webtest::writeFile(site.out + "/.vorn_pages", webtest::readFile(site.out + "/.vorn_pages"));
    auto relisted = build();
    EXPECT_TRUE(relisted->PictureListRead());
    EXPECT_EQ(relisted->MadePageCount(), 0);
    EXPECT_FALSE(build()->PictureListRead());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/vorn-site-pictures";
    const QStringList vouches = QDir(cache).entryList({"*.vouch"}, QDir::Files);
    ASSERT_EQ(vouches.size(), 1);
    ASSERT_TRUE(QFile::remove(cache + "/" + vouches[0]));
    auto unvouched = build();
    EXPECT_TRUE(unvouched->PictureListRead());
    EXPECT_EQ(unvouched->MadePageCount(), 0);
    auto after = build();
    EXPECT_FALSE(after->PictureListRead());
    EXPECT_EQ(after->MadePageCount(), 0);
    EXPECT_EQ(after->DecodedPictureCount(), 0);
    EXPECT_EQ(snapshot(site.out), settled);
}

// The logo laid on the pictures and the agency logo are decoded only when a
// picture must be made, and a change to either makes what shows it again.
TEST_F(SiteBuild, LogosAreDecodedOnlyForPicturesMadeAndAChangedLogoRemakesThem)
{
    const QString logo = site.root + "/mark.png", agencyLogo = site.root + "/agency.png";
    QImage mark(12, 8, QImage::Format_ARGB32);
    mark.fill(qRgba(255, 0, 0, 255));
    ASSERT_TRUE(mark.save(logo));
    ASSERT_TRUE(sitetest::photo(90, 60, qRgb(0, 0, 200)).save(agencyLogo));
    site.design.Options.WebImagesAddLogo = true;
    site.design.Options.WebImagesLogoFileName = logo;
    const auto logoBuild = [&] {
        auto g = site.generator();
        g->AgencyLogoFile = agencyLogo;
        EXPECT_TRUE(g->CreateWebsite(false));
        return g;
    };
    // Whether a picture holds pixels of the logo's colour (the photographs hold none such).
    const auto shows = [&](const QString& relative, int channel) {
        QImage picture;
        if (!picture.load(site.out + relative))
            return false;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                const int c[] = {qRed(p), qGreen(p), qBlue(p)};
                if (c[channel] > c[(channel + 1) % 3] + 100 && c[channel] > c[(channel + 2) % 3] + 100)
                    return true;
            }
        return false;
    };
    auto first = logoBuild();
    EXPECT_EQ(first->DecodedPictureCount(), 7 + 1) << "each photograph and the agency logo once";
    const QString agencyDest = site.out + "/" + WebImagesFolderName + "/" + first->AgencyLogoWebFileName();
    first.reset();
    ASSERT_TRUE(QFileInfo(agencyDest).isFile());
    EXPECT_TRUE(shows("/images/property2.jpg", 0)) << "the logo is not on the picture";

    auto again = logoBuild();
    EXPECT_EQ(again->DecodedPictureCount(), 0);
    EXPECT_EQ(again->WrittenFileCount(), 0);
    EXPECT_FALSE(again->PictureListRead());

    // Another logo: every picture that carries it, and only they, made again.
    mark.fill(qRgba(0, 255, 0, 255));
    ASSERT_TRUE(mark.save(logo));
    auto green = logoBuild();
    EXPECT_EQ(green->DecodedPictureCount(), 7);
    EXPECT_TRUE(shows("/images/property2.jpg", 1));
    EXPECT_FALSE(shows("/images/property2.jpg", 0));
    EXPECT_EQ(logoBuild()->DecodedPictureCount(), 0);

    // Another agency logo: it alone is made again.
    ASSERT_TRUE(sitetest::photo(90, 60, qRgb(0, 200, 0)).save(agencyLogo));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(agencyLogo).constData(), &st), 0);
    const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(agencyLogo).constData(), later, 0), 0);
    const QByteArray oldAgency = webtest::readFile(agencyDest);
    auto agency = logoBuild();
    EXPECT_EQ(agency->DecodedPictureCount(), 1);
    EXPECT_NE(webtest::readFile(agencyDest), oldAgency);
    auto last = logoBuild();
    EXPECT_EQ(last->DecodedPictureCount(), 0);
    EXPECT_FALSE(last->PictureListRead());
}
