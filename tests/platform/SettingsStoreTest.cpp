#include <gtest/gtest.h>

#include "SettingsStore.h"
#include "TestEnv.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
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
    EXPECT_EQ(modeOf(UserSettingsFileName()), 0600u);
    auto again = OpenUserSettings();
    EXPECT_EQ(again->value(QStringLiteral("Email/SMTPAccount")).toString(), QStringLiteral("agent"));
}

TEST(SettingsStore, AFileOthersCouldReadIsMadePrivateBeforeWriting)
{
    const QString name = UserSettingsFileName();
    {
        auto s = OpenUserSettings();
        s->setValue(QStringLiteral("GUI/DefaultMinPrice"), 1);
    }
    ASSERT_TRUE(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_EQ(modeOf(name), 0644u);
    {
        auto s = OpenUserSettings();
        EXPECT_EQ(modeOf(name), 0600u) << "private as soon as it is opened";
        s->setValue(QStringLiteral("GUI/DefaultMinPrice"), 2);
    }
    EXPECT_EQ(modeOf(name), 0600u) << "the rewritten file keeps the private mode";
}
