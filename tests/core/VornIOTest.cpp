/*
 * Checks that the general options survive the trip between global variables and the user's
 * settings file, and what happens when that file is absent, damaged or unwritable. Loading fills
 * the globals, replaces unusable values with defaults and derives the folder paths; saving writes
 * the globals back. Problems are reported through prompts, which the tests collect and inspect.
 * The globals, the settings file and the installed publish handlers outlive a single load, so the
 * tests reset what they change where a later check depends on it.
 */
#include <gtest/gtest.h>

#include "DataLocation.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvEncrypt.h"
#include "SettingsStore.h"
#include "TestEnv.h"
#include "VornException.h"
#include "VornIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

namespace {

// Writes raw bytes rather than going through QSettings, so a test can store text that QSettings
// itself would not produce. The folder is created first because opening a file does not create its
// parents. A failed ASSERT returns from this helper only, not from the calling test.
void writeSettingsFile(const QByteArray& text)
{
    const QString name = UserSettingsFileName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray readSettingsFile()
{
    QFile f(UserSettingsFileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(VornIO, FreshAccountHasEveryDefault)
{
    ScopedScriptedPrompts prompts;
    // This test needs an account without a settings file: a stored value would replace the default
    // it checks, and the last check expects that no file exists.
    LoadGeneralOptions();
    EXPECT_TRUE(prompts->texts().isEmpty());
    EXPECT_EQ(VornDataType, 0);
    EXPECT_EQ(MailHandOffCommand, QStringLiteral("xdg-email"));
    EXPECT_EQ(VornDataPath, CommonAppDataFolder);
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    EXPECT_EQ(CommonAppDataFolder, dataHome + QStringLiteral("/Vorn Tools/Vorn Property Ruror/"));
    EXPECT_TRUE(QFileInfo(CommonAppDataFolder).isDir());
    EXPECT_EQ(DataFolder, CommonAppDataFolder + QStringLiteral("Data"));
    // The output path is kept in two forms, with and without the final slash, and both must name
    // the same folder.
    EXPECT_EQ(WebPublishOutputPathDelim, CommonAppDataFolder + QStringLiteral("Web Publish Output/"));
    EXPECT_EQ(WebPublishOutputFolder, CommonAppDataFolder + QStringLiteral("Web Publish Output"));
    EXPECT_EQ(WebServerIniFileName, CommonAppDataFolder + QStringLiteral("webserver.ini"));
    EXPECT_EQ(QuickViewOutputFolder, InstallAppDataFolder + QStringLiteral("Quick View Output/"));
    EXPECT_TRUE(TitelPanelVisible);
    EXPECT_TRUE(SearchPanelVisible);
    EXPECT_EQ(SaveAsPDFDefaultQuality, 2);
    EXPECT_EQ(EmailPDFDefaultQuality, 1);
    EXPECT_EQ(DBImageResize, 1);
    EXPECT_EQ(MaxDBImageWidth, 1000);
    EXPECT_EQ(DBImageJPEGQuality, 90);
    EXPECT_EQ(DefaultMinPrice, 50000);
    EXPECT_EQ(DefaultMaxPrice, 200000);
    EXPECT_EQ(DefaultMinBedrooms, 2);
    EXPECT_EQ(DefaultMaxBedrooms, 4);
    EXPECT_EQ(StatusListNotEmphasized, QStringList({QStringLiteral("For Sale"), QStringLiteral("To Rent")}));
    EXPECT_EQ(MaxWebImageWidth, 300);
    EXPECT_EQ(WebImageLogoPosition, 4);
    EXPECT_EQ(CurrentSelectionID, -1);
    EXPECT_FALSE(EnableOldWebPublishing);
    EXPECT_EQ(ContactNameOrder, 2);
    EXPECT_EQ(DearNameStyle, 2);
    EXPECT_FALSE(QFileInfo::exists(UserSettingsFileName())) << "loading writes nothing";
}

TEST(VornIO, SavedValuesComeBackAndTheFileIsPrivate)
{
    ScopedScriptedPrompts prompts;
    ::umask(022);
    // Loading first gives the options that this test does not set their normal values, so the save
    // below writes a complete and valid set.
    LoadGeneralOptions();
    // The data path is only honoured for a non-local data type. With type 0, loading would put the
    // common folder in place of /srv/vorn/.
    VornDataType = 1;
    VornDataPath = QStringLiteral("/srv/vorn/");
    FormMainMaximized = true;
    FormMainLeft = -20;
    FormEnquiriesHeight = 640;
    TitelPanelVisible = false;
    SearchPanelWidth = 230;
    DBImageResize = 2;
    DBImageJPEGQuality = 75;
    StatusListNotEmphasized = {QStringLiteral("Sold"), QStringLiteral("Let"), QStringLiteral("Under Offer")};
    // An unquoted comma separates list items in a QSettings INI file, so this name shows that a
    // single string does not come back as a list.
    WebImageLogoFileName = QStringLiteral("/home/a/logo, with comma.png");
    CurrentSelectionID = 12;
    EmailSendMethod = 1;
    SMTPServer = QStringLiteral("mail.example.com");
    SMTPRequiresAuthentication = true;
    SMTPAccount = QStringLiteral("agent");
    // The equals sign, semicolon, hash and quote all have a meaning in INI files; the password
    // must come back with each of them intact.
    SMTPPassword = QStringLiteral("s3cret=;#\"pass");
    MailHandOffCommand = QStringLiteral("/opt/mail/hand off");
    WebPublishOutputPathDelim = QStringLiteral("/home/a/site/");
    SaveGeneralOptions();
    EXPECT_TRUE(prompts->texts().isEmpty());

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(UserSettingsFileName()).constData(), &st), 0);
    // Under umask 022 an ordinary new file would get mode 0644, so 0600 shows that saving
    // restricts the mode itself. The mask 0777 drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray text = readSettingsFile();
    EXPECT_FALSE(text.contains("s3cret")) << "the password is never stored readable";
    EXPECT_TRUE(text.contains("SMTPPasswordEnc="));
    EXPECT_FALSE(text.contains("\nSMTPPassword="));
    {
        auto stored = OpenUserSettings();
        EXPECT_EQ(DecryptString(stored->value(QStringLiteral("Email/SMTPPasswordEnc")).toString()),
                  QStringLiteral("s3cret=;#\"pass"))
            << "kept with the shared cipher";
    }

    // Clears the saved values from memory. Without this, the checks below could pass on globals
    // left over from before the save.
    SetDefaultOptions();
    LoadGeneralOptions();
    EXPECT_EQ(VornDataType, 1);
    EXPECT_EQ(VornDataPath, QStringLiteral("/srv/vorn/"));
    EXPECT_EQ(DataFolder, QStringLiteral("/srv/vorn/Data"));
    EXPECT_TRUE(FormMainMaximized);
    EXPECT_EQ(FormMainLeft, -20);
    EXPECT_EQ(FormEnquiriesHeight, 640);
    EXPECT_FALSE(TitelPanelVisible);
    EXPECT_EQ(SearchPanelWidth, 230);
    EXPECT_EQ(DBImageResize, 2);
    EXPECT_EQ(DBImageJPEGQuality, 75);
    EXPECT_EQ(StatusListNotEmphasized,
              QStringList({QStringLiteral("Sold"), QStringLiteral("Let"), QStringLiteral("Under Offer")}));
    EXPECT_EQ(WebImageLogoFileName, QStringLiteral("/home/a/logo, with comma.png"));
    EXPECT_EQ(CurrentSelectionID, 12);
    EXPECT_EQ(EmailSendMethod, 1);
    EXPECT_EQ(SMTPServer, QStringLiteral("mail.example.com"));
    EXPECT_TRUE(SMTPRequiresAuthentication);
    EXPECT_EQ(SMTPAccount, QStringLiteral("agent"));
    EXPECT_EQ(SMTPPassword, QStringLiteral("s3cret=;#\"pass"));
    EXPECT_EQ(MailHandOffCommand, QStringLiteral("/opt/mail/hand off"));
    EXPECT_EQ(WebPublishOutputFolder, QStringLiteral("/home/a/site"));
}

TEST(VornIO, PlainPasswordOfAnOlderFileIsReadOnceAndRewritten)
{
    writeSettingsFile("[Email]\nSMTPPassword=old-plain\nSMTPAccount=me\n");
    ScopedScriptedPrompts prompts;
    // Loading alone converts the file: it reads the plain password, stores it encrypted and
    // removes the readable entry, with no call to SaveGeneralOptions.
    LoadGeneralOptions();
    EXPECT_EQ(SMTPPassword, QStringLiteral("old-plain"));
    EXPECT_EQ(SMTPAccount, QStringLiteral("me"));
    const QByteArray text = readSettingsFile();
    EXPECT_FALSE(text.contains("old-plain"));
    EXPECT_TRUE(text.contains("SMTPPasswordEnc="));
    SetDefaultOptions();
    // The second load finds only the encrypted entry, so this proves that the rewritten value can
    // be read back.
    LoadGeneralOptions();
    EXPECT_EQ(SMTPPassword, QStringLiteral("old-plain"));
}

TEST(VornIO, GarbageValuesKeepTheirDefaults)
{
    // Mixes values of the wrong type, out of range and malformed with a few good ones, to show
    // that each is judged by itself. For example, FormMainWidth=wide falls back to 0 while
    // FormMainHeight=480 next to it is kept.
    writeSettingsFile("[Folders]\nVornDataType=7\nVornDataPath=/somewhere/\n"
                      "[Forms]\nFormMainWidth=wide\nFormMainHeight=480\nTitelPanelVisible=perhaps\n"
                      "SearchPanelVisible=false\n"
                      "[GUI]\nDBImageResize=9\nMaxDBImageWidth=-5\nDBImageJPEGQuality=400\n"
                      "DefaultMinPrice=12x\nWebImageLogoPosition=255\nDataLoadedFilterID=-3\n"
                      "CurrentSelectionID=99999999999999\nStatusListNotEmphasized=\n"
                      "[Email]\nEmailSendMethod=abc\nSMTPPasswordEnc=not hex at all\n"
                      "[Broken\n=\n");
    ScopedScriptedPrompts prompts;
    LoadGeneralOptions();
    EXPECT_EQ(VornDataType, 0);
    EXPECT_EQ(VornDataPath, CommonAppDataFolder) << "a local location always uses the common folder";
    EXPECT_EQ(FormMainWidth, 0);
    EXPECT_EQ(FormMainHeight, 480);
    EXPECT_TRUE(TitelPanelVisible);
    EXPECT_FALSE(SearchPanelVisible);
    EXPECT_EQ(DBImageResize, 1);
    EXPECT_EQ(MaxDBImageWidth, 1000);
    EXPECT_EQ(DBImageJPEGQuality, 90);
    // Text after the digits rejects the whole number: 12x gives the default 50000, not 12.
    EXPECT_EQ(DefaultMinPrice, 50000);
    EXPECT_EQ(WebImageLogoPosition, 4);
    EXPECT_EQ(DataLoadedFilterID, 0);
    // 99999999999999 does not fit in a 32-bit int, whose maximum is 2147483647, so the default -1
    // stays instead of a truncated number.
    EXPECT_EQ(CurrentSelectionID, -1);
    EXPECT_TRUE(StatusListNotEmphasized.isEmpty()) << "an empty stored list replaces the defaults";
    EXPECT_EQ(EmailSendMethod, 0);
    EXPECT_TRUE(prompts->texts().isEmpty());
}

TEST(VornIO, OutputPathMustBeFullAndOutsideTheProgramFolder)
{
    ScopedScriptedPrompts prompts;
    LoadGeneralOptions();
    const QString defaultOutput = WebPublishOutputPathDelim;
    const struct {
        QString stored;
        QString expected;
    } cases[] = {
        {QStringLiteral("relative/site"), defaultOutput},
        {QStringLiteral("/a"), defaultOutput},
        {ProgramFolder + QStringLiteral("output"), defaultOutput},
        {QStringLiteral("/home/agent/site"), QStringLiteral("/home/agent/site/")},
        {QStringLiteral("/home/agent/site/"), QStringLiteral("/home/agent/site/")},
    };
    for (const auto& c : cases) {
        {
            auto s = OpenUserSettings();
            // Stores the path directly, because SaveGeneralOptions would write the current global
            // instead. The block closes the settings before the load, so the value has reached the
            // file by then.
            s->setValue(QStringLiteral("Folders/WebPublishOutputPath"), c.stored);
        }
        LoadGeneralOptions();
        EXPECT_EQ(WebPublishOutputPathDelim, c.expected) << qPrintable(c.stored);
        EXPECT_EQ(WebPublishOutputFolder + QLatin1Char('/'), c.expected);
    }
}

TEST(VornIO, OldWebPublishingFollowsItsValueOrTheIndexFile)
{
    ScopedScriptedPrompts prompts;
    LoadGeneralOptions();
    EXPECT_FALSE(EnableOldWebPublishing);
    EnableOldWebPublishing = true;
    WebPublishIndexFile = QStringLiteral("/custom/Index.html");
    SaveGeneralOptions();
    LoadGeneralOptions();
    EXPECT_TRUE(EnableOldWebPublishing) << "a saved choice survives a restart";
    EXPECT_EQ(WebPublishIndexFile, QStringLiteral("/custom/Index.html"));

    // Off, the old templates' values are not written; an existing index file switches it on.
    EnableOldWebPublishing = false;
    // An empty file will do, since only its existence matters here.
    const QString index = TestEnv::makeTempDir() + QStringLiteral("/Index.html");
    QFile f(index);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    {
        auto s = OpenUserSettings();
        // Removes the whole group, including the /custom/Index.html entry from the first save.
        // Otherwise the check after the next save could find that old entry.
        s->remove(QStringLiteral("Folders"));
    }
    SaveGeneralOptions();
    EXPECT_FALSE(readSettingsFile().contains("WebPublishIndexFile"));
    {
        auto s = OpenUserSettings();
        s->setValue(QStringLiteral("Folders/WebPublishIndexFile"), index);
    }
    LoadGeneralOptions();
    // The last save had the option off, so it is the stored path to an existing file that turns it
    // on.
    EXPECT_TRUE(EnableOldWebPublishing);
}

TEST(VornIO, UnwritableSettingsShowTheSaveMessage)
{
    ScopedScriptedPrompts prompts;
    LoadGeneralOptions();
    // A folder where the file belongs: no one can write the settings there.
    QFile::remove(UserSettingsFileName());
    // A folder blocks writing even for a root account, which permission bits would not stop. The
    // old file has to go first, as mkpath cannot create a folder where a file has the same name.
    ASSERT_TRUE(QDir().mkpath(UserSettingsFileName()));
    SaveGeneralOptions();
    // Removed before the checks, because a failing ASSERT leaves the test at once and the folder
    // would then block the settings of later tests.
    QDir(UserSettingsFileName()).removeRecursively();
    ASSERT_EQ(prompts->texts().size(), 1);
    EXPECT_TRUE(prompts->texts().front().startsWith(QStringLiteral("Unable to save general options.\r\n")));
    EXPECT_EQ(prompts->records().front().request.kind, PromptKind::Error);
}

TEST(VornIO, MachineFlagsReadAndCleared)
{
    const QString machine = TestEnv::makeTempDir() + QStringLiteral("/machine.ini");
    qputenv("VORN_MACHINE_SETTINGS", machine.toUtf8());
    // The variable already names the machine file, but nothing has created it yet; that must read
    // as false and not as an error.
    EXPECT_FALSE(IsNewInstallation()) << "missing file";
    {
        // QSettings may hold its values in memory until it is destroyed, so the block ends before
        // the flags are read.
        QSettings s(machine, QSettings::IniFormat);
        s.setValue(QStringLiteral("Installation/New Installation"), 1);
        s.setValue(QStringLiteral("Installation/New Print Templates"), QStringLiteral("junk"));
        s.setValue(QStringLiteral("Installation/commonappdata"), TestEnv::root() + QStringLiteral("/common"));
    }
    EXPECT_TRUE(IsNewInstallation());
    // A flag that is not a number counts as not set.
    EXPECT_FALSE(HasNewPrintTemplates());
    ClearNewInstallationFlag();
    EXPECT_FALSE(IsNewInstallation());

    // The installer's common folder becomes the default data location.
    ScopedScriptedPrompts prompts;
    LoadGeneralOptions();
    // The two product folders are appended to the installer's folder, which takes the place of the
    // XDG_DATA_HOME location used without it.
    EXPECT_EQ(CommonAppDataFolder, TestEnv::root() + QStringLiteral("/common/Vorn Tools/Vorn Property Ruror/"));
    EXPECT_EQ(VornDataPath, CommonAppDataFolder);
    EXPECT_TRUE(QFileInfo(CommonAppDataFolder).isDir());
    // The environment belongs to the whole process, so a later load would still use this temporary
    // machine file.
    qunsetenv("VORN_MACHINE_SETTINGS");
}

TEST(VornIO, PublishOptionsGoThroughTheInstalledHandlers)
{
    int stored = 0;
    // The writer gets a put function and the reader the settings object, both with a bare key. The
    // 7 comes back only if saving and loading call them for the same group.
    SetPublishOptionsIO([&](QSettings& s) { stored = s.value(QStringLiteral("PublishRetriesOnError")).toInt(); },
                        [](const SettingsPut& put) { put(QStringLiteral("PublishRetriesOnError"), 7); });
    ScopedScriptedPrompts prompts;
    SaveGeneralOptions();
    LoadGeneralOptions();
    EXPECT_EQ(stored, 7);
    // The reader holds a reference to the local variable stored, so it must be uninstalled before
    // the test returns.
    SetPublishOptionsIO({}, {});
}

TEST(VornIO, AFailureWhileLoadingIsShownAndTheRestKeepsItsDefaults)
{
    {
        auto s = OpenUserSettings();
        s->setValue(QStringLiteral("Folders/VornDataType"), 1);
        s->setValue(QStringLiteral("Folders/VornDataPath"), QStringLiteral("/srv/office/"));
        s->setValue(QStringLiteral("Publish/PublishTimeout"), 30);
    }
    // Stands for a damaged publish section. The exception must end up as one prompt, with its
    // message after the general text, and not leave LoadGeneralOptions.
    SetPublishOptionsIO([](QSettings&) { throw VornException(QStringLiteral("Publish options are damaged.")); }, {});
    ScopedScriptedPrompts prompts;
    LoadGeneralOptions();
    // Uninstalled before the checks, so that the throwing reader cannot disturb later loads.
    SetPublishOptionsIO({}, {});
    EXPECT_EQ(prompts->texts(),
              QStringList({QStringLiteral("Unable to load general options.\r\nPublish options are damaged.")}));
    EXPECT_EQ(prompts->records().front().request.kind, PromptKind::Error);
    // Data type 1 and its path survive the failure, and the folder paths are still derived from
    // them: /srv/office/ gives /srv/office/Data.
    EXPECT_EQ(VornDataPath, QStringLiteral("/srv/office/"));
    EXPECT_EQ(DataFolder, QStringLiteral("/srv/office/Data")) << "the paths follow what was read";
}
