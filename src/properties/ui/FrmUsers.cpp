/*
 * Sets, changes or removes the password of the one account that administrator() names. The
 * constructor asks users_ whether a password exists and sets the tick box and fields from that; OK
 * then calls SetPassword or ClearPassword according to the tick. Checks on the typed texts are
 * left to those calls, and a VornException from them is handled here.
 */
#include "FrmUsers.h"

#include "DtaModuleVorn.h"
#include "PromptService.h"
#include "VornException.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormUsers::TFormUsers(TDataModuleVorn& users, QWidget* parent) : QDialog(parent), users_(users)
{
    setWindowTitle(QStringLiteral("Change Application Password"));
    auto* layout = new QVBoxLayout(this);
    CheckBoxAskPassword = new QCheckBox(QStringLiteral("Ask for password at Vorn startup"), this);
    layout->addWidget(CheckBoxAskPassword);
    auto* form = new QFormLayout;
    const auto edit = [this] {
        auto* e = new QLineEdit(this);
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    LabelCurrentPassword = new QLabel(QStringLiteral("Current password:"), this);
    EditCurrentPassword = edit();
    LabelNewPassword = new QLabel(QStringLiteral("New password:"), this);
    EditNewPassword = edit();
    LabelRetypePassword = new QLabel(QStringLiteral("Retype new password:"), this);
    EditRetypePassword = edit();
    form->addRow(LabelCurrentPassword, EditCurrentPassword);
    form->addRow(LabelNewPassword, EditNewPassword);
    form->addRow(LabelRetypePassword, EditRetypePassword);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormUsers::ButtonOKClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // clicked isn't emitted by setChecked, which is why the constructor calls updateControls
    // itself at the end.
    connect(CheckBoxAskPassword, &QCheckBox::clicked, this, &TFormUsers::updateControls);

    noPassword_ = users_.HasNoPassword(TDataModuleVorn::administrator());
    CheckBoxAskPassword->setChecked(!noPassword_);
    updateControls();
}

void TFormUsers::updateControls()
{
    // The current password is asked for just when one existed at opening; the new fields stay
    // visible and are greyed while the box is unticked.
    LabelCurrentPassword->setVisible(!noPassword_);
    EditCurrentPassword->setVisible(!noPassword_);
    const bool on = CheckBoxAskPassword->isChecked();
    // The casts give the braced list one element type; labels and edits mixed wouldn't compile.
    for (QWidget* w : {static_cast<QWidget*>(LabelNewPassword), static_cast<QWidget*>(EditNewPassword),
                       static_cast<QWidget*>(LabelRetypePassword), static_cast<QWidget*>(EditRetypePassword)})
        w->setEnabled(on);
}

void TFormUsers::ButtonOKClick()
{
    try {
        if (CheckBoxAskPassword->isChecked())
            users_.SetPassword(TDataModuleVorn::administrator(), EditCurrentPassword->text(), EditNewPassword->text(),
                               EditRetypePassword->text());
        else
            users_.ClearPassword(TDataModuleVorn::administrator(), EditCurrentPassword->text());
        // Reached when nothing was thrown, so a refused change leaves the dialog open with the
        // typed texts for another try.
        accept();
    } catch (const VornException& e) {
        // A silent abort shows no message, yet the dialog stays open.
        if (!IsSilentAbort(e))
            ShowError(e.message());
    }
}
