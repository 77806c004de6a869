#pragma once
#include <QDateTime>
// The enquiries data module: the enquiry tables, the enquiry list and its
// display modes, the hotlist of the current enquiry, the edited enquiry, the
// outbox rows of a response run, and matching enquiries with properties.
//
// All SQL runs on the property database of TDataMod with bound values. The
// windows (enquiries window, new-enquiry wizard, progress windows) are not
// known here: they connect to the signals and install the hooks below.

#include "Dataset.h"
#include "Globals.h"

#include <QDate>
#include <QObject>
#include <QVariant>
#include <QString>
#include <QStringList>
#include <QHash>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class DbConnection;
class TDataMod;
class TDataModProperties;
class TFormReports;

// The open new-enquiry wizard as this module sees it.
class EnquiryWizardLink {
public:
    virtual ~EnquiryWizardLink() = default;
    virtual void show() = 0;
    virtual QStringList hotlistItems() const = 0;
    virtual void addHotlistItem(const QString& item) = 0;
    virtual void showSecondPage() = 0;
};

// The progress window of a match run; the UI installs one (ui/EnquiryMatchProgress).
// Without one, a run shows nothing and cannot be cancelled.
struct EnquiryMatchProgress {
    // batch: a window with a total and a sub bar.
    std::function<void(bool batch, const QString& caption, const QString& text)> show;
    std::function<void(int position)> setPosition;                       // the single bar or the sub bar
    std::function<void(const QString& text, int position)> setTotal;     // batch only
    std::function<void(const QString& text)> setSubText;                 // batch only
    std::function<bool()> cancelPressed;
    std::function<void()> close;
};

// What the new-enquiry wizard writes at Finish.
struct NewEnquiryData {
    int customerID = -1;   // below 0: a new contact from the fields below
    QString title, firstName, middleName, lastName, dearName, homePhone, workPhone, homeFax, workFax, mobile, email,
        street, city, postcode, county, country;
    bool matchMinPrice = false, matchMaxPrice = false;
    double minPrice = 0, maxPrice = 0;
    bool matchMinBedrooms = false, matchMaxBedrooms = false;
    int minBedrooms = 0, maxBedrooms = 0;
    // An area bound as typed: matched only when its box is ticked and its text
    // is a number; the unit is NULL when none was chosen.
    struct Area {
        bool match = false;
        QString text;
        QVariant unitID;
    };
    Area minFloor, maxFloor, minPlot, maxPlot;
    bool matchMarkets = false, matchLocations = false;
    QList<int> marketIDs, locationIDs;
    bool sendByEmail = false, sendByPostalMail = false;
    int emailTypeIndex = 0;
    bool deleteOnDate = true;
    QDate deletionDate;
    QString source, type;   // names; empty for none
    QVariant agentID;
    QList<int> hotlist;
};

// The search fields of the enquiries window (display mode 1).
struct EnquirySearchFields {
    QString enquiryID;
    QString lastName;
    QString firstName;
    QString matchingPropertyID;
    void clear() { *this = EnquirySearchFields(); }
};

// The state of the enquiry list: 0 all, 1 search results, 2 never answered,
// and the two parts of its SQL with the values bound to its WHERE part (its
// rows are ordered newest first as they are read).
extern quint8 EnquiriesDisplayMode;
extern QString EnquiriesSelectSQL, EnquiriesWhereSQL;
extern SqlParams EnquiriesWhereParams;

class TDataModuleEnquiries : public QObject {
    Q_OBJECT
public:
    explicit TDataModuleEnquiries(QObject* parent = nullptr);
    ~TDataModuleEnquiries() override;

    // The modules used; the globals DataMod and DataModProperties by default.
    void attachDataMod(TDataMod* dataMod);
    // Changes of properties show in the enquiry list and the hotlist.
    void attachProperties(TDataModProperties* properties);
    TDataMod* dataMod() const;
    TDataModProperties* properties() const;
    // The enquiry sources lookup on the open database (the lookup lists editor).
    Dataset* enquirySources()
    {
        connectDatasets();
        return QueryAllEnquirySources;
    }
    DbConnection& db() const;

    // ---- Datasets ----
    Dataset *QuerySelectEnquiries, *QueryEnquiryProperties, *QueryEditEnquiry, *QueryEnquiryCustomer,
        *QueryAllContacts, *QueryEnquiryLocations, *QueryEnquiryMarkets, *QueryEnquiryKey, *QueryEmail,
        *QueryEnquiriesPrintQueue, *QueryAllEnquiryTypes, *QueryAllEnquirySources, *QueryAllUnitsArea,
        *QueryUnitsAreaSmall, *QueryExec;
    QList<Dataset*> queries() const;
    // The enquiry list is open while the enquiries window shows it.
    bool isListOpen() const { return QuerySelectEnquiries->isOpen(); }
    // EnquiryID of the current list row; 0 when the list is closed, empty or the ID is NULL.
    int currentEnquiryID() const;
    // False, after saying so and refreshing the list, when another copy has
    // deleted the current enquiry.
    bool CurrentEnquiryStillExists();
    // False, after saying so and refreshing the lists, when another copy has
    // deleted the current hotlist row's property (or, with rowToo, taken the
    // property off this enquiry's hotlist) since the hotlist was read.
    bool CurrentHotlistPropertyStillExists(bool rowToo);
    // Whether the enquiry is stored, without telling anyone.
    bool EnquiryStored(int EnquiryID);
    // The enquiry as the database holds it now (all its columns), with its
    // customer's and agent's names and address as another copy may have
    // changed them since the list was read; no row when the enquiry is gone.
    SqlRows EnquiryRowNow(int EnquiryID);

    // ---- Services ----
    int NextEnquiryKey();
    int ExecEnquirySQL(const QString& sql, const SqlParams& params = {});
    QString QueryFirstValue(const QString& sql, const SqlParams& params = {});

    // ---- The enquiry list ----
    EnquirySearchFields SearchFields;
    void OpenEnquiryList();
    // Appends the search conditions of SearchFields (and their values).
    void BuildEnquirySearchWhere(QString& sql, SqlParams& params);
    void RefreshEnquiries();
    // The enquiries grid's data rows in display order; the window installs it.
    std::function<TDynamicIntegerArray()> displayedEnquiryIDs;
    TDynamicIntegerArray GetDisplayedEnquiryIDs() const;

    // ---- Enquiries ----
    // The open wizard (null when none) and how to make one.
    EnquiryWizardLink* FormEnquiryWizard = nullptr;
    std::function<EnquiryWizardLink*()> createWizard;
    void CreateEnquiry();
    void wizardClosed() { FormEnquiryWizard = nullptr; }
    void DeleteEnquiry(int EnquiryID);
    void DeleteCustomerEnquiries(int ContactID);
    int CountCustomerEnquiries(int ContactID);
    void GetCustomerEnquiryIDs(int ContactID, QStringList& list);
    // EnquiryID below 0: any enquiry counts.
    bool CustomerHasOtherEnquiries(int ContactID, int EnquiryID);
    static int GetEnquiryEmailTypeFromCombo(int ItemIndex);

    // ---- Hotlists ----
    void AddPropertyToCurrentEnquiry(int PropertyID, bool Promoted);
    void AddPropertiesToHotlist(const TDynamicIntegerArray& PropertyIDs, bool NoRefresh);
    // The main window's "All Displayed" hotlist command.
    void AddAllDisplayedToHotlist();
    void AddHotlistProperty(int EnquiryID, int PropertyID);
    void AddToWizardHotlist(int PropertyID);
    bool AskCreateEnquiryIfNone();
    bool ConfirmAddToHotlist(int EnquiryID);
    void RemoveHotlistProperty();
    void RemoveAllHotlistProperties();
    void RemoveHotlistPropertiesByStatus(const QList<int>& PropertyStatusIDs);
    TDynamicIntegerArray GetHotlistPropertyIDs(int EnquiryID);
    // The condition on an EnquiryProperties row that it is on its hotlist:
    // rows of a Match All that has not finished (or whose copy died) are not
    // yet, so that a run shows all its rows at once or none. What decides
    // whether a match is new still counts them, so that nothing is doubled.
    static QString FinishedHotlistRow();
    // Adds the properties missing from the enquiry's hotlist; returns how many were added.
    int InsertHotlistRows(int EnquiryID, const TDynamicIntegerArray& PropertyIDs);
    int InsertHotlistRows(const QList<int>& EnquiryIDs, int PropertyID);

    // ---- Outbox (rows of this running copy only) ----
    void EmptyOutbox();
    void QueueEnquiryEmail(int EnquiryID, const QString& To, const QString& Subject, const QString& Body,
                           const QString& Attachments);
    void QueueEnquiryPrint(int EnquiryID, const QString& CustomerName, int PropertyCount);
    void OpenOutbox();
    // The outbox window's text for an Emails.Attachments value.
    static QString AttachmentFiles(const QString& attachments);
    // Prints the response letter of each print-queue row with the default
    // enquiry template (the print dialog for the first only), stamps its last
    // response and deletes the row; stops at the first row not printed. A row
    // whose enquiry another copy deleted is dropped unprinted, and the user
    // told once. Printed to a file, every letter goes into that one file, and
    // the rows are stamped once it is written. Returns the number of rows
    // printed.
    int PrintEnquiryQueue();
    // How one queue row is printed on the run's one report host (its printer
    // chosen at the first row); by default TFormReports.PrintDefaultTemplate.
    std::function<bool(TFormReports& host, bool showPrintDialog)> printQueueRow;
    // False, after dropping the queue row, when another copy deleted the
    // row's enquiry: its letter would come out without a customer.
    bool KeepPrintQueueRow(int EnquiryID);
    // The PDF listing of the enquiry's hotlist.
    void CreateEnquiryResponseReport(int EnquiryID, const QString& TemplateName, int PDFQuality, const QString& FileName);
    // Stamps now as the enquiry's last response. A failure rolls back and is
    // reported (unless quiet); false then.
    bool SetEnquiryLastResponse(int EnquiryID, bool quiet = false);
    // A response went out: stamps the enquiry's last response and removes its
    // outbox row (EmailID), or with EmailID 0 this copy's print-queue rows of
    // the enquiry, in one short transaction. A failure rolls back and is
    // reported (unless quiet); false then.
    // A response whose stamp failed is remembered as sent: an e-mail is never
    // listed to go again (SentAwaitingStamp), a letter never printed again
    // (LetterAwaitingStamp), and its stamp is applied, with the time it went,
    // at the next chance (ApplySentStamps).
    // declined, when given, tells whether the user chose not to wait for
    // another copy's write.
    bool ResponseSent(int EnquiryID, int EmailID, bool quiet = false, bool* declined = nullptr);
    // Whether the outbox row went already and only its stamp is to be made.
    bool SentAwaitingStamp(int EmailID) const;
    // The same for the enquiry's letter in this copy's print queue: printed,
    // its stamp failed; it is never printed again, only stamped.
    bool LetterAwaitingStamp(int EnquiryID) const;
    // Stamps the e-mails sent earlier whose stamps failed and removes their
    // rows, without asking; one still locked out waits for the next call.
    // True when it stamped any.
    bool ApplySentStamps();
    // Removes an outbox row of this copy without stamping (a message dropped).
    void DeleteOutboxEmail(int EmailID);

    // ---- One copy answers each enquiry ----
    // A response run queues an enquiry only where no other running copy has
    // it in its outbox; the outbox rows are the claim, so a copy that dies
    // loses its claims with its outbox (PurgeStaleConnectedUsers).
    enum class ResponseClaim { Claimed, TakenElsewhere, AnsweredElsewhere, Gone };
    // The enquiries' last responses now, by EnquiryID; empty text for never.
    QHash<int, QString> EnquiryLastResponses();
    // The enquiries' last responses as the list holds them (as it was read),
    // by EnquiryID; empty text for never.
    QHash<int, QString> ListedLastResponses() const;
    // A last response as compared by the claim: one text for one moment,
    // whether read from the database or from the list; empty for never.
    static QString ResponseStamp(const QVariant& value);
    // TakenElsewhere when another running copy has the enquiry in its outbox;
    // AnsweredElsewhere when its last response is no longer lastResponse
    // (answered meanwhile); Gone when the enquiry was deleted; nothing is written.
    ResponseClaim CheckResponseClaim(int EnquiryID, const std::optional<QString>& lastResponse);
    // The same check and, when the enquiry is free, queue() (the outbox
    // inserts), in one BEGIN IMMEDIATE transaction, so that of two copies
    // queueing at once only one gets it. A lock held by another copy asks
    // whether to try again.
    ResponseClaim ClaimEnquiryResponse(int EnquiryID, const std::optional<QString>& lastResponse,
                                       const std::function<void()>& queue);

    // ---- Response texts ----
    // The customer and agent tags of the enquiry replaced, then the property
    // block expanded over its hotlist. Warnings go through the prompt service;
    // a bad Count argument or a failing property query raises.
    QString ReplaceEnquiryResponseTags(int EnquiryID, const QString& Template);
    QString ExpandPropertiesBlock(const QString& Text, const TDynamicIntegerArray& PropertyIDs);
    QString ExpandPropertyItem(int PropertyID, const QString& Template);
    static QString ReplacePriceTag(const QString& Text, const QVariant& Price);
    // Each tag that begins with TagStart becomes valueOf(its Field argument);
    // a field not found is told once per distinct tag and shows nothing.
    static QString ReplaceFieldTags(const QString& Text, const QString& TagStart,
                                    const std::function<QString(const QString& field, bool& found)>& valueOf);
    static void SplitAtTags(const QString& Text, const QString& BeginTag, const QString& EndTag, QString& Before,
                            QString& Between, QString& After);
    static QString TextBetweenTags(const QString& Text, const QString& BeginTag, const QString& EndTag);
    // "Property.SQL" of the web templates folder, else the built-in query.
    static QString PropertyQuerySQL();
    // Every euro sign as "EUR" (the agency's ReplaceEuroCharacterWithEUR).
    static QString ReplaceEuroCharacter(const QString& Text);

    // ---- Lookup links ----
    // A deleted market or location leaves no enquiry link behind (call inside
    // the deleting transaction).
    void DeleteEnquiryMarketLinks(int MarketID);
    void DeleteEnquiryLocationLinks(int LocationID);

    // ---- Edited enquiry ----
    void OpenEditEnquiry(int EnquiryID);
    void CloseEditEnquiry();
    // The enquiry's markets and locations become the rows named (names without
    // a row are skipped); inside the caller's transaction when there is one.
    void SaveEnquiryMarkets(int EnquiryID, const QStringList& Names);
    void SaveEnquiryLocations(int EnquiryID, const QStringList& Names);
    // OK of the details dialog: the edited row (QueryEditEnquiry) and, where
    // given, its markets and locations, written in one short transaction.
    void SaveEditedEnquiry(const QStringList* Markets, const QStringList* Locations);
    // After another copy refused that save: the enquiry read again as stored,
    // the user's edits kept in the fields the other copy left alone, and the
    // markets or locations chosen anew dropped where the other copy changed
    // that list. False when the enquiry is gone.
    bool RereadEditedEnquiry(std::optional<QStringList>& Markets, std::optional<QStringList>& Locations);
    // Finish of the new-enquiry wizard: the enquiry, a new customer when none
    // was picked, its markets, locations and hotlist in one transaction.
    // Returns the new EnquiryID; a failure rolls everything back and is raised.
    int WriteNewEnquiry(const NewEnquiryData& Data);

    // ---- Check and repair ----
    void RepairEnquiryDeletionDates();
    void CleanEnquiryProperties();

    // ---- Matching ----
    bool Cancelled = false;
    quint32 LastProgressTick = 0;
    EnquiryMatchProgress progress;
    // The agency's enquiry filter, else the installed default.
    QString EnquiryFilterSQL();
    // The WHERE clause for the current list row (the base filter must be loaded).
    void GetEnquiryMatchWHERESQL(QString& sql, SqlParams& params);
    void MatchCurrentEnquiry();
    void MatchAllEnquiries();
    void MatchPropertyToEnquiries(int PropertyID);
    void MatchCurrentProperty();
    // The search by matching property ID (all other fields cleared), then the reverse match.
    void SearchEnquiriesForProperty(int PropertyID);
    void MatchQueryProgress(int PercentDone, bool& Abort);
    void BatchMatchQueryProgress(int PercentDone, bool& Abort);
    void AddEnquiryMatchConditions(int PropertyID, bool ExcludeHotlisted, QString& sql, SqlParams& params,
                                   bool HasWhere);

    // Match All writes its rows in chunks, each its own short transaction, so
    // that the other copies get the database between two chunks.
    struct MatchWriteOptions {
        int firstChunkRows = 50000;
        // How long one chunk may hold the write lock; the next chunk's size
        // follows from the rows per second of the last one. 0: every chunk
        // has firstChunkRows.
        int chunkMs = 150;
        // With chunkMs set, a chunk stops filling early so that, with a
        // commit as long as the last one, it holds the lock no longer than
        // this: on a busy machine rows go in slower than the last chunk's.
        int maxHoldMs = 600;
        // The lock stays free this long between chunks: longer than a waiting
        // copy's poll, so that it gets in.
        int pauseMs = 25;
        // Runs between two chunks (tests: another copy's work meanwhile).
        std::function<void()> betweenChunks;
    } matchWrite;
    // How the last Match All write went (benchmarks, debug status).
    struct MatchWriteStats {
        int chunks = 0;
        qint64 longestHoldMs = 0;     // one chunk's transaction, from BEGIN to the end of COMMIT
        qint64 longestCommitMs = 0;   // the COMMIT alone: other copies cannot read meanwhile
        qint64 totalMs = 0;
    } matchWriteStats;
    // Match All compares each enquiry with the properties as it last read
    // them; after another copy wrote, it reads them again, at most once in
    // this many milliseconds. Every property of the base set is read at the
    // start; the write filters out properties deleted meanwhile.
    int matchReadIntervalMs = 1000;
    // How the last Match All's search went (benchmarks, debug status).
    struct MatchFindStats {
        int propertyReads = 0;
        qint64 totalMs = 0;
    } matchFindStats;
    // Removes the hotlist rows of Match All runs that did not finish writing:
    // those of copies that are gone (crashed, killed, or stale in the
    // connected users) and this copy's own leftovers. Raises on failure.
    void RollBackUnfinishedMatchRuns();

signals:
    // "Current enquiry ..." after every move of the list.
    void enquiryStatusText(const QString& text);
    void hotlistCommandsEnabled(bool enabled);
    void createEnquiryEnabled(bool enabled);
    // The enquiries and main windows are disabled during a match run.
    void matchRunning(bool running);
    void debugStatus(const QString& text);
    // The main window's match command: show the enquiries window searching
    // for the property (its search then calls MatchPropertyToEnquiries).
    void searchEnquiriesForProperty(int propertyID);
    // Properties took new IDs (new ID by old ID); the search fields follow.
    void propertyIDsChanged(const QHash<int, int>& newIDs);

public:
    // The properties that suit the enquiry and are not on its hotlist (no question, nothing written).
    QList<int> FindMatchingProperties(int EnquiryID);

    struct Criteria;

private:
    // A response that went, its stamp still to be made: an e-mail, or with
    // emailID 0 the enquiry's letter.
    struct SentEmail {
        int enquiryID = 0;
        int emailID = 0;
        QDateTime sent;
        bool sameResponse(const SentEmail& o) const
        {
            return emailID == o.emailID && (emailID > 0 || enquiryID == o.enquiryID);
        }
    };
    QList<SentEmail> sentAwaitingStamp_;
    bool awaitingStamp(const SentEmail& e) const;
    // Adds those not remembered yet and keeps the list on disk once.
    void rememberSent(const QList<SentEmail>& responses);
    // sentAwaitingStamp_ written where the other copies find it.
    void keepSentAwaitingStamp();
    // The stamp of a response sent at `sent` and the removal of its queue row, in one transaction.
    void stampResponse(int EnquiryID, int EmailID, const QDateTime& sent);
    class MatchRun;
    class PropertyItemQuery;
    QString expandPropertyItem(PropertyItemQuery& query, int PropertyID, const QString& Template);
    Criteria criteriaOf(int row) const;
    Criteria criteriaOfEnquiry(int enquiryID);
    void buildMatchWhere(const Criteria& c, QString& sql, SqlParams& params);
    void loadMatchBase();
    // One line naming how many properties the enquiries filter left out of the
    // last match and where it is set; empty when it left none out.
    QString filterLeftOutNote() const;
    void dropMatchBase();
    QList<int> runMatch(const QString& sql, const SqlParams& params, bool batch);
    class BatchMatcher;
    // What the database was like when a batch run began to read.
    struct MatchStart {
        qint64 dataVersion = 0;
        qint64 lastHotlistRow = 0;
        QVariantList lastHotlistPair;   // its EnquiryID and PropertyID
    };
    int writeMatchFound(const MatchStart& start, std::vector<std::pair<qint64, qint64>>& found);
    // Deletes the rows of the run's recorded chunks, chunk by chunk, and the records.
    void rollBackMatchRun(const QString& run);
    // At open: a failure leaves the runs to the next open or Match All.
    void rollBackUnfinishedMatchRunsQuietly();
    void refreshListAndHotlist();
    void noteListRead();
    // True when nothing was written since the list was read, by another copy
    // or by this one before its own change count reached changes.
    bool listUnchangedSince(qint64 changes);
    bool progressAborts(int percent, bool batch);
    void recomputeAreaSI(const QString& field);
    void connectDatasets();

    TDataMod* dataMod_ = nullptr;
    TDataModProperties* properties_ = nullptr;
    bool matchBaseLoaded_ = false;
    qint64 filterLeftOut_ = 0;
    bool settingSI_ = false;
    struct {
        qint64 dataVersion = -1;
        qint64 changes = -1;
    } listRead_;
};

// The one instance, set while it exists.
extern TDataModuleEnquiries* DataModuleEnquiries;
