/*
 * Shows a dataset as a table with filtering, sorting, grouping, summaries, stored layouts and row
 * dragging. Rows pass from the dataset's model through DataGridProxy, which filters and sorts, and
 * then the group model to the view; sourceIndex goes the same way back. setDataModel joins this
 * chain. Filters are kept by field name and grouping by column number, with fieldOf and
 * columnOfField translating between them. The dataset's current row and the view's current cell
 * follow each other, and syncing_ stops the echo. The layout routines hand filter, grouping and
 * summaries over in properties of the view.
 */
#include "DataGrid.h"

#include "GridFilterHeader.h"
#include "GridGrouping.h"
#include "GridIncrementalSearch.h"
#include "GridLayoutFiles.h"
#include "PromptService.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char* const RowMime = "application/x-vorn-grid-row";
// A drag starts after the mouse moved this far with the button down.
const int DragDistance = 10;

// Text editors stop at their column's size; drop-down columns pick from their list.
class DataGridDelegate : public QStyledItemDelegate {
public:
    DataGridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        DatasetTableModel* model = grid_->dataModel();
        const QModelIndex src = grid_->sourceIndex(index);
        // The view's index belongs to the group model, while columns() and maxLength go by the
        // dataset model's columns, so the index is mapped back first.
        if (model && src.isValid()) {
            const auto& col = model->columns()[src.column()];
            if (col.lookup) {
                auto* combo = new QComboBox(parent);
                combo->setMaxVisibleItems(20);
                const int k = col.lookup->fieldIndex(col.lookupKey);
                const int d = col.lookup->fieldIndex(col.lookupDisplay);
                // Items show the display field and carry the key as their data. With the lookup
                // closed or a field missing the list stays empty, and setModelData then writes
                // nothing.
                if (col.lookup->isOpen() && k >= 0 && d >= 0)
                    for (int r = 0; r < col.lookup->rowCount(); ++r)
                        combo->addItem(col.lookup->displayText(r, d), col.lookup->value(r, k));
                return combo;
            }
        }
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor); line && model && src.isValid())
            if (const int n = model->maxLength(src.column()); n > 0)
                line->setMaxLength(n);
        return editor;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A true result means the row has been drawn already; the other cells get the usual
        // painting.
        if (!PaintGridGroupRow(painter, option, index))
            QStyledItemDelegate::paint(painter, option, index);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const QVariant key = index.data(Qt::EditRole);
            // -1 shows no choice. Without it the combo would stay on its first item, which Qt
            // makes current when an empty list is filled, and closing the editor would write that
            // key over a null. findData gives -1 as well for a key the list lacks.
            combo->setCurrentIndex(key.isNull() ? -1 : combo->findData(key));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // With nothing chosen the stored value stays, also when its key is not in the list.
            if (combo->currentIndex() >= 0)
                model->setData(index, combo->currentData(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    DataGrid* grid_;
};

} // namespace

// Replaces the pattern of one column and keeps whatever else that column's filter holds, as well
// as the filters of the other columns. A column without a field is ignored.
void DataGridProxy::setFilter(int column, const QString& text)
{
    const QString field = fieldOf(column);
    if (field.isEmpty())
        return;
    GridColumnFilter f;
    if (const GridColumnFilter* old = filter_.find(field))
        f = *old;
    f.column = field;
    f.pattern = text;
    GridFilter next = filter_;
    next.set(f);
    setGridFilter(next);
}

void DataGridProxy::clearFilters()
{
    setGridFilter({});
}

void DataGridProxy::setGridFilter(const GridFilter& filter)
{
    filter_ = filter;
    // The matcher has to be rebuilt before invalidateFilter, which makes the proxy ask
    // filterAcceptsRow about the rows again.
    compile();
    invalidateFilter();
}

// An empty filter leaves no matcher, and filterAcceptsRow then accepts every row. Otherwise field
// names are turned into column numbers once here and not again for each row.
void DataGridProxy::compile()
{
    matcher_.reset();
    if (filter_.isEmpty())
        return;
    matcher_ = std::make_unique<GridFilterMatcher>(filter_);
    matcher_->resolve([this](const QString& field) { return columnOfField(field); });
}

// The field name is the header's UserRole value; where the model gives none, the caption stands in
// for it. An empty result for a column out of range tells callers that there is no such column.
QString DataGridProxy::fieldOf(int column) const
{
    if (!sourceModel() || column < 0 || column >= sourceModel()->columnCount())
        return {};
    const QVariant field = sourceModel()->headerData(column, Qt::Horizontal, Qt::UserRole);
    return field.isValid() ? field.toString() : sourceModel()->headerData(column, Qt::Horizontal).toString();
}

int DataGridProxy::columnOfField(const QString& field) const
{
    for (int c = 0; sourceModel() && c < sourceModel()->columnCount(); ++c)
        if (fieldOf(c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QString DataGridProxy::cellText(int sourceRow, int column) const
{
    const QModelIndex i = sourceModel()->index(sourceRow, column);
    const QVariant shown = i.data(Qt::DisplayRole);
    if (shown.isNull()) {
        // A check-box cell has no display text, so filters and groups see it as True or False; a
        // partly checked one counts as False.
        const QVariant check = i.data(Qt::CheckStateRole);
        if (check.isValid())
            return check.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
    }
    return shown.toString();
}

QDate DataGridProxy::cellDate(int sourceRow, int column) const
{
    // The edit value is used because it keeps its type. A date-time loses its time of day, and
    // anything that is no date is read as text by GridDateOfText.
    const QVariant v = sourceModel()->index(sourceRow, column).data(Qt::EditRole);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return GridDateOfText(v.toString());
}

namespace {
// Nulls first, numbers as numbers, texts without regard to letter case.
int compareVariants(const QVariant& a, const QVariant& b)
{
    // Two nulls are equal; a single null sorts before any value.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    // Booleans count as numbers, so false (0) comes before true (1).
    const auto numeric = [](const QVariant& v) {
        const int t = v.typeId();
        return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Double || t == QMetaType::UInt
               || t == QMetaType::ULongLong || t == QMetaType::Bool;
    };
    if (numeric(a) && numeric(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
}

// A value made cheap to compare many times: a number, or text of ASCII
// letters folded to lower case once (comparing those bytes orders them as
// a comparison without case does); other values compare as compareVariants.
struct SortKey {
    enum Kind : quint8 { Null, Number, Ascii, Other };
    Kind kind = Null;
    double number = 0;
    // Positions rather than pointers, since the shared string may move in memory as it grows.
    qsizetype at = 0, size = 0;   // the folded text in the keys' shared bytes
};

// Gives each value its place in ascending order, and equal values the same place, so that a sort
// has only integers to compare. For "b", null, "A", "a" the folded bytes are "baa", the order is
// null, then A and a as equals, then b, and the result is 2, 0, 1, 1.
std::vector<int> rankSortValues(const QVariantList& values)
{
    const size_t n = size_t(values.size());
    std::vector<SortKey> keys(n);
    std::string folded;
    for (size_t i = 0; i < n; ++i) {
        const QVariant& v = values[qsizetype(i)];
        SortKey& k = keys[i];
        if (v.isNull())
            continue;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            k.kind = SortKey::Number;
            k.number = v.toDouble();
            continue;
        case QMetaType::QString: {
            // Reads the string inside the variant without making a copy.
            const QString& text = *static_cast<const QString*>(v.constData());
            const qsizetype start = qsizetype(folded.size());
            bool ascii = true;
            for (const QChar c : text) {
                const char16_t u = c.unicode();
                // Beyond ASCII, adding 32 is not enough to fold letter case, so the whole text is
                // left to compareVariants.
                if (u >= 0x80) {
                    ascii = false;
                    break;
                }
                // Capitals lie 32 below their small letters: A is 65 and becomes 97, which is a.
                folded.push_back(char(u >= u'A' && u <= u'Z' ? u + 32 : u));
            }
            if (ascii) {
                k.kind = SortKey::Ascii;
                k.at = start;
                k.size = qsizetype(folded.size()) - start;
            } else {
                // Takes back what this text has added so far: in "aé" the a was pushed before the
                // é ended the loop.
                folded.resize(size_t(start));
                k.kind = SortKey::Other;
            }
            continue;
        }
        default:
            k.kind = SortKey::Other;
            continue;
        }
    }
    const auto compare = [&](size_t a, size_t b) {
        const SortKey& x = keys[a];
        const SortKey& y = keys[b];
        if (x.kind == SortKey::Null || y.kind == SortKey::Null)
            return x.kind == y.kind ? 0 : (x.kind == SortKey::Null ? -1 : 1);
        if (x.kind == SortKey::Number && y.kind == SortKey::Number)
            return x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
        if (x.kind == SortKey::Ascii && y.kind == SortKey::Ascii) {
            const int c = std::string_view(folded).substr(size_t(x.at), size_t(x.size))
                              .compare(std::string_view(folded).substr(size_t(y.at), size_t(y.size)));
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        // Pairs of different kinds, and values such as dates, are compared from the original
        // variants.
        return compareVariants(values[qsizetype(a)], values[qsizetype(b)]);
    };
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = int(i);
    // Row numbers are sorted while values and keys stay in place. std::sort may leave equal values
    // in any order, which does no harm, as they get the same rank below.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return compare(size_t(a), size_t(b)) < 0; });
    std::vector<int> ranks(n);
    int rank = 0;
    for (size_t i = 0; i < n; ++i) {
        // The rank grows only where neighbours differ, so ranks run from 0 without gaps.
        if (i > 0 && compare(size_t(order[i - 1]), size_t(order[i])) != 0)
            ++rank;
        ranks[size_t(order[i])] = rank;
    }
    return ranks;
}

// False for a source that is no DatasetTableModel; its columns sort by their values.
bool isLookupColumn(const QAbstractItemModel* model, int column)
{
    const auto* m = qobject_cast<const DatasetTableModel*>(model);
    return m && column >= 0 && column < m->columns().size() && m->columns()[column].lookup;
}
} // namespace

void DataGridProxy::setGroupColumns(const QList<int>& columns, const QList<bool>& byDate)
{
    groupColumns_ = columns;
    groupByDate_ = byDate;
    // compareGroup and groupText index this list by level without a check, so it must be at least
    // as long as the list of columns.
    while (groupByDate_.size() < groupColumns_.size())
        groupByDate_.append(false);
    // One date serves all comparisons and captions until the grouping is set again. Reading the
    // clock each time could move rows between groups in the middle of a sort around midnight.
    today_ = QDate::currentDate();
    invalidate();
}

// The text that names a row's group at one level. A level without a column gives an empty text, a
// column grouped by date the caption of the date's range, and an empty cell "(none)".
QString DataGridProxy::groupText(int sourceRow, int level) const
{
    const int column = groupColumns_.value(level, -1);
    if (column < 0)
        return {};
    if (groupByDate_[level])
        return GridDateGroupCaption(GridDateGroupRank(cellDate(sourceRow, column), today_));
    const QString text = cellText(sourceRow, column);
    return text.isEmpty() ? QStringLiteral("(none)") : text;
}

int DataGridProxy::compareGroup(int level, int leftRow, int rightRow) const
{
    const int column = groupColumns_[level];
    // Only the sign of the difference matters. Two different dates of the same rank give 0 and so
    // share a group.
    if (groupByDate_[level])
        return GridDateGroupRank(cellDate(leftRow, column), today_) - GridDateGroupRank(cellDate(rightRow, column), today_);
    if (isLookupColumn(sourceModel(), column))
        return QString::compare(cellText(leftRow, column), cellText(rightRow, column), Qt::CaseInsensitive);
    const QVariant a = sourceModel()->index(leftRow, column).data(sortRole());
    const QVariant b = sourceModel()->index(rightRow, column).data(sortRole());
    return compareVariants(a, b);
}

// Outer levels decide first; an inner level counts only for rows that agree on the levels before
// it.
int DataGridProxy::compareGroups(int leftRow, int rightRow) const
{
    for (int level = 0; level < groupColumns_.size(); ++level)
        if (const int cmp = compareGroup(level, leftRow, rightRow); cmp != 0)
            return cmp;
    return 0;
}

bool DataGridProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // True only for the column that sort() has ranked and while it is running. sort() empties the
    // ranks at its end, and the size checks then fail.
    const auto ranked = [&] {
        return left.column() == sortKeyColumn_ && right.column() == sortKeyColumn_ && size_t(left.row()) < sortRanks_.size()
               && size_t(right.row()) < sortRanks_.size();
    };
    // The common case first: ungrouped rows ranked by sort().
    if (groupColumns_.isEmpty() && ranked())
        return sortRanks_[size_t(left.row())] < sortRanks_[size_t(right.row())];
    if (!groupColumns_.isEmpty()) {
        // Groups stay in ascending order whichever way the rows inside them sort
        // (a descending sort asks with the two rows swapped).
        const int cmp = compareGroups(left.row(), right.row());
        // With a descending sort, Qt asks whether B is less than A to learn whether A goes first.
        // cmp is then positive, the answer is true, and group A stays above group B.
        if (cmp != 0)
            return sortOrder() == Qt::DescendingOrder ? cmp > 0 : cmp < 0;
        // Rows of one group count as equal in a grouped column, so neither goes first. With date
        // groups this also holds for different dates of one range.
        if (groupColumns_.contains(left.column()))
            return false;
    }
    // Lookup columns sort by the text they show.
    if (isLookupColumn(sourceModel(), left.column()))
        return QString::compare(cellText(left.row(), left.column()), cellText(right.row(), right.column()),
                                Qt::CaseInsensitive) < 0;
    // Ranked by sort(): the rows' order is known already.
    if (ranked())
        return sortRanks_[size_t(left.row())] < sortRanks_[size_t(right.row())];
    // Reached when the proxy places rows outside sort(), for instance after a value has changed,
    // since there are no ranks then.
    return compareVariants(left.data(sortRole()), right.data(sortRole())) < 0;
}

// Reads each value of the column once and ranks it before Qt's sort begins, so that the many
// lessThan calls compare integers instead of fetching variants from the model.
void DataGridProxy::sort(int column, Qt::SortOrder order)
{
    QAbstractItemModel* source = sourceModel();
    // Asked again for the order it keeps, the proxy does not sort.
    const bool sorts = !(dynamicSortFilter() && column == sortColumn() && order == sortOrder());
    // Lookup columns sort by their shown text, read as they are compared.
    if (sorts && source && column >= 0 && column < source->columnCount() && !isLookupColumn(source, column)) {
        // Rows hidden by the filter are read too, because lessThan looks ranks up by source row
        // number.
        const int rows = source->rowCount();
        QVariantList values;
        values.reserve(rows);
        for (int row = 0; row < rows; ++row)
            values.append(source->index(row, column).data(sortRole()));
        sortRanks_ = rankSortValues(values);
        sortKeyColumn_ = column;
    }
    // Cleared however the sort ends.
    const auto clear = qScopeGuard([this] {
        // Ranks belong to the source rows as they are now; kept beyond this sort, they would
        // misplace rows after the next insert or edit.
        sortRanks_.clear();
        sortKeyColumn_ = -1;
    });
    QSortFilterProxyModel::sort(column, order);
}

bool DataGridProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!matcher_)
        return true;
    // A filter whose columns are not resolved cannot be judged, so its rows are shown.
    if (!matcher_->isResolved() || sourceModel()->columnCount() == 0)
        return true;
    return matcher_->accepts([this, sourceRow](int c) { return cellText(sourceRow, c); },
                             [this, sourceRow](int c) { return cellDate(sourceRow, c); });
}

// Stacks the group box, the table, the summary bar and the filter bar from top to bottom; all but
// the table start hidden. There is no model until setDataModel is called, which is why many
// methods test model_ or the view's model.
DataGrid::DataGrid(QWidget* parent)
    : QWidget(parent), view_(new QTableView(this)), filterBar_(new QWidget(this)), filterLabel_(new QLabel(filterBar_)),
      clearFilter_(new QToolButton(filterBar_)), summaryBar_(new QLabel(this)), groupBox_(new GridGroupBox(this)),
      groups_(new GridGroupModel(this)), proxy_(new DataGridProxy(this))
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(groupBox_);
    l->addWidget(view_, 1);
    groupBox_->hide();
    connect(groupBox_, &GridGroupBox::clearRequested, this, [this] { setGroupColumns({}); });
    connect(groupBox_, &GridGroupBox::groupRequested, this, [this](int column, int level) { addGroupColumn(column, level); });
    connect(groupBox_, &GridGroupBox::ungroupRequested, this, [this](int level) {
        QList<int> columns = groupColumns();
        // A level out of range leaves the list as it is, and setGroupColumns then returns without
        // doing anything.
        if (level >= 0 && level < columns.size())
            columns.removeAt(level);
        setGroupColumns(columns);
    });
    connect(groupBox_, &GridGroupBox::levelMoved, this, [this](int from, int to) {
        QList<int> columns = groupColumns();
        if (from >= 0 && to >= 0 && from < columns.size() && to < columns.size())
            columns.move(from, to);
        setGroupColumns(columns);
    });
    new GridGroupRows(view_, groups_);
    l->addWidget(summaryBar_);
    l->addWidget(filterBar_);
    summaryBar_->setObjectName(QStringLiteral("SummaryBar"));
    // Captions may contain characters such as < or &, which have to appear as they are and not be
    // taken as markup.
    summaryBar_->setTextFormat(Qt::PlainText);
    summaryBar_->setContentsMargins(4, 1, 4, 1);
    // Ignored keeps a long text from forcing the grid to be wider; the text is cut off instead.
    summaryBar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summaryBar_->hide();
    filterLabel_->setObjectName(QStringLiteral("FilterBarText"));
    filterLabel_->setTextFormat(Qt::PlainText);
    filterLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* fl = new QHBoxLayout(filterBar_);
    fl->setContentsMargins(4, 1, 4, 1);
    clearFilter_->setText(QStringLiteral("Clear"));
    clearFilter_->setToolTip(QStringLiteral("Clear the filter"));
    fl->addWidget(clearFilter_);
    fl->addWidget(filterLabel_, 1);
    connect(clearFilter_, &QToolButton::clicked, this, &DataGrid::clearColumnFilters);
    filterBar_->hide();

    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                           | QAbstractItemView::AnyKeyPressed);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->setItemDelegate(new DataGridDelegate(this));
    setupHeader();
    // Mouse and drag events of a table arrive at its viewport, so that is the object eventFilter
    // has to watch.
    view_->viewport()->installEventFilter(this);
    search_ = new GridIncrementalSearch(view_);
    search_->setEnabled(false);
    // The totals are computed from the proxy's rows, so each change of those rows, filtering
    // included, has to compute them again.
    connect(proxy_, &QAbstractItemModel::modelReset, this, &DataGrid::updateSummaries);
    connect(proxy_, &QAbstractItemModel::layoutChanged, this, &DataGrid::updateSummaries);
    connect(proxy_, &QAbstractItemModel::rowsInserted, this, &DataGrid::updateSummaries);
    connect(proxy_, &QAbstractItemModel::rowsRemoved, this, &DataGrid::updateSummaries);
    connect(proxy_, &QAbstractItemModel::dataChanged, this, &DataGrid::updateSummaries);
    setFocusProxy(view_);
}

// Runs for the first header and again for each one that setFilterRowShown puts in, as a new header
// has none of these settings and connections.
void DataGrid::setupHeader()
{
    QHeaderView* header = view_->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setHighlightSections(false);
    connect(header, &QWidget::customContextMenuRequested, this, &DataGrid::headerMenu, Qt::UniqueConnection);
    groupBox_->watchHeader(header);
}

// Switching this off does not ungroup: the box stays visible as long as columns are grouped.
void DataGrid::setGroupingEnabled(bool enabled)
{
    groupingEnabled_ = enabled;
    // The box is where headers are dropped to group by them.
    groupBox_->setVisible(enabled || !groupColumns().isEmpty());
}

void DataGrid::setFilterRowShown(bool shown)
{
    if (shown == isFilterRowShown())
        return;
    // Read before the swap and set again after it, because the table sorts through the signals of
    // its header.
    const bool sortable = view_->isSortingEnabled();
    QHeaderView* header = nullptr;
    if (shown) {
        auto* filterHeader = new GridFilterHeader(view_);
        connect(filterHeader, &GridFilterHeader::filterEdited, this, &DataGrid::filterEdited);
        connect(filterHeader, &GridFilterHeader::dropDownRequested, this, &DataGrid::showFilterDropDown);
        header = filterHeader;
    } else {
        header = new QHeaderView(Qt::Horizontal, view_);
        // A QHeaderView created directly ignores clicks until told otherwise, and sorting by the
        // user needs them.
        header->setSectionsClickable(true);
    }
    // Column widths and hidden columns are the view's; keep them over the swap.
    const GridLayout kept = view_->model() ? GridLayoutOfView(view_) : GridLayout();
    view_->setHorizontalHeader(header);
    setupHeader();
    if (!kept.columns.isEmpty())
        ApplyGridLayout(view_, kept);
    TrackHiddenColumnWidths(view_);
    view_->setSortingEnabled(sortable);
    if (auto* fh = qobject_cast<GridFilterHeader*>(header)) {
        // updateFilterBar also passes the patterns of the filter in force to the new header, so
        // showing the row loses none of them.
        fh->rebuild();
        updateFilterBar();
    }
}

bool DataGrid::isFilterRowShown() const
{
    return qobject_cast<GridFilterHeader*>(view_->horizontalHeader()) != nullptr;
}

// Joins model, proxy, group model and view. model must not be null and should have its dataset by
// now, because the dataset's row signal is connected here.
void DataGrid::setDataModel(DatasetTableModel* model)
{
    model_ = model;
    proxy_->setSourceModel(model);
    // The edit value keeps its type, so 9 sorts before 10; as text it would come after.
    proxy_->setSortRole(Qt::EditRole);
    groups_->setSourceModel(proxy_);
    view_->setModel(groups_);
    const auto& cols = model->columns();
    TrackHiddenColumnWidths(view_);
    // Sized before hidden, so that a hidden column's width is known.
    for (int c = 0; c < cols.size(); ++c) {
        if (cols[c].width > 0)
            view_->setColumnWidth(c, cols[c].width);
        view_->setColumnHidden(c, !cols[c].visible);
    }
    Dataset* ds = model->dataset();
    connect(ds, &Dataset::currentRowChanged, this, &DataGrid::syncToView);
    connect(groups_, &QAbstractItemModel::modelReset, this, &DataGrid::syncToView);
    connect(groups_, &QAbstractItemModel::layoutChanged, this, &DataGrid::syncToView);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        // While syncing_ is set the change comes from syncToView, and passing it on would only
        // echo the dataset's own move.
        if (syncing_ || !model_ || !current.isValid())
            return;
        const int row = datasetRow(current);
        Dataset* ds = model_->dataset();
        // An index that stands for no dataset row leaves the dataset where it is.
        if (row < 0 || !ds || row == ds->currentRow())
            return;
        syncing_ = true;
        try {
            ds->moveTo(row);
        } catch (const std::exception& e) {
            // Has to be cleared before syncToView, which would otherwise return at once and leave
            // the view on the refused row.
            syncing_ = false;
            ShowError(QString::fromUtf8(e.what()));
            syncToView();
            return;
        }
        syncing_ = false;
    });
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const int row = datasetRow(index);
        if (row >= 0)
            emit rowDoubleClicked(row);
    });
    syncToView();
}

// Moves the view to the dataset's current row and keeps the current column. A row that is filtered
// out has no index in the view, and the view's current cell then stays where it is. Calls that
// arrive while syncing_ is set return at once, which ends the loop between the two sides.
void DataGrid::syncToView()
{
    if (syncing_ || !model_ || !model_->dataset())
        return;
    syncing_ = true;
    const int row = model_->dataset()->currentRow();
    const QModelIndex current = view_->currentIndex();
    if (row >= 0 && row < model_->rowCount()) {
        const QModelIndex target =
            groups_->mapFromSource(proxy_->mapFromSource(model_->index(row, current.isValid() ? current.column() : 0)));
        if (target.isValid() && target != current) {
            view_->setCurrentIndex(target);
            view_->scrollTo(target);
        }
    }
    syncing_ = false;
}

// The indicator is cleared first, because switching sorting on sorts at once by the section it
// points to. When sorting is switched off, sort(-1) brings back the source order.
void DataGrid::setSortable(bool sortable)
{
    // Rows start in the query's order until the user clicks a header.
    view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view_->setSortingEnabled(sortable);
    if (!sortable)
        proxy_->sort(-1);
}

void DataGrid::setRowDragging(bool enabled)
{
    dragging_ = enabled;
    view_->setAcceptDrops(enabled);
    view_->viewport()->setAcceptDrops(enabled);
}

void DataGrid::setIncrementalSearch(bool enabled)
{
    search_->setEnabled(enabled);
}

void DataGrid::setFilterBarAlwaysShown(bool shown)
{
    filterAlways_ = shown;
    updateFilterBar();
}

void DataGrid::setColumnsFitWidth(bool fit)
{
    view_->horizontalHeader()->setSectionResizeMode(fit ? QHeaderView::Stretch : QHeaderView::Interactive);
    if (fit)
        view_->horizontalHeader()->setStretchLastSection(true);
}

// Dataset row numbers in the order shown. They come from the proxy and not from the group model,
// so filtered rows are missing, rows of collapsed groups are included and group rows do not
// appear.
QList<int> DataGrid::displayedRows() const
{
    QList<int> rows;
    for (int r = 0; r < proxy_->rowCount(); ++r)
        rows << displayedRow(r);
    return rows;
}

int DataGrid::displayedRow(int position) const
{
    if (position < 0 || position >= proxy_->rowCount())
        return -1;
    return proxy_->mapToSource(proxy_->index(position, 0)).row();
}

QList<int> DataGrid::displayedIntegers(const QString& field) const
{
    QList<int> values;
    Dataset* q = model_ ? model_->dataset() : nullptr;
    if (!q)
        return values;
    const int column = q->fieldIndex(field);
    for (int row : displayedRows()) {
        if (row < 0)
            break;
        // A null, or a text that is no number, comes out as 0.
        values << q->value(row, column).toInt();
    }
    return values;
}

int DataGrid::datasetRow(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid())
        return -1;
    const QModelIndex src = sourceIndex(viewIndex);
    return src.isValid() ? src.row() : -1;
}

// Accepts an index of the view's model or one of the proxy's. The result is invalid when the index
// has no counterpart in the proxy, so callers have to test it.
QModelIndex DataGrid::sourceIndex(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid())
        return {};
    const QModelIndex p = viewIndex.model() == groups_ ? groups_->mapToSource(viewIndex) : viewIndex;
    return p.isValid() ? proxy_->mapToSource(p) : QModelIndex();
}

int DataGrid::datasetRowAt(const QPoint& viewportPos) const
{
    return datasetRow(view_->indexAt(viewportPos));
}

// A filter hides and shifts rows, so the dataset's row is looked up again. filterChanged goes out
// last, when the bar and the view are up to date for its listeners.
void DataGrid::setColumnFilter(int column, const QString& text)
{
    proxy_->setFilter(column, text);
    updateFilterBar();
    syncToView();
    emit filterChanged();
}

void DataGrid::setGridFilter(const GridFilter& filter)
{
    proxy_->setGridFilter(filter);
    updateFilterBar();
    syncToView();
    emit filterChanged();
}

void DataGrid::clearColumnFilters()
{
    setGridFilter({});
}

void DataGrid::filterEdited(int column, const QString& text)
{
    setColumnFilter(column, text.trimmed());
}

QString DataGrid::filterDescription() const
{
    return gridFilter().describe([this](const QString& field) {
        // A filter on a field that the model lacks is described by the field's own name.
        const int c = proxy_->columnOfField(field);
        return c >= 0 ? proxy_->headerData(c, Qt::Horizontal).toString() : field;
    });
}

// A schema definition settles the matter if the field has one; values are looked at only without
// it. An empty column counts as no date column.
bool DataGrid::isDateColumn(int column) const
{
    if (!model_ || column < 0 || column >= model_->columnCount())
        return false;
    const int field = model_->fieldOf(column);
    Dataset* ds = model_->dataset();
    if (ds && field >= 0)
        if (const ColumnDef* def = ds->fieldDef(ds->fieldNames()[field]))
            return def->type == ColumnType::Date || def->type == ColumnType::Timestamp;
    // Without a schema column: the first value that is there decides.
    for (int r = 0; r < model_->rowCount(); ++r) {
        const QVariant v = model_->index(r, column).data(Qt::EditRole);
        if (v.isNull() || v.toString().isEmpty())
            continue;
        if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
            return true;
        const QString s = v.toString();
        // The length is tested first, so that positions 4 and 7 exist: 2024-05-17 passes, while
        // 2024-5-17 with its 9 characters does not.
        return s.size() >= 10 && s[4] == u'-' && s[7] == u'-' && GridDateOfText(s).isValid();
    }
    return false;
}

// Months and values are gathered from all rows of the model, not from those the proxy lets
// through, so choices that the current filter hides are offered as well.
void DataGrid::showFilterDropDown(int column, const QPoint& globalPos)
{
    if (!model_)
        return;
    const QString field = proxy_->fieldOf(column);
    GridColumnFilter current;
    if (const GridColumnFilter* old = gridFilter().find(field))
        current = *old;
    current.column = field;
    const bool date = isDateColumn(column);
    const int rows = model_->rowCount();
    const QList<QDate> months =
        date ? GridDistinctMonths(rows, [&](int r) { return proxy_->cellDate(r, column); }) : QList<QDate>();
    const QStringList values = GridDistinctValues(rows, [&](int r) { return proxy_->cellText(r, column); }, 25);
    ExecGridFilterDropDown(this, globalPos, current, date, months, values, [this](const GridColumnFilter& f) {
        // Starts from the filter in force when the choice is made and replaces only this column's
        // part.
        GridFilter next = gridFilter();
        next.set(f);
        setGridFilter(next);
    });
}

void DataGrid::updateFilterBar()
{
    const QString text = filterDescription();
    filterLabel_->setText(text.isEmpty() ? QStringLiteral("No filter") : text);
    filterLabel_->setToolTip(text);
    clearFilter_->setEnabled(!text.isEmpty());
    filterBar_->setVisible(filterAlways_ || !text.isEmpty());
    if (auto* header = qobject_cast<GridFilterHeader*>(view_->horizontalHeader())) {
        QHash<int, QString> texts;
        // Leaves out filters on fields that the model lacks, which have no header cell, and those
        // without a pattern, which have no text to show there.
        for (const GridColumnFilter& f : gridFilter().columns)
            if (const int c = proxy_->columnOfField(f.column); c >= 0 && !f.pattern.isEmpty())
                texts.insert(c, f.pattern);
        header->setFilterTexts(texts);
    }
}

// ---- Grouping and customization ----

void DataGrid::setGroupColumn(int column)
{
    setGroupColumns(column >= 0 ? QList<int>{column} : QList<int>());
}

// Groups by the given columns, outermost first; an empty list ends grouping. Columns that are out
// of range or repeated are dropped: 2, 2, 9 in a model of five columns becomes just 2. Without a
// model nothing is left.
void DataGrid::setGroupColumns(QList<int> columns)
{
    QList<int> valid;
    for (int c : std::as_const(columns))
        if (model_ && c >= 0 && c < model_->columnCount() && !valid.contains(c))
            valid << c;
    columns = valid;
    // An unchanged list causes no new sort, no regrouping and no groupingChanged signal.
    if (columns == proxy_->groupColumns())
        return;
    QList<bool> byDate;
    QStringList captions, fields;
    for (int c : std::as_const(columns)) {
        byDate << isDateColumn(c);
        captions << proxy_->headerData(c, Qt::Horizontal).toString();
        fields << proxy_->fieldOf(c);
    }
    proxy_->setGroupColumns(columns, byDate);
    QHeaderView* header = view_->horizontalHeader();
    // An unsorted proxy keeps the source order, in which the rows of one group may be scattered.
    // Any sort gathers them, as lessThan compares groups first. groupForcedSort_ notes that this
    // one was not asked for by the user.
    if (!columns.isEmpty() && proxy_->sortColumn() < 0) {
        proxy_->sort(columns.first(), Qt::AscendingOrder);   // puts the groups together
        groupForcedSort_ = true;
    } else if (columns.isEmpty() && groupForcedSort_) {
        groupForcedSort_ = false;
        // The user may have picked a sort meanwhile, and that one is kept. Only when the header
        // shows none do the rows go back to the source order.
        if (!header->isSortIndicatorShown() || header->sortIndicatorSection() < 0 || !view_->isSortingEnabled())
            proxy_->sort(-1);
    }
    if (!columns.isEmpty())
        groups_->setGrouping(int(columns.size()), [this, captions](int proxyRow, int level) {
            // Together these make a heading such as "City: Oslo". The captions are copied into the
            // function because it may be called after this method has returned.
            const int src = proxy_->mapToSource(proxy_->index(proxyRow, 0)).row();
            return captions.value(level) + QStringLiteral(": ") + proxy_->groupText(src, level);
        });
    else
        groups_->setGrouping({});
    // afterLayoutApplied reads the field names back from here. Names still fit when the columns
    // have other numbers.
    view_->setProperty("gridGroupFields", fields);
    view_->setProperty("gridGroupField", fields.value(0));
    groupBox_->setGroups(captions);
    groupBox_->setVisible(groupingEnabled_ || !columns.isEmpty());
    syncToView();
    emit groupingChanged();
}

QList<int> DataGrid::groupColumns() const
{
    return proxy_->groupColumns();
}

// Adds a column at a level or moves it there if it is grouped already. With 4, 7, 2 grouped,
// moving 4 to level 2 first removes it, which shifts the target to 1, and gives 7, 4, 2. A level
// out of range appends the column.
void DataGrid::addGroupColumn(int column, int level)
{
    QList<int> columns = groupColumns();
    const int at = columns.indexOf(column);
    if (at >= 0) {
        columns.removeAt(at);
        if (level > at)
            --level;
    }
    if (level < 0 || level > columns.size())
        level = int(columns.size());
    columns.insert(level, column);
    setGroupColumns(columns);
}

void DataGrid::removeGroupColumn(int column)
{
    QList<int> columns = groupColumns();
    columns.removeAll(column);
    setGroupColumns(columns);
}

int DataGrid::groupColumn() const
{
    return proxy_->groupColumn();
}

void DataGrid::customize(bool withInformation)
{
    if (withInformation)
        ShowMessage(GridCustomizeWindow::Information);
    // A window that is already open is brought to the front instead of making a second one; a
    // hidden one does not count.
    if (auto* open = findChild<GridCustomizeWindow*>(); open && !open->isHidden()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* w = new GridCustomizeWindow(view_, [this](int s) { return proxy_->headerData(s, Qt::Horizontal).toString(); }, this);
    connect(w, &GridCustomizeWindow::columnsChanged, this, &DataGrid::columnsChanged);
    // Puts the window near the grid's top right corner, 20 pixels in from the right edge and 40
    // down.
    w->move(mapToGlobal(QPoint(width() - w->width() - 20, 40)));
    w->show();
}

// ---- Summaries ----

void DataGrid::setSummaries(const QStringList& summaries)
{
    summaries_ = summaries;
    updateSummaries();
}

// Each entry is a field, "=" and a function, or just a field, which is counted. The rows are the
// proxy's, so totals leave out filtered rows but include those of collapsed groups. Entries whose
// field the model lacks are skipped.
QString DataGrid::summaryText() const
{
    QStringList parts;
    const QLocale locale;
    for (const QString& s : summaries_) {
        const int eq = s.indexOf(QLatin1Char('='));
        // Without "=" the position is -1, and left(-1) returns the whole text.
        const QString field = s.left(eq);
        const QString fn = eq < 0 ? QStringLiteral("Count") : s.mid(eq + 1).trimmed();
        const int c = proxy_->columnOfField(field);
        if (c < 0)
            continue;
        const QString caption = proxy_->headerData(c, Qt::Horizontal).toString();
        int count = 0;
        double sum = 0, lo = 0, hi = 0;
        for (int r = 0; r < proxy_->rowCount(); ++r) {
            const QVariant v = proxy_->index(r, c).data(Qt::EditRole);
            if (v.isNull())
                continue;
            bool ok = true;
            const double d = v.toDouble(&ok);
            // Count takes each value that is not null, texts too; the other functions skip what is
            // not a number.
            if (fn.compare(QLatin1String("Count"), Qt::CaseInsensitive) != 0 && !ok)
                continue;
            // The first value sets both limits. Starting from 0 would make 0 the minimum of 3 and
            // 5.
            lo = count == 0 ? d : std::min(lo, d);
            hi = count == 0 ? d : std::max(hi, d);
            sum += d;
            ++count;
        }
        // A whole sum is shown without decimals and others with two, so 12 but 12.50, in the
        // locale's notation. With no usable value a dash appears, and that branch also keeps
        // Average from dividing by zero.
        QString value;
        if (fn.compare(QLatin1String("Count"), Qt::CaseInsensitive) == 0)
            value = QString::number(count);
        else if (count == 0)
            value = QStringLiteral("-");
        else if (fn.compare(QLatin1String("Sum"), Qt::CaseInsensitive) == 0)
            value = locale.toString(sum, 'f', sum == std::floor(sum) ? 0 : 2);
        else if (fn.compare(QLatin1String("Min"), Qt::CaseInsensitive) == 0)
            value = locale.toString(lo, 'g', 15);
        else if (fn.compare(QLatin1String("Max"), Qt::CaseInsensitive) == 0)
            value = locale.toString(hi, 'g', 15);
        else if (fn.compare(QLatin1String("Average"), Qt::CaseInsensitive) == 0)
            value = locale.toString(sum / count, 'f', 2);
        else
            continue;
        parts << caption + QLatin1Char(' ') + fn + QStringLiteral(": ") + value;
    }
    return parts.join(QStringLiteral("    "));
}

void DataGrid::updateSummaries()
{
    if (summaries_.isEmpty()) {
        summaryBar_->hide();
        return;
    }
    summaryBar_->setText(summaryText());
    // The text is empty when no entry gave a result, and an empty bar would only take up space.
    summaryBar_->setVisible(!summaryBar_->text().isEmpty());
}

// ---- Layouts ----

GridLayout DataGrid::layout() const
{
    GridLayout l = GridLayoutOfView(view_);
    l.filter = gridFilter().toText();
    // Splits the entries as summaryText does, but an entry without "=" keeps an empty function
    // here instead of Count.
    for (const QString& s : summaries_) {
        const int eq = s.indexOf(QLatin1Char('='));
        l.summaries.append({s.left(eq), eq < 0 ? QString() : s.mid(eq + 1)});
    }
    return l;
}

void DataGrid::applyLayout(const GridLayout& layout)
{
    if (!view_->model())
        return;
    ApplyGridLayout(view_, layout);
    afterLayoutApplied();
}

void DataGrid::afterLayoutApplied()
{
    {
        // The columns are collected before setGroupColumns runs, because that call overwrites the
        // property. Fields that the model lacks are left out.
        QList<int> columns;
        for (const QString& field : view_->property("gridGroupFields").toStringList())
            if (const int c = proxy_->columnOfField(field); c >= 0)
                columns << c;
        setGroupColumns(columns);
    }
    // The layout routines leave the filter and summaries in the view's properties.
    setGridFilter(GridFilter::fromText(view_->property("gridFilter").toString()));
    setSummaries(view_->property("gridSummaries").toStringList());
}

// Opens and syncs the settings itself. The overload below writes into settings the caller holds
// and leaves the syncing to the caller, so a layout can share a write with other values, as the
// alongside argument of SaveGeneralOptions allows.
void DataGrid::storeLayout(const QString& key) const
{
    if (!view_->model())
        return;
    const auto settings = OpenUserSettings();
    storeLayout(*settings, key);
    SyncSettings(*settings);
}

void DataGrid::storeLayout(QSettings& settings, const QString& key) const
{
    if (view_->model())
        storedLayout_.store(settings, key, layout());
}

void DataGrid::restoreLayout(const QString& key)
{
    const auto settings = OpenUserSettings();
    restoreLayout(*settings, key);
}

// Takes the stored layout or, when that has no columns, the one in firstUseFile if the file
// exists. With neither, the grid stays as it is.
void DataGrid::restoreLayout(QSettings& settings, const QString& key, const QString& firstUseFile)
{
    GridLayout l = storedLayout_.read(settings, key);
    if (l.columns.isEmpty() && !firstUseFile.isEmpty() && QFileInfo::exists(firstUseFile))
        l = ReadGridLayoutFile(firstUseFile);
    if (!l.columns.isEmpty())
        applyLayout(l);
    // Passes on the layout the grid really has after restoring, also when none was applied.
    if (view_->model())
        storedLayout_.shown(layout());
}

void DataGrid::loadLayoutFromFile(const QString& ext)
{
    // The property doubles as a sign of success: it is cleared first, and if it is valid after
    // LoadGridLayout a layout was loaded. Otherwise the old value is put back, and filter,
    // grouping and summaries are not touched.
    const QVariant before = view_->property("gridFilter");
    view_->setProperty("gridFilter", QVariant());
    LoadGridLayout(view_, ext);
    if (view_->property("gridFilter").isValid())
        afterLayoutApplied();
    else
        view_->setProperty("gridFilter", before);
}

void DataGrid::saveLayoutToFile(const QString& ext)
{
    SaveGridLayout(view_, ext);
}

void DataGrid::resetLayout(const QString& defaultFile)
{
    ResetGridLayout(defaultFile, view_);
    afterLayoutApplied();
}

void DataGrid::headerMenu(const QPoint& pos)
{
    if (!model_)
        return;
    // Right of the last column this is -1, and the filter and grouping entries are then left out.
    const int column = view_->horizontalHeader()->logicalIndexAt(pos);
    QMenu menu(this);
    if (filtering_ && column >= 0) {
        const QString title = proxy_->headerData(column, Qt::Horizontal).toString();
        menu.addAction(QStringLiteral("Filter \"%1\"...").arg(title), this, [this, column, title] {
            const GridColumnFilter* f = gridFilter().find(proxy_->fieldOf(column));
            QString text = f ? f->pattern : QString();
            // text serves both as the suggestion and as the answer; when askText returns false the
            // filter stays as it was.
            if (prompts().askText({QStringLiteral("Filter"), title + QStringLiteral(" starts with (* for any text):"), text, false}, text))
                setColumnFilter(column, text.trimmed());
        });
        if (!gridFilter().isEmpty())
            menu.addAction(QStringLiteral("Clear Filter"), this, &DataGrid::clearColumnFilters);
    }
    if (groupingEnabled_ && column >= 0) {
        if (!menu.isEmpty())
            menu.addSeparator();
        if (!groupColumns().contains(column))
            menu.addAction(QStringLiteral("Group By This Column"), this, [this, column] { addGroupColumn(column); });
        else
            menu.addAction(QStringLiteral("Ungroup"), this, [this, column] { removeGroupColumn(column); });
        if (groupColumn() >= 0) {
            menu.addAction(QStringLiteral("Remove Grouping"), this, [this] { setGroupColumns({}); });
            menu.addAction(QStringLiteral("Expand All"), groups_, &GridGroupModel::expandAll);
            menu.addAction(QStringLiteral("Collapse All"), groups_, &GridGroupModel::collapseAll);
        }
    }
    if (chooser_) {
        if (!menu.isEmpty())
            menu.addSeparator();
        menu.addAction(QStringLiteral("Customize..."), this, [this] { customize(false); });
        QMenu* columns = menu.addMenu(QStringLiteral("Columns"));
        // At most 25 entries keep the list usable.
        for (int c = 0; c < model_->columnCount() && c < 25; ++c) {
            QAction* a = columns->addAction(proxy_->headerData(c, Qt::Horizontal).toString());
            a->setCheckable(true);
            a->setChecked(!view_->isColumnHidden(c));
            connect(a, &QAction::toggled, this, [this, c](bool on) {
                view_->setColumnHidden(c, !on);
                emit columnsChanged();
            });
        }
    }
    // With the features switched off there may be no entry at all, and no menu opens then.
    if (!menu.isEmpty())
        menu.exec(view_->horizontalHeader()->mapToGlobal(pos));
}

// The caller owns the result; eventFilter passes it to QDrag, which takes it over.
QMimeData* DataGrid::dragData(int datasetRow) const
{
    auto* data = new QMimeData;
    // Names this grid, so that a drop from another grid or program is refused.
    data->setData(QLatin1String(RowMime),
                  QByteArray::number(quintptr(this)) + ' ' + QByteArray::number(datasetRow));
    return data;
}

// Emits rowDropped with the two dataset rows and moves nothing itself; that is up to the receiver.
// Returns false without a signal when dragging is off, the data is not this grid's or the position
// has no dataset row.
bool DataGrid::dropAt(const QPoint& viewportPos, const QMimeData* data)
{
    if (!dragging_ || !data || !data->hasFormat(QLatin1String(RowMime)))
        return false;
    const QList<QByteArray> parts = data->data(QLatin1String(RowMime)).split(' ');
    // The data holds the grid's address and the row, for instance "94012345 7". The address is
    // only compared with this grid's and never used as a pointer.
    if (parts.size() != 2 || parts[0].toULongLong() != quintptr(this))
        return false;
    const int source = parts[1].toInt();
    const int target = datasetRowAt(viewportPos);
    if (source < 0 || target < 0 || !model_ || source >= model_->rowCount())
        return false;
    emit rowDropped(source, target);
    return true;
}

// Returning true keeps an event from the view. Presses and releases are only noted and passed on,
// so selecting and editing go on as usual.
bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Only a left press on a dataset row can begin a drag; -1 rules it out.
        pressRow_ = e->button() == Qt::LeftButton ? datasetRowAt(e->position().toPoint()) : -1;
        pressPos_ = e->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // The distance adds both directions: 6 pixels right and 4 down make 10 and start the drag.
        if (dragging_ && pressRow_ >= 0 && (e->buttons() & Qt::LeftButton)
            && (e->position().toPoint() - pressPos_).manhattanLength() >= DragDistance) {
            const int row = pressRow_;
            // Cleared before exec, which runs its own event loop until the drop, so that further
            // moves cannot start a second drag from the same press.
            pressRow_ = -1;
            auto* drag = new QDrag(view_);
            drag->setMimeData(dragData(row));
            drag->exec(Qt::MoveAction);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        pressRow_ = -1;
        break;
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Double clicks that hit no dataset row end here; the others go on to the view, whose
        // doubleClicked signal leads to rowDoubleClicked.
        if (datasetRowAt(e->position().toPoint()) < 0) {
            emit emptyDoubleClicked();
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Enter and move events both derive from QDropEvent, so one cast serves the two.
        auto* e = static_cast<QDropEvent*>(event);
        const bool ours = dragging_ && e->mimeData()->hasFormat(QLatin1String(RowMime)) && e->source() == view_;
        // An enter is accepted wherever the pointer comes in, because Qt sends no moves to a
        // widget that refused it. A move is accepted only over a dataset row, so the cursor shows
        // where dropping works.
        if (ours && (event->type() == QEvent::DragEnter || datasetRowAt(e->position().toPoint()) >= 0))
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        // The event is consumed whether the drop is taken or not, so the view's own drop handling
        // never runs.
        if (dropAt(e->position().toPoint(), e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
