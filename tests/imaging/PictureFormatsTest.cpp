/*
 * Exercises the loading of still pictures: extensions registered at run time, one decode that
 * serves several box sizes, reduced JPEG and JPEG 2000 decodes, and the same work on several
 * threads. Several cases load a generated picture through LoadImageBoxes and compare it with a
 * reference made by LoadImage or a direct decode followed by FitBitmap. The size limits of
 * LoadImage are given as height, then width, whereas QSize takes the width first.
 */
#include "ImageCodecs.h"
#include "ImagingTestSupport.h"
#include "ImgUtils.h"
#include "PictureFormats.h"
#include "TestEnv.h"
#include "VornException.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtConcurrent>

using namespace imagingtest;

TEST(PictureFormats, RegisteredExtensionsDispatchLoadAndInfo)
{
    const QString dir = TestEnv::makeTempDir();
    const QString path = dir + "/clip.VFR";
    writeAll(path, "a clip of some kind");
    int lastHeight = -1, lastWidth = -1;
    TPictureFormat format;
    format.description = QStringLiteral("Test frames");
    // Captures locals of this test by reference, so the format has to be unregistered before they
    // go. It hands back RGB32, which lets the check for ARGB32 below show that LoadImage converts
    // the result.
    format.load = [&](QImage& bitmap, const QString& fileName, int maxHeight, int maxWidth) {
        lastHeight = maxHeight;
        lastWidth = maxWidth;
        bitmap = makeFlat(64, 48, qRgb(1, 2, 3)).convertToFormat(QImage::Format_RGB32);
        return fileName.endsWith(".VFR");
    };
    format.info = [](const QString&, TImageFileInfo& info) {
        info.Height = 48;
        info.Width = 64;
        info.ColorDepth = 6;
        return true;
    };
    // Before registration the file is nothing we know.
    QImage bitmap;
    EXPECT_FALSE(LoadImage(bitmap, path));
    // One name has a leading dot, the other is upper case, and the removal below spells both
    // differently; dot and case must not matter to the lookup.
    RegisterPictureFormat({QStringLiteral(".vfr"), QStringLiteral("VFX")}, format);
    EXPECT_TRUE(PictureFileExtensions().contains("VFR"));
    ASSERT_TRUE(LoadImage(bitmap, path, 30, 40));
    EXPECT_EQ(lastHeight, 30);
    EXPECT_EQ(lastWidth, 40);
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32);
    EXPECT_EQ(bitmap.pixel(0, 0), qRgb(1, 2, 3));
    TImageFileInfo info;
    ASSERT_TRUE(GetImageFileInfo(path, info, true));
    EXPECT_EQ(info.Width, 64);
    EXPECT_EQ(info.ColorDepth, 6);
    // The decode-once entry fits the frame into each box.
    const QList<QImage> boxes = LoadImageBoxes(path, {QSize(32, 32), QSize(100, 100)});
    ASSERT_EQ(boxes.size(), 2);
    // The 64 x 48 frame is halved to fit 32 x 32, but a box of 100 x 100 does not enlarge it.
    EXPECT_EQ(boxes[0].size(), QSize(32, 24));
    EXPECT_EQ(boxes[1].size(), QSize(64, 48));
    UnregisterPictureFormat({QStringLiteral("VFR"), QStringLiteral("vfx")});
    EXPECT_FALSE(FindPictureFormat(path).has_value());
    EXPECT_FALSE(PictureFileExtensions().contains("VFR"));
    QImage untouched;
    EXPECT_FALSE(LoadImage(untouched, path));
    EXPECT_TRUE(untouched.isNull());
}

TEST(PictureFormats, DecodeOnceGivesEveryBox)
{
    const QString dir = TestEnv::makeTempDir();
    QImage photo = makePhoto(1600, 1200);
    const QString path = dir + "/photo.jpg";
    SaveImage(path, photo, 92, ImageFormatJpeg, OpaqueWhite);
    // The boxes are not in order of size, and the results must come back in the order asked. A box
    // of 120 x 120 scales 1600 x 1200 by 0.075 to 120 x 90; the last one is larger than the
    // picture and leaves its size alone.
    const QList<QSize> boxes = {QSize(120, 120), QSize(400, 300), QSize(200, 200), QSize(2000, 2000)};
    const QList<QImage> out = LoadImageBoxes(path, boxes);
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[0].size(), QSize(120, 90));
    EXPECT_EQ(out[1].size(), QSize(400, 300));
    EXPECT_EQ(out[2].size(), QSize(200, 150));
    EXPECT_EQ(out[3].size(), QSize(1600, 1200));
    // The full-size box is the picture itself, unsharpened.
    QImage full;
    ASSERT_TRUE(LoadImage(full, path));
    EXPECT_EQ(maxChannelDiff(out[3], full), 0);
    // The small boxes are what fitting the full picture gives, give or take
    // the reduced decode of the JPEG.
    const QImage direct = FitBitmap(full, 400, 300);
    qint64 total = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            total += std::abs(qRed(direct.pixel(x, y)) - qRed(out[1].pixel(x, y)));
    EXPECT_LT(double(total) / (400 * 300), 4.0);
    // Without the full-size box the picture is decoded at a reduced scale:
    // the result equals fitting that reduced decode.
    const QList<QImage> small = LoadImageBoxes(path, {QSize(120, 120), QSize(400, 300)});
    QImage reduced;
    ASSERT_TRUE(LoadImage(reduced, path, 300, 400));
    EXPECT_EQ(reduced.size(), QSize(400, 300));
    // The picture's full size goes in as well, since the 400 x 300 decode no longer tells it.
    EXPECT_EQ(maxChannelDiff(small[1], FitBitmap(reduced, 400, 300, QSize(1600, 1200))), 0);
    EXPECT_EQ(maxChannelDiff(small[0], FitBitmap(reduced, 120, 120, QSize(1600, 1200))), 0);
    // Nothing for a file of no known kind.
    writeAll(dir + "/text.jpg", "words");
    EXPECT_TRUE(LoadImageBoxes(dir + "/text.jpg", boxes).isEmpty());
    try {
        LoadImageBoxes(dir + "/missing.jpg", boxes);
        ADD_FAILURE() << "no exception";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), "Unable to load image \"" + dir + "/missing.jpg\": the file does not exist.");
    }
    // A bomb is refused before anything is decoded.
    writeAll(dir + "/bomb.png", pngBomb(40000, 40000));
    EXPECT_THROW(LoadImageBoxes(dir + "/bomb.png", boxes), VornException);
}

namespace {

// Averages the absolute differences of the red channel over the area of a. That area must not be
// empty, as it is the divisor, and b must be at least as large, since its pixels are read at the
// same positions.
double meanRedDiff(const QImage& a, const QImage& b)
{
    qint64 total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            total += std::abs(qRed(a.pixel(x, y)) - qRed(b.pixel(x, y)));
    return double(total) / (a.width() * a.height());
}

} // namespace

TEST(PictureFormats, BoxesComeFromOneDecodeAtTheSmallestEighthThatCoversThem)
{
    // The web site's boxes: a photograph of 1600 x 1200 for boxes of at most
    // 500 pixels is decoded at 3/8 (600 x 450), not at a half, and fitted
    // from there by its full size.
    const QString dir = TestEnv::makeTempDir();
    const QImage photo = makePhoto(1600, 1200, 7);
    const QString path = dir + "/photo.jpg";
    QImage copy = photo;
    SaveImage(path, copy, 92, ImageFormatJpeg, OpaqueWhite);
    struct Case {
        int orientation;
        QSize covering;
    };
    for (const Case c : {Case{1, {600, 450}}, Case{6, {450, 600}}}) {
        const QString file = dir + QStringLiteral("/o%1.jpg").arg(c.orientation);
        writeAll(file, withExifOrientation(readAll(path), c.orientation));
        // EXIF orientations 5 to 8 include a quarter turn, so width and height change places as
        // shown.
        const QSize shown = c.orientation >= 5 ? QSize(1200, 1600) : QSize(1600, 1200);
        const QList<QImage> out = LoadImageBoxes(file, {QSize(150, 150), QSize(500, 500)}, QSize(500, 500));
        ASSERT_EQ(out.size(), 2);
        // 150 / 1600 * 1200 is 112.5, rounded up to 113.
        EXPECT_EQ(out[0].size(), c.orientation >= 5 ? QSize(113, 150) : QSize(150, 113));
        EXPECT_EQ(out[1].size(), c.orientation >= 5 ? QSize(375, 500) : QSize(500, 375));
        QImage covering;
        // The callback receives a size and answers with the one needed. For 500 x 375 a decode at
        // 2/8 gives 400 x 300, too small, so 3/8 with 600 x 450 is the smallest that covers it.
        ASSERT_TRUE(imagecodecs::decodeJpegCovering(
            file, [](QSize s) { return s.width() > s.height() ? QSize(500, 375) : QSize(375, 500); }, covering));
        ASSERT_EQ(covering.size(), c.covering);
        // Only relabels the pixels, which needs both formats to have the same depth; no pixel data
        // is converted.
        covering.reinterpretAsFormat(QImage::Format_ARGB32);
        EXPECT_EQ(maxChannelDiff(out[0], FitBitmap(covering, 150, 150, shown)), 0);
        EXPECT_EQ(maxChannelDiff(out[1], FitBitmap(covering, 500, 500, shown)), 0);
        // As close to fitting the whole photograph as a decode at a half
        // was (about 1.04 and 0.4 grey levels on average).
        QImage full;
        ASSERT_TRUE(LoadImage(full, file));
        EXPECT_LT(meanRedDiff(out[1], FitBitmap(full, 500, 500)), 1.1);
        EXPECT_LT(meanRedDiff(out[0], FitBitmap(full, 150, 150)), 0.5);
    }
    // A file read after a larger one on the same thread is read whole and
    // no further: cut short, it raises instead of being completed from the
    // bytes of the one before.
    const QByteArray whole = readAll(path);
    writeAll(dir + "/cut.jpg", whole.left(whole.size() / 2));
    // This read has to come first. A buffer reused on this thread would then hold the very half
    // that the cut file lacks, and reading past the cut could pass for success.
    EXPECT_EQ(LoadImageBoxes(path, {QSize(500, 500)}).size(), 1);
    EXPECT_THROW(LoadImageBoxes(dir + "/cut.jpg", {QSize(500, 500)}), VornException);
    QImage small = makePhoto(40, 30, 3);
    SaveImage(dir + "/small.jpg", small, 95, ImageFormatJpeg, OpaqueWhite);
    const QList<QImage> fromSmall = LoadImageBoxes(dir + "/small.jpg", {QSize(40, 40)});
    ASSERT_EQ(fromSmall.size(), 1);
    QImage smallRead;
    ASSERT_TRUE(smallRead.load(dir + "/small.jpg"));
    EXPECT_LE(maxChannelDiff(fromSmall[0], smallRead.convertToFormat(QImage::Format_ARGB32)), 2);
}

TEST(PictureFormats, JpegTwoThousandDecodesAtAReducedResolution)
{
    const QString dir = TestEnv::makeTempDir();
    const QImage photo = makePhoto(256, 192);
    ASSERT_TRUE(writeJpeg2000(photo, dir + "/p.jp2", true, 5));
    QImage loaded;
    // The limits are a lower bound: each dropped level halves 256 x 192, and 64 x 48 still covers
    // the request. With one pixel more on each side, as below, only one level can go, giving 128 x
    // 96.
    ASSERT_TRUE(LoadImage(loaded, dir + "/p.jp2", 48, 64));
    EXPECT_EQ(loaded.size(), QSize(64, 48)); // two resolution levels dropped
    ASSERT_TRUE(LoadImage(loaded, dir + "/p.jp2", 49, 65));
    EXPECT_EQ(loaded.size(), QSize(128, 96));
    ASSERT_TRUE(LoadImage(loaded, dir + "/p.jp2"));
    EXPECT_EQ(maxChannelDiff(loaded, photo), 0);
}

TEST(PictureFormats, WorkerThreadsGiveTheSerialResult)
{
    const QString dir = TestEnv::makeTempDir();
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        QImage photo = makePhoto(640 + 16 * i, 480, quint32(i + 1));
        const QString path = dir + QStringLiteral("/p%1.%2").arg(i).arg(i % 2 ? "png" : "jpg");
        SaveImage(path, photo, 90, i % 2 ? ImageFormatPng : ImageFormatJpeg, OpaqueWhite);
        files << path;
    }
    // Writes next to its input under a name of its own, so parallel calls in a round do not share
    // an output file.
    auto work = [&](const QString& file) {
        QList<QImage> boxes = LoadImageBoxes(file, {QSize(100, 100), QSize(320, 240)});
        QImage& box = boxes[1];
        AddLogoToImage(box, makePhoto(40, 20, 9), 3, 0, 0, true, 100, false, 0);
        const QString out = file + ".out.jpg";
        SaveImage(out, box, 85, ImageFormatJpeg, OpaqueWhite);
        return readAll(out);
    };
    QList<QByteArray> serial;
    for (const QString& f : files)
        serial << work(f);
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    // Clashes between threads depend on timing, hence several rounds. The encoded files are
    // compared byte for byte with the serial ones.
    for (int round = 0; round < 3; ++round) {
        const QList<QByteArray> parallel = QtConcurrent::blockingMapped(&pool, files, work);
        ASSERT_EQ(parallel.size(), serial.size());
        for (qsizetype i = 0; i < serial.size(); ++i)
            EXPECT_EQ(parallel[i], serial[i]) << i;
    }
}
