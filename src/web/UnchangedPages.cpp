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
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

const QString PageListName = QStringLiteral(".vorn_pages");
// Raised whenever the pages a given input makes change with the program.
const QByteArray PageListMagic = QByteArrayLiteral("vorn pages 1");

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
        *this << qint64(rows.columns.size());
        for (const QString& c : rows.columns)
            *this << c;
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

TWebSiteGenerator::SourceState TWebSiteGenerator::sourceState(const QString& path)
{
    const auto known = sourceStates_.constFind(path);
    if (known != sourceStates_.constEnd())
        return known.value();
    SourceState s;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        s.size = st.st_size;
        s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    sourceStates_.insert(path, s);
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
    const QString relative = clean.mid(QDir::cleanPath(output_).size() + 1);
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
    for (const QString& source : record->sources)
        if (previousSources_.value(source) != sourceState(source))
            return false;
    if (!HTMLOnly) {
        for (const QString& dest : record->dests)
            if (!outputFileExists(dest) || manifest_.find(dest) == manifest_.end())
                return false;
        for (const QString& dest : record->dests) {
            manifest_[dest].used = true;
            NoteGenerated(output_ + dest);
        }
    }
    NoteGenerated(clean);
    pages_.insert(relative, record.value());
    for (const QString& source : record->sources)
        sourceState(source);
    return true;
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
    PageRecord record;
    record.digest = digest;
    record.pictures = !HTMLOnly;
    recordDests_.removeDuplicates();
    recordSources_.removeDuplicates();
    record.dests = recordDests_;
    record.sources = recordSources_;
    for (const QString& source : std::as_const(record.sources))
        sourceState(source);
    const QString clean = QDir::cleanPath(path);
    pages_.insert(clean.mid(QDir::cleanPath(output_).size() + 1), record);
}

void TWebSiteGenerator::loadPageRecords()
{
    previousPages_.clear();
    previousSources_.clear();
    pages_.clear();
    sourceStates_.clear();
    outputListings_.clear();
    madePages_ = 0;
    recording_ = false;
    previousDigests_ = digests_;
    QFile f(output_ + PageListName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QDataStream in(&f);
    in.setVersion(QDataStream::Qt_6_0);
    QByteArray magic;
    in >> magic;
    if (magic != PageListMagic)
        return;
    qint32 strings = 0;
    in >> strings;
    QStringList table;
    for (qint32 i = 0; i < strings && in.status() == QDataStream::Ok; ++i) {
        QString name;
        SourceState s;
        in >> name >> s.size >> s.modified;
        table << name;
        if (s.size >= -1)
            previousSources_.insert(name, s);
    }
    auto names = [&](const QList<qint32>& indexes, QStringList& out) {
        for (qint32 i : indexes) {
            if (i < 0 || i >= table.size())
                return false;
            out << table[i];
        }
        return true;
    };
    qint32 count = 0;
    in >> count;
    QHash<QString, PageRecord> records;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString page;
        PageRecord r;
        QList<qint32> dests, sources;
        in >> page >> r.digest >> r.pictures >> dests >> sources;
        if (!names(dests, r.dests) || !names(sources, r.sources))
            return;
        records.insert(page, r);
    }
    if (in.status() == QDataStream::Ok)
        previousPages_ = records;
}

void TWebSiteGenerator::savePageRecords()
{
    QStringList table;
    QHash<QString, qint32> index;
    auto indexOf = [&](const QString& name) {
        const auto found = index.constFind(name);
        if (found != index.constEnd())
            return found.value();
        const qint32 i = qint32(table.size());
        table << name;
        index.insert(name, i);
        return i;
    };
    QStringList pages;
    // Only pages this build made or kept.
    for (auto it = pages_.constBegin(); it != pages_.constEnd(); ++it)
        if (generated_.contains(it.key()))
            pages << it.key();
    pages.sort();
    QByteArray records;
    {
        QDataStream out(&records, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << qint32(pages.size());
        for (const QString& page : std::as_const(pages)) {
            const PageRecord& r = pages_[page];
            QList<qint32> dests, sources;
            for (const QString& d : r.dests)
                dests << indexOf(d);
            for (const QString& s : r.sources)
                sources << indexOf(s);
            out << page << r.digest << r.pictures << dests << sources;
        }
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << PageListMagic << qint32(table.size());
        for (const QString& name : std::as_const(table)) {
            // Picture destinations have no state of their own: -2.
            const auto s = sourceStates_.constFind(name);
            const SourceState state = s != sourceStates_.constEnd() ? s.value() : SourceState{-2, -2};
            out << name << state.size << state.modified;
        }
    }
    try {
        SaveGeneratedFile(output_ + PageListName, bytes + records);
    } catch (...) {
        // Without the list the next build makes every page again.
    }
}
