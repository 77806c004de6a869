#include "ImageCodecs.h"
#include "ImagingTestSupport.h"
#include "RowReducer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace imagingtest;

namespace {

// Area averaging in double precision: every source pixel weighed by how much
// of it the output pixel covers.
QImage areaAverage(const QImage& source, int width, int height)
{
    QImage out(width, height, QImage::Format_RGB32);
    const double sx = double(source.width()) / width, sy = double(source.height()) / height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double c[3] = {};
            for (int j = int(std::floor(y * sy)); j < std::min(source.height(), int(std::ceil((y + 1) * sy))); ++j) {
                const double wy = std::min(j + 1.0, (y + 1) * sy) - std::max(double(j), y * sy);
                for (int i = int(std::floor(x * sx)); i < std::min(source.width(), int(std::ceil((x + 1) * sx))); ++i) {
                    const double wx = std::min(i + 1.0, (x + 1) * sx) - std::max(double(i), x * sx);
                    const QRgb p = source.pixel(i, j);
                    c[0] += qRed(p) * wx * wy;
                    c[1] += qGreen(p) * wx * wy;
                    c[2] += qBlue(p) * wx * wy;
                }
            }
            out.setPixel(x, y, qRgb(int(std::lround(c[0] / (sx * sy))), int(std::lround(c[1] / (sx * sy))),
                                    int(std::lround(c[2] / (sx * sy)))));
        }
    return out;
}

// The picture pushed through a reducer `strip` rows at a time, as a decoder does.
QImage reduce(const QImage& source, QSize size, int strip)
{
    RowReducer reducer;
    if (!reducer.start(source.width(), source.height(), size))
        return {};
    const QImage bgra = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < bgra.height();) {
        const int n = std::min({strip, RowReducer::StripRows, bgra.height() - y});
        for (int i = 0; i < n; ++i)
            std::memcpy(reducer.strip()[i], bgra.constScanLine(y + i), size_t(bgra.width()) * 4);
        reducer.push(n);
        y += n;
    }
    return reducer.image;
}

} // namespace

TEST(RowReducer, AveragesEachOutputPixelOverTheSourceItCovers)
{
    struct Case { QSize source, size; };
    const Case cases[] = {
        {{8, 6}, {4, 3}},         // two by two
        {{40, 30}, {40, 30}},     // same size: a copy
        {{97, 61}, {40, 33}},     // uneven both ways
        {{301, 226}, {236, 177}}, // 3/8 of a photograph down to its printed size
        {{300, 200}, {1, 1}},     // everything into one pixel
        {{1, 50}, {1, 7}},        // a single column
        {{50, 1}, {9, 1}},        // a single row
        {{33, 17}, {32, 9}},      // one pixel narrower, half the height
    };
    for (const Case& c : cases) {
        const QImage source = makePhoto(c.source.width(), c.source.height(), 7);
        const QImage expected = areaAverage(source, c.size.width(), c.size.height());
        for (int strip : {1, 3, RowReducer::StripRows}) {
            const QImage got = reduce(source, c.size, strip);
            ASSERT_EQ(got.size(), c.size);
            EXPECT_EQ(got.format(), QImage::Format_RGB32);
            EXPECT_LE(maxChannelDiff(got, expected), 1) << c.source.width() << "x" << c.source.height() << " strip " << strip;
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x)
                    ASSERT_EQ(qAlpha(got.pixel(x, y)), 255);
        }
    }
    // A copy is exact, and a flat colour stays exactly itself at any ratio.
    const QImage photo = makePhoto(40, 30, 3);
    EXPECT_EQ(reduce(photo, {40, 30}, 5), photo.convertToFormat(QImage::Format_RGB32));
    const QImage flat = makeFlat(211, 97, qRgb(255, 1, 128));
    const QImage reduced = reduce(flat, {64, 31}, 7);
    EXPECT_EQ(maxChannelDiff(reduced, makeFlat(64, 31, qRgb(255, 1, 128))), 0);
}

TEST(RowReducer, WidePassesGiveTheBytesOfTheNarrowOnes)
{
    if (!RowReducer::hasVectorPath())
        GTEST_SKIP() << "no 256-bit passes on this processor";
    // Spans of one to many pairs, odd and even widths, and strips of every height.
    const std::pair<QSize, QSize> cases[] = {
        {{1500, 1125}, {1465, 882}}, {{301, 226}, {236, 177}}, {{97, 61}, {40, 33}}, {{33, 17}, {32, 9}},
        {{300, 200}, {1, 1}},        {{50, 1}, {9, 1}},        {{1, 50}, {1, 7}},    {{40, 30}, {40, 30}},
        {{255, 40}, {17, 39}},
    };
    quint32 seed = 11;
    for (const auto& [from, to] : cases) {
        const QImage source = makePhoto(from.width(), from.height(), seed++);
        const bool was = RowReducer::vectorPath(false);
        const QImage narrow = reduce(source, to, 5);
        RowReducer::vectorPath(true);
        const QImage wide = reduce(source, to, RowReducer::StripRows);
        RowReducer::vectorPath(was);
        ASSERT_EQ(wide.size(), to);
        EXPECT_TRUE(wide == narrow) << from.width() << "x" << from.height() << " to " << to.width() << "x"
                                    << to.height() << " with maximum difference " << maxChannelDiff(wide, narrow);
    }
}

TEST(RowReducer, RefusesToEnlargeOrToMakeNothing)
{
    RowReducer reducer;
    EXPECT_FALSE(reducer.start(100, 80, {101, 80}));
    EXPECT_FALSE(reducer.start(100, 80, {100, 81}));
    EXPECT_FALSE(reducer.start(100, 80, {0, 10}));
    EXPECT_TRUE(reducer.start(100, 80, {100, 80}));
}

TEST(RowReducer, KeptBuffersAreHandedOutAgainWhileAJobHoldsThem)
{
    const uchar* first = nullptr;
    {
        const imagecodecs::KeepPictureBuffers keep;
        QImage a = imagecodecs::newImage(2000, 1500, QImage::Format_RGB32);
        ASSERT_FALSE(a.isNull());
        first = a.constBits();
        a.fill(Qt::red);
        a = QImage();
        // Freed and kept: the next picture that fits gets the same memory.
        QImage b = imagecodecs::newImage(1900, 1500, QImage::Format_RGB32);
        EXPECT_EQ(b.constBits(), first);
        // One that does not fit gets its own.
        QImage c = imagecodecs::newImage(4000, 3000, QImage::Format_RGB32);
        ASSERT_FALSE(c.isNull());
        EXPECT_NE(c.constBits(), first);
        c.fill(Qt::blue);
        EXPECT_EQ(c.pixel(3999, 2999), qRgb(0, 0, 255));
    }
    // A picture that outlives the job is still whole, and freed as usual.
    QImage kept;
    {
        const imagecodecs::KeepPictureBuffers keep;
        kept = imagecodecs::newImage(2000, 1500, QImage::Format_RGB32);
    }
    kept.fill(Qt::green);
    EXPECT_EQ(kept.pixel(1999, 1499), qRgb(0, 255, 0));
}

TEST(RowReducer, ManySourcePixelsIntoOneEachKeepTheirShare)
{
    // 300 pixels into one: each weighs 55/16384 rounded, and the first one
    // less to make the sum exact, which makes it negative; its partner in
    // the pair still counts 55, not -1. A lone bright second pixel shows it.
    QImage row = makeFlat(300, 1, qRgb(0, 0, 0));
    row.setPixel(1, 0, qRgb(255, 255, 255));
    const QImage one = reduce(row, {1, 1}, 1);
    ASSERT_EQ(one.size(), QSize(1, 1));
    EXPECT_EQ(qRed(one.pixel(0, 0)), 1);   // 255 / 300, rounded
    EXPECT_EQ(one, areaAverage(row, 1, 1));
}
