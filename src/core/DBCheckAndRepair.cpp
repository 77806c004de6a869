#include "DBCheckAndRepair.h"

#include "DbConnection.h"
#include "DbSchema.h"
#include "DtaMod.h"
#include "PromptService.h"
#include "QueryProgressHook.h"
#include "QvFileUtils.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

[[noreturn]] void raiseCancelled() { throw VornException(QString::fromLatin1(CheckAndRepairCancelledText)); }

void testCancel(const CheckAndRepairProgress& progress)
{
    if (progress.cancelled && progress.cancelled())
        raiseCancelled();
}

void beginStep(const CheckAndRepairProgress& progress, const QString& text, int position)
{
    if (progress.beginTotalStep)
        progress.beginTotalStep(text, position);
    testCancel(progress);
}

void subStep(const CheckAndRepairProgress& progress, const QString& text, int position)
{
    if (progress.setSubProgress)
        progress.setSubProgress(text, position);
    testCancel(progress);
}

QString describe(const std::exception& e)
{
    if (const auto* v = dynamic_cast<const VornException*>(&e))
        return v->className() + QStringLiteral(": ") + v->message();
    return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
}

QString quotedName(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Empty when the table and its indexes are sound, else the engine's findings.
QString integrityProblems(DbConnection& db, const QString& table)
{
    QStringList problems;
    db.forEachRow(QStringLiteral("PRAGMA integrity_check(%1)").arg(quotedName(table)), {},
                  [&](const QVariantList& row) {
                      const QString line = row.value(0).toString();
                      if (line != QLatin1String("ok"))
                          problems << line;
                  });
    return problems.join(QLatin1Char('\n'));
}

bool isConstraintError(const EDatabaseError& e) { return (e.engineCode() & 0xff) == 19; }   // SQLITE_CONSTRAINT

// Column lists of the table's unique indexes (its primary key included) as
// the file declares them.
QList<QStringList> uniqueKeys(DbConnection& db, const QString& table)
{
    QStringList names;
    db.forEachRow(QStringLiteral("PRAGMA index_list(%1)").arg(quotedName(table)), {}, [&](const QVariantList& row) {
        // seq, name, unique, origin, partial: a partial index holds only some rows.
        if (row.value(2).toInt() == 1 && row.value(4).toInt() == 0)
            names << row.value(1).toString();
    });
    QList<QStringList> keys;
    for (const QString& index : std::as_const(names)) {
        QStringList columns;
        bool expression = false;
        db.forEachRow(QStringLiteral("PRAGMA index_info(%1)").arg(quotedName(index)), {}, [&](const QVariantList& row) {
            if (row.value(2).isNull())
                expression = true;
            else
                columns << row.value(2).toString();
        });
        if (!expression && !columns.isEmpty())
            keys << columns;
    }
    return keys;
}

// Rows that share a unique key with a row of a lower rowid, found without the
// table's indexes (which a duplicate has put out of step). Each entry: the
// rowid and a description naming the key ("TableName \"Agents\" (row 40)").
QList<std::pair<qint64, QString>> duplicateRows(DbConnection& db, const QString& table, const QStringList& key)
{
    QStringList quoted, notNull, join, selected;
    for (const QString& c : key) {
        const QString q = quotedName(c);
        quoted << q;
        notNull << q + QStringLiteral(" IS NOT NULL");
        join << QStringLiteral("t.%1 = d.%1").arg(q);
        selected << QStringLiteral("t.") + q;
    }
    const QString sql =
        QStringLiteral("SELECT t.rowid, %1 FROM %2 AS t NOT INDEXED JOIN (SELECT %3, MIN(rowid) AS KeptRow FROM %2 "
                       "NOT INDEXED WHERE %4 GROUP BY %3 HAVING COUNT(*) > 1) AS d ON %5 WHERE t.rowid <> d.KeptRow "
                       "ORDER BY t.rowid")
            .arg(selected.join(QStringLiteral(", ")), quotedName(table), quoted.join(QStringLiteral(", ")),
                 notNull.join(QStringLiteral(" AND ")), join.join(QStringLiteral(" AND ")));
    QList<std::pair<qint64, QString>> rows;
    db.forEachRow(sql, {}, [&](const QVariantList& row) {
        QStringList parts;
        for (int i = 0; i < key.size(); ++i)
            parts << key.at(i) + QStringLiteral(" \"") + row.value(i + 1).toString() + QLatin1Char('"');
        rows.append({row.value(0).toLongLong(), parts.join(QStringLiteral(", ")) + QStringLiteral(" (row %1)").arg(row.value(0).toLongLong())});
    });
    return rows;
}

// Mends every unique key of the table that more than one row holds: the row
// with the lowest rowid stays, the others are removed and named in the
// message. The indexes are rebuilt afterwards.
void removeDuplicateKeys(DbConnection& db, const QString& table)
{
    QList<std::pair<qint64, QString>> extra;
    for (const QStringList& key : uniqueKeys(db, table))
        for (const auto& row : duplicateRows(db, table, key))
            if (std::none_of(extra.cbegin(), extra.cend(), [&](const auto& e) { return e.first == row.first; }))
                extra << row;
    if (extra.isEmpty())
        return;
    {
        // An index entry that the duplicate never got must not stop its removal.
        db.exec(QStringLiteral("PRAGMA writable_schema = ON"));
        struct SchemaGuard {
            DbConnection& db;
            ~SchemaGuard()
            {
                try {
                    db.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
                } catch (...) {
                }
            }
        } guard{db};
        Transaction t(db);
        for (const auto& row : std::as_const(extra))
            db.exec(QStringLiteral("DELETE FROM %1 WHERE rowid = :Row").arg(quotedName(table)),
                    {{QStringLiteral("Row"), row.first}});
        db.exec(QStringLiteral("REINDEX %1").arg(quotedName(table)));
        t.commit();
    }
    QStringList names;
    for (const auto& row : std::as_const(extra))
        names << row.second;
    ShowWarning(QStringLiteral("Database table %1 held several rows with the same key. The first row of each key was "
                               "kept and these rows were removed:\n%2")
                    .arg(table, names.join(QLatin1Char('\n'))));
}

// The table version the file records, else the schema's current one.
int storedTableVersion(DbConnection& db, const TableDef& def)
{
    try {
        const QVariant v = db.value(QStringLiteral("SELECT UserMajorVersion FROM %1 WHERE UPPER(TableName) = UPPER(:T)")
                                        .arg(QLatin1String(TableVersionsTable)),
                                    {{QStringLiteral("T"), def.name}});
        if (!v.isNull())
            return v.toInt();
    } catch (const EDatabaseError&) {
    }
    return def.version;
}

// Upper-cased names of the indexes the file holds.
QSet<QString> indexesOnFile(DbConnection& db)
{
    QSet<QString> names;
    db.forEachRow(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"), {},
                  [&](const QVariantList& row) { names.insert(row.value(0).toString().toUpper()); });
    return names;
}

// Makes the indexes the schema gives the table at its version and the file
// lacks (onFile: the file's indexes, kept up to date). Returns the ones that
// could not be made.
QStringList createMissingIndexes(DbConnection& db, const QString& table, QSet<QString>& onFile)
{
    const TableDef* def = FindSchemaTable(table);
    if (!def)
        return {};
    int version = -1;   // read when an index is missing: most tables have all theirs
    QStringList failed;
    for (const IndexDef& index : def->indexes) {
        if (onFile.contains(index.name.toUpper()))
            continue;
        if (version < 0)
            version = storedTableVersion(db, *def);
        if (!index.presentAt(version))
            continue;
        try {
            db.exec(def->indexDdl(index));
            onFile.insert(index.name.toUpper());
        } catch (const EDatabaseError& e) {
            if (index.unique && isConstraintError(e)) {
                removeDuplicateKeys(db, table);
                try {
                    db.exec(def->indexDdl(index));
                    onFile.insert(index.name.toUpper());
                    continue;
                } catch (const EDatabaseError&) {
                }
            }
            failed << index.name;
        }
    }
    return failed;
}

// Runs a step of the sequence whose own failure is reported and passed over.
template <class F>
void reportAndContinue(const QString& text, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        ShowError(text + QLatin1Char('\n') + describe(e));
    }
}

void runHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

} // namespace

CheckAndRepairHooks& checkAndRepairHooks()
{
    static CheckAndRepairHooks hooks;
    return hooks;
}

void RaiseLastKeyToMax(DbConnection& db, const QString& counterTable, const QString& table, const QString& idField)
{
    // Names are the program's own constants, never user text.
    Transaction t(db);
    const QVariant max = db.value(QStringLiteral("SELECT MAX(%1) FROM %2").arg(idField, table));
    if (max.isNull()) {
        t.commit();
        return;
    }
    const qint64 highest = max.toLongLong();
    const QVariant last = db.value(QStringLiteral("SELECT MAX(LastKey) FROM %1").arg(counterTable));
    if (db.intValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(counterTable)) == 0)
        db.exec(QStringLiteral("INSERT INTO %1 (LastKey) VALUES (:Key)").arg(counterTable), {{QStringLiteral("Key"), highest}});
    else if (last.isNull() || last.toLongLong() < highest)
        db.exec(QStringLiteral("UPDATE %1 SET LastKey = :Key").arg(counterTable), {{QStringLiteral("Key"), highest}});
    t.commit();
}

QStringList RepairAllTables(const QString& databaseFile, const CheckAndRepairProgress& progress, QStringList* unchecked)
{
    DbConnection db(databaseFile);
    const QStringList tables = db.tables();
    QSet<QString> indexes = indexesOnFile(db);
    QStringList damaged;
    const int n = int(tables.size());
    for (int i = 1; i <= n; ++i) {
        const QString& table = tables.at(i - 1);
        subStep(progress, QStringLiteral("Checking table \"") + table + QLatin1Char('"'), int(qint64(i) * 100 / n));
        try {
            // Cancel reaches into a long check of a big table.
            QueryProgressHook hook(db, [&progress](int) { return progress.cancelled && progress.cancelled(); });
            if (!integrityProblems(db, table).isEmpty()) {
                try {
                    db.exec(QStringLiteral("REINDEX %1").arg(quotedName(table)));
                } catch (const EDatabaseError& e) {
                    // Rows sharing a key that must be unique: the index cannot be rebuilt over them.
                    if (!isConstraintError(e))
                        throw;
                    removeDuplicateKeys(db, table);
                }
                if (!integrityProblems(db, table).isEmpty())
                    damaged << table;
            }
            const QStringList missing = createMissingIndexes(db, table, indexes);
            if (!missing.isEmpty() && !damaged.contains(table))
                damaged << table;
        } catch (const EDatabaseError& e) {
            testCancel(progress);
            if (e.kind() == EDatabaseError::Corrupt) {
                damaged << table;
                continue;
            }
            ShowError(QStringLiteral("Database table ") + table
                      + QStringLiteral(" could not be checked. The table may be in use by another user and will be skipped.\n")
                      + describe(e));
            // Not known to be sound: the run cannot end as a success.
            damaged << table;
            if (unchecked)
                *unchecked << table;
        }
    }
    // A table the schema needs and the file lacks cannot be mended here.
    for (const TableDef& def : PropertyDatabaseSchema())
        if (!tables.contains(def.name, Qt::CaseInsensitive))
            damaged << def.name;
    return damaged;
}

namespace {

// The folder's entries other than folders (and links to folders or to nothing), their names
// as the file system holds them, sorted. Read straight from the directory:
// thousands of photographs, and nothing but the names is needed.
QList<QByteArray> listFileNames(const QString& folder)
{
    QList<QByteArray> names;
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || e->d_type == DT_DIR)
            continue;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // A link to a folder is a folder. A broken link is no picture: it
            // holds nothing to keep or to lose, and the trash takes no link
            // that leads nowhere, so it is left where it is.
            const QByteArray entry = path + '/' + name;
            struct stat st;
            if (::stat(entry.constData(), &st) == 0) {
                if (S_ISDIR(st.st_mode))
                    continue;
            } else if (::lstat(entry.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
                continue;
            }
        }
        names << QByteArray(name);
    }
    ::closedir(dir);
    // Names hold no NUL: strcmp orders them as QByteArray's operator< does, inline.
    std::sort(names.begin(), names.end(),
              [](const QByteArray& a, const QByteArray& b) { return std::strcmp(a.constData(), b.constData()) < 0; });
    return names;
}

// The file name part of each stored picture name, in UTF-8.
void collectStoredNames(DbConnection& db, const QString& sql, QSet<QByteArray>& names)
{
    SqlCursor c(db, sql);
    while (c.next()) {
        const int type = c.columnType(0);
        if (type == SQLITE_NULL)
            continue;
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            const QByteArrayView bytes = c.bytesValue(0);
            // Most names are a plain file name already.
            if (!bytes.isEmpty() && bytes != "." && bytes != ".." && !bytes.contains('/') && !bytes.contains('\\')) {
                names.insert(bytes.toByteArray());
                continue;
            }
        }
        // Legacy names carry "\" paths: only the file-name part counts.
        const QString name = StoredFileName(c.value(0).toString());
        if (!name.isEmpty())
            names.insert(name.toUtf8());
    }
}

} // namespace

bool RemoveOrphanedPropertyImages(TDataMod& dm, const CheckAndRepairProgress& progress)
{
    DbConnection& db = dm.DatabaseProperties();
    const QString folder = dm.PropertyImagesFolder();
    QSet<QByteArray> named;
    subStep(progress, QStringLiteral("Building property images list..."), 0);
    collectStoredNames(db, QStringLiteral("SELECT ImageFileName FROM Images"), named);
    subStep(progress, QStringLiteral("Building rooms images list..."), 5);
    collectStoredNames(db, QStringLiteral("SELECT ImageFileName FROM Rooms"), named);

    subStep(progress, QStringLiteral("Finding image files..."), 10);
    const QList<QByteArray> files = listFileNames(folder);
    // Names match without regard to case; the lower-case list is made only
    // when a file's name is not stored exactly as it is.
    QSet<QString> namedLower;
    bool lowerMade = false;
    QStringList orphans;
    const int n = int(files.size());
    QElapsedTimer shown;
    int lastPosition = -1;
    for (int i = 1; i <= n; ++i) {
        const QByteArray& file = files.at(i - 1);
        const int position = int(qint64(i) * 90 / n) + 10;
        // Thousands of files: the dialog is repainted when it has something new to show.
        if (position != lastPosition || !shown.isValid() || shown.elapsed() >= 100 || i == n) {
            subStep(progress, QStringLiteral("Checking  \"") + QFile::decodeName(file) + QLatin1Char('"'), position);
            lastPosition = position;
            shown.start();
        } else {
            testCancel(progress);
        }
        if (named.contains(file))
            continue;
        if (!lowerMade) {
            for (const QByteArray& name : std::as_const(named))
                namedLower.insert(QString::fromUtf8(name).toLower());
            lowerMade = true;
        }
        const QString name = QFile::decodeName(file);
        if (!namedLower.contains(name.toLower()))
            orphans << folder + name;
    }
    if (orphans.isEmpty())
        return true;
    // One by one: a name holding "*" or "?" must never act as a pattern.
    int kept = 0;
    for (const QString& path : std::as_const(orphans))
        if (!MoveToTrash(path))
            ++kept;
    if (kept > 0) {
        ShowError(QStringLiteral("Some orphaned property images could not be moved to the trash. They were kept in \"%1\".")
                      .arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    return true;
}

bool CheckAndRepairDatabase(TDataMod& dm, const CheckAndRepairProgress& progress)
{
    CheckAndRepairHooks& hooks = checkAndRepairHooks();
    try {
        beginStep(progress, QStringLiteral("Saving changes..."), 5);
        runHook(hooks.savePropertyChanges);

        beginStep(progress, QStringLiteral("Closing database..."), 10);
        try {
            // The connection stays, with this copy's presence and exclusive
            // marker, so that no other copy joins while the tables are checked.
            dm.CloseQueries();
        } catch (const VornException&) {
            if (AskQuestion(QStringLiteral("Unable to close database. Proceed check and repair?"), PromptOk | PromptCancel,
                            PromptOk, PromptKind::Error)
                == PromptCancel)
                return false;
        }

        beginStep(progress, QStringLiteral("Check database structural integrity..."), 10);
        QStringList unchecked;
        const QStringList damaged = RepairAllTables(dm.DatabaseFileName(), progress, &unchecked);

        beginStep(progress, QStringLiteral("Opening database..."), 15);
        DbConnection& db = dm.DatabaseProperties();

        beginStep(progress, QStringLiteral("Check property last key..."), 20);
        reportAndContinue(QStringLiteral("Unable to check and repair property last key"), [&] {
            RaiseLastKeyToMax(db, QStringLiteral("PropertyKey"), QStringLiteral("Properties"), QStringLiteral("PropertyID"));
        });
        beginStep(progress, QStringLiteral("Check property event last key"), 25);
        reportAndContinue(QStringLiteral("Unable to check and repair property event last key"), [&] {
            RaiseLastKeyToMax(db, QStringLiteral("PropertyEventKey"), QStringLiteral("PropertyEvents"),
                              QStringLiteral("PropertyEventID"));
        });

        beginStep(progress, QStringLiteral("Remove properties with no ID..."), 30);
        runHook(hooks.deletePropertiesWithoutID);
        beginStep(progress, QStringLiteral("Remove orphaned selections..."), 35);
        dm.RemoveOrphanedSelections();

        beginStep(progress, QStringLiteral("Check contacts database..."), 40);
        runHook(hooks.repairContactsTable);
        // New contacts, companies and enquiries must never take an ID that
        // rows elsewhere still name.
        reportAndContinue(QStringLiteral("Cannot check contacts table integrity."), [&] {
            RaiseLastKeyToMax(db, QStringLiteral("ContactKey"), QStringLiteral("Contacts"), QStringLiteral("ContactID"));
            RaiseLastKeyToMax(db, QStringLiteral("CompanyKey"), QStringLiteral("Companies"), QStringLiteral("CompanyID"));
            RaiseLastKeyToMax(db, QStringLiteral("EnquiryKey"), QStringLiteral("Enquiries"), QStringLiteral("EnquiryID"));
        });
        beginStep(progress, QStringLiteral("Clean equiries table..."), 50);
        runHook(hooks.cleanEnquiryProperties);
        beginStep(progress, QStringLiteral("Repair invalid deletion dates"), 55);
        runHook(hooks.repairEnquiryDeletionDates);
        beginStep(progress, QStringLiteral("Remove orphaned records from images table..."), 56);
        runHook(hooks.removeOrphanedImageRows);

        beginStep(progress, QStringLiteral("Remove orphaned property images..."), 60);
        // A damaged picture table could hide names: never delete files on its word.
        const bool picturesDamaged = damaged.contains(QStringLiteral("Images"), Qt::CaseInsensitive)
                                     || damaged.contains(QStringLiteral("Rooms"), Qt::CaseInsensitive);
        if (!picturesDamaged)
            RemoveOrphanedPropertyImages(dm, progress);
        beginStep(progress, QStringLiteral("Remove orphaned contact images..."), 65);
        if (!damaged.contains(QStringLiteral("Contacts"), Qt::CaseInsensitive))
            runHook(hooks.deleteUnusedContactPhotos);

        if (!damaged.isEmpty()) {
            // Damage left behind is a failure of the run, never a success.
            QStringList stillDamaged;
            for (const QString& table : damaged)
                if (!unchecked.contains(table))
                    stillDamaged << table;
            QStringList parts;
            if (!stillDamaged.isEmpty())
                parts << QStringLiteral("The following tables are still damaged after the check and repair: %1.")
                             .arg(stillDamaged.join(QStringLiteral(", ")));
            if (!unchecked.isEmpty())
                parts << QStringLiteral("The following tables could not be checked: %1.").arg(unchecked.join(QStringLiteral(", ")));
            parts << QStringLiteral("Please restore the database from a backup.");
            throw VornException(parts.join(QLatin1Char('\n')), QStringLiteral("EDatabaseError"));
        }
        return true;
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("Unable to complete checking and repairing database.\n") + describe(e));
        return false;
    }
}
