#pragma once
// The rows of the property list as the grid shows them. It is the one
// authority on which properties are "displayed" and in what order; the grid
// window is a view over it, the record view steps through it.

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PropertyListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Row = QVector<QVariant>;

    explicit PropertyListModel(QObject* parent = nullptr);

    // Replaces every row; the column order is the list query's. The display
    // order starts as the rows' order, filtered and sorted as set.
    void setRows(const QStringList& columns, const QVector<Row>& rows);
    void clear();

    // Rows are kept packed, one block of bytes per row: a tag byte per
    // column, then the values (integers in as few bytes as they need, texts
    // as UTF-8). Fifty thousand rows of a hundred columns then take a few
    // hundred bytes each instead of a value slot per cell.
    class RowStore {
    public:
        RowStore() = default;
        RowStore(const RowStore&) = delete;
        RowStore& operator=(const RowStore&) = delete;
        ~RowStore() { clear(); }
        // Room for n more bytes of the row being written; its earlier bytes
        // move along when the row has to start a new chunk.
        char* extend(size_t n)
        {
            if (size_t(limit_ - end_) < n)
                grow(n);
            char* at = end_;
            end_ += n;
            return at;
        }
        char* rowStart() const { return rowStart_; }
        // The finished row, stable until cleared; the next row starts after it.
        const char* endRow()
        {
            const char* row = rowStart_;
            rowStart_ = end_;
            return row;
        }
        void absorb(RowStore&& other);   // other's rows stay where they are
        void clear();
        // Many rows to come: the first chunk is as large as any (fresh
        // pages are faulted in one by one, huge pages by the 2 MB).
        void expectMany() { large_ = true; }

    private:
        void grow(size_t n);
        struct Chunk {
            char* data;
            size_t size;
        };
        std::vector<Chunk> chunks_;   // the last one is written to
        char* rowStart_ = nullptr;
        char* end_ = nullptr;
        char* limit_ = nullptr;
        bool large_ = false;
    };

    // Fills the rows value by value, row after row, straight into the row
    // store without a value object per cell (tens of thousands of rows load
    // in one go); finish() replaces the model's rows.
    class Loader {
    public:
        explicit Loader(const QStringList& columns);
        void addNull() { put(Null, nullptr, 0); }
        void addInt(qint64 v);
        void addDouble(double v) { put(Double, &v, 8); }
        void addText(const char* utf8, int bytes);
        void addBlob(const char* data, int bytes);
        void addValue(const QVariant& v);
        int rowCount() const { return int(rows_.size()); }
        void reserveRows(int n)
        {
            rows_.reserve(size_t(n));
            if (n >= kManyRows)
                store_.expectMany();
        }
        static constexpr int kManyRows = 1000;
        // Takes other's rows (same columns, every row finished) after this one's.
        void append(Loader&& other);
        void finish(PropertyListModel& model);

        // Tags: a short text's tag holds its length.
        enum Tag : quint8 { Null, Int8, Int16, Int32, Int64, Double, LongText, Blob, ShortText };
        static constexpr int kMaxShortText = 255 - ShortText;

    private:
        friend class PropertyListModel;
        // A row is its tags, one byte per column, then the values' bytes.
        char* room(size_t size)
        {
            if (column_ == 0)
                store_.extend(size_t(columnCount_));
            return store_.extend(size);
        }
        void setTag(quint8 tag)
        {
            store_.rowStart()[column_] = char(tag);
            if (++column_ == columnCount_) {
                rows_.push_back(store_.endRow());
                column_ = 0;
            }
        }
        void put(quint8 tag, const void* value, size_t size)
        {
            char* at = room(size);
            if (size)
                std::memcpy(at, value, size);
            setTag(tag);
        }
        void putSized(quint8 tag, const char* data, int bytes);
        QStringList columns_;
        int columnCount_ = 0;
        int column_ = 0;
        RowStore store_;
        std::vector<const char*> rows_;
    };

    int rowCount(const QModelIndex& parent = {}) const override;      // displayed rows
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QStringList& columns() const { return columns_; }
    // Header caption of a column (the column's name when none is set).
    void setColumnCaption(const QString& column, const QString& caption);
    QString columnCaption(const QString& column) const;
    // A column of IDs shown as the texts of a lookup list; it sorts and
    // filters by those texts.
    void setDisplayLookup(const QString& column, const QHash<qint64, QString>& texts);
    // The text a cell shows (the grid's filters and exports use it).
    QString cellText(int sourceRow, int column) const;
    int columnIndex(const QString& name) const;          // -1 when absent (names ignore letter case)
    int loadedRowCount() const { return rowCount_; }   // rows the query returned

    // Values of displayed row r (display order).
    QVariant value(int displayRow, const QString& column) const;
    int propertyID(int displayRow) const;                // 0 when out of range or empty
    int displayRowOf(int propertyID) const;              // -1 when not displayed

    QList<int> GetDisplayedPropertyIDs() const;

    // The grid's own sorting (in normal data-load mode) and column filter.
    void setDisplaySort(const QString& column, Qt::SortOrder order);
    void clearDisplaySort();
    QString sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    // Grouping: rows ordered by their groups first, outermost level first
    // (dates by their group relative to today, the rest by value), the sort
    // applying inside the innermost groups.
    void setDisplayGroups(const QStringList& columns, const QList<bool>& byDate);
    void setDisplayGroup(const QString& column, bool byDate)
    {
        setDisplayGroups(column.isEmpty() ? QStringList() : QStringList{column}, {byDate});
    }
    QStringList groupColumns() const { return groupColumns_; }
    QString groupColumn() const { return groupColumns_.value(0); }
    // The group of displayed row r at a level (its text, or its date's group).
    QString groupText(int displayRow, int level = 0) const;
    void setColumnFilter(std::function<bool(const PropertyListModel&, int sourceRow)> accept);
    void clearColumnFilter();
    bool hasColumnFilter() const { return bool(filter_); }

    // Focused row (display order), -1 when none.
    int currentRow() const { return current_; }
    void setCurrentRow(int displayRow);
    int currentPropertyID() const { return propertyID(current_); }
    bool locate(int propertyID);                         // focuses it when displayed
    bool isFirst() const;                                // fewer than 2 rows or first focused
    bool isLast() const;                                 // at most 1 row or last focused
    void moveFirst() { setCurrentRow(rowCount() > 0 ? 0 : -1); }
    void moveLast() { setCurrentRow(rowCount() - 1); }
    void movePrior() { if (current_ > 0) setCurrentRow(current_ - 1); }
    void moveNext() { if (current_ + 1 < rowCount()) setCurrentRow(current_ + 1); }

    // Drops a row in place (a deleted property), keeping the focus near it.
    void removeProperty(int propertyID);
    // Replaces one row's values (after the record was saved).
    void updateProperty(int propertyID, const Row& values);
    bool isLoaded(int propertyID) const { return sourceByID_.contains(propertyID); }
    // A loaded row's value, whether displayed or not (filters use it).
    QVariant sourceValue(int sourceRow, int column) const;

signals:
    void currentChanged(int displayRow);

private:
    void rebuildOrder();
    QVariant displayText(int sourceRow, int column) const;

    // The value bytes of a cell and its tag.
    const char* locate(int sourceRow, int column, quint8& tag) const;

    QStringList columns_;
    QHash<QString, int> columnByName_;   // lower-case names
    QHash<QString, QString> captions_;   // lower-case names
    QHash<QString, QHash<qint64, QString>> lookups_;   // lower-case names
    RowStore store_;
    std::vector<const char*> rows_;      // source row -> its bytes in store_
    int rowCount_ = 0;
    QVector<int> order_;                 // display row -> source row
    QHash<int, int> sourceByID_;
    int idColumn_ = -1;
    QList<bool> moneyColumns_;   // shown as the record view shows money
    QString sortColumn_;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QStringList groupColumns_;
    QList<bool> groupByDate_;
    QDate groupToday_;
    std::function<bool(const PropertyListModel&, int)> filter_;
    int current_ = -1;
};
