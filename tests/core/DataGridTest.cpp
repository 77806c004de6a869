#include "DataGrid.h"

#include "PromptService.h"
#include "TestDatabase.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStyledItemDelegate>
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

    auto* bar = grid.findChildren<QLabel*>().first();
    EXPECT_FALSE(bar->isVisible());
    grid.setColumnFilter(2, "A");   // case-insensitive "contains"
    EXPECT_EQ(grid.displayedRows(), (QList<int>{1, 0}));
    EXPECT_EQ(grid.filterDescription(), "Dimensions contains \"A\"");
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
