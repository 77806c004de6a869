#pragma once
// The properties grid (view 1 of the main window): the displayed rows of the
// property list with the data-loaded and sort boxes, a filter row, the filter
// box and the grid toolbar. It is the one authority on what is displayed.

#include "PropertyListFilter.h"
#include "GridExport.h"
#include "GridFilterHeader.h"
#include "GridGroupModel.h"
#include "GridLayouts.h"

#include "PropertyListModel.h"

#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QWidget>

class GridGroupBox;
class GridIncrementalSearch;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class TFormMain;

// Set while FillSortCombo or SelectSortItem change a sort box, and while the
// grid's sorting-changed handler runs; the sort boxes' handlers then do nothing.
extern bool SortComboUpdating;
extern bool GridSortChanging;

class TFormPropertiesGridView : public QWidget {
    Q_OBJECT
public:
    explicit TFormPropertiesGridView(TFormMain* main, QWidget* parent = nullptr);
    ~TFormPropertiesGridView() override;

    QTableView* tvProperties = nullptr;
    QWidget* PanelDataLoaded = nullptr;
    QComboBox* ComboDataLoaded = nullptr;
    QComboBox* cxComboSort = nullptr;
    QToolBar* TBXToolbarGrid = nullptr;
    QLabel* FilterBox = nullptr;
    QToolButton* FilterBoxClear = nullptr;
    QMenu* PrintMenu = nullptr;   // the print-button templates go here

    // The property list the grid shows (the data module's).
    void attachList(PropertyListModel* list);
    PropertyListModel* list() const { return model_; }
    // Quick data-load mode: the grid's sorting is cleared (the query sorts).
    void applyDataLoadMode();
    // Connects the main window's Grid Layout and Export Grid commands.
    void connectMainCommands();

    void FillSortCombo();
    void SortGridByColumn(const QString& Caption);
    void SelectSortItem(const QString& Caption);
    void GetGridSortField(QString& FieldName, bool& Descending) const;
    QList<int> GetDisplayedPropertyIDs() const;
    void SyncDataLoadedCombo();
    void FillDataLoadedCombo();
    void UpdatePropertyActions();
    void PostShowRecords();

    // The grid's own filter (the filter row, the drop-downs and the filter box).
    const GridFilter& filter() const { return filter_; }
    void setFilter(const GridFilter& filter);
    void clearFilter() { setFilter({}); }
    QString filterText() const;

    // Shown columns in column order and displayed rows, as the exports take them.
    GridExportTable exportTable() const;
    // The text export written straight from the list, row by row.
    void writeGridText(const QString& FileName, const QString& TextDelimiter, const QString& FieldDelimiter) const;

    // Layouts: the settings key "Grids/Properties" and ".vpgrid" files.
    void restoreLayout();
    void storeLayout() const;
    // Into settings that the caller writes (with the other options at quit).
    void storeLayout(QSettings& settings) const;
    GridLayout currentLayout() const;
    void resetLayout();
    void loadLayoutFromFile();
    void saveLayoutToFile();

    // Grouping by columns, nested in the order given (dates relative to
    // today), from the header menu or by dragging a header onto the group box.
    void setGroupColumns(const QStringList& columns);
    QStringList groupColumns() const;
    void setGroupColumn(const QString& column);   // one level; empty: none
    QString groupColumn() const;                  // the outermost level
    // Adds a column as a grouping level (-1: innermost); a grouped column moves.
    void addGroupColumn(const QString& column, int level = -1);
    void removeGroupColumn(const QString& column);
    GridGroupBox* groupBox() const { return groupBox_; }
    GridIncrementalSearch* incrementalSearch() const { return search_; }
    GridGroupModel* groupModel() const { return groups_; }
    // List rows and view rows (group rows come between them when grouped).
    int viewRowOf(int listRow) const;
    int listRowOf(const QModelIndex& viewIndex) const;
    // The column customization window (after its information when asked).
    void customize(bool withInformation = true);

    // Caption of a list column (the custom field labels included).
    QString captionOf(const QString& column) const;
    int sectionOf(const QString& column) const;
    QStringList sortItems() const;

signals:
    // The record view's "Sort by:" follows: its items, and the chosen one (-1 none).
    void sortItemsChanged(const QStringList& items);
    void sortItemSelected(int index);
    void groupingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildColumns();
    void applyDesign();
    void applyLayoutText(const QString& filterText);
    void applyLayoutGrouping();
    void sortingChanged(int section, Qt::SortOrder order);
    void showDropDown(int section, const QPoint& pos);
    void showColumnMenu(const QPoint& pos);
    void filterEdited(int section, const QString& text);
    void syncFromModel();
    void syncHeaderSort();
    bool isPlainDataField(const QString& column) const;

    TFormMain* main_;
    QPointer<PropertyListModel> model_;
    GridFilterHeader* header_ = nullptr;
    GridGroupModel* groups_ = nullptr;
    GridGroupBox* groupBox_ = nullptr;
    GridIncrementalSearch* search_ = nullptr;
    GridFilter filter_;
    QStringList appliedColumns_;
    GridLayout lastLayout_;
    mutable StoredGridLayout storedLayout_;
    bool comboFilling_ = false;
    bool applyingLayout_ = false;
};

extern TFormPropertiesGridView* FormPropertiesGridView;
