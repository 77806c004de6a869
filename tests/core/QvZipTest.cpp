/*
 * Checks the zip writer and reader and the helpers built on them by round trips, by cancelling,
 * and with damaged or hostile archives. Archives come from three sources: the program's own
 * writer, Python for entry names and types the writer is not asked to make, and raw bytes for
 * broken files. Results are compared with the source files and, in two tests, with the external
 * unzip program, so a mistake shared by writer and reader would still show. The failure tests also
 * look at what is left on disk, since a refused archive must not leave partial output. Each test
 * works in its own temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "QvFileUtils.h"
#include "QvUtils.h"
#include "PythonZip.h"
#include "QvZip.h"
#include "TestEnv.h"

namespace {
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
// A file that cannot be opened gives a marker text, so that it does not compare equal to an empty
// file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// Lists files in subfolders too, as paths relative to the folder, so that two trees in different
// places can be compared.
QStringList listTree(const QString& folder)
{
    QStringList out;
    FindFiles(folder, QStringLiteral("*.*"), out, true);
    for (QString& s : out)
        s = QDir(folder).relativeFilePath(s);
    return out;
}
// Makes repeatable test data: the same size gives the same bytes, and a shorter result is the
// beginning of a longer one. It compresses well without being trivial.
QByteArray bigData(int size)
{
    QByteArray d;
    d.reserve(size);
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which is well defined and keeps the sequence the
        // same on every platform.
        x = x * 1103515245u + 12345u;
        // Every seventh byte is pseudo-random, the others run through the letters a to m by
        // position: index 1 gives b, index 14 a random byte, index 15 c.
        d.append(char(i % 7 == 0 ? (x >> 16) : 'a' + i % 13));
    }
    return d;
}
} // namespace

TEST(QvZip, ZipFolderRoundTripsWithRelativePaths)
{
    const QString dir = TestEnv::makeTempDir();
    const QString src = dir + QStringLiteral("/site");
    writeFile(src + QStringLiteral("/index.html"), "<html/>");
    writeFile(src + QStringLiteral("/images/a b.jpg"), bigData(300000));
    writeFile(src + QStringLiteral("/images/deep/x.css"), "body{}");
    writeFile(src + QStringLiteral("/.hidden"), "h");
    // An empty folder gets no entry in the archive, as the list of names below shows.
    QDir().mkpath(src + QStringLiteral("/empty"));
    // A linked folder pointing back up must not make the walk endless.
    QFile::link(src, src + QStringLiteral("/images/loop"));

    const QString zip = dir + QStringLiteral("/site.zip");
    std::vector<double> seen;
    // The callback gets the fraction done and returns true to go on; the last fraction must be
    // exactly 1.
    ZipFolder(zip, src, [&](double f) { seen.push_back(f); return true; });
    ASSERT_FALSE(seen.empty());
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);

    ZipReader reader(zip);
    QStringList names;
    for (const ZipEntryInfo& e : reader.entries())
        names << e.name;
    // Names are relative to the source folder and sorted, hidden files are included, and nothing
    // from the link appears.
    EXPECT_EQ(names, (QStringList{QStringLiteral(".hidden"), QStringLiteral("images/a b.jpg"),
                                  QStringLiteral("images/deep/x.css"), QStringLiteral("index.html")}));
    // Compressed, not stored.
    EXPECT_LT(reader.entry(1).compressedSize, reader.entry(1).size);

    // The reference unzip reads it too.
    const QString out = dir + QStringLiteral("/out");
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), out});
    // This also fails when unzip cannot be started, so the program has to be installed where the
    // tests run.
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0);
    EXPECT_TRUE(FilesAreEqual(out + QStringLiteral("/images/a b.jpg"), src + QStringLiteral("/images/a b.jpg")));

    const QString back = dir + QStringLiteral("/back");
    reader.extractAll(back);
    // Both the reader and unzip must produce the same set of files from the archive.
    EXPECT_EQ(listTree(back), listTree(out));
    EXPECT_EQ(readFile(back + QStringLiteral("/images/deep/x.css")), "body{}");
}

// Entries around the writer's block size, stored and deflated, read back
// whole by this reader and by unzip: the block that collects the archive
// must get each header completed after its data, wherever the block ends.
TEST(QvZip, EntriesAroundTheBlockSizeRoundTrip)
{
    const QString dir = TestEnv::makeTempDir();
    const int mb = 1024 * 1024;
    // Sizes just below, at and just above one block, one that spans several blocks, and small ones
    // before and after them, so that headers fall at different places in a block.
    const int sizes[] = {0, 1, mb - 60, mb - 1, mb, mb + 1, 3 * mb + 17, 5000};
    const QString zip = dir + QStringLiteral("/blocks.zip");
    {
        ZipWriter writer(zip);
        int n = 0;
        for (const int size : sizes) {
            // Level 0 stores the data and 7 deflates it. The level goes into the file name, which
            // the reading loop uses to know what to expect.
            for (const int level : {0, 7}) {
                const QString name = QStringLiteral("f%1-%2.bin").arg(n++).arg(level);
                writeFile(dir + QStringLiteral("/src/") + name, bigData(size));
                writer.addFile(dir + QStringLiteral("/src/") + name, name, level);
            }
        }
        // Completes the archive; the reader is opened after the writer has gone out of scope.
        writer.commit();
    }
    ZipReader reader(zip);
    ASSERT_EQ(reader.count(), int(std::size(sizes)) * 2);
    for (int i = 0; i < reader.count(); ++i) {
        const ZipEntryInfo e = reader.entry(i);
        // Adds the entry's name to a failure message, as the loop runs over 16 entries.
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(reader.read(i), readFile(dir + QStringLiteral("/src/") + e.name));
        // For empty data the method is left open, so the check is limited to entries with content.
        if (e.size > 0) {
            EXPECT_EQ(e.stored, e.name.endsWith(QLatin1String("-0.bin")));
        }
    }
    QProcess unzip;
    // The t option makes unzip test the checksums without writing files.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
}

TEST(QvZip, CancelLeavesExistingArchiveUntouched)
{
    const QString dir = TestEnv::makeTempDir();
    writeFile(dir + QStringLiteral("/src/a.bin"), bigData(2000000));
    writeFile(dir + QStringLiteral("/src/b.bin"), bigData(2000000));
    const QString zip = dir + QStringLiteral("/a.zip");
    writeFile(zip, "previous");
    // Two files of equal size make up the work, so the callback first returns false, at a fraction
    // of 0.3 or more, while data is still being written.
    EXPECT_THROW(ZipFolder(zip, dir + QStringLiteral("/src"), [](double f) { return f < 0.3; }), EZipCancelled);
    EXPECT_EQ(readFile(zip), "previous");
    // The old archive must be the sole file in the folder, so an unfinished temporary file left
    // beside it would fail here.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("a.zip")});
}

TEST(QvZip, EmptyFolderGivesAnEmptyArchive)
{
    const QString dir = TestEnv::makeTempDir();
    QDir().mkpath(dir + QStringLiteral("/none"));
    // The progress callback may be left out.
    ZipFolder(dir + QStringLiteral("/e.zip"), dir + QStringLiteral("/none"));
    ZipReader reader(dir + QStringLiteral("/e.zip"));
    EXPECT_EQ(reader.count(), 0);
}

TEST(QvZip, BackslashNamesAreFolders)
{
    const QString dir = TestEnv::makeTempDir();
    const QString zip = dir + QStringLiteral("/w.zip");
    // The four backslashes become two in the Python source and one in the entry name. An empty
    // result from PythonZip means that the script succeeded.
    ASSERT_EQ(PythonZip(zip, {QStringLiteral("z.writestr('images\\\\logo.gif', b'GIF')")}), QString());
    ZipReader reader(zip);
    // The reader turns the backslash into a slash, so extraction makes a folder instead of a file
    // with a backslash in its name.
    EXPECT_EQ(reader.entry(0).name, QStringLiteral("images/logo.gif"));
    reader.extractAll(dir + QStringLiteral("/out"));
    EXPECT_EQ(readFile(dir + QStringLiteral("/out/images/logo.gif")), "GIF");
}

TEST(QvZip, HostileEntriesAreRefusedBeforeAnythingIsWritten)
{
    const QString dir = TestEnv::makeTempDir();
    // shown is the name expected in quotes in the error message. It can differ from the name in
    // the archive, since backslashes are converted before the check.
    struct Case {
        const char* entry;
        const char* shown;
    };
    // The cases climb out of the target folder directly, from within a subfolder and with a
    // backslash, or use an absolute path or a drive letter. The last entry is a Unix symbolic link
    // whose content, /etc, is its target.
    const Case cases[] = {
        {"z.writestr('../evil.txt', b'x')", "../evil.txt"},
        {"z.writestr('a/../../evil.txt', b'x')", "a/../../evil.txt"},
        {"z.writestr('/tmp/abs.txt', b'x')", "/tmp/abs.txt"},
        {"z.writestr('C:/evil.txt', b'x')", "C:/evil.txt"},
        {"z.writestr('..\\\\evil.txt', b'x')", "../evil.txt"},
        {"i = zipfile.ZipInfo('link'); i.create_system = 3; i.external_attr = 0o120777 << 16; z.writestr(i, '/etc')",
         "link"},
    };
    for (const Case& c : cases) {
        const QString zip = dir + QStringLiteral("/h.zip");
        QFile::remove(zip);
        // A harmless entry comes first. If names were checked one at a time during extraction,
        // first.txt would already be on disk when the bad one is met.
        ASSERT_EQ(PythonZip(zip, {QStringLiteral("z.writestr('first.txt', b'ok')"), QString::fromLatin1(c.entry)}), QString());
        const QString out = dir + QStringLiteral("/out");
        ZipReader reader(zip);
        try {
            reader.extractAll(out);
            // ADD_FAILURE records the error and lets the remaining cases run, where FAIL would end
            // the test.
            ADD_FAILURE() << c.entry;
        } catch (const VornException& e) {
            EXPECT_TRUE(e.message().contains(QLatin1Char('"') + QString::fromLatin1(c.shown) + QLatin1Char('"')))
                << e.message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/first.txt"))) << c.entry;
        EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/evil.txt")));
    }
}

TEST(QvZip, SymlinkInTargetFolderIsNotFollowed)
{
    const QString dir = TestEnv::makeTempDir();
    const QString out = dir + QStringLiteral("/out");
    QDir().mkpath(out);
    QDir().mkpath(dir + QStringLiteral("/elsewhere"));
    // The entry name sub/x.txt is harmless in itself; the link already waiting in the target
    // folder is what would lead the file to elsewhere.
    QFile::link(dir + QStringLiteral("/elsewhere"), out + QStringLiteral("/sub"));
    const QString zip = dir + QStringLiteral("/s.zip");
    ASSERT_EQ(PythonZip(zip, {QStringLiteral("z.writestr('sub/x.txt', b'x')")}), QString());
    ZipReader reader(zip);
    EXPECT_THROW(reader.extractAll(out), VornException);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/elsewhere/x.txt")));
}

TEST(QvZip, CorruptArchivesFailAndLeaveNothingHalfExtracted)
{
    const QString dir = TestEnv::makeTempDir();
    const QString zip = dir + QStringLiteral("/c.zip");
    ASSERT_EQ(PythonZip(zip, {QStringLiteral("z.writestr('a.txt', b'A' * 1000)"),
                              QStringLiteral("z.writestr('dir/b.txt', b'B' * 1000)")}),
              QString());
    // Flip a byte of the second entry's stored data: its CRC no longer matches.
    QByteArray bytes = readFile(zip);
    // The bytes can be found this way because the data is stored uncompressed; the assertion stops
    // the test if it is not.
    const qsizetype at = bytes.indexOf(QByteArray(1000, 'B'));
    ASSERT_GT(at, 0);
    // Changes one byte in the middle of the data and leaves the length and the headers as they
    // were.
    bytes[at + 500] = 'C';
    writeFile(zip, bytes);
    const QString out = dir + QStringLiteral("/out");
    ZipReader reader(zip);
    EXPECT_THROW(reader.extractAll(out), VornException);
    // The first entry is intact and would extract well, yet it must not remain after the second
    // one fails.
    EXPECT_TRUE(QDir(out).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

    // Truncated and foreign files are no archives at all.
    writeFile(zip, bytes.left(bytes.size() / 2));
    // A zip's directory is at its end, so half a file has lost it and the constructor already
    // throws.
    EXPECT_THROW(ZipReader{zip}, VornException);
    writeFile(zip, "just text");
    try {
        ZipReader r(zip);
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File is not a zip file."));
    }
}

TEST(QvZip, SizeCapStopsABomb)
{
    const QString dir = TestEnv::makeTempDir();
    const QString zip = dir + QStringLiteral("/bomb.zip");
    {
        ZipWriter w(zip);
        // Five megabytes of zeros deflate to very little, so the size of the archive gives no hint
        // of what it unpacks to.
        w.addData(QStringLiteral("zeros"), QByteArray(5 * 1024 * 1024, '\0'), 9);
        w.commit();
    }
    ZipReader reader(zip);
    EXPECT_THROW(reader.read(0, 1024 * 1024), VornException);
    // The limit of 1 MiB holds for extraction as for reading into memory, and no partial file may
    // stay behind.
    EXPECT_THROW(reader.extractAll(dir + QStringLiteral("/out"), {}, 1024 * 1024), VornException);
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/out/zeros")));
    // Without a limit argument the same entry reads whole, so the failures above come from the
    // limit and not from the data.
    EXPECT_EQ(reader.read(0).size(), 5 * 1024 * 1024);
}

TEST(QvZip, ZipFileAndUnzipFile)
{
    const QString dir = TestEnv::makeTempDir();
    const QString xml = dir + QStringLiteral("/vorn_files.xml");
    const QByteArray content = "<?xml version=\"1.0\"?><files/>" + bigData(10000);
    writeFile(xml, content);

    const QString zip = dir + QStringLiteral("/vorn_files.zxml");
    ZipFile(xml, zip);
    UnzipFile(zip, dir + QStringLiteral("/copy.xml"));
    EXPECT_EQ(readFile(dir + QStringLiteral("/copy.xml")), content);

    // Zipped in place, then unzipped in place.
    ZipFile(xml, QString());
    // An empty target name replaces the source file itself; PK are the first two bytes of a zip.
    EXPECT_TRUE(readFile(xml).startsWith("PK"));
    UnzipFile(xml, QString());
    EXPECT_EQ(readFile(xml), content);
    // The temporary folders are gone.
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({QStringLiteral("TempUnzipFolder*")}, QDir::AllEntries).isEmpty());
    // Both the unpacking folders and the temporary archives of in-place zipping must be removed
    // after use.
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({QStringLiteral("temp*.zip")}, QDir::AllEntries).isEmpty());
}

TEST(QvZip, UnzipFileMessages)
{
    const QString dir = TestEnv::makeTempDir();
    const QString dest = dir + QStringLiteral("/dest.txt");
    // Known content in the target shows that a failed call does not touch it.
    writeFile(dest, "unchanged");
    struct Case {
        QStringList script;
        QString message;
    };
    const QString zip = dir + QStringLiteral("/m.zip");
    // UnzipFile expects exactly one file. An empty script makes an archive without entries, and
    // the other case holds two.
    const Case cases[] = {
        {{}, QStringLiteral("UnzipFile failed: Archive contains no files")},
        {{QStringLiteral("z.writestr('a', b'1')"), QStringLiteral("z.writestr('b', b'2')")},
         QStringLiteral("UnzipFile failed: Archive contains more than 1 file.")},
    };
    for (const Case& c : cases) {
        // Removes the previous case's archive, so that each script starts from nothing.
        QFile::remove(zip);
        ASSERT_EQ(PythonZip(zip, c.script), QString());
        try {
            UnzipFile(zip, dest);
            ADD_FAILURE();
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(readFile(dest), "unchanged");
    }
    writeFile(zip, "no archive");
    try {
        UnzipFile(zip, dest);
        ADD_FAILURE();
    } catch (const VornException& e) {
        // The reader's own message is passed on behind the prefix UnzipFile puts before its
        // errors.
        EXPECT_EQ(e.message(), QStringLiteral("UnzipFile failed: File is not a zip file."));
    }

    // An entry name from a server never decides where the file goes.
    QFile::remove(zip);
    // extractAll refuses such a name, but here the caller names the target, so the content is
    // unpacked and the name in the archive is ignored.
    ASSERT_EQ(PythonZip(zip, {QStringLiteral("z.writestr('../../escape.txt', b'payload')")}), QString());
    UnzipFile(zip, dest);
    EXPECT_EQ(readFile(dest), "payload");
    EXPECT_FALSE(QFileInfo::exists(GetTempFolder() + QStringLiteral("../escape.txt")));

    // Too large once unpacked.
    QFile::remove(zip);
    {
        ZipWriter w(zip);
        w.addData(QStringLiteral("big"), QByteArray(3 * 1024 * 1024, 'z'), 9);
        w.commit();
    }
    // 3 MiB of data against a limit of 1 MiB: the call throws, and the target still holds the
    // content of the previous call.
    EXPECT_THROW(UnzipFile(zip, dest, 1024 * 1024), VornException);
    EXPECT_EQ(readFile(dest), "payload");
    // The temporary folder must be removed after a failure too, not just after success.
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({QStringLiteral("TempUnzipFolder*")}, QDir::AllEntries).isEmpty());
}
