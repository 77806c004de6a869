#pragma once
// "Web Options": picture quality and logo, the pages' encoding and file
// extension, and the link to the maker's web site.

#include "WebOptionDialog.h"

#include <QPointer>

class QLabel;
class QPushButton;
class QTabWidget;

class TFormWebGeneral : public TWebOptionDialog {
    Q_OBJECT
public:
    explicit TFormWebGeneral(TFormWebDesigner& editor);
    QTabWidget* Tabs;
    QLineEdit* EditWebJPEGQuality;
    QCheckBox *CBWebImagesAddLogo, *CBWebWatermarkLogo;
    QComboBox* ComboPosition;
    QLineEdit* EditWebImagesLogoFileName;
    QPushButton* ButtonLogoFileName;
    QLabel *LabelPosition, *LabelLogoFileName;
    QComboBox *CBEncodingNames, *CBDefaultHTMLFileExt;
    QPushButton* ButtonResetEncoding;
    QCheckBox* CBWebAddLinkToVornWebsite;

    void ResetEncoding();
    void BrowseLogoFile();

protected:
    void afterFill() override;

private:
    void updateEnabled();
};
extern QPointer<TFormWebGeneral> FormWebGeneral;
