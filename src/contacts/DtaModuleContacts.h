#pragma once
// The contacts data module: the tables Contacts, Companies, ContactKey and
// CompanyKey, the queries that the contacts and companies windows, the details
// dialogs and the pickers are bound to, and every operation other parts use on
// contacts: picking, showing, creating and deleting contacts and companies,
// contact types, photos, e-mail addresses, names and salutations, the import
// of one contact and two steps of the database check.
//
// All SQL runs on the property database of TDataMod with bound values. Dialogs
// are reached through ContactDialogs; the contacts and companies windows
// connect to the signals and fill in ContactWindowLinks.

#include "Dataset.h"
#include "Globals.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class ContactImportRun;
struct ContactImportColumns;
class ContactImportUtf8Row;
class DbConnection;
class TDataMod;

// The contact types (one code set for AddContactType, CreateContact, the pickers).
enum TContactType : quint8 {
    ctNone = 0,
    ctOwner = 1,
    ctCustomer = 2,
    ctLegalRepresentative = 3,
    ctSupplier = 4,
    ctDeveloper = 5,
    ctAgent = 6,
};
// The flag column of a type code; empty for any other code.
QString ContactTypeFlagColumn(int contactType);

// The class of the exception DeleteContact raises for a contact it may not
// delete; its message is the text the user is told.
inline const QString ContactInUseClass = QStringLiteral("EContactInUse");

// Which rows the contacts grid holds: 0 all, 1 search results, 2 customers,
// 3 owners, 4 developers, 5 legal representatives, 6 suppliers, 7 agents,
// 8 none of the six types.
extern quint8 ContactsDisplayMode;

// The search panel of the contacts window (display mode 1). typeIndex: 0 any,
// 1 owners, 2 customers, 3 legal representatives, 4 agents, 5 developers,
// 6 suppliers, 7 others.
struct ContactSearchFields {
    int typeIndex = 0;
    QString lastName;
    QString firstName;
    QString company;
};

// What the contacts and companies windows supply while they exist.
struct ContactWindowLinks {
    std::function<bool()> contactsWindowExists;
    std::function<bool()> companiesWindowExists;
    std::function<bool()> contactsWindowEverCreated;
    // The grids' data rows in display order.
    std::function<TDynamicIntegerArray()> displayedContactIDs;
    std::function<TDynamicIntegerArray()> displayedCompanyIDs;
};

// Answers of the import duplicate question kept between contacts.
enum TImportAnswer { iaAsk = -1, iaNone = 0, iaYes = 1, iaNo = 2, iaNoToAll = 3, iaYesToAll = 4 };

class TDataModuleContacts : public QObject {
    Q_OBJECT
public:
    explicit TDataModuleContacts(QObject* parent = nullptr);
    ~TDataModuleContacts() override;

    // The data module whose database is used; the global DataMod by default.
    void attachDataMod(TDataMod* dataMod);
    TDataMod* dataMod() const;
    DbConnection& db() const;

    // ---- Datasets ----
    Dataset *QueryContactGrid, *QueryEditContact, *QueryCompany, *QueryEditCompany, *QueryAllCompanies,
        *QuerySelectContact, *QueryContactKey, *QueryCompanyKey, *QueryExec;
    QList<Dataset*> queries() const;

    // ---- State ----
    bool ContactsModified = false;
    int ImportAnswer = 0;
    // The import run under way, whose batch ImportContact joins; null outside one.
    ContactImportRun* importRun = nullptr;
    ContactSearchFields SearchFields;
    ContactWindowLinks windows;
    // Hand-offs to other parts; empty (and the commands disabled) until installed.
    std::function<void(const QStringList& addresses)> sendMapiMail;
    std::function<void(const QString& fileName, const QString& caption)> showImageViewer;
    bool canEmailContact() const { return bool(sendMapiMail); }
    bool canViewContactPhoto() const { return bool(showImageViewer); }

    // ---- Identifiers ----
    int NewContactID();
    // Raises the contact counter to the largest ID in use (the first half of
    // NewContactID); an import does it once per batch, whose lock keeps others out.
    void RaiseContactKey();
    int NewCompanyID();

    // ---- Pickers and dialogs (picker result: the chosen ID, -1 for none,
    // the ID passed in when cancelled) ----
    int SelectContact(int ContactID, int ContactType);
    int SelectCompany(int CompanyID);
    void ShowContactDetails(int ContactID);
    void ShowCompanyDetails(int CompanyID);
    int CreateContact(int ContactType);
    int CreateCompany();
    // What the companies window and the company picker run: the dialog, then
    // the companies list reloaded with that company current.
    void CreateCompanyInList();
    void ShowCompanyDetailsInList(int CompanyID);

    // ---- Changes ----
    // Raises ContactInUseClass, the transaction rolled back, while the
    // contact's agent row or a branch still names it (ContactDeleteRefusal).
    void DeleteContact(int ContactID);
    // False, after saying so and refreshing the grid, when another copy has
    // deleted the contact.
    bool ContactStillExists(int ContactID);
    // The same for a company, refreshing the companies list; the contacts
    // list, which names the company beside its contacts, is read again when
    // the user returns to it.
    bool CompanyStillExists(int CompanyID);
    // The company a contact's saved row links to (null for none).
    QVariant StoredCompanyOfContact(int ContactID);
    void DeleteCompany(int CompanyID, bool DeleteContacts);
    // Photos of contacts deleted inside a caller's transaction: trashed once
    // it has committed (a file that a row still names is kept).
    void TrashDeletedContactPhotos();
    void AddContactType(int ContactID, int ContactType, bool AddAgentRow);
    void EnsureAgentRow(int ContactID);
    bool IsContactInAgents(int ContactID);
    int CountCompanyContacts(int CompanyID);
    void SetContactsModified() { ContactsModified = true; }

    // ---- Grid, search and picker list ----
    static QString ContactTypeLetters(bool vendor, bool customer, bool solicitor, bool supplier, bool developer, bool agent);
    // The WHERE clause of a display mode other than 1 (empty for 0 and unknown modes).
    static QString DisplayModeWhere(int mode);
    // Appends the conditions of the search panel to sql and their values to params.
    static void BuildContactSearchWhere(const ContactSearchFields& fields, QString& sql, SqlParams& params);
    void RefreshContactGrid();
    void RefreshContactGridIfModified(bool OnlyIfModified);
    void OpenSelectContactQuery(int ContactType);
    void CloseCompaniesIfUnused();
    // Left unchanged while the window does not exist.
    void GetDisplayedContactIDs(TDynamicIntegerArray& ids) const;
    void GetDisplayedCompanyIDs(TDynamicIntegerArray& ids) const;

    // ---- Look-ups ----
    // Contacts.Name of the contact; empty when there is none.
    QString GetContactName(int contactID);
    // Contacts.HomeEmail, trimmed; empty when there is none.
    QString GetContactEmail(int contactID);
    void GetContactTextFieldNames(QStringList& List);
    void GetContactEmailAddresses(int ContactID, QStringList& List);
    // The contact's home and business addresses that are addresses, without asking.
    QStringList StoredContactEmailAddresses(int ContactID);
    void EmailContact(int ContactID);

    // ---- Scratch query ----
    void OpenQueryExec(const QString& sql, const SqlParams& params = {});
    void CloseQueryExec();
    int ExecSQL(const QString& sql, const SqlParams& params = {});

    // ---- Photos of the contact in QueryEditContact ----
    QString GetContactPhotoFullPath(const QString& StoredName) const;
    QString ContactPhotosFolder() const;
    void LoadContactPhoto(const QString& FileName);
    void ClearContactPhoto();
    void ViewContactPhoto();
    void SaveContactPhotoAs();

    // ---- Database check ----
    void RepairContactsTable();
    void DeleteUnusedContactPhotos();

    // ---- Debug menu ----
    // Asks first; false when the user said No.
    bool InsertRandomContacts(int Count);

    // ---- Names and salutations ----
    static QString ComposeContactName(int Order, const QString& FirstName, const QString& MiddleName, const QString& LastName);
    static QString ComposeDearName(int Style, const QString& Title, const QString& FirstName, const QString& MiddleName,
                                   const QString& LastName, const QString& PartnerFirstName);
    static void GetDisplayNameSuggestions(QStringList& List, const QString& Current, const QString& FirstName,
                                          const QString& MiddleName, const QString& LastName);
    static void GetDearNameSuggestions(QStringList& List, const QString& Current, const QString& FirstName,
                                       const QString& MiddleName, const QString& LastName, const QString& Title,
                                       const QString& PartnerFirstName);
    static int DetectNameOrder(const QString& Current, const QString& FirstName, const QString& MiddleName,
                               const QString& LastName);
    static int DetectDearNameStyle(const QString& Current, const QString& Title, const QString& FirstName,
                                   const QString& MiddleName, const QString& LastName, const QString& PartnerFirstName);
    void SetContactNameOrder();

    // ---- Import of one contact ----
    // Values: "Column=Value" lines. Never raises: a failure is reported and
    // the caller goes on. Returns the contact's ID, or -1 when skipped or failed.
    // Besides the text columns of Contacts a line "CompanyName=..." names the
    // contact's company, found by name (letter case ignored) or created.
    int ImportContact(QStringList& Values);
    // The same for values in the order of columns resolved once (an import run's rows).
    int ImportContactRow(const ContactImportColumns& columns, QStringList& values);
    // The same for values in UTF-8, bound as they are (an address book's cards).
    int ImportContactRow(const ContactImportColumns& columns, ContactImportUtf8Row& values);
    void ResetImportAnswer() { ImportAnswer = iaAsk; }
    int FindContactByName(const QString& FirstName, const QString& MiddleName, const QString& LastName);
    // Raises the contact counter to id (an import batch's last new contact).
    void RaiseContactKeyTo(int id) { setContactLastKey(id); }

signals:
    // The contacts window's status panel (debug timings, progress).
    void contactStatusText(const QString& text);
    // The grid was rebuilt: the contacts window focuses its first row.
    void contactGridRefreshed();
    void contactGridBusy(bool busy);
    void contactGridDataChanged();
    void companiesDataChanged();

private:
    void setContactLastKey(int id);
    void openEditContact(int contactID);
    void openEditCompany(int companyID);
    void requireEditContact(const char* operation);
    void finishPhotoEdits(bool kept);
    void trashPhotoFile(const QString& path);
    void deleteContactRows(int contactID);
    void deleteCompanyRow(int companyID);
    bool dialogResult(Dataset* query, bool confirmed);
    bool contactGridShowsStoredCompany(int contactID);

    TDataMod* dataMod_ = nullptr;
    // Photo files waiting for the edited contact to be kept or dropped.
    QStringList photosToTrashOnPost_;
    QStringList photosToTrashOnCancel_;
    QStringList deletedPhotos_;
    bool gridOpenBeforeClose_ = false;
    bool companiesOpenBeforeClose_ = false;
    // Companies made from inside the contact dialog that CreateContact shows.
    bool creatingContact_ = false;
    QList<int> companiesCreatedInContact_;
};

// The one instance, set while it exists.
extern TDataModuleContacts* DataModuleContacts;

// The schema upgrade composes salutations with ComposeDearName in DearNameStyle.
void InstallContactUpgradeHooks();
