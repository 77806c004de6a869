#pragma once
// The central data module of the property database: the connection, every
// query over the property tables, the small SQL services that other parts use,
// the schema upgrade on opening and this running copy's presence row.
//
// Windows bind to the Dataset members (Query...); a Dataset's own signals stand
// in for its data source (DS...). Calls into windows are signals here.

#include "Dataset.h"
#include "DbConnection.h"
#include "FileLock.h"
#include "QvFileUtils.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>

// Asked each time a write finds the database locked by another copy (Yes/No).
extern const QString TableLockedQuestion;
// The same for a save of the record being edited (property, pictures, rooms).
extern const QString RecordLockedQuestion;
// What a command on a record another copy deleted says.
extern const QString RecordDeletedByAnotherUser;

class TDataMod : public QObject {
    Q_OBJECT
public:
    // Opens the database of the data location in use (VornDataPath) when one
    // has been chosen; tests open a folder of their own with OpenDatabase(folder).
    explicit TDataMod(QObject* parent = nullptr);
    ~TDataMod() override;

    // Creation handler: clears the flags and opens the database of the data
    // location in use (or of the folder given).
    void DataModuleCreate(const QString& dataLocation = QString());

    // The data location root (ending in "/") and the paths under it: the one in
    // use (VornDataPath) unless a folder was given.
    void setDataLocation(const QString& folder);
    const QString& dataLocation() const { return dataLocation_; }
    QString DataFolder() const;             // location + "Data/"
    QString DatabaseFileName() const;       // DataFolder() + "properties.sqlite"
    QString PropertyImagesFolder() const;   // DataFolder() + "Property Images/"
    QString ContactImagesFolder() const;    // DataFolder() + "Contact Images/"
    // How long a statement waits for another copy's lock before the
    // "try again?" question.
    void setBusyTimeout(int ms) { busyTimeoutMs_ = ms; }
    // The shipped "Database Definitions" folder (used when a location is new);
    // DatabaseDefinitionsPath unless set.
    void setDatabaseDefinitionsFolder(const QString& folder) { definitionsFolder_ = folder; }

    // Lifecycle. OpenDatabase reports a failure by message and LastConnectError
    // and leaves the database closed; it raises only for programming errors.
    void OpenDatabase();
    void OpenDatabase(const QString& dataLocation);
    void CloseDatabase();
    // Closes every query (windows on the database close too) but keeps the
    // connection with this copy's presence and exclusive marker (check and repair).
    void CloseQueries();
    // Closes the database when it is open, then opens it again.
    void ReopenDatabase();
    bool Connected() const { return db_ != nullptr; }
    // The connection; raises when the database is not open.
    DbConnection& DatabaseProperties();
    // A read-only connection to the same file for SQL that users or exchanged
    // files supply (saved filters, category queries, the enquiry filter).
    DbConnection& ReadOnlyConnection();

    // SQL services. Values go in params, never into the SQL text.
    int ExecSQL(const QString& sql, const SqlParams& params = {});
    QString GetSQLStringValue(const QString& sql, const SqlParams& params = {});
    qint64 GetSQLIntegerValue(const QString& sql, const SqlParams& params = {});
    void OpenExecQuery(const QString& sql, const SqlParams& params = {});
    void CloseExecQuery();
    void RefreshQuery(Dataset* query);
    void PostLiveQuery(Dataset* query);
    // Compiles without running: no statement is ever executed here.
    bool IsValidSQL(const QString& sql);
    struct ResultField {
        QString name;
        QString title;
    };
    static void SetPropertyIDResultField(QList<ResultField>& fields);
    void SafeCloseQuery(Dataset* query);
    void FillAreaUnitLists(QStringList& names, QVector<double>& factors, bool smallOnly);
    // The lock and conflict handler of QueryEditProperty, QueryImages and QueryRooms.
    Dataset::ErrorAction QueryEditDeleteError(Dataset& dataset, const EDatabaseError& error);

    // The installer's hand-over: acts on its flags, then clears them.
    void CompleteInstallation();
    // Copies every shipped print template into targetFolder, keeping a copy of
    // any template there that the user changed; false (and a message) on failure.
    bool InstallNewPrintTemplates(const QString& targetFolder);
    // What the template header code supplies (print template files): read
    // whether a file is an unchanged shipped template or of the old format,
    // and stamp a file as the shipped original named relativeName.
    struct TemplateHeaderHooks {
        std::function<bool(const QString& file)> isUnchangedOriginalOrOldFormat;
        std::function<void(const QString& file, const QString& relativeName)> stampOriginal;
    };
    static TemplateHeaderHooks& templateHeaderHooks();

    // Database check and repair: selection rows of properties that no longer
    // exist. A failure is shown and passed over.
    void RemoveOrphanedSelections();

    // Counters: the next property / event number (see GetNextNumber).
    qint64 GetNextNumber(const QString& counterTable);

    // Connected users.
    bool StartConnectedUsers();
    void RegisterConnectedUser();
    void InsertPresenceRow(DbConnection& db, const QString& now);
    // Deletes the rows whose copy is gone: at once when its lock file is free
    // (the process ended), else when nobody refreshed it for 10 minutes.
    // Returns how many responses of copies that are gone it stamped (see
    // SentResponsesFile).
    int PurgeStaleConnectedUsers();
    // Syncs the database's folder after the purge's commit and before the
    // stamped responses' files go: with the DELETE journal the commit is the
    // journal's removal from that folder, which a power cut could otherwise
    // undo while the files' removal stays. False keeps the files (stamped
    // again, to no effect, by a later purge).
    std::function<bool(const QString& folder)> syncDatabaseFolder = SyncFolder;
    // The lock file that a copy holds for as long as its presence row lives.
    static QString PresenceLockFile(const QString& dataFolder, const QString& guid);
    // Responses a copy sent whose stamp it could not write yet (another copy
    // held a long write): kept in a file beside its presence lock, so that
    // when the copy ends before stamping them (killed, or closed while still
    // locked out), the purge of its presence stamps them and they are never
    // answered again.
    struct SentResponse {
        int enquiryID = 0;
        int emailID = 0;
        QString sent;   // sqlTimestamp of when it went
    };
    static QString SentResponsesFile(const QString& dataFolder, const QString& guid);
    // This copy's file made to hold responses (removed when there are none).
    // Raises VornException when it cannot be written.
    void KeepSentResponses(const QList<SentResponse>& responses);
    // The LastActiveTime below which a copy no longer counts as connected.
    static QString StaleConnectedUsersLimit();
    void ConnectedUsersHeartbeat();
    void RefreshConnectedUsers();
    void LeaveConnectedUsers();
    int ConnectedUsersCount();
    // Operations that need the database alone (backup, restore, check and
    // repair, renumbering): Begin refuses (false) while another copy is
    // connected, else marks the database so that no copy joins until End.
    bool BeginExclusiveOperation(const QString& operation);
    void EndExclusiveOperation();
    bool InExclusiveOperation() const { return exclusive_; }

    // A restore exchanges the database under this copy. The restored database
    // receives this copy's presence row and exclusive marker before it takes
    // the place of the current one (CarryPresenceInto, inside the caller's
    // transaction), so that no other copy can join while the files move.
    // DetachDatabase closes the connection but leaves presence and marker in
    // place; AttachDatabase connects to DatabaseFileName() again under the
    // same presence (a failure leaves it closed, with LastConnectError).
    void CarryPresenceInto(DbConnection& db);
    void DetachDatabase();
    void AttachDatabase();

    // State.
    QStringList HiddenPropertyIDs;
    bool PropertyModified = false;
    bool Loading = false;
    qint64 LastListProgressTick = 0, LastQueryProgressTick = 0;
    bool FloorUnitChanging = false, PlotUnitChanging = false;
    QString LastMainImageFile, LastImageFile, LastRoomImageFile;
    QString PresenceGUID;
    QString ComputerID;
    QString LastConnectError;
    QTimer* TimerConnectedUsersRefresh = nullptr;

    // Queries (see the table in DtaMod.cpp).
    Dataset* QueryExec = nullptr;
    Dataset *QuerySelectProperties = nullptr, *QueryEditProperty = nullptr, *QueryMainImage = nullptr,
            *QueryImages = nullptr, *QueryRooms = nullptr, *QueryFeatures = nullptr, *QueryInclusions = nullptr,
            *QueryServices = nullptr, *QueryAvailableFeatures = nullptr, *QueryAvailableInclusions = nullptr,
            *QueryAvailableServices = nullptr, *QueryFindFeatureID = nullptr, *QueryFindInclusionID = nullptr,
            *QueryFindServiceID = nullptr, *QuerySolicitorFirm = nullptr, *QueryPurchaser = nullptr,
            *QueryPurchaserSolicitor = nullptr, *QueryPurchaserSolicitorFirm = nullptr, *QueryAgent = nullptr,
            *QueryAllContacts = nullptr, *QueryEventsGrid = nullptr, *QueryEditEvent = nullptr,
            *QueryPropertySelections = nullptr, *QuerySelectionDefs = nullptr, *QueryAgency = nullptr,
            *QueryBranches = nullptr, *QueryBranches_Name = nullptr, *QueryEditAgents = nullptr,
            *QueryAgents = nullptr, *QueryPropertyDefaults = nullptr, *QuerySearchQueries = nullptr,
            *QueryConnectedUsers = nullptr, *QueryAges = nullptr, *QueryMarkets = nullptr,
            *QueryLocations = nullptr, *QueryPropertyTypes = nullptr, *QueryPropertyStatuses = nullptr,
            *QueryTenures = nullptr, *QuerySaleMethods = nullptr, *QueryRoomTypes = nullptr,
            *QueryFloors = nullptr, *QueryImageSubjects = nullptr, *QueryPriceTypes = nullptr,
            *QueryUnitArea = nullptr, *QueryUnitAreaSmall = nullptr, *QueryPropertyEventTypes = nullptr,
            *QueryClosingEventTypes = nullptr;
    QList<Dataset*> queries() const;   // every query above

    // Opens a web map of the edited property's address; nothing without one.
    void ShowPropertyMap();

signals:
    // Calls into the main window and the views (connected when they exist).
    void RequestClose();
    void ReapplyViewMode();
    void EditPropertyDataChanged();      // DSEditProperty: print action, record controls, grid actions
    void PropertyListDataChanged();      // DSSelectProperties / DSPropertySelections / DSConnectedUsers: status bar, title
    void EditPropertyPosted();           // after every post of QueryEditProperty (the enquiry list refreshes)
    void PropertyListRefreshNeeded(bool keepPosition);   // a record was deleted by another user
    void DatabaseClosing();              // windows on the database close now
    void DatabaseReopened();             // dependent modules refresh their queries
    void ConnectedUsersChanged();        // the users window updates its status line

private:
    void createQueries();
    void disconnectDatabase();

    QString dataLocation_;
    bool explicitLocation_ = false;
    int busyTimeoutMs_ = DbConnection::BusyTimeoutMs;
    QString definitionsFolder_;
    std::unique_ptr<DbConnection> db_;
    std::unique_ptr<DbConnection> readOnly_;
    bool exclusive_ = false;
    QString exclusiveOperation_;
    FileLock presenceLock_;
    FileLock pendingPresenceLock_;   // the lock file in a restored data folder, until it is in place
};

// The one instance, set while it exists.
extern TDataMod* DataMod;
