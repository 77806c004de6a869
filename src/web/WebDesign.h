#pragma once
// A web design: options, text styles, navigation items, search and sort
// items, templates and the design's folder paths. The generator, the design
// editor and the quick view each hold their own WebDesign; CurrentWebDesign()
// is the one the web design settings of the program refer to.

#include <QString>
#include <array>

#include "Globals.h"
#include "HTMLTemplates.h"
#include "WebSearchItems.h"

class IniFile;

// One text style of a design, written as a CSS rule.
struct TCSSStyle {
    QString images_path;
    QString font_family;
    QString font_size;
    QString font_sizetype;
    QString font_style;
    QString font_weight;
    QString color;
    QString background_color;
    QString background_image;
    QString background_repeat;
    QString background_attachment;
    QString background_horizontalposition;
    QString background_horizontalposition_type;
    QString background_verticalposition;
    QString background_verticalposition_type;
    QString text_alignment;
    QString text_decoration;
    QString margin_left;
    QString margin_right;
    QString custom;
    bool operator==(const TCSSStyle&) const = default;
};

// One link of a page's navigation bar.
struct TNavigationItem {
    QString image;         // picture file; empty for a text link
    QString image_url;     // set while a page is generated
    QString link;          // stored target address
    QString link_url;      // computed page address; wins over link
    QString link_target;
    QString text_label;
    bool selected = true;
    bool is_home = false;  // kind flags, not stored
    bool is_bar = false;
    bool operator==(const TNavigationItem&) const = default;
};

// Style sections, in the order of the options file.
enum TWebStyleIndex {
    Style_Agency_Name,
    Style_Agency_Slogan,
    Style_Agency_Disclaimer,
    Style_MainBranch_Details,
    Style_MainBranch_Email,
    Style_MainBranch_Website,
    Style_Category_Default,
    Style_Category_Link,
    Style_Category_VLink,
    Style_Category_ALink,
    Style_Category_Headline,
    Style_Category_SectionHeader,
    Style_Category_Name,
    Style_Category_Introduction,
    Style_Category_CrumbTrail,
    Style_Category_Navigation,
    Style_Category_SubCat_Headline,
    Style_Category_SubCat_Name,
    Style_Category_SubCat_Introduction,
    Style_Category_Property_Caption,
    Style_Category_Property_Description,
    Style_Category_Property_Status,
    Style_Category_Property_Price,
    Style_Category_Property_ID,
    Style_Category_Property_Fact_Label,
    Style_Category_Property_Fact,
    Style_Property_Default,
    Style_Property_Link,
    Style_Property_vLink,
    Style_Property_aLink,
    Style_Property_PageHeadline,
    Style_Property_SectionHeader,
    Style_Property_FeaturesHeading,
    Style_Property_Feature,
    Style_Property_Navigation,
    Style_Property_CrumbTrail,
    Style_Property_Caption,
    Style_Property_Description,
    Style_Property_Status,
    Style_Property_Price,
    Style_Property_ID,
    Style_Property_ImageCaption,
    Style_Property_RoomType,
    Style_Property_FactLabel,
    Style_Property_Fact,
    Style_Search_Label,
    Style_Search_Field,
    Style_Search_Button,
    WebStyleCount
};

enum TWebNavigationIndex {
    Navigation_Category_Search,
    Navigation_Category_Home,
    Navigation_Category_TopCategory,
    Navigation_Category_First,
    Navigation_Category_Previous,
    Navigation_Category_Next,
    Navigation_Category_Last,
    Navigation_Category_Bar,
    Navigation_Property_Search,
    Navigation_Property_Home,
    Navigation_Property_Category,
    Navigation_Property_TopCategory,
    Navigation_Property_First,
    Navigation_Property_Previous,
    Navigation_Property_Next,
    Navigation_Property_Last,
    Navigation_Property_Bar,
    WebNavigationCount
};

QString WebStyleName(TWebStyleIndex index);            // its INI section
QString WebNavigationName(TWebNavigationIndex index);  // its INI section

// WebImagesFolderName ("vorn_images") is the folder of the design's pictures inside its working folder.
inline const QString WebHTMLCodeFolderName = QStringLiteral("Vorn HTML Code");
inline const QString DefaultHomeLink = QStringLiteral("https://www.example.com/");

// Every key of weboptions.ini outside the style, navigation and search sections.
struct TWebDesignOptions {
    int WebDesignFileVersion = 0;
    // category
    int WebCategoryPageAlign = 0;
    int PropertyTableColumnCount = 2;
    int PropertyTableRowCount = 3;
    int PropertyTableBorderWidth = 1;
    int PropertyTableCellPadding = 5;
    int PropertyTableCellSpacing = 0;
    QString PropertyTableBorderColor = QStringLiteral("#000000");
    QString PropertyTableWidth;
    int PropertyTableCellAlign = 0;
    // property
    int WebPropertyPageAlign = 0;
    bool PropertyAddNavigation = true;
    // images
    int ThumbnailMaxWidth = 100;
    int ThumbnailMaxHeight = 100;
    int DefaultImageMaxWidth = 300;
    int DefaultImageMaxHeight = 300;
    bool IncludeDefaultImageInImageTable = false;
    int ImageMaxWidth = 150;
    int ImageMaxHeight = 150;
    bool GenerateFullSizeImages = true;
    int FullSizeImageMaxWidth = 500;
    int FullSizeImageMaxHeight = 500;
    int ImageTableColumnCount = 3;
    int ImageTableBorderWidth = 0;
    int ImageTableCellPadding = 0;
    QString ImageTableWidth;
    QString ImageTableBorderColor = QStringLiteral("#000000");
    int ImageTableCellAlign = 0;
    // HTML
    QString HTMLFileExtension = QStringLiteral("html");
    QString HTMLEncoding = QStringLiteral("utf-8");
    int WebJPEGQuality = 85;
    bool WebImagesAddLogo = false;
    QString WebImagesLogoFileName;
    int WebImagesLogoPosition = 1;
    bool WebWatermarkLogo = false;
    bool WebAddLinkToVornWebsite = true;
    bool WebCategoryAddAgencyInfo = true;
    bool WebCategoryAddMainBranchInfo = true;
    bool WebCategoryAddDisclaimer = true;
    bool WebPropertyAddAgencyInfo = true;
    bool WebPropertyAddDisclaimer = true;
    bool WebPropertyAddMainBranchInfo = true;
    bool WebAgencyShowName = true;
    bool WebAgencyShowSlogan = true;
    int WebAgencyLogoWidth = 100;
    int WebAgencyLogoHeight = 100;
    QString WebLabelNoProperties = QStringLiteral("This category contains no properties");
    QString WebCategoryTemplateFileName;
    QString WebPropertyTemplateFileName;
    bool WebSearchAdd = false;
    QString WebSearchPageHeader = QStringLiteral("Search Properties");
    QString WebSearchResultsPageHeader = QStringLiteral("Search Results");
    QString WebSearchResultsPageNoProperties = QStringLiteral("No properties found.");
    QString WebSearchButtonCaption = QStringLiteral("Search");
    QString WebSearchClearButtonCaption = QStringLiteral("Clear");
    bool WebSearchAddSorting = true;
    QString WebSearchSortControlLabel = QStringLiteral("Sort by");
    // multi-line texts
    QString WebSearchPageIntroduction;
    QString WebSearchResultsPageIntroduction;
    QString WebCategoryCustomHTMLHead;
    QString WebCategoryCustomHTMLTop;
    QString WebCategoryCustomHTMLBottom;
    QString WebPropertyCustomHTMLHead;
    QString WebPropertyCustomHTMLTop;
    QString WebPropertyCustomHTMLBottom;

    bool operator==(const TWebDesignOptions&) const = default;
};

class WebDesign {
public:
    WebDesign();

    TWebDesignOptions Options;
    std::array<TCSSStyle, WebStyleCount> Styles;
    std::array<TNavigationItem, WebNavigationCount> Navigation;
    TWebSearchItems WebSearchItems;
    TWebSortItems WebSortItems;
    TWebTemplates Templates;

    // Paths (SetWebDesignPaths).
    QString WebDesignFolder;
    QString WebOptionsFileName;
    QString WebSearchFilterFileName;
    QString WebSearchSQLFileName;
    QString WebDesignHTMLCodeFolder;
    QString WebDesignImagesFolder;

    TCSSStyle& style(TWebStyleIndex i) { return Styles[static_cast<size_t>(i)]; }
    const TCSSStyle& style(TWebStyleIndex i) const { return Styles[static_cast<size_t>(i)]; }
    TNavigationItem& navigation(TWebNavigationIndex i) { return Navigation[static_cast<size_t>(i)]; }
    const TNavigationItem& navigation(TWebNavigationIndex i) const { return Navigation[static_cast<size_t>(i)]; }
    // Columns x rows of the category listing table (never below 1).
    int PropertiesPerPage() const;
};

// The design the program's web design settings refer to.
WebDesign& CurrentWebDesign();

void SetDefaultWebDesignOptions(WebDesign& design);
void LoadWebDesignOptions(WebDesign& design, const QString& fileName);
// Rewrites the whole file; raises on failure.
void SaveWebDesignOptions(const WebDesign& design, const QString& fileName);
// Every option, style, navigation and search item as one text: two designs
// that build alike give the same text (the site build's record of its inputs).
QString WebDesignOptionsText(const WebDesign& design);
void ReadHTMLFileExtension(WebDesign& design, const QString& fileName);
void SetWebDesignPaths(WebDesign& design, const QString& folder);
// Unpacks a ".vwd" into folder and makes it the design; the old folder stays
// as it was when anything fails. False when the user cancelled.
bool ImportWebDesign(WebDesign& design, const QString& fileName, const QString& folder, bool silent);

// A branch or lookup value renamed: the design file's web search filter is
// made to choose by newName wherever it chose by oldName (see
// RenameValueInStoredQuery; a filter whose SQL is not the one its definition
// makes stays as it is). The file is replaced in one step, under the lock of
// the file (LockWebFile), and only when the filter changed. Returns whether it
// did; digestBefore and digestAfter then hold the file's digest before and
// after, both taken under the lock.
bool RenameValueInDesignFile(const QString& fileName, const QString& table, const QString& column,
                             const QString& oldName, const QString& newName, QString* digestBefore = nullptr,
                             QString* digestAfter = nullptr);
// The same in a design unpacked in folder (the one a design editor works on);
// whether its filter changed.
bool RenameValueInDesignFolder(const QString& folder, const QString& table, const QString& column,
                               const QString& oldName, const QString& newName);

void ClearStyle(TCSSStyle& style);
QString StyleToCss(const QString& name, bool isClass, const TCSSStyle& style);
void ReadStyle(const IniFile& ini, const QString& section, TCSSStyle& style);
void WriteStyle(IniFile& ini, const QString& section, const TCSSStyle& style);
void ClearNavigationItem(TNavigationItem& item);
QString NavigationItemToHtml(const TNavigationItem& item, const QString& className);
void ReadNavigationItem(const IniFile& ini, const QString& section, TNavigationItem& item);
void WriteNavigationItem(IniFile& ini, const QString& section, const TNavigationItem& item);

// The range a design number is clamped to when it loads, which its editor keeps too.
bool WebDesignIntRange(int TWebDesignOptions::*field, int& minimum, int& maximum);

// 1 to 10 letters and digits; anything else gives "html".
QString SafeHTMLFileExtension(const QString& extension);
