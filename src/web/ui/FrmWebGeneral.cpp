/*
 * Builds a three-tab dialog that edits image, HTML and link settings directly in the open design's
 * options, with no confirm step. A control is usually tied to its option in two directions: a
 * change handler writes the new value, and a filler copies the stored value back into the control.
 * The handlers written out here do nothing while updating_ is set, so filling the controls is not
 * taken for a user's edit. Resetting goes through the options first and then refreshes the
 * controls, while browsing for a logo goes through the edit field and its handler.
 */
#include "FrmWebGeneral.h"

#include "HTMLUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// QPointer turns null by itself when the dialog is destroyed, so it has to be tested before use.
QPointer<TFormWebGeneral> FormWebGeneral;

TFormWebGeneral::TFormWebGeneral(TFormWebDesigner& editor)
    : TWebOptionDialog(editor, QStringLiteral("FormWebGeneral"), QStringLiteral("Web Options"))
{
    auto* root = new QVBoxLayout(this);
    Tabs = new QTabWidget;

    // Images: nothing is written before the dialog was first shown.
    auto* images = new QWidget;
    auto* imagesForm = new QFormLayout(images);
    EditWebJPEGQuality = numberEdit(&TWebDesignOptions::WebJPEGQuality, 85, true);
    imagesForm->addRow(QStringLiteral("JPEG quality:"), EditWebJPEGQuality);
    // The lambda returns a reference to the option, so one accessor serves for both reading and
    // writing, and design() is looked up at each call.
    CBWebImagesAddLogo =
        checkBox(QStringLiteral("Add logo to images"), [this]() -> bool& { return design().Options.WebImagesAddLogo; }, true);
    connect(CBWebImagesAddLogo, &QCheckBox::toggled, this, &TFormWebGeneral::updateEnabled);
    imagesForm->addRow(CBWebImagesAddLogo);
    CBWebWatermarkLogo =
        checkBox(QStringLiteral("Watermark type"), [this]() -> bool& { return design().Options.WebWatermarkLogo; }, true);
    imagesForm->addRow(CBWebWatermarkLogo);
    ComboPosition = new QComboBox;
    ComboPosition->addItems({QStringLiteral("Center"), QStringLiteral("Bottom left"), QStringLiteral("Bottom center"),
                             QStringLiteral("Bottom right"), QStringLiteral("Top left"), QStringLiteral("Top center"),
                             QStringLiteral("Top right")});
    // Connected after the items are added, because the first item added to an empty combo box
    // becomes current and emits this signal. The row number itself is stored, for example 3 for
    // "Bottom right", so reordering the list would change the meaning of stored positions.
    connect(ComboPosition, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!updating_ && shown_ && i >= 0)
            design().Options.WebImagesLogoPosition = i;
    });
    // A stored position outside 0 to 6 is shown as row 0, "Center"; 9, for example, selects
    // "Center".
    addFiller([this] {
        const int v = design().Options.WebImagesLogoPosition;
        ComboPosition->setCurrentIndex(v >= 0 && v <= 6 ? v : 0);
    });
    LabelPosition = new QLabel(QStringLiteral("Position:"));
    LabelPosition->setBuddy(ComboPosition);
    imagesForm->addRow(LabelPosition, ComboPosition);
    EditWebImagesLogoFileName = new QLineEdit;
    EditWebImagesLogoFileName->setObjectName(QStringLiteral("EditWebImagesLogoFileName"));
    // textChanged also fires for setText, which is how a file picked in BrowseLogoFile reaches the
    // option.
    connect(EditWebImagesLogoFileName, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!updating_ && shown_)
            design().Options.WebImagesLogoFileName = text;
    });
    addFiller([this] {
        EditWebImagesLogoFileName->setText(design().Options.WebImagesLogoFileName);
        // Shows the start of a long path instead of its end.
        EditWebImagesLogoFileName->setCursorPosition(0);
    });
    ButtonLogoFileName = new QPushButton(QStringLiteral("..."));
    ButtonLogoFileName->setFixedWidth(30);
    ButtonLogoFileName->setToolTip(QStringLiteral("Select image logo file name"));
    connect(ButtonLogoFileName, &QPushButton::clicked, this, &TFormWebGeneral::BrowseLogoFile);
    auto* logoRow = new QHBoxLayout;
    logoRow->addWidget(EditWebImagesLogoFileName, 1);
    logoRow->addWidget(ButtonLogoFileName);
    LabelLogoFileName = new QLabel(QStringLiteral("Image logo file name:"));
    LabelLogoFileName->setBuddy(EditWebImagesLogoFileName);
    imagesForm->addRow(LabelLogoFileName, logoRow);
    Tabs->addTab(images, QStringLiteral("Images"));

    // HTML: encoding and page file extension.
    auto* html = new QWidget;
    auto* htmlForm = new QFormLayout(html);
    CBEncodingNames = new QComboBox;
    // The description is what the user sees; the charset travels as item data and is what the
    // option stores.
    for (const THTMLEncoding& e : HTMLEncodings())
        CBEncodingNames->addItem(e.description, e.charset);
    // This handler does not test shown_, so it must be connected after the list is filled, or
    // adding the first item could overwrite the design's encoding.
    connect(CBEncodingNames, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!updating_)
            design().Options.HTMLEncoding = i >= 0 ? CBEncodingNames->itemData(i).toString() : QStringLiteral("utf-8");
    });
    // The charset is matched exactly, including case, so "UTF-8" does not find an entry stored as
    // "utf-8". Without a match the first row is selected.
    addFiller([this] {
        int row = 0;
        for (int i = 0; i < CBEncodingNames->count(); ++i)
            if (CBEncodingNames->itemData(i).toString() == design().Options.HTMLEncoding) {
                row = i;
                break;
            }
        CBEncodingNames->setCurrentIndex(row);
    });
    htmlForm->addRow(QStringLiteral("Document encoding:"), CBEncodingNames);
    CBDefaultHTMLFileExt = new QComboBox;
    // Must come before the lineEdit() call below, since a combo box has no line edit until it is
    // editable. It also lets setCurrentText show an extension that is not in the list.
    CBDefaultHTMLFileExt->setEditable(true);
    CBDefaultHTMLFileExt->addItems({QStringLiteral("asp"), QStringLiteral("aspx"), QStringLiteral("htm"),
                                    QStringLiteral("html"), QStringLiteral("php"), QStringLiteral("shtml")});
    // Pressing Enter on a typed extension does not add it to the list.
    CBDefaultHTMLFileExt->setInsertPolicy(QComboBox::NoInsert);
    CBDefaultHTMLFileExt->lineEdit()->setMaxLength(10);
    connect(CBDefaultHTMLFileExt, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (updating_ || !shown_)
            return;
        // The extension goes into page names and the search script: letters and digits only.
        const QString t = text.trimmed();
        // Runs at each keystroke and leaves the visible text as typed. An empty or blank field
        // stores "html", so the option is not left empty while the user retypes.
        design().Options.HTMLFileExtension = t.isEmpty() ? QStringLiteral("html") : SafeHTMLFileExtension(t);
    });
    addFiller([this] { CBDefaultHTMLFileExt->setCurrentText(design().Options.HTMLFileExtension); });
    htmlForm->addRow(QStringLiteral("Default HTML file extension:"), CBDefaultHTMLFileExt);
    ButtonResetEncoding = new QPushButton(QStringLiteral("Reset"));
    ButtonResetEncoding->setToolTip(QStringLiteral("Extension \"html\" and encoding \"utf-8\""));
    connect(ButtonResetEncoding, &QPushButton::clicked, this, &TFormWebGeneral::ResetEncoding);
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(ButtonResetEncoding);
    resetRow->addStretch();
    htmlForm->addRow(QString(), resetRow);
    Tabs->addTab(html, QStringLiteral("HTML"));

    auto* links = new QWidget;
    auto* linksLayout = new QVBoxLayout(links);
    CBWebAddLinkToVornWebsite = checkBox(QStringLiteral("Add a link to the Vorn Tools web site"),
                                         [this]() -> bool& { return design().Options.WebAddLinkToVornWebsite; });
    linksLayout->addWidget(CBWebAddLinkToVornWebsite);
    linksLayout->addStretch();
    Tabs->addTab(links, QStringLiteral("Links"));

    root->addWidget(Tabs, 1);
    addCloseButton(root);
}

// Needed besides the toggled connection: filling a check box with the state it already has emits
// no signal.
void TFormWebGeneral::afterFill()
{
    updateEnabled();
}

// The logo check box governs the other logo controls and their labels. Disabling them leaves their
// stored options untouched, so the values are back when the box is ticked again.
void TFormWebGeneral::updateEnabled()
{
    const bool logo = CBWebImagesAddLogo->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{CBWebWatermarkLogo, ComboPosition, LabelPosition,
                                                       EditWebImagesLogoFileName, ButtonLogoFileName, LabelLogoFileName})
        w->setEnabled(logo);
}

// The options are set before the refresh because the controls are filled from them; in the reverse
// order they would keep showing the old values. The image and link settings are not changed.
void TFormWebGeneral::ResetEncoding()
{
    design().Options.HTMLFileExtension = QStringLiteral("html");
    design().Options.HTMLEncoding = QStringLiteral("utf-8");
    RefreshControls();
}

void TFormWebGeneral::BrowseLogoFile()
{
    // The dialog starts in the current logo's folder only if that path still exists; otherwise the
    // start folder is left empty. A relative name is resolved against the program's working
    // directory.
    const QFileInfo current(EditWebImagesLogoFileName->text());
    const QString start = current.exists() ? current.absolutePath() : QString();
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Select image logo file name:"), start,
        QStringLiteral("Internet Images (*.gif *.jpeg *.jpg *.png);;All Images (*)"));
    // Cancelling returns an empty string, and the present logo name is then kept.
    if (!file.isEmpty())
        EditWebImagesLogoFileName->setText(file);
}
