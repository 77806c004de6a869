/*
 * Maintains the members of the current selection, and the selections themselves, in a database
 * that other running copies may change meanwhile. Member operations take CurrentSelectionID as
 * their target and test the stored rows rather than the list on screen. When the selection turns
 * out to be deleted, selectionGone warns the user and has the window list the selections again.
 * The window is reached only through the hooks, and QueryPropertySelections is reopened or
 * refreshed after members change.
 */
#include "PropertySelections.h"

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "PromptService.h"
#include "QvDialogs.h"
#include "Transaction.h"
#include "VornException.h"

// "+SelectionID" keeps the engine on the PropertyID index: a selection's own
// index would scan all its members for every row added.
const QString InsertSelectionRowSQL = QStringLiteral(
    "INSERT INTO PropertySelections (PropertyID, SelectionID) SELECT :PropertyID, :SelectionID "
    "WHERE NOT EXISTS (SELECT 1 FROM PropertySelections WHERE PropertyID = :PropertyID AND +SelectionID = :SelectionID) "
    "AND EXISTS (SELECT 1 FROM SelectionDefs WHERE SelectionID = :SelectionID) "
    // A property another copy deleted since this one listed it.
    "AND EXISTS (SELECT 1 FROM Properties WHERE PropertyID = :PropertyID)");

namespace {

// Each hook is tested before it is called, because calling an empty std::function throws.
void showWindow()
{
    if (selectionsWindowHooks().show)
        selectionsWindowHooks().show();
}

// Without a hook the window counts as hidden, and then the functions that remove members or delete
// a selection do nothing.
bool windowVisible()
{
    return selectionsWindowHooks().isVisible && selectionsWindowHooks().isVisible();
}

void refreshWindowList()
{
    if (selectionsWindowHooks().refreshList)
        selectionsWindowHooks().refreshList();
}

bool selectionExists(TDataMod& dm, int selectionID)
{
    return dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM SelectionDefs WHERE SelectionID = :ID"),
                                 {{QStringLiteral("ID"), selectionID}}) > 0;
}

// Tells the user and lists the selections again: another copy deleted the
// current one since the window listed it.
void selectionGone()
{
    ShowWarning(RecordDeletedByAnotherUser);
    refreshWindowList();
}

} // namespace

SelectionsWindowHooks& selectionsWindowHooks()
{
    // Created on first use and shared by all callers, so the hooks can be installed at any point,
    // whatever the order in which static objects are set up.
    static SelectionsWindowHooks hooks;
    return hooks;
}

void OpenSelectionMembers(TDataMod& dm)
{
    Dataset* q = dm.QueryPropertySelections;
    // The parameter is set between close and open, so that the rows read belong to the selection
    // that is current now.
    q->close();
    q->setParam(QStringLiteral("SelectionID"), CurrentSelectionID);
    q->open();
}

bool CurrentSelectionStillExists(TDataMod& dm)
{
    // With no current selection the answer is false without a warning, since nothing was deleted.
    if (CurrentSelectionID <= 0)
        return false;
    if (selectionExists(dm, CurrentSelectionID))
        return true;
    selectionGone();
    return false;
}

bool CurrentMemberStillExists(TDataMod& dm)
{
    Dataset* q = dm.QueryPropertySelections;
    // With no row to check the answer is true, as there is no loss to report. A true result
    // therefore does not promise that the query stands on a row.
    if (!q->isOpen() || q->currentRow() < 0 || CurrentSelectionID <= 0)
        return true;
    // The join makes a membership row whose property is gone count as missing too.
    if (dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM PropertySelections s JOIN Properties p ON p.PropertyID = s.PropertyID "
                                             "WHERE s.PropertyID = :PropertyID AND s.SelectionID = :SelectionID"),
                              {{QStringLiteral("PropertyID"), q->asInt(QStringLiteral("PropertyID"))},
                               {QStringLiteral("SelectionID"), CurrentSelectionID}})
        > 0)
        return true;
    ShowWarning(RecordDeletedByAnotherUser);
    // The ID has to be read before OpenSelectionMembers closes the query and loses the row.
    const qint64 propertyID = q->asInt(QStringLiteral("PropertyID"));
    OpenSelectionMembers(dm);
    // The property itself gone: the main window's list is read again too, as the message says.
    if (DataModProperties && !DataModProperties->PropertyExists(int(propertyID)))
        DataModProperties->RefreshPropertyList(false);
    return false;
}

bool ShowCurrentSelection(TDataMod& dm)
{
    // The window comes first because showing it can change which selection is current; checking
    // earlier could test the wrong one.
    showWindow();
    return CurrentSelectionStillExists(dm);
}

bool AddPropertyToSelection(TDataMod& dm, int propertyID)
{
    // The window is shown even when propertyID is not a usable ID; only the adding is skipped.
    if (!ShowCurrentSelection(dm) || propertyID <= 0)
        return false;
    // Asked of the database, not of the list shown: another copy may have added it.
    const bool member = dm.GetSQLIntegerValue(
        QStringLiteral("SELECT COUNT(*) FROM PropertySelections WHERE PropertyID = :PropertyID AND +SelectionID = :SelectionID"),
        {{QStringLiteral("PropertyID"), propertyID}, {QStringLiteral("SelectionID"), CurrentSelectionID}}) > 0;
    if (member) {
        ShowWarning(QStringLiteral("Property %1 is already in the \"%2\" selection.").arg(propertyID).arg(CurrentSelectionName));
        return false;
    }
    if (ConfirmSelectProperty) {
        bool dontAsk = false;
        const PromptButton answer = MessageDlgDontAskAgain(
            QStringLiteral("Add property %1 to the \"%2\" selection?").arg(propertyID).arg(CurrentSelectionName),
            PromptKind::Confirmation, PromptYes | PromptNo, QStringLiteral("Don't ask me again"), dontAsk, PromptYes);
        // The tick counts whatever the answer: with "No" this property is not added, but later
        // ones are added without a question.
        ConfirmSelectProperty = !dontAsk;
        if (answer != PromptYes)
            return false;
    }
    // The insert repeats the membership check in its own SQL, because the answer above may be out
    // of date once the question has been closed.
    const int added = dm.ExecSQL(InsertSelectionRowSQL, {{QStringLiteral("PropertyID"), propertyID},
                                                         {QStringLiteral("SelectionID"), CurrentSelectionID}});
    // No row added can mean that the pair now exists, or that the property or the selection is
    // gone. Only a missing selection is reported here; the other cases read the members again and
    // return false.
    if (added == 0 && !selectionExists(dm, CurrentSelectionID)) {
        // Deleted by another copy while the question was open.
        selectionGone();
        return false;
    }
    OpenSelectionMembers(dm);
    return added > 0;
}

int AddPropertiesToSelection(TDataMod& dm, const TDynamicIntegerArray& propertyIDs)
{
    showWindow();
    if (CurrentSelectionID <= 0)
        return 0;
    int added = 0;
    // Carries the result out of the lambda, so that the warning is shown after the transaction and
    // does not hold it open while the user reads.
    bool gone = false;
    inTransaction(dm.DatabaseProperties(), [&] {
        if (!selectionExists(dm, CurrentSelectionID)) {
            gone = true;
            return;
        }
        const SqlParams count{{QStringLiteral("S"), CurrentSelectionID}};
        const QString countSQL = QStringLiteral("SELECT COUNT(*) FROM PropertySelections WHERE SelectionID = :S");
        // The number added is the difference between two counts. With 10 members before and three
        // IDs of which one is already a member, the count becomes 12 and the result is 2. An ID
        // listed twice also counts once, as its second insert finds the pair.
        const qint64 before = dm.GetSQLIntegerValue(countSQL, count);
        // Compiled once for all the rows: tens of thousands are added in one go.
        SqlCursor insert(dm.DatabaseProperties(), InsertSelectionRowSQL);
        for (int id : propertyIDs) {
            insert.rebind({{QStringLiteral("PropertyID"), id}, {QStringLiteral("SelectionID"), CurrentSelectionID}});
            // An INSERT like this returns no rows; stepping the cursor to its end is what runs it.
            while (insert.next()) {
            }
        }
        insert.reset();
        added = int(dm.GetSQLIntegerValue(countSQL, count) - before);
    });
    if (gone) {
        selectionGone();
        return 0;
    }
    Dataset* q = dm.QueryPropertySelections;
    // A refresh is enough only when the query is already open on this selection. Otherwise its
    // parameter has to change, which OpenSelectionMembers does.
    if (q->isOpen() && q->param(QStringLiteral("SelectionID")).toInt() == CurrentSelectionID)
        dm.RefreshQuery(q);
    else
        OpenSelectionMembers(dm);
    return added;
}

void RemovePropertyFromSelection(TDataMod& dm)
{
    if (!windowVisible())
        return;
    Dataset* q = dm.QueryPropertySelections;
    if (!q->isOpen() || q->currentRow() < 0)
        return;
    // The member to remove is the row the query stands on, so the ID is taken before the members
    // are read again.
    const qint64 propertyID = q->asInt(QStringLiteral("PropertyID"));
    if (propertyID <= 0 || CurrentSelectionID <= 0)
        return;
    dm.ExecSQL(QStringLiteral("DELETE FROM PropertySelections WHERE SelectionID = :SelectionID AND PropertyID = :PropertyID"),
               {{QStringLiteral("SelectionID"), CurrentSelectionID}, {QStringLiteral("PropertyID"), propertyID}});
    OpenSelectionMembers(dm);
}

void RemoveAllPropertiesFromSelection(TDataMod& dm)
{
    if (!windowVisible() || CurrentSelectionID <= 0)
        return;
    // Only the memberships go; the selection stays in SelectionDefs, now empty.
    dm.ExecSQL(QStringLiteral("DELETE FROM PropertySelections WHERE SelectionID = :SelectionID"),
               {{QStringLiteral("SelectionID"), CurrentSelectionID}});
    dm.RefreshQuery(dm.QueryPropertySelections);
}

QString GetSelectionName(TDataMod& dm, int selectionID)
{
    return dm.GetSQLStringValue(QStringLiteral("SELECT SelectionName FROM SelectionDefs WHERE SelectionID = :ID"),
                                {{QStringLiteral("ID"), selectionID}});
}

void CreateSelection(TDataMod& dm, const QString& text)
{
    // A blank name is ignored without a message. The trimmed name is both compared and stored, so
    // " Flats " clashes with an existing "flats".
    const QString name = text.trimmed();
    if (name.isEmpty())
        return;
    // The check and the insert share one transaction, and the exception leaves it before anything
    // is inserted.
    inTransaction(dm.DatabaseProperties(), [&] {
        // UPPER is the connection's Unicode-aware one: "ÉTÉ" matches "été".
        if (dm.GetSQLIntegerValue(QStringLiteral("SELECT Count(*) FROM SelectionDefs WHERE UPPER(SelectionName) = UPPER(:Name)"),
                                  {{QStringLiteral("Name"), name}}) > 0)
            throw VornException(QStringLiteral("Selection %1 already exists.").arg(name));
        dm.ExecSQL(QStringLiteral("INSERT INTO SelectionDefs (SelectionName) VALUES (:Name)"), {{QStringLiteral("Name"), name}});
    });
}

void DeleteSelection(TDataMod& dm)
{
    if (!windowVisible() || CurrentSelectionID <= 0)
        return;
    bool gone = false;
    // Members and definition are deleted in one transaction, so that no membership rows are left
    // pointing at a deleted selection.
    inTransaction(dm.DatabaseProperties(), [&] {
        const SqlParams p{{QStringLiteral("ID"), CurrentSelectionID}};
        dm.ExecSQL(QStringLiteral("DELETE FROM PropertySelections WHERE SelectionID = :ID"), p);
        // No definition row deleted means that another copy was faster. The list is refreshed
        // either way, by selectionGone in that case.
        gone = dm.ExecSQL(QStringLiteral("DELETE FROM SelectionDefs WHERE SelectionID = :ID"), p) == 0;
    });
    if (gone)
        selectionGone();
    else
        refreshWindowList();
}
