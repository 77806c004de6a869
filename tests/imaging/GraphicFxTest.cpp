/*
 * Checks the picture filters and colour arithmetic against results worked out by hand or by a
 * slow, plain convolution. The convolution tests filter a deep copy in place and compare it with
 * referenceConvolve run on the untouched source, so the source must never be the picture that is
 * filtered. messageOf turns an exception into its text, which lets the tests compare error
 * wording. The last two tests also flip the vector-path switch and hand back the value it
 * returned, so that the choice does not carry over into later work.
 */
#include "GraphicFx.h"
#include "ImagingTestSupport.h"
#include "VornException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace imagingtest;

namespace {

// The convolution exactly as written out: a padded copy with replicated
// edges, truncating division, clamping.
QImage referenceConvolve(const QImage& in, const TSharpenKernel& w, int divisor)
{
    const int W = in.width(), H = in.height();
    // Clamping the coordinates stands in for a padded copy: x = -1 reads column 0 and x = W reads
    // column W - 1.
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, W - 1);
        y = std::clamp(y, 0, H - 1);
        return in.pixel(x, y);
    };
    // Results go to a separate image because later pixels still need their unfiltered neighbours
    // from the input.
    QImage out = in.copy();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int sums[3] = {0, 0, 0};
            for (int k = 0; k < 9; ++k) {
                // k runs row by row through the 3x3 window: 0 is the upper left neighbour, 4 the
                // pixel itself, 5 the one to its right.
                const QRgb p = at(x + k % 3 - 1, y + k / 3 - 1);
                sums[0] += w[k] * qRed(p);
                sums[1] += w[k] * qGreen(p);
                sums[2] += w[k] * qBlue(p);
            }
            // The division comes before the clamp and truncates towards zero, so -7 / 2 is -3 and
            // then 0. A negative divisor turns negative sums into visible values: -300 / -3 gives
            // 100. The divisor must not be zero here.
            auto c = [&](int s) { return std::clamp(s / divisor, 0, 255); };
            out.setPixel(x, y, qRgba(c(sums[0]), c(sums[1]), c(sums[2]), qAlpha(in.pixel(x, y))));
        }
    return out;
}

// Gives a null string when f returns normally, so a missing exception fails the comparison with
// the expected text. Exceptions of unrelated types pass through to the test framework.
QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VornException& e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(GraphicFx, MulDivRoundsHalvesAwayFromZero)
{
    struct Case { int a, b, c, expected; };
    // 50 * 100 / 400 is 12.5 and must give 13, while 7 * -5 / 2 is -17.5 and must give -18. The
    // last two cases pin the limits: 3000000000 does not fit an int and is expected as the largest
    // int, and a zero divisor is expected to give -1.
    const Case cases[] = {
        {50, 100, 400, 13}, {50, 100, 8, 625}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {3, 1, 2, 2}, {-3, 1, 2, -2},
        {1, 1, 3, 0}, {2, 1, 3, 1}, {7, -5, 2, -18}, {2000000000, 3, 2, 2147483647}, {5, 5, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mulDivRound(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(GraphicFx, LightenColourMovesEachByteTowardsWhite)
{
    // Windows colour 0x00BBGGRR: red 0x10, green 0x80, blue 0xFF.
    EXPECT_EQ(LightenColor(0x00FF8010u, 50), 0x00FFC088u); // 16 + 119.5 -> 136, 128 + 63.5 -> 192
    // 0 and 100 percent are the ends of the range: the colour unchanged and pure white.
    EXPECT_EQ(LightenColor(0x00000000u, 0), 0x00000000u);
    EXPECT_EQ(LightenColor(0x00000000u, 100), 0x00FFFFFFu);
    // The top byte of a system colour does not survive.
    EXPECT_EQ(LightenColor(0x80000000u, 50) >> 24, 0u);
    // 32-bit colour: alpha kept.
    EXPECT_EQ(LightenColor32(qRgba(0x10, 0x80, 0xFF, 0x40), 50), qRgba(0x88, 0xC0, 0xFF, 0x40));
    // Half of 255 is 127.5, which has to round up to 128.
    EXPECT_EQ(LightenColor32(qRgba(0, 0, 0, 255), 50), qRgba(128, 128, 128, 255));
}

TEST(GraphicFx, SharpenKernelsForEveryLevel)
{
    const int centres[10] = {32, 28, 24, 22, 20, 18, 16, 14, 12, 10};
    for (int level = 1; level <= 10; ++level) {
        TSharpenKernel w;
        int divisor = 0;
        GetSharpenKernel(level, w, divisor);
        EXPECT_EQ(w[4], centres[level - 1]);
        // The eight outer weights are -1, so centre minus 8 is the sum of all nine weights.
        // Dividing by that sum keeps flat areas unchanged: at level 1, (32 - 8) * v / 24 is v
        // again.
        EXPECT_EQ(divisor, centres[level - 1] - 8);
        for (int k : {0, 1, 2, 3, 5, 6, 7, 8})
            EXPECT_EQ(w[size_t(k)], -1);
    }
    TSharpenKernel w;
    int divisor = 0;
    // 11 and 0 lie just outside the two ends of the permitted range.
    EXPECT_EQ(messageOf([&] { GetSharpenKernel(11, w, divisor); }),
              QStringLiteral("Invalid sharpen value 11.Value must be between 1 and 10."));
    EXPECT_EQ(messageOf([&] { GetSharpenKernel(0, w, divisor); }),
              QStringLiteral("Invalid sharpen value 0.Value must be between 1 and 10."));
    QImage image = makeFlat(4, 4, qRgb(1, 2, 3));
    // SharpenBitmap has to report a bad level with the same text as GetSharpenKernel.
    EXPECT_EQ(messageOf([&] { SharpenBitmap(image, 11); }),
              QStringLiteral("Invalid sharpen value 11.Value must be between 1 and 10."));
}

TEST(GraphicFx, ConvolutionMatchesThePaddedCopyDefinition)
{
    QImage photo = makePhoto(23, 17, 7);
    // Alpha varies so that its preservation shows.
    for (int x = 0; x < photo.width(); ++x)
        photo.setPixel(x, 3, (photo.pixel(x, 3) & 0x00FFFFFF) | (quint32(x * 10) << 24));
    // The second kernel has no symmetry, so a mirrored or transposed window would show. The third
    // has zero corners and weighs only the direct neighbours.
    const TSharpenKernel kernels[] = {
        {-1, -1, -1, -1, 24, -1, -1, -1, -1},
        {1, 2, 3, -4, 5, -6, 7, 8, -9},
        {0, -3, 0, -3, 20, -3, 0, -3, 0},
    };
    for (int level = 1; level <= 10; ++level) {
        TSharpenKernel w;
        int divisor = 0;
        GetSharpenKernel(level, w, divisor);
        QImage mine = photo.copy();
        SharpenBitmap(mine, level);
        // maxChannelDiff returns -1 for pictures of different size, so expecting 0 checks the size
        // as well as the pixels.
        EXPECT_EQ(maxChannelDiff(mine, referenceConvolve(photo, w, divisor)), 0) << "level " << level;
    }
    for (const TSharpenKernel& w : kernels) {
        // With -2 the positive sums turn negative and clamp to 0, while 1 sends many sums past
        // 255.
        for (int divisor : {1, 3, -2}) {
            QImage mine = photo.copy();
            Convolve3x3(mine, w, divisor);
            EXPECT_EQ(maxChannelDiff(mine, referenceConvolve(photo, w, divisor)), 0);
        }
    }
    // One-pixel and one-row pictures replicate their only pixels.
    for (QSize size : {QSize(1, 1), QSize(5, 1), QSize(1, 5)}) {
        // In a 1x1 picture all nine weights meet the same pixel. They add up to 7, so a channel
        // value of 20 becomes 7 * 20 / 2 = 70.
        QImage tiny = makePhoto(size.width(), size.height(), 3);
        QImage mine = tiny.copy();
        Convolve3x3(mine, kernels[1], 2);
        EXPECT_EQ(maxChannelDiff(mine, referenceConvolve(tiny, kernels[1], 2)), 0);
    }
    QImage any = photo.copy();
    EXPECT_THROW(Convolve3x3(any, kernels[0], 0), EInternalError);
}

TEST(GraphicFx, SharpeningLeavesFlatAreasAndRaisesEdges)
{
    // With the divisor equal to the weight sum the result is exact at each level, for example (10
    // * 140 - 8 * 140) / 2 = 140 at level 10.
    for (int level = 1; level <= 10; ++level) {
        QImage flat = makeFlat(9, 7, qRgba(90, 140, 200, 255));
        SharpenBitmap(flat, level);
        EXPECT_EQ(maxChannelDiff(flat, makeFlat(9, 7, qRgba(90, 140, 200, 255))), 0);
    }
    // A step from 100 to 150: the dark side gets darker, the bright side brighter.
    QImage step(6, 3, QImage::Format_ARGB32);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 3; ++y)
            step.setPixel(x, y, x < 3 ? qRgb(100, 100, 100) : qRgb(150, 150, 150));
    SharpenBitmap(step, 10); // centre 10, divisor 2
    // Column 1 sees only columns 0 to 2, which are all dark, so it keeps its value.
    EXPECT_EQ(qRed(step.pixel(1, 1)), 100);
    // Beside the step a dark pixel has five dark and three bright neighbours: (1000 - 500 - 450) /
    // 2 = 25. The bright side mirrors this: (1500 - 750 - 300) / 2 = 225.
    EXPECT_EQ(qRed(step.pixel(2, 1)), (10 * 100 - 5 * 100 - 3 * 150) / 2);
    EXPECT_EQ(qRed(step.pixel(3, 1)), std::min(255, (10 * 150 - 5 * 150 - 3 * 100) / 2));
}

TEST(GraphicFx, EmbossGivesReliefOfIntensity)
{
    QImage logo(3, 3, QImage::Format_ARGB32);
    logo.fill(qRgba(0, 0, 0, 0));
    logo.setPixel(1, 1, qRgb(255, 255, 255));
    logo.setPixel(0, 0, qRgb(10, 200, 30));
    QImage relief;
    EmbossBitmap(logo, relief);
    ASSERT_EQ(relief.size(), logo.size());
    // The weights 61, 174 and 21 add up to 256, so white keeps intensity 255. The corner pixel
    // comes to 36040 / 256 = 140.
    const int i00 = (10 * 61 + 200 * 174 + 30 * 21) / 256;
    const int i11 = (255 * 61 + 255 * 174 + 255 * 21) / 256;
    // The expected relief is half of the pixel's own intensity plus 255 minus that of its lower
    // right neighbour: (140 + 255 - 255) / 2 = 70. Alpha must come out as 255 although most of the
    // source is transparent.
    EXPECT_EQ(relief.pixel(0, 0), qRgba((i00 + 255 - i11) / 2, (i00 + 255 - i11) / 2, (i00 + 255 - i11) / 2, 255));
    EXPECT_EQ(relief.pixel(1, 0), qRgba(127, 127, 127, 255)); // (0 + 255 - 0) / 2
    EXPECT_EQ(relief.pixel(1, 1), qRgba((i11 + 255) / 2, (i11 + 255) / 2, (i11 + 255) / 2, 255));
    // Pixels in the last column and row have no lower right neighbour and are expected to be
    // neutral grey.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(relief.pixel(2, k), qRgba(127, 127, 127, 255)); // last column
        EXPECT_EQ(relief.pixel(k, 2), qRgba(127, 127, 127, 255)); // last row
    }
}

TEST(GraphicFx, WatermarkBlendShiftsByMaskAndStrength)
{
    QImage dest = makeFlat(3, 1, qRgba(100, 250, 5, 200));
    QImage mask(3, 1, QImage::Format_ARGB32);
    mask.setPixel(0, 0, qRgb(0, 0, 127));   // neutral
    mask.setPixel(1, 0, qRgb(0, 0, 137));   // +10
    mask.setPixel(2, 0, qRgb(99, 99, 117)); // -10 (only blue counts)
    QImage plain = dest.copy();
    // At full strength the shift is mask blue minus 127. With +10, 250 stops at 255, and with -10,
    // 5 stops at 0; the destination alpha of 200 stays.
    WaterMarkBlend32(plain, mask, 100, false);
    EXPECT_EQ(plain.pixel(0, 0), qRgba(100, 250, 5, 200));
    EXPECT_EQ(plain.pixel(1, 0), qRgba(110, 255, 15, 200));
    EXPECT_EQ(plain.pixel(2, 0), qRgba(90, 240, 0, 200));
    QImage inverted = dest.copy();
    // Inverting flips the sign and 50 halves the shift, so the mask's +10 takes 100 to 95.
    WaterMarkBlend32(inverted, mask, 50, true); // -5 and +5
    EXPECT_EQ(inverted.pixel(1, 0), qRgba(95, 245, 0, 200));
    EXPECT_EQ(inverted.pixel(2, 0), qRgba(105, 255, 10, 200));
    QImage wrong(2, 1, QImage::Format_ARGB32);
    EXPECT_EQ(messageOf([&] { WaterMarkBlend32(dest, wrong, 100, false); }),
              QStringLiteral("Bitmaps sizes do not map in WaterMarkBlend32"));
}

TEST(GraphicFx, RingKernelsGiveTheSameBytesWithAndWithoutTheVectorPath)
{
    // Noise over the full range drives the sums to both clamps and both signs;
    // widths leave every remainder after the four-pixel steps; alpha varies.
    auto noise = [](int w, int h, quint32 seed) {
        QImage image(w, h, QImage::Format_ARGB32);
        quint32 state = seed;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The generator relies on unsigned wrap-around, so a seed gives the same picture
                // on each run. Its upper 24 bits become the colour, which leaves the top byte free
                // for alpha.
                state = state * 1664525u + 1013904223u;
                image.setPixel(x, y, state >> 8 | quint32(x * 53 + y) << 24);
            }
        return image;
    };
    struct Kernel {
        TSharpenKernel w;
        int divisor;
    };
    std::vector<Kernel> kernels;
    for (int level = 1; level <= 10; ++level) {
        Kernel k;
        GetSharpenKernel(level, k.w, k.divisor);
        kernels.push_back(k);
    }
    // Here the absolute weights add up to 128, and 128 * 255 = 32640 stays below 32767. In the
    // last kernel they add up to 162, which gives 41310.
    kernels.push_back({{-8, -8, -8, -8, 64, -8, -8, -8, -8}, 7});     // the largest sums that fit 16 bits
    kernels.push_back({{2, 2, 2, 2, -5, 2, 2, 2, 2}, -3});           // negative quotients
    kernels.push_back({{-9, -9, -9, -9, 90, -9, -9, -9, -9}, 18});    // too large for 16 bits: plain loops
    quint32 seed = 11;
    for (const QSize size : {QSize(1, 1), QSize(2, 3), QSize(3, 2), QSize(4, 4), QSize(5, 3), QSize(7, 6),
                             QSize(8, 2), QSize(9, 9), QSize(37, 11)}) {
        const QImage image = noise(size.width(), size.height(), seed++);
        for (const Kernel& k : kernels) {
            const QImage expected = referenceConvolve(image, k.w, k.divisor);
            for (const bool vector : {false, true}) {
                // The returned value is passed back right after the filter has run, so a failed
                // comparison cannot leave the switch changed.
                const bool was = ConvolveVectorPath(vector);
                QImage mine = image.copy();
                Convolve3x3(mine, k.w, k.divisor);
                ConvolveVectorPath(was);
                EXPECT_TRUE(mine == expected) << size.width() << "x" << size.height() << " centre " << k.w[4]
                                              << " divisor " << k.divisor << (vector ? " vector" : " plain")
                                              << ", maximum difference " << maxChannelDiff(mine, expected);
            }
        }
    }
}

TEST(GraphicFx, SharpeningAPlaneGivesTheBytesOfEachChannel)
{
    quint32 state = 3;
    // The widths lie on both sides of 16 and its multiples, so full blocks, leftovers and rows
    // shorter than a block all occur.
    for (const QSize size : {QSize(1, 1), QSize(2, 3), QSize(15, 4), QSize(16, 5), QSize(17, 2), QSize(33, 9), QSize(50, 7)}) {
        QImage image(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                image.setPixel(x, y, (state >> 8) | 0xff000000u);
            }
        for (const int level : {1, 3, 10}) {
            // The picture is sharpened once, before the switch is touched, and serves as the
            // expected result for both paths.
            QImage picture = image.copy();
            SharpenBitmap(picture, level);
            for (const bool vector : {false, true}) {
                const bool was = ConvolveVectorPath(vector);
                for (int channel = 0; channel < 3; ++channel) {
                    const int stride = size.width() + 5;   // rows apart by more than their width
                    // Zero filling gives the gap after each row a known value, so a write beyond
                    // the width can be noticed.
                    std::vector<uchar> plane(size_t(stride * size.height()), 0);
                    for (int y = 0; y < size.height(); ++y)
                        for (int x = 0; x < size.width(); ++x)
                            plane[size_t(y * stride + x)] = image.constScanLine(y)[x * 4 + channel];
                    SharpenPlane(plane.data(), stride, size.width(), size.height(), level);
                    // Mismatches are counted and checked once per plane, which keeps a failure to
                    // one message instead of one per byte.
                    int differ = 0;
                    for (int y = 0; y < size.height(); ++y) {
                        for (int x = 0; x < size.width(); ++x)
                            differ += plane[size_t(y * stride + x)] != picture.constScanLine(y)[x * 4 + channel];
                        for (int x = size.width(); x < stride; ++x)
                            differ += plane[size_t(y * stride + x)] != 0;   // past the width: untouched
                    }
                    EXPECT_EQ(differ, 0) << size.width() << "x" << size.height() << " level " << level << " channel "
                                         << channel << (vector ? " vector" : " plain");
                }
                ConvolveVectorPath(was);
            }
        }
    }
}
