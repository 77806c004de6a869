// A market or status renamed while other copies, and other users with
// settings of their own, work on the same data location: the office's web
// categories files and designs, the shipped categories a user publishes with,
// and the statuses a user keeps unemphasised all follow the new name.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModWebCategories.h"
#include "FrmDatabasePresets.h"
#include "FrmEnvironmentOptions.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"
#include "FrmWebDesigner.h"
#include "Globals.h"
#include "KDBStructure.h"
#include "QvEncrypt.h"
#include "QvFileUtils.h"
#include "SqlValue.h"
#include "StoredQuery.h"
#include "TestChild.h"
#include "TestEnv.h"
#include "VornIO.h"
#include "WebArchive.h"
#include "WebCategories.h"
#include "WebEditorFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <algorithm>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// The other copy: renames the value VORN_TEST_RENAME_FROM of the list
// VORN_TEST_RENAME_TABLE in Master Records, publishing (as its user's own
// settings say) with the shipped design and categories.
const char* const RenameSettings = "VORN_TEST_RENAMING_COPY_SETTINGS";
const char* const RenameTable = "VORN_TEST_RENAME_TABLE";
const char* const RenameFrom = "VORN_TEST_RENAME_FROM";
const char* const RenameTo = "VORN_TEST_RENAME_TO";
// The copy started again on the first copy's settings, checking that the
// status VORN_TEST_STATUS is still left without its banner.
const char* const RestartSettings = "VORN_TEST_RESTARTED_COPY_SETTINGS";
const char* const ListedStatus = "VORN_TEST_STATUS";

const QString ShippedCategories = S("Multi Level - For Sale To Rent.vca");
const QString ChosenID = S("{5E2A7C1D-9B3F-4E6A-8D0C-2F4B6A8C0E11}");

// Renames a value of a list in Master Records, as the user does.
void RenameInMasterRecords(const QString& table, const QString& from, const QString& to, AnsweringPrompts& prompts)
{
    bool driven = false;
    ModalAnswerer answerer;
    answerer.answer = [&](QWidget* modal, bool) {
        auto* form = qobject_cast<TFormDatabasePresets*>(modal);
        if (!form)
            return false;
        form->showList(table);
        EXPECT_TRUE(form->selectValue(from)) << from.toStdString();
        prompts.queuedTexts.push_back({true, to});
        RunShowingErrors([&] { form->RenameValue(); });
        driven = true;
        form->reject();
        return true;
    };
    FormMain->action(S("Master Records..."))->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(driven);
}

// The properties a query selects, sorted.
QList<int> selected(DbConnection& db, const QString& sql)
{
    TWebCategory category;
    category.Query = sql;
    category.LoadPropertyIDs(db);
    QList<int> ids;
    for (const QString& id : category.PropertyIDs)
        ids << id.toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

struct RenamesAcrossCopies : ProgramFixture {
    QStringList warnings() const
    {
        QStringList texts;
        for (const auto& s : prompts->seen)
            if (s.kind == PromptKind::Warning || s.kind == PromptKind::Error)
                texts << s.text;
        return texts;
    }
    QList<int> propertiesOfMarket(const QString& market) const
    {
        DbConnection db(databaseFile());
        QList<int> ids;
        for (const QVariantList& row : db.select(S("SELECT PropertyID FROM Properties JOIN Markets ON Markets.MarketID = "
                                                   "Properties.MarketID WHERE Markets.Market = :M"),
                                                 {{S("M"), market}})
                                           .rows)
            ids << row.value(0).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The query of a category of a categories file, as a site build reads it.
    static QString categoryQuery(const QString& file, const QString& where, const QString& value)
    {
        const QString unpacked = TestEnv::makeTempDir();
        ExtractArchiveSafely(file, unpacked, true);
        DbConnection categories(unpacked + S("/") + WebCategoriesDatabaseFileName, DbConnection::Mode::ReadOnly);
        return categories.stringValue(S("SELECT Query FROM WebCategories WHERE %1 = :V").arg(where), {{S("V"), value}});
    }
    static QStringList categoryNames(const QString& file)
    {
        const QString unpacked = TestEnv::makeTempDir();
        ExtractArchiveSafely(file, unpacked, true);
        DbConnection categories(unpacked + S("/") + WebCategoriesDatabaseFileName, DbConnection::Mode::ReadOnly);
        QStringList names;
        for (const QVariantList& row : categories.select(S("SELECT Name FROM WebCategories ORDER BY Name")).rows)
            names << row.value(0).toString();
        return names;
    }
    static StoredQuery marketQuery(const QString& market)
    {
        QbQuery q;
        q.propertyIDOnly = true;
        q.root.conditions << QbCondition{S("Market"), QbOperator::Equal, {market}};
        return MakeStoredQuery(q);
    }
    // The shipped categories with one more, chosen by the market's name as
    // the query builder stores it, in a file at path; more named categories
    // may follow, each chosen alike.
    static void writeCategories(const QString& path, const QString& market, const QStringList& more = {})
    {
        const QString unpacked = TestEnv::makeTempDir();
        ExtractArchiveSafely(WebCategoriesFolderPath + ShippedCategories, unpacked, true);
        {
            DbConnection db(unpacked + S("/") + WebCategoriesDatabaseFileName);
            const StoredQuery chosen = marketQuery(market);
            int n = 0;
            for (const QString& name : QStringList{S("Chosen")} + more) {
                db.exec(S("INSERT INTO WebCategories (ID, ParentID, Name, SortID, Query, QuerySettings, FileNamePrefix) "
                          "VALUES (:ID, '', :Name, :Sort, :Query, :Settings, :Prefix)"),
                        {{S("ID"), n == 0 ? ChosenID : S("{5E2A7C1D-9B3F-4E6A-8D0C-2F4B6A8C0F%1}").arg(10 + n)},
                         {S("Name"), name},
                         {S("Sort"), 9 + n},
                         {S("Query"), chosen.sql},
                         {S("Settings"), chosen.definition.toUtf8()},
                         {S("Prefix"), S("chosen%1").arg(n)}});
                ++n;
            }
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        ZipFolderTree(unpacked, path, 1, true);
    }
    // The shipped design with a web search filter on the market, stored as
    // the filter window stores it.
    static void writeDesign(const QString& path, const QString& market)
    {
        const QString unpacked = TestEnv::makeTempDir();
        ExtractArchiveSafely(WebDesignsFolderPath + S("Basic Version 6.vwd"), unpacked);
        const StoredQuery filter = marketQuery(market);
        SaveQueryDefinitionFile(unpacked + S("/websearchfilter.vsf"), filter.definition);
        SaveTextFile(unpacked + S("/websearchSQL.txt"), filter.sql, true);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ZipFolderTree(unpacked, path, 1);
    }
    static QString designFile(const QString& design, const QString& name)
    {
        const QString unpacked = TestEnv::makeTempDir();
        ExtractArchiveSafely(design, unpacked);
        return LoadTextFile(unpacked + S("/") + name).trimmed();
    }
};

} // namespace

// The other copy, of another user: publishes with the shipped files and
// renames the value in Master Records.
TEST(RenamingCopy, RenamesInMasterRecordsAndCloses)
{
    RunAsOtherCopy(RenameSettings, {}, [](AnsweringPrompts& prompts) {
        WebPublishCategoriesFile = WebCategoriesFolderPath + ShippedCategories;
        WebPublishDesignFile = WebDesignsFolderPath + S("Basic Version 6.vwd");
        RenameInMasterRecords(qEnvironmentVariable(RenameTable), qEnvironmentVariable(RenameFrom),
                              qEnvironmentVariable(RenameTo), prompts);
    });
}

// This user publishes with categories and a design of the office's own,
// which the other user's settings do not name; one more categories file lies
// beside them. The other user renames the market "To Let": every category
// (the shipped ones written by hand among them) and the design's search
// filter choose the same properties under the new name, and the shipped
// files of the installation stay as they were.
TEST_F(RenamesAcrossCopies, WebFilesOfOtherUsersFollowAMarketRenamedElsewhere)
{
    const QString mine = UserWebCategoriesFolder() + S("/Harbour Categories.vca");
    const QString spare = UserWebCategoriesFolder() + S("/Spare Categories.vca");
    const QString design = UserWebDesignsFolder() + S("/Harbour Design.vwd");
    writeCategories(mine, S("To Let"));
    writeCategories(spare, S("To Let"));
    writeDesign(design, S("To Let"));
    WebPublishCategoriesFile = mine;
    WebPublishDesignFile = design;
    SaveGeneralOptions();
    const QString shipped = WebCategoriesFolderPath + ShippedCategories;
    const QString shippedDigest = MD5OfFile(shipped);
    const QList<int> letting = propertiesOfMarket(S("To Let"));
    ASSERT_FALSE(letting.isEmpty());
    {
        DbConnection db(databaseFile(), DbConnection::Mode::ReadOnly);
        ASSERT_EQ(selected(db, categoryQuery(mine, S("Name"), S("To Rent"))), letting);
        ASSERT_EQ(selected(db, designFile(design, S("websearchSQL.txt"))), letting);
    }

    const TestChild::Result other = TestChild::run({.test = S("RenamingCopy.RenamesInMasterRecordsAndCloses"),
                                                    .environment = {{RenameSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                                    {RenameTable, S("Markets")},
                                                                    {RenameFrom, S("To Let")},
                                                                    {RenameTo, S("To Let & Lease")}},
                                                    .timeoutMs = 120000});
    ASSERT_TRUE(other.ended);
    ASSERT_EQ(other.exitCode, 0) << other.report();
    ASSERT_TRUE(other.passedOne()) << other.report();
    ASSERT_EQ(propertiesOfMarket(S("To Let & Lease")), letting);

    DbConnection db(databaseFile(), DbConnection::Mode::ReadOnly);
    for (const QString& file : {mine, spare}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(selected(db, categoryQuery(file, S("Name"), S("To Rent"))), letting) << "written by hand";
        EXPECT_EQ(selected(db, categoryQuery(file, S("ID"), ChosenID)), letting) << "made with the query builder";
    }
    EXPECT_EQ(selected(db, designFile(design, S("websearchSQL.txt"))), letting);
    const QbQuery filter = KDBStructure::queryFromDefinition(designFile(design, S("websearchfilter.vsf")));
    ASSERT_EQ(filter.root.conditions.size(), 1);
    EXPECT_EQ(filter.root.conditions.first().values, QVariantList{S("To Let & Lease")});
    EXPECT_EQ(MD5OfFile(shipped), shippedDigest) << "the installation's file is left as shipped";
    EXPECT_EQ(WebPublishCategoriesFile, mine);
}

// This user publishes with the shipped categories and renames the market
// here: the categories become the office's own copy, which the settings name
// from then on and whose category written by hand follows the new name; the
// installation's file stays as shipped.
TEST_F(RenamesAcrossCopies, ShippedCategoriesFollowAMarketRenamedHere)
{
    const QString shipped = WebCategoriesFolderPath + ShippedCategories;
    WebPublishCategoriesFile = shipped;
    const QString shippedDigest = MD5OfFile(shipped);
    const QList<int> letting = propertiesOfMarket(S("To Let"));
    ASSERT_FALSE(letting.isEmpty());
    prompts->clear();

    RenameInMasterRecords(S("Markets"), S("To Let"), S("Lettings"), *prompts);

    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(propertiesOfMarket(S("Lettings")), letting);
    EXPECT_EQ(QFileInfo(WebPublishCategoriesFile).absoluteFilePath(),
              QFileInfo(UserWebCategoriesFolder() + S("/") + ShippedCategories).absoluteFilePath());
    DbConnection db(databaseFile(), DbConnection::Mode::ReadOnly);
    EXPECT_EQ(selected(db, categoryQuery(WebPublishCategoriesFile, S("Name"), S("To Rent"))), letting);
    EXPECT_EQ(selected(db, categoryQuery(WebPublishCategoriesFile, S("Name"), S("For Sale"))), propertiesOfMarket(S("For Sale")))
        << "the other category is left as it was";
    EXPECT_EQ(MD5OfFile(shipped), shippedDigest);
}

// Another copy is saving the categories file (it holds the file's lock, and
// replaces the file before it lets go) at the moment the market is renamed
// here: the rename waits for that save and rewrites the file as saved, so
// that neither the other copy's new category nor the rename is lost.
TEST_F(RenamesAcrossCopies, ARenameWaitsForTheSaveAnotherCopyIsMaking)
{
    const QString mine = UserWebCategoriesFolder() + S("/Harbour Categories.vca");
    writeCategories(mine, S("To Let"));
    WebPublishCategoriesFile = mine;
    // What the other copy's save puts in place: one category more.
    const QString saved = TestEnv::makeTempDir() + S("/saved.vca");
    writeCategories(saved, S("To Let"), {S("Harbour Views")});
    const QList<int> letting = propertiesOfMarket(S("To Let"));
    ASSERT_FALSE(letting.isEmpty());

    const QString folder = TestEnv::makeTempDir();
    QProcess other;
    other.start(TestEnv::python(),
                {S("-c"), S("import fcntl, os, sys, time\n"
                            "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                            "fcntl.lockf(fd, fcntl.LOCK_EX)\n"
                            "open(sys.argv[4], 'w').close()\n"
                            "time.sleep(1.5)\n"
                            "os.replace(sys.argv[2], sys.argv[3])\n"
                            "fcntl.lockf(fd, fcntl.LOCK_UN)\n"),
                 mine, saved, mine, folder + S("/held")});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder + S("/held")) || other.state() == QProcess::NotRunning; }));
    ASSERT_EQ(other.state(), QProcess::Running) << other.readAllStandardError().toStdString();
    prompts->clear();

    RenameInMasterRecords(S("Markets"), S("To Let"), S("Lettings"), *prompts);

    ASSERT_TRUE(other.state() == QProcess::NotRunning || other.waitForFinished(60000));
    ASSERT_EQ(other.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(categoryNames(mine).contains(S("Harbour Views"))) << "the other copy's save is kept";
    DbConnection db(databaseFile(), DbConnection::Mode::ReadOnly);
    EXPECT_EQ(selected(db, categoryQuery(mine, S("ID"), ChosenID)), letting);
    EXPECT_EQ(selected(db, categoryQuery(mine, S("Name"), S("Harbour Views"))), letting);
    EXPECT_EQ(selected(db, categoryQuery(mine, S("Name"), S("To Rent"))), letting);
}

// The copy started again on the first copy's settings: the status named by
// VORN_TEST_STATUS is listed as not emphasised and its properties show no banner.
TEST(RestartedCopy, LeavesTheListedStatusWithoutItsBanner)
{
    RunAsOtherCopy(RestartSettings, {}, [](AnsweringPrompts&) {
        const QString status = qEnvironmentVariable(ListedStatus);
        EXPECT_TRUE(StatusListNotEmphasized.contains(status)) << StatusListNotEmphasized.join(S(", ")).toStdString();
        DbConnection db(DataMod->DatabaseFileName(), DbConnection::Mode::ReadOnly);
        const qint64 property = db.intValue(S("SELECT MIN(PropertyID) FROM Properties JOIN PropertyStatuses ON "
                                              "PropertyStatuses.PropertyStatusID = Properties.PropertyStatusID "
                                              "WHERE PropertyStatus = :S"),
                                            {{S("S"), status}});
        ASSERT_GT(property, 0);
        FormMain->action(S("ActionViewPropertyRecords"))->trigger();
        TFormPropertiesRecordView* view = FormPropertiesRecordView;
        ASSERT_TRUE(ProgramFixture::waitFor([view] { return view && view->isVisible(); }));
        DataModProperties->ShowProperties(QString::number(property), false);
        ASSERT_EQ(DataModProperties->currentPropertyID(), property);
        EXPECT_TRUE(view->labelStatus()->isHidden()) << view->labelStatus()->text().toStdString();
    });
}

// This user leaves "Under Offer" unemphasised; another user renames the
// status. Here, the status keeps its setting under its new name, in the
// running copy (its lookup read again) and in the next start on the
// settings this copy saves, and the Environment Options show it unticked.
TEST_F(RenamesAcrossCopies, AStatusRenamedElsewhereKeepsItsSetting)
{
    const QString before = S("Under Offer"), after = S("Offer Accepted");
    const qint64 property = count(S("SELECT MIN(PropertyID) FROM Properties JOIN PropertyStatuses ON "
                                    "PropertyStatuses.PropertyStatusID = Properties.PropertyStatusID "
                                    "WHERE PropertyStatus = 'Under Offer'"));
    ASSERT_GT(property, 0);
    const auto untickedInOptions = [] {
        TFormEnvironmentOptions form(*DataMod);
        QStringList unticked;
        for (int i = 0; i < form.cxCheckListBoxStatuses->count(); ++i)
            if (form.cxCheckListBoxStatuses->item(i)->checkState() != Qt::Checked)
                unticked << form.cxCheckListBoxStatuses->item(i)->text();
        return unticked;
    };
    {
        TFormEnvironmentOptions form(*DataMod);
        QListWidget* list = form.cxCheckListBoxStatuses;
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(list->item(i)->text() == before ? Qt::Unchecked : Qt::Checked);
        form.StoreOptions();
    }
    ASSERT_EQ(StatusListNotEmphasized, QStringList{before});
    FormMain->action(S("ActionViewPropertyRecords"))->trigger();
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(waitFor([view] { return view && view->isVisible(); }));
    DataModProperties->ShowProperties(QString::number(property), false);
    ASSERT_EQ(DataModProperties->currentPropertyID(), property);
    ASSERT_TRUE(view->labelStatus()->isHidden());

    const TestChild::Result other = TestChild::run({.test = S("RenamingCopy.RenamesInMasterRecordsAndCloses"),
                                                    .environment = {{RenameSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                                    {RenameTable, S("PropertyStatuses")},
                                                                    {RenameFrom, before},
                                                                    {RenameTo, after}},
                                                    .timeoutMs = 120000});
    ASSERT_TRUE(other.ended);
    ASSERT_EQ(other.exitCode, 0) << other.report();
    ASSERT_TRUE(other.passedOne()) << other.report();

    // The next start, on the settings as this copy leaves them.
    SaveGeneralOptions();
    const TestChild::Result restarted = TestChild::run({.test = S("RestartedCopy.LeavesTheListedStatusWithoutItsBanner"),
                                                        .environment = {{RestartSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                                        {ListedStatus, after}},
                                                        .timeoutMs = 120000});
    ASSERT_TRUE(restarted.ended);
    EXPECT_EQ(restarted.exitCode, 0) << restarted.report();
    EXPECT_TRUE(restarted.passedOne()) << restarted.report();

    // The running copy, its lists read again.
    DataMod->RefreshQuery(DataMod->QueryPropertyStatuses);
    DataModProperties->ShowProperties(QString::number(property), false);
    view->UpdateStatusBanner();
    EXPECT_TRUE(view->labelStatus()->isHidden()) << view->labelStatus()->text().toStdString();
    EXPECT_EQ(untickedInOptions(), QStringList{after});
    EXPECT_EQ(StatusListNotEmphasized, QStringList{after});
}

// The Web Design Editor of this copy has a design open (as read, or with a
// change of the user's not saved yet) when the market its search filter
// chooses by is renamed here: the open design takes the new name, the rename
// alone is no change to save, and the next save is not refused as another
// user's change; it stores the user's changes with the new name.
TEST_F(RenamesAcrossCopies, AnOpenWebDesignFollowsAMarketRenamedHere)
{
    const QList<int> letting = propertiesOfMarket(S("To Let"));
    ASSERT_FALSE(letting.isEmpty());
    TFormWebDesigner* editor = WebDesignerInstance(FormMain);
    editor->NewDesign();
    editor->show();
    QString market = S("To Let");
    for (const bool changedFirst : {false, true}) {
        SCOPED_TRACE(changedFirst ? "with a change not saved" : "as read");
        const QString design = UserWebDesignsFolder() + S("/Harbour Design %1.vwd").arg(int(changedFirst));
        writeDesign(design, market);
        {
            ModalAnswerer answerer;
            answerer.answer = [&](QWidget* modal, bool) { return ChooseFiles(modal, {design}); };
            editor->ActionOpenFile->trigger();
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(editor->DesignFileName, design);
        ASSERT_FALSE(editor->IsModified());
        const bool agency = editor->CBWebCategoryAddAgencyInfo->isChecked();
        const bool disclaimer = editor->CBWebCategoryAddDisclaimer->isChecked();
        if (changedFirst)
            editor->CBWebCategoryAddAgencyInfo->toggle();

        const QString renamed = market + S(" & Lease");
        prompts->clear();
        RenameInMasterRecords(S("Markets"), market, renamed, *prompts);
        market = renamed;
        EXPECT_TRUE(warnings().isEmpty()) << warnings().join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(propertiesOfMarket(market), letting);
        {
            DbConnection db(databaseFile(), DbConnection::Mode::ReadOnly);
            ASSERT_EQ(selected(db, designFile(design, S("websearchSQL.txt"))), letting) << "the file follows";
            EXPECT_EQ(selected(db, LoadTextFile(editor->design().WebSearchSQLFileName).trimmed()), letting)
                << "the open design follows";
        }
        EXPECT_EQ(editor->IsModified(), changedFirst) << "the rename counts as the user's change, or the user's change is lost";

        // The user goes on and saves.
        editor->CBWebCategoryAddDisclaimer->toggle();
        prompts->clear();
        {
            ModalAnswerer answerer;   // no Save As under another name
            answerer.accepting = false;
            editor->ActionSaveFile->trigger();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(prompts->seen.empty()) << prompts->seen.front().text.toStdString();
        EXPECT_FALSE(editor->IsModified());

        // Read back from the file: the user's changes and the new name.
        {
            ModalAnswerer answerer;
            answerer.answer = [&](QWidget* modal, bool) { return ChooseFiles(modal, {design}); };
            editor->ActionOpenFile->trigger();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(editor->CBWebCategoryAddAgencyInfo->isChecked(), changedFirst ? !agency : agency);
        EXPECT_EQ(editor->CBWebCategoryAddDisclaimer->isChecked(), !disclaimer);
        DbConnection db(databaseFile(), DbConnection::Mode::ReadOnly);
        EXPECT_EQ(selected(db, designFile(design, S("websearchSQL.txt"))), letting);
        const QbQuery filter = KDBStructure::queryFromDefinition(designFile(design, S("websearchfilter.vsf")));
        ASSERT_EQ(filter.root.conditions.size(), 1);
        EXPECT_EQ(filter.root.conditions.first().values, QVariantList{market});
    }
}
