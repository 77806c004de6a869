/*
 * Runs check and repair, backup and restore while the database is held by this copy alone. Each
 * command passes its work as a function to RunExclusiveOperation(), which takes the marker, runs
 * the work at once and gives the marker back even when the work throws. Check and repair also
 * reopens the database itself, since its sequence closes the queries.
 */
#include "MaintenanceCommands.h"

#include "DtaMod.h"
#include "FrmBackup.h"
#include "FrmCheckAndRepair.h"
#include "FrmDatabaseUsers.h"
#include "FrmRestore.h"
#include "PromptService.h"

bool RunExclusiveOperation(TDataMod& dm, const QString& operation, const QString& refusal,
                           const std::function<void()>& work, QWidget* parent)
{
    if (!dm.BeginExclusiveOperation(operation)) {
        if (AskQuestion(refusal, PromptYes | PromptNo, PromptNo, PromptKind::Error) == PromptYes)
            ShowDatabaseUsers(parent);
        return false;
    }
    // A local object gives the marker back on a normal return and on an exception alike. The work
    // may leave the database closed, so the connection is tested first.
    struct End {
        TDataMod& dm;
        ~End()
        {
            // An exception leaving a destructor would end the program, so it stops here.
            try {
                if (dm.Connected())
                    dm.EndExclusiveOperation();
            } catch (...) {
                // Closing the database ends the marker with the presence row.
            }
        }
    } end{dm};
    work();
    return true;
}

void CheckAndRepairCommand(TDataMod& dm, QWidget* parent)
{
    RunExclusiveOperation(
        dm, QStringLiteral("Check and Repair"),
        QStringLiteral("Cannot check and repair database. There are other users connected to the database. "
                       "Show connected users?"),
        [&] {
            if (AskQuestion(QStringLiteral("Check and repair the database? It is strongly recommended to backup your "
                                           "database before proceeding."),
                            PromptOk | PromptCancel, PromptOk, PromptKind::Warning)
                != PromptOk)
                return;
            // The queries were closed: the database opens again on every path.
            const auto reopen = [&dm] {
                // The marker goes before the database is reopened. The guard in
                // RunExclusiveOperation() calls EndExclusiveOperation() again afterwards when
                // connected, so that call has to bear repeating.
                if (dm.Connected())
                    dm.EndExclusiveOperation();
                dm.ReopenDatabase();
            };
            bool ok = false;
            try {
                ok = RunCheckAndRepairDatabase(dm, parent);
            } catch (...) {
                // Reopened before the exception travels on, so whoever reports it finds the
                // database open again if that succeeded.
                reopen();
                throw;
            }
            reopen();
            // No message when the sequence reported failure or the database did not come back.
            if (ok && dm.Connected())
                ShowMessage(QStringLiteral("Database check and repair completed."));
        },
        parent);
}

void BackupCommand(TDataMod& dm, QWidget* parent)
{
    RunExclusiveOperation(dm, QStringLiteral("Backup"),
                          QStringLiteral("Cannot backup database. There are other users connected to the database. "
                                         "Show connected users?"),
                          [&] { ShowBackupWizard(dm, parent); }, parent);
}

void RestoreCommand(TDataMod& dm, QWidget* parent)
{
    RunExclusiveOperation(dm, QStringLiteral("Restore"),
                          QStringLiteral("Cannot restore database. There are other users connected to the database. "
                                         "Show connected users?"),
                          [&] { ShowRestoreWizard(dm, parent); }, parent);
}
