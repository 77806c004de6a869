// The picture metadata library: JPEG sections, the TIFF directory chain,
// tag names and value texts, GPS, maker notes, IPTC, carrying metadata into
// a new JPEG stream and rewriting the orientation.
#include "ExifTestSupport.h"
#include "Exifrotation.h"
#include "ExifUtils.h"
#include "IPTCUtils.h"
#include "ImageCodecs.h"
#include "ImagingTestSupport.h"
#include "ImgUtils.h"
#include "QvExif.h"
#include "QvExifFormat_General.h"
#include "VornException.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace exiftest;
using imagingtest::readAll;
using imagingtest::writeAll;

namespace {

// An absent tag gives "<missing>", so the tests can tell it from a tag that is present with an
// empty text.
QString valueOf(const TExifInfo& info, const QString& name)
{
    const TEXIFTag* t = info.FindTag(name);
    return t ? t->ValueText : QStringLiteral("<missing>");
}

// A camera's metadata: main, EXIF and GPS directories and a thumbnail directory.
Tiff cameraTiff(bool little)
{
    // The numbers in pointer() are indexes into the list passed to buildTiff at the end: 1 is exif
    // and 2 is gps. The 3 after the entries links ifd1 as the following directory.
    Dir ifd0{{ascii(0x010F, "Canon"), ascii(0x0110, "Canon EOS 5D"), shorts(0x0112, {6}),
              rationals(0x011A, {72, 1}), rationals(0x011B, {300, 1}), shorts(0x0128, {2}),
              ascii(0x0132, "2024:05:06 07:08:09"), shorts(0x0213, {2}), pointer(0x8769, 1), pointer(0x8825, 2)},
             3};
    // The shutter and aperture values are logarithmic: 8/1 stands for 1/2^8, shown as 1/256 s, and
    // 3/1 for 2^(3/2) = 2.83, shown as F2.8. The distance 0xFFFFFFFF is the special value for
    // infinity. Byte strings with zeros in them carry an explicit length, because a plain literal
    // would end at the first zero.
    Dir exif{{rationals(0x829A, {1, 250}), rationals(0x829D, {28, 10}), shorts(0x8822, {3}), shorts(0x8827, {200}),
              raw(0x9000, 7, "0220"), ascii(0x9003, "2024:05:06 07:08:09"), raw(0x9101, 7, QByteArray("\1\2\3\0", 4)),
              srationals(0x9201, {8, 1}), rationals(0x9202, {3, 1}), srationals(0x9204, {-2, 3}),
              rationals(0x9206, {0xFFFFFFFF, 1}), shorts(0x9207, {5}), shorts(0x9208, {10}), shorts(0x9209, {0x19}),
              rationals(0x920A, {50, 1}), raw(0x9286, 7, QByteArray("ASCII\0\0\0Hello there", 19)),
              shorts(0xA001, {1}), shorts(0xA402, {2}), shorts(0xA403, {1}), rationals(0xA404, {0, 1}),
              shorts(0xA405, {75}), shorts(0xA406, {3}), shorts(0xA408, {1}), shorts(0xA409, {2}),
              shorts(0xA40A, {0}), shorts(0xA40C, {2}), raw(0xA300, 7, QByteArray("\3", 1)), shorts(0xC123, {7}),
              raw(0xA302, 7, QByteArray(12, '\1')), rationals(0xA20E, {1, 3})}};
    // Each rational is a numerator and denominator pair, so a coordinate is six numbers: 51/1,
    // 30/1 and 2646/100 are 51 degrees, 30 minutes and 26.46 seconds.
    Dir gps{{raw(0, 1, QByteArray("\2\2\0\0", 4)), ascii(1, "N"), rationals(2, {51, 1, 30, 1, 2646, 100}),
             ascii(3, "W"), rationals(4, {0, 1, 7, 1, 3945, 100}), raw(5, 1, QByteArray("\1", 1)),
             rationals(6, {1234, 10}), rationals(7, {14, 1, 5, 1, 9, 1}), ascii(9, "A"), ascii(10, "3"),
             ascii(12, "K"), rationals(13, {50, 1}), ascii(16, "T"), rationals(17, {2705, 10}),
             ascii(25, "N"), rationals(26, {12, 1}), ascii(29, "2024:05:06"), shorts(30, {1})}};
    Dir ifd1{{shorts(0x0103, {6}), longs(0x0201, {0}), longs(0x0202, {0})}};
    return buildTiff(little, {ifd0, exif, gps, ifd1});
}

TExifInfo readJpeg(const QByteArray& jpeg)
{
    TExifInfo info;
    info.LoadFromJpeg(jpeg);
    return info;
}

} // namespace

// ---------------------------------------------------------------- JPEG sections

TEST(ExifSections, ReadsTheSectionsBeforeTheScan)
{
    const QByteArray jpeg = withSections(plainJpeg(), {section(0xE1, "Exif\0\0rest"), section(0xFE, "a comment")});
    for (bool device : {false, true}) {
        // QBuffer needs a writable array that outlives it, hence the copy. The overload for a
        // device and the one for bytes must agree.
        QByteArray copy = jpeg;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        const TJpegSections s = device ? ReadJpegSections(buffer) : ReadJpegSections(jpeg);
        // The picture's own 0xE0 section comes first and the two added ones follow it. At least
        // one more section of the encoder must come before the scan.
        ASSERT_GE(s.size(), 4) << device;
        EXPECT_EQ(s[0].Marker, 0xE0);
        EXPECT_EQ(s[1].Marker, 0xE1);
        EXPECT_EQ(s[2].Marker, 0xFE);
        EXPECT_EQ(s[2].Data, QByteArray("a comment"));
        // Bytes() gives the section back with its marker and length, exactly as it stood in the
        // stream.
        EXPECT_EQ(s[2].Bytes(), section(0xFE, "a comment"));
        for (const TJpegSection& x : s)
            EXPECT_NE(x.Marker, 0xDA) << "the scan is not a section";
    }
}

TEST(ExifSections, BadAndOddStreamsAreReadAsFarAsTheyAreSound)
{
    const QByteArray soi("\xFF\xD8", 2);
    // Thirty small sections, more than the reader accepts, to show that it stops at 21 without an
    // error.
    QByteArray many = soi;
    for (int i = 0; i < 30; ++i)
        many += section(0xE2, QByteArray(1, char(i)));
    // A bad length ends the reading but keeps the sections before it. 0x4000 claims 16384 bytes
    // where three follow, and 1 is impossible because the length counts its own two bytes. Only a
    // missing FF where a marker must start raises an error. In the fill byte case mid(1) drops the
    // section's own FF, as the last fill byte takes its place.
    struct Case {
        const char* what;
        QByteArray bytes;
        int sections;
        const char* error;
    } cases[] = {
        {"no start of image", QByteArray("\x00\x01\x02\x03", 4), 0, ""},
        {"empty", QByteArray(), 0, ""},
        {"only FF D8", soi, 0, ""},
        {"at most 21 sections", many, 21, ""},
        {"length past the end", soi + section(0xFE, "abc") + QByteArray("\xFF\xE1\x40\x00xyz", 7), 1, ""},
        {"length below 2", soi + section(0xFE, "abc") + QByteArray("\xFF\xE1\x00\x01", 4), 1, ""},
        {"fill bytes before a marker", soi + QByteArray("\xFF\xFF\xFF", 3) + section(0xFE, "x").mid(1), 1, ""},
        {"end of image", soi + section(0xFE, "x") + QByteArray("\xFF\xD9", 2) + section(0xFE, "y"), 1, ""},
        {"no FF", soi + section(0xFE, "abc") + QByteArray("\x12\xE1\x00\x04zz", 6), 0,
         "Invalid Jpeg section marker. Jpeg section does not start with $FF."},
    };
    for (const Case& c : cases) {
        TJpegSections got;
        const QString error = raised([&] { got = ReadJpegSections(c.bytes); });
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.what;
        // After an error the list is not compared, because the call never got to assign it.
        if (!*c.error) {
            EXPECT_EQ(got.size(), c.sections) << c.what;
        }
        QByteArray copy = c.bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        const QString deviceError = raised([&] { got = ReadJpegSections(buffer); });
        // The device overload must fail with the same message as the one for bytes, and succeed
        // where that succeeds.
        EXPECT_EQ(deviceError, error) << c.what;
        if (!*c.error) {
            EXPECT_EQ(got.size(), c.sections) << c.what;
        }
    }
}

TEST(ExifSections, ReplacesASectionInPlace)
{
    QByteArray jpeg = withSections(plainJpeg(), {section(0xFE, "old"), section(0xE2, "icc")});
    const QByteArray before = jpeg;
    ASSERT_TRUE(ReplaceJpegSection(jpeg, 0xFE, "a longer comment"));
    const qsizetype at = before.indexOf(section(0xFE, "old"));
    EXPECT_EQ(jpeg.left(at), before.left(at));
    // A section is two marker bytes, two length bytes and the data: 16 characters make 20 bytes,
    // and "old" made 7. All that follows must simply move by the 13 bytes of difference.
    EXPECT_EQ(jpeg.mid(at, 20), section(0xFE, "a longer comment"));
    EXPECT_EQ(jpeg.mid(at + 20), before.mid(at + 7));
    EXPECT_FALSE(ReplaceJpegSection(jpeg, 0xEE, "none"));
}

// ---------------------------------------------------------------- tags and texts

class ExifByteOrder : public ::testing::TestWithParam<bool> {};

// Runs once for each byte order on the same camera data, so an error in swapping bytes shows up as
// a wrong text in one of the two runs.
TEST_P(ExifByteOrder, NamesAndValueTextsOfTheGeneralTags)
{
    const bool little = GetParam();
    const TExifInfo info = readJpeg(withSections(plainJpeg(), {exifSection(cameraTiff(little).bytes)}));
    EXPECT_EQ(info.ByteOrder, little ? TByteOrder::Intel : TByteOrder::Motorola);
    EXPECT_EQ(info.CameraMake, QStringLiteral("Canon"));
    EXPECT_EQ(info.CameraModel, QStringLiteral("Canon EOS 5D"));
    // The texts cover the different kinds of formatting: names for coded values, reduced
    // fractions, units, and the bare number for a tag without a name. Flash 0x19 is made of bit 0,
    // fired, and the mode bits 0x18, automatic.
    const std::pair<const char*, const char*> expected[] = {
        {"Make", "Canon"},
        {"Orientation", "Right-top"},
        {"XResolution", "72"},
        {"ResolutionUnit", "Inch"},
        {"DateTime", "2024:05:06 07:08:09"},
        {"YCbCrPositioning", "Co-sited"},
        {"ExposureTime", "1/250 s"},
        {"FNumber", "F2.8"},
        {"ExposureProgram", "Aperture priority"},
        {"ISOSpeedRatings", "200"},
        {"ExifVersion", "2.20"},
        {"ComponentsConfiguration", "YCbCr"},
        {"ShutterSpeedValue", "1/256 s"},
        {"ApertureValue", "F2.8"},
        {"ExposureBiasValue", "-0.67 EV"},
        {"SubjectDistance", "Infinity"},
        {"MeteringMode", "Pattern"},
        {"LightSource", "Cloudy weather"},
        {"Flash", "Flash fired, auto mode"},
        {"FocalLength", "50 mm"},
        {"UserComment", "Hello there"},
        {"ColorSpace", "sRGB"},
        {"ExposureMode", "Auto bracket"},
        {"WhiteBalance", "Manual white balance"},
        {"DigitalZoomRatio", "Not used"},
        {"FocalLengthIn35mmFilm", "75 mm"},
        {"SceneCaptureType", "Night scene"},
        {"Contrast", "Soft"},
        {"Saturation", "High saturation"},
        {"Sharpness", "Normal"},
        {"SubjectDistanceRange", "Close view"},
        {"FileSource", "DSC"},
        {"Unknown (0xC123)", "7"},
        {"CFAPattern", "Binary object"},
        {"FocalPlaneXResolution", "0.33"},
        {"Compression", "JPEG compression"},
    };
    for (const auto& [name, text] : expected)
        EXPECT_EQ(valueOf(info, QString::fromLatin1(name)), QString::fromUtf8(text)) << name;
    const TEXIFTag* exposure = info.FindTag(QStringLiteral("ExposureTime"));
    ASSERT_TRUE(exposure);
    EXPECT_EQ(exposure->Directory, QStringLiteral("Exif"));
    // A numerator and denominator pair becomes a single number, their quotient, while the text
    // keeps the fraction.
    ASSERT_EQ(exposure->Numbers.size(), 1);
    EXPECT_DOUBLE_EQ(exposure->Numbers[0], 1.0 / 250);
    // Only the thumbnail directory holds this tag, so finding it proves that the link from the
    // main directory was followed.
    EXPECT_EQ(info.FindTag(QStringLiteral("Compression"))->Directory, QStringLiteral("IFD1"));
}

TEST_P(ExifByteOrder, GpsTagsReadInDegreesAndUnits)
{
    const TExifInfo info = readJpeg(withSections(plainJpeg(), {exifSection(cameraTiff(GetParam()).bytes)}));
    // Some texts join two entries. The latitude takes "North" from its reference tag, and the
    // speed of 50/1 takes its unit from the "K" beside it. The same letter N means north for a
    // latitude and knots for a distance.
    const std::pair<const char*, const char*> expected[] = {
        {"GPSVersionID", "2.2.0.0"},
        {"GPSLatitudeRef", "North"},
        {"GPSLatitude", "51° 30' 26.46\" North"},
        {"GPSLongitudeRef", "West"},
        {"GPSLongitude", "0° 7' 39.45\" West"},
        {"GPSAltitudeRef", "Below sea level"},
        {"GPSAltitude", "123.4 m"},
        {"GPSTimeStamp", "14:05:09"},
        {"GPSStatus", "Measurement in progress"},
        {"GPSMeasureMode", "3-dimensional measurement"},
        {"GPSSpeedRef", "Kilometer per hour"},
        {"GPSSpeed", "50 Kilometer per hour"},
        {"GPSImgDirectionRef", "True direction"},
        {"GPSImgDirection", "270.5"},
        {"GPSDestDistance", "12 Knots"},
        {"GPSDateStamp", "2024:05:06"},
        {"GPSDifferential", "Differential correction applied"},
    };
    for (const auto& [name, text] : expected)
        EXPECT_EQ(valueOf(info, QString::fromLatin1(name)), QString::fromUtf8(text)) << name;
    EXPECT_EQ(info.FindTag(QStringLiteral("GPSAltitude"))->Directory, QStringLiteral("GPS"));
}

// The function turns the parameter into the end of the test's name, so a failing run shows its
// byte order.
INSTANTIATE_TEST_SUITE_P(Exif, ExifByteOrder, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Intel" : "Motorola"; });

TEST(ExifTags, ValueTextsOfSingleTags)
{
    // Each row is read from a TIFF of its own, so no tag can influence another; inExif tells which
    // directory it belongs in. Among the edge cases, 10/40 is reduced to 1/4, a zero denominator
    // gives 0, and an unlisted metering mode stays a number. CFA data of 10 bytes is listed while
    // 11 bytes are only named as binary. The last two rows hold a NaN, shown as 0, and an
    // infinity, held just below the largest 64-bit integer.
    struct Case {
        Entry entry;
        bool inExif;
        const char* name;
        const char* text;
    } cases[] = {
        {rationals(0x829A, {2, 1}), true, "ExposureTime", "2 s"},
        {rationals(0x829A, {10, 40}), true, "ExposureTime", "1/4 s"},
        {rationals(0x9206, {5, 2}), true, "SubjectDistance", "2.5 m"},
        {rationals(0x9206, {0, 1}), true, "SubjectDistance", "Unknown"},
        {shorts(0x9209, {0}), true, "Flash", "Flash did not fire"},
        {shorts(0x9209, {0x20}), true, "Flash", "No flash function"},
        {shorts(0x9209, {0x4F}), true, "Flash", "Flash fired, compulsory flash mode, return light detected, red-eye reduction mode"},
        {shorts(0x9207, {99}), true, "MeteringMode", "99"},
        {rationals(0x011A, {1, 0}), false, "XResolution", "0"},
        {rationals(0x0214, {1, 3, 2, 5}), false, "ReferenceBlackWhite", "1/3, 2/5"},
        {srationals(0x9204, {-1, 3}), true, "ExposureBiasValue", "-0.33 EV"},
        {raw(0x9286, 7, QByteArray("UNICODE\0H\0i\0", 12)), true, "UserComment", "Hi"},
        {raw(0xA302, 7, QByteArray(10, '\2')), true, "CFAPattern", "2, 2, 2, 2, 2, 2, 2, 2, 2, 2"},
        {raw(0xA302, 7, QByteArray(11, '\2')), true, "CFAPattern", "Binary object"},
        {ascii(0x010E, "Caf\xC3\xA9 front"), false, "ImageDescription", "Café front"},
        {ascii(0x010E, "Caf\xE9"), false, "ImageDescription", "Café"},
        {raw(0x1234, 11, QByteArray("\x00\x00\xC0\x3F", 4)), false, "Unknown (0x1234)", "1.5"},
        {raw(0xA405, 11, QByteArray("\x00\x00\xC0\x7F", 4)), true, "FocalLengthIn35mmFilm", "0 mm"},
        {raw(0xA405, 12, QByteArray("\0\0\0\0\0\0\xF0\x7F", 8)), true, "FocalLengthIn35mmFilm", "9200000000000000000 mm"},
    };
    for (const Case& c : cases) {
        Dir ifd0{{c.entry}};
        QList<Dir> dirs{ifd0};
        // The entry's directory moves to index 1, and a new main directory holds nothing but the
        // pointer to it.
        if (c.inExif)
            dirs = {Dir{{pointer(0x8769, 1)}}, ifd0};
        // The blocks are always little-endian because the raw float and double bytes in the table
        // are written that way: 00 00 C0 3F is 0x3FC00000, or 1.5.
        const TExifInfo info = readJpeg(withSections(plainJpeg(), {exifSection(buildTiff(true, dirs).bytes)}));
        EXPECT_EQ(valueOf(info, QString::fromLatin1(c.name)), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(ExifTags, HeaderAndFormatFaultsRaiseTheirMessages)
{
    QByteArray badHeader = cameraTiff(true).bytes;
    // The first two bytes state the byte order, "II" or "MM". Without them no other field can be
    // read.
    badHeader[0] = badHeader[1] = 'X';
    EXPECT_EQ(raised([&] { readJpeg(withSections(plainJpeg(), {exifSection(badHeader)})); }),
              QStringLiteral("Unable to load IPTC information. Unable to read Exif information. Illegal Tiff header."));

    Tiff t = buildTiff(false, {Dir{{shorts(0x0112, {1}), shorts(0x0128, {2})}}});
    // An entry is 12 bytes: tag, type at 2, count at 4, and value or offset at 8. This gives the
    // second entry a type beyond those the reader knows.
    putU16(t.bytes, t.entryPos(0, 1) + 2, 13, false);
    EXPECT_EQ(raised([&] { readJpeg(withSections(plainJpeg(), {exifSection(t.bytes)})); }),
              QStringLiteral("Unable to load IPTC information. Unknown tiff field type. Value = 13"));

    // The comment's length of 5 covers itself and "zzz", so the next marker should start at the
    // last byte, which is 0x33 instead of FF.
    EXPECT_EQ(raised([&] { readJpeg(QByteArray("\xFF\xD8\xFF\xFE\x00\x05zzz\x33", 10)); }),
              QStringLiteral("Unable to load IPTC information. Invalid Jpeg section marker. Jpeg section does not "
                             "start with $FF."));
}

TEST(ExifTags, FaultyDirectoriesAreReadAsFarAsTheyAreSound)
{
    const bool little = true;
    // When reading raises, the assignment never happens and the returned info stays empty; the
    // message comes back through error.
    auto readTiffBytes = [](const QByteArray& tiff, QString& error) {
        TExifInfo info;
        error = raised([&] { info = readJpeg(withSections(plainJpeg(), {exifSection(tiff)})); });
        return info;
    };
    const Dir ifd0{{ascii(0x010F, "NIKON CORPORATION"), shorts(0x0112, {3}), pointer(0x8769, 1)}};
    const Dir exif{{rationals(0x829A, {1, 60}), ascii(0x9003, "2020:01:01 00:00:00")}};

    // An empty expected text means that the tag is listed but its value could not be read,
    // "<missing>" that its directory was never reached, and "<error>" that the whole load raises.
    // An entry index equal to the number of entries gives the position just behind them, where the
    // link to the next directory lies: entryPos(0, 3) for ifd0 and entryPos(1, 2) for exif. A
    // count of 0xFFFFFFFF times 8 bytes per rational does not fit in 32 bits.
    struct Case {
        const char* what;
        std::function<void(Tiff&)> spoil;
        const char* exposure; // expected text, or "<missing>"
    } cases[] = {
        {"first directory past the end", [&](Tiff& t) { putU32(t.bytes, 4, 0x7FFFFFF0, little); }, "<missing>"},
        {"chain looping to itself", [&](Tiff& t) { putU32(t.bytes, t.entryPos(0, 3), quint32(t.dirOffsets[0]), little); }, "1/60 s"},
        {"sub-directory pointing back to the first", [&](Tiff& t) { putU32(t.bytes, t.entryPos(0, 2) + 8, quint32(t.dirOffsets[0]), little); }, "<missing>"},
        {"exif pointing at itself", [&](Tiff& t) { putU32(t.bytes, t.entryPos(1, 2), quint32(t.dirOffsets[1]), little); }, "1/60 s"},
        {"count overflowing the value size", [&](Tiff& t) { putU32(t.bytes, t.entryPos(1, 0) + 4, 0xFFFFFFFF, little); }, ""},
        {"value offset out of range", [&](Tiff& t) { putU32(t.bytes, t.entryPos(1, 0) + 8, 0xFFFFFFF8, little); }, ""},
        {"entry count past the end", [&](Tiff& t) { putU16(t.bytes, t.dirOffsets[1], 0xFFFF, little); }, "<error>"},
        {"sub-directory offset below the header", [&](Tiff& t) { putU32(t.bytes, t.entryPos(0, 2) + 8, 2, little); }, "<missing>"},
    };
    for (const Case& c : cases) {
        Tiff t = buildTiff(little, {ifd0, exif});
        c.spoil(t);
        QString error;
        const TExifInfo info = readTiffBytes(t.bytes, error);
        // Wrapped in QByteArray to compare the text, since comparing two char pointers would
        // compare addresses.
        if (QByteArray(c.exposure) == "<error>") {
            // The bytes after the directory read as an entry of format 0.
            EXPECT_EQ(error, QStringLiteral("Unable to load IPTC information. Unknown tiff field type. Value = 0"));
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << c.what << ": " << qPrintable(error);
        EXPECT_EQ(valueOf(info, QStringLiteral("ExposureTime")), QString::fromLatin1(c.exposure)) << c.what;
        // The make stands in the first directory, so it survives every fault except losing that
        // directory.
        if (QByteArray(c.what) != "first directory past the end") {
            EXPECT_EQ(info.CameraMake, QStringLiteral("NIKON CORPORATION")) << c.what;
        }
        // A reader that followed a loop would pile up the same tags again and again; this bound
        // catches one that stops late.
        EXPECT_LT(info.Tags.size(), 2000) << c.what;
    }
}

TEST(ExifTags, CommentAndFileKinds)
{
    QTemporaryDir dir;
    const QByteArray jpeg = withSections(plainJpeg(), {exifSection(cameraTiff(true).bytes), section(0xFE, "Front view\0")});
    writeAll(dir.path() + "/photo.JPG", jpeg);
    // The same JPEG bytes under another extension: the file's name decides whether it is read, and
    // upper case is accepted.
    writeAll(dir.path() + "/photo.png", jpeg);
    TExifInfo info;
    ASSERT_TRUE(info.LoadFromFile(dir.path() + "/photo.JPG"));
    EXPECT_EQ(info.Comment, QStringLiteral("Front view"));
    EXPECT_EQ(info.ValueOf(QStringLiteral("Model")), QStringLiteral("Canon EOS 5D"));
    EXPECT_TRUE(info.HasExif());
    EXPECT_FALSE(info.LoadFromFile(dir.path() + "/photo.png"));
    // The object still held the tags of the JPEG, so the refused load must have cleared them.
    // Nobody may see one picture's data under another's name.
    EXPECT_TRUE(info.Tags.isEmpty());
    EXPECT_FALSE(info.LoadFromFile(dir.path() + "/missing.jpg"));
}

// ---------------------------------------------------------------- TIFF files

TEST(ExifTiff, ReadsATiffFileWithItsIptcRecords)
{
    QTemporaryDir dir;
    TIPTC iptc;
    iptc.AddValue(2, 120, QStringLiteral("Garden flat, south facing"));
    iptc.AddValue(2, 25, QStringLiteral("garden"));
    iptc.AddValue(2, 25, QStringLiteral("flat"));
    iptc.AddValue(2, 10, QStringLiteral("5"));
    const QByteArray iim = BuildIptcBlock(iptc);
    for (bool little : {true, false}) {
        const Dir ifd0{{shorts(0x0100, {16}), shorts(0x0101, {16}), ascii(0x010F, "OLYMPUS IMAGING CORP."),
                        raw(0x83BB, 7, iim), pointer(0x8825, 1)}};
        const Dir gps{{ascii(1, "S"), rationals(2, {33, 1, 52, 1, 0, 1})}};
        // Covers both spellings of the extension, one of them in upper case, along with both byte
        // orders.
        const QString path = dir.path() + (little ? "/scan.TIF" : "/scan.tiff");
        writeAll(path, buildTiff(little, {ifd0, gps}).bytes);
        TExifInfo info;
        ASSERT_TRUE(info.LoadFromFile(path));
        EXPECT_EQ(info.ValueOf(QStringLiteral("ImageWidth")), QStringLiteral("16"));
        EXPECT_EQ(info.ValueOf(QStringLiteral("GPSLatitude")), QStringLiteral("33° 52' 0\" South"));
        // Record 2, dataset 25 may occur more than once, and the values keep the order in which
        // they were added.
        EXPECT_EQ(info.IPTC.Values(2, 25), (QStringList{"garden", "flat"}));
        // ValueOf also finds IPTC records by name, next to the TIFF tags. Coded values get their
        // meaning added, so "5" reads "5 Normal".
        EXPECT_EQ(info.ValueOf(QStringLiteral("Caption/Abstract")), QStringLiteral("Garden flat, south facing"));
        EXPECT_EQ(info.ValueOf(QStringLiteral("Urgency")), QStringLiteral("5 Normal"));
    }
    writeAll(dir.path() + "/bad.tif", "XX\x2A\0\x08\0\0\0");
    TExifInfo info;
    EXPECT_EQ(raised([&] { info.LoadFromFile(dir.path() + "/bad.tif"); }),
              QStringLiteral("Unable to load IPTC information. Unable to read IPTC information. Invalid Tiff header."));
}

TEST(ExifTiff, ATiffFileIsReadBySeekingNotWhole)
{
    // A sparse file of 3 GB whose directory lies near its end: reading it
    // whole would take gigabytes of memory and many seconds.
    QTemporaryDir dir;
    const QString path = dir.path() + "/huge.tif";
    // Above 2147483647 but below 4294967296: the offset fits the 32-bit field only if it is
    // treated as unsigned.
    const qint64 ifdAt = 3'000'000'000LL;
    Tiff t = buildTiff(true, {Dir{{ascii(0x010F, "SANYO Electric Co.,Ltd."), shorts(0x0112, {8})}}});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray head = t.bytes.left(8);
    putU32(head, 4, quint32(ifdAt), true);
    f.write(head);
    // Seeking past the end before writing leaves a gap, which the file system need not store.
    ASSERT_TRUE(f.seek(ifdAt));
    // The directory's ASCII value offset is relative to the header: move it too.
    QByteArray rest = t.bytes.mid(8);
    // The rest starts with the two-byte entry count, so the first entry's offset field is at 2 +
    // 8. Three bytes are enough to read the old value, as the block is tiny.
    const quint32 oldOffset = quint32(uchar(rest[2 + 8]) | uchar(rest[2 + 9]) << 8 | uchar(rest[2 + 10]) << 16);
    // The rest used to start at 8 and now starts at ifdAt, so each offset grows by ifdAt - 8: an
    // old 38 would become 3000000030.
    putU32(rest, 2 + 8, quint32(ifdAt - 8 + oldOffset), true);
    f.write(rest);
    f.close();
    TExifInfo info;
    ASSERT_TRUE(info.LoadFromFile(path));
    EXPECT_EQ(info.CameraMake, QStringLiteral("SANYO Electric Co.,Ltd."));
    EXPECT_EQ(info.ValueOf(QStringLiteral("Orientation")), QStringLiteral("Left-bottom"));
}

// ---------------------------------------------------------------- orientation

TEST(ExifOrientation, WritesTheValueForEachAngle)
{
    // Only 90, 180 and 270 have a value of their own. Any other angle writes 1, the normal
    // position, and -90 is not taken as 270.
    const std::pair<int, int> angles[] = {{90, 8}, {180, 3}, {270, 6}, {0, 1}, {45, 1}, {-90, 1}};
    for (bool little : {true, false}) {
        for (const auto& [degrees, value] : angles) {
            QByteArray jpeg = withSections(plainJpeg(), {exifSection(cameraTiff(little).bytes)});
            const QByteArray before = jpeg;
            ASSERT_TRUE(WriteExifOrientation(jpeg, degrees)) << degrees;
            EXPECT_EQ(jpeg.size(), before.size());
            const TExifInfo info = readJpeg(jpeg);
            EXPECT_EQ(info.FindTag(QStringLiteral("Orientation"))->Numbers.value(0), value) << degrees << little;
            // Only the two bytes of the value changed.
            int changed = 0;
            for (qsizetype i = 0; i < jpeg.size(); ++i)
                changed += jpeg[i] != before[i];
            // Fewer than two changes are normal. The camera data starts with orientation 6, so 270
            // degrees writes the same value and changes nothing.
            EXPECT_LE(changed, 2);
        }
    }
    QByteArray plain = plainJpeg();
    EXPECT_FALSE(WriteExifOrientation(plain, 90));
    QByteArray noTag = withSections(plainJpeg(), {exifSection(buildTiff(true, {Dir{{shorts(0x0128, {2})}}}).bytes)});
    const QByteArray noTagBefore = noTag;
    // A missing tag is not added, as that would mean moving data. The call reports false and
    // leaves the bytes alone.
    EXPECT_FALSE(WriteExifOrientation(noTag, 90));
    EXPECT_EQ(noTag, noTagBefore);
}

TEST(ExifOrientation, HeaderScanReadsTheOrientationThroughTheLibrary)
{
    QTemporaryDir dir;
    // The sides differ, so a quarter turn shows in the width and height.
    const QImage photo = imagingtest::makePhoto(40, 20);
    // The scan reads the header and the first directory only, wherever they lie in the block.
    const QByteArray twoShorts = buildTiff(true, {Dir{{shorts(0x0128, {2}), shorts(0x0112, {3})}}}).bytes;
    QByteArray farDirectory("II*\0\0\0\0\0", 8);
    // The directory starts at 8 + 40000, behind the header and the padding. The directory appended
    // below can move there unchanged, because its two short values are stored inside the entries
    // and need no offsets.
    putU32(farDirectory, 4, 8 + 40000, true);
    farDirectory += QByteArray(40000, '\x11') + buildTiff(true, {Dir{{shorts(0x0128, {2}), shorts(0x0112, {8})}}}).bytes.mid(8);
    QByteArray tooManyEntries = twoShorts;
    // The count of the first directory is at byte 8. It claims 500 entries, but the orientation is
    // the second one and lies inside the block, so it is still found.
    putU16(tooManyEntries, 8, 500, true);
    QByteArray directoryOutside = twoShorts;
    putU32(directoryOutside, 4, 1000, true);
    // Where the value cannot be relied on, the answer is 1: outside 1 to 8, stored as a LONG, or
    // found only in the EXIF directory. The cut entry keeps 10 of its 12 bytes, which include the
    // value itself, and still does not count because an entry must be complete.
    struct Case {
        const char* what;
        QByteArray tiff;
        int orientation;
    } cases[] = {
        {"Intel", buildTiff(true, {Dir{{shorts(0x0128, {2}), shorts(0x0112, {6})}}}).bytes, 6},
        {"Motorola", buildTiff(false, {Dir{{shorts(0x0112, {8})}}}).bytes, 8},
        {"out of range", buildTiff(true, {Dir{{shorts(0x0112, {9})}}}).bytes, 1},
        {"as a LONG", buildTiff(true, {Dir{{longs(0x0112, {6})}}}).bytes, 1},
        {"only in the EXIF directory", buildTiff(true, {Dir{{pointer(0x8769, 1)}}, Dir{{shorts(0x0112, {6})}}}).bytes, 1},
        {"bad header", QByteArray("XX\0\x2A\0\0\0\x08", 8), 1},
        {"truncated", buildTiff(true, {Dir{{shorts(0x0112, {6})}}}).bytes.left(12), 1},
        {"a 40 KB maker note after the directory",
         buildTiff(true, {Dir{{shorts(0x0112, {6}), raw(0x927C, 7, QByteArray(40000, '\x22'))}}}).bytes, 6},
        {"the directory 40 KB into the block", farDirectory, 8},
        {"more entries counted than the block holds", tooManyEntries, 3},
        {"the orientation entry cut by the block's end", twoShorts.left(8 + 2 + 12 + 10), 1},
        {"the directory outside the block", directoryOutside, 1},
    };
    for (const Case& c : cases) {
        const QString path = dir.path() + "/o.jpg";
        writeAll(path, withSections(imagecodecs::encodeJpeg(photo, 90), {exifSection(c.tiff)}));
        imagecodecs::Header h;
        ASSERT_TRUE(imagecodecs::readHeader(path, imagecodecs::Kind::Jpeg, h)) << c.what;
        EXPECT_EQ(h.orientation, c.orientation) << c.what;
        // The reader for a block in memory must give the same answer as the scan of the file's
        // header.
        EXPECT_EQ(ReadExifOrientation(reinterpret_cast<const uchar*>(c.tiff.constData()), c.tiff.size()),
                  c.orientation)
            << c.what;
        // Orientations from 5 to 8 swap the sides, so the 40 by 20 picture is reported as 20 wide.
        // The header gives the size as displayed, not as stored.
        EXPECT_EQ(h.width, c.orientation >= 5 ? 20 : 40) << c.what;
        // Decoding reads the orientation from the bytes in memory.
        QImage decoded;
        ASSERT_TRUE(imagecodecs::decode(path, imagecodecs::Kind::Jpeg, 0, 0, decoded)) << c.what;
        // The decoded picture must already be turned to the size that the header announced, so
        // callers can reserve space from the header alone.
        EXPECT_EQ(decoded.size(), QSize(h.width, h.height)) << c.what;
    }
}
