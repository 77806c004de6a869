// Lookup lists: values added, renamed and deleted with every record that
// uses them kept sound, on a real data location.
#include "EnquiryFixture.h"
#include "FrmDatabasePresets.h"
#include "LookupLists.h"
#include "VornException.h"

#include <QListWidget>
#include <QStackedWidget>
#include <QTableView>

namespace {

// Runs f and returns the message of the VornException it throws, or a null string when f returns
// normally. A test comparing the result with an expected text therefore fails both on a wrong
// message and on a refusal that never came.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VornException& e) {
        return e.message();
    }
    return {};
}

struct LookupListsTest : EnquiryFixture {
    // Table and column names cannot be bound as SQL parameters, so they come from the list
    // definition; the name is bound, so quotes in it need no escaping. The fixture's count serves
    // here to fetch one integer, the id, not a number of rows.
    int idOf(const LookupListDef& list, const QString& name)
    {
        return int(count(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :N").arg(list.idColumn, list.table, list.nameColumn),
                         {{QStringLiteral("N"), name}}));
    }
    // The table must belong to a lookup list: the found definition is dereferenced without a
    // check.
    int idOf(const QString& table, const QString& name) { return idOf(*FindLookupList(table), name); }
    // Gives the number of rows with this name rather than a yes or no, so that a test can tell a
    // missing value (0) from one stored once (1) or twice (2).
    qint64 named(const QString& table, const QString& name)
    {
        const LookupListDef& list = *FindLookupList(table);
        return count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :N").arg(list.table, list.nameColumn),
                     {{QStringLiteral("N"), name}});
    }
    // A row of the list's reference table naming id; returns its row id.
    qint64 addReference(const LookupListDef& list, int id, int n)
    {
        // PropertyEvents rows get an explicit id and a property; rows of the other reference
        // tables are made from the lookup id alone. n is used in this branch only and must differ
        // from call to call.
        if (list.refTable == QLatin1String("PropertyEvents"))
            dm.ExecSQL(QStringLiteral("INSERT INTO PropertyEvents (PropertyEventID, PropertyID, %1) VALUES (:N, 1, :ID)")
                           .arg(list.idColumn),
                       {{QStringLiteral("N"), n}, {QStringLiteral("ID"), id}});
        else
            dm.ExecSQL(QStringLiteral("INSERT INTO %1 (%2) VALUES (:ID)").arg(list.refTable, list.idColumn),
                       {{QStringLiteral("ID"), id}});
        // SQLite normally numbers a row without an explicit key one above the highest rowid, so
        // the maximum is the row just inserted. Nothing else may insert into the table between the
        // two statements.
        return count(QStringLiteral("SELECT MAX(rowid) FROM %1").arg(list.refTable));
    }
    // Keeps three outcomes apart: the text "<deleted>" when the row is gone, a null value when the
    // row stays but its reference was cleared, and otherwise the id it still names.
    QVariant referenceOf(const LookupListDef& list, qint64 rowid)
    {
        const auto rows = dm.DatabaseProperties()
                              .select(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = :R").arg(list.idColumn, list.refTable),
                                      {{QStringLiteral("R"), rowid}})
                              .rows;
        return rows.isEmpty() ? QVariant(QStringLiteral("<deleted>")) : rows.first().value(0);
    }
};

} // namespace

TEST_F(LookupListsTest, TheSixteenListsAndTheirReferenceRules)
{
    ASSERT_EQ(LookupLists().size(), 16);
    QStringList tabs;
    for (const LookupListDef& list : LookupLists()) {
        tabs << list.tab;
        // The value's name is put into the warning through %1; without the placeholder the user
        // would not see what is about to be deleted.
        EXPECT_TRUE(list.deleteWarning.contains(QStringLiteral("%1"))) << list.tab.toStdString();
        ASSERT_NE(list.query(dm), nullptr) << list.tab.toStdString();
    }
    // Pins the order as well as the names, so a list added or moved has to be entered here too.
    EXPECT_EQ(tabs, QStringList({"Ages", "Closing Events", "Enquiry sources", "Features", "Floors", "Image Subjects",
                                 "Inclusions", "Locations", "Markets", "Price Types", "Property Types", "Room Types",
                                 "Sale Methods", "Services", "Status", "Tenures"}));
}

TEST_F(LookupListsTest, AddRefusesEmptyAndDuplicateNamesAndStoresOddNamesExactly)
{
    // Blanks are trimmed before the check for emptiness, so three spaces count as no value.
    EXPECT_EQ(errorOf([&] { AddLookupValue(dm, "Markets", "Market", "   "); }),
              QStringLiteral("Unable to add value. Empty values are not allowed."));
    AddLookupValue(dm, "Markets", "Market", "  Café Quarter ");
    EXPECT_EQ(named("Markets", "Café Quarter"), 1);
    // The second spelling differs in É as well as in plain letters. SQLite's built-in NOCASE folds
    // only A to Z, so a duplicate check resting on that alone would let it in. The message quotes
    // the name as typed, trimmed, not the stored spelling.
    for (const char* clash : {"café quarter", "CAFÉ QUARTER", " Café Quarter"})
        EXPECT_EQ(errorOf([&] { AddLookupValue(dm, "Markets", "Market", QString::fromUtf8(clash)); }),
                  QStringLiteral("Unable to add value. Value \"%1\" already exists.").arg(QString::fromUtf8(clash).trimmed()));
    EXPECT_EQ(named("Markets", "Café Quarter"), 1);

    // Quotes, SQL, a column's own name and non-Latin letters are values like any other.
    const QStringList odd{"O'Brien \"Heights\"", "x'); DROP TABLE Markets--", "Market", "Москва", "東京"};
    for (const QString& name : odd) {
        AddLookupValue(dm, "Markets", "Market", name);
        EXPECT_EQ(named("Markets", name), 1) << name.toStdString();
    }
    // "Market" is a value, not the column: a second one is a duplicate.
    EXPECT_FALSE(errorOf([&] { AddLookupValue(dm, "Markets", "Market", "market"); }).isEmpty());
    // Longer than the column: cut to its 25 characters.
    AddLookupValue(dm, "Ages", "Age", QString(40, QLatin1Char('a')));
    EXPECT_EQ(named("Ages", QString(25, QLatin1Char('a'))), 1);
    // Only the lists' own tables and columns reach SQL.
    EXPECT_THROW(AddLookupValue(dm, "Markets; DELETE FROM Properties", "Market", "x"), EInternalError);
    EXPECT_THROW(AddLookupValue(dm, "Markets", "MarketID) VALUES (1); --", "x"), EInternalError);
}

TEST_F(LookupListsTest, RenameChecksNamesAndRenamesExactlyTheStoredValue)
{
    AddLookupValue(dm, "PropertyStatuses", "PropertyStatus", "Conditional");
    AddLookupValue(dm, "PropertyStatuses", "PropertyStatus", "Sold Subject");
    // This global list refers to statuses by their text, not by id, so a rename has to change the
    // entry here too or the setting would lose its status.
    StatusListNotEmphasized = {"For Sale", "Conditional"};

    // Trimmed, the new name equals the current one: no error is raised, and false says that
    // nothing was renamed.
    EXPECT_FALSE(RenameLookupValue(dm, "PropertyStatuses", "PropertyStatus", " Conditional ", "Conditional"));
    EXPECT_EQ(errorOf([&] { RenameLookupValue(dm, "PropertyStatuses", "PropertyStatus", "  ", "Conditional"); }),
              QStringLiteral("Unable to rename. Empty values are not allowed."));
    // The clash is with the other status, "Sold Subject", and is found although the letter case
    // differs.
    EXPECT_EQ(errorOf([&] { RenameLookupValue(dm, "PropertyStatuses", "PropertyStatus", "sold subject", "Conditional"); }),
              QStringLiteral("Unable to rename. Value already exists."));
    // Another letter case of itself is no clash.
    EXPECT_TRUE(RenameLookupValue(dm, "PropertyStatuses", "PropertyStatus", "CONDITIONAL", "Conditional"));
    // The entry is replaced in its place; "For Sale" and the order stay as they were.
    EXPECT_EQ(StatusListNotEmphasized, QStringList({"For Sale", "CONDITIONAL"}));
    // To a column's name and to text with quotes: really renamed.
    EXPECT_TRUE(RenameLookupValue(dm, "PropertyStatuses", "PropertyStatus", "PropertyStatus", "CONDITIONAL"));
    // SQLite can read a double-quoted word as a column name, so a rename that pasted the text into
    // its SQL could compare the column with itself. The count shows that the text itself was
    // stored.
    EXPECT_EQ(named("PropertyStatuses", "PropertyStatus"), 1);
    EXPECT_TRUE(RenameLookupValue(dm, "PropertyStatuses", "PropertyStatus", "Let \"agreed\" 'today'", "PropertyStatus"));
    EXPECT_EQ(named("PropertyStatuses", "Let \"agreed\" 'today'"), 1);
    EXPECT_EQ(StatusListNotEmphasized, QStringList({"For Sale", "Let \"agreed\" 'today'"}));
    // Gone meanwhile (another copy deleted it): nothing renamed, no success claimed.
    EXPECT_FALSE(RenameLookupValue(dm, "PropertyStatuses", "PropertyStatus", "New name", "No such status"));
    // A rename that matches no row must not fall back to adding the new name.
    EXPECT_EQ(named("PropertyStatuses", "New name"), 0);
}

TEST_F(LookupListsTest, DeletingAValueClearsOrDeletesEveryReferenceToItOnly)
{
    // Source of the PropertyEvents ids: the first list takes 101 and 102, and every further list
    // the next two.
    int n = 100;
    for (const LookupListDef& list : LookupLists()) {
        SCOPED_TRACE(list.tab.toStdString());
        // The names must fit the list's name column: a longer one would be stored cut, and idOf
        // would then look for the full text in vain.
        AddLookupValue(dm, list.table, list.nameColumn, QStringLiteral("Gone ") + list.tab);
        AddLookupValue(dm, list.table, list.nameColumn, QStringLiteral("Kept ") + list.tab);
        const int gone = idOf(list, QStringLiteral("Gone ") + list.tab);
        const int kept = idOf(list, QStringLiteral("Kept ") + list.tab);
        ASSERT_GT(gone, 0);
        const qint64 goneRef = addReference(list, gone, ++n);
        // Both references exist before the deletion, so a statement that forgot to restrict itself
        // to the deleted id would damage this one and be noticed below.
        const qint64 keptRef = addReference(list, kept, ++n);
        DeleteLookupValue(dm, list, gone);
        EXPECT_EQ(named(list.table, QStringLiteral("Gone ") + list.tab), 0);
        EXPECT_EQ(named(list.table, QStringLiteral("Kept ") + list.tab), 1);
        // Lists with the DeleteLinks rule lose the whole referencing row; for the others the row
        // stays and only its lookup id becomes null.
        if (list.rule == LookupListDef::DeleteLinks)
            EXPECT_EQ(referenceOf(list, goneRef), QVariant(QStringLiteral("<deleted>")));
        else
            EXPECT_TRUE(referenceOf(list, goneRef).isNull());
        EXPECT_EQ(referenceOf(list, keptRef).toInt(), kept);
    }
}

TEST_F(LookupListsTest, DeletingAMarketOrLocationAlsoLeavesTheEnquiries)
{
    AddLookupValue(dm, "Markets", "Market", "Old Town");
    AddLookupValue(dm, "Locations", "Location", "Riverside");
    AddLookupValue(dm, "Locations", "Location", "Hillside");
    const int market = idOf("Markets", "Old Town");
    const int river = idOf("Locations", "Riverside");
    const int hill = idOf("Locations", "Hillside");
    // The enquiry matches by location and by market, and its choices are stored as rows in two
    // link tables. These are references besides the one table each list definition names, so they
    // need a test of their own.
    addEnquiry(1, 0, {{QStringLiteral("MatchLocations"), 1}, {QStringLiteral("MatchMarkets"), 1}});
    for (const auto& [table, column, id] : {std::tuple{"EnquiryMarkets", "MarketID", market},
                                            std::tuple{"EnquiryLocations", "LocationID", river},
                                            std::tuple{"EnquiryLocations", "LocationID", hill}})
        dm.ExecSQL(QStringLiteral("INSERT INTO %1 (EnquiryID, %2) VALUES (1, :ID)").arg(table, column),
                   {{QStringLiteral("ID"), id}});
    // Property 7 uses both values, so each deletion below can be seen to clear its own column
    // while the property stays.
    addProperty({7, {}, {}, {}, {}, market, river});

    DeleteLookupValue(dm, *FindLookupList("Locations"), river);
    EXPECT_EQ(count("SELECT COUNT(*) FROM EnquiryLocations WHERE LocationID = :ID", {{"ID", river}}), 0);
    // Hillside is linked to the same enquiry: removing all of the enquiry's locations instead of
    // just the deleted one would fail here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM EnquiryLocations WHERE LocationID = :ID", {{"ID", hill}}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Properties WHERE PropertyID = 7 AND LocationID IS NULL"), 1);
    DeleteLookupValue(dm, *FindLookupList("Markets"), market);
    EXPECT_EQ(count("SELECT COUNT(*) FROM EnquiryMarkets"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Properties WHERE PropertyID = 7 AND MarketID IS NULL"), 1);
}

TEST_F(LookupListsTest, FloorsKeepTheirLevelAndAreRenamedByBoundValues)
{
    AddLookupValue(dm, "Floors", "Floor", "Mezzanine");
    const int id = idOf("Floors", "Mezzanine");
    // The general add knows only the name, so a new floor has no level until UpdateFloorType sets
    // one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Floors WHERE FloorID = :ID AND Level IS NULL", {{"ID", id}}), 1);
    EXPECT_TRUE(UpdateFloorType(dm, id, "  Floor \"half\" ", -2));
    // Looks the floor up by its trimmed name with the quotes intact, and reads its level through
    // count; -2 shows that levels below zero are stored as given.
    EXPECT_EQ(count("SELECT Level FROM Floors WHERE Floor = :N", {{"N", "Floor \"half\""}}), -2);
    // No floor has this id, so the update reports false instead of success.
    EXPECT_FALSE(UpdateFloorType(dm, 99999, "Nowhere", 1));
}

TEST_F(LookupListsTest, EditorAddsRenamesAndDeletesThroughItsPages)
{
    // Answers must be queued before the call that asks for them; the prompts also record what was
    // asked, which the checks below read.
    ScopedScriptedPrompts scripted;
    AddLookupValue(dm, "Features", "Feature", "Orchard");
    addProperty({3});
    dm.ExecSQL("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (3, :F)", {{"F", idOf("Features", "Orchard")}});
    // Noted before the form exists, because showing the Features page opens this query. The inner
    // block destroys the form, so the last check can tell whether the query was put back as it
    // was.
    const bool featuresOpen = dm.QueryAvailableFeatures->isOpen();
    {
        TFormDatabasePresets form(dm);
        form.show();
        form.showList("Features");
        QListWidget* features = form.valueList("Features");
        ASSERT_NE(features, nullptr);
        const int listed = features->count();
        EXPECT_EQ(listed, count("SELECT COUNT(*) FROM Features"));
        EXPECT_TRUE(dm.QueryAvailableFeatures->isOpen());

        scripted->queueText("  Pool ");
        form.AddValue();
        ASSERT_EQ(scripted->textRecords().size(), 1u);
        EXPECT_EQ(scripted->textRecords()[0].request.caption, QStringLiteral("Add Feature"));
        EXPECT_EQ(scripted->textRecords()[0].request.prompt, QStringLiteral("Feature name"));
        EXPECT_EQ(form.currentValue(), QStringLiteral("Pool"));
        // A value just added is used by no property yet, so the caller has nothing to reload; the
        // rename below does set the flag.
        EXPECT_FALSE(form.PropertiesChanged);

        // A duplicate is refused through the error box; the list stays.
        scripted->queueText("pool");
        // AddValue lets the refusal out as an exception; this wrapper turns it into the error box
        // whose text is checked next.
        RunShowingErrors([&] { form.AddValue(); });
        EXPECT_TRUE(scripted->texts().contains(QStringLiteral("Unable to add value. Value \"pool\" already exists.")));
        EXPECT_EQ(features->count(), listed + 1);

        ASSERT_TRUE(form.selectValue("Orchard"));
        scripted->queueText("Orchards");
        form.RenameValue();
        EXPECT_EQ(scripted->textRecords().back().request.initialText, QStringLiteral("Orchard"));
        EXPECT_EQ(form.currentValue(), QStringLiteral("Orchards"));
        EXPECT_TRUE(form.PropertiesChanged);

        scripted->queueAnswer(PromptCancel);
        form.DeleteValue();
        // Cancel leaves the value in place and still selected, so the second DeleteValue asks
        // about the same one.
        EXPECT_EQ(named("Features", "Orchards"), 1);
        scripted->queueAnswer(PromptOk);
        form.DeleteValue();
        EXPECT_EQ(scripted->records().back().request.text,
                  QStringLiteral("Are you sure you want to delete the Orchards feature? The feature will also be deleted "
                                 "from EVERY property."));
        EXPECT_EQ(named("Features", "Orchards"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM PropertyFeatures WHERE PropertyID = 3"), 0);
        // Back to the starting count: Pool was added and Orchards deleted, while the rename
        // changed no number.
        EXPECT_EQ(features->count(), listed);

        // Floors: the new floor is selected in the grid, found ignoring case.
        form.showList("Floors");
        scripted->queueText("roof terrace");
        form.AddValue();
        EXPECT_EQ(form.currentValue(), QStringLiteral("roof terrace"));
        EXPECT_NE(form.floorsGrid()->model()->rowCount(), 0);
        form.accept();
    }
    EXPECT_EQ(dm.QueryAvailableFeatures->isOpen(), featuresOpen);
}
