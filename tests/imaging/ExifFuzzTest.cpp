// Every metadata reader on damaged copies of rich pictures: lengths past the
// end, offsets out of range or looping, overflowing counts. Run under the
// sanitizers, a read outside a buffer fails the test; an endless loop times
// it out. VORN_FUZZ_ITERATIONS sets the number of damaged copies.
#include "ExifTestSupport.h"
#include "Exifrotation.h"
#include "ExifUtils.h"
#include "IPTCUtils.h"
#include "ImageCodecs.h"
#include "ImgUtils.h"
#include "QvExif.h"
#include "VornException.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace exiftest;

namespace {

// Built with the library's own writer so that it is valid before any damage. It goes into the
// pictures twice over, as a TIFF entry and in the APP13 section, so both ways to the IPTC parser
// are covered.
QByteArray iimBlock()
{
    TIPTC iptc;
    iptc.AddValue(2, 120, QStringLiteral("Caption é"));
    iptc.AddValue(2, 25, QStringLiteral("one"));
    iptc.AddValue(2, 10, QStringLiteral("5"));
    return BuildIptcBlock(iptc);
}

QByteArray richTiff(bool little)
{
    // The second argument of pointer() is an index into the list given to buildTiff below: 1 is
    // exif, 2 is gps and 4 is interop. The closing 3 chains ifd1 as the next directory.
    const Dir ifd0{{ascii(0x010F, "Canon"), shorts(0x0112, {6}), rationals(0x011A, {72, 1}),
                    raw(0x83BB, 7, iimBlock()), pointer(0x8769, 1), pointer(0x8825, 2)},
                   3};
    // The length 12 is given because the text contains zero bytes: 8 for the character code
    // "UNICODE" with its terminator and 4 for "Hi" in 16-bit units.
    const Dir exif{{rationals(0x829A, {1, 250}), srationals(0x9201, {8, 1}), raw(0x9286, 7, QByteArray("UNICODE\0H\0i\0", 12)),
                    raw(0x9000, 7, "0220"), shorts(0x9209, {0x19}), pointer(0xA005, 4)}};
    const Dir gps{{ascii(1, "N"), rationals(2, {51, 1, 30, 1, 2646, 100}), rationals(7, {14, 1, 5, 1, 9, 1}),
                   raw(0, 1, QByteArray("\2\2\0\0", 4))}};
    const Dir ifd1{{shorts(0x0103, {6}), raw(0x1234, 12, QByteArray(8, '\x40'))}};
    const Dir interop{{ascii(1, "R98"), raw(2, 7, "0100")}};
    return buildTiff(little, {ifd0, exif, gps, ifd1, interop}).bytes;
}

QList<QByteArray> seeds()
{
    // A picture of 8 by 8 pixels keeps the image data short, so more of the random faults land in
    // the metadata.
    const QByteArray tiny = plainJpeg(8, 8);
    const QByteArray app13 = App13SectionBytes(BuildApp13Data(WrapIptcResource(iimBlock())));
    // The makers count offsets differently. The Canon and Olympus notes use their place in the
    // TIFF block, passed as at, while the Nikon note carries a TIFF header of its own and the
    // Fujifilm note counts from its own start.
    const QByteArray canon = makerExif(true, "Canon", 34, [](quint32 at) {
        return noteIfd(true, {shorts(0x0001, {16, 1, 0, 3, 0, 0, 0, 0})}, at, 0);
    });
    const QByteArray nikon = makerExif(false, "NIKON CORPORATION", 54, [](quint32) {
        return QByteArray("Nikon\0\x02\x10\0\0", 10) + QByteArray("MM\0\x2A\0\0\0\x08", 8)
            + noteIfd(false, {shorts(0x0002, {0, 200}), ascii(0x0004, "FINE ")}, 8, 0);
    });
    const QByteArray olympus = makerExif(true, "OLYMPUS", 38, [](quint32 at) {
        return QByteArray("OLYMP\0\x01\0", 8) + noteIfd(true, {shorts(0x0201, {2}), shorts(0x0202, {1})}, at + 8, 0);
    });
    const QByteArray fuji = makerExif(true, "FUJIFILM", 38, [](quint32) {
        return QByteArray("FUJIFILM\x0C\0\0\0", 12) + noteIfd(true, {ascii(0x1000, "NORMAL ")}, 12, 0);
    });
    return {
        withSections(tiny, {exifSection(richTiff(true)), app13, section(0xFE, "comment")}),
        withSections(tiny, {exifSection(richTiff(false))}),
        withSections(tiny, {exifSection(canon)}),
        withSections(tiny, {exifSection(nikon), app13}),
        withSections(tiny, {exifSection(olympus)}),
        withSections(tiny, {exifSection(fuji)}),
    };
}

// A few random faults of the kinds that matter: bytes, 16- and 32-bit
// fields set to extremes, truncation, a repeated chunk.
QByteArray damage(QByteArray bytes, QRandomGenerator& rng)
{
    // One to six faults. The loop ends early once eight bytes or fewer remain, which also keeps
    // bounded() from being called with an empty range.
    const int faults = 1 + int(rng.bounded(6));
    for (int f = 0; f < faults && bytes.size() > 8; ++f) {
        const qsizetype at = qsizetype(rng.bounded(quint32(bytes.size())));
        switch (rng.bounded(7)) {
        case 0: bytes[at] = char(rng.bounded(256)); break;
        case 1: bytes[at] = char(bytes[at] ^ (1 << rng.bounded(8))); break;
        case 2: {
            static const quint32 extremes[] = {0, 1, 2, 7, 8, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF8, 0x10000};
            const quint32 v = extremes[rng.bounded(int(std::size(extremes)))];
            // The low byte goes first whatever the picture's byte order, so 0x10000 reads as 256
            // in a Motorola block. Near the end only the bytes that fit are written.
            for (int k = 0; k < 4 && at + k < bytes.size(); ++k)
                bytes[at + k] = char(v >> (8 * k));
            break;
        }
        case 3:
            if (at + 1 < bytes.size()) {
                bytes[at] = char(0xFF);
                bytes[at + 1] = char(0xFF);
            }
            break;
        // The position is always below the size, so this really shortens the data, but at least 4
        // bytes stay.
        case 4: bytes.truncate(std::max<qsizetype>(at, 4)); break;
        case 5: {
            // Repeats up to 63 bytes. Everything behind them moves by n, so stored offsets and
            // lengths no longer match.
            const qsizetype n = std::min<qsizetype>(qsizetype(rng.bounded(64)), bytes.size() - at);
            bytes.insert(at, bytes.mid(at, n));
            break;
        }
        default: bytes[at] = 0; break;
        }
    }
    return bytes;
}

int iterations()
{
    // An unset or non-numeric variable gives 0, which selects the default below, as a negative
    // number does.
    const int n = qEnvironmentVariableIntValue("VORN_FUZZ_ITERATIONS");
    return n > 0 ? n : 3000;
}

} // namespace

TEST(ExifFuzz, DamagedJpegMetadataIsReadSafely)
{
    QTemporaryDir dir;
    const QList<QByteArray> base = seeds();
    const QByteArray plain = plainJpeg(8, 8);
    // A fixed seed gives the same faults on each run, so a failure can be repeated. The generator
    // runs on from copy to copy, so copy i depends on all the earlier ones.
    QRandomGenerator rng(20240506);
    // Counts both outcomes for the check at the end. With 3000 copies, 601 reads against 2399
    // refusals would just pass, as 2399 / 4 is 599.
    int read = 0, refused = 0;
    for (int i = 0; i < iterations(); ++i) {
        const QByteArray bytes = damage(base[i % base.size()], rng);
        try {
            ReadJpegSections(bytes);
        } catch (const VornException& e) {
            // Only this message is accepted. An exception of another type is not caught and fails
            // the test.
            EXPECT_EQ(e.message(), QStringLiteral("Invalid Jpeg section marker. Jpeg section does not start with $FF."));
        }
        try {
            TExifInfo info;
            info.LoadFromJpeg(bytes);
            ++read;
            for (const TEXIFTag& t : info.Tags)
                EXPECT_FALSE(t.Name.isEmpty());
        } catch (const VornException& e) {
            EXPECT_TRUE(e.message().startsWith(QLatin1String("Unable to load IPTC information. "))) << qPrintable(e.message());
            ++refused;
        }
        try {
            QByteArray copy = bytes;
            WriteExifOrientation(copy, 90);
            // The value is overwritten in place, so a changed length would mean that other data
            // was moved.
            EXPECT_EQ(copy.size(), bytes.size());
        } catch (const VornException&) {
        }
        // The TIFF block and the IPTC records on their own.
        const qsizetype exif = bytes.indexOf("Exif");
        if (exif >= 0) {
            // Skips "Exif" and its two zero bytes. If the data ends there, mid() gives an empty
            // array, and the reader must still answer with a valid orientation.
            const QByteArray tiff = bytes.mid(exif + 6);
            const int o = ReadExifOrientation(reinterpret_cast<const uchar*>(tiff.constData()), tiff.size());
            EXPECT_TRUE(o >= 1 && o <= 8);
        }
        const qsizetype ps = bytes.indexOf("Photoshop 3.0");
        if (ps >= 0) {
            TIPTC iptc;
            iptc.LoadFromIIM(ReadPhotoshopIptc(bytes.mid(ps)));
            // Starts inside the block without going through ReadPhotoshopIptc, so the record
            // parser meets damaged bytes directly, in an object that may already hold records.
            iptc.LoadFromIIM(bytes.mid(ps + 26));
        }
        // The readers that need a file run on every 25th copy only, 120 of the default 3000, to
        // limit disk work.
        if (i % 25 == 0) {
            const QString file = dir.path() + "/fuzz.jpg";
            {
                // The inner scope closes the file, so all bytes are written out before the readers
                // open it.
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(bytes);
            }
            QByteArray stream = plain;
            try {
                CopyMetadataToJpegStream(file, stream, true);
            } catch (const VornException&) {
            }
            imagecodecs::Header h;
            try {
                imagecodecs::readHeader(file, imagecodecs::Kind::Jpeg, h);
                // The result of readHeader is ignored on purpose of this check: the orientation
                // must be in range even when it returns false.
                EXPECT_TRUE(h.orientation >= 1 && h.orientation <= 8);
            } catch (const VornException&) {
            }
        }
    }
    // The damage is mild enough that most copies still read.
    EXPECT_GT(read, refused / 4);
}

TEST(ExifFuzz, DamagedTiffFilesAreReadSafely)
{
    QTemporaryDir dir;
    const QList<QByteArray> base = {richTiff(true), richTiff(false)};
    QRandomGenerator rng(77);
    const QString file = dir.path() + "/fuzz.tif";
    // Each round writes a file, so a fifth of the count is used, 600 by default, but never fewer
    // than 200.
    const int n = std::max(200, iterations() / 5);
    int read = 0;
    for (int i = 0; i < n; ++i) {
        const QByteArray bytes = damage(base[i % 2], rng);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        try {
            TExifInfo info;
            info.LoadFromFile(file);
            ++read;
        } catch (const VornException& e) {
            EXPECT_TRUE(e.message().startsWith(QLatin1String("Unable to load IPTC information. ")));
        }
        // Runs even when loading threw, since this reader works on the bytes alone and must cope
        // with any header.
        const int o = ReadExifOrientation(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
        EXPECT_TRUE(o >= 1 && o <= 8);
    }
    EXPECT_GT(read, 0);
}
