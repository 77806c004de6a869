#pragma once
// Group rows over a flat grid model whose rows are already in group order:
// where the group text of a level changes from one row to the next a group row
// is put in ("Received: Today (3)"), with the rows of the next level nested
// inside it; a collapsed group hides what it holds. Without a group function
// the model passes the rows through unchanged.

#include <QAbstractProxyModel>
#include <QSet>
#include <QVector>
#include <functional>

// The text of a group row (every column; delegates draw it across the row).
inline constexpr int GridGroupTextRole = Qt::UserRole + 0x4701;
// true on a group row whose data rows are shown.
inline constexpr int GridGroupExpandedRole = Qt::UserRole + 0x4702;
// The nesting level of a group row (0 outermost).
inline constexpr int GridGroupLevelRole = Qt::UserRole + 0x4703;

class GridGroupModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit GridGroupModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;
    // groupOf(sourceRow) names the row's group; empty function: no grouping.
    void setGrouping(std::function<QString(int sourceRow)> groupOf);
    // levels nested groups; groupOf(sourceRow, level) names the row's group at
    // each level (0 outermost). No levels: no grouping.
    void setGrouping(int levels, std::function<QString(int sourceRow, int level)> groupOf);
    bool isGrouped() const { return bool(groupOf_); }
    int levelCount() const { return groupOf_ ? levels_ : 0; }
    // Regroups (the owner calls it when the group texts may have changed).
    void regroup();

    bool isGroupRow(int row) const { return row >= 0 && row < rows_.size() && rows_[row] < 0; }
    void setExpanded(int groupRow, bool expanded);
    void toggle(int groupRow) { setExpanded(groupRow, !index(groupRow, 0).data(GridGroupExpandedRole).toBool()); }
    void expandAll();
    void collapseAll();
    int groupCount() const { return int(groups_.size()); }
    // The level of the group at a view row (-1 on a data row).
    int groupLevel(int row) const { return isGroupRow(row) ? groups_[-rows_[row] - 1].level : -1; }
    // The view row of the group holding a view row (-1 when none).
    int parentGroupRow(int row) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;

private:
    struct Group {
        QString text;
        QString key;    // the texts of the group and its outer groups
        int level = 0;
        int parent = -1;
        int count = 0;
        int viewRow = -1;   // -1 inside a collapsed group
    };
    void rebuild();
    void resetAll();
    void saveLayout();
    void restoreLayout();

    std::function<QString(int, int)> groupOf_;
    int levels_ = 0;
    QVector<int> rows_;           // view row -> source row, or -(group + 1)
    QVector<int> viewOfSource_;   // source row -> view row, -1 when collapsed
    QVector<Group> groups_;
    QSet<QString> collapsed_;     // keys of collapsed groups
    QModelIndexList savedProxy_;
    QList<QPersistentModelIndex> savedSource_;
};
