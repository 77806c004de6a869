/*
 * Settles the data folders, gives the global option variables their defaults, overlays these from
 * the user's settings file and writes them back. LoadGeneralOptions records what it read as this
 * copy's last seen state. SaveGeneralOptions compares with that record to tell its own changes
 * from those of other copies, and FollowSavedEmailOptions compares file digests to notice a
 * foreign save and take in its e-mail options. The Publish group goes through callbacks, which
 * must be registered with SetPublishOptionsIO before a load or save. The remaining functions read
 * and clear installer flags and keep the list of unemphasized statuses in step with renames in the
 * database.
 */
#include "VornIO.h"

#include "DataLocation.h"
#include "DbConnection.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "SettingsStore.h"
#include "SpecialFolders.h"
#include "VornException.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <vector>

namespace {

const QString kAppSuffix = QStringLiteral("/Vorn Tools/Vorn Property Ruror/");

// Holds the reader of the Publish group in a local static and hands it out by reference, so
// SetPublishOptionsIO can assign it. Until then it is an empty function, and calling that would
// throw, so the load tests it first.
std::function<void(QSettings&)>& readPublish()
{
    static std::function<void(QSettings&)> f;
    return f;
}
std::function<void(const SettingsPut&)>& writePublish()
{
    static std::function<void(const SettingsPut&)> f;
    return f;
}

// Readers: a value is taken only when present and well-formed, so a damaged
// settings file never costs more than the damaged values.
void readString(const QSettings& s, const QString& key, QString& value)
{
    // A missing key leaves value alone, which is how the default set before the load survives.
    if (!s.contains(key))
        return;
    const QVariant v = s.value(key);
    // An unquoted comma in a hand-edited file makes the reader split the text.
    value = v.typeId() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral(", ")) : v.toString();
}

// Goes through the text form, because values from an INI file arrive as strings. On failure out
// keeps its old content and the result is false, so the callers below can test the range and the
// parse in one condition.
bool parseInt(const QSettings& s, const QString& key, qint64& out)
{
    if (!s.contains(key))
        return false;
    bool ok = false;
    const qint64 v = s.value(key).toString().trimmed().toLongLong(&ok);
    if (ok)
        out = v;
    return ok;
}

// The range is tested on the 64-bit number before it is narrowed. A stored 3000000000 is therefore
// refused and the default stays, where a cast first would have wrapped it to a negative number.
void readInt(const QSettings& s, const QString& key, int& value, qint64 min = INT_MIN, qint64 max = INT_MAX)
{
    qint64 v = 0;
    if (parseInt(s, key, v) && v >= min && v <= max)
        value = static_cast<int>(v);
}

// The limits given must themselves lie within 0 to 255, since the cast to a byte comes after the
// check and relies on it.
void readByte(const QSettings& s, const QString& key, std::uint8_t& value, int min, int max)
{
    qint64 v = 0;
    if (parseInt(s, key, v) && v >= min && v <= max)
        value = static_cast<std::uint8_t>(v);
}

// Takes numbers as well as the words true and false: "1" and "-5" give true, "0" gives false,
// "TRUE" gives true through the lower-casing. Other text, such as "yes", leaves the value as it
// was.
void readBool(const QSettings& s, const QString& key, bool& value)
{
    if (!s.contains(key))
        return;
    const QString text = s.value(key).toString().trimmed().toLower();
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (ok)
        value = n != 0;
    else if (text == QLatin1String("true"))
        value = true;
    else if (text == QLatin1String("false"))
        value = false;
}

// Stores 1 or 0 instead of a bool, which the INI format would write as the words true and false.
// SaveGeneralOptions uses the same form in its putBool.
void writeBool(QSettings& s, const QString& key, bool value) { s.setValue(key, value ? 1 : 0); }

// Copies of the program run by one user share the settings file. Each copy
// remembers its options as it last read or wrote them; a save writes the ones
// this copy changed since and leaves the others as the file has them, so one
// copy's save never puts back what another copy saved meanwhile.
const QString kPasswordKey = QStringLiteral("Email/SMTPPasswordEnc");

// Maps the full key, group included ("Forms/FormMainLeft"), to the value in the form comparable
// gives it. Load fills it, a successful save replaces it, and FollowSavedEmailOptions updates
// single entries.
QHash<QString, QString>& optionsAsLastSeen()
{
    static QHash<QString, QString> seen;
    return seen;
}

// A value as it compares: the password by its plain text (it is enciphered
// afresh at every save), a list as the reader joins it.
QString comparable(const QString& key, const QVariant& value)
{
    // The test is on the full key, so callers must pass the group as well. With the bare name the
    // password would be compared as cipher text and would look changed at every save.
    if (key == kPasswordKey)
        return DecipherSettingsPassword(value.toString());
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QStringLiteral(", ")) : value.toString();
}

// Must be called with no group open: allKeys returns names relative to the current group, and the
// keys would then lack the prefix that the other records use.
QHash<QString, QString> comparableOptions(const QSettings& s)
{
    QHash<QString, QString> values;
    for (const QString& key : s.allKeys())
        values.insert(key, comparable(key, s.value(key)));
    return values;
}

// The settings file's content as this copy last read or wrote it, by digest:
// another copy's save changes it.
QByteArray& settingsFileAsLastSeen()
{
    static QByteArray digest;
    return digest;
}

// Reads the file itself instead of asking QSettings, so the digest covers what is on disk. A file
// that cannot be opened gives an empty array, while an existing but empty file still gives a full
// digest; FollowSavedEmailOptions depends on that difference.
QByteArray settingsFileDigest()
{
    QFile file(UserSettingsFileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hash.result();
}

// The e-mail options as this copy holds them, each as it compares with the
// file's value, and how each takes a value from the file (group "Email"):
// the one reading of the group, at start and when another copy saved it.
struct EmailOption {
    // The name without its group. The code that uses the table opens the group "Email" first, or
    // puts "Email/" in front where a full key is needed.
    const char* key;
    // Has to give the same text form as comparable gives for the stored value, because the two are
    // compared directly to find out whether the option was edited here.
    std::function<QString()> held;
    std::function<void(const QSettings&)> read;
};

// The lambdas capture nothing and reach the global variables when called, so this table, built
// once, shows current values. A new e-mail option needs an entry here, a default in
// SetDefaultOptions and a put in SaveGeneralOptions, as the save does not go through this table.
const std::vector<EmailOption>& emailOptions()
{
    static const std::vector<EmailOption> options = {
        {"EmailSendMethod", [] { return QString::number(int(EmailSendMethod)); },
         [](const QSettings& s) { readByte(s, QStringLiteral("EmailSendMethod"), EmailSendMethod, 0, 1); }},
        {"SMTPFromName", [] { return SMTPFromName; }, [](const QSettings& s) { readString(s, QStringLiteral("SMTPFromName"), SMTPFromName); }},
        {"SMTPFromAddress", [] { return SMTPFromAddress; },
         [](const QSettings& s) { readString(s, QStringLiteral("SMTPFromAddress"), SMTPFromAddress); }},
        {"SMTPBccAddress", [] { return SMTPBccAddress; },
         [](const QSettings& s) { readString(s, QStringLiteral("SMTPBccAddress"), SMTPBccAddress); }},
        {"SMTPRequiresAuthentication", [] { return QString::number(SMTPRequiresAuthentication ? 1 : 0); },
         [](const QSettings& s) { readBool(s, QStringLiteral("SMTPRequiresAuthentication"), SMTPRequiresAuthentication); }},
        {"SMTPServer", [] { return SMTPServer; }, [](const QSettings& s) { readString(s, QStringLiteral("SMTPServer"), SMTPServer); }},
        {"SMTPAccount", [] { return SMTPAccount; }, [](const QSettings& s) { readString(s, QStringLiteral("SMTPAccount"), SMTPAccount); }},
        {"MailHandOffCommand", [] { return MailHandOffCommand; },
         [](const QSettings& s) { readString(s, QStringLiteral("MailHandOffCommand"), MailHandOffCommand); }},
        {"SMTPPasswordEnc", [] { return SMTPPassword; },
         [](const QSettings& s) { SMTPPassword = DecipherSettingsPassword(s.value(QStringLiteral("SMTPPasswordEnc")).toString()); }},
    };
    return options;
}

// A full path for the site output, outside the installation folder.
bool acceptableOutputPath(const QString& path)
{
    // Refuses relative paths, the root itself and one-letter folders directly under it: "/a" has
    // two characters and fails, "/ab" passes.
    if (path.size() < 3 || !path.startsWith(QLatin1Char('/')))
        return false;
    // Both sides are cleaned first, so a detour such as "/srv/../opt/vorn/site" is recognised as
    // lying in "/opt/vorn". The slash added for the prefix test keeps a neighbour such as
    // "/opt/vorn-old" acceptable. With no program folder known there is nothing to compare with
    // and the path is accepted.
    const QString program = QDir::cleanPath(ProgramFolder);
    const QString cleaned = QDir::cleanPath(path);
    return program.isEmpty() || !(cleaned == program || cleaned.startsWith(program + QLatin1Char('/')));
}

// Keeps the two spellings of the output folder in step, so both should be changed through this
// function. The one with the trailing slash is what SaveGeneralOptions stores.
void setOutputPath(const QString& path)
{
    WebPublishOutputPathDelim = IncludeTrailingSlash(path);
    WebPublishOutputFolder = QDir::cleanPath(path);
}

const QString kInstallation = QStringLiteral("Installation");

// A missing file, a missing key, unreadable text and an exception all count as a flag that is not
// set, so callers need no error handling.
bool readMachineFlag(const QString& name)
{
    try {
        const QString file = MachineSettingsFileName();
        if (!QFileInfo::exists(file))
            return false;
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(kInstallation);
        bool value = false;
        readBool(s, name, value);
        return value;
    } catch (...) {
        return false;
    }
}

// Writes 0 instead of removing the key. Exceptions are swallowed: if the machine file cannot be
// changed, the flag simply stays as it was and will be reported again by readMachineFlag.
void clearMachineFlag(const QString& name)
{
    try {
        auto s = OpenMachineSettings();
        s->beginGroup(kInstallation);
        writeBool(*s, name, false);
        s->endGroup();
        SyncSettings(*s);
    } catch (...) {
    }
}

QString machineValue(const QString& name)
{
    const QString file = MachineSettingsFileName();
    if (!QFileInfo::exists(file))
        return QString();
    QSettings s(file, QSettings::IniFormat);
    return s.value(kInstallation + QLatin1Char('/') + name).toString();
}

// cleanPath drops trailing and doubled slashes, so the base may come with or without one, and the
// final slash is put back because callers append file names directly. "/home/a/share" and
// "/home/a/share/" both give "/home/a/share/Vorn Tools/Vorn Property Ruror/".
QString appFolder(const QString& base)
{
    return QDir::cleanPath(base + kAppSuffix) + QLatin1Char('/');
}

} // namespace

// The reader is called with the group "Publish" already open and so uses bare key names. The
// writer receives a put function that adds "Publish/" itself and applies the same comparison as
// for the other options.
void SetPublishOptionsIO(std::function<void(QSettings&)> read, std::function<void(const SettingsPut&)> write)
{
    readPublish() = std::move(read);
    writePublish() = std::move(write);
}

QString EncipherSettingsPassword(const QString& plain)
{
    // An empty password stays an empty string and is not enciphered, so the settings file shows
    // plainly that none is set.
    return plain.isEmpty() ? QString() : EncryptString(plain);
}

QString DecipherSettingsPassword(const QString& stored) { return DecryptString(stored); }

// Sets the user folder first because it is the fallback for the other two. It changes globals that
// SetDefaultOptions builds paths from, so it has to run before those paths are made.
void ChooseAppDataFolders()
{
    const QString user = UserAppDataShellFolder();
    const QString common = CommonAppDataShellFolder();
    UserAppDataFolder = appFolder(user.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : user);
    // The desktop knows no all-users folder on Linux: the installer's values
    // decide, and without them the user's own data folder holds everything.
    QString commonBase = common;
    QString localBase = LocalAppDataShellFolder();
    // One missing folder is enough to take this branch, and then both the common and the local
    // folder come from the machine settings, even if the desktop did name one of them.
    if (user.isEmpty() || common.isEmpty()) {
        const QString machineCommon = machineValue(QStringLiteral("commonappdata"));
        const QString machineLocal = machineValue(QStringLiteral("localappdata"));
        // UserAppDataFolder already ends with the program's suffix, whereas the installer's value
        // is a bare base folder. That is why the suffix is added to one alternative alone, and why
        // the result is not passed through appFolder, which would append it a second time.
        commonBase = machineCommon.isEmpty() ? UserAppDataFolder : machineCommon + kAppSuffix;
        localBase = machineLocal.isEmpty() ? UserAppDataFolder : machineLocal + kAppSuffix;
        CommonAppDataFolder = QDir::cleanPath(commonBase) + QLatin1Char('/');
        InstallAppDataFolder = QDir::cleanPath(localBase) + QLatin1Char('/');
    } else {
        CommonAppDataFolder = appFolder(commonBase);
        InstallAppDataFolder = appFolder(localBase);
    }
    // mkpath creates missing parents and accepts folders that exist already. When the three names
    // are the same folder the repeated calls do no harm.
    for (const QString& folder : {UserAppDataFolder, InstallAppDataFolder, CommonAppDataFolder})
        QDir().mkpath(folder);
}

// Gives the options their starting values before a file is looked at. Whatever the load then finds
// missing or malformed keeps the value from here, so an option without a default would keep its
// previous content on a reload.
void SetDefaultOptions()
{
    // The folders come first, since the data path, the output path and several file names below
    // are put together from them.
    ChooseAppDataFolders();
    SetProgramFolderPaths();

    VornDataType = 0;
    VornDataPath = CommonAppDataFolder;
    DBBackupFolder.clear();
    WebPublishDesignFile = WebDesignsFolderPath + QStringLiteral("Basic Version 6.vwd");
    WebPublishCategoriesFile = WebCategoriesFolderPath + QStringLiteral("Multi Level - For Sale To Rent.vca");
    setOutputPath(CommonAppDataFolder + QStringLiteral("Web Publish Output"));
    QuickViewDesignFile = WebDesignsFolderPath + QStringLiteral("Basic Quick View Version 6.vwd");
    WebViewPropertyTemplate = WebTemplatesPath + QStringLiteral("Web View 1/PropertyTemplate.html");
    WebViewGalleryTemplate = WebTemplatesPath + QStringLiteral("Web View 1/Index.html");
    // The next two paths are built from this one, so the order matters. They are not rebuilt when
    // a different templates path is read from the file; the load reads all three separately.
    WebPublishTemplatesPath = WebTemplatesPath + QStringLiteral("Web Publish 1/");
    WebPublishIndexFile = WebPublishTemplatesPath + QStringLiteral("Index.html");
    WebPublishPropertyTemplate = WebPublishTemplatesPath + QStringLiteral("PropertyTemplate.html");
    EnableOldWebPublishing = false;

    FormMainMaximized = false;
    FormMainLeft = FormMainTop = FormMainWidth = FormMainHeight = 0;
    FormSelectionsStayOnTop = false;
    FormSelectionsLeft = FormSelectionsTop = FormSelectionsWidth = FormSelectionsHeight = 0;
    FormEventsLeft = FormEventsTop = 0;
    FormContactsLeft = FormContactsTop = FormContactsWidth = FormContactsHeight = 0;
    FormCompaniesLeft = FormCompaniesTop = FormCompaniesWidth = FormCompaniesHeight = 0;
    FormEnquiriesLeft = FormEnquiriesTop = FormEnquiriesWidth = FormEnquiriesHeight = 0;
    TitelPanelVisible = true;
    SearchPanelVisible = true;
    SearchPanelWidth = 0;

    DataLoadedFilterID = 0;
    DefaultHTMLEditor.clear();
    WebDesignHTMLCodeShowAdvancedTags = false;
    SaveAsPDFDefaultQuality = 2;
    EmailPDFDefaultQuality = 1;
    DBImageResize = 1;
    MaxDBImageWidth = MaxDBImageHeight = 1000;
    AskImageResizeWidth = AskImageResizeHeight = 1000;
    DBImageJPEGQuality = 90;
    ConfirmAddingToHotlist = true;
    ConfirmSelectProperty = true;
    DefaultMinPrice = 50000;
    DefaultMaxPrice = 200000;
    DefaultMinBedrooms = 2;
    DefaultMaxBedrooms = 4;
    StatusListNotEmphasized.clear();
    StatusListNotEmphasized << QStringLiteral("For Sale") << QStringLiteral("To Rent");
    // The IDs are noted by status name and belong to the list above, so resetting the list resets
    // them too.
    StatusIDsNotEmphasized.clear();
    ResizeWebImages = true;
    AddAgencyLogoToWebImages = UseWatermarkWebImages = false;
    MaxWebImageWidth = MaxWebImageHeight = 300;
    WebImageJPEGQuality = 90;
    WebImageLogoPosition = 4;
    WebImageLogoFileName.clear();
    CurrentSelectionID = -1;
    UnitAreaSmallDefaultID = UnitAreaDefaultID = 0;

    EmailSendMethod = 0;
    SMTPFromName.clear();
    SMTPFromAddress.clear();
    SMTPBccAddress.clear();
    SMTPRequiresAuthentication = false;
    SMTPServer.clear();
    SMTPAccount.clear();
    SMTPPassword.clear();
    MailHandOffCommand = QStringLiteral("xdg-email");

    QuickDataLoadMode = false;
    CurrentSelectionName.clear();
    ContactNameOrder = 2;
    DearNameStyle = 2;

    WebServerIniFileName = CommonAppDataFolder + QStringLiteral("webserver.ini");
    QuickViewOutputFolder = InstallAppDataFolder + QStringLiteral("Quick View Output/");
    // Inside the private temporary folder once this copy has one.
    WebDesignWorkFolder = GetUniqueFolderName(TempFolder.isEmpty() ? GetTempFolder() : TempFolderPath,
                                              QStringLiteral("Vorn Web Design"));
    // Comes last because it has to see the data type and data path just assigned.
    SetDataPaths();
}

void LoadGeneralOptions()
{
    try {
        // Defaults go in before the file is opened, which makes the rest of the load a plain
        // overlay and leaves usable options if there is no file or reading stops halfway.
        SetDefaultOptions();
        std::unique_ptr<QSettings> s;
        // Without a file s stays null. The group list is then empty, so open answers false before
        // it touches s and every group is skipped.
        if (QFileInfo::exists(UserSettingsFileName()))
            s = OpenUserSettings();
        const QStringList groups = s ? s->childGroups() : QStringList();
        // Opens a group only if the file has it. A true result obliges the caller to call
        // endGroup, or the next group would be looked up inside this one. The list of groups was
        // taken at the top level, before a group was opened.
        auto open = [&](const QString& group) {
            if (!groups.contains(group))
                return false;
            s->beginGroup(group);
            return true;
        };

        if (open(QStringLiteral("Folders"))) {
            readByte(*s, QStringLiteral("VornDataType"), VornDataType, 0, 1);
            readString(*s, QStringLiteral("VornDataPath"), VornDataPath);
            readString(*s, QStringLiteral("DBBackupFolder"), DBBackupFolder);
            readString(*s, QStringLiteral("WebPublishDesignFile"), WebPublishDesignFile);
            readString(*s, QStringLiteral("WebPublishCategoriesFile"), WebPublishCategoriesFile);
            // This path does not go through readString because it must pass a check first. A
            // refused path leaves the default output folder in place instead of a half-set pair of
            // variables.
            if (s->contains(QStringLiteral("WebPublishOutputPath"))) {
                const QString out = s->value(QStringLiteral("WebPublishOutputPath")).toString();
                if (acceptableOutputPath(out))
                    setOutputPath(out);
            }
            readString(*s, QStringLiteral("QuickViewDesignFile"), QuickViewDesignFile);
            readString(*s, QStringLiteral("WebViewPropertyTemplate"), WebViewPropertyTemplate);
            readString(*s, QStringLiteral("WebViewGalleryTemplate"), WebViewGalleryTemplate);
            readString(*s, QStringLiteral("WebPublishTemplatesPath"), WebPublishTemplatesPath);
            readString(*s, QStringLiteral("WebPublishIndexFile"), WebPublishIndexFile);
            readString(*s, QStringLiteral("WebPublishPropertyTemplate"), WebPublishPropertyTemplate);
            readBool(*s, QStringLiteral("EnableOldWebPublishing"), EnableOldWebPublishing);
            s->endGroup();
        }
        // Stands after the group because the index file's path may have come from it. The test
        // also runs with no Folders group at all, and then looks at the default path.
        if (!EnableOldWebPublishing && QFileInfo::exists(WebPublishIndexFile))
            EnableOldWebPublishing = true;

        if (open(QStringLiteral("Forms"))) {
            readBool(*s, QStringLiteral("FormMainMaximized"), FormMainMaximized);
            // No limits are given for positions and sizes, so negative numbers are taken too; a
            // window on a monitor left of the main one has a negative left edge.
            readInt(*s, QStringLiteral("FormMainLeft"), FormMainLeft);
            readInt(*s, QStringLiteral("FormMainTop"), FormMainTop);
            readInt(*s, QStringLiteral("FormMainWidth"), FormMainWidth);
            readInt(*s, QStringLiteral("FormMainHeight"), FormMainHeight);
            readBool(*s, QStringLiteral("FormSelectionsStayOnTop"), FormSelectionsStayOnTop);
            readInt(*s, QStringLiteral("FormSelectionsLeft"), FormSelectionsLeft);
            readInt(*s, QStringLiteral("FormSelectionsTop"), FormSelectionsTop);
            readInt(*s, QStringLiteral("FormSelectionsWidth"), FormSelectionsWidth);
            readInt(*s, QStringLiteral("FormSelectionsHeight"), FormSelectionsHeight);
            readInt(*s, QStringLiteral("FormEventsLeft"), FormEventsLeft);
            readInt(*s, QStringLiteral("FormEventsTop"), FormEventsTop);
            readInt(*s, QStringLiteral("FormContactsLeft"), FormContactsLeft);
            readInt(*s, QStringLiteral("FormContactsTop"), FormContactsTop);
            readInt(*s, QStringLiteral("FormContactsWidth"), FormContactsWidth);
            readInt(*s, QStringLiteral("FormContactsHeight"), FormContactsHeight);
            readInt(*s, QStringLiteral("FormCompaniesLeft"), FormCompaniesLeft);
            readInt(*s, QStringLiteral("FormCompaniesTop"), FormCompaniesTop);
            readInt(*s, QStringLiteral("FormCompaniesWidth"), FormCompaniesWidth);
            readInt(*s, QStringLiteral("FormCompaniesHeight"), FormCompaniesHeight);
            readInt(*s, QStringLiteral("FormEnquiriesLeft"), FormEnquiriesLeft);
            readInt(*s, QStringLiteral("FormEnquiriesTop"), FormEnquiriesTop);
            readInt(*s, QStringLiteral("FormEnquiriesWidth"), FormEnquiriesWidth);
            readInt(*s, QStringLiteral("FormEnquiriesHeight"), FormEnquiriesHeight);
            readBool(*s, QStringLiteral("TitelPanelVisible"), TitelPanelVisible);
            readBool(*s, QStringLiteral("SearchPanelVisible"), SearchPanelVisible);
            readInt(*s, QStringLiteral("SearchPanelWidth"), SearchPanelWidth);
            s->endGroup();
        }

        if (open(QStringLiteral("GUI"))) {
            // A value below the stated minimum is ignored and not raised to it: -1 leaves the
            // default 0, and a JPEG quality of 0 or 101 further down leaves 90.
            readInt(*s, QStringLiteral("DataLoadedFilterID"), DataLoadedFilterID, 0);
            readString(*s, QStringLiteral("DefaultHTMLEditor"), DefaultHTMLEditor);
            readBool(*s, QStringLiteral("WebDesignHTMLCodeShowAdvancedTags"), WebDesignHTMLCodeShowAdvancedTags);
            readByte(*s, QStringLiteral("SaveAsPDFDefaultQuality"), SaveAsPDFDefaultQuality, 0, 255);
            readByte(*s, QStringLiteral("EmailPDFDefaultQuality"), EmailPDFDefaultQuality, 0, 255);
            readByte(*s, QStringLiteral("DBImageResize"), DBImageResize, 0, 2);
            readInt(*s, QStringLiteral("MaxDBImageWidth"), MaxDBImageWidth, 1);
            readInt(*s, QStringLiteral("MaxDBImageHeight"), MaxDBImageHeight, 1);
            readInt(*s, QStringLiteral("AskImageResizeWidth"), AskImageResizeWidth, 1);
            readInt(*s, QStringLiteral("AskImageResizeHeight"), AskImageResizeHeight, 1);
            readInt(*s, QStringLiteral("DBImageJPEGQuality"), DBImageJPEGQuality, 1, 100);
            readBool(*s, QStringLiteral("ConfirmAddingToHotlist"), ConfirmAddingToHotlist);
            readBool(*s, QStringLiteral("ConfirmSelectProperty"), ConfirmSelectProperty);
            readInt(*s, QStringLiteral("DefaultMinPrice"), DefaultMinPrice);
            readInt(*s, QStringLiteral("DefaultMaxPrice"), DefaultMaxPrice);
            readInt(*s, QStringLiteral("DefaultMinBedrooms"), DefaultMinBedrooms);
            readInt(*s, QStringLiteral("DefaultMaxBedrooms"), DefaultMaxBedrooms);
            if (s->contains(QStringLiteral("StatusListNotEmphasized"))) {
                QString text = s->value(QStringLiteral("StatusListNotEmphasized")).toString();
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                // An empty text means an empty list, which replaces the default names; split alone
                // would give a list with one empty name. "For Sale\r\nTo Rent\r\n" splits into
                // three parts, and the empty last one is removed below.
                StatusListNotEmphasized = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
                if (!StatusListNotEmphasized.isEmpty() && StatusListNotEmphasized.last().isEmpty())
                    StatusListNotEmphasized.removeLast();
                // The IDs noted so far belonged to the previous list. They are filled again from
                // the separate key, if the file has it.
                StatusIDsNotEmphasized.clear();
            }
            // "ID=name" lines beside the names: only a name the list still
            // holds takes its ID (a program that writes the names alone may
            // have changed the list since).
            if (s->contains(QStringLiteral("StatusListNotEmphasizedIDs"))) {
                QString text = s->value(QStringLiteral("StatusListNotEmphasizedIDs")).toString();
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                    // Splits at the first equals sign, so a name may contain one: "12=A=B" gives
                    // ID 12 and the name "A=B". Without a sign at is -1 and left returns the whole
                    // line, which is why at > 0 is part of the test below.
                    const qsizetype at = line.indexOf(QLatin1Char('='));
                    bool ok = false;
                    const qint64 id = line.left(at).toLongLong(&ok);
                    if (at > 0 && ok && id > 0 && StatusListNotEmphasized.contains(line.mid(at + 1)))
                        StatusIDsNotEmphasized.insert(line.mid(at + 1), id);
                }
            }
            readBool(*s, QStringLiteral("ResizeWebImages"), ResizeWebImages);
            readBool(*s, QStringLiteral("AddAgencyLogoToWebImages"), AddAgencyLogoToWebImages);
            readBool(*s, QStringLiteral("UseWatermarkWebImages"), UseWatermarkWebImages);
            readInt(*s, QStringLiteral("MaxWebImageWidth"), MaxWebImageWidth, 1);
            readInt(*s, QStringLiteral("MaxWebImageHeight"), MaxWebImageHeight, 1);
            readInt(*s, QStringLiteral("WebImageJPEGQuality"), WebImageJPEGQuality, 1, 100);
            readByte(*s, QStringLiteral("WebImageLogoPosition"), WebImageLogoPosition, 0, 8);
            readString(*s, QStringLiteral("WebImageLogoFileName"), WebImageLogoFileName);
            readInt(*s, QStringLiteral("CurrentSelectionID"), CurrentSelectionID);
            readInt(*s, QStringLiteral("UnitAreaSmallDefaultID"), UnitAreaSmallDefaultID);
            readInt(*s, QStringLiteral("UnitAreaDefaultID"), UnitAreaDefaultID);
            s->endGroup();
        }

        if (open(QStringLiteral("Email"))) {
            // The presence check here matters for the password, whose reader has none of its own
            // and would replace it with whatever an empty text deciphers to.
            for (const EmailOption& option : emailOptions())
                if (s->contains(QLatin1String(option.key)))
                    option.read(*s);
            // The plain text counts only while no enciphered entry exists, so a leftover old key
            // cannot override a newer password.
            if (!s->contains(QStringLiteral("SMTPPasswordEnc")) && s->contains(QStringLiteral("SMTPPassword"))) {
                // An older file kept it in plain text: take it once and keep it enciphered from now on.
                SMTPPassword = s->value(QStringLiteral("SMTPPassword")).toString();
                s->setValue(QStringLiteral("SMTPPasswordEnc"), EncipherSettingsPassword(SMTPPassword));
            }
            // Also runs when an enciphered entry was already there, so the plain text goes from
            // the file in either case.
            s->remove(QStringLiteral("SMTPPassword"));
            s->endGroup();
        }

        if (open(QStringLiteral("Publish"))) {
            if (readPublish())
                readPublish()(*s);
            s->endGroup();
        }
        if (s) {
            // The order of the next steps matters. Syncing may rewrite the file, for instance
            // after the password was converted, so the record of values and the digest are taken
            // afterwards; a digest taken earlier would make this copy's own write look like
            // another copy's save.
            SyncSettings(*s);
            optionsAsLastSeen() = comparableOptions(*s);
        } else {
            // With no file nothing has been seen, and the digest below is empty. If another copy
            // creates the file later, FollowSavedEmailOptions finds a different digest and reads
            // the e-mail options from it.
            optionsAsLastSeen().clear();
        }
        settingsFileAsLastSeen() = settingsFileDigest();
    } catch (const std::exception& e) {
        // Options read before the exception keep their new values and the rest their defaults. The
        // error is shown and not passed on, so the program starts all the same.
        ShowError(QStringLiteral("Unable to load general options.\r\n") + QString::fromUtf8(e.what()));
    }
    // Also after a failure, so the paths always match the location read so far.
    SetDataPaths();
}

// Writes this copy's changes and reports a failure in a message, not to the caller. The optional
// alongside function can add settings of its own to the same write.
void SaveGeneralOptions(const std::function<void(QSettings&)>& alongside)
{
    try {
        auto s = OpenUserSettings();
        // Checked before anything is set: with a file that could not be parsed, the values on it
        // are unknown and the comparison below would have nothing reliable to go by.
        if (s->status() != QSettings::NoError)
            throw VornException(QStringLiteral("The settings file \"%1\" cannot be read.").arg(s->fileName()));
        // The file as it is now, with what other copies saved since.
        QHash<QString, QVariant> onFile;
        for (const QString& key : s->allKeys())
            onFile.insert(key, s->value(key));

        // Only what differs from the file is set: QSettings rewrites the whole
        // file for any value set. An option this copy holds as it last saw it
        // stays as the file has it: another copy may have saved it since.
        const QHash<QString, QString>& seen = optionsAsLastSeen();
        QHash<QString, QString> mine;
        // Becomes true when another copy's value was left standing. The digest is then recorded as
        // empty instead of current, which no readable file matches, so the next
        // FollowSavedEmailOptions looks at the file again.
        bool keptOthers = false;
        // The put function holds this by reference, so assigning a new prefix before each block
        // redirects the calls that follow.
        QString group;
        // Suppose a width was last seen as 200. If it is still 200 here and the file now says 300,
        // the file is left alone. If it was changed here to 250, that differs from both and is
        // written over the 300. If the file already says 250, nothing is set. A key the file lacks
        // is written without further question.
        const SettingsPut put = [&](const QString& key, const QVariant& value) {
            const QString full = group + key;
            const QString held = comparable(full, value);
            // Noted before the early returns, so even an option left alone is remembered with this
            // copy's value. Were the file's 300 remembered instead of the held 200, the next save
            // would take 200 for a local change and put it back.
            mine.insert(full, held);
            const auto stored = onFile.constFind(full);
            if (stored != onFile.cend()) {
                const QString file = comparable(full, *stored);
                const auto last = seen.constFind(full);
                if (last != seen.cend() && *last == held) {
                    // Adds to what earlier options found, and never resets it. Equal values do not
                    // count, as then there is nothing to take in.
                    keptOthers = keptOthers || file != held;
                    return;
                }
                if (file == held)
                    return;
            }
            s->setValue(full, value);
        };
        const auto putBool = [&](const QString& key, bool value) { put(key, value ? 1 : 0); };

        group = QStringLiteral("Folders/");
        put(QStringLiteral("VornDataType"), int(VornDataType));
        put(QStringLiteral("VornDataPath"), VornDataPath);
        put(QStringLiteral("DBBackupFolder"), DBBackupFolder);
        put(QStringLiteral("WebPublishDesignFile"), WebPublishDesignFile);
        put(QStringLiteral("WebPublishCategoriesFile"), WebPublishCategoriesFile);
        // The form with the trailing slash is stored, and setOutputPath derives both forms again
        // at the next load.
        put(QStringLiteral("WebPublishOutputPath"), WebPublishOutputPathDelim);
        put(QStringLiteral("QuickViewDesignFile"), QuickViewDesignFile);
        // With the old publishing off these keys are neither written nor removed, so paths already
        // in the file stay there for when it is turned on again.
        if (EnableOldWebPublishing) {
            put(QStringLiteral("WebViewPropertyTemplate"), WebViewPropertyTemplate);
            put(QStringLiteral("WebViewGalleryTemplate"), WebViewGalleryTemplate);
            put(QStringLiteral("WebPublishTemplatesPath"), WebPublishTemplatesPath);
            put(QStringLiteral("WebPublishIndexFile"), WebPublishIndexFile);
            put(QStringLiteral("WebPublishPropertyTemplate"), WebPublishPropertyTemplate);
        }
        // Kept where it is read, so the choice survives a restart.
        putBool(QStringLiteral("EnableOldWebPublishing"), EnableOldWebPublishing);

        group = QStringLiteral("Forms/");
        putBool(QStringLiteral("FormMainMaximized"), FormMainMaximized);
        put(QStringLiteral("FormMainLeft"), FormMainLeft);
        put(QStringLiteral("FormMainTop"), FormMainTop);
        put(QStringLiteral("FormMainWidth"), FormMainWidth);
        put(QStringLiteral("FormMainHeight"), FormMainHeight);
        putBool(QStringLiteral("FormSelectionsStayOnTop"), FormSelectionsStayOnTop);
        put(QStringLiteral("FormSelectionsLeft"), FormSelectionsLeft);
        put(QStringLiteral("FormSelectionsTop"), FormSelectionsTop);
        put(QStringLiteral("FormSelectionsWidth"), FormSelectionsWidth);
        put(QStringLiteral("FormSelectionsHeight"), FormSelectionsHeight);
        put(QStringLiteral("FormEventsLeft"), FormEventsLeft);
        put(QStringLiteral("FormEventsTop"), FormEventsTop);
        put(QStringLiteral("FormContactsLeft"), FormContactsLeft);
        put(QStringLiteral("FormContactsTop"), FormContactsTop);
        put(QStringLiteral("FormContactsWidth"), FormContactsWidth);
        put(QStringLiteral("FormContactsHeight"), FormContactsHeight);
        put(QStringLiteral("FormCompaniesLeft"), FormCompaniesLeft);
        put(QStringLiteral("FormCompaniesTop"), FormCompaniesTop);
        put(QStringLiteral("FormCompaniesWidth"), FormCompaniesWidth);
        put(QStringLiteral("FormCompaniesHeight"), FormCompaniesHeight);
        put(QStringLiteral("FormEnquiriesLeft"), FormEnquiriesLeft);
        put(QStringLiteral("FormEnquiriesTop"), FormEnquiriesTop);
        put(QStringLiteral("FormEnquiriesWidth"), FormEnquiriesWidth);
        put(QStringLiteral("FormEnquiriesHeight"), FormEnquiriesHeight);
        putBool(QStringLiteral("TitelPanelVisible"), TitelPanelVisible);
        putBool(QStringLiteral("SearchPanelVisible"), SearchPanelVisible);
        put(QStringLiteral("SearchPanelWidth"), SearchPanelWidth);

        group = QStringLiteral("GUI/");
        put(QStringLiteral("DataLoadedFilterID"), DataLoadedFilterID);
        put(QStringLiteral("DefaultHTMLEditor"), DefaultHTMLEditor);
        putBool(QStringLiteral("WebDesignHTMLCodeShowAdvancedTags"), WebDesignHTMLCodeShowAdvancedTags);
        put(QStringLiteral("SaveAsPDFDefaultQuality"), int(SaveAsPDFDefaultQuality));
        put(QStringLiteral("EmailPDFDefaultQuality"), int(EmailPDFDefaultQuality));
        put(QStringLiteral("DBImageResize"), int(DBImageResize));
        put(QStringLiteral("MaxDBImageWidth"), MaxDBImageWidth);
        put(QStringLiteral("MaxDBImageHeight"), MaxDBImageHeight);
        put(QStringLiteral("AskImageResizeWidth"), AskImageResizeWidth);
        put(QStringLiteral("AskImageResizeHeight"), AskImageResizeHeight);
        put(QStringLiteral("DBImageJPEGQuality"), DBImageJPEGQuality);
        putBool(QStringLiteral("ConfirmAddingToHotlist"), ConfirmAddingToHotlist);
        putBool(QStringLiteral("ConfirmSelectProperty"), ConfirmSelectProperty);
        put(QStringLiteral("DefaultMinPrice"), DefaultMinPrice);
        put(QStringLiteral("DefaultMaxPrice"), DefaultMaxPrice);
        put(QStringLiteral("DefaultMinBedrooms"), DefaultMinBedrooms);
        put(QStringLiteral("DefaultMaxBedrooms"), DefaultMaxBedrooms);
        // The list becomes one text with a line for each name. The load accepts both CRLF and
        // plain LF, so a file edited elsewhere can still be read.
        put(QStringLiteral("StatusListNotEmphasized"), StatusListNotEmphasized.join(QStringLiteral("\r\n")));
        QStringList ids;
        // Goes by the list and not by the map, so IDs of names no longer listed are dropped. A
        // name without an ID gives 0 and gets no line; "For Sale" with ID 12 gives "12=For Sale".
        for (const QString& status : std::as_const(StatusListNotEmphasized))
            if (const qint64 id = StatusIDsNotEmphasized.value(status); id > 0)
                ids << QStringLiteral("%1=%2").arg(id).arg(status);
        put(QStringLiteral("StatusListNotEmphasizedIDs"), ids.join(QStringLiteral("\r\n")));
        putBool(QStringLiteral("ResizeWebImages"), ResizeWebImages);
        putBool(QStringLiteral("AddAgencyLogoToWebImages"), AddAgencyLogoToWebImages);
        putBool(QStringLiteral("UseWatermarkWebImages"), UseWatermarkWebImages);
        put(QStringLiteral("MaxWebImageWidth"), MaxWebImageWidth);
        put(QStringLiteral("MaxWebImageHeight"), MaxWebImageHeight);
        put(QStringLiteral("WebImageJPEGQuality"), WebImageJPEGQuality);
        put(QStringLiteral("WebImageLogoPosition"), int(WebImageLogoPosition));
        put(QStringLiteral("WebImageLogoFileName"), WebImageLogoFileName);
        put(QStringLiteral("CurrentSelectionID"), CurrentSelectionID);
        put(QStringLiteral("UnitAreaSmallDefaultID"), UnitAreaSmallDefaultID);
        put(QStringLiteral("UnitAreaDefaultID"), UnitAreaDefaultID);

        group = QStringLiteral("Email/");
        put(QStringLiteral("EmailSendMethod"), int(EmailSendMethod));
        put(QStringLiteral("SMTPFromName"), SMTPFromName);
        put(QStringLiteral("SMTPFromAddress"), SMTPFromAddress);
        put(QStringLiteral("SMTPBccAddress"), SMTPBccAddress);
        putBool(QStringLiteral("SMTPRequiresAuthentication"), SMTPRequiresAuthentication);
        put(QStringLiteral("SMTPServer"), SMTPServer);
        put(QStringLiteral("SMTPAccount"), SMTPAccount);
        put(QStringLiteral("MailHandOffCommand"), MailHandOffCommand);
        // The cipher text may differ at each call, but put compares the deciphered texts, so an
        // unchanged password does not cause the file to be rewritten.
        put(QStringLiteral("SMTPPasswordEnc"), EncipherSettingsPassword(SMTPPassword));
        // Outside put on purpose of the comparison: the old plain entry is removed no matter what
        // this copy last saw.
        s->remove(QStringLiteral("Email/SMTPPassword"));

        group = QStringLiteral("Publish/");
        if (writePublish())
            writePublish()(put);
        group.clear();
        // Gets the settings object directly, with no group open, so its values skip the comparison
        // and need full keys. It runs before the record below is made, so what it sets is included
        // there.
        if (alongside)
            alongside(*s);

        // The options as this copy holds them, the rest as the file has them.
        QHash<QString, QString> held = comparableOptions(*s);
        // Where both have a key, this copy's value replaces the file's. Keys from alongside, and
        // those not put at all, keep the value in the settings object.
        held.insert(mine);

        SyncSettings(*s);
        // The record of seen values is replaced only after this check. If the write fails, the old
        // record stays, so the same options still count as changed and the next save tries them
        // again.
        if (s->status() != QSettings::NoError)
            throw VornException(QStringLiteral("The settings file \"%1\" cannot be written.").arg(s->fileName()));
        optionsAsLastSeen() = held;
        // What another copy saved and this save kept is still to be taken in.
        settingsFileAsLastSeen() = keptOthers ? QByteArray() : settingsFileDigest();
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("Unable to save general options.\r\n") + QString::fromUtf8(e.what()));
    }
}

// Takes e-mail options that another copy saved since this one last looked, without a restart. The
// other groups are left as they are. It is cheap to call repeatedly, since an unchanged file ends
// it after the digest.
void FollowSavedEmailOptions()
{
    try {
        // Taken before the file is read. If another copy saves between the two steps, the digest
        // recorded at the end is the older one, so the next call sees a difference and reads
        // again.
        const QByteArray digest = settingsFileDigest();
        // An empty digest means the file is absent or cannot be opened, and the options held are
        // kept.
        if (digest.isEmpty() || digest == settingsFileAsLastSeen())
            return;
        auto s = OpenUserSettings();
        if (s->status() != QSettings::NoError)
            return;
        // A reference, so the entries set in the loop go straight into the record that
        // SaveGeneralOptions uses.
        QHash<QString, QString>& seen = optionsAsLastSeen();
        s->beginGroup(QStringLiteral("Email"));
        for (const EmailOption& option : emailOptions()) {
            const QString name = QLatin1String(option.key);
            const QString key = QStringLiteral("Email/") + name;
            // A key missing from the file is no reason to clear an option; it keeps its present
            // value.
            if (!s->contains(name))
                continue;
            const QString onFile = comparable(key, s->value(name));
            // Say the server was last seen as "a". If "a" is still held and the file says "b", "b"
            // is taken. If "c" is held, it is an unsaved edit: the option and its record stay, and
            // the next save writes "c". An option never seen before is taken from the file.
            const auto last = seen.constFind(key);
            // Changed here and not saved yet: this copy's own edit stays.
            if (last != seen.cend() && option.held() != *last)
                continue;
            option.read(*s);
            // Without this the value just taken would differ from the record and look like a local
            // edit, both to the next call here and to the next save.
            seen.insert(key, onFile);
        }
        s->endGroup();
        // Recorded even when local edits were passed over. Their entries in the record are
        // unchanged, so a save still recognises them as changes.
        settingsFileAsLastSeen() = digest;
    } catch (const std::exception&) {
        // The options held stay in use; the next look tries again.
    }
}

// The flag names, spaces included, are keys in the machine file's Installation group; a query and
// its clearing function must use the same text.
bool IsNewInstallation() { return readMachineFlag(QStringLiteral("New Installation")); }
bool HasNewPrintTemplates() { return readMachineFlag(QStringLiteral("New Print Templates")); }
void ClearNewInstallationFlag() { clearMachineFlag(QStringLiteral("New Installation")); }
void ClearNewPrintTemplatesFlag() { clearMachineFlag(QStringLiteral("New Print Templates")); }

// Brings the list of unemphasized statuses and its IDs in line with the status table. With "For
// Sale" listed under ID 3 and row 3 now called "Available", the list gets "Available" with ID 3.
// With an empty table the names and their IDs stay, apart from repeated names.
void FollowStatusRenames(DbConnection& db)
{
    QHash<QString, qint64> idOf;
    QHash<qint64, QString> nameOf;
    // Both directions are needed: the name lookup shows whether a listed name is still in use, the
    // ID lookup finds what a vanished name is called now. The query runs before the globals are
    // touched, so if it throws they are unchanged.
    for (const QVariantList& row : db.select(QStringLiteral("SELECT PropertyStatusID, PropertyStatus FROM PropertyStatuses")).rows) {
        idOf.insert(row.value(1).toString(), row.value(0).toLongLong());
        nameOf.insert(row.value(0).toLongLong(), row.value(1).toString());
    }
    QStringList listed;
    QHash<QString, qint64> ids;
    for (const QString& status : std::as_const(StatusListNotEmphasized)) {
        QString name = status;
        // A name a status has is that status, whatever ID was noted for it elsewhere.
        if (!idOf.contains(name)) {
            // Without a noted ID, or with one the table no longer has, the name stays as listed.
            const qint64 noted = StatusIDsNotEmphasized.value(status);
            if (noted > 0 && nameOf.contains(noted))
                name = nameOf.value(noted);
        }
        // Two entries can end up with one name, for instance when the old name and the new name of
        // a status were both listed. The first keeps its place.
        if (listed.contains(name))
            continue;
        listed << name;
        // The table's ID wins over the noted one, so a name that was deleted and created again
        // gets its new ID.
        if (idOf.contains(name))
            ids.insert(name, idOf.value(name));
        else if (const qint64 noted = StatusIDsNotEmphasized.value(status); noted > 0)
            ids.insert(name, noted);   // kept for a status that may come back, as the list keeps its name
    }
    // Assigned after the loop, which still reads both globals while the new ones are being built.
    StatusListNotEmphasized = listed;
    StatusIDsNotEmphasized = ids;
}

// Decides by name first, then by ID for a status renamed since the list was last brought up to
// date. With "For Sale" listed under ID 3, a status "Available" with ID 3 still counts as listed,
// provided knownStatuses has no "For Sale".
bool StatusNotEmphasized(const QString& status, qint64 statusID, const QStringList& knownStatuses)
{
    if (StatusListNotEmphasized.contains(status))
        return true;
    // A listed name without an ID gives 0 in the lookup below, so a status ID of 0 would match it
    // by accident if it got that far.
    if (statusID <= 0)
        return false;
    // A listed name that still exists stands for the status bearing it, so its noted ID must not
    // make a second status count as listed.
    for (const QString& listed : std::as_const(StatusListNotEmphasized))
        if (StatusIDsNotEmphasized.value(listed) == statusID && !knownStatuses.contains(listed))
            return true;
    return false;
}
