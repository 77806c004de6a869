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
        // Initialised, so that brace lists may leave out what they do not set.
        QString field = {};
        QString title = {};   // empty: the field name
        int width = 0;     // pixels; 0: the view's default
        bool visible = true;
        bool readOnly = false;
        // A drop-down column: the field holds lookupKey of a row of lookup,
        // and the cell shows that row's lookupDisplay.
        Dataset* lookup = nullptr;
        QString lookupKey = {}, lookupDisplay = {};
        // Shown when the key is empty or names no row of the list (empty: the key as it is).
        QString lookupNone = {};
        int alignment = 0;   // Qt::Alignment; 0: numbers right, the rest left
    };

    // The stored value as read, for sorting many rows without converting each
    // value again (dates and times sort as their ISO text).
    static constexpr int RawValueRole = Qt::UserRole + 1;

    explicit DatasetTableModel(Dataset* dataset, QObject* parent = nullptr);
    Dataset* dataset() const { return dataset_; }

    // The columns shown; by default every field of the dataset.
    void setColumns(const QList<Column>& columns);
    const QList<Column>& columns() const { return columns_; }
    int columnOf(const QString& field) const;     // -1 when not shown
    // The field behind a column (-1 when the dataset has none).
    int fieldOf(int column) const;
    // Text of a lookup column's key; the key as text when the list lacks it.
    QString lookupText(int column, const QVariant& key) const;
    // Characters an editor of the column takes (the text column's size; 0: any).
    int maxLength(int column) const;
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // Extra roles (fonts, colours) per cell; an invalid QVariant leaves the default.
    std::function<QVariant(int row, int column, int role)> cellRole;

    // Without the generic bounds check's two virtual calls: a sort over many
    // rows asks for two indexes per comparison.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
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
    void reset();

    QPointer<Dataset> dataset_;
    QList<Column> columns_;
    // The dataset's field of each column, asked for each cell painted, sorted
    // or filtered: kept until the columns change or the dataset reads its
    // fields anew.
    mutable QVector<int> fieldOfColumn_;
    mutable quint64 fieldsVersion_ = 0;
    bool explicitColumns_ = false;
    bool readOnly_ = false;
    bool syncing_ = false;
};
