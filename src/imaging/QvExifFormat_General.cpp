/*
 * Holds the name tables for the general and the interoperability tags, together with the
 * formatters that turn their values into text. Each formatter receives one TTIFFTag and returns a
 * string without keeping state, so the order of calls doesn't matter. Coded values go through
 * small lookup functions generated by a macro, while measurements are computed from the tag's
 * numbers and byte strings are read from Raw. The two accessors at the end expose the tables as
 * spans, through which the formatters are reached.
 */
#include "QvExifFormat_General.h"

#include "QvExif.h"

#include <cmath>

namespace {

// Defines a formatter with its own static code table. The parameter list is variadic because the
// commas inside the braced pairs would otherwise split them into separate macro arguments.
#define CODES(name, ...)                                                                                             \
    QString name(const TTIFFTag& t)                                                                                  \
    {                                                                                                                \
        static constexpr TCodeText codes[] = {__VA_ARGS__};                                                          \
        return FormatCode(t, codes);                                                                                 \
    }

// The first word names the side where the stored row 0 belongs, the second the side of column 0.
// Code 6, "Right-top", thus has its first row along the right edge.
CODES(fmtOrientation, {1, "Top-left"}, {2, "Top-right"}, {3, "Bottom-right"}, {4, "Bottom-left"}, {5, "Left-top"},
      {6, "Right-top"}, {7, "Right-bottom"}, {8, "Left-bottom"})
CODES(fmtResolutionUnit, {1, "No absolute unit"}, {2, "Inch"}, {3, "Centimeter"})
CODES(fmtCompression, {1, "Uncompressed"}, {6, "JPEG compression"})
CODES(fmtPhotometric, {2, "RGB"}, {6, "YCbCr"})
CODES(fmtPlanar, {1, "Chunky format"}, {2, "Planar format"})
CODES(fmtYCbCrPositioning, {1, "Centered"}, {2, "Co-sited"})
CODES(fmtExposureProgram, {0, "Not defined"}, {1, "Manual"}, {2, "Normal program"}, {3, "Aperture priority"},
      {4, "Shutter priority"}, {5, "Creative program"}, {6, "Action program"}, {7, "Portrait mode"},
      {8, "Landscape mode"})
CODES(fmtMeteringMode, {0, "Unknown"}, {1, "Average"}, {2, "Center weighted average"}, {3, "Spot"},
      {4, "Multi spot"}, {5, "Pattern"}, {6, "Partial"}, {255, "Other"})
CODES(fmtLightSource, {0, "Unknown"}, {1, "Daylight"}, {2, "Fluorescent"}, {3, "Tungsten (incandescent light)"},
      {4, "Flash"}, {9, "Fine weather"}, {10, "Cloudy weather"}, {11, "Shade"},
      {12, "Daylight fluorescent (D 5700 - 7100K)"}, {13, "Day white fluorescent (N 4600 - 5400K)"},
      {14, "Cool white fluorescent (W 3900 - 4500K)"}, {15, "White fluorescent (WW 3200 - 3700K)"},
      {17, "Standard light A"}, {18, "Standard light B"}, {19, "Standard light C"}, {20, "D55"}, {21, "D65"},
      {22, "D75"}, {23, "D50"}, {24, "ISO studio tungsten"}, {255, "Other light source"})
CODES(fmtColorSpace, {1, "sRGB"}, {0xFFFF, "Uncalibrated"})
CODES(fmtSensingMethod, {1, "Not defined"}, {2, "One-chip color area sensor"}, {3, "Two-chip color area sensor"},
      {4, "Three-chip color area sensor"}, {5, "Color sequential area sensor"}, {7, "Trilinear sensor"},
      {8, "Color sequential linear sensor"})
CODES(fmtFileSource, {3, "DSC"})
CODES(fmtSceneType, {1, "Directly photographed"})
CODES(fmtCustomRendered, {0, "Normal process"}, {1, "Custom process"})
CODES(fmtExposureMode, {0, "Auto exposure"}, {1, "Manual exposure"}, {2, "Auto bracket"})
CODES(fmtWhiteBalance, {0, "Auto white balance"}, {1, "Manual white balance"})
CODES(fmtSceneCaptureType, {0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night scene"})
CODES(fmtGainControl, {0, "None"}, {1, "Low gain up"}, {2, "High gain up"}, {3, "Low gain down"},
      {4, "High gain down"})
CODES(fmtNormalSoftHard, {0, "Normal"}, {1, "Soft"}, {2, "Hard"})
CODES(fmtSaturation, {0, "Normal"}, {1, "Low saturation"}, {2, "High saturation"})
CODES(fmtSubjectDistanceRange, {0, "Unknown"}, {1, "Macro"}, {2, "Close view"}, {3, "Distant view"})

QString exposureText(double seconds)
{
    // Times below one second read as a fraction: 0.004 gives 1 / 0.004 = 250, so "1/250 s".
    // Testing for more than zero keeps 0, which Number also returns for a zero denominator, away
    // from the division.
    if (seconds > 0 && seconds < 1)
        return QStringLiteral("1/") + QString::number(std::llround(1 / seconds)) + QStringLiteral(" s");
    return DecimalText(seconds, 1) + QStringLiteral(" s");
}

QString fmtExposureTime(const TTIFFTag& t)
{
    return t.ValueCount() ? exposureText(t.Number()) : QString();
}

QString fmtShutterSpeed(const TTIFFTag& t) // APEX: time = 2^-value
{
    // A zero denominator must be caught here: Number would return 0, and 2^0 would show a
    // believable exposure of one second.
    if (!t.ValueCount() || t.Denominator() == 0)
        return {};
    // A value of 8 gives 2^-8, shown as "1/256 s", and -2 gives four seconds. The clamp bounds the
    // reciprocal in exposureText to 2^30, which llround can hold.
    return exposureText(std::pow(2.0, -std::clamp(t.Number(), -30.0, 30.0)));
}

QString fmtFNumber(const TTIFFTag& t)
{
    return t.ValueCount() ? QStringLiteral("F") + DecimalText(t.Number(), 1) : QString();
}

QString fmtApexAperture(const TTIFFTag& t) // APEX: F = 2^(value/2)
{
    // As with the shutter speed, a zero denominator would otherwise pass for a real value, here
    // 2^0 = F-number 1.
    if (!t.ValueCount() || t.Denominator() == 0)
        return {};
    // The value counts in steps of the square root of two, hence the halving: 4 gives 2^2, an
    // F-number of 4. Clamping to 60 either way keeps the result between 2^-30 and 2^30.
    return QStringLiteral("F") + DecimalText(std::pow(2.0, std::clamp(t.Number(), -60.0, 60.0) / 2), 1);
}

// Serves both brightness and exposure bias, which stay in APEX units instead of being converted. A
// stored zero is a valid reading and is shown; just a tag without values gives an empty text.
QString fmtEV(const TTIFFTag& t)
{
    return t.ValueCount() ? DecimalText(t.Number(), 2) + QStringLiteral(" EV") : QString();
}

QString fmtSubjectDistance(const TTIFFTag& t)
{
    if (!t.ValueCount())
        return {};
    // Both special cases are marked by the numerator alone, so they are tested before the
    // division. Otherwise 0xFFFFFFFF over 1 would be shown as a distance of 4294967295 metres, and
    // 0 as a subject at the lens.
    if (t.Numerator() == 0xFFFFFFFF)
        return QStringLiteral("Infinity");
    if (t.Numerator() == 0)
        return QStringLiteral("Unknown");
    return DecimalText(t.Number(), 2) + QStringLiteral(" m");
}

QString fmtMillimetres(const TTIFFTag& t)
{
    return t.ValueCount() ? DecimalText(t.Number(), 1) + QStringLiteral(" mm") : QString();
}

// Fixes the number of decimals at two, so that the function has the one-argument form the tag
// tables take.
QString fmtDecimal(const TTIFFTag& t)
{
    return FormatDecimal(t, 2);
}

QString fmtDigitalZoom(const TTIFFTag& t)
{
    if (!t.ValueCount())
        return {};
    // A zero numerator means that no digital zoom was applied, so it must not appear as a ratio of
    // 0.
    return t.Numerator() == 0 ? QStringLiteral("Not used") : DecimalText(t.Number(), 2);
}

// "0220" reads "2.20".
QString fmtVersion(const TTIFFTag& t)
{
    // Reads Raw directly, since the version is four characters without a terminating zero. Further
    // bytes are ignored.
    const QByteArray v = t.Raw.left(4);
    if (v.size() != 4)
        return FormatDefault(t);
    // All four bytes must be digits before toInt is used; anything else is left to the default
    // text.
    for (char c : v)
        if (c < '0' || c > '9')
            return FormatDefault(t);
    // The first half goes through a number to lose its leading zero, while the second stays text
    // to keep its zeros: "0100" becomes "1.00".
    return QString::number(v.left(2).toInt()) + QLatin1Char('.') + QString::fromLatin1(v.mid(2));
}

QString fmtComponents(const TTIFFTag& t)
{
    // The index is the component code stored in each byte. Slot 0 stands for an absent component
    // and is skipped below.
    static const char* names[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
    QString out;
    // Bytes 1, 2, 3, 0 give "YCbCr" and 4, 5, 6, 0 give "RGB". The range test also keeps the index
    // within the seven names.
    for (char c : t.Raw.left(4))
        if (uchar(c) >= 1 && uchar(c) <= 6)
            out += QLatin1String(names[uchar(c)]);
    return out;
}

// Unpacks a bit field: bit 0 is fired, bits 1-2 the return light, bits 3-4 the mode, bit 5 a
// missing flash and bit 6 red-eye reduction. For example, 0x5F has bit 0 set, 3 in both two-bit
// fields and bit 6 set, so it reads "Flash fired, auto mode, return light detected, red-eye
// reduction mode".
QString fmtFlash(const TTIFFTag& t)
{
    if (!t.ValueCount())
        return {};
    const qint64 v = t.Int();
    // Tested first, because without a flash the remaining bits have nothing to describe.
    if (v & 0x20)
        return QStringLiteral("No flash function");
    QStringList parts{v & 1 ? QStringLiteral("Flash fired") : QStringLiteral("Flash did not fire")};
    // Mode 0 means unknown and adds no words, so 0x01 reads just "Flash fired".
    switch ((v >> 3) & 3) {
    case 1: parts << QStringLiteral("compulsory flash mode"); break;
    case 2: parts << QStringLiteral("compulsory flash suppression"); break;
    case 3: parts << QStringLiteral("auto mode"); break;
    default: break;
    }
    // Values 0 and 1 say nothing about detected light and are passed over.
    switch ((v >> 1) & 3) {
    case 2: parts << QStringLiteral("return light not detected"); break;
    case 3: parts << QStringLiteral("return light detected"); break;
    default: break;
    }
    if (v & 0x40)
        parts << QStringLiteral("red-eye reduction mode");
    return parts.join(QStringLiteral(", "));
}

// An eight-byte character code, then the text.
QString fmtUserComment(const TTIFFTag& t)
{
    // Neither left nor mid fails on short data: a value under eight bytes yields a shorter code
    // and an empty body.
    const QByteArray code = t.Raw.left(8);
    const QByteArray body = t.Raw.mid(8);
    QString text;
    if (code.startsWith("UNICODE")) {
        QList<char16_t> units;
        // Units are assembled in the byte order of the tag, not that of the machine. The condition
        // i + 1 < size drops an odd last byte instead of reading past the end.
        for (qsizetype i = 0; i + 1 < body.size(); i += 2)
            units.append(GetU16(reinterpret_cast<const uchar*>(body.constData() + i), t.Order));
        text = QString::fromUtf16(units.constData(), units.size());
    } else if (code.startsWith("ASCII") || code == QByteArray(8, '\0')) {
        text = QString::fromLatin1(body);
    } else {
        return FormatDefault(t);
    }
    // The cut comes after decoding, because in UTF-16 even a plain "A" contains a zero byte and a
    // search in the raw bytes would end the text there.
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text.trimmed();
}

// Entries ascend by tag number, each number occurring once. A nullptr marks a tag without its own
// formatter here, as with dates, sizes and the pointers to other directories. A new formatter must
// take a const TTIFFTag& and return a QString; a lambda fits only if it captures nothing, since
// the field holds a plain function pointer.
constexpr TTagDef general[] = {
    {0x00FE, "NewSubfileType", nullptr},
    {0x0100, "ImageWidth", nullptr},
    {0x0101, "ImageLength", nullptr},
    {0x0102, "BitsPerSample", nullptr},
    {0x0103, "Compression", fmtCompression},
    {0x0106, "PhotometricInterpretation", fmtPhotometric},
    {0x010E, "ImageDescription", nullptr},
    {0x010F, "Make", nullptr},
    {0x0110, "Model", nullptr},
    {0x0111, "StripOffsets", nullptr},
    {0x0112, "Orientation", fmtOrientation},
    {0x0115, "SamplesPerPixel", nullptr},
    {0x0116, "RowsPerStrip", nullptr},
    {0x0117, "StripByteCounts", nullptr},
    {0x011A, "XResolution", fmtDecimal},
    {0x011B, "YResolution", fmtDecimal},
    {0x011C, "PlanarConfiguration", fmtPlanar},
    {0x0128, "ResolutionUnit", fmtResolutionUnit},
    {0x012D, "TransferFunction", nullptr},
    {0x0131, "Software", nullptr},
    {0x0132, "DateTime", nullptr},
    {0x013B, "Artist", nullptr},
    {0x013E, "WhitePoint", nullptr},
    {0x013F, "PrimaryChromaticities", nullptr},
    {0x0201, "JPEGInterchangeFormat", nullptr},
    {0x0202, "JPEGInterchangeFormatLength", nullptr},
    {0x0211, "YCbCrCoefficients", nullptr},
    {0x0212, "YCbCrSubSampling", nullptr},
    {0x0213, "YCbCrPositioning", fmtYCbCrPositioning},
    {0x0214, "ReferenceBlackWhite", nullptr},
    {0x8298, "Copyright", nullptr},
    {0x829A, "ExposureTime", fmtExposureTime},
    {0x829D, "FNumber", fmtFNumber},
    {0x83BB, "IPTC/NAA", nullptr},
    {0x8769, "ExifIFDPointer", nullptr},
    {0x8822, "ExposureProgram", fmtExposureProgram},
    {0x8824, "SpectralSensitivity", nullptr},
    {0x8825, "GPSInfoIFDPointer", nullptr},
    {0x8827, "ISOSpeedRatings", nullptr},
    {0x8828, "OECF", nullptr},
    {0x9000, "ExifVersion", fmtVersion},
    {0x9003, "DateTimeOriginal", nullptr},
    {0x9004, "DateTimeDigitized", nullptr},
    {0x9101, "ComponentsConfiguration", fmtComponents},
    {0x9102, "CompressedBitsPerPixel", fmtDecimal},
    {0x9201, "ShutterSpeedValue", fmtShutterSpeed},
    {0x9202, "ApertureValue", fmtApexAperture},
    {0x9203, "BrightnessValue", fmtEV},
    {0x9204, "ExposureBiasValue", fmtEV},
    {0x9205, "MaxApertureValue", fmtApexAperture},
    {0x9206, "SubjectDistance", fmtSubjectDistance},
    {0x9207, "MeteringMode", fmtMeteringMode},
    {0x9208, "LightSource", fmtLightSource},
    {0x9209, "Flash", fmtFlash},
    {0x920A, "FocalLength", fmtMillimetres},
    {0x9214, "SubjectArea", nullptr},
    {0x927C, "MakerNote", nullptr},
    {0x9286, "UserComment", fmtUserComment},
    {0x9290, "SubsecTime", nullptr},
    {0x9291, "SubsecTimeOriginal", nullptr},
    {0x9292, "SubsecTimeDigitized", nullptr},
    {0xA000, "FlashpixVersion", fmtVersion},
    {0xA001, "ColorSpace", fmtColorSpace},
    {0xA002, "PixelXDimension", nullptr},
    {0xA003, "PixelYDimension", nullptr},
    {0xA004, "RelatedSoundFile", nullptr},
    {0xA005, "InteroperabilityIFDPointer", nullptr},
    {0xA20B, "FlashEnergy", fmtDecimal},
    {0xA20C, "SpatialFrequencyResponse", nullptr},
    {0xA20E, "FocalPlaneXResolution", fmtDecimal},
    {0xA20F, "FocalPlaneYResolution", fmtDecimal},
    {0xA210, "FocalPlaneResolutionUnit", fmtResolutionUnit},
    {0xA214, "SubjectLocation", nullptr},
    {0xA215, "ExposureIndex", fmtDecimal},
    {0xA217, "SensingMethod", fmtSensingMethod},
    {0xA300, "FileSource", fmtFileSource},
    {0xA301, "SceneType", fmtSceneType},
    {0xA302, "CFAPattern", nullptr},
    {0xA401, "CustomRendered", fmtCustomRendered},
    {0xA402, "ExposureMode", fmtExposureMode},
    {0xA403, "WhiteBalance", fmtWhiteBalance},
    {0xA404, "DigitalZoomRatio", fmtDigitalZoom},
    {0xA405, "FocalLengthIn35mmFilm", [](const TTIFFTag& t) {
         // The focal length is taken as a whole number through Int, so it needs no decimals,
         // unlike the rational FocalLength above.
         return t.ValueCount() ? QString::number(t.Int()) + QStringLiteral(" mm") : QString();
     }},
    {0xA406, "SceneCaptureType", fmtSceneCaptureType},
    {0xA407, "GainControl", fmtGainControl},
    {0xA408, "Contrast", fmtNormalSoftHard},
    {0xA409, "Saturation", fmtSaturation},
    {0xA40A, "Sharpness", fmtNormalSoftHard},
    {0xA40B, "DeviceSettingDescription", nullptr},
    {0xA40C, "SubjectDistanceRange", fmtSubjectDistanceRange},
    {0xA420, "ImageUniqueID", nullptr},
};

// Kept apart from the general table because tag numbers have meaning only within their directory:
// 1 and 2 here are also GPSLatitudeRef and GPSLatitude in the GPS table.
constexpr TTagDef interop[] = {
    {0x0001, "InteroperabilityIndex", nullptr},
    {0x0002, "InteroperabilityVersion", fmtVersion},
    {0x1000, "RelatedImageFileFormat", nullptr},
    {0x1001, "RelatedImageWidth", nullptr},
    {0x1002, "RelatedImageLength", nullptr},
};

} // namespace

// The span refers to a constant array with static lifetime, so callers may keep it, and the
// formatter pointers in it, as long as the program runs.
std::span<const TTagDef> GeneralTags()
{
    return general;
}

std::span<const TTagDef> InteropTags()
{
    return interop;
}
