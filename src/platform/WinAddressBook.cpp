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
const std::pair<const char*, QString VCardContact::*> PropertyNames[] = {
    {"DISPLAY_NAME", &VCardContact::fullName},
    {"DISPLAY_NAME_PREFIX", &VCardContact::prefix},
    {"GIVEN_NAME", &VCardContact::firstName},
    {"MIDDLE_NAME", &VCardContact::middleName},
    {"SURNAME", &VCardContact::lastName},
    {"HOME_ADDRESS_STREET", &VCardContact::homeStreet},
    {"HOME_ADDRESS_CITY", &VCardContact::homeCity},
    {"HOME_ADDRESS_STATE_OR_PROVINCE", &VCardContact::homeState},
    {"HOME_ADDRESS_POSTAL_CODE", &VCardContact::homePostalCode},
    {"HOME_ADDRESS_COUNTRY", &VCardContact::homeCountry},
    {"HOME_TELEPHONE_NUMBER", &VCardContact::homePhone},
    {"HOME_FAX_NUMBER", &VCardContact::homeFax},
    {"MOBILE_TELEPHONE_NUMBER", &VCardContact::mobilePhone},
    {"EMAIL_ADDRESS", &VCardContact::email},
    {"SPOUSE_NAME", &VCardContact::spouse},
    {"TITLE", &VCardContact::jobTitle},
    {"COMPANY_NAME", &VCardContact::company},
    {"DEPARTMENT_NAME", &VCardContact::department},
    {"BUSINESS_TELEPHONE_NUMBER", &VCardContact::businessPhone},
    {"BUSINESS2_TELEPHONE_NUMBER", &VCardContact::businessPhone2},
    {"BUSINESS_FAX_NUMBER", &VCardContact::businessFax},
    {"COMMENT", &VCardContact::notes},
};

} // namespace

int TWABContact::PropertyNumber(const QString& name)
{
    for (int i = 0; i < int(std::size(PropertyNames)); ++i)
        if (name.compare(QLatin1String(PropertyNames[i].first), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TWABContact::Value(const QString& name) { return Value(PropertyNumber(name)); }

QString TWABContact::Value(int number) const
{
    const VCardContact* card = Book ? Book->Card(EntryID) : nullptr;
    if (!card || number < 0 || number >= int(std::size(PropertyNames)))
        return {};
    return card->*PropertyNames[number].second;
}

void TWinAddressBook::LoadFile()
{
    files_.clear();
    firstCards_.clear();
    count_ = 0;
    entry_.reset();
    cardIndex_ = -1;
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
        const size_t file = size_t(std::upper_bound(firstCards_.begin(), firstCards_.end(), int(i)) - firstCards_.begin()) - 1;
        files_[file]->read(int(i) - firstCards_[file], read_);
        card_ = VCardContactOf(read_);
        cardIndex_ = i;
    }
    return &card_;
}

QStringList TWinAddressBook::OpenEntry(const QByteArray& entryID) const
{
    const VCardContact* c = Card(entryID);
    if (!c)
        return {};
    QStringList lines;
    for (const auto& [name, field] : PropertyNames)
        if (const QString& value = c->*field; !value.isEmpty())
            lines << QLatin1String(name) + QLatin1Char('=') + value;
    return lines;
}
