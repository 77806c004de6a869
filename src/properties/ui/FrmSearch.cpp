/*
 * Builds the property search panel and its multi-tick combo boxes, and turns what the user enters
 * into a search. FillSearchLists loads the lookup values, criteria() gathers the fields into one
 * PropertySearchCriteria, and Search() checks that, stores it in DataModProperties and asks for a
 * refresh. In the other direction, the searchCriteriaReset signal makes showCriteria() write the
 * stored criteria back into the fields. The panel shares globals with the rest of the program,
 * among them FormSearch, SearchPanelVisible and the default small area unit. Lists must be filled
 * before items can be ticked, because ticking looks for an existing row.
 */
#include "FrmSearch.h"
#include "TitleBand.h"

#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmPropertiesGridView.h"
#include "Globals.h"
#include "PropertyListQuery.h"
#include "PromptService.h"
#include "VornException.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

// Points to the panel built last; the constructor sets it and the destructor resets it, so users
// of it have to allow for null.
TFormSearch* FormSearch = nullptr;

// ---- Check combo ----

CheckComboBox::CheckComboBox(QWidget* parent) : QComboBox(parent)
{
    // The methods of this class cast model() to QStandardItemModel without a check, so the model
    // must not be replaced by another type.
    setModel(new QStandardItemModel(this));
    setMaxVisibleItems(15);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(6);
    // Mouse events in the drop-down list go to the view's viewport, not to the combo box, so the
    // filter has to sit there for eventFilter to see the clicks.
    view()->viewport()->installEventFilter(this);
    // Runs once for each row whose tick changes: unticking three items through uncheckAll() emits
    // checkedChanged three times. Code that blocks the model's signals has to refresh the tooltip
    // and the painted text itself.
    connect(static_cast<QStandardItemModel*>(model()), &QStandardItemModel::itemChanged, this, [this] {
        setToolTip(displayText());
        update();
        emit checkedChanged();
    });
}

// Replaces the whole list and drops all ticks. The model's signals are blocked meanwhile, so
// checkedChanged is not emitted even if ticked items disappear.
void CheckComboBox::setItems(const QStringList& items)
{
    auto* m = static_cast<QStandardItemModel*>(model());
    const QSignalBlocker block(m);
    m->clear();
    for (const QString& text : items) {
        auto* item = new QStandardItem(text);
        // Without ItemIsSelectable a row can't become a normal combo selection; the tick is the
        // only state a row carries.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // A view draws a check box only for rows that have check state data, so the unticked state
        // is stored explicitly.
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        m->appendRow(item);
    }
    // No row is current, since the closed box shows the ticked items, which paintEvent puts
    // together.
    setCurrentIndex(-1);
    setToolTip({});
    update();
}

// The function is kept and called again at each opening of the list, so whatever it captures must
// stay valid as long as this combo box does.
void CheckComboBox::setItemsSource(std::function<QStringList()> source)
{
    source_ = std::move(source);
}

// Refreshes the rows without losing the user's ticks. Ticked items that the new list lacks are
// appended at its end: with A and C ticked and new items A, B, the list becomes A, B, C with A and
// C still ticked.
void CheckComboBox::updateItems(const QStringList& items)
{
    const QStringList ticked = checkedItems();
    QStringList all = items;
    for (const QString& item : ticked)
        if (!all.contains(item))
            all << item;
    QStringList shown;
    for (int row = 0; row < count(); ++row)
        shown << itemText(row);
    // An unchanged list, order included, is left alone, which avoids a rebuild on each opening.
    if (all == shown)
        return;
    // setItems clears the ticks, so they are restored from the copy taken at the start. Signals
    // stay blocked for this because the set of ticked items is the same as before.
    setItems(all);
    auto* m = static_cast<QStandardItemModel*>(model());
    const QSignalBlocker block(m);
    for (int r = 0; r < m->rowCount(); ++r)
        if (ticked.contains(m->item(r)->text()))
            m->item(r)->setCheckState(Qt::Checked);
    setToolTip(displayText());
    update();
}

// Returns the ticked texts in row order, not in the order of ticking; an empty result means
// nothing is ticked.
QStringList CheckComboBox::checkedItems() const
{
    QStringList out;
    const auto* m = static_cast<const QStandardItemModel*>(model());
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->item(r)->checkState() == Qt::Checked)
            out << m->item(r)->text();
    return out;
}

// Rows are matched by exact, case-sensitive text. Duplicates are all changed, and a text without a
// row changes nothing. Real changes emit checkedChanged, unlike the refill methods.
void CheckComboBox::setChecked(const QString& text, bool checked)
{
    auto* m = static_cast<QStandardItemModel*>(model());
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->item(r)->text() == text)
            m->item(r)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CheckComboBox::uncheckAll()
{
    auto* m = static_cast<QStandardItemModel*>(model());
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->item(r)->checkState() != Qt::Unchecked)
            m->item(r)->setCheckState(Qt::Unchecked);
}

QString CheckComboBox::displayText() const
{
    return checkedItems().join(QStringLiteral(", "));
}

void CheckComboBox::showPopup()
{
    // The rows are brought up to date before the base class opens the list, so the popup is laid
    // out for the new contents.
    if (source_)
        updateItems(source_());
    // Each opening starts with no press recorded, so a release counts only after a press inside
    // the list itself.
    pressedInList_ = false;
    QComboBox::showPopup();
}

void CheckComboBox::hidePopup()
{
    // A click on an item ticks it and leaves the list open.
    if (keepOpen_) {
        // The flag covers a single call: it is used up here, and the following request to hide
        // goes through to the base class.
        keepOpen_ = false;
        return;
    }
    QComboBox::hidePopup();
}

// Handles a click in two halves. The press records that it began inside the list; the matching
// release toggles the row under the pointer. Returning true keeps the release from QComboBox,
// which would otherwise treat it as choosing an item and closing the list.
bool CheckComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // The release of the click that opened the list ticks nothing.
        if (!pressedInList_)
            return true;
        pressedInList_ = false;
        // The row is taken where the button is released, so pressing on one row and releasing on
        // another toggles the second. Below the last row the index is invalid and the event goes
        // on to the base class.
        const QModelIndex index = view()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid()) {
            auto* item = static_cast<QStandardItemModel*>(model())->itemFromIndex(index);
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            keepOpen_ = true;
            return true;
        }
    }
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonPress) {
        pressedInList_ = true;
        keepOpen_ = true;
    }
    return QComboBox::eventFilter(watched, event);
}

// Draws the combo box with the ticked items in place of the current item's text, which is empty as
// no row is current. The option must be initialised first, because the style needs it to work out
// the width of the text field. Text that doesn't fit ends in an ellipsis; the tooltip holds it in
// full.
void CheckComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = fontMetrics().elidedText(displayText(), Qt::ElideRight,
                                                  style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                          QStyle::SC_ComboBoxEditField, this).width());
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

namespace {
// Price spin edits: steps of 1000, PageUp/PageDown steps of 50000.
class PriceSpinBox : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    void stepBy(int steps) override { QDoubleSpinBox::stepBy(steps); }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // setValue limits the result to the spin box's range, so PageDown at 20000 gives 0 rather
        // than -30000. Other keys keep their standard behaviour.
        if (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown) {
            setValue(value() + (e->key() == Qt::Key_PageUp ? 50000 : -50000));
            e->accept();
            return;
        }
        QDoubleSpinBox::keyPressEvent(e);
    }
};

// The buddy link makes the letter after the ampersand in the text move the focus to the field,
// since a label can't take it itself.
QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}
} // namespace

// ---- Search form ----

TFormSearch::TFormSearch(QWidget* parent) : QWidget(parent)
{
    FormSearch = this;
    setObjectName(QStringLiteral("FormSearch"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    PanelSearchCaption = new QWidget(this);
    PanelSearchCaption->setObjectName(QStringLiteral("PanelSearchCaption"));
    // A plain child widget doesn't paint its palette's background unless this is on, so the title
    // band colours depend on it.
    PanelSearchCaption->setAutoFillBackground(true);
    UseTitleBandPalette(PanelSearchCaption);
    PanelSearchCaption->setFixedHeight(27);
    auto* captionLabel = new QLabel(QStringLiteral("Search for properties"), PanelSearchCaption);
    captionLabel->setObjectName(QStringLiteral("LabelSearchCaption"));
    captionLabel->move(6, 5);
    SpeedButtonCloseSearch = new QToolButton(PanelSearchCaption);
    SpeedButtonCloseSearch->setObjectName(QStringLiteral("SpeedButtonCloseSearch"));
    SpeedButtonCloseSearch->setAutoRaise(true);
    SpeedButtonCloseSearch->setText(QStringLiteral("\u2715"));
    SpeedButtonCloseSearch->setToolTip(QStringLiteral("Close search panel"));
    SpeedButtonCloseSearch->setFixedSize(21, 21);
    SpeedButtonCloseSearch->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(PanelSearchCaption);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBoxSearch"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* box = new QWidget(scroll);
    auto* grid = new QVBoxLayout(box);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(2);

    // Fields join fields_ as they are created. That list decides where Enter starts a search, so a
    // new field left out of it would not react to the key.
    const auto addCombo = [&](const QString& label, const QString& name) {
        auto* c = new CheckComboBox(box);
        c->setObjectName(name);
        grid->addWidget(caption(label, c, box));
        grid->addWidget(c);
        grid->addSpacing(4);
        fields_ << c;
        return c;
    };
    // The letters marked with an ampersand differ across all captions, check boxes and buttons of
    // the panel. A repeated letter would make its shortcut step between the widgets instead of
    // acting at once.
    cxCheckComboSearchStatus = addCombo(QStringLiteral("S&tatus:"), QStringLiteral("cxCheckComboSearchStatus"));
    cxCheckComboSearchMarket = addCombo(QStringLiteral("&Market:"), QStringLiteral("cxCheckComboSearchMarket"));
    cxCheckComboSearchLocation = addCombo(QStringLiteral("&Location:"), QStringLiteral("cxCheckComboSearchLocation"));
    cxCheckComboSearchType = addCombo(QStringLiteral("T&ype:"), QStringLiteral("cxCheckComboSearchType"));

    const auto addEdit = [&](const QString& label, const QString& name) {
        auto* e = new QLineEdit(box);
        e->setObjectName(name);
        grid->addWidget(caption(label, e, box));
        grid->addWidget(e);
        grid->addSpacing(4);
        fields_ << e;
        return e;
    };
    cxTextEditPropertyID = addEdit(QStringLiteral("Property &ID:"), QStringLiteral("cxTextEditPropertyID"));
    cxTextEditPropertyID->setToolTip(QStringLiteral("One property ID, or several separated by commas"));
    cxTextEditOwner = addEdit(QStringLiteral("&Owner last name:"), QStringLiteral("cxTextEditOwner"));

    // The edit and the unit box are passed as references to the member pointers, so the lambda
    // fills in both members for the minimum and maximum rows alike.
    const auto addArea = [&](const QString& label, const QString& editName, const QString& unitName, QLineEdit*& edit,
                             QComboBox*& unit) {
        edit = new QLineEdit(box);
        edit->setObjectName(editName);
        unit = new QComboBox(box);
        unit->setObjectName(unitName);
        unit->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        unit->setMinimumContentsLength(3);
        grid->addWidget(caption(label, edit, box));
        auto* row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(unit);
        grid->addLayout(row);
        grid->addSpacing(4);
        fields_ << edit << unit;
    };
    addArea(QStringLiteral("Mi&n floor area:"), QStringLiteral("EditSearchMinFloorArea"), QStringLiteral("ComboSearchMinFloorUnit"),
            EditSearchMinFloorArea, ComboSearchMinFloorUnit);
    addArea(QStringLiteral("Ma&x floor area:"), QStringLiteral("EditSearchMaxFloorArea"), QStringLiteral("ComboSearchMaxFloorUnit"),
            EditSearchMaxFloorArea, ComboSearchMaxFloorUnit);

    const QLocale locale;
    const auto addPrice = [&](const QString& label, const QString& name, QCheckBox*& check, QDoubleSpinBox*& spin) {
        check = new QCheckBox(label, box);
        spin = new PriceSpinBox(box);
        spin->setObjectName(name);
        spin->setRange(0, 999999999);
        spin->setDecimals(0);
        spin->setSingleStep(1000);
        spin->setGroupSeparatorShown(true);
        spin->setAccelerated(true);
        // Currency display as the desktop's number format settings give it.
        const QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
        // The sample amount shows on which side the symbol goes: "$1.00" starts with it, so it
        // becomes a prefix; "1,00 €" does not, so it becomes a suffix after a space.
        if (locale.toCurrencyString(1.0).startsWith(symbol))
            spin->setPrefix(symbol);
        else
            spin->setSuffix(QLatin1Char(' ') + symbol);
        grid->addWidget(check);
        grid->addWidget(spin);
        grid->addSpacing(4);
        fields_ << check << spin;
    };
    addPrice(QStringLiteral("Min &price"), QStringLiteral("cxSpinEditMinPrice"), CheckMinPrice, cxSpinEditMinPrice);
    addPrice(QStringLiteral("Max p&rice"), QStringLiteral("cxSpinEditMaxPrice"), CheckMaxPrice, cxSpinEditMaxPrice);
    const auto addBedrooms = [&](const QString& label, const QString& name, QCheckBox*& check, QSpinBox*& spin) {
        check = new QCheckBox(label, box);
        spin = new QSpinBox(box);
        spin->setObjectName(name);
        spin->setRange(0, 999);
        grid->addWidget(check);
        grid->addWidget(spin);
        grid->addSpacing(4);
        fields_ << check << spin;
    };
    addBedrooms(QStringLiteral("Min &bedrooms"), QStringLiteral("cxSpinEditMinBedrooms"), CheckMinBedrooms, cxSpinEditMinBedrooms);
    addBedrooms(QStringLiteral("Max b&edrooms"), QStringLiteral("cxSpinEditMaxBedrooms"), CheckMaxBedrooms, cxSpinEditMaxBedrooms);
    grid->addStretch(1);
    scroll->setWidget(box);
    outer->addWidget(scroll, 1);

    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("PanelButtons"));
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(6, 4, 6, 4);
    ButtonSearch = new QPushButton(QStringLiteral("&Search"), buttons);
    ButtonSearch->setToolTip(QStringLiteral("Search now"));
    ButtonClear = new QPushButton(QStringLiteral("&Clear"), buttons);
    ButtonClear->setToolTip(QStringLiteral("Clear search fields"));
    bl->addWidget(ButtonSearch);
    bl->addWidget(ButtonClear);
    outer->addWidget(buttons);
    setMinimumWidth(120);

    for (QCheckBox* c : {CheckMinPrice, CheckMaxPrice, CheckMinBedrooms, CheckMaxBedrooms})
        connect(c, &QCheckBox::toggled, this, &TFormSearch::updateSpinEnabling);
    // activated is emitted for a choice by the user, not for changes made in code, so
    // FillSearchLists can refill these boxes without overwriting the remembered default. Both
    // boxes write the same global, and the later choice wins.
    for (QComboBox* unit : {ComboSearchMinFloorUnit, ComboSearchMaxFloorUnit})
        connect(unit, &QComboBox::activated, this, [](int index) { UnitAreaSmallDefaultID = index; });
    connect(ButtonSearch, &QPushButton::clicked, this, &TFormSearch::Search);
    connect(ButtonClear, &QPushButton::clicked, this, &TFormSearch::ClearSearch);
    // The button does not hide the panel directly; it clears the shared flag and leaves the window
    // layout to the main form.
    connect(SpeedButtonCloseSearch, &QToolButton::clicked, this, [] {
        SearchPanelVisible = false;
        if (FormMain)
            FormMain->UpdateMainWindow();
    });
    for (QWidget* f : fields_)
        f->installEventFilter(this);
    // The link is made only here, so DataModProperties has to exist before this form for a reset
    // of the criteria to show up in the fields.
    if (DataModProperties)
        connect(DataModProperties, &TDataModProperties::searchCriteriaReset, this,
                [this] { showCriteria(DataModProperties->searchCriteria); });

    // The lists come first, then the cleared state with default values. At this point the signal
    // connections are already in place.
    FillSearchLists();
    ClearSearch();
}

TFormSearch::~TFormSearch()
{
    // If a newer panel has taken over the global pointer, destroying this one must not clear it.
    if (FormSearch == this)
        FormSearch = nullptr;
}

void TFormSearch::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The close button stays 3 pixels from the caption's right edge.
    SpeedButtonCloseSearch->move(PanelSearchCaption->width() - SpeedButtonCloseSearch->width() - 3,
                                 (PanelSearchCaption->height() - SpeedButtonCloseSearch->height()) / 2);
    // A narrow panel (a small screen, a large scale factor) shortens the
    // caption rather than running it under the close button.
    if (auto* caption = PanelSearchCaption->findChild<QLabel*>(QStringLiteral("LabelSearchCaption"))) {
        // Shortening starts from the full text each time, because the label may already hold a
        // shortened one and could not grow back when the panel widens. The text must match the one
        // set in the constructor.
        const QString full = QStringLiteral("Search for properties");
        // Continuing the 120 pixel example, the label starts at x = 6, which leaves 96 - 6 - 2 =
        // 88 pixels. The lower limit of 0 keeps a very narrow panel from giving a negative width.
        const int room = qMax(0, SpeedButtonCloseSearch->x() - caption->x() - 2);
        const QString shown = caption->fontMetrics().elidedText(full, Qt::ElideRight, room);
        // The label is not in a layout, so nothing else adjusts its size.
        caption->resize(qMin(room, caption->fontMetrics().horizontalAdvance(full) + 2), caption->sizeHint().height());
        if (caption->text() != shown)
            caption->setText(shown);
    }
}

void TFormSearch::FillSearchLists()
{
    const struct {
        CheckComboBox* combo;
        const char* table;
        const char* field;
    } lists[] = {
        {cxCheckComboSearchStatus, "PropertyStatuses", "PropertyStatus"},
        {cxCheckComboSearchMarket, "Markets", "Market"},
        {cxCheckComboSearchLocation, "Locations", "Location"},
        {cxCheckComboSearchType, "PropertyTypes", "PropertyType"},
    };
    for (const auto& l : lists) {
        // The names are captured as QString copies because the function outlives the local table:
        // the combo box calls it again at each opening. The connection is tested on each call, and
        // without one the result is empty, which leaves just the ticked items in the list.
        const auto values = [table = QString::fromLatin1(l.table), field = QString::fromLatin1(l.field)] {
            if (DataModProperties && DataModProperties->isConnected())
                return DataModProperties->GetLookupFieldList(table, field);
            return QStringList();
        };
        l.combo->setItems(values());
        l.combo->setItemsSource(values);
    }
    for (QComboBox* unit : {ComboSearchMinFloorUnit, ComboSearchMaxFloorUnit}) {
        unit->clear();
        unit->addItems(SmallAreaUnitNames);
        // Adding items to an empty combo box selects the first one, so a stored default outside
        // the list falls back to the first unit.
        if (UnitAreaSmallDefaultID >= 0 && UnitAreaSmallDefaultID < unit->count())
            unit->setCurrentIndex(UnitAreaSmallDefaultID);
    }
}

// Resets the fields and the grid's filter but does not call Search(). The area unit boxes are left
// as they are, so the user's choice of unit survives a clear.
void TFormSearch::ClearSearch()
{
    for (CheckComboBox* c : {cxCheckComboSearchStatus, cxCheckComboSearchMarket, cxCheckComboSearchLocation, cxCheckComboSearchType})
        c->uncheckAll();
    for (QLineEdit* e : {cxTextEditPropertyID, cxTextEditOwner, EditSearchMinFloorArea, EditSearchMaxFloorArea})
        e->clear();
    for (QCheckBox* c : {CheckMinPrice, CheckMaxPrice, CheckMinBedrooms, CheckMaxBedrooms})
        c->setChecked(false);
    cxSpinEditMinPrice->setValue(DefaultMinPrice);
    cxSpinEditMaxPrice->setValue(DefaultMaxPrice);
    cxSpinEditMinBedrooms->setValue(DefaultMinBedrooms);
    cxSpinEditMaxBedrooms->setValue(DefaultMaxBedrooms);
    if (FormPropertiesGridView)
        FormPropertiesGridView->clearFilter();
    // Needed although the check boxes are connected: setting an unticked box to unticked emits no
    // toggled signal, and right after construction the spin boxes would stay enabled.
    updateSpinEnabling();
}

// Recomputes all four from their check boxes, whichever one changed, so it can be called at any
// time.
void TFormSearch::updateSpinEnabling()
{
    cxSpinEditMinPrice->setEnabled(CheckMinPrice->isChecked());
    cxSpinEditMaxPrice->setEnabled(CheckMaxPrice->isChecked());
    cxSpinEditMinBedrooms->setEnabled(CheckMinBedrooms->isChecked());
    cxSpinEditMaxBedrooms->setEnabled(CheckMaxBedrooms->isChecked());
}

QStringList TFormSearch::CheckedItemsList(const CheckComboBox* combo)
{
    return combo->checkedItems();
}

// Takes a snapshot of the fields without judging them. ID and area stay raw text, to be checked
// when the where clause is built, and a spin box value is copied even when its use flag is false.
PropertySearchCriteria TFormSearch::criteria() const
{
    PropertySearchCriteria c;
    c.statuses = CheckedItemsList(cxCheckComboSearchStatus);
    c.markets = CheckedItemsList(cxCheckComboSearchMarket);
    c.locations = CheckedItemsList(cxCheckComboSearchLocation);
    c.types = CheckedItemsList(cxCheckComboSearchType);
    c.propertyIDs = cxTextEditPropertyID->text();
    c.ownerLastName = cxTextEditOwner->text();
    c.minFloorArea = EditSearchMinFloorArea->text();
    c.maxFloorArea = EditSearchMaxFloorArea->text();
    // The position in the unit box is the index into SmallAreaUnitToSI, so that list must keep the
    // order of SmallAreaUnitNames. With no unit selected the index is -1 and the factor 1.0, which
    // leaves the number unscaled.
    const auto factor = [](const QComboBox* unit) {
        const int i = unit->currentIndex();
        return i >= 0 && i < SmallAreaUnitToSI.size() ? SmallAreaUnitToSI[i] : 1.0;
    };
    c.minFloorUnitToSI = factor(ComboSearchMinFloorUnit);
    c.maxFloorUnitToSI = factor(ComboSearchMaxFloorUnit);
    c.useMinPrice = CheckMinPrice->isChecked();
    c.minPrice = cxSpinEditMinPrice->value();
    c.useMaxPrice = CheckMaxPrice->isChecked();
    c.maxPrice = cxSpinEditMaxPrice->value();
    c.useMinBedrooms = CheckMinBedrooms->isChecked();
    c.minBedrooms = cxSpinEditMinBedrooms->value();
    c.useMaxBedrooms = CheckMaxBedrooms->isChecked();
    c.maxBedrooms = cxSpinEditMaxBedrooms->value();
    return c;
}

void TFormSearch::showCriteria(const PropertySearchCriteria& c)
{
    // The table holds references into c, which is fine as it doesn't outlive this call.
    const struct {
        CheckComboBox* combo;
        const QStringList& items;
    } lists[] = {{cxCheckComboSearchStatus, c.statuses}, {cxCheckComboSearchMarket, c.markets},
                 {cxCheckComboSearchLocation, c.locations}, {cxCheckComboSearchType, c.types}};
    for (const auto& l : lists) {
        // Old ticks go first, because setChecked only adds the wanted ones and would otherwise
        // merge both sets.
        l.combo->uncheckAll();
        for (const QString& item : l.items)
            l.combo->setChecked(item, true);
    }
    cxTextEditPropertyID->setText(c.propertyIDs);
    cxTextEditOwner->setText(c.ownerLastName);
    EditSearchMinFloorArea->setText(c.minFloorArea);
    EditSearchMaxFloorArea->setText(c.maxFloorArea);
    CheckMinPrice->setChecked(c.useMinPrice);
    CheckMaxPrice->setChecked(c.useMaxPrice);
    CheckMinBedrooms->setChecked(c.useMinBedrooms);
    CheckMaxBedrooms->setChecked(c.useMaxBedrooms);
    // A limit that is not in use leaves its spin box at the number it has, ready for when the user
    // ticks the box.
    if (c.useMinPrice)
        cxSpinEditMinPrice->setValue(c.minPrice);
    if (c.useMaxPrice)
        cxSpinEditMaxPrice->setValue(c.maxPrice);
    if (c.useMinBedrooms)
        cxSpinEditMinBedrooms->setValue(c.minBedrooms);
    if (c.useMaxBedrooms)
        cxSpinEditMaxBedrooms->setValue(c.maxBedrooms);
    updateSpinEnabling();
}

SqlClause TFormSearch::BuildSearchWhereClause() const
{
    // The leading colons select the free function; the member of the same name hides it inside the
    // class.
    return ::BuildSearchWhereClause(criteria());
}

void TFormSearch::Search()
{
    if (!DataModProperties)
        return;
    const PropertySearchCriteria c = criteria();
    try {
        // A bad ID or area shows its message; the list stays as it was.
        ::BuildSearchWhereClause(c);
        DataModProperties->searchCriteria = c;
        // The criteria and the load type are both set before the refresh, so they are in place
        // when the query is run again.
        DataModProperties->SetDataLoadedType(DataLoadedSearchResults);
        DataModProperties->RefreshPropertiesQuery(true);
    } catch (const VornException& e) {
        ShowError(e.message());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

bool TFormSearch::eventFilter(QObject* watched, QEvent* event)
{
    // Enter released in a search field starts the search; the key goes no further.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && fields_.contains(static_cast<QWidget*>(watched))) {
            auto* combo = qobject_cast<QComboBox*>(watched);
            // While a drop-down list is open, Enter belongs to the list and is passed on.
            if (combo && combo->view()->isVisible())
                return QWidget::eventFilter(watched, event);
            // Holding the key down produces repeated press and release events; those are marked as
            // auto-repeat and skipped, so one long press runs one search. The press is swallowed
            // too, so the field does not act on it.
            if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat())
                Search();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
