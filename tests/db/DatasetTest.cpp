/*
 * Drives Dataset through opening, navigation, editing, posting and cancelling on a real database,
 * checking results through its getters and by separate SQL on a connection. Edits start with
 * edit() or append(), gather in the current row through setValue(), and reach the database at
 * post() or are dropped by cancel(). Tests of conflicts and locks use a second connection to the
 * same database file, so that a write or a lock comes from outside the dataset under test. Row
 * positions count from 0 while the property keys start at 1, so moveTo(1) lands on property 2.
 */
#include "Dataset.h"
#include "DisplayFormat.h"
#include "TestDatabase.h"
#include "Transaction.h"

#include <gtest/gtest.h>

namespace {
// Members are built in order and destroyed in reverse, so loc must stay above db: the connection
// is made from it and goes away first.
struct DatasetFixture : ::testing::Test {
    TestDataLocation loc;
    std::unique_ptr<DbConnection> db = loc.connect();
    void SetUp() override
    {
        // Values derive from the id: id 2 gives "House 2", 2001.0, 2 January 2024, and is the only
        // promoted row. Columns not named here, such as Street, are left for the null and default
        // checks.
        for (int id : {1, 2, 3})
            db->exec("INSERT INTO Properties (PropertyID, Caption, Price, Received, Promote) VALUES (:ID, :C, :P, :R, :B)",
                     {{"ID", id}, {"C", QStringLiteral("House %1").arg(id)}, {"P", id * 1000.5}, {"R", QDate(2024, 1, id)},
                      {"B", id == 2}});
        // Two images for property 1, one for property 2 and none for property 3, so a detail
        // dataset meets several rows, a single row and an empty result.
        db->exec("INSERT INTO Images (PropertyID, ImageCaption, SortID) VALUES (1, 'a', 1), (1, 'b', 2), (2, 'c', 1)");
    }
};
} // namespace

TEST_F(DatasetFixture, OpensNavigatesAndReadsTypedValues)
{
    Dataset q(db.get(), "SELECT * FROM Properties ORDER BY PropertyID");
    q.open();
    ASSERT_EQ(q.rowCount(), 3);
    EXPECT_TRUE(q.bof());
    QStringList captions;
    // eof() turns true only when next() is called on the last row, so "House 3" is still collected
    // before the loop ends.
    while (!q.eof()) {
        captions << q.asString("caption");
        q.next();
    }
    EXPECT_EQ(captions, (QStringList{"House 1", "House 2", "House 3"}));
    q.first();
    EXPECT_EQ(q.asInt("PropertyID"), 1);
    EXPECT_EQ(q.value("Received").toDate(), QDate(2024, 1, 1));
    EXPECT_EQ(q.value("Promote"), QVariant(false));
    EXPECT_DOUBLE_EQ(q.asFloat("Price"), 1000.5);
    EXPECT_TRUE(q.isNull("Street"));
    // last() sets eof() yet keeps the last row current, so its fields stay readable. A loop that
    // tests eof() would not run at all from here.
    q.last();
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.asInt("PropertyID"), 3);
    q.prior();
    EXPECT_EQ(q.asInt("PropertyID"), 2);
    EXPECT_TRUE(q.asBool("Promote"));
    // The match ignores case only because it is asked to, and it makes the found row current:
    // "House 3" at position 2.
    EXPECT_TRUE(q.locate("Caption", "HOUSE 3", Qt::CaseInsensitive));
    EXPECT_EQ(q.currentRow(), 2);
    // Without the option, "HOUSE 3" differs from "House 3". A failed search returns false and
    // leaves the current row where it was.
    EXPECT_FALSE(q.locate("Caption", "HOUSE 3"));
    EXPECT_EQ(q.currentRow(), 2);
    // Fields and values pair up by position and must all match in the same row; 2 and true are
    // found together only in the second row.
    EXPECT_TRUE(q.locate(QStringList{"PropertyID", "Promote"}, QVariantList{2, true}));
    EXPECT_THROW(q.value("NoSuchField"), EDatabaseError);
    q.close();
    EXPECT_FALSE(q.isOpen());
    // Navigation on a closed dataset throws instead of being ignored.
    EXPECT_THROW(q.next(), EDatabaseError);
}

TEST_F(DatasetFixture, EditPostWritesOnlyChangedColumnsAndCancelRestores)
{
    Dataset q(db.get(), "SELECT * FROM Properties WHERE PropertyID = :PropertyID");
    // The name is given without the colon that it has in the SQL, and the value is set before
    // open() runs the query.
    q.setParam("PropertyID", 2);
    q.open();
    ASSERT_EQ(q.rowCount(), 1);
    EXPECT_THROW(q.setValue("Caption", "x"), EDatabaseError);   // not editing
    q.edit();
    // The text holds quotes and SQL of its own. Spliced into a statement, its first quote would
    // end the literal; read back unchanged further down, it proves to have been stored as plain
    // data.
    q.setValue("Caption", QStringLiteral("O'Neill \"City\" '); DROP TABLE Properties; --"));
    q.setValue("Received", QDate(2025, 12, 31));
    q.setValue("JointAgents", QString(80, QLatin1Char('j')));   // cut to 50
    q.setValue("NumBedrooms", "");                              // blank number is NULL
    q.setValue("NumFloors", "3");
    q.setValue("Price", "1250.5");
    // Conversion happens in setValue(), not in post(). A refused text throws there and leaves the
    // earlier value in the field, so 1250.5 is what gets stored, and 3 for NumFloors below.
    EXPECT_THROW(q.setValue("Price", "12,5x"), EDatabaseError);
    EXPECT_THROW(q.setValue("NumFloors", "2.5"), EDatabaseError);
    q.post();
    // The types and the price are joined into one string: "integer" for NumFloors, "real" for
    // Price, then 1250.5. The typed strings therefore arrived as numbers, not as text.
    EXPECT_EQ(db->stringValue("SELECT typeof(NumFloors) || typeof(Price) || Price FROM Properties WHERE PropertyID = 2"),
              "integerreal1250.5");
    EXPECT_EQ(q.state(), Dataset::Browse);
    EXPECT_EQ(db->stringValue("SELECT Caption FROM Properties WHERE PropertyID = 2"),
              "O'Neill \"City\" '); DROP TABLE Properties; --");
    EXPECT_EQ(db->stringValue("SELECT Received FROM Properties WHERE PropertyID = 2"), "2025-12-31");
    EXPECT_EQ(db->stringValue("SELECT JointAgents FROM Properties WHERE PropertyID = 2").size(), 50);
    q.edit();
    q.setValue("Caption", "changed");
    // While editing, asString() returns the pending value and storedValue() the one from before
    // the edit. cancel() goes back to the latter.
    EXPECT_EQ(q.asString("Caption"), "changed");
    EXPECT_EQ(q.storedValue("Caption").toString(), "O'Neill \"City\" '); DROP TABLE Properties; --");
    EXPECT_EQ(q.storedValue("Received").toDate(), QDate(2025, 12, 31));
    q.cancel();
    EXPECT_EQ(q.asString("Caption"), "O'Neill \"City\" '); DROP TABLE Properties; --");
    // Reading the row again shows that the date also survives the way through its stored form,
    // "2025-12-31", and not just in the row held in memory.
    q.refresh();
    EXPECT_EQ(q.value("Received").toDate(), QDate(2025, 12, 31));
}

TEST_F(DatasetFixture, InsertTakesDefaultsAndTheNewKeyAndDeleteRemoves)
{
    Dataset q(db.get(), "SELECT * FROM Images WHERE PropertyID = :PropertyID ORDER BY SortID");
    q.setParam("PropertyID", 1);
    q.open();
    int newRecords = 0;
    // Runs inside append(), once per new row, when the row already accepts values. It supplies the
    // link column, without which the image would not belong to property 1.
    q.onNewRecord = [&](Dataset& d) { ++newRecords; d.setValue("PropertyID", 1); };
    q.append();
    EXPECT_EQ(q.state(), Dataset::Insert);
    // The unposted row counts already: two stored images and the new one.
    EXPECT_EQ(q.rowCount(), 3);
    EXPECT_EQ(newRecords, 1);
    q.setValue("ImageCaption", QString::fromUtf8("Ærøskøbing"));
    EXPECT_TRUE(q.storedValue("ImageCaption").isNull()) << "a new row has nothing stored";
    q.setValue("SortID", 3);
    q.post();
    // The key generated by the database is in the field right after post(), with no need to reopen
    // the query.
    const qint64 id = q.asInt("ImageID");
    EXPECT_GT(id, 0);
    EXPECT_EQ(db->stringValue("SELECT ImageCaption FROM Images WHERE ImageID = :I", {{"I", id}}), QString::fromUtf8("Ærøskøbing"));
    // Cancelling an insert removes the row itself, so the count goes to 4 and back to 3.
    q.append();
    q.cancel();
    EXPECT_EQ(q.rowCount(), 3);
    q.first();
    // remove() deletes the current row, here image "a", from both the dataset and the table at
    // once, with no post() to follow.
    q.remove();
    EXPECT_EQ(q.rowCount(), 2);
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM Images WHERE PropertyID = 1"), 2);

    Dataset props(db.get(), "SELECT * FROM Properties");
    props.open();
    props.append();
    // Only the key is set. The 20.0 read below is the column's default, which an explicit NULL in
    // the insert would have suppressed.
    props.setValue("PropertyID", 50);
    props.post();
    EXPECT_DOUBLE_EQ(db->value("SELECT PropertyVAT FROM Properties WHERE PropertyID = 50").toDouble(), 20.0);
}

TEST_F(DatasetFixture, TablesWithoutKeyAreEditedByTheirValues)
{
    // The first two rows are equal in every column, so no condition on values can tell them apart.
    db->exec("INSERT INTO PropertyFeatures VALUES (1, 5), (1, 5), (1, 6)");
    Dataset q(db.get(), "SELECT * FROM PropertyFeatures WHERE PropertyID = 1 ORDER BY FeatureID");
    q.open();
    // A delete that matched by values alone would take both equal rows; exactly one has to remain.
    q.remove();   // one of the two equal rows
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM PropertyFeatures WHERE FeatureID = 5"), 1);
    Dataset key(db.get(), "SELECT * FROM PropertyKey");
    key.open();
    // Without a key, the row to update is found by its old values, so the edit must remember them
    // even for the column being changed.
    key.edit();
    key.setValue("LastKey", 9);
    key.post();
    EXPECT_EQ(db->intValue("SELECT LastKey FROM PropertyKey"), 9);
}

TEST_F(DatasetFixture, ChangedOrDeletedByAnotherCopyIsDetectedAtPost)
{
    auto other = loc.connect();
    Dataset q(db.get(), "SELECT * FROM Properties ORDER BY PropertyID");
    q.open();
    q.edit();
    q.setValue("Caption", "mine");
    // Written behind the dataset's back: q still holds "House 1" as the stored caption, and post()
    // notices that the table no longer agrees.
    other->exec("UPDATE Properties SET Caption = 'theirs' WHERE PropertyID = 1");
    // Caught by hand because EXPECT_THROW checks the type alone, and the kind matters here:
    // Changed is told apart from Deleted and Locked.
    try {
        q.post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Changed);
    }
    // A refused post keeps the dataset in Edit with the user's values, so the caller can decide
    // what to do; the table keeps the other writer's caption.
    EXPECT_EQ(q.state(), Dataset::Edit);
    EXPECT_EQ(db->stringValue("SELECT Caption FROM Properties WHERE PropertyID = 1"), "theirs");
    // cancel() returns to the values held in memory and does not query again. The held caption is
    // still "House 1" while the table has 'theirs', which is why the next post() fails too.
    q.cancel();
    // A change of another column by the other copy does not conflict.
    q.edit();
    q.setValue("Caption", "mine");
    other->exec("UPDATE Properties SET City = 'Elsewhere' WHERE PropertyID = 1");
    EXPECT_THROW(q.post(), EDatabaseError);   // Caption was 'theirs' meanwhile
    q.cancel();
    // Takes in both 'theirs' and 'Elsewhere' as the new stored values, so the following edit is
    // compared with what the table really holds and goes through.
    q.refresh();
    q.edit();
    q.setValue("Caption", "mine");
    q.post();
    EXPECT_EQ(db->stringValue("SELECT City || '/' || Caption FROM Properties WHERE PropertyID = 1"), "Elsewhere/mine");

    q.moveTo(1);
    q.edit();
    q.setValue("Caption", "gone");
    other->exec("DELETE FROM Properties WHERE PropertyID = 2");
    int asked = 0;
    // Called by post() when the write fails; its result decides how post() goes on. Abort makes it
    // throw EAbort in place of the database error.
    q.onPostError = [&](Dataset& d, const EDatabaseError& e) {
        ++asked;
        EXPECT_EQ(e.kind(), EDatabaseError::Deleted);
        return Dataset::ErrorAction::Abort;
    };
    EXPECT_THROW(q.post(), EAbort);
    EXPECT_EQ(asked, 1);
}

// A refused post: the row read again keeps the user's edits in the fields
// the other copy left alone and shows the other copy's value where it saved
// the same field; the next post stores that. A row that is gone says so.
TEST_F(DatasetFixture, ARefusedEditIsReadAgainKeepingTheFieldsNoOtherCopySaved)
{
    auto other = loc.connect();
    Dataset q(db.get(), "SELECT * FROM Properties ORDER BY PropertyID");
    q.open();
    q.moveTo(1);
    q.edit();
    q.setValue("Caption", "mine");
    q.setValue("City", "Mytown");
    q.setValue("NumFloors", 4);
    other->exec("UPDATE Properties SET Caption = 'theirs', Street = 'Their street' WHERE PropertyID = 2");
    // Taken before post() and independent of it: the key of the row plus the three edited fields,
    // which is what rereadKeeping() needs later.
    const Dataset::RowEdits edits = q.rowEdits();
    EXPECT_EQ(edits.key, QVariantList{2});
    ASSERT_EQ(edits.fields.size(), 3);
    EXPECT_THROW(q.post(), EDatabaseError);
    // Key 0 sorts first and pushes property 2 from position 1 to 2. Finding the row again by
    // position would put the edits into property 1.
    other->exec("INSERT INTO Properties (PropertyID, Caption) VALUES (0, 'Listed before')");

    // The merge goes field by field. Caption was changed on both sides and takes the other
    // writer's value, City and NumFloors keep the user's, and Street, changed only by the other,
    // is taken over.
    ASSERT_TRUE(q.rereadKeeping(edits));
    EXPECT_EQ(q.state(), Dataset::Edit);
    EXPECT_EQ(q.asInt("PropertyID"), 2) << "the same row, though another sorts before it now";
    EXPECT_EQ(q.asString("Caption"), "theirs");
    EXPECT_EQ(q.asString("City"), "Mytown");
    EXPECT_EQ(q.asInt("NumFloors"), 4);
    EXPECT_EQ(q.asString("Street"), "Their street");
    // Succeeds where the first post failed, because the row is now compared with the values just
    // read.
    q.post();
    EXPECT_EQ(db->stringValue("SELECT Caption || '/' || City || '/' || NumFloors || '/' || Street FROM Properties WHERE PropertyID = 2"),
              "theirs/Mytown/4/Their street");

    // Nothing edited: the key alone, and the row read again as stored.
    EXPECT_TRUE(q.rowEdits().isEmpty());
    // isEmpty() speaks of the edited fields alone; the key is filled even when there are none.
    EXPECT_EQ(q.rowEdits().key, QVariantList{2});
    q.edit();
    q.setValue("City", "Gone");
    const Dataset::RowEdits gone = q.rowEdits();
    other->exec("DELETE FROM Properties WHERE PropertyID = 2");
    // With its row gone there is nothing to keep the edits for: the result is false and the
    // dataset is back in Browse, showing the remaining properties 0, 1 and 3.
    EXPECT_FALSE(q.rereadKeeping(gone));
    EXPECT_EQ(q.state(), Dataset::Browse);
    EXPECT_EQ(q.rowCount(), 3);
}

TEST_F(DatasetFixture, PostErrorHandlerCanRetryALockedWrite)
{
    // The dataset works on the second connection, so that the fixture's own connection can hold
    // the lock against it.
    auto other = std::make_unique<DbConnection>(loc.databaseFile(), DbConnection::Mode::ReadWrite, 20);
    Dataset q(other.get(), "SELECT * FROM Properties ORDER BY PropertyID");
    q.open();
    q.edit();
    q.setValue("Caption", "after the lock");
    // Held open until the handler below commits it, which makes the first write attempt fail as
    // Locked.
    auto t = std::make_unique<Transaction>(*db);
    int tries = 0;
    q.onPostError = [&](Dataset&, const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), EDatabaseError::Locked);
        ++tries;
        // Must happen before Retry is returned. The write is then repeated with the lock gone and
        // succeeds, so the handler is asked just once.
        t->commit();   // the other copy finishes meanwhile
        return Dataset::ErrorAction::Retry;
    };
    q.post();
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(db->stringValue("SELECT Caption FROM Properties WHERE PropertyID = 1"), "after the lock");
}

TEST_F(DatasetFixture, DetailFollowsTheMastersCurrentRow)
{
    Dataset master(db.get(), "SELECT * FROM Properties ORDER BY PropertyID");
    Dataset images(db.get(), "SELECT * FROM Images WHERE PropertyID = :PropertyID ORDER BY SortID");
    // :PropertyID is filled from the master's field of the same name, so no setParam() is needed,
    // and each move of the master runs the detail query again.
    images.setMaster(&master);
    master.open();
    images.open();
    EXPECT_EQ(images.rowCount(), 2);
    int resets = 0;
    QObject::connect(&images, &Dataset::rowsReset, [&] { ++resets; });
    master.next();
    EXPECT_EQ(images.rowCount(), 1);
    EXPECT_EQ(images.asString("ImageCaption"), "c");
    master.next();
    EXPECT_TRUE(images.isEmpty());
    // At least one reset for each of the two moves; the exact number is left open.
    EXPECT_GE(resets, 2);
    // Pending edits of the detail are posted before it follows.
    master.first();
    images.edit();
    images.setValue("ImageCaption", "edited");
    // No post() is called for the images. The move itself has to write the edit first, since the
    // new query replaces the rows that hold it.
    master.next();
    EXPECT_EQ(db->stringValue("SELECT ImageCaption FROM Images WHERE PropertyID = 1 AND SortID = 1"), "edited");
}

TEST_F(DatasetFixture, EventsRunInOrderAndABeforeEventCanStop)
{
    Dataset q(db.get(), "SELECT * FROM Properties ORDER BY PropertyID");
    QStringList log;
    q.afterOpen = [&](Dataset&) { log << "afterOpen"; };
    q.beforeEdit = [&](Dataset&) { log << "beforeEdit"; };
    q.beforePost = [&](Dataset& d) {
        log << "beforePost";
        // An exception from a before event leaves post() ahead of the write: the state stays Edit
        // and afterPost is not called.
        if (d.asString("Caption").isEmpty())
            throw VornException("Caption required");
    };
    q.afterPost = [&](Dataset&) { log << "afterPost"; };
    q.afterScroll = [&](Dataset&) { log << "afterScroll"; };
    q.open();
    q.edit();
    q.setValue("Caption", "");
    EXPECT_THROW(q.post(), VornException);
    EXPECT_EQ(q.state(), Dataset::Edit);
    q.setValue("Caption", "ok");
    q.post();
    // Opening reports the scroll to the first row before afterOpen. beforePost appears twice, for
    // the refused and the accepted attempt, while beforeEdit appears once because both belong to
    // the same edit.
    EXPECT_EQ(log, (QStringList{"afterScroll", "afterOpen", "beforeEdit", "beforePost", "beforePost", "afterPost"}));
}

TEST_F(DatasetFixture, JoinedFieldsAreReadOnlyAndReadOnlyConnectionsCannotEdit)
{
    Dataset q(db.get(), "SELECT Images.*, Properties.Caption FROM Images LEFT OUTER JOIN Properties ON "
                        "Properties.PropertyID = Images.PropertyID ORDER BY ImageID");
    q.open();
    // Of the two joined tables only Images is written to, so its columns can be edited and the
    // Caption from Properties cannot, even in the Edit state.
    EXPECT_EQ(q.updateTable(), "Images");
    EXPECT_TRUE(q.isFieldEditable("ImageCaption"));
    EXPECT_FALSE(q.isFieldEditable("Caption"));
    q.edit();
    EXPECT_THROW(q.setValue("Caption", "x"), EDatabaseError);
    q.cancel();

    DbConnection ro(loc.databaseFile(), DbConnection::Mode::ReadOnly);
    Dataset r(&ro, "SELECT * FROM Properties");
    r.open();
    // Here the connection decides, not the query: the same SELECT can be edited on the fixture's
    // connection.
    EXPECT_FALSE(r.canModify());
    EXPECT_THROW(r.edit(), EDatabaseError);
}

TEST_F(DatasetFixture, DisplayFormats)
{
    db->exec("UPDATE Properties SET PropertyVAT = 17.5, FeesPercentage = 1.123456 WHERE PropertyID = 1");
    Dataset q(db.get(), "SELECT * FROM Properties ORDER BY PropertyID");
    // One field can carry two formats: the display format adds the sign and rounds to two
    // decimals, the edit format leaves out the sign and allows five.
    q.setDisplayFormat("PropertyVAT", "0.## %");
    q.setEditFormat("PropertyVAT", "0.#####");
    q.setDisplayFormat("FeesPercentage", "0.## %");
    q.open();
    EXPECT_EQ(q.displayText("PropertyVAT"), "17.5 %");
    EXPECT_EQ(q.editText("PropertyVAT"), "17.5");
    EXPECT_EQ(q.displayText("FeesPercentage"), "1.12 %");
    // No format was set for Price, Promote or Street: a price gets separators and two decimals, a
    // boolean a word, and NULL an empty text.
    EXPECT_EQ(q.displayText("Price"), "1,000.50");
    EXPECT_EQ(q.displayText("Promote"), "False");
    EXPECT_EQ(q.displayText("Street"), "");
}

TEST(DisplayFormat, FormatFloatPatterns)
{
    struct Case { const char* fmt; double v; const char* out; };
    // Optional "#" decimals vanish with their point, so 20 gives "20 %", while 17.556 rounds to
    // "17.56 %". A second section after ";" serves negative numbers and replaces the minus, so -5
    // gives "(5)"; with one section the minus stays, as in "-2.50".
    const Case cases[] = {
        {"0", 1234.6, "1235"},        {"0.## %", 20, "20 %"},       {"0.## %", 17.556, "17.56 %"},
        {"0.#####", 0.125, "0.125"},  {"#,##0.00", 1234567.891, "1,234,567.89"}, {"0.00", -2.5, "-2.50"},
        {"#.##", 0, "0"},             {"0;(0)", -5, "(5)"},         {"$#,##0", 999, "$999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.fmt, c.v), QString::fromLatin1(c.out)) << c.fmt << " " << c.v;
}

TEST_F(DatasetFixture, CopyOnAppendStartsFromTheCurrentRow)
{
    Dataset q(db.get(), "SELECT * FROM Properties ORDER BY PropertyID");
    q.open();
    q.moveTo(1);
    q.append();
    EXPECT_TRUE(q.isNull("Caption"));   // off by default
    EXPECT_DOUBLE_EQ(q.asFloat("PropertyVAT"), 20.0);
    q.cancel();
    q.setCopyOnAppend(true);
    // The current row is the source of the copy, so it is chosen again before append().
    q.moveTo(1);
    q.append();
    EXPECT_EQ(q.asString("Caption"), "House 2");
    EXPECT_TRUE(q.asBool("Promote"));
    // The key is left out of the copy, since a second row with key 2 would collide. It has to be
    // set before post().
    EXPECT_TRUE(q.isNull("PropertyID"));
    q.setValue("PropertyID", 10);
    q.post();
    EXPECT_EQ(db->stringValue("SELECT Caption FROM Properties WHERE PropertyID = 10"), "House 2");
}

TEST_F(DatasetFixture, CalculatedFieldsFollowTheirRow)
{
    Dataset q(db.get(), "SELECT PropertyID, Caption, Promote FROM Properties ORDER BY PropertyID");
    // The function is given a row number and reads that row, which need not be the current one.
    // Using asString() here would tie the result to the current row.
    q.addCalculatedField("Label", [](const Dataset& d, int row) {
        const QString caption = d.value(row, d.fieldIndex("Caption")).toString();
        return QVariant(d.value(row, d.fieldIndex("Promote")).toBool() ? caption + " *" : caption);
    });
    q.open();
    EXPECT_EQ(q.fieldNames().last(), "Label");
    EXPECT_EQ(q.asString("Label"), "House 1");
    q.next();
    EXPECT_EQ(q.displayText("Label"), "House 2 *");
    EXPECT_FALSE(q.isFieldEditable("Label"));
    q.edit();
    q.setValue("Caption", "Villa");
    // The label follows the pending caption before any post, and keeps its star because Promote is
    // still true for property 2.
    EXPECT_EQ(q.asString("Label"), "Villa *");
    EXPECT_THROW(q.setValue("Label", "x"), EDatabaseError);
    q.post();
    EXPECT_EQ(db->stringValue("SELECT Caption FROM Properties WHERE PropertyID = 2"), "Villa");
    EXPECT_TRUE(q.locate("Label", "House 3"));
    q.append();
    // On a new row Caption and Promote are null, which convert to an empty string and false, so
    // the label is empty and has no star.
    EXPECT_EQ(q.asString("Label"), "");
    q.cancel();
}

TEST_F(DatasetFixture, FieldNamesAreFoundInAnyCaseAndTheFirstOfEqualNamesWins)
{
    // ASCII names in every case, names beyond ASCII, a repeated name and a
    // calculated field named like a column.
    Dataset q(db.get(), QString::fromUtf8("SELECT PropertyID, Caption AS ÉtatNom, Price AS caption_two, Price AS ÉTATNOM, "
                                          "Promote AS PropertyID FROM Properties ORDER BY PropertyID"));
    // The query yields fields 0 to 4 and calculated fields follow in order of adding: this one is
    // 5, hidden by the column at 2, and Extra is 6.
    q.addCalculatedField("Caption_Two", [](const Dataset&, int) { return QVariant(QStringLiteral("calc")); });
    q.addCalculatedField("Extra", [](const Dataset&, int) { return QVariant(QStringLiteral("x")); });
    q.open();
    // The lowest position wins even over an exact spelling: "ÉTATNOM" gives 1, not 3. The original
    // name of an aliased column, an empty name and a mere beginning of a name are all not found.
    const struct {
        const char* name;
        int index;
    } cases[] = {{"PropertyID", 0}, {"propertyid", 0}, {"PROPERTYID", 0}, {"étatnom", 1}, {"ÉTATNOM", 1},
                 {"ÉtatNom", 1},    {"CAPTION_TWO", 2}, {"caption_two", 2}, {"extra", 6},  {"EXTRA", 6},
                 {"Caption", -1},   {"", -1},         {"PropertyI", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(q.fieldIndex(QString::fromUtf8(c.name)), c.index) << c.name;
    EXPECT_EQ(q.asString(QString::fromUtf8("ÉTATNOM")), "House 1");
    EXPECT_EQ(q.asInt("propertyID"), 1);
    // Display formats are kept under the name in any case.
    q.setDisplayFormat("CAPTION_two", "0.00");
    // Reading by position and by name both show the price of 1000.5 in the format set under a
    // third spelling, so all three reach the same column.
    EXPECT_EQ(q.displayText(0, 2), "1000.50");
    EXPECT_EQ(q.displayText("Caption_Two"), "1000.50");
}
