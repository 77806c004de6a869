// The enquiry details dialog's writes (TDataModuleEnquiries).

#include "Dataset.h"
#include "DbConnection.h"
#include "DbError.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "Globals.h"
#include "PropertyEvents.h"
#include "Transaction.h"
#include "VornException.h"

#include <QLocale>

namespace {

// Writes enquiries and their market and location links to the database: SaveEditedEnquiry stores
// an open edit row, RereadEditedEnquiry brings it up to date while keeping the user's edits, and
// WriteNewEnquiry creates an enquiry with its customer, links and hotlist. Link lists are replaced
// whole by saveLinks, so linkedAsRead and linkedNow first compare what the dialog loaded with what
// is stored. The edit paths share QueryEditEnquiry, which must be open on a row. Each save does
// its checks and writes inside one Transaction and commits last, so an exception on the way leaves
// before the commit.
void saveLinks(DbConnection& c, int enquiryID, const QStringList& names, const QString& table, const QString& idColumn,
               const QString& lookupTable, const QString& nameColumn)
{
    // The old links go first, so an empty name list simply clears them all and a kept name does
    // not end up stored twice.
    const SqlParams id{{QStringLiteral("ID"), enquiryID}};
    c.exec(QStringLiteral("DELETE FROM %1 WHERE (EnquiryID = :ID);").arg(table), id);
    for (const QString& name : names) {
        // Table and column names cannot be bound as parameters, so they are put into the text; the
        // name itself is bound.
        const SqlRows rows = c.select(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :Name;").arg(idColumn, lookupTable, nameColumn),
                                      {{QStringLiteral("Name"), name}});
        if (rows.isEmpty() || rows.rows.first().value(0).isNull())
            continue;   // deleted by another copy meanwhile
        c.exec(QStringLiteral("INSERT INTO %1 (EnquiryID, %2) VALUES (:ID, :Link)").arg(table, idColumn),
               {{QStringLiteral("ID"), enquiryID}, {QStringLiteral("Link"), rows.rows.first().value(0)}});
    }
}

// The linked IDs as the dialog read them and as stored now, sorted.
QList<qint64> linkedAsRead(Dataset* q, const QString& idColumn)
{
    QList<qint64> ids;
    // A missing or closed query, or an unknown column, gives -1, which stops the loop at once. The
    // result is then an empty list, equal to linkedNow only when no links are stored.
    const int f = q && q->isOpen() ? q->fieldIndex(idColumn) : -1;
    for (int r = 0; f >= 0 && r < q->rowCount(); ++r)
        ids << q->value(r, f).toLongLong();
    // QList compares position by position, so both sides must be in the same order: rows read as
    // 7, 3 become 3, 7 and equal a stored 3, 7.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Reads the links on the caller's connection, so inside SaveEditedEnquiry the comparison belongs
// to the same transaction as the writes that follow it.
QList<qint64> linkedNow(DbConnection& c, int enquiryID, const QString& table, const QString& idColumn)
{
    QList<qint64> ids;
    c.forEachRow(QStringLiteral("SELECT %1 FROM %2 WHERE EnquiryID = :ID ORDER BY %1").arg(idColumn, table),
                 {{QStringLiteral("ID"), enquiryID}}, [&](const QVariantList& row) { ids << row.value(0).toLongLong(); });
    return ids;
}

} // namespace

// Replaces the enquiry's markets with those named. The transaction keeps the delete and the
// inserts together, so the enquiry is not left with half its list. It is also called from within
// SaveEditedEnquiry's own transaction.
void TDataModuleEnquiries::SaveEnquiryMarkets(int EnquiryID, const QStringList& Names)
{
    DbConnection& c = db();
    Transaction t(c);
    saveLinks(c, EnquiryID, Names, QStringLiteral("EnquiryMarkets"), QStringLiteral("MarketID"), QStringLiteral("Markets"),
              QStringLiteral("Market"));
    t.commit();
}

// Does for locations what SaveEnquiryMarkets does for markets, with the same replacement of the
// whole list.
void TDataModuleEnquiries::SaveEnquiryLocations(int EnquiryID, const QStringList& Names)
{
    DbConnection& c = db();
    Transaction t(c);
    saveLinks(c, EnquiryID, Names, QStringLiteral("EnquiryLocations"), QStringLiteral("LocationID"),
              QStringLiteral("Locations"), QStringLiteral("Location"));
    t.commit();
}

namespace {

// The same words as an event's agent chosen meanwhile.
QString AgentDeletedMeanwhile()
{
    return SelectedAgentDeletedMessage();
}

QString CustomerDeletedMeanwhile()
{
    return QStringLiteral("The selected customer has been deleted by another user. Click Finish to add the customer as a "
                          "new contact, or select another customer.");
}

} // namespace

// A null Markets or Locations means that list was not changed and stays as stored; a pointer to an
// empty list removes all its links. All the checks come before the first write, and the row and
// both lists are committed together.
void TDataModuleEnquiries::SaveEditedEnquiry(const QStringList* Markets, const QStringList* Locations)
{
    if (!QueryEditEnquiry->isOpen() || QueryEditEnquiry->currentRow() < 0)
        throw EInternalError(QStringLiteral("Internal error: QueryEditEnquiry not open in TDataModuleEnquiries.SaveEditedEnquiry()"));
    const int id = int(QueryEditEnquiry->asInt(QStringLiteral("EnquiryID")));
    DbConnection& c = db();
    Transaction t(c);
    if (!QueryEditEnquiry->isEditing())
        QueryEditEnquiry->edit();
    // An agent newly chosen from a list read earlier: another copy may have deleted it since.
    const QVariant agent = QueryEditEnquiry->value(QStringLiteral("AgentID"));
    // The Agents table is consulted only when the stored row does not already hold this agent.
    // With agent 5 stored and 5 chosen the first count is 1 and the test ends there; with 8 chosen
    // it is 0, and agent 8 must exist. An unchanged agent thus never blocks the save.
    if (!agent.isNull()
        && c.intValue(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = :ID AND AgentID IS :Agent"),
                      {{QStringLiteral("ID"), id}, {QStringLiteral("Agent"), agent}}) == 0
        && c.intValue(QStringLiteral("SELECT COUNT(*) FROM Agents WHERE AgentID = :ID"), {{QStringLiteral("ID"), agent}}) == 0)
        throw VornException(AgentDeletedMeanwhile());
    // Markets or locations chosen anew replace the whole list: not one another
    // copy stored since the dialog read it.
    if ((Markets && linkedAsRead(QueryEnquiryMarkets, QStringLiteral("MarketID"))
                        != linkedNow(c, id, QStringLiteral("EnquiryMarkets"), QStringLiteral("MarketID")))
        || (Locations && linkedAsRead(QueryEnquiryLocations, QStringLiteral("LocationID"))
                             != linkedNow(c, id, QStringLiteral("EnquiryLocations"), QStringLiteral("LocationID"))))
        throw EDatabaseError(EDatabaseError::Changed, QStringLiteral("Record changed by another user"));
    // Posted only after the agent and link checks have passed, since they throw to refuse the
    // save.
    QueryEditEnquiry->post();
    if (Markets)
        SaveEnquiryMarkets(id, *Markets);
    if (Locations)
        SaveEnquiryLocations(id, *Locations);
    t.commit();
}

// Uses the same link comparison as SaveEditedEnquiry, so a list that would be refused there is
// dropped here, and the caller sees which choice was lost by its empty optional. Returns false
// when no row is open, otherwise what the reread reports.
bool TDataModuleEnquiries::RereadEditedEnquiry(std::optional<QStringList>& Markets, std::optional<QStringList>& Locations)
{
    Dataset* q = QueryEditEnquiry;
    if (!q->isOpen() || q->currentRow() < 0)
        return false;
    // The user's edits are taken before the reread, which needs them to put them back over the
    // fresh row.
    const Dataset::RowEdits edits = q->rowEdits();
    const int id = int(q->asInt(QStringLiteral("EnquiryID")));
    DbConnection& c = db();
    if (Markets && linkedAsRead(QueryEnquiryMarkets, QStringLiteral("MarketID"))
                       != linkedNow(c, id, QStringLiteral("EnquiryMarkets"), QStringLiteral("MarketID")))
        Markets.reset();
    if (Locations && linkedAsRead(QueryEnquiryLocations, QStringLiteral("LocationID"))
                         != linkedNow(c, id, QStringLiteral("EnquiryLocations"), QStringLiteral("LocationID")))
        Locations.reset();
    return q->rereadKeeping(edits);
}

// Returns the new enquiry's ID. A negative customerID means that a new contact is made from the
// typed fields; zero or above means an existing contact was picked. The enquiry is first inserted
// with only its ID and date, then filled in through the edit query, all in one transaction.
int TDataModuleEnquiries::WriteNewEnquiry(const NewEnquiryData& d)
{
    // Both customer branches below use the contacts module, so its absence is caught before
    // anything is written.
    if (!DataModuleContacts)
        throw EInternalError(QStringLiteral("Internal error: No contacts module in TDataModuleEnquiries.WriteNewEnquiry()"));
    DbConnection& c = db();
    Transaction t(c);
    // The agent was chosen from a list read earlier: another copy may have deleted it since.
    if (!d.agentID.isNull()
        && c.intValue(QStringLiteral("SELECT COUNT(*) FROM Agents WHERE AgentID = :ID"), {{QStringLiteral("ID"), d.agentID}}) == 0)
        throw VornException(AgentDeletedMeanwhile());
    // So was the customer picked: an enquiry is never made for one not on file.
    if (d.customerID >= 0
        && c.intValue(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE ContactID = :ID"), {{QStringLiteral("ID"), d.customerID}})
               == 0)
        throw VornException(CustomerDeletedMeanwhile());
    const int id = NextEnquiryKey();
    // A new enquiry is dated today, so it sorts with the newest.
    c.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, EnquiryDate) VALUES (:ID, :Date)"),
           {{QStringLiteral("ID"), id}, {QStringLiteral("Date"), QDate::currentDate().toString(Qt::ISODate)}});

    int customerID = d.customerID;
    if (customerID < 0) {
        customerID = DataModuleContacts->NewContactID();
        c.exec(QStringLiteral(
                   "INSERT INTO Contacts (ContactID, IsCustomer, Title, FirstName, MiddleName, LastName, Name, DearName, "
                   "HomePhone, BusinessPhone, HomeFax, BusinessFax, HomeMobile, HomeEmail, HomeStreet, HomeCity, HomePostcode, "
                   "HomeCounty, HomeCountry) VALUES (:ID, 1, :Title, :First, :Middle, :Last, :Name, :Dear, :HomePhone, "
                   ":WorkPhone, :HomeFax, :WorkFax, :Mobile, :Email, :Street, :City, :Postcode, :County, :Country)"),
               {{QStringLiteral("ID"), customerID},
                {QStringLiteral("Title"), d.title},
                {QStringLiteral("First"), d.firstName},
                {QStringLiteral("Middle"), d.middleName},
                {QStringLiteral("Last"), d.lastName},
                {QStringLiteral("Name"),
                 TDataModuleContacts::ComposeContactName(ContactNameOrder, d.firstName, d.middleName, d.lastName)},
                {QStringLiteral("Dear"), d.dearName},
                {QStringLiteral("HomePhone"), d.homePhone},
                {QStringLiteral("WorkPhone"), d.workPhone},
                {QStringLiteral("HomeFax"), d.homeFax},
                {QStringLiteral("WorkFax"), d.workFax},
                {QStringLiteral("Mobile"), d.mobile},
                {QStringLiteral("Email"), d.email},
                {QStringLiteral("Street"), d.street},
                {QStringLiteral("City"), d.city},
                {QStringLiteral("Postcode"), d.postcode},
                {QStringLiteral("County"), d.county},
                {QStringLiteral("Country"), d.country}});
        DataModuleContacts->SetContactsModified();
    } else {
        DataModuleContacts->AddContactType(customerID, ctCustomer, false);
        // What the picked contact lacked and the user had to type (a street for
        // postal replies, say) is kept; a field that has a value is never touched,
        // not even one another copy filled meanwhile.
        const std::pair<const char*, const QString*> typed[] = {
            {"Title", &d.title},         {"FirstName", &d.firstName},   {"MiddleName", &d.middleName},
            {"LastName", &d.lastName},   {"DearName", &d.dearName},     {"HomePhone", &d.homePhone},
            {"BusinessPhone", &d.workPhone}, {"HomeFax", &d.homeFax},   {"BusinessFax", &d.workFax},
            {"HomeMobile", &d.mobile},   {"HomeEmail", &d.email},       {"HomeStreet", &d.street},
            {"HomeCity", &d.city},       {"HomePostcode", &d.postcode}, {"HomeCounty", &d.county},
            {"HomeCountry", &d.country}};
        // Counts the rows changed, so the contacts are marked as modified only if at least one
        // column was really filled.
        int filled = 0;
        for (const auto& [column, value] : typed) {
            // Text of spaces alone counts as not typed.
            const QString v = value->trimmed();
            if (v.isEmpty())
                continue;
            const QString col = QString::fromLatin1(column);
            // The emptiness test is part of the UPDATE, so no write can slip in between checking
            // and filling. A typed city goes into a contact whose HomeCity is NULL or '' and adds
            // 1 to the count; one with a city already matches no row and adds 0.
            filled += c.exec(QStringLiteral("UPDATE Contacts SET %1 = :V WHERE ContactID = :ID AND (%1 IS NULL OR %1 = '')").arg(col),
                             {{QStringLiteral("V"), v}, {QStringLiteral("ID"), customerID}});
        }
        if (filled > 0)
            DataModuleContacts->SetContactsModified();
    }

    // The row goes through the edit query so the area SI values follow.
    OpenEditEnquiry(id);
    // Closes the edit query on every way out from here, including exceptions. Being declared after
    // the transaction, it is destroyed before it; on success the commit has already run by then.
    struct CloseEdit {
        TDataModuleEnquiries* m;
        ~CloseEdit() { m->CloseEditEnquiry(); }
    } closeEdit{this};
    Dataset* q = QueryEditEnquiry;
    if (q->isEmpty())
        throw EInternalError(QStringLiteral("Internal error: New enquiry %1 not found.").arg(id));
    q->edit();
    auto set = [q](const char* field, const QVariant& v) { q->setValue(QString::fromLatin1(field), v); };
    set("CustomerID", customerID);
    set("MatchMinPrice", d.matchMinPrice);
    set("MatchMaxPrice", d.matchMaxPrice);
    set("MinPrice", d.minPrice);
    set("MaxPrice", d.maxPrice);
    set("MatchMinBedrooms", d.matchMinBedrooms);
    set("MatchMaxBedrooms", d.matchMaxBedrooms);
    set("MinBedrooms", d.minBedrooms);
    set("MaxBedrooms", d.maxBedrooms);
    // Reads the typed area in the user's locale, so "1,5" is one and a half where the comma is the
    // decimal sign. Empty or unreadable text switches the match flag off, even if ticked, and
    // stores whenEmpty instead.
    auto area = [&](const NewEnquiryData::Area& a, const QString& field, double whenEmpty) {
        bool ok = false;
        const double value = QLocale().toDouble(a.text.trimmed(), &ok);
        q->setValue(QStringLiteral("Match") + field, ok && a.match);
        q->setValue(field + QStringLiteral("UnitID"), a.unitID.isValid() && !a.unitID.isNull() ? a.unitID : QVariant());
        q->setValue(field, ok ? value : whenEmpty);
    };
    // The fallbacks leave the range wide open: 0 for a minimum, 100000 for a maximum.
    area(d.minFloor, QStringLiteral("MinFloorArea"), 0);
    area(d.maxFloor, QStringLiteral("MaxFloorArea"), 100000);
    area(d.minPlot, QStringLiteral("MinPlotArea"), 0);
    area(d.maxPlot, QStringLiteral("MaxPlotArea"), 100000);
    set("MatchMarkets", d.matchMarkets);
    set("MatchLocations", d.matchLocations);
    set("SendByEmail", d.sendByEmail);
    set("SendByPostalMail", d.sendByPostalMail);
    // Without sending by email the combo index is not read and EmailType is left unset.
    if (d.sendByEmail)
        set("EmailType", GetEnquiryEmailTypeFromCombo(d.emailTypeIndex));
    set("DeleteOnDate", d.deleteOnDate);
    set("DeletionDate", d.deletionDate.isValid() ? QVariant(d.deletionDate) : QVariant());
    // The name is turned into its ID; a name no longer in the table stores NULL rather than
    // failing. With no source given the column is not touched.
    if (!d.source.isEmpty()) {
        const QString v = QueryFirstValue(QStringLiteral("SELECT EnquirySourceID FROM EnquirySources WHERE EnquirySource = :Name"),
                                          {{QStringLiteral("Name"), d.source}});
        set("EnquirySourceID", v.isEmpty() ? QVariant() : QVariant(v.toInt()));
    }
    // Handled like the source above.
    if (!d.type.isEmpty()) {
        const QString v = QueryFirstValue(QStringLiteral("SELECT EnquiryTypeID FROM EnquiryTypes WHERE EnquiryType = :Name"),
                                          {{QStringLiteral("Name"), d.type}});
        set("EnquiryTypeID", v.isEmpty() ? QVariant() : QVariant(v.toInt()));
    }
    set("AgentID", d.agentID);
    q->post();
    // Chosen markets are stored only when matching by market is on; otherwise marketIDs is
    // ignored. These are IDs already, so no lookup by name is needed as in saveLinks.
    if (d.matchMarkets)
        for (int market : d.marketIDs)
            c.exec(QStringLiteral("INSERT INTO EnquiryMarkets (EnquiryID, MarketID) VALUES (:ID, :M)"),
                   {{QStringLiteral("ID"), id}, {QStringLiteral("M"), market}});
    if (d.matchLocations)
        for (int location : d.locationIDs)
            c.exec(QStringLiteral("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (:ID, :L)"),
                   {{QStringLiteral("ID"), id}, {QStringLiteral("L"), location}});
    // The hotlist goes in before the commit, so a failure here also stops the new enquiry and any
    // new contact from being committed.
    InsertHotlistRows(id, d.hotlist);
    t.commit();
    return id;
}
