/*
 * Gives each test its own temporary data location with live data modules, five properties, a
 * category archive and output paths, and points the program's global path settings at them. Env
 * does the work in its constructor, filling the database and files before it assigns the globals,
 * so windows that read those settings have to be created after it. Its destructor releases the
 * modules but leaves the globals as they are. OpenedFiles is independent of Env and records what
 * would otherwise reach the desktop.
 */
#pragma once
// A program-like setting for the web windows: a data location with a few
// properties and the property data module on it, the categories module, a
// categories file, the output folder and the installed "Web Publishing" folder.

#include <QDesktopServices>
#include <QDir>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>

#include "DtaMod.h"
#include "DtaModWebCategories.h"
#include "Globals.h"
#include "HTMLTemplates.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "WebTestSupport.h"

namespace webwin {

// Files the windows hand to the shell, caught instead of opened.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    // Handlers are registered per scheme for the whole process and called by slot name, so
    // renaming open() breaks the link without a compile error.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Without this, Qt would keep calling a destroyed object.
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList files;
public slots:
    void open(const QUrl& url) { files << url.toLocalFile(); }
};

// Sale > Houses (query: 1, 2), Apartments (3) ; Rent (no query, SortID 2) ; "New category" (prefix as created).
inline const std::vector<webtest::CategoryRow> kCategories = {
    {"{S}", "", "Sale", 1, "", "sale"},
    {"{R}", "", "Rent", 2, "", "rent"},
    {"{N}", "", "New category", 2, "", "New category"},
    {"{H}", "{S}", "Houses", 1, "SELECT Properties.PropertyID FROM Properties WHERE Properties.PropertyID IN (1, 2)", "houses"},
    {"{A}", "{S}", "Apartments", 2, "SELECT Properties.PropertyID FROM Properties WHERE Properties.PropertyID = 3", "apartments"},
};

// The initialisers run in declaration order: root has to precede the paths built from it, and
// prompts comes first so that scripted answers are in place before the data modules exist.
struct Env {
    ScopedScriptedPrompts prompts;
    QString root = TestEnv::makeTempDir();
    TestDataLocation loc{root + QStringLiteral("/location")};
    std::unique_ptr<TDataMod> dm = std::make_unique<TDataMod>();
    std::unique_ptr<TDataModWebCategories> cats = std::make_unique<TDataModWebCategories>();
    QString vca = root + QStringLiteral("/cats.vca");
    QString out = root + QStringLiteral("/out");
    QString publishing = TestEnv::systemDir() + QStringLiteral("/System/Web Publishing");

    explicit Env(const std::vector<webtest::CategoryRow>& rows = kCategories)
    {
        dm->DataModuleCreate(loc.path());
        // Property 3, for example, is "House 3" in High Street at 3000. Property 4 has an
        // apostrophe in its street, which SQL put together without bound values would trip over.
        for (int id = 1; id <= 5; ++id)
            dm->DatabaseProperties().exec(
                QStringLiteral("INSERT INTO Properties (PropertyID, Caption, Street, Price) VALUES (:ID, :C, :S, :P)"),
                {{QStringLiteral("ID"), id},
                 {QStringLiteral("C"), QStringLiteral("House %1").arg(id)},
                 {QStringLiteral("S"), id == 4 ? QStringLiteral("O'Brien Street") : QStringLiteral("High Street")},
                 {QStringLiteral("P"), id * 1000}});
        webtest::makeCategoriesFile(vca, 304, rows);
        QDir().mkpath(out);
        QDir().mkpath(root + QStringLiteral("/temp"));
        // This path ends in a slash, whereas WebPublishOutputFolder does not and has its delimited
        // form in a separate global.
        TempFolderPath = root + QStringLiteral("/temp/");
        WebPublishCategoriesFile = vca;
        WebPublishOutputFolder = out;
        WebPublishOutputPathDelim = out + QLatin1Char('/');
        // Cleared because the global may still hold the design of an earlier test.
        WebPublishDesignFile.clear();
        // These two files belong to the installed folder, not to the temporary root.
        WebPublishingNewDesignFile = publishing + QStringLiteral("/New Design.vwd");
        WebPublishingNewCategoriesFile = publishing + QStringLiteral("/New Categories.vca");
        WebDesignWorkFolder = root + QStringLiteral("/work/design");
        WebDesignsFolder = root + QStringLiteral("/designs");
        WebCategoriesFolder = root + QStringLiteral("/categories");
        SetWebPublishingSystemFolder(publishing);
    }
    ~Env()
    {
        // The modules go in reverse order of creation, while the data location and the scripted
        // prompts still exist.
        cats.reset();
        dm.reset();
    }
    int propertyCount() { return int(dm->DatabaseProperties().intValue(QStringLiteral("SELECT COUNT(*) FROM Properties"))); }
    DbConnection& categoriesDb() { return cats->DatabaseWebcategories(); }
};

} // namespace webwin
