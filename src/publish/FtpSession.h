#pragma once
// One FTP connection over a libcurl easy handle. The handle is kept for the
// life of the session, so its control connection is reused from one command
// to the next. Every command names its remote file by an absolute path, so
// a connection that libcurl had to re-open behind our back never sends a
// file to the wrong folder.
//
// Not thread-safe: one session belongs to one thread. Only requestAbort()
// may be called from another thread.

#include "VornException.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

// A failed FTP command. replyCode() is the server's reply (0 when none came,
// e.g. the connection could not be made).
class EFtpError : public VornException {
public:
    EFtpError(const QString& message, int replyCode)
        : VornException(message, QStringLiteral("EFtpError")), replyCode_(replyCode) {}
    int replyCode() const { return replyCode_; }
    // The server turned the connection or the login away because it already
    // serves as many connections as it allows (421 at any point, or a 530
    // that names the maximum number of clients or connections).
    bool tooManyConnections() const;

private:
    int replyCode_;
};

class FtpSession {
public:
    struct Config {
        QString host;
        int port = 21;
        QString user;
        QString password;
        bool passive = true;
        int timeoutSeconds = 30;   // connect, reply and stalled-transfer time-out
        bool useTls = false;       // explicit FTPS (AUTH TLS), required when on
        bool useProxy = false;
        int proxyType = 0;         // the stored proxy login method (0 none, 6 transparent ...)
        QString proxyHost;
        int proxyPort = 21;
        QString proxyUser;
        QString proxyPassword;
        long sendBufferSize = 0;   // 0: the system's default
    };

    using StatusHandler = std::function<void(const QString& text)>;
    using WorkBeginHandler = std::function<void(qint64 total)>;
    using WorkHandler = std::function<void(qint64 done, qint64 total)>;
    using WorkEndHandler = std::function<void()>;

    FtpSession();
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    void setConfig(const Config& config);
    const Config& config() const { return config_; }

    // Status lines: commands sent (the password masked) and server replies.
    void setStatusHandler(StatusHandler handler) { status_ = std::move(handler); }
    void setWorkHandlers(WorkBeginHandler begin, WorkHandler work, WorkEndHandler end);

    // Connects and logs in; the current folder becomes the login folder.
    void connect();
    void disconnect();
    bool connected() const { return connected_; }

    QString pwd();
    // Absolute or relative to currentFolder(). The current folder changes
    // only when the server accepted the change.
    void changeDir(const QString& folder);
    void makeDir(const QString& folder);
    void deleteFile(const QString& name);
    void rename(const QString& from, const QString& to);
    // Stores (replaces) a remote file; the work handlers report the bytes.
    // Returns the MD5 (lower-case hex) of the bytes sent, which may differ
    // from the file's digest afterwards if it was rewritten meanwhile; empty
    // when digest is false (the caller knows the file's digest already).
    QString put(const QString& localFile, const QString& remoteName, bool digest = true);
    void putData(const QByteArray& data, const QString& remoteName);
    // Fetches a remote file into memory; more than maxBytes fails the call.
    QByteArray get(const QString& remoteName, qint64 maxBytes);

    // Stops a running transfer (any thread); the call fails with "Transfer aborted.".
    void requestAbort() { abort_ = true; }
    void clearAbort() { abort_ = false; }
    bool abortRequested() const { return abort_; }

    // How many times this session logged in (libcurl re-opens a control
    // connection only when the previous one broke).
    int logins() const { return logins_; }

    int lastReplyCode() const { return lastReplyCode_; }
    QString lastReplyText() const { return lastReplyText_; }
    QString currentFolder() const { return currentFolder_; }

    // The absolute form of a remote path; "." and ".." segments are refused.
    QString absolutePath(const QString& path) const;

    // Whether libcurl can log in through this proxy type; empty when it can,
    // else the message that names the type.
    static QString unsupportedProxyMessage(int proxyType);
    static QString proxyTypeName(int proxyType);

private:
    struct Transfer;
    void perform(const QString& remotePath, const QStringList& commands, Transfer* transfer);
    void quote(const QStringList& commands);
    QByteArray urlFor(const QString& absolutePath) const;
    void applyCommonOptions(Transfer* transfer);
    void raiseFailure(int curlCode, const QString& curlMessage);
    void emitStatus(const QString& text);
    void onDebug(int type, const char* data, size_t size);

    static int debugCallback(void* handle, int type, char* data, size_t size, void* self);
    static size_t readCallback(char* buffer, size_t size, size_t count, void* transfer);
    static size_t writeCallback(char* buffer, size_t size, size_t count, void* transfer);
    static size_t discardCallback(char* buffer, size_t size, size_t count, void* transfer);
    static int progressCallback(void* transfer, long long dlTotal, long long dlNow, long long ulTotal, long long ulNow);

    int runTransfer();

    void* curl_ = nullptr;
    void* multi_ = nullptr;   // holds the open connection between commands
    Config config_;
    StatusHandler status_;
    WorkBeginHandler workBegin_;
    WorkHandler work_;
    WorkEndHandler workEnd_;
    std::atomic<bool> abort_{false};
    bool connected_ = false;
    int lastReplyCode_ = 0;
    QString lastReplyText_;
    int failedReplyCode_ = 0;   // first failure reply to a command of ours
    QString failedReplyText_;
    int logins_ = 0;
    QString currentFolder_;
    QByteArray pendingIn_;
};
