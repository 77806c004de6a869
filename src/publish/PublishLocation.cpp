/*
 * Moves the publish location between the global settings and a plain struct of dialog fields, and
 * runs the dialog's checks on that struct. Loading deciphers the passwords and storing enciphers
 * them again, so code working on the fields sees plain text. A connection test gets its own copy
 * of the settings, so edits can be tried before they are stored. Ports are kept as text in the
 * fields and proxy types as list positions; both are converted at the border.
 */
#include "PublishLocation.h"

#include "PromptService.h"
#include "QvEncrypt.h"
#include "VornException.h"

#include <QStringList>

namespace {
// Blanks around the number are ignored: " 2121 " gives 2121, while "" or "abc" gives 21.
int portOf(const QString& text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : 21;
}

// Stored value for each list position.
constexpr int kTypeAtIndex[] = {2, 3, 1, 4, 5, 6};
} // namespace

// The order must match kTypeAtIndex, which is read by the same position: "SITE" at 0 is stored as
// 2, "USER user@hostname" at 2 as 1.
QStringList ProxyTypeItems()
{
    return {QStringLiteral("SITE"), QStringLiteral("OPEN"), QStringLiteral("USER user@hostname"),
            QStringLiteral("USER user@firewalluser@hostname"), QStringLiteral("USER user@hostname firewalluser"),
            QStringLiteral("Transparent")};
}

// Searches the table for the stored value: 1 is found at position 2. A value outside 1 to 6 gives
// -1.
int ProxyTypeToIndex(int proxyType)
{
    for (int i = 0; i < 6; ++i)
        if (kTypeAtIndex[i] == proxyType)
            return i;
    return -1;
}

// The range test guards the table, since -1 is a normal input when nothing is chosen.
int ProxyIndexToType(int index)
{
    return index >= 0 && index < 6 ? kTypeAtIndex[index] : 0;
}

// Overwrites user and password both ways; a login typed before is not kept for restoring.
void ApplyAnonymous(PublishLocationFields& fields, bool anonymous)
{
    fields.anonymous = anonymous;
    fields.user = anonymous ? QString::fromLatin1(AnonymousUser) : QString();
    fields.password = anonymous ? QString::fromLatin1(AnonymousPassword) : QString();
}

PublishLocationFields LocationFieldsFromSettings()
{
    PublishLocationFields f;
    f.name = LocationTitle;
    f.host = FTPSettings.Host;
    f.port = QString::number(FTPSettings.Port);
    f.user = FTPSettings.User;
    f.password = DecryptString(FTPSettings.Password);
    f.remoteFolder = RemoteFolder;
    f.url = URL;
    f.passive = FTPSettings.Passive;
    f.anonymous = Anonymous;
    f.useTls = FTPSettings.UseTLS;
    f.useProxy = FTPSettings.UseProxy;
    f.proxyHost = FTPSettings.ProxyHost;
    f.proxyPort = QString::number(FTPSettings.ProxyPort);
    f.proxyUser = FTPSettings.ProxyUser;
    f.proxyPassword = DecryptString(FTPSettings.ProxyPassword);
    // An unknown stored type becomes -1 here and 0 when the fields are stored again.
    f.proxyTypeIndex = ProxyTypeToIndex(FTPSettings.ProxyType);
    return f;
}

void StoreLocationFields(const PublishLocationFields& f)
{
    FTPSettings.Host = f.host;
    // A name of blanks only is replaced by the host; any other name is stored untrimmed.
    LocationTitle = f.name.trimmed().isEmpty() ? f.host : f.name;
    FTPSettings.Port = portOf(f.port);
    FTPSettings.Passive = f.passive;
    Anonymous = f.anonymous;
    FTPSettings.User = f.user;
    FTPSettings.Password = EncryptString(f.password);
    RemoteFolder = f.remoteFolder;
    URL = f.url;
    FTPSettings.UseTLS = f.useTls;
    FTPSettings.UseProxy = f.useProxy;
    FTPSettings.ProxyHost = f.proxyHost;
    FTPSettings.ProxyUser = f.proxyUser;
    FTPSettings.ProxyPassword = EncryptString(f.proxyPassword);
    FTPSettings.ProxyPort = portOf(f.proxyPort);
    FTPSettings.ProxyType = uint8_t(ProxyIndexToType(f.proxyTypeIndex));
}

bool ConfirmLocationFields(const PublishLocationFields& f)
{
    // A folder of blanks only counts as empty and is asked about.
    if (!f.remoteFolder.trimmed().isEmpty())
        return true;
    return AskQuestion(QStringLiteral("No remote folder specified. The gallery files will be uploaded to the default folder on your web server. Are you sure you don't want to specify a remote folder?"),
                       PromptYes | PromptNo, PromptNo, PromptKind::Warning) == PromptYes;
}

TFTPSettings TestSettingsFromFields(const PublishLocationFields& f)
{
    // Starting from the current settings keeps the values of members that have no field in the
    // dialog.
    TFTPSettings s = FTPSettings;
    s.Host = f.host;
    s.Port = portOf(f.port);
    s.User = f.user;
    // Left plain, unlike in StoreLocationFields.
    s.Password = f.password;
    s.Passive = f.passive;
    s.UseTLS = f.useTls;
    s.RemoteFolder = f.remoteFolder;
    s.UseProxy = f.useProxy;
    s.ProxyHost = f.proxyHost;
    s.ProxyPort = portOf(f.proxyPort);
    s.ProxyUser = f.proxyUser;
    s.ProxyPassword = f.proxyPassword;
    s.ProxyType = uint8_t(ProxyIndexToType(f.proxyTypeIndex));
    return s;
}

void TestLocationFields(const PublishLocationFields& fields, const std::function<bool(int, const QString&)>& progress,
                        int pauseMs)
{
    TFTPSettings s = TestSettingsFromFields(fields);
    // The answer goes into the local copy only, so a password asked for here does not reach the
    // caller's fields.
    if (s.Password.isEmpty())
        AskPublishPassword(s.Password);
    try {
        if (TestFTPConnection(s, progress, pauseMs))
            ShowMessage(QStringLiteral("Server connection tested successfully."));
        else
            ShowError(QStringLiteral("FTP server test failed: \r\n%1").arg(QString()));
    } catch (const VornException& e) {
        // Exceptions of both kinds end as a message, in the same wording as a test that returned
        // false.
        ShowError(QStringLiteral("FTP server test failed: \r\n%1").arg(e.message()));
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("FTP server test failed: \r\n%1").arg(QString::fromUtf8(e.what())));
    }
}
