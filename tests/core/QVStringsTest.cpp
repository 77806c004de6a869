/*
 * Checks the string helpers in two ways. Replacing, line breaks, spaces and raw buffers are
 * compared with fixed results, while the faster search and tag paths must agree with Qt's own
 * indexOf() and replace(). The search tests move each piece through many offsets and starting
 * points, so that a mistake at one alignment shows up.
 */
#include <gtest/gtest.h>

#include "QVStrings.h"

namespace {
// An input and its expected output, both plain ASCII, for the line-break and space tables.
struct Case {
    const char* in;
    const char* out;
};
} // namespace

TEST(QVStrings, ReplaceTextAllIgnoresCase)
{
    EXPECT_EQ(ReplaceTextAll(QStringLiteral("{Name} and {NAME} and {name}"), QStringLiteral("{name}"), QStringLiteral("X")),
              QStringLiteral("X and X and X"));
    // Inserted text is not searched again: three letters become six, and the replacement ends.
    EXPECT_EQ(ReplaceTextAll(QStringLiteral("aaa"), QStringLiteral("a"), QStringLiteral("aa")), QStringLiteral("aaaaaa"));
    // An empty search text changes nothing, instead of matching between the letters.
    EXPECT_EQ(ReplaceTextAll(QStringLiteral("abc"), QString(), QStringLiteral("x")), QStringLiteral("abc"));
    EXPECT_EQ(ReplaceTextAll(QStringLiteral("Café CAFÉ"), QStringLiteral("café"), QStringLiteral("t")), QStringLiteral("t t"));
}

TEST(QVStrings, ReplaceTextAllOfTagsMatchesGeneralReplace)
{
    // Tags take a faster path; it must give what a case-insensitive replace gives.
    const char* cases[][3] = {
        {"{{{a}", "{{a}", "X"},
        {"<p>{Tag}</P>{tag}", "</p>", "-"},
        {"{tag", "{tag}", "X"},
        {"{TAG}{tag}{Tag}", "{tag}", "{tag}"},
        {"x{ÉTÉ}y{été}", "{été}", "summer"},
        {"{a}{a}", "{a}", ""},
        {"no tag here", "{a}", "X"},
        {"{", "{", "}}"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c[0]), find = QString::fromUtf8(c[1]), by = QString::fromUtf8(c[2]);
        QString expected = text;
        // Qt supplies the expected text, so a new row needs no result. In the first row the match
        // starts at index 1, giving "{X": a failed attempt at index 0 must not skip the next
        // brace.
        expected.replace(find, by, Qt::CaseInsensitive);
        EXPECT_EQ(ReplaceTextAll(text, find, by), expected) << c[0] << " / " << c[1];
    }
}

TEST(QVStrings, IndexOfTextMatchesCaseInsensitiveSearch)
{
    // Tag searches test several positions at once: a match must be found
    // wherever it falls against those groups, from any start, and the
    // characters that fold to ASCII letters must still match, as must letters
    // outside the first plane (whose two cases share their first half).
    const char* finds[] = {"{property.images}", "{P}", "<!--", "{k}", "{s}", "{été}", "{{", "{", "}x", "<a",
                           "{\U00010400x}", "{a\U00010428}"};
    // U+212A folds to "k" and U+017F to "s". U+10401 shares its first surrogate, D801, with
    // U+10400 but is another letter, so it must not match. Shortened tags and tags with an extra
    // space are near misses too.
    const char* pieces[] = {"{PROPERTY.Images}", "{p}", "<!--", "{\u212a}", "{\u017f}", "{ÉTÉ}", "{{", "{ x", "}X", "<A",
                            "{property.image}", "{ property.images}", "<!-", "{q}", "{\U00010428X}", "{A\U00010400}",
                            "{\U00010401x}"};
    for (const char* f : finds) {
        const QString find = QString::fromUtf8(f);
        for (const char* p : pieces) {
            const QString piece = QString::fromUtf8(p);
            QString lead;
            // The lead has exactly offset characters, so the piece starts at index offset. It is
            // made of characters that begin many of the searched texts, which gives false starts
            // before the real match.
            for (int offset = 0; offset < 20; lead += QLatin1Char("{ P<"[offset % 4]), ++offset) {
                const QString text = lead + piece + QStringLiteral(" tail { x } ") + piece;
                // A negative start counts from the end, so -3 begins at the third last character.
                // The last two starts lie at and beyond the end, where the result must still agree
                // with Qt.
                for (const qsizetype from : {qsizetype(0), qsizetype(1), qsizetype(offset), qsizetype(offset + 1),
                                             qsizetype(-3), text.size(), text.size() + 2}) {
                    EXPECT_EQ(IndexOfText(text, find, from), QStringView(text).indexOf(find, from, Qt::CaseInsensitive))
                        << f << " in " << qPrintable(text) << " from " << from;
                }
            }
        }
    }
}

TEST(QVStrings, IndexOfPairFindsTheExactPairWhereverItFalls)
{
    // Found many positions at a time: the pair must be found across those
    // groups and at the very end, and only exactly (not the other case of
    // its second letter, nor a character beyond ASCII standing there).
    const char* pairs[] = {"<!", "{p", "{P", "x\u00e9", "ab"};
    // U+00A1 differs from "!" only in the top bit of its low byte, 0xA1 against 0x21, so narrowing
    // characters carelessly would confuse them. The single "<" is half a pair that may end the
    // text.
    const char* pieces[] = {"<!", "<?", "{p", "{P", "x\u00e9", "x\u00c9", "X\u00e9", "aB", "ab", "<\u00a1", "<"};
    for (const char* pr : pairs) {
        const QString pair = QString::fromUtf8(pr);
        for (const char* p : pieces) {
            const QString piece = QString::fromUtf8(p);
            QString lead;
            for (int offset = 0; offset < 40; lead += QLatin1Char("<{ xa!"[offset % 6]), ++offset) {
                // The first text ends with the piece; the second has more behind it and a second
                // copy.
                for (const QString& text : {lead + piece, lead + piece + QStringLiteral(" tail ") + piece + lead}) {
                    for (const qsizetype from : {qsizetype(0), qsizetype(1), qsizetype(offset), qsizetype(offset + 1),
                                                 qsizetype(-2), text.size()}) {
                        EXPECT_EQ(IndexOfPair(text, pair, from), QStringView(text).indexOf(QStringView(pair), from))
                            << pr << " in " << qPrintable(text) << " from " << from;
                    }
                }
            }
        }
    }
}

TEST(QVStrings, LineBreaksToHTML)
{
    // Text that holds tags is returned unchanged, as its line breaks are then only source layout.
    // CR LF counts as one break. A lone CR is a break in "one\rtwo" but stays in "a\n\rb", where
    // the LF is the break.
    const Case xhtml[] = {
        {"one\r\ntwo", "one<br />two"},
        {"one\ntwo", "one<br />two"},
        {"one\rtwo", "one<br />two"},
        {"<p>one</p>\r\ntwo", "<p>one</p>\r\ntwo"},
        {"<b>x</b>\rtwo", "<b>x</b>\rtwo"},
        {"a\r\n\r\nb", "a<br /><br />b"},
        {"a\n\rb", "a<br />\rb"},
        {"", ""},
        {"\r\n", "<br />"},
    };
    for (const Case& c : xhtml)
        EXPECT_EQ(LineBreaksToHTML(QString::fromLatin1(c.in), true), QString::fromLatin1(c.out)) << c.in;
    EXPECT_EQ(LineBreaksToHTML(QStringLiteral("a\r\nb"), false), QStringLiteral("a<br>b"));
}

TEST(QVStrings, LineBreakConversions)
{
    // Only CR LF is converted by these two; a lone CR or LF stays.
    EXPECT_EQ(LineBreaksToSpaces(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a b\rc\nd"));
    EXPECT_EQ(LineBreaksToRTF(QStringLiteral("a\r\nb\nc")), QStringLiteral("a\r\n\\par b\nc"));
}

TEST(QVStrings, RemoveDoubleSpaces)
{
    // A run of spaces outside quotes shrinks to one, even at the start or end, and tabs stay. A
    // quote protects everything up to the next one or the end: in the last row the two runs
    // outside quotes shrink, while the spaces after the unclosed "d" remain.
    const Case cases[] = {
        {"one   two", "one two"},
        {"\"one   two\"", "\"one   two\""},
        {"a  \"b  c\"  d", "a \"b  c\" d"},
        {"  lead", " lead"},
        {"tab\t\tkept", "tab\t\tkept"},
        {"a \"  b", "a \"  b"},
        {"end  ", "end "},
        {"   ", " "},
        {"a\"b\"  c  \"d  ", "a\"b\" c \"d  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveDoubleSpaces(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    // Characters of two, three and four UTF-8 bytes must come through whole; the last one takes
    // two QChars.
    EXPECT_EQ(RemoveDoubleSpaces(QString::fromUtf8("Zo\xC3\xAB  \xE6\x9D\x8E  \xF0\x9F\x98\x80")),
              QString::fromUtf8("Zo\xC3\xAB \xE6\x9D\x8E \xF0\x9F\x98\x80"));
    // Empty stays empty, not null.
    EXPECT_FALSE(RemoveDoubleSpaces(QString()).isNull());
    EXPECT_TRUE(RemoveDoubleSpaces(QString()).isEmpty());
}

TEST(QVStrings, BufferToStrTakesExactCount)
{
    const char buf[] = {'a', '\0', 'b', 'c'};
    const QString s = BufferToStr(buf, 3);
    // The count decides the length, not the zero byte in the middle. This must be an ASSERT, since
    // the indexing below needs three characters.
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[1], QChar(0));
    EXPECT_EQ(s[2], QLatin1Char('b'));
    EXPECT_EQ(BufferToStr(buf, 0), QString());
}
