#pragma once
// A Dataset shown in a grid: one row per dataset row, the chosen fields as
// columns, display formats applied, editable cells for editable fields. The
// view's current row and the dataset's current row follow each other.

#include "Dataset.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <functional>

class QAbstractItemView;

class DatasetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;
        QString title;     // empty: the field name
        int width = 0;     // pixels; 0: the view's default
        bool visible = true;
    };

    explicit DatasetTableModel(Dataset* dataset, QObject* parent = nullptr);
    Dataset* dataset() const { return dataset_; }

    // The columns shown; by default every field of the dataset.
    void setColumns(const QList<Column>& columns);
    const QList<Column>& columns() const { return columns_; }
    int columnOf(const QString& field) const;     // -1 when not shown
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // Extra roles (fonts, colours) per cell; an invalid QVariant leaves the default.
    std::function<QVariant(int row, int column, int role)> cellRole;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Keeps the view's current row and the dataset's current row together,
    // applies the column widths and hides hidden columns.
    void attachView(QAbstractItemView* view);

private:
    int fieldOf(int column) const;
    void reset();

    QPointer<Dataset> dataset_;
    QList<Column> columns_;
    bool explicitColumns_ = false;
    bool readOnly_ = false;
    bool syncing_ = false;
};
