#pragma once
// The publish job queue and its worker threads. The window turns each checked
// file into a job; Start() runs up to Settings.Connections workers, each with
// its own FTP connection, and no more than the queued work is worth (see
// WorkersWanted). Workers never touch the window: every update is
// posted to the main thread (in order per worker) and delivered to the
// listener there.

#include "Publish.h"
#include "PublishDigestCache.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class FtpSession;

enum TPublishKind : uint8_t { pkNone = 0, pkUpload = 1, pkDelete = 2 };

struct TPublishAction {
    uint8_t Kind = pkNone;
    int RetryCount = 0;                               // failed attempts so far
    std::chrono::steady_clock::time_point LastTry{};  // time of the last failure
    uint8_t ResultState = 0;                          // 0 none, 1 warning, 2 error
    qint64 Weight = 0;                                // size div 1000 + 10
    QString FileName;                                 // full local path
    QString ErrorText;
    QString StatusText;
    QString FileKey;                                  // the window's row, by key
    qint64 BytesDone = 0;
    qint64 BytesTotal = 0;
    // A delete that the server answered with a transient 450: shown as done,
    // but the file stays in the server list so that it is offered again.
    bool KeepListed = false;
    // MD5 of the bytes an upload sent (what the server now holds); empty
    // when the file changed while it was sent without being digested.
    QString SentMD5;
    // The file's digest as Find & Compare read it and the stamp it had then
    // (empty when it was not read): an upload of the unchanged file sends it
    // without digesting it again.
    QString LocalMD5;
    FileStamp LocalStamp;
    bool LocalSettled = false;   // LocalMD5 may be kept for later runs
    // The stamp of the file the upload sent, valid when it stayed the same
    // from before the upload to after it; SentSettled: SentMD5 may be kept.
    FileStamp SentStamp;
    bool SentSettled = false;
    bool DigestedOnSend = false;   // the file was read for its digest as it was sent

    void Clear() { *this = TPublishAction(); }
};

// What the number of workers is decided from. Every worker after the first
// costs a login, which some servers make slow on purpose (seconds): it is
// worth one only while the queued work, split among the workers, takes
// longer than a login.
struct TPublishWorkerDemand {
    int running = 0;       // workers that take jobs, those still logging in included
    int idle = 0;          // of those, the ones without a job in hand: the next queued jobs are theirs
    int limit = 1;         // the configured count, or fewer once the server refused one
    int queuedJobs = 0;
    double queuedMs = 0;   // one connection's time for the queued jobs
    double loginMs = -1;   // one login's time; below 0 not known yet
};

// The window's side; every call arrives on the main thread.
class PublishListener {
public:
    virtual ~PublishListener() = default;
    virtual void JobStarted(const TPublishAction& job) = 0;
    virtual void JobFinished(const TPublishAction& job) = 0;
    virtual void JobStatus(const TPublishAction& job) = 0;
    virtual void JobProgress(const TPublishAction& job) = 0;
    virtual void PublishFinished(bool failed, bool cancelledByUser) = 0;
};

class TPublishActions : public QObject {
    Q_OBJECT
public:
    explicit TPublishActions(QObject* parent = nullptr);
    // Stops the workers (aborting transfers) and waits for them.
    ~TPublishActions() override;

    void setListener(PublishListener* listener) { listener_ = listener; }

    void Add(const QString& fileName, qint64 weight, const QString& fileKey, uint8_t kind);
    void Add(TPublishAction job);
    void InsertFirst(const TPublishAction& job);
    void Clear();
    // Raises CheckFTPLogin's message when the settings lack a login.
    void Start(const TFTPSettings& settings, const QString& localRootFolder, const QString& remoteRootFolder);
    void Cancel(bool byUser);
    void TerminateAll();

    bool HasRunningThreads() const;
    int RunningThreadCount() const;
    int MostThreadsAtOnce() const;   // of the current run
    qint64 RunningWeightDone() const;
    // Sum of the weights of the run's jobs, fixed when it starts.
    qint64 TotalWeight() const;
    bool AllIdle() const;
    int QueuedCount() const;
    int GivenUpCount() const;
    bool Cancelled() const;
    bool CancelledByUser() const;
    int RetryLimit() const;

    // The logged-in connection of a worker that ended with the run, for the
    // list upload; empty when the run failed or was cancelled. Main thread.
    std::unique_ptr<FtpSession> TakeSpareSession();
    // A logged-in connection (Find & Compare's) for the first worker of the
    // next run, which then needs no login of its own. Main thread.
    void HandSession(std::unique_ptr<FtpSession> session);

    // How long a login to this server took (Find & Compare's): the first
    // worker needs none when it is handed that session, and the others are
    // started only when the work is worth their login. Unknown (below 0):
    // the first worker's own login is timed before any other starts.
    void SetLoginTime(double ms);
    // Workers a run should have now: never fewer than are running, never
    // more than the limit, nor more new ones than queued jobs no idle worker
    // will take. Adding one to n pays when the queued work exceeds n logins:
    // n workers finish in W/n, n + 1 in L + (W - nL)/(n + 1).
    static int WorkersWanted(const TPublishWorkerDemand& demand);
    // One connection's time for jobs of these sizes at the assumed pace
    // (AssumedMsPerJob, AssumedBytesPerMs) times pace, the ratio measured so
    // far in the run (1 before any job has ended).
    static double QueuedWorkMs(int jobs, qint64 bytes, double pace);
    static constexpr double AssumedMsPerJob = 30;
    static constexpr double AssumedBytesPerMs = 10000;
    // Jobs ended before their measured pace replaces the assumed one.
    static constexpr int PaceSampleJobs = 3;
    // The bytes a job sends, from its weight (size div 1000 + 10).
    static qint64 JobBytes(const TPublishAction& job);

    // Seconds between a failure and its retry (5); tests shorten it.
    void setRetryDelay(std::chrono::milliseconds delay);
    std::chrono::milliseconds retryDelay() const;
    static constexpr int SendBufferSize = 8192;

    // The jobs a new run would take: uploads wait until every delete has
    // ended, so a case-only rename never deletes the freshly uploaded file.
    static void OrderJobs(std::deque<TPublishAction>& queue);
    // Remote folder and name of a job's file below the remote root; raises
    // when the file lies outside the local root or its path leaves the root.
    static void RemoteLocation(const QString& fileName, const QString& localRootFolder,
                               const QString& remoteRootFolder, QString& folder, QString& name);

private:
    struct Shared;
    struct Worker;
    friend struct Worker;

    void startWorkerLocked();
    // Starts the workers that WorkersWanted asks for now; under the lock.
    void growLocked();
    void JobFailed(TPublishAction job, bool mayRetry);
    void ThreadDone(Worker* worker);

    std::shared_ptr<Shared> shared_;
    PublishListener* listener_ = nullptr;
};
