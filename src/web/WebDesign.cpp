/*
 * Loads, saves, imports and renders a web design: its options, styles, navigation items and search
 * and sort items. Tables of member pointers pair INI keys with fields, and loading and saving walk
 * the same tables, so both use one set of names. Loading resets the design to its defaults first
 * and then overlays what the file holds. An import unpacks into a folder beside the target, loads
 * and repoints the design there, renames the folder into place and assigns the caller's design
 * last. Renaming a value in a packed design works on an unpacked copy under a file lock and
 * replaces the archive by a rename.
 */
#include "WebDesign.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "DtaModWebCategories.h"
#include "HTMLUtils.h"
#include "IniFile.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "QvFileUtils.h"
#include "StoredQuery.h"
#include "VornException.h"
#include "WebArchive.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Indexed by TWebStyleIndex, so the order must follow that enumeration. The names are also the INI
// sections of the styles: with one altered, files already saved would no longer supply that style.
// A name left out would leave a null pointer at the end of the array.
const char* const kStyleNames[WebStyleCount] = {
    "Style_Agency_Name", "Style_Agency_Slogan", "Style_Agency_Disclaimer", "Style_MainBranch_Details",
    "Style_MainBranch_Email", "Style_MainBranch_Website", "Style_Category_Default", "Style_Category_Link",
    "Style_Category_VLink", "Style_Category_ALink", "Style_Category_Headline", "Style_Category_SectionHeader",
    "Style_Category_Name", "Style_Category_Introduction", "Style_Category_CrumbTrail", "Style_Category_Navigation",
    "Style_Category_SubCat_Headline", "Style_Category_SubCat_Name", "Style_Category_SubCat_Introduction",
    "Style_Category_Property_Caption", "Style_Category_Property_Description", "Style_Category_Property_Status",
    "Style_Category_Property_Price", "Style_Category_Property_ID", "Style_Category_Property_Fact_Label",
    "Style_Category_Property_Fact", "Style_Property_Default", "Style_Property_Link", "Style_Property_vLink",
    "Style_Property_aLink", "Style_Property_PageHeadline", "Style_Property_SectionHeader",
    "Style_Property_FeaturesHeading", "Style_Property_Feature", "Style_Property_Navigation",
    "Style_Property_CrumbTrail", "Style_Property_Caption", "Style_Property_Description", "Style_Property_Status",
    "Style_Property_Price", "Style_Property_ID", "Style_Property_ImageCaption", "Style_Property_RoomType",
    "Style_Property_FactLabel", "Style_Property_Fact", "Style_Search_Label", "Style_Search_Field",
    "Style_Search_Button",
};

// Same contract as kStyleNames, for TWebNavigationIndex: the position is the index and the name is
// the INI section, so entries may neither be reordered nor respelled on their own.
const char* const kNavigationNames[WebNavigationCount] = {
    "Navigation_Category_Search", "Navigation_Category_Home", "Navigation_Category_TopCategory",
    "Navigation_Category_First", "Navigation_Category_Previous", "Navigation_Category_Next",
    "Navigation_Category_Last", "Navigation_Category_Bar", "Navigation_Property_Search",
    "Navigation_Property_Home", "Navigation_Property_Category", "Navigation_Property_TopCategory",
    "Navigation_Property_First", "Navigation_Property_Previous", "Navigation_Property_Next",
    "Navigation_Property_Last", "Navigation_Property_Bar",
};

// The text fields of a style with their INI keys.
struct StyleField {
    // The key is looked up in the section of the style being read, so one table serves all the
    // styles.
    const char* key;
    QString TCSSStyle::*field;
};
// ReadStyle and WriteStyle both walk this table, so a row added here is loaded and saved at once.
// The style's custom text is not listed because it can span lines and is kept in a section of its
// own.
const StyleField kStyleFields[] = {
    {"images_path", &TCSSStyle::images_path},
    {"font_family", &TCSSStyle::font_family},
    {"font_size", &TCSSStyle::font_size},
    {"font_sizetype", &TCSSStyle::font_sizetype},
    {"font_style", &TCSSStyle::font_style},
    {"font_weight", &TCSSStyle::font_weight},
    {"color", &TCSSStyle::color},
    {"background_color", &TCSSStyle::background_color},
    {"background_image", &TCSSStyle::background_image},
    {"background_repeat", &TCSSStyle::background_repeat},
    {"background_attachment", &TCSSStyle::background_attachment},
    {"background_horizontalposition", &TCSSStyle::background_horizontalposition},
    {"background_horizontalposition_type", &TCSSStyle::background_horizontalposition_type},
    {"background_verticalposition", &TCSSStyle::background_verticalposition},
    {"background_verticalposition_type", &TCSSStyle::background_verticalposition_type},
    {"text_alignment", &TCSSStyle::text_alignment},
    {"text_decoration", &TCSSStyle::text_decoration},
    {"margin_left", &TCSSStyle::margin_left},
    {"margin_right", &TCSSStyle::margin_right},
};

// Integer options with the ranges their editors allow.
struct IntOption {
    const char* section;
    const char* key;
    int TWebDesignOptions::*field;
    // Both bounds are inclusive. Loading clamps to them instead of rejecting a value: a
    // WebJPEGQuality of 5 becomes 10 and one of 250 becomes 100. Saving writes the field as it is.
    int min;
    int max;
};
// A field belongs here once, as WebDesignIntRange returns the first row that matches. The lower
// bound of 1 on the property table's columns and rows keeps a page from having room for no
// property at all.
const IntOption kIntOptions[] = {
    {"general", "WebDesignFileVersion", &TWebDesignOptions::WebDesignFileVersion, 0, 1000000},
    {"category", "WebCategoryPageAlign", &TWebDesignOptions::WebCategoryPageAlign, 0, 3},
    {"category", "PropertyTableColumnCount", &TWebDesignOptions::PropertyTableColumnCount, 1, 10000},
    {"category", "PropertyTableRowCount", &TWebDesignOptions::PropertyTableRowCount, 1, 10000},
    {"category", "PropertyTableBorderWidth", &TWebDesignOptions::PropertyTableBorderWidth, 0, 100},
    {"category", "PropertyTableCellPadding", &TWebDesignOptions::PropertyTableCellPadding, 0, 100},
    {"category", "PropertyTableCellSpacing", &TWebDesignOptions::PropertyTableCellSpacing, 0, 100},
    {"category", "PropertyTableCellAlign", &TWebDesignOptions::PropertyTableCellAlign, -1000000, 1000000},
    {"property", "WebPropertyPageAlign", &TWebDesignOptions::WebPropertyPageAlign, 0, 3},
    {"images", "ThumbnailMaxWidth", &TWebDesignOptions::ThumbnailMaxWidth, 1, 10000},
    {"images", "ThumbnailMaxHeight", &TWebDesignOptions::ThumbnailMaxHeight, 1, 10000},
    {"images", "DefaultImageMaxWidth", &TWebDesignOptions::DefaultImageMaxWidth, 10, 10000},
    {"images", "DefaultImageMaxHeight", &TWebDesignOptions::DefaultImageMaxHeight, 10, 10000},
    {"images", "ImageMaxWidth", &TWebDesignOptions::ImageMaxWidth, 20, 10000},
    {"images", "ImageMaxHeight", &TWebDesignOptions::ImageMaxHeight, 20, 10000},
    {"images", "FullSizeImageMaxWidth", &TWebDesignOptions::FullSizeImageMaxWidth, 20, 10000},
    {"images", "FullSizeImageMaxHeight", &TWebDesignOptions::FullSizeImageMaxHeight, 20, 10000},
    {"images", "ImageTableColumnCount", &TWebDesignOptions::ImageTableColumnCount, 1, 10000},
    {"images", "ImageTableBorderWidth", &TWebDesignOptions::ImageTableBorderWidth, 0, 10},
    {"images", "ImageTableCellPadding", &TWebDesignOptions::ImageTableCellPadding, 0, 10000},
    {"images", "ImageTableCellAlign", &TWebDesignOptions::ImageTableCellAlign, -1000000, 1000000},
    {"HTML", "WebJPEGQuality", &TWebDesignOptions::WebJPEGQuality, 10, 100},
    {"HTML", "WebImagesLogoPosition", &TWebDesignOptions::WebImagesLogoPosition, 0, 6},
    {"HTML", "WebAgencyLogoWidth", &TWebDesignOptions::WebAgencyLogoWidth, 1, 10000},
    {"HTML", "WebAgencyLogoHeight", &TWebDesignOptions::WebAgencyLogoHeight, 1, 10000},
};

struct BoolOption {
    const char* section;
    const char* key;
    bool TWebDesignOptions::*field;
};
// Booleans need no range, so a row is just the place in the file and the field. A row added here
// takes part in loading, saving and WebDesignOptionsText without further code.
const BoolOption kBoolOptions[] = {
    {"property", "PropertyAddNavigation", &TWebDesignOptions::PropertyAddNavigation},
    {"images", "IncludeDefaultImageInImageTable", &TWebDesignOptions::IncludeDefaultImageInImageTable},
    {"images", "GenerateFullSizeImages", &TWebDesignOptions::GenerateFullSizeImages},
    {"HTML", "WebImagesAddLogo", &TWebDesignOptions::WebImagesAddLogo},
    {"HTML", "WebWatermarkLogo", &TWebDesignOptions::WebWatermarkLogo},
    {"HTML", "WebAddLinkToVornWebsite", &TWebDesignOptions::WebAddLinkToVornWebsite},
    {"HTML", "WebCategoryAddAgencyInfo", &TWebDesignOptions::WebCategoryAddAgencyInfo},
    {"HTML", "WebCategoryAddMainBranchInfo", &TWebDesignOptions::WebCategoryAddMainBranchInfo},
    {"HTML", "WebCategoryAddDisclaimer", &TWebDesignOptions::WebCategoryAddDisclaimer},
    {"HTML", "WebPropertyAddAgencyInfo", &TWebDesignOptions::WebPropertyAddAgencyInfo},
    {"HTML", "WebPropertyAddDisclaimer", &TWebDesignOptions::WebPropertyAddDisclaimer},
    {"HTML", "WebPropertyAddMainBranchInfo", &TWebDesignOptions::WebPropertyAddMainBranchInfo},
    {"HTML", "WebAgencyShowName", &TWebDesignOptions::WebAgencyShowName},
    {"HTML", "WebAgencyShowSlogan", &TWebDesignOptions::WebAgencyShowSlogan},
    {"HTML", "WebSearchAdd", &TWebDesignOptions::WebSearchAdd},
    {"HTML", "WebSearchAddSorting", &TWebDesignOptions::WebSearchAddSorting},
};

struct TextOption {
    const char* section;
    const char* key;
    QString TWebDesignOptions::*field;
};
// HTMLFileExtension and HTMLEncoding are read on their own (they are checked).
const TextOption kTextOptions[] = {
    {"category", "PropertyTableBorderColor", &TWebDesignOptions::PropertyTableBorderColor},
    {"category", "PropertyTableWidth", &TWebDesignOptions::PropertyTableWidth},
    {"images", "ImageTableWidth", &TWebDesignOptions::ImageTableWidth},
    {"images", "ImageTableBorderColor", &TWebDesignOptions::ImageTableBorderColor},
    {"HTML", "WebImagesLogoFileName", &TWebDesignOptions::WebImagesLogoFileName},
    {"HTML", "WebLabelNoProperties", &TWebDesignOptions::WebLabelNoProperties},
    {"HTML", "WebCategoryTemplateFileName", &TWebDesignOptions::WebCategoryTemplateFileName},
    {"HTML", "WebPropertyTemplateFileName", &TWebDesignOptions::WebPropertyTemplateFileName},
    {"HTML", "WebSearchPageHeader", &TWebDesignOptions::WebSearchPageHeader},
    {"HTML", "WebSearchResultsPageHeader", &TWebDesignOptions::WebSearchResultsPageHeader},
    {"HTML", "WebSearchResultsPageNoProperties", &TWebDesignOptions::WebSearchResultsPageNoProperties},
    {"HTML", "WebSearchButtonCaption", &TWebDesignOptions::WebSearchButtonCaption},
    {"HTML", "WebSearchClearButtonCaption", &TWebDesignOptions::WebSearchClearButtonCaption},
    {"HTML", "WebSearchSortControlLabel", &TWebDesignOptions::WebSearchSortControlLabel},
};

struct MemoOption {
    const char* section;
    // There is no key: the text takes the whole section, stored as numbered entries, which is how
    // its line breaks survive in an INI file.
    QString TWebDesignOptions::*field;
};
const MemoOption kMemoOptions[] = {
    {"WebSearchPageIntroduction", &TWebDesignOptions::WebSearchPageIntroduction},
    {"WebSearchResultsPageIntroduction", &TWebDesignOptions::WebSearchResultsPageIntroduction},
    {"WebCategoryCustomHTMLHead", &TWebDesignOptions::WebCategoryCustomHTMLHead},
    {"WebCategoryCustomHTMLTop", &TWebDesignOptions::WebCategoryCustomHTMLTop},
    {"WebCategoryCustomHTMLBottom", &TWebDesignOptions::WebCategoryCustomHTMLBottom},
    {"WebPropertyCustomHTMLHead", &TWebDesignOptions::WebPropertyCustomHTMLHead},
    {"WebPropertyCustomHTMLTop", &TWebDesignOptions::WebPropertyCustomHTMLTop},
    {"WebPropertyCustomHTMLBottom", &TWebDesignOptions::WebPropertyCustomHTMLBottom},
};

// Turns the plain character names of the tables into QString. They must stay within Latin-1, since
// the bytes are not read as UTF-8.
QString L(const char* s)
{
    return QLatin1String(s);
}

// Comma text as stored lists use it: items with blanks, commas or quotes quoted.
QString toCommaText(const QStringList& items)
{
    QStringList out;
    for (const QString& item : items) {
        // An empty item has to be quoted too: a list holding one empty item would otherwise be
        // written as nothing and read back as an empty list. Quotes inside an item are doubled, so
        // the items a b and x"y become "a b","x""y".
        if (item.isEmpty() || item.contains(QRegularExpression(QStringLiteral("[\\s,\"]")))) {
            QString q = item;
            q.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << item;
        }
    }
    return out.join(QLatin1Char(','));
}

// Reverses toCommaText. Blank text gives an empty list. An item without quotes may contain blanks
// and loses those around it, so a b, c gives the two items a b and c. A quoted item keeps its
// blanks and commas.
QStringList fromCommaText(const QString& text)
{
    QStringList items;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return items;
    qsizetype i = 0;
    // The comparison includes the end of the text so that a trailing comma yields a last empty
    // item. For "a," the second round starts at 2, which equals the size, and adds an empty item;
    // for "a" the index is already 2 against a size of 1, and the loop stops.
    while (i <= t.size()) {
        QString item;
        while (i < t.size() && t[i] == QLatin1Char(' '))
            ++i;
        if (i < t.size() && t[i] == QLatin1Char('"')) {
            ++i;
            while (i < t.size()) {
                if (t[i] == QLatin1Char('"')) {
                    // A doubled quote stands for one quote inside the item and must be tested
                    // before a single one is taken as the closing quote. An item whose closing
                    // quote is missing runs to the end of the text.
                    if (i + 1 < t.size() && t[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += t[i++];
            }
            // Whatever stands between a closing quote and the next comma is dropped.
            while (i < t.size() && t[i] != QLatin1Char(','))
                ++i;
        } else {
            while (i < t.size() && t[i] != QLatin1Char(','))
                item += t[i++];
            item = item.trimmed();
        }
        items << item;
        ++i;   // past the comma (or the end)
    }
    return items;
}

// The name of a file from a path written on any system.
QString fileNameOf(const QString& path)
{
    // The later of the two separators counts, so C:\pics\logo.png gives logo.png on every
    // platform. With no separator both searches return -1 and the whole text is the name; a path
    // ending in a separator gives an empty name.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

// Maps the stored unit words to CSS units. An empty word counts as points, and a word not listed
// passes through unchanged, so a % stays a %.
QString unitText(const QString& word)
{
    if (word.isEmpty() || word == QLatin1String("points"))
        return QStringLiteral("pt");
    if (word == QLatin1String("pixels"))
        return QStringLiteral("px");
    if (word == QLatin1String("picas"))
        return QStringLiteral("pc");
    if (word == QLatin1String("ems"))
        return QStringLiteral("em");
    if (word == QLatin1String("exs"))
        return QStringLiteral("ex");
    return word;
}

// Adds the unit just where the value is made of digits, signs and dots: 12 with points becomes
// 12pt, while large or 120% already says all it needs and is kept. A blank value comes back empty,
// which lets StyleToCss leave the property out.
QString sizeWithUnit(const QString& value, const QString& unitWord)
{
    static const QRegularExpression number(QStringLiteral("^[0-9+\\-.]+$"));
    QString result = value;
    if (!value.trimmed().isEmpty() && number.match(value).hasMatch())
        result += unitText(unitWord);
    return result.trimmed();
}

// Only the double quote is replaced, since it would end the attribute. Ampersands stay as they are
// because labels hold entities such as &lt;, which would otherwise show up literally.
QString attributeValue(const QString& text)
{
    QString t = text;
    return t.replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

// Labels are HTML, not plain text, hence the entities in the arrows. Items that get no link here
// are left with an empty one.
void setNavigationDefaults(WebDesign& d)
{
    // The helper below sets just three fields, so every item is reset first; otherwise an image or
    // a link target from an earlier design would remain.
    for (TNavigationItem& item : d.Navigation)
        ClearNavigationItem(item);
    auto set = [&](TWebNavigationIndex i, bool selected, const char* label, const QString& link = QString()) {
        TNavigationItem& item = d.navigation(i);
        item.selected = selected;
        item.text_label = QString::fromUtf8(label);
        item.link = link;
    };
    const QString search = QStringLiteral("search.php");
    set(Navigation_Category_Search, false, "Search", search);
    set(Navigation_Category_Home, false, "Home", DefaultHomeLink);
    set(Navigation_Category_TopCategory, false, "Back to top category");
    set(Navigation_Category_First, true, "[First]");
    set(Navigation_Category_Previous, true, "[&lt;&lt; Previous]");
    set(Navigation_Category_Next, true, "[Next &gt;&gt;]");
    set(Navigation_Category_Last, true, "[Last]");
    set(Navigation_Category_Bar, true, "");
    set(Navigation_Property_Search, false, "Search", search);
    set(Navigation_Property_Home, false, "Home", DefaultHomeLink);
    set(Navigation_Property_Category, true, "Back to category");
    set(Navigation_Property_TopCategory, true, "Back to top category");
    set(Navigation_Property_First, true, "[First]");
    set(Navigation_Property_Previous, true, "[&lt;&lt; Previous]");
    set(Navigation_Property_Next, true, "[Next &gt;&gt;]");
    set(Navigation_Property_Last, true, "[Last]");
    set(Navigation_Property_Bar, true, "");
    // These flags are not among the values ReadNavigationItem and WriteNavigationItem handle. A
    // loaded design has them because loading applies these defaults first, and ClearNavigationItem
    // wipes them, so they must be set after it.
    d.navigation(Navigation_Category_Home).is_home = true;
    d.navigation(Navigation_Property_Home).is_home = true;
    d.navigation(Navigation_Category_Bar).is_bar = true;
    d.navigation(Navigation_Property_Bar).is_bar = true;
}

// Every path the design names, so that a design can be moved between folders.
std::vector<QString*> designPaths(WebDesign& d)
{
    // The result points into d, so it is good only while d exists and its containers are not
    // resized. A path field added to the design belongs here as well, or movePaths will leave it
    // pointing at the old folder.
    std::vector<QString*> paths = {&d.Options.WebImagesLogoFileName, &d.Options.WebCategoryTemplateFileName,
                                   &d.Options.WebPropertyTemplateFileName, &d.WebDesignFolder,
                                   &d.WebOptionsFileName, &d.WebSearchFilterFileName, &d.WebSearchSQLFileName,
                                   &d.WebDesignHTMLCodeFolder, &d.WebDesignImagesFolder};
    for (TCSSStyle& s : d.Styles)
        paths.push_back(&s.background_image);
    for (TNavigationItem& n : d.Navigation)
        paths.push_back(&n.image);
    for (QString& p : d.Templates.TemplatePaths)
        paths.push_back(&p);
    return paths;
}

void movePaths(WebDesign& d, const QString& from, const QString& to)
{
    // The list is collected anew on each call, so template paths filled in between two moves are
    // included in the second.
    for (QString* p : designPaths(d)) {
        // The folder itself and what lies below it are moved. The slash added to the prefix keeps
        // neighbours out: moving /d/site to /d/new turns /d/site/images/x.png into
        // /d/new/images/x.png but leaves /d/site2/x.png alone. Letter case must match.
        if (*p == from)
            *p = to;
        else if (p->startsWith(from + QLatin1Char('/')))
            *p = to + p->mid(from.size());
    }
}

bool sameContent(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    // A file that cannot be opened counts as different, which makes an import choose the copy
    // inside the design.
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    // Comparing sizes first spares reading either file when they cannot be equal.
    return fa.size() == fb.size() && fa.readAll() == fb.readAll();
}

} // namespace

// The index is used unchecked and must be below WebStyleCount.
QString WebStyleName(TWebStyleIndex index)
{
    return L(kStyleNames[index]);
}

QString WebNavigationName(TWebNavigationIndex index)
{
    return L(kNavigationNames[index]);
}

WebDesign::WebDesign()
{
    // The defaults do not cover the design's folder and file paths; those come from
    // SetWebDesignPaths.
    SetDefaultWebDesignOptions(*this);
}

// Columns times rows, for example 3 by 5 gives 15. Both are raised to at least 1 here as well,
// because fields set in code do not pass through the clamping of a load: 0 columns by 5 rows still
// gives 5. At the table's upper bounds the product is 100,000,000, which fits an int.
int WebDesign::PropertiesPerPage() const
{
    return std::max(1, Options.PropertyTableColumnCount) * std::max(1, Options.PropertyTableRowCount);
}

// Finds the row by comparing member pointers, so a caller names the field itself and not its key.
// When the field has no row the result is false and both outputs keep their old values.
bool WebDesignIntRange(int TWebDesignOptions::*field, int& minimum, int& maximum)
{
    for (const IntOption& opt : kIntOptions)
        if (opt.field == field) {
            minimum = opt.min;
            maximum = opt.max;
            return true;
        }
    return false;
}

WebDesign& CurrentWebDesign()
{
    // Built on the first call and shared by all callers, who get a reference to the same object.
    // C++ makes the construction safe between threads, but not the reads and writes that follow
    // it.
    static WebDesign design;
    return design;
}

// The result becomes part of file names, so anything with a dot, a blank or a path separator is
// replaced as a whole, not repaired: htm and php5 are kept, while .html, an empty text or one of
// eleven letters gives html.
QString SafeHTMLFileExtension(const QString& extension)
{
    // One to ten ASCII letters or digits, a single line end allowed after them
    // (as a pattern's $ allows); asked for every page's name, so no pattern.
    QStringView body(extension);
    if (body.endsWith(u'\n'))
        body.chop(1);
    // The emptiness test is needed because all_of is true for an empty range. The ranges are
    // spelled out since QChar's own letter test would also accept letters outside ASCII.
    const bool valid = !body.isEmpty() && body.size() <= 10 && std::all_of(body.begin(), body.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    });
    return valid ? extension : QStringLiteral("html");
}

// Resets the look but keeps images_path, which says where a page finds its pictures. It must be
// copied out first because the assignment overwrites the whole structure.
void ClearStyle(TCSSStyle& style)
{
    const QString imagesPath = style.images_path;
    style = TCSSStyle{};
    style.images_path = imagesPath;
    // The unit words get explicit defaults so that a bare number entered later has a unit: a font
    // size of 10 is written as 10pt and a background offset of 10 as 10px.
    style.font_sizetype = QStringLiteral("points");
    style.background_horizontalposition_type = QStringLiteral("pixels");
    style.background_verticalposition_type = QStringLiteral("pixels");
}

// A cleared item counts as selected, and it loses is_home and is_bar. Code that clears one of
// those special items has to set its flag again.
void ClearNavigationItem(TNavigationItem& item)
{
    item = TNavigationItem{};
    item.selected = true;
}

// Covers options, search and sort items, styles and navigation. The folder paths, the templates
// and each style's images_path are not touched, so a design can be reset in place.
void SetDefaultWebDesignOptions(WebDesign& design)
{
    design.Options = TWebDesignOptions{};
    design.WebSearchItems.Clear();
    design.WebSearchItems.SetDefaultItems();
    design.WebSortItems.Clear();
    design.WebSortItems.SetDefaultItems();
    for (TCSSStyle& s : design.Styles)
        ClearStyle(s);
    setNavigationDefaults(design);
}

// Each field's present value is passed as the fallback, so a key missing from the file changes
// nothing. The custom text has its own section: for Style_Agency_Name it is
// Style_Agency_Name_custom.
void ReadStyle(const IniFile& ini, const QString& section, TCSSStyle& style)
{
    for (const StyleField& f : kStyleFields)
        style.*f.field = ini.readString(section, L(f.key), style.*f.field);
    style.custom = ini.readNumberedText(section + QStringLiteral("_custom"), style.custom);
}

void WriteStyle(IniFile& ini, const QString& section, const TCSSStyle& style)
{
    for (const StyleField& f : kStyleFields)
        ini.writeString(section, L(f.key), style.*f.field);
    ini.writeNumberedText(section + QStringLiteral("_custom"), style.custom);
}

// The present values are the fallbacks here too. The image_url, link_url, is_home and is_bar
// fields are not part of the file; they have to be set by code.
void ReadNavigationItem(const IniFile& ini, const QString& section, TNavigationItem& item)
{
    item.image = ini.readString(section, QStringLiteral("image"), item.image);
    item.link = ini.readString(section, QStringLiteral("link"), item.link);
    item.link_target = ini.readString(section, QStringLiteral("link_target"), item.link_target);
    item.text_label = ini.readString(section, QStringLiteral("text_label"), item.text_label);
    item.selected = ini.readBool(section, QStringLiteral("selected"), item.selected);
}

void WriteNavigationItem(IniFile& ini, const QString& section, const TNavigationItem& item)
{
    ini.writeString(section, QStringLiteral("image"), item.image);
    ini.writeString(section, QStringLiteral("link"), item.link);
    ini.writeString(section, QStringLiteral("link_target"), item.link_target);
    ini.writeString(section, QStringLiteral("text_label"), item.text_label);
    ini.writeBool(section, QStringLiteral("selected"), item.selected);
}

// Replaces the design's options with the file's. Values are checked as they come in, so numbers
// outside their range, a malformed extension or an unknown encoding do not get into the design.
// Templates are not loaded here, just their file names.
void LoadWebDesignOptions(WebDesign& design, const QString& fileName)
{
    // Must come first: every read below falls back to the field's present value, so without it a
    // key missing from this file would keep the value of the design loaded before. It also fills
    // the search and sort lists that the loops below walk.
    SetDefaultWebDesignOptions(design);
    const IniFile ini(fileName);
    TWebDesignOptions& o = design.Options;
    for (const IntOption& opt : kIntOptions) {
        const int v = ini.readInteger(L(opt.section), L(opt.key), o.*opt.field);
        o.*opt.field = std::clamp(v, opt.min, opt.max);
    }
    for (const BoolOption& opt : kBoolOptions)
        o.*opt.field = ini.readBool(L(opt.section), L(opt.key), o.*opt.field);
    for (const TextOption& opt : kTextOptions)
        o.*opt.field = ini.readString(L(opt.section), L(opt.key), o.*opt.field);
    for (const MemoOption& opt : kMemoOptions)
        o.*opt.field = ini.readNumberedText(L(opt.section), o.*opt.field);

    o.HTMLFileExtension =
        SafeHTMLFileExtension(ini.readString(QStringLiteral("HTML"), QStringLiteral("HTMLFileExtension"), o.HTMLFileExtension));
    // An encoding that is absent or not valid leaves the default in place.
    if (ini.valueExists(QStringLiteral("HTML"), QStringLiteral("HTMLEncoding"))) {
        const QString encoding = ini.readString(QStringLiteral("HTML"), QStringLiteral("HTMLEncoding"));
        if (IsValidHTMLEncoding(encoding))
            o.HTMLEncoding = encoding;
    }
    // A template name that leads to no file on this machine is dropped here. ImportWebDesign
    // therefore reads the name again from the file, as this field no longer tells what was
    // written.
    if (!o.WebCategoryTemplateFileName.isEmpty() && !QFileInfo(o.WebCategoryTemplateFileName).isFile())
        o.WebCategoryTemplateFileName.clear();
    if (!o.WebPropertyTemplateFileName.isEmpty() && !QFileInfo(o.WebPropertyTemplateFileName).isFile())
        o.WebPropertyTemplateFileName.clear();

    // The section comes from the item's name, so just the items of the default list are looked up.
    // A section for a name not in that list is ignored.
    for (int i = 0; i < design.WebSearchItems.Count(); ++i) {
        TWebSearchItem& item = design.WebSearchItems.GetItem(i);
        const QString section = QStringLiteral("WebSearch_") + item.Name;
        item.Selected = ini.readBool(section, QStringLiteral("Selected"), item.Selected);
        item.Caption = ini.readString(section, QStringLiteral("Caption"), item.Caption);
        // The existence test tells a stored empty list from a missing key: the first clears the
        // ignored items, the second keeps the defaults.
        if (ini.valueExists(section, QStringLiteral("IgnoreItems")))
            item.IgnoreItems = fromCommaText(ini.readRaw(section, QStringLiteral("IgnoreItems")));
    }
    for (int i = 0; i < design.WebSortItems.Count(); ++i) {
        TWebSortItem& item = design.WebSortItems.GetItem(i);
        const QString section = QStringLiteral("WebSort_") + item.Name;
        item.Selected = ini.readBool(section, QStringLiteral("Selected"), item.Selected);
        item.Caption = ini.readString(section, QStringLiteral("Caption"), item.Caption);
    }
    for (int i = 0; i < WebStyleCount; ++i)
        ReadStyle(ini, L(kStyleNames[i]), design.Styles[static_cast<size_t>(i)]);
    for (int i = 0; i < WebNavigationCount; ++i)
        ReadNavigationItem(ini, L(kNavigationNames[i]), design.Navigation[static_cast<size_t>(i)]);
}

namespace {

// Builds the file's content in memory for both SaveWebDesignOptions and WebDesignOptionsText, so
// the two agree on what belongs to the options. It starts from an empty IniFile and takes nothing
// from a file already on disk.
IniFile webDesignOptionsIni(const WebDesign& design)
{
    IniFile ini;
    const TWebDesignOptions& o = design.Options;
    for (const IntOption& opt : kIntOptions)
        ini.writeInteger(L(opt.section), L(opt.key), o.*opt.field);
    for (const BoolOption& opt : kBoolOptions)
        ini.writeBool(L(opt.section), L(opt.key), o.*opt.field);
    for (const TextOption& opt : kTextOptions)
        ini.writeString(L(opt.section), L(opt.key), o.*opt.field);
    ini.writeString(QStringLiteral("HTML"), QStringLiteral("HTMLFileExtension"), o.HTMLFileExtension);
    ini.writeString(QStringLiteral("HTML"), QStringLiteral("HTMLEncoding"), o.HTMLEncoding);
    for (int i = 0; i < design.WebSearchItems.Count(); ++i) {
        const TWebSearchItem& item = design.WebSearchItems.GetItem(i);
        const QString section = QStringLiteral("WebSearch_") + item.Name;
        ini.writeBool(section, QStringLiteral("Selected"), item.Selected);
        ini.writeString(section, QStringLiteral("Caption"), item.Caption);
        ini.writeString(section, QStringLiteral("IgnoreItems"), toCommaText(item.IgnoreItems));
    }
    for (int i = 0; i < design.WebSortItems.Count(); ++i) {
        const TWebSortItem& item = design.WebSortItems.GetItem(i);
        const QString section = QStringLiteral("WebSort_") + item.Name;
        ini.writeBool(section, QStringLiteral("Selected"), item.Selected);
        ini.writeString(section, QStringLiteral("Caption"), item.Caption);
    }
    for (const MemoOption& opt : kMemoOptions)
        ini.writeNumberedText(L(opt.section), o.*opt.field);
    for (int i = 0; i < WebStyleCount; ++i)
        WriteStyle(ini, L(kStyleNames[i]), design.Styles[static_cast<size_t>(i)]);
    for (int i = 0; i < WebNavigationCount; ++i)
        WriteNavigationItem(ini, L(kNavigationNames[i]), design.Navigation[static_cast<size_t>(i)]);
    return ini;
}

} // namespace

void SaveWebDesignOptions(const WebDesign& design, const QString& fileName)
{
    webDesignOptionsIni(design).save(fileName);
}

// Gives the INI text followed by the text and memo options once more, untrimmed, so that two
// designs differing just in outer blanks give different results. The length in front marks where a
// text ends even if it contains line breaks: ab is added as a new line with 2:ab, an empty text as
// 0:.
QString WebDesignOptionsText(const WebDesign& design)
{
    QString text = webDesignOptionsIni(design).toText();
    // The file trims what it stores; a build sees the texts as they are.
    for (const TextOption& opt : kTextOptions)
        text += QStringLiteral("\n%1:").arg((design.Options.*opt.field).size()) + design.Options.*opt.field;
    for (const MemoOption& opt : kMemoOptions)
        text += QStringLiteral("\n%1:").arg((design.Options.*opt.field).size()) + design.Options.*opt.field;
    return text;
}

// Takes over the extension alone and leaves every other option as it is. A missing file changes
// nothing; a missing key keeps the present extension, which still goes through the check.
void ReadHTMLFileExtension(WebDesign& design, const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        return;
    const IniFile ini(fileName);
    design.Options.HTMLFileExtension = SafeHTMLFileExtension(
        ini.readString(QStringLiteral("HTML"), QStringLiteral("HTMLFileExtension"), design.Options.HTMLFileExtension));
}

void SetWebDesignPaths(WebDesign& design, const QString& folder)
{
    // Setting the same folder again is a no-op, so file names changed one by one since then
    // survive.
    if (folder == design.WebDesignFolder)
        return;
    QString f = QDir::fromNativeSeparators(folder);
    // Trailing slashes would double up in the names built below. The size test keeps the root
    // folder / from becoming empty; /srv/web// becomes /srv/web.
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    design.WebDesignFolder = f;
    design.WebOptionsFileName = f + QStringLiteral("/weboptions.ini");
    design.WebSearchFilterFileName = f + QStringLiteral("/websearchfilter.vsf");
    design.WebSearchSQLFileName = f + QStringLiteral("/websearchSQL.txt");
    design.WebDesignHTMLCodeFolder = f + QLatin1Char('/') + WebHTMLCodeFolderName;
    design.WebDesignImagesFolder = f + QLatin1Char('/') + WebImagesFolderName;
}

// Writes one CSS rule, with a leading dot on the name if isClass is set and as a plain selector
// otherwise. A blank name throws, since a rule without a selector would spoil the style sheet.
QString StyleToCss(const QString& name, bool isClass, const TCSSStyle& style)
{
    if (name.trimmed().isEmpty())
        throw VornException(QStringLiteral("Cannot create style text. No style name specified."));
    QString body;
    // Empty values are skipped here, so a property that was not set stays out of the rule and the
    // page inherits it.
    auto line = [&](const char* property, const QString& value) {
        if (!value.isEmpty())
            body += QStringLiteral("  ") + L(property) + QStringLiteral(": ") + value + QLatin1Char(';') + kCrLf;
    };
    line("font-family", style.font_family);
    line("font-size", sizeWithUnit(style.font_size, style.font_sizetype));
    line("font-style", style.font_style);
    line("font-weight", style.font_weight);
    line("color", style.color);
    line("background-color", style.background_color);
    // The design stores a local path, but a page needs an address: just the file name is kept,
    // encoded and put behind images_path.
    if (!style.background_image.isEmpty())
        body += QStringLiteral("  background-image: url(") + style.images_path
            + URLEncode(fileNameOf(style.background_image)) + QStringLiteral(");") + kCrLf;
    line("background-repeat", style.background_repeat);
    line("background-attachment", style.background_attachment);
    // Both offsets share one declaration, so 10 and 20 in pixels become 10px 20px.
    if (!style.background_horizontalposition.isEmpty() || !style.background_verticalposition.isEmpty())
        body += QStringLiteral("  background-position: ")
            + sizeWithUnit(style.background_horizontalposition, style.background_horizontalposition_type)
            + QLatin1Char(' ')
            + sizeWithUnit(style.background_verticalposition, style.background_verticalposition_type)
            + QLatin1Char(';') + kCrLf;
    line("text-align", style.text_alignment);
    line("text-decoration", style.text_decoration);
    line("margin-left", style.margin_left);
    line("margin-right", style.margin_right);
    // Custom text goes last because in CSS a later declaration of equal weight wins, so it can
    // override the fields above. It is copied as written and has to bring its own semicolons.
    if (!style.custom.trimmed().isEmpty())
        body += style.custom + kCrLf;
    // A style with nothing set yields an empty string and no empty rule.
    if (body.isEmpty())
        return QString();
    return (isClass ? QStringLiteral(".") : QString()) + name + QStringLiteral(" {") + kCrLf + body
        + QStringLiteral("}") + kCrLf + kCrLf;
}

QString NavigationItemToHtml(const TNavigationItem& item, const QString& className)
{
    // The label is put in as HTML, so its entities show as characters: [&lt;&lt; Previous] appears
    // as [<< Previous].
    QString inner = item.text_label;
    // The picture needs its local file as well as an address for the page. If either is lacking
    // the item falls back to its text, so the link still shows something.
    if (!item.image.isEmpty() && QFileInfo(item.image).isFile() && !item.image_url.isEmpty()) {
        const QString label = attributeValue(item.text_label);
        inner = QStringLiteral("<img src=\"") + attributeValue(item.image_url) + QStringLiteral("\" alt=\"") + label
            + QStringLiteral("\" title=\"") + label + QStringLiteral("\" border=\"0\" />");
    }
    // An address worked out for the page takes precedence over the link entered in the design.
    const QString address = item.link_url.isEmpty() ? item.link : item.link_url;
    return QStringLiteral("<a href=\"") + attributeValue(address) + QStringLiteral("\" class=\"")
        + attributeValue(className) + QStringLiteral("\">") + inner + QStringLiteral("</a>");
}

// Returns false just when the user cancels the question, before anything is written; every failure
// throws. With silent set the question is skipped. The caller's design is unchanged in both cases.
bool ImportWebDesign(WebDesign& design, const QString& fileName, const QString& folder, bool silent)
{
    if (!QFileInfo(fileName).isFile())
        throw VornException(QStringLiteral("Unable to open web design file \"%1\". File does not exist. Select an "
                                           "existing Web Design file in the Web Publishing options.")
                                .arg(fileName));
    if (!silent) {
        const PromptButton answer = AskQuestion(
            QStringLiteral("Import \"%1\" web design? Your current web design will be overwritten. Export it first "
                           "if you want to save it.")
                .arg(fileName),
            PromptOk | PromptCancel, PromptOk, PromptKind::Warning);
        if (answer != PromptOk)
            return false;
    }
    try {
        // Trailing slashes must go before the path is split: for a path ending in a slash
        // QFileInfo reports an empty file name and the folder itself as its parent, and the
        // staging folder would land inside the target.
        QString target = QDir::fromNativeSeparators(folder);
        while (target.size() > 1 && target.endsWith(QLatin1Char('/')))
            target.chop(1);
        const QFileInfo targetInfo(target);
        const QString parent = targetInfo.absolutePath();
        if (!QDir().mkpath(parent))
            throw VornException(QStringLiteral("Unable to create folder \"%1\".").arg(QDir::toNativeSeparators(parent)));
        // Unpack and load beside the old design; it is replaced only when all went well.
        QTemporaryDir staging(parent + QStringLiteral("/.") + targetInfo.fileName() + QStringLiteral("-import-XXXXXX"));
        // Staging lies in the target's own parent so that the final move can be a rename within
        // one file system. QTemporaryDir deletes it when an exception leaves this block.
        if (!staging.isValid())
            throw VornException(QStringLiteral("Unable to create a folder in \"%1\".").arg(QDir::toNativeSeparators(parent)));
        const QString stage = staging.path();
        ExtractArchiveSafely(fileName, stage);

        WebDesign loaded;
        LoadWebDesignOptions(loaded, stage + QStringLiteral("/weboptions.ini"));
        // SetWebDesignPaths does nothing when the folder is unchanged, so the folder is cleared to
        // make it fill in the names. They already describe the final place, though the files are
        // still in staging.
        loaded.WebDesignFolder.clear();
        SetWebDesignPaths(loaded, target);

        // Repoint pictures and templates to the copies inside the design.
        bool changed = false;
        // Looks for the picture by file name alone among the unpacked images. If
        // C:\designs\logo.png is named and logo.png was unpacked, the reference becomes logo.png
        // in the target's image folder. A picture the archive does not hold keeps its reference,
        // as does one that differs from the final path in letter case alone.
        auto repointImage = [&](QString& ref) {
            if (ref.isEmpty())
                return;
            const QString name = fileNameOf(ref);
            const QString staged = stage + QLatin1Char('/') + WebImagesFolderName + QLatin1Char('/') + name;
            const QString finalPath = loaded.WebDesignImagesFolder + QLatin1Char('/') + name;
            if (!name.isEmpty() && QFileInfo(staged).isFile() && ref.compare(finalPath, Qt::CaseInsensitive) != 0) {
                ref = finalPath;
                changed = true;
            }
        };
        repointImage(loaded.style(Style_Category_Default).background_image);
        repointImage(loaded.style(Style_Property_Default).background_image);
        for (int i = 0; i < WebNavigationCount; ++i)
            if (i != Navigation_Category_Bar && i != Navigation_Property_Bar)
                repointImage(loaded.Navigation[static_cast<size_t>(i)].image);
        repointImage(loaded.Options.WebImagesLogoFileName);

        // Template references are taken as written: one from another machine
        // is missing here, and its copy in the design is what it meant.
        const IniFile raw(stage + QStringLiteral("/weboptions.ini"));
        auto repointTemplate = [&](const char* key, QString& ref) {
            const QString written = raw.readString(QStringLiteral("HTML"), L(key));
            if (written.isEmpty())
                return;
            const QString name = fileNameOf(written);
            const QString staged = stage + QLatin1Char('/') + WebHTMLCodeFolderName + QLatin1Char('/') + name;
            const QString finalPath = loaded.WebDesignHTMLCodeFolder + QLatin1Char('/') + name;
            // With no copy in the archive, or with the reference already at its final place, the
            // value that loading left stands.
            if (name.isEmpty() || !QFileInfo(staged).isFile() || written == finalPath)
                return;
            // A file that exists outside the design and equals the packed copy stays the one
            // referred to. If it is missing or differs, the copy inside the design is used.
            if (!QFileInfo(written).isFile() || !sameContent(written, staged)) {
                ref = finalPath;
                changed = true;
            }
        };
        repointTemplate("WebCategoryTemplateFileName", loaded.Options.WebCategoryTemplateFileName);
        repointTemplate("WebPropertyTemplateFileName", loaded.Options.WebPropertyTemplateFileName);

        // Templates load (and upgrade) from the unpacked copy.
        movePaths(loaded, target, stage);
        // The paths have to point into staging for this call, since the new files are not in the
        // target yet.
        LoadTemplates(loaded);
        // Moved back before the save below; otherwise the options file would record the name of a
        // temporary folder.
        movePaths(loaded, stage, target);
        // Saved into staging, ahead of the rename, so the options file arrives in the target
        // together with the files it refers to.
        if (changed)
            SaveWebDesignOptions(loaded, stage + QStringLiteral("/weboptions.ini"));

        // Swap the folders.
        QString backup;
        if (QFileInfo::exists(target)) {
            QTemporaryDir backupName(parent + QStringLiteral("/.") + targetInfo.fileName() + QStringLiteral("-old-XXXXXX"));
            backup = backupName.path();
            backupName.remove();
            if (!QDir().rename(target, backup))
                throw VornException(QStringLiteral("Unable to replace folder \"%1\".").arg(QDir::toNativeSeparators(target)));
        }
        if (!QDir().rename(stage, target)) {
            if (!backup.isEmpty())
                QDir().rename(backup, target);
            throw VornException(QStringLiteral("Unable to replace folder \"%1\".").arg(QDir::toNativeSeparators(target)));
        }
        if (!backup.isEmpty() && !QFile::moveToTrash(backup))
            QDir(backup).removeRecursively();
        // Assigned last, so an exception from any step above leaves the caller's design as it was.
        design = loaded;
    } catch (const VornException& e) {
        // The archive's name goes in front of the reason, and the exception's class name is kept
        // because the rethrown exception hides the original one.
        throw VornException(QStringLiteral("Unable to load web design file \"%1\".\r\n%2: %3")
                                .arg(fileName, e.className(), e.message()));
    } catch (const std::exception& e) {
        throw VornException(QStringLiteral("Unable to load web design file \"%1\".\r\nException: %2")
                                .arg(fileName, QString::fromUtf8(e.what())));
    }
    return true;
}

// Changes the search filter of an unpacked design. The filter is stored twice, as a definition and
// as SQL, and both files must be there because they are renamed together. False means that nothing
// was written.
bool RenameValueInDesignFolder(const QString& folder, const QString& table, const QString& column,
                               const QString& oldName, const QString& newName)
{
    const QString filterFile = folder + QStringLiteral("/websearchfilter.vsf");
    const QString sqlFile = folder + QStringLiteral("/websearchSQL.txt");
    if (oldName == newName || !QFileInfo(filterFile).isFile() || !QFileInfo(sqlFile).isFile())
        return false;
    StoredQuery filter{LoadQueryDefinitionFile(filterFile), LoadTextFile(sqlFile).trimmed()};
    // The files are saved only after the rename reports a change, so an unaffected filter is not
    // rewritten.
    if (!RenameValueInStoredQuery(filter, table, column, oldName, newName))
        return false;
    SaveQueryDefinitionFile(filterFile, filter.definition);
    SaveTextFile(sqlFile, filter.sql, true);
    return true;
}

// Unpacks the archive, renames the value in it and packs it again. False means there was nothing
// to change and the archive is as it was; failures throw. Both digest pointers may be null, and
// then the MD5 is not computed.
bool RenameValueInDesignFile(const QString& fileName, const QString& table, const QString& column,
                             const QString& oldName, const QString& newName, QString* digestBefore, QString* digestAfter)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile() || oldName == newName)
        return false;
    const QString target = QFileInfo(fileName).absoluteFilePath();
    // Held until the function returns, so the reading, the repacking and the replacement happen
    // under one lock.
    const FileLock lock = LockWebFile(target);
    // Asked again because the file may have gone while the lock was being waited for.
    if (!QFileInfo(target).isFile())
        return false;
    QTemporaryDir staging(WebUserTempRoot() + QStringLiteral("/webdesignrename-XXXXXX"));
    if (!staging.isValid())
        throw VornException(QStringLiteral("Unable to create a temporary folder."));
    // Taken under the lock, from the same file that is unpacked next.
    const QString before = digestBefore ? MD5OfFile(target) : QString();
    ExtractArchiveSafely(target, staging.path());
    if (!RenameValueInDesignFolder(staging.path(), table, column, oldName, newName))
        return false;
    // Packed beside the file and renamed over it: a reader sees the old design or the new one.
    const QString temporary = SaveTempFileName(target);
    // A half-written archive must not stay beside the real one, so it is removed whatever was
    // thrown, and the exception passes on unchanged.
    try {
        ZipFolderTree(staging.path(), temporary, 1);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    // Computed on the temporary file before the rename, so it describes exactly the bytes that
    // take the final name and not a later state of that file.
    const QString after = digestAfter ? MD5OfFile(temporary) : QString();
    // The C function is used because QFile::rename refuses to overwrite, while a POSIX rename
    // replaces an existing file in one step.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        throw VornException(QStringLiteral("Unable to save web design file \"%1\".").arg(fileName));
    }
    // Both outputs are set after the replacement has succeeded, so a caller does not receive
    // digests for a save that failed or was not needed.
    if (digestBefore)
        *digestBefore = before;
    if (digestAfter)
        *digestAfter = after;
    return true;
}
