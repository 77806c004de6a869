/*
 * Reads the metadata of a JPEG or TIFF file into one flat list of tags with display texts. A JPEG
 * is cut into sections and the TIFF structure inside its Exif block is read, while a TIFF file is
 * read directly; both then share the same walk over the directories, followed by the maker note
 * and the IPTC records. The walk leaves the camera make, the maker note's position and raw IPTC
 * bytes in members for those later steps. The limits on entries and value bytes count across a
 * whole load, not per directory.
 */
#include "QvExif.h"

#include "IPTCUtils.h"
#include "QvExifFormat_General.h"
#include "QvExifFormat_GPS.h"
#include "QvExifMakerData.h"
#include "QvFileUtils.h"
#include "VornException.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// Values larger than this are not read from a TIFF file (strip tables of
// huge pictures, embedded previews): their text says so instead.
constexpr qint64 MaxValueBytes = 1 << 20;
// A maker note is read from a TIFF file with everything before it, as its
// offsets count from the file's start; beyond this it is left out.
constexpr qint64 MaxMakerNoteSpan = 16 << 20;
// Bounds the main chain and also the number of directories visited, sub-directories included.
constexpr int MaxDirectories = 64;
// Directories may overlap or share one large value: a load reads at most
// this many entries and value bytes, so crafted offsets cannot make it
// read gigabytes (cameras write a few hundred tags).
constexpr int MaxEntries = 10000;
constexpr qint64 MaxTotalValueBytes = 32 << 20;
constexpr int MaxDepth = 4;

[[noreturn]] void raise(const QString& message)
{
    throw VornException(message);
}

} // namespace

// ---------------------------------------------------------------- TTIFFTag

int TTIFFTag::ValueCount() const
{
    // Counts the values really held, not those promised: a value left unread for its size has an
    // empty Raw and counts 0, however large Count is. The accessors below check against this, so
    // they never read past Raw.
    const int size = TiffFormatSize(Format);
    return size ? int(std::min<qint64>(Raw.size() / size, Count)) : 0;
}

qint64 TTIFFTag::Int(int i) const
{
    if (i < 0 || i >= ValueCount())
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(Raw.constData()) + qsizetype(i) * TiffFormatSize(Format);
    switch (Format) {
    case tfByte:
    case tfAscii:
    case tfUndefined: return p[0];
    case tfSByte: return qint8(p[0]);
    case tfShort: return GetU16(p, Order);
    case tfSShort: return qint16(GetU16(p, Order));
    // A rational's first four bytes are its numerator, which is why Numerator can simply return
    // Int.
    case tfLong:
    case tfRational: return GetU32(p, Order);
    case tfSLong:
    case tfSRational: return qint32(GetU32(p, Order));
    case tfFloat:
    case tfDouble: {
        // Out-of-range floating values have no integer: clamp rather than overflow.
        const double v = Number(i);
        // NaN alone differs from itself. It would pass through the clamp, and converting it to an
        // integer is undefined.
        if (!(v == v))
            return 0;
        // The bounds lie just inside the 64-bit range, which ends near 9.22e18.
        return qint64(std::clamp(v, -9.2e18, 9.2e18));
    }
    default: return 0;
    }
}

qint64 TTIFFTag::Numerator(int i) const
{
    return Int(i);
}

qint64 TTIFFTag::Denominator(int i) const
{
    // A plain number counts as itself over 1, so callers can treat it as a fraction.
    if (Format != tfRational && Format != tfSRational)
        return 1;
    if (i < 0 || i >= ValueCount())
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(Raw.constData()) + qsizetype(i) * 8 + 4;
    return Format == tfRational ? qint64(GetU32(p, Order)) : qint64(qint32(GetU32(p, Order)));
}

double TTIFFTag::Number(int i) const
{
    if (i < 0 || i >= ValueCount())
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(Raw.constData()) + qsizetype(i) * TiffFormatSize(Format);
    switch (Format) {
    case tfRational:
    case tfSRational: {
        const qint64 d = Denominator(i);
        // A zero denominator gives 0 rather than infinity; a caller that must tell this from a
        // true 0 has to ask Denominator.
        return d == 0 ? 0.0 : double(Numerator(i)) / double(d);
    }
    case tfFloat: {
        const quint32 bits = GetU32(p, Order);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case tfDouble: {
        // Intel order stores the low half first, so the two halves swap places as well as the
        // bytes within them.
        const quint64 hi = GetU32(Order == TByteOrder::Intel ? p + 4 : p, Order);
        const quint64 lo = GetU32(Order == TByteOrder::Intel ? p : p + 4, Order);
        const quint64 bits = hi << 32 | lo;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // Float and double never get here. Int calls Number for just those two, so the pair cannot
    // call each other endlessly.
    default: return double(Int(i));
    }
}

QString TTIFFTag::Text() const
{
    QByteArray bytes = Raw;
    // Text ends at the first zero byte; whatever padding follows is dropped.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return DecodeText(bytes).trimmed();
}

TTIFFTag ReadTiffTag(const TTiffSource& source, const TIfdEntry& entry, qint64 maxBytes)
{
    // Without a known element size the value's length cannot be worked out, so this raises instead
    // of returning an empty tag.
    const int size = TiffFormatSize(entry.Format);
    if (size == 0)
        raise(QStringLiteral("Unknown tiff field type. Value = ") + QString::number(entry.Format));
    TTIFFTag tag;
    tag.Tag = entry.Tag;
    tag.Format = entry.Format;
    tag.Count = entry.Count;
    tag.ValueOffset = entry.ValueOrOffset;
    tag.Order = source.order;
    const qint64 total = qint64(entry.Count) * size; // at most 2^32 * 8: no overflow
    // Values of up to four bytes sit in the entry itself, at byte 8: two shorts fit there, three
    // are stored elsewhere and reached by offset. Above maxBytes Raw stays empty, while Count and
    // ValueOffset still describe the value.
    if (total <= 4)
        tag.Raw = source.readBytes(entry.EntryPos + 8, total);
    else if (total <= maxBytes)
        tag.Raw = source.readBytes(entry.ValueOrOffset, total);
    return tag;
}

// ---------------------------------------------------------------- TExifInfo

void TExifInfo::Clear()
{
    *this = TExifInfo();
}

const TEXIFTag* TExifInfo::FindTag(const QString& name) const
{
    // The same name can occur in several directories; the first in reading order wins. The pointer
    // goes stale once Tags changes.
    for (const TEXIFTag& t : Tags)
        if (t.Name == name)
            return &t;
    return nullptr;
}

QString TExifInfo::ValueOf(const QString& name) const
{
    const TEXIFTag* t = FindTag(name);
    return t ? t->ValueText : QString();
}

bool TExifInfo::LoadFromFile(const QString& fileName)
{
    // Also resets the entry and byte counters, so each load starts with its full allowance.
    Clear();
    const QFileInfo info(fileName);
    const QString ext = info.suffix().toLower();
    const bool jpeg = ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
    const bool tiff = ext == QLatin1String("tif") || ext == QLatin1String("tiff");
    // False means there is nothing to read here; a file that is accepted but fails to load raises
    // instead.
    if ((!jpeg && !tiff) || !info.isFile())
        return false;
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            raise(file.errorString());
        if (jpeg) {
            const TJpegSections sections = ReadJpegSections(file);
            // LoadFromJpeg parses a JPEG from its beginning, so the sections are put behind a new
            // start marker.
            QByteArray bytes("\xFF\xD8", 2);
            for (const TJpegSection& s : sections)
                bytes += s.Bytes();
            file.close();
            LoadFromJpeg(bytes);
            return true;
        }
        TTiffSource source(&file);
        quint32 first = 0;
        if (!ReadTiffHeader(source, first))
            raise(QStringLiteral("Unable to read IPTC information. Invalid Tiff header."));
        ByteOrder = source.order;
        readTiff(source, nullptr);
        if (!iptcFromTiff_.isEmpty()) {
            IPTC.LoadFromIIM(iptcFromTiff_);
            appendIptcTags();
        }
        return true;
    } catch (const VornException& e) {
        // LoadFromJpeg has already put this prefix on its errors; adding it again would double it.
        if (e.message().startsWith(QLatin1String("Unable to load IPTC information. ")))
            throw;
        throw VornException(QStringLiteral("Unable to load IPTC information. ") + e.message());
    } catch (const std::bad_alloc&) {
        throw VornException(QStringLiteral("Unable to load IPTC information. Out of memory."));
    }
}

void TExifInfo::LoadFromJpeg(const QByteArray& jpeg)
{
    Clear();
    try {
        for (const TJpegSection& s : ReadJpegSections(jpeg)) {
            // The first section of each kind is kept and later ones are ignored.
            if (IsExifSection(s) && ExifSection.Data.isEmpty())
                ExifSection = s;
            else if (s.Marker == JpegApp13 && s.Length() > 28 && IptcSection.Data.isEmpty())
                IptcSection = s;
            else if (s.Marker == JpegComment && CommentSection.Data.isEmpty())
                CommentSection = s;
        }
        if (!CommentSection.Data.isEmpty()) {
            QByteArray text = CommentSection.Data;
            // Zeros are cut from the end only, so one inside the comment does not shorten it here.
            while (text.endsWith('\0'))
                text.chop(1);
            Comment = DecodeText(text);
        }
        if (!ExifSection.Data.isEmpty()) {
            // Offsets in the block count from its TIFF header, so the source has to begin there.
            const auto* tiff = reinterpret_cast<const uchar*>(ExifSection.Data.constData()) + ExifTiffStart;
            TTiffSource source(tiff, ExifSection.Data.size() - ExifTiffStart);
            quint32 first = 0;
            if (!ReadTiffHeader(source, first))
                raise(QStringLiteral("Unable to read Exif information. Illegal Tiff header."));
            ByteOrder = source.order;
            readTiff(source, &ExifSection.Data);
        }
        if (!IptcSection.Data.isEmpty()) {
            IPTC.LoadFromIIM(ReadPhotoshopIptc(IptcSection.Data));
            appendIptcTags();
        }
    } catch (const VornException& e) {
        throw VornException(QStringLiteral("Unable to load IPTC information. ") + e.message());
    } catch (const std::bad_alloc&) {
        throw VornException(QStringLiteral("Unable to load IPTC information. Out of memory."));
    }
}

void TExifInfo::appendIptcTags()
{
    for (const TIPTCRecord& r : IPTC.Records) {
        TEXIFTag t;
        t.Kind = TExifTagKind::IPTC;
        t.Directory = QStringLiteral("IPTC");
        // The record goes in the high byte and the data set in the low one: record 2, data set 120
        // gives 632.
        t.Tag = quint16(r.Record << 8 | r.DataSet);
        t.Name = TIPTC::DataSetName(r.Record, r.DataSet);
        t.ValueText = TIPTC::DisplayValue(r.Record, r.DataSet, r.Value);
        Tags.append(t);
    }
}

void TExifInfo::readTiff(TTiffSource& source, const QByteArray* exifBlock)
{
    visited_.clear();
    quint32 ifd = 0;
    source.u32(4, ifd);
    for (int n = 0; ifd != 0 && n < MaxDirectories; ++n) {
        if (visited_.contains(ifd))
            break; // a chain that loops back
        readDirectory(source, ifd, QStringLiteral("IFD%1").arg(n), 0);
        ifd = NextIfdOffset(source, ifd);
    }
    // Waits until the directories are read, since the make that decides the kind may come after
    // the maker note's entry.
    MakerNoteKind = MakerNoteKindOf(CameraMake);
    if (!MakerNoteKind.isEmpty() && MakerNoteOffset >= 0)
        readMakerNote(source, exifBlock);
}

void TExifInfo::readDirectory(TTiffSource& source, quint32 ifd, const QString& directory, int depth)
{
    // Checked for sub-directories too, so two pointers to one directory list its tags once, and a
    // directory pointing back to itself ends here.
    if (visited_.contains(ifd) || visited_.size() >= MaxDirectories || depth > MaxDepth)
        return;
    visited_.append(ifd);
    const std::span<const TTagDef> table = directory == QLatin1String("GPS") ? GPSTags()
        : directory == QLatin1String("Interop")                              ? InteropTags()
                                                                              : GeneralTags();
    // Marks where this directory's tags begin, for the GPS pass at the end.
    const qsizetype firstTag = Tags.size();
    const int count = IfdEntryCount(source, ifd);
    TIfdEntry entry;
    for (int i = 0; i < count && entriesRead_ < MaxEntries; ++i) {
        if (!ReadIfdEntry(source, ifd, i, entry))
            break;
        ++entriesRead_;
        // A value may take the smaller of its own cap and what is left of the total: after 31.5
        // MB, half a megabyte. Once that is used up, values held inside their entries are still
        // read.
        TTIFFTag tag = ReadTiffTag(source, entry, std::min(MaxValueBytes, MaxTotalValueBytes - valueBytesRead_));
        valueBytesRead_ += tag.Raw.size();
        const TTagDef* def = FindTagDef(table, tag.Tag);
        tag.Name = def ? QString::fromLatin1(def->Name) : UnknownTagName(tag.Tag);
        tag.Formatter = def && def->Format ? def->Format : FormatDefault;
        tag.ValueText = tag.Formatter(tag);
        addTag(tag, directory, TExifTagKind::Exif);
        // These directories number their tags independently, so a number must not be mistaken for
        // one of the cases below. As no sub-directory is entered from here, the GPS tags also stay
        // one unbroken run in Tags.
        if (directory == QLatin1String("GPS") || directory == QLatin1String("Interop"))
            continue;
        switch (tag.Tag) {
        case TagMake:
            if (CameraMake.isEmpty())
                CameraMake = tag.Text();
            break;
        case TagModel:
            if (CameraModel.isEmpty())
                CameraModel = tag.Text();
            break;
        case TagMakerNote:
            // With four bytes or fewer the entry holds the value itself, and ValueOffset would be
            // data rather than a position.
            if (MakerNoteOffset < 0 && tag.Count > 4) {
                MakerNoteOffset = tag.ValueOffset;
                makerNoteCount_ = tag.Count;
            }
            break;
        case TagIptcNaa:
            if (iptcFromTiff_.isEmpty()) {
                // Often stored as LONGs: the bytes as they are, in file order.
                iptcFromTiff_ = tag.Raw;
            }
            break;
        case TagExifIfd:
        case TagGpsIfd:
        case TagInteropIfd:
            if (tag.ValueCount() >= 1 && (tag.Format == tfLong || tag.Format == tfUndefined || tag.Format == tfShort))
                readDirectory(source, quint32(tag.Int()),
                              tag.Tag == TagExifIfd  ? QStringLiteral("Exif")
                                  : tag.Tag == TagGpsIfd ? QStringLiteral("GPS")
                                                         : QStringLiteral("Interop"),
                              depth + 1);
            break;
        default:
            break;
        }
    }
    if (directory == QLatin1String("GPS")) {
        // Done once the directory is complete, so the helper sees its tags together. They are
        // copied back by index, so it must not add, drop or reorder any.
        QList<TEXIFTag> gps = Tags.mid(firstTag);
        CompleteGPSTexts(gps);
        for (qsizetype i = 0; i < gps.size(); ++i)
            Tags[firstTag + i] = gps[i];
    }
}

void TExifInfo::readMakerNote(TTiffSource& source, const QByteArray* exifBlock)
{
    QByteArray block;
    if (exifBlock) {
        block = *exifBlock;
    } else {
        const qint64 end = MakerNoteOffset + qint64(makerNoteCount_);
        // A note that reaches past the cap or the end of the file is left out without an error;
        // the other tags remain.
        if (end > MaxMakerNoteSpan || end > source.size())
            return;
        // The decoder takes an Exif block, so the file's start gets the prefix such a block has. A
        // note of 300 bytes at 5000 means copying the first 5300 bytes, which keeps its offsets
        // true.
        block = QByteArray("Exif\0\0", 6) + source.readBytes(0, end);
    }
    for (const TMakerNoteEntry& e : DecodeMakerNote(block)) {
        TEXIFTag t;
        t.Kind = TExifTagKind::MakerNote;
        t.Tag = e.Tag;
        t.Directory = MakerNoteKind;
        t.Name = e.Name;
        t.ValueText = e.Value;
        Tags.append(t);
    }
}

void TExifInfo::addTag(const TTIFFTag& tag, const QString& directory, TExifTagKind kind)
{
    // Only the listing is skipped: readDirectory still acts on such a tag, for instance by
    // following it to a sub-directory.
    if (tag.Name == QLatin1String("SKIP"))
        return;
    TEXIFTag t;
    t.Kind = kind;
    t.Tag = tag.Tag;
    t.Directory = directory;
    t.Name = tag.Name;
    t.Format = tag.Format;
    t.ValueText = tag.ValueText;
    // At most 64 numbers are kept per tag, so long tables do not swell the list; ValueText is not
    // affected.
    const int n = std::min(tag.ValueCount(), 64);
    // Text has no numbers, and longer undefined values are treated as opaque bytes. A short one is
    // kept byte by byte: the four characters "0230" become 48, 50, 51, 48.
    if (tag.Format != tfAscii && !(tag.Format == tfUndefined && tag.Count > 10))
        for (int i = 0; i < n; ++i)
            t.Numbers.append(tag.Number(i));
    Tags.append(t);
}
