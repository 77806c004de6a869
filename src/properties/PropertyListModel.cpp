#include "PropertyListModel.h"

#include <QLocale>
#include <algorithm>

PropertyListModel::PropertyListModel(QObject* parent) : QAbstractTableModel(parent) {}

void PropertyListModel::setRows(const QStringList& columns, QVector<Row> rows)
{
    beginResetModel();
    columns_ = columns;
    columnByName_.clear();
    for (int i = 0; i < columns_.size(); ++i)
        if (!columnByName_.contains(columns_[i].toLower()))
            columnByName_.insert(columns_[i].toLower(), i);
    idColumn_ = columnIndex(QStringLiteral("PropertyID"));
    rows_ = std::move(rows);
    sourceByID_.clear();
    sourceByID_.reserve(rows_.size());
    for (int r = 0; r < rows_.size(); ++r)
        if (idColumn_ >= 0)
            sourceByID_.insert(rows_[r].value(idColumn_).toInt(), r);
    rebuildOrder();
    current_ = order_.isEmpty() ? -1 : 0;
    endResetModel();
    emit currentChanged(current_);
}

void PropertyListModel::clear()
{
    setRows({}, {});
}

int PropertyListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(order_.size());
}

int PropertyListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

int PropertyListModel::columnIndex(const QString& name) const
{
    return columnByName_.value(name.toLower(), -1);
}

QVariant PropertyListModel::displayText(int sourceRow, int column) const
{
    const QVariant v = rows_[sourceRow].value(column);
    const QString& name = columns_[column];
    // Areas show their number and unit name: "120 m2".
    const bool floor = name.compare(QLatin1String("FloorAreaValue"), Qt::CaseInsensitive) == 0;
    const bool plot = name.compare(QLatin1String("PlotAreaValue"), Qt::CaseInsensitive) == 0;
    if ((floor || plot) && !v.isNull()) {
        const int unitCol = columnIndex(floor ? QStringLiteral("FloorAreaUnit") : QStringLiteral("PlotAreaUnit"));
        const QString unit = unitCol >= 0 ? rows_[sourceRow].value(unitCol).toString() : QString();
        return QLocale().toString(v.toDouble(), 'g', 15) + QLatin1Char(' ') + unit;
    }
    return v;
}

QVariant PropertyListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= order_.size() || index.column() >= columns_.size())
        return {};
    const int src = order_[index.row()];
    if (role == Qt::DisplayRole)
        return displayText(src, index.column());
    if (role == Qt::EditRole)
        return rows_[src].value(index.column());
    return {};
}

QVariant PropertyListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < columns_.size() ? QVariant(columns_[section]) : QVariant();
    return section + 1;
}

QVariant PropertyListModel::value(int displayRow, const QString& column) const
{
    const int c = columnIndex(column);
    if (displayRow < 0 || displayRow >= order_.size() || c < 0)
        return {};
    return rows_[order_[displayRow]].value(c);
}

int PropertyListModel::propertyID(int displayRow) const
{
    if (displayRow < 0 || displayRow >= order_.size() || idColumn_ < 0)
        return 0;
    return rows_[order_[displayRow]].value(idColumn_).toInt();
}

int PropertyListModel::displayRowOf(int id) const
{
    const auto it = sourceByID_.constFind(id);
    if (it == sourceByID_.constEnd())
        return -1;
    const int pos = int(order_.indexOf(it.value()));
    return pos;
}

QList<int> PropertyListModel::GetDisplayedPropertyIDs() const
{
    QList<int> ids;
    ids.reserve(order_.size());
    for (int src : order_)
        ids << (idColumn_ >= 0 ? rows_[src].value(idColumn_).toInt() : 0);
    return ids;
}

namespace {
// Nulls first, numbers as numbers, texts without regard to letter case.
int compareValues(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    const auto numeric = [](const QVariant& v) {
        const int t = v.typeId();
        return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Double || t == QMetaType::UInt
               || t == QMetaType::ULongLong || t == QMetaType::Bool;
    };
    if (numeric(a) && numeric(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
}
} // namespace

void PropertyListModel::rebuildOrder()
{
    order_.clear();
    order_.reserve(rows_.size());
    for (int r = 0; r < rows_.size(); ++r)
        if (!filter_ || filter_(*this, r))
            order_ << r;
    const int c = sortColumn_.isEmpty() ? -1 : columnIndex(sortColumn_);
    if (c >= 0) {
        const bool desc = sortOrder_ == Qt::DescendingOrder;
        std::stable_sort(order_.begin(), order_.end(), [&](int x, int y) {
            const int cmp = compareValues(rows_[x].value(c), rows_[y].value(c));
            return desc ? cmp > 0 : cmp < 0;
        });
    }
}

namespace {
template <typename F>
void keepFocus(PropertyListModel& m, int currentID, F&& change)
{
    change();
    if (currentID > 0 && m.locate(currentID))
        return;
    m.setCurrentRow(m.rowCount() > 0 ? 0 : -1);
}
} // namespace

void PropertyListModel::setDisplaySort(const QString& column, Qt::SortOrder order)
{
    const int id = currentPropertyID();
    keepFocus(*this, id, [&] {
        beginResetModel();
        sortColumn_ = column;
        sortOrder_ = order;
        rebuildOrder();
        endResetModel();
    });
}

void PropertyListModel::clearDisplaySort()
{
    setDisplaySort(QString(), Qt::AscendingOrder);
}

void PropertyListModel::setColumnFilter(std::function<bool(const PropertyListModel&, int)> accept)
{
    const int id = currentPropertyID();
    keepFocus(*this, id, [&] {
        beginResetModel();
        filter_ = std::move(accept);
        rebuildOrder();
        endResetModel();
    });
}

void PropertyListModel::clearColumnFilter()
{
    if (filter_)
        setColumnFilter({});
}

void PropertyListModel::setCurrentRow(int displayRow)
{
    if (displayRow < -1 || displayRow >= rowCount())
        displayRow = rowCount() > 0 ? 0 : -1;
    if (displayRow == current_)
        return;
    current_ = displayRow;
    emit currentChanged(current_);
}

bool PropertyListModel::locate(int id)
{
    const int row = displayRowOf(id);
    if (row < 0)
        return false;
    setCurrentRow(row);
    return true;
}

bool PropertyListModel::isFirst() const
{
    return rowCount() < 2 || current_ == 0;
}

bool PropertyListModel::isLast() const
{
    return rowCount() <= 1 || current_ == rowCount() - 1;
}

void PropertyListModel::removeProperty(int id)
{
    const auto it = sourceByID_.constFind(id);
    if (it == sourceByID_.constEnd())
        return;
    const int src = it.value();
    const int displayRow = int(order_.indexOf(src));
    if (displayRow >= 0)
        beginRemoveRows({}, displayRow, displayRow);
    rows_.removeAt(src);
    sourceByID_.clear();
    for (int r = 0; r < rows_.size(); ++r)
        sourceByID_.insert(rows_[r].value(idColumn_).toInt(), r);
    if (displayRow >= 0)
        order_.removeAt(displayRow);
    for (int& o : order_)
        if (o > src)
            --o;
    if (displayRow >= 0)
        endRemoveRows();
    if (displayRow >= 0 && current_ >= displayRow) {
        // The row after the deleted one takes the focus, or the new last row.
        int next = current_ == displayRow ? displayRow : current_ - 1;
        if (next >= rowCount())
            next = rowCount() - 1;
        current_ = -2;   // force the signal
        setCurrentRow(next);
    }
}

void PropertyListModel::updateProperty(int id, const Row& values)
{
    const auto it = sourceByID_.constFind(id);
    if (it == sourceByID_.constEnd())
        return;
    rows_[it.value()] = values;
    const int displayRow = int(order_.indexOf(it.value()));
    if (displayRow >= 0)
        emit dataChanged(index(displayRow, 0), index(displayRow, columnCount() - 1));
}

const PropertyListModel::Row* PropertyListModel::sourceRow(int id) const
{
    const auto it = sourceByID_.constFind(id);
    return it == sourceByID_.constEnd() ? nullptr : &rows_[it.value()];
}
