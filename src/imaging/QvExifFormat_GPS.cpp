/*
 * Turns the raw values of GPS directory entries into readable text and hands out the table that
 * ties tag numbers to names and formatters. The formatters take one TTIFFTag and share no state,
 * so a value such as a latitude is first written without its hemisphere. CompleteGPSTexts then
 * joins such texts in a second pass, which needs the finished texts of both the reference and the
 * value tag.
 */
#include "QvExifFormat_GPS.h"

#include "QvExif.h"

#include <algorithm>

namespace {

// A reference letter and its text.
QString refText(const TTIFFTag& t, std::initializer_list<std::pair<char, const char*>> refs)
{
    // The size test rejects longer strings and guards at(0) on an empty one. Matching is
    // case-sensitive, and a letter not listed comes back unchanged.
    const QString v = t.Text();
    for (const auto& [letter, text] : refs)
        if (v.size() == 1 && v.at(0) == QLatin1Char(letter))
            return QString::fromLatin1(text);
    return v;
}

QString fmtLatitudeRef(const TTIFFTag& t)
{
    return refText(t, {{'N', "North"}, {'S', "South"}});
}

QString fmtLongitudeRef(const TTIFFTag& t)
{
    return refText(t, {{'E', "East"}, {'W', "West"}});
}

QString fmtSpeedRef(const TTIFFTag& t)
{
    return refText(t, {{'K', "Kilometer per hour"}, {'M', "Miles per hour"}, {'N', "Knots"}});
}

QString fmtDirectionRef(const TTIFFTag& t)
{
    return refText(t, {{'T', "True direction"}, {'M', "Magnetic direction"}});
}

QString fmtDistanceRef(const TTIFFTag& t)
{
    return refText(t, {{'K', "Kilometers"}, {'M', "Miles"}, {'N', "Knots"}});
}

QString fmtStatus(const TTIFFTag& t)
{
    return refText(t, {{'A', "Measurement in progress"}, {'V', "Measurement Interoperability"}});
}

QString fmtMeasureMode(const TTIFFTag& t)
{
    // The mode is stored as a text digit, so the keys are the characters '2' and '3', not numbers.
    return refText(t, {{'2', "2-dimensional measurement"}, {'3', "3-dimensional measurement"}});
}

QString fmtAltitudeRef(const TTIFFTag& t)
{
    // Unlike the other references this is a numeric code, not a letter. CompleteGPSTexts has no
    // pair for it, so the altitude text doesn't show which side of sea level is meant.
    static constexpr TCodeText codes[] = {{0, "Above sea level"}, {1, "Below sea level"}};
    return FormatCode(t, codes);
}

QString fmtDifferential(const TTIFFTag& t)
{
    static constexpr TCodeText codes[] = {{0, "Measurement without differential correction"},
                                          {1, "Differential correction applied"}};
    return FormatCode(t, codes);
}

// Degrees, minutes and seconds.
QString fmtDegrees(const TTIFFTag& t)
{
    if (t.ValueCount() < 3)
        return FormatDefault(t);
    // Degrees and minutes get decimals too, since a writer may store 26.5 minutes and zero
    // seconds.
    return DecimalText(t.Number(0), 4) + QChar(0x00B0) + QLatin1Char(' ') + DecimalText(t.Number(1), 4)
        + QStringLiteral("' ") + DecimalText(t.Number(2), 2) + QLatin1Char('"');
}

QString fmtTimeStamp(const TTIFFTag& t)
{
    if (t.ValueCount() < 3)
        return FormatDefault(t);
    // Pads to two digits, so 7 gives "07"; fractions are cut. NaN fails v == v and becomes 0, and
    // the clamp keeps the conversion to qint64 in range.
    auto two = [](double v) {
        return QStringLiteral("%1").arg(v == v ? qint64(std::clamp(v, -1e9, 1e9)) : 0, 2, 10, QLatin1Char('0'));
    };
    QString seconds = DecimalText(t.Number(2), 2);
    if (t.Number(2) < 10)
        seconds.prepend(QLatin1Char('0'));
    return two(t.Number(0)) + QLatin1Char(':') + two(t.Number(1)) + QLatin1Char(':') + seconds;
}

QString fmtAltitude(const TTIFFTag& t)
{
    return t.ValueCount() ? DecimalText(t.Number(), 2) + QStringLiteral(" m") : QString();
}

QString fmtDecimal(const TTIFFTag& t)
{
    return FormatDecimal(t, 2);
}

QString fmtVersionId(const TTIFFTag& t)
{
    QStringList parts;
    for (char c : t.Raw.left(4))
        parts.append(QString::number(uchar(c)));
    return parts.join(QLatin1Char('.'));
}

// A character code of eight bytes, then the text.
QString fmtEncodedText(const TTIFFTag& t)
{
    if (t.Format == tfAscii)
        return t.Text();
    // The code is dropped only when it is ASCII; text written without a code keeps its first eight
    // characters.
    QByteArray body = t.Raw.startsWith("ASCII") ? t.Raw.mid(8) : t.Raw;
    const qsizetype zero = body.indexOf('\0');
    if (zero >= 0)
        body.truncate(zero);
    return QString::fromLatin1(body).trimmed();
}

// Entries ascend by tag number. A nullptr marks a tag with no formatter of its own here.
constexpr TTagDef gps[] = {
    {0, "GPSVersionID", fmtVersionId},
    {1, "GPSLatitudeRef", fmtLatitudeRef},
    {2, "GPSLatitude", fmtDegrees},
    {3, "GPSLongitudeRef", fmtLongitudeRef},
    {4, "GPSLongitude", fmtDegrees},
    {5, "GPSAltitudeRef", fmtAltitudeRef},
    {6, "GPSAltitude", fmtAltitude},
    {7, "GPSTimeStamp", fmtTimeStamp},
    {8, "GPSSatellites", nullptr},
    {9, "GPSStatus", fmtStatus},
    {10, "GPSMeasureMode", fmtMeasureMode},
    {11, "GPSDOP", fmtDecimal},
    {12, "GPSSpeedRef", fmtSpeedRef},
    {13, "GPSSpeed", fmtDecimal},
    {14, "GPSTrackRef", fmtDirectionRef},
    {15, "GPSTrack", fmtDecimal},
    {16, "GPSImgDirectionRef", fmtDirectionRef},
    {17, "GPSImgDirection", fmtDecimal},
    {18, "GPSMapDatum", nullptr},
    {19, "GPSDestLatitudeRef", fmtLatitudeRef},
    {20, "GPSDestLatitude", fmtDegrees},
    {21, "GPSDestLongitudeRef", fmtLongitudeRef},
    {22, "GPSDestLongitude", fmtDegrees},
    {23, "GPSDestBearingRef", fmtDirectionRef},
    {24, "GPSDestBearing", fmtDecimal},
    {25, "GPSDestDistanceRef", fmtDistanceRef},
    {26, "GPSDestDistance", fmtDecimal},
    {27, "GPSProcessingMethod", fmtEncodedText},
    {28, "GPSAreaInformation", fmtEncodedText},
    {29, "GPSDateStamp", nullptr},
    {30, "GPSDifferential", fmtDifferential},
};

} // namespace

std::span<const TTagDef> GPSTags()
{
    return gps;
}

// Expects GPS tags alone, because the search compares numbers and ignores Directory. If a number
// occurs twice, the first tag is used. Texts are extended in place, so a second call would append
// the units again.
void CompleteGPSTexts(QList<TEXIFTag>& tags)
{
    auto find = [&](quint16 number) -> TEXIFTag* {
        for (TEXIFTag& t : tags)
            if (t.Tag == number)
                return &t;
        return nullptr;
    };
    // (reference tag, value tag)
    static constexpr std::pair<quint16, quint16> pairs[] = {{1, 2}, {3, 4}, {12, 13}, {19, 20}, {21, 22}, {25, 26}};
    for (const auto& [ref, value] : pairs) {
        const TEXIFTag* r = find(ref);
        TEXIFTag* v = find(value);
        if (r && v && !r->ValueText.isEmpty() && !v->ValueText.isEmpty())
            v->ValueText += QLatin1Char(' ') + r->ValueText;
    }
}
