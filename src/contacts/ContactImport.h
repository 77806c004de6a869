#pragma once
// The Outlook and address-book imports: every contact of the source through
// ImportContact, behind a progress window while every other window is
// disabled. The window layer supplies the progress (MakeContactImportProgress).

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TDataModuleContacts;
class Transaction;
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

// The import line that names a contact's company (not a column of Contacts).
inline const QString kImportCompanyName = QStringLiteral("CompanyName");

// One import of many contacts. A synced commit per contact made imports of
// agency size take many minutes, so the contacts go in batches that commit
// every BatchSize contacts or BatchMs milliseconds, each contact a part of
// its batch that fails alone. No batch stays open while a question waits.
// Cancel, an error or the end commits what was imported.
class ContactImportRun {
public:
    static constexpr int BatchSize = 500;
    static constexpr int BatchMs = 500;

    ContactImportRun(TDataModuleContacts& module, ContactImportProgress* progress = nullptr);
    ~ContactImportRun();
    ContactImportRun(const ContactImportRun&) = delete;
    ContactImportRun& operator=(const ContactImportRun&) = delete;

    // Shows text and position, then imports the contact unless Cancel was
    // pressed; false once cancelled (the run stops there).
    bool import(QStringList& values, const QString& text, int position);
    // A source entry that is not imported (a group, a card without a name).
    void skip() { ++skipped; }
    // Commits the last batch; raises when that fails.
    void finish();

    int imported = 0;
    int skipped = 0;
    bool cancelled = false;

    // For ImportContact.
    void beginBatch();
    void commitBatch();
    const QStringList& textColumns();
    int knownCompany(const QString& name) const { return companies_.value(name.toUpper(), -1); }
    void noteCompany(const QString& name, int id) { companies_.insert(name.toUpper(), id); }

private:
    TDataModuleContacts& module_;
    ContactImportProgress* progress_;
    std::unique_ptr<Transaction> batch_;
    int inBatch_ = 0;
    QElapsedTimer batchTime_;
    QStringList textColumns_;
    QHash<QString, int> companies_;
};

// "N contacts imported, M skipped."
QString ContactImportCounts(int imported, int skipped);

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
