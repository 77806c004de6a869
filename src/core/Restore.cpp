/*
 * Unpacks a backup archive into a working folder, finds out what it holds, and swaps the folders
 * of a data location for the unpacked ones. DoRestore checks and prepares the restored database,
 * detaches the live one, and turns the swap into a list of relative renames. exchangeFolders
 * writes that list to a journal before the first rename and records each move after it.
 * FinishInterruptedRestore reads the same journal at a later opening and completes or undoes the
 * list. RemoveRestoreLeftovers must come after it, because it does nothing while a journal is
 * still there.
 */
#include "Restore.h"

#include "Backup.h"
#include "DBCheckAndRepair.h"
#include "DBUpdate.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "FileLock.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "QvZip.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Prepares a path for messages by dropping trailing slashes, so "/data/" is shown as "/data". The
// size test keeps a lone "/" from becoming an empty text.
QString native(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QDir::toNativeSeparators(path);
}

// Paths here are built by plain concatenation of a location and a relative name, so the location
// must end in a slash. An empty folder name becomes "/", which callers have to keep in mind.
QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// syncfs flushes the whole file system that holds the folder, so file contents and renames made so
// far are both covered. It is best effort: a folder that cannot be opened is passed over without
// an error.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// Does nothing unless a hook has been set. The hook runs in the middle of the exchange, so
// whatever it sees on disk is the real state at that step.
void step(const QString& name)
{
    if (const auto& hook = restoreStepHook())
        hook(name);
}

// ---- the exchange of folders, as one step that a later start can finish or undo

const QString RestoreJournalName = QStringLiteral("Restore.journal");
// parse refuses a journal whose first line differs from this by a single byte, so a changed line
// format needs a new head.
const QByteArray JournalHead = "Vorn restore journal 1";
// How long a journal whose holder cannot be seen (no locks, or another
// machine on a network share) counts as in use.
const int JournalStaleSeconds = 10 * 60;

// Renames within the data location, by names relative to it.
struct FolderMove {
    // Neither name starts with a slash, but either may have several parts, as in
    // "temp_restore1/Data" to "Data".
    QString from, to;
};

// The plan of one exchange and its text form: the head, a Computer line, Move lines, Discard lines
// and End, with tabs between fields. Done lines follow End as the moves are carried out, so the
// plan itself is never altered once written.
struct RestoreJournal {
    // Order matters: a later move may need an earlier one, as when the restored folder takes a
    // name that the current folder has just given up. Undoing therefore runs backwards.
    QList<FolderMove> moves;
    QStringList discard;   // the previous folders, to the trash once every move is done
    // Compared with this machine's own ID on recovery, to know whether a lock taken here says
    // anything about the process that wrote the journal.
    QString computer;
    int recorded = 0;      // moves recorded as done ("Done" lines after "End")

    // Leaves out the recorded count, because exchangeFolders adds the Done lines itself after this
    // text.
    QByteArray text() const
    {
        QByteArray t = JournalHead + '\n';
        t += "Computer\t" + computer.toUtf8() + '\n';
        for (const FolderMove& m : moves)
            t += "Move\t" + m.from.toUtf8() + '\t' + m.to.toUtf8() + '\n';
        for (const QString& d : discard)
            t += "Discard\t" + d.toUtf8() + '\n';
        return t + "End\n";
    }

    // These names are appended to the location and then renamed or sent to the trash, so one that
    // led outside would touch foreign folders. Whole parts are compared with "..", so "a..b"
    // passes while "a/../b" does not.
    static bool safeName(const QString& name)
    {
        return !name.isEmpty() && !name.startsWith(QLatin1Char('/')) && !name.split(QLatin1Char('/')).contains(QStringLiteral(".."))
               && !name.contains(QLatin1Char('\\'));
    }

    // Accepts just the line kinds that text() and the Done records produce. On false the fields
    // may be partly filled and must not be used.
    bool parse(const QByteArray& bytes)
    {
        // With "Done", a tab, "1", a line break and then "Do", the unfinished "Do" is dropped
        // below and the count stays at 1, so a record cut short does not spoil the journal.
        QList<QByteArray> lines = bytes.split('\n');
        lines.removeLast();   // after the last line break: empty, or a line cut short
        if (lines.size() < 3 || lines.first() != JournalHead)
            return false;
        bool ended = false;
        for (const QByteArray& line : lines.mid(1)) {
            const QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
            if (ended) {
                if (f[0] != QLatin1String("Done") || f.size() != 2)
                    return false;
                // The highest count wins. A number that cannot be read gives 0 and so leaves the
                // count as it was.
                recorded = qMax(recorded, f[1].toInt());
            } else if (f[0] == QLatin1String("End") && f.size() == 1) {
                ended = true;
            } else if (f[0] == QLatin1String("Computer") && f.size() == 2) {
                computer = f[1];
            } else if (f[0] == QLatin1String("Move") && f.size() == 3 && safeName(f[1]) && safeName(f[2])) {
                moves << FolderMove{f[1], f[2]};
            } else if (f[0] == QLatin1String("Discard") && f.size() == 2 && safeName(f[1])) {
                discard << f[1];
            } else {
                return false;
            }
        }
        // Without End the list of moves may be incomplete, and a count above the number of moves
        // would make undoMoves index past the end of the list.
        return ended && !moves.isEmpty() && recorded >= 0 && recorded <= moves.size();
    }
};

// exists() follows links and reports a dangling one as missing, yet its name is still taken, so
// links are asked for separately.
bool present(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// A rename within one file system is a single step: after a crash the folder has either the old
// name or the new one. It fails across file systems, and it silently replaces an empty folder at
// the target, which is why undoMoves looks at the target first.
bool renameFolder(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// How many moves are done: those recorded, and the one after them when its
// process ended between the rename and the record.
int movesDone(const QString& location, const RestoreJournal& j)
{
    // Say Data went to temp_Data1 and was recorded, and the process ended right after
    // temp_restore1/Data became Data. The record says 1, but the second source is gone and its
    // target is there, so the answer is 2.
    int done = j.recorded;
    if (done < j.moves.size()) {
        const FolderMove& m = j.moves[done];
        // The source's parent folder must still exist, because a source that is missing along with
        // its parent does not show that this rename took place.
        if (!present(location + m.from) && present(location + m.to) && QFileInfo(location + m.from).dir().exists())
            ++done;
    }
    return done;
}

// Undoes the first `done` moves, last first; false when one cannot be undone.
bool undoMoves(const QString& location, const RestoreJournal& j, int done)
{
    // Backwards, since the restored folder must leave the name Data before the previous one can
    // take it back.
    for (int i = done - 1; i >= 0; --i) {
        const FolderMove& m = j.moves[i];
        if (present(location + m.from) && !present(location + m.to))
            continue;   // undone already, by an undo that was itself cut short
        // With both names present nothing is renamed, so neither folder can replace the other.
        // With neither present the rename itself fails, and both cases end the undo with false.
        if (present(location + m.from) || !renameFolder(location + m.to, location + m.from))
            return false;
    }
    return true;
}

// The previous folders go to the trash; false when one stayed.
bool discardPrevious(const QString& location, const RestoreJournal& j, QStringList* kept = nullptr)
{
    // One failure does not stop the loop, so the remaining folders still go. Folders that are
    // already gone are skipped, which lets a later start repeat the call.
    bool all = true;
    for (const QString& d : j.discard)
        if (present(location + d) && !MoveToTrash(location + d)) {
            all = false;
            if (kept)
                *kept << location + d;
        }
    return all;
}

// Runs the moves under a journal that a later start finishes or undoes when
// this process ends half-way. False (everything undone, failedMove set) when
// a move fails; raises when nothing could be started.
bool exchangeFolders(const QString& location, const RestoreJournal& journal, const std::function<void(int)>& beforeMove,
                     int* failedMove)
{
    const QString file = location + RestoreJournalName;
    FileLock lock;
    // Written whole under a temporary name, so that a journal is never half there.
    const QString part = file + QStringLiteral(".part");
    // A Busy result enters neither branch below, so written stays false and the restore is refused
    // before any folder has moved.
    const FileLock::Result r = lock.tryLock(part);
    bool written = false;
    if (r == FileLock::Result::Held) {
        written = lock.write(journal.text()) && lock.renameTo(file);
        if (!written)
            lock.release(true);
    } else if (r == FileLock::Result::Unsupported) {
        // Without locks QSaveFile gives the same all-or-nothing result: it writes to a temporary
        // file and puts it under the final name on commit.
        QSaveFile f(file);
        written = f.open(QIODevice::WriteOnly) && f.write(journal.text()) >= 0 && f.commit();
    }
    if (!written)
        throw VornException(QStringLiteral("Unable to write the restore journal \"%1\". Nothing was restored.").arg(native(file)));
    // Kept up to date for the case without a lock, where every record rewrites the whole journal.
    // With the lock held, one appended line is enough.
    QByteArray text = journal.text();
    const auto record = [&](int done) {
        const QByteArray line = "Done\t" + QByteArray::number(done) + '\n';
        if (lock.isHeld())
            return lock.append(line);
        text += line;
        QSaveFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
    };
    const auto removeJournal = [&] {
        if (lock.isHeld())
            lock.release(true);
        else
            QFile::remove(file);
    };
    // The journal has to be on disk before the first rename. Otherwise a power loss could leave
    // moved folders with nothing to tell how they belong.
    syncFolder(location);
    step(QStringLiteral("journal"));
    for (int i = 0; i < journal.moves.size(); ++i) {
        if (beforeMove)
            beforeMove(i);
        const FolderMove& m = journal.moves[i];
        if (!renameFolder(location + m.from, location + m.to)) {
            *failedMove = i;
            // Move i itself failed, so exactly the i moves before it are undone. If that fails
            // too, the journal is left in place for FinishInterruptedRestore to work from.
            if (!undoMoves(location, journal, i))
                throw VornException(QStringLiteral("The restore could not be undone after a failure. It will be undone when "
                                                   "the data location is opened again."));
            removeJournal();
            return false;
        }
        step(QStringLiteral("move %1").arg(i + 1));
        // Unrecorded, the move is still found done by what lies where.
        record(i + 1);
        step(QStringLiteral("recorded %1").arg(i + 1));
    }
    // The renames are flushed before the previous folders go, because until then those are the
    // only way back.
    syncFolder(location);
    step(QStringLiteral("exchanged"));
    // By now the restored data is in place, so a previous folder that will not go to the trash
    // brings a warning and not a failed restore.
    QStringList kept;
    discardPrevious(location, journal, &kept);
    for (const QString& k : std::as_const(kept))
        ShowWarning(QStringLiteral("The previous folder could not be moved to the trash and was kept as \"%1\".").arg(native(k)));
    step(QStringLiteral("discarded"));
    // Removed last, so that an end during the discarding still leaves a journal, from which the
    // next opening finishes the job.
    removeJournal();
    return true;
}

} // namespace

// First decides whether the restoring copy may still be running, then compares the moves done with
// the moves planned. All done means going forward, fewer means going back: with two of three done,
// those two are undone. message may be null, and it is left untouched for None and Busy.
RestoreRecovery FinishInterruptedRestore(const QString& dataLocation, QString* message)
{
    const QString location = withSlash(dataLocation);
    const QString file = location + RestoreJournalName;
    if (!present(file))
        return RestoreRecovery::None;
    FileLock lock;
    const FileLock::Result r = lock.tryLock(file, false);
    if (r == FileLock::Result::Busy)
        return RestoreRecovery::Busy;
    QFile f(file);
    RestoreJournal journal;
    const bool readable = f.open(QIODevice::ReadOnly) && journal.parse(f.read(64 * 1024));
    f.close();
    // Where the lock cannot tell whether the restoring copy still runs, only time can.
    const bool lockTells = r == FileLock::Result::Held
                           && (LocksSeenAcrossMachines(location) || (readable && journal.computer == GetComputerID()));
    // Age is counted from the last change of the journal. One changed 4 minutes ago counts as in
    // use, and one changed 12 minutes ago is taken over.
    if (!lockTells && QFileInfo(file).lastModified().secsTo(QDateTime::currentDateTime()) < JournalStaleSeconds)
        return RestoreRecovery::Busy;
    const QString where = native(location);
    // The journal is not removed on this path, so the next opening can try again.
    const auto failed = [&](const QString& why) {
        if (message)
            *message = QStringLiteral("The restore of the data location \"%1\" was interrupted and could not be finished or "
                                      "undone: %2")
                           .arg(where, why);
        return RestoreRecovery::Failed;
    };
    if (!readable)
        return failed(QStringLiteral("its journal \"%1\" cannot be read.").arg(native(file)));
    const auto removeJournal = [&] {
        if (lock.isHeld())
            lock.release(true);
        else
            QFile::remove(file);
    };
    // The records alone may be one move behind, so the folders on disk are consulted as well.
    const int done = movesDone(location, journal);
    if (done == journal.moves.size()) {
        // Every restored folder is in place: only the previous ones are left to go.
        discardPrevious(location, journal);
        removeJournal();
        if (message)
            *message = QStringLiteral("The restore of the data location \"%1\" was interrupted after all the restored data "
                                      "was in place. It has now been completed: the data location holds the restored data.")
                           .arg(where);
        return RestoreRecovery::Completed;
    }
    if (!undoMoves(location, journal, done))
        return failed(QStringLiteral("a folder could not be moved back. Please contact technical support."));
    removeJournal();
    if (message)
        *message = QStringLiteral("The restore of the data location \"%1\" was interrupted before all the restored data was "
                                  "in place. It has been undone: the data location holds the data it held before the restore.")
                       .arg(where);
    return RestoreRecovery::Undone;
}

// While a journal exists the temp folders are still needed to finish or undo the exchange, so
// nothing is touched.
void RemoveRestoreLeftovers(const QString& dataLocation)
{
    // Exactly the names GetUniqueFolderName gives the working and previous
    // folders: a base and digits. Every start looks, so no pattern is compiled.
    const auto named = [](const QString& name, QLatin1StringView base) {
        // "temp_Data" and "temp_Data12" match, but "temp_Data old" and "temp_Data1b" do not. The
        // bare base matches because the loop then has no characters to test.
        if (!name.startsWith(base))
            return false;
        for (qsizetype i = base.size(); i < name.size(); ++i)
            if (name[i] < u'0' || name[i] > u'9')
                return false;
        return true;
    };
    const QString location = withSlash(dataLocation);
    // An empty location has become "/" by now, and the root of the file system must not be
    // searched for folders to delete.
    if (location.size() < 2 || present(location + RestoreJournalName))
        return;
    const QDir dir(location);
    // Links are left out, so a link that happens to bear one of these names is neither followed
    // nor removed.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        const QString path = location + name;
        // A working folder holds just what was unpacked from an archive, so it can be deleted
        // outright, unlike the previous folders below.
        if (named(name, QLatin1StringView("temp_restore")))
            QDir(path).removeRecursively();
        else if (named(name, QLatin1StringView("temp_Data")) || named(name, QLatin1StringView("temp_Print Templates")))
            MoveToTrash(path);   // the user's earlier data: to the trash, never deleted for good
    }
    // A journal that was being written when its process ended.
    const QString part = location + RestoreJournalName + QStringLiteral(".part");
    FileLock lock;
    // The unfinished journal is removed only once its lock has been obtained, so a copy that is
    // still writing it is not disturbed.
    if (QFileInfo(part).isFile() && lock.tryLock(part, false) == FileLock::Result::Held)
        lock.release(true);
}

// Returns a reference to one shared function object, so a test sets the hook by assigning to the
// result. It starts out empty.
std::function<void(const QString& step)>& restoreStepHook()
{
    static std::function<void(const QString& step)> hook;
    return hook;
}

void UnpackBackup(const QString& archive, const QString& workFolder, const std::function<bool(double)>& progress)
{
    // Raised ahead of the try block, so the clean-up there does not run for an archive that was
    // never opened.
    if (!QFileInfo::exists(archive))
        throw VornException(QStringLiteral("Cannot unzip backup file, because it does not exist."));
    try {
        ZipReader zip(archive);
        // Never more than the disk can hold, keeping some room for the database to work.
        QStorageInfo disk(QFileInfo(workFolder).absolutePath());
        // The space is asked of the parent folder, as the working folder does not exist yet. With
        // 1000 MB free, 64 MB are held back and 936 MB may be filled.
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

// Opens the file read-only, so checking a backup does not alter it. A file that cannot be opened
// or queried counts as not ours instead of raising.
bool IsOwnPropertyDatabase(const QString& file)
{
    if (!QFileInfo(file).isFile())
        return false;
    try {
        DbConnection db(file, DbConnection::Mode::ReadOnly);
        // SQLite answers quick_check with the single row "ok" when it finds no damage, and with a
        // description of the problems otherwise.
        if (db.stringValue(QStringLiteral("PRAGMA quick_check")) != QLatin1String("ok"))
            return false;
        return db.hasTable(QStringLiteral("Properties")) && db.hasTable(QStringLiteral("TableVersions"))
               && db.hasTable(QStringLiteral("PropertyKey"));
    } catch (const VornException&) {
        return false;
    }
}

// The database bit needs a database that passes IsOwnPropertyDatabase, while the other components
// are judged by the presence of their folder or file.
int DetectRestoreComponents(const QString& workFolder, bool* hasImages)
{
    const QString w = withSlash(workFolder);
    int content = 0;
    if (IsOwnPropertyDatabase(w + QLatin1String(BackupDatabaseEntry)))
        content |= BackupDatabase;
    const bool images = QFileInfo(w + QStringLiteral("Data/Property Images")).isDir();
    if (hasImages)
        *hasImages = images;
    // The pictures lie inside Data, which is exchanged as one folder together with the database,
    // so they are offered only with a usable database. hasImages reports them either way.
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
    // With no saveName service the choice is empty, which is treated like a cancelled dialog.
    const QString chosen = saveName ? saveName(caption, fileName) : QString();
    if (chosen.isEmpty())
        return false;
    try {
        CopyFileReplacing(withSlash(workFolder) + fileName, chosen);
    } catch (const VornException& e) {
        ShowError(e.message());
        return false;
    }
    // Set only after the copy succeeded, so the option does not point at a file that was never
    // written.
    optionFile = chosen;
    return true;
}

// Steps that fail after the preparation are collected and returned, while problems found before
// any folder moves are raised. Both ways out pass through endOperation, and an exception also
// passes through reattach.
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
    // Saving single files does not touch shared folders, so a restore of those alone needs no
    // exclusive operation.
    const bool exchanges = database || (content & BackupPrintTemplates);
    // One exclusive operation from before the database closes until the
    // restored one has been checked: no other copy joins in between.
    bool ownOperation = false;
    // An exclusive operation the caller has already begun is used as it is and left open. Only one
    // begun here is ended here.
    if (exchanges && !dm.InExclusiveOperation()) {
        if (!dm.Connected() || !dm.BeginExclusiveOperation(QStringLiteral("Restore")))
            throw VornException(QStringLiteral("Cannot restore database. There are other users connected to the database. "
                                               "Nothing was restored."));
        ownOperation = true;
    }
    // Its destructor ends the operation on every way out. Exceptions are swallowed because one
    // leaving a destructor during unwinding would terminate the program, and without a connection
    // there is nothing to end it on.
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
    // Opens a database only if this run detached one and it is not open yet, so the call does no
    // harm on early failures.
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
                // This connection lives in its own block, so it is closed before the folder it
                // lies in is renamed.
                DbConnection db(restored);
                // A backup may lack these two tables. The update is given a chance to create them,
                // and the second test refuses the database if they are still missing.
                if (!db.hasTable(QStringLiteral("DatabaseLock")) || !db.hasTable(QStringLiteral("ConnectedUsers")))
                    UpdateDatabase(db);
                if (!db.hasTable(QStringLiteral("DatabaseLock")) || !db.hasTable(QStringLiteral("ConnectedUsers")))
                    throw VornException(QStringLiteral("The database in the backup file could not be prepared. Nothing was restored."));
                // Presence rows of the copies that ran when the backup was made mean
                // nothing now; this copy's row and marker keep others out once it is in place.
                Transaction t(db);
                // The three changes share one transaction, so the old rows cannot vanish without
                // this copy's presence taking their place.
                db.exec(QStringLiteral("DELETE FROM DatabaseLock"));
                db.exec(QStringLiteral("DELETE FROM ConnectedUsers"));
                dm.CarryPresenceInto(db);
                t.commit();
            }
            // The unpacked files reach the disk before the current data moves aside.
            syncFolder(workFolder);
            // Detached only now that the restored database is ready, so each refusal above leaves
            // the live connection untouched.
            dm.DetachDatabase();
            detached = true;
            step(QStringLiteral("detached"));
        }
        if (exchanges) {
            // Every folder is checked first; then all of them move in one journalled step.
            const QString location = withSlash(dm.dataLocation());
            // For a location "/data/" and a working folder "/data/temp_restore1" this gives
            // "temp_restore1". Anything deeper or outside is refused, because the journal holds
            // names relative to the location.
            const QString work = QDir(location).relativeFilePath(QDir::cleanPath(workFolder));
            if (!RestoreJournal::safeName(work) || work.contains(QLatin1Char('/')))
                throw EInternalError(QStringLiteral("Internal error: the restore folder must lie in the data location."));
            // One folder to exchange: its name, the progress title and position, and the text
            // returned if it fails.
            struct Part {
                QString name, title, failure;
                int position;
            };
            QList<Part> parts;
            // The database must stay the first part, because the carrying over of picture folders
            // below recognises it by index 0.
            if (database)
                parts << Part{QStringLiteral("Data"), QStringLiteral("Restoring database ..."),
                              QStringLiteral("The database folder could not be restored."), 40};
            if (content & BackupPrintTemplates)
                parts << Part{PrintTemplatesFolderName, QStringLiteral("Restoring print templates ..."),
                              QStringLiteral("The print templates folder could not be restored."), 50};
            RestoreJournal journal;
            journal.computer = GetComputerID();
            // Runs parallel to journal.moves and gives the part each move belongs to, so every
            // move added needs an entry here too.
            QList<int> partOfMove;
            // The parts that made it into the journal. They succeed or fail together.
            QList<int> exchanged;
            for (int p = 0; p < parts.size(); ++p) {
                const Part& part = parts[p];
                const QString source = work + QLatin1Char('/') + part.name;
                if (!QFileInfo(location + source).isDir()) {
                    ShowError(QStringLiteral("Unable to restore ") + native(location + part.name)
                              + QStringLiteral(". Temporary restore folder not found."));
                    failures << part.failure;
                    continue;
                }
                QString saved;
                // If the location has no such folder yet, there is nothing to set aside or
                // discard, and the part needs a single move.
                if (present(location + part.name)) {
                    saved = QFileInfo(GetUniqueFolderName(location, QStringLiteral("temp_") + part.name)).fileName();
                    // A typical list is Data to temp_Data1, temp_restore1/Data to Data, then
                    // temp_Data1/Property Images to Data/Property Images. All three belong to part
                    // 0.
                    journal.moves << FolderMove{part.name, saved};
                    journal.discard << saved;
                    partOfMove << p;
                }
                journal.moves << FolderMove{source, part.name};
                partOfMove << p;
                // Picture folders the archive does not hold stay with the data.
                if (p == 0 && database && !saved.isEmpty())
                    for (const QString& sub : {QStringLiteral("Property Images"), QStringLiteral("Contact Images")})
                        if (!QFileInfo(w + QStringLiteral("Data/") + sub).isDir()
                            && QFileInfo(location + QStringLiteral("Data/") + sub).isDir()) {
                            // The test above looks under Data because nothing has moved yet. When
                            // this move runs, the old folder already bears the saved name, so the
                            // source is given by that.
                            journal.moves << FolderMove{saved + QLatin1Char('/') + sub, QStringLiteral("Data/") + sub};
                            partOfMove << p;
                        }
                exchanged << p;
            }
            if (!journal.moves.isEmpty()) {
                int failedMove = -1;
                int shown = -1;
                // Several moves can belong to one part, and the title is shown at the first of
                // them. With parts 0, 0, 0, 1, 1 it changes at moves 0 and 3.
                const bool done = exchangeFolders(location, journal, [&](int move) {
                    if (partOfMove[move] != shown) {
                        shown = partOfMove[move];
                        update(parts[shown].title, parts[shown].position);
                    }
                }, &failedMove);
                // A failed move undoes the whole exchange, so the message names the folder that
                // failed while every part in the journal is reported as not restored.
                if (!done) {
                    ShowError(QStringLiteral("Unable to restore ") + native(location + parts[partOfMove[failedMove]].name)
                              + QLatin1Char('.'));
                    for (int p : std::as_const(exchanged))
                        failures << parts[p].failure;
                }
            }
        }
        // The result of the single files is not used: a file the user skips is no failure of the
        // restore.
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
                // This connection is closed at the end of the block, before AttachDatabase opens
                // the file again.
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
                // With no checkAndRepair service the check counts as passed.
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
        // The database is opened before the exception travels on, because endOperation is
        // destroyed after this and ends the operation only on a connected database.
        reattach();
        throw;
    }
    if (services.reapplyViewMode)
        services.reapplyViewMode();
    update(QStringLiteral("Ready"), 100);
    return failures;
}
