#include "DatasetRows.h"

#include "DbConnection.h"
#include "DbError.h"

#include <sqlite3.h>

#include <cstring>
#include <limits>

namespace {

constexpr qsizetype ChunkSize = 128 * 1024;
constexpr qsizetype LengthSize = sizeof(quint32);

DatasetRows::Kind kindOfVariant(const QVariant& v)
{
    switch (sqlKindOf(v)) {
    case SqlKind::Null:
        return DatasetRows::Null;
    case SqlKind::Integer:
        return DatasetRows::Integer;
    case SqlKind::Real:
        return DatasetRows::Real;
    case SqlKind::Blob:
        return DatasetRows::Blob;
    case SqlKind::Text:
        break;
    }
    return DatasetRows::Text;
}

quint64 doubleBits(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

double bitsDouble(quint64 bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

} // namespace

void DatasetRows::clear(int width)
{
    width_ = width;
    physicalRows_ = 0;
    blocks_.clear();
    order_.clear();
    order_.shrink_to_fit();
    arena_.clear();
    free_ = nullptr;
    freeSize_ = 0;
}

quint32 DatasetRows::newPhysicalRow()
{
    if (physicalRows_ == std::numeric_limits<quint32>::max())
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("Too many rows"));
    const quint32 physical = physicalRows_++;
    if (physical / BlockRows >= blocks_.size()) {
        const size_t cells = size_t(BlockRows) * size_t(qMax(width_, 1));
        Block b{std::make_unique_for_overwrite<quint64[]>(cells), std::make_unique<quint8[]>(cells)};
        blocks_.push_back(std::move(b));
    }
    return physical;
}

quint64* DatasetRows::cellsOf(quint32 physical) const
{
    return blocks_[physical / BlockRows].cells.get() + size_t(physical % BlockRows) * size_t(width_);
}

quint8* DatasetRows::kindsOf(quint32 physical) const
{
    return blocks_[physical / BlockRows].kinds.get() + size_t(physical % BlockRows) * size_t(width_);
}

void DatasetRows::storeBytes(quint64& cell, QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0) {
        cell = 0;
        return;
    }
    if (quint64(n) > std::numeric_limits<quint32>::max())
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("Value too large"));
    const qsizetype need = LengthSize + n;
    char* at;
    if (need > ChunkSize / 4) {
        // A long text gets its own piece, leaving the current chunk's free end for short ones.
        arena_.push_back(std::make_unique_for_overwrite<char[]>(size_t(need)));
        at = arena_.back().get();
    } else {
        if (need > freeSize_) {
            arena_.push_back(std::make_unique_for_overwrite<char[]>(size_t(ChunkSize)));
            free_ = arena_.back().get();
            freeSize_ = ChunkSize;
        }
        at = free_;
        free_ += need;
        freeSize_ -= need;
    }
    const quint32 length = quint32(n);
    std::memcpy(at, &length, LengthSize);
    std::memcpy(at + LengthSize, bytes.data(), size_t(n));
    cell = quint64(reinterpret_cast<quintptr>(at));
}

void DatasetRows::appendFromCursor(const SqlCursor& cursor, int columns)
{
    const quint32 physical = newPhysicalRow();
    quint64* cells = cellsOf(physical);
    quint8* kinds = kindsOf(physical);
    const int n = qMin(columns, width_);
    for (int i = 0; i < n; ++i) {
        switch (cursor.columnType(i)) {
        case SQLITE_INTEGER:
            kinds[i] = Integer;
            cells[i] = quint64(cursor.integerValue(i));
            break;
        case SQLITE_FLOAT:
            kinds[i] = Real;
            cells[i] = doubleBits(cursor.realValue(i));
            break;
        case SQLITE_TEXT:
            kinds[i] = Text;
            storeBytes(cells[i], cursor.bytesValue(i));
            break;
        case SQLITE_BLOB:
            kinds[i] = Blob;
            storeBytes(cells[i], cursor.bytesValue(i));
            break;
        default:
            kinds[i] = Null;
            cells[i] = 0;
            break;
        }
    }
    for (int i = n; i < width_; ++i) {
        kinds[i] = Null;
        cells[i] = 0;
    }
    order_.push_back(physical);
}

void DatasetRows::store(quint32 physical, const QVariantList& values)
{
    quint64* cells = cellsOf(physical);
    quint8* kinds = kindsOf(physical);
    for (int i = 0; i < width_; ++i) {
        const QVariant v = values.value(i);
        const Kind k = kindOfVariant(v);
        kinds[i] = k;
        switch (k) {
        case Null:
            cells[i] = 0;
            break;
        case Integer:
            cells[i] = quint64(v.toLongLong());
            break;
        case Real:
            cells[i] = doubleBits(v.toDouble());
            break;
        case Blob:
            storeBytes(cells[i], v.toByteArray());
            break;
        case Text:
            storeBytes(cells[i], v.toString().toUtf8());
            break;
        }
    }
}

void DatasetRows::insert(int at, const QVariantList& values)
{
    at = qBound(0, at, size());
    // A new physical row; the old one of a replaced or removed row stays unused
    // until the rows are loaded again.
    const quint32 physical = newPhysicalRow();
    store(physical, values);
    order_.insert(order_.begin() + at, physical);
}

void DatasetRows::replace(int row, const QVariantList& values)
{
    if (row < 0 || row >= size())
        return;
    store(order_[size_t(row)], values);
}

void DatasetRows::remove(int row)
{
    if (row >= 0 && row < size())
        order_.erase(order_.begin() + row);
}

DatasetRows::Kind DatasetRows::kind(int row, int field) const
{
    if (!inRange(row, field))
        return Null;
    return Kind(kindsOf(order_[size_t(row)])[field]);
}

QByteArrayView DatasetRows::bytes(int row, int field) const
{
    const Kind k = kind(row, field);
    if (k != Text && k != Blob)
        return {};
    const quint64 cell = cellsOf(order_[size_t(row)])[field];
    if (cell == 0)
        return QByteArrayView("", 0);
    const char* at = reinterpret_cast<const char*>(quintptr(cell));
    quint32 length;
    std::memcpy(&length, at, LengthSize);
    return QByteArrayView(at + LengthSize, qsizetype(length));
}

QVariant DatasetRows::value(int row, int field) const
{
    if (!inRange(row, field))
        return {};
    const quint32 physical = order_[size_t(row)];
    const quint64 cell = cellsOf(physical)[field];
    switch (Kind(kindsOf(physical)[field])) {
    case Integer:
        return QVariant(qint64(cell));
    case Real:
        return QVariant(bitsDouble(cell));
    case Text: {
        const QByteArrayView b = bytes(row, field);
        return QVariant(QString::fromUtf8(b.data(), b.size()));
    }
    case Blob: {
        // As the engine gives an empty blob: no bytes at all.
        const QByteArrayView b = bytes(row, field);
        return QVariant(b.isEmpty() ? QByteArray() : QByteArray(b.data(), b.size()));
    }
    case Null:
        break;
    }
    return QVariant();
}

QVariantList DatasetRows::row(int row) const
{
    QVariantList values;
    if (row < 0 || row >= size())
        return values;
    values.reserve(width_);
    for (int i = 0; i < width_; ++i)
        values << value(row, i);
    return values;
}
