/*
 * Exercises the property list and its commands against a real database in a test data location,
 * checking both what the list shows and which rows and picture files remain. The fixture connects
 * a TDataMod and attaches a TDataModProperties to it; tests put rows in by plain SQL, so these
 * appear in the list only after a refresh. Answers to prompts are queued before the command that
 * asks for them. The choice of list lives in the globals DataLoadedType and DataLoadedFilterID,
 * which therefore have to be reset between tests. Several tests use a second connection or module
 * to play another running copy that locks, changes or deletes the same rows.
 */
#include "DtaModProperties.h"

#include "DbError.h"
#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace {

// The order of the members matters: props is destroyed before the dm it is attached to, and dm
// before the data location.
struct PropertyData : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    TDataModProperties props;

    void SetUp() override
    {
        // These globals keep their values from one test to the next. They are cleared before
        // attachDataMod, which reads DataLoadedFilterID to decide which list to start with.
        DataLoadedFilterID = 0;
        DataLoadedType = 0;
        QuickDataLoadMode = false;
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
        props.attachDataMod(&dm);
    }
    // Writes the row directly, past the property module, so the list does not know of it until the
    // next refresh.
    void add(int id, const QString& caption = {}, double price = 0)
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, Price) VALUES (:ID, :C, :P)"),
                   {{QStringLiteral("ID"), id}, {QStringLiteral("C"), caption}, {QStringLiteral("P"), price}});
    }
    // The ID is text and is what identifies a filter for good. Its index in the combo depends on
    // the names of all filters and can shift.
    void addFilter(const QString& id, const QString& name, const QString& sql)
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO SearchQueries (QueryID, Name, SQL) VALUES (:ID, :N, :S)"),
                   {{QStringLiteral("ID"), id}, {QStringLiteral("N"), name}, {QStringLiteral("S"), sql}});
    }
    QList<int> ids() const { return props.GetDisplayedPropertyIDs(); }
    QString picture(const QString& name) const { return dm.PropertyImagesFolder() + name; }
    void writePicture(const QString& name)
    {
        QFile f(picture(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }
    bool inTrash(const QString& name) const
    {
        QDirIterator it(QDir::homePath(), {name}, QDir::Files, QDirIterator::Subdirectories);
        const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
        QDirIterator it2(data.isEmpty() ? QDir::homePath() : data, {name}, QDir::Files, QDirIterator::Subdirectories);
        return (it.hasNext() && it.next().contains(QStringLiteral("Trash")))
               || (it2.hasNext() && it2.next().contains(QStringLiteral("Trash")));
    }
};

} // namespace

TEST_F(PropertyData, EmptyListSaysNoPropertiesFound)
{
    // The starting text tells a signal that was never sent apart from one sent with an empty
    // message, which is what a list with rows must send.
    QString message = QStringLiteral("unset");
    QObject::connect(&props, &TDataModProperties::recordMessage, [&](const QString& m) { message = m; });
    props.RefreshPropertiesQuery(true);
    EXPECT_TRUE(props.isListOpen());
    EXPECT_EQ(props.list()->rowCount(), 0);
    EXPECT_EQ(message, QStringLiteral("No properties found"));
    EXPECT_EQ(TotalPropertyCount, 0);
    add(1);
    props.RefreshPropertiesQuery(true);
    EXPECT_EQ(message, QString());
    EXPECT_EQ(TotalPropertyCount, 1);
}

TEST_F(PropertyData, HidingKeepsPropertiesOutUntilUnhiddenOrAFullRefresh)
{
    for (int id : {1, 2, 3})
        add(id);
    props.RefreshPropertiesQuery(true);
    props.HideProperty(2);
    EXPECT_EQ(ids(), (QList<int>{1, 3}));
    // The hidden IDs are mirrored as strings in the data module, so both copies have to change
    // together; the end of the test checks that both are empty.
    EXPECT_EQ(dm.HiddenPropertyIDs, QStringList{QStringLiteral("2")});
    props.HideProperty(3);
    // With false the refresh keeps hidden properties hidden. With true, as further down, it
    // forgets them and lists everything again.
    props.RefreshPropertiesQuery(false);
    EXPECT_EQ(ids(), QList<int>{1});
    props.UnhideAllProperties();
    EXPECT_EQ(ids(), (QList<int>{1, 2, 3}));
    props.HideProperty(1);
    props.RefreshPropertiesQuery(true);
    EXPECT_EQ(ids(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(props.hiddenPropertyIDs().isEmpty());
    EXPECT_TRUE(dm.HiddenPropertyIDs.isEmpty());
}

// Index 0 is all properties, 1 the search results, and saved filters follow from 2 in name order.
// The filters are added as B then A, so a list in insertion order would fail.
TEST_F(PropertyData, SavedFiltersByIndexInNameOrderWithHidden)
{
    for (int id : {1, 2, 3, 4})
        add(id, {}, id * 100);
    addFilter(QStringLiteral("{B}"), QStringLiteral("B cheap or dear"),
              QStringLiteral("SELECT * FROM Properties WHERE Price < 150 OR Price > 350"));
    addFilter(QStringLiteral("{A}"), QStringLiteral("A all"), QStringLiteral("SELECT PropertyID FROM Properties"));
    EXPECT_EQ(props.FillDataLoadedCombos(), (QStringList{QStringLiteral("All properties"), QStringLiteral("Search results"),
                                                         QStringLiteral("A all"), QStringLiteral("B cheap or dear")}));
    EXPECT_THROW(props.GetDataLoadedSQL(), EInternalError);
    // Prices are 100, 200, 300 and 400, and the filter takes those below 150 or above 350, which
    // leaves properties 1 and 4.
    props.SetDataLoadedType(3);   // the second filter by name
    // Every saved filter shares type 2; the index tells which one is meant.
    EXPECT_EQ(DataLoadedType, 2);
    props.RefreshPropertiesQuery(true);
    EXPECT_EQ(ids(), (QList<int>{1, 4}));
    // Hiding works on top of the conditions of the saved filter: 4 still matches the price test
    // but is left out.
    props.HideProperty(4);
    EXPECT_EQ(ids(), QList<int>{1});
    // The two lookups are inverses of each other and use the same numbering as the combo, counting
    // the two fixed entries.
    EXPECT_EQ(props.dataLoadedIndexOfQuery(QStringLiteral("{B}")), 3);
    EXPECT_EQ(props.dataLoadedQueryID(2), QStringLiteral("{A}"));
}

TEST_F(PropertyData, BadSavedFilterLeavesTheListAndTheDataAlone)
{
    for (int id : {1, 2})
        add(id);
    props.RefreshPropertiesQuery(true);
    addFilter(QStringLiteral("{X}"), QStringLiteral("broken"), QStringLiteral("SELECT * FROM Nowhere"));
    addFilter(QStringLiteral("{Y}"), QStringLiteral("wicked"), QStringLiteral("DELETE FROM Properties"));
    // By name, "broken" is index 2 and "wicked" index 3. Choosing a bad filter is allowed; it is
    // the refresh that raises, and the rows already listed must survive it.
    for (int index : {2, 3}) {
        props.SetDataLoadedType(index);
        EXPECT_THROW(props.RefreshPropertiesQuery(true), VornException) << index;
        EXPECT_EQ(ids(), (QList<int>{1, 2}));
    }
    // The DELETE must be refused before it has any effect, so both rows are counted again after
    // the loop.
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Properties")), 2);
}

TEST_F(PropertyData, ShowPropertiesLocatesOneOrSearchesSeveral)
{
    for (int id : {10, 12, 15, 20})
        add(id);
    props.RefreshPropertiesQuery(true);
    int recordView = 0, gridView = 0;
    QObject::connect(&props, &TDataModProperties::showRecordViewRequested, [&] { ++recordView; });
    QObject::connect(&props, &TDataModProperties::showGridViewRequested, [&] { ++gridView; });
    const QString listBefore = props.listSQL();
    // Property 12 is in the list already, so the module only moves to it: the list SQL and the
    // loaded type stay as they were.
    props.ShowProperties(QStringLiteral("12"), true);
    EXPECT_EQ(props.currentPropertyID(), 12);
    EXPECT_EQ(recordView, 1);
    EXPECT_EQ(DataLoadedType, 0);   // no new query
    EXPECT_EQ(props.listSQL(), listBefore);

    // Several IDs always need a search. The list becomes the search results, type and index 1, and
    // the criteria keep the text exactly as passed, spaces included.
    props.ShowProperties(QStringLiteral("12 , 15"), true);
    EXPECT_EQ(ids(), (QList<int>{12, 15}));
    EXPECT_EQ(DataLoadedType, 1);
    EXPECT_EQ(DataLoadedFilterID, 1);
    EXPECT_EQ(props.searchCriteria.propertyIDs, QStringLiteral("12 , 15"));
    EXPECT_EQ(gridView, 1);

    // The list now holds just 12 and 15, so the single ID 20 cannot be located and is searched
    // for. It still opens the record view, not the grid.
    props.ShowProperties(QStringLiteral("20"), false);   // not in the list: searched
    EXPECT_EQ(ids(), QList<int>{20});
    EXPECT_EQ(recordView, 2);
    try {
        props.ShowProperties(QStringLiteral("  "), false);
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot show property details. No property ID specified."));
    }
}

TEST_F(PropertyData, NewPropertiesTakeFreeNumbersAndCopiesTheirSource)
{
    add(1, QStringLiteral("Source"), 99);
    dm.ExecSQL(QStringLiteral("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (1, 4)"));
    // With the last key at 0 the next number would be 1, which the source property has. The new
    // property must skip it and take 2.
    dm.ExecSQL(QStringLiteral("UPDATE PropertyKey SET LastKey = 0"));
    // The stored default contains an apostrophe and double quotes, so it would break any SQL that
    // pasted it in unescaped while filling the new row.
    dm.ExecSQL(QStringLiteral("UPDATE PropertyDefaults SET DefaultCity = 'O''Neill \"Town\"'"));
    props.RefreshPropertiesQuery(true);
    const int blank = props.CreateNewProperty(false);
    EXPECT_EQ(blank, 2);   // 1 is taken
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT City FROM Properties WHERE PropertyID = 2")),
              QStringLiteral("O'Neill \"Town\""));
    // A copy is made from the current property, so the list is moved back to the source first.
    props.list()->locate(1);
    const int copy = props.CreateNewProperty(true);
    EXPECT_EQ(copy, 3);
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT Caption FROM Properties WHERE PropertyID = 3")), QStringLiteral("Source"));
    // Copying covers the rows in the linked feature table as well as the property row itself.
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM PropertyFeatures WHERE PropertyID = 3")), 1);
    EXPECT_EQ(TotalPropertyCount, 3);

    // Creating several at once takes the next numbers, 4 and 5, and narrows the list to just
    // these, although five properties now exist.
    props.CreateNewProperties(false, 2, true);
    EXPECT_EQ(ids(), (QList<int>{4, 5}));   // shown as search results
}

TEST_F(PropertyData, DeleteAsksThenRemovesRowsAndTrashesPicturesAfterwards)
{
    for (int id : {1, 2, 3})
        add(id);
    dm.ExecSQL(QStringLiteral("INSERT INTO Images (PropertyID, ImageFileName) VALUES (2, 'Property_2.jpg')"));
    dm.ExecSQL(QStringLiteral("INSERT INTO PropertySelections (SelectionID, PropertyID) VALUES (1, 2)"));
    writePicture(QStringLiteral("Property_2.jpg"));
    props.RefreshPropertiesQuery(true);
    props.list()->locate(2);

    // Cancelling must leave everything as it was, so the picture and the list are checked before
    // the second attempt. Only the second prompt is answered with OK.
    prompts->queueAnswer(PromptCancel);
    props.DeleteProperty(0);
    EXPECT_EQ(prompts->texts().last(),
              QStringLiteral("Are you sure you want to permanently delete property 2?\r\n\r\nYou cannot undo this deletion!"));
    EXPECT_TRUE(QFileInfo::exists(picture(QStringLiteral("Property_2.jpg"))));
    EXPECT_EQ(ids(), (QList<int>{1, 2, 3}));

    // A room of another property names one of its files (older data): that file stays.
    dm.ExecSQL(QStringLiteral("INSERT INTO Images (PropertyID, ImageFileName) VALUES (2, 'shared.jpg')"));
    dm.ExecSQL(QStringLiteral("INSERT INTO Rooms (PropertyID, ImageFileName) VALUES (3, 'shared.jpg')"));
    writePicture(QStringLiteral("shared.jpg"));
    prompts->queueAnswer(PromptOk);
    props.DeleteProperty(0);
    EXPECT_EQ(ids(), (QList<int>{1, 3}));
    // The row after the deleted one becomes current, so the user goes on at 3 and not back at the
    // top.
    EXPECT_EQ(props.currentPropertyID(), 3);
    EXPECT_FALSE(QFileInfo::exists(picture(QStringLiteral("Property_2.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(picture(QStringLiteral("shared.jpg"))));
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM PropertySelections")), 0);
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Images")), 0);
    EXPECT_EQ(TotalPropertyCount, 2);
    EXPECT_THROW(props.DeleteProperty(1), EInternalError);
}

// Pictures cannot be rolled back with the database, so they may be removed only once the rows are
// really gone. A delete that fails halfway has to leave the file in place.
TEST_F(PropertyData, FailedDeleteKeepsRowsAndPictures)
{
    add(5);
    dm.ExecSQL(QStringLiteral("INSERT INTO Images (PropertyID, ImageFileName) VALUES (5, 'Property_5.jpg')"));
    writePicture(QStringLiteral("Property_5.jpg"));
    props.RefreshPropertiesQuery(true);
    // Another copy holds the write lock for the whole attempt.
    DbConnection other(dm.DatabaseFileName(), DbConnection::Mode::ReadWrite, 50);
    // BEGIN IMMEDIATE takes SQLite's write lock at once without changing anything. Others can
    // still read, so the delete fails at its own write and not earlier.
    other.exec(QStringLiteral("BEGIN IMMEDIATE"));
    // The timeout is in milliseconds; a short one makes the locked attempt fail quickly instead of
    // waiting for a lock that this same thread holds.
    dm.DatabaseProperties().exec(QStringLiteral("PRAGMA busy_timeout = 50"));
    prompts->queueAnswer(PromptOk);
    EXPECT_THROW(props.DeleteProperty(0), EDatabaseError);
    other.exec(QStringLiteral("ROLLBACK"));
    EXPECT_TRUE(QFileInfo::exists(picture(QStringLiteral("Property_5.jpg"))));
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Properties")), 1);
    EXPECT_EQ(ids(), QList<int>{5});
}

TEST_F(PropertyData, ChangeIDAsksAndRefusesTakenOrInvalidNumbers)
{
    for (int id : {3, 7})
        add(id);
    props.RefreshPropertiesQuery(true);
    props.list()->locate(3);

    prompts->queueText(QStringLiteral("7"));
    try {
        props.ChangePropertyID();
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot change property ID. A property with ID 7 already exists."));
    }
    // The number of records is asserted, not just expected, because the next lines index the first
    // one.
    ASSERT_EQ(prompts->textRecords().size(), 1u);
    EXPECT_EQ(prompts->textRecords()[0].request.caption, QStringLiteral("Edit Property ID"));
    EXPECT_EQ(prompts->textRecords()[0].request.prompt, QStringLiteral("Select a new property ID"));
    EXPECT_EQ(prompts->textRecords()[0].request.initialText, QStringLiteral("3"));

    // Zero is a number but not a valid ID, so it raises. That differs from the text below, which
    // is not a number at all and is quietly ignored.
    prompts->queueText(QStringLiteral("0"));
    EXPECT_THROW(props.ChangePropertyID(), VornException);
    prompts->queueText(QStringLiteral("abc"));   // not a number: the old ID, nothing happens
    props.ChangePropertyID();
    EXPECT_EQ(ids(), (QList<int>{3, 7}));

    props.HideProperty(7);
    props.list()->locate(3);
    prompts->queueText(QStringLiteral("30"));
    props.ChangePropertyID();
    EXPECT_EQ(ids(), (QList<int>{7, 30}));   // a full refresh shows hidden ones again
    EXPECT_EQ(props.currentPropertyID(), 30);
    // The key counter is raised to the new ID, so it does not fall behind the highest number in
    // use.
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT LastKey FROM PropertyKey")), 30);
}

// Another copy changes the current property: reloading the list shows the
// new values even though the same ID stays current.
TEST_F(PropertyData, ReloadingReadsTheCurrentRecordAgain)
{
    add(1, QStringLiteral("one"));
    add(2, QStringLiteral("two"));
    props.RefreshPropertiesQuery(true);
    props.list()->locate(2);
    Dataset& edit = *dm.QueryEditProperty;
    EXPECT_EQ(edit.asString(QStringLiteral("Caption")), QStringLiteral("two"));
    // The title panel has to be told to redraw although the current ID is unchanged. The loop asks
    // for at least one signal, as the exact number is of no interest.
    int titles = 0;
    QObject::connect(&props, &TDataModProperties::updateTitlePanel, [&] { ++titles; });
    auto other = loc.connect();
    other->exec(QStringLiteral("UPDATE Properties SET Caption = 'changed elsewhere' WHERE PropertyID = 2"));
    // The two reloads differ in where they end up: RefreshPropertyList stays on property 2, while
    // RefreshPropertiesQuery goes to the first row, property 1. Each must show the text the other
    // connection has just written.
    for (bool fullRefresh : {false, true}) {
        titles = 0;
        if (fullRefresh) {
            other->exec(QStringLiteral("UPDATE Properties SET Caption = 'again' WHERE PropertyID = 1"));
            props.RefreshPropertiesQuery(false);
            EXPECT_EQ(props.currentPropertyID(), 1);
            EXPECT_EQ(edit.asString(QStringLiteral("Caption")), QStringLiteral("again"));
        } else {
            props.RefreshPropertyList(false);
            EXPECT_EQ(props.currentPropertyID(), 2);
            EXPECT_EQ(edit.asString(QStringLiteral("Caption")), QStringLiteral("changed elsewhere"));
        }
        EXPECT_GT(titles, 0) << fullRefresh;
    }
    // Typed changes of the current record are not lost by a reload.
    edit.edit();
    edit.setValue(QStringLiteral("Caption"), QStringLiteral("typed"));
    props.RefreshPropertyList(false);
    EXPECT_EQ(edit.asString(QStringLiteral("Caption")), QStringLiteral("typed"));
}

// A property another copy deleted since it was listed: each command on it says
// so and reloads the list instead of doing nothing.
TEST_F(PropertyData, CommandsOnAPropertyDeletedElsewhereSaySoAndReload)
{
    const QString gone = QStringLiteral("The record you are trying to edit has been deleted by another user. "
                                        "Your database will now be refreshed.");
    struct Command {
        const char* name;
        std::function<void(TDataModProperties&)> run;
    };
    // The commands run through one loop because they must behave alike. Copying also has a result
    // to check: -1 means that no property was created.
    const Command commands[] = {
        {"change ID", [](TDataModProperties& p) { p.ChangePropertyID(); }},
        {"delete", [](TDataModProperties& p) { p.DeleteProperty(0); }},
        {"copy", [](TDataModProperties& p) { EXPECT_EQ(p.CreateNewProperty(true), -1); }},
    };
    for (const Command& c : commands) {
        add(7, QStringLiteral("seven"));
        add(8, QStringLiteral("eight"));
        props.RefreshPropertiesQuery(true);
        props.list()->locate(7);
        // The temporary connection deletes the row behind the module's back, so 7 is still listed
        // and current when the command starts.
        loc.connect()->exec(QStringLiteral("DELETE FROM Properties WHERE PropertyID = 7"));
        // Old messages are dropped so that the comparison below proves the notice is the only
        // thing shown.
        prompts->clear();
        c.run(props);
        EXPECT_EQ(prompts->texts(), QStringList{gone}) << c.name;
        // No new ID was asked for, so the missing row must be noticed before the input prompt, not
        // after the user has typed a number.
        EXPECT_TRUE(prompts->textRecords().empty()) << c.name;
        EXPECT_EQ(ids(), QList<int>{8}) << c.name;
        EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Properties")), 1) << c.name;
        // The table is emptied because the next round adds 7 and 8 again, and 8 would otherwise be
        // a duplicate.
        dm.ExecSQL(QStringLiteral("DELETE FROM Properties"));
    }
}

// IDs 3, 5 and 9 become 1, 2 and 3. Hidden properties are remembered by ID, so the entry for 9 has
// to be changed to 3, or a different set would be hidden afterwards.
TEST_F(PropertyData, RenumberKeepsHiddenPropertiesHidden)
{
    for (int id : {3, 5, 9})
        add(id, QString::number(id));
    props.RefreshPropertiesQuery(true);
    props.HideProperty(9);
    prompts->queueAnswer(PromptCancel);
    props.RenumberPropertyIDs();
    EXPECT_EQ(ids(), (QList<int>{3, 5}));
    prompts->queueAnswer(PromptOk);
    props.RenumberPropertyIDs();
    EXPECT_EQ(ids(), (QList<int>{1, 2}));
    EXPECT_EQ(props.hiddenPropertyIDs(), QList<int>{3});
    // Each caption holds the old ID, which proves that the row now numbered 3 is the one that used
    // to be 9.
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT Caption FROM Properties WHERE PropertyID = 3")), QStringLiteral("9"));
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT LastKey FROM PropertyKey")), 3);
}

TEST_F(PropertyData, EditedPropertyFollowsTheListAndKeepsComputedColumns)
{
    add(1, QStringLiteral("one"));
    add(2, QStringLiteral("two"));
    props.RefreshPropertiesQuery(true);
    Dataset& edit = *dm.QueryEditProperty;
    EXPECT_EQ(edit.asInt(QStringLiteral("PropertyID")), 1);
    // Moving in the list is enough to load the other property into the edit dataset; no separate
    // call is made.
    props.list()->moveNext();
    EXPECT_EQ(edit.asInt(QStringLiteral("PropertyID")), 2);

    edit.edit();
    edit.setValue(QStringLiteral("UseFeesPercentage"), true);
    edit.setValue(QStringLiteral("FeesPercentage"), 3);
    edit.setValue(QStringLiteral("UseDiscountPercentage"), true);
    edit.setValue(QStringLiteral("DiscountPercentage"), 10);
    edit.setValue(QStringLiteral("PropertyVAT"), 20);
    // Setting the price recalculates the chain: 3% of 200000 is 6000, less 10% discount is 5400,
    // 20% VAT on that is 1080, and together they make 6480.
    edit.setValue(QStringLiteral("SellingPrice"), 200000);
    EXPECT_DOUBLE_EQ(edit.asFloat(QStringLiteral("FeesSubTotal")), 6000);
    EXPECT_DOUBLE_EQ(edit.asFloat(QStringLiteral("FeesTotal")), 5400);
    EXPECT_DOUBLE_EQ(edit.asFloat(QStringLiteral("VatAmount")), 1080);
    EXPECT_DOUBLE_EQ(edit.asFloat(QStringLiteral("InvoiceTotal")), 6480);

    // An area typed without a unit takes unit 1; a new unit converts the shown value.
    edit.setValue(QStringLiteral("FloorAreaValue"), 100);
    EXPECT_EQ(edit.asInt(QStringLiteral("FloorAreaUnitID")), 1);
    EXPECT_DOUBLE_EQ(edit.asFloat(QStringLiteral("FloorAreaSIValue")), 100);
    // The unit is looked up by name, so the test does not depend on the ID it has in the table.
    const qint64 sqft = dm.GetSQLIntegerValue(QStringLiteral("SELECT UnitAreaID FROM UnitArea WHERE UnitName = 'sq ft'"));
    edit.setValue(QStringLiteral("FloorAreaUnitID"), sqft);
    // The shown value becomes 100 * 10.7639 = 1076.39, while the SI value stays exactly 100.
    // Changing the unit is a change of display and must not alter the stored area.
    EXPECT_DOUBLE_EQ(edit.asFloat(QStringLiteral("FloorAreaValue")), 1076.39);
    EXPECT_DOUBLE_EQ(edit.asFloat(QStringLiteral("FloorAreaSIValue")), 100);

    // Moving on saves the edits with their modification time.
    props.list()->moveFirst();
    EXPECT_FALSE(dm.GetSQLStringValue(QStringLiteral("SELECT Modified FROM Properties WHERE PropertyID = 2")).isEmpty());
    EXPECT_DOUBLE_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT InvoiceTotal FROM Properties WHERE PropertyID = 2")).toDouble(), 6480);
    EXPECT_TRUE(props.propertyModified());
    // Property 1 was shown but never edited, so it must not get a modification time merely from
    // being visited.
    EXPECT_TRUE(dm.GetSQLStringValue(QStringLiteral("SELECT Modified FROM Properties WHERE PropertyID = 1")).isEmpty());
}

// Form labels always end in a colon and grid captions never do. "Council tax band:" loses its
// colon in the grid, and "Survey" gains one in the label. Field names and columns may differ too:
// CustomString1 is the column Custom1.
TEST_F(PropertyData, CustomFieldLabelsBecomeGridCaptions)
{
    dm.ExecSQL(QStringLiteral("UPDATE CustomFields SET Label = 'Council tax band:' WHERE LOWER(ID) = 'customstring1'"));
    dm.ExecSQL(QStringLiteral("UPDATE CustomFields SET Label = 'Survey' WHERE LOWER(ID) = 'customdate2'"));
    props.RefreshPropertiesQuery(true);
    QHash<QString, QString> labels;
    QObject::connect(&props, &TDataModProperties::customFieldLabelsChanged, [&](const QHash<QString, QString>& l) { labels = l; });
    props.ApplyCustomFieldLabels();
    // With every label row present nothing may be reported; the texts are printed on failure to
    // show which label was missing.
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(labels.value(QStringLiteral("CustomString1")), QStringLiteral("Council tax band:"));
    EXPECT_EQ(labels.value(QStringLiteral("CustomDate2")), QStringLiteral("Survey:"));
    EXPECT_EQ(props.list()->columnCaption(QStringLiteral("Custom1")), QStringLiteral("Council tax band"));
    EXPECT_EQ(props.list()->columnCaption(QStringLiteral("CustomDate2")), QStringLiteral("Survey"));

    // A missing label row is reported through a prompt and does not raise, so
    // ApplyCustomFieldLabels still returns normally.
    dm.ExecSQL(QStringLiteral("DELETE FROM CustomFields WHERE LOWER(ID) = 'custommemo2'"));
    props.ApplyCustomFieldLabels();
    EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("Internal error: Label \" custommemo2\" not found in CustomFields table.")});
}

// The title is updated before each property is created and the cancel flag is looked at in
// between. Cancelling at "3 of 5" therefore leaves the first two properties, which are kept, not
// undone.
TEST_F(PropertyData, CreatingManyShowsProgressAndStopsOnCancel)
{
    QStringList titles;
    int closed = 0;
    bool cancel = false;
    props.progress.show = [&](const QString& caption) { titles << caption; };
    props.progress.update = [&](const QString& title, int) {
        titles << title;
        if (title == QStringLiteral("Creating property 3 of 5"))
            cancel = true;
    };
    props.progress.cancelled = [&] { return cancel; };
    props.progress.close = [&] { ++closed; };
    props.CreateNewProperties(false, 5, true);
    // The first entry comes from show, the second is an update with an empty title, and only then
    // does the counting start.
    EXPECT_EQ(titles.mid(0, 4), (QStringList{QStringLiteral("Creating new properties"), QString(),
                                            QStringLiteral("Creating property 1 of 5"), QStringLiteral("Creating property 2 of 5")}));
    // The progress window has to be closed exactly once, also when the run is cut short.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Properties")), 2);
}

TEST_F(PropertyData, AFailedSaveSaysWhyAndKeepsTheStoredRow)
{
    add(1, QStringLiteral("before"));
    props.RefreshPropertiesQuery(true);
    Dataset& edit = *dm.QueryEditProperty;
    edit.edit();
    edit.setValue(QStringLiteral("Caption"), QStringLiteral("after"));
    DbConnection other(dm.DatabaseFileName(), DbConnection::Mode::ReadWrite, 50);
    other.exec(QStringLiteral("BEGIN IMMEDIATE"));
    dm.DatabaseProperties().exec(QStringLiteral("PRAGMA busy_timeout = 50"));
    // A failed save is reported by the return value together with a prompt; no exception reaches
    // the caller.
    EXPECT_FALSE(props.SavePropertyChanges());
    other.exec(QStringLiteral("ROLLBACK"));
    ASSERT_FALSE(prompts->texts().isEmpty());
    // Only the start is compared, because the reason that follows the line break is not fixed by
    // this test.
    EXPECT_TRUE(prompts->texts().last().startsWith(QStringLiteral("Unable to save changes to property.\n")))
        << prompts->texts().last().toStdString();
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT Caption FROM Properties WHERE PropertyID = 1")), QStringLiteral("before"));
}

// Two copies on one data location edit the same property; the copy that saves
// second sees the one warning that explains it, and nothing after it.
TEST_F(PropertyData, AConflictWithAnotherCopyIsExplainedOnceWithoutARawError)
{
    // Each case names the action of the other copy, the single message this copy must show, and
    // the caption left in the table. The caption is empty where the row is gone.
    struct Case {
        bool deleted;   // the other copy deletes property 1 instead of saving its own edit
        QString message;
        QString caption;   // stored afterwards
    };
    const Case cases[] = {
        {false, QStringLiteral("The record you are trying to edit has been changed by another user. Your database will now be refreshed."),
         QStringLiteral("theirs")},
        {true, QStringLiteral("The record you are trying to edit has been deleted by another user. Your database will now be refreshed."),
         QString()},
    };
    TDataMod second;
    second.DataModuleCreate(loc.path());
    ASSERT_TRUE(second.Connected());
    TDataModProperties secondProps;
    secondProps.attachDataMod(&second);
    // The process-wide modules stay this copy's.
    DataMod = &dm;
    DataModProperties = &props;
    Dataset& mine = *dm.QueryEditProperty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted ? "deleted" : "changed");
        dm.ExecSQL(QStringLiteral("DELETE FROM Properties"));
        add(1, QStringLiteral("before"));
        // Both copies read the row before either one changes it. This gives them the same starting
        // version, which is what makes the second save a conflict.
        props.RefreshPropertiesQuery(true);
        secondProps.RefreshPropertiesQuery(true);
        ASSERT_EQ(mine.asInt(QStringLiteral("PropertyID")), 1);
        mine.edit();
        mine.setValue(QStringLiteral("Caption"), QStringLiteral("mine"));
        if (c.deleted) {
            second.ExecSQL(QStringLiteral("DELETE FROM Properties WHERE PropertyID = 1"));
        } else {
            Dataset& theirs = *second.QueryEditProperty;
            theirs.edit();
            theirs.setValue(QStringLiteral("Caption"), QStringLiteral("theirs"));
            // The other copy must really have saved first, or there would be no conflict left to
            // test.
            ASSERT_TRUE(secondProps.SavePropertyChanges());
        }
        prompts->clear();
        EXPECT_FALSE(props.SavePropertyChanges());
        // Comparing the complete list catches a second message, such as the plain database error
        // shown after the explanation.
        EXPECT_EQ(prompts->texts(), QStringList{c.message});
        EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT Caption FROM Properties WHERE PropertyID = 1")), c.caption);
    }

    // The other copy holds the row; "No" to trying again ends the command without more.
    add(2, QStringLiteral("before"));
    props.RefreshPropertiesQuery(true);
    ASSERT_TRUE(mine.locate(QStringLiteral("PropertyID"), 2));
    // The old timeout is kept and put back at the end, as the setting belongs to the connection
    // and not to this one step.
    const qint64 busyTimeout = dm.DatabaseProperties().intValue(QStringLiteral("PRAGMA busy_timeout"));
    dm.DatabaseProperties().exec(QStringLiteral("PRAGMA busy_timeout = 50"));
    {
        // The inner block limits the life of this transaction. The update that follows takes the
        // write lock, which is held while mine.post() is tried.
        Transaction holding(second.DatabaseProperties());
        second.ExecSQL(QStringLiteral("UPDATE Properties SET City = 'x' WHERE PropertyID = 2"));
        mine.edit();
        mine.setValue(QStringLiteral("Caption"), QStringLiteral("mine"));
        prompts->clear();
        prompts->queueAnswer(PromptNo);
        RunShowingErrors([&] { mine.post(); });
        EXPECT_EQ(prompts->texts(), QStringList{QStringLiteral("The record you are trying to edit is currently locked. Someone else "
                                                               "is probably editing it.  Do you want to try again now?")});
    }
    // The refused post leaves the edit pending, so it is dropped by hand before the stored caption
    // is compared.
    mine.cancel();
    dm.DatabaseProperties().exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeout));
    EXPECT_EQ(dm.GetSQLStringValue(QStringLiteral("SELECT Caption FROM Properties WHERE PropertyID = 2")), QStringLiteral("before"));
}

// This is a plain test without the fixture, because the choice of list is settled in attachDataMod
// and each step needs a newly made module.
TEST(PropertyDataStart, SavedFilterIsFoundAgainByItsID)
{
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    dm.DataModuleCreate(loc.path());
    dm.ExecSQL(QStringLiteral("INSERT INTO SearchQueries (QueryID, Name, SQL) VALUES ('{B}', 'B', 'SELECT PropertyID FROM Properties')"));
    {
        // The first module is gone after this block, so the ID of the chosen filter has to be kept
        // somewhere that outlives it.
        TDataModProperties props;
        props.attachDataMod(&dm);
        props.SetDataLoadedType(2);   // "B", the first filter by name
    }
    // Another user adds a filter that sorts first: the index now points at it.
    dm.ExecSQL(QStringLiteral("INSERT INTO SearchQueries (QueryID, Name, SQL) VALUES ('{A}', 'A', 'SELECT PropertyID FROM Properties')"));
    // The index is set back to what the first module chose. With A now at 2, the index alone would
    // pick the wrong filter; matching by ID moves it to 3.
    DataLoadedFilterID = 2;
    TDataModProperties props;
    props.attachDataMod(&dm);
    EXPECT_EQ(DataLoadedFilterID, 3);
    EXPECT_EQ(DataLoadedType, 2);

    // An index past the end, with no known ID, falls back to all properties.
    dm.ExecSQL(QStringLiteral("DELETE FROM SearchQueries"));
    // No filters are left, so the valid indexes are 0 and 1, and 5 cannot be resolved by ID or by
    // position.
    DataLoadedFilterID = 5;
    TDataModProperties other;
    other.attachDataMod(&dm);
    EXPECT_EQ(DataLoadedFilterID, 0);
    EXPECT_EQ(DataLoadedType, 0);
}

// The list read ahead while the windows are made is the one the first
// refresh loads; a property added meanwhile is in it.
TEST_F(PropertyData, ListReadAheadIsTheRefreshedList)
{
    // Enough rows to be read in parts.
    dm.ExecSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12500) "
                              "INSERT INTO Properties (Caption, Price) SELECT 'Ahead ' || i, i * 10 FROM n"),
               {});
    props.RefreshPropertiesQuery(true);
    const QList<int> loaded = ids();
    ASSERT_EQ(loaded.size(), 12500);
    // The refresh that follows must give the same IDs in the same order as the normal load above,
    // with no row lost or doubled where the parts meet.
    props.ReadPropertyListAhead();
    props.RefreshPropertiesQuery(true);
    EXPECT_EQ(ids(), loaded);
    // Rows count from 0, so row 100 is the 101st property.
    EXPECT_EQ(props.list()->value(100, QStringLiteral("Caption")).toString(), QStringLiteral("Ahead 101"));
    // Here the row is added after reading ahead has begun. The refresh has to notice the change
    // and not present the earlier rows as current: 12501 IDs, with 20000 last.
    props.ReadPropertyListAhead();
    add(20000, QStringLiteral("Meanwhile"));
    props.RefreshPropertiesQuery(true);
    EXPECT_EQ(ids().size(), loaded.size() + 1);
    EXPECT_EQ(ids().last(), 20000);
}
