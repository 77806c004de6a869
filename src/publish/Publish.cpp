#include "Publish.h"

#include "FtpSession.h"
#include "VornException.h"

#include <QDateTime>
#include <QMutex>
#include <QThread>

TFTPSettings FTPSettings;
uint8_t PublishType = 0;
QString LocalFolder;
bool IncludeSubfolders = false;
QString RemoteFolder;
QString LocationTitle;
bool Anonymous = false;
QString URL = QString::fromLatin1(DefaultURL);

int FormPublishTop = 0;
int FormPublishLeft = 0;
int FormPublishWidth = 0;
int FormPublishHeight = 0;
int PublishViewType = 0;
bool PublishAutoCheckDeleteFiles = true;
int PublishConnectionsCount = 5;
int PublishTimeout = 30;
bool PublishKeepAlive = false;
int PublishRetriesOnError = 5;
bool WarnBeforePublish = true;
bool WarnPublishDeleteFromServer = true;
bool WarnPublishRemoteFolderDoesNotExist = true;

namespace {
QMutex g_logMutex;
PublishLogSink g_logSink;
} // namespace

void InitFTPSettings(TFTPSettings& settings)
{
    settings = TFTPSettings();
    settings.Connections = PublishConnectionsCount;
    settings.Retries = PublishRetriesOnError;
    settings.Timeout = PublishTimeout;
}

void CheckFTPLogin(const QString& host, const QString& user, const QString& password)
{
    if (host.trimmed().isEmpty())
        throw VornException(QStringLiteral("No host specified."));
    if (user.trimmed().isEmpty())
        throw VornException(QStringLiteral("No user specified."));
    if (password.isEmpty())
        throw VornException(QStringLiteral("No password specified."));
}

void ApplyFTPSettings(FtpSession& session, const TFTPSettings& settings)
{
    FtpSession::Config c;
    c.host = settings.Host.trimmed();
    c.port = settings.Port;
    c.user = settings.User;
    c.password = settings.Password;
    c.passive = settings.Passive;
    c.timeoutSeconds = settings.Timeout;
    c.useTls = settings.UseTLS;
    c.useProxy = settings.UseProxy && settings.ProxyType != 0;
    if (c.useProxy) {
        c.proxyType = settings.ProxyType;
        c.proxyHost = settings.ProxyHost.trimmed();
        c.proxyPort = settings.ProxyPort;
        if (!settings.ProxyUser.isEmpty()) {
            c.proxyUser = settings.ProxyUser;
            c.proxyPassword = settings.ProxyPassword;
        }
    }
    session.setConfig(c);
}

bool TestFTPConnection(const TFTPSettings& settings, const std::function<bool(int, const QString&)>& progress,
                       int pauseMs)
{
    if (settings.Host.trimmed().isEmpty())
        throw VornException(QStringLiteral("No FTP server host specified."));
    if (settings.User.trimmed().isEmpty())
        throw VornException(QStringLiteral("No user specified."));
    FtpSession session;
    ApplyFTPSettings(session, settings);
    CheckFTPLogin(settings.Host, settings.User, settings.Password);
    auto step = [&](int position, const QString& title) { return !progress || progress(position, title); };
    if (!step(0, QStringLiteral("Connecting to ") + settings.Host))
        return false;
    QThread::msleep(pauseMs);
    if (!step(20, QStringLiteral("Connecting to ") + settings.Host))
        return false;
    try {
        session.connect();
    } catch (const VornException& e) {
        throw VornException(QStringLiteral("Unable to connect to host \"") + settings.Host + QStringLiteral("\". Make sure ")
                            + QStringLiteral("you are connected to the Internet.") + QStringLiteral("\r\n") + e.message());
    }
    if (!step(40, QStringLiteral("Connected to ") + settings.Host)) {
        session.disconnect();
        return false;
    }
    QThread::msleep(pauseMs);
    step(40, QStringLiteral("Disconnecting"));
    session.disconnect();
    if (!step(100, QStringLiteral("Disconnecting")))
        return false;
    QThread::msleep(pauseMs);
    return true;
}

QString GetLocalRelativeFileLocation(const QString& fileName, const QString& localRootFolder)
{
    if (localRootFolder.isEmpty())
        throw EInternalError(QStringLiteral("Internal publish error: LocalRootFolder is empty GetLocalRelativeFileLocation."));
    QString root = localRootFolder;
    while (root.size() > 1 && (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'))))
        root.chop(1);
    if (fileName.startsWith(root) && fileName.size() > root.size()
        && (fileName[root.size()] == QLatin1Char('/') || fileName[root.size()] == QLatin1Char('\\')))
        return fileName.mid(root.size() + 1);
    return fileName;
}

void SetPublishLogSink(PublishLogSink sink)
{
    QMutexLocker lock(&g_logMutex);
    g_logSink = std::move(sink);
}

bool HasPublishLog()
{
    QMutexLocker lock(&g_logMutex);
    return bool(g_logSink);
}

QString FormatPublishLogLine(const QString& text, const QDateTime& when)
{
    QString line = text.trimmed();
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return when.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss:zzz")) + QStringLiteral(": ") + line;
}

void AddPublishLogLine(const QString& text)
{
    AddPublishLogLineAt(text, QDateTime::currentDateTime());
}

void AddPublishLogLineAt(const QString& text, const QDateTime& when)
{
    PublishLogSink sink;
    {
        QMutexLocker lock(&g_logMutex);
        sink = g_logSink;
    }
    if (sink)
        sink(FormatPublishLogLine(text, when));
}

void RaisePublishError(const QString& text)
{
    AddPublishLogLine(QStringLiteral("Exception: ") + text);
    throw VornException(text);
}
