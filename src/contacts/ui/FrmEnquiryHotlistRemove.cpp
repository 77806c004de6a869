/*
 * Shows the property statuses as a checklist and passes the ticked ones' IDs to the enquiries
 * module, which does the removal. The list is filled from the data module's status dataset on the
 * first show, not in the constructor, so the dialog can be built before that dataset is open.
 * Remove reads the ticks, asks for confirmation and closes the dialog as accepted after the module
 * call has returned.
 */
#include "FrmEnquiryHotlistRemove.h"

#include "DtaMod.h"
#include "DtaModuleEnquiries.h"
#include "PromptService.h"
#include "VornException.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TFormEnquiryHotlistRemove::TFormEnquiryHotlistRemove(TDataModuleEnquiries& module, QWidget* parent)
    : QDialog(parent), module_(module)
{
    setObjectName(QStringLiteral("FormEnquiryHotlistRemove"));
    setWindowTitle(QStringLiteral("Remove Properties from Hotlists"));
    setSizeGripEnabled(true);
    list_ = new QListWidget(this);
    auto* removeButton = new QPushButton(QStringLiteral("&Remove"), this);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(removeButton, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { remove(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(removeButton);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Remove properties with the selected statuses from all hotlists:"), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    resize(360, 320);
}

void TFormEnquiryHotlistRemove::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The flag is set before filling, so a later show neither wipes the ticks nor repeats a fill
    // that failed.
    if (!filled_) {
        filled_ = true;
        RunShowingErrors([this] { FillChecklist(); });
    }
}

void TFormEnquiryHotlistRemove::FillChecklist()
{
    TDataMod* dm = module_.dataMod();
    Dataset* q = dm ? dm->QueryPropertyStatuses : nullptr;
    // A missing data module and a closed dataset end in the same error, since either way there are
    // no statuses to offer.
    if (!q || !q->isOpen())
        throw EInternalError(QStringLiteral("QueryPropertyStatuses not active in TFormEnquiriesRemove.FillChecklist."));
    // The dataset is shared and may have been open for a while, so it is read again before its
    // rows are copied into items.
    q->refresh();
    list_->clear();
    const int idField = q->fieldIndex(QStringLiteral("PropertyStatusID"));
    const int nameField = q->fieldIndex(QStringLiteral("PropertyStatus"));
    for (int r = 0; r < q->rowCount(); ++r) {
        // The ID travels with the item, so a status added elsewhere meanwhile
        // cannot shift the ticks onto other statuses.
        auto* item = new QListWidgetItem(q->value(r, nameField).toString(), list_);
        item->setData(Qt::UserRole, q->value(r, idField));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // An empty status table counts as an error, because the dialog would have nothing to tick.
    if (list_->count() == 0)
        throw EInternalError(QStringLiteral("No items added to statusses checked listbox."));
}

QList<int> TFormEnquiryHotlistRemove::tickedStatusIDs() const
{
    QList<int> ids;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            ids << list_->item(i)->data(Qt::UserRole).toInt();
    return ids;
}

void TFormEnquiryHotlistRemove::remove()
{
    const QList<int> ids = tickedStatusIDs();
    if (ids.isEmpty())
        return;   // nothing ticked: nothing to ask
    if (AskQuestion(QStringLiteral("Remove all properties with the selected statuses from all hotlists?"), PromptOk | PromptCancel,
                    PromptCancel, PromptKind::Warning)
        != PromptOk)
        return;
    // If this throws, accept() is not reached and the dialog stays open with its ticks.
    module_.RemoveHotlistPropertiesByStatus(ids);
    accept();
}
