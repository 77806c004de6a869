#pragma once
// The picture decoders that bring large libraries of their own (LibRaw with
// its colour and threading libraries, OpenJPEG, libexif) live in modules
// opened the first time a picture of their kind is read, so that a start
// which reads none of them does not load them. Calls may raise VornException.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// What the modules call back into: ours, not linked into them.
struct PictureModuleServices {
    // Raises the "too large" refusal for a picture over the pixel cap.
    void (*checkPixelCap)(const QString& fileName, qint64 width, qint64 height);
    // How many halvings (at most maxShift) still cover the picture fitted to the box.
    int (*reduction)(int width, int height, int boxWidth, int boxHeight, int maxShift);
    // A picture from the kept buffers; null when out of memory.
    QImage (*newImage)(int width, int height, QImage::Format format);
    // Raises "Unable to load image ..." with the detail; does not return.
    void (*loadError)(const QString& fileName, const QString& detail);
};

// Camera RAW through LibRaw: module "vorn_raw".
class RawPictureDecoder {
public:
    virtual ~RawPictureDecoder() = default;
    // False when LibRaw cannot make sense of the file.
    virtual bool header(const QString& fileName, int& width, int& height) = 0;
    // False as header; decoding errors are raised through the services.
    virtual bool decode(const QString& fileName, int boxWidth, int boxHeight, QImage& out,
                        const PictureModuleServices& services) = 0;
};

// JPEG 2000 (a .jp2 box file when jp2, else a bare codestream) through
// OpenJPEG: module "vorn_jpeg2000". Errors are raised through the services.
class Jpeg2000Decoder {
public:
    virtual ~Jpeg2000Decoder() = default;
    virtual void header(const QString& fileName, bool jp2, int& width, int& height, int& bitsTimesSamples,
                        const PictureModuleServices& services) = 0;
    virtual void decode(const QString& fileName, bool jp2, int boxWidth, int boxHeight, QImage& out,
                        const PictureModuleServices& services) = 0;
};

// Maker notes through libexif: module "vorn_exif".
class MakerNoteDecoder {
public:
    struct Entry {
        quint16 tag = 0;
        QString name; // empty when libexif has none
        QString value;
    };
    virtual ~MakerNoteDecoder() = default;
    // The entries of the maker note in an Exif block, as libexif reads them.
    virtual QList<Entry> entries(const QByteArray& exifBlock) = 0;
};

// The modules' entry points.
extern "C" {
using RawPictureDecoderEntry = RawPictureDecoder* (*)();
using Jpeg2000DecoderEntry = Jpeg2000Decoder* (*)();
using MakerNoteDecoderEntry = MakerNoteDecoder* (*)();
}
#define VORN_RAW_DECODER_ENTRY "vornRawPictureDecoder"
#define VORN_JPEG2000_DECODER_ENTRY "vornJpeg2000Decoder"
#define VORN_MAKER_NOTE_DECODER_ENTRY "vornMakerNoteDecoder"
