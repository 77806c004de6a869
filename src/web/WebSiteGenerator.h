#pragma once
// The static site build: checks and confirmations, the prepared templates,
// progress with Cancel, the category listing pages and the two style sheets,
// the property pages with their pictures, the search pages and their data,
// and the quick view of one or more properties.
//
// A generator renders one design (options, templates and SQL) into one output
// folder; nothing of a build is kept in program-wide state. Pages are made on
// the calling thread (a site build writes them on a thread of its own while
// the next one is made); pictures are decoded and written on a bounded pool and
// come out the same as from a serial build. A picture whose source and
// options are unchanged since the last build is not decoded again (see the
// hidden manifest file in the output folder).

#include "Utf8Names.h"
#include "WebRunState.h"

#include <QHash>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <mutex>
#include <vector>

class WebDesign;
class TWebCategories;
class TWebCategory;
class DbConnection;
struct SqlRows;
class SitePictureLogo;

// Position 0..100 and text; may raise to cancel the build.
using WebProgressCallback = std::function<void(int position, const QString& text)>;

// The message of a build cancelled from the progress dialog.
QString WebBuildCancelledMessage();   // "Creating web pages cancelled by user."


// Every euro sign to "&euro;" and every pound sign to "&pound;".
QString EncodeCurrencySymbols(const QString& text);
// The page text as bytes of the charset: UTF-8 for "utf-8", else the charset
// with numeric character references for what it cannot hold.
QByteArray EncodeWebPage(const QString& text, const QString& charset);
// Saves a page (currency symbols encoded, in the design's charset).
void SaveWebPage(const QString& fileName, const QString& text, const QString& charset);

// The program's paths a generator starts from.
struct WebGeneratorPaths {
    QString noImage, noImageThumbnail, propertyImages, agencyLogo, siteOutput, productName;
};
WebGeneratorPaths DefaultWebGeneratorPaths();

// The web publisher's build commands. The first unpacks the publish design
// file into a fresh temporary folder (removed again afterwards) and builds it;
// the second builds a design already loaded (the editor's, saved first).
// Both use the publish categories file and output folder. False when a
// confirmation was declined.
bool CreateWebPages(bool htmlOnly, const WebProgressCallback& progress);
bool CreateWebPages(WebDesign& design, bool htmlOnly, const WebProgressCallback& progress);

// Deletes the quick view output folder (only that folder) when it exists and
// is not empty. Never called before a build.
void DeleteQuickViewOutput();
// Removes from folder and its subfolders the hidden ".<name>.<pid>~" files a
// build writes before renaming them over a page, left by a copy that was
// killed: only those whose process is gone and that nobody holds locked.
void RemoveLeftoverWrites(const QString& folder);

// Field tags replaced in one left-to-right pass (inserted values are never
// scanned again); a column name may end right at the closing brace.
QString ReplaceFieldTagsOnce(const QString& text, const QString& name,
                             const std::function<QString(const QString& column)>& valueOf);

// A value of the search data file: quoted unless it is a plain number.
QString PhpDataValue(const QString& value, bool numberType);
// A text of the search data file between double quotes, made safe.
QString PhpQuotedText(const QString& text);
// A language text of the search data file: as PhpQuotedText, each CR LF one blank.
QString PhpLanguageText(const QString& text);

class TWebSiteGenerator {
public:
    // propertyDb: a read-only connection on the property database.
    TWebSiteGenerator(WebDesign& design, DbConnection& propertyDb, const QString& outputFolder);
    ~TWebSiteGenerator();
    TWebSiteGenerator(const TWebSiteGenerator&) = delete;
    TWebSiteGenerator& operator=(const TWebSiteGenerator&) = delete;

    WebProgressCallback Progress;
    // Called when pictures are handed to the pool and then about every 20 ms
    // while the build waits for them; may raise to cancel: pictures under way
    // are finished, the rest are never started.
    std::function<void()> Poll;
    // Each build reads the templates of the design it renders from the
    // design's folder (the editor saves its text first).
    bool LoadDesignTemplates = true;
    // The categories file the tree is loaded from when its database is not open.
    QString CategoriesFileName;
    // Installed "no image" pictures (default: the installation's).
    QString NoImageFile;
    QString NoImageThumbnailFile;
    // Installed "Web Publishing" folder (Search and Slimbox inside it).
    QString SystemPublishingFolder;
    // Folder of the property pictures (default: the data location's).
    QString PropertyImagesFolder;
    // The agency logo's temporary copy (default: AgencyLogoTempFile).
    QString AgencyLogoFile;

    // The build. False when a confirmation was declined.
    bool CreateWebsite(bool htmlOnly);
    bool CheckWebsiteOptions();
    // Renders the given properties into the generator's output folder; the
    // page to show, or empty for an empty list.
    QString CreateQuickView(const QList<int>& propertyIDs, bool singleProperty);

    // Steps, public for the editors and the tests.
    void PrepareWebsiteBuild();
    void FinishWebsiteBuild();
    void PrepareStaticTemplates();
    void PrepareCategoryTemplates();
    void PreparePropertyTemplates();
    void CheckNavigationTags();
    QString ReplaceAgencyTags(const QString& text, bool addAgencyInfo, bool addDisclaimer);
    QString ReplaceMainBranchTags(const QString& text, bool addMainBranch);
    // Field tags filled from the first row of rows.
    static QString ReplaceQueryFieldTags(const SqlRows& rows, const QString& text, const QString& tagName);
    QString AddGeneratedByFooter(const QString& text, const QString& alignTag) const;
    QString AgencyLogoWebFileName() const;
    void ReportProgress(int categoryIndex, int n, bool firstHalf, const QString& text);
    void SaveWebPage(const QString& fileName, const QString& text) const;
    // The last passes of a page, which need nothing of the tree: run on the
    // page writer's thread while the next page is made.
    using PageFinish = std::function<QString(QString text)>;
    void SaveWebPage(const QString& fileName, const QString& text, PageFinish finish) const;

    // Category pages and style sheets.
    void CreateStyleSheets();
    void CopySlimboxFiles();
    void CreateCategoryPages();
    QString CreateCategoryPage(int page);
    QString CreatePropertiesTable(int page);
    QString SubCategoriesHTML();
    QString CategoryNavigation(const QString& text, int page);
    struct CategoryLinks {
        bool hasPrevious = false, hasNext = false;
        QString topCategory, first, previous, next, last;
    };
    CategoryLinks categoryLinks(int page) const;
    QString applyCategoryNavigation(const QString& text, const CategoryLinks& links) const;
    // The page; with finish, its last passes are left to it (run when saved).
    QString categoryPage(int page, PageFinish* finish);
    QString CategoryHead(const QString& text) const;
    QString CategoryStyleSheetText, PropertyStyleSheetText;

    // Property pages and pictures.
    void CreatePropertyPages();
    // The page; saved (and its text not returned) unless save is false.
    QString CreatePropertyPage(bool save = true);
    QString ReplacePropertyFieldTags(const QString& text) const;
    QString ReplaceDetailFieldTags(const QString& text, const QString& tagName) const;
    QString ReplaceUnformattedPriceTag(const QString& text) const;
    QString ExportWebImageTags(const QString& text, const QString& caption, const QString& source, const QString& dest,
                               const QString& url, const QString& blockName, const QString& imgTag,
                               const QString& urlTag, const QString& fullSizeName, int maxWidth, int maxHeight,
                               bool allowLogo);
    void ExportWebImage(const QString& source, const QString& dest, int maxWidth, int maxHeight, bool allowLogo);
    QString PropertyNavigation(const QString& text);
    // What a property page's navigation links to, read from the tree.
    struct PropertyLinks {
        int recNo = 0;
        bool hasNext = false;
        QString category, topCategory, first, previous, next, last;
    };
    PropertyLinks propertyLinks() const;
    QString applyPropertyNavigation(const QString& text, const PropertyLinks& links) const;
    QString PropertyHead(const QString& text) const;
    // Notes a file of the output folder written by this build; after a
    // complete build, files the previous build wrote and this one did not
    // (pages of withdrawn properties) are deleted. Nothing else is touched.
    void NoteGenerated(const QString& path);
    // Writes the pictures queued so far (on the pool); raises the first failure.
    void FlushWebImages();

    // Search pages.
    void CreateSearchPages();
    void CreateSearchPropertyRows();
    void CreateSearchData();
    void CopySearchScripts();
    QString CreateSearchForm();

    // Threads a category's list and property pages are made on, the build's
    // own among them: it takes them back, saves and records them in list order
    // (0: chosen from the processor count; 1: all on the build's thread).
    int PageThreads = 0;
    // Threads that ask the disk, as a rebuild starts, what it will ask of the
    // last build's pages (their files, sources and pictures' folders): 0
    // chosen from the cores other work leaves idle; -1 none (each is asked
    // where it is needed).
    int LookaheadThreads = 0;

    TWebCategories* Categories() const { return categories_.get(); }
    const QString& OutputFolder() const { return output_; }   // with a trailing "/"
    bool HTMLOnly = false;
    QList<int> SearchPropertyIDs;
    // Pictures decoded by the last build (the rest were unchanged).
    int DecodedPictureCount() const { return decoded_; }
    // Whether the last build read its picture list (".vorn_pictures"): not when no picture may have changed.
    bool PictureListRead() const { return manifestLoaded_; }
    // Files of the output folder the last build wrote (the rest were unchanged).
    int WrittenFileCount() const { return written_; }
    // Listing and property pages the last build made; the rest were left as
    // they were, since nothing that goes into them had changed.
    int MadePageCount() const { return madePages_; }

private:
    struct BuildEnd;
    struct ImageJob {
        QString source;
        QString dest;
        QSize box;
        bool logo = false;
    };
    QString propertyCell();
    // What a property page's maker did beside its text: a picture source
    // looked at or a picture wanted, repeated in page order by the build.
    struct PageEvent {
        bool picture = false;
        QString source, dest;
        int maxWidth = 0, maxHeight = 0;
        bool allowLogo = false;
    };
    // A property page before its last passes, with what those passes need.
    struct PropertyPageText {
        QString text;
        bool crumbs = false, navigation = false;
        QString crumbTrail, topCategory;
        PropertyLinks links;
    };
    PropertyPageText propertyPageText();
    PageFinish propertyPageFinish(const PropertyPageText& page) const;
    struct PageJob;
    int pageThreadCount() const;
    // The cores that other work leaves idle, by the last minute's load (as
    // make -l counts): on a busy machine threads only wait for a processor.
    static int idleCores();
    std::unique_ptr<TWebSiteGenerator> pageMaker();
    // A category's list pages, then its property pages, on threads; the
    // first listPages jobs are the list pages.
    void createPagesOnThreads(int threads, int listPages);
    // A category's list and property pages, on threads where they are worth it.
    void createCategoryAndPropertyPages();
    // ahead: a copy of the tree for pages known unchanged without their rows (see recordedDigest);
    // rows: the rows are read here (else by its maker).
    void readPageJob(PageJob& job, TWebCategories* ahead, bool rows);
    void makePageJob(PageJob& job);
    void applyPageJob(PageJob& job);
    void readListJob(PageJob& job, bool rows);
    // The records of the properties a list page shows, from job.start on.
    void readListRecords(PageJob& job);
    void makeListJob(PageJob& job);
    bool keepMaking(PageJob& job, const QString& path, QByteArray digest);
    void applyListJob(PageJob& job);
    void savePageJob(const PageJob& job, const QString& path);
    // One list page, the tree standing at its first property (left after its last).
    void createCategoryPage(int page);
    // The places in the category's list (from 1) of the properties a list page shows: none when last < first.
    std::pair<int, int> listPageShows(int page) const;
    // Where a list page's properties start in the list, as making the pages before it leaves it.
    int listPageStart(int page) const;
    // The progress a list page reports as it is made (made) or left as it was.
    void reportListPage(int page, int start, bool made);
    // Whether the page's record holds this digest (read-only: asked by the page makers).
    bool probablyUnchanged(const QString& path, const QByteArray& digest) const;
    bool sourceIsFileOnDisk(const QString& path);
    // Set on a page maker of another thread: the build it works for, and
    // where it notes what it did beside the page's text.
    TWebSiteGenerator* owner_ = nullptr;
    std::vector<PageEvent>* pageLog_ = nullptr;
    std::mutex sourceMutex_;   // the source checks are shared with the page makers
    // What PropertyHead inserts.
    QString propertyHeadText() const;
    // The property template with its category's texts and the head, and what it was made from.
    struct CategoryPropertyTemplate {
        QString source, name, headline, introduction, head, text;
    };
    CategoryPropertyTemplate categoryPropertyTemplate_;
    QString imagesTable(const QString& text);
    QString roomsHtml(const QString& text);
    QString featureGroups(const QString& text);
    QString navigationItem(const QString& text, int item, const QString& address, const QString& tag,
                           const QString& className) const;
    QString tableRules(bool properties) const;
    QString styleSheet(bool category) const;
    void copyStyleBackground(int styleIndex);
    QString noImage(bool thumbnail) const;
    // Hands pictures to the pool and returns; pages are made meanwhile.
    void runImageJobs(std::vector<ImageJob> jobs);
    struct PictureBatch;
    std::vector<std::shared_ptr<PictureBatch>> batches_;   // handed over, not yet accounted for
    // Accounts for the finished batches, in the order they were handed over
    // (with wait, for all of them); raises the first failure.
    void collectPictures(bool wait);
    void pollPictures();
    // The batches not yet started are never started.
    void stopPictures();
    QString imageOptionsKey(const ImageJob& job) const;
    void loadManifest();
    void saveManifest();
    // The manifest is read when a picture is made or looked up, not by a build
    // that keeps every page: the page list vouches that the pictures of its
    // pages are in the manifest file it names by identity (see UnchangedPages.cpp).
    void ensureManifest();
    // Writes a generated file unless it already holds these bytes (known
    // from the digest list without reading it back); true when written.
    // Waits for the pages queued before it.
    bool writeGenerated(const QString& path, const QByteArray& bytes);
    // bytesDigest: the MD5 of bytes when known (made on another thread).
    bool writeGeneratedNow(const QString& path, const QByteArray& bytes, const QByteArray& bytesDigest = {});
    void startPageWriter();
    // Hands a page to the page writer (written at once without one); raises a failure of an earlier page.
    void queuePage(const QString& path, const QString& text, PageFinish finish = {});
    void queuePage(const QString& path, const QByteArray& bytes, const QByteArray& digest);
    // Waits until every queued page is written; raises the first failure.
    void finishPageWrites();
    void copyGenerated(const QString& source, const QString& dest);
    void loadFileDigests();
    void saveFileDigests();
    void cleanOutput();
    SqlRows runSingleRow(const QString& sql) const;
    void openCategories();
    // Whether a picture source is a file, asked of the disk once per build:
    // a property's pictures are looked at by its page and by each list page.
    bool sourceIsFile(const QString& path);

    WebDesign& design_;
    DbConnection* dbc_;
    QString output_;
    std::unique_ptr<DbConnection> ownDb_;   // a page maker's (before the tree whose statements use it)
    std::unique_ptr<TWebCategories> categories_;
    // The logo is decoded, and the picture code loaded, only when the first
    // picture must be made: an unchanged rebuild does neither.
    QString webLogoDigest_;   // the logo by content (empty: none): a design unpacked elsewhere keeps its pictures
    std::shared_ptr<const SitePictureLogo> webLogo_;
    bool webLogoLoaded_ = false;
    std::shared_ptr<void> keptPictureBuffers_;   // from the first picture made to the end of the build
    std::vector<ImageJob> jobs_;
    // Pictures of listing pages wait for the property page that uses the same
    // source, so that the source is decoded once for all its boxes.
    std::vector<ImageJob> deferred_;
    bool deferPictures_ = false;
    void flushWebImages(bool all);
    QSize decodeBox() const;
    QSet<QString> queuedDests_;
    using ManifestEntry = PictureManifestEntry;   // keys as read are views into manifestBytes_
    QByteArray manifestBytes_;
    PictureManifest manifest_;   // written sorted by name
    bool manifestLoaded_ = false;
    // The list as read, while writing it out again would give the same bytes:
    // it was in the form it is written in and no entry was added, changed or taken out.
    bool manifestAsRead_ = false;
    QByteArray manifestIdentity_;    // the file as known to hold manifest_ (unread: as the page list vouches for it)
    bool manifestVouched_ = false;   // the page list vouches for the manifest file as it is
    QByteArray agencyLogoEntry_;          // this build's manifest line of the agency logo (empty: none)
    QByteArray vouchedAgencyLogoEntry_;   // the one the page list vouches for
    void setManifestEntry(const QString& dest, const QString& key);
    int decoded_ = 0;
    std::atomic<int> written_{0};   // the page writer counts its pages too
    Utf8Names generated_;   // each name once, relative to the output folder
    struct FileDigest {
        QByteArray digest;
        qint64 size = -1;
        qint64 modified = -1;   // nanoseconds
    };
    QHash<QString, FileDigest> digests_;
    bool digestsAsRead_ = false;    // the list was in the form it is written in
    bool digestsChanged_ = false;   // an entry was added or set since (by the page writer too, before it finishes)
    QSet<QString> folders_;   // made (or found) by this build
    QHash<QString, bool> sourceIsFile_;
    struct FolderListing {
        int asked = 0;
        bool read = false, failed = false;
        QHash<QString, unsigned char> types;   // name -> d_type
    };
    QHash<QString, FolderListing> folderListings_;
    // Pages whose inputs are unchanged since the build that made them are not
    // made again: the build records, per page, a digest of what went into it
    // (its rows, the design, its category and neighbours) and the pictures it
    // shows with the state of their sources (see UnchangedPages.cpp).
    struct PageRecord {
        QByteArray digest;
        bool pictures = false;         // made by a build that made its pictures
        // Shared, not copied, when a page is kept.
        QList<qint32> dests;     // its pictures, relative to the output folder (record names)
        QList<qint32> sources;   // every picture source it looked at (record names)
        // Its file as found at the start of this build (size -3: not looked at).
        mutable qint64 fileSize = -3, fileModified = -3;
    };
    struct SourceState {
        qint64 size = -1, modified = -1;   // -1: not a file
        bool operator==(const SourceState&) const = default;
    };
    static constexpr qint64 HtmlOnlyFile = -4;   // a file, as an HTML-only build found it (size and time unread)
    QByteArray designDigest() const;
    QByteArray propertyPageDigest(const QString& path);
    QByteArray categoryPageDigest(int page, const QString& path);
    // The half of a list page's digest that comes from the tree (standing at the page's first property) and the design.
    QByteArray categoryPageTree(int page);
    // The half of a property page's digest that comes from the tree (standing at the page) and the design.
    QByteArray propertyPageTree(const TWebCategories& tree) const;
    // The parts of propertyPageTree that stay the same from page to page, by category.
    struct TreeDigestCache {
        QString id, parentID, name, prefix, headline, introduction, imagesFolder;
        bool searchPagesDone = false, isSearch = false;
        int level = 0, propertyCount = 0, totalPropertyCount = 0;
        QByteArray design, head, tail;
        int page = -1;
        QString url;
        quint64 used = 0;
    };
    mutable std::array<TreeDigestCache, 2> treeCache_;
    mutable quint64 treeCacheUses_ = 0;
    // The page's recorded digest when the database is the one it was made
    // from and its tree half is this one; else empty.
    QByteArray recordedDigest(const QString& path, const QByteArray& tree) const;
    // A page's digest from its tree half and the digest of its rows: the
    // record's as above, or read.
    QByteArray pageRows(const QString& path, const QByteArray& tree, const std::function<QByteArray()>& read);
    // The property database as this build finds it, empty when it cannot be
    // told unchanged from that (see UnchangedPages.cpp).
    QByteArray databaseState() const;
    QByteArray previousDatabase_;   // as the records were made from it
    QByteArray recordedDatabase_;   // as this build's records are made from it, if unchanged during the build
    bool rowsAsRecorded_ = false;
    // True when the page is left as it is; its file and pictures are then kept.
    bool skipUnchangedPage(const QString& path, const QByteArray& digest);
    void noteGeneratedRelative(const QString& relative);
    void noteGeneratedRelative(QByteArrayView relative);   // UTF-8
    void beginPageRecord();
    void endPageRecord(const QString& path, const QByteArray& digest);
    // The path relative to the output folder (cleaned).
    QString outputRelative(const QString& path) const;
    // The record name of a source or destination: each is held once and
    // records hold indexes, so that a page costs a few integers.
    qint32 recordName(const QString& name);
    const SourceState& sourceState(qint32 name);
    bool outputFileExists(QByteArrayView relative);   // UTF-8
    void loadPageRecords();
    void savePageRecords();
    // The identity of the list as written (or left as read); empty when it could not be.
    QByteArray writePageRecords();
    QByteArray pageListRead_;   // the identity of the list read whole
    // A build's word that every picture of the pages in its page list is in
    // its manifest, both files named by identity; kept in the user's cache.
    struct PictureVouch {
        QByteArray pageList, manifest, agencyLogo;
        QByteArray bytes;   // as read
    };
    QString pictureVouchFile() const;
    PictureVouch readPictureVouch() const;
    void savePictureVouch(const PictureVouch& vouch);
    QByteArray vouchRead_;
    bool skipPages_ = false;
    QByteArray designDigest_;
    QString outputRoot_;   // the output folder cleaned, without the last "/"
    QHash<QString, PageRecord> previousPages_, pages_;
    Utf8Names recordNames_;
    bool recordsAsRead_ = false;   // the last build's list was read whole
    std::vector<SourceState> sourceStates_;      // this build's, by record name; size -3: not asked yet
    std::vector<SourceState> previousSources_;   // as the last build found them; size -2: not a source
    QByteArray statFolder_;                      // sources are asked of their folder, opened once
    int statFolderFd_ = -1;
    struct OutputListing {
        QByteArray folder;   // UTF-8, relative to the output folder
        Utf8Names names;     // its files
    };
    std::deque<OutputListing> outputListings_;   // a few folders
    OutputListing* lastListing_ = nullptr;       // the folder asked last
    // What a rebuild of the last build's pages will ask of the disk (its
    // sources' states, its pages' files, its pictures' folders: thousands of
    // system calls) is asked on a few threads as the build starts, and taken
    // at the first question.
    struct Lookahead;
    std::shared_ptr<Lookahead> lookahead_;   // shared: its type is known only where it is made
    int lookaheadThreadCount() const;
    void startLookahead();
    void takeLookahead();
    // The digest list as loaded: read on this thread while the page writer adds to its own.
    QHash<QString, FileDigest> previousDigests_;
    bool recording_ = false;
    std::vector<qint32> recordSources_, recordDests_;
    int madePages_ = 0;
    // Last, so that it is stopped (its queue written) before the rest goes.
    class PageWriter;
    std::shared_ptr<PageWriter> pageWriter_;
};
