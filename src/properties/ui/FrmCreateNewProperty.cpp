/*
 * Asks how many properties to create, and whether they are blank or copies of the current one,
 * then has the shared TDataModProperties do the work. ShowCreateNewProperty opens the dialog
 * modally and only while a property list is open. OK leads to CreateProperties, which takes one
 * path for a single property and another for several.
 */
#include "FrmCreateNewProperty.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "DtaModProperties.h"
#include "PromptService.h"

TFormCreateNewProperty::TFormCreateNewProperty(TDataModProperties& properties, QWidget* parent)
    : QDialog(parent), properties_(properties)
{
    setObjectName(QStringLiteral("FormCreateNewProperty"));
    setWindowTitle(QStringLiteral("Create New Property"));
    auto* group = new QGroupBox(QStringLiteral("Create options"), this);
    SpinCount = new QSpinBox(group);
    SpinCount->setObjectName(QStringLiteral("SpinCount"));
    SpinCount->setRange(1, 100000);
    SpinCount->setValue(1);
    RadioBlank = new QRadioButton(QStringLiteral("Blank property"), group);
    RadioBlank->setObjectName(QStringLiteral("RadioBlank"));
    RadioBlank->setChecked(true);
    RadioCopy = new QRadioButton(QStringLiteral("Copy of current property"), group);
    RadioCopy->setObjectName(QStringLiteral("RadioCopy"));
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Number of new Properties:"), SpinCount);
    form->addRow(RadioBlank);
    form->addRow(RadioCopy);

    // Stays 0 when the list is closed or has no rows, and the copy choice is then disabled; asking
    // for the current ID comes last so that it needs an open, filled list.
    const int current = properties_.isListOpen() && properties_.list()->rowCount() > 0 ? properties_.currentPropertyID() : 0;
    if (current > 0)
        RadioCopy->setText(QStringLiteral("Copy of current property (ID: %1)").arg(current));
    else
        RadioCopy->setEnabled(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        RunShowingErrors([this] {
            // An exception here skips accept(), so the dialog stays open with the user's choices.
            CreateProperties();
            accept();
        });
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    // The window keeps the size its layout asks for, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFormCreateNewProperty::CreateProperties()
{
    // A disabled copy button never counts as chosen, even if it is checked.
    const bool copy = RadioCopy->isEnabled() && RadioCopy->isChecked();
    const int count = SpinCount->value();
    // One new property comes back as an ID that can be shown directly; from 2 up, the batch call
    // takes the count and no ID is handled here.
    if (count == 1) {
        const int id = properties_.CreateNewProperty(copy);
        // The property to copy was gone: the user was told and the list read again.
        if (id <= 0)
            return;
        properties_.RefreshPropertyList(false);
        // Shown in the record view, as a one-property result when the list hides it.
        properties_.ShowProperties(QString::number(id), false);
    } else {
        properties_.CreateNewProperties(copy, count, true);
    }
}

void ShowCreateNewProperty(QWidget* parent)
{
    if (!DataModProperties || !DataModProperties->isListOpen())
        return;
    // Centred on its owner at its first showing, once its layout gave it its size.
    TFormCreateNewProperty form(*DataModProperties, parent);
    form.exec();
}
