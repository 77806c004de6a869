/*
 * Keeps the program's connection to the property database, the datasets the windows work on, and
 * this copy's presence among the others that share the data. Opening settles an interrupted
 * restore, connects, upgrades, joins ConnectedUsers and only then opens the lookup datasets;
 * closing takes the datasets, the presence row, the connection and the lock file in that order.
 * Presence is kept twice, as a row that a timer refreshes and as a held lock file, and the purge
 * weighs both to tell a dead copy from a slow one. BeginExclusiveOperation, CarryPresenceInto,
 * DetachDatabase and AttachDatabase, in that order, let the database files be replaced while this
 * copy stays registered.
 */
#include "DtaMod.h"

#include "DBUpdate.h"
#include "DataLocation.h"
#include "Globals.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "VornIO.h"
#include "DBUtils.h"
#include "PromptService.h"
#include "PropertyDatabase.h"
#include "RecordConflict.h"
#include "Restore.h"
#include "StartupStatus.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>
#include <optional>

// Set by the constructor. The destructor clears it only while it still points to the object being
// destroyed, so a module made later keeps its place.
TDataMod* DataMod = nullptr;

namespace {

// A beat each 10 seconds against a limit of 10 minutes: by the time rule alone, a copy has to miss
// about 60 beats before others drop its row.
const int ConnectedUsersRefreshMs = 10000;
const int ConnectedUsersStaleMinutes = 10;


// UTC, because copies on machines in different time zones write these stamps into the same tables,
// where they are compared with one another.
QString nowUtc() { return sqlTimestamp(QDateTime::currentDateTimeUtc()); }

// "/srv/vorn" and "/srv/vorn/" both give "/srv/vorn/", so callers can append names directly. An
// empty folder stays empty; with a slash added it would mean the root of the file system.
QString withSlash(const QString& folder)
{
    QString f = QDir::fromNativeSeparators(folder);
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

// With neither variable set the name is empty, and the presence row is written with that empty
// name.
QString userName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("LOGNAME");
    return name;
}

} // namespace

const QString RecordDeletedByAnotherUser = QStringLiteral(
    "The record you are trying to edit has been deleted by another user. Your database will now be refreshed.");

const QString TableLockedQuestion = QStringLiteral(
    "The table you are trying to edit is currently locked, Someone else is probably using it. Do you want to try again now?");

const QString RecordLockedQuestion = QStringLiteral(
    "The record you are trying to edit is currently locked. Someone else is probably editing it.  "
    "Do you want to try again now?");

// The order matters: createQueries must come before DataModuleCreate, since opening hands the
// connection to the datasets that exist by then. The services and hooks are in place before the
// opening too, because the upgrade runs during it.
TDataMod::TDataMod(QObject* parent) : QObject(parent)
{
    DataMod = this;
    TimerConnectedUsersRefresh = new QTimer(this);
    TimerConnectedUsersRefresh->setInterval(ConnectedUsersRefreshMs);
    connect(TimerConnectedUsersRefresh, &QTimer::timeout, this, [this] {
        // An exception must not travel from a slot into Qt's event loop, so whatever the refresh
        // raises ends here and the timer keeps running.
        try {
            // Never a question: a missed heartbeat is made good by the next one.
            LockWaitQuiet quiet;
            RefreshConnectedUsers();
        } catch (const std::exception& e) {
            Q_UNUSED(e);
        }
    });
    createQueries();

    // What the data location switch needs from the database.
    auto& services = dataLocationServices();
    services.closeDatabase = [this] { CloseDatabase(); };
    // OpenDatabase tells of most failures through LastConnectError and a plain return. The
    // location switch relies on an exception to go back to the previous folder, so a missing
    // connection is turned into one here.
    services.openDatabase = [this] {
        OpenDatabase();
        if (!Connected())
            throw VornException(LastConnectError);
    };
    // A root of "/srv/new" or "/srv/new/" leads to "/srv/new/Data/". A database file that is
    // already there is left as it is, so the call can be repeated on a location that is partly
    // made.
    services.createDatabase = [](const QString& root) {
        const QString data = QDir::fromNativeSeparators(root) + (root.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
            + QStringLiteral("Data/");
        QDir().mkpath(data);
        if (!QFileInfo::exists(data + QLatin1String(PropertyDatabaseFileName)))
            CreatePropertyDatabase(data + QLatin1String(PropertyDatabaseFileName), DatabaseDefinitionsPath);
    };
    // SystemImagesFolder is read here, once, so the installation paths must have been set before
    // the module is constructed.
    auto& hooks = databaseUpgradeHooks();
    hooks.systemImagesFolder = withSlash(SystemImagesFolder);
    hooks.agencyLogoTempName = AgencyLogoTempName;
    // The addresses are taken over in either case, but the sending method changes only when an
    // SMTP server is known; without one the method chosen earlier stays.
    hooks.emailHandOver = [](const QString& from, const QString& bcc) {
        SMTPFromAddress = from;
        SMTPBccAddress = bcc;
        if (!SMTPServer.isEmpty())
            EmailSendMethod = 1;
    };

    // Without a stored data path the module is made unconnected, and DataModuleCreate can be
    // called later with a location.
    if (!VornDataPath.isEmpty())
        DataModuleCreate();
}

// Exceptions are swallowed because one that leaves a destructor ends the program. The presence row
// that may then remain is purged by another copy.
TDataMod::~TDataMod()
{
    if (Connected()) {
        try {
            CloseDatabase();
        } catch (...) {
        }
    }
    if (DataMod == this)
        DataMod = nullptr;
}

// Builds the datasets from one table in two passes: first each is created, then the masters are
// linked. The links need both objects, so a row may name a master that stands further down. The
// datasets become children of this object, which is how queries() finds them.
void TDataMod::createQueries()
{
    // Holds addresses of the member pointers, not their values: the members get their datasets
    // only in the loop below, after this table has been filled.
    struct Def {
        Dataset** member;
        const char* name;
        const char* sql;
        bool live;
        Dataset** master;
    };
    // A dataset with a master takes parameters named like the master's columns:
    // QueryPurchaserSolicitorFirm needs :CompanyID, which QueryPurchaserSolicitor selects.
    // Renaming a column or a parameter on one side breaks the link. Those with parameters but no
    // master, such as QueryFindFeatureID with :AFeatureType, need the value set before they are
    // opened.
    const Def defs[] = {
        {&QueryExec, "QueryExec", "", true, nullptr},
        {&QuerySelectProperties, "QuerySelectProperties", "SELECT * FROM Properties ORDER BY Properties.PropertyID;", true, nullptr},
        {&QueryEditProperty, "QueryEditProperty", "SELECT * FROM properties WHERE PropertyID = :PropertyID;", true, &QuerySelectProperties},
        {&QueryMainImage, "QueryMainImage", "SELECT ImageFileName FROM Images WHERE ImageID = :DefaultImageID;", true, &QueryEditProperty},
        {&QueryImages, "QueryImages", "SELECT * FROM images WHERE PropertyID = :PropertyID ORDER BY SortID;", true, &QueryEditProperty},
        {&QueryRooms, "QueryRooms", "SELECT * FROM rooms WHERE PropertyID = :PropertyID ORDER BY SortID;", true, &QueryEditProperty},
        {&QueryFeatures, "QueryFeatures",
         "SELECT PropertyFeatures.PropertyID, Features.Feature FROM PropertyFeatures INNER JOIN Features ON "
         "(PropertyFeatures.FeatureID = Features.FeatureID) WHERE PropertyFeatures.PropertyID = :PropertyID ORDER BY Features.Feature;",
         true, &QueryEditProperty},
        {&QueryInclusions, "QueryInclusions",
         "SELECT PropertyInclusions.PropertyID, Inclusions.Inclusion FROM PropertyInclusions INNER JOIN Inclusions ON "
         "(PropertyInclusions.InclusionID = Inclusions.InclusionID) WHERE PropertyInclusions.PropertyID = :PropertyID ORDER BY Inclusions.Inclusion;",
         true, &QueryEditProperty},
        {&QueryServices, "QueryServices",
         "SELECT PropertyServices.PropertyID, Services.Service FROM PropertyServices INNER JOIN Services ON "
         "(PropertyServices.ServiceID = Services.ServiceID) WHERE PropertyServices.PropertyID = :PropertyID ORDER BY Services.Service;",
         true, &QueryEditProperty},
        {&QueryAvailableFeatures, "QueryAvailableFeatures", "SELECT Feature, FeatureID FROM Features;", true, nullptr},
        {&QueryAvailableInclusions, "QueryAvailableInclusions", "SELECT Inclusion, InclusionID FROM Inclusions;", true, nullptr},
        {&QueryAvailableServices, "QueryAvailableServices", "SELECT Service, ServiceID FROM Services;", true, nullptr},
        {&QueryFindFeatureID, "QueryFindFeatureID", "SELECT Feature, FeatureID FROM Features WHERE Feature = :AFeatureType;", true, nullptr},
        {&QueryFindInclusionID, "QueryFindInclusionID", "SELECT Inclusion, InclusionID FROM Inclusions WHERE Inclusion = :AInclusion;", true, nullptr},
        {&QueryFindServiceID, "QueryFindServiceID", "SELECT Service, ServiceID FROM Services WHERE Service = :AService;", true, nullptr},
        {&QuerySolicitorFirm, "QuerySolicitorFirm",
         "SELECT Companies.CompanyName FROM Contacts LEFT OUTER JOIN Companies ON Companies.CompanyID = Contacts.CompanyID "
         "WHERE ContactID = :SolicitorID;", true, &QueryEditProperty},
        {&QueryPurchaser, "QueryPurchaser", "SELECT ContactID, Name FROM Contacts WHERE ContactID = :PurchaserID;", true, &QueryEditProperty},
        {&QueryPurchaserSolicitor, "QueryPurchaserSolicitor",
         "SELECT ContactID, CompanyID, Name FROM Contacts WHERE ContactID = :PurchaserSolicitorID;", true, &QueryEditProperty},
        {&QueryPurchaserSolicitorFirm, "QueryPurchaserSolicitorFirm",
         "SELECT CompanyName FROM Companies WHERE CompanyID = :CompanyID;", true, &QueryPurchaserSolicitor},
        {&QueryAgent, "QueryAgent", "SELECT ContactID, Name FROM Contacts WHERE ContactID = :AgentID;", false, &QueryEditProperty},
        {&QueryAllContacts, "QueryAllContacts", "SELECT ContactID, HomePhone, HomeMobile, HomeEmail, Name FROM Contacts;", true, nullptr},
        {&QueryEventsGrid, "QueryEventsGrid",
         "SELECT PropertyEvents.* , AgentContacts.Name AS AgentName, CustomerContacts.Name AS CustomerName FROM PropertyEvents "
         "LEFT OUTER JOIN Agents ON PropertyEvents.AgentID = Agents.AgentID LEFT OUTER JOIN Contacts AS AgentContacts ON "
         "AgentContacts.ContactID = Agents.ContactID LEFT OUTER JOIN Contacts AS CustomerContacts ON "
         "CustomerContacts.ContactID = PropertyEvents.CustomerID WHERE PropertyID = :PropertyID;", true, &QueryEditProperty},
        {&QueryEditEvent, "QueryEditEvent", "SELECT * FROM PropertyEvents WHERE PropertyEventID = :PropertyEventID;", true, &QueryEventsGrid},
        {&QueryPropertySelections, "QueryPropertySelections",
         "SELECT PropertySelections.SelectionID, PropertySelections.PropertyID, Properties.Caption, Properties.PropertyStatusID "
         "FROM PropertySelections LEFT OUTER JOIN Properties ON Properties.PropertyID = PropertySelections.PropertyID "
         "WHERE PropertySelections.SelectionID = :SelectionID ORDER BY PropertySelections.PropertyID;", true, nullptr},
        {&QuerySelectionDefs, "QuerySelectionDefs", "SELECT * FROM SelectionDefs ORDER BY SelectionName;", true, nullptr},
        {&QueryAgency, "QueryAgency", "SELECT * FROM Agency;", true, nullptr},
        {&QueryBranches, "QueryBranches", "SELECT * FROM Branches;", true, nullptr},
        {&QueryBranches_Name, "QueryBranches_Name", "SELECT BranchID, BranchName FROM Branches;", true, nullptr},
        {&QueryEditAgents, "QueryEditAgents", "SELECT * FROM Agents;", true, nullptr},
        {&QueryAgents, "QueryAgents",
         "SELECT Agents.*, Contacts.Name, Contacts.FirstName, Contacts.MiddleName, Contacts.LastName FROM Agents "
         "LEFT OUTER JOIN Contacts ON Agents.ContactID = Contacts.ContactID;", false, nullptr},
        {&QueryPropertyDefaults, "QueryPropertyDefaults", "SELECT * FROM PropertyDefaults;", true, nullptr},
        {&QuerySearchQueries, "QuerySearchQueries", "SELECT * FROM SearchQueries ORDER BY Name;", false, nullptr},
        {&QueryConnectedUsers, "QueryConnectedUsers", "SELECT * FROM ConnectedUsers;", true, nullptr},
        {&QueryAges, "QueryAges", "SELECT * FROM Ages ORDER BY Age;", false, nullptr},
        {&QueryMarkets, "QueryMarkets", "SELECT * FROM Markets ORDER BY Market;", false, nullptr},
        {&QueryLocations, "QueryLocations", "SELECT * FROM Locations ORDER BY Location;", false, nullptr},
        {&QueryPropertyTypes, "QueryPropertyTypes", "SELECT * FROM PropertyTypes ORDER BY PropertyType;", false, nullptr},
        {&QueryPropertyStatuses, "QueryPropertyStatuses", "SELECT * FROM PropertyStatuses;", false, nullptr},
        {&QueryTenures, "QueryTenures", "SELECT * FROM Tenures ORDER BY Tenure;", false, nullptr},
        {&QuerySaleMethods, "QuerySaleMethods", "SELECT * FROM SaleMethods ORDER BY SaleMethod", false, nullptr},
        {&QueryRoomTypes, "QueryRoomTypes", "SELECT * FROM roomtypes ORDER BY RoomType;", false, nullptr},
        {&QueryFloors, "QueryFloors", "SELECT * FROM floors ORDER BY Level;", false, nullptr},
        {&QueryImageSubjects, "QueryImageSubjects", "SELECT * FROM ImageSubjects ORDER BY Subject;", true, nullptr},
        {&QueryPriceTypes, "QueryPriceTypes", "SELECT PriceTypeID, PriceType FROM PriceTypes ORDER BY PriceType", false, nullptr},
        {&QueryUnitArea, "QueryUnitArea", "SELECT * FROM UnitArea ORDER BY UnitName;", false, nullptr},
        {&QueryUnitAreaSmall, "QueryUnitAreaSmall", "SELECT * FROM UnitArea WHERE SmallUnit = True ORDER BY UnitName;", false, nullptr},
        {&QueryPropertyEventTypes, "QueryPropertyEventTypes", "SELECT * FROM PropertyEventTypes ORDER BY PropertyEventType;", true, nullptr},
        {&QueryClosingEventTypes, "QueryClosingEventTypes", "SELECT * FROM PropertyClosingEventTypes;", true, nullptr},
    };
    for (const Def& d : defs) {
        auto* q = new Dataset(nullptr, QString::fromUtf8(d.sql), this);
        q->setObjectName(QLatin1String(d.name));
        q->setLive(d.live);
        *d.member = q;
    }
    for (const Def& d : defs)
        if (d.master)
            (*d.member)->setMaster(*d.master);

    // Lock and conflict errors of the edited property, its pictures and rooms.
    for (Dataset* q : {QueryEditProperty, QueryImages, QueryRooms}) {
        q->onPostError = [this](Dataset& ds, const EDatabaseError& e) { return QueryEditDeleteError(ds, e); };
        q->onDeleteError = q->onPostError;
        q->lockWaitSubject = LockWaitSubject::Record;
    }
    // Display formats of the edited property.
    QueryEditProperty->setEditFormat(QStringLiteral("Price"), QStringLiteral("0"));
    // Percentages are shown with two decimals but edited with up to five, so that starting an edit
    // does not cut a finer rate down to the digits on display.
    for (const char* f : {"PropertyVAT", "FeesPercentage", "DiscountPercentage"}) {
        QueryEditProperty->setDisplayFormat(QLatin1String(f), QStringLiteral("0.## %"));
        QueryEditProperty->setEditFormat(QLatin1String(f), QStringLiteral("0.#####"));
    }
    // Data-change notifications for the windows.
    connect(QueryEditProperty, &Dataset::dataChanged, this, &TDataMod::EditPropertyDataChanged);
    // afterPost is a single callback, so it is passed on as a signal that several windows can
    // listen to at once.
    QueryEditProperty->afterPost = [this](Dataset&) { emit EditPropertyPosted(); };
    for (Dataset* q : {QuerySelectProperties, QueryPropertySelections, QueryConnectedUsers})
        connect(q, &Dataset::dataChanged, this, &TDataMod::PropertyListDataChanged);
}

// Found through the direct QObject children, so a new dataset must have this object as its parent.
// Otherwise OpenDatabase gives it no connection and disconnectDatabase does not detach it before
// the connection is destroyed.
QList<Dataset*> TDataMod::queries() const
{
    QList<Dataset*> all;
    for (QObject* child : children())
        if (auto* q = qobject_cast<Dataset*>(child))
            all << q;
    return all;
}

// Resets the state kept per session and opens the database. A given location becomes the explicit
// one and takes precedence over VornDataPath from then on; an empty argument leaves an earlier
// choice in force. A failed connection is told by Connected() and LastConnectError.
void TDataMod::DataModuleCreate(const QString& location)
{
    if (Connected()) {
        ShowError(QStringLiteral("Internal error: DatabaseProperties is connected at startup."));
        emit RequestClose();
    }
    Loading = false;
    PropertyModified = false;
    if (SplashExists())
        SetSplashStatus(QStringLiteral("Opening database..."));
    FloorUnitChanging = false;
    PlotUnitChanging = false;
    HiddenPropertyIDs.clear();
    AreaUnitNames.clear();
    SmallAreaUnitNames.clear();
    if (!location.isEmpty())
        setDataLocation(location);
    OpenDatabase();
}

// An empty folder gives up the explicit location, and the next OpenDatabase follows VornDataPath
// again. This changes only the path: an open connection stays on the old file until the database
// is opened anew.
void TDataMod::setDataLocation(const QString& folder)
{
    dataLocation_ = withSlash(folder);
    explicitLocation_ = !folder.isEmpty();
}
// The paths are worked out at each call from dataLocation_, whose trailing slash they depend on:
// "/srv/vorn/" gives "/srv/vorn/Data/". With no location set the result is a relative path, and
// OpenDatabase refuses an empty location before using it.
QString TDataMod::DataFolder() const { return dataLocation_ + QStringLiteral("Data/"); }
QString TDataMod::DatabaseFileName() const { return DataFolder() + QLatin1String(PropertyDatabaseFileName); }
QString TDataMod::PropertyImagesFolder() const { return DataFolder() + QStringLiteral("Property Images/"); }
QString TDataMod::ContactImagesFolder() const { return DataFolder() + QStringLiteral("Contact Images/"); }

// Raises where there is no connection, so callers need no null test. The reference lives only
// until disconnectDatabase and must not be kept across closing, detaching or reopening.
DbConnection& TDataMod::DatabaseProperties()
{
    if (!db_)
        throw VornException(QStringLiteral("Error: No database connection"), QStringLiteral("EDatabaseError"));
    return *db_;
}

// The first call is there for its check: it raises when the database is not open. The second
// connection is made on first use and kept until disconnectDatabase. Being a separate SQLite
// connection, it does not see what an open transaction on the main one has yet to commit.
DbConnection& TDataMod::ReadOnlyConnection()
{
    DatabaseProperties();
    if (!readOnly_)
        readOnly_ = std::make_unique<DbConnection>(DatabaseFileName(), DbConnection::Mode::ReadOnly);
    return *readOnly_;
}

void TDataMod::OpenDatabase(const QString& location)
{
    setDataLocation(location);
    OpenDatabase();
}

// The datasets are closed and detached before the connection is destroyed, as they hold a bare
// pointer to it. The presence row and the lock files are deliberately untouched here:
// CloseDatabase gives them up itself, while DetachDatabase needs them to stay.
void TDataMod::disconnectDatabase()
{
    TimerConnectedUsersRefresh->stop();
    for (Dataset* q : queries()) {
        q->close();
        q->setConnection(nullptr);
    }
    readOnly_.reset();
    db_.reset();
}

// The failures handled here put a text in LastConnectError, show it and return unconnected, so
// callers test Connected() afterwards. Called while connected, it drops the old connection without
// leaving ConnectedUsers; StartConnectedUsers then removes the old row.
void TDataMod::OpenDatabase()
{
    if (Connected())
        disconnectDatabase();
    LastConnectError.clear();
    // Read again at each opening, so a changed option takes effect unless an explicit location was
    // given.
    if (!explicitLocation_)
        dataLocation_ = withSlash(VornDataPath);
    // The old-location share warning concerns Windows shares of the program
    // folder; there is nothing of the kind here.
    const QString location = dataLocation_;
    if (location.isEmpty() || !QFileInfo(location).isDir()) {
        // The folder as stored, with its trailing separator.
        LastConnectError = QStringLiteral("Cannot connect to Vorn Data Location folder \"%1\".")
                               .arg(QDir::toNativeSeparators(location));
        ShowError(LastConnectError);
        return;
    }
    // A restore that ended half-way is finished or undone before anything opens.
    QString recovery;
    switch (FinishInterruptedRestore(location, &recovery)) {
    case RestoreRecovery::None:
        break;
    case RestoreRecovery::Busy:
        LastConnectError = QStringLiteral("The database is being used by another user for \"%1\". Please try again later.")
                               .arg(QStringLiteral("Restore"));
        ShowError(LastConnectError);
        return;
    case RestoreRecovery::Failed:
        LastConnectError = recovery;
        ShowError(LastConnectError);
        return;
    // Either outcome leaves a location that can be opened, so the user is only told about it and
    // the opening goes on.
    case RestoreRecovery::Completed:
    case RestoreRecovery::Undone:
        ShowWarning(recovery);
        break;
    }
    // A missing "Data" folder is reported, not made. Were it created here, it would pass the test
    // for an empty location below, and a wrong path would end up with a new, empty database.
    if (!QFileInfo(DataFolder()).isDir()) {
        LastConnectError = QStringLiteral("Cannot connect to database folder \"%1\".")
                               .arg(QDir::toNativeSeparators(DataFolder().chopped(1)));
        ShowError(LastConnectError);
        return;
    }
    // Making these two does not keep a new location from getting its database, because the test
    // below looks for files and ignores empty folders.
    QDir().mkpath(PropertyImagesFolder());
    QDir().mkpath(ContactImagesFolder());

    try {
        // A new, empty location gets its database.
        const QString definitions = definitionsFolder_.isEmpty() ? DatabaseDefinitionsPath : definitionsFolder_;
        // Only a location without any data gets a new database: a lost file
        // beside photographs is reported, not silently replaced.
        if (!QFileInfo::exists(DatabaseFileName()) && !definitions.isEmpty()
            && !QDirIterator(DataFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories).hasNext())
            CreatePropertyDatabase(DatabaseFileName(), definitions);
        db_ = std::make_unique<DbConnection>(DatabaseFileName(), DbConnection::Mode::ReadWrite, busyTimeoutMs_);
    } catch (const EDatabaseError& e) {
        db_.reset();
        LastConnectError = QStringLiteral("Cannot open database \"%1\".\n%2")
                               .arg(QDir::toNativeSeparators(DatabaseFileName()), e.message());
        ShowError(LastConnectError);
        return;
    }
    for (Dataset* q : queries())
        q->setConnection(db_.get());

    // Comes after the datasets have their connection and before this copy joins or opens a lookup,
    // so the statements further down already meet the upgraded tables.
    UpdateDatabase(*this);
    CompleteInstallation();

    try {
        // Another copy writing for long: the user may wait and try again.
        retryWhileLocked(TableLockedQuestion, [this] { StartConnectedUsers(); });
    } catch (const VornException& e) {
        // The user chose not to wait for the other copy's write: say why in
        // our words, not the engine's.
        LastConnectError = IsSilentAbort(e)
            ? QStringLiteral("The database is being used by another user. Please try again later.")
            : e.message();
        disconnectDatabase();
        ShowError(LastConnectError);
        return;
    }

    // Joined: no other copy is restoring now, so what an ended restore left goes.
    RemoveRestoreLeftovers(location);

    // Opened only after StartConnectedUsers has succeeded: a copy that is turned away because
    // another runs an exclusive operation never reads these tables.
    for (Dataset* q : {QueryAges, QueryAgents, QueryFloors, QueryLocations, QueryMarkets, QueryPriceTypes, QueryPropertyTypes,
                       QueryPropertyStatuses, QueryRoomTypes, QuerySaleMethods, QuerySearchQueries, QueryTenures,
                       QueryUnitArea, QueryUnitAreaSmall, QueryAgency, QueryEditProperty})
        q->open();
    FillAreaUnitLists(AreaUnitNames, AreaUnitToSI, false);
    FillAreaUnitLists(SmallAreaUnitNames, SmallAreaUnitToSI, true);
    // The statuses of the settings as this data location names them now.
    try {
        FollowStatusRenames(*db_);
    } catch (const VornException&) {
        // Another copy's long write: the next opening follows them.
    }
    // "Search results" are not kept between runs.
    if (DataLoadedFilterID == 1)
        DataLoadedFilterID = 0;
}

// One set for the whole program, made on first use. The callbacks may be left empty:
// InstallNewPrintTemplates then keeps a copy of each template it is about to replace and marks
// none as original.
TDataMod::TemplateHeaderHooks& TDataMod::templateHeaderHooks()
{
    static TemplateHeaderHooks hooks;
    return hooks;
}

// The templates flag is cleared after both checks, so if one of them raises, the next opening
// tries again.
void TDataMod::CompleteInstallation()
{
    // The package installer ran with the rights it needed: nothing to ask.
    if (IsNewInstallation())
        ClearNewInstallationFlag();
    if (HasNewPrintTemplates()) {
        CheckTemplatesFolderVersion(*this, PrintTemplatesFolder);
        const QString programTemplates = ProgramFolder + QStringLiteral("Print Templates/");
        // cleanPath drops a trailing slash and resolves "..", so two spellings of one folder count
        // as the same and the templates are not checked twice.
        if (QDir::cleanPath(programTemplates) != QDir::cleanPath(PrintTemplatesFolder))
            CheckTemplatesFolderVersion(*this, programTemplates);
        ClearNewPrintTemplatesFlag();
    }
}

// Copies the shipped *.rtm files, subfolders included, to the target. The first failure ends the
// run: it is shown and the result is false, while templates installed before it stay in place.
bool TDataMod::InstallNewPrintTemplates(const QString& targetFolder)
{
    try {
        const QString source = withSlash(OriginalPrintTemplatesPath);
        QStringList files;
        QDirIterator it(source, {QStringLiteral("*.rtm")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        // A directory iterator promises no order; sorting makes the files go through in the same
        // order each time.
        std::sort(files.begin(), files.end());
        const auto& hooks = templateHeaderHooks();
        for (const QString& file : std::as_const(files)) {
            // The path below the source folder: "/opt/orig/Letters/a.rtm" under "/opt/orig/" gives
            // "Letters/a.rtm". It depends on the slash that withSlash put at the end of the
            // source, and it keeps the subfolders in the target.
            const QString rel = file.mid(source.size());
            const QString dest = withSlash(targetFolder) + rel;
            if (QFileInfo::exists(dest)) {
                // A template the user changed or made is kept beside the new one.
                const bool replaceable = hooks.isUnchangedOriginalOrOldFormat && hooks.isUnchangedOriginalOrOldFormat(dest);
                // The copy must succeed before the file is overwritten below. If it fails, the
                // exception ends the run with the user's template still under its own name.
                if (!replaceable) {
                    const QString keep = GetUniqueFileName(dest);
                    if (!QFile::copy(dest, keep))
                        throw VornException(QStringLiteral("Cannot copy \"%1\".").arg(dest));
                }
            }
            QDir().mkpath(QFileInfo(dest).absolutePath());
            CopyFileReplacing(file, dest);
            // The shipped files stay untouched; the installed copy carries the mark.
            if (hooks.stampOriginal)
                hooks.stampOriginal(dest, rel);
        }
        return true;
    } catch (const std::exception& e) {
        const auto* v = dynamic_cast<const VornException*>(&e);
        ShowError(QStringLiteral("Cannot install new print templates.\n") + (v ? v->className() : QStringLiteral("Exception"))
                  + QStringLiteral(": ") + (v ? v->message() : QString::fromUtf8(e.what())));
        return false;
    }
}

// The signal goes out first, so directly connected windows can react while their datasets are
// still open. The lookups close through SafeCloseQuery, which shows an error and lets the rest go
// on. QueryConnectedUsers is left open for LeaveConnectedUsers or disconnectDatabase to close.
void TDataMod::CloseQueries()
{
    emit DatabaseClosing();
    for (Dataset* q : {QuerySelectProperties, QueryAgents, QueryAges, QueryFloors, QueryLocations, QueryMarkets,
                       QueryPropertyStatuses, QueryPriceTypes, QueryPropertyTypes, QueryRoomTypes, QuerySaleMethods,
                       QuerySearchQueries, QueryTenures, QueryUnitArea, QueryUnitAreaSmall, QueryAgency})
        SafeCloseQuery(q);
    for (Dataset* q : queries())
        if (q != QueryConnectedUsers)
            q->close();
}

// Leaving needs the connection, so it comes before the disconnect. The lock is given up last:
// while it is held, other copies that can see it do not take this one for dead, even if its row
// could not be deleted.
void TDataMod::CloseDatabase()
{
    CloseQueries();
    bool left = false;
    if (Connected()) {
        try {
            // Closing asks nothing: the row goes with the purge of another copy.
            LockWaitQuiet quiet;
            LeaveConnectedUsers();
            left = true;
        } catch (const VornException&) {
            // The row goes with the purge of another copy.
        }
    }
    disconnectDatabase();
    // Left properly, the file goes; else the free lock lets others purge the row.
    presenceLock_.release(left);
    pendingPresenceLock_.release();
    LastMainImageFile.clear();
    LastImageFile.clear();
    LastRoomImageFile.clear();
}

// Both signals are sent after a failed opening as well, so receivers have to look at Connected()
// before they read data.
void TDataMod::ReopenDatabase()
{
    // Leaves the presence row properly rather than letting it go stale.
    if (Connected())
        CloseDatabase();
    OpenDatabase();
    emit DatabaseReopened();
    emit ReapplyViewMode();
}

// ---- SQL services

int TDataMod::ExecSQL(const QString& sql, const SqlParams& params) { return DatabaseProperties().exec(sql, params); }

QString TDataMod::GetSQLStringValue(const QString& sql, const SqlParams& params)
{
    return DatabaseProperties().stringValue(sql, params);
}

// The text is read as an integer first, which keeps all 64 bits; only when that fails is it read
// as a floating-point number and cut, so "12.7" gives 12. An empty or non-numeric result gives 0
// and cannot be told from a real zero.
qint64 TDataMod::GetSQLIntegerValue(const QString& sql, const SqlParams& params)
{
    const QString s = GetSQLStringValue(sql, params);
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    return ok ? n : qint64(s.toDouble());
}

// QueryExec is one shared dataset: opening it again ends the previous result, so a caller must not
// start a second query while still reading the first. CloseExecQuery frees the result.
void TDataMod::OpenExecQuery(const QString& sql, const SqlParams& params)
{
    QueryExec->close();
    QueryExec->setConnection(&DatabaseProperties());
    QueryExec->setSql(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        QueryExec->setParam(it.key(), it.value());
    QueryExec->open();
}

void TDataMod::CloseExecQuery() { QueryExec->close(); }

// An open live dataset is refreshed in place; any other is closed and run again. A dataset that
// was closed is therefore open afterwards.
void TDataMod::RefreshQuery(Dataset* query)
{
    if (query->isLive() && query->isOpen()) {
        query->refresh();
    } else {
        query->close();
        query->open();
    }
}

// The editing test comes first, so calling this for a read-only dataset that is merely being
// viewed does nothing. Only an edit on a dataset that cannot be modified raises.
void TDataMod::PostLiveQuery(Dataset* query)
{
    if (!query->isEditing())
        return;
    if (!query->canModify())
        throw EInternalError(QStringLiteral("Internal error: Posting changes in TFormAgencyDetails failed because query ")
                             + query->objectName() + QStringLiteral(" is not live."));
    query->post();
}

// False for any error, including a missing connection, so the answer does not prove that the
// statement itself is wrong.
bool TDataMod::IsValidSQL(const QString& sql)
{
    try {
        return DatabaseProperties().isValidSql(sql);
    } catch (const std::exception&) {
        return false;
    }
}

void TDataMod::SetPropertyIDResultField(QList<ResultField>& fields)
{
    fields.clear();
    fields << ResultField{QStringLiteral("PropertyID"), QStringLiteral("PropertyID")};
}

void TDataMod::SafeCloseQuery(Dataset* query)
{
    try {
        query->close();
    } catch (const std::exception& e) {
        const auto* v = dynamic_cast<const VornException*>(&e);
        ShowError(QStringLiteral("Unable to close database query\"") + query->objectName() + QStringLiteral("\"\n")
                  + (v ? v->message() : QString::fromUtf8(e.what())));
    }
}

// Fills two lists that belong together by index: the factor at position i is that of the name at
// position i. With smallOnly rows are skipped, so a position is not a row number: of three units
// with the second and third small, the second lands at 0. QueryUnitArea is left as found, closed
// again or back on its row.
void TDataMod::FillAreaUnitLists(QStringList& names, QVector<double>& factors, bool smallOnly)
{
    names.clear();
    factors.clear();
    const bool wasOpen = QueryUnitArea->isOpen();
    if (!wasOpen)
        QueryUnitArea->open();
    const int saved = QueryUnitArea->currentRow();
    for (int r = 0; r < QueryUnitArea->rowCount(); ++r) {
        const int small = QueryUnitArea->fieldIndex(QStringLiteral("SmallUnit"));
        if (smallOnly && !QueryUnitArea->value(r, small).toBool())
            continue;
        names << QueryUnitArea->value(r, QueryUnitArea->fieldIndex(QStringLiteral("UnitName"))).toString();
        factors << QueryUnitArea->value(r, QueryUnitArea->fieldIndex(QStringLiteral("UnitToSI"))).toDouble();
    }
    if (!wasOpen)
        QueryUnitArea->close();
    else if (saved >= 0)
        QueryUnitArea->moveTo(saved);
}

// Decides for the edited property, its pictures and its rooms what a failed post or delete does.
// Retry makes the dataset try again, and a lock that persists brings the question back; Abort
// gives up the attempt.
Dataset::ErrorAction TDataMod::QueryEditDeleteError(Dataset& dataset, const EDatabaseError& error)
{
    switch (error.kind()) {
    case EDatabaseError::Locked: {
        // Asked and answered No already, while no lock was held.
        if (error.alreadyAnswered())
            return Dataset::ErrorAction::Abort;
        PromptRequest r;
        r.kind = PromptKind::Warning;
        r.text = RecordLockedQuestion;
        r.buttons = PromptYes | PromptNo;
        r.defaultButton = PromptYes;
        return prompts().ask(r).button == PromptYes ? Dataset::ErrorAction::Retry : Dataset::ErrorAction::Abort;
    }
    case EDatabaseError::Changed:
    case EDatabaseError::Deleted: {
        // Asks for the property itself, even when the failing dataset holds pictures or rooms. A
        // room changed elsewhere while its property exists is reloaded; the same error after the
        // property has gone is handled as a deletion, since its rooms have nothing left to belong
        // to.
        const bool stillThere = QueryEditProperty->isOpen() && !QueryEditProperty->isEmpty()
            && GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID = :ID"),
                                  {{QStringLiteral("ID"), QueryEditProperty->value(QStringLiteral("PropertyID"))}}) > 0;
        if (error.kind() == EDatabaseError::Changed && stillThere) {
            PromptRequest r;
            r.kind = PromptKind::Warning;
            r.text = RecordChangedByAnotherUser();
            prompts().ask(r);
            // The other user's values win; the dataset shows them again.
            dataset.cancel();
            dataset.refresh();
            return Dataset::ErrorAction::Abort;
        }
        PromptRequest r;
        r.kind = PromptKind::Warning;
        r.text = RecordDeletedByAnotherUser;
        prompts().ask(r);
        // The edit is dropped before the signal, so the windows that refresh the list do not meet
        // a record that is still being edited.
        dataset.cancel();
        emit PropertyListRefreshNeeded(false);
        return Dataset::ErrorAction::Abort;
    }
    default:
        ShowError(error.message());
        return Dataset::ErrorAction::Abort;
    }
}

void TDataMod::RemoveOrphanedSelections()
{
    try {
        // The inner IS NOT NULL is essential: in SQL, 5 NOT IN (1, NULL) is NULL rather than true,
        // so one property without an ID would keep any orphan from being deleted. With no
        // properties at all, every selection row goes.
        ExecSQL(QStringLiteral("DELETE FROM PropertySelections WHERE PropertyID NOT IN ("
                               "SELECT DISTINCT PropertyID FROM Properties WHERE PropertyID IS NOT NULL)"));
    } catch (const VornException& e) {
        ShowError(QStringLiteral("Unable to remove orphan records from PropertySelections table.\n") + e.className()
                  + QStringLiteral(": ") + e.message());
    }
}

qint64 TDataMod::GetNextNumber(const QString& counterTable)
{
    // Another copy may hold the counter for a moment.
    HourglassCursor wait;
    // The leading colons reach the free function, whose name this method hides.
    return ::GetNextNumber(DatabaseProperties(), counterTable);
}

// ---- Connected users

bool TDataMod::StartConnectedUsers()
{
    // Must be known before the purge below, which compares it with the ComputerID of other rows to
    // decide whether their lock files can be relied on.
    ComputerID = GetComputerID();
    QueryConnectedUsers->close();
    DbConnection& db = DatabaseProperties();
    // Purging, looking for an exclusive operation and adding this copy's row form one transaction.
    // BeginExclusiveOperation counts and locks in one as well, so neither can slip in between the
    // other's test and its write.
    Transaction t(db);
    // A presence this copy held before (a reopening) is left first.
    if (!PresenceGUID.isEmpty()) {
        // A row left from the earlier opening would make this copy count twice, and
        // BeginExclusiveOperation would then refuse because of a second user who does not exist.
        db.exec(QStringLiteral("DELETE FROM DatabaseLock WHERE GUID = :GUID"), {{QStringLiteral("GUID"), PresenceGUID}});
        db.exec(QStringLiteral("DELETE FROM ConnectedUsers WHERE GUID = :GUID"), {{QStringLiteral("GUID"), PresenceGUID}});
    }
    exclusive_ = false;
    PurgeStaleConnectedUsers();
    // An operation that needs the database alone keeps every other copy out.
    const QString operation = db.stringValue(
        QStringLiteral("SELECT DatabaseLock.Operation FROM DatabaseLock INNER JOIN ConnectedUsers ON "
                       "ConnectedUsers.GUID = DatabaseLock.GUID"));
    // The count is needed besides the name, because a lock with an empty operation name would look
    // like none. The join ignores locks whose owner has no presence row any more, such as one the
    // purge has just removed.
    if (!operation.isEmpty() || db.intValue(QStringLiteral("SELECT COUNT(*) FROM DatabaseLock INNER JOIN ConnectedUsers ON "
                                                           "ConnectedUsers.GUID = DatabaseLock.GUID")) > 0)
        throw VornException(QStringLiteral("The database is being used by another user for \"%1\". Please try again later.")
                                .arg(operation));
    // Only locks without a connected owner can be left at this point, as the test above has raised
    // for the others.
    db.exec(QStringLiteral("DELETE FROM DatabaseLock"));
    try {
        RegisterConnectedUser();
        t.commit();
    } catch (...) {
        // The transaction rolls the new row back, so the lock file that was taken for it has to go
        // as well.
        presenceLock_.release(true);
        throw;
    }
    QueryConnectedUsers->open();
    // Started only once the row is committed. The method returns true or raises; a refusal is not
    // told by false.
    TimerConnectedUsersRefresh->start();
    return true;
}

// Takes a new GUID each time, also when the heartbeat finds the old row purged. The upper-case
// text in braces is the key of the row and the name of the lock file, and its form is what the
// purge accepts as a GUID.
void TDataMod::RegisterConnectedUser()
{
    PresenceGUID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    // Held until the row goes: a copy that dies frees it at once. Where no
    // lock can be had, the row is purged by the time rule only.
    presenceLock_.release(true);
    // The lock comes before the row. In the other order another copy could see the row with its
    // lock still free and purge it as dead. The result is not tested, since a copy without a lock
    // still works by the time rule.
    presenceLock_.tryLock(PresenceLockFile(DataFolder(), PresenceGUID));
    const QString now = nowUtc();
    InsertPresenceRow(DatabaseProperties(), now);
}

// At 12:30:00 UTC the limit is 12:20:00, and a row last active before that is stale. Machines
// whose clocks differ by minutes shift this by as much.
QString TDataMod::StaleConnectedUsersLimit()
{
    return sqlTimestamp(QDateTime::currentDateTimeUtc().addSecs(-60 * ConnectedUsersStaleMinutes));
}

// The purge gets the GUID back from the file name by cutting off five characters, the length of
// both ".lock" and ".sent". A longer or shorter ending would have to be changed there too.
QString TDataMod::PresenceLockFile(const QString& dataFolder, const QString& guid)
{
    return withSlash(dataFolder) + QStringLiteral("Connected Users/") + guid + QStringLiteral(".lock");
}

QString TDataMod::SentResponsesFile(const QString& dataFolder, const QString& guid)
{
    return withSlash(dataFolder) + QStringLiteral("Connected Users/") + guid + QStringLiteral(".sent");
}

// Writes the complete list each time, so the caller passes whatever is still unstamped and an
// empty list removes the file. A line holds enquiry, e-mail and stamp between tabs. If this copy
// dies, the purge of another reads the file through loadSentResponses.
void TDataMod::KeepSentResponses(const QList<SentResponse>& responses)
{
    const QString file = SentResponsesFile(DataFolder(), PresenceGUID);
    if (responses.isEmpty()) {
        QFile::remove(file);
        return;
    }
    QString text;
    for (const SentResponse& r : responses)
        text += QStringLiteral("%1\t%2\t%3\n").arg(r.enquiryID).arg(r.emailID).arg(r.sent);
    SaveTextFile(file, text, true);
}

namespace {

// None when the file cannot be read (another copy took it meanwhile).
std::optional<QList<TDataMod::SentResponse>> loadSentResponses(const QString& file)
{
    // The stamps are compared as text in the UPDATE, so only this exact form is let through;
    // another layout would sort wrongly against the stored ones.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d{3})?$"));
    QString text;
    try {
        text = LoadTextFile(file);
    } catch (const std::exception&) {
        // Differs from an empty list: the purge leaves the file for a later run, whereas a file
        // that was read, even with no usable line, is up for removal.
        return std::nullopt;
    }
    QList<TDataMod::SentResponse> responses;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.trimmed().split(QLatin1Char('\t'));
        bool enquiryOk = false, emailOk = false;
        TDataMod::SentResponse r;
        if (parts.size() == 3) {
            r.enquiryID = parts[0].toInt(&enquiryOk);
            r.emailID = parts[1].toInt(&emailOk);
            r.sent = parts[2];
        }
        // Drops lines that were cut short or damaged and keeps the rest. A line with "12", "34"
        // and an empty stamp loses its last tab to trimmed(), has two parts instead of three and
        // is skipped.
        if (enquiryOk && emailOk && stamp.match(r.sent).hasMatch())
            responses << r;
    }
    return responses;
}

// The stamps of the responses a copy that is gone sent and could not stamp,
// never earlier than a stamp the enquiry has already (its e-mails go with
// the rest of its outbox).
void stampSentResponses(DbConnection& db, const QList<TDataMod::SentResponse>& responses)
{
    for (const TDataMod::SentResponse& r : responses) {
        // With 09:30 stored, a stamp of 09:20 changes nothing and one of 09:40 replaces it.
        // Running the same list twice therefore has the same result as once.
        db.exec(QStringLiteral("UPDATE Enquiries SET LastResponse = :DT WHERE EnquiryID = :ID AND "
                               "(LastResponse IS NULL OR LastResponse < :DT)"),
                {{QStringLiteral("DT"), r.sent}, {QStringLiteral("ID"), r.enquiryID}});
    }
}

} // namespace

// Removes the rows of dead copies, saves the response stamps they left, clears their outboxes and
// deletes their files. The result is the number of responses read from those files, not the number
// of users removed. This copy's own row is never judged.
int TDataMod::PurgeStaleConnectedUsers()
{
    // GUIDs from the table become part of a file path and file names are read back as GUIDs, so
    // only braces around 36 hexadecimal digits and hyphens are accepted. Anything else is judged
    // by time alone.
    static const QRegularExpression guidForm(QStringLiteral("^\\{[0-9A-Fa-f-]{36}\\}$"));
    DbConnection& db = DatabaseProperties();
    // On a network file system another machine's lock may be invisible here.
    const bool acrossMachines = LocksSeenAcrossMachines(DataFolder());
    // Keeps the locks of dead copies until their rows are gone and committed; only then are the
    // lock files released and removed.
    std::vector<FileLock> gone;
    QSet<QString> rows;
    Transaction t(db);
    const SqlRows users = db.select(QStringLiteral("SELECT GUID, ComputerID, LastActiveTime < :Limit FROM ConnectedUsers"),
                                    {{QStringLiteral("Limit"), StaleConnectedUsersLimit()}});
    for (const auto& row : users.rows) {
        const QString guid = row.value(0).toString();
        rows << guid;
        if (guid == PresenceGUID)
            continue;
        // The database has compared the times already, giving 1 for stale. A row without a time
        // yields NULL, which reads as 0 and so as not stale.
        bool stale = row.value(2).toInt() != 0;
        if (guidForm.match(guid).hasMatch() && (acrossMachines || row.value(1).toString() == ComputerID)) {
            FileLock probe;
            // Where the lock can be judged it overrules the clock. A copy that crashed five
            // seconds ago has a free lock and goes at once; one suspended for half an hour still
            // holds its lock and stays. Without lock support the time rule decides.
            switch (probe.tryLock(PresenceLockFile(DataFolder(), guid), false)) {
            case FileLock::Result::Held:   // its holder is gone
                stale = true;
                gone.push_back(std::move(probe));
                break;
            case FileLock::Result::Busy:   // alive, however long since its last refresh
                stale = false;
                break;
            case FileLock::Result::Unsupported:
                break;
            }
        }
        if (stale)
            db.exec(QStringLiteral("DELETE FROM ConnectedUsers WHERE GUID = :GUID"), {{QStringLiteral("GUID"), guid}});
    }
    // What a copy that is gone sent but could not stamp is stamped before its
    // outbox goes, so that no later run answers those enquiries again.
    QStringList sentFiles;
    int stamped = 0;
    {
        // Read again after the deletions above, so it holds the copies that remain. The files of
        // those just purged are thereby picked up in the same run.
        QSet<QString> connected;
        db.forEachRow(QStringLiteral("SELECT GUID FROM ConnectedUsers"), {},
                      [&](const QVariantList& row) { connected << row.value(0).toString(); });
        const QDir folder(DataFolder() + QStringLiteral("Connected Users"));
        for (const QString& name : folder.entryList({QStringLiteral("*.sent")}, QDir::Files | QDir::Hidden)) {
            const QString guid = name.chopped(5);
            if (connected.contains(guid) || guid == PresenceGUID || !guidForm.match(guid).hasMatch())
                continue;
            if (const std::optional<QList<SentResponse>> responses = loadSentResponses(folder.filePath(name))) {
                stampSentResponses(db, *responses);
                stamped += int(responses->size());
                sentFiles << folder.filePath(name);
            }
        }
    }
    // The outbox of a copy that is gone (killed, or left with unsent
    // responses): only the copy that filled it could send or print it.
    for (const char* table : {"Emails", "EnquiriesPrintQueue"})
        db.exec(QStringLiteral("DELETE FROM %1 WHERE PresenceGUID IS NOT NULL AND NOT EXISTS "
                               "(SELECT 1 FROM ConnectedUsers WHERE ConnectedUsers.GUID = %1.PresenceGUID)")
                    .arg(QLatin1String(table)));
    // The removed rows, the stamps and the emptied outboxes are committed together, so there is no
    // state in which an outbox is gone but its responses are unstamped.
    t.commit();
    // The commit on the disk before the files go (see syncDatabaseFolder).
    if (!sentFiles.isEmpty() && !(syncDatabaseFolder && syncDatabaseFolder(QFileInfo(db.fileName()).absolutePath())))
        sentFiles.clear();
    // Stamped: a file left by a crash here is stamped again to no effect.
    for (const QString& file : std::as_const(sentFiles))
        QFile::remove(file);
    for (FileLock& lock : gone)
        lock.release(true);
    // Lock files of copies that are gone and whose rows went by other ways.
    const QDir folder(DataFolder() + QStringLiteral("Connected Users"));
    for (const QString& name : folder.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden)) {
        const QString guid = name.chopped(5);
        // The set holds the GUIDs from before the deletions, so lock files of copies purged in
        // this run are passed over; they were dealt with just above.
        if (rows.contains(guid) || guid == PresenceGUID || !guidForm.match(guid).hasMatch())
            continue;
        // A file without a row need not be a leftover: a copy that is just joining takes its lock
        // before its row is committed. Its lock is then busy and the file stays; only one whose
        // lock can be had is removed.
        FileLock probe;
        if (probe.tryLock(folder.filePath(name), false) == FileLock::Result::Held)
            probe.release(true);
    }
    return stamped;
}

void TDataMod::ConnectedUsersHeartbeat()
{
    DbConnection& db = DatabaseProperties();
    Transaction t(db);
    // No row updated means that this copy's row has disappeared. Registering again within the same
    // transaction brings it back under a new GUID, so PresenceGUID can change while the program
    // runs and should not be cached.
    if (ExecSQL(QStringLiteral("UPDATE ConnectedUsers SET LastActiveTime = :Now WHERE GUID = :GUID"),
                {{QStringLiteral("Now"), nowUtc()}, {QStringLiteral("GUID"), PresenceGUID}}) == 0)
        RegisterConnectedUser();   // another copy purged this one meanwhile
    t.commit();
}

void TDataMod::RefreshConnectedUsers()
{
    if (!Connected())
        return;
    ConnectedUsersHeartbeat();
    PurgeStaleConnectedUsers();
    if (QueryConnectedUsers->isOpen())
        QueryConnectedUsers->refresh();
    emit ConnectedUsersChanged();
}

// The timer stops first: a heartbeat after the deletion would find no row and register this copy
// again. An exclusive operation still open is ended too, so its lock row does not outlast the
// user.
void TDataMod::LeaveConnectedUsers()
{
    TimerConnectedUsersRefresh->stop();
    QueryConnectedUsers->close();
    if (exclusive_)
        EndExclusiveOperation();
    ExecSQL(QStringLiteral("Delete FROM ConnectedUsers WHERE GUID = :GUID;"), {{QStringLiteral("GUID"), PresenceGUID}});
}

int TDataMod::ConnectedUsersCount()
{
    return int(GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM ConnectedUsers;")));
}

// Returns false when another copy is connected, and raises on database errors. The purge comes
// first so that a crashed copy does not stand in the way. After true, copies that try to join are
// refused until EndExclusiveOperation.
bool TDataMod::BeginExclusiveOperation(const QString& operation)
{
    DbConnection& db = DatabaseProperties();
    // The lock has to be visible to other copies when this returns; inside an outer transaction
    // the commit below would not yet make it so.
    Transaction t(db, Transaction::RequireOutermost);
    PurgeStaleConnectedUsers();
    // This copy's own row counts as one, so two means that somebody else is there.
    if (ConnectedUsersCount() >= 2)
        return false;   // the guard rolls back
    db.exec(QStringLiteral("DELETE FROM DatabaseLock"));
    db.exec(QStringLiteral("INSERT INTO DatabaseLock (LockID, GUID, Operation, StartTime) VALUES (1, :GUID, :Op, :Now)"),
            {{QStringLiteral("GUID"), PresenceGUID}, {QStringLiteral("Op"), operation}, {QStringLiteral("Now"), nowUtc()}});
    t.commit();
    // Set only after the commit, so a failed insert leaves no copy believing that it has the
    // database alone.
    exclusive_ = true;
    exclusiveOperation_ = operation;
    return true;
}

// Works without a connection as well: after an AttachDatabase that failed, only the flag is
// cleared. The GUID in the condition keeps the lock of another copy untouched.
void TDataMod::EndExclusiveOperation()
{
    exclusive_ = false;
    if (Connected())
        ExecSQL(QStringLiteral("DELETE FROM DatabaseLock WHERE GUID = :GUID"), {{QStringLiteral("GUID"), PresenceGUID}});
}


// Takes the connection as an argument because CarryPresenceInto writes the row into a database
// other than the one that is open. Login and last activity start with the same time.
void TDataMod::InsertPresenceRow(DbConnection& db, const QString& now)
{
    db.exec(QStringLiteral("INSERT INTO ConnectedUsers (GUID, Username, ComputerName, ComputerID, LoginTime, LastActiveTime) "
                           "VALUES (:GUID, :Username, :ComputerName, :ComputerID, :Now, :Now)"),
            {{QStringLiteral("GUID"), PresenceGUID},
             {QStringLiteral("Username"), userName()},
             {QStringLiteral("ComputerName"), QSysInfo::machineHostName()},
             {QStringLiteral("ComputerID"), ComputerID},
             {QStringLiteral("Now"), now}});
}

// Prepares the database that is to take the place of the current one: it gets this copy's row and
// exclusive lock, so other copies find the operation in progress there too. The new lock is held
// beside the present one, since the swap may still be undone; AttachDatabase decides which to
// keep.
void TDataMod::CarryPresenceInto(DbConnection& db)
{
    if (!exclusive_)
        throw EInternalError(QStringLiteral("Internal error: CarryPresenceInto called outside an exclusive operation."));
    // The restored folder carries this copy's lock file, held from now on.
    if (presenceLock_.isHeld())
        pendingPresenceLock_.tryLock(PresenceLockFile(QFileInfo(db.fileName()).absolutePath(), PresenceGUID));
    const QString now = nowUtc();
    InsertPresenceRow(db, now);
    db.exec(QStringLiteral("INSERT INTO DatabaseLock (LockID, GUID, Operation, StartTime) VALUES (1, :GUID, :Op, :Now)"),
            {{QStringLiteral("GUID"), PresenceGUID}, {QStringLiteral("Op"), exclusiveOperation_}, {QStringLiteral("Now"), now}});
}

// Unlike CloseDatabase, leaves the presence row, the lock files and the exclusive flag alone, so
// other copies stay out while the files are being replaced. AttachDatabase is its counterpart.
void TDataMod::DetachDatabase()
{
    CloseQueries();
    disconnectDatabase();
    LastMainImageFile.clear();
    LastImageFile.clear();
    LastRoomImageFile.clear();
}

// Reconnects after DetachDatabase, without upgrading, joining anew or opening the lookups; only
// QueryConnectedUsers is opened. Failures show no message: the caller reads LastConnectError,
// which is empty after success.
void TDataMod::AttachDatabase()
{
    if (Connected())
        disconnectDatabase();
    LastConnectError.clear();
    try {
        db_ = std::make_unique<DbConnection>(DatabaseFileName(), DbConnection::Mode::ReadWrite, busyTimeoutMs_);
    } catch (const EDatabaseError& e) {
        db_.reset();
        LastConnectError = QStringLiteral("Cannot open database \"%1\".\n%2")
                               .arg(QDir::toNativeSeparators(DatabaseFileName()), e.message());
        return;
    }
    for (Dataset* q : queries())
        q->setConnection(db_.get());
    // Whichever lock file now lies in the data folder is the one to hold.
    const QString lockFile = PresenceLockFile(DataFolder(), PresenceGUID);
    // If the prepared folder is in place, its lock becomes the presence lock. If the old folder is
    // still there, adoptPath refuses, presenceLock_ stays as it was and the prepared lock is
    // released below.
    if (pendingPresenceLock_.isHeld() && pendingPresenceLock_.adoptPath(lockFile))
        presenceLock_ = std::move(pendingPresenceLock_);
    pendingPresenceLock_.release();
    try {
        // Finds a row on either path: CarryPresenceInto wrote one into the prepared database, and
        // the old one kept its own. Should it be missing after all, the heartbeat registers this
        // copy again.
        ConnectedUsersHeartbeat();
        QueryConnectedUsers->open();
    } catch (const VornException& e) {
        LastConnectError = e.message();
        disconnectDatabase();
        return;
    }
    TimerConnectedUsersRefresh->start();
}
