#pragma once
// The per-user settings file (INI, groups named like the original registry keys:
// Folders, Forms, GUI, Email, Publish, Grids/...) and the per-machine one that
// holds the installer's flags (group Installation).

#include <QSettings>
#include <memory>

QString UserSettingsFileName();
QString MachineSettingsFileName();
// Opened on the file above; call SyncSettings() (or let it go out of scope)
// to write. Files are kept private to their owner (mode 0600).
std::unique_ptr<QSettings> OpenUserSettings();
std::unique_ptr<QSettings> OpenMachineSettings();
void SyncSettings(QSettings& settings);
