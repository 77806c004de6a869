/*
 * Runs a backup from the overwrite question to the finished archive. DoBackup locks the target
 * folder, clears leftovers if no other backup is writing there, puts a database snapshot in a
 * temporary folder, and hands the chosen files to the zip writer, mostly through Collector.
 * Committing the writer produces the partial archive, which then takes the final name. A scope
 * guard removes the temporary folder and any unfinished archive on every way out after it is set
 * up, exceptions included.
 */
#include "Backup.h"

#include "DBUtils.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvZip.h"
#include "VornException.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString native(QString path)
{
    // The size test keeps a lone "/" intact, while "/data//" becomes "/data".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QDir::toNativeSeparators(path);
}

void removeFolder(const QString& folder)
{
    // QDir reads an empty path as the current directory, so an empty name must never get as far as
    // removeRecursively().
    if (!folder.isEmpty() && QFileInfo::exists(folder))
        QDir(folder).removeRecursively();
}

// Files below folder (folder symlinks not entered), relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files << QDir(folder).relativeFilePath(it.filePath());
    }
    // QDirIterator promises no order; sorting makes the order of the entries repeatable.
    files.sort();
    return files;
}

bool readable(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly);
}

// An unreadable file is skipped and remembered in failed instead of ending the run, so one bad
// picture does not cost the whole backup. DoBackup turns the flag into DoneWithErrors.
struct Collector {
    ZipWriter& zip;
    bool failed = false;   // a source could not be read

    void file(const QString& path, const QString& entry)
    {
        if (!readable(path)) {
            failed = true;
            return;
        }
        zip.addFile(path, entry, IsCompressedFormatFile(path) ? 0 : 7);
    }
    void folder(const QString& path, const QString& prefix)
    {
        for (const QString& rel : filesBelow(path))
            file(QDir(path).filePath(rel), prefix + rel);
    }
};

// Held (shared) by every backup that writes into a folder, for as long as it
// writes; leftovers of backups that ended half-way are removed only by a
// backup that finds no other one writing there.
class BackupFolderLock {
public:
    // The lock sits on the folder itself, so no lock file is needed. O_CLOEXEC keeps a program
    // started meanwhile from inheriting the descriptor and holding the lock on.
    explicit BackupFolderLock(const QString& folder)
        : fd_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // Without a descriptor no lock is taken, and alone_ stays false, so no leftovers are
        // removed.
        if (fd_ < 0)
            return;
        // The exclusive lock is granted only if nobody else holds one, and LOCK_NB makes the
        // attempt return at once. Otherwise the shared request below waits only while another
        // backup holds the folder exclusively.
        alone_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        if (!alone_)
            ::flock(fd_, LOCK_SH);
    }
    ~BackupFolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool alone() const { return alone_; }
    // Turns the exclusive lock into a shared one. Until this is called, other backups into the
    // folder wait in their constructor.
    void share()
    {
        if (alone_)
            ::flock(fd_, LOCK_SH);
        alone_ = false;
    }

private:
    int fd_ = -1;
    bool alone_ = false;
};

// The names a backup into "name.vbk" builds under: the archive writer's
// "name.vbk.part.building" (each part made unique as "[2]") and the zip
// library's own temporary file beside it.
void removeBackupLeftovers(const QString& folder)
{
    // Matches "name.vbk.part.building" and "name.vbk.part[2].building.a1B2c3", but neither
    // "name.vbk" nor "name.vbk.part", so finished archives are left alone.
    static const QRegularExpression leftover(
        QStringLiteral("^.+\\.vbk(\\[[0-9]+\\])?\\.part(\\[[0-9]+\\])?\\.building(\\[[0-9]+\\])?(\\.[A-Za-z0-9]{6})?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks))
        if (leftover.match(name).hasMatch())
            QFile::remove(dir.filePath(name));
}

} // namespace

QString DefaultBackupFileName(const QString& folder, const QDate& date)
{
    // An empty folder stays empty and gives a bare file name; adding "/" would point at the root
    // directory.
    QString f = folder;
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f + QStringLiteral("Vorn Backup ") + QLocale(QLocale::English).toString(date, QStringLiteral("d MMMM yyyy"))
           + QStringLiteral(".vbk");
}

BackupResult DoBackup(TDataMod& dm, const QString& fileName, int content, const BackupProgress& progress)
{
    const auto update = [&](const QString& title, int position) {
        if (progress.update)
            progress.update(title, position);
    };
    // A missing callback counts as not cancelled.
    const auto cancelled = [&] { return progress.cancelled && progress.cancelled(); };

    const bool replacing = QFileInfo::exists(fileName);
    if (replacing
        && AskQuestion(QStringLiteral("The backup file %1 already exists. Overwrite file?").arg(native(fileName)),
                       PromptYes | PromptNo, PromptNo, PromptKind::Warning)
               != PromptYes)
        return BackupResult::NotOverwritten;

    update(QStringLiteral("Initiating backup"), 1);
    BackupFolderLock folderLock(QFileInfo(fileName).absolutePath());
    // Cleaning has to happen while the lock is still exclusive, and share() has to follow before
    // the long work, or other backups would wait for this one to end.
    if (folderLock.alone())
        removeBackupLeftovers(QFileInfo(fileName).absolutePath());
    folderLock.share();
    const QString temp = TempFolderPath.isEmpty() ? GetTempFolder() : TempFolderPath;
    // A snapshot of the database that a killed copy left here is not kept until the last copy ends.
    RemoveSaveLeftovers(temp);
    const QString collection = OwnedTempName(temp, QStringLiteral("vornbackup"));
    // The archive is built beside its final name, so that the rename cannot cross disks.
    const QString partial = GetUniqueFileName(fileName + QStringLiteral(".part"));
    // Locals are destroyed in reverse order: the zip writer declared further down goes first, then
    // this guard deletes the files, and the folder lock is released last.
    struct CleanUp {
        QString collection, partial;
        ~CleanUp()
        {
            removeFolder(collection);
            if (!partial.isEmpty())
                QFile::remove(partial);
        }
    } cleanUp{collection, partial};
    if (!QDir().mkpath(collection))
        throw VornException(QStringLiteral("Unable to create temp folder."));

    const auto aborted = [&] {
        if (progress.hide)
            progress.hide();
        ShowError(QStringLiteral("Backup aborted by user"));
        return BackupResult::Cancelled;
    };

    update(QStringLiteral("Selecting data files"), 10);
    if (cancelled())
        return aborted();

    ZipWriter zip(partial);
    Collector collect{zip};
    const QString dataFolder = dm.DataFolder();
    if (!QFileInfo(dataFolder).isDir())
        ShowWarning(QStringLiteral("Unable to back up data. Folder \"") + native(dataFolder) + QStringLiteral("\" not found."));
    // A missing folder is only warned about and does not set collect.failed, so the run can still
    // end as Done.
    const auto folderPart = [&](const QString& folder, const QString& prefix) {
        if (!QFileInfo(folder).isDir()) {
            ShowWarning(QStringLiteral("Folder \"") + native(folder) + QStringLiteral("\" not found. This folder will not be backed up."));
            return;
        }
        collect.folder(folder, prefix);
    };
    // Each component is one bit of content: 5, for example, selects the database and the print
    // templates.
    if (content & BackupDatabase) {
        update(QStringLiteral("Selecting data files"), 20);
        // A snapshot of the open database, never a copy of the live file.
        const QString snapshot = collection + QStringLiteral("/") + QLatin1String(BackupDatabaseEntry);
        // The entry name contains a folder, so "Data" must exist inside the collection folder
        // before the copy is made.
        QDir().mkpath(QFileInfo(snapshot).path());
        CopyDatabaseFile(dm.DatabaseProperties(), snapshot);
        {
            // The copy must not say that this copy is still connected or busy.
            DbConnection copy(snapshot);
            copy.exec(QStringLiteral("DELETE FROM DatabaseLock"));
            copy.exec(QStringLiteral("DELETE FROM ConnectedUsers"));
        }
        zip.addFile(snapshot, QLatin1String(BackupDatabaseEntry));
    }
    if (content & BackupImages) {
        folderPart(dm.PropertyImagesFolder(), QStringLiteral("Data/Property Images/"));
        folderPart(dm.ContactImagesFolder(), QStringLiteral("Data/Contact Images/"));
    }
    if (content & BackupPrintTemplates)
        folderPart(dm.dataLocation() + PrintTemplatesFolderName, PrintTemplatesFolderName + QLatin1Char('/'));
    const struct {
        int bit;
        const QString& option;
        const char* entry;
    } singles[] = {{BackupWebDesign, WebPublishDesignFile, BackupWebDesignEntry},
                   {BackupWebCategories, WebPublishCategoriesFile, BackupWebCategoriesEntry},
                   {BackupQuickViewDesign, QuickViewDesignFile, BackupQuickViewDesignEntry}};
    // An option that is unset or names no existing file is passed over silently, unlike the
    // missing folders above.
    for (const auto& s : singles)
        if ((content & s.bit) && !s.option.isEmpty() && QFileInfo(s.option).isFile())
            collect.file(s.option, QLatin1String(s.entry));
    update(QStringLiteral("Selecting data files"), 30);
    if (collect.failed)
        ShowError(QStringLiteral("Unable to copy backup files. The backup will probably be invalid!"));

    update(QStringLiteral("Compressing backup file"), 60);
    if (cancelled())
        return aborted();
    try {
        // Compression fills the bar from 60 to 90: a fraction of 0.5 gives 60 + 15 = 75. Returning
        // false asks the writer to stop, which arrives below as EZipCancelled.
        zip.commit([&](double fraction) {
            update(QStringLiteral("Compressing backup file"), 60 + int(fraction * 30));
            return !cancelled();
        });
    } catch (const EZipCancelled&) {
        return aborted();
    }

    if (zip.count() == 0) {
        // libzip writes no file for an empty archive: an empty one is still a valid archive.
        QFile empty(partial);
        // The 4 signature bytes and 18 zero bytes make 22; a shorter write counts as a failure.
        if (!empty.open(QIODevice::WriteOnly) || empty.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')) != 22)
            throw VornException(QStringLiteral("Unable to create backup file \"%1\".").arg(native(fileName)));
    }

    update(QStringLiteral("Finishing backup"), 90);
    // The old archive is given up only now that the new one is complete. It has to be gone before
    // the next step, because QFile::rename does not overwrite an existing file.
    if (replacing && !MoveToTrash(fileName))
        QFile::remove(fileName);   // the user agreed to replace it
    if (!QFile::rename(partial, fileName))
        throw VornException(QStringLiteral("Unable to create backup file \"%1\".").arg(native(fileName)));
    // The partial name is free again after the rename, so the guard must no longer delete whatever
    // bears it.
    cleanUp.partial.clear();
    // The guard would do this too, but only after the closing message returns; its later call then
    // finds nothing to remove.
    removeFolder(collection);
    update(QStringLiteral("Finishing backup"), 100);
    if (progress.hide)
        progress.hide();
    if (collect.failed) {
        ShowWarning(QStringLiteral("Backup completed with errors. The backup file may be incomplete."));
        return BackupResult::DoneWithErrors;
    }
    ShowMessage(QStringLiteral("Database backup completed successfully."));
    return BackupResult::Done;
}
