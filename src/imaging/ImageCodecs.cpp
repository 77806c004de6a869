#include "ImageCodecs.h"

#include "ExifUtils.h"

#include "ImgUtils.h"
#include "LanczosResampler.h"
#include "PictureModules.h"
#include "ProgramModules.h"
#include "QvUtils.h"
#include "RowReducer.h"
#include "VornException.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace imagecodecs {

namespace {

[[noreturn]] void throwLoadError(const QString& fileName, const QString& detail)
{
    throw VornException(QStringLiteral("Unable to load image \"%1\": %2").arg(fileName, detail));
}

// Random access to a file through a small window, or to bytes in memory.
// The window is refilled with pread into the same buffer: no seek and no
// allocation per refill (a header scan of many files is mostly refills).
class ByteSource {
public:
    explicit ByteSource(const QString& fileName) : file_(fileName) {}
    ByteSource(const uchar* data, qint64 size) : mem_(data), memSize_(size) {}

    bool open() { return mem_ || file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    QString errorString() const { return file_.errorString(); }

    // Copies n bytes at pos; false when the source ends before.
    bool read(qint64 pos, void* dst, qint64 n)
    {
        if (pos < 0 || n < 0)
            return false;
        if (mem_) {
            if (pos + n > memSize_)
                return false;
            std::memcpy(dst, mem_ + pos, size_t(n));
            return true;
        }
        if (pos < windowStart_ || pos + n > windowStart_ + windowSize_) {
            if (!fill(pos, std::max<qint64>(n, 16384)) || windowSize_ < n)
                return false;
        }
        std::memcpy(dst, window_.get() + (pos - windowStart_), size_t(n));
        return true;
    }

private:
    // Up to n bytes at pos into the window; fewer only at the file's end.
    bool fill(qint64 pos, qint64 n)
    {
        windowStart_ = pos;
        windowSize_ = 0;
        const int fd = file_.handle();
        if (fd < 0)
            return false;
        if (capacity_ < n) {
            window_ = std::make_unique_for_overwrite<uchar[]>(size_t(n));
            capacity_ = n;
        }
        while (windowSize_ < n) {
            const ssize_t got = ::pread(fd, window_.get() + windowSize_, size_t(n - windowSize_), pos + windowSize_);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                break;
            windowSize_ += got;
        }
        return true;
    }

    QFile file_;
    std::unique_ptr<uchar[]> window_;
    qint64 capacity_ = 0;
    qint64 windowStart_ = 0;
    qint64 windowSize_ = 0;
    const uchar* mem_ = nullptr;
    qint64 memSize_ = 0;
};

inline quint16 be16(const uchar* p) { return quint16(p[0] << 8 | p[1]); }
inline quint32 be32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
inline quint16 le16(const uchar* p) { return quint16(p[1] << 8 | p[0]); }
inline quint32 le32(const uchar* p) { return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]; }

// The size a picture of width x height takes in the box; 0 x 0 without a box.
QSize fittedTarget(int width, int height, int boxWidth, int boxHeight)
{
    if (boxWidth < 1 || boxHeight < 1 || width < 1 || height < 1)
        return {0, 0};
    int h = 0, w = 0;
    ScaleHeightWidth(height, width, boxHeight, boxWidth, h, w);
    return {w, h};
}

void checkPixelCap(const QString& fileName, qint64 width, qint64 height)
{
    if (width * height > MaxPicturePixels)
        throwTooLarge(fileName, width, height);
}

// ---------------------------------------------------------------- buffers

struct Mapping {
    void* base;
    size_t length;
};

// Buffers kept for reuse while a KeepPictureBuffers lives.
struct KeptBuffers {
    std::mutex mutex;
    int keepers = 0;
    std::vector<Mapping*> kept;
};

KeptBuffers& keptBuffers()
{
    static KeptBuffers k;
    return k;
}

constexpr size_t MaxKeptBuffers = 16;

void unmapBuffer(void* info)
{
    auto* m = static_cast<Mapping*>(info);
    {
        KeptBuffers& k = keptBuffers();
        std::lock_guard lock(k.mutex);
        if (k.keepers > 0 && k.kept.size() < MaxKeptBuffers) {
            k.kept.push_back(m);
            return;
        }
    }
    munmap(m->base, m->length);
    delete m;
}

// The smallest kept buffer of at least `length` bytes, or none.
Mapping* takeKeptBuffer(size_t length)
{
    KeptBuffers& k = keptBuffers();
    std::lock_guard lock(k.mutex);
    auto best = k.kept.end();
    for (auto it = k.kept.begin(); it != k.kept.end(); ++it)
        if ((*it)->length >= length && (best == k.kept.end() || (*it)->length < (*best)->length))
            best = it;
    if (best == k.kept.end())
        return nullptr;
    Mapping* m = *best;
    k.kept.erase(best);
    return m;
}

} // namespace

KeepPictureBuffers::KeepPictureBuffers()
{
    KeptBuffers& k = keptBuffers();
    std::lock_guard lock(k.mutex);
    ++k.keepers;
}

KeepPictureBuffers::~KeepPictureBuffers()
{
    std::vector<Mapping*> release;
    {
        KeptBuffers& k = keptBuffers();
        std::lock_guard lock(k.mutex);
        if (--k.keepers == 0)
            release.swap(k.kept);
    }
    for (Mapping* m : release) {
        munmap(m->base, m->length);
        delete m;
    }
}

QImage newImage(int width, int height, QImage::Format format)
{
    constexpr size_t hugePage = size_t(2) << 20;
    if (width <= 0 || height <= 0)
        return {};
    const qint64 bytesPerLine = qint64(width) * 4;
    const qint64 bytes = bytesPerLine * height;
    if (QImage::toPixelFormat(format).bitsPerPixel() != 32 || bytes < qint64(hugePage) || bytesPerLine > INT_MAX)
        return QImage(width, height, format);
    // One huge page more than needed, so the buffer can start on a huge-page boundary.
    const size_t length = (size_t(bytes) + 2 * hugePage - 1) / hugePage * hugePage;
    auto align = [](void* p) {
        return reinterpret_cast<uchar*>((reinterpret_cast<quintptr>(p) + hugePage - 1) & ~quintptr(hugePage - 1));
    };
    Mapping* mapping = takeKeptBuffer(length);
    if (!mapping) {
        void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return {};
        // Refused where huge pages are switched off: small pages then, as before.
        madvise(align(base), size_t(bytes), MADV_HUGEPAGE);
        mapping = new Mapping{base, length};
    }
    uchar* aligned = align(mapping->base);
    QImage image(aligned, width, height, qsizetype(bytesPerLine), format, unmapBuffer, mapping);
    if (image.isNull())
        unmapBuffer(mapping);
    return image;
}

namespace {

// Faults in a large new picture buffer on a thread of its own while the
// decoder fills it from the top. Fresh memory is slow to hand out on a
// virtual machine (the host backs each page on first touch): for a
// 24-megapixel picture it cost as much as the decoding itself, and this way
// the two run side by side. Populating never changes a byte, so it does not
// matter which of the two touches a page first.
class BufferPrefault {
public:
    BufferPrefault() = default;
    BufferPrefault(const BufferPrefault&) = delete;
    BufferPrefault& operator=(const BufferPrefault&) = delete;
    ~BufferPrefault() { stop(); }

    void start(const QImage& image)
    {
#ifdef MADV_POPULATE_WRITE
        constexpr qsizetype worthIt = qsizetype(16) << 20;
        if (image.sizeInBytes() < worthIt || thread_.joinable())
            return;
        const auto page = quintptr(sysconf(_SC_PAGESIZE));
        const auto first = (reinterpret_cast<quintptr>(image.constBits()) + page - 1) & ~(page - 1);
        const auto end = (reinterpret_cast<quintptr>(image.constBits()) + quintptr(image.sizeInBytes())) & ~(page - 1);
        if (end <= first)
            return;
        try {
            thread_ = std::thread([this, first, end] {
                constexpr quintptr chunk = quintptr(2) << 20;
                for (quintptr at = first; at < end && !stop_.load(std::memory_order_relaxed); at += chunk) {
                    if (madvise(reinterpret_cast<void*>(at), std::min(chunk, end - at), MADV_POPULATE_WRITE) != 0)
                        break; // not supported here, or out of memory: the decoder faults its pages itself
                }
            });
        } catch (const std::system_error&) {
            // no thread to spare: the decoder faults its pages itself
        }
#else
        Q_UNUSED(image);
#endif
    }

    // Waits for the thread; call before the buffer may be freed.
    void stop()
    {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// ---------------------------------------------------------------- JPEG header

struct JpegFrame {
    int width = 0;    // as stored
    int height = 0;
    int components = 0;
    int orientation = 1;
};

// The orientation of an APP1 segment's Exif block of `size` bytes at pos;
// false when the segment is no Exif block. The orientation sits in the first
// directory, so only the TIFF header and that directory are read, not the
// maker notes and thumbnail that fill the rest of a camera's block.
bool readExifOrientation(ByteSource& src, qint64 pos, qint64 size, int& orientation)
{
    uchar head[ExifTiffStart + 8];
    if (size < qint64(sizeof head) || !src.read(pos, head, sizeof head) || std::memcmp(head, "Exif\0\0", 6) != 0)
        return false;
    const uchar* tiff = head + ExifTiffStart;
    const bool intel = tiff[0] == 'I' && tiff[1] == 'I';
    const qint64 tiffSize = size - ExifTiffStart;
    const quint32 ifd = intel ? le32(tiff + 4) : be32(tiff + 4);
    // The header alone when the directory is not inside the block: it reads as upright then.
    qint64 need = 8;
    uchar c[2];
    if (ifd >= 8 && qint64(ifd) + 2 <= tiffSize && src.read(pos + ExifTiffStart + ifd, c, 2))
        need = std::min(tiffSize, qint64(ifd) + 2 + 12 * qint64(intel ? le16(c) : be16(c)));
    // Once it is read the block counts as seen, as when it was read whole.
    const auto bytes = std::make_unique_for_overwrite<uchar[]>(size_t(need));
    if (!src.read(pos + ExifTiffStart, bytes.get(), need))
        return false;
    orientation = ReadExifOrientation(bytes.get(), need);
    return true;
}

bool parseJpegFrame(ByteSource& src, JpegFrame& frame, QString& error)
{
    uchar b[8];
    if (!src.read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8) {
        error = QStringLiteral("Not a JPEG file");
        return false;
    }
    qint64 pos = 2;
    bool exifSeen = false;
    for (;;) {
        if (!src.read(pos, b, 1)) {
            error = QStringLiteral("Premature end of JPEG file");
            return false;
        }
        if (b[0] != 0xFF) { // stray byte between segments: skip it as decoders do
            ++pos;
            continue;
        }
        qint64 mpos = pos + 1;
        uchar marker = 0xFF;
        while (marker == 0xFF) {
            if (!src.read(mpos, &marker, 1)) {
                error = QStringLiteral("Premature end of JPEG file");
                return false;
            }
            ++mpos;
        }
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos = mpos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            error = QStringLiteral("JPEG file has no frame header");
            return false;
        }
        if (!src.read(mpos, b, 2)) {
            error = QStringLiteral("Premature end of JPEG file");
            return false;
        }
        const int length = be16(b);
        if (length < 2) {
            error = QStringLiteral("Corrupt JPEG marker");
            return false;
        }
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (length < 8 || !src.read(mpos + 2, b, 6)) {
                error = QStringLiteral("Premature end of JPEG file");
                return false;
            }
            frame.height = be16(b + 1);
            frame.width = be16(b + 3);
            frame.components = b[5];
            if (frame.width <= 0 || frame.height <= 0 || frame.components <= 0) {
                error = QStringLiteral("Empty JPEG image (DNL not supported)");
                return false;
            }
            return true;
        }
        if (marker == 0xE1 && !exifSeen && length > 16) {
            if (readExifOrientation(src, mpos + 2, length - 2, frame.orientation))
                exifSeen = true;
        }
        pos = mpos + length;
    }
}

// ---------------------------------------------------------------- JPEG codec

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// A truncated file would otherwise come out with a grey lower part.
void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpegErrorExit(cinfo);
    if (level < 0)
        cinfo->err->num_warnings++;
}

// Photoshop stores CMYK inverted, as nearly every CMYK JPEG does.
void cmykToBgra(uchar* p, int width)
{
    for (int x = 0; x < width; ++x, p += 4) {
        const int c = p[0], m = p[1], yl = p[2], k = p[3];
        p[0] = uchar(yl * k / 255);
        p[1] = uchar(m * k / 255);
        p[2] = uchar(c * k / 255);
        p[3] = 255;
    }
}

// Plain C-style body: nothing with a destructor lives in this frame, so
// the error jump leaves nothing behind. With a reducer, the rows go through
// it (it lives in the caller's frame) instead of into a full-size picture.
bool decodeJpegCore(const uchar* data, unsigned long size, int num, int denom, QImage* out, char* message,
                    BufferPrefault* prefault, RowReducer* reducer = nullptr, QSize reduced = QSize())
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.emit_message = jpegEmitMessage;
    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // Straight into the picture's own layout: blue, green, red, then alpha 255.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    cinfo.scale_num = unsigned(num);
    cinfo.scale_denom = unsigned(denom);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    if (reducer) {
        if (!reducer->start(int(cinfo.output_width), int(cinfo.output_height), reduced)) {
            std::snprintf(message, JMSG_LENGTH_MAX, "Not enough memory for a picture of %d x %d pixels",
                          reduced.width(), reduced.height());
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION got = jpeg_read_scanlines(&cinfo, reducer->strip(), RowReducer::StripRows);
            if (cmyk)
                for (JDIMENSION i = 0; i < got; ++i)
                    cmykToBgra(reducer->strip()[i], int(cinfo.output_width));
            reducer->push(int(got));
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        *out = reducer->image;
        return true;
    }
    *out = newImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
    if (out->isNull()) {
        std::snprintf(message, JMSG_LENGTH_MAX, "Not enough memory for a picture of %u x %u pixels",
                      cinfo.output_width, cinfo.output_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    prefault->start(*out);
    const JDIMENSION rows = cinfo.output_height;
    auto* lines = static_cast<JSAMPROW*>(
        (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rows * sizeof(JSAMPROW)));
    for (JDIMENSION y = 0; y < rows; ++y)
        lines[y] = out->scanLine(int(y));
    while (cinfo.output_scanline < rows)
        jpeg_read_scanlines(&cinfo, lines + cinfo.output_scanline, rows - cinfo.output_scanline);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (cmyk)
        for (int y = 0; y < out->height(); ++y)
            cmykToBgra(out->scanLine(y), out->width());
    return true;
}

bool encodeJpegCore(const QImage* image, int quality, unsigned char** buffer, unsigned long* size, char* message)
{
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(image->width());
    cinfo.image_height = JDIMENSION(image->height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image->constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool allocatePlane(Plane& plane, int width, int height, int paddedWidth, int paddedHeight) noexcept
{
    try {
        plane.reset(width, height, paddedWidth, paddedHeight);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Whether a decoder set up from a header holds an ordinary YCbCr JPEG:
// three components, luma sampled at most twice as densely as chroma.
bool plainYCbCr(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.num_components != 3)
        return false;
    const jpeg_component_info* c = cinfo.comp_info;
    return c[0].h_samp_factor >= 1 && c[0].h_samp_factor <= 2 && c[0].v_samp_factor >= 1 && c[0].v_samp_factor <= 2
        && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen 2 x 2 averages at a time; returns how many it made.
__attribute__((target("avx2"))) int halveRowPairsAvx2(const uchar* a, const uchar* b, uchar* out, int pairs)
{
    const __m256i ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2);
    int i = 0;
    for (; i + 16 <= pairs; i += 16) {
        const __m256i sa = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * i)), ones);
        const __m256i sb = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * i)), ones);
        const __m256i avg = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(sa, sb), two), 2);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(avg, avg), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(bytes));
    }
    return i;
}
#endif

// Rows a and b (the same row when there is no second) of width samples
// averaged into out, pairs of samples too when x; an odd last sample stands
// alone.
void halveRow(const uchar* a, const uchar* b, uchar* out, int width, bool x, bool avx2)
{
    if (!x) {
        for (int i = 0; i < width; ++i)
            out[i] = uchar((a[i] + b[i] + 1) >> 1);
        return;
    }
    const int pairs = width / 2;
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (avx2)
        i = halveRowPairsAvx2(a, b, out, pairs);
#else
    Q_UNUSED(avx2);
#endif
    for (; i < pairs; ++i)
        out[i] = uchar((a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1] + 2) >> 2);
    if (width % 2)
        out[pairs] = uchar((a[2 * pairs] + b[2 * pairs] + 1) >> 1);
}

// As decodeJpegCore, to the planes as stored: no upsampling, no colour
// conversion. Returns 1 when decoded, 0 on an error (message set), -1 when
// the JPEG is not plain YCbCr (nothing decoded).
int decodeJpegPlanesCore(const uchar* data, unsigned long size, int num, YCbCrPlanes* out, char* message)
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.emit_message = jpegEmitMessage;
    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    if (!plainYCbCr(cinfo)) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    cinfo.raw_data_out = TRUE;
    cinfo.out_color_space = JCS_YCbCr;
    cinfo.scale_num = unsigned(num);
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    Plane* planes[3] = {&out->y, &out->cb, &out->cr};
    // How many decoded luma samples one chroma sample stands for: a reduced
    // 4:2:0 picture has its chroma decoded at twice its scale, the inverse
    // DCT doing the upsampling.
    const jpeg_component_info* c = cinfo.comp_info;
    out->chromaX = double(c[0].h_samp_factor * c[0].DCT_scaled_size) / double(c[1].h_samp_factor * c[1].DCT_scaled_size);
    out->chromaY = double(c[0].v_samp_factor * c[0].DCT_scaled_size) / double(c[1].v_samp_factor * c[1].DCT_scaled_size);
    out->storedX = c[0].h_samp_factor / c[1].h_samp_factor;
    out->storedY = c[0].v_samp_factor / c[1].v_samp_factor;
    int rowsOf[3];
    for (int ci = 0; ci < 3; ++ci)
        rowsOf[ci] = cinfo.comp_info[ci].v_samp_factor * cinfo.comp_info[ci].DCT_scaled_size;
    // Chroma the decoder makes denser than stored is averaged back as its
    // rows come, pairs of samples being where the stored sample lies: less
    // to fit afterwards, and the dense rows never leave the cache. Pairs of
    // rows must come whole in each step, as they do where the decoder
    // doubles the chroma's scale.
    const bool halveX = out->chromaX < out->storedX, halveY = out->chromaY < out->storedY;
    const bool halve = (halveX || halveY) && !(halveY && rowsOf[1] % 2);
    thread_local std::vector<uchar> dense;
    for (int ci = 0; ci < 3; ++ci) {
        const jpeg_component_info& ic = cinfo.comp_info[ci];
        const int width = int(ic.downsampled_width), height = int(ic.downsampled_height);
        const int paddedWidth = int(ic.width_in_blocks) * ic.DCT_scaled_size;
        bool ok;
        if (ci > 0 && halve) {
            ok = allocatePlane(*planes[ci], halveX ? (width + 1) / 2 : width, halveY ? (height + 1) / 2 : height, 0, 0);
            try {
                dense.resize(size_t(2) * size_t(rowsOf[ci]) * size_t(paddedWidth));
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        } else {
            ok = allocatePlane(*planes[ci], width, height, paddedWidth, int(cinfo.total_iMCU_rows) * rowsOf[ci]);
        }
        if (!ok) {
            std::snprintf(message, JMSG_LENGTH_MAX, "Not enough memory for a picture of %u x %u pixels",
                          cinfo.output_width, cinfo.output_height);
            jpeg_destroy_decompress(&cinfo);
            return 0;
        }
    }
#if defined(__x86_64__) || defined(__i386__)
    const bool avx2 = CpuHasAvx2();
#else
    const bool avx2 = false;
#endif
    const int chromaWidth = int(c[1].downsampled_width), chromaHeight = int(c[1].downsampled_height);
    const size_t denseStride = size_t(c[1].width_in_blocks) * size_t(c[1].DCT_scaled_size);
    constexpr int MaxRows = 2 * 16;
    JSAMPROW rows[3][MaxRows];
    JSAMPARRAY image[3] = {rows[0], rows[1], rows[2]};
    const int step = cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size;
    for (JDIMENSION imcu = 0; imcu < cinfo.total_iMCU_rows; ++imcu) {
        for (int ci = 0; ci < 3; ++ci)
            for (int r = 0; r < rowsOf[ci] && r < MaxRows; ++r)
                rows[ci][r] = ci > 0 && halve ? dense.data() + (size_t(ci - 1) * size_t(rowsOf[ci]) + size_t(r)) * denseStride
                                              : planes[ci]->row(int(imcu) * rowsOf[ci] + r);
        jpeg_read_raw_data(&cinfo, image, JDIMENSION(step));
        if (!halve)
            continue;
        const int first = int(imcu) * rowsOf[1];
        for (int ci = 1; ci < 3; ++ci) {
            const int n = std::min(rowsOf[ci], chromaHeight - first);
            for (int r = 0; r < n; r += halveY ? 2 : 1) {
                const uchar* a = rows[ci][r];
                const uchar* b = halveY && r + 1 < n ? rows[ci][r + 1] : a;
                halveRow(a, b, planes[ci]->row(halveY ? (first + r) / 2 : first + r), chromaWidth, halveX, avx2);
            }
        }
    }
    if (halve) {
        out->chromaX *= halveX ? 2 : 1;
        out->chromaY *= halveY ? 2 : 1;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 1;
}

// Copies the last sample of each row and the last row into the padding the
// encoder reads past the picture, as it pads pictures it is given whole.
void padPlane(Plane& plane)
{
    const int padW = int(plane.stride), padH = plane.paddedHeight;
    for (int y = 0; y < plane.height; ++y) {
        uchar* row = plane.row(y);
        std::memset(row + plane.width, row[plane.width - 1], size_t(padW - plane.width));
    }
    for (int y = plane.height; y < padH; ++y)
        std::memcpy(plane.row(y), plane.row(plane.height - 1), size_t(padW));
}

bool encodeJpegPlanesCore(YCbCrPlanes* planes, int quality, unsigned char** buffer, unsigned long* size, char* message)
{
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(planes->y.width);
    cinfo.image_height = JDIMENSION(planes->y.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    // The tables and sampling (2x2, 1x1, 1x1) a picture gets from encodeJpeg.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.raw_data_in = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    Plane* p[3] = {&planes->y, &planes->cb, &planes->cr};
    JSAMPROW rows[3][16];
    JSAMPARRAY image[3] = {rows[0], rows[1], rows[2]};
    for (int at = 0; cinfo.next_scanline < cinfo.image_height; at += 16) {
        for (int ci = 0; ci < 3; ++ci) {
            const int n = ci == 0 ? 16 : 8, first = ci == 0 ? at : at / 2;
            for (int r = 0; r < n; ++r)
                rows[ci][r] = p[ci]->row(first + r);
        }
        jpeg_write_raw_data(&cinfo, image, 16);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---------------------------------------------------------------- PNG codec

struct PngWriteState {
    QByteArray* out;
    jmp_buf jump;
    char message[256];
};

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    state->out->append(reinterpret_cast<const char*>(data), qsizetype(length));
}
void pngFlush(png_structp) {}
void pngError(png_structp png, png_const_charp msg)
{
    auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", msg);
    longjmp(state->jump, 1);
}
void pngWarning(png_structp, png_const_charp) {}

bool encodePngCore(const QImage* image, PngWriteState* state)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, pngError, pngWarning);
    if (!png) {
        std::snprintf(state->message, sizeof state->message, "Cannot create PNG writer");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (setjmp(state->jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (!info)
        pngError(png, "Cannot create PNG header");
    png_set_write_fn(png, state, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(image->width()), png_uint_32(image->height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_write_info(png, info);
    png_set_bgr(png);                          // rows are blue, green, red, alpha
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // the alpha byte is dropped: the picture is opaque
    for (int y = 0; y < image->height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image->constScanLine(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ------------------------------------------- JPEG 2000 and camera RAW

// The calls the picture modules make back into this file.
const PictureModuleServices& moduleServices()
{
    static const PictureModuleServices services{
        [](const QString& fileName, qint64 width, qint64 height) { checkPixelCap(fileName, width, height); },
        [](int width, int height, int boxWidth, int boxHeight, int maxShift) {
            const QSize target = fittedTarget(width, height, boxWidth, boxHeight);
            return reductionShift(width, height, target.width(), target.height(), maxShift);
        },
        [](int width, int height, QImage::Format format) { return newImage(width, height, format); },
        [](const QString& fileName, const QString& detail) { throwLoadError(fileName, detail); }};
    return services;
}

// The module's decoder; raises the picture's load error, with the reason,
// when the module cannot be loaded.
template <typename Decoder>
Decoder& moduleDecoder(const char* name, const char* entry, const QString& fileName, const QString& what)
{
    QString error;
    Decoder* decoder = ProgramModuleObject<Decoder>(name, entry, &error);
    if (!decoder)
        throwLoadError(fileName, QStringLiteral("%1 cannot be read: the module that reads them could not be loaded.\n%2")
                                     .arg(what, error));
    return *decoder;
}

Jpeg2000Decoder& jpeg2000Decoder(const QString& fileName)
{
    return moduleDecoder<Jpeg2000Decoder>("vorn_jpeg2000", VORN_JPEG2000_DECODER_ENTRY, fileName,
                                          QStringLiteral("JPEG 2000 pictures"));
}

RawPictureDecoder& rawDecoder(const QString& fileName)
{
    return moduleDecoder<RawPictureDecoder>("vorn_raw", VORN_RAW_DECODER_ENTRY, fileName,
                                            QStringLiteral("Camera RAW pictures"));
}

void decodeJpeg2000(const QString& fileName, Kind kind, int boxWidth, int boxHeight, QImage& out)
{
    jpeg2000Decoder(fileName).decode(fileName, kind == Kind::Jp2, boxWidth, boxHeight, out, moduleServices());
}

bool headerJpeg2000(const QString& fileName, Kind kind, Header& header)
{
    jpeg2000Decoder(fileName).header(fileName, kind == Kind::Jp2, header.width, header.height, header.bitsTimesSamples,
                                     moduleServices());
    return true;
}

bool headerRaw(const QString& fileName, Header& header)
{
    if (!rawDecoder(fileName).header(fileName, header.width, header.height))
        return false;
    header.bitsTimesSamples = 24; // decoded as 8-bit RGB
    return true;
}

bool decodeRaw(const QString& fileName, int boxWidth, int boxHeight, QImage& out)
{
    return rawDecoder(fileName).decode(fileName, boxWidth, boxHeight, out, moduleServices());
}

// ---------------------------------------------------------------- Qt plugins

QByteArray qtFormatName(Kind kind)
{
    switch (kind) {
    case Kind::Png: return "png";
    case Kind::Gif: return "gif";
    case Kind::Bmp: return "bmp";
    case Kind::Tiff: return "tiff";
    case Kind::WebP: return "webp";
    default: return {};
    }
}

int bitsOfFormat(QImage::Format f)
{
    switch (f) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8: return 8;
    case QImage::Format_RGB555: return 15;
    case QImage::Format_RGB16:
    case QImage::Format_Grayscale16: return 16;
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888: return 24;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied: return 32;
    default: return 0;
    }
}

void prepareReader(QImageReader& reader, Kind kind)
{
    reader.setDecideFormatFromContent(true);
    const QByteArray format = qtFormatName(kind);
    if (!format.isEmpty())
        reader.setFormat(format);
    reader.setAutoTransform(true);
}

bool headerQt(const QString& fileName, Kind kind, Header& header)
{
    QImageReader reader(fileName);
    prepareReader(reader, kind);
    if (!reader.canRead())
        return false;
    QSize size = reader.size();
    if (!size.isValid())
        throwLoadError(fileName, reader.errorString());
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    header.width = size.width();
    header.height = size.height();
    header.bitsTimesSamples = bitsOfFormat(reader.imageFormat());
    return true;
}

bool decodeQt(const QString& fileName, Kind kind, QImage& out)
{
    QImageReader reader(fileName);
    prepareReader(reader, kind);
    if (!reader.canRead())
        return false;
    const QSize size = reader.size();
    if (size.isValid())
        checkPixelCap(fileName, size.width(), size.height());
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throwLoadError(fileName, reader.errorString());
    out = image.convertToFormat(QImage::Format_ARGB32);
    if (out.isNull())
        throwLoadError(fileName, QStringLiteral("Not enough memory"));
    return true;
}

// ---------------------------------------------------------------- small headers

bool headerPng(ByteSource& src, Header& header)
{
    uchar b[26];
    if (!src.read(8, b, 18) || std::memcmp(b + 4, "IHDR", 4) != 0)
        return false;
    header.width = int(std::min<quint32>(be32(b + 8), INT32_MAX));
    header.height = int(std::min<quint32>(be32(b + 12), INT32_MAX));
    const int depth = b[16];
    static constexpr int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int type = b[17];
    header.bitsTimesSamples = type < 7 ? depth * channels[type] : 0;
    return header.width > 0 && header.height > 0;
}

bool headerGif(ByteSource& src, Header& header)
{
    uchar b[13];
    if (!src.read(0, b, 13))
        return false;
    header.width = le16(b + 6);
    header.height = le16(b + 8);
    header.bitsTimesSamples = (b[10] & 0x80) ? (b[10] & 7) + 1 : 8;
    return header.width > 0 && header.height > 0;
}

bool headerBmp(ByteSource& src, Header& header)
{
    uchar b[30];
    if (!src.read(0, b, 26))
        return false;
    const quint32 infoSize = le32(b + 14);
    if (infoSize == 12) {
        header.width = le16(b + 18);
        header.height = le16(b + 20);
        header.bitsTimesSamples = le16(b + 24);
    } else {
        if (!src.read(0, b, 30))
            return false;
        header.width = std::abs(qint32(le32(b + 18)));
        header.height = std::abs(qint32(le32(b + 22)));
        header.bitsTimesSamples = le16(b + 28);
    }
    return header.width > 0 && header.height > 0;
}

// The JPEG in an open file, mapped rather than read where the file system
// allows, with its frame header parsed and checked against the pixel cap.
struct OpenedJpeg {
    QByteArray copy; // the bytes, where the file could not be mapped
    const uchar* data = nullptr;
    qint64 length = 0;
    JpegFrame frame;
};

void openJpegFile(const QString& fileName, QFile& file, OpenedJpeg& jpeg)
{
    // A photograph of a few megabytes is read into a buffer the thread keeps:
    // mapping each one and unmapping it stops every other thread of the
    // process for the flush of its page tables, pictures made on several
    // threads spent more time on that than on reading.
    constexpr qint64 MaxReadBuffer = qint64(4) << 20;
    thread_local std::vector<uchar> readBuffer;
    const qint64 size = file.size();
    if (size > 0 && size <= MaxReadBuffer) {
        if (readBuffer.size() < size_t(size))
            readBuffer.resize(size_t(size));
        qint64 got = 0;
        for (qint64 n; got < size && (n = file.read(reinterpret_cast<char*>(readBuffer.data()) + got, size - got)) > 0;)
            got += n;
        jpeg.data = readBuffer.data();
        jpeg.length = got;
    } else {
        jpeg.data = size > 0 ? file.map(0, size) : nullptr;
        if (!jpeg.data) { // a file system without mapping
            jpeg.copy = file.readAll();
            jpeg.data = reinterpret_cast<const uchar*>(jpeg.copy.constData());
        }
        jpeg.length = jpeg.copy.isEmpty() ? size : jpeg.copy.size();
    }
    ByteSource src(jpeg.data, jpeg.length);
    QString error;
    if (!parseJpegFrame(src, jpeg.frame, error))
        throwLoadError(fileName, error);
    checkPixelCap(fileName, jpeg.frame.width, jpeg.frame.height);
}

// The JPEG in an open file, decoded to fit the box.
void decodeJpegFile(const QString& fileName, QFile& file, int boxWidth, int boxHeight, QImage& out)
{
    OpenedJpeg jpeg;
    openJpegFile(fileName, file, jpeg);
    const JpegFrame& frame = jpeg.frame;
    const uchar* data = jpeg.data;
    const qint64 length = jpeg.length;
    const bool turned = frame.orientation >= 5;
    QSize target = turned ? fittedTarget(frame.height, frame.width, boxWidth, boxHeight).transposed()
                          : fittedTarget(frame.width, frame.height, boxWidth, boxHeight);
    const int denom = 1 << reductionShift(frame.width, frame.height, target.width(), target.height(), 3);
    char message[JMSG_LENGTH_MAX] = {};
    QImage image;
    BufferPrefault prefault;
    const bool decoded = decodeJpegCore(data, (unsigned long)length, 1, denom, &image, message, &prefault);
    prefault.stop();
    if (!decoded)
        throwLoadError(fileName, QString::fromUtf8(message));
    out = applyOrientation(image, frame.orientation);
}

// The smallest scale M/8 whose size still covers what `wanted` asks for the
// displayed size of a JPEG; `need` is what it asked for, as stored.
int coveringScale(const JpegFrame& frame, const std::function<QSize(QSize)>& wanted, QSize& need)
{
    const bool turned = frame.orientation >= 5;
    need = wanted(turned ? QSize(frame.height, frame.width) : QSize(frame.width, frame.height));
    if (turned)
        need.transpose();
    int num = 8;
    if (need.isValid()) {
        // libjpeg rounds each side up: ceil(side * M / 8).
        while (num > 1 && (qint64(frame.width) * (num - 1) + 7) / 8 >= need.width() &&
               (qint64(frame.height) * (num - 1) + 7) / 8 >= need.height())
            --num;
    }
    return num;
}

// The JPEG in an open file at the smallest scale M/8 whose size still covers
// what `wanted` asks for the displayed size; with `reduce`, then reduced to
// exactly that size as it is decoded.
void decodeJpegFileCovering(const QString& fileName, QFile& file, const std::function<QSize(QSize)>& wanted, bool reduce,
                            QImage& out)
{
    OpenedJpeg jpeg;
    openJpegFile(fileName, file, jpeg);
    const JpegFrame& frame = jpeg.frame;
    const uchar* data = jpeg.data;
    const qint64 length = jpeg.length;
    QSize need;
    const int num = coveringScale(frame, wanted, need);
    char message[JMSG_LENGTH_MAX] = {};
    QImage image;
    RowReducer reducer;
    const QSize full(int((qint64(frame.width) * num + 7) / 8), int((qint64(frame.height) * num + 7) / 8));
    reduce = reduce && need.isValid() && need.width() <= full.width() && need.height() <= full.height() && need != full;
    BufferPrefault prefault;
    const bool decoded = decodeJpegCore(data, (unsigned long)length, num, 8, &image, message, &prefault,
                                        reduce ? &reducer : nullptr, need);
    prefault.stop();
    if (!decoded)
        throwLoadError(fileName, QString::fromUtf8(message));
    out = applyOrientation(image, frame.orientation);
}

const QSet<QString>& rawExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("3FR"), QStringLiteral("ARI"), QStringLiteral("ARW"), QStringLiteral("BAY"),
        QStringLiteral("CR2"), QStringLiteral("CR3"), QStringLiteral("CRW"), QStringLiteral("DCR"),
        QStringLiteral("DNG"), QStringLiteral("ERF"), QStringLiteral("IIQ"), QStringLiteral("K25"),
        QStringLiteral("KDC"), QStringLiteral("MEF"), QStringLiteral("MOS"), QStringLiteral("MRW"),
        QStringLiteral("NEF"), QStringLiteral("NRW"), QStringLiteral("ORF"), QStringLiteral("PEF"),
        QStringLiteral("RAF"), QStringLiteral("RAW"), QStringLiteral("RW2"), QStringLiteral("RWL"),
        QStringLiteral("SR2"), QStringLiteral("SRF"), QStringLiteral("SRW"), QStringLiteral("X3F")};
    return set;
}

} // namespace

[[noreturn]] void throwTooLarge(const QString& fileName, qint64 width, qint64 height)
{
    throw VornException(QStringLiteral("Unable to load image \"%1\": the picture has %2 x %3 pixels, "
                                       "more than the 250 megapixels allowed.")
                            .arg(fileName)
                            .arg(width)
                            .arg(height));
}

bool isRawExtension(const QString& fileName)
{
    return rawExtensions().contains(QFileInfo(fileName).suffix().toUpper());
}

namespace {
// The kind from a file's first 16 bytes; QtOther means "ask Qt's readers".
Kind sniffHead(const QByteArray& head)
{
    if (head.isEmpty())
        return Kind::Unknown;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    const qsizetype n = head.size();
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return Kind::Jpeg;
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return Kind::Png;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return Kind::Gif;
    if (n >= 14 && head.startsWith("BM"))
        return Kind::Bmp;
    if (n >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return Kind::WebP;
    if (n >= 12 && head.startsWith(QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12)))
        return Kind::Jp2;
    if (n >= 4 && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51)
        return Kind::J2k;
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
        return Kind::Tiff;
    return Kind::QtOther;
}

Kind sniffKind(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throwLoadError(fileName, file.errorString());
    const QByteArray head = file.read(16);
    file.close();
    const Kind kind = sniffHead(head);
    if (kind != Kind::QtOther)
        return kind;
    // Other still formats Qt knows (ICO, TGA, PPM, ...); not SVG, which would
    // claim any XML or XHTML text.
    QImageReader reader(fileName);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || reader.format().startsWith("svg"))
        return Kind::Unknown;
    return Kind::QtOther;
}
} // namespace

Kind detectKind(const QString& fileName, bool rawByExtension)
{
    const Kind kind = sniffKind(fileName);
    // Most camera RAW files are TIFF inside or of no kind we know by content.
    if (rawByExtension && (kind == Kind::Tiff || kind == Kind::Unknown || kind == Kind::QtOther)
        && isRawExtension(fileName) && QFileInfo(fileName).size() > 0)
        return Kind::Raw;
    return kind;
}

bool readHeader(const QString& fileName, Kind kind, Header& header)
{
    Header h;
    switch (kind) {
    case Kind::Unknown:
        return false;
    case Kind::Jpeg: {
        ByteSource src(fileName);
        if (!src.open())
            throwLoadError(fileName, src.errorString());
        JpegFrame frame;
        QString error;
        if (!parseJpegFrame(src, frame, error))
            throwLoadError(fileName, error);
        h.orientation = frame.orientation;
        h.width = frame.orientation >= 5 ? frame.height : frame.width;
        h.height = frame.orientation >= 5 ? frame.width : frame.height;
        h.bitsTimesSamples = 8 * frame.components;
        break;
    }
    case Kind::Png:
    case Kind::Gif:
    case Kind::Bmp: {
        ByteSource src(fileName);
        if (!src.open())
            throwLoadError(fileName, src.errorString());
        const bool ok = kind == Kind::Png ? headerPng(src, h) : kind == Kind::Gif ? headerGif(src, h) : headerBmp(src, h);
        if (!ok)
            throwLoadError(fileName, QStringLiteral("Invalid picture header"));
        break;
    }
    case Kind::Jp2:
    case Kind::J2k:
        headerJpeg2000(fileName, kind, h);
        break;
    case Kind::Raw:
        if (!headerRaw(fileName, h))
            return false;
        break;
    case Kind::Tiff:
    case Kind::WebP:
    case Kind::QtOther:
        if (!headerQt(fileName, kind, h))
            return false;
        break;
    }
    header = h;
    return true;
}

bool decode(const QString& fileName, Kind kind, int boxWidth, int boxHeight, QImage& out)
{
    switch (kind) {
    case Kind::Unknown:
        return false;
    case Kind::Jpeg: {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throwLoadError(fileName, file.errorString());
        decodeJpegFile(fileName, file, boxWidth, boxHeight, out);
        return true;
    }
    case Kind::Jp2:
    case Kind::J2k:
        decodeJpeg2000(fileName, kind, boxWidth, boxHeight, out);
        return true;
    case Kind::Raw:
        return decodeRaw(fileName, boxWidth, boxHeight, out);
    case Kind::Png:
    case Kind::Gif:
    case Kind::Bmp: {
        // These headers are ours to read: refuse a bomb before Qt allocates.
        Header h;
        readHeader(fileName, kind, h);
        checkPixelCap(fileName, h.width, h.height);
        return decodeQt(fileName, kind, out);
    }
    case Kind::Tiff:
    case Kind::WebP:
    case Kind::QtOther:
        return decodeQt(fileName, kind, out);
    }
    return false;
}

bool decodeFile(const QString& fileName, int boxWidth, int boxHeight, QImage& out)
{
    {
        // A JPEG is told by its first bytes and decoded from the same open file.
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throwLoadError(fileName, file.errorString());
        const QByteArray head = file.peek(16);
        if (sniffHead(head) == Kind::Jpeg) {
            decodeJpegFile(fileName, file, boxWidth, boxHeight, out);
            return true;
        }
    }
    Kind kind = detectKind(fileName);
    if (kind == Kind::Raw) {
        if (decode(fileName, kind, boxWidth, boxHeight, out))
            return true;
        kind = detectKind(fileName, false); // not a RAW file after all
    }
    return decode(fileName, kind, boxWidth, boxHeight, out);
}

bool decodeJpegCovering(const QString& fileName, const std::function<QSize(QSize)>& wanted, QImage& out)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throwLoadError(fileName, file.errorString());
    if (sniffHead(file.peek(16)) != Kind::Jpeg)
        return false;
    decodeJpegFileCovering(fileName, file, wanted, false, out);
    return true;
}

bool decodeJpegReduced(const QString& fileName, const std::function<QSize(QSize)>& wanted, QImage& out)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throwLoadError(fileName, file.errorString());
    if (sniffHead(file.peek(16)) != Kind::Jpeg)
        return false;
    decodeJpegFileCovering(fileName, file, wanted, true, out);
    return true;
}

void Plane::reset(int w, int h, int paddedWidth, int paddedHeightRows)
{
    width = w;
    height = h;
    // Whole 16-sample blocks either way: what the encoder reads of a 4:2:0 picture.
    stride = (std::max({w, paddedWidth, 1}) + 15) / 16 * 16;
    paddedHeight = (std::max({h, paddedHeightRows, 1}) + 15) / 16 * 16;
    const size_t size = size_t(stride) * size_t(paddedHeight);
    if (size > capacity_) {
        bytes_.reset();
        bytes_.reset(new uchar[size]);   // not cleared: every sample read is written first
        capacity_ = size;
    }
}

namespace {

// Decoded planes turned as the EXIF orientation says, through a second set
// each thread keeps (swapped in, so neither is freed). False when memory runs out.
bool turnPlanes(YCbCrPlanes& planes, int orientation)
{
    thread_local YCbCrPlanes turned;
    const bool swap = orientation >= 5;
    // Which displayed sides run backwards over the stored ones.
    const bool mirrorX = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    const bool mirrorY = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
    // How far the chroma reaches past the picture's end, in chroma samples, each stored way.
    double pastX = (planes.cb.width * planes.chromaX - planes.y.width) / planes.chromaX;
    double pastY = (planes.cb.height * planes.chromaY - planes.y.height) / planes.chromaY;
    Plane* from[3] = {&planes.y, &planes.cb, &planes.cr};
    Plane* to[3] = {&turned.y, &turned.cb, &turned.cr};
    for (int i = 0; i < 3; ++i) {
        const Plane& f = *from[i];
        if (!allocatePlane(*to[i], swap ? f.height : f.width, swap ? f.width : f.height, 0, 0))
            return false;
        TurnPlane(f.row(0), f.stride, f.width, f.height, to[i]->row(0), to[i]->stride, orientation);
        std::swap(*from[i], *to[i]);
    }
    if (swap) {
        std::swap(planes.chromaX, planes.chromaY);
        std::swap(planes.storedX, planes.storedY);
        std::swap(pastX, pastY);
    }
    planes.chromaBeginX = mirrorX ? std::max(0.0, pastX) : 0.0;
    planes.chromaBeginY = mirrorY ? std::max(0.0, pastY) : 0.0;
    return true;
}

} // namespace

int planeDecodeScale(int num)
{
    // libjpeg-turbo has vector code for the 8x8, 4x4 and 2x2 inverse DCTs
    // only, and makes 4:2:0 chroma at twice the luma's scale: at 3/8 both
    // run in plain C (3x3 and 6x6), at 6/8 and 7/8 the chroma's 12x12 and
    // 14x14 too. There the larger picture is decoded and fitted in less
    // time (a site of 1600x1200 photographs: 11 % less processor time, of
    // 700x525 ones 19 %); at 5/8 the two come out even.
    if (num == 3)
        return 4;
    if (num == 6 || num == 7)
        return 8;
    return num;
}

bool decodeJpegPlanesCovering(const QString& fileName, const std::function<QSize(QSize)>& wanted, YCbCrPlanes& out)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throwLoadError(fileName, file.errorString());
    if (sniffHead(file.peek(16)) != Kind::Jpeg)
        return false;
    OpenedJpeg jpeg;
    openJpegFile(fileName, file, jpeg);
    if (jpeg.frame.components != 3)
        return false;
    QSize need;
    const int num = planeDecodeScale(coveringScale(jpeg.frame, wanted, need));
    if (!need.isValid())
        return false;
    char message[JMSG_LENGTH_MAX] = {};
    const int decoded = decodeJpegPlanesCore(jpeg.data, (unsigned long)jpeg.length, num, &out, message);
    if (decoded == 0)
        throwLoadError(fileName, QString::fromUtf8(message));
    if (decoded < 0)
        return false;
    out.chromaBeginX = out.chromaBeginY = 0.0;
    if (jpeg.frame.orientation > 1 && jpeg.frame.orientation <= 8 && !turnPlanes(out, jpeg.frame.orientation))
        throwLoadError(fileName, QStringLiteral("Not enough memory for a picture of %1 x %2 pixels")
                                     .arg(out.y.width).arg(out.y.height));
    return true;
}

QByteArray encodeJpegPlanes(YCbCrPlanes& planes, int quality)
{
    const int w = planes.y.width, h = planes.y.height;
    for (const Plane* p : {&planes.cb, &planes.cr})
        if (w < 1 || h < 1 || p->width != (w + 1) / 2 || p->height != (h + 1) / 2)
            throw EInternalError(QStringLiteral("Internal error: chroma planes of %1 x %2 for a picture of %3 x %4")
                                     .arg(p->width).arg(p->height).arg(w).arg(h));
    for (Plane* p : {&planes.y, &planes.cb, &planes.cr})
        padPlane(*p);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = encodeJpegPlanesCore(&planes, std::clamp(quality, 1, 100), &buffer, &size, message);
    QByteArray bytes;
    if (ok)
        bytes = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    if (!ok)
        throw VornException(QString::fromUtf8(message));
    return bytes;
}

QByteArray encodeJpeg(const QImage& image, int quality)
{
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = encodeJpegCore(&image, std::clamp(quality, 1, 100), &buffer, &size, message);
    QByteArray bytes;
    if (ok)
        bytes = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    if (!ok)
        throw VornException(QString::fromUtf8(message));
    return bytes;
}

QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    auto state = std::make_unique<PngWriteState>();
    state->out = &bytes;
    state->message[0] = 0;
    if (!encodePngCore(&image, state.get()))
        throw VornException(QString::fromUtf8(state->message));
    return bytes;
}

int reductionShift(int width, int height, int targetWidth, int targetHeight, int maxShift)
{
    if (targetWidth <= 0 || targetHeight <= 0)
        return 0;
    for (int s = maxShift; s > 0; --s) {
        const int d = 1 << s;
        if ((width + d - 1) / d >= targetWidth && (height + d - 1) / d >= targetHeight)
            return s;
    }
    return 0;
}

QImage applyOrientation(const QImage& image, int orientation)
{
    if (orientation <= 1 || orientation > 8 || image.isNull())
        return image;
    const int w = image.width();
    const int h = image.height();
    const bool swap = orientation >= 5;
    QImage out = newImage(swap ? h : w, swap ? w : h, image.format());
    if (out.isNull())
        return out;
    const int ow = out.width();
    const int oh = out.height();
    const uchar* bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    auto at = [bits, stride](int sx, int sy) { return reinterpret_cast<const QRgb*>(bits + sy * stride)[sx]; };
    // In square tiles: a turned picture reads its source down the columns, and
    // a tile's source rows stay in the cache while its columns are read.
    constexpr int tile = 64;
    for (int ty = 0; ty < oh; ty += tile) {
        const int yEnd = std::min(oh, ty + tile);
        for (int tx = 0; tx < ow; tx += tile) {
            const int xEnd = std::min(ow, tx + tile);
            for (int y = ty; y < yEnd; ++y) {
                QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
                for (int x = tx; x < xEnd; ++x) {
                    int sx = x, sy = y;
                    switch (orientation) {
                    case 2: sx = w - 1 - x; break;                 // mirrored
                    case 3: sx = w - 1 - x; sy = h - 1 - y; break; // upside down
                    case 4: sy = h - 1 - y; break;                 // mirrored upside down
                    case 5: sx = y; sy = x; break;                 // transposed
                    case 6: sx = y; sy = h - 1 - x; break;         // turned left: rotate right
                    case 7: sx = w - 1 - y; sy = h - 1 - x; break; // transversed
                    case 8: sx = w - 1 - y; sy = x; break;         // turned right: rotate left
                    }
                    dst[x] = at(sx, sy);
                }
            }
        }
    }
    return out;
}

} // namespace imagecodecs
