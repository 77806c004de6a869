#pragma once
// Database check and repair: one fixed sequence over the property database
// (table integrity with re-indexing, the counters, orphaned rows and picture
// files). Steps of the property, contact and enquiry modules are reached
// through checkAndRepairHooks(), which the program installs at start-up.

#include <QString>
#include <QStringList>
#include <functional>

class DbConnection;
class TDataMod;

// Progress of a long run, shown by a window with a total and a sub-step bar.
struct CheckAndRepairProgress {
    std::function<void(const QString& text, int position)> beginTotalStep;
    std::function<void(const QString& text, int position)> setSubProgress;
    std::function<bool()> cancelled;
};

// Steps of higher layers; a step left empty is skipped.
struct CheckAndRepairHooks {
    std::function<void()> savePropertyChanges;
    std::function<void()> deletePropertiesWithoutID;     // DeleteProperty mode 2
    std::function<void()> repairContactsTable;
    std::function<void()> cleanEnquiryProperties;
    std::function<void()> repairEnquiryDeletionDates;
    std::function<void()> removeOrphanedImageRows;
    std::function<void()> deleteUnusedContactPhotos;
};
CheckAndRepairHooks& checkAndRepairHooks();

// The whole sequence; true when every step ran and no table stayed damaged.
// The caller holds the exclusive marker and reopens the database afterwards.
bool CheckAndRepairDatabase(TDataMod& dm, const CheckAndRepairProgress& progress);

// Checks every table of the database file on a connection of its own,
// re-indexes a damaged one and checks it again; rows sharing a unique key are
// reduced to the one with the lowest rowid (the removed ones are named to the
// user) and indexes the schema gives a table but the file lacks are made.
// Returns the tables not known to be sound afterwards: still damaged, missing,
// or not checkable (those are reported, skipped and added to unchecked).
QStringList RepairAllTables(const QString& databaseFile, const CheckAndRepairProgress& progress,
                            QStringList* unchecked = nullptr);

// Moves every file of the property images folder that no Images or Rooms row
// names to the trash (names compared ignoring case). False when some could not
// be trashed (they are kept and the user is told).
bool RemoveOrphanedPropertyImages(TDataMod& dm, const CheckAndRepairProgress& progress);

// Raises counterTable.LastKey to MAX(idField) of table; never lowers it.
void RaiseLastKeyToMax(DbConnection& db, const QString& counterTable, const QString& table, const QString& idField);

// The message of a cancelled run.
inline constexpr const char* CheckAndRepairCancelledText = "Database check and repair cancelled by user.";
