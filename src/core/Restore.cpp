#include "Restore.h"

#include "Backup.h"
#include "DBCheckAndRepair.h"
#include "DBUpdate.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvZip.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString native(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QDir::toNativeSeparators(path);
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool moveFolder(const QString& from, const QString& to) { return QDir().rename(from, to); }

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void step(const QString& name)
{
    if (const auto& hook = restoreStepHook())
        hook(name);
}

} // namespace

std::function<void(const QString& step)>& restoreStepHook()
{
    static std::function<void(const QString& step)> hook;
    return hook;
}

void UnpackBackup(const QString& archive, const QString& workFolder, const std::function<bool(double)>& progress)
{
    if (!QFileInfo::exists(archive))
        throw VornException(QStringLiteral("Cannot unzip backup file, because it does not exist."));
    try {
        ZipReader zip(archive);
        // Never more than the disk can hold, keeping some room for the database to work.
        QStorageInfo disk(QFileInfo(workFolder).absolutePath());
        const qint64 room = disk.isValid() ? disk.bytesAvailable() - 64 * 1024 * 1024 : -1;
        if (room >= 0) {
            qint64 total = 0;
            for (const ZipEntryInfo& e : zip.entries())
                total += e.size;
            if (total > room)
                throw VornException(QStringLiteral("There is not enough free disk space to unpack the backup file \"%1\".")
                                        .arg(native(archive)));
        }
        zip.extractAll(workFolder, progress, room >= 0 ? room : -1);
    } catch (...) {
        // Half a restore must never be offered.
        QDir(workFolder).removeRecursively();
        throw;
    }
}

bool IsOwnPropertyDatabase(const QString& file)
{
    if (!QFileInfo(file).isFile())
        return false;
    try {
        DbConnection db(file, DbConnection::Mode::ReadOnly);
        if (db.stringValue(QStringLiteral("PRAGMA quick_check")) != QLatin1String("ok"))
            return false;
        return db.hasTable(QStringLiteral("Properties")) && db.hasTable(QStringLiteral("TableVersions"))
               && db.hasTable(QStringLiteral("PropertyKey"));
    } catch (const VornException&) {
        return false;
    }
}

int DetectRestoreComponents(const QString& workFolder, bool* hasImages)
{
    const QString w = withSlash(workFolder);
    int content = 0;
    if (IsOwnPropertyDatabase(w + QLatin1String(BackupDatabaseEntry)))
        content |= BackupDatabase;
    const bool images = QFileInfo(w + QStringLiteral("Data/Property Images")).isDir();
    if (hasImages)
        *hasImages = images;
    if (images && (content & BackupDatabase))
        content |= BackupImages;
    if (QFileInfo(w + PrintTemplatesFolderName).isDir())
        content |= BackupPrintTemplates;
    if (QFileInfo(w + QLatin1String(BackupWebDesignEntry)).isFile())
        content |= BackupWebDesign;
    if (QFileInfo(w + QLatin1String(BackupWebCategoriesEntry)).isFile())
        content |= BackupWebCategories;
    if (QFileInfo(w + QLatin1String(BackupQuickViewDesignEntry)).isFile())
        content |= BackupQuickViewDesign;
    return content;
}

bool SwapRestoredFolder(const QString& workFolder, const QString& targetFolder, const QStringList& carryOver)
{
    QString target = targetFolder;
    while (target.size() > 1 && target.endsWith(QLatin1Char('/')))
        target.chop(1);
    const QFileInfo info(target);
    const QString name = info.fileName();
    const QString parent = info.path();
    const QString source = withSlash(workFolder) + name;
    if (!QFileInfo(source).isDir()) {
        ShowError(QStringLiteral("Unable to restore ") + native(target) + QStringLiteral(". Temporary restore folder not found."));
        return false;
    }
    QString saved;
    if (QFileInfo::exists(target)) {
        saved = GetUniqueFolderName(parent, QStringLiteral("temp_") + name);
        if (!moveFolder(target, saved)) {
            ShowError(QStringLiteral("Unable to restore ") + native(target)
                      + QStringLiteral(". Current folder cannot be moved to temporary folder."));
            return false;
        }
    }
    if (!moveFolder(source, target)) {
        if (QFileInfo::exists(target))
            MoveToTrash(target);
        if (!saved.isEmpty())
            moveFolder(saved, target);
        ShowError(QStringLiteral("Unable to restore ") + native(target) + QLatin1Char('.'));
        return false;
    }
    if (saved.isEmpty())
        return true;
    bool keptOld = false;
    for (const QString& sub : carryOver) {
        const QString from = saved + QLatin1Char('/') + sub;
        const QString to = target + QLatin1Char('/') + sub;
        if (!QFileInfo::exists(from))
            continue;
        if (QFileInfo::exists(to) && !QDir(to).removeRecursively())
            keptOld = true;
        else if (!moveFolder(from, to))
            keptOld = true;
    }
    if (keptOld) {
        // Never trash pictures that could not be carried over.
        ShowError(QStringLiteral("Some folders could not be moved into the restored folder. The previous folder was kept as \"%1\".")
                      .arg(native(saved)));
        return false;
    }
    if (!MoveToTrash(saved))
        ShowWarning(QStringLiteral("The previous folder could not be moved to the trash and was kept as \"%1\".").arg(native(saved)));
    return true;
}

bool RestoreSingleFile(const QString& workFolder, const QString& fileName, const QString& caption, QString& optionFile,
                       const RestoreSaveName& saveName)
{
    if (AskQuestion(QStringLiteral("You have selected to restore the \"") + caption
                        + QStringLiteral("\" file. Select where you want to save it."),
                    PromptOk | PromptCancel, PromptOk, PromptKind::Confirmation)
        != PromptOk) {
        ShowMessage(QStringLiteral("Restore of \"") + caption + QStringLiteral("\" file skipped."));
        return false;
    }
    const QString chosen = saveName ? saveName(caption, fileName) : QString();
    if (chosen.isEmpty())
        return false;
    try {
        CopyFileReplacing(withSlash(workFolder) + fileName, chosen);
    } catch (const VornException& e) {
        ShowError(e.message());
        return false;
    }
    optionFile = chosen;
    return true;
}

QStringList DoRestore(TDataMod& dm, const QString& workFolder, int content, const RestoreServices& services)
{
    const auto update = [&](const QString& title, int position) {
        if (services.update)
            services.update(title, position);
    };
    QStringList failures;
    const QString w = withSlash(workFolder);
    update(QStringLiteral("Initializing restore ..."), 10);

    const bool database = content & BackupDatabase;
    const bool exchanges = database || (content & BackupPrintTemplates);
    // One exclusive operation from before the database closes until the
    // restored one has been checked: no other copy joins in between.
    bool ownOperation = false;
    if (exchanges && !dm.InExclusiveOperation()) {
        if (!dm.Connected() || !dm.BeginExclusiveOperation(QStringLiteral("Restore")))
            throw VornException(QStringLiteral("Cannot restore database. There are other users connected to the database. "
                                               "Nothing was restored."));
        ownOperation = true;
    }
    struct EndOperation {
        TDataMod& dm;
        bool own;
        ~EndOperation()
        {
            try {
                if (own && dm.Connected())
                    dm.EndExclusiveOperation();
            } catch (...) {
            }
        }
    } endOperation{dm, ownOperation};

    bool detached = false;
    const auto reattach = [&] {
        if (detached && !dm.Connected())
            dm.OpenDatabase();
    };
    try {
        if (database) {
            // Checked before anything changes: a bad database leaves the live one alone.
            const QString restored = w + QLatin1String(BackupDatabaseEntry);
            if (!IsOwnPropertyDatabase(restored))
                throw VornException(QStringLiteral("The database in the backup file is damaged or is not a Vorn database. "
                                                   "Nothing was restored."));
            {
                DbConnection db(restored);
                if (!db.hasTable(QStringLiteral("DatabaseLock")) || !db.hasTable(QStringLiteral("ConnectedUsers")))
                    UpdateDatabase(db);
                if (!db.hasTable(QStringLiteral("DatabaseLock")) || !db.hasTable(QStringLiteral("ConnectedUsers")))
                    throw VornException(QStringLiteral("The database in the backup file could not be prepared. Nothing was restored."));
                // Presence rows of the copies that ran when the backup was made mean
                // nothing now; this copy's row and marker keep others out once it is in place.
                Transaction t(db);
                db.exec(QStringLiteral("DELETE FROM DatabaseLock"));
                db.exec(QStringLiteral("DELETE FROM ConnectedUsers"));
                dm.CarryPresenceInto(db);
                t.commit();
            }
            // The unpacked files reach the disk before the current data moves aside.
            syncFolder(workFolder);
            dm.DetachDatabase();
            detached = true;
            step(QStringLiteral("detached"));
            update(QStringLiteral("Restoring database ..."), 40);
            // Picture folders the archive does not hold stay with the data.
            QStringList carry;
            for (const QString& sub : {QStringLiteral("Property Images"), QStringLiteral("Contact Images")})
                if (!QFileInfo(w + QStringLiteral("Data/") + sub).isDir())
                    carry << sub;
            if (!SwapRestoredFolder(workFolder, dm.DataFolder(), carry))
                failures << QStringLiteral("The database folder could not be restored.");
        }
        if (content & BackupPrintTemplates) {
            update(QStringLiteral("Restoring print templates ..."), 50);
            if (!SwapRestoredFolder(workFolder, dm.dataLocation() + PrintTemplatesFolderName))
                failures << QStringLiteral("The print templates folder could not be restored.");
        }
        step(QStringLiteral("exchanged"));
        if (content & BackupWebDesign) {
            update(QStringLiteral("Restoring Web Design file ..."), 55);
            RestoreSingleFile(workFolder, QLatin1String(BackupWebDesignEntry), QStringLiteral("Web Publish Design"),
                              WebPublishDesignFile, services.saveName);
        }
        if (content & BackupWebCategories) {
            update(QStringLiteral("Restoring Web Categories file ..."), 60);
            RestoreSingleFile(workFolder, QLatin1String(BackupWebCategoriesEntry), QStringLiteral("Web Publish Categories"),
                              WebPublishCategoriesFile, services.saveName);
        }
        if (content & BackupQuickViewDesign) {
            update(QStringLiteral("Restoring Quick View Design file ..."), 65);
            RestoreSingleFile(workFolder, QLatin1String(BackupQuickViewDesignEntry), QStringLiteral("Quick View Design"),
                              QuickViewDesignFile, services.saveName);
        }
        if (database) {
            update(QStringLiteral("Updating database ..."), 70);
            bool updated = false;
            {
                DbConnection db(dm.DatabaseFileName());
                updated = UpdateDatabase(db);
            }
            if (!updated)
                failures << QStringLiteral("The restored database could not be updated.");
            update(QStringLiteral("Checking database integrity ..."), 80);
            // Still under this copy's presence and marker: others stay out during the check.
            dm.AttachDatabase();
            if (!dm.Connected()) {
                failures << QStringLiteral("The restored database could not be opened.");
            } else {
                const bool checked = services.checkAndRepair ? services.checkAndRepair(dm) : true;
                if (!checked)
                    failures << QStringLiteral("The check and repair of the restored database did not complete.");
            }
            update(QStringLiteral("Reopening database ..."), 90);
            dm.ReopenDatabase();
            if (!dm.Connected())
                failures << QStringLiteral("The database could not be reopened.");
        }
    } catch (...) {
        reattach();
        throw;
    }
    if (services.reapplyViewMode)
        services.reapplyViewMode();
    update(QStringLiteral("Ready"), 100);
    return failures;
}
