/*
 * Turns key presses on a table view into a prefix search of the focused column, and shows the
 * typed text in a label at the lower right of the viewport. The event filter passes each printable
 * key to search(), which moves the current index; text_ grows only when a row matched. Handled
 * typing and Backspace restart a single-shot timer, and its timeout ends the search through
 * reset(), as a click or Esc does.
 */
#include "GridIncrementalSearch.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>

GridIncrementalSearch::GridIncrementalSearch(QTableView* view)
    : QObject(view), view_(view), viewport_(view->viewport()), label_(new QLabel(view->viewport()))
{
    label_->setObjectName(QStringLiteral("IncrementalSearchText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAutoFillBackground(true);
    label_->setBackgroundRole(QPalette::ToolTipBase);
    label_->setForegroundRole(QPalette::ToolTipText);
    label_->setFrameShape(QFrame::Box);
    label_->setMargin(2);
    label_->hide();
    timer_.setSingleShot(true);
    timer_.setInterval(TimeoutMs);
    connect(&timer_, &QTimer::timeout, this, &GridIncrementalSearch::reset);
    // Two filters are needed: key presses arrive at the view, mouse presses at its viewport.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
}

void GridIncrementalSearch::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
        reset();
}

void GridIncrementalSearch::reset()
{
    timer_.stop();
    text_.clear();
    label_->hide();
}

bool GridIncrementalSearch::search(const QString& text)
{
    const QAbstractItemModel* model = view_->model();
    if (!model || text.isEmpty())
        return false;
    const int rows = model->rowCount();
    QModelIndex current = view_->currentIndex();
    const int column = current.isValid() ? current.column() : view_->horizontalHeader()->logicalIndex(0);
    const int start = current.isValid() ? current.row() : 0;
    // Begins at the focused row itself, so a longer prefix stays there while it still fits. With 5
    // rows and start 3 the order is 3, 4, 0, 1, 2; with no rows the modulo is never reached.
    for (int k = 0; k < rows; ++k) {
        const int row = (start + k) % rows;
        const QModelIndex i = model->index(row, column);
        if (!i.data(Qt::DisplayRole).toString().startsWith(text, Qt::CaseInsensitive))
            continue;
        if (i != current) {
            view_->setCurrentIndex(i);
            view_->scrollTo(i);
        }
        return true;
    }
    return false;
}

void GridIncrementalSearch::showText()
{
    if (text_.isEmpty()) {
        label_->hide();
        return;
    }
    label_->setText(QStringLiteral("Search: ") + text_);
    label_->adjustSize();
    const QRect area = viewport_ ? viewport_->rect() : QRect();
    // A viewport 300 wide with a label 80 wide gives 299 - 80 - 4 = 215. The lower bound 0 keeps
    // the start of the text in view when the label is the wider one.
    label_->move(std::max(0, area.right() - label_->width() - 4), std::max(0, area.bottom() - label_->height() - 4));
    label_->show();
    label_->raise();
}

bool GridIncrementalSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport_ && event->type() == QEvent::MouseButtonPress) {
        reset();
        return false;
    }
    if (watched != view_ || event->type() != QEvent::KeyPress || !enabled_)
        return false;
    auto* e = static_cast<QKeyEvent*>(event);
    // Shift and the keypad flag don't count, so capitals and keypad digits are plain typing, while
    // Ctrl or Alt make the key a command.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (e->key() == Qt::Key_Escape && !text_.isEmpty()) {
        reset();
        return true;
    }
    if (e->key() == Qt::Key_Backspace && !text_.isEmpty()) {
        text_.chop(1);
        if (!text_.isEmpty())
            search(text_);
        showText();
        timer_.start();
        return true;
    }
    const QString typed = e->text();
    const bool printable = mods == Qt::NoModifier && !typed.isEmpty() && typed.at(0).isPrint()
                           && (typed != QStringLiteral(" ") || !text_.isEmpty());   // Space alone opens groups
    if (!printable) {
        // A modifier pressed alone is a key press too; without this test, Shift before a capital
        // letter would end the search.
        if (e->key() != Qt::Key_Shift && e->key() != Qt::Key_Control && e->key() != Qt::Key_Alt && e->key() != Qt::Key_Meta)
            reset();
        return false;
    }
    const QString next = text_ + typed;
    if (search(next))
        text_ = next;
    else
        QApplication::beep();
    showText();
    timer_.start();
    return true;
}
