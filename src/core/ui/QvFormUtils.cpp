#include "QvFormUtils.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPushButton>
#include <QLayout>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "QvUtils.h"
#include "SettingsStore.h"

namespace {
bool isSizeable(const QWidget* form)
{
    // Fixed-size dialogs have equal minimum and maximum sizes.
    return form->minimumSize() != form->maximumSize();
}

QMargins marginsOf(const QWidget* w)
{
    const QRect f = w->frameGeometry();
    const QRect g = w->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

bool hasOwnFrame(const QWidget* w)
{
    return w->isWindow() && w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip
           && w->windowType() != Qt::SplashScreen && !(w->windowFlags() & Qt::FramelessWindowHint)
           && w->frameGeometry() != w->geometry() && w->frameGeometry().contains(w->geometry());
}

QScreen* screenFor(const QWidget* form, const QRect& frame, QScreen* monitor)
{
    if (monitor)
        return monitor;
    if (QScreen* s = QGuiApplication::screenAt(frame.center()))
        return s;
    if (QScreen* s = QGuiApplication::screenAt(frame.topLeft()))
        return s;
    // Off every screen: the nearest one.
    QScreen* nearest = nullptr;
    qint64 best = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        const QPoint d = s->availableGeometry().center() - frame.center();
        const qint64 dist = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (!nearest || dist < best) {
            nearest = s;
            best = dist;
        }
    }
    if (nearest)
        return nearest;
    return form->screen() ? form->screen() : QGuiApplication::primaryScreen();
}

// The frame, resized and moved onto the available area of its monitor.
QRect fittedFrame(const QWidget* form, const QRect& frame, const QMargins& m, QScreen* monitor)
{
    QScreen* screen = screenFor(form, frame, monitor);
    if (!screen)
        return frame;
    const QRect work = screen->availableGeometry();
    QSize client = frame.size().shrunkBy(m);
    if (isSizeable(form)) {
        const QSize limit = work.size().shrunkBy(m);
        client = client.boundedTo(limit).expandedTo(QSize(300, 200)).boundedTo(form->maximumSize());
        client = client.expandedTo(form->minimumSize());
    }
    const QRect sized(frame.topLeft(), client.grownBy(m));
    return FitRectToMonitor(sized, work, work, false, true);
}

// A minimum larger than the available area (a small screen, a large scale
// factor) would keep the frame's bottom or right edge off the screen: the
// minimum is lowered to the area and the content shrinks or scrolls instead.
void capMinimumToArea(QWidget* form, const QRect& frame, const QMargins& m, QScreen* monitor)
{
    if (!isSizeable(form))
        return;
    QScreen* screen = screenFor(form, frame, monitor);
    if (!screen)
        return;
    const QSize limit = screen->availableGeometry().size().shrunkBy(m);
    const QSize least = form->minimumSize();
    if (least != least.boundedTo(limit))
        form->setMinimumSize(least.boundedTo(limit));
}

void applyFrame(QWidget* form, const QRect& frame, const QMargins& m)
{
    const QRect client = frame.marginsRemoved(m);
    if (client != form->geometry())
        form->setGeometry(client);
}

// Until the window manager has framed a window its frame can only be guessed;
// once it is known the intended frame position is applied again, so that a
// window neither creeps by a title bar's height nor keeps its title bar off
// the screen.
class FrameWatcher : public QObject {
public:
    FrameWatcher(QWidget* form, const QRect& frame, const QSize& client, QScreen* monitor)
        : QObject(form), form_(form), frame_(frame), client_(client), monitor_(monitor)
    {
        setObjectName(QStringLiteral("FrameWatcher"));
        form->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != form_ || done_)
            return false;
        switch (event->type()) {
        case QEvent::Hide:
        case QEvent::Close:
            finish();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Paint:
        case QEvent::WindowActivate:
        case QEvent::UpdateRequest:
            if (hasOwnFrame(form_) && !form_->isMaximized() && !form_->isFullScreen()) {
                finish();
                const QMargins m = marginsOf(form_);
                // The size placed, not one the window passes through while it is mapped.
                QRect frame(frame_.topLeft(), client_.grownBy(m));
                // A window put against the right or bottom edge stays there.
                if (QScreen* s = screenFor(form_, frame_, monitor_)) {
                    const QRect work = s->availableGeometry();
                    if (frame_.right() >= work.right())
                        frame.moveRight(work.right());
                    if (frame_.bottom() >= work.bottom())
                        frame.moveBottom(work.bottom());
                }
                capMinimumToArea(form_, frame, m, monitor_);
                frame = fittedFrame(form_, frame, m, monitor_);
                if (frame.size().shrunkBy(m) != form_->size())
                    form_->resize(frame.size().shrunkBy(m));
                if (frame.topLeft() != form_->frameGeometry().topLeft())
                    form_->move(frame.topLeft());
            }
            break;
        default:
            break;
        }
        return false;
    }

    void finish()
    {
        done_ = true;
        form_->removeEventFilter(this);
        deleteLater();
    }

private:
    QWidget* form_;
    QRect frame_;
    QSize client_;
    QPointer<QScreen> monitor_;
    bool done_ = false;
};

void watchFrame(QWidget* form, const QRect& frame, const QSize& client, QScreen* monitor)
{
    // FrameWatcher has no meta object of its own: found by name and type.
    for (QObject* child : form->children())
        if (auto* old = dynamic_cast<FrameWatcher*>(child)) {
            old->finish();
        }
    if (hasOwnFrame(form))
        return;   // placed with its real frame already
    new FrameWatcher(form, frame, client, monitor);
}

void placeFrame(QWidget* form, const QRect& frame, const QMargins& m, QScreen* monitor)
{
    if (form->isMaximized() || form->isFullScreen())
        return;
    capMinimumToArea(form, frame, m, monitor);
    const QRect fitted = fittedFrame(form, frame, m, monitor);
    applyFrame(form, fitted, m);
    watchFrame(form, fitted, fitted.size().shrunkBy(m), monitor);
}
} // namespace

QMargins FormFrameMargins(const QWidget* form)
{
    if (hasOwnFrame(form))
        return marginsOf(form);
    if (form->windowFlags() & Qt::FramelessWindowHint || form->windowType() == Qt::SplashScreen)
        return {};
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != form && hasOwnFrame(w))
            return marginsOf(w);
    return QMargins(0, form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, form), 0, 0);
}

QPoint CentredFramePos(const QWidget* form)
{
    const QSize frameSize = form->size().grownBy(FormFrameMargins(form));
    QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
    if (!owner || owner == form || !owner->isVisible())
        owner = QApplication::activeWindow();
    QRect area;
    if (owner && owner != form && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* s = form->screen() ? form->screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    return area.topLeft() + QPoint((area.width() - frameSize.width()) / 2, (area.height() - frameSize.height()) / 2);
}

void PlaceForm(QWidget* form, std::optional<QPoint> framePos)
{
    const QMargins m = FormFrameMargins(form);
    placeFrame(form, QRect(framePos ? *framePos : CentredFramePos(form), form->size().grownBy(m)), m, nullptr);
}

QPoint CascadeFromTaken(const QRect& frame, const QList<QPoint>& taken, const QRect& area, int step)
{
    QPoint pos = frame.topLeft();
    if (step <= 0)
        return pos;
    // Each free or taken place is visited at most once.
    for (qsizetype i = 0; i <= taken.size() && taken.contains(pos); ++i) {
        pos += QPoint(step, step);
        // Each direction starts again on its own, so a window as tall as the
        // area still moves along to the right.
        if (pos.x() + frame.width() > area.right() + 1)
            pos.setX(area.left());
        if (pos.y() + frame.height() > area.bottom() + 1)
            pos.setY(area.top());
    }
    return pos;
}

namespace {
QByteArray desktopName()
{
    QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        display = qgetenv("WAYLAND_DISPLAY");
    return QGuiApplication::platformName().toUtf8() + ':' + display;
}
} // namespace

QByteArray WindowPlaceNote(const QRect& frame)
{
    return "window " + desktopName().replace(' ', '_') + ' ' + QByteArray::number(frame.x()) + ' ' + QByteArray::number(frame.y())
           + ' ' + QByteArray::number(frame.width()) + ' ' + QByteArray::number(frame.height());
}

std::optional<QRect> WindowPlaceFromNote(const QByteArray& note)
{
    const QList<QByteArray> parts = note.split(' ');
    if (parts.size() != 6 || parts[0] != "window" || parts[1] != desktopName().replace(' ', '_'))
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i + 2].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return QRect(v[0], v[1], v[2], v[3]);
}

void RestoreFormPosition(QWidget* form, const QString& registryKey, bool withSize)
{
    auto settings = OpenUserSettings();
    settings->beginGroup(registryKey);
    const QString name = form->objectName();
    bool ok = false;
    if (withSize) {
        QSize size = form->size();
        if (const int v = settings->value(name + QStringLiteral("Width")).toInt(&ok); ok)
            size.setWidth(v);
        if (const int v = settings->value(name + QStringLiteral("Height")).toInt(&ok); ok)
            size.setHeight(v);
        form->resize(size);
    }
    std::optional<QPoint> framePos;
    const int left = settings->value(name + QStringLiteral("Left")).toInt(&ok);
    const bool hasLeft = ok;
    const int top = settings->value(name + QStringLiteral("Top")).toInt(&ok);
    if (hasLeft || ok)
        framePos = QPoint(hasLeft ? left : form->x(), ok ? top : form->y());
    PlaceForm(form, framePos);
}

void SaveFormPosition(QWidget* form, const QString& registryKey, bool withSize)
{
    auto settings = OpenUserSettings();
    settings->beginGroup(registryKey);
    const QString name = form->objectName();
    SetSettingIfChanged(*settings, name + QStringLiteral("Left"), form->x());
    SetSettingIfChanged(*settings, name + QStringLiteral("Top"), form->y());
    if (withSize) {
        SetSettingIfChanged(*settings, name + QStringLiteral("Width"), form->width());
        SetSettingIfChanged(*settings, name + QStringLiteral("Height"), form->height());
    }
    settings->endGroup();
    SyncSettings(*settings);
}

void FitFormToMonitor(QWidget* form, QScreen* monitor, bool /*useWorkArea*/)
{
    // A window larger than the work area would have its title bar or its
    // bottom edge off the screen, so the work area always limits the size.
    const QMargins m = FormFrameMargins(form);
    const QRect frame = hasOwnFrame(form) ? form->frameGeometry()
                                          : QRect(form->geometry().topLeft() - QPoint(m.left(), m.top()),
                                                  form->size().grownBy(m));
    placeFrame(form, frame, m, monitor);
}

namespace {
class FirstShowPlacer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && centring_ && watched == centring_.data() && !placing_) {
            // The window sized itself in its own showing, after it was centred
            // (a message box fits its text then): centred again at that size,
            // unless something placed it elsewhere meanwhile.
            if (centring_->pos() == centredAt_) {
                placing_ = true;
                PlaceForm(centring_, std::nullopt);
                placing_ = false;
                centredAt_ = centring_->pos();
            }
            return false;
        }
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->isModal())
            keepAboveStayOnTop(w);
        if (!w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip
            || w->windowType() == Qt::SplashScreen || w->windowType() == Qt::Desktop
            || (w->windowFlags() & Qt::FramelessWindowHint) || w->property(kPlaced).toBool())
            return false;
        w->setProperty(kPlaced, true);
        FitMinimumToLayout(w);
        if (auto* dialog = qobject_cast<QDialog*>(w))
            SetDialogDefaultButton(dialog);
        if (w->testAttribute(Qt::WA_Moved)) {
            FitFormToMonitor(w);
        } else {
            PlaceForm(w, std::nullopt);
            // Until this showing is over, a size the window gives itself recentres it.
            centring_ = w;
            centredAt_ = w->pos();
            QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(w)] {
                if (centring_ == shown)
                    centring_ = nullptr;
            });
        }
        return false;
    }

private:
    // A modal window shown while a window that stays on top is open (the new
    // enquiry wizard, the selections window) would open beneath it, and the
    // program would look hung: it stays on top too while it is up.
    static void keepAboveStayOnTop(QWidget* modal)
    {
        QWindow* handle = modal->windowHandle();
        if (!handle || handle->flags().testFlag(Qt::WindowStaysOnTopHint))
            return;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* other : windows)
            if (other != modal && other->isVisible() && other->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
                handle->setFlag(Qt::WindowStaysOnTopHint, true);
                return;
            }
    }

    static constexpr const char* kPlaced = "vornPlacedOnScreen";
    QPointer<QWidget> centring_;
    QPoint centredAt_;
    bool placing_ = false;
};
} // namespace

void FitMinimumToLayout(QWidget* form)
{
    if (!form->layout())
        return;
    // Without a minimum set by hand the layout keeps the minimum itself, and
    // this changes nothing.
    const QSize needed = form->minimumSizeHint();
    if (needed.isValid() && needed != needed.boundedTo(form->minimumSize()))
        form->setMinimumSize(form->minimumSize().expandedTo(needed));
}

void SetDialogDefaultButton(QDialog* dialog)
{
    auto plain = [](QString text) {
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        return text.replace(QStringLiteral("\x01"), QStringLiteral("&")).trimmed();
    };
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    QPushButton* current = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* close = nullptr;
    for (QPushButton* b : buttons) {
        if (b->window() != dialog)
            continue;
        const QString text = plain(b->text());
        if (text == QLatin1String("...") || text.isEmpty()) {
            b->setAutoDefault(false);
            b->setDefault(false);
            continue;
        }
        if (b->isDefault())
            current = b;
        auto* box = qobject_cast<QDialogButtonBox*>(b->parentWidget());
        const auto standard = box ? box->standardButton(b) : QDialogButtonBox::NoButton;
        if (!ok && (standard == QDialogButtonBox::Ok || text.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0))
            ok = b;
        if (!close && (standard == QDialogButtonBox::Close || text == QLatin1String("Close")))
            close = b;
    }
    // A default the dialog chose itself (Next in a wizard, Yes in a question) stays.
    if (current)
        return;
    if (QPushButton* chosen = ok ? ok : close) {
        chosen->setAutoDefault(true);
        chosen->setDefault(true);
    }
}

void InstallWindowPlacement()
{
    static QPointer<FirstShowPlacer> placer;
    if (!placer && qApp) {
        placer = new FirstShowPlacer(qApp);
        qApp->installEventFilter(placer);
    }
}

void DisableAllForms()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->setEnabled(false);
}

void EnableAllForms()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->setEnabled(true);
}
