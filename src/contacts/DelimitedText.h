#pragma once
// Reading a delimited text file (the contact import): lines end with CR LF,
// LF or CR; each delimiter ends exactly one field, so an empty field keeps its
// column; a field that begins, after blanks, with a double quote is quoted: it
// may hold delimiters, line breaks and doubled quotes (one quote each). A
// quote that is never closed is an ordinary character. Leading blanks of a
// value are dropped, never a delimiter.
//
// Works on UTF-8 bytes (DecodeTextToUtf8) without copying them, in one pass:
// linear in the size of the text whatever its quotes.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The closing quote of a quoted field; remembers where no lone quote is left,
// so that a text full of quotes that never close is still read in linear time.
class QuoteFinder {
public:
    explicit QuoteFinder(QByteArrayView text) : text_(text) {}
    // Position of the quote that closes a field whose content starts at from
    // (a doubled quote is content); -1 when there is none.
    qsizetype closingQuote(qsizetype from);

private:
    QByteArrayView text_;
    qsizetype noLoneQuoteFrom_ = -1;
};

// One field of a line as it stands in the text.
struct TextField {
    QByteArrayView raw;    // without the enclosing quotes and leading blanks
    bool quoted = false;   // doubled quotes inside raw stand for one
    // The value: doubled quotes made single, NUL characters dropped.
    QString text() const;
    bool isEmpty() const;
};

// The lines of a text, one after the other.
class TextLineReader {
public:
    TextLineReader(QByteArrayView text, QByteArrayView delimiter);
    // The next line that is not blank, without its line break (a quoted field
    // may carry it over several lines of the file). False at the end.
    bool ReadLine(QByteArrayView& line);
    qsizetype position() const { return pos_; }

private:
    QByteArrayView text_;
    QByteArrayView delimiter_;
    QuoteFinder quotes_;
    qsizetype pos_ = 0;
};

// The fields of one line, in order; visit returns false to stop early.
// A last field is reported only when something follows the last delimiter.
template <class Visit>
void SplitLineFields(QByteArrayView line, QByteArrayView delimiter, Visit&& visit);

// The values of one line (the Part-named form used by the wizard's callers).
void SplitLine(QByteArrayView Line, QByteArrayView Delimiter, QStringList& List);
void SplitLine(const QString& Line, const QString& Delimiter, QStringList& List);

// True when the line holds at least one value that is not empty.
bool LineHasValues(QByteArrayView line, QByteArrayView delimiter);

// ---- implementation ----

namespace delimited_text_detail {
inline bool startsWith(QByteArrayView text, qsizetype at, QByteArrayView what)
{
    return !what.isEmpty() && at + what.size() <= text.size() && text[at] == what[0]
           && (what.size() == 1 || text.sliced(at, what.size()) == what);
}
// Blanks before a value: spaces and tabs, unless they begin the delimiter.
inline qsizetype skipBlanks(QByteArrayView text, qsizetype at, QByteArrayView delimiter)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t') && !startsWith(text, at, delimiter))
        ++at;
    return at;
}
inline qsizetype findDelimiter(QByteArrayView text, qsizetype from, QByteArrayView delimiter)
{
    return delimiter.isEmpty() ? -1 : text.indexOf(delimiter, from);
}
} // namespace delimited_text_detail

template <class Visit>
void SplitLineFields(QByteArrayView line, QByteArrayView delimiter, Visit&& visit)
{
    using namespace delimited_text_detail;
    QuoteFinder quotes(line);
    qsizetype i = 0;
    const qsizetype n = line.size();
    for (;;) {
        i = skipBlanks(line, i, delimiter);
        TextField field;
        qsizetype next = -1;   // start of the following field, -1 when this is the last
        if (i < n && line[i] == '"') {
            const qsizetype close = quotes.closingQuote(i + 1);
            if (close >= 0) {
                field.raw = line.sliced(i + 1, close - i - 1);
                field.quoted = true;
                // Anything between the closing quote and the delimiter is dropped.
                const qsizetype d = findDelimiter(line, close + 1, delimiter);
                next = d < 0 ? -1 : d + delimiter.size();
                if (!visit(field))
                    return;
                if (next < 0)
                    return;
                i = next;
                continue;
            }
        }
        const qsizetype d = findDelimiter(line, i, delimiter);
        if (d < 0) {
            if (i < n) {
                field.raw = line.sliced(i);
                visit(field);
            }
            return;
        }
        field.raw = line.sliced(i, d - i);
        if (!visit(field))
            return;
        i = d + delimiter.size();
    }
}
