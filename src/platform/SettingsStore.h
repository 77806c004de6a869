#pragma once
// The per-user settings file (INI, groups named like the original registry keys:
// Folders, Forms, GUI, Email, Publish, Grids/...) and the per-machine one that
// holds the installer's flags (group Installation).

#include <QSettings>
#include <functional>
#include <memory>

QString UserSettingsFileName();
QString MachineSettingsFileName();
// Opened on the file above; call SyncSettings() (or let it go out of scope)
// to write. Files are kept private to their owner (mode 0600).
std::unique_ptr<QSettings> OpenUserSettings();
std::unique_ptr<QSettings> OpenMachineSettings();
void SyncSettings(QSettings& settings);

// Where a save hands each of its values; the save decides which reach the file.
using SettingsPut = std::function<void(const QString& key, const QVariant& value)>;
// True when a value read from the file (stored) is what setting value would
// write again.
bool SameSettingValue(const QVariant& stored, const QVariant& value);
// Sets key only where the file holds something else: QSettings rewrites (and
// syncs to disk) the whole file for any value set, even one set to what it was.
void SetSettingIfChanged(QSettings& settings, const QString& key, const QVariant& value);
