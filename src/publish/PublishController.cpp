/*
 * Runs the publish window's operations: comparing the local site with the server's file list, and
 * publishing the difference. FindAndCompare fills files_ by scanning the folder, adds the digests
 * from the server's list, digests local files and derives rows_ from the records. Publish turns
 * checked rows into jobs for actions_, whose callbacks write results back into rows and records,
 * and PublishFinished uploads a list built from files_. Rows and records are joined by FileKey,
 * and rowIndex_ must follow each change of rows_. Both operations start only when not busy;
 * returning to Idle releases the publish run's guard.
 */
#include "PublishController.h"

#include "FtpSession.h"
#include "PromptService.h"
#include "QvDialogs.h"
#include "QvEncrypt.h"
#include "QvUtils.h"
#include "WebRunState.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QRegularExpression>
#include <algorithm>

namespace {
QString classAndMessage(const std::exception& e)
{
    // Only a VornException carries a class name of its own; another exception gets the fixed
    // prefix, so one whose what() is "timeout" reads "Exception: timeout".
    if (const auto* v = dynamic_cast<const VornException*>(&e))
        return v->className() + QStringLiteral(": ") + v->message();
    return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
}

QString messageOf(const std::exception& e)
{
    if (const auto* v = dynamic_cast<const VornException*>(&e))
        return v->message();
    return QString::fromUtf8(e.what());
}

// Shown when Find & Compare or Publish is asked for during a site build.
bool refusedWhileBuilding(const QString& what)
{
    // A true result means refused and already reported: the caller must return without a second
    // message.
    if (!WebBuildRunning())
        return false;
    ShowWarning(QStringLiteral("Unable to %1 while the web pages are being created. "
                               "Wait until creating web pages has finished.").arg(what));
    return true;
}

// Shown when another copy of the program builds or publishes the folder:
// its files and the server's list would be mixed with this copy's.
bool refusedByOtherCopy(SiteFolderLock& lock, const QString& folder, const QString& what)
{
    // After a false result the lock is held by the caller's own object, which must live as long as
    // the work on the folder. cleanPath gives "/site/" and "/site/sub/.." the same spelling
    // "/site", so different spellings do not become different locks. An empty folder has nothing
    // to lock and is let through.
    const QString clean = QDir::cleanPath(folder);
    if (clean.isEmpty() || lock.tryLock(clean))
        return false;
    ShowWarning(SiteFolderBusyMessage(what, clean));
    return true;
}

// How long Find & Compare's connection waits for a Publish to take it.
constexpr qint64 CompareSessionKeepMs = 30000;

// Adds a slash only where the folder does not end in one: "/" and "www" give "/www", "/site" and
// "www" give "/site/www".
QString joinRemote(const QString& folder, const QString& name)
{
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + name;
}
} // namespace

// The site generator refuses to build while this is alive.
struct PublishRunGuard {
    PublishRunGuard() { SetPublishRunActive(true); }
    ~PublishRunGuard() { SetPublishRunActive(false); }
    // Other copies neither build nor publish the folder meanwhile.
    SiteFolderLock folder;
    // A copy's destructor would clear the active flag while the first guard still stands for a
    // running publish.
    PublishRunGuard(const PublishRunGuard&) = delete;
    PublishRunGuard& operator=(const PublishRunGuard&) = delete;
};

QString GetPublishTypeText(uint8_t state)
{
    switch (state) {
    case psNone: return QString();
    case psNotFound: return QStringLiteral("Not found");
    case psUnchanged: return QStringLiteral("Unchanged");
    case psModified: return QStringLiteral("Modified");
    case psDeleteFromServer: return QStringLiteral("Delete from server");
    case psUploading: return QStringLiteral("Uploading");
    case psUploaded: return QStringLiteral("Uploaded");
    case psDeleting: return QStringLiteral("Deleting from server");
    case psDeleted: return QStringLiteral("Deleted from server");
    case psError: return QStringLiteral("Error");
    case psWarning: return QStringLiteral("Warning");
    }
    // A state without a text raises instead of showing an empty cell, which would look like
    // psNone. A new state therefore needs its case here.
    throw EInternalError(QStringLiteral("Internal error: Unknown publish type in TFormPublish.GetPublishTypeText."));
}

PublishController::PublishController(QObject* parent) : QObject(parent)
{
    actions_.setListener(this);
}

PublishController::~PublishController()
{
    // actions_ is a member, so its destructor, which stops the workers and waits for them, runs
    // after this body. Without this line a late callback could reach a controller that is already
    // partly destroyed.
    actions_.setListener(nullptr);
}

// ---------------------------------------------------------------- state and progress

void PublishController::setState(State state)
{
    // Set before the guard is released and before the view is told, so that code called from
    // stateChanged() already sees the new state, and in Idle also a released guard.
    state_ = state;
    // Every way a run ends comes back to Idle.
    if (state == Idle)
        runGuard_.reset();
    if (view_)
        view_->stateChanged();
}

void PublishController::progressReset()
{
    // Forgets the position and texts of the previous operation and starts the clock the remaining
    // time is computed from.
    position_ = 0;
    stepText_.clear();
    etaText_.clear();
    progressTimer_.start();
    lastEtaUpdate_ = 0;
    if (view_)
        view_->progressChanged();
}

void PublishController::setStep(const QString& text)
{
    stepText_ = text;
    if (view_)
        view_->progressChanged();
}

// Position 0 restarts the clock instead of giving an estimate, so time spent before there was
// measurable progress does not stretch the estimate later.
void PublishController::progressStep(int position)
{
    position_ = position;
    if (position > 0) {
        updateEta();
    } else {
        etaText_.clear();
        progressTimer_.start();
        lastEtaUpdate_ = 0;
    }
    if (view_)
        view_->progressChanged();
}

QString PublishController::EtaText(qint64 remainingMs)
{
    // Less than a second is shown as one second, so the text never reads 0 s. Hours and minutes
    // are left out when zero: 3725000 ms gives "1 h 2 m 5 s", 7205000 ms gives "2 h 5 s".
    const qint64 seconds = qMax<qint64>(1000, remainingMs) / 1000;
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 s = seconds % 60;
    QString text = QStringLiteral("Time remaining: ");
    if (h)
        text += QString::number(h) + QStringLiteral(" h ");
    if (m)
        text += QString::number(m) + QStringLiteral(" m ");
    return text + QString::number(s) + QStringLiteral(" s");
}

void PublishController::updateEta()
{
    const qint64 elapsed = progressTimer_.isValid() ? progressTimer_.elapsed() : 0;
    // The first half second says too little about the pace, and a position outside 1 to 100 cannot
    // be extrapolated; the text is cleared rather than left stale.
    if (elapsed <= 500 || position_ < 1 || position_ > 100) {
        etaText_.clear();
        return;
    }
    // Assumes steady progress: 10000 ms at position 25 give a total of 40000 ms and 30000 ms
    // remaining.
    const qint64 total = elapsed * 100 / position_;
    if (total < elapsed) {
        etaText_.clear();
        return;
    }
    const qint64 remaining = total - elapsed;
    const qint64 since = elapsed - lastEtaUpdate_;
    // The text is renewed less often the more time is left, so that it does not flicker: more than
    // 3 s apart above 30 s remaining, more than 1 s apart at 5 s or less, and more than 2 s apart
    // in between. The 30000 ms of the example above still fall into the middle range.
    const qint64 wait = remaining > 30000 ? 3000 : (remaining < 5001 ? 1000 : 2000);
    // A lastEtaUpdate_ of 0 means no text since the clock started, so the first estimate appears
    // without waiting.
    if (lastEtaUpdate_ != 0 && since <= wait)
        return;
    lastEtaUpdate_ = elapsed;
    etaText_ = EtaText(remaining);
}

void PublishController::restoreControls()
{
    // The common way out of both operations. The texts go before setState, so a view that redraws
    // on stateChanged() no longer finds a step or a remaining time; the position is kept.
    stepText_.clear();
    etaText_.clear();
    setState(Idle);
    if (view_)
        view_->progressChanged();
}

void PublishController::clearList()
{
    // The kept connection belongs to the comparison being dropped, so it is closed along with it.
    // Records, rows and index must be emptied together: a leftover index entry would point past
    // the end of rows_.
    compareSession_.reset();
    files_.clear();
    rows_.clear();
    rowIndex_.clear();
    if (view_)
        view_->rowsReset();
}

void PublishController::setLocalFolder(const QString& folder)
{
    // Setting the same folder again must not throw away a finished comparison.
    if (folder == localFolder_)
        return;
    localFolder_ = folder;
    LocalFolder = folder;
    clearList();
}

void PublishController::locationChanged()
{
    if (busy())
        return;
    clearList();
    // The digest describes the list at the former location. If it stayed, UploadList could find
    // the new list equal to it and skip the upload to a server that has no such list.
    remoteListMD5_.clear();
    legacyListFound_ = false;
}

// ---------------------------------------------------------------- rows

const TPublishFileNode* PublishController::row(const QString& fileKey) const
{
    const auto it = rowIndex_.find(fileKey);
    // The pointer leads into rows_ and is good only until the vector is rebuilt or swapped, so
    // callers look the row up again by key instead of keeping it.
    return it == rowIndex_.end() ? nullptr : &rows_[it->second];
}

TPublishFileNode* PublishController::findRow(const QString& fileKey)
{
    const auto it = rowIndex_.find(fileKey);
    return it == rowIndex_.end() ? nullptr : &rows_[it->second];
}

const TPublishFileRecord* PublishController::file(const QString& fileKey) const
{
    const auto it = files_.find(fileKey);
    return it == files_.end() ? nullptr : &it->second;
}

bool PublishController::rowVisible(const TPublishFileNode& node) const
{
    // View type 1 hides unchanged rows. Publish asks this too, so a checked row that the view
    // hides is not sent.
    return !(PublishViewType == 1 && node.State == psUnchanged);
}

QString PublishController::relativeName(const TPublishFileRecord& record) const
{
    // Relative to the root of the last scan, so localRootFolder_ must be set before records are
    // added or looked up in the digest cache.
    return GetLocalRelativeFileLocation(record.fullPath(), localRootFolder_);
}

void PublishController::rebuildRows()
{
    // Makes the rows anew from files_, dropping earlier check marks and states. The rows come out
    // checked, with psNone or psNotFound; setStates then refines them once the server's digests
    // are known.
    rows_.clear();
    rowIndex_.clear();
    rows_.reserve(files_.size());
    for (const auto& [key, rec] : files_) {
        TPublishFileNode node;
        node.FileKey = key;
        node.LocalFileName = rec.fullPath();
        node.RelativeName = relativeName(rec);
        node.Size = rec.Size;
        // The constant part stands for the cost a file has whatever its size, so many small files
        // still move the progress bar: 25000 bytes weigh 35, an empty file 10.
        node.Weight = rec.Size / 1000 + 10;
        node.State = rec.Exists ? psNone : psNotFound;
        node.Checked = true;
        // Taken before the push_back, when the size equals the index the new row is about to get.
        rowIndex_[key] = rows_.size();
        rows_.push_back(node);
    }
    if (view_)
        view_->rowsReset();
}

void PublishController::setStates()
{
    for (TPublishFileNode& node : rows_) {
        const auto it = files_.find(node.FileKey);
        if (it == files_.end())
            continue;
        const TPublishFileRecord& rec = it->second;
        // Asked before Exists: a file that is listed on the server but was left out by the scan is
        // a delete task even when it is still on the disk.
        if (rec.DeleteFromServer) {
            node.State = psDeleteFromServer;
            node.Checked = PublishAutoCheckDeleteFiles;
        } else if (!rec.Exists) {
            // The state stays psNotFound from rebuildRows; there is nothing to send, so the row is
            // not preselected.
            node.Checked = false;
        } else if (rec.remote_md5sum.isEmpty() || rec.remote_md5sum != rec.local_md5sum) {
            node.State = psModified;
            node.Checked = true;
        } else {
            node.State = psUnchanged;
            node.Checked = false;
        }
    }
    if (view_)
        view_->rowsReset();
}

void PublishController::SetChecked(const QStringList& fileKeys, bool checked)
{
    for (const QString& key : fileKeys)
        if (TPublishFileNode* node = findRow(key)) {
            // Keys without a row are skipped, so a selection that outlived a rebuild does no harm.
            node->Checked = checked;
            if (view_)
                view_->rowChanged(key);
        }
}

void PublishController::SetViewType(int viewType)
{
    // Values other than 1 fall back to 0, which shows every row.
    PublishViewType = viewType == 1 ? 1 : 0;
    if (view_)
        view_->rowsReset();
}

QString PublishController::filesPanelText() const
{
    qint64 total = 0;
    for (const TPublishFileNode& n : rows_)
        total += n.Size;
    QString text;
    if (rows_.empty())
        text = QStringLiteral("No files found");
    else if (rows_.size() == 1)
        text = QStringLiteral("1 file");
    else
        text = QString::number(rows_.size()) + QStringLiteral(" files");
    if (total > 0)
        text += QStringLiteral(" (") + FormatByteSize(total, false, false) + QLatin1Char(')');
    return text;
}

QString PublishController::checkedPanelText() const
{
    int count = 0;
    qint64 size = 0;
    for (const TPublishFileNode& n : rows_)
        if (n.Checked) {
            ++count;
            size += n.Size;
        }
    if (count == 0)
        return {};
    return QString::number(count) + QStringLiteral(" checked (") + FormatByteSize(size, false, false) + QLatin1Char(')');
}

// ---------------------------------------------------------------- Find & Compare

void PublishController::addFile(const QString& fileName, qint64 size, bool deleteFromServer, bool digestNow)
{
    // The key is computed from the full path, and downloadList builds the same path for a list
    // entry to find the local record. Both sides must spell the path identically or one file
    // becomes two records.
    const QString key = MD5OfString(fileName);
    if (files_.count(key))
        return;
    TPublishFileRecord rec;
    rec.FileKey = key;
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    rec.Folder = fileName.left(slash);
    rec.FileName = fileName.mid(slash + 1);
    rec.DeleteFromServer = deleteFromServer;
    rec.Size = size;
    // Taken before the file is read, so that a change during the read shows up as a different
    // stamp afterwards.
    rec.Stamp = StampOfFile(fileName);
    if (rec.Stamp.valid()) {
        rec.Exists = true;
        // A digest kept from an earlier run is taken only for this name and this stamp, and it
        // saves reading the file. Since only settled digests are stored, one found here counts as
        // settled too.
        rec.local_md5sum = digestCache_.lookup(relativeName(rec), rec.Stamp);
        rec.DigestSettled = !rec.local_md5sum.isEmpty();
        if (rec.local_md5sum.isEmpty() && digestNow) {
            ++filesDigested_;
            const qint64 readStart = FileClockNs();
            rec.local_md5sum = MD5OfFile(fileName);
            const FileStamp after = StampOfFile(fileName);
            // A digest may be kept for later runs only if the stamp was the same after the read
            // and StampSettled accepts it for the time the read began.
            rec.DigestSettled = after == rec.Stamp && StampSettled(rec.Stamp, readStart);
            // An invalid stamp marks the digest as belonging to no known state of the file;
            // Publish then does not pass it to the job.
            if (after != rec.Stamp)
                rec.Stamp = FileStamp();
            if (rec.DigestSettled)
                digestCache_.store(relativeName(rec), rec.Stamp, rec.local_md5sum);
        }
    }
    files_[key] = rec;
}

void PublishController::loadDigestCache()
{
    // Without a cache every file is simply read again.
    try {
        digestCache_.load(PublishDigestCache::FileNameFor(localRootFolder_));
    } catch (const std::exception& e) {
        AddPublishLogLine(QStringLiteral("Warning: digests of earlier runs are not used: ") + messageOf(e));
        // A damaged cache must not stop the comparison. It is reloaded without a file name, and
        // saveDigestCache skips a cache whose file name is empty.
        digestCache_.load(QString());
    }
}

void PublishController::saveDigestCache()
{
    if (!digestCache_.fileName().isEmpty() && !digestCache_.save())
        AddPublishLogLine(QStringLiteral("Warning: unable to keep the digests of this run in \"%1\".").arg(digestCache_.fileName()));
}

void PublishController::digestFiles()
{
    // Only files the server's list has a digest for need one to compare;
    // the others are new and are digested while they are sent. Digests are
    // independent: a bounded pool reads several files at once.
    std::vector<TPublishFileRecord*> pending;
    // pending holds pointers into files_, so no record may be added or erased until the digests
    // are done. Files with a digest from the cache are not read again.
    for (auto& [key, rec] : files_)
        if (rec.Exists && rec.local_md5sum.isEmpty() && !rec.remote_md5sum.isEmpty())
            pending.push_back(&rec);
    if (pending.empty())
        return;
    filesDigested_ += int(pending.size());
    setStep(QStringLiteral("Checking for modified files."));
    // Touches nothing but its own record, which lets several threads run it at once; the shared
    // cache is therefore filled afterwards on the calling thread.
    const auto digest = [](TPublishFileRecord* rec) {
        const QString path = rec->fullPath();
        const FileStamp before = StampOfFile(path);
        const qint64 readStart = FileClockNs();
        rec->local_md5sum = MD5OfFile(path);
        const bool steady = before.valid() && StampOfFile(path) == before;
        // Changed while it was read: the send digests it again.
        rec->Stamp = steady ? before : FileStamp();
        rec->DigestSettled = steady && StampSettled(before, readStart);
    };
    // A few small files (one property changed) are read here at once: waking
    // a pool of threads and polling it would take longer than reading them.
    qint64 bytes = 0;
    for (const TPublishFileRecord* rec : pending)
        bytes += rec->Size;
    if (bytes <= DigestHereBytes) {
        for (TPublishFileRecord* rec : pending)
            digest(rec);
    } else {
        // The map works on pending itself, so this function must not be left, not even by an
        // exception, while a thread is still at it; waitForDigests sees to that.
        QFuture<void> future = QtConcurrent::map(pending, digest);
        waitForDigests(future);
    }
    for (const TPublishFileRecord* rec : pending)
        if (rec->DigestSettled)
            digestCache_.store(relativeName(*rec), rec->Stamp, rec->local_md5sum);
}

void PublishController::waitForDigests(QFuture<void>& future)
{
    // Polls instead of blocking, so that the window keeps painting and the Cancel button can set
    // cancel_.
    while (!future.isFinished()) {
        if (view_)
            view_->processEvents();
        if (cancel_) {
            // cancel() keeps further files from being started but does not stop those being read.
            // They still write into their records, so they have to end before the exception
            // unwinds to clearList, which frees those records.
            future.cancel();
            future.waitForFinished();
            throw EPublishCancelException();
        }
        // Keeps the loop from using a whole processor core while the pool works.
        QThread::msleep(1);
    }
}

void PublishController::scanFolder(const QString& folder, const QString& canonicalRoot)
{
    setStep(QStringLiteral("Finding files in \"") + folder + QLatin1Char('"'));
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                             QDir::Name);
    for (const QFileInfo& info : entries) {
        // The number of files is not known yet, so the bar just runs from 1 to 98 and begins again
        // at 1. position_ is set directly because progressStep would derive a remaining time from
        // it, which would mean nothing here.
        scanStep_ = scanStep_ >= 98 ? 1 : scanStep_ + 1;
        position_ = scanStep_;
        if (view_) {
            view_->progressChanged();
            view_->processEvents();
        }
        if (cancel_)
            throw EPublishCancelException();
        const QString name = info.fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;   // hidden
        if (info.isDir()) {
            // Linked folders may loop or lie outside the site.
            if (info.isSymLink() || !IncludeSubfolders)
                continue;
            scanFolder(info.filePath(), canonicalRoot);
            continue;
        }
        if (!info.isFile())
            continue;
        // A linked file is published only when its target lies inside the site. The slash added to
        // the root matters: with the root "/home/me/site", a target "/home/me/site-old/a.html"
        // would otherwise pass. A broken link has an empty canonical path and is skipped.
        if (info.isSymLink()) {
            const QString target = info.canonicalFilePath();
            if (target.isEmpty() || !target.startsWith(canonicalRoot + QLatin1Char('/')))
                continue;
        }
        // The server's list separates folders with backslashes, so a backslash within a name would
        // come back as a folder. Control characters are refused as well.
        bool representable = !name.contains(QLatin1Char('\\'));
        for (const QChar c : name)
            representable = representable && c.unicode() >= 0x20 && c.unicode() != 0x7f;
        if (!representable) {
            AddPublishLogLine(QStringLiteral("Warning: \"%1\" is not published: its name cannot be stored in the server's file list.").arg(info.filePath()));
            continue;
        }
        setStep(QStringLiteral("Found: ") + info.filePath());
        // Not digested yet: digestFiles does that once the server's list shows which files have
        // something to be compared with.
        addFile(info.filePath(), info.size(), false, false);
    }
}

void PublishController::findLocalFiles()
{
    clearList();
    QString folder = localFolder_;
    // Paths are joined as root, slash, name, so "/home/me/site//" is reduced to "/home/me/site";
    // otherwise the keys made from the server's list would not match those of the scan. A lone "/"
    // is kept.
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        RaisePublishError(QStringLiteral("Cannot find files. Folder \"") + folder + QStringLiteral("\" does not exist."));
    localRootFolder_ = folder;
    scanStep_ = 0;
    // After localRootFolder_ is set, since the cache's file is chosen by it, and before the scan,
    // which looks digests up.
    loadDigestCache();
    const QString canonicalRoot = QFileInfo(folder).canonicalFilePath();
    scanFolder(folder, canonicalRoot);
}

void PublishController::FindAndCompare()
{
    if (busy() || refusedWhileBuilding(QStringLiteral("compare files")))
        return;
    // Lives until this function returns, which covers the scan, the server step and the digests.
    SiteFolderLock folderLock;
    if (refusedByOtherCopy(folderLock, localFolder_, QStringLiteral("compare files")))
        return;
    cancel_ = false;
    filesDigested_ = 0;
    progressReset();
    AddPublishLogLine(QStringLiteral("===== Finding local files ====="));
    setStep(QStringLiteral("Finding files."));
    setState(Finding);
    progressStep(10);
    try {
        findLocalFiles();
        AddPublishLogLine(QString::number(files_.size()) + QStringLiteral(" files found."));
        progressStep(25);
        // Shows the files found before the slow server step. The rows are built a second time
        // below, because the server's list may add delete tasks.
        rebuildRows();
        AddPublishLogLine(QStringLiteral("===== Comparing local files with files on server ====="));
        if (!files_.empty()) {
            progressStep(30);
            // Must come before digestFiles, which picks its files by the remote digests read here.
            serverStep();
            digestFiles();
            progressStep(80);
            rebuildRows();
            progressStep(90);
            setStates();
        }
        saveDigestCache();
        progressStep(100);
    } catch (const EPublishCancelException&) {
        clearList();
        AddPublishLogLine(QStringLiteral("Action cancelled by user"));
        restoreControls();
        return;
    } catch (const std::exception& e) {
        // Cancelling during an FTP command aborts it, which arrives here as an ordinary connection
        // error. cancel_ tells the two apart, so the user does not get an error for something they
        // asked for.
        if (cancel_) {
            clearList();
            AddPublishLogLine(QStringLiteral("Action cancelled by user"));
            restoreControls();
            return;
        }
        AddPublishLogLine(QStringLiteral("Find & Compare failed: ") + messageOf(e));
        // A half-finished comparison is dropped, because its rows would show states that were
        // never compared. The exception goes on to the caller once the controls are usable again.
        clearList();
        restoreControls();
        throw;
    }
    restoreControls();
}

bool PublishController::settingsForConnection(TFTPSettings& settings)
{
    // Fills a deciphered copy and leaves FTPSettings as it is. The user is asked only when no
    // password is stored; false means that none was given and the caller has to stop.
    settings = DecipheredFTPSettings(FTPSettings);
    return !settings.Password.isEmpty() || AskPublishPassword(settings.Password);
}

void PublishController::connectSession(FtpSession& session, const TFTPSettings& settings)
{
    // The handler keeps a reference to the session and to this controller, so it must be removed
    // before the session goes to a worker. It aborts only while Finding: after a cancelled publish
    // cancel_ is still set, and the upload of the list that follows must not be stopped by it.
    session.setStatusHandler([this, &session](const QString& text) {
        AddPublishLogLine(QStringLiteral("FTP - ") + text);
        if (view_)
            view_->processEvents();
        // Cancel pressed meanwhile: stop the command in progress.
        if (cancel_ && state_ == Finding)
            session.requestAbort();
    });
    ApplyFTPSettings(session, settings);
}

void PublishController::serverStep()
{
    // Without a host or user there is no comparison, but Find & Compare still succeeds with the
    // local files. Asking to edit the location does not resume this step; it has to be run again.
    if (FTPSettings.Host.trimmed().isEmpty()) {
        if (AskQuestion(QStringLiteral("Cannot check if files are modified. No FTP host has been specified. Do you want to specify an FTP server now?"),
                        PromptYes | PromptNo, PromptYes, PromptKind::Error) == PromptYes && view_)
            view_->editLocation();
        return;
    }
    if (FTPSettings.User.trimmed().isEmpty()) {
        if (AskQuestion(QStringLiteral("Cannot check if files are modified. No FTP user name specified. Do you want to specify a FTP user name now?"),
                        PromptYes | PromptNo, PromptYes, PromptKind::Error) == PromptYes && view_)
            view_->editLocation();
        return;
    }
    setStep(QStringLiteral("Checking for modified files."));
    TFTPSettings settings;
    // Declining the password prompt ends the whole operation like Cancel, without an error
    // message.
    if (!settingsForConnection(settings))
        throw EPublishCancelException();
    compareSession_ = std::make_unique<FtpSession>();
    // The age is invalid until the login has succeeded, so a session that is still connecting is
    // not mistaken for one that can be handed on.
    compareSessionAge_.invalidate();
    FtpSession& session = *compareSession_;
    connectSession(session, settings);
    progressStep(30);
    CheckFTPLogin(settings.Host, settings.User, settings.Password);
    progressStep(40);
    try {
        QElapsedTimer login;
        login.start();
        session.connect();
        // Nanoseconds to milliseconds: 1250000000 become 1250. Publish passes this on for deciding
        // how many workers are worth their login.
        compareLoginMs_ = double(login.nsecsElapsed()) / 1e6;
    } catch (const std::exception& e) {
        RaisePublishError(QStringLiteral("Unable to connect to FTP host \"") + settings.Host + QStringLiteral("\".\r\n\r\n")
                          + QStringLiteral("Make sure you are connected to the Internet.\r\n") + messageOf(e));
    }
    progressStep(45);
    compareSessionAge_.start();
    // Kept for a Publish that follows soon, not for longer: servers close
    // idle connections, and an idle one holds a place a worker may need.
    QTimer::singleShot(CompareSessionKeepMs + 100, this, [this] {
        // The age is checked again because a later comparison may have replaced the session and
        // restarted its clock; the older timer then leaves the newer session alone. While an
        // operation is running nothing is closed here.
        if (!busy() && compareSessionAge_.isValid() && compareSessionAge_.elapsed() >= CompareSessionKeepMs)
            compareSession_.reset();
    });
    // The login folder, read by the login itself (no second PWD).
    const QString working = session.currentFolder();
    progressStep(50);
    // An empty setting means the login folder, a leading slash an absolute path, anything else a
    // path below the login folder: "www/" after a login to "/home/site" becomes "/home/site/www".
    const QString remote = RemoteFolder.trimmed();
    QString path;
    if (remote.isEmpty())
        path = working;
    else if (remote.startsWith(QLatin1Char('/')))
        path = remote;
    else
        path = joinRemote(working, remote);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    remoteFolderPath_ = path;
    // The session is already in its login folder, so the extra command is sent only for another
    // one.
    if (path != working) {
        try {
            session.changeDir(path);
        } catch (const EFtpError& e) {
            // Reply 550 is taken as a missing folder, which is normal for a first publish: there
            // is no list, every local file counts as modified, and Publish asks whether to create
            // the folder. Other replies are errors, as the state of the server is then unknown.
            if (e.replyCode() == 550) {
                remoteFolderExists_ = false;
                remoteListMD5_.clear();
                legacyListFound_ = false;
                return;
            }
            RaisePublishError(QStringLiteral("Unable to change remote directory to \"") + path + QStringLiteral("\".\r\n\r\n") + classAndMessage(e));
        }
    }
    remoteFolderExists_ = true;
    progressStep(60);
    downloadList(session);
    progressStep(80);
}

void PublishController::downloadList(FtpSession& session)
{
    remoteListMD5_.clear();
    legacyListFound_ = false;
    AddPublishLogLine(QStringLiteral("Downloading log file from server."));
    if (!session.connected())
        RaisePublishError(QStringLiteral("Unable to retrieve log file. Not connected to FTP server."));
    QByteArray xml;
    bool found = false;
    // Only "file not found" means there is no list; anything else must not
    // make every file look new.
    try {
        // Unzipping is inside the try as well, so a damaged list ends the comparison instead of
        // passing for a missing one.
        xml = UnzipServerList(session.get(joinRemote(remoteFolderPath_, QString::fromLatin1(ServerListName)), ServerListMaxBytes));
        found = true;
    } catch (const EFtpError& e) {
        if (e.replyCode() != 550)
            RaisePublishError(QStringLiteral("Unable to retrieve log file. ") + classAndMessage(e));
    } catch (const std::exception& e) {
        RaisePublishError(QStringLiteral("Unable to retrieve log file. ") + classAndMessage(e));
    }
    // The older list name is tried only when the current one is missing. legacyListFound_ makes
    // UploadList remove that file once a new list is in place.
    if (!found) {
        try {
            xml = session.get(joinRemote(remoteFolderPath_, QString::fromLatin1(LegacyServerListName)), ServerListMaxBytes);
            found = true;
            legacyListFound_ = true;
        } catch (const EFtpError& e) {
            if (e.replyCode() != 550)
                RaisePublishError(QStringLiteral("Unable to retrieve log file. ") + classAndMessage(e));
        }
    }
    if (!found)
        return;
    QStringList rejected;
    std::vector<ServerListEntry> entries;
    try {
        entries = ParseServerListXml(xml, &rejected);
    } catch (const std::exception& e) {
        RaisePublishError(QStringLiteral("Unable to retrieve log file. ") + classAndMessage(e));
    }
    // Digest of the unzipped XML, since UploadList compares it with the digest of the XML it has
    // just built, before zipping.
    remoteListMD5_ = MD5OfBytes(xml);
    for (const QString& name : rejected)
        AddPublishLogLine(QStringLiteral("Warning: ignored the entry \"%1\" of the server's file list: it names a file outside the site.")
                              .arg(QString(name).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")), QStringLiteral("?"))));
    for (const ServerListEntry& entry : entries) {
        // An entry "img\a.png" below the root "/home/me/site" becomes "/home/me/site/img/a.png",
        // the path the scan would have used for its key.
        const QString full = localRootFolder_ + QLatin1Char('/') + QString(entry.fileName).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString key = MD5OfString(full);
        // Listed on the server but not found by the scan: a delete task. That includes files the
        // scan passes over, such as those in subfolders while IncludeSubfolders is off.
        if (!files_.count(key))
            addFile(full, 0, true);
        files_[key].remote_md5sum = entry.md5sum;
    }
}

// ---------------------------------------------------------------- Publish

void PublishController::Publish()
{
    if (busy() || refusedWhileBuilding(QStringLiteral("publish files")))
        return;
    // Created before the lock is tried, so that a local site build is already held off. When
    // another copy has the folder, returning destroys the guard and clears the flag again.
    auto guard = std::make_unique<PublishRunGuard>();
    if (refusedByOtherCopy(guard->folder, localFolder_, QStringLiteral("publish files")))
        return;
    // From here on each way out has to reach setState(Idle), which releases the guard; a return
    // without it would leave site builds blocked.
    runGuard_ = std::move(guard);
    setState(Publishing);
    cancel_ = false;
    progressReset();
    setStep(QStringLiteral("Initializing publish..."));
    try {
        if (files_.empty())
            RaisePublishError(QStringLiteral("Nothing to publish. There are no files found. Find files first."));
        bool anyChecked = false, anyMissing = false, anyDelete = false;
        for (const TPublishFileNode& n : rows_) {
            // The same choice as for the jobs below, so the questions concern exactly the rows
            // that will be handled.
            if (!n.Checked || !rowVisible(n))
                continue;
            anyChecked = true;
            anyMissing |= n.State == psNotFound;
            anyDelete |= n.State == psDeleteFromServer;
        }
        if (!anyChecked) {
            ShowMessage(QStringLiteral("Nothing to publish. There are no checked files."));
            restoreControls();
            return;
        }
        if (FTPSettings.Host.trimmed().isEmpty())
            RaisePublishError(QStringLiteral("Unable to publish files. No server specified."));
        if (FTPSettings.User.trimmed().isEmpty())
            RaisePublishError(QStringLiteral("Unable to publish files. No FTP user specified."));
        if (WarnBeforePublish) {
            bool dontAsk = false;
            const PromptButton answer = MessageDlgDontAskAgain(
                QStringLiteral("Upload all files to FTP server? Any existing files will be overwritten."), PromptKind::Confirmation,
                PromptOk | PromptCancel, QStringLiteral("Don't ask again. Always upload."), dontAsk, PromptOk);
            if (answer != PromptOk) {
                restoreControls();
                return;
            }
            // Kept only together with OK: the box promises to upload without asking, which a
            // cancelled dialog must not switch on.
            if (dontAsk)
                WarnBeforePublish = false;
        }
        if (anyMissing
            && AskQuestion(QStringLiteral("Some files could not be found. You have to create the files before you can publish them. Proceed publishing?"),
                           PromptYes | PromptNo, PromptNo, PromptKind::Warning) != PromptYes) {
            restoreControls();
            return;
        }
        if (WarnPublishDeleteFromServer && anyDelete) {
            bool dontAsk = false;
            const PromptButton answer = MessageDlgDontAskAgain(
                QStringLiteral("Some files will be deleted from the server. Are you sure you want to proceed?"), PromptKind::Warning,
                PromptYes | PromptNo, QStringLiteral("Don't ask again. Always delete."), dontAsk, PromptNo);
            if (dontAsk)
                WarnPublishDeleteFromServer = false;
            if (answer != PromptYes) {
                restoreControls();
                return;
            }
        }
        if (!remoteFolderExists_ && WarnPublishRemoteFolderDoesNotExist) {
            bool dontAsk = false;
            const PromptButton answer = MessageDlgDontAskAgain(
                QStringLiteral("The \"%1\" remote folder is not found on the server. Create it?").arg(remoteFolderPath_),
                PromptKind::Confirmation, PromptOk | PromptCancel, QStringLiteral("Don't ask again."), dontAsk, PromptOk);
            if (dontAsk)
                WarnPublishRemoteFolderDoesNotExist = false;
            if (answer != PromptOk) {
                AddPublishLogLine(QString());
                AddPublishLogLine(QStringLiteral("===== Publish aborted by user ====="));
                restoreControls();
                return;
            }
        }
        // Weight of the finished rows of this run; the total progress adds to it what the running
        // jobs have done.
        publishedWeight_ = 0;
        if (!settingsForConnection(runSettings_)) {
            restoreControls();
            return;
        }
        // Drops jobs left from an earlier run, which would otherwise be published along with the
        // new ones.
        actions_.Clear();
        // By folder, so that each worker stays in one folder for a while.
        std::vector<const TPublishFileNode*> chosen;
        for (const TPublishFileNode& n : rows_)
            if (n.Checked && rowVisible(n))
                chosen.push_back(&n);
        // Compares the part before the last slash, so "/s/a/x.html" sorts as "/s/a". The sort is
        // stable and leaves files of one folder in row order.
        std::stable_sort(chosen.begin(), chosen.end(), [](const TPublishFileNode* a, const TPublishFileNode* b) {
            const QStringView fa = QStringView(a->LocalFileName).left(a->LocalFileName.lastIndexOf(QLatin1Char('/')));
            const QStringView fb = QStringView(b->LocalFileName).left(b->LocalFileName.lastIndexOf(QLatin1Char('/')));
            return fa < fb;
        });
        for (const TPublishFileNode* n : chosen) {
            TPublishAction job;
            job.FileName = n->LocalFileName;
            job.Weight = n->Weight;
            job.FileKey = n->FileKey;
            job.Kind = n->State == psDeleteFromServer ? pkDelete : pkUpload;
            // The digest travels with the stamp it belongs to, and only when that stamp is valid.
            // A file that changed while it was digested goes without both and is digested again by
            // its upload.
            if (const TPublishFileRecord* rec = file(n->FileKey); rec && rec->Stamp.valid()) {
                job.LocalMD5 = rec->local_md5sum;
                job.LocalStamp = rec->Stamp;
                job.LocalSettled = rec->DigestSettled;
            }
            actions_.Add(std::move(job));
        }
        AddPublishLogLine(QStringLiteral("===== Start publishing files ====="));
        setStep(QStringLiteral("Publishing files..."));
        progressStep(1);
        // Moving the session out here means that one too old or disconnected is closed when this
        // statement ends, rather than lingering during the run.
        if (std::unique_ptr<FtpSession> handed = std::move(compareSession_);
            handed && handed->connected() && compareSessionAge_.isValid() && compareSessionAge_.elapsed() < CompareSessionKeepMs) {
            // The status handler calls into the window and refers to this controller, which a
            // worker thread must not do, and a pending abort request would hit the worker's first
            // command.
            handed->setStatusHandler(nullptr);
            handed->clearAbort();
            actions_.HandSession(std::move(handed));
        }
        // Workers beyond the first are started only when the work is worth
        // a login like this one.
        actions_.SetLoginTime(compareLoginMs_);
        // The session and the login time have to be given before this call, because it decides on
        // the first workers. It returns while they are still working; the run ends in
        // PublishFinished.
        actions_.Start(runSettings_, localRootFolder_, remoteFolderPath_);
    } catch (const std::exception&) {
        // If workers are running in spite of the exception, the run is still theirs and
        // PublishFinished will restore the controls; going to Idle now would release the folder
        // under them.
        if (!actions_.HasRunningThreads())
            restoreControls();
        throw;
    }
    if (!actions_.HasRunningThreads())
        restoreControls();
}

void PublishController::Cancel()
{
    if (state_ == Finding) {
        // Only a request: the scan, the wait for the digests and the FTP status handler look at it
        // and end the operation themselves.
        cancel_ = true;
        return;
    }
    if (state_ != Publishing)
        return;
    setStep(QStringLiteral("Cancelling. Please wait..."));
    cancel_ = true;
    actions_.Cancel(true);
    // Find, Publish and Close wait until the last worker has ended.
    setState(actions_.HasRunningThreads() ? Cancelling : Idle);
}

bool PublishController::CanClose()
{
    // Agreeing to cancel does not let the window close at once: the result is false until the
    // workers have ended and the state is Idle, so closing has to be tried again. In the
    // Cancelling state it is refused without asking.
    if (state_ == Finding || state_ == Publishing) {
        if (AskYesNo(QStringLiteral("Cannot close window. You are still publishing files. Do you want to cancel the publishing?"), PromptYes))
            Cancel();
        return false;
    }
    return state_ == Idle;
}

// ---------------------------------------------------------------- job callbacks

void PublishController::JobStarted(const TPublishAction& job)
{
    TPublishFileNode* node = findRow(job.FileKey);
    auto it = files_.find(job.FileKey);
    if (it == files_.end()) {
        // Raising here would unwind through the event loop: log it instead.
        AddPublishLogLine(QStringLiteral("Exception: Internal error: File not found in SetRemoteMD5sum."));
        return;
    }
    // An interrupted upload must count as changed next time.
    it->second.remote_md5sum.clear();
    // The row may be missing although the record exists; the record is what the server's list is
    // built from, so it has been updated first.
    if (node) {
        node->Progress = 0;
        node->BytesDone = 0;
        node->Details = job.StatusText;
        node->State = job.Kind == pkDelete ? psDeleting : psUploading;
        if (view_)
            view_->rowChanged(job.FileKey);
    }
}

void PublishController::JobFinished(const TPublishAction& job)
{
    auto it = files_.find(job.FileKey);
    TPublishFileNode* node = findRow(job.FileKey);
    if (job.Kind == pkUpload) {
        // What was sent, not the file as it is now: a file rewritten during
        // its upload must count as changed next time.
        if (it != files_.end()) {
            TPublishFileRecord& rec = it->second;
            // Empty when the file changed while it was sent, which setStates treats as modified in
            // the next comparison.
            rec.remote_md5sum = job.SentMD5;
            filesDigested_ += job.DigestedOnSend ? 1 : 0;
            // Only when the file stayed the same during the upload does the sent digest also
            // describe the local file; otherwise the record keeps the local values it had.
            if (job.SentStamp.valid()) {
                rec.local_md5sum = job.SentMD5;
                rec.Stamp = job.SentStamp;
                rec.DigestSettled = job.SentSettled;
                if (job.SentSettled)
                    digestCache_.store(relativeName(rec), rec.Stamp, rec.local_md5sum);
            }
        }
    } else if (it != files_.end()) {
        // A deleted file drops out of the list that BuildListXml writes. With KeepListed it stays
        // in, and the next comparison offers the delete again.
        it->second.Deleted = !job.KeepListed;
    }
    if (node) {
        node->Details = job.StatusText;
        node->State = job.Kind == pkUpload ? psUploaded : psDeleted;
        node->Checked = false;
        node->Progress = 100;
        // Moves the row's whole weight to the finished side, so it must happen once per job and
        // before the total below is computed.
        publishedWeight_ += node->Weight;
        if (view_)
            view_->rowChanged(job.FileKey);
    }
    updateTotalProgress();
}

void PublishController::JobStatus(const TPublishAction& job)
{
    TPublishFileNode* node = findRow(job.FileKey);
    if (!node)
        return;
    // Result 0 carries only a text and leaves the state as it is, so a row that is uploading keeps
    // that state.
    if (job.ResultState == 1)
        node->State = psWarning;
    else if (job.ResultState == 2)
        node->State = psError;
    // The details are shown on one line, so line breaks become spaces; "\r\n" is replaced first,
    // or its "\r" would be left over.
    node->Details = QString(job.StatusText).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (view_)
        view_->rowChanged(job.FileKey);
}

void PublishController::JobProgress(const TPublishAction& job)
{
    // Done before the row is looked up, so the total moves on even for a job whose row is gone.
    updateTotalProgress();
    TPublishFileNode* node = findRow(job.FileKey);
    if (!node)
        return;
    if (job.Kind == pkUpload) {
        // A file of unknown or zero size shows 0 until JobFinished sets 100, which avoids a
        // division by zero. 512000 of 2048000 bytes give 25.
        node->Progress = job.BytesTotal > 0 ? int(job.BytesDone * 100 / job.BytesTotal) : 0;
        node->BytesDone = job.BytesDone;
    }
    node->Details = job.StatusText;
    if (view_)
        view_->rowChanged(job.FileKey);
}

void PublishController::updateTotalProgress()
{
    // The run's weight is fixed when it starts, so finished rows never shrink it.
    const qint64 total = actions_.TotalWeight();
    if (total <= 0)
        return;
    const qint64 done = actions_.RunningWeightDone() + publishedWeight_;
    // The jobs fill the bar up to 95, leaving the rest for the list on the server: 100 of a weight
    // of 400 gives 23. The clamp holds the value in range should the weights not add up exactly.
    progressStep(int(std::clamp<qint64>(done * 95 / total, 0, 95)));
}

void PublishController::PublishFinished(bool failed, bool cancelledByUser)
{
    lastRunFailed_ = failed || cancelledByUser;
    progressStep(95);
    AddPublishLogLine(QStringLiteral("===== Updating remote log file ====="));
    // The list is written after a failed or cancelled run too, so that the files that did arrive
    // are recorded. Its own errors then go to the log alone, since a message about the run follows
    // anyway.
    UploadList(failed || cancelledByUser);
    actions_.TakeSpareSession();   // unused (list unchanged): closed now
    saveDigestCache();
    progressStep(100);
    // Before the messages below, which wait for the user: the folder and the site build are
    // released while the message is open.
    restoreControls();
    if (cancelledByUser) {
        AddPublishLogLine(QStringLiteral("===== Publishing cancelled by user! ====="));
        ShowWarning(QStringLiteral("Publishing cancelled by user."));
    } else if (failed) {
        AddPublishLogLine(QStringLiteral("===== Files upload failed! ====="));
        ShowError(QStringLiteral("Publishing files failed."));
    } else {
        AddPublishLogLine(QStringLiteral("===== Files uploaded successfully ====="));
    }
}

// ---------------------------------------------------------------- the list on the server

QByteArray PublishController::BuildListXml() const
{
    std::vector<ServerListEntry> entries;
    for (const auto& [key, rec] : files_) {
        // Records not yet published are listed too, with the remote digest they have; an empty one
        // makes the file modified in the next comparison.
        if (rec.Deleted)
            continue;
        entries.push_back({relativeName(rec).replace(QLatin1Char('/'), QLatin1Char('\\')), rec.remote_md5sum});
    }
    return BuildServerListXml(entries);
}

void PublishController::UploadList(bool quiet)
{
    const QByteArray xml = BuildListXml();
    const QString digest = MD5OfBytes(xml);
    // Nothing on the server would change, so the connection is saved. The caller closes a spare
    // session that was not used.
    if (digest == remoteListMD5_) {
        AddPublishLogLine(QStringLiteral("Remote log file has not changed."));
        return;
    }
    try {
        const QByteArray zipped = ZipServerList(xml);
        AddPublishLogLine(QStringLiteral("Uploading log file."));
        setStep(QStringLiteral("Uploading log file to server."));
        TFTPSettings settings = runSettings_;
        // runSettings_ has no host when no publish or task removal has filled it, so the stored
        // settings are read, with a password prompt if needed.
        if (settings.Host.isEmpty() && !settingsForConnection(settings))
            throw VornException(QStringLiteral("No password given."));
        // A worker's connection that is still logged in saves a login.
        std::unique_ptr<FtpSession> owned = actions_.TakeSpareSession();
        const bool reused = owned != nullptr;
        if (!owned)
            owned = std::make_unique<FtpSession>();
        FtpSession& session = *owned;
        connectSession(session, settings);
        // A reused session is already logged in and only gets its handler and settings anew.
        if (!reused)
            session.connect();
        const QString tmp = joinRemote(remoteFolderPath_, QString::fromLatin1(ServerListUploadName));
        const QString final = joinRemote(remoteFolderPath_, QString::fromLatin1(ServerListName));
        // Stored under a name no reader takes, then renamed into place, so an
        // interrupted upload never leaves a truncated list.
        session.putData(zipped, tmp);
        try {
            // Some servers refuse to rename onto an existing file. Then the old list is deleted
            // and the rename repeated; a failed delete is ignored, as there may be no old list at
            // all.
            session.rename(tmp, final);
        } catch (const EFtpError&) {
            try {
                session.deleteFile(final);
            } catch (const EFtpError&) {
            }
            try {
                session.rename(tmp, final);
            } catch (const EFtpError&) {
                // Another copy publishing the site from elsewhere renamed the
                // upload first, and its list was just deleted: the server
                // must not be left without one.
                session.putData(zipped, tmp);
                session.rename(tmp, final);
            }
        }
        // Removed only after the new list is in place, so the server is not without a list in
        // between. Failing to remove it does no harm, because downloadList asks for the new name
        // first.
        if (legacyListFound_) {
            try {
                session.deleteFile(joinRemote(remoteFolderPath_, QString::fromLatin1(LegacyServerListName)));
            } catch (const EFtpError&) {
            }
            legacyListFound_ = false;
        }
        // Set only after success, so that after a failure the next upload is not skipped as
        // unchanged.
        remoteListMD5_ = digest;
        AddPublishLogLine(QStringLiteral("Log file uploaded succesfully."));
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Unable to publish log file. ") + classAndMessage(e);
        AddPublishLogLine(text);
        if (!quiet)
            ShowError(text);
    }
    if (state_ == Idle)
        setStep(QString());
}

bool PublishController::CanRemoveDeleteTasks(const QStringList& fileKeys) const
{
    // One delete task among the selected rows is enough; RemoveDeleteTasks passes over the others.
    for (const QString& key : fileKeys)
        if (const TPublishFileNode* n = row(key); n && n->State == psDeleteFromServer)
            return true;
    return false;
}

void PublishController::RemoveDeleteTasks(const QStringList& fileKeys)
{
    if (busy() || !CanRemoveDeleteTasks(fileKeys))
        return;
    // The server's list is uploaded: not while another copy publishes it.
    SiteFolderLock folderLock;
    if (refusedByOtherCopy(folderLock, localFolder_, QStringLiteral("remove delete tasks")))
        return;
    if (!AskYesNo(QStringLiteral("Remove selected delete tasks? Select \"Yes\" if you want Ostel to no longer try to delete the selected files from the server."),
                  PromptNo))
        return;
    for (const QString& key : fileKeys) {
        const TPublishFileNode* n = row(key);
        // Without its record the file is left out of the next list, so the server keeps the file
        // but later comparisons no longer know of it.
        if (n && n->State == psDeleteFromServer)
            files_.erase(key);
    }
    // The rows are filtered instead of rebuilt, because rebuildRows would lose the states and
    // check marks of those that stay. Positions shift, so the index is made anew.
    std::vector<TPublishFileNode> kept;
    for (const TPublishFileNode& n : rows_)
        if (files_.count(n.FileKey))
            kept.push_back(n);
    rows_.swap(kept);
    rowIndex_.clear();
    for (size_t i = 0; i < rows_.size(); ++i)
        rowIndex_[rows_[i].FileKey] = i;
    if (view_)
        view_->rowsReset();
    // The rows are already gone at this point. Without a password the list on the server stays as
    // it was, and the next Find & Compare offers the same deletes again.
    if (!settingsForConnection(runSettings_))
        return;
    UploadList(false);
}
