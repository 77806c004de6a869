/*
 * Compares the folder functions with the environment they depend on, and changes one variable
 * while running to show that it is read at each call.
 */
#include <gtest/gtest.h>

#include "SpecialFolders.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>

TEST(SpecialFolders, FollowTheDesktopsFoldersWithoutTrailingSlash)
{
    EXPECT_EQ(UserAppDataShellFolder(), qEnvironmentVariable("XDG_DATA_HOME"));
    EXPECT_EQ(LocalAppDataShellFolder(), UserAppDataShellFolder());
    EXPECT_TRUE(CommonAppDataShellFolder().isEmpty()) << "Linux has no all-users folder every user may write";
    EXPECT_TRUE(DocumentsFolder().startsWith(qEnvironmentVariable("HOME")));
    EXPECT_FALSE(DocumentsFolder().endsWith(QLatin1Char('/')));
}

TEST(SpecialFolders, InstallationFolderIsSystemBesideTheExecutableUnlessOverridden)
{
    // The environment belongs to the whole process, so the value is kept here and put back at the
    // end.
    const QByteArray saved = qgetenv("VORN_SYSTEM_DIR");
    EXPECT_EQ(InstallationFolder(), QDir::cleanPath(QDir(QString::fromUtf8(saved)).absolutePath()));
    qunsetenv("VORN_SYSTEM_DIR");
    EXPECT_EQ(InstallationFolder(), QCoreApplication::applicationDirPath() + QStringLiteral("/system"));
    // The slash at the end of the override must not appear in the result.
    qputenv("VORN_SYSTEM_DIR", "/opt/vorn/system/");
    EXPECT_EQ(InstallationFolder(), QStringLiteral("/opt/vorn/system"));
    qputenv("VORN_SYSTEM_DIR", saved);
}
