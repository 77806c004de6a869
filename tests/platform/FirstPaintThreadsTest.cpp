// The first window is painted without Qt starting a thread per core for its
// fills; once it has been painted, the global pool has its size back.
#include "FirstPaintThreads.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QSemaphore>
#include <QThreadPool>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Threads of the global pool alive in this process (each case runs in a
// process of its own, so none is left from another case).
int pooledThreads()
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)")
            ++n;
    }
    return n;
}

// A grid window as the program's first: a tool bar over an empty table.
std::unique_ptr<QMainWindow> showGridWindow()
{
    auto window = std::make_unique<QMainWindow>();
    QToolBar* bar = window->addToolBar(QStringLiteral("Companies"));
    for (const char* caption : {"Create", "Delete", "Details", "Contacts", "Print"})
        bar->addAction(QLatin1String(caption));
    auto* view = new QTableView(window.get());
    view->setModel(new QStandardItemModel(0, 12, view));
    window->setCentralWidget(view);
    window->resize(760, 420);
    window->show();
    return window;
}

// Events processed until the window has been painted and what it queued ran.
void paint(QWidget& window)
{
    const QDeadlineTimer deadline(10000);
    while (!window.isVisible() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    window.repaint();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Without the hold the same window does start several pool threads: the
// case below would otherwise prove nothing.
TEST(FirstPaintThreads, WithoutTheHoldTheFirstWindowStartsSeveralPoolThreads)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core: the pool has one thread anyway";
    ASSERT_EQ(pooledThreads(), 0);
    auto window = showGridWindow();
    paint(*window);
    EXPECT_GT(pooledThreads(), 1);
}

TEST(FirstPaintThreads, TheFirstWindowIsPaintedOnOneThreadThenThePoolHasItsSizeBack)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core: the pool has one thread anyway";
    ASSERT_EQ(pooledThreads(), 0);
    const int size = QThreadPool::globalInstance()->maxThreadCount();
    HoldPaintThreadsUntilFirstWindow(*qApp);
    HoldPaintThreadsUntilFirstWindow(*qApp);
    EXPECT_TRUE(PaintThreadsHeld());
    EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), 1);

    // The splash does not end the hold: the main window after it is the one to keep cheap.
    QLabel splash(QStringLiteral("Starting..."), nullptr, Qt::SplashScreen);
    splash.resize(320, 174);
    splash.show();
    paint(splash);
    EXPECT_TRUE(PaintThreadsHeld());

    auto window = showGridWindow();
    paint(*window);
    EXPECT_LE(pooledThreads(), 1);
    EXPECT_FALSE(PaintThreadsHeld());
    EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), size);

    // Later work has every core again.
    QAtomicInt running, most;
    QSemaphore go;
    for (int i = 0; i < size; ++i)
        QThreadPool::globalInstance()->start([&] {
            const int now = running.fetchAndAddOrdered(1) + 1;
            for (int seen = most.loadRelaxed(); now > seen && !most.testAndSetOrdered(seen, now); seen = most.loadRelaxed()) {
            }
            go.tryAcquire(1, 2000);
            running.fetchAndAddOrdered(-1);
        });
    const QDeadlineTimer deadline(10000);
    while (most.loadRelaxed() < size && !deadline.hasExpired())
        QThread::msleep(5);
    go.release(size);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(most.loadRelaxed(), size);
}

// A size set while the hold was on is not overwritten when it ends.
TEST(FirstPaintThreads, ASizeSetDuringTheHoldIsKept)
{
    HoldPaintThreadsUntilFirstWindow(*qApp);
    QThreadPool::globalInstance()->setMaxThreadCount(3);
    auto window = showGridWindow();
    paint(*window);
    EXPECT_FALSE(PaintThreadsHeld());
    EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), 3);
}
