/*
 * Opens, searches and edits enquiries, keeps each enquiry's hotlist of properties, and runs the
 * outbox of queued e-mails and letters. The constructor builds its datasets without a connection;
 * the methods that open them first call connectDatasets(), and closing the database takes the
 * connection away again. The enquiry list is the master of the hotlist, and the edited enquiry is
 * the master of its customer, location and market rows, so changes are mostly followed by
 * refreshListAndHotlist(). A queued response is claimed in one transaction, sent or printed, and
 * then stamped on its enquiry while its queue row is removed. Responses that went out but could
 * not be stamped wait in sentAwaitingStamp_, which keeps them from going out twice.
 */
#include "DtaModuleEnquiries.h"

#include "AgencyRecords.h"
#include "DBUtils.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "FrmReports.h"
#include "PromptService.h"
#include "QvDialogs.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "SqlValue.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <memory>
#include <sqlite3.h>
#include <utility>
#include <vector>

// Set by the constructor, and cleared by the destructor only while it still points to the instance
// being destroyed.
TDataModuleEnquiries* DataModuleEnquiries = nullptr;

// Read by OpenEnquiryList(): 1 applies SearchFields, 2 keeps the enquiries that have no
// LastResponse, and other values list them all.
quint8 EnquiriesDisplayMode = 0;
// The two parts of the list's statement, built anew by each OpenEnquiryList(). The WHERE part
// stays empty when nothing narrows the list.
QString EnquiriesSelectSQL, EnquiriesWhereSQL;
// Values for the placeholders in EnquiriesWhereSQL. The two are cleared and filled together, so
// that no value is left without its placeholder.
SqlParams EnquiriesWhereParams;

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// One enquiry with its customer's and its agent's names and addresses, read
// by key for what a response or a letter says.
const char* const SelectEnquiriesSQL =
    "SELECT  Enquiries.*, Customers.HomeEmail AS CustomerEmail, Customers.Name AS CustomerName, "
    "Customers.FirstName AS CustomerFirstName, Customers.LastName AS CustomerLastName, "
    "Customers.DearName AS CustomerDearName, Customers.Title AS CustomerTitle, "
    "Customers.HomeStreet AS CustomerHomeStreet, Customers.HomeCity AS CustomerHomeCity, "
    "Customers.HomePostCode AS CustomerHomePostCode, Customers.HomeCounty AS CustomerHomeCounty, "
    "Customers.HomeCountry AS CustomerHomeCountry, AgentContacts.Name AS AgentName, "
    "AgentContacts.FirstName AS AgentFirstName, AgentContacts.MiddleName AS AgentMiddleName, "
    "AgentContacts.LastName AS AgentLastName FROM Enquiries "
    "LEFT OUTER JOIN Contacts Customers ON Customers.ContactID = Enquiries.CustomerID "
    "LEFT OUTER JOIN Agents ON Agents.AgentID = Enquiries.AgentID "
    "LEFT OUTER JOIN Contacts AgentContacts ON AgentContacts.ContactID = Agents.ContactID ";

// The enquiry list: what its grid can show and the key the commands read the
// rest by (matching criteria, response texts and letters read the stored row).
const char* const ListEnquiriesSQL =
    "SELECT  Enquiries.EnquiryID, Customers.Name AS CustomerName, AgentContacts.Name AS AgentName, "
    "Enquiries.LastResponse, Enquiries.EnquiryDate, Enquiries.DeleteOnDate, Enquiries.DeletionDate, "
    "Enquiries.SendByEmail, Enquiries.SendByPostalMail FROM Enquiries "
    "LEFT OUTER JOIN Contacts Customers ON Customers.ContactID = Enquiries.CustomerID "
    "LEFT OUTER JOIN Agents ON Agents.AgentID = Enquiries.AgentID "
    "LEFT OUTER JOIN Contacts AgentContacts ON AgentContacts.ContactID = Agents.ContactID ";

// The outer joins keep a hotlist row even when its property or one of the lookups is missing;
// those columns are then null. The text ends inside its WHERE clause, so a further condition can
// be appended with AND.
const char* const HotlistSQL =
    "SELECT EnquiryProperties.EnquiryID, EnquiryProperties.PropertyID, Properties.Built, Properties.Caption, "
    "Properties.ExpiryDate, Properties.FloorAreaValue, Properties.NumBedrooms, Properties.NumFloors, "
    "Properties.NumBathrooms, Properties.NumGarages, Properties.NumReceptions, Properties.PlotAreaValue, "
    "Properties.PostCode, Properties.Price, Properties.Promote, Properties.PropertyStatusID, "
    "Properties.PropertyTypeID, Properties.Received, Properties.SoleAgents, Properties.Street, "
    "Properties.NegotiatorID, Properties.VendorID, Locations.Location, Ages.Age, Markets.Market, "
    "PriceTypes.PriceType, FloorUnitArea.UnitName AS FloorUnitName, PlotUnitArea.UnitName AS PlotUnitName, "
    "Owners.Name AS OwnerName, Negotiators.Name AS NegotiatorName, "
    "PropertyStatuses.PropertyStatus, PropertyTypes.PropertyType "
    "FROM EnquiryProperties "
    "LEFT OUTER JOIN Properties ON Properties.PropertyID = EnquiryProperties.PropertyID "
    "LEFT OUTER JOIN Locations ON Locations.LocationID = Properties.LocationID "
    "LEFT OUTER JOIN Ages ON Ages.AgeID = Properties.AgeID "
    "LEFT OUTER JOIN Markets ON Markets.MarketID = Properties.MarketID "
    "LEFT OUTER JOIN PriceTypes ON PriceTypes.PriceTypeID = Properties.PriceTypeID "
    "LEFT OUTER JOIN UnitArea FloorUnitArea ON FloorUnitArea.UnitAreaID = Properties.FloorAreaUnitID "
    "LEFT OUTER JOIN UnitArea PlotUnitArea ON PlotUnitArea.UnitAreaID = Properties.PlotAreaUnitID "
    "LEFT OUTER JOIN Contacts Owners ON Owners.ContactID = Properties.VendorID "
    "LEFT OUTER JOIN Contacts Negotiators ON Negotiators.ContactID = Properties.NegotiatorID "
    "LEFT OUTER JOIN PropertyStatuses ON PropertyStatuses.PropertyStatusID = Properties.PropertyStatusID "
    "LEFT OUTER JOIN PropertyTypes ON PropertyTypes.PropertyTypeID = Properties.PropertyTypeID "
    "WHERE EnquiryProperties.EnquiryID = :EnquiryID";

// Checking and inserting are one statement, so a pair already present or one whose enquiry or
// property is gone simply inserts nothing. SQLite numbers named placeholders by first appearance,
// here :EnquiryID and then :PropertyID, and insertHotlistPairs() binds by that order. Swapping
// them in the text would swap the IDs.
const QString InsertHotlistRowSQL = QStringLiteral(
    "INSERT INTO EnquiryProperties (EnquiryID, PropertyID) SELECT :EnquiryID, :PropertyID "
    "WHERE NOT EXISTS (SELECT 1 FROM EnquiryProperties WHERE EnquiryID = :EnquiryID AND PropertyID = :PropertyID) "
    // Another copy may have deleted either since this one listed them.
    "AND EXISTS (SELECT 1 FROM Enquiries WHERE EnquiryID = :EnquiryID) "
    "AND EXISTS (SELECT 1 FROM Properties WHERE PropertyID = :PropertyID)");

// Runs f on every exit of a scope.
template <class F>
struct Finally {
    F f;
    // Being a destructor, this also runs while an exception unwinds the scope. f itself must not
    // throw, since that would end the program.
    ~Finally() { f(); }
};
// Lets Finally be written with just a lambda in braces, whose closure type can't be named.
template <class F>
Finally(F) -> Finally<F>;

} // namespace

// The order matters: datasets first, then their masters and signals, and the other modules last,
// because the handlers installed for those modules work on the datasets.
TDataModuleEnquiries::TDataModuleEnquiries(QObject* parent) : QObject(parent)
{
    DataModuleEnquiries = this;
    // Each dataset starts with no connection and has this object as its parent. The object name is
    // what the startup check below reports.
    auto make = [this](const char* name, const QString& sql, bool live) {
        auto* q = new Dataset(nullptr, sql, this);
        q->setObjectName(QString::fromLatin1(name));
        q->setLive(live);
        return q;
    };
    QuerySelectEnquiries = make("QuerySelectEnquiries", S(ListEnquiriesSQL), true);
    // Newest first. Ordered here: the engine's sorter costs more than the read.
    QuerySelectEnquiries->setRowOrder({{QStringLiteral("EnquiryDate"), Qt::DescendingOrder},
                                       {QStringLiteral("EnquiryID"), Qt::DescendingOrder}});
    // Rows of a match run still in progress are filtered out, so that the hotlist shows finished
    // additions only.
    QueryEnquiryProperties = make("QueryEnquiryProperties", S(HotlistSQL) + S(" AND") + FinishedHotlistRow(), false);
    QueryEditEnquiry = make("QueryEditEnquiry", S("SELECT * FROM Enquiries WHERE EnquiryID = :aEnquiryID"), true);
    // The placeholders of the detail queries carry the names of columns in their master's row,
    // here CustomerID of the edited enquiry.
    QueryEnquiryCustomer = make("QueryEnquiryCustomer", S("SELECT * FROM Contacts WHERE ContactID = :CustomerID"), true);
    QueryAllContacts = make("QueryAllContacts",
                            S("SELECT ContactID, HomeEmail, Title, FirstName, MiddleName, LastName, Name, DearName, "
                              "HomeStreet, HomePostCode, HomeCity, HomeCounty, HomeCountry FROM Contacts"),
                            false);
    // The inner join leaves out a link whose location no longer exists. The markets query below
    // uses an outer join instead, so such a link stays listed with a null name.
    QueryEnquiryLocations = make("QueryEnquiryLocations",
                                 S("SELECT EnquiryLocations.LocationID, Locations.Location FROM EnquiryLocations "
                                   "INNER JOIN Locations ON Locations.LocationID = EnquiryLocations.LocationID "
                                   "WHERE EnquiryLocations.EnquiryID = :EnquiryID ORDER BY Locations.Location"),
                                 false);
    QueryEnquiryMarkets = make("QueryEnquiryMarkets",
                               S("SELECT EnquiryMarkets.MarketID, Markets.Market FROM EnquiryMarkets "
                                 "LEFT OUTER JOIN Markets ON Markets.MarketID = EnquiryMarkets.MarketID "
                                 "WHERE EnquiryMarkets.EnquiryID = :EnquiryID ORDER BY Markets.Market"),
                               false);
    QueryEnquiryKey = make("QueryEnquiryKey", S("SELECT * FROM EnquiryKey"), true);
    // The outbox tables are shared by all running copies; PresenceGUID narrows both queue datasets
    // to the rows this copy queued. OpenOutbox() supplies the value.
    QueryEmail = make("QueryEmail", S("SELECT * FROM Emails WHERE PresenceGUID = :PresenceGUID ORDER BY EmailID"), true);
    QueryEnquiriesPrintQueue =
        make("QueryEnquiriesPrintQueue", S("SELECT * FROM EnquiriesPrintQueue WHERE PresenceGUID = :PresenceGUID"), true);
    QueryAllEnquiryTypes = make("QueryAllEnquiryTypes", S("SELECT * FROM EnquiryTypes ORDER BY EnquiryType"), true);
    QueryAllEnquirySources = make("QueryAllEnquirySources", S("SELECT * FROM EnquirySources ORDER BY EnquirySource"), true);
    QueryAllUnitsArea = make("QueryAllUnitsArea", S("SELECT * FROM UnitArea ORDER BY UnitName"), false);
    QueryUnitsAreaSmall =
        make("QueryUnitsAreaSmall", S("SELECT * FROM UnitArea WHERE SmallUnit = TRUE ORDER BY UnitName"), false);
    // Made without a statement, so it needs one before it can be opened.
    QueryExec = make("QueryExec", QString(), false);

    // None of the datasets has a connection yet, so one that is already open here is a programming
    // error, and construction stops.
    for (Dataset* q : queries())
        if (q->isOpen())
            throw EInternalError(QStringLiteral("Internal error: Dataset \"%1\" is active at startup.").arg(q->objectName()));

    // The hotlist follows the current row of the list, while customer, locations and markets
    // follow the enquiry being edited. The two groups are independent, so editing one enquiry does
    // not move the list's hotlist.
    QueryEnquiryProperties->setMaster(QuerySelectEnquiries);
    QueryEnquiryCustomer->setMaster(QueryEditEnquiry);
    QueryEnquiryLocations->setMaster(QueryEditEnquiry);
    QueryEnquiryMarkets->setMaster(QueryEditEnquiry);

    connect(QuerySelectEnquiries, &Dataset::rowsReset, this, &TDataModuleEnquiries::noteListRead);
    // An empty list has no current row to name, so the last status text is left as it was.
    connect(QuerySelectEnquiries, &Dataset::currentRowChanged, this, [this] {
        if (QuerySelectEnquiries->isEmpty())
            return;
        emit enquiryStatusText(QStringLiteral("Current enquiry ") + QuerySelectEnquiries->asString(QStringLiteral("CustomerName"))
                               + QStringLiteral(" (") + QuerySelectEnquiries->asString(QStringLiteral("EnquiryID"))
                               + QStringLiteral(")"));
    });
    // Hotlist commands are enabled only while there is a row to act on. The test is repeated on
    // reset, close and data change, since each of these can add or take away the last row.
    auto hotlistChanged = [this] { emit hotlistCommandsEnabled(QueryEnquiryProperties->isOpen() && !QueryEnquiryProperties->isEmpty()); };
    connect(QueryEnquiryProperties, &Dataset::rowsReset, this, hotlistChanged);
    connect(QueryEnquiryProperties, &Dataset::closed, this, hotlistChanged);
    connect(QueryEnquiryProperties, &Dataset::dataChanged, this, hotlistChanged);
    // Keeps the stored SI areas in step with the figure and unit being edited.
    connect(QueryEditEnquiry, &Dataset::fieldChanged, this, &TDataModuleEnquiries::recomputeAreaSI);

    // Modules that already exist are attached at once. Others can be attached later, and until
    // then dataMod() and properties() look at the global pointers.
    if (DataMod)
        attachDataMod(DataMod);
    if (DataModProperties)
        attachProperties(DataModProperties);

    // The enquiry records that print jobs take.
    PrintRecordSources& src = printRecordSources();
    // These callbacks capture this object, so the destructor has to take them out again before
    // they could be called on a destroyed module.
    src.hotlistPropertyIDs = [this](int enquiryID) { return GetHotlistPropertyIDs(enquiryID); };
    src.enquiriesWindowOpen = [this] { return isListOpen(); };
    // currentEnquiryID() gives 0 when nothing is selected, while the print jobs are given -1 for
    // that case.
    src.selectedEnquiryID = [this] { return currentEnquiryID() > 0 ? currentEnquiryID() : -1; };
    src.displayedEnquiryIDs = [this] { return GetDisplayedEnquiryIDs(); };
    src.refreshEnquiryList = [this] { refreshListAndHotlist(); };
    // Gives -1 when the print queue is closed or has no row, the same mark for "none" as
    // selectedEnquiryID.
    src.printQueueEnquiryID = [this] {
        return QueryEnquiriesPrintQueue->isOpen() && !QueryEnquiriesPrintQueue->isEmpty()
                   ? int(QueryEnquiriesPrintQueue->asInt(QStringLiteral("EnquiryID")))
                   : -1;
    };
}

TDataModuleEnquiries::~TDataModuleEnquiries()
{
    // A newer instance has overwritten both the global pointer and the print callbacks. Clearing
    // them from an older one would cut the newer one off.
    if (DataModuleEnquiries == this) {
        DataModuleEnquiries = nullptr;
        PrintRecordSources& src = printRecordSources();
        src.hotlistPropertyIDs = nullptr;
        src.enquiriesWindowOpen = nullptr;
        src.selectedEnquiryID = nullptr;
        src.displayedEnquiryIDs = nullptr;
        src.refreshEnquiryList = nullptr;
        src.printQueueEnquiryID = nullptr;
    }
}

// Holds the datasets made in the constructor. The connection is set and taken away by walking this
// list, so a dataset left out of it would never be connected here, nor closed with the database.
QList<Dataset*> TDataModuleEnquiries::queries() const
{
    return {QuerySelectEnquiries, QueryEnquiryProperties, QueryEditEnquiry,     QueryEnquiryCustomer,
            QueryAllContacts,     QueryEnquiryLocations,  QueryEnquiryMarkets,  QueryEnquiryKey,
            QueryEmail,           QueryEnquiriesPrintQueue, QueryAllEnquiryTypes, QueryAllEnquirySources,
            QueryAllUnitsArea,    QueryUnitsAreaSmall,    QueryExec};
}

// Replaces the data module listened to; null only detaches the old one. The datasets are not
// connected here but by the methods that open them.
void TDataModuleEnquiries::attachDataMod(TDataMod* dataMod)
{
    // Drops all signals from the former module, so that attaching the same one twice doesn't run
    // the handlers twice.
    if (dataMod_)
        disconnect(dataMod_, nullptr, this, nullptr);
    dataMod_ = dataMod;
    if (!dataMod_)
        return;
    // The connection is about to go, so each dataset is closed before its pointer to it is
    // cleared. What was loaded for matching is marked as not loaded, because it came from the
    // database being closed.
    connect(dataMod_, &TDataMod::DatabaseClosing, this, [this] {
        for (Dataset* q : queries()) {
            q->close();
            q->setConnection(nullptr);
        }
        matchBaseLoaded_ = false;
    });
    // The datasets get the new connection but stay closed; whoever shows them has to open them
    // again.
    connect(dataMod_, &TDataMod::DatabaseReopened, this, [this] {
        connectDatasets();
        rollBackUnfinishedMatchRunsQuietly();
    });
    connect(dataMod_, &TDataMod::EditPropertyPosted, this, &TDataModuleEnquiries::refreshListAndHotlist);
    rollBackUnfinishedMatchRunsQuietly();
}

// Works like attachDataMod(): earlier signals are dropped first, and null leaves the module
// detached.
void TDataModuleEnquiries::attachProperties(TDataModProperties* properties)
{
    if (properties_)
        disconnect(properties_, nullptr, this, nullptr);
    properties_ = properties;
    if (!properties_)
        return;
    // The searched property keeps being searched under its new ID.
    connect(properties_, &TDataModProperties::propertyIDsChanged, this, [this](const QHash<int, int>& newIDs) {
        // With "12" as the searched property and a renumbering of 12 to 40, the search text
        // becomes "40". Text that is not a number, or an ID that was not renumbered, stays as it
        // is.
        bool ok = false;
        const int id = SearchFields.matchingPropertyID.trimmed().toInt(&ok);
        if (ok && newIDs.contains(id))
            SearchFields.matchingPropertyID = QString::number(newIDs.value(id));
        // Passed on only after the search text is updated, so a listener that searches again uses
        // the new ID.
        emit propertyIDsChanged(newIDs);
    });
    connect(properties_, &TDataModProperties::propertiesChanged, this, &TDataModuleEnquiries::refreshListAndHotlist);
}

// The attached module comes first and the global one is the fallback. With neither it throws, so
// callers need no null check.
TDataMod* TDataModuleEnquiries::dataMod() const
{
    TDataMod* dm = dataMod_ ? dataMod_ : DataMod;
    if (!dm)
        throw EInternalError(QStringLiteral("Internal error: No data module in TDataModuleEnquiries."));
    return dm;
}

// Same rule as dataMod(): attached, then global, then an exception instead of null.
TDataModProperties* TDataModuleEnquiries::properties() const
{
    TDataModProperties* p = properties_ ? properties_ : DataModProperties;
    if (!p)
        throw EInternalError(QStringLiteral("Internal error: No property module in TDataModuleEnquiries."));
    return p;
}

DbConnection& TDataModuleEnquiries::db() const { return dataMod()->DatabaseProperties(); }

// Only datasets on another connection are closed and moved. Those already on the current one keep
// their open rows, which makes it fine to call this before every open.
void TDataModuleEnquiries::connectDatasets()
{
    DbConnection* c = &db();
    for (Dataset* q : queries())
        if (q->connection() != c) {
            q->close();
            q->setConnection(c);
        }
}

// Returns 0 for a closed or empty list, and callers take zero or less as "no current enquiry".
int TDataModuleEnquiries::currentEnquiryID() const
{
    if (!QuerySelectEnquiries->isOpen() || QuerySelectEnquiries->isEmpty())
        return 0;
    return int(QuerySelectEnquiries->asInt(QStringLiteral("EnquiryID")));
}

// ---- Services ----

int TDataModuleEnquiries::NextEnquiryKey() { return int(GetNextNumber(db(), QStringLiteral("EnquiryKey"))); }

int TDataModuleEnquiries::ExecEnquirySQL(const QString& sql, const SqlParams& params) { return db().exec(sql, params); }

QString TDataModuleEnquiries::QueryFirstValue(const QString& sql, const SqlParams& params)
{
    return db().stringValue(sql, params);
}

// ---- The enquiry list ----

void TDataModuleEnquiries::OpenEnquiryList()
{
    // Rebuilds the list from SearchFields and EnquiriesDisplayMode each time, so a changed search
    // takes effect through this method and not through a plain refresh of a live list.
    connectDatasets();
    EnquiriesSelectSQL = S(ListEnquiriesSQL);
    EnquiriesWhereSQL.clear();
    EnquiriesWhereParams.clear();
    if (EnquiriesDisplayMode == 1) {
        // The property is checked before the conditions are built: "12a", "0" and "-3" are refused
        // as invalid, and a proper number must belong to an existing property. An empty field just
        // means no property condition.
        const QString id = SearchFields.matchingPropertyID.trimmed();
        if (!id.isEmpty()) {
            bool ok = false;
            const int propertyID = id.toInt(&ok);
            if (!ok || propertyID <= 0)
                throw VornException(QStringLiteral("Cannot search. Invalid matching property ID."));
            if (!properties()->PropertyExists(propertyID))
                throw VornException(QStringLiteral("Cannot search. Property ID %1 does not exist.").arg(propertyID));
        }
        // Appends to the two globals, which is why they were cleared above.
        BuildEnquirySearchWhere(EnquiriesWhereSQL, EnquiriesWhereParams);
    } else if (EnquiriesDisplayMode == 2) {
        EnquiriesWhereSQL = QStringLiteral(" WHERE Enquiries.LastResponse IS NULL ");
    }
    QStringList lines{EnquiriesSelectSQL};
    if (!EnquiriesWhereSQL.isEmpty())
        lines << EnquiriesWhereSQL;
    // The old rows are closed only after the search has passed its checks, so a refused search
    // leaves the list on the same connection open.
    QuerySelectEnquiries->close();
    QuerySelectEnquiries->setSql(lines.join(QLatin1Char('\n')));
    // Values are set between the new statement, which names the placeholders, and the open, which
    // needs them.
    for (auto it = EnquiriesWhereParams.cbegin(); it != EnquiriesWhereParams.cend(); ++it)
        QuerySelectEnquiries->setParam(it.key(), it.value());
    QuerySelectEnquiries->open();
}

// Adds one condition for each filled search field, all of which must hold. Enquiry ID "7" with
// last name "smi" gives WHERE on :SearchEnquiryID, then AND on :SearchLastName, with the values 7
// and "SMI%". It only appends, so the caller passes empty text and parameters; a bad number
// throws.
void TDataModuleEnquiries::BuildEnquirySearchWhere(QString& sql, SqlParams& params)
{
    bool has = false;
    // The first condition opens with WHERE and later ones with AND, whichever fields happen to be
    // filled.
    auto intro = [&] {
        sql += has ? QStringLiteral(" AND") : QStringLiteral(" WHERE");
        has = true;
    };
    const QString enquiryID = SearchFields.enquiryID.trimmed();
    if (!enquiryID.isEmpty()) {
        bool ok = false;
        const int id = enquiryID.toInt(&ok);
        if (!ok)
            throw VornException(QStringLiteral("Cannot search. Invalid enquiry ID."));
        intro();
        sql += QStringLiteral(" Enquiries.EnquiryID = :SearchEnquiryID");
        params[QStringLiteral("SearchEnquiryID")] = id;
    }
    const std::pair<QString, const char*> names[] = {{SearchFields.lastName.trimmed(), "LastName"},
                                                     {SearchFields.firstName.trimmed(), "FirstName"}};
    // Both names are tested against the customer's contact. The column names come from this fixed
    // list, while the typed text travels only as a bound value.
    for (const auto& [text, column] : names) {
        if (text.isEmpty())
            continue;
        intro();
        const QString param = QStringLiteral("Search%1").arg(QLatin1String(column));
        sql += QStringLiteral(" Enquiries.CustomerID IN  (SELECT ContactID FROM Contacts WHERE UPPER(Contacts.%1) LIKE :%2)")
                   .arg(QLatin1String(column), param);
        // Matches the beginning of the name without regard to case: the text is put in upper case
        // like the column, and the % accepts whatever follows.
        params[param] = text.toUpper() + QLatin1Char('%');
    }
    const QString propertyID = SearchFields.matchingPropertyID.trimmed();
    if (!propertyID.isEmpty()) {
        bool ok = false;
        const int id = propertyID.toInt(&ok);
        if (!ok || id <= 0)
            throw VornException(QStringLiteral("Cannot search. Invalid matching property ID."));
        // has tells the match conditions whether a WHERE has been started, so that they continue
        // the same clause.
        AddEnquiryMatchConditions(id, false, sql, params, has);
    }
}

// Does nothing while the list is closed, so methods that change enquiries can call it without
// asking whether a list is shown.
void TDataModuleEnquiries::RefreshEnquiries()
{
    if (!isListOpen())
        return;
    // A live dataset reads its rows again by itself; otherwise the whole list is rebuilt, which
    // also applies the present search fields.
    if (QuerySelectEnquiries->isLive())
        QuerySelectEnquiries->refresh();
    else
        OpenEnquiryList();
}

// What the database was like when the list was last read: another copy's
// commit moves the data version, and this connection's own writes its change
// count.
void TDataModuleEnquiries::noteListRead()
{
    // Cleared first, so that a closed list or a failed read leaves no older marks behind to be
    // taken for current.
    listRead_ = {};
    if (!QuerySelectEnquiries->isOpen() || !QuerySelectEnquiries->connection())
        return;
    DbConnection& c = *QuerySelectEnquiries->connection();
    try {
        listRead_.dataVersion = c.intValue(QStringLiteral("PRAGMA main.data_version"));
        listRead_.changes = sqlite3_total_changes64(c.handle());
    } catch (const VornException&) {
        // One mark without the other would prove nothing, so a failure discards both.
        listRead_ = {};
    }
}

// Compares the caller's change count with the one noted at the last read, and the data version
// with the database's present one. Both must match, since each alone misses the other kind of
// write. True means that the listed rows still stand for what is stored.
bool TDataModuleEnquiries::listUnchangedSince(qint64 changes)
{
    // A negative version means nothing was noted. SQLite's data version can be compared only
    // within one connection, so a list read on another connection counts as changed.
    if (listRead_.dataVersion < 0 || !isListOpen() || QuerySelectEnquiries->connection() != &db())
        return false;
    return listRead_.changes == changes && db().intValue(QStringLiteral("PRAGMA main.data_version")) == listRead_.dataVersion;
}

// The list is read first because its current row decides which hotlist is shown. A closed hotlist
// stays closed.
void TDataModuleEnquiries::refreshListAndHotlist()
{
    if (!isListOpen())
        return;
    RefreshEnquiries();
    if (QueryEnquiryProperties->isOpen())
        QueryEnquiryProperties->refresh();
}

TDynamicIntegerArray TDataModuleEnquiries::GetDisplayedEnquiryIDs() const
{
    // When this hook is set, it alone decides which enquiries count as displayed, and in what
    // order. Without it, the rows of the list are taken in their own order.
    if (displayedEnquiryIDs)
        return displayedEnquiryIDs();
    TDynamicIntegerArray ids;
    if (!isListOpen())
        return ids;
    const int field = QuerySelectEnquiries->fieldIndex(QStringLiteral("EnquiryID"));
    for (int row = 0; row < QuerySelectEnquiries->rowCount(); ++row) {
        const QVariant v = QuerySelectEnquiries->value(row, field);
        if (!v.isNull())
            ids << v.toInt();
    }
    return ids;
}

// ---- Enquiries ----

void TDataModuleEnquiries::CreateEnquiry()
{
    // Only one wizard may exist at a time, because the hotlist methods send their properties to
    // whichever wizard is open.
    if (FormEnquiryWizard)
        throw VornException(QStringLiteral("New enquiry wizzard already opened."));
    if (!createWizard)
        throw EInternalError(QStringLiteral("Internal error: No new enquiry wizard in TDataModuleEnquiries.CreateEnquiry()"));
    // The create command is switched off before the wizard appears, so that it can't be chosen
    // again meanwhile.
    if (isListOpen())
        emit createEnquiryEnabled(false);
    FormEnquiryWizard = createWizard();
    // createWizard may give nothing back, so callers test FormEnquiryWizard again after this
    // method.
    if (FormEnquiryWizard)
        FormEnquiryWizard->show();
}

// Deletes an enquiry with its link rows and, if the user agrees and nothing else needs the
// customer, the customer too. Errors are shown here and not passed on, so callers don't learn of
// the outcome from an exception.
void TDataModuleEnquiries::DeleteEnquiry(int EnquiryID)
{
    const SqlParams id{{QStringLiteral("ID"), EnquiryID}};
    // The customer may go only with no other enquiry, no property, no agent's role and no refusal
    // from ContactDeleteRefusal(). It uses DataModuleContacts, so that pointer must be checked
    // before the first call.
    const auto customerMayGo = [&](int customerID) {
        return !CustomerHasOtherEnquiries(customerID, EnquiryID) && !properties()->ContactHasProperties(customerID)
            && !DataModuleContacts->IsContactInAgents(customerID) && ContactDeleteRefusal(db(), customerID).isEmpty();
    };
    bool customerKept = false;
    try {
        // The customer question is asked before the write lock is taken, so
        // a user thinking it over keeps no other copy out; the answer is then
        // judged again on the rows as stored under the lock.
        int customerID = 0;
        bool deleteCustomer = false;
        const QString customer = QueryFirstValue(QStringLiteral("SELECT CustomerID FROM Enquiries WHERE EnquiryID = :ID"), id);
        // An enquiry without a customer leaves nothing to ask, and only the enquiry is deleted.
        if (!customer.isEmpty()) {
            customerID = customer.toInt();
            if (!DataModuleContacts)
                throw EInternalError(QStringLiteral("Internal error: No contacts module in TDataModuleEnquiries.DeleteEnquiry()"));
            if (customerMayGo(customerID)) {
                const PromptButton answer = AskQuestion(QStringLiteral("Do you also want to delete all customer details for this enquiry?"),
                                                        PromptYes | PromptNo | PromptCancel, PromptYes);
                // Cancel leaves everything in place, whereas No goes on and deletes the enquiry
                // alone.
                if (answer == PromptCancel)
                    return;
                deleteCustomer = answer == PromptYes;
            }
        }
        Transaction t(db(), Transaction::RequireOutermost);
        // If the user said Yes but another copy has meanwhile given this customer a second
        // enquiry, the test now fails: the customer stays, the enquiry still goes, and
        // customerKept brings up the warning afterwards.
        if (deleteCustomer) {
            if (customerMayGo(customerID))
                DataModuleContacts->DeleteContact(customerID);
            else
                customerKept = true;
        }
        // The enquiry, its link rows and the customer go in one transaction, so a failure can't
        // leave links to an enquiry that is gone.
        for (const char* table : {"Enquiries", "EnquiryProperties", "EnquiryMarkets", "EnquiryLocations"})
            db().exec(QStringLiteral("DELETE FROM %1 WHERE EnquiryID = :ID;").arg(QLatin1String(table)), id);
        t.commit();
    } catch (const std::exception& e) {
        // A silent abort shows no message, but like other failures it returns before the list is
        // refreshed.
        if (!IsSilentAbort(e))
            ShowError(UnableToMessage(QStringLiteral("Unable to delete enquiry %1.").arg(EnquiryID), e));
        return;
    }
    // Told only after the commit, so that an open message box doesn't hold the database lock.
    if (customerKept)
        ShowWarning(QStringLiteral("The enquiry was deleted, but the customer details were kept: another user has since given "
                                   "the customer another enquiry, a property or an agent's role."));
    // Reached only after a successful commit, so photos are not touched when the deletion of their
    // contact was undone.
    if (DataModuleContacts)
        DataModuleContacts->TrashDeletedContactPhotos();
    RefreshEnquiries();
}

// Runs as several separate statements without opening a transaction, so a caller that needs all or
// nothing has to open one around it. No list is refreshed here either.
void TDataModuleEnquiries::DeleteCustomerEnquiries(int ContactID)
{
    QStringList ids;
    GetCustomerEnquiryIDs(ContactID, ids);
    // Without enquiries there is nothing to delete, and no write is started.
    if (ids.isEmpty())
        return;
    const SqlParams p{{QStringLiteral("ID"), ContactID}};
    // Link rows first: they are found through the customer's enquiries.
    for (const char* table : {"EnquiryProperties", "EnquiryMarkets", "EnquiryLocations"})
        db().exec(QStringLiteral("DELETE FROM %1 WHERE EnquiryID IN (SELECT EnquiryID FROM Enquiries WHERE CustomerID = :ID);")
                      .arg(QLatin1String(table)),
                  p);
    db().exec(QStringLiteral("DELETE FROM Enquiries WHERE CustomerID = :ID;"), p);
}

int TDataModuleEnquiries::CountCustomerEnquiries(int ContactID)
{
    return int(db().intValue(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE CustomerID = :ID;"),
                             {{QStringLiteral("ID"), ContactID}}));
}

// Replaces what the list held, so it comes back empty for a customer without enquiries.
void TDataModuleEnquiries::GetCustomerEnquiryIDs(int ContactID, QStringList& list)
{
    list.clear();
    db().forEachRow(QStringLiteral("SELECT EnquiryID FROM Enquiries WHERE CustomerID = :ID"), {{QStringLiteral("ID"), ContactID}},
                    [&](const QVariantList& row) { list << row.value(0).toString(); });
}

// A negative EnquiryID excludes none, so the question becomes whether the customer has any enquiry
// at all. With 7, a customer whose only enquiry is 7 gives false.
bool TDataModuleEnquiries::CustomerHasOtherEnquiries(int ContactID, int EnquiryID)
{
    QString sql = QStringLiteral("SELECT EnquiryID FROM Enquiries WHERE CustomerID = :ContactID");
    SqlParams p{{QStringLiteral("ContactID"), ContactID}};
    if (EnquiryID >= 0) {
        sql += QStringLiteral(" AND EnquiryID <> :EnquiryID");
        p[QStringLiteral("EnquiryID")] = EnquiryID;
    }
    // The first value is enough: no matching row gives a null, and one already answers yes.
    return !db().value(sql, p).isNull();
}

int TDataModuleEnquiries::GetEnquiryEmailTypeFromCombo(int ItemIndex)
{
    // The position in the combo box is itself the e-mail type, 0 to 2. Anything else throws,
    // including -1 for no selection, so adding or reordering items there changes what is returned.
    if (ItemIndex >= 0 && ItemIndex <= 2)
        return ItemIndex;
    throw EInternalError(QStringLiteral("Internal error: Unknown aItemIndex %1 in TDataModuleEnquiries.GetEnquiryEmailTypeFromCombo()")
                             .arg(ItemIndex));
}

// ---- Hotlists ----

bool TDataModuleEnquiries::AskCreateEnquiryIfNone()
{
    // True tells the caller to stop because the user declined; false means go on. Going on can
    // mean that a wizard is open or that the list has a current enquiry, so callers test for the
    // wizard first.
    if (FormEnquiryWizard)
        return false;
    if (isListOpen() && !QuerySelectEnquiries->isEmpty() && !QuerySelectEnquiries->isNull(QStringLiteral("EnquiryID")))
        return false;
    if (AskQuestion(QStringLiteral("No current enquiry found. Create a new enquiry?"), PromptOk | PromptCancel, PromptOk)
        != PromptOk)
        return true;
    CreateEnquiry();
    // The creation may have produced no wizard. False is returned even then, and the caller's own
    // check for a current enquiry catches it.
    if (FormEnquiryWizard)
        FormEnquiryWizard->showSecondPage();
    return false;
}

// Returns true at once when the question has been switched off.
bool TDataModuleEnquiries::ConfirmAddToHotlist(int EnquiryID)
{
    if (!ConfirmAddingToHotlist)
        return true;
    bool dontAsk = false;
    const PromptButton answer = MessageDlgDontAskAgain(QStringLiteral("Add property to enquiry %1 hotlist?").arg(EnquiryID),
                                                       PromptKind::Confirmation, PromptYes | PromptNo,
                                                       QStringLiteral("Don't ask me again"), dontAsk, PromptYes);
    // Stored whatever the answer was, so ticking the box together with No refuses this property
    // but lets later ones in without a question.
    ConfirmAddingToHotlist = !dontAsk;
    return answer == PromptYes;
}

void TDataModuleEnquiries::AddPropertyToCurrentEnquiry(int PropertyID, bool Promoted)
{
    // A property that is not promoted needs a deliberate Yes: No is the default button, and
    // closing the question in another way also stops here.
    if (!Promoted
        && AskQuestion(QStringLiteral("You have chosen NOT to promote property %1. Are you sure you want to add this property "
                                      "to the enquiry hotlist?")
                           .arg(PropertyID),
                       PromptYes | PromptNo, PromptNo, PromptKind::Warning)
               != PromptYes)
        return;
    if (AskCreateEnquiryIfNone())
        return;
    // An open wizard takes the property before the list's current enquiry does, because the new
    // enquiry is the one being worked on.
    if (FormEnquiryWizard) {
        AddToWizardHotlist(PropertyID);
        return;
    }
    const int enquiryID = currentEnquiryID();
    // Another copy may have deleted the enquiry since the list was read, so it is looked up before
    // the user is asked to confirm.
    if (enquiryID <= 0 || !CurrentEnquiryStillExists())
        return;
    if (ConfirmAddToHotlist(enquiryID)) {
        AddHotlistProperty(enquiryID, PropertyID);
        refreshListAndHotlist();
    }
}

// Also returns true when no enquiry is selected, so it does not replace the caller's own check of
// the ID. When the enquiry is gone, the user is told and the lists are read again before false is
// returned.
bool TDataModuleEnquiries::CurrentEnquiryStillExists()
{
    const int id = currentEnquiryID();
    if (id <= 0 || db().intValue(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = :ID"), {{QStringLiteral("ID"), id}}) > 0)
        return true;
    ShowWarning(RecordDeletedByAnotherUser);
    refreshListAndHotlist();
    return false;
}

// Returns true when there is no hotlist row to check. The property itself is always looked up;
// rowToo also asks whether its link to the enquiry is still stored.
bool TDataModuleEnquiries::CurrentHotlistPropertyStillExists(bool rowToo)
{
    if (!QueryEnquiryProperties->isOpen() || QueryEnquiryProperties->isEmpty())
        return true;
    const int enquiryID = currentEnquiryID();
    const qint64 propertyID = QueryEnquiryProperties->asInt(QStringLiteral("PropertyID"));
    if (propertyID <= 0)
        return true;
    const bool propertyGone =
        db().intValue(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID = :ID"), {{QStringLiteral("ID"), propertyID}}) == 0;
    // Looked up only while the property exists, since a missing property already settles the
    // answer.
    const bool rowGone = rowToo && !propertyGone
                         && db().intValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = :E AND PropertyID = :P"),
                                          {{QStringLiteral("E"), enquiryID}, {QStringLiteral("P"), propertyID}})
                                == 0;
    if (!propertyGone && !rowGone)
        return true;
    ShowWarning(RecordDeletedByAnotherUser);
    refreshListAndHotlist();
    // The message promises the lists read again: the main window's too.
    if (propertyGone && properties())
        properties()->RefreshPropertyList(false);
    return false;
}

bool TDataModuleEnquiries::EnquiryStored(int EnquiryID)
{
    return db().intValue(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = :ID"), {{QStringLiteral("ID"), EnquiryID}}) > 0;
}

// Reads the stored row instead of the list's, which may be out of date and has fewer columns. The
// result has no rows if the enquiry was deleted.
SqlRows TDataModuleEnquiries::EnquiryRowNow(int EnquiryID)
{
    return db().select(S(SelectEnquiriesSQL) + S("WHERE Enquiries.EnquiryID = :ID"), {{S("ID"), EnquiryID}});
}

// Adds a single property and tells the user when it is already there, unlike the methods for many
// properties, which pass over duplicates in silence.
void TDataModuleEnquiries::AddHotlistProperty(int EnquiryID, int PropertyID)
{
    const SqlParams p{{QStringLiteral("EnquiryID"), EnquiryID}, {QStringLiteral("PropertyID"), PropertyID}};
    // This count only decides whether to warn. The insert makes the same test again, so a pair
    // added by another copy in between is still not doubled.
    if (db().intValue(QStringLiteral("SELECT COUNT(*) FROM EnquiryProperties WHERE EnquiryID = :EnquiryID   AND PropertyID = :PropertyID"), p) <= 0)
        db().exec(InsertHotlistRowSQL, p);
    else
        ShowWarning(QStringLiteral("Property %1 is already in enquiry %2.").arg(PropertyID).arg(EnquiryID));
}

void TDataModuleEnquiries::AddToWizardHotlist(int PropertyID)
{
    if (!FormEnquiryWizard)
        return;
    // The wizard keeps its hotlist as text, so the ID is compared in that form and a property
    // already listed is not added again.
    const QString item = QString::number(PropertyID);
    if (!FormEnquiryWizard->hotlistItems().contains(item))
        FormEnquiryWizard->addHotlistItem(item);
}

namespace {

// Hotlist rows (enquiry, property) added where missing, on one compiled statement; the number added.
int insertHotlistPairs(DbConnection& c, const std::vector<std::pair<int, int>>& pairs)
{
    // The count is the difference in the connection's total of changed rows, so skipped pairs
    // don't add to it: three pairs of which one was already linked give 2.
    const sqlite3_int64 before = sqlite3_total_changes64(c.handle());
    if (pairs.empty())
        return 0;
    SqlCursor insert(c, InsertHotlistRowSQL);
    for (const auto& [enquiryID, propertyID] : pairs) {
        insert.rebindIntegers({enquiryID, propertyID});   // :EnquiryID, :PropertyID
        // Stepping the cursor is what runs the insert. It yields no rows, so the loop has no body.
        while (insert.next()) {
        }
    }
    return int(sqlite3_total_changes64(c.handle()) - before);
}

} // namespace

// Many properties for one enquiry. No transaction is opened here, so the caller wraps the call
// when the rows should go in together.
int TDataModuleEnquiries::InsertHotlistRows(int EnquiryID, const TDynamicIntegerArray& PropertyIDs)
{
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(size_t(PropertyIDs.size()));
    for (int id : PropertyIDs)
        pairs.emplace_back(EnquiryID, id);
    return insertHotlistPairs(db(), pairs);
}

// The mirror case, one property for many enquiries, under the same rules.
int TDataModuleEnquiries::InsertHotlistRows(const QList<int>& EnquiryIDs, int PropertyID)
{
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(size_t(EnquiryIDs.size()));
    for (int id : EnquiryIDs)
        pairs.emplace_back(id, PropertyID);
    return insertHotlistPairs(db(), pairs);
}

// NoRefresh is for a caller that refreshes the lists itself afterwards, so that they aren't read
// twice.
void TDataModuleEnquiries::AddPropertiesToHotlist(const TDynamicIntegerArray& PropertyIDs, bool NoRefresh)
{
    if (AskCreateEnquiryIfNone())
        return;
    if (FormEnquiryWizard) {
        for (int id : PropertyIDs)
            AddToWizardHotlist(id);
        return;
    }
    const int enquiryID = currentEnquiryID();
    if (enquiryID <= 0)
        return;
    // In one transaction the properties are added all or not at all, and there is a single commit
    // instead of one for each row.
    inTransaction(db(), [&] { InsertHotlistRows(enquiryID, PropertyIDs); });
    if (!NoRefresh)
        refreshListAndHotlist();
}

void TDataModuleEnquiries::AddAllDisplayedToHotlist()
{
    const TDynamicIntegerArray ids = properties()->GetDisplayedPropertyIDs();
    const int enquiryID = currentEnquiryID();
    // Without a current enquiry this question is skipped, because AddPropertiesToHotlist() then
    // asks whether to create one.
    if (enquiryID > 0
        && AskQuestion(QStringLiteral("Add all displayed properties to the enquiry %1?").arg(enquiryID), PromptOk | PromptCancel,
                       PromptOk)
               != PromptOk)
        return;
    AddPropertiesToHotlist(ids, true);
    refreshListAndHotlist();
}

void TDataModuleEnquiries::RemoveHotlistProperty()
{
    // Nothing selected: nothing to remove.
    if (!QueryEnquiryProperties->isOpen() || QueryEnquiryProperties->isEmpty())
        return;
    // A row another copy deleted, with its enquiry or its property, is not asked about.
    if (!CurrentEnquiryStillExists() || !CurrentHotlistPropertyStillExists(true))
        return;
    const QString propertyID = QueryEnquiryProperties->asString(QStringLiteral("PropertyID"));
    if (AskQuestion(QStringLiteral("Remove property %1 from the hotlist?").arg(propertyID), PromptOk | PromptCancel, PromptOk)
        != PromptOk)
        return;
    const int enquiryID = currentEnquiryID();
    if (enquiryID <= 0)
        throw VornException(QStringLiteral("Cannot delete hotlist item. No selected enquiry found."));
    if (propertyID.isEmpty())
        throw VornException(QStringLiteral("Cannot delete hotlist item. No property found."));
    // Takes out only the link; the property and the enquiry themselves stay.
    db().exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE EnquiryID = :EnquiryID  AND PropertyID = :PropertyID;"),
              {{QStringLiteral("EnquiryID"), enquiryID}, {QStringLiteral("PropertyID"), propertyID.toInt()}});
    refreshListAndHotlist();
}

void TDataModuleEnquiries::RemoveAllHotlistProperties()
{
    if (AskQuestion(QStringLiteral("Remove all properties from the hotlist?"), PromptOk | PromptCancel, PromptOk) != PromptOk)
        return;
    // The question comes first and the selection is read after it, so the enquiry current at that
    // moment is the one emptied.
    const int enquiryID = currentEnquiryID();
    if (enquiryID <= 0)
        throw VornException(QStringLiteral("Cannot delete hotlist item. No selected enquiry found."));
    db().exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE EnquiryID = :EnquiryID;"), {{QStringLiteral("EnquiryID"), enquiryID}});
    refreshListAndHotlist();
}

// Works on the hotlists of all enquiries, not only on the current one.
void TDataModuleEnquiries::RemoveHotlistPropertiesByStatus(const QList<int>& PropertyStatusIDs)
{
    if (PropertyStatusIDs.isEmpty())
        return;
    SqlParams p;
    QStringList names;
    // Each status gets its own placeholder: statuses 3 and 5 give "IN (:S0 , :S1)" with S0 = 3 and
    // S1 = 5.
    for (int i = 0; i < PropertyStatusIDs.size(); ++i) {
        names << QStringLiteral(":S%1").arg(i);
        p[QStringLiteral("S%1").arg(i)] = PropertyStatusIDs[i];
    }
    db().exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE PropertyID IN   (SELECT PropertyID FROM Properties    "
                             "WHERE PropertyStatusID IN (%1) );")
                  .arg(names.join(QStringLiteral(" , "))),
              p);
    refreshListAndHotlist();
}

QString TDataModuleEnquiries::FinishedHotlistRow()
{
    // A condition to append after AND or WHERE, in a statement that uses EnquiryProperties under
    // its own name. A row counts as unfinished while its rowid lies within the range of a pending
    // run, both ends included: with a range of 100 to 200, row 200 is hidden and row 201 is shown.
    return QStringLiteral(" NOT EXISTS (SELECT 1 FROM PendingHotlistRuns WHERE EnquiryProperties.rowid "
                          "BETWEEN PendingHotlistRuns.FirstRowID AND PendingHotlistRuns.LastRowID)");
}

TDynamicIntegerArray TDataModuleEnquiries::GetHotlistPropertyIDs(int EnquiryID)
{
    TDynamicIntegerArray ids;
    db().forEachRow(QStringLiteral("SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = :ID AND") + FinishedHotlistRow(),
                    {{QStringLiteral("ID"), EnquiryID}},
                    [&](const QVariantList& row) {
                        // Rows without a property are possible, and they stand for nothing a
                        // caller could use.
                        if (!row.value(0).isNull())
                            ids << row.value(0).toInt();
                    });
    return ids;
}

// ---- Outbox ----

void TDataModuleEnquiries::EmptyOutbox()
{
    // What went already is stamped before its row goes.
    ApplySentStamps();
    const SqlParams p{{QStringLiteral("GUID"), dataMod()->PresenceGUID}};
    // Both queues are emptied together, and only of this copy's rows. A sent response that still
    // couldn't be stamped keeps its entry in memory, so its date can be set later even without its
    // queue row.
    inTransaction(db(), [&] {
        db().exec(QStringLiteral("DELETE FROM Emails WHERE PresenceGUID = :GUID;"), p);
        db().exec(QStringLiteral("DELETE FROM EnquiriesPrintQueue WHERE PresenceGUID = :GUID;"), p);
    });
}

void TDataModuleEnquiries::QueueEnquiryEmail(int EnquiryID, const QString& To, const QString& Subject, const QString& Body,
                                             const QString& Attachments)
{
    // TO is an SQL keyword, hence the quotes around that column name. Recipient and subject are
    // cut to 100 characters, while body and attachments are stored whole.
    db().exec(QStringLiteral("INSERT INTO Emails (EnquiryID, \"To\", Subject, Body, Attachments, PresenceGUID)\r\n"
                             "VALUES (:EnquiryID , :To , :Subject , :Body , :Attachments , :GUID )"),
              {{QStringLiteral("EnquiryID"), EnquiryID},
               {QStringLiteral("To"), To.left(100)},
               {QStringLiteral("Subject"), Subject.left(100)},
               {QStringLiteral("Body"), Body},
               {QStringLiteral("Attachments"), Attachments},
               {QStringLiteral("GUID"), dataMod()->PresenceGUID}});
}

// Stores the customer's name with the row, cut to 125 characters, so the queue can be shown
// without reading the contact again.
void TDataModuleEnquiries::QueueEnquiryPrint(int EnquiryID, const QString& CustomerName, int PropertyCount)
{
    db().exec(QStringLiteral("INSERT INTO EnquiriesPrintQueue (EnquiryID, PropertyCount, CustomerName, PresenceGUID)\r\n"
                             "VALUES (:EnquiryID , :PropertyCount , :CustomerName , :GUID)"),
              {{QStringLiteral("EnquiryID"), EnquiryID},
               {QStringLiteral("PropertyCount"), PropertyCount},
               {QStringLiteral("CustomerName"), CustomerName.left(125)},
               {QStringLiteral("GUID"), dataMod()->PresenceGUID}});
}

// Closes and opens both queues, so they also show rows queued since they were last read.
void TDataModuleEnquiries::OpenOutbox()
{
    connectDatasets();
    for (Dataset* q : {QueryEmail, QueryEnquiriesPrintQueue}) {
        q->close();
        q->setParam(QStringLiteral("PresenceGUID"), dataMod()->PresenceGUID);
        q->open();
    }
}

QString TDataModuleEnquiries::AttachmentFiles(const QString& attachments)
{
    if (attachments.trimmed().isEmpty())
        return {};
    // The text is taken as a single path. Backslashes are turned into slashes first, so that
    // "C:\Docs\list.pdf" gives the name "list.pdf" on platforms where a backslash is no separator.
    const QFileInfo info(QString(attachments).replace(QLatin1Char('\\'), QLatin1Char('/')));
    QString text = info.fileName();
    // The size is added only for a file that exists and isn't empty; otherwise the bare name is
    // returned.
    if (info.exists() && info.size() > 0)
        text += QStringLiteral(" (") + FormatByteSize(info.size(), false, false) + QStringLiteral(")");
    return text;
}

// True means the letter may be printed. When its enquiry has been deleted, the queue row is
// removed as well, so that the row isn't met again.
bool TDataModuleEnquiries::KeepPrintQueueRow(int EnquiryID)
{
    if (EnquiryStored(EnquiryID))
        return true;
    db().exec(QStringLiteral("DELETE FROM EnquiriesPrintQueue WHERE EnquiryID = :ID AND PresenceGUID = :GUID"),
              {{QStringLiteral("ID"), EnquiryID}, {QStringLiteral("GUID"), dataMod()->PresenceGUID}});
    return false;
}

// Prints this copy's queued letters one at a time and returns how many were printed. Each pass
// picks a row, checks that its enquiry still exists, prints it, and stamps it at once or, for
// output to a file, after the run. The queue is read again after each letter.
int TDataModuleEnquiries::PrintEnquiryQueue()
{
    if (!QueryEnquiriesPrintQueue->isOpen() || QueryEnquiriesPrintQueue->connection() != &db())
        OpenOutbox();
    // Letters printed by an earlier run whose stamps failed: stamped now
    // where they can be, and never printed again.
    if (ApplySentStamps())
        QueryEnquiriesPrintQueue->refresh();
    // One host for every letter, so the printer chosen for the first is kept.
    TFormReports host;
    // A hook can replace the printing. Either way a false result ends the run, and its second
    // argument asks for the print dialog.
    std::function<bool(TFormReports&, bool)> print = printQueueRow;
    if (!print)
        print = [](TFormReports& h, bool showDialog) { return h.PrintDefaultTemplate(1, false, showDialog); };
    int printed = 0;
    int gone = 0;
    bool stampFailed = false;
    Dataset& q = *QueryEnquiriesPrintQueue;
    // However many enquiries were found deleted, the user gets one message at the end.
    const auto tellGone = [&] {
        if (gone == 0)
            return;
        ShowWarning(RecordDeletedByAnotherUser);
        RefreshEnquiries();
    };
    // The user chose not to wait for another copy's write to stamp a letter:
    // the run ends there, and that letter stays queued, unstamped.
    bool declined = false;
    // A letter went out: a failed stamp is told once, and the run goes on
    // without printing that letter again (ResponseSent remembers it as
    // awaiting its stamp, even when its queue row cannot be taken out either).
    const auto stamp = [&](int enquiryID) {
        // stampFailed is also passed as the quiet argument: the first failure is reported, and
        // later ones in the same run add no further messages or questions.
        if (!ResponseSent(enquiryID, 0, stampFailed, &declined)) {
            stampFailed = true;
            if (declined)
                return;
            try {
                // Never a question of its own: the stamp's failure was told.
                LockWaitQuiet quiet;
                db().exec(QStringLiteral("DELETE FROM EnquiriesPrintQueue WHERE EnquiryID = :ID AND PresenceGUID = :GUID"),
                          {{QStringLiteral("ID"), enquiryID}, {QStringLiteral("GUID"), dataMod()->PresenceGUID}});
            } catch (const EDatabaseError& e) {
                // Locked by another copy: the letter stays queued.
                if (e.kind() != EDatabaseError::Locked)
                    throw;
            }
        }
    };
    // Letters printed into a file that is written when the run ends: stamped
    // only then, so that a run cut short leaves them to be answered again.
    QList<int> inFile;
    // Searches from the top each time, because a refresh may have removed rows and shifted the
    // rest. With 5, 6 and 7 queued and 5 awaiting its stamp, row 1 is chosen. Once 6 is gone, row
    // 1 is 7. Without the two exclusions a letter whose row stays would be printed forever.
    const auto nextRow = [&] {
        for (int row = 0; row < q.rowCount(); ++row) {
            const int id = int(q.value(row, q.fieldIndex(QStringLiteral("EnquiryID"))).toInt());
            if (!inFile.contains(id) && !LetterAwaitingStamp(id))
                return row;
        }
        return -1;
    };
    host.beginPrintRun();
    try {
        for (int row = nextRow(); row >= 0; row = nextRow()) {
            q.moveTo(row);
            const int enquiryID = int(q.asInt(QStringLiteral("EnquiryID")));
            // The enquiry was deleted while its letter waited. The refresh drops the row just
            // removed, so the next search moves on.
            if (!KeepPrintQueueRow(enquiryID)) {
                ++gone;
                q.refresh();
                continue;
            }
            // The dialog is asked for until a first letter has been printed. A false result leaves
            // this letter and those after it in the queue.
            if (!print(host, printed == 0))
                break;
            ++printed;
            // On a printer the letter is out now and is stamped now; in a file it counts only once
            // endPrintRun() has been reached.
            if (host.printRunToFile())
                inFile << enquiryID;
            else
                stamp(enquiryID);
            q.refresh();
            // The letter just printed is already remembered by ResponseSent(), so stopping here
            // doesn't make it print twice.
            if (declined)
                break;
        }
        host.endPrintRun();
    } catch (...) {
        // endPrintRun() was not reached, so letters meant for a file are left unstamped. The queue
        // and the message about deleted enquiries are dealt with before the error goes on to the
        // caller.
        q.refresh();
        tellGone();
        throw;
    }
    // The file holds them all: after a No to waiting, the rest are
    // remembered as printed too, and stamped at the next chance.
    QList<SentEmail> printedUnstamped;
    // declined may turn true partway through: if the user answers No at the second of three
    // letters, the third is only remembered, without another question.
    for (int enquiryID : std::as_const(inFile)) {
        if (!declined)
            stamp(enquiryID);
        else
            printedUnstamped.push_back({enquiryID, 0, QDateTime::currentDateTime()});
    }
    rememberSent(printedUnstamped);
    q.refresh();
    tellGone();
    return printed;
}

void TDataModuleEnquiries::CreateEnquiryResponseReport(int EnquiryID, const QString& TemplateName, int PDFQuality,
                                                       const QString& FileName)
{
    TFormReports host;
    host.SaveEnquiryListingToPDF(EnquiryID, TemplateName, FileName, PDFQuality);
}

// Sets the date alone and leaves the queues untouched, unlike stampResponse(). Failure is reported
// by the false result, and by a message unless quiet is set.
bool TDataModuleEnquiries::SetEnquiryLastResponse(int EnquiryID, bool quiet)
{
    try {
        Transaction t(db(), Transaction::RequireOutermost);
        db().exec(QStringLiteral("UPDATE Enquiries SET LastResponse = :DT WHERE EnquiryID = :ID;"),
                  {{QStringLiteral("DT"), sqlTimestamp(QDateTime::currentDateTime())}, {QStringLiteral("ID"), EnquiryID}});
        t.commit();
    } catch (const std::exception& e) {
        if (!quiet && !IsSilentAbort(e))
            ShowError(UnableToMessage(QStringLiteral("Unable to set the last response date of enquiry %1.").arg(EnquiryID), e));
        return false;
    }
    RefreshEnquiries();
    return true;
}

// The date and the removal from the queue belong in one transaction: a date without the removal
// would let the response go again, and a removal without the date would leave it looking
// unanswered. A positive EmailID means an e-mail, otherwise a letter. Failures are thrown to the
// caller.
void TDataModuleEnquiries::stampResponse(int EnquiryID, int EmailID, const QDateTime& sent)
{
    Transaction t(db(), Transaction::RequireOutermost);
    db().exec(QStringLiteral("UPDATE Enquiries SET LastResponse = :DT WHERE EnquiryID = :ID;"),
              {{QStringLiteral("DT"), sqlTimestamp(sent)}, {QStringLiteral("ID"), EnquiryID}});
    if (EmailID > 0)
        db().exec(QStringLiteral("DELETE FROM Emails WHERE EmailID = :EmailID AND PresenceGUID = :GUID"),
                  {{QStringLiteral("EmailID"), EmailID}, {QStringLiteral("GUID"), dataMod()->PresenceGUID}});
    else
        db().exec(QStringLiteral("DELETE FROM EnquiriesPrintQueue WHERE EnquiryID = :ID AND PresenceGUID = :GUID"),
                  {{QStringLiteral("ID"), EnquiryID}, {QStringLiteral("GUID"), dataMod()->PresenceGUID}});
    t.commit();
}

bool TDataModuleEnquiries::ResponseSent(int EnquiryID, int EmailID, bool quiet, bool* declinedOut)
{
    // Taken before any waiting, so LastResponse gets the time of sending even if the stamp
    // succeeds much later.
    const QDateTime sent = QDateTime::currentDateTime();
    // The e-mail went, or the letter was printed: either way it must not go twice.
    const SentEmail response{EnquiryID, EmailID, sent};
    bool declined = false;
    try {
        // Repeats only after a lock and a Yes from the user. Success leaves by break; anything
        // else leaves by an exception to the outer handler.
        for (;;) {
            try {
                // Asked here, not by the transaction: the sent e-mail is kept
                // on disk before the question.
                LockWaitQuiet askedHere;
                stampResponse(EnquiryID, EmailID, sent);
                break;
            } catch (const EDatabaseError& e) {
                // The response has gone: a stamp lost to another copy's long write
                // would leave it queued to go a second time, so the user may wait.
                if (quiet || e.kind() != EDatabaseError::Locked)
                    throw;
                // Kept on disk before the user is asked: should this copy end
                // before it stamps, the purge of its presence stamps it.
                rememberSent({response});
                if (AskQuestion(TableLockedQuestion, PromptYes | PromptNo, PromptYes, PromptKind::Warning) != PromptYes) {
                    // Tells the outer handler that the user already knows, so that no error
                    // message follows the answer.
                    declined = true;
                    throw;
                }
            }
        }
    } catch (const std::exception& e) {
        // The server (or the printer) has it: whatever the database says now, it never goes again.
        rememberSent({response});
        // A silent abort counts as declined too, which makes a print run stop instead of carrying
        // on with the next letter.
        if (declinedOut)
            *declinedOut = declined || IsSilentAbort(e);
        // The user chose not to wait for the other copy (a remembered e-mail
        // is stamped later by itself): nothing more is said.
        if (!quiet && !declined && !IsSilentAbort(e))
            ShowError(UnableToMessage(QStringLiteral("Unable to set the last response date of enquiry %1.").arg(EnquiryID), e));
        return false;
    }
    // The response may have been remembered while the user was being asked. It is stamped now, so
    // its entry goes, and the stored list is rewritten only if there was one.
    if (sentAwaitingStamp_.removeIf([&](const SentEmail& s) { return s.sameResponse(response); }) > 0)
        keepSentAwaitingStamp();
    RefreshEnquiries();
    return true;
}

// A response already remembered is not added twice and keeps its first time of sending. The list
// is stored once for the whole batch, and not at all if nothing was new.
void TDataModuleEnquiries::rememberSent(const QList<SentEmail>& responses)
{
    bool added = false;
    for (const SentEmail& e : responses)
        if (!awaitingStamp(e)) {
            sentAwaitingStamp_.push_back(e);
            added = true;
        }
    if (added)
        keepSentAwaitingStamp();
}

bool TDataModuleEnquiries::awaitingStamp(const SentEmail& e) const
{
    return std::any_of(sentAwaitingStamp_.cbegin(), sentAwaitingStamp_.cend(), [&](const SentEmail& s) { return s.sameResponse(e); });
}

// Hands over the full list after each change, including when it has become empty. Without a
// connected database the entries stay in memory only.
void TDataModuleEnquiries::keepSentAwaitingStamp()
{
    if (!dataMod() || !dataMod()->Connected())
        return;
    QList<TDataMod::SentResponse> responses;
    for (const SentEmail& e : std::as_const(sentAwaitingStamp_))
        responses.push_back({e.enquiryID, e.emailID, sqlTimestamp(e.sent)});
    try {
        dataMod()->KeepSentResponses(responses);
    } catch (const std::exception&) {
        // Kept in memory still: this copy stamps them while it runs.
    }
}

bool TDataModuleEnquiries::SentAwaitingStamp(int EmailID) const
{
    // An EmailID of 0 marks a letter, so it must not be looked up as an e-mail.
    return EmailID > 0 && awaitingStamp({0, EmailID, {}});
}

bool TDataModuleEnquiries::LetterAwaitingStamp(int EnquiryID) const
{
    // Letters have no ID of their own and are found by their enquiry, with 0 in place of the
    // e-mail.
    return awaitingStamp({EnquiryID, 0, {}});
}

// Stamps the waiting responses oldest first with their own times of sending. Returns true if at
// least one was stamped, so the caller knows to read its queue again.
bool TDataModuleEnquiries::ApplySentStamps()
{
    bool stamped = false;
    while (!sentAwaitingStamp_.isEmpty()) {
        const SentEmail e = sentAwaitingStamp_.first();
        try {
            // Never a question: the next chance comes by itself.
            const LockWaitQuiet unasked;
            stampResponse(e.enquiryID, e.emailID, e.sent);
        } catch (const std::exception&) {
            break;   // still locked out: kept for the next chance
        }
        // An entry is dropped only after its stamp has been committed. The first failure ends the
        // loop and keeps that entry and those behind it in order.
        sentAwaitingStamp_.removeFirst();
        stamped = true;
    }
    if (stamped) {
        keepSentAwaitingStamp();
        RefreshEnquiries();
    }
    return stamped;
}

void TDataModuleEnquiries::DeleteOutboxEmail(int EmailID)
{
    // Naming PresenceGUID as well keeps this copy from deleting an e-mail that another copy has
    // queued.
    db().exec(QStringLiteral("DELETE FROM Emails WHERE EmailID = :EmailID AND PresenceGUID = :GUID"),
              {{QStringLiteral("EmailID"), EmailID}, {QStringLiteral("GUID"), dataMod()->PresenceGUID}});
}

// ---- One copy answers each enquiry ----

QHash<int, QString> TDataModuleEnquiries::EnquiryLastResponses()
{
    // Reads the stored responses for all enquiries. Unanswered ones are included too, so a missing
    // key means that the enquiry doesn't exist.
    QHash<int, QString> last;
    const SqlRows rows = db().select(QStringLiteral("SELECT EnquiryID, LastResponse FROM Enquiries"));
    for (const QVariantList& r : rows.rows)
        last.insert(r.value(0).toInt(), ResponseStamp(r.value(1)));
    return last;
}

// The same map taken from the rows on screen, that is, what the user saw when deciding to answer.
// CheckResponseClaim() compares such a value with the stored one.
QHash<int, QString> TDataModuleEnquiries::ListedLastResponses() const
{
    QHash<int, QString> last;
    if (!isListOpen())
        return last;
    const Dataset& list = *QuerySelectEnquiries;
    const int id = list.fieldIndex(QStringLiteral("EnquiryID"));
    const int response = list.fieldIndex(QStringLiteral("LastResponse"));
    if (id < 0 || response < 0)
        return last;
    for (int row = 0; row < list.rowCount(); ++row)
        if (const QVariant v = list.value(row, id); !v.isNull())
            last.insert(v.toInt(), ResponseStamp(list.value(row, response)));
    return last;
}

// Brings a stored response date to one form, so that two spellings of the same moment compare as
// equal. A null gets one fixed text, so unanswered equals unanswered, and a value that can't be
// read as a time is compared as trimmed text.
QString TDataModuleEnquiries::ResponseStamp(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return QStringLiteral("");
    const QDateTime t = parseSqlTimestamp(value);
    return t.isValid() ? sqlTimestamp(t) : value.toString().trimmed();
}

// Tells whether this copy may answer the enquiry, testing in turn whether it still exists, whether
// it was answered since, and whether another connected copy has it queued. It changes nothing, so
// the result holds only within the transaction of the caller.
TDataModuleEnquiries::ResponseClaim TDataModuleEnquiries::CheckResponseClaim(int EnquiryID,
                                                                             const std::optional<QString>& lastResponse)
{
    const SqlParams p{{QStringLiteral("ID"), EnquiryID}, {QStringLiteral("GUID"), dataMod()->PresenceGUID}};
    const SqlRows now = db().select(QStringLiteral("SELECT LastResponse FROM Enquiries WHERE EnquiryID = :ID"),
                                    {{QStringLiteral("ID"), EnquiryID}});
    if (now.isEmpty())
        return ResponseClaim::Gone;
    // Skipped when the caller passes no earlier value. If the list showed no response and the row
    // now has a date, another answer came in between and this one must not follow it.
    if (lastResponse && ResponseStamp(now.rows.first().value(0)) != *lastResponse)
        return ResponseClaim::AnsweredElsewhere;
    // Rows of copies no longer connected are no claim: they are purged as stale.
    const qint64 queued = db().intValue(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM Emails WHERE EnquiryID = :ID AND PresenceGUID <> :GUID AND EXISTS "
                       "(SELECT 1 FROM ConnectedUsers WHERE ConnectedUsers.GUID = Emails.PresenceGUID)) + "
                       "(SELECT COUNT(*) FROM EnquiriesPrintQueue WHERE EnquiryID = :ID AND PresenceGUID <> :GUID AND EXISTS "
                       "(SELECT 1 FROM ConnectedUsers WHERE ConnectedUsers.GUID = EnquiriesPrintQueue.PresenceGUID))"),
        p);
    // The sum covers e-mails and letters alike, so one letter queued by another copy is enough to
    // refuse an e-mail here. Rows queued by this copy are not counted.
    return queued > 0 ? ResponseClaim::TakenElsewhere : ResponseClaim::Claimed;
}

TDataModuleEnquiries::ResponseClaim TDataModuleEnquiries::ClaimEnquiryResponse(int EnquiryID,
                                                                               const std::optional<QString>& lastResponse,
                                                                               const std::function<void()>& queue)
{
    ResponseClaim claim = ResponseClaim::Gone;
    // After a lock the whole step may run again, including the check, so queue has to bear being
    // called more than once.
    retryWhileLocked(TableLockedQuestion, [&] {
        Transaction t(db(), Transaction::RequireOutermost);
        // The check and the queueing share one transaction, so that no other copy can queue its
        // response between them. queue is called only for a granted claim and should be short, as
        // it runs inside the transaction.
        claim = CheckResponseClaim(EnquiryID, lastResponse);
        if (claim == ResponseClaim::Claimed && queue)
            queue();
        t.commit();
    });
    return claim;
}

// ---- Lookup links ----

void TDataModuleEnquiries::DeleteEnquiryMarketLinks(int MarketID)
{
    // Removes only the links; deleting the market itself is left to the caller.
    db().exec(QStringLiteral("DELETE FROM EnquiryMarkets WHERE MarketID = :ID"), {{QStringLiteral("ID"), MarketID}});
}

void TDataModuleEnquiries::DeleteEnquiryLocationLinks(int LocationID)
{
    db().exec(QStringLiteral("DELETE FROM EnquiryLocations WHERE LocationID = :ID"), {{QStringLiteral("ID"), LocationID}});
}

// ---- Edited enquiry ----

void TDataModuleEnquiries::OpenEditEnquiry(int EnquiryID)
{
    // The parameter must be set while the dataset is closed and before the open, so opening a
    // second enquiry replaces the first one.
    connectDatasets();
    QueryEditEnquiry->close();
    QueryEditEnquiry->setParam(QStringLiteral("aEnquiryID"), EnquiryID);
    QueryEditEnquiry->open();
}

void TDataModuleEnquiries::CloseEditEnquiry()
{
    // The details are closed before their master, so none is left following an enquiry that is
    // already closed.
    for (Dataset* q : {QueryEnquiryCustomer, QueryEnquiryLocations, QueryEnquiryMarkets, QueryEditEnquiry})
        q->close();
}

void TDataModuleEnquiries::recomputeAreaSI(const QString& field)
{
    // Writing the SI field changes a field of the same dataset and can lead back here, which
    // settingSI_ stops. Outside editing there is nothing to keep in step.
    if (settingSI_ || !QueryEditEnquiry->isEditing())
        return;
    static const QStringList bounds = {QStringLiteral("MinFloorArea"), QStringLiteral("MaxFloorArea"),
                                       QStringLiteral("MinPlotArea"), QStringLiteral("MaxPlotArea")};
    // Each bound has three fields: MinFloorArea, MinFloorAreaUnitID and MinFloorAreaSI. A change
    // to either of the first two recomputes the third.
    for (const QString& bound : bounds) {
        if (field.compare(bound, Qt::CaseInsensitive) != 0 && field.compare(bound + QStringLiteral("UnitID"), Qt::CaseInsensitive) != 0)
            continue;
        settingSI_ = true;
        // The flag must be cleared even if the unit lookup throws; otherwise no later change would
        // be recomputed.
        Finally reset{[this] { settingSI_ = false; }};
        const QVariant unit = QueryEditEnquiry->value(bound + QStringLiteral("UnitID"));
        // A figure without a unit can't be converted, so its SI value is emptied instead of
        // keeping an old one.
        if (unit.isNull()) {
            QueryEditEnquiry->setValue(bound + QStringLiteral("SI"), QVariant());
        } else {
            const double value = QueryEditEnquiry->asFloat(bound);
            // With a figure of 3 and a unit factor of 10, the SI field gets 30.
            QueryEditEnquiry->setValue(bound + QStringLiteral("SI"), value * properties()->GetUnitToSI(unit.toInt()));
        }
        return;
    }
}

// ---- Check and repair ----

void TDataModuleEnquiries::RepairEnquiryDeletionDates()
{
    // Dates that can't be read are replaced by the day 30 days from now, so on 1 March they become
    // 31 March. Enquiries without a deletion date are not selected and stay without one.
    const QString repaired = sqlDate(QDate::currentDate().addDays(30));
    const SqlRows rows = db().select(QStringLiteral("SELECT EnquiryID, DeletionDate FROM Enquiries WHERE DeletionDate IS NOT NULL"));
    inTransaction(db(), [&] {
        for (const QVariantList& row : rows.rows)
            if (!parseSqlDate(row.value(1)).isValid())
                db().exec(QStringLiteral("UPDATE Enquiries SET DeletionDate = :D WHERE EnquiryID = :ID"),
                          {{QStringLiteral("D"), repaired}, {QStringLiteral("ID"), row.value(0)}});
    });
}

void TDataModuleEnquiries::CleanEnquiryProperties()
{
    try {
        // Comes first because the cleaning below spares rows that belong to a pending run;
        // leftovers of an unfinished one would otherwise stay.
        RollBackUnfinishedMatchRuns();
        inTransaction(db(), [&] {
            // A null EnquiryID makes this condition null as well, so such rows are not caught here
            // but by the next statement.
            db().exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE NOT EnquiryID IN (SELECT EnquiryID FROM Enquiries)"));
            // A running Match All's rows and the empty row marking its top are its own to take out.
            db().exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE (EnquiryID IS NULL OR PropertyID IS NULL) AND")
                      + FinishedHotlistRow());
            // Links to markets and locations that no longer exist.
            db().exec(QStringLiteral("DELETE FROM EnquiryMarkets WHERE NOT MarketID IN (SELECT MarketID FROM Markets)"));
            db().exec(QStringLiteral("DELETE FROM EnquiryLocations WHERE NOT LocationID IN (SELECT LocationID FROM Locations)"));
        });
    } catch (const VornException& e) {
        // The cleaning is one transaction, so a failure leaves its tables as they were. Yes
        // swallows the error and lets the caller go on with its other repairs; any other answer
        // throws it again.
        if (AskQuestion(QStringLiteral("Internal Error: Unable to clean enquiries table. ") + e.message()
                            + QStringLiteral("\nProceed checking and repairing the database?"),
                        PromptYes | PromptNo, PromptYes, PromptKind::Error)
            != PromptYes)
            throw;
    }
}
