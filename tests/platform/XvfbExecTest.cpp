// The launcher the web engine tests run under: each command gets an X display
// of its own, ready and authorised, whatever the timing of the server's start.
#include <gtest/gtest.h>

#include "TestEnv.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <vector>

namespace {

QString launcher() { return TestEnv::scriptsDir() + QStringLiteral("/xvfb-exec.sh"); }

struct Ran {
    bool ended = false;
    int exitCode = -1;
    QString output;
    QString errors;
};

// Limits that only keep a hung launcher from holding the run up to ctest's.
constexpr int HangLimitMs = 300000;

Ran finish(QProcess& p)
{
    Ran r;
    r.ended = p.waitForFinished(HangLimitMs);
    if (!r.ended) {
        p.kill();
        p.waitForFinished(-1);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

Ran run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    return finish(p);
}

// The command run on the display: names it, draws the whole screen into
// `shot` through the server (which needs the display's cookie), and exits with 7.
QStringList shootAndSay(const QString& shot)
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
            QStringLiteral("echo \"DISPLAY=$DISPLAY\"; import -window root \"$1\" || exit 1; exit 7"),
            QStringLiteral("sh"), shot};
}

QString displayOf(const QString& output)
{
    const qsizetype at = output.indexOf(QStringLiteral("DISPLAY="));
    return at < 0 ? QString() : output.mid(at + 8).section(QLatin1Char('\n'), 0, 0);
}

QStringList leftovers()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("vorn-xvfb.*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

TEST(XvfbExec, RunsTheCommandOnItsOwnDisplayAndEndsWithItsStatus)
{
    const QString shot = TestEnv::makeTempDir() + QStringLiteral("/screen.png");
    const Ran r = run(launcher(), shootAndSay(shot));
    ASSERT_TRUE(r.ended) << r.errors.toStdString();
    EXPECT_EQ(r.exitCode, 7) << r.output.toStdString() << r.errors.toStdString();
    EXPECT_TRUE(displayOf(r.output).contains(QRegularExpression(QStringLiteral("^:[0-9]+$"))))
        << r.output.toStdString();
    EXPECT_EQ(QImage(shot).size(), QSize(1280, 1024)) << r.errors.toStdString();
    // Its server and its folder went with it.
    EXPECT_EQ(leftovers(), QStringList());
}

TEST(XvfbExec, SeveralStartedAtOnceEachGetADisplayOfTheirOwn)
{
    const QString dir = TestEnv::makeTempDir();
    constexpr int Count = 4;
    // Each command waits until all have their display, so all servers are
    // up at once when each draws its screen.
    const QString script = QStringLiteral(
        "echo \"DISPLAY=$DISPLAY\"; touch \"$1/up-$2\"; n=0;"
        "while [ \"$(ls \"$1\" | grep -c '^up-')\" -lt %1 ] && [ $n -lt 3000 ]; do sleep 0.1; n=$((n+1)); done;"
        "import -window root \"$1/shot-$2.png\"")
                               .arg(Count);
    std::vector<std::unique_ptr<QProcess>> launched;
    for (int i = 0; i < Count; ++i) {
        launched.push_back(std::make_unique<QProcess>());
        launched.back()->start(launcher(), {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
                                            QStringLiteral("sh"), dir, QString::number(i)});
    }
    QSet<QString> displays;
    for (int i = 0; i < Count; ++i) {
        const Ran r = finish(*launched[size_t(i)]);
        ASSERT_TRUE(r.ended) << i;
        EXPECT_EQ(r.exitCode, 0) << i << r.errors.toStdString();
        displays.insert(displayOf(r.output));
        EXPECT_EQ(QImage(dir + QStringLiteral("/shot-%1.png").arg(i)).size(), QSize(1280, 1024)) << i;
    }
    EXPECT_EQ(displays.size(), Count) << QStringList(displays.begin(), displays.end()).join(' ').toStdString();
    EXPECT_EQ(leftovers(), QStringList());
}

TEST(XvfbExec, AServerReadyBeforeTheLauncherLooksIsNotMissed)
{
    // Every process the launcher starts comes back to it only 5 s later, so
    // the server is up before the launcher goes on to wait for it: the order
    // in which xvfb-run lost the server's signal and waited for good.
    if (run(QStringLiteral("strace"), {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")})
            .exitCode != 0)
        GTEST_SKIP() << "strace cannot trace here";
    const QString shot = TestEnv::makeTempDir() + QStringLiteral("/screen.png");
    QStringList arguments{QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                          QStringLiteral("trace=clone,clone3,fork,vfork"), QStringLiteral("-e"),
                          QStringLiteral("inject=clone,clone3,fork,vfork:delay_exit=5000000"), launcher()};
    arguments += shootAndSay(shot);
    const Ran r = run(QStringLiteral("strace"), arguments);
    ASSERT_TRUE(r.ended) << "the launcher did not end";
    EXPECT_EQ(r.exitCode, 7) << r.output.toStdString() << r.errors.toStdString();
    EXPECT_EQ(QImage(shot).size(), QSize(1280, 1024)) << r.errors.toStdString();
}
