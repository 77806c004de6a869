#include "ImageCodecs.h"
#include "ImagingTestSupport.h"
#include "LanczosResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace imagingtest;

namespace {

double lanczos3(double x)
{
    if (std::abs(x) >= 3.0)
        return 0.0;
    if (x == 0.0)
        return 1.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One channel resampled along one axis in double precision, rounded at the end.
std::vector<double> resample1d(const std::vector<double>& src, int dstSize)
{
    const int n = int(src.size());
    const double scale = double(dstSize) / n;
    const double fs = std::max(1.0, 1.0 / scale);
    std::vector<double> out(static_cast<size_t>(dstSize));
    for (int i = 0; i < dstSize; ++i) {
        const double centre = (i + 0.5) / scale;
        double sum = 0, acc = 0;
        for (int j = 0; j < n; ++j) {
            const double w = lanczos3((j + 0.5 - centre) / fs);
            sum += w;
            acc += w * src[size_t(j)];
        }
        out[size_t(i)] = acc / sum;
    }
    return out;
}

// The reference: rows first, then columns, each channel on its own (opaque pictures).
QImage referenceResample(const QImage& in, int w, int h)
{
    QImage out(w, h, QImage::Format_ARGB32);
    const int shifts[3] = {16, 8, 0};
    std::vector<std::vector<double>> chans(3, std::vector<double>(size_t(w) * size_t(h)));
    for (int c = 0; c < 3; ++c) {
        std::vector<std::vector<double>> cols(static_cast<size_t>(in.width()));
        for (int x = 0; x < in.width(); ++x) {
            std::vector<double> col(static_cast<size_t>(in.height()));
            for (int y = 0; y < in.height(); ++y)
                col[size_t(y)] = (in.pixel(x, y) >> shifts[c]) & 0xFF;
            cols[size_t(x)] = resample1d(col, h);
        }
        for (int y = 0; y < h; ++y) {
            std::vector<double> row(static_cast<size_t>(in.width()));
            for (int x = 0; x < in.width(); ++x)
                row[size_t(x)] = std::clamp(std::round(cols[size_t(x)][size_t(y)]), 0.0, 255.0);
            const std::vector<double> r = resample1d(row, w);
            for (int x = 0; x < w; ++x)
                chans[size_t(c)][size_t(y) * size_t(w) + size_t(x)] = r[size_t(x)];
        }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto v = [&](int c) {
                return int(std::clamp(std::round(chans[size_t(c)][size_t(y) * size_t(w) + size_t(x)]), 0.0, 255.0));
            };
            out.setPixel(x, y, qRgb(v(0), v(1), v(2)));
        }
    return out;
}

} // namespace

TEST(LanczosResampler, MatchesTheKernelDefinition)
{
    const QImage photo = makePhoto(41, 29, 5);
    const QSize sizes[] = {{20, 14}, {13, 29}, {41, 10}, {7, 5}, {60, 40}, {97, 31}, {1, 1}};
    for (QSize s : sizes) {
        const QImage mine = ResampleLanczos(photo, s.width(), s.height());
        ASSERT_EQ(mine.size(), s);
        EXPECT_EQ(mine.format(), QImage::Format_ARGB32);
        EXPECT_LE(maxChannelDiff(mine, referenceResample(photo, s.width(), s.height())), 1)
            << s.width() << "x" << s.height();
    }
    // Same size: the picture itself.
    EXPECT_EQ(maxChannelDiff(ResampleLanczos(photo, 41, 29), photo), 0);
}

TEST(LanczosResampler, KeepsFlatColoursAndAvoidsAliasing)
{
    for (QSize s : {QSize(17, 9), QSize(300, 200), QSize(3, 70)}) {
        const QImage flat = ResampleLanczos(makeFlat(64, 48, qRgb(12, 130, 250)), s.width(), s.height());
        EXPECT_EQ(maxChannelDiff(flat, makeFlat(s.width(), s.height(), qRgb(12, 130, 250))), 0);
    }
    // A one-pixel checkerboard reduced by 3.3: a widened kernel averages it
    // to grey; a narrow one would leave a beat pattern.
    QImage board(200, 200, QImage::Format_ARGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage small = ResampleLanczos(board, 60, 60);
    for (int y = 3; y < 57; ++y)
        for (int x = 3; x < 57; ++x)
            ASSERT_NEAR(qGreen(small.pixel(x, y)), 128, 6) << x << "," << y;
}

TEST(LanczosResampler, TransparentPixelsDoNotDarkenTheirNeighbours)
{
    // Red next to transparent black: colours stay red where anything shows.
    QImage image(40, 40, QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, x < 20 ? qRgba(255, 0, 0, 255) : qRgba(0, 0, 0, 0));
    const QImage out = ResampleLanczos(image, 13, 13);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x) {
            const QRgb c = out.pixel(x, y);
            if (qAlpha(c) >= 16) {
                EXPECT_GE(qRed(c), 240) << x << "," << y;
                EXPECT_LE(qGreen(c), 8);
            }
        }
    EXPECT_EQ(qAlpha(out.pixel(0, 6)), 255);
    EXPECT_EQ(qAlpha(out.pixel(12, 6)), 0);
}

TEST(LanczosResampler, VectorPassesGiveTheBytesOfThePlainLoops)
{
    if (!LanczosHasVectorPaths())
        GTEST_SKIP() << "no AVX2 on this processor";
    // Noise over the full range rings past 0 and 255 on every edge, so the
    // clipping is exercised; widths leave every kind of remainder after the
    // 64- and 32-byte steps and odd tap counts in the column pass.
    auto noise = [](int w, int h, quint32 seed, bool alpha) {
        QImage image(w, h, QImage::Format_ARGB32);
        quint32 state = seed;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                state = state * 1664525u + 1013904223u;
                const quint32 v = state >> 8;
                const int a = alpha ? int(v >> 16 & 0xff) | ((x / 5) % 3 == 0 ? 0xff : 0) : 255;
                image.setPixel(x, y, qRgba(int(v & 0xff), int(v >> 8 & 0xff), (x * 37 + y * 11) % 2 ? 255 : 0, a));
            }
        return image;
    };
    struct Case {
        QSize from, to;
        bool alpha;
    };
    const Case cases[] = {
        {{800, 600}, {100, 75}, false},  {{800, 600}, {150, 113}, false}, {{800, 600}, {500, 375}, false},
        {{600, 450}, {300, 225}, false}, {{97, 61}, {13, 7}, false},      {{3, 50}, {1, 9}, false},
        {{17, 23}, {5, 40}, false},      {{10, 12}, {37, 29}, false},     {{33, 33}, {16, 16}, true},
        {{129, 40}, {47, 40}, true},     {{64, 3}, {64, 1}, false},       {{1, 1}, {7, 3}, false},
        // Web boxes from a photograph decoded at 3/8: tap counts odd and even, in rows and columns.
        {{600, 450}, {500, 375}, false}, {{600, 450}, {150, 113}, false}, {{1200, 900}, {100, 75}, false},
        {{451, 601}, {113, 150}, true},
    };
    quint32 seed = 1;
    for (const Case& c : cases) {
        const QImage image = noise(c.from.width(), c.from.height(), seed++, c.alpha);
        const bool was = LanczosVectorPaths(false);
        const QImage plain = ResampleLanczos(image, c.to.width(), c.to.height());
        LanczosVectorPaths(true);
        const QImage vector = ResampleLanczos(image, c.to.width(), c.to.height());
        LanczosVectorPaths(was);
        ASSERT_EQ(vector.size(), c.to);
        EXPECT_TRUE(vector == plain) << c.from.width() << "x" << c.from.height() << " to " << c.to.width() << "x"
                                     << c.to.height() << " with maximum difference " << maxChannelDiff(vector, plain);
    }
}

TEST(LanczosResampler, PlanesGiveTheBytesOfEachChannelOfAPicture)
{
    // A plane resampled alone is what one channel of the picture path gives,
    // with the vector passes and without, at the sizes of every kind of edge.
    auto noise = [](int w, int h, quint32 seed) {
        QImage image(w, h, QImage::Format_ARGB32);
        quint32 state = seed;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                state = state * 1664525u + 1013904223u;
                image.setPixel(x, y, (state >> 8) | 0xff000000u);
            }
        return image;
    };
    const std::pair<QSize, QSize> cases[] = {
        {{600, 450}, {500, 375}}, {{600, 450}, {150, 113}}, {{600, 450}, {100, 75}}, {{300, 225}, {250, 188}},
        {{97, 61}, {13, 7}},      {{3, 50}, {1, 9}},        {{17, 23}, {5, 40}},     {{10, 12}, {37, 29}},
        {{129, 40}, {47, 40}},    {{64, 3}, {64, 1}},       {{40, 40}, {40, 40}},    {{1, 1}, {7, 3}},
        // Narrower than one run of 32 and taller than two bands; a last band of one row.
        {{20, 300}, {7, 130}},    {{700, 130}, {650, 129}},
    };
    quint32 seed = 5;
    for (const auto& [from, to] : cases) {
        const QImage image = noise(from.width(), from.height(), seed++);
        for (const bool vector : {false, true}) {
            if (vector && !LanczosHasVectorPaths())
                continue;
            const bool was = LanczosVectorPaths(vector);
            const QImage picture = ResampleLanczos(image, to.width(), to.height());
            for (int channel = 0; channel < 3; ++channel) {
                std::vector<uchar> plane(size_t(from.width() * from.height()));
                for (int y = 0; y < from.height(); ++y)
                    for (int x = 0; x < from.width(); ++x)
                        plane[size_t(y * from.width() + x)] = image.constScanLine(y)[x * 4 + channel];
                std::vector<uchar> out(size_t(to.width() * to.height()), 0);
                ASSERT_TRUE(ResampleLanczosPlane(plane.data(), from.width(), from.width(), from.height(), out.data(),
                                                 to.width(), to.width(), to.height()));
                int differ = 0;
                for (int y = 0; y < to.height(); ++y)
                    for (int x = 0; x < to.width(); ++x)
                        differ += out[size_t(y * to.width() + x)] != picture.constScanLine(y)[x * 4 + channel];
                EXPECT_EQ(differ, 0) << from.width() << "x" << from.height() << " to " << to.width() << "x"
                                     << to.height() << " channel " << channel << (vector ? " vector" : " plain");
            }
            LanczosVectorPaths(was);
        }
    }
}

TEST(LanczosResampler, APlaneSpanningMoreThanItsSamplesKeepsItsPlace)
{
    // A ramp over 100 samples made into 25 of a span of 101: each sample is
    // the ramp at its own centre, (i + 0.5) * 101 / 25, as far as the edge allows.
    std::vector<uchar> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[size_t(i)] = uchar(i * 2);
    std::vector<uchar> out(25);
    ASSERT_TRUE(ResampleLanczosPlane(ramp.data(), 100, 100, 1, out.data(), 25, 25, 1, 101.0, 0.0));
    for (int i = 2; i < 22; ++i)
        EXPECT_NEAR(out[size_t(i)], ((i + 0.5) * 101.0 / 25 - 0.5) * 2, 1.0) << i;
    // Spanning exactly its samples it is the ordinary fit.
    std::vector<uchar> plain(25);
    ASSERT_TRUE(ResampleLanczosPlane(ramp.data(), 100, 100, 1, plain.data(), 25, 25, 1, 100.0, 0.0));
    for (int i = 2; i < 22; ++i)
        EXPECT_NEAR(plain[size_t(i)], ((i + 0.5) * 4 - 0.5) * 2, 1.0) << i;
    EXPECT_NE(out, plain);
}

TEST(LanczosResampler, PlanesWithRoomPastTheirRowsGiveTheBytesOfTightOnes)
{
    // Decoded and encoded planes have rows longer than their samples: the
    // room is neither read as samples nor written.
    const std::pair<QSize, QSize> cases[] = {{{600, 450}, {500, 375}}, {{300, 225}, {75, 57}}, {{97, 61}, {13, 7}},
                                             {{129, 100}, {47, 100}},  {{64, 70}, {64, 33}}};
    for (const bool vector : {false, true}) {
        if (vector && !LanczosHasVectorPaths())
            continue;
        const bool was = LanczosVectorPaths(vector);
        quint32 state = 9;
        for (const auto& [from, to] : cases) {
            const int sw = from.width(), sh = from.height(), dw = to.width(), dh = to.height();
            const int sStride = sw + 13, dStride = dw + 7;
            std::vector<uchar> tight(size_t(sw * sh)), roomy(size_t(sStride * sh), 77);
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) {
                    state = state * 1664525u + 1013904223u;
                    tight[size_t(y * sw + x)] = roomy[size_t(y * sStride + x)] = uchar(state >> 24);
                }
            std::vector<uchar> a(size_t(dw * dh)), b(size_t(dStride * dh), 5);
            ASSERT_TRUE(ResampleLanczosPlane(tight.data(), sw, sw, sh, a.data(), dw, dw, dh));
            ASSERT_TRUE(ResampleLanczosPlane(roomy.data(), sStride, sw, sh, b.data(), dStride, dw, dh));
            int differ = 0, touched = 0;
            for (int y = 0; y < dh; ++y) {
                for (int x = 0; x < dw; ++x)
                    differ += a[size_t(y * dw + x)] != b[size_t(y * dStride + x)];
                for (int x = dw; x < dStride; ++x)
                    touched += b[size_t(y * dStride + x)] != 5;
            }
            EXPECT_EQ(differ, 0) << sw << "x" << sh << " to " << dw << "x" << dh << (vector ? " vector" : " plain");
            EXPECT_EQ(touched, 0) << sw << "x" << sh << " to " << dw << "x" << dh << (vector ? " vector" : " plain");
        }
        LanczosVectorPaths(was);
    }
}

namespace {

// The green channel of a picture as a tight plane, and back as a grey picture.
std::vector<uchar> greenPlane(const QImage& image)
{
    std::vector<uchar> plane(size_t(image.width()) * size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            plane[size_t(y) * size_t(image.width()) + size_t(x)] = uchar(qGreen(image.pixel(x, y)));
    return plane;
}

} // namespace

TEST(LanczosResampler, PlanesTurnAsTheExifOrientationTurnsAPicture)
{
    // Sizes with and without whole 8 x 8 blocks, a single column and row; the
    // vector transpose and the plain loops; into rows with room past them.
    const QSize sizes[] = {{37, 21}, {64, 48}, {8, 8}, {1, 5}, {13, 1}, {70, 9}};
    for (const bool vector : {true, false}) {
        if (vector && !LanczosHasVectorPaths())
            continue;
        const bool was = LanczosVectorPaths(vector);
        for (const QSize size : sizes) {
            const QImage picture = makePhoto(size.width(), size.height(), 11);
            const std::vector<uchar> plane = greenPlane(picture);
            for (int orientation = 1; orientation <= 8; ++orientation) {
                const QImage want = imagecodecs::applyOrientation(picture, orientation);
                const qsizetype stride = want.width() + 5;
                std::vector<uchar> out(size_t(stride) * size_t(want.height()), 7);
                TurnPlane(plane.data(), size.width(), size.width(), size.height(), out.data(), stride, orientation);
                int wrong = 0;
                for (int y = 0; y < want.height(); ++y) {
                    for (int x = 0; x < want.width(); ++x)
                        wrong += out[size_t(y * stride + x)] != qGreen(want.pixel(x, y));
                    for (int x = want.width(); x < stride; ++x)
                        wrong += out[size_t(y * stride + x)] != 7;   // nothing written past the row
                }
                EXPECT_EQ(wrong, 0) << size.width() << "x" << size.height() << " orientation " << orientation
                                    << (vector ? " vector" : " plain");
            }
        }
        LanczosVectorPaths(was);
    }
}

TEST(LanczosResampler, AChromaPlaneMirroredAcrossOddSidesBeginsHalfASampleIn)
{
    // Chroma of a picture of 201 x 149 pixels (101 x 75 samples, the last of
    // each side half outside the picture) made for one of 80 x 60: mirrored
    // both ways, the picture begins half a sample into the first one. Begun
    // there, the mirrored plane resamples to the mirror of the plain result;
    // begun at 0, the whole picture slides by half a sample.
    const QImage picture = makePhoto(101, 75, 5);
    const std::vector<uchar> plane = greenPlane(picture);
    std::vector<uchar> mirrored(plane.size());
    TurnPlane(plane.data(), 101, 101, 75, mirrored.data(), 101, 3);
    const double spanX = 2.0 * 40 * 201 / (80.0 * 2), spanY = 2.0 * 30 * 149 / (60.0 * 2);
    for (const bool vector : {true, false}) {
        if (vector && !LanczosHasVectorPaths())
            continue;
        const bool was = LanczosVectorPaths(vector);
        std::vector<uchar> plain(40 * 30), begun(40 * 30), unbegun(40 * 30);
        ASSERT_TRUE(ResampleLanczosPlane(plane.data(), 101, 101, 75, plain.data(), 40, 40, 30, spanX, spanY));
        ASSERT_TRUE(ResampleLanczosPlane(mirrored.data(), 101, 101, 75, begun.data(), 40, 40, 30, spanX, spanY, false,
                                         false, 0.5, 0.5));
        ASSERT_TRUE(ResampleLanczosPlane(mirrored.data(), 101, 101, 75, unbegun.data(), 40, 40, 30, spanX, spanY));
        LanczosVectorPaths(was);
        int most = 0, mostUnbegun = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const int want = plain[size_t((29 - y) * 40 + (39 - x))];
                most = std::max(most, std::abs(begun[size_t(y * 40 + x)] - want));
                mostUnbegun = std::max(mostUnbegun, std::abs(unbegun[size_t(y * 40 + x)] - want));
            }
        EXPECT_LE(most, 1) << (vector ? "vector" : "plain");
        EXPECT_GE(mostUnbegun, 8) << (vector ? "vector" : "plain");
    }
}
