#include "LanczosResampler.h"
#include "QvUtils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORN_LANCZOS_AVX2 1
#endif

namespace {

constexpr double Radius = 3.0;
// Fixed-point bits of the weights: small enough that a weight is a signed
// 16-bit number, so the vector passes multiply and add pairs of 16-bit
// values in one step (sixteen products an instruction, not eight); a sum
// still has about a 60th of a grey level of rounding at most.
constexpr int Precision = 14;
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
    // For the column pass: each destination pixel's taps widened with zero
    // weights to a multiple of four source pixels where the row has them
    // (padStart, padCount), and its weights in pairs, each pair repeated for
    // the four channels (stride: pairStride): eight 16-bit values
    // w0 w1 w0 w1 w0 w1 w0 w1 for source pixels 0 and 1, and so on.
    std::vector<int> padStart;
    std::vector<int> padCount;
    std::vector<int16_t> pairWeights;
    // Consecutive weights of the row pass two by two as one 32-bit value
    // (low half the first), the last one alone paired with zero.
    std::vector<int32_t> rowPairs;
    int width = 0;
    int pairStride = 0;

    // `span`: how many source samples the destination covers (the source's
    // size, except for a chroma plane whose samples each stand for two
    // pixels of a picture of odd size); with halfLast the last destination
    // sample stands for half a sample, its centre a quarter nearer the start;
    // `begin`: where in the source the destination begins (a mirrored chroma
    // plane of odd size starts inside its first sample).
    Taps(int srcSize, int dstSize, double span, bool halfLast, double begin)
    {
        const double scale = double(dstSize) / span;
        const double filterScale = std::max(1.0, 1.0 / scale);
        const double support = Radius * filterScale;
        width = int(std::ceil(support)) * 2 + 1;
        start.resize(size_t(dstSize));
        count.resize(size_t(dstSize));
        weights.assign(size_t(dstSize) * size_t(width), 0);
        std::vector<double> w(static_cast<size_t>(width));
        for (int i = 0; i < dstSize; ++i) {
            const double centre = begin + (i + (halfLast && i == dstSize - 1 ? 0.25 : 0.5)) / scale;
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
        const int pairs = (width + 1) / 2;
        rowPairs.assign(size_t(dstSize) * size_t(pairs), 0);
        padStart.resize(size_t(dstSize));
        padCount.resize(size_t(dstSize));
        pairStride = (width + 3) / 4 * 16;
        pairWeights.assign(size_t(dstSize) * size_t(pairStride), 0);
        for (int i = 0; i < dstSize; ++i) {
            const int32_t* w = &weights[size_t(i) * size_t(width)];
            const int n = count[size_t(i)];
            for (int k = 0; k < n; k += 2) {
                const int16_t w0 = int16_t(w[k]), w1 = k + 1 < n ? int16_t(w[k + 1]) : int16_t(0);
                rowPairs[size_t(i) * size_t(pairs) + size_t(k / 2)] = int32_t(uint16_t(w0)) | int32_t(uint32_t(uint16_t(w1)) << 16);
            }
            // Widened to the right where the row goes on, else to the left.
            const int first = start[size_t(i)];
            const int padded = std::min((n + 3) / 4 * 4, srcSize);
            const int right = std::min(padded - n, srcSize - (first + n));
            const int left = padded - n - right;
            padStart[size_t(i)] = first - left;
            padCount[size_t(i)] = padded;
            int16_t* out = &pairWeights[size_t(i) * size_t(pairStride)];
            for (int k = 0; k < n; ++k)
                for (int c = 0; c < 4; ++c)
                    out[(left + k) / 2 * 8 + c * 2 + (left + k) % 2] = int16_t(w[k]);
        }
    }
};

// A picture job fits many photographs of one size into the same boxes: the
// taps of the last few size pairs are kept per thread instead of computing
// their sines again for every picture.
std::shared_ptr<const Taps> tapsFor(int srcSize, int dstSize, double span = 0.0, bool halfLast = false,
                                    double begin = 0.0)
{
    struct Kept {
        int src, dst;
        double span;
        bool halfLast;
        double begin;
        std::shared_ptr<const Taps> taps;
    };
    if (span <= 0.0)
        span = srcSize;
    thread_local std::vector<Kept> kept;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].src == srcSize && kept[i].dst == dstSize && kept[i].span == span && kept[i].halfLast == halfLast
            && kept[i].begin == begin) {
            std::rotate(kept.begin(), kept.begin() + qsizetype(i), kept.begin() + qsizetype(i) + 1);
            return kept.front().taps;
        }
    }
    auto taps = std::make_shared<const Taps>(srcSize, dstSize, span, halfLast, begin);
    constexpr size_t MaxKept = 16;
    if (kept.size() == MaxKept)
        kept.pop_back();
    kept.insert(kept.begin(), Kept{srcSize, dstSize, span, halfLast, begin, taps});
    return taps;
}

inline uint8_t clip(int32_t v)
{
    v >>= Precision;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A per-thread buffer let go of after an unusually large plane, so that one
// huge picture does not stay held by every thread of a pool.
void releaseIfLarge(std::vector<uint8_t>& buffer)
{
    constexpr size_t Keep = size_t(16) << 20;
    if (buffer.capacity() > Keep)
        std::vector<uint8_t>().swap(buffer);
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

// Columns of a one-channel plane, from destination sample x on.
void resamplePlaneColumns(const uint8_t* src, qsizetype srcStride, uint8_t* dst, qsizetype dstStride, int rows,
                          int fromX, int dstWidth, const Taps& taps)
{
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* out = dst + y * dstStride;
        for (int x = fromX; x < dstWidth; ++x) {
            const int32_t* w = &taps.weights[size_t(x) * size_t(taps.width)];
            const uint8_t* p = s + taps.start[size_t(x)];
            int32_t v = Half;
            for (int k = 0, n = taps.count[size_t(x)]; k < n; ++k)
                v += p[k] * w[k];
            out[x] = clip(v);
        }
    }
}

#ifdef VORN_LANCZOS_AVX2
// The same sums sixteen products at a time: bytes widened to 16 bits and
// interleaved so that one multiply-add takes a pair of source rows (or
// pixels) with its pair of weights. Integer sums do not depend on their
// order, so the bytes are those of the plain loops above.

// Sums of bytes 0-3|16-19, 4-7|20-23, 8-11|24-27 and 12-15|28-31 (as the
// 128-bit halves of the unpacks leave them) clipped to 32 bytes in order.
__attribute__((target("avx2"))) inline __m256i narrowPairs(__m256i a0, __m256i a1, __m256i a2, __m256i a3)
{
    a0 = _mm256_srai_epi32(a0, Precision);
    a1 = _mm256_srai_epi32(a1, Precision);
    a2 = _mm256_srai_epi32(a2, Precision);
    a3 = _mm256_srai_epi32(a3, Precision);
    // Saturating packs clip to 0..255 and, within each half, put the groups back in order.
    return _mm256_packus_epi16(_mm256_packs_epi32(a0, a1), _mm256_packs_epi32(a2, a3));
}

// Adds 32 bytes of two rows, weighted by the pair wk, to the four sums.
__attribute__((target("avx2"))) inline void addRowPair(const uint8_t* r0, const uint8_t* r1, __m256i wk, __m256i& a0,
                                                       __m256i& a1, __m256i& a2, __m256i& a3)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1));
    const __m256i lo = _mm256_unpacklo_epi8(x, y), hi = _mm256_unpackhi_epi8(x, y);
    a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), wk));
    a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), wk));
    a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), wk));
    a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), wk));
}

// Destination rows firstRow to firstRow + dstRows - 1, the first at dst.
__attribute__((target("avx2"))) void resampleRowsAvx2(const uint8_t* src, qsizetype srcStride, uint8_t* dst,
                                                      qsizetype dstStride, int rowBytes, int firstRow, int dstRows,
                                                      const Taps& taps)
{
    const __m256i half = _mm256_set1_epi32(Half);
    const int pairs = (taps.width + 1) / 2;
    dst -= firstRow * dstStride;
    for (int y = firstRow; y < firstRow + dstRows; ++y) {
        const int32_t* w = &taps.weights[size_t(y) * size_t(taps.width)];
        const int32_t* wp = &taps.rowPairs[size_t(y) * size_t(pairs)];
        const uint8_t* top = src + taps.start[size_t(y)] * srcStride;
        const int n = taps.count[size_t(y)];
        // The second row of the last pair of an odd count is its first again,
        // weighted zero: no row past the taps is read.
        const qsizetype lastStep = (n % 2) ? 0 : srcStride;
        uint8_t* out = dst + y * dstStride;
        int i = 0;
        // Two 32-byte runs of every source row at a time, their sums held in registers.
        for (; i + 64 <= rowBytes; i += 64) {
            __m256i a0 = half, a1 = half, a2 = half, a3 = half, a4 = half, a5 = half, a6 = half, a7 = half;
            const uint8_t* p = top + i;
            for (int k = 0; k < n; k += 2, p += 2 * srcStride) {
                const __m256i wk = _mm256_set1_epi32(wp[k / 2]);
                const qsizetype step = k + 1 < n ? srcStride : lastStep;
                addRowPair(p, p + step, wk, a0, a1, a2, a3);
                addRowPair(p + 32, p + step + 32, wk, a4, a5, a6, a7);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), narrowPairs(a0, a1, a2, a3));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), narrowPairs(a4, a5, a6, a7));
        }
        // The last run of 32 ends at the row's end, over bytes made already
        // (the same sums again): no byte is left to the one-at-a-time loop.
        for (bool last = false; !last && i < rowBytes && rowBytes >= 32; i += 32) {
            if (i + 32 >= rowBytes) {
                i = rowBytes - 32;
                last = true;
            }
            __m256i a0 = half, a1 = half, a2 = half, a3 = half;
            const uint8_t* p = top + i;
            for (int k = 0; k < n; k += 2, p += 2 * srcStride)
                addRowPair(p, p + (k + 1 < n ? srcStride : lastStep), _mm256_set1_epi32(wp[k / 2]), a0, a1, a2, a3);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), narrowPairs(a0, a1, a2, a3));
        }
        for (; i < rowBytes; ++i) {
            int32_t a = Half;
            const uint8_t* p = top + i;
            for (int k = 0; k < n; ++k, p += srcStride)
                a += int32_t(*p) * w[k];
            out[i] = clip(a);
        }
    }
}

// Four destination pixels' sums (blue, green, red, alpha in each half of
// a0..a3) to sixteen bytes.
__attribute__((target("avx2"))) inline __m128i narrowPixels(__m256i a0, __m256i a1, __m256i a2, __m256i a3)
{
    const __m256i half = _mm256_set1_epi32(Half);
    // Each pixel's halves added: pixels 0 and 1 in s01, 2 and 3 in s23.
    __m256i s01 = _mm256_add_epi32(_mm256_permute2x128_si256(a0, a1, 0x20), _mm256_permute2x128_si256(a0, a1, 0x31));
    __m256i s23 = _mm256_add_epi32(_mm256_permute2x128_si256(a2, a3, 0x20), _mm256_permute2x128_si256(a2, a3, 0x31));
    s01 = _mm256_srai_epi32(_mm256_add_epi32(s01, half), Precision);
    s23 = _mm256_srai_epi32(_mm256_add_epi32(s23, half), Precision);
    // Packed within halves: 0 2 0 2 | 1 3 1 3, put in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(s01, s23), _mm256_setzero_si256());
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// One destination pixel's sums over its widened taps: the channels of
// source pixels 0 and 1 in the low half, of 2 and 3 in the high one.
__attribute__((target("avx2"))) inline __m256i pixelSums(const uint8_t* p, const int16_t* w, int n, __m128i pairUp)
{
    __m256i acc = _mm256_setzero_si256();
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * 4));
        const __m256i wide = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(four, pairUp));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(wide, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k * 4))));
    }
    // Rows narrower than the taps: two, then one, pixels at a time.
    if (k + 2 <= n) {
        const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * 4));
        const __m128i wide = _mm_cvtepu8_epi16(_mm_shuffle_epi8(two, pairUp));
        acc = _mm256_add_epi32(acc, _mm256_castsi128_si256(
                                        _mm_madd_epi16(wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k * 4)))));
        k += 2;
    }
    if (k < n) {
        int32_t last;
        std::memcpy(&last, p + k * 4, 4);
        const __m128i wide = _mm_cvtepu8_epi16(_mm_shuffle_epi8(_mm_cvtsi32_si128(last), pairUp));
        acc = _mm256_add_epi32(acc, _mm256_castsi128_si256(
                                        _mm_madd_epi16(wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k * 4)))));
    }
    return acc;
}

__attribute__((target("avx2"))) inline __m256i pixelSumsAt(const uint8_t* row, const Taps& taps, int x, __m128i pairUp)
{
    return pixelSums(row + taps.padStart[size_t(x)] * 4, &taps.pairWeights[size_t(x) * size_t(taps.pairStride)],
                     taps.padCount[size_t(x)], pairUp);
}

__attribute__((target("avx2"))) void resampleColumnsAvx2(const uint8_t* src, qsizetype srcStride, uint8_t* dst,
                                                         qsizetype dstStride, int rows, int dstWidth, const Taps& taps)
{
    // Two pixels' channels interleaved: b0 b1 g0 g1 r0 r1 a0 a1, then pixels 2 and 3.
    const __m128i pairUp = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * srcStride;
        uint8_t* out = dst + y * dstStride;
        int x = 0;
        for (; x + 4 <= dstWidth; x += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), narrowPixels(pixelSumsAt(s, taps, x, pairUp), pixelSumsAt(s, taps, x + 1, pairUp),
                                          pixelSumsAt(s, taps, x + 2, pairUp), pixelSumsAt(s, taps, x + 3, pairUp)));
        for (; x < dstWidth; ++x) {
            const __m128i bytes = narrowPixels(pixelSumsAt(s, taps, x, pairUp), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256());
            const int32_t pixel = _mm_cvtsi128_si32(bytes);
            std::memcpy(out + x * 4, &pixel, 4);
        }
    }
}

// Eight rows of eight bytes written as eight columns.
__attribute__((target("avx2"))) inline void transpose8x8(const uint8_t* src, qsizetype srcStride, uint8_t* dst,
                                                         qsizetype dstStride)
{
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i * srcStride));
    // Pairs of rows, then fours, then eights: each step doubles the run of one column.
    const __m128i s0 = _mm_unpacklo_epi8(r[0], r[1]), s1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i s2 = _mm_unpacklo_epi8(r[4], r[5]), s3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i t0 = _mm_unpacklo_epi16(s0, s1), t1 = _mm_unpackhi_epi16(s0, s1);
    const __m128i t2 = _mm_unpacklo_epi16(s2, s3), t3 = _mm_unpackhi_epi16(s2, s3);
    const __m128i u[4] = {_mm_unpacklo_epi32(t0, t2), _mm_unpackhi_epi32(t0, t2), _mm_unpacklo_epi32(t1, t3),
                          _mm_unpackhi_epi32(t1, t3)};
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * i * dstStride), u[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (2 * i + 1) * dstStride), _mm_unpackhi_epi64(u[i], u[i]));
    }
}

// A plane of width x height bytes written as one of height x width.
__attribute__((target("avx2"))) void transposePlane(const uint8_t* src, qsizetype srcStride, int width, int height,
                                                    uint8_t* dst, qsizetype dstStride)
{
    int y = 0;
    for (; y + 8 <= height; y += 8) {
        int x = 0;
        for (; x + 8 <= width; x += 8)
            transpose8x8(src + y * srcStride + x, srcStride, dst + x * dstStride + y, dstStride);
        for (; x < width; ++x)
            for (int i = 0; i < 8; ++i)
                dst[x * dstStride + y + i] = src[(y + i) * srcStride + x];
    }
    for (; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dst[x * dstStride + y] = src[y * srcStride + x];
}

// A one-channel plane resampled a band of destination rows at a time: the
// band's rows made (rowTaps, or taken from the source when null), turned on
// their side, put through the row pass as the columns (which sums runs of
// 32 samples at a time where a column pass sums one sample, its taps
// widened with zeros), and turned back into place. A band is at most 64
// rows, so its three buffers stay in the processor's cache; a short last
// band sums stale samples beside its own and drops them. The same sums as
// the whole passes, so the same bytes.
__attribute__((target("avx2"))) bool resamplePlaneBands(const uint8_t* src, qsizetype srcStride, int srcWidth,
                                                        uint8_t* dst, qsizetype dstStride, int dstWidth,
                                                        int dstHeight, const Taps* rowTaps, const Taps& columnTaps)
{
    constexpr int Band = 64;
    // Kept per thread: a build fits thousands of planes of a few sizes.
    thread_local std::vector<uint8_t> rows, side, done;
    try {
        if (rowTaps)
            rows.resize(size_t(srcWidth) * Band);
        side.resize(size_t(srcWidth) * Band);
        done.resize(size_t(dstWidth) * Band);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < dstHeight;) {
        const int count = std::min(Band, dstHeight - y);
        // Runs of 32 where that covers the band: half the sums of 64.
        const int width = count <= 32 ? 32 : Band;
        const uint8_t* band = src + y * srcStride;
        qsizetype bandStride = srcStride;
        if (rowTaps) {
            resampleRowsAvx2(src, srcStride, rows.data(), srcWidth, srcWidth, y, count, *rowTaps);
            band = rows.data();
            bandStride = srcWidth;
        }
        transposePlane(band, bandStride, srcWidth, count, side.data(), width);
        resampleRowsAvx2(side.data(), width, done.data(), width, width, 0, dstWidth, columnTaps);
        transposePlane(done.data(), width, count, dstWidth, dst + y * dstStride, dstStride);
        y += count;
    }
    releaseIfLarge(rows);
    releaseIfLarge(side);
    releaseIfLarge(done);
    return true;
}

#endif

std::atomic<bool> vectorPaths{true};

bool useAvx2()
{
#ifdef VORN_LANCZOS_AVX2
    return vectorPaths.load(std::memory_order_relaxed) && CpuHasAvx2();
#else
    return false;
#endif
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

bool LanczosVectorPaths(bool use)
{
    return vectorPaths.exchange(use);
}

bool LanczosHasVectorPaths()
{
#ifdef VORN_LANCZOS_AVX2
    return CpuHasAvx2();
#else
    return false;
#endif
}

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
    const bool avx2 = useAvx2();

    // Rows first: the column pass, which cannot run over whole rows, then
    // works on the fewer rows of the result.
    QImage rowsDone;
    if (height != src.height()) {
        rowsDone = QImage(src.width(), height, src.format());
        if (rowsDone.isNull())
            return {};
        const auto taps = tapsFor(src.height(), height);
#ifdef VORN_LANCZOS_AVX2
        if (avx2)
            resampleRowsAvx2(src.constBits(), src.bytesPerLine(), rowsDone.bits(), rowsDone.bytesPerLine(),
                             src.width() * 4, 0, height, *taps);
        else
#endif
            resampleRows(src.constBits(), src.bytesPerLine(), rowsDone.bits(), rowsDone.bytesPerLine(), src.width() * 4,
                         height, *taps);
    } else {
        rowsDone = src;
    }
    QImage out;
    if (width != src.width()) {
        out = QImage(width, height, src.format());
        if (out.isNull())
            return {};
        const auto taps = tapsFor(src.width(), width);
#ifdef VORN_LANCZOS_AVX2
        if (avx2)
            resampleColumnsAvx2(rowsDone.constBits(), rowsDone.bytesPerLine(), out.bits(), out.bytesPerLine(), height,
                                width, *taps);
        else
#endif
            resampleColumns(rowsDone.constBits(), rowsDone.bytesPerLine(), out.bits(), out.bytesPerLine(), height,
                            width, *taps);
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

bool ResampleLanczosPlane(const uchar* src, qsizetype srcStride, int srcWidth, int srcHeight, uchar* dst,
                          qsizetype dstStride, int dstWidth, int dstHeight, double spanX, double spanY, bool halfLastX,
                          bool halfLastY, double beginX, double beginY)
{
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1)
        return false;
    if (spanX <= 0.0)
        spanX = srcWidth;
    if (spanY <= 0.0)
        spanY = srcHeight;
    const bool avx2 = useAvx2();
    const bool rows = dstHeight != srcHeight || spanY != srcHeight || halfLastY || beginY != 0.0;
    const bool columns = dstWidth != srcWidth || spanX != srcWidth || halfLastX || beginX != 0.0;
#ifdef VORN_LANCZOS_AVX2
    if (avx2 && columns) {
        const auto rowTaps = rows ? tapsFor(srcHeight, dstHeight, spanY, halfLastY, beginY) : nullptr;
        const auto columnTaps = tapsFor(srcWidth, dstWidth, spanX, halfLastX, beginX);
        return resamplePlaneBands(src, srcStride, srcWidth, dst, dstStride, dstWidth, dstHeight, rowTaps.get(),
                                  *columnTaps);
    }
#endif
    // Rows first, as for pictures.
    // Kept per thread: no fresh pages for every plane.
    thread_local std::vector<uint8_t> between;
    const uint8_t* from = src;
    qsizetype fromStride = srcStride;
    if (rows) {
        uint8_t* to = dst;
        qsizetype toStride = dstStride;
        if (columns) {
            try {
                between.resize(size_t(srcWidth) * size_t(dstHeight));
            } catch (const std::bad_alloc&) {
                return false;
            }
            to = between.data();
            toStride = srcWidth;
        }
        const auto taps = tapsFor(srcHeight, dstHeight, spanY, halfLastY, beginY);
#ifdef VORN_LANCZOS_AVX2
        if (avx2)
            resampleRowsAvx2(src, srcStride, to, toStride, srcWidth, 0, dstHeight, *taps);
        else
#endif
            resampleRows(src, srcStride, to, toStride, srcWidth, dstHeight, *taps);
        from = to;
        fromStride = toStride;
    }
    if (columns) {
        const auto taps = tapsFor(srcWidth, dstWidth, spanX, halfLastX, beginX);
        resamplePlaneColumns(from, fromStride, dst, dstStride, dstHeight, 0, dstWidth, *taps);
    } else if (!rows) {
        for (int y = 0; y < dstHeight; ++y)
            std::memcpy(dst + y * dstStride, src + y * srcStride, size_t(dstWidth));
    }
    releaseIfLarge(between);
    return true;
}

void TurnPlane(const uchar* src, qsizetype srcStride, int width, int height, uchar* dst, qsizetype dstStride,
               int orientation)
{
    const bool swap = orientation >= 5 && orientation <= 8;
    // Mirroring a side is walking it backwards: a source read bottom up turns
    // into an output mirrored across (when transposed) or upside down.
    bool srcUp = false, dstUp = false, across = false;
    switch (orientation) {
    case 2: across = true; break;
    case 3: across = true; dstUp = true; break;
    case 4: dstUp = true; break;
    case 6: srcUp = true; break;
    case 7: srcUp = true; dstUp = true; break;
    case 8: dstUp = true; break;
    default: break;
    }
    const int outHeight = swap ? width : height;
    if (srcUp) {
        src += qsizetype(height - 1) * srcStride;
        srcStride = -srcStride;
    }
    if (dstUp) {
        dst += qsizetype(outHeight - 1) * dstStride;
        dstStride = -dstStride;
    }
    if (swap) {
#ifdef VORN_LANCZOS_AVX2
        if (useAvx2()) {
            transposePlane(src, srcStride, width, height, dst, dstStride);
            return;
        }
#endif
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                dst[x * dstStride + y] = src[y * srcStride + x];
        return;
    }
    for (int y = 0; y < height; ++y) {
        const uchar* s = src + y * srcStride;
        uchar* d = dst + y * dstStride;
        if (across)
            std::reverse_copy(s, s + width, d);
        else
            std::memcpy(d, s, size_t(width));
    }
}
