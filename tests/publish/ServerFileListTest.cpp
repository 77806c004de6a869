/*
 * Checks the server file list in both directions: entries to Latin-1 XML and back, and that XML to
 * a zip with one entry and back. Input that is broken as a whole, be it XML or archive, has to end
 * in a VornException. A single bad entry is milder: a bad name drops the entry and a bad digest is
 * emptied. Archives that ZipServerList would not produce are built with makeZip.
 */
#include "ServerFileList.h"

#include "VornException.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace {
// A zip made in memory with the given entries (name, content).
QByteArray makeZip(const std::vector<std::pair<const char*, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // The archive is written to a buffer in memory that grows as needed, so no file is involved.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    // The archive takes over the source and releases it in zip_close(). This extra reference keeps
    // the buffer alive, so that the finished bytes can be read afterwards.
    zip_source_keep(target);
    // libzip reads the entry data only in zip_close(), and the final 0 of zip_source_buffer()
    // tells it not to free that data. The arrays therefore have to live until then.
    std::vector<QByteArray> keep;
    keep.reserve(entries.size());
    for (const auto& [name, data] : entries) {
        keep.push_back(data);
        zip_file_add(za, name, zip_source_buffer(za, keep.back().constData(), zip_uint64_t(keep.back().size()), 0), 0);
    }
    zip_close(za);
    // The size is known only after the archive is closed, so the source is opened again to ask for
    // it and to read the bytes.
    zip_source_open(target);
    zip_stat_t st;
    zip_source_stat(target, &st);
    QByteArray out(qsizetype(st.size), '\0');
    zip_source_read(target, out.data(), st.size);
    zip_source_close(target);
    // Gives back the reference taken with zip_source_keep().
    zip_source_free(target);
    return out;
}

// A test can pass a small limit to reach the size check without a huge archive.
QString unzipError(const QByteArray& zipped, qint64 max = ServerListMaxBytes)
{
    try {
        UnzipServerList(zipped, max);
    } catch (const VornException& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}
} // namespace

TEST(ServerFileList, WritesTheListLayoutWordForWord)
{
    const QByteArray xml = BuildServerListXml({{QStringLiteral("index.html"), QStringLiteral("0123456789abcdef0123456789abcdef")},
                                               {QStringLiteral("a\\R&D <new>.html"), QString()}});
    // Lines end in CR LF, the characters &, < and > are escaped, and an entry without a digest
    // still gets an empty md5sum element.
    EXPECT_EQ(xml, QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n\r\n<files>\r\n"
                              "\r\n<file>\r\n  <filename>index.html</filename>\r\n  <md5sum>0123456789abcdef0123456789abcdef</md5sum>\r\n</file>\r\n"
                              "\r\n<file>\r\n  <filename>a\\R&amp;D &lt;new&gt;.html</filename>\r\n  <md5sum></md5sum>\r\n</file>\r\n"
                              "\r\n</files>"));
    EXPECT_EQ(BuildServerListXml({}), QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n\r\n<files>\r\n\r\n</files>"));
}

TEST(ServerFileList, NamesOutsideLatin1SurviveTheRoundTrip)
{
    const QString latin = QStringLiteral("caf\u00e9.html");
    const QString cjk = QStringLiteral("\u6771\u4eac\\\U0001F600.html");
    const QByteArray xml = BuildServerListXml({{latin, QString()}, {cjk, QString()}});
    // The accented letter exists in Latin-1 and is written as the single byte E9. Characters
    // outside it become decimal references: U+6771 is 26481, and U+1F600, two units in a QString,
    // must give the one reference 128512.
    EXPECT_TRUE(xml.contains("caf\xe9.html"));
    EXPECT_TRUE(xml.contains("&#26481;&#20140;\\&#128512;.html"));
    const auto back = ParseServerListXml(xml);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].fileName, latin);
    EXPECT_EQ(back[1].fileName, cjk);
}

TEST(ServerFileList, HostileEntriesAreSkippedAndBadDigestsEmptied)
{
    // The names climb out of the folder, start at a root or a drive, hold empty or "." parts, hold
    // a control character, are empty, or end in a separator.
    const char* bad[] = {"..\\..\\x", "sub\\..\\index.html", "/etc/passwd", "\\root.html", "C:\\x.html", "a\\\\b.html",
                         "a\\.\\b.html", "", "tab\there", "dir\\"};
    std::vector<ServerListEntry> entries;
    for (const char* b : bad)
        entries.push_back({QString::fromUtf8(b), QStringLiteral("0123456789abcdef0123456789abcdef")});
    // After the round trip the slash has become a backslash and the digest is in lower case.
    entries.push_back({QStringLiteral("good/one.html"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF")});
    entries.push_back({QStringLiteral("two.html"), QStringLiteral("not-a-digest")});
    QStringList rejected;
    const auto parsed = ParseServerListXml(BuildServerListXml(entries), &rejected);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].fileName, QStringLiteral("good\\one.html"));
    EXPECT_EQ(parsed[0].md5sum, QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(parsed[1].fileName, QStringLiteral("two.html"));
    EXPECT_EQ(parsed[1].md5sum, QString());
    // Only skipped names are collected. The entry whose digest was emptied is kept, so it is not
    // among them.
    EXPECT_EQ(rejected.size(), qsizetype(std::size(bad)));
}

TEST(ServerFileList, ReadsOnlyFileElementsAndRejectsBrokenXml)
{
    // The digest comes before the name, and unknown elements stand both beside and inside the file
    // element; neither may disturb the result.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?><files><other>x</other>"
                           "<file><size>3</size><md5sum>0123456789abcdef0123456789abcdef</md5sum><filename>a.html</filename></file></files>";
    const auto parsed = ParseServerListXml(xml);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].fileName, QStringLiteral("a.html"));
    EXPECT_THROW(ParseServerListXml("<files><file><filename>a"), VornException);
}

TEST(ServerFileList, ZippedListRoundTripsWhateverTheEntryIsCalled)
{
    const QByteArray xml = BuildServerListXml({{QStringLiteral("x.html"), QString()}});
    const QByteArray zipped = ZipServerList(xml);
    EXPECT_TRUE(zipped.startsWith("PK"));
    EXPECT_EQ(UnzipServerList(zipped), xml);
    // Nothing that varies between calls, such as the current time, may enter the archive.
    EXPECT_EQ(ZipServerList(xml), zipped);   // identical lists give identical bytes
    // The stored name never decides anything.
    EXPECT_EQ(UnzipServerList(makeZip({{"../../evil/path.xml", QByteArray("data")}})), QByteArray("data"));
}

TEST(ServerFileList, BadArchivesGiveTheUnzipMessages)
{
    EXPECT_EQ(unzipError("this is not a zip"), QStringLiteral("UnzipFile failed: File is not a zip file."));
    EXPECT_EQ(unzipError(makeZip({})), QStringLiteral("UnzipFile failed: Archive contains no files"));
    EXPECT_EQ(unzipError(makeZip({{"a", "1"}, {"b", "2"}})), QStringLiteral("UnzipFile failed: Archive contains more than 1 file."));
    // A small archive that unpacks to more than the cap.
    const QByteArray bomb = makeZip({{"big", QByteArray(4 * 1024 * 1024, '\0')}});
    // Four MiB of zeros pack into less than 64 KiB, so the size of the archive says nothing about
    // the result. The limit of 1 MiB has to apply to the unpacked bytes.
    EXPECT_LT(bomb.size(), 64 * 1024);
    EXPECT_TRUE(unzipError(bomb, 1024 * 1024).startsWith(QStringLiteral("UnzipFile failed: The archived file is larger than")));
}
