#include "WinAddressBook.h"

#include "VornException.h"

#include <QtEndian>

TWABContact::TWABContact(TWinAddressBook* book, const QString& displayName, int kind, const QByteArray& entryID)
    : Book(book), DisplayName(displayName), Kind(kind), EntryID(entryID)
{
}

const QStringList& TWABContact::Properties()
{
    if (!loaded_) {
        properties_ = Book ? Book->OpenEntry(EntryID) : QStringList();
        loaded_ = true;
    }
    return properties_;
}

namespace {

// The address book's property names and the fields of a card they read.
struct PropertyName {
    const char* name;
    QString VCardContact::*text;
    QByteArray VCardContactBytes::*bytes;
};
const PropertyName PropertyNames[] = {
    {"DISPLAY_NAME", &VCardContact::fullName, &VCardContactBytes::fullName},
    {"DISPLAY_NAME_PREFIX", &VCardContact::prefix, &VCardContactBytes::prefix},
    {"GIVEN_NAME", &VCardContact::firstName, &VCardContactBytes::firstName},
    {"MIDDLE_NAME", &VCardContact::middleName, &VCardContactBytes::middleName},
    {"SURNAME", &VCardContact::lastName, &VCardContactBytes::lastName},
    {"HOME_ADDRESS_STREET", &VCardContact::homeStreet, &VCardContactBytes::homeStreet},
    {"HOME_ADDRESS_CITY", &VCardContact::homeCity, &VCardContactBytes::homeCity},
    {"HOME_ADDRESS_STATE_OR_PROVINCE", &VCardContact::homeState, &VCardContactBytes::homeState},
    {"HOME_ADDRESS_POSTAL_CODE", &VCardContact::homePostalCode, &VCardContactBytes::homePostalCode},
    {"HOME_ADDRESS_COUNTRY", &VCardContact::homeCountry, &VCardContactBytes::homeCountry},
    {"HOME_TELEPHONE_NUMBER", &VCardContact::homePhone, &VCardContactBytes::homePhone},
    {"HOME_FAX_NUMBER", &VCardContact::homeFax, &VCardContactBytes::homeFax},
    {"MOBILE_TELEPHONE_NUMBER", &VCardContact::mobilePhone, &VCardContactBytes::mobilePhone},
    {"EMAIL_ADDRESS", &VCardContact::email, &VCardContactBytes::email},
    {"SPOUSE_NAME", &VCardContact::spouse, &VCardContactBytes::spouse},
    {"TITLE", &VCardContact::jobTitle, &VCardContactBytes::jobTitle},
    {"COMPANY_NAME", &VCardContact::company, &VCardContactBytes::company},
    {"DEPARTMENT_NAME", &VCardContact::department, &VCardContactBytes::department},
    {"BUSINESS_TELEPHONE_NUMBER", &VCardContact::businessPhone, &VCardContactBytes::businessPhone},
    {"BUSINESS2_TELEPHONE_NUMBER", &VCardContact::businessPhone2, &VCardContactBytes::businessPhone2},
    {"BUSINESS_FAX_NUMBER", &VCardContact::businessFax, &VCardContactBytes::businessFax},
    {"COMMENT", &VCardContact::notes, &VCardContactBytes::notes},
};

} // namespace

int TWABContact::PropertyNumber(const QString& name)
{
    for (int i = 0; i < int(std::size(PropertyNames)); ++i)
        if (name.compare(QLatin1String(PropertyNames[i].name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TWABContact::Value(const QString& name) { return Value(PropertyNumber(name)); }

QString TWABContact::Value(int number) const
{
    const VCardContact* card = Book ? Book->Card(EntryID) : nullptr;
    if (!card || number < 0 || number >= int(std::size(PropertyNames)))
        return {};
    return card->*PropertyNames[number].text;
}

const QByteArray& TWABContact::Value(const VCardContactBytes& card, int number)
{
    static const QByteArray none;
    if (number < 0 || number >= int(std::size(PropertyNames)))
        return none;
    return card.*PropertyNames[number].bytes;
}

void TWinAddressBook::LoadFile()
{
    files_.clear();
    firstCards_.clear();
    count_ = 0;
    entry_.reset();
    cardIndex_ = bytesIndex_ = -1;
    for (const QString& file : std::as_const(FileNames)) {
        files_.push_back(std::make_unique<VCardFile>());
        files_.back()->open(file);
        firstCards_.push_back(count_);
        count_ += files_.back()->count();
    }
}

TWABContact& TWinAddressBook::Contacts(int index)
{
    if (index < 0 || index >= Count())
        throw EInternalError(QStringLiteral("Internal error: WAB Contacts index out of range\r\nIndex: %1, Count: %2")
                                 .arg(index)
                                 .arg(Count()));
    if (!entry_ || entryIndex_ != index) {
        // The entry's identifier: its place in the book.
        QByteArray id(4, '\0');
        qToLittleEndian(quint32(index), id.data());
        const VCardContact* card = Card(id);
        entry_.emplace(this, card->displayName(), card->isGroup ? 1 : 0, id);
        entryIndex_ = index;
    }
    return *entry_;
}

const VCardContact* TWinAddressBook::Card(const QByteArray& entryID) const
{
    if (entryID.size() != 4)
        return nullptr;
    const quint32 i = qFromLittleEndian<quint32>(entryID.constData());
    if (i >= quint32(count_))
        return nullptr;
    if (cardIndex_ != qint64(i)) {
        cardIndex_ = -1;
        card_ = VCardContactOf(CardBytes(int(i)));
        cardIndex_ = i;
    }
    return &card_;
}

const VCardContactBytes& TWinAddressBook::CardBytes(int index) const
{
    if (index < 0 || index >= count_)
        throw EInternalError(QStringLiteral("Internal error: WAB Contacts index out of range\r\nIndex: %1, Count: %2")
                                 .arg(index)
                                 .arg(count_));
    if (bytesIndex_ != index) {
        bytesIndex_ = -1;
        const size_t file = size_t(std::upper_bound(firstCards_.begin(), firstCards_.end(), index) - firstCards_.begin()) - 1;
        files_[file]->read(index - firstCards_[file], read_);
        bytes_ = VCardContactBytesOf(read_);
        bytesIndex_ = index;
    }
    return bytes_;
}

QStringList TWinAddressBook::OpenEntry(const QByteArray& entryID) const
{
    const VCardContact* c = Card(entryID);
    if (!c)
        return {};
    QStringList lines;
    for (const PropertyName& p : PropertyNames)
        if (const QString& value = c->*p.text; !value.isEmpty())
            lines << QLatin1String(p.name) + QLatin1Char('=') + value;
    return lines;
}
