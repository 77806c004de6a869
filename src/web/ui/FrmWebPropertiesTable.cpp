/*
 * Builds an options dialog whose fields are tied to the property table options of the design being
 * edited. The constructor makes each field with a helper inherited from TWebOptionDialog, keeps
 * the pointer in a public member and lays the fields out in two groups; there is no other code
 * here.
 */
#include "FrmWebPropertiesTable.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

QPointer<TFormWebPropertiesTable> FormWebPropertiesTable;

TFormWebPropertiesTable::TFormWebPropertiesTable(TFormWebDesigner& editor)
    : TWebOptionDialog(editor, QStringLiteral("FormWebPropertiesTable"), QStringLiteral("Property Listings Table Options"))
{
    auto* root = new QVBoxLayout(this);
    auto* table = new QGroupBox(QStringLiteral("Table"));
    auto* tableForm = new QFormLayout(table);
    // Numeric options are handed over as member pointers, while the two text options below use
    // accessors that look up design() each time they run.
    cxSpinEditBorderWidth = spinEdit(&TWebDesignOptions::PropertyTableBorderWidth, true);
    EditBorderColor = colorField([this]() -> QString& { return design().Options.PropertyTableBorderColor; },
                                 QStringLiteral("text"));
    EditPropertyTableWidth = textEdit([this]() -> QString& { return design().Options.PropertyTableWidth; });
    // The width is free text, so that both 600 and 100% fit; only its length is limited here.
    EditPropertyTableWidth->setMaxLength(20);
    EditPropertyTableWidth->setToolTip(QStringLiteral("Pixels, or a percentage such as 100%"));
    tableForm->addRow(QStringLiteral("Border width:"), cxSpinEditBorderWidth);
    tableForm->addRow(QStringLiteral("Border color:"), EditBorderColor.widget);
    tableForm->addRow(QStringLiteral("Table width:"), EditPropertyTableWidth);
    root->addWidget(table);
    auto* cell = new QGroupBox(QStringLiteral("Cell"));
    auto* cellForm = new QFormLayout(cell);
    ComboPropertyTableCellAlign = alignCombo(&TWebDesignOptions::PropertyTableCellAlign);
    cxSpinEditCellPadding = spinEdit(&TWebDesignOptions::PropertyTableCellPadding, true);
    cxSpinEditCellSpacing = spinEdit(&TWebDesignOptions::PropertyTableCellSpacing, true);
    cellForm->addRow(QStringLiteral("Cell alignment:"), ComboPropertyTableCellAlign);
    cellForm->addRow(QStringLiteral("Cell padding:"), cxSpinEditCellPadding);
    cellForm->addRow(QStringLiteral("Cell spacing:"), cxSpinEditCellSpacing);
    root->addWidget(cell);
    // The stretch takes up spare height, which keeps the groups together at the top and pushes
    // what follows to the bottom.
    root->addStretch();
    addCloseButton(root);
}
