#pragma once
// The database maintenance commands of the main window. Each runs only while
// this copy is the only one connected and holds the exclusive marker until it
// ends, so that no other copy joins meanwhile.

#include <QString>
#include <functional>

class QWidget;
class TDataMod;

// Takes the exclusive marker and runs work; when other copies are connected,
// asks refusal (error, Yes/No) and on Yes opens the connected users window.
// False when refused.
bool RunExclusiveOperation(TDataMod& dm, const QString& operation, const QString& refusal,
                           const std::function<void()>& work, QWidget* parent = nullptr);

// "Check and Repair...": the warning, the sequence, the database reopened on
// every path, and "Database check and repair completed." on success.
void CheckAndRepairCommand(TDataMod& dm, QWidget* parent = nullptr);

// "Backup...": the backup wizard, then the archive.
void BackupCommand(TDataMod& dm, QWidget* parent = nullptr);

// "Restore...": the restore wizard.
void RestoreCommand(TDataMod& dm, QWidget* parent = nullptr);
