/*
 * Keeps the publish location and options in process-wide globals, moves them between those
 * globals, an INI file and the application settings, and turns an FTP settings record into a
 * configured session. Loading and saving the location share one read and write pair, and a
 * snapshot taken after each successful load or save lets the next save merge in what another copy
 * wrote to the file. Passwords stay in their stored form in the globals and are deciphered only
 * into a separate record for logging in. Log lines go to one replaceable sink behind a mutex; the
 * other globals have no lock.
 */
#include "Publish.h"

#include "FtpSession.h"
#include "Globals.h"
#include "VornIO.h"
#include "IniFile.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "VornException.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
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
// Guards g_logSink and is held only to swap, test or copy it, not while the sink runs.
QMutex g_logMutex;
PublishLogSink g_logSink;
} // namespace

// Resets the whole record, then takes three values from the publish options. Options changed later
// do not reach a record that was filled earlier.
void InitFTPSettings(TFTPSettings& settings)
{
    settings = TFTPSettings();
    settings.Connections = PublishConnectionsCount;
    settings.Retries = PublishRetriesOnError;
    settings.Timeout = PublishTimeout;
}

// Throws for the first missing item. Host and user are trimmed for the test, but the password is
// not, so one made of spaces passes.
void CheckFTPLogin(const QString& host, const QString& user, const QString& password)
{
    if (host.trimmed().isEmpty())
        throw VornException(QStringLiteral("No host specified."));
    if (user.trimmed().isEmpty())
        throw VornException(QStringLiteral("No user specified."));
    if (password.isEmpty())
        throw VornException(QStringLiteral("No password specified."));
}

// Hands the passwords over as they stand, so a record in stored form has to go through
// DecipheredFTPSettings first.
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
    // Type 0 means no proxy, so the switch alone is not enough. When this is false, the proxy
    // fields keep the defaults of Config.
    c.useProxy = settings.UseProxy && settings.ProxyType != 0;
    if (c.useProxy) {
        c.proxyType = settings.ProxyType;
        c.proxyHost = settings.ProxyHost.trimmed();
        c.proxyPort = settings.ProxyPort;
        // A proxy password without a proxy user is not passed on.
        if (!settings.ProxyUser.isEmpty()) {
            c.proxyUser = settings.ProxyUser;
            c.proxyPassword = settings.ProxyPassword;
        }
    }
    session.setConfig(c);
}

// On a cancelled prompt this returns false and leaves the caller's password untouched.
bool AskPublishPassword(QString& password)
{
    QString text;
    if (!prompts().askText({QStringLiteral("Password"), QStringLiteral("Enter password:"), QString(), true}, text))
        return false;
    password = text;
    return true;
}

// Works on a copy because WritePublishLocation saves the passwords exactly as FTPSettings holds
// them: putting the deciphered record back there would write them to the file in plain text.
TFTPSettings DecipheredFTPSettings(const TFTPSettings& settings)
{
    TFTPSettings copy = settings;
    copy.Password = DecryptString(settings.Password);
    copy.ProxyPassword = DecryptString(settings.ProxyPassword);
    return copy;
}

namespace {
const QString Section = QStringLiteral("Publish");
}

void ReadPublishLocation(const IniFile& ini)
{
    // Every read below uses the present value as its default. After this reset, an FTP key missing
    // from the file gives the initial value, while the globals outside the record, such as
    // LocalFolder, keep what they held before.
    InitFTPSettings(FTPSettings);
    PublishType = uint8_t(ini.readInteger(Section, QStringLiteral("PublishType"), PublishType));
    LocalFolder = ini.readRaw(Section, QStringLiteral("LocalFolder"), LocalFolder);
    IncludeSubfolders = ini.readBool(Section, QStringLiteral("IncludeSubfolders"), IncludeSubfolders);
    LocationTitle = ini.readRaw(Section, QStringLiteral("LocationTitle"), LocationTitle);
    Anonymous = ini.readBool(Section, QStringLiteral("Anonymous"), Anonymous);
    RemoteFolder = ini.readRaw(Section, QStringLiteral("RemoteFolder"), RemoteFolder);
    URL = ini.readRaw(Section, QStringLiteral("URL"), URL);
    FTPSettings.Host = ini.readRaw(Section, QStringLiteral("FTPServer"), FTPSettings.Host);
    // Has to follow the host read. The borrowed title then sits in the global and is written out
    // by the next save.
    if (LocationTitle.isEmpty())
        LocationTitle = FTPSettings.Host;
    FTPSettings.Port = ini.readInteger(Section, QStringLiteral("Port"), FTPSettings.Port);
    FTPSettings.User = ini.readRaw(Section, QStringLiteral("User"), FTPSettings.User);
    FTPSettings.Password = ini.readRaw(Section, QStringLiteral("Password"), FTPSettings.Password);
    FTPSettings.Passive = ini.readBool(Section, QStringLiteral("Passive"), FTPSettings.Passive);
    FTPSettings.UseProxy = ini.readBool(Section, QStringLiteral("PublishUseProxy"), FTPSettings.UseProxy);
    FTPSettings.ProxyHost = ini.readRaw(Section, QStringLiteral("PublishProxyHost"), FTPSettings.ProxyHost);
    FTPSettings.ProxyUser = ini.readRaw(Section, QStringLiteral("PublishProxyUser"), FTPSettings.ProxyUser);
    FTPSettings.ProxyPassword = ini.readRaw(Section, QStringLiteral("PublishProxyPassword"), FTPSettings.ProxyPassword);
    FTPSettings.ProxyPort = ini.readInteger(Section, QStringLiteral("PublishProxyPort"), FTPSettings.ProxyPort);
    // Bounded before it is narrowed to eight bits: a stored 9 becomes 6, -1 becomes 0, and 300
    // becomes 6 instead of wrapping to 44.
    FTPSettings.ProxyType = uint8_t(qBound(0, ini.readInteger(Section, QStringLiteral("ProxyType"), FTPSettings.ProxyType), 6));
    FTPSettings.UseTLS = ini.readBool(Section, QStringLiteral("UseTLS"), FTPSettings.UseTLS);
}

// Key names must match those in ReadPublishLocation. A key added here also takes part in the merge
// on save, which walks over whatever this function wrote.
void WritePublishLocation(IniFile& ini)
{
    ini.writeInteger(Section, QStringLiteral("PublishType"), PublishType);
    ini.writeString(Section, QStringLiteral("LocalFolder"), LocalFolder);
    ini.writeBool(Section, QStringLiteral("IncludeSubfolders"), IncludeSubfolders);
    ini.writeString(Section, QStringLiteral("LocationTitle"), LocationTitle);
    ini.writeBool(Section, QStringLiteral("Anonymous"), Anonymous);
    ini.writeString(Section, QStringLiteral("RemoteFolder"), RemoteFolder);
    ini.writeString(Section, QStringLiteral("URL"), URL);
    ini.writeString(Section, QStringLiteral("FTPServer"), FTPSettings.Host);
    ini.writeInteger(Section, QStringLiteral("Port"), FTPSettings.Port);
    ini.writeString(Section, QStringLiteral("User"), FTPSettings.User);
    ini.writeString(Section, QStringLiteral("Password"), FTPSettings.Password);
    ini.writeBool(Section, QStringLiteral("Passive"), FTPSettings.Passive);
    ini.writeBool(Section, QStringLiteral("PublishUseProxy"), FTPSettings.UseProxy);
    ini.writeString(Section, QStringLiteral("PublishProxyHost"), FTPSettings.ProxyHost);
    ini.writeString(Section, QStringLiteral("PublishProxyUser"), FTPSettings.ProxyUser);
    ini.writeString(Section, QStringLiteral("PublishProxyPassword"), FTPSettings.ProxyPassword);
    ini.writeInteger(Section, QStringLiteral("PublishProxyPort"), FTPSettings.ProxyPort);
    ini.writeInteger(Section, QStringLiteral("ProxyType"), FTPSettings.ProxyType);
    ini.writeBool(Section, QStringLiteral("UseTLS"), FTPSettings.UseTLS);
}

namespace {

// The location as this copy last read or wrote it, and from which file.
struct KnownLocation {
    // Absolute path, empty until the first load or save, so no merge can happen before then.
    QString file;
    // Taken from the globals after reading, not from the raw file: a missing key appears with its
    // default, and a ProxyType of 9 appears as 6.
    IniFile values;
};
KnownLocation& knownLocation()
{
    static KnownLocation known;
    return known;
}

// Renders the globals through the same writer as a save, so comparing the two as text shows real
// changes and not differences in formatting.
IniFile currentLocation()
{
    IniFile ini;
    WritePublishLocation(ini);
    return ini;
}

QString absoluteName(const QString& fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

} // namespace

// The snapshot is taken after the globals are filled, so a default that nobody touches counts as
// unchanged at the next save.
void LoadWebServerSettings(const QString& fileName)
{
    IniFile ini(fileName);
    ReadPublishLocation(ini);
    knownLocation() = {absoluteName(fileName), currentLocation()};
}

void SaveWebServerSettings(const QString& fileName)
{
    // A standard exception from any step ends as a message instead of reaching the caller. The
    // snapshot is replaced last, so after such a failure the next save still compares against the
    // older one.
    try {
        IniFile ini;
        ini.setFileName(fileName);
        WritePublishLocation(ini);
        // Another copy of this user may have saved the file since this one
        // read it: what this copy left alone is kept as the file holds it.
        KnownLocation& known = knownLocation();
        // Merges only into the file the snapshot came from. Saving under another name writes this
        // copy's values alone.
        if (known.file == absoluteName(fileName) && QFileInfo(fileName).isFile()) {
            const IniFile stored(fileName);
            bool taken = false;
            for (const QString& key : ini.keys(Section)) {
                const QString mine = ini.readRaw(Section, key);
                // Three values decide: the one held now, the one last known and the one on disk.
                // With Port last known as 21 and still 21 here, a 2121 on disk is taken. Had this
                // copy changed it to 990, then 990 wins. A key that is gone from the disk is not
                // taken as a change.
                if (mine == known.values.readRaw(Section, key) && stored.valueExists(Section, key)
                    && stored.readRaw(Section, key) != mine) {
                    ini.writeString(Section, key, stored.readRaw(Section, key));
                    taken = true;
                }
            }
            if (taken) {
                // Taken in here too; what the file does not hold stays as it was.
                const TFTPSettings before = FTPSettings;
                // Reads from the merged values, not from the disk, so this copy's own edits
                // survive.
                ReadPublishLocation(ini);
                // ReadPublishLocation begins by resetting the record, and these fields have no key
                // in the section, so they must be carried across by hand. A new field without a
                // key needs a line here too.
                FTPSettings.Connections = before.Connections;
                FTPSettings.Retries = before.Retries;
                FTPSettings.Timeout = before.Timeout;
                FTPSettings.KeepAlive = before.KeepAlive;
                FTPSettings.RemoteFolder = before.RemoteFolder;
            }
        }
        // The new file takes the old one's mode: make sure that is 0600
        // before any password is written.
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile existing(fileName);
        // Creates an empty file so that there is something to set the mode on. It is opened only
        // when missing, because WriteOnly would truncate an existing file.
        if (!existing.exists() && existing.open(QIODevice::WriteOnly))
            existing.close();
        QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ini.save(fileName);
        // It holds the FTP passwords: keep it to its owner.
        QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Makes the saved state the new baseline. After saving Port 990, a later change to it by
        // another copy is recognised as theirs and taken.
        knownLocation() = {absoluteName(fileName), currentLocation()};
    } catch (const std::exception&) {
        ShowError(QStringLiteral("Unable to save web publish upload server settings to: \"") + fileName + QStringLiteral("\""));
    }
}

void LoadWebServerSettings()
{
    LoadWebServerSettings(WebServerIniFileName);
}

void SaveWebServerSettings()
{
    SaveWebServerSettings(WebServerIniFileName);
}

void InstallPublishOptionsIO()
{
    SetPublishOptionsIO(&ReadPublishOptions, &WritePublishOptions);
}

void ReadPublishOptions(QSettings& settings)
{
    // A missing key leaves the variable at its current value; a stored text that is not a number
    // gives 0.
    auto readInt = [&](const char* key, int& value) {
        if (settings.contains(QLatin1String(key)))
            value = settings.value(QLatin1String(key), value).toInt();
    };
    auto readBool = [&](const char* key, bool& value) {
        if (settings.contains(QLatin1String(key)))
            value = settings.value(QLatin1String(key), value).toBool();
    };
    readInt("FormPublishTop", FormPublishTop);
    readInt("FormPublishLeft", FormPublishLeft);
    readInt("FormPublishWidth", FormPublishWidth);
    readInt("FormPublishHeight", FormPublishHeight);
    readInt("PublishViewType", PublishViewType);
    readBool("PublishAutoCheckDeleteFiles", PublishAutoCheckDeleteFiles);
    readInt("PublishConnectionsCount", PublishConnectionsCount);
    readInt("PublishTimeout", PublishTimeout);
    readBool("PublishKeepAlive", PublishKeepAlive);
    readInt("PublishRetriesOnError", PublishRetriesOnError);
    readBool("WarnBeforePublish", WarnBeforePublish);
    readBool("WarnPublishDeleteFromServer", WarnPublishDeleteFromServer);
    readBool("WarnPublishRemoteFolderDoesNotExist", WarnPublishRemoteFolderDoesNotExist);
}

// Key names must match those in ReadPublishOptions, or an option silently returns to its default
// at the next start.
void WritePublishOptions(const SettingsPut& put)
{
    put(QStringLiteral("FormPublishTop"), FormPublishTop);
    put(QStringLiteral("FormPublishLeft"), FormPublishLeft);
    put(QStringLiteral("FormPublishWidth"), FormPublishWidth);
    put(QStringLiteral("FormPublishHeight"), FormPublishHeight);
    put(QStringLiteral("PublishViewType"), PublishViewType);
    put(QStringLiteral("PublishAutoCheckDeleteFiles"), PublishAutoCheckDeleteFiles);
    put(QStringLiteral("PublishKeepAlive"), PublishKeepAlive);
    put(QStringLiteral("PublishConnectionsCount"), PublishConnectionsCount);
    put(QStringLiteral("PublishTimeout"), PublishTimeout);
    put(QStringLiteral("PublishRetriesOnError"), PublishRetriesOnError);
    put(QStringLiteral("WarnBeforePublish"), WarnBeforePublish);
    put(QStringLiteral("WarnPublishDeleteFromServer"), WarnPublishDeleteFromServer);
    put(QStringLiteral("WarnPublishRemoteFolderDoesNotExist"), WarnPublishRemoteFolderDoesNotExist);
}

// Blocks the calling thread for the connect and the pauses. Returns false when progress asks to
// stop and throws when the settings are incomplete or the connection fails. The password is used
// as given, so it must already be deciphered.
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
    // Without a progress callback each step counts as a go-ahead.
    auto step = [&](int position, const QString& title) { return !progress || progress(position, title); };
    if (!step(0, QStringLiteral("Connecting to ") + settings.Host))
        return false;
    QThread::msleep(pauseMs);
    // A stop here or at 0 returns before any connection is made, so there is nothing to close.
    if (!step(20, QStringLiteral("Connecting to ") + settings.Host))
        return false;
    try {
        session.connect();
    } catch (const VornException& e) {
        // Rethrown as a plain VornException: the server's text is kept in the message, but the
        // reply code of an EFtpError is no longer available to the caller.
        throw VornException(QStringLiteral("Unable to connect to host \"") + settings.Host + QStringLiteral("\". Make sure ")
                            + QStringLiteral("you are connected to the Internet.") + QStringLiteral("\r\n") + e.message());
    }
    // The session is logged in from here on, so a stop has to disconnect first.
    if (!step(40, QStringLiteral("Connected to ") + settings.Host)) {
        session.disconnect();
        return false;
    }
    QThread::msleep(pauseMs);
    // The answer is ignored because the disconnect follows either way.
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
    // Trailing separators go first, so a root gives the same result with or without them.
    while (root.size() > 1 && (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'))))
        root.chop(1);
    // The character after the root must be a separator: with root /site, /site/img/a.png gives
    // img/a.png, while /site2/a.png only shares the prefix and comes back whole. The comparison is
    // case-sensitive.
    if (fileName.startsWith(root) && fileName.size() > root.size()
        && (fileName[root.size()] == QLatin1Char('/') || fileName[root.size()] == QLatin1Char('\\')))
        return fileName.mid(root.size() + 1);
    return fileName;
}

// An empty sink turns logging off. A line already under way on another thread uses its own copy,
// so the old sink may still be called shortly after this returns, and what it refers to must live
// that long.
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
    // The pair is replaced before the single characters, so a CRLF leaves one space and not two.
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
    // The sink is copied under the lock and called outside it, so it may itself log or replace the
    // sink without a deadlock. It runs on the calling thread, and several threads may be in it at
    // once.
    PublishLogSink sink;
    {
        QMutexLocker lock(&g_logMutex);
        sink = g_logSink;
    }
    if (sink)
        sink(FormatPublishLogLine(text, when));
}

// Does not return normally. The line is logged before the throw, so it is recorded even if a
// caller swallows the exception.
void RaisePublishError(const QString& text)
{
    AddPublishLogLine(QStringLiteral("Exception: ") + text);
    throw VornException(text);
}
