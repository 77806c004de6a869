/*
 * Runs the contact and company side of the program: lists, pickers, edit dialogs, creation,
 * deletion, look-ups, photos and key counters. The constructor builds the datasets without a
 * connection, and db() gives closed ones the current connection, so methods call it before opening
 * a query. Dialogs work on a single row opened in an edit query; dialogResult then posts or
 * cancels it, and the dataset hooks settle the photo files. Changes that make the contact list
 * stale set ContactsModified, which RefreshContactGrid and RefreshContactGridIfModified clear.
 * Deletions may run inside a caller's transaction, so photo files and list refreshes wait for the
 * outermost commit.
 */
#include "DtaModuleContacts.h"

#include "ContactDialogs.h"
#include "Email.h"
#include "AgencyRecords.h"
#include "DBUtils.h"
#include "DbConnection.h"
#include "DbSchema.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleEnquiries.h"
#include "FrmReports.h"
#include "PromptService.h"
#include "PropertyImages.h"
#include "QvFileUtils.h"
#include "Transaction.h"
#include "VornException.h"
#include "VornIO.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

TDataModuleContacts* DataModuleContacts = nullptr;
// 0 lists all contacts, 1 applies SearchFields, and 2 to 8 select the fixed filters of
// DisplayModeWhere. RefreshContactGrid reads it each time it builds its SQL.
quint8 ContactsDisplayMode = 0;

namespace {

// Closes an edit query however the dialog around it ends.
struct CloseOnExit {
    Dataset* q;
    ~CloseOnExit()
    {
        // The query may be closed already: openEditCompany closes it before it throws for a row
        // that does not exist.
        if (q->isOpen())
            q->close();
    }
};

QString S(const char* text) { return QString::fromLatin1(text); }

// Indexed by contact type code minus one, so the order must follow ctOwner to ctAgent. The names
// are also put into SQL text as they stand.
const char* const FlagColumns[] = {"IsVendor", "IsCustomer", "IsSolicitor", "IsSupplier", "IsDeveloper", "IsAgent"};

// The grid and picker lists: ordered by last name without case in any alphabet.
const QString ContactOrderBy = QStringLiteral(" ORDER BY LOWER(Contacts.LastName), Contacts.ContactID");

// A NULL flag counts as false.
bool flag(const Dataset& ds, int row, const char* column)
{
    const int i = ds.fieldIndex(QLatin1String(column));
    // A query that does not select the column reads as false too, so the letters of typeOf depend
    // on the list SQL naming all six flags.
    if (i < 0)
        return false;
    const QVariant v = ds.value(row, i);
    return !v.isNull() && v.toBool();
}

// Computes the "Type" column of the grid and the picker. All six arguments are bool, so two of
// them swapped would still compile and only show wrong letters.
QVariant typeOf(const Dataset& ds, int row)
{
    return TDataModuleContacts::ContactTypeLetters(flag(ds, row, "IsVendor"), flag(ds, row, "IsCustomer"),
                                                   flag(ds, row, "IsSolicitor"), flag(ds, row, "IsSupplier"),
                                                   flag(ds, row, "IsDeveloper"), flag(ds, row, "IsAgent"));
}

const TableDef& contactsTable()
{
    const TableDef* t = FindSchemaTable(QStringLiteral("Contacts"));
    if (!t)
        throw EInternalError(QStringLiteral("Internal error: No Contacts table in the schema."));
    return *t;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

// Any code outside the range gives an empty string, which AddContactType takes as an unknown type.
// Code 2, for example, reads index 1 and gives "IsCustomer".
QString ContactTypeFlagColumn(int contactType)
{
    if (contactType >= ctOwner && contactType <= ctAgent) {
        // Codes 1..6 in code order: owner, customer, legal representative, supplier, developer, agent.
        return QLatin1String(FlagColumns[contactType - 1]);
    }
    return QString();
}

// ---- Life cycle ----

TDataModuleContacts::TDataModuleContacts(QObject* parent) : QObject(parent)
{
    // The module made last becomes the global one; the destructor clears the pointer only if it
    // still points to the module being destroyed.
    DataModuleContacts = this;
    auto make = [this](const char* name, const QString& sql, bool live) {
        auto* q = new Dataset(nullptr, sql, this);
        q->setObjectName(QString::fromLatin1(name));
        q->setLive(live);
        return q;
    };
    // The SQL of the grid and of the picker stays empty here because RefreshContactGrid and
    // OpenSelectContactQuery build it anew from the current filter.
    QueryContactGrid = make("QueryContactGrid", QString(), true);
    QueryEditContact = make("QueryEditContact", S("SELECT * FROM Contacts WHERE ContactID = :aContactID;"), true);
    QueryCompany = make("QueryCompany", S("SELECT * FROM Companies WHERE CompanyID = :CompanyID;"), true);
    QueryEditCompany = make("QueryEditCompany", S("SELECT * FROM Companies WHERE CompanyID = :aCompanyID;"), true);
    QueryAllCompanies =
        make("QueryAllCompanies", S("SELECT * FROM Companies ORDER BY LOWER(CompanyName), CompanyID"), true);
    QuerySelectContact = make("QuerySelectContact", QString(), true);
    QueryContactKey = make("QueryContactKey", S("SELECT * FROM ContactKey;"), true);
    QueryCompanyKey = make("QueryCompanyKey", S("SELECT * FROM CompanyKey;"), true);
    QueryExec = make("QueryExec", QString(), false);

    QueryContactGrid->addCalculatedField(QStringLiteral("Type"), typeOf);
    QuerySelectContact->addCalculatedField(QStringLiteral("Type"), typeOf);
    // Both lists join Companies, so edits need to be told which table they go to and by which key.
    QueryContactGrid->setUpdateTable(QStringLiteral("Contacts"), {QStringLiteral("ContactID")});
    QuerySelectContact->setUpdateTable(QStringLiteral("Contacts"), {QStringLiteral("ContactID")});
    // No method sets the :CompanyID parameter of QueryCompany; it follows the CompanyID of the
    // contact open in QueryEditContact.
    QueryCompany->setMaster(QueryEditContact);

    // The replaced photo may go only once the row naming the new one is stored. A post that fails
    // does not get here, so the old file is still there for the old row.
    QueryEditContact->afterPost = [this](Dataset&) {
        SetContactsModified();
        finishPhotoEdits(true);
    };
    QueryEditContact->afterCancel = [this](Dataset&) { finishPhotoEdits(false); };
    // Closed with a photo change neither posted nor cancelled: the row keeps its old name.
    QueryEditContact->afterClose = [this](Dataset&) {
        // After a post or a cancel both photo lists are already empty and this call does nothing.
        finishPhotoEdits(false);
        if (QueryCompany->isOpen())
            QueryCompany->close();
    };
    // The company shown follows the company chosen in the dialog.
    connect(QueryEditContact, &Dataset::fieldChanged, this, [this](const QString& field) {
        // While openEditContact is still loading the contact, QueryCompany is closed and is left
        // so. Otherwise closing and opening it runs its SQL again with the newly chosen company.
        if (field.compare(QLatin1String("CompanyID"), Qt::CaseInsensitive) == 0 && QueryCompany->isOpen()) {
            QueryCompany->close();
            QueryCompany->open();
        }
    });

    // Both a change of data and a move to another row are passed on, since either can change what
    // depends on the current contact.
    connect(QueryContactGrid, &Dataset::dataChanged, this, &TDataModuleContacts::contactGridDataChanged);
    connect(QueryContactGrid, &Dataset::currentRowChanged, this, &TDataModuleContacts::contactGridDataChanged);
    connect(QueryAllCompanies, &Dataset::dataChanged, this, &TDataModuleContacts::companiesDataChanged);
    connect(QueryAllCompanies, &Dataset::currentRowChanged, this, &TDataModuleContacts::companiesDataChanged);

    ContactsModified = false;
    // Without a data module at this point, dataMod() falls back to the global one when it is
    // needed, but the closing and reopening signals are followed only after attachDataMod.
    if (DataMod)
        attachDataMod(DataMod);

    // These callbacks capture this module, so they must not outlive it; the destructor sets each
    // of them back to null.
    PrintRecordSources& src = printRecordSources();
    src.displayedContactIDs = [this] {
        TDynamicIntegerArray ids;
        GetDisplayedContactIDs(ids);
        return ids;
    };
    src.displayedCompanyIDs = [this] {
        TDynamicIntegerArray ids;
        GetDisplayedCompanyIDs(ids);
        return ids;
    };
    src.refreshContactList = [this] { RefreshContactGrid(); };
    src.refreshCompanyList = [this] {
        if (QueryAllCompanies->isOpen())
            QueryAllCompanies->refresh();
        // The contact grid shows company names and phones from the same table, so it is stale as
        // well.
        ContactsModified = true;
    };
    // The print dialog asks these before it prints the selected or displayed rows.
    src.contactsWindowOpen = [this] { return windows.contactsWindowExists && windows.contactsWindowExists(); };
    src.companiesWindowOpen = [this] { return windows.companiesWindowExists && windows.companiesWindowExists(); };
    // Gives -1 when the window is not there, the query is closed or no row is current. The query
    // may be open without its window, and then its current row is not a choice the user made.
    src.selectedContactID = [this] {
        const bool open = windows.contactsWindowExists && windows.contactsWindowExists();
        return open && QueryContactGrid->isOpen() && QueryContactGrid->currentRow() >= 0
                   ? int(QueryContactGrid->asInt(QStringLiteral("ContactID")))
                   : -1;
    };
    src.selectedCompanyID = [this] {
        const bool open = windows.companiesWindowExists && windows.companiesWindowExists();
        return open && QueryAllCompanies->isOpen() && QueryAllCompanies->currentRow() >= 0
                   ? int(QueryAllCompanies->asInt(QStringLiteral("CompanyID")))
                   : -1;
    };
}

TDataModuleContacts::~TDataModuleContacts()
{
    // The hook uses the photo lists and QueryCompany. The datasets are children of this object and
    // are destroyed after its members, so a close that late must not call back into it.
    QueryEditContact->afterClose = nullptr;
    for (Dataset* q : {QueryContactGrid, QueryAllCompanies})
        if (q->isOpen())
            q->close();
    // If a newer module has taken over, the print callbacks belong to it and have to stay.
    if (DataModuleContacts == this) {
        DataModuleContacts = nullptr;
        PrintRecordSources& src = printRecordSources();
        src.displayedContactIDs = nullptr;
        src.displayedCompanyIDs = nullptr;
        src.refreshContactList = nullptr;
        src.refreshCompanyList = nullptr;
        src.contactsWindowOpen = nullptr;
        src.companiesWindowOpen = nullptr;
        src.selectedContactID = nullptr;
        src.selectedCompanyID = nullptr;
    }
}

void TDataModuleContacts::attachDataMod(TDataMod* dataMod)
{
    // Dropping the old connections keeps a second attach from handling each closing and reopening
    // twice.
    if (dataMod_)
        disconnect(dataMod_, nullptr, this, nullptr);
    dataMod_ = dataMod;
    if (!dataMod_)
        return;
    connect(dataMod_, &TDataMod::DatabaseClosing, this, [this] {
        // The open state has to be noted before the loop closes everything, as the reopening
        // handler restores the lists from these two flags.
        gridOpenBeforeClose_ = QueryContactGrid->isOpen();
        companiesOpenBeforeClose_ = QueryAllCompanies->isOpen();
        for (Dataset* q : queries()) {
            q->close();
            // The connection may be replaced on reopening, so no dataset keeps a pointer to the
            // old one.
            q->setConnection(nullptr);
        }
    });
    connect(dataMod_, &TDataMod::DatabaseReopened, this, [this] {
        if (!dataMod_->Connected())
            return;
        // Hands the new connection to the closed datasets before any of them is opened. Only the
        // two lists are restored; edit, picker and key queries stay closed until a method opens
        // them.
        db();
        if (companiesOpenBeforeClose_)
            QueryAllCompanies->open();
        if (gridOpenBeforeClose_)
            RefreshContactGrid();
    });
    if (!dataMod_->Connected())
        return;
    for (Dataset* q : queries())
        q->setConnection(&dataMod_->DatabaseProperties());
}

QList<Dataset*> TDataModuleContacts::queries() const
{
    // A dataset added to the class belongs in this list too, or it would be skipped when
    // connections are handed out and taken away.
    return {QueryContactGrid, QueryEditContact, QueryCompany,    QueryEditCompany, QueryAllCompanies,
            QuerySelectContact, QueryContactKey, QueryCompanyKey, QueryExec};
}

TDataMod* TDataModuleContacts::dataMod() const { return dataMod_ ? dataMod_ : DataMod; }

DbConnection& TDataModuleContacts::db() const
{
    // The usual way to the database for the methods here: it finds the data module, brings closed
    // datasets onto its connection and returns that connection. Datasets that are open keep theirs
    // until they are closed.
    TDataMod* dm = dataMod();
    if (!dm)
        throw EInternalError(QStringLiteral("Internal error: No data module in TDataModuleContacts."));
    DbConnection& connection = dm->DatabaseProperties();
    // The connection changes when the database is reopened.
    for (Dataset* q : queries())
        if (q->connection() != &connection && !q->isOpen())
            q->setConnection(&connection);
    return connection;
}

// ---- Identifiers ----

int TDataModuleContacts::NewContactID()
{
    DbConnection& c = db();
    // Raising the counter and drawing from it belong to one transaction, so that no other copy can
    // take a number in between. With LastKey 7 and a largest ContactID of 12, the counter stands
    // at 12 before the next number is drawn.
    Transaction t(c);
    RaiseContactKey();
    const int id = int(GetNextNumber(c, QStringLiteral("ContactKey")));
    t.commit();
    return id;
}

void TDataModuleContacts::RaiseContactKey()
{
    DbConnection& c = db();
    // The counter is raised to the largest ID in use, so a deleted contact's ID
    // is never given again while properties or events may still name it.
    c.exec(QStringLiteral("INSERT INTO ContactKey (LastKey) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM ContactKey)"));
    // With no contacts MAX is NULL, the comparison is not true and the counter stays as it is. A
    // counter already higher, say 20 against a largest ID of 12, is left alone too.
    c.exec(QStringLiteral("UPDATE ContactKey SET LastKey = (SELECT MAX(ContactID) FROM Contacts) "
                          "WHERE COALESCE(LastKey, 0) < (SELECT MAX(ContactID) FROM Contacts)"));
}

void TDataModuleContacts::setContactLastKey(int id)
{
    // Only ever raises the counter: with LastKey 50, a call with 40 changes nothing and a call
    // with 60 stores 60. It needs the ContactKey row to exist, since an UPDATE does not create
    // one.
    db().exec(QStringLiteral("UPDATE ContactKey SET LastKey = :ID WHERE COALESCE(LastKey, 0) < :ID"), {{QStringLiteral("ID"), id}});
}

int TDataModuleContacts::NewCompanyID()
{
    // The same scheme as for contacts: make the counter row if there is none, raise it to the
    // largest ID in use, then draw the next number, all in one transaction.
    DbConnection& c = db();
    Transaction t(c);
    c.exec(QStringLiteral("INSERT INTO CompanyKey (LastKey) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM CompanyKey)"));
    c.exec(QStringLiteral("UPDATE CompanyKey SET LastKey = (SELECT MAX(CompanyID) FROM Companies) "
                          "WHERE COALESCE(LastKey, 0) < (SELECT MAX(CompanyID) FROM Companies)"));
    const int id = int(GetNextNumber(c, QStringLiteral("CompanyKey")));
    t.commit();
    return id;
}

// ---- Pickers and dialogs ----

namespace {
// Creating, showing and selecting methods call this first, so a missing dialog layer stops them
// before a row is written or a query opened.
ContactDialogs& requireDialogs()
{
    ContactDialogs* d = contactDialogs();
    if (!d)
        throw EInternalError(QStringLiteral("Internal error: No contact dialogs installed."));
    return *d;
}

// Turns the picker's answer into the ID the caller should store. If 5 was passed in, choosing
// contact 9 gives 9, choosing none gives -1, and cancelling gives 5 again, so the caller's value
// survives.
int pickerResult(const ContactDialogs::PickResult& r, int passedID)
{
    switch (r.pick) {
    case ContactDialogs::Pick::Chosen:
        return r.id;
    case ContactDialogs::Pick::None:
        return -1;
    case ContactDialogs::Pick::Cancelled:
        break;
    }
    return passedID;
}
} // namespace

int TDataModuleContacts::SelectContact(int ContactID, int ContactType)
{
    ContactDialogs& dialogs = requireDialogs();
    // The type filter is applied before the row is looked up, so a contact without that type is
    // not in the list and cannot be preselected.
    OpenSelectContactQuery(ContactType);
    if (ContactID > 0)
        QuerySelectContact->locate(QStringLiteral("ContactID"), ContactID);
    return pickerResult(dialogs.selectContact(*this, ContactID, ContactType), ContactID);
}

int TDataModuleContacts::SelectCompany(int CompanyID)
{
    ContactDialogs& dialogs = requireDialogs();
    db();
    // A list that is already open is read again so that companies added or removed by another copy
    // show up. It is left open afterwards; CloseCompaniesIfUnused closes it when no window needs
    // it.
    if (QueryAllCompanies->isOpen())
        QueryAllCompanies->refresh();
    else
        QueryAllCompanies->open();
    if (CompanyID > 0)
        QueryAllCompanies->locate(QStringLiteral("CompanyID"), CompanyID);
    return pickerResult(dialogs.selectCompany(*this, CompanyID), CompanyID);
}

void TDataModuleContacts::openEditContact(int contactID)
{
    db();
    // Closing runs the afterClose hook, which drops unsaved photo files and closes QueryCompany.
    // That is why QueryCompany is opened again below for the new contact.
    if (QueryEditContact->isOpen())
        QueryEditContact->close();
    QueryEditContact->setParam(QStringLiteral("aContactID"), contactID);
    QueryEditContact->open();
    // The row may have been deleted since the caller got the ID. The query is closed first, so
    // requireEditContact finds no contact open afterwards.
    if (QueryEditContact->isEmpty()) {
        QueryEditContact->close();
        throw VornException(QStringLiteral("Cannot show contact details. Contact does not exist."));
    }
    // Opened after the contact, because it takes its company from the contact's row.
    if (!QueryCompany->isOpen())
        QueryCompany->open();
}

void TDataModuleContacts::openEditCompany(int companyID)
{
    db();
    if (QueryEditCompany->isOpen())
        QueryEditCompany->close();
    // The parameter is set while the query is closed and takes effect on opening, so changing to
    // another company means closing and opening.
    QueryEditCompany->setParam(QStringLiteral("aCompanyID"), companyID);
    QueryEditCompany->open();
    if (QueryEditCompany->isEmpty()) {
        QueryEditCompany->close();
        throw VornException(QStringLiteral("Cannot show company details. Company does not exist."));
    }
}

// After the dialog: what is still pending is posted on OK and dropped otherwise.
bool TDataModuleContacts::dialogResult(Dataset* query, bool confirmed)
{
    // The dialog may have posted or cancelled by itself; then nothing is pending and only its
    // answer is passed on. A failing post throws and leaves the query in edit state for the caller
    // to cancel.
    if (query->isOpen() && query->isEditing()) {
        if (confirmed)
            query->post();
        else
            query->cancel();
    }
    return confirmed;
}

void TDataModuleContacts::ShowContactDetails(int ContactID)
{
    ContactDialogs& dialogs = requireDialogs();
    openEditContact(ContactID);
    CloseOnExit close{QueryEditContact};
    try {
        dialogResult(QueryEditContact, dialogs.showContactDetails(*this));
    } catch (...) {
        // Reached when the dialog or the post throws. Cancelling runs afterCancel, which trashes
        // photos loaded during this edit, before the query is closed.
        if (QueryEditContact->isEditing())
            QueryEditContact->cancel();
        throw;
    }
    // Another copy may have deleted, renamed or relinked the contact's company
    // while it was open: the list behind shows it as stored once the user is back.
    if (!contactGridShowsStoredCompany(ContactID))
        ContactsModified = true;
}

bool TDataModuleContacts::contactGridShowsStoredCompany(int contactID)
{
    // Compares the grid's row with the database and reports false only when a visible row differs.
    // A closed grid, missing columns or a contact not listed count as up to date, since there is
    // nothing on screen to correct.
    Dataset* q = QueryContactGrid;
    if (!q->isOpen())
        return true;
    const int id = q->fieldIndex(QStringLiteral("ContactID"));
    const int name = q->fieldIndex(QStringLiteral("Company"));
    const int phone = q->fieldIndex(QStringLiteral("CompanyPhone"));
    if (id < 0 || name < 0 || phone < 0)
        return true;
    for (int row = 0; row < q->rowCount(); ++row) {
        if (q->value(row, id).toInt() != contactID)
            continue;
        const SqlRows stored = db().select(
            QStringLiteral("SELECT Companies.CompanyName, Companies.CompanyPhone FROM Contacts LEFT OUTER JOIN Companies "
                           "ON Companies.CompanyID = Contacts.CompanyID WHERE Contacts.ContactID = :ID"),
            {{QStringLiteral("ID"), contactID}});
        // No stored row means the contact itself is gone, which makes the list stale. A NULL name
        // or phone turns into an empty string on both sides, so a contact without a company
        // compares equal.
        return !stored.isEmpty() && q->value(row, name).toString() == stored.rows.first().value(0).toString()
               && q->value(row, phone).toString() == stored.rows.first().value(1).toString();
    }
    return true;
}

void TDataModuleContacts::ShowCompanyDetails(int CompanyID)
{
    ContactDialogs& dialogs = requireDialogs();
    openEditCompany(CompanyID);
    CloseOnExit close{QueryEditCompany};
    try {
        // Posting happens inside this call, so the refresh below reads the saved values.
        const bool saved = dialogResult(QueryEditCompany, dialogs.showCompanyDetails(*this));
        // A company another copy deleted while it was open leaves the list too.
        if (QueryAllCompanies->isOpen()
            && (saved || db().intValue(QStringLiteral("SELECT COUNT(*) FROM Companies WHERE CompanyID = :ID"),
                                       {{QStringLiteral("ID"), CompanyID}}) == 0))
            QueryAllCompanies->refresh();
    } catch (...) {
        if (QueryEditCompany->isEditing())
            QueryEditCompany->cancel();
        throw;
    }
}

int TDataModuleContacts::CreateContact(int ContactType)
{
    ContactDialogs& dialogs = requireDialogs();
    // The flag and the list of companies made from the dialog exist once per module, so a second
    // creation inside the first would mix up what has to be taken back.
    if (creatingContact_)
        throw EInternalError(QStringLiteral("Internal error: A new contact is already being made."));
    // The new row is written in a short transaction of its own: no write lock
    // stays open while the dialog waits for the user. Cancel deletes it again.
    int id = 0;
    {
        DbConnection& c = db();
        // Must be the outermost transaction: inside another one this commit would not be final,
        // and the row would stay uncommitted while the dialog is open.
        Transaction t(c, Transaction::RequireOutermost);
        id = NewContactID();
        SqlParams p{{QStringLiteral("ID"), id}};
        // All six flags get a value, so none is left NULL. ctCustomer sets only IsCustomer, while
        // ctSupplier, ctDeveloper or an unknown code sets them all to false.
        for (int code = ctOwner; code <= ctAgent; ++code)
            p.insert(ContactTypeFlagColumn(code), code == ContactType && code != ctSupplier && code != ctDeveloper);
        c.exec(QStringLiteral("INSERT INTO Contacts (ContactID, IsVendor, IsCustomer, IsSolicitor, IsSupplier, IsDeveloper, IsAgent) "
                              "VALUES (:ID, :IsVendor, :IsCustomer, :IsSolicitor, :IsSupplier, :IsDeveloper, :IsAgent)"),
               p);
        t.commit();
    }
    creatingContact_ = true;
    companiesCreatedInContact_.clear();
    // Its destructor runs when the method is left, after deleteContactRows has read the list of
    // companies. Clearing the list any earlier would leave those companies behind on a cancel.
    struct Reset {
        TDataModuleContacts* m;
        ~Reset()
        {
            m->creatingContact_ = false;
            m->companiesCreatedInContact_.clear();
            if (m->QueryEditContact->isOpen())
                m->QueryEditContact->close();
        }
    } reset{this};
    bool kept = false;
    try {
        openEditContact(id);
        kept = dialogResult(QueryEditContact, dialogs.showContactDetails(*this));
    } catch (...) {
        if (QueryEditContact->isEditing())
            QueryEditContact->cancel();
        kept = false;
        // A failure while taking the row back is swallowed so that the throw below passes on the
        // first error, which tells the user what went wrong.
        try {
            deleteContactRows(id);
        } catch (...) {
        }
        throw;
    }
    // When the contact is kept, the companies made from its dialog stay as well; the Reset object
    // only forgets their IDs.
    if (kept)
        return id;
    deleteContactRows(id);
    return -1;
}

// Takes back a contact made by CreateContact with the companies made from its dialog.
void TDataModuleContacts::deleteContactRows(int contactID)
{
    DbConnection& c = db();
    Transaction t(c);
    c.exec(QStringLiteral("DELETE FROM Contacts WHERE ContactID = :ID"), {{QStringLiteral("ID"), contactID}});
    // The contact may have gained an agent row while its dialog was open. For a contact without
    // one the statement matches nothing.
    c.exec(QStringLiteral("DELETE FROM Agents WHERE ContactID = :ID"), {{QStringLiteral("ID"), contactID}});
    for (int companyID : std::as_const(companiesCreatedInContact_))
        c.exec(QStringLiteral("DELETE FROM Companies WHERE CompanyID = :ID"), {{QStringLiteral("ID"), companyID}});
    t.commit();
    // A contact cancelled without new companies leaves the company list unchanged, so the list is
    // not read again.
    if (!companiesCreatedInContact_.isEmpty() && QueryAllCompanies->isOpen())
        QueryAllCompanies->refresh();
}

int TDataModuleContacts::CreateCompany()
{
    ContactDialogs& dialogs = requireDialogs();
    int id = 0;
    {
        DbConnection& c = db();
        Transaction t(c);
        // The ID is drawn and used in one transaction, so a failing insert leaves no row behind.
        id = NewCompanyID();
        c.exec(QStringLiteral("INSERT INTO Companies (CompanyID) VALUES (:ID)"), {{QStringLiteral("ID"), id}});
        t.commit();
    }
    // Stands before the query is opened, so it also covers a failure inside openEditCompany.
    CloseOnExit close{QueryEditCompany};
    bool kept = false;
    try {
        openEditCompany(id);
        kept = dialogResult(QueryEditCompany, dialogs.showCompanyDetails(*this));
    } catch (...) {
        if (QueryEditCompany->isEditing())
            QueryEditCompany->cancel();
        // As in CreateContact, a second failure must not hide the first one.
        try {
            deleteCompanyRow(id);
        } catch (...) {
        }
        throw;
    }
    if (!kept) {
        deleteCompanyRow(id);
        return -1;
    }
    // Lets a cancelled contact take this company with it. If company 8 is made from a new
    // contact's dialog and that dialog is then cancelled, deleteContactRows removes 8 along with
    // the contact.
    if (creatingContact_)
        companiesCreatedInContact_ << id;
    if (QueryAllCompanies->isOpen())
        QueryAllCompanies->refresh();
    return id;
}

void TDataModuleContacts::CreateCompanyInList()
{
    const int id = CreateCompany();
    QueryAllCompanies->refresh();
    // After a cancel the ID is -1 and there is no row to go to.
    if (id > 0)
        QueryAllCompanies->locate(QStringLiteral("CompanyID"), id);
}

void TDataModuleContacts::ShowCompanyDetailsInList(int CompanyID)
{
    // No company is selected, so there is nothing to show.
    if (CompanyID <= 0)
        return;
    ShowCompanyDetails(CompanyID);
    QueryAllCompanies->refresh();
    // A changed name can move the company to another place in the sorted list, so its row is
    // looked up again by ID.
    QueryAllCompanies->locate(QStringLiteral("CompanyID"), CompanyID);
}

void TDataModuleContacts::deleteCompanyRow(int companyID)
{
    db().exec(QStringLiteral("DELETE FROM Companies WHERE CompanyID = :ID"), {{QStringLiteral("ID"), companyID}});
}

// ---- Changes ----

void TDataModuleContacts::DeleteContact(int ContactID)
{
    DbConnection& c = db();
    // Checked before the transaction starts: the enquiries have to be deleted together with the
    // contact, and without the module none of the work may begin.
    if (!DataModuleEnquiries)
        throw EInternalError(QStringLiteral("Internal error: No enquiries module in TDataModuleContacts.DeleteContact()"));
    {
        // May be nested in the transaction of DeleteCompany; then the deletion is final only when
        // that one commits.
        Transaction t(c);
        const SqlParams id{{QStringLiteral("ID"), ContactID}};
        // Its agent row goes with it: not while enquiries, events or a branch
        // still name it, as stored now under the write lock.
        if (const QString refusal = ContactDeleteRefusal(c, ContactID); !refusal.isEmpty())
            throw VornException(refusal, ContactInUseClass);
        // Read before the DELETE, as the file name is stored only in the row.
        const QString photo =
            c.stringValue(QStringLiteral("SELECT ContactPhotoFileName FROM Contacts WHERE ContactID = :ID"), id);
        c.exec(QStringLiteral("DELETE FROM Contacts WHERE ContactID = :ID;"), id);
        c.exec(QStringLiteral("DELETE FROM Agents WHERE ContactID = :ID;"), id);
        DataModuleEnquiries->DeleteCustomerEnquiries(ContactID);
        t.commit();
        // Only the name is kept at this point. The file must not be touched while an outer
        // transaction could still roll back and bring the row back.
        if (!photo.isEmpty())
            deletedPhotos_ << photo;
    }
    // Still being in a transaction after the commit above means that a caller has one open.
    if (c.inTransaction())
        return;   // the outermost caller trashes the photos and refreshes
    TrashDeletedContactPhotos();
    if (DataModProperties)
        DataModProperties->RefreshPropertyList(false);
    DataModuleEnquiries->RefreshEnquiries();
    ContactsModified = true;
}

bool TDataModuleContacts::ContactStillExists(int ContactID)
{
    // IDs of zero or below stand for no contact and count as existing, so the caller goes on
    // without a warning.
    if (ContactID <= 0
        || db().intValue(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE ContactID = :ID"), {{QStringLiteral("ID"), ContactID}}) > 0)
        return true;
    ShowWarning(RecordDeletedByAnotherUser);
    // Takes the deleted contact out of the list the user picked it from.
    RefreshContactGrid();
    return false;
}

bool TDataModuleContacts::CompanyStillExists(int CompanyID)
{
    if (CompanyID <= 0
        || db().intValue(QStringLiteral("SELECT COUNT(*) FROM Companies WHERE CompanyID = :ID"), {{QStringLiteral("ID"), CompanyID}}) > 0)
        return true;
    ShowWarning(RecordDeletedByAnotherUser);
    if (QueryAllCompanies->isOpen())
        QueryAllCompanies->refresh();
    // Contacts of the deleted company still show its name in the contact list until that is read
    // again.
    ContactsModified = true;
    return false;
}

QVariant TDataModuleContacts::StoredCompanyOfContact(int ContactID)
{
    // Reads the database and not the edit query, so a company chosen in an open dialog but not yet
    // posted is not seen. A contact that does not exist gives an invalid QVariant.
    const auto rows =
        db().select(QStringLiteral("SELECT CompanyID FROM Contacts WHERE ContactID = :ID"), {{QStringLiteral("ID"), ContactID}}).rows;
    return rows.isEmpty() ? QVariant() : rows.first().value(0);
}

void TDataModuleContacts::TrashDeletedContactPhotos()
{
    // The names are taken out of the member before any work, so each is tried once even if a later
    // step throws.
    const QStringList photos = deletedPhotos_;
    deletedPhotos_.clear();
    if (photos.isEmpty())
        return;
    DbConnection& c = db();
    for (const QString& photo : photos) {
        // A rolled-back deletion brought the row back; another contact may share the file.
        const QString path = GetContactPhotoFullPath(photo);
        if (path.isEmpty())
            continue;
        // Files are compared by name alone and without case, so rows holding "Ann.jpg" and
        // "ann.jpg" count as sharing one file, which then stays.
        const QString name = QFileInfo(path).fileName();
        bool used = false;
        c.forEachRow(QStringLiteral("SELECT ContactPhotoFileName FROM Contacts WHERE ContactPhotoFileName IS NOT NULL "
                                    "AND ContactPhotoFileName <> ''"),
                     {}, [&](const QVariantList& row) {
                         // The other name goes through the same path building, so both sides are
                         // compared in the same form.
                         const QString other = GetContactPhotoFullPath(row.value(0).toString());
                         if (!used && !other.isEmpty() && QFileInfo(other).fileName().compare(name, Qt::CaseInsensitive) == 0)
                             used = true;
                     });
        if (!used)
            trashPhotoFile(path);
    }
}

void TDataModuleContacts::DeleteCompany(int CompanyID, bool DeleteContacts)
{
    DbConnection& c = db();
    {
        // The company and its contacts go together: if DeleteContact refuses one contact by
        // throwing, the commit is not reached and the company stays too.
        Transaction t(c);
        c.exec(QStringLiteral("DELETE FROM Companies WHERE CompanyID = :ID;"), {{QStringLiteral("ID"), CompanyID}});
        // Without this the contacts keep their CompanyID. The lists use an outer join, so such
        // contacts are still listed, with an empty company.
        if (DeleteContacts) {
            // Each contact as DeleteContact deletes one: its agent row and
            // enquiries go with it.
            QList<int> ids;
            // The IDs are collected first, because DeleteContact removes rows from the table being
            // read here.
            c.forEachRow(QStringLiteral("SELECT ContactID FROM Contacts WHERE CompanyID = :ID"), {{QStringLiteral("ID"), CompanyID}},
                         [&](const QVariantList& row) { ids << row.value(0).toInt(); });
            for (int id : std::as_const(ids))
                DeleteContact(id);
        }
        t.commit();
    }
    if (QueryAllCompanies->isOpen())
        QueryAllCompanies->refresh();
    // Each DeleteContact call above ran inside the transaction and returned before its own
    // clean-up, so that is done here once for all of them. If a caller has a transaction open, it
    // is left to that caller.
    if (DeleteContacts && !c.inTransaction()) {
        TrashDeletedContactPhotos();
        if (DataModProperties)
            DataModProperties->RefreshPropertyList(false);
        if (DataModuleEnquiries)
            DataModuleEnquiries->RefreshEnquiries();
        ContactsModified = true;
    }
}

void TDataModuleContacts::AddContactType(int ContactID, int ContactType, bool AddAgentRow)
{
    const QString column = ContactTypeFlagColumn(ContactType);
    if (column.isEmpty())
        throw VornException(QStringLiteral("Unable to add contact type to contact. Unknown contact type."));
    DbConnection& c = db();
    Transaction t(c);
    // A column name cannot be bound as a parameter. It comes from the fixed table of flag columns
    // and never from typed text.
    c.exec(QStringLiteral("UPDATE Contacts SET %1 = TRUE WHERE ContactID = :ID").arg(column), {{QStringLiteral("ID"), ContactID}});
    // The flag and the agent row are stored in one transaction, so a failure cannot leave a
    // contact marked as agent without its row.
    if (ContactType == ctAgent && AddAgentRow)
        EnsureAgentRow(ContactID);
    t.commit();
    ContactsModified = true;
}

void TDataModuleContacts::EnsureAgentRow(int ContactID)
{
    DbConnection& c = db();
    // The check and the insert share a transaction, so calling this again for a contact that
    // already has a row adds no second one. Within AddContactType it is nested in the transaction
    // there.
    Transaction t(c);
    if (!IsContactInAgents(ContactID))
        c.exec(QStringLiteral("INSERT INTO Agents (ContactID) VALUES (:ID)"), {{QStringLiteral("ID"), ContactID}});
    t.commit();
}

bool TDataModuleContacts::IsContactInAgents(int ContactID)
{
    // With no matching row the value comes back null, which is read as not being an agent.
    return !db().value(QStringLiteral("SELECT AgentID FROM Agents WHERE ContactID = :ID"), {{QStringLiteral("ID"), ContactID}}).isNull();
}

int TDataModuleContacts::CountCompanyContacts(int CompanyID)
{
    return int(db().intValue(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE CompanyID = :ID;"),
                             {{QStringLiteral("ID"), CompanyID}}));
}

// ---- Grid, search and picker list ----

QString TDataModuleContacts::ContactTypeLetters(bool vendor, bool customer, bool solicitor, bool supplier, bool developer,
                                                bool agent)
{
    // The letters have a fixed order of their own, different from that of the parameters. An owner
    // who is also supplier and agent gives "O, A, SP"; a contact with no type gives an empty
    // string.
    QStringList letters;
    if (vendor)
        letters << QStringLiteral("O");
    if (customer)
        letters << QStringLiteral("C");
    if (solicitor)
        letters << QStringLiteral("LR");
    if (agent)
        letters << QStringLiteral("A");
    if (developer)
        letters << QStringLiteral("D");
    if (supplier)
        letters << QStringLiteral("SP");
    return letters.join(QStringLiteral(", "));
}

namespace {
// In SQL a NULL flag compared with TRUE is not true, so such contacts are left out here and are
// found by noType if no other flag is set.
QString isSet(const char* column) { return QStringLiteral("Contacts.%1 = TRUE").arg(QLatin1String(column)); }
// No type at all; a NULL flag counts as not set.
QString noType()
{
    QStringList parts;
    for (const char* column : {"IsVendor", "IsCustomer", "IsDeveloper", "IsSolicitor", "IsSupplier", "IsAgent"})
        parts << QStringLiteral("COALESCE(Contacts.%1, FALSE) = FALSE").arg(QLatin1String(column));
    return parts.join(QStringLiteral(" AND "));
}
} // namespace

// Modes are not contact type codes: customer is mode 2 and owner mode 3. Mode 0 and unknown values
// give no condition and list everybody; mode 1 is handled by BuildContactSearchWhere.
QString TDataModuleContacts::DisplayModeWhere(int mode)
{
    QString condition;
    switch (mode) {
    case 2: condition = isSet("IsCustomer"); break;
    case 3: condition = isSet("IsVendor"); break;
    case 4: condition = isSet("IsDeveloper"); break;
    case 5: condition = isSet("IsSolicitor"); break;
    case 6: condition = isSet("IsSupplier"); break;
    case 7: condition = isSet("IsAgent"); break;
    case 8: condition = noType(); break;
    default: return QString();
    }
    // The spaces around the clause keep it apart from the join before it and the ORDER BY after
    // it. Mode 7 gives " WHERE Contacts.IsAgent = TRUE ".
    return QStringLiteral(" WHERE ") + condition + QLatin1Char(' ');
}

void TDataModuleContacts::BuildContactSearchWhere(const ContactSearchFields& fields, QString& sql, SqlParams& params)
{
    // Appends to the SQL it is given, which must not hold a WHERE yet: the first filled field adds
    // WHERE and later ones add AND. With type index 2 and last name "smi" the text asks for
    // IsCustomer and then for LastName LIKE "SMI%". With no field filled in, nothing is added.
    bool hasWhere = false;
    auto next = [&] {
        sql += hasWhere ? QStringLiteral(" AND") : QStringLiteral(" WHERE");
        hasWhere = true;
    };
    // The order of the search list, not that of the type codes: index 4 is IsAgent here, while
    // code 4 is IsSupplier. Index 7 means no type, and other values do not filter.
    static const char* const typeColumns[] = {"IsVendor", "IsCustomer", "IsSolicitor", "IsAgent", "IsDeveloper", "IsSupplier"};
    if (fields.typeIndex >= 1 && fields.typeIndex <= 6) {
        next();
        sql += QLatin1Char(' ') + isSet(typeColumns[fields.typeIndex - 1]) + QLatin1Char(' ');
    } else if (fields.typeIndex == 7) {
        next();
        sql += QLatin1Char(' ') + noType() + QLatin1Char(' ');
    }
    // Typed texts are bound; a typed "%" or "_" stays a wildcard.
    if (!fields.lastName.isEmpty()) {
        next();
        sql += QStringLiteral("  UPPER(Contacts.LastName) LIKE :SearchLastName");
        // Upper case on both sides makes the match ignore case, and the trailing "%" makes it a
        // prefix match: "smi" finds Smith but not Goldsmith.
        params.insert(QStringLiteral("SearchLastName"), fields.lastName.toUpper() + QLatin1Char('%'));
    }
    if (!fields.firstName.isEmpty()) {
        next();
        sql += QStringLiteral("  UPPER(Contacts.FirstName) LIKE :SearchFirstName");
        params.insert(QStringLiteral("SearchFirstName"), fields.firstName.toUpper() + QLatin1Char('%'));
    }
    // Trimmed before the test, so a field holding only spaces does not filter. The two name fields
    // are used as typed.
    const QString company = fields.company.trimmed();
    if (!company.isEmpty()) {
        next();
        sql += QStringLiteral(" Contacts.CompanyID IN  (SELECT CompanyID FROM Companies WHERE UPPER(Companies.CompanyName) LIKE "
                              ":SearchCompany)");
        params.insert(QStringLiteral("SearchCompany"), company.toUpper() + QLatin1Char('%'));
    }
}

void TDataModuleContacts::RefreshContactGrid()
{
    db();
    // The outer join keeps contacts without a company. The six flags have to be selected because
    // the calculated "Type" column reads them by name.
    QString sql = QStringLiteral(
        "SELECT Contacts.ContactID, Contacts.Title, Contacts.FirstName, Contacts.MiddleName, Contacts.LastName, "
        "Contacts.Name, Contacts.DearName, Contacts.PartnerName, Contacts.PartnerPhone, Contacts.PartnerMobile, "
        "Contacts.PartnerFax, Contacts.PartnerWorkPhone, Contacts.HomeStreet, Contacts.HomeCity, Contacts.HomeCounty, "
        "Contacts.HomeCountry, Contacts.HomePostcode, Contacts.HomePhone, Contacts.HomeFax, Contacts.HomeMobile, "
        "Contacts.HomeEmail, Contacts.CompanyID, Contacts.BusinessJobTitle, Contacts.BusinessDepartment, "
        "Contacts.BusinessOffice, Contacts.BusinessPhone, Contacts.BusinessPhone2, Contacts.BusinessFax, "
        "Contacts.BusinessMobile, Contacts.BusinessEmail, Contacts.IsVendor, Contacts.IsCustomer, Contacts.IsSolicitor, "
        "Contacts.IsSupplier, Contacts.IsDeveloper, Contacts.IsAgent, Contacts.ContactNotes, "
        "Companies.CompanyName AS Company, Companies.CompanyPhone AS CompanyPhone "
        "FROM Contacts LEFT OUTER JOIN Companies ON Companies.CompanyID = Contacts.CompanyID");
    SqlParams params;
    if (ContactsDisplayMode == 1)
        BuildContactSearchWhere(SearchFields, sql, params);
    else
        sql += DisplayModeWhere(ContactsDisplayMode);
    sql += ContactOrderBy;

    // The query is closed before its text changes, and the parameters are set after the SQL that
    // names them.
    QueryContactGrid->close();
    QueryContactGrid->setSql(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        QueryContactGrid->setParam(it.key(), it.value());
    QElapsedTimer timer;
    timer.start();
    QueryContactGrid->open();
    const qint64 ms = timer.elapsed();
    // Cleared only after opening has succeeded; if it throws, the list stays marked as out of
    // date.
    ContactsModified = false;
    if (windows.contactsWindowExists && windows.contactsWindowExists())
        emit contactGridRefreshed();
    if (DebugMode)
        emit contactStatusText((QueryContactGrid->canModify() ? QStringLiteral("Debug: Live (") : QStringLiteral("Debug: Canned ("))
                               + QString::number(ms) + QStringLiteral(" ms)"));
}

void TDataModuleContacts::RefreshContactGridIfModified(bool OnlyIfModified)
{
    // Passing false forces a refresh even when nothing is marked as changed.
    if (OnlyIfModified && !ContactsModified)
        return;
    // Only RefreshContactGrid builds the SQL. The branches below run the present text and
    // parameters again, so a new display mode or search needs RefreshContactGrid itself.
    if (!QueryContactGrid->isOpen()) {
        RefreshContactGrid();
        return;
    }
    emit contactGridBusy(true);
    // Sends the end signal from a destructor, so the window does not stay busy when the refresh
    // throws.
    struct Done {
        TDataModuleContacts* m;
        ~Done() { emit m->contactGridBusy(false); }
    } done{this};
    if (QueryContactGrid->canModify())
        QueryContactGrid->refresh();
    else {
        QueryContactGrid->close();
        QueryContactGrid->open();
    }
    ContactsModified = false;
}

void TDataModuleContacts::OpenSelectContactQuery(int ContactType)
{
    db();
    QString sql = QStringLiteral(
        "SELECT\r\n  Contacts.ContactID, Contacts.Name, Contacts.LastName, Contacts.FirstName, Contacts.CompanyID, "
        "Contacts.HomePhone, Contacts.BusinessPhone, Contacts.IsVendor, Contacts.IsCustomer, Contacts.IsSolicitor, "
        "Contacts.IsSupplier, Contacts.IsDeveloper, Contacts.IsAgent, Companies.CompanyName, Companies.CompanyPhone\r\n"
        "FROM\r\n  Contacts LEFT OUTER JOIN Companies ON Companies.CompanyID = Contacts.CompanyID");
    // Only these four types narrow the list; suppliers, developers and unknown codes offer all
    // contacts.
    switch (ContactType) {
    case ctOwner:
    case ctCustomer:
    case ctLegalRepresentative:
    case ctAgent:
        sql += QStringLiteral("\r\nWHERE\r\n  Contacts.%1 = TRUE").arg(ContactTypeFlagColumn(ContactType));
        break;
    default:
        break;
    }
    // The shared ORDER BY starts with a space for the grid's SQL, which is not needed after a line
    // break.
    sql += QStringLiteral("\r\n") + ContactOrderBy.trimmed();
    QuerySelectContact->close();
    QuerySelectContact->setSql(sql);
    QuerySelectContact->open();
}

void TDataModuleContacts::CloseCompaniesIfUnused()
{
    // The two tests differ: the companies window counts while it exists, the contacts window from
    // the moment it was ever created. A callback that is not installed counts as no window.
    const bool companies = windows.companiesWindowExists && windows.companiesWindowExists();
    const bool contacts = windows.contactsWindowEverCreated && windows.contactsWindowEverCreated();
    if (!companies && !contacts && QueryAllCompanies->isOpen())
        QueryAllCompanies->close();
}

void TDataModuleContacts::GetDisplayedContactIDs(TDynamicIntegerArray& ids) const
{
    // Without the window the caller's array is left as it was. The print callbacks pass in a new,
    // empty one, so they report no contacts in that case.
    if (windows.contactsWindowExists && windows.contactsWindowExists() && windows.displayedContactIDs)
        ids = windows.displayedContactIDs();
}

void TDataModuleContacts::GetDisplayedCompanyIDs(TDynamicIntegerArray& ids) const
{
    if (windows.companiesWindowExists && windows.companiesWindowExists() && windows.displayedCompanyIDs)
        ids = windows.displayedCompanyIDs();
}

// ---- Look-ups ----

QString TDataModuleContacts::GetContactName(int contactID)
{
    return db().stringValue(QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = :ID"), {{QStringLiteral("ID"), contactID}});
}

QString TDataModuleContacts::GetContactEmail(int contactID)
{
    return db()
        .stringValue(QStringLiteral("SELECT HomeEmail FROM Contacts WHERE ContactID = :ID"), {{QStringLiteral("ID"), contactID}})
        .trimmed();
}

void TDataModuleContacts::GetContactTextFieldNames(QStringList& List)
{
    List.clear();
    const TableDef& def = contactsTable();
    // Goes by the columns the database really has and keeps those the schema knows as text, in the
    // schema's spelling. A column unknown to the schema is skipped.
    for (const QString& column : db().columns(QStringLiteral("Contacts"))) {
        const ColumnDef* c = def.column(column);
        if (c && c->isText())
            List << c->name;
    }
}

QStringList TDataModuleContacts::StoredContactEmailAddresses(int ContactID)
{
    QStringList list;
    const SqlRows rows = db().select(QStringLiteral("SELECT HomeEmail, BusinessEmail FROM Contacts WHERE ContactID = :ID"),
                                     {{QStringLiteral("ID"), ContactID}});
    if (!rows.isEmpty())
        for (const QVariant& v : rows.rows.first()) {
            // Home comes before business, so the result holds at most two addresses. Blank or
            // malformed ones are left out, and a contact that does not exist gives an empty list.
            const QString address = v.toString().trimmed();
            if (IsEmailAddress(address))
                list << address;
        }
    return list;
}

void TDataModuleContacts::GetContactEmailAddresses(int ContactID, QStringList& List)
{
    List = StoredContactEmailAddresses(ContactID);
    if (List.isEmpty()) {
        ShowWarning(QStringLiteral("Unabled to email contact. No email addresses found."));
        return;
    }
    // One address is used without asking. With two the user chooses, and a cancelled choice
    // empties the list, which EmailContact takes as a sign to stop.
    if (List.size() == 2) {
        QStringList chosen = List;
        if (!requireDialogs().selectEmailAddresses(chosen))
            chosen.clear();
        List = chosen;
    }
}

void TDataModuleContacts::EmailContact(int ContactID)
{
    // Checked first, so the user is not asked to choose an address that could not be handed on.
    if (!sendMapiMail)
        throw EInternalError(QStringLiteral("Internal error: No mail hand-off installed in TDataModuleContacts.EmailContact()"));
    // A contact another copy deleted has no address left to write to.
    if (!ContactStillExists(ContactID))
        return;
    QStringList addresses;
    GetContactEmailAddresses(ContactID, addresses);
    if (addresses.isEmpty())
        return;
    // The mail program as last saved, by this copy or another.
    FollowSavedEmailOptions();
    sendMapiMail(addresses);
}

// ---- Scratch query ----

void TDataModuleContacts::OpenQueryExec(const QString& sql, const SqlParams& params)
{
    db();
    // There is one scratch query for all callers, so opening it ends whatever result was still
    // being read. The rows stay available until CloseQueryExec or the next use.
    QueryExec->close();
    QueryExec->setSql(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        QueryExec->setParam(it.key(), it.value());
    QueryExec->open();
}

void TDataModuleContacts::CloseQueryExec() { QueryExec->close(); }

int TDataModuleContacts::ExecSQL(const QString& sql, const SqlParams& params)
{
    // Also ends a result opened by OpenQueryExec, so rows still needed must be read before a
    // statement is run.
    QueryExec->close();
    return db().exec(sql, params);
}

// ---- Photos ----

QString TDataModuleContacts::ContactPhotosFolder() const
{
    TDataMod* dm = dataMod();
    // The data module's folder applies only once it has a data location; until then the global
    // default path is used.
    if (dm && !dm->dataLocation().isEmpty())
        return dm->ContactImagesFolder();
    return ContactImagesFolderPath;
}

QString TDataModuleContacts::GetContactPhotoFullPath(const QString& StoredName) const
{
    return BuildImagePath(ContactPhotosFolder(), StoredName);
}

void TDataModuleContacts::requireEditContact(const char* operation)
{
    // Photo methods work on the row in QueryEditContact, so they may be called only while a
    // contact is open there. The operation name is used for the message alone.
    if (!QueryEditContact->isOpen() || QueryEditContact->isEmpty())
        throw EInternalError(QStringLiteral("Internal error: No contact open in TDataModuleContacts.%1()").arg(QLatin1String(operation)));
}

void TDataModuleContacts::trashPhotoFile(const QString& path)
{
    if (path.isEmpty())
        return;
    // Only a plain file inside the photos folder, never a folder or a link.
    const QFileInfo fi(path);
    // A file that has already gone ends here quietly, so a path may be passed in twice.
    if (!fi.isFile() || fi.isSymLink())
        return;
    // Canonical paths resolve links and "..", so the same folder spelled in two ways matches,
    // while a path leading elsewhere does not.
    if (QFileInfo(fi.absolutePath()).canonicalFilePath() != QFileInfo(ContactPhotosFolder()).canonicalFilePath())
        return;
    MoveToTrash(path);
}

void TDataModuleContacts::finishPhotoEdits(bool kept)
{
    // Say the row names a.jpg and b.jpg is loaded: b.jpg waits in the cancel list and a.jpg in the
    // post list. Saving trashes a.jpg, cancelling trashes b.jpg. Both lists are emptied first, so
    // the later call from afterClose finds nothing to do.
    const QStringList drop = kept ? photosToTrashOnPost_ : photosToTrashOnCancel_;
    photosToTrashOnPost_.clear();
    photosToTrashOnCancel_.clear();
    for (const QString& path : drop)
        trashPhotoFile(path);
}

void TDataModuleContacts::LoadContactPhoto(const QString& FileName)
{
    requireEditContact("LoadContactPhoto");
    const QString folder = ContactPhotosFolder();
    if (!QFileInfo(folder).isDir())
        throw VornException(QStringLiteral("Database images folder %1 does not exist.").arg(QDir::toNativeSeparators(folder)));
    // Backslashes are turned round so that the file name is found in a Windows path on other
    // systems as well.
    const QString name = QFileInfo(QString(FileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw VornException(QStringLiteral("Unable to load contact photo \"%1\".").arg(FileName));
    // Must be read before the field is set below, as it is the only way to the file being
    // replaced.
    const QString previous = GetContactPhotoFullPath(QueryEditContact->asString(QStringLiteral("ContactPhotoFileName")));
    // The stored file stays untouched until the contact is saved: a new photo
    // always gets a free name, even when it is named like the current one.
    QString target = withSlash(folder) + name;
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(FileName).canonicalFilePath() && !QFileInfo(target).isSymLink())
        return;   // the stored photo itself: nothing to do
    // The target goes in as the wished path and comes back as the one really used. If nothing is
    // stored, the row has not been put into edit state and stays as it was.
    if (!StoreImageAsNewFile(FileName, target, QString(), target))
        return;
    if (!QueryEditContact->isEditing())
        QueryEditContact->edit();
    photosToTrashOnCancel_ << target;
    if (!previous.isEmpty() && previous != target) {
        // With a.jpg stored, loading b.jpg and then c.jpg trashes b.jpg at once. That leaves c.jpg
        // to drop on cancel and a.jpg to drop on save.
        if (photosToTrashOnCancel_.contains(previous)) {
            // A photo loaded earlier in this edit that nothing refers to.
            photosToTrashOnCancel_.removeAll(previous);
            trashPhotoFile(previous);
        } else if (!photosToTrashOnPost_.contains(previous)) {
            photosToTrashOnPost_ << previous;
        }
    }
    // Only the file name is stored. The folder is added when the photo is read, so the data can be
    // moved to another place.
    QueryEditContact->setValue(QStringLiteral("ContactPhotoFileName"), QFileInfo(target).fileName());
}

void TDataModuleContacts::ClearContactPhoto()
{
    requireEditContact("ClearContactPhoto");
    // The same bookkeeping as in LoadContactPhoto without a new file: a photo loaded during this
    // edit is trashed now, while the stored one waits for the save so that a cancel can still keep
    // it.
    const QString previous = GetContactPhotoFullPath(QueryEditContact->asString(QStringLiteral("ContactPhotoFileName")));
    if (!QueryEditContact->isEditing())
        QueryEditContact->edit();
    if (!previous.isEmpty()) {
        if (photosToTrashOnCancel_.contains(previous)) {
            photosToTrashOnCancel_.removeAll(previous);
            trashPhotoFile(previous);
        } else if (!photosToTrashOnPost_.contains(previous)) {
            photosToTrashOnPost_ << previous;
        }
    }
    QueryEditContact->setValue(QStringLiteral("ContactPhotoFileName"), QString());
}

void TDataModuleContacts::ViewContactPhoto()
{
    requireEditContact("ViewContactPhoto");
    if (!showImageViewer)
        throw EInternalError(QStringLiteral("Internal error: No image viewer installed in TDataModuleContacts.ViewContactPhoto()"));
    showImageViewer(GetContactPhotoFullPath(QueryEditContact->asString(QStringLiteral("ContactPhotoFileName"))),
                    QueryEditContact->asString(QStringLiteral("Name")));
}

void TDataModuleContacts::SaveContactPhotoAs()
{
    requireEditContact("SaveContactPhotoAs");
    const QString stored = QueryEditContact->asString(QStringLiteral("ContactPhotoFileName"));
    const QString path = GetContactPhotoFullPath(stored);
    const QFileInfo fi(path);
    // If no path can be built from the stored name, the message shows that name instead of an
    // empty path.
    if (path.isEmpty() || !fi.isFile())
        throw VornException(QStringLiteral("Contact photo file %1 does not exist.").arg(path.isEmpty() ? stored : path));
    const QString target = requireDialogs().savePictureFileName(QStringLiteral("Save contact photo"),
                                                                QStringLiteral("All Files (*.*)|*.*"), path);
    // No file name means that the user cancelled.
    if (target.isEmpty())
        return;
    CopyFileReplacing(path, target);
}

// ---- Database check ----

void TDataModuleContacts::RepairContactsTable()
{
    // Errors are shown to the user and not passed on, so the caller carries on even if the check
    // fails. The two statements share a transaction and take effect together.
    try {
        DbConnection& c = db();
        Transaction t(c);
        // Works in one direction only: an agent row sets the flag, but a flag without an agent row
        // is left as it is.
        c.exec(QStringLiteral("UPDATE   Contacts SET   IsAgent = TRUE WHERE   ContactID IN (     SELECT DISTINCT ContactID FROM Agents);"));
        c.exec(QStringLiteral("DELETE FROM Contacts WHERE ContactID IS NULL;"));
        t.commit();
    } catch (const std::exception& e) {
        // The program's own exceptions carry a class name and a message; for others the standard
        // text is used.
        const auto* v = dynamic_cast<const VornException*>(&e);
        ShowError(QStringLiteral("Cannot check contacts table integrity.\r\nException %1: %2")
                      .arg(v ? v->className() : QStringLiteral("Exception"), v ? v->message() : QString::fromUtf8(e.what())));
    }
}

void TDataModuleContacts::DeleteUnusedContactPhotos()
{
    // Names are kept in lower case and looked up the same way, so a difference in case does not
    // make a used photo look unused. A photo loaded in an edit that is not yet saved is named by
    // no row and counts as unused.
    QSet<QString> used;
    db().forEachRow(QStringLiteral("SELECT ContactPhotoFileName FROM Contacts;"), {}, [&](const QVariantList& row) {
        const QString path = GetContactPhotoFullPath(row.value(0).toString());
        if (!path.isEmpty())
            used.insert(QFileInfo(path).fileName().toLower());
    });
    const QDir folder(ContactPhotosFolder());
    if (!folder.exists())
        return;
    // Hidden and system files are included, but subfolders are not listed, so their contents stay
    // untouched.
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        if (!fi.isFile() || fi.isSymLink())
            continue;
        if (!used.contains(fi.fileName().toLower()))
            trashPhotoFile(fi.filePath());
    }
}

// ---- Debug menu ----

bool TDataModuleContacts::InsertRandomContacts(int Count)
{
    // The prompt is set to No, because going on deletes all contacts.
    if (!AskYesNo(QStringLiteral("All contacts will be deleted and replaced by %1 test contacts.\n\nDo you want to continue?").arg(Count),
                  PromptNo))
        return false;
    DbConnection& c = db();
    {
        Transaction t(c, Transaction::RequireOutermost);
        c.exec(QStringLiteral("INSERT INTO ContactKey (LastKey) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM ContactKey)"));
        // IDs continue after every ID ever given, as for any new contact.
        const qint64 base = qMax(c.intValue(QStringLiteral("SELECT MAX(ContactID) FROM Contacts")),
                                 c.intValue(QStringLiteral("SELECT MAX(LastKey) FROM ContactKey")));
        // The base is worked out before this, while the old IDs can still be read. With a largest
        // ID of 40 and LastKey 57 the base is 57, so ten test contacts get 58 to 67.
        c.exec(QStringLiteral("DELETE FROM Contacts"));
        int lastPercent = -1;
        for (int i = 1; i <= Count; ++i) {
            const QString first = QStringLiteral("First%1").arg(i);
            const QString last = QStringLiteral("Last%1").arg(i);
            c.exec(QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, LastName, Name, IsVendor, IsCustomer, IsSolicitor, "
                                  "IsSupplier, IsDeveloper, IsAgent) VALUES (:ID, :F, :L, :N, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE)"),
                   {{QStringLiteral("ID"), base + i},
                    {QStringLiteral("F"), first},
                    {QStringLiteral("L"), last},
                    {QStringLiteral("N"), ComposeContactName(ContactNameOrder, first, QString(), last)}});
            // The product is computed in 64 bits, since i times 100 would overflow an int from
            // about 21 million on. Text is sent only when the percentage changes: with 1000
            // contacts that is once at the first row and then at every tenth.
            const int percent = Count > 0 ? int(qint64(i) * 100 / Count) : 100;
            if (percent != lastPercent) {
                lastPercent = percent;
                emit contactStatusText(QString::number(percent) + QLatin1Char('%'));
            }
        }
        // The inserts used their own numbers without drawing from the counter, so it is brought up
        // to the last one in the same transaction.
        setContactLastKey(int(base + Count));
        t.commit();
    }
    RefreshContactGrid();
    return true;
}
