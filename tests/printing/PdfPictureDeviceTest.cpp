// Pictures encoded ahead of painting and written into the PDF as they are:
// the JPEG quality and resolution of each PDF quality, a cross-reference table
// that still points at every object, and stand-ins the device does not
// recognise, which pass through as Qt wrote them.
#include <gtest/gtest.h>

#include "ImageCodecs.h"
#include "ImagingTestSupport.h"
#include "ImgUtils.h"
#include "LanczosResampler.h"
#include "PdfPictureDevice.h"
#include "PrintingTestSupport.h"
#include "ReportData.h"
#include "ReportEngine.h"
#include "ReportModel.h"
#include "ReportRender.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Reports a failed open but still returns, with empty bytes, because a gtest ASSERT cannot be used
// in a function that returns a value.
QByteArray readAll(const QString& file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return f.readAll();
}


// Every in-use entry of the cross-reference table starts its object, and
// startxref points at the table. Returns the number of entries checked.
int checkCrossReferences(const QByteArray& pdf)
{
    // The keyword stands at the very end of a PDF, so the last 64 bytes are enough, and binary
    // data further up cannot match by chance. Latin-1 maps each byte to one character.
    const QRegularExpression start(QStringLiteral("startxref\\n(\\d+)"));
    const auto m = start.match(QString::fromLatin1(pdf.right(64)));
    EXPECT_TRUE(m.hasMatch());
    const qsizetype table = m.captured(1).toLongLong();
    EXPECT_TRUE(pdf.mid(table, 5) == "xref\n") << "startxref " << table;
    const qsizetype lineEnd = pdf.indexOf('\n', table + 5);
    // Reads the count from the line after "xref": with "xref\n0 10\n" the 7 skips "xref\n" and "0
    // ", leaving "10". This relies on a single section that starts at object 0.
    const int count = pdf.mid(table + 7, lineEnd - table - 7).toInt();
    EXPECT_GT(count, 1);
    int checked = 0;
    for (int i = 0; i < count; ++i) {
        // Entries are 20 bytes each: a ten-digit offset, a space, a five-digit generation, a
        // space, then the type at index 17, which is n for in use and f for free.
        const QByteArray entry = pdf.mid(lineEnd + 1 + qsizetype(i) * 20, 20);
        if (entry.at(17) != 'n')
            continue;
        const qsizetype offset = entry.left(10).toLongLong();
        // As the section starts at object 0, the index of the entry is also the object number that
        // must stand at the offset.
        EXPECT_TRUE(pdf.mid(offset).startsWith(QByteArray::number(i) + " 0 obj\n")) << "object " << i << " at " << offset;
        ++checked;
    }
    return checked;
}

// The pictures of a PDF as JPEG files, in page order.
QStringList extractJpegs(const QString& pdf, const QString& prefix)
{
    QProcess p;
    // With -j, pdfimages writes JPEG streams out as .jpg files without encoding them again, so
    // their bytes can be compared with an encoder's. Pictures stored in another way get another
    // extension and are not picked up below.
    p.start(QStringLiteral("pdfimages"), {QStringLiteral("-j"), pdf, prefix});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    QDir dir(QFileInfo(prefix).path());
    QStringList files;
    // The tool numbers its files with leading zeros, so sorting by name gives the order in the
    // PDF. The prefix must not be reused in one folder, or older files would be counted too.
    for (const QString& name : dir.entryList({QFileInfo(prefix).fileName() + "-*.jpg"}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// Mean difference of the colour channels of two pictures of the same size.
double meanDifference(const QImage& a, const QImage& b)
{
    EXPECT_EQ(a.size(), b.size());
    // 255 is the largest difference possible, so pictures of different sizes cannot pass as
    // similar.
    if (a.size() != b.size())
        return 255;
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // The average is taken over channels: a difference of 3 in red alone at each pixel gives 1.0.
    return total / (3.0 * a.width() * a.height());
}

// The colour in the middle of a rectangle (points) of page 1, rendered at 72 dpi.
QColor colourAt(const QString& pdf, const QString& dir, QPointF point)
{
    QProcess render;
    // At 72 dpi one point is one pixel, so the caller's position can be used directly on the
    // image. The file is overwritten by the next call in the same folder.
    render.start("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, dir + "/shot"});
    EXPECT_TRUE(render.waitForFinished(60000));
    const QImage page(dir + "/shot.png");
    EXPECT_FALSE(page.isNull());
    return page.pixelColor(point.toPoint());
}

// Provides a folder with a flat blue photograph and an empty database, and lays out pages from
// rows that the SELECT itself makes up. The photograph and the frame are both 4:3, so a picture
// fills the frame and its width is simply 2 inches times the resolution.
class PdfPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = TestEnv::makeTempDir();
        QImage photo(1600, 1200, QImage::Format_RGB32);
        photo.fill(QColor(30, 120, 200));
        ASSERT_TRUE(photo.save(dir + "/photo.jpg", "JPEG", 92));
        const QString db = dir + "/p.sqlite";
        MakeEmptyReportDatabase(db);
        // A fatal failure inside a helper returns only from that helper, so SetUp has to stop by
        // itself.
        if (HasFatalFailure())
            return;
        data = std::make_unique<SqliteReportDataProvider>(db);
    }

    // `rows` properties, each with its caption and the photograph in a 2 x 1.5 inch frame.
    ReportPages run(int rows)
    {
        // Counts from 1 up to the number of rows: with 5, the step from 4 adds 5, and then 5 > 5
        // is false. The comparison is written with > because the text goes into XML, where < would
        // open a tag.
        return runSelect(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE %1 > i) "
                                        "SELECT 'photo.jpg' AS Photo, 'Caption ' || i AS Caption FROM n")
                             .arg(rows));
    }

    // The rows of select (Photo, a file in dir, and Caption), each photograph in that frame.
    ReportPages runSelect(const QString& select)
    {
        // The select is put into the XML unescaped, so it must not contain < or &. Passing both
        // values to one arg() call fills them in a single pass, so a percent sign and digit in the
        // select is not taken for the folder's place.
        const ReportTemplate report = ReportTemplate::fromXml(QStringLiteral(R"(<VornReport>
 <DataView name="Pictures"><SQL>%1</SQL></DataView>
 <Band type="detail" height="60" dataView="Pictures">
  <DBText name="Caption" left="0" top="0" width="80" height="6" field="Caption"/>
  <DBImage name="Photo1" left="0" top="8" width="50.8" height="38.1" field="Photo" file="%2"/>
 </Band>
</VornReport>)")
                                                                  .arg(select, dir)
                                                                  .toUtf8());
        return RunReport(report, *data);
    }

    QString dir;
    std::unique_ptr<SqliteReportDataProvider> data;
};

TEST_F(PdfPictureTest, EachQualityWritesItsJpegQualityAtItsResolution)
{
    struct Case {
        int quality;
        int jpegQuality;
        int width;   // of the 2-inch frame
    };
    // The 1600-pixel photograph: 150, 200, 300 dpi, then its own size.
    const Case cases[] = {{0, 90, 300}, {1, 90, 400}, {2, 95, 600}, {3, 96, 1200}, {4, 98, 1600}};
    const ReportPages pages = run(5);
    // Five bands of this height need a second page, so pictures on more than one page are covered.
    ASSERT_EQ(pages.pages.size(), 2u);
    // The quantisation tables follow from the quality and not from the picture, so a tiny one is
    // enough to get the tables to compare with.
    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(Qt::gray);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        const QString pdf = dir + QStringLiteral("/q%1.pdf").arg(c.quality);
        ExportReportToPdf(pages, pdf, c.quality);
        EXPECT_EQ(pdfImageWidths(pdf), QList<int>(5, c.width));
        const QStringList jpegs = extractJpegs(pdf, dir + QStringLiteral("/q%1").arg(c.quality));
        ASSERT_EQ(jpegs.size(), 5);
        const QByteArray want = imagingtest::jpegQuantisationTables(imagecodecs::encodeJpeg(tiny, c.jpegQuality));
        // Two empty results would compare as equal and prove nothing.
        ASSERT_FALSE(want.isEmpty());
        for (const QString& jpeg : jpegs) {
            const QByteArray bytes = readAll(jpeg);
            EXPECT_EQ(imagingtest::jpegQuantisationTables(bytes), want) << jpeg.toStdString();
            QImage back;
            ASSERT_TRUE(back.loadFromData(bytes, "JPEG"));
            EXPECT_EQ(back.width(), c.width);
            const QColor centre = back.pixelColor(back.width() / 2, back.height() / 2);
            // JPEG is lossy, so the colour may move a little; the tolerance of 6 is far below the
            // distance to another channel's value.
            EXPECT_NEAR(centre.red(), 30, 6);
            EXPECT_NEAR(centre.green(), 120, 6);
            EXPECT_NEAR(centre.blue(), 200, 6);
        }
        EXPECT_GT(checkCrossReferences(readAll(pdf)), 10);
        const QString text = pdfText(pdf);
        for (int i = 1; i <= 5; ++i)
            EXPECT_TRUE(text.contains(QStringLiteral("Caption %1\n").arg(i))) << i;
        EXPECT_EQ(pdfPages(pdf), 2);
    }
}

TEST_F(PdfPictureTest, PhotographsOfEverySamplingGreyAndCmykPrintInTheirColours)
{
    // Flat colours with a white middle, so a colour moved or a picture turned
    // shows: JPEGs of every sampling, progressive, turned by EXIF, grey and
    // CMYK, each printed in a 2-inch frame at 200 dpi.
    using namespace imagingtest;
    auto picture = [](QRgb colour) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        image.fill(colour);
        QPainter p(&image);
        // The white part covers x 600 to 1000 and y 450 to 750. The centre sample (800, 600) falls
        // inside it and the one at an eighth (200, 150) outside, so each picture is tested on both
        // colours.
        p.fillRect(600, 450, 400, 300, Qt::white);
        return image;
    };
    QByteArray grey;
    {
        QBuffer buffer(&grey);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        // An 8-bit greyscale image is saved with a single component, which gives a source without
        // colour channels.
        ASSERT_TRUE(picture(qRgb(70, 70, 70)).convertToFormat(QImage::Format_Grayscale8).save(&buffer, "JPEG", 95));
    }
    // The width is the one expected in the PDF. At 200 dpi the frame is 400 x 300 pixels; the
    // turned picture stands 3:4, is limited by the height of 300 and so is 225 wide. The CMYK
    // source is one flat colour, so middle is false.
    struct Source { const char* name; QByteArray jpeg; QRgb colour; bool middle; int width; };
    const Source sources[] = {
        {"s420.jpg", sampledJpeg(picture(qRgb(200, 30, 40)), 2, 2, 92), qRgb(200, 30, 40), true, 400},
        {"s422.jpg", sampledJpeg(picture(qRgb(30, 160, 60)), 2, 1, 92), qRgb(30, 160, 60), true, 400},
        {"s444.jpg", sampledJpeg(picture(qRgb(40, 60, 210)), 1, 1, 92), qRgb(40, 60, 210), true, 400},
        {"progressive.jpg", sampledJpeg(picture(qRgb(120, 40, 160)), 2, 2, 92, true), qRgb(120, 40, 160), true, 400},
        {"turned.jpg", withExifOrientation(sampledJpeg(picture(qRgb(220, 180, 30)), 2, 2, 92), 6), qRgb(220, 180, 30), true, 225},
        {"grey.jpg", grey, qRgb(70, 70, 70), true, 400},
        {"cmyk.jpg", cmykJpeg(1600, 1200, 0, 100, 100, 0), qRgb(255, 0, 0), false, 400},
    };
    QStringList rows;
    for (const Source& s : sources) {
        writeAll(dir + "/" + s.name, s.jpeg);
        // UNION ALL keeps the rows as they are listed, while UNION could reorder them; the widths
        // and the pictures are matched to the sources by position.
        rows << QStringLiteral("SELECT '%1' AS Photo, 'Caption %1' AS Caption").arg(s.name);
    }
    const QString pdf = dir + "/kinds.pdf";
    ExportReportToPdf(runSelect(rows.join(" UNION ALL ")), pdf, 1);
    QList<int> widths;
    for (const Source& s : sources)
        widths << s.width;
    EXPECT_EQ(pdfImageWidths(pdf), widths);
    const QString text = pdfText(pdf);
    for (const Source& s : sources)
        EXPECT_TRUE(text.contains(QStringLiteral("Caption %1").arg(s.name))) << s.name;
    const QStringList jpegs = extractJpegs(pdf, dir + "/kinds");
    ASSERT_EQ(jpegs.size(), int(std::size(sources)));
    // The sources were encoded at 92 and 95, so finding the tables of 90 in each printed picture
    // shows that none was copied in with its own encoding.
    const QByteArray tables = imagingtest::jpegQuantisationTables(imagecodecs::encodeJpeg(picture(0), 90));
    for (size_t i = 0; i < std::size(sources); ++i) {
        const Source& s = sources[i];
        const QByteArray bytes = readAll(jpegs[int(i)]);
        EXPECT_EQ(imagingtest::jpegQuantisationTables(bytes), tables) << s.name;
        QImage back;
        ASSERT_TRUE(back.loadFromData(bytes, "JPEG")) << s.name;
        const QColor corner = back.pixelColor(back.width() / 8, back.height() / 8);
        const QColor middle = back.pixelColor(back.width() / 2, back.height() / 2);
        // A source without a white middle must show its own colour in the centre too.
        const QColor white = s.middle ? QColor(255, 255, 255) : QColor(s.colour);
        EXPECT_NEAR(corner.red(), qRed(s.colour), 6) << s.name;
        EXPECT_NEAR(corner.green(), qGreen(s.colour), 6) << s.name;
        EXPECT_NEAR(corner.blue(), qBlue(s.colour), 6) << s.name;
        EXPECT_NEAR(middle.red(), white.red(), 6) << s.name;
        EXPECT_NEAR(middle.green(), white.green(), 6) << s.name;
        EXPECT_NEAR(middle.blue(), white.blue(), 6) << s.name;
    }
}

TEST_F(PdfPictureTest, OrdinaryJpegsGoIntoThePdfFromTheirPlanes)
{
    // A YCbCr photograph printed smaller than it is goes in as its planes make
    // it (never turned into colours and back), one turned by EXIF too, the way
    // up; at quality 4 (its own size) the colour path makes them as before.
    using namespace imagingtest;
    const QImage photo = makePhoto(1600, 1200, 7);
    writeAll(dir + "/plain.jpg", sampledJpeg(photo, 2, 2, 92));
    writeAll(dir + "/turned.jpg", withExifOrientation(sampledJpeg(photo, 2, 2, 92), 6));
    const ReportPages pages = runSelect(QStringLiteral("SELECT 'plain.jpg' AS Photo, 'Caption 1' AS Caption "
                                                       "UNION ALL SELECT 'turned.jpg', 'Caption 2'"));
    struct Case { int quality, jpegQuality; QSize plain; bool fromPlanes; };
    const Case cases[] = {{1, 90, {400, 300}, true}, {3, 96, {1200, 900}, true}, {4, 98, {1600, 1200}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        const QString pdf = dir + QStringLiteral("/planes%1.pdf").arg(c.quality);
        ExportReportToPdf(pages, pdf, c.quality);
        const QStringList jpegs = extractJpegs(pdf, dir + QStringLiteral("/planes%1").arg(c.quality));
        ASSERT_EQ(jpegs.size(), 2);
        QSize made;
        // The callback ignores the size it is offered and asks for the expected one. The result is
        // made from the same file at the same quality, so identical bytes mean the export went by
        // way of the planes.
        const QByteArray planar = EncodeJpegSized(dir + "/plain.jpg", [&](QSize) { return c.plain; }, c.jpegQuality, made);
        ASSERT_EQ(made, c.plain);
        const QByteArray printed = readAll(jpegs[0]);
        // Compared in both directions: at quality 4 the bytes have to differ, which also shows
        // that this comparison can tell the two paths apart.
        EXPECT_EQ(printed == planar, c.fromPlanes);
        QImage back;
        ASSERT_TRUE(back.loadFromData(printed, "JPEG"));
        EXPECT_EQ(back.size(), c.plain);
        // The turned one the same way: standing, fitted to the frame's height,
        // the upright picture turned.
        const QByteArray turned = readAll(jpegs[1]);
        ASSERT_TRUE(back.loadFromData(turned, "JPEG"));
        // Standing pictures take the frame's full height and three quarters of it as width: 400 x
        // 300 becomes 225 x 300, and 1200 x 900 becomes 675 x 900. At its own size the picture is
        // 1200 x 1600.
        const QSize standing = c.fromPlanes ? QSize(c.plain.height() * 3 / 4, c.plain.height()) : QSize(1200, 1600);
        ASSERT_EQ(back.size(), standing);
        const QByteArray turnedPlanar = EncodeJpegSized(dir + "/turned.jpg", [&](QSize) { return standing; }, c.jpegQuality, made);
        ASSERT_EQ(made, standing);
        EXPECT_EQ(turned == turnedPlanar, c.fromPlanes);
        QImage upright;
        ASSERT_TRUE(upright.loadFromData(printed, "JPEG"));
        // The expected picture comes from the upright print, turned and then resampled: at quality
        // 1, 400 x 300 turns into 300 x 400 and shrinks to 225 x 300.
        const QImage expected = ResampleLanczos(imagecodecs::applyOrientation(upright.convertToFormat(QImage::Format_RGB32), 6),
                                                standing.width(), standing.height());
        const double near = meanDifference(back.convertToFormat(QImage::Format_RGB32), expected);
        // Mirroring both ways is a half turn, so this measures the match with an upside-down
        // picture. It must be at least five times worse than the right way up; the limit on near
        // alone could be met by a picture with too little detail to show its direction.
        const double far = meanDifference(back.convertToFormat(QImage::Format_RGB32), expected.mirrored(true, true));
        EXPECT_LE(near, 8.0);
        EXPECT_GE(far, 5 * near);
        EXPECT_EQ(pdfText(pdf).count(QStringLiteral("Caption ")), 2);
    }
}

TEST_F(PdfPictureTest, BlackAndWhiteAndTransparentPicturesKeepTheirOwnEncoding)
{
    // A 1-bit plan stays lossless black and white, a transparent logo keeps
    // its mask; the photograph beside them is a JPEG as before.
    QImage plan(200, 100, QImage::Format_Mono);
    // Index 0 is black and 1 is white, so the fill makes a white sheet and the loop draws one
    // black line across it.
    plan.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    plan.fill(1);
    for (int x = 20; x < 180; ++x)
        plan.setPixel(x, 50, 0);
    ASSERT_TRUE(plan.save(dir + "/plan.png", "PNG"));
    QImage logo(120, 80, QImage::Format_ARGB32);
    logo.fill(QColor(200, 0, 0, 100));
    ASSERT_TRUE(logo.save(dir + "/logo.png", "PNG"));
    const ReportTemplate report = ReportTemplate::fromXml(QStringLiteral(R"(<VornReport>
 <DataView name="Pictures"><SQL>SELECT 'plan.png' AS Photo UNION ALL SELECT 'logo.png' UNION ALL SELECT 'photo.jpg'</SQL></DataView>
 <Band type="detail" height="60" dataView="Pictures"><DBImage name="Photo1" left="0" top="0" width="50.8" height="38.1" field="Photo" file="%1"/></Band>
</VornReport>)")
                                                              .arg(dir)
                                                              .toUtf8());
    const QString pdf = dir + "/kinds.pdf";
    ExportReportToPdf(RunReport(report, *data), pdf, 1);
    QProcess list;
    list.start("pdfimages", {"-list", pdf});
    ASSERT_TRUE(list.waitForFinished(60000));
    QStringList rows;
    // The first two lines of the listing are the headings and a rule. The columns kept are type,
    // width, height, colour space, bits per component and encoding; index 8 is the last one read,
    // hence the test on the size.
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n').mid(2)) {
        const QStringList cols = line.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        if (cols.size() > 8)
            rows << QStringList{cols[2], cols[3], cols[4], cols[5], cols[7], cols[8]}.join(' ');
    }
    // At quality 1 the photograph shrinks to 400 x 300, while the plan and the logo are already
    // smaller than their frames need and keep their sizes. In the encoding column, "image" means a
    // lossless one.
    EXPECT_EQ(rows.join(" | ").toStdString(),
              "image 200 100 gray 1 image | image 120 80 rgb 8 jpeg | smask 120 80 gray 8 image | image 400 300 rgb 8 jpeg");
    EXPECT_GT(checkCrossReferences(readAll(pdf)), 5);
}

TEST_F(PdfPictureTest, DeviceReplacesStandInsItKnowsAndPassesTheRestThrough)
{
    // A red picture encoded ahead for the left box, a half-transparent one Qt
    // writes itself (with its mask) for the right box.
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    const QByteArray redJpeg = imagecodecs::encodeJpeg(red, 90);
    QImage veiled(40, 30, QImage::Format_ARGB32);
    veiled.fill(QColor(20, 200, 20, 128));

    const QString pdf = dir + "/device.pdf";
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Sits between the PDF writer and the file. It is declared outside the writer's block, so it
    // outlives the writer that writes through it.
    PdfPictureDevice device(&out);
    {
        QPdfWriter writer(&device);
        // Makes one painter unit one point, so the rectangles below are in the same units as
        // colourAt.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.drawText(QPointF(50, 40), QStringLiteral("Both pictures"));
        // Its single pixel does not matter for the layout: the rectangle drawn to decides the
        // place and size on the page, and the encoded picture takes over both.
        QImage standIn(1, 1, QImage::Format_RGB32);
        standIn.fill(Qt::white);
        device.beginPicture();
        painter.drawImage(QRectF(50, 100, 150, 100), standIn);
        EXPECT_TRUE(device.endPicture(redJpeg, red.size()));
        device.beginPicture();
        painter.drawImage(QRectF(300, 100, 150, 100), veiled);
        // The transparent image comes with a mask, so it is not the simple object the device
        // replaces. The JPEG offered is ignored and false tells the caller that Qt's own picture
        // went in.
        EXPECT_FALSE(device.endPicture(redJpeg, red.size()));
        // Has to come before painter.end(), which makes the writer put out the cross-reference
        // table. The device must catch that part to correct its offsets, and finish() can only do
        // so once it is complete.
        device.beginTail();
        painter.end();
        EXPECT_TRUE(device.finish());
    }
    out.close();
    EXPECT_EQ(device.replaced(), 1);

    EXPECT_GT(checkCrossReferences(readAll(pdf)), 5);
    // The replaced picture at its own size; Qt's own with its soft mask.
    QProcess list;
    list.start("pdfimages", {"-list", pdf});
    ASSERT_TRUE(list.waitForFinished(60000));
    const QString listed = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_TRUE(listed.contains(QRegularExpression(" image +300 +200 +rgb"))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QRegularExpression(" image +40 +30 +rgb"))) << listed.toStdString();
    EXPECT_TRUE(listed.contains(QRegularExpression(" smask +40 +30 "))) << listed.toStdString();
    EXPECT_TRUE(pdfText(pdf).contains("Both pictures"));
    // Both samples are the centres of their boxes: 50 + 75 and 300 + 75 across, 100 + 50 down.
    const QColor left = colourAt(pdf, dir, QPointF(125, 150));
    EXPECT_NEAR(left.red(), 220, 8);
    EXPECT_NEAR(left.green(), 20, 8);
    // Alpha 128 is about 0.502, so green is 200 * 0.502 + 255 * 0.498, about 227, and red is 20 *
    // 0.502 + 127, about 137. An opaque picture would give 200 and 20, so the mask must have been
    // applied.
    const QColor right = colourAt(pdf, dir, QPointF(375, 150));
    EXPECT_NEAR(right.green(), 227, 10);   // half green over white
    EXPECT_NEAR(right.red(), 137, 10);
}

TEST_F(PdfPictureTest, DeviceTailsPassAsTheyCameUnlessOffsetsMustMove)
{
    // A picture object in the form the device recognises: one pixel, JPEG filter, and a length
    // kept in the object that follows, here 4 for "ABCD".
    const QByteArray standIn = "7 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Width 1\n/Height 1\n/BitsPerComponent 8\n"
                               "/ColorSpace /DeviceRGB\n/Length 8 0 R\n/Filter /DCTDecode\n>>\nstream\nABCD\nendstream\nendobj\n"
                               "8 0 obj\n4\nendobj\n";
    // Nothing replaced: any tail is written unchanged.
    {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        PdfPictureDevice device(&out);
        device.write("%PDF-1.4\n");
        device.beginTail();
        device.write("no table here\n");
        // With nothing replaced no offset has moved, so the missing table is no reason to fail.
        EXPECT_TRUE(device.finish());
        EXPECT_EQ(bytes, QByteArray("%PDF-1.4\nno table here\n"));
    }
    // A stand-in whose caught bytes are cut short is written as it came.
    {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        PdfPictureDevice device(&out);
        device.beginPicture();
        // Leaves out the last three bytes, so the closing endobj of the length object is
        // incomplete.
        device.write(standIn.left(standIn.size() - 3));
        EXPECT_FALSE(device.endPicture("JPEGBYTES", QSize(3, 2)));
        EXPECT_EQ(bytes, standIn.left(standIn.size() - 3));
        EXPECT_EQ(device.replaced(), 0);
    }
    // Replaced, then a table: each offset after the picture moves by what it added.
    {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        PdfPictureDevice device(&out);
        const QByteArray head = "%PDF-1.4\n";
        device.write(head);
        device.beginPicture();
        device.write(standIn);
        ASSERT_TRUE(device.endPicture("JPEGBYTES", QSize(3, 2)));
        // Positions are worked out from the unreplaced picture, because the PDF writer counts the
        // bytes it handed over and does not know that the device wrote others.
        const qint64 after = head.size() + standIn.size();
        const QByteArray last = "9 0 obj\n<< >>\nendobj\n";
        const qint64 lengthAt = head.size() + standIn.indexOf("8 0 obj");
        // Ten entries: object 0 and six more are free, then 7, 8 and 9 are in use. The offsets are
        // padded to ten digits because entries have a fixed length of 20 bytes.
        const QByteArray table = "xref\n0 10\n0000000000 65535 f \n"
                                 + QByteArray("0000000000 65535 f \n").repeated(6)
                                 + QByteArray::number(head.size()).rightJustified(10, '0') + " 00000 n \n"
                                 + QByteArray::number(lengthAt).rightJustified(10, '0') + " 00000 n \n"
                                 + QByteArray::number(after).rightJustified(10, '0') + " 00000 n \n"
                                 + "trailer\n<<\n/Size 10\n>>\nstartxref\n"
                                 + QByteArray::number(after + last.size()) + "\n%%EOF\n";
        device.beginTail();
        device.write(last + table);
        ASSERT_TRUE(device.finish());
        EXPECT_TRUE(bytes.contains("/Width 3\n/Height 2\n"));
        // The length object must follow the new data: "JPEGBYTES" has 9 bytes where there were 4.
        EXPECT_TRUE(bytes.contains("stream\nJPEGBYTES\nendstream\nendobj\n8 0 obj\n9\nendobj\n"));
        // Run on the finished bytes, this proves that objects 7, 8 and 9 are found where the table
        // says and that startxref was moved too.
        EXPECT_EQ(checkCrossReferences(bytes), 3);
    }
    // Replaced, then a tail without a table: refused, nothing of it written.
    {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        PdfPictureDevice device(&out);
        device.beginPicture();
        device.write(standIn);
        ASSERT_TRUE(device.endPicture("JPEGBYTES", QSize(3, 2)));
        const qsizetype before = bytes.size();
        device.beginTail();
        device.write("9 0 obj\n<< >>\nendobj\ntrailer\n");
        // The same kind of tail passes in the first block; here a picture has changed size, and
        // without a table the offsets cannot be put right. The caller has to check this result, as
        // the file is left without its end.
        EXPECT_FALSE(device.finish());
        EXPECT_EQ(bytes.size(), before);
    }
}

} // namespace
