#include "RowReducer.h"

#include "ImageCodecs.h"
#include "QvUtils.h"

#include <algorithm>
#include <cmath>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORN_REDUCER_AVX2 1
#endif
#include <atomic>

// Fixed point: the weights of one output pixel add up to 1 << 14; a row
// reduced across keeps 7 bits below the point (255 << 7 still fits a signed
// 16-bit lane, which SSE2's multiply-add takes).
namespace {
constexpr int WeightBits = 14;
constexpr int One = 1 << WeightBits;
constexpr int AcrossShift = 8 + WeightBits - 15; // 8.14 -> 8.7
constexpr int DownShift = WeightBits + 7;        // 8.7 x 14 bits -> 8 bits
std::atomic<bool> useVectorPath{true};
} // namespace

bool RowReducer::vectorPath(bool use)
{
    return useVectorPath.exchange(use);
}

bool RowReducer::hasVectorPath()
{
#ifdef VORN_REDUCER_AVX2
    return CpuHasAvx2();
#else
    return false;
#endif
}

bool RowReducer::start(int sourceWidth, int sourceHeight, QSize size) noexcept
{
    if (size.isEmpty() || size.width() > sourceWidth || size.height() > sourceHeight)
        return false;
    try {
        spans(sourceWidth, size.width(), xSpans_, xWeights_);
        spans(sourceHeight, size.height(), ySpans_, yWeights_);
        ring_ = 1;
        for (const Span& s : ySpans_)
            ring_ = std::max(ring_, s.pairs * 2);
        width_ = size.width();
        // A row's odd last pixel is read with a partner of weight 0: one
        // spare pixel a strip row. An odd last row's partner is any row.
        rows_.assign(size_t(ring_) * size_t(width_) * 4, 0);
        taps_.resize(size_t(ring_));
        const size_t stride = size_t(sourceWidth + 1) * 4;
        stripData_.assign(size_t(StripRows) * stride, 0);
        strip_.resize(StripRows);
        for (int i = 0; i < StripRows; ++i)
            strip_[size_t(i)] = stripData_.data() + size_t(i) * stride;
    } catch (const std::bad_alloc&) {
        return false;
    }
    decoded_ = made_ = 0;
    avx2_ = hasVectorPath() && useVectorPath.load(std::memory_order_relaxed);
    image = imagecodecs::newImage(size.width(), size.height(), QImage::Format_RGB32);
    return !image.isNull();
}

void RowReducer::spans(int from, int to, std::vector<Span>& out, std::vector<quint32>& weights)
{
    out.clear();
    weights.clear();
    const double scale = double(from) / to;
    std::vector<int> w;
    for (int i = 0; i < to; ++i) {
        const double a = i * scale;
        const double b = i + 1 == to ? double(from) : (i + 1) * scale;
        const int first = std::min(from - 1, int(std::floor(a)));
        const int last = std::max(first, std::min(from - 1, int(std::ceil(b)) - 1));
        w.clear();
        int total = 0;
        size_t largest = 0;
        for (int k = first; k <= last; ++k) {
            const double cover = std::min(k + 1.0, b) - std::max(double(k), a);
            w.push_back(std::clamp(int(std::lround(cover / scale * One)), 0, One));
            total += w.back();
            if (w.back() > w[largest])
                largest = w.size() - 1;
        }
        // Rounding must neither brighten nor darken: the weights add up exactly.
        w[largest] += One - total;
        const int count = int(w.size());
        if (w.size() % 2)
            w.push_back(0);
        out.push_back(Span{first, count, int(w.size() / 2), int(weights.size())});
        for (size_t k = 0; k < w.size(); k += 2)
            // Each a signed 16-bit half: the largest may have been made negative above.
            weights.push_back(quint32(quint16(w[k])) | quint32(quint16(w[k + 1])) << 16);
    }
}

// One source row across: 8 bits a channel in, 8.7 fixed point out.
void RowReducer::reduceRow(const uchar* source, qint16* out) const noexcept
{
    const Span* span = xSpans_.data();
    const quint32* weights = xWeights_.data();
    for (int x = 0; x < width_; ++x, ++span, out += 4) {
        const quint32* w = weights + span->weights;
        const uchar* p = source + size_t(span->first) * 4;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        __m128i sum = _mm_setzero_si128();
        for (int t = 0; t < span->pairs; ++t, p += 8) {
            // Two pixels a b as 16-bit lanes a0 b0 a1 b1 a2 b2 a3 b3, times the pair of weights.
            const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            const __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, _mm_set1_epi32(int(w[t]))));
        }
        sum = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (AcrossShift - 1))), AcrossShift);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(sum, sum));
#else
        quint32 c[4] = {};
        for (int t = 0; t < span->pairs; ++t, p += 8) {
            const quint32 wa = w[t] & 0xFFFF, wb = w[t] >> 16;
            for (int k = 0; k < 4; ++k)
                c[k] += p[k] * wa + p[k + 4] * wb;
        }
        for (int k = 0; k < 4; ++k)
            out[k] = qint16((c[k] + (1u << (AcrossShift - 1))) >> AcrossShift);
#endif
    }
}

// Output row y down from the source rows kept in the ring.
void RowReducer::makeRow(int y) noexcept
{
    const Span& s = ySpans_[size_t(y)];
    const quint32* w = yWeights_.data() + s.weights;
    const size_t n = size_t(width_) * 4;
    for (int k = 0; k < 2 * s.pairs; ++k)
        taps_[size_t(k)] = rows_.data() + size_t((s.first + k) % ring_) * n;
    const qint16* const* rows = taps_.data();
    uchar* out = image.scanLine(y);
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 8 <= n; i += 8) {
        __m128i lo = _mm_set1_epi32(1 << (DownShift - 1)), hi = lo;
        for (int t = 0; t < s.pairs; ++t) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * t] + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * t + 1] + i));
            const __m128i pair = _mm_set1_epi32(int(w[t]));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair));
        }
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, DownShift), _mm_srai_epi32(hi, DownShift));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
#endif
    for (; i < n; ++i) {
        qint32 sum = 1 << (DownShift - 1);
        for (int t = 0; t < s.pairs; ++t) {
            sum += rows[2 * t][i] * qint32(w[t] & 0xFFFF) + rows[2 * t + 1][i] * qint32(w[t] >> 16);
        }
        out[i] = uchar(std::clamp(sum >> DownShift, 0, 255));
    }
}

#ifdef VORN_REDUCER_AVX2
namespace {
// A pair of source pixels for each of two output pixels (p0 in the low half,
// p1 in the high one), times each one's pair of weights.
__attribute__((target("avx2"))) inline __m256i sourcePairs(const uchar* p0, const uchar* p1, quint32 w0, quint32 w1,
                                                           __m256i spread)
{
    const __m256i two = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0))),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1)), 1);
    return _mm256_madd_epi16(_mm256_shuffle_epi8(two, spread),
                             _mm256_set_epi32(int(w1), int(w1), int(w1), int(w1), int(w0), int(w0), int(w0), int(w0)));
}
} // namespace

// reduceRow two output pixels at a time, one in each half of a register.
__attribute__((target("avx2"))) void RowReducer::reduceRowAvx2(const uchar* source, qint16* out) const noexcept
{
    // Two pixels a b (8 bytes) as 16-bit lanes a0 b0 a1 b1 a2 b2 a3 b3, in each half.
    const __m256i spread = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,
                                            0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i round = _mm256_set1_epi32(1 << (AcrossShift - 1));
    const Span* span = xSpans_.data();
    const quint32* weights = xWeights_.data();
    int x = 0;
    for (; x + 2 <= width_; x += 2, span += 2, out += 8) {
        const Span& s0 = span[0];
        const Span& s1 = span[1];
        const uchar* p0 = source + size_t(s0.first) * 4;
        const uchar* p1 = source + size_t(s1.first) * 4;
        const quint32* w0 = weights + s0.weights;
        const quint32* w1 = weights + s1.weights;
        const int both = std::min(s0.pairs, s1.pairs);
        __m256i sum = round;
        int t = 0;
        for (; t < both; ++t)
            sum = _mm256_add_epi32(sum, sourcePairs(p0 + 8 * t, p1 + 8 * t, w0[t], w1[t], spread));
        // The longer span's last pairs, the other half weighed zero on pixels it has.
        for (int u = t; u < s0.pairs; ++u)
            sum = _mm256_add_epi32(sum, sourcePairs(p0 + 8 * u, p1, w0[u], 0, spread));
        for (int u = t; u < s1.pairs; ++u)
            sum = _mm256_add_epi32(sum, sourcePairs(p0, p1 + 8 * u, 0, w1[u], spread));
        sum = _mm256_srli_epi32(sum, AcrossShift);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(sum, sum), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(words));
    }
    if (x < width_) {
        // The odd last pixel: its own pairs, beside a copy of itself weighed zero.
        const uchar* p = source + size_t(span->first) * 4;
        const quint32* w = weights + span->weights;
        __m256i sum = round;
        for (int t = 0; t < span->pairs; ++t)
            sum = _mm256_add_epi32(sum, sourcePairs(p + 8 * t, p, w[t], 0, spread));
        sum = _mm256_srli_epi32(sum, AcrossShift);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(_mm256_packs_epi32(sum, sum)));
    }
}

// makeRow sixteen values at a time.
__attribute__((target("avx2"))) void RowReducer::makeRowAvx2(int y) noexcept
{
    const Span& s = ySpans_[size_t(y)];
    const quint32* w = yWeights_.data() + s.weights;
    const size_t n = size_t(width_) * 4;
    for (int k = 0; k < 2 * s.pairs; ++k)
        taps_[size_t(k)] = rows_.data() + size_t((s.first + k) % ring_) * n;
    const qint16* const* rows = taps_.data();
    uchar* out = image.scanLine(y);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i lo = _mm256_set1_epi32(1 << (DownShift - 1)), hi = lo;
        for (int t = 0; t < s.pairs; ++t) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * t] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * t + 1] + i));
            const __m256i pair = _mm256_set1_epi32(int(w[t]));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));
        }
        // Within each half the unpacks leave values 0-3 in lo and 4-7 in hi: packed, in order.
        const __m256i words = _mm256_packs_epi32(_mm256_srai_epi32(lo, DownShift), _mm256_srai_epi32(hi, DownShift));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(bytes));
    }
    for (; i < n; ++i) {
        qint32 sum = 1 << (DownShift - 1);
        for (int t = 0; t < s.pairs; ++t)
            sum += rows[2 * t][i] * qint32(w[t] & 0xFFFF) + rows[2 * t + 1][i] * qint32(w[t] >> 16);
        out[i] = uchar(std::clamp(sum >> DownShift, 0, 255));
    }
}
#endif

void RowReducer::push(int count) noexcept
{
    const int height = int(ySpans_.size());
    for (int i = 0; i < count; ++i) {
        qint16* reduced = rows_.data() + size_t(decoded_ % ring_) * size_t(width_) * 4;
#ifdef VORN_REDUCER_AVX2
        if (avx2_)
            reduceRowAvx2(strip_[size_t(i)], reduced);
        else
#endif
            reduceRow(strip_[size_t(i)], reduced);
        ++decoded_;
        while (made_ < height && ySpans_[size_t(made_)].first + ySpans_[size_t(made_)].count <= decoded_) {
#ifdef VORN_REDUCER_AVX2
            if (avx2_)
                makeRowAvx2(made_++);
            else
#endif
                makeRow(made_++);
        }
    }
}
