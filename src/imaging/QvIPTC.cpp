/*
 * Reads an IPTC-IIM byte stream into the Records list and gives lookup, editing and display texts
 * over it. LoadFromIIM replaces the whole list, and the other members work on whatever it holds,
 * in stream order. A dataset may occur several times: Values returns each occurrence, while Value
 * and SetValue deal with the first. The name table and the urgency texts serve display only and
 * never alter the stored values.
 */
#include "QvIPTC.h"

#include "QvFileUtils.h"

#include <QStringDecoder>

namespace {

struct DataSetDef {
    int record;
    int dataSet;
    const char* name;
};

// IPTC-IIM 4.1, envelope and application records.
constexpr DataSetDef dataSets[] = {
    {1, 0, "Envelope Record Version"}, {1, 5, "Destination"}, {1, 20, "File Format"},
    {1, 22, "File Format Version"}, {1, 30, "Service Identifier"}, {1, 40, "Envelope Number"},
    {1, 50, "Product ID"}, {1, 60, "Envelope Priority"}, {1, 70, "Date Sent"}, {1, 80, "Time Sent"},
    {1, 90, "Coded Character Set"}, {1, 100, "Unique Name Of Object"}, {1, 120, "ARM Identifier"},
    {1, 122, "ARM Version"},
    {2, 0, "Record Version"}, {2, 3, "Object Type Reference"}, {2, 4, "Object Attribute Reference"},
    {2, 5, "Object Name"}, {2, 7, "Edit Status"}, {2, 8, "Editorial Update"}, {2, 10, "Urgency"},
    {2, 12, "Subject Reference"}, {2, 15, "Category"}, {2, 20, "Supplemental Category"},
    {2, 22, "Fixture Identifier"}, {2, 25, "Keywords"}, {2, 26, "Content Location Code"},
    {2, 27, "Content Location Name"}, {2, 30, "Release Date"}, {2, 35, "Release Time"},
    {2, 37, "Expiration Date"}, {2, 38, "Expiration Time"}, {2, 40, "Special Instructions"},
    {2, 42, "Action Advised"}, {2, 45, "Reference Service"}, {2, 47, "Reference Date"},
    {2, 50, "Reference Number"}, {2, 55, "Date Created"}, {2, 60, "Time Created"},
    {2, 62, "Digital Creation Date"}, {2, 63, "Digital Creation Time"}, {2, 65, "Originating Program"},
    {2, 70, "Program Version"}, {2, 75, "Object Cycle"}, {2, 80, "By-line"}, {2, 85, "By-line Title"},
    {2, 90, "City"}, {2, 92, "Sub-location"}, {2, 95, "Province/State"},
    {2, 100, "Country/Primary Location Code"}, {2, 101, "Country/Primary Location Name"},
    {2, 103, "Original Transmission Reference"}, {2, 105, "Headline"}, {2, 110, "Credit"},
    {2, 115, "Source"}, {2, 116, "Copyright Notice"}, {2, 118, "Contact"}, {2, 120, "Caption/Abstract"},
    {2, 122, "Writer/Editor"}, {2, 130, "Image Type"}, {2, 131, "Image Orientation"},
    {2, 135, "Language Identifier"},
};

// Datasets holding a two-byte binary number rather than text.
bool isBinaryNumber(int record, int dataSet)
{
    return dataSet == 0 && (record == 1 || record == 2);
}

} // namespace

// DisplayValue matches on the first character of these texts, so each must start with its
// one-digit code.
const QStringList TIPTC::UrgencyTexts = {QStringLiteral("1 High"), QStringLiteral("5 Normal"), QStringLiteral("8 Low")};

// Works in two passes: the bytes of the datasets are collected first and turned into text
// afterwards, since the character set must be known before the text is decoded. Earlier Records
// are discarded even when the input is empty or holds no dataset.
void TIPTC::LoadFromIIM(const QByteArray& iim)
{
    struct Raw {
        int record, dataSet;
        QByteArray bytes;
    };
    QList<Raw> raw;
    const auto* p = reinterpret_cast<const uchar*>(iim.constData());
    const qsizetype size = iim.size();
    qsizetype pos = 0;
    bool utf8 = false;
    // A dataset header takes five bytes: the 1C marker, record, dataset and a two-byte length.
    // Parsing ends at the first byte that is not a marker, and the datasets read up to there are
    // kept.
    while (pos + 5 <= size && p[pos] == 0x1C) {
        const int record = p[pos + 1], dataSet = p[pos + 2];
        quint64 length = quint64(p[pos + 3]) << 8 | p[pos + 4];
        pos += 5;
        if (length & 0x8000) { // extended dataset: the next n bytes hold the length
            const int n = int(length & 0x7FFF);
            // With 0x8004 the next four bytes are the length. More than four are refused, as are
            // more than remain in the input.
            if (n > 4 || n > size - pos)
                break;
            length = 0;
            for (int i = 0; i < n; ++i)
                length = length << 8 | p[pos + i];
            pos += n;
        }
        // The checks above keep pos within size, so the subtraction cannot go negative before the
        // cast. A dataset cut short by the end of the data is dropped whole.
        if (length > quint64(size - pos))
            break;
        Raw r{record, dataSet, iim.mid(pos, qsizetype(length))};
        // ESC % G is the ISO 2022 sequence that selects UTF-8. Once seen, it applies to all text
        // datasets, including those that came before it.
        if (record == 1 && dataSet == 90 && r.bytes.contains("\x1B%G"))
            utf8 = true;
        raw.append(std::move(r));
        pos += qsizetype(length);
    }
    Records.clear();
    for (const Raw& r : raw) {
        TIPTCRecord rec;
        rec.Record = r.record;
        rec.DataSet = r.dataSet;
        if (isBinaryNumber(r.record, r.dataSet)) {
            quint32 v = 0;
            // The number is big-endian: bytes 00 04 give "4", and no bytes give "0". At most four
            // are used, which is what 32 bits can hold, and the uchar cast stops bytes from 0x80
            // up being sign-extended.
            for (char c : r.bytes.left(4))
                v = v << 8 | uchar(c);
            rec.Value = QString::number(v);
        } else if (r.record == 1 && r.dataSet == 90) {
            // Latin-1 maps every byte to one character, so the escape sequence is kept as it came.
            rec.Value = QString::fromLatin1(r.bytes);
        } else if (utf8) {
            rec.Value = QString::fromUtf8(r.bytes);
        } else {
            rec.Value = DecodeText(r.bytes);
        }
        Records.append(rec);
    }
}

QStringList TIPTC::Values(int record, int dataSet) const
{
    QStringList out;
    for (const TIPTCRecord& r : Records)
        if (r.Record == record && r.DataSet == dataSet)
            out.append(r.Value);
    return out;
}

// An empty result can mean either a missing dataset or one stored with an empty value.
QString TIPTC::Value(int record, int dataSet) const
{
    for (const TIPTCRecord& r : Records)
        if (r.Record == record && r.DataSet == dataSet)
            return r.Value;
    return {};
}

// Overwrites the first occurrence in place, keeping its position and leaving later repeats
// untouched; a missing dataset is appended.
void TIPTC::SetValue(int record, int dataSet, const QString& value)
{
    for (TIPTCRecord& r : Records)
        if (r.Record == record && r.DataSet == dataSet) {
            r.Value = value;
            return;
        }
    AddValue(record, dataSet, value);
}

// Appends without looking for an existing entry, which is how a repeated dataset such as Keywords
// (2:25) gets several values.
void TIPTC::AddValue(int record, int dataSet, const QString& value)
{
    Records.append({record, dataSet, value});
}

QString TIPTC::DataSetName(int record, int dataSet)
{
    for (const DataSetDef& d : dataSets)
        if (d.record == record && d.dataSet == dataSet)
            return QString::fromLatin1(d.name);
    return QStringLiteral("Unknown (%1:%2)").arg(record).arg(dataSet);
}

QString TIPTC::DisplayValue(int record, int dataSet, const QString& value)
{
    // The comparison ignores surrounding spaces, so " 5 " also reads "5 Normal". A value without a
    // text, such as "3", comes back unchanged.
    if (record == 2 && dataSet == 10)
        for (const QString& u : UrgencyTexts)
            if (value.trimmed() == u.left(1))
                return u;
    return value;
}
