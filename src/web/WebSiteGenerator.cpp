/*
 * Builds a web site, or a quick view of chosen properties, from a design and a property database.
 * A build checks the options, opens the categories, fills the parts of the templates that are the
 * same on every page, and then makes the pages category by category. Pages go through SaveWebPage,
 * which queues them and notes their names; cleanOutput later compares those names with the list of
 * the build before and deletes what is no longer made. BuildEnd ties the closing work to the scope
 * of the build, so it also runs after an exception.
 */
#include "WebSiteGenerator.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "GraphicFx.h"
#include "HTMLUtils.h"
#include "HeapKept.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "PropertyImages.h"
#include "QVStrings.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "VornException.h"
#include "WebCategories.h"
#include "WebDesign.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <cmath>
#include <optional>
#include <iconv.h>
#include <unistd.h>

namespace {

// Holds the running flag for the scope of a build, so an exception cannot leave it set and block
// later builds.
struct BuildMark {
    BuildMark() { SetWebBuildRunning(true); }
    ~BuildMark() { SetWebBuildRunning(false); }
};

QString cut(const QString& text, int length)
{
    return text.left(length);
}

QString alignWord(int value)
{
    switch (value) {
    case 2: return QStringLiteral("center");
    case 3: return QStringLiteral("right");
    default: return QStringLiteral("left");
    }
}

// The value is not escaped here, so callers pass fixed words, numbers or text already escaped.
QString attr(const char* name, const QString& value)
{
    return QLatin1String(name) + QStringLiteral("=\"") + value + QLatin1Char('"');
}

QString cellAlign(int value)
{
    // A value outside 1 to 3 gives an empty text, so the tag it replaces vanishes and the cell has
    // no align attribute; 2 gives align="center".
    if (value >= 1 && value <= 3)
        return attr("align", alignWord(value));
    return QString();
}

} // namespace

QString WebBuildCancelledMessage()
{
    return QStringLiteral("Creating web pages cancelled by user.");
}

QString EncodeCurrencySymbols(const QString& text)
{
    // Looked for first: most pages hold neither, and the search is much faster than the replace's walk.
    QString out = text;
    if (out.contains(QChar(0x20AC)))
        out.replace(QChar(0x20AC), QStringLiteral("&euro;"));
    if (out.contains(QChar(0x00A3)))
        out.replace(QChar(0x00A3), QStringLiteral("&pound;"));
    return out;
}

// Encodes one code point at a time so that a character the charset lacks can become a numeric
// reference without losing the rest of the page. An empty charset, "utf-8" and a charset iconv
// does not know give UTF-8.
QByteArray EncodeWebPage(const QString& text, const QString& charset)
{
    if (charset == QLatin1String("utf-8") || charset.isEmpty())
        return text.toUtf8();
    iconv_t cd = iconv_open(charset.toLatin1().constData(), "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text.toUtf8();
    QByteArray out;
    out.reserve(text.size());
    const QList<uint> codes = text.toUcs4();
    for (uint code : codes) {
        // Plain ASCII skips iconv, which holds for charsets that contain ASCII unchanged.
        if (code < 0x80) {
            out.append(static_cast<char>(code));
            continue;
        }
        // The code point is laid out low byte first to match "UTF-32LE": 0x20AC becomes AC 20 00
        // 00.
        char in[4] = {char(code & 0xFF), char((code >> 8) & 0xFF), char((code >> 16) & 0xFF), char(code >> 24)};
        char buf[16];
        char* inp = in;
        size_t inLeft = 4;
        char* outp = buf;
        size_t outLeft = sizeof buf;
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) {
            // Puts the converter back in its initial state, so a failed character does not affect
            // the next. The character itself is written in decimal, 0x20AC as &#8364;.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out += "&#" + QByteArray::number(code) + ';';
        } else {
            // outLeft is what remains unused of the 16 bytes: if 14 are left, 2 were written and
            // are appended.
            out.append(buf, static_cast<qsizetype>(sizeof buf - outLeft));
        }
    }
    iconv_close(cd);
    return out;
}

void SaveWebPage(const QString& fileName, const QString& text, const QString& charset)
{
    // The currency symbols become entities before the encoding, so they reach the encoder as plain
    // ASCII and come out the same in every charset that contains ASCII.
    SaveGeneratedFile(fileName, EncodeWebPage(EncodeCurrencySymbols(text), charset));
}

QString ReplaceFieldTagsOnce(const QString& text, const QString& name,
                             const std::function<QString(const QString& column)>& valueOf)
{
    // "{property Field=Caption}": the argument reader wants the value ended by a blank.
    // Pages repeat the same few tags: each is read once per thread.
    return ReplaceFieldTags(text, name, valueOf, [](const QString& tag) {
        // One table per thread needs no lock, though pages may be made on several threads.
        thread_local QHash<QString, QString> known;
        const auto found = known.constFind(tag);
        if (found != known.constEnd())
            return found.value();
        QString spaced = tag;
        // Turns "{property Field=Caption}" into "{property Field=Caption }". A tag that already
        // has white space before its brace stays as it is.
        if (spaced.size() >= 2 && !spaced[spaced.size() - 2].isSpace())
            spaced.insert(spaced.size() - 1, QLatin1Char(' '));
        // Bounds the memory in a long-lived thread: the table starts afresh once it holds 4096
        // tags.
        if (known.size() >= 4096)
            known.clear();
        // Stored under the tag as written, not the spaced form, since that is what the next lookup
        // asks for.
        return known.insert(tag, GetTagArgument(spaced, QStringLiteral("Field"))).value();
    });
}

// Ends a build on every exit path: the logo and the tree are released.
struct TWebSiteGenerator::BuildEnd {
    TWebSiteGenerator* g;
    // Every picture decodes into and fits through buffers of about the same
    // sizes: they are reused instead of being faulted in afresh each time.
    // Not for pages alone, whose small strings gain nothing from it and whose
    // build the trim after would lengthen by a tenth.
    // (The picture buffers are kept from the first picture made: see runImageJobs.)
    std::optional<HeapKeptWhileWorking> keepHeap;
    explicit BuildEnd(TWebSiteGenerator* generator) : g(generator)
    {
        if (!g->HTMLOnly)
            keepHeap.emplace();
    }
    ~BuildEnd()
    {
        try {
            // An exception must not leave a destructor: during the unwinding of another one it
            // would end the program. The categories are released afterwards even if this fails.
            g->FinishWebsiteBuild();
        } catch (...) {
        }
        g->categories_.reset();
    }
};

namespace {

// The logo as stored now when the build reads the program's database: another
// copy may have loaded a new one since this copy wrote its file.
QString agencyLogoNow(DbConnection& propertyDb)
{
    // The addresses are compared, so a generator working on another connection takes the logo path
    // from the settings instead.
    if (DataMod && DataMod->Connected() && &DataMod->DatabaseProperties() == &propertyDb) {
        try {
            return CurrentAgencyLogoFile(*DataMod);
        } catch (const std::exception&) {
            // Busy or unwritable: the file as this copy has it.
        }
    }
    return DefaultWebGeneratorPaths().agencyLogo;
}

} // namespace

// The design and the connection are kept by reference and pointer, so both must outlive the
// generator. output_ ends with a slash from here on, because the other methods append file names
// to it directly.
TWebSiteGenerator::TWebSiteGenerator(WebDesign& design, DbConnection& propertyDb, const QString& outputFolder)
    : NoImageFile(DefaultWebGeneratorPaths().noImage),
      NoImageThumbnailFile(DefaultWebGeneratorPaths().noImageThumbnail),
      SystemPublishingFolder(WebPublishingSystemFolder()),
      PropertyImagesFolder(DefaultWebGeneratorPaths().propertyImages),
      AgencyLogoFile(agencyLogoNow(propertyDb)),
      design_(design),
      dbc_(&propertyDb),
      output_(IncludeTrailingSlash(QDir::fromNativeSeparators(outputFolder)))
{
}

TWebSiteGenerator::~TWebSiteGenerator() = default;

void TWebSiteGenerator::openCategories()
{
    QString folder = output_;
    // Takes off the slash the constructor ensured: "/srv/site/" is passed on as "/srv/site".
    folder.chop(1);
    categories_ = std::make_unique<TWebCategories>(design_, *dbc_, folder);
    categories_->CategoriesFileName = CategoriesFileName;
}

// Returns false when the user declines to go on. The default button of both questions is the one
// that stops the build.
bool TWebSiteGenerator::CheckWebsiteOptions()
{
    const TWebDesignOptions& o = design_.Options;
    if (!o.WebSearchAdd && (design_.navigation(Navigation_Category_Search).selected ||
                            design_.navigation(Navigation_Property_Search).selected)) {
        const PromptButton answer = AskQuestion(
            QStringLiteral("You have selected the category or property search navigation item, but it will not function "
                           "with \"Add Search\" switched off. Switch on the \"Add search\" option in the Web Design "
                           "Editor window or unselect the Search navigation item.\r\n\r\n Proceed creating the website?"),
            PromptYes | PromptNo, PromptNo, PromptKind::Warning);
        if (answer != PromptYes)
            return false;
    }
    // A reference, so the upgrade to XHTML further down changes the template in the design itself
    // and the pages are made from it.
    QString& property = design_.Templates[PropertyTemplate];
    if (o.GenerateFullSizeImages && !HasXhtmlDoctype(property)) {
        const PromptButton answer = AskQuestion(
            QStringLiteral("You have selected to link thumbnails to full size images on the property pages. This feature "
                           "only works if the HTML pages have a XHTML document type.  Do want to upgrade the properties "
                           "template to XHTML?"),
            PromptOk | PromptCancel, PromptCancel, PromptKind::Warning);
        if (answer != PromptOk)
            return false;
        property = EnsureXhtmlDoctype(property);
    }
    return true;
}

// Returns false when the user declines at the option check and true after a full build, but also
// when there is no category to build. Refusals and failures come as exceptions.
bool TWebSiteGenerator::CreateWebsite(bool htmlOnly)
{
    if (PublishRunActive())
        throw VornException(QStringLiteral("Unable to create web pages while the web site is being published. "
                                           "Wait until publishing has finished."));
    if (WebBuildRunning())
        throw VornException(QStringLiteral("Unable to create web pages. Another build is running."));
    // Another copy's build or publish of this folder would mix its files and
    // bookkeeping with this build's.
    SiteFolderLock folderLock;
    const QString folder = QDir::cleanPath(output_);
    // The folder is created first, because a folder that does not exist cannot be locked and
    // tryLock would let the build go on without a lock. If it cannot be created, the lock is not
    // attempted.
    if (folder.size() > 1 && QDir().mkpath(folder) && !folderLock.tryLock(folder))
        throw VornException(SiteFolderBusyMessage(QStringLiteral("create web pages"), folder));
    // Set only after the checks above, as a refused call would otherwise clear the flag of the
    // running build on its way out. Declared after the lock, so the flag is cleared before the
    // folder is released.
    BuildMark mark;
    // Loaded before the option check, which reads the property template and may upgrade it;
    // loading afterwards would undo the upgrade.
    if (LoadDesignTemplates)
        LoadTemplates(design_);
    if (!CheckWebsiteOptions())
        return false;
    HTMLOnly = htmlOnly;
    // Before anything is read from the database.
    const QByteArray database = databaseState();
    openCategories();
    // Kept beside the pages: a rebuild with the same categories file does not unpack it again.
    categories_->LoadFromDatabaseKeeping(output_ + QStringLiteral(".vorn_categories"));
    // Added before the count is tested, so the search category is taken into account there.
    if (design_.Options.WebSearchAdd)
        categories_->AddSearchCategory();
    if (categories_->Count() == 0) {
        // Released by hand, because the guard that does it for other exits is declared only below.
        categories_.reset();
        return true;
    }
    // From here every exit, by return or exception, runs FinishWebsiteBuild and then releases the
    // categories.
    const BuildEnd finish(this);
    PrepareWebsiteBuild();
    skipPages_ = true;
    loadPageRecords();
    generated_.clear();
    // About as many as the last build made (its pages and pictures), without growing on the way.
    generated_.reserve(digests_.size() + recordNames_.size() + 16, (digests_.size() + recordNames_.size()) * 32);
    // An empty state never counts as a match, so two unknown states are not mistaken for an
    // unchanged database.
    rowsAsRecorded_ = !database.isEmpty() && database == previousDatabase_;
    // Stays empty until the state has been compared again after the last page, so a build that
    // breaks off or overlaps a change does not claim this database state.
    recordedDatabase_.clear();
    if (Progress)
        Progress(0, QStringLiteral("Building static templates"));
    PrepareStaticTemplates();
    CreateStyleSheets();
    CopySlimboxFiles();
    designDigest_ = designDigest();
    const int count = categories_->Count();
    // The category and property pages are written while the next is made.
    startPageWriter();
    for (categories_->First(); !categories_->Eof(); categories_->Next()) {
        TWebCategory* c = categories_->Current();
        // The index out of count becomes a percentage: 1 of 4 gives 25. The text is cut to 61
        // characters, long category names included.
        if (Progress)
            Progress(mulDivRound(categories_->CurrentIndex, 100, count), cut(QStringLiteral("Generating ") + c->Name, 61));
        // The search category gets its own set of pages, rows, data and scripts. Its property
        // pages come last and separately, while an ordinary category makes them together with its
        // own pages.
        if (c->IsSearch) {
            CreateSearchPages();
            c->SearchPagesDone = true;
            CreateSearchPropertyRows();
            CreateSearchData();
            CopySearchScripts();
            CreatePropertyPages();
        } else {
            createCategoryAndPropertyPages();
        }
        flushWebImages(true);
    }
    FlushWebImages();
    // Pages and pictures are finished before the database is compared and the records are saved.
    // An exception up to here skips the saving and cleanOutput, so no old page is deleted on the
    // word of an incomplete build.
    finishPageWrites();
    pageWriter_.reset();
    // The rows of every page are the database's as it was at the start only
    // when nothing was committed meanwhile.
    if (!database.isEmpty() && databaseState() == database)
        recordedDatabase_ = database;
    saveManifest();
    saveFileDigests();
    savePageRecords();
    cleanOutput();
    if (Progress)
        Progress(100, QStringLiteral("Finalizing"));
    return true;
}

// Returns the path of the page to show, or an empty text when no IDs are given or the single
// property is not found. It goes through the same preparation as a site build, but with one
// category made up here instead of those in the database.
QString TWebSiteGenerator::CreateQuickView(const QList<int>& propertyIDs, bool singleProperty)
{
    if (propertyIDs.isEmpty())
        return QString();
    // Refused only when the output is the site's own folder; a quick view written elsewhere may go
    // on during publishing.
    if (PublishRunActive() && QDir::cleanPath(output_) == QDir::cleanPath(DefaultWebGeneratorPaths().siteOutput))
        throw VornException(QStringLiteral("Unable to create web pages while the web site is being published. "
                                           "Wait until publishing has finished."));
    HTMLOnly = false;
    // CreateWebsite sets this to true, so it is set back here in case the same generator is used
    // for both.
    skipPages_ = false;
    if (LoadDesignTemplates)
        LoadTemplates(design_);
    openCategories();
    const BuildEnd finish(this);
    PrepareWebsiteBuild();
    PrepareStaticTemplates();
    auto category = std::make_unique<TWebCategory>();
    category->Name = QStringLiteral("Quick View");
    category->ID = QStringLiteral("1");
    category->FileNamePrefix = QStringLiteral("quickview");
    category->ImagesFolder = QStringLiteral("images/");
    // Ordered as the list is, so that the gallery shows the display order.
    QString order;
    // IDs 7 and 3 give "WHEN 7 THEN 0 WHEN 3 THEN 1", so 7 is sorted first. The IN list alone sets
    // no order.
    for (int i = 0; i < propertyIDs.size(); ++i)
        order += QStringLiteral(" WHEN %1 THEN %2").arg(propertyIDs[i]).arg(i);
    category->Query = QStringLiteral("SELECT PropertyID FROM Properties WHERE PropertyID IN (")
        + JoinIntegers(propertyIDs, false) + QStringLiteral(") ORDER BY CASE PropertyID") + order
        + QStringLiteral(" END");
    category->LoadPropertyIDs(*dbc_);
    // The category now belongs to categories_ and the local pointer is empty. The returned pointer
    // is good until the guard above releases the categories, so the page paths are worked out
    // before the return.
    TWebCategory* added = categories_->AddCategory(std::move(category));
    CreateStyleSheets();
    CopySlimboxFiles();
    categories_->First();
    QString pageFile;
    if (singleProperty) {
        // The property page is made for the current property, so the list is opened and placed on
        // its first row beforehand.
        categories_->OpenProperties();
        categories_->FirstProperty();
        if (categories_->PropertiesEOF())
            return QString();
        CreatePropertyPage();
        pageFile = categories_->PropertyPagePath(added, QString::number(propertyIDs.first()));
    } else {
        CreateCategoryPages();
        CreatePropertyPages();
        pageFile = categories_->CategoryPagePath(added, 1);
    }
    // cleanOutput is not called for a quick view, so files from earlier ones stay in the folder
    // and the list of generated files is not rewritten.
    FlushWebImages();
    saveManifest();
    saveFileDigests();
    return pageFile;
}

// Forgets what an earlier build with this generator has gathered about files, folders and the
// logo, as these may have changed on disk since. Both kinds of build call it before they prepare
// the templates.
void TWebSiteGenerator::PrepareWebsiteBuild()
{
    webLogo_.reset();
    webLogoLoaded_ = false;
    const TWebDesignOptions& o = design_.Options;
    webLogoDigest_.clear();
    // The digest stays empty for an HTML-only build, with the logo option off, and when the logo
    // file does not exist.
    if (!HTMLOnly && o.WebImagesAddLogo && QFileInfo(o.WebImagesLogoFileName).isFile())
        webLogoDigest_ = MD5OfFile(o.WebImagesLogoFileName);
    // Compared exactly: every other encoding, including "ISO-8859-1" in capitals, switches named
    // entities off.
    design_.Templates.NamedEntitiesOutput = o.HTMLEncoding == QLatin1String("iso-8859-1");
    sourceIsFile_.clear();
    folderListings_.clear();
    manifest_.clear();
    manifestBytes_.clear();
    manifestLoaded_ = false;
    manifestAsRead_ = false;
    manifestIdentity_.clear();
    manifestVouched_ = false;
    agencyLogoEntry_.clear();
    vouchedAgencyLogoEntry_.clear();
    decoded_ = 0;
    loadFileDigests();
    RemoveLeftoverWrites(output_);
}

void TWebSiteGenerator::NoteGenerated(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    // The slash at the end keeps a sibling folder out: "/srv/site2/a.html" does not start with
    // "/srv/site/". A path below the root is stored relative to it, "/srv/site/images/a.jpg" as
    // "images/a.jpg".
    const QString root = QDir::cleanPath(output_) + QLatin1Char('/');
    if (clean.startsWith(root))
        generated_.insert(QStringView(clean).mid(root.size()));
}

// Deletes files that the list of the build before names and this build did not make. Files that
// were never listed, such as those a user put there, are not touched. It needs generated_ to be
// complete, so it runs after the last page and picture.
void TWebSiteGenerator::cleanOutput()
{
    const QString listFile = output_ + QStringLiteral(".vorn_generated");
    QByteArray bytes;
    ReadWholeFile(listFile, bytes);
    // The list as it is written (sorted, each name once, every line ended)
    // naming exactly what this build made: nothing to take out, nothing to
    // write. Checked a line at a time in place.
    if (!generated_.isEmpty() && bytes.endsWith('\n') && QByteArrayView(bytes).isValidUtf8()) {
        bool same = true;
        qsizetype lines = 0;
        QByteArrayView last;
        for (qsizetype at = 0; at < bytes.size() && same; ++lines) {
            const qsizetype end = bytes.indexOf('\n', at);
            const QByteArrayView name(bytes.constData() + at, end - at);
            // Strictly rising names rule out duplicates. If each line is also in generated_ and
            // the number of lines equals its size, the two sets are equal. The UTF-16 comparison
            // matches the order in which sort() below puts QStrings.
            same = !name.isEmpty() && (lines == 0 || Utf8LessAsUtf16(last, name)) && generated_.contains(name);
            last = name;
            at = end + 1;
        }
        if (same && lines == generated_.size())
            return;
    }
    const QStringList previous = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QSet<QString> keep;
    keep.reserve(generated_.size());
    for (qsizetype i = 0; i < generated_.size(); ++i)
        keep.insert(generated_.string(i));
    for (const QString& relative : previous) {
        if (keep.contains(relative))
            continue;
        // Pictures are not written by an HTML-only build but still belong to the site.
        const bool picture = relative.startsWith(QLatin1String("images/")) || relative.startsWith(QLatin1String("thumbnails/"));
        if (HTMLOnly && picture) {
            // Kept in the list as well as on disk, so that a later full build can still remove the
            // picture once it is no longer made.
            keep.insert(relative);
            continue;
        }
        const QString path = QDir::cleanPath(output_ + relative);
        // The names come from a file on disk, so one that contains ".." or leads outside the
        // output folder is never deleted. It is not kept either and drops out of the new list.
        if (relative.contains(QLatin1String("..")) || !path.startsWith(QDir::cleanPath(output_) + QLatin1Char('/')))
            continue;
        // isFile follows links, hence the second test: a symbolic link stays in place.
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
            QFile::remove(path);
    }
    QStringList names(keep.begin(), keep.end());
    // Sorting gives the form the quick comparison at the start of the next clean-up expects.
    names.sort();
    try {
        SaveGeneratedFile(listFile, names.join(QLatin1Char('\n')).toUtf8() + '\n');
    } catch (const VornException&) {
        // Without the list the next build only leaves old pages in place.
    }
}

// Called by BuildEnd after success and failure alike, so each step has to cope with things that
// were never started or are already gone. After a complete site build the page writer has been
// released before.
void TWebSiteGenerator::FinishWebsiteBuild()
{
    // Pages already made are written whatever ended the build.
    pageWriter_.reset();
    lookahead_.reset();
    recording_ = false;
    // 0 is a valid descriptor and -1 stands for none, so a second call closes nothing.
    if (statFolderFd_ >= 0)
        ::close(statFolderFd_);
    statFolderFd_ = -1;
    statFolder_.clear();
    webLogo_.reset();
    webLogoLoaded_ = false;
    // Comes before the buffers and queues are emptied, as they must not go while picture work
    // still uses them.
    stopPictures();
    keptPictureBuffers_.reset();
    jobs_.clear();
    deferred_.clear();
    deferPictures_ = false;
    queuedDests_.clear();
}

// The tag check comes last because it searches the prepared templates the other two make.
void TWebSiteGenerator::PrepareStaticTemplates()
{
    PrepareCategoryTemplates();
    PreparePropertyTemplates();
    CheckNavigationTags();
}

// Fills everything that is the same on every category page once, and leaves the tags that differ
// per page. The custom HTML goes in first, so agency and branch tags inside it are filled as well.
void TWebSiteGenerator::PrepareCategoryTemplates()
{
    const TWebDesignOptions& o = design_.Options;
    TWebTemplates& t = design_.Templates;
    QString text = t[CategoryTemplate];
    text = ReplaceTextAll(text, QStringLiteral("{category.custom.top}"), o.WebCategoryCustomHTMLTop);
    text = ReplaceTextAll(text, QStringLiteral("{category.custom.bottom}"), o.WebCategoryCustomHTMLBottom);
    text = ReplaceAgencyTags(text, o.WebCategoryAddAgencyInfo, o.WebCategoryAddDisclaimer);
    text = ReplaceMainBranchTags(text, o.WebCategoryAddMainBranchInfo);
    // The footer carries the align tag itself, so it has to be added before that tag is replaced;
    // the other way round the tag would stay in the page.
    text = AddGeneratedByFooter(text, QStringLiteral("{category.align}"));
    text = ReplaceTextAll(text, QStringLiteral("{category.align}"), alignWord(o.WebCategoryPageAlign));
    t.PreparedCategoryTemplate = text;

    auto tablePiece = [](QString piece, const QString& cls, int border, const QString& width, const QString& padding,
                         const QString& spacing) {
        piece = ReplaceTextAll(piece, QStringLiteral("{class}"), attr("class", cls));
        // A border of 0 or less is written as border="0", while a positive width writes no
        // attribute at all.
        piece = ReplaceTextAll(piece, QStringLiteral("{border}"), border <= 0 ? attr("border", QStringLiteral("0")) : QString());
        // The width is the user's text, so it is escaped, and a blank one drops the attribute. The
        // other values are numbers or fixed words.
        piece = ReplaceTextAll(piece, QStringLiteral("{width}"),
                                     width.trimmed().isEmpty() ? QString() : attr("width", width.toHtmlEscaped()));
        piece = ReplaceTextAll(piece, QStringLiteral("{cellpadding}"), attr("cellpadding", padding));
        piece = ReplaceTextAll(piece, QStringLiteral("{cellspacing}"), attr("cellspacing", spacing));
        return piece;
    };
    t.PreparedPropertiesTableBegin =
        tablePiece(t[CategoryPropertyTableBegin], QStringLiteral("properties_table"), o.PropertyTableBorderWidth,
                   o.PropertyTableWidth, QString::number(o.PropertyTableCellPadding),
                   QString::number(o.PropertyTableCellSpacing));
    auto cell = [&](QString piece) {
        piece = ReplaceTextAll(piece, QStringLiteral("{class}"), attr("class", QStringLiteral("properties_table_cell")));
        return ReplaceTextAll(piece, QStringLiteral("{align}"), cellAlign(o.PropertyTableCellAlign));
    };
    t.PreparedPropertyCellBegin = cell(t[CategoryPropertyCellBegin]);
    t.PreparedHeaderCellBegin = cell(t[CategoryPropertyHeaderCellBegin]);
    t.PreparedImagesTableBegin = tablePiece(t[PropertyImageTableBegin], QStringLiteral("images_table"),
                                            o.ImageTableBorderWidth, o.ImageTableWidth,
                                            QString::number(o.ImageTableCellPadding), QStringLiteral("0"));
}

// Works as the category version does and depends on the same order: custom HTML before the agency
// and branch tags, the footer before its align tag.
void TWebSiteGenerator::PreparePropertyTemplates()
{
    const TWebDesignOptions& o = design_.Options;
    TWebTemplates& t = design_.Templates;
    QString text = t[PropertyTemplate];
    // The whole block goes when navigation is off, and CheckNavigationTags then skips the property
    // page tags.
    if (!o.PropertyAddNavigation)
        text = RemoveTemplateBlock(text, QStringLiteral("Navigation"));
    text = ReplaceTextAll(text, QStringLiteral("{property.custom.top}"), o.WebPropertyCustomHTMLTop);
    text = ReplaceTextAll(text, QStringLiteral("{property.custom.bottom}"), o.WebPropertyCustomHTMLBottom);
    text = ReplaceAgencyTags(text, o.WebPropertyAddAgencyInfo, o.WebPropertyAddDisclaimer);
    text = ReplaceMainBranchTags(text, o.WebPropertyAddMainBranchInfo);
    text = AddGeneratedByFooter(text, QStringLiteral("{property.align}"));
    text = ReplaceTextAll(text, QStringLiteral("{property.align}"), alignWord(o.WebPropertyPageAlign));
    t.PreparedPropertyTemplate = text;
    // The images table piece is made with the category pieces above.
}

// Asks about each selected navigation or search item whose tag is missing from its template. Yes
// leaves the item out and goes on to the next; any other answer raises an exception, which ends
// the build before any page is made.
void TWebSiteGenerator::CheckNavigationTags()
{
    const TWebTemplates& t = design_.Templates;
    auto check = [&](const QString& text, TWebNavigationIndex index, const QString& tag) {
        const TNavigationItem& item = design_.navigation(index);
        if (!item.selected || text.contains(tag, Qt::CaseInsensitive))
            return;
        const PromptButton answer = AskQuestion(
            QStringLiteral("Unable to add the \"") + item.text_label + QStringLiteral("\" navigation item. The required tag \"")
                + tag + QStringLiteral("\" could not be found. Switch off the navigation option or add the tag to your "
                                       "templates. Proceed?"),
            PromptYes | PromptNo, PromptNo, PromptKind::Warning);
        if (answer != PromptYes)
            throw VornException(QStringLiteral("Tag \"") + tag + QStringLiteral("\" not found."));
    };
    // The order is tied to the enum: position i belongs to Navigation_Category_Search + i, so
    // "first" at position 3 is that value plus 3. A change in either order would check the wrong
    // tag.
    const char* names[] = {"search", "home", "topcategory", "first", "previous", "next", "last"};
    for (int i = 0; i < 7; ++i)
        check(t.PreparedCategoryTemplate, static_cast<TWebNavigationIndex>(Navigation_Category_Search + i),
              QStringLiteral("{category.navigation.%1}").arg(QLatin1String(names[i])));
    check(t.PreparedCategoryTemplate, Navigation_Category_Bar, QStringLiteral("{category.crumbtrail}"));
    if (design_.Options.PropertyAddNavigation) {
        // Listed one by one in the order of names above, as both arrays are read with the same
        // index.
        const TWebNavigationIndex items[] = {Navigation_Property_Search, Navigation_Property_Home,
                                             Navigation_Property_TopCategory, Navigation_Property_First,
                                             Navigation_Property_Previous, Navigation_Property_Next,
                                             Navigation_Property_Last};
        for (int i = 0; i < 7; ++i)
            check(t.PreparedPropertyTemplate, items[i],
                  QStringLiteral("{property.navigation.%1}").arg(QLatin1String(names[i])));
        check(t.PreparedPropertyTemplate, Navigation_Property_Category, QStringLiteral("{property.navigation.category}"));
        check(t.PreparedPropertyTemplate, Navigation_Property_Bar, QStringLiteral("{property.crumbtrail}"));
    }
    if (design_.Options.WebSearchAdd) {
        for (int i = 0; i < design_.WebSearchItems.Count(); ++i) {
            const TWebSearchItem& item = design_.WebSearchItems.GetItem(i);
            const QString tag = QStringLiteral("{search.") + item.Name + QStringLiteral(".field}");
            // An item that is not selected needs no tag, and upper or lower case in the template
            // makes no difference.
            if (!item.Selected || t[::SearchForm].contains(tag, Qt::CaseInsensitive))
                continue;
            const PromptButton answer = AskQuestion(
                QStringLiteral("Unable to add the \"") + item.Caption + QStringLiteral("\" search item. The required tag \"")
                    + tag + QStringLiteral("\" could not be found. Switch off this search option or add the tag to your "
                                           "templates. Proceed?"),
                PromptYes | PromptNo, PromptNo, PromptKind::Warning);
            if (answer != PromptYes)
                throw VornException(QStringLiteral("Tag \"") + tag + QStringLiteral("\" not found."));
        }
    }
}

// Runs the whole query and then drops the rows after the first, so the result has one row or none.
// Callers still have to test for none.
SqlRows TWebSiteGenerator::runSingleRow(const QString& sql) const
{
    SqlRows rows = dbc_->select(sql);
    while (rows.rows.size() > 1)
        rows.rows.removeLast();
    return rows;
}

QString TWebSiteGenerator::AgencyLogoWebFileName() const
{
    if (AgencyLogoFile.isEmpty())
        return QString();
    // The web copy has the .png ending whatever the source is: "logo.jpg" is linked as "logo.png".
    return RemoveFileExt(QFileInfo(AgencyLogoFile).fileName()) + QStringLiteral(".png");
}

// Fills or removes the agency parts of a template. Parts that are switched off are removed as
// whole blocks, so no empty headings or markup around them remain.
QString TWebSiteGenerator::ReplaceAgencyTags(const QString& input, bool addAgencyInfo, bool addDisclaimer)
{
    QString text = input;
    const bool named = design_.Templates.NamedEntitiesOutput;
    const SqlRows r = runSingleRow(design_.Templates[AgencySQL]);
    // A missing row and a missing column both give an empty text, since the query is part of the
    // design and may lack a field. Values are trimmed and encoded for HTML.
    auto field = [&](const char* name) {
        return r.isEmpty() || r.columnIndex(QLatin1String(name)) < 0
                   ? QString()
                   : HTMLEncode(r.value(0, QLatin1String(name)).toString().trimmed(), named);
    };
    const QString name = field("Agencyname"), slogan = field("Slogan"), logo = field("LogoFileName"),
                  disclaimer = field("Disclaimer");
    const TWebDesignOptions& o = design_.Options;
    if (addAgencyInfo) {
        if (o.WebAgencyShowName)
            text = ReplaceTextAll(text, QStringLiteral("{agency.name}"), name);
        else
            text = RemoveTemplateBlock(text, QStringLiteral("AgencyName"));
        if (o.WebAgencyShowSlogan)
            text = ReplaceTextAll(text, QStringLiteral("{agency.slogan}"), slogan);
        else
            text = RemoveTemplateBlock(text, QStringLiteral("AgencySlogan"));
        QString url, image;
        // The database field decides only whether there is a logo; the name in the link comes from
        // AgencyLogoFile.
        if (!logo.isEmpty() && !AgencyLogoWebFileName().isEmpty()) {
            url = WebImagesFolderName + QLatin1Char('/') + URLEncode(AgencyLogoWebFileName());
            image = QStringLiteral("<img src=\"") + url + QStringLiteral("\" alt=\"") + name + QStringLiteral("\" />");
        }
        // Replaced even without a logo, so the two tags vanish instead of showing in the page.
        text = ReplaceTextAll(text, QStringLiteral("{agency.image.url}"), url);
        text = ReplaceTextAll(text, QStringLiteral("{agency.image}"), image);
    } else {
        text = RemoveTemplateBlock(text, QStringLiteral("Agency"));
    }
    // An empty disclaimer is treated like a disabled one, and its block is removed.
    if (addDisclaimer && !disclaimer.isEmpty())
        text = ReplaceTextAll(text, QStringLiteral("{agency.disclaimer}"), disclaimer);
    else
        text = RemoveTemplateBlock(text, QStringLiteral("Disclaimer"));
    return text;
}

QString TWebSiteGenerator::ReplaceMainBranchTags(const QString& text, bool addMainBranch)
{
    if (!addMainBranch)
        return RemoveTemplateBlock(text, QStringLiteral("MainBranch"));
    const SqlRows r = runSingleRow(design_.Templates[MainBranchSQL]);
    if (r.isEmpty())
        return text;
    return ReplaceQueryFieldTags(r, text, QStringLiteral("mainbranch"));
}

QString TWebSiteGenerator::ReplaceQueryFieldTags(const SqlRows& rows, const QString& text, const QString& tagName)
{
    // One pass: values that hold tag syntax are never scanned again.
    return ReplaceFieldTagsOnce(text, tagName, [&](const QString& column) {
        // A column the query does not return is an error in the template and is raised, while a
        // result without rows fills the tag with nothing.
        if (rows.columnIndex(column) < 0)
            throw VornException(QStringLiteral("%1 field not found in database.").arg(column), QStringLiteral("EDatabaseError"));
        return rows.isEmpty() ? QString() : rows.value(0, column).toString();
    });
}

// Puts the footer before the closing body tag, or at the end when the text has none. The align tag
// goes in unfilled, so callers replace it afterwards.
QString TWebSiteGenerator::AddGeneratedByFooter(const QString& text, const QString& alignTag) const
{
    if (!design_.Options.WebAddLinkToVornWebsite)
        return text;
    const QString footer = QStringLiteral("<br />\r\n<p align=\"") + alignTag
        + QStringLiteral("\" style=\"clear:both; font-family:verdana, arial, sans-serif; font-size:8pt\">"
                         "Web site generated by <a href=\"") + DefaultHomeLink
        + QStringLiteral("\">") + DefaultWebGeneratorPaths().productName + QStringLiteral("</a></p>");
    if (text.contains(QStringLiteral("</body>"), Qt::CaseInsensitive))
        return ReplaceTextAll(text, QStringLiteral("</body>"), QStringLiteral("\r\n") + footer + QStringLiteral("\r\n</body>"));
    return text + QStringLiteral("\r\n") + footer;
}

// Spreads the bar evenly over the categories and splits each share into two halves. With 4
// categories, index 1 and property 51 of 100 in the second half, step is 25 and x is 0.25 + 0.5,
// so 1.75 * 25 = 43.75 is reported as 44.
void TWebSiteGenerator::ReportProgress(int categoryIndex, int n, bool firstHalf, const QString& text)
{
    if (!Progress || !categories_ || categories_->Count() == 0 || categoryIndex < 0)
        return;
    const TWebCategory* c = categories_->Items(categoryIndex);
    // Also keeps the division below from a count of zero.
    if (!c || c->PropertyCount <= 0)
        return;
    const double step = 100.0 / categories_->Count();
    double x = double(n - 1) / c->PropertyCount / 2.0;
    if (!firstHalf)
        x += 0.5;
    Progress(int(std::lround((categoryIndex + x) * step)), text);
}

void TWebSiteGenerator::SaveWebPage(const QString& fileName, const QString& text) const
{
    SaveWebPage(fileName, text, {});
}

void TWebSiteGenerator::SaveWebPage(const QString& fileName, const QString& text, PageFinish finish) const
{
    // Every page name is derived, but a page never leaves the output folder.
    const QString clean = QDir::cleanPath(fileName);
    // cleanPath has resolved any ".." by now: "/srv/site/../x.html" has become "/srv/x.html" and
    // is refused.
    if (!clean.startsWith(QDir::cleanPath(output_) + QLatin1Char('/')))
        throw EInternalError(QStringLiteral("Internal error: page outside the output folder in SaveWebPage()"));
    // Queuing changes the generator although the method is const, so it must not be called on an
    // object that was itself created const.
    auto* self = const_cast<TWebSiteGenerator*>(this);
    self->queuePage(clean, text, std::move(finish));
    // Noted after queuing, so a page that queuePage refuses with an exception is not listed as
    // made. Without this entry cleanOutput would delete the page if an earlier build had listed
    // it.
    self->NoteGenerated(clean);
}
