#pragma once
// Publish settings: the FTP location ("webserver.ini", section [Publish]),
// the publishing options (settings group "Publish") and the routines that
// check, test and apply a location.

#include "SettingsStore.h"

#include <QString>
#include <cstdint>
#include <functional>

class QDateTime;

class FtpSession;
class IniFile;
class QSettings;

struct TFTPSettings {
    int Connections = 5;
    QString Host;
    bool Passive = true;
    QString Password;        // enciphered in FTPSettings and the file, plain in copies handed to FTP clients
    int Port = 21;
    QString ProxyHost;
    QString ProxyPassword;   // enciphered like Password
    int ProxyPort = 21;
    uint8_t ProxyType = 0;   // 0 none, 1 USER user@host, 2 SITE, 3 OPEN, 4/5 USER forms with firewall ID, 6 transparent
    QString ProxyUser;
    bool KeepAlive = false;
    QString RemoteFolder;    // filled only in the copy used by the connection test
    int Retries = 5;
    int Timeout = 30;        // seconds
    bool UseProxy = false;
    QString User;
    bool UseTLS = false;     // explicit FTPS (AUTH TLS); off by default
};

// The current location.
extern TFTPSettings FTPSettings;
extern uint8_t PublishType;        // 0 user-defined files, 1 all files of a folder
extern QString LocalFolder;
extern bool IncludeSubfolders;
extern QString RemoteFolder;       // absolute when it begins with "/", else below the login folder
extern QString LocationTitle;
extern bool Anonymous;
extern QString URL;

// Publishing options (settings group "Publish").
extern int FormPublishTop;
extern int FormPublishLeft;
extern int FormPublishWidth;
extern int FormPublishHeight;
extern int PublishViewType;        // 0 all files, 1 modified files only
extern bool PublishAutoCheckDeleteFiles;
extern int PublishConnectionsCount;
extern int PublishTimeout;
extern bool PublishKeepAlive;
extern int PublishRetriesOnError;
extern bool WarnBeforePublish;
extern bool WarnPublishDeleteFromServer;
extern bool WarnPublishRemoteFolderDoesNotExist;

inline constexpr const char* DefaultURL = "http://";

void InitFTPSettings(TFTPSettings& settings);

// The location in "webserver.ini".
void ReadPublishLocation(const IniFile& ini);
void WritePublishLocation(IniFile& ini);
// Reads fileName (a missing file keeps the defaults).
void LoadWebServerSettings(const QString& fileName);
// Writes fileName holding only [Publish], private to its owner (mode 0600);
// a failure shows the error box and changes nothing else. Where this copy
// read fileName, only the values it changed since are written: the others
// stay as another copy may have saved them meanwhile, and are taken in here.
void SaveWebServerSettings(const QString& fileName);

// The same on WebServerIniFileName.
void LoadWebServerSettings();
void SaveWebServerSettings();

void ReadPublishOptions(QSettings& settings);   // group "Publish" must be open
void WritePublishOptions(const SettingsPut& put);   // keys of group "Publish"
// Lets the general options load and save the two above; call once at start-up.
void InstallPublishOptionsIO();

// Raises "No host specified." / "No user specified." / "No password specified.".
void CheckFTPLogin(const QString& host, const QString& user, const QString& password);
// Sets up a session from settings whose passwords are already deciphered.
void ApplyFTPSettings(FtpSession& session, const TFTPSettings& settings);
// Asks for the FTP password ("Password" / "Enter password:"); false when cancelled.
bool AskPublishPassword(QString& password);
// A copy of settings with both passwords deciphered.
TFTPSettings DecipheredFTPSettings(const TFTPSettings& settings);

QString GetLocalRelativeFileLocation(const QString& fileName, const QString& localRootFolder);

// Connects and disconnects with settings whose passwords are deciphered.
// progress(position, title) returns false when the user cancelled; the
// result is then false. Failures raise their message.
bool TestFTPConnection(const TFTPSettings& settings,
                       const std::function<bool(int position, const QString& title)>& progress = {},
                       int pauseMs = 1000);

// Logs "Exception: " + text while a publish log exists, then raises text.
[[noreturn]] void RaisePublishError(const QString& text);

// The publish log: lines go to the sink while one is set (the publish
// window sets it for its lifetime).
using PublishLogSink = std::function<void(const QString& line)>;
void SetPublishLogSink(PublishLogSink sink);
bool HasPublishLog();
// "dd-mm-yyyy hh:nn:ss:zzz: " + text trimmed, each line break a space.
QString FormatPublishLogLine(const QString& text, const QDateTime& when);
void AddPublishLogLine(const QString& text);
// The same with the time the event happened (lines made on other threads).
void AddPublishLogLineAt(const QString& text, const QDateTime& when);
