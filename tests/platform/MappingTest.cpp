/*
 * Exercises the private temporary folder that running copies of the program share, using real
 * files, modes and locks below a fresh base folder in nearly every test. A copy counts as live
 * while it holds the lock on its file in the folder's "instances" subfolder, and the last live
 * copy may delete the whole folder. Registered makes the test process one such copy for the length
 * of a scope, and OtherCopy plays further ones in the folder it reports. The registration is state
 * of the whole process, so it has to end with each test.
 */
#include <gtest/gtest.h>

#include "Mapping.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another running copy: a lock file held exclusively, as that copy would hold it.
class OtherCopy {
public:
    // An flock lock belongs to the open file description, not to the process, so a second open of
    // the file in this same process meets the lock just as another program would. The pid serves
    // only to name the file.
    OtherCopy(const QString& folder, int pid)
        : path_(folder + QStringLiteral("/instances/%1.lock").arg(pid))
    {
        QDir().mkpath(folder + QStringLiteral("/instances"));
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT, 0600);
        EXPECT_GE(fd_, 0);
        // With LOCK_NB a lock that is already taken fails the expectation at once instead of
        // hanging the test.
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    // After crash() or quit() the descriptor is -1 and this does nothing, so a crashed copy's file
    // is not removed here.
    ~OtherCopy() { quit(); }
    // Ends as a crash would: the file stays, the lock goes.
    void crash()
    {
        // Closing the only descriptor releases the lock, as the kernel does when a process dies.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void quit()
    {
        // The name is removed while the lock is still held, so nobody can find the file unlocked
        // in between and take it for a crashed copy's.
        if (fd_ >= 0) {
            ::unlink(QFile::encodeName(path_).constData());
            ::close(fd_);
        }
        fd_ = -1;
    }
    const QString& path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

// Unregisters even when an ASSERT leaves the test early. The folder member keeps the path that
// RegisterInstance returned.
struct Registered {
    explicit Registered(const QString& base) : folder(RegisterInstance(base)) {}
    ~Registered() { UnregisterInstance(); }
    QString folder;
};

// lstat reads a link itself rather than its target. The mask drops the file type bits, so a folder
// with mode 040700 gives 0700; a failed call leaves the zeroed struct and gives 0.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(Mapping, FolderIsPrivateAndNamedAfterTheProgram)
{
    const QString base = TestEnv::makeTempDir();
    ::umask(022);
    // Under the umask 022 a folder made with mode 0777 would end up as 0755, so 0700 shows that
    // the access was narrowed on purpose.
    Registered self(base);
    EXPECT_EQ(self.folder, base + QStringLiteral("/VornRezuderaZizazTemp"));
    EXPECT_EQ(modeOf(self.folder), 0700u);
    EXPECT_EQ(RegisteredTempFolder(), self.folder);
    EXPECT_EQ(RunningInstanceCount(), 1);
    EXPECT_TRUE(QFileInfo::exists(self.folder + QStringLiteral("/instances/%1.lock")
                                                    .arg(QCoreApplication::applicationPid())));
}

TEST(Mapping, DefaultsToTheSystemTemporaryFolder)
{
    Registered self{QString()};
    EXPECT_EQ(self.folder, QDir::tempPath() + QStringLiteral("/VornRezuderaZizazTemp"));
    // On Unix QDir::tempPath() follows TMPDIR, which keeps this test out of a folder shared with
    // real copies when TMPDIR points elsewhere.
    EXPECT_TRUE(self.folder.startsWith(qEnvironmentVariable("TMPDIR")));
}

TEST(Mapping, ALinkOrAForeignFolderIsNeverUsed)
{
    const QString base = TestEnv::makeTempDir();
    const QString elsewhere = TestEnv::makeTempDir();
    // The link takes the very name the folder would have; the expected answer is a new folder with
    // that name, a "-" and a suffix.
    ASSERT_TRUE(QFile::link(elsewhere, base + QStringLiteral("/VornRezuderaZizazTemp")));
    const QString folder = CreatePrivateTempFolder(base, QStringLiteral("VornRezuderaZizazTemp"));
    EXPECT_NE(folder, base + QStringLiteral("/VornRezuderaZizazTemp"));
    EXPECT_TRUE(folder.startsWith(base + QStringLiteral("/VornRezuderaZizazTemp-")));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "nothing is written through the link";

    // A plain file in the way is not used either.
    const QString base2 = TestEnv::makeTempDir();
    QFile f(base2 + QStringLiteral("/VornRezuderaZizazTemp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_NE(CreatePrivateTempFolder(base2, QStringLiteral("VornRezuderaZizazTemp")), f.fileName());

    // An existing folder of ours that others may read is made private.
    const QString base3 = TestEnv::makeTempDir();
    ASSERT_TRUE(QDir().mkpath(base3 + QStringLiteral("/VornRezuderaZizazTemp")));
    ::chmod(QFile::encodeName(base3 + QStringLiteral("/VornRezuderaZizazTemp")).constData(), 0777);
    // Here the plain name is kept, as the folder belongs to the test's own user; only its mode
    // goes from 0777 to 0700.
    EXPECT_EQ(CreatePrivateTempFolder(base3, QStringLiteral("VornRezuderaZizazTemp")),
              base3 + QStringLiteral("/VornRezuderaZizazTemp"));
    EXPECT_EQ(modeOf(base3 + QStringLiteral("/VornRezuderaZizazTemp")), 0700u);
}

TEST(Mapping, ForeignOwnerGetsAFolderOfItsOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    const QString base = TestEnv::makeTempDir();
    const QString taken = base + QStringLiteral("/VornRezuderaZizazTemp");
    ASSERT_TRUE(QDir().mkpath(taken));
    // Only root may give a folder away, hence the skip above. The mode is left alone, so the owner
    // is what rules this folder out.
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
    const QString folder = CreatePrivateTempFolder(base, QStringLiteral("VornRezuderaZizazTemp"));
    EXPECT_NE(folder, taken);
    EXPECT_TRUE(QDir(taken).isEmpty());
}

TEST(Mapping, CountsLiveCopiesAndDropsCrashedOnes)
{
    const QString base = TestEnv::makeTempDir();
    Registered self(base);
    OtherCopy second(self.folder, 900001);
    OtherCopy third(self.folder, 900002);
    // This process and the two others make 3; the crash leaves 2 and the orderly end leaves 1.
    EXPECT_EQ(RunningInstanceCount(), 3);
    third.crash();
    EXPECT_EQ(RunningInstanceCount(), 2);
    // crash() leaves the file in place and only the count has run since, so counting is what
    // clears it. This check must stay after the count.
    EXPECT_FALSE(QFileInfo::exists(third.path())) << "a crashed copy's file is cleared";
    second.quit();
    EXPECT_EQ(RunningInstanceCount(), 1);
}

TEST(Mapping, OnlyTheLastCopyDeletesTheFolder)
{
    const QString base = TestEnv::makeTempDir();
    Registered self(base);
    // Makes sure the folder holds more than lock files, so deleting it has to take its contents
    // along.
    QFile work(self.folder + QStringLiteral("/VornAgencyLogo.png"));
    ASSERT_TRUE(work.open(QIODevice::WriteOnly));
    work.close();
    {
        // The inner scope ends this copy before the second attempt, which is then made by the only
        // copy left.
        OtherCopy other(self.folder, 900003);
        EXPECT_FALSE(DeleteTempFolderIfLastInstance());
        EXPECT_TRUE(QFileInfo::exists(work.fileName())) << "another copy still uses it";
    }
    // The other copy has gone: this is the last one.
    EXPECT_TRUE(DeleteTempFolderIfLastInstance());
    EXPECT_FALSE(QFileInfo::exists(self.folder));
}

TEST(Mapping, LastCopyDeletesEvenWhenOthersCrashed)
{
    const QString base = TestEnv::makeTempDir();
    Registered self(base);
    OtherCopy crashed(self.folder, 900004);
    crashed.crash();
    // No count runs beforehand, so the deletion itself has to see that the leftover lock file
    // belongs to no live copy.
    EXPECT_TRUE(DeleteTempFolderIfLastInstance());
    EXPECT_FALSE(QFileInfo::exists(self.folder));
}

TEST(Mapping, StartingAfterTheFolderWasDeletedMakesItAgain)
{
    const QString base = TestEnv::makeTempDir();
    {
        Registered first(base);
        // The folder and its lock file are gone before first is destroyed, so unregistering has to
        // cope with that and still let the next registration start afresh.
        EXPECT_TRUE(DeleteTempFolderIfLastInstance());
    }
    Registered again(base);
    EXPECT_TRUE(QFileInfo(again.folder).isDir());
    EXPECT_EQ(RunningInstanceCount(), 1);
}

TEST(Mapping, UnregisterLeavesNoFileBehind)
{
    const QString base = TestEnv::makeTempDir();
    QString folder;
    {
        Registered self(base);
        // Copied out because self, and the registration with it, ends at the brace.
        folder = self.folder;
    }
    EXPECT_TRUE(QDir(folder + QStringLiteral("/instances")).entryList({QStringLiteral("*.lock")}, QDir::Files).isEmpty());
    EXPECT_TRUE(RegisteredTempFolder().isEmpty());
    // With nothing registered there is no folder to look in, and the count is 0 rather than 1 for
    // the caller.
    EXPECT_EQ(RunningInstanceCount(), 0);
}
