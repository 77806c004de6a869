#include "DataGrid.h"

#include "GridFilterHeader.h"
#include "GridGrouping.h"
#include "GridIncrementalSearch.h"
#include "GridLayoutFiles.h"
#include "PromptService.h"
#include "VornException.h"
#include "TestDatabase.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QMenu>
#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

struct Grid : ::testing::Test {
    TestDataLocation loc;
    std::unique_ptr<DbConnection> db = loc.connect();
    Dataset rooms{db.get(), "SELECT * FROM Rooms ORDER BY SortID"};
    Dataset types{db.get(), "SELECT * FROM RoomTypes ORDER BY RoomType"};
    DataGrid grid;
    DatasetTableModel* model = nullptr;

    void SetUp() override
    {
        db->exec("INSERT INTO Rooms (PropertyID, SortID, Dimensions, RoomTypeID) VALUES (1, 1, 'Small', 1), (1, 2, 'Large', 2), (1, 3, 'Tiny', 1)");
        rooms.open();
        types.open();
        model = new DatasetTableModel(&rooms, &grid);
        DatasetTableModel::Column type{"RoomTypeID", "Room Type", 120};
        type.lookup = &types;
        type.lookupKey = "RoomTypeID";
        type.lookupDisplay = "RoomType";
        DatasetTableModel::Column no{"SortID", "No", 30};
        no.readOnly = true;
        model->setColumns({no, type, {"Dimensions", "Dimensions", 100}, {"RoomID", "", 0, false}});
        grid.setDataModel(model);
        grid.resize(400, 300);
        grid.show();
    }
    QString typeName(int id) { return db->stringValue("SELECT RoomType FROM RoomTypes WHERE RoomTypeID = :ID", {{"ID", id}}); }
    // Three wide columns in a narrow grid: the third is out of sight.
    GridFilterHeader* showFilterRowOverWideColumns()
    {
        for (int c = 0; c < 3; ++c)
            grid.view()->setColumnWidth(c, 300);
        grid.resize(350, 300);
        grid.setFilterRowShown(true);
        QApplication::processEvents();
        return qobject_cast<GridFilterHeader*>(grid.view()->horizontalHeader());
    }
    // The filter editor of a column, if it has been made, in the header shown now.
    QLineEdit* filterEditor(int section)
    {
        return grid.view()->horizontalHeader()->findChild<QLineEdit*>(QStringLiteral("FilterRow%1").arg(section));
    }
};

} // namespace

TEST_F(Grid, FiltersSortingAndTheCurrentRowGoThroughTheDisplayOrder)
{
    EXPECT_EQ(grid.displayedRows(), (QList<int>{0, 1, 2}));
    EXPECT_TRUE(grid.view()->isColumnHidden(3));
    EXPECT_EQ(grid.view()->model()->index(0, 1).data().toString(), typeName(1));
    grid.setSortable(true);
    EXPECT_EQ(grid.displayedRows(), (QList<int>{0, 1, 2}));   // query order until a header is clicked
    grid.view()->sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(grid.displayedRows(), (QList<int>{1, 0, 2}));
    // Choosing a view row moves the dataset to the row it shows.
    grid.view()->setCurrentIndex(grid.view()->model()->index(0, 2));
    EXPECT_EQ(rooms.asString("Dimensions"), "Large");
    rooms.moveTo(2);
    EXPECT_EQ(grid.view()->currentIndex().row(), 2);
    EXPECT_EQ(grid.view()->currentIndex().data().toString(), "Tiny");

    auto* bar = grid.findChild<QLabel*>("FilterBarText");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    grid.setColumnFilter(2, "*A*");   // letter case ignored, "*" as wildcard
    EXPECT_EQ(grid.displayedRows(), (QList<int>{1, 0}));
    EXPECT_EQ(grid.displayedIntegers("SortID"), (QList<int>{2, 1}));
    EXPECT_EQ(grid.displayedRow(1), 0);
    EXPECT_EQ(grid.displayedRow(2), -1);
    EXPECT_EQ(grid.displayedRow(-1), -1);
    EXPECT_EQ(grid.filterDescription(), "(Dimensions like '*A*')");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), grid.filterDescription());
    grid.clearColumnFilters();
    EXPECT_EQ(grid.displayedRows().size(), 3);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(Grid, EditorsStopAtTheColumnSizeAndDropDownsStoreTheKey)
{
    QStyleOptionViewItem option;
    const QModelIndex dims = grid.view()->model()->index(0, 2);
    std::unique_ptr<QWidget> editor(grid.view()->itemDelegate()->createEditor(grid.view()->viewport(), option, dims));
    auto* line = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->maxLength(), 25);

    const QModelIndex type = grid.view()->model()->index(0, 1);
    std::unique_ptr<QWidget> comboEditor(grid.view()->itemDelegate()->createEditor(grid.view()->viewport(), option, type));
    auto* combo = qobject_cast<QComboBox*>(comboEditor.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), types.rowCount());
    grid.view()->itemDelegate()->setEditorData(combo, type);
    EXPECT_EQ(combo->currentText(), typeName(1));
    combo->setCurrentIndex(combo->findData(2));
    grid.view()->itemDelegate()->setModelData(combo, grid.view()->model(), type);
    rooms.post();
    EXPECT_EQ(db->intValue("SELECT RoomTypeID FROM Rooms WHERE SortID = 1"), 2);
    // The place number is shown, not edited.
    EXPECT_FALSE(grid.view()->model()->flags(grid.view()->model()->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(Grid, RowsAreDroppedOnlyOnDataRowsOfTheSameGrid)
{
    QList<std::pair<int, int>> drops;
    QObject::connect(&grid, &DataGrid::rowDropped, [&](int s, int t) { drops << std::pair{s, t}; });
    std::unique_ptr<QMimeData> data(grid.dragData(2));
    const QPoint onFirst = grid.view()->visualRect(grid.view()->model()->index(0, 2)).center();
    EXPECT_FALSE(grid.dropAt(onFirst, data.get()));   // dragging is off
    grid.setRowDragging(true);
    EXPECT_TRUE(grid.dropAt(onFirst, data.get()));
    EXPECT_FALSE(grid.dropAt(QPoint(5, grid.view()->viewport()->height() - 3), data.get()));
    DataGrid other;
    std::unique_ptr<QMimeData> foreign(other.dragData(0));
    EXPECT_FALSE(grid.dropAt(onFirst, foreign.get()));
    QMimeData text;
    text.setText("2");
    EXPECT_FALSE(grid.dropAt(onFirst, &text));
    EXPECT_EQ(drops, (QList<std::pair<int, int>>{{2, 0}}));
}

TEST_F(Grid, FilterRowAppliesAtOnceIgnoringCaseWithStarAsWildcard)
{
    int changes = 0;
    QObject::connect(&grid, &DataGrid::filterChanged, [&] { ++changes; });
    grid.view()->setColumnWidth(2, 140);
    grid.setFilterRowShown(true);
    auto* header = qobject_cast<GridFilterHeader*>(grid.view()->horizontalHeader());
    ASSERT_NE(header, nullptr);
    // The swap keeps the hidden column and the widths.
    EXPECT_TRUE(grid.view()->isColumnHidden(3));
    EXPECT_EQ(grid.view()->columnWidth(2), 140);
    QLineEdit* dims = header->editor(2);
    ASSERT_NE(dims, nullptr);
    QTest::keyClicks(dims, "s");
    EXPECT_EQ(grid.displayedRows(), (QList<int>{0}));   // "Small", not "Large": a text without "*" starts the value
    QTest::keyClicks(dims, "MALL");
    EXPECT_EQ(grid.displayedRows(), (QList<int>{0}));
    dims->selectAll();
    QTest::keyClicks(dims, "*A*");
    EXPECT_EQ(grid.displayedRows(), (QList<int>{0, 1}));
    EXPECT_EQ(grid.filterDescription(), "(Dimensions like '*A*')");
    EXPECT_GE(changes, 5);
    // A second column combines with the first; the lookup column filters by its text.
    grid.setColumnFilter(1, typeName(2).left(3).toLower());
    EXPECT_EQ(grid.displayedRows(), (QList<int>{1}));
    EXPECT_TRUE(grid.gridFilter().find("RoomTypeID"));
    // Set from outside, the editors show the filter; clearing empties them.
    grid.clearColumnFilters();
    EXPECT_EQ(dims->text(), "");
    EXPECT_EQ(grid.displayedRows().size(), 3);
    GridFilter f;
    f.set({"Dimensions", "t*y", {}, GridDatePeriod::None, {}});
    grid.setGridFilter(f);
    EXPECT_EQ(dims->text(), "t*y");
    EXPECT_EQ(grid.displayedRows(), (QList<int>{2}));
    // The current row follows into the filtered rows.
    EXPECT_EQ(rooms.asString("Dimensions"), "Tiny");
    grid.setFilterRowShown(false);
    EXPECT_EQ(qobject_cast<GridFilterHeader*>(grid.view()->horizontalHeader()), nullptr);
    EXPECT_EQ(grid.displayedRows(), (QList<int>{2}));   // the filter stays without its row
}

// Only the columns in sight get filter editors; one scrolled into sight gets
// its editor there, under its caption, and one asked for out of sight is made.
TEST_F(Grid, FilterEditorsAreMadeForColumnsInSight)
{
    auto* header = showFilterRowOverWideColumns();
    ASSERT_NE(header, nullptr);
    const auto made = [&](int section) { return filterEditor(section); };
    const auto placed = [&](int section) {
        QLineEdit* e = made(section);
        return e && !e->isHidden() && e->x() == header->sectionViewportPosition(section) + 1
               && e->width() == header->sectionSize(section) - 2;
    };
    ASSERT_LT(header->width(), 600);
    EXPECT_TRUE(placed(0));
    EXPECT_TRUE(placed(1));   // partly in sight
    EXPECT_EQ(made(2), nullptr);
    EXPECT_EQ(made(3), nullptr);   // hidden
    grid.view()->horizontalScrollBar()->setValue(grid.view()->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(placed(2));
    EXPECT_EQ(made(3), nullptr);
    // Typed into after scrolling, it filters like the others.
    QTest::keyClicks(made(2), "ti");
    EXPECT_EQ(grid.displayedRows(), (QList<int>{2}));
    // A filter set from outside shows in its column's editor, in sight or not.
    grid.view()->horizontalScrollBar()->setValue(0);
    grid.setFilterRowShown(false);
    grid.clearColumnFilters();
    grid.setFilterRowShown(true);
    QApplication::processEvents();
    header = qobject_cast<GridFilterHeader*>(grid.view()->horizontalHeader());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(made(2), nullptr);
    GridFilter f;
    f.set({"Dimensions", "l*", {}, GridDatePeriod::None, {}});
    grid.setGridFilter(f);
    ASSERT_NE(made(2), nullptr);
    EXPECT_EQ(made(2)->text(), "l*");
    EXPECT_EQ(header->editor(2), made(2));
    EXPECT_EQ(grid.displayedRows(), (QList<int>{1}));
}

// Tab goes through the filter editors in the columns' order on screen, for
// editors made at once, made when scrolled into sight, and after a column
// was moved.
TEST_F(Grid, FilterEditorsTakeTabInColumnOrderHoweverLateTheyWereMade)
{
    auto* header = showFilterRowOverWideColumns();
    ASSERT_NE(header, nullptr);
    const auto made = [&](int section) { return filterEditor(section); };
    // The editors in the order Tab reaches them, from the grid on.
    const auto tabOrder = [&] {
        QStringList names;
        QWidget* w = grid.view();
        for (int i = 0; i < 500; ++i) {
            w = w->nextInFocusChain();
            if (w == grid.view())
                break;
            if (w->objectName().startsWith(QLatin1String("FilterRow")))
                names << w->objectName().mid(9);
        }
        return names.join(QLatin1Char(' '));
    };
    // Tab from each editor lands on the next one shown.
    const auto tabs = [&](int from) {
        made(from)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(made(from), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        return now ? now->objectName() : QString();
    };
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    ASSERT_NE(made(1), nullptr);
    ASSERT_EQ(made(2), nullptr);
    EXPECT_EQ(tabOrder(), "0 1");
    EXPECT_EQ(tabs(0), "FilterRow1");
    // Tab into a column out of sight makes its editor and scrolls to it.
    EXPECT_EQ(tabs(1), "FilterRow2");
    QApplication::processEvents();
    ASSERT_NE(made(2), nullptr);
    EXPECT_GE(made(2)->x(), 0);
    EXPECT_LE(made(2)->x() + made(2)->width(), header->width());
    EXPECT_EQ(tabOrder(), "0 1 2");
    // Back from the first editor, Tab leaves the row for the grid.
    made(0)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(made(0), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), grid.view());
    // Moved to the left, column 2's editor comes first.
    header->moveSection(header->visualIndex(2), 0);
    QApplication::processEvents();
    EXPECT_EQ(tabOrder(), "2 0 1");
    EXPECT_EQ(tabs(2), "FilterRow0");
    EXPECT_EQ(tabs(0), "FilterRow1");
    EXPECT_NE(tabs(1), "FilterRow1");   // the last one leaves the row
    EXPECT_FALSE(QApplication::focusWidget()->objectName().startsWith(QLatin1String("FilterRow")));
    // An editor asked for before it is in sight takes its place as well.
    grid.setFilterRowShown(false);
    grid.setFilterRowShown(true);
    header = qobject_cast<GridFilterHeader*>(grid.view()->horizontalHeader());
    ASSERT_NE(header, nullptr);
    grid.view()->horizontalScrollBar()->setValue(0);
    QApplication::processEvents();
    const QString before = tabOrder();
    ASSERT_FALSE(before.contains(QLatin1Char('1')));
    ASSERT_NE(header->editor(1), nullptr);
    const QStringList shown = before.split(QLatin1Char(' '));
    QStringList expected;
    for (int v = 0; v < header->count(); ++v)
        if (header->logicalIndex(v) == 1 || shown.contains(QString::number(header->logicalIndex(v))))
            expected << QString::number(header->logicalIndex(v));
    EXPECT_EQ(tabOrder(), expected.join(QLatin1Char(' ')));
}

TEST_F(Grid, LayoutsKeepColumnsSortFilterAndSummariesInSettingsAndFiles)
{
    grid.setSortable(true);
    grid.view()->sortByColumn(2, Qt::DescendingOrder);
    grid.view()->setColumnWidth(1, 170);
    grid.view()->setColumnHidden(1, true);
    grid.view()->setColumnWidth(2, 150);
    grid.setColumnFilter(2, "*a*");
    grid.setSummaries({"SortID=Sum", "Dimensions=Count", "Nothing=Sum"});
    EXPECT_EQ(grid.summaryText(), "No Sum: 3    Dimensions Count: 2");
    auto* bar = grid.findChild<QLabel*>("SummaryBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), grid.summaryText());
    const QList<int> shown = grid.displayedRows();
    EXPECT_EQ(shown, (QList<int>{0, 1}));
    grid.storeLayout("Grids/Test");

    DataGrid again;
    auto* model2 = new DatasetTableModel(&rooms, &again);
    model2->setColumns(model->columns());
    again.setDataModel(model2);
    again.setSortable(true);
    again.restoreLayout("Grids/Test");
    EXPECT_TRUE(again.view()->isColumnHidden(1));
    EXPECT_EQ(again.view()->columnWidth(2), 150);
    // The hidden column comes back at the width it was hidden at, and keeps
    // it through a second store of the layout.
    again.storeLayout("Grids/Again");
    DataGrid third;
    auto* model3 = new DatasetTableModel(&rooms, &third);
    model3->setColumns(model->columns());
    third.setDataModel(model3);
    third.restoreLayout("Grids/Again");
    for (DataGrid* g : {&again, &third}) {
        ASSERT_TRUE(g->view()->isColumnHidden(1));
        g->view()->setColumnHidden(1, false);
        EXPECT_EQ(g->view()->columnWidth(1), 170);
        g->view()->setColumnHidden(1, true);
    }
    EXPECT_EQ(again.view()->horizontalHeader()->sortIndicatorSection(), 2);
    EXPECT_EQ(again.view()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(again.gridFilter(), grid.gridFilter());
    EXPECT_EQ(again.displayedRows(), shown);
    EXPECT_EQ(again.summaries(), grid.summaries());
    // A missing key changes nothing.
    again.restoreLayout("Grids/None");
    EXPECT_EQ(again.displayedRows(), shown);

    // A layout file brings its filter and summaries; a missing default file is refused and changes nothing.
    QTemporaryDir dir;
    GridLayout fromFile = grid.layout();
    fromFile.filter.clear();
    GridFilter tiny;
    tiny.set({"Dimensions", "TIN", {}, GridDatePeriod::None, {}});
    fromFile.filter = tiny.toText();
    fromFile.summaries = {{"SortID", "Max"}};
    WriteGridLayoutFile(dir.filePath("default.vegrid"), fromFile, true);
    again.resetLayout(dir.filePath("default.vegrid"));
    EXPECT_EQ(again.displayedRows(), (QList<int>{2}));
    EXPECT_EQ(again.summaryText(), "No Max: 3");
    try {
        again.resetLayout(dir.filePath("missing.vegrid"));
        ADD_FAILURE() << "no error";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), "Cannot reset grid. Default grid file " + dir.filePath("missing.vegrid") + " not found.");
    }
    EXPECT_EQ(again.displayedRows(), (QList<int>{2}));
    // Saved files leave the filter and summaries out.
    WriteGridLayoutFile(dir.filePath("user.vegrid"), again.layout());
    const GridLayout user = ReadGridLayoutFile(dir.filePath("user.vegrid"));
    EXPECT_TRUE(user.filter.isEmpty());
    EXPECT_EQ(user.columns.size(), 4);
}

TEST(DataGridDates, DateColumnsFilterByPeriodAndOfferTheirMonths)
{
    TestDataLocation loc;
    auto db = loc.connect();
    const QDate today = QDate::currentDate();
    db->exec("INSERT INTO Properties (PropertyID, Caption, Received, Promote) VALUES (1, 'Mill', :A, 1), "
             "(2, 'Barn', :B, 0), (3, 'Lodge', NULL, 1)",
             {{"A", today.toString(Qt::ISODate)}, {"B", today.addYears(-2).toString(Qt::ISODate)}});
    Dataset props(db.get(), "SELECT PropertyID, Caption, Received, Promote FROM Properties ORDER BY PropertyID");
    props.open();
    DataGrid grid;
    auto* model = new DatasetTableModel(&props, &grid);
    grid.setDataModel(model);
    const int received = model->columnOf("Received");
    EXPECT_TRUE(grid.isDateColumn(received));
    EXPECT_FALSE(grid.isDateColumn(model->columnOf("Caption")));
    GridFilter f;
    f.set({"Received", {}, {}, GridDatePeriod::Today, {}});
    grid.setGridFilter(f);
    EXPECT_EQ(grid.displayedRows(), (QList<int>{0}));
    f.set({"Received", {}, {}, GridDatePeriod::Year, today.addYears(-2)});
    grid.setGridFilter(f);
    EXPECT_EQ(grid.displayedRows(), (QList<int>{1}));
    // Check boxes filter by "True"/"False".
    GridFilter checks;
    checks.set({"Promote", {}, {"true"}, GridDatePeriod::None, {}});
    grid.setGridFilter(checks);
    EXPECT_EQ(grid.displayedRows(), (QList<int>{0, 2}));
    EXPECT_EQ(grid.filterDescription(), "(Promote = 'true')");
}

TEST_F(Grid, GroupsGatherRowsUnderBandsThatOpenAndClose)
{
    db->exec("INSERT INTO Rooms (PropertyID, SortID, Dimensions, RoomTypeID) VALUES (1, 4, 'Wide', 2)");
    rooms.refresh();
    grid.setGroupingEnabled(true);
    grid.setSortable(true);
    int changes = 0;
    QObject::connect(&grid, &DataGrid::groupingChanged, [&] { ++changes; });
    grid.setGroupColumn(1);   // room type, a lookup: grouped by its text
    EXPECT_EQ(changes, 1);
    auto* groups = grid.groupModel();
    ASSERT_EQ(groups->groupCount(), 2);
    const QString first = typeName(1) < typeName(2) ? typeName(1) : typeName(2);
    const QList<int> firstRows = typeName(1) < typeName(2) ? QList<int>{0, 2} : QList<int>{1, 3};
    const QList<int> secondRows = typeName(1) < typeName(2) ? QList<int>{1, 3} : QList<int>{0, 2};
    EXPECT_EQ(grid.displayedRows(), firstRows + secondRows);   // the data rows only, in the grouped order
    const QAbstractItemModel* m = grid.view()->model();
    EXPECT_EQ(m->rowCount(), 6);
    EXPECT_EQ(m->index(0, 0).data(GridGroupTextRole).toString(), "Room Type: " + first + " (2)");
    EXPECT_EQ(grid.datasetRow(m->index(0, 2)), -1);
    EXPECT_EQ(grid.datasetRow(m->index(1, 2)), firstRows[0]);
    GridGroupBox* box = grid.groupBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->groups(), QStringList{"Room Type"});

    // Sorting inside groups keeps the groups in order.
    grid.view()->sortByColumn(2, Qt::DescendingOrder);
    EXPECT_EQ(m->index(0, 0).data(GridGroupTextRole).toString(), "Room Type: " + first + " (2)");
    EXPECT_EQ(m->rowCount(), 6);

    // A click on the band closes the group, the Right key opens it again.
    const QPoint band = grid.view()->visualRect(m->index(0, 2)).center();
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, band);
    EXPECT_EQ(m->rowCount(), 4);
    EXPECT_FALSE(m->index(0, 0).data(GridGroupExpandedRole).toBool());
    EXPECT_EQ(grid.displayedRows().size(), 4);   // closed groups still hold displayed rows
    grid.view()->setCurrentIndex(m->index(0, 0));
    QTest::keyClick(grid.view(), Qt::Key_Right);
    EXPECT_EQ(m->rowCount(), 6);

    // The dataset's row is found inside its group; a layout keeps the grouping.
    rooms.moveTo(secondRows[1]);
    EXPECT_EQ(grid.datasetRow(grid.view()->currentIndex()), secondRows[1]);
    const GridLayout layout = grid.layout();
    EXPECT_EQ(std::count_if(layout.columns.begin(), layout.columns.end(), [](const auto& c) { return c.group == 0; }), 1);
    grid.setGroupColumn(-1);
    EXPECT_EQ(m->rowCount(), 4);
    // The box stays as the place to drop headers on, with its hint.
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->groups().isEmpty());
    EXPECT_EQ(box->findChild<QLabel*>("GroupByHint")->text(), GridGroupBox::Hint);
    grid.applyLayout(layout);
    EXPECT_EQ(grid.groupColumn(), 1);
    EXPECT_EQ(m->rowCount(), 6);
}

TEST(DataGridDates, DatesGroupRelativeToToday)
{
    TestDataLocation loc;
    auto db = loc.connect();
    const QDate today = QDate::currentDate();
    db->exec("INSERT INTO Properties (PropertyID, Caption, Received) VALUES (1, 'A', :T), (2, 'B', :Y), (3, 'C', :T), "
             "(4, 'D', NULL), (5, 'E', :O)",
             {{"T", today.toString(Qt::ISODate)}, {"Y", today.addDays(-1).toString(Qt::ISODate)},
              {"O", today.addYears(-3).toString(Qt::ISODate)}});
    Dataset props(db.get(), "SELECT PropertyID, Caption, Received FROM Properties ORDER BY PropertyID");
    props.open();
    DataGrid grid;
    auto* model = new DatasetTableModel(&props, &grid);
    grid.setDataModel(model);
    grid.setGroupColumn(model->columnOf("Received"));
    const QAbstractItemModel* m = grid.view()->model();
    QStringList bands;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data(GridGroupTextRole).isValid())
            bands << m->index(r, 0).data(GridGroupTextRole).toString();
    EXPECT_EQ(bands, (QStringList{"Received: (No date) (1)", "Received: Older (1)", "Received: Yesterday (1)",
                                  "Received: Today (2)"}));
    EXPECT_EQ(grid.displayedRows(), (QList<int>{3, 4, 1, 0, 2}));
}

TEST_F(Grid, CustomizeWindowShowsHiddenColumnsAndTakesThemBack)
{
    ScopedScriptedPrompts script;
    grid.view()->setColumnHidden(2, true);
    int changes = 0;
    QObject::connect(&grid, &DataGrid::columnsChanged, [&] { ++changes; });
    grid.customize();
    EXPECT_EQ(script->texts(),
              QStringList{"Drag column headers from the Customize Window to the grid to add columns. Drag column headers from the grid to remove columns."});
    auto* window = grid.findChild<GridCustomizeWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Customize");
    QListWidget* list = window->list();
    QStringList hidden;
    for (int i = 0; i < list->count(); ++i)
        hidden << list->item(i)->text();
    EXPECT_EQ(hidden, (QStringList{"Dimensions", "RoomID"}));
    // Enter on an item puts its column back.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(grid.view()->isColumnHidden(2));
    EXPECT_EQ(list->count(), 1);
    // Dropped on the header at the first column, a column goes there.
    QMimeData data;
    data.setData("application/x-vorn-grid-column", "3");
    QMimeData text;
    text.setText("3");
    EXPECT_FALSE(window->dropAt(QPoint(2, 2), &text));
    EXPECT_TRUE(window->dropAt(QPoint(2, 2), &data));
    EXPECT_FALSE(window->dropAt(QPoint(2, 2), &data));   // already shown
    EXPECT_FALSE(grid.view()->isColumnHidden(3));
    EXPECT_EQ(grid.view()->horizontalHeader()->visualIndex(3), 0);
    EXPECT_EQ(list->count(), 0);
    window->hideColumn(0);
    EXPECT_TRUE(grid.view()->isColumnHidden(0));
    EXPECT_EQ(changes, 3);
}

namespace {
// The texts of the view's rows: group bands as "<level>|<text>", data rows as their Dimensions.
QStringList rowTexts(const QAbstractItemModel* m)
{
    QStringList rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QVariant band = m->index(r, 0).data(GridGroupTextRole);
        rows << (band.isValid() ? QString::number(m->index(r, 0).data(GridGroupLevelRole).toInt()) + "|" + band.toString()
                                : m->index(r, 2).data().toString());
    }
    return rows;
}
} // namespace

TEST_F(Grid, GroupsNestByLevelOpenAndCloseAndStayInLayouts)
{
    db->exec("INSERT INTO Rooms (PropertyID, SortID, Dimensions, RoomTypeID) VALUES (1, 4, 'Large', 2), (1, 5, 'small', 1)");
    rooms.refresh();
    grid.setGroupingEnabled(true);
    grid.setSortable(true);
    grid.setGroupColumns({1, 2});
    EXPECT_EQ(grid.groupColumns(), (QList<int>{1, 2}));
    EXPECT_EQ(grid.groupBox()->groups(), (QStringList{"Room Type", "Dimensions"}));
    const bool oneFirst = typeName(1) < typeName(2);
    const QString t1 = typeName(1), t2 = typeName(2);
    const QStringList one{"0|Room Type: " + t1 + " (3)", "1|Dimensions: Small (2)", "Small", "small", "1|Dimensions: Tiny (1)", "Tiny"};
    const QStringList two{"0|Room Type: " + t2 + " (2)", "1|Dimensions: Large (2)", "Large", "Large"};
    const QAbstractItemModel* m = grid.view()->model();
    EXPECT_EQ(rowTexts(m), oneFirst ? one + two : two + one);
    EXPECT_EQ(grid.displayedRows(), oneFirst ? (QList<int>{0, 4, 2, 1, 3}) : (QList<int>{1, 3, 0, 4, 2}));

    // Closing an outer group hides its inner groups; they come back as they were.
    GridGroupModel* groups = grid.groupModel();
    const int inner = 1;   // the first inner band
    groups->setExpanded(inner, false);
    EXPECT_EQ(m->rowCount(), 10 - 2);
    groups->setExpanded(0, false);
    EXPECT_EQ(m->rowCount(), oneFirst ? 5 : 7);   // what the first outer group still showed
    groups->setExpanded(0, true);
    EXPECT_EQ(m->rowCount(), 10 - 2);
    EXPECT_FALSE(m->index(inner, 0).data(GridGroupExpandedRole).toBool());
    // Left on a closed inner band steps out to its outer band.
    grid.view()->setCurrentIndex(m->index(inner, 0));
    QTest::keyClick(grid.view(), Qt::Key_Left);
    EXPECT_EQ(grid.view()->currentIndex().row(), 0);
    groups->expandAll();
    EXPECT_EQ(m->rowCount(), 10);
    groups->collapseAll();
    EXPECT_EQ(m->rowCount(), 2);
    groups->expandAll();

    // Layouts keep the levels: in the settings and in files.
    const GridLayout layout = grid.layout();
    QHash<QString, int> levels;
    for (const GridColumnLayout& c : layout.columns)
        levels.insert(c.field, c.group);
    EXPECT_EQ(levels.value("RoomTypeID"), 0);
    EXPECT_EQ(levels.value("Dimensions"), 1);
    EXPECT_EQ(levels.value("SortID"), -1);
    grid.storeLayout("Grids/Nested");
    QTemporaryDir dir;
    WriteGridLayoutFile(dir.filePath("nested.vegrid"), layout);
    EXPECT_EQ(ReadGridLayoutFile(dir.filePath("nested.vegrid")).columns, layout.columns);
    grid.setGroupColumns({});
    EXPECT_EQ(m->rowCount(), 5);
    grid.restoreLayout("Grids/Nested");
    EXPECT_EQ(grid.groupColumns(), (QList<int>{1, 2}));
    EXPECT_EQ(m->rowCount(), 10);
    // The order of the levels counts.
    grid.setGroupColumns({2, 1});
    EXPECT_EQ(m->index(0, 0).data(GridGroupTextRole).toString(), "Dimensions: Large (2)");
    grid.applyLayout(ReadGridLayoutFile(dir.filePath("nested.vegrid")));
    EXPECT_EQ(grid.groupColumns(), (QList<int>{1, 2}));
}

TEST_F(Grid, HeadersDraggedOntoTheGroupBoxGroupWhereTheyAreLetGo)
{
    grid.setGroupingEnabled(true);
    grid.setSortable(true);
    QApplication::processEvents();
    GridGroupBox* box = grid.groupBox();
    ASSERT_TRUE(box->isVisible());
    QHeaderView* header = grid.view()->horizontalHeader();
    QWidget* port = header->viewport();
    const auto drag = [&](int section, const QPoint& boxPoint) {
        const QPoint start(header->sectionViewportPosition(section) + 5, header->height() / 2);
        QTest::mousePress(port, Qt::LeftButton, {}, start);
        const QPoint over = port->mapFromGlobal(box->mapToGlobal(boxPoint));
        QMouseEvent move(QEvent::MouseMove, over, port->mapToGlobal(over), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
        const bool target = box->isDropTarget();
        QTest::mouseRelease(port, Qt::LeftButton, {}, over);
        QApplication::processEvents();
        return target;
    };
    const int sortedBefore = header->sortIndicatorSection();
    EXPECT_TRUE(drag(2, box->rect().center()));
    EXPECT_FALSE(box->isDropTarget());
    EXPECT_EQ(grid.groupColumns(), QList<int>{2});
    EXPECT_EQ(header->sortIndicatorSection(), sortedBefore);   // not taken for a click on the header
    EXPECT_TRUE(header->sectionsClickable());
    // A header passing over other columns on its way to the box stays where it was.
    header->setSectionsMovable(true);
    const int visualBefore = header->visualIndex(0);
    {
        const QPoint start(header->sectionViewportPosition(0) + 5, header->height() / 2);
        QTest::mousePress(port, Qt::LeftButton, {}, start);
        const QPoint across(header->sectionViewportPosition(2) + 10, header->height() / 2);
        QMouseEvent sideways(QEvent::MouseMove, across, port->mapToGlobal(across), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &sideways);
        const QPoint over = port->mapFromGlobal(box->mapToGlobal(QPoint(box->width() - 3, box->height() / 2)));
        QMouseEvent up(QEvent::MouseMove, over, port->mapToGlobal(over), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &up);
        QTest::mouseRelease(port, Qt::LeftButton, {}, over);
        QApplication::processEvents();
    }
    EXPECT_EQ(header->visualIndex(0), visualBefore);
    EXPECT_EQ(grid.groupColumns(), (QList<int>{2, 0}));
    grid.setGroupColumns({2});
    // Let go before the first level's button: it becomes the outer level.
    ASSERT_NE(box->chip(0), nullptr);
    EXPECT_TRUE(drag(1, box->chip(0)->geometry().topLeft() + QPoint(1, 1)));
    EXPECT_EQ(grid.groupColumns(), (QList<int>{1, 2}));
    EXPECT_EQ(box->groups(), (QStringList{"Room Type", "Dimensions"}));
    // A grouped column dragged again moves to its new level.
    EXPECT_TRUE(drag(1, QPoint(box->width() - 3, box->height() / 2)));
    EXPECT_EQ(grid.groupColumns(), (QList<int>{2, 1}));

    // Let go elsewhere: nothing is grouped.
    const QPoint below = port->mapFromGlobal(grid.view()->viewport()->mapToGlobal(QPoint(20, 40)));
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 5));
    QTest::mouseRelease(port, Qt::LeftButton, {}, below);
    QApplication::processEvents();
    EXPECT_EQ(grid.groupColumns(), (QList<int>{2, 1}));

    // Each level's menu moves or ungroups it.
    QMenu* menu = box->chip(1)->menu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"Ungroup", "Move Left"}));
    menu->actions()[1]->trigger();
    EXPECT_EQ(grid.groupColumns(), (QList<int>{1, 2}));
    box->chip(0)->menu()->actions()[0]->trigger();
    EXPECT_EQ(grid.groupColumns(), QList<int>{2});
    box->findChild<QToolButton*>("RemoveGrouping")->click();
    EXPECT_TRUE(grid.groupColumns().isEmpty());
}

TEST_F(Grid, TypingFindsTheNextRowStartingWithTheTextInTheFocusedColumn)
{
    db->exec("INSERT INTO Rooms (PropertyID, SortID, Dimensions, RoomTypeID) VALUES (1, 4, 'Tall', 2)");
    rooms.refresh();
    QTableView* view = grid.view();
    const QAbstractItemModel* m = view->model();
    GridIncrementalSearch* search = grid.incrementalSearch();
    // Off by default (typing edits an editable grid).
    EXPECT_FALSE(search->isEnabled());
    grid.setIncrementalSearch(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setCurrentIndex(m->index(0, 2));
    QTest::keyClicks(view, "t");
    EXPECT_EQ(rooms.currentRow(), 2);   // "Tiny"
    EXPECT_EQ(search->text(), "t");
    QTest::keyClicks(view, "A");
    EXPECT_EQ(rooms.currentRow(), 3);   // "Tall", letter case ignored
    auto* label = view->viewport()->findChild<QLabel*>("IncrementalSearchText");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "Search: tA");
    // No row matches: the row and the text stay.
    QTest::keyClicks(view, "x");
    EXPECT_EQ(rooms.currentRow(), 3);
    EXPECT_EQ(search->text(), "tA");
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(search->text(), "t");
    EXPECT_EQ(rooms.currentRow(), 3);   // still starts with it
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_FALSE(label->isVisible());
    // A new search goes on from the focused row and wraps round.
    QTest::keyClicks(view, "s");
    EXPECT_EQ(rooms.currentRow(), 0);   // "Small"
    // Another key ends it; in a lookup column the shown text is searched.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_TRUE(search->text().isEmpty());
    view->setCurrentIndex(m->index(0, 1));
    const QString prefix = typeName(2).left(2);
    int expected = -1;
    for (int r = 0; r < m->rowCount() && expected < 0; ++r)
        if (m->index(r, 1).data().toString().startsWith(prefix, Qt::CaseInsensitive))
            expected = r;
    QTest::keyClicks(view, prefix.toLower());
    EXPECT_EQ(view->currentIndex().row(), expected);
    EXPECT_EQ(view->currentIndex().column(), 1);
    // Rows the filter leaves out are not found.
    QTest::keyClick(view, Qt::Key_Escape);
    view->setCurrentIndex(m->index(0, 2));
    grid.setColumnFilter(2, "s");
    QTest::keyClicks(view, "t");
    EXPECT_EQ(rooms.currentRow(), 0);
    EXPECT_TRUE(search->text().isEmpty());
}

TEST_F(Grid, SortingFollowsTheSortRole)
{
    // A role that orders the rows backwards: sorting must ask for it, not for the edit value.
    const int reversed = Qt::UserRole + 77;
    model->cellRole = [reversed](int row, int, int role) -> QVariant { return role == reversed ? QVariant(-row) : QVariant(); };
    grid.setSortable(true);
    grid.proxy()->setSortRole(reversed);
    grid.view()->sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(grid.displayedRows(), (QList<int>{2, 1, 0}));
    grid.proxy()->setSortRole(Qt::EditRole);
    grid.view()->sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(grid.displayedRows(), (QList<int>{1, 0, 2}));
}

TEST_F(Grid, SortingReadsEachRowsValueOnce)
{
    // Rooms 4 to 300 in one statement, their names in a scrambled order.
    db->exec("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
             "INSERT INTO Rooms (PropertyID, SortID, Dimensions, RoomTypeID) "
             "SELECT 1, i, 'Room ' || substr('00' || ((i * 37) % 301), -3), 1 FROM n");
    rooms.refresh();
    ASSERT_EQ(model->rowCount(), 300);
    const int role = Qt::UserRole + 78;
    int reads = 0;
    model->cellRole = [&reads, role, this](int row, int column, int asked) -> QVariant {
        if (asked != role)
            return {};
        ++reads;
        return model->data(model->index(row, column), Qt::EditRole);
    };
    grid.setSortable(true);
    grid.proxy()->setSortRole(role);
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        SCOPED_TRACE(order);
        reads = 0;
        grid.view()->sortByColumn(2, order);
        EXPECT_LE(reads, 300);
        QStringList shown;
        for (int row : grid.displayedRows())
            shown << rooms.value(row, rooms.fieldIndex("Dimensions")).toString();
        QStringList expected = shown;
        std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        if (order == Qt::DescendingOrder)
            std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(shown.size(), 300);
        EXPECT_EQ(shown, expected);
    }
    // A lookup column sorts by the names it shows, read as they are compared.
    grid.proxy()->setSortRole(Qt::EditRole);
    grid.view()->sortByColumn(1, Qt::AscendingOrder);
    const QString first = std::min(typeName(1), typeName(2), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(model->data(grid.proxy()->mapToSource(grid.proxy()->index(0, 1))).toString(), first);
}

// The grid sorts compact rows as it sorted values read one by one: NULL
// first, texts without regard to case, numbers as numbers past 32 bits; the
// stored-value role and a calculated field sort the same way.
TEST_F(Grid, SortsTextsNumbersAndNullsOfTheRows)
{
    struct Row {
        qint64 id;
        QVariant caption;
        QVariant price;
    };
    const QList<Row> data = {
        {1, "beta", 5000000000.0}, {2, QVariant(), -3.0}, {3, "Alpha", 9.0}, {4, "", QVariant()},
        {5, QString::fromUtf8("Ærø"), 4294967296.0}, {6, "alpha2", 0.5}, {7, "Zed", 1e12},
    };
    for (const Row& r : data)
        db->exec("INSERT INTO Properties (PropertyID, Caption, Price) VALUES (:I, :C, :P)", {{"I", r.id}, {"C", r.caption}, {"P", r.price}});
    Dataset q(db.get(), "SELECT PropertyID, Caption, Price FROM Properties ORDER BY PropertyID");
    q.addCalculatedField("Negated", [](const Dataset& d, int row) { return QVariant(-d.value(row, 0).toLongLong()); });
    q.open();
    DataGrid g;
    auto* m = new DatasetTableModel(&q, &g);
    m->setColumns({{"PropertyID"}, {"Caption"}, {"Price"}, {"Negated"}});
    g.setDataModel(m);
    g.setSortable(true);
    for (const int role : {int(Qt::EditRole), int(DatasetTableModel::RawValueRole)}) {
        SCOPED_TRACE(role);
        g.proxy()->setSortRole(role);
        g.view()->sortByColumn(1, Qt::AscendingOrder);
        EXPECT_EQ(g.displayedIntegers("PropertyID"), (QList<int>{2, 4, 3, 6, 1, 7, 5}));
        g.view()->sortByColumn(1, Qt::DescendingOrder);
        EXPECT_EQ(g.displayedIntegers("PropertyID"), (QList<int>{5, 7, 1, 6, 3, 4, 2}));
        g.view()->sortByColumn(2, Qt::AscendingOrder);
        EXPECT_EQ(g.displayedIntegers("PropertyID"), (QList<int>{4, 2, 6, 3, 5, 1, 7}));
        g.view()->sortByColumn(3, Qt::AscendingOrder);
        EXPECT_EQ(g.displayedIntegers("PropertyID"), (QList<int>{7, 6, 5, 4, 3, 2, 1}));
    }
}

// Texts sort as a comparison without case orders them (punctuation between
// the upper- and lower-case letters included, letters beyond ASCII too), and
// texts that compare equal keep the order the grid showed them in before.
TEST_F(Grid, TextsSortWithoutCaseAndEqualTextsKeepTheirShownOrder)
{
    const QStringList captions = {
        "apple", "Apple", "APPLE", "[box]", "_under", "^caret", "`tick", "Zulu", "zulu", "a", "A", "",
        "apple pie", "Apple Pie", "b", "123", "12", "~tilde", QString::fromUtf8("émile"), QString::fromUtf8("Émile"),
        QString::fromUtf8("Ærø"), QString::fromUtf8("ærø"), QString::fromUtf8("straße"), "strasse", "Strasse",
        QString::fromUtf8("東京"), QString::fromUtf8("😀 smile"), "emile", "Emile", "f", "{brace}", "|bar",
    };
    QList<QVariant> values;
    for (const QString& c : captions)
        values << QVariant(c);
    values << QVariant() << QVariant();   // two NULLs, equal to each other
    for (int i = 0; i < values.size(); ++i)
        db->exec("INSERT INTO Properties (PropertyID, Caption) VALUES (:I, :C)", {{"I", i + 1}, {"C", values[i]}});
    Dataset q(db.get(), "SELECT PropertyID, Caption FROM Properties ORDER BY PropertyID");
    q.open();
    DataGrid g;
    auto* m = new DatasetTableModel(&q, &g);
    m->setColumns({{"PropertyID"}, {"Caption"}});
    g.setDataModel(m);
    g.setSortable(true);
    const auto caption = [&](int id) { return values[id - 1]; };
    const auto less = [&](int a, int b) {
        const QVariant x = caption(a), y = caption(b);
        if (x.isNull() || y.isNull())
            return x.isNull() && !y.isNull();
        return QString::compare(x.toString(), y.toString(), Qt::CaseInsensitive) < 0;
    };
    for (const int role : {int(Qt::EditRole), int(DatasetTableModel::RawValueRole)}) {
        SCOPED_TRACE(role);
        g.proxy()->setSortRole(role);
        for (const Qt::SortOrder first : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            SCOPED_TRACE(first);
            g.view()->sortByColumn(0, first);
            QList<int> expected = g.displayedIntegers("PropertyID");
            ASSERT_EQ(expected.size(), values.size());
            std::stable_sort(expected.begin(), expected.end(), less);
            g.view()->sortByColumn(1, Qt::AscendingOrder);
            EXPECT_EQ(g.displayedIntegers("PropertyID"), expected);
            // Descending: equal texts keep the order the ascending sort left them in.
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return less(b, a); });
            g.view()->sortByColumn(1, Qt::DescendingOrder);
            EXPECT_EQ(g.displayedIntegers("PropertyID"), expected);
        }
    }
}

// Several copies share one settings file: each writes a grid's layout only
// when it differs from what that copy read, showed or stored under the key.
TEST(StoredGridLayout, WritesOnlyALayoutThisCopyHasNotSeenUnderItsKey)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("user.ini"), QSettings::IniFormat);
    const auto layoutOf = [](int width) {
        GridLayout l;
        l.columns.append({QStringLiteral("Caption"), true, width, 0, 0, -1});
        return l;
    };
    const GridLayout read = layoutOf(100), shown = layoutOf(90), other = layoutOf(120), own = layoutOf(140);
    WriteGridLayoutSettings(settings, "Grids/A", read);

    StoredGridLayout stored;
    EXPECT_EQ(stored.read(settings, "Grids/A"), read);
    stored.shown(shown);
    WriteGridLayoutSettings(settings, "Grids/A", other);   // as another copy stores it meanwhile

    struct Case {
        const char* what;
        QString key;
        GridLayout layout;
        bool written;
        GridLayout after;
    };
    const Case cases[] = {
        {"as read", "Grids/A", read, false, other},
        {"as shown", "Grids/A", shown, false, other},
        {"no columns", "Grids/A", GridLayout {}, false, other},
        {"changed", "Grids/A", own, true, own},
        {"the one just stored", "Grids/A", own, false, own},
        {"what was read, once changed since", "Grids/A", read, true, read},
        {"under a key not read", "Grids/B", read, true, read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stored.store(settings, c.key, c.layout), c.written);
        EXPECT_EQ(ReadGridLayoutSettings(settings, c.key), c.after);
    }
}
