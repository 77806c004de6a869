#pragma once
// The Outlook and address-book imports: every contact of the source through
// ImportContact, behind a progress window while every other window is
// disabled. The window layer supplies the progress (MakeContactImportProgress).

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TDataModuleContacts;
class TOutlookContactItem;
class TWABContact;

// The progress window of one import. Made when the import starts, with
// every other window disabled; destroying it frees the window and enables
// the others again.
class ContactImportProgress {
public:
    virtual ~ContactImportProgress() = default;
    virtual void show(const QString& caption, const QString& text, int position) = 0;
    virtual void setText(const QString& text) = 0;
    virtual void setPosition(int position) = 0;
    // Lets pending events run; true once Cancel was pressed.
    virtual bool cancelled() = 0;
};
using ContactImportProgressFactory = std::function<std::unique_ptr<ContactImportProgress>()>;

// unit Outlook: reports every failure itself ("Importing Contacts from Outlook failed ...").
void ImportOutlookContacts(TDataModuleContacts& module, const ContactImportProgressFactory& makeProgress);
// A contact without first, middle and last name is skipped.
void ReadOutlookContact(TDataModuleContacts& module, const TOutlookContactItem& Item);
// The lines of an item, in the order of the mapping table.
QStringList OutlookContactValues(const TOutlookContactItem& Item);

// unit WAB: failures are raised to the caller's error box.
void ImportWABContacts(TDataModuleContacts& module, const ContactImportProgressFactory& makeProgress);
void WABContactToValues(TDataModuleContacts& module, TWABContact& Entry);
QStringList WABContactValues(TWABContact& Entry);
