/*
 * Edits the lookup lists behind the database's drop-downs, with one page for each definition in
 * LookupLists(). All pages share the same handlers: a button works on currentPage(), writes
 * through a lookup function, and the list is then read again by refreshList, so the page shows
 * what is stored. Floors is the exception: it has a second column, so it uses a grid over the
 * dataset, and its Page has a null values pointer that the other methods test for. Queries are
 * opened on the first show, and those opened here are closed in done(), which also updates the
 * windows that use the lists.
 */
#include "FrmDatabasePresets.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "DatasetTableModel.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleEnquiries.h"
#include "FrmSearch.h"
#include "HelpContext.h"
#include "KeyboardAccess.h"
#include "LookupLists.h"
#include "PromptService.h"
#include "RecordConflict.h"

namespace {

constexpr int HelpDatabasePresets = 1600;

// Auto-default is off so that a focused Add or Delete button does not take over Enter from Close,
// the dialog's default button.
QPushButton* button(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// ---- TFormFloorTypesEdit ----

TFormFloorTypesEdit::TFormFloorTypesEdit(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormFloorTypesEdit"));
    setWindowTitle(QStringLiteral("Edit Floor Types"));
    EditFloorType = new QLineEdit(this);
    EditFloorType->setObjectName(QStringLiteral("EditFloorType"));
    EditFloorType->setMaxLength(25);
    SpinLevel = new QSpinBox(this);
    SpinLevel->setObjectName(QStringLiteral("SpinLevel"));
    // The spin box limits what is typed and what setValue passes in, so the level EditFloor reads
    // back lies between -1000 and 10000.
    SpinLevel->setRange(-1000, 10000);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Floor Type:"), EditFloorType);
    form->addRow(QStringLiteral("Level:"), SpinLevel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(280);
}

// ---- TFormDatabasePresets ----

TFormDatabasePresets::TFormDatabasePresets(TDataMod& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("FormDatabasePresets"));
    setWindowTitle(QStringLiteral("Database Master Records"));

    // Sixteen pages: a list of their captions beside a page stack (tabs would not wrap).
    pageList_ = new QListWidget(this);
    pageList_->setObjectName(QStringLiteral("PageList"));
    pageList_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    pages_ = new QStackedWidget(this);

    for (const LookupListDef& list : LookupLists()) {
        pageList_->addItem(list.tab);
        auto* page = new QWidget(pages_);
        page->setObjectName(QStringLiteral("Page") + list.table);
        auto* label = new QLabel(list.label, page);
        // The page keeps a pointer to the definition, not a copy, so the definitions must outlive
        // the dialog. refreshList also recognises a page by this address. The values pointer stays
        // null unless the list branch below sets it.
        Page def{&list};
        QWidget* view = nullptr;
        auto* buttons = new QVBoxLayout;
        auto* add = button(QStringLiteral("Add..."), QStringLiteral("ButtonAdd"), page);
        auto* del = button(QStringLiteral("Delete..."), QStringLiteral("ButtonDelete"), page);
        connect(add, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { AddValue(); }); });
        connect(del, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { DeleteValue(); }); });
        QPushButton* third = nullptr;
        if (list.table == QLatin1String("Floors")) {
            floorsGrid_ = new QTableView(page);
            floorsGrid_->setObjectName(QStringLiteral("GridFloors"));
            auto* model = new DatasetTableModel(list.query(dm_), floorsGrid_);
            model->setColumns({{QStringLiteral("Floor"), QStringLiteral("Floor Type"), 160},
                               {QStringLiteral("Level"), QStringLiteral("Level"), 60}});
            // The grid is for display and selection; changes go through EditFloor and its dialog.
            model->setReadOnly(true);
            floorsGrid_->setModel(model);
            model->attachView(floorsGrid_);
            floorsGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
            floorsGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
            floorsGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
            floorsGrid_->verticalHeader()->hide();
            floorsGrid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
            floorsGrid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
            floorsGrid_->verticalHeader()->setDefaultSectionSize(floorsGrid_->fontMetrics().height() + 6);
            label->setBuddy(floorsGrid_);
            third = button(QStringLiteral("Edit..."), QStringLiteral("ButtonEdit"), page);
            connect(third, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { EditFloor(); }); });
            connect(floorsGrid_, &QTableView::doubleClicked, this, [this] { RunShowingErrors([this] { EditFloor(); }); });
            // Reading the query again resets the model and can leave no current floor, so the
            // buttons are checked after a reset as well as when the user moves to another row.
            connect(model, &QAbstractItemModel::modelReset, this, &TFormDatabasePresets::updateButtons);
            connect(floorsGrid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                    &TFormDatabasePresets::updateButtons);
            view = floorsGrid_;
        } else {
            def.values = new QListWidget(page);
            def.values->setObjectName(QStringLiteral("List") + list.table);
            label->setBuddy(def.values);
            third = button(QStringLiteral("Rename..."), QStringLiteral("ButtonRename"), page);
            connect(third, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { RenameValue(); }); });
            connect(def.values, &QListWidget::currentRowChanged, this, &TFormDatabasePresets::updateButtons);
            view = def.values;
        }
        // These two act on the selected value and are disabled without one. Add is left out
        // because it must also work on an empty list.
        def.needCurrent = {del, third};
        buttons->addWidget(add);
        buttons->addWidget(del);
        buttons->addWidget(third);
        buttons->addStretch(1);
        auto* body = new QHBoxLayout;
        body->addWidget(view, 1);
        body->addLayout(buttons);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label);
        layout->addLayout(body, 1);
        pages_->addWidget(page);
        // The entry in pageList_, the widget in pages_ and the definition in pageDefs_ share one
        // index, since each pass of the loop appends to all three. Skipping one of them for a list
        // would make currentPage() return the wrong definition.
        pageDefs_ << def;
    }
    // Just wide enough for the longest caption: with a hint of 120 and a frame of 1 the limit is
    // 120 + 2 + 8 = 130 pixels.
    pageList_->setMaximumWidth(pageList_->sizeHintForColumn(0) + 2 * pageList_->frameWidth() + 8);
    // A row of -1 means no current entry and leaves the page as it is. The buttons are updated
    // because each page has a selection of its own.
    connect(pageList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            pages_->setCurrentIndex(row);
            updateButtons();
        }
    });

    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("ButtonClose"));
    close->setDefault(true);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(QStringLiteral("ButtonHelp"));
    help->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(HelpDatabasePresets); });
    setProperty("helpContext", HelpDatabasePresets);

    auto* body = new QHBoxLayout;
    body->addWidget(pageList_);
    body->addWidget(pages_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);
    bottom->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    SetTabOrderByLayout(this);   // each list before its buttons
    layout->addLayout(bottom);
    resize(560, 380);
    setMinimumSize(420, 300);
    // Done last so that the connection above already exists and the first page is chosen through
    // it. The lists are still empty then; showEvent fills them.
    pageList_->setCurrentRow(0);
}

TFormDatabasePresets::~TFormDatabasePresets() = default;

void TFormDatabasePresets::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for example when it is restored after being minimised.
    // Loading again would read all the lists anew.
    if (loaded_)
        return;
    loaded_ = true;
    // The lists not kept open by the data module are opened for the editor's life.
    for (const Page& page : std::as_const(pageDefs_)) {
        Dataset* query = page.list->query(dm_);
        // Only queries found closed are remembered, so that done() leaves alone those the data
        // module keeps open for other windows.
        if (query && !query->isOpen()) {
            query->open();
            openedHere_ << query;
        }
        refreshList(*page.list);
    }
    updateButtons();
}

// QDialog sends accept and reject through here, so Close, Escape and the window's close button
// share this clean-up. The property list is read again only if a change affected it, while an
// existing search window gets its lists refilled each time.
void TFormDatabasePresets::done(int result)
{
    for (Dataset* query : std::as_const(openedHere_))
        if (query)
            dm_.SafeCloseQuery(query);
    openedHere_.clear();
    if (PropertiesChanged && DataModProperties)
        DataModProperties->RefreshPropertyList(false);
    if (FormSearch)
        FormSearch->FillSearchLists();
    QDialog::done(result);
}

const TFormDatabasePresets::Page& TFormDatabasePresets::currentPage() const
{
    // An empty stack reports -1, which max turns into 0. There must still be at least one page
    // definition, which is why updateButtons tests for that before calling this.
    return pageDefs_[std::max(0, pages_->currentIndex())];
}

// Changes the page through the list, whose signal switches the stack and updates the buttons. An
// unknown table name leaves the current page showing.
void TFormDatabasePresets::showList(const QString& table)
{
    for (int i = 0; i < pageDefs_.size(); ++i)
        if (pageDefs_[i].list->table.compare(table, Qt::CaseInsensitive) == 0)
            pageList_->setCurrentRow(i);
}

// Null for an unknown table and also for Floors, whose values are in the grid.
QListWidget* TFormDatabasePresets::valueList(const QString& table) const
{
    for (const Page& page : pageDefs_)
        if (page.list->table.compare(table, Qt::CaseInsensitive) == 0)
            return page.values;
    return nullptr;
}

// The definition must be the one from LookupLists(), not a copy, because pages are matched by
// address. For Floors the loop fills nothing: reading the query again is enough, as the grid's
// model works on the dataset.
void TFormDatabasePresets::refreshList(const LookupListDef& list)
{
    Dataset* query = list.query(dm_);
    if (!query)
        return;
    if (query->isOpen())
        dm_.RefreshQuery(query);
    else
        query->open();
    for (const Page& page : std::as_const(pageDefs_)) {
        if (page.list != &list || !page.values)
            continue;
        // The selection is kept by name because clear() destroys the items. If "Flat" was selected
        // and is still stored, it is selected again; if it was deleted, the first row is chosen,
        // or -1 when the list is now empty.
        const QString keep = page.values->currentItem() ? page.values->currentItem()->text() : QString();
        page.values->clear();
        const int nameField = query->fieldIndex(list.nameColumn);
        const int idField = query->fieldIndex(list.idColumn);
        for (int row = 0; row < query->rowCount(); ++row) {
            auto* item = new QListWidgetItem(query->value(row, nameField).toString(), page.values);
            // The ID travels with the item, so currentID() does not depend on where the query's
            // current row stands.
            item->setData(Qt::UserRole, query->value(row, idField));
        }
        const QList<QListWidgetItem*> found = page.values->findItems(keep, Qt::MatchExactly);
        page.values->setCurrentRow(found.isEmpty() ? (page.values->count() ? 0 : -1) : page.values->row(found.first()));
    }
    updateButtons();
}

bool TFormDatabasePresets::selectValue(const QString& name)
{
    const Page& page = currentPage();
    if (page.values) {
        // MatchFixedString ignores case, as the floor search below does, so typing "flat" still
        // finds a value listed as "Flat". When nothing matches, the selection stays where it was.
        const QList<QListWidgetItem*> found = page.values->findItems(name, Qt::MatchFixedString);
        if (found.isEmpty())
            return false;
        page.values->setCurrentItem(found.first());
        return true;
    }
    Dataset* floors = page.list->query(dm_);
    return floors && floors->locate(page.list->nameColumn, name, Qt::CaseInsensitive);
}

QString TFormDatabasePresets::currentValue() const
{
    // In a plain list the selected item counts, for Floors the dataset's current row. With nothing
    // selected the result is an empty string, and currentID() gives 0 in the same case.
    const Page& page = currentPage();
    if (page.values)
        return page.values->currentItem() ? page.values->currentItem()->text() : QString();
    Dataset* floors = page.list->query(dm_);
    return floors && floors->isOpen() && floors->currentRow() >= 0 ? floors->asString(page.list->nameColumn) : QString();
}

int TFormDatabasePresets::currentID() const
{
    const Page& page = currentPage();
    if (page.values)
        return page.values->currentItem() ? page.values->currentItem()->data(Qt::UserRole).toInt() : 0;
    Dataset* floors = page.list->query(dm_);
    return floors && floors->isOpen() && floors->currentRow() >= 0 ? int(floors->asInt(page.list->idColumn)) : 0;
}

void TFormDatabasePresets::updateButtons()
{
    // The signals are connected while the pages are being built, so a call can come before the
    // first definition is stored; currentPage() would then have nothing to return.
    if (pageDefs_.isEmpty())
        return;
    const Page& page = currentPage();
    bool has = false;
    if (page.values)
        has = page.values->currentItem() != nullptr;
    else if (Dataset* floors = page.list->query(dm_))
        has = floors->isOpen() && floors->currentRow() >= 0;
    for (QPushButton* b : page.needCurrent)
        b->setEnabled(has);
}

// Common end of adding, renaming and deleting. The property flag is only noted here and acted on
// in done(), so several changes in one session cost a single reload. Enquiries are reloaded at
// once when their sources change.
void TFormDatabasePresets::afterChange(const LookupListDef& list, bool changesProperties)
{
    if (changesProperties)
        PropertiesChanged = true;
    if (list.table == QLatin1String("EnquirySources") && DataModuleEnquiries)
        DataModuleEnquiries->RefreshEnquiries();
    refreshList(list);
}

void TFormDatabasePresets::AddValue()
{
    const LookupListDef& list = *currentPage().list;
    QString name;
    if (!prompts().askText({list.addCaption, list.addPrompt, QString(), false}, name))
        return;
    AddLookupValue(dm_, list.table, list.nameColumn, name);
    // Adding passes false, so on its own it does not make done() reload the property list.
    afterChange(list, false);
    // Spaces around the typed name are dropped before the search, so " Flat " looks for "Flat".
    selectValue(name.trimmed());
}

void TFormDatabasePresets::RenameValue()
{
    const LookupListDef& list = *currentPage().list;
    const QString old = currentValue();
    // Stops without a selected value, and also for a list that has no rename caption, which marks
    // it as one whose values are not renamed.
    if (old.isEmpty() || list.renameCaption.isEmpty())
        return;
    QString name = old;
    if (!prompts().askText({list.renameCaption, list.renamePrompt, old, false}, name))
        return;
    // Read before any refresh: refreshList may move the selection to the first row when the old
    // name is gone, and currentID() would then return another value's ID.
    const int id = currentID();
    if (!RenameLookupValue(dm_, list.table, list.nameColumn, name, old)) {
        refreshList(list);
        // Nothing renamed although the old name is no longer listed: another
        // copy renamed or deleted the value meanwhile.
        if (const QListWidget* values = currentPage().values;
            values && values->findItems(old, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
            // The ID tells the two cases apart. If value 7 was "Flat" and the list now has 7 under
            // another name, it was renamed elsewhere; if 7 is missing, it was deleted. When the
            // old name is still listed there is no such conflict and no warning is shown here.
            bool kept = false;
            for (int row = 0; row < values->count(); ++row)
                kept = kept || values->item(row)->data(Qt::UserRole).toInt() == id;
            ShowWarning(kept ? RecordChangedByAnotherUser() : RecordDeletedByAnotherUser);
        }
        return;
    }
    afterChange(list, list.changesProperties);
    selectValue(name.trimmed());
}

void TFormDatabasePresets::DeleteValue()
{
    const LookupListDef& list = *currentPage().list;
    const QString name = currentValue();
    const int id = currentID();
    // Both must be missing to count as no selection, so a stored value with an empty name can
    // still be deleted by its ID.
    if (name.isEmpty() && id == 0)
        return;
    if (AskQuestion(list.deleteWarning.arg(name), PromptOk | PromptCancel, PromptOk, PromptKind::Warning) != PromptOk)
        return;
    // An edit still open on this query is posted first, so that the delete and the refresh after
    // it do not meet a half-finished record.
    if (Dataset* query = list.query(dm_); query && query->isEditing())
        query->post();
    const bool deleted = DeleteLookupValue(dm_, list, id, name);
    afterChange(list, list.changesProperties);
    // Listed here but already deleted by another copy: the list now shows
    // the values as stored.
    if (!deleted)
        ShowWarning(RecordDeletedByAnotherUser);
}

void TFormDatabasePresets::EditFloor()
{
    const LookupListDef& list = *currentPage().list;
    Dataset* floors = list.query(dm_);
    // A double click reaches this without passing the Edit button's enabled state, so the page and
    // the current floor are checked here again.
    if (!floors || list.table != QLatin1String("Floors") || currentID() == 0)
        return;
    // The old values are copied before the dialog opens, because the dataset's current row is not
    // a dependable source once the dialog has been running.
    const int id = currentID();
    const QString name = floors->asString(QStringLiteral("Floor"));
    const int level = int(floors->asInt(QStringLiteral("Level")));
    TFormFloorTypesEdit dialog(this);
    dialog.EditFloorType->setText(name);
    dialog.SpinLevel->setValue(level);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString newName = dialog.EditFloorType->text().trimmed();
    // OK without a change writes nothing. Spaces added around the name do not count as a change,
    // since the new name is trimmed first.
    if (newName == name && dialog.SpinLevel->value() == level)
        return;
    const bool updated = UpdateFloorType(dm_, id, newName, dialog.SpinLevel->value());
    // Read again before the result is looked at, so a floor deleted by another copy has already
    // left the grid when the warning appears.
    refreshList(list);
    if (!updated) {
        ShowWarning(RecordDeletedByAnotherUser);
        return;
    }
    // Found by ID because the name may just have changed; this keeps the edited floor current
    // after the reload.
    floors->locate(QStringLiteral("FloorID"), id);
}

// Runs the editor modally and returns when it is closed. Without the data module there is nothing
// to edit, so no window appears.
void ShowDatabasePresets(QWidget* parent)
{
    if (!DataMod)
        return;
    TFormDatabasePresets form(*DataMod, parent);
    form.exec();
}
