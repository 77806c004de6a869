#include "ContactImport.h"

#include "ContactSources.h"
#include "DtaModuleContacts.h"
#include "OutlookContacts.h"
#include "PromptService.h"
#include "VornException.h"
#include "WinAddressBook.h"

namespace {

// Contacts column, Outlook property, address-book property; empty where the
// source has none. The lines go to ImportContact in this order.
struct SourceMapping {
    const char* column;
    const char* outlook;
    const char* addressBook;
};
const SourceMapping Mapping[] = {
    {"FirstName", "FirstName", "GIVEN_NAME"},
    {"MiddleName", "MiddleName", "MIDDLE_NAME"},
    {"LastName", "LastName", "SURNAME"},
    {"Name", "FullName", "DISPLAY_NAME"},
    {"Title", "Title", "DISPLAY_NAME_PREFIX"},
    {"HomeStreet", "HomeAddressStreet", "HOME_ADDRESS_STREET"},
    {"HomeCity", "HomeAddressCity", "HOME_ADDRESS_CITY"},
    {"HomeCounty", "HomeAddressState", "HOME_ADDRESS_STATE_OR_PROVINCE"},
    {"HomeCountry", "HomeAddressCountry", "HOME_ADDRESS_COUNTRY"},
    {"HomePhone", "HomeTelephoneNumber", "HOME_TELEPHONE_NUMBER"},
    {"HomeFax", "HomeFaxNumber", "HOME_FAX_NUMBER"},
    {"HomeMobile", "MobileTelephoneNumber", "MOBILE_TELEPHONE_NUMBER"},
    {"HomeEmail", "Email1Address", "EMAIL_ADDRESS"},
    {"HomePostcode", "HomeAddressPostalCode", "HOME_ADDRESS_POSTAL_CODE"},
    {"PartnerFirstName", "", ""},
    {"PartnerMiddleName", "", ""},
    {"PartnerLastName", "Spouse", "SPOUSE_NAME"},
    {"PartnerName", "Spouse", "SPOUSE_NAME"},
    {"PartnerPhone", "", ""},
    {"PartnerFax", "", ""},
    {"PartnerMobile", "", ""},
    {"PartnerWorkPhone", "", ""},
    {"BusinessJobTitle", "JobTitle", "TITLE"},
    {"BusinessDepartment", "Department", "DEPARTMENT_NAME"},
    {"BusinessOffice", "OfficeLocation", "OFFICE_LOCATION"},
    {"BusinessPhone", "BusinessTelephoneNumber", "BUSINESS_TELEPHONE_NUMBER"},
    {"BusinessPhone2", "Business2TelephoneNumber", ""},
    {"BusinessFax", "BusinessFaxNumber", "BUSINESS_FAX_NUMBER"},
    {"BusinessMobile", "", ""},
    {"BusinessEmail", "", ""},
    {"ContactNotes", "Body", "COMMENT"},
    {"ContactPhotoFileName", "", ""},
};

template <class Get>
QStringList mappedValues(bool outlook, Get&& get)
{
    QStringList lines;
    for (const SourceMapping& m : Mapping) {
        const char* source = outlook ? m.outlook : m.addressBook;
        // Values as the source gives them, not trimmed.
        lines << QLatin1String(m.column) + QLatin1Char('=') + (*source ? get(QLatin1String(source)) : QString());
    }
    return lines;
}

QString exceptionClass(const std::exception& e)
{
    if (const auto* v = dynamic_cast<const VornException*>(&e))
        return v->className();
    return QStringLiteral("Exception");
}

QString exceptionMessage(const std::exception& e)
{
    if (const auto* v = dynamic_cast<const VornException*>(&e))
        return v->message();
    return QString::fromUtf8(e.what());
}

VornException cancelledByUser() { return VornException(QStringLiteral("Importing contacts cancelled by user.")); }

} // namespace

// ---- Outlook ----

QStringList OutlookContactValues(const TOutlookContactItem& Item)
{
    return mappedValues(true, [&Item](const QString& name) { return Item.value(name); });
}

void ReadOutlookContact(TDataModuleContacts& module, const TOutlookContactItem& Item)
{
    if (Item.value(QStringLiteral("FirstName")).trimmed().isEmpty() && Item.value(QStringLiteral("MiddleName")).trimmed().isEmpty()
        && Item.value(QStringLiteral("LastName")).trimmed().isEmpty())
        return;
    QStringList values = OutlookContactValues(Item);
    module.ImportContact(values);
}

void ImportOutlookContacts(TDataModuleContacts& module, const ContactImportProgressFactory& makeProgress)
{
    try {
        std::unique_ptr<ContactImportProgress> progress = makeProgress ? makeProgress() : nullptr;
        // The contacts folder: the vCard files Outlook exported.
        TOutlookContactsFolder folder;
        folder.FileNames = ChooseContactSourceFiles(QStringLiteral("Select the contacts exported from Microsoft Outlook"));
        if (folder.FileNames.isEmpty())
            return;
        folder.Load();
        const int count = folder.Count();
        if (AskQuestion(QStringLiteral("The Outlook address book contains ") + QString::number(count)
                            + QStringLiteral(" contacts. Warning: You will not be able to cancel the import process ")
                            + QStringLiteral(" once it has started. Do you want to start importing now?"),
                        PromptOk | PromptCancel, PromptOk)
            != PromptOk)
            return;
        if (progress)
            progress->show(QStringLiteral("Importing contacts progress"), QStringLiteral("Importing contacts."), 10);
        module.ResetImportAnswer();
        for (int i = 1; i <= count; ++i) {
            const TOutlookContactItem& item = folder.Item(i);
            if (progress) {
                progress->setText(QStringLiteral("Importing ") + item.FullName());
                progress->setPosition(int(qint64(i) * 100 / count));
                if (progress->cancelled())
                    throw cancelledByUser();
            }
            ReadOutlookContact(module, item);
        }
        module.RefreshContactGrid();
        if (progress)
            progress->setPosition(100);
        progress.reset();
        ShowMessage(QStringLiteral("Importing Contacts from MS Outlook completed successfully."));
    } catch (const std::exception& e) {
        // The progress is gone and the windows enabled again before the message.
        if (module.ContactsModified && module.QueryContactGrid->isOpen())
            module.RefreshContactGridIfModified(true);
        ShowError(QStringLiteral("Importing Contacts from Outlook failed with the following error message:\r\n") + exceptionClass(e)
                  + QStringLiteral(": ") + exceptionMessage(e) + QStringLiteral("\r\n\r\n")
                  + QStringLiteral("Make sure Outlook is installed."));
    }
}

// ---- Address book ----

QStringList WABContactValues(TWABContact& Entry)
{
    return mappedValues(false, [&Entry](const QString& name) { return Entry.Value(name); });
}

void WABContactToValues(TDataModuleContacts& module, TWABContact& Entry)
{
    QStringList values = WABContactValues(Entry);
    module.ImportContact(values);
}

void ImportWABContacts(TDataModuleContacts& module, const ContactImportProgressFactory& makeProgress)
{
    std::unique_ptr<ContactImportProgress> progress = makeProgress ? makeProgress() : nullptr;
    auto book = std::make_unique<TWinAddressBook>();
    // The chosen files are the book.
    book->FileNames = ChooseContactSourceFiles(QStringLiteral("Select the address book (vCard files)"));
    if (book->FileNames.isEmpty())
        return;
    book->LoadFile();
    const int count = book->Count();
    if (AskQuestion(QStringLiteral("The Windows address book contains ") + QString::number(count)
                        + QStringLiteral(" contacts. Import all these contacts?"),
                    PromptOk | PromptCancel, PromptOk)
        != PromptOk)
        return;
    if (progress)
        progress->show(QStringLiteral("Importing contacts progress"), QStringLiteral("Importing contacts."), 10);
    module.ResetImportAnswer();
    try {
        for (int b = 0; b < count; ++b) {
            TWABContact& entry = book->Contacts(b);
            if (entry.Kind == 1)
                continue;   // distribution lists
            if (progress) {
                progress->setText(QStringLiteral("Importing ") + entry.DisplayName);
                progress->setPosition(b * 100 / count);
                if (progress->cancelled())
                    throw cancelledByUser();
            }
            WABContactToValues(module, entry);
        }
    } catch (...) {
        // Contacts imported before the failure show in the grid.
        if (module.QueryContactGrid->isOpen())
            module.RefreshContactGridIfModified(true);
        throw;
    }
    book.reset();
    module.RefreshContactGrid();
    if (progress)
        progress->setPosition(100);
    progress.reset();
    ShowMessage(QStringLiteral("Importing Contacts from Windows Address Book completed successfully."));
}
