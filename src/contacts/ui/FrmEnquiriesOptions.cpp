/*
 * Shows and edits the agency-wide settings for matching properties with enquiries and for
 * answering enquiries by post or email. Most values live in one row of the data module's
 * QueryAgency: the constructor binds plain fields to it, the handlers write the others, and
 * nothing reaches the database until accept() posts the row. The first show calls load(), which
 * refreshes the row and fills the filter builder and the unbound controls while Loading keeps
 * their signals from writing back. On OK, SaveFilter() turns the builder's state into SQL plus a
 * definition, checks that the stored filter has not changed meanwhile, and puts both into the row.
 * reject() cancels the pending edit. The postal template stands apart, going through
 * DataModTemplates as soon as it is chosen.
 */
#include "FrmEnquiriesOptions.h"

#include "ButtonEdit.h"
#include "DatasetBinder.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModTemplates.h"
#include "Globals.h"
#include "HelpContext.h"
#include "PromptService.h"
#include "QueryBuilderPanel.h"
#include "QvFileUtils.h"
#include "RecordConflict.h"
#include "StoredQuery.h"
#include "VornException.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Also the fallback of helpContext() for pages that carry no help number of their own.
const int HelpMatchingFilter = 1660;
const int HelpEmailResponse = 1665;
} // namespace

// Builds and wires the widgets without reading the agency row; the values arrive with load() on
// first show, so a caller can construct the dialog before the dataset is open.
TFormEnquiriesOptions::TFormEnquiriesOptions(TDataMod& dataMod, QWidget* parent) : QDialog(parent), dm_(dataMod)
{
    setObjectName(QStringLiteral("FormEnquiriesOptions"));
    setWindowTitle(QStringLiteral("Enquiries Options"));
    setSizeGripEnabled(true);
    Dataset* agency = dataMod.QueryAgency;
    binder_ = new DatasetBinder(agency, this);
    pages_ = new QTabWidget(this);

    // Matching Filter
    auto* filter = new QWidget;
    auto* fl = new QVBoxLayout(filter);
    auto* intro = new QLabel(QStringLiteral(
                                 "The filter restricts which properties are matched with enquiries. For example, you can "
                                 "allow only properties with the status For Sale or Sale Agreed to be matched."),
                             filter);
    intro->setWordWrap(true);
    fl->addWidget(intro);
    fl->addWidget(new QLabel(QStringLiteral("Which of the following criteria must the properties match?"), filter));
    builder_ = new QueryBuilderPanel(filter);
    builder_->setConnection(&dataMod.DatabaseProperties());
    builder_->setOrderNote(QStringLiteral("(not used for matching)"));
    auto* scroll = new QScrollArea(filter);
    scroll->setWidgetResizable(true);
    scroll->setWidget(builder_);
    fl->addWidget(scroll, 1);
    auto* filterButtons = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Reset"), filter);
    // Reset() throws when the default filter file is missing, and an exception must not escape
    // through Qt's signal delivery, hence the wrapper.
    connect(reset, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { Reset(); }); });
    filterButtons->addWidget(reset);
    filterButtons->addStretch();
    auto* showSql = new QPushButton(QStringLiteral("SHOW SQL"), filter);
    auto* saveFilterButton = new QPushButton(QStringLiteral("SAVE FILTER"), filter);
    auto* saveSql = new QPushButton(QStringLiteral("SAVE SQL"), filter);
    // Kept in a list because showEvent() decides by DebugMode whether these three are visible.
    debugButtons_ = {showSql, saveFilterButton, saveSql};
    for (QPushButton* b : std::as_const(debugButtons_))
        filterButtons->addWidget(b);
    connect(showSql, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { ShowMessage(builder_->generateSQL()); }); });
    // Both debug exports run SaveFilter() first, so exporting also places the filter in the agency
    // row being edited. It stays pending there: OK posts it, Cancel drops it.
    auto saveTo = [this](bool sql) {
        RunShowingErrors([this, sql] {
            const QString file = QFileDialog::getSaveFileName(this, QString(), QString(),
                                                              sql ? QStringLiteral("SQL (*.sql *.txt);;All Files (*)")
                                                                  : QStringLiteral("Filter (*.vsf);;All Files (*)"));
            // An empty name means the file dialog was cancelled. It is tested first so that
            // cancelling leaves the agency row untouched.
            if (file.isEmpty() || !SaveFilter())
                return;
            // Called for both kinds of file, since it may switch the builder to the
            // PropertyID-only result that definitionText() should then describe.
            const QString text = propertyIDOnlySQL();
            if (sql)
                SaveTextFile(file, text, true);
            else
                SaveQueryDefinitionFile(file, builder_->definitionText());
        });
    };
    // saveTo is copied into the slot because the local variable is gone by the time the button is
    // clicked.
    connect(saveFilterButton, &QPushButton::clicked, this, [saveTo] { saveTo(false); });
    connect(saveSql, &QPushButton::clicked, this, [saveTo] { saveTo(true); });
    fl->addLayout(filterButtons);
    // The page was created without a parent; addTab() hands it to the tab widget, which owns it
    // from then on.
    pages_->addTab(filter, QStringLiteral("Matching Filter"));
    filter->setProperty("helpContext", HelpMatchingFilter);

    // Postal Mail Response
    auto* postal = new QWidget;
    auto* pl = new QFormLayout(postal);
    // Not bound to the agency row, unlike the listings template: load() fills it and
    // choosePostalTemplate() stores it through DataModTemplates.
    postal_ = new ButtonEdit(postal);
    postal_->setObjectName(QStringLiteral("EnquiryPrintTemplate"));
    connect(postal_, &ButtonEdit::buttonClicked, this, [this] { RunShowingErrors([this] { choosePostalTemplate(); }); });
    pl->addRow(QStringLiteral("Enquiry response print template:"), postal_);
    pages_->addTab(postal, QStringLiteral("Postal Mail Response"));

    // Email Response
    auto* email = new QWidget;
    auto* el = new QVBoxLayout(email);
    auto* subjectRow = new QFormLayout;
    auto* subject = new QLineEdit(email);
    subject->setObjectName(QStringLiteral("EmailEnquirySubject"));
    binder_->bind(subject, QStringLiteral("EmailEnquirySubject"));
    subjectRow->addRow(QStringLiteral("Email subject:"), subject);
    el->addLayout(subjectRow);
    auto* options = new QGroupBox(QStringLiteral("Options"), email);
    auto* ol = new QVBoxLayout(options);
    auto* euro = new QCheckBox(QStringLiteral("Replace Euro currency character € with EUR"), options);
    euro->setObjectName(QStringLiteral("ReplaceEuroCharacterWithEUR"));
    binder_->bind(euro, QStringLiteral("ReplaceEuroCharacterWithEUR"));
    ol->addWidget(euro);
    el->addWidget(options);
    auto* type = new QGroupBox(QStringLiteral("Default email type"), email);
    auto* tl = new QFormLayout(type);
    textOnly_ = new QRadioButton(QStringLiteral("Text-only"), type);
    attach_ = new QRadioButton(QStringLiteral("Text with pdf attachment"), type);
    // One connection covers both choices, because the two radio buttons exclude each other and
    // attach_ toggles whichever of them is clicked.
    connect(attach_, &QRadioButton::toggled, this, [this] { attachChanged(); });
    tl->addRow(textOnly_);
    tl->addRow(attach_);
    quality_ = new QComboBox(type);
    // The item's position is the value stored in EmailEnquiryPDFQuality, so the order must not
    // change, and a new entry also needs the range check in load() widened.
    quality_->addItems({QStringLiteral("Low (150 dpi) - Small email size"), QStringLiteral("Medium (200 dpi)"),
                        QStringLiteral("High (300 dpi)"), QStringLiteral("Very high (600 dpi)"),
                        QStringLiteral("Best (full images) - Large email size")});
    // Connected after addItems(), because filling an empty combo box already moves its index to 0,
    // which would otherwise count as a user's choice.
    connect(quality_, &QComboBox::currentIndexChanged, this, [this, agency](int i) {
        if (Loading || i < 0)
            return;
        if (!agency->isEditing())
            agency->edit();
        agency->setValue(QStringLiteral("EmailEnquiryPDFQuality"), i);
    });
    tl->addRow(QStringLiteral("Attachment PDF quality:"), quality_);
    listings_ = new ButtonEdit(type);
    listings_->setObjectName(QStringLiteral("EnquiryEmailTemplate"));
    binder_->bind(listings_, QStringLiteral("EnquiryEmailTemplate"));
    connect(listings_, &ButtonEdit::buttonClicked, this, [this] { RunShowingErrors([this] { chooseListingsTemplate(); }); });
    tl->addRow(QStringLiteral("Property listings print template:"), listings_);
    el->addWidget(type);
    el->addStretch();
    pages_->addTab(email, QStringLiteral("Email Response"));
    email->setProperty("helpContext", HelpEmailResponse);

    // Email Message
    auto* message = new QWidget;
    auto* ml = new QVBoxLayout(message);
    // The second string of each pair serves as both the column to bind and the widget's object
    // name. std::pair deduces const char* for both strings, so literals of different lengths still
    // fit one list.
    for (const auto& [label, field] : {std::pair{"Text-only email message:", "EmailEnquiryMessage"},
                                       std::pair{"Email with attachment message:", "EmailEnquiryAttachmentMessage"}}) {
        ml->addWidget(new QLabel(QString::fromLatin1(label), message));
        auto* memo = new QPlainTextEdit(message);
        memo->setObjectName(QString::fromLatin1(field));
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        binder_->bind(memo, QString::fromLatin1(field));
        ml->addWidget(memo, 1);
    }
    pages_->addTab(message, QStringLiteral("Email Message"));

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    // accept and reject are virtual, so these connections reach the overrides below, as do Escape
    // and the window's close button for reject.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { ShowHelpContext(helpContext()); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);
    resize(720, 560);
}

void TFormEnquiriesOptions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can receive several show events, for example after being hidden; loading again
    // would replace filter changes not yet saved.
    if (shown_)
        return;
    shown_ = true;
    for (QPushButton* b : std::as_const(debugButtons_))
        b->setVisible(DebugMode);
    pages_->setCurrentIndex(0);
    RunShowingErrors([this] { load(); });
}

// Fills the controls from the agency row. Runs on first show and again from SaveFilter() after a
// conflict. A row already in edit is not refreshed, which would endanger its pending changes.
void TFormEnquiriesOptions::load()
{
    Loading = true;
    // Clears Loading on every way out, including the exceptions thrown by Reset() and the quality
    // check. Were it left set, later changes to the email type and PDF quality would be silently
    // ignored.
    struct Done {
        TFormEnquiriesOptions* f;
        ~Done() { f->Loading = false; }
    } done{this};
    Dataset* agency = dm_.QueryAgency;
    // As stored now: another copy may have changed the row since it was read.
    if (!agency->isOpen())
        agency->open();
    else if (!agency->isEditing())
        dm_.RefreshQuery(agency);
    // The baseline for SaveFilter(), which compares it with both the new filter and the row's
    // current content.
    loadedFilterSql_ = agency->asString(QStringLiteral("EnquiriesSQL"));
    const QString stored = agency->asString(QStringLiteral("EnquiriesQuerySettings")).trimmed();
    bool loaded = false;
    if (!stored.isEmpty()) {
        try {
            builder_->loadDefinition(stored);
            loaded = true;
        } catch (const std::exception& e) {
            // A stored filter that cannot be read: say so and offer the default.
            ShowError(QString::fromUtf8(e.what()));
        }
    }
    // Covers an empty definition as well as an unreadable one. This only fills the builder; the
    // default is not stored until SaveFilter() runs.
    if (!loaded)
        Reset();
    const bool pdf = agency->asBool(QStringLiteral("EnquiryEmailAttachPDF"));
    // Both calls are needed: Qt refuses to uncheck the checked button of an exclusive pair, so
    // going from attachment to text-only takes effect through textOnly_.
    attach_->setChecked(pdf);
    textOnly_->setChecked(!pdf);
    // A null quality counts as 1, "Medium (200 dpi)". Valid values are 0 to 4, matching the five
    // entries of the combo box; 5, for instance, raises the error.
    const int q = agency->isNull(QStringLiteral("EmailEnquiryPDFQuality")) ? 1 : int(agency->asInt(QStringLiteral("EmailEnquiryPDFQuality")));
    if (q < 0 || q > 4)
        throw EInternalError(QStringLiteral("Internal error: Unknown pdf quality in TFormPrint.GetCurrentPDFQuality."));
    quality_->setCurrentIndex(q);
    if (DataModTemplates)
        postal_->setText(DataModTemplates->GetDefaultPrintTemplateName(1));
    // Set explicitly because attach_ emits toggled only on a change: if it was unchecked and stays
    // so, attachChanged() never runs and the combo box would remain enabled.
    quality_->setEnabled(pdf);
}

// Loads the default filter into the builder and leaves the agency row alone. Throws when the file
// is missing, which the callers report through RunShowingErrors or accept().
void TFormEnquiriesOptions::Reset()
{
    const QString path = SystemEnquiriesFolder + QStringLiteral("defaultenquiriesfilter.vsf");
    if (!QFileInfo(path).isFile())
        throw VornException(QStringLiteral("Unable to find default enquiries file \"%1\".").arg(path));
    builder_->loadFromFile(path);
}

// Enabling the quality list comes before the Loading test, since it must follow the button during
// loading too; only the write to the row is reserved for user changes.
void TFormEnquiriesOptions::attachChanged()
{
    quality_->setEnabled(attach_->isChecked());
    if (Loading)
        return;
    Dataset* agency = dm_.QueryAgency;
    if (!agency->isEditing())
        agency->edit();
    agency->setValue(QStringLiteral("EnquiryEmailAttachPDF"), attach_->isChecked());
}

// Returns the builder's SQL, guaranteed to yield just the PropertyID column, or throws. A query
// with further columns is not rejected at once: the builder is switched to the PropertyID result
// and the SQL generated again. That change stays in the builder.
QString TFormEnquiriesOptions::propertyIDOnlySQL()
{
    QString sql = builder_->generateSQL();
    DbConnection& db = dm_.DatabaseProperties();
    if (!builder_->propertyIDOnly() || !IsPropertyIDOnlyQuery(db, sql)) {
        builder_->setPropertyIDResultField(true);
        sql = builder_->generateSQL();
        if (!IsPropertyIDOnlyQuery(db, sql)) {
            QString columns;
            try {
                // LIMIT 0 fetches the column names without rows. They are listed in the error as,
                // for example, 1: "PropertyID", one per line.
                const SqlRows r = db.select(QStringLiteral("SELECT * FROM (%1) LIMIT 0").arg(sql));
                for (int i = 0; i < r.columns.size(); ++i)
                    columns += QStringLiteral("%1: \"%2\"\r\n").arg(i + 1).arg(r.columns[i]);
            } catch (...) {
            }
            // Thrown even when the column lookup failed; the list is then simply empty.
            throw EInternalError(QStringLiteral("Internal error in TFormEnquiriesOptions.SaveFilter(): Result set does not "
                                                "contain only the propertyID.\r\n\r\nResult set:\r\n")
                                 + columns);
        }
    }
    return sql;
}

// Puts the filter into the agency row without posting it. False means nothing was written: either
// the SQL check failed or, with filterChangedElsewhere_ set, another copy had stored a different
// filter.
bool TFormEnquiriesOptions::SaveFilter()
{
    // Called for its effect, not its result: it must come before MakeStoredQuery(), which reads
    // the builder's query after any switch to PropertyID only.
    const QString sql = propertyIDOnlySQL();
    const StoredQuery stored = MakeStoredQuery(builder_->query());
    if (!stored.sql.isEmpty() && !CheckStoredQuerySQL(dm_.DatabaseProperties(), stored.sql, QStringLiteral("Filter")))
        return false;
    Q_UNUSED(sql);
    Dataset* agency = dm_.QueryAgency;
    filterChangedElsewhere_ = false;
    // The database is asked only if the user's filter differs from the one loaded. With A loaded
    // and B built, a row still holding A lets B through, while a row now holding C is a conflict.
    if (stored.sql != loadedFilterSql_) {
        const SqlRows now = dm_.DatabaseProperties().select(
            QStringLiteral("SELECT EnquiriesSQL, EnquiriesQuerySettings FROM Agency WHERE AgencyID = :ID"),
            {{QStringLiteral("ID"), agency->value(QStringLiteral("AgencyID"))}});
        if (!now.isEmpty() && now.rows.first().value(0).toString() != loadedFilterSql_) {
            // Not over another copy's filter unseen: as with any record changed
            // by another user, the stored values win and are shown again.
            filterChangedElsewhere_ = true;
            ShowWarning(RecordChangedByAnotherUser());
            // Drops all pending edits of the row, those of the other pages included. This has to
            // precede load(), which refreshes only a row that is not being edited and then takes
            // the new filter as baseline.
            if (agency->isEditing())
                agency->cancel();
            load();
            return false;
        }
    }
    if (!agency->isEditing())
        agency->edit();
    // The two fields belong together: load() rebuilds the builder from the definition and uses the
    // SQL for the conflict comparison.
    agency->setValue(QStringLiteral("EnquiriesSQL"), stored.sql);
    agency->setValue(QStringLiteral("EnquiriesQuerySettings"), stored.definition);
    return true;
}

void TFormEnquiriesOptions::chooseListingsTemplate()
{
    if (!DataModTemplates)
        return;
    Dataset* agency = dm_.QueryAgency;
    QString name = agency->asString(QStringLiteral("EnquiryEmailTemplate"));
    if (!DataModTemplates->SelectPrintTemplate(name, 0))
        return;
    if (!agency->isEditing())
        agency->edit();
    // Written to the field rather than the edit box, because listings_ is bound to it. Unlike the
    // postal template, this choice waits for OK.
    agency->setValue(QStringLiteral("EnquiryEmailTemplate"), name);
}

void TFormEnquiriesOptions::choosePostalTemplate()
{
    if (!DataModTemplates)
        return;
    QString name = DataModTemplates->GetDefaultPrintTemplateName(1);
    if (!DataModTemplates->SelectPrintTemplate(name, 3))
        return;
    postal_->setText(name);
    // Stored at once as the default response letter (Cancel keeps it).
    DataModTemplates->SetDefaultPrintTemplateName(1, name);
}

int TFormEnquiriesOptions::helpContext() const
{
    // A page without the property yields 0, so the postal and message pages open 1660, while the
    // Email Response page opens 1665.
    const int page = pages_->currentWidget() ? pages_->currentWidget()->property("helpContext").toInt() : 0;
    return page != 0 ? page : HelpMatchingFilter;
}

void TFormEnquiriesOptions::accept()
{
    try {
        // After a conflict the dialog stays open showing the reloaded values. If instead the SQL
        // check failed, the stored filter is left as it is and the edits of the other pages are
        // still posted.
        if (!SaveFilter() && filterChangedElsewhere_)
            return;
        dm_.PostLiveQuery(dm_.QueryAgency);
    } catch (const std::exception& e) {
        // A silent abort shows no message, but it too keeps the dialog open with the edits in
        // place.
        if (!IsSilentAbort(e))
            ShowError(QString::fromUtf8(e.what()));
        return;
    }
    QDialog::accept();
}

// QueryAgency belongs to the data module and outlives this dialog, so an unfinished edit is
// cancelled here instead of being left for its next user.
void TFormEnquiriesOptions::reject()
{
    Dataset* agency = dm_.QueryAgency;
    if (agency->isOpen() && agency->isEditing())
        agency->cancel();
    QDialog::reject();
}
