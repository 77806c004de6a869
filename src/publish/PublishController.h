#pragma once
// What the "Publish Files" window does, without widgets: the table of files
// (PublishFiles), Find & Compare against the server's list, Publish through
// the job queue, the job callbacks, the list upload and the window's state.
// The window binds its widgets to this and forwards its commands.

#include "PublishActions.h"
#include "PublishDigestCache.h"
#include "ServerFileList.h"
#include "VornException.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <vector>

class FtpSession;
struct PublishRunGuard;

// One file of PublishFiles, keyed by FileKey (MD5 of the full local path).
struct TPublishFileRecord {
    QString FileKey;
    QString Folder;            // without trailing "/"
    QString FileName;
    bool Exists = false;
    bool Deleted = false;      // deleted from the server while the window was open
    bool DeleteFromServer = false;
    QString local_md5sum;
    QString remote_md5sum;
    qint64 Size = 0;
    // The file as it was when local_md5sum was read; DigestSettled: the
    // digest may be kept for later runs.
    FileStamp Stamp;
    bool DigestSettled = false;
    QString fullPath() const { return Folder + QLatin1Char('/') + FileName; }
};

// A row of the window's file list.
struct TPublishFileNode {
    QString FileKey;
    QString Details;
    QString LocalFileName;
    QString RelativeName;
    int Progress = 0;
    uint8_t State = 0;
    qint64 Size = 0;
    qint64 Weight = 0;
    qint64 BytesDone = 0;
    bool Checked = true;
};

enum TPublishFileState : uint8_t {
    psNone = 0, psNotFound = 1, psUnchanged = 2, psModified = 3, psDeleteFromServer = 4, psUploading = 5,
    psUploaded = 6, psDeleting = 7, psDeleted = 8, psError = 9, psWarning = 10
};
QString GetPublishTypeText(uint8_t state);

// The user stopped Find & Compare.
class EPublishCancelException : public VornException {
public:
    EPublishCancelException() : VornException(QStringLiteral("Cancelled by user."), QStringLiteral("EPublishCancelException")) {}
};

// The window's side of the controller.
class PublishView {
public:
    virtual ~PublishView() = default;
    virtual void rowsReset() {}                       // the list was rebuilt
    virtual void rowChanged(const QString& fileKey) {}  // repaint and scroll into view
    virtual void progressChanged() {}                 // position, step text or ETA
    virtual void stateChanged() {}                    // actions to enable or disable
    virtual void processEvents() {}                   // let the window paint during long work
    // The location dialog (modal); true when it was confirmed.
    virtual bool editLocation() { return false; }
};

class PublishController : public QObject, public PublishListener {
    Q_OBJECT
public:
    enum State { Idle = 0, Finding = 1, Publishing = 2, Cancelling = 3 };

    explicit PublishController(QObject* parent = nullptr);
    ~PublishController() override;

    void setView(PublishView* view) { view_ = view; }
    TPublishActions& actions() { return actions_; }

    // The folder field; a change empties the list and PublishFiles.
    void setLocalFolder(const QString& folder);
    QString localFolder() const { return localFolder_; }
    // Any change of the publish location invalidates the comparison.
    void locationChanged();

    // Raises the failures the user must see (after logging them); a user
    // cancel ends quietly.
    void FindAndCompare();
    void Publish();
    void Cancel();
    // Whether the window may close now (asks while busy).
    bool CanClose();
    // "Remove "Delete from server" tasks" for the given rows.
    void RemoveDeleteTasks(const QStringList& fileKeys);
    bool CanRemoveDeleteTasks(const QStringList& fileKeys) const;
    // Checks or unchecks rows.
    void SetChecked(const QStringList& fileKeys, bool checked);
    void SetViewType(int viewType);

    State state() const { return state_; }
    bool busy() const { return state_ != Idle; }
    const std::vector<TPublishFileNode>& rows() const { return rows_; }
    const TPublishFileNode* row(const QString& fileKey) const;
    const std::map<QString, TPublishFileRecord>& files() const { return files_; }
    const TPublishFileRecord* file(const QString& fileKey) const;
    bool rowVisible(const TPublishFileNode& node) const;

    int progressPosition() const { return position_; }
    QString stepText() const { return stepText_; }
    QString etaText() const { return etaText_; }
    QString remoteFolderPath() const { return remoteFolderPath_; }
    bool remoteFolderExists() const { return remoteFolderExists_; }
    QString localRootFolder() const { return localRootFolder_; }
    QString remoteListMD5() const { return remoteListMD5_; }
    bool lastRunFailed() const { return lastRunFailed_; }
    // Files read for their digest since the last Find & Compare began (by
    // it and by the uploads after it).
    int filesDigested() const { return filesDigested_; }
    // Changed files of up to this many bytes in all are digested on the
    // calling thread; more go to a thread pool.
    static constexpr qint64 DigestHereBytes = 4 * 1024 * 1024;

    // Status bar panels.
    QString filesPanelText() const;
    QString checkedPanelText() const;

    // "Time remaining: " text for a remaining time, from at least a second.
    static QString EtaText(qint64 remainingMs);
    // The XML of the list as it would be uploaded now.
    QByteArray BuildListXml() const;
    // Builds the list and uploads it when it differs from the server's.
    void UploadList(bool quiet);

    // PublishListener (main thread).
    void JobStarted(const TPublishAction& job) override;
    void JobFinished(const TPublishAction& job) override;
    void JobStatus(const TPublishAction& job) override;
    void JobProgress(const TPublishAction& job) override;
    void PublishFinished(bool failed, bool cancelledByUser) override;

private:
    void setState(State state);
    void progressReset();
    void progressStep(int position);
    void updateEta();
    void setStep(const QString& text);
    void restoreControls();
    void clearList();
    void findLocalFiles();
    void scanFolder(const QString& folder, const QString& canonicalRoot);
    void addFile(const QString& fileName, qint64 size, bool deleteFromServer, bool digestNow = true);
    void digestFiles();
    // Keeps the window alive and honours Cancel while the pool digests.
    void waitForDigests(QFuture<void>& future);
    void loadDigestCache();
    void saveDigestCache();
    void rebuildRows();
    void serverStep();
    void downloadList(FtpSession& session);
    void setStates();
    bool settingsForConnection(TFTPSettings& settings);
    void connectSession(FtpSession& session, const TFTPSettings& settings);
    void updateTotalProgress();
    TPublishFileNode* findRow(const QString& fileKey);
    QString relativeName(const TPublishFileRecord& record) const;

    PublishView* view_ = nullptr;
    // Held from the start of a run until the controller is idle again; it
    // outlives actions_, so the site stays locked until the workers are gone.
    std::unique_ptr<PublishRunGuard> runGuard_;
    TPublishActions actions_;
    State state_ = Idle;
    bool cancel_ = false;
    QString localFolder_;
    QString localRootFolder_;
    QString remoteFolderPath_;
    bool remoteFolderExists_ = true;
    QString remoteListMD5_;
    bool legacyListFound_ = false;
    bool lastRunFailed_ = false;
    std::map<QString, TPublishFileRecord> files_;
    PublishDigestCache digestCache_;
    // Find & Compare's connection, still logged in: the first worker of a
    // Publish that follows soon takes it instead of logging in again.
    std::unique_ptr<FtpSession> compareSession_;
    QElapsedTimer compareSessionAge_;
    double compareLoginMs_ = -1;   // how long its login took
    std::vector<TPublishFileNode> rows_;
    std::map<QString, size_t> rowIndex_;
    TFTPSettings runSettings_;
    qint64 publishedWeight_ = 0;
    int filesDigested_ = 0;
    int position_ = 0;
    int scanStep_ = 0;
    QString stepText_;
    QString etaText_;
    QElapsedTimer progressTimer_;
    qint64 lastEtaUpdate_ = 0;
};
