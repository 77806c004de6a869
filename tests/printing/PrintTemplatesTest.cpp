/*
 * Checks the template file format: a 296-byte header followed by the XML body, and the older
 * header whose body starts at 285. Test files are put together byte by byte or written with
 * WriteTemplateFile, then read back both as raw bytes and through ReadVornTemplateHeader. Reading
 * is lenient, giving a new header for content it does not recognise, while stamping refuses a file
 * whose header or body is damaged and must leave it as it was. The last tests cover the listing of
 * template folders and the clearing of old temporary files during a write.
 */
#include <gtest/gtest.h>

#include "PrintTemplates.h"
#include "ReportModel.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The é is given as its two UTF-8 bytes, so the byte comparisons of the body would notice a change
// of encoding. The single band is what the loading test counts.
const QByteArray kBody = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VornReport formatVersion=\"1\">\n"
    " <Page paper=\"A4\"/>\n <Band type=\"title\" height=\"20\"><Label left=\"0\" top=\"0\" width=\"50\" "
    "height=\"8\">Caf\xc3\xa9</Label></Band>\n</VornReport>\n");

// EXPECT is used because ASSERT needs a function returning void. If the file cannot be opened the
// result is empty and the caller's comparison fails as well.
QByteArray readAll(const QString& fileName)
{
    QFile f(fileName);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The file is closed when f goes out of scope, so the bytes are on disk before the caller reads
// them.
void writeAll(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds an old header by hand: a length byte of 18, the magic text from 1, then type, range and
// promoted flag at 26 to 28. Each replace puts in as many bytes as it takes out, so the total size
// stays as allocated. The bytes from 29 on are there to be ignored: if this header were read with
// the newer layout, bytes 28 to 31 would give a version other than 0.
QByteArray v1Header(quint8 type, quint8 range, quint8 promoted)
{
    QByteArray h(VornTemplateHeaderV1Size, '\0');
    h[0] = char(18);
    h.replace(1, 18, VornTemplateMagicV1);
    h[26] = char(type);
    h[27] = char(range);
    h[28] = char(promoted);
    h[29] = char(5);
    h.replace(30, 5, "hello");
    return h;
}

// Fills the header with values that differ from a new one, including the gap, reserved and padding
// bytes. With distinct values there, a byte that is dropped, cleared or moved by reading or
// writing shows up in the comparison.
TVornTemplateHeader sampleHeader()
{
    TVornTemplateHeader h;
    InitVornTemplateHeader(h);
    h.Version = 0x01020304;
    h.TemplateType = ptEnquiries;
    h.PrintRange = prDefinedInTemplate;
    h.PromotedOnly = 0;
    h.Gap = {0xAA, 0xBB};
    h.Reserved = {0xCC, 0xDD};
    h.Padding = {0xEE, 0xFF};
    h.Magic[20] = 0x55;   // unused byte of the magic string
    h.setOriginalName(QStringLiteral("Properties\\Particulars.rtm"));
    return h;
}

} // namespace

// Layout by offset: 0 length of the magic, 1 to 25 its text, 26 and 27 gap, 28 to 31 version, 32
// type, 33 range, 34 promoted, 35 original, 36 and 37 reserved, 38 length of the original name, 39
// to 293 its text, 294 and 295 padding.
TEST(PrintTemplates, NewHeaderBytesAreAsDocumented)
{
    TVornTemplateHeader h;
    InitVornTemplateHeader(h);
    const QByteArray b = h.toBytes();
    ASSERT_EQ(b.size(), 296);
    EXPECT_EQ(quint8(b[0]), 18);
    EXPECT_EQ(b.mid(1, 18), QByteArray("%VornTemplateV210%"));
    // The magic has room for 25 characters and uses 18; the remaining seven are expected to be
    // zero in a new header.
    EXPECT_EQ(b.mid(19, 7), QByteArray(7, '\0'));
    EXPECT_EQ(b.mid(28, 4), QByteArray(4, '\0'));
    EXPECT_EQ(quint8(b[32]), 4);   // TemplateType none
    EXPECT_EQ(quint8(b[33]), 0);   // PrintRange
    EXPECT_EQ(quint8(b[34]), 1);   // PromotedOnly
    EXPECT_EQ(quint8(b[35]), 0);   // Original
    EXPECT_EQ(quint8(b[38]), 0);   // OriginalName empty
    EXPECT_EQ(b.mid(294, 2), QByteArray(2, '\0'));
}

TEST(PrintTemplates, HeaderRoundTripKeepsEveryByteLittleEndian)
{
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/t.rtm");
    const TVornTemplateHeader h = sampleHeader();
    WriteTemplateFile(file, h, kBody);
    const QByteArray bytes = readAll(file);
    ASSERT_EQ(bytes.size(), 296 + kBody.size());
    // The version 0x01020304 is stored with its low byte first, whatever the byte order of the
    // machine.
    EXPECT_EQ(bytes.mid(28, 4), QByteArray("\x04\x03\x02\x01", 4));
    EXPECT_EQ(bytes.mid(26, 2), QByteArray("\xAA\xBB"));
    EXPECT_EQ(bytes.mid(36, 2), QByteArray("\xCC\xDD"));
    EXPECT_EQ(bytes.mid(294, 2), QByteArray("\xEE\xFF"));
    // The name is stored with a length byte in front: 10 characters, a backslash and 15 more make
    // 26, so its text fills bytes 39 to 64.
    EXPECT_EQ(quint8(bytes[38]), 26);
    EXPECT_EQ(bytes.mid(39, 26), QByteArray("Properties\\Particulars.rtm"));
    EXPECT_EQ(bytes.mid(296), kBody);

    TVornTemplateHeader back;
    ReadVornTemplateHeader(file, back);
    EXPECT_EQ(back, h);
    EXPECT_EQ(back.PrintRange, prDefinedInTemplate);
    EXPECT_FALSE(back.promotedOnly());
    EXPECT_EQ(back.originalName(), QStringLiteral("Properties\\Particulars.rtm"));
}

TEST(PrintTemplates, ReadingUnrecognisedContentGivesNewHeader)
{
    const QString dir = TestEnv::makeTempDir();
    TVornTemplateHeader fresh;
    InitVornTemplateHeader(fresh);
    // 120 bytes still hold the whole magic text, so recognising the magic is not enough: a header
    // also has to be complete.
    QByteArray truncatedV2 = sampleHeader().toBytes().left(120);
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"short", QByteArray("%Vorn")},
        {"foreign", QByteArray("object ppReport1: TppReport\n  AutoStop = False\nend\n")},
        {"headerless", kBody},
        {"truncatedV2", truncatedV2},
        {"truncatedV1", v1Header(0, 1, 0).left(100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".rtm");
        writeAll(file, c.content);
        // Starts from a filled header on purpose. If reading simply returned without touching h,
        // the old values would remain and the comparison with fresh would fail.
        TVornTemplateHeader h = sampleHeader();
        ReadVornTemplateHeader(file, h);
        EXPECT_EQ(h, fresh);
        EXPECT_FALSE(IsOriginalTemplate(file));
    }
}

// A missing file is treated differently from an empty one: the empty file in the test above gives
// a new header, this one raises.
TEST(PrintTemplates, MissingFileRaisesInternalError)
{
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/none.rtm");
    TVornTemplateHeader h;
    try {
        ReadVornTemplateHeader(file, h);
        // FAIL also leaves the test, unlike ADD_FAILURE.
        FAIL() << "no exception";
    } catch (const EInternalError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Internal error in ReadVornTemplateHeader(). File ") + file +
                                   QStringLiteral(" does not exist."));
    }
}

TEST(PrintTemplates, VersionOneHeaderIsConverted)
{
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/v1.rtm");
    writeAll(file, v1Header(ptContacts, prDisplayed, 0) + kBody);
    TVornTemplateHeader h;
    ReadVornTemplateHeader(file, h);
    EXPECT_EQ(h.magic(), VornTemplateMagicV1);   // kept in memory as read
    EXPECT_EQ(h.TemplateType, ptContacts);
    EXPECT_EQ(h.PrintRange, prDisplayed);
    EXPECT_EQ(h.PromotedOnly, 0);
    // Fields the old header does not have come out as zero or empty. The text "hello" that
    // v1Header plants must not turn up as the original name.
    EXPECT_EQ(h.Version, 0);
    EXPECT_EQ(h.Original, 0);
    EXPECT_TRUE(h.originalName().isEmpty());

    // Loading reads the body from offset 285.
    TVornTemplateHeader host{};
    ReportTemplate report;
    // One call does three things: it fills host with the converted header, parses the body into
    // report and returns the body bytes unchanged.
    EXPECT_EQ(LoadTemplateFile(file, host, &report), kBody);
    EXPECT_EQ(host.PrintRange, prDisplayed);
    ASSERT_EQ(report.bands.size(), 1);
}

TEST(PrintTemplates, StampRewritesOnlyTheHeader)
{
    const QString dir = TestEnv::makeTempDir();
    // Version 2: other fields and uninterpreted bytes survive.
    const QString v2 = dir + QStringLiteral("/v2.rtm");
    TVornTemplateHeader h = sampleHeader();
    h.Original = 0;
    WriteTemplateFile(v2, h, kBody);
    StampTemplateHeader(v2, true, QStringLiteral("Properties\\Letters\\Letter.rtm"));
    TVornTemplateHeader back;
    ReadVornTemplateHeader(v2, back);
    EXPECT_TRUE(back.original());
    EXPECT_TRUE(IsOriginalTemplate(v2));
    EXPECT_EQ(back.originalName(), QStringLiteral("Properties\\Letters\\Letter.rtm"));
    // Taking the header as written and changing just the two stamped fields makes the comparison
    // cover the rest of the header too.
    TVornTemplateHeader expected = h;
    expected.Original = 1;
    expected.setOriginalName(QStringLiteral("Properties\\Letters\\Letter.rtm"));
    EXPECT_EQ(back, expected);
    EXPECT_EQ(readAll(v2).mid(296), kBody);

    // Version 1: upgraded with its converted fields, body byte for byte.
    const QString v1 = dir + QStringLiteral("/v1.rtm");
    writeAll(v1, v1Header(ptProperties, prDisplayed, 0) + kBody);
    // Stamping with false and an empty name still rewrites an old header in the newer form. The
    // body then moves from offset 285 to 296, which is why it is compared at its new place.
    StampTemplateHeader(v1, false, QString());
    const QByteArray bytes = readAll(v1);
    EXPECT_EQ(bytes.mid(1, 18), VornTemplateMagicV2);
    EXPECT_EQ(bytes.mid(296), kBody);
    ReadVornTemplateHeader(v1, back);
    EXPECT_EQ(back.TemplateType, ptProperties);
    EXPECT_EQ(back.PrintRange, prDisplayed);
    EXPECT_EQ(back.PromotedOnly, 0);
    EXPECT_FALSE(back.original());

    // No header: a header is put in front (a fresh host's header is all zero).
    const QString bare = dir + QStringLiteral("/bare.rtm");
    writeAll(bare, kBody);
    StampTemplateHeader(bare, true, QStringLiteral("Properties\\Bare.rtm"));
    EXPECT_EQ(readAll(bare).mid(296), kBody);
    ReadVornTemplateHeader(bare, back);
    EXPECT_TRUE(back.original());
    EXPECT_EQ(back.PrintRange, 0);
    // A header from InitVornTemplateHeader would have 1 here, so this tells that the header put in
    // front starts from zeros and not from the defaults of a new template.
    EXPECT_EQ(back.PromotedOnly, 0);
    EXPECT_EQ(back.magic(), VornTemplateMagicV2);
}

TEST(PrintTemplates, StampRefusesDamagedFilesAndLeavesThemUntouched)
{
    const QString dir = TestEnv::makeTempDir();
    // Two cases have a good header with a body that is no template: foreign text, and XML cut in
    // half. The other two have no complete header. The length 17 is given for the binary content
    // because it starts with a zero byte, which would otherwise end the string at once.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"foreign", sampleHeader().toBytes() + QByteArray("object ppReport1: TppReport\nend\n")},
        {"binary", QByteArray("\x00\x01\x02TPF0\x0bTppReport", 17)},
        {"brokenXml", sampleHeader().toBytes() + kBody.left(kBody.size() / 2)},
        {"truncated", sampleHeader().toBytes().left(200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".rtm");
        writeAll(file, c.content);
        EXPECT_THROW(StampTemplateHeader(file, true, QStringLiteral("x")), VornException);
        EXPECT_EQ(readAll(file), c.content);
        // One file with this name means that no temporary copy was left beside it. Hidden files
        // are listed too, and none of the case names is part of another.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(QLatin1String(c.name)).size(), 1);
    }
}

TEST(PrintTemplates, OriginalNameIsCutTo255Bytes)
{
    TVornTemplateHeader h;
    InitVornTemplateHeader(h);
    // The length is kept in a single byte, so 255 is the most it can tell.
    h.setOriginalName(QString(300, QLatin1Char('a')));
    EXPECT_EQ(h.originalName().size(), 255);
    // 200 characters would take 400 bytes. 127 of them fill 254, and the next would be split at
    // the limit, so it is dropped whole instead of leaving half a character.
    h.setOriginalName(QString(200, QChar(0x00E9)));   // two bytes each in UTF-8
    EXPECT_EQ(h.originalName(), QString(127, QChar(0x00E9)));
}

TEST(PrintTemplates, ListTemplateFilesFindsAllLevels)
{
    const QString dir = TestEnv::makeTempDir();
    QDir().mkpath(dir + QStringLiteral("/Letters/Old"));
    for (const char* name : {"/a.rtm", "/Letters/b.rtm", "/Letters/Old/c.rtm", "/notes.txt", "/Letters/d.rtm.bak"})
        writeAll(dir + QLatin1String(name), kBody);
    // The old entry must be gone afterwards: the call replaces the list and does not add to it.
    QStringList list{QStringLiteral("stale")};
    ListTemplateFiles(dir, list);
    // The order is part of the result: the contents of a subfolder come before the files of the
    // folder itself. A name merely containing ".rtm", as in d.rtm.bak, is not a template.
    EXPECT_EQ(list, (QStringList{dir + QStringLiteral("/Letters/Old/c.rtm"), dir + QStringLiteral("/Letters/b.rtm"),
                                 dir + QStringLiteral("/a.rtm")}));
}

// The writer's own "Name.rtm.XXXXXX" files that killed copies left beside the
// templates go with the next write in the folder, once they are hours old; one
// written moments ago may be another copy's save in progress and stays, as do
// files of other names.
TEST(PrintTemplates, AWriteTakesAwayOldLeftoversOfKilledCopiesOnly)
{
    const QString dir = TestEnv::makeTempDir() + QStringLiteral("/Properties");
    QDir().mkpath(dir);
    // A file put in the folder before the write, the age it is given, and whether it must still be
    // there afterwards.
    struct Planted {
        const char* name;
        int ageSeconds;
        bool kept;
    };
    // Removal needs a template name, a suffix of six characters and enough age. Seven hours is old
    // enough and one minute is not; ".RTM" counts like ".rtm"; a suffix of eight characters or
    // none at all keeps the file however old it is.
    const Planted planted[] = {
        {"Brochure.rtm.aB3xYz", 7 * 3600, false},
        {"Window Card.RTM.Q1w2E3", 30 * 3600, false},
        {"Brochure.rtm.k9L0pq", 60, true},               // perhaps being written now
        {"Notes.txt.aB3xYz", 30 * 3600, true},           // not a template's
        {"Brochure.rtm.toolong1", 30 * 3600, true},
        {"Brochure.rtm", 30 * 3600, true},
    };
    // Taken once, so that the ages are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const Planted& p : planted) {
        const QString path = dir + QLatin1Char('/') + QString::fromLatin1(p.name);
        writeAll(path, "left");
        QFile f(path);
        // Setting the time needs an open file, and ReadWrite opens it without emptying it. The
        // content was written and closed before, so no later write brings the modification time
        // back to now.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-p.ageSeconds), QFileDevice::FileModificationTime));
    }
    TVornTemplateHeader header{};
    // The header is all zero after {}, so the magic has to be set for the file to be a proper
    // template.
    header.setMagic(VornTemplateMagicV2);
    // The file written has a name of its own, which shows that leftovers of other templates in the
    // folder are cleared as well.
    WriteTemplateFile(dir + QStringLiteral("/Letter.rtm"), header, kBody);
    for (const Planted& p : planted)
        EXPECT_EQ(QFileInfo::exists(dir + QLatin1Char('/') + QString::fromLatin1(p.name)), p.kept) << p.name;
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/Letter.rtm")).isFile());
}
