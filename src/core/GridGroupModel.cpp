/*
 * Puts group rows into a flat source model by translating between view rows and source rows
 * through two tables. rebuild() walks the source once and fills rows_, viewOfSource_ and groups_,
 * which the mapping, data and expand methods then read, so it has to run inside a model reset,
 * layout change or row insert/remove bracket. Collapsed state is kept apart, by group key, and so
 * outlives a rebuild. Without a group function the tables stay empty and calls go straight to the
 * source with unchanged row numbers.
 */
#include "GridGroupModel.h"

GridGroupModel::GridGroupModel(QObject* parent) : QAbstractProxyModel(parent) {}

void GridGroupModel::setSourceModel(QAbstractItemModel* source)
{
    beginResetModel();
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            rebuild();
            endResetModel();
        });
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, &GridGroupModel::saveLayout);
        connect(source, &QAbstractItemModel::layoutChanged, this, &GridGroupModel::restoreLayout);
        // Without groups rows come and go one for one (an editor stays open);
        // with groups the group rows are worked out again.
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first, int last) {
            if (!groupOf_)
                beginInsertRows({}, first, last);
        });
        connect(source, &QAbstractItemModel::rowsInserted, this, [this] {
            if (groupOf_)
                resetAll();
            else {
                rebuild();
                endInsertRows();
            }
        });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
            if (!groupOf_)
                beginRemoveRows({}, first, last);
        });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (groupOf_)
                resetAll();
            else {
                rebuild();
                endRemoveRows();
            }
        });
        connect(source, &QAbstractItemModel::rowsMoved, this, &GridGroupModel::resetAll);
        connect(source, &QAbstractItemModel::columnsInserted, this, &GridGroupModel::resetAll);
        connect(source, &QAbstractItemModel::columnsRemoved, this, &GridGroupModel::resetAll);
        connect(source, &QAbstractItemModel::columnsMoved, this, &GridGroupModel::resetAll);
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& tl, const QModelIndex& br, const QList<int>& roles) {
                    if (!groupOf_) {
                        emit dataChanged(index(tl.row(), tl.column()), index(br.row(), br.column()), roles);
                        return;
                    }
                    // With no view rows the last row would be -1 and the signal would carry
                    // invalid indexes. Otherwise the signal covers all view rows, since a source
                    // range has no simple counterpart between group rows and collapsed groups.
                    // Group texts are not read again here; that takes regroup().
                    if (rows_.isEmpty())
                        return;
                    emit dataChanged(index(0, tl.column()), index(int(rows_.size()) - 1, br.column()), roles);
                });
        connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    }
    rebuild();
    endResetModel();
}

void GridGroupModel::setGrouping(std::function<QString(int)> groupOf)
{
    if (groupOf)
        setGrouping(1, [f = std::move(groupOf)](int row, int) { return f(row); });
    else
        setGrouping(0, {});
}

void GridGroupModel::setGrouping(int levels, std::function<QString(int, int)> groupOf)
{
    beginResetModel();
    // Keeps groupOf_ and levels_ in step: a set groupOf_ means at least one level, which rebuild()
    // relies on when it reads open[levels_ - 1].
    levels_ = groupOf ? std::max(0, levels) : 0;
    groupOf_ = levels_ > 0 ? std::move(groupOf) : std::function<QString(int, int)>();
    // The keys belong to the previous grouping, so a new grouping starts fully expanded. regroup()
    // leaves them alone and keeps the user's collapsed groups.
    collapsed_.clear();
    rebuild();
    endResetModel();
}

void GridGroupModel::regroup()
{
    if (groupOf_)
        resetAll();
}

void GridGroupModel::resetAll()
{
    beginResetModel();
    rebuild();
    endResetModel();
}

// Example with one level and the texts Today, Today, Older: rows_ becomes -1, 0, 1, -2, 2 and
// viewOfSource_ becomes 1, 2, 4. With Today collapsed they are -1, -2, 2 and -1, -1, 2.
void GridGroupModel::rebuild()
{
    rows_.clear();
    viewOfSource_.clear();
    groups_.clear();
    const int n = sourceModel() ? sourceModel()->rowCount() : 0;
    if (!groupOf_)
        return;   // rows pass through
    rows_.reserve(n + 16);
    viewOfSource_.fill(-1, n);
    QVector<int> open(levels_, -1);   // the group open at each level
    QStringList current(levels_);
    QStringList texts(levels_);
    const QChar separator(0x1F);
    for (int r = 0; r < n; ++r) {
        // Ends up as the outermost level whose text differs from the row before; levels_ means no
        // difference. The loop still runs to the end, because new inner groups need their texts
        // too. Letter case is ignored, so a group shows the spelling of its first row.
        int changed = levels_;
        for (int l = 0; l < levels_; ++l) {
            texts[l] = groupOf_(r, l);
            if (changed == levels_ && (open[l] < 0 || texts[l].compare(current[l], Qt::CaseInsensitive) != 0))
                changed = l;
        }
        // A new group at one level opens new groups at every level inside it.
        for (int l = changed; l < levels_; ++l) {
            Group g;
            g.text = texts[l];
            g.level = l;
            g.parent = l > 0 ? open[l - 1] : -1;
            // The separator keeps the nested texts (AB, C) and (A, BC) from sharing a key. Groups
            // with the same key collapse and expand together.
            g.key = g.parent >= 0 ? groups_[g.parent].key + separator + g.text : g.text;
            // Outer groups are appended first, so the parent's viewRow is already final. A hidden
            // parent hides its whole subtree, whatever the inner groups' own state.
            const bool shown = g.parent < 0
                               || (groups_[g.parent].viewRow >= 0 && !collapsed_.contains(groups_[g.parent].key));
            g.viewRow = shown ? int(rows_.size()) : -1;
            groups_.append(g);
            open[l] = int(groups_.size()) - 1;
            // The group is already appended, so the size is its index plus one. Group 0 is stored
            // as -1 and cannot be mistaken for source row 0.
            if (shown)
                rows_.append(-int(groups_.size()));
            current[l] = texts[l];
        }
        // Counted whether or not the row is shown, so a collapsed group still tells its full
        // number, and an outer group counts the rows of its inner groups.
        for (int l = 0; l < levels_; ++l)
            ++groups_[open[l]].count;
        const Group& inner = groups_[open[levels_ - 1]];
        if (inner.viewRow >= 0 && !collapsed_.contains(inner.key)) {
            viewOfSource_[r] = int(rows_.size());
            rows_.append(r);
        }
    }
}

int GridGroupModel::parentGroupRow(int row) const
{
    if (!groupOf_ || row < 0 || row >= rows_.size())
        return -1;
    if (isGroupRow(row)) {
        const int parent = groups_[-rows_[row] - 1].parent;
        return parent >= 0 ? groups_[parent].viewRow : -1;
    }
    // A shown data row always lies below the group row of its innermost level, so the nearest such
    // row upwards is its group.
    for (int r = row - 1; r >= 0; --r)
        if (rows_[r] < 0 && groups_[-rows_[r] - 1].level == levels_ - 1)
            return r;
    return -1;
}

void GridGroupModel::saveLayout()
{
    // Emitted before the list is taken, so that persistent indexes made by listeners in response
    // are included.
    emit layoutAboutToBeChanged();
    savedProxy_ = persistentIndexList();
    savedSource_.clear();
    for (const QModelIndex& i : std::as_const(savedProxy_))
        savedSource_ << QPersistentModelIndex(mapToSource(i));
}

void GridGroupModel::restoreLayout()
{
    rebuild();
    QModelIndexList to;
    for (int i = 0; i < savedProxy_.size(); ++i)
        to << mapFromSource(savedSource_.value(i));
    changePersistentIndexList(savedProxy_, to);
    savedProxy_.clear();
    savedSource_.clear();
    emit layoutChanged();
}

void GridGroupModel::setExpanded(int groupRow, bool expanded)
{
    if (!isGroupRow(groupRow))
        return;
    const QString text = groups_[-rows_[groupRow] - 1].key;
    if (expanded == !collapsed_.contains(text))
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    QList<QPersistentModelIndex> sources;
    for (const QModelIndex& i : from)
        sources << QPersistentModelIndex(isGroupRow(i.row()) ? QModelIndex() : mapToSource(i));
    QList<int> groupOfIndex;   // group rows keep pointing at their group
    // Group numbers depend only on the source rows and their texts, not on what is collapsed, so
    // they still fit after the rebuild below.
    for (const QModelIndex& i : from)
        groupOfIndex << (isGroupRow(i.row()) ? -rows_[i.row()] - 1 : -1);
    if (expanded)
        collapsed_.remove(text);
    else
        collapsed_.insert(text);
    rebuild();
    QModelIndexList to;
    for (int i = 0; i < from.size(); ++i)
        to << (groupOfIndex[i] >= 0 && groupOfIndex[i] < groups_.size()
                   ? index(groups_[groupOfIndex[i]].viewRow, from[i].column())   // invalid when now hidden
                   : mapFromSource(sources[i]));
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void GridGroupModel::expandAll()
{
    beginResetModel();
    collapsed_.clear();
    rebuild();
    endResetModel();
}

void GridGroupModel::collapseAll()
{
    beginResetModel();
    // groups_ also holds the groups hidden at the moment, so inner levels collapse too and opening
    // an outer group shows its inner groups closed.
    for (const Group& g : std::as_const(groups_))
        collapsed_.insert(g.key);
    rebuild();
    endResetModel();
}

QModelIndex GridGroupModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex GridGroupModel::parent(const QModelIndex&) const
{
    return {};
}

int GridGroupModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    return groupOf_ ? int(rows_.size()) : sourceModel()->rowCount();
}

int GridGroupModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    return sourceModel()->columnCount();
}

bool GridGroupModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

QModelIndex GridGroupModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return {};
    if (!groupOf_)
        return sourceModel()->index(proxyIndex.row(), proxyIndex.column());
    // Group rows are negative and a row out of range gives -1, so both end as an invalid source
    // index.
    const int r = rows_.value(proxyIndex.row(), -1);
    return r < 0 ? QModelIndex() : sourceModel()->index(r, proxyIndex.column());
}

QModelIndex GridGroupModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    if (!groupOf_)
        return index(sourceIndex.row(), sourceIndex.column());
    const int v = viewOfSource_.value(sourceIndex.row(), -1);
    return v < 0 ? QModelIndex() : index(v, sourceIndex.column());
}

QVariant GridGroupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (groupOf_ && isGroupRow(index.row())) {
        const Group& g = groups_[-rows_[index.row()] - 1];
        switch (role) {
        case GridGroupTextRole:
            return QStringLiteral("%1 (%2)").arg(g.text).arg(g.count);
        case GridGroupExpandedRole:
            return !collapsed_.contains(g.key);
        case GridGroupLevelRole:
            return g.level;
        case Qt::ToolTipRole:
            return QStringLiteral("%1 (%2)").arg(g.text).arg(g.count);
        default:
            return {};
        }
    }
    // Data rows answer the group roles with nothing rather than asking the source, so an empty
    // GridGroupLevelRole marks a row that is no group.
    if (role == GridGroupTextRole || role == GridGroupExpandedRole || role == GridGroupLevelRole)
        return {};
    return QAbstractProxyModel::data(index, role);
}

QVariant GridGroupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return {};
    if (orientation == Qt::Horizontal)
        return sourceModel()->headerData(section, orientation, role);
    // Numbers view rows, so group rows count as well: the first data row under a single group row
    // is 2.
    return section + 1;
}

Qt::ItemFlags GridGroupModel::flags(const QModelIndex& index) const
{
    // Group rows have no source index to take flags from; they can be selected but not edited.
    if (groupOf_ && isGroupRow(index.row()))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return QAbstractProxyModel::flags(index);
}
