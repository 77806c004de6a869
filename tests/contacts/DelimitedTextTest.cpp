/*
 * Checks how delimited text is cut into lines and the lines into values, with quotes, mixed line
 * ends and delimiters of several bytes. Two helpers turn the output of TextLineReader and
 * SplitLine into string lists, so the case tables compare whole results. The later tests run both
 * steps in turn on large or randomly edited text: the reader gives a view of one line and the
 * splitter takes that view. Both need the same delimiter, since it decides where a quote can open
 * a field and whether a tab counts as a blank.
 */
#include "DelimitedText.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// The reader gives views into text, so each line is copied to a QString before the next read.
QStringList linesOf(const QByteArray& text, const QByteArray& delimiter)
{
    TextLineReader reader(text, delimiter);
    QStringList out;
    QByteArrayView line;
    while (reader.ReadLine(line))
        out << QString::fromUtf8(line);
    return out;
}

QStringList split(const QByteArray& line, const QByteArray& delimiter)
{
    QStringList values;
    SplitLine(QByteArrayView(line), QByteArrayView(delimiter), values);
    return values;
}

// Qt treats a null and an empty QString as equal, so an expected "" matches either kind of empty
// value.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* i : items)
        out << QString::fromUtf8(i);
    return out;
}

} // namespace

TEST(DelimitedText, ReadLineTakesEveryLineEndAndSkipsBlankLines)
{
    // A quote opens a field only at the field's start, after any blanks, and only if it closes
    // later. In a||"b\nc"||d\ne the first break lies inside quotes and stays; the second ends the
    // line, which gives two lines. In ab"c,"d the first quote is inside a field and the second has
    // no partner, so both are plain characters.
    const struct {
        const char* what;
        QByteArray text;
        QByteArray delimiter;
        QStringList lines;
    } cases[] = {
        {"CR LF", "a,b\r\nc,d\r\n", ",", L({"a,b", "c,d"})},
        {"LF only", "a,b\nc,d\n", ",", L({"a,b", "c,d"})},
        {"CR only", "a,b\rc,d", ",", L({"a,b", "c,d"})},
        {"mixed ends", "h\r\n1\n2\r3\r\n", ",", L({"h", "1", "2", "3"})},
        {"last line without a break keeps its last character", "h\r\nlast", ",", L({"h", "last"})},
        {"a header alone without any break", "First,Last", ",", L({"First,Last"})},
        {"blank lines between lines", "h\r\n\r\n   \r\n\t\r\nx\r\n\r\n", ",", L({"h", "x"})},
        {"leading blanks of a line go", "h\n   x,y", ",", L({"h", "x,y"})},
        {"leading tabs stay when the tab is the delimiter", "h\n\t\tz\n", "\t", L({"h", "\t\tz"})},
        {"a line of tabs is a line of empty fields", "h\n\t\t\nz", "\t", L({"h", "\t\t", "z"})},
        {"quoted line breaks stay inside the field", "h\r\n\"1\r\n2\",x\r\ny", ",", L({"h", "\"1\r\n2\",x", "y"})},
        {"doubled quotes do not close", "\"a\"\"\nb\",c\nd", ",", L({"\"a\"\"\nb\",c", "d"})},
        {"an unclosed quote is an ordinary character", "h\n\"open,x\nnext,y\n", ",", L({"h", "\"open,x", "next,y"})},
        {"a quote inside a field is ordinary", "h\nab\"c,\"d\ne", ",", L({"h", "ab\"c,\"d", "e"})},
        {"quote after blanks opens a field", "  \"a\nb\"", ",", L({"\"a\nb\""})},
        {"multi-character delimiter", "a||\"b\nc\"||d\ne", "||", L({"a||\"b\nc\"||d", "e"})},
        {"empty text", "", ",", {}},
        {"only line breaks", "\r\n\n\r", ",", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(linesOf(c.text, c.delimiter), c.lines);
    }
}

TEST(DelimitedText, EachDelimiterEndsExactlyOneField)
{
    // Text left after the last delimiter is one more value, but nothing left adds none: a,b, gives
    // two values and a::b::::c gives four, the third empty. The UTF-8 literals are split before b
    // because b would be read as a further hex digit of the escape. The NUL case states its
    // length, as QByteArray would otherwise stop at the NUL.
    const struct {
        const char* what;
        QByteArray line;
        QByteArray delimiter;
        QStringList values;
    } cases[] = {
        {"comma", "a,b,c", ",", L({"a", "b", "c"})},
        {"empty middle field with commas", "a,,c", ",", L({"a", "", "c"})},
        {"empty middle field with tabs", "a\t\tc", "\t", L({"a", "", "c"})},
        {"empty first field with tabs", "\tb\tc", "\t", L({"", "b", "c"})},
        {"two empty first fields with tabs", "\t\tc", "\t", L({"", "", "c"})},
        {"blank then tab", "  \tb", "\t", L({"", "b"})},
        {"leading blanks of a value go, trailing ones stay", "  a , b", ",", L({"a ", "b"})},
        {"a tab before a comma value is a blank", "a,\tb", ",", L({"a", "b"})},
        {"a trailing delimiter adds no value", "a,b,", ",", L({"a", "b"})},
        {"quoted field holds the delimiter", "\"Smith, John\",x", ",", L({"Smith, John", "x"})},
        {"doubled quote becomes one", "\"say \"\"hi\"\"\",x", ",", L({"say \"hi\"", "x"})},
        {"quoted line break", "\"1 Quay\r\nHarbour\",Town", ",", L({"1 Quay\r\nHarbour", "Town"})},
        {"empty quoted field", "\"\",b", ",", L({"", "b"})},
        {"text after the closing quote is dropped", "\"a\"junk,b", ",", L({"a", "b"})},
        {"last field quoted", "a,\"b,c\"", ",", L({"a", "b,c"})},
        {"unclosed quote is kept as written", "\"open,b", ",", L({"\"open", "b"})},
        {"quote inside an unquoted value", "O\"Neill,b", ",", L({"O\"Neill", "b"})},
        {"quoted tab with tab delimiter", "\"a\tb\"\tc", "\t", L({"a\tb", "c"})},
        {"other delimiter", "a;b;;d", ";", L({"a", "b", "", "d"})},
        {"multi-character delimiter", "a::b::::c", "::", L({"a", "b", "", "c"})},
        {"UTF-8 delimiter", "a\xC2\xA7" "b\xC2\xA7\xC3\xA9", "\xC2\xA7", L({"a", "b", "\xC3\xA9"})},
        {"NUL characters are dropped", QByteArray("a\0b,c", 5), ",", L({"ab", "c"})},
        {"empty line", "", ",", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split(c.line, c.delimiter), c.values);
    }
    // The QString form gives the same.
    QStringList values;
    SplitLine(QStringLiteral("Zoë,\"Ørsted, Jr\""), QStringLiteral(","), values);
    EXPECT_EQ(values, (QStringList{QStringLiteral("Zoë"), QStringLiteral("Ørsted, Jr")}));
}

TEST(DelimitedText, LineHasValuesOnlyWhenSomethingIsNotEmpty)
{
    // An unquoted blank goes as a leading blank and a quoted empty field is empty, so neither
    // counts. A blank inside quotes is kept and does count.
    EXPECT_FALSE(LineHasValues(",,,", ","));
    EXPECT_FALSE(LineHasValues("\t\t", "\t"));
    EXPECT_FALSE(LineHasValues("\"\", ,\"\"", ","));
    EXPECT_TRUE(LineHasValues(",,x", ","));
    EXPECT_TRUE(LineHasValues("\" \"", ","));
}

// Quotes that never close, or close only far away, must not make reading
// quadratic: a few megabytes of them read as fast as plain text.
TEST(DelimitedText, ReadingStaysLinearWhateverTheQuotes)
{
    // No time is measured. The first pattern is 600,000 bytes with 200,000 opening quotes; if each
    // one scanned to the end, that would be about 60,000,000,000 byte steps, and the test would
    // seem to hang.
    const int n = 200000;
    const QByteArray patterns[] = {
        QByteArray("\"x,").repeated(n),          // every field opens a quote that never closes
        QByteArray("\"\"\"x\n").repeated(n),     // opening quote then doubled quotes on every line
        QByteArray(",\"").repeated(n),           // quotes that close the previous one
        QByteArray("\"").repeated(3 * n),        // nothing but quotes
    };
    for (const QByteArray& text : patterns) {
        TextLineReader reader(text, ",");
        QByteArrayView line;
        qsizetype covered = 0, fields = 0;
        while (reader.ReadLine(line)) {
            covered += line.size();
            SplitLineFields(line, ",", [&fields](const TextField&) {
                ++fields;
                return true;
            });
        }
        // Line breaks and skipped blanks are in no line, so the sum may be smaller than the text.
        // A larger sum would mean that lines overlap.
        EXPECT_LE(covered, text.size());
        EXPECT_GT(fields, 0);
    }
}

// Random and mutated input: the reader ends, never reads outside the text,
// and the lines it gives cover the text in order.
TEST(DelimitedText, FuzzedInputIsReadSafely)
{
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    QRandomGenerator rng(20261212);
    const QByteArray seeds[] = {
        "First,Last,Notes\r\n\"Ann\",\"Lee\",\"a \"\"b\"\"\r\nc\"\r\n",
        "a\tb\t\tc\n\t\"x\ty\"\t\n",
        "\xEF\xBB\xBFh;i\r\n\"\";\"\"\"\";x\r",
    };
    const char alphabet[] = {'"', ',', '\t', '\r', '\n', ' ', 'a', ';', '\0', '\xC3', '\xA9', '|'};
    const QByteArray delimiters[] = {",", "\t", ";", "||", "\""};
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = seeds[rng.bounded(3)];
        // The upper bound is exclusive: 1 to 11 edits.
        const int edits = rng.bounded(1, 12);
        for (int e = 0; e < edits; ++e) {
            // Removing can leave the text empty. Position 0 then serves for inserting, and the
            // other two edits do nothing.
            const int at = text.isEmpty() ? 0 : rng.bounded(int(text.size()));
            switch (rng.bounded(3)) {
            case 0: text.insert(at, alphabet[rng.bounded(int(sizeof alphabet))]); break;
            case 1:
                if (!text.isEmpty())
                    text.remove(at, 1);
                break;
            default:
                if (!text.isEmpty())
                    text[at] = alphabet[rng.bounded(int(sizeof alphabet))];
            }
        }
        const QByteArray delimiter = delimiters[rng.bounded(5)];
        // A copy of exactly the text's size, so any read past it is caught.
        const QByteArray exact(text.constData(), text.size());
        TextLineReader reader(exact, delimiter);
        QByteArrayView line;
        qsizetype last = 0;
        int lines = 0;
        while (reader.ReadLine(line)) {
            // last is the offset just after the previous line, so a line may not start inside or
            // before it.
            ASSERT_GE(line.data() - exact.constData(), last);
            ASSERT_LE(line.data() + line.size(), exact.constData() + exact.size());
            ASSERT_FALSE(line.isEmpty());
            last = line.data() - exact.constData() + line.size();
            QStringList values;
            SplitLine(line, delimiter, values);
            // Each value except the last uses up at least one delimiter byte, so a line of 3 bytes
            // gives at most 4 values.
            ASSERT_LE(values.size(), line.size() + 1);
            // Each line takes at least one byte. More lines than bytes means the reader no longer
            // moves on, and the assertion ends what would be an endless loop.
            ASSERT_LE(++lines, exact.size());
        }
    }
}
