#include "QVStrings.h"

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
    const auto asciiLower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    const char16_t second = n >= 2 ? asciiLower(find[1].unicode()) : 0;
    for (qsizetype pos = text.indexOf(QChar(first), from); pos >= 0 && pos + n <= text.size();
         pos = text.indexOf(QChar(first), pos + 1)) {
        // Most candidates (style sheet braces) fail on the next character: two
        // ASCII characters that differ ignoring case differ for the full compare too.
        const char16_t next = n >= 2 ? text[pos + 1].unicode() : 0;
        if (next < 0x80 && second < 0x80 && asciiLower(next) != second)
            continue;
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
