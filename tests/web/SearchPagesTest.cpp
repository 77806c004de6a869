/*
 * Generates a small site with the search option on, then checks the files written for it and runs
 * the generated search page with the command-line PHP, which must be installed. The fixture fills
 * the database and design options; a test changes what it needs before the build, since the pages
 * are made from those values at that moment. Property rows and texts become PHP source in a data
 * file, which the search page reads to answer a query. Quoting is therefore tested both on single
 * values and in the finished files.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include "SiteGeneratorTestSupport.h"
#include "VornException.h"

using namespace sitetest;

namespace {

// Three properties that differ in market, location and bedrooms, so that each filter in the tests
// picks a different subset.
struct SearchSite : ::testing::Test {
    Site site;
    void SetUp() override
    {
        site.addProperty(1, "Cottage", 1);
        site.addProperty(2, "Villa", 0);
        site.addProperty(3, "Flat", 0);
        site.db->exec("UPDATE Properties SET MarketID = 1, LocationID = 2, NumBedrooms = 2 WHERE PropertyID = 1");
        site.db->exec("UPDATE Properties SET MarketID = 2, LocationID = 2, NumBedrooms = 4 WHERE PropertyID = 2");
        // The NULL price covers a property without one: it has to reach the data file as an empty
        // text, not as 0.
        site.db->exec("UPDATE Properties SET MarketID = 1, LocationID = 5, NumBedrooms = 1, Price = NULL WHERE PropertyID = 3");
        site.categories({{"{H}", nullptr, "Homes", 1, "SELECT PropertyID FROM Properties ORDER BY PropertyID", "homes"}});
        site.design.Options.WebSearchAdd = true;
        site.design.Options.PropertyTableColumnCount = 1;
        // One column by two rows makes two properties a page, which the data file repeats as its
        // page limit and the paging test relies on.
        site.design.Options.PropertyTableRowCount = 2;
        // Holds the characters that matter inside a double-quoted PHP string: quotes, a dollar
        // sign, a line break and a backslash at the very end.
        site.design.Options.WebSearchPageHeader = "Find \"your\" $home\r\nnow \\";
        // The lookups are left joins, so a property without a picture or status still gives a row.
        // The text columns Market and Location are what the search data shows in place of the ids.
        site.design.Templates[PropertiesSQL] =
            "SELECT P.*, I.ImageFileName AS DefaultImageFileName, I.ImageCaption AS DefaultImageCaption, "
            "M.Market, L.Location, S.PropertyStatus FROM Properties P LEFT JOIN Images I ON I.ImageID = P.DefaultImageID "
            "LEFT JOIN Markets M ON M.MarketID = P.MarketID LEFT JOIN Locations L ON L.LocationID = P.LocationID "
            "LEFT JOIN PropertyStatuses S ON S.PropertyStatusID = P.PropertyStatusID WHERE P.PropertyID = :PropertyID";
    }
    void build()
    {
        auto g = site.generator();
        // ASSERT_TRUE returns from this helper only, so after a failed build the calling test
        // still goes on to its own checks.
        ASSERT_TRUE(g->CreateWebsite(true));
    }
    // Runs the installed search page as the web server would, with a query string.
    QString runSearch(const QString& query)
    {
        QProcess php;
        // The page is included by its bare name, so PHP has to start in the output folder.
        php.setWorkingDirectory(site.out);
        // parse_str fills $_GET from the first argument and decodes it as for a request:
        // "For+Sale" arrives as "For Sale". The arguments go as a list without a shell, so the
        // query needs no quoting.
        php.start("php", {"-r", "parse_str($argv[1], $_GET); include 'search.php';", "--", query});
        EXPECT_TRUE(php.waitForFinished(30000));
        // Any output on the error stream fails the test and is shown in the message.
        const QString err = QString::fromUtf8(php.readAllStandardError());
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        return QString::fromUtf8(php.readAllStandardOutput());
    }
};

} // namespace

TEST(SearchDataValues, NumbersStayBareAndTextCannotRunCode)
{
    // The flag says whether the column is numeric. It is a hint only: a value that is not a number
    // is quoted even when the flag is true.
    struct Case {
        const char* value;
        bool number;
        const char* expected;
    } cases[] = {
        {"250000", true, "250000"},
        {"1234.5", true, "1234.5"},
        {"-3", true, "-3"},
        {"1e5", true, "1e5"},
        {"", true, "\"\""},
        {"POA", true, "\"POA\""},
        {"1;system('x')", true, "\"1;system('x')\""},
        {"12", false, "\"12\""},
        {"Say \"hi\"\r\nthere", false, "\"Say hi  there\""},
        {"{${system($_GET['c'])}}", false, "\"{\\${system(\\$_GET['c'])}}\""},
        {"ends with \\", false, "\"ends with \\\\\""},
    };
    // Traced for text: quotes are dropped, CR and LF become one blank each, and dollar signs and
    // backslashes are escaped. So "hi", CR, LF, "there" gives two blanks, and a final backslash is
    // doubled, as it would otherwise escape the closing quote.
    for (const Case& c : cases)
        EXPECT_EQ(PhpDataValue(c.value, c.number), QString(c.expected)) << c.value;
    // Language texts: each typed line break is one blank.
    EXPECT_EQ(PhpLanguageText("Two\r\nlines\r\n\r\nand \"more\"\n"), "\"Two lines  and more \"");
}

TEST_F(SearchSite, WritesTheSearchPagesRowsAndDataFile)
{
    // A street that PHP would run as code if it stood unescaped in a double-quoted string. The
    // value is bound, so it reaches the database exactly as written.
    site.db->exec("UPDATE Properties SET Street = :S WHERE PropertyID = 2", {{"S", QString("{${phpinfo()}} \\")}});
    build();
    for (const char* f : {"search.php", "search/templates.php", "search/utils.php", "search/properties_data.php",
                          "search/templates/page_search.html", "search/templates/page_results.html",
                          "search/templates/table_begin.html", "search/templates/table_row_begin.html",
                          "search/templates/table_cell_begin.html", "search/templates/no_properties.html",
                          "search/templates/search_form.html", "search/property_rows/property1.html",
                          "search/property_rows/property3.html", "search_property2.html"})
        EXPECT_TRUE(site.exists(f)) << f;
    // The placeholder in the script has to be replaced by the site's page extension.
    EXPECT_FALSE(site.read("search.php").contains("<vorn_html_extension>"));
    EXPECT_TRUE(site.read("search.php").contains("'html'"));

    const QString form = site.read("search/templates/search_form.html");
    // Drop-down of the markets in use, the unselected status block gone, the sort list.
    EXPECT_TRUE(form.contains("<select name=\"market\" class=\"search_field\">\r\n<option value=\"\">&nbsp;</option>\r\n"
                              "<option value=\"For Sale\">For Sale</option>\r\n<option value=\"To Let\">To Let</option>\r\n"
                              "</select>"));
    EXPECT_FALSE(form.contains("status"));
    EXPECT_TRUE(form.contains("<input type=\"text\" name=\"minprice\" class=\"search_field\" />"));
    EXPECT_TRUE(form.contains("<option value=\"maxprice-reversed\">Price (high to low)</option>"));
    EXPECT_TRUE(form.contains("Sort by"));

    const QString data = site.read("search/properties_data.php");
    EXPECT_TRUE(data.startsWith("<?php\r\n//"));
    EXPECT_TRUE(data.contains("   \"maxprice\" => array(\"name\" => \"maxprice\", \"value\" => \"\", \"datacol\" => 4, "
                              "\"type\" => \"int_max\")"));
    // The limit comes from the table size set in the fixture: 1 column * 2 rows = 2.
    EXPECT_TRUE(data.contains("  var $max_properties_per_page = 2;"));
    // The header from the fixture after quoting: its quotes are gone, the CR LF pair is one blank,
    // the dollar sign is escaped and the backslash doubled.
    EXPECT_TRUE(data.contains("  'page_header'              => \"Find your \\$home now \\\\\","));
    EXPECT_TRUE(data.contains("  array(\"1\" , \"For Sale\" , \"Suburbs\" , 1000 , 1000 , 2),"));
    // The NULL price is an empty text in both price columns. The last row has no comma after it.
    EXPECT_TRUE(data.contains("  array(\"3\" , \"For Sale\" , \"Coastal\" , \"\" , \"\" , 1)\r\n);\r\n?>"));
    // The file parses: no code from the data runs.
    QProcess lint;
    // The -l switch parses the file without running it, and exit code 0 means the syntax is valid.
    lint.start("php", {"-l", site.out + "/search/properties_data.php"});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardOutput().toStdString();
}

TEST_F(SearchSite, TheSearchPageAnswersQueriesFromTheGeneratedData)
{
    build();
    // An empty query brings the search form, not a list of results.
    const QString start = runSearch("");
    EXPECT_TRUE(start.contains("<form>")) << start.toStdString();
    // PHP has undone the escapes of the data file, so the visitor sees a plain dollar sign and a
    // single backslash.
    EXPECT_TRUE(start.contains("Find your $home now \\")) << start.toStdString();

    // "For Sale" is market 1, which properties 1 and 3 have. The "-reversed" ending sorts from
    // high to low.
    const QString sale = runSearch("market=For+Sale&sort=maxprice-reversed");
    const qsizetype cottage = sale.indexOf("Cottage"), flat = sale.indexOf("Flat");
    EXPECT_GE(cottage, 0) << sale.toStdString();
    EXPECT_GE(flat, 0);
    EXPECT_FALSE(sale.contains("Villa"));
    EXPECT_LT(cottage, flat);   // 1000 before the empty price

    // minbeds is a lower limit that includes its own value: 2 and 4 bedrooms pass, 1 does not.
    const QString beds = runSearch("minbeds=2&sort=maxprice");
    EXPECT_TRUE(beds.contains("Cottage"));
    EXPECT_TRUE(beds.contains("Villa"));
    EXPECT_LT(beds.indexOf("Cottage"), beds.indexOf("Villa"));
    EXPECT_FALSE(beds.contains("Flat"));

    // Above every price in the data. The property with the empty price is not listed either, so no
    // price does not pass a minimum.
    const QString none = runSearch("minprice=999999");
    EXPECT_TRUE(none.contains("No properties found."));

    // Paging: two per page; the second page holds the third result only.
    const QString all = runSearch("search=1&sort=minbeds");
    EXPECT_TRUE(all.contains("Flat") && all.contains("Cottage") && !all.contains("Villa")) << all.toStdString();
    const QString second = runSearch("search=1&sort=minbeds&page=2");
    EXPECT_TRUE(second.contains("Villa"));
    EXPECT_FALSE(second.contains("Cottage"));
}

TEST_F(SearchSite, MissingColumnStopsTheBuild)
{
    // The first item is the "id" one, as the message shows. Its column is looked up in the
    // properties query, and a name not found there ends the build with an exception that names
    // both.
    site.design.WebSearchItems.GetItem(0).DataColumn = "NoSuchColumn";
    auto g = site.generator();
    try {
        g->CreateWebsite(true);
        FAIL() << "built";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), "Unable to create search pages. The \"id\" search item has a field \"NoSuchColumn\" that "
                               "could not be found in the properties query.");
    }
}

TEST_F(SearchSite, MissingSearchScriptStopsTheBuild)
{
    // Removed before the build starts, so the copy step finds no source. The message has to name
    // both the source and the target path.
    QFile::remove(site.publishing + "/Search/utils.php");
    auto g = site.generator();
    try {
        g->CreateWebsite(true);
        FAIL() << "built";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), "Unable to copy search script " + site.publishing + "/Search/utils.php to " + site.out
                                   + "/search/utils.php");
    }
}

TEST_F(SearchSite, HostileExtensionNeverReachesTheScriptOrFileNames)
{
    // The quote would end the PHP string and the rest would run as code. The build falls back to
    // "html" instead, in the script as well as in the names of the pages.
    site.design.Options.HTMLFileExtension = "php'; system('id'); //";
    build();
    EXPECT_TRUE(site.read("search.php").contains("= 'html';"));
    EXPECT_TRUE(site.exists("homes.html"));
    EXPECT_TRUE(site.exists("search/property_rows/property1.html"));
}
