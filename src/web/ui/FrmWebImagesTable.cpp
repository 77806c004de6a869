/*
 * Builds an options dialog whose fields are tied straight to the picture table options of the
 * design being edited. The constructor does all of the work: helpers inherited from
 * TWebOptionDialog make each field from a member pointer or an accessor, and the rest is layout in
 * two groups.
 */
#include "FrmWebImagesTable.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

QPointer<TFormWebImagesTable> FormWebImagesTable;

TFormWebImagesTable::TFormWebImagesTable(TFormWebDesigner& editor)
    : TWebOptionDialog(editor, QStringLiteral("FormWebImagesTable"), QStringLiteral("Property Images Table Options"))
{
    auto* root = new QVBoxLayout(this);
    auto* table = new QGroupBox(QStringLiteral("Table"));
    auto* tableForm = new QFormLayout(table);
    EditImageTableBorderWidth = numberEdit(&TWebDesignOptions::ImageTableBorderWidth, 0, true);
    // The accessor calls design() each time it runs, so no reference to one particular design is
    // kept here.
    EditBorderColor = colorField([this]() -> QString& { return design().Options.ImageTableBorderColor; },
                                 QStringLiteral("text"));
    // The width is held as text, not as a number, since it may carry a percent sign; the cap of 20
    // characters is the only limit set here.
    EditImageTableWidth = textEdit([this]() -> QString& { return design().Options.ImageTableWidth; });
    EditImageTableWidth->setMaxLength(20);
    EditImageTableWidth->setToolTip(QStringLiteral("Pixels, or a percentage such as 100%"));
    tableForm->addRow(QStringLiteral("Border width:"), EditImageTableBorderWidth);
    tableForm->addRow(QStringLiteral("Border color:"), EditBorderColor.widget);
    tableForm->addRow(QStringLiteral("Table width:"), EditImageTableWidth);
    root->addWidget(table);
    auto* cell = new QGroupBox(QStringLiteral("Cell"));
    auto* cellForm = new QFormLayout(cell);
    ComboImageTableCellAlign = alignCombo(&TWebDesignOptions::ImageTableCellAlign);
    EditImageTableCellPadding = numberEdit(&TWebDesignOptions::ImageTableCellPadding, 1, true);
    cellForm->addRow(QStringLiteral("Cell alignment:"), ComboImageTableCellAlign);
    cellForm->addRow(QStringLiteral("Cell padding:"), EditImageTableCellPadding);
    root->addWidget(cell);
    root->addStretch();
    addCloseButton(root);
}
