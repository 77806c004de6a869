#include "LanczosResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double Radius = 3.0;
constexpr int Precision = 22; // fixed-point bits of the weights
constexpr int32_t Half = 1 << (Precision - 1);

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}

double lanczos(double x)
{
    if (x <= -Radius || x >= Radius)
        return 0.0;
    return sinc(x) * sinc(x / Radius);
}

// For each destination pixel the first source pixel and the fixed-point
// weights of the source pixels it draws on; pixels beyond the edges are left
// out and the remaining weights scaled to sum exactly to one.
struct Taps {
    std::vector<int> start;
    std::vector<int> count;
    std::vector<int32_t> weights; // stride: width
    int width = 0;

    Taps(int srcSize, int dstSize)
    {
        const double scale = double(dstSize) / double(srcSize);
        const double filterScale = std::max(1.0, 1.0 / scale);
        const double support = Radius * filterScale;
        width = int(std::ceil(support)) * 2 + 1;
        start.resize(size_t(dstSize));
        count.resize(size_t(dstSize));
        weights.assign(size_t(dstSize) * size_t(width), 0);
        std::vector<double> w(static_cast<size_t>(width));
        for (int i = 0; i < dstSize; ++i) {
            const double centre = (i + 0.5) / scale;
            int lo = std::max(0, int(std::floor(centre - support)));
            int hi = std::min(srcSize, int(std::ceil(centre + support)));
            if (hi - lo > width)
                hi = lo + width;
            double sum = 0.0;
            for (int j = lo; j < hi; ++j) {
                w[size_t(j - lo)] = lanczos((j + 0.5 - centre) / filterScale);
                sum += w[size_t(j - lo)];
            }
            // Trim zero weights at both ends.
            int first = 0, last = hi - lo - 1;
            while (first < last && w[size_t(first)] == 0.0)
                ++first;
            while (last > first && w[size_t(last)] == 0.0)
                --last;
            int32_t* out = &weights[size_t(i) * size_t(width)];
            int32_t total = 0;
            int biggest = first;
            for (int k = first; k <= last; ++k) {
                const int32_t v = int32_t(std::lround(w[size_t(k)] / sum * double(1 << Precision)));
                out[k - first] = v;
                total += v;
                if (w[size_t(k)] > w[size_t(biggest)])
                    biggest = k;
            }
            out[biggest - first] += (1 << Precision) - total;
            start[size_t(i)] = lo + first;
            count[size_t(i)] = last - first + 1;
        }
    }
};

inline uint8_t clip(int32_t v)
{
    v >>= Precision;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Rows: each destination row from a weighted sum of whole source rows.
void resampleRows(const uint8_t* src, qsizetype srcStride, uint8_t* dst, qsizetype dstStride, int rowBytes,
                  int dstRows, const Taps& taps)
{
    std::vector<int32_t> acc(static_cast<size_t>(rowBytes));
    for (int y = 0; y < dstRows; ++y) {
        std::fill(acc.begin(), acc.end(), Half);
        const int32_t* w = &taps.weights[size_t(y) * size_t(taps.width)];
        const int first = taps.start[size_t(y)];
        for (int k = 0; k < taps.count[size_t(y)]; ++k) {
            const uint8_t* row = src + (first + k) * srcStride;
            const int32_t wk = w[k];
            int32_t* a = acc.data();
            for (int i = 0; i < rowBytes; ++i)
                a[i] += int32_t(row[i]) * wk;
        }
        uint8_t* out = dst + y * dstStride;
        for (int i = 0; i < rowBytes; ++i)
            out[i] = clip(acc[size_t(i)]);
    }
}

// Columns: each destination pixel of a row from its neighbours in that row.
void resampleColumns(const uint8_t* src, qsizetype srcStride, uint8_t* dst, qsizetype dstStride, int rows,
                     int dstWidth, const Taps& taps)
{
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* out = dst + y * dstStride;
        for (int x = 0; x < dstWidth; ++x) {
            const int32_t* w = &taps.weights[size_t(x) * size_t(taps.width)];
            const uint8_t* p = s + taps.start[size_t(x)] * 4;
            int32_t b = Half, g = Half, r = Half, a = Half;
            for (int k = 0, n = taps.count[size_t(x)]; k < n; ++k, p += 4) {
                const int32_t wk = w[k];
                b += p[0] * wk;
                g += p[1] * wk;
                r += p[2] * wk;
                a += p[3] * wk;
            }
            out[x * 4 + 0] = clip(b);
            out[x * 4 + 1] = clip(g);
            out[x * 4 + 2] = clip(r);
            out[x * 4 + 3] = clip(a);
        }
    }
}

bool hasTransparency(const QImage& image)
{
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb all = 0xff000000u;
        for (int x = 0; x < w; ++x)
            all &= row[x];
        if (qAlpha(all) != 255)
            return true;
    }
    return false;
}

} // namespace

QImage ResampleLanczos(const QImage& source, int width, int height)
{
    width = std::max(1, width);
    height = std::max(1, height);
    if (source.isNull())
        return {};
    QImage src = source.format() == QImage::Format_ARGB32 ? source : source.convertToFormat(QImage::Format_ARGB32);
    if (src.width() == width && src.height() == height)
        return src;
    const bool alpha = hasTransparency(src);
    if (alpha)
        src = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // Rows first: the column pass, which cannot run over whole rows, then
    // works on the fewer rows of the result.
    QImage rowsDone;
    if (height != src.height()) {
        rowsDone = QImage(src.width(), height, src.format());
        if (rowsDone.isNull())
            return {};
        const Taps taps(src.height(), height);
        resampleRows(src.constBits(), src.bytesPerLine(), rowsDone.bits(), rowsDone.bytesPerLine(), src.width() * 4,
                     height, taps);
    } else {
        rowsDone = src;
    }
    QImage out;
    if (width != src.width()) {
        out = QImage(width, height, src.format());
        if (out.isNull())
            return {};
        const Taps taps(src.width(), width);
        resampleColumns(rowsDone.constBits(), rowsDone.bytesPerLine(), out.bits(), out.bytesPerLine(), height, width,
                        taps);
    } else {
        out = rowsDone;
    }
    if (alpha) {
        // Ringing may push a colour above its alpha, which premultiplied data cannot hold.
        for (int y = 0; y < out.height(); ++y) {
            uint8_t* p = out.scanLine(y);
            for (int x = 0; x < out.width(); ++x, p += 4)
                for (int c = 0; c < 3; ++c)
                    p[c] = std::min(p[c], p[3]);
        }
        out.convertTo(QImage::Format_ARGB32);
    }
    return out;
}
