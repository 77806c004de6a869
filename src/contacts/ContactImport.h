#pragma once
// The Outlook and address-book imports: every contact of the source through
// ImportContact, behind a progress window while every other window is
// disabled. The window layer supplies the progress (MakeContactImportProgress).

#include "VornException.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class SqlCursor;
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

// The columns of imported values, resolved once for every contact that has
// them: each source column's Contacts column as the schema spells it (or the
// company), where the name parts are, each column's limit, and the INSERT.
struct ContactImportColumns {
    QStringList source;    // as given ("Column" of a line "Column=value")
    QStringList columns;   // resolved; kImportCompanyName for the company, then the added ones
    // An unknown or repeated column: every contact with these columns fails.
    bool refused = false;
    // Found as the lines name them (letter case ignored, blanks kept); -1: absent.
    int first = -1, middle = -1, last = -1, name = -1;
    // Found among the resolved columns.
    int title = -1, partnerFirst = -1, dear = -1, company = -1;
    // Slots added after the source's: the first name (taken from a lone name),
    // the composed name and salutation; -1 when the source has the column.
    int addedFirst = -1, addedName = -1, addedDear = -1;
    // A first name taken from the name would name a column twice.
    bool firstRepeats = false;
    QList<int> sizes;            // the most characters each column stores; 0: any
    QList<QVariant> defaults;    // what an empty value stores
    QString insertSql;           // ContactID, CompanyID, then every column but the company

    static ContactImportColumns resolve(const QStringList& source, const QStringList& textColumns);
};

// One contact's values in UTF-8, in the order of a run's columns, bound as
// they are: each a view of the source's bytes (valid while the contact is
// imported) or a text the import made or cut (bound as text, as the text
// import binds its values). Kept from contact to contact for its room.
class ContactImportUtf8Row {
public:
    // size empty slots.
    void clear(int size);
    int size() const { return int(views_.size()); }
    void resize(int size);
    void setBytes(int i, QByteArrayView bytes);
    void setText(int i, const QString& text);
    bool isText(int i) const { return made_[size_t(i)]; }
    QByteArrayView bytes(int i) const { return views_[size_t(i)]; }
    const QString& madeText(int i) const { return texts_[size_t(i)]; }
    bool isEmpty(int i) const { return isText(i) ? madeText(i).isEmpty() : bytes(i).isEmpty(); }
    // The value as text, either way.
    QString text(int i) const;

private:
    std::vector<QByteArrayView> views_;
    std::vector<QString> texts_;
    std::vector<bool> made_;
};

// Raised when the database itself ended an import's batch after a failed
// statement (a full disk, an I/O error): the run stops at once, as nothing
// may be written outside a transaction. The batch's contacts are gone; the
// counts are those of the batches committed before. The message says so in
// plain words.
class EContactImportStopped : public VornException {
public:
    EContactImportStopped(int imported, const QString& reason);
    int imported;
    QString reason;   // as the database gave it
};

// The message of a stopped import; total: how many contacts the source held (-1: not known).
QString ContactImportStoppedText(int imported, const QString& reason, int total = -1);

// One import of many contacts. A synced commit per contact made imports of
// agency size take many minutes, so the contacts go in batches that commit
// every BatchSize contacts or BatchMs milliseconds, each contact a part of
// its batch that fails alone. No batch stays open while a question waits.
// Cancel, an error or the end commits what was imported.
class ContactImportRun {
public:
    static constexpr int BatchSize = 20000;
    static constexpr int BatchMs = 500;
    // The lock stays free this long between batches that have kept it
    // BatchMs: longer than a waiting copy's poll, so its work gets in.
    static constexpr int PauseMs = 25;
    // The page cache while the run lasts.
    static constexpr int ImportCacheKiB = 8 * 1024;

    ContactImportRun(TDataModuleContacts& module, ContactImportProgress* progress = nullptr);
    ~ContactImportRun();
    ContactImportRun(const ContactImportRun&) = delete;
    ContactImportRun& operator=(const ContactImportRun&) = delete;

    // Shows text and position, then imports the contact unless Cancel was
    // pressed; false once cancelled (the run stops there). Values: "Column=value" lines.
    bool import(QStringList& values, const QString& text, int position);
    // The same for values in the order of the columns set before, resolved once for the run.
    void setColumns(const QStringList& columns);
    bool importRow(QStringList& values, const QString& text, int position);
    bool importRow(ContactImportUtf8Row& values, const QString& text, int position);
    // Whether the texts are shown at all (they need not be made when not).
    bool showsProgress() const { return progress_ != nullptr; }
    // A source entry that is not imported (a group, a card without a name).
    void skip() { ++skipped; }
    // Commits the last batch; raises when that fails.
    void finish();

    // Those of committed batches once a batch was lost (EContactImportStopped).
    int imported = 0;
    int skipped = 0;
    bool cancelled = false;

    // For ImportContact.
    void beginBatch();
    void commitBatch();
    // A contact failed: raises EContactImportStopped when the database ended
    // the batch with it, else commits what the batch holds.
    void contactFailed();
    const QStringList& textColumns();
    // The lowest CompanyID whose trimmed name equals name but for letter case,
    // as the look-up outside a run finds it; -1 when there is none. Read from
    // every company, loaded once while no other copy writes.
    int knownCompany(const QString& name);
    void noteCompany(const QString& name, int id);
    // The columns of lines, resolved once while the lines name the same columns.
    const ContactImportColumns& columnsOf(const QStringList& source);
    // Statements kept compiled for the whole run.
    SqlCursor& insertStatement(const ContactImportColumns& columns);
    // Binds an empty column's value to the insert statement, unless it is
    // NULL and the statement still holds the NULL bound for the contact before.
    void bindEmpty(SqlCursor& insert, int position, const QVariant& value);
    // Another value was bound there.
    void bound(int position)
    {
        if (size_t(position) < nulls_.size())
            nulls_[size_t(position)] = false;
    }
    // The look-up of one shape, its SQL made only when first needed.
    SqlCursor& findStatement(int shape, QString (*sql)(int shape));
    // The next new contact's ID inside the batch, whose lock keeps every other copy out.
    int takeContactID() { return nextContactID_ + 1; }
    void contactIDUsed(int id) { nextContactID_ = id; }

private:
    bool poll(const QString& text, int position);
    void counted(int id);
    [[noreturn]] void batchLost();
    TDataModuleContacts& module_;
    ContactImportProgress* progress_;
    std::unique_ptr<Transaction> batch_;
    int inBatch_ = 0;
    int batchImported_ = 0;
    QString stopReason_;   // set once a batch was lost
    QElapsedTimer batchTime_;
    QElapsedTimer heldSincePause_;
    QStringList textColumns_;
    // UPPER(TRIM(CompanyName)) -> lowest CompanyID, with the run's own companies.
    QHash<QString, int> companies_;
    bool companiesLoaded_ = false;
    qint64 dataVersion_ = -1;   // of the batch the companies were loaded in
    ContactImportColumns rowColumns_, lineColumns_;
    std::unique_ptr<SqlCursor> insert_;
    std::vector<bool> nulls_;   // the positions of insert_ left NULL
    std::array<std::unique_ptr<SqlCursor>, 8> find_;
    QString insertSql_;
    int nextContactID_ = 0, firstContactID_ = 0;
    qint64 cacheSize_ = -2000;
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
