/*
 * Exercises the edits made to a property's images, rooms and links, against a real database and
 * real picture files. The fixture opens a data module on a test data location, adds two properties
 * and opens the queries that the edit functions work through. A test then puts rows in place with
 * plain SQL, refreshes the query concerned so that it sees them, locates a row where the function
 * acts on the current one, and calls the edit. Results are read back from the database and the
 * image folder, so that a row and its file are checked together.
 */
#include "PropertyRecordEdits.h"

#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyImages.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order, so the data module goes before the location its database
// lives in, and the scripted prompts outlast both.
struct RecordEdits : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    QString images;

    void SetUp() override
    {
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected());
        images = dm.PropertyImagesFolder();
        dm.ExecSQL("INSERT INTO Properties (PropertyID) VALUES (1), (2)");
        dm.QuerySelectProperties->open();
        // The edits take no property ID, so they depend on which property is current. The tests
        // expect that to be property 1; property 2 is there to show that its data is left alone.
        dm.QuerySelectProperties->first();
        dm.RefreshQuery(dm.QueryEditProperty);
        dm.QueryImages->open();
        dm.QueryRooms->open();
    }
    // Images of property 1 with SortIDs as given; returns their IDs.
    QList<qint64> images1(const QList<int>& sortIDs, OrderedTable t = OrderedTable::Images)
    {
        QList<qint64> ids;
        const QString table = t == OrderedTable::Images ? "Images" : "Rooms";
        for (int s : sortIDs) {
            dm.ExecSQL(QString("INSERT INTO %1 (PropertyID, SortID) VALUES (1, :S)").arg(table), {{"S", s}});
            ids << dm.DatabaseProperties().lastInsertId();
        }
        // The rows were added behind the query's back; without a refresh it would not hold them.
        dm.RefreshQuery(t == OrderedTable::Images ? dm.QueryImages : dm.QueryRooms);
        return ids;
    }
    // Reads the stored places one ID at a time, in the order the IDs are passed, so the expected
    // list does not depend on how a query sorts.
    QList<int> sortIDs(OrderedTable t, const QList<qint64>& ids)
    {
        QList<int> s;
        const QString table = t == OrderedTable::Images ? "Images" : "Rooms";
        const QString key = t == OrderedTable::Images ? "ImageID" : "RoomID";
        for (qint64 id : ids)
            s << int(dm.GetSQLIntegerValue(QString("SELECT SortID FROM %1 WHERE %2 = :ID").arg(table, key), {{"ID", id}}));
        return s;
    }
    // Saves a small real image, with the format taken from the file suffix, and returns its full
    // path. The folder and name are simply joined, so the folder is expected to end in a
    // separator.
    QString picture(const QString& name)
    {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        EXPECT_TRUE(img.save(images + name));
        return images + name;
    }
};

} // namespace

TEST_F(RecordEdits, DraggingTakesTheTargetsPlaceAndShiftsTheOthers)
{
    // The dragged entry ends up in the place the target had, whichever way it moves. Going up it
    // lands before the target: the fifth dropped on the second gives 1, 5, 2, 3, 4. Going down it
    // lands after it: from 1, 2, 3, 4, 5 the second dropped on the fifth gives 1, 3, 4, 5, 2.
    for (OrderedTable t : {OrderedTable::Images, OrderedTable::Rooms}) {
        const QList<qint64> ids = images1({1, 2, 3, 4, 5}, t);
        // The fifth onto the second: 5, 2, 3, 4 in places 2 to 5.
        DropOrderedEntry(dm, t, ids[4], ids[1]);
        EXPECT_EQ(OrderedIDs(dm, t, 1), (QList<qint64>{ids[0], ids[4], ids[1], ids[2], ids[3]}));
        // Back, then the second onto the fifth: 3, 4, 5, 2.
        DropOrderedEntry(dm, t, ids[4], ids[3]);
        DropOrderedEntry(dm, t, ids[1], ids[4]);
        EXPECT_EQ(OrderedIDs(dm, t, 1), (QList<qint64>{ids[0], ids[2], ids[3], ids[4], ids[1]}));
        EXPECT_EQ(sortIDs(t, OrderedIDs(dm, t, 1)), (QList<int>{1, 2, 3, 4, 5}));
        // Onto itself: unchanged.
        DropOrderedEntry(dm, t, ids[2], ids[2]);
        EXPECT_EQ(OrderedIDs(dm, t, 1), (QList<qint64>{ids[0], ids[2], ids[3], ids[4], ids[1]}));
        dm.ExecSQL(t == OrderedTable::Images ? "DELETE FROM Images" : "DELETE FROM Rooms");
    }
}

TEST_F(RecordEdits, MovesStopAtTheEndsAndKeepTheMovedRowCurrent)
{
    const QList<qint64> ids = images1({1, 2, 3});
    // A step of -1 goes towards the front and +1 towards the end. The first two moves would leave
    // the list at either end and must change nothing.
    MoveOrderedEntry(dm, OrderedTable::Images, ids[0], -1);
    MoveOrderedEntry(dm, OrderedTable::Images, ids[2], +1);
    EXPECT_EQ(OrderedIDs(dm, OrderedTable::Images, 1), ids);
    MoveOrderedEntry(dm, OrderedTable::Images, ids[2], -1);
    EXPECT_EQ(OrderedIDs(dm, OrderedTable::Images, 1), (QList<qint64>{ids[0], ids[2], ids[1]}));
    // The move leaves the query on the moved row, so repeated moves keep acting on the same image.
    EXPECT_EQ(dm.QueryImages->asInt("ImageID"), ids[2]);
    MoveOrderedEntry(dm, OrderedTable::Images, ids[0], +1);
    EXPECT_EQ(OrderedIDs(dm, OrderedTable::Images, 1), (QList<qint64>{ids[2], ids[0], ids[1]}));
}

TEST_F(RecordEdits, BrokenPlacesAreRenumberedBeforeAMove)
{
    // Two copies once made duplicate places and a gap.
    const QList<qint64> ids = images1({1, 1, 4});
    // Places 1, 1, 4 first become 1, 2, 3, and then the last entry changes places with the second.
    // Swapping the stored numbers 4 and 1 instead would have left the moved image sharing place 1
    // with the first.
    MoveOrderedEntry(dm, OrderedTable::Images, ids[2], -1);
    EXPECT_EQ(OrderedIDs(dm, OrderedTable::Images, 1), (QList<qint64>{ids[0], ids[2], ids[1]}));
    EXPECT_EQ(sortIDs(OrderedTable::Images, {ids[0], ids[2], ids[1]}), (QList<int>{1, 2, 3}));
}

TEST_F(RecordEdits, AMoveOfARowDeletedElsewhereDoesNothing)
{
    const QList<qint64> ids = images1({1, 2});
    dm.ExecSQL("DELETE FROM Images WHERE ImageID = :ID", {{"ID", ids[1]}});
    // Covers both ways a row can be missing: here it is the row to move, in the next call the
    // target of the drop.
    EXPECT_NO_THROW(MoveOrderedEntry(dm, OrderedTable::Images, ids[1], -1));
    EXPECT_NO_THROW(DropOrderedEntry(dm, OrderedTable::Images, ids[0], ids[1]));
    EXPECT_EQ(OrderedIDs(dm, OrderedTable::Images, 1), QList<qint64>{ids[0]});
}

TEST_F(RecordEdits, AMoveRefusesToRunInsideAnotherTransaction)
{
    const QList<qint64> ids = images1({1, 2});
    Transaction t(dm.DatabaseProperties());
    // A move wants a transaction of its own, so one already open on the same connection makes it
    // throw and not join in.
    EXPECT_THROW(MoveOrderedEntry(dm, OrderedTable::Images, ids[1], -1), EInternalError);
}

TEST_F(RecordEdits, DeletingTheDefaultImageTrashesItsFileAndChoosesTheNextExistingOne)
{
    const QList<qint64> ids = images1({1, 2, 3});
    picture("a.png");
    picture("c.png");
    dm.ExecSQL("UPDATE Images SET ImageFileName = 'a.png' WHERE ImageID = :ID", {{"ID", ids[0]}});
    dm.ExecSQL("UPDATE Images SET ImageFileName = 'missing.png' WHERE ImageID = :ID", {{"ID", ids[1]}});
    dm.ExecSQL("UPDATE Images SET ImageFileName = 'c.png' WHERE ImageID = :ID", {{"ID", ids[2]}});
    // The first image is the default. The second names a file that was never created, so the
    // choice of a new default has to pass over it and take the third.
    dm.ExecSQL("UPDATE Properties SET DefaultImageID = :ID WHERE PropertyID = 1", {{"ID", ids[0]}});
    dm.RefreshQuery(dm.QueryEditProperty);
    dm.RefreshQuery(dm.QueryImages);
    // DeleteCurrentImage is given no ID and works on the row the query stands on.
    ASSERT_TRUE(dm.QueryImages->locate("ImageID", ids[0]));
    DeleteCurrentImage(dm);
    EXPECT_FALSE(QFileInfo::exists(images + "a.png"));
    EXPECT_TRUE(QFileInfo::exists(images + "c.png"));
    EXPECT_EQ(OrderedIDs(dm, OrderedTable::Images, 1), (QList<qint64>{ids[1], ids[2]}));
    // Places 2 and 3 have moved up to 1 and 2 to close the gap.
    EXPECT_EQ(sortIDs(OrderedTable::Images, {ids[1], ids[2]}), (QList<int>{1, 2}));
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT DefaultImageID FROM Properties WHERE PropertyID = 1"), ids[2]);
}

TEST_F(RecordEdits, AFileSharedWithAnotherRowOrNamedBadlyIsNeverTrashed)
{
    const QList<qint64> ids = images1({1, 2, 3});
    picture("shared.png");
    QDir().mkpath(images + "sub");
    dm.ExecSQL("UPDATE Images SET ImageFileName = 'shared.png' WHERE ImageID IN (:A, :B)", {{"A", ids[0]}, {"B", ids[1]}});
    // Joined to the image folder, this name means the parent folder, so treating it as a picture
    // file would reach directories.
    dm.ExecSQL("UPDATE Images SET ImageFileName = '..' WHERE ImageID = :ID", {{"ID", ids[2]}});
    dm.RefreshQuery(dm.QueryImages);
    ASSERT_TRUE(dm.QueryImages->locate("ImageID", ids[0]));
    DeleteCurrentImage(dm);
    // The second image still uses this file after the first row has gone.
    EXPECT_TRUE(QFileInfo::exists(images + "shared.png"));
    ASSERT_TRUE(dm.QueryImages->locate("ImageID", ids[2]));
    DeleteCurrentImage(dm);
    EXPECT_TRUE(QFileInfo(images + "sub").isDir());
    EXPECT_TRUE(QFileInfo(images).isDir());
    EXPECT_EQ(OrderedIDs(dm, OrderedTable::Images, 1), QList<qint64>{ids[1]});
}

TEST_F(RecordEdits, ALockedDeleteKeepsTheFile)
{
    const QList<qint64> ids = images1({1});
    picture("keep.png");
    dm.ExecSQL("UPDATE Images SET ImageFileName = 'keep.png'");
    dm.RefreshQuery(dm.QueryImages);
    // Another copy holds the write lock: the delete fails and the file stays.
    dm.setBusyTimeout(50);
    TDataMod other;
    other.setBusyTimeout(50);
    other.DataModuleCreate(loc.path());
    DataMod = &dm;
    dm.CloseDatabase();
    dm.DataModuleCreate(loc.path());
    dm.QuerySelectProperties->open();
    dm.RefreshQuery(dm.QueryEditProperty);
    dm.QueryImages->open();
    ASSERT_EQ(dm.QueryImages->rowCount(), 1);
    Transaction hold(other.DatabaseProperties());
    // Sets a column to its own value: no data changes, but SQLite needs the write lock for it, and
    // the open transaction then keeps that lock until its commit.
    other.ExecSQL("UPDATE Agency SET AgencyName = AgencyName");
    EXPECT_ANY_THROW(DeleteCurrentImage(dm));
    EXPECT_TRUE(QFileInfo::exists(images + "keep.png"));
    // Releases the lock; the count that follows shows that the row survived along with its file.
    hold.commit();
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM Images"), 1);
    other.CloseDatabase();
    Q_UNUSED(ids);
}

TEST_F(RecordEdits, NewRoomsGoToTheEndAndDeletedRoomsCloseTheGap)
{
    CreateNewRoom(dm);
    // The new room becomes the current row, so its place can be read straight from the query.
    EXPECT_EQ(dm.QueryRooms->asInt("SortID"), 1);
    CreateNewRoom(dm);
    CreateNewRoom(dm);
    EXPECT_EQ(dm.QueryRooms->asInt("SortID"), 3);
    const QList<qint64> ids = OrderedIDs(dm, OrderedTable::Rooms, 1);
    picture("room.png");
    // The picture goes to the middle room, so deleting it tests both the file's removal and the
    // renumbering of 1, 3 to 1, 2.
    dm.ExecSQL("UPDATE Rooms SET ImageFileName = 'room.png' WHERE RoomID = :ID", {{"ID", ids[1]}});
    dm.RefreshQuery(dm.QueryRooms);
    ASSERT_TRUE(dm.QueryRooms->locate("RoomID", ids[1]));
    DeleteCurrentRoom(dm);
    EXPECT_FALSE(QFileInfo::exists(images + "room.png"));
    EXPECT_EQ(sortIDs(OrderedTable::Rooms, OrderedIDs(dm, OrderedTable::Rooms, 1)), (QList<int>{1, 2}));
}

TEST_F(RecordEdits, ClearingPicturesPostsTheRowBeforeTheFileGoes)
{
    const QList<qint64> rooms = images1({1}, OrderedTable::Rooms);
    const QList<qint64> imgs = images1({1});
    picture("r.png");
    picture("i.png");
    dm.ExecSQL("UPDATE Rooms SET ImageFileName = 'r.png'");
    dm.ExecSQL("UPDATE Images SET ImageFileName = 'i.png'");
    dm.RefreshQuery(dm.QueryRooms);
    dm.RefreshQuery(dm.QueryImages);
    ClearRoomImage(dm);
    ClearPropertyImage(dm);
    EXPECT_EQ(dm.GetSQLStringValue("SELECT ImageFileName FROM Rooms"), "");
    EXPECT_EQ(dm.GetSQLStringValue("SELECT ImageFileName FROM Images"), "");
    EXPECT_FALSE(QFileInfo::exists(images + "r.png"));
    EXPECT_FALSE(QFileInfo::exists(images + "i.png"));
    Q_UNUSED(rooms);
    Q_UNUSED(imgs);
}

TEST_F(RecordEdits, ExportCopiesRefusesMissingFilesAndLeavesItselfAlone)
{
    images1({1});
    const QString out = TestEnv::makeTempDir() + "/out.png";
    dm.ExecSQL("UPDATE Images SET ImageFileName = 'gone.png'");
    dm.RefreshQuery(dm.QueryImages);
    // Caught by hand because the message is checked too; ADD_FAILURE covers the case where nothing
    // is thrown.
    try {
        ExportCurrentImage(dm, out);
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), "Image file " + images + "gone.png does not exist.");
    }
    const QString src = picture("p.png");
    dm.ExecSQL("UPDATE Images SET ImageFileName = 'p.png'");
    dm.RefreshQuery(dm.QueryImages);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The target already exists with other content, and QFile's copy does not overwrite, so the
    // export has to replace it.
    f.write("old");
    f.close();
    ExportCurrentImage(dm, out);
    QFile a(src), b(out);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    const qint64 size = QFileInfo(src).size();
    // Source and target are the same file here. Removing the target first, as for any other
    // export, would destroy the picture.
    ExportCurrentImage(dm, src);
    EXPECT_EQ(QFileInfo(src).size(), size);
}

TEST_F(RecordEdits, LinkSetsAreReplacedSkippingNamesThatWentAndKeepingOddNames)
{
    dm.ExecSQL("INSERT INTO Features (Feature) VALUES ('Kamin/Öl'), ('50% \"off\"'), ('Garage_')");
    dm.ExecSQL("INSERT INTO PropertyFeatures (PropertyID, FeatureID) SELECT 1, FeatureID FROM Features WHERE Feature = 'Garage_'");
    dm.ExecSQL("INSERT INTO PropertyFeatures (PropertyID, FeatureID) SELECT 2, FeatureID FROM Features WHERE Feature = 'Garage_'");
    dm.QueryFeatures->open();
    // Set 0 is the features. The old link to Garage_ goes, the two known names are linked, and the
    // name without a row in Features is skipped without an error. The slash, percent sign and
    // quotes must be matched as plain text.
    ReplacePropertyLinks(dm, 0, {"Kamin/Öl", "50% \"off\"", "Deleted meanwhile"});
    QStringList names;
    for (int r = 0; r < dm.QueryFeatures->rowCount(); ++r)
        names << dm.QueryFeatures->value(r, dm.QueryFeatures->fieldIndex("Feature")).toString();
    names.sort();
    EXPECT_EQ(names, (QStringList{"50% \"off\"", "Kamin/Öl"}));
    // Replacing the links of property 1 must not reach the same feature on property 2.
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM PropertyFeatures WHERE PropertyID = 2"), 1);
    ReplacePropertyLinks(dm, 2, {});
    // An empty list removes the links that are left.
    ReplacePropertyLinks(dm, 0, {});
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM PropertyFeatures WHERE PropertyID = 1"), 0);
    EXPECT_EQ(linkSet(1).caption, "Select Inclusions");
    EXPECT_EQ(linkSet(2).caption, "Select Services");
}
