// Leaving unchanged pages alone: a rebuild makes a listing or property page
// only when something that goes into it changed since the build that made it.
// Each page's record holds a digest of its inputs (the design, its category and
// neighbours, its rows) and the picture sources it looked at with their size
// and modification time; a page is skipped when the digest is the same, every
// source is as it was, the page file is as that build left it and, for a build
// with pictures, its pictures are there.

#include "WebSiteGenerator.h"

#include "DbConnection.h"
#include "HTMLTemplates.h"
#include "QvFileUtils.h"
#include "WebCategories.h"
#include "WebDesign.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cstring>
#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString PageListName = QStringLiteral(".vorn_pages");
// Raised whenever the pages a given input makes change with the program.
const QByteArray PageListMagic = QByteArrayLiteral("vorn pages 2");

// Values fed with their type and length, so that two different inputs never run together.
class InputDigest {
public:
    InputDigest& operator<<(qint64 v)
    {
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(&v), sizeof v));
        return *this;
    }
    InputDigest& operator<<(int v) { return *this << qint64(v); }
    InputDigest& operator<<(bool v) { return *this << qint64(v ? 1 : 0); }
    InputDigest& operator<<(const QString& s)
    {
        *this << qint64(s.size());
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(s.constData()), s.size() * qsizetype(sizeof(QChar))));
        return *this;
    }
    InputDigest& operator<<(const QByteArray& b)
    {
        *this << qint64(b.size());
        hash_.addData(b);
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
    QByteArray result() const { return hash_.result(); }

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

    QCryptographicHash hash_{QCryptographicHash::Md5};
};

void addCategory(InputDigest& d, const TWebCategory* c)
{
    d << c->ID << c->ParentID << c->Name << c->Headline << c->Introduction << c->FileNamePrefix << c->IsSearch
      << c->SearchPagesDone << c->Level << c->PropertyCount << c->TotalPropertyCount() << c->ImagesFolder;
}

} // namespace

QByteArray TWebSiteGenerator::designDigest() const
{
    InputDigest d;
    d << PageListMagic << QCoreApplication::applicationVersion() << WebDesignOptionsText(design_);
    const TWebTemplates& t = design_.Templates;
    for (const QString& text : t.Templates)
        d << text;
    for (const QString& sql : t.Queries)
        d << sql;
    d << t.PreparedCategoryTemplate << t.PreparedPropertyTemplate << t.PreparedPropertiesTableBegin
      << t.PreparedPropertyCellBegin << t.PreparedHeaderCellBegin << t.PreparedImagesTableBegin << t.NamedEntitiesOutput;
    d << CategoryStyleSheetText << PropertyStyleSheetText << PropertyImagesFolder << NoImageFile << NoImageThumbnailFile
      << AgencyLogoFile << webLogoDigest_ << categories_->PropertiesPerPage;
    // Prices are written in the system's currency format.
    const QLocale locale = QLocale::system();
    d << locale.name() << locale.toCurrencyString(-1234567.891, locale.currencySymbol(), 0);
    return d.result();
}

QByteArray TWebSiteGenerator::propertyPageDigest()
{
    const TWebCategory* c = categories_->Current();
    InputDigest d;
    d << QStringLiteral("property") << designDigest_;
    addCategory(d, c);
    QString categoryURL;
    categories_->AppendCurrentPropertyPageURL(categoryURL);
    d << categories_->CurrentPropertyID() << categories_->PropertyRecNo() << categories_->PropertyRowCount()
      << categories_->FirstPropertyID() << categories_->PreviousPropertyID() << categories_->NextPropertyID()
      << categories_->LastPropertyID() << categoryURL << categories_->CrumbTrail(true)
      << categories_->TopCategoryName() << categories_->TopCategoryURL() << categories_->PropertyRecord();
    // Every detail query the page may show, whether its template asks for it or not.
    try {
        for (TWebQueryIndex q : {BranchSQL, ImagesSQL, RoomsSQL, FeaturesSQL, InclusionsSQL, ServicesSQL})
            d << categories_->DetailRows(design_.Templates[q]);
    } catch (...) {
        return QByteArray();   // made as before, with what it reports
    }
    return d.result();
}

QByteArray TWebSiteGenerator::categoryPageDigest(int page)
{
    const TWebCategory* c = categories_->Current();
    InputDigest d;
    d << QStringLiteral("category") << designDigest_;
    addCategory(d, c);
    d << page << categories_->PageCount(c) << categories_->CrumbTrail(false) << categories_->TopCategoryName()
      << categories_->TopCategoryURL() << SubCategoriesHTML();
    // The properties of its table, from where the list stands.
    const int columns = std::max(1, design_.Options.PropertyTableColumnCount);
    const int perPage = columns * std::max(1, design_.Options.PropertyTableRowCount);
    const int first = (page - 1) * perPage + 1;
    const int last = std::min(page * perPage, c->PropertyCount);
    const int at = categories_->PropertyRecNo() - 1;
    d << at << categories_->PropertyRowCount();
    try {
        for (int i = 0; i <= last - first; ++i)
            d << categories_->PropertyIDAt(at + i) << categories_->PropertyRecordAt(at + i);
    } catch (...) {
        return QByteArray();
    }
    return d.result();
}

QString TWebSiteGenerator::outputRelative(const QString& path) const
{
    return QDir::cleanPath(path).mid(outputRoot_.size() + 1);
}

qint32 TWebSiteGenerator::recordName(const QString& name)
{
    const auto found = recordNameIndex_.constFind(name);
    if (found != recordNameIndex_.constEnd())
        return found.value();
    const qint32 i = qint32(recordNames_.size());
    recordNames_ << name;
    recordNameIndex_.insert(name, i);
    sourceStates_.push_back({-3, -3});
    return i;
}

const TWebSiteGenerator::SourceState& TWebSiteGenerator::sourceState(qint32 name)
{
    SourceState& s = sourceStates_[size_t(name)];
    if (s.size != -3)
        return s;
    s = SourceState();
    // Asked of the folder, opened once for its many pictures: no walk down the whole path each time.
    const QString& path = recordNames_[name];
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView folder = slash > 0 ? QStringView(path).left(slash) : QStringView();
    if (folder != statFolder_ || (folder.isEmpty() && statFolderFd_ >= 0)) {
        if (statFolderFd_ >= 0)
            ::close(statFolderFd_);
        statFolder_ = folder.toString();
        statFolderFd_ = folder.isEmpty() ? -1 : ::open(QFile::encodeName(statFolder_).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat st;
    const bool found = statFolderFd_ >= 0
        ? ::fstatat(statFolderFd_, QStringView(path).mid(slash + 1).toUtf8().constData(), &st, 0) == 0
        : ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (found && S_ISREG(st.st_mode)) {
        s.size = st.st_size;
        s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return s;
}

bool TWebSiteGenerator::outputFileExists(const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? relative.left(slash) : QString();
    auto listing = outputListings_.find(folder);
    if (listing == outputListings_.end()) {
        QSet<QString> names;
        if (DIR* dir = ::opendir(QFile::encodeName(output_ + folder).constData())) {
            while (const dirent* e = ::readdir(dir)) {
                const QString name = QFile::decodeName(e->d_name);
                if (e->d_type == DT_REG || (e->d_type == DT_UNKNOWN && QFileInfo(output_ + folder + QLatin1Char('/') + name).isFile()))
                    names.insert(name);
            }
            ::closedir(dir);
        }
        listing = outputListings_.insert(folder, names);
    }
    return listing->contains(relative.mid(slash + 1));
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
    // The page as that build left it.
    const auto file = previousDigests_.constFind(relative);
    struct stat st;
    if (file == previousDigests_.constEnd() || ::lstat(QFile::encodeName(clean).constData(), &st) != 0
        || !S_ISREG(st.st_mode) || st.st_size != file->size
        || qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != file->modified)
        return false;
    for (const qint32 source : record->sources)
        if (previousSources_[size_t(source)] != sourceState(source))
            return false;
    if (!HTMLOnly) {
        for (const qint32 dest : record->dests)
            if (!outputFileExists(recordNames_[dest]) || manifest_.find(recordNames_[dest]) == manifest_.end())
                return false;
        for (const qint32 dest : record->dests) {
            manifest_[recordNames_[dest]].used = true;
            NoteGenerated(output_ + recordNames_[dest]);
        }
    }
    NoteGenerated(clean);
    pages_.insert(relative, record.value());
    return true;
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
        return names;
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
    void name(const QString& text, QByteArray& previous)
    {
        const QByteArray utf8 = text.toUtf8();
        qsizetype shared = 0;
        const qsizetype most = std::min(utf8.size(), previous.size());
        while (shared < most && utf8[shared] == previous[shared])
            ++shared;
        number(quint64(shared));
        number(quint64(utf8.size() - shared));
        bytes_.append(utf8.constData() + shared, utf8.size() - shared);
        previous = utf8;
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
    QString name(QByteArray& previous)
    {
        const quint64 shared = number();
        const quint64 rest = number();
        if (!ok_ || shared > quint64(previous.size()) || rest > quint64(left())) {
            ok_ = false;
            return QString();
        }
        previous.truncate(qsizetype(shared));
        previous.append(p_, qsizetype(rest));
        p_ += rest;
        return QString::fromUtf8(previous);
    }

private:
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

} // namespace

void TWebSiteGenerator::loadPageRecords()
{
    previousPages_.clear();
    previousSources_.clear();
    pages_.clear();
    recordNames_.clear();
    recordNameIndex_.clear();
    sourceStates_.clear();
    statFolder_.clear();
    if (statFolderFd_ >= 0)
        ::close(statFolderFd_);
    statFolderFd_ = -1;
    outputListings_.clear();
    madePages_ = 0;
    recording_ = false;
    outputRoot_ = QDir::cleanPath(output_);
    previousDigests_ = digests_;
    QFile f(output_ + PageListName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    RecordReader in(bytes);
    if (in.raw(PageListMagic.size()) != PageListMagic)
        return;
    const qint64 names = in.count();
    std::vector<SourceState> states;
    QByteArray previous;
    for (qint64 i = 0; i < names && in.ok(); ++i) {
        const QString name = in.name(previous);
        SourceState s;
        s.size = in.signedNumber();
        s.modified = in.signedNumber();
        // Names are held once, so the list's indexes are the build's.
        if (recordName(name) != qint32(i))
            return;
        states.push_back(s);
    }
    const qint64 count = in.count();
    QHash<QString, PageRecord> records;
    previous.clear();
    auto indexes = [&](std::vector<qint32>& out) {
        const qint64 n = in.count();
        out.reserve(size_t(n));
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
}

void TWebSiteGenerator::savePageRecords()
{
    QStringList pages;
    // Only pages this build made or kept.
    for (auto it = pages_.constBegin(); it != pages_.constEnd(); ++it)
        if (generated_.contains(it.key()))
            pages << it.key();
    pages.sort();
    // The names these pages use, numbered afresh in the order of first use.
    std::vector<qint32> renumbered(size_t(recordNames_.size()), -1);
    std::vector<qint32> used;
    qsizetype expected = 64;
    for (const QString& page : std::as_const(pages)) {
        const PageRecord& r = pages_[page];
        for (const std::vector<qint32>* list : {&r.dests, &r.sources})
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
    out.number(used.size());
    QByteArray previous;
    for (const qint32 n : used) {
        out.name(recordNames_[n], previous);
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
        for (const std::vector<qint32>* list : {&r.dests, &r.sources}) {
            out.number(list->size());
            for (const qint32 n : *list)
                out.number(quint64(renumbered[size_t(n)]));
        }
    }
    out.raw(PageListMagic);
    try {
        SaveGeneratedFile(output_ + PageListName, out.bytes());
    } catch (...) {
        // Without the list the next build makes every page again.
    }
}
