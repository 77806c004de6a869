#pragma once
// Edits of the record view's images, rooms and feature links: moving pictures
// and rooms within their property's order, creating and deleting rooms,
// deleting and exporting pictures, and replacing a property's features,
// inclusions or services. Orders are read and written by ID inside the
// operation's own transaction, never taken from a grid that may be stale.

#include <QString>
#include <QStringList>

class TDataMod;

enum class OrderedTable { Images, Rooms };

// Moves the entry one place up (-1) or down (+1); nothing at either end.
// The property's places are made 1 to n first when they are not.
void MoveOrderedEntry(TDataMod& dm, OrderedTable table, qint64 id, int delta);
// The dragged entry takes the target's place; the entries between shift by one.
void DropOrderedEntry(TDataMod& dm, OrderedTable table, qint64 draggedID, qint64 targetID);
// The places of a property's entries, in order (tests and checks).
QList<qint64> OrderedIDs(TDataMod& dm, OrderedTable table, qint64 propertyID);

// Deletes the current image (or room) row and closes the gap in the order;
// its picture file goes to the trash once the deletion is committed.
void DeleteCurrentImage(TDataMod& dm);
void DeleteCurrentRoom(TDataMod& dm);
// False, after saying so and reading the grid again, when another copy has
// deleted the current image (or room) row since it was listed.
bool CurrentEntryStillExists(TDataMod& dm, OrderedTable table);
// A new room at the end of the edited property's order; it becomes current.
void CreateNewRoom(TDataMod& dm);
// The current room's picture is dropped (row posted, then file trashed).
void ClearRoomImage(TDataMod& dm);
// The full path of the current image's file.
QString CurrentImageFile(TDataMod& dm);
// Copies the current image's file to target (written under a temporary name
// and renamed); raises "Image file <F> does not exist." when it is missing.
void ExportCurrentImage(TDataMod& dm, const QString& target);

// 0 features, 1 inclusions, 2 services.
struct LinkSet {
    QString caption;        // "Select Features"
    QString linkTable;      // PropertyFeatures
    QString idColumn;       // FeatureID
    QString nameTable;      // Features
    QString nameColumn;     // Feature
};
const LinkSet& linkSet(int which);
// Replaces the edited property's links by the named values, in one
// transaction; names that no longer exist are skipped. With listed (the
// names the user started from), a set another copy changed since is kept:
// the user is told, and false returned.
bool ReplacePropertyLinks(TDataMod& dm, int which, const QStringList& names, const QStringList* listed = nullptr);
