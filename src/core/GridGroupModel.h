#pragma once
// Group rows over a flat grid model whose rows are already in group order:
// where the group text changes from one row to the next a group row is put in
// ("Received: Today (3)"); a collapsed group hides its data rows. Without a
// group function the model passes the rows through unchanged.

#include <QAbstractProxyModel>
#include <QSet>
#include <QVector>
#include <functional>

// The text of a group row (every column; delegates draw it across the row).
inline constexpr int GridGroupTextRole = Qt::UserRole + 0x4701;
// true on a group row whose data rows are shown.
inline constexpr int GridGroupExpandedRole = Qt::UserRole + 0x4702;

class GridGroupModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit GridGroupModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;
    // groupOf(sourceRow) names the row's group; empty function: no grouping.
    void setGrouping(std::function<QString(int sourceRow)> groupOf);
    bool isGrouped() const { return bool(groupOf_); }
    // Regroups (the owner calls it when the group texts may have changed).
    void regroup();

    bool isGroupRow(int row) const { return row >= 0 && row < rows_.size() && rows_[row] < 0; }
    void setExpanded(int groupRow, bool expanded);
    void toggle(int groupRow) { setExpanded(groupRow, !index(groupRow, 0).data(GridGroupExpandedRole).toBool()); }
    void expandAll();
    void collapseAll();
    int groupCount() const { return int(groups_.size()); }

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
        int count = 0;
        int viewRow = 0;
    };
    void rebuild();
    void resetAll();
    void saveLayout();
    void restoreLayout();

    std::function<QString(int)> groupOf_;
    QVector<int> rows_;           // view row -> source row, or -(group + 1)
    QVector<int> viewOfSource_;   // source row -> view row, -1 when collapsed
    QVector<Group> groups_;
    QSet<QString> collapsed_;
    QModelIndexList savedProxy_;
    QList<QPersistentModelIndex> savedSource_;
};
