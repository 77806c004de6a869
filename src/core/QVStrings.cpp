#include "QVStrings.h"
#include "QvUtils.h"

#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

// The scalar test of one position, and the tail of the vector scans.
qsizetype nextCandidateScalar(const char16_t* s, qsizetype pos, qsizetype last, char16_t first, char16_t second)
{
    for (; pos <= last; ++pos)
        if (s[pos] == first && secondMayMatch(s[pos + 1], second))
            return pos;
    return -1;
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen positions at a time: a page's tag searches spend most of their
// time skipping text without the tag's first character, and the style
// sheet's braces are passed over without leaving the loop.
__attribute__((target("avx2"))) qsizetype nextCandidateAvx2(const char16_t* s, qsizetype pos, qsizetype last,
                                                            char16_t first, char16_t second)
{
    const __m256i firsts = _mm256_set1_epi16(static_cast<short>(first));
    const bool letter = second >= u'a' && second <= u'z';
    const __m256i fold = _mm256_set1_epi16(letter ? 0x20 : 0);
    const __m256i seconds = _mm256_set1_epi16(static_cast<short>(second));
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_cmpeq_epi16(zero, zero);
    for (; pos + 15 <= last; pos += 16) {
        const __m256i at = _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + pos)), firsts);
        if (_mm256_testz_si256(at, at))
            continue;
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + pos + 1));
        // (b | 0x20) == second holds for a letter's two cases only.
        const __m256i same = _mm256_cmpeq_epi16(_mm256_or_si256(b, fold), seconds);
        const __m256i notAscii = _mm256_xor_si256(_mm256_cmpeq_epi16(_mm256_and_si256(b, high), zero), ones);
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(at, _mm256_or_si256(same, notAscii))));
        if (mask != 0)
            return pos + __builtin_ctz(mask) / 2;
    }
    return nextCandidateScalar(s, pos, last, first, second);
}
#endif

// The next position from pos up to last where first stands and the character
// after it may match second (last + 1 < text size).
qsizetype nextCandidate(const char16_t* s, qsizetype pos, qsizetype last, char16_t first, char16_t second)
{
#if defined(__x86_64__) || defined(__i386__)
    if (CpuHasAvx2() && second < 0x80)
        return nextCandidateAvx2(s, pos, last, first, second);
#endif
    // Elsewhere the library's search for the first character, then the test.
    while (pos <= last) {
        const qsizetype found = QStringView(s + pos, last + 1 - pos).indexOf(QChar(first));
        if (found < 0)
            return -1;
        pos += found;
        if (secondMayMatch(s[pos + 1], second))
            return pos;
        ++pos;
    }
    return -1;
}

// Whether the n characters at s equal find ignoring case, as a caseless
// compare has it. Tags share long starts ("{property."), so most candidates
// differ after a few ASCII characters: those are decided here, and the
// library's compare sees only text with other characters.
bool equalIgnoringCase(const char16_t* s, QStringView find)
{
    const qsizetype n = find.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t t = s[i];
        const char16_t f = find[i].unicode();
        if (t == f)
            continue;
        if (t >= 0x80 || f >= 0x80) {
            // A pair of surrogates is folded whole: start at its first half.
            const qsizetype at = i > 0 && QChar::isLowSurrogate(t) && QChar::isHighSurrogate(s[i - 1]) ? i - 1 : i;
            return QStringView(s + at, n - at).compare(find.mid(at), Qt::CaseInsensitive) == 0;
        }
        if (asciiLower(t) != asciiLower(f))
            return false;
    }
    return true;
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
        if (equalIgnoringCase(s + pos, find))
            return pos;
    }
    return -1;
}

qsizetype IndexOfPair(QStringView text, QStringView pair, qsizetype from)
{
    if (pair.size() < 2)
        return pair.isEmpty() ? -1 : text.indexOf(pair.front(), from);
    const char16_t first = pair[0].unicode(), second = pair[1].unicode();
    if (from < 0)
        from = std::max<qsizetype>(0, from + text.size());
    const qsizetype last = text.size() - 2;
    const char16_t* s = text.utf16();
    // The candidate scan lets the second character's other case and non-ASCII through: test it exactly.
    const char16_t probe = second < 0x80 ? asciiLower(second) : u'\0';
    for (qsizetype pos = nextCandidate(s, from, last, first, probe); pos >= 0; pos = nextCandidate(s, pos + 1, last, first, probe))
        if (s[pos + 1] == second)
            return pos;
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

qsizetype RemoveDoubleSpacesIn(QChar* text, qsizetype size)
{
    enum { Normal, AfterSpace, Quoted } state = Normal;
    // The text only shrinks: each character is written at or before where it was read.
    QChar* o = text;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        switch (state) {
        case Normal:
            *o++ = c;
            if (c == QLatin1Char(' '))
                state = AfterSpace;
            else if (c == QLatin1Char('"'))
                state = Quoted;
            break;
        case AfterSpace:
            if (c == QLatin1Char(' '))
                break;
            *o++ = c;
            state = c == QLatin1Char('"') ? Quoted : Normal;
            break;
        case Quoted:
            *o++ = c;
            if (c == QLatin1Char('"'))
                state = Normal;
            break;
        }
    }
    return o - text;
}

QString RemoveDoubleSpaces(const QString& text)
{
    QString out;
    if (text.isEmpty()) {
        out.reserve(0);   // an empty text gives an empty one, not a null one
        return out;
    }
    out = text;
    out.truncate(RemoveDoubleSpacesIn(out.data(), out.size()));
    return out;
}

QString BufferToStr(const char* buffer, int count)
{
    if (!buffer || count <= 0)
        return QString();
    return QString::fromLatin1(buffer, count);
}
