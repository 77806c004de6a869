/*
 * Gives a list window its commands, grid and remembered place. A subclass calls createGrid and
 * supplies openCurrentRow and deleteCurrentRow, which a double click and the key filter reach
 * through RunShowingErrors. The row lookups and enableRowCommands use query_ unchecked, so
 * createGrid has to run before them. Size and position come from place_ at the first show and go
 * back into it at a close.
 */
#include "ContactGridWindow.h"

#include "ContactDialogs.h"
#include "DataGrid.h"
#include "Dataset.h"
#include "PromptService.h"
#include "QvFormUtils.h"
#include "QvUtils.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTableView>

TContactGridWindow::TContactGridWindow(TDataModuleContacts& module, const FormPlace& place, QWidget* parent)
    : QMainWindow(parent, Qt::Window), module_(module), place_(place)
{
}

QAction* TContactGridWindow::addCommand(const QString& caption, const QKeySequence& key, std::function<void()> fn)
{
    auto* a = new QAction(caption, this);
    // The caption doubles as the key that command() looks up, so a later change of the visible
    // text does not break the lookup, but a caption passed there must match this one exactly.
    a->setObjectName(caption);
    if (!key.isEmpty())
        a->setShortcut(key);
    connect(a, &QAction::triggered, this, [fn] { RunShowingErrors(fn); });
    actions_ << a;
    return a;
}

QAction* TContactGridWindow::command(const QString& caption) const
{
    for (QAction* a : actions_)
        if (a->objectName() == caption)
            return a;
    return nullptr;
}

void TContactGridWindow::createGrid(Dataset* query, const QList<DatasetTableModel::Column>& columns, QWidget* owner)
{
    query_ = query;
    grid_ = new DataGrid(owner);
    model_ = new DatasetTableModel(query, this);
    model_->setReadOnly(true);
    model_->setColumns(columns);
    grid_->setDataModel(model_);
    grid_->setSortable(true);
    grid_->setFilterBarAlwaysShown(true);
    grid_->setFilterRowShown(true);
    grid_->setGroupingEnabled(true);
    grid_->setIncrementalSearch(true);
    grid_->view()->installEventFilter(this);
    connect(grid_, &DataGrid::rowDoubleClicked, this, [this](int) { RunShowingErrors([this] { openCurrentRow(); }); });
}

// Row counts lines as displayed, after sorting and filtering, while the dataset keeps its own
// order. If dataset rows 2 and 0 are the ones shown, Row 0 reads dataset row 2.
int TContactGridWindow::displayedID(int Row, const QString& field) const
{
    const int row = grid_->displayedRow(Row);
    if (row < 0)
        return -1;
    return query_->value(row, query_->fieldIndex(field)).toInt();
}

int TContactGridWindow::currentID(const QString& field) const
{
    if (!query_->isOpen() || query_->currentRow() < 0)
        return 0;
    return int(query_->asInt(field));
}

void TContactGridWindow::enableRowCommands(std::initializer_list<const char*> names)
{
    const bool rows = query_->isOpen() && query_->rowCount() > 0;
    // A name without a command is skipped, so a caption changed in only one place leaves its
    // action's state untouched without any error.
    for (const char* name : names)
        if (QAction* a = command(QString::fromLatin1(name)))
            a->setEnabled(rows);
    if (QAction* a = command(QStringLiteral("Details")))
        a->setEnabled(rows && ContactDialogsInstalled());
}

void TContactGridWindow::placeOnFirstShow()
{
    if (shown_)
        return;
    // Qt sends a show event again whenever the window is reopened or restored; without this flag
    // each one would undo the user's moving and sizing.
    shown_ = true;
    resize(ValidFormWidth(place_.width, place_.defaultWidth, place_.minimumWidth),
           ValidFormHeight(place_.height, place_.defaultHeight, place_.minimumHeight));
    // Only left and top both 0 count as no stored place: 0 and 40 are still passed on as a
    // position.
    PlaceForm(this, place_.left != 0 || place_.top != 0 ? std::optional(QPoint(place_.left, place_.top)) : std::nullopt);
}

// place_ holds references, so these assignments change the settings' own integers.
void TContactGridWindow::storePlace()
{
    place_.left = x();
    place_.top = y();
    place_.width = width();
    place_.height = height();
}

void TContactGridWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    placeOnFirstShow();
}

void TContactGridWindow::closeEvent(QCloseEvent* event)
{
    storePlace();
    event->accept();
}

bool TContactGridWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (grid_ && watched == grid_->view() && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->modifiers() == Qt::NoModifier && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            RunShowingErrors([this] { openCurrentRow(); });
            // Returning true keeps the view from also handling the key; keys with a modifier, such
            // as Shift+Delete, go on to the base class.
            return true;
        }
        if (k->modifiers() == Qt::NoModifier && k->key() == Qt::Key_Delete) {
            RunShowingErrors([this] { deleteCurrentRow(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
