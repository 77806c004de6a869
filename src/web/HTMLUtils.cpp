/*
 * Edits page templates as plain text: it removes or keeps comment-marked blocks, fills tags in
 * curly braces, inserts head content, settles the doctype and encodes values for HTML. The
 * functions take a text and return a new one, and the one thing that changes between calls is a
 * per-thread cache of compiled expressions. Blocks and field tags can be found in two ways: ASCII
 * names go to hand-written scanners, other names to an expression from TemplateBlockPattern or
 * FindCurlyTagPattern. Both ways have to accept the same text, so a change to a pattern needs the
 * same change in its scanner.
 */
#include "HTMLUtils.h"

#include "QVStrings.h"
#include "QvUtils.h"
#include "VornException.h"

#include <QHash>

#include <algorithm>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Entry i names character 160 + i, so the order is fixed: the pound sign is 163 and stands at
// index 3.
const char* const kLatin1Entities[96] = {
    "nbsp",   "iexcl", "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",   "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil", "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc", "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc", "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",  "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc", "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc", "uuml",   "yacute", "thorn",  "yuml",
};

// The white space "\\s" stands for in a template pattern.
bool isPatternSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// A literal ASCII word at pos, case ignored as a caseless Unicode pattern
// ignores it (the Kelvin sign is a "k" and the long s an "s" there too).
bool caselessWordAt(QStringView text, qsizetype pos, QStringView word)
{
    // Subtracting pos instead of adding word.size() also turns away a pos beyond the end, because
    // the right side is then negative.
    if (pos < 0 || word.size() > text.size() - pos)
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t t = text[pos + i].unicode();
        const char16_t w = word[i].unicode();
        if (t == w)
            continue;
        // Only letters may differ, and only in case: an underscore, a dot or a digit has to be
        // equal, so a dot in a tag name stands for nothing but a dot.
        const char16_t lw = (w >= u'A' && w <= u'Z') ? char16_t(w + 32) : w;
        if (lw < u'a' || lw > u'z')
            return false;
        const char16_t lt = t < 0x80 ? ((t >= u'A' && t <= u'Z') ? char16_t(t + 32) : t) : QChar::toCaseFolded(t);
        if (lt != lw)
            return false;
    }
    return true;
}

// "<!--", blanks, keyword and name, blanks, "-->" at pos: the end of the tag, or -1.
qsizetype blockTagEnd(QStringView text, qsizetype pos, QStringView keyword, QStringView name)
{
    qsizetype i = pos + 4;
    while (i < text.size() && isPatternSpace(text[i].unicode()))
        ++i;
    if (!caselessWordAt(text, i, keyword) || !caselessWordAt(text, i + keyword.size(), name))
        return -1;
    i += keyword.size() + name.size();
    while (i < text.size() && isPatternSpace(text[i].unicode()))
        ++i;
    // The closing mark has to follow the name, which makes the name whole: looking for Search does
    // not stop at BeginSearch_market, where "_market" comes next.
    return text.mid(i).startsWith(QLatin1String("-->")) ? i + 3 : -1;
}

// The next "<!--" from pos. Every block removal walks the page's comments:
// "<!" is looked for many characters at a time.
qsizetype findCommentOpen(QStringView text, qsizetype pos)
{
    const qsizetype n = text.size();
    for (qsizetype i = IndexOfPair(text, u"<!", pos); i >= 0; i = IndexOfPair(text, u"<!", i + 1)) {
        if (i + 3 < n && text[i + 2] == QLatin1Char('-') && text[i + 3] == QLatin1Char('-'))
            return i;
    }
    return -1;
}

bool isAscii(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The characters of the field tag pattern's classes: [A-Za-z_\-] read
// caselessly (so with the Kelvin sign and the long s), and \w.
bool isArgumentNameChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'-' || c == 0x212A || c == 0x017F;
}

bool isWordChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Whether what lies between a field tag's name and its closing brace is what
// FindCurlyTagPattern allows there: arguments name=value (the value maybe
// quoted) and blanks. All the ways of reading it are followed at once.
bool isFieldTagArguments(QStringView s)
{
    // Each bit is a place in the pattern where the reading may stand, and states holds all that
    // are still possible. In a=bc=d the c may continue the value b or begin the next name, so Name
    // and Value are both set; the second equals sign then leaves Equals alone, and the d ends in
    // Value, which is accepted.
    enum : unsigned { Start = 1, Name = 2, Equals = 4, OpenQuote = 8, Value = 16, CloseQuote = 32 };
    unsigned states = Start;
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        const bool quote = c == u'"' || c == u'\'';
        unsigned next = 0;
        if ((states & (Start | Value | CloseQuote)) && isPatternSpace(c))
            next |= Start;
        if ((states & (Start | Name | Value | CloseQuote)) && isArgumentNameChar(c))
            next |= Name;
        if ((states & Name) && c == u'=')
            next |= Equals;
        // Quotes are not paired: a value may open with one kind and close with the other, or have
        // just one of them.
        if ((states & Equals) && quote)
            next |= OpenQuote;
        if ((states & (Equals | OpenQuote | Value)) && isWordChar(c))
            next |= Value;
        if ((states & Value) && quote)
            next |= CloseQuote;
        states = next;
        if (states == 0)
            return false;
    }
    // A reading that ends inside a name or right after an equals sign is incomplete. This also
    // keeps room apart from rooms: the leftover s is a name without a value.
    return (states & (Start | Value | CloseQuote)) != 0;
}

// Whether field tags of this name are found by hand (all the generator's
// names); the rest go through FindCurlyTagPattern's expression.
bool plainTagName(QStringView name)
{
    // A leading blank is excluded because findFieldTag skips all blanks before it compares, and
    // could then not match the name.
    return !name.isEmpty() && !isPatternSpace(name.front().unicode())
        && std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The next field tag of a plain name from pos, as FindCurlyTagPattern's
// expression finds it: its start, and its end in end; -1 when there is none.
qsizetype findFieldTag(QStringView text, QStringView name, qsizetype pos, qsizetype& end)
{
    // A brace that opens no such tag is stepped over by one character, so in {room {room} the
    // second tag is still found.
    for (qsizetype open = text.indexOf(QLatin1Char('{'), pos); open >= 0; open = text.indexOf(QLatin1Char('{'), open + 1)) {
        qsizetype i = open + 1;
        while (i < text.size() && isPatternSpace(text[i].unicode()))
            ++i;
        if (!caselessWordAt(text, i, name))
            continue;
        i += name.size();
        // No class of the pattern takes a brace: a tag ends at the first one.
        const qsizetype close = text.indexOf(QLatin1Char('}'), i);
        // Without a closing brace after this point no later tag can be complete either. end keeps
        // its old value.
        if (close < 0)
            return -1;
        if (isFieldTagArguments(text.mid(i, close - i))) {
            end = close + 1;
            return open;
        }
    }
    return -1;
}

// Walks the blocks of a name; keepBlock decides each one. Every page goes
// through here many times, so ASCII names (all the generator's) are found
// by hand with the same matches as TemplateBlockPattern's expression: the
// first begin tag that has an end tag after it, up to the first such end tag.
QString filterBlocks(const QString& text, const QString& name, const std::function<bool(QStringView)>& keepBlock)
{
    // keepBlock sees the block with its two marker comments, and a kept block is copied with them.
    // A dropped one takes its markers along, so the text on either side joins up.
    const QStringView whole(text);
    QString out;
    qsizetype last = 0;
    if (!isAscii(name)) {
        const QRegularExpression re = TemplateRegex(TemplateBlockPattern(name));
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += whole.mid(last, m.capturedStart() - last);
            const QStringView block = whole.mid(m.capturedStart(), m.capturedLength());
            if (keepBlock(block))
                out += block;
            last = m.capturedEnd();
        }
        out += whole.mid(last);
        return out;
    }
    qsizetype pos = 0;
    while ((pos = findCommentOpen(whole, pos)) >= 0) {
        const qsizetype bodyStart = blockTagEnd(whole, pos, u"Begin", name);
        if (bodyStart < 0) {
            // One step on, or findCommentOpen would return this same comment for ever.
            ++pos;
            continue;
        }
        qsizetype blockEnd = -1;
        // The first end tag closes the block, even when another begin tag of the same name lies
        // between; that inner begin tag is then part of the block.
        for (qsizetype e = findCommentOpen(whole, bodyStart); e >= 0 && blockEnd < 0; e = findCommentOpen(whole, e + 1))
            blockEnd = blockTagEnd(whole, e, u"End", name);
        if (blockEnd < 0)
            break;   // no later begin tag has an end tag after it either
        if (out.isNull())
            out.reserve(text.size());
        out += whole.mid(last, pos - last);
        const QStringView block = whole.mid(pos, blockEnd - pos);
        if (keepBlock(block))
            out += block;
        last = pos = blockEnd;
    }
    // A block end is beyond 0, so this means no block was found, and the text goes back without a
    // new buffer.
    if (last == 0)
        return text;
    out += whole.mid(last);
    return out;
}

QString replaceFirstIgnoreCase(const QString& text, const QString& from, const QString& to)
{
    const qsizetype pos = text.indexOf(from, 0, Qt::CaseInsensitive);
    if (pos < 0)
        return text;
    return text.left(pos) + to + text.mid(pos + from.size());
}

} // namespace

const std::vector<THTMLEncoding>& HTMLEncodings()
{
    static const std::vector<THTMLEncoding> table = [] {
        const char* rows[][2] = {
            {"Arabic (iso-8859-6)", "iso-8859-6"},
            {"Baltic (windows-1257)", "windows-1257"},
            {"Baltic (ISO-8859-13)", "iso-8859-13"},
            {"Central European (MacCE)", "x-mac-ce"},
            {"Central European (Windows-1250)", "windows-1250"},
            {"Central European (iso-8859-2)", "iso-8859-2"},
            {"Cyrillic (KOI8-R)", "koi8-r"},
            {"Cyrillic (MacCyrillic)", "x-mac-cyrillic"},
            {"Cyrillic (iso-8859-5)", "iso-8859-5"},
            {"Cyrillic (windows-1251)", "windows-1251"},
            {"Estonian (ISO-8859-15)", "iso-8859-15"},
            {"Greek (MacGreek)", "x-mac-greek"},
            {"Greek (Windows-1253)", "windows-1253"},
            {"Greek (iso-8859-7)", "iso-8859-7"},
            {"Japanese (EUC)", "euc-jp"},
            {"Japanese (JIS)", "iso-2022-jp"},
            {"Japanese (Shift_JIS)", "Shift_jis"},
            {"Korean (EUC-KR)", "euc-kr"},
            {"Simplified Chinese (GB2312)", "gb2312"},
            {"Traditional Chinese (Big 5)", "big5"},
            {"Turkish (ISO-8859-9)", "iso-8859-9"},
            {"Unicode (UTF-8)", "utf-8"},
            {"Western (Latin1)", "iso-8859-1"},
            {"Windows-1252", "Windows-1252"},
        };
        std::vector<THTMLEncoding> v;
        for (const auto& r : rows)
            v.push_back({QLatin1String(r[0]), QLatin1String(r[1])});
        return v;
    }();
    return table;
}

// The comparison is exact: "utf-8" is in the table and accepted, "UTF-8" is not. saveTemplateFile
// compares with the same lower-case spelling.
bool IsValidHTMLEncoding(const QString& charset)
{
    for (const THTMLEncoding& e : HTMLEncodings())
        if (e.charset == charset)
            return true;
    return false;
}

// Inverted greediness makes .* lazy, and the dot also takes line ends. The patterns rely on both:
// a block may span many lines but has to end at its first end tag, and a doctype at its first
// closing bracket. With normal greediness the match would run to the last one on the page.
QRegularExpression::PatternOptions TemplateRegexOptions()
{
    return QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption
        | QRegularExpression::InvertedGreedinessOption;
}

QRegularExpression TemplateRegex(const QString& pattern)
{
    // A build asks for the same few patterns on every page: compile each once
    // per thread. The cache is bounded, since patterns carry user-chosen names.
    thread_local QHash<QString, QRegularExpression> cache;
    const auto found = cache.constFind(pattern);
    if (found != cache.constEnd())
        return found.value();
    QRegularExpression re(pattern, TemplateRegexOptions());
    if (!re.isValid())
        throw VornException(QStringLiteral("Invalid regular expression \"%1\": %2").arg(pattern, re.errorString()),
                            QStringLiteral("ERegExpr"));
    re.optimize();
    // At 512 entries the whole cache goes, and patterns still in use are compiled again on their
    // next call.
    if (cache.size() >= 512)
        cache.clear();
    cache.insert(pattern, re);
    return re;
}

QString RegexFirstMatch(const QString& text, const QString& pattern)
{
    const QRegularExpressionMatch m = TemplateRegex(pattern).match(text);
    return m.hasMatch() ? m.captured() : QString();
}

// Matches are looked for in the original text, so a replacement that contains the pattern is not
// replaced again. Without a match the result equals text, which replaceInTemplate relies on.
QString RegexReplace(const QString& text, const QString& pattern, const QString& replacement, bool useSubstitution)
{
    const QRegularExpression re = TemplateRegex(pattern);
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        if (!useSubstitution) {
            out += replacement;
        } else {
            // $& stands for the whole match and $ with one digit for a group, so $12 is group 1
            // followed by a 2. A group the pattern lacks gives nothing. A $ before any other
            // character, or at the end, is copied as it is.
            for (qsizetype i = 0; i < replacement.size(); ++i) {
                const QChar c = replacement[i];
                if (c == QLatin1Char('$') && i + 1 < replacement.size()) {
                    const QChar n = replacement[i + 1];
                    if (n == QLatin1Char('&')) {
                        out += m.captured(0);
                        ++i;
                        continue;
                    }
                    if (n.isDigit()) {
                        out += m.captured(n.digitValue());
                        ++i;
                        continue;
                    }
                }
                out += c;
            }
        }
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString XhtmlDoctype()
{
    return QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");
}

QString GetDoctype(const QString& text)
{
    return RegexFirstMatch(text, QStringLiteral("<\\!DOCTYPE.*>"));
}

bool HasXhtmlDoctype(const QString& text)
{
    const QString doctype = GetDoctype(text);
    return !doctype.isEmpty() && IndexOfText(doctype, QStringLiteral("XHTML")) >= 0;
}

// A missing doctype is put in front, one without XHTML in it is replaced, and one that names XHTML
// stays whatever its variant. A second call thus changes nothing, so UpgradeTemplates sees no
// reason to save such a page.
QString EnsureXhtmlDoctype(const QString& text)
{
    const QString doctype = GetDoctype(text);
    if (doctype.isEmpty())
        return XhtmlDoctype() + kCrLf + text;
    if (IndexOfText(doctype, QStringLiteral("XHTML")) < 0)
        return RegexReplace(text, QStringLiteral("<\\!DOCTYPE.*>"), XhtmlDoctype(), false);
    return text;
}

// The place is chosen in order: headTag, then just before the end of the head, then a new head in
// front of the body. A text with none of these comes back without the insert.
QString InsertIntoHead(const QString& text, const QString& insert, const QString& headTag)
{
    if (insert.isEmpty())
        return text;
    if (!headTag.isEmpty() && IndexOfText(text, headTag) >= 0)
        return ReplaceTextAll(text, headTag, insert);
    if (IndexOfText(text, QStringLiteral("</head>")) >= 0)
        return replaceFirstIgnoreCase(text, QStringLiteral("</head>"), kCrLf + insert + kCrLf + QStringLiteral("</head>"));
    if (IndexOfText(text, QStringLiteral("<body")) >= 0)
        return replaceFirstIgnoreCase(text, QStringLiteral("<body"),
                                      QStringLiteral("<head>") + kCrLf + insert + kCrLf + QStringLiteral("</head>")
                                          + kCrLf + QStringLiteral("<body"));
    return text;
}

QString TemplateBlockPattern(const QString& name)
{
    // Block names may come from search item names: never let them act as pattern syntax.
    const QString n = QRegularExpression::escape(name);
    // The .* is lazy only under TemplateRegexOptions, so this has to be compiled with
    // TemplateRegex; otherwise one match would reach from the first begin tag to the last end tag.
    return QStringLiteral("<!--\\s*Begin") + n + QStringLiteral("\\s*-->.*<!--\\s*End") + n + QStringLiteral("\\s*-->");
}

QString RemoveTemplateBlock(const QString& text, const QString& name)
{
    return filterBlocks(text, name, [](QStringView) { return false; });
}

QString RemoveBlocksWithTag(const QString& text, const QString& name, const QString& tag)
{
    if (IndexOfText(text, tag) < 0)
        return text;
    return filterBlocks(text, name, [&](QStringView block) { return IndexOfText(block, tag) < 0; });
}

// Unlike RemoveBlocksWithTag there is no shortcut for an absent tag: in that case every block of
// this name has to go.
QString KeepBlocksWithTag(const QString& text, const QString& name, const QString& tag)
{
    return filterBlocks(text, name, [&](QStringView block) { return IndexOfText(block, tag) >= 0; });
}

QString RemoveNavigationElement(const QString& text, const QString& tag)
{
    // Every page asks for each navigation item: one search when it is absent.
    if (IndexOfText(text, tag) < 0)
        return text;
    // First the navigation elements that hold the tag go whole, then any tag left outside such an
    // element is blanked.
    return ReplaceTextAll(filterBlocks(text, QStringLiteral("NavigationElement"),
                                       [&](QStringView block) { return IndexOfText(block, tag) < 0; }),
                          tag, QString());
}

// Arguments may follow the name, each as name=value with no blanks around the equals sign: {room
// Field="Area"} matches, {room Area} does not. isFieldTagArguments reads the same grammar by hand.
QString FindCurlyTagPattern(const QString& name)
{
    return QStringLiteral("\\{\\s*") + QRegularExpression::escape(name)
        + QStringLiteral("(\\s*[A-Za-z_\\-]+=[\"']?\\w+[\"']?)*\\s*\\}");
}

QString FindCurlyTag(const QString& text, const QString& name)
{
    if (!plainTagName(name))
        return RegexFirstMatch(text, FindCurlyTagPattern(name));
    qsizetype end = 0;
    const qsizetype start = findFieldTag(text, name, 0, end);
    return start < 0 ? QString() : text.mid(start, end - start);
}

// valueOf runs once for each tag, in text order, and its result is inserted as returned: it is not
// searched for further tags and not encoded here.
QString ReplaceFieldTags(const QString& text, const QString& name,
                         const std::function<QString(const QString& column)>& valueOf,
                         const std::function<QString(const QString& tag)>& columnOf)
{
    auto column = [&](const QString& tag) { return columnOf ? columnOf(tag) : GetTagArgument(tag, QStringLiteral("Field")); };
    QString out;
    qsizetype last = 0;
    if (!plainTagName(name)) {
        const QRegularExpression re = TemplateRegex(FindCurlyTagPattern(name));
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(text).mid(last, m.capturedStart() - last);
            out += valueOf(column(m.captured()));
            last = m.capturedEnd();
        }
    } else {
        qsizetype end = 0;
        // end goes in as the position to search from and comes back as the end of the next tag.
        // findFieldTag takes pos by value, so the two uses do not disturb each other.
        for (qsizetype start = findFieldTag(text, name, 0, end); start >= 0; start = findFieldTag(text, name, end, end)) {
            if (out.isNull())
                out.reserve(text.size());
            out += QStringView(text).mid(last, start - last);
            out += valueOf(column(text.mid(start, end - start)));
            last = end;
        }
        if (last == 0)
            return text;
    }
    out += QStringView(text).mid(last);
    return out;
}

QString URLEncode(const QString& text)
{
    return UrlEncode(text);
}

// Each character is handled once, so the ampersand of an entity just written is not encoded again.
// Text that already holds entities does get encoded a second time, so it has to come in plain.
QString HTMLEncode(const QString& text, bool namedEntities)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += QLatin1String("&quot;"); continue;
        case u'&': out += QLatin1String("&amp;"); continue;
        case u'<': out += QLatin1String("&lt;"); continue;
        case u'>': out += QLatin1String("&gt;"); continue;
        default: break;
        }
        if (namedEntities && u == 0x20AC) {
            out += QLatin1String("&euro;");
        } else if (namedEntities && u >= 160 && u <= 255) {
            // The letter é is 233, so index 73 gives "eacute".
            out += QLatin1Char('&') + QLatin1String(kLatin1Entities[u - 160]) + QLatin1Char(';');
        } else {
            out += c;
        }
    }
    return out;
}
