/*
 * Lightens colours and sharpens, embosses or watermarks pictures. Both sharpening routines take
 * their weights from GetSharpenKernel and overwrite their input row by row, one on BGRA pixels
 * through Convolve3x3 and one on a single plane; three padded row copies keep the original samples
 * they still need. On x86 an AVX2 pass first does as much of a row as it can and returns how far
 * it got, and the plain loop finishes the rest. A process-wide switch, the processor check and a
 * bound on the weights choose between the two paths once per call.
 */
#include "GraphicFx.h"
#include "QvUtils.h"

#include "VornException.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORN_CONVOLVE_AVX2 1
#endif

namespace {
// Moves a channel towards 255 by percent of the distance left: 100 at 50 percent gains 77.5,
// rounded to 78, and becomes 178. A negative percent darkens, and the clamp stops it at 0.
int lightenByte(int c, int percent) { return std::clamp(c + mulDivRound(255 - c, percent, 100), 0, 255); }
inline uchar clampByte(int v) { return uchar(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Shared by all threads; relaxed reads are enough because no other data depends on the flag.
std::atomic<bool> convolveVectorPath{true};

#ifdef VORN_CONVOLVE_AVX2

__attribute__((target("avx2"))) inline __m256i widen16(const uchar* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Sixteen results of a kernel whose eight outer weights are equal (the
// sharpening kernels), centred at c + l + step, neighbours step bytes apart:
// the sums fit 16 bits (the callers check), and a float quotient of integers
// below 2^24 truncates to the integer one.
__attribute__((target("avx2"))) inline __m128i ringQuotients(const uchar* a, const uchar* c, const uchar* b, int l, int step,
                                                              __m256i wc, __m256i wr, __m256 d)
{
    const int m = l + step, r = m + step;
    const __m256i around = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_add_epi16(widen16(a + l), widen16(a + m)), _mm256_add_epi16(widen16(a + r), widen16(c + l))),
        _mm256_add_epi16(_mm256_add_epi16(widen16(c + r), widen16(b + l)), _mm256_add_epi16(widen16(b + m), widen16(b + r))));
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(widen16(c + m), wc), _mm256_mullo_epi16(around, wr));
    // Sums can be negative, so they are sign-extended to 32 bits; the conversion back truncates
    // towards zero, as the integer division of the plain loop does.
    const __m256i lo = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(sum))), d));
    const __m256i hi = _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(sum, 1))), d));
    // packs works within 128-bit halves: put the four 64-bit groups back in order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
    // Unsigned saturation does the work of clampByte here: negative quotients become 0 and those
    // above 255 become 255.
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// One row of such a kernel over BGRA pixels, four at a time. Returns how many
// pixels it did; the alpha bytes are left as they were.
__attribute__((target("avx2"))) int convolveRingRowAvx2(const uchar* a, const uchar* c, const uchar* b, uchar* out,
                                                        int width, int centreWeight, int ringWeight, int divisor)
{
    const __m256i wc = _mm256_set1_epi16(short(centreWeight));
    const __m256i wr = _mm256_set1_epi16(short(ringWeight));
    const __m256 d = _mm256_set1_ps(float(divisor));
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    // The furthest load takes 16 bytes from l + 8, so at x = width - 4 it ends at width * 4 + 8,
    // exactly the length of a padded row.
    for (; x + 4 <= width; x += 4) {
        // The input rows have one extra pixel in front, so offset l is the left neighbour there
        // but the pixel itself in out.
        const int l = x * 4;
        const __m128i bytes = ringQuotients(a, c, b, l, 4, wc, wr, d);
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + l + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + l), _mm_blendv_epi8(bytes, kept, alpha));
    }
    return x;
}

// The same for a one-channel plane, sixteen samples at a time.
__attribute__((target("avx2"))) int convolveRingPlaneRowAvx2(const uchar* a, const uchar* c, const uchar* b, uchar* out,
                                                             int width, int centreWeight, int ringWeight, int divisor)
{
    const __m256i wc = _mm256_set1_epi16(short(centreWeight));
    const __m256i wr = _mm256_set1_epi16(short(ringWeight));
    const __m256 d = _mm256_set1_ps(float(divisor));
    int x = 0;
    for (; x + 16 <= width; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), ringQuotients(a, c, b, x, 1, wc, wr, d));
    // The last sixteen end at the row's end, over samples made already (the
    // same quotients again, the ring rows being copies): none is left to
    // the one-at-a-time division.
    if (x < width && width >= 16) {
        // For width 20 the loop stops at 16, and this store redoes samples 4 to 15 and adds 16 to
        // 19; a row below 16 samples is left to the caller's loop.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + width - 16), ringQuotients(a, c, b, width - 16, 1, wc, wr, d));
        x = width;
    }
    return x;
}
#endif
} // namespace

// The top byte of color is not carried over and comes back as 0.
quint32 LightenColor(quint32 color, int percent)
{
    const int r = lightenByte(int(color & 0xFF), percent);
    const int g = lightenByte(int((color >> 8) & 0xFF), percent);
    const int b = lightenByte(int((color >> 16) & 0xFF), percent);
    return quint32(r) | (quint32(g) << 8) | (quint32(b) << 16);
}

quint32 LightenColor32(quint32 color, int percent)
{
    const int r = lightenByte(qRed(color), percent);
    const int g = lightenByte(qGreen(color), percent);
    const int b = lightenByte(qBlue(color), percent);
    return qRgba(r, g, b, qAlpha(color));
}

void EnsureBitmap32(QImage& bitmap)
{
    if (!bitmap.isNull() && bitmap.format() != QImage::Format_ARGB32)
        bitmap.convertTo(QImage::Format_ARGB32);
}

// The weights run row by row: 0 to 2 for the row above, 3 to 5 for the pixel's own, 6 to 8 for the
// one below. Alpha is not filtered.
void Convolve3x3(QImage& bitmap, const TSharpenKernel& weights, int divisor)
{
    if (divisor == 0)
        throw EInternalError(QStringLiteral("Internal error: divisor 0 in Convolve3x3()"));
    if (bitmap.isNull())
        return;
    EnsureBitmap32(bitmap);
    const int w = bitmap.width();
    const int h = bitmap.height();
    // Rows of the original picture, one pixel of edge replication left and
    // right; the row below is still untouched in the bitmap when it is read.
    const int padded = (w + 2) * 4;
    std::vector<uchar> above(padded), centre(padded), below(padded);
    auto loadRow = [&](std::vector<uchar>& dst, int y) {
        const uchar* src = bitmap.constScanLine(y);
        std::memcpy(dst.data() + 4, src, size_t(w) * 4);
        std::memcpy(dst.data(), src, 4);
        std::memcpy(dst.data() + size_t(w + 1) * 4, src + size_t(w - 1) * 4, 4);
    };
    loadRow(centre, 0);
    above = centre;
    const int w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3], w4 = weights[4],
              w5 = weights[5], w6 = weights[6], w7 = weights[7], w8 = weights[8];
    // With equal outer weights the eight neighbours can be summed first and multiplied once.
    const bool ring = w0 == w1 && w0 == w2 && w0 == w3 && w0 == w5 && w0 == w6 && w0 == w7 && w0 == w8;
#ifdef VORN_CONVOLVE_AVX2
    // Bounds the largest sum the 16-bit lanes must hold: the highest centre weight of
    // GetSharpenKernel, 32, with a ring of -1 gives 8160 + 2040 = 10200.
    const bool vectorRows = ring && std::abs(w4) * 255 + std::abs(w0) * 8 * 255 <= 32767
        && convolveVectorPath.load(std::memory_order_relaxed) && CpuHasAvx2();
#else
    const bool vectorRows = false;
#endif
    for (int y = 0; y < h; ++y) {
        if (y + 1 < h)
            loadRow(below, y + 1);
        else
            below = centre;
        uchar* out = bitmap.scanLine(y);
        const uchar* a = above.data();
        const uchar* c = centre.data();
        const uchar* b = below.data();
        int x = 0;
#ifdef VORN_CONVOLVE_AVX2
        if (vectorRows)
            x = convolveRingRowAvx2(a, c, b, out, w, w4, w0, divisor);
#endif
        for (; x < w; ++x) {
            const int l = x * 4, m = l + 4, r = l + 8;
            for (int ch = 0; ch < 3; ++ch) {
                int sum;
                if (ring) {
                    const int around = a[l + ch] + a[m + ch] + a[r + ch] + c[l + ch] + c[r + ch] + b[l + ch]
                        + b[m + ch] + b[r + ch];
                    sum = w4 * c[m + ch] + w0 * around;
                } else {
                    sum = w0 * a[l + ch] + w1 * a[m + ch] + w2 * a[r + ch] + w3 * c[l + ch] + w4 * c[m + ch]
                        + w5 * c[r + ch] + w6 * b[l + ch] + w7 * b[m + ch] + w8 * b[r + ch];
                }
                out[x * 4 + ch] = clampByte(sum / divisor);
            }
        }
        // After both swaps above holds this row and centre the next, both unfiltered; the old
        // above buffer becomes below and is overwritten in the next round.
        std::swap(above, centre);
        std::swap(centre, below);
    }
}

bool ConvolveVectorPath(bool use)
{
    return convolveVectorPath.exchange(use);
}

bool ConvolveHasVectorPath()
{
#ifdef VORN_CONVOLVE_AVX2
    return CpuHasAvx2();
#else
    return false;
#endif
}

// The divisor is the sum of all nine weights, so an even area keeps its value. Level 10 has centre
// 10 and divisor 2: a pixel of 100 among neighbours of 90 becomes (1000 - 720) / 2 = 140, while
// level 1, with 32 and 24, gives (3200 - 720) / 24 = 103.
void GetSharpenKernel(int level, TSharpenKernel& weights, int& divisor)
{
    static constexpr int centres[10] = {32, 28, 24, 22, 20, 18, 16, 14, 12, 10};
    if (level < 1 || level > 10)
        throw VornException(QStringLiteral("Invalid sharpen value %1.Value must be between 1 and 10.").arg(level));
    weights.fill(-1);
    weights[4] = centres[level - 1];
    divisor = weights[4] - 8;
}

void SharpenBitmap(QImage& bitmap, int level)
{
    TSharpenKernel weights;
    int divisor = 1;
    GetSharpenKernel(level, weights, divisor);
    Convolve3x3(bitmap, weights, divisor);
}

void SharpenPlane(uchar* plane, qsizetype stride, int width, int height, int level)
{
    TSharpenKernel weights;
    int divisor = 1;
    // Fetched before the size check, so a bad level throws even for an empty plane.
    GetSharpenKernel(level, weights, divisor);
    if (width <= 0 || height <= 0)
        return;
    const int wc = weights[4], wr = weights[0];
    // As Convolve3x3: rows of the original with one sample of edge replication each side.
    const size_t padded = size_t(width) + 2;
    std::vector<uchar> above(padded), centre(padded), below(padded);
    auto loadRow = [&](std::vector<uchar>& dst, int y) {
        // Rows are stride bytes apart but only width bytes of each are read or written, so
        // whatever fills the rest of the stride stays as it was.
        const uchar* src = plane + y * stride;
        std::memcpy(dst.data() + 1, src, size_t(width));
        dst[0] = src[0];
        dst[size_t(width) + 1] = src[width - 1];
    };
    loadRow(centre, 0);
    above = centre;
#ifdef VORN_CONVOLVE_AVX2
    const bool vectorRows = std::abs(wc) * 255 + std::abs(wr) * 8 * 255 <= 32767
        && convolveVectorPath.load(std::memory_order_relaxed) && CpuHasAvx2();
#endif
    for (int y = 0; y < height; ++y) {
        if (y + 1 < height)
            loadRow(below, y + 1);
        else
            below = centre;
        uchar* out = plane + y * stride;
        const uchar* a = above.data();
        const uchar* c = centre.data();
        const uchar* b = below.data();
        int x = 0;
#ifdef VORN_CONVOLVE_AVX2
        if (vectorRows)
            x = convolveRingPlaneRowAvx2(a, c, b, out, width, wc, wr, divisor);
#endif
        for (; x < width; ++x) {
            const int around = a[x] + a[x + 1] + a[x + 2] + c[x] + c[x + 2] + b[x] + b[x + 1] + b[x + 2];
            out[x] = clampByte((wc * c[x + 1] + wr * around) / divisor);
        }
        std::swap(above, centre);
        std::swap(centre, below);
    }
}

void EmbossBitmap(const QImage& source, QImage& dest)
{
    // src keeps its own reference to the pixels, so dest may be the same image as source.
    QImage src = source.format() == QImage::Format_ARGB32 ? source : source.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width();
    const int h = src.height();
    dest = QImage(w, h, QImage::Format_ARGB32);
    if (dest.isNull())
        return;
    const QRgb flat = qRgba(127, 127, 127, 255);
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        const QRgb* next = y + 1 < h ? reinterpret_cast<const QRgb*>(src.constScanLine(y + 1)) : nullptr;
        QRgb* out = reinterpret_cast<QRgb*>(dest.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The last row and column have no lower right neighbour and get the grey that equal
            // pixels give.
            if (!next || x + 1 >= w) {
                out[x] = flat;
                continue;
            }
            // Equal intensities give 127; 200 against 100 gives (200 + 255 - 100) / 2 = 177.
            // Intensities lie in 0 to 255, so v does too and needs no clamp.
            const int v = (PixelIntensity(row[x]) + 255 - PixelIntensity(next[x + 1])) / 2;
            out[x] = qRgba(v, v, v, 255);
        }
    }
}

void WaterMarkBlend32(QImage& dest, const QImage& mask, int strength, bool invert)
{
    if (dest.size() != mask.size())
        throw VornException(QStringLiteral("Bitmaps sizes do not map in WaterMarkBlend32"));
    if (dest.isNull())
        return;
    EnsureBitmap32(dest);
    const QImage m = mask.format() == QImage::Format_ARGB32 ? mask : mask.convertToFormat(QImage::Format_ARGB32);
    const int sign = invert ? -1 : 1;
    // Only 256 mask values exist: compute each shift once.
    int shift[256];
    // A mask value of 127 is neutral. At strength 50, 227 adds 50 to each colour channel and 27
    // subtracts 50; invert swaps the two.
    for (int v = 0; v < 256; ++v)
        shift[v] = mulDivRound(sign * (v - 127), strength, 100);
    for (int y = 0; y < dest.height(); ++y) {
        uchar* d = dest.scanLine(y);
        const uchar* s = m.constScanLine(y);
        for (int x = 0; x < dest.width(); ++x) {
            const int delta = shift[s[x * 4]]; // the mask's blue byte
            if (delta == 0)
                continue;
            for (int ch = 0; ch < 3; ++ch)
                d[x * 4 + ch] = clampByte(d[x * 4 + ch] + delta);
        }
    }
}
