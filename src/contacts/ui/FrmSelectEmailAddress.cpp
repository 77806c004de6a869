/*
 * Builds a dialog with one checkable row per address and reports the ticked ones on demand. The
 * result is read from the list widget itself, so checkedAddresses() has to be called while the
 * dialog object still exists. Ticks survive a Cancel, so whether the dialog was accepted has to be
 * checked separately.
 */
#include "FrmSelectEmailAddress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TFormSelectEmailAddress::TFormSelectEmailAddress(const QStringList& addresses, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSelectEmailAddress"));
    setWindowTitle(QStringLiteral("Select email address"));
    list_ = new QListWidget(this);
    for (const QString& a : addresses) {
        auto* item = new QListWidgetItem(a, list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The check box appears only once the item has a check state; the flag alone shows none.
        item->setCheckState(Qt::Unchecked);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select email address(es):"), this));
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    resize(340, 200);
    // Centring needs the final size: for 340 by 200, rect().center() is (169, 99).
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

QStringList TFormSelectEmailAddress::checkedAddresses() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            out << list_->item(i)->text();
    return out;
}
