/*
 * Runs the built program as a child process on a temporary root of its own and judges it from
 * outside, by its exit status, its output and the files it makes or removes. Processes of one test
 * are given the same folders, so two copies started in it meet in one temporary folder. Each case
 * waits for a sign of start-up there, ends the program with SIGTERM and looks at what is left. Two
 * cases first run it with --make-data-location; the third goes without.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {
// Keeps the rest of the system environment and overrides only what would lead the program to the
// user's own folders or to a real screen.
QProcessEnvironment programEnvironment(const QString& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VORN_SYSTEM_DIR"), TestEnv::systemDir());
    // TMPDIR has to name a folder that exists. mkpath also succeeds when it is already there, as
    // on the later calls for the same root.
    QDir().mkpath(root + QStringLiteral("/tmp"));
    return env;
}

// Whether path exists within ms: a start-up on two slow cores under the
// sanitizers takes far longer than on a quiet machine.
bool appears(const QString& path, int ms = 120000)
{
    const QDeadlineTimer deadline(ms);
    while (!QFileInfo::exists(path) && !deadline.hasExpired())
        QThread::msleep(50);
    // Looks once more, so that a file which came during the last sleep counts even though the
    // deadline has passed.
    return QFileInfo::exists(path);
}
} // namespace

TEST(Program, MakesTheDataLocationThenStartsAndEndsCleanly)
{
    const QString root = TestEnv::makeTempDir();
    // The slash at the end matters: the program's output is compared with this exact text, and the
    // paths below are appended without a separator.
    const QString location = root + QStringLiteral("/data/Vorn Tools/Vorn Property Ruror/");

    QProcess make;
    make.setProcessEnvironment(programEnvironment(root));
    make.start(QStringLiteral(VORN_EXECUTABLE), {QStringLiteral("--make-data-location")});
    ASSERT_TRUE(make.waitForFinished(30000));
    EXPECT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
    EXPECT_EQ(QString::fromUtf8(make.readAllStandardOutput()).trimmed(), location);
    EXPECT_TRUE(QFileInfo(location + QStringLiteral("Data/Property Images")).isDir());
    EXPECT_TRUE(QFileInfo(location + QStringLiteral("Print Templates")).isDir());

    QProcess program;
    program.setProcessEnvironment(programEnvironment(root));
    program.start(QStringLiteral(VORN_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    const QString temp = root + QStringLiteral("/tmp/VornRezuderaZizazTemp");
    appears(temp + QStringLiteral("/instances"));
    ASSERT_TRUE(QFileInfo(temp + QStringLiteral("/instances")).isDir()) << "the running copy registers itself";
    QThread::msleep(300);
    EXPECT_EQ(program.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    // A process that SIGTERM itself kills is reported as CrashExit, so NormalExit shows that the
    // program took the signal and ended by its own path.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(temp)) << "the last copy removes its temporary folder";
    const QFileInfo settings(root + QStringLiteral("/config/Vorn Tools/Vorn Property Ruror.ini"));
    ASSERT_TRUE(settings.exists()) << "the options are saved at the end";
    // Masks out all but the two read bits: a file with mode 0600 leaves nothing and passes, one
    // with 0640 leaves ReadGroup and fails.
    EXPECT_EQ(settings.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo::exists(location + QStringLiteral("Data/properties.sqlite")));
}

TEST(Program, TwoCopiesShareTheTemporaryFolderAndTheLastRemovesIt)
{
    const QString root = TestEnv::makeTempDir();
    const QString temp = root + QStringLiteral("/tmp/VornRezuderaZizazTemp");
    QProcess make;
    make.setProcessEnvironment(programEnvironment(root));
    make.start(QStringLiteral(VORN_EXECUTABLE), {QStringLiteral("--make-data-location")});
    ASSERT_TRUE(make.waitForFinished(30000));
    auto start = [&](QProcess& p) {
        p.setProcessEnvironment(programEnvironment(root));
        p.start(QStringLiteral(VORN_EXECUTABLE), {});
        ASSERT_TRUE(p.waitForStarted(30000));
        // The lock is named after the process, 4711.lock for process 4711. The instances folder
        // alone would not do as a sign for the second copy, since the first has already made it.
        const QString lock = temp + QStringLiteral("/instances/%1.lock").arg(p.processId());
        ASSERT_TRUE(appears(lock));
    };
    QProcess first, second;
    start(first);
    start(second);
    // A file that neither copy made stands for one in use: it is lost if the first copy clears the
    // folder on its way out, and the last copy has to remove the folder with it inside.
    const QString marker = temp + QStringLiteral("/in-use.txt");
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_TRUE(QFileInfo::exists(marker)) << "the second copy still uses the folder";

    ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST(Program, EndsOnTerminationEvenWhileStartUpShowsAMessage)
{
    // No data location: the data module's start-up shows its error box.
    const QString root = TestEnv::makeTempDir();
    const QString temp = root + QStringLiteral("/tmp/VornRezuderaZizazTemp");
    QProcess program;
    program.setProcessEnvironment(programEnvironment(root));
    program.start(QStringLiteral(VORN_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    appears(temp + QStringLiteral("/instances"));
    // The instances folder can appear before the message does, so start-up gets half a second more
    // to reach it.
    QThread::msleep(500);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo::exists(temp));
}
