// The lock a copy of the program holds on a site's folder while it builds or
// publishes it.
#include "TestChild.h"
#include "TestEnv.h"
#include "WebRunState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace {
const char* const HeldFolder = "VORN_TEST_SITE_LOCK_FOLDER";
const char* const HeldMarker = "VORN_TEST_SITE_LOCK_MARKER";
} // namespace

// The other process: takes the lock, says so, and waits to be killed.
TEST(SiteFolderLockChild, HoldsTheLock)
{
    const QString folder = qEnvironmentVariable(HeldFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the process SiteFolderLock.AKilledHolderFreesTheFolder kills";
    SiteFolderLock lock;
    ASSERT_TRUE(lock.tryLock(folder));
    QFile marker(qEnvironmentVariable(HeldMarker));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    for (;;)
        QThread::msleep(20);
}

// A second holder is refused until the first lets go, with or without a
// slash at the end of the name; a folder that is not there is not refused;
// the lock leaves no file of its own in the site.
TEST(SiteFolderLock, OneHolderAtATime)
{
    const QString folder = TestEnv::makeTempDir() + QStringLiteral("/site");
    ASSERT_TRUE(QDir().mkpath(folder));
    SiteFolderLock first, second;
    ASSERT_TRUE(first.tryLock(folder));
    EXPECT_FALSE(second.tryLock(folder));
    EXPECT_FALSE(second.tryLock(folder + QLatin1Char('/')));
    EXPECT_TRUE(first.tryLock(folder)) << "taken again by its holder";
    EXPECT_FALSE(second.tryLock(folder));
    first.release();
    EXPECT_TRUE(second.tryLock(folder));
    EXPECT_FALSE(first.tryLock(folder));
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    SiteFolderLock missing;
    EXPECT_TRUE(missing.tryLock(folder + QStringLiteral("/not there")));
}

// A holder killed (SIGKILL) frees the folder at once.
TEST(SiteFolderLock, AKilledHolderFreesTheFolder)
{
    const QString folder = TestEnv::makeTempDir();
    const QString marker = TestEnv::makeTempDir() + QStringLiteral("/held");
    TestChild::Running holder({.test = QStringLiteral("SiteFolderLockChild.HoldsTheLock"),
                               .environment = {{HeldFolder, folder}, {HeldMarker, marker}},
                               .timeoutMs = 60000});
    ASSERT_TRUE(holder.started());
    while (!QFileInfo::exists(marker) && holder.running())
        QThread::msleep(5);
    ASSERT_TRUE(QFileInfo::exists(marker)) << holder.output().toStdString();
    SiteFolderLock lock;
    EXPECT_FALSE(lock.tryLock(folder));
    holder.kill();
    ASSERT_TRUE(holder.finish(30000).ended);
    EXPECT_TRUE(lock.tryLock(folder));
}
