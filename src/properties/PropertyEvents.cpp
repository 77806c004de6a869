/*
 * Creates, edits, saves, deletes and looks up the events of the property being edited, using the
 * datasets and SQL helpers of TDataMod. Field edits collect in QueryEditEvent and reach the
 * database through SaveEventChanges, while creating and deleting run SQL directly and then reread
 * QueryEventsGrid. Other copies of the program may change the same records, so the code asks the
 * database again about the property, event, agent, customer or accepted offer before it relies on
 * them. Conflicts found this way are mostly reported to the user here, but CreateNewEvent throws
 * when there is no property to attach an event to.
 */
#include "PropertyEvents.h"

#include "DBCheckAndRepair.h"
#include "DbError.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "PromptService.h"
#include "PropertyRecords.h"
#include "RecordConflict.h"
#include "Transaction.h"
#include "VornException.h"

namespace {

void savePropertyChanges()
{
    if (DataModProperties)
        DataModProperties->SavePropertyChanges();
}

// Returns 0 when no property is open or current, which CreateNewEvent takes as "not found".
qint64 editedPropertyID(TDataMod& dm)
{
    Dataset* p = dm.QueryEditProperty;
    if (!p || !p->isOpen() || p->currentRow() < 0)
        return 0;
    return p->asInt(QStringLiteral("PropertyID"));
}

} // namespace

// True means the event was posted and committed, even if its accepted mark was withdrawn on the
// way. False covers nothing being edited, a refused agent or customer, and a failed save. After a
// refusal the edit is neither posted nor cancelled: the stored choice is back in the field and the
// user can choose again.
bool SaveEventChanges(TDataMod& dm)
{
    Dataset* q = dm.QueryEditEvent;
    if (!q || !q->isEditing())
        return false;
    // What the user is told waits until the write lock is let go: every
    // other copy is locked out while it is held.
    QStringList refused;
    QString offerRefused;
    // The transaction is local to this block, so it is destroyed before a catch handler or the
    // messages at the end run. Moving it out would keep it alive while a prompt waits for the
    // user.
    try {
        // The accepted-offer rule again under the write lock: two copies
        // cannot both accept an offer on one property.
        Transaction t(dm.DatabaseProperties());
        // An agent or customer chosen from a list read earlier: another copy
        // may have deleted it since. The stored one comes back for another choice.
        const struct {
            const char* field;
            const char* table;
            const char* key;
            QString message;
        } chosen[] = {
            {"AgentID", "Agents", "AgentID", SelectedAgentDeletedMessage()},
            {"CustomerID", "Contacts", "ContactID", SelectedCustomerDeletedMessage()},
        };
        for (const auto& c : chosen) {
            const QString field = QLatin1String(c.field);
            const QVariant value = q->value(field);
            const QVariant stored = q->storedValue(field);
            // Only a newly made choice is looked up. Stored 5 and value 5 need no query, stored 5
            // and value 8 do. A reference that was already stored therefore does not block the
            // save when its row is gone.
            if (!value.isNull() && (stored.isNull() || stored.toLongLong() != value.toLongLong())
                && dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :ID").arg(QLatin1String(c.table), QLatin1String(c.key)),
                                         {{QStringLiteral("ID"), value}}) == 0) {
                q->setValue(field, stored);
                refused << c.message;
            }
        }
        // Both fields are checked before this point, so the user can learn of both refusals at
        // once. With either one, nothing is posted or committed.
        if (refused.isEmpty()) {
            if (q->asBool(QStringLiteral("OfferAccepted"))
                && OtherAcceptedOffers(dm, q->asInt(QStringLiteral("PropertyID")), q->asInt(QStringLiteral("PropertyEventID"))) > 0) {
                // Only the mark is taken back; the other changes of the edit are still posted
                // below.
                q->setValue(QStringLiteral("OfferAccepted"), false);
                offerRefused = AnotherOfferAcceptedMessage();
            }
            q->post();
            t.commit();
        }
    } catch (const EDatabaseError& e) {
        // The user chose not to wait for another copy's write: the edit is
        // given up, so no later command asks again.
        if (e.alreadyAnswered()) {
            q->cancel();
            return false;
        }
        // Changed and Deleted are conflicts with another copy and are handled further down. Other
        // database errors are shown without cancelling the edit.
        if (e.kind() != EDatabaseError::Changed && e.kind() != EDatabaseError::Deleted) {
            ShowError(UnableToMessage(QStringLiteral("Unable to save changes to event."), e));
            return false;
        }
        // As for the property's own fields: the user is told, the other
        // copy's values stay and are shown again in place of the edit.
        ShowWarning(e.kind() == EDatabaseError::Changed ? RecordChangedByAnotherUser() : RecordDeletedByAnotherUser);
        // The edit has to be given up before the stored values are read again. A deleted event
        // must also leave the grid, so everything is reread, while a changed one needs only its
        // own dataset refreshed.
        q->cancel();
        if (e.kind() == EDatabaseError::Deleted)
            RefreshEvents(dm);
        else if (q->isOpen())
            q->refresh();
        return false;
    } catch (const std::exception& e) {
        // Some exceptions are meant to end the operation without a message; the result is still
        // false.
        if (!IsSilentAbort(e))
            ShowError(UnableToMessage(QStringLiteral("Unable to save changes to event."), e));
        return false;
    }
    for (const QString& message : std::as_const(refused))
        ShowWarning(message);
    if (!offerRefused.isEmpty())
        ShowError(offerRefused);
    return refused.isEmpty();
}

QString SelectedAgentDeletedMessage()
{
    return QStringLiteral("The selected agent has been deleted by another user. Select another agent.");
}

QString SelectedCustomerDeletedMessage()
{
    return QStringLiteral("The selected customer has been deleted by another user. Select another customer.");
}

// The event itself is left out of the count, so that one already accepted does not stand in its
// own way. If events 7 and 9 of a property are accepted, asking for event 7 gives 1.
int OtherAcceptedOffers(TDataMod& dm, qint64 propertyID, qint64 eventID)
{
    return int(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents WHERE PropertyID = :PropertyID "
                                                    "AND OfferAccepted = 1 AND PropertyEventID <> :EventID"),
                                     {{QStringLiteral("PropertyID"), propertyID}, {QStringLiteral("EventID"), eventID}}));
}

QString AnotherOfferAcceptedMessage()
{
    return QStringLiteral("Another offer has already been marked \"Accepted\". Deselect the checkbox in the other offer first.");
}

// Changes only the edit dataset; the mark is stored when SaveEventChanges posts it. The test here
// tells the user at once, and the one made while saving covers an offer accepted elsewhere in
// between. Removing the mark needs no test.
bool SetEventOfferAccepted(TDataMod& dm, bool accepted)
{
    Dataset* q = dm.QueryEditEvent;
    if (!q || !q->isOpen() || (q->currentRow() < 0 && !q->isEditing()))
        return false;
    if (accepted
        && OtherAcceptedOffers(dm, q->asInt(QStringLiteral("PropertyID")), q->asInt(QStringLiteral("PropertyEventID"))) > 0) {
        ShowError(AnotherOfferAcceptedMessage());
        return false;
    }
    if (!q->isEditing())
        q->edit();
    q->setValue(QStringLiteral("OfferAccepted"), accepted);
    return true;
}

// A missing start or end is accepted, and so are equal times: 10:00 to 10:00 passes, 10:00 to
// 09:59 on the same day does not.
bool EventEndAcceptable(const QDateTime& start, const QDateTime& end)
{
    return !start.isValid() || !end.isValid() || end >= start;
}

QString EventTypeName(TDataMod& dm, const QVariant& typeID)
{
    if (typeID.isNull())
        return {};
    return dm.GetSQLStringValue(QStringLiteral("SELECT PropertyEventType FROM PropertyEventTypes WHERE PropertyEventTypeID = :ID"),
                                {{QStringLiteral("ID"), typeID}});
}

// Gives -1 when no type has this name. The query sets no order, so if several types share the
// name, which one is returned is not defined.
int EventTypeIDOfName(TDataMod& dm, const QString& name)
{
    const auto rows = dm.DatabaseProperties()
                          .select(QStringLiteral("SELECT PropertyEventTypeID FROM PropertyEventTypes WHERE PropertyEventType = :Name"),
                                  {{QStringLiteral("Name"), name}})
                          .rows;
    return rows.isEmpty() || rows.first().value(0).isNull() ? -1 : rows.first().value(0).toInt();
}

// Gives -1 when the contact is no agent, whereas ContactIDOfAgent uses 0 for its missing case.
// Callers have to test each for its own value.
int AgentIDOfContact(TDataMod& dm, int contactID)
{
    const auto rows = dm.DatabaseProperties()
                          .select(QStringLiteral("SELECT AgentID FROM Agents WHERE ContactID = :ID"), {{QStringLiteral("ID"), contactID}})
                          .rows;
    return rows.isEmpty() || rows.first().value(0).isNull() ? -1 : rows.first().value(0).toInt();
}

int ContactIDOfAgent(TDataMod& dm, int agentID)
{
    const auto rows = dm.DatabaseProperties()
                          .select(QStringLiteral("SELECT ContactID FROM Agents WHERE AgentID = :ID"), {{QStringLiteral("ID"), agentID}})
                          .rows;
    // A missing agent row means no agent.
    return rows.isEmpty() || rows.first().value(0).isNull() ? 0 : rows.first().value(0).toInt();
}

// Draws numbers until one is not taken by an event. If the counter yields 41 and event 41 exists,
// the next number is tried, so a counter that lags behind the table does not lead to a duplicate
// ID.
int NextPropertyEventID(TDataMod& dm)
{
    for (;;) {
        const qint64 n = dm.GetNextNumber(QStringLiteral("PropertyEventKey"));
        if (dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents WHERE PropertyEventID = :ID"),
                                  {{QStringLiteral("ID"), n}}) == 0)
            return int(n);
    }
}

// Saves pending property changes first, then inserts the event and leaves the grid on its row. The
// grid has to be reread before locate, since the new row is not among those loaded earlier.
int CreateNewEvent(TDataMod& dm, int propertyEventTypeID)
{
    savePropertyChanges();
    const qint64 propertyID = editedPropertyID(dm);
    if (propertyID == 0)
        throw VornException(QStringLiteral("Error: Property not found."));
    const int eventID = NextPropertyEventID(dm);
    inTransaction(dm.DatabaseProperties(), [&] {
        // Shares the transaction with the insert, so that the event is not added to a property
        // another copy has deleted.
        RequirePropertyExists(dm.DatabaseProperties(), propertyID);
        dm.ExecSQL(QStringLiteral("INSERT INTO PropertyEvents (PropertyID , PropertyEventID , PropertyEventTypeID)\r\n"
                                  "VALUES (:PropertyID , :PropertyEventID , :TypeID);"),
                   {{QStringLiteral("PropertyID"), propertyID},
                    {QStringLiteral("PropertyEventID"), eventID},
                    {QStringLiteral("TypeID"), propertyEventTypeID}});
    });
    Dataset* grid = dm.QueryEventsGrid;
    if (grid->isOpen())
        dm.RefreshQuery(grid);
    else
        grid->open();
    // The insert's transaction has ended by now, so this exception reports a grid that does not
    // show the event and does not undo the insert.
    if (!grid->locate(QStringLiteral("PropertyEventID"), eventID))
        throw EInternalError(QStringLiteral("Internal error: QueryEventsGrid.Locate failed in CreateNewEvent()"));
    return eventID;
}

bool DeleteCurrentEvent(TDataMod& dm)
{
    Dataset* grid = dm.QueryEventsGrid;
    if (!grid || !grid->isOpen() || grid->currentRow() < 0)
        return false;
    const qint64 id = grid->asInt(QStringLiteral("PropertyEventID"));
    // CurrentEventStillExists has already warned the user and reread the grid when it returns
    // false, so no message is added here.
    if (id <= 0 || !CurrentEventStillExists(dm))
        return false;
    if (AskQuestion(QStringLiteral("Delete the selected event?"), PromptOk | PromptCancel, PromptOk) != PromptOk)
        return false;
    // Uses the ID read before the question, so the event deleted is the one the user was asked
    // about, even if the grid's row has moved meanwhile.
    dm.ExecSQL(QStringLiteral("DELETE FROM PropertyEvents WHERE PropertyEventID = :ID"), {{QStringLiteral("ID"), id}});
    dm.RefreshQuery(grid);
    return true;
}

void RefreshEvents(TDataMod& dm)
{
    Dataset* grid = dm.QueryEventsGrid;
    // Remembered before the queries are reread, because that can change the current row; 0 means
    // there is no row to return to.
    const qint64 id = grid->isOpen() && grid->currentRow() >= 0 ? grid->asInt(QStringLiteral("PropertyEventID")) : 0;
    // Holds back the signals of QueryEditEvent until this function returns, so that its listeners
    // do not react to the rows passed through while the master and the grid are reread.
    const QSignalBlocker block(dm.QueryEditEvent);
    if (dm.QueryEditProperty->isOpen())
        dm.RefreshQuery(dm.QueryEditProperty);
    // Details follow their master only when its row changes: read them again.
    if (grid->isOpen())
        dm.RefreshQuery(grid);
    if (id > 0 && grid->isOpen() && (grid->currentRow() < 0 || grid->asInt(QStringLiteral("PropertyEventID")) != id))
        grid->locate(QStringLiteral("PropertyEventID"), id);
}

// Also returns true when there is no current event, so a caller that needs one has to check that
// itself, as DeleteCurrentEvent does. False means the user has been warned and the events have
// been reread.
bool CurrentEventStillExists(TDataMod& dm)
{
    Dataset* grid = dm.QueryEventsGrid;
    const qint64 id = grid && grid->isOpen() && grid->currentRow() >= 0 ? grid->asInt(QStringLiteral("PropertyEventID")) : 0;
    if (id <= 0
        || dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM PropertyEvents WHERE PropertyEventID = :ID"),
                                 {{QStringLiteral("ID"), id}}) > 0)
        return true;
    ShowWarning(RecordDeletedByAnotherUser);
    RefreshEvents(dm);
    return false;
}

// A failure is shown but not passed on, so the caller carries on with the counter as it is.
void CheckPropertyEventLastKey(TDataMod& dm)
{
    try {
        RaiseLastKeyToMax(dm.DatabaseProperties(), QStringLiteral("PropertyEventKey"), QStringLiteral("PropertyEvents"),
                          QStringLiteral("PropertyEventID"));
    } catch (const std::exception&) {
        ShowError(QStringLiteral("Unable to check and repair property event last key"));
    }
}

// Returns a reference to the single stored function, so a grid registers itself by assigning to
// the result. Whatever the function captures has to live until it is replaced or emptied.
std::function<QList<int>()>& displayedEventIDsProvider()
{
    static std::function<QList<int>()> provider;
    return provider;
}

// A registered provider decides both which events are listed and their order. Without one the rows
// of QueryEventsGrid are used, and a missing or closed dataset gives an empty list.
TDynamicIntegerArray GetDisplayedEventIDs(TDataMod& dm)
{
    if (displayedEventIDsProvider())
        return displayedEventIDsProvider()();
    // Without a grid: the events query in its own order.
    TDynamicIntegerArray ids;
    Dataset* grid = dm.QueryEventsGrid;
    if (grid && grid->isOpen()) {
        const int f = grid->fieldIndex(QStringLiteral("PropertyEventID"));
        for (int r = 0; r < grid->rowCount(); ++r)
            ids << grid->value(r, f).toInt();
    }
    return ids;
}
