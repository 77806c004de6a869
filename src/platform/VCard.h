#pragma once
// The one vCard reader (versions 2.1, 3.0 and 4.0), which every address book
// on Linux and Outlook itself export: folded lines, QUOTED-PRINTABLE values
// with their soft line breaks, CHARSET, escapes, group prefixes ("item1.").
// Only the properties a contact import uses are kept; photos, sounds, keys,
// unknown properties and cards nested inside a card are skipped without being
// decoded. A card without its END is kept as far as it was read.

#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

struct VCardProperty {
    QString group;   // "item1" of "item1.TEL", as written
    QString name;    // upper case
    QList<QPair<QString, QString>> params;   // names upper case; a bare 2.1 value is a TYPE
    QString value;   // decoded to text; escapes still in place

    QString param(const QString& name) const;
    // Every TYPE value, lower case, comma lists split.
    QStringList types() const;
    // Whether one TYPE value is type (lower case), without making the list.
    bool hasType(QLatin1StringView type) const;
    // The value with its escapes resolved.
    QString text() const;
    // A structured value (N, ADR, ORG) split at its semicolons, each part
    // unescaped; listsAsWords joins a part's comma list with blanks.
    QStringList components(bool listsAsWords = false) const;
};

struct VCard {
    QList<VCardProperty> properties;

    // The first property of that name (upper case), or nullptr.
    const VCardProperty* first(const QString& name) const;
    QList<const VCardProperty*> all(const QString& name) const;
};

QList<VCard> ReadVCards(QByteArrayView data);
// Hands each card to each as soon as it is read (it may move it away), so a
// large file is never held as cards all at once.
void ReadVCards(QByteArrayView data, const std::function<void(VCard&)>& each);
// Raises VornException when the file cannot be read.
QList<VCard> LoadVCardFile(const QString& fileName);
void LoadVCardFile(const QString& fileName, const std::function<void(VCard&)>& each);

// What a contact import takes from a card.
struct VCardContact {
    QString firstName, middleName, lastName, prefix, fullName;
    QString homeStreet, homeCity, homeState, homePostalCode, homeCountry;
    QString homePhone, homeFax, mobilePhone, email;
    QString jobTitle, company, department;
    QString businessPhone, businessPhone2, businessFax;
    QString notes, spouse;
    bool isGroup = false;   // a contact group (distribution list)

    // FN, else the name parts.
    QString displayName() const;
};

// N (its prefix as title), FN, the home or untyped ADR, TEL by type, the first
// EMAIL, TITLE, ORG with its unit, NOTE and the spouse (RELATED;TYPE=spouse
// or the exporters' own properties).
VCardContact VCardContactOf(const VCard& card);
