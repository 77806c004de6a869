#pragma once
// "Web Publish Agency Details": the agency's name, slogan and logo size on the pages.

#include "WebOptionDialog.h"

#include <QPointer>

class TFormWebAgency : public TWebOptionDialog {
    Q_OBJECT
public:
    explicit TFormWebAgency(TFormWebDesigner& editor);
    QCheckBox *CBWebAgencyShowName, *CBWebAgencyShowSlogan;
    QLineEdit *EditWebAgencyLogoWidth, *EditWebAgencyLogoHeight;
};
extern QPointer<TFormWebAgency> FormWebAgency;
