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
#include <functional>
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

    // Fills the rows value by value without a value object per cell (tens of
    // thousands of rows load in one go); finish() replaces the model's rows.
    class Loader {
    public:
        explicit Loader(const QStringList& columns);
        void addNull() { cells_.push_back(Cell{}); }
        void addInt(qint64 v) { Cell c; c.type = Cell::Int; c.i = v; cells_.push_back(c); }
        void addDouble(double v) { Cell c; c.type = Cell::Double; c.d = v; cells_.push_back(c); }
        void addText(const char* utf8, int bytes);
        void addBlob(const char* data, int bytes);
        void addValue(const QVariant& v);
        int rowCount() const { return columns_.isEmpty() ? 0 : int(cells_.size() / columns_.size()); }
        void reserveRows(int n) { cells_.reserve(qsizetype(n) * columns_.size()); }
        void finish(PropertyListModel& model);

    private:
        friend class PropertyListModel;
        struct Cell {
            enum Type : quint8 { Null, Int, Double, Text, Blob };
            union {
                qint64 i;
                double d;
                struct {
                    quint32 offset;
                    quint32 length;
                } s;
            };
            Type type = Null;
            Cell() : i(0) {}
        };
        QStringList columns_;
        std::vector<Cell> cells_;
        QByteArray text_;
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

    using Cell = Loader::Cell;
    QStringList columns_;
    QHash<QString, int> columnByName_;   // lower-case names
    QHash<QString, QString> captions_;   // lower-case names
    QHash<QString, QHash<qint64, QString>> lookups_;   // lower-case names
    std::vector<Cell> cells_;            // row after row
    QByteArray text_;                    // UTF-8 of every text cell
    int rowCount_ = 0;
    QVector<int> order_;                 // display row -> source row
    QHash<int, int> sourceByID_;
    int idColumn_ = -1;
    QString sortColumn_;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QStringList groupColumns_;
    QList<bool> groupByDate_;
    QDate groupToday_;
    std::function<bool(const PropertyListModel&, int)> filter_;
    int current_ = -1;
};
