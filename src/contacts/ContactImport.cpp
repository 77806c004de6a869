#include "ContactImport.h"

#include "ContactSources.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "OutlookContacts.h"
#include "PromptService.h"
#include "Transaction.h"
#include "VornException.h"
#include "WinAddressBook.h"

#include <QThread>
#include <sqlite3.h>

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
    {"CompanyName", "CompanyName", "COMPANY_NAME"},
};

// The Contacts columns of the mapping, in its order.
const QStringList& mappedColumns()
{
    static const QStringList columns = [] {
        QStringList c;
        for (const SourceMapping& m : Mapping)
            c << QLatin1String(m.column);
        return c;
    }();
    return columns;
}

constexpr int NameColumn = 3;   // "Name" in the mapping
constexpr int NamePartColumns = 3;   // FirstName, MiddleName, LastName

// The values of a source in the mapping's order; get(i) reads the source's
// value for mapping row i (a row the source has no property for stays empty).
template <class Get>
QStringList mappedRow(bool outlook, Get&& get)
{
    QStringList values;
    values.reserve(qsizetype(std::size(Mapping)));
    bool hasNameParts = false;
    for (int i = 0; i < int(std::size(Mapping)); ++i) {
        const char* source = outlook ? Mapping[i].outlook : Mapping[i].addressBook;
        // Values as the source gives them, not trimmed.
        QString value = *source ? get(i) : QString();
        if (i < NamePartColumns)
            hasNameParts = hasNameParts || !value.trimmed().isEmpty();
        // A card's formatted name is "First Last": with name parts the name is
        // composed in the configured order, as for every other contact.
        if (i == NameColumn && hasNameParts)
            value.clear();
        values << value;
    }
    return values;
}

QStringList asLines(const QStringList& row)
{
    QStringList lines;
    lines.reserve(row.size());
    for (int i = 0; i < row.size(); ++i)
        lines << mappedColumns()[i] + QLatin1Char('=') + row[i];
    return lines;
}

// The address book's property of each mapping row, looked up once.
const std::vector<int>& addressBookProperties()
{
    static const std::vector<int> numbers = [] {
        std::vector<int> n;
        for (const SourceMapping& m : Mapping)
            n.push_back(*m.addressBook ? TWABContact::PropertyNumber(QLatin1String(m.addressBook)) : -1);
        return n;
    }();
    return numbers;
}

QStringList WABContactRow(const TWABContact& entry)
{
    const std::vector<int>& numbers = addressBookProperties();
    return mappedRow(false, [&](int i) { return entry.Value(numbers[size_t(i)]); });
}

// A card's row as WABContactRow makes it, in UTF-8 straight from the card.
void WABCardRow(const VCardContactBytes& card, ContactImportUtf8Row& row)
{
    const std::vector<int>& numbers = addressBookProperties();
    row.clear(int(std::size(Mapping)));
    bool hasNameParts = false;
    for (int i = 0; i < int(std::size(Mapping)); ++i) {
        const QByteArray& value = TWABContact::Value(card, numbers[size_t(i)]);
        if (i < NamePartColumns)
            hasNameParts = hasNameParts || !VCardFieldBlank(value);
        if (i == NameColumn && hasNameParts)
            continue;
        row.setBytes(i, value);
    }
}

// True when a row holds a name of some kind (parts or display name).
bool hasAnyName(const ContactImportUtf8Row& row)
{
    for (int i = 0; i <= NameColumn; ++i)
        if (!VCardFieldBlank(row.bytes(i)))
            return true;
    return false;
}

// The entry's display name, made from the card's names only.
QString displayNameOf(const VCardContactBytes& card)
{
    VCardContact names;
    names.fullName = VCardFieldText(card.fullName);
    names.firstName = VCardFieldText(card.firstName);
    names.middleName = VCardFieldText(card.middleName);
    names.lastName = VCardFieldText(card.lastName);
    return names.displayName();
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

QString NoContactsInFilesText(const QStringList& files)
{
    return QStringLiteral("No contacts were imported: the chosen files hold no contact cards (no \"BEGIN:VCARD\" line "
                          "followed by an \"END:VCARD\" line was found).\r\n\r\n")
           + files.join(QStringLiteral("\r\n"));
}

// The closing message: the counts, and why when nothing was imported.
void ReportContactImport(const QString& done, const ContactImportRun& run, int cards, int unnamed, int groups)
{
    const QString counts = ContactImportCounts(run.imported, run.skipped);
    if (run.cancelled) {
        ShowMessage(QStringLiteral("Importing contacts cancelled by user. ") + counts);
        return;
    }
    if (run.imported > 0) {
        ShowMessage(done + QStringLiteral("\r\n\r\n") + counts);
        return;
    }
    QStringList why;
    if (unnamed > 0)
        why << QStringLiteral("%1 without a name").arg(unnamed);
    if (groups > 0)
        why << QStringLiteral("%1 contact groups").arg(groups);
    if (run.skipped - unnamed - groups > 0)
        why << QStringLiteral("%1 already in the database and not overwritten, or failed").arg(run.skipped - unnamed - groups);
    ShowWarning(QStringLiteral("No contacts were imported. Of the %1 cards in the chosen files: %2.")
                    .arg(cards)
                    .arg(why.join(QStringLiteral(", "))));
}

} // namespace

// ---- One import run ----

ContactImportRun::ContactImportRun(TDataModuleContacts& module, ContactImportProgress* progress)
    : module_(module), progress_(progress)
{
    if (module_.importRun)
        throw EInternalError(QStringLiteral("Internal error: a contact import is already running."));
    // A batch's changed pages stay in memory until it commits: spilled to the
    // file half-way, they would keep every other copy from reading until then.
    // The cache itself stays small, so pages read once are reused rather than
    // every page of the file getting fresh memory.
    DbConnection& c = module_.db();
    cacheSize_ = c.intValue(QStringLiteral("PRAGMA cache_size"));
    c.exec(QStringLiteral("PRAGMA cache_size = %1").arg(-ImportCacheKiB));
    c.exec(QStringLiteral("PRAGMA cache_spill = OFF"));
    module_.importRun = this;
}

ContactImportRun::~ContactImportRun()
{
    // What was imported before an error is kept, as each contact was before.
    try {
        commitBatch();
    } catch (...) {
    }
    batch_.reset();
    // The kept statements go back to the connection before the run ends.
    insert_.reset();
    for (auto& q : find_)
        q.reset();
    try {
        module_.db().exec(QStringLiteral("PRAGMA cache_size = %1").arg(cacheSize_));
        module_.db().exec(QStringLiteral("PRAGMA cache_spill = ON"));
    } catch (...) {
    }
    module_.importRun = nullptr;
}

const QStringList& ContactImportRun::textColumns()
{
    if (textColumns_.isEmpty())
        module_.GetContactTextFieldNames(textColumns_);
    return textColumns_;
}

void ContactImportRun::beginBatch()
{
    if (batch_)
        return;
    try {
        retryWhileLocked(TableLockedQuestion, [this] {
            auto batch = std::make_unique<Transaction>(module_.db(), Transaction::RequireOutermost);
            // Outside every contact, so no refused contact undoes it; while the
            // batch holds the lock only its own contacts take numbers, counted
            // here and stored once when it commits.
            module_.RaiseContactKey();
            nextContactID_ = int(module_.db().intValue(QStringLiteral("SELECT LastKey FROM ContactKey")));
            // Only other copies' commits change the version: while it stays,
            // the companies read before are still all there are.
            const qint64 version = module_.db().intValue(QStringLiteral("PRAGMA data_version"));
            if (version != dataVersion_) {
                dataVersion_ = version;
                companiesLoaded_ = false;
            }
            batch_ = std::move(batch);
        });
    } catch (const std::exception&) {
        // The database ended the new batch itself: nothing more can be written.
        if (!module_.db().lostTransactionReason().isEmpty())
            batchLost();
        throw;
    }
    firstContactID_ = nextContactID_;
    inBatch_ = 0;
    batchImported_ = 0;
    batchTime_.start();
    if (!heldSincePause_.isValid())
        heldSincePause_.start();
}

void ContactImportRun::commitBatch()
{
    if (!batch_)
        return;
    try {
        if (nextContactID_ > firstContactID_) {
            module_.RaiseContactKeyTo(nextContactID_);
            firstContactID_ = nextContactID_;
        }
        // A failed COMMIT leaves the batch open, so it can be tried again,
        // unless the database rolled it back itself.
        retryWhileLocked(TableLockedQuestion, [this] { batch_->commit(); });
    } catch (const std::exception&) {
        if (!module_.db().lostTransactionReason().isEmpty())
            batchLost();
        throw;
    }
    batch_.reset();
    inBatch_ = 0;
    batchImported_ = 0;
}

void ContactImportRun::contactFailed()
{
    if (!stopReason_.isEmpty())
        throw EContactImportStopped(imported, stopReason_);
    // The guard's transaction began with this batch: a reason means the
    // database ended it with the failed contact.
    if (batch_ && !module_.db().lostTransactionReason().isEmpty())
        batchLost();
    try {
        commitBatch();
    } catch (const EContactImportStopped&) {
        throw;
    } catch (const std::exception&) {
    }
}

void ContactImportRun::batchLost()
{
    // The batch's contacts went with it; the counts are those really stored.
    stopReason_ = module_.db().lostTransactionReason();
    imported -= batchImported_;
    batchImported_ = 0;
    inBatch_ = 0;
    batch_.reset();
    throw EContactImportStopped(imported, stopReason_);
}

namespace {

// What the connection's UPPER makes of name bound as text.
QString companyKey(const QString& name) { return QString::fromUtf8(name.toUtf8()).toUpper(); }

} // namespace

int ContactImportRun::knownCompany(const QString& name)
{
    if (!companiesLoaded_) {
        // One read of every company instead of one per name; the keys come
        // from the connection's own UPPER and TRIM, as the look-up compares
        // them, and the first of a name is its lowest ID.
        companies_.clear();
        SqlCursor q(module_.db(), QStringLiteral("SELECT UPPER(TRIM(CompanyName)), CompanyID FROM Companies ORDER BY CompanyID"));
        while (q.next()) {
            if (q.columnType(0) == SQLITE_NULL)
                continue;
            const QString key = QString::fromUtf8(q.bytesValue(0));
            if (!companies_.contains(key))
                companies_.insert(key, int(q.integerValue(1)));
        }
        companiesLoaded_ = true;
    }
    return companies_.value(companyKey(name), -1);
}

void ContactImportRun::noteCompany(const QString& name, int id) { companies_.insert(companyKey(name), id); }

const ContactImportColumns& ContactImportRun::columnsOf(const QStringList& source)
{
    if (lineColumns_.source != source || lineColumns_.columns.isEmpty())
        lineColumns_ = ContactImportColumns::resolve(source, textColumns());
    return lineColumns_;
}

void ContactImportRun::setColumns(const QStringList& columns)
{
    rowColumns_ = ContactImportColumns::resolve(columns, textColumns());
}

SqlCursor& ContactImportRun::insertStatement(const ContactImportColumns& columns)
{
    if (!insert_ || insertSql_ != columns.insertSql) {
        insert_.reset();
        insert_ = std::make_unique<SqlCursor>(module_.db(), columns.insertSql);
        insertSql_ = columns.insertSql;
        nulls_.clear();
    }
    return *insert_;
}

void ContactImportRun::bindEmpty(SqlCursor& insert, int position, const QVariant& value)
{
    if (value.isValid()) {
        insert.bindValue(position, value);
        bound(position);
        return;
    }
    if (size_t(position) < nulls_.size() && nulls_[size_t(position)])
        return;
    insert.bindValue(position, value);
    if (nulls_.size() <= size_t(position))
        nulls_.resize(size_t(position) + 1);
    nulls_[size_t(position)] = true;
}

SqlCursor& ContactImportRun::findStatement(int shape, QString (*sql)(int shape))
{
    std::unique_ptr<SqlCursor>& q = find_[size_t(shape) % find_.size()];
    if (!q)
        q = std::make_unique<SqlCursor>(module_.db(), sql(shape));
    return *q;
}

bool ContactImportRun::poll(const QString& text, int position)
{
    if (progress_) {
        progress_->setText(text);
        progress_->setPosition(position);
        if (progress_->cancelled()) {
            commitBatch();
            cancelled = true;
            return false;
        }
    }
    return true;
}

void ContactImportRun::counted(int id)
{
    if (id >= 0) {
        ++imported;
        if (batch_)
            ++batchImported_;
    } else
        ++skipped;
    if (batch_ && (++inBatch_ >= BatchSize || batchTime_.elapsed() >= BatchMs)) {
        commitBatch();
        // Batches begun back to back leave a waiting copy no gap it would
        // notice; once they have kept the lock a batch's time, it stays free a
        // moment. A pause after every short batch would only slow the import.
        if (heldSincePause_.elapsed() >= BatchMs) {
            QThread::msleep(PauseMs);
            heldSincePause_.start();
        }
    }
}

bool ContactImportRun::import(QStringList& values, const QString& text, int position)
{
    if (!poll(text, position))
        return false;
    counted(module_.ImportContact(values));
    return true;
}

bool ContactImportRun::importRow(QStringList& values, const QString& text, int position)
{
    if (!poll(text, position))
        return false;
    counted(module_.ImportContactRow(rowColumns_, values));
    return true;
}

bool ContactImportRun::importRow(ContactImportUtf8Row& values, const QString& text, int position)
{
    if (!poll(text, position))
        return false;
    counted(module_.ImportContactRow(rowColumns_, values));
    return true;
}

void ContactImportUtf8Row::clear(int size)
{
    views_.assign(size_t(size), QByteArrayView());
    made_.assign(size_t(size), false);
    // The made texts keep their room; a slot's text counts only while it is made.
    texts_.resize(size_t(size));
}

void ContactImportUtf8Row::resize(int size)
{
    views_.resize(size_t(size));
    made_.resize(size_t(size), false);
    texts_.resize(size_t(size));
}

void ContactImportUtf8Row::setBytes(int i, QByteArrayView bytes)
{
    views_[size_t(i)] = bytes;
    made_[size_t(i)] = false;
}

void ContactImportUtf8Row::setText(int i, const QString& text)
{
    texts_[size_t(i)] = text;
    made_[size_t(i)] = true;
}

QString ContactImportUtf8Row::text(int i) const
{
    return isText(i) ? madeText(i) : VCardFieldText(QByteArray::fromRawData(bytes(i).data(), bytes(i).size()));
}

void ContactImportRun::finish()
{
    commitBatch();
    if (module_.QueryAllCompanies && module_.QueryAllCompanies->isOpen())
        module_.QueryAllCompanies->refresh();
}

QString ContactImportCounts(int imported, int skipped)
{
    return QStringLiteral("%1 contacts imported, %2 skipped.").arg(imported).arg(skipped);
}

EContactImportStopped::EContactImportStopped(int imported, const QString& reason)
    : VornException(ContactImportStoppedText(imported, reason), QStringLiteral("EContactImportStopped")), imported(imported),
      reason(reason)
{
}

QString ContactImportStoppedText(int imported, const QString& reason, int total)
{
    const QString why = QStringLiteral("Importing contacts stopped: the database could not save them (%1).\r\n\r\n").arg(reason);
    if (total >= 0)
        return why + QStringLiteral("%1 of the %2 contacts were imported and are in the database. The other %3 were not imported.")
                         .arg(imported)
                         .arg(total)
                         .arg(total - imported);
    return why + QStringLiteral("%1 contacts were imported and are in the database. The others were not imported.").arg(imported);
}

// ---- Outlook ----

QStringList OutlookContactValues(const TOutlookContactItem& Item)
{
    return asLines(mappedRow(true, [&Item](int i) { return Item.value(QLatin1String(Mapping[i].outlook)); }));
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
        if (count == 0) {
            progress.reset();
            ShowWarning(NoContactsInFilesText(folder.FileNames));
            return;
        }
        if (AskQuestion(QStringLiteral("The Outlook address book contains ") + QString::number(count)
                            + QStringLiteral(" contacts. You can cancel the import from its progress window; the contacts "
                                             "imported until then are kept. Do you want to start importing now?"),
                        PromptOk | PromptCancel, PromptOk)
            != PromptOk)
            return;
        if (progress)
            progress->show(QStringLiteral("Importing contacts progress"), QStringLiteral("Importing contacts."), 10);
        module.ResetImportAnswer();
        ContactImportRun run(module, progress.get());
        int unnamed = 0;
        for (int i = 1; i <= count; ++i) {
            const TOutlookContactItem& item = folder.Item(i);
            if (item.value(QStringLiteral("FirstName")).trimmed().isEmpty()
                && item.value(QStringLiteral("MiddleName")).trimmed().isEmpty()
                && item.value(QStringLiteral("LastName")).trimmed().isEmpty()) {
                run.skip();
                ++unnamed;
                continue;
            }
            QStringList values = OutlookContactValues(item);
            if (!run.import(values, QStringLiteral("Importing ") + item.FullName(), int(qint64(i) * 100 / count)))
                break;
        }
        run.finish();
        module.RefreshContactGrid();
        if (progress)
            progress->setPosition(100);
        progress.reset();
        ReportContactImport(QStringLiteral("Importing Contacts from MS Outlook completed successfully."), run, count,
                            unnamed, 0);
    } catch (const std::exception& e) {
        // The progress is gone and the windows enabled again before the message.
        if (module.ContactsModified && module.QueryContactGrid->isOpen())
            module.RefreshContactGridIfModified(true);
        if (IsSilentAbort(e))
            return;
        ShowError(QStringLiteral("Importing Contacts from Outlook failed with the following error message:\r\n") + exceptionClass(e)
                  + QStringLiteral(": ") + exceptionMessage(e) + QStringLiteral("\r\n\r\n")
                  + QStringLiteral("Make sure Outlook is installed."));
    }
}

// ---- Address book ----

QStringList WABContactValues(TWABContact& Entry) { return asLines(WABContactRow(Entry)); }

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
    if (count == 0) {
        progress.reset();
        ShowWarning(NoContactsInFilesText(book->FileNames));
        return;
    }
    if (AskQuestion(QStringLiteral("The address book (vCard files) contains ") + QString::number(count)
                        + QStringLiteral(" contacts. Import all these contacts?"),
                    PromptOk | PromptCancel, PromptOk)
        != PromptOk)
        return;
    if (progress)
        progress->show(QStringLiteral("Importing contacts progress"), QStringLiteral("Importing contacts."), 10);
    module.ResetImportAnswer();
    int unnamed = 0, groups = 0;
    std::unique_ptr<ContactImportRun> run = std::make_unique<ContactImportRun>(module, progress.get());
    run->setColumns(mappedColumns());
    // Each card's fields are bound as its bytes: its text is made only where a rule reads it.
    ContactImportUtf8Row values;
    try {
        TWABCardsAhead cards(*book);
        for (int b = 0; b < count; ++b) {
            const VCardContactBytes& card = cards.next();
            if (card.isGroup) {
                run->skip();   // distribution lists
                ++groups;
                continue;
            }
            WABCardRow(card, values);
            if (!hasAnyName(values)) {
                run->skip();
                ++unnamed;
                continue;
            }
            const QString text = run->showsProgress() ? QStringLiteral("Importing ") + displayNameOf(card) : QString();
            if (!run->importRow(values, text, b * 100 / count))
                break;
        }
        run->finish();
    } catch (...) {
        run.reset();
        // Contacts imported before the failure show in the grid.
        if (module.QueryContactGrid->isOpen())
            module.RefreshContactGridIfModified(true);
        throw;
    }
    book.reset();
    // A closed grid shows the new contacts when it opens.
    if (module.QueryContactGrid->isOpen())
        module.RefreshContactGrid();
    if (progress)
        progress->setPosition(100);
    progress.reset();
    ReportContactImport(QStringLiteral("Importing Contacts from the address book (vCard files) completed successfully."),
                        *run, count, unnamed, groups);
}
