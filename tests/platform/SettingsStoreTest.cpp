/*
 * Checks the user's settings file on disk: its path, its permission bits and whether a save
 * replaces it. Values are written in inner scopes, so the settings object is gone before the file
 * itself is examined. All tests use the one file named by UserSettingsFileName(), and the test
 * that compares whole contents removes it first.
 */
#include <gtest/gtest.h>

#include "SettingsStore.h"
#include "TestEnv.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
// Gives the nine permission bits without the file type. If stat fails, the zeroed struct yields 0,
// which matches none of the modes expected in these tests.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST(SettingsStore, UserFileLivesInTheConfigFolderAndStaysPrivate)
{
    ::umask(022);
    EXPECT_EQ(UserSettingsFileName(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vorn Tools/Vorn Property Ruror.ini"));
    {
        auto s = OpenUserSettings();
        s->setValue(QStringLiteral("Email/SMTPAccount"), QStringLiteral("agent"));
        SyncSettings(*s);
    }
    // Under the umask of 022 a file created in the usual way would be 0644, so the narrower mode
    // has to come from the settings code.
    EXPECT_EQ(modeOf(UserSettingsFileName()), 0600u);
    auto again = OpenUserSettings();
    EXPECT_EQ(again->value(QStringLiteral("Email/SMTPAccount")).toString(), QStringLiteral("agent"));
}

TEST(SettingsStore, AFileOthersCouldReadIsMadePrivateBeforeWriting)
{
    const QString name = UserSettingsFileName();
    {
        // Makes sure that the file exists, since setPermissions fails on a missing one.
        auto s = OpenUserSettings();
        s->setValue(QStringLiteral("GUI/DefaultMinPrice"), 1);
    }
    ASSERT_TRUE(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_EQ(modeOf(name), 0644u);
    {
        auto s = OpenUserSettings();
        EXPECT_EQ(modeOf(name), 0600u) << "private as soon as it is opened";
        // QSettings can save by writing a new file and renaming it over the old one, so a mode set
        // on opening need not survive the save.
        s->setValue(QStringLiteral("GUI/DefaultMinPrice"), 2);
    }
    EXPECT_EQ(modeOf(name), 0600u) << "the rewritten file keeps the private mode";
}

// Each value as the INI file gives it back compares as the same value, and a
// value set again to what the file holds leaves the file as it is; another
// value does not compare the same and is written.
TEST(SettingsStore, AValueSetToWhatTheFileHoldsLeavesTheFileAlone)
{
    struct Case {
        const char* key;
        QVariant value;
        QVariant other;
    };
    // An INI file holds plain values as text, so 120 may come back as the string "120" and the
    // comparison has to bridge the types. It must not go too far, though: "5" and "05" are one
    // number but two different settings, and a line break added at the end or a missing comma
    // counts as a change.
    const Case cases[] = {
        {"Forms/FormMainLeft", 120, 121},
        {"Forms/FormMainTop", -8, 8},
        {"GUI/DBImageJPEGQuality", qlonglong(90), qlonglong(91)},
        {"Publish/PublishKeepAlive", true, false},
        {"Publish/WarnBeforePublish", false, true},
        {"GUI/Ratio", 1.5, 2.5},
        {"Email/SMTPFromName", QStringLiteral("Harbour, Hill & Co"), QStringLiteral("Harbour Hill & Co")},
        {"GUI/StatusListNotEmphasized", QStringLiteral("Sold\r\nLet"), QStringLiteral("Sold\r\nLet\r\n")},
        {"Folders/DBBackupFolder", QString(), QStringLiteral("/srv/backup")},
        {"GUI/Number", QStringLiteral("5"), QStringLiteral("05")},
    };
    const QString name = UserSettingsFileName();
    QFile::remove(name);
    {
        auto s = OpenUserSettings();
        for (const Case& c : cases)
            s->setValue(QLatin1String(c.key), c.value);
        SyncSettings(*s);
    }
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &before), 0);

    {
        auto s = OpenUserSettings();
        for (const Case& c : cases) {
            EXPECT_TRUE(SameSettingValue(s->value(QLatin1String(c.key)), c.value)) << c.key;
            EXPECT_FALSE(SameSettingValue(s->value(QLatin1String(c.key)), c.other)) << c.key;
            // A plain setValue would make the next sync write the file even for an equal value;
            // this helper has to compare first.
            SetSettingIfChanged(*s, QLatin1String(c.key), c.value);
        }
        SyncSettings(*s);
    }
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &after), 0);
    // A save by renaming gives the file a new inode number, and a save in place moves its
    // modification time. Checked together, down to the nanosecond, they catch either kind.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    {
        auto s = OpenUserSettings();
        for (const Case& c : cases)
            SetSettingIfChanged(*s, QLatin1String(c.key), c.other);
        SyncSettings(*s);
    }
    // The file is opened again by its name, so this reads the new file even if the save replaced
    // the old one.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(file.readAll(), written);
    auto s = OpenUserSettings();
    for (const Case& c : cases)
        EXPECT_TRUE(SameSettingValue(s->value(QLatin1String(c.key)), c.other)) << c.key;
}
