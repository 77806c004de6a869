#pragma once
// JPEG sections and the TIFF structure under EXIF: byte order, header and
// directory entries, read through a source that never reads past its end.
// A TIFF file is read by seeking; a JPEG's metadata sections are small and
// read whole.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <functional>

// At most this many sections are examined after the start-of-image marker.
constexpr int MaxJpegSections = 21;

constexpr quint8 JpegApp0 = 0xE0;
constexpr quint8 JpegApp1 = 0xE1;
constexpr quint8 JpegApp13 = 0xED;
constexpr quint8 JpegComment = 0xFE;
constexpr quint8 JpegStartOfScan = 0xDA;
constexpr quint8 JpegEndOfImage = 0xD9;

struct TJpegSection {
    quint8 Marker = 0;
    QByteArray Data; // the bytes after the two-byte length
    int Length() const { return int(Data.size()); }
    // FF, marker, length (data + 2) and data.
    QByteArray Bytes() const;
};
using TJpegSections = QList<TJpegSection>;

// The sections after FF D8, up to start of scan or end of image and at most
// MaxJpegSections. A section that does not begin with FF raises; a length
// that runs past the end ends the reading there. No FF D8: no sections.
// `end` (when given) receives the offset just past the last section read.
TJpegSections ReadJpegSections(const QByteArray& jpeg, qsizetype* end = nullptr);
TJpegSections ReadJpegSections(QIODevice& device);

// Where a section lies in JPEG bytes.
struct TJpegSectionPos {
    quint8 Marker = 0;
    qsizetype Start = 0;     // its FF
    qsizetype DataStart = 0; // after the length
    qsizetype DataLength = 0;
};
// The sections ReadJpegSections reads, by position.
QList<TJpegSectionPos> LocateJpegSections(const QByteArray& jpeg, qsizetype* end = nullptr);

// Replaces the data of the first section with that marker (the bytes before
// it, the new data, the bytes after it). False when there is none or the
// data does not fit a section.
bool ReplaceJpegSection(QByteArray& jpeg, quint8 marker, const QByteArray& data);

// Rewrites JPEG bytes as FF D8, their own APP0 section when present, the
// given sections, then everything after their own leading APP0, APP1, APP13
// and comment sections. False (bytes unchanged) when they are no JPEG.
bool WriteJpegSections(QByteArray& jpeg, const TJpegSections& sections);

// "Exif" and a zero byte (and its padding zero) opening an APP1 section.
bool IsExifSection(const TJpegSection& section);
// Byte offset of the TIFF header inside an Exif APP1 section's data.
constexpr int ExifTiffStart = 6;

enum class TByteOrder : quint8 { Intel, Motorola }; // "II" little-endian, "MM" big-endian

// Bounded random access to a TIFF structure, in memory or in a file.
class TTiffSource {
public:
    TTiffSource(const uchar* data, qint64 size) : mem_(data), size_(size) {}
    explicit TTiffSource(QFile* file, qint64 base = 0);

    qint64 size() const { return size_; }
    // Copies n bytes at pos; false (and nothing copied) when they do not all lie inside.
    bool read(qint64 pos, void* dst, qint64 n) const;
    QByteArray readBytes(qint64 pos, qint64 n) const; // empty when out of range

    TByteOrder order = TByteOrder::Intel;
    bool u16(qint64 pos, quint16& v) const;
    bool u32(qint64 pos, quint32& v) const;

private:
    const uchar* mem_ = nullptr;
    QFile* file_ = nullptr;
    qint64 base_ = 0;
    qint64 size_ = 0;
};

quint16 GetU16(const uchar* p, TByteOrder order);
quint32 GetU32(const uchar* p, TByteOrder order);
void PutU16(uchar* p, quint16 v, TByteOrder order);

// Reads "II"/"MM" and the first directory's offset. False when the header is
// neither (the caller raises its own message).
bool ReadTiffHeader(TTiffSource& source, quint32& firstIfd);

// One 12-byte directory entry as stored.
struct TIfdEntry {
    quint16 Tag = 0;
    quint16 Format = 0;
    quint32 Count = 0;
    quint32 ValueOrOffset = 0; // in the header's byte order, as a number
    qint64 EntryPos = 0;       // offset of the entry in the source
};

// Number of entries of the directory at ifd that lie inside the source.
int IfdEntryCount(const TTiffSource& source, quint32 ifd);
bool ReadIfdEntry(const TTiffSource& source, quint32 ifd, int index, TIfdEntry& entry);
// Offset of the directory after ifd, 0 when none.
quint32 NextIfdOffset(const TTiffSource& source, quint32 ifd);

// Offset in the source of the value of the first SHORT entry `tag` of the
// first directory (the value sits in the entry itself), -1 when missing.
qint64 FindIfd0ShortValue(const TTiffSource& source, quint16 tag);

// EXIF orientation (1..8) of a TIFF-structured block; 1 when absent or odd.
// Reads the first directory's tag 0x0112 only, building no tag list.
int ReadExifOrientation(const uchar* tiff, qsizetype size);

// Bytes of the 12 TIFF field formats (1..12); 0 for an unknown format.
int TiffFormatSize(int format);
