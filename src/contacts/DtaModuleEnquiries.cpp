#include "DtaModuleEnquiries.h"

#include "Dataset.h"
#include "DbConnection.h"
#include "DbError.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyRecords.h"
#include "QvUtils.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <optional>
#include <sqlite3.h>

TDataModuleEnquiries* DataModuleEnquiries = nullptr;

namespace {

const QString kListSelect = QStringLiteral(
    "SELECT  Enquiries.*, Cust.HomeEmail AS CustomerEmail, Cust.Name AS CustomerName, Cust.FirstName AS CustomerFirstName, "
    "Cust.LastName AS CustomerLastName, Cust.DearName AS CustomerDearName, Cust.Title AS CustomerTitle, "
    "Cust.HomeStreet AS CustomerHomeStreet, Cust.HomeCity AS CustomerHomeCity, Cust.HomePostcode AS CustomerHomePostCode, "
    "Cust.HomeCounty AS CustomerHomeCounty, Cust.HomeCountry AS CustomerHomeCountry, AgentContact.Name AS AgentName, "
    "AgentContact.FirstName AS AgentFirstName, AgentContact.MiddleName AS AgentMiddleName, "
    "AgentContact.LastName AS AgentLastName FROM Enquiries "
    "LEFT JOIN Contacts Cust ON Cust.ContactID = Enquiries.CustomerID "
    "LEFT JOIN Agents ON Agents.AgentID = Enquiries.AgentID "
    "LEFT JOIN Contacts AgentContact ON AgentContact.ContactID = Agents.ContactID ");

const QString kHotlistSQL = QStringLiteral(
    "SELECT EnquiryProperties.EnquiryID, EnquiryProperties.PropertyID, Properties.Built, Properties.Caption, "
    "Properties.ExpiryDate, Properties.FloorAreaValue, Properties.NumBedrooms, Properties.NumFloors, "
    "Properties.NumBathrooms, Properties.NumGarages, Properties.NumReceptions, Properties.PlotAreaValue, "
    "Properties.PostCode, Properties.Price, Properties.Promote, Properties.PropertyStatusID, Properties.PropertyTypeID, "
    "Properties.Received, Properties.SoleAgents, Properties.Street, Properties.NegotiatorID, Properties.VendorID, "
    "Locations.Location, Ages.Age, Markets.Market, PriceTypes.PriceType, FloorUnitArea.UnitName AS FloorUnitName, "
    "PlotUnitArea.UnitName AS PlotUnitName, Owners.Name AS OwnerName, Negotiators.Name AS NegotiatorName, "
    "PropertyStatuses.PropertyStatus, PropertyTypes.PropertyType "
    "FROM EnquiryProperties LEFT JOIN Properties ON Properties.PropertyID = EnquiryProperties.PropertyID "
    "LEFT JOIN Locations ON Locations.LocationID = Properties.LocationID "
    "LEFT JOIN Ages ON Ages.AgeID = Properties.AgeID "
    "LEFT JOIN Markets ON Markets.MarketID = Properties.MarketID "
    "LEFT JOIN PriceTypes ON PriceTypes.PriceTypeID = Properties.PriceTypeID "
    "LEFT JOIN UnitArea FloorUnitArea ON FloorUnitArea.UnitAreaID = Properties.FloorAreaUnitID "
    "LEFT JOIN UnitArea PlotUnitArea ON PlotUnitArea.UnitAreaID = Properties.PlotAreaUnitID "
    "LEFT JOIN Contacts Owners ON Owners.ContactID = Properties.VendorID "
    "LEFT JOIN Contacts Negotiators ON Negotiators.ContactID = Properties.NegotiatorID "
    "LEFT JOIN PropertyStatuses ON PropertyStatuses.PropertyStatusID = Properties.PropertyStatusID "
    "LEFT JOIN PropertyTypes ON PropertyTypes.PropertyTypeID = Properties.PropertyTypeID "
    "WHERE EnquiryProperties.EnquiryID = :EnquiryID ORDER BY EnquiryProperties.PropertyID");

bool positiveInteger(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok && value > 0;
}

SqlParams enquiryParam(int id)
{
    return {{QStringLiteral("E"), id}};
}

// Lets a Cancel press stop a running query.
class QueryInterrupter {
public:
    QueryInterrupter(DbConnection& db, TDataModuleEnquiries& owner) : handle_(db.handle()), owner_(owner)
    {
        timer_.start();
        sqlite3_progress_handler(handle_, 5000, &QueryInterrupter::tick, this);
    }
    ~QueryInterrupter() { sqlite3_progress_handler(handle_, 0, nullptr, nullptr); }

private:
    static int tick(void* self)
    {
        auto* me = static_cast<QueryInterrupter*>(self);
        // Throttled: each update lets the progress window process its events.
        if (me->timer_.elapsed() <= 300)
            return 0;
        me->timer_.restart();
        MatchProgress& p = me->owner_.progress;
        if (p.setSub)
            p.setSub(-1, QString());
        if (p.cancelled && p.cancelled()) {
            me->owner_.Cancelled = true;
            return 1;
        }
        return 0;
    }
    sqlite3* handle_;
    TDataModuleEnquiries& owner_;
    QElapsedTimer timer_;
};

class ProgressCloser {
public:
    explicit ProgressCloser(MatchProgress& p) : p_(p) {}
    ~ProgressCloser()
    {
        if (p_.close)
            p_.close();
    }

private:
    MatchProgress& p_;
};

} // namespace

TDataModuleEnquiries::TDataModuleEnquiries(QObject* parent) : QObject(parent)
{
    DataModuleEnquiries = this;
    QuerySelectEnquiries = new Dataset(nullptr, QString(), this);
    QuerySelectEnquiries->setObjectName(QStringLiteral("QuerySelectEnquiries"));
    QueryEnquiryProperties = new Dataset(nullptr, kHotlistSQL, this);
    QueryEnquiryProperties->setObjectName(QStringLiteral("QueryEnquiryProperties"));
    QueryEnquiryProperties->setLive(false);
    QueryEnquiryProperties->setMaster(QuerySelectEnquiries);

    struct Def {
        Dataset** member;
        const char* name;
        const char* sql;
        bool live;
        Dataset** master;
    };
    const Def defs[] = {
        {&QueryEditEnquiry, "QueryEditEnquiry", "SELECT * FROM Enquiries WHERE EnquiryID = :aEnquiryID", true, nullptr},
        {&QueryEnquiryCustomer, "QueryEnquiryCustomer", "SELECT * FROM Contacts WHERE ContactID = :CustomerID", true, &QueryEditEnquiry},
        {&QueryEnquiryLocations, "QueryEnquiryLocations",
         "SELECT Locations.LocationID, Locations.Location FROM EnquiryLocations INNER JOIN Locations ON "
         "Locations.LocationID = EnquiryLocations.LocationID WHERE EnquiryLocations.EnquiryID = :EnquiryID ORDER BY Locations.Location",
         false, &QueryEditEnquiry},
        {&QueryEnquiryMarkets, "QueryEnquiryMarkets",
         "SELECT EnquiryMarkets.MarketID, Markets.Market FROM EnquiryMarkets LEFT OUTER JOIN Markets ON "
         "Markets.MarketID = EnquiryMarkets.MarketID WHERE EnquiryMarkets.EnquiryID = :EnquiryID ORDER BY Markets.Market",
         false, &QueryEditEnquiry},
        {&QueryEmail, "QueryEmail", "SELECT * FROM Emails WHERE PresenceGUID = :PresenceGUID ORDER BY EmailID", true, nullptr},
        {&QueryEnquiriesPrintQueue, "QueryEnquiriesPrintQueue",
         "SELECT rowid AS QueueRowID, * FROM EnquiriesPrintQueue WHERE PresenceGUID = :PresenceGUID ORDER BY rowid", false, nullptr},
        {&QueryAllEnquiryTypes, "QueryAllEnquiryTypes", "SELECT * FROM EnquiryTypes ORDER BY EnquiryType", true, nullptr},
        {&QueryAllEnquirySources, "QueryAllEnquirySources", "SELECT * FROM EnquirySources ORDER BY EnquirySource", true, nullptr},
        {&QueryAllUnitsArea, "QueryAllUnitsArea", "SELECT * FROM UnitArea ORDER BY UnitName", false, nullptr},
        {&QueryUnitsAreaSmall, "QueryUnitsAreaSmall", "SELECT * FROM UnitArea WHERE SmallUnit = 1 ORDER BY UnitName", false, nullptr},
    };
    for (const Def& d : defs) {
        *d.member = new Dataset(nullptr, QString::fromLatin1(d.sql), this);
        (*d.member)->setObjectName(QString::fromLatin1(d.name));
        (*d.member)->setLive(d.live);
        if (d.master)
            (*d.member)->setMaster(*d.master);
    }
    // Area bounds keep their square-metre values as they are typed.
    connect(QueryEditEnquiry, &Dataset::fieldChanged, this, [this](const QString& field) {
        if (QueryEditEnquiry->isEditing() && !field.endsWith(QLatin1String("SI"), Qt::CaseInsensitive))
            UpdateEnquiryAreaSI(*QueryEditEnquiry, field);
    });
    for (Dataset* q : queries())
        if (q->isOpen())
            throw EInternalError(QStringLiteral("Internal error: Dataset \"%1\" is active at startup.").arg(q->objectName()));
    if (DataMod)
        connect(DataMod, &TDataMod::DatabaseClosing, this, [this] {
            for (Dataset* q : queries())
                q->close();
        });
    // Property changes show in the enquiry list and the hotlists.
    if (DataModProperties)
        connect(DataModProperties, &TDataModProperties::propertiesChanged, this, [this] { RefreshEnquiries(); });
    if (DataMod)
        connect(DataMod, &TDataMod::EditPropertyPosted, this, [this] { RefreshEnquiries(); });
}

TDataModuleEnquiries::~TDataModuleEnquiries()
{
    if (DataModuleEnquiries == this)
        DataModuleEnquiries = nullptr;
}

DbConnection& TDataModuleEnquiries::db() const
{
    if (!DataMod)
        throw VornException(QStringLiteral("Error: No database connection"), QStringLiteral("EDatabaseError"));
    return DataMod->DatabaseProperties();
}

QString TDataModuleEnquiries::defaultFilterFile() const
{
    if (!defaultFilterFile_.isEmpty())
        return defaultFilterFile_;
    return SystemEnquiriesFolder + QStringLiteral("defaultenquiriesSQL.txt");
}

// ---- The list ----

bool TDataModuleEnquiries::isListOpen() const
{
    return QuerySelectEnquiries->isOpen();
}

int TDataModuleEnquiries::currentEnquiryID() const
{
    if (!isListOpen() || QuerySelectEnquiries->isEmpty())
        return 0;
    return int(QuerySelectEnquiries->asInt(QStringLiteral("EnquiryID")));
}

SqlStatement TDataModuleEnquiries::BuildEnquirySearchWhere()
{
    SqlStatement s;
    bool has = false;
    const auto add = [&](const QString& condition) {
        s.sql += (has ? QStringLiteral(" AND") : QStringLiteral(" WHERE")) + condition;
        has = true;
    };
    const QString id = searchFields.enquiryID.trimmed();
    if (!id.isEmpty()) {
        int value = 0;
        bool ok = false;
        value = id.toInt(&ok);
        if (!ok)
            throw VornException(QStringLiteral("Cannot search. Invalid enquiry ID."));
        add(QStringLiteral(" Enquiries.EnquiryID = :SearchEnquiryID"));
        s.params.insert(QStringLiteral("SearchEnquiryID"), value);
    }
    const QString last = searchFields.customerLastName.trimmed();
    if (!last.isEmpty()) {
        add(QStringLiteral(" Enquiries.CustomerID IN  (SELECT ContactID FROM Contacts WHERE UPPER(Contacts.LastName) LIKE :SearchLastName)"));
        s.params.insert(QStringLiteral("SearchLastName"), last.toUpper() + QLatin1Char('%'));
    }
    const QString first = searchFields.customerFirstName.trimmed();
    if (!first.isEmpty()) {
        add(QStringLiteral(" Enquiries.CustomerID IN  (SELECT ContactID FROM Contacts WHERE UPPER(Contacts.FirstName) LIKE :SearchFirstName)"));
        s.params.insert(QStringLiteral("SearchFirstName"), first.toUpper() + QLatin1Char('%'));
    }
    const QString match = searchFields.matchingPropertyID.trimmed();
    if (!match.isEmpty()) {
        int propertyID = 0;
        if (!positiveInteger(match, propertyID))
            throw VornException(QStringLiteral("Cannot search. Invalid matching property ID."));
        AddEnquiryMatchConditions(propertyMatchKey(propertyID), false, s, has);
    }
    return s;
}

void TDataModuleEnquiries::OpenEnquiryList()
{
    SqlStatement where;
    if (EnquiriesDisplayMode == 1) {
        const QString match = searchFields.matchingPropertyID.trimmed();
        if (!match.isEmpty()) {
            int id = 0;
            if (!positiveInteger(match, id))
                throw VornException(QStringLiteral("Cannot search. Invalid matching property ID."));
            if (!PropertyExists(db(), id))
                throw VornException(QStringLiteral("Cannot search. Property ID %1 does not exist.").arg(id));
        }
        where = BuildEnquirySearchWhere();
    } else if (EnquiriesDisplayMode == 2) {
        where.sql = QStringLiteral(" WHERE Enquiries.LastResponse IS NULL ");
    }
    QuerySelectEnquiries->close();
    connectQueries();
    QuerySelectEnquiries->setSql(kListSelect + where.sql + QStringLiteral("\nORDER BY EnquiryDate DESC, EnquiryID DESC"));
    QuerySelectEnquiries->setUpdateTable(QStringLiteral("Enquiries"), {QStringLiteral("EnquiryID")});
    for (auto it = where.params.cbegin(); it != where.params.cend(); ++it)
        QuerySelectEnquiries->setParam(it.key(), it.value());
    QuerySelectEnquiries->open();
    if (!QueryEnquiryProperties->isOpen())
        QueryEnquiryProperties->open();
}

void TDataModuleEnquiries::RefreshEnquiries()
{
    if (!isListOpen())
        return;
    QuerySelectEnquiries->refresh();
    if (QueryEnquiryProperties->isOpen())
        QueryEnquiryProperties->refresh();
}

QList<int> TDataModuleEnquiries::GetDisplayedEnquiryIDs() const
{
    QList<int> ids;
    if (!isListOpen())
        return ids;
    const int c = QuerySelectEnquiries->fieldIndex(QStringLiteral("EnquiryID"));
    for (int r = 0; r < QuerySelectEnquiries->rowCount(); ++r)
        ids << QuerySelectEnquiries->value(r, c).toInt();
    return ids;
}

int TDataModuleEnquiries::NextEnquiryKey()
{
    DbConnection& d = db();
    Transaction t(d);
    d.exec(QStringLiteral("UPDATE EnquiryKey SET LastKey = COALESCE(LastKey, 0) + 1"));
    int key = int(d.intValue(QStringLiteral("SELECT LastKey FROM EnquiryKey")));
    // A number already in use (a lowered counter) is never handed out again.
    while (d.intValue(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = :E"), enquiryParam(key)) > 0) {
        d.exec(QStringLiteral("UPDATE EnquiryKey SET LastKey = LastKey + 1"));
        ++key;
    }
    t.commit();
    return key;
}

int TDataModuleEnquiries::CountCustomerEnquiries(int contactID)
{
    return int(db().intValue(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE CustomerID = :C;"), {{QStringLiteral("C"), contactID}}));
}

QList<int> TDataModuleEnquiries::GetCustomerEnquiryIDs(int contactID)
{
    QList<int> ids;
    db().forEachRow(QStringLiteral("SELECT EnquiryID FROM Enquiries WHERE CustomerID = :C"), {{QStringLiteral("C"), contactID}},
                    [&](const QVariantList& row) { ids << row.value(0).toInt(); });
    return ids;
}

bool TDataModuleEnquiries::CustomerHasOtherEnquiries(int contactID, int enquiryID)
{
    QString sql = QStringLiteral("SELECT EnquiryID FROM Enquiries WHERE CustomerID = :C");
    SqlParams params{{QStringLiteral("C"), contactID}};
    if (enquiryID >= 0) {
        sql += QStringLiteral(" AND EnquiryID <> :E");
        params.insert(QStringLiteral("E"), enquiryID);
    }
    return !db().value(sql + QStringLiteral(" LIMIT 1"), params).isNull();
}

QList<int> TDataModuleEnquiries::GetHotlistPropertyIDs(int enquiryID)
{
    QList<int> ids;
    db().forEachRow(QStringLiteral("SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = :E AND PropertyID IS NOT NULL;"),
                    enquiryParam(enquiryID), [&](const QVariantList& row) { ids << row.value(0).toInt(); });
    return ids;
}

int TDataModuleEnquiries::GetEnquiryEmailTypeFromCombo(int itemIndex)
{
    if (itemIndex < 0 || itemIndex > 2)
        throw EInternalError(QStringLiteral("Internal error: Unknown aItemIndex %1 in TDataModuleEnquiries.GetEnquiryEmailTypeFromCombo()")
                                 .arg(itemIndex));
    return itemIndex;
}

// ---- Hotlists ----

bool TDataModuleEnquiries::AskCreateEnquiryIfNone()
{
    if (wizard.isOpen && wizard.isOpen())
        return false;
    if (currentEnquiryID() > 0)
        return false;
    if (AskQuestion(QStringLiteral("No current enquiry found. Create a new enquiry?"), PromptOk | PromptCancel, PromptOk)
        != PromptOk)
        return true;
    if (wizard.create)
        wizard.create();
    return false;
}

bool TDataModuleEnquiries::ConfirmAddToHotlist(int enquiryID)
{
    if (!ConfirmAddingToHotlist)
        return true;
    PromptRequest r;
    r.kind = PromptKind::Confirmation;
    r.text = QStringLiteral("Add property to enquiry %1 hotlist?").arg(enquiryID);
    r.buttons = PromptYes | PromptNo;
    r.defaultButton = PromptYes;
    r.offerDontAskAgain = true;
    r.dontAskAgainText = QStringLiteral("Don't ask me again");
    const PromptAnswer a = prompts().ask(r);
    ConfirmAddingToHotlist = !a.dontAskAgain;
    return a.button == PromptYes;
}

void TDataModuleEnquiries::AddPropertyToCurrentEnquiry(int propertyID, bool promoted)
{
    if (!promoted
        && AskQuestion(QStringLiteral("You have chosen NOT to promote property %1. Are you sure you want to add this "
                                      "property to the enquiry hotlist?")
                           .arg(propertyID),
                       PromptYes | PromptNo, PromptNo, PromptKind::Warning)
               != PromptYes)
        return;
    if (AskCreateEnquiryIfNone())
        return;
    if (wizard.isOpen && wizard.isOpen()) {
        if (wizard.addToHotlist)
            wizard.addToHotlist(propertyID);
        return;
    }
    const int e = currentEnquiryID();
    if (e <= 0 || !ConfirmAddToHotlist(e))
        return;
    AddHotlistProperty(e, propertyID);
    RefreshEnquiries();
}

void TDataModuleEnquiries::AddHotlistProperty(int enquiryID, int propertyID)
{
    if (InsertHotlistRows(enquiryID, {propertyID}) == 0) {
        PromptRequest r;
        r.kind = PromptKind::Warning;
        r.text = QStringLiteral("Property %1 is already in enquiry %2.").arg(propertyID).arg(enquiryID);
        prompts().ask(r);
    }
}

int TDataModuleEnquiries::InsertHotlistRows(int enquiryID, const QList<int>& propertyIDs)
{
    DbConnection& d = db();
    Transaction t(d);
    // One statement prepared once: a batch match adds many thousands of rows.
    static const QByteArray sql = "INSERT INTO EnquiryProperties (EnquiryID, PropertyID) SELECT ?1, ?2 "
                                  "WHERE NOT EXISTS (SELECT 1 FROM EnquiryProperties WHERE EnquiryID = ?1 AND PropertyID = ?2)";
    sqlite3* h = d.handle();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        throw EDatabaseError(EDatabaseError::General, QString::fromUtf8(sqlite3_errmsg(h)));
    struct Finalize {
        sqlite3_stmt* s;
        ~Finalize() { sqlite3_finalize(s); }
    } finalize{st};
    int added = 0;
    for (int p : propertyIDs) {
        sqlite3_bind_int64(st, 1, enquiryID);
        sqlite3_bind_int64(st, 2, p);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) {
            const int code = rc & 0xff;
            throw EDatabaseError(code == SQLITE_BUSY || code == SQLITE_LOCKED ? EDatabaseError::Locked : EDatabaseError::General,
                                 QString::fromUtf8(sqlite3_errmsg(h)), rc);
        }
        added += sqlite3_changes(h);
        sqlite3_reset(st);
    }
    t.commit();
    return added;
}

void TDataModuleEnquiries::AddPropertiesToHotlist(const QList<int>& propertyIDs, bool noRefresh)
{
    if (AskCreateEnquiryIfNone())
        return;
    if (wizard.isOpen && wizard.isOpen()) {
        for (int id : propertyIDs)
            if (wizard.addToHotlist)
                wizard.addToHotlist(id);
        return;
    }
    const int e = currentEnquiryID();
    if (e <= 0)
        return;
    InsertHotlistRows(e, propertyIDs);
    if (!noRefresh)
        RefreshEnquiries();
}

void TDataModuleEnquiries::RemoveHotlistProperty(int propertyID)
{
    if (AskQuestion(QStringLiteral("Remove property %1 from the hotlist?").arg(propertyID), PromptOk | PromptCancel, PromptOk)
        != PromptOk)
        return;
    const int e = currentEnquiryID();
    if (e <= 0)
        throw VornException(QStringLiteral("Cannot delete hotlist item. No selected enquiry found."));
    if (propertyID <= 0)
        throw VornException(QStringLiteral("Cannot delete hotlist item. No property found."));
    db().exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE EnquiryID = :E  AND PropertyID = :P;"),
              {{QStringLiteral("E"), e}, {QStringLiteral("P"), propertyID}});
    RefreshEnquiries();
}

void TDataModuleEnquiries::RemoveAllHotlistProperties()
{
    if (AskQuestion(QStringLiteral("Remove all properties from the hotlist?"), PromptOk | PromptCancel, PromptOk) != PromptOk)
        return;
    const int e = currentEnquiryID();
    if (e <= 0)
        throw VornException(QStringLiteral("Cannot delete hotlist item. No selected enquiry found."));
    db().exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE EnquiryID = :E;"), enquiryParam(e));
    RefreshEnquiries();
}

void TDataModuleEnquiries::RemoveHotlistPropertiesByStatus(const QList<int>& statusIDs)
{
    // Nothing ticked: nothing to remove.
    if (statusIDs.isEmpty())
        return;
    QStringList marks;
    SqlParams params;
    for (int i = 0; i < statusIDs.size(); ++i) {
        marks << QStringLiteral(":S%1").arg(i);
        params.insert(QStringLiteral("S%1").arg(i), statusIDs[i]);
    }
    db().exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE PropertyID IN   (SELECT PropertyID FROM Properties    "
                             "WHERE PropertyStatusID IN (%1) );")
                  .arg(marks.join(QStringLiteral(" , "))),
              params);
    RefreshEnquiries();
}

// ---- Enquiries ----

void TDataModuleEnquiries::DeleteEnquiry(int enquiryID)
{
    DbConnection& d = db();
    try {
        Transaction t(d);
        const QVariant customer =
            d.value(QStringLiteral("SELECT CustomerID FROM Enquiries WHERE EnquiryID = :E"), enquiryParam(enquiryID));
        if (!customer.isNull() && customer.toInt() != 0) {
            const int c = customer.toInt();
            const bool agent = d.intValue(QStringLiteral("SELECT COUNT(*) FROM Agents WHERE ContactID = :C"), {{QStringLiteral("C"), c}}) > 0;
            if (!CustomerHasOtherEnquiries(c, enquiryID) && !ContactHasProperties(d, c, -1) && !agent) {
                const PromptButton answer = AskQuestion(QStringLiteral("Do you also want to delete all customer details for this enquiry?"),
                                                        PromptYes | PromptNo | PromptCancel, PromptNo);
                if (answer == PromptCancel)
                    return;   // the guard rolls back
                if (answer == PromptYes)
                    d.exec(QStringLiteral("DELETE FROM Contacts WHERE ContactID = :C"), {{QStringLiteral("C"), c}});
            }
        }
        for (const char* table : {"Enquiries", "EnquiryProperties", "EnquiryMarkets", "EnquiryLocations"})
            d.exec(QStringLiteral("DELETE FROM %1 WHERE EnquiryID = :E;").arg(QLatin1String(table)), enquiryParam(enquiryID));
        t.commit();
    } catch (const std::exception& e) {
        ShowError(UnableToMessage(QStringLiteral("Unable to delete enquiry."), e));
        return;
    }
    RefreshEnquiries();
}

void TDataModuleEnquiries::DeleteCustomerEnquiries(int contactID)
{
    if (GetCustomerEnquiryIDs(contactID).isEmpty())
        return;
    DbConnection& d = db();
    const SqlParams p{{QStringLiteral("C"), contactID}};
    const QString ids = QStringLiteral("(SELECT EnquiryID FROM Enquiries WHERE CustomerID = :C)");
    for (const char* table : {"EnquiryProperties", "EnquiryMarkets", "EnquiryLocations"})
        d.exec(QStringLiteral("DELETE FROM %1 WHERE EnquiryID IN %2;").arg(QLatin1String(table), ids), p);
    d.exec(QStringLiteral("DELETE FROM Enquiries WHERE CustomerID = :C;"), p);
}

// ---- Outbox ----

void TDataModuleEnquiries::PrepareEnquiryResponses()
{
    DbConnection& d = db();
    const SqlParams own{{QStringLiteral("G"), DataMod->PresenceGUID}};
    Transaction t(d);
    d.exec(QStringLiteral("DELETE FROM Emails WHERE PresenceGUID = :G;"), own);
    d.exec(QStringLiteral("DELETE FROM EnquiriesPrintQueue WHERE PresenceGUID = :G;"), own);
    t.commit();
}

void TDataModuleEnquiries::QueueEnquiryEmail(int enquiryID, const QString& to, const QString& subject, const QString& body,
                                             const QString& attachments)
{
    db().exec(QStringLiteral("INSERT INTO Emails (EnquiryID, \"To\", Subject, Body, Attachments, PresenceGUID)\r\n"
                             "VALUES (:E , :To , :Subject , :Body , :Attachments , :G)"),
              {{QStringLiteral("E"), enquiryID}, {QStringLiteral("To"), to}, {QStringLiteral("Subject"), subject},
               {QStringLiteral("Body"), body}, {QStringLiteral("Attachments"), attachments},
               {QStringLiteral("G"), DataMod->PresenceGUID}});
}

void TDataModuleEnquiries::QueueEnquiryPrint(int enquiryID, const QString& customerName, int propertyCount)
{
    db().exec(QStringLiteral("INSERT INTO EnquiriesPrintQueue (EnquiryID, PropertyCount, CustomerName, PresenceGUID)\r\n"
                             "VALUES (:E , :N , :Name , :G)"),
              {{QStringLiteral("E"), enquiryID}, {QStringLiteral("N"), propertyCount}, {QStringLiteral("Name"), customerName},
               {QStringLiteral("G"), DataMod->PresenceGUID}});
}

void TDataModuleEnquiries::SetEnquiryLastResponse(int enquiryID)
{
    try {
        DbConnection& d = db();
        Transaction t(d);
        d.exec(QStringLiteral("UPDATE Enquiries SET LastResponse = :DT WHERE EnquiryID = :E;"),
               {{QStringLiteral("DT"), QDateTime::currentDateTime()}, {QStringLiteral("E"), enquiryID}});
        t.commit();
    } catch (const std::exception& e) {
        throw VornException(UnableToMessage(QStringLiteral("Unable to set the last response date of enquiry %1.").arg(enquiryID), e));
    }
    RefreshEnquiries();
}

void TDataModuleEnquiries::UpdateEnquiryAreaSI(Dataset& q, const QString& field)
{
    for (const QString& bound : {QStringLiteral("MinFloorArea"), QStringLiteral("MaxFloorArea"), QStringLiteral("MinPlotArea"),
                                QStringLiteral("MaxPlotArea")}) {
        if (field.compare(bound, Qt::CaseInsensitive) != 0 && field.compare(bound + QStringLiteral("UnitID"), Qt::CaseInsensitive) != 0)
            continue;
        const QVariant unit = q.value(bound + QStringLiteral("UnitID"));
        if (unit.isNull()) {
            q.setValue(bound + QStringLiteral("SI"), QVariant());
            return;
        }
        const double value = q.value(bound).toDouble();   // NULL counts as 0
        q.setValue(bound + QStringLiteral("SI"), value * GetUnitToSI(db(), unit.toInt()));
        return;
    }
}

// ---- Check and repair ----

void TDataModuleEnquiries::RepairEnquiryDeletionDates()
{
    DbConnection& d = db();
    QList<qint64> bad;
    d.forEachRow(QStringLiteral("SELECT rowid, DeletionDate FROM Enquiries"), {}, [&](const QVariantList& row) {
        const QVariant v = row.value(1);
        if (!v.isNull() && !QDate::fromString(v.toString().left(10), Qt::ISODate).isValid())
            bad << row.value(0).toLongLong();
    });
    const QString date = QDate::currentDate().addDays(30).toString(Qt::ISODate);
    for (qint64 rowid : bad)
        d.exec(QStringLiteral("UPDATE Enquiries SET DeletionDate = :D WHERE rowid = :R"),
               {{QStringLiteral("D"), date}, {QStringLiteral("R"), rowid}});
}

void TDataModuleEnquiries::CleanEnquiryProperties()
{
    try {
        db().exec(QStringLiteral("DELETE FROM EnquiryProperties WHERE NOT EnquiryID IN (SELECT EnquiryID FROM Enquiries) "
                                 "OR EnquiryID IS NULL"));
    } catch (const VornException& e) {
        if (AskQuestion(QStringLiteral("Internal Error: Unable to clean enquiries table. ") + e.message()
                            + QStringLiteral("\r\nProceed checking and repairing the database?"),
                        PromptYes | PromptNo, PromptYes, PromptKind::Error)
            != PromptYes)
            throw;
    }
}

// ---- Matching ----

PropertyMatchKey TDataModuleEnquiries::propertyMatchKey(int propertyID)
{
    const PropertyMatchValues v = GetPropertyMatchValues(db(), propertyID);
    PropertyMatchKey k;
    k.propertyID = propertyID;
    k.price = v.price;
    k.marketID = v.marketID;
    k.locationID = v.locationID;
    return k;
}

QList<int> TDataModuleEnquiries::FindMatchingProperties(int enquiryID, const QString& filterSQL)
{
    const QString filter = filterSQL.isEmpty() ? EnquiryFilterSQL(db(), defaultFilterFile()) : filterSQL;
    std::optional<EnquiryMatcher> matcher;
    if (!startMatcher(matcher, filter))
        return {};
    return runMatch(*matcher, enquiryID);
}

bool TDataModuleEnquiries::startMatcher(std::optional<EnquiryMatcher>& matcher, const QString& filter)
{
    // Running the filter may take long too: Cancel stops it.
    QueryInterrupter interrupter(db(), *this);
    try {
        matcher.emplace(db(), filter);
        return true;
    } catch (const EDatabaseError&) {
        if (Cancelled)
            return false;
        throw;
    }
}

QList<int> TDataModuleEnquiries::runMatch(EnquiryMatcher& matcher, int enquiryID)
{
    QueryInterrupter interrupter(db(), *this);
    try {
        return matcher.match(enquiryID);
    } catch (const EDatabaseError&) {
        if (Cancelled)
            return {};
        throw;
    }
}

void TDataModuleEnquiries::MatchCurrentEnquiry()
{
    if (!isListOpen() || QuerySelectEnquiries->isEmpty()) {
        ShowError(QStringLiteral("Cannot match enquiry. Create an enquiry first."));
        return;
    }
    if (DataModProperties)
        DataModProperties->SavePropertyChanges();
    const int e = currentEnquiryID();
    const QString customer = QuerySelectEnquiries->asString(QStringLiteral("CustomerName"));
    Cancelled = false;
    QList<int> ids;
    QElapsedTimer timer;
    timer.start();
    {
        ProgressCloser closer(progress);
        if (progress.show)
            progress.show(QStringLiteral("Matching Progress"));
        if (progress.setSub)
            progress.setSub(0, QStringLiteral("Finding matching properties for ") + customer + QStringLiteral(" ..."));
        ids = FindMatchingProperties(e);
    }
    const qint64 matchMs = timer.restart();
    if (Cancelled) {
        ShowWarning(QStringLiteral("Matching aborted by user."));
        return;
    }
    if (ids.isEmpty()) {
        ShowMessage(QStringLiteral("No new matching properties found."));
        return;
    }
    if (!AskYesNo(QStringLiteral("%1 new matches have been found. Add matching properties to the enquiry hotlist?").arg(ids.size())))
        return;
    try {
        // Straight into this enquiry's hotlist, whatever window is open.
        InsertHotlistRows(e, ids);
    } catch (const std::exception& ex) {
        ShowError(UnableToMessage(QStringLiteral("Unable to add the matching properties to the hotlist."), ex));
        return;
    }
    RefreshEnquiries();
    if (DebugMode)
        emit statusText(QStringLiteral("Match time: %1 msecs; Add time: %2").arg(matchMs).arg(timer.elapsed()));
}

void TDataModuleEnquiries::MatchAllEnquiries()
{
    if (!isListOpen())
        return;
    if (DataModProperties)
        DataModProperties->SavePropertyChanges();
    Cancelled = false;
    const QList<int> enquiries = GetDisplayedEnquiryIDs();
    QStringList names;
    for (int r = 0; r < QuerySelectEnquiries->rowCount(); ++r)
        names << QuerySelectEnquiries->value(r, QuerySelectEnquiries->fieldIndex(QStringLiteral("CustomerName"))).toString();
    DbConnection& d = db();
    const QString filter = EnquiryFilterSQL(d, defaultFilterFile());
    int sum = 0;
    bool commit = false;
    {
        Transaction t(d);
        std::optional<EnquiryMatcher> matcher;
        {
            ProgressCloser closer(progress);
            if (progress.show)
                progress.show(QStringLiteral("Match all enquiries"));
            startMatcher(matcher, filter);
            for (int i = 0; i < enquiries.size() && matcher; ++i) {
                if (progress.setTotal)
                    progress.setTotal(int(qint64(i) * 100 / enquiries.size()),
                                      QStringLiteral("Matching enquiry %1 of %2").arg(i + 1).arg(enquiries.size()));
                if (progress.setSub)
                    progress.setSub(0, QStringLiteral("Finding matching properties for ") + names.value(i) + QStringLiteral(" ..."));
                if (progress.cancelled && progress.cancelled())
                    Cancelled = true;
                const QList<int> ids = Cancelled ? QList<int>() : runMatch(*matcher, enquiries[i]);
                if (Cancelled)
                    break;
                if (!ids.isEmpty())
                    sum += InsertHotlistRows(enquiries[i], ids);
            }
        }
        if (Cancelled) {
            ShowWarning(QStringLiteral("Matching has been cancelled by user."));
        } else if (sum > 0) {
            commit = AskYesNo(
                QStringLiteral("%1 new matches have been found. Add matching properties to the enquiry hotlists?").arg(sum));
        } else {
            ShowMessage(QStringLiteral("No new matches found."));
        }
        if (commit)
            t.commit();
    }
    RefreshEnquiries();
}

void TDataModuleEnquiries::MatchPropertyToEnquiries(int propertyID)
{
    const int listed = isListOpen() ? QuerySelectEnquiries->rowCount() : 0;
    if (listed == 0) {
        ShowMessage(QStringLiteral("No matching enquiries found."));
        return;
    }
    SqlStatement q{QStringLiteral("SELECT EnquiryID FROM Enquiries "), {}};
    AddEnquiryMatchConditions(propertyMatchKey(propertyID), true, q, false);
    QList<int> lacking;
    db().forEachRow(q.sql, q.params, [&](const QVariantList& row) { lacking << row.value(0).toInt(); });
    if (lacking.isEmpty())
        return;
    if (!AskYesNo(QStringLiteral("%1 matching enquiries found.\r\n%2 of these enquiries do not have the property in their "
                                 "hotlist.\r\n\r\nAdd property %3 to the hotlist of the matching enquiries?")
                      .arg(listed)
                      .arg(lacking.size())
                      .arg(propertyID)))
        return;
    if (!IsPropertyPromoted(db(), propertyID)
        && AskQuestion(QStringLiteral("You have chosen NOT to promote property %1. Are you sure you want add the property to "
                                      "the enquiry hotlists?")
                           .arg(propertyID),
                       PromptYes | PromptNo, PromptNo, PromptKind::Warning)
               != PromptYes)
        return;
    try {
        DbConnection& d = db();
        Transaction t(d);
        for (int e : lacking)
            d.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) SELECT :E, :P "
                                  "WHERE NOT EXISTS (SELECT 1 FROM EnquiryProperties WHERE EnquiryID = :E AND PropertyID = :P)"),
                   {{QStringLiteral("E"), e}, {QStringLiteral("P"), propertyID}});
        t.commit();
    } catch (const std::exception& ex) {
        ShowError(UnableToMessage(QStringLiteral("Unable to add the property to the enquiry hotlists."), ex));
        return;
    }
    RefreshEnquiries();
}

QList<Dataset*> TDataModuleEnquiries::queries() const
{
    return {QuerySelectEnquiries, QueryEnquiryProperties, QueryEditEnquiry, QueryEnquiryCustomer, QueryEnquiryLocations,
            QueryEnquiryMarkets, QueryEmail, QueryEnquiriesPrintQueue, QueryAllEnquiryTypes, QueryAllEnquirySources,
            QueryAllUnitsArea, QueryUnitsAreaSmall};
}

void TDataModuleEnquiries::connectQueries()
{
    DbConnection* c = DataMod && DataMod->Connected() ? &DataMod->DatabaseProperties() : nullptr;
    for (Dataset* q : queries()) {
        if (q->connection() != c) {
            q->close();
            q->setConnection(c);
        }
    }
    if (c) {
        QueryEmail->setParam(QStringLiteral("PresenceGUID"), DataMod->PresenceGUID);
        QueryEnquiriesPrintQueue->setParam(QStringLiteral("PresenceGUID"), DataMod->PresenceGUID);
    }
}

void TDataModuleEnquiries::OpenEditEnquiry(int enquiryID)
{
    connectQueries();
    QueryEditEnquiry->close();
    QueryEditEnquiry->setParam(QStringLiteral("aEnquiryID"), enquiryID);
    QueryEditEnquiry->open();
    for (Dataset* q : {QueryEnquiryCustomer, QueryEnquiryLocations, QueryEnquiryMarkets})
        if (!q->isOpen())
            q->open();
}

QString TDataModuleEnquiries::AttachmentFilesText(const QString& attachments)
{
    if (attachments.trimmed().isEmpty())
        return {};
    QString name = attachments;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString text = name.section(QLatin1Char('/'), -1);
    const QFileInfo info(attachments);
    if (info.exists() && info.size() > 0)
        text += QStringLiteral(" (") + FormatByteSize(info.size(), false, false) + QStringLiteral(")");
    return text;
}
