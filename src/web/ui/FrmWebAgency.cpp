/*
 * Builds a small dialog whose check boxes and number fields work directly on the options of the
 * publish design, through the control helpers inherited from its base class.
 */
#include "FrmWebAgency.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

QPointer<TFormWebAgency> FormWebAgency;

TFormWebAgency::TFormWebAgency(TFormWebDesigner& editor)
    : TWebOptionDialog(editor, QStringLiteral("FormWebAgency"), QStringLiteral("Web Publish Agency Details"))
{
    auto* root = new QVBoxLayout(this);
    auto* agency = new QGroupBox(QStringLiteral("Agency"));
    auto* agencyLayout = new QVBoxLayout(agency);
    // The lambda hands out a reference to the design's own flag, so the helper can both read and
    // write it. design() is asked anew on each call instead of being remembered from construction.
    CBWebAgencyShowName = checkBox(QStringLiteral("Show agency name"), [this]() -> bool& { return design().Options.WebAgencyShowName; });
    CBWebAgencyShowSlogan =
        checkBox(QStringLiteral("Show agency slogan"), [this]() -> bool& { return design().Options.WebAgencyShowSlogan; });
    agencyLayout->addWidget(CBWebAgencyShowName);
    agencyLayout->addWidget(CBWebAgencyShowSlogan);
    root->addWidget(agency);
    auto* logo = new QGroupBox(QStringLiteral("Agency logo"));
    auto* form = new QFormLayout(logo);
    EditWebAgencyLogoWidth = numberEdit(&TWebDesignOptions::WebAgencyLogoWidth, 100, true);
    EditWebAgencyLogoHeight = numberEdit(&TWebDesignOptions::WebAgencyLogoHeight, 100, true);
    form->addRow(QStringLiteral("Max width:"), EditWebAgencyLogoWidth);
    form->addRow(QStringLiteral("Max height:"), EditWebAgencyLogoHeight);
    root->addWidget(logo);
    root->addStretch();
    addCloseButton(root);
    setMinimumWidth(300);
}
