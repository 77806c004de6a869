#pragma once
// The fields of the "Publish Location" dialog and how they are loaded from
// and stored into the current location, without widgets.

#include "Publish.h"

#include <QString>

struct PublishLocationFields {
    QString name;              // "Name:"
    QString host;              // "FTP server:"
    QString port = QStringLiteral("21");
    QString user;
    QString password;          // as typed (plain)
    QString remoteFolder;
    QString url;
    bool passive = true;
    bool anonymous = false;
    bool useTls = false;
    bool useProxy = false;
    QString proxyHost;
    QString proxyPort = QStringLiteral("21");
    QString proxyUser;
    QString proxyPassword;     // plain
    int proxyTypeIndex = -1;   // position in the "Proxy type:" list, -1 none
};

// The items of the "Proxy type:" list, in order.
QStringList ProxyTypeItems();
// Stored proxy type to list position and back (0 / -1 mean none).
int ProxyTypeToIndex(int proxyType);
int ProxyIndexToType(int index);

// "&Anonymous" sets these; unchecking empties them.
inline const char* AnonymousUser = "anonymous";
inline const char* AnonymousPassword = "cedar";
void ApplyAnonymous(PublishLocationFields& fields, bool anonymous);

// From the current location, passwords deciphered.
PublishLocationFields LocationFieldsFromSettings();
// "&OK" without the question: the current location from the fields,
// passwords enciphered; a port that is not a number becomes 21.
void StoreLocationFields(const PublishLocationFields& fields);
// "&OK": asks about an empty remote folder; false keeps the dialog open.
bool ConfirmLocationFields(const PublishLocationFields& fields);
// The settings "&Test" hands to the connection test (plain passwords).
TFTPSettings TestSettingsFromFields(const PublishLocationFields& fields);
// "&Test": runs the test and shows its outcome; asks for an empty password.
void TestLocationFields(const PublishLocationFields& fields,
                        const std::function<bool(int position, const QString& title)>& progress = {}, int pauseMs = 1000);
