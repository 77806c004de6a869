#include "DataGrid.h"

#include "PromptService.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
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
        const QModelIndex src = grid_->proxy()->mapToSource(index);
        if (model && src.isValid()) {
            const auto& col = model->columns()[src.column()];
            if (col.lookup) {
                auto* combo = new QComboBox(parent);
                combo->setMaxVisibleItems(20);
                const int k = col.lookup->fieldIndex(col.lookupKey);
                const int d = col.lookup->fieldIndex(col.lookupDisplay);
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
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const QVariant key = index.data(Qt::EditRole);
            combo->setCurrentIndex(key.isNull() ? -1 : combo->findData(key));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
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

void DataGridProxy::setFilter(int column, const QString& text)
{
    if (text.isEmpty())
        filters_.remove(column);
    else
        filters_.insert(column, text);
    invalidateFilter();
}

void DataGridProxy::clearFilters()
{
    filters_.clear();
    invalidateFilter();
}

bool DataGridProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    for (auto it = filters_.cbegin(); it != filters_.cend(); ++it) {
        const QModelIndex i = sourceModel()->index(sourceRow, it.key(), sourceParent);
        if (!i.data(Qt::DisplayRole).toString().contains(it.value(), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

DataGrid::DataGrid(QWidget* parent)
    : QWidget(parent), view_(new QTableView(this)), filterBar_(new QWidget(this)), filterLabel_(new QLabel(filterBar_)),
      clearFilter_(new QToolButton(filterBar_)), proxy_(new DataGridProxy(this))
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(view_, 1);
    l->addWidget(filterBar_);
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
    view_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->horizontalHeader()->setHighlightSections(false);
    connect(view_->horizontalHeader(), &QWidget::customContextMenuRequested, this, &DataGrid::headerMenu);
    view_->viewport()->installEventFilter(this);
    setFocusProxy(view_);
}

void DataGrid::setDataModel(DatasetTableModel* model)
{
    model_ = model;
    proxy_->setSourceModel(model);
    proxy_->setSortRole(Qt::EditRole);
    view_->setModel(proxy_);
    const auto& cols = model->columns();
    for (int c = 0; c < cols.size(); ++c) {
        view_->setColumnHidden(c, !cols[c].visible);
        if (cols[c].width > 0)
            view_->setColumnWidth(c, cols[c].width);
    }
    Dataset* ds = model->dataset();
    connect(ds, &Dataset::currentRowChanged, this, &DataGrid::syncToView);
    connect(proxy_, &QAbstractItemModel::modelReset, this, &DataGrid::syncToView);
    connect(proxy_, &QAbstractItemModel::layoutChanged, this, &DataGrid::syncToView);
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (syncing_ || !model_ || !current.isValid())
            return;
        const int row = datasetRow(current);
        Dataset* ds = model_->dataset();
        if (row < 0 || !ds || row == ds->currentRow())
            return;
        syncing_ = true;
        try {
            ds->moveTo(row);
        } catch (const std::exception& e) {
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

void DataGrid::syncToView()
{
    if (syncing_ || !model_ || !model_->dataset())
        return;
    syncing_ = true;
    const int row = model_->dataset()->currentRow();
    const QModelIndex current = view_->currentIndex();
    if (row >= 0 && row < model_->rowCount()) {
        const QModelIndex target = proxy_->mapFromSource(model_->index(row, current.isValid() ? current.column() : 0));
        if (target.isValid() && target != current) {
            view_->setCurrentIndex(target);
            view_->scrollTo(target);
        }
    }
    syncing_ = false;
}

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

QList<int> DataGrid::displayedRows() const
{
    QList<int> rows;
    for (int r = 0; r < proxy_->rowCount(); ++r)
        rows << proxy_->mapToSource(proxy_->index(r, 0)).row();
    return rows;
}

int DataGrid::datasetRow(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid())
        return -1;
    const QModelIndex src = proxy_->mapToSource(viewIndex);
    return src.isValid() ? src.row() : -1;
}

int DataGrid::datasetRowAt(const QPoint& viewportPos) const
{
    return datasetRow(view_->indexAt(viewportPos));
}

void DataGrid::setColumnFilter(int column, const QString& text)
{
    proxy_->setFilter(column, text);
    updateFilterBar();
    syncToView();
}

void DataGrid::clearColumnFilters()
{
    proxy_->clearFilters();
    updateFilterBar();
    syncToView();
}

QString DataGrid::filterDescription() const
{
    QStringList parts;
    QList<int> cols = proxy_->filters().keys();
    std::sort(cols.begin(), cols.end());
    for (int c : cols)
        parts << QStringLiteral("%1 contains \"%2\"")
                     .arg(proxy_->headerData(c, Qt::Horizontal).toString(), proxy_->filters().value(c));
    return parts.join(QStringLiteral(" and "));
}

void DataGrid::updateFilterBar()
{
    const QString text = filterDescription();
    filterLabel_->setText(text.isEmpty() ? QStringLiteral("No filter") : text);
    clearFilter_->setEnabled(!text.isEmpty());
    filterBar_->setVisible(filterAlways_ || !text.isEmpty());
}

void DataGrid::headerMenu(const QPoint& pos)
{
    if (!model_)
        return;
    const int column = view_->horizontalHeader()->logicalIndexAt(pos);
    QMenu menu(this);
    if (filtering_ && column >= 0) {
        const QString title = proxy_->headerData(column, Qt::Horizontal).toString();
        menu.addAction(QStringLiteral("Filter \"%1\"...").arg(title), this, [this, column, title] {
            QString text = proxy_->filters().value(column);
            if (prompts().askText({QStringLiteral("Filter"), title + QStringLiteral(" contains:"), text, false}, text))
                setColumnFilter(column, text.trimmed());
        });
        if (!proxy_->filters().isEmpty())
            menu.addAction(QStringLiteral("Clear Filter"), this, &DataGrid::clearColumnFilters);
    }
    if (chooser_) {
        QMenu* columns = menu.addMenu(QStringLiteral("Columns"));
        // At most 25 entries keep the list usable.
        for (int c = 0; c < model_->columnCount() && c < 25; ++c) {
            QAction* a = columns->addAction(proxy_->headerData(c, Qt::Horizontal).toString());
            a->setCheckable(true);
            a->setChecked(!view_->isColumnHidden(c));
            connect(a, &QAction::toggled, this, [this, c](bool on) { view_->setColumnHidden(c, !on); });
        }
    }
    if (!menu.isEmpty())
        menu.exec(view_->horizontalHeader()->mapToGlobal(pos));
}

QMimeData* DataGrid::dragData(int datasetRow) const
{
    auto* data = new QMimeData;
    // Names this grid, so that a drop from another grid or program is refused.
    data->setData(QLatin1String(RowMime),
                  QByteArray::number(quintptr(this)) + ' ' + QByteArray::number(datasetRow));
    return data;
}

bool DataGrid::dropAt(const QPoint& viewportPos, const QMimeData* data)
{
    if (!dragging_ || !data || !data->hasFormat(QLatin1String(RowMime)))
        return false;
    const QList<QByteArray> parts = data->data(QLatin1String(RowMime)).split(' ');
    if (parts.size() != 2 || parts[0].toULongLong() != quintptr(this))
        return false;
    const int source = parts[1].toInt();
    const int target = datasetRowAt(viewportPos);
    if (source < 0 || target < 0 || !model_ || source >= model_->rowCount())
        return false;
    emit rowDropped(source, target);
    return true;
}

bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        pressRow_ = e->button() == Qt::LeftButton ? datasetRowAt(e->position().toPoint()) : -1;
        pressPos_ = e->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (dragging_ && pressRow_ >= 0 && (e->buttons() & Qt::LeftButton)
            && (e->position().toPoint() - pressPos_).manhattanLength() >= DragDistance) {
            const int row = pressRow_;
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
        if (datasetRowAt(e->position().toPoint()) < 0) {
            emit emptyDoubleClicked();
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDropEvent*>(event);
        const bool ours = dragging_ && e->mimeData()->hasFormat(QLatin1String(RowMime)) && e->source() == view_;
        if (ours && (event->type() == QEvent::DragEnter || datasetRowAt(e->position().toPoint()) >= 0))
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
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
