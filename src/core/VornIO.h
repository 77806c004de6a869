#pragma once
// Loading and saving the general options: the per-user settings file (groups
// "Folders", "Forms", "GUI", "Email", "Publish") and the installer's
// per-machine flags (group "Installation").

#include "SettingsStore.h"

#include <QString>
#include <functional>

// Every option to its default; chooses the application-data folders and sets
// the installation-folder and data-location paths.
void SetDefaultOptions();
// Defaults, then every value present in the settings file (a value that is
// missing or cannot be read keeps its default), then the data paths. Failures
// are shown and swallowed.
void LoadGeneralOptions();
// Saves every option; failures are shown and swallowed. Only values that
// differ from the file are written, so a save that changes nothing leaves the
// file untouched. alongside may put other values (a grid's layout) into the
// same write.
void SaveGeneralOptions(const std::function<void(QSettings&)>& alongside = {});

class DbConnection;
// The statuses StatusListNotEmphasized names, as db names them now: a listed
// name that no status has any more becomes the name its status (by the ID
// noted for it) has now, as when another copy renamed it; each listed name
// that a status has gets that status's ID noted. Called whenever a database
// is opened, so that the IDs are those of its data location.
void FollowStatusRenames(DbConnection& db);
// Whether the record view leaves the status (its name and ID as the record
// shows them) unemphasised: it is listed, or its ID is noted for a listed
// name that the statuses known here no longer have.
bool StatusNotEmphasized(const QString& status, qint64 statusID, const QStringList& knownStatuses);
// The e-mail options as last saved by any running copy: when the settings
// file changed since this copy last read or wrote it, each e-mail option this
// copy has not changed since takes the file's value; an option this copy
// changed and has not saved yet is kept. Failures leave the options as they are.
void FollowSavedEmailOptions();

// The application-data folders, from the desktop or from the per-machine
// "commonappdata" / "localappdata" values; each is created.
void ChooseAppDataFolders();

// The installer's flags; false when missing or unreadable.
bool IsNewInstallation();
bool HasNewPrintTemplates();
// Write the flag as false; errors are ignored.
void ClearNewInstallationFlag();
void ClearNewPrintTemplatesFlag();

// The publish options live in group "Publish" and are read and written by the
// publishing code, which installs these (read gets the settings positioned in
// group "Publish", write a put that takes the keys of that group).
void SetPublishOptionsIO(std::function<void(QSettings&)> read, std::function<void(const SettingsPut&)> write);

// How the SMTP password is kept on disk.
QString EncipherSettingsPassword(const QString& plain);
QString DecipherSettingsPassword(const QString& stored);
