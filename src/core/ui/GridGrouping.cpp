/*
 * Draws and operates the grid's group rows, and adds two helpers fed by the column header: a
 * window listing hidden columns and a box showing the grouping levels. Group rows are painted from
 * the model's roles, and an event filter turns mouse and key presses on them into model calls.
 * Both helpers watch the header's viewport, remember the section under a left press and act when
 * the button is released over them. What they do on release is queued, so the header finishes with
 * the mouse first. The group box only emits requests and shows the captions it is given.
 */
#include "GridGrouping.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// The payload under this type is the logical section number as decimal text, written by ColumnList
// and read by dropAt; both must change together.
const char* const ColumnMime = "application/x-vorn-grid-column";

// Walks in screen order but returns the logical number, so a moved column is found where the user
// sees it. The result is -1 when every section is hidden.
int firstShownSection(const QHeaderView* header)
{
    for (int v = 0; v < header->count(); ++v)
        if (!header->isSectionHidden(header->logicalIndex(v)))
            return header->logicalIndex(v);
    return -1;
}
} // namespace

// Returns false for an index without group text, so the caller can paint it as an ordinary cell;
// true means the cell is fully drawn.
bool PaintGridGroupRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QVariant text = index.data(GridGroupTextRole);
    if (!text.isValid())
        return false;
    const auto* view = qobject_cast<const QTableView*>(option.widget);
    painter->save();
    const QPalette& pal = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? pal.highlight() : pal.alternateBase());
    // The text starts at the first shown column and runs on across the row;
    // each cell draws its own part of it.
    int left = option.rect.left();
    if (view) {
        const int first = firstShownSection(view->horizontalHeader());
        if (first >= 0)
            left = view->horizontalHeader()->sectionViewportPosition(first);
    }
    const bool open = index.data(GridGroupExpandedRole).toBool();
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    painter->setClipRect(option.rect);
    const QFontMetrics fm(bold);
    // Inner levels step in under their outer group.
    left += index.data(GridGroupLevelRole).toInt() * (fm.height() + 4);
    // The band is far wider than any row so that drawText doesn't cut the caption at a cell's
    // edge. The clip rectangle set above limits the drawing to this cell, and equal starting
    // points make the pieces join up.
    const QRect band(left + 4, option.rect.top(), 100000, option.rect.height());
    painter->drawText(band, Qt::AlignLeft | Qt::AlignVCenter,
                      (open ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ")) + text.toString());
    painter->setPen(pal.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
    return true;
}

// Two filters are needed because mouse events arrive at the viewport and key events at the view
// itself.
GridGroupRows::GridGroupRows(QTableView* view, GridGroupModel* model)
    : QObject(view), view_(view), viewport_(view->viewport()), model_(model)
{
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

bool GridGroupRows::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees every event of both widgets, so the types it has no use for leave before the
    // model is asked anything.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::KeyPress)
        return false;
    if (!model_->isGrouped())
        return false;
    if (watched == viewport_ && event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        const QModelIndex i = view_->indexAt(e->position().toPoint());
        if (e->button() == Qt::LeftButton && i.isValid() && model_->isGroupRow(i.row())) {
            // The current cell is set before toggling, while the index still fits the rows;
            // opening or closing a group changes the row numbers below it.
            view_->setCurrentIndex(i);
            model_->toggle(i.row());
            return true;
        }
    }
    if (watched == viewport_ && event->type() == QEvent::MouseButtonDblClick) {
        auto* e = static_cast<QMouseEvent*>(event);
        const QModelIndex i = view_->indexAt(e->position().toPoint());
        // The first press of a double click has already toggled the group. Swallowing the second
        // event keeps the group in that state and keeps the view from treating it as a double
        // click on data.
        if (i.isValid() && model_->isGroupRow(i.row()))
            return true;   // not a row's double click
    }
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        const QModelIndex i = view_->currentIndex();
        // Keys with a modifier, and keys on ordinary rows, go on to the view's own handling.
        if (!i.isValid() || !model_->isGroupRow(i.row()) || e->modifiers() != Qt::NoModifier)
            return false;
        switch (e->key()) {
        case Qt::Key_Right:
            model_->setExpanded(i.row(), true);
            return true;
        case Qt::Key_Left:
            // A closed group steps out to the group holding it.
            if (!i.data(GridGroupExpandedRole).toBool()) {
                // An outermost group has no parent and gives -1: the current cell stays, but the
                // key is still consumed, so the view doesn't move sideways. Otherwise the column
                // is kept and only the row changes.
                const int parent = model_->parentGroupRow(i.row());
                if (parent >= 0)
                    view_->setCurrentIndex(model_->index(parent, i.column()));
            } else {
                model_->setExpanded(i.row(), false);
            }
            return true;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            model_->toggle(i.row());
            return true;
        default:
            break;
        }
    }
    return false;
}

// ---- Customize window ----

const QString GridCustomizeWindow::Information = QStringLiteral(
    "Drag column headers from the Customize Window to the grid to add columns. Drag column headers from the grid to remove columns.");

namespace {
// Replaces the list's own drag data with a section number, which the header side can read without
// knowing the list.
class ColumnList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        auto* data = new QMimeData;
        if (!items.isEmpty())
            data->setData(QLatin1String(ColumnMime), QByteArray::number(items.first()->data(Qt::UserRole).toInt()));
        return data;
    }
    QStringList mimeTypes() const override { return {QLatin1String(ColumnMime)}; }
};
} // namespace

// Without a parent the window attaches to the view's window. Closing deletes it, so a pointer to
// it must not be used after that. Activating an item shows its column too, as a way without
// dragging.
GridCustomizeWindow::GridCustomizeWindow(QTableView* view, std::function<QString(int)> captionOf, QWidget* parent)
    : QWidget(parent ? parent : view->window(), Qt::Tool), view_(view), captionOf_(std::move(captionOf)), list_(new ColumnList(this))
{
    setObjectName(QStringLiteral("GridCustomizeWindow"));
    setWindowTitle(QStringLiteral("Customize"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(6, 6, 6, 6);
    auto* label = new QLabel(QStringLiteral("&Columns:"), this);
    label->setBuddy(list_);
    l->addWidget(label);
    l->addWidget(list_, 1);
    list_->setObjectName(QStringLiteral("CustomizeColumns"));
    list_->setDragEnabled(true);
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->setToolTip(QStringLiteral("Drag a column onto the grid's header to show it"));
    setMinimumSize(160, 150);
    resize(200, 280);
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { showColumn(item->data(Qt::UserRole).toInt()); });
    QHeaderView* header = view_->horizontalHeader();
    header->setAcceptDrops(true);
    // Drops are delivered to the header's viewport, where the event filter answers them, so the
    // viewport has to accept them as well as the header.
    header->viewport()->setAcceptDrops(true);
    headerViewport_ = header->viewport();
    headerViewport_->installEventFilter(this);
    connect(header, &QHeaderView::sectionCountChanged, this, &GridCustomizeWindow::refresh);
    refresh();
}

void GridCustomizeWindow::refresh()
{
    const QHeaderView* header = view_->horizontalHeader();
    QList<std::pair<QString, int>> hidden;
    for (int s = 0; s < header->count(); ++s)
        if (header->isSectionHidden(s)) {
            // The caller's function has the last word on captions; the model's header text serves
            // only when no function was given.
            const QString caption = captionOf_ ? captionOf_(s) : view_->model()->headerData(s, Qt::Horizontal).toString();
            if (!caption.isEmpty())   // an empty caption: not a column the user can show
                hidden.append({caption, s});
        }
    std::sort(hidden.begin(), hidden.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    list_->clear();
    for (const auto& [caption, section] : hidden) {
        auto* item = new QListWidgetItem(caption, list_);
        // After sorting, a row's place says nothing about its column, so the section number
        // travels with the item for activation and dragging.
        item->setData(Qt::UserRole, section);
    }
    if (list_->count() > 0)
        list_->setCurrentRow(0);
}

void GridCustomizeWindow::showColumn(int section, int visualIndex)
{
    QHeaderView* header = view_->horizontalHeader();
    if (section < 0 || section >= header->count())
        return;
    // Showing comes first because a hidden section reports size 0, which would make every column
    // look too narrow. Once shown, a width of 5 becomes 100, while 20 or more is kept.
    header->setSectionHidden(section, false);
    if (header->sectionSize(section) < 20)
        header->resizeSection(section, 100);
    // A negative position leaves the column where it was. Too high a one is cut to the last place:
    // 9 in a header of 6 sections becomes 5.
    if (visualIndex >= 0)
        header->moveSection(header->visualIndex(section), std::min(visualIndex, header->count() - 1));
    refresh();
    emit columnsChanged();
}

void GridCustomizeWindow::hideColumn(int section)
{
    QHeaderView* header = view_->horizontalHeader();
    if (section < 0 || section >= header->count() || header->isSectionHidden(section))
        return;
    // The last shown column stays.
    if (header->hiddenSectionCount() >= header->count() - 1)
        return;
    header->setSectionHidden(section, true);
    refresh();
    emit columnsChanged();
}

bool GridCustomizeWindow::dropAt(const QPoint& headerPos, const QMimeData* data)
{
    if (!data || !data->hasFormat(QLatin1String(ColumnMime)))
        return false;
    bool ok = false;
    const int section = data->data(QLatin1String(ColumnMime)).toInt(&ok);
    QHeaderView* header = view_->horizontalHeader();
    // The number must name a section that exists and is hidden in this header, so a drag with
    // unreadable data or a column already shown is turned down.
    if (!ok || section < 0 || section >= header->count() || !header->isSectionHidden(section))
        return false;
    // To the right of the last column visualIndexAt gives -1, and the column then reappears at its
    // old place.
    showColumn(section, header->visualIndexAt(headerPos.x()));
    return true;
}

// Presses and releases are only watched and still reach the header, so sorting and moving go on
// working. Drag events are consumed here, since this class decides about them.
bool GridCustomizeWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != headerViewport_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        break;
    default:
        return QWidget::eventFilter(watched, event);
    }
    QHeaderView* header = view_->horizontalHeader();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Any other button stores -1, so its release can't remove a column.
        pressedSection_ = e->button() == Qt::LeftButton ? header->logicalIndexAt(e->position().toPoint()) : -1;
        break;
    }
    case QEvent::MouseButtonRelease: {
        // A header let go of over this window leaves the grid.
        auto* e = static_cast<QMouseEvent*>(event);
        const int section = pressedSection_;
        pressedSection_ = -1;
        // The widget pressed keeps receiving the mouse until release, so the header reports a
        // release even over this window. Both sides of the test are in screen coordinates. The
        // hiding is queued to let the header finish the release with its sections unchanged; a
        // queued call is dropped if this window is destroyed first.
        if (section >= 0 && isVisible() && frameGeometry().contains(e->globalPosition().toPoint())) {
            QMetaObject::invokeMethod(this, [this, section] { hideColumn(section); }, Qt::QueuedConnection);
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves the two.
        auto* e = static_cast<QDropEvent*>(event);
        if (e->mimeData()->hasFormat(QLatin1String(ColumnMime)))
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

// ---- Group box ----

const QString GridGroupBox::Hint = QStringLiteral("Drag a column header here to group by that column");

GridGroupBox::GridGroupBox(QWidget* parent) : QFrame(parent), layout_(new QHBoxLayout(this)), hint_(new QLabel(Hint, this))
{
    setObjectName(QStringLiteral("GroupByBox"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::AlternateBase);
    setAutoFillBackground(true);
    layout_->setContentsMargins(4, 2, 4, 2);
    layout_->setSpacing(4);
    hint_->setObjectName(QStringLiteral("GroupByHint"));
    hint_->setTextFormat(Qt::PlainText);
    // The ignored width lets the box become narrower than the hint's text. The label's stretch
    // also keeps the button at the right edge once the text is empty.
    hint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hint_->setForegroundRole(QPalette::PlaceholderText);
    layout_->addWidget(hint_, 1);
    clear_ = new QToolButton(this);
    clear_->setObjectName(QStringLiteral("RemoveGrouping"));
    clear_->setText(QStringLiteral("Remove Grouping"));
    clear_->setToolTip(QStringLiteral("Show the rows without groups"));
    clear_->hide();
    layout_->addWidget(clear_);
    connect(clear_, &QToolButton::clicked, this, &GridGroupBox::clearRequested);
}

void GridGroupBox::setGroups(const QStringList& captions)
{
    // An unchanged list returns early, so repeated calls don't rebuild chips and their menus.
    if (captions == captions_ && chips_.size() == captions.size())
        return;
    captions_ = captions;
    qDeleteAll(chips_);
    qDeleteAll(separators_);
    chips_.clear();
    separators_.clear();
    // The hint and the button remain the last two items, so count() - 2 is the place just before
    // them. For two groups the first chip goes to 0, the arrow to 1 and the second chip to 2.
    for (int level = 0; level < captions.size(); ++level) {
        if (level > 0) {
            auto* arrow = new QLabel(QStringLiteral("\u203A"), this);
            separators_ << arrow;
            layout_->insertWidget(layout_->count() - 2, arrow);
        }
        auto* chip = new QToolButton(this);
        chip->setObjectName(QStringLiteral("GroupLevel%1").arg(level));
        chip->setText(captions[level]);
        chip->setToolTip(QStringLiteral("Grouped by %1").arg(captions[level]));
        chip->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(chip);
        // The menu entries hold the level as a fixed number, which stays right because any change
        // of the captions rebuilds all chips. The first chip has no Move Left and the last no Move
        // Right, so a requested target level exists.
        menu->addAction(QStringLiteral("Ungroup"), this, [this, level] { emit ungroupRequested(level); });
        if (level > 0)
            menu->addAction(QStringLiteral("Move Left"), this, [this, level] { emit levelMoved(level, level - 1); });
        if (level + 1 < captions.size())
            menu->addAction(QStringLiteral("Move Right"), this, [this, level] { emit levelMoved(level, level + 1); });
        chip->setMenu(menu);
        chips_ << chip;
        layout_->insertWidget(layout_->count() - 2, chip);
    }
    hint_->setText(captions.isEmpty() ? Hint : QString());
    clear_->setVisible(!captions.isEmpty());
}

// Passing null stops the watching. The remembered press is dropped as well, since a section number
// from one header means nothing in another.
void GridGroupBox::watchHeader(QHeaderView* header)
{
    if (header == header_)
        return;
    if (viewportAlive_)
        viewportAlive_->removeEventFilter(this);
    header_ = header;
    viewportAlive_ = header ? header->viewport() : nullptr;
    headerViewport_ = viewportAlive_.data();
    if (viewportAlive_)
        viewportAlive_->installEventFilter(this);
    pressedSection_ = -1;
}

// Gives the level at which a dropped column would be inserted, or -1 outside the box. With chip
// centres at 50 and 150, x = 40 gives 0, 100 gives 1 and 200 gives 2, behind the last; an empty
// box gives 0.
int GridGroupBox::levelAt(const QPoint& globalPos) const
{
    if (!isVisible() || !rect().contains(mapFromGlobal(globalPos)))
        return -1;
    const int x = mapFromGlobal(globalPos).x();
    for (int level = 0; level < chips_.size(); ++level)
        if (x < chips_[level]->geometry().center().x())
            return level;
    return int(chips_.size());
}

void GridGroupBox::setDropTarget(bool on)
{
    // Mouse moves come in great numbers, so a repaint is asked for only when the state changes.
    if (on == dropTarget_)
        return;
    dropTarget_ = on;
    update();
}

bool GridGroupBox::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched != headerViewport_
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) || !header_)
        return QFrame::eventFilter(watched, event);
    switch (type) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        pressedSection_ = e->button() == Qt::LeftButton ? header_->logicalIndexAt(e->position().toPoint()) : -1;
        pressPos_ = e->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // The frame lights up only during a left drag that began on a section, the same condition
        // under which a release counts.
        setDropTarget(pressedSection_ >= 0 && (e->buttons() & Qt::LeftButton) && levelAt(e->globalPosition().toPoint()) >= 0);
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const int section = pressedSection_;
        // Cleared before the move event is sent below, because that event passes through this same
        // filter and would otherwise be taken for a drag still going on.
        pressedSection_ = -1;
        setDropTarget(false);
        const int level = section >= 0 && e->button() == Qt::LeftButton ? levelAt(e->globalPosition().toPoint()) : -1;
        if (level < 0)
            break;
        // Let go over the box: the header must neither move the column to where the
        // mouse passed (taken back to where it was pressed) nor take it for a click (which sorts).
        QWidget* port = header_->viewport();
        QMouseEvent back(QEvent::MouseMove, pressPos_, port->mapToGlobal(pressPos_), Qt::NoButton, Qt::LeftButton, e->modifiers());
        QCoreApplication::sendEvent(port, &back);
        const bool clickable = header_->sectionsClickable();
        header_->setSectionsClickable(false);
        // Runs after the header has handled the release. The clickable state is put back before
        // the signal, so listeners find the header as it was; the header may be gone by then,
        // hence the check.
        QMetaObject::invokeMethod(this, [this, section, level, clickable, header = header_] {
            if (header)
                header->setSectionsClickable(clickable);
            emit groupRequested(section, level);
        }, Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void GridGroupBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!dropTarget_)
        return;
    QPainter p(this);
    QPen pen(palette().color(QPalette::Highlight), 2, Qt::DashLine);
    p.setPen(pen);
    // The 2 pixel pen straddles the line it draws, so the rectangle is drawn in to keep the dashes
    // inside: a box of 200 by 30 gets one of 197 by 27 starting at 1, 1.
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}
