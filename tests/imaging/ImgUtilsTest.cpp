/*
 * Exercises loading, saving, resizing, logo stamping and the two ways of making JPEGs: through
 * colour bitmaps and straight from the luma and chroma planes. The tests that need files build
 * their pictures with the imagingtest helpers, write them into a folder from TestEnv::makeTempDir,
 * run a routine on them and judge the bitmap, the header information or the bytes that come back.
 * Lossless results are compared exactly, and lossy ones against a reference within a stated
 * tolerance. Failures are checked by message through messageOf, usually along with proof that the
 * caller's bitmap or the destination file is unchanged. Several tests write files that later steps
 * of the same test read again, so statements can't be reordered freely.
 */
#include "GraphicFx.h"
#include "ImageCodecs.h"
#include "ImagingTestSupport.h"
#include "ImgUtils.h"
#include "LanczosResampler.h"
#include "TestEnv.h"
#include "VornException.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <utility>

using namespace imagingtest;

namespace {

// Runs the call and hands back the text of the VornException it raises, or a null string when it
// returns normally. An exception of another type is not caught here and fails the test. Since a
// call that succeeds also gives an empty text, the tests compare with a message or ask that the
// result is not empty.
QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VornException& e) {
        return e.message();
    }
    return QString();
}

QString savedJpeg(const QString& dir, const QImage& picture, const QString& name = QStringLiteral("photo.jpg"),
                  int quality = 95)
{
    // SaveImage takes the bitmap by reference and flattens it in place, so a copy goes in and the
    // caller's picture stays as it was.
    QImage copy = picture;
    const QString path = dir + QLatin1Char('/') + name;
    SaveImage(path, copy, quality, ImageFormatJpeg, OpaqueWhite);
    return path;
}

// Big single-colour blocks survive JPEG well enough to be told apart exactly.
QImage quadrants(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // With 64 x 32 the borders lie at x = 32 and y = 16. Red, green, blue and white each
            // fill one corner, so every one of the eight EXIF orientations gives a different
            // arrangement and none can be mistaken for another.
            const bool left = x < w / 2, top = y < h / 2;
            image.setPixel(x, y, top ? (left ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                     : (left ? qRgb(0, 0, 255) : qRgb(255, 255, 255)));
        }
    return image;
}

// The colour nearest to a pixel among the four quadrant colours.
QRgb nearestQuadrantColour(QRgb c)
{
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    QRgb best = colours[0];
    int bestDist = INT_MAX;
    // The distance is the sum of the three channel differences. For (250, 8, 3) red gives 5 + 8 +
    // 3 = 16 and green 250 + 247 + 3 = 500, so red wins. The strict comparison keeps the earlier
    // colour on a tie.
    for (QRgb k : colours) {
        const int d = std::abs(qRed(k) - qRed(c)) + std::abs(qGreen(k) - qGreen(c)) + std::abs(qBlue(k) - qBlue(c));
        if (d < bestDist) {
            bestDist = d;
            best = k;
        }
    }
    return best;
}

// The picture as it should look after the EXIF orientation is applied.
QImage oriented(const QImage& image, int orientation)
{
    QTransform t;
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    // Turning clockwise and then mirroring left to right moves pixel (x, y) to (y, x), which is
    // orientation 5. The order matters: mirroring first would give orientation 7 instead.
    // Orientations 5 to 8 swap the sides, so 64 x 32 becomes 32 x 64.
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8: return image.transformed(QTransform().rotate(270));
    // Orientation 1 means stored as displayed, and any other value outside 2 to 8 is treated the
    // same way.
    default: return image;
    }
}

} // namespace

TEST(ImgUtils, ScaleHeightWidthFitsWithoutEnlarging)
{
    struct Case { int hIn, wIn, maxH, maxW, hOut, wOut; };
    // Heights come before widths here, as in the call. The tighter side decides and the other
    // follows by ratio: 4000 high and 3000 wide into 768 x 500 would be 576 wide by its height,
    // which is too much, so the width 500 rules and the height is 4000 * 500 / 3000 = 666.7,
    // rounded to 667. A box of 0 x 0 still gives 1 x 1.
    const Case cases[] = {
        {100, 400, 50, 50, 13, 50},     // landscape: 12.5 rounds up
        {400, 100, 50, 50, 50, 13},     // portrait
        {300, 300, 100, 200, 100, 100}, // square fits by its height
        {300, 300, 200, 100, 100, 100}, // ... and by its width when that is smaller
        {1, 1000, 10, 10, 1, 10},       // never 0
        {1000, 1, 10, 10, 10, 1},
        {80, 100, 200, 200, 80, 100},   // already fits: unchanged
        {200, 200, 200, 200, 200, 200},
        {600, 800, 768, 1024, 600, 800},
        {3000, 4000, 768, 1024, 768, 1024},
        {3000, 4000, 600, 1024, 600, 800}, // landscape limited by the height
        {4000, 3000, 768, 1024, 768, 576},
        {4000, 3000, 768, 500, 667, 500},  // portrait limited by the width
        {3, 5, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        // No case expects -7, so an output the routine forgot to set can't pass by accident, nor
        // can a value left over from the previous case.
        int h = -7, w = -7;
        ScaleHeightWidth(c.hIn, c.wIn, c.maxH, c.maxW, h, w);
        EXPECT_EQ(h, c.hOut) << c.hIn << "x" << c.wIn << " into " << c.maxH << "x" << c.maxW;
        EXPECT_EQ(w, c.wOut) << c.hIn << "x" << c.wIn << " into " << c.maxH << "x" << c.maxW;
    }
    int h = 0, w = 0;
    // A zero or negative source side is refused, and the one text serves whichever side is at
    // fault: the pair {10, 0} has a good height and a bad width.
    for (auto bad : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-1, 10}}) {
        EXPECT_EQ(messageOf([&] { ScaleHeightWidth(bad.first, bad.second, 5, 5, h, w); }),
                  QStringLiteral("Internal error: Illegal heightIn in ScaleHeightWidth()"));
    }
    // Pins the type as well as the text. As messageOf caught the same error above, EInternalError
    // has to remain a VornException for these checks to hold.
    EXPECT_THROW(ScaleHeightWidth(0, 10, 5, 5, h, w), EInternalError);
}

TEST(ImgUtils, SaveImageChecksTheExtensionInAnyCase)
{
    const QString dir = TestEnv::makeTempDir();
    QImage picture = makePhoto(16, 12);
    SaveImage(dir + "/photo.JPG", picture, 90, ImageFormatJpeg, OpaqueWhite);
    // A JPEG opens with the start-of-image marker FF D8, and the next marker begins with FF again.
    // Checking the bytes shows that the format asked for was really written, not just a file of
    // that name.
    EXPECT_TRUE(readAll(dir + "/photo.JPG").startsWith("\xFF\xD8\xFF"));
    SaveImage(dir + "/photo.jpeg", picture, 90, ImageFormatJpeg, OpaqueWhite);
    EXPECT_TRUE(QFileInfo::exists(dir + "/photo.jpeg"));
    // The PNG format takes .ping as an extension beside .png, and the content is an ordinary PNG.
    SaveImage(dir + "/photo.ping", picture, 90, ImageFormatPng, OpaqueWhite);
    EXPECT_TRUE(readAll(dir + "/photo.ping").startsWith("\x89PNG"));
    SaveImage(dir + "/photo.PNG", picture, 90, ImageFormatPng, OpaqueWhite);
    EXPECT_TRUE(readAll(dir + "/photo.PNG").startsWith("\x89PNG"));

    const QString png = dir + "/photo.png";
    // The text is compared to the letter, including its two spaces after "extension", so a
    // reworded message in SaveImage needs the same change here.
    EXPECT_EQ(messageOf([&] { SaveImage(png, picture, 90, ImageFormatJpeg, OpaqueWhite); }),
              "Internal error in SaveImage(): File extension  of image \"" + png + "\" is not a jpeg extension.");
    const QString jpg = dir + "/other.jpg";
    EXPECT_EQ(messageOf([&] { SaveImage(jpg, picture, 90, ImageFormatPng, OpaqueWhite); }),
              "Internal error in SaveImage(): File extension  of image \"" + jpg + "\" is not a ping extension.");
    // The extension is checked before the file is opened for writing, so a refused save leaves
    // nothing behind.
    EXPECT_FALSE(QFileInfo::exists(png));
    EXPECT_FALSE(QFileInfo::exists(jpg));
}

TEST(ImgUtils, SaveImageFlattensTransparencyOntoTheBackground)
{
    const QString dir = TestEnv::makeTempDir();
    QImage picture(4, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));       // transparent
    picture.setPixel(1, 0, qRgba(200, 100, 0, 128)); // half
    picture.setPixel(2, 0, qRgba(10, 20, 30, 255));  // opaque
    picture.setPixel(3, 0, qRgba(255, 0, 0, 1));
    // The save flattens the bitmap it is given, so it works on a copy and the original keeps its
    // transparency for the green background further down.
    QImage png = picture;
    SaveImage(dir + "/flat.png", png, 100, ImageFormatPng, OpaqueWhite);
    // The bitmap passed in is flattened too.
    EXPECT_EQ(png.pixel(0, 0), qRgba(255, 255, 255, 255));
    // At alpha 128 the white background counts 127 parts in 255. Red is (32385 + 25600) / 255 =
    // 227, green (32385 + 12800) / 255 = 177 and blue 32385 / 255 = 127. The division truncates,
    // so a blend that rounds differently would fail here.
    EXPECT_EQ(png.pixel(1, 0), qRgba((255 * 127 + 200 * 128) / 255, (255 * 127 + 100 * 128) / 255, (255 * 127) / 255, 255));
    EXPECT_EQ(png.pixel(2, 0), qRgba(10, 20, 30, 255));
    QImage back;
    ASSERT_TRUE(LoadImage(back, dir + "/flat.png"));
    // PNG is lossless, so the file must hold exactly the flattened bitmap. This also covers the
    // fourth pixel, whose alpha of 1 has no check of its own.
    EXPECT_EQ(maxChannelDiff(back, png), 0);

    // Onto another background colour.
    QImage green = picture;
    SaveImage(dir + "/green.png", green, 100, ImageFormatPng, qRgb(0, 255, 0));
    ASSERT_TRUE(LoadImage(back, dir + "/green.png"));
    // qRgb sets alpha to 255, so this asks for an opaque pixel as well as a green one.
    EXPECT_EQ(back.pixel(0, 0), qRgb(0, 255, 0));

    // JPEG: a transparent picture comes out white.
    QImage clear = makeFlat(32, 32, qRgba(0, 0, 0, 0));
    SaveImage(dir + "/clear.jpg", clear, 90, ImageFormatJpeg, OpaqueWhite);
    ASSERT_TRUE(LoadImage(back, dir + "/clear.jpg"));
    // JPEG coding may round a flat white by one level, hence the small tolerance where the PNG
    // checks above ask for none.
    EXPECT_LE(maxChannelDiff(back, makeFlat(32, 32, qRgb(255, 255, 255))), 1);
}

TEST(ImgUtils, SavedFilesAreDeterministicAndCarryNoMetadata)
{
    const QString dir = TestEnv::makeTempDir();
    const QImage photo = makePhoto(120, 90);
    // A source with an EXIF block: none of it may reach the saved file.
    const QString source = savedJpeg(dir, photo, "source.jpg");
    // Orientation 1 leaves the pixels alone, so the block changes nothing in the loaded picture
    // and only its presence in a saved file could give it away.
    writeAll(source, withExifOrientation(readAll(source), 1));
    QImage loaded;
    ASSERT_TRUE(LoadImage(loaded, source));

    // Both rounds start from the same loaded pixels, in copies because saving may alter the
    // bitmap. The files must then agree byte for byte, which a time stamp or any other varying
    // content would break.
    for (int round = 0; round < 2; ++round) {
        QImage a = loaded, b = loaded;
        SaveImage(dir + QStringLiteral("/a%1.jpg").arg(round), a, 85, ImageFormatJpeg, OpaqueWhite);
        SaveImage(dir + QStringLiteral("/a%1.png").arg(round), b, 85, ImageFormatPng, OpaqueWhite);
    }
    const QByteArray jpeg = readAll(dir + "/a0.jpg");
    EXPECT_EQ(jpeg, readAll(dir + "/a1.jpg"));
    EXPECT_EQ(readAll(dir + "/a0.png"), readAll(dir + "/a1.png"));
    EXPECT_FALSE(jpeg.contains("Exif"));
    // FF E1 opens the application segment that carries EXIF data. Inside the compressed scan an FF
    // byte is followed by 00 or a restart marker, so a plain byte search does not stumble over
    // picture data there.
    EXPECT_EQ(jpeg.indexOf("\xFF\xE1"), -1);
    EXPECT_EQ(jpeg.indexOf("\xFF\xFE"), -1); // no comment
    // Quality is honoured: a lower quality gives a smaller file.
    QImage c = loaded;
    SaveImage(dir + "/low.jpg", c, 20, ImageFormatJpeg, OpaqueWhite);
    EXPECT_LT(readAll(dir + "/low.jpg").size(), jpeg.size());

    // PNG: only the picture's own chunks, every row Paeth-filtered.
    const QByteArray png = readAll(dir + "/a0.png");
    const QList<QByteArray> chunks = pngChunks(png);
    // The smallest valid layout is one IHDR, at least one IDAT and the closing IEND.
    ASSERT_GE(chunks.size(), 3);
    EXPECT_EQ(chunks.first(), "IHDR");
    EXPECT_EQ(chunks.last(), "IEND");
    QByteArray idat;
    // The chunks start after the 8 bytes of the PNG signature.
    qsizetype pos = 8;
    while (pos + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        const QByteArray type = png.mid(pos + 4, 4);
        EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND") << type.constData();
        if (type == "IDAT")
            idat += png.mid(pos + 8, length);
        // A chunk is its data plus 12 bytes: 4 for the length, 4 for the type and 4 for the
        // checksum. The length field counts the data alone.
        pos += 12 + qsizetype(length);
    }
    // Each row is stored as one filter byte followed by its pixels, here 1 + 360 = 361 bytes. The
    // size check below therefore also proves that no alpha channel was written for an opaque
    // picture.
    const int rowBytes = 1 + 120 * 3; // RGB, 8 bits
    // qUncompress wants the unpacked size as four big-endian bytes in front of the zlib stream,
    // and a PNG does not store them. The size is 361 * 90 = 32490. The IDAT parts had to be joined
    // first, because together they form one single stream.
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(quint32(rowBytes * 90), sized.data());
    const QByteArray raw = qUncompress(sized + idat);
    ASSERT_EQ(raw.size(), rowBytes * 90);
    // The filter byte stands at the start of each row, and type 4 is Paeth.
    for (int y = 0; y < 90; ++y)
        EXPECT_EQ(int(raw[y * rowBytes]), 4) << "row " << y;
}

TEST(ImgUtils, SaveImageRefusesAnEmptyBitmapAndKeepsTheOldFile)
{
    const QString dir = TestEnv::makeTempDir();
    const QString path = savedJpeg(dir, makePhoto(40, 30));
    const QByteArray before = readAll(path);
    QImage empty;
    EXPECT_EQ(messageOf([&] { SaveImage(path, empty, 90, ImageFormatJpeg, OpaqueWhite); }),
              "Unable to save image \"" + path + "\": the picture is empty.");
    // A refused save must not have truncated or replaced the picture that was already there.
    EXPECT_EQ(readAll(path), before);
    // A folder that does not exist: a clear message, nothing written.
    QImage photo = makePhoto(8, 8);
    const QString nowhere = dir + "/missing/photo.jpg";
    // Only the start of the message is fixed, since the reason after it is left open.
    EXPECT_TRUE(messageOf([&] { SaveImage(nowhere, photo, 90, ImageFormatJpeg, OpaqueWhite); })
                    .startsWith("Unable to save image \"" + nowhere + "\""));
    // The one match is the picture saved at the start. Hidden files are listed too, so a leftover
    // temporary file ending in .jpg would be counted.
    EXPECT_TRUE(QDir(dir).entryList({"*.jpg"}, QDir::Files | QDir::Hidden).size() == 1);
}

TEST(ImgUtils, LoadsEveryStillFormatOfTheStack)
{
    const QString dir = TestEnv::makeTempDir();
    // Few colours, so that the GIF palette holds them all.
    QImage picture(37, 23, QImage::Format_ARGB32);
    // The three channels take 8, 4 and 5 values, so there are at most 8 * 4 * 5 = 160 colours,
    // which fit into a GIF palette of 256. With more colours the exact comparison below could not
    // hold for that format.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            picture.setPixel(x, y, qRgb((x % 8) * 30, (y % 4) * 60, ((x + y) % 5) * 60));

    // The write function makes the file at the path it is given and reports success. A colorDepth
    // of 0 means the code is not checked for that format.
    struct Case {
        const char* name;
        std::function<bool(const QString&)> write;
        int colorDepth;
    };
    // Each writer has to be lossless, because the loop asks for a difference of 0. The expected
    // code is 6 for the formats that store full colour and 3 for GIF, whose pixels are palette
    // indices.
    const Case cases[] = {
        {"p.png", [&](const QString& f) { QImage c = picture; SaveImage(f, c, 100, ImageFormatPng, OpaqueWhite); return true; }, 6},
        {"p.bmp", [&](const QString& f) { return picture.convertToFormat(QImage::Format_RGB32).save(f, "BMP"); }, 6},
        {"p.tif", [&](const QString& f) { return picture.convertToFormat(QImage::Format_RGB32).save(f, "TIFF"); }, 6},
        {"p.webp", [&](const QString& f) { QImageWriter w(f, "webp"); w.setQuality(100); return w.write(picture.convertToFormat(QImage::Format_RGB32)); }, 0},
        {"p.gif", [&](const QString& f) { return writeGif(picture, f); }, 3},
        {"p.jp2", [&](const QString& f) { return writeJpeg2000(picture, f, true); }, 6},
        {"p.j2k", [&](const QString& f) { return writeJpeg2000(picture, f, false); }, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + "/" + c.name;
        ASSERT_TRUE(c.write(path));
        QImage loaded;
        ASSERT_TRUE(LoadImage(loaded, path));
        // Whatever layout the file has, a loaded bitmap comes in this one format, so callers can
        // work on its 32-bit pixels directly.
        EXPECT_EQ(loaded.format(), QImage::Format_ARGB32);
        EXPECT_EQ(maxChannelDiff(loaded, picture), 0);
        TImageFileInfo info;
        // No code is negative, so a depth that was never filled in shows up in the check below.
        info.ColorDepth = -5;
        ASSERT_TRUE(GetImageFileInfo(path, info, true));
        EXPECT_EQ(info.Width, 37);
        EXPECT_EQ(info.Height, 23);
        if (c.colorDepth) {
            EXPECT_EQ(info.ColorDepth, c.colorDepth);
        }
        // Recognised by content, whatever the extension says.
        const QString renamed = path + ".dat";
        // The copy has an extension that tells nothing, so the loader can only go by the first
        // bytes of the file.
        ASSERT_TRUE(QFile::copy(path, renamed));
        QImage again;
        ASSERT_TRUE(LoadImage(again, renamed));
        EXPECT_EQ(maxChannelDiff(again, picture), 0);
    }
}

TEST(ImgUtils, ColourDepthFollowsTheHeaderLayout)
{
    const QString dir = TestEnv::makeTempDir();
    const QImage photo = makePhoto(20, 10);
    struct Case { const char* name; QImage image; const char* format; int depth; };
    QImage mono = photo.convertToFormat(QImage::Format_Mono);
    // The code follows the bits per pixel in the file: 1 bit gives 1, 8 bits of grey or palette
    // give 3, 24 bits give 6 and 32 bits give 7. The one translucent pixel in rgba.png gives that
    // picture a real need for an alpha channel.
    const Case cases[] = {
        {"grey.jpg", photo.convertToFormat(QImage::Format_Grayscale8), "JPEG", 3},
        {"colour.jpg", photo, "JPEG", 6},
        {"rgb.png", photo.convertToFormat(QImage::Format_RGB32), "PNG", 6},
        {"rgba.png", [&] { QImage a = photo; a.setPixel(0, 0, qRgba(1, 2, 3, 4)); return a; }(), "PNG", 7},
        {"grey.png", photo.convertToFormat(QImage::Format_Grayscale8), "PNG", 3},
        {"mono.png", mono, "PNG", 1},
        {"mono.bmp", mono, "BMP", 1},
        {"palette.bmp", photo.convertToFormat(QImage::Format_Indexed8), "BMP", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.image.save(dir + "/" + c.name, c.format));
        TImageFileInfo info;
        ASSERT_TRUE(GetImageFileInfo(dir + "/" + c.name, info, true));
        EXPECT_EQ(info.ColorDepth, c.depth);
        EXPECT_EQ(info.Width, 20);
        EXPECT_EQ(info.Height, 10);
    }
    // A product without a code leaves the field as the caller set it.
    ASSERT_TRUE(photo.convertToFormat(QImage::Format_RGBA64).save(dir + "/deep.png", "PNG"));
    TImageFileInfo info;
    // Four channels of 16 bits make 64 bits per pixel, for which there is no code. The value 42 is
    // no code either, so finding it again proves that the field was not touched.
    info.ColorDepth = 42;
    ASSERT_TRUE(GetImageFileInfo(dir + "/deep.png", info, true));
    EXPECT_EQ(info.ColorDepth, 42);
    // These go straight to the mapping for depths that no file above has. 0 stands for a depth
    // without a code, and that is when GetImageFileInfo leaves the field alone.
    EXPECT_EQ(ColorDepthCode(15), 4);
    EXPECT_EQ(ColorDepthCode(16), 5);
    EXPECT_EQ(ColorDepthCode(4), 2);
    EXPECT_EQ(ColorDepthCode(48), 0);
}

TEST(ImgUtils, JpegDecodesAtTheScaleTheHintAllows)
{
    const QString dir = TestEnv::makeTempDir();
    const QImage photo = makePhoto(800, 600);
    const QString path = savedJpeg(dir, photo);
    struct Case { int maxH, maxW; QSize expected; };
    // The hint is given as height, then width. The picture is first fitted into that box, and the
    // smallest of 1/1, 1/2, 1/4 and 1/8 that is not below the fitted size is taken. For {76, 101}
    // the fit is 101 x 76, one pixel more than the 100 x 75 of 1/8, so 1/4 is used.
    const Case cases[] = {
        {0, 0, {800, 600}},
        {300, 0, {800, 600}},      // one side only: no hint
        {2000, 2000, {800, 600}},  // larger than the picture
        {300, 400, {400, 300}},    // 1/2
        {150, 200, {200, 150}},    // 1/4
        {75, 100, {100, 75}},      // 1/8
        {76, 101, {200, 150}},     // 1/8 would be too small
        {10, 10, {100, 75}},       // never below 1/8
        {600, 300, {400, 300}},    // portrait box: fitted 300 x 225 -> 1/2
    };
    for (const Case& c : cases) {
        QImage loaded;
        ASSERT_TRUE(LoadImage(loaded, path, c.maxH, c.maxW));
        EXPECT_EQ(loaded.size(), c.expected) << c.maxH << "x" << c.maxW;
    }
    // The reduced decode is the same picture: close to the full decode resampled.
    QImage full, quarter;
    ASSERT_TRUE(LoadImage(full, path));
    ASSERT_TRUE(LoadImage(quarter, path, 150, 200));
    // ResampleLanczos takes the width first, while the hint of LoadImage above has the height
    // first. Both mean 200 x 150 here.
    const QImage reference = ResampleLanczos(full, 200, 150);
    qint64 total = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            total += std::abs(qGreen(reference.pixel(x, y)) - qGreen(quarter.pixel(x, y)));
    // The two pictures are reduced by different filters, so they are compared by their mean
    // difference in green, not pixel by pixel. A shifted or wrongly scaled decode would rise well
    // above four levels on this fine noise.
    EXPECT_LT(double(total) / (200 * 150), 4.0);
}

TEST(ImgUtils, ExifOrientationIsAppliedAtLoad)
{
    const QString dir = TestEnv::makeTempDir();
    const QImage picture = quadrants(64, 32);
    const QByteArray plain = readAll(savedJpeg(dir, picture, "plain.jpg", 100));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString path = dir + QStringLiteral("/o%1.jpg").arg(orientation);
        writeAll(path, withExifOrientation(plain, orientation));
        const QImage expected = oriented(picture, orientation);
        // A hint of 0 decodes at full size. With 16 the 64 x 32 picture is fitted to 16 x 8,
        // exactly a quarter, so the orientation is tested together with a reduced decode.
        for (int hint : {0, 16}) {
            QImage loaded;
            ASSERT_TRUE(LoadImage(loaded, path, hint, hint));
            const QSize want = hint ? expected.size() / 4 : expected.size();
            ASSERT_EQ(loaded.size(), want);
            // The centre of each quadrant has the expected colour.
            for (int qy = 0; qy < 2; ++qy)
                for (int qx = 0; qx < 2; ++qx) {
                    // Quadrant centres lie at one and three quarters of each side: 16 and 48 of
                    // 64, or 4 and 12 of 16. The same relative points are taken from the reduced
                    // and the full picture, far from the borders where JPEG mixes the colours.
                    const QPoint p(want.width() * (2 * qx + 1) / 4, want.height() * (2 * qy + 1) / 4);
                    const QPoint e(expected.width() * (2 * qx + 1) / 4, expected.height() * (2 * qy + 1) / 4);
                    EXPECT_EQ(nearestQuadrantColour(loaded.pixel(p)), expected.pixel(e)) << qx << "," << qy;
                }
        }
        TImageFileInfo info;
        ASSERT_TRUE(GetImageFileInfo(path, info, true));
        // The header information gives the size as displayed, so for orientations 5 to 8 the sides
        // are swapped although nothing was decoded to pixels here.
        EXPECT_EQ(QSize(info.Width, info.Height), expected.size());
    }
}

TEST(ImgUtils, UnrecognisedFilesLeaveTheBitmapAsItWas)
{
    const QString dir = TestEnv::makeTempDir();
    writeAll(dir + "/empty.jpg", QByteArray());
    writeAll(dir + "/text.jpg", "This is not a picture, only some text.\n");
    writeAll(dir + "/text.png", "Plain words in a PNG's clothing.\n");
    writeAll(dir + "/notes.xyz", "Some notes.\n");
    // A web page with a drawing element inside is text all the same, and must not pass for a
    // picture because of that element.
    writeAll(dir + "/page.jpg", "<?xml version=\"1.0\"?>\n<html><body><svg width=\"10\" height=\"10\"></svg></body></html>\n");
    writeAll(dir + "/text.nef", "Not a raw file either, only text with a RAW extension.\n");
    const QImage before = makePhoto(5, 4);
    for (const char* name : {"empty.jpg", "text.jpg", "text.png", "notes.xyz", "text.nef", "page.jpg"}) {
        SCOPED_TRACE(name);
        QImage bitmap = before;
        EXPECT_FALSE(LoadImage(bitmap, dir + "/" + name));
        EXPECT_EQ(bitmap, before);
        // The three values are the height, the width and the depth code, in this order. All
        // differ, so a field that was swapped or reset would be noticed.
        TImageFileInfo info{7, 8, 3};
        // The last argument asks for an exception on failure, yet a file of no known kind is not
        // counted as a failure: it returns false either way, with the fields as they were.
        EXPECT_FALSE(GetImageFileInfo(dir + "/" + name, info, true));
        EXPECT_EQ(info.Height, 7);
        EXPECT_EQ(info.Width, 8);
        EXPECT_EQ(info.ColorDepth, 3);
    }
    // A JPEG with a RAW extension is still read as the JPEG it is.
    const QString jpeg = savedJpeg(dir, makePhoto(30, 20));
    // The content decides before the extension does, so these JPEG bytes never need the RAW
    // decoder.
    ASSERT_TRUE(QFile::copy(jpeg, dir + "/camera.CR2"));
    QImage bitmap;
    ASSERT_TRUE(LoadImage(bitmap, dir + "/camera.CR2"));
    EXPECT_EQ(bitmap.size(), QSize(30, 20));
}

TEST(ImgUtils, BrokenAndMissingFilesRaiseClearMessages)
{
    const QString dir = TestEnv::makeTempDir();
    const QString missing = dir + "/missing.jpg";
    QImage bitmap = makePhoto(3, 3);
    const QImage before = bitmap;
    EXPECT_EQ(messageOf([&] { LoadImage(bitmap, missing); }),
              "Unable to load image \"" + missing + "\": the file does not exist.");
    EXPECT_EQ(bitmap, before);
    TImageFileInfo info;
    // With false as the last argument a missing file is reported by the return value. With true
    // the same case raises, and the message of the loader follows a first line naming the routine.
    EXPECT_FALSE(GetImageFileInfo(missing, info, false));
    EXPECT_EQ(messageOf([&] { GetImageFileInfo(missing, info, true); }),
              "Unable to get image file info (GetImageFileInfo)\r\nUnable to load image \"" + missing
                  + "\": the file does not exist.");

    // Truncated JPEGs: half the data, and so little that the header is cut.
    const QByteArray whole = readAll(savedJpeg(dir, makePhoto(200, 150)));
    // Half the file keeps the whole header and loses part of the scan. Forty bytes end inside the
    // header, so there even the size can't be read.
    writeAll(dir + "/half.jpg", whole.left(whole.size() / 2));
    writeAll(dir + "/stub.jpg", whole.left(40));
    EXPECT_TRUE(messageOf([&] { LoadImage(bitmap, dir + "/half.jpg"); })
                    .startsWith("Unable to load image \"" + dir + "/half.jpg\": Premature end of JPEG file"));
    // A reduced decode still has to read the whole scan, so the missing end is found at a small
    // size too.
    EXPECT_TRUE(messageOf([&] { LoadImage(bitmap, dir + "/half.jpg", 50, 50); }).contains("Premature end"));
    // The bitmap is replaced only after a decode that went through to its end. The callers rely on
    // this to keep showing the old picture.
    EXPECT_EQ(bitmap, before);
    EXPECT_TRUE(GetImageFileInfo(dir + "/half.jpg", info, true)); // the header is whole
    // What the decoder says about such a stub is left open, and only the fact that it raises is
    // checked.
    EXPECT_FALSE(messageOf([&] { LoadImage(bitmap, dir + "/stub.jpg"); }).isEmpty());
    EXPECT_FALSE(GetImageFileInfo(dir + "/stub.jpg", info, false));
    EXPECT_TRUE(messageOf([&] { GetImageFileInfo(dir + "/stub.jpg", info, true); })
                    .startsWith("Unable to get image file info (GetImageFileInfo)\r\n"));

    // A PNG signature followed by rubbish.
    writeAll(dir + "/rubbish.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'x'));
    // The signature makes this file count as a PNG, so it raises as a broken picture and does not
    // return false as an unknown kind would.
    EXPECT_FALSE(messageOf([&] { LoadImage(bitmap, dir + "/rubbish.png"); }).isEmpty());
    EXPECT_EQ(bitmap, before);
}

TEST(ImgUtils, PicturesAboveTheCapAreRefusedBeforeDecoding)
{
    const QString dir = TestEnv::makeTempDir();
    const QString bomb = dir + "/bomb.png";
    writeAll(bomb, pngBomb(50000, 50000));
    QImage bitmap;
    // 50000 x 50000 is 2500 megapixels, ten times the cap. Decoded at 32 bits per pixel it would
    // take 10 GB, so the size in the header has to be judged before any buffer is asked for.
    EXPECT_EQ(messageOf([&] { LoadImage(bitmap, bomb); }),
              "Unable to load image \"" + bomb
                  + "\": the picture has 50000 x 50000 pixels, more than the 250 megapixels allowed.");
    EXPECT_TRUE(bitmap.isNull());
    // Its header is still readable.
    TImageFileInfo info;
    ASSERT_TRUE(GetImageFileInfo(bomb, info, true));
    EXPECT_EQ(info.Width, 50000);
    EXPECT_EQ(info.Height, 50000);
    // Resizing refuses too and writes nothing.
    EXPECT_TRUE(messageOf([&] { ResizeImageFile(bomb, dir + "/out.jpg", 100, 100, 90); }).contains("250 megapixels"));
    // The source is refused before the destination is created.
    EXPECT_FALSE(QFileInfo::exists(dir + "/out.jpg"));

    // A JPEG header that claims a huge size is refused the same way.
    QByteArray jpeg = readAll(savedJpeg(dir, makePhoto(16, 16)));
    // FF C0 opens the frame header of a baseline JPEG, the kind SaveImage writes. The assertion
    // below stops the test if it is not found, as the two writes after it depend on this position.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    // After the marker come two bytes of length and one of precision, so the height stands at
    // offset 5 and the width at offset 7, both big-endian.
    qToBigEndian<quint16>(60000, jpeg.data() + sof + 5);
    qToBigEndian<quint16>(60000, jpeg.data() + sof + 7);
    writeAll(dir + "/huge.jpg", jpeg);
    // The hint would allow a decode at 1/8, but the cap goes by the size the header claims, so
    // asking for a thumbnail does not get round it.
    EXPECT_TRUE(messageOf([&] { LoadImage(bitmap, dir + "/huge.jpg", 100, 100); }).contains("60000 x 60000 pixels"));
}

TEST(ImgUtils, PhotographsAboveQtsDefaultLimitLoad)
{
    // 6000 x 6000 is 144 MB as 32-bit pixels, above Qt's default 128 MB.
    const QString dir = TestEnv::makeTempDir();
    QImage big = makeFlat(6000, 6000, qRgb(30, 60, 90));
    // The very last pixel gets a colour of its own, so a decode that stopped early or lost its
    // final row would show.
    big.setPixel(5999, 5999, qRgb(200, 0, 0));
    SaveImage(dir + "/big.png", big, 100, ImageFormatPng, OpaqueWhite);
    // Lets go of the source's 144 MB before the second picture of that size is loaded.
    big = QImage();
    QImage loaded;
    ASSERT_TRUE(LoadImage(loaded, dir + "/big.png"));
    EXPECT_EQ(loaded.size(), QSize(6000, 6000));
    EXPECT_EQ(loaded.pixel(5999, 5999), qRgb(200, 0, 0));
    EXPECT_EQ(loaded.pixel(0, 0), qRgb(30, 60, 90));
}

TEST(ImgUtils, ResizeImageFileFitsIntoTheBox)
{
    const QString dir = TestEnv::makeTempDir();
    const QString source = savedJpeg(dir, makePhoto(800, 600));
    ResizeImageFile(source, dir + "/out/small.jpg", 200, 200, 80); // folder made
    TImageFileInfo info;
    ASSERT_TRUE(GetImageFileInfo(dir + "/out/small.jpg", info, true));
    EXPECT_EQ(QSize(info.Width, info.Height), QSize(200, 150));
    EXPECT_TRUE(readAll(dir + "/out/small.jpg").startsWith("\xFF\xD8"));

    // The box is given as width, then height, the other way round from ScaleHeightWidth and the
    // LoadImage hint. The height of 100 limits here, and the width is 800 * 100 / 600 = 133.3, so
    // 133. Swapped, the result would be 100 x 75.
    ResizeImageFile(source, dir + "/small.PNG", 300, 100, 80);
    ASSERT_TRUE(GetImageFileInfo(dir + "/small.PNG", info, true));
    EXPECT_EQ(QSize(info.Width, info.Height), QSize(133, 100));
    EXPECT_TRUE(readAll(dir + "/small.PNG").startsWith("\x89PNG"));

    // A picture that fits is written at its own size, not enlarged or resampled.
    QImage fits = makePhoto(100, 80);
    SaveImage(dir + "/fits.png", fits, 100, ImageFormatPng, OpaqueWhite);
    // PNG on both sides keeps the comparison exact: a difference of 0 shows that the picture was
    // neither resampled nor sharpened on its way.
    ResizeImageFile(dir + "/fits.png", dir + "/fits-out.png", 200, 200, 80);
    QImage out;
    ASSERT_TRUE(LoadImage(out, dir + "/fits-out.png"));
    EXPECT_EQ(maxChannelDiff(out, fits), 0);

    // Transparent parts end up white.
    QImage seeThrough = makeFlat(400, 400, qRgba(0, 0, 0, 0));
    // Written by QImage itself, because SaveImage would flatten the transparency that this step is
    // about.
    seeThrough.save(dir + "/alpha.png", "PNG");
    ResizeImageFile(dir + "/alpha.png", dir + "/alpha-out.png", 100, 100, 80);
    ASSERT_TRUE(LoadImage(out, dir + "/alpha-out.png"));
    // The hidden colour under the transparent pixels is black. Pure white in every pixel shows
    // that none of it leaked in during the resampling.
    EXPECT_EQ(maxChannelDiff(out, makeFlat(100, 100, qRgb(255, 255, 255))), 0);
}

TEST(ImgUtils, ResizeImageFileNeverWritesABrokenPicture)
{
    const QString dir = TestEnv::makeTempDir();
    const QString dest = savedJpeg(dir, makePhoto(50, 40), "dest.jpg");
    const QByteArray before = readAll(dest);
    const QByteArray whole = readAll(savedJpeg(dir, makePhoto(200, 150), "whole.jpg"));
    writeAll(dir + "/truncated.jpg", whole.left(whole.size() / 3));
    writeAll(dir + "/text.jpg", "hello\n");
    // With dest.jpg, whole.jpg, truncated.jpg and text.jpg this makes five files in the folder.
    // The count at the end of the test depends on it, so a file added here has to be added there.
    writeAll(dir + "/empty.jpg", QByteArray());
    for (const char* name : {"truncated.jpg", "text.jpg", "empty.jpg", "missing.jpg"}) {
        SCOPED_TRACE(name);
        const QString message = messageOf([&] { ResizeImageFile(dir + "/" + name, dest, 20, 20, 90); });
        // The four sources fail at different stages, so only the common start of their messages is
        // checked. The destination must be the old picture after each of them.
        EXPECT_TRUE(message.startsWith("Unable to ")) << message.toStdString();
        EXPECT_EQ(readAll(dest), before);
    }
    EXPECT_EQ(messageOf([&] { ResizeImageFile(dir + "/text.jpg", dest, 20, 20, 90); }),
              "Unable to resize image \"" + dir + "/text.jpg\": it is not a picture that can be read.");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

TEST(ImgUtils, LogoLandsAtEachAnchor)
{
    const int DW = 20, DH = 16, w = 4, h = 3, ox = 3, oy = 2;
    struct Case { int position; QPoint origin; };
    // Position 0 is the centre, 1 to 3 the bottom row, 4 to 6 the top row, and 7 and 8 the left
    // and right of the middle row. At an edge the offset moves the logo inwards, and along a
    // centred axis it is added: position 3 gives (20 - 4 - 3, 16 - 2 - 3) = (13, 11), position 0
    // gives (3 + 8, 2 + 6) = (11, 8). Other values mean the top-left corner without offsets.
    const Case cases[] = {
        {0, {ox + (DW - w) / 2, oy + (DH - h) / 2}}, {1, {ox, DH - oy - h}},
        {2, {ox + (DW - w) / 2, DH - oy - h}},       {3, {DW - w - ox, DH - oy - h}},
        {4, {ox, oy}},                               {5, {ox + (DW - w) / 2, oy}},
        {6, {DW - w - ox, oy}},                      {7, {ox, oy + (DH - h) / 2}},
        {8, {DW - w - ox, oy + (DH - h) / 2}},       {9, {0, 0}},
        {255, {0, 0}},
    };
    const QRgb back = qRgb(10, 10, 10), ink = qRgb(250, 200, 100);
    const QImage logo = makeFlat(w, h, ink);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        QImage dest = makeFlat(DW, DH, back);
        // The arguments after the offsets are embossing on or off, its strength in percent, its
        // inversion and the transparency in percent. With embossing off and transparency 0 an
        // opaque logo simply replaces the pixels under it.
        AddLogoToImage(dest, logo, c.position, ox, oy, false, 100, false, 0);
        const QRect expected(c.origin, QSize(w, h));
        for (int y = 0; y < DH; ++y)
            for (int x = 0; x < DW; ++x)
                ASSERT_EQ(dest.pixel(x, y), expected.contains(x, y) ? ink : back) << x << "," << y;
    }
    // Without offsets, position 3 lies flush with the bottom-right corner.
    QImage dest = makeFlat(DW, DH, back);
    AddLogoToImage(dest, logo, 3, 0, 0, false, 100, false, 0);
    EXPECT_EQ(dest.pixel(DW - 1, DH - 1), ink);
    EXPECT_EQ(dest.pixel(DW - w, DH - h), ink);
    // One pixel to the left of the logo is still background, so the logo is neither stretched nor
    // moved.
    EXPECT_EQ(dest.pixel(DW - w - 1, DH - 1), back);
    // A logo larger than the picture or pushed over its edge is clipped.
    QImage small = makeFlat(3, 3, back);
    AddLogoToImage(small, makeFlat(10, 10, ink), 0, 0, 0, false, 100, false, 0);
    EXPECT_EQ(small, makeFlat(3, 3, ink));
    QImage pushed = makeFlat(DW, DH, back);
    // The logo starts at (-2, 15). Of its four columns the last two remain, at x = 0 and 1, and of
    // its three rows only the first, so the pixel at x = 2 is background again.
    AddLogoToImage(pushed, logo, 4, -2, DH - 1, false, 100, false, 0);
    EXPECT_EQ(pushed.pixel(0, DH - 1), ink);
    EXPECT_EQ(pushed.pixel(2, DH - 1), back);
}

TEST(ImgUtils, LogoBlendsWithItsAlphaAndTheTransparency)
{
    QImage logo(2, 1, QImage::Format_ARGB32);
    logo.setPixel(0, 0, qRgba(255, 255, 255, 255));
    logo.setPixel(1, 0, qRgba(255, 255, 255, 0)); // fully transparent: no trace
    QImage dest = makeFlat(2, 1, qRgb(0, 100, 200));
    // A transparency of 50 percent halves the logo's own alpha: the opaque pixel becomes half
    // visible, and the transparent one stays invisible.
    AddLogoToImage(dest, logo, 4, 0, 0, false, 100, false, 50);
    // Master alpha 255 - MulDiv(50, 255, 100) = 127.
    const int a = 127;
    // Adding 127 before dividing by 255 rounds to the nearest level. White on the green value 100
    // gives (32385 + 12800 + 127) / 255 = 177.
    auto mix = [a](int f, int b) { return (f * a + b * (255 - a) + 127) / 255; };
    EXPECT_EQ(dest.pixel(0, 0), qRgba(mix(255, 0), mix(255, 100), mix(255, 200), 255));
    EXPECT_EQ(dest.pixel(1, 0), qRgb(0, 100, 200));
    QImage invisible = makeFlat(2, 1, qRgb(0, 100, 200));
    // At 100 percent the master alpha is 255 - 255 = 0, so even the opaque logo pixel leaves the
    // picture exactly as it was.
    AddLogoToImage(invisible, logo, 4, 0, 0, false, 100, false, 100);
    EXPECT_EQ(invisible, makeFlat(2, 1, qRgb(0, 100, 200)));
}

TEST(ImgUtils, EmbossedLogoStampsOnlyItsRelief)
{
    const QImage photo = makePhoto(60, 40);
    // A flat logo has a flat relief: nothing changes.
    QImage dest = photo;
    AddLogoToImage(dest, makeFlat(20, 10, qRgb(90, 90, 90)), 0, 0, 0, true, 100, false, 0);
    EXPECT_EQ(maxChannelDiff(dest, photo), 0);

    // A logo with one bright pixel: the relief is lighter there and darker
    // diagonally before it, and the rest of the picture stays as it was.
    QImage logo = makeFlat(5, 5, qRgb(0, 0, 0));
    logo.setPixel(2, 2, qRgb(255, 255, 255));
    QImage stamped = makeFlat(60, 40, qRgb(100, 100, 100));
    // The logo's corner lands at (10, 5), so its bright pixel (2, 2) affects (12, 7) and the pixel
    // diagonally before it affects (11, 6). The relief is added to the picture and clamped: 100 +
    // 128 = 228, and 100 - 127 stops at 0.
    AddLogoToImage(stamped, logo, 4, 10, 5, true, 100, false, 0);
    // Relief at (2,2): (255 + 255 - 0) / 2 = 255 -> +128; at (1,1): (0 + 255 - 255) / 2 = 0 -> -127.
    EXPECT_EQ(stamped.pixel(12, 7), qRgb(228, 228, 228));
    EXPECT_EQ(stamped.pixel(11, 6), qRgb(0, 0, 0));
    // Where a logo pixel equals its diagonal neighbour the relief is (0 + 255 - 0) / 2 = 127, the
    // neutral value that adds nothing. Only two of the 25 logo pixels differ from it.
    int changed = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            changed += stamped.pixel(x, y) != qRgb(100, 100, 100);
    EXPECT_EQ(changed, 2);
    // Inverted, at half strength.
    QImage inverted = makeFlat(60, 40, qRgb(100, 100, 100));
    AddLogoToImage(inverted, logo, 4, 10, 5, true, 50, true, 0);
    EXPECT_EQ(inverted.pixel(12, 7), qRgb(36, 36, 36));   // 100 - 64
    EXPECT_EQ(inverted.pixel(11, 6), qRgb(164, 164, 164)); // 100 + 64 (63.5 rounded away)
}

TEST(ImgUtils, FitBitmapSharpensOnlyWhenTheSizeChanges)
{
    const QImage photo = makePhoto(90, 60);
    // Smaller than the box: the picture itself, unsharpened.
    EXPECT_EQ(maxChannelDiff(FitBitmap(photo, 200, 200), photo), 0);
    // 90 x 60 into 45 x 45 is limited by the width and becomes 45 x 30.
    const QImage fitted = FitBitmap(photo, 45, 45);
    ASSERT_EQ(fitted.size(), QSize(45, 30));
    QImage expected = ResampleLanczos(photo, 45, 30);
    // SharpenBitmap works in place, so the expected picture is built in two steps, resampling
    // first and sharpening after. The other order would give different pixels.
    SharpenBitmap(expected, 3);
    EXPECT_EQ(maxChannelDiff(fitted, expected), 0);
    // A picture decoded at a reduced scale is fitted by its full size.
    const QImage reduced = FitBitmap(ResampleLanczos(photo, 45, 30), 45, 45, QSize(90, 60));
    QImage sharp = ResampleLanczos(photo, 45, 30);
    SharpenBitmap(sharp, 3);
    // The input already had 45 x 30 and fits the box, so by its own size it would be returned
    // unsharpened, like the first case. The full size passed along tells FitBitmap that the
    // picture has been reduced and needs its sharpening.
    EXPECT_EQ(maxChannelDiff(reduced, sharp), 0);
}

TEST(ImgUtils, CameraRawDecodesAtHalfSizeWhereTheHintAllows)
{
    const QString dir = TestEnv::makeTempDir();
    writeAll(dir + "/shot.dng", makeDng(64, 48));
    QImage full;
    ASSERT_TRUE(LoadImage(full, dir + "/shot.dng"));
    ASSERT_EQ(full.size(), QSize(64, 48));
    EXPECT_EQ(full.format(), QImage::Format_ARGB32);
    // Red on the left, blue on the right.
    const QRgb left = full.pixel(8, 24), right = full.pixel(56, 24);
    // The points at x = 8 and x = 56 are far from the border at x = 32, where the demosaicing
    // mixes both colours. The margin of 100 allows for white balance and colour conversion.
    EXPECT_GT(qRed(left), qBlue(left) + 100);
    EXPECT_GT(qBlue(right), qRed(right) + 100);
    QImage half;
    // Half size is 32 x 24, which covers the fitted 20 x 15. For the fitted 40 x 30 below it would
    // be too small, so the full decode is used, as the picture must not be enlarged later.
    ASSERT_TRUE(LoadImage(half, dir + "/shot.dng", 20, 20)); // fitted 20 x 15: half size serves
    EXPECT_EQ(half.size(), QSize(32, 24));
    ASSERT_TRUE(LoadImage(half, dir + "/shot.dng", 30, 40)); // fitted 40 x 30: it does not
    EXPECT_EQ(half.size(), QSize(64, 48));
    TImageFileInfo info;
    ASSERT_TRUE(GetImageFileInfo(dir + "/shot.dng", info, true));
    EXPECT_EQ(QSize(info.Width, info.Height), QSize(64, 48));
    // The mosaic holds 16-bit samples, but the code describes the 24-bit colour picture that comes
    // out of it.
    EXPECT_EQ(info.ColorDepth, 6);

    // A camera held upright: the picture comes out turned, as does its size.
    writeAll(dir + "/upright.NEF", makeDng(64, 48, 6));
    QImage turned;
    ASSERT_TRUE(LoadImage(turned, dir + "/upright.NEF"));
    EXPECT_EQ(turned.size(), QSize(48, 64));
    ASSERT_TRUE(GetImageFileInfo(dir + "/upright.NEF", info, true));
    EXPECT_EQ(QSize(info.Width, info.Height), QSize(48, 64));

    // A RAW file cut short raises instead of giving a garbled picture.
    const QByteArray whole = makeDng(64, 48);
    writeAll(dir + "/cut.dng", whole.left(whole.size() / 2));
    QImage bitmap = makePhoto(4, 4);
    const QImage before = bitmap;
    // The file is recognised by its intact start, so the cut counts as an error and raises, where
    // an unknown file would return false.
    EXPECT_TRUE(messageOf([&] { LoadImage(bitmap, dir + "/cut.dng"); })
                    .startsWith("Unable to load image \"" + dir + "/cut.dng\""));
    EXPECT_EQ(bitmap, before);
}

TEST(ImgUtils, GreyAndCmykJpegsLoadAsColour)
{
    const QString dir = TestEnv::makeTempDir();
    QImage grey(40, 30, QImage::Format_Grayscale8);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            grey.scanLine(y)[x] = uchar(x < 20 ? 50 : 200);
    // The quality of 100 keeps the two flat greys within the tolerance of two levels used below.
    ASSERT_TRUE(grey.save(dir + "/grey.jpg", "JPEG", 100));
    QImage loaded;
    ASSERT_TRUE(LoadImage(loaded, dir + "/grey.jpg"));
    EXPECT_EQ(loaded.format(), QImage::Format_ARGB32);
    EXPECT_NEAR(qRed(loaded.pixel(5, 15)), 50, 2);
    // Equal red and blue show that the single grey channel was spread over all three colours
    // without a tint.
    EXPECT_EQ(qRed(loaded.pixel(5, 15)), qBlue(loaded.pixel(5, 15)));
    EXPECT_NEAR(qGreen(loaded.pixel(35, 15)), 200, 2);
    // The fit of 40 x 30 into 10 x 10 is 10 x 7.5, rounded to 8, and a decode at 1/4 rounds its
    // 7.5 rows up to 8 as well.
    ASSERT_TRUE(LoadImage(loaded, dir + "/grey.jpg", 10, 10)); // scaled from grey too
    EXPECT_EQ(loaded.size(), QSize(10, 8)); // fitted 10 x 8: a quarter

    // Cyan ink only: no red, full green and blue. Full black: black.
    writeAll(dir + "/cyan.jpg", cmykJpeg(32, 16, 100, 0, 0, 0));
    writeAll(dir + "/black.jpg", cmykJpeg(32, 16, 0, 0, 0, 100));
    ASSERT_TRUE(LoadImage(loaded, dir + "/cyan.jpg"));
    const QRgb cyan = loaded.pixel(16, 8);
    // An Adobe CMYK JPEG stores its inks inverted. Read without undoing that, this picture would
    // come out with the wrong colours, so the limits near 0 and 255 check the inversion too.
    EXPECT_LE(qRed(cyan), 6);
    EXPECT_GE(qGreen(cyan), 249);
    EXPECT_GE(qBlue(cyan), 249);
    EXPECT_EQ(qAlpha(cyan), 255);
    ASSERT_TRUE(LoadImage(loaded, dir + "/black.jpg"));
    EXPECT_LE(qGreen(loaded.pixel(16, 8)), 6);
    TImageFileInfo info;
    ASSERT_TRUE(GetImageFileInfo(dir + "/cyan.jpg", info, true));
    EXPECT_EQ(info.ColorDepth, 7); // four samples of 8 bits
}

TEST(ImgUtils, LargePicturesDecodeIntoBuffersOfTheirOwn)
{
    // 1500 x 1000 takes 6 MB: the mapped buffer with huge pages asked for.
    const QString dir = TestEnv::makeTempDir();
    const QImage photo = makePhoto(1500, 1000, 7);
    const QByteArray plain = readAll(savedJpeg(dir, photo, "plain.jpg", 100));
    writeAll(dir + "/turned.jpg", withExifOrientation(plain, 6));
    for (const char* name : {"plain.jpg", "turned.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = dir + "/" + name;
        QImageReader reader(path);
        // Qt's reader turns the picture by its EXIF tag only when told to. Without this the
        // reference for turned.jpg would be lying on its side.
        reader.setAutoTransform(true);
        const QImage byQt = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(byQt.isNull());
        QImage loaded;
        ASSERT_TRUE(LoadImage(loaded, path));
        EXPECT_EQ(loaded.format(), QImage::Format_ARGB32);
        EXPECT_LE(maxChannelDiff(loaded, byQt), 2);
        EXPECT_EQ(loaded.size(), name[0] == 't' ? QSize(1000, 1500) : QSize(1500, 1000));

        // The viewer's load: the same pixels, labelled opaque, every alpha byte 255.
        QImage viewed;
        // A JPEG has no transparency, so the odd background colour must not show anywhere. Any
        // pixel blended with it would differ from the loaded picture.
        ASSERT_TRUE(LoadFlattenedImage(viewed, path, qRgb(1, 2, 3)));
        EXPECT_EQ(viewed.format(), QImage::Format_RGB32);
        ASSERT_EQ(viewed.size(), loaded.size());
        // Counted and checked once after the loop, so a wrong alpha gives one message and not one
        // for each of 1.5 million pixels.
        int notOpaque = 0;
        for (int y = 0; y < viewed.height(); ++y) {
            // The rows are read as raw memory because QImage::pixel reports an RGB32 pixel as
            // opaque whatever its top byte holds, and that byte is what is being checked.
            const auto* row = reinterpret_cast<const QRgb*>(viewed.constScanLine(y));
            const auto* want = reinterpret_cast<const QRgb*>(loaded.constScanLine(y));
            for (int x = 0; x < viewed.width(); ++x) {
                notOpaque += qAlpha(row[x]) != 255;
                ASSERT_EQ(row[x], want[x]) << x << "," << y;
            }
        }
        EXPECT_EQ(notOpaque, 0);

        // A copy that is changed leaves the loaded picture alone, and either
        // outlives the other.
        QImage copy = viewed;
        // QImage shares its pixels until one side writes. This write has to give the copy a buffer
        // of its own, also when the loaded picture lies in memory that the loader allocated
        // itself.
        copy.setPixel(0, 0, qRgb(9, 9, 9));
        EXPECT_EQ(viewed.pixel(0, 0), loaded.pixel(0, 0));
        viewed = QImage();
        EXPECT_EQ(copy.pixel(0, 0), qRgb(9, 9, 9));
        // Read after the loaded picture is gone, at the far end of the buffer, so the copy can't
        // be leaning on memory that has been released.
        EXPECT_EQ(copy.pixel(copy.width() - 1, copy.height() - 1), loaded.pixel(loaded.width() - 1, loaded.height() - 1));
    }

    // Transparency is blended onto the colour given, as FlattenAlpha32 does.
    QImage glass(300, 200, QImage::Format_ARGB32);
    // x + y runs from 0 to 498, so every alpha value from 0 to 255 occurs, each with many
    // different colours.
    for (int y = 0; y < glass.height(); ++y)
        for (int x = 0; x < glass.width(); ++x)
            glass.setPixel(x, y, qRgba(x % 256, y % 256, 200, (x + y) % 256));
    ASSERT_TRUE(glass.save(dir + "/glass.png"));
    QImage viewed, expected;
    ASSERT_TRUE(LoadFlattenedImage(viewed, dir + "/glass.png", qRgb(10, 200, 30)));
    ASSERT_TRUE(LoadImage(expected, dir + "/glass.png"));
    FlattenAlpha32(expected, qRgb(10, 200, 30));
    EXPECT_EQ(viewed.format(), QImage::Format_RGB32);
    // QImage compares the format along with the pixels, so the reference has to be brought to
    // RGB32 before the two can be equal.
    EXPECT_EQ(viewed, expected.convertToFormat(QImage::Format_RGB32));

    // No kind we read: false, the bitmap as it was.
    writeAll(dir + "/text.jpg", "not a picture");
    QImage kept = makeFlat(2, 2, qRgb(4, 5, 6));
    EXPECT_FALSE(LoadFlattenedImage(kept, dir + "/text.jpg", OpaqueWhite));
    EXPECT_EQ(kept.pixel(1, 1), qRgb(4, 5, 6));
}

TEST(ImgUtils, JpegReducedToTheWantedSizeWhileDecoding)
{
    const QString dir = TestEnv::makeTempDir();
    const QString path = savedJpeg(dir, makePhoto(800, 600, 3));
    QImage full;
    // The callback gets the full displayed size and answers with the size wanted. An empty QSize
    // asks for the whole picture, which serves as the reference for all cases below.
    ASSERT_TRUE(imagecodecs::decodeJpegCovering(path, [](QSize) { return QSize(); }, full));
    struct Case { QSize wanted; QSize expected; };
    // The decoder scales in eighths, and the rest is averaged down to the exact size. For 294 x
    // 220 the 2/8 step is 200 x 150 and too small, so 3/8 gives 300 x 225 and that is reduced. For
    // 799 x 599 even 7/8 falls short, and the full picture is the source.
    const Case cases[] = {
        {{}, {800, 600}},           // no size: full decode
        {{294, 220}, {294, 220}},   // from 3/8, averaged down
        {{300, 225}, {300, 225}},   // 3/8 exactly: nothing to average
        {{100, 75}, {100, 75}},     // 1/8
        {{799, 599}, {799, 599}},   // from the full size
        {{1600, 1200}, {800, 600}}, // never above full size
    };
    for (const Case& c : cases) {
        QImage loaded;
        QSize shown;
        ASSERT_TRUE(imagecodecs::decodeJpegReduced(path, [&](QSize s) { shown = s; return c.wanted; }, loaded));
        EXPECT_EQ(shown, QSize(800, 600));
        ASSERT_EQ(loaded.size(), c.expected) << c.wanted.width() << "x" << c.wanted.height();
        EXPECT_EQ(loaded.format(), QImage::Format_RGB32);
        // The same picture as the full decode brought to that size.
        const QImage reference = full.scaled(c.expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Qt's smooth scaling is a different filter from the averaging under test, so the mean
        // difference is judged, with the same limit of four levels as for the other reduced
        // decodes.
        qint64 total = 0;
        for (int y = 0; y < loaded.height(); ++y)
            for (int x = 0; x < loaded.width(); ++x) {
                total += std::abs(qGreen(reference.pixel(x, y)) - qGreen(loaded.pixel(x, y)));
                ASSERT_EQ(qAlpha(loaded.pixel(x, y)), 255);
            }
        EXPECT_LT(double(total) / (loaded.width() * loaded.height()), 4.0) << c.wanted.width();
    }

    // Turned by its EXIF orientation: asked and answered in the displayed size.
    const QString turned = dir + "/turned.jpg";
    writeAll(turned, withExifOrientation(readAll(path), 6));
    QImage upright;
    // The stored 800 x 600 is displayed as 600 x 800. The ratio would give 200 x 267, so the 270
    // shows that the answer is taken as it stands, in the displayed orientation.
    ASSERT_TRUE(imagecodecs::decodeJpegReduced(turned, [](QSize) { return QSize(200, 270); }, upright));
    EXPECT_EQ(upright.size(), QSize(200, 270));

    // CMYK as print shops send it comes out in its colour.
    writeAll(dir + "/cyan.jpg", cmykJpeg(64, 32, 100, 0, 0, 0));
    QImage cyan;
    // 30 x 15 is reached from the 32 x 16 of a 4/8 decode, so the inks go through both the scaling
    // and the averaging.
    ASSERT_TRUE(imagecodecs::decodeJpegReduced(dir + "/cyan.jpg", [](QSize) { return QSize(30, 15); }, cyan));
    ASSERT_EQ(cyan.size(), QSize(30, 15));
    EXPECT_LE(qRed(cyan.pixel(15, 7)), 6);
    EXPECT_GE(qGreen(cyan.pixel(15, 7)), 249);
    EXPECT_EQ(qAlpha(cyan.pixel(15, 7)), 255);

    // Not a JPEG: false; a missing or truncated file raises.
    ASSERT_TRUE(makePhoto(40, 30).save(dir + "/p.png"));
    QImage untouched;
    // The content is not a JPEG, which is an ordinary answer for the caller to act on and not an
    // error. The bitmap stays null.
    EXPECT_FALSE(imagecodecs::decodeJpegReduced(dir + "/p.png", [](QSize) { return QSize(20, 15); }, untouched));
    EXPECT_TRUE(untouched.isNull());
    EXPECT_THROW(imagecodecs::decodeJpegReduced(dir + "/none.jpg", [](QSize) { return QSize(); }, untouched),
                 VornException);
    const QByteArray bytes = readAll(path);
    writeAll(dir + "/cut.jpg", bytes.left(bytes.size() / 2));
    EXPECT_THROW(imagecodecs::decodeJpegReduced(dir + "/cut.jpg", [](QSize) { return QSize(290, 200); }, untouched),
                 VornException);
}

TEST(ImgUtils, PicturesFaultedInAheadOfTheDecoderComeOutWholeAndErrorsStopCleanly)
{
    // 2600 x 1800 takes 18 MB: its pages are faulted in on a thread of their
    // own while the decoder writes them. Every byte is the decoder's, at full
    // size and at a scale, and a broken file stops both without a trace.
    const QString dir = TestEnv::makeTempDir();
    const QImage photo = makePhoto(2600, 1800, 11);
    const QString path = savedJpeg(dir, photo, "big.jpg", 95);
    QImageReader reader(path);
    const QImage byQt = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(byQt.size(), QSize(2600, 1800));
    // Two threads take part, and a clash between them need not show on every run, so the decode is
    // repeated.
    for (int round = 0; round < 3; ++round) {
        QImage loaded;
        ASSERT_TRUE(LoadImage(loaded, path));
        ASSERT_EQ(loaded.size(), byQt.size());
        EXPECT_LE(maxChannelDiff(loaded, byQt), 2);
        QImage viewed;
        ASSERT_TRUE(LoadFlattenedImage(viewed, path, OpaqueWhite));
        // A JPEG is opaque, so the viewer's load and the normal one may differ only in the format
        // label, and must be equal once that is converted.
        EXPECT_EQ(viewed.convertToFormat(QImage::Format_ARGB32), loaded);
        QImage covering; // the other way into the decoder, at full size
        ASSERT_TRUE(imagecodecs::decodeJpegCovering(path, [](QSize) { return QSize(); }, covering));
        EXPECT_EQ(covering.convertToFormat(QImage::Format_ARGB32), loaded);
    }

    const QByteArray whole = readAll(path);
    // The cuts fall near the start, in the middle and close to the end of the scan, so the decoder
    // gives up at very different points of the buffer that the other thread is still touching.
    for (const double part : {0.05, 0.5, 0.95}) {
        SCOPED_TRACE(part);
        const QString cut = dir + "/cut.jpg";
        writeAll(cut, whole.left(qsizetype(whole.size() * part)));
        QImage bitmap = makeFlat(3, 3, qRgb(1, 2, 3));
        // The missing end has to raise, although a JPEG decoder could go on with grey filling. The
        // 3 x 3 picture is still there afterwards.
        EXPECT_TRUE(messageOf([&] { LoadImage(bitmap, cut); }).contains("Premature end of JPEG file"));
        EXPECT_EQ(bitmap.size(), QSize(3, 3));
        QImage scaled;
        EXPECT_TRUE(messageOf([&] { imagecodecs::decodeJpegCovering(cut, [](QSize) { return QSize(); }, scaled); })
                        .contains("Premature end of JPEG file"));
        EXPECT_TRUE(scaled.isNull());
    }
}

TEST(ImgUtils, JpegDecodesAtTheSmallestEighthThatCoversTheWantedSize)
{
    const QString dir = TestEnv::makeTempDir();
    const QString path = savedJpeg(dir, makePhoto(800, 600, 3));
    struct Case { QSize wanted; QSize expected; };
    // Both sides have to be covered. For {301, 100} the 300 columns of 3/8 are one too few, so 4/8
    // is taken although the height would need far less. The result is not trimmed to the size
    // asked for, unlike that of decodeJpegReduced.
    const Case cases[] = {
        {{}, {800, 600}},           // no size: full decode
        {{100, 75}, {100, 75}},     // 1/8
        {{101, 75}, {200, 150}},    // 2/8
        {{294, 220}, {300, 225}},   // 3/8
        {{300, 225}, {300, 225}},   // 3/8 exactly
        {{301, 100}, {400, 300}},   // 4/8
        {{700, 500}, {700, 525}},   // 7/8
        {{790, 600}, {800, 600}},   // 8/8
        {{1600, 1200}, {800, 600}}, // never above full size
    };
    for (const Case& c : cases) {
        QImage loaded;
        QSize shown;
        // The lambda keeps the size it was shown, so the test can check that the callback gets the
        // full size and not a scaled one.
        ASSERT_TRUE(imagecodecs::decodeJpegCovering(path, [&](QSize s) { shown = s; return c.wanted; }, loaded));
        EXPECT_EQ(shown, QSize(800, 600));
        EXPECT_EQ(loaded.size(), c.expected) << c.wanted.width() << "x" << c.wanted.height();
        EXPECT_EQ(loaded.format(), QImage::Format_RGB32);
    }
    // A 3/8 decode is the same picture as the full one resampled.
    QImage full, part;
    ASSERT_TRUE(imagecodecs::decodeJpegCovering(path, [](QSize) { return QSize(); }, full));
    ASSERT_TRUE(imagecodecs::decodeJpegCovering(path, [](QSize) { return QSize(300, 225); }, part));
    const QImage reference = ResampleLanczos(full, 300, 225);
    qint64 total = 0;
    for (int y = 0; y < 225; ++y)
        for (int x = 0; x < 300; ++x)
            total += std::abs(qGreen(reference.pixel(x, y)) - qGreen(part.pixel(x, y)));
    // The decoder reduces inside its inverse transform and the reference by a Lanczos kernel, so
    // they are alike but not equal.
    EXPECT_LT(double(total) / (300 * 225), 4.0);

    // Turned by its EXIF orientation: asked and answered in the displayed size.
    const QString turned = dir + "/turned.jpg";
    writeAll(turned, withExifOrientation(readAll(path), 6));
    QImage upright;
    QSize shown;
    // 220 x 294 is asked for in the displayed orientation, and 3/8 of 600 x 800 is 225 x 300.
    // Judged by the stored sides, the rounded 300 x 225 would not be high enough.
    ASSERT_TRUE(imagecodecs::decodeJpegCovering(turned, [&](QSize s) { shown = s; return QSize(220, 294); }, upright));
    EXPECT_EQ(shown, QSize(600, 800));
    EXPECT_EQ(upright.size(), QSize(225, 300));

    // Not a JPEG: false, nothing decoded; a missing or truncated file raises.
    ASSERT_TRUE(makePhoto(40, 30).save(dir + "/p.png"));
    QImage untouched;
    EXPECT_FALSE(imagecodecs::decodeJpegCovering(dir + "/p.png", [](QSize) { return QSize(); }, untouched));
    EXPECT_TRUE(untouched.isNull());
    EXPECT_THROW(imagecodecs::decodeJpegCovering(dir + "/none.jpg", [](QSize) { return QSize(); }, untouched),
                 VornException);
    const QByteArray bytes = readAll(path);
    writeAll(dir + "/cut.jpg", bytes.left(bytes.size() / 2));
    // Even at 1/8 the decoder has to read every block of the scan, so a file cut in half raises at
    // this size as well.
    EXPECT_THROW(imagecodecs::decodeJpegCovering(dir + "/cut.jpg", [](QSize) { return QSize(100, 75); }, untouched),
                 VornException);
}

namespace {

// The bytes of every segment of a JPEG with the given marker, in order.
QList<QByteArray> jpegSegments(const QByteArray& jpeg, uchar marker)
{
    QList<QByteArray> found;
    // The first segment follows the two bytes of the start-of-image marker. At least four bytes,
    // marker and length, have to be left, so a cut or empty input ends the loop with what was
    // found so far.
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (uchar(jpeg[at]) != 0xFF)
            break;
        const uchar m = uchar(jpeg[at + 1]);
        // The length is big-endian and counts its own two bytes but not the marker. FF DB 00 43
        // means 67, so the segment takes 69 bytes and the next one starts 69 further on.
        const int length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        if (m == marker)
            found << jpeg.mid(at, length + 2);
        // The compressed picture data follows the start-of-scan header and is not divided into
        // segments with lengths, so the walk must end here.
        if (m == 0xDA)
            break;
        at += 2 + length;
    }
    return found;
}

// How close two pictures are. The signal-to-noise ratio catches differences of any kind, while the
// signed means cancel out noise and show only a colour that moved as a whole.
struct Likeness {
    double psnr;        // over the three colours
    double shift[3];    // mean signed difference of red, green and blue
};

// Walks over the size of the first picture, so the second has to be at least as large. The callers
// assert equal sizes beforehand.
Likeness likeness(const QImage& a, const QImage& b)
{
    Likeness l{0, {0, 0, 0}};
    double squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d[3] = {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)};
            for (int c = 0; c < 3; ++c) {
                l.shift[c] += d[c];
                squares += d[c] * d[c];
            }
        }
    const double n = double(a.width()) * a.height();
    // Positive and negative differences were summed with their signs, so noise evens out here. A
    // positive result means the first picture is the brighter one in that colour.
    for (double& s : l.shift)
        s /= n;
    // The squares are averaged over 3 * n samples. If every channel is off by 10 levels the result
    // is 10 * log10(65025 / 100) = 28.1, so the limits of 28 used below stand for a typical error
    // of about ten levels. Equal pictures would divide by zero and get 99 instead.
    l.psnr = squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * 3 * n / squares);
    return l;
}

} // namespace

TEST(ImgUtils, JpegBoxesMadeFromThePlanesLookAsTheColourPathMakesThem)
{
    // Every sampling an ordinary camera or editor writes, odd sizes, and box
    // sets that decode at 1/8, 3/8 (4/8 for the planes), 5/8, 6/8 and 7/8
    // (full size for the planes) (chroma scaled up by the decoder unless told
    // otherwise) and full size. The colour path is asked to decode at the
    // planes' scale: the two are compared from the same decoded picture.
    const QString dir = TestEnv::makeTempDir();
    struct Source { const char* name; int h, v; bool progressive; QSize size; };
    const Source sources[] = {
        {"420", 2, 2, false, {801, 601}}, {"422", 2, 1, false, {800, 599}}, {"444", 1, 1, false, {803, 598}},
        {"440", 1, 2, false, {640, 481}}, {"420 progressive", 2, 2, true, {800, 600}},
    };
    // The sizes are width x height, and the largest fitted one in a set decides the decoding scale
    // for all of them. The six sets hold 3 + 2 + 2 + 2 + 1 + 1 = 11 boxes, the number the count at
    // the end relies on.
    const QList<QList<QSize>> boxSets = {
        {{500, 500}, {150, 150}, {33, 33}}, {{300, 300}, {299, 299}}, {{100, 100}, {7, 5}}, {{2000, 2000}, {400, 400}},
        {{600, 600}}, {{700, 700}},
    };
    int pictures = 0;
    for (const Source& s : sources) {
        const QString path = dir + "/" + s.name + ".jpg";
        writeAll(path, sampledJpeg(makePhoto(s.size.width(), s.size.height(), 7), s.h, s.v, 92, s.progressive));
        for (const QList<QSize>& boxes : boxSets) {
            // Gives one JPEG for each box, in the order of the boxes. An empty list would mean
            // that the planes can't serve this file, so the size is asserted before anything is
            // indexed.
            const QList<QByteArray> planar = EncodeJpegBoxes(path, boxes, QSize(), 85);
            ASSERT_EQ(planar.size(), boxes.size()) << s.name;
            imagecodecs::YCbCrPlanes planes;
            // Fits the stored size into each box and takes the greatest width and height, so one
            // decode covers the whole set. A QSize has its width first and ScaleHeightWidth its
            // height, hence the crossed arguments.
            const auto largest = [&](QSize stored) {
                QSize most;
                for (const QSize& box : boxes) {
                    int h = 0, w = 0;
                    ScaleHeightWidth(stored.height(), stored.width(), box.height(), box.width(), h, w);
                    most = most.expandedTo(QSize(w, h));
                }
                return most;
            };
            ASSERT_TRUE(imagecodecs::decodeJpegPlanesCovering(path, largest, planes)) << s.name;
            // The planes were decoded only to learn their scale. Passing that size makes the
            // colour path start from the same decoding scale, so the comparison shows the two ways
            // of fitting and not two different decodes.
            QList<QImage> colour = LoadImageBoxes(path, boxes, QSize(planes.y.width, planes.y.height));
            ASSERT_EQ(colour.size(), boxes.size());
            for (int i = 0; i < boxes.size(); ++i) {
                const QString what = QStringLiteral("%1 into %2x%3").arg(s.name).arg(boxes[i].width()).arg(boxes[i].height());
                const QByteArray old = EncodeImageFile(dir + "/old.jpg", colour[i], 85, ImageFormatJpeg, OpaqueWhite);
                // The same frame (size, 4:2:0) and the same quantisation tables: the quality is honoured as before.
                EXPECT_EQ(jpegSegments(planar[i], 0xC0), jpegSegments(old, 0xC0)) << qPrintable(what);
                // DB marks the quantisation tables, which follow from the quality alone. Equal
                // tables mean that 85 stands for the same loss on both paths.
                EXPECT_EQ(jpegSegments(planar[i], 0xDB), jpegSegments(old, 0xDB)) << qPrintable(what);
                writeAll(dir + "/new.jpg", planar[i]);
                writeAll(dir + "/old.jpg", old);
                QImage a, b;
                ASSERT_TRUE(LoadImage(a, dir + "/new.jpg"));
                ASSERT_TRUE(LoadImage(b, dir + "/old.jpg"));
                ASSERT_EQ(a.size(), b.size()) << qPrintable(what);
                // Near the colour path's picture (which sharpens the chroma too, and a photograph of
                // fine noise has a lot of it), and no colour moved: a mean, where there are pixels
                // enough for one (the colour path's sharpening clips a few pixels' colours).
                const Likeness l = likeness(a, b);
                // 801 x 601 into 33 x 33 leaves 33 x 25 = 825 pixels, where a few clipped ones
                // would move the mean. Such small pictures get the lower limit for the ratio, and
                // no check of the colour shift.
                const bool enough = a.width() * a.height() >= 1000;
                EXPECT_GT(l.psnr, enough ? 28.0 : 25.0) << qPrintable(what);
                for (int c = 0; c < 3 && enough; ++c)
                    EXPECT_LT(std::abs(l.shift[c]), 0.75) << qPrintable(what) << " colour " << c;
                ++pictures;
            }
        }
    }
    // Five sources with eleven boxes each. The count catches a loop that silently skipped some of
    // them.
    EXPECT_EQ(pictures, 5 * 11);
    // A lower quality is a smaller file, as before.
    const QString path = dir + "/420.jpg";
    // The same box at two qualities, so only the quality can account for the difference in size.
    EXPECT_LT(EncodeJpegBoxes(path, {{300, 300}}, QSize(), 30)[0].size(),
              EncodeJpegBoxes(path, {{300, 300}}, QSize(), 90)[0].size());
}

TEST(ImgUtils, PlanesAreDecodedAtTheCoveringScaleWithVectorCode)
{
    // Where the smallest covering scale's inverse DCTs have no vector code
    // (3/8, 6/8, 7/8) the next that has is taken; elsewhere the smallest.
    const QString dir = TestEnv::makeTempDir();
    writeAll(dir + "/420.jpg", sampledJpeg(makePhoto(1600, 1200, 3), 2, 2, 90, false));
    writeAll(dir + "/444.jpg", sampledJpeg(makePhoto(1600, 1200, 3), 1, 1, 90, false));
    struct Case { QSize wanted, luma; };
    // 1600 x 1200 is decoded in eighths of 200 x 150. For 500 x 375 the 3/8 step, 600 x 450, would
    // cover it, but 4/8 is used. 1000 x 750 is 5/8 and is taken as it is. 1100 x 825 would need
    // 6/8, and since 7/8 is passed over too, it ends at full size.
    const Case cases[] = {
        {{200, 150}, {200, 150}},  {{400, 300}, {400, 300}},   {{500, 375}, {800, 600}},   {{600, 450}, {800, 600}},
        {{800, 600}, {800, 600}},  {{1000, 750}, {1000, 750}}, {{1100, 825}, {1600, 1200}}, {{1300, 975}, {1600, 1200}},
        {{1600, 1200}, {1600, 1200}},
    };
    for (const char* name : {"420.jpg", "444.jpg"})
        for (const Case& c : cases) {
            imagecodecs::YCbCrPlanes planes;
            ASSERT_TRUE(imagecodecs::decodeJpegPlanesCovering(dir + "/" + name, [&](QSize) { return c.wanted; }, planes));
            const QString what = QStringLiteral("%1 for %2x%3").arg(name).arg(c.wanted.width()).arg(c.wanted.height());
            EXPECT_EQ(QSize(planes.y.width, planes.y.height), c.luma) << qPrintable(what);
            // The chroma as stored: half each way for 4:2:0, whole for 4:4:4.
            const int d = QByteArray(name) == "420.jpg" ? 2 : 1;
            // A luma side that is not a multiple of the sampling factor keeps its last, partly
            // filled chroma sample, so the division rounds up.
            EXPECT_EQ(QSize(planes.cb.width, planes.cb.height), QSize((c.luma.width() + d - 1) / d, (c.luma.height() + d - 1) / d))
                << qPrintable(what);
            // The factors say how many luma samples one chroma sample spans in each direction.
            // They stay the same at every decoding scale, because all three planes are reduced
            // alike.
            EXPECT_EQ(planes.chromaX, double(d)) << qPrintable(what);
            EXPECT_EQ(planes.chromaY, double(d)) << qPrintable(what);
        }
}

TEST(ImgUtils, JpegsAreBroughtToAnExactSizeFromTheirPlanes)
{
    // Made from the planes at the scale the site's pictures are decoded at,
    // resampled to exactly the size asked for, never sharpened: the full
    // decode brought to that size with the same kernel, in encodeJpeg's tables.
    const QString dir = TestEnv::makeTempDir();
    const QImage photo = makePhoto(1600, 1200, 5);
    writeAll(dir + "/420.jpg", sampledJpeg(photo, 2, 2, 95));
    writeAll(dir + "/422.jpg", sampledJpeg(photo, 2, 1, 95));
    writeAll(dir + "/444.jpg", sampledJpeg(photo, 1, 1, 95, true));
    QImage full;
    // The full decode of the 4:2:0 file is the reference for all three files. They come from the
    // same photograph and differ only in sampling and coding.
    ASSERT_TRUE(imagecodecs::decodeJpegCovering(dir + "/420.jpg", [](QSize) { return QSize(); }, full));
    // The tables depend on the quality and not on the picture, so a tiny flat one is enough to
    // learn what encodeJpeg uses at 80.
    const QByteArray tables = imagecodecs::encodeJpeg(makeFlat(16, 16, qRgb(9, 9, 9)), 80);
    // 3/8, 3/8 exactly, 1/8, 6/8 and 7/8 cover these; odd sides too.
    for (const QSize wanted : {QSize(589, 441), QSize(600, 450), QSize(199, 149), QSize(1001, 750), QSize(1399, 1049),
                               QSize(401, 301)}) {
        // The sizes are chosen close to the steps of the decoder. 199 x 149 lies just inside 1/8,
        // while 401 x 301 and 1001 x 750 are one pixel past 2/8 and 5/8 and so need a larger
        // decode.
        for (const char* name : {"420.jpg", "422.jpg", "444.jpg"}) {
            const QString what = QStringLiteral("%1 to %2x%3").arg(name).arg(wanted.width()).arg(wanted.height());
            QSize shown, made;
            const QByteArray jpeg = EncodeJpegSized(dir + "/" + name, [&](QSize s) { shown = s; return wanted; }, 80, made);
            ASSERT_FALSE(jpeg.isEmpty()) << qPrintable(what);
            EXPECT_EQ(shown, QSize(1600, 1200)) << qPrintable(what);
            EXPECT_EQ(made, wanted) << qPrintable(what);
            // The caller gets the same loss for a given quality whether the JPEG was made from the
            // planes or from a bitmap.
            EXPECT_EQ(jpegQuantisationTables(jpeg), jpegQuantisationTables(tables)) << qPrintable(what);
            QImage back;
            ASSERT_TRUE(back.loadFromData(jpeg, "JPEG")) << qPrintable(what);
            ASSERT_EQ(back.size(), wanted) << qPrintable(what);
            // Near the full decode brought to that size with the same kernel,
            // as the colour path's picture (decoded, averaged down, encoded)
            // is; at 1/8 the kernel over block averages costs two levels more.
            const QImage reference = ResampleLanczos(full, wanted.width(), wanted.height());
            QImage colour;
            ASSERT_TRUE(imagecodecs::decodeJpegReduced(dir + "/" + name, [&](QSize) { return wanted; }, colour));
            ASSERT_EQ(colour.size(), wanted);
            // Encoded as it would be for a PDF, the same loss on both.
            ASSERT_TRUE(colour.loadFromData(imagecodecs::encodeJpeg(colour, 80), "JPEG"));
            // The mean absolute difference from the reference, over red and green. Dividing by
            // twice the pixel count gives levels per channel.
            const auto distance = [&](const QImage& picture) {
                double total = 0;
                for (int y = 0; y < picture.height(); ++y)
                    for (int x = 0; x < picture.width(); ++x)
                        total += std::abs(qGreen(reference.pixel(x, y)) - qGreen(picture.pixel(x, y)))
                            + std::abs(qRed(reference.pixel(x, y)) - qRed(picture.pixel(x, y)));
                return total / (2.0 * picture.width() * picture.height());
            };
            // The limit is relative. How far any reduced picture is from the reference depends on
            // the size and the sampling, so the colour path's own distance is the measure, and the
            // planes may be at most 2.5 levels further away.
            EXPECT_LT(distance(back), distance(colour) + 2.5) << qPrintable(what);
        }
    }

    // What the planes cannot give is left to the caller's colour path, the
    // size untouched: no smaller size asked for, a larger one, grey, CMYK,
    // not a JPEG, missing or cut short.
    QImage grey(400, 300, QImage::Format_Grayscale8);
    grey.fill(90);
    ASSERT_TRUE(grey.save(dir + "/grey.jpg", "JPEG", 90));
    writeAll(dir + "/cmyk.jpg", cmykJpeg(320, 240, 0, 100, 100, 0));
    ASSERT_TRUE(makePhoto(40, 30).save(dir + "/p.png"));
    const QByteArray bytes = readAll(dir + "/420.jpg");
    writeAll(dir + "/cut.jpg", bytes.left(bytes.size() / 2));
    struct Refused { const char* name; QSize wanted; };
    // {1700, 1000} is refused for its width alone, though its height is below the source's 1200.
    // The last two, a missing and a truncated file, give an empty result here, where
    // decodeJpegReduced raises for them.
    const Refused refused[] = {
        {"420.jpg", QSize()}, {"420.jpg", QSize(1700, 1000)}, {"420.jpg", QSize(0, 0)},
        {"grey.jpg", QSize(200, 150)}, {"cmyk.jpg", QSize(160, 120)}, {"p.png", QSize(20, 15)},
        {"none.jpg", QSize(20, 15)}, {"cut.jpg", QSize(400, 300)},
    };
    for (const Refused& r : refused) {
        // A size no picture can have, so the check after the call shows that a refusal leaves the
        // output argument alone.
        QSize made(-7, -7);
        EXPECT_TRUE(EncodeJpegSized(dir + "/" + r.name, [&](QSize) { return r.wanted; }, 80, made).isEmpty()) << r.name;
        EXPECT_EQ(made, QSize(-7, -7)) << r.name;
    }
}

TEST(ImgUtils, FlatColoursComeThroughThePlanesUnchanged)
{
    // Primaries, a grey and skin tone, each flat but for a white middle: the
    // colour away from the edges is the source's, as the colour path gives it.
    const QString dir = TestEnv::makeTempDir();
    for (const QRgb colour : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(128, 128, 128), qRgb(224, 172, 105)}) {
        QImage picture = makeFlat(640, 480, colour);
        // The white block covers the middle third each way. At a quarter of the size it lies at
        // about x = 53 to 106 and y = 40 to 79, so of the points tested below (80, 60) is inside
        // it and the other two are well outside.
        for (int y = 160; y < 320; ++y)
            for (int x = 213; x < 427; ++x)
                picture.setPixel(x, y, qRgb(255, 255, 255));
        // 4:2:0 and 4:4:4, so the chroma is tested both when it has half the resolution of the
        // luma and when it has the same.
        for (const auto& [h, v] : {std::pair{2, 2}, std::pair{1, 1}}) {
            writeAll(dir + "/flat.jpg", sampledJpeg(picture, h, v, 95));
            const QList<QByteArray> planar = EncodeJpegBoxes(dir + "/flat.jpg", {{160, 160}}, QSize(), 90);
            ASSERT_EQ(planar.size(), 1);
            writeAll(dir + "/out.jpg", planar[0]);
            QImage out, reference;
            ASSERT_TRUE(LoadImage(out, dir + "/out.jpg"));
            ASSERT_EQ(out.size(), QSize(160, 120));
            reference = LoadImageBoxes(dir + "/flat.jpg", {{160, 160}})[0];
            for (const QPoint at : {QPoint(10, 10), QPoint(150, 110), QPoint(80, 60)}) {
                const QRgb got = out.pixel(at), want = reference.pixel(at);
                const QRgb source = at == QPoint(80, 60) ? qRgb(255, 255, 255) : colour;
                EXPECT_NEAR(qRed(got), qRed(want), 3) << std::hex << colour << " " << h << "x" << v;
                EXPECT_NEAR(qGreen(got), qGreen(want), 3) << std::hex << colour << " " << h << "x" << v;
                EXPECT_NEAR(qBlue(got), qBlue(want), 3) << std::hex << colour << " " << h << "x" << v;
                // Checked against the source too, because both paths could share the same error.
                // One level more is allowed, as the source has not been through any coding.
                EXPECT_NEAR(qRed(got), qRed(source), 4);
                EXPECT_NEAR(qGreen(got), qGreen(source), 4);
                EXPECT_NEAR(qBlue(got), qBlue(source), 4);
            }
        }
    }
}

TEST(ImgUtils, OnlyOrdinaryYCbCrJpegsAreMadeFromTheirPlanes)
{
    const QString dir = TestEnv::makeTempDir();
    const QImage photo = makePhoto(320, 240);
    QImage grey(320, 240, QImage::Format_Grayscale8);
    grey.fill(90);
    ASSERT_TRUE(grey.save(dir + "/grey.jpg", "JPEG", 90));
    writeAll(dir + "/cmyk.jpg", cmykJpeg(320, 240, 0, 100, 100, 0));
    const QByteArray plain = sampledJpeg(photo, 2, 2);
    writeAll(dir + "/turned.jpg", withExifOrientation(plain, 6));
    writeAll(dir + "/upright.jpg", withExifOrientation(plain, 1));
    ASSERT_TRUE(photo.save(dir + "/photo.png", "PNG"));
    const QList<QSize> boxes = {{100, 100}};
    // An empty list, not an exception, tells the caller to take the colour path. Grey has no
    // chroma planes, CMYK has four channels and a PNG has no planes at all.
    for (const char* name : {"grey.jpg", "cmyk.jpg", "photo.png"})
        EXPECT_TRUE(EncodeJpegBoxes(dir + "/" + name, boxes, QSize(), 85).isEmpty()) << name;
    EXPECT_EQ(EncodeJpegBoxes(dir + "/upright.jpg", boxes, QSize(), 85).size(), 1);
    EXPECT_EQ(EncodeJpegBoxes(dir + "/turned.jpg", boxes, QSize(), 85).size(), 1);
    // Those the colour path takes come out right from it.
    const QList<QImage> red = LoadImageBoxes(dir + "/cmyk.jpg", boxes);
    ASSERT_EQ(red.size(), 1);
    // Full magenta and yellow ink leave only red. The 320 x 240 picture becomes 100 x 75, so (50,
    // 30) lies well inside it.
    EXPECT_GE(qRed(red[0].pixel(50, 30)), 235);
    EXPECT_LE(qGreen(red[0].pixel(50, 30)), 40);
    const QList<QImage> turned = LoadImageBoxes(dir + "/turned.jpg", boxes);
    ASSERT_EQ(turned.size(), 1);
    // Displayed it is 240 x 320, so the height limits and the width is 240 * 100 / 320 = 75.
    // Fitted before turning it would have come out as 100 x 75.
    EXPECT_EQ(turned[0].size(), QSize(75, 100));
    const QList<QImage> flatGrey = LoadImageBoxes(dir + "/grey.jpg", boxes);
    ASSERT_EQ(flatGrey.size(), 1);
    EXPECT_NEAR(qRed(flatGrey[0].pixel(50, 30)), 90, 2);
    EXPECT_EQ(qRed(flatGrey[0].pixel(50, 30)), qBlue(flatGrey[0].pixel(50, 30)));
}

TEST(ImgUtils, TurnedJpegsAreMadeFromTheirPlanesTheWayUp)
{
    // Photographs with every EXIF orientation, of even and odd sizes (an odd
    // side's last chroma sample is half outside the picture, and first once
    // mirrored), in every sampling: made from their planes, the size and the
    // pixels those of the picture turned first and then fitted. References:
    // the colour path (decode, turn, fit, as for upright ones) and the
    // upright photograph's pictures turned afterwards.
    const QString dir = TestEnv::makeTempDir();
    struct Source { const char* name; int h, v; QSize size; };
    const Source sources[] = {
        {"420", 2, 2, {800, 600}}, {"420 odd", 2, 2, {801, 601}}, {"422 odd", 2, 1, {803, 599}}, {"444", 1, 1, {640, 480}},
    };
    const QList<QSize> boxes = {{500, 500}, {150, 150}};
    // Writes the bytes to one file that each call overwrites, and loads them again. The check is
    // an EXPECT because an ASSERT returns without a value, which a lambda that returns a picture
    // can't do. A failed load gives a null picture, caught by the size checks that follow.
    const auto decoded = [&](const QByteArray& jpeg) {
        writeAll(dir + "/back.jpg", jpeg);
        QImage picture;
        EXPECT_TRUE(LoadImage(picture, dir + "/back.jpg"));
        return picture;
    };
    int pictures = 0;
    for (const Source& s : sources) {
        // One encoding serves all eight orientations, so the files differ in their EXIF tag alone
        // and the results can be compared with each other.
        const QByteArray plain = sampledJpeg(makePhoto(s.size.width(), s.size.height(), 7), s.h, s.v, 92);
        writeAll(dir + "/upright.jpg", plain);
        const QList<QByteArray> upright = EncodeJpegBoxes(dir + "/upright.jpg", boxes, QSize(), 85);
        ASSERT_EQ(upright.size(), boxes.size());
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QString path = dir + QStringLiteral("/%1-%2.jpg").arg(s.name).arg(orientation);
            writeAll(path, withExifOrientation(plain, orientation));
            const QList<QByteArray> planar = EncodeJpegBoxes(path, boxes, QSize(), 85);
            ASSERT_EQ(planar.size(), boxes.size()) << s.name << " orientation " << orientation;
            // Orientations 5 to 8 include a quarter turn, so the displayed width is the stored
            // height.
            const QSize shown = orientation >= 5 ? s.size.transposed() : s.size;
            imagecodecs::YCbCrPlanes planes;
            // Fits into 500 x 500, the larger of the two boxes, so the planes come at the scale
            // that serves both. It also checks that the size it is asked about is the displayed
            // one.
            const auto largest = [&](QSize asked) {
                EXPECT_EQ(asked, shown);
                int h = 0, w = 0;
                ScaleHeightWidth(asked.height(), asked.width(), 500, 500, h, w);
                return QSize(w, h);
            };
            ASSERT_TRUE(imagecodecs::decodeJpegPlanesCovering(path, largest, planes));
            // The planes the displayed way round.
            EXPECT_EQ(planes.y.width > planes.y.height, shown.width() > shown.height()) << s.name << " " << orientation;
            const QList<QImage> colour = LoadImageBoxes(path, boxes, QSize(planes.y.width, planes.y.height));
            ASSERT_EQ(colour.size(), boxes.size());
            for (int i = 0; i < boxes.size(); ++i) {
                const QString what = QStringLiteral("%1 orientation %2 into %3").arg(s.name).arg(orientation).arg(boxes[i].width());
                int h = 0, w = 0;
                ScaleHeightWidth(shown.height(), shown.width(), boxes[i].height(), boxes[i].width(), h, w);
                const QImage made = decoded(planar[i]);
                ASSERT_EQ(made.size(), QSize(w, h)) << qPrintable(what);
                QImage fitted = colour[i];
                const QImage old = decoded(EncodeImageFile(dir + "/old.jpg", fitted, 85, ImageFormatJpeg, OpaqueWhite));
                ASSERT_EQ(old.size(), QSize(w, h)) << qPrintable(what);
                const Likeness l = likeness(made, old);
                EXPECT_GT(l.psnr, 28.0) << qPrintable(what);
                for (int c = 0; c < 3; ++c)
                    EXPECT_LT(std::abs(l.shift[c]), 0.75) << qPrintable(what) << " colour " << c;
                const QImage stored = decoded(upright[i]);
                // Here the upright picture was fitted and coded first and turned afterwards, so
                // rounding and block borders fall differently than in the picture under test. The
                // limit is therefore one decibel lower than for the colour path.
                EXPECT_GT(likeness(made, imagecodecs::applyOrientation(stored, orientation)).psnr, 27.0) << qPrintable(what);
                // Orientations 2 to 4 keep width and height, so the unturned picture can be
                // compared at all. From 5 on the sides are swapped, and likeness would read
                // outside the second picture.
                if (orientation > 1 && orientation < 5) {
                    // Left as stored it would be far from that.
                    EXPECT_LT(likeness(made, stored).psnr, 20.0) << qPrintable(what);
                }
                ++pictures;
            }
        }
    }
    // Four sources, eight orientations and two boxes each.
    EXPECT_EQ(pictures, 4 * 8 * 2);

    // Brought to an exact size (as for a PDF), asked in the displayed size.
    const QString path = dir + "/420 odd-6.jpg";
    QSize asked, made;
    // Reads the odd-sized 4:2:0 file with orientation 6 that the loop above wrote under this name.
    // Its stored 801 x 601 is displayed as 601 x 801, and the exact size is asked for in that
    // orientation.
    const QByteArray jpeg = EncodeJpegSized(path, [&](QSize s) { asked = s; return QSize(301, 401); }, 80, made);
    ASSERT_FALSE(jpeg.isEmpty());
    EXPECT_EQ(asked, QSize(601, 801));
    EXPECT_EQ(made, QSize(301, 401));
    const QImage back = decoded(jpeg);
    ASSERT_EQ(back.size(), QSize(301, 401));
    QSize uprightMade;
    // The loop left its last source, the 4:4:4 picture, in upright.jpg. The 801 x 601 one is made
    // again so that both results come from the same photograph.
    writeAll(dir + "/upright.jpg", sampledJpeg(makePhoto(801, 601, 7), 2, 2, 92));
    const QImage stored = decoded(EncodeJpegSized(dir + "/upright.jpg", [](QSize) { return QSize(401, 301); }, 80, uprightMade));
    ASSERT_EQ(stored.size(), QSize(401, 301));
    // The upright picture was made at 401 x 301, so turning it gives the same 301 x 401 as the one
    // under test.
    EXPECT_GT(likeness(back, imagecodecs::applyOrientation(stored, 6)).psnr, 27.0);
}
