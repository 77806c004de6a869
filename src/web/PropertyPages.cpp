// Property pages and the web pictures they show.

#include "WebSiteGenerator.h"

#include "DbConnection.h"
#include "HTMLUtils.h"
#include "SitePictures.h"
#include "NewFileWrites.h"
#include "PropertyImages.h"
#include "QVStrings.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "VornException.h"
#include "WebCategories.h"
#include "WebDesign.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QScopeGuard>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString ManifestName = QStringLiteral(".vorn_pictures");

// Pictures of every build are made here; a cancelled build does not wait for
// the few under way.
Q_GLOBAL_STATIC(QThreadPool, picturePool)

// The value of one attribute: quotes and markup characters encoded.
QString attributeText(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QStringLiteral("&quot;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else
            out += c;
    }
    return out;
}

} // namespace

bool TWebSiteGenerator::sourceIsFile(const QString& path)
{
    if (pageLog_) {
        pageLog_->push_back({false, path, QString(), 0, 0, false});
        return owner_->sourceIsFileOnDisk(path);
    }
    if (recording_)
        recordSources_.push_back(recordName(path));
    return sourceIsFileOnDisk(path);
}

bool TWebSiteGenerator::sourceIsFileOnDisk(const QString& path)
{
    const std::lock_guard lock(sourceMutex_);
    const auto known = sourceIsFile_.constFind(path);
    if (known != sourceIsFile_.constEnd())
        return known.value();
    bool file = false;
    // A folder holding many of the pictures (the property pictures) is read
    // once instead of asking for each picture; what the listing cannot tell
    // (links, file systems without types) is asked as before.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? path.left(slash) : QString();
    FolderListing& listing = folderListings_[folder];
    if (!folder.isEmpty() && !listing.read && ++listing.asked > 8) {
        listing.read = true;
        if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
            while (const dirent* e = ::readdir(dir))
                listing.types.insert(QFile::decodeName(e->d_name), e->d_type);
            ::closedir(dir);
        } else {
            listing.types.clear();
            listing.failed = true;
        }
    }
    const auto entry = listing.read && !listing.failed ? listing.types.constFind(path.mid(slash + 1)) : listing.types.constEnd();
    if (listing.read && !listing.failed && entry == listing.types.constEnd())
        file = false;
    else if (entry != listing.types.constEnd() && entry.value() == DT_REG)
        file = true;
    else if (entry != listing.types.constEnd() && entry.value() != DT_LNK && entry.value() != DT_UNKNOWN)
        file = false;
    else
        file = QFileInfo(path).isFile();
    sourceIsFile_.insert(path, file);
    return file;
}

QString TWebSiteGenerator::noImage(bool thumbnail) const
{
    return thumbnail ? NoImageThumbnailFile : NoImageFile;
}

void TWebSiteGenerator::CreatePropertyPages()
{
    const TWebCategory* c = categories_->Current();
    categories_->OpenProperties();
    const int threads = pageThreadCount();
    // A few pages are not worth the threads and connections.
    const int count = categories_->PropertyRowCount();
    if (threads > 1 && count > 1 && (PageThreads > 0 || count >= 16)) {
        createPagesOnThreads(threads, 0);
        return;
    }
    categories_->FirstProperty();
    while (!categories_->PropertiesEOF()) {
        if (Progress)
            ReportProgress(categories_->CurrentIndex, categories_->PropertyRecNo(), false,
                           (c->Name + QStringLiteral(" - property ")).left(62) + categories_->CurrentPropertyID());
        CreatePropertyPage();
        // Handed over between pages, so that a photograph's boxes go in one task and it is decoded once.
        if (jobs_.size() >= 64)
            flushWebImages(false);
        categories_->NextProperty();
    }
}

QString TWebSiteGenerator::PropertyHead(const QString& text) const
{
    return InsertIntoHead(text, propertyHeadText(), QStringLiteral("{property.head}"));
}

QString TWebSiteGenerator::propertyHeadText() const
{
    QString head;
    const TWebDesignOptions& o = design_.Options;
    if (!o.HTMLEncoding.isEmpty())
        head += QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + o.HTMLEncoding
            + QStringLiteral("\" />") + CRLF;
    if (!PropertyStyleSheetText.isEmpty())
        head += QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"vorn_property.css\" />") + CRLF;
    if (o.GenerateFullSizeImages)
        head += QStringLiteral("<script type=\"text/javascript\" src=\"") + WebImagesFolderName
            + QStringLiteral("/mootools.js\"></script>") + CRLF + QStringLiteral("<script type=\"text/javascript\" src=\"")
            + WebImagesFolderName + QStringLiteral("/slimbox.js\"></script>") + CRLF + CRLF
            + QStringLiteral("<link rel=\"stylesheet\" href=\"") + WebImagesFolderName
            + QStringLiteral("/slimbox.css\" type=\"text/css\" media=\"screen\" />") + CRLF;
    if (!o.WebPropertyCustomHTMLHead.isEmpty())
        head += o.WebPropertyCustomHTMLHead + CRLF;
    return head;
}

QString TWebSiteGenerator::CreatePropertyPage(bool save)
{
    const TWebCategory* c = categories_->Current();
    const QString id = categories_->CurrentPropertyID();
    QByteArray digest;
    if (save && skipPages_) {
        const QString path = categories_->PropertyPagePath(c, id);
        digest = propertyPageDigest(path);
        if (skipUnchangedPage(path, digest))
            return QString();
        beginPageRecord();
    }
    const PropertyPageText page = propertyPageText();
    if (!save)
        return propertyPageFinish(page)(page.text);
    SaveWebPage(categories_->PropertyPagePath(c, id), page.text, propertyPageFinish(page));
    if (skipPages_)
        endPageRecord(categories_->PropertyPagePath(c, id), digest);
    return QString();
}

TWebSiteGenerator::PropertyPageText TWebSiteGenerator::propertyPageText()
{
    const TWebCategory* c = categories_->Current();
    const TWebDesignOptions& o = design_.Options;
    const QString id = categories_->CurrentPropertyID();
    // The template with its category's texts and the head is the same for
    // every property of a category: made once for the category's first page.
    CategoryPropertyTemplate& prepared = categoryPropertyTemplate_;
    const QString head = propertyHeadText();
    if (prepared.text.isNull() || prepared.source != design_.Templates.PreparedPropertyTemplate || prepared.name != c->Name
        || prepared.headline != c->Headline || prepared.introduction != c->Introduction || prepared.head != head) {
        QString t = design_.Templates.PreparedPropertyTemplate;
        t = ReplaceTextAll(t, QStringLiteral("{property.category.name}"), c->Name);
        t = ReplaceTextAll(t, QStringLiteral("{property.category.headline}"), LineBreaksToHTML(c->Headline, true));
        t = ReplaceTextAll(t, QStringLiteral("{property.category.introduction}"), LineBreaksToHTML(c->Introduction, true));
        prepared = {design_.Templates.PreparedPropertyTemplate, c->Name, c->Headline, c->Introduction, head,
                    InsertIntoHead(t, head, QStringLiteral("{property.head}"))};
    }
    QString text = prepared.text;
    // Branch.
    categories_->SetDetailSQL(design_.Templates[BranchSQL]);
    categories_->OpenDetailQuery();
    if (!categories_->DetailEOF())
        text = ReplaceDetailFieldTags(text, QStringLiteral("property.branch"));
    else   // a property without a branch shows no raw tags
        text = ReplaceFieldTagsOnce(text, QStringLiteral("property.branch"), [](const QString&) { return QString(); });
    categories_->CloseDetailQuery();
    text = ReplaceUnformattedPriceTag(text);
    text = ReplacePropertyFieldTags(text);
    // Default picture.
    QString source = BuildImagePath(PropertyImagesFolder, categories_->PropertyField(QStringLiteral("DefaultImageFileName")).toString());
    if (!source.isEmpty() && sourceIsFile(source)) {
        text = ReplaceTextAll(text, QStringLiteral("{property.defaultImage.caption}"),
                                    categories_->PropertyField(QStringLiteral("DefaultImageCaption")).toString());
    } else {
        source = noImage(false);
        text = ReplaceTextAll(text, QStringLiteral("{property.defaultImage.caption}"), QString());
    }
    const QString defaultName = TWebCategories::DefaultImageFileName(id, QStringLiteral(".jpg"));
    text = ExportWebImageTags(text, QString(), source, output_ + QStringLiteral("images/") + defaultName,
                              QStringLiteral("images/") + defaultName, QStringLiteral("DefaultImage"),
                              QStringLiteral("{property.defaultImage}"), QStringLiteral("{property.defaultImage.url}"),
                              TWebCategories::FullSizeDefaultImageFileName(id, QStringLiteral(".jpg")),
                              o.DefaultImageMaxWidth, o.DefaultImageMaxHeight, true);
    text = roomsHtml(text);
    text = imagesTable(text);
    text = featureGroups(text);
    // The last passes need only these values from the tree: a saved page
    // goes through them on the page writer's thread.
    PropertyPageText page;
    page.text = std::move(text);
    page.crumbs = design_.navigation(Navigation_Property_Bar).selected;
    if (page.crumbs)
        page.crumbTrail = categories_->CrumbTrail(true);
    page.navigation = o.PropertyAddNavigation && !c->IsSearch;
    if (page.navigation)
        page.links = propertyLinks();
    page.topCategory = categories_->TopCategoryName();
    return page;
}

TWebSiteGenerator::PageFinish TWebSiteGenerator::propertyPageFinish(const PropertyPageText& p) const
{
    return [this, crumbs = p.crumbs, crumbTrail = p.crumbTrail, navigation = p.navigation, links = p.links,
            topCategory = p.topCategory](QString page) {
        if (crumbs)
            page = ReplaceTextAll(page, QStringLiteral("{property.crumbtrail}"), crumbTrail);
        else
            page = RemoveTemplateBlock(page, QStringLiteral("Crumbtrail"));
        if (navigation)
            page = applyPropertyNavigation(page, links);
        else
            page = RemoveTemplateBlock(page, QStringLiteral("Navigation"));
        return ReplaceTextAll(page, QStringLiteral("{topcategory.name}"), topCategory);
    };
}

// A category's list pages and then its property pages on several threads.
// Page makers, each with its own copy of the tree, make a page's digest, text
// and bytes, and note the picture sources they look at and the pictures they
// want; the build's thread hands them the pages a few ahead, then takes each
// page in order and does what a page made here would do: the unchanged check,
// the records, the pictures (a list page's wait for its property pages), the
// save. A page whose rows or text could not be made on another thread is made
// here, so that it fails as it always did.
//
// Every page must see the same data. The build's thread holds its
// connection's read lock while makers read their rows on connections
// of their own, each in one transaction begun while the lock is held (with a
// rollback journal no commit can come between). The lock is let go for
// another copy's writes every 200 ms or so: the makers end their
// transactions first and begin new ones once it is taken again. Where other
// connections could see other data (WAL, a transaction of the caller's),
// the build's thread reads the rows and hands them over.
struct TWebSiteGenerator::PageJob {
    int slot = 0;    // its place in the category's pages: the list pages, then the property pages
    int index = 0;   // a property page's property
    int listPage = 0;   // a list page's number (0: a property page)
    int start = 0;   // where a list page's properties start in the list
    SqlRows record;
    std::map<QString, SqlRows> details;
    std::vector<SqlRows> records;   // a list page's, from start on
    bool rowsGiven = false;   // else the maker reads them
    bool recordGiven = false;   // a property page's record, as its list page's maker read it
    bool unread = false;      // its rows could not be read ahead
    bool failed = false;      // the maker could not make it
    bool unchanged = false;   // its digest is the recorded one: the text was not made
    QByteArray digest;
    PropertyPageText page;
    std::vector<PageEvent> events;
    // The page as it is written, its last passes done, and the MD5 of those bytes.
    QByteArray bytes, bytesDigest;
};

int TWebSiteGenerator::pageThreadCount() const
{
    if (owner_)
        return 1;
    if (PageThreads > 0)
        return PageThreads;
    // The build's own work (taking pages back, records, saving) is about a
    // tenth of the makers'; the page writer needs a core too: six threads at
    // most, and only on idle cores.
    return std::clamp(std::min(QThread::idealThreadCount() - 1, idleCores()), 1, 6);
}

int TWebSiteGenerator::idleCores()
{
    const int cores = QThread::idealThreadCount();
    double load = 0;
    return ::getloadavg(&load, 1) == 1 ? cores - static_cast<int>(std::lround(load)) : cores;
}

std::unique_ptr<TWebSiteGenerator> TWebSiteGenerator::pageMaker()
{
    auto g = std::make_unique<TWebSiteGenerator>(design_, *dbc_, output_);
    g->owner_ = this;
    g->LoadDesignTemplates = false;
    g->CategoriesFileName = CategoriesFileName;
    g->NoImageFile = NoImageFile;
    g->NoImageThumbnailFile = NoImageThumbnailFile;
    g->SystemPublishingFolder = SystemPublishingFolder;
    g->PropertyImagesFolder = PropertyImagesFolder;
    g->AgencyLogoFile = AgencyLogoFile;
    g->HTMLOnly = HTMLOnly;
    g->CategoryStyleSheetText = CategoryStyleSheetText;
    g->PropertyStyleSheetText = PropertyStyleSheetText;
    g->skipPages_ = skipPages_;
    g->designDigest_ = designDigest_;
    g->outputRoot_ = outputRoot_;
    g->categories_ = categories_->CopyForPages();
    return g;
}

void TWebSiteGenerator::readPageJob(PageJob& job, TWebCategories* ahead, bool rows)
{
    if (job.listPage > 0) {
        readListJob(job, rows);
        return;
    }
    // While the database is the one the records were made from, a page whose
    // tree half is recorded is known unchanged without reading a row.
    if (ahead) {
        ahead->SetPropertyRows(job.index, SqlRows(), {});
        const QByteArray tree = propertyPageTree(*ahead);
        job.digest = recordedDigest(ahead->PropertyPagePath(ahead->Current(), ahead->CurrentPropertyID()), tree);
        job.unchanged = !job.digest.isEmpty();
        if (job.unchanged)
            return;
    }
    // A maker that reads its rows reads the record too: only the rows' digest was wanted here.
    if (!rows)
        return;
    try {
        job.record = categories_->PropertyRecordAt(job.index);
        job.rowsGiven = true;
        for (TWebQueryIndex q : {BranchSQL, ImagesSQL, RoomsSQL, FeaturesSQL, InclusionsSQL, ServicesSQL}) {
            const QString& sql = design_.Templates[q];
            if (job.details.find(sql) == job.details.end())
                job.details.emplace(sql, categories_->DetailRowsAt(job.index, sql));
        }
    } catch (...) {
        job.unread = true;
    }
}

void TWebSiteGenerator::readListJob(PageJob& job, bool rows)
{
    // The build's tree is free while list pages are taken back: it is set at the page.
    job.start = listPageStart(job.listPage);
    categories_->FirstProperty();
    categories_->SkipProperties(job.start);
    if (skipPages_ && rowsAsRecorded_) {
        job.digest = recordedDigest(categories_->CategoryPagePath(categories_->Current(), job.listPage),
                                    categoryPageTree(job.listPage));
        job.unchanged = !job.digest.isEmpty();
        if (job.unchanged)
            return;
    }
    if (!rows)
        return;
    try {
        readListRecords(job);
        job.rowsGiven = true;
    } catch (...) {
        job.unread = true;
    }
}

void TWebSiteGenerator::readListRecords(PageJob& job)
{
    const auto [first, last] = listPageShows(job.listPage);
    for (int i = job.start; i < job.start + last - first + 1 && i < categories_->PropertyRowCount(); ++i)
        job.records.push_back(categories_->PropertyRecordAt(i));
}

// Notes a page's digest on its job: false when the maker stops there, the
// digest failing (the page is then made on the build's thread, for its
// error) or the page being probably unchanged.
bool TWebSiteGenerator::keepMaking(PageJob& job, const QString& path, QByteArray digest)
{
    job.digest = std::move(digest);
    if (job.digest.isEmpty())
        job.failed = true;
    else if (owner_->probablyUnchanged(path, job.digest))
        job.unchanged = true;
    return !job.failed && !job.unchanged;
}

void TWebSiteGenerator::makeListJob(PageJob& job)
{
    try {
        if (job.rowsGiven)
            categories_->KeepRecords(job.start, job.records);
        job.records.clear();
        categories_->FirstProperty();
        categories_->SkipProperties(job.start);
        const QString path = categories_->CategoryPagePath(categories_->Current(), job.listPage);
        if (skipPages_) {
            if (!keepMaking(job, path, categoryPageDigest(job.listPage, path)))
                return;
        }
        pageLog_ = &job.events;
        PageFinish finish;
        QString text = categoryPage(job.listPage, &finish);
        pageLog_ = nullptr;
        if (finish)
            text = finish(std::move(text));
        job.bytes = EncodeWebPage(EncodeCurrencySymbols(text), design_.Options.HTMLEncoding);
        job.bytesDigest = QCryptographicHash::hash(job.bytes, QCryptographicHash::Md5);
        // The records it read, for the property pages (read again by their makers otherwise).
        if (!job.rowsGiven)
            readListRecords(job);
    } catch (...) {
        job.failed = true;
        job.records.clear();
    }
    pageLog_ = nullptr;
}

// What a page made on a maker still needs from the build's thread: its
// pictures, its sources noted, its file queued and its record.
void TWebSiteGenerator::savePageJob(const PageJob& job, const QString& path)
{
    for (const PageEvent& e : job.events) {
        if (e.picture)
            ExportWebImage(e.source, e.dest, e.maxWidth, e.maxHeight, e.allowLogo);
        else if (recording_)
            recordSources_.push_back(recordName(e.source));
    }
    // As SaveWebPage does.
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(QDir::cleanPath(output_) + QLatin1Char('/')))
        throw EInternalError(QStringLiteral("Internal error: page outside the output folder in SaveWebPage()"));
    queuePage(clean, job.bytes, job.bytesDigest);
    NoteGenerated(clean);
    if (skipPages_)
        endPageRecord(path, job.digest);
}

void TWebSiteGenerator::applyListJob(PageJob& job)
{
    deferPictures_ = true;
    const auto undefer = qScopeGuard([this] { deferPictures_ = false; });
    const QString path = categories_->CategoryPagePath(categories_->Current(), job.listPage);
    const auto makeHere = [&] {
        categories_->FirstProperty();
        categories_->SkipProperties(job.start);
        createCategoryPage(job.listPage);
    };
    if (job.unread || job.failed) {
        makeHere();
        return;
    }
    if (skipPages_) {
        if (skipUnchangedPage(path, job.digest)) {
            reportListPage(job.listPage, job.start, false);
            return;
        }
        if (job.unchanged) {
            makeHere();
            return;
        }
        beginPageRecord();
    }
    reportListPage(job.listPage, job.start, true);
    savePageJob(job, path);
}

void TWebSiteGenerator::makePageJob(PageJob& job)
{
    if (job.unread || job.unchanged)
        return;
    if (job.listPage > 0) {
        makeListJob(job);
        return;
    }
    try {
        if (!job.rowsGiven && !job.recordGiven)
            job.record = categories_->PropertyRecordAt(job.index);
        categories_->SetPropertyRows(job.index, job.record, std::move(job.details));
        job.details.clear();
        if (skipPages_) {
            const QString path = categories_->PropertyPagePath(categories_->Current(), categories_->CurrentPropertyID());
            if (!keepMaking(job, path, propertyPageDigest(path)))
                return;
        }
        pageLog_ = &job.events;
        job.page = propertyPageText();
        pageLog_ = nullptr;
        // The last passes, the encoding and the file's digest are done here too:
        // the page writer only writes.
        job.bytes = EncodeWebPage(EncodeCurrencySymbols(propertyPageFinish(job.page)(std::move(job.page.text))),
                                  design_.Options.HTMLEncoding);
        job.page.text.clear();
        job.bytesDigest = QCryptographicHash::hash(job.bytes, QCryptographicHash::Md5);
    } catch (...) {
        job.failed = true;
    }
    pageLog_ = nullptr;
}

void TWebSiteGenerator::applyPageJob(PageJob& job)
{
    if (job.listPage > 0) {
        applyListJob(job);
        return;
    }
    if (job.unread || job.failed) {
        CreatePropertyPage();
        return;
    }
    const QString path = categories_->PropertyPagePath(categories_->Current(), categories_->CurrentPropertyID());
    if (skipPages_) {
        if (skipUnchangedPage(path, job.digest))
            return;
        // Recorded, but its file or its pictures are not as that build left them.
        if (job.unchanged) {
            CreatePropertyPage();
            return;
        }
        beginPageRecord();
    }
    savePageJob(job, path);
}

void TWebSiteGenerator::createCategoryAndPropertyPages()
{
    const int threads = pageThreadCount();
    if (threads > 1) {
        categories_->OpenProperties();
        const int lists = categories_->PageCount(categories_->Current());
        const int count = lists + categories_->PropertyRowCount();
        if (count > 1 && (PageThreads > 0 || count >= 16)) {
            createPagesOnThreads(threads, lists);
            return;
        }
    }
    CreateCategoryPages();
    CreatePropertyPages();
}

void TWebSiteGenerator::createPagesOnThreads(int threads, int listPages)
{
    const TWebCategory* c = categories_->Current();
    const int count = listPages + categories_->PropertyRowCount();
    const int workers = std::min(threads - 1, count);
    // Rows read ahead: enough to keep the makers busy, few enough to keep memory small.
    const int ahead = workers * 4;
    std::vector<std::unique_ptr<PageJob>> jobs(static_cast<size_t>(count));
    std::vector<char> made(static_cast<size_t>(count), 0);
    // The records the list pages' makers read, each handed on to its property page's maker.
    std::vector<SqlRows> listed(static_cast<size_t>(count - listPages));
    std::vector<char> isListed(listed.size(), 0);
    // Both under the mutex: a page taken to be made, a page made.
    const auto handOut = [&](PageJob& job) {
        if (job.listPage > 0 || job.rowsGiven || !isListed[static_cast<size_t>(job.index)])
            return;
        job.record = std::move(listed[static_cast<size_t>(job.index)]);
        job.recordGiven = true;
        isListed[static_cast<size_t>(job.index)] = 0;
    };
    const auto takeBack = [&](PageJob& job) {
        made[static_cast<size_t>(job.slot)] = 1;
        if (job.listPage == 0 || job.rowsGiven)
            return;
        for (size_t i = 0; i < job.records.size(); ++i) {
            listed[static_cast<size_t>(job.start) + i] = std::move(job.records[i]);
            isListed[static_cast<size_t>(job.start) + i] = 1;
        }
        job.records.clear();
    };
    std::mutex mutex;
    std::condition_variable wake, done;
    int given = 0, taken = 0;
    bool stop = false;
    // The next page no one has taken; pages known unchanged as they were read are made already.
    auto untaken = [&] {
        while (taken < given && made[static_cast<size_t>(taken)])
            ++taken;
        return taken < given;
    };
    // One maker for each thread, this one's last.
    std::vector<std::unique_ptr<TWebSiteGenerator>> makers;
    // The tree standing at the page being read ahead, for its tree half.
    const std::unique_ptr<TWebCategories> treeAhead = skipPages_ && rowsAsRecorded_ ? categories_->CopyForPages() : nullptr;
    // Makers read their rows themselves while this thread holds the read lock
    // (taken when they start).
    bool pinned = false;
    bool ownReads = false;
    QElapsedTimer pinAge;
    bool release = false;   // makers end their transactions
    int holding = 0;        // makers in a transaction
    const QString file = dbc_->fileName();
    std::vector<std::thread> pool;
    // Whatever ends this, the makers stop before what they use goes.
    const auto join = qScopeGuard([&] {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        for (std::thread& t : pool)
            t.join();
        if (pinned)
            categories_->UnpinReads();
    });
    // Started for the first page to be made: an unchanged rebuild makes none.
    auto startMakers = [&] {
        for (int w = 0; w <= workers; ++w)
            makers.push_back(pageMaker());
        pinned = ownReads = categories_->PinReads();
        pinAge.start();
        if (ownReads)
            makers.back()->categories_->ReadThrough(*dbc_, false);
        for (int w = 0; w < workers; ++w) {
            pool.emplace_back([&, maker = makers[static_cast<size_t>(w)].get()] {
                // The connection is opened, used and closed on this thread.
                const auto close = qScopeGuard([maker] {
                    maker->categories_.reset();
                    maker->ownDb_.reset();
                });
                if (ownReads) {
                    try {
                        maker->ownDb_ = std::make_unique<DbConnection>(file, DbConnection::Mode::ReadOnly, 0);
                        maker->categories_->ReadThrough(*maker->ownDb_, true);
                    } catch (...) {
                        maker->ownDb_.reset();   // its pages without rows are made on the build's thread
                    }
                }
                bool inTransaction = false;
                // Nothing may leave the thread: a page it took and did not make is
                // made on the build's thread after a millisecond.
                try {
                    for (;;) {
                        PageJob* job = nullptr;
                        {
                            std::unique_lock lock(mutex);
                            wake.wait(lock, [&] { return stop || (release && inTransaction) || (!release && untaken()); });
                            if (stop)
                                break;
                            if (release && inTransaction) {
                                lock.unlock();
                                maker->categories_->EndReads();
                                inTransaction = false;
                                lock.lock();
                                --holding;
                                lock.unlock();
                                done.notify_all();
                                continue;
                            }
                            job = jobs[static_cast<size_t>(taken++)].get();
                            handOut(*job);
                        }
                        // Begun while the build's thread holds the read lock: jobs
                        // without rows are handed out only then.
                        if (!job->rowsGiven && !inTransaction && maker->ownDb_) {
                            inTransaction = maker->categories_->BeginReads();
                            if (inTransaction) {
                                const std::lock_guard lock(mutex);
                                ++holding;
                            }
                        }
                        maker->makePageJob(*job);
                        {
                            const std::lock_guard lock(mutex);
                            takeBack(*job);
                        }
                        done.notify_all();
                    }
                    if (inTransaction)
                        maker->categories_->EndReads();
                } catch (...) {
                    const std::lock_guard lock(mutex);
                    if (inTransaction)
                        --holding;
                }
                done.notify_all();
            });
        }
    };
    int read = 0;
    for (int at = 0; at < count; ++at) {
        // List pages set the tree where each of them starts (see readListJob).
        if (at == listPages)
            categories_->FirstProperty();
        // Every page handed out is saved: the makers end their transactions,
        // then the lock is let go for a moment and taken again.
        if (pinned && at == read && pinAge.elapsed() >= 200) {
            {
                const std::lock_guard lock(mutex);
                release = true;
            }
            wake.notify_all();
            {
                std::unique_lock lock(mutex);
                done.wait(lock, [&] { return holding == 0; });
                release = false;
            }
            categories_->UnpinReads();
            pinned = categories_->PinReads();
            pinAge.restart();
        }
        while (read < count && read < at + ahead && !(pinned && pinAge.elapsed() >= 200)) {
            auto job = std::make_unique<PageJob>();
            job->slot = read;
            if (read < listPages)
                job->listPage = read + 1;
            else
                job->index = read - listPages;
            readPageJob(*job, treeAhead.get(), !pinned);
            const bool toMake = !job->unchanged;
            if (toMake && makers.empty())
                startMakers();   // this page's rows were read here
            {
                const std::lock_guard lock(mutex);
                made[static_cast<size_t>(read)] = toMake ? 0 : 1;
                jobs[static_cast<size_t>(read)] = std::move(job);
                given = ++read;
                // A page ready to be taken is not kept waiting by reading.
                if (made[static_cast<size_t>(at)])
                    break;
            }
            if (toMake)
                wake.notify_one();
        }
        if (!makers.empty())
            wake.notify_one();
        // Waiting for a page that no maker has taken yet (the machine is busy
        // and they have not run) would leave this thread idle: it makes pages
        // itself, the one it needs first. A page whose maker has not finished
        // it in a millisecond (a page takes a tenth of that) is made here
        // too, since its maker is waiting for a processor; what that maker
        // makes is dropped with the job at the end.
        std::unique_ptr<PageJob> again;
        for (;;) {
            std::unique_lock lock(mutex);
            if (made[static_cast<size_t>(at)])
                break;
            if (untaken()) {
                PageJob* job = jobs[static_cast<size_t>(taken++)].get();
                handOut(*job);
                lock.unlock();
                makers.back()->makePageJob(*job);
                lock.lock();
                takeBack(*job);
                continue;
            }
            if (done.wait_for(lock, std::chrono::milliseconds(1), [&] { return made[static_cast<size_t>(at)] != 0; }))
                break;
            lock.unlock();
            again = std::make_unique<PageJob>();
            again->slot = at;
            if (at < listPages)
                again->listPage = at + 1;
            else
                again->index = at - listPages;
            readPageJob(*again, nullptr, !pinned);
            makers.back()->makePageJob(*again);
            break;
        }
        const bool list = at < listPages;
        if (Progress && !list)
            ReportProgress(categories_->CurrentIndex, categories_->PropertyRecNo(), false,
                           (c->Name + QStringLiteral(" - property ")).left(62) + categories_->CurrentPropertyID());
        if (again) {
            applyPageJob(*again);
        } else {
            applyPageJob(*jobs[static_cast<size_t>(at)]);
            jobs[static_cast<size_t>(at)].reset();
        }
        if (list)
            continue;
        if (jobs_.size() >= 64)
            flushWebImages(false);
        categories_->NextProperty();
    }
}

QString TWebSiteGenerator::ReplacePropertyFieldTags(const QString& text) const
{
    return ReplaceFieldTagsOnce(text, QStringLiteral("property"), [&](const QString& column) {
        const QVariant field = categories_->PropertyField(column);
        QString value = field.toString();
        if (column.compare(QLatin1String("Price"), Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
            bool ok = false;
            const double price = field.toDouble(&ok);
            if (ok)
                value = QLocale::system().toCurrencyString(price, QLocale::system().currencySymbol(), 0);
        }
        return LineBreaksToHTML(value, true);
    });
}

QString TWebSiteGenerator::ReplaceDetailFieldTags(const QString& text, const QString& tagName) const
{
    // A column the query lacks raises (DetailField); a column left empty (NULL) is empty text.
    return ReplaceFieldTagsOnce(text, tagName,
                                [&](const QString& column) { return categories_->DetailField(column).toString(); });
}

QString TWebSiteGenerator::ReplaceUnformattedPriceTag(const QString& text) const
{
    if (IndexOfText(text, QStringLiteral("{property.unformattedPrice}")) < 0)
        return text;
    return ReplaceTextAll(text, QStringLiteral("{property.unformattedPrice}"),
                                categories_->PropertyField(QStringLiteral("Price")).toString());
}

QString TWebSiteGenerator::ExportWebImageTags(const QString& input, const QString& caption, const QString& source,
                                              const QString& dest, const QString& url, const QString& blockName,
                                              const QString& imgTag, const QString& urlTag, const QString& fullSizeName,
                                              int maxWidth, int maxHeight, bool allowLogo)
{
    QString text = input;
    if (IndexOfText(text, imgTag) < 0 && IndexOfText(text, urlTag) < 0)
        return text;
    const QString linkBegin = QStringLiteral("{property.image.link.begin}");
    const QString linkEnd = QStringLiteral("{property.image.link.end}");
    if (source.isEmpty() || !sourceIsFile(source)) {
        text = ReplaceTextAll(text, imgTag, QString());
        text = ReplaceTextAll(text, urlTag, QString());
        text = RemoveTemplateBlock(text, blockName);
        text = ReplaceTextAll(text, linkBegin, QString());
        return ReplaceTextAll(text, linkEnd, QString());
    }
    ExportWebImage(source, dest, maxWidth, maxHeight, allowLogo);
    const QString image = QStringLiteral("<img src=\"") + url + QStringLiteral("\" alt=\"\" border=\"0\" />");
    if (design_.Options.GenerateFullSizeImages && !fullSizeName.isEmpty()) {
        ExportWebImage(source, output_ + QStringLiteral("images/") + fullSizeName, design_.Options.FullSizeImageMaxWidth,
                       design_.Options.FullSizeImageMaxHeight, true);
        text = ReplaceTextAll(text, linkBegin,
                                    QStringLiteral("<a href=\"images/") + fullSizeName
                                        + QStringLiteral("\" rel=\"lightbox[Vorn]\" title=\"") + attributeText(caption)
                                        + QStringLiteral("\">"));
        text = ReplaceTextAll(text, linkEnd, QStringLiteral("</a>"));
    } else {
        text = ReplaceTextAll(text, linkBegin, QString());
        text = ReplaceTextAll(text, linkEnd, QString());
    }
    text = ReplaceTextAll(text, imgTag, image);
    return ReplaceTextAll(text, urlTag, url);
}

void TWebSiteGenerator::ExportWebImage(const QString& source, const QString& dest, int maxWidth, int maxHeight,
                                       bool allowLogo)
{
    if (pageLog_) {
        pageLog_->push_back({true, source, dest, maxWidth, maxHeight, allowLogo});
        return;
    }
    if (recording_) {
        recordSources_.push_back(recordName(source));
        // An HTML-only build's records do not vouch for pictures.
        if (!HTMLOnly)
            recordDests_.push_back(recordName(outputRelative(dest)));
    }
    if (HTMLOnly)
        return;
    // A picture already queued in this build (the thumbnail of a property in
    // several categories) is written once.
    if (queuedDests_.contains(dest))
        return;
    queuedDests_ << dest;
    NoteGenerated(dest);
    (deferPictures_ ? deferred_ : jobs_)
        .push_back({source, dest, QSize(std::max(1, maxWidth), std::max(1, maxHeight)),
                    allowLogo && design_.Options.WebImagesAddLogo && !webLogoDigest_.isEmpty()});
    if (deferred_.size() >= 4096)
        flushWebImages(true);
}

QSize TWebSiteGenerator::decodeBox() const
{
    // Every picture is decoded at the scale of the largest box of the design,
    // whichever boxes of its source are made together: a picture made again
    // alone has the bytes it had.
    const TWebDesignOptions& o = design_.Options;
    int w = std::max({o.ThumbnailMaxWidth, o.DefaultImageMaxWidth, o.ImageMaxWidth, 1});
    int h = std::max({o.ThumbnailMaxHeight, o.DefaultImageMaxHeight, o.ImageMaxHeight, 1});
    if (o.GenerateFullSizeImages) {
        w = std::max(w, o.FullSizeImageMaxWidth);
        h = std::max(h, o.FullSizeImageMaxHeight);
    }
    return QSize(w, h);
}

QString TWebSiteGenerator::imageOptionsKey(const ImageJob& job) const
{
    const QFileInfo info(job.source);
    const TWebDesignOptions& o = design_.Options;
    QString key = info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|')
        + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') + QString::number(job.box.width())
        + QLatin1Char('x') + QString::number(job.box.height()) + QLatin1Char('|') + QString::number(o.WebJPEGQuality)
        + QStringLiteral("|d") + QString::number(decodeBox().width()) + QLatin1Char('x')
        + QString::number(decodeBox().height());
    if (job.logo) {
        key += QStringLiteral("|logo:") + webLogoDigest_ + QLatin1Char(':') + QString::number(o.WebImagesLogoPosition)
            + QLatin1Char(':') + QString::number(o.WebWatermarkLogo);
    }
    return key;
}

void TWebSiteGenerator::ensureManifest()
{
    if (manifestLoaded_)
        return;
    loadManifest();
    // The pictures of the pages kept so far were not looked up: they are in use.
    for (const PageRecord& page : std::as_const(pages_))
        for (const qint32 dest : page.dests)
            if (ManifestEntry* entry = manifest_.find(recordNames_.at(dest)))
                entry->used = true;
}

void TWebSiteGenerator::loadManifest()
{
    manifest_.clear();
    manifestBytes_.clear();
    manifestLoaded_ = true;
    manifestAsRead_ = false;
    // Known to hold what is read only when it did not change while it was read.
    const QByteArray before = FileIdentity(output_ + ManifestName);
    const bool read = ReadWholeFile(output_ + ManifestName, manifestBytes_);
    manifestIdentity_ = read && FileIdentity(output_ + ManifestName) == before ? before : QByteArray();
    if (!read)
        return;
    const QByteArray& bytes = manifestBytes_;
    // Lines split on the bytes and names kept as UTF-8: a large site's list
    // is not turned into strings. Keys stay in the bytes read: most are only
    // written back or compared.
    // A name that is not UTF-8 is taken as its text would be (a list with one is written again).
    const bool utf8 = QByteArrayView(bytes).isValidUtf8();
    bool asWritten = utf8;
    const char* const begin = bytes.constData();
    const qsizetype size = bytes.size();
    const qsizetype lines = LineCount(bytes);
    manifest_.reserve(lines, std::min<qsizetype>(size, lines * 64));
    QByteArrayView last;
    for (qsizetype at = 0; at < size;) {
        const char* nl = static_cast<const char*>(std::memchr(begin + at, '\n', size_t(size - at)));
        qsizetype end = nl ? nl - begin : size;
        if (!nl)
            asWritten = false;   // the last line is always ended
        const qsizetype tab = QByteArrayView(begin + at, end - at).indexOf('\t');
        if (tab > 0) {
            const QByteArrayView dest(begin + at, tab);
            ManifestEntry entry{QByteArray::fromRawData(begin + at + tab + 1, end - at - tab - 1), false};
            // Written in order, each name once: added without looking.
            if (asWritten && (last.isNull() || Utf8LessAsUtf16(last, dest))) {
                manifest_.append(dest, std::move(entry));
                last = dest;
            } else {
                asWritten = false;
                if (utf8)
                    manifest_.insert(dest, std::move(entry));
                else
                    manifest_.insert(QString::fromUtf8(dest).toUtf8(), std::move(entry));
            }
        } else {
            asWritten = false;
        }
        at = end + 1;
    }
    manifestAsRead_ = asWritten;
}

void TWebSiteGenerator::setManifestEntry(const QString& dest, const QString& key)
{
    const QByteArray utf8 = key.toUtf8();
    ManifestEntry* it = manifest_.find(dest);
    if (!it) {
        manifest_.insert(dest, ManifestEntry{utf8, true});
        manifestAsRead_ = false;
        return;
    }
    if (it->key != utf8) {
        it->key = utf8;
        manifestAsRead_ = false;
    }
    it->used = true;
}

void TWebSiteGenerator::saveManifest()
{
    if (!manifestLoaded_ || HTMLOnly)
        return;
    // Every entry used and none changed: the file already holds these bytes.
    bool allUsed = manifestAsRead_;
    for (qsizetype i = 0; allUsed && i < manifest_.positions(); ++i)
        allUsed = !manifest_.at(i).present || manifest_.at(i).used;
    if (allUsed)
        return;
    std::vector<std::pair<QString, qsizetype>> dests;
    dests.reserve(size_t(manifest_.size()));
    for (qsizetype i = 0; i < manifest_.positions(); ++i)
        if (manifest_.at(i).present)
            dests.emplace_back(QString::fromUtf8(manifest_.name(i)), i);
    std::sort(dests.begin(), dests.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray text;
    // Entries of this build are files: written, or found when checked.
    for (const auto& [dest, i] : dests) {
        const ManifestEntry& entry = manifest_.at(i);
        if (entry.used || QFileInfo(output_ + dest).isFile()) {
            text += manifest_.name(i);
            text += '\t' + entry.key + '\n';
        }
    }
    try {
        SaveGeneratedFile(output_ + ManifestName, text);
        manifestIdentity_ = FileIdentity(output_ + ManifestName);
    } catch (const VornException&) {
        // Without the manifest the next build decodes every picture again.
        manifestIdentity_.clear();
    }
}

void TWebSiteGenerator::FlushWebImages()
{
    flushWebImages(true);
    collectPictures(true);
}

void TWebSiteGenerator::flushWebImages(bool all)
{
    std::vector<ImageJob> jobs;
    jobs.swap(jobs_);
    if (all) {
        jobs.insert(jobs.end(), deferred_.begin(), deferred_.end());
        deferred_.clear();
    } else if (!deferred_.empty()) {
        QSet<QString> sources;
        for (const ImageJob& job : jobs)
            sources.insert(job.source);
        std::vector<ImageJob> waiting;
        for (ImageJob& job : deferred_)
            (sources.contains(job.source) ? jobs : waiting).push_back(std::move(job));
        deferred_.swap(waiting);
    }
    runImageJobs(std::move(jobs));
}

// One hand-over of pictures to the pool: one task per source picture, decoded
// once and fitted into each of its boxes. It is shared with the pool's
// threads, so that a cancelled build returns at once: tasks not yet started
// then do nothing, and the few under way finish on their own (each file is
// written whole, and none of them is entered in the manifest).
struct TWebSiteGenerator::PictureBatch {
    std::vector<ImageJob> jobs;
    std::vector<QString> keys;
    std::vector<char> fresh;   // no build made it before: written in place when its name is free
    std::vector<std::pair<QString, std::vector<size_t>>> tasks;
    SitePictureWriter* writer = nullptr;
    SitePictureWriter::Options options;
    std::shared_ptr<const SitePictureLogo> logo;
    std::atomic<bool> stop{false};
    QMutex mutex;
    QWaitCondition finished;
    size_t pending = 0;
    std::exception_ptr failure;
};

void TWebSiteGenerator::runImageJobs(std::vector<ImageJob> jobs)
{
    if (jobs.empty())
        return;
    // Skip pictures whose source and options are unchanged since they were written.
    ensureManifest();
    std::map<QString, std::vector<size_t>> bySource;
    std::vector<QString> keys(jobs.size());
    std::vector<char> fresh(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        const ImageJob& job = jobs[i];
        const QString relative = job.dest.mid(output_.size());
        keys[i] = imageOptionsKey(job);
        const auto it = manifest_.find(relative);
        if (it != manifest_.end() && it->key == keys[i].toUtf8() && QFileInfo(job.dest).isFile())
            continue;
        // Only a picture the manifest does not name: half of one a killed build was
        // writing in place is then never taken for whole (the manifest names only
        // pictures written whole).
        fresh[i] = it == manifest_.end();
        bySource[job.source].push_back(i);
    }
    auto batch = std::make_shared<PictureBatch>();
    for (const auto& [source, indexes] : bySource)
        batch->tasks.emplace_back(source, indexes);
    batch->jobs = std::move(jobs);
    batch->keys = std::move(keys);
    batch->fresh = std::move(fresh);
    if (!batch->tasks.empty()) {
        // The first picture this build makes: the picture code (loaded now where it is not linked in) and the logo.
        const TWebDesignOptions& o = design_.Options;
        batch->writer = &SitePictures();
        if (!keptPictureBuffers_)
            keptPictureBuffers_ = batch->writer->keepBuffers();
        bool logo = false;
        for (const auto& task : batch->tasks)
            for (const size_t j : task.second)
                logo = logo || batch->jobs[j].logo;
        if (logo && !webLogoLoaded_) {
            webLogo_ = batch->writer->loadLogo(o.WebImagesLogoFileName);
            webLogoLoaded_ = true;
        }
        batch->options = {decodeBox(), o.WebJPEGQuality, o.WebImagesLogoPosition, o.WebWatermarkLogo};
        batch->logo = webLogo_;
    }
    batch->pending = batch->tasks.size();
    const auto work = [](const std::shared_ptr<PictureBatch>& b, size_t t) {
        PictureBatch& batch = *b;
        struct Done {
            PictureBatch& batch;
            ~Done()
            {
                QMutexLocker lock(&batch.mutex);
                if (--batch.pending == 0)
                    batch.finished.wakeAll();
            }
        } done{batch};
        if (batch.stop)
            return;
        const auto& [source, indexes] = batch.tasks[t];
        try {
            QList<SitePictureWriter::Picture> pictures;
            pictures.reserve(qsizetype(indexes.size()));
            for (size_t j : indexes) {
                const ImageJob& job = batch.jobs[j];
                pictures.push_back({job.dest, job.box, job.logo});
            }
            // Like the pages: a new one written in place, one that exists renamed over
            // whole, neither synced to disk: a build can always make a picture again,
            // and a sync per picture held each thread up for milliseconds.
            batch.writer->make(source, pictures, batch.options, batch.logo.get(), batch.stop,
                               [&](qsizetype i, const QByteArray& bytes) {
                                   const size_t j = indexes[size_t(i)];
                                   const QString& dest = batch.jobs[j].dest;
                                   if (!batch.fresh[j] || !SaveNewGeneratedFile(dest, bytes))
                                       SaveGeneratedFile(dest, bytes);
                               });
        } catch (...) {
            QMutexLocker lock(&batch.mutex);
            if (!batch.failure)
                batch.failure = std::current_exception();
        }
    };
    // Pages go on being made while the pool works: the batch is accounted
    // for when it is found finished, or when the build waits for its pictures.
    batches_.push_back(batch);
    for (size_t t = 0; t < batch->tasks.size(); ++t) {
        // Web pages are drawn by a browser that lives on the main thread.
        if (IsHtmlFile(batch->tasks[t].first))
            work(batch, t);
        else
            picturePool()->start([batch, t, work] { work(batch, t); });
    }
    pollPictures();
    collectPictures(false);
}

void TWebSiteGenerator::pollPictures()
{
    if (!Poll)
        return;
    try {
        Poll();
    } catch (...) {
        stopPictures();
        throw;
    }
}

void TWebSiteGenerator::stopPictures()
{
    for (const auto& batch : batches_)
        batch->stop = true;
    batches_.clear();
}

void TWebSiteGenerator::collectPictures(bool wait)
{
    while (!batches_.empty()) {
        const std::shared_ptr<PictureBatch> batch = batches_.front();
        {
            QMutexLocker lock(&batch->mutex);
            if (batch->pending > 0) {
                if (!wait)
                    return;
                batch->finished.wait(&batch->mutex, 20);
                if (batch->pending > 0) {
                    lock.unlock();
                    pollPictures();
                    continue;
                }
            }
        }
        batches_.erase(batches_.begin());
        decoded_ += static_cast<int>(batch->tasks.size());
        for (const auto& task : batch->tasks)
            written_ += static_cast<int>(task.second.size());
        for (size_t i = 0; i < batch->jobs.size(); ++i)
            setManifestEntry(batch->jobs[i].dest.mid(output_.size()), batch->keys[i]);
        if (batch->failure) {
            for (const auto& task : batch->tasks)
                for (size_t j : task.second)
                    manifest_.remove(batch->jobs[j].dest.mid(output_.size()));
            manifestAsRead_ = false;
            stopPictures();
            std::rethrow_exception(batch->failure);
        }
    }
}

QString TWebSiteGenerator::imagesTable(const QString& input)
{
    QString text = input;
    if (IndexOfText(text, QStringLiteral("{property.images}")) < 0)
        return text;
    const TWebDesignOptions& o = design_.Options;
    const TWebTemplates& t = design_.Templates;
    const QString id = categories_->CurrentPropertyID();
    const QString defaultID = categories_->PropertyField(QStringLiteral("DefaultImageID")).toString();
    categories_->SetDetailSQL(t[ImagesSQL]);
    categories_->OpenDetailQuery();
    int count = categories_->DetailRecordCount();
    if (count > 0 && !o.IncludeDefaultImageInImageTable)
        --count;
    const int columns = std::max(1, o.ImageTableColumnCount);
    const int cols = std::min(columns, count);
    QString cellBegin = QStringLiteral("    <td class=\"images_table_cell\"");
    if (o.ImageTableCellAlign >= 1 && o.ImageTableCellAlign <= 3)
        cellBegin += QStringLiteral(" align=\"") + QStringList{"left", "center", "right"}[o.ImageTableCellAlign - 1]
            + QLatin1Char('"');
    if (cols > 1)
        cellBegin += QStringLiteral(" width=\"%1%\"").arg(100 / cols);
    cellBegin += QLatin1Char('>');
    QString rows;
    int n = 0, inRow = 0, rowsStarted = 0;
    for (; !categories_->DetailEOF(); categories_->NextDetail()) {
        const QString imageID = categories_->DetailField(QStringLiteral("ImageID")).toString();
        if (!o.IncludeDefaultImageInImageTable && !defaultID.isEmpty() && imageID == defaultID)
            continue;
        ++n;
        const QString name = TWebCategories::ImageFileName(id, n, QStringLiteral(".jpg"));
        QString cell = ExportWebImageTags(
            t[PropertyImage], categories_->DetailField(QStringLiteral("ImageCaption")).toString(),
            BuildImagePath(PropertyImagesFolder, categories_->DetailField(QStringLiteral("ImageFileName")).toString()),
            output_ + QStringLiteral("images/") + name, QStringLiteral("images/") + name, QStringLiteral("image"),
            QStringLiteral("{property.image}"), QStringLiteral("{property.image.url}"),
            TWebCategories::FullSizeImageFileName(id, n, QStringLiteral(".jpg")), o.ImageMaxWidth, o.ImageMaxHeight, true);
        cell = ReplaceDetailFieldTags(cell, QStringLiteral("property.image"));
        if (inRow == 0) {
            rows += t[PropertyImageRowBegin] + CRLF;
            ++rowsStarted;
        }
        rows += cellBegin + cell + t[PropertyImageCellEnd];
        if (++inRow == columns) {
            rows += t[PropertyImageRowEnd];
            inRow = 0;
        }
    }
    categories_->CloseDetailQuery();
    if (inRow > 0) {
        if (rowsStarted > 1)
            for (; inRow < columns; ++inRow)
                rows += cellBegin + QStringLiteral("&nbsp;") + t[PropertyImageCellEnd];
        rows += t[PropertyImageRowEnd];
    }
    if (n == 0)
        return RemoveTemplateBlock(text, QStringLiteral("Images"));
    return ReplaceTextAll(text, QStringLiteral("{property.images}"),
                                t.PreparedImagesTableBegin + CRLF + rows + t[PropertyImageTableEnd]);
}

QString TWebSiteGenerator::roomsHtml(const QString& input)
{
    if (IndexOfText(input, QStringLiteral("{property.rooms}")) < 0)
        return input;
    const TWebDesignOptions& o = design_.Options;
    const QString id = categories_->CurrentPropertyID();
    categories_->SetDetailSQL(design_.Templates[RoomsSQL]);
    categories_->OpenDetailQuery();
    QString rooms;
    for (int n = 1; !categories_->DetailEOF(); categories_->NextDetail(), ++n) {
        QString room = ReplaceDetailFieldTags(design_.Templates[PropertyRoom], QStringLiteral("property.room"));
        const QString name = TWebCategories::RoomImageFileName(id, n, QStringLiteral(".jpg"));
        room = ExportWebImageTags(
            room, QString(), BuildImagePath(PropertyImagesFolder, categories_->DetailField(QStringLiteral("ImageFileName")).toString()),
            output_ + QStringLiteral("images/") + name, QStringLiteral("images/") + name, QStringLiteral("image"),
            QStringLiteral("{property.room.image}"), QStringLiteral("{property.room.image.url}"), QString(),
            o.ImageMaxWidth, o.ImageMaxHeight, true);
        rooms += room;
    }
    categories_->CloseDetailQuery();
    if (rooms.isEmpty())
        return RemoveTemplateBlock(input, QStringLiteral("Rooms"));
    return ReplaceTextAll(input, QStringLiteral("{property.rooms}"), rooms);
}

QString TWebSiteGenerator::featureGroups(const QString& input)
{
    struct Group {
        TWebQueryIndex sql;
        TWebTemplateIndex item;
        const char* column;
        const char* itemTag;
        const char* listTag;
        const char* block;
    };
    const Group groups[] = {
        {FeaturesSQL, PropertyFeature, "Feature", "{property.feature}", "{property.features}", "Features"},
        {InclusionsSQL, PropertyInclusion, "Inclusion", "{property.inclusion}", "{property.inclusions}", "Inclusions"},
        {ServicesSQL, PropertyService, "Service", "{property.service}", "{property.services}", "Services"},
    };
    QString text = input;
    bool any = false;
    for (const Group& g : groups) {
        if (IndexOfText(text, QString::fromLatin1(g.listTag)) < 0)
            continue;
        categories_->SetDetailSQL(design_.Templates[g.sql]);
        categories_->OpenDetailQuery();
        QString list;
        for (; !categories_->DetailEOF(); categories_->NextDetail())
            list += ReplaceTextAll(design_.Templates[g.item], QLatin1String(g.itemTag),
                                         categories_->DetailField(QLatin1String(g.column)).toString());
        const bool has = categories_->DetailRecordCount() > 0;
        categories_->CloseDetailQuery();
        if (has) {
            any = true;
            text = ReplaceTextAll(text, QLatin1String(g.listTag), list);
        } else {
            text = RemoveTemplateBlock(text, QLatin1String(g.block));
        }
    }
    if (!any)
        text = RemoveTemplateBlock(text, QStringLiteral("FeaturesGroup"));
    return text;
}

QString TWebSiteGenerator::PropertyNavigation(const QString& input)
{
    return applyPropertyNavigation(input, propertyLinks());
}

TWebSiteGenerator::PropertyLinks TWebSiteGenerator::propertyLinks() const
{
    const TWebCategory* c = categories_->Current();
    PropertyLinks links;
    links.recNo = categories_->PropertyRecNo();
    categories_->AppendCurrentPropertyPageURL(links.category);
    links.topCategory = categories_->TopCategoryURL();
    if (links.recNo >= 2) {
        links.first = categories_->PropertyPageFileName(c, categories_->FirstPropertyID());
        links.previous = categories_->PropertyPageFileName(c, categories_->PreviousPropertyID());
    }
    links.hasNext = links.recNo < categories_->PropertyRowCount() && design_.navigation(Navigation_Property_Next).selected;
    if (links.hasNext) {
        links.next = categories_->PropertyPageFileName(c, categories_->NextPropertyID());
        links.last = categories_->PropertyPageFileName(c, categories_->LastPropertyID());
    }
    return links;
}

QString TWebSiteGenerator::applyPropertyNavigation(const QString& input, const PropertyLinks& links) const
{
    const QString cls = QStringLiteral("property_navigation");
    QString text = input;
    text = navigationItem(text, Navigation_Property_Search, QString(), QStringLiteral("{property.navigation.search}"), cls);
    text = navigationItem(text, Navigation_Property_Home, QString(), QStringLiteral("{property.navigation.home}"), cls);
    text = navigationItem(text, Navigation_Property_Category, links.category, QStringLiteral("{property.navigation.category}"), cls);
    text = navigationItem(text, Navigation_Property_TopCategory, links.topCategory,
                          QStringLiteral("{property.navigation.topcategory}"), cls);
    if (links.recNo < 2) {
        text = RemoveNavigationElement(text, QStringLiteral("{property.navigation.first}"));
        text = RemoveNavigationElement(text, QStringLiteral("{property.navigation.previous}"));
    } else {
        text = navigationItem(text, Navigation_Property_First, links.first, QStringLiteral("{property.navigation.first}"), cls);
        text = navigationItem(text, Navigation_Property_Previous, links.previous,
                              QStringLiteral("{property.navigation.previous}"), cls);
    }
    if (links.hasNext) {
        text = navigationItem(text, Navigation_Property_Next, links.next, QStringLiteral("{property.navigation.next}"), cls);
        text = navigationItem(text, Navigation_Property_Last, links.last, QStringLiteral("{property.navigation.last}"), cls);
    } else {
        text = RemoveNavigationElement(text, QStringLiteral("{property.navigation.next}"));
        text = RemoveNavigationElement(text, QStringLiteral("{property.navigation.last}"));
    }
    return KeepBlocksWithTag(text, QStringLiteral("Navigation"), QStringLiteral("NavigationElement"));
}
