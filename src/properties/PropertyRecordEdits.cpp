/*
 * Reorders, adds and deletes the pictures and rooms of a property, and replaces its feature,
 * inclusion and service links. Pictures and rooms share one implementation: names() picks the
 * table, key and dataset, and the SQL is built from them. A SortID is a place from 1 to n within
 * one property; orderedEntries restores that numbering before a move and after a delete, and the
 * shifting in moveTo relies on it. Moves, deletes and link changes run in a transaction first, and
 * warnings, file removal and reloading of the open datasets follow once it has ended.
 */
#include "PropertyRecordEdits.h"

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "PropertyImages.h"
#include "PromptService.h"
#include "PropertyRecords.h"
#include "QvFileUtils.h"
#include "RecordConflict.h"
#include "Transaction.h"
#include "VornException.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Table and key names are put into the SQL text with arg(), because SQL cannot bind identifiers;
// IDs and places are bound as values. The dataset pointer is borrowed from the data module.
struct TableNames {
    QString table;
    QString key;
    Dataset* query;
};

TableNames names(TDataMod& dm, OrderedTable t)
{
    return t == OrderedTable::Images ? TableNames{QStringLiteral("Images"), QStringLiteral("ImageID"), dm.QueryImages}
                                     : TableNames{QStringLiteral("Rooms"), QStringLiteral("RoomID"), dm.QueryRooms};
}

// Raises instead of returning an invalid ID, so callers can use the result without checking it.
qint64 editedPropertyID(TDataMod& dm)
{
    Dataset* p = dm.QueryEditProperty;
    if (!p || !p->isOpen() || p->currentRow() < 0)
        throw VornException(QStringLiteral("Error: Property not found."));
    return p->asInt(QStringLiteral("PropertyID"));
}

// The property's entries in order, renumbered 1 to n when they are not.
QList<qint64> orderedEntries(TDataMod& dm, const TableNames& n, qint64 propertyID)
{
    QList<qint64> ids;
    // Row number i must carry SortID i. SortIDs 1, 3, 3 fail at the second row and become 1, 2, 3,
    // the tie being settled by the key; a null SortID also counts as out of order.
    bool contiguous = true;
    dm.DatabaseProperties().forEachRow(
        QStringLiteral("SELECT %1, SortID FROM %2 WHERE PropertyID = :P ORDER BY SortID, %1").arg(n.key, n.table),
        {{QStringLiteral("P"), propertyID}}, [&](const QVariantList& row) {
            ids << row[0].toLongLong();
            if (row[1].isNull() || row[1].toLongLong() != ids.size())
                contiguous = false;
        });
    // The updates wait until the select has finished, so the rows are not changed while they are
    // being read. A list already in order costs no write.
    if (!contiguous)
        for (int i = 0; i < ids.size(); ++i)
            dm.ExecSQL(QStringLiteral("UPDATE %1 SET SortID = :S WHERE %2 = :ID").arg(n.table, n.key),
                       {{QStringLiteral("S"), i + 1}, {QStringLiteral("ID"), ids[i]}});
    return ids;
}

// Gives -1 when no row has this ID, which moveTo takes as a sign that the entry was deleted.
qint64 propertyOf(TDataMod& dm, const TableNames& n, qint64 id)
{
    const QVariant v = dm.DatabaseProperties().value(
        QStringLiteral("SELECT PropertyID FROM %1 WHERE %2 = :ID").arg(n.table, n.key), {{QStringLiteral("ID"), id}});
    return v.isNull() ? -1 : v.toLongLong();
}

// Reloads the open dataset and selects the entry again by its key, since its row number may have
// changed.
void afterMove(TDataMod& dm, const TableNames& n, qint64 id)
{
    if (!n.query->isOpen())
        return;
    dm.RefreshQuery(n.query);
    n.query->locate(n.key, id);
}

// Moves `id` to place `to` (1-based) within its property; the places between shift.
void moveTo(TDataMod& dm, OrderedTable t, qint64 id, const std::function<int(const QList<qint64>&, int from)>& target)
{
    // target gets the ordered IDs and the entry's present place and returns the wanted one. It is
    // called inside the transaction, so it works on the stored order and not on what the grid
    // shows.
    const TableNames n = names(dm, t);
    if (n.query->isOpen())
        n.query->checkBrowseMode();
    // Both flags outlive the block below, so that the warning and the reload come after the
    // transaction has ended.
    bool moved = false;
    bool gone = false;
    {
        Transaction tr(dm.DatabaseProperties(), Transaction::RequireOutermost);
        const qint64 propertyID = propertyOf(dm, n, id);
        gone = propertyID < 0;
        if (propertyID >= 0) {
            const QList<qint64> ids = orderedEntries(dm, n, propertyID);
            // After orderedEntries this place equals the stored SortID, which lets the updates
            // below use it as one.
            const int s = int(ids.indexOf(id)) + 1;
            const int to = target(ids, s);
            // A place outside 1 to n means no move: moving the first entry up gives 0, and so does
            // a drop target that is not in this property's list.
            if (s > 0 && to >= 1 && to <= ids.size() && to != s) {
                const SqlParams p{{QStringLiteral("P"), propertyID}, {QStringLiteral("S"), s}, {QStringLiteral("T"), to}};
                // Moving from 4 to 2 raises places 2 to 4 to 3 to 5, and moving from 2 to 4 lowers
                // places 2 to 4 to 1 to 3. Both ranges include the moved entry itself, whose value
                // is wrong until the next update.
                if (to < s)
                    dm.ExecSQL(QStringLiteral("UPDATE %1 SET SortID = SortID + 1 WHERE PropertyID = :P AND SortID >= :T AND SortID <= :S")
                                   .arg(n.table), p);
                else
                    dm.ExecSQL(QStringLiteral("UPDATE %1 SET SortID = SortID - 1 WHERE PropertyID = :P AND SortID <= :T AND SortID >= :S")
                                   .arg(n.table), p);
                // Must come after the shift, and finds the entry by its key because its SortID has
                // just been changed along with the others.
                dm.ExecSQL(QStringLiteral("UPDATE %1 SET SortID = :T WHERE %2 = :ID").arg(n.table, n.key),
                           {{QStringLiteral("T"), to}, {QStringLiteral("ID"), id}});
                moved = true;
            }
        }
        // Commits even when nothing moved, so that a renumbering done by orderedEntries is kept.
        tr.commit();
    }
    // The row the user moves was deleted by another copy: said, and the list
    // shows the order as stored.
    if (gone)
        ShowWarning(RecordDeletedByAnotherUser);
    if (moved && DataModProperties)
        DataModProperties->MarkPropertyModified();
    afterMove(dm, n, id);
}

void trashIfFile(const QString& path)
{
    // Stored names come from a shared database: only a regular file goes.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        MoveToTrash(path);
}

// Deletes the dataset's current entry and closes the gap in the order. Without an open dataset or
// a current row it does nothing.
void deleteCurrent(TDataMod& dm, OrderedTable t)
{
    const TableNames n = names(dm, t);
    Dataset* q = n.query;
    if (!q->isOpen() || q->currentRow() < 0)
        return;
    q->checkBrowseMode();
    const qint64 id = q->asInt(n.key);
    const qint64 propertyID = q->asInt(QStringLiteral("PropertyID"));
    // Filled inside the transaction but used only after the commit: if the delete fails, the
    // exception leaves before the picture is touched.
    QString file;
    {
        Transaction tr(dm.DatabaseProperties(), Transaction::RequireOutermost);
        // The name as stored now: another copy may have changed the picture.
        file = GetPropertyImagePath(dm.GetSQLStringValue(
            QStringLiteral("SELECT ImageFileName FROM %1 WHERE %2 = :ID").arg(n.table, n.key), {{QStringLiteral("ID"), id}}));
        // Comes after the file name is read, which needs the row, and before the uses of the file
        // are counted, so that this row does not count as one of them.
        dm.ExecSQL(QStringLiteral("DELETE FROM %1 WHERE %2 = :ID").arg(n.table, n.key), {{QStringLiteral("ID"), id}});
        // Called for its renumbering alone: deleting place 2 of 3 leaves 1 and 3, which become 1
        // and 2.
        orderedEntries(dm, n, propertyID);
        // Another property using the same file keeps it.
        if (!file.isEmpty()
            && dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Images WHERE ImageFileName = :F"),
                                     {{QStringLiteral("F"), QFileInfo(file).fileName()}})
                       + dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Rooms WHERE ImageFileName = :F"),
                                               {{QStringLiteral("F"), QFileInfo(file).fileName()}})
                   > 0)
            file.clear();
        tr.commit();
    }
    trashIfFile(file);
    if (DataModProperties)
        DataModProperties->MarkPropertyModified();
    q->close();
    q->open();
    // Runs after the reload, so the dataset no longer holds the deleted picture when another
    // default is chosen.
    if (t == OrderedTable::Images && !DefaultImageExists(dm))
        ChooseDefaultImage(dm);
}

} // namespace

void MoveOrderedEntry(TDataMod& dm, OrderedTable table, qint64 id, int delta)
{
    moveTo(dm, table, id, [delta](const QList<qint64>&, int from) { return from + delta; });
}

// The dragged entry takes the target's place. A target that is not found has index -1, so the
// place is 0 and moveTo leaves the order alone.
void DropOrderedEntry(TDataMod& dm, OrderedTable table, qint64 draggedID, qint64 targetID)
{
    moveTo(dm, table, draggedID, [targetID](const QList<qint64>& ids, int) { return int(ids.indexOf(targetID)) + 1; });
}

// Uses the same order as orderedEntries, ties included, but writes nothing, so the SortIDs may
// still have gaps.
QList<qint64> OrderedIDs(TDataMod& dm, OrderedTable table, qint64 propertyID)
{
    const TableNames n = names(dm, table);
    QList<qint64> ids;
    dm.DatabaseProperties().forEachRow(
        QStringLiteral("SELECT %1 FROM %2 WHERE PropertyID = :P ORDER BY SortID, %1").arg(n.key, n.table),
        {{QStringLiteral("P"), propertyID}}, [&](const QVariantList& row) { ids << row[0].toLongLong(); });
    return ids;
}

void DeleteCurrentImage(TDataMod& dm) { deleteCurrent(dm, OrderedTable::Images); }
void DeleteCurrentRoom(TDataMod& dm) { deleteCurrent(dm, OrderedTable::Rooms); }

// True also when there is no current row or its ID is not positive, as there is then no stored row
// to miss. On false the user has been warned, the pending edit is dropped and the dataset is
// reloaded, so the caller should just stop.
bool CurrentEntryStillExists(TDataMod& dm, OrderedTable table)
{
    const TableNames n = names(dm, table);
    Dataset* q = n.query;
    if (!q->isOpen() || q->currentRow() < 0)
        return true;
    const qint64 id = q->asInt(n.key);
    if (id <= 0
        || dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :ID").arg(n.table, n.key),
                                 {{QStringLiteral("ID"), id}})
               > 0)
        return true;
    ShowWarning(RecordDeletedByAnotherUser);
    q->cancel();
    dm.RefreshQuery(q);
    return false;
}

void CreateNewRoom(TDataMod& dm)
{
    Dataset* q = dm.QueryRooms;
    q->checkBrowseMode();
    dm.CloseExecQuery();
    const qint64 p = editedPropertyID(dm);
    // Declared outside the transaction because the new row is looked up by this place afterwards.
    qint64 next = 0;
    inTransaction(dm.DatabaseProperties(), [&] {
        RequirePropertyExists(dm.DatabaseProperties(), p);
        // Reading the highest place and inserting belong to one transaction. With a highest SortID
        // of 3 the new room gets 4 and so comes last.
        next = dm.GetSQLIntegerValue(QStringLiteral("SELECT Max(SortID) FROM Rooms WHERE PropertyID = :P"),
                                     {{QStringLiteral("P"), p}}) + 1;
        dm.ExecSQL(QStringLiteral("INSERT INTO Rooms (PropertyID , SortID) VALUES (:P , :S)"),
                   {{QStringLiteral("P"), p}, {QStringLiteral("S"), next}});
    });
    if (q->isOpen())
        dm.RefreshQuery(q);
    else
        q->open();
    // The insert does not hand back the new RoomID, so the room is found by its property and
    // place.
    if (!q->locate({QStringLiteral("PropertyID"), QStringLiteral("SortID")}, {p, next}))
        throw EInternalError(QStringLiteral("Internal error: QueryRooms.Locate failed in ButtonCreateRoomClick."));
}

void ClearRoomImage(TDataMod& dm)
{
    Dataset* q = dm.QueryRooms;
    if (!q->isOpen() || q->currentRow() < 0)
        return;
    // The path has to be taken before the field is cleared below, as the row no longer names the
    // file after that.
    const QString file = GetPropertyImagePath(q->asString(QStringLiteral("ImageFileName")));
    if (!q->isEditing())
        q->edit();
    q->setValue(QStringLiteral("ImageFileName"), QVariant());
    // Posted before the file goes, so that a failed post never leaves a row naming nothing.
    q->post();
    trashIfFile(file);
}

// Empty when there is no current picture. The path is not checked for an existing file;
// ExportCurrentImage does that itself.
QString CurrentImageFile(TDataMod& dm)
{
    Dataset* q = dm.QueryImages;
    if (!q->isOpen() || q->currentRow() < 0)
        return {};
    return GetPropertyImagePath(q->asString(QStringLiteral("ImageFileName")));
}

void ExportCurrentImage(TDataMod& dm, const QString& target)
{
    const QString file = CurrentImageFile(dm);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        throw VornException(QStringLiteral("Image file ") + file + QStringLiteral(" does not exist."));
    // Tested after the source, so a missing picture raises even when no target was given.
    if (target.isEmpty())
        return;
    // Onto itself: nothing to do, and replacing would destroy the only copy.
    const QString a = QFileInfo(file).canonicalFilePath();
    // canonicalFilePath resolves links and relative parts, so two spellings of one file compare
    // equal. It is empty for a file that does not exist, so a new target never matches.
    if (!a.isEmpty() && a == QFileInfo(target).canonicalFilePath())
        return;
    CopyFileReplacing(file, target);
}

const LinkSet& linkSet(int which)
{
    static const LinkSet sets[3] = {
        {QStringLiteral("Select Features"), QStringLiteral("PropertyFeatures"), QStringLiteral("FeatureID"),
         QStringLiteral("Features"), QStringLiteral("Feature")},
        {QStringLiteral("Select Inclusions"), QStringLiteral("PropertyInclusions"), QStringLiteral("InclusionID"),
         QStringLiteral("Inclusions"), QStringLiteral("Inclusion")},
        {QStringLiteral("Select Services"), QStringLiteral("PropertyServices"), QStringLiteral("ServiceID"),
         QStringLiteral("Services"), QStringLiteral("Service")},
    };
    // A number out of range takes the nearest set: 7 gives the services.
    return sets[std::clamp(which, 0, 2)];
}

// Replaces all links of one kind with the chosen names; an empty list removes them all. listed
// holds the names the user started from, and null skips the comparison with the stored ones.
// Returns false, with the links untouched, when the two differ.
bool ReplacePropertyLinks(TDataMod& dm, int which, const QStringList& chosen, const QStringList* listed)
{
    const LinkSet& s = linkSet(which);
    const qint64 p = DataModProperties && DataModProperties->currentPropertyID() > 0 ? DataModProperties->currentPropertyID()
                                                                                      : editedPropertyID(dm);
    // Follows the order of the sets in linkSet: 0 features, 1 inclusions, 2 services.
    Dataset* q = which == 0 ? dm.QueryFeatures : which == 1 ? dm.QueryInclusions : dm.QueryServices;
    bool changedElsewhere = false;
    {
        Transaction tr(dm.DatabaseProperties(), Transaction::RequireOutermost);
        RequirePropertyExists(dm.DatabaseProperties(), p);
        // The set the user edited is the one stored: a choice another copy
        // made since is not replaced unseen.
        if (listed) {
            QStringList stored;
            dm.DatabaseProperties().forEachRow(
                QStringLiteral("SELECT N.%1 FROM %2 L INNER JOIN %3 N ON N.%4 = L.%4 WHERE L.PropertyID = :P")
                    .arg(s.nameColumn, s.linkTable, s.nameTable, s.idColumn),
                {{QStringLiteral("P"), p}}, [&](const QVariantList& row) { stored << row.value(0).toString(); });
            QStringList before = *listed;
            // The select has no ORDER BY, so both lists are sorted and only their contents count:
            // Pool, Garage equals Garage, Pool.
            stored.sort();
            before.sort();
            changedElsewhere = stored != before;
        }
        if (!changedElsewhere) {
            dm.ExecSQL(QStringLiteral("DELETE FROM %1 WHERE (PropertyID = :P)").arg(s.linkTable), {{QStringLiteral("P"), p}});
            // IDs already linked in this run, so that a name chosen twice gives one link.
            QList<qint64> done;
            for (const QString& name : chosen) {
                const QVariant id = dm.DatabaseProperties().value(
                    QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :N").arg(s.idColumn, s.nameTable, s.nameColumn),
                    {{QStringLiteral("N"), name}});
                // Deleted by another user meanwhile: skipped.
                if (id.isNull() || done.contains(id.toLongLong()))
                    continue;
                done << id.toLongLong();
                dm.ExecSQL(QStringLiteral("INSERT INTO %1 (PropertyID, %2) VALUES (:P , :F)").arg(s.linkTable, s.idColumn),
                           {{QStringLiteral("P"), p}, {QStringLiteral("F"), id}});
            }
        }
        tr.commit();
    }
    if (changedElsewhere) {
        // Said once the database is free again; the list shows the stored set.
        ShowWarning(RecordChangedByAnotherUser());
    } else if (DataModProperties) {
        DataModProperties->MarkPropertyModified();
    }
    // Needed in both outcomes: it shows either the new links or the ones stored elsewhere.
    if (q->isOpen())
        dm.RefreshQuery(q);
    return !changedElsewhere;
}
