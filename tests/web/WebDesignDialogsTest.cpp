/*
 * Drives the web designer's option dialogs through their own widgets and checks that what a user
 * types or picks reaches the shared WebDesign, and that widgets follow the design in return. Each
 * test builds an Editor, which installs the dialogs, starts a new design and shows the main
 * window. Dialogs then come up through Editor::open or the window's own actions and buttons.
 * Widgets and assertions work on the one design that e.design() returns, so an edit in one dialog
 * can be checked straight away. Prompts are recorded by the environment, and tests that count them
 * clear the record first.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include "FrmWebAgency.h"
#include "FrmWebCustomHTML.h"
#include "FrmWebDesigner.h"
#include "FrmWebGeneral.h"
#include "FrmWebImagesTable.h"
#include "FrmWebLabels.h"
#include "FrmWebNavigationOptions.h"
#include "FrmWebPropertiesTable.h"
#include "FrmWebSortOptions.h"
#include "FrmWebStyles.h"
#include "HTMLUtils.h"
#include "QvColorSpeedButton.h"
#include "WebDesignDialogs.h"
#include "WebWindowsTestSupport.h"

using namespace webwin;

namespace {

// QLineEdit emits textEdited for user input but not for setText, so the signal is sent by hand.
// With setText alone, a handler connected to textEdited would not run.
void type(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

// Typed and then left, as a user would.
void typeAndLeave(QLineEdit* edit, const QString& text)
{
    type(edit, text);
    // setText resets the modified flag to false, so the flag has to be raised after type() and
    // before editingFinished. A handler that asks isModified() then sees a field the user has
    // changed.
    edit->setModified(true);
    emit edit->editingFinished();
}

// Fixture whose member order matters. env is built first and destroyed last, and savedHooks copies
// the hooks before the constructor body can change them.
struct Editor {
    Env env;
    WebDesignerHooks savedHooks = webDesignerHooks();
    TFormWebDesigner* w;
    Editor()
    {
        // Runs after savedHooks was initialised, so any hook set here is undone by the destructor
        // and does not leak into the next test.
        InstallWebDesignDialogs();
        w = WebDesignerInstance();
        // Starting from a new design gives each test the same defaults, whatever an earlier test
        // did to its own window.
        w->NewDesign();
        w->show();
    }
    ~Editor()
    {
        // The window is deleted before the hooks are put back, and env is destroyed only after
        // this body, so the window's own destructor still runs with both in place. The guarded
        // pointer is null if the window has already gone.
        if (FormWebDesigner)
            delete FormWebDesigner.data();
        webDesignerHooks() = savedHooks;
    }
    WebDesign& design() { return w->design(); }
    // Form has to be the class that belongs to the dialog named by which, because qobject_cast
    // gives null for another class and the tests use the result directly.
    template <typename Form>
    Form* open(WebDesignDialog which)
    {
        return qobject_cast<Form*>(ShowWebDesignDialog(*w, which));
    }
};

// Asks whether the widget would be seen if its window were on screen, so the answer does not
// depend on the window itself. It is false when the widget or a parent below the window is hidden,
// which is how rows and groups are switched off.
bool shown(const QWidget* w)
{
    return w->isVisibleTo(w->window());
}

} // namespace

TEST(WebDesignDialogs, EditorCommandsOpenEachDialogOnceAndClosingFreesIt)
{
    Editor e;
    struct Case {
        QAction* action;
        const char* title;
        // A function rather than a pointer, because the dialogs do not exist when the table is
        // built. Calling it after the trigger reads the global as it is at that moment.
        std::function<QWidget*()> global;
    };
    const Case cases[] = {
        {e.w->ActionEditFontAndStyleOptions, "Font and Style Options", [] { return FormWebStyles.data(); }},
        {e.w->ActionEditNavigationOptions, "Navigation Options", [] { return FormWebNavigationOptions.data(); }},
        {e.w->ActionEditAgencyOptions, "Web Publish Agency Details", [] { return FormWebAgency.data(); }},
        {e.w->ActionEditDocumentEncoding, "Web Options", [] { return FormWebGeneral.data(); }},
        {e.w->ActionEditPropertyListingTableOptions, "Property Listings Table Options",
         [] { return FormWebPropertiesTable.data(); }},
        {e.w->ActionEditImageTableOptions, "Property Images Table Options", [] { return FormWebImagesTable.data(); }},
        {e.w->ActionEditCustomHTML, "Extra HTML Code", [] { return FormWebCustomHTML.data(); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.action->isEnabled()) << c.title;
        c.action->trigger();
        QWidget* first = c.global();
        // The check stops the test on null, since the following lines dereference the dialog.
        ASSERT_NE(first, nullptr) << c.title;
        EXPECT_EQ(first->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_TRUE(first->isVisible());
        EXPECT_FALSE(first->isModal());
        EXPECT_EQ(first->parentWidget(), e.w);
        // A second trigger while the dialog is open has to bring back the same object. Comparing
        // pointers catches a second dialog that looks just like the first.
        c.action->trigger();
        EXPECT_EQ(c.global(), first) << c.title;
    }
    // Opening the dialogs changes nothing in the design.
    EXPECT_FALSE(e.w->IsModified());
    // The search tab's buttons open the other two.
    e.w->CBWebSearchAdd->setChecked(true);
    // The sorting button is expected to be enabled once both boxes are checked. They are set after
    // the IsModified check, so nothing they change can affect it.
    e.w->CBWebSearchAddSorting->setChecked(true);
    ASSERT_TRUE(e.w->ButtonSorting->isEnabled());
    e.w->ButtonSorting->click();
    e.w->ButtonTexts->click();
    // Asserted rather than expected, because the title checks below dereference both globals.
    ASSERT_TRUE(FormWebSortOptions);
    ASSERT_TRUE(FormWebLabels);
    EXPECT_EQ(FormWebSortOptions->windowTitle(), QStringLiteral("Sort Options"));
    EXPECT_EQ(FormWebLabels->windowTitle(), QStringLiteral("Search Texts"));

    FormWebAgency->close();
    // Closing only schedules the deletion, and no event loop runs inside a test. Sending the
    // pending DeferredDelete events by hand destroys the dialog here, which sets the guarded
    // global to null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(FormWebAgency);
}

TEST(WebDesignDialogs, NumberFieldsTakeTheLoadRangeAndDefaultAndWaitForTheFirstShow)
{
    Editor e;
    // Before the first showing nothing is written.
    auto* agency = new TFormWebAgency(*e.w);
    // The dialog was built directly because open() would also show it, and this test needs the
    // state before the first showing. The global is therefore set by hand.
    FormWebAgency = agency;
    const int width = e.design().Options.WebAgencyLogoWidth;
    agency->EditWebAgencyLogoWidth->setText(QStringLiteral("555"));
    EXPECT_EQ(e.design().Options.WebAgencyLogoWidth, width);
    agency->show();
    // The member pointer names the option that an edit field writes to, so one table can cover
    // three dialogs and one loop can read the result with Options.*field.
    struct Case {
        QLineEdit* edit;
        const char* text;
        int TWebDesignOptions::*field;
        int stored;
    };
    // Opened before the table is built, because its rows store pointers to these dialogs' fields.
    auto* general = e.open<TFormWebGeneral>(WebDesignDialog::WebOptions);
    auto* images = e.open<TFormWebImagesTable>(WebDesignDialog::ImageTable);
    // Two rules are covered. Text that is not a number gives the option's default: "abc" after 555
    // stores 100, so the earlier value is not kept, and "7x" stores 85 rather than 7. A number
    // outside the range moves to the nearest limit: for the JPEG quality 5 becomes 10 and 200
    // becomes 100, while 70 is stored unchanged.
    const Case cases[] = {
        {agency->EditWebAgencyLogoWidth, "555", &TWebDesignOptions::WebAgencyLogoWidth, 555},
        {agency->EditWebAgencyLogoWidth, "abc", &TWebDesignOptions::WebAgencyLogoWidth, 100},
        {agency->EditWebAgencyLogoHeight, "0", &TWebDesignOptions::WebAgencyLogoHeight, 1},
        {agency->EditWebAgencyLogoHeight, "123456", &TWebDesignOptions::WebAgencyLogoHeight, 10000},
        {general->EditWebJPEGQuality, "7x", &TWebDesignOptions::WebJPEGQuality, 85},
        {general->EditWebJPEGQuality, "5", &TWebDesignOptions::WebJPEGQuality, 10},
        {general->EditWebJPEGQuality, "200", &TWebDesignOptions::WebJPEGQuality, 100},
        {general->EditWebJPEGQuality, "70", &TWebDesignOptions::WebJPEGQuality, 70},
        {images->EditImageTableBorderWidth, "11", &TWebDesignOptions::ImageTableBorderWidth, 10},
        {images->EditImageTableBorderWidth, "b", &TWebDesignOptions::ImageTableBorderWidth, 0},
        {images->EditImageTableBorderWidth, "3", &TWebDesignOptions::ImageTableBorderWidth, 3},
        {images->EditImageTableCellPadding, "pad", &TWebDesignOptions::ImageTableCellPadding, 1},
        {images->EditImageTableCellPadding, "12", &TWebDesignOptions::ImageTableCellPadding, 12},
    };
    for (const Case& c : cases) {
        // The rows run in order on the same open dialogs, so a row starts from what the row before
        // it left in the field.
        type(c.edit, QString::fromUtf8(c.text));
        EXPECT_EQ(e.design().Options.*c.field, c.stored) << c.text;
    }
    auto* listings = e.open<TFormWebPropertiesTable>(WebDesignDialog::PropertyListingTable);
    // This dialog uses spin boxes, so the widget itself holds the range and no text has to be
    // parsed. A value inside it, such as 17, is stored as it is.
    EXPECT_EQ(listings->cxSpinEditBorderWidth->maximum(), 100);
    EXPECT_EQ(listings->cxSpinEditCellSpacing->minimum(), 0);
    listings->cxSpinEditCellPadding->setValue(17);
    EXPECT_EQ(e.design().Options.PropertyTableCellPadding, 17);
    // Setting the opposite of the stored value makes this a real change. Setting the same value
    // again would emit no toggled signal and would prove nothing.
    agency->CBWebAgencyShowSlogan->setChecked(!e.design().Options.WebAgencyShowSlogan);
    EXPECT_EQ(agency->CBWebAgencyShowSlogan->isChecked(), e.design().Options.WebAgencyShowSlogan);
}

TEST(WebDesignDialogs, AlignmentOutOfRangeShowsDefaultAndStaysUntilChosen)
{
    Editor e;
    // Both values are planted before the dialogs open, so the dialogs have to cope with them while
    // filling their lists. 7 lies above the range and -2 below it.
    e.design().Options.PropertyTableCellAlign = 7;
    e.design().Options.ImageTableCellAlign = -2;
    auto* listings = e.open<TFormWebPropertiesTable>(WebDesignDialog::PropertyListingTable);
    auto* images = e.open<TFormWebImagesTable>(WebDesignDialog::ImageTable);
    EXPECT_EQ(listings->ComboPropertyTableCellAlign->currentText(), QStringLiteral("Default"));
    EXPECT_EQ(images->ComboImageTableCellAlign->currentText(), QStringLiteral("Default"));
    // Showing "Default" is display only: the stored 7 must survive opening the dialog, or merely
    // looking at the options would alter the design.
    EXPECT_EQ(e.design().Options.PropertyTableCellAlign, 7);
    // A real choice does write, and what is stored is the row index itself, here 2.
    listings->ComboPropertyTableCellAlign->setCurrentIndex(2);
    EXPECT_EQ(e.design().Options.PropertyTableCellAlign, 2);
}

TEST(WebDesignDialogs, ColourFieldAndButtonFollowEachOtherAndBadTextIsNeverBlack)
{
    Editor e;
    auto* listings = e.open<TFormWebPropertiesTable>(WebDesignDialog::PropertyListingTable);
    // A colour field is a pair of an edit and a button kept in step. The tests reach both halves
    // through this one reference.
    const WebColorField& f = listings->EditBorderColor;
    EXPECT_EQ(f.edit->text(), e.design().Options.PropertyTableBorderColor);

    type(f.edit, QStringLiteral("red"));
    EXPECT_EQ(e.design().Options.PropertyTableBorderColor, QStringLiteral("red"));
    // The name is stored as typed, while the button shows the colour it stands for, so "red" gives
    // 0xFF0000.
    EXPECT_TRUE(f.button->Color() == ColorValue::rgb(0xFF0000));

    // Text that is no colour: the button shows none (not black), the setting keeps
    // its last colour, and leaving the field names the fault once.
    for (const char* bad : {"#GGG", "red;x"}) {
        // Cleared in each pass, so the single record expected below belongs to this text and not
        // to the one before.
        e.env.prompts->clear();
        // The message is tied to leaving the field, so typing alone is not enough here. "red;x"
        // starts with a valid name, yet the text as a whole has to be a colour.
        typeAndLeave(f.edit, QString::fromUtf8(bad));
        EXPECT_TRUE(f.button->Color().isNone()) << bad;
        EXPECT_EQ(e.design().Options.PropertyTableBorderColor, QStringLiteral("red")) << bad;
        ASSERT_EQ(e.env.prompts->records().size(), 1u) << bad;
        EXPECT_EQ(e.env.prompts->records()[0].request.text,
                  QString::fromUtf8(bad) + " is not a valid HTML color value. Enter a hex value (#RRGGBB) or a standard color name.");
    }
    // An empty text is the item type's default: black for "text".
    type(f.edit, QString());
    // Empty text differs from bad text: it is accepted and stored, replacing "red", and the button
    // shows a real black instead of no colour.
    EXPECT_EQ(e.design().Options.PropertyTableBorderColor, QString());
    EXPECT_TRUE(f.button->Color() == ColorValue::rgb(0));

    // Choosing in the palette (opened by a click on the button) writes "#RRGGBB" into the field and the setting.
    f.button->click();
    // Asserted because popup() is dereferenced on the next line.
    ASSERT_TRUE(f.button->PaletteOpen());
    f.button->popup()->selectItem(120);
    EXPECT_EQ(f.edit->text(), QStringLiteral("#FF0000"));
    EXPECT_EQ(e.design().Options.PropertyTableBorderColor, QStringLiteral("#FF0000"));

    auto* images = e.open<TFormWebImagesTable>(WebDesignDialog::ImageTable);
    // Here the change starts at the button instead of the field. The setting receives the colour
    // as six hex digits, 0x336699 becoming "#336699".
    images->EditBorderColor.button->SetColor(ColorValue::rgb(0x336699));
    EXPECT_EQ(e.design().Options.ImageTableBorderColor, QStringLiteral("#336699"));
    // The two dialogs have border colours of their own, so the listings table keeps the red picked
    // above.
    EXPECT_EQ(e.design().Options.PropertyTableBorderColor, QStringLiteral("#FF0000"));
}

TEST(WebDesignDialogs, WebOptionsEncodingExtensionResetAndLogo)
{
    Editor e;
    e.design().Options.HTMLEncoding = QStringLiteral("koi8-r");
    auto* g = e.open<TFormWebGeneral>(WebDesignDialog::WebOptions);
    // The list has one row for each entry of HTMLEncodings(). Rows show descriptions while the
    // design stores names, which is why "koi8-r" appears as "Cyrillic (KOI8-R)".
    ASSERT_EQ(g->CBEncodingNames->count(), int(HTMLEncodings().size()));
    EXPECT_EQ(g->CBEncodingNames->itemText(0), HTMLEncodings()[0].description);
    EXPECT_EQ(g->CBEncodingNames->currentText(), QStringLiteral("Cyrillic (KOI8-R)"));
    g->CBEncodingNames->setCurrentIndex(g->CBEncodingNames->findText(QStringLiteral("Windows-1252")));
    EXPECT_EQ(e.design().Options.HTMLEncoding, QStringLiteral("Windows-1252"));

    const struct {
        const char* typed;
        const char* stored;
    } extensions[] = {{"php", "php"},          {"shtml5", "shtml5"}, {"", "html"},     {"x/../y", "html"},
                      {"php\";system(", "html"}, {"-rf", "html"},      {"a b", "html"},  {"ASPX", "ASPX"}};
    // A plain extension is stored as typed, with its case kept, as "ASPX" shows. Empty text and
    // text with slashes, quotes, spaces or a dash gives "html". The empty row follows "shtml5", so
    // "html" there is the fallback and not the previous value.
    for (const auto& c : extensions) {
        g->CBDefaultHTMLFileExt->setCurrentText(QString::fromUtf8(c.typed));
        EXPECT_EQ(e.design().Options.HTMLFileExtension, QString::fromUtf8(c.stored)) << c.typed;
    }
    // Before the click the design holds "ASPX" and "Windows-1252". The reset has to reach both the
    // stored options and the two lists that show them.
    g->ButtonResetEncoding->click();
    EXPECT_EQ(e.design().Options.HTMLFileExtension, QStringLiteral("html"));
    EXPECT_EQ(e.design().Options.HTMLEncoding, QStringLiteral("utf-8"));
    EXPECT_EQ(g->CBEncodingNames->currentText(), QStringLiteral("Unicode (UTF-8)"));
    EXPECT_EQ(g->CBDefaultHTMLFileExt->currentText(), QStringLiteral("html"));

    // An encoding the list does not hold shows the first row and is kept until one is chosen.
    e.design().Options.HTMLEncoding = QStringLiteral("ebcdic");
    // The option was changed behind the dialog's back, so its widgets have to be refilled by hand
    // before they can show it.
    g->RefreshControls();
    EXPECT_EQ(g->CBEncodingNames->currentIndex(), 0);
    EXPECT_EQ(e.design().Options.HTMLEncoding, QStringLiteral("ebcdic"));

    g->CBWebImagesAddLogo->setChecked(false);
    EXPECT_FALSE(g->CBWebImagesAddLogo->isChecked() && e.design().Options.WebImagesAddLogo);
    // These four controls only matter when a logo is added, so they follow the check box.
    for (QWidget* w : std::initializer_list<QWidget*>{g->CBWebWatermarkLogo, g->ComboPosition, g->EditWebImagesLogoFileName,
                                                       g->ButtonLogoFileName})
        EXPECT_FALSE(w->isEnabled());
    g->CBWebImagesAddLogo->setChecked(true);
    EXPECT_TRUE(e.design().Options.WebImagesAddLogo);
    EXPECT_TRUE(g->ComboPosition->isEnabled());
    // As with the alignment lists, the row index is what gets stored.
    g->ComboPosition->setCurrentIndex(6);
    EXPECT_EQ(e.design().Options.WebImagesLogoPosition, 6);
    EXPECT_EQ(g->CBWebAddLinkToVornWebsite->text(), QStringLiteral("Add a link to the Vorn Tools web site"));
}

TEST(WebDesignDialogs, StylesTreeTabsColoursAndUnits)
{
    Editor e;
    auto* s = e.open<TFormWebStyles>(WebDesignDialog::FontAndStyle);
    // First row selected: the category page style on tab "Page".
    EXPECT_EQ(s->CurrentStyle(), int(Style_Category_Default));
    EXPECT_TRUE(s->Tabs->isTabVisible(0));
    EXPECT_FALSE(s->Tabs->isTabVisible(1));
    int styled = 0, rows = 0;
    // Walks the whole tree, headings and leaves alike. The data under UserRole + 1 is negative for
    // a row without a style. Missing data would read as 0 and be counted, so such a row has to
    // carry a negative number. 48 rows with 42 styled leaves 6 without.
    for (QTreeWidgetItemIterator it(s->TreeStyles); *it; ++it) {
        ++rows;
        if ((*it)->data(0, Qt::UserRole + 1).toInt() >= 0)
            ++styled;
    }
    EXPECT_EQ(rows, 48);
    EXPECT_EQ(styled, 42);

    // A row without a style hides the tabs.
    for (QTreeWidgetItemIterator it(s->TreeStyles); *it; ++it)
        if ((*it)->text(0) == QStringLiteral("Subcategory"))
            s->TreeStyles->setCurrentItem(*it);
    EXPECT_EQ(s->CurrentStyle(), -1);
    EXPECT_FALSE(shown(s->Tabs));

    s->SelectStyle(Style_Property_Price);
    EXPECT_TRUE(shown(s->Tabs));
    // Page styles such as Style_Category_Default use tab 0, while the style of a single text such
    // as the price uses tab 1. Only one of the two is visible at a time.
    EXPECT_TRUE(s->Tabs->isTabVisible(1));
    EXPECT_FALSE(s->Tabs->isTabVisible(0));
    EXPECT_EQ(s->TitlePanel->text(), QStringLiteral("Property Pages - Price"));

    // A copy by value, taken before the first edit, so that the untouched styles can be compared
    // with it further down.
    const WebDesign before = e.design();
    // Colours: valid text is stored, anything else empties the style's colour.
    const struct {
        const char* typed;
        const char* stored;
    } colours[] = {{"red", "red"}, {"#00ff00", "#00ff00"}, {"red;x", ""}, {"#GGG", ""}, {"Navy", "Navy"}};
    // This dialog treats bad text differently from the table border colours: the stored colour is
    // emptied instead of kept. "red;x" comes right after "#00ff00" and leaves nothing behind.
    for (const auto& c : colours) {
        type(s->EditColor.edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(e.design().style(Style_Property_Price).color, QString::fromUtf8(c.stored)) << c.typed;
    }
    // The last row was "Navy", stored with its capital letter but still recognised as the named
    // colour 0x000080.
    EXPECT_TRUE(s->EditColor.button->Color() == ColorValue::rgb(0x000080));
    type(s->EditBackgroundColorFont.edit, QStringLiteral("bogus!"));
    EXPECT_TRUE(s->EditBackgroundColorFont.button->Color().isNone());
    // Typed list text stores as a selection does; the unit list follows the size.
    s->ComboSize->setCurrentText(QStringLiteral("1.5"));
    EXPECT_EQ(e.design().style(Style_Property_Price).font_size, QStringLiteral("1.5"));
    // The unit list stays off for "1.5" and comes on for "12", so the dialog ties a unit to a
    // whole number here.
    EXPECT_FALSE(s->ComboSizeUnit->isEnabled());
    s->ComboSize->setCurrentText(QStringLiteral("12"));
    EXPECT_TRUE(s->ComboSizeUnit->isEnabled());
    s->ComboSizeUnit->setCurrentText(QStringLiteral("pixels"));
    // The unit is stored as the word shown in the list. StyleToCss turns it into its short form,
    // "pixels" becoming px.
    EXPECT_EQ(e.design().style(Style_Property_Price).font_sizetype, QStringLiteral("pixels"));
    s->ComboWeight->setCurrentText(QStringLiteral("700"));
    EXPECT_EQ(e.design().style(Style_Property_Price).font_weight, QStringLiteral("700"));
    // Unlike textEdited on a line edit, the text change signal of QPlainTextEdit is also emitted
    // for setPlainText, so nothing has to be sent by hand.
    s->MemoCustom->setPlainText(QStringLiteral("letter-spacing: 1px;"));
    EXPECT_EQ(e.design().style(Style_Property_Price).custom, QStringLiteral("letter-spacing: 1px;"));
    // Only the edited style changed.
    for (int i = 0; i < WebStyleCount; ++i)
        if (i != Style_Property_Price) {
            EXPECT_TRUE(e.design().Styles[i] == before.Styles[i]) << i;
        }

    // The property page style: its link colours are the property link styles,
    // and storing it points its pictures at "vorn_images/".
    s->SelectStyle(Style_Property_Default);
    EXPECT_TRUE(s->Tabs->isTabVisible(0));
    // The link colour shown with the page style lives in a different style, Style_Property_Link.
    // The category's link style must stay as it was in the copy taken earlier.
    type(s->EditLinkColor.edit, QStringLiteral("#123456"));
    EXPECT_EQ(e.design().style(Style_Property_Link).color, QStringLiteral("#123456"));
    EXPECT_EQ(e.design().style(Style_Category_Link).color, before.style(Style_Category_Link).color);
    EXPECT_EQ(e.design().style(Style_Property_Default).images_path, QStringLiteral("vorn_images/"));
    type(s->EditTextColor.edit, QStringLiteral("#GGG"));
    EXPECT_EQ(e.design().style(Style_Property_Default).color, QString());
    s->ComboHorizontalPosition->setCurrentText(QStringLiteral("center"));
    // A keyword such as "center" takes no unit, so the unit list is off. The number 20 needs one
    // and turns it on again.
    EXPECT_FALSE(s->ComboHorizontalUnit->isEnabled());
    s->ComboHorizontalPosition->setCurrentText(QStringLiteral("20"));
    EXPECT_TRUE(s->ComboHorizontalUnit->isEnabled());
    EXPECT_EQ(e.design().style(Style_Property_Default).background_horizontalposition, QStringLiteral("20"));

    // The preview paints the background colour.
    type(s->EditBackgroundColor.edit, QStringLiteral("#00FF00"));
    EXPECT_EQ(e.design().style(Style_Property_Default).background_color, QStringLiteral("#00FF00"));
    // grab() renders the widget into a picture, so the real painting is tested. The pixel lies
    // five in from the right and bottom edges, and the image's own size is used to find it.
    const QImage shot = s->Preview->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() - 5), QColor(0, 255, 0));
}

TEST(WebDesignDialogs, NavigationRowsFieldsAndSearchNotice)
{
    Editor e;
    auto* n = e.open<TFormWebNavigationOptions>(WebDesignDialog::Navigation);
    EXPECT_EQ(n->CurrentItem(), int(Navigation_Category_Search));
    EXPECT_TRUE(shown(n->GroupItem));

    // Crumbtrail: only "Selected".
    n->SelectItem(Navigation_Property_Bar);
    EXPECT_TRUE(shown(n->CBSelected));
    // The bar item is a list of page links, so the rows for a label, picture and link are hidden
    // and not just disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{n->EditTextLabel, n->EditImage, n->ButtonImage, n->EditLink})
        EXPECT_FALSE(shown(w));
    // Home has the link row, the others not.
    n->SelectItem(Navigation_Category_Home);
    EXPECT_TRUE(shown(n->EditLink));
    n->SelectItem(Navigation_Property_Next);
    EXPECT_TRUE(shown(n->EditImage));
    EXPECT_FALSE(shown(n->EditLink));
    // A top row has no item.
    n->TreeNavigation->setCurrentItem(n->TreeNavigation->topLevelItem(1));
    EXPECT_FALSE(shown(n->GroupItem));

    // Every change stores all four fields; unchecked disables the fields.
    n->SelectItem(Navigation_Property_Next);
    n->CBSelected->setChecked(true);
    type(n->EditTextLabel, QStringLiteral("Onwards"));
    const QString picture = e.env.root + QStringLiteral("/next.png");
    // A real file is needed because the field colours its text by whether the file exists. What
    // the picture shows does not matter.
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    type(n->EditImage, picture);
    // A reference into the design, so the checks below read the stored item itself and not a copy.
    const TNavigationItem& next = e.design().navigation(Navigation_Property_Next);
    EXPECT_TRUE(next.selected);
    EXPECT_EQ(next.text_label, QStringLiteral("Onwards"));
    EXPECT_EQ(next.image, picture);
    EXPECT_EQ(n->EditImage->palette().color(QPalette::Text), QColor(Qt::black));
    type(n->EditImage, picture + QStringLiteral(".gone"));
    // With ".gone" added the path names no file, and the grey text tells the user so.
    EXPECT_EQ(n->EditImage->palette().color(QPalette::Text), QColor(Qt::gray));
    n->CBSelected->setChecked(false);
    EXPECT_FALSE(e.design().navigation(Navigation_Property_Next).selected);
    EXPECT_FALSE(n->EditTextLabel->isEnabled());

    // Selecting a Search item while search is off tells the user.
    e.design().Options.WebSearchAdd = false;
    n->SelectItem(Navigation_Category_Search);
    // Unchecked first, so that the check below is a real change and emits its signal. The prompts
    // are cleared after this step, which leaves the count to that change alone.
    n->CBSelected->setChecked(false);
    e.env.prompts->clear();
    n->CBSelected->setChecked(true);
    ASSERT_EQ(e.env.prompts->records().size(), 1u);
    EXPECT_EQ(e.env.prompts->records()[0].request.text,
              QStringLiteral("You selected a Search navigation item. Make sure you Activate Search in the Web Design "
                             "Editor window."));
    e.design().Options.WebSearchAdd = true;
    n->CBSelected->setChecked(false);
    n->CBSelected->setChecked(true);
    // The record was not cleared this time: the count staying at 1 proves that the second check,
    // made with search switched on, raised no further message.
    EXPECT_EQ(e.env.prompts->records().size(), 1u);

    // A new design in the editor refills the selected item's fields.
    n->SelectItem(Navigation_Property_Next);
    // "Changed" differs from the default label, so the refill after NewDesign can be told from a
    // field that was left alone.
    type(n->EditTextLabel, QStringLiteral("Changed"));
    e.w->NewDesign();
    // NewDesign replaces the values but not the selection, so the fields are compared with the
    // same item of the new design.
    EXPECT_EQ(n->CurrentItem(), int(Navigation_Property_Next));
    EXPECT_EQ(n->EditTextLabel->text(), e.design().navigation(Navigation_Property_Next).text_label);
    EXPECT_NE(n->EditTextLabel->text(), QStringLiteral("Changed"));
}

TEST(WebDesignDialogs, SortOptionsSearchTextsAndExtraHtml)
{
    Editor e;
    auto* s = e.open<TFormWebSortOptions>(WebDesignDialog::SortOptions);
    // A reference, so the later checks see what the dialog has stored since.
    const TWebSortItems& items = e.design().WebSortItems;
    // The steps below use row 1, so at least two items must exist.
    ASSERT_GT(items.Count(), 1);
    ASSERT_EQ(s->CheckListBoxSort->count(), items.Count());
    EXPECT_EQ(s->CurrentSortItem, 0);
    EXPECT_EQ(s->EditSortLabel->text(), items.GetItem(0).Caption);
    // Read before the flip, so the test works whichever state the item has by default.
    const bool wasSelected = items.GetItem(1).Selected;
    s->CheckListBoxSort->item(1)->setCheckState(wasSelected ? Qt::Unchecked : Qt::Checked);
    EXPECT_EQ(items.GetItem(1).Selected, !wasSelected);
    // The label field edits the current row. Without this move the new caption would go to item 0,
    // which was selected when the dialog opened.
    s->CheckListBoxSort->setCurrentRow(1);
    type(s->EditSortLabel, QStringLiteral("Cheapest first"));
    EXPECT_EQ(items.GetItem(1).Caption, QStringLiteral("Cheapest first"));
    EXPECT_EQ(s->CheckListBoxSort->item(1)->text(), QStringLiteral("Cheapest first"));
    type(s->EditSortControlLabel, QStringLiteral("Order"));
    // This label is one option for the whole sort control, so it is checked in Options and not in
    // a sort item.
    EXPECT_EQ(e.design().Options.WebSearchSortControlLabel, QStringLiteral("Order"));

    auto* labels = e.open<TFormWebLabels>(WebDesignDialog::SearchTexts);
    type(labels->EditSearchButtonCaption, QStringLiteral("Find"));
    labels->MemoSearchResultsPageIntroduction->setPlainText(QStringLiteral("Line 1\nLine 2"));
    EXPECT_EQ(e.design().Options.WebSearchButtonCaption, QStringLiteral("Find"));
    EXPECT_EQ(e.design().Options.WebSearchResultsPageIntroduction, QStringLiteral("Line 1\nLine 2"));

    auto* html = e.open<TFormWebCustomHTML>(WebDesignDialog::CustomHTML);
    // The caption with "<head>" shows as written, not as markup.
    int headLabels = 0;
    // A QLabel left on its automatic format could take "<head>" for markup and drop it from the
    // caption, so the format is checked along with the text.
    for (const QLabel* l : html->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("HTML added inside page <head> section:") && l->textFormat() == Qt::PlainText)
            ++headLabels;
    EXPECT_EQ(headLabels, 2);
    html->MemoPropertyHead->setPlainText(QStringLiteral("<meta name=\"x\">"));
    EXPECT_EQ(e.design().Options.WebPropertyCustomHTMLHead, QStringLiteral("<meta name=\"x\">"));
    // The two head texts are separate options, so an edit of the property text must leave the
    // category text empty.
    EXPECT_TRUE(e.design().Options.WebCategoryCustomHTMLHead.isEmpty());

    // What was typed reaches the saved options file.
    e.w->SaveDesignChanges();
    // A fresh object filled from disk shows that the values were written. The editor's own design
    // would hold them even if the save had done nothing.
    WebDesign reloaded;
    LoadWebDesignOptions(reloaded, e.design().WebOptionsFileName);
    EXPECT_EQ(reloaded.Options.WebSearchButtonCaption, QStringLiteral("Find"));
    EXPECT_EQ(reloaded.Options.WebPropertyCustomHTMLHead, QStringLiteral("<meta name=\"x\">"));
    EXPECT_EQ(reloaded.WebSortItems.GetItem(1).Caption, QStringLiteral("Cheapest first"));

    // A new design refills every open dialog.
    e.w->NewDesign();
    // Compared with the design rather than with fixed text, so the test holds whatever the
    // defaults are.
    EXPECT_EQ(labels->EditSearchButtonCaption->text(), e.design().Options.WebSearchButtonCaption);
    EXPECT_TRUE(html->MemoPropertyHead->toPlainText().isEmpty());
    EXPECT_EQ(s->CheckListBoxSort->item(1)->text(), e.design().WebSortItems.GetItem(1).Caption);
}
