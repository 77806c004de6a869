/*
 * Drives the search filter window, its query builder and the checks on stored SQL against a real
 * database. A query composed in the builder becomes SQL plus a definition, both kept in a
 * SearchQueries row; the property list later runs the SQL, and the builder is refilled from the
 * definition. Saving happens when the focus leaves a filter, when the window closes or through
 * SaveSearchFilter(), and FilterModified tells whether the builder holds unsaved changes. Tests
 * therefore compare three places: the window, the prompts it raised and the row read back from the
 * database.
 */
#include "FrmEditSearchFilters.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmPropertiesGridView.h"
#include "Globals.h"
#include "PromptService.h"
#include "QueryBuilderPanel.h"
#include "StoredQuery.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Fixture with four properties and helpers to seed, open and read back filters. The window is
// declared after the data module, so it would be destroyed before it in any case.
struct SearchFilters : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    std::unique_ptr<TFormEditSearchFilters> window;

    void SetUp() override
    {
        // A global that another test may have changed; it is set before the window is built so
        // that its buttons start in a known state.
        DebugMode = false;
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected());
        // Odd IDs get "O'Neill Town" and even ones "Bath", with prices from 100000 to 400000. A
        // filter on the first town must therefore find 1 and 3, and the apostrophe tests the
        // quoting on the way.
        for (int i = 1; i <= 4; ++i)
            dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, City, Price) VALUES (:I, :C, :P)"),
                       {{QStringLiteral("I"), i}, {QStringLiteral("C"), i % 2 ? QStringLiteral("O'Neill Town") : QStringLiteral("Bath")},
                        {QStringLiteral("P"), i * 100000}});
    }
    // The window goes while the database is still open, since closing it may store a filter.
    void TearDown() override { window.reset(); }
    // Writes a filter directly, bypassing the window, so a test can also plant empty or unreadable
    // definitions. Call it before open(), which reads the list.
    void row(const QString& id, const QString& name, const QString& sql, const QByteArray& settings)
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO SearchQueries (QueryID, Name, SQL, QuerySettings) VALUES (:I, :N, :S, :Q)"),
                   {{QStringLiteral("I"), id}, {QStringLiteral("N"), name}, {QStringLiteral("S"), sql}, {QStringLiteral("Q"), settings}});
    }
    // Events are processed once after show() so that layout and queued work are done before a test
    // looks at the window.
    TFormEditSearchFilters* open()
    {
        window = std::make_unique<TFormEditSearchFilters>();
        window->show();
        QApplication::processEvents();
        return window.get();
    }
    // Reads straight from the table, sorted by name, so index 0 is the alphabetically first filter
    // and not the one inserted first.
    SqlRows stored() { return dm.DatabaseProperties().select(QStringLiteral("SELECT * FROM SearchQueries ORDER BY Name")); }
    // The smallest useful query: one equality condition on the root group.
    static QbQuery cityIs(const QString& city)
    {
        QbQuery q;
        q.root.conditions << QbCondition{"Town/City", QbOperator::Equal, {city}};
        return q;
    }
};

} // namespace

TEST_F(SearchFilters, WindowListsTheFiltersAndLoadsTheFirstIntoTheBuilder)
{
    // SQL and definition come from the same query, so the text the builder generates after loading
    // can be compared with the stored SQL.
    const StoredQuery q = MakeStoredQuery(cityIs(QStringLiteral("Bath")));
    row(QStringLiteral("{B}"), QStringLiteral("Bath homes"), q.sql, q.definition.toUtf8());
    row(QStringLiteral("{A}"), QStringLiteral("All of them"), QString(), QByteArray());
    TFormEditSearchFilters* w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Data Loaded Filters"));
    EXPECT_EQ(w->ButtonNew->toolTip(), QStringLiteral("Create a new filter"));
    EXPECT_EQ(w->ButtonDelete->toolTip(), QStringLiteral("Delete selected filter"));
    EXPECT_EQ(w->ButtonRename->toolTip(), QStringLiteral("Rename filter"));
    EXPECT_FALSE(w->ButtonShowSQL->isVisible());
    EXPECT_TRUE(w->isSizeGripEnabled());
    ASSERT_EQ(w->filterCount(), 2);
    // "All of them" was inserted last but sorts first, so it gets the focus. Its empty definition
    // gives a builder without conditions.
    EXPECT_EQ(w->focusedFilter().Name, QStringLiteral("All of them"));
    EXPECT_FALSE(w->QueryPanel->hasConditions());
    // Filling the builder must not count as an edit, or merely walking through the list would
    // rewrite the rows.
    EXPECT_FALSE(w->FilterModified);
    w->VirtualStringTree->setCurrentIndex(w->VirtualStringTree->model()->index(1, 0));
    EXPECT_EQ(w->focusedFilter().Name, QStringLiteral("Bath homes"));
    EXPECT_EQ(w->QueryPanel->generateSQL(), q.sql);
    EXPECT_FALSE(w->FilterModified);
}

// Follows one filter all the way: created, composed, stored by moving to another filter, and
// finally used to fill the property list.
TEST_F(SearchFilters, ComposedFilterIsStoredWhenTheFocusLeavesAndLoadsThePropertyList)
{
    TFormEditSearchFilters* w = open();
    EXPECT_FALSE(w->QueryPanel->isEnabled());   // no filter yet
    w->ButtonNew->click();
    ASSERT_EQ(w->filterCount(), 1);
    // A copy, because the focus moves to the second filter below and the ID of the first is needed
    // again for the property list.
    const TNodeFilterData created = w->focusedFilter();
    EXPECT_EQ(created.Name, QStringLiteral("Unnamed"));
    // The ID is a GUID in braces with upper-case hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                    .match(created.QueryID).hasMatch())
        << created.QueryID.toStdString();
    EXPECT_TRUE(w->QueryPanel->isEnabled());
    w->QueryPanel->setQuery(cityIs(QStringLiteral("O'Neill Town")));
    EXPECT_TRUE(w->FilterModified);
    w->ButtonNew->click();   // stores the first, then makes a second
    SqlRows rows = stored();
    ASSERT_EQ(rows.size(), 2);
    const QString sql = rows.value(0, QStringLiteral("SQL")).toString();
    // The apostrophe is doubled inside the literal: O'Neill becomes 'O''Neill Town'.
    EXPECT_TRUE(sql.contains(QStringLiteral("Properties.City = 'O''Neill Town'"))) << sql.toStdString();
    EXPECT_FALSE(sql.contains(QLatin1Char('"')));
    // The stored definition, read back and turned into SQL again, must give the stored SQL;
    // otherwise the builder would show another query than the list runs.
    EXPECT_EQ(KDBStructure::querySql(KDBStructure::queryFromDefinition(
                  QString::fromUtf8(rows.value(0, QStringLiteral("QuerySettings")).toByteArray()))),
              sql);

    // The property list runs it.
    DataLoadedType = 0;
    TDataModProperties props;
    // Attached before use, as the list is read through this data module; the next check makes sure
    // the global pointer leads to this instance.
    props.attachDataMod(&dm);
    ASSERT_EQ(DataModProperties, &props);
    // Filters are chosen by their index in the data-loaded list, so the ID is translated first.
    DataModProperties->SetDataLoadedType(DataModProperties->dataLoadedIndexOfQuery(created.QueryID));
    DataModProperties->RefreshPropertiesQuery(true);
    QList<int> ids = DataModProperties->GetDisplayedPropertyIDs();
    // Sorted because the test is about which properties are found, not their order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{1, 3}));
}

// A query that cannot be stored must leave the old row as it was, whether the save is asked for
// directly or comes from closing the window.
TEST_F(SearchFilters, InvalidOrEmptyQueriesAreNotStoredAndTheRowStays)
{
    const StoredQuery q = MakeStoredQuery(cityIs(QStringLiteral("Bath")));
    row(QStringLiteral("{B}"), QStringLiteral("Bath homes"), q.sql, q.definition.toUtf8());
    TFormEditSearchFilters* w = open();
    // Removing the conditions is an edit, so the save is attempted. The message ends right after
    // "SQL:" because there is no SQL to show.
    w->QueryPanel->clearConditions();
    EXPECT_TRUE(w->FilterModified);
    w->SaveSearchFilter();
    EXPECT_EQ((*prompts).texts(), QStringList{QStringLiteral("Query is not valid and will not be saved.\r\nSQL:\r\n")});
    EXPECT_EQ(stored().value(0, QStringLiteral("SQL")).toString(), q.sql);

    // A value that does not fit its field is reported and nothing is stored.
    (*prompts).clear();
    QueryBuilderCondition* c = w->QueryPanel->rootGroup()->addCondition();
    c->fieldCombo()->setCurrentIndex(c->fieldCombo()->findText(QStringLiteral("Price")));
    // Put unquoted into the SQL, this text would end the condition and start a second statement.
    // The Price field takes numbers, so it is refused before any SQL is built from it.
    static_cast<QLineEdit*>(c->valueEditors().first())->setText(QStringLiteral("1); DELETE FROM Properties; --"));
    // Closing tries to save too, and exactly one message shows that the failure is not reported
    // twice.
    w->close();
    ASSERT_EQ((*prompts).texts().size(), 1);
    EXPECT_TRUE((*prompts).texts().first().contains(QStringLiteral("is not a valid number")));
    EXPECT_EQ(stored().value(0, QStringLiteral("SQL")).toString(), q.sql);
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Properties")), 4);
}

// Checking a statement must neither accept nor execute one that writes. The counts of four
// properties before and after show that nothing ran.
TEST_F(SearchFilters, WritingSqlIsNeverValidAndNeverRuns)
{
    // The fourth entry begins with a harmless SELECT, so looking at the first word alone would let
    // the DELETE behind it pass.
    for (const char* sql : {"DELETE FROM Properties", "UPDATE Properties SET Price = 0", "DROP TABLE Properties",
                            "SELECT * FROM Properties; DELETE FROM Properties", "INSERT INTO Agency DEFAULT VALUES"}) {
        EXPECT_FALSE(dm.IsValidSQL(QString::fromLatin1(sql))) << sql;
        EXPECT_FALSE(CheckStoredQuerySQL(dm.DatabaseProperties(), QString::fromLatin1(sql))) << sql;
    }
    EXPECT_TRUE(dm.IsValidSQL(QStringLiteral("SELECT Properties.* FROM Properties")));
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Properties")), 4);
    // The column name is matched without regard to case. A second column, or a statement that is
    // no SELECT, makes the answer false.
    EXPECT_TRUE(IsPropertyIDOnlyQuery(dm.DatabaseProperties(), QStringLiteral("SELECT Properties.propertyid FROM Properties")));
    EXPECT_FALSE(IsPropertyIDOnlyQuery(dm.DatabaseProperties(), QStringLiteral("SELECT PropertyID, City FROM Properties")));
    EXPECT_FALSE(IsPropertyIDOnlyQuery(dm.DatabaseProperties(), QStringLiteral("DELETE FROM Properties")));
}

// A definition the builder cannot parse is reported once on opening, and the row survives byte for
// byte although the builder shows nothing.
TEST_F(SearchFilters, UnreadableDefinitionsOpenAnEmptyBuilderWithAMessageAndKeepTheRow)
{
    row(QStringLiteral("{C}"), QStringLiteral("Corrupt"), QStringLiteral("SELECT * FROM Properties"), QByteArray("[old format]\nx=1"));
    TFormEditSearchFilters* w = open();
    ASSERT_EQ((*prompts).texts().size(), 1);
    EXPECT_EQ((*prompts).texts().first(),
              QStringLiteral("The filter \"Corrupt\" cannot be shown in the query builder. The filter definition is not valid."));
    EXPECT_FALSE(w->QueryPanel->hasConditions());
    // This is what protects the row: an empty builder marked as modified would try to save on
    // close.
    EXPECT_FALSE(w->FilterModified);
    w->close();
    EXPECT_EQ(stored().value(0, QStringLiteral("QuerySettings")).toByteArray(), QByteArray("[old format]\nx=1"));
    EXPECT_EQ(stored().value(0, QStringLiteral("SQL")).toString(), QStringLiteral("SELECT * FROM Properties"));
}

TEST_F(SearchFilters, RenameBindsTheNameAndBlanksKeepTheOldOne)
{
    row(QStringLiteral("{A}"), QStringLiteral("First"), QString(), QByteArray());
    TFormEditSearchFilters* w = open();
    auto* model = static_cast<QStandardItemModel*>(w->VirtualStringTree->model());
    // Setting the item text has the same effect as editing in the tree. A name of blanks is put
    // back to the old one in the list and never reaches the table.
    model->item(0)->setText(QStringLiteral("   "));
    EXPECT_EQ(model->item(0)->text(), QStringLiteral("First"));
    EXPECT_EQ(stored().value(0, QStringLiteral("Name")).toString(), QStringLiteral("First"));
    // Quotes, a semicolon and a comment marker have to arrive as plain text, which works if the
    // name is bound as a parameter.
    const QString evil = QStringLiteral("O'Neill \"best\"; DROP TABLE SearchQueries; --");
    // Two blanks in front and one behind are trimmed, while the blanks inside the name stay.
    model->item(0)->setText(QStringLiteral("  ") + evil + QStringLiteral(" "));
    EXPECT_EQ(stored().value(0, QStringLiteral("Name")).toString(), evil);
    EXPECT_EQ(w->focusedFilter().Name, evil);
}

// Answers are queued before the click, because the question is asked and answered within it.
TEST_F(SearchFilters, DeleteAsksMovesTheFocusAndTheLastLeavesTheBuilderOff)
{
    row(QStringLiteral("{A}"), QStringLiteral("A"), QString(), QByteArray());
    row(QStringLiteral("{B}"), QStringLiteral("B"), QString(), QByteArray());
    TFormEditSearchFilters* w = open();
    (*prompts).queueAnswer(PromptNo);
    w->ButtonDelete->click();
    EXPECT_EQ((*prompts).texts().last(), QStringLiteral("Are you sure you want to delete the \"A\" search filter?"));
    EXPECT_EQ(stored().size(), 2);
    (*prompts).queueAnswer(PromptYes);
    w->ButtonDelete->click();
    EXPECT_EQ(stored().size(), 1);
    // After A is deleted the focus passes to the remaining filter, so the next click deletes B
    // without a new selection.
    EXPECT_EQ(w->focusedFilter().Name, QStringLiteral("B"));
    (*prompts).queueAnswer(PromptYes);
    w->ButtonDelete->click();
    EXPECT_EQ(stored().size(), 0);
    // With the list empty, focusedFilter() returns an entry without an ID, and the builder is
    // disabled as it has nothing to edit.
    EXPECT_TRUE(w->focusedFilter().QueryID.isEmpty());
    EXPECT_FALSE(w->QueryPanel->isEnabled());
    (*prompts).clear();
    // Without a filter the button just reports that; no question is asked, so no answer is queued.
    w->ButtonDelete->click();
    EXPECT_EQ((*prompts).texts(), QStringList{QStringLiteral("No filter selected.")});
}

TEST_F(SearchFilters, AFilterDeletedByAnotherCopyIsReportedNotRecreated)
{
    row(QStringLiteral("{A}"), QStringLiteral("Gone"), QString(), QByteArray());
    TFormEditSearchFilters* w = open();
    // Gives the window something to save before the row disappears underneath it.
    w->QueryPanel->setQuery(cityIs(QStringLiteral("Bath")));
    dm.ExecSQL(QStringLiteral("DELETE FROM SearchQueries"));
    w->SaveSearchFilter();
    EXPECT_EQ((*prompts).texts(), QStringList{QStringLiteral("The search filter \"Gone\" was deleted by another user.")});
    // The save must not insert the filter again. It drops out of the window's list too, so both
    // counts end at 0.
    EXPECT_EQ(stored().size(), 0);
    EXPECT_EQ(w->filterCount(), 0);
}

TEST_F(SearchFilters, BuilderFilesRoundTripAndRefuseForeignFiles)
{
    QueryBuilderPanel panel;
    // Letters outside ASCII show whether the file keeps its text encoding.
    QbQuery q = cityIs(QStringLiteral("Ærø"));
    QbGroup g;
    // A nested group joined by OR inside the root, with a range and a list value, so the file has
    // to keep nesting and values of several kinds.
    g.matchAll = false;
    g.conditions << QbCondition{"Bedrooms", QbOperator::Between, {2, 4}} << QbCondition{"Status", QbOperator::InList, {"Available", "Let"}};
    q.root.groups.push_back(g);
    q.propertyIDOnly = true;
    panel.setQuery(q);
    EXPECT_EQ(panel.query().root.groups.size(), 1u);
    EXPECT_EQ(panel.generateSQL(), KDBStructure::querySql(q));
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/filter.vsf");
    panel.saveToFile(file);
    QueryBuilderPanel other;
    int changes = 0;
    // Counts the notifications: loading a file replaces many conditions but should announce one
    // change, not one for each condition.
    QObject::connect(&other, &QueryBuilderPanel::changed, [&] { ++changes; });
    other.loadFromFile(file);
    EXPECT_EQ(other.generateSQL(), panel.generateSQL());
    EXPECT_TRUE(other.propertyIDOnly());
    EXPECT_EQ(changes, 1);
    const QString before = other.generateSQL();
    // Overwrites the same file with bytes that are no filter.
    QFile bad(file);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\x01\x02 not a filter");
    bad.close();
    // Loading has to fail before the panel is touched, so the query from the good file is still
    // there afterwards.
    EXPECT_THROW(other.loadFromFile(file), VornException);
    EXPECT_EQ(other.generateSQL(), before);
    other.clearConditions();
    EXPECT_FALSE(other.hasConditions());
}

TEST_F(SearchFilters, EachFieldOffersOnlyItsOperatorsAndATypedEditor)
{
    QueryBuilderPanel panel;
    // Needed for the fields that fill their value list from the database, such as Town/City below.
    panel.setConnection(&dm.DatabaseProperties());
    QueryBuilderCondition* c = panel.rootGroup()->addCondition();
    // Runs through the whole field table: changing the field must rebuild the operator combo with
    // that field's operators, in the same order.
    for (const QbFieldDef& f : KDBStructure::fields()) {
        c->fieldCombo()->setCurrentIndex(c->fieldCombo()->findText(f.caption));
        ASSERT_EQ(c->operatorCombo()->count(), f.operators.size()) << f.caption.toStdString();
        for (int i = 0; i < f.operators.size(); ++i)
            EXPECT_EQ(c->operatorCombo()->itemData(i).toInt(), int(f.operators[i]));
    }
    c->fieldCombo()->setCurrentIndex(c->fieldCombo()->findText(QStringLiteral("Received")));
    // The editors are replaced when the field or operator changes, so they are fetched anew before
    // each check and no pointer is kept.
    EXPECT_TRUE(c->valueEditors().first()->inherits("QDateEdit"));
    c->operatorCombo()->setCurrentIndex(c->operatorCombo()->findData(int(QbOperator::Between)));
    EXPECT_EQ(c->valueEditors().size(), 3);   // from, "and", to
    c->operatorCombo()->setCurrentIndex(c->operatorCombo()->findData(int(QbOperator::IsNull)));
    EXPECT_TRUE(c->valueEditors().isEmpty());
    c->fieldCombo()->setCurrentIndex(c->fieldCombo()->findText(QStringLiteral("Town/City")));
    auto* city = qobject_cast<QComboBox*>(c->valueEditors().first());
    ASSERT_TRUE(city);
    EXPECT_GE(city->findText(QStringLiteral("O'Neill Town")), 0);   // from the field's list query
    // Equality takes one value from a plain combo; a list takes several, so the same field
    // switches to a combo with check boxes.
    c->operatorCombo()->setCurrentIndex(c->operatorCombo()->findData(int(QbOperator::InList)));
    EXPECT_TRUE(c->valueEditors().first()->inherits("CheckComboBox"));
    c->fieldCombo()->setCurrentIndex(c->fieldCombo()->findText(QStringLiteral("Promote")));
    EXPECT_EQ(qobject_cast<QComboBox*>(c->valueEditors().first())->itemText(0), QStringLiteral("True"));
    // A boolean field starts on its first entry, "True", so the condition has a value without any
    // input.
    EXPECT_EQ(c->condition().values, QVariantList{true});
}

TEST_F(SearchFilters, MainWindowOpensTheWindowAndRefillsTheDataLoadedBoxes)
{
    TFormMain form;
    form.show();
    QApplication::processEvents();
    QAction* a = form.action(QStringLiteral("ActionEditSearchFilters"));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->isEnabled());
    bool sawWindow = false;
    // Queued because trigger() does not return until the filter window closes. The lambda runs in
    // the event loop of that window, adds a filter and closes it; without the close the test would
    // hang.
    QMetaObject::invokeMethod(&form, [&] {
        sawWindow = FormEditSearchFilters != nullptr;
        if (FormEditSearchFilters) {
            FormEditSearchFilters->ButtonNew->click();
            FormEditSearchFilters->close();
        }
    }, Qt::QueuedConnection);
    a->trigger();
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(FormEditSearchFilters, nullptr);
    ASSERT_TRUE(FormPropertiesGridView);
    // The new filter comes after two other entries, so it is item 2 of 3. This shows the box was
    // filled again after the window closed.
    EXPECT_EQ(FormPropertiesGridView->ComboDataLoaded->count(), 3);
    EXPECT_EQ(FormPropertiesGridView->ComboDataLoaded->itemText(2), QStringLiteral("Unnamed"));
}

// Shrinks the window to its minimum size and checks that no control of the row is cut off or
// squeezed.
TEST_F(SearchFilters, AtItsSmallestSizeEveryControlOfTheResultRowFits)
{
    const StoredQuery q = MakeStoredQuery(cityIs(QStringLiteral("Bath")));
    row(QStringLiteral("{B}"), QStringLiteral("Bath homes"), q.sql, q.definition.toUtf8());
    TFormEditSearchFilters* w = open();
    w->show();
    w->resize(w->minimumSize());
    QApplication::processEvents();
    // From here on this local hides the fixture's row() helper, so filters have to be added above
    // it.
    QList<QWidget*> row;
    for (QCheckBox* b : w->findChildren<QCheckBox*>())
        if (b->text() == QStringLiteral("Descending"))
            row << b;
    // Finding the check box by its caption must give exactly one hit, or the loop below could pass
    // without looking at it.
    ASSERT_EQ(row.size(), 1);
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisible())
            row << b;
    for (QWidget* c : row) {
        // Coordinates are mapped to the window, since the controls may sit in nested containers
        // and their own positions are relative to those.
        const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
        EXPECT_TRUE(w->rect().contains(r)) << c->objectName().toStdString() << " " << c->metaObject()->className();
        // Lying inside the window is not enough: a layout short of space can also press a control
        // below the width its text needs.
        EXPECT_GE(c->width(), c->minimumSizeHint().width()) << c->objectName().toStdString();
    }
}
