/*
 * Edits one company, the row held in the data module's QueryEditCompany, in a dialog whose boxes
 * are bound to the fields of that dataset. OK runs accept, which refuses an empty name, posts the
 * pending edit and sets Saved. Accepting and rejecting both end in done, which cancels an edit
 * that is still pending when Saved is not set.
 */
#include "FrmCompanyDetails.h"

#include "DatasetBinder.h"
#include "ContactWindows.h"
#include "DtaModuleContacts.h"
#include "PromptService.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormCompanyDetails::TFormCompanyDetails(TDataModuleContacts& module, QWidget* parent) : QDialog(parent), module_(module)
{
    setObjectName(QStringLiteral("FormCompanyDetails"));
    BaseCaption = QStringLiteral("Company Details");
    binder_ = new DatasetBinder(module.QueryEditCompany, this);
    auto* form = new QFormLayout;
    // Makes a box, names it after its field, binds it and adds it to the form with its label. It
    // returns the box so that the caller can connect more to it, as is done for the name.
    auto line = [this, form](const QString& label, const QString& field) {
        auto* e = new QLineEdit(this);
        e->setObjectName(field);
        binder_->bind(e, field);
        form->addRow(label, e);
        return e;
    };
    QLineEdit* name = line(QStringLiteral("Name:"), QStringLiteral("CompanyName"));
    auto* street = new QPlainTextEdit(this);
    street->setObjectName(QStringLiteral("CompanyStreet"));
    // Tab moves on to the next box instead of putting a tab character into the address.
    street->setTabChangesFocus(true);
    // Room for three lines of text plus 12 pixels: a line spacing of 16 gives a height of 60.
    street->setFixedHeight(street->fontMetrics().lineSpacing() * 3 + 12);
    binder_->bind(street, QStringLiteral("CompanyStreet"));
    form->addRow(QStringLiteral("Street:"), street);
    line(QStringLiteral("Town/City:"), QStringLiteral("CompanyCity"));
    line(QStringLiteral("Zip/Postcode:"), QStringLiteral("CompanyPostcode"));
    line(QStringLiteral("State/County:"), QStringLiteral("CompanyCounty"));
    line(QStringLiteral("Country:"), QStringLiteral("CompanyCountry"));
    line(QStringLiteral("Phone:"), QStringLiteral("CompanyPhone"));
    line(QStringLiteral("Phone 2:"), QStringLiteral("CompanyPhone2"));
    line(QStringLiteral("Fax:"), QStringLiteral("CompanyFax"));
    line(QStringLiteral("Email:"), QStringLiteral("CompanyEmail"));
    line(QStringLiteral("Web site:"), QStringLiteral("CompanyWebSite"));
    connect(name, &QLineEdit::textChanged, this, [this] { updateCaption(); });

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
    resize(420, sizeHint().height());
    updateCaption();
}

void TFormCompanyDetails::updateCaption()
{
    Dataset* q = module_.QueryEditCompany;
    // A closed dataset counts as an empty name, which leaves the plain caption.
    const QString name = q->isOpen() ? q->asString(QStringLiteral("CompanyName")) : QString();
    setWindowTitle(name.isEmpty() ? BaseCaption : BaseCaption + QStringLiteral(" - ") + name);
}

void TFormCompanyDetails::accept()
{
    Dataset* q = module_.QueryEditCompany;
    // A name of blanks only is refused too. Returning without QDialog::accept keeps the dialog
    // open.
    if (q->asString(QStringLiteral("CompanyName")).trimmed().isEmpty()) {
        ShowError(QStringLiteral("Company name is empty. Specify a company name or press Cancel."));
        return;
    }
    try {
        // With no edit pending there is nothing to post, and the dialog still closes as saved.
        if (q->isEditing())
            q->post();
    } catch (const std::exception& e) {
        TellRefusedDetailsSave(*this, *q, e);
        return;
    }
    // Set before QDialog::accept, because that call runs done, which reads the flag.
    Saved = true;
    QDialog::accept();
}

void TFormCompanyDetails::done(int r)
{
    if (!closed_) {
        // A second call of done skips the clean-up and only passes the result on.
        closed_ = true;
        Dataset* q = module_.QueryEditCompany;
        if (!Saved && q->isOpen() && q->isEditing())
            q->cancel();
    }
    QDialog::done(r);
}
