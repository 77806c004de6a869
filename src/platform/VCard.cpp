#include "VCard.h"

#include "TextEncoding.h"

#include "VornException.h"

#include <QFile>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <QtAlgorithms>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr QByteArrayView Utf8Signature("\xEF\xBB\xBF");

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Letter case ignored, ASCII only: the names and words of the format are ASCII.
bool equalsAscii(QByteArrayView a, QLatin1StringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b.data()[i]))
            return false;
    return true;
}

// The properties a contact import reads; everything else is skipped undecoded.
constexpr QLatin1StringView KeptNames[] = {
    QLatin1StringView("N"), QLatin1StringView("FN"), QLatin1StringView("ADR"), QLatin1StringView("TEL"),
    QLatin1StringView("EMAIL"), QLatin1StringView("TITLE"), QLatin1StringView("ORG"), QLatin1StringView("NOTE"),
    QLatin1StringView("RELATED"), QLatin1StringView("KIND"), QLatin1StringView("X-ADDRESSBOOKSERVER-KIND"),
    QLatin1StringView("X-EVOLUTION-LIST"), QLatin1StringView("X-MS-SPOUSE"), QLatin1StringView("X-EVOLUTION-SPOUSE"),
    QLatin1StringView("X-KADDRESSBOOK-X-SPOUSESNAME"), QLatin1StringView("X-SPOUSE"), QLatin1StringView("X-ABRELATEDNAMES"),
    QLatin1StringView("X-ABLABEL"), QLatin1StringView("VERSION"), QLatin1StringView("UID")};

// The kept name's shared spelling; a null view for a property not kept.
QLatin1StringView keptName(QByteArrayView name)
{
    for (QLatin1StringView k : KeptNames)
        if (equalsAscii(name, k))
            return k;
    return {};
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// In place (the text only shrinks); the decoded length. A broken escape
// ("=ZZ") stays as written.
qsizetype decodeQuotedPrintable(char* text, qsizetype size)
{
    qsizetype out = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '=' && i + 2 < size && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            text[out++] = char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '=' && i + 1 == size) {
            break;   // a soft break with nothing after it
        } else {
            text[out++] = c;
        }
    }
    return out;
}

QString decodeBytes(QByteArrayView bytes, QByteArrayView charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.toByteArray().constData());
        if (named.isValid())
            return named.decode(bytes);
    }
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QStringDecoder cp1252("windows-1252");
    return cp1252.isValid() ? QString(cp1252.decode(bytes)) : QString::fromLatin1(bytes);
}

QByteArrayView unquote(QByteArrayView s)
{
    s = s.trimmed();
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.sliced(1, s.size() - 2);
    return s;
}

bool isEncodingWord(QByteArrayView v)
{
    return equalsAscii(v, QLatin1StringView("QUOTED-PRINTABLE")) || equalsAscii(v, QLatin1StringView("BASE64"))
           || equalsAscii(v, QLatin1StringView("8BIT")) || equalsAscii(v, QLatin1StringView("7BIT"));
}

// Calls each(key, value) for every parameter of params (";TYPE=home;CHARSET=x"),
// split outside double quotes, the value unquoted; a bare 2.1 value's key is
// ENCODING or TYPE as its word says. Stops when each returns true.
template <class Each>
void forEachParam(QByteArrayView params, Each&& each)
{
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= params.size(); ++i) {
        if (i < params.size()) {
            if (params[i] == '"')
                quoted = !quoted;
            if (params[i] != ';' || quoted)
                continue;
        }
        QByteArrayView p = params.sliced(start, i - start);
        start = i + 1;
        // Read as text, a parameter loses a leading signature.
        if (p.startsWith(Utf8Signature))
            p = p.sliced(3);
        p = p.trimmed();
        if (p.isEmpty())
            continue;
        const qsizetype eq = p.indexOf('=');
        QByteArrayView key = eq >= 0 ? p.first(eq).trimmed() : QByteArrayView();
        const QByteArrayView value = unquote(eq >= 0 ? p.sliced(eq + 1) : p);
        if (key.isEmpty())
            key = isEncodingWord(value) ? QByteArrayView("ENCODING") : QByteArrayView("TYPE");
        if (each(key, value))
            return;
    }
}

// Blank as trimming sees it, decided at the first byte for nearly every line.
bool isBlank(QByteArrayView l)
{
    for (char c : l)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return false;
    return true;
}

// The group's dot in a property name, which is a few bytes long.
qsizetype lastDot(QByteArrayView name)
{
    for (qsizetype i = name.size() - 1; i >= 0; --i)
        if (name[i] == '.')
            return i;
    return -1;
}

// Whether the parameters name the quoted-printable encoding anywhere (letter
// case ignored): without it no reading of them can make a value quoted-printable.
bool containsQuotedPrintable(QByteArrayView params)
{
    constexpr QLatin1StringView Word("QUOTED-PRINTABLE");
    for (qsizetype i = 0; i + Word.size() <= params.size(); ++i)
        if (asciiLower(params[i]) == 'q' && equalsAscii(params.sliced(i, Word.size()), Word))
            return true;
    return false;
}

class Reader {
public:
    // Reads into card and hands it to sink (if any) as it ends; the sink may
    // move it away. Counting, it only notes where each card begins.
    Reader(VCard& card, const std::function<void(VCard&)>* sink, bool counting = false)
        : card_(card), sink_(sink), counting_(counting)
    {
    }

    // Where the line being read begins.
    qsizetype lineAt = 0;
    // The BEGIN line of each card, when no sink takes them.
    std::vector<qsizetype> starts;
    // Once set, the reader stops after the card it is reading.
    bool oneCard = false;
    bool done() const { return oneCard && handed_; }

    void line(QByteArrayView l)
    {
        if (active_) {
            // A quoted-printable soft break continues the value on this line as it is.
            if (quotedPrintable_ && lastChar_ == '=') {
                if (keep_) {
                    buffered();
                    card_.buffer.chop(1);
                    card_.buffer += l;
                }
                lastChar_ = l.isEmpty() ? 0 : l.back();
                return;
            }
            if (!l.isEmpty() && (l[0] == ' ' || l[0] == '\t')) {
                if (keep_) {
                    buffered();
                    card_.buffer += l.sliced(1);
                }
                if (l.size() > 1)
                    lastChar_ = l.back();
                return;
            }
            finish();
        }
        if (isBlank(l))
            return;
        start(l);
    }

    void end()
    {
        finish();
        if (depth_ >= 1)
            hand();   // no END: kept as far as it was read
        depth_ = 0;
    }

private:
    void start(QByteArrayView l)
    {
        // The header ends at the first colon outside a quoted parameter value,
        // the name at its first semicolon outside one.
        qsizetype colon = -1, semicolon = -1;
        bool quoted = false;
        for (qsizetype i = 0; i < l.size(); ++i) {
            if (l[i] == '"')
                quoted = !quoted;
            else if (l[i] == ':' && !quoted) {
                colon = i;
                break;
            } else if (l[i] == ';' && !quoted && semicolon < 0)
                semicolon = i;
        }
        if (colon <= 0)
            return;   // not a property line (such as a 2.1 photo's data)
        const QByteArrayView header = l.first(colon);
        const QByteArrayView value = l.sliced(colon + 1);
        QByteArrayView name = (semicolon >= 0 ? header.first(semicolon) : header).trimmed();
        const QByteArrayView params = semicolon >= 0 ? header.sliced(semicolon) : QByteArrayView();
        QByteArrayView group;
        if (const qsizetype dot = lastDot(name); dot >= 0) {
            group = name.first(dot);
            name = name.sliced(dot + 1);
        }
        const bool begin = equalsAscii(name, QLatin1StringView("BEGIN"));
        if (begin || equalsAscii(name, QLatin1StringView("END"))) {
            if (equalsAscii(value.trimmed(), QLatin1StringView("VCARD")))
                beginOrEnd(begin);
            return;
        }
        const QLatin1StringView kept = depth_ == 1 && !counting_ ? keptName(name) : QLatin1StringView();
        active_ = true;
        keep_ = !kept.isNull();
        quotedPrintable_ = base64_ = false;
        lastChar_ = value.isEmpty() ? 0 : value.back();
        valueAt_ = -1;
        first_ = value;
        QByteArrayView charset;
        // Every property's encoding counts: a skipped one's soft breaks are skipped with it.
        // Only a kept one needs its other parameters, and only a quoted-printable
        // one has soft breaks: the others (and every line while counting) are
        // spared reading their parameters one by one.
        if (keep_ || containsQuotedPrintable(params))
            forEachParam(params, [&](QByteArrayView key, QByteArrayView v) {
                if (equalsAscii(key, QLatin1StringView("ENCODING"))) {
                    quotedPrintable_ = equalsAscii(v, QLatin1StringView("QUOTED-PRINTABLE"));
                    base64_ = equalsAscii(v, QLatin1StringView("BASE64")) || equalsAscii(v, QLatin1StringView("B"));
                } else if (equalsAscii(key, QLatin1StringView("CHARSET"))) {
                    charset = v;
                }
                return false;
            });
        if (keep_)
            property_ = VCardProperty{group, kept, params, charset, {}};
    }

    // The value so far copied to the card's buffer, where the next line joins it.
    void buffered()
    {
        if (valueAt_ >= 0)
            return;
        valueAt_ = card_.buffer.size();
        card_.buffer += first_;
    }

    void finish()
    {
        if (!active_)
            return;
        active_ = false;
        if (!keep_)
            return;
        if (valueAt_ < 0 && !quotedPrintable_ && !base64_) {
            // One line as written: a slice of the bytes read.
            property_.value = first_;
            spans_.push_back({-1, 0});
        } else {
            buffered();
            qsizetype size = card_.buffer.size() - valueAt_;
            if (quotedPrintable_) {
                size = decodeQuotedPrintable(card_.buffer.data() + valueAt_, size);
                card_.buffer.truncate(valueAt_ + size);
            } else if (base64_) {
                const QByteArray bytes = QByteArray::fromBase64(card_.buffer.mid(valueAt_));
                card_.buffer.truncate(valueAt_);
                card_.buffer += bytes;
                size = bytes.size();
            }
            // Sliced once the card is read: the buffer may move while it grows.
            spans_.push_back({valueAt_, size});
        }
        card_.properties << property_;
    }

    void beginOrEnd(bool begin)
    {
        if (begin) {
            // A card inside a card (a 2.1 AGENT) is skipped whole.
            // Cleared, not replaced: a sink that keeps nothing leaves the capacity for the next card.
            if (++depth_ == 1) {
                if (counting_)
                    starts.push_back(lineAt);
                card_.properties.clear();
                card_.buffer.resize(0);
                spans_.clear();
            }
        } else if (depth_ > 0) {
            if (--depth_ == 0)
                hand();
        }
    }

    void hand()
    {
        for (qsizetype i = 0; i < spans_.size(); ++i)
            if (spans_[i].first >= 0)
                card_.properties[i].value =
                    QByteArrayView(card_.buffer.constData() + spans_[i].first, spans_[i].second);
        handed_ = true;
        if (sink_)
            (*sink_)(card_);
    }

    VCard& card_;
    const std::function<void(VCard&)>* sink_;
    const bool counting_;
    bool handed_ = false;
    // Where each kept property's value lies in the card's buffer; -1: a slice of the bytes read.
    QVarLengthArray<std::pair<qsizetype, qsizetype>, 32> spans_;
    int depth_ = 0;
    // The property being read.
    bool active_ = false, keep_ = false, quotedPrintable_ = false, base64_ = false;
    char lastChar_ = 0;
    QByteArrayView first_;   // its value on its first line
    qsizetype valueAt_ = -1;
    VCardProperty property_;
};

// Text units of either form: UTF-8 bytes or UTF-16.
char16_t unit(char c) { return char16_t(uchar(c)); }
char16_t unit(QChar c) { return c.unicode(); }
template <class Unit>
Unit unitOf(char c)
{
    if constexpr (std::is_same_v<Unit, QChar>)
        return QLatin1Char(c);
    else
        return c;
}
// Signatures kept: only the value's own leading one goes, as the whole value's decoding drops it.
QString toText(QByteArrayView v)
{
    if (v.isEmpty())
        return {};
    if (!v.startsWith(Utf8Signature))
        return QString::fromUtf8(v);
    QString out;
    while (v.startsWith(Utf8Signature)) {
        out += QChar(0xFEFF);
        v = v.sliced(3);
    }
    return out + QString::fromUtf8(v);
}
QString toText(QStringView v) { return v.toString(); }

template <class View>
bool containsUnit(View s, char u)
{
    for (qsizetype i = 0; i < s.size(); ++i)
        if (unit(s[i]) == char16_t(u))
            return true;
    return false;
}

// Appends the value with its escapes resolved, in the value's own units.
template <class View, class Out>
void appendUnescaped(View s, Out& out)
{
    using Unit = std::remove_cvref_t<decltype(s[0])>;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const Unit c = s[i];
        if (unit(c) != u'\\' || i + 1 >= s.size()) {
            out.append(c);
            continue;
        }
        const Unit next = s[++i];
        switch (unit(next)) {
        case 'n':
        case 'N': out.append(unitOf<Unit>('\n')); break;
        case '\\':
        case ',':
        case ';':
        case ':': out.append(next); break;
        default:
            // Not an escape (a 2.1 path such as C:\Data): kept as written.
            out.append(c);
            out.append(next);
            break;
        }
    }
}

template <class View>
QString unescape(View s)
{
    // Most values hold no escape: made straight from the value.
    if (!containsUnit(s, '\\'))
        return toText(s);
    QVarLengthArray<std::remove_cvref_t<decltype(s[0])>, 256> out;
    appendUnescaped(s, out);
    return toText(View(out.data(), out.size()));
}

// Calls each(part) for the parts of s between unescaped seps; the parts keep their escapes.
template <class View, class Each>
void forEachPart(View s, char sep, Each&& each)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (unit(s[i]) == u'\\')
            ++i;
        else if (unit(s[i]) == char16_t(sep)) {
            each(s.sliced(start, i - start));
            start = i + 1;
        }
    }
    each(s.sliced(std::min(start, s.size())));
}

// A part unescaped; with listsAsWords its comma list joined with blanks.
template <class View>
QString partText(View part, bool listsAsWords)
{
    if (!listsAsWords)
        return unescape(part);
    QString words;
    bool any = false;
    forEachPart(part, ',', [&](View w) {
        const QString t = unescape(w).trimmed();
        if (t.isEmpty())
            return;
        if (any)
            words += QLatin1Char(' ') + t;
        else
            words = t;
        any = true;
    });
    return words;
}

// The first N parts of a structured value, split in one pass; a part the
// value does not have reads as null.
template <class View, int N>
struct Parts {
    View part[N] = {};
    int count = 0;
    QString at(int index, bool listsAsWords = false) const
    {
        return index < count ? partText(part[index], listsAsWords) : QString();
    }
};

template <int N, class View>
Parts<View, N> partsOf(View s)
{
    Parts<View, N> p;
    forEachPart(s, ';', [&p](View part) {
        if (p.count < N)
            p.part[p.count] = part;
        ++p.count;
    });
    return p;
}

// A value's text units: its own bytes when they are UTF-8, else the value decoded whole.
class ValueText {
public:
    explicit ValueText(const VCardProperty& p)
    {
        const bool utf8 = p.charset.isEmpty() || equalsAscii(p.charset, QLatin1StringView("UTF-8"));
        if (utf8 && p.value.isValidUtf8())
            // Decoding the value drops its leading signature, and only that one.
            bytes_ = p.value.startsWith(Utf8Signature) ? p.value.sliced(3) : p.value;
        else
            decoded_ = decodeBytes(p.value, p.charset), wide_ = true;
    }
    template <class F>
    auto visit(F&& f) const
    {
        return wide_ ? f(QStringView(decoded_)) : f(bytes_);
    }

private:
    QByteArrayView bytes_;
    QString decoded_;
    bool wide_ = false;
};

QString textOf(const VCardProperty& p)
{
    return ValueText(p).visit([](auto v) { return unescape(v); });
}

// ---- Fields as UTF-8 ----
// The same texts as the QString helpers above make, kept as the card's bytes
// where a field is a slice of them as written: the contact's text is then
// never made only to be turned back into UTF-8 when it is stored.

// The code point of valid UTF-8 that begins at i, and its length.
char32_t codePointAt(QByteArrayView b, qsizetype i, int& length)
{
    const uchar c = uchar(b[i]);
    length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + length > b.size()) {
        length = 1;
        return c;
    }
    char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < length; ++k)
        cp = (cp << 6) | (uchar(b[i + k]) & 0x3F);
    return cp;
}

// The length of the blank (as QString::trimmed sees one) that begins at i, or 0.
int blankAt(QByteArrayView b, qsizetype i)
{
    const char c = b[i];
    if (uchar(c) < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
    int length = 1;
    return QChar::isSpace(codePointAt(b, i, length)) ? length : 0;
}

// The same for the blank that ends at end.
int blankBefore(QByteArrayView b, qsizetype end)
{
    qsizetype i = end - 1;
    if (uchar(b[i]) < 0x80)
        return blankAt(b, i);
    while (i > 0 && (uchar(b[i]) & 0xC0) == 0x80 && end - i < 4)
        --i;
    int length = 0;
    return QChar::isSpace(codePointAt(b, i, length)) && i + length == end ? int(end - i) : 0;
}

// Trimmed as QString::trimmed trims its text; untouched (and so still the
// card's bytes) when there is nothing to trim.
QByteArray trimmedBytes(const QByteArray& b)
{
    qsizetype start = 0, end = b.size();
    while (start < end)
        if (const int n = blankAt(b, start))
            start += n;
        else
            break;
    while (end > start)
        if (const int n = blankBefore(b, end))
            end -= n;
        else
            break;
    return start == 0 && end == b.size() ? b : b.sliced(start, end - start);
}

QByteArray unescapeBytes(QByteArrayView s)
{
    if (!containsUnit(s, '\\'))
        return QByteArray::fromRawData(s.data(), s.size());
    QByteArray out;
    appendUnescaped(s, out);
    return out;
}
QByteArray unescapeBytes(QStringView s) { return unescape(s).toUtf8(); }

QByteArray partBytes(QByteArrayView part, bool listsAsWords)
{
    if (!listsAsWords)
        return unescapeBytes(part);
    QByteArray words;
    bool any = false;
    forEachPart(part, ',', [&](QByteArrayView w) {
        const QByteArray t = trimmedBytes(unescapeBytes(w));
        if (t.isEmpty())
            return;
        if (any)
            words += ' ' + t;
        else
            words = t;
        any = true;
    });
    return words;
}
QByteArray partBytes(QStringView part, bool listsAsWords) { return partText(part, listsAsWords).toUtf8(); }

template <class View, int N>
QByteArray bytesAt(const Parts<View, N>& parts, int index, bool listsAsWords = false)
{
    return index < parts.count ? partBytes(parts.part[index], listsAsWords) : QByteArray();
}

QByteArray textBytesOf(const VCardProperty& p)
{
    return ValueText(p).visit([](auto v) { return unescapeBytes(v); });
}

} // namespace

QString VCardProperty::param(const QString& name) const
{
    QString out;
    forEachParam(params, [&](QByteArrayView key, QByteArrayView v) {
        if (QLatin1StringView(key.data(), key.size()).compare(name, Qt::CaseInsensitive) != 0)
            return false;
        out = QString::fromUtf8(v);
        return true;
    });
    return out;
}

QStringList VCardProperty::types() const
{
    QStringList out;
    forEachParam(params, [&](QByteArrayView key, QByteArrayView v) {
        if (equalsAscii(key, QLatin1StringView("TYPE")))
            for (const QString& t : QString::fromUtf8(v).split(QLatin1Char(','), Qt::SkipEmptyParts))
                out << t.trimmed().toLower();
        return false;
    });
    return out;
}

bool VCardProperty::hasType(QLatin1StringView type) const
{
    bool found = false;
    forEachParam(params, [&](QByteArrayView key, QByteArrayView v) {
        if (equalsAscii(key, QLatin1StringView("TYPE")))
            for (qsizetype start = 0; start <= v.size() && !found;) {
                qsizetype comma = v.indexOf(',', start);
                if (comma < 0)
                    comma = v.size();
                found = equalsAscii(v.sliced(start, comma - start).trimmed(), type);
                start = comma + 1;
            }
        return found;
    });
    return found;
}

QString VCardProperty::decoded() const { return decodeBytes(value, charset); }

QString VCardProperty::text() const { return textOf(*this); }

QStringList VCardProperty::components(bool listsAsWords) const
{
    return ValueText(*this).visit([listsAsWords](auto v) {
        QStringList out;
        forEachPart(v, ';', [&](auto part) { out << partText(part, listsAsWords); });
        return out;
    });
}

const VCardProperty* VCard::first(const QString& name) const
{
    for (const VCardProperty& p : properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

QList<const VCardProperty*> VCard::all(const QString& name) const
{
    QList<const VCardProperty*> out;
    for (const VCardProperty& p : properties)
        if (p.name == name)
            out << &p;
    return out;
}

namespace {

// The cards of bytes, each keeping them.
QList<VCard> cardsKeeping(const QByteArray& bytes)
{
    QList<VCard> cards;
    ReadVCards(bytes, [&](VCard& card) {
        card.source = bytes;
        cards << std::move(card);
    });
    return cards;
}

} // namespace

QByteArray ReadVCardFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw VornException(QStringLiteral("Unable to read file \"%1\": %2.").arg(fileName, file.errorString()));
    QByteArray bytes = file.readAll();
    // Exported from Windows, the cards may be UTF-16, with or without a signature.
    if (const Utf16Order order = DetectUtf16(bytes); order != Utf16Order::None)
        bytes = DecodeUtf16(bytes, order).toUtf8();
    return bytes;
}

QList<VCard> ReadVCards(QByteArrayView data) { return cardsKeeping(data.toByteArray()); }

namespace {

// Where the line from i ends: its CR or LF, else the end of data. Sixteen
// bytes are looked at in one step where the machine can (a line is some 30
// bytes: a call to memchr for each would cost more than it saves).
qsizetype lineEnd(QByteArrayView data, qsizetype i)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype n = data.size();
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (const uint mask = uint(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, lf)))))
            return i + qCountTrailingZeroBits(mask);
    }
#endif
    while (i < n && (p[i] > '\r' || (p[i] != '\r' && p[i] != '\n')))
        ++i;
    return i;
}

// Lines end at CR, LF or CRLF.
void readLines(QByteArrayView data, qsizetype from, Reader& reader)
{
    qsizetype i = from;
    const qsizetype n = data.size();
    // A UTF-8 signature before the first card.
    if (i == 0 && data.startsWith(Utf8Signature))
        i = 3;
    while (i < n && !reader.done()) {
        qsizetype e = lineEnd(data, i);
        reader.lineAt = i;
        reader.line(data.sliced(i, e - i));
        if (e < n && data[e] == '\r' && e + 1 < n && data[e + 1] == '\n')
            ++e;
        i = e + 1;
    }
    if (!reader.done())
        reader.end();
}

} // namespace

void ReadVCards(QByteArrayView data, const std::function<void(VCard&)>& each)
{
    VCard card;
    Reader reader(card, &each);
    readLines(data, 0, reader);
}

std::vector<qsizetype> VCardStarts(QByteArrayView data)
{
    VCard none;
    Reader reader(none, nullptr, true);
    readLines(data, 0, reader);
    return std::move(reader.starts);
}

bool ReadVCardAt(QByteArrayView data, qsizetype start, VCard& card)
{
    // At a card's BEGIN line the reader holds nothing from the lines before:
    // read from there, it reads the same card.
    Reader reader(card, nullptr);
    reader.oneCard = true;
    readLines(data, std::clamp(start, qsizetype(0), data.size()), reader);
    return reader.done();
}

namespace {

// Feeds the counting reader lines of a file read in pieces, as readLines
// would the whole file: a line cut by a piece waits for the rest, and so does
// a CR at a piece's end, which may be the first half of a CRLF. The pieces
// are read into one buffer after the bytes still waiting, which move to its
// front: no piece is copied or allocated again.
class PieceLines {
public:
    // The first piece read becomes the buffer.
    PieceLines(Reader& reader, QByteArray&& first) : reader_(reader), buffer_(std::move(first)) {}

    // Where the next size bytes go, after those still waiting.
    char* room(qsizetype size)
    {
        // Grown by doubling: a few bytes waiting must not make each piece a new allocation.
        if (buffer_.size() < held_ + size)
            buffer_.resize(std::max(held_ + size, 2 * buffer_.size()));
        return buffer_.data() + held_;
    }

    // The got bytes read into room(); last: the end of the file.
    void filled(qsizetype got, bool last)
    {
        const QByteArrayView data(buffer_.constData(), held_ + got);
        const qsizetype n = data.size();
        qsizetype i = 0;
        if (heldAt_ == 0 && !started_) {
            if (n < 3 && !last) {
                held_ = n;   // a signature may still be coming
                return;
            }
            started_ = true;
            if (data.startsWith(Utf8Signature))
                i = 3;
        }
        while (i < n) {
            qsizetype e = lineEnd(data, i);
            if (!last && (e == n || (data[e] == '\r' && e + 1 == n)))
                break;
            reader_.lineAt = heldAt_ + i;
            reader_.line(data.sliced(i, e - i));
            if (e < n && data[e] == '\r' && e + 1 < n && data[e + 1] == '\n')
                ++e;
            i = e + 1;
        }
        i = std::min(i, n);
        held_ = n - i;
        if (held_ > 0 && i > 0)
            std::memmove(buffer_.data(), buffer_.constData() + i, size_t(held_));
        heldAt_ += i;
        if (last)
            reader_.end();
    }

private:
    Reader& reader_;
    QByteArray buffer_;
    qsizetype held_ = 0;   // the bytes at the buffer's front not yet read as lines, at heldAt_ in the file
    qint64 heldAt_ = 0;
    bool started_ = false;
};

} // namespace

void VCardFile::open(const QString& fileName)
{
    file_.close();
    file_.setFileName(fileName);
    whole_.clear();
    held_ = false;
    starts_.clear();
    window_.clear();
    windowAt_ = size_ = 0;
    if (!file_.open(QIODevice::ReadOnly))
        throw VornException(QStringLiteral("Unable to read file \"%1\": %2.").arg(fileName, file_.errorString()));
    QByteArray piece;
    auto readPiece = [&] {
        piece.resize(pieceSize_);
        const qint64 got = file_.read(piece.data(), piece.size());
        if (got < 0)
            throw VornException(QStringLiteral("Unable to read file \"%1\": %2.").arg(fileName, file_.errorString()));
        piece.resize(got);
        size_ += got;
        return got > 0;
    };
    bool more = readPiece();
    // A file within one piece is held and closed: a book may be a file for
    // each card, too many to keep open. Exported from Windows, the cards may
    // be UTF-16, with or without a signature (told by the start): decoded
    // whole and held.
    const Utf16Order order = DetectUtf16(piece);
    if (piece.size() < pieceSize_ || order != Utf16Order::None) {
        QByteArray bytes = piece;
        while (more && (more = readPiece()))
            bytes += piece;
        whole_ = order == Utf16Order::None ? bytes : DecodeUtf16(bytes, order).toUtf8();
        held_ = true;
        starts_ = VCardStarts(whole_);
        file_.close();
        return;
    }
    VCard none;
    Reader reader(none, nullptr, true);
    const qsizetype first = piece.size();
    PieceLines lines(reader, std::move(piece));
    lines.filled(first, false);
    for (;;) {
        const qint64 got = file_.read(lines.room(pieceSize_), pieceSize_);
        if (got < 0)
            throw VornException(QStringLiteral("Unable to read file \"%1\": %2.").arg(fileName, file_.errorString()));
        size_ += got;
        lines.filled(got, got == 0);
        if (got == 0)
            break;
    }
    starts_ = std::move(reader.starts);
}

void VCardFile::changed() const
{
    throw VornException(QStringLiteral("The file \"%1\" was changed while its contacts were being read.").arg(file_.fileName()));
}

void VCardFile::read(int index, VCard& card)
{
    if (index < 0 || index >= count())
        throw EInternalError(QStringLiteral("Internal error: vCard index out of range"));
    const qint64 start = starts_[size_t(index)];
    if (held_) {
        if (!ReadVCardAt(whole_, start, card))
            changed();
        return;
    }
    // A card ends before the next begins; the last may run to the end of the file.
    const qint64 end = size_t(index) + 1 < starts_.size() ? starts_[size_t(index) + 1] : size_;
    if (start < windowAt_ || end > windowAt_ + window_.size()) {
        if (file_.size() != size_ || !file_.seek(start))
            changed();
        window_.resize(qMin(qMax(end - start, qint64(pieceSize_)), size_ - start));
        const qint64 got = file_.read(window_.data(), window_.size());
        if (got < end - start)
            changed();
        window_.resize(got);
        windowAt_ = start;
    }
    if (!ReadVCardAt(QByteArrayView(window_).sliced(start - windowAt_, end - start), 0, card))
        changed();
}

bool VCardFile::inMemory(int index) const
{
    if (index < 0 || index >= count())
        return false;
    if (held_)
        return true;
    const qint64 start = starts_[size_t(index)];
    const qint64 end = size_t(index) + 1 < starts_.size() ? starts_[size_t(index) + 1] : size_;
    return start >= windowAt_ && end <= windowAt_ + window_.size();
}

void VCardFile::checkUnchanged() const
{
    if (held_)
        return;
    // The descriptor's own size: the QFile may be reading meanwhile.
    struct stat status;
    if (::fstat(file_.handle(), &status) != 0 || qint64(status.st_size) != size_)
        changed();
}

QList<VCard> LoadVCardFile(const QString& fileName) { return cardsKeeping(ReadVCardFile(fileName)); }

void LoadVCardFile(const QString& fileName, const std::function<void(VCard&)>& each)
{
    ReadVCards(ReadVCardFile(fileName), each);
}

// ---- The contact of a card ----

QString VCardContact::displayName() const
{
    if (!fullName.trimmed().isEmpty())
        return fullName;
    QStringList parts;
    for (const QString& p : {firstName, middleName, lastName})
        if (!p.trimmed().isEmpty())
            parts << p.trimmed();
    return parts.join(QLatin1Char(' '));
}

namespace {

const VCardProperty* firstOf(const VCard& card, QLatin1StringView name)
{
    for (const VCardProperty& p : card.properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

QByteArray stripScheme(const QByteArray& value, const char* scheme)
{
    const qsizetype n = qsizetype(qstrlen(scheme));
    if (value.size() >= n && equalsAscii(QByteArrayView(value).first(n), QLatin1StringView(scheme, n)))
        return value.sliced(n);
    return value;
}

bool isSpouseLabel(const VCard& card, QByteArrayView group)
{
    if (group.isEmpty())
        return false;
    const QLatin1StringView g(group.data(), group.size());
    for (const VCardProperty& p : card.properties)
        if (p.name == QLatin1StringView("X-ABLABEL")
            && QLatin1StringView(p.group.data(), p.group.size()).compare(g, Qt::CaseInsensitive) == 0)
            return p.text().contains(QLatin1String("spouse"), Qt::CaseInsensitive);
    return false;
}

enum PhoneType : unsigned { HomePhone = 1, WorkPhone = 2, CellPhone = 4, FaxPhone = 8, OtherPhone = 16 };

// The TYPE words a number is sorted by, read in one pass over its parameters
// rather than once for each word asked about.
unsigned phoneTypes(const VCardProperty& tel)
{
    static constexpr std::pair<QLatin1StringView, PhoneType> Words[] = {
        {QLatin1StringView("home"), HomePhone},  {QLatin1StringView("work"), WorkPhone},
        {QLatin1StringView("cell"), CellPhone},  {QLatin1StringView("mobile"), CellPhone},
        {QLatin1StringView("fax"), FaxPhone},    {QLatin1StringView("pager"), OtherPhone},
        {QLatin1StringView("car"), OtherPhone},  {QLatin1StringView("modem"), OtherPhone},
        {QLatin1StringView("bbs"), OtherPhone}};
    unsigned types = 0;
    forEachParam(tel.params, [&](QByteArrayView key, QByteArrayView v) {
        if (equalsAscii(key, QLatin1StringView("TYPE")))
            for (qsizetype start = 0; start <= v.size();) {
                qsizetype comma = v.indexOf(',', start);
                if (comma < 0)
                    comma = v.size();
                const QByteArrayView word = v.sliced(start, comma - start).trimmed();
                for (const auto& [name, type] : Words)
                    if (equalsAscii(word, name))
                        types |= type;
                start = comma + 1;
            }
        return false;
    });
    return types;
}

} // namespace

// Each field is taken straight from the card's slices: only the fields
// escaped, composed or in another charset make bytes of their own.
VCardContactBytes VCardContactBytesOf(const VCard& card)
{
    VCardContactBytes c;
    if (const VCardProperty* n = firstOf(card, QLatin1StringView("N")))
        ValueText(*n).visit([&c](auto v) {
            const auto parts = partsOf<4>(v);
            c.lastName = bytesAt(parts, 0, true);
            c.firstName = bytesAt(parts, 1, true);
            c.middleName = bytesAt(parts, 2, true);
            c.prefix = bytesAt(parts, 3, true);
        });
    if (const VCardProperty* fn = firstOf(card, QLatin1StringView("FN")))
        c.fullName = textBytesOf(*fn);

    // The home address, else the first without a place.
    const VCardProperty* address = nullptr;
    for (const VCardProperty& a : card.properties)
        if (a.name == QLatin1StringView("ADR") && a.hasType(QLatin1String("home"))) {
            address = &a;
            break;
        }
    if (!address)
        for (const VCardProperty& a : card.properties)
            if (a.name == QLatin1StringView("ADR") && !a.hasType(QLatin1String("work"))) {
                address = &a;
                break;
            }
    if (address)
        ValueText(*address).visit([&c](auto v) {
            const auto parts = partsOf<7>(v);
            // The street, then its second line; the post office box only without either.
            QByteArray street;
            for (int i : {2, 1})
                if (const QByteArray part = bytesAt(parts, i); !VCardFieldBlank(part))
                    street = street.isEmpty() ? part : street + '\n' + part;
            if (street.isEmpty())
                if (const QByteArray box = bytesAt(parts, 0); !VCardFieldBlank(box))
                    street = box;
            c.homeStreet = street;
            c.homeCity = bytesAt(parts, 3);
            c.homeState = bytesAt(parts, 4);
            c.homePostalCode = bytesAt(parts, 5);
            c.homeCountry = bytesAt(parts, 6);
        });

    QByteArray untypedPhone;
    for (const VCardProperty& tel : card.properties) {
        if (tel.name != QLatin1StringView("TEL"))
            continue;
        const QByteArray number = stripScheme(trimmedBytes(textBytesOf(tel)), "tel:");
        if (number.isEmpty())
            continue;
        const unsigned types = phoneTypes(tel);
        auto has = [types](PhoneType type) { return (types & type) != 0; };
        const bool work = has(WorkPhone), home = has(HomePhone);
        auto setFirst = [&number](QByteArray& field) {
            if (field.isEmpty())
                field = number;
        };
        if (has(CellPhone))
            setFirst(c.mobilePhone);
        else if (has(FaxPhone))
            setFirst(work ? c.businessFax : c.homeFax);
        else if (has(OtherPhone))
            continue;
        else if (work) {
            if (c.businessPhone.isEmpty())
                c.businessPhone = number;
            else
                setFirst(c.businessPhone2);
        } else if (home)
            setFirst(c.homePhone);
        else if (untypedPhone.isEmpty())
            untypedPhone = number;
    }
    if (c.homePhone.isEmpty())
        c.homePhone = untypedPhone;

    if (const VCardProperty* e = firstOf(card, QLatin1StringView("EMAIL")))
        c.email = stripScheme(trimmedBytes(textBytesOf(*e)), "mailto:");
    if (const VCardProperty* t = firstOf(card, QLatin1StringView("TITLE")))
        c.jobTitle = textBytesOf(*t);
    if (const VCardProperty* o = firstOf(card, QLatin1StringView("ORG")))
        ValueText(*o).visit([&c](auto v) {
            const auto parts = partsOf<2>(v);
            c.company = bytesAt(parts, 0);
            c.department = bytesAt(parts, 1);
        });
    if (const VCardProperty* note = firstOf(card, QLatin1StringView("NOTE")))
        c.notes = textBytesOf(*note);

    for (const VCardProperty& p : card.properties) {
        bool spouse = false;
        if (p.name == QLatin1StringView("RELATED"))
            // Only a name: a link to another card (a URI) names nobody here.
            spouse = p.hasType(QLatin1String("spouse"))
                     && (p.param(QStringLiteral("VALUE")).compare(QLatin1String("text"), Qt::CaseInsensitive) == 0
                         || !ValueText(p).visit([](auto v) { return containsUnit(v, ':'); }));
        else if (p.name == QLatin1StringView("X-ABRELATEDNAMES"))
            spouse = p.hasType(QLatin1String("spouse")) || isSpouseLabel(card, p.group);
        else
            spouse = p.name == QLatin1StringView("X-MS-SPOUSE") || p.name == QLatin1StringView("X-EVOLUTION-SPOUSE")
                     || p.name == QLatin1StringView("X-KADDRESSBOOK-X-SPOUSESNAME") || p.name == QLatin1StringView("X-SPOUSE");
        if (spouse) {
            if (const QByteArray name = trimmedBytes(textBytesOf(p)); !name.isEmpty()) {
                c.spouse = name;
                break;
            }
        }
    }

    const VCardProperty* kind = firstOf(card, QLatin1StringView("KIND"));
    if (!kind)
        kind = firstOf(card, QLatin1StringView("X-ADDRESSBOOKSERVER-KIND"));
    c.isGroup = (kind && kind->text().trimmed().compare(QLatin1String("group"), Qt::CaseInsensitive) == 0);
    if (const VCardProperty* list = firstOf(card, QLatin1StringView("X-EVOLUTION-LIST")))
        c.isGroup = c.isGroup || list->text().trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    return c;
}

QString VCardFieldText(const QByteArray& bytes) { return toText(bytes); }

bool VCardFieldBlank(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size())
        if (const int n = blankAt(bytes, i))
            i += n;
        else
            return false;
    return true;
}

VCardContact VCardContactOf(const VCardContactBytes& b)
{
    VCardContact c;
    for (auto [text, bytes] : {
             std::pair{&VCardContact::firstName, &VCardContactBytes::firstName},
             {&VCardContact::middleName, &VCardContactBytes::middleName},
             {&VCardContact::lastName, &VCardContactBytes::lastName},
             {&VCardContact::prefix, &VCardContactBytes::prefix},
             {&VCardContact::fullName, &VCardContactBytes::fullName},
             {&VCardContact::homeStreet, &VCardContactBytes::homeStreet},
             {&VCardContact::homeCity, &VCardContactBytes::homeCity},
             {&VCardContact::homeState, &VCardContactBytes::homeState},
             {&VCardContact::homePostalCode, &VCardContactBytes::homePostalCode},
             {&VCardContact::homeCountry, &VCardContactBytes::homeCountry},
             {&VCardContact::homePhone, &VCardContactBytes::homePhone},
             {&VCardContact::homeFax, &VCardContactBytes::homeFax},
             {&VCardContact::mobilePhone, &VCardContactBytes::mobilePhone},
             {&VCardContact::email, &VCardContactBytes::email},
             {&VCardContact::jobTitle, &VCardContactBytes::jobTitle},
             {&VCardContact::company, &VCardContactBytes::company},
             {&VCardContact::department, &VCardContactBytes::department},
             {&VCardContact::businessPhone, &VCardContactBytes::businessPhone},
             {&VCardContact::businessPhone2, &VCardContactBytes::businessPhone2},
             {&VCardContact::businessFax, &VCardContactBytes::businessFax},
             {&VCardContact::notes, &VCardContactBytes::notes},
             {&VCardContact::spouse, &VCardContactBytes::spouse}})
        c.*text = toText(b.*bytes);
    c.isGroup = b.isGroup;
    return c;
}

VCardContact VCardContactOf(const VCard& card) { return VCardContactOf(VCardContactBytesOf(card)); }
