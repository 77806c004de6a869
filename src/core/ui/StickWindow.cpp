/*
 * Snaps registered windows to one another and to the screen edges. RegisterStickWindow adds a
 * window to a shared list and, where supported, installs one common event filter on it. After a
 * move or resize the filter passes the last recorded frame and the new one to the rectangle
 * overload of StickWindowPos and applies what that changed. The list does not own its windows;
 * prune drops the entries of destroyed ones.
 */
#include "StickWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <map>

namespace {

struct Registered {
    QPointer<QWidget> form;
    StickRole role;
    // Frame after the last handled event; invalid until the first one, which then takes the
    // current frame as its own predecessor.
    QRect last;
};

std::vector<Registered>& registry()
{
    static std::vector<Registered> r;
    return r;
}

void prune()
{
    auto& r = registry();
    r.erase(std::remove_if(r.begin(), r.end(), [](const Registered& e) { return e.form.isNull(); }), r.end());
}

// Applies snapping after the window system moved or resized the window.
class StickFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* event) override
    {
        if (busy_ || (event->type() != QEvent::Move && event->type() != QEvent::Resize))
            return false;
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || !w->isVisible() || w->isMaximized() || w->isFullScreen())
            return false;
        // Before the window manager has framed the window its frame is not
        // known, and snapping the client to an edge would push the frame past it.
        if (w->frameGeometry() == w->geometry())
            return false;
        auto& r = registry();
        auto it = std::find_if(r.begin(), r.end(), [w](const Registered& e) { return e.form == w; });
        if (it == r.end())
            return false;
        const QRect now = w->frameGeometry();
        const QRect before = it->last.isValid() ? it->last : now;
        TWindowPos pos{now.x(), now.y(), now.width(), now.height(), 0};
        StickWindowPos(before, pos, StickTargets(w), w->screen() ? w->screen()->availableGeometry() : QRect());
        const QRect snapped(pos.x, pos.y, pos.cx, pos.cy);
        if (snapped != now) {
            // The resize and move below can send new events straight back into this filter; busy_
            // makes it pass them over.
            busy_ = true;
            // resize takes the client size while move takes the frame's corner. A frame of 808x631
            // around a client of 800x600 has 8x31 extra, so a snapped frame of 900x631 resizes the
            // client to 892x600.
            const QSize frameExtra = now.size() - w->size();
            w->resize(snapped.size() - frameExtra);
            w->move(snapped.topLeft());
            busy_ = false;
        }
        it->last = w->frameGeometry();
        return false;
    }

private:
    bool busy_ = false;
};

StickFilter* filter()
{
    static StickFilter* f = new StickFilter(QCoreApplication::instance());
    return f;
}

} // namespace

bool StickSupported()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void RegisterStickWindow(QWidget* form, StickRole role)
{
    prune();
    registry().push_back({form, role, QRect()});
    if (StickSupported())
        form->installEventFilter(filter());
}

QList<QRect> StickTargets(const QWidget* form)
{
    prune();
    QList<QRect> out;
    // None has to stay the last enumerator, since the loop ends before it. Within one role the
    // windows come in order of registration.
    for (int role = int(StickRole::Main); role < int(StickRole::None); ++role)
        for (const Registered& e : registry())
            if (int(e.role) == role && e.form != form && e.form->isVisible())
                out << e.form->frameGeometry();
    return out;
}

void StickWindowPos(QWidget* form, TWindowPos& pos)
{
    // The earlier frame here is the form's current one, as pos is only proposed; with no screen at
    // all an empty area is passed.
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    StickWindowPos(form->frameGeometry(), pos, StickTargets(form), screen ? screen->availableGeometry() : QRect());
}
