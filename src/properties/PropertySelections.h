#pragma once
// Named selections of properties (SelectionDefs, PropertySelections): adding
// and removing members, creating and deleting selections. The current
// selection is CurrentSelectionID / CurrentSelectionName; its members are
// QueryPropertySelections. The selections window installs the hooks through
// which these operations show and refresh it.

#include "Globals.h"

#include <QString>
#include <functional>

class TDataMod;

struct SelectionsWindowHooks {
    std::function<void()> show;              // create when missing, then show
    std::function<bool()> isVisible;
    std::function<void()> refreshList;       // RefreshSelectionList
};
SelectionsWindowHooks& selectionsWindowHooks();

// The guarded insert: nothing when the pair exists or the selection is gone.
extern const QString InsertSelectionRowSQL;

// Whether the current selection is still stored; when another copy deleted
// it, the user is told and the window lists the selections again.
bool CurrentSelectionStillExists(TDataMod& dm);
// Whether the current member row of the selection is still stored; when
// another copy removed it (or deleted its property), the user is told and the
// members are read again.
bool CurrentMemberStillExists(TDataMod& dm);
// Shows the selections window (which makes a selection current) and checks
// that the current selection is still stored, as above.
bool ShowCurrentSelection(TDataMod& dm);
// Shows the selections window, asks (unless turned off) and adds one
// property to the current selection. True when a row was added.
bool AddPropertyToSelection(TDataMod& dm, int propertyID);
// Adds every property not yet a member, in one transaction, without asking.
// Returns the number added.
int AddPropertiesToSelection(TDataMod& dm, const TDynamicIntegerArray& propertyIDs);
void RemovePropertyFromSelection(TDataMod& dm);
void RemoveAllPropertiesFromSelection(TDataMod& dm);
QString GetSelectionName(TDataMod& dm, int selectionID);
// Raises "Selection %s already exists." when the name is taken (ignoring case).
void CreateSelection(TDataMod& dm, const QString& name);
void DeleteSelection(TDataMod& dm);
// Reopens QueryPropertySelections on the current selection.
void OpenSelectionMembers(TDataMod& dm);
