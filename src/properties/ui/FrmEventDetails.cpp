/*
 * Shows one diary event for editing, taken from the current row of dm_.QueryEditEvent.
 * DatasetBinder carries the plain fields, while dates, agent and customer go through setField, and
 * edits stay pending until SaveEventChanges runs before a move, a print, a contact window or
 * closing. Row changes in the dataset lead to UpdateEventView, with UpdatingView blocking
 * re-entry. Previous and Next move QueryEventsGrid along the displayed event IDs.
 * InstallEventDialogs registers the dialogs in recordViewHooks(), the same table through which
 * this window reaches the contact picker, contact details and printing.
 */
#include "FrmEventDetails.h"
#include "TitleBand.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ButtonEdit.h"
#include "DatasetBinder.h"
#include "DtaMod.h"
#include "FrmNewEvent.h"
#include "FrmPropertiesRecordView.h"
#include "Globals.h"
#include "PromptService.h"
#include "PropertyEvents.h"
#include "QvFormUtils.h"

// Points to the open details window, or is null when there is none. The constructor sets it, the
// destructor clears it, and the updateEventNavigation hook tests it before use.
TFormEventDetails* FormEventDetails = nullptr;

namespace {

// Marks an empty date inside NullableDateTimeEdit, since QDateTimeEdit cannot hold a null. It
// stays within that class: value() turns it back into an invalid QDateTime, so it does not reach
// the dataset.
const QDateTime NullDateTime(QDate(1752, 9, 14), QTime(0, 0));
// These numbers are passed to the hooks: the contact values to selectContact and addContactType,
// the print type to showPrintDialog. They have to agree with the meaning those hooks give them.
constexpr int AgentContactType = 6;
constexpr int CustomerContactType = 2;
constexpr int AllContacts = 0;
constexpr int PrintTypeEvents = 5;

// Grey gradient with white text, as the main window's title panel.
class TitleStrip : public QWidget {
public:
    explicit TitleStrip(QWidget* parent) : QWidget(parent) { setFixedHeight(27); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colours are derived from the application palette at each paint, so a palette change
        // shows at the next repaint without any stored state to update.
        QPainter p(this);
        const TitleBandColors c = TitleBandColorsFor(QApplication::palette());
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, c.start);
        g.setColorAt(1, c.end);
        p.fillRect(rect(), g);
    }
};

QPushButton* detailsButton(const QString& hint, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(QStringLiteral("Details..."), parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field could
    // then open the details window.
    b->setAutoDefault(false);
    return b;
}

QPlainTextEdit* memo(const QString& name, QWidget* parent)
{
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    // Tab moves on to the next field instead of inserting a tab character into the text.
    m->setTabChangesFocus(true);
    m->setMinimumHeight(48);
    return m;
}

} // namespace

// ---- NullableDateTimeEdit ----

NullableDateTimeEdit::NullableDateTimeEdit(QWidget* parent) : QWidget(parent)
{
    edit_ = new QDateTimeEdit(this);
    edit_->setCalendarPopup(true);
    // QDateTimeEdit shows its special text when the value equals the minimum, so making
    // NullDateTime the minimum renders it as blank. The text is a single space because an empty
    // string would switch the feature off and the marker date would be displayed.
    edit_->setMinimumDateTime(NullDateTime);
    edit_->setSpecialValueText(QStringLiteral(" "));
    edit_->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
    edit_->setDateTime(NullDateTime);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edit_, 1);
    // Adds one of the small buttons beside the editor. The value comes as a function and is called
    // at the click, so "Now" means the time of the click and not the time the window was built.
    const auto tool = [this, layout](const QString& text, const QString& hint, std::function<QDateTime()> value) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, value] {
            // setValue suppresses the editor's own change signal, so the button has to emit edited
            // itself. That gives one signal per click, even when the value stays the same.
            setValue(value());
            emit edited(this->value());
        });
        layout->addWidget(b);
        buttons_ << b;
    };
    tool(QStringLiteral("Clear"), QStringLiteral("Clear the date"), [] { return QDateTime(); });
    tool(QStringLiteral("Now"), QStringLiteral("Date and time now"), [] {
        QDateTime now = QDateTime::currentDateTime();
        // Seconds and milliseconds are dropped: 14:35:47 becomes 14:35:00.
        now.setTime(QTime(now.time().hour(), now.time().minute()));
        return now;
    });
    tool(QStringLiteral("Today"), QStringLiteral("Today's date"), [] { return QDateTime(QDate::currentDate(), QTime(0, 0)); });
    // Typing and the calendar popup arrive here with setting_ false and are reported. Changes made
    // through setValue are filtered out.
    connect(edit_, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!setting_)
            emit edited(value());
    });
    setFocusProxy(edit_);
}

// An invalid QDateTime means no date. It is the counterpart of setValue, which stores NullDateTime
// for an invalid value.
QDateTime NullableDateTimeEdit::value() const
{
    return edit_->dateTime() == NullDateTime ? QDateTime() : edit_->dateTime();
}

// Changes the display without emitting edited, so a row can be shown without being taken for a
// user edit. setValue(QDateTime()) stores the marker, shows a blank and makes value() return an
// invalid date.
void NullableDateTimeEdit::setValue(const QDateTime& value)
{
    setting_ = true;
    edit_->setDateTime(value.isValid() ? value : NullDateTime);
    setting_ = false;
}

void NullableDateTimeEdit::setReadOnly(bool readOnly)
{
    edit_->setReadOnly(readOnly);
    // The buttons call setValue directly, which a read-only editor would still accept, so they are
    // disabled separately.
    for (QToolButton* b : buttons_)
        b->setEnabled(!readOnly);
}

// ---- TFormEventDetails ----

TFormEventDetails::TFormEventDetails(TDataMod& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    FormEventDetails = this;
    setObjectName(QStringLiteral("FormEventDetails"));
    setWindowTitle(QStringLiteral("Event Details"));
    setSizeGripEnabled(true);
    Dataset* q = dm_.QueryEditEvent;
    // The bindings below are made on QueryEditEvent, the dataset that setField and currentInt also
    // use, so bound and unbound fields share one pending edit.
    binder_ = new DatasetBinder(q, this);

    titlePanel_ = new TitleStrip(this);
    UseTitleBandPalette(titlePanel_);
    LabelTopStatus = new QLabel(titlePanel_);
    LabelTopStatus->setObjectName(QStringLiteral("LabelTopStatus"));
    StyleTitleBandText(LabelTopStatus, QStringLiteral("font-family: Tahoma; font-size: 16px;"));
    auto* tl = new QHBoxLayout(titlePanel_);
    tl->setContentsMargins(6, 0, 6, 0);
    tl->addWidget(LabelTopStatus);

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("SpTBXToolbar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ActionPrint = toolbar->addAction(QStringLiteral("Print..."));
    ActionPrint->setObjectName(QStringLiteral("ActionPrint"));
    ActionPrint->setIconText(QStringLiteral("Print..."));
    toolbar->addSeparator();
    ActionPreviousEvent = toolbar->addAction(QStringLiteral("Previous"));
    ActionPreviousEvent->setObjectName(QStringLiteral("ActionPreviousEvent"));
    ActionNextEvent = toolbar->addAction(QStringLiteral("Next"));
    ActionNextEvent->setObjectName(QStringLiteral("ActionNextEvent"));
    connect(ActionPrint, &QAction::triggered, this, [this] { RunShowingErrors([this] { printEvents(); }); });
    connect(ActionPreviousEvent, &QAction::triggered, this, [this] { RunShowingErrors([this] { moveEvent(-1); }); });
    connect(ActionNextEvent, &QAction::triggered, this, [this] { RunShowingErrors([this] { moveEvent(1); }); });

    // Event details.
    top_ = new QGroupBox(QStringLiteral("Event Details"), this);
    top_->setObjectName(QStringLiteral("PanelTop"));
    EditStart = new NullableDateTimeEdit(top_);
    EditStart->setObjectName(QStringLiteral("PropertyEventDateTime"));
    EditEnd = new NullableDateTimeEdit(top_);
    EditEnd->setObjectName(QStringLiteral("ToDateTime"));
    auto* subject = new QLineEdit(top_);
    subject->setObjectName(QStringLiteral("Subject"));
    binder_->bind(subject, QStringLiteral("Subject"));
    EditAgent = new ButtonEdit(top_);
    EditAgent->setObjectName(QStringLiteral("AgentName"));
    // The column holds an AgentID, not a name. The lambda looks the name up by joining Agents to
    // Contacts, and gives an empty string when no agent is set.
    binder_->bind(EditAgent, QStringLiteral("AgentID"), [this] {
        const int agent = currentInt(QStringLiteral("AgentID"));
        return agent > 0 ? dm_.GetSQLStringValue(QStringLiteral("SELECT Contacts.Name FROM Agents INNER JOIN Contacts ON "
                                                                "Agents.ContactID = Contacts.ContactID WHERE Agents.AgentID = :ID"),
                                                 {{QStringLiteral("ID"), agent}})
                         : QString();
    });
    ButtonAgentDetails = detailsButton(QStringLiteral("Show agent details"), QStringLiteral("ButtonAgentDetails"), top_);
    auto* agentRow = new QHBoxLayout;
    agentRow->addWidget(EditAgent, 1);
    agentRow->addWidget(ButtonAgentDetails);
    auto* topForm = new QFormLayout(top_);
    topForm->addRow(QStringLiteral("Start:"), EditStart);
    topForm->addRow(QStringLiteral("End:"), EditEnd);
    topForm->addRow(QStringLiteral("Subject:"), subject);
    topForm->addRow(QStringLiteral("Agent:"), agentRow);

    // CustomerID is itself a ContactID, so no join is needed here, unlike for the agent. The offer
    // and showing panels share this lambda because both display the same column.
    const auto customerName = [this] {
        const int customer = currentInt(QStringLiteral("CustomerID"));
        return customer > 0 ? dm_.GetSQLStringValue(QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = :ID"),
                                                    {{QStringLiteral("ID"), customer}})
                            : QString();
    };
    // Offer.
    PanelOffer = new QGroupBox(QStringLiteral("Offer details"), this);
    PanelOffer->setObjectName(QStringLiteral("PanelOffer"));
    EditOfferCustomer = new ButtonEdit(PanelOffer);
    EditOfferCustomer->setObjectName(QStringLiteral("OfferCustomerName"));
    binder_->bind(EditOfferCustomer, QStringLiteral("CustomerID"), customerName);
    ButtonOfferCustomerDetails =
        detailsButton(QStringLiteral("Show customer details"), QStringLiteral("ButtonOfferCustomerDetails"), PanelOffer);
    auto* offerCustomer = new QHBoxLayout;
    offerCustomer->addWidget(EditOfferCustomer, 1);
    offerCustomer->addWidget(ButtonOfferCustomerDetails);
    auto* amount = new QLineEdit(PanelOffer);
    amount->setObjectName(QStringLiteral("OfferAmount"));
    binder_->bindCurrency(amount, QStringLiteral("OfferAmount"));
    LabelPropertyStatus = new QLabel(PanelOffer);
    LabelPropertyStatus->setObjectName(QStringLiteral("PropertyStatus"));
    cxCBOfferAccepted = new QCheckBox(QStringLiteral("Offer accepted"), PanelOffer);
    cxCBOfferAccepted->setObjectName(QStringLiteral("cxCBOfferAccepted"));
    // clicked is raised by the user and not by setChecked, so UpdateEventView can set the box
    // without accepting or withdrawing an offer.
    connect(cxCBOfferAccepted, &QCheckBox::clicked, this,
            [this](bool checked) { RunShowingErrors([this, checked] { offerAcceptedClicked(checked); }); });
    auto* offerConditions = memo(QStringLiteral("OfferConditions"), PanelOffer);
    // The closing panel binds its memo to this same column. ShowTypePanel shows at most one of the
    // two panels, so the user sees a single conditions field.
    binder_->bind(offerConditions, QStringLiteral("PropertyEventConditions"));
    auto* offerForm = new QFormLayout(PanelOffer);
    offerForm->addRow(QStringLiteral("Customer:"), offerCustomer);
    offerForm->addRow(QStringLiteral("Offer amount:"), amount);
    offerForm->addRow(QStringLiteral("Property status:"), LabelPropertyStatus);
    offerForm->addRow(QString(), cxCBOfferAccepted);
    offerForm->addRow(QStringLiteral("Conditions:"), offerConditions);

    // Showing.
    PanelShowing = new QGroupBox(QStringLiteral("Showing details"), this);
    PanelShowing->setObjectName(QStringLiteral("PanelShowing"));
    EditShowingCustomer = new ButtonEdit(PanelShowing);
    EditShowingCustomer->setObjectName(QStringLiteral("ShowingCustomerName"));
    binder_->bind(EditShowingCustomer, QStringLiteral("CustomerID"), customerName);
    ButtonShowingCustomerDetails =
        detailsButton(QStringLiteral("Show customer details"), QStringLiteral("ButtonShowingCustomerDetails"), PanelShowing);
    auto* showingCustomer = new QHBoxLayout;
    showingCustomer->addWidget(EditShowingCustomer, 1);
    showingCustomer->addWidget(ButtonShowingCustomerDetails);
    auto* showingForm = new QFormLayout(PanelShowing);
    showingForm->addRow(QStringLiteral("Customer:"), showingCustomer);

    // Closing.
    PanelClosing = new QGroupBox(QStringLiteral("Closing details"), this);
    PanelClosing->setObjectName(QStringLiteral("PanelClosing"));
    ComboClosingType = new QComboBox(PanelClosing);
    ComboClosingType->setObjectName(QStringLiteral("PropertyClosingEventTypeID"));
    // The combo box takes its entries from this lookup query, which may not have been opened yet.
    if (!dm_.QueryClosingEventTypes->isOpen())
        dm_.QueryClosingEventTypes->open();
    binder_->bind(ComboClosingType, QStringLiteral("PropertyClosingEventTypeID"), dm_.QueryClosingEventTypes,
                  QStringLiteral("PropertyClosingEventTypeID"), QStringLiteral("PropertyClosingEventType"));
    auto* closingConditions = memo(QStringLiteral("ClosingConditions"), PanelClosing);
    binder_->bind(closingConditions, QStringLiteral("PropertyEventConditions"));
    auto* closingForm = new QFormLayout(PanelClosing);
    closingForm->addRow(QStringLiteral("Closing type:"), ComboClosingType);
    closingForm->addRow(QStringLiteral("Conditions:"), closingConditions);
    // A closing type is stored at once.
    connect(binder_, &DatasetBinder::fieldEdited, this, [this](const QString& field) {
        // Edits to the other bound fields do not save from here; they wait for the next
        // SaveEventChanges.
        if (field == QLatin1String("PropertyClosingEventTypeID"))
            RunShowingErrors([this] { SaveEventChanges(dm_); });
    });

    // Notes on the right.
    auto* notesBox = new QWidget(this);
    auto* notesLayout = new QVBoxLayout(notesBox);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    auto* notesLabel = new QLabel(QStringLiteral("Notes:"), notesBox);
    auto* notes = memo(QStringLiteral("PropertyEventNotes"), notesBox);
    notesLabel->setBuddy(notes);
    binder_->bind(notes, QStringLiteral("PropertyEventNotes"));
    notesLayout->addWidget(notesLabel);
    notesLayout->addWidget(notes, 1);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    SpTBXLabelItemID = new QLabel(status);
    SpTBXLabelItemID->setObjectName(QStringLiteral("SpTBXLabelItemID"));
    SpTBXLabelItemID->setMinimumWidth(100);
    status->addWidget(SpTBXLabelItemID);

    auto* left = new QVBoxLayout;
    left->addWidget(top_);
    left->addWidget(PanelOffer);
    left->addWidget(PanelShowing);
    left->addWidget(PanelClosing);
    left->addStretch(1);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(6, 6, 6, 6);
    body->addLayout(left, 3);
    body->addWidget(notesBox, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titlePanel_);
    layout->addWidget(toolbar);
    layout->addLayout(body, 1);
    layout->addWidget(status);

    // Dates: shown from the row, stored when edited; the End is checked against the Start.
    connect(EditStart, &NullableDateTimeEdit::edited, this, [this](const QDateTime& value) {
        // An invalid date is passed on as an empty QVariant, so clearing the start clears the
        // column instead of storing a date.
        RunShowingErrors([this, value] { setField(QStringLiteral("PropertyEventDateTime"), value.isValid() ? QVariant(value) : QVariant()); });
    });
    connect(EditEnd, &NullableDateTimeEdit::edited, this, [this](const QDateTime& value) {
        RunShowingErrors([this, value] { endEdited(value); });
    });

    connect(EditAgent, &ButtonEdit::buttonClicked, this, [this] { RunShowingErrors([this] { selectAgent(); }); });
    connect(ButtonAgentDetails, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { showAgentDetails(); }); });
    // Both customer editors lead to the same handler, as they show one column of one event.
    for (ButtonEdit* customer : {EditOfferCustomer, EditShowingCustomer})
        connect(customer, &ButtonEdit::buttonClicked, this, [this] { RunShowingErrors([this] { selectCustomer(); }); });
    for (QPushButton* details : {ButtonOfferCustomerDetails, ButtonShowingCustomerDetails})
        connect(details, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { showCustomerDetails(); }); });

    // Dataset signals that arrive while UpdateEventView is running are ignored; otherwise a signal
    // raised during the update would start it again from inside.
    const auto reload = [this] {
        if (!UpdatingView)
            UpdateEventView();
    };
    connect(q, &Dataset::rowsReset, this, reload);
    connect(q, &Dataset::currentRowChanged, this, reload);
    binder_->refresh();
    updatePickers();
    // Small enough for any screen, large enough that no field is squeezed.
    setMinimumSize(560, 520);
}

TFormEventDetails::~TFormEventDetails()
{
    // The position is kept in globals, where showEvent of the next details window picks it up.
    FormEventsLeft = x();
    FormEventsTop = y();
    // The pointer is cleared only if it still refers to this window, so destroying one instance
    // does not wipe out the registration of another.
    if (FormEventDetails == this)
        FormEventDetails = nullptr;
}

void TFormEventDetails::showEvent(QShowEvent* event)
{
    // Sizing, placing and the first full update happen on the first show alone. Hiding and showing
    // the window again keeps the position and size the user gave it.
    if (!placed_) {
        placed_ = true;
        ShowTypePanel();
        // The height counts the offer panel whatever the event type, so stepping to an offer later
        // finds room for it. The width is at least 620.
        resize(std::max(width(), 620), titlePanel_->height() * 2 + top_->sizeHint().height()
                                           + PanelOffer->sizeHint().height() + 80);
        // Coordinates of 0,0 count as no remembered position and PlaceForm gets nullopt. A single
        // non-zero value is enough to use the point, so 0,40 is restored.
        PlaceForm(this, FormEventsLeft != 0 || FormEventsTop != 0 ? std::optional(QPoint(FormEventsLeft, FormEventsTop))
                                                                  : std::nullopt);
        UpdateEventView();
        UpdateEventNavigation();
    }
    QDialog::showEvent(event);
}

// Escape and the title bar's close button reach this through reject(), so closing by either one
// saves the event too. The agent and customer are noted before the save; the window stays only if
// the save fails, the row is still being edited and one of the two has changed. Other outcomes go
// on to QDialog::done.
void TFormEventDetails::done(int result)
{
    Dataset* q = dm_.QueryEditEvent;
    const QVariant agent = q->isEditing() ? q->value(QStringLiteral("AgentID")) : QVariant();
    const QVariant customer = q->isEditing() ? q->value(QStringLiteral("CustomerID")) : QVariant();
    // An agent or customer refused as deleted meanwhile: the window stays for another choice.
    if (!SaveEventChanges(dm_) && q->isEditing()
        && (q->value(QStringLiteral("AgentID")) != agent || q->value(QStringLiteral("CustomerID")) != customer)) {
        UpdateEventView();
        return;
    }
    QDialog::done(result);
}

// Returns 0 for a closed query, a missing row or a null column, which is why callers test for
// greater than 0. A row index below 0 is accepted while editing, so a pending edit can still be
// read.
int TFormEventDetails::currentInt(const QString& field) const
{
    Dataset* q = dm_.QueryEditEvent;
    if (!q->isOpen() || (q->currentRow() < 0 && !q->isEditing()) || q->isNull(field))
        return 0;
    return int(q->asInt(field));
}

// Puts the row into edit mode if it is not there already and leaves the change pending; saving is
// up to the caller or a later action. Without a row it does nothing. The refresh makes the
// looked-up agent and customer names follow their new IDs.
void TFormEventDetails::setField(const QString& field, const QVariant& value)
{
    Dataset* q = dm_.QueryEditEvent;
    if (!q->isOpen() || (q->currentRow() < 0 && !q->isEditing()))
        return;
    if (!q->isEditing())
        q->edit();
    q->setValue(field, value);
    binder_->refresh();
}

// An empty result means there is no event. ShowTypePanel then hides the three type panels, and
// UpdateEventView titles the window plain "Event".
QString TFormEventDetails::typeName() const
{
    Dataset* q = dm_.QueryEditEvent;
    if (!q->isOpen() || (q->currentRow() < 0 && !q->isEditing()))
        return {};
    return EventTypeName(dm_, q->value(QStringLiteral("PropertyEventTypeID")));
}

// The type name decides which panel appears, ignoring case. A type that matches none of the names
// leaves just the common fields and the notes.
void TFormEventDetails::ShowTypePanel()
{
    const QString type = typeName();
    PanelOffer->setVisible(type.compare(QLatin1String("Offer"), Qt::CaseInsensitive) == 0);
    // Data made before the types were named after the panels calls a showing a viewing.
    PanelShowing->setVisible(type.compare(QLatin1String("Showing"), Qt::CaseInsensitive) == 0
                             || type.compare(QLatin1String("Viewing"), Qt::CaseInsensitive) == 0);
    PanelClosing->setVisible(type.compare(QLatin1String("Closing"), Qt::CaseInsensitive) == 0);
}

// Brings the unbound widgets, the bound fields, the panels and the buttons in line with the
// current row. It copes with having no row by showing blanks, so it can be called after an event
// has disappeared.
void TFormEventDetails::UpdateEventView()
{
    UpdatingView = true;
    // The destructor resets the flag on every way out, including an exception from one of the
    // queries. A flag left set would make the window ignore later row changes.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{UpdatingView};
    Dataset* q = dm_.QueryEditEvent;
    const bool has = q->isOpen() && (q->currentRow() >= 0 || q->isEditing());
    cxCBOfferAccepted->setChecked(has && q->asBool(QStringLiteral("OfferAccepted")));
    SpTBXLabelItemID->setText(QStringLiteral("Event ID: ") + (has ? q->asString(QStringLiteral("PropertyEventID")) : QString()));
    const QString type = typeName();
    LabelTopStatus->setText(type.isEmpty() ? QStringLiteral("Event") : type + QStringLiteral(" event"));
    // NullableDateTimeEdit::setValue emits no edited signal, so displaying a row does not put it
    // into edit mode or run the end date check.
    EditStart->setValue(has ? q->asDateTime(QStringLiteral("PropertyEventDateTime")) : QDateTime());
    EditEnd->setValue(has ? q->asDateTime(QStringLiteral("ToDateTime")) : QDateTime());
    // The edited property's status, by name.
    QString status;
    Dataset* p = dm_.QueryEditProperty;
    // The status belongs to the property in QueryEditProperty, not to the event. The label stays
    // empty when no property row is current or its status is null.
    if (p->isOpen() && p->currentRow() >= 0 && !p->isNull(QStringLiteral("PropertyStatusID")))
        status = dm_.GetSQLStringValue(QStringLiteral("SELECT PropertyStatus FROM PropertyStatuses WHERE PropertyStatusID = :ID"),
                                       {{QStringLiteral("ID"), p->asInt(QStringLiteral("PropertyStatusID"))}});
    LabelPropertyStatus->setText(status);
    binder_->refresh();
    ShowTypePanel();
    updatePickers();
}

// Buttons depend on two things: the hook behind them must be installed, and a details button also
// needs a contact to show. It has to run again after a change of AgentID or CustomerID, as the
// select methods do.
void TFormEventDetails::updatePickers()
{
    const bool picker = bool(recordViewHooks().selectContact);
    const bool details = bool(recordViewHooks().showContactDetails);
    for (ButtonEdit* e : {EditAgent, EditOfferCustomer, EditShowingCustomer})
        e->button()->setEnabled(picker);
    ButtonAgentDetails->setEnabled(details && currentInt(QStringLiteral("AgentID")) > 0);
    for (QPushButton* b : {ButtonOfferCustomerDetails, ButtonShowingCustomerDetails})
        b->setEnabled(details && currentInt(QStringLiteral("CustomerID")) > 0);
    ActionPrint->setEnabled(bool(recordViewHooks().showPrintDialog));
}

// Works out the position of the grid's event among the displayed IDs. With 11, 14, 20 displayed,
// 14 is at index 1 and both buttons are enabled; 20 is at index 2, and since 2 + 1 is not below 3,
// Next is disabled. An event not in the list gives -1 and disables both.
void TFormEventDetails::UpdateEventNavigation()
{
    const TDynamicIntegerArray ids = GetDisplayedEventIDs(dm_);
    Dataset* grid = dm_.QueryEventsGrid;
    const int n = int(ids.size());
    const int f = grid->isOpen() && grid->currentRow() >= 0 ? int(ids.indexOf(int(grid->asInt(QStringLiteral("PropertyEventID"))))) : -1;
    ActionPreviousEvent->setEnabled(n > 1 && f > 0);
    ActionNextEvent->setEnabled(n >= 2 && f >= 0 && f + 1 < n);
}

void TFormEventDetails::moveEvent(int step)
{
    // Pending edits are saved before the row changes, and the list of IDs is read after the save,
    // because saving can re-read the diary.
    SaveEventChanges(dm_);
    const TDynamicIntegerArray ids = GetDisplayedEventIDs(dm_);
    Dataset* grid = dm_.QueryEventsGrid;
    if (!grid->isOpen() || grid->currentRow() < 0)
        return;
    const int f = int(ids.indexOf(int(grid->asInt(QStringLiteral("PropertyEventID")))));
    const int target = f + step;
    // The test for f below 0 is needed on its own: with f at -1 and a step of 1 the target would
    // be 0, which passes the range test and would jump to the first event.
    if (f < 0 || target < 0 || target >= ids.size())
        return;
    // The move is made in the grid query, while UpdateEventView reads QueryEditEvent, so this
    // relies on the edit query following the grid's row.
    grid->locate(QStringLiteral("PropertyEventID"), ids[target]);
    UpdateEventView();
    UpdateEventNavigation();
}

void TFormEventDetails::printEvents()
{
    // The ID is taken before the save so that it can be compared afterwards. A different ID means
    // the diary has moved to another event, and printing is then abandoned.
    const int shown = currentInt(QStringLiteral("PropertyEventID"));
    // A save that finds the event deleted has told the user and re-read the
    // diary, which then stands on another event.
    SaveEventChanges(dm_);
    const bool gone = currentInt(QStringLiteral("PropertyEventID")) != shown || !CurrentEventStillExists(dm_);
    if (gone) {
        // An event another copy deleted would print as an empty list: the
        // window stays on what the diary now shows, as after such a save.
        UpdateEventView();
        UpdateEventNavigation();
        return;
    }
    if (recordViewHooks().showPrintDialog)
        recordViewHooks().showPrintDialog(PrintTypeEvents);
}

void TFormEventDetails::offerAcceptedClicked(bool checked)
{
    if (UpdatingView)
        return;
    // A false result means the acceptance was not carried out, and the box is unticked to show
    // that.
    if (!SetEventOfferAccepted(dm_, checked)) {
        UpdatingView = true;
        cxCBOfferAccepted->setChecked(false);
        UpdatingView = false;
    }
}

// Compares the new end with the start held in the dataset. A refused end is blanked in the editor
// and stored as null before the message appears, so the rejected date is no longer pending while
// the user reads it. Setting the editor emits no edited signal, so this method is not entered
// again.
void TFormEventDetails::endEdited(const QDateTime& value)
{
    Dataset* q = dm_.QueryEditEvent;
    const QDateTime start = q->isOpen() ? q->asDateTime(QStringLiteral("PropertyEventDateTime")) : QDateTime();
    if (!EventEndAcceptable(start, value)) {
        EditEnd->setValue(QDateTime());
        setField(QStringLiteral("ToDateTime"), QVariant());
        ShowError(QStringLiteral("The end date you entered occurs before the start date."));
        return;
    }
    setField(QStringLiteral("ToDateTime"), value.isValid() ? QVariant(value) : QVariant());
}

// The picker works with ContactIDs while the event stores an AgentID, so the ID is translated on
// the way in and on the way out. A result of -1 clears the agent; 0 or the unchanged contact
// leaves the field as it was.
void TFormEventDetails::selectAgent()
{
    if (!recordViewHooks().selectContact)
        return;
    const int agent = currentInt(QStringLiteral("AgentID"));
    const int current = agent > 0 ? ContactIDOfAgent(dm_, agent) : 0;
    const int chosen = recordViewHooks().selectContact(current, AgentContactType);
    if (chosen > 0 && chosen != current) {
        // The agent type is added before AgentIDOfContact is asked, so the lookup sees the contact
        // with that type in place. If it still finds no agent, the field is set to null.
        if (recordViewHooks().addContactType)
            recordViewHooks().addContactType(chosen, AgentContactType, true);
        const int agentID = AgentIDOfContact(dm_, chosen);
        setField(QStringLiteral("AgentID"), agentID > 0 ? QVariant(agentID) : QVariant());
    } else if (chosen == -1) {
        setField(QStringLiteral("AgentID"), QVariant());
    }
    updatePickers();
}

void TFormEventDetails::showAgentDetails()
{
    const int agent = currentInt(QStringLiteral("AgentID"));
    if (agent <= 0 || !recordViewHooks().showContactDetails)
        return;
    // A missing agent row means no agent: nothing to show.
    const int contact = ContactIDOfAgent(dm_, agent);
    if (contact <= 0)
        return;
    // The event is saved before the contact window opens, because the refreshes that follow
    // re-read the data. They are needed as the contact's name may have been changed in that
    // window.
    SaveEventChanges(dm_);
    recordViewHooks().showContactDetails(contact);
    dm_.RefreshQuery(dm_.QueryAgents);
    RefreshEvents(dm_);
    UpdateEventView();
}

// Follows selectAgent without the ID translation, since CustomerID holds the ContactID directly.
// Again -1 clears the field and 0 changes nothing.
void TFormEventDetails::selectCustomer()
{
    if (!recordViewHooks().selectContact)
        return;
    const int current = currentInt(QStringLiteral("CustomerID"));
    const int chosen = recordViewHooks().selectContact(current, AllContacts);
    if (chosen > 0 && chosen != current) {
        setField(QStringLiteral("CustomerID"), chosen);
        if (recordViewHooks().addContactType)
            recordViewHooks().addContactType(chosen, CustomerContactType, true);
    } else if (chosen == -1) {
        setField(QStringLiteral("CustomerID"), QVariant());
    }
    updatePickers();
}

void TFormEventDetails::showCustomerDetails()
{
    const int customer = currentInt(QStringLiteral("CustomerID"));
    if (customer <= 0 || !recordViewHooks().showContactDetails)
        return;
    // Same order as in showAgentDetails: save, show the contact, re-read the events, then redraw.
    // QueryAgents is left alone because a customer is not looked up through it.
    SaveEventChanges(dm_);
    recordViewHooks().showContactDetails(customer);
    RefreshEvents(dm_);
    UpdateEventView();
}

// Connects the record view to these dialogs through its hook table, so the record view can open
// them without naming their classes. It has to run before the hooks are called.
void InstallEventDialogs()
{
    RecordViewHooks& hooks = recordViewHooks();
    hooks.newEventType = []() -> std::optional<int> {
        if (!DataMod)
            return std::nullopt;
        TFormNewEvent dialog(*DataMod, QApplication::activeWindow());
        // Cancelling gives nullopt, the same answer as having no data module, so the caller sees
        // one case for "no type chosen".
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.EventTypeID;
    };
    hooks.showEventDetails = [] {
        if (!DataMod)
            return;
        // The dialog lives on the stack and exec() blocks until it closes. Its destructor then
        // stores the position and clears FormEventDetails.
        TFormEventDetails dialog(*DataMod, QApplication::activeWindow());
        dialog.exec();
    };
    hooks.updateEventNavigation = [] {
        // Does nothing while no details window is open, so callers can use this hook after any
        // diary change.
        if (FormEventDetails) {
            FormEventDetails->UpdateEventNavigation();
            FormEventDetails->UpdateEventView();
        }
    };
}
