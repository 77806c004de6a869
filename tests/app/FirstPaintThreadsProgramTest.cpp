// The program's start-up paints its main window without a thread per core
// for the fills, and gives the global pool its size back afterwards.
#include "ProgramFixture.h"

#include "FirstPaintThreads.h"
#include "FrmMain.h"

#include <QApplication>
#include <QThread>
#include <QThreadPool>

namespace {

// The pool's size when the main window's first paint began.
class MainWindowPaintSeen : public QObject {
public:
    int poolSize = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && poolSize < 0 && qobject_cast<TFormMain*>(watched))
            poolSize = QThreadPool::globalInstance()->maxThreadCount();
        return QObject::eventFilter(watched, event);
    }
};

class FirstPaintThreadsProgram : public ProgramFixture {
protected:
    void SetUp() override
    {
        sizeBefore = QThreadPool::globalInstance()->maxThreadCount();
        qApp->installEventFilter(&seen);
        ProgramFixture::SetUp();
        qApp->removeEventFilter(&seen);
    }
    MainWindowPaintSeen seen;
    int sizeBefore = 0;
};

} // namespace

TEST_F(FirstPaintThreadsProgram, TheMainWindowIsPaintedOnOneThreadThenThePoolHasItsSizeBack)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core: the pool has one thread anyway";
    ASSERT_GT(sizeBefore, 1);
    EXPECT_EQ(seen.poolSize, 1) << "the main window was painted with the pool at its full size (or not at all)";
    ASSERT_TRUE(waitFor([] { return !PaintThreadsHeld(); }, 10000));
    EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), sizeBefore);
}
