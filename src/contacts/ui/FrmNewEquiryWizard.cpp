/*
 * Runs an eight-page window that gathers a property hotlist, a customer, matching preferences,
 * response and deletion choices, type, source and agent, and writes them as one enquiry. next()
 * does the current page's checks and goTo() switches pages, refreshing the lookup lists where they
 * are shown; finish() checks again, turns the widgets into a NewEnquiryData with collect() and
 * hands it to the module. Tick lists and most combos hold names, with parallel ID lists filled in
 * the same order by fillLists(), so both must change together. The Dear Name follows the name
 * boxes until the user types one of their own.
 */
#include "FrmNewEquiryWizard.h"

#include "ContactDialogs.h"
#include "DbConnection.h"
#include "DbSchema.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "FrmContactDetails.h"
#include "Globals.h"
#include "PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Restores the cursor when the scope ends, also when an exception leaves it. In finish() this
// happens before the catch block runs.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// One heading for each page, in page order: goTo(s) reads entry s - 1.
const char* const Headings[] = {
    "Step 1 of 8: Add all displayed properties to Hotlist?", "Step 2 of 8: Edit Hotlist",
    "Step 3 of 8: Enter customer details",                   "Step 4 of 8: Enter customer's matching preferences",
    "Step 5 of 8: Choose how to respond",                    "Step 6 of 8: Choose how and when to delete",
    "Step 7 of 8: Select enquiry source and type",           "Step 8 of 8: Select agent"};

// The customer fields of step 3: object name (the Contacts column), label.
const QList<QPair<const char*, const char*>> AddressFields = {{"HomeStreet", "Home street:"},
                                                              {"HomeCity", "Town/City:"},
                                                              {"HomePostcode", "Zip/Postcode:"},
                                                              {"HomeCounty", "State/County:"},
                                                              {"HomeCountry", "Country:"}};
// The first string of each pair, as in the list above, serves as object name for field(), as
// column name for the length limit and as the column selectCustomer() reads. Renaming one means
// changing collect(), selectCustomer() and clearFields() too.
const QList<QPair<const char*, const char*>> PhoneFields = {{"HomePhone", "Home phone:"},
                                                            {"BusinessPhone", "Work phone:"},
                                                            {"HomeMobile", "Mobile:"},
                                                            {"HomeFax", "Home fax:"},
                                                            {"BusinessFax", "Work fax:"}};

// Gives the length of a Contacts text column, ignoring case in its name. An unknown table or
// column, or one that is not Char, gives 0, which the edit helper in the constructor takes as "set
// no limit".
int columnSize(const QString& column)
{
    if (const TableDef* t = FindSchemaTable(QStringLiteral("Contacts")))
        for (const ColumnDef& c : t->columns)
            if (c.name.compare(column, Qt::CaseInsensitive) == 0 && c.type == ColumnType::Char)
                return c.size;
    return 0;
}

// Fills a list from a query (opened for this when closed, and closed again).
void fromQuery(Dataset* q, const QString& idField, const QString& nameField, const std::function<void(const QVariant&, const QString&)>& add)
{
    // A query that does not exist leaves the list empty.
    if (!q)
        return;
    // Reopened each time, so rows added meanwhile (here or by another copy) are offered.
    const bool opened = !q->isOpen();
    // A query that was already open is refreshed and left open for its other users. It is not
    // refreshed while a row is being edited.
    if (opened)
        q->open();
    else if (!q->isEditing())
        q->refresh();
    // If the ID column is absent, add() gets an empty QVariant, which the callers' toInt() turns
    // into 0.
    const int i = q->fieldIndex(idField), n = q->fieldIndex(nameField);
    for (int r = 0; r < q->rowCount(); ++r)
        add(i >= 0 ? q->value(r, i) : QVariant(), q->value(r, n).toString());
    if (opened)
        q->close();
}

// Tries the user's locale first, so "1,500.50" in an English one gives 1500.5. If that fails, the
// text is read with a point as the decimal sign, and one that neither reading accepts gives 0.
double moneyOf(const QLineEdit* e)
{
    bool ok = false;
    const double v = QLocale().toDouble(e->text().trimmed(), &ok);
    return ok ? v : e->text().trimmed().toDouble();
}

} // namespace

// The hook lives in a function-local static, so one is shared by all wizards and exists from first
// use. While it is empty, finish() refreshes the open enquiry list instead.
std::function<void(int)>& TFormNewEnquiryWizard::showCreatedEnquiry()
{
    static std::function<void(int)> hook;
    return hook;
}

// The pages are added in step order, since step() and goTo() derive the page index from the step
// number. Named widgets are looked up later by object name, so the names given here must match
// those used in collect(), applyEnabledStates() and the checks.
TFormNewEnquiryWizard::TFormNewEnquiryWizard(TDataModuleEnquiries& module, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), module_(module)
{
    setObjectName(QStringLiteral("FormNewEnquiryWizard"));
    setWindowTitle(QStringLiteral("Create New Enquiry Wizard"));
    // Closing schedules the object's deletion, so it has to be created with new, and whoever holds
    // a pointer must drop it; closeEvent() tells the module for that reason.
    setAttribute(Qt::WA_DeleteOnClose);

    heading_ = new QLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    pages_ = new QStackedWidget(this);

    // 1
    auto* p1 = new QWidget;
    auto* l1 = new QVBoxLayout(p1);
    yes_ = new QRadioButton(QStringLiteral("Yes"), p1);
    no_ = new QRadioButton(QStringLiteral("No"), p1);
    yes_->setChecked(true);
    l1->addWidget(yes_);
    l1->addWidget(no_);
    l1->addStretch();
    pages_->addWidget(p1);

    // 2
    auto* p2 = new QWidget;
    auto* l2 = new QVBoxLayout(p2);
    l2->addWidget(new QLabel(QStringLiteral("Add properties in the main window. (Hotlist button)."), p2));
    l2->addWidget(new QLabel(QStringLiteral("Properties Hotlist:"), p2));
    hotlist_ = new QListWidget(p2);
    l2->addWidget(hotlist_, 1);
    auto* removeHint = new QLabel(QStringLiteral("Remove properties by clicking the Remove button (below the listbox)."), p2);
    removeHint->setWordWrap(true);
    l2->addWidget(removeHint);
    auto* remove = new QPushButton(QStringLiteral("Remove"), p2);
    connect(remove, &QPushButton::clicked, this, &TFormNewEnquiryWizard::removeSelected);
    l2->addWidget(remove, 0, Qt::AlignLeft);
    pages_->addWidget(p2);

    // 3
    auto* p3 = new QWidget;
    auto* l3 = new QGridLayout(p3);
    auto* required = new QLabel(QStringLiteral("(Fields in bold are required)"), p3);
    auto* select = new QPushButton(QStringLiteral("Select Customer..."), p3);
    auto* clear = new QPushButton(QStringLiteral("Clear Fields"), p3);
    select->setEnabled(ContactDialogsInstalled());
    connect(select, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { selectCustomer(); }); });
    connect(clear, &QPushButton::clicked, this, &TFormNewEnquiryWizard::clearFields);
    auto* top = new QHBoxLayout;
    top->addWidget(required);
    top->addStretch();
    top->addWidget(select);
    top->addWidget(clear);
    l3->addLayout(top, 0, 0, 1, 2);
    // Makes a box named after a Contacts column, by which field() finds it later. The column's
    // size becomes the typing limit, so the text fits where it is stored.
    auto edit = [this](const char* name, QWidget* parent) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        if (const int size = columnSize(QString::fromLatin1(name)))
            e->setMaxLength(size);
        return e;
    };
    auto* nameGroup = new QGroupBox(QStringLiteral("Name"), p3);
    auto* nameForm = new QFormLayout(nameGroup);
    title_ = new QComboBox(nameGroup);
    title_->setObjectName(QStringLiteral("Title"));
    title_->setEditable(true);
    title_->addItems({QStringLiteral("Mr"), QStringLiteral("Mrs"), QStringLiteral("Ms"), QStringLiteral("Mr & Mrs"), QStringLiteral("Dr")});
    // Adding items to an empty combo selects the first one; -1 undoes that, so no title is
    // assumed.
    title_->setCurrentIndex(-1);
    title_->lineEdit()->setMaxLength(columnSize(QStringLiteral("Title")));
    // Connected after the list is filled and cleared, so setting it up does not call
    // nameChanged().
    connect(title_, &QComboBox::currentTextChanged, this, [this] { nameChanged(); });
    nameForm->addRow(QStringLiteral("Title:"), title_);
    for (const auto& [name, label] : {std::pair{"FirstName", "First name:"}, std::pair{"MiddleName", "Middle name:"},
                                      std::pair{"LastName", "Last name:"}}) {
        QLineEdit* e = edit(name, nameGroup);
        connect(e, &QLineEdit::textChanged, this, [this] { nameChanged(); });
        auto* l = new QLabel(QString::fromLatin1(label), nameGroup);
        // Bold marks the one field that checkCustomer() insists on.
        if (QLatin1String(name) == QLatin1String("LastName"))
            l->setFont(bold);
        nameForm->addRow(l, e);
    }
    auto* dear = new SuggestCombo(nameGroup);
    dear_ = dear;
    dear->setObjectName(QStringLiteral("DearName"));
    dear->setEditable(true);
    dear->setInsertPolicy(QComboBox::NoInsert);
    dear->lineEdit()->setMaxLength(columnSize(QStringLiteral("DearName")));
    // The boxes are read when the callback runs, so the suggestions match the names typed so far.
    dear->suggestions = [this] {
        QStringList list;
        TDataModuleContacts::GetDearNameSuggestions(list, dear_->currentText(), field(QStringLiteral("FirstName"))->text(),
                                                    field(QStringLiteral("MiddleName"))->text(),
                                                    field(QStringLiteral("LastName"))->text(), title_->currentText(), QString());
        return list;
    };
    // textEdited fires for typing but not for setEditText(), so a Dear Name composed by the
    // program is not taken for the user's own. Picking an entry from the list is not typing, hence
    // the second connection.
    connect(dear->lineEdit(), &QLineEdit::textEdited, this, &TFormNewEnquiryWizard::dearEdited);
    connect(dear, &QComboBox::activated, this, [this](int) { dearEdited(dear_->currentText()); });
    nameForm->addRow(QStringLiteral("Dear Name:"), dear);
    l3->addWidget(nameGroup, 1, 0);
    auto* addressGroup = new QGroupBox(QStringLiteral("Address"), p3);
    auto* addressForm = new QFormLayout(addressGroup);
    for (const auto& [name, label] : AddressFields)
        addressForm->addRow(QString::fromLatin1(label), edit(name, addressGroup));
    l3->addWidget(addressGroup, 1, 1);
    auto* phoneGroup = new QGroupBox(QStringLiteral("Phones"), p3);
    auto* phoneForm = new QFormLayout(phoneGroup);
    for (const auto& [name, label] : PhoneFields)
        phoneForm->addRow(QString::fromLatin1(label), edit(name, phoneGroup));
    l3->addWidget(phoneGroup, 2, 0);
    auto* internetGroup = new QGroupBox(QStringLiteral("Internet"), p3);
    auto* internetForm = new QFormLayout(internetGroup);
    internetForm->addRow(QStringLiteral("Email:"), edit("HomeEmail", internetGroup));
    l3->addWidget(internetGroup, 2, 1, Qt::AlignTop);
    pages_->addWidget(p3);

    // 4
    auto* p4 = new QWidget;
    auto* l4 = new QGridLayout(p4);
    // clicked fires for the user's clicks and not for setChecked(), which is why the constructor
    // calls applyEnabledStates() itself at the end.
    auto box = [this](const QString& caption, const QString& name, QWidget* parent) {
        auto* c = new QCheckBox(caption, parent);
        c->setObjectName(name);
        connect(c, &QCheckBox::clicked, this, &TFormNewEnquiryWizard::applyEnabledStates);
        return c;
    };
    auto* price = new QGroupBox(QStringLiteral("Price range"), p4);
    auto* priceGrid = new QGridLayout(price);
    // Written in the user's locale, the form that moneyOf() tries first.
    minPrice_ = new QLineEdit(QLocale().toString(DefaultMinPrice), price);
    maxPrice_ = new QLineEdit(QLocale().toString(DefaultMaxPrice), price);
    minPrice_->setObjectName(QStringLiteral("MinPrice"));
    maxPrice_->setObjectName(QStringLiteral("MaxPrice"));
    priceGrid->addWidget(box(QStringLiteral("Min:"), QStringLiteral("MatchMinPrice"), price), 0, 0);
    priceGrid->addWidget(minPrice_, 0, 1);
    priceGrid->addWidget(box(QStringLiteral("Max:"), QStringLiteral("MatchMaxPrice"), price), 1, 0);
    priceGrid->addWidget(maxPrice_, 1, 1);
    l4->addWidget(price, 0, 0);
    auto* beds = new QGroupBox(QStringLiteral("Bedrooms"), p4);
    auto* bedsGrid = new QGridLayout(beds);
    minBeds_ = new QSpinBox(beds);
    maxBeds_ = new QSpinBox(beds);
    minBeds_->setRange(0, 999);
    maxBeds_->setRange(0, 999);
    minBeds_->setObjectName(QStringLiteral("MinBedrooms"));
    maxBeds_->setObjectName(QStringLiteral("MaxBedrooms"));
    bedsGrid->addWidget(box(QStringLiteral("Min:"), QStringLiteral("MatchMinBedrooms"), beds), 0, 0);
    bedsGrid->addWidget(minBeds_, 0, 1);
    bedsGrid->addWidget(box(QStringLiteral("Max:"), QStringLiteral("MatchMaxBedrooms"), beds), 1, 0);
    bedsGrid->addWidget(maxBeds_, 1, 1);
    l4->addWidget(beds, 0, 1);
    // Builds a Min and a Max row of tick box, amount and unit. Names are derived from the field:
    // MinFloorArea gives the tick box MatchMinFloorArea and the unit list MinFloorAreaUnitID. The
    // two unit arguments are references to members, set here on row 0 and row 1.
    auto areaGroup = [&](const QString& caption, const QString& minName, const QString& maxName, QComboBox*& minUnit,
                         QComboBox*& maxUnit, int column) {
        auto* g = new QGroupBox(caption, p4);
        auto* grid = new QGridLayout(g);
        int r = 0;
        for (const QString& name : {minName, maxName}) {
            grid->addWidget(box(r == 0 ? QStringLiteral("Min:") : QStringLiteral("Max:"), QStringLiteral("Match") + name, g), r, 0);
            auto* e = new QLineEdit(g);
            e->setObjectName(name);
            grid->addWidget(e, r, 1);
            auto* unit = new QComboBox(g);
            unit->setObjectName(name + QStringLiteral("UnitID"));
            grid->addWidget(unit, r, 2);
            (r == 0 ? minUnit : maxUnit) = unit;
            ++r;
        }
        grid->setColumnStretch(1, 1);
        l4->addWidget(g, 1, column);
    };
    areaGroup(QStringLiteral("Floor area"), QStringLiteral("MinFloorArea"), QStringLiteral("MaxFloorArea"), minFloorUnit_,
              maxFloorUnit_, 0);
    areaGroup(QStringLiteral("Plot area"), QStringLiteral("MinPlotArea"), QStringLiteral("MaxPlotArea"), minPlotUnit_, maxPlotUnit_, 1);
    // Uses the same naming: "Markets" names the list and "MatchMarkets" its tick box. The list
    // argument sets the member itself, and the items come later from fillLists().
    auto checkList = [&](const QString& caption, const QString& matchCaption, const QString& name, QListWidget*& list, int column) {
        auto* g = new QGroupBox(caption, p4);
        auto* v = new QVBoxLayout(g);
        list = new QListWidget(g);
        list->setObjectName(name);
        v->addWidget(list, 1);
        v->addWidget(box(matchCaption, QStringLiteral("Match") + name, g));
        l4->addWidget(g, 2, column);
    };
    checkList(QStringLiteral("Markets"), QStringLiteral("Match on markets"), QStringLiteral("Markets"), markets_, 0);
    checkList(QStringLiteral("Locations"), QStringLiteral("Match on locations"), QStringLiteral("Locations"), locations_, 1);
    l4->setRowStretch(2, 1);
    pages_->addWidget(p4);

    // 5
    auto* p5 = new QWidget;
    auto* l5 = new QVBoxLayout(p5);
    auto* response = new QGroupBox(QStringLiteral("Response options"), p5);
    auto* rl = new QFormLayout(response);
    auto* byEmail = new QCheckBox(QStringLiteral("Respond by email"), response);
    byEmail->setObjectName(QStringLiteral("SendByEmail"));
    auto* byPost = new QCheckBox(QStringLiteral("Respond by postal mail"), response);
    byPost->setObjectName(QStringLiteral("SendByPostalMail"));
    emailType_ = new QComboBox(response);
    // collect() passes on the position, not the text, so the order of these entries matters.
    emailType_->addItems({QStringLiteral("Default (Set in enquiry options)"), QStringLiteral("Text-only"),
                          QStringLiteral("Text with PDF attachment")});
    emailType_->setCurrentIndex(0);
    rl->addRow(byEmail);
    rl->addRow(byPost);
    rl->addRow(QStringLiteral("Email type:"), emailType_);
    l5->addWidget(response);
    l5->addStretch();
    pages_->addWidget(p5);

    // 6
    auto* p6 = new QWidget;
    auto* l6 = new QFormLayout(p6);
    auto* deleteOnDate = new QCheckBox(QStringLiteral("Delete on date"), p6);
    deleteOnDate->setObjectName(QStringLiteral("DeleteOnDate"));
    deleteOnDate->setChecked(true);
    // One month from today. addMonths() stays within the target month, so 31 January gives the
    // last day of February.
    deletionDate_ = new QDateEdit(QDate::currentDate().addMonths(1), p6);
    deletionDate_->setCalendarPopup(true);
    l6->addRow(deleteOnDate);
    l6->addRow(QStringLiteral("Deletion date:"), deletionDate_);
    pages_->addWidget(p6);

    // 7
    auto* p7 = new QWidget;
    auto* l7 = new QFormLayout(p7);
    types_ = new QComboBox(p7);
    sources_ = new QComboBox(p7);
    l7->addRow(QStringLiteral("Type:"), types_);
    l7->addRow(QStringLiteral("Source:"), sources_);
    pages_->addWidget(p7);

    // 8
    auto* p8 = new QWidget;
    auto* l8 = new QFormLayout(p8);
    agents_ = new QComboBox(p8);
    l8->addRow(QStringLiteral("Agent/Rep (required):"), agents_);
    pages_->addWidget(p8);

    back_ = new QPushButton(QStringLiteral("< Back"), this);
    next_ = new QPushButton(QStringLiteral("Next >"), this);
    // Default buttons work by themselves only in a QDialog. In this plain window keyPressEvent()
    // brings Enter here.
    next_->setDefault(true);
    next_->setAutoDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(back_, &QPushButton::clicked, this, &TFormNewEnquiryWizard::back);
    connect(next_, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { next(); }); });
    // Cancel leaves by way of closeEvent(), like the window's own close button, and nothing is
    // asked.
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addSpacing(12);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);

    // Has to exist before fillLists() runs, which shows it while there are no agents and hides it
    // otherwise.
    agentsHint_ = new QLabel(QStringLiteral("No agents yet: agents are added in Agency Details > Agents."), p8);
    agentsHint_->setObjectName(QStringLiteral("AgentsHint"));
    agentsHint_->setWordWrap(true);
    l8->addRow(agentsHint_);
    fillLists();
    // The unit chosen last is offered next time.
    for (QComboBox* c : {minFloorUnit_, maxFloorUnit_})
        connect(c, &QComboBox::activated, this, [](int i) { UnitAreaSmallDefaultID = i; });
    // What is remembered is the position in the list, not the unit's ID, and the later choice of
    // Min or Max wins. activated is not sent by setCurrentIndex(), so refilling the lists leaves
    // these defaults alone.
    for (QComboBox* c : {minPlotUnit_, maxPlotUnit_})
        connect(c, &QComboBox::activated, this, [](int i) { UnitAreaDefaultID = i; });
    // Needs all the named widgets to exist. The matching boxes start unticked, so their inputs
    // start disabled.
    applyEnabledStates();
    goTo(1);
    resize(640, 480);
}

// Covers destruction without a close, for instance together with the parent window. The comparison
// with this keeps an older wizard from ending the module's link to another one.
TFormNewEnquiryWizard::~TFormNewEnquiryWizard()
{
    // Still open at shutdown, it goes with the main window, after the data module.
    if (DataModuleEnquiries != &module_)
        return;
    if (module_.FormEnquiryWizard == this)
        module_.wizardClosed();
}

// Fills the lookup lists from their queries, keeping what is chosen or ticked.
void TFormNewEnquiryWizard::fillLists()
{
    // Gives the ID behind the chosen position, or -1 for none. IDs are remembered because a refill
    // can move rows: an agent with ID 7 at position 2 may come back at position 3.
    const auto chosenID = [](const QComboBox* c, const QList<int>& ids) {
        const int i = c->currentIndex();
        return i >= 0 && i < ids.size() ? ids[i] : -1;
    };
    const auto ticked = [](const QListWidget* list, const QList<int>& ids) {
        QList<int> out;
        for (int i = 0; i < list->count() && i < ids.size(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                out << ids[i];
        return out;
    };
    // The current choices must all be read before the clearing below, since they need the widgets
    // and their ID lists still in step.
    const QList<int> markets = ticked(markets_, marketIDs_), locations = ticked(locations_, locationIDs_);
    const int agent = chosenID(agents_, agentIDs_);
    const int minFloor = chosenID(minFloorUnit_, floorUnitIDs_), maxFloor = chosenID(maxFloorUnit_, floorUnitIDs_);
    const int minPlot = chosenID(minPlotUnit_, plotUnitIDs_), maxPlot = chosenID(maxPlotUnit_, plotUnitIDs_);
    // Types and sources have no ID list, so their choice is remembered by text.
    const QString type = types_->currentIndex() >= 0 ? types_->currentText() : QString();
    const QString source = sources_->currentIndex() >= 0 ? sources_->currentText() : QString();
    // True when no list holds anything yet, as on the first call. The units then take the
    // remembered defaults instead of an earlier choice. It has to be worked out before the lists
    // are cleared.
    const bool first = marketIDs_.isEmpty() && locationIDs_.isEmpty() && agentIDs_.isEmpty() && floorUnitIDs_.isEmpty()
                       && plotUnitIDs_.isEmpty() && types_->count() == 0 && sources_->count() == 0;

    markets_->clear();
    locations_->clear();
    for (QComboBox* c : {agents_, minFloorUnit_, maxFloorUnit_, minPlotUnit_, maxPlotUnit_, types_, sources_}) {
        // Blocks the combo's signals while it is emptied, so nothing reacts to the passing empty
        // state.
        const QSignalBlocker block(c);
        c->clear();
    }
    marketIDs_.clear();
    locationIDs_.clear();
    agentIDs_.clear();
    floorUnitIDs_.clear();
    plotUnitIDs_.clear();

    // Giving the list as parent appends the item. The callers append the ID right beside it, which
    // keeps item i and ID i together.
    auto checkItem = [](QListWidget* list, const QString& n, bool on) {
        auto* item = new QListWidgetItem(n, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    // Without this module, markets, locations and agents stay empty; the agents hint then shows
    // and finish() refuses for want of an agent.
    if (TDataMod* dm = module_.dataMod()) {
        fromQuery(dm->QueryMarkets, QStringLiteral("MarketID"), QStringLiteral("Market"), [&](const QVariant& id, const QString& n) {
            checkItem(markets_, n, markets.contains(id.toInt()));
            marketIDs_ << id.toInt();
        });
        fromQuery(dm->QueryLocations, QStringLiteral("LocationID"), QStringLiteral("Location"),
                  [&](const QVariant& id, const QString& n) {
                      checkItem(locations_, n, locations.contains(id.toInt()));
                      locationIDs_ << id.toInt();
                  });
        fromQuery(dm->QueryAgents, QStringLiteral("AgentID"), QStringLiteral("Name"), [this](const QVariant& id, const QString& n) {
            agents_->addItem(n);
            agentIDs_ << id.toInt();
        });
    }
    // The module's lists may not have met the database yet.
    for (Dataset* q : {module_.QueryUnitsAreaSmall, module_.QueryAllUnitsArea, module_.QueryAllEnquiryTypes,
                       module_.QueryAllEnquirySources})
        if (!q->isOpen() && q->connection() != &module_.db())
            q->setConnection(&module_.db());
    // One query fills both boxes in the same order, so a single ID list serves Min and Max.
    fromQuery(module_.QueryUnitsAreaSmall, QStringLiteral("UnitAreaID"), QStringLiteral("UnitName"),
              [this](const QVariant& id, const QString& n) {
                  minFloorUnit_->addItem(n);
                  maxFloorUnit_->addItem(n);
                  floorUnitIDs_ << id.toInt();
              });
    fromQuery(module_.QueryAllUnitsArea, QStringLiteral("UnitAreaID"), QStringLiteral("UnitName"),
              [this](const QVariant& id, const QString& n) {
                  minPlotUnit_->addItem(n);
                  maxPlotUnit_->addItem(n);
                  plotUnitIDs_ << id.toInt();
              });
    // Only the name is needed, because collect() hands over type and source as text.
    fromQuery(module_.QueryAllEnquiryTypes, QStringLiteral("EnquiryTypeID"), QStringLiteral("EnquiryType"),
              [this](const QVariant&, const QString& n) { types_->addItem(n); });
    fromQuery(module_.QueryAllEnquirySources, QStringLiteral("EnquirySourceID"), QStringLiteral("EnquirySource"),
              [this](const QVariant&, const QString& n) { sources_->addItem(n); });

    // The index is set even when nothing was chosen, because addItem() on an empty combo selects
    // its first entry and an agent would otherwise be picked unasked. An agent who no longer
    // exists is not found, and -1 leaves the box without a choice.
    agents_->setCurrentIndex(int(agentIDs_.indexOf(agent)));
    types_->setCurrentIndex(type.isEmpty() ? -1 : types_->findText(type));
    sources_->setCurrentIndex(source.isEmpty() ? -1 : sources_->findText(source));
    if (first) {
        // A remembered position beyond the list gives no choice: with 4 units, position 5 becomes
        // -1.
        for (QComboBox* c : {minFloorUnit_, maxFloorUnit_})
            c->setCurrentIndex(UnitAreaSmallDefaultID >= 0 && UnitAreaSmallDefaultID < c->count() ? UnitAreaSmallDefaultID : -1);
        for (QComboBox* c : {minPlotUnit_, maxPlotUnit_})
            c->setCurrentIndex(UnitAreaDefaultID >= 0 && UnitAreaDefaultID < c->count() ? UnitAreaDefaultID : -1);
    } else {
        // On later calls the unit is found again by ID; one that has gone, or was never chosen,
        // gives -1.
        minFloorUnit_->setCurrentIndex(int(floorUnitIDs_.indexOf(minFloor)));
        maxFloorUnit_->setCurrentIndex(int(floorUnitIDs_.indexOf(maxFloor)));
        minPlotUnit_->setCurrentIndex(int(plotUnitIDs_.indexOf(minPlot)));
        maxPlotUnit_->setCurrentIndex(int(plotUnitIDs_.indexOf(maxPlot)));
    }
    agentsHint_->setVisible(agentIDs_.isEmpty());
}

void TFormNewEnquiryWizard::show()
{
    // On a hidden window the Dear Name starts to follow the names again in the general style, and
    // the lists are filled afresh. One already on screen is just brought to the front, with its
    // state kept.
    if (!isVisible()) {
        WizardDearNameStyle = DearNameStyle;
        AutoDearName = true;
        fillLists();
    }
    QWidget::show();
    raise();
    activateWindow();
}

QStringList TFormNewEnquiryWizard::hotlistItems() const
{
    QStringList items;
    for (int i = 0; i < hotlist_->count(); ++i)
        items << hotlist_->item(i)->text();
    return items;
}

// Adds without looking for duplicates; next() makes that check itself before calling.
void TFormNewEnquiryWizard::addHotlistItem(const QString& item) { hotlist_->addItem(item); }

// Goes straight to the hotlist. The displayed properties are not added, since that happens in
// next() on step 1.
void TFormNewEnquiryWizard::showSecondPage() { goTo(2); }

int TFormNewEnquiryWizard::step() const { return pages_->currentIndex() + 1; }

// Searches the whole window by object name and gives null if no box has it. Most callers use the
// result directly, so a name has to match one given in the constructor; nameChanged() does test
// for null.
QLineEdit* TFormNewEnquiryWizard::field(const QString& name) const { return findChild<QLineEdit*>(name); }

QCheckBox* TFormNewEnquiryWizard::check(const QString& name) const { return findChild<QCheckBox*>(name); }

// s must be 1 to 8, as it selects both the page and its heading. The lists are filled before the
// page is shown, and fillLists() keeps earlier choices, so paging back and forth loses none that
// still exist.
void TFormNewEnquiryWizard::goTo(int s)
{
    // The pages with lookup lists show them as they are now.
    if (s == 4 || s == 7 || s == 8)
        fillLists();
    pages_->setCurrentIndex(s - 1);
    heading_->setText(QString::fromLatin1(Headings[s - 1]));
    back_->setEnabled(s > 1);
    next_->setText(s == 8 ? QStringLiteral("Finish") : QStringLiteral("Next >"));
}

void TFormNewEnquiryWizard::back()
{
    const int s = step();
    if (s <= 1)
        return;
    // Next on step 1 fills the hotlist, so returning there empties it. Otherwise changing the
    // answer from Yes to No would keep the displayed properties. Items added by other means are
    // removed as well.
    if (s == 2)
        hotlist_->clear();
    goTo(s - 1);
}

void TFormNewEnquiryWizard::next()
{
    switch (step()) {
    case 1:
        // IDs already listed are skipped: with 12 in the hotlist and 12 and 15 displayed, only 15
        // is added. Without a properties module the list stays as it is.
        if (yes_->isChecked() && module_.properties()) {
            for (int id : module_.properties()->GetDisplayedPropertyIDs())
                if (!hotlistItems().contains(QString::number(id)))
                    addHotlistItem(QString::number(id));
        }
        break;
    case 3:
        // Returning here skips goTo(), so the user stays on the page after the error message.
        if (!checkCustomer())
            return;
        break;
    case 5:
        if (!checkResponse())
            return;
        break;
    case 8:
        finish();
        // No page follows: either the window is closing, or an error has kept it on step 8.
        return;
    default:
        break;
    }
    goTo(step() + 1);
}

bool TFormNewEnquiryWizard::checkCustomer()
{
    // Spaces alone count as empty, and no other customer field is required at this step.
    if (field(QStringLiteral("LastName"))->text().trimmed().isEmpty()) {
        ShowError(QStringLiteral("No last name specified. The Last Name field is required."));
        return false;
    }
    // A blank Dear Name is filled in rather than refused, using the general DearNameStyle and not
    // the style picked up from earlier typing. settingDear_ makes a nameChanged() call during the
    // change return at once.
    if (dear_->currentText().trimmed().isEmpty()) {
        settingDear_ = true;
        dear_->setEditText(composeDear(DearNameStyle));
        settingDear_ = false;
    }
    return true;
}

// Each way of responding needs its own detail from step 3: e-mail an address, post a street. If
// neither is ticked, nothing is required.
bool TFormNewEnquiryWizard::checkResponse()
{
    if (check(QStringLiteral("SendByEmail"))->isChecked() && field(QStringLiteral("HomeEmail"))->text().trimmed().isEmpty()) {
        ShowError(QStringLiteral("You selected to send details by email, but did not specify an mail address. Specify an email "
                                 "address or deselect to send details by email."));
        return false;
    }
    if (check(QStringLiteral("SendByPostalMail"))->isChecked() && field(QStringLiteral("HomeStreet"))->text().trimmed().isEmpty()) {
        ShowError(QStringLiteral("You selected to send details by postal mail, but did not specify a home street. Specify a home "
                                 "street or deselect to send details by postal mail."));
        return false;
    }
    return true;
}

void TFormNewEnquiryWizard::finish()
{
    // An index below 0 means no agent is chosen. The longer message is for an empty list, where
    // the user could not choose one.
    if (agents_->currentIndex() < 0) {
        ShowError(agentIDs_.isEmpty() ? QStringLiteral("No agent selected. Select an agent.\n\nThere are no agents yet: agents are "
                                                       "added in Agency Details > Agents.")
                                      : QStringLiteral("No agent selected. Select an agent."));
        return;
    }
    // The checks are repeated so that the write does not depend on the path taken through the
    // pages.
    if (!checkCustomer() || !checkResponse())
        return;
    try {
        WaitCursor wait;
        CreatedEnquiryID = module_.WriteNewEnquiry(collect());
    } catch (const std::exception&) {
        // The lists show what is stored now, an agent deleted meanwhile no more.
        fillLists();
        // A customer deleted meanwhile: the typed details make a new one at the next Finish.
        if (SelectedCustomerID >= 0
            && module_.db().intValue(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE ContactID = :ID"),
                                     {{QStringLiteral("ID"), SelectedCustomerID}})
                   == 0)
            SelectedCustomerID = -1;
        // Passed on to the caller, so CreatedEnquiryID keeps its old value and close() is not
        // reached. The window stays open with the typed details, ready for another try.
        throw;
    }
    // Taken before close(), which schedules this object for deletion. The lines after it may still
    // use the object, because the deletion waits for the event loop.
    const int id = CreatedEnquiryID;
    auto& showCreated = showCreatedEnquiry();
    close();
    // An installed hook takes the new ID and replaces the refresh; without one, the enquiry list
    // is refreshed if it is open.
    if (showCreated)
        showCreated(id);
    else if (module_.isListOpen())
        module_.RefreshEnquiries();
}

// Copies the widgets as they stand and checks nothing itself, so finish() runs its checks first.
NewEnquiryData TFormNewEnquiryWizard::collect() const
{
    NewEnquiryData d;
    // -1 stands for no existing customer; the details below then make a new one.
    d.customerID = SelectedCustomerID;
    auto text = [this](const char* name) { return field(QString::fromLatin1(name))->text(); };
    d.title = title_->currentText();
    d.firstName = text("FirstName");
    d.middleName = text("MiddleName");
    d.lastName = text("LastName");
    d.dearName = dear_->currentText();
    d.homePhone = text("HomePhone");
    d.workPhone = text("BusinessPhone");
    d.homeFax = text("HomeFax");
    d.workFax = text("BusinessFax");
    d.mobile = text("HomeMobile");
    d.email = text("HomeEmail");
    d.street = text("HomeStreet");
    d.city = text("HomeCity");
    d.postcode = text("HomePostcode");
    d.county = text("HomeCounty");
    d.country = text("HomeCountry");
    auto on = [this](const char* name) { return check(QString::fromLatin1(name))->isChecked(); };
    d.matchMinPrice = on("MatchMinPrice");
    d.matchMaxPrice = on("MatchMaxPrice");
    // Limits are handed over even when their tick box is off; the match flags say whether they
    // count.
    d.minPrice = moneyOf(minPrice_);
    d.maxPrice = moneyOf(maxPrice_);
    d.matchMinBedrooms = on("MatchMinBedrooms");
    d.matchMaxBedrooms = on("MatchMaxBedrooms");
    d.minBedrooms = minBeds_->value();
    d.maxBedrooms = maxBeds_->value();
    // name is the amount box, and its tick box is found by prefixing "Match": MinFloorArea leads
    // to MatchMinFloorArea. The amount goes over as typed, and an empty QVariant means no unit was
    // chosen.
    auto area = [&](const char* name, QComboBox* unit, const QList<int>& ids) {
        NewEnquiryData::Area a;
        a.match = on(QByteArray("Match").append(name).constData());
        a.text = text(name);
        const int i = unit->currentIndex();
        a.unitID = i >= 0 && i < ids.size() ? QVariant(ids[i]) : QVariant();
        return a;
    };
    d.minFloor = area("MinFloorArea", minFloorUnit_, floorUnitIDs_);
    d.maxFloor = area("MaxFloorArea", maxFloorUnit_, floorUnitIDs_);
    d.minPlot = area("MinPlotArea", minPlotUnit_, plotUnitIDs_);
    d.maxPlot = area("MaxPlotArea", maxPlotUnit_, plotUnitIDs_);
    d.matchMarkets = on("MatchMarkets");
    d.matchLocations = on("MatchLocations");
    // The position of a ticked item is its position in the ID list, so item 3 takes marketIDs_[3].
    // This holds because fillLists() appends to both together.
    for (int i = 0; i < markets_->count(); ++i)
        if (markets_->item(i)->checkState() == Qt::Checked)
            d.marketIDs << marketIDs_.value(i);
    for (int i = 0; i < locations_->count(); ++i)
        if (locations_->item(i)->checkState() == Qt::Checked)
            d.locationIDs << locationIDs_.value(i);
    d.sendByEmail = on("SendByEmail");
    d.sendByPostalMail = on("SendByPostalMail");
    // No selection counts as position 0, the default entry.
    d.emailTypeIndex = qMax(0, emailType_->currentIndex());
    d.deleteOnDate = on("DeleteOnDate");
    d.deletionDate = deletionDate_->date();
    // An unchosen source or type goes over as an empty string.
    d.source = sources_->currentIndex() >= 0 ? sources_->currentText() : QString();
    d.type = types_->currentIndex() >= 0 ? types_->currentText() : QString();
    const int agent = agents_->currentIndex();
    d.agentID = agent >= 0 && agent < agentIDs_.size() ? QVariant(agentIDs_[agent]) : QVariant();
    // Turns the listed texts back into the numbers that next() wrote with QString::number().
    for (const QString& item : hotlistItems())
        d.hotlist << item.toInt();
    return d;
}

void TFormNewEnquiryWizard::removeSelected()
{
    const int row = hotlist_->currentRow();
    if (row < 0 || !hotlist_->currentItem() || !hotlist_->currentItem()->isSelected())
        return;   // nothing selected: nothing to remove
    // takeItem() removes the item from the list and passes ownership to the caller, so it has to
    // be deleted here.
    delete hotlist_->takeItem(row);
    // Keeps a row current so that Remove can be clicked repeatedly. Of 4 rows, removing row 1
    // makes the next one, now row 1, current; removing row 3, the last, gives min(3, 2) = 2.
    if (hotlist_->count() > 0)
        hotlist_->setCurrentRow(qMin(row, hotlist_->count() - 1));
}

void TFormNewEnquiryWizard::selectCustomer()
{
    // Without the contacts module there is nothing to choose from, and the form stays as it is.
    if (!DataModuleContacts)
        return;
    const int chosen = DataModuleContacts->SelectContact(SelectedCustomerID, 0);
    if (chosen == SelectedCustomerID)
        return;   // cancelled, or the same one again: the typed fields stay
    // A negative answer that differs from the present selection means no customer is wanted now,
    // so the former one's details are cleared too.
    if (chosen < 0) {
        clearFields();
        return;
    }
    const SqlRows rows = module_.db().select(QStringLiteral("SELECT * FROM Contacts WHERE ContactID = :ID"),
                                             {{QStringLiteral("ID"), chosen}});
    // The contact may have gone between the choice and this read; the form and the former
    // selection then stay.
    if (rows.isEmpty())
        return;
    SelectedCustomerID = chosen;
    const QVariantList& row = rows.rows.first();
    // A column missing from the result gives an empty text instead of an error.
    auto value = [&](const char* column) {
        const int i = rows.columnIndex(QString::fromLatin1(column));
        return i >= 0 ? row.value(i).toString() : QString();
    };
    title_->setEditText(value("Title"));
    for (const char* name : {"FirstName", "MiddleName", "LastName", "HomePhone", "BusinessPhone", "HomeFax", "BusinessFax",
                             "HomeMobile", "HomeEmail", "HomeStreet", "HomeCity", "HomePostcode", "HomeCounty", "HomeCountry"})
        field(QString::fromLatin1(name))->setText(value(name));
    // Changing the name boxes one by one has composed the Dear Name from partly old names on the
    // way. This call settles it with all boxes filled, and also covers the case where no name text
    // changed.
    nameChanged();
}

void TFormNewEnquiryWizard::clearFields()
{
    title_->setEditText(QString());
    for (const char* name : {"FirstName", "MiddleName", "LastName", "HomePhone", "BusinessPhone", "HomeFax", "BusinessFax",
                             "HomeMobile", "HomeEmail", "HomeStreet", "HomeCity", "HomePostcode", "HomeCounty", "HomeCountry"})
        field(QString::fromLatin1(name))->clear();
    // Comes after the name boxes, because clearing those can compose the Dear Name again.
    dear_->setEditText(QString());
    // Drops the link to the stored contact, so details typed from here on belong to a new
    // customer.
    SelectedCustomerID = -1;
}

QString TFormNewEnquiryWizard::composeDear(int style) const
{
    return TDataModuleContacts::ComposeDearName(style, title_->currentText(), field(QStringLiteral("FirstName"))->text(),
                                                field(QStringLiteral("MiddleName"))->text(),
                                                field(QStringLiteral("LastName"))->text(), QString());
}

void TFormNewEnquiryWizard::nameChanged()
{
    // The name boxes' signals could arrive while step 3 is still being built, so the widgets used
    // below are tested first. settingDear_ stops the method from calling itself again through its
    // own change.
    if (settingDear_ || !dear_ || !field(QStringLiteral("LastName")))
        return;
    settingDear_ = true;
    // While the Dear Name follows the names, each change replaces it in the current style. Once
    // the user has a wording of their own (style 0, AutoDearName false), only an empty box is
    // filled.
    if (AutoDearName && WizardDearNameStyle != 0)
        dear_->setEditText(composeDear(WizardDearNameStyle));
    else if (dear_->currentText().trimmed().isEmpty())
        dear_->setEditText(composeDear(WizardDearNameStyle));
    settingDear_ = false;
}

void TFormNewEnquiryWizard::dearEdited(const QString& text)
{
    // Emptying the box gives up the user's own wording: the general style applies again and the
    // next name change fills it in.
    if (text.trimmed().isEmpty()) {
        WizardDearNameStyle = DearNameStyle;
        AutoDearName = true;
        return;
    }
    // Works out which style the typed text matches for the present names. A match is kept, so
    // later name changes are composed the same way; 0 means no match, and the text is then left as
    // typed.
    WizardDearNameStyle = TDataModuleContacts::DetectDearNameStyle(text, title_->currentText(),
                                                                   field(QStringLiteral("FirstName"))->text(),
                                                                   field(QStringLiteral("MiddleName"))->text(),
                                                                   field(QStringLiteral("LastName"))->text(), QString());
    AutoDearName = WizardDearNameStyle != 0;
}

// Sets all the inputs from their tick boxes, whichever was clicked, so it can be called at any
// time once the pages exist. Disabled inputs keep their contents, which come back into use when
// the box is ticked again.
void TFormNewEnquiryWizard::applyEnabledStates()
{
    auto follow = [this](const char* box, std::initializer_list<QWidget*> widgets) {
        const bool on = check(QString::fromLatin1(box))->isChecked();
        for (QWidget* w : widgets)
            w->setEnabled(on);
    };
    follow("MatchMinPrice", {minPrice_});
    follow("MatchMaxPrice", {maxPrice_});
    follow("MatchMinBedrooms", {minBeds_});
    follow("MatchMaxBedrooms", {maxBeds_});
    follow("MatchMinFloorArea", {field(QStringLiteral("MinFloorArea")), minFloorUnit_});
    follow("MatchMaxFloorArea", {field(QStringLiteral("MaxFloorArea")), maxFloorUnit_});
    follow("MatchMinPlotArea", {field(QStringLiteral("MinPlotArea")), minPlotUnit_});
    follow("MatchMaxPlotArea", {field(QStringLiteral("MaxPlotArea")), maxPlotUnit_});
    follow("MatchMarkets", {markets_});
    follow("MatchLocations", {locations_});
}

void TFormNewEnquiryWizard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Coming back from another window (Agency Details, say) shows what was added there.
    if (event->type() != QEvent::ActivationChange || !pages_ || !agentsHint_ || !isActiveWindow())
        return;
    // ActivationChange comes on losing the focus as well as on gaining it, and the test above lets
    // only the gain through. A refill is needed just on the steps with lookup lists; choices that
    // still exist survive it.
    const int s = step();
    if (s == 4 || s == 7 || s == 8)
        fillLists();
}

void TFormNewEnquiryWizard::keyPressEvent(QKeyEvent* event)
{
    // A window of its own, not a dialog: Enter and Esc get a dialog's meaning
    // here. Keys that the focused control uses itself never arrive.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Enter on the numeric pad carries the keypad modifier, which is masked out above, so both
    // keys count as plain. Combinations such as Shift+Enter go on to the base class.
    if (mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A focused button is pressed itself, as in a dialog; else Next (or Finish).
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        // focusWidget() may be null or something other than a button, and the cast then gives
        // null, so Next is the target.
        QPushButton* target = focused && focused->window() == this ? focused : next_;
        if (target->isEnabled() && target->isVisible())
            target->click();
        // Accepted even if the target was disabled, so the key goes no further.
        event->accept();
        return;
    }
    // Esc does the same as Cancel: it closes without asking and without writing anything.
    if (mods == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFormNewEnquiryWizard::closeEvent(QCloseEvent* event)
{
    // The module is told first, so whatever reacts to the signal below finds it already informed.
    // The comparison leaves another wizard's link alone.
    if (module_.FormEnquiryWizard == this)
        module_.wizardClosed();
    if (module_.isListOpen())
        emit module_.createEnquiryEnabled(true);
    QWidget::closeEvent(event);
}

void InstallNewEnquiryWizard(TDataModuleEnquiries& module)
{
    // The factory keeps a reference to the module, so the module must outlive any use of it. The
    // wizard it returns deletes itself when closed, and the caller must not delete it.
    module.createWizard = [&module]() -> EnquiryWizardLink* {
        // There may be no active window, for example while another program has the focus; the
        // wizard then has no parent. Otherwise its parent is a top-level window and will delete it
        // if it is still open when that window goes.
        QWidget* owner = QApplication::activeWindow();
        return new TFormNewEnquiryWizard(module, owner ? owner->window() : nullptr);
    };
}
