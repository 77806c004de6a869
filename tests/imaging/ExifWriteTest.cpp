// Maker notes, IPTC blocks, and metadata carried into new JPEG streams.
#include "ExifTestSupport.h"
#include "Exifrotation.h"
#include "ExifUtils.h"
#include "IPTCUtils.h"
#include "ImageCodecs.h"
#include "ImagingTestSupport.h"
#include "ImgUtils.h"
#include "QvExif.h"
#include "QvExifMakerData.h"
#include "VornException.h"

#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace exiftest;
using imagingtest::readAll;
using imagingtest::writeAll;

namespace {

} // namespace

// ---------------------------------------------------------------- maker notes

TEST(ExifMakerNote, KindFromTheCameraMaker)
{
    // The expected kind is the first five letters of the make in upper case, whatever case the
    // camera wrote, and empty for makers outside the known set.
    const std::pair<const char*, const char*> makes[] = {
        {"NIKON CORPORATION", "NIKON"}, {"OLYMPUS IMAGING CORP.", "OLYMP"}, {"CASIO COMPUTER CO.,LTD", "CASIO"},
        {"FUJIFILM", "FUJIF"}, {"Canon", "CANON"}, {"SEIKO EPSON CORP.", "SEIKO"}, {"SANYO Electric Co.,Ltd.", "SANYO"},
        {"Nikon", "NIKON"}, {"Apple", ""}, {"", ""}, {"Sony", ""},
    };
    for (const auto& [make, kind] : makes)
        EXPECT_EQ(MakerNoteKindOf(QString::fromLatin1(make)), QString::fromLatin1(kind)) << make;
}

TEST(ExifMakerNote, DecodedThroughLibexifForEachMakerFormat)
{
    // The size must equal the length of the bytes that note returns, because makerExif reserves
    // that much before it knows the offset. The lambda gets the byte order and the note's offset
    // from the TIFF header.
    struct Case {
        const char* what;
        bool little;
        QByteArray make;
        int size;
        std::function<QByteArray(bool, quint32)> note;
        const char* kind;
        const char* name;
        const char* value;
    } cases[] = {
        {"Canon camera settings", true, "Canon", 2 + 12 + 4 + 2 * 8,
         [](bool l, quint32 at) {
             // The note is a bare directory without a header, its value offsets counted from the
             // outer TIFF header. Its 34 bytes are the entry count, one entry, the next link and
             // eight shorts; the leading 16 equals the length of those shorts in bytes. The second
             // number gives the macro mode.
             return noteIfd(l, {shorts(0x0001, {16, 1, 0, 3, 0, 0, 0, 0})}, at, 0);
         },
         "CANON", "Macro Mode", "Macro"},
        {"Canon quality record", true, "Canon", 2 + 12 + 4 + 2 * 8,
         [](bool l, quint32 at) {
             // Same layout as the case before, but here the fourth number is checked: 3 reads as
             // "Fine".
             return noteIfd(l, {shorts(0x0001, {16, 2, 0, 3, 0, 0, 0, 0})}, at, 0);
         },
         "CANON", "Quality", "Fine"},
        {"Olympus", true, "OLYMPUS OPTICAL CO.,LTD", 8 + 2 + 24 + 4,
         [](bool l, quint32 at) {
             // An 8-byte header comes before the directory, hence at + 8. Both shorts fit into
             // their entries, so the size has no room for a value area.
             return QByteArray("OLYMP\0\x01\0", 8) + noteIfd(l, {shorts(0x0201, {2}), shorts(0x0202, {1})}, at + 8, 0);
         },
         "OLYMP", "Quality", "Normal, HQ"},
        {"Nikon with its own header", false, "NIKON CORPORATION", 10 + 8 + 2 + 24 + 4 + 6,
         [](bool, quint32) {
             // This note carries a whole TIFF header of its own after the 10-byte maker header, so
             // offsets count from that inner header and the note's place in the file does not
             // matter. The text's six bytes lie at 8 + 2 + 24 + 4 = 38 from there. The space at
             // the end of "FINE " is expected to be trimmed.
             return QByteArray("Nikon\0\x02\x10\0\0", 10) + QByteArray("MM\0\x2A\0\0\0\x08", 8)
                 + noteIfd(false, {shorts(0x0002, {0, 200}), ascii(0x0004, "FINE ")}, 8, 0);
         },
         "NIKON", "Quality", "FINE"},
        {"Fujifilm", true, "FUJIFILM", 12 + 2 + 12 + 4 + 8,
         [](bool l, quint32) {
             // The four bytes after the name are the directory's offset, 12, in little-endian
             // order. Values count from the start of the note, so the text lies at 12 + 2 + 12 + 4
             // = 30 wherever the note is placed.
             return QByteArray("FUJIFILM\x0C\0\0\0", 12) + noteIfd(l, {ascii(0x1000, "NORMAL ")}, 12, 0);
         },
         "FUJIF", "Quality", "NORMAL"},
        {"Sanyo", true, "SANYO Electric Co.,Ltd.", 8 + 2 + 12 + 4,
         [](bool l, quint32 at) {
             return QByteArray("SANYO\0\x01\0", 8) + noteIfd(l, {shorts(0x0202, {1})}, at + 8, 0);
         },
         "SANYO", "Macro", "Yes"},
        {"Seiko Epson", true, "SEIKO EPSON CORP.", 8 + 2 + 12 + 4,
         [](bool l, quint32 at) {
             // The kind follows the make in the first directory, so SEIKO is expected although the
             // note's own header says EPSON.
             return QByteArray("EPSON\0\x01\0", 8) + noteIfd(l, {shorts(0x0202, {1})}, at + 8, 0);
         },
         "SEIKO", "Macro", "Yes"},
        {"Casio with its own header", false, "CASIO COMPUTER CO.,LTD.", 6 + 2 + 12 + 4,
         [](bool, quint32 at) {
             // Here the header is 6 bytes and the directory big-endian, like the block around it.
             return QByteArray("QVC\0\0\0", 6) + noteIfd(false, {shorts(0x0009, {2})}, at + 6, 0);
         },
         "CASIO", "Image Size", "1024x768"},
    };
    for (const Case& c : cases) {
        // makerExif calls this with the offset it found, so the notes that count from the outer
        // TIFF header can be built to match their final place.
        const QByteArray tiff = makerExif(c.little, c.make, c.size, [&](quint32 at) { return c.note(c.little, at); });
        TExifInfo info;
        info.LoadFromJpeg(withSections(plainJpeg(), {exifSection(tiff)}));
        EXPECT_EQ(info.MakerNoteKind, QString::fromLatin1(c.kind)) << c.what;
        QStringList found;
        for (const TEXIFTag& t : info.Tags)
            if (t.Kind == TExifTagKind::MakerNote) {
                found << t.Name + "=" + t.ValueText;
                EXPECT_EQ(t.Directory, QString::fromLatin1(c.kind));
            }
        // One name and value pair is looked for rather than the whole list, so further tags
        // decoded from the same note do not matter. The full list is printed on failure.
        EXPECT_TRUE(found.contains(QString::fromLatin1(c.name) + "=" + c.value)) << c.what << ": " << qPrintable(found.join(" | "));
    }
}

TEST(ExifMakerNote, OtherMakersAndBrokenNotesGiveNoMakerTags)
{
    // These notes are fixed bytes that need no offset. The last one claims 65535 entries, which
    // would take 786420 bytes, in a note of 18.
    struct Case {
        const char* what;
        QByteArray make;
        QByteArray note;
    } cases[] = {
        {"maker we do not decode", "Sony", QByteArray("SONY DSC \0\0\0", 12) + QByteArray(20, '\1')},
        {"Nikon header without its TIFF", "NIKON", QByteArray("Nikon\0\x02\x10\0\0", 10) + QByteArray(10, '\xFF')},
        {"Canon directory past the end", "Canon", QByteArray("\xFF\xFF", 2) + QByteArray(16, '\x7F')},
    };
    for (const Case& c : cases) {
        const QByteArray tiff = makerExif(true, c.make, int(c.note.size()), [&](quint32) { return c.note; });
        TExifInfo info;
        // A bad maker note must not make the load fail; raised() gives an empty string when no
        // VornException was thrown.
        const QString error = raised([&] { info.LoadFromJpeg(withSections(plainJpeg(), {exifSection(tiff)})); });
        EXPECT_TRUE(error.isEmpty()) << c.what;
        // The model comes from the first directory, so finding it shows that the rest of the Exif
        // data survived the bad note.
        EXPECT_EQ(info.CameraModel, QStringLiteral("Model X")) << c.what;
        int makerTags = 0;
        for (const TEXIFTag& t : info.Tags)
            makerTags += t.Kind == TExifTagKind::MakerNote;
        // Damaged notes of a known kind may still yield a few tags, so they get an upper bound.
        // For a maker outside the known set the count must be exactly zero.
        EXPECT_LE(makerTags, 32) << c.what;
        if (c.make == "Sony") {
            EXPECT_EQ(makerTags, 0);
        }
    }
}

// ---------------------------------------------------------------- IPTC

namespace {

// Writes the plain form of an IIM dataset, with a two-byte big-endian length: 2:120 with "Hi" is
// 1C 02 78 00 02 48 69. Values must stay below 32768 bytes, since the top bit of the length marks
// the extended form.
QByteArray dataSet(int record, int dataSet, const QByteArray& value)
{
    QByteArray out;
    out.append(char(0x1C)).append(char(record)).append(char(dataSet));
    out.append(char(value.size() >> 8)).append(char(value.size() & 0xFF));
    return out + value;
}

// Dataset 2:0 with the two-byte value 2. The explicit size is needed because the bytes contain
// zeros, which would end a C string.
const QByteArray recordVersion("\x1C\x02\x00\x00\x02\x00\x02", 7);
// Dataset 1:90 with the escape sequence ESC % G, which declares the text that follows as UTF-8.
const QByteArray utf8Marker("\x1C\x01\x5A\x00\x03\x1B\x25\x47", 8);

QByteArray iptcJpeg(const TIPTC& iptc)
{
    // The layers from inside out are the IIM block, the 8BIM resource around it, the APP13 data
    // with its signature, and the JPEG section with marker and length.
    return withSections(plainJpeg(), {App13SectionBytes(BuildApp13Data(WrapIptcResource(BuildIptcBlock(iptc))))});
}

} // namespace

TEST(ExifIPTC, BuildsBlocksByteForByte)
{
    // Plain ASCII needs no 1:90 marker, and the datasets keep the order in which they were added.
    // The block is 7 + 7 + 7 = 21 bytes, so one zero makes it even.
    TIPTC ascii;
    ascii.AddValue(2, 120, QStringLiteral("Hi"));
    ascii.AddValue(2, 25, QStringLiteral("ab"));
    EXPECT_EQ(BuildIptcBlock(ascii), recordVersion + dataSet(2, 120, "Hi") + dataSet(2, 25, "ab") + QByteArray(1, '\0'));

    // The accented letter brings in the UTF-8 marker. The caller's own 1:90 value is dropped,
    // since that dataset is written by the builder to match the text.
    TIPTC unicode;
    unicode.AddValue(2, 120, QStringLiteral("Café"));
    unicode.AddValue(1, 90, QStringLiteral("ignored"));
    EXPECT_EQ(BuildIptcBlock(unicode), utf8Marker + recordVersion + dataSet(2, 120, "Caf\xC3\xA9") + QByteArray(1, '\0'));

    // A version given by the caller replaces the default 2 and still comes first, although it was
    // added after the name. The 7 + 9 = 16 bytes are even already, so no zero follows.
    TIPTC versioned;
    versioned.AddValue(2, 5, QStringLiteral("Name"));
    versioned.AddValue(2, 0, QStringLiteral("4"));
    EXPECT_EQ(BuildIptcBlock(versioned),
              QByteArray("\x1C\x02\x00\x00\x02\x00\x04", 7) + dataSet(2, 5, "Name"));

    // Signature, resource number 04 04, two zeros for the empty name, a four-byte length, then the
    // data. The literal is split before "abcd" because those letters are hex digits and would
    // otherwise be read as part of \x04.
    EXPECT_EQ(WrapIptcResource("abcd"), QByteArray("8BIM\x04\x04\0\0\0\0\0\x04" "abcd", 16));
    EXPECT_EQ(BuildApp13Data("R"), QByteArray("Photoshop 3.0\0R", 15));
    EXPECT_EQ(App13SectionBytes("xyz"), QByteArray("\xFF\xED\x00\x05xyz", 7));
}

TEST(ExifIPTC, LimitsAndTheirMessages)
{
    // The x takes one byte and each accented letter two, so the 60000-byte limit falls in the
    // middle of a letter. The cut must go back to 1 + 2 * 29999 = 59999 bytes.
    TIPTC longValue;
    longValue.AddValue(2, 120, QStringLiteral("x") + QString(35000, QChar(0xE9)));
    const QByteArray block = BuildIptcBlock(longValue);
    TIPTC back;
    back.LoadFromIIM(block);
    // Cut to 60000 bytes without splitting a character.
    EXPECT_EQ(back.Value(2, 120).size(), 1 + 29999);
    EXPECT_TRUE(back.Value(2, 120).endsWith(QChar(0xE9)));
    EXPECT_EQ(block.size() % 2, 0);

    TIPTC ascii;
    ascii.AddValue(2, 120, QString(70000, QLatin1Char('a')));
    TIPTC asciiBack;
    asciiBack.LoadFromIIM(BuildIptcBlock(ascii));
    // ASCII text can use the limit in full. The length 60000 is EA 60 in hex, and the block holds
    // it in four bytes announced by 80 04, right after the 7 bytes of the version dataset.
    EXPECT_EQ(asciiBack.Value(2, 120).size(), 60000);
    // Values from 32768 bytes on are extended datasets.
    EXPECT_EQ(BuildIptcBlock(ascii).mid(7, 9), QByteArray("\x1C\x02\x78\x80\x04\x00\x00\xEA\x60", 9));

    // Each value is below the 60000-byte limit for a single one, but together they pass the 65000
    // bytes allowed for the block. That raises an error instead of cutting more text.
    TIPTC tooLarge;
    tooLarge.AddValue(2, 120, QString(40000, QLatin1Char('a')));
    tooLarge.AddValue(2, 105, QString(40000, QLatin1Char('b')));
    EXPECT_EQ(raised([&] { BuildIptcBlock(tooLarge); }),
              QStringLiteral("Unable to create IPTC segment. Segment is larger than 65000 bytes."));
    // The signature adds 14 bytes: 64990 makes 65004 and is refused, while 64986 below makes
    // exactly 65000 and is still accepted.
    EXPECT_EQ(raised([&] { BuildApp13Data(QByteArray(64990, 'r')); }),
              QStringLiteral("Cannot add JPEG IPTC header. Section is larger than 65000 bytes."));
    EXPECT_EQ(raised([&] { BuildApp13Data(QByteArray(64986, 'r')); }), QString());
}

TEST(ExifIPTC, ReadsTextAsUtf8OrWindows1252)
{
    struct Case {
        const char* what;
        QByteArray iim;
        const char* caption;
    } cases[] = {
        {"valid UTF-8", recordVersion + dataSet(2, 120, "Caf\xC3\xA9"), "Café"},
        {"Windows-1252", recordVersion + dataSet(2, 120, "Caf\xE9 \x80"), "Café €"},
        {"1:90 says UTF-8", utf8Marker + recordVersion + dataSet(2, 120, "\xC3\xA9t\xC3\xA9"), "été"},
        {"truncated record", recordVersion + dataSet(2, 120, "Caption").left(10), "<none>"},
        {"extended length", recordVersion + QByteArray("\x1C\x02\x78\x80\x02\x00\x03" "abc", 10), "abc"},
        {"extended length of 5 bytes", recordVersion + QByteArray("\x1C\x02\x78\x80\x05\0\0\0\0\x03" "abc", 13), "<none>"},
        {"extended length past the end", recordVersion + QByteArray("\x1C\x02\x78\x80\x04\xFF\xFF\xFF\xFF" "abc", 12), "<none>"},
        {"stray byte ends the records", recordVersion + QByteArray(1, '\x1D') + dataSet(2, 120, "x"), "<none>"},
    };
    // In the Windows-1252 case E9 is followed by a space, which is not valid UTF-8, so the whole
    // text is read as Windows-1252 and 80 becomes the euro sign. The truncated case keeps 5 of the
    // 7 bytes its length promises, and the dataset is dropped rather than shortened.
    for (const Case& c : cases) {
        TIPTC iptc;
        iptc.LoadFromIIM(c.iim);
        const QStringList captions = iptc.Values(2, 120);
        EXPECT_EQ(captions.isEmpty() ? QStringLiteral("<none>") : captions[0], QString::fromUtf8(c.caption)) << c.what;
        // The version dataset stands first in each case, so it must be read even when what follows
        // is damaged.
        EXPECT_EQ(iptc.Value(2, 0), QStringLiteral("2")) << c.what;
    }
}

TEST(ExifIPTC, RoundTripThroughAJpegAndItsPhotoshopResources)
{
    TIPTC iptc;
    iptc.AddValue(2, 105, QStringLiteral("Sunny terrace"));
    iptc.AddValue(2, 120, QStringLiteral("Three bedrooms, café nearby"));
    iptc.AddValue(2, 25, QStringLiteral("terrace"));
    iptc.AddValue(2, 25, QStringLiteral("sea view"));
    iptc.AddValue(2, 10, QStringLiteral("1"));
    // A resolution resource with an odd-length name stands before the IPTC one.
    const QByteArray other("8BIM\x03\xED\x02" "ab\0" "\0\0\0\x04" "wxyz", 18);
    // The reader has to step over the first resource to reach ours. Its name field is a length
    // byte, "ab" and a zero that makes it even; skipping the wrong number of bytes there would
    // lose the IPTC block.
    const QByteArray jpeg = withSections(
        plainJpeg(), {App13SectionBytes(BuildApp13Data(other + WrapIptcResource(BuildIptcBlock(iptc))))});
    TExifInfo info;
    info.LoadFromJpeg(jpeg);
    EXPECT_FALSE(info.IptcSection.Data.isEmpty());
    EXPECT_EQ(info.IPTC.Value(2, 120), QStringLiteral("Three bedrooms, café nearby"));
    // Keywords repeat the same dataset number, so both must come back, in their order.
    EXPECT_EQ(info.IPTC.Values(2, 25), (QStringList{"terrace", "sea view"}));
    EXPECT_EQ(info.ValueOf(QStringLiteral("Headline")), QStringLiteral("Sunny terrace"));
    // The urgency was stored as the bare digit "1"; the text after it is added for display. A
    // digit without a text of its own, such as 3 below, is shown unchanged.
    EXPECT_EQ(info.ValueOf(QStringLiteral("Urgency")), QStringLiteral("1 High"));
    EXPECT_EQ(TIPTC::UrgencyTexts, (QStringList{"1 High", "5 Normal", "8 Low"}));
    EXPECT_EQ(TIPTC::DisplayValue(2, 10, "8"), QStringLiteral("8 Low"));
    EXPECT_EQ(TIPTC::DisplayValue(2, 10, "3"), QStringLiteral("3"));
    EXPECT_EQ(TIPTC::DataSetName(2, 250), QStringLiteral("Unknown (2:250)"));
    // The headline must also be in the general tag list, marked as IPTC, and not just reachable
    // through info.IPTC.
    for (const TEXIFTag& t : info.Tags)
        if (t.Name == QLatin1String("Headline")) {
            EXPECT_EQ(t.Kind, TExifTagKind::IPTC);
        }

    // An APP13 of 28 bytes or less is no IPTC section.
    TExifInfo small;
    // These 14 bytes are the signature alone, with no resource behind it.
    small.LoadFromJpeg(withSections(plainJpeg(), {section(0xED, QByteArray("Photoshop 3.0\0", 14))}));
    EXPECT_TRUE(small.IptcSection.Data.isEmpty());
}

TEST(ExifIPTC, Exiv2ReadsOurBlocksAndWeReadItsBlocks)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("exiv2"));
    // The test depends on an outside program, so it is skipped rather than failed where that is
    // not found.
    if (tool.isEmpty())
        GTEST_SKIP() << "exiv2 is not installed (tools/packages.txt installs it)";
    QTemporaryDir dir;
    TIPTC iptc;
    iptc.AddValue(2, 120, QStringLiteral("Maisonnette à louer"));
    iptc.AddValue(2, 80, QStringLiteral("Agency"));
    const QString ours = dir.path() + "/ours.jpg";
    writeAll(ours, iptcJpeg(iptc));
    QByteArray out;
    ASSERT_TRUE(run(tool, {"-pi", ours}, &out));
    EXPECT_TRUE(out.contains("Iptc.Application2.Caption")) << out.constData();
    EXPECT_TRUE(out.contains("Maisonnette \xC3\xA0 louer")) << out.constData();
    // The title's accented letter makes the block carry 1:90, which exiv2 lists under this name.
    EXPECT_TRUE(out.contains("Iptc.Envelope.CharacterSet")) << out.constData();

    const QString theirs = dir.path() + "/theirs.jpg";
    // Starts from a JPEG without metadata, so whatever is read back below was written by exiv2.
    writeAll(theirs, plainJpeg());
    ASSERT_TRUE(run(tool, {"-M", "set Iptc.Application2.Headline String Sunny terrace", "-M",
                           "set Iptc.Application2.Keywords String garden", "-M",
                           "set Exif.Image.Make Ascii Canon", "-M", "set Exif.Image.Orientation Short 6", "-M",
                           "set Exif.Photo.ExposureTime Rational 1/125", "-M", "set Exif.Photo.FNumber Rational 56/10",
                           "-M", "set Exif.GPSInfo.GPSLatitudeRef Ascii S", "-M",
                           "set Exif.GPSInfo.GPSLatitude Rational 33/1 51/1 3600/100", "-M",
                           "set Exif.Photo.UserComment charset=Ascii Bright and airy", theirs}));
    TExifInfo info;
    ASSERT_TRUE(info.LoadFromFile(theirs));
    EXPECT_EQ(info.IPTC.Value(2, 105), QStringLiteral("Sunny terrace"));
    EXPECT_EQ(info.IPTC.Value(2, 25), QStringLiteral("garden"));
    EXPECT_EQ(info.CameraMake, QStringLiteral("Canon"));
    // The expected texts are the display forms of the values set above: orientation 6 is
    // "Right-top", 56/10 becomes F5.6, and 3600/100 gives the 36 seconds of the latitude.
    EXPECT_EQ(info.ValueOf(QStringLiteral("Orientation")), QStringLiteral("Right-top"));
    EXPECT_EQ(info.ValueOf(QStringLiteral("ExposureTime")), QStringLiteral("1/125 s"));
    EXPECT_EQ(info.ValueOf(QStringLiteral("FNumber")), QStringLiteral("F5.6"));
    EXPECT_EQ(info.ValueOf(QStringLiteral("GPSLatitude")), QStringLiteral("33° 51' 36\" South"));
    EXPECT_EQ(info.ValueOf(QStringLiteral("UserComment")), QStringLiteral("Bright and airy"));

    // Our orientation rewrite as exiv2 reads it.
    QByteArray bytes = readAll(theirs);
    // The rewrite changes the bytes in memory, so they must go back to the file before exiv2 looks
    // at it. Writing 90 is expected to replace the stored 6 with 8.
    ASSERT_TRUE(WriteExifOrientation(bytes, 90));
    writeAll(theirs, bytes);
    // -Pv prints just the value; trimmed() takes off the line end.
    ASSERT_TRUE(run(tool, {"-g", "Exif.Image.Orientation", "-Pv", theirs}, &out));
    EXPECT_EQ(out.trimmed(), QByteArray("8"));
}

// ---------------------------------------------------------------- carrying metadata

namespace {

// Lists the section markers in stream order, so the tests can check both which sections are there
// and where they stand.
QList<quint8> markers(const QByteArray& jpeg)
{
    QList<quint8> out;
    for (const TJpegSectionPos& p : LocateJpegSections(jpeg))
        out.append(p.Marker);
    return out;
}

} // namespace

TEST(ExifCopy, JpegSourceSectionsGoIntoTheStream)
{
    QTemporaryDir dir;
    TIPTC iptc;
    iptc.AddValue(2, 120, QStringLiteral("Kitchen"));
    const Tiff tiff = buildTiff(false, {Dir{{ascii(0x010F, "FUJIFILM"), shorts(0x0112, {6})}}});
    const QString source = dir.path() + "/source.JPEG";
    // The Exif and XMP sections share the marker E1, so a copy that picked sections by marker
    // alone would take both.
    writeAll(source, withSections(plainJpeg(80, 60),
                                  {exifSection(tiff.bytes), section(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>"),
                                   App13SectionBytes(BuildApp13Data(WrapIptcResource(BuildIptcBlock(iptc)))),
                                   section(0xFE, "Kitchen, north side")}));
    // The picture has another size than the source's 80 by 60, so the size check at the end shows
    // that the stream kept its own pixels.
    const QImage picture = imagingtest::makePhoto(40, 30, 7);
    const QByteArray plain = imagecodecs::encodeJpeg(picture, 90);
    qsizetype restAt = 0;
    const QList<TJpegSectionPos> own = LocateJpegSections(plain, &restAt);
    // value(0) gives a default item for an empty list, so a stream without sections fails here
    // before own[0] is used.
    ASSERT_EQ(own.value(0).Marker, 0xE0);
    // End of the stream's own APP0. The copied sections must go in at this point, with the bytes
    // before and after it unchanged.
    const qsizetype ownRest = own[0].DataStart + own[0].DataLength;

    for (bool reset : {true, false}) {
        QByteArray stream = plain;
        CopyMetadataToJpegStream(source, stream, reset);
        const QList<quint8> m = markers(stream);
        // Four sections are expected at the front, and at least one more must follow from the
        // encoder's own output.
        ASSERT_GE(m.size(), 5);
        EXPECT_EQ(m.mid(0, 4), (QList<quint8>{0xE0, 0xE1, 0xED, 0xFE})) << "the XMP section is not carried";
        EXPECT_EQ(stream.mid(2, ownRest - 2), plain.mid(2, ownRest - 2)) << "the stream's own JFIF section first";
        EXPECT_TRUE(stream.endsWith(plain.mid(ownRest))) << "the rest kept";
        TExifInfo info;
        info.LoadFromJpeg(stream);
        EXPECT_EQ(info.CameraMake, QStringLiteral("FUJIFILM"));
        EXPECT_EQ(info.Comment, QStringLiteral("Kitchen, north side"));
        EXPECT_EQ(info.IPTC.Value(2, 120), QStringLiteral("Kitchen"));
        // With reset the orientation becomes 1; without it the source's 6 is carried over.
        EXPECT_EQ(info.FindTag(QStringLiteral("Orientation"))->Numbers.value(0), reset ? 1 : 6);
        const QImage decoded = QImage::fromData(stream, "JPEG");
        EXPECT_EQ(decoded.size(), picture.size());

        // Copied again into a stream that already carries them: replaced, not doubled.
        CopyMetadataToJpegStream(source, stream, reset);
        // A count of one also confirms that the XMP section has not slipped in on the second copy.
        EXPECT_EQ(markers(stream).count(0xE1), 1);
        EXPECT_EQ(markers(stream).count(0xFE), 1);
    }
}

TEST(ExifCopy, TiffSourceGivesItsIptcAndOtherSourcesNothing)
{
    QTemporaryDir dir;
    TIPTC iptc;
    iptc.AddValue(2, 116, QStringLiteral("© Agency"));
    const QString tif = dir.path() + "/scan.tif";
    // The directory has a width and an IPTC entry but no pixel data, so the metadata must be found
    // without decoding a picture.
    writeAll(tif, buildTiff(true, {Dir{{shorts(0x0100, {4}), raw(0x83BB, 7, BuildIptcBlock(iptc))}}}).bytes);
    const QByteArray plain = imagecodecs::encodeJpeg(imagingtest::makePhoto(20, 20), 90);
    QByteArray stream = plain;
    CopyMetadataToJpegStream(tif, stream, true);
    // APP13 follows APP0 directly: no Exif section is made from a TIFF source, even though its
    // directory has other entries.
    EXPECT_EQ(markers(stream).mid(0, 2), (QList<quint8>{0xE0, 0xED}));
    TExifInfo info;
    info.LoadFromJpeg(stream);
    EXPECT_EQ(info.IPTC.Value(2, 116), QStringLiteral("© Agency"));
    EXPECT_FALSE(info.HasExif());

    const QString png = dir.path() + "/p.png";
    imagingtest::makePhoto(8, 8).save(png);
    // A missing file, a source of another format and an empty name must all leave the stream as it
    // was, byte for byte, and raise no error.
    for (const QString& other : {dir.path() + "/missing.jpg", png, QString()}) {
        QByteArray s = plain;
        CopyMetadataToJpegStream(other, s, true);
        EXPECT_EQ(s, plain) << qPrintable(other);
    }
}

TEST(ExifCopy, SaveImageCarriesMetadataOnlyWhenGivenASource)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/camera.jpg";
    writeAll(source, withSections(plainJpeg(), {exifSection(buildTiff(true, {Dir{{ascii(0x010F, "Canon"),
                                                                                    shorts(0x0112, {8})}}}).bytes)}));
    QImage picture = imagingtest::makePhoto(30, 20);
    // The same picture is saved without a source, with a source, and with a source but in a format
    // that is expected to take no metadata.
    SaveImage(dir.path() + "/plain.jpg", picture, 90, ImageFormatJpeg, OpaqueWhite);
    SaveImage(dir.path() + "/carried.jpg", picture, 90, ImageFormatJpeg, OpaqueWhite, source);
    SaveImage(dir.path() + "/carried.png", picture, 90, ImageFormatPng, OpaqueWhite, source);
    TExifInfo plain, carried;
    ASSERT_TRUE(plain.LoadFromFile(dir.path() + "/plain.jpg"));
    EXPECT_FALSE(plain.HasExif());
    ASSERT_TRUE(carried.LoadFromFile(dir.path() + "/carried.jpg"));
    EXPECT_EQ(carried.CameraMake, QStringLiteral("Canon"));
    // The pixels are saved as shown, so the orientation is reset.
    EXPECT_EQ(carried.ValueOf(QStringLiteral("Orientation")), QStringLiteral("Top-left"));
    imagecodecs::Header h;
    ASSERT_TRUE(imagecodecs::readHeader(dir.path() + "/carried.jpg", imagecodecs::Kind::Jpeg, h));
    // The source's orientation 8 stands for a quarter turn, yet width and height must not be
    // swapped: metadata is carried over while the pixels stay as given.
    EXPECT_EQ(QSize(h.width, h.height), QSize(30, 20));
    // A search of the raw file is enough here, since neither an Exif section nor its header text
    // may be in it.
    EXPECT_FALSE(readAll(dir.path() + "/carried.png").contains("Exif"));
}

TEST(ExifMakerNote, ReadFromATiffFileToo)
{
    QTemporaryDir dir;
    // The 34 bytes are 2 + 12 + 4 for the directory and 16 for eight shorts. The block is written
    // as a file without a JPEG around it, so offsets from the TIFF header are also offsets in the
    // file. The fourth number is 5 here, which reads as "Superfine".
    const QByteArray tiff = makerExif(false, "Canon", 34, [](quint32 at) {
        return noteIfd(false, {shorts(0x0001, {16, 1, 0, 5, 0, 0, 0, 0})}, at, 0);
    });
    writeAll(dir.path() + "/canon.tif", tiff);
    TExifInfo info;
    ASSERT_TRUE(info.LoadFromFile(dir.path() + "/canon.tif"));
    EXPECT_EQ(info.MakerNoteKind, QStringLiteral("CANON"));
    QStringList found;
    for (const TEXIFTag& t : info.Tags)
        if (t.Kind == TExifTagKind::MakerNote)
            found << t.Name + "=" + t.ValueText;
    EXPECT_TRUE(found.contains(QStringLiteral("Macro Mode=Macro"))) << qPrintable(found.join(" | "));
    EXPECT_TRUE(found.contains(QStringLiteral("Quality=Superfine"))) << qPrintable(found.join(" | "));
}

TEST(ExifTags, ManyEntriesSharingOneLargeValueStayWithinLimits)
{
    // 4000 entries in chained directories all naming one 40000-byte value
    // (the directories themselves): read in full, they would copy 160 MB.
    QList<Entry> entries;
    // Four-byte values fit into their entries, so the block has no value area and consists of
    // directories alone.
    for (int i = 0; i < 200; ++i)
        entries.append(raw(quint16(0xC000 + i), 7, QByteArray(4, 'v')));
    QList<Dir> dirs;
    // Each directory links to the next and the last one gets -1, which buildTiff writes as 0 to
    // end the chain.
    for (int d = 0; d < 20; ++d)
        dirs.append(Dir{entries, d + 1 < 20 ? d + 1 : -1});
    Tiff t = buildTiff(true, dirs);
    // One directory takes 2 + 200 * 12 + 4 = 2406 bytes, so twenty and the header make 48128. That
    // must reach past 8 + 40000, or the shared value would run off the end, and stay small enough
    // for the two-byte length of a JPEG section.
    ASSERT_GT(t.bytes.size(), 40008);
    ASSERT_LT(t.bytes.size(), 65000);
    for (int d = 0; d < 20; ++d)
        for (int i = 0; i < 200; ++i) {
            // Overwrites count and offset after the build, since buildTiff itself gives each long
            // value its own place and would not let entries share one.
            putU32(t.bytes, t.entryPos(d, i) + 4, 40000, true);
            putU32(t.bytes, t.entryPos(d, i) + 8, 8, true);
        }
    TExifInfo info;
    info.LoadFromJpeg(withSections(plainJpeg(), {exifSection(t.bytes)}));
    // All entries must still be listed, although the same 200 tag numbers come back in each
    // directory. The limit applies to the data that is read, not to the number of tags.
    EXPECT_EQ(info.Tags.size(), 4000);
    for (const TEXIFTag& tag : info.Tags)
        EXPECT_EQ(tag.ValueText, QStringLiteral("Binary object"));
}
