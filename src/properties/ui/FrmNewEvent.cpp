/*
 * Asks for the type of an event in a small dialog and leaves the matching ID in a public field.
 * The combo is filled from the lookup table while the dialog is built, and each change of its text
 * is turned into an ID through the data module.
 */
#include "FrmNewEvent.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "DtaMod.h"
#include "PropertyEvents.h"
#include "PropertyRecords.h"

TFormNewEvent::TFormNewEvent(TDataMod& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("FormNewEvent"));
    setWindowTitle(QStringLiteral("New Event"));
    auto* group = new QGroupBox(QStringLiteral("Select Event Type"), this);
    cxComboBoxEventTypes = new QComboBox(group);
    cxComboBoxEventTypes->setObjectName(QStringLiteral("cxComboBoxEventTypes"));
    cxComboBoxEventTypes->setMaxVisibleItems(16);
    cxComboBoxEventTypes->setMinimumContentsLength(20);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Event type:"), cxComboBoxEventTypes);

    // The blank entry comes first and before the connection below, so the dialog opens with
    // nothing chosen and EventTypeID still at -1.
    cxComboBoxEventTypes->addItem(QString());
    cxComboBoxEventTypes->addItems(
        GetLookupFieldList(dm_.DatabaseProperties(), QStringLiteral("PropertyEventTypes"), QStringLiteral("PropertyEventType")));
    connect(cxComboBoxEventTypes, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // Reset before the lookup, so going back to the blank entry, or a lookup that throws, does
        // not leave the former type's ID behind.
        EventTypeID = -1;
        if (!text.isEmpty())
            EventTypeID = EventTypeIDOfName(dm_, text);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
