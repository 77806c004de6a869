/*
 * Tests IniFile, which parses and writes INI text, keeps sections and keys in order and matches
 * their names without regard to case. Text comes in through loadFromText or from the path given to
 * the constructor, is changed in memory by the write and erase calls, and goes out through toText
 * or save. Several tests load the written text into a second IniFile, so that writer and parser
 * check each other. The file tests work in temporary folders and compare bytes where encoding or
 * exact layout matters.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "IniFile.h"
#include "TestEnv.h"
#include "VornException.h"

namespace {

// Gives an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison in the caller.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Has to return void, because ASSERT_TRUE leaves the function with a plain return. The data is
// flushed when f is closed at the end of the scope.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(IniFileTest, NamesIgnoreCaseAndKeepFirstSpellingAndOrder)
{
    IniFile ini;
    // This first write fixes the spelling of the section and the key. The fourth one finds both
    // under another case and replaces the value in place, so "php" appears first and the keys keep
    // the order of their first writing.
    ini.writeString(QStringLiteral("HTML"), QStringLiteral("HTMLFileExtension"), QStringLiteral("htm"));
    ini.writeString(QStringLiteral("html"), QStringLiteral("zeta"), QStringLiteral("1"));
    ini.writeString(QStringLiteral("Html"), QStringLiteral("Alpha"), QStringLiteral("2"));
    ini.writeString(QStringLiteral("hTmL"), QStringLiteral("htmlfileextension"), QStringLiteral("php"));

    EXPECT_EQ(ini.sections(), QStringList{QStringLiteral("HTML")});
    EXPECT_EQ(ini.keys(QStringLiteral("html")),
              (QStringList{QStringLiteral("HTMLFileExtension"), QStringLiteral("zeta"), QStringLiteral("Alpha")}));
    EXPECT_EQ(ini.readString(QStringLiteral("HTML"), QStringLiteral("HTMLFILEEXTENSION")), QStringLiteral("php"));
    EXPECT_EQ(ini.toText(), QStringLiteral("[HTML]\nHTMLFileExtension=php\nzeta=1\nAlpha=2\n"));
}

TEST(IniFileTest, ParsesFilesWrittenElsewhere)
{
    // CR LF line ends, blanks around names, comments, a repeated section and key,
    // lines without "=", and keys before any section.
    IniFile ini;
    // The version key occurs twice, under General and under the repeated GENERAL. When parsing,
    // the first value wins, 612, while the repeated header still adds its new keys to the existing
    // section.
    ini.loadFromText(QStringLiteral("stray=1\r\n; top comment\r\n[ General ]\r\nWebDesignFileVersion = 612\r\n"
                                    "garbage line\r\n[other]\r\nA=1\r\n[GENERAL]\r\nwebdesignfileversion=1\r\n"
                                    "B= spaced value \r\n[broken\r\nC=3\r\n"));
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("General"), QStringLiteral("other")}));
    EXPECT_EQ(ini.readInteger(QStringLiteral("general"), QStringLiteral("WebDesignFileVersion"), 0), 612);
    // readRaw keeps the blanks around a value; readString trims them.
    EXPECT_EQ(ini.readRaw(QStringLiteral("general"), QStringLiteral("B")), QStringLiteral(" spaced value "));
    EXPECT_EQ(ini.readString(QStringLiteral("general"), QStringLiteral("B")), QStringLiteral("spaced value"));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("general"), QStringLiteral("stray")));
    // "[broken" is not a header: C stays in the section before it.
    EXPECT_EQ(ini.readInteger(QStringLiteral("general"), QStringLiteral("C"), 0), 3);
    // Kept lines survive a rewrite.
    const QString text = ini.toText();
    EXPECT_TRUE(text.contains(QStringLiteral("; top comment")));
    EXPECT_TRUE(text.contains(QStringLiteral("garbage line")));
}

TEST(IniFileTest, ValuesAreRawText)
{
    IniFile ini;
    // Quotes, a semicolon, a second equals sign and a backslash have no special meaning inside a
    // value. The first equals sign on the line ends the key.
    const QString tricky = QStringLiteral("\"quoted\" ; not a comment = still value \\n");
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), tricky);
    IniFile back;
    back.loadFromText(ini.toText());
    EXPECT_EQ(back.readRaw(QStringLiteral("s"), QStringLiteral("k")), tricky);
    // A line break cannot reach the file as a line of its own.
    ini.writeString(QStringLiteral("s"), QStringLiteral("k2"), QStringLiteral("a\r\nb\nc"));
    back.loadFromText(ini.toText());
    // The pair \r\n turns into one space, not two, and a lone \n into one as well.
    EXPECT_EQ(back.readRaw(QStringLiteral("s"), QStringLiteral("k2")), QStringLiteral("a b c"));
    EXPECT_EQ(back.keys(QStringLiteral("s")).size(), 2);
}

TEST(IniFileTest, NumbersAndBooleans)
{
    IniFile ini;
    ini.loadFromText(QStringLiteral("[n]\na=42\nb=-7\nc=abc\nd=\ne=$1F\nf= 12 \n"
                                    "[b]\nt1=1\nt2=true\nt3=5\nf1=0\nf2=No\nx=maybe\n"));
    struct IntCase { const char* key; int expected; };
    // The default 99 comes back for text that is no number, for an empty value and for a missing
    // key. A leading $ marks hexadecimal: 1F is 16 + 15 = 31.
    for (const IntCase& c : {IntCase{"a", 42}, IntCase{"b", -7}, IntCase{"c", 99}, IntCase{"d", 99},
                             IntCase{"e", 31}, IntCase{"f", 12}, IntCase{"missing", 99}})
        EXPECT_EQ(ini.readInteger(QStringLiteral("n"), QLatin1String(c.key), 99), c.expected) << c.key;
    // The default passed is the opposite of the expected answer, so a value that was not
    // understood would fail. The number 5 counts as true, not just 1.
    for (const char* key : {"t1", "t2", "t3"})
        EXPECT_TRUE(ini.readBool(QStringLiteral("b"), QLatin1String(key), false)) << key;
    for (const char* key : {"f1", "f2"})
        EXPECT_FALSE(ini.readBool(QStringLiteral("b"), QLatin1String(key), true)) << key;
    // An unknown word gives back whichever default was passed.
    EXPECT_TRUE(ini.readBool(QStringLiteral("b"), QStringLiteral("x"), true));
    EXPECT_FALSE(ini.readBool(QStringLiteral("b"), QStringLiteral("x"), false));

    ini.writeBool(QStringLiteral("b"), QStringLiteral("new"), true);
    ini.writeInteger(QStringLiteral("n"), QStringLiteral("new"), -3);
    EXPECT_EQ(ini.readRaw(QStringLiteral("b"), QStringLiteral("new")), QStringLiteral("1"));
    EXPECT_EQ(ini.readRaw(QStringLiteral("n"), QStringLiteral("new")), QStringLiteral("-3"));
}

TEST(IniFileTest, NumberedLineSections)
{
    IniFile ini;
    // Each line gets its number as key, counted from 0. The empty third line is written as a
    // single blank. The leading blanks of the second line reach the file, but readNumberedLines
    // trims them, as the list below shows.
    ini.writeNumberedText(QStringLiteral("WebCategoryCustomHTMLHead"),
                          QStringLiteral("<meta a>\r\n  <meta b>\r\n\r\nlast"));
    ini.writeNumberedText(QStringLiteral("Empty"), QString());
    EXPECT_EQ(ini.toText(), QStringLiteral("[WebCategoryCustomHTMLHead]\n0=<meta a>\n1=  <meta b>\n2= \n3=last\n"
                                           "\n[Empty]\n0= \n"));
    IniFile back;
    back.loadFromText(ini.toText());
    EXPECT_EQ(back.readNumberedLines(QStringLiteral("webcategorycustomhtmlhead")),
              (QStringList{QStringLiteral("<meta a>"), QStringLiteral("<meta b>"), QString(), QStringLiteral("last")}));
    EXPECT_EQ(back.readNumberedText(QStringLiteral("Empty")), QString());
    EXPECT_EQ(back.readNumberedText(QStringLiteral("Missing"), QStringLiteral("dflt")), QStringLiteral("dflt"));

    // Lines come back in number order whatever the file's order; other keys are ignored.
    back.loadFromText(QStringLiteral("[s]\n10=ten\n2=two\nx=skip\n0=zero\n"));
    // Keys are ordered as numbers, since as text "10" would come before "2". Gaps in the numbering
    // leave no empty lines in the result.
    EXPECT_EQ(back.readNumberedLines(QStringLiteral("s")),
              (QStringList{QStringLiteral("zero"), QStringLiteral("two"), QStringLiteral("ten")}));

    // Rewriting replaces the whole section.
    back.writeNumberedLines(QStringLiteral("s"), {QStringLiteral("only")});
    EXPECT_EQ(back.sectionValues(QStringLiteral("s")), QStringList{QStringLiteral("0=only")});
}

TEST(IniFileTest, WholeSectionsAndErasing)
{
    IniFile ini;
    ini.loadFromText(QStringLiteral("[a]\nx=1\ny=2\n[b]\nz=3\n"));
    // Replaces section a as a whole, so x and y are gone. The entry without an equals sign is
    // dropped, and "q=" stays with an empty value. "p=1=2" splits at its first equals sign, which
    // is why deleting P removes it.
    ini.writeSectionValues(QStringLiteral("A"), {QStringLiteral("p=1=2"), QStringLiteral("noequals"), QStringLiteral("q=")});
    EXPECT_EQ(ini.sectionValues(QStringLiteral("a")), (QStringList{QStringLiteral("p=1=2"), QStringLiteral("q=")}));
    ini.deleteKey(QStringLiteral("a"), QStringLiteral("P"));
    EXPECT_EQ(ini.keys(QStringLiteral("a")), QStringList{QStringLiteral("q")});
    ini.eraseSection(QStringLiteral("B"));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("b")));
    ini.clear();
    EXPECT_TRUE(ini.sections().isEmpty());
}

TEST(IniFileTest, ReadsUtf8OrWindows1252AndWritesUtf8)
{
    const QString dir = TestEnv::makeTempDir();
    const QString utf8Path = dir + QStringLiteral("/utf8.ini");
    const QString ansiPath = dir + QStringLiteral("/ansi.ini");
    // Starts with the UTF-8 byte order mark, which must not get in the way of the section header
    // on the same line.
    writeBytes(utf8Path, QByteArray("\xEF\xBB\xBF[s]\nk=Caf\xC3\xA9 \xE2\x82\xAC\n"));
    // The byte E9 followed by a blank is not valid UTF-8, so this file is read as Windows-1252.
    writeBytes(ansiPath, QByteArray("[s]\nk=Caf\xE9 \x80 \x96\n"));

    IniFile utf8(utf8Path);
    EXPECT_EQ(utf8.readString(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral(u"Café €"));
    IniFile ansi(ansiPath);
    EXPECT_EQ(ansi.readString(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral(u"Café € –"));

    ansi.save();
    // Saving changes the encoding: the euro sign, one byte before, now takes three. No byte order
    // mark is added.
    EXPECT_EQ(readBytes(ansiPath), QByteArray("[s]\nk=Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93\n"));
}

TEST(IniFileTest, MissingFileGivesDefaultsAndSaveCreatesFolder)
{
    const QString dir = TestEnv::makeTempDir();
    IniFile ini(dir + QStringLiteral("/no/such/weboptions.ini"));
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_EQ(ini.readString(QStringLiteral("HTML"), QStringLiteral("HTMLEncoding"), QStringLiteral("utf-8")),
              QStringLiteral("utf-8"));
    ini.writeString(QStringLiteral("HTML"), QStringLiteral("HTMLEncoding"), QStringLiteral("iso-8859-1"));
    // Creates the folders "no" and "such" along with the file. The second object then reads from
    // disk, not from the memory of the first.
    ini.save();
    IniFile back(dir + QStringLiteral("/no/such/weboptions.ini"));
    EXPECT_EQ(back.readString(QStringLiteral("html"), QStringLiteral("htmlencoding")), QStringLiteral("iso-8859-1"));
}

TEST(IniFileTest, SaveReplacesWholeAndFailureLeavesNoTrace)
{
    const QString dir = TestEnv::makeTempDir();
    const QString path = dir + QStringLiteral("/webserver.ini");
    writeBytes(path, QByteArray("[Publish]\nHost=old\nPort=21\n[Other]\nx=1\n"));
    IniFile ini(path);
    ini.eraseSection(QStringLiteral("Other"));
    ini.writeString(QStringLiteral("Publish"), QStringLiteral("Host"), QStringLiteral("new"));
    ini.save();
    // Port was not written and keeps its line, and the erased section leaves no blank line behind.
    EXPECT_EQ(readBytes(path), QByteArray("[Publish]\nHost=new\nPort=21\n"));
    // Hidden files are listed too, so a temporary file left by the save would show up.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("webserver.ini")});

    // A target that cannot be written (here a folder of that name) raises and
    // leaves neither a changed target nor a temporary file behind.
    const QString blocked = dir + QStringLiteral("/blocked.ini");
    // Makes blocked.ini a folder with something in it, so that no file can take its place.
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    EXPECT_THROW(ini.save(blocked), VornException);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("webserver.ini")});
    // An object created without a path has nowhere to save to, which raises as well.
    EXPECT_THROW(IniFile().save(), VornException);
}

TEST(IniFileTest, GarbageInputNeverThrows)
{
    QByteArray junk;
    // The bytes come from a formula, so each run sees the same input. As 7919 is odd, every 256
    // steps produce each byte value once, 16 times in all, line breaks and brackets included.
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>((i * 7919 + 13) % 256));
    // Adds headers and keys with empty names, on lines of their own.
    junk.append("\n[]\n=\n==\n[s]\n=value\n");
    IniFile ini;
    ini.loadFromText(IniFile::decodeText(junk));
    EXPECT_EQ(ini.readInteger(QStringLiteral("s"), QStringLiteral("k"), 5), 5);
    // What was read writes back and reads again to the same sections.
    IniFile again;
    again.loadFromText(ini.toText());
    // Compares the section names and their order, not the values.
    EXPECT_EQ(again.sections(), ini.sections());
}
