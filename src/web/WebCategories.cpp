/*
 * Loads the tree of web categories into one flat list, parents ahead of their children, and runs
 * each category's query for its property IDs. Page building then walks two cursors: one over the
 * categories, one over the property IDs that OpenProperties() reads for the current category.
 * Records and detail rows are read when asked for and kept by property ID. These reads share short
 * SQLite transactions and prepared cursors, which BeginReads() and PinReads() can hold open for
 * longer. CopyForPages() gives a separate tree and walk that refuses queries until ReadThrough()
 * gives it a connection. The rest turns categories and IDs into file names, paths and links.
 */
#include "WebCategories.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <sqlite3.h>
#include <sys/stat.h>

#include "DtaModWebCategories.h"
#include "HTMLTemplates.h"
#include "HTMLUtils.h"
#include "QvFileUtils.h"
#include "Utf8Names.h"
#include "VornException.h"
#include "WebDesign.h"

namespace {

const QString kUnsafeChars = QStringLiteral("%*/:;<>?\\|");

bool onlyDots(const QString& s)
{
    // std::all_of is true of an empty range, so an empty string is ruled out first.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c == QLatin1Char('.'); });
}

QVariant fieldOf(const SqlRows& rows, int row, const QString& column)
{
    // A column that is not there raises, while a row out of range gives a null value: the first is
    // a wrong query, the second merely no data.
    const int i = rows.columnIndex(column);
    if (i < 0)
        throw VornException(QStringLiteral("%1 field not found in database.").arg(column), QStringLiteral("EDatabaseError"));
    return row >= 0 && row < rows.size() ? rows.rows[row].value(i) : QVariant();
}

// The column of the property IDs: PropertyID, else the first. Found once for all the rows.
int propertyIdColumn(const SqlRows& rows)
{
    const int i = rows.columnIndex(QStringLiteral("PropertyID"));
    return i >= 0 ? i : 0;
}

QString propertyIdOf(const SqlRows& rows, int row, int column)
{
    return rows.rows[row].value(column).toString();
}

// Category SQL comes from exchanged files: it runs only when it passes the
// one check of stored queries (a BEGIN would block every other copy's saves).
void requireReadOnlyQuery(DbConnection& db, const QString& sql, const QString& categoryName)
{
    // The check comes back as a text: empty means the query may run, anything else is the reason
    // for refusing it, passed on in the exception.
    const QString problem = db.readOnlyQueryProblem(sql);
    if (!problem.isEmpty())
        throw VornException(
            ReadOnlyQueryRefusal(QStringLiteral("The query of the \"%1\" web category").arg(categoryName), problem));
}

QString text(const SqlRows& rows, int row, const char* column)
{
    // Unlike fieldOf(), a missing column reads as an empty string, so a categories file without it
    // still loads.
    const int i = rows.columnIndex(QLatin1String(column));
    return i >= 0 ? rows.rows[row].value(i).toString() : QString();
}

} // namespace

SqlParams PropertyIDParams(const QString& sql, const QString& id)
{
    SqlParams params;
    // Each parameter gets the same ID, whatever its name, so a query may use several names for the
    // property.
    for (const QString& name : SqlParamNames(sql))
        params.insert(name, id);
    return params;
}
QString SafeFileNamePrefix(const QString& prefix, const QString& name)
{
    // A blank prefix falls back to the category's name. Characters unfit for a file name are
    // dropped, not replaced: "a/b:c" becomes "abc".
    QString p = prefix.trimmed();
    if (p.isEmpty())
        p = MakeSafeFileName(name, false, true);
    auto safe = [](QChar c) { return c.unicode() >= 32 && c.unicode() != 127 && !kUnsafeChars.contains(c); };
    // Asked for every page's name, and mostly safe already: then kept as it is.
    QString clean;
    if (std::all_of(p.cbegin(), p.cend(), safe)) {
        clean = p;
    } else {
        for (const QChar c : std::as_const(p))
            if (safe(c))
                clean += c;
    }
    // Looked at after the cleaning, which can itself leave nothing but dots: "../.." loses its
    // slash, becomes "...." and so ends as "Unnamed".
    if (clean.isEmpty() || onlyDots(clean))
        return QStringLiteral("Unnamed");
    return clean;
}

void TWebCategory::MergePropertyIDs(const QStringList& ids)
{
    // The set makes each look-up cheap and grows with the list, so an ID that comes twice in ids
    // is added once.
    QSet<QString> present(PropertyIDs.begin(), PropertyIDs.end());
    bool added = false;
    for (const QString& id : ids) {
        if (!present.contains(id)) {
            present.insert(id);
            PropertyIDs << id;
            added = true;
        }
    }
    // The order is that of strings, not numbers: "10" comes before "9". A merge that brings
    // nothing new skips the sort.
    if (added)
        PropertyIDs.sort();
}

// PropertyCount and PropertyIDs differ in meaning. The count is the rows of this category's own
// query, repeated IDs included; the list also gathers the IDs of the categories below it, each
// once.
void TWebCategory::LoadPropertyIDs(DbConnection& db)
{
    // Reset first, so a category without a query, or one whose query fails, counts no properties.
    PropertyCount = 0;
    if (Query.trimmed().isEmpty())
        return;
    SqlRows rows;
    try {
        requireReadOnlyQuery(db, Query, Name);
        rows = db.select(Query);
    } catch (const VornException& e) {
        throw VornException(QStringLiteral("Unable to open query for \"%1\" category.\r\n\r\n%2").arg(Name, e.message()));
    }
    PropertyCount = rows.size();
    QStringList ids;
    ids.reserve(PropertyCount);
    const int column = propertyIdColumn(rows);
    for (int i = 0; i < rows.size(); ++i)
        ids << propertyIdOf(rows, i, column);
    // Starts at this category and climbs to the top, so Parent has to be set before this method is
    // called.
    for (TWebCategory* c = this; c; c = c->Parent)
        c->MergePropertyIDs(ids);
}

// Reads the category's own rows in query order, repeats included, without touching the category.
// Errors are passed on as they come, without the wording LoadPropertyIDs() adds.
void GetCategoryPropertyIDs(const TWebCategory& category, DbConnection& db, TDynamicIntegerArray& ids)
{
    ids.clear();
    if (category.Query.trimmed().isEmpty())
        return;
    requireReadOnlyQuery(db, category.Query, category.Name);
    const SqlRows rows = db.select(category.Query);
    const int column = propertyIdColumn(rows);
    // toInt() gives 0 for an ID that is not a number, so such a row still takes its place in the
    // list.
    for (int i = 0; i < rows.size(); ++i)
        ids.append(propertyIdOf(rows, i, column).toInt());
}

TWebCategories::TWebCategories(const WebDesign& design, DbConnection& propertyDb, const QString& outputFolder)
    : CategoriesFileName(WebPublishCategoriesFile),
      PropertiesPerPage(design.PropertiesPerPage()),
      design_(design),
      db_(&propertyDb),
      outputFolder_(outputFolder)
{
    // SQL from designs and categories files may read; it may not reach other files.
    if (propertyDb.handle())
        sqlite3_limit(propertyDb.handle(), SQLITE_LIMIT_ATTACHED, 0);
    // Paths are later joined with a slash of their own, so "/site//" is cut to "/site". A lone "/"
    // is kept, as cutting it would leave an empty path.
    while (outputFolder_.size() > 1 && outputFolder_.endsWith(QLatin1Char('/')))
        outputFolder_.chop(1);
}

TWebCategories::~TWebCategories()
{
    // Ends a transaction this object still has open on a connection it does not own. The
    // connection therefore has to be alive at this point.
    endReadBatch();
}

// Works depth first: each category is appended and then its children are loaded by a call to
// itself. The list thus holds a category directly followed by everything below it, which
// FirstSubCategory() and the kept record rely on.
void TWebCategories::LoadFromDatabase(TWebCategory* parent)
{
    if (!DataModWebCategories)
        throw EInternalError(QStringLiteral("Internal error: no web categories data module in LoadFromDatabase()"));
    if (!DataModWebCategories->Connected())
        DataModWebCategories->OpenWebCategoriesFile(CategoriesFileName);
    DbConnection& categories = DataModWebCategories->DatabaseWebcategories();
    // Top-level rows may hold either NULL or an empty string as their ParentID, and SQL equality
    // would miss the NULL ones.
    const SqlRows rows =
        parent ? categories.select(QStringLiteral("SELECT * FROM WebCategories WHERE ParentID = :ID ORDER BY SortID"),
                                   {{QStringLiteral("ID"), parent->ID}})
               : categories.select(QStringLiteral("SELECT * FROM WebCategories WHERE ParentID IS NULL OR ParentID = '' "
                                                  "ORDER BY SortID"));
    for (int r = 0; r < rows.size(); ++r) {
        auto category = std::make_unique<TWebCategory>();
        category->ID = text(rows, r, "ID").trimmed().left(38);
        category->ParentID = text(rows, r, "ParentID").trimmed().left(38);
        category->Name = text(rows, r, "Name").trimmed().left(50);
        category->Introduction = text(rows, r, "Introduction");
        category->Headline = text(rows, r, "Headline");
        category->Query = text(rows, r, "Query").trimmed();
        category->FileNamePrefix = SafeFileNamePrefix(text(rows, r, "FileNamePrefix"), category->Name);
        category->SortID = text(rows, r, "SortID").toInt();
        // Set ahead of LoadPropertyIDs(), which climbs the Parent links to merge the IDs into the
        // ancestors.
        category->Parent = parent;
        category->Level = parent ? parent->Level + 1 : 0;
        // A category that names itself or an ancestor as its parent would never end.
        bool cycle = category->ID.isEmpty();
        // An empty ID counts as a cycle too: looking for its children would match the top-level
        // rows with an empty ParentID and load them again.
        for (TWebCategory* p = parent; p && !cycle; p = p->Parent)
            cycle = p->ID == category->ID;
        // The categories below a skipped one are not visited from here either.
        if (cycle)
            continue;
        category->LoadPropertyIDs(*db_);
        // The raw pointer is taken before the move. It stays good while items_ grows, because the
        // vector moves the owning pointers and not the categories themselves.
        TWebCategory* added = category.get();
        items_.push_back(std::move(category));
        LoadFromDatabase(added);
    }
}

namespace {

// Raised whenever what a kept tree holds changes.
const QByteArray KeptTreeMagic = QByteArrayLiteral("vorn categories 1");

// The categories file as it stands: its name, identity, size and times.
// Empty when it is not a file.
QByteArray categoriesFileState(const QString& fileName)
{
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    struct stat st;
    if (::stat(QFile::encodeName(absolute).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QByteArray();
    const qint64 numbers[] = {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                              qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                              qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    // The five numbers take a fixed 40 bytes, so the path behind them starts at a known place and
    // one comparison covers both.
    return QByteArray(reinterpret_cast<const char*>(numbers), sizeof numbers) + absolute.toUtf8();
}

} // namespace

// Saves opening the categories file when it has not changed since the last build. The tree then
// comes from recordFile, while the property queries still run, since the property database may
// have changed on its own.
void TWebCategories::LoadFromDatabaseKeeping(const QString& recordFile)
{
    if (!DataModWebCategories)
        throw EInternalError(QStringLiteral("Internal error: no web categories data module in LoadFromDatabase()"));
    // With the file open already there is nothing to save, and without a record name nowhere to
    // keep the tree.
    if (DataModWebCategories->Connected() || recordFile.isEmpty()) {
        LoadFromDatabase();
        return;
    }
    // Taken before the file is read: a file changed meanwhile is read again next time.
    const QByteArray state = categoriesFileState(CategoriesFileName);
    QByteArray kept;
    if (!state.isEmpty() && ReadWholeFile(recordFile, kept)) {
        QDataStream in(kept);
        // The stream version is fixed for reading and writing alike, so a record stays readable
        // when the program runs with another Qt.
        in.setVersion(QDataStream::Qt_6_4);
        QByteArray magic, keptState;
        qint32 count = -1;
        in >> magic >> keptState >> count;
        // The record is read into a list of its own. A damaged one is noticed before items_ is
        // touched, and the normal load below starts clean.
        std::vector<std::unique_ptr<TWebCategory>> tree;
        bool whole = magic == KeptTreeMagic && keptState == state && in.status() == QDataStream::Ok && count >= 0;
        for (qint32 i = 0; whole && i < count; ++i) {
            auto category = std::make_unique<TWebCategory>();
            // The parent is kept as a position in this record, -1 for a top-level category,
            // because pointers mean nothing in a file.
            qint32 parent = -1, level = 0, sortID = 0;
            in >> parent >> category->ID >> category->ParentID >> category->Name >> category->Introduction
                >> category->Headline >> category->Query >> category->FileNamePrefix >> sortID >> level;
            // Parents come before their children, as they were loaded.
            whole = in.status() == QDataStream::Ok && parent >= -1 && parent < i;
            if (whole) {
                category->SortID = sortID;
                category->Level = level;
                // Only earlier positions pass the check above, so the parent is already in tree;
                // this also rules out cycles.
                category->Parent = parent >= 0 ? tree[size_t(parent)].get() : nullptr;
                tree.push_back(std::move(category));
            }
        }
        // Bytes left over mean the record is not what was written, so it is treated like a damaged
        // one.
        if (whole && in.atEnd()) {
            // In the order LoadFromDatabase() runs the queries, each merging into its ancestors.
            for (auto& category : tree) {
                category->LoadPropertyIDs(*db_);
                items_.push_back(std::move(category));
            }
            return;
        }
    }
    // Categories already in the list are not part of the file, so the record starts at this
    // position and its parent numbers count from it.
    const size_t before = items_.size();
    LoadFromDatabase();
    // The state is taken a second time: had the file changed during the load, the record would
    // pair the old state with newer contents. Nothing is kept either if the data module has
    // another file open.
    if (state.isEmpty() || categoriesFileState(CategoriesFileName) != state
        || DataModWebCategories->FileName() != CategoriesFileName)
        return;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << KeptTreeMagic << state << qint32(items_.size() - before);
    for (size_t i = before; i < items_.size(); ++i) {
        const TWebCategory& c = *items_[i];
        qint32 parent = -1;
        // Finds the parent's position among the earlier items. With before at 2 and the parent at
        // item 3, the number written is 1; without a parent it stays -1.
        for (size_t j = before; j < i && c.Parent; ++j)
            if (items_[j].get() == c.Parent)
                parent = qint32(j - before);
        out << parent << c.ID << c.ParentID << c.Name << c.Introduction << c.Headline << c.Query << c.FileNamePrefix
            << qint32(c.SortID) << qint32(c.Level);
    }
    try {
        SaveGeneratedFile(recordFile, bytes);
    } catch (...) {
        // Without it the next build unpacks the file again.
    }
}

// Adds the search as a category without a parent. Its query comes from the design's own file or,
// when that is not set or not there, from the one in the system folder.
void TWebCategories::AddSearchCategory()
{
    auto category = std::make_unique<TWebCategory>();
    category->ID = QStringLiteral("Search");
    category->Name = QStringLiteral("Search");
    category->FileNamePrefix = QStringLiteral("search");
    category->IsSearch = true;
    QString file = design_.WebSearchSQLFileName;
    if (file.isEmpty() || !QFileInfo(file).isFile())
        file = WebPublishingSystemFolder() + QStringLiteral("/Search/websearchSQL.txt");
    if (!QFileInfo(file).isFile())
        throw VornException(QStringLiteral("Unable to create search category. No search filter found. Create a Filter "
                                           "for your the search in the Web Design Editor."));
    category->Query = LoadTextFile(file).trimmed();
    if (category->Query.isEmpty() || !db_->isValidSql(category->Query))
        throw VornException(QStringLiteral("Unable to add search category. The search category filter is invalid. "
                                           "Specify a new search filter in the Web Designer.\r\n\r\nFilter SQL:\r\n")
                            + category->Query);
    // The read-only check of stored queries happens in here, so the filter passes it in addition
    // to isValidSql().
    category->LoadPropertyIDs(*db_);
    items_.push_back(std::move(category));
}

TWebCategory* TWebCategories::AddCategory(std::unique_ptr<TWebCategory> category)
{
    items_.push_back(std::move(category));
    // The list owns the category from here on; the returned pointer stays good when more are
    // added, as the category itself does not move.
    return items_.back().get();
}

TWebCategory* TWebCategories::Items(int index) const
{
    // Null for an index out of range, which lets callers ask for the neighbour of the last
    // category without checking first.
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

int TWebCategories::First()
{
    // An index of -1 means that there is no current category.
    CurrentIndex = Count() > 0 ? 0 : -1;
    return CurrentIndex;
}

int TWebCategories::Next()
{
    // Goes to -1 after the last category and stays there until First() is called; it does not wrap
    // round.
    if (CurrentIndex >= 0)
        CurrentIndex = CurrentIndex + 1 < Count() ? CurrentIndex + 1 : -1;
    return CurrentIndex;
}

TWebCategory* TWebCategories::FirstSubCategory()
{
    SubIndex = -1;
    const TWebCategory* current = Current();
    // Children follow their parent directly in the list, so the first one is the next item or
    // there is none.
    const TWebCategory* next = Items(CurrentIndex + 1);
    if (current && next && next->ParentID == current->ID)
        SubIndex = CurrentIndex + 1;
    return SubCategory();
}

TWebCategory* TWebCategories::NextSubCategory()
{
    const TWebCategory* sub = SubCategory();
    if (!sub)
        return nullptr;
    const QString parentId = sub->ParentID;
    // Siblings are told by their ParentID, since deeper categories can stand between them. With A,
    // A1, A1a, A2 in the list, the step from A1 passes A1a and lands on A2.
    for (int i = SubIndex + 1; i < Count(); ++i) {
        if (items_[static_cast<size_t>(i)]->ParentID == parentId) {
            SubIndex = i;
            return SubCategory();
        }
    }
    SubIndex = -1;
    return nullptr;
}

// Reads just the IDs of the properties; the records follow one by one as the walk asks for them.
// An empty sql means the current category's own query.
void TWebCategories::OpenProperties(const QString& sql)
{
    // Cleared before anything can fail, so the rows of the previous category do not linger. At
    // index -1 no property is current until FirstProperty() or another move sets one.
    propertyIDs_.clear();
    propertyIndex_ = -1;
    propertyRecord_ = SqlRows();
    recordPending_ = false;
    const TWebCategory* current = Current();
    const QString query = sql.isEmpty() && current ? current->Query : sql;
    if (query.trimmed().isEmpty())
        return;
    try {
        requireReadOnlyQuery(*db_, query, current ? current->Name : QString());
        const SqlRows rows = db_->select(query);
        const int column = propertyIdColumn(rows);
        for (int i = 0; i < rows.size(); ++i)
            propertyIDs_.push_back(propertyIdOf(rows, i, column));
    } catch (const VornException& e) {
        throw VornException(QStringLiteral("Unable to open query for \"%1\" category.\r\n\r\n%2")
                                .arg(current ? current->Name : QString(), e.message()));
    }
}

// Puts reads that follow closely on each other into one transaction, which spares SQLite from
// taking and dropping its file lock for each query.
void TWebCategories::holdReadBatch()
{
    sqlite3* h = db_->handle();
    if (!h)
        return;
    // The steady clock does not jump when the system time is set, so the age of a batch is not
    // misjudged.
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count();
    // The age is looked at when the next read comes: a batch opened at 100 ms is joined at 115 ms,
    // but ended and replaced at 120 ms. This gives writers a gap. Pinned batches and those of
    // BeginReads() must last, so they are passed over.
    if (batchOpen_ && !pinned_ && !holdReads_ && now - batchStart_ >= 20)
        endReadBatch();
    // Inside a transaction of the caller's, autocommit is off and batchOpen_ stays false, so
    // endReadBatch() will not commit what it did not begin.
    if (!batchOpen_ && sqlite3_get_autocommit(h)) {
        batchOpen_ = sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        batchStart_ = now;
    }
}

void TWebCategories::endReadBatch()
{
    if (!batchOpen_)
        return;
    batchOpen_ = false;
    // Cursors are reset before the COMMIT, because a statement still being read keeps its read
    // lock beyond the end of the transaction.
    for (auto& [sql, q] : prepared_)
        if (q.cursor)
            q.cursor->reset();
    sqlite3* h = db_->handle();
    // SQLite can roll a transaction back by itself after some errors; autocommit is then on again
    // and there is nothing left to commit.
    if (h && !sqlite3_get_autocommit(h) && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);   // nothing was written: only the lock goes
}

// Runs sql for one property and returns all its rows. The statement is prepared on first use and
// kept in prepared_ under its text; later calls just bind another ID.
SqlRows TWebCategories::selectForProperty(const QString& sql, const QString& id)
{
    if (noReads_)
        throw EInternalError(QStringLiteral("Internal error: a query of a page copy in selectForProperty()"));
    // A blank query is left to select() and takes no place among the prepared ones.
    if (QStringView(sql).trimmed().isEmpty())
        return db_->select(sql, PropertyIDParams(sql, id));
    holdReadBatch();
    PreparedQuery& q = prepared_[sql];
    SqlParams params;
    // If preparing raises, the cursor stays null and the next call with this text tries again.
    if (!q.cursor) {
        q.names = SqlParamNames(sql);
        for (const QString& name : std::as_const(q.names))
            params.insert(name, id);
        q.cursor = std::make_unique<SqlCursor>(*db_, sql, params);
        for (int i = 0; i < q.cursor->columnCount(); ++i)
            q.columns << q.cursor->columnName(i);
    } else {
        for (const QString& name : std::as_const(q.names))
            params.insert(name, id);
        q.cursor->rebind(params);
    }
    SqlCursor& c = *q.cursor;
    SqlRows result;
    const int n = c.columnCount();
    // The results of one cursor share a single column list, and PropertyField() recognises it by
    // its address.
    result.columns = q.columns;
    try {
        while (c.next()) {
            QVariantList row;
            row.reserve(n);
            for (int i = 0; i < n; ++i)
                row << c.value(i);
            result.rows << row;
        }
    } catch (...) {
        // A failed query must not leave its cursor half read, as it would hold the lock and is
        // used again for the next property.
        c.reset();
        throw;
    }
    // No read lock stays behind between pages.
    c.reset();
    return result;
}

void TWebCategories::openPropertyRecord()
{
    propertyRecord_ = SqlRows();
    // Just notes that a record is due; PropertyRecord() reads it on first use, so properties that
    // are merely passed over cost no query.
    recordPending_ = !PropertiesEOF();
}

const SqlRows& TWebCategories::PropertyRecord()
{
    if (recordPending_) {
        propertyRecord_ = PropertyRecordAt(propertyIndex_);
        // Cleared after the read, so one that raises is tried again at the next call.
        recordPending_ = false;
    }
    return propertyRecord_;
}

QString TWebCategories::PropertyIDAt(int index) const
{
    return index >= 0 && index < PropertyRowCount() ? propertyIDs_[static_cast<size_t>(index)] : QString();
}

SqlRows TWebCategories::PropertyRecordAt(int index)
{
    if (index < 0 || index >= PropertyRowCount())
        return SqlRows();
    const QString id = propertyIDs_[static_cast<size_t>(index)];
    const QString& sql = design_.Templates[PropertiesSQL];
    // The records were read with one SQL text. When the design's text differs from it, they no
    // longer fit and are dropped.
    if (sql != recordsSql_) {
        records_.clear();
        recordsSql_ = sql;
    }
    // A kept record needs no query, so it is found even while noReads_ is set. A property listed
    // in several categories is also read once as long as it stays here.
    const auto found = records_.constFind(id);
    if (found != records_.constEnd())
        return found.value();
    SqlRows record = selectForProperty(sql, id);
    // Bounded, so that a site of tens of thousands of properties reads some twice rather than holding them all.
    if (records_.size() < 4096)
        records_.insert(id, record);
    return record;
}

SqlRows TWebCategories::DetailRowsAt(int index, const QString& sql)
{
    // Reads by position without moving the walk, and goes past the rows that DetailRows() keeps.
    return selectForProperty(sql, PropertyIDAt(index));
}

// Copies the categories, the position among them and the property IDs. The copy has its own walk,
// so moving it leaves this object where it is.
std::unique_ptr<TWebCategories> TWebCategories::CopyForPages() const
{
    auto copy = std::make_unique<TWebCategories>(design_, *db_, outputFolder_);
    // Until ReadThrough() supplies a connection, the copy must live on rows handed to it; a
    // property query raises instead of using the shared connection.
    copy->noReads_ = true;
    copy->CategoriesFileName = CategoriesFileName;
    std::map<const TWebCategory*, TWebCategory*> copies;
    for (const auto& item : items_) {
        auto c = std::make_unique<TWebCategory>(*item);
        copies[item.get()] = c.get();
        copy->items_.push_back(std::move(c));
    }
    // A copied category still points at its parent in the original tree. The links are changed in
    // a second pass, when all copies exist; a null parent is not in the map and stays null.
    for (const auto& c : copy->items_) {
        const auto parent = copies.find(c->Parent);
        c->Parent = parent != copies.end() ? parent->second : nullptr;
    }
    copy->CurrentIndex = CurrentIndex;
    copy->SubIndex = SubIndex;
    copy->propertyIDs_ = propertyIDs_;
    return copy;
}

void TWebCategories::ReadThrough(DbConnection& db, bool ownTransaction)
{
    // As on the tree's own connection: the design's SQL may not reach other files.
    if (db.handle())
        sqlite3_limit(db.handle(), SQLITE_LIMIT_ATTACHED, 0);
    // Call this before the object's first property query: cursors in prepared_ stay with the
    // connection they were made on.
    db_ = &db;
    noReads_ = false;
    // When set, reads belong in a transaction framed by BeginReads() and EndReads(), and
    // holdReadBatch() does not renew it after 20 ms.
    holdReads_ = ownTransaction;
}

namespace {

// Takes the read lock of the connection's open transaction now.
bool takeReadLock(sqlite3* h)
{
    // BEGIN alone is deferred in SQLite and locks nothing; the first read takes the lock, and this
    // small one brings it about.
    return sqlite3_exec(h, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

// Opens one lasting read transaction on the connection given to ReadThrough() with ownTransaction
// set. Property queries see a single state of the database until EndReads().
bool TWebCategories::BeginReads()
{
    sqlite3* h = db_->handle();
    // Set first, so that each failing return below leaves queries refused; it is lifted once the
    // lock is held.
    noReads_ = true;
    if (!h || !holdReads_ || !sqlite3_get_autocommit(h) || sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // Marks the transaction as this object's own, without which endReadBatch() would leave it
    // open.
    batchOpen_ = true;
    // Records kept from an earlier transaction could be older than this one's.
    records_.clear();
    if (!takeReadLock(h)) {
        endReadBatch();
        return false;
    }
    noReads_ = false;
    return true;
}

void TWebCategories::EndReads()
{
    endReadBatch();
}

// Holds a read lock that keeps other connections from committing, so several of them can read the
// same state. True means that the lock is held until UnpinReads().
bool TWebCategories::PinReads()
{
    sqlite3* h = db_->handle();
    // Other connections would not see the changes of a transaction of the caller's.
    if (!h || (!sqlite3_get_autocommit(h) && !batchOpen_))
        return false;
    const char* file = sqlite3_db_filename(h, "main");
    // In-memory and temporary databases have no file name, and another connection could not open
    // the same data.
    if (!file || !*file)
        return false;
    // In WAL mode readers do not stop commits.
    sqlite3_stmt* journal = nullptr;
    // Starts as true, so a journal mode that cannot be read counts as one in which pinning does
    // not work.
    bool wal = true;
    if (sqlite3_prepare_v2(h, "PRAGMA main.journal_mode", -1, &journal, nullptr) == SQLITE_OK
        && sqlite3_step(journal) == SQLITE_ROW)
        wal = qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(journal, 0)), "wal") == 0;
    sqlite3_finalize(journal);
    if (wal)
        return false;
    // Uses the open batch or begins one; pinned_ is set after the lock is taken and keeps that
    // batch from being renewed.
    holdReadBatch();
    if (!batchOpen_ || !takeReadLock(h))
        return false;
    pinned_ = true;
    return true;
}

void TWebCategories::UnpinReads()
{
    // Without a pin the open batch, if there is one, is left to its normal course.
    if (!pinned_)
        return;
    pinned_ = false;
    endReadBatch();
}

// Puts the walk on a property whose rows were read elsewhere. This is how a copy that may not
// query gets its data.
void TWebCategories::SetPropertyRows(int index, const SqlRows& record, std::map<QString, SqlRows> details)
{
    propertyIndex_ = index;
    propertyRecord_ = record;
    recordPending_ = false;
    // Depends on propertyIndex_ set above. DetailRows() compares this ID with the current one and
    // would throw the given details away if they differed.
    detailsID_ = CurrentPropertyID();
    details_ = std::move(details);
    detailRows_ = SqlRows();
    detailIndex_ = 0;
}

// Stores records read ahead: the first belongs to the property at index, the next to index + 1 and
// so on.
void TWebCategories::KeepRecords(int index, const std::vector<SqlRows>& records)
{
    const QString& sql = design_.Templates[PropertiesSQL];
    // Going over the bound drops what was kept, not what is new: with 4000 held and 200 coming,
    // the 4000 go. The new records are stored in full whatever their number.
    if (sql != recordsSql_ || records_.size() + qsizetype(records.size()) > 4096) {
        records_.clear();
        recordsSql_ = sql;
    }
    for (size_t i = 0; i < records.size(); ++i)
        records_.insert(PropertyIDAt(index + int(i)), records[i]);
}

void TWebCategories::SkipProperties(int count)
{
    if (PropertiesEOF() || count <= 0)
        return;
    // Stops at the end of the list: from index 8 of 10 rows, skipping 5 gives 10, where
    // PropertiesEOF() is true.
    propertyIndex_ = std::min(propertyIndex_ + count, PropertyRowCount());
    openPropertyRecord();
}

void TWebCategories::FirstProperty()
{
    // Zero is right for an empty list as well, as PropertiesEOF() is then true at once.
    propertyIndex_ = 0;
    openPropertyRecord();
}

void TWebCategories::NextProperty()
{
    if (!PropertiesEOF())
        ++propertyIndex_;
    openPropertyRecord();
}

bool TWebCategories::PropertiesEOF() const
{
    // Also true at -1, before the walk has begun, so NextProperty() cannot start it;
    // FirstProperty() has to.
    return propertyIndex_ < 0 || propertyIndex_ >= static_cast<int>(propertyIDs_.size());
}

int TWebCategories::CurrentPropertyPage() const
{
    // Division rounded up: with 10 to a page, record 10 gives (10 + 9) / 10 = 1 and record 11
    // gives 2. PropertiesPerPage must be above zero.
    return (PropertyRecNo() + PropertiesPerPage - 1) / PropertiesPerPage;
}

QString TWebCategories::CurrentPropertyID() const
{
    return PropertiesEOF() ? QString() : propertyIDs_[static_cast<size_t>(propertyIndex_)];
}

QVariant TWebCategories::PropertyField(const QString& column)
{
    PropertyRecord();
    // Every page asks for the same few columns of the same list of names: each
    // name's position is looked up once while the list stays the same.
    // Records read on other connections bring equal lists of their own: compared once, then shared.
    if (propertyRecord_.columns.constData() != knownColumns_.constData()) {
        // A list at another address may still hold the same names, and the positions found so far
        // then remain good.
        if (propertyRecord_.columns != knownColumns_)
            columnPositions_.clear();
        // Sharing the list makes the address comparison succeed next time. It also keeps the list
        // alive, so its address cannot pass to a different one.
        knownColumns_ = propertyRecord_.columns;
    }
    auto known = columnPositions_.constFind(column);
    // A missing column is remembered as -1 too, and the check below turns that into the exception.
    if (known == columnPositions_.constEnd())
        known = columnPositions_.insert(column, propertyRecord_.columnIndex(column));
    if (known.value() < 0)
        return fieldOf(propertyRecord_, 0, column);   // raises as before
    return propertyRecord_.rows.isEmpty() ? QVariant() : propertyRecord_.rows[0].value(known.value());
}

QString TWebCategories::FirstPropertyID() const
{
    return propertyIDs_.empty() ? QString() : propertyIDs_.front();
}

QString TWebCategories::LastPropertyID() const
{
    return propertyIDs_.empty() ? QString() : propertyIDs_.back();
}

QString TWebCategories::NextPropertyID() const
{
    if (PropertiesEOF())
        return QString();
    const auto i = static_cast<size_t>(propertyIndex_);
    // On the last property this is its own ID, not an empty one.
    return i + 1 < propertyIDs_.size() ? propertyIDs_[i + 1] : propertyIDs_[i];
}

QString TWebCategories::PreviousPropertyID() const
{
    if (PropertiesEOF())
        return QString();
    const auto i = static_cast<size_t>(propertyIndex_);
    // On the first property this is its own ID, as NextPropertyID() does at the other end.
    return i > 0 ? propertyIDs_[i - 1] : propertyIDs_[i];
}

void TWebCategories::OpenDetailQuery()
{
    detailRows_ = DetailRows(detailSql_);
    detailIndex_ = 0;
}

SqlRows TWebCategories::DetailRows(const QString& sql)
{
    const QString id = CurrentPropertyID();
    // Rows are kept for one property at a time. Without a current property there is no ID to keep
    // them under, so nothing is stored or reused.
    if (id != detailsID_ || id.isEmpty()) {
        details_.clear();
        detailsID_ = id;
    }
    const auto found = details_.find(sql);
    if (found != details_.end())
        return found->second;
    SqlRows rows = selectForProperty(sql, id);
    if (!id.isEmpty())
        details_[sql] = rows;
    return rows;
}

QVariant TWebCategories::DetailField(const QString& column) const
{
    // Past the last row the answer is null even for an unknown column; on a row, an unknown column
    // raises.
    if (DetailEOF())
        return QVariant();
    return fieldOf(detailRows_, detailIndex_, column);
}

void TWebCategories::CloseDetailQuery()
{
    // The rows kept in details_ stay, so opening the same query again for this property needs no
    // read.
    detailRows_ = SqlRows();
    detailIndex_ = 0;
}

TWebCategory* TWebCategories::TopCategory() const
{
    if (items_.empty())
        return nullptr;
    TWebCategory* c = Current();
    if (!c)
        return nullptr;
    // The search has no parent to climb to, so the first category of the list stands in as its
    // top.
    if (c->IsSearch)
        return items_.front().get();
    while (c->Parent)
        c = c->Parent;
    return c;
}

QString TWebCategories::TopCategoryName() const
{
    const TWebCategory* top = TopCategory();
    return top ? top->Name : QString();
}

QString TWebCategories::TopCategoryURL() const
{
    if (const TWebCategory* top = TopCategory())
        return URLEncode(PageFileName(top, 1));
    const TWebCategory* current = Current();
    if (current && current->IsSearch)
        return current->FileNamePrefix + QStringLiteral(".php");
    return QString();
}

QString TWebCategories::linkedName(const TWebCategory* category) const
{
    return QStringLiteral("<a href=\"") + URLEncode(PageFileName(category, 1)) + QStringLiteral("\">") + category->Name
        + QStringLiteral("</a>");
}

// Builds the trail from its end: the current category first, then each ancestor put in front as a
// link. For Houses below Sales this gives a linked Sales, the separator and Houses.
QString TWebCategories::CrumbTrail(bool linkCurrent) const
{
    const TWebCategory* current = Current();
    if (!current)
        return QString();
    const QString separator = QStringLiteral(" &gt; ");
    if (current->IsSearch) {
        QString trail = current->Name;
        if (current->SearchPagesDone)
            trail = QStringLiteral("<a href=\"search.php\">Search</a>") + separator + trail;
        // The first category leads the trail of the search, in line with TopCategory().
        if (!items_.empty())
            trail = linkedName(items_.front().get()) + separator + trail;
        return trail;
    }
    QString trail = linkCurrent ? linkedName(current) : current->Name;
    for (const TWebCategory* p = current->Parent; p; p = p->Parent)
        trail = linkedName(p) + separator + trail;
    return trail;
}

void TWebCategories::AppendCurrentPropertyPageURL(QString& text) const
{
    // Without a current category the text is left as it is.
    if (const TWebCategory* current = Current())
        text += URLEncode(PageFileName(current, CurrentPropertyPage()));
}

QString CategoryPageFileName(const QString& prefix, const QString& name, const QString& extension, int page)
{
    const QString safe = SafeFileNamePrefix(prefix, name);
    const QString ext = SafeHTMLFileExtension(extension);
    // The first page carries no number: the prefix "sales" with the extension "html" gives
    // "sales.html", then "sales2.html" for page 2.
    return page <= 1 ? safe + QLatin1Char('.') + ext : safe + QString::number(page) + QLatin1Char('.') + ext;
}

QString TWebCategories::PageFileName(const TWebCategory* category, int page) const
{
    return CategoryPageFileName(category->FileNamePrefix, category->Name, design_.Options.HTMLFileExtension, page);
}

QString TWebCategories::CategoryPagePath(const TWebCategory* category, int page) const
{
    return outputFolder_ + QLatin1Char('/') + PageFileName(category, page);
}

int TWebCategories::PageCount(const TWebCategory* category) const
{
    // A category without properties still has one page. Otherwise the division rounds up: 21
    // properties at 10 to a page give (21 + 9) / 10 = 3.
    if (category->PropertyCount <= 0)
        return 1;
    return (category->PropertyCount + PropertiesPerPage - 1) / PropertiesPerPage;
}

QString TWebCategories::PropertyPageFileName(const TWebCategory* category, const QString& id) const
{
    // The ID comes from a query result, so it is cleaned like a prefix before it enters a file
    // name. ID 12 in "sales" gives "sales_property12" and the extension.
    return SafeFileNamePrefix(category->FileNamePrefix, category->Name) + QStringLiteral("_property")
        + SafeFileNamePrefix(id, QString()) + QLatin1Char('.') + SafeHTMLFileExtension(design_.Options.HTMLFileExtension);
}

QString TWebCategories::PropertyPagePath(const TWebCategory* category, const QString& id) const
{
    return outputFolder_ + QLatin1Char('/') + PropertyPageFileName(category, id);
}

QString TWebCategories::SearchRowPath(const QString& id) const
{
    // No category is part of this path, so a property has one search row file however many
    // categories list it.
    return outputFolder_ + QStringLiteral("/search/property_rows/property") + SafeFileNamePrefix(id, QString())
        + QLatin1Char('.') + SafeHTMLFileExtension(design_.Options.HTMLFileExtension);
}

QString TWebCategories::DefaultImageFileName(const QString& id, const QString& imgExt)
{
    // No dot is added here or in the image names below, so imgExt has to bring its own: ID 12 with
    // ".jpg" gives "property12.jpg".
    return QStringLiteral("property") + id + imgExt;
}

QString TWebCategories::FullSizeDefaultImageFileName(const QString& id, const QString& imgExt)
{
    return QStringLiteral("property") + id + QStringLiteral("_full") + imgExt;
}

QString TWebCategories::ThumbnailFileName(const QString& id, const QString& imgExt)
{
    return QStringLiteral("property") + id + QStringLiteral("_thumbnail") + imgExt;
}

QString TWebCategories::ImageFileName(const QString& id, int n, const QString& imgExt)
{
    // The number follows the kind of image directly: image 3 of property 12 is "property12_image3"
    // plus the extension.
    return QStringLiteral("property") + id + QStringLiteral("_image") + QString::number(n) + imgExt;
}

QString TWebCategories::FullSizeImageFileName(const QString& id, int n, const QString& imgExt)
{
    return QStringLiteral("property") + id + QStringLiteral("_fullimage") + QString::number(n) + imgExt;
}

QString TWebCategories::RoomImageFileName(const QString& id, int n, const QString& imgExt)
{
    return QStringLiteral("property") + id + QStringLiteral("_room") + QString::number(n) + imgExt;
}
