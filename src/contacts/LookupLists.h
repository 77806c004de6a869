#pragma once
// The lookup lists of the property database (features, locations, markets,
// floors, ...): one table of their tables, columns and reference rules, and
// adding, renaming and deleting values so that every record using a value
// stays sound. Values are always bound; table and column names come only from
// the table below.

#include <QList>
#include <QString>

class Dataset;
class TDataMod;

struct LookupListDef {
    enum DeleteRule { ClearRefs, DeleteLinks };
    QString tab;            // page caption
    QString table;
    QString nameColumn;
    QString idColumn;
    QString refTable;       // ClearRefs: the table whose idColumn is cleared; DeleteLinks: the link table
    DeleteRule rule = ClearRefs;
    QString label;          // "Available ..."
    QString addCaption, addPrompt;
    QString renameCaption, renamePrompt;
    QString deleteWarning;  // %1: the value's name
    bool changesProperties = true;   // a rename or delete changes what the property list shows
    Dataset* (*query)(TDataMod& dm) = nullptr;   // the lookup query that lists the values
};

// The sixteen lists in page order.
const QList<LookupListDef>& LookupLists();
// The list of a table (case-insensitive); nullptr when none.
const LookupListDef* FindLookupList(const QString& table);

// Adds a value (trimmed, cut to the column's length). Raises with the user's
// message when it is empty or already there, ignoring letter case.
void AddLookupValue(TDataMod& dm, const QString& table, const QString& column, const QString& value);
// Renames oldValue (as stored) to newValue (trimmed). False when nothing was
// to change (same text, or the value is gone). Raises on an empty or taken name.
bool RenameLookupValue(TDataMod& dm, const QString& table, const QString& column, const QString& newValue,
                       const QString& oldValue);
// Deletes a value and the link rows naming it (features, inclusions, services).
// False, and nothing touched, when the value is gone already or (name given)
// its ID now holds another value: another copy deleted it meanwhile.
bool DeleteLookupValueAndLinks(TDataMod& dm, const QString& table, const QString& linkTable, const QString& idColumn,
                               int id, const QString& name = QString());
// Deletes a value and clears refTable's references to it; a market or a
// location also leaves the enquiries that named it. False as above.
bool DeleteLookupValueAndClearRefs(TDataMod& dm, const QString& refTable, const QString& table,
                                   const QString& idColumn, int id, const QString& name = QString());
// The delete of a list by its rule; false as above.
bool DeleteLookupValue(TDataMod& dm, const LookupListDef& list, int id, const QString& name = QString());
// Renames a floor and sets its level. False when the floor no longer exists.
bool UpdateFloorType(TDataMod& dm, int floorID, const QString& name, int level);
