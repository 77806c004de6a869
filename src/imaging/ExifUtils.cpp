/*
 * Splits the front of a JPEG into its marker sections, rebuilds it with changed ones, and reads
 * the TIFF directories that Exif data and TIFF files share. Two scanners apply the same section
 * rules: readSections consumes a device, and LocateJpegSections yields positions in memory, on
 * which the reading and rewriting functions for byte arrays rest. On the TIFF side, lookups go
 * through TTiffSource::read, which checks the range. ReadTiffHeader has to run first, because it
 * sets the byte order that later number and entry reads use.
 */
#include "ExifUtils.h"

#include "VornException.h"

#include <cstring>

namespace {

[[noreturn]] void throwBadMarker()
{
    throw VornException(QStringLiteral("Invalid Jpeg section marker. Jpeg section does not start with $FF."));
}

// Reads bytes one call at a time from memory or a device.
struct ByteCursor {
    const QByteArray* mem = nullptr;
    QIODevice* device = nullptr;
    qsizetype pos = 0;

    // pos advances only when all n bytes were delivered. A short read from a device fails too,
    // though the device has already moved on.
    bool get(char* dst, qsizetype n)
    {
        if (mem) {
            if (n > mem->size() - pos)
                return false;
            std::memcpy(dst, mem->constData() + pos, size_t(n));
        } else if (device->read(dst, n) != n) {
            return false;
        }
        pos += n;
        return true;
    }
};

TJpegSections readSections(ByteCursor& in, qsizetype* end)
{
    TJpegSections sections;
    uchar b[2];
    if (!in.get(reinterpret_cast<char*>(b), 2) || b[0] != 0xFF || b[1] != 0xD8) {
        if (end)
            *end = 0;
        return sections;
    }
    // Moved only after a complete section, so the reported end never falls inside one that was cut
    // off.
    qsizetype last = in.pos;
    for (int n = 0; n < MaxJpegSections; ++n) {
        uchar lead = 0;
        if (!in.get(reinterpret_cast<char*>(&lead), 1))
            break;
        if (lead != 0xFF)
            throwBadMarker();
        uchar marker = 0xFF;
        // Fill bytes (repeated FF) may stand before a marker.
        bool ok = true;
        // marker starts as FF so that the loop reads at least once. For FF FF FF E1 the lead takes
        // the first FF, the loop skips two more and stops with E1.
        while (marker == 0xFF && (ok = in.get(reinterpret_cast<char*>(&marker), 1))) {
        }
        if (!ok || marker == JpegStartOfScan || marker == JpegEndOfImage)
            break;
        if (!in.get(reinterpret_cast<char*>(b), 2))
            break;
        // The length is big-endian and counts its own two bytes: 00 10 is 16, leaving 14 bytes of
        // data. A length of 2 is a valid empty section; below that the data size would be
        // negative.
        const int length = b[0] << 8 | b[1];
        if (length < 2)
            break;
        TJpegSection section;
        section.Marker = marker;
        section.Data.resize(length - 2);
        if (!in.get(section.Data.data(), length - 2))
            break; // runs past the end: read as far as it is sound
        sections.append(std::move(section));
        last = in.pos;
    }
    if (end)
        *end = last;
    return sections;
}

} // namespace

// Data may hold at most 65533 bytes, since the length field has 16 bits and includes itself. This
// is not tested here; WriteJpegSections tests it before calling.
QByteArray TJpegSection::Bytes() const
{
    QByteArray out;
    out.reserve(Data.size() + 4);
    const int length = int(Data.size()) + 2;
    out.append(char(0xFF)).append(char(Marker)).append(char(length >> 8)).append(char(length & 0xFF));
    out.append(Data);
    return out;
}

TJpegSections ReadJpegSections(const QByteArray& jpeg, qsizetype* end)
{
    TJpegSections sections;
    for (const TJpegSectionPos& p : LocateJpegSections(jpeg, end))
        sections.append({p.Marker, jpeg.mid(p.DataStart, p.DataLength)});
    return sections;
}

QList<TJpegSectionPos> LocateJpegSections(const QByteArray& jpeg, qsizetype* end)
{
    QList<TJpegSectionPos> out;
    const auto* b = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    if (end)
        *end = 0;
    if (size < 2 || b[0] != 0xFF || b[1] != 0xD8)
        return out;
    qsizetype pos = 2;
    qsizetype last = pos;
    for (int n = 0; n < MaxJpegSections && pos < size; ++n) {
        if (b[pos] != 0xFF)
            throwBadMarker();
        qsizetype m = pos + 1;
        while (m < size && b[m] == 0xFF) // fill bytes
            ++m;
        // Besides the two end markers, this stops when the length bytes are not both there, so the
        // read below stays inside the array.
        if (m >= size || b[m] == JpegStartOfScan || b[m] == JpegEndOfImage || m + 2 >= size)
            break;
        const qsizetype length = b[m + 1] << 8 | b[m + 2];
        if (length < 2 || length > size - (m + 1))
            break; // runs past the end: read as far as it is sound
        // For FF E0 00 10 at position 2, m is 3 and the length 16: data starts at 6, holds 14
        // bytes, and the next section starts at 20. Start is the first FF, so fill bytes count as
        // part of the section.
        out.append({b[m], pos, m + 3, length - 2});
        pos = m + 1 + length;
        last = pos;
    }
    if (end)
        *end = last;
    return out;
}

bool ReplaceJpegSection(QByteArray& jpeg, quint8 marker, const QByteArray& data)
{
    if (data.size() > 0xFFFF - 2)
        return false;
    for (const TJpegSectionPos& p : LocateJpegSections(jpeg)) {
        if (p.Marker != marker)
            continue;
        const int length = int(data.size()) + 2;
        QByteArray head = jpeg.left(p.Start);
        head.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
        // The positions are stale once jpeg changes, which is harmless only because the function
        // returns right after. Fill bytes before the old marker are dropped.
        jpeg = head + data + jpeg.mid(p.DataStart + p.DataLength);
        return true;
    }
    return false;
}

bool WriteJpegSections(QByteArray& jpeg, const TJpegSections& sections)
{
    const auto* b = reinterpret_cast<const uchar*>(jpeg.constData());
    if (jpeg.size() < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    qsizetype rest = 2;
    QByteArray app0;
    for (const TJpegSectionPos& p : LocateJpegSections(jpeg)) {
        // Only the unbroken run of metadata sections at the front is replaced. The first other
        // marker ends it, and everything from there on is copied unchanged, later metadata
        // included.
        if (p.Marker != JpegApp0 && p.Marker != JpegApp1 && p.Marker != JpegApp13 && p.Marker != JpegComment)
            break;
        // Only the first APP0 is kept; further ones in the run are dropped. An APP0 among the
        // given sections is written in addition to it.
        if (p.Marker == JpegApp0 && app0.isEmpty())
            app0 = jpeg.mid(p.Start, p.DataStart + p.DataLength - p.Start);
        rest = p.DataStart + p.DataLength;
    }
    QByteArray out("\xFF\xD8", 2);
    out += app0;
    for (const TJpegSection& s : sections)
        if (s.Data.size() <= 0xFFFF - 2)
            out += s.Bytes();
    out += jpeg.mid(rest);
    jpeg = std::move(out);
    return true;
}

TJpegSections ReadJpegSections(QIODevice& device)
{
    ByteCursor in;
    in.device = &device;
    return readSections(in, nullptr);
}

bool IsExifSection(const TJpegSection& section)
{
    // The size test comes first so that at(4) exists. The sixth byte, the padding, is not
    // compared.
    return section.Marker == JpegApp1 && section.Data.size() >= ExifTiffStart && section.Data.startsWith("Exif")
        && section.Data.at(4) == 0;
}

// ---------------------------------------------------------------- TIFF

TTiffSource::TTiffSource(QFile* file, qint64 base) : file_(file), base_(base), size_(file ? file->size() - base : 0)
{
    // A base past the end of the file leaves an empty source, so a read of one byte or more is
    // refused.
    if (size_ < 0)
        size_ = 0;
}

bool TTiffSource::read(qint64 pos, void* dst, qint64 n) const
{
    // Comparing n with the space left avoids the overflow that pos + n could cause. With size 100
    // and pos 98, a read of 4 fails because only 2 bytes remain.
    if (pos < 0 || n < 0 || pos > size_ || n > size_ - pos)
        return false;
    if (mem_) {
        std::memcpy(dst, mem_ + pos, size_t(n));
        return true;
    }
    return file_->seek(base_ + pos) && file_->read(static_cast<char*>(dst), n) == n;
}

QByteArray TTiffSource::readBytes(qint64 pos, qint64 n) const
{
    if (pos < 0 || n <= 0 || pos > size_ || n > size_ - pos)
        return {};
    QByteArray out(n, Qt::Uninitialized);
    if (!read(pos, out.data(), n))
        return {};
    return out;
}

quint16 GetU16(const uchar* p, TByteOrder order)
{
    return order == TByteOrder::Intel ? quint16(p[1] << 8 | p[0]) : quint16(p[0] << 8 | p[1]);
}

quint32 GetU32(const uchar* p, TByteOrder order)
{
    // The widening comes before the shift because a byte of 128 or more shifted by 24 would not
    // fit a signed int. The bytes 08 00 00 00 give 8 in Intel order and 134217728 in Motorola
    // order.
    return order == TByteOrder::Intel
        ? quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]
        : quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

void PutU16(uchar* p, quint16 v, TByteOrder order)
{
    if (order == TByteOrder::Intel) {
        p[0] = uchar(v & 0xFF);
        p[1] = uchar(v >> 8);
    } else {
        p[0] = uchar(v >> 8);
        p[1] = uchar(v & 0xFF);
    }
}

// On failure v keeps the value the caller gave it; u32 does the same.
bool TTiffSource::u16(qint64 pos, quint16& v) const
{
    uchar b[2];
    if (!read(pos, b, 2))
        return false;
    v = GetU16(b, order);
    return true;
}

bool TTiffSource::u32(qint64 pos, quint32& v) const
{
    uchar b[4];
    if (!read(pos, b, 4))
        return false;
    v = GetU32(b, order);
    return true;
}

bool ReadTiffHeader(TTiffSource& source, quint32& firstIfd)
{
    uchar b[8];
    if (!source.read(0, b, 8))
        return false;
    if (b[0] == 'I' && b[1] == 'I')
        source.order = TByteOrder::Intel;
    else if (b[0] == 'M' && b[1] == 'M')
        source.order = TByteOrder::Motorola;
    else
        return false;
    // The offset is passed on unchecked; IfdEntryCount refuses one that lies inside the header or
    // past the end.
    firstIfd = GetU32(b + 4, source.order);
    return true;
}

int IfdEntryCount(const TTiffSource& source, quint32 ifd)
{
    quint16 count = 0;
    if (ifd < 8 || !source.u16(ifd, count))
        return 0;
    // Entries past the end are not there to read.
    const qint64 room = (source.size() - qint64(ifd) - 2) / 12;
    // With size 100 and the directory at 8, there is room for (100 - 8 - 2) / 12 = 7 entries, so a
    // stated count of 20 becomes 7.
    return int(std::min<qint64>(count, std::max<qint64>(room, 0)));
}

bool ReadIfdEntry(const TTiffSource& source, quint32 ifd, int index, TIfdEntry& entry)
{
    uchar b[12];
    // Worked out in 64 bits, since a 32-bit offset near its maximum would wrap. Entry 2 of a
    // directory at 8 is at 8 + 2 + 24 = 34. index is not compared with the entry count, so callers
    // take their limit from IfdEntryCount.
    const qint64 pos = qint64(ifd) + 2 + qint64(index) * 12;
    if (!source.read(pos, b, 12))
        return false;
    entry.Tag = GetU16(b, source.order);
    entry.Format = GetU16(b + 2, source.order);
    entry.Count = GetU32(b + 4, source.order);
    // A SHORT fills only the first two of these four bytes. In Motorola order a 6 stored as 00 06
    // 00 00 reads here as 393216, which is why FindIfd0ShortValue returns a position to read with
    // u16.
    entry.ValueOrOffset = GetU32(b + 8, source.order);
    entry.EntryPos = pos;
    return true;
}

quint32 NextIfdOffset(const TTiffSource& source, quint32 ifd)
{
    quint16 count = 0;
    quint32 next = 0;
    // Uses the stated count, not the clipped one, because the link follows all stated entries:
    // with 3 entries at 8 it is at 8 + 2 + 36 = 46. An unreadable link also gives 0.
    if (ifd < 8 || !source.u16(ifd, count) || !source.u32(qint64(ifd) + 2 + qint64(count) * 12, next))
        return 0;
    return next;
}

// Rereads the directory offset itself but takes the byte order from source, so ReadTiffHeader must
// have set it before.
qint64 FindIfd0ShortValue(const TTiffSource& source, quint16 tag)
{
    uchar h[8];
    if (!source.read(0, h, 8))
        return -1;
    const quint32 ifd = GetU32(h + 4, source.order);
    const int count = IfdEntryCount(source, ifd);
    TIfdEntry e;
    for (int i = 0; i < count; ++i) {
        if (!ReadIfdEntry(source, ifd, i, e))
            break;
        if (e.Tag == tag && e.Format == 3 && e.Count >= 1)
            return e.EntryPos + 8;
    }
    return -1;
}

// tiff must point at the byte order mark, which in an Exif section is ExifTiffStart bytes into the
// data. A stored 0 or 9 is out of range and gives 1, like a missing tag.
int ReadExifOrientation(const uchar* tiff, qsizetype size)
{
    TTiffSource source(tiff, size);
    quint32 first = 0;
    if (!ReadTiffHeader(source, first))
        return 1;
    const qint64 at = FindIfd0ShortValue(source, 0x0112);
    quint16 v = 1;
    if (at < 0 || !source.u16(at, v))
        return 1;
    return v >= 1 && v <= 8 ? v : 1;
}

int TiffFormatSize(int format)
{
    // Slot 0 is a filler so that the format number is the index. The size is for one value: format
    // 5 gives 8, so an entry with a Count of 3 takes 24 bytes.
    static constexpr int sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return format >= 1 && format <= 12 ? sizes[format] : 0;
}
