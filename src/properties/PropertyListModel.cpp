#include "PropertyListModel.h"

#include "GridFilter.h"

#include <QLocale>
#include <algorithm>

// ---- Loader ----

PropertyListModel::Loader::Loader(const QStringList& columns) : columns_(columns) {}

void PropertyListModel::Loader::addText(const char* utf8, int bytes)
{
    Cell c;
    c.type = Cell::Text;
    c.s.offset = quint32(text_.size());
    c.s.length = quint32(bytes);
    text_.append(utf8, bytes);
    cells_.push_back(c);
}

void PropertyListModel::Loader::addBlob(const char* data, int bytes)
{
    addText(data, bytes);
    cells_.back().type = Cell::Blob;
}

void PropertyListModel::Loader::addValue(const QVariant& v)
{
    if (v.isNull()) {
        addNull();
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        addInt(v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        addDouble(v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        addBlob(b.constData(), int(b.size()));
        break;
    }
    default: {
        const QByteArray u = v.toString().toUtf8();
        addText(u.constData(), int(u.size()));
        break;
    }
    }
}

void PropertyListModel::Loader::finish(PropertyListModel& m)
{
    const int id = m.currentPropertyID();
    m.beginResetModel();
    m.columns_ = columns_;
    m.columnByName_.clear();
    for (int i = 0; i < m.columns_.size(); ++i)
        if (!m.columnByName_.contains(m.columns_[i].toLower()))
            m.columnByName_.insert(m.columns_[i].toLower(), i);
    m.idColumn_ = m.columnIndex(QStringLiteral("PropertyID"));
    m.rowCount_ = rowCount();
    m.cells_ = std::move(cells_);
    m.text_ = std::move(text_);
    m.sourceByID_.clear();
    m.sourceByID_.reserve(m.rowCount_);
    if (m.idColumn_ >= 0)
        for (int r = 0; r < m.rowCount_; ++r)
            m.sourceByID_.insert(int(m.sourceValue(r, m.idColumn_).toLongLong()), r);
    m.rebuildOrder();
    m.current_ = m.order_.isEmpty() ? -1 : 0;
    m.endResetModel();
    Q_UNUSED(id);
    emit m.currentChanged(m.current_);
}

// ---- Model ----

PropertyListModel::PropertyListModel(QObject* parent) : QAbstractTableModel(parent) {}

void PropertyListModel::setRows(const QStringList& columns, const QVector<Row>& rows)
{
    Loader loader(columns);
    loader.reserveRows(int(rows.size()));
    for (const Row& row : rows)
        for (int c = 0; c < columns.size(); ++c)
            loader.addValue(row.value(c));
    loader.finish(*this);
}

void PropertyListModel::clear()
{
    Loader({}).finish(*this);
}

QVariant PropertyListModel::sourceValue(int sourceRow, int column) const
{
    if (sourceRow < 0 || sourceRow >= rowCount_ || column < 0 || column >= columns_.size())
        return {};
    const Cell& c = cells_[size_t(sourceRow) * columns_.size() + column];
    switch (c.type) {
    case Cell::Int:
        return c.i;
    case Cell::Double:
        return c.d;
    case Cell::Text:
        return QString::fromUtf8(text_.constData() + c.s.offset, c.s.length);
    case Cell::Blob:
        return QByteArray(text_.constData() + c.s.offset, c.s.length);
    default:
        return {};
    }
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
    const QVariant v = sourceValue(sourceRow, column);
    const QString& name = columns_[column];
    // Areas show their number and unit name: "120 m2".
    const bool floor = name.compare(QLatin1String("FloorAreaValue"), Qt::CaseInsensitive) == 0;
    const bool plot = name.compare(QLatin1String("PlotAreaValue"), Qt::CaseInsensitive) == 0;
    if ((floor || plot) && !v.isNull()) {
        const int unitCol = columnIndex(floor ? QStringLiteral("FloorAreaUnit") : QStringLiteral("PlotAreaUnit"));
        const QString unit = sourceValue(sourceRow, unitCol).toString();
        return QLocale().toString(v.toDouble(), 'g', 15) + QLatin1Char(' ') + unit;
    }
    if (!lookups_.isEmpty()) {
        const auto it = lookups_.constFind(name.toLower());
        if (it != lookups_.constEnd())
            return v.isNull() ? QVariant() : QVariant(it->value(v.toLongLong()));
    }
    return v;
}

QString PropertyListModel::cellText(int sourceRow, int column) const
{
    return displayText(sourceRow, column).toString();
}

void PropertyListModel::setDisplayLookup(const QString& column, const QHash<qint64, QString>& texts)
{
    const int id = currentPropertyID();
    beginResetModel();
    lookups_.insert(column.toLower(), texts);
    rebuildOrder();
    endResetModel();
    if (id <= 0 || !locate(id))
        setCurrentRow(rowCount() > 0 ? 0 : -1);
}

QVariant PropertyListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= order_.size() || index.column() >= columns_.size())
        return {};
    const int src = order_[index.row()];
    if (role == Qt::DisplayRole)
        return displayText(src, index.column());
    if (role == Qt::EditRole)
        return sourceValue(src, index.column());
    return {};
}

QVariant PropertyListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The field name, for layouts that name columns by field.
    if (role == Qt::UserRole && orientation == Qt::Horizontal)
        return section >= 0 && section < columns_.size() ? QVariant(columns_[section]) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < columns_.size() ? QVariant(columnCaption(columns_[section])) : QVariant();
    return section + 1;
}

QVariant PropertyListModel::value(int displayRow, const QString& column) const
{
    if (displayRow < 0 || displayRow >= order_.size())
        return {};
    return sourceValue(order_[displayRow], columnIndex(column));
}

int PropertyListModel::propertyID(int displayRow) const
{
    if (displayRow < 0 || displayRow >= order_.size() || idColumn_ < 0)
        return 0;
    return int(sourceValue(order_[displayRow], idColumn_).toLongLong());
}

int PropertyListModel::displayRowOf(int id) const
{
    const auto it = sourceByID_.constFind(id);
    if (it == sourceByID_.constEnd())
        return -1;
    return int(order_.indexOf(it.value()));
}

QList<int> PropertyListModel::GetDisplayedPropertyIDs() const
{
    QList<int> ids;
    ids.reserve(order_.size());
    for (int src : order_)
        ids << (idColumn_ >= 0 ? int(sourceValue(src, idColumn_).toLongLong()) : 0);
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
    order_.reserve(rowCount_);
    for (int r = 0; r < rowCount_; ++r)
        if (!filter_ || filter_(*this, r))
            order_ << r;
    const int c = sortColumn_.isEmpty() ? -1 : columnIndex(sortColumn_);
    QList<int> g;   // grouped columns, outermost first
    QList<bool> gDate;
    for (int level = 0; level < groupColumns_.size(); ++level)
        if (const int column = columnIndex(groupColumns_[level]); column >= 0) {
            g << column;
            gDate << groupByDate_.value(level);
        }
    if (c < 0 && g.isEmpty())
        return;
    // One value per row, made once, then compared.
    const auto keysOf = [this](int column) {
        QVector<QVariant> keys(rowCount_);
        const bool byText = lookups_.contains(columns_[column].toLower());
        for (int r : std::as_const(order_))
            keys[r] = byText ? displayText(r, column) : sourceValue(r, column);
        return keys;
    };
    QVector<QVariant> keys = c >= 0 ? keysOf(c) : QVector<QVariant>();
    QVector<QVector<QVariant>> groups;
    for (int level = 0; level < g.size(); ++level) {
        if (gDate[level]) {
            QVector<QVariant> ranks(rowCount_);
            for (int r : std::as_const(order_))
                ranks[r] = GridDateGroupRank(GridDateOfText(cellText(r, g[level])), groupToday_);
            groups << ranks;
        } else {
            groups << keysOf(g[level]);
        }
    }
    const bool desc = sortOrder_ == Qt::DescendingOrder;
    std::stable_sort(order_.begin(), order_.end(), [&](int x, int y) {
        for (const QVector<QVariant>& keys : std::as_const(groups)) {
            const int cmp = compareValues(keys[x], keys[y]);
            if (cmp != 0)
                return cmp < 0;
        }
        if (c < 0)
            return false;
        const int cmp = compareValues(keys[x], keys[y]);
        return desc ? cmp > 0 : cmp < 0;
    });
}

void PropertyListModel::setDisplayGroups(const QStringList& columns, const QList<bool>& byDate)
{
    const int id = currentPropertyID();
    beginResetModel();
    groupColumns_ = columns;
    groupByDate_ = byDate;
    while (groupByDate_.size() < groupColumns_.size())
        groupByDate_ << false;
    groupToday_ = QDate::currentDate();
    rebuildOrder();
    endResetModel();
    if (id <= 0 || !locate(id))
        setCurrentRow(rowCount() > 0 ? 0 : -1);
}

QString PropertyListModel::groupText(int displayRow, int level) const
{
    const int g = level >= 0 && level < groupColumns_.size() ? columnIndex(groupColumns_[level]) : -1;
    if (g < 0 || displayRow < 0 || displayRow >= order_.size())
        return {};
    const int src = order_[displayRow];
    if (groupByDate_[level])
        return GridDateGroupCaption(GridDateGroupRank(GridDateOfText(cellText(src, g)), groupToday_));
    const QString text = cellText(src, g);
    return text.isEmpty() ? QStringLiteral("(none)") : text;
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
    const size_t cols = size_t(columns_.size());
    cells_.erase(cells_.begin() + qsizetype(size_t(src) * cols), cells_.begin() + qsizetype(size_t(src + 1) * cols));
    --rowCount_;
    sourceByID_.remove(id);
    for (auto i = sourceByID_.begin(); i != sourceByID_.end(); ++i)
        if (i.value() > src)
            --i.value();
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
        current_ = -2;   // the focused property changed: always tell
        setCurrentRow(next);
    }
}

void PropertyListModel::updateProperty(int id, const Row& values)
{
    const auto it = sourceByID_.constFind(id);
    if (it == sourceByID_.constEnd())
        return;
    Loader one(columns_);
    for (int c = 0; c < columns_.size(); ++c)
        one.addValue(values.value(c));
    const size_t base = size_t(it.value()) * columns_.size();
    const quint32 shift = quint32(text_.size());
    text_.append(one.text_);
    for (int c = 0; c < columns_.size(); ++c) {
        Cell cell = one.cells_[c];
        if (cell.type == Cell::Text || cell.type == Cell::Blob)
            cell.s.offset += shift;
        cells_[base + c] = cell;
    }
    const int displayRow = int(order_.indexOf(it.value()));
    if (displayRow >= 0)
        emit dataChanged(index(displayRow, 0), index(displayRow, columnCount() - 1));
}

void PropertyListModel::setColumnCaption(const QString& column, const QString& caption)
{
    captions_.insert(column.toLower(), caption);
    const int c = columnIndex(column);
    if (c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

QString PropertyListModel::columnCaption(const QString& column) const
{
    return captions_.value(column.toLower(), column);
}
