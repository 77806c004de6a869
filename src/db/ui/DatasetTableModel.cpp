/*
 * Serves a dataset's rows as table cells and writes edits back to it. Rows that are inserted,
 * removed or reread lead to a full model reset, while a changed row only repaints its cells. A
 * cell request goes from the column through fieldOf to the dataset's field index, and then to the
 * dataset's value, display text or a lookup list. An edit makes the cell's row current in the
 * dataset before setting the field. setColumns belongs before attachView, which applies widths and
 * hidden columns once; attachView also links the two current rows, with syncing_ keeping one
 * side's move from echoing back.
 */
#include "DatasetTableModel.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableView>

DatasetTableModel::DatasetTableModel(Dataset* dataset, QObject* parent) : QAbstractTableModel(parent), dataset_(dataset)
{
    connect(dataset, &Dataset::rowsReset, this, &DatasetTableModel::reset);
    connect(dataset, &Dataset::rowInserted, this, &DatasetTableModel::reset);
    connect(dataset, &Dataset::rowRemoved, this, &DatasetTableModel::reset);
    // A row number outside the model is ignored, since no valid index could be made for it.
    connect(dataset, &Dataset::rowChanged, this, [this](int row) {
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    reset();
}

void DatasetTableModel::reset()
{
    beginResetModel();
    fieldOfColumn_.clear();
    // Default columns are rebuilt at each reset, so they follow a changed field list. Columns
    // given through setColumns stay as they are, even when the dataset has no such field.
    if (!explicitColumns_ && dataset_) {
        columns_.clear();
        for (const QString& f : dataset_->fieldNames())
            columns_ << Column{f, QString(), 0, true};
    }
    endResetModel();
}

void DatasetTableModel::setColumns(const QList<Column>& columns)
{
    beginResetModel();
    columns_ = columns;
    fieldOfColumn_.clear();
    explicitColumns_ = true;
    endResetModel();
}

int DatasetTableModel::columnOf(const QString& field) const
{
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DatasetTableModel::fieldOf(int column) const
{
    if (!dataset_ || column < 0 || column >= columns_.size())
        return -1;
    // An emptied cache is noticed by its size: after a reset with five columns it holds 0 entries,
    // so all five are looked up again. The version catches new fields behind unchanged columns.
    // Missing fields are cached as -1.
    if (fieldOfColumn_.size() != columns_.size() || fieldsVersion_ != dataset_->fieldsVersion()) {
        fieldOfColumn_.resize(columns_.size());
        for (int c = 0; c < columns_.size(); ++c)
            fieldOfColumn_[c] = dataset_->fieldIndex(columns_[c].field);
        fieldsVersion_ = dataset_->fieldsVersion();
    }
    return fieldOfColumn_[column];
}

QModelIndex DatasetTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columns_.size() || parent.isValid())
        return {};
    const Dataset* d = dataset_.data();
    if (!d || !d->isOpen() || row >= d->rowCount())
        return {};
    return createIndex(row, column);
}

int DatasetTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !dataset_ || !dataset_->isOpen() ? 0 : dataset_->rowCount();
}

int DatasetTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant DatasetTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !dataset_)
        return {};
    // The hook is asked first for each role, raw values and lookup columns included, and a valid
    // answer replaces the model's own.
    if (cellRole) {
        const QVariant v = cellRole(index.row(), index.column(), role);
        if (v.isValid())
            return v;
    }
    const int field = fieldOf(index.column());
    if (field < 0)
        return {};
    // Answered before value() is called, which spares sorting the conversion. A lookup column
    // gives its stored key here, not the shown text.
    if (role == RawValueRole)
        return dataset_->rawValue(index.row(), field);
    const Column& col = columns_[index.column()];
    const QVariant v = dataset_->value(index.row(), field);
    // Editors get the key through EditRole, while DisplayRole gives the text found for it.
    // Returning here keeps lookup cells from ever showing a check box.
    if (col.lookup) {
        if (role == Qt::DisplayRole)
            return v.isNull() ? (col.lookupNone.isEmpty() ? QVariant() : QVariant(col.lookupNone))
                              : QVariant(lookupText(index.column(), v));
        if (role == Qt::EditRole)
            return v;
        if (role == Qt::TextAlignmentRole && col.alignment)
            return col.alignment;
        return {};
    }
    if (role == Qt::TextAlignmentRole && col.alignment)
        return col.alignment;
    const ColumnDef* def = dataset_->fieldDefAt(field);
    // A null value does not carry the bool type, so the column definition decides as well. Boolean
    // cells return no display text because the check state stands for it.
    const bool isBool = v.typeId() == QMetaType::Bool || (def && def->type == ColumnType::Boolean);
    switch (role) {
    case Qt::DisplayRole:
        return isBool ? QVariant() : QVariant(dataset_->displayText(index.row(), field));
    case Qt::EditRole:
        return v;
    case Qt::CheckStateRole:
        if (isBool)
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

bool DatasetTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // flags() holds the read-only rules, so testing it here keeps a direct call from changing a
    // cell that the view would not let the user edit.
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    const int field = fieldOf(index.column());
    if (field < 0)
        return false;
    // setValue takes no row and works on the current one, so the move has to come first. The edit
    // state is tested after the move, when it concerns this row.
    dataset_->moveTo(index.row());
    if (!dataset_->isEditing())
        dataset_->edit();
    QVariant v = value;
    // The check state arrives as a number; only Qt::Checked becomes true, and a partial check
    // becomes false.
    if (role == Qt::CheckStateRole)
        v = value.toInt() == Qt::Checked;
    dataset_->setValue(dataset_->fieldNames()[field], v);
    return true;
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The field name, for layouts and filters that name columns by field.
    if (orientation == Qt::Horizontal && role == Qt::UserRole && section >= 0 && section < columns_.size())
        return columns_[section].field;
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return columns_[section].title.isEmpty() ? columns_[section].field : columns_[section].title;
}

Qt::ItemFlags DatasetTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const int field = fieldOf(index.column());
    // The tests run in this order for a reason: a field of 0 or more proves that the column is in
    // range and the dataset exists, and the later tests use both.
    if (!index.isValid() || field < 0 || readOnly_ || columns_[index.column()].readOnly
        || !dataset_->isFieldEditable(dataset_->fieldNames()[field]))
        return f;
    const ColumnDef* def = dataset_->fieldDef(dataset_->fieldNames()[field]);
    // Boolean cells are checkable but not editable, so a click toggles them and no text editor
    // opens.
    if (def && def->type == ColumnType::Boolean)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

void DatasetTableModel::attachView(QAbstractItemView* view)
{
    // setModel gives the view a new selection model, so the connection to selectionModel() below
    // must come after it.
    view->setModel(this);
    if (auto* table = qobject_cast<QTableView*>(view)) {
        for (int c = 0; c < columns_.size(); ++c) {
            table->setColumnHidden(c, !columns_[c].visible);
            if (columns_[c].width > 0)
                table->setColumnWidth(c, columns_[c].width);
        }
    }
    auto toView = [this, view] {
        if (syncing_ || !dataset_)
            return;
        syncing_ = true;
        const int row = dataset_->currentRow();
        const QModelIndex current = view->currentIndex();
        // The column is kept: with cell (2, 3) current and the dataset moving to row 5, the view
        // goes to (5, 3). A dataset without a current row leaves the view alone.
        if (row >= 0 && (!current.isValid() || current.row() != row))
            view->setCurrentIndex(index(row, current.isValid() ? current.column() : 0));
        syncing_ = false;
    };
    connect(dataset_, &Dataset::currentRowChanged, view, toView);
    connect(this, &QAbstractItemModel::modelReset, view, toView);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (syncing_ || !dataset_ || !current.isValid() || current.row() == dataset_->currentRow())
                    return;
                syncing_ = true;
                try {
                    dataset_->moveTo(current.row());
                } catch (...) {
                    // moveTo may throw. If the flag stayed set, neither side would follow the
                    // other again.
                    syncing_ = false;
                    throw;
                }
                syncing_ = false;
            });
    toView();
}

QString DatasetTableModel::lookupText(int column, const QVariant& key) const
{
    if (column < 0 || column >= columns_.size())
        return {};
    const Column& c = columns_[column];
    if (!c.lookup || !c.lookup->isOpen() || key.isNull())
        return key.toString();
    const int k = c.lookup->fieldIndex(c.lookupKey);
    const int d = c.lookup->fieldIndex(c.lookupDisplay);
    if (k < 0 || d < 0)
        return key.toString();
    // Keys are compared as 64-bit integers, so a key 7 matches a stored text "7", and lookup keys
    // have to be whole numbers. The first matching row wins. The list is scanned for each call, so
    // its length counts for every cell painted.
    for (int r = 0; r < c.lookup->rowCount(); ++r)
        if (c.lookup->value(r, k).toLongLong() == key.toLongLong())
            return c.lookup->displayText(r, d);
    return c.lookupNone.isEmpty() ? key.toString() : c.lookupNone;
}

int DatasetTableModel::maxLength(int column) const
{
    const int field = fieldOf(column);
    if (field < 0)
        return 0;
    const ColumnDef* def = dataset_->fieldDef(dataset_->fieldNames()[field]);
    // Only Char columns have a limit; for other types the 0 leaves an editor unrestricted.
    return def && def->type == ColumnType::Char ? def->size : 0;
}
