/*
 * Builds TIFF blocks, maker notes and JPEG metadata sections in memory for the imaging tests, and
 * runs outside programs for them. Entry lists go through buildTiff, which lays out directories and
 * values in the chosen byte order; exifSection wraps the result and withSections puts it into a
 * JPEG. A maker note may hold offsets that depend on where it lands, so makerExif builds the block
 * with a blank note first, reads the note's offset back and then fills it in.
 */
#include "ExifTestSupport.h"

#include "ImageCodecs.h"
#include "ImagingTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace exiftest {

namespace {

int formatSize(int format)
{
    // Indexed by TIFF format number. Numbers outside 1 to 12 count as one byte, which also keeps
    // countOf from dividing by the 0 in the first slot.
    static constexpr int sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return format >= 1 && format <= 12 ? sizes[format] : 1;
}

QByteArray valueBytes(const Entry& e, bool little)
{
    // Non-null bytes win over numbers and are stored as given, so a test can write a value that
    // does not match its format.
    if (!e.bytes.isNull() || e.numbers.isEmpty())
        return e.bytes;
    QByteArray out;
    // A rational takes two list items, so each number is written as 4 bytes rather than the
    // format's 8.
    const bool rational = e.format == 5 || e.format == 10;
    const int size = rational ? 4 : formatSize(e.format);
    for (qint64 n : e.numbers) {
        QByteArray v(size, '\0');
        for (int i = 0; i < size; ++i)
            v[little ? i : size - 1 - i] = char((quint64(n) >> (8 * i)) & 0xFF);
        out += v;
    }
    return out;
}

quint32 countOf(const Entry& e)
{
    if (!e.bytes.isNull())
        return quint32(e.bytes.size() / formatSize(e.format));
    if (e.format == 5 || e.format == 10)
        return quint32(e.numbers.size() / 2);
    return quint32(e.numbers.size());
}

} // namespace

void putU16(QByteArray& b, qint64 pos, quint16 v, bool little)
{
    b[pos + (little ? 0 : 1)] = char(v & 0xFF);
    b[pos + (little ? 1 : 0)] = char(v >> 8);
}

void putU32(QByteArray& b, qint64 pos, quint32 v, bool little)
{
    for (int i = 0; i < 4; ++i)
        b[pos + (little ? i : 3 - i)] = char((v >> (8 * i)) & 0xFF);
}

// The directory offsets are worked out first, since a pointer or next link may name a later
// directory. One directory with one entry takes 2 + 12 + 4 bytes from offset 8, so without a gap
// its values start at 26.
Tiff buildTiff(bool little, const QList<Dir>& dirs, int valueAreaGap)
{
    Tiff t;
    qint64 pos = 8;
    for (const Dir& d : dirs) {
        t.dirOffsets.append(pos);
        pos += 2 + 12 * d.entries.size() + 4;
    }
    pos += valueAreaGap;
    QByteArray values;
    QByteArray out(pos, '\0');
    out[0] = out[1] = little ? 'I' : 'M';
    putU16(out, 2, 42, little);
    putU32(out, 4, dirs.isEmpty() ? 0 : quint32(t.dirOffsets[0]), little);
    for (int d = 0; d < dirs.size(); ++d) {
        const Dir& dir = dirs[d];
        const qint64 at = t.dirOffsets[d];
        putU16(out, at, quint16(dir.entries.size()), little);
        for (int i = 0; i < dir.entries.size(); ++i) {
            const Entry& e = dir.entries[i];
            const qint64 p = at + 2 + 12 * i;
            putU16(out, p, e.tag, little);
            putU16(out, p + 2, e.subDir >= 0 ? 4 : e.format, little);
            if (e.subDir >= 0) {
                putU32(out, p + 4, 1, little);
                putU32(out, p + 8, quint32(t.dirOffsets[e.subDir]), little);
                continue;
            }
            putU32(out, p + 4, countOf(e), little);
            const QByteArray v = valueBytes(e, little);
            // Up to four bytes sit in the entry itself, from the left, and the rest stays zero.
            // Longer values go to the value area and the entry holds their offset from the TIFF
            // header.
            if (v.size() <= 4) {
                for (int k = 0; k < v.size(); ++k)
                    out[p + 8 + k] = v[k];
            } else {
                putU32(out, p + 8, quint32(pos + values.size()), little);
                values += v;
                if (values.size() % 2)
                    values += '\0';
            }
        }
        putU32(out, at + 2 + 12 * dir.entries.size(), dir.next >= 0 ? quint32(t.dirOffsets[dir.next]) : 0, little);
    }
    t.bytes = out + values;
    return t;
}

Entry ascii(quint16 tag, const QByteArray& text)
{
    return Entry{tag, 2, {}, text + QByteArray(1, '\0')};
}

Entry shorts(quint16 tag, QList<qint64> values)
{
    return Entry{tag, 3, std::move(values), {}};
}

Entry longs(quint16 tag, QList<qint64> values)
{
    return Entry{tag, 4, std::move(values), {}};
}

Entry rationals(quint16 tag, QList<qint64> pairs)
{
    return Entry{tag, 5, std::move(pairs), {}};
}

Entry srationals(quint16 tag, QList<qint64> pairs)
{
    return Entry{tag, 10, std::move(pairs), {}};
}

Entry raw(quint16 tag, quint16 format, const QByteArray& bytes)
{
    return Entry{tag, format, {}, bytes};
}

Entry pointer(quint16 tag, int dir)
{
    Entry e{tag, 4, {}, {}};
    e.subDir = dir;
    return e;
}

QByteArray plainJpeg(int width, int height)
{
    return imagecodecs::encodeJpeg(imagingtest::makePhoto(width, height), 85);
}

QByteArray section(quint8 marker, const QByteArray& data)
{
    QByteArray out;
    // The length counts its own two bytes but not the marker, so data can have at most 65533
    // bytes.
    const int length = int(data.size()) + 2;
    out.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
    return out + data;
}

QByteArray exifSection(const QByteArray& tiff)
{
    return section(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

QByteArray withSections(const QByteArray& jpeg, const QList<QByteArray>& sectionBytes)
{
    // Our encoder writes FF D8 and then the JFIF APP0.
    qsizetype at = 2;
    // The length at bytes 4 and 5 includes itself: a length of 16 puts the insertion point at 20,
    // right after APP0.
    if (uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0)
        at = 4 + (uchar(jpeg[4]) << 8 | uchar(jpeg[5]));
    QByteArray out = jpeg.left(at);
    for (const QByteArray& s : sectionBytes)
        out += s;
    return out + jpeg.mid(at);
}

bool run(const QString& program, const QStringList& args, QByteArray* out)
{
    QProcess p;
    p.start(program, args);
    // A program that cannot start, crashes or needs more than 60 seconds leaves `out` untouched.
    // With a non-zero exit code the result is false too, but the output has been stored.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitCode() == 0;
}

// An Exif block with the make and a maker note built once its offset from
// the TIFF header is known.
QByteArray makerExif(bool little, const QByteArray& make, int noteSize,
                     const std::function<QByteArray(quint32 noteOffset)>& note)
{
    const Dir ifd0{{ascii(0x010F, make), ascii(0x0110, "Model X"), pointer(0x8769, 1)}};
    Dir exif{{raw(0x927C, 7, QByteArray(noteSize, '\0'))}};
    Tiff t = buildTiff(little, {ifd0, exif});
    // noteSize must be above 4, or the note would sit in the entry and there would be no offset to
    // read. With a five-letter make the directories end at 68, the make takes 6 bytes and the
    // model 8, so the note lies at 82.
    const qint64 entry = t.entryPos(1, 0);
    const auto* b = reinterpret_cast<const uchar*>(t.bytes.constData()) + entry + 8;
    const quint32 offset = little ? quint32(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24)
                                  : quint32(b[3] | b[2] << 8 | b[1] << 16 | b[0] << 24);
    const QByteArray bytes = note(offset);
    EXPECT_EQ(bytes.size(), noteSize);
    t.bytes.replace(offset, noteSize, bytes);
    return t.bytes;
}

// An IFD as a maker note: entries then their values, offsets counted from `base`.
QByteArray noteIfd(bool little, const QList<Entry>& entries, quint32 ifdAt, quint32 base)
{
    // Built as a TIFF whose directory starts at 8, then re-based.
    Tiff t = buildTiff(little, {Dir{entries}});
    QByteArray ifd = t.bytes.mid(8);
    for (int i = 0; i < entries.size(); ++i) {
        const qint64 p = 2 + 12 * i;
        const auto* b = reinterpret_cast<const uchar*>(ifd.constData()) + p;
        const int format = little ? b[2] : b[3];
        const quint32 count = little ? quint32(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24)
                                     : quint32(b[7] | b[6] << 8 | b[5] << 16 | b[4] << 24);
        static constexpr int sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        if (qint64(count) * sizes[format] <= 4)
            continue;
        const quint32 old = little ? quint32(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24)
                                   : quint32(b[11] | b[10] << 8 | b[9] << 16 | b[8] << 24);
        // Moves an offset in the temporary TIFF to one counted from base: for a single entry with
        // ifdAt 82 and base 0, 26 becomes 26 - 8 + 82 = 100.
        putU32(ifd, p + 8, old - 8 + ifdAt - base, little);
    }
    return ifd;
}

} // namespace exiftest
