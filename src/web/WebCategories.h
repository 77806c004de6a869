#pragma once
// The tree of web categories a build works through: loading in pre-order,
// iteration over categories, sub-categories and properties, the property and
// detail queries, the crumb trail and the names of every generated file.
//
// Category and page queries come with categories and design files from
// elsewhere: they run on the read-only connection given at creation.

#include <QString>
#include <QStringList>
#include <QHash>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

#include "DbConnection.h"
#include "Globals.h"

class WebDesign;

class TWebCategory {
public:
    QStringList PropertyIDs;   // sorted, each once: this category's and its descendants'
    QString FileNamePrefix;
    QString Headline;
    QString Introduction;
    QString ID;
    QString ParentID;
    bool IsSearch = false;
    bool SearchPagesDone = false;
    int Level = 0;
    QString Name;
    TWebCategory* Parent = nullptr;
    QString ImagesFolder = QStringLiteral("images/");
    int PropertyCount = 0;
    QString Query;
    int SortID = 0;

    // Runs Query on db and merges the IDs into this category and its ancestors.
    void LoadPropertyIDs(DbConnection& db);
    void MergePropertyIDs(const QStringList& ids);
    int TotalPropertyCount() const { return static_cast<int>(PropertyIDs.size()); }
};

// The IDs the category's query selects (empty for a blank query).
void GetCategoryPropertyIDs(const TWebCategory& category, DbConnection& db, TDynamicIntegerArray& ids);
// Parameters of a page query: every one of them is the property's ID.
SqlParams PropertyIDParams(const QString& sql, const QString& id);

// A stored or derived prefix made safe to name files with.
QString SafeFileNamePrefix(const QString& prefix, const QString& name);
// The file of a category's listing page (page 1, 2, ...): the one naming rule
// of the generator, the publisher's preview and the categories editor.
QString CategoryPageFileName(const QString& prefix, const QString& name, const QString& extension, int page);

class TWebCategories {
public:
    // propertyDb: a read-only connection on the property database.
    TWebCategories(const WebDesign& design, DbConnection& propertyDb, const QString& outputFolder);
    ~TWebCategories();
    TWebCategories(const TWebCategories&) = delete;
    TWebCategories& operator=(const TWebCategories&) = delete;

    // The categories file opened when the categories database is not open yet
    // (the web publish options' file unless set).
    QString CategoriesFileName;

    void LoadFromDatabase(TWebCategory* parent = nullptr);
    // The whole tree as LoadFromDatabase() loads it. While the categories
    // database is not open, the tree read from the categories file is kept in
    // recordFile, and a later load whose file is as it was then (same file,
    // size and times) takes the tree from there without unpacking the file;
    // each category's query is still run.
    void LoadFromDatabaseKeeping(const QString& recordFile);
    void AddSearchCategory();
    // Appends a category made by the caller (the quick view's own).
    TWebCategory* AddCategory(std::unique_ptr<TWebCategory> category);

    int Count() const { return static_cast<int>(items_.size()); }
    TWebCategory* Items(int index) const;
    int First();
    int Next();
    bool Eof() const { return CurrentIndex < 0; }
    TWebCategory* Current() const { return Items(CurrentIndex); }

    TWebCategory* FirstSubCategory();
    TWebCategory* NextSubCategory();
    bool SubCategoriesEOF() const { return SubIndex < 0; }
    TWebCategory* SubCategory() const { return Items(SubIndex); }

    // Properties of the current category (sql empty: its own query).
    void OpenProperties(const QString& sql = QString());
    void FirstProperty();
    void NextProperty();
    bool PropertiesEOF() const;
    int PropertyRecNo() const { return propertyIndex_ + 1; }   // 1-based
    int PropertyRowCount() const { return static_cast<int>(propertyIDs_.size()); }
    int CurrentPropertyPage() const;
    QString CurrentPropertyID() const;
    // A column of the current property's record ("properties.sql").
    QVariant PropertyField(const QString& column);
    // Read when first asked for: a page left as it was needs no record.
    const SqlRows& PropertyRecord();

    // The ID and record of the property at a 0-based position of the list.
    QString PropertyIDAt(int index) const;
    SqlRows PropertyRecordAt(int index);
    // Moves on by count properties without reading those passed.
    void SkipProperties(int count);
    // The rows of a detail query for the property at a 0-based position (not kept).
    SqlRows DetailRowsAt(int index, const QString& sql);

    // A copy of the tree, standing at the current category and its list of
    // properties, for making property pages on another thread. It never
    // reads: each property comes with its record and detail rows, read here.
    std::unique_ptr<TWebCategories> CopyForPages() const;
    // The rows of the property at index; detail queries not among details
    // are read when asked for.
    void SetPropertyRows(int index, const SqlRows& record, std::map<QString, SqlRows> details);
    // The records of the properties from a 0-based position on, read elsewhere:
    // PropertyRecordAt and PropertyField take them from here.
    void KeepRecords(int index, const std::vector<SqlRows>& records);
    // A copy reads through db after all: within a transaction of its own,
    // kept until EndReads (ownTransaction), or within db's open one.
    void ReadThrough(DbConnection& db, bool ownTransaction);
    // Starts the copy's one read transaction, its read lock taken now; false
    // (and nothing read) when it could not be.
    bool BeginReads();
    void EndReads();
    // Holds the read lock of this tree's connection until UnpinReads: with a
    // rollback journal no commit comes in meanwhile, so a connection that
    // begins reading while it is held sees the same data. False, with
    // nothing held, where that is not so: a transaction of the caller's is
    // open, or the database is not a file or is in WAL mode.
    bool PinReads();
    void UnpinReads();

    QString FirstPropertyID() const;
    QString LastPropertyID() const;
    QString NextPropertyID() const;
    QString PreviousPropertyID() const;

    void SetDetailSQL(const QString& sql) { detailSql_ = sql; }
    void OpenDetailQuery();
    void NextDetail() { ++detailIndex_; }
    bool DetailEOF() const { return detailIndex_ >= detailRows_.size(); }
    int DetailRecordCount() const { return detailRows_.size(); }
    QVariant DetailField(const QString& column) const;
    void CloseDetailQuery();
    // The rows of a detail query for the current property; read once per
    // property however often they are asked for (its page's record and its page).
    SqlRows DetailRows(const QString& sql);

    TWebCategory* TopCategory() const;
    QString TopCategoryName() const;
    QString TopCategoryURL() const;
    QString CrumbTrail(bool linkCurrent) const;
    void AppendCurrentPropertyPageURL(QString& text) const;

    // File names, relative to the output folder; paths inside it.
    QString PageFileName(const TWebCategory* category, int page) const;
    QString CategoryPagePath(const TWebCategory* category, int page) const;
    int PageCount(const TWebCategory* category) const;
    QString PropertyPageFileName(const TWebCategory* category, const QString& id) const;
    QString PropertyPagePath(const TWebCategory* category, const QString& id) const;
    QString SearchRowPath(const QString& id) const;
    static QString DefaultImageFileName(const QString& id, const QString& imgExt);
    static QString FullSizeDefaultImageFileName(const QString& id, const QString& imgExt);
    static QString ThumbnailFileName(const QString& id, const QString& imgExt);
    static QString ImageFileName(const QString& id, int n, const QString& imgExt);
    static QString FullSizeImageFileName(const QString& id, int n, const QString& imgExt);
    static QString RoomImageFileName(const QString& id, int n, const QString& imgExt);

    const int PropertiesPerPage;
    int CurrentIndex = -1;
    int SubIndex = -1;

private:
    void openPropertyRecord();
    QString linkedName(const TWebCategory* category) const;
    // The rows of a page query for one property, on a statement compiled once per tree.
    SqlRows selectForProperty(const QString& sql, const QString& id);
    // Reads of consecutive pages share one short read transaction (one lock
    // instead of one per query), ended after a few milliseconds so that
    // another copy's write never waits long.
    void holdReadBatch();
    void endReadBatch();

    const WebDesign& design_;
    DbConnection* db_;
    QString outputFolder_;
    std::vector<std::unique_ptr<TWebCategory>> items_;
    std::vector<QString> propertyIDs_;
    int propertyIndex_ = -1;
    SqlRows propertyRecord_;
    bool recordPending_ = false;   // propertyRecord_ not read yet
    mutable QStringList knownColumns_;
    mutable QHash<QString, int> columnPositions_;
    QString detailSql_;
    SqlRows detailRows_;
    int detailIndex_ = 0;
    struct PreparedQuery {
        std::unique_ptr<SqlCursor> cursor;
        QStringList names;
        QStringList columns;   // shared by every result, read once
    };
    std::map<QString, PreparedQuery> prepared_;
    // Property records read so far: the category pages and the property pages
    // (and each category holding a property) read each record once.
    QHash<QString, SqlRows> records_;
    QString recordsSql_;
    QString detailsID_;
    std::map<QString, SqlRows> details_;
    bool batchOpen_ = false;
    qint64 batchStart_ = 0;
    bool noReads_ = false;     // a copy for another thread that reads nothing itself
    bool holdReads_ = false;   // a copy's reads stay in one transaction until EndReads
    bool pinned_ = false;      // the read lock is held until UnpinReads
};
