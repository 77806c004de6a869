/*
 * Ties a combo box of selection names to a grid of the chosen selection's properties and runs the
 * menu commands on them. Names go into the box and their IDs into SelectionIDs at the same
 * positions; choosing a name sets CurrentSelectionID, opens the members and switches the actions
 * on or off. loading_ holds back the box's signal while the code itself changes the box. Menu
 * commands go through run(), while calls from outside can reach the window through the hooks set
 * by InstallSelectionsWindow. The placement lives in globals, so it outlasts the window, which is
 * deleted on close.
 */
#include "FrmSelections.h"

#include "DataGrid.h"
#include "DatasetTableModel.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertySelections.h"
#include "QvFormUtils.h"
#include "QvUtils.h"
#include "StickWindow.h"
#include "VornException.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QVBoxLayout>

// Becomes null by itself when the window is deleted, which is how ShowSelectionsWindow knows to
// make a new one.
QPointer<TFormSelections> FormSelections;

TFormSelections::TFormSelections(QWidget* owner) : QMainWindow(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("FormSelections"));
    setWindowTitle(QStringLiteral("Property Selections"));
    setAttribute(Qt::WA_DeleteOnClose);
    FormSelections = this;

    // Creates an action, registers it under its object name in actions_ and ties it to a member
    // function. Later code indexes actions_ with these names and uses the result unchecked, so a
    // renamed action must be renamed there as well.
    const auto add = [this](const QString& name, const QString& caption, const QString& category, void (TFormSelections::*f)()) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        a->setProperty("category", category);
        connect(a, &QAction::triggered, this, [this, f] { run([this, f] { (this->*f)(); }); });
        actions_.insert(name, a);
        return a;
    };
    QAction* create = add(QStringLiteral("ActionCreateSelection"), QStringLiteral("&Create"), QStringLiteral("Selection"),
                          &TFormSelections::CreateSelection);
    QAction* del = add(QStringLiteral("ActionDeleteSelection"), QStringLiteral("Delete..."), QStringLiteral("Selection"),
                       &TFormSelections::DeleteSelection);
    QAction* remove = add(QStringLiteral("ActionRemoveProperty"), QStringLiteral("Remove..."), QStringLiteral("Property"),
                          &TFormSelections::RemoveProperty);
    QAction* removeAll = add(QStringLiteral("ActionRemoveAllProperties"), QStringLiteral("Remove All..."),
                             QStringLiteral("Property"), &TFormSelections::RemoveAllProperties);
    QAction* show = add(QStringLiteral("ActionShowProperty"), QStringLiteral("Show Property..."), QStringLiteral("Property"),
                        &TFormSelections::ShowProperty);
    QAction* showAll = add(QStringLiteral("ActionShowAllProperties"), QStringLiteral("&Show All Properties..."),
                           QStringLiteral("Property"), &TFormSelections::ShowAllProperties);
    QAction* onTop = add(QStringLiteral("ActionWindowStayOnTop"), QStringLiteral("&Stay On Top"), QStringLiteral("Window"),
                         &TFormSelections::ToggleStayOnTop);
    onTop->setCheckable(true);

    QMenu* selection = menuBar()->addMenu(QStringLiteral("Selection"));
    selection->addAction(QStringLiteral("Create..."), create, &QAction::trigger);
    selection->addAction(del);
    QMenu* contents = menuBar()->addMenu(QStringLiteral("Contents"));
    contents->addActions({remove, removeAll, show, showAll});
    QMenu* window = menuBar()->addMenu(QStringLiteral("Window"));
    window->addAction(onTop);

    context_ = new QMenu(this);
    context_->addAction(show);
    context_->setDefaultAction(show);
    context_->addAction(showAll);
    context_->addSeparator();
    context_->addActions({remove, removeAll});
    context_->addSeparator();
    context_->addAction(onTop);

    auto* central = new QWidget(this);
    auto* l = new QVBoxLayout(central);
    l->setContentsMargins(6, 6, 6, 6);
    auto* top = new QHBoxLayout;
    combo_ = new QComboBox(central);
    combo_->setObjectName(QStringLiteral("cxComboBoxSelections"));
    // Sizes the box for ten characters instead of its longest name, so a long selection name can't
    // force the window wider.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(10);
    auto* display = new QLabel(QStringLiteral("Display:"), central);
    display->setBuddy(combo_);
    top->addWidget(display);
    top->addWidget(combo_, 1);
    l->addLayout(top);
    grid_ = new DataGrid(central);
    grid_->setObjectName(QStringLiteral("cxGrid1"));
    if (DataMod) {
        model_ = new DatasetTableModel(DataMod->QueryPropertySelections, this);
        model_->setReadOnly(true);
        DatasetTableModel::Column id{QStringLiteral("PropertyID"), QStringLiteral("ID"), 50};
        id.alignment = int(Qt::AlignRight | Qt::AlignVCenter);
        DatasetTableModel::Column status{QStringLiteral("PropertyStatusID"), QStringLiteral("Status"), 90};
        status.lookup = DataMod->QueryPropertyStatuses;
        status.lookupKey = QStringLiteral("PropertyStatusID");
        status.lookupDisplay = QStringLiteral("PropertyStatus");
        model_->setColumns({id, {QStringLiteral("Caption"), QStringLiteral("Caption"), 200}, status});
        grid_->setDataModel(model_);
        grid_->setColumnFiltering(false);
        grid_->setColumnsFitWidth(true);
        grid_->view()->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        grid_->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid_->view(), &QWidget::customContextMenuRequested, this,
                [this](const QPoint& pos) { context_->exec(grid_->view()->viewport()->mapToGlobal(pos)); });
        connect(grid_, &DataGrid::rowDoubleClicked, this, [this](int) { run([this] { ShowProperty(); }); });
        connect(DataMod->QueryPropertySelections, &Dataset::rowsReset, this, &TFormSelections::updateActions);
        connect(DataMod->QueryPropertySelections, &Dataset::closed, this, &TFormSelections::updateActions);
    }
    l->addWidget(grid_, 1);
    setCentralWidget(central);
    connect(combo_, &QComboBox::currentIndexChanged, this, [this] {
        if (!loading_)
            run([this] { OpenCurrentSelection(); });
    });
    // Has to follow the creation of the actions, because it ticks one of them.
    applyStayOnTop();
    RegisterStickWindow(this, StickRole::Selections);
    resize(360, 300);
    setMinimumSize(220, 150);
}

TFormSelections::~TFormSelections()
{
    // closeEvent takes the same two steps; they are repeated for a window destroyed without being
    // closed, as when its owner goes.
    SavePlacement();
    if (DataMod && DataMod->QueryPropertySelections)
        DataMod->QueryPropertySelections->close();
}

QAction* TFormSelections::action(const QString& name) const { return actions_.value(name); }

void TFormSelections::run(const std::function<void()>& command)
{
    RunShowingErrors(command);
}

void TFormSelections::applyStayOnTop()
{
    // Read before the flag changes, as isVisible would be false afterwards. setChecked below emits
    // toggled but not triggered, so ToggleStayOnTop isn't entered again.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, FormSelectionsStayOnTop);
    actions_[QStringLiteral("ActionWindowStayOnTop")]->setChecked(FormSelectionsStayOnTop);
    // Changing the flags hides a shown window.
    if (visible)
        show();
}

void TFormSelections::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // applyStayOnTop shows the window again, and that show must neither move it nor read the list
    // a second time.
    if (placed_)
        return;
    placed_ = true;
    resize(ValidFormWidth(FormSelectionsWidth, width(), 100), ValidFormHeight(FormSelectionsHeight, height(), 100));
    // Zeros in width, left and top mean that no placement was saved, and PlaceForm gets no point.
    // A saved width of 360 at left 0, top 0 still counts, so the corner (0, 0) is passed on as a
    // real position.
    PlaceForm(this, FormSelectionsWidth > 0 || FormSelectionsLeft != 0 || FormSelectionsTop != 0
                        ? std::optional(QPoint(FormSelectionsLeft, FormSelectionsTop))
                        : std::nullopt);
    run([this] { RefreshSelectionList(); });
}

void TFormSelections::closeEvent(QCloseEvent* event)
{
    SavePlacement();
    if (DataMod && DataMod->QueryPropertySelections)
        DataMod->QueryPropertySelections->close();
    QMainWindow::closeEvent(event);
}

void TFormSelections::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
}

void TFormSelections::SavePlacement()
{
    // A minimized window leaves the stored placement as it was.
    if (isMinimized())
        return;
    FormSelectionsTop = y();
    FormSelectionsLeft = x();
    FormSelectionsWidth = width();
    FormSelectionsHeight = height();
}

// Reads the names again and reopens the current selection, which can have gone meanwhile. The
// names come first, as SelectCurrentSelection looks the ID up in the new SelectionIDs.
void TFormSelections::RefreshSelectionList()
{
    actions_[QStringLiteral("ActionWindowStayOnTop")]->setChecked(FormSelectionsStayOnTop);
    LoadSelectionNames();
    SelectCurrentSelection();
    updateActions();
}

void TFormSelections::LoadSelectionNames()
{
    // Filling the box emits currentIndexChanged, already at the first addItem, when SelectionIDs
    // is still empty. Handled then, OpenCurrentSelection would find index 0 past the end and reset
    // CurrentSelectionID to -1, losing the selection to return to.
    loading_ = true;
    // The destructor clears the flag and closes the query on the early return and when open()
    // throws as well; a flag left set would make the window ignore the user's choice in the box.
    struct Done {
        TFormSelections* self;
        ~Done()
        {
            self->loading_ = false;
            if (DataMod)
                DataMod->QuerySelectionDefs->close();
        }
    } done{this};
    combo_->clear();
    SelectionIDs.clear();
    if (!DataMod || !DataMod->Connected())
        return;
    Dataset* q = DataMod->QuerySelectionDefs;
    q->close();
    q->open();
    const int name = q->fieldIndex(QStringLiteral("SelectionName"));
    const int id = q->fieldIndex(QStringLiteral("SelectionID"));
    for (int r = 0; r < q->rowCount(); ++r) {
        combo_->addItem(q->value(r, name).toString());
        SelectionIDs << q->value(r, id).toInt();
    }
}

void TFormSelections::SelectCurrentSelection()
{
    // Nothing to select, yet OpenCurrentSelection still runs, to clear the current ID and name and
    // close the members.
    if (combo_->count() == 0) {
        OpenCurrentSelection();
        return;
    }
    // With IDs 4, 7, 9 and a current 7, at is 1; if 7 was deleted, indexOf gives -1 and the first
    // entry is taken.
    int at = CurrentSelectionID >= 0 ? int(SelectionIDs.indexOf(CurrentSelectionID)) : -1;
    if (at < 0)
        at = 0;
    // Always opened, also when the box already shows that item.
    loading_ = true;
    combo_->setCurrentIndex(at);
    loading_ = false;
    OpenCurrentSelection();
}

// Takes the first entry whose text matches exactly, letter case included; with no match the
// current selection stays open.
void TFormSelections::SelectSelectionByName(const QString& name)
{
    for (int i = 0; i < combo_->count(); ++i) {
        if (combo_->itemText(i) == name) {
            loading_ = true;
            combo_->setCurrentIndex(i);
            loading_ = false;
            OpenCurrentSelection();
            return;
        }
    }
}

void TFormSelections::OpenCurrentSelection()
{
    const int i = combo_->currentIndex();
    if (combo_->count() == 0 || i < 0 || i >= SelectionIDs.size()) {
        CurrentSelectionID = -1;
        CurrentSelectionName.clear();
        if (DataMod)
            DataMod->QueryPropertySelections->close();
        updateActions();
        return;
    }
    // Set before OpenSelectionMembers, which is given just the data module and no ID.
    CurrentSelectionID = SelectionIDs[i];
    if (!DataMod)
        return;
    CurrentSelectionName = GetSelectionName(*DataMod, CurrentSelectionID);
    OpenSelectionMembers(*DataMod);
    updateActions();
}

void TFormSelections::updateActions()
{
    // Deleting needs a selection, with or without members; the four actions below need at least
    // one row in the open member query. Create and Stay On Top are left enabled.
    const bool selection = CurrentSelectionID > 0 && combo_->count() > 0;
    const bool rows = DataMod && DataMod->QueryPropertySelections->isOpen() && DataMod->QueryPropertySelections->rowCount() > 0;
    actions_[QStringLiteral("ActionDeleteSelection")]->setEnabled(selection);
    // An empty selection has nothing to remove or show.
    for (const char* name : {"ActionRemoveProperty", "ActionRemoveAllProperties", "ActionShowProperty", "ActionShowAllProperties"})
        actions_[QLatin1String(name)]->setEnabled(rows);
}

void TFormSelections::CreateSelection()
{
    if (!DataMod)
        return;
    QString name;
    if (!prompts().askText({QStringLiteral("Create new selection"), QStringLiteral("Selection name"), QString(), false}, name))
        return;
    // The leading :: picks the free function; inside the class the bare name would mean this
    // method.
    try {
        ::CreateSelection(*DataMod, name);
    } catch (...) {
        // Refused (the name exists): the list is read again all the same.
        RefreshSelectionList();
        // Passed on, so that run() gets the error.
        throw;
    }
    RefreshSelectionList();
    // The refresh has reopened the former selection, so the new one is now chosen by name, without
    // the blanks typed around it because the comparison is exact.
    SelectSelectionByName(name.trimmed());
}

void TFormSelections::DeleteSelection()
{
    // Checked before asking, so no question comes up about a selection that fails the check.
    if (!DataMod || !CurrentSelectionStillExists(*DataMod))
        return;
    if (AskQuestion(QStringLiteral("Are you sure you want to delete the %1 selection?").arg(CurrentSelectionName),
                    PromptYes | PromptNo, PromptNo, PromptKind::Warning)
        != PromptYes)
        return;
    ::DeleteSelection(*DataMod);
}

void TFormSelections::RemoveProperty()
{
    Dataset* q = DataMod ? DataMod->QueryPropertySelections : nullptr;
    // The order matters: q is null without a data module, so testing it first keeps *DataMod from
    // being reached. A current row is needed too, as the question names its PropertyID.
    if (!q || !q->isOpen() || q->currentRow() < 0 || !CurrentSelectionStillExists(*DataMod) || !CurrentMemberStillExists(*DataMod))
        return;
    if (!AskYesNo(QStringLiteral("Remove property %1 from the %2 selection?")
                      .arg(q->asInt(QStringLiteral("PropertyID")))
                      .arg(CurrentSelectionName),
                  PromptNo))
        return;
    RemovePropertyFromSelection(*DataMod);
}

void TFormSelections::RemoveAllProperties()
{
    if (!DataMod || !CurrentSelectionStillExists(*DataMod))
        return;
    if (!AskYesNo(QStringLiteral("Remove all properties from the %1 selection?").arg(CurrentSelectionName), PromptNo))
        return;
    RemoveAllPropertiesFromSelection(*DataMod);
}

void TFormSelections::ShowProperty()
{
    Dataset* q = DataMod ? DataMod->QueryPropertySelections : nullptr;
    if (!q || !q->isOpen() || q->currentRow() < 0 || !DataModProperties)
        return;
    const int id = int(q->asInt(QStringLiteral("PropertyID")));
    // Deleted by another copy since the members were read: a search for it
    // would leave the property list empty.
    if (!DataModProperties->PropertyExists(id)) {
        ShowWarning(RecordDeletedByAnotherUser);
        OpenSelectionMembers(*DataMod);
        return;
    }
    DataModProperties->ShowProperties(QString::number(id), true);
}

void TFormSelections::ShowAllProperties()
{
    Dataset* q = DataMod ? DataMod->QueryPropertySelections : nullptr;
    if (!q || !DataModProperties)
        return;
    // Collects the members that still exist: with 12, 15 and 40, where 15 is gone, the text passed
    // on is "12 , 40", and no warning is shown.
    QStringList ids;
    if (q->isOpen()) {
        const int f = q->fieldIndex(QStringLiteral("PropertyID"));
        for (int r = 0; r < q->rowCount(); ++r)
            // Members another copy deleted meanwhile are left out.
            if (const int id = int(q->value(r, f).toLongLong()); DataModProperties->PropertyExists(id))
                ids << QString::number(id);
    }
    if (ids.isEmpty()) {
        // Rows but no ID left means that none of the properties exists any more: warn and read the
        // members again. A closed or empty query ends quietly.
        if (q->isOpen() && q->rowCount() > 0) {
            ShowWarning(RecordDeletedByAnotherUser);
            OpenSelectionMembers(*DataMod);
        }
        return;
    }
    DataModProperties->ShowProperties(ids.join(QStringLiteral(" , ")), true);
}

void TFormSelections::ToggleStayOnTop()
{
    // A checkable action has already switched its tick when triggered arrives, so isChecked gives
    // the new setting.
    FormSelectionsStayOnTop = actions_[QStringLiteral("ActionWindowStayOnTop")]->isChecked();
    SavePlacement();
    applyStayOnTop();
}

TFormSelections* ShowSelectionsWindow(QWidget* owner)
{
    if (!FormSelections)
        new TFormSelections(owner);
    FormSelections->show();
    FormSelections->raise();
    return FormSelections;
}

void InstallSelectionsWindow(QWidget* owner)
{
    QPointer<QWidget> o = owner;
    auto& hooks = selectionsWindowHooks();
    // Only while the owner is there: a window of its own with no owner would
    // outlive the program's main window.
    hooks.show = [o] {
        if (o)
            ShowSelectionsWindow(o);
    };
    hooks.isVisible = [] { return FormSelections && FormSelections->isVisible(); };
    // Refreshes an existing window; with none there is nothing to do, since a new one reads the
    // list when first shown.
    hooks.refreshList = [] {
        if (FormSelections)
            FormSelections->RefreshSelectionList();
    };
}
