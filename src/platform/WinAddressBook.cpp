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

QString TWABContact::Value(const QString& name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString& line : Properties())
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return {};
}

void TWinAddressBook::LoadFile()
{
    entries_.clear();
    cards_.clear();
    // Each card becomes its contact as it is read: the cards of a large file are never all held.
    for (const QString& file : std::as_const(FileNames))
        LoadVCardFile(file, [this](const VCard& card) { cards_.push_back(VCardContactOf(card)); });
    entries_.reserve(cards_.size());
    for (size_t i = 0; i < cards_.size(); ++i) {
        // The entry's identifier: its place in the book.
        QByteArray id(4, '\0');
        qToLittleEndian(quint32(i), id.data());
        entries_.push_back(std::make_unique<TWABContact>(this, cards_[i].displayName(), cards_[i].isGroup ? 1 : 0, id));
    }
}

TWABContact& TWinAddressBook::Contacts(int index)
{
    if (index < 0 || index >= Count())
        throw EInternalError(QStringLiteral("Internal error: WAB Contacts index out of range\r\nIndex: %1, Count: %2")
                                 .arg(index)
                                 .arg(Count()));
    return *entries_[size_t(index)];
}

QStringList TWinAddressBook::OpenEntry(const QByteArray& entryID) const
{
    if (entryID.size() != 4)
        return {};
    const quint32 i = qFromLittleEndian<quint32>(entryID.constData());
    if (i >= cards_.size())
        return {};
    const VCardContact& c = cards_[i];
    const std::pair<const char*, const QString*> names[] = {
        {"DISPLAY_NAME", &c.fullName},
        {"DISPLAY_NAME_PREFIX", &c.prefix},
        {"GIVEN_NAME", &c.firstName},
        {"MIDDLE_NAME", &c.middleName},
        {"SURNAME", &c.lastName},
        {"HOME_ADDRESS_STREET", &c.homeStreet},
        {"HOME_ADDRESS_CITY", &c.homeCity},
        {"HOME_ADDRESS_STATE_OR_PROVINCE", &c.homeState},
        {"HOME_ADDRESS_POSTAL_CODE", &c.homePostalCode},
        {"HOME_ADDRESS_COUNTRY", &c.homeCountry},
        {"HOME_TELEPHONE_NUMBER", &c.homePhone},
        {"HOME_FAX_NUMBER", &c.homeFax},
        {"MOBILE_TELEPHONE_NUMBER", &c.mobilePhone},
        {"EMAIL_ADDRESS", &c.email},
        {"SPOUSE_NAME", &c.spouse},
        {"TITLE", &c.jobTitle},
        {"COMPANY_NAME", &c.company},
        {"DEPARTMENT_NAME", &c.department},
        {"BUSINESS_TELEPHONE_NUMBER", &c.businessPhone},
        {"BUSINESS2_TELEPHONE_NUMBER", &c.businessPhone2},
        {"BUSINESS_FAX_NUMBER", &c.businessFax},
        {"COMMENT", &c.notes},
    };
    QStringList lines;
    for (const auto& [name, value] : names)
        if (!value->isEmpty())
            lines << QLatin1String(name) + QLatin1Char('=') + *value;
    return lines;
}
