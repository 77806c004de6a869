#pragma once
// The rows of a dataset, kept compactly: one 8-byte cell and one kind byte per
// field in blocks of rows, integers and doubles in the cell, text and blobs as
// the bytes the engine returned (with their length) in a shared arena. A cell
// becomes a QVariant only when it is read, so loading tens of thousands of rows
// costs neither an allocation per cell nor a UTF-8 conversion per text.
//
// Values read back are what SqlCursor::value gives for the same cell: qint64,
// double, QString, QByteArray, or a null QVariant. Rows written from QVariants
// are stored as binding them would store them.

#include <QByteArrayView>
#include <QVariantList>

#include <memory>
#include <utility>
#include <vector>

class SqlCursor;

class DatasetRows {
public:
    enum Kind : quint8 { Null, Integer, Real, Text, Blob };

    DatasetRows() = default;
    DatasetRows(const DatasetRows&) = delete;
    DatasetRows& operator=(const DatasetRows&) = delete;

    // Drops every row; rows from now on have width fields.
    void clear(int width = 0);
    int width() const { return width_; }
    int size() const { return int(order_.size()); }
    bool isEmpty() const { return order_.empty(); }

    // Appends the cursor's current row: its first columns fields; the rest are NULL.
    void appendFromCursor(const SqlCursor& cursor, int columns);
    void append(const QVariantList& values) { insert(size(), values); }
    void insert(int at, const QVariantList& values);
    void replace(int row, const QVariantList& values);
    void remove(int row);
    // Puts the rows in the order ORDER BY gives them, stably: per field,
    // NULL first, then numbers, then text and blobs by their bytes; each
    // field ascending or, when its flag is set, descending.
    void sortBy(const std::vector<std::pair<int, bool>>& fields);

    // An invalid QVariant outside the rows or fields.
    QVariant value(int row, int field) const;
    QVariantList row(int row) const;
    Kind kind(int row, int field) const;
    // Text and blob bytes as stored (empty for other kinds).
    QByteArrayView bytes(int row, int field) const;

private:
    static constexpr int BlockRows = 256;
    struct Block {
        quint64* cells;
        quint8* kinds;
    };
    struct FreeDeleter {
        void operator()(char* p) const;
    };
    // Cells, kinds and text bytes are pieces of slabs that grow with what is
    // loaded; the largest ask for huge pages, so that a grid of tens of
    // thousands of rows costs a few hundred page faults, not thousands.
    char* take(size_t size, size_t alignment);
    quint32 newPhysicalRow();
    quint64* cellsOf(quint32 physical) const;
    quint8* kindsOf(quint32 physical) const;
    void store(quint32 physical, const QVariantList& values);
    void storeBytes(quint64& cell, QByteArrayView bytes);
    bool inRange(int row, int field) const { return row >= 0 && row < size() && field >= 0 && field < width_; }

    int width_ = 0;
    quint32 physicalRows_ = 0;
    std::vector<Block> blocks_;
    std::vector<quint32> order_;            // row -> physical row
    std::vector<std::unique_ptr<char, FreeDeleter>> pieces_;   // slabs and long values
    char* free_ = nullptr;                  // unused end of the newest slab
    size_t freeSize_ = 0;
    size_t taken_ = 0;                      // bytes of every piece
};
