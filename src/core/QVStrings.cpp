#include "QVStrings.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Whether the character after a candidate's first one can still start a
// match: it equals second ignoring ASCII case, or it is not ASCII (those are
// left to the full compare: the Kelvin sign is a "k" there).
bool secondMayMatch(char16_t next, char16_t second)
{
    return next >= 0x80 || second >= 0x80 || asciiLower(next) == second;
}

// The next position from pos up to last where first stands and the character
// after it may match second (last + 1 < text size). A page's tag searches
// spend most of their time skipping style sheet braces: eight positions are
// tested at once instead of stopping at each brace.
qsizetype nextCandidate(const char16_t* s, qsizetype pos, qsizetype last, char16_t first, char16_t second)
{
#if defined(__SSE2__)
    if (second < 0x80) {
        const __m128i firsts = _mm_set1_epi16(static_cast<short>(first));
        const bool letter = second >= u'a' && second <= u'z';
        const __m128i fold = _mm_set1_epi16(letter ? 0x20 : 0);
        const __m128i seconds = _mm_set1_epi16(static_cast<short>(second));
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        for (; pos + 7 <= last; pos += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos + 1));
            // (b | 0x20) == second holds for a letter's two cases only.
            const __m128i same = _mm_cmpeq_epi16(_mm_or_si128(b, fold), seconds);
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(b, high), zero);
            const __m128i hit = _mm_and_si128(_mm_cmpeq_epi16(a, firsts), _mm_or_si128(same, _mm_andnot_si128(ascii, _mm_cmpeq_epi16(zero, zero))));
            const int mask = _mm_movemask_epi8(hit);
            if (mask != 0)
                return pos + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        }
    }
#endif
    for (; pos <= last; ++pos)
        if (s[pos] == first && secondMayMatch(s[pos + 1], second))
            return pos;
    return -1;
}

} // namespace

qsizetype IndexOfText(QStringView text, QStringView find, qsizetype from)
{
    if (find.isEmpty())
        return from <= text.size() ? from : -1;
    // Tags start with a character no other one folds to ("{", "<"): look for
    // it exactly (fast) and compare the rest ignoring case. Same result as a
    // case-insensitive search, which handles the rest.
    const char16_t first = find.front().unicode();
    if (first >= 0x80 || QChar::isLetter(first))
        return text.indexOf(find, from, Qt::CaseInsensitive);
    const qsizetype n = find.size();
    if (from < 0)
        from = std::max<qsizetype>(0, from + text.size());
    if (n == 1)
        return text.indexOf(QChar(first), from);
    const char16_t second = asciiLower(find[1].unicode());
    const qsizetype last = text.size() - n;
    const char16_t* s = text.utf16();
    for (qsizetype pos = nextCandidate(s, from, last, first, second); pos >= 0;
         pos = nextCandidate(s, pos + 1, last, first, second)) {
        if (text.mid(pos, n).compare(find, Qt::CaseInsensitive) == 0)
            return pos;
    }
    return -1;
}

QString ReplaceTextAll(const QString& text, const QString& find, const QString& replace)
{
    if (find.isEmpty())
        return text;
    const QStringView whole(text);
    qsizetype pos = IndexOfText(whole, find);
    if (pos < 0)
        return text;
    QString result;
    result.reserve(text.size() + replace.size());
    qsizetype from = 0;
    for (; pos >= 0; pos = IndexOfText(whole, find, from)) {
        result += whole.mid(from, pos - from);
        result += replace;
        from = pos + find.size();
    }
    result += whole.mid(from);
    return result;
}

namespace {

// One pass of LineBreaksToHTML: breaks ending in `last` (LF, or a lone CR).
QString convertBreaks(const QString& text, bool lfPass, const QString& tag)
{
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        qsizetype breakLen = 0;
        if (lfPass) {
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                breakLen = 2;
            else if (c == QLatin1Char('\n'))
                breakLen = 1;
        } else if (c == QLatin1Char('\r') && !(i + 1 < n && text[i + 1] == QLatin1Char('\n'))) {
            breakLen = 1;
        }
        if (breakLen == 0) {
            out += c;
            continue;
        }
        if (i > 0 && text[i - 1] == QLatin1Char('>'))
            out += text.mid(i, breakLen);
        else
            out += tag;
        i += breakLen - 1;
    }
    return out;
}

} // namespace

QString LineBreaksToHTML(const QString& text, bool xhtml)
{
    const QString tag = xhtml ? QStringLiteral("<br />") : QStringLiteral("<br>");
    return convertBreaks(convertBreaks(text, true, tag), false, tag);
}

QString LineBreaksToSpaces(const QString& text)
{
    QString r = text;
    return r.replace(QLatin1String("\r\n"), QLatin1String(" "));
}

QString LineBreaksToRTF(const QString& text)
{
    QString r = text;
    return r.replace(QLatin1String("\r\n"), QLatin1String("\r\n\\par "));
}

QString RemoveDoubleSpaces(const QString& text)
{
    enum { Normal, AfterSpace, Quoted } state = Normal;
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (state) {
        case Normal:
            out += c;
            if (c == QLatin1Char(' '))
                state = AfterSpace;
            else if (c == QLatin1Char('"'))
                state = Quoted;
            break;
        case AfterSpace:
            if (c == QLatin1Char(' '))
                break;
            out += c;
            state = c == QLatin1Char('"') ? Quoted : Normal;
            break;
        case Quoted:
            out += c;
            if (c == QLatin1Char('"'))
                state = Normal;
            break;
        }
    }
    return out;
}

QString BufferToStr(const char* buffer, int count)
{
    if (!buffer || count <= 0)
        return QString();
    return QString::fromLatin1(buffer, count);
}
