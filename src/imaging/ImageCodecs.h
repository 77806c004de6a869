#pragma once
// Readers and writers of picture files: JPEG and PNG through libjpeg-turbo
// and libpng, JPEG 2000 through OpenJPEG, camera RAW through LibRaw, the
// remaining still formats through Qt's image plugins. Every function keeps
// its state on its own stack, so any number of threads may call them.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace imagecodecs {

enum class Kind { Unknown, Jpeg, Png, Gif, Bmp, Tiff, WebP, Jp2, J2k, Raw, QtOther };

// Pictures larger than this are refused before any pixel is decoded.
constexpr qint64 MaxPicturePixels = 250'000'000;

struct Header {
    int width = 0;            // as displayed (after the EXIF orientation)
    int height = 0;
    int bitsTimesSamples = 0; // bits per sample times samples per pixel; 0 when unknown
    int orientation = 1;      // EXIF orientation 1..8
};

// The kind of picture held by the file, from its content (and, for camera
// RAW, its extension). Unknown when none of ours.
Kind detectKind(const QString& fileName, bool rawByExtension = true);
bool isRawExtension(const QString& fileName);

// Header only. Throws VornException when the file claims a kind but its
// header cannot be read. Returns false for Unknown.
bool readHeader(const QString& fileName, Kind kind, Header& header);

// Full decode with the EXIF orientation applied: Format_RGB32 (every alpha
// byte 255) for kinds that cannot be transparent (JPEG, RAW), else
// Format_ARGB32. With a box (both sides at least 1) JPEG, JPEG 2000 and RAW
// decode at a reduced scale that still covers the picture fitted into the box.
// Returns false when the file turned out not to be a picture of the kind.
bool decode(const QString& fileName, Kind kind, int boxWidth, int boxHeight, QImage& out);

// detectKind and decode in one, opening a JPEG file only once. Returns false
// when the file is of no kind we read.
bool decodeFile(const QString& fileName, int boxWidth, int boxHeight, QImage& out);

// A JPEG file decoded at the smallest scale M/8 (M = 1..8) whose size still
// covers wanted(displayed size) (an invalid size: full size), with the EXIF
// orientation applied, as Format_RGB32. False when the file is no JPEG;
// raises when it cannot be read or decoded.
bool decodeJpegCovering(const QString& fileName, const std::function<QSize(QSize)>& wanted, QImage& out);

// As decodeJpegCovering, then reduced to exactly the wanted size (when it is
// smaller) by area averaging while the rows are decoded: no buffer for the
// whole decoded picture and no second pass over it.
bool decodeJpegReduced(const QString& fileName, const std::function<QSize(QSize)>& wanted, QImage& out);

// One plane of 8-bit samples, its rows `stride` bytes apart, with room
// past its width and height (to paddedHeight rows) for whole JPEG blocks.
struct Plane {
    int width = 0;
    int height = 0;
    qsizetype stride = 0;
    int paddedHeight = 0;

    // Sized for w x h samples and at least paddedWidth x paddedHeightRows,
    // the samples left as they are (a larger buffer is not cleared). Allocates.
    void reset(int w, int h, int paddedWidth = 0, int paddedHeightRows = 0);
    uchar* row(int y) { return bytes_.get() + y * stride; }
    const uchar* row(int y) const { return bytes_.get() + y * stride; }

private:
    std::unique_ptr<uchar[]> bytes_;
    size_t capacity_ = 0;
};

// The luma and chroma planes of a YCbCr JPEG, neither upsampled nor
// converted to colours.
struct YCbCrPlanes {
    Plane y, cb, cr;
    // How many luma samples of y one chroma sample stands for, each way.
    double chromaX = 1.0, chromaY = 1.0;
    // The same as stored in the file.
    int storedX = 1, storedY = 1;
    // Where the picture begins inside the first chroma sample, in chroma
    // samples: 0 as decoded; a side mirrored by the EXIF orientation whose
    // chroma reached past the picture's end now starts that far in.
    double chromaBeginX = 0.0, chromaBeginY = 0.0;
};

// An ordinary YCbCr JPEG (three components, chroma at full or half
// resolution either way) decoded at the scale decodeJpegCovering would use
// (or the larger one planeDecodeScale gives), to its planes, the chroma at
// its stored sampling, turned as its EXIF orientation says (wanted is asked
// in the displayed size). False, with nothing decoded, when the file is no
// JPEG or not such a JPEG, or wanted gives an invalid size; raises as
// decodeJpegCovering.
bool decodeJpegPlanesCovering(const QString& fileName, const std::function<QSize(QSize)>& wanted, YCbCrPlanes& out);
// The scale M/8 the planes are decoded at where the smallest covering one is
// num/8: the same or larger, whichever decodes and fits in less time.
int planeDecodeScale(int num);

// Planes encoded as encodeJpeg encodes a picture (same tables, 4:2:0):
// y of the picture's size, cb and cr of half of it rounded up. Fills the
// planes' padding.
QByteArray encodeJpegPlanes(YCbCrPlanes& planes, int quality);

// A 32-bit picture buffer. A large one is a mapping of its own that asks for
// huge pages: first touching a 24-megapixel picture then costs about fifty
// page faults instead of 23,000, which were most of its decoding time.
// Null when memory runs out.
QImage newImage(int width, int height, QImage::Format format);

// While one of these lives, the large buffers of newImage that are freed are
// kept (a few) for the next newImage they fit, instead of being unmapped: on
// a virtual machine first touching fresh memory can cost more than decoding
// into it. Jobs that make many pictures in turn hold one; the last to end
// unmaps what was kept.
class KeepPictureBuffers {
public:
    KeepPictureBuffers();
    ~KeepPictureBuffers();
    KeepPictureBuffers(const KeepPictureBuffers&) = delete;
    KeepPictureBuffers& operator=(const KeepPictureBuffers&) = delete;
};

// Encoders of an opaque Format_ARGB32 picture; no metadata is written.
QByteArray encodeJpeg(const QImage& image, int quality);
QByteArray encodePng(const QImage& image);

// Reduction shift (0 = full size) of a picture of w x h so that w/2^s and
// h/2^s (rounded up) stay at least the target size; at most maxShift.
int reductionShift(int width, int height, int targetWidth, int targetHeight, int maxShift);

// Applies an EXIF orientation to a picture.
QImage applyOrientation(const QImage& image, int orientation);

// "Unable to load image ..." refusal of a picture too large to decode.
[[noreturn]] void throwTooLarge(const QString& fileName, qint64 width, qint64 height);

} // namespace imagecodecs
