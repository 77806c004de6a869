// Pictures named by a data field: videos and stills, empty and missing
// names, handlers that supply the picture, and how the picture is drawn.
#include <gtest/gtest.h>

#include "PrintingTestSupport.h"
#include "ReportData.h"
#include "ReportEngine.h"
#include "ReportModel.h"
#include "ReportRender.h"
#include "TestEnv.h"
#include "TestVideo.h"
#include "VornException.h"
#include "qvMovies.h"

#include <QDir>
#include <chrono>
#include <future>
#include <thread>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Each test gets its own folder holding a 1600 x 1200 photo and an empty database, which is there
// only to run SELECTs of constant rows. A test builds a template with report(), lays it out with
// RunReport and then looks at the picture items, a rendered page or an exported PDF.
class ReportPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = TestEnv::makeTempDir();
        RegisterMovieImage();
        QImage photo(1600, 1200, QImage::Format_RGB32);
        photo.fill(QColor(200, 40, 40));
        ASSERT_TRUE(photo.save(dir + "/photo.jpg", "JPEG", 92));
        db = dir + "/p.sqlite";
        MakeEmptyReportDatabase(db);
        // A fatal failure inside a helper only leaves that helper, so it has to be asked for here
        // before the provider opens a database that may not be there.
        if (HasFatalFailure())
            return;
        data = std::make_unique<SqliteReportDataProvider>(db);
    }
    void TearDown() override { UnregisterMovieImage(); }

    // The box is 50.8 x 38.1 mm, that is 2 x 1.5 inches, the figures behind the pixel widths
    // expected below. The field gives a file name and the file attribute the folder it is looked
    // up in. The texts go into the XML unescaped, so a select must not contain a less-than sign or
    // an ampersand. Giving arg() all three texts at once keeps a percent sign in one of them from
    // being replaced by the next.
    ReportTemplate report(const QString& select, const QString& attributes = {})
    {
        return ReportTemplate::fromXml(QStringLiteral(R"(<VornReport>
 <DataView name="Pictures"><SQL>%1</SQL></DataView>
 <Band type="detail" height="60" dataView="Pictures"><DBImage name="Photo1" left="0" top="0" width="50.8" height="38.1" field="Photo" file="%2" %3/></Band>
</VornReport>)")
                                           .arg(select, dir, attributes)
                                           .toUtf8());
    }

    // The pointers lead into the given pages, in page order and then item order, so the pages must
    // outlive the result. A temporary is good enough only within the same expression.
    static std::vector<const ReportDrawItem*> pictures(const ReportPages& pages)
    {
        std::vector<const ReportDrawItem*> out;
        for (const ReportPage& page : pages.pages)
            for (const ReportDrawItem& item : page.items)
                if (item.kind == ReportDrawItem::Picture)
                    out.push_back(&item);
        return out;
    }

    QString dir, db;
    std::unique_ptr<SqliteReportDataProvider> data;
};

} // namespace

TEST_F(ReportPictureTest, VideoFieldPrintsTheFrameAtTenPerCent)
{
    // The clip has 50 frames, so the frame at ten per cent is number 5, whose grey is looked up
    // below.
    ASSERT_TRUE(TestVideo::makeVideo(dir + "/viewing.mp4", 160, 120, 50, 25));
    const ReportTemplate r = report("SELECT 'viewing.mp4' AS Photo");
    const ReportPages pages = RunReport(r, *data);
    ASSERT_EQ(pictures(pages).size(), 1u);
    // At 96 dpi the box is 192 x 144 pixels, so the sampled point (96, 71) lies practically in its
    // middle.
    const QImage page = RenderReportPage(pages, 0, 96);
    // The frame fills the 50.8 x 38.1 mm box (4:3) at the page's top left.
    const QRgb centre = page.pixel(int(25.4 * 96 / 25.4), int(19 * 96 / 25.4));
    // Video grey runs from 16 to 235 and is stretched to 0 to 255: 16 becomes 0, 235 becomes 255
    // and 126 becomes 128. The 5 levels of tolerance leave room for lossy encoding and scaling.
    const int expected = int((TestVideo::greyLevel(5, 50) - 16) * 255.0 / 219.0 + 0.5);
    EXPECT_NEAR(qRed(centre), expected, 5);
    EXPECT_NEAR(qGreen(centre), expected, 5);
}

// None of these names is an error: the layout makes no picture item, and the PDF is still written,
// without images.
TEST_F(ReportPictureTest, EmptyMissingAndUnusableNamesPrintEmptyFrames)
{
    // A folder with a picture's suffix does exist under the name, so a mere check for existence
    // would not rule it out.
    QDir().mkpath(dir + "/folder.jpg");
    const char* selects[] = {
        "SELECT '' AS Photo",
        "SELECT NULL AS Photo",
        "SELECT '   ' AS Photo",
        "SELECT 'missing.jpg' AS Photo",
        "SELECT 'folder.jpg' AS Photo",
        "SELECT 42 AS Photo",              // not a text field
        "SELECT X'70686F746F2E6A7067' AS Photo",   // "photo.jpg" as a blob
    };
    for (const char* select : selects) {
        const ReportPages pages = RunReport(report(QString::fromLatin1(select)), *data);
        EXPECT_TRUE(pictures(pages).empty()) << select;
        const QString pdf = dir + "/empty.pdf";
        EXPECT_NO_THROW(ExportReportToPdf(pages, pdf, 0)) << select;
        EXPECT_TRUE(pdfImageWidths(pdf).isEmpty()) << select;
    }
}

// Unlike a missing file, a file that exists but cannot be decoded does get its picture item. The
// failure shows only on export, where the picture is loaded.
TEST_F(ReportPictureTest, BrokenPicturesStopTheJobWithInvalidImage)
{
    QFile broken(dir + "/broken.mp4");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, '\x11'));
    // Closing flushes the bytes to disk before the export opens the file by name.
    broken.close();
    QFile huge(dir + "/huge.png");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // A PNG header claiming 40000 x 40000 pixels and nothing behind it.
    huge.write(QByteArray::fromHex("89504E470D0A1A0A0000000D4948445200009C4000009C400806000000"));
    huge.close();
    for (const QString& name : {QStringLiteral("broken.mp4"), QStringLiteral("huge.png")}) {
        const ReportPages pages = RunReport(report("SELECT '" + name + "' AS Photo"), *data);
        ASSERT_EQ(pictures(pages).size(), 1u);
        const QString pdf = dir + "/broken.pdf";
        try {
            ExportReportToPdf(pages, pdf, 1);
            ADD_FAILURE() << "no exception for " << name.toStdString();
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), "Invalid Image.\nUnable to load " + dir + "/" + name + " in report.");
        }
        // The failed export must not leave a partly written PDF behind.
        EXPECT_FALSE(QFile::exists(pdf));
    }
}

// The same photo is exported twice, and only graphicType differs. The width of the embedded image
// tells which way it took: reduced to the printed size, or with all its 1600 pixels.
TEST_F(ReportPictureTest, MetaFileDrawsDirectlyBitmapThroughTheScaledCache)
{
    const QString select = "SELECT 'photo.jpg' AS Photo";
    const QString bitmapPdf = dir + "/bitmap.pdf", directPdf = dir + "/direct.pdf";
    ExportReportToPdf(RunReport(report(select), *data), bitmapPdf, 0);
    ExportReportToPdf(RunReport(report(select, "graphicType=\"MetaFile\""), *data), directPdf, 0);
    EXPECT_EQ(pdfImageWidths(bitmapPdf), QList<int>{300});   // 2 inches at 150 dpi
    EXPECT_EQ(pdfImageWidths(directPdf), QList<int>{1600});  // the picture as it is
}

TEST_F(ReportPictureTest, HandlerSuppliesThePictureAndAutoDisplayOffLoadsNothing)
{
    // The second row names a file that does not exist, which shows below that a handler is called
    // whether or not there is something to load.
    const QString rows = "SELECT 'photo.jpg' AS Photo UNION ALL SELECT 'nowhere.jpg'";
    // Without AutoDisplay and handler nothing is loaded.
    EXPECT_TRUE(pictures(RunReport(report(rows, "autoDisplay=\"0\""), *data)).empty());

    // The handler must win both over the file that would be loaded by default and over the switch
    // that turns loading off.
    for (const QString& attributes : {QString(), QStringLiteral("autoDisplay=\"0\"")}) {
        ReportTemplate r = report(rows, attributes);
        QStringList senders;
        // The handler is set on the parsed component, after fromXml and before RunReport, which
        // calls it once for each row. It fills senders by reference, so both must stay in the same
        // pass of the loop.
        r.bands[0].components[0].onGetPicture = [&](const ReportComponent& sender, QImage& picture) {
            senders << sender.name;
            picture = QImage(40, 30, QImage::Format_RGB32);
            picture.fill(Qt::green);
        };
        const ReportPages pages = RunReport(r, *data);
        const auto found = pictures(pages);
        ASSERT_EQ(found.size(), 2u);   // also for the row whose file is missing
        EXPECT_EQ(senders, QStringList({"Photo1", "Photo1"}));
        // A supplied picture travels in the item itself, so no file name is left for the output to
        // load from.
        EXPECT_TRUE(found[0]->imageFile.isEmpty());
        EXPECT_EQ(found[0]->image->size(), QSize(40, 30));
        // Every record's picture has its own name in the output devices.
        EXPECT_EQ(found[0]->imageName, "Photo1PicturesPhoto0");
        // The name joins the component Photo1, the view Pictures, the field Photo and the record's
        // number counted from 0, so the second record ends in 1. With one shared name the two
        // pictures could not be told apart.
        EXPECT_EQ(found[1]->imageName, "Photo1PicturesPhoto1");
    }
}

// Attributes, elements and text that the model does not know must survive reading and writing, at
// the level of the report, the view, the band and the component alike.
TEST_F(ReportPictureTest, PropertiesAndUnknownContentRoundTrip)
{
    const QByteArray xml = R"(<VornReport formatVersion="1" future="yes">
 <Page paper="A4"/>
 <Watermark text="Draft"><Opacity value="0.5"/></Watermark>
 <DataView name="V" cache="1"><SQL>SELECT 1 AS Photo</SQL><Param name="x"/></DataView>
 <Band type="detail" height="20" dataView="V" shade="grey">
  <DBImage name="Pic" left="1" top="2" width="30" height="20" field="Photo" autoDisplay="0" graphicType="MetaFile" border="2"/>
  <Barcode name="Code" kind="EAN13">12345</Barcode>
  <Label name="L" width="10" height="5">Caption<Note>keep me</Note></Label>
 </Band>
</VornReport>)";
    const ReportTemplate r = ReportTemplate::fromXml(xml);
    const ReportComponent& pic = r.bands[0].components[0];
    EXPECT_FALSE(pic.autoDisplay);
    EXPECT_EQ(pic.graphicType, "MetaFile");
    // The description is the name followed by the field; without a field it is the name alone, as
    // the next component shows.
    EXPECT_EQ(GetDescription(pic), "Pic: Photo");
    ReportComponent unnamed;
    unnamed.name = "DBImageFromFileName1";
    EXPECT_EQ(GetDescription(unnamed), "DBImageFromFileName1");
    // The Barcode standing between the two is kept for writing but does not count as a component,
    // so the Label has index 1. Its text leaves out the nested Note.
    EXPECT_EQ(r.bands[0].components[1].text, "Caption");

    const QByteArray written = r.toXml();
    for (const char* kept : {"future=\"yes\"", "<Watermark text=\"Draft\">", "<Opacity value=\"0.5\"/>",
                             "cache=\"1\"", "<Param name=\"x\"/>", "shade=\"grey\"", "border=\"2\"",
                             "<Barcode name=\"Code\" kind=\"EAN13\">12345</Barcode>", "<Note>keep me</Note>",
                             "autoDisplay=\"0\"", "graphicType=\"MetaFile\""})
        EXPECT_TRUE(written.contains(kept)) << kept << "\n" << written.toStdString();
    // Written again, nothing changes.
    EXPECT_EQ(ReportTemplate::fromXml(written).toXml(), written);
    // Defaults are not written.
    ReportTemplate plain = report("SELECT 1 AS Photo");
    EXPECT_FALSE(plain.toXml().contains("graphicType"));
    EXPECT_FALSE(plain.toXml().contains("autoDisplay"));

    // A truncated body is still refused.
    EXPECT_THROW(ReportTemplate::fromXml(xml.left(xml.size() / 2)), VornException);
}

TEST_F(ReportPictureTest, LongReportsKeepEveryPictureOnItsOwnPageAndStopAtABrokenOne)
{
    // More pages than pictures are made ahead of the page being written.
    const int rows = 64;
    QList<QColor> colours;
    // The hues run from 0 to 353, since 63 * 359 / 64 is 353, and so never come round to the first
    // again. Away from the corners of the hue circle a step of 5 degrees moves one channel by
    // about 19, more than the 12 allowed in the comparison below.
    for (int i = 0; i < rows; ++i) {
        colours << QColor::fromHsv(i * 359 / rows, 255, 230);
        QImage photo(1000, 750, QImage::Format_RGB32);
        photo.fill(colours.last());
        ASSERT_TRUE(photo.save(dir + QStringLiteral("/c%1.jpg").arg(i), "JPEG", 95));
    }
    // The recursion counts i from 0 to 63 and gives c0.jpg to c63.jpg. The condition is written
    // with a greater-than sign because the text goes into the XML as it is.
    const QString select =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE 63 > i) SELECT 'c' || i || '.jpg' AS Photo FROM n";
    const ReportPages pages = RunReport(report(select), *data);
    ASSERT_EQ(pictures(pages).size(), size_t(rows));
    ASSERT_GT(pages.pages.size(), 12u);
    const QString pdf = dir + "/long.pdf";
    // Half of 1000 pixels is 500, still above the 400 that 2 inches need at 200 dpi; 3/8 would
    // give 375 and fall short.
    ExportReportToPdf(pages, pdf, 1);
    // 50.8 mm at 200 dpi, decoded at 4/8 and resampled down.
    EXPECT_EQ(pdfImageWidths(pdf), QList<int>(rows, 400));

    QProcess render;
    render.start("pdftoppm", {"-r", "30", "-png", pdf, dir + "/page"});
    // This also fails when the program could not be started, so the exit code below belongs to a
    // real run.
    ASSERT_TRUE(render.waitForFinished(120000));
    ASSERT_EQ(render.exitCode(), 0);
    // pdftoppm counts pages from 1 and pads the number to the width of the page count: with 16
    // pages the first file is page-01.png.
    const int digits = QString::number(pages.pages.size()).size();
    int checked = 0;
    for (size_t p = 0; p < pages.pages.size(); ++p) {
        const QImage page(dir + QStringLiteral("/page-%1.png").arg(int(p) + 1, digits, 10, QLatin1Char('0')));
        ASSERT_FALSE(page.isNull()) << p;
        for (const ReportDrawItem& item : pages.pages[p].items) {
            if (item.kind != ReportDrawItem::Picture)
                continue;
            // The number in the file name leads back to the colour: c17.jpg gives 17. A picture
            // that landed on another page or in another box therefore shows the wrong colour.
            const int index = QFileInfo(item.imageFile).baseName().mid(1).toInt();
            // Item rectangles are in millimetres, and 25.4 mm are 30 pixels at this resolution.
            // The centre stays clear of blended edges.
            const QPointF centre = item.rect.center() * 30 / 25.4;
            const QColor got = page.pixelColor(centre.toPoint());
            const QColor want = colours[index];
            EXPECT_NEAR(got.red(), want.red(), 12) << "page " << p << " picture " << index;
            EXPECT_NEAR(got.green(), want.green(), 12) << "page " << p << " picture " << index;
            EXPECT_NEAR(got.blue(), want.blue(), 12) << "page " << p << " picture " << index;
            ++checked;
        }
    }
    // Without this count the loop would also pass if it had met no pictures at all.
    EXPECT_EQ(checked, rows);

    // A cut-off photograph far down the report stops the job with its name.
    const QByteArray bytes = [&] {
        QFile f(dir + "/c50.jpg");
        // ASSERT_TRUE cannot stand here, as it returns without a value and this lambda returns the
        // bytes.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    QFile cut(dir + "/c50.jpg");
    // Opening for writing empties the file, so its bytes had to be read beforehand.
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    const QString broken = dir + "/broken.pdf";
    try {
        // The pages laid out earlier are used again: their items hold only file names, so the
        // export reads the shortened file from disk.
        ExportReportToPdf(pages, broken, 1);
        ADD_FAILURE() << "no exception for the cut-off photograph";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), "Invalid Image.\nUnable to load " + dir + "/c50.jpg in report.");
    }
    EXPECT_FALSE(QFile::exists(broken));
}

// The pictures of each page are made ahead on worker threads and handed out
// once: a page asked for again, or one that is no page, is refused with an
// error instead of being waited for forever; pages asked for out of order,
// back to one passed by a jump, are made.
TEST(ReportPicturesTaken, EachPageOnceAndAPageAskedAgainIsRefused)
{
    const QString dir = TestEnv::makeTempDir();
    ReportPages pages;
    pages.pageSize = QSizeF(210, 297);
    for (int p = 0; p < 12; ++p) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(20 * p, 100, 200));
        const QString file = dir + QStringLiteral("/p%1.png").arg(p);
        ASSERT_TRUE(picture.save(file));
        ReportDrawItem item;
        item.kind = ReportDrawItem::Picture;
        item.rect = QRectF(10, 10, 64, 48);
        item.imageFile = file;
        item.imageName = file;
        ReportPage page;
        page.items.push_back(item);
        pages.pages.push_back(page);
    }
    // The valid pages are 0 to 11. An order counts as refused when any request in it fails, so the
    // pages before the last one may well be delivered.
    const struct {
        const char* what;
        std::vector<int> order;
        bool refused;
    } cases[] = {
        {"in order", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
        {"a jump ahead and back", {0, 9, 1, 2, 10}, false},
        {"a page asked again", {0, 1, 2, 1}, true},
        {"the page just taken again", {0, 0}, true},
        {"a page jumped to, asked again", {0, 9, 9}, true},
        {"past the last page", {0, 12}, true},
        {"before the first page", {-1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A wait that never ends fails here rather than holding up the suite.
        auto done = std::make_shared<std::promise<QString>>();
        std::future<QString> result = done->get_future();
        // The thread is detached because joining it would wait as long as the call itself does. It
        // owns copies of the order and of the shared promise, while pages is only referenced and
        // must live until the result is in.
        std::thread([&pages, order = c.order, done] {
            try {
                TakeReportPictures(pages, order, 150);
                done->set_value(QString());
            } catch (const std::exception& e) {
                // An exception leaving the thread function would end the whole program, so it is
                // handed over as text; an empty text means success.
                done->set_value(QString::fromUtf8(e.what()));
            }
        }).detach();
        if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting for pictures";
            // The thread may still be using pages, so the process ends at once, without returning
            // from the test and destroying them.
            std::_Exit(1);
        }
        const QString error = result.get();
        EXPECT_EQ(!error.isEmpty(), c.refused) << error.toStdString();
        if (c.refused) {
            // The beginning of the message tells a refused page from another failure, such as a
            // picture that could not be loaded.
            EXPECT_TRUE(error.startsWith(QStringLiteral("Internal error: the pictures of page"))) << error.toStdString();
        }
    }
}
