/*
 * Cuts the global thread pool to one thread and restores it after the first real window has been
 * painted. An application-wide event filter spots that window's paint event and queues the
 * release, which removes the filter and deletes the object. The queued flag keeps further paint
 * events from queueing it again.
 */
#include "FirstPaintThreads.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

namespace {

class FirstWindowPaint : public QObject {
public:
    // The old size is stored before the body below overwrites it.
    explicit FirstWindowPaint(QCoreApplication& app) : QObject(&app), size_(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        app.installEventFilter(this);
    }

    void release()
    {
        if (released_)
            return;
        released_ = true;
        QCoreApplication::instance()->removeEventFilter(this);
        // Whatever changed the size meanwhile wins.
        if (QThreadPool::globalInstance()->maxThreadCount() == 1)
            QThreadPool::globalInstance()->setMaxThreadCount(size_);
        deleteLater();
    }

    bool released() const { return released_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !released_ && !queued_ && watched->isWidgetType()) {
            const auto* widget = static_cast<QWidget*>(watched);
            // Paint events of child widgets do not count, just those of a top-level window.
            if (widget->isWindow() && widget->windowType() != Qt::SplashScreen) {
                // Queued: the whole window is painted and flushed before it runs.
                queued_ = true;
                QMetaObject::invokeMethod(this, &FirstWindowPaint::release, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const int size_;
    bool queued_ = false;
    bool released_ = false;
};

QPointer<FirstWindowPaint> hold;

} // namespace

void HoldPaintThreadsUntilFirstWindow(QCoreApplication& app)
{
    // A released hold lives on until its deferred deletion, so the pointer alone does not tell.
    if (hold && !hold->released())
        return;
    hold = new FirstWindowPaint(app);
}

bool PaintThreadsHeld() { return hold && !hold->released(); }
