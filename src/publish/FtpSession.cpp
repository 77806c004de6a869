/*
 * Runs FTP commands and file transfers through one libcurl easy handle, driven by a multi handle
 * that keeps the logged-in connection open between operations. The public operations turn names
 * into absolute paths, describe the work in a Transfer on their own stack and pass it to
 * perform(). That sets the options afresh, runs the transfer and judges the outcome from libcurl's
 * result and from the server replies that onDebug() picks out of the verbose output. Failures are
 * raised as EFtpError. connect() comes first, as it sets the folder that relative names start
 * from.
 */
#include "FtpSession.h"

#include "CurlGlobal.h"
#include "QvEncrypt.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>

namespace {

// A path segment or command argument must not smuggle a second command in.
bool hasControlChars(const QString& text)
{
    // CR and LF, which end an FTP command line, lie below 0x20.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

QString quoteArgument(const QString& text)
{
    // The message shows each control character as "?", so a name with a line break inside still
    // prints on one line.
    if (hasControlChars(text))
        throw EFtpError(QStringLiteral("Invalid remote name \"%1\".").arg(QString(text).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")), QStringLiteral("?"))), 0);
    return text;
}
} // namespace

// 421 counts by itself. 530 is also the usual answer to a wrong password, so its text must speak
// of a limit: "530 Too many users" matches, "530 Login incorrect" does not.
bool EFtpError::tooManyConnections() const
{
    if (replyCode_ == 421)
        return true;
    static const QRegularExpression limit(QStringLiteral("maximum number|too many|the maximum"),
                                          QRegularExpression::CaseInsensitiveOption);
    return replyCode_ == 530 && limit.match(message()).hasMatch();
}

// State of one operation, handed to the libcurl callbacks as a raw pointer. It must outlive
// perform(), which holds because callers keep it on their stack until perform() returns. An upload
// reads from file if that is set, otherwise from data.
struct FtpSession::Transfer {
    FtpSession* session = nullptr;
    QFile* file = nullptr;               // upload source
    MD5Stream* sent = nullptr;           // digest of the bytes handed to libcurl
    qint64 filePos = 0;
    const QByteArray* data = nullptr;    // upload source from memory
    qint64 dataPos = 0;
    QByteArray* received = nullptr;      // download target
    qint64 maxBytes = 0;
    // Set by writeCallback(), so that perform() can tell the size limit from other write errors.
    bool tooBig = false;
    bool upload = false;
    bool download = false;
    bool nobody = false;
    // The size announced for an upload, which readCallback() also uses as its limit. It stays 0
    // for a download, where the size is not known in advance.
    qint64 total = 0;
    // -1 lets a first progress value of 0 through to the handler.
    qint64 lastReported = -1;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
};

FtpSession::FtpSession()
{
    CurlGlobalInit();
    curl_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!curl_ || !multi_)
        throw EFtpError(QStringLiteral("Unable to create an FTP connection."), 0);
}

FtpSession::~FtpSession()
{
    if (curl_)
        curl_easy_cleanup(static_cast<CURL*>(curl_));
    if (multi_)
        curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void FtpSession::setConfig(const Config& config)
{
    // Read again for each operation by urlFor() and applyCommonOptions(), so a change takes effect
    // with the next one.
    config_ = config;
}

void FtpSession::setWorkHandlers(WorkBeginHandler begin, WorkHandler work, WorkEndHandler end)
{
    workBegin_ = std::move(begin);
    work_ = std::move(work);
    workEnd_ = std::move(end);
}

QString FtpSession::proxyTypeName(int proxyType)
{
    switch (proxyType) {
    case 1: return QStringLiteral("USER user@hostname");
    case 2: return QStringLiteral("SITE");
    case 3: return QStringLiteral("OPEN");
    case 4: return QStringLiteral("USER user@firewalluser@hostname");
    case 5: return QStringLiteral("USER user@hostname firewalluser");
    case 6: return QStringLiteral("Transparent");
    default: return QStringLiteral("(none)");
    }
}

QString FtpSession::unsupportedProxyMessage(int proxyType)
{
    // An empty result means the type can be used. Type 0 passes as well and leads to a direct
    // connection, because the proxy host is taken for types 1 and 6 alone.
    if (proxyType == 0 || proxyType == 1 || proxyType == 6)
        return {};
    return QStringLiteral("The proxy type \"%1\" is not supported. Choose \"%2\" or \"Transparent\", or connect without a proxy.")
        .arg(proxyTypeName(proxyType), proxyTypeName(1));
}

// Resolves a name against currentFolder_ and collapses repeated slashes: with "/www" as current
// folder, "img//a.jpg" becomes "/www/img/a.jpg". "." and ".." are refused rather than resolved,
// and each part is checked for control characters, so the result can go straight into a command.
QString FtpSession::absolutePath(const QString& path) const
{
    QString full = path.startsWith(QLatin1Char('/')) ? path : currentFolder_ + QLatin1Char('/') + path;
    QStringList parts;
    for (const QString& part : full.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            throw EFtpError(QStringLiteral("Invalid remote path \"%1\".").arg(path), 0);
        parts << quoteArgument(part);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QByteArray FtpSession::urlFor(const QString& absolutePath) const
{
    const bool useProxyHost = config_.useProxy && (config_.proxyType == 1 || config_.proxyType == 6);
    QString host = useProxyHost ? config_.proxyHost.trimmed() : config_.host.trimmed();
    const int port = useProxyHost ? config_.proxyPort : config_.port;
    QByteArray url = "ftp://";
    // A colon means an IPv6 address, which a URL needs in brackets. Brackets already present are
    // stripped first so that they are not doubled.
    if (host.contains(QLatin1Char(':')))
        url += '[' + host.remove(QLatin1Char('[')).remove(QLatin1Char(']')).toLatin1() + ']';
    else
        url += QUrl::toAce(host).isEmpty() ? host.toUtf8() : QUrl::toAce(host);
    url += ':' + QByteArray::number(port > 0 ? port : 21) + '/';
    // "%2F" makes the path absolute: no CWD is sent for the transfer.
    if (absolutePath.size() > 1) {
        url += "%2F";
        QByteArrayList parts;
        for (const QString& part : absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            parts << QUrl::toPercentEncoding(part);
        url += parts.join('/');
    }
    return url;
}

void FtpSession::emitStatus(const QString& text)
{
    if (status_)
        status_(text);
}

// Receives libcurl's verbose output, the source of the reply codes and texts used elsewhere.
// Commands sent and replies received go to the status handler, with the password masked
// beforehand.
void FtpSession::onDebug(int type, const char* data, size_t size)
{
    if (type == CURLINFO_HEADER_OUT) {
        QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
        if (line.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive))
            line = QStringLiteral("PASS ****");
        else if (line.startsWith(QLatin1String("USER "), Qt::CaseInsensitive))
            ++logins_;
        if (!line.isEmpty())
            emitStatus(line);
    } else if (type == CURLINFO_HEADER_IN) {
        // Reply data may arrive in pieces, so it is buffered and handled one complete line at a
        // time; a partial line waits for the next call.
        pendingIn_.append(data, qsizetype(size));
        qsizetype end;
        while ((end = pendingIn_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pendingIn_.left(end)).trimmed();
            pendingIn_.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            emitStatus(line);
            // In a multi-line reply, the last line alone has a space after the code. "230-Welcome"
            // is shown but not recorded, while "230 Logged in" sets the code to 230 and the text
            // to "Logged in".
            if (line.size() >= 3 && line[0].isDigit() && line[1].isDigit() && line[2].isDigit()
                && (line.size() == 3 || line[3] == QLatin1Char(' '))) {
                lastReplyCode_ = line.left(3).toInt();
                lastReplyText_ = line.mid(4).trimmed();
                // Keeps the first failure of the operation, as later replies overwrite
                // lastReplyCode_.
                if (lastReplyCode_ >= 400 && failedReplyCode_ == 0) {
                    failedReplyCode_ = lastReplyCode_;
                    failedReplyText_ = lastReplyText_;
                }
            }
        }
    }
}

int FtpSession::debugCallback(void*, int type, char* data, size_t size, void* self)
{
    static_cast<FtpSession*>(self)->onDebug(type, data, size);
    return 0;
}

// Returning 0 tells libcurl that the upload is complete. With a total of 100000, 98304 bytes sent
// and room for 65536, the file branch reads the remaining 1696; the next call asks for 0 bytes and
// ends it.
size_t FtpSession::readCallback(char* buffer, size_t size, size_t count, void* p)
{
    auto* t = static_cast<Transfer*>(p);
    const qint64 want = qint64(size * count);
    if (t->file) {
        // Never more than the announced size: a file that grows meanwhile
        // would otherwise send bytes that the digest and the size disagree on.
        const qint64 got = t->file->read(buffer, qMin(want, t->total - t->filePos));
        if (got < 0)
            return CURL_READFUNC_ABORT;
        t->filePos += got;
        // Hashes exactly what is handed to libcurl, so the digest needs no second pass over the
        // file.
        if (t->sent)
            t->sent->addData(buffer, got);
        return size_t(got);
    }
    const qint64 n = qMin(want, qint64(t->data->size()) - t->dataPos);
    memcpy(buffer, t->data->constData() + t->dataPos, size_t(n));
    t->dataPos += n;
    return size_t(n);
}

size_t FtpSession::writeCallback(char* buffer, size_t size, size_t count, void* p)
{
    auto* t = static_cast<Transfer*>(p);
    const size_t n = size * count;
    // Tested before appending, so the buffer does not grow past the limit; reaching it exactly is
    // allowed. With 900 of 1000 bytes held, a block of 100 is accepted and one of 101 refused.
    // Returning 0 for a non-empty block makes libcurl stop with a write error.
    if (t->received->size() + qint64(n) > t->maxBytes) {
        t->tooBig = true;
        return 0;
    }
    t->received->append(buffer, qsizetype(n));
    return n;
}

size_t FtpSession::discardCallback(char*, size_t size, size_t count, void*)
{
    // Must claim the full size, since a smaller number would count as a write error.
    return size * count;
}

// A non-zero return makes libcurl abort. It also calls this when nothing has moved, so the work
// handler is called just for new values. Command-only operations report nothing but can still be
// aborted here.
int FtpSession::progressCallback(void* p, long long, long long dlNow, long long, long long ulNow)
{
    auto* t = static_cast<Transfer*>(p);
    FtpSession* s = t->session;
    if (s->abort_)
        return 1;
    const qint64 now = t->upload ? ulNow : dlNow;
    if ((t->upload || t->download) && now != t->lastReported) {
        t->lastReported = now;
        if (s->work_)
            s->work_(now, t->total);
    }
    // Checked again because the work handler may have asked for the abort.
    return s->abort_ ? 1 : 0;
}

void FtpSession::applyCommonOptions(Transfer* t)
{
    CURL* c = static_cast<CURL*>(curl_);
    // Clears the options left by the previous operation but not the open connection. Whatever an
    // operation needs must therefore be set again below.
    curl_easy_reset(c);
    const bool viaProxy = config_.useProxy && (config_.proxyType == 1 || config_.proxyType == 6);
    QByteArray user = config_.user.toUtf8();
    // For this proxy type the real server travels in the user name, with its port when it is not
    // 21: user "joe", host "srv" and port 2121 give "joe@srv:2121". libcurl copies string options,
    // so the local buffers may go away afterwards.
    if (viaProxy && config_.proxyType == 1)
        user += '@' + config_.host.trimmed().toUtf8()
                + (config_.port != 21 && config_.port > 0 ? ':' + QByteArray::number(config_.port) : QByteArray());
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    const QByteArray password = config_.password.toUtf8();
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    const long timeout = config_.timeoutSeconds > 0 ? config_.timeoutSeconds : 30;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000L);
    // A transfer that moves nothing for the time-out fails.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    // Names the whole path in the transfer command instead of changing folder step by step.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    // Keeps libcurl from using signals for time-outs, which do not mix with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
    // "-" selects active mode with the machine's default address.
    if (!config_.passive)
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    // Demands encryption for both control and data connection; the operation fails if the server
    // will not provide it.
    if (config_.useTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    // Large reads from the file keep the data connection busy.
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, qBound(512L * 1024, config_.sendBufferSize, 2L * 1024 * 1024));
    // The debug callback is not called without verbose mode, and then no reply would be recorded.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &FtpSession::debugCallback);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t->errorBuffer);
    // Progress calls are off by default; progressCallback() and the abort check in it depend on
    // this.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &FtpSession::progressCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &FtpSession::discardCallback);
}

// Carries out one operation: the commands first, then the upload, the download or neither. It
// returns normally on success and otherwise throws EFtpError. The proxy type is checked before
// anything is sent.
void FtpSession::perform(const QString& remotePath, const QStringList& commands, Transfer* t)
{
    if (const QString msg = config_.useProxy ? unsupportedProxyMessage(config_.proxyType) : QString(); !msg.isEmpty())
        throw EFtpError(msg, 0);
    CURL* c = static_cast<CURL*>(curl_);
    t->session = this;
    applyCommonOptions(t);
    const QByteArray url = urlFor(remotePath);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_slist* list = nullptr;
    QList<QByteArray> keep;
    // "*": libcurl goes on after a refused command instead of closing the
    // connection (and logging in again for the next one); the refusal is
    // read from the reply below.
    for (const QString& cmd : commands) {
        keep << '*' + cmd.toUtf8();
        list = curl_slist_append(list, keep.last().constData());
    }
    if (list)
        curl_easy_setopt(c, CURLOPT_QUOTE, list);
    if (t->upload) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &FtpSession::readCallback);
        curl_easy_setopt(c, CURLOPT_READDATA, t);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(t->total));
    } else if (t->download) {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &FtpSession::writeCallback);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, t);
    } else {
        // Without this a folder URL would fetch a directory listing. With it, libcurl logs in if
        // necessary and sends the commands.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    }
    // Must happen before the transfer starts, so that the codes read below belong to this
    // operation.
    pendingIn_.clear();
    lastReplyCode_ = 0;
    lastReplyText_.clear();
    failedReplyCode_ = 0;
    failedReplyText_.clear();
    const CURLcode rc = CURLcode(runTransfer());
    // libcurl keeps a pointer to the command list, so it can be freed no earlier than here.
    curl_slist_free_all(list);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code > 0 && lastReplyCode_ == 0)
        lastReplyCode_ = int(code);
    if (rc == CURLE_OK) {
        connected_ = true;
        // With "*" in front, a refused command still ends in CURLE_OK, so the recorded reply
        // decides. Plain transfers are left out, because libcurl may recover from a refusal by
        // itself, for example by trying PASV after a refused EPSV.
        if (!commands.isEmpty() && failedReplyCode_ >= 400) {
            if (failedReplyCode_ == 421)
                connected_ = false;   // the server closes the connection with it
            // The first refused command is the one to report (a refused
            // RNFR makes the RNTO after it fail as well).
            lastReplyCode_ = failedReplyCode_;
            lastReplyText_ = failedReplyText_;
            throw EFtpError(lastReplyText_, lastReplyCode_);
        }
        return;
    }
    // Comes before the general handling, which would just report a write error.
    if (t->tooBig)
        throw EFtpError(QStringLiteral("The file \"%1\" is larger than %2 bytes.").arg(remotePath).arg(t->maxBytes), lastReplyCode_);
    raiseFailure(int(rc), QString::fromUtf8(t->errorBuffer));
}

// Drives the transfer ourselves instead of curl_easy_perform: libcurl can
// otherwise sit up to a second before opening a passive data connection when
// the server answers quickly, which costs a second per file.
int FtpSession::runTransfer()
{
    CURLM* m = static_cast<CURLM*>(multi_);
    CURL* c = static_cast<CURL*>(curl_);
    if (curl_multi_add_handle(m, c) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running) {
        if (curl_multi_perform(m, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (!running)
            break;
        // Also while connecting and logging in, when no progress is reported.
        if (abort_) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        long timeout = -1;
        curl_multi_timeout(m, &timeout);
        // Waits for as long as libcurl suggests, but 10 ms at most: a suggestion of 3 stays 3,
        // while 200 or -1 (no timer) becomes 10. That limit is also how soon an abort is noticed
        // while the server is silent.
        const int wait = timeout < 0 || timeout > 10 ? 10 : int(timeout);
        curl_multi_poll(m, nullptr, 0, wait, nullptr);
    }
    int left = 0;
    // The real result arrives as a message, not from curl_multi_perform(). After an abort there is
    // no such message and the code set above stands.
    while (CURLMsg* msg = curl_multi_info_read(m, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c)
            result = msg->data.result;
    // A handle still attached could not be added for the next operation. The connection itself
    // stays with the multi handle for reuse.
    curl_multi_remove_handle(m, c);
    return result;
}

// Does not return: each path ends in a throw. connected_ is updated first, so a caller that
// catches the error can see whether it has to connect again.
void FtpSession::raiseFailure(int curlCode, const QString& curlMessage)
{
    const auto rc = CURLcode(curlCode);
    // Failures of one command leave the connection usable; the others do not.
    switch (rc) {
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
        break;
    default:
        connected_ = false;
        break;
    }
    // An abort is named as such even if the server had sent a failure reply by then.
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        throw EFtpError(QStringLiteral("Transfer aborted."), lastReplyCode_);
    QString message;
    // Replies are reset before each command, so a failure reply is this one's.
    if (lastReplyCode_ >= 400 && !lastReplyText_.isEmpty())
        message = lastReplyText_;
    else
        message = curlMessage.isEmpty() ? QString::fromUtf8(curl_easy_strerror(rc)) : curlMessage;
    throw EFtpError(message, lastReplyCode_);
}

// Sends the commands in order without a transfer. They go out as given, so names in them must have
// passed through absolutePath().
void FtpSession::quote(const QStringList& commands)
{
    Transfer t;
    t.nobody = true;
    perform(QStringLiteral("/"), commands, &t);
}

void FtpSession::connect()
{
    if (const QString msg = config_.useProxy ? unsupportedProxyMessage(config_.proxyType) : QString(); !msg.isEmpty())
        throw EFtpError(msg, 0);
    emitStatus(QStringLiteral("Connecting to %1:%2.").arg(config_.host).arg(config_.port));
    Transfer t;
    t.nobody = true;
    // An operation without commands does no more than log in, so wrong credentials or an
    // unreachable host show up here.
    perform(QStringLiteral("/"), {}, &t);
    char* entry = nullptr;
    // libcurl remembers the folder the server reported at login. It becomes the base for relative
    // names, with "/" used when there is none.
    curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_FTP_ENTRY_PATH, &entry);
    currentFolder_ = entry && *entry ? QString::fromUtf8(entry) : QStringLiteral("/");
    if (!currentFolder_.startsWith(QLatin1Char('/')))
        currentFolder_.prepend(QLatin1Char('/'));
    connected_ = true;
    emitStatus(QStringLiteral("Connected."));
}

void FtpSession::disconnect()
{
    if (curl_) {
        // Fresh handles close the old connection (QUIT is sent).
        curl_multi_cleanup(static_cast<CURLM*>(multi_));
        curl_easy_cleanup(static_cast<CURL*>(curl_));
        curl_ = curl_easy_init();
        multi_ = curl_multi_init();
    }
    if (connected_)
        emitStatus(QStringLiteral("Disconnected."));
    connected_ = false;
    // Until the next connect(), relative names resolve from the root.
    currentFolder_.clear();
}

// Asks the server for its folder and leaves currentFolder_ as it is.
QString FtpSession::pwd()
{
    quote({QStringLiteral("PWD")});
    // 257 "<folder>" ..., with "" standing for one quote character.
    const QString text = lastReplyText_;
    const qsizetype open = text.indexOf(QLatin1Char('"'));
    if (lastReplyCode_ != 257 || open < 0)
        throw EFtpError(QStringLiteral("Unexpected reply to PWD: %1").arg(text), lastReplyCode_);
    QString folder;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        // A doubled quote adds one character and skips its partner; a single one ends the name.
        // The reply text "/a""b" in its outer quotes thus yields /a"b.
        if (text[i] == QLatin1Char('"')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                folder += QLatin1Char('"');
                ++i;
                continue;
            }
            break;
        }
        folder += text[i];
    }
    return folder;
}

void FtpSession::changeDir(const QString& folder)
{
    const QString path = absolutePath(folder);
    quote({QStringLiteral("CWD ") + path});
    // Set after the server has accepted the folder; a refusal throws from quote() and the old
    // folder stays in force.
    currentFolder_ = path;
}

void FtpSession::makeDir(const QString& folder)
{
    quote({QStringLiteral("MKD ") + absolutePath(folder)});
}

void FtpSession::deleteFile(const QString& name)
{
    quote({QStringLiteral("DELE ") + absolutePath(name)});
}

void FtpSession::rename(const QString& from, const QString& to)
{
    // Both commands go in one call because RNTO must follow its RNFR directly on the same
    // connection.
    quote({QStringLiteral("RNFR ") + absolutePath(from), QStringLiteral("RNTO ") + absolutePath(to)});
}

// Uploads a file and returns the MD5 of the bytes sent, or an empty string if no digest was asked
// for. The remote name is checked before the local file is opened.
QString FtpSession::put(const QString& localFile, const QString& remoteName, bool digest)
{
    const QString path = absolutePath(remoteName);
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        throw EFtpError(QStringLiteral("Unable to open \"%1\": %2").arg(localFile, file.errorString()), 0);
    Transfer t;
    t.upload = true;
    MD5Stream sent;
    t.file = &file;
    t.sent = digest ? &sent : nullptr;
    // Taken once and used as the announced size, the read limit and the progress total, so that
    // the three agree.
    t.total = file.size();
    if (workBegin_)
        workBegin_(t.total);
    perform(path, {}, &t);
    // The last progress call may come before the final count, so the handler is brought to 100
    // percent here. A failed upload throws before reaching this point or workEnd_.
    if (work_ && t.lastReported != t.total)
        work_(t.total, t.total);
    if (workEnd_)
        workEnd_();
    return digest ? sent.hexResult() : QString();
}

void FtpSession::putData(const QByteArray& data, const QString& remoteName)
{
    const QString path = absolutePath(remoteName);
    Transfer t;
    t.upload = true;
    // A pointer is enough, since perform() finishes before the caller's data can go away.
    t.data = &data;
    t.total = data.size();
    if (workBegin_)
        workBegin_(t.total);
    perform(path, {}, &t);
    if (workEnd_)
        workEnd_();
}

// Reads the remote file into memory. Going over maxBytes throws, and the part received by then is
// discarded.
QByteArray FtpSession::get(const QString& remoteName, qint64 maxBytes)
{
    const QString path = absolutePath(remoteName);
    QByteArray received;
    Transfer t;
    t.download = true;
    t.received = &received;
    t.maxBytes = maxBytes;
    if (workBegin_)
        workBegin_(0);
    perform(path, {}, &t);
    if (workEnd_)
        workEnd_();
    return received;
}
