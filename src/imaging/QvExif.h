#pragma once
// Metadata of JPEG and TIFF pictures: the EXIF and GPS directories, the
// maker note of the makers we know, IPTC records and the JPEG comment, each
// tag with a readable name and value.

#include "ExifUtils.h"
#include "QvExifFormat_Tag.h"
#include "QvIPTC.h"

#include <QList>
#include <QString>

// The 12 TIFF/EXIF field formats.
enum TTiffFormat : quint16 {
    tfByte = 1,
    tfAscii = 2,
    tfShort = 3,
    tfLong = 4,
    tfRational = 5,
    tfSByte = 6,
    tfUndefined = 7,
    tfSShort = 8,
    tfSLong = 9,
    tfSRational = 10,
    tfFloat = 11,
    tfDouble = 12,
};

// One directory entry with its value.
struct TTIFFTag {
    quint16 Tag = 0;
    quint16 Format = 0;
    quint32 Count = 0;
    quint32 ValueOffset = 0; // the entry's last four bytes as a number
    QByteArray Raw;          // the value's bytes (empty when they lie outside the picture)
    TByteOrder Order = TByteOrder::Intel;
    QString Name;
    QString ValueText;
    TTagFormatter Formatter = nullptr;

    // Values present in Raw (a rational counts once).
    int ValueCount() const;
    // Value i as an integer (rationals: the numerator), 0 when missing.
    qint64 Int(int i = 0) const;
    // Value i as a number (rationals divided; a zero denominator gives 0).
    double Number(int i = 0) const;
    qint64 Numerator(int i = 0) const;
    qint64 Denominator(int i = 0) const;
    // ASCII or undefined bytes up to the first zero, blanks trimmed.
    QString Text() const;
};

enum class TExifTagKind : quint8 { Exif, MakerNote, IPTC };

// One decoded tag of the list.
struct TEXIFTag {
    TExifTagKind Kind = TExifTagKind::Exif;
    quint16 Tag = 0;
    QString Directory; // "IFD0", "Exif", "GPS", "Interop", "IFD1", the maker, "IPTC"
    QString Name;
    quint16 Format = 0;
    QString ValueText;
    QList<double> Numbers;
};

class TExifInfo {
public:
    // Reads a ".jpg"/".jpeg" or ".tif"/".tiff" file (extension in any case).
    // False when the file is missing or of another kind; any failure raises
    // "Unable to load IPTC information. " and its message.
    bool LoadFromFile(const QString& fileName);
    // The metadata sections of JPEG bytes; raises as LoadFromFile.
    void LoadFromJpeg(const QByteArray& jpeg);
    void Clear();

    bool HasExif() const { return !ExifSection.Data.isEmpty(); }
    // The first tag of that name, nullptr when absent.
    const TEXIFTag* FindTag(const QString& name) const;
    QString ValueOf(const QString& name) const;

    TJpegSection ExifSection;    // APP1 "Exif"
    TJpegSection IptcSection;    // APP13 longer than 28 bytes
    TJpegSection CommentSection; // FE
    QString Comment;
    TByteOrder ByteOrder = TByteOrder::Intel;
    QString CameraMake;
    QString CameraModel;
    qint64 MakerNoteOffset = -1; // from the TIFF header; -1 when none
    QString MakerNoteKind;       // "NIKON", "OLYMP", "CASIO", "FUJIF", "CANON", "SEIKO", "SANYO" or empty
    TIPTC IPTC;
    QList<TEXIFTag> Tags;

private:
    void readTiff(TTiffSource& source, const QByteArray* exifBlock);
    void readDirectory(TTiffSource& source, quint32 ifd, const QString& directory, int depth);
    void readMakerNote(TTiffSource& source, const QByteArray* exifBlock);
    void appendIptcTags();
    void addTag(const TTIFFTag& tag, const QString& directory, TExifTagKind kind);
    QList<quint32> visited_;
    QByteArray iptcFromTiff_;
    quint32 makerNoteCount_ = 0;
    int entriesRead_ = 0;
    qint64 valueBytesRead_ = 0;
};

// Reads the value bytes of an entry (inside the entry when they fit in four
// bytes); empty when they lie outside the source or exceed maxBytes. Raises
// "Unknown tiff field type. Value = " for a format outside 1..12.
TTIFFTag ReadTiffTag(const TTiffSource& source, const TIfdEntry& entry, qint64 maxBytes);
