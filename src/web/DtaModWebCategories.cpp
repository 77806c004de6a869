/*
 * Keeps the web categories as a database packed into an archive file. Opening unpacks the archive
 * and works on a private copy; saving packs a snapshot and puts it in place of the file. An MD5
 * digest remembered at each open and save shows whether another running copy has changed the file
 * since, and the check and the replacement both happen under the lock from LockWebFile. Renaming a
 * value changes the file and, when it is open here, the working copy too, after which the digest
 * is brought up to date so that the next save is not refused.
 */
#include "DtaModWebCategories.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "DBUtils.h"
#include "FileLock.h"
#include "Globals.h"
#include "Mapping.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "QvFileUtils.h"
#include "StoredQuery.h"
#include "VornException.h"
#include "WebArchive.h"
#include "Transaction.h"

// The module most recently created; its destructor clears the pointer. The rename functions below
// use it to find out whether a file is open in this process, so it can be null.
TDataModWebCategories* DataModWebCategories = nullptr;

// Takes the lock that guards a web file, trying every 20 ms and giving up with an exception after
// about 30 seconds. The caller keeps the returned object for as long as it checks and replaces the
// file.
FileLock LockWebFile(const QString& target)
{
    QDeadlineTimer deadline(30000);
    for (;;) {
        FileLock lock;
        switch (lock.tryLock(target, false)) {
        case FileLock::Result::Unsupported:
            // Where locking is not supported an empty lock is returned, so saving goes on without
            // one instead of failing.
            return FileLock();
        case FileLock::Result::Held:
            // The lock of a file another copy replaced while this one waited
            // guards nothing: the file now at target is locked next.
            if (lock.adoptPath(target))
                return lock;
            break;
        case FileLock::Result::Busy:
            break;
        }
        // Looked at after the attempt, so the lock is tried at least once and once more after the
        // last pause.
        if (deadline.hasExpired())
            throw VornException(QStringLiteral("Unable to save \"%1\". Another user is saving it.")
                                    .arg(QDir::toNativeSeparators(target)));
        QThread::msleep(20);
    }
}

namespace {
const QString kTable = QStringLiteral("WebCategories");
} // namespace

QString WebUserTempRoot()
{
    // The running copy's private folder; without one (tools, tests) a private folder of the same name.
    if (!TempFolder.isEmpty() && QFileInfo(TempFolder).isDir())
        return TempFolder;
    return CreatePrivateTempFolder(QDir::tempPath(), ProgramTempFolderName);
}

// Tries name, name2, name3 and so on up to name9999. mkdir itself is the test: it fails if the
// folder exists, so two running copies cannot both be given the same one, as could happen with a
// check followed by a create. Mode 0700 keeps other users out.
QString CreateUniqueFolder(const QString& parent, const QString& name)
{
    for (int n = 1; n < 10000; ++n) {
        const QString candidate = parent + QLatin1Char('/') + name + (n == 1 ? QString() : QString::number(n));
        if (mkdir(QFile::encodeName(candidate).constData(), 0700) == 0)
            return candidate;
        // Only a taken name is worth another try. Any other error, such as a missing parent or no
        // permission, would come back for each number.
        if (errno != EEXIST)
            break;
    }
    throw VornException(QStringLiteral("Unable to create folder \"%1\" in \"%2\".").arg(name, parent));
}

TDataModWebCategories::TDataModWebCategories(QObject* parent) : QObject(parent)
{
    DataModWebCategories = this;
    try {
        ensureWorkingFolder();
    } catch (const VornException&) {
        // Retried when a file is opened, where the failure can be reported.
    }
}

TDataModWebCategories::~TDataModWebCategories()
{
    // The database is closed first, as its file lies in the folder removed next.
    Disconnect();
    if (!workingFolder_.isEmpty())
        QDir(workingFolder_).removeRecursively();
    if (DataModWebCategories == this)
        DataModWebCategories = nullptr;
}

// Creates the folder again when it has vanished in the meantime, for instance through a clean-up
// of the temporary files.
void TDataModWebCategories::ensureWorkingFolder()
{
    if (!workingFolder_.isEmpty() && QFileInfo(workingFolder_).isDir())
        return;
    workingFolder_ = CreateUniqueFolder(WebUserTempRoot(), QStringLiteral("webcatdata"));
}

// Throws instead of returning null, so callers can use the reference without a check of their own.
DbConnection& TDataModWebCategories::DatabaseWebcategories() const
{
    if (!db_)
        throw VornException(QStringLiteral("The web categories database is not open."), QStringLiteral("EDatabaseError"));
    return *db_;
}

void TDataModWebCategories::Disconnect()
{
    db_.reset();
}

// Opens a file in two stages: unpack and check in a staging folder, then swap into the working
// folder. A file that is refused in the first stage leaves the categories that were open as they
// are.
void TDataModWebCategories::OpenWebCategoriesFile(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        throw VornException(QStringLiteral("Unable to open the \"%1\" web categories file. File does not exist. Select a "
                                           "valid web categories file in the Web Publish Options.")
                                .arg(fileName));
    ensureWorkingFolder();
    // Taken before the file is read: a file another copy replaces meanwhile
    // counts as changed, never the other way round.
    const QString digest = MD5OfFile(fileName);
    // Unpack and check beside the working database, which stays in use until
    // the new one is known to be good.
    QTemporaryDir staging(WebUserTempRoot() + QStringLiteral("/webcatopen-XXXXXX"));
    if (!staging.isValid())
        throw VornException(QStringLiteral("Unable to create a temporary folder."));
    ExtractArchiveSafely(fileName, staging.path(), true);
    const QString stagedDb = staging.path() + QLatin1Char('/') + WebCategoriesDatabaseFileName;
    {
        bool ok = false;
        QString refusal;
        if (QFileInfo(stagedDb).isFile()) {
            try {
                // Read only, so the check cannot alter the staged database. The connection ends
                // with the try block, before the file is moved.
                DbConnection probe(stagedDb, DbConnection::Mode::ReadOnly);
                ok = probe.hasTable(kTable);
                // A category query that would hold locks (BEGIN, PRAGMA, ATTACH) is refused
                // here; any other that is no single SELECT is refused when run.
                if (ok && probe.hasColumn(kTable, QStringLiteral("Query")))
                    probe.forEachRow(QStringLiteral("SELECT Name, Query FROM WebCategories"), {},
                                     [&](const QVariantList& row) {
                                         const QString sql = row.value(1).toString();
                                         // The walk over the rows is not broken off, so after the
                                         // first refusal the others are passed over and the
                                         // message names the first offending category. A category
                                         // without a query is fine.
                                         if (!refusal.isEmpty() || sql.trimmed().isEmpty())
                                             return;
                                         bool holdsLocks = false;
                                         const QString problem =
                                             DbConnection::readOnlyQueryShapeProblem(sql, &holdsLocks);
                                         if (holdsLocks)
                                             refusal = ReadOnlyQueryRefusal(
                                                 QStringLiteral("The query of the \"%1\" web category")
                                                     .arg(row.value(0).toString().trimmed()),
                                                 problem);
                                     });
            } catch (const VornException&) {
                // A file that is no readable database gets the same message as one without the
                // categories table.
                ok = false;
            }
        }
        if (!ok)
            throw VornException(QStringLiteral("Unable to open the \"%1\" web categories file. It holds no web "
                                               "categories database.")
                                    .arg(fileName));
        if (!refusal.isEmpty())
            throw VornException(QStringLiteral("Unable to open the \"%1\" web categories file. ").arg(fileName) + refusal);
    }
    // From here on the previous categories are closed, so a check that may refuse the file belongs
    // above this line.
    Disconnect();
    // Everything goes, hidden files included: QFile::rename does not replace an existing file, and
    // a journal left from the old database must not end up beside the new one.
    for (const QString& old : QDir(workingFolder_).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(workingFolder_ + QLatin1Char('/') + old);
    for (const QString& name : QDir(staging.path()).entryList(QDir::Files | QDir::Hidden)) {
        if (!QFile::rename(staging.path() + QLatin1Char('/') + name, workingFolder_ + QLatin1Char('/') + name))
            throw VornException(QStringLiteral("Unable to open the \"%1\" web categories file.").arg(fileName));
    }
    db_ = std::make_unique<DbConnection>(workingFolder_ + QLatin1Char('/') + WebCategoriesDatabaseFileName);
    fileName_ = fileName;
    // Kept as an absolute path beside the name as given, so the later comparison does not depend
    // on the current folder.
    readFile_ = QFileInfo(fileName).absoluteFilePath();
    readDigest_ = digest;
    // Comes last because it works on the connection opened above.
    UpgradeWebCategoriesTable();
}

// Packs a snapshot of the open database and puts it in place of the file. The steps from the lock
// to the replacement belong together: with the digest checked before the lock, another copy could
// save in between and lose its changes.
void TDataModWebCategories::SaveWebCategoriesFile(const QString& fileName)
{
    if (!db_)
        throw VornException(QStringLiteral("Unable to save the web categories file: no categories are open."));
    QTemporaryDir staging(WebUserTempRoot() + QStringLiteral("/webcatsave-XXXXXX"));
    if (!staging.isValid())
        throw VornException(QStringLiteral("Unable to create a temporary folder."));
    // A consistent copy of the database alone, never its journal.
    const QString snapshot = staging.path() + QLatin1Char('/') + WebCategoriesDatabaseFileName;
    CopyDatabaseFile(*db_, snapshot);
    const QString target = QFileInfo(fileName).absoluteFilePath();
    if (QFileInfo(target).isDir())
        throw VornException(QStringLiteral("Unable to save the \"%1\" web categories file. A folder of that name exists.")
                                .arg(fileName));
    // No other copy's save or rename rewrite in between the check and the replace.
    const FileLock lock = LockWebFile(target);
    // Another copy saved the file these categories were read from: its
    // categories are not replaced unseen.
    const auto readHere = [&] {
        // Canonical paths see through symbolic links, so the same file reached by another route is
        // still recognised. Saving under a different name skips the digest check.
        return QFileInfo(target).isFile()
               && QFileInfo(target).canonicalFilePath() == QFileInfo(readFile_).canonicalFilePath();
    };
    if (!readFile_.isEmpty() && readHere() && MD5OfFile(target) != readDigest_)
        throw VornException(QStringLiteral("The file has been changed by another user since it was opened."));
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Packed beside the target and renamed over it: the old file stays whole until then.
    RemoveSaveLeftovers(QFileInfo(target).absolutePath());
    const QString temporary = SaveTempFileName(target);
    QString digest;
    try {
        ZipFolderTree(staging.path(), temporary, 1, true);
        // Taken from the finished temporary file, so it describes exactly the bytes that become
        // the target.
        digest = MD5OfFile(temporary);
        ReplaceFileKeepingOldInTrash(temporary, target);
    } catch (const std::exception&) {
        // The half-made archive is removed before the failure is reported; the target has not been
        // written to while packing.
        QFile::remove(temporary);
        throw VornException(QStringLiteral("Unable to save the \"%1\" web categories file.").arg(fileName));
    }
    // Updated only after the replacement has succeeded. After a failed save the old name and
    // digest still apply and the save can be tried again.
    fileName_ = fileName;
    readFile_ = target;
    readDigest_ = digest;
}

// Moves the remembered digest on after a rewrite that was also made in the open categories. This
// happens only if the file was still the one read here: when before differs, someone else had
// changed it, and the old digest stays so that the next save is refused.
void TDataModWebCategories::FileRewrittenAlike(const QString& fileName, const QString& before)
{
    if (!readFile_.isEmpty() && before == readDigest_
        && QFileInfo(fileName).canonicalFilePath() == QFileInfo(readFile_).canonicalFilePath())
        readDigest_ = MD5OfFile(fileName);
}

int TDataModWebCategories::GetTableUserMajorVersion()
{
    // Zero stands for a database that is not open as well as for a table without a version, which
    // makes each upgrade step due.
    return db_ ? std::max(0, ::GetTableUserMajorVersion(*db_, kTable)) : 0;
}

void TDataModWebCategories::UpgradeWebCategoriesTable()
{
    try {
        DbConnection& db = DatabaseWebcategories();
        const int v = GetTableUserMajorVersion();
        struct Step {
            bool due;
            int version;
            QStringList sql;
        };
        // The steps build on each other and must stay in ascending order: 303 adds Title and 304
        // renames it to Headline. The version is read once, before the loop. A table at 301 goes
        // through 302, 303 and 304; one at 300 also gets the step to 301.
        const Step steps[] = {
            {v < 300, 300, {QStringLiteral("ALTER TABLE WebCategories ADD COLUMN Query TEXT")}},
            {v <= 300, 301, {QStringLiteral("ALTER TABLE WebCategories ADD COLUMN QuerySettings BLOB")}},
            {v < 302, 302, {QStringLiteral("ALTER TABLE WebCategories ADD COLUMN FileNamePrefix VARCHAR(50)")}},
            {v < 303, 303, {QStringLiteral("ALTER TABLE WebCategories ADD COLUMN Title TEXT")}},
            {v < 304, 304,
             {QStringLiteral("ALTER TABLE WebCategories RENAME COLUMN Title TO Headline"),
              QStringLiteral("ALTER TABLE WebCategories RENAME COLUMN Description TO Introduction")}},
        };
        for (const Step& step : steps) {
            if (!step.due)
                continue;
            // The column change and the version row go together or not at all.
            Transaction t(db);
            for (const QString& sql : step.sql)
                db.exec(sql);
            SetTableUserMajorVersion(db, kTable, step.version);
            t.commit();
        }
    } catch (const std::exception& e) {
        // Shown and not thrown, so opening the file carries on. Steps already committed stay, and
        // the next opening resumes after the last of them.
        ShowError(UnableToMessage(QStringLiteral("Unable to update web categories table"), e));
    }
}

void TDataModWebCategories::ExecWebCategoriesSQL(const QString& sql, const SqlParams& params)
{
    DatabaseWebcategories().exec(sql, params);
}

QString TDataModWebCategories::GetWebCategoriesValue(const QString& sql, const SqlParams& params)
{
    return DatabaseWebcategories().stringValue(sql, params);
}

// Returns -1 when the count cannot be had, for example with no database open, so that callers can
// tell this from 0, a category without subcategories.
int TDataModWebCategories::GetSubCategoryCount(const QString& id)
{
    try {
        bool ok = false;
        const int n = GetWebCategoriesValue(QStringLiteral("SELECT COUNT(*) FROM WebCategories WHERE ParentID = :ID"),
                                            {{QStringLiteral("ID"), id}})
                          .toInt(&ok);
        return ok ? n : -1;
    } catch (const VornException&) {
        return -1;
    }
}

// Rewrites the queries that mention the old value and returns how many categories changed. All
// updates share one transaction, so an exception on the way leaves no category renamed. Tables
// without the QuerySettings column are left alone and give 0.
int RenameValueInCategories(DbConnection& categories, const QString& table, const QString& column, const QString& oldName,
                            const QString& newName)
{
    if (!categories.hasTable(kTable) || !categories.hasColumn(kTable, QStringLiteral("QuerySettings")))
        return 0;
    Transaction t(categories);
    int changed = 0;
    for (const QVariantList& row : categories.select(QStringLiteral("SELECT ID, Query, QuerySettings FROM WebCategories")).rows) {
        const QVariant definition = row.value(2);
        StoredQuery q{QString::fromUtf8(definition.toByteArray()).trimmed(), row.value(1).toString()};
        if (q.definition.isEmpty()) {
            // SQL written by hand, as the shipped categories hold it.
            QString sql = q.sql;
            if (!RenameValueInHandWrittenSql(sql, table, column, oldName, newName))
                continue;
            changed += categories.exec(QStringLiteral("UPDATE WebCategories SET Query = :Query WHERE ID = :ID"),
                                       {{QStringLiteral("ID"), row.value(0)}, {QStringLiteral("Query"), sql}});
            continue;
        }
        // Here the definition and the SQL are changed together and written in one update, so the
        // two cannot drift apart.
        if (!RenameValueInStoredQuery(q, table, column, oldName, newName))
            continue;
        // Written back in the type it was read in: a blob stays a blob and text stays text.
        const QVariant settings =
            definition.typeId() == QMetaType::QByteArray ? QVariant(q.definition.toUtf8()) : QVariant(q.definition);
        changed += categories.exec(QStringLiteral("UPDATE WebCategories SET Query = :Query, QuerySettings = :Settings WHERE ID = :ID"),
                                   {{QStringLiteral("ID"), row.value(0)},
                                    {QStringLiteral("Query"), q.sql},
                                    {QStringLiteral("Settings"), settings}});
    }
    t.commit();
    return changed;
}

namespace {

// The categories the file holds renamed in a staged copy; the file replaced
// by it unless dryRun. How many categories changed.
int renameInFile(const QString& target, const QString& table, const QString& column, const QString& oldName,
                 const QString& newName, bool dryRun)
{
    QTemporaryDir staging(WebUserTempRoot() + QStringLiteral("/webcatrename-XXXXXX"));
    if (!staging.isValid())
        throw VornException(QStringLiteral("Unable to create a temporary folder."));
    ExtractArchiveSafely(target, staging.path(), true);
    const QString stagedDb = staging.path() + QLatin1Char('/') + WebCategoriesDatabaseFileName;
    if (!QFileInfo(stagedDb).isFile())
        return 0;
    int changed = 0;
    {
        // The inner block closes the connection before the folder is packed, so the archive gets
        // the finished database.
        DbConnection db(stagedDb);
        changed = RenameValueInCategories(db, table, column, oldName, newName);
    }
    // Returning before the packing leaves the file untouched, both for a dry run and when no
    // category mentions the value.
    if (changed == 0 || dryRun)
        return changed;
    // Written beside the file and renamed over it: a reader sees the old file or the new one.
    const QString temporary = target + QStringLiteral(".rename.tmp");
    try {
        ZipFolderTree(staging.path(), temporary, 1, true);
    } catch (...) {
        // Catches everything, as no failure may leave the temporary file behind, and passes the
        // same exception on.
        QFile::remove(temporary);
        throw;
    }
    // The system's rename replaces an existing target in one step, which QFile::rename would
    // refuse to do.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        throw VornException(QStringLiteral("Unable to save the \"%1\" web categories file.").arg(target));
    }
    return changed;
}

} // namespace

// Renames a value in a categories file and returns how many of its categories changed. A missing
// file, or a new name equal to the old, gives 0 without taking the lock.
int RenameValueInCategoriesFile(const QString& fileName, const QString& table, const QString& column,
                                const QString& oldName, const QString& newName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile() || oldName == newName)
        return 0;
    const QString target = QFileInfo(fileName).absoluteFilePath();
    // The categories this copy has open from the file take it in too, unsaved edits and all.
    const bool openHere = DataModWebCategories && DataModWebCategories->Connected()
                          && QFileInfo(DataModWebCategories->FileName()).absoluteFilePath() == target;
    // The open categories are changed whatever becomes of the file afterwards, and their count is
    // not part of the result, which speaks of the file alone.
    if (openHere)
        RenameValueInCategories(DataModWebCategories->DatabaseWebcategories(), table, column, oldName, newName);
    const FileLock lock = LockWebFile(target);
    // Looked at again because the file may have been removed or renamed while this copy waited for
    // the lock.
    if (!QFileInfo(target).isFile())
        return 0;
    // Taken under the lock and before the rewrite, so FileRewrittenAlike can tell whether the file
    // was still the one opened here.
    const QString before = openHere ? MD5OfFile(target) : QString();
    const int changed = renameInFile(target, table, column, oldName, newName, false);
    // Renamed in the open categories as in the file: a later save here replaces no one's change.
    if (changed > 0 && openHere)
        DataModWebCategories->FileRewrittenAlike(target, before);
    return changed;
}

// Tells whether a query in the file mentions the value, by renaming it in a staged copy that is
// then thrown away. The file itself is only read, so no lock is taken.
bool CategoriesFileNamesValue(const QString& fileName, const QString& table, const QString& column,
                              const QString& oldName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    // Any other name will do: nothing is written.
    return renameInFile(QFileInfo(fileName).absoluteFilePath(), table, column, oldName, oldName + QLatin1Char('\n'), true) > 0;
}

// Lists the category files directly in the folder, sorted by name and with absolute paths;
// subfolders are not searched. A folder that does not exist gives an empty list.
QStringList CategoriesFilesIn(const QString& folder)
{
    QStringList files;
    QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.vca")}, QDir::Files, QDir::Name))
        files << dir.absoluteFilePath(name);
    return files;
}
