#pragma once
// The program's grid over a dataset: whole rows selected, cells edited in
// place where the model allows, check-box and drop-down columns, column
// filters with the active filter shown under the grid, a column chooser on the
// header's context menu, rows dragged within the one grid, and the data rows
// in the order they are displayed. The grid's current row and the dataset's
// current row follow each other through any sort or filter.

#include "DatasetTableModel.h"

#include <QHash>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QWidget>

class QLabel;
class QToolButton;

class DataGridProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setFilter(int column, const QString& text);
    void clearFilters();
    const QHash<int, QString>& filters() const { return filters_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QHash<int, QString> filters_;
};

class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);

    void setDataModel(DatasetTableModel* model);
    DatasetTableModel* dataModel() const { return model_; }
    DataGridProxy* proxy() const { return proxy_; }
    QTableView* view() const { return view_; }

    void setSortable(bool sortable);
    // Rows may be dragged onto other rows of this grid (rowDropped).
    void setRowDragging(bool enabled);
    void setFilterBarAlwaysShown(bool shown);
    void setColumnFiltering(bool enabled) { filtering_ = enabled; }
    void setColumnChooser(bool enabled) { chooser_ = enabled; }
    void setColumnsFitWidth(bool fit);

    // Dataset rows in display order; -1 for a view row that maps to none.
    QList<int> displayedRows() const;
    int datasetRow(const QModelIndex& viewIndex) const;
    // The dataset row under a point of the view's viewport, -1 when none.
    int datasetRowAt(const QPoint& viewportPos) const;

    // Case-insensitive "contains" filter of a column; empty text removes it.
    void setColumnFilter(int column, const QString& text);
    void clearColumnFilters();
    QString filterDescription() const;

    // Handles a drop at a viewport point as the grid does; false when it was
    // refused (outside a data row, or from elsewhere).
    bool dropAt(const QPoint& viewportPos, const QMimeData* data);
    QMimeData* dragData(int datasetRow) const;

signals:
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

    QTableView* view_;
    QWidget* filterBar_;
    QLabel* filterLabel_;
    QToolButton* clearFilter_;
    DataGridProxy* proxy_;
    QPointer<DatasetTableModel> model_;
    bool syncing_ = false;
    bool dragging_ = false;
    bool filterAlways_ = false;
    bool filtering_ = true;
    bool chooser_ = true;
    QPoint pressPos_;
    int pressRow_ = -1;
};
