/*
 * Tests the web design model without its windows: defaults, the options file and its limits,
 * folder paths, CSS and link text, and the import of packed designs. Free functions fill or read a
 * WebDesign that the test passes in, so the tests set fields directly and compare them afterwards.
 * The import tests add ImportFixture, which lays out an existing design in a temporary folder and
 * packs new ones into archives. They check the design folder as well as the object, because a
 * failed or cancelled import has to leave the old design on disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "IniFile.h"
#include "PromptService.h"
#include "TestEnv.h"
#include "VornException.h"
#include "WebArchive.h"
#include "WebDesign.h"
#include "WebTestSupport.h"

using namespace webtest;

TEST(WebDesignTest, DefaultsOfOptionsStylesAndNavigation)
{
    WebDesign d;
    // Fields of each kind are changed first and the sort list is emptied, so the reset has real
    // work to do. On an untouched object the checks could pass without any reset.
    d.Options.PropertyTableColumnCount = 7;
    d.style(Style_Agency_Name).color = QStringLiteral("#fff");
    d.style(Style_Agency_Name).images_path = QStringLiteral("images/");
    d.navigation(Navigation_Category_First).text_label = QStringLiteral("x");
    d.WebSortItems.Clear();
    SetDefaultWebDesignOptions(d);

    // Compares the whole struct with a fresh one, which shows that nothing was left over. The
    // lines after it pin some actual default values, which this comparison alone cannot do.
    EXPECT_EQ(d.Options, TWebDesignOptions{});
    EXPECT_EQ(d.Options.PropertyTableColumnCount, 2);
    EXPECT_EQ(d.Options.HTMLEncoding, QStringLiteral("utf-8"));
    EXPECT_EQ(d.Options.WebLabelNoProperties, QStringLiteral("This category contains no properties"));
    EXPECT_EQ(d.WebSortItems.Count(), 10);
    EXPECT_EQ(d.WebSearchItems.Count(), 30);
    // Index 29 is the last of the 30 items, so this fixes the end of the list as well as its
    // length.
    EXPECT_EQ(d.WebSearchItems.GetItem(29).Name, QStringLiteral("custom10"));

    const TCSSStyle& s = d.style(Style_Agency_Name);
    EXPECT_TRUE(s.color.isEmpty());
    EXPECT_EQ(s.images_path, QStringLiteral("images/"));   // kept by ClearStyle
    // A cleared style still names its units, so a size entered later has one to go with.
    EXPECT_EQ(s.font_sizetype, QStringLiteral("points"));
    EXPECT_EQ(s.background_horizontalposition_type, QStringLiteral("pixels"));
    EXPECT_EQ(s.background_verticalposition_type, QStringLiteral("pixels"));

    // One row for each navigation item checked. Labels are HTML text, which is why "<<" is written
    // as "&lt;&lt;".
    struct NavCase { TWebNavigationIndex i; bool selected; const char* label; const char* link; };
    const NavCase cases[] = {
        {Navigation_Category_Search, false, "Search", "search.php"},
        {Navigation_Category_TopCategory, false, "Back to top category", ""},
        {Navigation_Category_First, true, "[First]", ""},
        {Navigation_Category_Previous, true, "[&lt;&lt; Previous]", ""},
        {Navigation_Category_Next, true, "[Next &gt;&gt;]", ""},
        {Navigation_Category_Bar, true, "", ""},
        {Navigation_Property_Search, false, "Search", "search.php"},
        {Navigation_Property_Category, true, "Back to category", ""},
        {Navigation_Property_TopCategory, true, "Back to top category", ""},
        {Navigation_Property_Last, true, "[Last]", ""},
    };
    for (const NavCase& c : cases) {
        const TNavigationItem& n = d.navigation(c.i);
        // The item's name is added to the message, since all rows share these three lines and a
        // failure would not show which row it was.
        EXPECT_EQ(n.selected, c.selected) << WebNavigationName(c.i).toStdString();
        EXPECT_EQ(n.text_label, QLatin1String(c.label)) << WebNavigationName(c.i).toStdString();
        EXPECT_EQ(n.link, QLatin1String(c.link)) << WebNavigationName(c.i).toStdString();
    }
    EXPECT_FALSE(d.navigation(Navigation_Property_Home).selected);
    // Just the start of the address is fixed here, so the test does not depend on the site it
    // names.
    EXPECT_TRUE(d.navigation(Navigation_Property_Home).link.startsWith(QStringLiteral("https://")));
    // These flags describe what an item is and are set by its position: Home has is_home and Bar
    // has is_bar, while an ordinary item such as Next is not marked as home.
    EXPECT_TRUE(d.navigation(Navigation_Category_Home).is_home);
    EXPECT_TRUE(d.navigation(Navigation_Property_Bar).is_bar);
    EXPECT_FALSE(d.navigation(Navigation_Property_Next).is_home);
    EXPECT_EQ(WebStyleName(Style_Search_Button), QStringLiteral("Style_Search_Button"));
    EXPECT_EQ(WebNavigationName(Navigation_Property_Bar), QStringLiteral("Navigation_Property_Bar"));
}

TEST(WebDesignTest, SaveAndLoadKeepEveryKindOfOption)
{
    const QString dir = TestEnv::makeTempDir();
    // The template named below has to exist on disk, because loading empties a template path that
    // leads to no file. Without this file the round trip would lose the option.
    writeFile(dir + QStringLiteral("/custom_category.html"), "x");
    WebDesign d;
    TWebDesignOptions& o = d.Options;
    // From here on, values that differ from the defaults are set. A field left at its default
    // would come back equal even if it had not been saved.
    o.WebDesignFileVersion = 612;
    o.PropertyTableColumnCount = 4;
    o.PropertyTableWidth = QStringLiteral("100%");
    o.PropertyAddNavigation = false;
    o.GenerateFullSizeImages = false;
    o.HTMLFileExtension = QStringLiteral("php");
    o.HTMLEncoding = QStringLiteral("iso-8859-1");
    o.WebSearchButtonCaption = QStringLiteral("Find");
    o.WebCategoryTemplateFileName = dir + QStringLiteral("/custom_category.html");
    // A hard value for a file of key=value lines: it holds an equals sign, quotes and a line
    // break, and has to return unchanged.
    o.WebCategoryCustomHTMLHead = QStringLiteral("<meta name=\"a\" content=\"b=c\">\r\n<link rel=\"x\">");
    // The bytes are UTF-8 for an accented letter and the euro sign. The euro does not exist in the
    // iso-8859-1 chosen above, so the options file cannot depend on the encoding set for the
    // pages.
    o.WebSearchPageIntroduction = QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC");
    TCSSStyle& s = d.style(Style_Property_Price);
    // The value starts with a quote that is part of the text, so reading must not strip it.
    s.font_family = QStringLiteral("\"Open Sans\", sans-serif");
    s.font_size = QStringLiteral("14");
    s.custom = QStringLiteral("border: 1px solid;\r\npadding: 2px;");
    TNavigationItem& n = d.navigation(Navigation_Category_Home);
    n.selected = true;
    n.link = QStringLiteral("https://agency.test/");
    n.image = QStringLiteral("/x/home.png");
    d.WebSearchItems.GetItem(1).Selected = true;
    d.WebSearchItems.GetItem(2).Caption = QStringLiteral("Market");
    // The entries cover a space, a comma and quotes inside an item. Each has to come back as one
    // entry, so "a,b" must not be split in two.
    d.WebSearchItems.GetItem(3).IgnoreItems = {QStringLiteral("Old Town"), QStringLiteral("a,b"), QStringLiteral("say \"hi\""), QStringLiteral("plain")};
    d.WebSortItems.GetItem(0).Selected = true;
    d.WebSortItems.GetItem(5).Caption = QStringLiteral("Area");

    const QString file = dir + QStringLiteral("/new/folder/weboptions.ini");
    // The folders new/folder do not exist yet, so saving has to create them.
    SaveWebDesignOptions(d, file);
    // Loaded into a second object, so equality can only come from what the file holds.
    WebDesign back;
    LoadWebDesignOptions(back, file);
    EXPECT_EQ(back.Options, d.Options);
    EXPECT_EQ(back.Styles, d.Styles);
    EXPECT_EQ(back.Navigation, d.Navigation);
    EXPECT_TRUE(back.WebSearchItems == d.WebSearchItems);
    EXPECT_TRUE(back.WebSortItems == d.WebSortItems);

    // The file is the documented form.
    const IniFile ini(file);
    // Booleans are written as 0 and 1, here 0 for the false set above.
    EXPECT_EQ(ini.readRaw(QStringLiteral("property"), QStringLiteral("PropertyAddNavigation")), QStringLiteral("0"));
    EXPECT_EQ(ini.readRaw(QStringLiteral("HTML"), QStringLiteral("WebSearchButtonCaption")), QStringLiteral("Find"));
    EXPECT_EQ(ini.readRaw(QStringLiteral("WebCategoryCustomHTMLTop"), QStringLiteral("0")), QStringLiteral(" "));
    EXPECT_EQ(ini.readRaw(QStringLiteral("Style_Property_Price_custom"), QStringLiteral("1")), QStringLiteral("padding: 2px;"));
    // The section name is built from the item's name, and sort item 0 is "id".
    EXPECT_EQ(ini.readRaw(QStringLiteral("WebSort_id"), QStringLiteral("Selected")), QStringLiteral("1"));
    EXPECT_EQ(ini.readRaw(QStringLiteral("general"), QStringLiteral("WebDesignFileVersion")), QStringLiteral("612"));
}

TEST(WebDesignTest, LoadingChecksWhatAFileMayHold)
{
    const QString dir = TestEnv::makeTempDir();
    const QString file = dir + QStringLiteral("/weboptions.ini");
    // A file with readable but unusable values: too small, too large, not a number, an unknown
    // encoding, a template that does not exist, and a key and a section the program does not use.
    writeFile(file, "[category]\nPropertyTableColumnCount=0\nPropertyTableRowCount=-5\nPropertyTableBorderWidth=abc\n"
                    "[images]\nImageMaxWidth=3\nFullSizeImageMaxHeight=99999999\n"
                    "[HTML]\nWebJPEGQuality=500\nHTMLEncoding=ebcdic\nHTMLFileExtension=x/../../y\n"
                    "WebCategoryTemplateFileName=/no/such/file.html\nUnknownKey=1\n"
                    "[Stray]\nk=v\n");
    WebDesign d;
    LoadWebDesignOptions(d, file);
    // Numbers out of range move to the nearest limit: 0 columns and -5 rows both become 1, which
    // leaves one property on a page.
    EXPECT_EQ(d.Options.PropertyTableColumnCount, 1);
    EXPECT_EQ(d.Options.PropertyTableRowCount, 1);
    EXPECT_EQ(d.PropertiesPerPage(), 1);
    EXPECT_EQ(d.Options.PropertyTableBorderWidth, 1);   // unreadable: the default
    // The same rule with other limits: 3 rises to 20, 99999999 falls to 10000 and a quality of 500
    // falls to 100.
    EXPECT_EQ(d.Options.ImageMaxWidth, 20);
    EXPECT_EQ(d.Options.FullSizeImageMaxHeight, 10000);
    EXPECT_EQ(d.Options.WebJPEGQuality, 100);
    // An encoding that is not in the list is replaced while loading. Values that cannot be moved
    // to a limit go back to their default.
    EXPECT_EQ(d.Options.HTMLEncoding, QStringLiteral("utf-8"));
    EXPECT_EQ(d.Options.HTMLFileExtension, QStringLiteral("html"));
    // The path leads to no file, so it is dropped and no custom template is set.
    EXPECT_TRUE(d.Options.WebCategoryTemplateFileName.isEmpty());

    // Saving rewrites the file whole: keys outside the table are gone.
    SaveWebDesignOptions(d, file);
    const IniFile ini(file);
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("Stray")));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("HTML"), QStringLiteral("UnknownKey")));

    // Letters and digits are accepted up to a length of ten: "abcdefghij" passes and
    // "abcdefghijk", one longer, gives "html". Case is kept, as "SHTML" shows.
    struct ExtCase { const char* written; const char* expected; };
    for (const ExtCase& c : {ExtCase{"php", "php"}, ExtCase{"SHTML", "SHTML"}, ExtCase{"", "html"},
                             ExtCase{"php?>", "html"}, ExtCase{"abcdefghijk", "html"}, ExtCase{"h tm", "html"},
                             ExtCase{"abcdefghij", "abcdefghij"}, ExtCase{"htm\n", "htm\n"}, ExtCase{"htm\n\n", "html"},
                             ExtCase{"\n", "html"}, ExtCase{"htm\r", "html"}, ExtCase{"h\xe9m", "html"}}) {
        // The texts are read as Latin-1 so that the byte 0xE9 becomes one accented letter. It is
        // refused, since the letters have to be plain ASCII.
        EXPECT_EQ(SafeHTMLFileExtension(QLatin1String(c.written)), QLatin1String(c.expected)) << c.written;
    }
}

TEST(WebDesignTest, AMissingSectionGivesDefaultsAfterAnotherDesign)
{
    const QString dir = TestEnv::makeTempDir();
    // The first file changes a navigation item, a style and an option. The second mentions neither
    // the item nor the style, so whatever remains of them after it is loaded would come from the
    // first.
    writeFile(dir + QStringLiteral("/a.ini"), "[Navigation_Category_Next]\ntext_label=Onward\nselected=0\n"
                                              "[Style_Agency_Name]\ncolor=#123456\n[HTML]\nWebSearchAdd=1\n");
    writeFile(dir + QStringLiteral("/b.ini"), "[HTML]\nWebSearchAdd=0\n");
    WebDesign d;
    LoadWebDesignOptions(d, dir + QStringLiteral("/a.ini"));
    EXPECT_EQ(d.navigation(Navigation_Category_Next).text_label, QStringLiteral("Onward"));
    EXPECT_FALSE(d.navigation(Navigation_Category_Next).selected);
    // Loaded into the same object on purpose. Loading has to begin from the defaults, or the label
    // "Onward" and the colour would carry over into a design that does not contain them.
    LoadWebDesignOptions(d, dir + QStringLiteral("/b.ini"));
    EXPECT_EQ(d.navigation(Navigation_Category_Next).text_label, QStringLiteral("[Next &gt;&gt;]"));
    EXPECT_TRUE(d.navigation(Navigation_Category_Next).selected);
    EXPECT_TRUE(d.style(Style_Agency_Name).color.isEmpty());
    // A missing file gives the defaults.
    LoadWebDesignOptions(d, dir + QStringLiteral("/none.ini"));
    // A missing file raises no exception and leaves nothing of the design loaded before.
    EXPECT_EQ(d.Options, TWebDesignOptions{});
}

TEST(WebDesignTest, ReadHTMLFileExtensionAndPaths)
{
    const QString dir = TestEnv::makeTempDir();
    // The quality of 50 is there to show what is not read: it differs from the default 85, so
    // picking it up would be noticed.
    writeFile(dir + QStringLiteral("/w.ini"), "[HTML]\nHTMLFileExtension=htm\nWebJPEGQuality=50\n");
    WebDesign d;
    ReadHTMLFileExtension(d, dir + QStringLiteral("/w.ini"));
    EXPECT_EQ(d.Options.HTMLFileExtension, QStringLiteral("htm"));
    EXPECT_EQ(d.Options.WebJPEGQuality, 85);   // nothing else is read
    ReadHTMLFileExtension(d, dir + QStringLiteral("/missing.ini"));
    // A missing file keeps the current extension, unlike LoadWebDesignOptions, which goes back to
    // the defaults.
    EXPECT_EQ(d.Options.HTMLFileExtension, QStringLiteral("htm"));

    SetWebDesignPaths(d, QStringLiteral("/data/Web/Design/"));
    // The slash at the end is removed before the other paths are built, so none of them contains a
    // double slash.
    EXPECT_EQ(d.WebDesignFolder, QStringLiteral("/data/Web/Design"));
    EXPECT_EQ(d.WebOptionsFileName, QStringLiteral("/data/Web/Design/weboptions.ini"));
    EXPECT_EQ(d.WebSearchFilterFileName, QStringLiteral("/data/Web/Design/websearchfilter.vsf"));
    EXPECT_EQ(d.WebSearchSQLFileName, QStringLiteral("/data/Web/Design/websearchSQL.txt"));
    EXPECT_EQ(d.WebDesignHTMLCodeFolder, QStringLiteral("/data/Web/Design/Vorn HTML Code"));
    EXPECT_EQ(d.WebDesignImagesFolder, QStringLiteral("/data/Web/Design/vorn_images"));
    // The current folder again changes nothing.
    d.WebOptionsFileName = QStringLiteral("kept");
    // The same folder without its slash counts as the current one. "kept" was planted as a marker,
    // and building the paths again would overwrite it.
    SetWebDesignPaths(d, QStringLiteral("/data/Web/Design"));
    EXPECT_EQ(d.WebOptionsFileName, QStringLiteral("kept"));
}

TEST(WebDesignTest, StyleToCss)
{
    TCSSStyle s;
    // Clearing sets units but no values, and a unit by itself produces no CSS. The result is empty
    // text and not a rule with an empty body.
    ClearStyle(s);
    EXPECT_EQ(StyleToCss(QStringLiteral("agency_name"), true, s), QString());
    // A name made of spaces counts as no name, just like the empty one below. The name is checked
    // even though this style would produce no text.
    EXPECT_THROW(StyleToCss(QStringLiteral("  "), true, s), VornException);
    try {
        StyleToCss(QString(), false, s);
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create style text. No style name specified."));
    }

    struct SizeCase { const char* size; const char* unit; const char* line; };
    // Covers how the unit words become CSS: no unit and "points" both give pt, "ems" gives em and
    // "picas" gives pc, while "%" and "cm" pass through. A size word such as "larger" is written
    // alone, even with a unit set.
    for (const SizeCase& c : {SizeCase{"12", "", "12pt"}, SizeCase{"12", "points", "12pt"}, SizeCase{"1.5", "ems", "1.5em"},
                              SizeCase{"10", "pixels", "10px"}, SizeCase{"2", "picas", "2pc"}, SizeCase{"3", "exs", "3ex"},
                              SizeCase{"90", "%", "90%"}, SizeCase{"1", "cm", "1cm"}, SizeCase{"larger", "points", "larger"}}) {
        // Made without ClearStyle, so the unit is exactly what the row gives. Only the size is
        // set, so the rule has one line.
        TCSSStyle t;
        t.font_size = QLatin1String(c.size);
        t.font_sizetype = QLatin1String(c.unit);
        // The flag is false here, so the name is written as a plain selector. With true, as in the
        // larger case below, a dot goes in front of it and makes it a class.
        EXPECT_EQ(StyleToCss(QStringLiteral("body"), false, t),
                  QStringLiteral("body {\r\n  font-size: %1;\r\n}\r\n\r\n").arg(QLatin1String(c.line)))
            << c.size << " " << c.unit;
    }

    TCSSStyle full;
    ClearStyle(full);
    full.images_path = QStringLiteral("vorn_images/");
    full.font_family = QStringLiteral("Arial");
    full.font_weight = QStringLiteral("bold");
    full.color = QStringLiteral("#333333");
    // A path from another machine. The folder part is dropped and the file name is put behind
    // images_path, with the space encoded, giving vorn_images/my%20bg.png.
    full.background_image = QStringLiteral("C:\\Designs\\old\\my bg.png");
    full.background_repeat = QStringLiteral("no-repeat");
    // Only the horizontal position is set. Cleared styles use pixels, so 10 becomes 10px, and the
    // space after it in the expected text is where the vertical position would follow.
    full.background_horizontalposition = QStringLiteral("10");
    full.text_decoration = QStringLiteral("none");
    full.margin_left = QStringLiteral("5");
    // Custom text goes in as written, with its own indent, as the last line before the closing
    // brace.
    full.custom = QStringLiteral("  border-radius: 4px;");
    EXPECT_EQ(StyleToCss(QStringLiteral("a:link"), true, full),
              QStringLiteral(".a:link {\r\n"
                             "  font-family: Arial;\r\n"
                             "  font-weight: bold;\r\n"
                             "  color: #333333;\r\n"
                             "  background-image: url(vorn_images/my%20bg.png);\r\n"
                             "  background-repeat: no-repeat;\r\n"
                             "  background-position: 10px ;\r\n"
                             "  text-decoration: none;\r\n"
                             "  margin-left: 5;\r\n"
                             "  border-radius: 4px;\r\n"
                             "}\r\n\r\n"));
}

TEST(WebDesignTest, NavigationItemToHtml)
{
    const QString dir = TestEnv::makeTempDir();
    TNavigationItem item;
    ClearNavigationItem(item);
    item.text_label = QStringLiteral("[&lt;&lt; Previous]");
    item.link = QStringLiteral("sale2.html");
    // The label is placed in the page as HTML, so its entities have to arrive untouched. Escaping
    // them again would show "&lt;" to the visitor.
    EXPECT_EQ(NavigationItemToHtml(item, QStringLiteral("nav")),
              QStringLiteral("<a href=\"sale2.html\" class=\"nav\">[&lt;&lt; Previous]</a>"));
    item.link_url = QStringLiteral("sale.html");
    // With both addresses set, link_url is used in place of link.
    EXPECT_EQ(NavigationItemToHtml(item, QStringLiteral("nav")),
              QStringLiteral("<a href=\"sale.html\" class=\"nav\">[&lt;&lt; Previous]</a>"));

    // A picture only when its file exists and its address is set.
    item.image = dir + QStringLiteral("/prev.png");
    item.image_url = QStringLiteral("images/prev.png");
    // The picture's address is set but its file has not been written yet, so the text label is
    // still used.
    EXPECT_TRUE(NavigationItemToHtml(item, QStringLiteral("nav")).contains(QStringLiteral(">[&lt;&lt; Previous]</a>")));
    // The one thing that changes is that the file now exists. Its content is not a real picture,
    // so the code looks for the file and does not decode it.
    writeFile(item.image, "png");
    // The picture takes the place of the text, and the label moves into its alt and title, where
    // its entities again stay as they are.
    EXPECT_EQ(NavigationItemToHtml(item, QStringLiteral("nav")),
              QStringLiteral("<a href=\"sale.html\" class=\"nav\"><img src=\"images/prev.png\" alt=\"[&lt;&lt; Previous]\" "
                             "title=\"[&lt;&lt; Previous]\" border=\"0\" /></a>"));

    // Quotes cannot break out of an attribute.
    item.text_label = QStringLiteral("Say \"hi\"");
    item.link_url = QStringLiteral("x.html\" onclick=\"evil()");
    const QString html = NavigationItemToHtml(item, QStringLiteral("nav"));
    // Quotes in the address and the label become &quot;, so each value ends where its attribute
    // ends and the words after the quote stay part of the value.
    EXPECT_EQ(html, QStringLiteral("<a href=\"x.html&quot; onclick=&quot;evil()\" class=\"nav\"><img src=\"images/prev.png\" "
                                   "alt=\"Say &quot;hi&quot;\" title=\"Say &quot;hi&quot;\" border=\"0\" /></a>"));
}

namespace {

// Lays out a temporary root with system templates and a current design. The members are
// initialised in the order written, and system and folder are built from root, so root has to stay
// first.
struct ImportFixture {
    QString root = TestEnv::makeTempDir();
    QString system = makeSystemTemplates(root);
    QString folder = root + QStringLiteral("/Web/Current Design");

    ImportFixture()
    {
        // The current design is recognised by two things that new designs do not contain: the
        // caption "Old" and the file old_only.txt.
        writeFile(folder + QStringLiteral("/weboptions.ini"), "[HTML]\nWebSearchButtonCaption=Old\n");
        writeFile(folder + QStringLiteral("/old_only.txt"), "old");
    }

    // Packs a small design with the given options text and returns the path of the archive. The
    // name also decides the source folder, so designs with different names do not share files.
    QString makeDesign(const QByteArray& ini, const QString& name = QStringLiteral("d.vwd"))
    {
        const QString src = root + QStringLiteral("/src-") + name;
        // Empties the source folder left by an earlier call with the same name, so old files do
        // not end up in the new archive.
        QDir(src).removeRecursively();
        writeFile(src + QStringLiteral("/weboptions.ini"), ini);
        writeFile(src + QStringLiteral("/vorn_images/bg.png"), "bg");
        writeFile(src + QStringLiteral("/vorn_images/next.gif"), "next");
        // my_category.html is a name of the design's own and is used only if an option points to
        // it. category_property.html and rooms.sql have standard names and are found without one.
        writeFile(src + QStringLiteral("/Vorn HTML Code/my_category.html"), "design:my_category");
        writeFile(src + QStringLiteral("/Vorn HTML Code/category_property.html"), "design:category_property");
        writeFile(src + QStringLiteral("/Vorn HTML Code/rooms.sql"), "design:rooms");
        const QString vwd = root + QLatin1Char('/') + name;
        ZipFolderTree(src, vwd, 6);
        return vwd;
    }

    // True when both marks of the old design are still there. Checking the extra file as well as
    // the options catches a folder that was emptied or partly replaced.
    bool oldDesignIntact() const
    {
        return readFile(folder + QStringLiteral("/old_only.txt")) == "old"
            && readFile(folder + QStringLiteral("/weboptions.ini")).contains("Old");
    }
};

} // namespace

TEST(WebDesignTest, ImportUnpacksRepointsAndLoadsTemplates)
{
    ImportFixture f;
    // The paths come from other machines, in Windows and Unix form, and lead nowhere here. Import
    // can only match their last part with the files unpacked from the archive.
    const QString vwd = f.makeDesign(
        "[general]\nWebDesignFileVersion=612\n"
        "[HTML]\nWebSearchButtonCaption=Go\nWebImagesLogoFileName=C:\\Other PC\\Designs\\logo.png\n"
        "WebCategoryTemplateFileName=C:\\Other PC\\Designs\\Vorn HTML Code\\my_category.html\n"
        "[Style_Category_Default]\nbackground_image=C:\\Other PC\\Designs\\vorn_images\\bg.png\n"
        "[Navigation_Category_Next]\nimage=/home/someone/next.gif\n"
        "[Navigation_Category_Bar]\nimage=/home/someone/next.gif\n");
    WebDesign d;
    ScopedScriptedPrompts prompts;
    ASSERT_TRUE(ImportWebDesign(d, vwd, f.folder, true));
    // The last argument was true, which skips the question about overwriting, so no prompt may
    // have been recorded.
    EXPECT_TRUE(prompts->records().empty());

    // The folder is replaced as a whole. If the archive were unpacked over it, files of the old
    // design would remain.
    EXPECT_FALSE(QFileInfo::exists(f.folder + QStringLiteral("/old_only.txt")));
    EXPECT_EQ(d.Options.WebSearchButtonCaption, QStringLiteral("Go"));
    EXPECT_EQ(d.WebDesignFolder, f.folder);
    const QString images = f.folder + QStringLiteral("/vorn_images/");
    // bg.png is among the unpacked pictures, so the foreign path is replaced by the one in the new
    // folder. next.gif on the next line is matched in the same way from a Unix path.
    EXPECT_EQ(d.style(Style_Category_Default).background_image, images + QStringLiteral("bg.png"));
    EXPECT_EQ(d.navigation(Navigation_Category_Next).image, images + QStringLiteral("next.gif"));
    EXPECT_EQ(d.navigation(Navigation_Category_Bar).image, QStringLiteral("/home/someone/next.gif"));   // bars keep theirs
    EXPECT_EQ(d.Options.WebImagesLogoFileName, QStringLiteral("C:\\Other PC\\Designs\\logo.png"));      // no copy: kept
    EXPECT_EQ(d.Options.WebCategoryTemplateFileName, f.folder + QStringLiteral("/Vorn HTML Code/my_category.html"));

    // The repointed references were written back once.
    WebDesign reread;
    // Read from disk into a second object, which shows that the corrected paths are in the file
    // and not just in memory.
    LoadWebDesignOptions(reread, f.folder + QStringLiteral("/weboptions.ini"));
    EXPECT_EQ(reread.style(Style_Category_Default).background_image, images + QStringLiteral("bg.png"));
    EXPECT_EQ(reread.Options.WebCategoryTemplateFileName, d.Options.WebCategoryTemplateFileName);

    // Templates: the design's own first, then the installed ones.
    EXPECT_EQ(d.Templates[CategoryTemplate], QStringLiteral("design:my_category"));
    // Found by its standard name in the design's own folder. The property template and the agency
    // query are not part of the archive, so the installed copies with "system:" are used for them.
    EXPECT_EQ(d.Templates[CategoryProperty], QStringLiteral("design:category_property"));
    EXPECT_EQ(d.Templates[PropertyTemplate], QStringLiteral("system:property_template.html"));
    EXPECT_EQ(d.Templates[RoomsSQL], QStringLiteral("design:rooms"));
    EXPECT_EQ(d.Templates[AgencySQL], QStringLiteral("system:agency.sql"));
    // No staging or backup folders are left beside the design.
    EXPECT_EQ(QDir(f.root + QStringLiteral("/Web")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Current Design")});
}

TEST(WebDesignTest, ImportAsksFirstAndCancelChangesNothing)
{
    ImportFixture f;
    const QString vwd = f.makeDesign("[HTML]\nWebSearchButtonCaption=Go\n");
    WebDesign d;
    ScopedScriptedPrompts prompts;
    // The answer has to be queued before the import, because the prompt is answered from the queue
    // while ImportWebDesign is running.
    prompts->queueAnswer(PromptCancel);
    EXPECT_FALSE(ImportWebDesign(d, vwd, f.folder, false));
    ASSERT_EQ(prompts->records().size(), 1u);
    EXPECT_EQ(prompts->records()[0].request.text,
              QStringLiteral("Import \"%1\" web design? Your current web design will be overwritten. Export it first if "
                             "you want to save it.").arg(vwd));
    EXPECT_EQ(prompts->records()[0].request.buttons, PromptOk | PromptCancel);
    // Cancelling leaves both sides alone: the folder keeps the old design and the object keeps its
    // default caption "Search", not the "Go" of the archive.
    EXPECT_TRUE(f.oldDesignIntact());
    EXPECT_EQ(d.Options.WebSearchButtonCaption, QStringLiteral("Search"));

    prompts->queueAnswer(PromptOk);
    // The same archive and object again, this time confirmed, so the refusal above came from the
    // answer and not from the design.
    EXPECT_TRUE(ImportWebDesign(d, vwd, f.folder, false));
    EXPECT_EQ(d.Options.WebSearchButtonCaption, QStringLiteral("Go"));
}

TEST(WebDesignTest, ImportFailuresKeepTheOldDesign)
{
    ImportFixture f;
    const QString missing = f.root + QStringLiteral("/none.vwd");
    WebDesign d;
    try {
        ImportWebDesign(d, missing, f.folder, true);
        // Reached only if nothing was thrown. Without it the test would pass when the import
        // wrongly succeeded.
        ADD_FAILURE() << "no exception";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to open web design file \"%1\". File does not exist. Select an "
                                              "existing Web Design file in the Web Publishing options.").arg(missing));
    }

    // The folder above the design, where an entry that climbs out by one level would land. It is
    // checked after each case below.
    const QString outside = f.root + QStringLiteral("/Web/evil.txt");
    struct BadCase { const char* what; QString file; };
    std::vector<BadCase> cases;
    const QString slip = f.root + QStringLiteral("/slip.vwd");
    // The first entry is valid and the second climbs out of the folder, so one bad entry has to
    // make the whole import fail.
    makeZip(slip, {{"weboptions.ini", "[HTML]\n"}, {"../evil.txt", "x"}});
    cases.push_back({"dot-dot entry", slip});
    const QString backslash = f.root + QStringLiteral("/backslash.vwd");
    // The same target written with backslashes: one step up leaves vorn_images and the second
    // leaves the design folder. Separators of both kinds have to be understood on any platform.
    makeZip(backslash, {{"weboptions.ini", "[HTML]\n"}, {"vorn_images\\..\\..\\evil.txt", "x"}});
    cases.push_back({"backslash entry", backslash});
    const QString absolute = f.root + QStringLiteral("/absolute.vwd");
    makeZip(absolute, {{"/tmp/evil.txt", "x"}});
    cases.push_back({"absolute entry", absolute});
    const QString corrupt = f.root + QStringLiteral("/corrupt.vwd");
    const QByteArray good = readFile(f.makeDesign("[HTML]\n"));
    // Half of a working archive. A ZIP file keeps its directory at the end, so the cut removes
    // what is needed to find the entries.
    writeFile(corrupt, good.left(good.size() / 2));
    cases.push_back({"truncated archive", corrupt});
    const QString notZip = f.root + QStringLiteral("/text.vwd");
    writeFile(notZip, "this is not an archive");
    cases.push_back({"not an archive", notZip});
    // A design whose templates cannot all be found.
    QFile::remove(f.system + QStringLiteral("/Templates/property_room.html"));
    // The archive itself is sound, so this case gets past unpacking and fails while the templates
    // are loaded. The old design has to survive that late failure too.
    cases.push_back({"missing template", f.makeDesign("[HTML]\n", QStringLiteral("notemplates.vwd"))});

    for (const BadCase& c : cases) {
        try {
            // The cases share one folder and one object, so each relies on the ones before it
            // having left the old design in place.
            ImportWebDesign(d, c.file, f.folder, true);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const VornException& e) {
            // These failures share a first line that names the archive, and the reason follows
            // after the line break. The file that does not exist had a message of its own above.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to load web design file \"%1\".\r\n").arg(c.file)))
                << c.what << ": " << e.message().toStdString();
            if (QLatin1String(c.what) == QLatin1String("missing template")) {
                EXPECT_TRUE(e.message().endsWith(QStringLiteral("Template file \"property_room.html\" not found.")))
                    << e.message().toStdString();
            }
            if (QLatin1String(c.what) == QLatin1String("dot-dot entry")) {
                // The message names the entry that was refused, so the user can tell what is wrong
                // with the archive.
                EXPECT_TRUE(e.message().contains(QStringLiteral("../evil.txt"))) << e.message().toStdString();
            }
        }
        EXPECT_TRUE(f.oldDesignIntact()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(outside)) << c.what;
        // Hidden entries are listed as well, so a staging or backup folder left behind by a failed
        // import would be found.
        EXPECT_EQ(QDir(f.root + QStringLiteral("/Web")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Current Design")}) << c.what;
    }
    // The content is compared too, because a file of this name in the shared folder could come
    // from something other than this test.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil.txt")) && readFile(QStringLiteral("/tmp/evil.txt")) == "x");
}
