/*
 * Lets the user compose, name and delete the search filters kept in the SearchQueries table. The
 * tree on the left holds one item per filter, with its ID, SQL and builder settings in item roles,
 * and the query builder on the right edits the focused one. Moving to another filter, pressing New
 * or Delete, or closing the window first saves pending edits. The flags FilterModified,
 * LoadingFilter and renaming_ tell the user's changes from those the code makes itself, so code
 * that fills the tree or the builder has to set them around its work.
 */
#include "FrmEditSearchFilters.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "QueryBuilderPanel.h"
#include "RecordConflict.h"
#include "StoredQuery.h"
#include "Transaction.h"
#include "VornException.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUuid>
#include <QVBoxLayout>

TFormEditSearchFilters* FormEditSearchFilters = nullptr;

namespace {
// Data kept on each tree item beside its text, which is the filter's name. node() and setNode()
// convert between these roles and TNodeFilterData.
enum Role { RoleID = Qt::UserRole + 1, RoleSQL, RoleSettings };

// The destructor restores the cursor, so it is put back on early returns and exceptions too.
struct HourGlass {
    HourGlass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourGlass() { QApplication::restoreOverrideCursor(); }
};

// Runs f and turns its exceptions into messages, since an exception must not escape from a slot
// into Qt's event loop. A silent abort ends the action without a message.
template <typename F>
void guarded(F&& f)
{
    try {
        f();
    } catch (const VornException& e) {
        if (!IsSilentAbort(e))
            ShowError(e.message());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

QString settingsText(const QVariant& v)
{
    // Stored as UTF-8 in a BLOB; older rows may hold text.
    return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}
} // namespace

std::function<void(int)>& TFormEditSearchFilters::helpHook()
{
    // A function-local static is built at first use, so a hook can be installed before any dialog
    // exists.
    static std::function<void(int)> hook;
    return hook;
}

TFormEditSearchFilters::TFormEditSearchFilters(QWidget* parent) : QDialog(parent)
{
    FormEditSearchFilters = this;
    setObjectName(QStringLiteral("FormEditSearchFilters"));
    setWindowTitle(QStringLiteral("Data Loaded Filters"));
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);
    resize(820, 480);

    auto* outer = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    auto* left = new QWidget(splitter);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QStringLiteral(" Filters"), left);
    heading->setObjectName(QStringLiteral("LabelFilters"));
    ll->addWidget(heading);
    VirtualStringTree = new QTreeView(left);
    VirtualStringTree->setObjectName(QStringLiteral("VirtualStringTree"));
    model_ = new QStandardItemModel(this);
    VirtualStringTree->setModel(model_);
    VirtualStringTree->setHeaderHidden(true);
    VirtualStringTree->setRootIsDecorated(false);
    VirtualStringTree->setItemsExpandable(false);
    VirtualStringTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    VirtualStringTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Clicks only select; a name is edited in place through the platform's edit key, or when
    // Rename() or NewSearchFilter() calls edit().
    VirtualStringTree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    VirtualStringTree->setMinimumWidth(120);
    heading->setBuddy(VirtualStringTree);
    ll->addWidget(VirtualStringTree, 1);
    QueryPanel = new QueryBuilderPanel(splitter);
    QueryPanel->setOrderNote(QStringLiteral("The property list runs a saved filter as a selection of property IDs, "
                                            "so it ignores this order (web category pages keep it)."));
    splitter->addWidget(left);
    splitter->addWidget(QueryPanel);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({180, 640});
    outer->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& text, const QString& hint, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        if (!hint.isEmpty())
            b->setToolTip(hint);
        // In a QDialog push buttons are auto-default, and Enter typed in a field could press one
        // of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    ButtonNew = button(QStringLiteral("&New"), QStringLiteral("Create a new filter"), QStringLiteral("ButtonNew"));
    ButtonDelete = button(QStringLiteral("&Delete"), QStringLiteral("Delete selected filter"), QStringLiteral("ButtonDelete"));
    ButtonRename = button(QStringLiteral("&Rename"), QStringLiteral("Rename filter"), QStringLiteral("ButtonRename"));
    ButtonShowSQL = button(QStringLiteral("SHOW SQL"), {}, QStringLiteral("ButtonShowSQL"));
    buttons->addStretch(1);
    ButtonClose = button(QStringLiteral("Close"), {}, QStringLiteral("ButtonClose"));
    ButtonHelp = button(QStringLiteral("&Help"), {}, QStringLiteral("ButtonHelp"));
    outer->addLayout(buttons);
    // At its smallest every control still fits (the builder's result row is the widest).
    setMinimumSize(minimumSizeHint().expandedTo(QSize(480, 300)));

    connect(ButtonNew, &QPushButton::clicked, this, [this] {
        guarded([this] {
            // Saving comes first because the new filter takes over the builder, and unsaved
            // conditions of the old one would be lost. If saving throws, no filter is created.
            SaveSearchFilter();
            NewSearchFilter();
        });
    });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] {
        guarded([this] {
            SaveSearchFilter();
            DeleteFilter();
        });
    });
    connect(ButtonRename, &QPushButton::clicked, this, [this] { Rename(); });
    connect(ButtonShowSQL, &QPushButton::clicked, this,
            [this] { guarded([this] { ShowMessage(QueryPanel->generateSQL()); }); });
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::close);
    connect(ButtonHelp, &QPushButton::clicked, this, [] {
        if (helpHook())
            helpHook()(HelpContext);
    });
    // Decided once, at construction: a hook installed later does not enable the button of this
    // dialog.
    ButtonHelp->setEnabled(bool(helpHook()));
    setProperty("helpContext", HelpContext);
    // Filling the builder from a stored filter may signal changes as well; only those outside a
    // load count as the user's.
    connect(QueryPanel, &QueryBuilderPanel::changed, this, [this] {
        if (!LoadingFilter)
            FilterModified = true;
    });
    // The order matters: focused_ still points to the filter being left while SaveSearchFilter
    // runs, so the builder's content goes to that filter. Only then does focused_ move and the
    // builder load the new one. Each step has its own guard, so a failed save still lets the new
    // filter load.
    connect(VirtualStringTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (renaming_)
                    return;
                guarded([this] { SaveSearchFilter(); });
                focused_ = current;
                guarded([this] { LoadFilterIntoBuilder(); });
            });
    // The model sends this for text and role changes made by code too, not just for a name the
    // user typed; renaming_ holds those back.
    connect(model_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (!renaming_)
            guarded([this, item] { nameEdited(item->row()); });
    });
    if (DataMod && DataMod->Connected())
        QueryPanel->setConnection(&DataMod->ReadOnlyConnection());
}

TFormEditSearchFilters::~TFormEditSearchFilters()
{
    // The pointer is cleared only if it still names this dialog, as a later one may have replaced
    // it.
    if (FormEditSearchFilters == this)
        FormEditSearchFilters = nullptr;
}

DbConnection& TFormEditSearchFilters::db() const
{
    if (!DataMod)
        throw VornException(QStringLiteral("The database is not open."));
    return DataMod->DatabaseProperties();
}

void TFormEditSearchFilters::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The tree is read at the first showing only; hiding and showing the dialog again keeps the
    // rows and the focus. The flag is set before loading, so a failed load is not repeated at the
    // next showing.
    if (treeLoaded_)
        return;
    treeLoaded_ = true;
    ButtonShowSQL->setVisible(DebugMode);
    guarded([this] { LoadFilterTree(); });
}

TNodeFilterData TFormEditSearchFilters::node(int row) const
{
    const QStandardItem* item = model_->item(row);
    if (!item)
        return {};
    return {item->data(RoleID).toString(), item->text(), item->data(RoleSQL).toString(), item->data(RoleSettings).toString()};
}

void TFormEditSearchFilters::setNode(int row, const TNodeFilterData& d)
{
    QStandardItem* item = model_->item(row);
    // The earlier value is put back rather than false, because LoadFilterTree calls this with
    // renaming_ already set and needs it to stay set for the remaining rows.
    const bool was = renaming_;
    renaming_ = true;
    item->setText(d.Name);
    // 38 characters is a GUID in braces: 32 digits, 4 hyphens and 2 braces.
    item->setData(d.QueryID.left(38), RoleID);
    item->setData(d.SQL, RoleSQL);
    item->setData(d.QuerySettings, RoleSettings);
    renaming_ = was;
}

TNodeFilterData TFormEditSearchFilters::focusedFilter() const
{
    // Without focus the result has an empty QueryID, which callers can test for.
    return focused_.isValid() ? node(focused_.row()) : TNodeFilterData{};
}

int TFormEditSearchFilters::filterCount() const
{
    return model_->rowCount();
}

void TFormEditSearchFilters::RefreshSearchQueries()
{
    if (DataMod && DataMod->QuerySearchQueries)
        DataMod->RefreshQuery(DataMod->QuerySearchQueries);
}

void TFormEditSearchFilters::LoadFilterTree()
{
    // Keeps the signal handlers from saving, loading or renaming filters while the rows are
    // replaced.
    renaming_ = true;
    model_->clear();
    focused_ = QPersistentModelIndex();
    const SqlRows rows = db().select(QStringLiteral("SELECT * FROM SearchQueries ORDER BY Name"));
    for (int r = 0; r < rows.size(); ++r) {
        auto* item = new QStandardItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        model_->appendRow(item);
        setNode(r, {rows.value(r, QStringLiteral("QueryID")).toString().trimmed().left(38),
                    rows.value(r, QStringLiteral("Name")).toString(), rows.value(r, QStringLiteral("SQL")).toString(),
                    settingsText(rows.value(r, QStringLiteral("QuerySettings")))});
    }
    renaming_ = false;
    // The first filter gets the focus; with an empty table, -1 clears the focus and disables the
    // builder.
    focusRow(model_->rowCount() > 0 ? 0 : -1);
}

// Makes a row current and sees that the builder shows it. A row out of range, such as -1, means no
// filter.
void TFormEditSearchFilters::focusRow(int row)
{
    if (row < 0 || row >= model_->rowCount()) {
        VirtualStringTree->selectionModel()->clearCurrentIndex();
        VirtualStringTree->selectionModel()->clearSelection();
        focused_ = QPersistentModelIndex();
        LoadFilterIntoBuilder();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    // Setting an index that is already current sends no currentChanged, so the builder is loaded
    // here directly. In the other branch the signal's handler does the loading, after saving the
    // filter being left.
    if (VirtualStringTree->currentIndex() == index) {
        focused_ = index;
        LoadFilterIntoBuilder();
    } else {
        VirtualStringTree->setCurrentIndex(index);
    }
    VirtualStringTree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

void TFormEditSearchFilters::LoadFilterIntoBuilder()
{
    LoadingFilter = true;
    // Resets both flags on every way out, including the early return and an exception; otherwise
    // LoadingFilter could stay set and later edits would go unnoticed.
    struct Done {
        TFormEditSearchFilters* f;
        ~Done()
        {
            f->FilterModified = false;
            f->LoadingFilter = false;
        }
    } done{this};
    if (!focused_.isValid()) {
        QueryPanel->clearConditions();
        QueryPanel->setEnabled(false);
        return;
    }
    QueryPanel->setEnabled(true);
    const TNodeFilterData d = node(focused_.row());
    QueryPanel->clearConditions();
    QueryPanel->setPropertyIDResultField(false);
    // A filter just created has no SQL yet, so it starts with the cleared builder.
    if (!d.SQL.trimmed().isEmpty()) {
        try {
            QueryPanel->loadDefinition(d.QuerySettings);
        } catch (const VornException& e) {
            // The stored row stays as it is until the user composes the filter again.
            QueryPanel->clearConditions();
            ShowError(QStringLiteral("The filter \"") + d.Name + QStringLiteral("\" cannot be shown in the query builder. ")
                      + e.message());
        }
    }
}

// Writes the builder's content to the focused filter if the user changed it. The row is updated
// only while its SQL is still what was loaded; otherwise the stored version, or the news that the
// filter was deleted, is shown instead.
void TFormEditSearchFilters::SaveSearchFilter()
{
    if (!FilterModified || !focused_.isValid())
        return;
    HourGlass wait;
    FilterModified = false;
    const int row = focused_.row();
    TNodeFilterData d = node(row);
    StoredQuery q;
    // With no conditions q stays as constructed, so removing the last condition is saved as well.
    if (QueryPanel->hasConditions())
        q = MakeStoredQuery(QueryPanel->query());   // a value not of its type raises, naming the field
    // Our SQL holds only single-quoted literals: nothing to replace.
    if (!CheckStoredQuerySQL(db(), q.sql))
        return;
    // Edits that ended where they began cause no write.
    if (q.sql == d.SQL && q.definition == d.QuerySettings)
        return;
    // Zero rows changed means that the filter is gone or that its SQL is no longer the loaded one.
    // A filter created without SQL holds NULL but is loaded as empty text; COALESCE makes the two
    // match, so its first save succeeds.
    int changed = 0;
    SqlRows stored;
    {
        Transaction t(db(), Transaction::RequireOutermost);
        // Only over the filter as it was loaded: another copy may have changed
        // it since (a branch or value it names renamed), and the user's
        // version, made from the old one, must not put the old back unseen.
        changed = db().exec(QStringLiteral("UPDATE SearchQueries SET SQL = :SQL, QuerySettings = :QuerySettings "
                                           "WHERE QueryID = :QueryID AND COALESCE(SQL, '') = :LoadedSQL"),
                            {{QStringLiteral("SQL"), q.sql},
                             {QStringLiteral("QuerySettings"), q.definition.toUtf8()},
                             {QStringLiteral("QueryID"), d.QueryID},
                             {QStringLiteral("LoadedSQL"), d.SQL}});
        // Tells the two cases apart: no row means deleted, a row means changed elsewhere. It is
        // read within the same transaction as the update.
        if (changed == 0)
            stored = db().select(QStringLiteral("SELECT SQL, QuerySettings FROM SearchQueries WHERE QueryID = :QueryID"),
                                 {{QStringLiteral("QueryID"), d.QueryID}});
        t.commit();
    }
    RefreshSearchQueries();
    if (changed == 0 && stored.isEmpty()) {
        ShowError(QStringLiteral("The search filter \"") + d.Name + QStringLiteral("\" was deleted by another user."));
        // Reads the whole table again, which drops the deleted filter and moves the focus to the
        // first row.
        LoadFilterTree();
        return;
    }
    if (changed == 0) {
        ShowWarning(RecordChangedByAnotherUser());
        // Shown as stored; the user may change it again from there.
        d.SQL = stored.rows.first().value(0).toString();
        d.QuerySettings = settingsText(stored.rows.first().value(1));
        setNode(row, d);
        if (focused_.isValid() && focused_.row() == row)
            LoadFilterIntoBuilder();
        return;
    }
    // The item must carry what is now stored, because the next save compares the database with
    // this SQL; with the old text it would report a conflict with the user's own change.
    d.SQL = q.sql;
    d.QuerySettings = q.definition;
    setNode(row, d);
}

// Stores a row with only an ID and a name, then adds it to the tree and opens its name for
// editing. The database comes first, so a failed insert leaves the tree as it was.
void TFormEditSearchFilters::NewSearchFilter()
{
    const QString id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const QString name = QStringLiteral("Unnamed");
    {
        Transaction t(db(), Transaction::RequireOutermost);
        db().exec(QStringLiteral("INSERT INTO SearchQueries (QueryID, Name) VALUES (:QueryID, :Name)"),
                  {{QStringLiteral("QueryID"), id}, {QStringLiteral("Name"), name}});
        t.commit();
    }
    RefreshSearchQueries();
    renaming_ = true;
    auto* item = new QStandardItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    model_->appendRow(item);
    renaming_ = false;
    setNode(model_->rowCount() - 1, {id, name, {}, {}});
    // Focus moves before the editor opens, so that the builder already belongs to the new filter.
    // Leaving the name as "Unnamed" writes nothing more, since nameEdited finds it equal to the
    // stored one.
    focusRow(model_->rowCount() - 1);
    VirtualStringTree->edit(model_->index(model_->rowCount() - 1, 0));
}

// Only opens the editor in the tree; the new name is stored by nameEdited once the item changes.
void TFormEditSearchFilters::Rename()
{
    if (!focused_.isValid())
        return;
    VirtualStringTree->setFocus();
    VirtualStringTree->edit(QModelIndex(focused_));
}

// Stores a name typed in the tree, without blanks at its ends: " Sold " becomes "Sold". A blank
// name brings the stored one back, and an unchanged one is not written.
void TFormEditSearchFilters::nameEdited(int row)
{
    QStandardItem* item = model_->item(row);
    if (!item)
        return;
    const QString typed = item->text().trimmed();
    const QString id = item->data(RoleID).toString();
    // The name as stored; blanks keep it.
    const QString stored = db().stringValue(QStringLiteral("SELECT Name FROM SearchQueries WHERE QueryID = :QueryID"),
                                            {{QStringLiteral("QueryID"), id}});
    if (typed.isEmpty()) {
        renaming_ = true;
        item->setText(stored);
        renaming_ = false;
        return;
    }
    // Setting the text signals itemChanged again, which without the flag would call this method
    // from within itself.
    renaming_ = true;
    item->setText(typed);
    renaming_ = false;
    if (typed == stored)
        return;
    Transaction t(db(), Transaction::RequireOutermost);
    db().exec(QStringLiteral("UPDATE SearchQueries SET Name = :Name WHERE QueryID = :QueryID"),
              {{QStringLiteral("Name"), typed}, {QStringLiteral("QueryID"), id}});
    t.commit();
    RefreshSearchQueries();
}

void TFormEditSearchFilters::DeleteFilter()
{
    if (!focused_.isValid())
        throw VornException(QStringLiteral("No filter selected."));
    const int row = focused_.row();
    const TNodeFilterData d = node(row);
    // No is the default answer, and any answer other than Yes keeps the filter.
    if (AskQuestion(QStringLiteral("Are you sure you want to delete the \"") + d.Name + QStringLiteral("\" search filter?"),
                    PromptYes | PromptNo, PromptNo, PromptKind::Warning)
        != PromptYes)
        return;
    {
        Transaction t(db(), Transaction::RequireOutermost);
        db().exec(QStringLiteral("DELETE FROM SearchQueries WHERE QueryID = :QueryID"), {{QStringLiteral("QueryID"), d.QueryID}});
        t.commit();
    }
    RefreshSearchQueries();
    // The next filter moves up into the freed row, or the one before it is taken at the end. Of
    // three rows, deleting row 1 focuses row 1 again, deleting row 2 gives 1; deleting a sole row
    // gives -1, no focus.
    const int next = row + 1 < model_->rowCount() ? row : row - 1;
    // Removing the current row makes the view choose another, and its signal would start saving
    // and loading in the middle of the removal.
    renaming_ = true;
    model_->removeRow(row);
    renaming_ = false;
    // Nothing of the deleted filter may be left to save when focusRow changes the current row.
    focused_ = QPersistentModelIndex();
    FilterModified = false;
    focusRow(next);
}

void TFormEditSearchFilters::closeEvent(QCloseEvent* event)
{
    // Pending edits are saved on closing. An error is shown, but the window closes all the same.
    guarded([this] { SaveSearchFilter(); });
    event->accept();
    QDialog::closeEvent(event);
}
