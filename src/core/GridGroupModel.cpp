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
    beginResetModel();
    groupOf_ = std::move(groupOf);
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
    QString current;
    for (int r = 0; r < n; ++r) {
        const QString text = groupOf_(r);
        if (groups_.isEmpty() || text.compare(current, Qt::CaseInsensitive) != 0) {
            current = text;
            groups_.append({text, 0, int(rows_.size())});
            rows_.append(-int(groups_.size()));
        }
        ++groups_.last().count;
        if (!collapsed_.contains(text)) {
            viewOfSource_[r] = int(rows_.size());
            rows_.append(r);
        }
    }
}

void GridGroupModel::saveLayout()
{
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
    const QString text = groups_[-rows_[groupRow] - 1].text;
    if (expanded == !collapsed_.contains(text))
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    QList<QPersistentModelIndex> sources;
    for (const QModelIndex& i : from)
        sources << QPersistentModelIndex(isGroupRow(i.row()) ? QModelIndex() : mapToSource(i));
    QList<int> groupOfIndex;   // group rows keep pointing at their group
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
                   ? index(groups_[groupOfIndex[i]].viewRow, from[i].column())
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
    for (const Group& g : std::as_const(groups_))
        collapsed_.insert(g.text);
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
            return !collapsed_.contains(g.text);
        case Qt::ToolTipRole:
            return QStringLiteral("%1 (%2)").arg(g.text).arg(g.count);
        default:
            return {};
        }
    }
    if (role == GridGroupTextRole || role == GridGroupExpandedRole)
        return {};
    return QAbstractProxyModel::data(index, role);
}

QVariant GridGroupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel())
        return {};
    if (orientation == Qt::Horizontal)
        return sourceModel()->headerData(section, orientation, role);
    return section + 1;
}

Qt::ItemFlags GridGroupModel::flags(const QModelIndex& index) const
{
    if (groupOf_ && isGroupRow(index.row()))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return QAbstractProxyModel::flags(index);
}
