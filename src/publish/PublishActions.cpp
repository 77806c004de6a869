#include "PublishActions.h"

#include "FtpSession.h"
#include "VornException.h"

#include <QDateTime>
#include <QMetaObject>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

// Everything the workers share, under one lock (queue edits only; no network
// I/O is done while it is held). Folder choice and creation are serialised
// by their own lock.
struct TPublishActions::Shared {
    mutable QMutex lock;
    QWaitCondition wake;         // idle workers wait here for work or the end
    QMutex folderLock;
    std::deque<TPublishAction> queue;
    std::vector<Worker*> threads;
    bool cancelled = false;
    bool cancelledByUser = false;
    TFTPSettings settings;
    QString localRootFolder;
    QString remoteRootFolder;
    Clock::time_point startTick;
    int retryLimit = 5;
    std::chrono::milliseconds retryDelay{5000};
    int maxThreads = 5;
    int mostThreads = 0;
    qint64 totalWeight = 0;
    int jobsTotal = 0;
    int jobsDone = 0;
    int jobsWarned = 0;
    int givenUp = 0;
    int pendingFailures = 0;     // failed jobs on their way to JobFailed
    int deletesOutstanding = 0;  // delete jobs not yet ended
    std::unique_ptr<FtpSession> spare;  // a finished worker's connection
    std::unique_ptr<FtpSession> handed; // for the first worker of a run
    // Remote folders known to exist in this run. Uploads name their file by
    // its absolute path, so a worker needs to change into a folder only to
    // find out whether it exists, once per run rather than once per worker.
    QSet<QString> knownFolders;
    QSet<QString> madeFolders;   // made by this run, so empty but for what it put there
    // For the number of workers: the bytes of the queued jobs, the logins
    // timed (the hint counts as one) and the pace of the jobs ended so far.
    qint64 queuedBytes = 0;
    double loginHintMs = -1;
    double loginMsSum = 0;
    int loginsTimed = 0;
    double doneMs = 0;          // what the ended jobs took
    double doneAssumedMs = 0;   // and what the assumed pace gave them

    void pushBack(TPublishAction job)
    {
        queuedBytes += JobBytes(job);
        queue.push_back(std::move(job));
    }
    void pushFront(TPublishAction job)
    {
        queuedBytes += JobBytes(job);
        queue.push_front(std::move(job));
    }
    TPublishAction popFront()
    {
        TPublishAction job = std::move(queue.front());
        queue.pop_front();
        queuedBytes -= JobBytes(job);
        return job;
    }
    int takingWorkers() const;
    int idleWorkers() const;
};

struct TPublishActions::Worker {
    TPublishActions* owner = nullptr;
    std::shared_ptr<Shared> shared;
    TFTPSettings settings;
    QThread* thread = nullptr;
    std::atomic<bool> terminated{false};
    std::atomic<qint64> weightDone{0};
    uint8_t holding = pkNone;          // kind of the job in hand, under the lock
    // Logging in with a job in hand (under the lock); the job is not touched
    // meanwhile, so a logged-in worker with nothing left may take it over
    // (takenOver) instead of waiting for this login.
    bool connecting = false;
    bool takenOver = false;
    bool tookOver = false;             // the job in hand is such a one (already started)
    bool leaving = false;              // takes no more jobs (turned away, or failed), under the lock
    FtpSession* session = nullptr;     // set under the lock while it exists
    TPublishAction job;
    QString currentRemoteFolder;
    QString connectError;
    qint64 tid = 0;
    Clock::time_point jobStart{};      // when the job in hand began, its login left out
    Clock::time_point lastProgressPost{};

    void run();
    void post(std::function<void()> fn) { QMetaObject::invokeMethod(owner, std::move(fn), Qt::QueuedConnection); }
    void log(const QString& text)
    {
        const QString line = QStringLiteral("Thread #%1: %2").arg(tid).arg(text);
        const QDateTime when = QDateTime::currentDateTime();
        post([line, when] { AddPublishLogLineAt(line, when); });
    }
    void postJob(void (PublishListener::*fn)(const TPublishAction&))
    {
        TPublishActions* o = owner;
        post([o, fn, copy = job] {
            if (o->listener_)
                (o->listener_->*fn)(copy);
        });
    }
    void takeNext(bool mayTakeOver = false);
    void releaseJob(bool done, bool warned);
    void cancelRoutine();
    void fail(bool mayRetry);
    QString retryPrefix(bool withColon) const;
    void upload(const QString& folder, const QString& name);
    void remove(const QString& folder, const QString& name);
    void forceRemoteFolder(const QString& folder);
    bool folderKnown(const QString& folder) const;
    bool folderMade(const QString& folder) const;
    void folderExists(const QString& folder);
    void stopIfAllIdle();
    bool giveBackRefused(const EFtpError& e);
    void failJob(const std::exception& e);
};

int TPublishActions::Shared::takingWorkers() const
{
    return int(std::count_if(threads.begin(), threads.end(), [](const Worker* w) { return !w->leaving && !w->terminated; }));
}

int TPublishActions::Shared::idleWorkers() const
{
    return int(std::count_if(threads.begin(), threads.end(),
                             [](const Worker* w) { return !w->leaving && !w->terminated && w->holding == pkNone; }));
}

namespace {
QString trimmedMessage(const std::exception& e)
{
    if (const auto* v = dynamic_cast<const VornException*>(&e))
        return v->message().trimmed();
    return QString::fromUtf8(e.what()).trimmed();
}

// The command got no answer of its own: the connection broke, was refused,
// or lost its login. Such a failure says nothing about the folder asked for.
bool connectionLost(const EFtpError& e)
{
    return e.replyCode() == 0 || e.replyCode() == 530 || e.tooManyConnections();
}

QString className(const std::exception& e)
{
    if (const auto* v = dynamic_cast<const VornException*>(&e))
        return v->className();
    return QStringLiteral("Exception");
}
} // namespace

// ---------------------------------------------------------------- queue

TPublishActions::TPublishActions(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {}

TPublishActions::~TPublishActions()
{
    listener_ = nullptr;
    Cancel(false);
    std::vector<Worker*> workers;
    {
        QMutexLocker lock(&shared_->lock);
        workers.swap(shared_->threads);
    }
    // Workers never wait for this thread, so joining them cannot deadlock.
    for (Worker* w : workers) {
        w->thread->wait();
        delete w->thread;
        delete w;
    }
    Clear();
}

std::unique_ptr<FtpSession> TPublishActions::TakeSpareSession()
{
    QMutexLocker lock(&shared_->lock);
    return std::move(shared_->spare);
}

void TPublishActions::HandSession(std::unique_ptr<FtpSession> session)
{
    std::unique_ptr<FtpSession> old;
    QMutexLocker lock(&shared_->lock);
    old = std::move(shared_->handed);
    shared_->handed = std::move(session);
    lock.unlock();
}

void TPublishActions::Add(const QString& fileName, qint64 weight, const QString& fileKey, uint8_t kind)
{
    TPublishAction job;
    job.FileName = fileName;
    job.Weight = weight;
    job.FileKey = fileKey;
    job.Kind = kind;
    Add(std::move(job));
}

void TPublishActions::Add(TPublishAction job)
{
    QMutexLocker lock(&shared_->lock);
    shared_->pushBack(std::move(job));
}

void TPublishActions::InsertFirst(const TPublishAction& job)
{
    QMutexLocker lock(&shared_->lock);
    shared_->pushFront(job);
}

void TPublishActions::Clear()
{
    QMutexLocker lock(&shared_->lock);
    shared_->queue.clear();
    shared_->queuedBytes = 0;
}

void TPublishActions::SetLoginTime(double ms)
{
    QMutexLocker lock(&shared_->lock);
    shared_->loginHintMs = ms;
}

qint64 TPublishActions::JobBytes(const TPublishAction& job)
{
    return qMax<qint64>(0, (job.Weight - 10) * 1000);
}

double TPublishActions::QueuedWorkMs(int jobs, qint64 bytes, double pace)
{
    return pace * (double(jobs) * AssumedMsPerJob + double(bytes) / AssumedBytesPerMs);
}

int TPublishActions::WorkersWanted(const TPublishWorkerDemand& d)
{
    if (d.queuedJobs <= 0)
        return d.running;
    int n = qMax(d.running, 1);
    if (d.loginMs < 0)
        return n;   // the first login is timed first
    const int most = qMin(d.limit, d.running + qMax(0, d.queuedJobs - d.idle));
    while (n < most && d.queuedMs > double(n) * d.loginMs)
        ++n;
    return n;
}

void TPublishActions::growLocked()
{
    Shared& s = *shared_;
    if (s.cancelled || s.queue.empty())
        return;
    TPublishWorkerDemand d;
    d.running = s.takingWorkers();
    d.idle = s.idleWorkers();
    d.limit = s.maxThreads;
    if (d.running >= d.limit)
        return;
    d.queuedJobs = int(s.queue.size());
    // One or two ended jobs say little of the rest (a stall, a busy moment):
    // the assumed pace holds until a few have ended.
    const double pace = s.jobsDone >= PaceSampleJobs && s.doneAssumedMs > 0 ? s.doneMs / s.doneAssumedMs : 1.0;
    d.queuedMs = QueuedWorkMs(d.queuedJobs, s.queuedBytes, pace);
    d.loginMs = s.loginsTimed > 0 ? s.loginMsSum / s.loginsTimed : -1;
    for (int n = WorkersWanted(d) - d.running; n > 0; --n)
        startWorkerLocked();
}

void TPublishActions::OrderJobs(std::deque<TPublishAction>& queue)
{
    std::stable_partition(queue.begin(), queue.end(), [](const TPublishAction& j) { return j.Kind == pkDelete; });
}

void TPublishActions::RemoteLocation(const QString& fileName, const QString& localRootFolder,
                                     const QString& remoteRootFolder, QString& folder, QString& name)
{
    QString relative = GetLocalRelativeFileLocation(fileName, localRootFolder);
    if (relative == fileName && !relative.isEmpty())
        throw VornException(QStringLiteral("The file \"%1\" is not inside \"%2\".").arg(fileName, localRootFolder));
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString& p : parts)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            throw VornException(QStringLiteral("Invalid file name \"%1\".").arg(relative));
    QString root = remoteRootFolder;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    name = relative.mid(slash + 1);
    if (slash < 1)
        folder = root;
    else
        folder = (root == QLatin1String("/") ? QString() : root) + QLatin1Char('/') + relative.left(slash);
}

void TPublishActions::Start(const TFTPSettings& settings, const QString& localRootFolder,
                            const QString& remoteRootFolder)
{
    // An unused connection of the last run is closed outside the lock.
    const std::unique_ptr<FtpSession> previous = TakeSpareSession();
    QMutexLocker lock(&shared_->lock);
    Shared& s = *shared_;
    if (s.queue.empty())
        return;
    // The login is checked before anything starts.
    CheckFTPLogin(settings.Host, settings.User, settings.Password);
    s.cancelled = false;
    s.cancelledByUser = false;
    s.maxThreads = qBound(1, settings.Connections, 10);
    s.retryLimit = qMax(0, settings.Retries);
    s.settings = settings;
    s.localRootFolder = localRootFolder;
    s.remoteRootFolder = remoteRootFolder;
    s.startTick = Clock::now();
    OrderJobs(s.queue);
    s.loginMsSum = qMax(0.0, s.loginHintMs);
    s.loginsTimed = s.loginHintMs >= 0 ? 1 : 0;
    s.doneMs = s.doneAssumedMs = 0;
    s.totalWeight = 0;
    s.deletesOutstanding = 0;
    for (const TPublishAction& j : s.queue) {
        s.totalWeight += j.Weight;
        if (j.Kind == pkDelete)
            ++s.deletesOutstanding;
    }
    s.jobsTotal = int(s.queue.size());
    s.knownFolders.clear();
    s.madeFolders.clear();
    s.jobsDone = s.jobsWarned = s.givenUp = s.pendingFailures = 0;
    s.mostThreads = 0;
    growLocked();
}

void TPublishActions::startWorkerLocked()
{
    auto* w = new Worker;
    w->owner = this;
    w->shared = shared_;
    w->settings = shared_->settings;
    w->thread = QThread::create([w] { w->run(); });
    shared_->threads.push_back(w);
    shared_->mostThreads = qMax(shared_->mostThreads, int(shared_->threads.size()));
    w->thread->start(QThread::LowPriority);
}

void TPublishActions::Cancel(bool byUser)
{
    QMutexLocker lock(&shared_->lock);
    shared_->cancelled = true;
    if (byUser)
        shared_->cancelledByUser = true;
    for (auto it = shared_->threads.rbegin(); it != shared_->threads.rend(); ++it) {
        (*it)->terminated = true;
        if ((*it)->session)
            (*it)->session->requestAbort();
    }
    shared_->wake.wakeAll();
}

void TPublishActions::TerminateAll()
{
    QMutexLocker lock(&shared_->lock);
    for (Worker* w : shared_->threads)
        w->terminated = true;
    shared_->wake.wakeAll();
}

bool TPublishActions::HasRunningThreads() const
{
    QMutexLocker lock(&shared_->lock);
    return !shared_->threads.empty();
}

int TPublishActions::RunningThreadCount() const
{
    QMutexLocker lock(&shared_->lock);
    return int(shared_->threads.size());
}

int TPublishActions::MostThreadsAtOnce() const
{
    QMutexLocker lock(&shared_->lock);
    return shared_->mostThreads;
}

qint64 TPublishActions::RunningWeightDone() const
{
    QMutexLocker lock(&shared_->lock);
    qint64 sum = 0;
    for (const Worker* w : shared_->threads)
        sum += w->weightDone.load();
    return sum;
}

qint64 TPublishActions::TotalWeight() const
{
    QMutexLocker lock(&shared_->lock);
    return shared_->totalWeight;
}

bool TPublishActions::AllIdle() const
{
    QMutexLocker lock(&shared_->lock);
    if (!shared_->queue.empty() || shared_->pendingFailures > 0)
        return false;
    for (const Worker* w : shared_->threads)
        if (w->holding != pkNone)
            return false;
    return true;
}

int TPublishActions::QueuedCount() const
{
    QMutexLocker lock(&shared_->lock);
    return int(shared_->queue.size());
}

int TPublishActions::GivenUpCount() const
{
    QMutexLocker lock(&shared_->lock);
    return shared_->givenUp;
}

bool TPublishActions::Cancelled() const
{
    QMutexLocker lock(&shared_->lock);
    return shared_->cancelled;
}

bool TPublishActions::CancelledByUser() const
{
    QMutexLocker lock(&shared_->lock);
    return shared_->cancelledByUser;
}

int TPublishActions::RetryLimit() const
{
    QMutexLocker lock(&shared_->lock);
    return shared_->retryLimit;
}

void TPublishActions::setRetryDelay(std::chrono::milliseconds delay)
{
    QMutexLocker lock(&shared_->lock);
    shared_->retryDelay = delay;
}

std::chrono::milliseconds TPublishActions::retryDelay() const
{
    QMutexLocker lock(&shared_->lock);
    return shared_->retryDelay;
}

void TPublishActions::JobFailed(TPublishAction job, bool mayRetry)
{
    job.LastTry = Clock::now();
    if (job.ResultState != 1)
        ++job.RetryCount;
    job.StatusText = job.ErrorText;
    if (listener_)
        listener_->JobStatus(job);
    bool exceeded = false;
    int limit = 0;
    {
        QMutexLocker lock(&shared_->lock);
        Shared& s = *shared_;
        --s.pendingFailures;
        limit = s.retryLimit;
        if (mayRetry && !s.cancelled && job.RetryCount <= s.retryLimit) {
            // Back to the front, and a fresh connection to take it.
            s.pushFront(job);
            startWorkerLocked();
            s.wake.wakeAll();
            return;
        }
        ++s.givenUp;
        if (job.Kind == pkDelete)
            --s.deletesOutstanding;
        exceeded = job.RetryCount > s.retryLimit;
    }
    Cancel(false);
    if (exceeded)
        AddPublishLogLine(QStringLiteral("Publishing failed. Retry limit (%1) has been exceeded.").arg(limit));
}

void TPublishActions::ThreadDone(Worker* worker)
{
    bool last = false;
    bool failed = false;
    bool byUser = false;
    {
        QMutexLocker lock(&shared_->lock);
        Shared& s = *shared_;
        auto it = std::find(s.threads.begin(), s.threads.end(), worker);
        if (it == s.threads.end())
            throw EInternalError(QStringLiteral("Internal exception: Thread not found in list in TPublishActions.ThreadDone()"));
        s.threads.erase(it);
        last = s.threads.empty();
        failed = s.givenUp > 0 || !s.queue.empty() || s.jobsDone + s.jobsWarned < s.jobsTotal;
        byUser = s.cancelledByUser;
    }
    worker->thread->wait();
    delete worker->thread;
    delete worker;
    if (last && listener_)
        listener_->PublishFinished(failed, byUser);
}

// ---------------------------------------------------------------- worker

QString TPublishActions::Worker::retryPrefix(bool withColon) const
{
    if (job.RetryCount < 1)
        return {};
    QString text = QStringLiteral("Retry #%1 of %2").arg(job.RetryCount).arg(shared->retryLimit);
    if (withColon)
        text += QStringLiteral(": ");
    return text;
}

void TPublishActions::Worker::takeNext(bool mayTakeOver)
{
    QMutexLocker lock(&shared->lock);
    job.Clear();
    holding = pkNone;
    tookOver = false;
    if (shared->queue.empty()) {
        // A login can take longer than the jobs left: the job of a worker
        // still logging in is done here, and that login is stopped. Not a
        // retry, which keeps its own count and wait.
        if (!mayTakeOver || shared->cancelled)
            return;
        for (Worker* w : shared->threads) {
            if (w == this || !w->connecting || w->takenOver || w->holding == pkNone || w->job.RetryCount > 0)
                continue;
            job = w->job;
            holding = job.Kind;
            tookOver = true;
            w->takenOver = true;
            w->holding = pkNone;
            if (w->session)
                w->session->requestAbort();
            return;
        }
        return;
    }
    const TPublishAction& front = shared->queue.front();
    // Uploads start only once every delete has ended.
    if (front.Kind == pkUpload && shared->deletesOutstanding > 0)
        return;
    job = shared->popFront();
    holding = job.Kind;
    owner->growLocked();
}

void TPublishActions::Worker::releaseJob(bool done, bool warned)
{
    QMutexLocker lock(&shared->lock);
    if (done) {
        ++shared->jobsDone;
        shared->doneMs += double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - jobStart).count()) / 1000.0;
        shared->doneAssumedMs += QueuedWorkMs(1, JobBytes(job), 1.0);
    }
    if (warned)
        ++shared->jobsWarned;
    if ((done || warned) && job.Kind == pkDelete)
        --shared->deletesOutstanding;
    holding = pkNone;
    shared->wake.wakeAll();
}

void TPublishActions::Worker::fail(bool mayRetry)
{
    {
        QMutexLocker lock(&shared->lock);
        ++shared->pendingFailures;
        holding = pkNone;
        leaving = true;   // this worker ends; a retry runs on a new one
    }
    weightDone = 0;
    TPublishActions* o = owner;
    post([o, copy = job, mayRetry] { o->JobFailed(copy, mayRetry); });
    job.Clear();
}

void TPublishActions::Worker::cancelRoutine()
{
    {
        QMutexLocker lock(&shared->lock);
        if (!shared->cancelled)
            return;   // stopped because everyone was idle
    }
    if (job.Kind == pkNone)
        return;
    if (job.ResultState == 0) {
        job.ResultState = 1;
        job.ErrorText = QStringLiteral("Transfer cancelled");
    }
    fail(false);
}

void TPublishActions::Worker::stopIfAllIdle()
{
    QMutexLocker lock(&shared->lock);
    if (!shared->queue.empty() || shared->pendingFailures > 0)
        return;
    for (const Worker* w : shared->threads)
        if (w->holding != pkNone)
            return;
    for (Worker* w : shared->threads)
        w->terminated = true;
    shared->wake.wakeAll();
}

// The server turned this connection away because it already serves as many
// as it allows: the job goes back to the front of the queue for the workers
// that are logged in, and this one ends without a replacement (which would
// only be turned away too). False when no other worker is left to take the
// job; it then fails and is retried as usual.
bool TPublishActions::Worker::giveBackRefused(const EFtpError& e)
{
    if (terminated || !e.tooManyConnections())
        return false;
    {
        QMutexLocker lock(&shared->lock);
        if (shared->cancelled)
            return false;
        const bool others = std::any_of(shared->threads.begin(), shared->threads.end(),
                                        [this](const Worker* w) { return w != this && !w->leaving && !w->terminated; });
        if (!others)
            return false;
        leaving = true;
        // No more workers than the server takes: others would be turned away too.
        shared->maxThreads = qMax(1, shared->takingWorkers());
        if (job.Kind != pkNone) {
            TPublishAction back = job;
            back.StatusText.clear();
            back.BytesDone = back.BytesTotal = 0;
            shared->pushFront(back);
        }
        holding = pkNone;
        shared->wake.wakeAll();
    }
    weightDone = 0;
    log(QStringLiteral("The server refused another connection (%1). Continuing with fewer connections.").arg(e.message().trimmed()));
    if (job.Kind != pkNone) {
        job.StatusText = QStringLiteral("Waiting for a free connection");
        postJob(&PublishListener::JobStatus);
    }
    job.Clear();
    return true;
}

void TPublishActions::Worker::failJob(const std::exception& e)
{
    if (terminated) {
        cancelRoutine();
    } else if (job.Kind != pkNone) {
        job.ErrorText = QStringLiteral("Error: ") + trimmedMessage(e);
        log(job.ErrorText);
        job.ResultState = 2;
        fail(true);
    } else {
        log(QStringLiteral("Error: ") + trimmedMessage(e));
    }
}

void TPublishActions::Worker::forceRemoteFolder(const QString& folder)
{
    if (currentRemoteFolder == folder)
        return;
    // One worker at a time looks for and makes folders, each folder once per
    // run: the others wait here and then find it known.
    QMutexLocker folderLock(&shared->folderLock);
    if (folderKnown(folder))
        return;
    auto parentOf = [](const QString& path) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash <= 0 ? QStringLiteral("/") : path.left(slash);
    };
    // A folder this run made holds only what the run put there, so a folder
    // inside it that is not known yet is missing: no need to look.
    if (!folderMade(parentOf(folder))) {
        try {
            session->changeDir(folder);
            currentRemoteFolder = folder;
            folderExists(folder);
            return;
        } catch (const EFtpError& e) {
            currentRemoteFolder.clear();
            if (e.replyCode() != 550)
                throw;
        }
    }
    if (terminated)
        return;
    QStringList parts;
    for (const QString& p : QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')))
        if (!p.trimmed().isEmpty())
            parts << p;
    auto pathOf = [&](int count) {
        if (count > parts.size())
            throw VornException(QStringLiteral("Unable to construct path. Not enough folders."));
        return count == 0 ? QStringLiteral("/") : QLatin1Char('/') + parts.mid(0, count).join(QLatin1Char('/'));
    };
    int found = -1;
    for (int i = int(parts.size()) - 1; i >= 0; --i) {
        const QString path = pathOf(i);
        if (folderKnown(path)) {
            found = i;
            break;
        }
        if (i > 0 && folderMade(parentOf(path)))
            continue;
        try {
            session->changeDir(path);
            currentRemoteFolder = path;
            folderExists(path);
            found = i;
            break;
        } catch (const EFtpError& e) {
            currentRemoteFolder.clear();
            // A broken or refused connection says nothing about the folder.
            if (connectionLost(e))
                throw;
        }
    }
    if (found < 0)
        throw VornException(QStringLiteral("Unable to select remote folder ") + folder);
    for (int i = found; i < parts.size(); ++i) {
        if (terminated)
            return;
        const QString path = pathOf(i + 1);
        try {
            log(QStringLiteral("Creating remote folder \"%1\"").arg(path));
            // By its absolute path: the new folder is used from there, with
            // no need to change into it.
            session->makeDir(path);
            QMutexLocker lock(&shared->lock);
            shared->madeFolders.insert(path);
            shared->knownFolders.insert(path);
        } catch (const EFtpError& e) {
            if (connectionLost(e))
                throw;
            // There already (made meanwhile by someone else): use it.
            try {
                session->changeDir(path);
                currentRemoteFolder = path;
                folderExists(path);
                continue;
            } catch (const EFtpError& cwd) {
                currentRemoteFolder.clear();
                if (connectionLost(cwd))
                    throw;
            }
            throw VornException(QStringLiteral("Unable to create remote folder \"%1\". \r\n%2: %3")
                                    .arg(path, e.className(), e.message()));
        }
    }
}

bool TPublishActions::Worker::folderKnown(const QString& folder) const
{
    QMutexLocker lock(&shared->lock);
    return shared->knownFolders.contains(folder);
}

bool TPublishActions::Worker::folderMade(const QString& folder) const
{
    QMutexLocker lock(&shared->lock);
    return shared->madeFolders.contains(folder);
}

void TPublishActions::Worker::folderExists(const QString& folder)
{
    QMutexLocker lock(&shared->lock);
    shared->knownFolders.insert(folder);
}

void TPublishActions::Worker::upload(const QString& folder, const QString& name)
{
    const FileStamp before = StampOfFile(job.FileName);
    if (!before.valid()) {
        job.StatusText = QStringLiteral("File not found");
        job.ResultState = 1;
        job.BytesDone = job.BytesTotal = 0;
        postJob(&PublishListener::JobStatus);
        return;
    }
    log(QStringLiteral("Uploading \"%1\" to \"%2/%3\"").arg(job.FileName, folder, name));
    if (folder != currentRemoteFolder && !folderKnown(folder)) {
        log(QStringLiteral("Changing remote folder to \"%1\"").arg(folder));
        forceRemoteFolder(folder);
    }
    if (terminated)
        return;
    // A file unchanged since Find & Compare read it is sent without being
    // read for its digest again; any other is digested as it is sent.
    const bool known = !job.LocalMD5.isEmpty() && before == job.LocalStamp;
    const qint64 readStart = FileClockNs();
    const QString sent = session->put(job.FileName, (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + name, !known);
    // Changed while it was sent: what arrived is known only from its own digest.
    const bool steady = StampOfFile(job.FileName) == before;
    job.SentStamp = steady ? before : FileStamp();
    if (known) {
        job.SentMD5 = steady ? job.LocalMD5 : QString();
        job.SentSettled = steady && job.LocalSettled;
    } else {
        job.SentMD5 = sent;
        job.SentSettled = steady && StampSettled(before, readStart);
        job.DigestedOnSend = true;
    }
}

void TPublishActions::Worker::remove(const QString& folder, const QString& name)
{
    const QString shown = folder + QLatin1Char('/') + name;
    log(QStringLiteral("Deleting \"%1\" from server").arg(shown));
    try {
        try {
            session->changeDir(folder);
            currentRemoteFolder = folder;
            folderExists(folder);
        } catch (const EFtpError&) {
            currentRemoteFolder.clear();
            throw;
        }
        session->deleteFile((folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + name);
    } catch (const EFtpError& e) {
        if (terminated)
            throw;
        const int code = e.replyCode();
        log(QStringLiteral("Error: Unable to delete \"%1\" from server. FTP error# %2: %3").arg(shown).arg(code).arg(e.message().trimmed()));
        if (code != 450 && code != 550)
            throw;
        log(QStringLiteral("Ignoring last error for \"%1\". File is probably deleted already or read-only.").arg(shown));
        if (code == 450)
            job.KeepListed = true;
    }
}

void TPublishActions::Worker::run()
{
    tid = gettid();
    std::unique_ptr<FtpSession> owned;
    {
        QMutexLocker lock(&shared->lock);
        owned = std::move(shared->handed);
    }
    if (!owned)
        owned = std::make_unique<FtpSession>();
    FtpSession& ftp = *owned;
    {
        QMutexLocker lock(&shared->lock);
        session = &ftp;
        if (shared->cancelled)
            ftp.requestAbort();
    }

    try {
        currentRemoteFolder.clear();
        ftp.setStatusHandler([this](const QString& text) { log(QStringLiteral("FTP - ") + text); });
        ftp.setWorkHandlers(
            [this](qint64 total) {
                weightDone = 0;
                job.BytesTotal = total;
            },
            [this](qint64 done, qint64 total) {
                if (terminated)
                    session->requestAbort();
                job.BytesDone = done;
                if (total > 0)
                    job.BytesTotal = total;
                weightDone = job.BytesTotal > 0 ? job.Weight * job.BytesDone / job.BytesTotal : 0;
                const auto now = Clock::now();
                if (now - lastProgressPost >= std::chrono::milliseconds(100) || done == job.BytesTotal) {
                    lastProgressPost = now;
                    postJob(&PublishListener::JobProgress);
                }
            },
            [this] {
                if (terminated)
                    session->requestAbort();
                job.BytesDone = job.BytesTotal;
                weightDone = job.Weight;
                postJob(&PublishListener::JobProgress);
            });
        ApplyFTPSettings(ftp, settings);
        {
            FtpSession::Config c = ftp.config();
            c.sendBufferSize = SendBufferSize;
            ftp.setConfig(c);
        }

        takeNext();
        bool haveJob = job.Kind != pkNone;
        for (;;) {
            if (haveJob) {
                if (terminated) {
                    cancelRoutine();
                    break;
                }
                if (job.RetryCount > 0) {
                    const auto due = job.LastTry + shared->retryDelay;
                    bool stop = false;
                    while (Clock::now() < due) {
                        if (terminated) {
                            stop = true;
                            break;
                        }
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
                        job.StatusText = QStringLiteral("%1 (%2 in %3 seconds)").arg(job.ErrorText, retryPrefix(false)).arg(left / 1000 + 1);
                        postJob(&PublishListener::JobStatus);
                        QThread::msleep(std::min<qint64>(200, std::max<qint64>(1, left)));
                    }
                    if (stop) {
                        cancelRoutine();
                        break;
                    }
                    job.ResultState = 0;
                    job.ErrorText.clear();
                    job.StatusText = QStringLiteral("Retry No. %1 of %2").arg(job.RetryCount).arg(shared->retryLimit);
                }
                if (terminated) {
                    cancelRoutine();
                    break;
                }
                if (!tookOver)
                    postJob(&PublishListener::JobStarted);
                job.StatusText = retryPrefix(true) + QStringLiteral("Connecting...");
                if (!ftp.connected()) {
                    {
                        QMutexLocker lock(&shared->lock);
                        connecting = true;
                    }
                    // Whether another worker did the job meanwhile; this one then ends.
                    const auto takenAway = [this] {
                        QMutexLocker lock(&shared->lock);
                        connecting = false;
                        return takenOver;
                    };
                    try {
                        const Clock::time_point loginStart = Clock::now();
                        ftp.connect();
                        const double ms = double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - loginStart).count()) / 1000.0;
                        if (takenAway()) {
                            job.Clear();
                            break;
                        }
                        QMutexLocker lock(&shared->lock);
                        shared->loginMsSum += ms;
                        ++shared->loginsTimed;
                        owner->growLocked();
                    } catch (const EFtpError& e) {
                        if (takenAway()) {
                            job.Clear();
                            break;
                        }
                        // Cancelled while logging in: the login was stopped, it did not fail.
                        if (terminated) {
                            cancelRoutine();
                            break;
                        }
                        if (giveBackRefused(e))
                            break;
                        connectError = trimmedMessage(e);
                        const QString text = QStringLiteral("Unable to connect to FTP host \"%1\". %2").arg(settings.Host, connectError);
                        log(text);
                        throw VornException(text, className(e));
                    } catch (const std::exception& e) {
                        if (takenAway()) {
                            job.Clear();
                            break;
                        }
                        connectError = trimmedMessage(e);
                        const QString text = QStringLiteral("Unable to connect to FTP host \"%1\". %2").arg(settings.Host, connectError);
                        log(text);
                        throw VornException(text, className(e));
                    }
                }
                job.StatusText = retryPrefix(true);
                if (terminated) {
                    cancelRoutine();
                    break;
                }
                jobStart = Clock::now();
                QString folder, name;
                RemoteLocation(job.FileName, shared->localRootFolder, shared->remoteRootFolder, folder, name);
                if (job.Kind == pkUpload)
                    upload(folder, name);
                else if (job.Kind == pkDelete)
                    remove(folder, name);
                if (terminated) {
                    cancelRoutine();
                    break;
                }
                if (job.ResultState == 0) {
                    weightDone = 0;
                    job.BytesDone = job.BytesTotal = 0;
                    job.StatusText.clear();
                    postJob(&PublishListener::JobFinished);
                    releaseJob(true, false);
                } else {
                    releaseJob(false, true);
                }
            }
            takeNext(ftp.connected());
            haveJob = job.Kind != pkNone;
            bool stop = false;
            while (!haveJob) {
                stopIfAllIdle();
                if (terminated) {
                    stop = true;
                    break;
                }
                {
                    QMutexLocker lock(&shared->lock);
                    if (!terminated)
                        shared->wake.wait(&shared->lock, 200);
                }
                takeNext();
                haveJob = job.Kind != pkNone;
            }
            if (stop)
                break;
        }
    } catch (const EFtpError& e) {
        // Turned away when the connection broke and was opened again.
        if (!giveBackRefused(e))
            failJob(e);
    } catch (const std::exception& e) {
        failJob(e);
    }
    bool keep = false;
    {
        QMutexLocker lock(&shared->lock);
        session = nullptr;
        // Only at the normal end (all idle, nothing left): a worker that
        // ends after a failure must free its place on the server.
        keep = terminated && !shared->cancelled && !leaving && shared->queue.empty() && !shared->spare
               && ftp.connected() && !ftp.abortRequested();
    }
    if (keep) {
        // Handed on for the list upload, which then needs no login of its own.
        ftp.setStatusHandler(nullptr);
        ftp.setWorkHandlers(nullptr, nullptr, nullptr);
        QMutexLocker lock(&shared->lock);
        shared->spare = std::move(owned);
    }
    owned.reset();   // closes the connection unless handed on
    TPublishActions* o = owner;
    Worker* self = this;
    post([o, self] { o->ThreadDone(self); });
}
