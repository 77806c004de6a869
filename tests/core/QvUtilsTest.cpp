/*
 * Checks the general helpers for text, colours, mail settings, files, window rectangles and the
 * wait cursor, mostly as input and expected output. Helpers that report errors do so through the
 * prompt service, so those tests install scripted prompts that record the messages instead of
 * showing them, and then count the records. The file test builds one temporary tree and reuses it
 * step by step, so its order matters: the deletions come after the checks that need the files. The
 * wait cursor test changes a process-wide handler and clears it again at the end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>

#include "PromptService.h"
#include "QvUtils.h"
#include "TestEnv.h"

namespace {
// Creates the parent folders first, so tests can name a deep path directly. The default content is
// one byte, which the size check on a.txt relies on. A failed ASSERT here leaves this helper but
// not the calling test.
void writeFile(const QString& path, const QByteArray& data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

TEST(QvUtils, FormatByteSize)
{
    struct Case {
        qint64 size;
        bool nbsp, inKB;
        const char* out;
    };
    // Scaled values show three significant digits: 1.50, 15.0, 500. Plain bytes are printed whole
    // up to 1023, hence "1000 bytes". With inKB set, 1 byte gives 1 KB but exactly 1024 gives 2
    // KB, so this is not simple rounding up. Zero and negative sizes read "0 bytes" even then.
    const Case cases[] = {
        {0, false, false, "0 bytes"},
        {-5, false, true, "0 bytes"},
        {1, false, true, "1 KB"},
        {1024, false, true, "2 KB"},
        {1536, false, false, "1.50 KB"},
        {1000, false, false, "1000 bytes"},
        {1073741824, false, false, "1.00 GB"},
        {15 * 1024 * 1024, false, false, "15.0 MB"},
        {500 * 1024, true, false, "500&nbsp;KB"},
        // 64-bit sizes stay positive.
        {5368709120ll, false, false, "5.00 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatByteSize(c.size, c.nbsp, c.inKB), QString::fromLatin1(c.out)) << c.size;
}

TEST(QvUtils, TextHelpers)
{
    // The flag decides whether a space stands before the comma as well as after it.
    EXPECT_EQ(JoinIntegers({3, 7, 9}, false), QStringLiteral("3 , 7 , 9"));
    EXPECT_EQ(JoinIntegers({3, 7, 9}, true), QStringLiteral("3, 7, 9"));
    EXPECT_EQ(JoinIntegers({}, true), QString());

    EXPECT_TRUE(IsInteger(QStringLiteral("2147483647")));
    EXPECT_TRUE(IsInteger(QStringLiteral("-12")));
    // One more than the largest 32-bit signed value, so it is refused although it consists of
    // digits.
    EXPECT_FALSE(IsInteger(QStringLiteral("2147483648")));
    EXPECT_FALSE(IsInteger(QStringLiteral("12a")));
    EXPECT_FALSE(IsInteger(QString()));

    QStringList list{QStringLiteral("old")};
    // The old content of the list is replaced. Either separator splits, and pieces that are empty
    // or just blanks are dropped, yet " c " keeps its own spaces.
    SplitString(QStringLiteral("a,,b; c ,  "), QStringLiteral(",;"), list);
    EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral(" c ")}));

    EXPECT_EQ(FloatToStrDot(1.5), QStringLiteral("1.5"));
    // No thousands separators and no exponent, with a dot as the decimal sign.
    EXPECT_EQ(FloatToStrDot(1234567.25), QStringLiteral("1234567.25"));
    EXPECT_EQ(IncludeTrailingSlash(QString()), QStringLiteral("/"));
    EXPECT_EQ(IncludeTrailingSlash(QStringLiteral("a/")), QStringLiteral("a/"));
    // A space becomes %20, not a plus, and é is encoded as its two UTF-8 bytes C3 A9. The marks
    // !'()*-._~ stay as they are.
    EXPECT_EQ(UrlEncode(QStringLiteral("a b&c!'()*-._~é")), QStringLiteral("a%20b%26c!'()*-._~%C3%A9"));
}

TEST(QvUtils, FindCharAndText)
{
    // Positions count from 1 and 0 means not found: a is 1, { is 3, c is 4, } is 6 and f is 8.
    const QString t = QStringLiteral("ab{cd}ef");
    EXPECT_EQ(FindCharForward(t, 1, QLatin1Char('}'), QLatin1Char('x')), 6);
    // The stop character at 3 comes before the wanted one at 6, so the search gives up.
    EXPECT_EQ(FindCharForward(t, 1, QLatin1Char('}'), QLatin1Char('{')), 0);
    EXPECT_EQ(FindCharForward(t, 3, QLatin1Char('}'), QLatin1Char('{')), 6);   // stop char at Start does not stop
    EXPECT_EQ(FindCharForward(t, 20, QLatin1Char('a'), QLatin1Char('x')), 0);

    EXPECT_EQ(FindTextForward(QStringLiteral("EF"), t, 1, QLatin1Char('x')), 7);   // ends at the last character
    // The text is there at 7, but the stop character at 6 is met first. Upper and lower case are
    // treated alike in these text searches.
    EXPECT_EQ(FindTextForward(QStringLiteral("ef"), t, 1, QLatin1Char('}')), 0);
    EXPECT_EQ(FindTextForward(QStringLiteral("CD"), t, 1, QLatin1Char('}')), 4);
    EXPECT_EQ(FindTextBackward(QStringLiteral("AB"), t, 8, QLatin1Char('x')), 1);
    EXPECT_EQ(FindTextBackward(QStringLiteral("ab"), t, 8, QLatin1Char('{')), 0);
    // Going backward from 8, "cd" at 4 is met before the stop character at 3, whereas "ab" at 1
    // lies behind it.
    EXPECT_EQ(FindTextBackward(QStringLiteral("cd"), t, 8, QLatin1Char('{')), 4);
    EXPECT_EQ(FindTextBackward(QStringLiteral("ab"), t, 0, QLatin1Char('x')), 0);
}

TEST(QvUtils, HtmlColors)
{
    ScopedScriptedPrompts prompts;
    EXPECT_EQ(HtmlColorToColor(QStringLiteral("Navy"), QStringLiteral("text")), QColor(0, 0, 128));
    EXPECT_EQ(HtmlColorToColor(QStringLiteral("#FF0000"), QStringLiteral("text")), QColor(255, 0, 0));
    EXPECT_EQ(HtmlColorToColor(QStringLiteral("FF0000"), QStringLiteral("text")), QColor(255, 0, 0));
    // Three digits are not doubled as in CSS: they are read in pairs from the left, FF, then F,
    // then nothing, which gives 255, 15, 0.
    EXPECT_EQ(HtmlColorToColor(QStringLiteral("#FFF"), QStringLiteral("text")), QColor(0xFF, 0x0F, 0x00));
    // An empty name or "default" in any case takes the default colour of the element named second;
    // "none" has no colour, and the result is invalid without an error being shown.
    EXPECT_EQ(HtmlColorToColor(QString(), QStringLiteral("vlink")), QColor(128, 0, 128));
    EXPECT_EQ(HtmlColorToColor(QStringLiteral("DEFAULT"), QStringLiteral("background")), QColor(255, 255, 255));
    EXPECT_FALSE(HtmlColorToColor(QStringLiteral("default"), QStringLiteral("none")).isValid());
    EXPECT_TRUE(prompts->records().empty());

    EXPECT_FALSE(HtmlColorToColor(QStringLiteral("#GG0000"), QStringLiteral("text")).isValid());
    ASSERT_EQ(prompts->records().size(), 1u);
    EXPECT_EQ(prompts->records()[0].request.text,
              QStringLiteral("#GG0000 is not a valid HTML color value. Enter a hex value (#RRGGBB) or a standard color name."));
    EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Error);
    // A lone # is refused and reported too, which makes the second record counted below; the valid
    // name adds none.
    EXPECT_FALSE(IsValidHtmlColor(QStringLiteral("#")));
    EXPECT_TRUE(IsValidHtmlColor(QStringLiteral("teal")));
    EXPECT_EQ(prompts->records().size(), 2u);
}

TEST(QvUtils, SmtpSettingsAndMap)
{
    struct Case {
        QString server, from, user, password;
        bool auth;
        QString reason;
    };
    const QString s = QStringLiteral("smtp.example.org"), f = QStringLiteral("a@b.c");
    // The first case leaves everything empty, yet the server is the one named, so the checks run
    // in order and stop at the first fault. Blanks count as empty for the address and the
    // password. User name and password are required only when auth is set, as the last case shows.
    const Case cases[] = {
        {QString(), QString(), QString(), QString(), true, QStringLiteral("SMTP server name is empty. Specify a valid SMTP server name.")},
        {s, QStringLiteral("  "), QString(), QString(), false, QStringLiteral("\"From\" email address is empty. Specify a valid email address.")},
        {s, f, QString(), QStringLiteral("p"), true, QStringLiteral("User name is empty. Specify a valid user name.")},
        {s, f, QStringLiteral("u"), QStringLiteral(" "), true, QStringLiteral("Password is empty. Specify a valid password.")},
        {s, f, QString(), QString(), false, QString()},
    };
    for (const Case& c : cases) {
        // Fresh prompts for each case keep the count at exactly one message per failure.
        ScopedScriptedPrompts prompts;
        EXPECT_EQ(ValidateSmtpSettings(c.server, c.from, c.user, c.password, c.auth), c.reason.isEmpty());
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(prompts->records().empty());
        } else {
            ASSERT_EQ(prompts->records().size(), 1u);
            EXPECT_EQ(prompts->records()[0].request.text, QStringLiteral("Invalid SMTP email server settings. ") + c.reason);
            EXPECT_EQ(prompts->records()[0].request.kind, PromptKind::Warning);
        }
    }
    // The line break within the street becomes a single plus and the outer blanks are trimmed. The
    // parts are encoded one by one, so the commas and spaces between them stay literal. The third
    // argument, BA1 1AA, is written after the fourth.
    EXPECT_EQ(MapUrlForAddress(QStringLiteral(" 1 High St\r\nFlat 2 "), QStringLiteral("Bath"), QStringLiteral("BA1 1AA"),
                               QStringLiteral("Somerset"), QStringLiteral("UK & NI")),
              QStringLiteral("https://www.openstreetmap.org/search?query=1+High+St+Flat+2, Bath, Somerset, BA1+1AA, UK+%26+NI"));
}

TEST(QvUtils, FoldersAndFiles)
{
    const QString dir = TestEnv::makeTempDir();
    EXPECT_TRUE(IsFolderEmpty(dir + QLatin1Char('/')));
    // A folder that does not exist counts as empty.
    EXPECT_TRUE(IsFolderEmpty(dir + QStringLiteral("/missing")));
    writeFile(dir + QStringLiteral("/b/Z.TXT"));
    writeFile(dir + QStringLiteral("/b/a.txt"));
    writeFile(dir + QStringLiteral("/b/c.jpg"));
    writeFile(dir + QStringLiteral("/b/sub/d.txt"));
    writeFile(dir + QStringLiteral("/a.txt"));
    // This link leads back to the top folder. A search that followed it would go round in circles,
    // and a deletion that followed it would remove a.txt.
    QFile::link(dir, dir + QStringLiteral("/b/loop"));
    EXPECT_FALSE(IsFolderEmpty(dir));

    QStringList list;
    FindFiles(dir, QStringLiteral("*.txt"), list, true);
    // The pattern ignores case, so Z.TXT matches, and it sorts before a.txt because upper case
    // letters come first.
    EXPECT_EQ(list, (QStringList{dir + QStringLiteral("/a.txt"), dir + QStringLiteral("/b/Z.TXT"), dir + QStringLiteral("/b/a.txt"),
                                 dir + QStringLiteral("/b/sub/d.txt")}));
    list.clear();
    FindFiles(dir + QStringLiteral("/b/"), QStringLiteral("*.*"), list, false);
    // Just the three files directly in b count, not the subfolder or the link.
    EXPECT_EQ(list.size(), 3);

    EXPECT_EQ(GetFileSizeByName(dir + QStringLiteral("/a.txt")), 1);
    EXPECT_EQ(GetFileSizeByName(dir + QStringLiteral("/none")), -1);
    {
        // Sizes of 2 GiB and more stay positive (a sparse file costs no disk).
        QFile big(dir + QStringLiteral("/big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(3ll * 1024 * 1024 * 1024 + 5));
    }
    EXPECT_EQ(GetFileSizeByName(dir + QStringLiteral("/big.bin")), 3ll * 1024 * 1024 * 1024 + 5);
    QFile::remove(dir + QStringLiteral("/big.bin"));

    // 700001 bytes that differ in the last one at most, so a comparison that stops early would
    // call x1 and x3 equal.
    writeFile(dir + QStringLiteral("/x1"), QByteArray(700000, 'q') + "A");
    writeFile(dir + QStringLiteral("/x2"), QByteArray(700000, 'q') + "A");
    writeFile(dir + QStringLiteral("/x3"), QByteArray(700000, 'q') + "B");
    EXPECT_TRUE(FilesAreEqual(dir + QStringLiteral("/x1"), dir + QStringLiteral("/x2")));
    EXPECT_FALSE(FilesAreEqual(dir + QStringLiteral("/x1"), dir + QStringLiteral("/x3")));
    EXPECT_FALSE(FilesAreEqual(dir + QStringLiteral("/x1"), dir + QStringLiteral("/a.txt")));
    // A missing file is unequal to an existing one and raises no error.
    EXPECT_FALSE(FilesAreEqual(dir + QStringLiteral("/x1"), dir + QStringLiteral("/none")));

    EXPECT_TRUE(DeleteFolder(dir + QStringLiteral("/b"), false));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/b")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/a.txt")));   // the link was removed, not followed
    EXPECT_TRUE(DeleteFolder(dir + QStringLiteral("/b"), true));      // missing: nothing to do
    QDir().mkpath(dir + QStringLiteral("/t/u"));
    EXPECT_TRUE(DeleteFolder(dir + QStringLiteral("/t"), true));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/t")));

    EXPECT_FALSE(OpenDocument(QString()));
    EXPECT_FALSE(GetComputerID().isEmpty());
    // The identifier must be the same on repeated calls.
    EXPECT_EQ(GetComputerID(), GetComputerID());
}

TEST(QvUtils, WindowPlacementArithmetic)
{
    // The desktop is 40 pixels taller than the work area, as with a task bar at the bottom, so the
    // results show which of the two was used.
    const QRect work(0, 0, 1000, 700), desktop(0, 0, 1000, 740);
    // A small sizeable window grows to the minimum size.
    EXPECT_EQ(FitRectToMonitor(QRect(10, 10, 100, 100), work, desktop, true, false), QRect(10, 10, 300, 200));
    // A fixed dialog keeps its size and is only moved inside.
    EXPECT_EQ(FitRectToMonitor(QRect(900, 650, 100, 100), work, desktop, false, false), QRect(900, 600, 100, 100));
    // Coordinates left of or above the area are raised to its edge: -50, -20 becomes 0, 0.
    EXPECT_EQ(FitRectToMonitor(QRect(-50, -20, 100, 100), work, desktop, false, false), QRect(0, 0, 100, 100));
    // Larger than the work area: shrunk to the desktop, then put at the left/top edge.
    EXPECT_EQ(FitRectToMonitor(QRect(100, 100, 1200, 800), work, desktop, true, false), QRect(0, 0, 1000, 740));
    // With the last flag set, the window is shrunk to the work area's height of 700 instead of the
    // desktop's 740.
    EXPECT_EQ(FitRectToMonitor(QRect(100, 100, 1200, 800), work, desktop, true, true), QRect(0, 0, 1000, 700));
    // A fixed size is never shrunk, even when it is too large; the window just moves to the top
    // left.
    EXPECT_EQ(FitRectToMonitor(QRect(100, 100, 1200, 800), work, desktop, false, true), QRect(0, 0, 1200, 800));

    // A height of 50 is under the minimum of 100 and gives way to the default of 400, while 500 is
    // kept.
    EXPECT_EQ(ValidFormHeight(50, 400, 100), 400);
    EXPECT_EQ(ValidFormHeight(500, 400, 100), 500);
    // Widths this large are capped at a value not known here, so the two results are compared with
    // each other.
    EXPECT_EQ(ValidFormWidth(1000000, 400, 100), ValidFormWidth(1000001, 400, 100));
    EXPECT_LT(ValidFormWidth(1000000, 400, 100), 1000000);
}

// The hourglass shows through the installed handler, once per object and
// nested; without a handler nothing happens. The window program's handler
// sets Qt's override cursor and takes it back.
TEST(QvUtils, HourglassGoesThroughTheInstalledHandler)
{
    {
        HourglassCursor nothingInstalled;
    }
    QStringList calls;
    // The lambda refers to the local list, so it has to be replaced before this test returns.
    SetHourglassHandler([&](bool on) { calls << (on ? QStringLiteral("on") : QStringLiteral("off")); });
    {
        HourglassCursor outer;
        {
            HourglassCursor inner;
        }
        // The inner object reports its own on and off; the handler sees nesting as it happens and
        // has to cope with it.
        EXPECT_EQ(calls, QStringList({"on", "on", "off"}));
    }
    EXPECT_EQ(calls, QStringList({"on", "on", "off", "off"}));
    SetHourglassHandler(ShowWaitCursor);
    {
        HourglassCursor wait;
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // A null handler switches the mechanism off again, so nothing installed here reaches later
    // tests.
    SetHourglassHandler(nullptr);
    {
        HourglassCursor again;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    // Still four entries: the recording handler was not called again after it was replaced.
    EXPECT_EQ(calls.size(), 4);
}
