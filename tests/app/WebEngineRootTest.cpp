// The program run as root switches the web engine's sandbox off itself,
// before anything starts the engine, and says so once.
#include <gtest/gtest.h>

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <unistd.h>

TEST(ProgramAsRoot, SwitchesTheWebEngineSandboxOffItselfAndSaysSoOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine refuses its sandbox to root only";
    const QString root = TestEnv::makeTempDir();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("TMPDIR", root + "/tmp");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VORN_SYSTEM_DIR", TestEnv::systemDir());
    // Nothing of the tests' own switch reaches the program.
    env.remove("QTWEBENGINE_DISABLE_SANDBOX");
    env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
    QDir().mkpath(root + "/tmp");

    QProcess make;
    make.setProcessEnvironment(env);
    make.start(QStringLiteral(VORN_EXECUTABLE), {"--make-data-location"});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0);

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VORN_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    const QString instances = root + "/tmp/VornRezuderaZizazTemp/instances";
    // Start-up on two slow cores under the sanitizers takes its time.
    const QDeadlineTimer deadline(120000);
    while (!QFileInfo::exists(instances) && !deadline.hasExpired())
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo(instances).isDir());
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(errors.count("Running as root: the web engine's sandbox is switched off (QTWEBENGINE_DISABLE_SANDBOX=1)."),
              1)
        << errors.toStdString();
}
