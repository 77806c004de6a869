#pragma once
// The program's grid over a dataset: whole rows selected, cells edited in
// place where the model allows, check-box and drop-down columns, column
// filters (a filter row applied at once, letter case ignored, "*" as wildcard,
// value and date drop-downs) with the active filter shown under the grid,
// summaries under the grid, a column chooser on the header's context menu,
// layouts kept in the settings and in files, rows dragged within the one grid,
// and the data rows in the order they are displayed. The grid's current row
// and the dataset's current row follow each other through any sort or filter.

#include "DatasetTableModel.h"
#include "GridFilter.h"
#include "GridLayouts.h"

#include <memory>

#include <QHash>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <vector>
#include <QTableView>
#include <QWidget>

class GridGroupBox;
class GridGroupModel;
class GridIncrementalSearch;
class QLabel;
class QToolButton;

class DataGridProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // A typed pattern for one column (empty removes it).
    void setFilter(int column, const QString& text);
    void clearFilters();
    void setGridFilter(const GridFilter& filter);
    const GridFilter& gridFilter() const { return filter_; }

    // Rows sorted by their groups first, outermost level first (dates by
    // their group relative to today); no columns ends it.
    void setGroupColumns(const QList<int>& columns, const QList<bool>& byDate);
    void setGroupColumn(int column, bool byDate) { setGroupColumns(column >= 0 ? QList<int>{column} : QList<int>(), {byDate}); }
    QList<int> groupColumns() const { return groupColumns_; }
    int groupColumn() const { return groupColumns_.value(0, -1); }
    // The group a source row falls in at a level (its shown text, or its date's group).
    QString groupText(int sourceRow, int level = 0) const;

    // The column's field name (columns are named by field in filters and layouts).
    QString fieldOf(int column) const;
    int columnOfField(const QString& field) const;   // -1 when absent
    // What a source cell shows ("True"/"False" for check boxes), and its date.
    QString cellText(int sourceRow, int column) const;
    QDate cellDate(int sourceRow, int column) const;

    // Reads each row's sort value once and ranks the rows before the sort,
    // instead of reading and comparing two values for every comparison.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void compile();
    int compareGroups(int leftRow, int rightRow) const;
    int compareGroup(int level, int leftRow, int rightRow) const;
    QList<int> groupColumns_;
    QList<bool> groupByDate_;
    QDate today_;
    // The rank of each source row's value in the column being sorted by
    // sort() (equal values, equal ranks), so that the sort compares two
    // integers; empty outside it (the proxy's own re-sorts read the model).
    std::vector<int> sortRanks_;
    int sortKeyColumn_ = -1;
    GridFilter filter_;
    std::unique_ptr<GridFilterMatcher> matcher_;
};

class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);

    void setDataModel(DatasetTableModel* model);
    DatasetTableModel* dataModel() const { return model_; }
    DataGridProxy* proxy() const { return proxy_; }
    QTableView* view() const { return view_; }
    GridGroupModel* groupModel() const { return groups_; }
    // The dataset model's index behind a view index (invalid on a group row).
    QModelIndex sourceIndex(const QModelIndex& viewIndex) const;

    void setSortable(bool sortable);
    // Rows may be dragged onto other rows of this grid (rowDropped).
    void setRowDragging(bool enabled);
    void setFilterBarAlwaysShown(bool shown);
    // The filter row under the captions (with each column's drop-down).
    void setFilterRowShown(bool shown);
    bool isFilterRowShown() const;
    void setColumnFiltering(bool enabled) { filtering_ = enabled; }
    void setColumnChooser(bool enabled) { chooser_ = enabled; }
    void setColumnsFitWidth(bool fit);
    // Typing in a read-only grid finds the next row starting with the text
    // in the focused column (off by default: typing edits an editable grid).
    void setIncrementalSearch(bool enabled);
    GridIncrementalSearch* incrementalSearch() const { return search_; }

    // Dataset rows in display order; -1 for a view row that maps to none.
    QList<int> displayedRows() const;
    // The dataset row shown at one display position; -1 outside the list or
    // where it maps to none.
    int displayedRow(int position) const;
    // An integer field of the displayed rows in display order, up to the first
    // position that maps to no row.
    QList<int> displayedIntegers(const QString& field) const;
    int datasetRow(const QModelIndex& viewIndex) const;
    // The dataset row under a point of the view's viewport, -1 when none.
    int datasetRowAt(const QPoint& viewportPos) const;

    // A column's typed pattern (letter case ignored, "*" as wildcard; without
    // "*" a text matches what starts with it); empty text removes it.
    void setColumnFilter(int column, const QString& text);
    void setGridFilter(const GridFilter& filter);
    const GridFilter& gridFilter() const { return proxy_->gridFilter(); }
    void clearColumnFilters();
    QString filterDescription() const;
    bool isDateColumn(int column) const;
    // Opens a column's value drop-down (the filter row's button does it).
    void showFilterDropDown(int column, const QPoint& globalPos);

    // Grouping by columns, nested in the order given (header menu "Group By
    // This Column", or a header dragged onto the group box above the grid);
    // dates group relative to today.
    void setGroupingEnabled(bool enabled);
    void setGroupColumns(QList<int> columns);
    QList<int> groupColumns() const;
    void setGroupColumn(int column);   // one level; -1: no grouping
    int groupColumn() const;           // the outermost level, -1 when none
    // Adds a column as a grouping level (-1: innermost); a grouped column moves.
    void addGroupColumn(int column, int level = -1);
    void removeGroupColumn(int column);
    GridGroupBox* groupBox() const { return groupBox_; }
    // The column customization window (with its information first when asked).
    void customize(bool withInformation = true);

    // Summaries under the grid, "field=function" with Count, Sum, Min, Max or
    // Average (a layout's "gridSummaries").
    void setSummaries(const QStringList& summaries);
    QStringList summaries() const { return summaries_; }
    QString summaryText() const;

    // Layouts: columns, order, widths, sorting and filter by field name.
    GridLayout layout() const;
    void applyLayout(const GridLayout& layout);
    // The settings key (e.g. "Grids/Enquiries"), rewritten whole, and only
    // when the layout differs from the one restored (another copy may have
    // stored its own since); restoring a missing key applies firstUseFile
    // when given, else changes nothing.
    void storeLayout(const QString& key) const;
    // Into settings that the caller writes (several grids in one write).
    void storeLayout(QSettings& settings, const QString& key) const;
    void restoreLayout(const QString& key);
    void restoreLayout(QSettings& settings, const QString& key, const QString& firstUseFile = QString());
    // File dialogs with "Vorn grid file (*.<ext>)"; reset reads a default file.
    void loadLayoutFromFile(const QString& ext);
    void saveLayoutToFile(const QString& ext);
    void resetLayout(const QString& defaultFile);

    // Handles a drop at a viewport point as the grid does; false when it was
    // refused (outside a data row, or from elsewhere).
    bool dropAt(const QPoint& viewportPos, const QMimeData* data);
    QMimeData* dragData(int datasetRow) const;

signals:
    void filterChanged();
    void groupingChanged();
    // Columns shown, hidden or moved by the user.
    void columnsChanged();
    void rowDropped(int sourceDatasetRow, int targetDatasetRow);
    void rowDoubleClicked(int datasetRow);
    // A double click where there is no data row.
    void emptyDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncToView();
    void headerMenu(const QPoint& pos);
    void updateFilterBar();
    void filterEdited(int column, const QString& text);
    void afterLayoutApplied();
    void updateSummaries();
    void setupHeader();

    QTableView* view_;
    QWidget* filterBar_;
    QLabel* filterLabel_;
    QToolButton* clearFilter_;
    QLabel* summaryBar_;
    GridGroupBox* groupBox_;
    GridGroupModel* groups_;
    GridIncrementalSearch* search_ = nullptr;
    bool groupingEnabled_ = false;
    bool groupForcedSort_ = false;
    QStringList summaries_;
    DataGridProxy* proxy_;
    QPointer<DatasetTableModel> model_;
    bool syncing_ = false;
    bool dragging_ = false;
    bool filterAlways_ = false;
    bool filtering_ = true;
    bool chooser_ = true;
    QPoint pressPos_;
    int pressRow_ = -1;
    mutable StoredGridLayout storedLayout_;
};
