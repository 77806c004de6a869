// Where the main window opens when another running copy of the program has
// its window on the same desktop, on an office's screen with window frames.

#include "DtaMod.h"
#include "FrmMain.h"
#include "Globals.h"
#include "MainWindowFixture.h"
#include "Mapping.h"
#include "PromptService.h"
#include "QvFormUtils.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

struct MainWindow : MainWindowFixture {
    void SetUp() override
    {
        FormMainMaximized = false;
        MainWindowFixture::SetUp();
    }
};

// Another running copy: a real process holding its lock file, which names
// where its window is.
std::unique_ptr<QProcess> otherCopy(const QString& folder, const QByteArray& note, int pid)
{
    const QString lock = folder + QStringLiteral("/instances/%1.lock").arg(pid);
    QFile f(lock);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(note + '\n');
    f.close();
    auto holder = std::make_unique<QProcess>();
    // Its own process group, so that the lock goes with the whole of it.
    holder->setChildProcessModifier([] { ::setpgid(0, 0); });
    holder->start(QStringLiteral("flock"), {QStringLiteral("-x"), lock, QStringLiteral("sleep"), QStringLiteral("600")});
    EXPECT_TRUE(holder->waitForStarted());
    return holder;
}

bool notesSeen(int n)
{
    QDeadlineTimer deadline(60000);
    while (OtherInstanceNotes().size() < n && !deadline.hasExpired())
        QThread::msleep(10);
    return OtherInstanceNotes().size() == n;
}

void stopCopy(QProcess& p)
{
    if (p.processId() > 0)
        ::kill(-pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
}

} // namespace

// A second copy on the same desktop opens its window where a user sees it is
// a second one: a title bar lower and to the right when another copy's window
// has the saved place. Without another copy the saved place is kept.
TEST_F(MainWindow, SecondCopyOpensATitleBarAwayFromTheFirst)
{
    const QString folder = RegisterInstance(TestEnv::makeTempDir());
    struct Unregister {
        ~Unregister() { UnregisterInstance(); }
    } unregister;
    FormMainWidth = 800;
    FormMainHeight = 500;
    FormMainLeft = 40;
    FormMainTop = 30;
    start();
    const QPoint alone = form->pos();
    const QRect frame = form->frameGeometry();
    const int step = FormFrameMargins(form.get()).top();
    ASSERT_GT(step, 0);
    form.reset();

    // One on another desktop is no matter.
    {
        auto elsewhere = otherCopy(folder, "window xcb::99 " + QByteArray::number(frame.x()) + ' ' + QByteArray::number(frame.y()) + " 500 300", 999990);
        ASSERT_TRUE(notesSeen(1));
        start();
        EXPECT_EQ(form->pos(), alone) << "a window on another desktop takes no place here";
        form.reset();
        stopCopy(*elsewhere);
    }
    auto first = otherCopy(folder, WindowPlaceNote(frame), 999991);
    ASSERT_TRUE(notesSeen(1));
    start();
    EXPECT_EQ(form->pos(), alone + QPoint(step, step));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(form->frameGeometry()));
    // This copy's own place is there for the next one to read.
    QFile own(folder + QStringLiteral("/instances/%1.lock").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readLine().trimmed(), WindowPlaceNote(form->frameGeometry()));
    form.reset();
    stopCopy(*first);
    // The other copy has gone: the saved place again.
    start();
    EXPECT_EQ(form->pos(), alone);
}

// On a first run nothing is saved: the window takes the size its contents
// need, and a second copy still opens a title bar away from the first, with
// all of its frame on the screen.
TEST_F(MainWindow, SecondCopyOnAFirstRunOpensATitleBarAwayFromTheFirst)
{
    const QString folder = RegisterInstance(TestEnv::makeTempDir());
    struct Unregister {
        ~Unregister() { UnregisterInstance(); }
    } unregister;
    const auto firstRun = [] {
        FormMainMaximized = false;
        FormMainLeft = FormMainTop = FormMainWidth = FormMainHeight = 0;
    };
    firstRun();
    start();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = form->frameGeometry();
    const int step = FormFrameMargins(form.get()).top();
    ASSERT_GT(step, 0);
    EXPECT_TRUE(area.contains(frame));
    // Alone it is centred, at the size it opens with.
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
    form.reset();

    auto first = otherCopy(folder, WindowPlaceNote(frame), 999992);
    ASSERT_TRUE(notesSeen(1));
    firstRun();
    start();
    EXPECT_EQ(form->frameGeometry().size(), frame.size()) << "the same first-run size in both copies";
    EXPECT_EQ(form->frameGeometry().topLeft(), frame.topLeft() + QPoint(step, step));
    EXPECT_TRUE(area.contains(form->frameGeometry()));
    form.reset();
    stopCopy(*first);
}
