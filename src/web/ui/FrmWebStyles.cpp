/*
 * Edits the fonts, colors and CSS details of the design's styles, one tree row at a time. Each
 * tree row carries a style index, and the controls reach the design through style() and
 * linkStyle(), which look that index up at every call. Choosing a row refreshes the controls, then
 * afterFill sets the title and shows the tab that fits the row. The two default styles use the
 * Page tab with its preview, other styles use the Font tab, and rows without a style show neither.
 * User changes are written at once, while updating_ blocks writes during a fill.
 */
#include "FrmWebStyles.h"

#include "QvColorSpeedButton.h"
#include "QvUtils.h"
#include "StickWindow.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// Turns null by itself once the dialog is deleted, as it is a QPointer.
QPointer<TFormWebStyles> FormWebStyles;

namespace {
// Item data role under which each tree row keeps its style index, or -1 for a row that only groups
// others.
constexpr int kStyleRole = Qt::UserRole + 1;
// Written to images_path together with changes to the page style fields; the Font tab's controls
// leave images_path alone.
const QString kPageImagesPath = QStringLiteral("vorn_images/");

// One tree row. The part after the last slash is the caption shown, and the part before it must
// equal the path of the parent row.
struct Row {
    const char* path;   // "/"-separated captions
    int style;          // -1: no style
};
// A parent has to stand before its children, since the constructor looks it up among the rows
// already made. A child listed too early would end up at the top level. The link, visited link and
// active link styles have no rows here, as they are edited through the Page tab of their default
// style.
const Row kRows[] = {
    {"Category Pages", Style_Category_Default},
    {"Category Pages/Headline", Style_Category_Headline},
    {"Category Pages/Section Header", Style_Category_SectionHeader},
    {"Category Pages/Name", Style_Category_Name},
    {"Category Pages/Introduction", Style_Category_Introduction},
    {"Category Pages/Crumb Trail", Style_Category_CrumbTrail},
    {"Category Pages/Navigation", Style_Category_Navigation},
    {"Category Pages/Subcategory", -1},
    {"Category Pages/Subcategory/Headline", Style_Category_SubCat_Headline},
    {"Category Pages/Subcategory/Name", Style_Category_SubCat_Name},
    {"Category Pages/Subcategory/Introduction", Style_Category_SubCat_Introduction},
    {"Category Pages/Property", -1},
    {"Category Pages/Property/Caption", Style_Category_Property_Caption},
    {"Category Pages/Property/Description", Style_Category_Property_Description},
    {"Category Pages/Property/Status", Style_Category_Property_Status},
    {"Category Pages/Property/Price", Style_Category_Property_Price},
    {"Category Pages/Property/ID", Style_Category_Property_ID},
    {"Category Pages/Property/Fact Label", Style_Category_Property_Fact_Label},
    {"Category Pages/Property/Fact", Style_Category_Property_Fact},
    {"Property Pages", Style_Property_Default},
    {"Property Pages/Page Headline", Style_Property_PageHeadline},
    {"Property Pages/Section Header", Style_Property_SectionHeader},
    {"Property Pages/Features Heading", Style_Property_FeaturesHeading},
    {"Property Pages/Feature", Style_Property_Feature},
    {"Property Pages/Navigation", Style_Property_Navigation},
    {"Property Pages/Crumb trail", Style_Property_CrumbTrail},
    {"Property Pages/Caption", Style_Property_Caption},
    {"Property Pages/Description", Style_Property_Description},
    {"Property Pages/Status", Style_Property_Status},
    {"Property Pages/Price", Style_Property_Price},
    {"Property Pages/ID", Style_Property_ID},
    {"Property Pages/Image Caption", Style_Property_ImageCaption},
    {"Property Pages/Room Type", Style_Property_RoomType},
    {"Property Pages/Fact Label", Style_Property_FactLabel},
    {"Property Pages/Fact", Style_Property_Fact},
    {"Search Form", -1},
    {"Search Form/Field Label", Style_Search_Label},
    {"Search Form/Field", Style_Search_Field},
    {"Search Form/Button", Style_Search_Button},
    {"All Pages", -1},
    {"All Pages/Agency", -1},
    {"All Pages/Agency/Name", Style_Agency_Name},
    {"All Pages/Agency/Slogan", Style_Agency_Slogan},
    {"All Pages/Agency/Disclaimer", Style_Agency_Disclaimer},
    {"All Pages/Main Branch", -1},
    {"All Pages/Main Branch/Details", Style_MainBranch_Details},
    {"All Pages/Main Branch/Email", Style_MainBranch_Email},
    {"All Pages/Main Branch/Website", Style_MainBranch_Website},
};

const QStringList kFonts = {QStringLiteral("Arial, Helvetica, sans-serif"), QStringLiteral("Times New Roman, Times, serif"),
                            QStringLiteral("Courier New, Courier, mono"),
                            QStringLiteral("Georgia, Times New Roman, Times, serif"),
                            QStringLiteral("Verdana, Arial, Helvetica, sans-serif"),
                            QStringLiteral("Geneva, Arial, Helvetica, sans-serif")};
// Whole numbers take a unit from the box beside them; for the keywords that box is disabled.
const QStringList kSizes = {QStringLiteral("9"),       QStringLiteral("10"),      QStringLiteral("12"),
                            QStringLiteral("14"),      QStringLiteral("16"),      QStringLiteral("18"),
                            QStringLiteral("24"),      QStringLiteral("36"),      QStringLiteral("xx-small"),
                            QStringLiteral("x-small"), QStringLiteral("small"),   QStringLiteral("medium"),
                            QStringLiteral("large"),   QStringLiteral("x-large"), QStringLiteral("xx-large"),
                            QStringLiteral("smaller"), QStringLiteral("larger")};
// The unit boxes are not editable, so a stored unit has to match one of these texts exactly to be
// shown.
const QStringList kUnits = {QStringLiteral("points"), QStringLiteral("pixels"), QStringLiteral("in"),
                            QStringLiteral("cm"),     QStringLiteral("mm"),     QStringLiteral("picas"),
                            QStringLiteral("ems"),    QStringLiteral("exs"),    QStringLiteral("%")};

// Tells a size or position that takes a unit from a keyword. Surrounding blanks are ignored, so "
// 12 " counts, while "medium", "1.5" and an empty text do not.
bool isInteger(const QString& text)
{
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok;
}

// Half-typed or wrong color text must not break the preview, so a failed conversion is repeated
// with an empty text for the same item type. The result can still be an invalid color, which
// paintEvent checks for the background.
QColor previewColor(const QString& text, const QString& itemType)
{
    QColor c;
    if (!TryHtmlColorToColor(text, itemType, &c) || !c.isValid())
        TryHtmlColorToColor(QString(), itemType, &c);
    return c;
}
} // namespace

TWebStylePreview::TWebStylePreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Preview"));
}

// Paints from the public fields alone, so whoever changes them must call update() afterwards. The
// layers go from back to front: color, image, sample texts, frame.
void TWebStylePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Background.isValid() ? Background : QColor(Qt::white));
    // The file is read again at each paint. A missing or unreadable image leaves the plain
    // background color, and a readable one is tiled over the whole area whatever Repeat and the
    // positions say.
    if (!ImageFile.isEmpty() && QFileInfo(ImageFile).isFile()) {
        const QPixmap tile(ImageFile);
        if (!tile.isNull())
            p.drawTiledPixmap(rect(), tile);
    }
    QFont f = font();
    f.setPointSize(11);
    p.setFont(f);
    const QString texts[] = {QStringLiteral("Standard text"), QStringLiteral("Link"), QStringLiteral("Visited link"),
                             QStringLiteral("Active link")};
    const QColor colours[] = {Text, Link, VisitedLink, ActiveLink};
    const int lineHeight = p.fontMetrics().height();
    for (int i = 0; i < 4; ++i) {
        // Centers the four lines at fifths of the height: with a height of 200 they lie at 40, 80,
        // 120 and 160, leaving equal margins above and below.
        const int y = height() * (i + 1) / 5;
        p.setPen(colours[i]);
        p.drawText(QRect(10, y - lineHeight / 2, width() - 10, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, texts[i]);
    }
    p.setPen(palette().color(QPalette::Dark));
    // A one pixel pen draws the right and bottom edges just outside the given rectangle, so it is
    // made one pixel smaller to keep the frame visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

namespace {
// A page that holds more than a small screen shows scrolls instead of making
// the window taller than the screen.
QScrollArea* scrolled(QWidget* page)
{
    auto* area = new QScrollArea;
    area->setWidget(page);
    // Lets the page grow with the tab; without it the page would stay at its own size inside a
    // larger area.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}
} // namespace

// Builds the tree first, because the callbacks of the controls ask it for the current style. The
// controls then register fillers and change handlers that hold no style reference, only the means
// to look one up, so the same widgets serve whichever row is chosen.
TFormWebStyles::TFormWebStyles(TFormWebDesigner& editor)
    : TWebOptionDialog(editor, QStringLiteral("FormWebStyles"), QStringLiteral("Font and Style Options"))
{
    auto* root = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* treeLabel = new QLabel(QStringLiteral("Select item:"));
    TreeStyles = new QTreeWidget;
    TreeStyles->setObjectName(QStringLiteral("TreeStyles"));
    TreeStyles->setHeaderHidden(true);
    TreeStyles->setMinimumWidth(190);
    treeLabel->setBuddy(TreeStyles);
    QHash<QString, QTreeWidgetItem*> byPath;
    for (const Row& r : kRows) {
        const QString path = QString::fromLatin1(r.path);
        // For "Category Pages/Subcategory/Name" the last slash is at 26: the first 26 characters
        // find the parent and "Name" becomes the caption. For "Search Form" the result is -1, so
        // there is no parent and mid(0) takes the whole text.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        QTreeWidgetItem* parent = slash < 0 ? nullptr : byPath.value(path.left(slash));
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeStyles);
        item->setText(0, path.mid(slash + 1));
        item->setData(0, kStyleRole, r.style);
        byPath.insert(path, item);
    }
    TreeStyles->expandAll();
    left->addWidget(treeLabel);
    left->addWidget(TreeStyles, 1);
    body->addLayout(left);

    auto* right = new QVBoxLayout;
    TitlePanel = titlePanel();
    right->addWidget(TitlePanel);
    Tabs = new QTabWidget;

    // Tab "Page".
    TabPage = new QWidget;
    auto* pageLayout = new QGridLayout(TabPage);
    auto* fontGroup = new QGroupBox(QStringLiteral("Default font"));
    auto* fontForm = new QFormLayout(fontGroup);
    ComboPageFont = styleCombo(kFonts, true, &TCSSStyle::font_family, true);
    ComboPageSize = styleCombo(kSizes, true, &TCSSStyle::font_size, true);
    ComboPageSizeUnit = styleCombo(kUnits, false, &TCSSStyle::font_sizetype, true);
    auto* pageSizeRow = new QHBoxLayout;
    pageSizeRow->addWidget(ComboPageSize, 1);
    pageSizeRow->addWidget(ComboPageSizeUnit, 1);
    fontForm->addRow(QStringLiteral("Font:"), ComboPageFont);
    fontForm->addRow(QStringLiteral("Size:"), pageSizeRow);
    pageLayout->addWidget(fontGroup, 0, 0, 1, 2);

    // Makes a color field of the Page tab. The setting is a function and not a reference, since
    // the style it leads to changes with the chosen row. The last callback writes images_path on
    // the page style even for link colors, which live in styles of their own.
    const auto pageColour = [this](std::function<QString&()> setting, const QString& itemType) {
        WebColorField f = colorField(
            setting, itemType, [setting](const QString&) { setting() = QString(); },
            [this] { style().images_path = kPageImagesPath; });
        // textChanged also comes when the code sets the text, so the preview follows a newly
        // chosen row as well as typing.
        connect(f.edit, &QLineEdit::textChanged, this, &TFormWebStyles::updatePreview);
        return f;
    };
    auto* coloursGroup = new QGroupBox(QStringLiteral("Text colors"));
    auto* coloursForm = new QFormLayout(coloursGroup);
    EditTextColor = pageColour([this]() -> QString& { return style().color; }, QStringLiteral("text"));
    EditLinkColor = pageColour([this]() -> QString& { return linkStyle(0).color; }, QStringLiteral("link"));
    EditVLinkColor = pageColour([this]() -> QString& { return linkStyle(1).color; }, QStringLiteral("vlink"));
    EditALinkColor = pageColour([this]() -> QString& { return linkStyle(2).color; }, QStringLiteral("alink"));
    coloursForm->addRow(QStringLiteral("Standard text:"), EditTextColor.widget);
    coloursForm->addRow(QStringLiteral("Link:"), EditLinkColor.widget);
    coloursForm->addRow(QStringLiteral("Visited link:"), EditVLinkColor.widget);
    coloursForm->addRow(QStringLiteral("Active link:"), EditALinkColor.widget);
    pageLayout->addWidget(coloursGroup, 1, 0);

    Preview = new TWebStylePreview;
    pageLayout->addWidget(Preview, 1, 1);

    auto* backGroup = new QGroupBox(QStringLiteral("Background"));
    auto* backForm = new QFormLayout(backGroup);
    EditBackgroundImage = new QLineEdit;
    EditBackgroundImage->setObjectName(QStringLiteral("EditBackgroundImage"));
    // Handles typing, the browse button and refills alike. Only a user change on a page style is
    // stored, but the preview is redrawn in each case.
    connect(EditBackgroundImage, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!updating_ && isPageStyle()) {
            style().background_image = text;
            style().images_path = kPageImagesPath;
        }
        updatePreview();
    });
    addFiller([this] {
        EditBackgroundImage->setText(isPageStyle() ? style().background_image : QString());
        // Setting the text leaves the cursor at the end; moving it back shows the start of a long
        // path.
        EditBackgroundImage->setCursorPosition(0);
    });
    ButtonBackgroundImage = new QPushButton(QStringLiteral("..."));
    ButtonBackgroundImage->setFixedWidth(30);
    ButtonBackgroundImage->setToolTip(QStringLiteral("Select background image"));
    connect(ButtonBackgroundImage, &QPushButton::clicked, this, &TFormWebStyles::BrowseBackgroundImage);
    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(EditBackgroundImage, 1);
    imageRow->addWidget(ButtonBackgroundImage);
    backForm->addRow(QStringLiteral("Image:"), imageRow);
    EditBackgroundColor = pageColour([this]() -> QString& { return style().background_color; }, QStringLiteral("background"));
    backForm->addRow(QStringLiteral("Color:"), EditBackgroundColor.widget);
    ComboRepeat = styleCombo({QStringLiteral("repeat"), QStringLiteral("no-repeat"), QStringLiteral("repeat-x"),
                              QStringLiteral("repeat-y")},
                             true, &TCSSStyle::background_repeat, true);
    ComboAttachment = styleCombo({QStringLiteral("fixed"), QStringLiteral("scroll")}, true,
                                 &TCSSStyle::background_attachment, true);
    backForm->addRow(QStringLiteral("Repeat:"), ComboRepeat);
    backForm->addRow(QStringLiteral("Attachment:"), ComboAttachment);
    // The positions accept a keyword or a typed value, and the unit box beside each is enabled
    // only for a whole number.
    ComboHorizontalPosition = styleCombo({QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right")}, true,
                                         &TCSSStyle::background_horizontalposition, true);
    ComboHorizontalUnit = styleCombo(kUnits, false, &TCSSStyle::background_horizontalposition_type, true);
    ComboVerticalPosition = styleCombo({QStringLiteral("top"), QStringLiteral("center"), QStringLiteral("bottom")}, true,
                                       &TCSSStyle::background_verticalposition, true);
    ComboVerticalUnit = styleCombo(kUnits, false, &TCSSStyle::background_verticalposition_type, true);
    auto* hRow = new QHBoxLayout;
    hRow->addWidget(ComboHorizontalPosition, 1);
    hRow->addWidget(ComboHorizontalUnit, 1);
    auto* vRow = new QHBoxLayout;
    vRow->addWidget(ComboVerticalPosition, 1);
    vRow->addWidget(ComboVerticalUnit, 1);
    backForm->addRow(QStringLiteral("Horizontal Position:"), hRow);
    backForm->addRow(QStringLiteral("Vertical Position:"), vRow);
    pageLayout->addWidget(backGroup, 2, 0, 1, 2);
    // The empty row below the groups takes the spare height, so the groups are not pulled apart.
    pageLayout->setRowStretch(3, 1);
    // The order of the tabs matters: afterFill addresses them by index, with Page as 0 and Font as
    // 1.
    Tabs->addTab(scrolled(TabPage), QStringLiteral("Page"));

    // Tab "Font".
    TabFont = new QWidget;
    auto* fontTabLayout = new QVBoxLayout(TabFont);
    auto* setGroup = new QGroupBox(QStringLiteral("Set style"));
    auto* setForm = new QFormLayout(setGroup);
    // These are bound to the same style fields as the boxes of the Page tab. The last argument
    // decides which of the two may read and write for the current row.
    ComboFont = styleCombo(kFonts, true, &TCSSStyle::font_family, false);
    ComboSize = styleCombo(kSizes, true, &TCSSStyle::font_size, false);
    ComboSizeUnit = styleCombo(kUnits, false, &TCSSStyle::font_sizetype, false);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(ComboSize, 1);
    sizeRow->addWidget(ComboSizeUnit, 1);
    QStringList weights{QStringLiteral("normal"), QStringLiteral("bold"), QStringLiteral("bolder"), QStringLiteral("lighter")};
    // Adds the numeric weights "100" to "900" after the four keywords.
    for (int w = 100; w <= 900; w += 100)
        weights << QString::number(w);
    ComboWeight = styleCombo(weights, true, &TCSSStyle::font_weight, false);
    ComboStyle = styleCombo({QStringLiteral("normal"), QStringLiteral("italic"), QStringLiteral("oblique")}, true,
                            &TCSSStyle::font_style, false);
    // Takes the member to edit, so one helper serves both the text and the background color. The
    // member is applied to whatever style() returns at the time of the call.
    const auto fontColour = [this](QString TCSSStyle::*field) {
        return colorField([this, field]() -> QString& { return style().*field; }, QStringLiteral("none"),
                          [this, field](const QString&) { style().*field = QString(); });
    };
    EditColor = fontColour(&TCSSStyle::color);
    EditBackgroundColorFont = fontColour(&TCSSStyle::background_color);
    ComboDecoration = styleCombo({QStringLiteral("underline"), QStringLiteral("overline"), QStringLiteral("line-through"),
                                  QStringLiteral("blink"), QStringLiteral("none")},
                                 true, &TCSSStyle::text_decoration, false);
    setForm->addRow(QStringLiteral("Font:"), ComboFont);
    setForm->addRow(QStringLiteral("Size:"), sizeRow);
    setForm->addRow(QStringLiteral("Weight:"), ComboWeight);
    setForm->addRow(QStringLiteral("Style:"), ComboStyle);
    setForm->addRow(QStringLiteral("Color:"), EditColor.widget);
    setForm->addRow(QStringLiteral("Backgr. color:"), EditBackgroundColorFont.widget);
    setForm->addRow(QStringLiteral("Decoration:"), ComboDecoration);
    fontTabLayout->addWidget(setGroup);
    auto* customGroup = new QGroupBox(QStringLiteral("Custom CSS style"));
    auto* customLayout = new QVBoxLayout(customGroup);
    MemoCustom = new QPlainTextEdit;
    MemoCustom->setObjectName(QStringLiteral("MemoCustom"));
    MemoCustom->setTabChangesFocus(true);
    MemoCustom->setMinimumHeight(50);
    // setPlainText emits this signal too, so without the updating_ test a refill would write back
    // into the style. The row test keeps text out of the fallback style that style() returns for
    // grouping rows.
    connect(MemoCustom, &QPlainTextEdit::textChanged, this, [this] {
        if (!updating_ && CurrentStyle() >= 0)
            style().custom = MemoCustom->toPlainText();
    });
    addFiller([this] { MemoCustom->setPlainText(CurrentStyle() >= 0 ? style().custom : QString()); });
    customLayout->addWidget(MemoCustom);
    fontTabLayout->addWidget(customGroup, 1);
    Tabs->addTab(scrolled(TabFont), QStringLiteral("Font"));

    right->addWidget(Tabs, 1);
    body->addLayout(right, 1);
    root->addLayout(body, 1);
    addCloseButton(root);
    resize(720, 560);
    RegisterStickWindow(this, StickRole::None);

    // Connected last, because a row change refreshes the controls and so needs them all to exist.
    connect(TreeStyles, &QTreeWidget::currentItemChanged, this, [this] { rowChosen(); });
}

// Gives -1 both when no row is current and when the current row only groups others, so callers
// need a single test for "nothing to edit".
int TFormWebStyles::CurrentStyle() const
{
    const QTreeWidgetItem* row = TreeStyles->currentItem();
    return row ? row->data(0, kStyleRole).toInt() : -1;
}

// True just for the two default styles, which decides the visible tab and which set of controls
// may touch the style.
bool TFormWebStyles::isPageStyle() const
{
    const int s = CurrentStyle();
    return s == Style_Category_Default || s == Style_Property_Default;
}

// The reference belongs to the row current at the time of the call, so fetch it anew instead of
// keeping it across a row change.
TCSSStyle& TFormWebStyles::style()
{
    const int s = CurrentStyle();
    // Rows without a style show no controls; a stray call lands on the category page style.
    return design().style(s >= 0 ? TWebStyleIndex(s) : Style_Category_Default);
}

// Finds a link style of the page kind being edited: 0 is link, 1 visited link, 2 active link.
// Other values are not checked and would read past the arrays. Any row except the property default
// leads to the category styles.
TCSSStyle& TFormWebStyles::linkStyle(int which)
{
    static const TWebStyleIndex category[] = {Style_Category_Link, Style_Category_VLink, Style_Category_ALink};
    static const TWebStyleIndex property[] = {Style_Property_Link, Style_Property_vLink, Style_Property_aLink};
    const bool isProperty = CurrentStyle() == Style_Property_Default;
    return design().style(isProperty ? property[which] : category[which]);
}

// Selects the first row that carries the style, and the resulting change of row refreshes the
// controls. A style without a row, such as Style_Category_Link, leaves the selection as it is.
void TFormWebStyles::SelectStyle(TWebStyleIndex s)
{
    for (QTreeWidgetItemIterator it(TreeStyles); *it; ++it)
        if ((*it)->data(0, kStyleRole).toInt() == int(s)) {
            TreeStyles->setCurrentItem(*it);
            return;
        }
}

// Creates a box tied to one text field of the current style. The page flag tells which tab it
// belongs to: font_family, for example, has a box on both tabs, and only the one whose flag equals
// isPageStyle() shows or stores the value.
QComboBox* TFormWebStyles::styleCombo(const QStringList& items, bool editable, QString TCSSStyle::*field, bool page)
{
    auto* combo = new QComboBox;
    combo->setEditable(editable);
    // The items go in before the signal is connected. Adding the first one selects it and emits
    // currentTextChanged, whose handler calls updateUnits, and that reads boxes the constructor
    // may not have created yet.
    combo->addItems(items);
    if (editable) {
        // Otherwise pressing Enter would add the typed text to the list of choices.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->setMaxLength(100);
    }
    // Typed text stores as a selection does.
    connect(combo, &QComboBox::currentTextChanged, this, [this, field, page](const QString& text) {
        // With "Category Pages/Headline" chosen, isPageStyle() is false, so a box of the Page tab
        // stores nothing while one of the Font tab does.
        if (!updating_ && CurrentStyle() >= 0 && page == isPageStyle()) {
            style().*field = text;
            if (page)
                style().images_path = kPageImagesPath;
        }
        // Runs during a refill too, so that the unit boxes match the values just loaded.
        updateUnits();
    });
    addFiller([this, combo, field, page] {
        // A box that does not belong to the current kind of row is emptied, so it never shows the
        // value of another row.
        const QString value = CurrentStyle() >= 0 && page == isPageStyle() ? style().*field : QString();
        if (combo->isEditable()) {
            combo->setCurrentText(value);
        } else {
            // An empty or unlisted value gives index -1 and a blank box. The style keeps its
            // value, since the change signal stores nothing while updating_ is set.
            combo->setCurrentIndex(combo->findText(value));
        }
    });
    return combo;
}

// Brings everything that depends on the row as a whole in line with it: the title, the visible
// tab, the unit boxes and the preview.
void TFormWebStyles::afterFill()
{
    // Nothing is selected at first, so the first row is taken. This signals rowChosen, which calls
    // RefreshControls for that row.
    if (!TreeStyles->currentItem() && TreeStyles->topLevelItemCount() > 0)
        TreeStyles->setCurrentItem(TreeStyles->topLevelItem(0));
    const QTreeWidgetItem* row = TreeStyles->currentItem();
    QStringList path;
    // Climbing from the row to its top parent and prepending gives the captions in reading order,
    // for example "Category Pages - Subcategory - Name".
    for (const QTreeWidgetItem* r = row; r; r = r->parent())
        path.prepend(r->text(0));
    TitlePanel->setText(path.join(QStringLiteral(" - ")));
    const int s = CurrentStyle();
    // A grouping row such as "Search Form" hides the tabs altogether. "Property Pages" shows tab 0
    // alone, and "Property Pages/Price" shows tab 1 alone.
    Tabs->setVisible(s >= 0);
    Tabs->setTabVisible(0, isPageStyle());
    Tabs->setTabVisible(1, s >= 0 && !isPageStyle());
    Tabs->setCurrentIndex(isPageStyle() ? 0 : 1);
    updateUnits();
    updatePreview();
}

void TFormWebStyles::rowChosen()
{
    // The selected row's style fills the controls; nothing is stored meanwhile.
    RefreshControls();
}

// Goes by the text shown, not the stored style: "12" enables the unit box, while "large" or an
// empty text disables it. Disabling leaves the chosen unit unchanged. All eight boxes must exist
// before the first call.
void TFormWebStyles::updateUnits()
{
    ComboPageSizeUnit->setEnabled(isInteger(ComboPageSize->currentText()));
    ComboSizeUnit->setEnabled(isInteger(ComboSize->currentText()));
    ComboHorizontalUnit->setEnabled(isInteger(ComboHorizontalPosition->currentText()));
    ComboVerticalUnit->setEnabled(isInteger(ComboVerticalPosition->currentText()));
}

// Takes the colors and the image from the fields and not from the design, so it works in the
// middle of a refill and with text that is not yet a valid color. The closing update() is what
// asks for the repaint.
void TFormWebStyles::updatePreview()
{
    Preview->Background = previewColor(EditBackgroundColor.edit->text(), QStringLiteral("background"));
    Preview->Text = previewColor(EditTextColor.edit->text(), QStringLiteral("text"));
    Preview->Link = previewColor(EditLinkColor.edit->text(), QStringLiteral("link"));
    Preview->VisitedLink = previewColor(EditVLinkColor.edit->text(), QStringLiteral("vlink"));
    Preview->ActiveLink = previewColor(EditALinkColor.edit->text(), QStringLiteral("alink"));
    Preview->ImageFile = EditBackgroundImage->text();
    Preview->update();
}

// Starts in the folder of the present image if that file exists; otherwise Qt picks the starting
// folder. Cancelling returns an empty name and keeps the old image. A chosen file is only put into
// the field, whose textChanged handler stores it and redraws the preview.
void TFormWebStyles::BrowseBackgroundImage()
{
    const QFileInfo current(EditBackgroundImage->text());
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select background image"),
                                                      current.isFile() ? current.absolutePath() : QString(),
                                                      QStringLiteral("Internet images (*.gif *.jpeg *.jpg *.png)"));
    if (!file.isEmpty())
        EditBackgroundImage->setText(file);
}
