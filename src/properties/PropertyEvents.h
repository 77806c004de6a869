#pragma once
// Events of the edited property (viewings, offers, closings ...): the data
// operations behind the record view's events tab and the event dialogs. They
// work on the data module's QueryEventsGrid and QueryEditEvent and never open
// a window (questions and errors go through the prompt service).

#include "Globals.h"

#include <QDateTime>
#include <QList>
#include <QVariant>
#include <functional>

class TDataMod;

// Posts QueryEditEvent when it is being edited; false when there was nothing
// to post or the post failed (the error is shown). A newly chosen agent or
// customer that another copy deleted meanwhile is refused: the stored one is
// put back and the edit stays open.
bool SaveEventChanges(TDataMod& dm);
// What a save says of a chosen agent another copy deleted meanwhile.
QString SelectedAgentDeletedMessage();
// The same of a chosen customer.
QString SelectedCustomerDeletedMessage();
// Accepted offers of a property other than eventID.
int OtherAcceptedOffers(TDataMod& dm, qint64 propertyID, qint64 eventID);
// The refusal of a second accepted offer.
QString AnotherOfferAcceptedMessage();
// Ticks or unticks "Offer accepted" of QueryEditEvent. Ticking is refused
// (the message shown, false returned) while another event of the property
// carries an accepted offer.
bool SetEventOfferAccepted(TDataMod& dm, bool accepted);
// An End before a non-empty Start is refused; equal is fine.
bool EventEndAcceptable(const QDateTime& start, const QDateTime& end);
// The name of an event type; empty when the type is unknown.
QString EventTypeName(TDataMod& dm, const QVariant& typeID);
// The type of a name, as written; -1 when none.
int EventTypeIDOfName(TDataMod& dm, const QString& name);
// The agent row of a contact; -1 when it has none.
int AgentIDOfContact(TDataMod& dm, int contactID);
// The contact of an agent row; 0 when the row is missing.
int ContactIDOfAgent(TDataMod& dm, int agentID);
// A new event number from PropertyEventKey that no event uses yet.
int NextPropertyEventID(TDataMod& dm);
// A new event of the edited property; the events grid is left on it.
// Returns the new PropertyEventID.
int CreateNewEvent(TDataMod& dm, int propertyEventTypeID);
// Deletes the events grid's current event after "Delete the selected event?".
// False when nothing was deleted.
bool DeleteCurrentEvent(TDataMod& dm);
// Re-reads the edited property and its events, staying on the same event.
void RefreshEvents(TDataMod& dm);
// Whether the events grid's current event (if any) is still stored; when
// another copy deleted it, says so and re-reads the events.
bool CurrentEventStillExists(TDataMod& dm);
// PropertyEventKey.LastKey raised to MAX(PropertyEventID) (as check and repair does).
void CheckPropertyEventLastKey(TDataMod& dm);

// The record view supplies the events its grid shows, in display order.
std::function<QList<int>()>& displayedEventIDsProvider();
TDynamicIntegerArray GetDisplayedEventIDs(TDataMod& dm);
