/*
 * Shows this copy's queued enquiry responses, letters in a print queue and e-mails in an outbox,
 * and prints, previews, sends or deletes them. The grids and the message box work on the enquiries
 * module's datasets, which are opened on show and closed with the dialog. Sending first posts the
 * edited message text, then copies the outbox rows out of the database and works through that
 * copy, reporting each success to the module through ResponseSent. While a send run is under way
 * the commands are disabled and closing is refused. Closing asks first if anything is still
 * queued.
 */
#include "FrmEnquiryResponse.h"

#include "DatasetBinder.h"
#include "DatasetTableModel.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModuleEnquiries.h"
#include "Email.h"
#include "FrmProgress.h"
#include "FrmReports.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvUtils.h"
#include "SmtpClient.h"
#include "VornException.h"
#include "VornIO.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Tied to a scope so that the cursor comes back when an exception leaves it. Qt stacks override
// cursors, so these can nest.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// A plain copy of one outbox row. The send loops work on copies because the dataset is refreshed
// while they run, which would disturb a walk over its own rows.
struct OutboxRow {
    int emailID = 0;
    int enquiryID = 0;
    QString to, subject, body, attachments;
};

// This copy's outbox as it is now in the database, in the grid's order.
QList<OutboxRow> outboxRows(TDataModuleEnquiries& module)
{
    // E-mails that went earlier, whose stamps failed: stamped now where they can be, never sent again.
    module.ApplySentStamps();
    QList<OutboxRow> rows;
    // The column order matters: the loop below reads the values by position, 0 for EmailID up to 5
    // for Attachments.
    const SqlRows r = module.db().select(QStringLiteral("SELECT EmailID, EnquiryID, \"To\", Subject, Body, Attachments FROM Emails "
                                                        "WHERE PresenceGUID = :GUID ORDER BY EmailID"),
                                         {{QStringLiteral("GUID"), module.dataMod()->PresenceGUID}});
    // Rows still waiting for their stamp remain in the table but have already gone, so they are
    // left out here. Backslashes in the attachment path become slashes, the separator Qt uses on
    // every platform.
    for (const QVariantList& v : r.rows)
        if (!module.SentAwaitingStamp(v.value(0).toInt()))
            rows.push_back({v.value(0).toInt(), v.value(1).toInt(), v.value(2).toString(), v.value(3).toString(),
                            v.value(4).toString(), QString(v.value(5).toString()).replace(QLatin1Char('\\'), QLatin1Char('/'))});
    return rows;
}

// The e-mails of a run whose enquiry another copy deleted after the response
// was queued: not sent, taken out of the outbox, and told once.
struct GoneEnquiries {
    // Both send loops ask keep() before each message and call tell() once at the end, on the
    // failure path as well. The warning is held back until then so that no message box interrupts
    // the run.
    TDataModuleEnquiries& module;
    int count = 0;
    // False when the row's enquiry is gone (its e-mail is then out of the outbox).
    bool keep(int enquiryID, int emailID)
    {
        // An ID of zero or less refers to no enquiry that could have been deleted, so that e-mail
        // is kept without a lookup.
        if (enquiryID <= 0 || module.EnquiryStored(enquiryID))
            return true;
        module.DeleteOutboxEmail(emailID);
        ++count;
        return false;
    }
    void tell()
    {
        if (count == 0)
            return;
        // Cleared before the warning is shown, so a second tell() stays silent.
        count = 0;
        ShowWarning(RecordDeletedByAnotherUser);
        module.RefreshEnquiries();
    }
};

// Thrown once its text has been shown.
class EShown : public VornException {
public:
    explicit EShown(const QString& text) : VornException(text) {}
};

} // namespace

// ---- TFormSendMAPIEmails ----

TFormSendMAPIEmails::TFormSendMAPIEmails(QWidget* parent) : QDialog(parent)
{
    // The pause between two messages handed to the mail program. The dialog does no sending
    // itself: its result, accepted or rejected, tells nextMapiMessage whether to go on.
    setObjectName(QStringLiteral("FormSendMAPIEmails"));
    setWindowTitle(QStringLiteral("Send Enquiries Email"));
    LabelProcessed = new QLabel(this);
    LabelLeft = new QLabel(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ButtonNext = new QPushButton(QStringLiteral("Send Next Email..."), this);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonNext->setDefault(true);
    connect(ButtonNext, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonNext);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelProcessed);
    layout->addWidget(LabelLeft);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttons);
    // Keeps the window at the size the layout asks for, so the user cannot resize it. The bar's
    // minimum width below therefore decides how wide it is at least.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ProgressBar->setMinimumWidth(300);
}

void TFormSendMAPIEmails::setCounts(int processed, int total)
{
    LabelProcessed->setText(QStringLiteral("%1 emails processed").arg(processed));
    LabelLeft->setText(QStringLiteral("%1 emails left").arg(total - processed));
    // Integer division rounds down: 3 of 8 gives 37, with 5 left. A total of zero shows an empty
    // bar instead of dividing by zero.
    ProgressBar->setValue(total > 0 ? processed * 100 / total : 0);
}

// ---- TFormEnquiryResponse ----

std::function<bool(TFormReports&, bool, bool)>& TFormEnquiryResponse::printLetter()
{
    // One hook serves all instances of the dialog. It starts empty and is returned by reference so
    // that callers can set it; the print commands test it before calling it.
    static std::function<bool(TFormReports&, bool, bool)> hook;
    return hook;
}

// Builds the controls and connects them to the module's datasets without opening those; showEvent
// does that. The module is held by reference and must outlive the dialog.
TFormEnquiryResponse::TFormEnquiryResponse(TDataModuleEnquiries& module, QWidget* parent) : QDialog(parent), module_(module)
{
    setObjectName(QStringLiteral("FormEnquiryResponse"));
    setWindowTitle(QStringLiteral("Enquiry Response"));
    setMinimumSize(560, 460);
    resize(700, 520);

    PageControl = new QTabWidget(this);

    // Print queue page.
    auto* queuePage = new QWidget;
    GridPrintQueue = new QTableView(queuePage);
    GridPrintQueue->setObjectName(QStringLiteral("GridPrintQueue"));
    queueModel_ = new DatasetTableModel(module_.QueryEnquiriesPrintQueue, this);
    queueModel_->setColumns({{QStringLiteral("EnquiryID"), QStringLiteral("Enquiry ID"), 80},
                             {QStringLiteral("CustomerName"), QStringLiteral("Customer Name"), 300},
                             {QStringLiteral("PropertyCount"), QStringLiteral("Property Count"), 100}});
    queueModel_->setReadOnly(true);
    GridPrintQueue->setModel(queueModel_);
    queueModel_->attachView(GridPrintQueue);
    ButtonPrint = new QPushButton(QStringLiteral("&Print"), queuePage);
    ButtonPreview = new QPushButton(QStringLiteral("Preview..."), queuePage);
    ButtonDeletePrintJob = new QPushButton(QStringLiteral("&Delete..."), queuePage);
    auto* queueButtons = new QVBoxLayout;
    for (QPushButton* b : {ButtonPrint, ButtonPreview, ButtonDeletePrintJob})
        queueButtons->addWidget(b);
    queueButtons->addStretch();
    auto* queueLayout = new QHBoxLayout(queuePage);
    queueLayout->addWidget(GridPrintQueue, 1);
    queueLayout->addLayout(queueButtons);
    PageControl->addTab(queuePage, QStringLiteral("Print Queue"));

    // Outbox page.
    auto* emailPage = new QWidget;
    GridEmails = new QTableView(emailPage);
    GridEmails->setObjectName(QStringLiteral("GridEmails"));
    emailModel_ = new DatasetTableModel(module_.QueryEmail, this);
    emailModel_->setColumns({{QStringLiteral("To"), QStringLiteral("To"), 200}, {QStringLiteral("Subject"), QStringLiteral("Subject"), 150}});
    GridEmails->setModel(emailModel_);
    emailModel_->attachView(GridEmails);
    MemoBody = new QPlainTextEdit(emailPage);
    MemoBody->setObjectName(QStringLiteral("MemoBody"));
    EditAttachment = new QLineEdit(emailPage);
    EditAttachment->setReadOnly(true);
    ButtonPreviewAttachment = new QPushButton(QStringLiteral("Preview"), emailPage);
    ButtonDeleteEmail = new QPushButton(QStringLiteral("&Delete..."), emailPage);
    binder_ = new DatasetBinder(module_.QueryEmail, this);
    // The binder ties the message text to the current row's Body. Typing can leave that row in
    // edit state, which is why postEdits() runs before sending and closing.
    binder_->bind(MemoBody, QStringLiteral("Body"));
    auto* messageLabel = new QLabel(QStringLiteral("Message:"), emailPage);
    messageLabel->setBuddy(MemoBody);
    auto* attachmentLabel = new QLabel(QStringLiteral("Attachment:"), emailPage);
    attachmentLabel->setBuddy(EditAttachment);
    auto* emailLayout = new QGridLayout(emailPage);
    emailLayout->addWidget(GridEmails, 0, 0, 1, 3);
    emailLayout->addWidget(messageLabel, 1, 0, 1, 3);
    emailLayout->addWidget(MemoBody, 2, 0, 1, 3);
    emailLayout->addWidget(attachmentLabel, 3, 0);
    emailLayout->addWidget(EditAttachment, 3, 1);
    emailLayout->addWidget(ButtonPreviewAttachment, 3, 2);
    auto* deleteRow = new QHBoxLayout;
    deleteRow->addStretch();
    deleteRow->addWidget(ButtonDeleteEmail);
    emailLayout->addLayout(deleteRow, 4, 0, 1, 3);
    emailLayout->setRowStretch(0, 3);
    emailLayout->setRowStretch(2, 2);
    emailLayout->setColumnStretch(1, 1);
    PageControl->addTab(emailPage, QStringLiteral("Email Outbox"));

    ButtonSendAll = new QPushButton(QStringLiteral("&Send All Emails"), this);
    ButtonPrintAll = new QPushButton(QStringLiteral("&Print All"), this);
    ButtonClose = new QPushButton(QStringLiteral("&Close"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ButtonSendAll);
    bottom->addWidget(ButtonPrintAll);
    bottom->addStretch();
    bottom->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(bottom);
    PageControl->setCurrentIndex(0);

    // Enter in a grid or the message must never print or send.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    ButtonClose->setDefault(true);
    // The commands act on the dataset's current row, so the grids let just one whole row be
    // selected.
    for (QTableView* grid : {GridPrintQueue, GridEmails}) {
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->verticalHeader()->hide();
    }

    // Commands report their own failures; nothing escapes into the event loop.
    auto guarded = [this](void (TFormEnquiryResponse::*command)()) {
        // The member pointer is captured by value because the slot outlives this call. EShown has
        // to be caught before the general handler, as it derives from VornException and its text
        // would otherwise appear a second time.
        return [this, command] {
            try {
                (this->*command)();
            } catch (const EShown&) {
            } catch (const std::exception& e) {
                // The program's own exceptions carry a QString message; for any other, what() is
                // read as UTF-8.
                const auto* v = dynamic_cast<const VornException*>(&e);
                ShowError(v ? v->message() : QString::fromUtf8(e.what()));
            }
        };
    };
    connect(ButtonPrint, &QPushButton::clicked, this, guarded(&TFormEnquiryResponse::PrintSelected));
    connect(ButtonPreview, &QPushButton::clicked, this, guarded(&TFormEnquiryResponse::PreviewSelected));
    connect(ButtonDeletePrintJob, &QPushButton::clicked, this, guarded(&TFormEnquiryResponse::DeleteCurrentPrintJob));
    connect(ButtonDeleteEmail, &QPushButton::clicked, this, guarded(&TFormEnquiryResponse::DeleteCurrentEmail));
    connect(ButtonPreviewAttachment, &QPushButton::clicked, this, guarded(&TFormEnquiryResponse::PreviewAttachment));
    connect(ButtonSendAll, &QPushButton::clicked, this, guarded(&TFormEnquiryResponse::SendAllEmails));
    connect(ButtonPrintAll, &QPushButton::clicked, this, guarded(&TFormEnquiryResponse::PrintAll));
    connect(ButtonClose, &QPushButton::clicked, this, &TFormEnquiryResponse::reject);
    // The binder does not cover the attachment line, so it is updated by hand. Both signals are
    // needed: one for moving to another row, the other for a reload.
    connect(module_.QueryEmail, &Dataset::currentRowChanged, this, &TFormEnquiryResponse::showAttachment);
    connect(module_.QueryEmail, &Dataset::rowsReset, this, &TFormEnquiryResponse::showAttachment);

    // Each call continues from the control the previous one ended with, so a new control has to be
    // put in by splitting one of these pairs.
    setTabOrder(PageControl, GridPrintQueue);
    setTabOrder(GridPrintQueue, ButtonPrint);
    setTabOrder(ButtonPrint, ButtonPreview);
    setTabOrder(ButtonPreview, ButtonDeletePrintJob);
    setTabOrder(ButtonDeletePrintJob, GridEmails);
    setTabOrder(GridEmails, MemoBody);
    setTabOrder(MemoBody, EditAttachment);
    setTabOrder(EditAttachment, ButtonPreviewAttachment);
    setTabOrder(ButtonPreviewAttachment, ButtonDeleteEmail);
    setTabOrder(ButtonDeleteEmail, ButtonSendAll);
    setTabOrder(ButtonSendAll, ButtonPrintAll);
    setTabOrder(ButtonPrintAll, ButtonClose);
}

TFormEnquiryResponse::~TFormEnquiryResponse()
{
    // The datasets belong to the module and live on after the dialog, so they are closed here
    // explicitly.
    module_.QueryEmail->close();
    module_.QueryEnquiriesPrintQueue->close();
}

void TFormEnquiryResponse::showEvent(QShowEvent* event)
{
    // Opened before the base class handles the event, so that the attachment line and the buttons
    // already match the rows when the dialog appears.
    module_.OpenOutbox();
    showAttachment();
    UpdateButtons();
    QDialog::showEvent(event);
}

void TFormEnquiryResponse::showAttachment()
{
    const bool has = module_.QueryEmail->isOpen() && !module_.QueryEmail->isEmpty();
    EditAttachment->setText(has ? TDataModuleEnquiries::AttachmentFiles(module_.QueryEmail->asString(QStringLiteral("Attachments")))
                                : QString());
    // Puts the cursor at the start so that a long path shows its beginning, not its end.
    EditAttachment->setCursorPosition(0);
}

// Bases the row commands on the datasets alone; a closed dataset counts as empty. refreshOutbox()
// does not call this, so code that changes the number of rows has to do so itself.
void TFormEnquiryResponse::UpdateButtons()
{
    const bool queue = module_.QueryEnquiriesPrintQueue->isOpen() && !module_.QueryEnquiriesPrintQueue->isEmpty();
    const bool emails = module_.QueryEmail->isOpen() && !module_.QueryEmail->isEmpty();
    ButtonPrintAll->setEnabled(queue);
    ButtonPrint->setEnabled(queue);
    ButtonPreview->setEnabled(queue);
    ButtonDeletePrintJob->setEnabled(queue);
    ButtonSendAll->setEnabled(emails);
    ButtonDeleteEmail->setEnabled(emails);
}

void TFormEnquiryResponse::setCommandsEnabled(bool enabled)
{
    // confirmClose() reads this flag, so Escape or the window's close button cannot end the dialog
    // during a run. Disabling the page control also disables the grids and buttons inside it.
    running_ = !enabled;
    for (QWidget* w : std::initializer_list<QWidget*>{PageControl, ButtonSendAll, ButtonPrintAll, ButtonClose})
        w->setEnabled(enabled);
    // The loop has just enabled Send All and Print All whatever the queues hold, so they are set
    // again from the rows.
    if (enabled)
        UpdateButtons();
}

// Writes a message text still being edited to the database. The send list is read from there with
// its own query, so without this step the old text would go out.
void TFormEnquiryResponse::postEdits()
{
    if (module_.QueryEmail->isOpen() && module_.QueryEmail->isEditing())
        module_.QueryEmail->post();
}

void TFormEnquiryResponse::refreshOutbox()
{
    for (Dataset* q : {module_.QueryEmail, module_.QueryEnquiriesPrintQueue})
        if (q->isOpen())
            q->refresh();
    showAttachment();
}

void TFormEnquiryResponse::DeleteCurrentPrintJob()
{
    Dataset& q = *module_.QueryEnquiriesPrintQueue;
    if (!q.isOpen() || q.isEmpty())
        return;
    if (AskQuestion(QStringLiteral("Are you sure you want to delete the selected print job?"), PromptOk | PromptCancel, PromptOk)
        != PromptOk)
        return;
    // The enquiry ID alone is not enough: the GUID limits the delete to this copy's print job and
    // leaves another copy's job for the same enquiry in place.
    module_.db().exec(QStringLiteral("DELETE FROM EnquiriesPrintQueue WHERE EnquiryID = :ID AND PresenceGUID = :GUID"),
                      {{QStringLiteral("ID"), q.asInt(QStringLiteral("EnquiryID"))},
                       {QStringLiteral("GUID"), module_.dataMod()->PresenceGUID}});
    q.refresh();
    UpdateButtons();
}

void TFormEnquiryResponse::DeleteCurrentEmail()
{
    Dataset& q = *module_.QueryEmail;
    if (!q.isOpen() || q.isEmpty())
        return;
    if (AskQuestion(QStringLiteral("Are you sure you want to delete the selected email?"), PromptOk | PromptCancel, PromptOk)
        != PromptOk)
        return;
    // The row is about to go, so its unsaved text is dropped first and no pending edit is left on
    // a deleted row.
    if (q.isEditing())
        q.cancel();
    module_.DeleteOutboxEmail(int(q.asInt(QStringLiteral("EmailID"))));
    q.refresh();
    showAttachment();
}

void TFormEnquiryResponse::PreviewAttachment()
{
    if (!module_.QueryEmail->isOpen() || module_.QueryEmail->isEmpty())
        return;
    const QString file = module_.QueryEmail->asString(QStringLiteral("Attachments")).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // With no attachment, or a path that is not an existing file, the command quietly does
    // nothing.
    if (!file.isEmpty() && QFileInfo(file).isFile())
        OpenDocument(file);
}

// Prints or previews the current row. The enquiry ID is read once at the start, so the later steps
// do not depend on where the dataset stands by then.
void TFormEnquiryResponse::PrintCurrent(bool preview)
{
    Dataset& q = *module_.QueryEnquiriesPrintQueue;
    if (!q.isOpen() || q.isEmpty())
        return;
    const int enquiryID = int(q.asInt(QStringLiteral("EnquiryID")));
    // When the row can no longer be kept, the grid and buttons are brought up to date before the
    // warning, so the stale row is already off the screen behind it.
    if (!module_.KeepPrintQueueRow(enquiryID)) {
        q.refresh();
        UpdateButtons();
        ShowWarning(RecordDeletedByAnotherUser);
        module_.RefreshEnquiries();
        return;
    }
    bool printed = false;
    {
        WaitCursor wait;
        if (!printLetter())
            throw VornException(QStringLiteral("Printing is not available."));
        TFormReports host;
        // The hook takes the report host, whether to preview, and whether to show the print
        // dialog. The block around it gives back the cursor before the response is recorded.
        printed = printLetter()(host, preview, true);
    }
    // A preview, or a print that did not go through, leaves the job unrecorded. The zero stands
    // for no e-mail, as this response was a letter.
    if (printed && !preview)
        module_.ResponseSent(enquiryID, 0);
    q.refresh();
    UpdateButtons();
}

void TFormEnquiryResponse::PrintSelected() { PrintCurrent(false); }

void TFormEnquiryResponse::PreviewSelected() { PrintCurrent(true); }

void TFormEnquiryResponse::PrintAll()
{
    using Row = std::function<bool(TFormReports&, bool)>;
    // Adapts the three-argument hook to the module's two-argument one by fixing preview to false.
    // It is set anew on each run, and an empty function is passed on when no print hook is set.
    module_.printQueueRow = printLetter() ? Row([](TFormReports& host, bool dialog) { return printLetter()(host, false, dialog); })
                                          : Row();
    module_.PrintEnquiryQueue();
    refreshOutbox();
    UpdateButtons();
}

void TFormEnquiryResponse::SendAllEmails()
{
    postEdits();
    // The server, account and sender as last saved, by this copy or another.
    FollowSavedEmailOptions();
    // Read after the saved options have been followed, so a changed send method applies to this
    // run. The value 1 sends directly over SMTP; any other value hands the messages to the mail
    // program.
    if (EmailSendMethod == 1)
        SendAllEmailsSMTP();
    else
        SendAllEmailsMAPI();
}

void TFormEnquiryResponse::SendAllEmailsSMTP()
{
    postEdits();
    // Checked before the progress window opens and the commands are disabled, so bad settings
    // leave nothing to undo.
    if (!ValidateSmtpSettings(SMTPServer, SMTPFromAddress, SMTPAccount, SMTPPassword, SMTPRequiresAuthentication))
        throw VornException(QStringLiteral("Invalid email SMTP server settings."));

    WaitCursor wait;
    TFormProgress progress(this);
    progress.setWindowTitle(QStringLiteral("Sending emails"));
    progress.SetTitle(QStringLiteral("Connecting to outgoing mail server."));
    progress.SetPosition(1);
    progress.show();
    // The run handles events while it waits, so without this a click could start a second run or
    // close the dialog in the middle of the first.
    setCommandsEnabled(false);
    GoneEnquiries gone{module_};
    try {
        const QList<OutboxRow> rows = outboxRows(module_);
        SmtpOptions options;
        options.server = SMTPServer;
        options.authenticate = SMTPRequiresAuthentication;
        // Account and password are filled in only when the server needs a login, so saved ones are
        // not passed to the client otherwise.
        if (SMTPRequiresAuthentication) {
            options.account = SMTPAccount;
            options.password = SMTPPassword;
        }
        options.mailer = ApplicationTitle;
        // Keeps the windows responsive during network waits and reports whether Cancel was
        // pressed. It holds a reference to the progress window, which is declared earlier and so
        // outlives the client.
        options.poll = [&progress] {
            QCoreApplication::processEvents();
            return progress.Cancelled;
        };
        // Runs after the options above are filled in, so the hook can override each of them.
        if (adjustSmtpOptions)
            adjustSmtpOptions(options);
        // Used for both the address check and the sending, so the two build a message in the same
        // way.
        auto messageOf = [](const OutboxRow& row) {
            SmtpMessage m;
            m.fromName = SMTPFromName;
            m.fromAddress = SMTPFromAddress;
            m.to = row.to;
            m.bcc = SMTPBccAddress;
            m.subject = row.subject;
            m.body = row.body;
            m.attachment = row.attachments;
            return m;
        };
        // Every address is checked before the first message goes.
        for (const OutboxRow& row : rows)
            CheckSmtpMessage(messageOf(row));

        SmtpClient client(options);
        client.connect();
        const int n = int(rows.size());
        for (int i = 1; i <= n; ++i) {
            const OutboxRow& row = rows[i - 1];
            progress.SetTitle(QStringLiteral("Sending email %1 of %2").arg(i).arg(n));
            // Counts from 1, so three e-mails show 33, 66 and 100. Rows skipped because their
            // enquiry is gone still count, and n stays fixed for the whole run.
            progress.SetPosition(i * 100 / n);
            QCoreApplication::processEvents();
            // A cancel between two messages is thrown as an SMTP error, so it takes the same
            // clean-up path as a failure. The e-mails sent before it have already been recorded
            // one by one.
            if (progress.Cancelled)
                throw ESmtpError(SmtpClient::cancelledText());
            if (!gone.keep(row.enquiryID, row.emailID))
                continue;
            // Only the sending is wrapped, so the added recipient and enquiry number always
            // describe the message that failed. A cancel is recognised by its text and passed on
            // unchanged.
            try {
                client.send(messageOf(row));
            } catch (const ESmtpError& e) {
                // The server's answer alone does not say which of the e-mails stays unsent.
                if (e.message() == SmtpClient::cancelledText())
                    throw;
                throw ESmtpError(QStringLiteral("%1\r\nThe email to %2 (enquiry %3) was not sent.")
                                     .arg(e.message(), row.to)
                                     .arg(row.enquiryID));
            }
            // Sent but not stamped: remembered as sent, it does not go a second time.
            module_.ResponseSent(row.enquiryID, row.emailID);
        }
        client.disconnect();
        refreshOutbox();
        UpdateButtons();
        progress.SetPosition(100);
    } catch (const std::exception& e) {
        // The dialog is made usable and the progress window closed before any message box opens.
        // Rows sent before the failure have been reported to the module, so the refresh shows what
        // is left.
        refreshOutbox();
        UpdateButtons();
        setCommandsEnabled(true);
        progress.close();
        gone.tell();
        const auto* v = dynamic_cast<const VornException*>(&e);
        const QString text = QStringLiteral("Unable to send emails. \r\n") + (v ? v->className() : QStringLiteral("Exception"))
                             + QStringLiteral(": ") + (v ? v->message() : QString::fromUtf8(e.what()));
        ShowError(text);
        // Tells the caller that the run failed; the button handler swallows this type because the
        // text is already on screen.
        throw EShown(text);
    }
    setCommandsEnabled(true);
    progress.close();
    gone.tell();
}

// Finishes one row of a mail program run and returns whether to go on with the next. The count is
// the caller's and goes up here.
bool TFormEnquiryResponse::nextMapiMessage(int& processed, int total, int emailID, bool hasDialog)
{
    ++processed;
    // One handed off whose stamp waits goes with its stamp.
    if (!module_.SentAwaitingStamp(emailID))
        module_.DeleteOutboxEmail(emailID);
    refreshOutbox();
    // With a single message, or after the last one, there is nothing to ask. For three messages
    // the question comes after the first and the second.
    if (!hasDialog || processed >= total)
        return true;
    // A set hook answers in place of the dialog.
    if (askNextMessage)
        return askNextMessage(processed, total);
    TFormSendMAPIEmails dialog(this);
    dialog.setCounts(processed, total);
    return dialog.exec() == QDialog::Accepted;
}

void TFormEnquiryResponse::SendAllEmailsMAPI()
{
    postEdits();
    // Read after the edits are posted and then kept as a fixed list, since the outbox is refreshed
    // after each message.
    const QList<OutboxRow> rows = outboxRows(module_);
    const int n = int(rows.size());
    const bool hasDialog = n > 1;
    int processed = 0;
    setCommandsEnabled(false);
    GoneEnquiries gone{module_};
    try {
        for (const OutboxRow& row : rows) {
            if (!gone.keep(row.enquiryID, row.emailID)) {
                // A skipped row counts as processed so that the number left still reaches zero: of
                // four rows with one gone, the total stays four. No question follows it, as
                // nothing was handed over.
                ++processed;
                refreshOutbox();
                continue;
            }
            MailHandOffMessage m;
            // A blank address is left out, so the list stays empty instead of holding an empty
            // entry.
            if (!row.to.trimmed().isEmpty())
                m.to << row.to;
            if (!SMTPBccAddress.trimmed().isEmpty())
                m.bcc << SMTPBccAddress;
            m.subject = row.subject;
            m.body = row.body;
            m.attachment = row.attachments;
            bool sent = false;
            // Repeats the same message until it is handed over or the user stops answering Yes. A
            // VornException counts as a failed attempt and leads to the question; any other
            // exception ends the run through the outer handler.
            while (true) {
                try {
                    sent = HandOffMail(m);
                } catch (const VornException&) {
                    sent = false;
                }
                if (sent)
                    break;
                if (AskQuestion(QStringLiteral("Sending the last message failed. Do you want to try sending it again?"),
                                PromptYes | PromptNo, PromptYes, PromptKind::Error)
                    != PromptYes)
                    break;
            }
            if (sent)
                module_.ResponseSent(row.enquiryID, row.emailID);
            // Stopping here leaves the remaining rows in the outbox for a later run.
            if (!nextMapiMessage(processed, n, row.emailID, hasDialog))
                break;
        }
    } catch (...) {
        // Brings the dialog back to a usable state before passing the exception on, as the button
        // handler shows it in a message box and the user carries on from there.
        setCommandsEnabled(true);
        refreshOutbox();
        UpdateButtons();
        gone.tell();
        throw;
    }
    setCommandsEnabled(true);
    refreshOutbox();
    UpdateButtons();
    gone.tell();
}

bool TFormEnquiryResponse::confirmClose()
{
    if (running_)
        return false;
    // E-mails that went are no unsent messages.
    module_.ApplySentStamps();
    // Reads both queues again after the stamps, so the question below is based on what is really
    // still waiting.
    refreshOutbox();
    const bool queue = module_.QueryEnquiriesPrintQueue->isOpen() && !module_.QueryEnquiriesPrintQueue->isEmpty();
    const bool emails = module_.QueryEmail->isOpen() && !module_.QueryEmail->isEmpty();
    if (!queue && !emails)
        return true;
    // Cancel is the preselected answer, so pressing Enter by habit keeps the dialog open.
    return AskQuestion(QStringLiteral("You have unsent response messages. Delete these messages?"), PromptOk | PromptCancel,
                       PromptCancel, PromptKind::Warning)
           == PromptOk;
}

// The Close button, Escape and the window's close button all end up here. Edits are posted first,
// and if that fails the dialog stays open with the text still in it.
void TFormEnquiryResponse::reject()
{
    if (closing_)
        return;
    try {
        postEdits();
    } catch (const std::exception& e) {
        const auto* v = dynamic_cast<const VornException*>(&e);
        ShowError(v ? v->message() : QString::fromUtf8(e.what()));
        return;
    }
    if (!confirmClose())
        return;
    // Closing can bring a close event back to this method, and the flag makes that inner call
    // return at once, so the question is not asked twice.
    closing_ = true;
    QDialog::reject();
    closing_ = false;
}

void TFormEnquiryResponse::closeEvent(QCloseEvent* event)
{
    // The event is always refused, and the window goes away only through reject(), so closing from
    // the title bar asks the same question as the button.
    event->ignore();
    reject();
}
