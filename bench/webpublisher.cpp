// The web publisher focusing a category whose query selects 10,000 of 50,000
// properties, among 500 categories, for bench/run-webpublisher.sh, which
// times it as a whole process against the sqlite3 shell running that query:
//   bench_webpublisher make <folder> <properties> <categories>
//       a data location in folder/loc, the categories in folder/cats.vca and
//       the category's query in folder/query.sql
//   bench_webpublisher focus <folder>
//       the publisher window opened (offscreen) and the category focused;
//       prints "rows seconds-inside" (the focusing alone)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

#include "BenchPropertyData.h"
#include "BuiltInIconStyle.h"
#include "Dataset.h"
#include "BenchDataMod.h"
#include "DtaMod.h"
#include "DtaModWebCategories.h"
#include "FrmWeb.h"
#include "Globals.h"
#include "PromptService.h"
#include "WebArchive.h"
#include "WebCategoryTree.h"

namespace {

int make(const QString& folder, int propertyCount, int categoryCount)
{
    const QString location = folder + QStringLiteral("/loc/");
    QDir().mkpath(location + QStringLiteral("Data"));
    makeBenchProperties(location + QStringLiteral("Data/properties.sqlite"), propertyCount);
    // IDs are about three apart: the target query selects a fifth of them.
    const QString query = QStringLiteral("SELECT Properties.PropertyID FROM Properties WHERE Properties.PropertyID <= %1")
                              .arg(propertyCount / 5 * 3);
    const QString catFolder = folder + QStringLiteral("/cats");
    QDir().mkpath(catFolder);
    {
        DbConnection db(catFolder + QStringLiteral("/WebCategories.sqlite"), DbConnection::Mode::Create);
        db.exec(QStringLiteral("CREATE TABLE WebCategories (ID VARCHAR(38) NOT NULL PRIMARY KEY, ParentID VARCHAR(38), "
                               "Name VARCHAR(50), SortID INTEGER, Introduction TEXT, Headline TEXT, Query TEXT, "
                               "QuerySettings BLOB, FileNamePrefix VARCHAR(50))"));
        db.exec(QStringLiteral("CREATE TABLE TableVersions (TableName VARCHAR(64) NOT NULL PRIMARY KEY, UserMajorVersion INTEGER)"));
        db.exec(QStringLiteral("INSERT INTO TableVersions VALUES ('WebCategories', 304)"));
        Transaction t(db);
        for (int i = 0; i < categoryCount; ++i)
            db.exec(QStringLiteral("INSERT INTO WebCategories (ID, ParentID, Name, SortID, Query, FileNamePrefix) "
                                   "VALUES (:ID, :P, :N, :S, :Q, :F)"),
                    {{QStringLiteral("ID"), QStringLiteral("{C%1}").arg(i)},
                     {QStringLiteral("P"), i < 20 ? QString() : QStringLiteral("{C%1}").arg(i % 20)},
                     {QStringLiteral("N"), QStringLiteral("Category %1").arg(i)},
                     {QStringLiteral("S"), i},
                     {QStringLiteral("Q"), i == 1 ? query : QStringLiteral("SELECT Properties.PropertyID FROM Properties "
                                                                           "WHERE Properties.PropertyID = %1").arg(i)},
                     {QStringLiteral("F"), QStringLiteral("c%1").arg(i)}});
        t.commit();
    }
    ZipFolderTree(catFolder, folder + QStringLiteral("/cats.vca"), 1, true);
    QFile f(folder + QStringLiteral("/query.sql"));
    return f.open(QIODevice::WriteOnly) && f.write(query.toUtf8() + ";\n") > 0 ? 0 : 1;
}

int focus(const QString& folder)
{
    const QString location = folder + QStringLiteral("/loc/");
    ScopedScriptedPrompts prompts;
    TDataMod dm;
    if (!openBenchDataMod(dm, location))
        return 1;
    TDataModWebCategories categories;
    TempFolderPath = location;
    WebPublishCategoriesFile = folder + QStringLiteral("/cats.vca");
    TFormWeb web;
    web.show();
    const QModelIndex target = FindCategoryIndex(*web.TreeModel, QStringLiteral("{C1}"));
    QElapsedTimer t;
    t.start();
    web.TreeCategories->setCurrentIndex(target);
    const double secs = t.nsecsElapsed() / 1e9;
    const int rows = web.QueryProperties->rowCount();
    std::printf("%d %.3f\n", rows, secs);
    return rows > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temp;
    qputenv("TMPDIR", temp.path().toUtf8());
    QApplication app(argc, argv);
    // The program's style, as its start-up sets it.
    InstallBuiltInIconStyle();
    const QStringList a = app.arguments();
    if (a.size() == 5 && a[1] == QLatin1String("make"))
        return make(a[2], a[3].toInt(), a[4].toInt());
    if (a.size() == 3 && a[1] == QLatin1String("focus"))
        return focus(a[2]);
    std::fprintf(stderr, "usage: bench_webpublisher make <folder> <properties> <categories> | focus <folder>\n");
    return 2;
}
