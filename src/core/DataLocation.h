#pragma once
// The data location: the root folder that running copies share ("Data" with the
// photograph folders, "Application Data", "Print Templates"), the paths derived
// from it and from the installation folder, and the switch to another location.

#include <QString>
#include <functional>

// Paths of the installation folder (help, shipped templates, "System", web
// designs ...), from InstallationFolder().
void SetProgramFolderPaths();

// Derives the data-location paths from VornDataType and VornDataPath (type 0
// forces CommonAppDataFolder). Creates nothing on disk.
void SetDataPaths();

// True when Folder holds "Data" and "Print Templates".
bool IsValidDataLocation(const QString& folder);

// True when the folder (or, while it does not exist, its nearest existing
// parent) lies on a local disk rather than a network file system.
bool IsLocalDataFolder(const QString& folder);

// Makes the folders of a new data location at Root (whatever of them is
// missing): "Data" with "Property Images" and "Contact Images", "Application
// Data" and "Print Templates" (a copy of the shipped original templates), then
// asks the database layer to make its files. Raises on failure.
void MakeDataLocation(const QString& root);

// Copies the current location's "Application Data", "Data" and "Print
// Templates" into NewRoot. SQLite databases are copied consistently from a live
// connection (never as raw files); everything else as files.
void CopyDefaultDataFolders(const QString& newRoot);

// Switches to another data location: copies the data when asked, reconnects,
// saves the options and restarts. On a failed connection the previous location
// is restored and reopened before the error is raised to the caller.
void SetDataLocation(bool shared, const QString& folder);

// What the switch needs from the database layer and the shell. The program
// installs the data module's own; the defaults check the folders, make the
// property database of a new location and restart the executable.
struct DataLocationServices {
    // Closes the property database, leaving the connected-users table.
    std::function<void()> closeDatabase;
    // Connects to the database at DataFolder; raises when that fails.
    std::function<void()> openDatabase;
    // Makes the database files of a new data location at the given root.
    std::function<void(const QString& root)> createDatabase;
    // Starts the program again and ends this copy.
    std::function<void()> restartApplication;
};
DataLocationServices& dataLocationServices();
// Puts the defaults back (tests).
void ResetDataLocationServices();
