/*
 * Cuts delimited text into lines and lines into values. TextLineReader finds where each line ends,
 * SplitLineFields then walks the fields of that line, and both ask a QuoteFinder where a quoted
 * field closes. Lines and fields are views of the caller's bytes, which must outlive them; only
 * TextField::text makes a copy.
 */
#include "DelimitedText.h"

using namespace delimited_text_detail;

// In a""b"c, searched from 0, the pair at 1 is skipped as content and 4 is returned.
qsizetype QuoteFinder::closingQuote(qsizetype from)
{
    const qsizetype n = text_.size();
    qsizetype i = from;
    while (i < n) {
        // Past a point from which an earlier search found only doubled quotes,
        // any search that reaches an ordinary character fails as well.
        if (noLoneQuoteFrom_ >= 0 && i >= noLoneQuoteFrom_ && text_[i] != '"')
            break;
        if (text_[i] == '"') {
            if (i + 1 < n && text_[i + 1] == '"') {
                i += 2;
                continue;
            }
            return i;
        }
        ++i;
    }
    // Keeps the lowest start of a failed search, which covers the longest stretch that need not be
    // scanned again.
    if (noLoneQuoteFrom_ < 0 || from < noLoneQuoteFrom_)
        noLoneQuoteFrom_ = from;
    return -1;
}

QString TextField::text() const
{
    QString s = QString::fromUtf8(raw);
    // Only where there is something to change: most values have neither.
    if (quoted && raw.contains('"'))
        s.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    if (raw.contains('\0'))
        s.remove(QChar(0));
    return s;
}

bool TextField::isEmpty() const
{
    // NUL bytes count as nothing, in step with text(), which drops them.
    for (char c : raw)
        if (c != 0)
            return false;
    return true;
}

TextLineReader::TextLineReader(QByteArrayView text, QByteArrayView delimiter)
    : text_(text), delimiter_(delimiter), quotes_(text)
{
}

bool TextLineReader::ReadLine(QByteArrayView& line)
{
    const qsizetype n = text_.size();
    // Blank lines and a line's leading blanks, but never a delimiter.
    while (pos_ < n) {
        const char c = text_[pos_];
        // With a tab as delimiter, a leading tab is an empty first field and must stay in the
        // line.
        if ((c != ' ' && c != '\t' && c != '\r' && c != '\n') || startsWith(text_, pos_, delimiter_))
            break;
        ++pos_;
    }
    if (pos_ >= n) {
        line = {};
        return false;
    }
    const qsizetype start = pos_;
    qsizetype i = pos_;
    bool fieldStart = true;
    while (i < n) {
        // A quote opens a quoted field only here; in 5" pipe it is an ordinary character.
        // SplitLineFields follows the same rule, and the two must agree on where fields begin.
        if (fieldStart) {
            fieldStart = false;
            i = skipBlanks(text_, i, delimiter_);
            if (i < n && text_[i] == '"') {
                const qsizetype close = quotes_.closingQuote(i + 1);
                if (close >= 0) {
                    i = close + 1;
                    continue;
                }
            }
            if (i >= n)
                break;
        }
        const char c = text_[i];
        if (c == '\r' || c == '\n')
            break;
        if (startsWith(text_, i, delimiter_)) {
            i += delimiter_.size();
            fieldStart = true;
            continue;
        }
        ++i;
    }
    line = text_.sliced(start, i - start);
    // Stays on the line break; the next call skips it with the blanks, CR LF included.
    pos_ = i;
    return true;
}

void SplitLine(QByteArrayView Line, QByteArrayView Delimiter, QStringList& List)
{
    List.clear();
    SplitLineFields(Line, Delimiter, [&List](const TextField& f) {
        List << f.text();
        return true;
    });
}

void SplitLine(const QString& Line, const QString& Delimiter, QStringList& List)
{
    // The temporary UTF-8 buffers live until the call returns, and List receives its own strings.
    SplitLine(QByteArrayView(Line.toUtf8()), QByteArrayView(Delimiter.toUtf8()), List);
}

bool LineHasValues(QByteArrayView line, QByteArrayView delimiter)
{
    bool found = false;
    SplitLineFields(line, delimiter, [&found](const TextField& f) {
        // Stops at the first value that is not empty; a line such as ,, gives false.
        found = !f.isEmpty();
        return !found;
    });
    return found;
}
