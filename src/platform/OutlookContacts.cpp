/*
 * Turns exported vCard cards into items addressed by Outlook property names: Load() builds one
 * item per card, and Item() hands them out by 1-based number.
 */
#include "OutlookContacts.h"

#include "VornException.h"

TOutlookContactItem::TOutlookContactItem(const VCardContact& c) : distributionList_(c.isGroup)
{
    // The table holds pointers into c, so it must not outlive this constructor; only filled-in
    // values are copied from it.
    const std::pair<const char*, const QString*> names[] = {
        {"FirstName", &c.firstName},
        {"MiddleName", &c.middleName},
        {"LastName", &c.lastName},
        {"FullName", &c.fullName},
        {"Title", &c.prefix},
        {"HomeAddressStreet", &c.homeStreet},
        {"HomeAddressCity", &c.homeCity},
        {"HomeAddressState", &c.homeState},
        {"HomeAddressCountry", &c.homeCountry},
        {"HomeAddressPostalCode", &c.homePostalCode},
        {"HomeTelephoneNumber", &c.homePhone},
        {"HomeFaxNumber", &c.homeFax},
        {"MobileTelephoneNumber", &c.mobilePhone},
        {"Email1Address", &c.email},
        {"Spouse", &c.spouse},
        {"JobTitle", &c.jobTitle},
        {"CompanyName", &c.company},
        {"Department", &c.department},
        {"BusinessTelephoneNumber", &c.businessPhone},
        {"Business2TelephoneNumber", &c.businessPhone2},
        {"BusinessFaxNumber", &c.businessFax},
        {"Body", &c.notes},
    };
    for (const auto& [name, value] : names)
        if (!value->isEmpty())
            values_.insert(QLatin1String(name), *value);
}

void TOutlookContactsFolder::Load()
{
    // Lets Load() run again without doubling the items. Files are taken in FileNames order; if one
    // throws, the items of the files before it stay.
    items_.clear();
    for (const QString& file : std::as_const(FileNames))
        LoadVCardFile(file, [this](const VCard& card) { items_.emplace_back(VCardContactOf(card)); });
}

const TOutlookContactItem& TOutlookContactsFolder::Item(int index) const
{
    // With three items, 1 to 3 read items_[0] to items_[2], while 0 and 4 throw. The returned
    // reference holds until the next Load().
    if (index < 1 || index > Count())
        throw EInternalError(QStringLiteral("Internal error: Outlook item index out of range\r\nIndex: %1, Count: %2")
                                 .arg(index)
                                 .arg(Count()));
    return items_[size_t(index - 1)];
}
