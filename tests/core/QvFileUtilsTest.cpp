/*
 * Exercises the file helpers on real files: name cleaning and numbering, text decoding and saving,
 * shortcuts, versions, ini sections, copying, deleting, generated output and the trash. Tests that
 * touch the disk work in a folder from TestEnv::makeTempDir and check what is left there as well
 * as the return value. Overwrite questions are answered through ScopedScriptedPrompts. A few tests
 * change state of the whole process, such as the file size limit, the umask or the working folder,
 * and put it back afterwards because later tests may share that process.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "IniFile.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "NewFileWrites.h"
#include "TestEnv.h"
#include "VornException.h"

namespace {
// Makes the parent folders first, so tests can name nested paths directly. A failed ASSERT returns
// only from this helper, not from the calling test. The default content serves tests that care
// only whether the file exists.
void writeFile(const QString& path, const QByteArray& data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
// The marker for a file that cannot be opened keeps a missing file from comparing equal to an
// empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(QvFileUtils, MakeSafeFileName)
{
    struct Case {
        QString in;
        bool underscores, lower;
        QString out;
    };
    // "My: Category?" loses its colon and question mark, then the space becomes an underscore and
    // the letters become small. "Unnamed" keeps its capital even with lower set, so the fallback
    // name is not lower-cased. The literal "a.b\x01""c" is split because the hex escape would
    // otherwise take in the c.
    const Case cases[] = {
        {QStringLiteral("My: Category?"), true, true, QStringLiteral("my_category")},
        {QStringLiteral("%*/:;<>?\\|"), false, false, QStringLiteral("Unnamed")},
        {QStringLiteral("%*/:;<>?\\|"), true, true, QStringLiteral("Unnamed")},
        {QStringLiteral("Flats.ht?ml"), false, false, QStringLiteral("Flats.ht?ml")},
        {QStringLiteral("Say \"hi\""), false, false, QStringLiteral("Say \"hi\"")},
        {QStringLiteral("a\r\nb"), false, false, QStringLiteral("a  b")},
        {QStringLiteral("a \r\nb"), false, false, QStringLiteral("a  b")},
        {QStringLiteral("  Two Words  "), true, false, QStringLiteral("Two_Words")},
        {QStringLiteral("Front Page.HTML"), true, true, QStringLiteral("front_page.html")},
        // Nothing may climb out of the folder or name the folder itself.
        {QStringLiteral("x./../evil"), false, false, QStringLiteral("x...evil")},
        {QStringLiteral(".."), false, false, QStringLiteral("Unnamed")},
        {QStringLiteral("."), true, true, QStringLiteral("Unnamed")},
        {QStringLiteral("?./"), false, false, QStringLiteral("Unnamed")},
        {QStringLiteral("a.b\x01""c"), false, false, QStringLiteral("a.bc")},
        {QString(), false, false, QStringLiteral("Unnamed")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeSafeFileName(c.in, c.underscores, c.lower), c.out) << c.in.toStdString();
}

TEST(QvFileUtils, PathParts)
{
    // Only a dot after the last separator starts an extension, so the dot in the folder b.c must
    // survive. Both slash and backslash count as separators.
    EXPECT_EQ(RemoveFileExt(QStringLiteral("a/b.c/d.txt")), QStringLiteral("a/b.c/d"));
    EXPECT_EQ(RemoveFileExt(QStringLiteral("a/b.c/d")), QStringLiteral("a/b.c/d"));
    EXPECT_EQ(RemoveFileExt(QStringLiteral("a\\b.c\\d")), QStringLiteral("a\\b.c\\d"));
    EXPECT_EQ(RemoveFileExt(QStringLiteral("c:x")), QStringLiteral("c:x"));
    // The extension comes back with its dot and in its original letter case, so callers that
    // compare it must fold the case themselves.
    EXPECT_EQ(ExtractFileExt(QStringLiteral("dir.x/file.Mp4")), QStringLiteral(".Mp4"));
    EXPECT_TRUE(IsFullPath(QStringLiteral("/home")));
    EXPECT_TRUE(IsFullPath(QStringLiteral("C:\\x")));
    EXPECT_TRUE(IsFullPath(QStringLiteral("\\\\server\\share")));
    // A drive letter without a backslash is not a full path, because on Windows it refers to the
    // current folder of that drive.
    EXPECT_FALSE(IsFullPath(QStringLiteral("C:")));
    EXPECT_FALSE(IsFullPath(QStringLiteral("relative/path")));
    EXPECT_TRUE(GetTempFolder().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(IsLocalFixedDrive(TestEnv::makeTempDir()));
    // Not in the mount table (as inside a chroot): local, not refused.
    EXPECT_TRUE(IsLocalFixedDrive(TestEnv::makeTempDir() + QStringLiteral("/not/made")));
    // Type names are matched without regard to case, as NFS4 shows. Below, an empty type and an
    // unknown FUSE type count as local, so network types must be listed to be recognised.
    for (const char* type : {"nfs", "NFS4", "cifs", "fuse.sshfs", "9p"})
        EXPECT_TRUE(IsNetworkFileSystemType(type)) << type;
    for (const char* type : {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "", "fuse.unknownfs"})
        EXPECT_FALSE(IsNetworkFileSystemType(type)) << type;
    EXPECT_FALSE(IsFolderShared(TestEnv::makeTempDir()));
}

TEST(QvFileUtils, FileTypes)
{
    EXPECT_TRUE(IsMovieFile(QStringLiteral("clip.Mp4")));
    EXPECT_TRUE(IsMovieFile(QStringLiteral("a.3g2")));
    // Without a dot, "mp4" is a bare name and has no extension, so it is not a movie.
    EXPECT_FALSE(IsMovieFile(QStringLiteral("mp4")));
    EXPECT_TRUE(IsHtmlFile(QStringLiteral("link.url")));
    EXPECT_TRUE(IsHtmlFile(QStringLiteral("x.HTM")));
    EXPECT_TRUE(IsJpegFile(QStringLiteral("p.JpEg")));
    EXPECT_FALSE(IsJpegFile(QStringLiteral("p.jpe")));
    EXPECT_TRUE(IsTiffFile(QStringLiteral("scan.tif")));
}

TEST(QvFileUtils, UniqueNames)
{
    const QString dir = TestEnv::makeTempDir();
    const QString x = dir + QStringLiteral("/x.txt");
    EXPECT_EQ(GetUniqueFileName(x), x);
    writeFile(x);
    // With x.txt and x[2].txt both taken, the numbering starts at 2, finds that in use and settles
    // on x[3].txt.
    writeFile(dir + QStringLiteral("/x[2].txt"));
    EXPECT_EQ(GetUniqueFileName(x), dir + QStringLiteral("/x[3].txt"));
    writeFile(dir + QStringLiteral("/photo.jpg"));
    // A one-character separator replaces the brackets, giving photo_2.jpg rather than
    // photo[2].jpg.
    EXPECT_EQ(GetUniqueFileName(dir + QStringLiteral("/photo.jpg"), QStringLiteral("_")), dir + QStringLiteral("/photo_2.jpg"));
    // A folder of that name is taken as well.
    QDir().mkpath(dir + QStringLiteral("/kitchen.jpg"));
    EXPECT_EQ(GetUniqueFileName(dir + QStringLiteral("/kitchen.jpg")), dir + QStringLiteral("/kitchen[2].jpg"));
    // A separator longer than one character is treated as a programming error and raises instead
    // of being shortened.
    EXPECT_THROW(GetUniqueFileName(x, QStringLiteral("__")), EInternalError);
    try {
        GetUniqueFileName(x, QStringLiteral("ab"));
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Seperator is larger than 1 in GetUniqueFileName"));
    }

    QDir().mkpath(dir + QStringLiteral("/Restore"));
    // Folder numbers are appended without brackets. The second call passes the parent with a
    // trailing slash and must still produce a path with a single slash.
    EXPECT_EQ(GetUniqueFolderName(dir, QStringLiteral("Restore")), dir + QStringLiteral("/Restore2"));
    QDir().mkpath(dir + QStringLiteral("/Restore2"));
    EXPECT_EQ(GetUniqueFolderName(dir + QLatin1Char('/'), QStringLiteral("Restore")), dir + QStringLiteral("/Restore3"));
    EXPECT_TRUE(GetUniqueTempFileName(QStringLiteral("temp.zip")).startsWith(GetTempFolder()));
}

TEST(QvFileUtils, CreateUniqueFileNeverSharesAName)
{
    const QString dir = TestEnv::makeTempDir();
    const QString name = dir + QStringLiteral("/kitchen.jpg");
    // Both files stay open to the end of the test. Unlike GetUniqueFileName, which only reports a
    // free name, CreateUniqueFile hands back an open file, so the name is already occupied when
    // the next caller looks.
    QFile a, b;
    EXPECT_EQ(CreateUniqueFile(name, QString(), a), name);
    // The first file is created at once, so a second writer moves on.
    EXPECT_EQ(CreateUniqueFile(name, QString(), b), dir + QStringLiteral("/kitchen[2].jpg"));
    EXPECT_TRUE(a.isOpen());
    EXPECT_TRUE(b.isOpen());
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/kitchen[2].jpg")));
}

// Every form the text of a file may take, read as text and as UTF-8 bytes.
TEST(QvFileUtils, DecodeTextKnowsUtf16Utf8AndWindows1252)
{
    // Byte arrays with embedded NULs need an explicit length, since the constructor would
    // otherwise stop at the first NUL. In the little-endian case FF FE is the signature, 5A 00 is
    // Z, F6 00 is ö, 2C 00 is the comma and 2C 01 is Ĭ. That last pair shares the byte 2C with the
    // comma, so the text must be decoded before anyone splits it at commas.
    const struct {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain UTF-8", QByteArray("Caf\xC3\xA9 \xE2\x82\xAC"), QStringLiteral("Café €")},
        {"UTF-8 signature", QByteArray("\xEF\xBB\xBFZo\xC3\xAB"), QStringLiteral("Zoë")},
        {"Windows-1252", QByteArray("Caf\xE9 \x80 \x93x\x94"), QStringLiteral("Café € “x”")},
        {"signature then invalid UTF-8", QByteArray("\xEF\xBB\xBF\xE9t\xE9"), QStringLiteral("été")},
        {"UTF-16 little-endian", QByteArray("\xFF\xFEZ\0\xF6\0,\0\x2C\x01", 10), QStringLiteral("Zö,Ĭ")},
        {"UTF-16 big-endian", QByteArray("\xFE\xFF\0Z\0\xF6\0\n", 8), QStringLiteral("Zö\n")},
        {"UTF-16 with an odd byte", QByteArray("\xFF\xFE" "A\0B", 5), QStringLiteral("A") + QChar(QChar::ReplacementCharacter)},
        {"NUL bytes are text", QByteArray("a\0b", 3), QString::fromUtf8("a\0b", 3)},
        {"empty", QByteArray(), QString()},
        {"signature alone", QByteArray("\xFF\xFE"), QString()},
    };
    // Both decoders run on the same bytes, so their results cannot drift apart. Invalid UTF-8
    // falls back to Windows-1252, even after a UTF-8 signature: E9 74 E9 becomes été.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeText(c.bytes), c.text);
        EXPECT_EQ(DecodeTextToUtf8(c.bytes), c.text.toUtf8());
    }
    // Bytes that are UTF-8 already are handed on without a copy.
    const QByteArray utf8("plain,text\nline");
    // Equal addresses prove that the buffer is shared; constData does not detach, so the
    // comparison itself makes no copy.
    EXPECT_EQ(DecodeTextToUtf8(utf8).constData(), utf8.constData());

    const QString dir = TestEnv::makeTempDir();
    const QString f = dir + QStringLiteral("/wide.csv");
    // After the signature the pairs 61 00, 2C 00 and E9 00 give "a,é", whose last letter takes two
    // bytes in the UTF-8 form.
    writeFile(f, QByteArray("\xFF\xFE" "a\0,\0\xE9\0", 8));
    EXPECT_EQ(LoadTextFile(f), QStringLiteral("a,é"));
    EXPECT_EQ(LoadTextFileUtf8(f), QByteArray("a,\xC3\xA9"));
    EXPECT_THROW(LoadTextFileUtf8(dir + QStringLiteral("/gone.csv")), VornException);
}

TEST(QvFileUtils, LoadAndSaveText)
{
    const QString dir = TestEnv::makeTempDir();
    const QString f = dir + QStringLiteral("/new/sub/empty.txt");
    // The folders new and sub do not exist yet, and empty text must still create a file of zero
    // bytes.
    SaveTextFile(f, QString(), true);
    EXPECT_TRUE(QFileInfo::exists(f));
    EXPECT_EQ(QFileInfo(f).size(), 0);
    EXPECT_EQ(LoadTextFile(f), QString());

    const QString u = dir + QStringLiteral("/u.txt");
    SaveTextFile(u, QStringLiteral("Café €"), true);
    EXPECT_EQ(readFile(u), QByteArray("Caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_EQ(LoadTextFile(u), QStringLiteral("Café €"));

    // The 8-bit form is kept where it holds the text; otherwise nothing is lost.
    SaveTextFile(u, QStringLiteral("Café"), false);
    // One byte E9 stands for é here. On loading it is not valid UTF-8, so the Windows-1252
    // fallback restores the letter.
    EXPECT_EQ(readFile(u), QByteArray("Caf\xE9"));
    EXPECT_EQ(LoadTextFile(u), QStringLiteral("Café"));
    // Ł and ź have no place in Windows-1252, so the false argument cannot be honoured; the test
    // asks only that the text survives the round trip.
    SaveTextFile(u, QStringLiteral("Łódź"), false);
    EXPECT_EQ(LoadTextFile(u), QStringLiteral("Łódź"));

    writeFile(u, "\xEF\xBB\xBFsigned");
    EXPECT_EQ(LoadTextFile(u), QStringLiteral("signed"));

    const QString missing = dir + QStringLiteral("/nope.txt");
    try {
        LoadTextFile(missing);
        // Reached only if nothing was thrown, so a silent return counts as a failure.
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File: \"") + missing + QStringLiteral("\" not found"));
    }
}

TEST(QvFileUtils, SaveTextFileFailureKeepsOldContent)
{
    const QString dir = TestEnv::makeTempDir();
    const QString f = dir + QStringLiteral("/weboptions.ini");
    SaveTextFile(f, QStringLiteral("old"), true);

    // A write that fails half-way (file size limit, as on a full disk).
    signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored because its default action ends the process; with it ignored, a write
    // past the limit fails with an error that the code can report.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        // The 100000 characters go well past the 4096 bytes allowed, so the write fails after it
        // has begun.
        SaveTextFile(f, QString(100000, QLatin1Char('n')), true);
    } catch (const VornException& e) {
        message = e.message();
    }
    // The limit is restored before the checks, since it applies to the whole process and would
    // also hit the writes of later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    const QString prefix = QStringLiteral("Unable to save text file \"") + f + QStringLiteral("\"\n\n");
    EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QLatin1Char('.')));
    // More than the prefix and the final full stop must be present, which means a reason for the
    // failure stands between them.
    EXPECT_GT(message.size(), prefix.size() + 1);
    EXPECT_EQ(LoadTextFile(f), QStringLiteral("old"));
    // A listing with just the old file shows that the failed save left no partial or temporary
    // file behind.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("weboptions.ini")});

    // A folder that cannot be created.
    writeFile(dir + QStringLiteral("/plainfile"));
    EXPECT_THROW(SaveTextFile(dir + QStringLiteral("/plainfile/x.txt"), QStringLiteral("t"), true), VornException);
}

TEST(QvFileUtils, ShortcutsAndVersions)
{
    const QString dir = TestEnv::makeTempDir();
    const QString s = dir + QStringLiteral("/a.url");
    // The URL entry wins over BASEURL, and the value is split off at the first equals sign only,
    // so "?a=b" stays whole.
    writeFile(s, "[DEFAULT]\r\nBASEURL=http://base/\r\n[InternetShortcut]\r\nURL=http://example.org/x?a=b\r\n");
    EXPECT_EQ(GetUrlFromShortcut(s), QStringLiteral("http://example.org/x?a=b"));
    writeFile(s, "[DEFAULT]\r\nBASEURL=http://base/\r\n[InternetShortcut]\r\nURL=\r\n");
    // An empty URL falls back to BASEURL from the other section; with neither present the result
    // is empty.
    EXPECT_EQ(GetUrlFromShortcut(s), QStringLiteral("http://base/"));
    writeFile(s, "[Other]\r\nURL=http://x/\r\n");
    EXPECT_EQ(GetUrlFromShortcut(s), QString());

    // Parts are compared as numbers from left to right: 3 against 10 in the third place decides,
    // and the fourth place, where a is larger, is not consulted. A text comparison would put "10"
    // before "3".
    TFileVersion a{6, 0, 3, 10}, b{6, 0, 10, 1};
    EXPECT_EQ(CompareVersions(a, b), -1);
    EXPECT_EQ(CompareVersions(b, a), 1);
    EXPECT_EQ(CompareVersions(a, a), 0);

    const QString exe = QCoreApplication::applicationFilePath();
    // The running test program is the sample file, so these two strings have to follow its version
    // when that is raised.
    EXPECT_EQ(GetFileVersionString(exe, false), QStringLiteral("6.0.3"));
    EXPECT_EQ(GetFileVersionString(exe, true), QStringLiteral("6.0.3 (build 0)"));
    EXPECT_EQ(GetFileVersionString(s, true), QString());
    // A file without version data leaves the caller's value as it was; nonzero start values make
    // an accidental reset visible.
    TFileVersion unchanged{1, 2, 3, 4};
    GetFileVersionNumbers(s, unchanged);
    EXPECT_EQ(CompareVersions(unchanged, TFileVersion{1, 2, 3, 4}), 0);
}

TEST(QvFileUtils, FixFileNameCase)
{
    const QString dir = TestEnv::makeTempDir();
    writeFile(dir + QStringLiteral("/PHOTO.jpg"));
    // The argument carries the wanted spelling. The file on disk differs only in case and is
    // renamed to match, so on a case-sensitive file system the old name must disappear.
    FixFileNameCase(dir + QStringLiteral("/photo.jpg"));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/photo.jpg")));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/PHOTO.jpg")));
}

TEST(QvFileUtils, Words)
{
    // The double space and the é stay as they are, while a lone x is capitalised.
    EXPECT_EQ(CapitalizeWords(QStringLiteral("hELLO wORLD  é x")), QStringLiteral("Hello World  é X"));
    EXPECT_EQ(LowerCaseChar(QLatin1Char('Q')), QLatin1Char('q'));
    // Code C9 is É, which stays unchanged because only ASCII letters are lowered.
    EXPECT_EQ(LowerCaseChar(QChar(0xC9)), QChar(0xC9));
}

TEST(QvFileUtils, ShellCopyMoveAndDelete)
{
    const QString dir = TestEnv::makeTempDir();
    writeFile(dir + QStringLiteral("/src/a.txt"), "A");
    writeFile(dir + QStringLiteral("/src/b.txt"), "B");
    writeFile(dir + QStringLiteral("/src/sub/c.txt"), "C");

    // Several sources to several destinations, creating the missing folders.
    const QString src = dir + QStringLiteral("/src/a.txt") + QChar(0) + dir + QStringLiteral("/src/b.txt");
    // Entries are separated by NUL characters and paired by position under FileOpMultiDestFiles:
    // a.txt goes to out/1.txt and b.txt to out/deep/2.txt.
    const QString dst = dir + QStringLiteral("/out/1.txt") + QChar(0) + dir + QStringLiteral("/out/deep/2.txt");
    EXPECT_TRUE(ShellFileOperation(src, dst, FileOpCopy, FileOpNoConfirmation | FileOpMultiDestFiles));
    EXPECT_EQ(readFile(dir + QStringLiteral("/out/1.txt")), "A");
    EXPECT_EQ(readFile(dir + QStringLiteral("/out/deep/2.txt")), "B");

    // A wildcard into a folder, with the sub-folder.
    EXPECT_TRUE(ShellFileOperation(dir + QStringLiteral("/src/*.*"), dir + QStringLiteral("/copy"), FileOpCopy,
                                   FileOpNoConfirmation | FileOpSilent));
    // The pattern *.* matches the folder sub although its name has no dot, as on Windows.
    EXPECT_EQ(readFile(dir + QStringLiteral("/copy/sub/c.txt")), "C");

    // Overwriting asks unless told not to; No keeps the file.
    {
        ScopedScriptedPrompts scripted;
        scripted->queueAnswer(PromptNo);
        // Answering No skips the file but still counts as success, unlike Cancel further down,
        // which makes the call return false.
        EXPECT_TRUE(ShellFileOperation(dir + QStringLiteral("/src/b.txt"), dir + QStringLiteral("/out/1.txt"), FileOpCopy, 0));
        EXPECT_EQ(readFile(dir + QStringLiteral("/out/1.txt")), "A");
        ASSERT_EQ(scripted->records().size(), 1u);
    }

    EXPECT_TRUE(ShellFileOperation(dir + QStringLiteral("/out/1.txt"), dir + QStringLiteral("/moved.txt"), FileOpMove,
                                   FileOpNoConfirmation));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/out/1.txt")));
    EXPECT_EQ(readFile(dir + QStringLiteral("/moved.txt")), "A");

    // Deleting without the no-undo bit goes to the user's trash.
    EXPECT_TRUE(ShellFileOperation(dir + QStringLiteral("/moved.txt"), QString(), FileOpDelete, FileOpNoConfirmation));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/moved.txt")));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/moved.txt")));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/moved.txt.trashinfo")));

    // With FileOpNoUndo the whole folder tree is removed.
    EXPECT_TRUE(ShellFileOperation(dir + QStringLiteral("/copy"), QString(), FileOpDelete, FileOpNoConfirmation | FileOpNoUndo));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/copy")));
    // A source that does not exist is reported as a failure rather than as nothing to do.
    EXPECT_FALSE(ShellFileOperation(dir + QStringLiteral("/missing"), QString(), FileOpDelete, FileOpNoConfirmation));
    // A folder copied into itself is refused instead of recursing.
    EXPECT_FALSE(ShellFileOperation(dir + QStringLiteral("/src"), dir + QStringLiteral("/src/sub/inner"), FileOpCopy,
                                    FileOpNoConfirmation));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/src/sub/inner")));
    // Cancel at the overwrite question stops the operation.
    {
        ScopedScriptedPrompts scripted;
        scripted->queueAnswer(PromptCancel);
        EXPECT_FALSE(ShellFileOperation(dir + QStringLiteral("/src/a.txt"), dir + QStringLiteral("/out/deep/2.txt"), FileOpCopy, 0));
        EXPECT_EQ(readFile(dir + QStringLiteral("/out/deep/2.txt")), "B");
    }
}

TEST(QvFileUtils, IniSectionText)
{
    const QString dir = TestEnv::makeTempDir();
    IniFile ini;
    ini.loadFromText(QStringLiteral("[Disclaimer]\n0=old one\n1=old two\n2=old three\n[Other]\nk=v\n"));
    EXPECT_EQ(ReadIniSectionText(ini, QStringLiteral("Missing")), QString());
    // The section is found despite the small d, and its values are joined with CRLF and no
    // trailing line break.
    EXPECT_EQ(ReadIniSectionText(ini, QStringLiteral("disclaimer")), QStringLiteral("old one\r\nold two\r\nold three"));

    // Writing replaces the section rather than merging into it. Three old lines become two, so key
    // 2 must go; otherwise "old three" would be read back as part of the new text.
    WriteIniSectionText(ini, QStringLiteral("Disclaimer"), QStringLiteral("First = line\r\nSecond"));
    EXPECT_EQ(ini.keys(QStringLiteral("Disclaimer")), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
    EXPECT_EQ(ini.readRaw(QStringLiteral("Disclaimer"), QStringLiteral("0")), QStringLiteral("First = line"));
    EXPECT_EQ(ReadIniSectionText(ini, QStringLiteral("Disclaimer")), QStringLiteral("First = line\r\nSecond"));
    EXPECT_EQ(ini.readRaw(QStringLiteral("Other"), QStringLiteral("k")), QStringLiteral("v"));

    // Empty text is stored as key 0 holding one space, so the section still has an entry, and
    // reading turns that back into an empty string.
    WriteIniSectionText(ini, QStringLiteral("Disclaimer"), QString());
    EXPECT_EQ(ini.keys(QStringLiteral("Disclaimer")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(ini.readRaw(QStringLiteral("Disclaimer"), QStringLiteral("0")), QStringLiteral(" "));
    EXPECT_EQ(ReadIniSectionText(ini, QStringLiteral("Disclaimer")), QString());
}

// Generated output: identical bytes leave the file (and its inode) alone, so an
// unchanged rebuild touches nothing; new bytes replace it whole, with no
// temporary file left behind.
TEST(QvFileUtils, SaveGeneratedFileWritesOnlyWhatChanged)
{
    const QString dir = TestEnv::makeTempDir();
    const QString page = dir + "/site/index.html";
    EXPECT_TRUE(SaveGeneratedFile(page, "<p>one</p>"));
    // The inode number tells a replaced file from one rewritten in place: a temporary file renamed
    // over the target brings a new inode, while an untouched file keeps its own.
    const auto inode = [](const QString& f) { struct stat st {}; ::stat(QFile::encodeName(f).constData(), &st); return st.st_ino; };
    const auto first = inode(page);
    EXPECT_FALSE(SaveGeneratedFile(page, "<p>one</p>"));
    EXPECT_EQ(inode(page), first);
    EXPECT_TRUE(SaveGeneratedFile(page, "<p>two!</p>"));
    EXPECT_NE(inode(page), first);
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<p>two!</p>"));
    // Same size, other bytes: still replaced.
    EXPECT_TRUE(SaveGeneratedFile(page, "<p>two?</p>"));
    EXPECT_EQ(QDir(dir + "/site").entryList(QDir::Files | QDir::Hidden), QStringList{"index.html"});
    EXPECT_THROW(SaveGeneratedFile(page + "/below-a-file", "x"), VornException);
    // Readable by everyone, whatever the mask of the process writing it.
    const mode_t oldMask = ::umask(077);
    // Under mask 077 an ordinary create mode of 0666 would end up as 0600, so the 0644 expected
    // below needs the mode to be set explicitly.
    EXPECT_TRUE(SaveGeneratedFile(dir + "/site/deep/er/p.html", "<p>three</p>"));
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir + "/site/deep/er/p.html").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // A target that cannot be replaced (a folder holding a file) raises and
    // leaves no temporary file beside it.
    ASSERT_TRUE(QDir().mkpath(dir + "/site/taken/inside"));
    // A folder that is not empty cannot be replaced by renaming a file over it, so the failure
    // comes at the last step, when a temporary file may already exist.
    try {
        SaveGeneratedFile(dir + "/site/taken", "x");
        ADD_FAILURE() << "no exception";
    } catch (const VornException& e) {
        EXPECT_TRUE(e.message().startsWith("Unable to save file \"" + dir + "/site/taken\"")) << e.message().toStdString();
    }
    // The Files filter leaves out the folders deep and taken, while Hidden would reveal a leftover
    // temporary file with a leading dot.
    EXPECT_EQ(QDir(dir + "/site").entryList(QDir::Files | QDir::Hidden), QStringList{"index.html"});
}

// A file no earlier run made is written in place, readable by all whatever the
// umask, its folders made; a name already taken (a file, a link, a folder) is
// never written through: false, and the caller replaces it as usual.
TEST(QvFileUtils, SaveNewGeneratedFileWritesOnlyWhereTheNameIsFree)
{
    const QString dir = TestEnv::makeTempDir();
    const QString picture = dir + "/site/images/p1.jpg";
    const mode_t oldMask = ::umask(077);
    // The result is kept in a variable so that the umask is restored before a check can end the
    // test.
    const bool made = SaveNewGeneratedFile(picture, "whole picture");
    ::umask(oldMask);
    EXPECT_TRUE(made);
    EXPECT_EQ(readFile(picture), QByteArray("whole picture"));
    struct stat st {};
    // lstat describes the entry itself and does not follow a link. The mask 07777 also covers the
    // setuid, setgid and sticky bits.
    ASSERT_EQ(::lstat(QFile::encodeName(picture).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(QDir(dir + "/site/images").entryList(QDir::Files | QDir::Hidden), QStringList{"p1.jpg"});

    // Taken: left exactly as it was.
    EXPECT_FALSE(SaveNewGeneratedFile(picture, "half"));
    EXPECT_EQ(readFile(picture), QByteArray("whole picture"));
    const QString outside = dir + "/outside.txt";
    writeFile(outside, "outside");
    ASSERT_TRUE(QFile::link(outside, dir + "/site/images/link.jpg"));
    EXPECT_FALSE(SaveNewGeneratedFile(dir + "/site/images/link.jpg", "through the link"));
    EXPECT_EQ(readFile(outside), QByteArray("outside"));
    // The target of this link does not exist, so an existence test that follows links would call
    // the name free. Creating through it would make nowhere.txt outside the images folder, which
    // the next check rules out.
    ASSERT_TRUE(QFile::link(dir + "/nowhere.txt", dir + "/site/images/dangling.jpg"));
    EXPECT_FALSE(SaveNewGeneratedFile(dir + "/site/images/dangling.jpg", "through the link"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/nowhere.txt"));
    ASSERT_TRUE(QDir().mkpath(dir + "/site/images/folder.jpg"));
    EXPECT_FALSE(SaveNewGeneratedFile(dir + "/site/images/folder.jpg", "x"));

    // Below a file no folder can be made: raised, nothing left behind.
    try {
        SaveNewGeneratedFile(picture + "/below-a-file", "x");
        ADD_FAILURE() << "no exception";
    } catch (const VornException& e) {
        EXPECT_TRUE(e.message().startsWith("Unable to save file \"" + picture + "/below-a-file\"")) << e.message().toStdString();
    }
    // QDir::System is needed because Qt leaves broken links out of a listing without it. The
    // folder.jpg entry is missing because it is a folder.
    EXPECT_EQ(QDir(dir + "/site/images").entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"dangling.jpg", "link.jpg", "p1.jpg"}));
}

// Qt falls back to a trash folder relative to the working folder when it
// cannot make the user's own: the file must stay where it was, or reach the
// real trash, never the current folder.
TEST(QvFileUtils, MoveToTrashNeverUsesTheWorkingFolder)
{
    const QString dir = TestEnv::makeTempDir();
    const QString work = dir + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(work));
    const QString oldCwd = QDir::currentPath();
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // The working folder becomes an empty one, so stray trash folders made relative to it would
    // show up there.
    ASSERT_TRUE(QDir::setCurrent(work));

    const auto makeFile = [&](const QString& name) {
        QFile f(dir + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return f.fileName();
    };
    struct Case {
        const char* what;
        QString dataHome;
        bool trashed;
    };
    QFile blocker(dir + QStringLiteral("/plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The second data folder lies below plain, a regular file, so it cannot be created and
    // MoveToTrash has to refuse. The first merely does not exist yet and has to be made.
    const Case cases[] = {
        {"data folder not made yet", dir + QStringLiteral("/not yet/share"), true},
        {"data folder cannot be made", dir + QStringLiteral("/plain/share"), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("XDG_DATA_HOME", c.dataHome.toUtf8());
        // The counter gives f1.txt and f2.txt, so the two cases cannot be mistaken for each other.
        const QString name = QStringLiteral("f%1.txt").arg(++n);
        const QString file = makeFile(name);
        EXPECT_EQ(MoveToTrash(file), c.trashed);
        // The file is either in the trash or still in its old place: a refusal must not lose it.
        EXPECT_EQ(QFileInfo::exists(file), !c.trashed);
        EXPECT_EQ(QFileInfo::exists(c.dataHome + QStringLiteral("/Trash/files/") + name), c.trashed);
        // The trash keeps its content in files and info, so these are the names a relative
        // fallback would create here.
        EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/files")));
        EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/info")));
    }
    // If the variable was not set before, this stores an empty value, which the XDG base directory
    // rules treat like an unset one.
    qputenv("XDG_DATA_HOME", oldData);
    QDir::setCurrent(oldCwd);
}
