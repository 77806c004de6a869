#pragma once
// The one vCard reader (versions 2.1, 3.0 and 4.0), which every address book
// on Linux and Outlook itself export: folded lines, QUOTED-PRINTABLE values
// with their soft line breaks, CHARSET, escapes, group prefixes ("item1.").
// Only the properties a contact import uses are kept; photos, sounds, keys,
// unknown properties and cards nested inside a card are skipped without being
// decoded. A card without its END is kept as far as it was read.

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// A property as read: slices of the file's bytes, or of the card's own
// buffer where the value spanned lines or was encoded. Nothing is decoded to
// text until a field asks for it, so a card costs no allocation per property.
struct VCardProperty {
    QByteArrayView group;    // "item1" of "item1.TEL", as written
    QLatin1StringView name;  // upper case
    QByteArrayView params;   // the parameters as written (";TYPE=home;CHARSET=UTF-8"); a bare 2.1 value is a TYPE
    QByteArrayView charset;  // the CHARSET parameter's value
    QByteArrayView value;    // unfolded, quoted-printable or base64 undone; charset and escapes still in place

    // The first value of that parameter (upper-case name).
    QString param(const QString& name) const;
    // Every TYPE value, lower case, comma lists split.
    QStringList types() const;
    // Whether one TYPE value is type (lower case), without making the list.
    bool hasType(QLatin1StringView type) const;
    // The value as text, in its charset, escapes still in place.
    QString decoded() const;
    // The value with its escapes resolved.
    QString text() const;
    // A structured value (N, ADR, ORG) split at its semicolons, each part
    // unescaped; listsAsWords joins a part's comma list with blanks.
    QStringList components(bool listsAsWords = false) const;
};

// The properties' slices stay valid as long as the card and the bytes it was
// read from: the list forms below keep those bytes with the cards; a card
// handed to a reader's callback is valid only during the call.
struct VCard {
    QList<VCardProperty> properties;
    QByteArray buffer;   // values that spanned lines or were encoded
    QByteArray source;   // the bytes read, where the list forms keep them

    // The first property of that name (upper case), or nullptr.
    const VCardProperty* first(const QString& name) const;
    QList<const VCardProperty*> all(const QString& name) const;
};

QList<VCard> ReadVCards(QByteArrayView data);
// Hands each card to each as soon as it is read, so a large file is never
// held as cards; the card and its slices are reused for the next one.
void ReadVCards(QByteArrayView data, const std::function<void(VCard&)>& each);
// Raises VornException when the file cannot be read.
QList<VCard> LoadVCardFile(const QString& fileName);
void LoadVCardFile(const QString& fileName, const std::function<void(VCard&)>& each);
// The bytes of a vCard file, as UTF-8 when it was UTF-16; raises VornException
// when the file cannot be read.
QByteArray ReadVCardFile(const QString& fileName);
// A large file read a card at a time: where each card of data begins (its
// BEGIN line), found without decoding or keeping any; then ReadVCardAt reads
// the card that begins at one of them into card, reusing what it holds, the
// same card ReadVCards hands. False when no card begins there.
std::vector<qsizetype> VCardStarts(QByteArrayView data);
bool ReadVCardAt(QByteArrayView data, qsizetype start, VCard& card);

// A vCard file of any size read a card at a time and never held whole: open
// notes where each card begins, reading the file in pieces; read reads one
// card again from the file, a megabyte ahead, so reading the cards in order
// reads the file once more. A larger file stays open meanwhile (a copy that
// replaces it leaves this one as it was read); a smaller one is held.
class VCardFile {
public:
    static constexpr qsizetype PieceSize = 1 << 20;
    explicit VCardFile(qsizetype pieceSize = PieceSize) : pieceSize_(qMax(pieceSize, qsizetype(1))) {}

    // Raises VornException when the file cannot be read.
    void open(const QString& fileName);
    int count() const { return int(starts_.size()); }
    // Reads card index (0..count-1) into card, reusing what it holds. Raises
    // VornException when the file was changed since it was opened.
    void read(int index, VCard& card);
    // Whether read(index) reads only what is held, not the file again.
    bool inMemory(int index) const;
    // Raises as read does when the open file is no longer as long as it was;
    // safe beside a read on another thread.
    void checkUnchanged() const;

private:
    [[noreturn]] void changed() const;
    const qsizetype pieceSize_;
    QFile file_;
    QByteArray whole_;   // a file within a piece, or a UTF-16 one as UTF-8, held whole
    bool held_ = false;
    std::vector<qsizetype> starts_;
    qint64 size_ = 0;
    QByteArray window_;   // the piece last read, at windowAt_ in the file
    qint64 windowAt_ = 0;
};

// What a contact import takes from a card, as Text (QString or UTF-8 bytes).
template <class Text>
struct VCardFields {
    Text firstName, middleName, lastName, prefix, fullName;
    Text homeStreet, homeCity, homeState, homePostalCode, homeCountry;
    Text homePhone, homeFax, mobilePhone, email;
    Text jobTitle, company, department;
    Text businessPhone, businessPhone2, businessFax;
    Text notes, spouse;
    bool isGroup = false;   // a contact group (distribution list)
};

struct VCardContact : VCardFields<QString> {
    // FN, else the name parts.
    QString displayName() const;
};

// The fields in UTF-8, as an import binds them: each the card's own bytes
// where it is a slice of them as written (QByteArray::fromRawData), so valid
// only as long as the card and the bytes it was read from; made text only
// where a rule needs it.
using VCardContactBytes = VCardFields<QByteArray>;

// N (its prefix as title), FN, the home or untyped ADR, TEL by type, the first
// EMAIL, TITLE, ORG with its unit, NOTE and the spouse (RELATED;TYPE=spouse
// or the exporters' own properties).
VCardContactBytes VCardContactBytesOf(const VCard& card);
// The same as text.
VCardContact VCardContactOf(const VCard& card);
VCardContact VCardContactOf(const VCardContactBytes& bytes);
// A field's text, as VCardContactOf makes it.
QString VCardFieldText(const QByteArray& bytes);
// Whether the text of bytes is blank (QString::trimmed leaves nothing).
bool VCardFieldBlank(QByteArrayView bytes);
