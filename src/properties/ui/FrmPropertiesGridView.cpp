/*
 * Shows the property list as a grid and keeps the list model, the header's sort and filter texts,
 * the combos above the table and the stored layout in step. The table reads the list through a
 * grouping model, so row numbers are translated in both directions. Sorting, filtering and
 * grouping are done by the list model at the header's request. In QuickDataLoadMode the sort goes
 * to the database query instead, and grouping and the grid's own filter are dropped. A reset of
 * the list brings the view up to date, and flags keep the signals raised by code from being taken
 * for the user's.
 */
#include "FrmPropertiesGridView.h"
#include "FrmPropertiesRecordView.h"

#include "BundledIcon.h"
#include "DbConnection.h"
#include "FrmEditSearchFilters.h"
#include "FrmExportGridToText.h"
#include "QvFileUtils.h"
#include "DtaModProperties.h"
#include "FrmMain.h"
#include "Globals.h"
#include "GridGrouping.h"
#include "GridIncrementalSearch.h"
#include "GridLayoutFiles.h"
#include "PromptService.h"
#include "PropertiesGridColumns.h"
#include "PropertyListModel.h"
#include "PropertyListQuery.h"
#include "SettingsStore.h"
#include "VornException.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// True while code fills the sort combo or selects in it; the combo's currentIndexChanged handler
// then does nothing.
bool SortComboUpdating = false;
// True while sortingChanged runs, so the combo selection it makes does not start a second sort.
bool GridSortChanging = false;
// The view built last. The destructor clears it only if it still points to the view being
// destroyed.
TFormPropertiesGridView* FormPropertiesGridView = nullptr;

namespace {

const QString kLayoutKey = QStringLiteral("Grids/Properties");
constexpr int kQuickCustomizationRows = 30;
constexpr int kFilterValues = 25;

// Raises a flag for a scope, also when the scope is left by an exception. It puts back the earlier
// value rather than false, so guards can nest: restoreLayout's guard ends inside buildColumns and
// applyingLayout_ stays true until buildColumns is done.
struct FlagGuard {
    bool& flag;
    bool old;
    explicit FlagGuard(bool& f) : flag(f), old(f) { flag = true; }
    ~FlagGuard() { flag = old; }
};

// Finds a column in the grid's design table, ignoring case. nullptr means that the list has the
// column but the grid's design does not.
const PropertiesGridColumn* designColumn(const QString& field)
{
    for (const auto& c : PropertiesGridColumns())
        if (field.compare(QLatin1String(c.field), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

bool isCheckColumn(const QString& field)
{
    const PropertiesGridColumn* c = designColumn(field);
    return c && c->kind == PropertiesGridColumn::Check;
}

// Check boxes for the Boolean columns (unchecked when null), dates without
// their time, money in the locale's form.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Group rows are drawn by PaintGridGroupRow; when it returns false the row is an ordinary one
    // and gets the normal painting.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!PaintGridGroupRow(painter, option, index))
            QStyledItemDelegate::paint(painter, option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base class has to run first: it fills in the text and features that the check box
        // handling below then changes.
        QStyledItemDelegate::initStyleOption(option, index);
        // The header's UserRole holds the field name, so the test does not depend on the caption
        // or on the column's position.
        const QString field = index.model()->headerData(index.column(), Qt::Horizontal, Qt::UserRole).toString();
        if (isCheckColumn(field)) {
            option->features |= QStyleOptionViewItem::HasCheckIndicator;
            option->checkState = index.data(Qt::EditRole).toInt() != 0 ? Qt::Checked : Qt::Unchecked;
            option->text.clear();
        }
    }
};

} // namespace

// ---- Grid view ----

TFormPropertiesGridView::TFormPropertiesGridView(TFormMain* main, QWidget* parent) : QWidget(parent), main_(main)
{
    FormPropertiesGridView = this;
    setObjectName(QStringLiteral("FormPropertiesGridView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);

    PanelDataLoaded = new QWidget(this);
    PanelDataLoaded->setObjectName(QStringLiteral("PanelDataLoaded"));
    auto* top = new QHBoxLayout(PanelDataLoaded);
    top->setContentsMargins(4, 2, 4, 2);
    auto* labelLoaded = new QLabel(QStringLiteral("&Data loaded:"), PanelDataLoaded);
    ComboDataLoaded = new QComboBox(PanelDataLoaded);
    ComboDataLoaded->setObjectName(QStringLiteral("ComboDataLoaded"));
    // The width follows the minimum contents length instead of the longest item, so a long filter
    // name does not widen the window.
    ComboDataLoaded->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboDataLoaded->setMinimumContentsLength(12);
    labelLoaded->setBuddy(ComboDataLoaded);
    auto* labelSort = new QLabel(QStringLiteral("S&ort by:"), PanelDataLoaded);
    cxComboSort = new QComboBox(PanelDataLoaded);
    cxComboSort->setObjectName(QStringLiteral("cxComboSort"));
    cxComboSort->setMaxVisibleItems(16);
    cxComboSort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cxComboSort->setMinimumContentsLength(10);
    labelSort->setBuddy(cxComboSort);
    top->addWidget(labelLoaded);
    top->addWidget(ComboDataLoaded, 2);
    top->addSpacing(12);
    top->addWidget(labelSort);
    top->addWidget(cxComboSort, 1);
    top->addStretch(1);
    outer->addWidget(PanelDataLoaded);

    tvProperties = new QTableView(this);
    tvProperties->setObjectName(QStringLiteral("tvProperties"));
    header_ = new GridFilterHeader(tvProperties);
    tvProperties->setHorizontalHeader(header_);
    tvProperties->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvProperties->setSelectionMode(QAbstractItemView::SingleSelection);
    tvProperties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvProperties->setTabKeyNavigation(true);
    tvProperties->verticalHeader()->hide();
    tvProperties->verticalHeader()->setDefaultSectionSize(tvProperties->fontMetrics().height() + 6);
    tvProperties->setItemDelegate(new GridDelegate(tvProperties));
    tvProperties->setStyleSheet(QStringLiteral("QTableView { gridline-color: #D9D9D9; }"));
    tvProperties->setWordWrap(false);
    // The focused row stays marked when the grid loses the focus.
    QPalette pal = tvProperties->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    tvProperties->setPalette(pal);
    header_->setContextMenuPolicy(Qt::CustomContextMenu);
    groups_ = new GridGroupModel(this);
    new GridGroupRows(tvProperties, groups_);
    // The group-by box: the grouped columns, and where headers are dropped to group by them.
    groupBox_ = new GridGroupBox(this);
    groupBox_->watchHeader(header_);
    connect(groupBox_, &GridGroupBox::clearRequested, this, [this] { setGroupColumns({}); });
    // The section is a logical index of the header, which is also the column number in the list. A
    // level moves the column to that place among the groups.
    connect(groupBox_, &GridGroupBox::groupRequested, this, [this](int section, int level) {
        if (model_)
            addGroupColumn(model_->columns().value(section), level);
    });
    // The handler changes a copy of the group list and hands it back whole. With a level out of
    // range the list is unchanged, and setGroupColumns then returns early.
    connect(groupBox_, &GridGroupBox::ungroupRequested, this, [this](int level) {
        QStringList columns = groupColumns();
        if (level >= 0 && level < columns.size())
            columns.removeAt(level);
        setGroupColumns(columns);
    });
    // Moving a level shifts the ones between: with groups A, B, C, a move from 0 to 2 gives B, C,
    // A.
    connect(groupBox_, &GridGroupBox::levelMoved, this, [this](int from, int to) {
        QStringList columns = groupColumns();
        if (from >= 0 && to >= 0 && from < columns.size() && to < columns.size())
            columns.move(from, to);
        setGroupColumns(columns);
    });
    outer->addWidget(groupBox_);
    outer->addWidget(tvProperties, 1);

    auto* filterPanel = new QWidget(this);
    filterPanel->setObjectName(QStringLiteral("FilterBoxPanel"));
    auto* fl = new QHBoxLayout(filterPanel);
    fl->setContentsMargins(4, 0, 4, 0);
    FilterBoxClear = new QToolButton(filterPanel);
    FilterBoxClear->setObjectName(QStringLiteral("FilterBoxClear"));
    FilterBoxClear->setText(QStringLiteral("Clear filter"));
    FilterBoxClear->setToolTip(QStringLiteral("Clear the grid's filter"));
    FilterBox = new QLabel(filterPanel);
    FilterBox->setObjectName(QStringLiteral("FilterBox"));
    FilterBox->setTextFormat(Qt::PlainText);
    FilterBox->setMinimumWidth(50);
    // With the horizontal size ignored, a long filter text is cut off at the edge instead of
    // forcing the window wider; the tool tip set in setFilter carries the whole text.
    FilterBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fl->addWidget(FilterBoxClear);
    fl->addWidget(FilterBox, 1);
    outer->addWidget(filterPanel);

    TBXToolbarGrid = new QToolBar(QStringLiteral("TBXToolbarGrid"), this);
    TBXToolbarGrid->setObjectName(QStringLiteral("TBXToolbarGrid"));
    TBXToolbarGrid->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The record view's size: the two bottom toolbars look alike.
    TBXToolbarGrid->setIconSize(QSize(20, 20));
    PrintMenu = new QMenu(this);
    // Without a main window the toolbar stays empty. With one, its actions must exist before this
    // view is built, because the buttons below read their enabled state at once.
    if (main_) {
        const auto act = [this](const char* n) { return main_->action(QString::fromLatin1(n)); };
        // The shared actions get their picture from whichever view is built first.
        const auto withIcon = [this](QAction* a, const char* icon) {
            if (a && a->icon().isNull())
                a->setIcon(BundledIcon(QLatin1String(icon), palette()));
            return a;
        };
        // Makes a button whose face triggers the primary action and whose arrow opens the menu of
        // all the items.
        const auto dropDown = [this](const QString& caption, const char* icon, QAction* primary, const QList<QAction*>& items) {
            auto* b = new QToolButton(TBXToolbarGrid);
            b->setText(caption);
            b->setIcon(BundledIcon(QLatin1String(icon), palette()));
            b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            b->setPopupMode(QToolButton::MenuButtonPopup);
            auto* m = new QMenu(b);
            m->addActions(items);
            b->setMenu(m);
            if (primary) {
                connect(b, &QToolButton::clicked, primary, &QAction::trigger);
                // The button is usable while at least one of its items is. Hide, for example,
                // stays enabled when only ActionUnHideAll is, so that its menu can still be
                // reached.
                const auto sync = [b, items] {
                    bool any = false;
                    for (QAction* a : items)
                        any = any || a->isEnabled();
                    b->setEnabled(any);
                };
                for (QAction* a : items)
                    connect(a, &QAction::changed, b, sync);
                // The changed signal reports later changes only, so the state at the start is
                // taken over here.
                sync();
            }
            TBXToolbarGrid->addWidget(b);
            return b;
        };
        TBXToolbarGrid->addAction(withIcon(act("ActionCreateNewProperty"), "create"));
        TBXToolbarGrid->addSeparator();
        dropDown(QStringLiteral("Hide"), "hide", act("ActionHideProperty"), {act("ActionHideProperty"), act("ActionUnHideAll")});
        dropDown(QStringLiteral("Select"), "selections", act("ActionSelectProperty"),
                 {act("ActionSelectProperty"), act("ActionSelectAllProperties")});
        // A stand-alone action gives ActionHotlistProperty a shorter caption in this menu. It
        // passes its trigger on to the shared action and copies that action's enabled state.
        auto* selected = new QAction(QStringLiteral("Selected"), this);
        connect(selected, &QAction::triggered, act("ActionHotlistProperty"), &QAction::trigger);
        const auto syncSelected = [selected, a = act("ActionHotlistProperty")] { selected->setEnabled(a->isEnabled()); };
        connect(act("ActionHotlistProperty"), &QAction::changed, selected, syncSelected);
        syncSelected();
        dropDown(QStringLiteral("Hotlist"), "hotlist", act("ActionHotlistProperty"), {selected, act("ActionHotlistAllDisplayedProperties")});
        TBXToolbarGrid->addAction(withIcon(act("ActionMatchProperty"), "match"));
        auto* print = dropDown(QStringLiteral("Print"), "print", act("ActionPrintDefault"), {act("ActionPrintDefault")});
        // PrintMenu takes the place of the menu made by dropDown. The item passed there still
        // decides whether the button is enabled.
        print->setMenu(PrintMenu);
        // The print-button templates, read afresh each time, then Print...
        connect(PrintMenu, &QMenu::aboutToShow, this, [this, act] {
            PrintMenu->clear();
            if (recordViewHooks().fillPrintTemplatesMenu)
                recordViewHooks().fillPrintTemplatesMenu(PrintMenu);
            // The separator is added only when templates were put in, so the menu does not start
            // with a line.
            if (!PrintMenu->isEmpty())
                PrintMenu->addSeparator();
            PrintMenu->addAction(act("ActionPrint"));
        });
    }
    outer->addWidget(TBXToolbarGrid);

    // The activated signal comes from the user's choice and not from setCurrentIndex, so syncing
    // the box does not load the data again.
    connect(ComboDataLoaded, &QComboBox::activated, this, [this](int index) {
        if (comboFilling_ || !DataModProperties)
            return;
        try {
            DataModProperties->SetDataLoadedType(index, ComboDataLoaded->itemText(index));
            // Loaded type 1 brings up the search panel before the query is refreshed.
            if (DataLoadedType == 1 && main_)
                main_->SetSearchPanelVisible(true);
            DataModProperties->RefreshPropertiesQuery(true);
        } catch (const VornException& e) {
            ShowError(e.message());
        } catch (const std::exception& e) {
            ShowError(QString::fromUtf8(e.what()));
        }
        // Runs after a failure too, so the box goes back to the type that is really in force.
        SyncDataLoadedCombo();
    });
    // Unlike activated, this signal is also raised when code changes the selection, hence the two
    // flags.
    connect(cxComboSort, &QComboBox::currentIndexChanged, this, [this](int) {
        if (SortComboUpdating || GridSortChanging)
            return;
        try {
            SortGridByColumn(cxComboSort->currentText());
        } catch (const VornException& e) {
            ShowError(e.message());
        }
    });
    connect(header_, &QHeaderView::sortIndicatorChanged, this, &TFormPropertiesGridView::sortingChanged);
    // Moves made while a layout is applied are skipped, since the code applying it refills the
    // combo afterwards. After a move by the user the refill clears the selection, and
    // syncHeaderSort puts it back.
    connect(header_, &QHeaderView::sectionMoved, this, [this] {
        if (applyingLayout_)
            return;
        FillSortCombo();
        syncHeaderSort();
    });
    connect(header_, &GridFilterHeader::filterEdited, this, &TFormPropertiesGridView::filterEdited);
    connect(header_, &GridFilterHeader::dropDownRequested, this, &TFormPropertiesGridView::showDropDown);
    connect(header_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { showColumnMenu(header_->mapToGlobal(p)); });
    connect(FilterBoxClear, &QToolButton::clicked, this, [this] { clearFilter(); });
    tvProperties->installEventFilter(this);
    search_ = new GridIncrementalSearch(tvProperties);
    // No list is attached yet, so this only puts the header's filter texts and the filter row into
    // their empty state.
    setFilter({});
}

// The layout is stored here, while the table and header still exist; the child widgets go later,
// in the base class's destructor. Failures are swallowed because an exception must not leave a
// destructor.
TFormPropertiesGridView::~TFormPropertiesGridView()
{
    try {
        storeLayout();
    } catch (...) {
    }
    if (FormPropertiesGridView == this)
        FormPropertiesGridView = nullptr;
}

// Connects the view to a list, or with nullptr detaches it. The same list again is ignored, so its
// connections are not doubled.
void TFormPropertiesGridView::attachList(PropertyListModel* list)
{
    if (model_ == list)
        return;
    if (model_)
        disconnect(model_, nullptr, this, nullptr);
    model_ = list;
    // The grouping is dropped before the source is exchanged, because its levels and labels belong
    // to the former list.
    groups_->setGrouping({});
    groups_->setSourceModel(list);
    tvProperties->setModel(list ? groups_ : nullptr);
    if (!list)
        return;
    TrackHiddenColumnWidths(tvProperties);
    connect(list, &QAbstractItemModel::modelReset, this, &TFormPropertiesGridView::syncFromModel);
    // The list empties when the database closes, before this view goes: keep its last layout.
    connect(list, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (model_ && model_->columnCount() > 0 && !appliedColumns_.isEmpty())
            lastLayout_ = currentLayout();
    });
    // This connection comes from the data module, so the disconnect from the old list above does
    // not remove it. UniqueConnection keeps a second attach from doubling it.
    if (DataModProperties && DataModProperties->list() == list)
        connect(DataModProperties, &TDataModProperties::syncDataLoadedCombo, this,
                &TFormPropertiesGridView::SyncDataLoadedCombo, Qt::UniqueConnection);
    // A changed caption also changes the entry under which the column is found in the sort combo.
    connect(list, &QAbstractItemModel::headerDataChanged, this, [this] {
        if (!applyingLayout_)
            FillSortCombo();
    });
    // From the list to the grid: the focus follows the list's current row. Rows are compared as
    // list rows, so the echo from the selection handler below ends here instead of going round.
    connect(list, &PropertyListModel::currentChanged, this, [this](int row) {
        if (row < 0 || !tvProperties->selectionModel())
            return;
        const QModelIndex cur = tvProperties->currentIndex();
        if (listRowOf(cur) != row) {
            // The focused column is kept; without a focused cell the leftmost section is used. If
            // the grouping model gives no valid index for the row, the focus stays where it is.
            const QModelIndex target = groups_->mapFromSource(
                model_->index(row, cur.isValid() ? cur.column() : tvProperties->horizontalHeader()->logicalIndex(0)));
            if (target.isValid())
                tvProperties->setCurrentIndex(target);
        }
    });
    // From the grid to the list. This must come after setModel, which gives the table a new
    // selection model. A row with no list row behind it gives -1 and leaves the list's current row
    // alone.
    connect(tvProperties->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                const int row = listRowOf(current);
                if (model_ && row >= 0 && row != model_->currentRow())
                    model_->setCurrentRow(row);
            });
    // The list may already hold rows, in which case no reset will come to start the first build.
    syncFromModel();
}

// Tells whether a column can be used for sorting in the database query. Lookup columns cannot, and
// PriceTypeID is tested by itself because its texts are put in by buildColumns.
bool TFormPropertiesGridView::isPlainDataField(const QString& column) const
{
    if (column.compare(QLatin1String("PriceTypeID"), Qt::CaseInsensitive) == 0)
        return false;
    for (const QString& lookup : PropertyListLookupColumns())
        if (lookup.compare(column, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// Takes the list's caption if it differs from the field name, then the design table's if it is not
// empty, then the field name itself. A named column therefore has some caption in menus and
// combos.
QString TFormPropertiesGridView::captionOf(const QString& column) const
{
    if (model_) {
        const QString c = model_->columnCaption(column);
        if (c != column)
            return c;
    }
    const PropertiesGridColumn* d = designColumn(column);
    return d && *d->caption ? QString::fromLatin1(d->caption) : column;
}

// A column's number in the list equals its logical section in the header, wherever the user has
// moved it. Without a list the result is -1.
int TFormPropertiesGridView::sectionOf(const QString& column) const
{
    return model_ ? model_->columnIndex(column) : -1;
}

// Brings the grid up to date after a reset of the list or a change of grouping. It can be called
// repeatedly, as each part acts only on a difference.
void TFormPropertiesGridView::syncFromModel()
{
    if (!model_)
        return;
    // Columns are rebuilt only when their set has changed, so a plain refresh keeps widths and
    // order. An empty set is skipped, which leaves appliedColumns_ filled so that the last layout
    // can still be stored.
    if (model_->columns() != appliedColumns_ && !model_->columns().isEmpty()) {
        // Set before building: restoring a grouping inside buildColumns calls this method again,
        // and the equal lists keep that call from starting another build.
        appliedColumns_ = model_->columns();
        buildColumns();
        storedLayout_.shown(currentLayout());
    }
    // The list's own refresh may have dropped the filter (a new search).
    if (!model_->hasColumnFilter() && !filter_.isEmpty()) {
        filter_.clear();
        setFilter({});
    }
    // Another view (the record view's "Sort by:") may have sorted the list.
    if (!applyingLayout_ && !QuickDataLoadMode) {
        // A section of -1 stands for no sort, the same value the header uses, so the two can be
        // compared directly. In quick mode the indicator belongs to the query's sort and is left
        // alone.
        const int s = model_->sortColumn().isEmpty() ? -1 : model_->columnIndex(model_->sortColumn());
        if (s != header_->sortIndicatorSection() || (s >= 0 && model_->sortOrder() != header_->sortIndicatorOrder())) {
            {
                // The list is already sorted. Without the blocker the header would report a change
                // and sortingChanged would sort it once more.
                const QSignalBlocker block(header_);
                header_->setSortIndicator(s, model_->sortOrder());
            }
            header_->viewport()->update();
            syncHeaderSort();
        }
    }
    const int row = model_->currentRow();
    if (row >= 0 && tvProperties->selectionModel()) {
        // The focused cell keeps its column.
        const QModelIndex cur = tvProperties->currentIndex();
        // If the focused column has been hidden, the leftmost section takes its place.
        const int column = cur.isValid() && !header_->isSectionHidden(cur.column()) ? cur.column() : header_->logicalIndex(0);
        const QModelIndex target = groups_->mapFromSource(model_->index(row, column));
        if (target.isValid() && target != cur)
            tvProperties->setCurrentIndex(target);
    }
}

// Builds the header in layers, each overriding the one before: all columns hidden, then the
// design, then the user's stored layout.
void TFormPropertiesGridView::buildColumns()
{
    FlagGuard guard(applyingLayout_);
    // Its destructor calls endLayout even if a step throws. Declared after the guard, it is
    // destroyed first, so applyingLayout_ is still true while endLayout runs.
    struct Layout {
        GridFilterHeader* header;
        ~Layout() { header->endLayout(); }
    } layout{header_};
    header_->beginLayout();
    // The table view hides the indicator while its own sorting is off; this grid sorts through the list.
    header_->setSortIndicatorShown(true);
    header_->rebuild();
    // Columns that the design table does not name stay hidden unless the stored layout shows them.
    for (int s = 0; s < model_->columnCount(); ++s)
        header_->setSectionHidden(s, true);
    applyDesign();
    // Lookup columns show the list's texts; the price type is the one the list query does not join.
    if (DataModProperties && DataModProperties->connection()) {
        // These texts are an extra: if the query fails, the grid is built without them.
        try {
            QHash<qint64, QString> texts;
            const SqlRows rows = DataModProperties->connection()->select(QStringLiteral("SELECT PriceTypeID, PriceType FROM PriceTypes"));
            for (int r = 0; r < rows.size(); ++r)
                texts.insert(rows.value(r, QStringLiteral("PriceTypeID")).toLongLong(),
                             rows.value(r, QStringLiteral("PriceType")).toString());
            model_->setDisplayLookup(QStringLiteral("PriceTypeID"), texts);
        } catch (const std::exception&) {
        }
    }
    restoreLayout();
    // A sort from the stored layout is not shown in quick mode. The signal this raises does
    // nothing, as sortingChanged returns for a negative section.
    if (QuickDataLoadMode)
        header_->setSortIndicator(-1, Qt::AscendingOrder);
    FillSortCombo();
    syncHeaderSort();
}

// Puts the columns in the order of the design table. The counter moves on only for columns the
// list has: with A, B, C designed and B not in the list, A goes to 0 and C to 1.
void TFormPropertiesGridView::applyDesign()
{
    int visual = 0;
    for (const auto& c : PropertiesGridColumns()) {
        const int s = model_->columnIndex(QString::fromLatin1(c.field));
        if (s < 0)
            continue;
        header_->moveSection(header_->visualIndex(s), visual++);
        header_->setSectionHidden(s, !c.visible);
        // A caption that the list already has is kept; only one that still equals the field name
        // is replaced.
        if (*c.caption && model_->columnCaption(QString::fromLatin1(c.field)) == QString::fromLatin1(c.field))
            model_->setColumnCaption(QString::fromLatin1(c.field), QString::fromLatin1(c.caption));
    }
    header_->resizeSection(model_->columnIndex(QStringLiteral("PropertyID")), 60);
}

void TFormPropertiesGridView::applyDataLoadMode()
{
    // Incremental search and the group box only while all rows are loaded.
    search_->setEnabled(!QuickDataLoadMode);
    groupBox_->setVisible(!QuickDataLoadMode);
    if (QuickDataLoadMode) {
        // Only a window of rows is loaded: no grouping, no own filter.
        if (!groupColumns().isEmpty())
            setGroupColumns({});
        if (!filter_.isEmpty())
            clearFilter();
        // The signal is blocked, and the combo is then cleared by its own call.
        const QSignalBlocker block(header_);
        header_->setSortIndicator(-1, Qt::AscendingOrder);
        SelectSortItem({});
    }
}

QStringList TFormPropertiesGridView::sortItems() const
{
    QStringList items;
    for (int i = 0; i < cxComboSort->count(); ++i)
        items << cxComboSort->itemText(i);
    return items;
}

// Offers the visible columns and the grouped ones by caption, in alphabetical order without regard
// to case. It leaves nothing selected, so callers that want the current sort shown call
// syncHeaderSort next.
void TFormPropertiesGridView::FillSortCombo()
{
    FlagGuard guard(SortComboUpdating);
    cxComboSort->clear();
    QStringList items;
    if (model_)
        for (int v = 0; v < header_->count(); ++v) {
            const int s = header_->logicalIndex(v);
            if (!header_->isSectionHidden(s))
                items << captionOf(model_->columns().value(s));
        }
    // Then the grouped columns (they may be hidden).
    for (const QString& grouped : groupColumns())
        if (!items.contains(captionOf(grouped)))
            items << captionOf(grouped);
    std::sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    cxComboSort->addItems(items);
    cxComboSort->setCurrentIndex(-1);
    emit sortItemsChanged(items);
}

// Shows the header's sort in the combo without sorting anything.
void TFormPropertiesGridView::syncHeaderSort()
{
    const int s = header_->sortIndicatorSection();
    if (model_ && s >= 0 && s < model_->columnCount())
        SelectSortItem(captionOf(model_->columns().value(s)));
    else
        SelectSortItem({});
}

// Sorts ascending by the column with this caption. Hidden columns are searched too, because a
// grouped column may be hidden; of two equal captions the leftmost one wins.
void TFormPropertiesGridView::SortGridByColumn(const QString& Caption)
{
    if (Caption.isEmpty())
        return;
    int section = -1;
    for (int v = 0; model_ && v < header_->count() && section < 0; ++v) {
        const int s = header_->logicalIndex(v);
        if (captionOf(model_->columns().value(s)) == Caption)
            section = s;
    }
    if (section < 0)
        throw VornException(QStringLiteral("Unable to sort grid. Column with name \"") + Caption + QStringLiteral("\" not found."));
    // The header sends no signal when section and order stay the same, so the sort is then started
    // directly.
    if (header_->sortIndicatorSection() == section && header_->sortIndicatorOrder() == Qt::AscendingOrder)
        sortingChanged(section, Qt::AscendingOrder);
    else
        header_->setSortIndicator(section, Qt::AscendingOrder);
    SelectSortItem(Caption);
}

// Selects an entry without starting a sort. An empty or unknown caption gives -1, no selection.
// The index sent out refers to the items last sent by sortItemsChanged.
void TFormPropertiesGridView::SelectSortItem(const QString& Caption)
{
    FlagGuard guard(SortComboUpdating);
    const int index = Caption.isEmpty() ? -1 : cxComboSort->findText(Caption, Qt::MatchExactly | Qt::MatchCaseSensitive);
    cxComboSort->setCurrentIndex(index);
    emit sortItemSelected(index);
}

// Handles every change of the sort indicator, by a click or by code. In quick mode the rows are
// read again in the new order; otherwise the loaded rows are sorted in the list.
void TFormPropertiesGridView::sortingChanged(int section, Qt::SortOrder order)
{
    if (applyingLayout_ && !model_)
        return;
    // A sort that comes with a stored layout gets past this point: applyingLayout_ alone does not
    // stop it.
    if (!model_ || !DataModProperties || section < 0 || section >= model_->columnCount())
        return;
    FlagGuard guard(GridSortChanging);
    const QString column = model_->columns().value(section);
    if (QuickDataLoadMode) {
        if (!isPlainDataField(column)) {
            {
                // The header has already moved its arrow to the refused column, so it is put back
                // to the sort in force. Blocking the signal keeps this from calling the method
                // again.
                const QSignalBlocker block(header_);
                int old = model_->columnIndex(DataModProperties->gridSortField);
                header_->setSortIndicator(old, DataModProperties->gridSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
            }
            ShowError(QStringLiteral("Cannot sort on lookup fields in Data Load Mode Quick."));
            return;
        }
        GetGridSortField(DataModProperties->gridSortField, DataModProperties->gridSortDescending);
        // With the list closed the sort is only noted in the data module's fields.
        if (DataModProperties->isListOpen())
            DataModProperties->RefreshPropertiesQuery(false);
    } else {
        model_->setDisplaySort(column, order);
    }
    if (header_->sortIndicatorSection() >= 0)
        SelectSortItem(captionOf(column));
}

// Turns the sort indicator into a field and direction for the query.
void TFormPropertiesGridView::GetGridSortField(QString& FieldName, bool& Descending) const
{
    // Both results are reset first, so each early return means no sort: an empty name and
    // ascending.
    FieldName.clear();
    Descending = false;
    const int s = header_->sortIndicatorSection();
    if (!model_ || s < 0 || s >= model_->columnCount())
        return;
    const QString column = model_->columns().value(s);
    if (!isPlainDataField(column))
        return;
    FieldName = column;
    Descending = header_->sortIndicatorOrder() == Qt::DescendingOrder;
}

QList<int> TFormPropertiesGridView::GetDisplayedPropertyIDs() const
{
    return model_ ? model_->GetDisplayedPropertyIDs() : QList<int>();
}

void TFormPropertiesGridView::FillDataLoadedCombo()
{
    if (!DataModProperties)
        return;
    QStringList items;
    {
        // The guard must end before the call below, since SyncDataLoadedCombo returns at once
        // while comboFilling_ is set.
        FlagGuard guard(comboFilling_);
        items = DataModProperties->FillDataLoadedCombos();
        ComboDataLoaded->clear();
        ComboDataLoaded->addItems(items);
    }
    SyncDataLoadedCombo();
}

void TFormPropertiesGridView::SyncDataLoadedCombo()
{
    if (comboFilling_)
        return;
    FlagGuard guard(comboFilling_);
    // The saved filters may have changed since the items were put in.
    if (DataModProperties && DataModProperties->isConnected()) {
        const QStringList items = DataModProperties->FillDataLoadedCombos();
        // The entries are compared first, so the box is refilled only when they really differ.
        if (items != [this] {
                QStringList l;
                for (int i = 0; i < ComboDataLoaded->count(); ++i)
                    l << ComboDataLoaded->itemText(i);
                return l;
            }()) {
            ComboDataLoaded->clear();
            ComboDataLoaded->addItems(items);
        }
    }
    // Types 0 and 1 are the first two entries; for other types DataLoadedFilterID is itself the
    // position. Type 2 with filter 5 selects entry 5, or nothing if the box has just five entries.
    const int index = DataLoadedType == 0 ? 0 : (DataLoadedType == 1 ? 1 : DataLoadedFilterID);
    ComboDataLoaded->setCurrentIndex(index < ComboDataLoaded->count() ? index : -1);
}

void TFormPropertiesGridView::UpdatePropertyActions()
{
    if (!main_)
        return;
    const bool any = model_ && model_->rowCount() > 0;
    for (const char* name : {"ActionMatchProperty", "ActionHotlistProperty", "ActionSelectProperty", "ActionHideProperty"}) {
        QAction* a = main_->action(QString::fromLatin1(name));
        // Actions without the "wired" mark have not been connected to a command, so they are not
        // enabled here.
        if (a && a->property("wired").toBool())
            a->setEnabled(any);
    }
    main_->UpdatePrintAction();
}

void TFormPropertiesGridView::PostShowRecords()
{
    // Queued, so the view changes after the key press that asked for it has been handled. The call
    // is dropped if the main window is gone by then.
    if (main_)
        QMetaObject::invokeMethod(main_, [m = QPointer<TFormMain>(main_)] {
            if (m)
                m->ShowRecordView();
        }, Qt::QueuedConnection);
}

// ---- Filter ----

void TFormPropertiesGridView::setFilter(const GridFilter& filter)
{
    // Passes a new filter on to the list, the header's texts, the filter row and the status bar
    // together, so filter_ should be changed through this method.
    filter_ = filter;
    if (model_) {
        if (filter_.isEmpty())
            model_->clearColumnFilter();
        else
            model_->setColumnFilter(GridFilterAcceptor(filter_));
    }
    // Filters are kept by column name and turned into section numbers here. A column the list
    // lacks, or one without a typed pattern, gets no header text but stays in filter_.
    QHash<int, QString> texts;
    for (const auto& f : filter_.columns)
        if (!f.pattern.isEmpty() && sectionOf(f.column) >= 0)
            texts.insert(sectionOf(f.column), f.pattern);
    header_->setFilterTexts(texts);
    const QString text = filterText();
    FilterBox->setText(text.isEmpty() ? QStringLiteral("No filter") : text);
    FilterBox->setToolTip(text);
    FilterBoxClear->setEnabled(!filter_.isEmpty());
    if (main_ && model_)
        main_->UpdateStatusBar();
}

QString TFormPropertiesGridView::filterText() const
{
    return filter_.describe([this](const QString& c) { return captionOf(c); });
}

void TFormPropertiesGridView::filterEdited(int section, const QString& text)
{
    if (!model_)
        return;
    const QString column = model_->columns().value(section);
    GridColumnFilter f;
    // Starting from the column's present filter keeps whatever it holds besides the typed pattern.
    if (const GridColumnFilter* old = filter_.find(column))
        f = *old;
    f.column = column;
    // Text made up of spaces counts as no pattern.
    f.pattern = text.trimmed();
    GridFilter next = filter_;
    next.set(f);
    setFilter(next);
}

void TFormPropertiesGridView::showDropDown(int section, const QPoint& pos)
{
    if (!model_)
        return;
    const QString column = model_->columns().value(section);
    GridColumnFilter current;
    if (const GridColumnFilter* old = filter_.find(column))
        current = *old;
    current.column = column;
    const auto apply = [this](const GridColumnFilter& f) {
        // Reads filter_ when called and not when the drop-down opened, so it builds on the filter
        // in force at that moment and leaves other columns' filters alone.
        GridFilter next = filter_;
        next.set(f);
        setFilter(next);
    };
    const bool isDate = IsPropertyListDateColumn(column);
    // The list of months is worked out for date columns only; other columns pass an empty one.
    ExecGridFilterDropDown(this, pos, current, isDate, isDate ? GridFilterMonths(*model_, column) : QList<QDate>(),
                           GridFilterValues(*model_, column, kFilterValues), apply);
}

void TFormPropertiesGridView::showColumnMenu(const QPoint& pos)
{
    if (!model_)
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("QuickCustomization"));
    menu.setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; }"));
    // Beyond the last column the index is -1 and the name stays empty, so neither Group By nor
    // Ungroup is offered.
    const int at = header_->logicalIndexAt(header_->mapFromGlobal(pos));
    const QString column = at >= 0 ? model_->columns().value(at) : QString();
    if (!QuickDataLoadMode) {
        // The ID is not groupable.
        const bool grouped = groupColumns().contains(column, Qt::CaseInsensitive);
        if (!column.isEmpty() && column.compare(QLatin1String("PropertyID"), Qt::CaseInsensitive) != 0 && !grouped)
            menu.addAction(QStringLiteral("Group By This Column"), this, [this, column] { addGroupColumn(column); });
        if (grouped)
            menu.addAction(QStringLiteral("Ungroup"), this, [this, column] { removeGroupColumn(column); });
        if (!groupColumns().isEmpty()) {
            menu.addAction(QStringLiteral("Remove Grouping"), this, [this] { setGroupColumns({}); });
            menu.addAction(QStringLiteral("Expand All"), groups_, &GridGroupModel::expandAll);
            menu.addAction(QStringLiteral("Collapse All"), groups_, &GridGroupModel::collapseAll);
        }
    }
    menu.addAction(QStringLiteral("Customize..."), this, [this] { customize(false); });
    menu.addSeparator();
    for (int v = 0; v < header_->count(); ++v) {
        const int s = header_->logicalIndex(v);
        QAction* a = menu.addAction(captionOf(model_->columns().value(s)));
        a->setCheckable(true);
        a->setChecked(!header_->isSectionHidden(s));
        connect(a, &QAction::toggled, this, [this, s](bool on) {
            header_->setSectionHidden(s, !on);
            // A column shown at under 20 pixels would be hard to see or grab, so it gets 100; one
            // of 45 keeps its width.
            if (on && header_->sectionSize(s) < 20)
                header_->resizeSection(s, 100);
            FillSortCombo();
            syncHeaderSort();
        });
    }
    // At most 30 entries show at once; the rest scroll.
    const int rowHeight = menu.fontMetrics().height() + 8;
    // With a font 16 pixels high a row counts as 24, which limits the menu to 720 pixels.
    menu.setMaximumHeight(rowHeight * kQuickCustomizationRows);
    menu.exec(pos);
}

// ---- Exports and layouts ----

GridExportTable TFormPropertiesGridView::exportTable() const
{
    // Collects the visible columns from left to right. Fields, captions and the cells of each row
    // share the same order, so they match by position.
    GridExportTable t;
    if (!model_)
        return t;
    QList<int> sections;
    for (int v = 0; v < header_->count(); ++v) {
        const int s = header_->logicalIndex(v);
        if (header_->isSectionHidden(s))
            continue;
        sections << s;
        t.fields << model_->columns().value(s);
        t.captions << captionOf(model_->columns().value(s));
    }
    t.rows.reserve(model_->rowCount());
    // Rows are read from the list and not from the grouping model, so group rows are not exported.
    for (int r = 0; r < model_->rowCount(); ++r) {
        QStringList row;
        row.reserve(sections.size());
        for (int s : sections) {
            const QModelIndex i = model_->index(r, s);
            // Check columns show no text in the grid, so their value is written as a word; null
            // counts as False.
            if (isCheckColumn(model_->columns().value(s)))
                row << (i.data(Qt::EditRole).toInt() != 0 ? QStringLiteral("True") : QStringLiteral("False"));
            else
                row << i.data(Qt::DisplayRole).toString();
        }
        t.rows << row;
    }
    return t;
}

void TFormPropertiesGridView::writeGridText(const QString& FileName, const QString& TextDelimiter,
                                            const QString& FieldDelimiter) const
{
    QList<int> sections;
    for (int v = 0; model_ && v < header_->count(); ++v)
        if (!header_->isSectionHidden(header_->logicalIndex(v)))
            sections << header_->logicalIndex(v);
    // Without a list the writer is still called, with no columns and no rows.
    if (!model_) {
        WriteGridTextStream(FileName, {}, 0, {}, TextDelimiter, FieldDelimiter);
        return;
    }
    WritePropertyListText(*model_, sections, FileName, TextDelimiter, FieldDelimiter);
}

void TFormPropertiesGridView::applyLayoutText(const QString& filterText)
{
    setFilter(GridFilter::fromText(filterText));
}

void TFormPropertiesGridView::applyLayoutGrouping()
{
    // The group fields are passed through a property of the table, so the layout has to be applied
    // before this is called. In quick mode any stored grouping is ignored.
    setGroupColumns(QuickDataLoadMode ? QStringList() : tvProperties->property("gridGroupFields").toStringList());
}

void TFormPropertiesGridView::setGroupColumn(const QString& column)
{
    // Replaces all levels by this one column; an empty name removes the grouping.
    setGroupColumns(column.isEmpty() ? QStringList() : QStringList{column});
}

void TFormPropertiesGridView::setGroupColumns(const QStringList& columns)
{
    if (!model_)
        return;
    // Known columns by their list names, once each; the ID is not groupable.
    QStringList names;
    for (const QString& c : columns) {
        // Each name is replaced by the list's own spelling, and unknown ones drop out. With A and
        // B in the list, the input A, PropertyID, A, B leaves A, B.
        const QString name = sectionOf(c) >= 0 ? model_->columns().value(sectionOf(c)) : QString();
        if (!name.isEmpty() && name.compare(QLatin1String("PropertyID"), Qt::CaseInsensitive) != 0
            && !names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    // Both sides are checked because attachList clears the grouping model while the list may keep
    // its groups. Comparing the names alone would then leave the grid without group rows.
    if (names == model_->groupColumns() && groups_->levelCount() == names.size())
        return;
    QList<bool> byDate;
    QStringList captions;
    for (const QString& name : std::as_const(names)) {
        byDate << IsPropertyListDateColumn(name);
        captions << captionOf(name);
    }
    // The list is grouped first, as the labels made below read their text from it.
    model_->setDisplayGroups(names, byDate);
    if (names.isEmpty())
        groups_->setGrouping({});
    else
        groups_->setGrouping(int(names.size()), [this, captions](int row, int level) {
            return captions.value(level) + QStringLiteral(": ") + model_->groupText(row, level);
        });
    // The table carries the grouping as properties: the full list, and the first level by itself.
    // applyLayoutGrouping reads the full list back.
    tvProperties->setProperty("gridGroupFields", names);
    tvProperties->setProperty("gridGroupField", names.value(0));
    groupBox_->setGroups(captions);
    syncFromModel();
    // While a layout is applied the combo is left alone; the code applying it fills the combo at
    // the end.
    if (!applyingLayout_) {
        FillSortCombo();
        syncHeaderSort();
    }
    if (main_)
        main_->UpdateStatusBar();
    emit groupingChanged();
}

QStringList TFormPropertiesGridView::groupColumns() const
{
    return model_ ? model_->groupColumns() : QStringList();
}

QString TFormPropertiesGridView::groupColumn() const
{
    return groupColumns().value(0);
}

// Adds a group level or moves an existing one. A level below 0 or past the end puts the column
// last.
void TFormPropertiesGridView::addGroupColumn(const QString& column, int level)
{
    if (QuickDataLoadMode)
        return;
    QStringList columns = groupColumns();
    const int at = int(columns.indexOf(column));
    if (at >= 0) {
        columns.removeAt(at);
        // The level was counted before the column was taken out. With A, B, C grouped, A dropped
        // at level 2 leaves B, C and goes in at 1, giving B, A, C.
        if (level > at)
            --level;
    }
    if (level < 0 || level > columns.size())
        level = int(columns.size());
    columns.insert(level, column);
    setGroupColumns(columns);
}

void TFormPropertiesGridView::removeGroupColumn(const QString& column)
{
    QStringList columns = groupColumns();
    columns.removeIf([&](const QString& c) { return c.compare(column, Qt::CaseInsensitive) == 0; });
    setGroupColumns(columns);
}

// Gives the table row of a list row, or -1 when the grouping model has no valid index for it.
int TFormPropertiesGridView::viewRowOf(int listRow) const
{
    if (!model_)
        return -1;
    const QModelIndex i = groups_->mapFromSource(model_->index(listRow, 0));
    return i.isValid() ? i.row() : -1;
}

int TFormPropertiesGridView::listRowOf(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid() || !model_)
        return -1;
    // Indexes of the grouping model are mapped back; one that comes from the list itself is used
    // as it is.
    const QModelIndex src = viewIndex.model() == groups_ ? groups_->mapToSource(viewIndex) : viewIndex;
    return src.isValid() ? src.row() : -1;
}

void TFormPropertiesGridView::customize(bool withInformation)
{
    if (withInformation)
        ShowMessage(GridCustomizeWindow::Information);
    // Only one such window is open for a view at a time; a second request brings it to the front.
    if (auto* open = findChild<GridCustomizeWindow*>()) {
        open->raise();
        return;
    }
    // Only the grid's own columns are offered, by their captions; the list's key
    // columns behind the lookups (AgeID, MarketID, ...) are no columns of the grid.
    auto* w = new GridCustomizeWindow(
        tvProperties,
        [this](int s) {
            const QString field = model_ ? model_->columns().value(s) : QString();
            return designColumn(field) ? captionOf(field) : QString();
        },
        this);
    connect(w, &GridCustomizeWindow::columnsChanged, this, [this] {
        FillSortCombo();
        syncHeaderSort();
    });
    // Placed near the upper right corner of the view: 900 wide with a window of 300 gives x 580.
    // In a narrow view x stops at 0 instead of going negative.
    w->move(mapToGlobal(QPoint(std::max(0, width() - w->width() - 20), 40)));
    w->show();
}

void TFormPropertiesGridView::restoreLayout()
{
    if (!model_)
        return;
    const auto settings = OpenUserSettings();
    const GridLayout layout = storedLayout_.read(*settings, kLayoutKey);
    // With no stored columns the arrangement made by applyDesign stays.
    if (layout.columns.isEmpty())
        return;
    FlagGuard guard(applyingLayout_);
    // The grouping comes after the layout, because it is read from the table's property, and its
    // change of rows then works on the filtered list.
    ApplyGridLayout(tvProperties, layout);
    applyLayoutText(layout.filter);
    applyLayoutGrouping();
}

GridLayout TFormPropertiesGridView::currentLayout() const
{
    GridLayout layout = GridLayoutOfView(tvProperties);
    // The table knows widths, order and sort but not the filter, so that is added from filter_.
    layout.filter = filter_.toText();
    return layout;
}

void TFormPropertiesGridView::storeLayout() const
{
    // If no columns were ever built there is no layout to keep, and writing one would replace the
    // user's stored layout with an empty one.
    if (appliedColumns_.isEmpty())
        return;
    const auto settings = OpenUserSettings();
    storeLayout(*settings);
    SyncSettings(*settings);
}

void TFormPropertiesGridView::storeLayout(QSettings& settings) const
{
    if (appliedColumns_.isEmpty())
        return;
    // Once the list has closed the header has no columns to read, so the layout saved just before
    // the reset is written.
    const GridLayout layout = model_ && model_->columnCount() > 0 ? currentLayout() : lastLayout_;
    storedLayout_.store(settings, kLayoutKey, layout);
}

void TFormPropertiesGridView::resetLayout()
{
    // The default layout is read before anything is changed, so an exception here leaves the grid
    // as it was.
    const GridLayout layout = ReadDefaultGridLayout(GridsFolder + DefaultPropertiesGridLayout);
    {
        FlagGuard guard(applyingLayout_);
        const QSignalBlocker block(header_);
        // The old sort is taken out of the header and the list separately, as the blocked signal
        // does not reach the list. Otherwise it could outlast a default layout that has no sort.
        header_->setSortIndicator(-1, Qt::AscendingOrder);
    }
    if (model_)
        model_->clearDisplaySort();
    ApplyGridLayout(tvProperties, layout);
    applyLayoutText(layout.filter);
    applyLayoutGrouping();
    FillSortCombo();
    syncHeaderSort();
}

void TFormPropertiesGridView::loadLayoutFromFile()
{
    const QVariant before = tvProperties->property("gridFilter");
    // The property is emptied to serve as a marker. If it is still invalid after the call no
    // layout was loaded, so the former value goes back and the grid stays unchanged.
    tvProperties->setProperty("gridFilter", QVariant());
    LoadGridLayout(tvProperties, QStringLiteral("vpgrid"));
    if (!tvProperties->property("gridFilter").isValid()) {
        tvProperties->setProperty("gridFilter", before);   // cancelled
        return;
    }
    applyLayoutText(tvProperties->property("gridFilter").toString());
    applyLayoutGrouping();
    FillSortCombo();
    syncHeaderSort();
}

void TFormPropertiesGridView::saveLayoutToFile()
{
    SaveGridLayout(tvProperties, QStringLiteral("vpgrid"));
}

bool TFormPropertiesGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tvProperties && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            // Enter opens the record view. Returning true keeps the key from the table; other keys
            // go on to it.
            PostShowRecords();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Main window commands ----

namespace {
// Runs a menu command and shows its errors, because an exception must not pass out of a slot into
// Qt's event loop. A silent abort ends the command without a message.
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

// Asks for the file to write and returns an empty string when the user cancels. The suffix is
// added if the user types a name without one.
QString chooseExportFile(QWidget* parent, const QString& filter, const QString& ext)
{
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(ext);
    dialog.selectFile(QStringLiteral("Unnamed"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
} // namespace

// Connects the grid's commands to the main window's actions. Call it once per view: a second call
// would connect each action again and run its command twice.
void TFormPropertiesGridView::connectMainCommands()
{
    if (!main_)
        return;
    const auto wire = [this](const char* name, auto&& fn) {
        QAction* a = main_->action(QString::fromLatin1(name));
        // A name the main window does not know is skipped, so its command is simply not available.
        if (!a)
            return;
        a->setEnabled(true);
        // This mark is what UpdatePropertyActions looks for before it enables an action.
        a->setProperty("wired", true);
        connect(a, &QAction::triggered, this, [fn] { guarded(fn); });
    };
    wire("ActionCustomizePropertiesGrid", [this] {
        // The grid is shown first, because the customize window is placed relative to it.
        main_->ShowGridView();
        customize();
    });
    wire("ActionResetPropertiesGrid", [this] {
        if (AskQuestion(QStringLiteral("Are you sure you want to reset the properties grid to the default layout?"),
                        PromptYes | PromptNo, PromptYes, PromptKind::Warning)
            == PromptYes)
            resetLayout();
    });
    wire("ActionEditSearchFilters", [this] {
        {
            // The inner scope destroys the dialog before the boxes are filled again.
            TFormEditSearchFilters dialog(main_);
            dialog.exec();
        }
        // The data-loaded boxes show the filters as they are now.
        FillDataLoadedCombo();
    });
    wire("ActionLoadGridFromFile", [this] { loadLayoutFromFile(); });
    wire("ActionSaveGridToFile", [this] { saveLayoutToFile(); });
    wire("To Text...", [this] {
        TFormExportGridToText dialog(main_);
        dialog.ExportContacts = false;
        dialog.exec();
    });
    wire("To HTML...", [this] {
        // The file is chosen first, so cancelling skips the work of collecting all the rows.
        const QString file = chooseExportFile(main_, QStringLiteral("HTML file (*.html)"), QStringLiteral("html"));
        if (!file.isEmpty())
            SaveTextFile(file, GridHtml(exportTable(), QStringLiteral("Properties")), true);
    });
    wire("To Excel...", [this] {
        const QString file = chooseExportFile(main_, QStringLiteral("Excel file (*.xls)"), QStringLiteral("xls"));
        if (!file.isEmpty())
            SaveTextFile(file, GridSpreadsheetML(exportTable(), QStringLiteral("Properties")), true);
    });
}
