#include "VCard.h"

#include "TextEncoding.h"

#include "VornException.h"

#include <QFile>
#include <QStringDecoder>
#include <QVarLengthArray>

namespace {

// The properties a contact import reads; everything else is skipped undecoded.
// Shared strings, so that a kept property's name costs no allocation of its own.
const QString* keptName(QByteArrayView name)
{
    static const QStringList kept{
        QStringLiteral("N"), QStringLiteral("FN"), QStringLiteral("ADR"), QStringLiteral("TEL"), QStringLiteral("EMAIL"),
        QStringLiteral("TITLE"), QStringLiteral("ORG"), QStringLiteral("NOTE"), QStringLiteral("RELATED"), QStringLiteral("KIND"),
        QStringLiteral("X-ADDRESSBOOKSERVER-KIND"), QStringLiteral("X-EVOLUTION-LIST"), QStringLiteral("X-MS-SPOUSE"),
        QStringLiteral("X-EVOLUTION-SPOUSE"), QStringLiteral("X-KADDRESSBOOK-X-SPOUSESNAME"), QStringLiteral("X-SPOUSE"),
        QStringLiteral("X-ABRELATEDNAMES"), QStringLiteral("X-ABLABEL"), QStringLiteral("VERSION"), QStringLiteral("UID")};
    for (const QString& k : kept)
        if (QLatin1StringView(name.data(), name.size()).compare(k, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

// A parameter's name in upper case; the usual ones shared rather than made for each line.
QString paramName(QStringView name)
{
    static const QString usual[] = {QStringLiteral("TYPE"), QStringLiteral("ENCODING"), QStringLiteral("CHARSET"),
                                    QStringLiteral("VALUE"), QStringLiteral("PREF"), QStringLiteral("LABEL")};
    for (const QString& u : usual)
        if (name.compare(u, Qt::CaseInsensitive) == 0)
            return u;
    return name.toString().toUpper();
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

// A broken escape ("=ZZ") stays as written.
QByteArray decodeQuotedPrintable(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '=' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out += char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else if (c == '=' && i + 1 == in.size()) {
            break;   // a soft break with nothing after it
        } else {
            out += c;
        }
    }
    return out;
}

QString decodeBytes(const QByteArray& bytes, const QString& charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.toLatin1().constData());
        if (named.isValid())
            return named.decode(bytes);
    }
    if (QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QStringDecoder cp1252("windows-1252");
    return cp1252.isValid() ? QString(cp1252.decode(bytes)) : QString::fromLatin1(bytes);
}

QString unquote(QString s)
{
    s = s.trimmed();
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        s = s.mid(1, s.size() - 2);
    return s;
}

// Most headers have a few parameters: no allocation for them.
using HeaderParts = QVarLengthArray<QByteArrayView, 8>;

// Splits at sep outside double quotes.
HeaderParts splitOutsideQuotes(QByteArrayView text, char sep)
{
    HeaderParts parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == sep && !quoted) {
            parts << text.sliced(start, i - start);
            start = i + 1;
        }
    }
    parts << text.sliced(start);
    return parts;
}

struct Pending {
    bool active = false;
    bool keep = false;
    bool quotedPrintable = false;
    char lastChar = 0;
    VCardProperty property;
    QByteArray raw;
    QString charset;
    bool base64 = false;
};

class Reader {
public:
    // Takes each card as it ends; may move it away.
    explicit Reader(const std::function<void(VCard&)>& sink) : sink_(sink) {}

    void line(QByteArrayView l)
    {
        if (pending_.active) {
            // A quoted-printable soft break continues the value on this line as it is.
            if (pending_.quotedPrintable && pending_.lastChar == '=') {
                if (pending_.keep) {
                    pending_.raw.chop(1);
                    pending_.raw += l;
                }
                pending_.lastChar = l.isEmpty() ? 0 : l.back();
                return;
            }
            if (!l.isEmpty() && (l[0] == ' ' || l[0] == '\t')) {
                if (pending_.keep)
                    pending_.raw += l.sliced(1);
                if (l.size() > 1)
                    pending_.lastChar = l.back();
                return;
            }
            finish();
        }
        if (l.trimmed().isEmpty())
            return;
        start(l);
    }

    void end()
    {
        finish();
        if (depth_ >= 1)
            sink_(current_);   // no END: kept as far as it was read
        depth_ = 0;
    }

private:
    void start(QByteArrayView l)
    {
        // The header ends at the first colon outside a quoted parameter value.
        qsizetype colon = -1;
        bool quoted = false;
        for (qsizetype i = 0; i < l.size(); ++i) {
            if (l[i] == '"')
                quoted = !quoted;
            else if (l[i] == ':' && !quoted) {
                colon = i;
                break;
            }
        }
        if (colon <= 0)
            return;   // not a property line (such as a 2.1 photo's data)
        const QByteArrayView header = l.first(colon);
        const QByteArrayView value = l.sliced(colon + 1);
        const HeaderParts parts = splitOutsideQuotes(header, ';');
        QByteArrayView name = parts[0].trimmed();
        QByteArrayView group;
        if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) {
            group = name.first(dot);
            name = name.sliced(dot + 1);
        }
        const bool begin = name.compare("BEGIN", Qt::CaseInsensitive) == 0;
        if (begin || name.compare("END", Qt::CaseInsensitive) == 0) {
            if (value.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0)
                beginOrEnd(begin);
            return;
        }
        const QString* kept = depth_ == 1 ? keptName(name) : nullptr;
        pending_ = Pending();
        pending_.active = true;
        pending_.keep = kept != nullptr;
        pending_.lastChar = value.isEmpty() ? 0 : value.back();
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString p = QString::fromUtf8(parts[i]).trimmed();
            if (p.isEmpty())
                continue;
            const qsizetype eq = p.indexOf(QLatin1Char('='));
            QString key = paramName(eq >= 0 ? QStringView(p).left(eq).trimmed() : QStringView());
            const QString v = unquote(eq >= 0 ? p.mid(eq + 1) : p);
            auto is = [&v](const char* word) { return v.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };
            if (key.isEmpty())
                key = is("QUOTED-PRINTABLE") || is("BASE64") || is("8BIT") || is("7BIT") ? paramName(u"ENCODING")
                                                                                         : paramName(u"TYPE");
            if (key == QLatin1String("ENCODING")) {
                pending_.quotedPrintable = is("QUOTED-PRINTABLE");
                pending_.base64 = is("BASE64") || is("B");
            } else if (key == QLatin1String("CHARSET")) {
                pending_.charset = v;
            }
            if (pending_.keep)
                pending_.property.params << qMakePair(key, v);
        }
        if (pending_.keep) {
            pending_.property.name = *kept;
            pending_.property.group = QString::fromLatin1(group);
            pending_.raw = value.toByteArray();
        }
    }

    void finish()
    {
        if (!pending_.active)
            return;
        pending_.active = false;
        if (!pending_.keep)
            return;
        QByteArray bytes = pending_.quotedPrintable ? decodeQuotedPrintable(pending_.raw)
                           : pending_.base64        ? QByteArray::fromBase64(pending_.raw)
                                                    : pending_.raw;
        pending_.raw.clear();
        pending_.property.value = decodeBytes(bytes, pending_.charset);
        current_.properties << std::move(pending_.property);
        pending_.property = VCardProperty();
    }

    void beginOrEnd(bool begin)
    {
        if (begin) {
            // A card inside a card (a 2.1 AGENT) is skipped whole.
            // Cleared, not replaced: a sink that keeps nothing leaves the capacity for the next card.
            if (++depth_ == 1)
                current_.properties.clear();
        } else if (depth_ > 0) {
            if (--depth_ == 0)
                sink_(current_);
        }
    }

    const std::function<void(VCard&)>& sink_;
    Pending pending_;
    VCard current_;
    int depth_ = 0;
};

QString unescape(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c != QLatin1Char('\\') || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        const QChar next = s[++i];
        switch (next.unicode()) {
        case 'n':
        case 'N': out += QLatin1Char('\n'); break;
        case '\\':
        case ',':
        case ';':
        case ':': out += next; break;
        default:
            // Not an escape (a 2.1 path such as C:\Data): kept as written.
            out += c;
            out += next;
            break;
        }
    }
    return out;
}

// Splits at sep where it is not escaped; the parts keep their escapes.
QList<QStringView> splitUnescaped(QStringView s, QChar sep)
{
    QList<QStringView> parts;
    parts.reserve(s.count(sep) + 1);   // escaped ones make it only too many
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\'))
            ++i;
        else if (s[i] == sep) {
            parts << s.sliced(start, i - start);
            start = i + 1;
        }
    }
    parts << s.sliced(std::min(start, s.size()));
    return parts;
}

} // namespace

QString VCardProperty::param(const QString& name) const
{
    for (const auto& p : params)
        if (p.first == name)
            return p.second;
    return {};
}

QStringList VCardProperty::types() const
{
    QStringList out;
    for (const auto& p : params)
        if (p.first == QLatin1String("TYPE"))
            for (const QString& t : p.second.split(QLatin1Char(','), Qt::SkipEmptyParts))
                out << t.trimmed().toLower();
    return out;
}

bool VCardProperty::hasType(QLatin1StringView type) const
{
    for (const auto& p : params)
        if (p.first == QLatin1String("TYPE"))
            for (QStringView t : QStringView(p.second).tokenize(u','))
                if (t.trimmed().compare(type, Qt::CaseInsensitive) == 0)
                    return true;
    return false;
}

QString VCardProperty::text() const
{
    // Most values hold no escape: the value itself, shared rather than copied.
    return value.contains(QLatin1Char('\\')) ? unescape(value) : value;
}

QStringList VCardProperty::components(bool listsAsWords) const
{
    const QList<QStringView> parts = splitUnescaped(value, QLatin1Char(';'));
    QStringList out;
    out.reserve(parts.size());
    for (QStringView part : parts) {
        if (!listsAsWords) {
            out << unescape(part);
            continue;
        }
        QStringList words;
        for (QStringView w : splitUnescaped(part, QLatin1Char(',')))
            if (const QString t = unescape(w).trimmed(); !t.isEmpty())
                words << t;
        out << words.join(QLatin1Char(' '));
    }
    return out;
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

QList<VCard> ReadVCards(QByteArrayView data)
{
    QList<VCard> cards;
    ReadVCards(data, [&cards](VCard& card) { cards << std::move(card); });
    return cards;
}

void ReadVCards(QByteArrayView data, const std::function<void(VCard&)>& each)
{
    Reader reader(each);
    qsizetype i = 0;
    const qsizetype n = data.size();
    // A UTF-8 signature before the first card.
    if (data.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < n) {
        qsizetype e = i;
        while (e < n && data[e] != '\r' && data[e] != '\n')
            ++e;
        reader.line(data.sliced(i, e - i));
        if (e < n && data[e] == '\r' && e + 1 < n && data[e + 1] == '\n')
            ++e;
        i = e + 1;
    }
    reader.end();
}

QList<VCard> LoadVCardFile(const QString& fileName)
{
    QList<VCard> cards;
    LoadVCardFile(fileName, [&cards](VCard& card) { cards << std::move(card); });
    return cards;
}

void LoadVCardFile(const QString& fileName, const std::function<void(VCard&)>& each)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw VornException(QStringLiteral("Unable to read file \"%1\": %2.").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Exported from Windows, the cards may be UTF-16, with or without a signature.
    if (const Utf16Order order = DetectUtf16(bytes); order != Utf16Order::None)
        return ReadVCards(DecodeUtf16(bytes, order).toUtf8(), each);
    ReadVCards(bytes, each);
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

QString component(const QStringList& parts, int i) { return i < parts.size() ? parts[i] : QString(); }

QString stripScheme(QString value, const char* scheme)
{
    if (value.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
        value = value.mid(qsizetype(qstrlen(scheme)));
    return value;
}

bool isSpouseLabel(const VCard& card, const QString& group)
{
    if (group.isEmpty())
        return false;
    for (const VCardProperty& p : card.properties)
        if (p.name == QLatin1String("X-ABLABEL") && p.group.compare(group, Qt::CaseInsensitive) == 0)
            return p.text().contains(QLatin1String("spouse"), Qt::CaseInsensitive);
    return false;
}

} // namespace

VCardContact VCardContactOf(const VCard& card)
{
    VCardContact c;
    if (const VCardProperty* n = card.first(QStringLiteral("N"))) {
        const QStringList parts = n->components(true);
        c.lastName = component(parts, 0);
        c.firstName = component(parts, 1);
        c.middleName = component(parts, 2);
        c.prefix = component(parts, 3);
    }
    if (const VCardProperty* fn = card.first(QStringLiteral("FN")))
        c.fullName = fn->text();

    // The home address, else the first without a place.
    const VCardProperty* address = nullptr;
    for (const VCardProperty& a : card.properties)
        if (a.name == QLatin1String("ADR") && a.hasType(QLatin1String("home"))) {
            address = &a;
            break;
        }
    if (!address)
        for (const VCardProperty& a : card.properties)
            if (a.name == QLatin1String("ADR") && !a.hasType(QLatin1String("work"))) {
                address = &a;
                break;
            }
    if (address) {
        const QStringList parts = address->components();
        QStringList street;
        for (int i : {2, 1})
            if (!component(parts, i).trimmed().isEmpty())
                street << component(parts, i);
        if (street.isEmpty() && !component(parts, 0).trimmed().isEmpty())
            street << component(parts, 0);
        c.homeStreet = street.join(QLatin1Char('\n'));
        c.homeCity = component(parts, 3);
        c.homeState = component(parts, 4);
        c.homePostalCode = component(parts, 5);
        c.homeCountry = component(parts, 6);
    }

    QString untypedPhone;
    for (const VCardProperty& tel : card.properties) {
        if (tel.name != QLatin1String("TEL"))
            continue;
        const QString number = stripScheme(tel.text().trimmed(), "tel:");
        if (number.isEmpty())
            continue;
        auto has = [&tel](const char* type) { return tel.hasType(QLatin1String(type)); };
        const bool work = has("work"), home = has("home");
        auto setFirst = [&number](QString& field) {
            if (field.isEmpty())
                field = number;
        };
        if (has("cell") || has("mobile"))
            setFirst(c.mobilePhone);
        else if (has("fax"))
            setFirst(work ? c.businessFax : c.homeFax);
        else if (has("pager") || has("car") || has("modem") || has("bbs"))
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

    if (const VCardProperty* e = card.first(QStringLiteral("EMAIL")))
        c.email = stripScheme(e->text().trimmed(), "mailto:");
    if (const VCardProperty* t = card.first(QStringLiteral("TITLE")))
        c.jobTitle = t->text();
    if (const VCardProperty* o = card.first(QStringLiteral("ORG"))) {
        const QStringList parts = o->components();
        c.company = component(parts, 0);
        c.department = component(parts, 1);
    }
    if (const VCardProperty* note = card.first(QStringLiteral("NOTE")))
        c.notes = note->text();

    for (const VCardProperty& p : card.properties) {
        bool spouse = false;
        if (p.name == QLatin1String("RELATED"))
            // Only a name: a link to another card (a URI) names nobody here.
            spouse = p.hasType(QLatin1String("spouse"))
                     && (p.param(QStringLiteral("VALUE")).compare(QLatin1String("text"), Qt::CaseInsensitive) == 0
                         || !p.value.contains(QLatin1Char(':')));
        else if (p.name == QLatin1String("X-ABRELATEDNAMES"))
            spouse = p.hasType(QLatin1String("spouse")) || isSpouseLabel(card, p.group);
        else
            spouse = p.name == QLatin1String("X-MS-SPOUSE") || p.name == QLatin1String("X-EVOLUTION-SPOUSE")
                     || p.name == QLatin1String("X-KADDRESSBOOK-X-SPOUSESNAME") || p.name == QLatin1String("X-SPOUSE");
        if (spouse && !p.text().trimmed().isEmpty()) {
            c.spouse = p.text().trimmed();
            break;
        }
    }

    const VCardProperty* kind = card.first(QStringLiteral("KIND"));
    if (!kind)
        kind = card.first(QStringLiteral("X-ADDRESSBOOKSERVER-KIND"));
    c.isGroup = (kind && kind->text().trimmed().compare(QLatin1String("group"), Qt::CaseInsensitive) == 0);
    if (const VCardProperty* list = card.first(QStringLiteral("X-EVOLUTION-LIST")))
        c.isGroup = c.isGroup || list->text().trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    return c;
}
