// Category listing pages, the properties table and the two style sheets.

#include "WebSiteGenerator.h"

#include "HTMLUtils.h"
#include "SitePictures.h"
#include "PropertyImages.h"
#include "QVStrings.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "VornException.h"
#include "WebCategories.h"
#include "WebDesign.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// Line end for the generated CSS and head lines, the same whichever platform the generator runs
// on.
const QString CRLF = QStringLiteral("\r\n");

// Takes the style by value, so the caller's design keeps its background and only the returned copy
// loses it. styleSheet uses this to give tables the page's default text style without painting the
// body's background a second time inside each table.
TCSSStyle stripBackground(TCSSStyle style)
{
    style.background_color.clear();
    style.background_image.clear();
    style.background_repeat.clear();
    style.background_attachment.clear();
    style.background_horizontalposition.clear();
    style.background_horizontalposition_type.clear();
    style.background_verticalposition.clear();
    style.background_verticalposition_type.clear();
    return style;
}

// Shared pictures are a nicety; a failed copy does not stop the build.
template <typename Copy>
void copyIfPresent(const QString& source, const QString& dest, Copy copy)
{
    // Only a VornException is swallowed here. Anything else the copy throws still reaches the
    // caller, and a source that is missing or is a folder is passed over without a copy.
    try {
        if (QFileInfo(source).isFile())
            copy(source, dest);
    } catch (const VornException&) {
    }
}

} // namespace

// Builds the border rules for the properties table (true) or the images table (false): one rule
// for the table and one for its cells, sharing the same border text. With width 1 and colour
// "#ccc" both carry "border: solid 1px #ccc;".
QString TWebSiteGenerator::tableRules(bool properties) const
{
    const TWebDesignOptions& o = design_.Options;
    const int w = properties ? o.PropertyTableBorderWidth : o.ImageTableBorderWidth;
    const QString colour = properties ? o.PropertyTableBorderColor : o.ImageTableBorderColor;
    // No border means no rules at all, for the table or its cells; the caller simply appends an
    // empty string.
    if (w <= 0)
        return QString();
    const QString border = QStringLiteral("border: solid ") + QString::number(w) + QStringLiteral("px ") + colour + QLatin1Char(';');
    QString body = QStringLiteral("  ") + border + CRLF + QStringLiteral("  border-collapse: collapse;") + CRLF;
    // CSS ignores the spacing between cells once borders collapse. With spacing set, the collapse
    // rule is therefore dropped and the table's own border hidden, which leaves a separate border
    // around each cell. The images table keeps the collapsed form whatever the spacing.
    if (properties && o.PropertyTableCellSpacing > 0)
        body = QStringLiteral("  border: hidden;") + CRLF;
    const QString table = properties ? QStringLiteral("table.properties_table") : QStringLiteral("table.images_table");
    const QString cell = properties ? QStringLiteral("td.properties_table_cell") : QStringLiteral("td.images_table_cell");
    return table + CRLF + QLatin1Char('{') + CRLF + body + QLatin1Char('}') + CRLF + CRLF + cell + CRLF + QLatin1Char('{')
        + CRLF + QStringLiteral("  ") + border + CRLF + QLatin1Char('}') + CRLF + CRLF;
}

// Joins the rules for the category pages (true) or the property pages (false) in a fixed order.
// The class names are the ones the templates refer to, so renaming one here leaves the markup that
// uses it unstyled. CreateStyleSheets stores the result and writes it out.
QString TWebSiteGenerator::styleSheet(bool category) const
{
    const TWebDesignOptions& o = design_.Options;
    QString css;
    // The helpers append to css by reference, so the order of the calls below is the order of the
    // rules in the sheet. cls and tag differ in the flag that tells StyleToCss whether the name is
    // a class or an element.
    auto cls = [&](const char* name, TWebStyleIndex s) { css += StyleToCss(QLatin1String(name), true, design_.style(s)); };
    auto tag = [&](const char* name, const TCSSStyle& s) { css += StyleToCss(QLatin1String(name), false, s); };
    // Kept apart because both sheets can carry the agency block, each under its own option.
    auto agency = [&] {
        cls("agency_name", Style_Agency_Name);
        cls("agency_slogan", Style_Agency_Slogan);
        cls("mainbranch_details", Style_MainBranch_Details);
        cls("mainbranch_email", Style_MainBranch_Email);
        cls("mainbranch_website", Style_MainBranch_Website);
    };
    if (category) {
        if (o.WebCategoryAddAgencyInfo)
            agency();
        if (o.WebCategoryAddDisclaimer)
            cls("agency_disclaimer", Style_Agency_Disclaimer);
        tag("body", design_.style(Style_Category_Default));
        tag("table", stripBackground(design_.style(Style_Category_Default)));
        // The order link, visited, active matters: the three selectors weigh the same in CSS, so
        // the later one wins, and a pressed link shows its active style only when that rule comes
        // last.
        tag("a:link", design_.style(Style_Category_Link));
        tag("a:visited", design_.style(Style_Category_VLink));
        tag("a:active", design_.style(Style_Category_ALink));
        const std::pair<const char*, TWebStyleIndex> classes[] = {
            {"category_headline", Style_Category_Headline},
            {"category_sectionheader", Style_Category_SectionHeader},
            {"category_name", Style_Category_Name},
            {"category_introduction", Style_Category_Introduction},
            {"category_navigation", Style_Category_Navigation},
            {"category_crumbtrail", Style_Category_CrumbTrail},
            {"category_subcat_headline", Style_Category_SubCat_Headline},
            {"category_subcat_name", Style_Category_SubCat_Name},
            {"category_subcat_introduction", Style_Category_SubCat_Introduction},
            {"category_property_caption", Style_Category_Property_Caption},
            {"category_property_description", Style_Category_Property_Description},
            {"category_property_status", Style_Category_Property_Status},
            {"category_property_price", Style_Category_Property_Price},
            {"category_property_ID", Style_Category_Property_ID},
            {"category_property_factlabel", Style_Category_Property_Fact_Label},
            {"category_property_fact", Style_Category_Property_Fact},
        };
        for (const auto& [name, s] : classes)
            cls(name, s);
        css += tableRules(true);
        // The search form's classes go into the category sheet alone; the property sheet has no
        // counterpart.
        if (o.WebSearchAdd) {
            cls("search_label", Style_Search_Label);
            cls("search_field", Style_Search_Field);
            cls("search_button", Style_Search_Button);
        }
    } else {
        tag("body", design_.style(Style_Property_Default));
        tag("table", stripBackground(design_.style(Style_Property_Default)));
        tag("a:link", design_.style(Style_Property_Link));
        tag("a:visited", design_.style(Style_Property_vLink));
        tag("a:active", design_.style(Style_Property_aLink));
        const std::pair<const char*, TWebStyleIndex> classes[] = {
            {"property_pageheadline", Style_Property_PageHeadline},
            {"property_sectionheader", Style_Property_SectionHeader},
            {"property_featuresheading", Style_Property_FeaturesHeading},
            {"property_feature", Style_Property_Feature},
            {"property_navigation", Style_Property_Navigation},
            {"property_crumbtrail", Style_Property_CrumbTrail},
            {"property_caption", Style_Property_Caption},
            {"property_description", Style_Property_Description},
            {"property_status", Style_Property_Status},
            {"property_price", Style_Property_Price},
            {"property_ID", Style_Property_ID},
            {"property_ImageCaption", Style_Property_ImageCaption},
            {"property_RoomType", Style_Property_RoomType},
            {"property_factlabel", Style_Property_FactLabel},
            {"property_fact", Style_Property_Fact},
        };
        for (const auto& [name, s] : classes)
            cls(name, s);
        css += tableRules(false);
        if (o.WebPropertyAddAgencyInfo)
            agency();
        if (o.WebPropertyAddDisclaimer)
            cls("agency_disclaimer", Style_Agency_Disclaimer);
    }
    // Trimming lets a sheet without rules come out truly empty. CreateStyleSheets and CategoryHead
    // test for that to decide whether a file is written and whether a page links to it.
    return css.trimmed();
}

// Copies the background picture of one style into the site's picture folder, under its bare file
// name. A style without a picture, or one whose file is not found, is passed over silently.
void TWebSiteGenerator::copyStyleBackground(int styleIndex)
{
    const TCSSStyle& s = design_.style(static_cast<TWebStyleIndex>(styleIndex));
    if (s.background_image.isEmpty())
        return;
    QString source = s.background_image;
    // A relative path is reduced to its file name and looked up in the design's picture folder:
    // "pics/bg.png" becomes that folder plus "bg.png". An absolute path is used as it stands, and
    // so is a relative one when the design names no picture folder.
    if (!QFileInfo(source).isAbsolute() && !design_.WebDesignImagesFolder.isEmpty())
        source = IncludeTrailingSlash(design_.WebDesignImagesFolder) + QFileInfo(source).fileName();
    if (!QFileInfo(source).isFile())
        return;
    // The folder has to exist before the copy, since this may be the first picture the build puts
    // there.
    QDir().mkpath(output_ + WebImagesFolderName);
    copyIfPresent(source, output_ + WebImagesFolderName + QLatin1Char('/') + QFileInfo(source).fileName(),
                  [this](const QString& from, const QString& to) { copyGenerated(from, to); });
    NoteGenerated(output_ + WebImagesFolderName + QLatin1Char('/') + QFileInfo(source).fileName());
}

// Builds and saves both sheets along with the background pictures of their default styles. It has
// to run before the pages are made, because CategoryHead links the category sheet only when its
// text, set here, is not empty.
void TWebSiteGenerator::CreateStyleSheets()
{
    CategoryStyleSheetText = styleSheet(true);
    const QString categoryFile = output_ + QStringLiteral("vorn_category.css");
    // When the design no longer yields any rules, the sheet left by an earlier build is deleted
    // instead of being kept with outdated styles.
    if (!CategoryStyleSheetText.isEmpty())
        SaveWebPage(categoryFile, CategoryStyleSheetText);
    else if (QFileInfo(categoryFile).isFile())
        QFile::remove(categoryFile);
    copyStyleBackground(Style_Category_Default);

    PropertyStyleSheetText = styleSheet(false);
    const QString propertyFile = output_ + QStringLiteral("vorn_property.css");
    if (!PropertyStyleSheetText.isEmpty())
        SaveWebPage(propertyFile, PropertyStyleSheetText);
    else if (QFileInfo(propertyFile).isFile())
        QFile::remove(propertyFile);
    copyStyleBackground(Style_Property_Default);
}

// Brings the pictures shared by many pages into the site: the navigation buttons, the agency logo
// and, when full size images are wanted, the Slimbox files. Buttons are optional and a failed copy
// is ignored, while a missing Slimbox file stops the build.
void TWebSiteGenerator::CopySlimboxFiles()
{
    const QString images = output_ + WebImagesFolderName + QLatin1Char('/');
    for (int i = 0; i < WebNavigationCount; ++i) {
        const TNavigationItem& item = design_.navigation(static_cast<TWebNavigationIndex>(i));
        // The two bar entries are skipped because they switch the crumb trail on or off and are no
        // buttons; the category one is read that way in categoryPage. Unselected buttons and those
        // without an existing picture need no copy either.
        if (i == Navigation_Category_Bar || i == Navigation_Property_Bar || !item.selected || item.image.isEmpty()
            || !QFileInfo(item.image).isFile())
            continue;
        QDir().mkpath(images);
        // The target is the folder plus the bare file name, and navigationItem builds the
        // picture's address the same way. Change one and the other must follow, or the pages point
        // at a picture that is not there.
        copyIfPresent(item.image, images + QFileInfo(item.image).fileName(),
                      [this](const QString& from, const QString& to) { copyGenerated(from, to); });
        NoteGenerated(images + QFileInfo(item.image).fileName());
    }
    if (!AgencyLogoFile.isEmpty() && QFileInfo(AgencyLogoFile).isFile() && !HTMLOnly) {
        QDir().mkpath(images);
        const QString dest = images + AgencyLogoWebFileName();
        const QFileInfo logo(AgencyLogoFile);
        // The key names everything the resized logo depends on: source path, size, time of change
        // and the box it is fitted into, for example
        // "agency|/a/logo.png|5120|1700000000000|200x80". A change in one of these gives another
        // key and so a new resize.
        const QString key = QStringLiteral("agency|") + logo.absoluteFilePath() + QLatin1Char('|')
            + QString::number(logo.size()) + QLatin1Char('|') + QString::number(logo.lastModified().toMSecsSinceEpoch())
            + QLatin1Char('|') + QString::number(design_.Options.WebAgencyLogoWidth) + QLatin1Char('x')
            + QString::number(design_.Options.WebAgencyLogoHeight);
        // Resized again only when the logo or its box changed. The page list
        // vouches for the manifest entry it had, as for the pages' pictures.
        agencyLogoEntry_ = dest.mid(output_.size()).toUtf8() + '\t' + key.toUtf8();
        // The quick way out: the manifest is not even loaded when the page list vouches for it,
        // the entry is the same as the vouched one and the resized file is still on disk. If one
        // of these fails, the manifest is loaded and its key compared.
        if (!manifestVouched_ || manifestLoaded_ || agencyLogoEntry_ != vouchedAgencyLogoEntry_ || !QFileInfo(dest).isFile()) {
            ensureManifest();
            const auto known = manifest_.find(dest.mid(output_.size()));
            // A matching key alone is not enough. The output may have been deleted by hand since
            // the last build, so the file itself must be there too.
            if (known == manifest_.end() || known->key != key.toUtf8() || !QFileInfo(dest).isFile()) {
                SitePictures().resizeFile(AgencyLogoFile, dest, design_.Options.WebAgencyLogoWidth,
                                          design_.Options.WebAgencyLogoHeight, 85);
                ++decoded_;
                ++written_;
            }
            // Set whether or not the logo was resized, so the manifest holds an entry for it after
            // either path.
            setManifestEntry(dest.mid(output_.size()), key);
        }
        // Noted on each path through this block, including the one that did no work, because the
        // logo belongs to the site even when it was left untouched.
        NoteGenerated(dest);
    }
    if (design_.Options.GenerateFullSizeImages) {
        const QString folder = IncludeTrailingSlash(SystemPublishingFolder) + QStringLiteral("Slimbox/");
        QDir().mkpath(images);
        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        // A missing folder lists as empty, just like one without files. Both count as a failure
        // here, as the full size pictures were asked for and need these files.
        if (files.isEmpty())
            throw VornException(QStringLiteral("Unable to copy Slimbox file ") + folder + QStringLiteral(" to ") + images);
        for (const QString& name : files) {
            try {
                copyGenerated(folder + name, images + name);
                NoteGenerated(images + name);
            } catch (const VornException&) {
                // Thrown anew so that the message names both the source and the destination of the
                // file that failed.
                throw VornException(QStringLiteral("Unable to copy Slimbox file ") + folder + name + QStringLiteral(" to ")
                                    + images + name);
            }
        }
    }
}

// Makes the listing pages of the current category in ascending order. All pages share one cursor
// on the property list: it is put on the first property here, and each page leaves it where the
// next one begins. Making pages out of order, or making one without moving the cursor, would put
// the wrong properties on those that follow.
void TWebSiteGenerator::CreateCategoryPages()
{
    TWebCategory* c = categories_->Current();
    categories_->OpenProperties();
    categories_->FirstProperty();
    const int pages = categories_->PageCount(c);
    deferPictures_ = true;
    // The guard resets the flag on the way out even when a page throws, so later work does not
    // inherit it.
    const auto undefer = qScopeGuard([this] { deferPictures_ = false; });
    for (int page = 1; page <= pages; ++page)
        createCategoryPage(page);
}

// Gives the numbers, counted from 1, of the first and last property on a page. With 2 columns, 5
// rows and 23 properties, page 1 shows 1 to 10 and page 3 shows 21 to 23. Settings of zero or less
// count as one. A first above last means the page shows nothing, as with an empty category, which
// gives 1 and 0.
std::pair<int, int> TWebSiteGenerator::listPageShows(int page) const
{
    const int perPage = std::max(1, design_.Options.PropertyTableColumnCount)
        * std::max(1, design_.Options.PropertyTableRowCount);
    return {(page - 1) * perPage + 1, std::min(page * perPage, categories_->Current()->PropertyCount)};
}

int TWebSiteGenerator::listPageStart(int page) const
{
    // Each page before it moved the list on by the properties it shows.
    if (categories_->Current()->PropertyCount <= 0)
        return 0;
    // Position in the list counted from 0, so page 3 of the example above starts at 20. It is
    // capped at the number of rows, since the list may hold fewer than PropertyCount says.
    return std::min(listPageShows(page).first - 1, categories_->PropertyRowCount());
}

// Reports progress for a page without going through its table. A page that was skipped (made
// false) gets one report with its first property; a page that was made gets one for each property,
// and only then is start used, to stop where the rows run out.
void TWebSiteGenerator::reportListPage(int page, int start, bool made)
{
    if (!Progress)
        return;
    const TWebCategory* c = categories_->Current();
    const auto [first, last] = listPageShows(page);
    if (c->PropertyCount <= 0 || first > last)
        return;
    // The cut at 56 characters comes before the numbers are added, so a long category name loses
    // its end but the page and property numbers stay visible.
    const QString text = (c->Name + QStringLiteral(" page ")).left(56) + QString::number(page) + QLatin1Char('.');
    if (!made) {
        ReportProgress(categories_->CurrentIndex, first, true, text + QString::number(first));
        return;
    }
    // One for each property of its table, as CreatePropertiesTable reports them.
    for (int n = first; n <= last && start + (n - first) < categories_->PropertyRowCount(); ++n)
        ReportProgress(categories_->CurrentIndex, n, true, text + QString::number(n));
}

// Makes one page or skips it when nothing it depends on has changed. With skipping switched off
// the page is built and saved without a digest or a record.
void TWebSiteGenerator::createCategoryPage(int page)
{
    TWebCategory* c = categories_->Current();
    const QString path = categories_->CategoryPagePath(c, page);
    PageFinish finish;
    if (!skipPages_) {
        const QString text = categoryPage(page, &finish);
        SaveWebPage(path, text, std::move(finish));
        return;
    }
    // Worked out before the cursor moves, because it has to describe the page from the position at
    // which it would be made.
    const QByteArray digest = categoryPageDigest(page, path);
    if (skipUnchangedPage(path, digest)) {
        // Where making the page would have left the list.
        const auto [first, last] = listPageShows(page);
        reportListPage(page, categories_->PropertyRecNo() - 1, false);
        // A skipped page must still move the cursor past its properties. Without this, skipping
        // page 1 of the example would let page 2 start again at property 1.
        if (c->PropertyCount > 0 && first <= last)
            categories_->SkipProperties(last - first + 1);
        return;
    }
    // The record is opened before the page is built and closed after it is handed over for saving,
    // so what happens in between can be attributed to this page and stored with its digest.
    beginPageRecord();
    const QString text = categoryPage(page, &finish);
    SaveWebPage(path, text, std::move(finish));
    endPageRecord(path, digest);
}

// Puts the encoding, the style sheet link and the design's own head text, in that order, into the
// page's head. The custom text comes after the link, so at equal weight its CSS rules win over
// those of the sheet.
QString TWebSiteGenerator::CategoryHead(const QString& text) const
{
    QString head;
    const QString encoding = design_.Options.HTMLEncoding;
    if (!encoding.isEmpty())
        head += QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + encoding
            + QStringLiteral("\" />") + CRLF;
    // The address is the bare file name that CreateStyleSheets writes; the two must stay the same.
    // No link is written when there is no sheet.
    if (!CategoryStyleSheetText.isEmpty())
        head += QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"vorn_category.css\" />") + CRLF;
    if (!design_.Options.WebCategoryCustomHTMLHead.isEmpty())
        head += design_.Options.WebCategoryCustomHTMLHead + CRLF;
    return InsertIntoHead(text, head, QStringLiteral("{category.head}"));
}

QString TWebSiteGenerator::CreateCategoryPage(int page)
{
    // Without a finish to fill, categoryPage runs its last passes at once and the caller gets the
    // complete page.
    return categoryPage(page, nullptr);
}

// Fills the category template. With a finish given, the returned text is still incomplete and the
// remaining passes are handed back through it, to be applied before the page is written. A search
// page returns early, complete, and leaves finish untouched.
QString TWebSiteGenerator::categoryPage(int page, PageFinish* finish)
{
    const TWebCategory* c = categories_->Current();
    QString text = CategoryHead(design_.Templates.PreparedCategoryTemplate);
    text = ReplaceTextAll(text, QStringLiteral("{category.propertycount}"), QString::number(c->PropertyCount));
    text = ReplaceTextAll(text, QStringLiteral("{category.propertytotalcount}"),
                                QString::number(c->TotalPropertyCount()));
    // On a search page these three tags stay in the text.
    if (!c->IsSearch) {
        text = ReplaceTextAll(text, QStringLiteral("{category.headline}"), LineBreaksToHTML(c->Headline, true));
        text = ReplaceTextAll(text, QStringLiteral("{category.introduction}"), LineBreaksToHTML(c->Introduction, true));
        text = ReplaceTextAll(text, QStringLiteral("{category.name}"), c->Name);
    }
    if (design_.navigation(Navigation_Category_Bar).selected)
        text = ReplaceTextAll(text, QStringLiteral("{category.crumbtrail}"), categories_->CrumbTrail(false));
    else
        text = RemoveTemplateBlock(text, QStringLiteral("Crumbtrail"));
    if (c->IsSearch) {
        text = RemoveTemplateBlock(text, QStringLiteral("SubCategories"));
        // Once search pages exist the navigation is filled in with -1, which yields tags for the
        // search script in place of real addresses. Until then the whole block is taken out.
        if (c->SearchPagesDone)
            text = CategoryNavigation(text, -1);
        else
            text = RemoveTemplateBlock(text, QStringLiteral("Navigation"));
        return ReplaceTextAll(text, QStringLiteral("{topcategory.name}"), categories_->TopCategoryName());
    }
    // The passes from the navigation on need only these values from the
    // tree: a saved page goes through them on the page writer's thread.
    const CategoryLinks links = categoryLinks(page);
    // These calls read and move the shared category and property cursors, so they run here and not
    // in the deferred part, by which time the cursors may stand on another page.
    const QString s = SubCategoriesHTML();
    const QString t = CreatePropertiesTable(page);
    const QString topCategory = categories_->TopCategoryName();
    // The values are captured by copy, since the locals are gone when a deferred pass runs. The
    // generator itself is captured by pointer and has to outlive the pass.
    PageFinish rest = [this, links, s, t, topCategory](QString text) {
        text = applyCategoryNavigation(text, links);
        if (s.isEmpty())
            text = RemoveTemplateBlock(text, QStringLiteral("SubCategories"));
        else
            text = ReplaceTextAll(text, QStringLiteral("{category.subcategories}"), s);
        // Three cases: without properties but with subcategories the block disappears, as the page
        // still has something to show; with neither, the text for an empty category goes in;
        // otherwise the table does.
        if (t.isEmpty() && !s.isEmpty()) {
            text = RemoveTemplateBlock(text, QStringLiteral("Properties"));
        } else if (t.isEmpty()) {
            text = ReplaceTextAll(text, QStringLiteral("{category.properties}"), design_.Templates[CategoryNoProperties]);
            // Replaced after the template text is inserted, so a label tag inside that text is
            // filled as well.
            text = ReplaceTextAll(text, QStringLiteral("{category.noPropertiesLabel}"), design_.Options.WebLabelNoProperties);
        } else {
            text = ReplaceTextAll(text, QStringLiteral("{category.properties}"), t);
        }
        // Left to the end so that the tag is also replaced in the subcategories and the table
        // inserted above.
        return ReplaceTextAll(text, QStringLiteral("{topcategory.name}"), topCategory);
    };
    if (!finish)
        return rest(text);
    *finish = std::move(rest);
    return text;
}

// Replaces one navigation tag with its button, or removes the element around the tag when the
// design has the button switched off.
QString TWebSiteGenerator::navigationItem(const QString& text, int index, const QString& address, const QString& tag,
                                          const QString& className) const
{
    const TNavigationItem& item = design_.navigation(static_cast<TWebNavigationIndex>(index));
    if (!item.selected)
        return RemoveNavigationElement(text, tag);
    // Works on a copy because the design's entry is shared by all pages, while the address belongs
    // to this one.
    TNavigationItem copy = item;
    copy.link_url = address;
    copy.image_url = item.image.isEmpty() ? QString() : WebImagesFolderName + QLatin1Char('/') + QFileInfo(item.image).fileName();
    return ReplaceTextAll(text, tag, NavigationItemToHtml(copy, className));
}

QString TWebSiteGenerator::CategoryNavigation(const QString& input, int page)
{
    return applyCategoryNavigation(input, categoryLinks(page));
}

// Collects the addresses that the navigation needs, so that applyCategoryNavigation does not have
// to touch the category tree. On page 2 of 3 there are addresses both ways; page 1 has no first or
// previous, and page 3 no next or last.
TWebSiteGenerator::CategoryLinks TWebSiteGenerator::categoryLinks(int page) const
{
    // page -1: the search results page, whose links the search script fills.
    const TWebCategory* c = categories_->Current();
    CategoryLinks links;
    links.topCategory = categories_->TopCategoryURL();
    const bool search = page < 0;
    const int pages = search ? 0 : categories_->PageCount(c);
    links.hasPrevious = search || page >= 2;
    if (links.hasPrevious) {
        links.first = search ? QStringLiteral("{navigation_first}") : categories_->PageFileName(c, 1);
        links.previous = search ? QStringLiteral("{navigation_previous}") : categories_->PageFileName(c, page - 1);
    }
    // The setting of the Next button decides for Last as well: with Next switched off both are
    // removed.
    links.hasNext = (search || page < pages) && design_.navigation(Navigation_Category_Next).selected;
    if (links.hasNext) {
        links.next = search ? QStringLiteral("{navigation_next}") : categories_->PageFileName(c, page + 1);
        links.last = search ? QStringLiteral("{navigation_last}") : categories_->PageFileName(c, pages);
    }
    return links;
}

// Reads only the links and the design, never the current category. Keep it that way, as
// categoryPage defers it to a point where the current category may have changed.
QString TWebSiteGenerator::applyCategoryNavigation(const QString& input, const CategoryLinks& links) const
{
    const QString cls = QStringLiteral("category_navigation");
    QString text = input;
    text = navigationItem(text, Navigation_Category_Search, QString(), QStringLiteral("{category.navigation.search}"), cls);
    text = navigationItem(text, Navigation_Category_Home, QString(), QStringLiteral("{category.navigation.home}"), cls);
    text = navigationItem(text, Navigation_Category_TopCategory, links.topCategory,
                          QStringLiteral("{category.navigation.topcategory}"), cls);
    // The elements are removed, not left with an empty address, so the first page shows no dead
    // buttons.
    if (!links.hasPrevious) {
        text = RemoveNavigationElement(text, QStringLiteral("{category.navigation.first}"));
        text = RemoveNavigationElement(text, QStringLiteral("{category.navigation.previous}"));
    } else {
        text = navigationItem(text, Navigation_Category_First, links.first, QStringLiteral("{category.navigation.first}"), cls);
        text = navigationItem(text, Navigation_Category_Previous, links.previous,
                              QStringLiteral("{category.navigation.previous}"), cls);
    }
    if (links.hasNext) {
        text = navigationItem(text, Navigation_Category_Next, links.next, QStringLiteral("{category.navigation.next}"), cls);
        text = navigationItem(text, Navigation_Category_Last, links.last, QStringLiteral("{category.navigation.last}"), cls);
    } else {
        text = RemoveNavigationElement(text, QStringLiteral("{category.navigation.next}"));
        text = RemoveNavigationElement(text, QStringLiteral("{category.navigation.last}"));
    }
    return text;
}

QString TWebSiteGenerator::SubCategoriesHTML()
{
    QString out;
    // The loop moves SubIndex through the subcategories, so the position the caller had is kept
    // and put back afterwards.
    const int keep = categories_->SubIndex;
    for (TWebCategory* s = categories_->FirstSubCategory(); !categories_->SubCategoriesEOF();
         s = categories_->NextSubCategory()) {
        QString t = design_.Templates[CategorySubcategory];
        t = ReplaceTextAll(t, QStringLiteral("{category.name}"), s->Name);
        t = ReplaceTextAll(t, QStringLiteral("{category.propertycount}"), QString::number(s->PropertyCount));
        t = ReplaceTextAll(t, QStringLiteral("{category.propertytotalcount}"), QString::number(s->TotalPropertyCount()));
        t = ReplaceTextAll(t, QStringLiteral("{category.headline}"), LineBreaksToHTML(s->Headline, true));
        t = ReplaceTextAll(t, QStringLiteral("{category.introduction}"), LineBreaksToHTML(s->Introduction, true));
        // A subcategory is linked by its first listing page, whatever page of the parent is being
        // made.
        t = ReplaceTextAll(t, QStringLiteral("{category.url}"), categories_->PageFileName(s, 1));
        out += t;
    }
    categories_->SubIndex = keep;
    return out;
}

// Builds the table for one page, starting at the property the cursor stands on and leaving the
// cursor behind the last one shown. Returns an empty string for a category without properties or a
// page past the end, which categoryPage treats as "no properties".
QString TWebSiteGenerator::CreatePropertiesTable(int page)
{
    const TWebCategory* c = categories_->Current();
    if (c->PropertyCount <= 0)
        return QString();
    const TWebDesignOptions& o = design_.Options;
    const TWebTemplates& t = design_.Templates;
    const int columns = std::max(1, o.PropertyTableColumnCount);
    const int perPage = columns * std::max(1, o.PropertyTableRowCount);
    const int first = (page - 1) * perPage + 1;
    const int last = std::min(page * perPage, c->PropertyCount);
    if (first > last)
        return QString();
    // A page with fewer properties than columns gets only as many columns as it fills. With 3
    // columns and 2 properties, cols is 2 and each cell gets width 50%; with 3 it is 33%, the
    // division being a whole number one.
    const int cols = std::min(columns, last - first + 1);
    const QString width = cols >= 2 ? QStringLiteral("width=\"%1%\"").arg(100 / cols) : QString();
    const QString cellBegin = ReplaceTextAll(t.PreparedPropertyCellBegin, QStringLiteral("{width}"), width);
    const QString headerCellBegin = ReplaceTextAll(t.PreparedHeaderCellBegin, QStringLiteral("{width}"), width);
    QString header;
    // A header template of nothing but white space counts as none, so no empty header row appears.
    if (!t[CategoryPropertyHeader].trimmed().isEmpty()) {
        header = t[CategoryPropertyHeaderRowBegin];
        for (int i = 0; i < cols; ++i)
            header += headerCellBegin + t[CategoryPropertyHeader] + t[CategoryPropertyHeaderCellEnd];
        header += t[CategoryPropertyHeaderRowEnd];
    }
    QString rows;
    int inRow = 0, rowsStarted = 0;
    // Also ends when the list runs out early, as it may hold fewer rows than PropertyCount
    // promised.
    for (int n = first; n <= last && !categories_->PropertiesEOF(); ++n) {
        if (Progress)
            ReportProgress(categories_->CurrentIndex, n, true,
                           (c->Name + QStringLiteral(" page ")).left(56) + QString::number(page) + QLatin1Char('.')
                               + QString::number(n));
        if (inRow == 0) {
            rows += t[CategoryPropertyRowBegin];
            ++rowsStarted;
        }
        rows += cellBegin + propertyCell() + t[CategoryPropertyCellEnd];
        // Compared with columns and not with cols: a lone short row never gets this far and is
        // closed after the loop instead.
        if (++inRow == columns) {
            rows += t[CategoryPropertyRowEnd];
            inRow = 0;
        }
        categories_->NextProperty();
    }
    if (inRow > 0) {
        // Only a table of several rows is filled up with blank cells. With 3 columns, 4 properties
        // give a second row of one property and two blanks; 2 properties give a single row of two
        // wide cells and no blanks.
        if (rowsStarted > 1)
            for (; inRow < columns; ++inRow)
                rows += cellBegin + QStringLiteral("&nbsp;") + t[CategoryPropertyCellEnd];
        rows += t[CategoryPropertyRowEnd];
    }
    return t.PreparedPropertiesTableBegin + header + rows + t[CategoryPropertyTableEnd];
}

// Fills the cell template for the property under the cursor and does not move it; the caller does
// that after the cell is added.
QString TWebSiteGenerator::propertyCell()
{
    const TWebCategory* c = categories_->Current();
    const QString id = categories_->CurrentPropertyID();
    QString text = ReplaceUnformattedPriceTag(design_.Templates[CategoryProperty]);
    text = ReplacePropertyFieldTags(text);
    text = ReplaceTextAll(text, QStringLiteral("{property.url}"), URLEncode(categories_->PropertyPageFileName(c, id)));
    QString source = BuildImagePath(PropertyImagesFolder, categories_->PropertyField(QStringLiteral("DefaultImageFileName")).toString());
    // A property without a picture, or whose picture file is missing, shows the design's
    // replacement picture, so the cell is not left without one.
    if (source.isEmpty() || !sourceIsFile(source))
        source = noImage(true);
    // Named after the property's ID and not after the source picture, so the thumbnail's address
    // stays the same when the property gets another default picture.
    const QString name = TWebCategories::ThumbnailFileName(id, QStringLiteral(".jpg"));
    // The thumbnail is given twice: as a path in the output folder for writing the file and as an
    // address relative to the page for the markup. Both must end in the same folder and name.
    return ExportWebImageTags(text, QString(), source, output_ + QStringLiteral("thumbnails/") + name,
                              QStringLiteral("thumbnails/") + name, QStringLiteral("thumbnail"),
                              QStringLiteral("{property.thumbnail}"), QStringLiteral("{property.thumbnail.url}"), QString(),
                              design_.Options.ThumbnailMaxWidth, design_.Options.ThumbnailMaxHeight, false);
}
