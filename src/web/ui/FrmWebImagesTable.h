#pragma once
// "Property Images Table Options": border, width, alignment and padding of the
// table of pictures on property pages.

#include "WebOptionDialog.h"

#include <QPointer>

class TFormWebImagesTable : public TWebOptionDialog {
    Q_OBJECT
public:
    explicit TFormWebImagesTable(TFormWebDesigner& editor);
    QLineEdit* EditImageTableBorderWidth;
    WebColorField EditBorderColor;
    QLineEdit *EditImageTableWidth, *EditImageTableCellPadding;
    QComboBox* ComboImageTableCellAlign;
};
extern QPointer<TFormWebImagesTable> FormWebImagesTable;
