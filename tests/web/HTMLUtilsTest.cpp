/*
 * Checks the HTML text helpers by passing them short literal strings and comparing the whole
 * result. The cases go from curly tags and template blocks to doctype and head insertion, regex
 * wrappers and URL and HTML encoding. One test takes its expected values from a second,
 * regex-based way of finding blocks, so the fast search and the pattern have to agree. The tests
 * share no state beyond the small string helper and can run in any order.
 */
#include <gtest/gtest.h>

#include "HTMLUtils.h"
#include "VornException.h"

namespace {

// Decodes as UTF-8, so escapes in the literals are bytes, not characters: "\xc3\xa9" becomes the
// single character é.
QString S(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST(HTMLUtilsTest, FindCurlyTag)
{
    // The longer name comes first on purpose: a search for "property" has to pass over
    // "property.image" and stop at the second tag. That tag also shows that leading blanks and
    // case are ignored, while the result keeps the spelling of the text.
    const QString text = S("<p>{property.image Field=Caption}</p><b>{ PROPERTY  field=\"Price\" }</b>{property Field=ID}");
    EXPECT_EQ(FindCurlyTag(text, QStringLiteral("property")), S("{ PROPERTY  field=\"Price\" }"));
    EXPECT_EQ(FindCurlyTag(text, QStringLiteral("property.image")), S("{property.image Field=Caption}"));
    EXPECT_EQ(FindCurlyTag(text, QStringLiteral("mainbranch")), QString());
    // A name has to end where the tag's name ends, so "propertyx" is no match. QString compares
    // null and empty as equal, so the test does not fix which of the two is returned.
    EXPECT_EQ(FindCurlyTag(S("{propertyx Field=a}"), QStringLiteral("property")), QString());
    EXPECT_EQ(FindCurlyTag(S("{property Field=a Other='b'}"), QStringLiteral("property")), S("{property Field=a Other='b'}"));
}

TEST(HTMLUtilsTest, FieldTagsAreReplacedInOnePass)
{
    const QString text = S("<h1>{property Field=Name }</h1><p>{property Field=\"Description\"}</p>{property.room Field=x }");
    // Records the columns in the order the callback is asked for them, which shows the replacement
    // order as well as the parsing.
    QStringList asked;
    const QString out = ReplaceFieldTags(text, QStringLiteral("property"), [&](const QString& column) {
        asked << column;
        // A value holding tag syntax goes in as it is and is not scanned again.
        return column == QLatin1String("Name") ? S("{property Field=Name }") : S("{property Field=}");
    });
    // The trailing blank in "Field=Name }" and the quotes around "Description" are stripped before
    // the callback sees the column. The "property.room" tag has another name, so it is not asked
    // about.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Name"), QStringLiteral("Description")}));
    EXPECT_EQ(out, S("<h1>{property Field=Name }</h1><p>{property Field=}</p>{property.room Field=x }"));
}

TEST(HTMLUtilsTest, Blocks)
{
    // Two blocks of the same name: the first holds {tag} and has no blanks in its end marker, the
    // second has a tab and a line break in its begin marker. Markers must be recognised with
    // either spacing.
    const QString text = S("A<!-- BeginImages -->one {tag}<!--EndImages-->B<!--\tBeginImages\n-->two<!-- EndImages -->C");
    EXPECT_EQ(RemoveTemplateBlock(text, QStringLiteral("images")), S("ABC"));
    // Remove and Keep are opposites: one drops the blocks that hold the tag, the other those that
    // lack it. "{TAG}" finds "{tag}", so the tag test ignores case.
    EXPECT_EQ(RemoveBlocksWithTag(text, QStringLiteral("Images"), QStringLiteral("{TAG}")),
              S("AB<!--\tBeginImages\n-->two<!-- EndImages -->C"));
    EXPECT_EQ(KeepBlocksWithTag(text, QStringLiteral("Images"), QStringLiteral("{tag}")),
              S("A<!-- BeginImages -->one {tag}<!--EndImages-->BC"));
    // Without the tag anywhere the text stays as it is, blocks and all.
    EXPECT_EQ(RemoveBlocksWithTag(text, QStringLiteral("Images"), QStringLiteral("{other}")), text);
    // An unbalanced block is left alone.
    const QString unbalanced = S("x<!-- BeginRooms -->y {r}");
    EXPECT_EQ(RemoveTemplateBlock(unbalanced, QStringLiteral("Rooms")), unbalanced);
    EXPECT_EQ(RemoveBlocksWithTag(unbalanced, QStringLiteral("Rooms"), QStringLiteral("{r}")), unbalanced);

    // Names are taken literally, never as pattern syntax.
    const QString odd = S("<!-- BeginSearch_a.b(c -->1<!-- EndSearch_a.b(c -->|<!-- BeginSearch_aXb(c -->2<!-- EndSearch_aXb(c -->");
    // Used as a pattern, the dot would also match the X of the second block and the open bracket
    // would make the expression invalid. The second block surviving shows that the name is
    // escaped.
    EXPECT_EQ(RemoveTemplateBlock(odd, QStringLiteral("Search_a.b(c")), S("|<!-- BeginSearch_aXb(c -->2<!-- EndSearch_aXb(c -->"));

    const QString nav = S("<tr><!-- BeginNavigationElement --><td>{category.navigation.next}</td><!-- EndNavigationElement -->"
                          "<td>{category.navigation.next}|{category.navigation.last}</td></tr>");
    // Both the block holding the tag and the loose tag after it go, markers included, while the
    // "last" tag stays. The tag is given in another case than in the text.
    EXPECT_EQ(RemoveNavigationElement(nav, QStringLiteral("{Category.Navigation.Next}")),
              S("<tr><td>|{category.navigation.last}</td></tr>"));
}

// Blocks are found by hand for speed: the same blocks as the block pattern's
// expression finds, whatever the spacing, case, nesting or stray tags.
TEST(HTMLUtilsTest, BlocksMatchTheBlockPattern)
{
    // The reference version: copies the text between matches and keeps a matched block only if it
    // holds the tag. With a tag that occurs nowhere it therefore removes every block.
    auto byPattern = [](const QString& text, const QString& name, const QString& tag) {
        const QRegularExpression re = TemplateRegex(TemplateBlockPattern(name));
        QString out;
        qsizetype last = 0;
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += text.mid(last, m.capturedStart() - last);
            if (m.captured().contains(tag, Qt::CaseInsensitive))
                out += m.captured();
            // Moves past the block whether it was kept or dropped, so the next gap starts after
            // its end marker.
            last = m.capturedEnd();
        }
        // Adds what follows the last block. Without a match, last is still 0 and the whole text
        // comes back.
        return out + text.mid(last);
    };
    // Besides odd spacing and broken markers, the list holds the long s (U+017F) and the Kelvin
    // sign (U+212A), which Unicode case folding pairs with s and k. The last text has characters
    // that take two UTF-16 units each, so a wrong offset would cut one in half.
    const char* texts[] = {
        "",
        "no blocks at all",
        "<!-- BeginX -->a{t}<!-- EndX --><!-- BeginX -->b<!-- EndX -->",
        "<!--BeginX-->a<!--EndX-->",
        "<!--\t\r\n\v\f BeginX \t\r\n\v\f-->a<!--\n EndX\f-->tail",
        "<!-- beginx -->a{T}<!-- ENDX -->",
        "<!-- BeginX -->outer<!-- BeginX -->inner{t}<!-- EndX -->rest<!-- EndX -->",
        "<!-- BeginX -->never ends<!-- EndY -->",
        "<!-- EndX -->first<!-- BeginX -->x{t}<!-- EndX -->",
        "<!-- BeginXY -->a<!-- EndXY --><!-- BeginX -->b<!-- EndX -->",
        "<!-- BeginX --><!-- EndX -->",
        "<!--<!-- BeginX -->a<!-- EndX-->",
        "<!-- BeginX --<!-- EndX -->-->a<!-- EndX -->",
        "<!-- BeginX ->a<!-- EndX --><!-- BeginX -->{t}<!-- EndX -- >",
        "<!--\xc2\xa0BeginX -->nbsp is no blank<!-- EndX -->",
        "<!-- BeginX -->a<!-- EndX --><!-- BeginX -->b",
        "<!-- BeginS -->long \xc5\xbf<!-- End\xc5\xbf -->|<!-- Begin\xe2\x84\xaa -->kelvin{t}<!-- EndK -->",
        "<!-- Beginsearch_a.b -->1<!-- EndSEARCH_a.b -->|<!-- Beginsearch_aXb -->2<!-- Endsearch_aXb -->",
        "\xf0\x9f\x8f\xa0<!-- BeginX -->\xf0\x9f\x8f\xa0{t}<!-- EndX -->\xf0\x9f\x8f\xa0",
    };
    // "X" is also the start of "XY", so a search that ignores where the name ends would differ
    // from the pattern. The empty name looks for bare Begin and End markers.
    const char* names[] = {"X", "x", "XY", "S", "K", "search_a.b", "", "Caf\xc3\xa9"};
    for (const char* t : texts) {
        for (const char* n : names) {
            const QString text = S(t), name = S(n);
            SCOPED_TRACE(QStringLiteral("%1 / %2").arg(text, name).toStdString());
            // The control character occurs in none of the texts, which turns the reference into
            // plain removal.
            EXPECT_EQ(RemoveTemplateBlock(text, name), byPattern(text, name, QStringLiteral("\x01")));
            EXPECT_EQ(KeepBlocksWithTag(text, name, QStringLiteral("{t}")), byPattern(text, name, QStringLiteral("{t}")));
        }
    }
    // The markers differ from the name and from each other in the case of the accented letter, so
    // folding ASCII letters alone would not pair them.
    const QString accented = S("<!-- BeginCAF\xc3\x89 -->a<!-- Endcaf\xc3\xa9 -->b");
    EXPECT_EQ(RemoveTemplateBlock(accented, S("Caf\xc3\xa9")), S("b"));
}

TEST(HTMLUtilsTest, DoctypeAndHead)
{
    const QString xhtml = XhtmlDoctype();
    EXPECT_EQ(xhtml, S("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"));
    // Without a doctype, one is put in front with a line break. An existing one that is not XHTML
    // is replaced where it stands, and the "\n" after it is kept.
    EXPECT_EQ(EnsureXhtmlDoctype(S("<html></html>")), xhtml + S("\r\n<html></html>"));
    EXPECT_EQ(EnsureXhtmlDoctype(S("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html>")), xhtml + S("\n<html>"));
    // A Strict XHTML doctype counts as XHTML whatever its case and is not changed to Transitional.
    const QString already = S("<!doctype html public \"-//W3C//DTD xhtml 1.0 Strict//EN\"><html>");
    EXPECT_EQ(EnsureXhtmlDoctype(already), already);
    EXPECT_TRUE(HasXhtmlDoctype(already));
    EXPECT_FALSE(HasXhtmlDoctype(S("<!DOCTYPE html><html>")));
    EXPECT_EQ(GetDoctype(S("x<!DOCTYPE html>y>")), S("<!DOCTYPE html>"));

    struct Case { const char* text; const char* insert; const char* headTag; const char* expected; };
    // The rows follow the order of fallbacks: replace the head tag wherever it occurs, else insert
    // before the closing head, else create a head before the body, else leave the text alone. The
    // matched closing head or body tag comes back in lower case. The last row shows that an empty
    // insert adds no line breaks.
    const Case cases[] = {
        {"<head>{HEAD}</head>{head}", "<meta>", "{head}", "<head><meta></head><meta>"},
        {"<html><HEAD><title/></HEAD><body>", "<meta>", "{head}", "<html><HEAD><title/>\r\n<meta>\r\n</head><body>"},
        {"<html><BODY>", "<meta>", "{head}", "<html><head>\r\n<meta>\r\n</head>\r\n<body>"},
        {"<p>fragment</p>", "<meta>", "{head}", "<p>fragment</p>"},
        {"<head></head>", "", "{head}", "<head></head>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InsertIntoHead(S(c.text), S(c.insert), S(c.headTag)), S(c.expected)) << c.text;
}

TEST(HTMLUtilsTest, RegexOperations)
{
    EXPECT_EQ(RegexFirstMatch(S("<b>x</b><b>y</b>"), S("<b>.*</b>")), S("<b>x</b>"));   // lazy by default
    // The dot also matches a line break, and case is ignored.
    EXPECT_EQ(RegexFirstMatch(S("A\nB"), S("a.b")), S("A\nB"));
    // With true, $& stands for the whole match and $1 for the first group, so "<img a>" becomes
    // "[<img a>|a]". With false, as in the next check, the replacement is literal text.
    EXPECT_EQ(RegexReplace(S("<img a><img b>"), S("<img (.)>"), S("[$&|$1]"), true), S("[<img a>|a][<img b>|b]"));
    EXPECT_EQ(RegexReplace(S("<img a>"), S("<img .>"), S("$&"), false), S("$&"));
    EXPECT_THROW(RegexFirstMatch(S("x"), S("(unclosed")), VornException);
}

TEST(HTMLUtilsTest, Encoding)
{
    // The slash is encoded too, so a whole path passed in loses its separators.
    EXPECT_EQ(URLEncode(S("my house/plan 1~(a).jpg")), S("my%20house%2Fplan%201~(a).jpg"));
    EXPECT_EQ(URLEncode(S("Az09-._~!'()*")), S("Az09-._~!'()*"));
    // Encoding works on UTF-8 bytes: é is the two bytes C3 A9 and becomes "%C3%A9".
    EXPECT_EQ(URLEncode(S("caf\xC3\xA9&=")), S("caf%C3%A9%26%3D"));

    EXPECT_EQ(HTMLEncode(S("<a href=\"x\">&</a>"), false), S("&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"));
    EXPECT_EQ(HTMLEncode(S("caf\xC3\xA9\xC2\xA0\xE2\x82\xAC \xC3\xBF"), true), S("caf&eacute;&nbsp;&euro; &yuml;"));
    EXPECT_EQ(HTMLEncode(S("caf\xC3\xA9\xE2\x82\xAC"), false), S("caf\xC3\xA9\xE2\x82\xAC"));
    // Even with named entities on, a character without one in the table passes through: œ stays as
    // it is, while © and × are replaced.
    EXPECT_EQ(HTMLEncode(S("\xC2\xA9\xC3\x97\xC5\x93"), true), S("&copy;&times;\xC5\x93"));
    EXPECT_EQ(HTMLEncode(QString(), true), QString());

    // An assertion rather than an expectation, because the lines below index into the list and
    // would read past the end of a shorter one.
    ASSERT_EQ(HTMLEncodings().size(), 24u);
    EXPECT_EQ(HTMLEncodings().front().description, S("Arabic (iso-8859-6)"));
    EXPECT_EQ(HTMLEncodings()[21].charset, S("utf-8"));
    EXPECT_EQ(HTMLEncodings().back().charset, S("Windows-1252"));
    EXPECT_TRUE(IsValidHTMLEncoding(S("Shift_jis")));
    // The check is exact on case: the list holds "utf-8", so "UTF-8" is refused.
    EXPECT_FALSE(IsValidHTMLEncoding(S("UTF-8")));
    EXPECT_FALSE(IsValidHTMLEncoding(QString()));
}
