/*
 * Lets the user edit one enquiry in a tabbed dialog and saves it together with its chosen markets
 * and locations. ShowEnquiryDetails() opens the enquiry's row, runs the dialog and closes the row
 * again. Plain fields are tied to the row through DatasetBinder, while the last response, the
 * e-mail type and the two name lists are copied to the screen by hand, with Loading set so that
 * filling them is not taken for user input. Edits stay pending in the dataset until accept() hands
 * them to the module. If the record changed meanwhile, accept() reloads it and keeps the dialog
 * open, and done() drops the edits of a cancelled dialog.
 */
#include "FrmEnquiryDetails.h"

#include "ContactDialogs.h"
#include "DatasetBinder.h"
#include "DbError.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "FrmSelect.h"
#include "PromptService.h"
#include "RecordConflict.h"
#include "VornException.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Qt stacks override cursors, so each set needs its own restore. Tying the pair to a scope gives
// the cursor back on a return or an exception too; in accept() it is restored before a catch block
// shows a message.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Collects one column over all rows, in row order. A null or closed dataset, or a field whose
// index is negative, gives an empty list instead of an error, so callers may pass a dataset that
// does not exist.
QStringList namesOf(Dataset* q, const QString& field)
{
    QStringList out;
    if (!q || !q->isOpen())
        return out;
    const int f = q->fieldIndex(field);
    for (int r = 0; f >= 0 && r < q->rowCount(); ++r)
        out << q->value(r, f).toString();
    return out;
}

// Returns false and leaves chosen untouched when the user cancels. Names already selected are left
// out of the available side by exact, case-sensitive comparison: with selected {A} and available
// {A, B}, only B is offered.
bool chooseWithTwoLists(QWidget* parent, const QString& caption, const QStringList& selected, const QStringList& available,
                        QStringList& chosen)
{
    TFormSelect form(parent);
    form.setWindowTitle(caption);
    form.QueryMode = false;
    for (const QString& s : selected)
        form.ListBoxSelected->addItem(s);
    for (const QString& a : available)
        if (!selected.contains(a))
            form.ListBoxAvailable->addItem(a);
    if (form.exec() != QDialog::Accepted)
        return false;
    chosen = form.selectedItems();
    return true;
}

// Clears the last response on the Delete key.
class DeleteClears : public QObject {
public:
    DeleteClears(std::function<void()> clear, QObject* parent) : QObject(parent), clear_(std::move(clear)) {}
    // Returning true swallows the key, so the watched editor does not also apply its own Delete
    // handling to the date section under the cursor. Other events pass through unchanged.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
            clear_();
            return true;
        }
        return false;
    }

private:
    std::function<void()> clear_;
};

// Stands for "no last response" on screen, because a QDateTimeEdit cannot hold a null. It is also
// the editor's minimum, and Qt shows the special value text, here a blank, at the minimum.
const QDateTime NoDateTime(QDate(1900, 1, 1), QTime(0, 0));

} // namespace

// Builds and binds the widgets but does not fill the unbound ones; showEvent() does that through
// showUnboundValues(). The module is kept by reference and so must outlive the dialog.
TFormEnquiryDetails::TFormEnquiryDetails(TDataModuleEnquiries& module, QWidget* parent) : QDialog(parent), module_(module)
{
    setObjectName(QStringLiteral("FormEnquiryDetails"));
    setWindowTitle(QStringLiteral("Enquiry Details"));
    // Both Select methods ask through this member rather than calling the picker directly, so
    // assigning another function replaces the two-list dialog. A replacement must return false for
    // a cancel.
    chooseNames = [this](const QString& caption, const QStringList& selected, const QStringList& available, QStringList& chosen) {
        return chooseWithTwoLists(this, caption, selected, available, chosen);
    };
    Dataset* q = module.QueryEditEnquiry;
    binder_ = new DatasetBinder(q, this);
    customerBinder_ = new DatasetBinder(module.QueryEnquiryCustomer, this);
    for (Dataset* list : {module.QueryAllEnquiryTypes, module.QueryAllEnquirySources, module.QueryUnitsAreaSmall,
                          module.QueryAllUnitsArea, module.QueryEnquiryCustomer, module.QueryEnquiryLocations,
                          module.QueryEnquiryMarkets})
        if (!list->isOpen()) {
            // Only lists that were closed on entry are opened and remembered here. The destructor
            // closes exactly these, which leaves lists used by other windows alone.
            list->open();
            opened_ << list;
        }
    // Lookup lists kept open elsewhere are read again, so that an agent, type
    // or source added since (here or by another copy) can be chosen.
    for (Dataset* list : {module.QueryAllEnquiryTypes, module.QueryAllEnquirySources, module.QueryUnitsAreaSmall,
                          module.QueryAllUnitsArea, module.dataMod() ? module.dataMod()->QueryAgents : nullptr})
        if (list && list->isOpen() && !opened_.contains(list) && !list->isEditing())
            list->refresh();

    // The object name equals the field name, so a widget can be found by its field. The dialog is
    // only the first parent; adding the widget to a page's layout moves it to that page.
    auto line = [this](const QString& field) {
        auto* e = new QLineEdit(this);
        e->setObjectName(field);
        binder_->bind(e, field);
        return e;
    };
    auto check = [this](const QString& caption, const QString& field) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(field);
        binder_->bind(c, field);
        return c;
    };
    auto lookup = [this](const QString& field, Dataset* list, const QString& key, const QString& display) {
        auto* c = new QComboBox(this);
        c->setObjectName(field);
        binder_->bind(c, field, list, key, display);
        return c;
    };

    pages_ = new QTabWidget(this);

    // Main
    auto* main = new QWidget;
    auto* mainLayout = new QVBoxLayout(main);
    auto* customer = new QGroupBox(QStringLiteral("Customer"), main);
    auto* customerForm = new QFormLayout(customer);
    const QList<QPair<QString, QString>> customerFields = {
        {QStringLiteral("Name:"), QStringLiteral("Name")},
        {QStringLiteral("Home phone:"), QStringLiteral("HomePhone")},
        {QStringLiteral("Business phone:"), QStringLiteral("BusinessPhone")},
        {QStringLiteral("Business phone 2:"), QStringLiteral("BusinessPhone2")},
        {QStringLiteral("Mobile phone:"), QStringLiteral("BusinessMobile")},
        {QStringLiteral("Email:"), QStringLiteral("HomeEmail")}};
    for (const auto& [label, field] : customerFields) {
        auto* e = new QLineEdit(customer);
        // The prefix keeps these names apart from those of the enquiry's own editors, which use
        // the bare field name.
        e->setObjectName(QStringLiteral("Customer_") + field);
        customerBinder_->bind(e, field);
        e->setReadOnly(true);
        // Customer data is display only here and is changed through the contact dialog. Read-only
        // is set again after each reset of the rows, so the fields stay locked whatever the reset
        // does to the editors.
        connect(module.QueryEnquiryCustomer, &Dataset::rowsReset, e, [e] { e->setReadOnly(true); });
        customerForm->addRow(label, e);
    }
    auto* customerDetailsButton = new QPushButton(QStringLiteral("Customer Details..."), customer);
    customerDetailsButton->setEnabled(ContactDialogsInstalled());
    connect(customerDetailsButton, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { customerDetails(); }); });
    customerForm->addRow(QString(), customerDetailsButton);
    mainLayout->addWidget(customer);
    auto* general = new QGroupBox(QStringLiteral("General"), main);
    auto* generalForm = new QFormLayout(general);
    auto* idEdit = line(QStringLiteral("EnquiryID"));
    idEdit->setReadOnly(true);
    idEdit->setFocusPolicy(Qt::NoFocus);
    generalForm->addRow(QStringLiteral("Enquiry ID:"), idEdit);
    generalForm->addRow(QStringLiteral("Source:"), lookup(QStringLiteral("EnquirySourceID"), module.QueryAllEnquirySources,
                                                          QStringLiteral("EnquirySourceID"), QStringLiteral("EnquirySource")));
    generalForm->addRow(QStringLiteral("Type:"), lookup(QStringLiteral("EnquiryTypeID"), module.QueryAllEnquiryTypes,
                                                        QStringLiteral("EnquiryTypeID"), QStringLiteral("EnquiryType")));
    auto* date = new QDateEdit(this);
    date->setObjectName(QStringLiteral("EnquiryDate"));
    date->setCalendarPopup(true);
    date->setMinimumDate(QDate(1900, 1, 1));
    // At the minimum date the editor shows this single space, so 1 January 1900 looks like an
    // empty field.
    date->setSpecialValueText(QStringLiteral(" "));
    binder_->bind(date, QStringLiteral("EnquiryDate"));
    generalForm->addRow(QStringLiteral("Date of enquiry:"), date);
    if (TDataMod* dm = module.dataMod(); dm && dm->QueryAgents)
        generalForm->addRow(QStringLiteral("Agent/Rep:"),
                            lookup(QStringLiteral("AgentID"), dm->QueryAgents, QStringLiteral("AgentID"), QStringLiteral("Name")));
    mainLayout->addWidget(general);
    mainLayout->addStretch();
    pages_->addTab(main, QStringLiteral("Main"));

    // Response
    auto* response = new QWidget;
    auto* responseLayout = new QGridLayout(response);
    lastResponse_ = new QDateTimeEdit(response);
    lastResponse_->setObjectName(QStringLiteral("LastResponse"));
    lastResponse_->setCalendarPopup(true);
    lastResponse_->setMinimumDateTime(NoDateTime);
    lastResponse_->setSpecialValueText(QStringLiteral(" "));
    // Common path for the editor, the Delete key and the three buttons. The row must be in edit
    // mode before a value is set, and showLastResponse() then brings the editor in line with what
    // the row holds.
    auto setLast = [this, q](const QVariant& v) {
        if (!q->isEditing())
            q->edit();
        q->setValue(QStringLiteral("LastResponse"), v);
        showLastResponse();
    };
    // Loading is checked because setDateTime() in showLastResponse() also emits this signal, which
    // would otherwise write the displayed value back into the row. The minimum becomes null:
    // 1900-01-01 00:00 clears the field, while 1900-01-01 00:01 is stored as a time.
    connect(lastResponse_, &QDateTimeEdit::dateTimeChanged, this, [this, setLast](const QDateTime& dt) {
        if (!Loading)
            setLast(dt <= NoDateTime ? QVariant() : QVariant(dt));
    });
    lastResponse_->installEventFilter(new DeleteClears([setLast] { setLast(QVariant()); }, this));
    auto* clearButton = new QPushButton(QStringLiteral("Clear"), response);
    auto* nowButton = new QPushButton(QStringLiteral("Now"), response);
    auto* todayButton = new QPushButton(QStringLiteral("Today"), response);
    connect(clearButton, &QPushButton::clicked, this, [setLast] { setLast(QVariant()); });
    connect(nowButton, &QPushButton::clicked, this, [setLast] { setLast(QDateTime::currentDateTime()); });
    // Unlike Now, this stores midnight: pressed at 14:30, Today gives 00:00 of the same day.
    connect(todayButton, &QPushButton::clicked, this, [setLast] { setLast(QDateTime(QDate::currentDate(), QTime(0, 0))); });
    // The last response editor is not bound to the dataset, so it has to be refreshed by hand
    // whenever the rows are reset.
    connect(q, &Dataset::rowsReset, this, [this] { showLastResponse(); });
    responseLayout->addWidget(new QLabel(QStringLiteral("Last reponse:")), 0, 0);
    responseLayout->addWidget(lastResponse_, 0, 1);
    auto* lastButtons = new QHBoxLayout;
    lastButtons->addWidget(clearButton);
    lastButtons->addWidget(nowButton);
    lastButtons->addWidget(todayButton);
    lastButtons->addStretch();
    responseLayout->addLayout(lastButtons, 1, 1);
    sendEmail_ = check(QStringLiteral("Send response by email"), QStringLiteral("SendByEmail"));
    // clicked is emitted for user clicks but not for setChecked(). Code that changes the box, such
    // as a reload of the row, must therefore be followed by applyEnabledStates(), as
    // showUnboundValues() does.
    connect(sendEmail_, &QCheckBox::clicked, this, [this] { applyEnabledStates(); });
    responseLayout->addWidget(sendEmail_, 2, 0, 1, 2);
    responseLayout->addWidget(check(QStringLiteral("Send response by postal mail"), QStringLiteral("SendByPostalMail")), 3, 0, 1, 2);
    emailTypeLabel_ = new QLabel(QStringLiteral("Email type:"), response);
    emailType_ = new QComboBox(response);
    emailType_->setObjectName(QStringLiteral("EmailType"));
    // The order matters: showUnboundValues() uses the stored EmailType, 0 to 2, directly as the
    // index into these items. A reordered or inserted entry needs matching changes there and in
    // GetEnquiryEmailTypeFromCombo().
    emailType_->addItems({QStringLiteral("Default (Set in enquiry options)"), QStringLiteral("Text-only"),
                          QStringLiteral("Text with PDF attachment")});
    connect(emailType_, &QComboBox::currentIndexChanged, this, [this, q](int i) {
        // Skips changes made while the dialog fills itself, and the index -1 that a combo box
        // reports when nothing is selected.
        if (Loading || i < 0)
            return;
        RunShowingErrors([&] {
            if (!q->isEditing())
                q->edit();
            q->setValue(QStringLiteral("EmailType"), TDataModuleEnquiries::GetEnquiryEmailTypeFromCombo(i));
        });
    });
    responseLayout->addWidget(emailTypeLabel_, 4, 0);
    responseLayout->addWidget(emailType_, 4, 1);
    responseLayout->setColumnStretch(1, 1);
    responseLayout->setRowStretch(5, 1);
    pages_->addTab(response, QStringLiteral("Response"));

    // Matching 1
    auto* matching1 = new QWidget;
    auto* m1 = new QGridLayout(matching1);
    // Makes a group with a Min and a Max row. Each row has a check box bound to "Match" plus the
    // field name, so MinPrice gets MatchMinPrice, followed by the editors that the values callback
    // creates for that field.
    auto rangeGroup = [&](const QString& caption, int row, int column, const QString& minField, const QString& maxField,
                          const std::function<QList<QWidget*>(const QString& bound)>& values) {
        auto* group = new QGroupBox(caption, matching1);
        auto* grid = new QGridLayout(group);
        int r = 0;
        for (const auto& [label, field] : {std::pair{QStringLiteral("Min:"), minField}, std::pair{QStringLiteral("Max:"), maxField}}) {
            QCheckBox* box = check(label, QStringLiteral("Match") + field);
            grid->addWidget(box, r, 0);
            const QList<QWidget*> ws = values(field);
            for (int i = 0; i < ws.size(); ++i)
                grid->addWidget(ws[i], r, i + 1);
            // Remembers which editors belong to which box, so that applyEnabledStates() can switch
            // them without knowing the individual fields.
            ranges_ << qMakePair(box, ws);
            connect(box, &QCheckBox::clicked, this, [this] { applyEnabledStates(); });
            ++r;
        }
        grid->setColumnStretch(1, 1);
        m1->addWidget(group, row, column);
    };
    rangeGroup(QStringLiteral("Price range"), 0, 0, QStringLiteral("MinPrice"), QStringLiteral("MaxPrice"), [&](const QString& f) {
        auto* e = new QLineEdit(this);
        e->setObjectName(f);
        binder_->bindCurrency(e, f);
        return QList<QWidget*>{e};
    });
    rangeGroup(QStringLiteral("Bedrooms"), 0, 1, QStringLiteral("MinBedrooms"), QStringLiteral("MaxBedrooms"), [&](const QString& f) {
        auto* s = new QSpinBox(this);
        s->setObjectName(f);
        s->setRange(0, 999);
        binder_->bind(s, f);
        return QList<QWidget*>{s};
    });
    // Returns the callback that rangeGroup() runs for each bound. units is captured by value
    // because it is a parameter that is gone once area() returns; the helpers captured by
    // reference live until the constructor ends, which is long enough as rangeGroup() calls back
    // at once.
    auto area = [&](Dataset* units) {
        return [&, units](const QString& f) {
            QLineEdit* e = line(f);
            // The unit's field name is derived from the area's: MinFloorArea goes with
            // MinFloorAreaUnitID.
            QComboBox* c = lookup(f + QStringLiteral("UnitID"), units, QStringLiteral("UnitAreaID"), QStringLiteral("UnitName"));
            return QList<QWidget*>{e, c};
        };
    };
    rangeGroup(QStringLiteral("Floor area"), 1, 0, QStringLiteral("MinFloorArea"), QStringLiteral("MaxFloorArea"),
               area(module.QueryUnitsAreaSmall));
    rangeGroup(QStringLiteral("Plot area"), 1, 1, QStringLiteral("MinPlotArea"), QStringLiteral("MaxPlotArea"),
               area(module.QueryAllUnitsArea));
    m1->setRowStretch(2, 1);
    pages_->addTab(matching1, QStringLiteral("Matching 1"));

    // Matching 2
    auto* matching2 = new QWidget;
    auto* m2 = new QHBoxLayout(matching2);
    // list and select are references to the member pointers and are assigned here, so markets_,
    // locations_ and their buttons may be used only after the matching call, as the naming and
    // connecting below do.
    auto listGroup = [&](const QString& caption, QCheckBox* match, QListWidget*& list, QPushButton*& select) {
        auto* group = new QGroupBox(caption, matching2);
        auto* v = new QVBoxLayout(group);
        list = new QListWidget(group);
        select = new QPushButton(QStringLiteral("Select..."), group);
        v->addWidget(match);
        v->addWidget(list, 1);
        v->addWidget(select, 0, Qt::AlignRight);
        connect(match, &QCheckBox::clicked, this, [this] { applyEnabledStates(); });
        m2->addWidget(group);
    };
    matchMarkets_ = check(QStringLiteral("Match markets"), QStringLiteral("MatchMarkets"));
    matchLocations_ = check(QStringLiteral("Match locations"), QStringLiteral("MatchLocations"));
    listGroup(QStringLiteral("Markets"), matchMarkets_, markets_, selectMarkets_);
    listGroup(QStringLiteral("Locations"), matchLocations_, locations_, selectLocations_);
    markets_->setObjectName(QStringLiteral("Markets"));
    locations_->setObjectName(QStringLiteral("Locations"));
    connect(selectMarkets_, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { SelectEnquiryMarkets(); }); });
    connect(selectLocations_, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { SelectEnquiryLocations(); }); });
    pages_->addTab(matching2, QStringLiteral("Matching 2"));

    // Notes
    auto* notes = new QWidget;
    auto* notesLayout = new QVBoxLayout(notes);
    auto* memo = new QPlainTextEdit(notes);
    memo->setObjectName(QStringLiteral("Notes"));
    binder_->bind(memo, QStringLiteral("Notes"));
    notesLayout->addWidget(memo);
    pages_->addTab(notes, QStringLiteral("Notes"));

    // Maintenance
    auto* maintenance = new QWidget;
    auto* mm = new QFormLayout(maintenance);
    mm->addRow(check(QStringLiteral("Delete on date"), QStringLiteral("DeleteOnDate")));
    auto* deletion = new QDateEdit(maintenance);
    deletion->setObjectName(QStringLiteral("DeletionDate"));
    deletion->setCalendarPopup(true);
    deletion->setMinimumDate(QDate(1900, 1, 1));
    deletion->setSpecialValueText(QStringLiteral(" "));
    binder_->bind(deletion, QStringLiteral("DeletionDate"));
    mm->addRow(QStringLiteral("Deletion date:"), deletion);
    pages_->addTab(maintenance, QStringLiteral("Maintenance"));

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    // accept() is virtual, so connecting the base class's method still runs the override, with its
    // save and conflict handling. Likewise reject() ends in the overridden done().
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);
    resize(560, 460);
}

// This body runs before Qt deletes the child widgets and binders, so the lists are closed while
// the objects bound to them still exist.
TFormEnquiryDetails::~TFormEnquiryDetails()
{
    // Lists that other windows had open stay open.
    for (Dataset* list : std::as_const(opened_))
        if (list && list->isOpen())
            list->close();
}

// Places and fills the dialog on its first showing only, so a later show keeps the user's position
// and entries. Centring example: with the parent's centre at (800, 500) and a size of 560 x 460,
// the dialog's own centre is (279, 229) and it moves to (521, 271).
void TFormEnquiryDetails::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    if (QWidget* p = parentWidget())
        move(p->window()->geometry().center() - rect().center());
    showUnboundValues();
}

// Copies into the widgets what the binder does not handle. It runs at the first showing and again
// after accept() has reread a changed record.
void TFormEnquiryDetails::showUnboundValues()
{
    Loading = true;
    Dataset* q = module_.QueryEditEnquiry;
    const QVariant type = q->isOpen() ? q->value(QStringLiteral("EmailType")) : QVariant();
    // A null type selects entry 0, the default. A value outside 0 to 2 leaves the current
    // selection as it is, and nothing is written back.
    const int t = type.isNull() ? 0 : type.toInt();
    if (t >= 0 && t <= 2)
        emailType_->setCurrentIndex(t);
    showLastResponse();
    // A choice made in this dialog but not saved yet takes precedence over the stored names, so
    // refilling the lists does not lose it from view.
    fillNameList(markets_, chosenMarkets ? *chosenMarkets : namesOf(module_.QueryEnquiryMarkets, QStringLiteral("Market")));
    fillNameList(locations_,
                 chosenLocations ? *chosenLocations : namesOf(module_.QueryEnquiryLocations, QStringLiteral("Location")));
    Loading = false;
    applyEnabledStates();
}

// Loading is put back to its former value rather than to false, because showUnboundValues() calls
// this in the middle of its own loading phase and still has work to do under the flag. A null or
// invalid value is shown as NoDateTime, which appears blank.
void TFormEnquiryDetails::showLastResponse()
{
    const bool loading = Loading;
    Loading = true;
    Dataset* q = module_.QueryEditEnquiry;
    const QDateTime dt = q->isOpen() ? q->asDateTime(QStringLiteral("LastResponse")) : QDateTime();
    lastResponse_->setDateTime(dt.isValid() ? dt : NoDateTime);
    Loading = loading;
}

void TFormEnquiryDetails::fillNameList(QListWidget* list, const QStringList& names)
{
    list->clear();
    list->addItems(names);
}

// Derives the enabled states from the check boxes alone, so it can be called at any time and
// repeatedly. It only disables editors and does not clear them: unticking and ticking a box again
// shows the same value.
void TFormEnquiryDetails::applyEnabledStates()
{
    for (const auto& [box, widgets] : std::as_const(ranges_))
        for (QWidget* w : widgets)
            w->setEnabled(box->isChecked());
    markets_->setEnabled(matchMarkets_->isChecked());
    selectMarkets_->setEnabled(matchMarkets_->isChecked());
    locations_->setEnabled(matchLocations_->isChecked());
    selectLocations_->setEnabled(matchLocations_->isChecked());
    emailType_->setEnabled(sendEmail_->isChecked());
    emailTypeLabel_->setEnabled(sendEmail_->isChecked());
}

void TFormEnquiryDetails::customerDetails()
{
    Dataset* q = module_.QueryEditEnquiry;
    // A null customer counts as 0, and without a valid id or the contacts module there is nothing
    // to open.
    const int id = q->isNull(QStringLiteral("CustomerID")) ? 0 : int(q->asInt(QStringLiteral("CustomerID")));
    if (id <= 0 || !DataModuleContacts)
        return;
    // The contact dialog saves at its own OK; the enquiry's edits stay pending.
    DataModuleContacts->ShowContactDetails(id);
    // Read again because the contact dialog may have changed the name, phones or e-mail address
    // shown on the Main page.
    Dataset* customer = module_.QueryEnquiryCustomer;
    if (customer->isOpen())
        customer->refresh();
}

// Starts from the names picked earlier in this dialog, or from the stored ones if there was no
// earlier pick, so a second visit continues from the first. A cancel changes nothing, and a
// confirmed choice is only held in chosenMarkets until accept() saves it.
void TFormEnquiryDetails::SelectEnquiryMarkets()
{
    TDataMod* dm = module_.dataMod();
    const QStringList current = chosenMarkets ? *chosenMarkets : namesOf(module_.QueryEnquiryMarkets, QStringLiteral("Market"));
    QStringList chosen;
    if (!chooseNames(QStringLiteral("Select Markets"), current, namesOf(dm ? dm->QueryMarkets : nullptr, QStringLiteral("Market")),
                     chosen))
        return;
    chosenMarkets = chosen;
    fillNameList(markets_, chosen);
}

void TFormEnquiryDetails::SelectEnquiryLocations()
{
    TDataMod* dm = module_.dataMod();
    const QStringList current =
        chosenLocations ? *chosenLocations : namesOf(module_.QueryEnquiryLocations, QStringLiteral("Location"));
    QStringList chosen;
    if (!chooseNames(QStringLiteral("Select Locations"), current,
                     namesOf(dm ? dm->QueryLocations : nullptr, QStringLiteral("Location")), chosen))
        return;
    // Set even when the user removed every name. An empty choice is thus passed to the save as a
    // pointer to an empty list, while an untouched list is passed as null.
    chosenLocations = chosen;
    fillNameList(locations_, chosen);
}

// Closes the dialog only after a successful save. Other failures leave it open for another try,
// except that a record deleted meanwhile closes it.
void TFormEnquiryDetails::accept()
{
    try {
        WaitCursor wait;
        module_.SaveEditedEnquiry(chosenMarkets ? &*chosenMarkets : nullptr, chosenLocations ? &*chosenLocations : nullptr);
    } catch (const EDatabaseError& e) {
        // Conflicts with another user's change or deletion go on to the reread below; other
        // database errors are reported here and the edits are left as they are.
        if (e.kind() != EDatabaseError::Changed && e.kind() != EDatabaseError::Deleted) {
            // After a No to waiting for another copy's write the dialog stays
            // open, unsaved, for another OK; nothing more is said.
            if (!e.alreadyAnswered())
                ShowError(e.message());
            return;
        }
        // Rolled back already: the dialog shows the enquiry as stored now
        // before the user is told, and the next OK stores what is left.
        bool kept = false;
        {
            // The inner scope ends the wait cursor before a message box appears.
            WaitCursor wait;
            kept = module_.RereadEditedEnquiry(chosenMarkets, chosenLocations);
        }
        if (!kept) {
            // Nothing left to show: closed before the user is told.
            reject();
            ShowWarning(RecordDeletedByAnotherUser);
            return;
        }
        // The row may hold different values after the reread, so the hand-filled widgets have to
        // be copied again before the warning is shown.
        showUnboundValues();
        applyEnabledStates();
        ShowWarning(RecordChangedByAnotherUser());
        return;
    } catch (const std::exception& e) {
        // An exception classed as a silent abort keeps the dialog open without a message.
        if (!IsSilentAbort(e))
            ShowError(QString::fromUtf8(e.what()));
        return;
    }
    // Must come before QDialog::accept(), which calls done(): with Cancelled still set, done()
    // would cancel a dataset that is in edit mode.
    Cancelled = false;
    QDialog::accept();
}

// OK, Cancel and Esc all end here, which makes it the one place to drop pending edits. closed_
// limits that cleanup to the first call.
void TFormEnquiryDetails::done(int r)
{
    if (!closed_) {
        closed_ = true;
        Dataset* q = module_.QueryEditEnquiry;
        if (Cancelled && q->isOpen() && q->isEditing())
            q->cancel();
    }
    QDialog::done(r);
}

// Returns true when the user saved the enquiry and false when the dialog was cancelled. Throws
// when the module is absent or no row exists for EnquiryID, so callers must be ready for
// exceptions.
bool ShowEnquiryDetails(QWidget* Owner, int EnquiryID)
{
    if (!DataModuleEnquiries)
        throw EInternalError(QStringLiteral("Internal error: No enquiries module in ShowEnquiryDetails()"));
    TDataModuleEnquiries& module = *DataModuleEnquiries;
    module.OpenEditEnquiry(EnquiryID);
    // Declared before the dialog and therefore destroyed after it, so the enquiry's row is closed
    // only once the dialog is gone. It also closes the row when the check for an empty result
    // below throws.
    struct Close {
        TDataModuleEnquiries& m;
        ~Close() { m.CloseEditEnquiry(); }
    } close{module};
    if (module.QueryEditEnquiry->isEmpty())
        throw VornException(QStringLiteral("Cannot show enquiries details. Enquiry does not exist."));
    TFormEnquiryDetails dialog(module, Owner);
    dialog.exec();
    return !dialog.Cancelled;
}
