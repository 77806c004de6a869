// Leaving unchanged pages alone: a rebuild makes a listing or property page
// only when something that goes into it changed since the build that made it.
// Each page's record holds a digest of its inputs (the design, its category and
// neighbours, its rows) and the picture sources it looked at with their size
// and modification time; a page is skipped when the digest is the same, every
// source is as it was, the page file is as that build left it and, for a build
// with pictures, its pictures are there.
//
// A digest has two halves: what the page takes from the tree and the design,
// made afresh every time, and what it reads from the property database. When
// the database is provably the one the records were made from (same file, not
// written since, read through the same SQLite, queries that read nothing but
// stored data), the second half is taken from the record instead of reading
// the rows again.

#include "WebSiteGenerator.h"

#include "DbConnection.h"
#include "HTMLTemplates.h"
#include "QvEncrypt.h"
#include "QvFileUtils.h"
#include "WebCategories.h"
#include "WebDesign.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cstring>
#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString PageListName = QStringLiteral(".vorn_pages");
// Raised whenever the pages a given input makes change with the program.
const QByteArray PageListMagic = QByteArrayLiteral("vorn pages 3");
const QString ManifestFileName = QStringLiteral(".vorn_pictures");

// Values fed with their type and length, so that two different inputs never run together.
class InputDigest {
public:
    InputDigest() = default;
    // Feeds capture instead of a digest: the same bytes, fed to another digest with fed().
    explicit InputDigest(QByteArray* capture) : capture_(capture) {}
    InputDigest& operator<<(qint64 v)
    {
        feed(QByteArrayView(reinterpret_cast<const char*>(&v), sizeof v));
        return *this;
    }
    InputDigest& fed(QByteArrayView captured)
    {
        feed(captured);
        return *this;
    }
    InputDigest& operator<<(int v) { return *this << qint64(v); }
    InputDigest& operator<<(bool v) { return *this << qint64(v ? 1 : 0); }
    InputDigest& operator<<(const QString& s)
    {
        *this << qint64(s.size());
        feed(QByteArrayView(reinterpret_cast<const char*>(s.constData()), s.size() * qsizetype(sizeof(QChar))));
        return *this;
    }
    InputDigest& operator<<(const QByteArray& b)
    {
        *this << qint64(b.size());
        feed(b);
        return *this;
    }
    InputDigest& operator<<(const QVariant& v)
    {
        if (v.isNull())
            return *this << qint64(0);
        switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Bool:
            return *this << qint64(1) << v.toLongLong();
        case QMetaType::Double: {
            const double d = v.toDouble();
            qint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            return *this << qint64(2) << bits;
        }
        case QMetaType::QByteArray:
            return *this << qint64(3) << v.toByteArray();
        default:
            return *this << qint64(4) << v.toString();
        }
    }
    InputDigest& operator<<(const SqlRows& rows)
    {
        *this << columnsDigest(rows.columns);
        *this << qint64(rows.rows.size());
        for (const QVariantList& row : rows.rows) {
            *this << qint64(row.size());
            for (const QVariant& v : row)
                *this << v;
        }
        return *this;
    }
    QByteArray result()
    {
        flush();
        return hash_.result();
    }

private:
    // The column names of a query, the same shared list for each of its row
    // sets (a property's record is in every list page that shows it): their
    // digest is made once.
    static QByteArray columnsDigest(const QStringList& columns)
    {
        struct Known {
            QStringList columns;
            QByteArray digest;
        };
        thread_local std::array<Known, 8> known;
        thread_local size_t next = 0;
        for (const Known& k : known)
            if (!k.digest.isEmpty() && k.columns == columns)
                return k.digest;
        InputDigest d;
        d << qint64(columns.size());
        for (const QString& c : columns)
            d << c;
        known[next] = {columns, d.result()};
        next = (next + 1) % known.size();
        return known[(next + known.size() - 1) % known.size()].digest;
    }

    // Fed a block at a time: the many small values of a page cost a call each to the digest otherwise.
    void feed(QByteArrayView bytes)
    {
        if (capture_) {
            capture_->append(bytes);
            return;
        }
        if (buffer_.size() + bytes.size() > BufferSize) {
            flush();
            if (bytes.size() >= BufferSize) {
                hash_.addData(bytes);
                return;
            }
        }
        buffer_.append(bytes.data(), bytes.size());
    }
    void flush()
    {
        if (!buffer_.isEmpty())
            hash_.addData(QByteArrayView(buffer_.constData(), buffer_.size()));
        buffer_.clear();
    }

    static constexpr qsizetype BufferSize = 2048;
    QByteArray* capture_ = nullptr;
    QVarLengthArray<char, BufferSize> buffer_;
    QCryptographicHash hash_{QCryptographicHash::Md5};
};

void addCategory(InputDigest& d, const TWebCategory* c)
{
    d << c->ID << c->ParentID << c->Name << c->Headline << c->Introduction << c->FileNamePrefix << c->IsSearch
      << c->SearchPagesDone << c->Level << c->PropertyCount << c->TotalPropertyCount() << c->ImagesFolder;
}

constexpr qsizetype HalfDigest = 16;   // MD5

// The SQL's words as SQLite reads them: comments out, names out of their
// quotes, the text of string literals kept.
QString sqlWords(const QString& sql)
{
    QString words;
    words.reserve(sql.size());
    const qsizetype n = sql.size();
    auto until = [&](qsizetype from, QChar close, bool doubled) {
        qsizetype at = from;
        while (at < n && (sql[at] != close || (doubled && at + 1 < n && sql[at + 1] == close)))
            at += sql[at] == close ? 2 : 1;
        return at;
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            const qsizetype end = until(i + 1, close, c != QLatin1Char('['));
            // A quoted name is still a name: "date"(...) calls date(). A literal's text is a word of its own.
            const bool literal = c == QLatin1Char('\'');
            if (literal)
                words += QLatin1Char(' ');
            words += QStringView(sql).mid(i + 1, end - i - 1);
            if (literal)
                words += QLatin1Char(' ');
            i = end + 1;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
            words += QLatin1Char(' ');
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            words += QLatin1Char(' ');
        } else {
            words += c;
            ++i;
        }
    }
    return words;
}

// SQL whose rows may differ on an unchanged database: the time, chance, the
// connection's own state, SQLite's build. Date functions are refused even with
// a stored value, which may itself say 'now'. Refusing too much only costs
// reading the rows.
bool readsOnlyStoredData(const QString& sql)
{
    static const QRegularExpression unsafe(
        QStringLiteral("\\b(now|current_date|current_time|current_timestamp|localtime|utc|pragma|pragma_\\w*)\\b"
                       "|\\b(date|time|datetime|julianday|unixepoch|strftime|timediff|random|randomblob|changes"
                       "|total_changes|last_insert_rowid|sqlite_\\w*|load_extension)\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    return !sqlWords(sql).contains(unsafe);
}

// The first column of the first row, as text; null when it cannot be read.
QByteArray firstValue(sqlite3* h, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    QByteArray value;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        value = text ? QByteArray(text) : QByteArray("");
    }
    sqlite3_finalize(st);
    return value;
}

bool fileAbsent(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) != 0 && errno == ENOENT;
}

// The property database file as it stands, read while a read lock keeps every
// writer out: its identity and times, SQLite's header (the change counter,
// raised by every commit, and the schema cookie) and the SQLite that reads it.
// Empty when it cannot be told unchanged that way: not a file, WAL (whose
// commits leave the header alone), a journal beside it, temporary or attached
// tables, views that read more than stored data.
QByteArray databaseFileState(sqlite3* h)
{
    const char* name = sqlite3_db_filename(h, "main");
    if (!name || !*name)
        return QByteArray();
    const QByteArray file(name);
    const bool own = sqlite3_get_autocommit(h) != 0;
    // Inside a transaction that wrote, the rows read are not the file's.
    if (!own && sqlite3_txn_state(h, "main") == SQLITE_TXN_WRITE)
        return QByteArray();
    if (own && sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return QByteArray();
    QByteArray state;
    // Reading the schema takes the read lock, held until the end of the transaction.
    const QByteArray views = firstValue(h, "SELECT group_concat(sql, ';') FROM main.sqlite_master WHERE type = 'view'");
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    unsigned char header[100];
    struct stat st;
    if (!views.isNull() && fd >= 0 && ::pread(fd, header, sizeof header, 0) == qint64(sizeof header)
        && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && std::memcmp(header, "SQLite format 3", 16) == 0
        && header[18] == 1 && header[19] == 1                    // a rollback journal, not WAL
        && std::memcmp(header + 24, header + 92, 4) == 0         // the counter is valid for this version
        && fileAbsent(file + "-journal") && fileAbsent(file + "-wal")
        && firstValue(h, "PRAGMA main.journal_mode") == "delete"
        && firstValue(h, "SELECT count(*) FROM temp.sqlite_master") == "0"
        && firstValue(h, "SELECT count(*) FROM pragma_database_list WHERE name NOT IN ('main', 'temp')") == "0"
        && readsOnlyStoredData(QString::fromUtf8(views))) {
        const qint64 numbers[] = {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                                  qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                  qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
        state = QByteArray(reinterpret_cast<const char*>(numbers), sizeof numbers)
            + QByteArray(reinterpret_cast<const char*>(header), sizeof header) + file + '\0' + sqlite3_sourceid();
    }
    if (fd >= 0)
        ::close(fd);
    if (own && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);   // nothing was written: only the lock goes
    return state;
}

// A file's size and modification time; size -1 when it is not a regular file.
struct DiskState {
    qint64 size = -1, modified = -1;
};

DiskState diskStateOf(const struct stat& st)
{
    return S_ISREG(st.st_mode) ? DiskState{st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec}
                               : DiskState{};
}

// A picture source as found on disk, asked of its folder: the folder is kept
// open (name in folder, descriptor in fd) for the next of its many pictures,
// so that the whole path is not walked each time.
DiskState statSource(QByteArrayView path, QByteArray& folder, int& fd)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArrayView dir = slash > 0 ? path.first(slash) : QByteArrayView();
    if (dir != QByteArrayView(folder) || (dir.isEmpty() && fd >= 0)) {
        if (fd >= 0)
            ::close(fd);
        folder = dir.toByteArray();
        fd = dir.isEmpty() ? -1 : ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    QVarLengthArray<char, 256> terminated;   // the name (or path) ended by a zero
    const QByteArrayView file = fd >= 0 ? path.sliced(slash + 1) : path;
    terminated.resize(file.size() + 1);
    std::memcpy(terminated.data(), file.data(), size_t(file.size()));
    terminated[file.size()] = '\0';
    struct stat st;
    const bool found = fd >= 0 ? ::fstatat(fd, terminated.constData(), &st, 0) == 0 : ::stat(terminated.constData(), &st) == 0;
    return found ? diskStateOf(st) : DiskState{};
}

// The regular files of a folder, by name as read.
void listFiles(const QByteArray& path, Utf8Names& names)
{
    if (DIR* dir = ::opendir(path.constData())) {
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_type == DT_REG
                || (e->d_type == DT_UNKNOWN && QFileInfo(QFile::decodeName(path + '/' + e->d_name)).isFile()))
                names.append(QByteArrayView(e->d_name));
        }
        ::closedir(dir);
    }
}

} // namespace

struct TWebSiteGenerator::Lookahead {
    // Paths are copies, each ended by a zero: the build's names grow as pages are made.
    QByteArray sourcePaths, pagePaths;
    std::vector<qsizetype> sourceStarts, pageStarts;
    std::vector<qint32> sourceNames;      // record names
    std::vector<const PageRecord*> pages;
    std::vector<DiskState> sourceStates, pageStates;
    QByteArray output;                    // the output folder, encoded, ending in "/"
    std::vector<QByteArray> folders;      // relative to it
    std::vector<Utf8Names> listings;
    size_t sourceTasks = 0, pageTasks = 0, tasks = 0;
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;

    static constexpr size_t Batch = 256;
    ~Lookahead() { join(); }
    void join()
    {
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    }
    void run()
    {
        QByteArray folder;
        int fd = -1;
        // The listings first: each is one task, the longest.
        for (size_t task; (task = next.fetch_add(1)) < tasks;) {
            if (task < folders.size()) {
                listFiles(output + folders[task], listings[task]);
                continue;
            }
            task -= folders.size();
            if (task < sourceTasks) {
                for (size_t i = task * Batch, end = std::min(sourceNames.size(), i + Batch); i < end; ++i) {
                    const qsizetype from = sourceStarts[i];
                    sourceStates[i] = statSource(QByteArrayView(sourcePaths.constData() + from, sourceStarts[i + 1] - from - 1),
                                                 folder, fd);
                }
                continue;
            }
            task -= sourceTasks;
            for (size_t i = task * Batch, end = std::min(pages.size(), i + Batch); i < end; ++i) {
                struct stat st;
                pageStates[i] = ::lstat(pagePaths.constData() + pageStarts[i], &st) == 0 ? diskStateOf(st) : DiskState{};
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
};

int TWebSiteGenerator::lookaheadThreadCount() const
{
    if (LookaheadThreads != 0)
        return LookaheadThreads;
    // Idle cores but the build's own; none on a busy machine, where the build
    // would only wait for them.
    return std::clamp(idleCores() - 1, 0, 3);
}

void TWebSiteGenerator::startLookahead()
{
    lookahead_.reset();
    if (lookaheadThreadCount() <= 0)
        return;
    auto ahead = std::make_shared<Lookahead>();
    Lookahead& a = *ahead;
    // The page files, as skipUnchangedPage asks them.
    const QByteArray root = QFile::encodeName(outputRoot_) + '/';
    a.pages.reserve(size_t(previousPages_.size()));
    a.pageStarts.reserve(size_t(previousPages_.size()) + 1);
    for (auto it = previousPages_.constBegin(); it != previousPages_.constEnd(); ++it) {
        a.pages.push_back(&it.value());
        a.pageStarts.push_back(a.pagePaths.size());
        a.pagePaths += root + QFile::encodeName(it.key()) + '\0';
    }
    if (!HTMLOnly) {
        // The sources' sizes and times (an HTML-only build asks their folders' listings instead), and
        // the folders of the pictures, which are listed once each.
        for (qint32 n = 0; n < qint32(previousSources_.size()); ++n) {
            const QByteArrayView name = recordNames_.at(n);
            if (previousSources_[size_t(n)].size != -2) {
                a.sourceNames.push_back(n);
                a.sourceStarts.push_back(a.sourcePaths.size());
                a.sourcePaths.append(name.data(), name.size());
                a.sourcePaths.append('\0');
                continue;
            }
            const qsizetype slash = name.lastIndexOf('/');
            const QByteArrayView folder = slash > 0 ? name.first(slash) : QByteArrayView();
            if (std::find(a.folders.begin(), a.folders.end(), folder) == a.folders.end()
                && std::none_of(outputListings_.begin(), outputListings_.end(),
                                [&](const OutputListing& l) { return l.folder == folder; }))
                a.folders.push_back(folder.toByteArray());
        }
        a.sourceStarts.push_back(a.sourcePaths.size());
        a.output = QFile::encodeName(output_);
        a.listings.resize(a.folders.size());
    }
    a.sourceStates.resize(a.sourceNames.size());
    a.pageStates.resize(a.pages.size());
    a.sourceTasks = (a.sourceNames.size() + Lookahead::Batch - 1) / Lookahead::Batch;
    a.pageTasks = (a.pages.size() + Lookahead::Batch - 1) / Lookahead::Batch;
    a.tasks = a.folders.size() + a.sourceTasks + a.pageTasks;
    const int threads = std::min(int(a.tasks), lookaheadThreadCount());
    if (threads <= 0)
        return;
    try {
        for (int i = 0; i < threads; ++i)
            a.threads.emplace_back([&a] { a.run(); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: what they leave is asked where it is needed.
    }
    lookahead_ = std::move(ahead);
}

void TWebSiteGenerator::takeLookahead()
{
    const std::shared_ptr<Lookahead> ahead = std::move(lookahead_);
    ahead->join();
    // A task no thread took is left to the question it answers.
    const size_t done = std::min(ahead->next.load(), ahead->tasks);
    const size_t listed = std::min(done, ahead->folders.size());
    for (size_t i = 0; i < listed; ++i) {
        OutputListing& l = outputListings_.emplace_back();
        l.folder = ahead->folders[i];
        l.names = std::move(ahead->listings[i]);
    }
    lastListing_ = nullptr;
    const size_t sourceTasks = std::min(done - listed, ahead->sourceTasks);
    for (size_t i = 0, end = std::min(ahead->sourceNames.size(), sourceTasks * Lookahead::Batch); i < end; ++i) {
        SourceState& s = sourceStates_[size_t(ahead->sourceNames[i])];
        if (s.size == -3)
            s = SourceState{ahead->sourceStates[i].size, ahead->sourceStates[i].modified};
    }
    const size_t pageTasks = done - listed - sourceTasks;
    for (size_t i = 0, end = std::min(ahead->pages.size(), pageTasks * Lookahead::Batch); i < end; ++i) {
        ahead->pages[i]->fileSize = ahead->pageStates[i].size;
        ahead->pages[i]->fileModified = ahead->pageStates[i].modified;
    }
}

QByteArray TWebSiteGenerator::databaseState() const
{
    sqlite3* h = dbc_->handle();
    if (!h)
        return QByteArray();
    // Every query a page's rows come from reads stored data only.
    const TWebTemplates& t = design_.Templates;
    for (TWebQueryIndex q : {PropertiesSQL, BranchSQL, ImagesSQL, RoomsSQL, FeaturesSQL, InclusionsSQL, ServicesSQL})
        if (!readsOnlyStoredData(t[q]))
            return QByteArray();
    return databaseFileState(h);
}

QByteArray TWebSiteGenerator::recordedDigest(const QString& path, const QByteArray& tree) const
{
    // A page maker of another thread asks the build's records (only read while pages are made).
    const TWebSiteGenerator& build = owner_ ? *owner_ : *this;
    if (!build.rowsAsRecorded_)
        return QByteArray();
    // The page's record says which rows went with this very tree half.
    const auto record = build.previousPages_.constFind(outputRelative(path));
    if (record != build.previousPages_.constEnd() && record->digest.size() == 2 * HalfDigest
        && record->digest.startsWith(tree))
        return record->digest;
    return QByteArray();
}

QByteArray TWebSiteGenerator::pageRows(const QString& path, const QByteArray& tree, const std::function<QByteArray()>& read)
{
    const QByteArray recorded = recordedDigest(path, tree);
    if (!recorded.isEmpty())
        return recorded;
    try {
        return tree + read();
    } catch (...) {
        return QByteArray();   // made as before, with what it reports
    }
}

QByteArray TWebSiteGenerator::designDigest() const
{
    InputDigest d;
    // Where the design is unpacked and where the program runs from change
    // nothing in the pages: such paths go in as the files they name.
    QString options = WebDesignOptionsText(design_);
    if (!design_.WebDesignFolder.isEmpty())
        options.replace(design_.WebDesignFolder + QLatin1Char('/'), QStringLiteral("<design>/"));
    const auto file = [](const QString& path) {
        if (path.isEmpty())
            return QString();
        return QFileInfo(path).fileName() + QLatin1Char(':') + (QFileInfo(path).isFile() ? MD5OfFile(path) : QString());
    };
    d << PageListMagic << QCoreApplication::applicationVersion() << options;
    const TWebTemplates& t = design_.Templates;
    for (const QString& text : t.Templates)
        d << text;
    for (const QString& sql : t.Queries)
        d << sql;
    d << t.PreparedCategoryTemplate << t.PreparedPropertyTemplate << t.PreparedPropertiesTableBegin
      << t.PreparedPropertyCellBegin << t.PreparedHeaderCellBegin << t.PreparedImagesTableBegin << t.NamedEntitiesOutput;
    d << CategoryStyleSheetText << PropertyStyleSheetText << PropertyImagesFolder << file(NoImageFile)
      << file(NoImageThumbnailFile) << file(AgencyLogoFile) << webLogoDigest_ << categories_->PropertiesPerPage;
    // Prices are written in the system's currency format.
    const QLocale locale = QLocale::system();
    d << locale.name() << locale.toCurrencyString(-1234567.891, locale.currencySymbol(), 0);
    return d.result();
}

QByteArray TWebSiteGenerator::propertyPageTree(const TWebCategories& tree) const
{
    // What comes from the category is the same for all its pages, and its list page's address
    // for six of them: made once, and fed as the bytes they were. Known by every field that
    // goes into it (the tree's copies of a category are alike), never by address.
    const TWebCategory* c = tree.Current();
    auto same = [&](const TreeDigestCache& k) {
        return k.used != 0 && k.searchPagesDone == c->SearchPagesDone && k.isSearch == c->IsSearch
            && k.level == c->Level && k.propertyCount == c->PropertyCount
            && k.totalPropertyCount == c->TotalPropertyCount() && k.id == c->ID && k.parentID == c->ParentID
            && k.name == c->Name && k.prefix == c->FileNamePrefix && k.headline == c->Headline
            && k.introduction == c->Introduction && k.imagesFolder == c->ImagesFolder && k.design == designDigest_;
    };
    auto cache = std::find_if(treeCache_.begin(), treeCache_.end(), same);
    if (cache == treeCache_.end()) {
        cache = std::min_element(treeCache_.begin(), treeCache_.end(),
                                 [](const TreeDigestCache& a, const TreeDigestCache& b) { return a.used < b.used; });
        *cache = TreeDigestCache{c->ID, c->ParentID, c->Name, c->FileNamePrefix, c->Headline, c->Introduction,
                                 c->ImagesFolder, c->SearchPagesDone, c->IsSearch, c->Level, c->PropertyCount,
                                 c->TotalPropertyCount(), designDigest_, {}, {}, -1, {}, 0};
        InputDigest head(&cache->head);
        head << QStringLiteral("property") << designDigest_;
        addCategory(head, c);
        InputDigest tail(&cache->tail);
        tail << tree.CrumbTrail(true) << tree.TopCategoryName() << tree.TopCategoryURL();
    }
    cache->used = ++treeCacheUses_;
    const int page = tree.CurrentPropertyPage();
    if (cache->page != page) {
        cache->page = page;
        cache->url.clear();
        tree.AppendCurrentPropertyPageURL(cache->url);
    }
    InputDigest d;
    d.fed(cache->head);
    d << tree.CurrentPropertyID() << tree.PropertyRecNo() << tree.PropertyRowCount() << tree.FirstPropertyID()
      << tree.PreviousPropertyID() << tree.NextPropertyID() << tree.LastPropertyID() << cache->url;
    d.fed(cache->tail);
    return d.result();
}

QByteArray TWebSiteGenerator::propertyPageDigest(const QString& path)
{
    return pageRows(path, propertyPageTree(*categories_), [this] {
        InputDigest rows;
        rows << categories_->PropertyRecord();
        // Every detail query the page may show, whether its template asks for it or not.
        for (TWebQueryIndex q : {BranchSQL, ImagesSQL, RoomsSQL, FeaturesSQL, InclusionsSQL, ServicesSQL})
            rows << categories_->DetailRows(design_.Templates[q]);
        return rows.result();
    });
}

QByteArray TWebSiteGenerator::categoryPageTree(int page)
{
    const TWebCategory* c = categories_->Current();
    InputDigest d;
    d << QStringLiteral("category") << designDigest_;
    addCategory(d, c);
    d << page << categories_->PageCount(c) << categories_->CrumbTrail(false) << categories_->TopCategoryName()
      << categories_->TopCategoryURL() << SubCategoriesHTML();
    // The properties of its table, from where the list stands.
    const auto [first, last] = listPageShows(page);
    const int at = categories_->PropertyRecNo() - 1;
    d << at << categories_->PropertyRowCount();
    for (int i = 0; i <= last - first; ++i)
        d << categories_->PropertyIDAt(at + i);
    return d.result();
}

QByteArray TWebSiteGenerator::categoryPageDigest(int page, const QString& path)
{
    const auto [first, last] = listPageShows(page);
    const int at = categories_->PropertyRecNo() - 1;
    return pageRows(path, categoryPageTree(page), [&] {
        InputDigest rows;
        for (int i = 0; i <= last - first; ++i)
            rows << categories_->PropertyRecordAt(at + i);
        return rows.result();
    });
}

QString TWebSiteGenerator::outputRelative(const QString& path) const
{
    return QDir::cleanPath(path).mid(outputRoot_.size() + 1);
}

qint32 TWebSiteGenerator::recordName(const QString& name)
{
    // The names read with the records are indexed only once a page is made:
    // an unchanged rebuild never asks. The first of a name twice is its index.
    QVarLengthArray<char, 256> buffer;
    const QByteArrayView utf8 = Utf8Of(name, buffer);
    const qint32 found = recordNames_.indexOf(utf8);
    if (found >= 0)
        return found;
    sourceStates_.push_back({-3, -3});
    return recordNames_.append(utf8);
}

const TWebSiteGenerator::SourceState& TWebSiteGenerator::sourceState(qint32 name)
{
    SourceState& s = sourceStates_[size_t(name)];
    if (s.size != -3)
        return s;
    if (lookahead_ && !HTMLOnly) {
        takeLookahead();
        if (s.size != -3)
            return s;
    }
    s = SourceState();
    // Names are UTF-8, as QFile::encodeName makes them.
    const QByteArrayView path = recordNames_.at(name);
    // An HTML-only page shows only whether a picture source is a file, which
    // the listing of its folder tells: its size and time are not asked.
    if (HTMLOnly) {
        if (sourceIsFileOnDisk(QString::fromUtf8(path)))
            s = SourceState{HtmlOnlyFile, HtmlOnlyFile};
        return s;
    }
    const DiskState found = statSource(path, statFolder_, statFolderFd_);
    s = SourceState{found.size, found.modified};
    return s;
}

bool TWebSiteGenerator::outputFileExists(QByteArrayView relative)
{
    const qsizetype slash = relative.lastIndexOf('/');
    const QByteArrayView folder = slash > 0 ? relative.first(slash) : QByteArrayView();
    const QByteArrayView name = relative.sliced(slash + 1);
    if (lastListing_ && lastListing_->folder == folder)
        return lastListing_->names.indexOf(name) >= 0;
    const auto listing = std::find_if(outputListings_.begin(), outputListings_.end(),
                                      [&](const OutputListing& l) { return l.folder == folder; });
    if (listing != outputListings_.end()) {
        lastListing_ = &*listing;
        return lastListing_->names.indexOf(name) >= 0;
    }
    if (lookahead_) {
        takeLookahead();
        return outputFileExists(relative);
    }
    // Names kept as the bytes read (UTF-8, as QFile::decodeName reads them): a page's pictures
    // are a few folders' thousands of files.
    OutputListing& l = outputListings_.emplace_back();
    l.folder = folder.toByteArray();
    listFiles(QFile::encodeName(output_) + l.folder, l.names);
    lastListing_ = &l;
    return l.names.indexOf(name) >= 0;
}

bool TWebSiteGenerator::skipUnchangedPage(const QString& path, const QByteArray& digest)
{
    if (digest.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    const QString relative = clean.mid(outputRoot_.size() + 1);
    const auto record = previousPages_.constFind(relative);
    if (record == previousPages_.constEnd() || record->digest != digest || (!HTMLOnly && !record->pictures))
        return false;
    // The page as that build left it: as found at the start, or asked now (once: a second look asks again).
    const auto file = previousDigests_.constFind(relative);
    if (file == previousDigests_.constEnd())
        return false;
    if (lookahead_)
        takeLookahead();
    DiskState page{record->fileSize, record->fileModified};
    record->fileSize = record->fileModified = -3;
    if (page.size == -3 || !clean.startsWith(outputRoot_) || clean.at(outputRoot_.size()) != QLatin1Char('/')) {
        struct stat st;
        page = ::lstat(QFile::encodeName(clean).constData(), &st) == 0 ? diskStateOf(st) : DiskState{};
    }
    if (page.size < 0 || page.size != file->size || page.modified != file->modified)
        return false;
    // A file of unread size and time is never the same as one read: a full build makes such pages again.
    auto isFile = [](const SourceState& s) { return s.size >= 0 || s.size == HtmlOnlyFile; };
    for (const qint32 source : record->sources) {
        const SourceState& before = previousSources_[size_t(source)];
        const SourceState& now = sourceState(source);
        if (HTMLOnly ? before.size == -2 || isFile(before) != isFile(now) : before != now)
            return false;
    }
    if (!HTMLOnly) {
        // Each picture written whole (in the manifest) and still there. The
        // manifest file the list vouches for holds every one of them: unread.
        const bool vouched = manifestVouched_ && !manifestLoaded_;
        if (!vouched)
            ensureManifest();
        std::vector<ManifestEntry*> pictures;
        pictures.reserve(vouched ? 0 : size_t(record->dests.size()));
        for (const qint32 dest : record->dests) {
            const QByteArrayView name = recordNames_.at(dest);
            ManifestEntry* entry = vouched ? nullptr : manifest_.find(name);
            if ((!vouched && !entry) || !outputFileExists(name))
                return false;
            if (entry)
                pictures.push_back(entry);
        }
        for (ManifestEntry* picture : pictures)
            picture->used = true;
        for (const qint32 dest : record->dests)
            noteGeneratedRelative(recordNames_.at(dest));
    }
    noteGeneratedRelative(relative);
    pages_.insert(relative, record.value());
    return true;
}

void TWebSiteGenerator::noteGeneratedRelative(const QString& relative)
{
    QVarLengthArray<char, 256> buffer;
    noteGeneratedRelative(Utf8Of(relative, buffer));
}

void TWebSiteGenerator::noteGeneratedRelative(QByteArrayView relative)
{
    // As NoteGenerated does for a path inside the output folder, without cleaning a clean name again.
    bool clean = !relative.isEmpty() && !relative.startsWith('/') && !relative.endsWith('/');
    for (qsizetype from = 0; clean && from < relative.size();) {
        qsizetype end = relative.indexOf('/', from);
        if (end < 0)
            end = relative.size();
        const QByteArrayView segment = relative.sliced(from, end - from);
        clean = !segment.isEmpty() && segment != "." && segment != "..";
        from = end + 1;
    }
    if (clean)
        generated_.insert(relative);
    else
        NoteGenerated(output_ + QString::fromUtf8(relative));
}

bool TWebSiteGenerator::probablyUnchanged(const QString& path, const QByteArray& digest) const
{
    const auto record = previousPages_.constFind(QDir::cleanPath(path).mid(outputRoot_.size() + 1));
    return !digest.isEmpty() && record != previousPages_.constEnd() && record->digest == digest
        && (HTMLOnly || record->pictures);
}

void TWebSiteGenerator::beginPageRecord()
{
    recording_ = true;
    recordSources_.clear();
    recordDests_.clear();
}

void TWebSiteGenerator::endPageRecord(const QString& path, const QByteArray& digest)
{
    recording_ = false;
    ++madePages_;
    if (digest.isEmpty())
        return;
    auto unique = [](std::vector<qint32>& names) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return QList<qint32>(names.begin(), names.end());
    };
    PageRecord record;
    record.digest = digest;
    record.pictures = !HTMLOnly;
    record.dests = unique(recordDests_);
    record.sources = unique(recordSources_);
    for (const qint32 source : record.sources)
        sourceState(source);
    pages_.insert(outputRelative(path), std::move(record));
}

namespace {

// The list is written compactly: counts and indexes as variable-length
// integers, names in UTF-8 each sharing its start with the name before it.
class RecordWriter {
public:
    explicit RecordWriter(qsizetype expected) { bytes_.reserve(expected); }
    void number(quint64 v)
    {
        while (v >= 0x80) {
            bytes_.append(char(v | 0x80));
            v >>= 7;
        }
        bytes_.append(char(v));
    }
    void signedNumber(qint64 v) { number((quint64(v) << 1) ^ quint64(v >> 63)); }
    void raw(const QByteArray& b) { bytes_.append(b); }
    // A name after the previous one: the length they share, then the rest.
    void name(const QString& text, QByteArray& previous) { name(QByteArrayView(text.toUtf8()), previous); }
    void name(QByteArrayView utf8, QByteArray& previous)
    {
        qsizetype shared = 0;
        const qsizetype most = std::min(utf8.size(), previous.size());
        while (shared < most && utf8[shared] == previous[shared])
            ++shared;
        number(quint64(shared));
        number(quint64(utf8.size() - shared));
        bytes_.append(utf8.data() + shared, utf8.size() - shared);
        previous.truncate(shared);
        previous.append(utf8.data() + shared, utf8.size() - shared);
    }
    QByteArray& bytes() { return bytes_; }

private:
    QByteArray bytes_;
};

class RecordReader {
public:
    explicit RecordReader(const QByteArray& bytes) : p_(bytes.constData()), end_(p_ + bytes.size()) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return p_ == end_; }
    qint64 left() const { return end_ - p_; }
    quint64 number()
    {
        quint64 v = 0;
        for (int shift = 0; ok_; shift += 7) {
            if (p_ == end_ || shift > 63)
                break;
            const auto b = static_cast<unsigned char>(*p_++);
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        ok_ = false;
        return 0;
    }
    qint64 signedNumber()
    {
        const quint64 v = number();
        return qint64(v >> 1) ^ -qint64(v & 1);
    }
    // A count of entries each at least one byte long.
    qint64 count()
    {
        const quint64 n = number();
        if (n > quint64(left()))
            ok_ = false;
        return ok_ ? qint64(n) : 0;
    }
    QByteArray raw(qint64 n)
    {
        if (!ok_ || n < 0 || n > left()) {
            ok_ = false;
            return QByteArray();
        }
        const QByteArray b(p_, n);
        p_ += n;
        return b;
    }
    QString name(QByteArray& previous) { return QString::fromUtf8(nameBytes(previous)); }
    // The name in previous, valid until it is read into again.
    QByteArrayView nameBytes(QByteArray& previous)
    {
        const quint64 shared = number();
        const quint64 rest = number();
        if (!ok_ || shared > quint64(previous.size()) || rest > quint64(left())) {
            ok_ = false;
            return QByteArrayView();
        }
        previous.truncate(qsizetype(shared));
        previous.append(p_, qsizetype(rest));
        p_ += rest;
        return previous;
    }

private:
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

} // namespace

void TWebSiteGenerator::loadPageRecords()
{
    lookahead_.reset();
    previousPages_.clear();
    previousSources_.clear();
    previousDatabase_.clear();
    pages_.clear();
    pageListRead_.clear();
    outputRoot_ = QDir::cleanPath(output_);
    const PictureVouch vouch = readPictureVouch();
    vouchRead_ = vouch.bytes;
    recordNames_.clear();
    recordsAsRead_ = false;
    sourceStates_.clear();
    statFolder_.clear();
    if (statFolderFd_ >= 0)
        ::close(statFolderFd_);
    statFolderFd_ = -1;
    outputListings_.clear();
    lastListing_ = nullptr;
    treeCache_ = {};
    madePages_ = 0;
    recording_ = false;
    outputRoot_ = QDir::cleanPath(output_);
    previousDigests_ = digests_;
    QByteArray bytes;
    // Known to be the list read only when it did not change while it was read.
    const QByteArray listBefore = FileIdentity(output_ + PageListName);
    if (!ReadWholeFile(output_ + PageListName, bytes))
        return;
    const QByteArray listIdentity = FileIdentity(output_ + PageListName) == listBefore ? listBefore : QByteArray();
    RecordReader in(bytes);
    if (in.raw(PageListMagic.size()) != PageListMagic)
        return;
    const QByteArray database = in.raw(in.count());
    const qint64 names = in.count();
    std::vector<SourceState> states;
    states.reserve(size_t(names));
    recordNames_.reserve(names, names * 48);
    sourceStates_.reserve(size_t(names));
    QByteArray previous;
    for (qint64 i = 0; i < names && in.ok(); ++i) {
        // The list's indexes are the build's. A name that is not UTF-8 is taken as its text would be.
        const QByteArrayView name = in.nameBytes(previous);
        if (IsUtf8(name))
            recordNames_.append(name);
        else
            recordNames_.append(QString::fromUtf8(name).toUtf8());
        sourceStates_.push_back({-3, -3});
        SourceState s;
        s.size = in.signedNumber();
        s.modified = in.signedNumber();
        states.push_back(s);
    }
    const qint64 count = in.count();
    QHash<QString, PageRecord> records;
    records.reserve(count);
    previous.clear();
    auto indexes = [&](QList<qint32>& out) {
        const qint64 n = in.count();
        out.reserve(n);
        for (qint64 i = 0; i < n && in.ok(); ++i) {
            const quint64 v = in.number();
            if (v >= quint64(names))
                return false;
            out.push_back(qint32(v));
        }
        return in.ok();
    };
    for (qint64 i = 0; i < count && in.ok(); ++i) {
        const QString page = in.name(previous);
        PageRecord r;
        r.digest = in.raw(qint64(in.number()));
        r.pictures = in.number() != 0;
        if (!indexes(r.dests) || !indexes(r.sources))
            return;
        records.insert(page, std::move(r));
    }
    // Only a whole list counts: a cut one is read as none.
    if (!in.ok() || in.raw(PageListMagic.size()) != PageListMagic || !in.atEnd())
        return;
    previousSources_ = std::move(states);
    previousPages_ = std::move(records);
    previousDatabase_ = database;
    recordsAsRead_ = true;
    pageListRead_ = listIdentity;
    // The last build's word that every picture of these pages is in the
    // manifest: good while both lists are the very files it was given for.
    if (!manifestLoaded_ && !listIdentity.isEmpty() && vouch.pageList == listIdentity
        && vouch.manifest == FileIdentity(output_ + ManifestFileName)) {
        manifestVouched_ = true;
        manifestIdentity_ = vouch.manifest;
        vouchedAgencyLogoEntry_ = vouch.agencyLogo;
    }
    pages_.reserve(previousPages_.size());
    startLookahead();
}

void TWebSiteGenerator::savePageRecords()
{
    // Whether every picture of the pages listed is in the manifest file known
    // to hold manifest_ (or, unread, as vouched for at the start).
    QByteArray manifest = manifestIdentity_;
    if (manifestLoaded_ && !agencyLogoEntry_.isEmpty()) {
        const qsizetype tab = agencyLogoEntry_.indexOf('\t');
        const ManifestEntry* logo = manifest_.find(QByteArrayView(agencyLogoEntry_).first(tab));
        if (!logo || logo->key != agencyLogoEntry_.mid(tab + 1))
            manifest.clear();
    }
    if (manifestLoaded_)
        for (auto it = pages_.constBegin(); it != pages_.constEnd() && !manifest.isEmpty(); ++it)
            if (it->pictures && generated_.contains(QStringView(it.key())))
                for (const qint32 dest : it->dests)
                    if (!manifest_.find(recordNames_.at(dest))) {
                        manifest.clear();
                        break;
                    }
    const QByteArray listed = writePageRecords();
    PictureVouch vouch;
    // Given only for the files as they stand now, the manifest still the one known.
    if (!listed.isEmpty() && !manifest.isEmpty() && FileIdentity(output_ + ManifestFileName) == manifest) {
        vouch.pageList = listed;
        vouch.manifest = manifest;
        vouch.agencyLogo = agencyLogoEntry_;
    }
    savePictureVouch(vouch);
}

QByteArray TWebSiteGenerator::writePageRecords()
{
    // Every page of the last build kept and none made, the database as it was:
    // the list would be written with the bytes it holds.
    if (recordsAsRead_ && madePages_ == 0 && pages_.size() == previousPages_.size()
        && recordedDatabase_ == previousDatabase_
        && std::all_of(pages_.keyBegin(), pages_.keyEnd(), [this](const QString& page) { return generated_.contains(QStringView(page)); }))
        return FileIdentity(output_ + PageListName) == pageListRead_ ? pageListRead_ : QByteArray();
    QStringList pages;
    // Only pages this build made or kept.
    for (auto it = pages_.constBegin(); it != pages_.constEnd(); ++it)
        if (generated_.contains(QStringView(it.key())))
            pages << it.key();
    pages.sort();
    // The names these pages use, numbered afresh in the order of first use.
    std::vector<qint32> renumbered(size_t(recordNames_.size()), -1);
    std::vector<qint32> used;
    qsizetype expected = 64;
    for (const QString& page : std::as_const(pages)) {
        const PageRecord& r = pages_[page];
        for (const QList<qint32>* list : {&r.dests, &r.sources})
            for (const qint32 n : *list)
                if (renumbered[size_t(n)] < 0) {
                    renumbered[size_t(n)] = qint32(used.size());
                    used.push_back(n);
                    expected += 24;
                }
        expected += 32 + 4 * qsizetype(r.dests.size() + r.sources.size());
    }
    RecordWriter out(expected);
    out.raw(PageListMagic);
    out.number(quint64(recordedDatabase_.size()));
    out.raw(recordedDatabase_);
    out.number(used.size());
    QByteArray previous;
    for (const qint32 n : used) {
        out.name(recordNames_.at(n), previous);
        // Picture destinations have no state of their own: -2.
        const SourceState& s = sourceStates_[size_t(n)];
        const SourceState state = s.size == -3 ? SourceState{-2, -2} : s;
        out.signedNumber(state.size);
        out.signedNumber(state.modified);
    }
    out.number(quint64(pages.size()));
    previous.clear();
    for (const QString& page : std::as_const(pages)) {
        const PageRecord& r = pages_[page];
        out.name(page, previous);
        out.number(quint64(r.digest.size()));
        out.raw(r.digest);
        out.number(r.pictures ? 1 : 0);
        for (const QList<qint32>* list : {&r.dests, &r.sources}) {
            out.number(list->size());
            for (const qint32 n : *list)
                out.number(quint64(renumbered[size_t(n)]));
        }
    }
    out.raw(PageListMagic);
    try {
        SaveGeneratedFile(output_ + PageListName, out.bytes());
        return FileIdentity(output_ + PageListName);
    } catch (...) {
        // Without the list the next build makes every page again.
        return QByteArray();
    }
}

QString TWebSiteGenerator::pictureVouchFile() const
{
    // Kept by the user, not beside the pages: the site holds the same files whoever builds it.
    return UserCacheFileFor(QStringLiteral("vorn-site-pictures"), outputRoot_, QStringLiteral(".vouch"));
}

namespace {
const QByteArray VouchMagic = QByteArrayLiteral("vorn site pictures 1");
}

TWebSiteGenerator::PictureVouch TWebSiteGenerator::readPictureVouch() const
{
    PictureVouch vouch;
    try {
        if (!ReadWholeFile(pictureVouchFile(), vouch.bytes))
            return vouch;
    } catch (...) {
        return vouch;
    }
    // Three lines in hexadecimal under the mark: the page list, the manifest, the agency logo's entry.
    const QList<QByteArray> lines = vouch.bytes.split('\n');
    if (lines.size() != 5 || lines[0] != VouchMagic || !lines[4].isEmpty())
        return vouch;
    const QByteArray pageList = QByteArray::fromHex(lines[1]), manifest = QByteArray::fromHex(lines[2]);
    if (pageList.size() != FileIdentitySize || manifest.size() != FileIdentitySize)
        return vouch;
    vouch.pageList = pageList;
    vouch.manifest = manifest;
    vouch.agencyLogo = QByteArray::fromHex(lines[3]);
    return vouch;
}

void TWebSiteGenerator::savePictureVouch(const PictureVouch& vouch)
{
    const QByteArray bytes = vouch.pageList.isEmpty() || vouch.manifest.isEmpty()
        ? QByteArray()
        : VouchMagic + '\n' + vouch.pageList.toHex() + '\n' + vouch.manifest.toHex() + '\n' + vouch.agencyLogo.toHex() + '\n';
    if (bytes == vouchRead_)
        return;
    try {
        const QString file = pictureVouchFile();
        if (bytes.isEmpty())
            QFile::remove(file);
        else
            SaveGeneratedFile(file, bytes);
    } catch (...) {
        // Without it the next build reads the manifest.
    }
}
