#pragma once
// Restoring a backup archive (".vbk"): unpacking into a working folder inside
// the data location, finding what it holds, and exchanging folders of the
// data location for their restored copies. A folder is exchanged by renames
// within the data location: the current one moves aside, the restored one
// takes its place, and only then does the old one go to the trash.

#include <QString>
#include <QStringList>
#include <functional>

class TDataMod;
struct CheckAndRepairProgress;

// Unpacks archive into workFolder (which must not exist yet). Every entry
// name is checked before anything is written; a bad entry, a damaged or
// truncated archive, more data than the disk can take, or Cancel (progress
// returning false) deletes the working folder and raises.
void UnpackBackup(const QString& archive, const QString& workFolder, const std::function<bool(double)>& progress);

// True when file is a sound property database of this program.
bool IsOwnPropertyDatabase(const QString& file);

// The components (bits of BackupComponent) present in workFolder; hasImages
// tells whether the archive holds database pictures.
int DetectRestoreComponents(const QString& workFolder, bool* hasImages = nullptr);

// Where a restored single file is saved: the caption and the proposed name;
// empty when the user cancelled.
using RestoreSaveName = std::function<QString(const QString& caption, const QString& proposedName)>;

// Asks, lets the user choose where to save workFolder + fileName, copies it
// there and points optionFile at it. False when skipped or failed.
bool RestoreSingleFile(const QString& workFolder, const QString& fileName, const QString& caption, QString& optionFile,
                       const RestoreSaveName& saveName);

// A restore that ended half-way (its process was killed, the machine lost
// power) leaves its journal in the data location. The next opening of the
// location, by any copy, finishes it when every folder had been exchanged and
// otherwise undoes it, so that the location holds either all the old data or
// all the restored data; message says which.
enum class RestoreRecovery {
    None,        // no restore was interrupted
    Busy,        // another copy is restoring right now
    Completed,   // finished: the restored data is in place
    Undone,      // undone: the data from before the restore is in place
    Failed,      // neither could be done; message says why
};
RestoreRecovery FinishInterruptedRestore(const QString& dataLocation, QString* message);

// Removes what interrupted restores left in the data location: working
// folders (deleted) and previous folders (to the trash). Nothing that is not
// named as this program names them is touched. Call only after
// FinishInterruptedRestore, while no other copy can be restoring.
void RemoveRestoreLeftovers(const QString& dataLocation);

// Called with the name of each step of the exchange as it is reached, so
// that tests can look in, or stop the process, at a given step.
std::function<void(const QString& step)>& restoreStepHook();

// What the restore run needs from the windows.
struct RestoreServices {
    std::function<void(const QString& title, int position)> update;
    RestoreSaveName saveName;
    // Runs the check and repair behind its own progress window.
    std::function<bool(TDataMod&)> checkAndRepair;
    std::function<void()> reapplyViewMode;
};

// Restores the content set from workFolder. Picture folders that the archive
// does not hold are carried over from the current data folder. The database is closed only once
// the restored one has passed its check, and is open again on every path.
// Returns the steps that failed (empty: all done); raises when nothing was
// changed (a restored database that is damaged or not ours).
QStringList DoRestore(TDataMod& dm, const QString& workFolder, int content, const RestoreServices& services);
