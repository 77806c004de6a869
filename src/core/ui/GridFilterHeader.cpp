/*
 * Keeps a row of line edits under the column captions and turns typing in them into filterEdited
 * signals. The list of editors is indexed by logical section, and an entry stays null until its
 * column comes into view or is asked for. Resizing, moving and scrolling all lead to placeEditors,
 * which creates what is missing, lays out the row and then repairs the tab order. The drop-down
 * function stands apart: it shows a menu and passes the resulting filter to a callback.
 */
#include "GridFilterHeader.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>

GridFilterHeader::GridFilterHeader(QTableView* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    setHighlightSections(false);
    connect(this, &QHeaderView::sectionResized, this, [this] { placeEditors(); });
    connect(this, &QHeaderView::sectionMoved, this, [this] {
        orderStale_ = true;
        placeEditors();
    });
    connect(this, &QHeaderView::sectionCountChanged, this, [this] { rebuild(); });
    connect(parent->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeEditors(); });
}

QSize GridFilterHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // The 2 pixels leave one above and one below the editor: a caption height of 25 with editors
    // of 22 gives 49.
    s.setHeight(s.height() + editorHeight() + 2);
    return s;
}

int GridFilterHeader::editorHeight() const
{
    if (editorHeight_ < 0) {
        for (QLineEdit* e : editors_)
            if (e)
                return editorHeight_ = e->sizeHint().height();
        // Until a real editor exists, a temporary one is measured but not cached: it has no
        // parent, so its style or font may differ from that of the header's own editors.
        return QLineEdit().sizeHint().height();
    }
    return editorHeight_;
}

void GridFilterHeader::rebuild()
{
    // Typed texts go with the old editors and must be set again through setFilterTexts. The new
    // list holds one null per section, and the geometry update then creates the visible editors.
    qDeleteAll(editors_);
    editors_.clear();
    editors_.resize(count(), nullptr);
    editorHeight_ = -1;
    updateGeometries();
}

QLineEdit* GridFilterHeader::makeEditor(int i) const
{
    auto* self = const_cast<GridFilterHeader*>(this);
    auto* e = new QLineEdit(self);
    e->setObjectName(QStringLiteral("FilterRow%1").arg(i));
    e->setPlaceholderText(QStringLiteral("Filter"));
    e->setClearButtonEnabled(true);
    if (dropIcon_.isNull())
        dropIcon_ = style()->standardIcon(QStyle::SP_ArrowDown);
    QAction* drop = e->addAction(dropIcon_, QLineEdit::TrailingPosition);
    drop->setToolTip(QStringLiteral("Choose values"));
    connect(drop, &QAction::triggered, self,
            [self, i, e] { emit self->dropDownRequested(i, e->mapToGlobal(QPoint(0, e->height()))); });
    connect(e, &QLineEdit::textEdited, self, [self, i](const QString& t) { emit self->filterEdited(i, t); });
    connect(e, &QLineEdit::textChanged, self, [self, i, e](const QString& t) {
        // setText() from code resets the modified flag, so emptying an editor that way is not
        // reported as the user's edit.
        if (t.isEmpty() && !e->isModified())
            return;
        if (t.isEmpty())
            emit self->filterEdited(i, t);   // the clear button
    });
    editors_[i] = e;
    // A new editor sits at the end of the focus chain. This only marks the order as stale; the
    // callers, editor() and placeEditors(), run orderEditors() afterwards.
    orderStale_ = true;
    if (editorHeight_ < 0)
        editorHeight_ = e->sizeHint().height();
    const int h = editorHeight_;
    e->setGeometry(sectionViewportPosition(i) + 1, height() - h - 1, sectionSize(i) - 2, h);
    e->setVisible(!isSectionHidden(i));
    return e;
}

QLineEdit* GridFilterHeader::editor(int section) const
{
    if (section < 0 || section >= editors_.size())
        return nullptr;
    if (editors_[section])
        return editors_[section];
    QLineEdit* e = makeEditor(section);
    orderEditors();
    return e;
}

bool GridFilterHeader::focusNextPrevChild(bool next)
{
    auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    const int from = focused ? int(editors_.indexOf(focused)) : -1;
    if (from < 0)
        return QHeaderView::focusNextPrevChild(next);
    const int step = next ? 1 : -1;
    // Steps through screen positions, not section numbers: with the columns shown as 2, 0, 1, Tab
    // in section 2 leads to section 0.
    for (int v = visualIndex(from) + step; v >= 0 && v < count(); v += step) {
        const int section = logicalIndex(v);
        if (isSectionHidden(section))
            continue;
        auto* view = qobject_cast<QTableView*>(parentWidget());
        // Scrolling to a cell in the topmost visible row moves the grid sideways without moving it
        // up or down. rowAt gives -1 when no row is there, hence the lower limit of 0; without
        // rows there is no cell to scroll to.
        if (view && view->model() && view->model()->rowCount() > 0)
            view->scrollTo(view->model()->index(std::max(view->rowAt(0), 0), section));
        editor(section)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    // Past the row's end: on along the window's chain, over the other editors.
    for (QWidget* w = next ? focused->nextInFocusChain() : focused->previousInFocusChain(); w && w != focused;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // The chain is a ring, so the walk ends when it is back at the focused editor; the focus
        // then stays where it is.
        auto* other = qobject_cast<QLineEdit*>(w);
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window()) && !w->focusProxy()
            && !(other && editors_.contains(other))) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void GridFilterHeader::orderEditors() const
{
    if (!orderStale_)
        return;
    orderStale_ = false;
    // A widget made later joins the end of its window's focus chain; the
    // editors follow the grid itself, in the columns' order on screen.
    QWidget* previous = parentWidget();
    if (!previous || previous->focusPolicy() == Qt::NoFocus)
        return;
    // Links each editor behind the one before it on screen. If only sections 3 and 1 have editors
    // and 3 stands further left, the chain is grid, 3, 1.
    for (int v = 0; v < editors_.size(); ++v) {
        QLineEdit* e = editors_.value(logicalIndex(v));
        if (!e)
            continue;
        QWidget::setTabOrder(previous, e);
        previous = e;
    }
}

void GridFilterHeader::setFilterTexts(const QHash<int, QString>& bySection)
{
    for (int i = 0; i < editors_.size(); ++i) {
        const QString t = bySection.value(i);
        // An empty text needs no editor, so clearing the filters of a wide grid doesn't create one
        // for every column.
        if (!editors_[i] && t.isEmpty())
            continue;
        QLineEdit* e = editor(i);
        if (e->text() != t) {
            const QSignalBlocker block(e);
            e->setText(t);
        }
    }
}

void GridFilterHeader::updateGeometries()
{
    const int h = editors_.isEmpty() ? 0 : editorHeight() + 2;
    setViewportMargins(0, 0, 0, h);
    QHeaderView::updateGeometries();
    placeEditors();
}

void GridFilterHeader::placeEditors()
{
    if (editors_.isEmpty() || layoutDepth_ > 0)
        return;
    const int h = editorHeight();
    const int top = height() - h - 1;
    for (int i = 0; i < editors_.size(); ++i) {
        QLineEdit* e = editors_[i];
        if (isSectionHidden(i)) {
            if (e)
                e->hide();
            continue;
        }
        // In a header 300 wide, a section at -80 with width 80 ends at 0 and is skipped, as is one
        // starting at 300. Editors already made are still moved, so they leave the view with their
        // columns.
        const int x = sectionViewportPosition(i);
        if (!e) {
            // Columns scrolled out of sight get their editors when they come
            // into it (this runs on every scroll and resize).
            if (x + sectionSize(i) <= 0 || x >= width())
                continue;
            e = makeEditor(i);
        }
        e->setGeometry(x + 1, top, sectionSize(i) - 2, h);
        e->show();
    }
    orderEditors();
}


// Blocks until the menu closes. Each entry works on its own copy of the current filter, changes
// one part and passes the whole to apply, so choosing a period keeps the ticked values; "(All)"
// keeps nothing but the column.
void ExecGridFilterDropDown(QWidget* parent, const QPoint& globalPos, const GridColumnFilter& current, bool isDate,
                            const QList<QDate>& months, const QStringList& values,
                            const std::function<void(const GridColumnFilter&)>& apply)
{
    QMenu menu(parent);
    menu.setObjectName(QStringLiteral("FilterDropDown"));
    menu.addAction(QStringLiteral("(All)"), &menu, [apply, column = current.column] { apply(GridColumnFilter{column, {}, {}, {}, {}}); });
    if (isDate) {
        QMenu* periods = menu.addMenu(QStringLiteral("Period"));
        for (GridDatePeriod p : GridRelativePeriods()) {
            QAction* a = periods->addAction(GridPeriodCaption(p));
            a->setCheckable(true);
            a->setChecked(current.period == p);
            QObject::connect(a, &QAction::triggered, &menu, [apply, current, p] {
                GridColumnFilter f = current;
                f.period = p;
                f.from = {};
                apply(f);
            });
        }
        QMenu* monthMenu = menu.addMenu(QStringLiteral("Month"));
        QMenu* yearMenu = menu.addMenu(QStringLiteral("Year"));
        QList<int> seenYears;
        for (const QDate& m : months) {
            QAction* a = monthMenu->addAction(GridPeriodCaption(GridDatePeriod::Month, m));
            QObject::connect(a, &QAction::triggered, &menu, [apply, current, m] {
                GridColumnFilter f = current;
                f.period = GridDatePeriod::Month;
                f.from = m;
                apply(f);
            });
            // A year is listed once, with the first month met in it as its date: for November
            // 2023, December 2023 and January 2024 the menu shows 2023, carrying the November
            // date, and 2024.
            if (!seenYears.contains(m.year())) {
                seenYears << m.year();
                QAction* y = yearMenu->addAction(QString::number(m.year()));
                QObject::connect(y, &QAction::triggered, &menu, [apply, current, m] {
                    GridColumnFilter f = current;
                    f.period = GridDatePeriod::Year;
                    f.from = m;
                    apply(f);
                });
            }
        }
        monthMenu->setEnabled(!monthMenu->isEmpty());
        yearMenu->setEnabled(!yearMenu->isEmpty());
    }
    menu.addSeparator();
    for (const QString& v : values) {
        QAction* a = menu.addAction(v);
        a->setCheckable(true);
        a->setChecked(current.values.contains(v));
        QObject::connect(a, &QAction::triggered, &menu, [apply, current, v](bool on) {
            GridColumnFilter f = current;
            // Removing before adding keeps a value from being listed twice: with A and B ticked,
            // choosing C gives A, B, C, and choosing A gives B.
            f.values.removeAll(v);
            if (on)
                f.values << v;
            apply(f);
        });
    }
    menu.exec(globalPos);
}
