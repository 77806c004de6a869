/*
 * Builds the widget that shows the current property on ten tabs and passes edits back to the data
 * module's datasets. Plain fields are tied to QueryEditProperty by a DatasetBinder while the tabs
 * are built; contact names, radio pairs, pictures and the status banner are filled by hand when
 * dataset signals arrive. The constructor creates the widgets and then calls Loaded, which
 * connects the signals and opens the queries, or shows an error when there is no connection.
 * Dialogs are reached through the functions in recordViewHooks(), which may be unset and are
 * tested before use. A few boolean flags keep changes made by the program from being handled as
 * choices of the user.
 */
#include "FrmPropertiesRecordView.h"

#include "VornIO.h"

#include "BundledIcon.h"
#include "ButtonEdit.h"
#include "DataGrid.h"
#include "DatasetBinder.h"
#include "DatasetTableModel.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmPropertiesGridView.h"
#include "Globals.h"
#include "ImgUtils.h"
#include "KeyboardAccess.h"
#include "PromptService.h"
#include "PropertyEvents.h"
#include "PropertyImages.h"
#include "PropertyListQuery.h"
#include "PropertyRecordEdits.h"
#include "RecordViewQueries.h"
#include "VornException.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Set by the constructor. As a QPointer it turns null when the view is destroyed, so code that
// outlives the view can test it.
QPointer<TFormPropertiesRecordView> FormPropertiesRecordView;

// One shared set of hooks, created at the first call, which makes it usable during static
// initialisation as well. It is returned by reference so that other parts can fill it in; the view
// reads a hook at the moment it needs it, so a hook may be set after the view is built.
RecordViewHooks& recordViewHooks()
{
    static RecordViewHooks hooks;
    return hooks;
}

namespace {

// The minimum of the date boxes made by dateEdit. A box that stands on this date shows its special
// text, a space, and so looks empty.
const QDate NullDate(1752, 9, 14);

// A label that reports clicks (the pictures and the status banner).
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    // May stay empty; a click is then handled as in a plain QLabel.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Acts like a button: the release counts only when it is the left one and the pointer is
        // still inside the label, so dragging off before letting go cancels the click.
        if (e->button() == Qt::LeftButton && onClick && rect().contains(e->position().toPoint()))
            onClick();
        QLabel::mouseReleaseEvent(e);
    }
};

// Rows of "label: control" in a grid, two label/control pairs per row when asked.
class Rows {
public:
    // The grid is borrowed, not owned. Rows are handed out from 0 downwards, so anything placed in
    // the grid by hand must go at row() or below, or it lands on a row already used.
    explicit Rows(QGridLayout* grid) : grid_(grid) {}
    // The label goes in column 0 and the control in column 1, where span widens the control alone.
    // Neither gets a parent here: Qt assigns it when the layout is installed on a widget. The
    // buddy link lets a mnemonic in the caption focus the control.
    QLabel* add(const QString& caption, QWidget* control, int span = 1)
    {
        auto* label = new QLabel(caption);
        label->setBuddy(control);
        grid_->addWidget(label, row_, 0);
        grid_->addWidget(control, row_, 1, 1, span);
        ++row_;
        return label;
    }
    void addWidget(QWidget* w, int span = 2)
    {
        grid_->addWidget(w, row_++, 0, 1, span);
    }
    // The next free row. Placing a widget there by hand does not advance the counter, so a second
    // one needs row() + 1, as the agency radio buttons do.
    int row() const { return row_; }

private:
    QGridLayout* grid_;
    int row_ = 0;
};

// Makes a date box that can look empty: QDateEdit shows its special text in place of the minimum
// date. The text is a space because an empty special text would switch the feature off and the
// minimum date itself would appear.
QDateEdit* dateEdit()
{
    auto* e = new QDateEdit;
    e->setCalendarPopup(true);
    e->setMinimumDate(NullDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    return e;
}

// Shared by the room counts and the custom numbers. QSpinBox clamps to its range, so a value below
// 0 is shown as 0 and one above 10000 as 10000.
QSpinBox* spin()
{
    auto* s = new QSpinBox;
    s->setRange(0, 10000);
    return s;
}

// Looks up the contact whose ID the property holds in idField, and gives an empty text without a
// query when there is no current property or the field is null. Otherwise it asks the database, so
// updateContactTexts, which calls it for six fields, can cost six queries a time.
QString contactName(TDataMod* dm, const QString& idField)
{
    Dataset* p = dm->QueryEditProperty;
    if (!p->isOpen() || p->currentRow() < 0 || p->isNull(idField))
        return {};
    return dm->GetSQLStringValue(QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = :ID"),
                                 {{QStringLiteral("ID"), p->asInt(idField)}});
}

// Reads the field from the current row, which need not be the first. A null or closed dataset, no
// current row or an unknown field gives an empty text, so callers need no checks of their own.
QString firstValue(Dataset* q, const QString& field)
{
    return q && q->isOpen() && q->currentRow() >= 0 && q->hasField(field) ? q->asString(field) : QString();
}

// The picture of a file fitted into a square box; a null pixmap when there is none.
QPixmap fittedPicture(const QString& file, int box)
{
    // An empty path, a missing file and a folder end here, before the image loader is tried.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    try {
        // One box size is asked for, so the first image is the one wanted. An exception from the
        // loader ends in the same null pixmap as a missing file, which leaves the label blank.
        const QList<QImage> images = LoadImageBoxes(file, {QSize(box, box)});
        if (!images.isEmpty() && !images.first().isNull())
            return QPixmap::fromImage(images.first());
    } catch (const std::exception&) {
        // Not a picture: the box stays empty.
    }
    return {};
}

} // namespace

// The actions function turns a name into an action of the main window. DataMod may be null; the
// widgets are then still built, but without bindings, and Loaded shows the connection error. The
// order matters: the binder comes before the pages that use it, and Loaded comes last because it
// touches widgets from the pages and the bars.
TFormPropertiesRecordView::TFormPropertiesRecordView(QWidget* parent, std::function<QAction*(const QString&)> actions)
    : QWidget(parent), actions_(std::move(actions)), dm_(DataMod)
{
    setObjectName(QStringLiteral("FormPropertiesRecordView"));
    FormPropertiesRecordView = this;
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 0);
    l->setSpacing(4);
    buildTop();
    l->addWidget(panelTop_);

    pageControl_ = new QTabWidget(this);
    pageControl_->setObjectName(QStringLiteral("PageControl"));
    // Must exist before the build functions run, because they bind a control as soon as they
    // create it. It is made only when dm_ is set, so code that has checked binder_ may use dm_
    // without another check.
    if (dm_)
        binder_ = new DatasetBinder(dm_->QueryEditProperty, this);
    // The bare page is kept beside its scroll area because minimumSizeHint measures it; a scroll
    // area's own hint does not tell how much room the fields need.
    mainPage_ = buildMain();
    // The order of the addTab calls fixes the tab indexes. TabMain selects a page by index and
    // tabChanged passes the index to OpenRecordViewQueries, so moving or inserting a tab means
    // changing those too.
    pageControl_->addTab(scrollable(mainPage_), QStringLiteral("Main"));
    pageControl_->addTab(scrollable(buildDetails()), QStringLiteral("Details"));
    pageControl_->addTab(scrollable(buildDescription()), QStringLiteral("Description"));
    pageControl_->addTab(buildImages(), QStringLiteral("Images"));
    pageControl_->addTab(buildRooms(), QStringLiteral("Rooms"));
    pageControl_->addTab(buildFeatures(), QStringLiteral("Features"));
    pageControl_->addTab(buildEvents(), QStringLiteral("Events"));
    pageControl_->addTab(scrollable(buildSale()), QStringLiteral("Sale"));
    pageControl_->addTab(buildCustom(), QStringLiteral("Custom"));
    pageControl_->addTab(buildJotter(), QStringLiteral("Jotter"));
    l->addWidget(pageControl_, 1);

    // Takes the place of the tabs when there is no property to show. It sits in the same layout
    // with the same stretch, and ShowRecordMessage and HideRecordMessage show one of the two and
    // hide the other.
    messagePanel_ = new QWidget(this);
    auto* ml = new QVBoxLayout(messagePanel_);
    labelMessage_ = new QLabel(messagePanel_);
    labelMessage_->setObjectName(QStringLiteral("LabelMessage"));
    labelMessage_->setStyleSheet(QStringLiteral("font-family: Tahoma; font-size: 21px;"));
    labelMessage_->setAlignment(Qt::AlignCenter);
    labelMessage_->setWordWrap(true);
    labelMessageSmall_ = new QLabel(messagePanel_);
    labelMessageSmall_->setObjectName(QStringLiteral("LabelMessageSmall"));
    labelMessageSmall_->setAlignment(Qt::AlignCenter);
    labelMessageSmall_->setWordWrap(true);
    ml->addStretch(1);
    ml->addWidget(labelMessage_);
    ml->addWidget(labelMessageSmall_);
    ml->addStretch(2);
    messagePanel_->hide();
    l->addWidget(messagePanel_, 1);

    // Creates both bars. The navigation bar is then found by its object name, here and in Loaded,
    // so that name must not change in one place alone.
    buildToolbar();
    // The navigation keeps its own bar: a narrow view folds the commands, never First to Last.
    auto* bars = new QHBoxLayout;
    bars->setSpacing(0);
    bars->addWidget(toolbar_, 1);
    bars->addWidget(findChild<QToolBar*>(QStringLiteral("TBXToolbarNavigation")));
    l->addLayout(bars);
    // Small windows scroll the tab pages; the main window grows to the
    // wanted size when it can (minimumSizeHint). The least height keeps the
    // tabs, a few fields and the bars in view on a small screen.
    setMinimumSize(420, 200);
    // Connected after the tabs are added, because adding the first one already changes the current
    // tab and would call tabChanged on a view that is half built.
    connect(pageControl_, &QTabWidget::currentChanged, this, [this](int i) { run([this, i] { tabChanged(i); }); });
    // Called once the pages and bars are in the layout; controls added after this point are not
    // covered by it.
    SetTabOrderByLayout(this);
    Loaded();
}

// The provider set in buildEvents captures this view. It is cleared so that a later caller does
// not reach a destroyed object.
TFormPropertiesRecordView::~TFormPropertiesRecordView()
{
    displayedEventIDsProvider() = nullptr;
}

// The common way in for commands started by buttons, boxes and tabs. Their handlers run inside
// Qt's event loop, so work that may throw is passed to RunShowingErrors as a function instead of
// being called directly.
void TFormPropertiesRecordView::run(const std::function<void()>& command)
{
    RunShowingErrors(command);
}

// Without DataModProperties there is nothing to ask, and the property counts as present. Callers
// that go on to use the database check dm_ themselves.
bool TFormPropertiesRecordView::propertyStillThere() const
{
    return !DataModProperties || DataModProperties->CurrentPropertyStillExists();
}

bool TFormPropertiesRecordView::entryStillThere(OrderedTable table) const
{
    // The property first: a row gone with its property refreshes the property list.
    return dm_ && propertyStillThere() && CurrentEntryStillExists(*dm_, table);
}

// Moving forward from the last field of a page goes to the tab bar, where the arrow keys can
// change the page, instead of to the bars below. Moving backward, and any step that stays inside
// the page, is left to QWidget.
bool TFormPropertiesRecordView::focusNextPrevChild(bool next)
{
    QWidget* focus = QApplication::focusWidget();
    QWidget* page = pageControl_->currentWidget();
    if (next && focus && page && page->isAncestorOf(focus)) {
        // Walks Qt's circular focus chain to the widget Tab would reach: visible, enabled and
        // accepting Tab. The test against focus ends the loop when the chain comes round without
        // finding another.
        QWidget* w = focus->nextInFocusChain();
        while (w != focus && !(w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)))
            w = w->nextInFocusChain();
        // Steps in only when the next stop lies outside the page; returning true tells Qt that the
        // focus has been moved.
        if (w != focus && !page->isAncestorOf(w)) {
            pageControl_->tabBar()->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

// Null when no lookup function was given or when it knows no such name, so callers test the result
// before using it.
QAction* TFormPropertiesRecordView::mainAction(const QString& name) const
{
    return actions_ ? actions_(name) : nullptr;
}

// These four lookups give null for an unknown name. They use value(), which leaves the container
// as it is, while the [] used elsewhere would insert a null entry for a misspelt name.
QRadioButton* TFormPropertiesRecordView::radio(const QString& name) const { return radios_.value(name); }
ButtonEdit* TFormPropertiesRecordView::buttonEdit(const QString& name) const { return buttonEdits_.value(name); }
QPushButton* TFormPropertiesRecordView::button(const QString& name) const { return buttons_.value(name); }
QAction* TFormPropertiesRecordView::viewAction(const QString& name) const { return viewActions_.value(name); }

// The field name also becomes the object name, so it must be a field of QueryEditProperty. Without
// a binder the line is still created, just not connected to data.
QLineEdit* TFormPropertiesRecordView::addLine(QWidget* parent, const QString& field)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(field);
    if (binder_)
        binder_->bind(e, field);
    return e;
}

// ---- Building ----

void TFormPropertiesRecordView::buildTop()
{
    panelTop_ = new QWidget(this);
    panelTop_->setObjectName(QStringLiteral("PanelTop"));
    auto* l = new QHBoxLayout(panelTop_);
    l->setContentsMargins(0, 0, 0, 0);
    comboDataLoaded_ = new QComboBox(panelTop_);
    comboDataLoaded_->setObjectName(QStringLiteral("ComboDataLoaded"));
    // The box grows with its longest item, and the minimum of 16 characters keeps it a usable
    // width before the items are loaded.
    comboDataLoaded_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    comboDataLoaded_->setMinimumContentsLength(16);
    comboSort_ = new QComboBox(panelTop_);
    comboSort_->setObjectName(QStringLiteral("cxComboSort"));
    comboSort_->setMaxVisibleItems(16);
    comboSort_->setMinimumContentsLength(16);
    comboSort_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* dataLabel = new QLabel(QStringLiteral("Data loaded:"), panelTop_);
    dataLabel->setBuddy(comboDataLoaded_);
    auto* sortLabel = new QLabel(QStringLiteral("Sort by:"), panelTop_);
    sortLabel->setBuddy(comboSort_);
    l->addWidget(dataLabel);
    l->addWidget(comboDataLoaded_);
    l->addSpacing(12);
    l->addWidget(sortLabel);
    l->addWidget(comboSort_);
    l->addStretch(1);

    // activated is sent for a choice the user makes, not for setCurrentIndex, so
    // SyncDataLoadedCombo can select an item without loading the list again.
    connect(comboDataLoaded_, &QComboBox::activated, this, [this](int index) {
        run([this, index] {
            if (!DataModProperties || comboUpdating_)
                return;
            // The type is set first because the steps after it depend on it: DataLoadedType
            // decides about the search panel, the grid's box copies the new choice, and the list
            // is reloaded last.
            DataModProperties->SetDataLoadedType(index, comboDataLoaded_->itemText(index));
            if (DataLoadedType == DataLoadedSearchResults)
                emit searchPanelWanted();
            if (FormPropertiesGridView)
                FormPropertiesGridView->SyncDataLoadedCombo();
            DataModProperties->RefreshPropertiesQuery(true);
        });
    });
    connect(comboSort_, &QComboBox::activated, this, [this](int index) {
        run([this, index] {
            // Any of the three flags means that a sort box or the grid's sorting is being changed
            // by the program. Sorting again from here would start the grid's handler a second
            // time.
            if (sortUpdating_ || SortComboUpdating || GridSortChanging || !DataModProperties || index < 0)
                return;
            // The grid sorts the list both views show; without it the list sorts itself.
            if (FormPropertiesGridView)
                FormPropertiesGridView->SortGridByColumn(comboSort_->itemText(index));
            else
                DataModProperties->list()->setDisplaySort(comboSort_->itemData(index).toString(), Qt::AscendingOrder);
            // Sorting moves the current property to another position, so it may have become the
            // first or the last, or stopped being so.
            UpdateNavigationActions();
        });
    });
}

// The fields and the agency box stand on the left, the picture and the notes on the right. The ID,
// the negotiator, the radio pair and the picture are not bound; other methods of the view fill
// them.
QWidget* TFormPropertiesRecordView::buildMain()
{
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    auto* grid = new QGridLayout;
    Rows rows(grid);
    idEdit_ = new QLineEdit(page);
    idEdit_->setObjectName(QStringLiteral("EditPropertyID"));
    // Filled from the current property's ID by Loaded and by the currentPropertyChanged handler.
    // It is not a bound field, so it cannot be edited.
    idEdit_->setReadOnly(true);
    idEdit_->setMaximumWidth(100);
    rows.add(QStringLiteral("ID:"), idEdit_);
    rows.add(QStringLiteral("Caption:"), addLine(page, QStringLiteral("Caption")));
    auto* price = new QLineEdit(page);
    price->setObjectName(QStringLiteral("Price"));
    if (binder_)
        binder_->bindCurrency(price, QStringLiteral("Price"));
    rows.add(QStringLiteral("Price:"), price);
    // One row for each lookup box: the property field that stores the key, the dataset that lists
    // the choices, and that dataset's key and display fields. The "Type:" box, for instance,
    // stores PropertyTypeID and shows PropertyType.
    struct Lookup {
        const char* caption;
        const char* field;
        Dataset* list;
        const char* key;
        const char* display;
    };
    const Lookup lookups[] = {
        {"Price type:", "PriceTypeID", dm_ ? dm_->QueryPriceTypes : nullptr, "PriceTypeID", "PriceType"},
        {"Type:", "PropertyTypeID", dm_ ? dm_->QueryPropertyTypes : nullptr, "PropertyTypeID", "PropertyType"},
        {"Location:", "LocationID", dm_ ? dm_->QueryLocations : nullptr, "LocationID", "Location"},
        {"Market:", "MarketID", dm_ ? dm_->QueryMarkets : nullptr, "MarketID", "Market"},
        {"Status:", "PropertyStatusID", dm_ ? dm_->QueryPropertyStatuses : nullptr, "PropertyStatusID", "PropertyStatus"},
        {"Age:", "AgeID", dm_ ? dm_->QueryAges : nullptr, "AgeID", "Age"},
    };
    // The array lives only during this call. The texts are string literals, and the captions and
    // names are copied into Qt strings, so nothing keeps a pointer to a table row.
    for (const Lookup& lk : lookups) {
        auto* combo = new QComboBox(page);
        combo->setObjectName(QLatin1String(lk.field));
        // Without a binder or a list the box is still added, empty, so the rows below it stay
        // where they are.
        if (binder_ && lk.list)
            binder_->bind(combo, QLatin1String(lk.field), lk.list, QLatin1String(lk.key), QLatin1String(lk.display));
        rows.add(QLatin1String(lk.caption), combo);
    }
    auto* promote = new QCheckBox(QStringLiteral("&Promote"), page);
    promote->setProperty("givenMnemonic", true);   // its letter comes before the menus'
    promote->setObjectName(QStringLiteral("Promote"));
    if (binder_)
        binder_->bind(promote, QStringLiteral("Promote"));
    // Placed by hand at the next free row: three fields use rows 0 to 2 and six lookups 3 to 8,
    // which puts it at row 9 under the controls. The counter does not advance, so nothing else may
    // be added through rows after this.
    grid->addWidget(promote, rows.row(), 1);
    grid->setColumnStretch(1, 1);
    left->addLayout(grid);

    auto* agency = new QGroupBox(QStringLiteral("Agency"), page);
    auto* ag = new QGridLayout(agency);
    Rows arows(ag);
    auto* branch = new QComboBox(agency);
    branch->setObjectName(QStringLiteral("BranchID"));
    if (binder_)
        binder_->bind(branch, QStringLiteral("BranchID"), dm_->QueryBranches, QStringLiteral("BranchID"), QStringLiteral("BranchName"));
    arows.add(QStringLiteral("Branch:"), branch, 2);
    auto* received = dateEdit();
    received->setObjectName(QStringLiteral("Received"));
    if (binder_)
        binder_->bind(received, QStringLiteral("Received"));
    arows.add(QStringLiteral("Received:"), received, 2);
    auto* method = new QComboBox(agency);
    method->setObjectName(QStringLiteral("SaleMethodID"));
    if (binder_)
        binder_->bind(method, QStringLiteral("SaleMethodID"), dm_->QuerySaleMethods, QStringLiteral("SaleMethodID"), QStringLiteral("SaleMethod"));
    arows.add(QStringLiteral("Sale method:"), method, 2);
    auto* negotiator = new ButtonEdit(agency);
    negotiator->setObjectName(QStringLiteral("Negotiator"));
    // The name is the key for the whole contact mechanism: pickContact finds its table row by it
    // and updateContactTexts finds the edit by it. A button edit that is created but not
    // registered would not be filled or enabled.
    buttonEdits_.insert(QStringLiteral("Negotiator"), negotiator);
    arows.add(QStringLiteral("Negotiator:"), negotiator, 2);
    auto* expiry = dateEdit();
    expiry->setObjectName(QStringLiteral("ExpiryDate"));
    if (binder_)
        binder_->bind(expiry, QStringLiteral("ExpiryDate"));
    arows.add(QStringLiteral("Expiry date:"), expiry, 2);
    auto* exclusive = new QRadioButton(QStringLiteral("Exclusive agency"), agency);
    auto* joint = new QRadioButton(QStringLiteral("Joint agents:"), agency);
    auto* group = new QButtonGroup(agency);
    group->addButton(exclusive);
    group->addButton(joint);
    radios_.insert(QStringLiteral("Exclusive"), exclusive);
    radios_.insert(QStringLiteral("Joint"), joint);
    // Kept as a member because its enabled state follows the radio pair, both when a record is
    // shown and when the user clicks.
    jointAgents_ = addLine(agency, QStringLiteral("JointAgents"));
    // Five rows are taken, 0 to 4, so the exclusive choice stands at row 5 across three columns,
    // and the joint choice at row 6 with its text beside it.
    ag->addWidget(exclusive, arows.row(), 0, 1, 3);
    ag->addWidget(joint, arows.row() + 1, 0);
    ag->addWidget(jointAgents_, arows.row() + 1, 1, 1, 2);
    ag->setColumnStretch(1, 1);
    left->addWidget(agency);
    left->addStretch(1);
    outer->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    auto* pictureBox = new QWidget(page);
    // 100 pixels at 96 dpi, scaled to the screen with integer division: 125 at 120 dpi, 150 at
    // 144. updatePictures repeats the formula to size the pixmap, so both must change together.
    // The holder is two pixels larger because the picture starts at (1, 1).
    const int box = 100 * logicalDpiX() / 96;
    pictureBox->setFixedSize(box + 2, box + 2);
    auto* image = new ClickLabel(pictureBox);
    image->setObjectName(QStringLiteral("ImageMain"));
    image->setGeometry(1, 1, box, box);
    image->setAlignment(Qt::AlignCenter);
    image->setFrameShape(QFrame::Panel);
    image->setFrameShadow(QFrame::Sunken);
    image->setCursor(Qt::PointingHandCursor);
    image->setToolTip(QStringLiteral("Click to view image"));
    imageMain_ = image;
    // A sibling of the picture in the same holder, not part of a layout, so it can lie over the
    // image. Its background is transparent and it has room for two wrapped lines. It stays hidden
    // until UpdateStatusBanner has a text for it.
    auto* status = new ClickLabel(pictureBox);
    status->setObjectName(QStringLiteral("LabelStatus"));
    status->setAlignment(Qt::AlignCenter);
    status->setWordWrap(true);
    status->setAttribute(Qt::WA_TranslucentBackground);
    status->setStyleSheet(QStringLiteral("color: red; font-family: Tahoma; font-size: 12px; font-weight: bold; background: transparent;"));
    status->setGeometry(1, 6, box, 2 * status->fontMetrics().height());   // 5 pixels below the picture's top
    status->setCursor(Qt::PointingHandCursor);
    status->hide();
    labelStatus_ = status;
    // Shared by the picture and the banner, because the banner covers part of the picture and
    // takes the clicks that fall on it. With no picture or a missing file, viewImageFile returns
    // without opening anything.
    const auto viewMain = [this] {
        run([this] {
            if (dm_ && dm_->QueryMainImage->isOpen())
                viewImageFile(GetPropertyImagePath(firstValue(dm_->QueryMainImage, QStringLiteral("ImageFileName"))));
        });
    };
    image->onClick = viewMain;
    status->onClick = viewMain;
    right->addWidget(pictureBox, 0, Qt::AlignHCenter);
    auto* notesLabel = new QLabel(QStringLiteral("Notes:"), page);
    auto* notes = new QPlainTextEdit(page);
    notes->setObjectName(QStringLiteral("cxDBMemoNotes"));
    // Tab leaves the memo instead of typing a tab character, so the keyboard can get past it to
    // the next field.
    notes->setTabChangesFocus(true);
    notesLabel->setBuddy(notes);
    if (binder_)
        binder_->bind(notes, QStringLiteral("Notes"));
    right->addWidget(notesLabel);
    right->addWidget(notes, 1);
    outer->addLayout(right, 2);

    // clicked follows the user's action, while toggled would also follow the setChecked calls in
    // UpdatePropertyControls and write the displayed choice back to the record.
    connect(exclusive, &QRadioButton::clicked, this, [this] { radioClicked(QStringLiteral("Exclusive")); });
    connect(joint, &QRadioButton::clicked, this, [this] { radioClicked(QStringLiteral("Joint")); });
    connect(negotiator, &ButtonEdit::buttonClicked, this, [this] { pickContact(QStringLiteral("Negotiator")); });
    return page;
}

QWidget* TFormPropertiesRecordView::buildDetails()
{
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    // Builds one contact box. The tuples hold the name, caption and tooltip of each contact; the
    // name also keys buttonEdits_, pickContact and showDetails, and with "Details" added it keys
    // the button. The number is the index in firmLabels_: 0 for the owner's legal representative,
    // 1 for the purchaser's.
    const auto contactGroup = [&](const QString& title, const QList<std::tuple<QString, QString, QString>>& edits, int firm) {
        auto* group = new QGroupBox(title, page);
        auto* g = new QGridLayout(group);
        int row = 0;
        for (const auto& [name, caption, hint] : edits) {
            auto* edit = new ButtonEdit(group);
            edit->setObjectName(name);
            buttonEdits_.insert(name, edit);
            auto* details = new QPushButton(QStringLiteral("Details..."), group);
            details->setObjectName(name + QStringLiteral("Details"));
            details->setToolTip(hint);
            buttons_.insert(name + QStringLiteral("Details"), details);
            auto* label = new QLabel(caption, group);
            label->setBuddy(edit);
            g->addWidget(label, row, 0);
            g->addWidget(edit, row, 1);
            g->addWidget(details, row, 2);
            ++row;
            // The name is captured by value because the handlers run long after the list it came
            // from is gone.
            connect(edit, &ButtonEdit::buttonClicked, this, [this, name] { pickContact(name); });
            connect(details, &QPushButton::clicked, this, [this, name] { showDetails(name); });
        }
        auto* firmText = new QLabel(group);
        firmText->setObjectName(firm == 0 ? QStringLiteral("SolicitorFirm") : QStringLiteral("PurchaserSolicitorFirm"));
        firmText->setFrameShape(QFrame::StyledPanel);
        // The firm is a label, not an edit, as it comes from the legal representative's query; its
        // text can still be selected and copied with the mouse.
        firmText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        firmLabels_[firm] = firmText;
        // The loop leaves row one past the last contact, so with two contacts the firm stands at
        // row 2.
        g->addWidget(new QLabel(QStringLiteral("Firm:"), group), row, 0);
        g->addWidget(firmText, row, 1);
        g->setColumnStretch(1, 1);
        left->addWidget(group);
    };
    contactGroup(QStringLiteral("Owner contacts"),
                 {{QStringLiteral("Owner"), QStringLiteral("Owner:"), QStringLiteral("Show owner details")},
                  {QStringLiteral("Solicitor"), QStringLiteral("Legal rep.:"), QStringLiteral("Show legal rep details")}},
                 0);
    contactGroup(QStringLiteral("Purchaser contacts"),
                 {{QStringLiteral("Purchaser"), QStringLiteral("Purchaser:"), QStringLiteral("Show purchaser details")},
                  {QStringLiteral("PurchaserSolicitor"), QStringLiteral("Legal rep.:"),
                   QStringLiteral("Show purchaser legal rep details")}},
                 1);
    left->addStretch(1);
    outer->addLayout(left, 1);

    auto* address = new QGroupBox(QStringLiteral("Address"), page);
    auto* ag = new QGridLayout(address);
    Rows rows(ag);
    auto* street = new QPlainTextEdit(address);
    street->setObjectName(QStringLiteral("Street"));
    street->setTabChangesFocus(true);
    // Room for four lines of text plus 12 pixels, so a long address scrolls inside the box instead
    // of pushing the fields below it down.
    street->setMaximumHeight(4 * street->fontMetrics().height() + 12);
    if (binder_)
        binder_->bind(street, QStringLiteral("Street"));
    rows.add(QStringLiteral("Property street:"), street);
    rows.add(QStringLiteral("Town/City:"), addLine(address, QStringLiteral("City")));
    rows.add(QStringLiteral("Zip/Postcode:"), addLine(address, QStringLiteral("PostCode")));
    rows.add(QStringLiteral("County/State:"), addLine(address, QStringLiteral("County")));
    rows.add(QStringLiteral("Country:"), addLine(address, QStringLiteral("Country")));
    // Five rows are filled, 0 to 4. The stretch on the empty row 5 takes the spare height and
    // keeps the fields together at the top.
    ag->setRowStretch(rows.row(), 1);
    outer->addWidget(address, 1);
    return page;
}

QWidget* TFormPropertiesRecordView::buildDescription()
{
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    for (const auto& [field, caption] : {std::pair{"Description", "Description:"}, std::pair{"ShortDescription", "Short description:"}}) {
        auto* memo = new QPlainTextEdit(page);
        memo->setObjectName(QLatin1String(field));
        memo->setTabChangesFocus(true);
        if (binder_)
            binder_->bind(memo, QLatin1String(field));
        auto* label = new QLabel(QLatin1String(caption), page);
        label->setBuddy(memo);
        left->addWidget(label);
        left->addWidget(memo, 1);
    }
    outer->addLayout(left, 3);

    auto* specs = new QGroupBox(QStringLiteral("Specifications"), page);
    auto* g = new QGridLayout(specs);
    Rows rows(g);
    rows.add(QStringLiteral("Built [Year]:"), addLine(specs, QStringLiteral("Built")));
    // Puts a number and its unit side by side in one cell, so the pair still counts as a single
    // row. The plot and the floor area use different unit lists, but both lists must offer
    // UnitAreaID and UnitName.
    const auto area = [&](const QString& caption, const QString& valueField, const QString& unitField, Dataset* units) {
        auto* box = new QWidget(specs);
        auto* bl = new QHBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        QLineEdit* value = addLine(box, valueField);
        auto* unit = new QComboBox(box);
        unit->setObjectName(unitField);
        unit->setMinimumContentsLength(6);
        // The width follows the minimum length of 6 characters rather than the longest unit, which
        // leaves the rest of the cell to the number.
        unit->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        if (binder_)
            binder_->bind(unit, unitField, units, QStringLiteral("UnitAreaID"), QStringLiteral("UnitName"));
        bl->addWidget(value, 1);
        bl->addWidget(unit);
        rows.add(caption, box);
    };
    area(QStringLiteral("Plot area:"), QStringLiteral("PlotAreaValue"), QStringLiteral("PlotAreaUnitID"), dm_ ? dm_->QueryUnitArea : nullptr);
    rows.add(QStringLiteral("Plot Area text:"), addLine(specs, QStringLiteral("PlotArea")));
    area(QStringLiteral("Floor area:"), QStringLiteral("FloorAreaValue"), QStringLiteral("FloorAreaUnitID"),
         dm_ ? dm_->QueryUnitAreaSmall : nullptr);
    rows.add(QStringLiteral("Floor Area text:"), addLine(specs, QStringLiteral("FloorArea")));
    for (const auto& [field, caption] : {std::pair{"NumFloors", "Floors:"}, std::pair{"NumBedrooms", "Bedrooms:"},
                                         std::pair{"NumReceptions", "Living areas:"}, std::pair{"NumBathrooms", "Bathrooms:"},
                                         std::pair{"NumGarages", "Garages:"}}) {
        QSpinBox* s = spin();
        s->setObjectName(QLatin1String(field));
        if (binder_)
            binder_->bind(s, QLatin1String(field));
        rows.add(QLatin1String(caption), s);
    }
    auto* tenure = new QComboBox(specs);
    tenure->setObjectName(QStringLiteral("TenureID"));
    if (binder_)
        binder_->bind(tenure, QStringLiteral("TenureID"), dm_->QueryTenures, QStringLiteral("TenureID"), QStringLiteral("Tenure"));
    rows.add(QStringLiteral("Tenure:"), tenure);
    g->setRowStretch(rows.row(), 1);
    outer->addWidget(specs, 2);
    return page;
}

QWidget* TFormPropertiesRecordView::buildEvents()
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    auto* buttons = new QHBoxLayout;
    // The object names are made from the captions: "New..." loses its dots and becomes "EventNew".
    // They are the keys used below and in updateContactTexts, so changing a caption here changes
    // the key and the other uses must follow.
    for (const char* caption : {"New...", "Details...", "Delete...", "Print..."}) {
        auto* b = new QPushButton(QLatin1String(caption), page);
        b->setObjectName(QStringLiteral("Event") + QString::fromLatin1(caption).remove(QStringLiteral("...")));
        buttons_.insert(b->objectName(), b);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    l->addLayout(buttons);
    eventsGrid_ = new DataGrid(page);
    eventsGrid_->setObjectName(QStringLiteral("cxGridEvents"));
    if (dm_) {
        eventsModel_ = new DatasetTableModel(dm_->QueryEventsGrid, this);
        // Cells are not edited in place. Changes go through EditEvent, which opens the event in
        // QueryEditEvent and saves it from there.
        eventsModel_->setReadOnly(true);
        // Columns 1 and 7 are turned into lookups below by their position in this list. Inserting
        // or moving a column before them means adjusting those two indexes.
        eventsModel_->setColumns({{QStringLiteral("PropertyEventID"), QStringLiteral("ID"), 0, false},
                                  {QStringLiteral("PropertyEventType"), QStringLiteral("Type"), 110},
                                  {QStringLiteral("Subject"), QString(), 160},
                                  {QStringLiteral("PropertyEventDateTime"), QStringLiteral("Start"), 150},
                                  {QStringLiteral("ToDateTime"), QStringLiteral("End"), 150},
                                  {QStringLiteral("AgentName"), QStringLiteral("Agent"), 110},
                                  {QStringLiteral("CustomerName"), QStringLiteral("Customer"), 110},
                                  {QStringLiteral("ClosingType"), QStringLiteral("Closing Type"), 100, false},
                                  {QStringLiteral("OfferAmount"), QStringLiteral("Offer"), 80},
                                  {QStringLiteral("OfferAccepted"), QStringLiteral("Offer Accepted"), 90},
                                  {QStringLiteral("PropertyEventNotes"), QStringLiteral("Notes"), 160},
                                  {QStringLiteral("PropertyEventConditions"), QStringLiteral("Conditions"), 160, false}});
        // The type's name comes from the event types list.
        auto& typeColumn = const_cast<DatasetTableModel::Column&>(eventsModel_->columns()[1]);
        // The field named in the list above is replaced: the event row holds the type's ID, and
        // the model finds that ID in the event types and shows the name beside it.
        typeColumn.field = QStringLiteral("PropertyEventTypeID");
        typeColumn.lookup = dm_->QueryPropertyEventTypes;
        typeColumn.lookupKey = QStringLiteral("PropertyEventTypeID");
        typeColumn.lookupDisplay = QStringLiteral("PropertyEventType");
        // An event created without a type (its ID names none) is just an event.
        typeColumn.lookupNone = QStringLiteral("Event");
        // The closing type is handled the same way, by its own ID and its own list.
        auto& closing = const_cast<DatasetTableModel::Column&>(eventsModel_->columns()[7]);
        closing.field = QStringLiteral("PropertyClosingEventTypeID");
        closing.lookup = dm_->QueryClosingEventTypes;
        closing.lookupKey = QStringLiteral("PropertyClosingEventTypeID");
        closing.lookupDisplay = QStringLiteral("PropertyClosingEventType");
        // Attached after the lookups are set. They are written straight into the model's column
        // list, which gives the grid no notice, so the grid should first see the columns in their
        // final form.
        eventsGrid_->setDataModel(eventsModel_);
        eventsGrid_->setSortable(true);
        eventsGrid_->setFilterBarAlwaysShown(true);
        eventsGrid_->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
        connect(eventsGrid_, &DataGrid::rowDoubleClicked, this, [this](int) { run([this] { EditEvent(); }); });
        // The hook is tested on each signal rather than once at connection, so it takes effect
        // whenever it is set.
        connect(dm_->QueryEventsGrid, &Dataset::currentRowChanged, this, [] {
            if (recordViewHooks().updateEventNavigation)
                recordViewHooks().updateEventNavigation();
        });
        // Lets other parts ask for the displayed events without knowing this view. The function
        // captures this view, so the destructor has to clear it.
        displayedEventIDsProvider() = [this] { return GetEventIDs(); };
    }
    l->addWidget(eventsGrid_, 1);
    // The [] lookups rely on the loop above having registered exactly these names; a missing key
    // would yield a null button.
    connect(buttons_[QStringLiteral("EventNew")], &QPushButton::clicked, this, [this] { run([this] { NewEvent(); }); });
    connect(buttons_[QStringLiteral("EventDetails")], &QPushButton::clicked, this, [this] { run([this] { EditEvent(); }); });
    connect(buttons_[QStringLiteral("EventDelete")], &QPushButton::clicked, this, [this] {
        run([this] {
            // The property is checked first because another copy of the program may have deleted
            // it, and its events with it.
            if (dm_ && propertyStillThere())
                DeleteCurrentEvent(*dm_);
        });
    });
    connect(buttons_[QStringLiteral("EventPrint")], &QPushButton::clicked, this, [this] {
        run([this] {
            // The event another copy deleted would print as an empty list.
            if (dm_ && (!propertyStillThere() || !CurrentEventStillExists(*dm_)))
                return;
            if (recordViewHooks().showPrintDialog) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                QApplication::restoreOverrideCursor();
                recordViewHooks().showPrintDialog(5);
            }
        });
    });
    return page;
}

// Inputs stand on the left; discount, fees and the totals on the right. Each percentage and amount
// pair is one choice: radioClicked stores which is used and clears the other.
QWidget* TFormPropertiesRecordView::buildSale()
{
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    auto* g = new QGridLayout;
    Rows rows(g);
    // Like addLine, but bound as currency. The name given is both the object name and the field
    // name.
    const auto currency = [&](const QString& field, QWidget* parent) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(field);
        if (binder_)
            binder_->bindCurrency(e, field);
        return e;
    };
    rows.add(QStringLiteral("Valuation:"), currency(QStringLiteral("Valuation"), page));
    auto* closedBy = new ButtonEdit(page);
    closedBy->setObjectName(QStringLiteral("ClosedBy"));
    buttonEdits_.insert(QStringLiteral("ClosedBy"), closedBy);
    connect(closedBy, &ButtonEdit::buttonClicked, this, [this] { pickContact(QStringLiteral("ClosedBy")); });
    rows.add(QStringLiteral("Closed by:"), closedBy);
    rows.add(QStringLiteral("Selling price:"), currency(QStringLiteral("SellingPrice"), page));
    rows.add(QStringLiteral("Invoice no.:"), addLine(page, QStringLiteral("InvoiceNo")));
    for (const auto& [field, caption] : {std::pair{"InvoiceDate", "Invoice date:"}, std::pair{"TargetClosingDate", "Target closing date:"}}) {
        QDateEdit* d = dateEdit();
        d->setObjectName(QLatin1String(field));
        if (binder_)
            binder_->bind(d, QLatin1String(field));
        rows.add(QLatin1String(caption), d);
    }
    rows.add(QStringLiteral("Plus costs:"), currency(QStringLiteral("TotalVendorCosts"), page));
    QLineEdit* vat = addLine(page, QStringLiteral("PropertyVAT"));
    rows.add(QStringLiteral("Sales Tax/VAT %:"), vat);
    // Enter in the tax field refreshes the property query. A closed query is left alone.
    connect(vat, &QLineEdit::returnPressed, this, [this] {
        run([this] {
            if (dm_ && dm_->QueryEditProperty->isOpen())
                dm_->RefreshQuery(dm_->QueryEditProperty);
        });
    });
    g->setRowStretch(rows.row(), 1);
    g->setColumnStretch(1, 1);
    outer->addLayout(g, 1);

    auto* right = new QGridLayout;
    int row = 0;
    // Adds a percentage line and an amount line, each with its radio button, and hands both edits
    // back through the references so that the members can be enabled later. The names a and b are
    // the keys that UpdatePropertyControls and radioClicked expect in radios_.
    const auto pair = [&](const QString& a, const QString& b, QLineEdit*& aEdit, QLineEdit*& bEdit, const QString& aField,
                          const QString& bField, const QString& aCaption, const QString& bCaption) {
        // The four radio buttons on this page have the same parent, and Qt would treat them as one
        // exclusive set. A group for each pair lets the discount and the fees be chosen
        // independently.
        auto* group = new QButtonGroup(page);
        auto* ra = new QRadioButton(aCaption, page);
        auto* rb = new QRadioButton(bCaption, page);
        group->addButton(ra);
        group->addButton(rb);
        radios_.insert(a, ra);
        radios_.insert(b, rb);
        aEdit = addLine(page, aField);
        bEdit = currency(bField, page);
        // The row moves on after the edit, not after the radio button, so both share a line.
        // Discount takes rows 0 and 1, fees 2 and 3, the totals 4 to 7 and the Update button 8.
        right->addWidget(ra, row, 0);
        right->addWidget(aEdit, row++, 1);
        right->addWidget(rb, row, 0);
        right->addWidget(bEdit, row++, 1);
        connect(ra, &QRadioButton::clicked, this, [this, a] { radioClicked(a); });
        connect(rb, &QRadioButton::clicked, this, [this, b] { radioClicked(b); });
    };
    pair(QStringLiteral("DiscountPercentage"), QStringLiteral("DiscountAmount"), discountPct_, discountAmt_,
         QStringLiteral("DiscountPercentage"), QStringLiteral("DiscountAmount"), QStringLiteral("Discount %:"),
         QStringLiteral("Discount amount:"));
    pair(QStringLiteral("FeesPercentage"), QStringLiteral("FeesAmount"), feesPct_, feesAmt_, QStringLiteral("FeesPercentage"),
         QStringLiteral("FeesAmount"), QStringLiteral("Fees %:"), QStringLiteral("Fees amount:"));
    for (const auto& [field, caption] : {std::pair{"FeesSubTotal", "Fees subtotal:"}, std::pair{"FeesTotal", "Fees total:"},
                                         std::pair{"VatAmount", "Plus Tax:"}, std::pair{"InvoiceTotal", "Invoice total:"}}) {
        auto* e = new QLineEdit(page);
        e->setObjectName(QLatin1String(field));
        if (binder_)
            binder_->bindCurrency(e, QLatin1String(field));
        // The totals are displayed and not typed. Click focus keeps them out of the Tab order but
        // still lets the user select and copy a figure.
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::ClickFocus);
        right->addWidget(new QLabel(QLatin1String(caption), page), row, 0);
        right->addWidget(e, row++, 1);
    }
    // Pressing it only moves the focus, which hands the typed value to the record.
    auto* update = new QPushButton(QStringLiteral("Update"), page);
    update->setObjectName(QStringLiteral("ButtonUpdate"));
    right->addWidget(update, row++, 1, Qt::AlignRight);
    right->setRowStretch(row, 1);
    right->setColumnStretch(1, 1);
    outer->addLayout(right, 1);
    return page;
}

// Makes its own scroll area instead of using scrollable(). The labels are collected in
// customLabels_ so that setCustomLabels can replace the default captions with those of the
// database.
QWidget* TFormPropertiesRecordView::buildCustom()
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    auto* lg = new QGridLayout;
    for (int i = 1; i <= 10; ++i) {
        QLineEdit* e = addLine(page, QStringLiteral("Custom%1").arg(i));
        auto* label = new QLabel(QStringLiteral("Custom %1:").arg(i), page);
        label->setBuddy(e);
        // The label's key differs from the field name: the field Custom3 has its label under
        // "customstring3". Keys are stored in lower case because setCustomLabels lowers the
        // incoming names before it looks them up.
        customLabels_.insert(QStringLiteral("CustomString%1").arg(i).toLower(), label);
        lg->addWidget(label, i - 1, 0);
        lg->addWidget(e, i - 1, 1);
    }
    // The ten fields fill rows 0 to 9, so the stretch goes on row 10.
    lg->setRowStretch(10, 1);
    lg->setColumnStretch(1, 1);
    outer->addLayout(lg, 1);
    auto* rg = new QGridLayout;
    int row = 0;
    // Adds a row to the right column and registers its label. The counter carries on through the
    // three loops: memos at rows 0 and 1, dates at 2 and 3, numbers at 4 and 5.
    const auto label = [&](const QString& id, const QString& caption, QWidget* w) {
        auto* l = new QLabel(caption, page);
        l->setBuddy(w);
        customLabels_.insert(id.toLower(), l);
        rg->addWidget(l, row, 0, Qt::AlignTop);
        rg->addWidget(w, row++, 1);
    };
    for (int i = 1; i <= 2; ++i) {
        auto* memo = new QPlainTextEdit(page);
        memo->setObjectName(QStringLiteral("CustomMemo%1").arg(i));
        memo->setTabChangesFocus(true);
        if (binder_)
            binder_->bind(memo, QStringLiteral("CustomMemo%1").arg(i));
        label(QStringLiteral("custommemo%1").arg(i), QStringLiteral("Custom Memo %1:").arg(i), memo);
    }
    for (int i = 1; i <= 2; ++i) {
        QDateEdit* d = dateEdit();
        d->setObjectName(QStringLiteral("CustomDate%1").arg(i));
        if (binder_)
            binder_->bind(d, QStringLiteral("CustomDate%1").arg(i));
        label(QStringLiteral("CustomDate%1").arg(i), QStringLiteral("Custom date %1:").arg(i), d);
    }
    for (int i = 1; i <= 2; ++i) {
        QSpinBox* s = spin();
        s->setObjectName(QStringLiteral("CustomNumber%1").arg(i));
        if (binder_)
            binder_->bind(s, QStringLiteral("CustomNumber%1").arg(i));
        label(QStringLiteral("CustomNumber%1").arg(i), QStringLiteral("Custom number %1:").arg(i), s);
    }
    rg->setColumnStretch(1, 1);
    outer->addLayout(rg, 1);
    // Given to the scroll area after its layout is set, as QScrollArea requires; the scroll area
    // then owns the page.
    scroll->setWidget(page);
    return scroll;
}

QWidget* TFormPropertiesRecordView::buildJotter()
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    // Unlike the other memos this one keeps Qt's default for Tab, which types a tab character
    // instead of moving the focus.
    auto* memo = new QPlainTextEdit(page);
    memo->setObjectName(QStringLiteral("Jotter"));
    if (binder_)
        binder_->bind(memo, QStringLiteral("Jotter"));
    l->addWidget(memo);
    return page;
}

void TFormPropertiesRecordView::buildToolbar()
{
    // The buttons stand for actions of the main window, so a command's text, enabled state and
    // handler are the same here as there.
    toolbar_ = new QToolBar(QStringLiteral("TBXToolbarRecords"), this);
    toolbar_->setObjectName(QStringLiteral("TBXToolbarRecords"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(20, 20));
    auto* navigation = navigation_ = new QToolBar(QStringLiteral("TBXToolbarNavigation"), this);
    navigation->setObjectName(QStringLiteral("TBXToolbarNavigation"));
    navigation->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    navigation->setIconSize(QSize(20, 20));
    QToolBar* bar = toolbar_;
    // bar is captured by reference, so the assignment further down sends the later buttons to the
    // navigation bar. An unknown action adds nothing and gives null, which callers that attach a
    // menu check. An icon is set only when the action has none, because the action is shared.
    const auto add = [this, &bar](const QString& name, const QString& icon) -> QToolButton* {
        QAction* a = mainAction(name);
        if (!a)
            return nullptr;
        // Drawn from vectors, so sharp at every scale.
        if (a->icon().isNull())
            a->setIcon(BundledIcon(icon, palette()));
        bar->addAction(a);
        // The tool bar creates the button while adding the action, so it can be fetched only after
        // addAction.
        auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a));
        if (b)
            b->setMinimumWidth(64);
        return b;
    };
    add(QStringLiteral("ActionCreateNewProperty"), QStringLiteral("create"));
    toolbar_->addSeparator();
    // The button's main part hides the property and its arrow opens a menu with the same command
    // and, where the action exists, the one that brings hidden properties back.
    if (QToolButton* hide = add(QStringLiteral("ActionHideProperty"), QStringLiteral("hide"))) {
        auto* menu = new QMenu(hide);
        menu->addAction(mainAction(QStringLiteral("ActionHideProperty")));
        if (QAction* unhide = mainAction(QStringLiteral("ActionUnHideAll")))
            menu->addAction(unhide);
        hide->setMenu(menu);
        hide->setPopupMode(QToolButton::MenuButtonPopup);
    }
    add(QStringLiteral("ActionSelection"), QStringLiteral("selections"));
    add(QStringLiteral("ActionHotlistProperty"), QStringLiteral("hotlist"));
    add(QStringLiteral("ActionMatchProperty"), QStringLiteral("match"));
    if (QToolButton* print = add(QStringLiteral("ActionPrintDefault"), QStringLiteral("print"))) {
        auto* menu = new QMenu(print);
        menu->setObjectName(QStringLiteral("TBXMRUListItemPrintTemplates"));
        // The menu is rebuilt each time it opens, so it shows the templates as they are at that
        // moment. If nothing fills it, a disabled entry says so instead of an empty menu opening.
        connect(menu, &QMenu::aboutToShow, this, [menu] {
            menu->clear();
            if (recordViewHooks().fillPrintTemplatesMenu)
                recordViewHooks().fillPrintTemplatesMenu(menu);
            if (menu->isEmpty())
                menu->addAction(QStringLiteral("(no templates)"))->setEnabled(false);
        });
        print->setMenu(menu);
        print->setPopupMode(QToolButton::MenuButtonPopup);
    }
    // From here on add puts its buttons on the navigation bar.
    bar = navigation;
    navigation->addSeparator();
    add(QStringLiteral("ActionViewFirstProperty"), QStringLiteral("first"));
    add(QStringLiteral("ActionViewPreviousProperty"), QStringLiteral("previous"));
    add(QStringLiteral("ActionViewNextProperty"), QStringLiteral("next"));
    add(QStringLiteral("ActionViewLastProperty"), QStringLiteral("last"));
}

void TFormPropertiesRecordView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToolbars();
}

// First to Last lose their captions before a command folds behind the bar's
// extension button: their pictures say what they do, Match or Print would be
// out of sight.
void TFormPropertiesRecordView::fitToolbars()
{
    // There is nothing to fit until buildToolbar has created both bars.
    if (!toolbar_ || !navigation_)
        return;
    // The width with captions is measured while they are shown and remembered afterwards. Say the
    // commands need 600, navigation 280 with captions and 120 without, and 860 is available: 880
    // does not fit, so the captions go. Measuring 120 next time would give 720, bring them back,
    // and the bar would switch at each resize.
    if (navigation_->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
        navigationTextWidth_ = navigation_->sizeHint().width();
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    // The bars share the width inside the layout's margins: with 4 on each side a view 900 wide
    // leaves 892.
    const int available = width() - m.left() - m.right();
    const Qt::ToolButtonStyle style = toolbar_->sizeHint().width() + navigationTextWidth_ <= available
                                          ? Qt::ToolButtonTextUnderIcon
                                          : Qt::ToolButtonIconOnly;
    // No change of style means no work, which avoids a new layout pass at each step of a resize.
    if (navigation_->toolButtonStyle() == style)
        return;
    navigation_->setToolButtonStyle(style);
    // The minimum of 64 set in buildToolbar would keep the buttons wide without their captions, so
    // it is dropped together with them. The separator is no QToolButton and is passed over by the
    // cast.
    for (QAction* a : navigation_->actions())
        if (auto* b = qobject_cast<QToolButton*>(navigation_->widgetForAction(a)))
            b->setMinimumWidth(style == Qt::ToolButtonTextUnderIcon ? 64 : 0);
}

// ---- Data ----

void TFormPropertiesRecordView::connectData()
{
    // Called once, from Loaded, after the widgets exist. The queries are long-lived and report
    // their changes by signal; the handlers re-read the state they need rather than rely on what
    // the signal carries.
    if (!dm_)
        return;
    connect(dm_, &TDataMod::EditPropertyDataChanged, this, [this] {
        UpdatePropertyControls();
        UpdateEmptyState();
    });
    // A reset or a move to another row can change any contact, so the names are read again in
    // full.
    connect(dm_->QueryEditProperty, &Dataset::rowsReset, this, &TFormPropertiesRecordView::updateContactTexts);
    connect(dm_->QueryEditProperty, &Dataset::currentRowChanged, this, &TFormPropertiesRecordView::updateContactTexts);
    connect(dm_->QueryEditProperty, &Dataset::fieldChanged, this, [this](const QString& field) {
        // Contacts are stored as IDs, so a change to VendorID refreshes the names while one to
        // Caption does not. Lookup fields such as PriceTypeID end in the same way and cause a
        // refresh too.
        if (field.endsWith(QStringLiteral("ID"), Qt::CaseInsensitive))
            updateContactTexts();
    });
    // Firm names come from these queries, which may open or close after the property has been
    // shown. Their own signals bring the texts up to date then.
    for (Dataset* q : {dm_->QuerySolicitorFirm, dm_->QueryPurchaser, dm_->QueryPurchaserSolicitor,
                       dm_->QueryPurchaserSolicitorFirm, dm_->QueryAgent}) {
        connect(q, &Dataset::rowsReset, this, &TFormPropertiesRecordView::updateContactTexts);
        connect(q, &Dataset::closed, this, &TFormPropertiesRecordView::updateContactTexts);
    }
    // The three queries use the same handlers; updatePictures compares paths, so a signal from one
    // does not load the pictures of the others again.
    for (Dataset* q : {dm_->QueryMainImage, dm_->QueryImages, dm_->QueryRooms}) {
        connect(q, &Dataset::rowsReset, this, &TFormPropertiesRecordView::updatePictures);
        connect(q, &Dataset::currentRowChanged, this, &TFormPropertiesRecordView::updatePictures);
        connect(q, &Dataset::rowChanged, this, &TFormPropertiesRecordView::updatePictures);
        connect(q, &Dataset::stateChanged, this, &TFormPropertiesRecordView::updateImageButtons);
        // The marker stored below equals no file path, so the updatePictures call at the end finds
        // a difference and sets the label again, now to an empty picture because the query is
        // closed.
        connect(q, &Dataset::closed, this, [this, q] {
            // Closing a query forgets the picture it showed.
            if (q == dm_->QueryMainImage)
                lastMain_ = QStringLiteral("\x01");
            else if (q == dm_->QueryImages)
                lastImage_ = QStringLiteral("\x01");
            else
                lastRoom_ = QStringLiteral("\x01");
            updatePictures();
        });
    }
    if (DataModProperties) {
        // An ID of 0 or below means no property and leaves the ID box empty. The move may also
        // have reached an end of the list, or left it with nothing to show.
        connect(DataModProperties, &TDataModProperties::currentPropertyChanged, this, [this](int id) {
            idEdit_->setText(id > 0 ? QString::number(id) : QString());
            UpdateNavigationActions();
            UpdateEmptyState();
        });
        connect(DataModProperties, &TDataModProperties::syncDataLoadedCombo, this, &TFormPropertiesRecordView::SyncDataLoadedCombo);
        connect(DataModProperties, &TDataModProperties::customFieldLabelsChanged, this, &TFormPropertiesRecordView::setCustomLabels);
        // A reset may bring other columns as well as other rows, so the sort items are built again
        // before the empty state is checked.
        connect(DataModProperties->list(), &QAbstractItemModel::modelReset, this, [this] {
            CopySortComboItems();
            UpdateEmptyState();
        });
    }
}

// The last step of construction. With a connection it connects the signals, fills the boxes and
// opens the queries of the Main tab; without one it hides the working parts and leaves just the
// message.
void TFormPropertiesRecordView::Loaded()
{
    // A second call does nothing. Repeating connectData would connect the signals twice and run
    // the handlers twice for each change.
    if (loaded_)
        return;
    loaded_ = true;
    pageControl_->setCurrentIndex(TabMain);
    UpdatingControls = false;
    WritingChoice = false;
    if (dm_ && dm_->Connected()) {
        // Connected before the queries are opened, so that data arriving through them reaches the
        // controls.
        connectData();
        UpdateEmptyState();
        CopySortComboItems();
        SyncDataLoadedCombo();
        if (DataModProperties)
            idEdit_->setText(DataModProperties->currentPropertyID() > 0 ? QString::number(DataModProperties->currentPropertyID())
                                                                          : QString());
        run([this] { OpenRecordViewQueries(*dm_, TabMain); });
        // Called directly as well, because a query that was open before the signals were connected
        // has announced nothing to this view.
        UpdatePropertyControls();
        updateContactTexts();
        updatePictures();
    } else {
        pageControl_->hide();
        toolbar_->hide();
        findChild<QToolBar*>(QStringLiteral("TBXToolbarNavigation"))->hide();
        panelTop_->hide();
        ShowRecordMessage(QStringLiteral("Error: No database connection"), dm_ ? dm_->LastConnectError : QString());
    }
}

// Brings the commands, the banner and the radio pairs in line with the current record. It writes
// nothing to the data: UpdatingControls is set while it runs, and radioClicked returns at once
// when it sees it.
void TFormPropertiesRecordView::UpdatePropertyControls()
{
    // radioClicked writes several fields in a row, and a refresh in the middle would read the pair
    // half changed. It enables the edits itself for this reason.
    if (WritingChoice || !dm_)
        return;
    UpdatingControls = true;
    // Resets the flag however the function ends, an exception included. A flag left set would make
    // the radio buttons ignore the user from then on.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{UpdatingControls};

    const bool hasRows = DataModProperties && DataModProperties->isListOpen() && DataModProperties->list()->rowCount() > 0;
    // Commands of parts not built yet stay disabled.
    for (const char* name : {"ActionMatchProperty", "ActionHotlistProperty", "ActionSelection", "ActionPrintDefault"})
        if (QAction* a = mainAction(QLatin1String(name)); a && a->property("wired").toBool())
            a->setEnabled(hasRows);
    // Also enabled when the list is empty but properties are hidden. If all of them were hidden, a
    // disabled button would take away the menu that brings them back.
    if (QAction* hide = mainAction(QStringLiteral("ActionHideProperty")))
        hide->setEnabled(hasRows || (DataModProperties && !DataModProperties->hiddenPropertyIDs().isEmpty()));

    UpdateStatusBanner();
    Dataset* p = dm_->QueryEditProperty;
    // A record being edited counts even without a current row.
    const bool has = p->isOpen() && (p->currentRow() >= 0 || p->isEditing());
    // With no record this is false, so Joint is the checked button, but the line that follows and
    // the last loop keep the controls disabled.
    const bool exclusive = has && p->asBool(QStringLiteral("SoleAgents"));
    jointAgents_->setEnabled(has && !exclusive);
    radios_[QStringLiteral("Exclusive")]->setChecked(exclusive);
    radios_[QStringLiteral("Joint")]->setChecked(!exclusive);
    // The stored flag decides which line of the pair can be typed in; the other is disabled, so a
    // percentage and an amount are not both entered. The fees below follow the same rule.
    const bool discountPct = has && p->asBool(QStringLiteral("UseDiscountPercentage"));
    radios_[QStringLiteral("DiscountPercentage")]->setChecked(discountPct);
    radios_[QStringLiteral("DiscountAmount")]->setChecked(!discountPct);
    discountPct_->setEnabled(has && discountPct);
    discountAmt_->setEnabled(has && !discountPct);
    const bool feesPct = has && p->asBool(QStringLiteral("UseFeesPercentage"));
    radios_[QStringLiteral("FeesPercentage")]->setChecked(feesPct);
    radios_[QStringLiteral("FeesAmount")]->setChecked(!feesPct);
    feesPct_->setEnabled(has && feesPct);
    feesAmt_->setEnabled(has && !feesPct);
    for (QRadioButton* r : std::as_const(radios_))
        r->setEnabled(has);
}

// Shows the status name over the main picture unless StatusNotEmphasized rules it out. It gets the
// name, the ID and the names in the list, so that it can judge a status that has been renamed.
void TFormPropertiesRecordView::UpdateStatusBanner()
{
    QString status;
    qint64 statusID = 0;
    QStringList known;
    Dataset* p = dm_ ? dm_->QueryEditProperty : nullptr;
    if (p && p->isOpen() && p->currentRow() >= 0 && !p->isNull(QStringLiteral("PropertyStatusID"))) {
        statusID = p->asInt(QStringLiteral("PropertyStatusID"));
        Dataset* list = dm_->QueryPropertyStatuses;
        if (list->isOpen()) {
            const int k = list->fieldIndex(QStringLiteral("PropertyStatusID"));
            const int d = list->fieldIndex(QStringLiteral("PropertyStatus"));
            // Runs to the end instead of stopping at the match, because it also collects all the
            // names. If the ID is not in the list, the status text stays empty.
            for (int r = 0; r < list->rowCount(); ++r) {
                known << list->value(r, d).toString();
                if (list->value(r, k).toLongLong() == statusID)
                    status = list->value(r, d).toString();
            }
        }
    }
    // By its ID too: another copy may have renamed the status since the list was set.
    const bool show = p && p->isOpen() && p->currentRow() >= 0 && !StatusNotEmphasized(status, statusID, known);
    labelStatus_->setText(show ? status : QString());
    labelStatus_->setVisible(show);
    // Brought above the picture, which lies in the same place and would otherwise be able to cover
    // it.
    labelStatus_->raise();
}

// Chooses among three states: an empty list says that no properties were found, rows with a loaded
// record show the tabs, and rows without one say that the property is missing. Without a
// connection it leaves the message from Loaded in place.
void TFormPropertiesRecordView::UpdateEmptyState()
{
    if (!dm_ || !dm_->Connected())
        return;
    const bool rows = DataModProperties && DataModProperties->list()->rowCount() > 0;
    if (rows) {
        Dataset* p = dm_->QueryEditProperty;
        // The list and the record are separate queries: a row can still be listed after its record
        // has gone.
        if (p->isOpen() && (p->currentRow() >= 0 || p->isEditing()))
            HideRecordMessage();
        else
            ShowRecordMessage(QStringLiteral("Error: Property ") + QString::number(DataModProperties->currentPropertyID())
                                  + QStringLiteral(" not found."),
                              QStringLiteral("The property may have been deleted by another user."));
    } else {
        ShowRecordMessage(QStringLiteral("No properties found"), QString());
    }
}

void TFormPropertiesRecordView::ShowRecordMessage(const QString& big, const QString& small)
{
    // The tabs are hidden before the panel is shown, so the two do not share the space even for a
    // moment; HideRecordMessage goes the other way round in the same manner.
    pageControl_->hide();
    labelMessage_->setText(big);
    labelMessageSmall_->setText(small);
    messagePanel_->show();
    update();
}

void TFormPropertiesRecordView::HideRecordMessage()
{
    messagePanel_->hide();
    pageControl_->show();
    update();
}

// Makes both boxes at the top follow the data module: the items and the choice of what is loaded,
// then the sort column, then the commands that depend on the list.
void TFormPropertiesRecordView::SyncDataLoadedCombo()
{
    if (comboUpdating_ || !DataModProperties)
        return;
    // Guards against coming back here while the items are fetched, and stops the box's own
    // handler. The small struct resets it on every way out.
    comboUpdating_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{comboUpdating_};
    QStringList items;
    try {
        items = DataModProperties->FillDataLoadedCombos();
    } catch (const std::exception&) {
        // When the filter names cannot be read, the two fixed choices remain. Their order matches
        // the indexes 0 and 1 selected below.
        items = {QStringLiteral("All properties"), QStringLiteral("Search results")};
    }
    const QSignalBlocker block(comboDataLoaded_);
    // The items are replaced only when their number or a text differs, so a box that is already
    // right is not cleared and resized.
    if (comboDataLoaded_->count() != items.size()
        || [&] {
               for (int i = 0; i < items.size(); ++i)
                   if (comboDataLoaded_->itemText(i) != items[i])
                       return true;
               return false;
           }()) {
        comboDataLoaded_->clear();
        comboDataLoaded_->addItems(items);
    }
    // All is index 0 and search results index 1; for any other type DataLoadedFilterID itself is
    // taken as the index, so it must match the order of the items.
    comboDataLoaded_->setCurrentIndex(DataLoadedType == DataLoadedAll ? 0
                                      : DataLoadedType == DataLoadedSearchResults ? 1
                                                                                  : DataLoadedFilterID);
    // With the grid present its index is copied, which works because CopySortComboItems gives both
    // boxes the same items in the same order. Without it the column is looked up by name; -1
    // leaves nothing selected.
    sortUpdating_ = true;
    const int at = FormPropertiesGridView ? FormPropertiesGridView->cxComboSort->currentIndex()
                                          : comboSort_->findData(DataModProperties->list()->sortColumn());
    comboSort_->setCurrentIndex(at);
    sortUpdating_ = false;
    UpdateNavigationActions();
    // The list was loaded again: the commands that need rows follow it.
    UpdatePropertyControls();
}

// The caption is stored as text and as data, unlike the list built without a grid, where the data
// is the column name. The sort handler reads the one that suits each case.
void TFormPropertiesRecordView::setSortItems(const QStringList& items)
{
    sortUpdating_ = true;
    const QSignalBlocker block(comboSort_);
    // Read before the box is cleared, so the choice survives a new order of the items. If the text
    // is no longer among them, findText gives -1 and the box shows nothing.
    const QString current = comboSort_->currentText();
    comboSort_->clear();
    for (const QString& item : items)
        comboSort_->addItem(item, item);
    comboSort_->setCurrentIndex(comboSort_->findText(current));
    sortUpdating_ = false;
}

void TFormPropertiesRecordView::selectSortItem(int index)
{
    sortUpdating_ = true;
    const QSignalBlocker block(comboSort_);
    comboSort_->setCurrentIndex(index);
    sortUpdating_ = false;
}

// Fills the sort box from the grid when there is one, so both views offer the same choices, and
// otherwise from a fixed set of columns.
void TFormPropertiesRecordView::CopySortComboItems()
{
    if (!DataModProperties)
        return;
    // The grid's sort items when the grid exists.
    if (FormPropertiesGridView) {
        // The items come first: an index from the grid has meaning only once both boxes hold the
        // same list.
        setSortItems(FormPropertiesGridView->sortItems());
        selectSortItem(FormPropertiesGridView->cxComboSort->currentIndex());
        return;
    }
    PropertyListModel* list = DataModProperties->list();
    // The columns a list is usually ordered by, as the grid names them.
    static const char* const columns[] = {"PropertyID", "Caption", "Price", "PropertyType", "Location", "Market",
                                          "PropertyStatus", "City", "PostCode", "County", "NumBedrooms", "Received",
                                          "Modified", "OwnerName", "NegotiatorName"};
    QList<QPair<QString, QString>> items;
    // A column the loaded list does not have is left out, so an item cannot ask for a sort that is
    // impossible.
    for (const char* c : columns)
        if (list->columnIndex(QLatin1String(c)) >= 0)
            items << qMakePair(list->columnCaption(QLatin1String(c)), QString::fromLatin1(c));
    // Sorted by the caption the user sees, in the order of the locale. The position then says
    // nothing about the column, which is why its name goes along as data.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.first, b.first) < 0;
    });
    sortUpdating_ = true;
    const QSignalBlocker block(comboSort_);
    comboSort_->clear();
    for (const auto& [caption, column] : items)
        comboSort_->addItem(caption, column);
    comboSort_->setCurrentIndex(comboSort_->findData(list->sortColumn()));
    sortUpdating_ = false;
}

void TFormPropertiesRecordView::UpdateNavigationActions()
{
    if (!DataModProperties)
        return;
    EnableNavigationActions(DataModProperties->IsFirstProperty(), DataModProperties->IsLastProperty());
}

// In a list with a single property both flags are true and all four commands are disabled.
void TFormPropertiesRecordView::EnableNavigationActions(bool isFirst, bool isLast)
{
    for (const char* name : {"ActionViewFirstProperty", "ActionViewPreviousProperty"})
        if (QAction* a = mainAction(QLatin1String(name)))
            a->setEnabled(!isFirst);
    for (const char* name : {"ActionViewNextProperty", "ActionViewLastProperty"})
        if (QAction* a = mainAction(QLatin1String(name)))
            a->setEnabled(!isLast);
}

// Gives the event IDs in the order of the grid's displayed rows, so they follow its sorting and
// filter. The list is empty when the events query is closed or the grid was built without data.
TDynamicIntegerArray TFormPropertiesRecordView::GetEventIDs() const
{
    TDynamicIntegerArray ids;
    if (!eventsModel_ || !dm_ || !dm_->QueryEventsGrid->isOpen())
        return ids;
    const int f = dm_->QueryEventsGrid->fieldIndex(QStringLiteral("PropertyEventID"));
    // The displayed rows are row numbers of the dataset; negative ones stand for no event and are
    // skipped.
    for (int row : eventsGrid_->displayedRows())
        if (row >= 0)
            ids << dm_->QueryEventsGrid->value(row, f).toInt();
    return ids;
}

// The size at which the Main page fits without scrolling. The constructor's setMinimumSize is the
// limit that layouts obey, so this larger size is a wish and not a limit.
QSize TFormPropertiesRecordView::minimumSizeHint() const
{
    const QSize page = mainPage_ ? mainPage_->minimumSizeHint() : QSize();
    // The wider of the tab bar and the page decides, each with its allowance: a bar of 500 and a
    // page of 460 give max(516, 484) = 516.
    const int w = std::max(pageControl_->tabBar()->sizeHint().width() + 16, page.width() + 24);
    // The parts stand on top of each other and are added up: 30 for the top, 28 for the tabs, 400
    // for the page, 50 for the bar and 32 to spare make 540.
    const int h = panelTop_->sizeHint().height() + pageControl_->tabBar()->sizeHint().height() + page.height()
                  + toolbar_->sizeHint().height() + 32;
    return {w, h};
}

// The scroll area takes ownership of the page. As it is resizable, the page fills a large window,
// and scroll bars appear only when it cannot shrink further.
QWidget* TFormPropertiesRecordView::scrollable(QWidget* page)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    return scroll;
}

// The width at which the notes box still has its minimum size. What lies outside the page, width()
// minus the page's width, is added to the box's left edge and minimum: a view of 600, a page of
// 580, an edge at 400 and a minimum of 200 give 600 + 400 + 200 - 580 + 8 = 628.
int TFormPropertiesRecordView::GetRequiredWidth() const
{
    const QWidget* notes = findChild<QPlainTextEdit*>(QStringLiteral("cxDBMemoNotes"));
    const QWidget* main = pageControl_->widget(TabMain);
    const QPoint at = notes->mapTo(main, QPoint(0, 0));
    return width() + at.x() + notes->minimumSizeHint().width() - main->width() + 8;
}

// The same calculation downwards: a view 500 high, a page of 380, the notes at 150 and a minimum
// of 80 give 358.
int TFormPropertiesRecordView::GetRequiredHeight() const
{
    const QWidget* notes = findChild<QPlainTextEdit*>(QStringLiteral("cxDBMemoNotes"));
    const QWidget* main = pageControl_->widget(TabMain);
    const QPoint at = notes->mapTo(main, QPoint(0, 0));
    return notes->minimumSizeHint().height() + at.y() + height() - main->height() + 8;
}

// Selecting another tab runs tabChanged through the signal and opens its queries; selecting the
// current one sends no signal and does nothing.
void TFormPropertiesRecordView::setActiveTab(int tab) { pageControl_->setCurrentIndex(tab); }
int TFormPropertiesRecordView::activeTab() const { return pageControl_->currentIndex(); }

QString TFormPropertiesRecordView::activeTabCaption() const
{
    QString caption = pageControl_->tabText(pageControl_->currentIndex());
    // Gives the caption without mnemonic marks. A doubled ampersand stands for a real one, so it
    // is put aside as a control character while the single ones are removed: "Buy && &Sell"
    // becomes "Buy & Sell".
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return caption;
}

// Runs for each change of page. The queries are opened for the page that is shown, not all at the
// start, and the pictures are updated afterwards because those queries supply their paths.
void TFormPropertiesRecordView::tabChanged(int index)
{
    if (dm_ && DataModProperties && DataModProperties->isListOpen())
        OpenRecordViewQueries(*dm_, index);
    updatePictures();
    emit titlePanelUpdateNeeded();
}

// ---- Choices ----

void TFormPropertiesRecordView::radioClicked(const QString& name)
{
    // Ignored while UpdatePropertyControls sets the buttons, as that is a display of the record
    // and not a choice.
    if (UpdatingControls || !dm_)
        return;
    run([this, name] {
        // Keeps UpdatePropertyControls from running on the changes made below; the struct lifts
        // the flag again on return or exception.
        WritingChoice = true;
        struct Clear {
            bool& flag;
            ~Clear() { flag = false; }
        } clear{WritingChoice};
        Dataset* p = dm_->QueryEditProperty;
        if (!p->isOpen() || p->currentRow() < 0)
            return;
        // A record already being edited stays as it is, so other changes in progress are kept.
        if (!p->isEditing())
            p->edit();
        const bool on = radios_[name]->isChecked();
        if (name == QLatin1String("Exclusive") || name == QLatin1String("Joint")) {
            const bool exclusive = radios_[QStringLiteral("Exclusive")]->isChecked();
            p->setValue(QStringLiteral("SoleAgents"), exclusive);
            // An exclusive agency has no joint agents, so the text is set to null in the record
            // and not just disabled on screen.
            if (exclusive)
                p->setValue(QStringLiteral("JointAgents"), QVariant());
            jointAgents_->setEnabled(!exclusive);
            // The agency choice does not enter the invoice, so the calculation at the end is
            // skipped.
            return;
        }
        const bool discount = name.startsWith(QLatin1String("Discount"));
        const QString use = discount ? QStringLiteral("UseDiscountPercentage") : QStringLiteral("UseFeesPercentage");
        const QString pct = discount ? QStringLiteral("DiscountPercentage") : QStringLiteral("FeesPercentage");
        const QString amt = discount ? QStringLiteral("DiscountAmount") : QStringLiteral("FeesAmount");
        // Turns a click on either button into the one stored flag. Clicking DiscountAmount gives
        // on = true and a name other than pct, so percentage is false: UseDiscountPercentage
        // becomes false, DiscountPercentage is set to null, and the amount line is enabled.
        const bool percentage = name == pct ? on : !on;
        p->setValue(use, percentage);
        p->setValue(percentage ? amt : pct, QVariant());
        (discount ? discountAmt_ : feesAmt_)->setEnabled(!percentage);
        (discount ? discountPct_ : feesPct_)->setEnabled(percentage);
        // Comes last, when the flag and the cleared value are both in the record, since the fees
        // and totals depend on them.
        if (DataModProperties)
            DataModProperties->CalculateInvoice();
    });
}

// Lets the user choose a contact for the named field and writes the ID to the property. One table
// serves all the contact edits, so a new one needs a row there and an entry in updateContactTexts.
void TFormPropertiesRecordView::pickContact(const QString& name)
{
    if (!dm_ || !recordViewHooks().selectContact)
        return;
    run([this, name] {
        // The edit's name, the property field it writes, the type passed to the chooser, the type
        // added to the chosen contact, and the query that depends on the field, or null.
        struct Pick {
            const char* edit;
            const char* field;
            int type;
            int addType;     // -1: none
            Dataset* reopen;
        };
        const Pick picks[] = {
            {"Negotiator", "NegotiatorID", 6, -1, nullptr},
            {"Owner", "VendorID", 0, 1, nullptr},
            {"Solicitor", "SolicitorID", 3, 3, dm_->QuerySolicitorFirm},
            {"Purchaser", "PurchaserID", 0, 2, dm_->QueryPurchaser},
            {"PurchaserSolicitor", "PurchaserSolicitorID", 3, 3, dm_->QueryPurchaserSolicitor},
            {"ClosedBy", "AgentID", 6, -1, dm_->QueryAgent},
        };
        for (const Pick& pk : picks) {
            if (name != QLatin1String(pk.edit))
                continue;
            Dataset* p = dm_->QueryEditProperty;
            if (!p->isOpen() || p->currentRow() < 0)
                return;
            const QString field = QLatin1String(pk.field);
            // A null field is passed to the chooser as -1, the same number that means "no contact"
            // in its answer.
            const int current = p->isNull(field) ? -1 : int(p->asInt(field));
            const int chosen = recordViewHooks().selectContact(current, pk.type);
            // A new positive ID is stored and -1 clears the field. Anything else, such as the
            // contact already set, returns without putting the record into edit mode.
            if (chosen > 0 && chosen != current) {
                if (!p->isEditing())
                    p->edit();
                p->setValue(field, chosen);
                if (pk.addType >= 0 && recordViewHooks().addContactType)
                    recordViewHooks().addContactType(chosen, pk.addType, true);
            } else if (chosen == -1) {
                if (!p->isEditing())
                    p->edit();
                p->setValue(field, QVariant());
            } else {
                return;
            }
            // The new ID takes effect when the query opens, so it is closed, given the parameter
            // and opened again. The parameter has the same name as the property field. A query
            // that is closed stays closed.
            if (pk.reopen && pk.reopen->isOpen()) {
                pk.reopen->close();
                pk.reopen->setParam(field, p->value(field));
                pk.reopen->open();
            }
            // Called after the dependent query is open again, so that a firm name comes from the
            // new contact and not from the previous one.
            updateContactTexts();
            return;
        }
    });
}

// Shows the contact behind a Details button. The names must match those registered in
// buildDetails; an unknown one would look up an empty field name.
void TFormPropertiesRecordView::showDetails(const QString& name)
{
    if (!dm_)
        return;
    run([this, name] {
        const QHash<QString, QString> fields{{QStringLiteral("Owner"), QStringLiteral("VendorID")},
                                             {QStringLiteral("Solicitor"), QStringLiteral("SolicitorID")},
                                             {QStringLiteral("Purchaser"), QStringLiteral("PurchaserID")},
                                             {QStringLiteral("PurchaserSolicitor"), QStringLiteral("PurchaserSolicitorID")}};
        Dataset* p = dm_->QueryEditProperty;
        const QString field = fields.value(name);
        const qint64 id = p->isOpen() && p->currentRow() >= 0 ? p->asInt(field) : 0;
        // No contact is set. For the owner's legal representative a message explains why nothing
        // opens; the other buttons simply do nothing.
        if (id <= 0) {
            if (name == QLatin1String("Solicitor"))
                ShowError(QStringLiteral("The selected vendor has no legal representative specified."));
            return;
        }
        if (!recordViewHooks().showContactDetails)
            return;
        recordViewHooks().showContactDetails(int(id));
        // The contact may have been changed in the dialog, so the property query is read again,
        // and the property is marked as modified whatever was done there.
        dm_->RefreshQuery(p);
        if (DataModProperties)
            DataModProperties->MarkPropertyModified();
    });
}

// Reads the contact and firm names and sets which contact and event buttons can be used. The edits
// and buttons are taken by name, so the pages must be built before the first call.
void TFormPropertiesRecordView::updateContactTexts()
{
    if (!dm_ || !dm_->Connected())
        return;
    try {
        buttonEdits_[QStringLiteral("Negotiator")]->setText(contactName(dm_, QStringLiteral("NegotiatorID")));
        buttonEdits_[QStringLiteral("Owner")]->setText(contactName(dm_, QStringLiteral("VendorID")));
        buttonEdits_[QStringLiteral("Solicitor")]->setText(contactName(dm_, QStringLiteral("SolicitorID")));
        buttonEdits_[QStringLiteral("Purchaser")]->setText(contactName(dm_, QStringLiteral("PurchaserID")));
        buttonEdits_[QStringLiteral("PurchaserSolicitor")]->setText(contactName(dm_, QStringLiteral("PurchaserSolicitorID")));
        buttonEdits_[QStringLiteral("ClosedBy")]->setText(contactName(dm_, QStringLiteral("AgentID")));
        firmLabels_[0]->setText(firstValue(dm_->QuerySolicitorFirm, QStringLiteral("CompanyName")));
        firmLabels_[1]->setText(firstValue(dm_->QueryPurchaserSolicitorFirm, QStringLiteral("CompanyName")));
    } catch (const std::exception&) {
        // A busy database: the names come with the next change.
    }
    // Worked out after the try block, so the buttons are set correctly even when reading a name
    // has failed.
    const bool has = dm_->QueryEditProperty->isOpen() && dm_->QueryEditProperty->currentRow() >= 0;
    // Without a chooser the small buttons in the edits stay disabled, since pickContact would
    // return at once.
    const bool picker = bool(recordViewHooks().selectContact);
    for (ButtonEdit* e : std::as_const(buttonEdits_))
        e->button()->setEnabled(has && picker);
    for (const QString& name : {QStringLiteral("Owner"), QStringLiteral("Solicitor"), QStringLiteral("Purchaser"),
                                QStringLiteral("PurchaserSolicitor")})
        buttons_[name + QStringLiteral("Details")]->setEnabled(has);
    // These three need a dialog from the hooks as well as a property. Deleting, below, uses no
    // hook and depends on the property alone.
    buttons_[QStringLiteral("EventNew")]->setEnabled(has && bool(recordViewHooks().newEventType));
    buttons_[QStringLiteral("EventDetails")]->setEnabled(has && bool(recordViewHooks().showEventDetails));
    buttons_[QStringLiteral("EventPrint")]->setEnabled(has && bool(recordViewHooks().showPrintDialog));
    buttons_[QStringLiteral("EventDelete")]->setEnabled(has);
}

// Matches names without regard to case. A name that has no label is skipped, and a label not
// mentioned keeps its present text.
void TFormPropertiesRecordView::setCustomLabels(const QHash<QString, QString>& labels)
{
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        if (QLabel* l = customLabels_.value(it.key().toLower()))
            l->setText(it.value());
}

// ---- Events ----

void TFormPropertiesRecordView::NewEvent()
{
    if (!dm_ || !recordViewHooks().newEventType)
        return;
    // Checked before the question is asked, so the user does not choose a type for a property that
    // is already gone.
    if (!propertyStillThere())
        return;
    const std::optional<int> type = recordViewHooks().newEventType();
    // An empty answer means that the user cancelled. The property is checked again because another
    // copy may have deleted it while the dialog was open.
    if (!type || !propertyStillThere())
        return;
    // EditEvent works on the current row of the events grid, so it relies on CreateNewEvent
    // leaving the new event there.
    CreateNewEvent(*dm_, *type);
    EditEvent();
}

void TFormPropertiesRecordView::EditEvent()
{
    if (!dm_)
        return;
    Dataset* grid = dm_->QueryEventsGrid;
    // Nothing to edit without a current row or with an ID that is not positive.
    if (!grid->isOpen() || grid->currentRow() < 0 || grid->asInt(QStringLiteral("PropertyEventID")) <= 0)
        return;
    // The property's own pending changes are saved first, before the events are handled and the
    // grid is refreshed.
    if (DataModProperties)
        DataModProperties->SavePropertyChanges();
    // Another copy may have deleted it, or its property: nothing to show.
    if (!propertyStillThere() || !CurrentEventStillExists(*dm_))
        return;
    // Closes the event query on each way out, including an exception from the dialog or from
    // saving.
    struct Close {
        Dataset* q;
        ~Close() { q->close(); }
    } close{dm_->QueryEditEvent};
    dm_->QueryEditEvent->open();
    if (recordViewHooks().showEventDetails)
        recordViewHooks().showEventDetails();
    // The ID is read before saving and refreshing, because the refresh may move the grid to
    // another row. The edited record is preferred; the grid's row serves when that query has none.
    const qint64 id = dm_->QueryEditEvent->currentRow() >= 0 ? dm_->QueryEditEvent->asInt(QStringLiteral("PropertyEventID"))
                                                               : grid->asInt(QStringLiteral("PropertyEventID"));
    // The order matters: the event is saved, the grid then reads the saved values, and the cursor
    // is set back on the event.
    SaveEventChanges(*dm_);
    dm_->RefreshQuery(grid);
    grid->locate(QStringLiteral("PropertyEventID"), id);
}

// ---- Pictures ----

void TFormPropertiesRecordView::viewImageFile(const QString& file)
{
    // Covers a property without a picture as well as a file that has been moved or deleted.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    QString title;
    // The title joins the ID and the caption, such as "12 - Sea View". Without a current property
    // it stays empty and the picture is still shown.
    if (DataModProperties && DataModProperties->currentPropertyID() > 0) {
        const int row = DataModProperties->list()->currentRow();
        title = QString::number(DataModProperties->currentPropertyID()) + QStringLiteral(" - ")
                + DataModProperties->list()->value(row, QStringLiteral("Caption")).toString();
    }
    if (recordViewHooks().viewImage)
        recordViewHooks().viewImage(file, title);
}

// Loads the three pictures whose path has changed, then updates the banner and the image buttons.
// Many signals lead here, so the comparison of paths is what keeps it cheap.
void TFormPropertiesRecordView::updatePictures()
{
    if (!dm_)
        return;
    const int box = 100 * logicalDpiX() / 96;
    const auto show = [box](QLabel* label, Dataset* q, QString& last) {
        // A page that has not created its label is skipped.
        if (!label)
            return;
        const QString file = q->isOpen() && q->currentRow() >= 0
                                 ? GetPropertyImagePath(q->asString(QStringLiteral("ImageFileName")))
                                 : QString();
        // The same path as last time means that the picture is already on screen. The comparison
        // looks at the path, not at the contents of the file.
        if (file == last)
            return;
        last = file;
        // A null pixmap clears the label, so the picture of the previous property does not stay
        // when the new one has none.
        const QPixmap pm = fittedPicture(file, box);
        label->setPixmap(pm);
        if (DebugMode)
            label->setToolTip(file);
    };
    show(imageMain_, dm_->QueryMainImage, lastMain_);
    show(imageProperty_, dm_->QueryImages, lastImage_);
    show(imageRooms_, dm_->QueryRooms, lastRoom_);
    UpdateStatusBanner();
    updateImageButtons();
}
