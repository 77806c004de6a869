/*
 * Holds the rows of a query result compactly in memory and hands them back as QVariants or byte
 * views. Each row is a run of 64-bit cells plus a parallel run of kind bytes, living in blocks
 * that take() carves from growing slabs; numbers sit in the cell itself, text and blobs behind a
 * pointer to length-prefixed bytes. order_ maps the visible row number to a physical row, so
 * inserting, removing and sorting move only 32-bit indexes. Single values are not given back:
 * memory taken for rows and bytes is held until clear(), which also sets the width that later
 * appends and inserts rely on.
 */
#include "DatasetRows.h"

#include "DbConnection.h"
#include "DbError.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace {

constexpr size_t SmallestSlab = 16 * 1024;
constexpr size_t HugeSlab = 2 * 1024 * 1024;   // one huge page of x86-64 and arm64
constexpr qsizetype LengthSize = sizeof(quint32);

// Picks the storage kind by sqlKindOf(). Text is also the fallback after the switch, so a kind not
// listed there would be kept as a string.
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

// Copies the bit pattern instead of converting the number, so a real fits an integer cell without
// loss: 1.0 becomes 0x3FF0000000000000. bitsDouble() is the exact reverse.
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

// A text or blob cell's bytes: its length stored ahead of them, 0 for empty.
QByteArrayView cellBytes(quint64 cell)
{
    // Empty values carry no pointer, so zero must be caught before the cell is dereferenced. The
    // kind byte, not the cell, tells an empty text from NULL.
    if (cell == 0)
        return QByteArrayView("", 0);
    const char* at = reinterpret_cast<const char*>(quintptr(cell));
    quint32 length;
    // The length may start at any address because byte values are packed with alignment 1, hence
    // the copy in place of a direct quint32 read.
    std::memcpy(&length, at, LengthSize);
    return QByteArrayView(at + LengthSize, qsizetype(length));
}

} // namespace

void DatasetRows::clear(int width)
{
    width_ = width;
    physicalRows_ = 0;
    blocks_.clear();
    order_.clear();
    order_.shrink_to_fit();
    pieces_.clear();
    // The free pointer points into a slab that was just released, so it has to be reset together
    // with pieces_. Zeroing taken_ makes slab growth start small again.
    free_ = nullptr;
    freeSize_ = 0;
    taken_ = 0;
}

// Pieces come from malloc or aligned_alloc, and both must be released with free, not delete.
void DatasetRows::FreeDeleter::operator()(char* p) const { std::free(p); }

// Bump allocator: returns the next free bytes of the current slab, or starts a new slab when they
// don't fit. The pad rounds the address up to the alignment, a power of two: an address ending in
// 13 with alignment 8 needs 3 bytes.
char* DatasetRows::take(size_t size, size_t alignment)
{
    // Text bytes are packed; cells are aligned (a slab's start always is).
    const size_t pad = size_t(-quintptr(free_)) & (alignment - 1);
    // The pad is compared first because freeSize_ - pad is unsigned and would wrap to a huge
    // number if the pad were larger.
    if (freeSize_ >= pad && size <= freeSize_ - pad) {
        free_ += pad;
        freeSize_ -= pad;
    } else {
        // Slabs double with the bytes taken so far, up to a huge page.
        size_t slab = SmallestSlab;
        // With 100 KB taken so far, the size goes 16, 32, 64, 128 KB and stops there.
        while (slab < HugeSlab && slab < taken_)
            slab *= 2;
        char* piece;
        if (size > slab / 2) {
            // A long value gets its own piece, leaving the slab's free end for short ones.
            piece = static_cast<char*>(std::malloc(size));
            if (!piece)
                throw std::bad_alloc();
            pieces_.emplace_back(piece);
            taken_ += size;
            return piece;
        }
        if (slab == HugeSlab) {
            // A huge page can back the slab only if its start lies on a 2 MB boundary, which
            // malloc does not promise.
            piece = static_cast<char*>(std::aligned_alloc(HugeSlab, HugeSlab));
            if (piece)
                madvise(piece, HugeSlab, MADV_HUGEPAGE);   // a hint: refused, the slab has small pages
        } else {
            piece = static_cast<char*>(std::malloc(slab));
        }
        if (!piece)
            throw std::bad_alloc();
        pieces_.emplace_back(piece);
        taken_ += slab;
        // Whatever was left of the previous slab is abandoned here; its used part stays owned by
        // pieces_.
        free_ = piece;
        freeSize_ = slab;
    }
    char* at = free_;
    free_ += size;
    freeSize_ -= size;
    return at;
}

// Hands out the next physical row number, adding a block when the number falls past the last one.
// The row's cells hold garbage until the caller writes every one of them, and it is invisible
// until its number is put in order_.
quint32 DatasetRows::newPhysicalRow()
{
    if (physicalRows_ == std::numeric_limits<quint32>::max())
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("Too many rows"));
    const quint32 physical = physicalRows_++;
    if (physical / BlockRows >= blocks_.size()) {
        // Every row stored is written in full, so the block starts unset.
        const size_t cells = size_t(BlockRows) * size_t(qMax(width_, 1));
        // Cells need 8-byte alignment and the kind bytes none, so the two arrays are taken
        // separately. A width of 0 still reserves one cell per row.
        Block b{reinterpret_cast<quint64*>(take(cells * sizeof(quint64), alignof(quint64))),
                reinterpret_cast<quint8*>(take(cells, 1))};
        blocks_.push_back(b);
    }
    return physical;
}

// The block is found by division and the row inside it by remainder: at width 5, the fourth row of
// a block starts at cell 15.
quint64* DatasetRows::cellsOf(quint32 physical) const
{
    return blocks_[physical / BlockRows].cells + size_t(physical % BlockRows) * size_t(width_);
}

quint8* DatasetRows::kindsOf(quint32 physical) const
{
    return blocks_[physical / BlockRows].kinds + size_t(physical % BlockRows) * size_t(width_);
}

void DatasetRows::storeBytes(quint64& cell, QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    // Returning early also means the data pointer is never read for an empty value; SQLite gives a
    // null pointer for a zero-length blob.
    if (n == 0) {
        cell = 0;
        return;
    }
    if (quint64(n) > std::numeric_limits<quint32>::max())
        throw EDatabaseError(EDatabaseError::General, QStringLiteral("Value too large"));
    char* at = take(size_t(LengthSize + n), 1);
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
        sqlite3_value* v = cursor.cell(i);
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            kinds[i] = Integer;
            cells[i] = quint64(sqlite3_value_int64(v));
            break;
        case SQLITE_FLOAT:
            kinds[i] = Real;
            cells[i] = doubleBits(sqlite3_value_double(v));
            break;
        case SQLITE_TEXT: {
            kinds[i] = Text;
            // The pointer first: asking for the length before it may convert the text.
            const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            storeBytes(cells[i], QByteArrayView(text, sqlite3_value_bytes(v)));
            break;
        }
        case SQLITE_BLOB: {
            kinds[i] = Blob;
            const char* blob = static_cast<const char*>(sqlite3_value_blob(v));
            storeBytes(cells[i], QByteArrayView(blob, sqlite3_value_bytes(v)));
            break;
        }
        default:
            kinds[i] = Null;
            cells[i] = 0;
            break;
        }
    }
    // Blocks start unset, so fields beyond the cursor's columns must be written as NULL: 3 columns
    // at width 5 leave fields 3 and 4 to this loop.
    for (int i = n; i < width_; ++i) {
        kinds[i] = Null;
        cells[i] = 0;
    }
    // Published last, so a failure while storing a value leaves no half-written row visible.
    order_.push_back(physical);
}

void DatasetRows::store(quint32 physical, const QVariantList& values)
{
    quint64* cells = cellsOf(physical);
    quint8* kinds = kindsOf(physical);
    for (int i = 0; i < width_; ++i) {
        // A list shorter than the width yields an invalid QVariant here, and surplus values are
        // ignored.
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
    // Out-of-range positions are clamped, so a position past the end appends.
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
    // Overwrites the cells of the same physical row. The previous text or blob bytes remain in
    // their slab until clear(), so frequent replacing makes memory grow.
    store(order_[size_t(row)], values);
}

void DatasetRows::remove(int row)
{
    // Drops only the index; later rows move up by one number.
    if (row >= 0 && row < size())
        order_.erase(order_.begin() + row);
}

// Sorts by the given field indexes, where true in a pair means descending. Only order_ is
// permuted, and rows equal in all fields keep their relative order.
void DatasetRows::sortBy(const std::vector<std::pair<int, bool>>& fields)
{
    std::vector<std::pair<int, bool>> used;
    for (const auto& f : fields)
        if (f.first >= 0 && f.first < width_)
            used.push_back(f);
    if (used.empty() || order_.size() < 2)
        return;
    // Storage classes in the engine's order: NULL, numbers, text, blobs.
    const auto classOf = [](quint8 k) { return k == Null ? 0 : k == Integer || k == Real ? 1 : k == Text ? 2 : 3; };
    const auto compareCells = [&](quint8 ka, quint64 a, quint8 kb, quint64 b) {
        const int ca = classOf(ka), cb = classOf(kb);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        switch (ca) {
        case 0:
            return 0;
        case 1: {
            if (ka == Integer && kb == Integer)
                return qint64(a) < qint64(b) ? -1 : qint64(a) > qint64(b) ? 1 : 0;
            // An integer beside a real compares exactly, as the engine does.
            if (ka == Integer || kb == Integer) {
                // Converting the integer to double could lose digits: 9007199254740993 would equal
                // 9007199254740992.0. The double is truncated to an integer instead, after the
                // range checks that keep this cast defined. For 5 against 5.5 the truncated parts
                // tie, and the lost fraction then decides that 5 is smaller.
                const qint64 i = qint64(ka == Integer ? a : b);
                const double d = bitsDouble(ka == Integer ? b : a);
                int c;
                if (d != d)
                    c = 1;   // the engine stores no NaN; kept apart all the same
                else if (d < -9223372036854775808.0)
                    c = 1;
                else if (d >= 9223372036854775808.0)
                    c = -1;
                else {
                    const qint64 t = qint64(d);
                    c = i < t ? -1 : i > t ? 1 : (double(t) < d ? -1 : double(t) > d ? 1 : 0);
                }
                // The result was worked out as integer against real, so it is negated when the
                // integer is the right-hand cell.
                return ka == Integer ? c : -c;
            }
            const double x = bitsDouble(a), y = bitsDouble(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default: {
            const QByteArrayView x = cellBytes(a), y = cellBytes(b);
            const qsizetype n = std::min(x.size(), y.size());
            // Bytes compare unsigned and without locale or case folding, so "Z" sorts before "a".
            // When one value is a prefix of the other, the shorter comes first.
            const int c = n > 0 ? std::memcmp(x.data(), y.data(), size_t(n)) : 0;
            if (c != 0)
                return c < 0 ? -1 : 1;
            return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
        }
        }
    };
    std::stable_sort(order_.begin(), order_.end(), [&](quint32 l, quint32 r) {
        const quint64* lc = cellsOf(l);
        const quint64* rc = cellsOf(r);
        const quint8* lk = kindsOf(l);
        const quint8* rk = kindsOf(r);
        for (const auto& [field, descending] : used) {
            const int c = compareCells(lk[field], lc[field], rk[field], rc[field]);
            // Descending reverses the whole comparison, which puts NULLs last instead of first.
            if (c != 0)
                return descending ? c > 0 : c < 0;
        }
        // Full ties must give false, since the sort requires a strict ordering.
        return false;
    });
}

DatasetRows::Kind DatasetRows::kind(int row, int field) const
{
    if (!inRange(row, field))
        return Null;
    return Kind(kindsOf(order_[size_t(row)])[field]);
}

// The view points into the slabs without copying and must not be used after clear(). NULL and
// numeric cells give an empty view.
QByteArrayView DatasetRows::bytes(int row, int field) const
{
    const Kind k = kind(row, field);
    if (k != Text && k != Blob)
        return {};
    return cellBytes(cellsOf(order_[size_t(row)])[field]);
}

// Rebuilds a QVariant from kind and cell, copying text and blobs so the result outlives the rows.
// NULL and positions out of range both give an invalid QVariant.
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

// An out-of-range row gives an empty list, whereas an existing row gives exactly width_ values.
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
