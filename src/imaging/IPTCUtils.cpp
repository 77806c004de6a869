/*
 * Reads and builds the IPTC data of a JPEG's APP13 section. Reading walks the Photoshop resource
 * blocks until it meets id 0404. For writing, BuildIptcBlock, WrapIptcResource, BuildApp13Data and
 * App13SectionBytes form a chain in which each takes the form of bytes the one before returns. The
 * size limit is tested again in BuildApp13Data because the wrapping and other resources add to the
 * block.
 */
#include "IPTCUtils.h"

#include "QvIPTC.h"
#include "VornException.h"

namespace {

// The length is given because the identifier includes its closing zero byte.
const QByteArray photoshopId("Photoshop 3.0\0", 14);

quint32 be32(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

void appendDataSet(QByteArray& out, int record, int dataSet, const QByteArray& value)
{
    out.append(char(0x1C)).append(char(record)).append(char(dataSet));
    const quint32 n = quint32(value.size());
    if (n < 0x8000) {
        out.append(char(n >> 8)).append(char(n & 0xFF));
    } else {
        // A two-byte length with its high bit set announces an extended
        // dataset, so longer values carry their length in four more bytes.
        out.append(char(0x80)).append(char(0x04));
        // A value of 40000 bytes gets the length bytes 80 04 00 00 9C 40.
        out.append(char(n >> 24)).append(char(n >> 16 & 0xFF)).append(char(n >> 8 & 0xFF)).append(char(n & 0xFF));
    }
    out.append(value);
}

// Cut to the limit without splitting a UTF-8 sequence.
QByteArray cutValue(QByteArray bytes, bool utf8)
{
    if (bytes.size() <= MaxIptcValueBytes)
        return bytes;
    qsizetype n = MaxIptcValueBytes;
    // at(n) is the first byte cut off; while it continues a character the cut moves back, so that
    // character is dropped whole.
    if (utf8)
        while (n > 0 && (uchar(bytes.at(n)) & 0xC0) == 0x80)
            --n;
    bytes.truncate(n);
    return bytes;
}

bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 127)
            return false;
    return true;
}

} // namespace

QByteArray ReadPhotoshopIptc(const QByteArray& app13Data)
{
    if (!app13Data.startsWith(photoshopId))
        return {};
    const auto* p = reinterpret_cast<const uchar*>(app13Data.constData());
    const qsizetype size = app13Data.size();
    qsizetype pos = photoshopId.size();
    while (pos + 4 + 2 + 1 <= size && app13Data.mid(pos, 4) == "8BIM") {
        const int id = p[pos + 4] << 8 | p[pos + 5];
        pos += 6;
        const int nameLength = p[pos];
        // An empty name takes 2 bytes with its length byte, and one of 3 letters takes 4.
        pos += 1 + nameLength + ((1 + nameLength) % 2); // the name is padded to an even length
        if (pos + 4 > size)
            break;
        const quint32 length = be32(p + pos);
        pos += 4;
        // A block that claims more than is left ends the search with an empty result.
        if (qint64(length) > size - pos)
            break;
        if (id == 0x0404)
            return app13Data.mid(pos, length);
        pos += length + (length % 2);
    }
    return {};
}

QByteArray BuildIptcBlock(const TIPTC& iptc)
{
    // One value outside ASCII switches the whole block to UTF-8, since 1:90 is written once for
    // all records; the 1:90 records passed in are ignored.
    bool unicode = false;
    for (const TIPTCRecord& r : iptc.Records)
        if (!(r.Record == 1 && r.DataSet == 90) && !isAscii(r.Value))
            unicode = true;
    auto encode = [&](const TIPTCRecord& r) {
        // Dataset 2:00 is a two-byte binary number, not text.
        if (r.Record == 2 && r.DataSet == 0) {
            const int v = r.Value.toInt();
            return QByteArray().append(char(v >> 8)).append(char(v & 0xFF));
        }
        return cutValue(unicode ? r.Value.toUtf8() : r.Value.toLatin1(), unicode);
    };
    QByteArray out;
    if (unicode)
        appendDataSet(out, 1, 90, QByteArray("\x1B%G"));
    for (const TIPTCRecord& r : iptc.Records)
        if (r.Record == 1 && r.DataSet != 90)
            appendDataSet(out, 1, r.DataSet, encode(r));
    bool version = false;
    for (const TIPTCRecord& r : iptc.Records)
        if (r.Record == 2 && r.DataSet == 0) {
            appendDataSet(out, 2, 0, encode(r));
            version = true;
            // Later 2:00 records are dropped, as the loop below skips them.
            break;
        }
    if (!version)
        out.append(QByteArray("\x1C\x02\x00\x00\x02\x00\x02", 7));
    for (const TIPTCRecord& r : iptc.Records)
        if (r.Record > 1 && !(r.Record == 2 && r.DataSet == 0))
            appendDataSet(out, r.Record, r.DataSet, encode(r));
    if (out.size() % 2)
        out.append('\0');
    if (out.size() > MaxIptcSegment)
        throw VornException(QStringLiteral("Unable to create IPTC segment. Segment is larger than 65000 bytes."));
    return out;
}

QByteArray WrapIptcResource(const QByteArray& block)
{
    QByteArray out("8BIM\x04\x04\x00\x00", 8);
    const quint32 n = quint32(block.size());
    out.append(char(n >> 24)).append(char(n >> 16 & 0xFF)).append(char(n >> 8 & 0xFF)).append(char(n & 0xFF));
    out.append(block);
    // The padding byte is not counted in the size written above.
    if (block.size() % 2)
        out.append('\0');
    return out;
}

QByteArray BuildApp13Data(const QByteArray& resources)
{
    QByteArray out = photoshopId + resources;
    if (out.size() > MaxIptcSegment)
        throw VornException(QStringLiteral("Cannot add JPEG IPTC header. Section is larger than 65000 bytes."));
    return out;
}

QByteArray App13SectionBytes(const QByteArray& app13Data)
{
    QByteArray out;
    // The length field counts its own two bytes; 65000 bytes of data give 65002, which still fits
    // 16 bits.
    const int length = int(app13Data.size()) + 2;
    out.append(char(0xFF)).append(char(0xED)).append(char(length >> 8)).append(char(length & 0xFF));
    out.append(app13Data);
    return out;
}
