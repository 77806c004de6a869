/*
 * Packs loaded rows into bytes and serves them to the grid in display order. A Loader writes each
 * row as tag bytes followed by value bytes into a RowStore, and finish() hands the bytes and the
 * row addresses to the model. Two numberings run through the model: source rows index rows_,
 * display rows index order_, which rebuildOrder() derives from filter, groups and sort. current_
 * is a display row, so a change of sort, grouping, filter or lookup first notes the focused
 * property's ID and looks it up again afterwards.
 */
#include "PropertyListModel.h"

#include "DbSchema.h"
#include "GridFilter.h"

#include <QLocale>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

// ---- Row store ----

namespace {
using Tag = PropertyListModel::Loader::Tag;

// Bytes the value of a cell takes after its tag.
inline size_t valueSize(quint8 tag, const char* p)
{
    // ShortText is the highest tag, so any tag from there on is a text whose length is the
    // difference: tag 13 means 5 bytes, as ShortText is 8.
    if (tag >= Tag::ShortText)
        return tag - Tag::ShortText;
    switch (tag) {
    case Tag::Int8:
        return 1;
    case Tag::Int16:
        return 2;
    case Tag::Int32:
        return 4;
    case Tag::Int64:
    case Tag::Double:
        return 8;
    case Tag::LongText:
    // The length is stored in front of the bytes and counts towards the size, so a blob of 10
    // bytes takes 14.
    case Tag::Blob: {
        quint32 n;
        std::memcpy(&n, p, 4);
        return 4 + size_t(n);
    }
    default:
        return 0;
    }
}

// Values are packed without padding and may start at any address, so they are copied out; reading
// through a cast pointer would need an aligned one.
template <typename T>
T readAs(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
} // namespace

namespace {
// 64 KB, 2 MB and 4 MB. Doubling from the first size reaches the huge page size after five steps,
// and the chunks before that come from plain malloc.
constexpr size_t kFirstChunk = size_t(1) << 16;
constexpr size_t kHugePage = size_t(1) << 21;
constexpr size_t kLargestChunk = size_t(4) << 20;
} // namespace

// Starts a new chunk with room for the row in progress plus n more bytes. The unfinished row is
// copied over because a row must lie in one piece: locate() walks it from a single address.
void PropertyListModel::RowStore::grow(size_t n)
{
    // Chunks grow from small (one saved row) to a few huge pages (a whole
    // list): each fresh page costs a fault, and a list of 50,000 rows would
    // otherwise take thousands of them.
    const size_t row = size_t(end_ - rowStart_);
    size_t size = chunks_.empty() ? (large_ ? kLargestChunk : kFirstChunk) : std::min(chunks_.back().size * 2, kLargestChunk);
    // A row larger than the usual chunk gets a chunk of its own size, so extend() can rely on n
    // bytes being there after this call.
    size = std::max(size, row + n);
    char* data;
    if (size >= kHugePage) {
        // aligned_alloc wants a size that is a multiple of the alignment: 2.5 MB becomes 4 MB.
        size = (size + kHugePage - 1) / kHugePage * kHugePage;
        data = static_cast<char*>(std::aligned_alloc(kHugePage, size));
        if (data)
            madvise(data, size, MADV_HUGEPAGE);   // a hint: without it the chunk still works
    } else {
        data = static_cast<char*>(std::malloc(size));
    }
    if (!data)
        throw std::bad_alloc();
    // Chunks are never moved: finished rows keep their addresses.
    if (row)
        std::memcpy(data, rowStart_, row);
    chunks_.push_back({data, size});
    rowStart_ = data;
    end_ = data + row;
    limit_ = data + size;
}

// Takes over other's chunks without copying, so row addresses already handed out by either store
// stay valid.
void PropertyListModel::RowStore::absorb(RowStore&& other)
{
    if (other.chunks_.empty())
        return;
    // With nothing of its own, this store also takes the write position, and later rows continue
    // in other's last chunk.
    if (chunks_.empty()) {
        chunks_.swap(other.chunks_);
        std::swap(rowStart_, other.rowStart_);
        std::swap(end_, other.end_);
        std::swap(limit_, other.limit_);
        return;
    }
    // This store's last chunk stays the one written to.
    chunks_.insert(chunks_.end() - 1, other.chunks_.begin(), other.chunks_.end());
    // The chunks now belong to this store. Emptying the list first keeps clear() from freeing
    // them; it then only resets other's pointers.
    other.chunks_.clear();
    other.clear();
}

// Invalidates every row address taken from this store. free() fits both kinds of chunk, from
// malloc and from aligned_alloc.
void PropertyListModel::RowStore::clear()
{
    for (const Chunk& c : chunks_)
        std::free(c.data);
    chunks_.clear();
    rowStart_ = end_ = limit_ = nullptr;
}

// ---- Loader ----

PropertyListModel::Loader::Loader(const QStringList& columns) : columns_(columns), columnCount_(int(columns.size())) {}

// Picks the narrowest type that gives the value back unchanged. For 300, qint8 yields 44 and fails
// the test, qint16 yields 300, so the cell takes two bytes.
void PropertyListModel::Loader::addInt(qint64 v)
{
    if (v == qint8(v)) {
        const qint8 x = qint8(v);
        put(Int8, &x, 1);
    } else if (v == qint16(v)) {
        const qint16 x = qint16(v);
        put(Int16, &x, 2);
    } else if (v == qint32(v)) {
        const qint32 x = qint32(v);
        put(Int32, &x, 4);
    } else {
        put(Int64, &v, 8);
    }
}

void PropertyListModel::Loader::putSized(quint8 tag, const char* data, int bytes)
{
    // A length, then the bytes.
    const quint32 n = quint32(bytes);
    // Room comes before the tag: at column 0 room() also reserves the row's tag bytes, and after
    // the last column setTag() closes the row.
    char* at = room(4 + size_t(bytes));
    std::memcpy(at, &n, 4);
    if (bytes)
        std::memcpy(at + 4, data, size_t(bytes));
    setTag(tag);
}

// Up to 247 bytes the tag alone carries the length. An empty text gets the tag ShortText itself,
// which keeps it distinct from a null.
void PropertyListModel::Loader::addText(const char* utf8, int bytes)
{
    if (bytes <= kMaxShortText)
        put(quint8(ShortText + bytes), utf8, size_t(bytes));
    else
        putSized(LongText, utf8, bytes);
}

void PropertyListModel::Loader::addBlob(const char* data, int bytes)
{
    putSized(Blob, data, bytes);
}

// Stores a variant by its type. Booleans become integers and come back from sourceValue() as
// qint64; types without a case of their own, dates among them, are kept as their text.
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

// The row addresses can be copied as they are, since absorb() leaves other's bytes where they lie.
void PropertyListModel::Loader::append(Loader&& other)
{
    rows_.insert(rows_.end(), other.rows_.begin(), other.rows_.end());
    other.rows_.clear();
    store_.absorb(std::move(other.store_));
}

// Replaces the model's contents in dependency order: columns and their index first, then rows and
// bytes, then the ID index, and last the display order, which reads all of these. Sort, groups,
// filter, captions and lookups set earlier stay and apply to the new rows.
void PropertyListModel::Loader::finish(PropertyListModel& m)
{
    const int id = m.currentPropertyID();
    m.beginResetModel();
    m.columns_ = columns_;
    m.columnByName_.clear();
    // Where two columns share a name, apart from letter case, the first one is found by name; the
    // other is reachable by its position only.
    for (int i = 0; i < m.columns_.size(); ++i)
        if (!m.columnByName_.contains(m.columns_[i].toLower()))
            m.columnByName_.insert(m.columns_[i].toLower(), i);
    m.idColumn_ = m.columnIndex(QStringLiteral("PropertyID"));
    m.moneyColumns_.clear();
    const TableDef* properties = FindSchemaTable(QStringLiteral("Properties"));
    // One flag per column, in the order of columns_. A column that the schema's Properties table
    // lacks gets false.
    for (const QString& name : std::as_const(m.columns_)) {
        const ColumnDef* def = nullptr;
        if (properties)
            for (const ColumnDef& c : properties->columns)
                if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                    def = &c;
        m.moneyColumns_ << (def && def->type == ColumnType::Money);
    }
    m.rowCount_ = rowCount();
    m.rows_ = std::move(rows_);
    // Emptying the old store first makes absorb() take the new one whole instead of adding to the
    // old chunks.
    m.store_.clear();
    m.store_.absorb(std::move(store_));
    m.sourceByID_.clear();
    m.sourceByID_.reserve(m.rowCount_);
    // Maps each ID to its source row; if an ID occurs twice, the later row wins.
    if (m.idColumn_ >= 0)
        for (int r = 0; r < m.rowCount_; ++r)
            m.sourceByID_.insert(int(m.sourceValue(r, m.idColumn_).toLongLong()), r);
    m.rebuildOrder();
    // Set directly, not through setCurrentRow(), because the signal must follow the end of the
    // reset and must go out even if the row number is the same as before.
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
    // A row shorter than the column list is filled up with nulls, as value(c) gives an invalid
    // variant past the end. Each row must receive exactly one value per column, or the following
    // rows would shift.
    for (const Row& row : rows)
        for (int c = 0; c < columns.size(); ++c)
            loader.addValue(row.value(c));
    loader.finish(*this);
}

// Goes through finish() with no columns, so views are reset and listeners are told that the
// current row is -1.
void PropertyListModel::clear()
{
    Loader({}).finish(*this);
}

// Adds up the sizes of the preceding cells to find this one, so the cost grows with the column
// number. With an Int8 and a 5-byte text in front, column 2 starts 6 bytes after the tags. Both
// arguments must be in range; sourceValue() checks them.
const char* PropertyListModel::locate(int sourceRow, int column, quint8& tag) const
{
    const char* row = rows_[size_t(sourceRow)];
    const char* p = row + columns_.size();
    for (int c = 0; c < column; ++c)
        p += valueSize(quint8(row[c]), p);
    tag = quint8(row[column]);
    return p;
}

// Rebuilds the value from its packed form. All integer widths come out as qint64, so callers don't
// see how a number was stored. A position out of range gives the same invalid variant as a null.
QVariant PropertyListModel::sourceValue(int sourceRow, int column) const
{
    if (sourceRow < 0 || sourceRow >= rowCount_ || column < 0 || column >= columns_.size())
        return {};
    quint8 tag;
    const char* p = locate(sourceRow, column, tag);
    if (tag >= Tag::ShortText)
        return QString::fromUtf8(p, tag - Tag::ShortText);
    switch (tag) {
    case Tag::Int8:
        return qint64(readAs<qint8>(p));
    case Tag::Int16:
        return qint64(readAs<qint16>(p));
    case Tag::Int32:
        return qint64(readAs<qint32>(p));
    case Tag::Int64:
        return readAs<qint64>(p);
    case Tag::Double:
        return readAs<double>(p);
    case Tag::LongText:
        return QString::fromUtf8(p + 4, readAs<quint32>(p));
    case Tag::Blob:
        return QByteArray(p + 4, readAs<quint32>(p));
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

// Unlike sourceValue(), this needs a valid column, since it looks up the name directly. Money is
// tried first, then areas, then lookup lists; what matches none of them is shown as stored.
QVariant PropertyListModel::displayText(int sourceRow, int column) const
{
    const QVariant v = sourceValue(sourceRow, column);
    const QString& name = columns_[column];
    // Money as the record view shows it: "450,000.00".
    if (column < moneyColumns_.size() && moneyColumns_[column] && !v.isNull() && v.canConvert<double>())
        return QLocale().toCurrencyString(v.toDouble());
    // Areas show their number and unit name: "120 m2".
    const bool floor = name.compare(QLatin1String("FloorAreaValue"), Qt::CaseInsensitive) == 0;
    const bool plot = name.compare(QLatin1String("PlotAreaValue"), Qt::CaseInsensitive) == 0;
    if ((floor || plot) && !v.isNull()) {
        // If the list has no unit column the index is -1, for which sourceValue() returns an empty
        // value, and the number stands without a unit.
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

// The rows are reordered too, as sorting and grouping on this column now go by the new texts. The
// ID is read beforehand because current_ may point at another property once the order changes.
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

// An unknown column gives index -1 and thus an empty value, not an error.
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

// Finds the source row by hash, then searches order_ from the start, so the cost grows with the
// displayed rows. A loaded row that the filter hides gives -1.
int PropertyListModel::displayRowOf(int id) const
{
    const auto it = sourceByID_.constFind(id);
    if (it == sourceByID_.constEnd())
        return -1;
    return int(order_.indexOf(it.value()));
}

// Gives one entry per displayed row, 0 where there is no ID column, so positions match display
// rows.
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
    // Numbers of different types meet as doubles. A number against a text falls through to the
    // text comparison, where 10 comes before "9".
    if (numeric(a) && numeric(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
}
} // namespace

// Recomputes order_ from scratch: filter, then keys, then sort. Callers wrap it in a model reset,
// since any display row may change its meaning.
void PropertyListModel::rebuildOrder()
{
    order_.clear();
    order_.reserve(rowCount_);
    for (int r = 0; r < rowCount_; ++r)
        if (!filter_ || filter_(*this, r))
            order_ << r;
    // A sort column that this list lacks gives -1 and is ignored; its name is kept and takes
    // effect if a later load brings the column.
    const int c = sortColumn_.isEmpty() ? -1 : columnIndex(sortColumn_);
    QList<int> g;   // grouped columns, outermost first
    QList<bool> gDate;
    for (int level = 0; level < groupColumns_.size(); ++level)
        if (const int column = columnIndex(groupColumns_[level]); column >= 0) {
            g << column;
            gDate << groupByDate_.value(level);
        }
    // Without sort or groups the rows stay in the order they were loaded.
    if (c < 0 && g.isEmpty())
        return;
    // One value per row, made once, then compared.
    const auto keysOf = [this](int column) {
        // Indexed by source row, so the comparison can use the entries of order_ directly; slots
        // of filtered-out rows stay empty.
        QVector<QVariant> keys(rowCount_);
        // Only lookup columns sort by their text. Money and areas sort by the stored number, as
        // "1,000.00" would otherwise come before "9.00".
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
    // Groups decide first and always ascend; the descending order applies to the sort column
    // alone. Equal rows keep their loaded order in both directions, because the sort is stable and
    // ties answer false.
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
    // Padded so that every level has a flag: three columns with {true} become true, false, false.
    // groupText() relies on this when it indexes by level.
    while (groupByDate_.size() < groupColumns_.size())
        groupByDate_ << false;
    // The day is kept, so the sort and the captions of groupText() agree even when midnight passes
    // in between.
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
// Runs a change that may reorder or hide rows, then focuses the same property again, or the first
// row if it is no longer displayed. The caller must read currentID before the change.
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
    // An empty name turns the sort off; grouping, if set, still orders the rows.
    setDisplaySort(QString(), Qt::AscendingOrder);
}

// The filter is called with source rows and runs only when the order is rebuilt. An empty function
// accepts every row.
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

// A row out of range goes to the first row, not the nearest: 12 of 10 rows becomes 0. -1 is
// accepted as no focus. Listeners hear only of a changed row number.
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

// Removes the row from the loaded data even when the filter hides it; views are notified only if
// it was displayed.
void PropertyListModel::removeProperty(int id)
{
    const auto it = sourceByID_.constFind(id);
    if (it == sourceByID_.constEnd())
        return;
    const int src = it.value();
    const int displayRow = int(order_.indexOf(src));
    if (displayRow >= 0)
        beginRemoveRows({}, displayRow, displayRow);
    rows_.erase(rows_.begin() + src);
    --rowCount_;
    sourceByID_.remove(id);
    // Source rows behind the removed one move up by one, so the indexes held here and in order_
    // must follow: after removing source row 3, row 5 is row 4.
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

// Swaps in newly packed bytes for one row. The display order is not rebuilt, so the row keeps its
// place even if its new values would sort or filter differently.
void PropertyListModel::updateProperty(int id, const Row& values)
{
    const auto it = sourceByID_.constFind(id);
    if (it == sourceByID_.constEnd())
        return;
    Loader one(columns_);
    for (int c = 0; c < columns_.size(); ++c)
        one.addValue(values.value(c));
    // Without columns the loader never completes a row, so there is nothing to swap in.
    if (one.rows_.empty())
        return;
    // The old bytes stay in the store until the next load.
    rows_[size_t(it.value())] = one.rows_.front();
    store_.absorb(std::move(one.store_));
    const int displayRow = int(order_.indexOf(it.value()));
    // The whole row is reported, since one cell's text may depend on another, as an area does on
    // its unit.
    if (displayRow >= 0)
        emit dataChanged(index(displayRow, 0), index(displayRow, columnCount() - 1));
}

// The caption is kept even if the column is not loaded, and shows once a list with that column
// arrives.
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
