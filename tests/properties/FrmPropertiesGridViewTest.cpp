/*
 * Runs the properties grid inside a real main window and checks columns, sorting, filtering,
 * grouping, stored layouts, export and search by typing. The fixture removes the stored user
 * settings, resets the loading options and fills four properties whose values are chosen so that
 * the orders and groups can be worked out by hand. start() then opens the window and switches to
 * the grid. Tests act through the grid, its header or the list behind it, and compare the
 * displayed property IDs, since grid and list have to agree. Destroying the form stores the
 * layout, which is how tests check what the next window restores.
 */
#include "FrmPropertiesGridView.h"

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmExportGridToText.h"
#include "FrmMain.h"
#include "Globals.h"
#include "GridGrouping.h"
#include "GridLayouts.h"
#include "PromptService.h"
#include "SettingsStore.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QCheckBox>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QKeyEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include "GridIncrementalSearch.h"
#include "GridLayoutFiles.h"
#include "PropertiesGridColumns.h"
#include <gtest/gtest.h>

namespace {

// Sends each character straight to the widget, so neither focus nor an active window is needed.
// The key code is 0 and only the text is set, which suits line editors; shortcuts and special keys
// need QTest instead.
void typeInto(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// The form is declared last and therefore destroyed before the data module, the location and the
// prompts. It must not outlive them, since it stores its layout while it goes.
struct GridView : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    std::unique_ptr<TFormMain> form;

    void SetUp() override
    {
        // The grid stores its layout (columns, sort, filter) in the user
        // settings when it closes; each test starts from the shipped layout.
        QFile::remove(UserSettingsFileName());
        // These globals survive from one test to the next. Cleared, they give the unfiltered list
        // in normal mode; the data-loaded box test sets type 1 for a search and 2 for a stored
        // query.
        DataLoadedFilterID = 0;
        DataLoadedType = 0;
        QuickDataLoadMode = false;
        // Points at the folder holding the default layout file, which both the reset command and
        // the shipped layout test rely on.
        GridsFolder = TestEnv::systemDir() + QStringLiteral("/System/Grids/");
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected());
        // ID, street, city, price type (1 '', 2 Offers Above ...), received
        add(1, QStringLiteral("1 High St"), QStringLiteral("Bristol"), 3, QStringLiteral("2026-01-05"), 250000);
        // The lower-case city shows whether sorting, grouping and searching ignore case: by
        // character codes it would come after Bristol and Cardiff.
        add(2, QStringLiteral("2 Mill Lane"), QStringLiteral("bath"), 2, QStringLiteral("2025-06-01"), 150000);
        // Has no received date, and its street holds an apostrophe, a comma and double quotes,
        // characters that could break a filter text or a delimited file.
        add(3, QStringLiteral("O'Neill Road, \"The Cottage\""), QStringLiteral("Cardiff"), 4, {}, 350000);
        // The line break and the letters outside ASCII test the export. By price the four
        // properties run 4, 2, 1, 3, an order many checks below use.
        add(4, QStringLiteral("Ærø Vej\nBack door"), QStringLiteral("Bristol"), 1, QStringLiteral("2024-03-02"), 50000);
    }
    // The form goes first, while the data module is still connected. The services are emptied
    // after it, so the next test starts with none installed.
    void TearDown() override
    {
        form.reset();
        mainWindowServices() = {};
    }
    // The promote flag follows the ID: odd numbers are promoted and even ones are not. An empty
    // date is stored as null rather than as empty text, which later puts the property under "(No
    // date)".
    void add(int id, const QString& street, const QString& city, int priceType, const QString& received, int price)
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, Street, City, PriceTypeID, Received, Price, Promote) "
                                  "VALUES (:ID, :S, :C, :P, :R, :Pr, :Pm)"),
                   {{QStringLiteral("ID"), id}, {QStringLiteral("S"), street}, {QStringLiteral("C"), city},
                    {QStringLiteral("P"), priceType}, {QStringLiteral("R"), received.isEmpty() ? QVariant() : QVariant(received)},
                    {QStringLiteral("Pr"), price}, {QStringLiteral("Pm"), id % 2}});
    }
    // Shows the window first and the grid second, as a user would, and processes events after each
    // step so that queued loading and layout are finished. The returned pointer is the global grid
    // form and is no longer valid once the main form is reset.
    TFormPropertiesGridView* start()
    {
        form = std::make_unique<TFormMain>();
        form->show();
        QApplication::processEvents();
        form->ShowGridView();
        QApplication::processEvents();
        return FormPropertiesGridView;
    }
    // Takes the fields from the export table, which holds the visible columns in their displayed
    // order.
    QStringList shownFields(TFormPropertiesGridView* g)
    {
        return g->exportTable().fields;
    }
};

} // namespace

TEST_F(GridView, ColumnsFollowTheDesignWithCaptionsAndLookupTexts)
{
    TFormPropertiesGridView* g = start();
    ASSERT_TRUE(g);
    EXPECT_EQ(form->gridView(), g);
    const QStringList fields = shownFields(g);
    ASSERT_GE(fields.size(), 10);
    // The order matters as well as the presence: these five have to be the leftmost columns.
    EXPECT_EQ(fields.mid(0, 5), (QStringList{"PropertyID", "Caption", "PriceTypeID", "Price", "PropertyStatus"}));
    EXPECT_FALSE(fields.contains(QStringLiteral("ExpiryDate")));   // hidden at design
    EXPECT_FALSE(fields.contains(QStringLiteral("MarketID")));     // raw IDs never show
    EXPECT_EQ(g->captionOf(QStringLiteral("City")), QStringLiteral("Town/City"));
    EXPECT_EQ(g->captionOf(QStringLiteral("PropertyID")), QStringLiteral("ID"));
    const GridExportTable t = g->exportTable();
    const int priceType = int(t.fields.indexOf(QStringLiteral("PriceTypeID")));
    // Nothing is sorted yet, so row 0 is property 1. Its price type is stored as 3 and must appear
    // as the text belonging to that number.
    EXPECT_EQ(t.rows[0][priceType], QStringLiteral("Offers At"));
    const int promote = int(t.fields.indexOf(QStringLiteral("Promote")));
    // Property 1 is odd and so promoted, property 2 is not. The flag must be exported as a word
    // and not as the stored number.
    EXPECT_EQ(t.rows[0][promote], QStringLiteral("True"));
    EXPECT_EQ(t.rows[1][promote], QStringLiteral("False"));
    // The sort box lists the shown captions alphabetically.
    QStringList items = g->sortItems();
    // Sorts a copy by the same case-insensitive rule and compares, so the check does not depend on
    // which columns are shown.
    QStringList sorted = items;
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(items, sorted);
    EXPECT_TRUE(items.contains(QStringLiteral("Town/City")));
}

TEST_F(GridView, PricesShowAsTheRecordViewShowsThem)
{
    TFormPropertiesGridView* g = start();
    ASSERT_TRUE(form->recordView());
    auto* recordPrice = form->recordView()->findChild<QLineEdit*>(QStringLiteral("Price"));
    ASSERT_TRUE(recordPrice);
    // The record view shows the current property, so it has to be number 1 for its price editor to
    // be comparable with the grid cell of property 1.
    ASSERT_EQ(DataModProperties->currentPropertyID(), 1);
    QAbstractItemModel* model = g->tvProperties->model();
    const int column = g->sectionOf(QStringLiteral("Price"));
    ASSERT_GE(column, 0);
    QString cell;
    // Finds the row through the displayed IDs, which keeps the check free of assumptions about the
    // row order.
    for (int r = 0; r < model->rowCount(); ++r)
        if (g->GetDisplayedPropertyIDs().value(r) == 1)
            cell = model->index(r, column).data().toString();
    EXPECT_EQ(cell, recordPrice->text());
    EXPECT_EQ(cell, QLocale().toCurrencyString(250000.0));
    // Makes sure the locale really groups digits. Without a separator the price would look almost
    // like the plain number and the comparison would prove little.
    EXPECT_TRUE(cell.contains(QLocale().groupSeparator())) << cell.toStdString();
    // Sorting stays numeric.
    g->SortGridByColumn(QStringLiteral("Price"));
    // Compared as formatted text, 50,000 would come after 350,000 and property 4 would be last. It
    // is first, so the sort uses the numbers.
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{4, 2, 1, 3}));
}

TEST_F(GridView, SortingByCaptionAndBySortBoxOrdersTheDisplayedProperties)
{
    TFormPropertiesGridView* g = start();
    QStringList followed;
    // A combo box reports -1 for no selection, so -2 cannot be mistaken for an index that the
    // signal delivered.
    int selected = -2;
    QObject::connect(g, &TFormPropertiesGridView::sortItemSelected, [&](int i) { selected = i; });
    g->SortGridByColumn(QStringLiteral("Price"));
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{4, 2, 1, 3}));
    EXPECT_EQ(g->cxComboSort->currentText(), QStringLiteral("Price"));
    EXPECT_EQ(selected, g->cxComboSort->currentIndex());
    // Sorting the grid has to reorder the list as well, because moving through the records follows
    // the list.
    EXPECT_EQ(DataModProperties->GetDisplayedPropertyIDs(), g->GetDisplayedPropertyIDs());

    // A lookup column sorts by its text: '' < Offers Above < Offers At < Price Region.
    g->cxComboSort->setCurrentIndex(g->cxComboSort->findText(QStringLiteral("Price Type")));
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{4, 2, 1, 3}));
    QString field;
    // Starts as true so that the later check for ascending order proves the call wrote the value.
    bool desc = true;
    g->GetGridSortField(field, desc);
    EXPECT_TRUE(field.isEmpty());   // not a plain data field

    g->SortGridByColumn(QStringLiteral("Town/City"));
    g->GetGridSortField(field, desc);
    EXPECT_EQ(field, QStringLiteral("City"));
    EXPECT_FALSE(desc);
    // A comparison by character codes would put Bristol first, since capitals come before small
    // letters.
    EXPECT_EQ(g->GetDisplayedPropertyIDs().first(), 2);   // bath, ignoring case

    try {
        g->SortGridByColumn(QStringLiteral("Nope"));
        // Reached only if no exception was thrown, and then fails the test. The expected message
        // repeats the unknown name.
        FAIL() << "no error";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to sort grid. Column with name \"Nope\" not found."));
    }
    g->SortGridByColumn({});   // nothing happens
    EXPECT_EQ(g->cxComboSort->currentText(), QStringLiteral("Town/City"));
}

TEST_F(GridView, QuickModeRefusesLookupSortAndSortsInTheQuery)
{
    TFormPropertiesGridView* g = start();
    QuickDataLoadMode = true;
    // Setting the global changes nothing in an open grid; this call makes the grid take up the new
    // mode.
    g->applyDataLoadMode();
    g->SortGridByColumn(QStringLiteral("Price Type"));
    EXPECT_TRUE((*prompts).texts().contains(QStringLiteral("Cannot sort on lookup fields in Data Load Mode Quick.")));
    g->SortGridByColumn(QStringLiteral("Price"));
    // In this mode the order is produced by the database: the field is handed to the list, whose
    // statement gains an ORDER BY. That also fits the refusal above, as a lookup column shows a
    // text that is not its own stored field.
    EXPECT_EQ(DataModProperties->gridSortField, QStringLiteral("Price"));
    EXPECT_TRUE(DataModProperties->listSQL().contains(QStringLiteral("ORDER BY")));
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{4, 2, 1, 3}));
    QuickDataLoadMode = false;
}

// After the list loads, and after a reload, exactly the shown columns in
// sight have filter editors, each under its caption; the rest have none yet.
TEST_F(GridView, FilterEditorsOnlyForTheShownColumnsInSight)
{
    TFormPropertiesGridView* g = start();
    ASSERT_TRUE(g);
    auto* header = static_cast<GridFilterHeader*>(g->tvProperties->horizontalHeader());
    // The first pass looks at the state after the initial load, the second at the state after the
    // reload at the end of the loop.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        int inSight = 0, shown = 0;
        for (int s = 0; s < header->count(); ++s) {
            auto* e = header->findChild<QLineEdit*>(QStringLiteral("FilterRow%1").arg(s));
            const int x = header->sectionViewportPosition(s);
            // A column counts as in sight when any part of it does. One at -30 with a width of 80
            // ends at 50 and counts; in a header 800 wide, one starting at 800 does not.
            const bool seen = !header->isSectionHidden(s) && x + header->sectionSize(s) > 0 && x < header->width();
            shown += !header->isSectionHidden(s);
            inSight += seen;
            EXPECT_EQ(e != nullptr, seen) << header->model()->headerData(s, Qt::Horizontal, Qt::UserRole).toString().toStdString();
            if (e && seen) {
                EXPECT_FALSE(e->isHidden());
                EXPECT_EQ(e->x(), x + 1);
            }
        }
        // Together with the next check this guarantees that columns with and without an editor
        // both occur, so the loop cannot pass on one kind alone.
        EXPECT_GT(inSight, 1);
        EXPECT_LT(inSight, shown);   // the test window is narrower than the shown columns
        DataModProperties->RefreshPropertiesQuery(true);
        QApplication::processEvents();
    }
}

TEST_F(GridView, FilterRowAndDropDownFilterTheDisplayedRowsAndShowInTheFilterBox)
{
    TFormPropertiesGridView* g = start();
    const int city = g->sectionOf(QStringLiteral("City"));
    auto* header = static_cast<GridFilterHeader*>(g->tvProperties->horizontalHeader());
    QLineEdit* edit = header->editor(city);
    ASSERT_TRUE(edit);
    // Typed in capitals although the city is stored as Bristol: the filter row matches from the
    // start of the text and ignores case. That leaves properties 1 and 4.
    typeInto(edit, QStringLiteral("BRI"));
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{1, 4}));
    EXPECT_EQ(g->FilterBox->text(), QStringLiteral("(Town/City starts with 'BRI')"));
    EXPECT_TRUE(g->FilterBoxClear->isEnabled());

    GridFilter f = g->filter();
    // The street is filtered by an exact value, as a choice from the drop-down would do. Its
    // quotes, comma and apostrophe must survive unchanged for property 3 to be found.
    f.set({QStringLiteral("Street"), {}, {QStringLiteral("O'Neill Road, \"The Cottage\"")}, GridDatePeriod::None, {}});
    // A condition without text, values or period removes the column's filter. Otherwise the city
    // condition would still apply and exclude Cardiff.
    f.set({QStringLiteral("City"), {}, {}, GridDatePeriod::None, {}});
    g->setFilter(f);
    // Setting the filter from code must also update the header, or the editor would go on showing
    // a condition that no longer applies.
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{3}));
    EXPECT_EQ(DataModProperties->GetDisplayedPropertyIDs(), (QList<int>{3}));

    g->FilterBoxClear->click();
    EXPECT_EQ(g->GetDisplayedPropertyIDs().size(), 4);
    EXPECT_EQ(g->FilterBox->text(), QStringLiteral("No filter"));

    // A new search clears the grid's filter with the list's.
    typeInto(edit, QStringLiteral("x"));
    // No city starts with x, so the grid is empty before the new search and the return of four
    // rows is clearly its effect.
    EXPECT_TRUE(g->GetDisplayedPropertyIDs().isEmpty());
    DataModProperties->RefreshPropertiesQuery(true);
    EXPECT_EQ(g->GetDisplayedPropertyIDs().size(), 4);
    EXPECT_TRUE(g->filter().isEmpty());
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(GridView, LayoutIsStoredAtDestructionAndRestoredWithItsFilterAndSort)
{
    TFormPropertiesGridView* g = start();
    const int street = g->sectionOf(QStringLiteral("Street"));
    g->tvProperties->horizontalHeader()->setSectionHidden(street, true);
    g->SortGridByColumn(QStringLiteral("Price"));
    GridFilter f;
    // The stars stand for any text, so this asks for cities containing an r. Bristol twice and
    // Cardiff pass, bath does not.
    f.set({QStringLiteral("City"), QStringLiteral("*r*"), {}, GridDatePeriod::None, {}});
    g->setFilter(f);
    // Destroying the window is what writes the layout; nothing in this test saves it explicitly.
    form.reset();
    {
        // The settings object lives in its own block, so it is closed before the next window opens
        // the same settings.
        const auto settings = OpenUserSettings();
        const GridLayout stored = ReadGridLayoutSettings(*settings, QStringLiteral("Grids/Properties"));
        ASSERT_FALSE(stored.columns.isEmpty());
        // The filter is stored as text and has to turn back into an equal filter, wildcard
        // included.
        EXPECT_EQ(GridFilter::fromText(stored.filter), f);
    }
    g = start();
    EXPECT_TRUE(g->tvProperties->horizontalHeader()->isSectionHidden(g->sectionOf(QStringLiteral("Street"))));
    EXPECT_EQ(g->filter(), f);
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{4, 1, 3}));   // Bristol, Bristol, Cardiff by price
    EXPECT_EQ(g->cxComboSort->currentText(), QStringLiteral("Price"));

    // Reset asks first; No keeps the layout as it is.
    const QString question = QStringLiteral("Are you sure you want to reset the properties grid to the default layout?");
    prompts->queueAnswer(PromptNo);
    form->action(QStringLiteral("ActionResetPropertiesGrid"))->trigger();
    ASSERT_FALSE(prompts->records().empty());
    // Looks at the latest prompt only, so anything asked earlier in the test does not matter.
    EXPECT_EQ(prompts->records().back().request.text, question);
    EXPECT_EQ(prompts->records().back().request.buttons, PromptYes | PromptNo);
    EXPECT_TRUE(g->tvProperties->horizontalHeader()->isSectionHidden(g->sectionOf(QStringLiteral("Street"))));
    EXPECT_EQ(g->filter(), f);
    // Yes takes the shipped layout: the design's columns, no filter.
    prompts->queueAnswer(PromptYes);
    form->action(QStringLiteral("ActionResetPropertiesGrid"))->trigger();
    EXPECT_EQ(prompts->texts().count(question), 2);
    EXPECT_FALSE(g->tvProperties->horizontalHeader()->isSectionHidden(g->sectionOf(QStringLiteral("Street"))));
    EXPECT_TRUE(g->filter().isEmpty());
    // The earlier sort by price is gone too: the properties are back in the order of their IDs.
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{1, 2, 3, 4}));
}

TEST_F(GridView, ShippedDefaultLayoutShowsExactlyTheDesignColumns)
{
    // Compares the layout file with the running grid, so the two cannot drift apart unnoticed when
    // columns are added or renamed.
    const GridLayout layout = ReadGridLayoutFile(GridsFolder + DefaultPropertiesGridLayout);
    TFormPropertiesGridView* g = start();
    QStringList visible;
    for (const auto& c : layout.columns)
        if (c.visible)
            visible << c.field;
    EXPECT_EQ(visible, shownFields(g));
    // Hidden columns are checked too: each field in the file must still exist in the grid, and a
    // negative section means that it does not.
    for (const auto& c : layout.columns)
        EXPECT_GE(g->sectionOf(c.field), 0) << c.field.toStdString();
}

TEST_F(GridView, ExportDialogWritesTheShownRowsAndRefusesAnEmptyDelimiter)
{
    TFormPropertiesGridView* g = start();
    // Hides everything first and then shows two columns, so the expected file stays short and
    // independent of the shipped layout.
    for (int s = 0; s < g->list()->columnCount(); ++s)
        g->tvProperties->horizontalHeader()->setSectionHidden(s, true);
    for (const char* f : {"PropertyID", "Street"})
        g->tvProperties->horizontalHeader()->setSectionHidden(g->sectionOf(QString::fromLatin1(f)), false);
    GridFilter f;
    // Matches bath and both Bristol rows, leaving out Cardiff. With the price order the export
    // must list 4, 2, 1.
    f.set({QStringLiteral("City"), QStringLiteral("b"), {}, GridDatePeriod::None, {}});
    g->setFilter(f);
    g->SortGridByColumn(QStringLiteral("Price"));

    const QString file = TestEnv::makeTempDir() + QStringLiteral("/grid.txt");
    {
        TFormExportGridToText dialog(form.get());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export Properties Grid To Text File"));
        EXPECT_TRUE(dialog.RadioComma->isChecked());
        EXPECT_FALSE(dialog.EditFieldDelimiter->isEnabled());
        EXPECT_EQ(dialog.EditTextDelimiter->text(), QStringLiteral("\""));
        int asked = 0;
        // Replaces the file chooser, which would block the test, and counts how often it is asked
        // for.
        dialog.chooseFile = [&](QWidget*) { ++asked; return file; };
        dialog.RadioOther->setChecked(true);
        EXPECT_TRUE(dialog.EditFieldDelimiter->isEnabled());
        dialog.show();
        // "Other" is chosen with no delimiter entered. The dialog must refuse before asking for a
        // file, stay open and write nothing, so that the user can correct the entry.
        dialog.accept();
        EXPECT_TRUE((*prompts).texts().contains(QStringLiteral("Cannot export data. No delimeter specified.")));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(QFile::exists(file));

        dialog.RadioTab->setChecked(true);
        dialog.CheckTextDelimiter->setChecked(false);
        EXPECT_FALSE(dialog.EditTextDelimiter->isEnabled());
        // The same dialog is accepted again after the correction, which shows that the refusal
        // left it usable.
        dialog.accept();
        EXPECT_FALSE(dialog.isVisible());
    }
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The first line carries field names, not captions. A tab follows the last field as well, the
    // line break inside the street becomes a space, and the rows end in CR LF. The file is read
    // without text translation, so those endings are really compared.
    EXPECT_EQ(QString::fromUtf8(in.readAll()),
              QStringLiteral("PropertyID\tStreet\t\r\n4\tÆrø Vej Back door\t\r\n2\t2 Mill Lane\t\r\n1\t1 High St\t\r\n"));
}

TEST_F(GridView, DataLoadedBoxAndDoubleClickDriveTheMainWindow)
{
    // A stored query selecting prices under 200000, which fits property 2 at 150000 and property 4
    // at 50000.
    dm.ExecSQL(QStringLiteral("INSERT INTO SearchQueries (QueryID, Name, SQL) VALUES "
                              "('{00000000-0000-0000-0000-000000000001}', 'Cheap', "
                              "'SELECT Properties.* FROM Properties WHERE Price < 200000')"));
    TFormPropertiesGridView* g = start();
    g->FillDataLoadedCombo();
    // Two fixed entries come first and the stored query follows them, so its index is 2.
    ASSERT_EQ(g->ComboDataLoaded->count(), 3);
    EXPECT_EQ(g->ComboDataLoaded->itemText(2), QStringLiteral("Cheap"));
    EXPECT_EQ(g->ComboDataLoaded->currentIndex(), 0);
    g->ComboDataLoaded->setCurrentIndex(2);
    // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // test emits it to act like a click.
    emit g->ComboDataLoaded->activated(2);
    EXPECT_EQ(DataLoadedType, 2);
    QList<int> ids = g->GetDisplayedPropertyIDs();
    // Sorted because only the selection matters here, not the order in which the query returns it.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{2, 4}));

    // Switched off first, so the check below shows that choosing the search entry brings the panel
    // back.
    SearchPanelVisible = false;
    g->ComboDataLoaded->setCurrentIndex(1);
    emit g->ComboDataLoaded->activated(1);
    EXPECT_EQ(DataLoadedType, 1);
    EXPECT_TRUE(SearchPanelVisible);

    g->tvProperties->setCurrentIndex(g->tvProperties->model()->index(1, 0));
    EXPECT_EQ(DataModProperties->currentPropertyID(), g->list()->propertyID(1));
    // The change of view is posted and not done at once, so the mode is still 1 here and becomes 0
    // after the event loop has run. Code after the call can still count on the grid being shown.
    g->PostShowRecords();
    EXPECT_EQ(form->ViewMode, 1);   // queued
    QApplication::processEvents();
    EXPECT_EQ(form->ViewMode, 0);
}

TEST_F(GridView, RecordViewSortShowsInTheGridHeaderAndSortBox)
{
    TFormPropertiesGridView* g = start();
    // Sorts the list directly, bypassing the grid, as the record view would. The header arrow and
    // the sort box have to follow without sending the sort back.
    DataModProperties->list()->setDisplaySort(QStringLiteral("Price"), Qt::DescendingOrder);
    EXPECT_EQ(g->tvProperties->horizontalHeader()->sortIndicatorSection(), g->sectionOf(QStringLiteral("Price")));
    EXPECT_EQ(g->tvProperties->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(g->cxComboSort->currentText(), QStringLiteral("Price"));
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{3, 1, 2, 4}));
}

namespace {
// Collects the group captions from top to bottom. A row counts as a band when the group text role
// of its first column holds a value; data rows have none.
QStringList bandsOf(const QTableView* view)
{
    QStringList bands;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (view->model()->index(r, 0).data(GridGroupTextRole).isValid())
            bands << view->model()->index(r, 0).data(GridGroupTextRole).toString();
    return bands;
}
} // namespace

TEST_F(GridView, GroupingGathersPropertiesAndKeepsDisplayedIDsInGroupOrder)
{
    // "Bath" differs from the existing "bath" only in its capital and has to join the same group.
    // Today's date gives a received group that does not depend on when the test runs.
    add(5, QStringLiteral("5 New St"), QStringLiteral("Bath"), 1, QDate::currentDate().toString(Qt::ISODate), 90000);
    TFormPropertiesGridView* g = start();
    int changes = 0;
    QObject::connect(g, &TFormPropertiesGridView::groupingChanged, [&] { ++changes; });
    g->setGroupColumn(QStringLiteral("City"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bandsOf(g->tvProperties), (QStringList{"Town/City: bath (2)", "Town/City: Bristol (2)", "Town/City: Cardiff (1)"}));
    // Groups come in city order, and inside a group the properties keep the order of the list.
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{2, 5, 1, 4, 3}));
    g->SortGridByColumn(QStringLiteral("Price"));   // sorts inside the groups
    // The groups stay where they are and each is sorted by price: 5 at 90000 before 2 at 150000,
    // then 4 before 1, then 3 alone.
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), (QList<int>{5, 2, 4, 1, 3}));
    EXPECT_EQ(g->exportTable().rows.size(), 5);   // data rows only, in the grouped order
    EXPECT_EQ(g->exportTable().rows.first().first(), QStringLiteral("5"));
    EXPECT_TRUE(g->findChild<QWidget*>(QStringLiteral("GroupByBox"))->isVisible());
    // The grouped column is offered for sorting even when hidden.
    g->tvProperties->horizontalHeader()->setSectionHidden(g->sectionOf(QStringLiteral("City")), true);
    g->FillSortCombo();
    EXPECT_GE(g->cxComboSort->findText(QStringLiteral("Town/City")), 0);

    // A data row chosen in the grid is the current property; a band is none.
    const QAbstractItemModel* m = g->tvProperties->model();
    g->tvProperties->setCurrentIndex(m->index(4, 0));   // band, 5, 2, band, 4
    // Row 4 of the view is property 4 only because two bands stand above it. Using the view row as
    // a list row would pick another property.
    EXPECT_EQ(DataModProperties->currentPropertyID(), 4);
    DataModProperties->list()->locate(3);
    // The reverse direction: the list moves and the grid follows. listRowOf() translates the view
    // row, because the bands shift the numbering.
    EXPECT_EQ(g->listRowOf(g->tvProperties->currentIndex()), DataModProperties->list()->currentRow());

    // Dates group relative to today; the layout keeps the grouping.
    g->setGroupColumn(QStringLiteral("Received"));
    const QStringList bands = bandsOf(g->tvProperties);
    // Property 3 has no date and comes before the dated groups, while property 5, received today,
    // is last.
    EXPECT_EQ(bands.first(), QStringLiteral("Received: (No date) (1)"));
    EXPECT_EQ(bands.last(), QStringLiteral("Received: Today (1)"));
    EXPECT_EQ(g->GetDisplayedPropertyIDs().last(), 5);
    form.reset();
    // The grouping comes back from the stored layout, but its captions are worked out anew from
    // the dates.
    g = start();
    EXPECT_EQ(g->groupColumn(), QStringLiteral("Received"));
    EXPECT_EQ(bandsOf(g->tvProperties).last(), QStringLiteral("Received: Today (1)"));
    // Quick data-load mode has no grouping.
    QuickDataLoadMode = true;
    g->applyDataLoadMode();
    // Only the global is put back here. The grid keeps quick mode until applyDataLoadMode() runs
    // again, so the two checks below still see it without groups.
    QuickDataLoadMode = false;
    EXPECT_TRUE(g->groupColumn().isEmpty());
    EXPECT_TRUE(bandsOf(g->tvProperties).isEmpty());
}

TEST_F(GridView, CustomizeCommandOpensTheWindowOfHiddenColumns)
{
    TFormPropertiesGridView* g = start();
    form->action(QStringLiteral("ActionCustomizePropertiesGrid"))->trigger();
    EXPECT_TRUE((*prompts).texts().contains(GridCustomizeWindow::Information));
    auto* w = g->findChild<GridCustomizeWindow*>();
    ASSERT_NE(w, nullptr);
    QStringList hidden;
    // Gathers the captions the window offers. A shown column such as the city must be missing from
    // them.
    for (int i = 0; i < w->list()->count(); ++i)
        hidden << w->list()->item(i)->text();
    EXPECT_TRUE(hidden.contains(QStringLiteral("Expiry Date")));
    EXPECT_FALSE(hidden.contains(QStringLiteral("Town/City")));
    // Only the grid's columns, by their captions: never the list's key columns or database names.
    QStringList captions;
    for (const PropertiesGridColumn& c : PropertiesGridColumns())
        captions << g->captionOf(QString::fromLatin1(c.field));
    for (const QString& offered : hidden)
        EXPECT_TRUE(captions.contains(offered)) << offered.toStdString();
    for (const char* raw : {"AgeID", "MarketID", "LocationID", "PropertyStatusID", "OwnerContactID"})
        EXPECT_FALSE(hidden.contains(QLatin1String(raw))) << raw;
    EXPECT_TRUE(hidden.contains(QStringLiteral("Owner Home Phone")));
    const int expiry = g->sectionOf(QStringLiteral("ExpiryDate"));
    // The second argument is the position on screen, while the section number stays the same
    // however the columns are moved. That is why visualIndex() is checked.
    w->showColumn(expiry, 1);
    EXPECT_FALSE(g->tvProperties->horizontalHeader()->isSectionHidden(expiry));
    EXPECT_EQ(g->tvProperties->horizontalHeader()->visualIndex(expiry), 1);
    EXPECT_GE(g->cxComboSort->findText(QStringLiteral("Expiry Date")), 0);   // the sort box follows
    w->hideColumn(expiry);
    EXPECT_LT(g->cxComboSort->findText(QStringLiteral("Expiry Date")), 0);
}

TEST_F(GridView, NestedGroupsFromTheMenuOrTheGroupBoxStayInTheLayoutAndTheSortBox)
{
    // A third Bristol property sharing price type 3 with property 1, so one inner group holds two
    // rows and the other holds one.
    add(5, QStringLiteral("5 New St"), QStringLiteral("Bristol"), 3, QStringLiteral("2025-02-01"), 90000);
    TFormPropertiesGridView* g = start();
    g->setGroupColumns({QStringLiteral("City"), QStringLiteral("PriceTypeID"), QStringLiteral("PropertyID")});
    // The ID is not groupable; the price type groups by its text.
    EXPECT_EQ(g->groupColumns(), (QStringList{QStringLiteral("City"), QStringLiteral("PriceTypeID")}));
    // The texts are read from the database, because the order of the inner groups depends on them
    // and not on the numbers.
    const QString offers = DataModProperties->connection()->stringValue(QStringLiteral("SELECT PriceType FROM PriceTypes WHERE PriceTypeID = 3"));
    const QString one = DataModProperties->connection()->stringValue(QStringLiteral("SELECT PriceType FROM PriceTypes WHERE PriceTypeID = 1"));
    const QStringList bands = bandsOf(g->tvProperties);
    // Three cities, plus one price type in bath, two in Bristol and one in Cardiff. In the flat
    // list that makes index 0 bath, 1 its price type and 2 Bristol.
    ASSERT_EQ(bands.size(), 3 + 4);
    EXPECT_EQ(bands[0], QStringLiteral("Town/City: bath (1)"));
    EXPECT_EQ(bands[2], QStringLiteral("Town/City: Bristol (3)"));
    EXPECT_EQ(g->tvProperties->model()->index(1, 0).data(GridGroupLevelRole).toInt(), 1);   // bath, its price type, property 2
    // Bristol holds the price types in the order of their texts.
    const bool oneFirst = QString::compare(one.isEmpty() ? QStringLiteral("(none)") : one, offers, Qt::CaseInsensitive) < 0;
    // bath comes first and Cardiff last in either case; only the two price types within Bristol
    // may change places. An empty text is compared as "(none)", the caption such a group is given.
    EXPECT_EQ(g->GetDisplayedPropertyIDs(), oneFirst ? (QList<int>{2, 4, 1, 5, 3}) : (QList<int>{2, 1, 5, 4, 3}));
    // Every grouped column is offered for sorting.
    g->tvProperties->horizontalHeader()->setSectionHidden(g->sectionOf(QStringLiteral("PriceTypeID")), true);
    g->FillSortCombo();
    EXPECT_GE(g->cxComboSort->findText(QStringLiteral("Price Type")), 0);
    EXPECT_EQ(g->groupBox()->groups(), (QStringList{QStringLiteral("Town/City"), QStringLiteral("Price Type")}));

    // Stored at destruction with both levels, and in ".vpgrid" files.
    form.reset();
    {
        const auto settings = OpenUserSettings();
        const GridLayout stored = ReadGridLayoutSettings(*settings, QStringLiteral("Grids/Properties"));
        // Two empty places, filled by the group number in each column's layout, so the result is
        // in nesting order whatever the column order is. A negative number marks a column that is
        // not grouped.
        QStringList levels(2);
        for (const GridColumnLayout& c : stored.columns)
            if (c.group >= 0 && c.group < 2)
                levels[c.group] = c.field;
        EXPECT_EQ(levels, (QStringList{QStringLiteral("City"), QStringLiteral("PriceTypeID")}));
    }
    g = start();
    EXPECT_EQ(g->groupColumns(), (QStringList{QStringLiteral("City"), QStringLiteral("PriceTypeID")}));
    EXPECT_EQ(bandsOf(g->tvProperties).size(), 7);
    QTemporaryDir dir;
    WriteGridLayoutFile(dir.filePath(QStringLiteral("nested.vpgrid")), g->currentLayout());
    // Grouping is cleared after writing, so the fields found once the file has been applied must
    // come from the file.
    g->setGroupColumns({});
    EXPECT_TRUE(bandsOf(g->tvProperties).isEmpty());
    EXPECT_TRUE(g->groupBox()->isVisible());   // the place to drop headers on
    ApplyGridLayout(g->tvProperties, ReadGridLayoutFile(dir.filePath(QStringLiteral("nested.vpgrid"))));
    // The layout is applied to the table view and not through the form, so the result is read from
    // the property on the view itself.
    EXPECT_EQ(g->tvProperties->property("gridGroupFields").toStringList(),
              (QStringList{QStringLiteral("City"), QStringLiteral("PriceTypeID")}));

    // A header dragged onto the box groups by it; the ID header is refused.
    g->setGroupColumns({});
    QHeaderView* header = g->tvProperties->horizontalHeader();
    // Header mouse events arrive at its viewport, so the drag has to be sent there.
    QWidget* port = header->viewport();
    GridGroupBox* box = g->groupBox();
    const auto drag = [&](const QString& column) {
        const int s = g->sectionOf(column);
        // A hidden column has no place in the header to press on, so it is shown before its
        // position is taken.
        header->setSectionHidden(s, false);
        const QPoint start(header->sectionViewportPosition(s) + 5, 5);
        QTest::mousePress(port, Qt::LeftButton, {}, start);
        // The mouse press captures the pointer, so the release goes to the header although it
        // happens over the box. The target is therefore converted into header coordinates. It lies
        // at the right end of the box, which adds the new level after those already there.
        const QPoint over = port->mapFromGlobal(box->mapToGlobal(QPoint(box->width() - 3, box->height() / 2)));
        QTest::mouseRelease(port, Qt::LeftButton, {}, over);
        QApplication::processEvents();
    };
    drag(QStringLiteral("Market"));
    drag(QStringLiteral("PropertyID"));
    drag(QStringLiteral("City"));
    // The three drags ran as Market, ID and City. The refused ID leaves no gap, and City becomes
    // the inner level.
    EXPECT_EQ(g->groupColumns(), (QStringList{QStringLiteral("Market"), QStringLiteral("City")}));
    // The header menu adds a level and takes one away.
    g->removeGroupColumn(QStringLiteral("Market"));
    EXPECT_EQ(g->groupColumns(), QStringList{QStringLiteral("City")});

    // Quick data-load mode: no groups and no box.
    QuickDataLoadMode = true;
    g->applyDataLoadMode();
    // The global is restored at once while the grid is still in quick mode; the second
    // applyDataLoadMode() below is what brings the box back.
    QuickDataLoadMode = false;
    EXPECT_TRUE(g->groupColumns().isEmpty());
    EXPECT_FALSE(box->isVisible());
    g->applyDataLoadMode();
    EXPECT_TRUE(box->isVisible());
}

TEST_F(GridView, TypingInTheGridFindsThePropertyAndQuickModeTurnsItOff)
{
    TFormPropertiesGridView* g = start();
    QTableView* view = g->tvProperties;
    view->setFocus();
    const int city = g->sectionOf(QStringLiteral("City"));
    // The search works in the column of the current cell, so the cell is placed in the city column
    // first.
    view->setCurrentIndex(view->model()->index(0, city));
    EXPECT_EQ(DataModProperties->currentPropertyID(), 1);
    QTest::keyClicks(view, QStringLiteral("ca"));
    EXPECT_EQ(DataModProperties->currentPropertyID(), 3);   // Cardiff
    EXPECT_EQ(g->incrementalSearch()->text(), QStringLiteral("ca"));
    // Ends the first search. Otherwise the next letter would be added to "ca".
    QTest::keyClick(view, Qt::Key_Escape);
    // A new search goes on from the focused row, wraps round and ignores letter case.
    QTest::keyClicks(view, QStringLiteral("B"));
    // Starting from the top would have found bath. The search goes on below Cardiff and so reaches
    // the Bristol of property 4.
    EXPECT_EQ(DataModProperties->currentPropertyID(), 4);   // Bristol after Cardiff
    QTest::keyClicks(view, QStringLiteral("a"));
    // "Ba" no longer fits Bristol and nothing follows row 4, so the search wraps to the top and
    // finds bath in spite of the capital.
    EXPECT_EQ(DataModProperties->currentPropertyID(), 2);   // "bath"
    EXPECT_EQ(view->currentIndex().column(), city);
    // Enter still opens the record.
    QTest::keyClick(view, Qt::Key_Return);
    // Opening the record with Enter also ends the search, so its text is empty again.
    EXPECT_TRUE(g->incrementalSearch()->text().isEmpty());
    QuickDataLoadMode = true;
    g->applyDataLoadMode();
    QuickDataLoadMode = false;
    // The global is already back to normal, but the grid is still in the mode it last applied. The
    // search stays off until applyDataLoadMode() runs once more.
    EXPECT_FALSE(g->incrementalSearch()->isEnabled());
    g->applyDataLoadMode();
    EXPECT_TRUE(g->incrementalSearch()->isEnabled());
}
