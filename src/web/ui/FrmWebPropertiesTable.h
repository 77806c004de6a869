#pragma once
// "Property Listings Table Options": border, width, alignment and cell spacing
// of the table that lists the properties on category pages.

#include "WebOptionDialog.h"

#include <QPointer>

class TFormWebPropertiesTable : public TWebOptionDialog {
    Q_OBJECT
public:
    explicit TFormWebPropertiesTable(TFormWebDesigner& editor);
    QSpinBox *cxSpinEditBorderWidth, *cxSpinEditCellPadding, *cxSpinEditCellSpacing;
    WebColorField EditBorderColor;
    QLineEdit* EditPropertyTableWidth;
    QComboBox* ComboPropertyTableCellAlign;
};
extern QPointer<TFormWebPropertiesTable> FormWebPropertiesTable;
