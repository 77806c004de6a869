/*
 * Runs the search panel inside a main window against a small temporary database of four contacts
 * and five properties. SetUp resets the global settings and fills the tables first; a test then
 * calls start() to build the window, fills in panel controls and clicks or sends a key. The
 * outcome is read from the displayed property IDs, from globals such as DataLoadedType and from
 * the messages the scripted prompts collected. Rows and criteria are chosen together, so changing
 * a row in SetUp can change the expected lists further down.
 */
#include "FrmSearch.h"

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmPropertiesGridView.h"
#include "Globals.h"
#include "PromptService.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order, so the window would go before the data module, and the
// data module before the location its database lives in. Keep that order when adding members.
struct SearchPanel : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    std::unique_ptr<TFormMain> form;

    void SetUp() override
    {
        // These globals outlive a test, so they are put back before each one. The defaults must be
        // set before start(), because the tests expect the new panel to show them.
        DataLoadedFilterID = 0;
        DataLoadedType = 0;
        SearchPanelVisible = true;
        DefaultMinPrice = 50000;
        DefaultMaxPrice = 250000;
        DefaultMinBedrooms = 1;
        DefaultMaxBedrooms = 4;
        // This is an index into the list of small area units; the first test expects the unit box
        // to open on index 1 because of it.
        UnitAreaSmallDefaultID = 1;
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected());
        // The names cover hard cases for the owner search: a quote, a plain name, letters outside
        // ASCII that need case folding, and the SQL wildcards % and _.
        contact(1, QStringLiteral("O'Neill"));
        contact(2, QStringLiteral("Smith"));
        contact(3, QStringLiteral("ærø"));
        contact(4, QStringLiteral("100%_done"));
        // ID, market (1 For Sale, 2 To Let), owner, price, bedrooms, floor area in square metres
        add(1, 1, 1, 100000, 2, 80);
        add(2, 2, 2, 200000, 3, 120);
        add(3, 1, 3, 300000, 4, 200);
        add(4, 2, 4, 400000, 5, 50);
        // The largest 32-bit signed integer as an ID. Its low price and area keep it out of the
        // price and floor area cases, while its owner Smith puts it in the owner ones.
        add(2147483647, 1, 2, 10, 1, 10);
    }
    void TearDown() override
    {
        // The window goes first, while the data module still exists. The service table is emptied
        // after that, so nothing registered for this window is left for the next test.
        form.reset();
        mainWindowServices() = {};
    }
    void contact(int id, const QString& last)
    {
        // Names are bound as parameters, which lets O'Neill go in without escaping the quote.
        dm.ExecSQL(QStringLiteral("INSERT INTO Contacts (ContactID, LastName) VALUES (:I, :L)"),
                   {{QStringLiteral("I"), id}, {QStringLiteral("L"), last}});
    }
    void add(int id, int market, int owner, int price, int beds, double area)
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, MarketID, VendorID, Price, NumBedrooms, FloorAreaSIValue) "
                                  "VALUES (:I, :M, :O, :P, :B, :A)"),
                   {{QStringLiteral("I"), id}, {QStringLiteral("M"), market}, {QStringLiteral("O"), owner},
                    {QStringLiteral("P"), price}, {QStringLiteral("B"), beds}, {QStringLiteral("A"), area}});
    }
    // Builds and shows the window, then handles pending events so that start-up work queued there
    // is done before a test looks. The returned panel is borrowed: use it only while form is
    // alive.
    TFormSearch* start()
    {
        form = std::make_unique<TFormMain>();
        form->show();
        QApplication::processEvents();
        return FormSearch;
    }
    QList<int> shown() const
    {
        // Sorting takes the grid's own order out of the comparison, so expected lists must be
        // written in ascending order.
        QList<int> ids = DataModProperties->GetDisplayedPropertyIDs();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    int propertyCount() { return dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Properties")); }
};

} // namespace

TEST_F(SearchPanel, ControlsAreFilledFromTheListsAndClearedToTheDefaults)
{
    TFormSearch* s = start();
    ASSERT_TRUE(s);
    EXPECT_TRUE(form->isSearchPanelShown());
    // findText gives -1 for a missing entry, so any index from 0 up means the market was loaded.
    EXPECT_TRUE(s->cxCheckComboSearchMarket->findText(QStringLiteral("To Let")) >= 0);
    EXPECT_GT(s->cxCheckComboSearchStatus->count(), 0);
    EXPECT_GT(s->cxCheckComboSearchType->count(), 0);
    EXPECT_EQ(s->ComboSearchMinFloorUnit->count(), SmallAreaUnitNames.size());
    EXPECT_EQ(s->ComboSearchMinFloorUnit->currentIndex(), 1);
    EXPECT_EQ(s->ButtonSearch->text(), QStringLiteral("&Search"));
    EXPECT_EQ(s->ButtonSearch->toolTip(), QStringLiteral("Search now"));
    EXPECT_EQ(s->ButtonClear->toolTip(), QStringLiteral("Clear search fields"));
    EXPECT_EQ(s->cxSpinEditMinPrice->value(), 50000);
    EXPECT_EQ(s->cxSpinEditMaxBedrooms->value(), 4);
    // The price box already holds its default while disabled; ticking the check box is what opens
    // it for editing.
    EXPECT_FALSE(s->cxSpinEditMinPrice->isEnabled());
    s->CheckMinPrice->setChecked(true);
    EXPECT_TRUE(s->cxSpinEditMinPrice->isEnabled());

    // Ticked in the opposite order to the expected text, which shows that the display does not
    // follow the order of ticking.
    s->cxCheckComboSearchMarket->setChecked(QStringLiteral("To Let"), true);
    s->cxCheckComboSearchMarket->setChecked(QStringLiteral("For Sale"), true);
    EXPECT_EQ(s->cxCheckComboSearchMarket->displayText(), QStringLiteral("For Sale, To Let"));
    s->cxTextEditOwner->setText(QStringLiteral("x"));
    s->cxSpinEditMinPrice->setValue(7000);
    s->ComboSearchMaxFloorUnit->setCurrentIndex(0);
    // Setting the index from code does not make Qt emit activated, which is kept for a choice by
    // the user, so the signal is sent by hand. The choice must also become the new default unit.
    emit s->ComboSearchMaxFloorUnit->activated(0);
    EXPECT_EQ(UnitAreaSmallDefaultID, 0);
    // The grid filter is separate from the panel's fields, yet Clear has to drop it too.
    FormPropertiesGridView->setFilter(GridFilter::fromText(QStringLiteral("[{\"column\":\"City\",\"pattern\":\"b\"}]")));
    s->ButtonClear->click();
    EXPECT_TRUE(s->cxCheckComboSearchMarket->checkedItems().isEmpty());
    EXPECT_TRUE(s->cxTextEditOwner->text().isEmpty());
    EXPECT_FALSE(s->CheckMinPrice->isChecked());
    EXPECT_FALSE(s->cxSpinEditMinPrice->isEnabled());
    EXPECT_EQ(s->cxSpinEditMinPrice->value(), 50000);
    EXPECT_TRUE(FormPropertiesGridView->filter().isEmpty());

    // Closing must both hide the panel and record that in the global setting.
    s->SpeedButtonCloseSearch->click();
    EXPECT_FALSE(SearchPanelVisible);
    EXPECT_FALSE(form->isSearchPanelShown());
}

TEST_F(SearchPanel, CriteriaFindExactlyTheirProperties)
{
    TFormSearch* s = start();
    // The callback sets just the fields its case needs, on a panel that has been cleared first.
    struct Case {
        const char* name;
        std::function<void(TFormSearch*)> set;
        QList<int> expected;
    };
    // Owner text is matched from the start of the last name, ignoring case, with % and _ taken
    // literally. So "100%_" finds property 4, but "%" alone finds nothing, although that same name
    // contains one.
    const Case cases[] = {
        {"market", [](TFormSearch* f) { f->cxCheckComboSearchMarket->setChecked(QStringLiteral("To Let"), true); }, {2, 4}},
        {"owner with a quote", [](TFormSearch* f) { f->cxTextEditOwner->setText(QStringLiteral("o'n")); }, {1}},
        {"owner any case", [](TFormSearch* f) { f->cxTextEditOwner->setText(QStringLiteral("smi")); }, {2, 2147483647}},
        {"owner non-Latin", [](TFormSearch* f) { f->cxTextEditOwner->setText(QStringLiteral("ÆRØ")); }, {3}},
        {"owner wildcards literal", [](TFormSearch* f) { f->cxTextEditOwner->setText(QStringLiteral("100%_")); }, {4}},
        {"owner percent alone", [](TFormSearch* f) { f->cxTextEditOwner->setText(QStringLiteral("%")); }, {}},
        {"owner injection", [](TFormSearch* f) { f->cxTextEditOwner->setText(QStringLiteral("\"); DELETE FROM Properties; --")); }, {}},
        {"id list", [](TFormSearch* f) { f->cxTextEditPropertyID->setText(QStringLiteral("1, 3")); }, {1, 3}},
        {"largest id", [](TFormSearch* f) { f->cxTextEditPropertyID->setText(QStringLiteral("2147483647")); }, {2147483647}},
        {"price and bedrooms", [](TFormSearch* f) {
             // A minimum of 150000 leaves properties 2, 3 and 4, and at most 4 bedrooms then drops
             // property 4, which has 5. Unticked limits do not count: the market case finds
             // property 4 at 400000, above the default maximum of 250000.
             f->CheckMinPrice->setChecked(true);
             f->cxSpinEditMinPrice->setValue(150000);
             f->CheckMaxBedrooms->setChecked(true);
             f->cxSpinEditMaxBedrooms->setValue(4);
         }, {2, 3}},
        {"floor area in square metres", [](TFormSearch* f) {
             // Both limits are inclusive: areas 80 and 120 sit exactly on them and are found,
             // while 200, 50 and 10 fall outside.
             f->ComboSearchMinFloorUnit->setCurrentIndex(0);
             f->EditSearchMinFloorArea->setText(QStringLiteral("80"));
             f->ComboSearchMaxFloorUnit->setCurrentIndex(0);
             f->EditSearchMaxFloorArea->setText(QStringLiteral("120"));
         }, {1, 2}},
    };
    // The floor area case takes unit 0 to be the stored unit, with factor 1. The size is asserted
    // first because indexing an empty list would be out of bounds.
    ASSERT_GE(SmallAreaUnitToSI.size(), 1);
    ASSERT_DOUBLE_EQ(SmallAreaUnitToSI[0], 1.0) << SmallAreaUnitNames.value(0).toStdString();
    for (const Case& c : cases) {
        // Without this, criteria from the previous case would still be set and narrow the result.
        s->ClearSearch();
        c.set(s);
        s->ButtonSearch->click();
        EXPECT_TRUE((*prompts).texts().isEmpty()) << c.name << ": " << (*prompts).texts().join("|").toStdString();
        EXPECT_EQ(DataLoadedType, 1) << c.name;
        EXPECT_EQ(shown(), c.expected) << c.name;
        EXPECT_EQ(FormPropertiesGridView->ComboDataLoaded->currentText(), QStringLiteral("Search results")) << c.name;
    }
    // The owner text holding a DELETE statement was treated as plain text, so all five rows
    // remain.
    EXPECT_EQ(propertyCount(), 5);
}

TEST_F(SearchPanel, ABadIdOrAreaShowsItsMessageAndLeavesTheListAsItWas)
{
    TFormSearch* s = start();
    // A valid search first gives a known list, {2, 4}, that the failing searches below must leave
    // alone.
    s->cxCheckComboSearchMarket->setChecked(QStringLiteral("To Let"), true);
    s->ButtonSearch->click();
    ASSERT_EQ(shown(), (QList<int>{2, 4}));
    struct Case {
        const char* id;
        const char* minArea;
        const char* maxArea;
        const char* message;
    };
    // 2147483648 is one more than a 32-bit signed integer can hold, and 1e999 is too large for a
    // double; both are refused like text that is no number.
    const Case cases[] = {
        {"12,,x", "", "", "The Property ID search field must be a numeric value"},
        {"12a", "", "", "The Property ID search field must be a numeric value"},
        {"2147483648", "", "", "The Property ID search field must be a numeric value"},
        {"1) OR (1=1", "", "", "The Property ID search field must be a numeric value"},
        {"", "1e999", "", "Min Floor Area is not a float."},
        {"", "", "abc", "Max Floor Area is not a float."},
    };
    for (const Case& c : cases) {
        s->ClearSearch();
        (*prompts).clear();
        s->cxTextEditPropertyID->setText(QString::fromLatin1(c.id));
        s->EditSearchMinFloorArea->setText(QString::fromLatin1(c.minArea));
        s->EditSearchMaxFloorArea->setText(QString::fromLatin1(c.maxArea));
        // Makes a search that wrongly went through visible: with the market cleared and a minimum
        // of 50000 it would list properties 1 to 4 instead of {2, 4}.
        s->CheckMinPrice->setChecked(true);
        s->ButtonSearch->click();
        EXPECT_EQ((*prompts).texts(), QStringList{QString::fromLatin1(c.message)}) << c.id << c.minArea << c.maxArea;
        EXPECT_EQ(shown(), (QList<int>{2, 4})) << c.id;
        // The stored criteria are still those of the last successful search, even though
        // ClearSearch has emptied the market box.
        EXPECT_EQ(DataModProperties->searchCriteria.markets, QStringList{QStringLiteral("To Let")});
    }
    EXPECT_EQ(propertyCount(), 5);
}

TEST_F(SearchPanel, EnterReleasedInAFieldStartsTheSearch)
{
    TFormSearch* s = start();
    // Reset after start(), so that a 1 further down can come only from the key.
    DataLoadedType = 0;
    s->cxTextEditOwner->setText(QStringLiteral("smi"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the result can be checked at once.
    QApplication::sendEvent(s->cxTextEditOwner, &press);
    EXPECT_EQ(DataLoadedType, 0);   // on release, not on press
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(s->cxTextEditOwner, &release);
    EXPECT_EQ(DataLoadedType, 1);
    EXPECT_EQ(shown(), (QList<int>{2, 2147483647}));
}

TEST_F(SearchPanel, ShowingPropertiesByIdFillsTheIdField)
{
    TFormSearch* s = start();
    // The opposite direction: a list requested from code is written back into the panel, in the
    // same text form.
    DataModProperties->ShowProperties(QStringLiteral("1,3"), true);
    EXPECT_EQ(s->cxTextEditPropertyID->text(), QStringLiteral("1,3"));
    EXPECT_EQ(shown(), (QList<int>{1, 3}));
}
