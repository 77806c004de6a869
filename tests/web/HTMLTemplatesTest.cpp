/*
 * Checks how LoadTemplates fills a design's Templates and how templates of older designs are
 * brought up to version 612. A template is looked for in the design's own code folder and then
 * among the installed files, while an existing custom file named in the options comes before both.
 * When the design's version is lower, the loaded texts are upgraded, written back and the new
 * version is stored. Each test works in its own TemplateFixture, so files written by one test do
 * not reach another.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "HTMLTemplates.h"
#include "HTMLUtils.h"
#include "TestEnv.h"
#include "VornException.h"
#include "WebDesign.h"
#include "WebTestSupport.h"

using namespace webtest;

namespace {

// A design with its own temporary folder and a set of installed templates. The design's code
// folder starts without templates, so whatever a test does not write comes from the installed set.
struct TemplateFixture {
    QString root = TestEnv::makeTempDir();
    // Must stay below root: members are initialised in the order of declaration, and this one
    // needs the finished path.
    QString system = makeSystemTemplates(root);
    WebDesign design;

    TemplateFixture()
    {
        SetWebDesignPaths(design, root + QStringLiteral("/Design"));
        // At 612 a load leaves the texts as they are. Tests of the upgrade lower this number
        // first.
        design.Options.WebDesignFileVersion = 612;
    }
    // Only builds the path of a file in the design's code folder, it does not create the file.
    QString code(const QString& name) const { return design.WebDesignHTMLCodeFolder + QLatin1Char('/') + name; }
};

} // namespace

TEST(HTMLTemplatesTest, LookupOrderDesignThenInstalled)
{
    TemplateFixture f;
    writeFile(f.code(QStringLiteral("property_room.html")), "design room");
    writeFile(f.code(QStringLiteral("properties.sql")), "SELECT 1");
    writeFile(f.code(QStringLiteral("category_template.html")), "design category");
    // The byte E9 alone is not valid UTF-8. The load must read it as Windows-1252, giving the
    // letter that is C3 A9 in UTF-8, as compared below.
    writeFile(f.root + QStringLiteral("/elsewhere/mine.html"), "custom category \xE9");   // Windows-1252
    LoadTemplates(f.design);
    EXPECT_EQ(f.design.Templates[PropertyRoom], QStringLiteral("design room"));
    EXPECT_EQ(f.design.Templates[PropertiesSQL], QStringLiteral("SELECT 1"));
    EXPECT_EQ(f.design.Templates[CategoryTemplate], QStringLiteral("design category"));
    // The "system:" prefix marks text from the installed files, so the comparison shows which
    // source was used. Neither of these two was written into the design.
    EXPECT_EQ(f.design.Templates[SearchForm], QStringLiteral("system:search_form.html"));
    EXPECT_EQ(f.design.Templates[ServicesSQL], QStringLiteral("system:services.sql"));

    // A custom template file that exists wins over both.
    f.design.Options.WebCategoryTemplateFileName = f.root + QStringLiteral("/elsewhere/mine.html");
    LoadTemplates(f.design);
    EXPECT_EQ(f.design.Templates[CategoryTemplate], QString::fromUtf8("custom category \xC3\xA9"));
    // A custom file that does not exist is no error: the lookup goes on to the design's copy.
    f.design.Options.WebCategoryTemplateFileName = f.root + QStringLiteral("/gone.html");
    LoadTemplates(f.design);
    EXPECT_EQ(f.design.Templates[CategoryTemplate], QStringLiteral("design category"));
}

TEST(HTMLTemplatesTest, MissingFilesStopTheLoad)
{
    TemplateFixture f;
    // The design has no copy of this template, so removing the installed one leaves no source for
    // it.
    QFile::remove(f.system + QStringLiteral("/Templates/property_feature.html"));
    try {
        LoadTemplates(f.design);
        // ADD_FAILURE records the failure without leaving the test, so the checks below still run.
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Template file \"property_feature.html\" not found."));
    }
    // Templates read before the failure stay.
    EXPECT_EQ(f.design.Templates[PropertyImageCellEnd], QStringLiteral("system:property_image_cellend.html"));

    // A copy in the design is enough to get past the missing template, and the load now reaches
    // the missing query. That error gives the full path, unlike the one for templates, which gives
    // just the file name.
    writeFile(f.code(QStringLiteral("property_feature.html")), "f");
    QFile::remove(f.system + QStringLiteral("/Queries/mainbranch.sql"));
    try {
        LoadTemplates(f.design);
        ADD_FAILURE();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Web publishing query not found: ") + f.system + QStringLiteral("/Queries/mainbranch.sql"));
    }
}

TEST(HTMLTemplatesTest, CurrentDesignsAreNotUpgraded)
{
    TemplateFixture f;
    // An image tag like this would get link placeholders in an upgrade, so the unchanged text
    // shows that no step ran.
    writeFile(f.code(QStringLiteral("property_image.html")), "<img src=\"x\">");
    LoadTemplates(f.design);
    EXPECT_EQ(f.design.Options.WebDesignFileVersion, 612);
    EXPECT_EQ(f.design.Templates[PropertyImage], QStringLiteral("<img src=\"x\">"));
    // The code folder still holds just the file written above: loading installed templates does
    // not copy them into the design.
    EXPECT_EQ(QDir(f.design.WebDesignHTMLCodeFolder).entryList(QDir::Files), QStringList{QStringLiteral("property_image.html")});
}

TEST(HTMLTemplatesTest, OldDesignsAreUpgradedAndSaved)
{
    TemplateFixture f;
    f.design.Options.WebDesignFileVersion = 609;
    // With this encoding the saved file is 8-bit, which is why the currency signs are checked as
    // entities further down.
    f.design.Options.HTMLEncoding = QStringLiteral("iso-8859-1");
    // The old template lacks both a doctype and the search link. The bytes A3 and 80 are the pound
    // and euro signs in Windows-1252.
    writeFile(f.code(QStringLiteral("category_template.html")),
              "<html><body><table><tr>\r\n<!-- BeginNavigationElement --><td>{category.navigation.home}</td>"
              "<!-- EndNavigationElement -->\r\n</tr></table>\xA3 \x80</body></html>");
    // The form starts with the market block and has no status block, which the upgrade has to add
    // in front.
    writeFile(f.code(QStringLiteral("search_form.html")),
              "<table><!-- BeginSearch_market --><tr><td>{search.market.field}</td></tr><!-- EndSearch_market --></table>");
    // This template does have a doctype, an HTML 4.01 one, so it tests replacement where the
    // category template tests insertion.
    writeFile(f.code(QStringLiteral("property_template.html")),
              "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<body><img src=\"{property.defaultimage.url}\" alt=\"\" /></body>");
    writeFile(f.code(QStringLiteral("property_image.html")), "<td><img src=\"{property.image.url}\" /></td>");
    LoadTemplates(f.design);
    EXPECT_EQ(f.design.Options.WebDesignFileVersion, 612);

    const QString ws = QStringLiteral("            ");
    const QString category = f.design.Templates[CategoryTemplate];
    // Without a doctype in the old text, the new one is put in front and followed by CRLF.
    EXPECT_TRUE(category.startsWith(XhtmlDoctype() + QStringLiteral("\r\n<html>")));
    // The search element goes before the first navigation element. Its lines are indented by the
    // 12 spaces in ws, and the old home element follows unchanged.
    EXPECT_TRUE(category.contains(QStringLiteral("<tr>\r\n<!-- BeginNavigationElement -->\r\n") + ws
                                  + QStringLiteral("<td>{category.navigation.search}</td>\r\n") + ws
                                  + QStringLiteral("<!-- EndNavigationElement -->\r\n") + ws
                                  + QStringLiteral("<!-- BeginNavigationElement --><td>{category.navigation.home}</td>")))
        << category.toStdString();
    EXPECT_TRUE(f.design.Templates[SearchForm].startsWith(
        QStringLiteral("<table><!-- BeginSearch_status -->\r\n<tr><td><span class=\"search_label\">{search.status.label}</span>"
                       "<br />\r\n{search.status.field}</td></tr>\r\n<!-- EndSearch_status -->\r\n\r\n<!-- BeginSearch_market -->")));
    // The old doctype is replaced in place: the single \n after it stays and no CRLF is added. The
    // image is enclosed by the link placeholders.
    EXPECT_EQ(f.design.Templates[PropertyTemplate],
              XhtmlDoctype() + QStringLiteral("\n<body>{property.image.link.begin}<img src=\"{property.defaultimage.url}\" alt=\"\" />"
                                              "{property.image.link.end}</body>"));
    EXPECT_EQ(f.design.Templates[PropertyImage],
              QStringLiteral("<td>{property.image.link.begin}<img src=\"{property.image.url}\" />{property.image.link.end}</td>"));

    // Saved into the design, currency signs as entities, 8-bit for this encoding.
    const QByteArray saved = readFile(f.code(QStringLiteral("category_template.html")));
    EXPECT_TRUE(saved.contains("{category.navigation.search}"));
    EXPECT_TRUE(saved.contains("</table>&pound; &euro;</body>")) << saved.toStdString();
    EXPECT_TRUE(readFile(f.code(QStringLiteral("search_form.html"))).contains("BeginSearch_status"));
    EXPECT_TRUE(readFile(f.code(QStringLiteral("property_image.html"))).contains("{property.image.link.begin}"));
    // Untouched templates are not copied into the design.
    EXPECT_FALSE(QFileInfo::exists(f.code(QStringLiteral("property_room.html"))));
}

TEST(HTMLTemplatesTest, UpgradeWritesCustomTemplatesBackToTheirOwnFile)
{
    TemplateFixture f;
    // Version 611 is still below 612, so the doctype step applies even to a design this recent.
    f.design.Options.WebDesignFileVersion = 611;
    writeFile(f.code(QStringLiteral("category_template.html")), "<!DOCTYPE html PUBLIC \"XHTML\"><p>default</p>");
    writeFile(f.code(QStringLiteral("my_property.html")), "<p>mine</p>");
    writeFile(f.root + QStringLiteral("/outside/theirs.html"), "<p>theirs</p>");
    // The custom file lies inside the design's code folder, so the upgrade may change it directly.
    // No property_template.html must appear beside it.
    f.design.Options.WebPropertyTemplateFileName = f.code(QStringLiteral("my_property.html"));
    LoadTemplates(f.design);
    EXPECT_EQ(readFile(f.code(QStringLiteral("my_property.html"))), (XhtmlDoctype() + QStringLiteral("\r\n<p>mine</p>")).toUtf8());
    EXPECT_FALSE(QFileInfo::exists(f.code(QStringLiteral("property_template.html"))));

    // A custom template outside the design is upgraded into the design's copy.
    f.design.Options.WebDesignFileVersion = 611;
    f.design.Options.WebPropertyTemplateFileName = f.root + QStringLiteral("/outside/theirs.html");
    LoadTemplates(f.design);
    // A file outside the design may be used elsewhere, so it has to keep its bytes. The upgraded
    // text, with the doctype in front, goes to the design's property_template.html.
    EXPECT_EQ(readFile(f.root + QStringLiteral("/outside/theirs.html")), QByteArray("<p>theirs</p>"));
    EXPECT_TRUE(readFile(f.code(QStringLiteral("property_template.html"))).endsWith("<p>theirs</p>"));
}

TEST(HTMLTemplatesTest, UpgradeIsStoredAndNotRepeatedOnTheNextLoad)
{
    TemplateFixture f;
    // Here the old version comes from the options file and not from the object in memory, since
    // the test is about what is stored between loads.
    writeFile(f.design.WebOptionsFileName, "[general]\r\nWebDesignFileVersion=609\r\n[HTML]\r\nHTMLEncoding=utf-8\r\n");
    // The order matters: the checks below use position 0 for the category template and 3 for the
    // property image.
    const QStringList names = {QStringLiteral("category_template.html"), QStringLiteral("property_template.html"),
                               QStringLiteral("search_form.html"), QStringLiteral("property_image.html")};
    writeFile(f.code(names[0]), "<html><body><table><tr>\r\n<!-- BeginNavigationElement --><td>{category.navigation.home}</td>"
                                "<!-- EndNavigationElement -->\r\n</tr></table></body></html>");
    writeFile(f.code(names[1]), "<body><table><tr><!-- BeginNavigationElement --><td>{property.navigation.home}</td>"
                                "<!-- EndNavigationElement --></tr></table><img src=\"{property.defaultimage.url}\" /></body>");
    writeFile(f.code(names[2]), "<table><!-- BeginSearch_market --><tr><td>{search.market.field}</td></tr><!-- EndSearch_market --></table>");
    writeFile(f.code(names[3]), "<td><img src=\"{property.image.url}\" /></td>");

    // Starts from a new WebDesign each time, so one load can pass its result to the next only
    // through the files. It returns the design together with the raw bytes of the four templates.
    auto load = [&] {
        WebDesign d;
        SetWebDesignPaths(d, f.design.WebDesignFolder);
        LoadWebDesignOptions(d, d.WebOptionsFileName);
        LoadTemplates(d);
        QList<QByteArray> files;
        for (const QString& name : names)
            files << readFile(f.code(name));
        return std::make_pair(d, files);
    };
    const auto [first, afterFirst] = load();
    EXPECT_EQ(first.Options.WebDesignFileVersion, 612);
    EXPECT_TRUE(afterFirst[0].contains("{category.navigation.search}"));
    EXPECT_TRUE(afterFirst[3].contains("{property.image.link.begin}"));

    // Reading the options into a separate object proves that 612 was written to the file and not
    // just set in memory.
    WebDesign stored;
    LoadWebDesignOptions(stored, f.design.WebOptionsFileName);
    EXPECT_EQ(stored.Options.WebDesignFileVersion, 612);
    // The rest of the options file is kept.
    EXPECT_EQ(stored.Options.HTMLEncoding, QStringLiteral("utf-8"));

    // The second load finds 612 in the file and must leave the templates byte for byte the same. A
    // repeated upgrade could show up as a second search element or doubled link placeholders.
    const auto [second, afterSecond] = load();
    EXPECT_EQ(second.Options.WebDesignFileVersion, 612);
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(afterSecond[i].toStdString(), afterFirst[i].toStdString()) << names[i].toStdString();
}

TEST(HTMLTemplatesTest, UpgradeStepsLeaveUpgradedTextsAlone)
{
    // The options file may have missed the raised version (an older program,
    // a copied design): running the steps again must not change anything.
    TemplateFixture f;
    f.design.Options.WebDesignFileVersion = 609;
    writeFile(f.code(QStringLiteral("category_template.html")),
              "<tr><!-- BeginNavigationElement --><td>{category.navigation.home}</td><!-- EndNavigationElement --></tr>");
    writeFile(f.code(QStringLiteral("property_template.html")),
              "<tr><!-- BeginNavigationElement --><td>{property.navigation.home}</td><!-- EndNavigationElement --></tr>"
              "<img src=\"{property.defaultimage.url}\" />");
    writeFile(f.code(QStringLiteral("property_image.html")), "<img src=\"{property.image.url}\" />");
    writeFile(f.code(QStringLiteral("search_form.html")), "<!-- BeginSearch_market -->x<!-- EndSearch_market -->");
    LoadTemplates(f.design);
    // Keeps a copy of the texts after the first upgrade, since the second run works on the same
    // Templates.
    const TWebTemplates once = f.design.Templates;
    // Lowering the version by hand makes every step run again, this time on texts that already
    // contain its result.
    f.design.Options.WebDesignFileVersion = 609;
    // Called directly instead of through LoadTemplates, so the upgraded texts in memory are the
    // input and nothing is read again from disk.
    UpgradeTemplates(f.design);
    EXPECT_EQ(f.design.Options.WebDesignFileVersion, 612);
    // The four templates written above are compared. Each step has to notice its own earlier
    // result: an image already enclosed by the link placeholders, for example, must not be
    // enclosed twice.
    for (TWebTemplateIndex i : {CategoryTemplate, PropertyTemplate, PropertyImage, SearchForm})
        EXPECT_EQ(f.design.Templates[i].toStdString(), once[i].toStdString()) << WebTemplateFileName(i).toStdString();
}
