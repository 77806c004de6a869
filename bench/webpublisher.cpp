// The web publisher focusing a category whose query selects 10,000 of 50,000
// properties, among 500 categories, against the sqlite3 shell running that
// query on the same file, in one run.
// Usage: bench_webpublisher [properties] [categories]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

#include "BenchPropertyData.h"
#include "Dataset.h"
#include "DtaMod.h"
#include "DtaModWebCategories.h"
#include "FrmWeb.h"
#include "Globals.h"
#include "PromptService.h"
#include "WebArchive.h"
#include "WebCategoryTree.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int propertyCount = app.arguments().value(1, QStringLiteral("50000")).toInt();
    const int categoryCount = app.arguments().value(2, QStringLiteral("500")).toInt();
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toUtf8());
    const QString location = dir.path() + QStringLiteral("/");
    QDir().mkpath(location + QStringLiteral("Data"));
    const QString file = location + QStringLiteral("Data/properties.sqlite");
    std::printf("making %d properties and %d categories ...\n", propertyCount, categoryCount);
    makeBenchProperties(file, propertyCount);
    // IDs are about three apart: the target query selects a fifth of them.
    const QString query = QStringLiteral("SELECT Properties.PropertyID FROM Properties WHERE Properties.PropertyID <= %1")
                              .arg(propertyCount / 5 * 3);
    const QString catFolder = dir.path() + QStringLiteral("/cats");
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
    const QString vca = dir.path() + QStringLiteral("/cats.vca");
    ZipFolderTree(catFolder, vca, 1, true);

    ScopedScriptedPrompts prompts;
    TDataMod dm;
    dm.DataModuleCreate(location);
    if (!dm.Connected()) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(dm.LastConnectError));
        return 1;
    }
    TDataModWebCategories categories;
    TempFolderPath = location;
    WebPublishCategoriesFile = vca;
    TFormWeb web;
    web.show();
    const QModelIndex target = FindCategoryIndex(*web.TreeModel, QStringLiteral("{C1}"));
    const QModelIndex other = FindCategoryIndex(*web.TreeModel, QStringLiteral("{C2}"));

    // Best of three for both sides.
    double refSecs = 1e9, ourSecs = 1e9;
    int rows = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        QProcess sqlite;
        sqlite.setStandardOutputFile(QProcess::nullDevice());
        sqlite.start(QStringLiteral("sqlite3"), {file, query + QLatin1Char(';')});
        sqlite.waitForFinished(-1);
        refSecs = std::min(refSecs, t.nsecsElapsed() / 1e9);
        web.TreeCategories->setCurrentIndex(other);
        t.restart();
        web.TreeCategories->setCurrentIndex(target);
        ourSecs = std::min(ourSecs, t.nsecsElapsed() / 1e9);
        rows = web.QueryProperties->rowCount();
    }
    std::printf("properties        %d, categories %d, selected %d\n", propertyCount, categoryCount, rows);
    std::printf("sqlite3           %.3f s\n", refSecs);
    std::printf("focus category    %.3f s\n", ourSecs);
    std::printf("time ratio        %.2f (publisher / sqlite3, goal <= 2)\n", ourSecs / refSecs);
    std::printf("RESULT\tweb publisher, focus category\t%d properties\t%.3f s\tsqlite3 %.3f s\t%.2f\t<= 2\t-\n", propertyCount,
                ourSecs, refSecs, ourSecs / refSecs);
    return 0;
}
