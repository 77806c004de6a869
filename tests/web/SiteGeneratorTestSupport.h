#pragma once
// A small but complete site for the generator tests: a data location with
// properties, pictures made in the test, a categories file, a design with
// compact templates, and the installed Slimbox and search files.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <memory>

#include "DbConnection.h"
#include "DtaModWebCategories.h"
#include "HTMLTemplates.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "WebDesign.h"
#include "WebSiteGenerator.h"
#include "WebTestSupport.h"

namespace sitetest {

// A plain frame with a white rectangle of half the width and height in the middle. The divisions
// round down: a 170 by 120 picture gets a white area of 85 by 60 starting at 42, 30.
inline QImage photo(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QPainter p(&img);
    p.fillRect(w / 4, h / 4, w / 2, h / 2, Qt::white);
    return img;
}

// This page has no doctype while the property page below has an XHTML one, so a generated site
// holds pages of both kinds. Each navigation link stands in square brackets inside its own block,
// which makes it easy to find in the output.
inline const char* kCategoryTemplate =
    "<html><head>{category.head}</head><body>\n"
    "<h1>{category.name}</h1><p>{category.headline}</p>{category.crumbtrail}\n"
    "<!-- BeginNavigation -->"
    "<!-- BeginNavigationElement -->[{category.navigation.first}]<!-- EndNavigationElement -->"
    "<!-- BeginNavigationElement -->[{category.navigation.previous}]<!-- EndNavigationElement -->"
    "<!-- BeginNavigationElement -->[{category.navigation.next}]<!-- EndNavigationElement -->"
    "<!-- BeginNavigationElement -->[{category.navigation.last}]<!-- EndNavigationElement -->"
    "<!-- EndNavigation -->\n"
    "<!-- BeginSubCategories --><ul>{category.subcategories}</ul><!-- EndSubCategories -->\n"
    "<!-- BeginProperties -->{category.properties}<!-- EndProperties -->\n"
    "<!-- BeginDisclaimer --><p>{agency.disclaimer}</p><!-- EndDisclaimer -->"
    "<!-- BeginAgency --><b>{agency.name}</b><!-- EndAgency --></body></html>";

// The features block lies inside a group block of another name, so both levels of removal or
// filling can be seen on one page.
inline const char* kPropertyTemplate =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
    "<html><head>{property.head}</head><body>\n"
    "<h1>{property Field=Caption}</h1><p>{property Field=Description}</p><p>{property.unformattedPrice}</p>\n"
    "<!-- BeginDefaultImage -->{property.image.link.begin}{property.defaultImage}{property.image.link.end}"
    "<!-- EndDefaultImage -->\n"
    "<!-- BeginImages -->{property.images}<!-- EndImages -->\n"
    "<!-- BeginRooms -->{property.rooms}<!-- EndRooms -->\n"
    "<!-- BeginFeaturesGroup --><!-- BeginFeatures --><ul>{property.features}</ul><!-- EndFeatures -->"
    "<!-- EndFeaturesGroup -->\n"
    "<!-- BeginNavigation -->"
    "<!-- BeginNavigationElement -->[{property.navigation.first}]<!-- EndNavigationElement -->"
    "<!-- BeginNavigationElement -->[{property.navigation.previous}]<!-- EndNavigationElement -->"
    "<!-- BeginNavigationElement -->[{property.navigation.next}]<!-- EndNavigationElement -->"
    "<!-- BeginNavigationElement -->[{property.navigation.last}]<!-- EndNavigationElement -->"
    "<!-- EndNavigation -->\n"
    "</body></html>";

// Sets only the entries listed; other templates of the design keep what they had. The tag names
// have to match those the generator fills, and the column aliases in the queries those it reads.
inline void setTemplates(WebDesign& d)
{
    TWebTemplates& t = d.Templates;
    t[CategoryTemplate] = kCategoryTemplate;
    t[PropertyTemplate] = kPropertyTemplate;
    t[CategorySubcategory] = "<li><a href=\"{category.url}\">{category.name}</a> ({category.propertytotalcount})</li>";
    t[CategoryProperty] = "<div>{property.thumbnail}<a href=\"{property.url}\">{property Field=Caption}</a></div>";
    t[CategoryPropertyTableBegin] = "<table {class} {border}{width} {cellpadding} {cellspacing}>";
    t[CategoryPropertyTableEnd] = "</table>";
    t[CategoryPropertyRowBegin] = "<tr>";
    t[CategoryPropertyRowEnd] = "</tr>";
    t[CategoryPropertyCellBegin] = "<td {class}{align} {width}>";
    t[CategoryPropertyCellEnd] = "</td>";
    t[CategoryNoProperties] = "<p>{category.noPropertiesLabel}</p>";
    t[PropertyRoom] = "<div>{property.room Field=Dimensions}{property.room.image}</div>";
    t[PropertyImage] = "{property.image.link.begin}{property.image}{property.image.link.end}"
                       "<span>{property.image Field=ImageCaption}</span>";
    t[PropertyImageTableBegin] = "<table {class} {border}>";
    t[PropertyImageTableEnd] = "</table>";
    t[PropertyImageRowBegin] = "<tr>";
    t[PropertyImageRowEnd] = "</tr>";
    t[PropertyImageCellEnd] = "</td>";
    t[PropertyFeature] = "<li>{property.feature}</li>";
    // Status and sort stand in blocks of their own, the other fields directly in the form.
    t[SearchForm] = "<form>{search.id.label}{search.id.field}"
                    "<!-- BeginSearch_status -->{search.status.label}{search.status.field}<!-- EndSearch_status -->"
                    "{search.market.label}{search.market.field}{search.location.label}{search.location.field}"
                    "{search.minprice.field}{search.maxprice.field}{search.minbeds.field}"
                    "<!-- BeginSearch_sort -->{search.sort.label}{search.sort.field}<!-- EndSearch_sort -->"
                    "{search.button.search}</form>";
    t[AgencySQL] = "SELECT * FROM Agency";
    t[MainBranchSQL] = "SELECT * FROM Branches";
    // A property whose BranchID is null gets no row, because a comparison with null is not true in
    // SQL.
    t[BranchSQL] = "SELECT * FROM Branches WHERE BranchID = (SELECT BranchID FROM Properties WHERE PropertyID = :PropertyID)";
    // Left joins keep the property when it has no default image, market or location. That is the
    // usual case here: addProperty sets no market or location, and no image when asked for 0
    // pictures.
    t[PropertiesSQL] = "SELECT P.*, I.ImageFileName AS DefaultImageFileName, I.ImageCaption AS DefaultImageCaption, "
                       "M.Market, L.Location FROM Properties P LEFT JOIN Images I ON I.ImageID = P.DefaultImageID "
                       "LEFT JOIN Markets M ON M.MarketID = P.MarketID LEFT JOIN Locations L ON L.LocationID = P.LocationID "
                       "WHERE P.PropertyID = :PropertyID";
    // SortID is the picture's number in addProperty, so pictures come back in the order they were
    // added.
    t[ImagesSQL] = "SELECT * FROM Images WHERE PropertyID = :PropertyID ORDER BY SortID";
    t[RoomsSQL] = "SELECT * FROM Rooms WHERE PropertyID = :PropertyID ORDER BY SortID";
    t[FeaturesSQL] = "SELECT F.Feature FROM PropertyFeatures PF JOIN Features F ON F.FeatureID = PF.FeatureID "
                     "WHERE PF.PropertyID = :PropertyID ORDER BY F.Feature";
    t[InclusionsSQL] = "SELECT I.Inclusion FROM PropertyInclusions PI JOIN Inclusions I ON I.InclusionID = PI.InclusionID "
                       "WHERE PI.PropertyID = :PropertyID";
    t[ServicesSQL] = "SELECT S.Service FROM PropertyServices PS JOIN Services S ON S.ServiceID = PS.ServiceID "
                     "WHERE PS.PropertyID = :PropertyID";
}

// The members are initialised in the order they are declared, and later ones use earlier ones:
// root before loc, loc before db and images. Keep that order when adding a member.
struct Site {
    ScopedScriptedPrompts prompts;
    QString root = TestEnv::makeTempDir();
    TestDataLocation loc{root + "/location"};
    std::unique_ptr<DbConnection> db = loc.connect();
    // Ends with a slash because picture names are appended to it directly.
    QString images = loc.dataFolder() + "Property Images/";
    QString out = root + "/site";
    QString publishing = root + "/Web Publishing";
    QString vca = root + "/cats.vca";
    WebDesign design;
    std::unique_ptr<TDataModWebCategories> categoriesModule = std::make_unique<TDataModWebCategories>();

    // Leaves a site with no properties added by the fixture and no categories file; tests supply
    // both through addProperty and categories.
    Site()
    {
        QDir().mkpath(images);
        QDir().mkpath(out);
        setTemplates(design);
        // Has to come before the search query is written below, as that goes to the path held in
        // design.WebSearchSQLFileName.
        SetWebDesignPaths(design, root + "/Design");
        TWebDesignOptions& o = design.Options;
        // Two columns by two rows hold four properties, so a fifth no longer fits in one table.
        o.PropertyTableColumnCount = 2;
        o.PropertyTableRowCount = 2;
        // Each kind of picture has its own limit, 40, 80, 50 or 120, so the size of an output file
        // shows its kind. The first picture from addProperty is 170 wide and exceeds them all.
        o.ThumbnailMaxWidth = o.ThumbnailMaxHeight = 40;
        o.DefaultImageMaxWidth = o.DefaultImageMaxHeight = 80;
        o.ImageMaxWidth = o.ImageMaxHeight = 50;
        o.FullSizeImageMaxWidth = o.FullSizeImageMaxHeight = 120;
        o.ImageTableColumnCount = 3;
        o.WebAddLinkToVornWebsite = false;
        o.WebSearchAdd = false;
        // All navigation is switched off first, so that only the links chosen below are on,
        // whatever the design has by default.
        for (int i = 0; i < WebNavigationCount; ++i)
            design.navigation(static_cast<TWebNavigationIndex>(i)).selected = false;
        for (TWebNavigationIndex i : {Navigation_Category_First, Navigation_Category_Previous, Navigation_Category_Next,
                                      Navigation_Category_Last, Navigation_Property_First, Navigation_Property_Previous,
                                      Navigation_Property_Next, Navigation_Property_Last}) {
            // With the image cleared and the label set to the link's own name, a test can look for
            // that name as text in the page.
            design.navigation(i).selected = true;
            design.navigation(i).image.clear();
            design.navigation(i).text_label = WebNavigationName(i);
        }
        // Installed files.
        webtest::writeFile(publishing + "/Slimbox/mootools.js", "// mootools");
        webtest::writeFile(publishing + "/Slimbox/slimbox.js", "// slimbox");
        webtest::writeFile(publishing + "/Slimbox/slimbox.css", "/* slimbox */");
        webtest::writeFile(design.WebSearchSQLFileName, "SELECT PropertyID FROM Properties ORDER BY PropertyID");
        QDir().mkpath(publishing + "/Search");
        for (const char* name : {"search.php", "templates.php", "utils.php"}) {
            // QFile::copy does not overwrite an existing file, so one left at the target is
            // removed first.
            QFile::remove(publishing + "/Search/" + name);
            QFile::copy(TestEnv::systemDir() + "/System/Web Publishing/Search/" + name, publishing + "/Search/" + name);
        }
        noImage = root + "/noimage.png";
        noThumb = root + "/noimage_thumb.png";
        // The two substitutes differ in size and shade, 60 against 30 pixels, so they can be told
        // apart in the output.
        photo(60, 60, qRgb(200, 200, 200)).save(noImage);
        photo(30, 30, qRgb(210, 210, 210)).save(noThumb);
        // The ampersand in the name shows whether the text is encoded for HTML. The statement
        // changes the existing agency row and adds none.
        db->exec("UPDATE Agency SET AgencyName = 'Acme & Sons', Disclaimer = 'All offers subject to contract.'");
    }
    ~Site()
    {
        // Destroys the categories module while the prompts, the database connection and the data
        // location still exist.
        categoriesModule.reset();
    }
    QString noImage, noThumb;

    // A property with n pictures (the first its default).
    void addProperty(int id, const QString& caption, int pictures, const QString& description = QString())
    {
        // The price follows from the ID, so property 3 costs 3000 and a price in a page shows
        // which property it belongs to.
        db->exec("INSERT INTO Properties (PropertyID, Caption, Description, Price) VALUES (:ID, :C, :D, :P)",
                 {{"ID", id}, {"C", caption}, {"D", description}, {"P", id * 1000}});
        for (int n = 1; n <= pictures; ++n) {
            const QString name = QStringLiteral("Property_%1_%2.jpg").arg(id).arg(n);
            // Every picture of a property gets its own width and colour: number 1 is 170 by 120,
            // number 2 is 180 by 120. The colour parts stay between 0 and 255 up to number 12.
            photo(160 + n * 10, 120, qRgb(20 * n, 100, 255 - 20 * n)).save(images + name, "JPEG", 90);
            db->exec("INSERT INTO Images (PropertyID, SortID, ImageFileName, ImageCaption) VALUES (:ID, :S, :F, :C)",
                     {{"ID", id}, {"S", n}, {"F", name}, {"C", QStringLiteral("Picture %1").arg(n)}});
            // Has to follow the insert of the first picture directly, since lastInsertId gives the
            // ID of the latest insert.
            if (n == 1)
                db->exec("UPDATE Properties SET DefaultImageID = :I WHERE PropertyID = :ID",
                         {{"I", db->lastInsertId()}, {"ID", id}});
        }
    }
    // Replaces the categories file, so the module lets go of the old one first.
    void categories(const std::vector<webtest::CategoryRow>& rows)
    {
        categoriesModule->Disconnect();
        webtest::makeCategoriesFile(vca, 304, rows);
    }
    // A folder given here changes only where the site is built; read() and exists() go on looking
    // in out.
    std::unique_ptr<TWebSiteGenerator> generator(const QString& folder = QString())
    {
        auto g = std::make_unique<TWebSiteGenerator>(design, *db, folder.isEmpty() ? out : folder);
        // Keeps the generator on the templates that setTemplates put into the design instead of
        // loading them from the design folder.
        g->LoadDesignTemplates = false;
        g->CategoriesFileName = vca;
        g->NoImageFile = noImage;
        g->NoImageThumbnailFile = noThumb;
        g->SystemPublishingFolder = publishing;
        g->PropertyImagesFolder = images;
        g->AgencyLogoFile.clear();
        return g;
    }
    QString read(const QString& relative) const { return QString::fromUtf8(webtest::readFile(out + "/" + relative)); }
    // True for files only; a folder of that name gives false.
    bool exists(const QString& relative) const { return QFileInfo(out + "/" + relative).isFile(); }
};

} // namespace sitetest
