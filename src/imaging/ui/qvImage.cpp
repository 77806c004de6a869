/*
 * Shows a picture in a scrolling view with animated zoom, panning and a rectangle that can be
 * dragged out and zoomed into. Input handlers turn widget positions into device pixels for model_,
 * which keeps the zoom, offset and client size; painting and the scroll bars read the result back
 * from it. Zoom requests set target_ and start animation_, whose steps return through
 * applyZoomValue. mode_ and dragged_ carry a mouse gesture from press to release, and syncing_
 * stops bar updates from re-entering. The scroll bars paint from kept images of the style's parts
 * and fall back to the style's own painting where those do not apply.
 */
#include "qvImage.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "BuiltInIconStyle.h"
#include "ImgUtils.h"
#include "VornException.h"

// Stands outside the unnamed namespace below because Q_INIT_RESOURCE declares a function of the
// global namespace and does not work inside another one. It must run before loadCursor opens a
// ":/qvImage" path.
static void initQvImageResources()
{
    Q_INIT_RESOURCE(qvImage);
}

namespace {

// The XPM's strings handed to Qt's XPM parser directly: going through
// QImageReader would load and probe every image format plugin first, which
// was most of the cost of opening the viewer's window.
QCursor loadCursor(const char* path)
{
    QFile file(QString::fromLatin1(path));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    // data() gives a writable pointer into text. The entries of lines point into the same buffer,
    // so text must neither grow nor go away until QImage has parsed them.
    char* data = text.data();
    std::vector<const char*> lines;
    // Takes the quoted strings in order and ignores what stands between them. It ends at the first
    // opening quote without a partner, or when no quote is left.
    for (qsizetype at = 0;;) {
        const qsizetype open = text.indexOf('"', at);
        const qsizetype close = open < 0 ? -1 : text.indexOf('"', open + 1);
        if (close < 0)
            break;
        data[close] = '\0'; // each string ends where its closing quote was
        lines.push_back(data + open + 1);
        at = close + 1;
    }
    // An unreadable or empty file gives no strings and so a null image, which ends in the same
    // exception as a malformed picture.
    const QImage image = lines.empty() ? QImage() : QImage(lines.data());
    if (image.isNull())
        throw EInternalError(QStringLiteral("Internal error: Cannot load qvImage cursors."));
    // The hot spot is pixel (11, 11) for both cursors loaded here, so a replacement picture has to
    // keep its centre of action there.
    return QCursor(QPixmap::fromImage(image), 11, 11);
}

} // namespace

TqvScrollBar::TqvScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

// Remembers in paintedFromParts_ which way the last paint went.
void TqvScrollBar::paintEvent(QPaintEvent* event)
{
    paintedFromParts_ = paintFromParts();
    if (!paintedFromParts_)
        QScrollBar::paintEvent(event);
}

// Paints just the given parts of the bar into a transparent image. The size and offset leave room
// for a border, so a part that paints slightly outside its own rectangle is not cut off. The
// device pixel ratio is taken as whole, which paintFromParts has checked before it calls this.
QImage TqvScrollBar::render(const QStyleOptionSlider& option, QStyle::SubControls parts, QSize size, QPoint offset) const
{
    const int r = int(devicePixelRatioF());
    QImage image(size * r, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(r);
    image.fill(Qt::transparent);
    QStyleOptionSlider o = option;
    o.subControls = parts;
    QPainter painter(&image);
    painter.translate(offset);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &o, &painter, this);
    return image;
}

bool TqvScrollBar::paintFromParts()
{
    // The kept images show a resting bar on whole device pixels. Hovering, a ratio such as 1.5,
    // another style than Fusion or a transient bar therefore goes to the style.
    const qreal ratio = devicePixelRatioF();
    // Pressed (dragged, or repeating a step while an arrow or the page is held), the style shows that.
    if (underMouse() || isSliderDown() || repeatAction() != SliderNoAction || ratio != std::floor(ratio) || !BaseStyleOf(style())->inherits("QFusionStyle")
        || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this))
        return false;
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    const int r = int(ratio);
    // What the kept images depend on besides the slider's size and place. Being at either end
    // counts because it can change how the arrow buttons look; the position in between does not,
    // so scrolling finds the same look again.
    const Look look{size(),
                    int(option.state),
                    palette().cacheKey(),
                    r,
                    option.sliderPosition == option.minimum,
                    option.sliderPosition == option.maximum,
                    layoutDirection() == Qt::RightToLeft};
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    const QSize margins(2 * margin, 2 * margin);
    // looks_ runs from the most recently used to the least: a hit is moved to the front, a new
    // look is inserted there, and the last one is dropped when keptLooks are held.
    auto known = std::find_if(looks_.begin(), looks_.end(), [&](const Looked& l) { return l.look == look; });
    const bool newLook = known == looks_.end();
    if (newLook) {
        // Fusion paints the groove, then the slider, then the arrow buttons over both.
        if (looks_.size() == keptLooks)
            looks_.pop_back();
        Looked made;
        made.look = look;
        const QStyle::SubControls buttons = QStyle::SC_ScrollBarSubLine | QStyle::SC_ScrollBarAddLine;
        made.groove = render(option, QStyle::SubControls(QStyle::SC_All) & ~(buttons | QStyle::SC_ScrollBarSlider), size(),
                             QPoint());
        // Both buttons are painted once into an image with a border of margin on each side, then
        // cut out one by one below.
        const QImage top = render(option, buttons, size() + margins, QPoint(margin, margin));
        for (const QStyle::SubControl button : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
            const QRect place = style()->subControlRect(QStyle::CC_ScrollBar, &option, button, this);
            // The image is shifted by margin, so a button at (0, 40) on the bar lies at (margin,
            // 40 + margin) here. Cutting from (0, 40) with both margins added to the size thus
            // takes the button together with its border; the factor r turns this into device
            // pixels.
            QImage part = top.copy(QRect(place.topLeft() * r, (place.size() + margins) * r));
            part.setDevicePixelRatio(r);
            // The place is moved back by margin, so that the button itself lands where the style
            // has it and the border around it.
            made.buttons.push_back({place.topLeft() - QPoint(margin, margin), std::move(part)});
        }
        looks_.insert(looks_.begin(), std::move(made));
    } else if (known != looks_.begin()) {
        std::rotate(looks_.begin(), known, known + 1);
    }
    // This reference stays valid to the end because looks_ is not changed again below.
    Looked& current = looks_.front();
    std::vector<Slider>& sliders = current.sliders;
    // A slider is kept by its size alone and drawn wherever it now stands, so scrolling through a
    // picture needs no new rendering while the size stays the same. The list is ordered and
    // limited in the same way as looks_.
    auto found = std::find_if(sliders.begin(), sliders.end(), [&](const Slider& s) { return s.size == slider.size(); });
    if (found == sliders.end()) {
        if (sliders.size() == keptSliders)
            sliders.pop_back();
        const QImage whole = render(option, QStyle::SC_ScrollBarSlider, size() + margins, QPoint(margin, margin));
        QImage part = whole.copy(QRect(slider.topLeft() * r, (slider.size() + margins) * r));
        part.setDevicePixelRatio(r);
        sliders.insert(sliders.begin(), Slider{slider.size(), std::move(part)});
    } else if (found != sliders.begin()) {
        std::rotate(sliders.begin(), found, found + 1);
    }
    const QImage& sliderImage = sliders.front().image;
    const QPoint at = slider.topLeft() - QPoint(margin, margin);
    // Draws in the style's own order, since the borders of slider and buttons overlap the groove
    // and may overlap each other.
    const auto paintParts = [&](QPainter& painter) {
        painter.drawImage(0, 0, current.groove);
        painter.drawImage(at, sliderImage);
        for (const Part& button : current.buttons)
            painter.drawImage(button.at, button.image);
    };
    if (newLook) {
        // The first of a look is checked against Fusion's own painting.
        QImage parts = current.groove.copy();
        {
            // The inner block ends this painter before the image is compared.
            QPainter painter(&parts);
            paintParts(painter);
        }
        current.exact = parts == render(option, QStyle::SC_All, size(), QPoint());
    }
    // A look that failed the comparison stays in looks_, so later paints go to the style without
    // repeating the check. Sliders of other sizes added to a look rely on the result for its first
    // one.
    if (!current.exact)
        return false;
    QPainter painter(this);
    paintParts(painter);
    return true;
}

// The cursors are loaded here, so a missing cursor resource makes the constructor throw.
TqvImage::TqvImage(QWidget* parent)
    : QAbstractScrollArea(parent), animation_(new TAnimation(this))
{
    initQvImageResources();
    handCursor_ = QCursor(Qt::OpenHandCursor);
    grabCursor_ = QCursor(Qt::ClosedHandCursor);
    zoomInCursor_ = loadCursor(":/qvImage/cursors/zoomin.xpm");
    zoomOutCursor_ = loadCursor(":/qvImage/cursors/zoomout.xpm");
    highlight_ = palette().color(QPalette::Highlight);
    setHorizontalScrollBar(new TqvScrollBar(Qt::Horizontal, this));
    setVerticalScrollBar(new TqvScrollBar(Qt::Vertical, this));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt no longer clears the viewport before painting, so paintEvent has to cover the whole
    // client area: it fills around the picture and draws the picture over the rest.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves arrive without a pressed button too; updateCursor and zooming about the mouse depend
    // on them through lastMouse_.
    viewport()->setMouseTracking(true);
    animation_->setDuration(100);
    animation_->setFrameRate(50);
    antsTimer_.setInterval(100);
    // Each tick advances the dash pattern by one mask step and repaints. The timer runs only while
    // a selection is shown, from mouseReleaseEvent to hideSelection or Clear.
    connect(&antsTimer_, &QTimer::timeout, this, [this] {
        antsMask_ = NextAntsMask(antsMask_);
        viewport()->update();
    });
}

TqvImage::~TqvImage() = default;

qreal TqvImage::ratio() const
{
    return devicePixelRatioF();
}

// Qt reports mouse positions in widget units, while the model, the drag rectangle and painting use
// device pixels. At a ratio of 1.5 the position (10, 20) becomes (15, 30).
QPoint TqvImage::toDevice(QPointF widgetPos) const
{
    return (widgetPos * ratio()).toPoint();
}

void TqvImage::setFitReduceOnly(bool on)
{
    model_.fitReduceOnly = on;
    relayout();
}

void TqvImage::setScrollBars(bool on)
{
    scrollBars_ = on;
    syncScrollBars();
}

void TqvImage::setBackgroundColor(const QColor& c)
{
    background_ = c;
    viewport()->update();
}

void TqvImage::setHighlightColor(const QColor& c)
{
    highlight_ = c;
    viewport()->update();
}

void TqvImage::setHighLightIfFocused(bool on)
{
    highlightIfFocused_ = on;
    viewport()->update();
}

void TqvImage::GetZoomSteps(QStringList& list)
{
    list = ZoomModel::zoomStepTexts();
}

// Stops the animation first, so that no later step applies a zoom meant for the old picture. Fit
// mode is set again as well, so the next picture starts fitted.
void TqvImage::Clear()
{
    animation_->Stop();
    bitmap_ = QImage();
    mode_ = Mode::Idle;
    dragged_ = false;
    Selection.Visible = false;
    antsTimer_.stop();
    model_.setFitMode(true);
    model_.setPictureSize(QSize());
    relayout();
}

// The view is cleared before the file is tried: an empty name, a missing file or a failed load
// leaves it empty rather than showing the former picture.
void TqvImage::LoadImageFile(const QString& fileName)
{
    Clear();
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    QImage picture;
    // No size hint: the viewer shows every pixel of the picture. Opaque and
    // in the plain 32-bit format, it draws without a per-paint conversion.
    if (!LoadFlattenedImage(picture, fileName, TransparentColor))
        return;
    bitmap_ = std::move(picture);
    model_.setPictureSize(bitmap_.size());
    model_.setFitMode(true);
    relayout();
    target_ = model_.zoom();
    // relayout reports the zoom only when the layout changed. This signal follows every successful
    // load, so listeners may get the same zoom twice.
    emit OnZoom(model_.zoom());
}

// Recomputes the layout after a change of picture or fit rule and brings bars, painting and
// listeners in line. In fit mode target_ follows the new zoom, so the next step starts from what
// is shown; a running animation keeps its own target.
void TqvImage::relayout()
{
    const bool changed = model_.layout();
    if (model_.fitMode() && !animation_->running())
        target_ = model_.zoom();
    syncScrollBars();
    viewport()->update();
    if (changed)
        emit OnZoom(model_.zoom());
}

void TqvImage::syncScrollBars()
{
    // Changing a policy can resize the viewport and setValue can call scrollContentsBy. Both lead
    // back here or into the model, and with syncing_ set they leave the half-updated bars alone.
    if (syncing_)
        return;
    syncing_ = true;
    // Showing or hiding a bar resizes the view, which may change the layout:
    // settle the policies first, then the ranges.
    for (int round = 0; round < 3; ++round) {
        const bool h = scrollBars_ && model_.horizontalBar().visible;
        const bool v = scrollBars_ && model_.verticalBar().visible;
        const Qt::ScrollBarPolicy hp = h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        const Qt::ScrollBarPolicy vp = v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (hp == horizontalScrollBarPolicy() && vp == verticalScrollBarPolicy())
            break;
        setHorizontalScrollBarPolicy(hp);
        setVerticalScrollBarPolicy(vp);
        // The viewport has its new size by now; the model needs it before the bars are asked about
        // again and before their ranges are read.
        model_.setClientSize(viewport()->size() * ratio());
    }
    const ZoomModel::Bar hb = model_.horizontalBar();
    const ZoomModel::Bar vb = model_.verticalBar();
    // The range goes first, since a scroll bar clamps a value to the range it has at that moment.
    // Bar values are the model's offsets, in picture pixels.
    horizontalScrollBar()->setRange(0, hb.maximum);
    horizontalScrollBar()->setPageStep(std::max(1, hb.page));
    horizontalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setValue(hb.position);
    verticalScrollBar()->setRange(0, vb.maximum);
    verticalScrollBar()->setPageStep(std::max(1, vb.page));
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setValue(vb.position);
    syncing_ = false;
}

// Runs when the user moves a bar. The new offset is read from the bars instead of summed from the
// deltas, so both cannot drift apart. An axis without a visible bar keeps the model's offset, as
// its bar holds no meaningful value.
void TqvImage::scrollContentsBy(int, int)
{
    if (syncing_)
        return;
    QPoint offset = model_.offset();
    if (model_.horizontalBar().visible)
        offset.setX(horizontalScrollBar()->value());
    if (model_.verticalBar().visible)
        offset.setY(verticalScrollBar()->value());
    model_.setOffset(offset);
    viewport()->update();
}

void TqvImage::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The zoom can change by resizing alone while the picture is fitted. It is compared with the
    // value from before, so OnZoom is sent just for a real change.
    const int before = model_.zoom();
    model_.setClientSize(viewport()->size() * ratio());
    if (model_.fitMode() && !animation_->running())
        target_ = model_.zoom();
    syncScrollBars();
    if (model_.zoom() != before)
        emit OnZoom(model_.zoom());
}

// The point that stays in place while zooming: the mouse if the zoom was asked for there and it is
// still over the view, else the centre. It is asked for at each animation step, so it follows the
// mouse.
QPoint TqvImage::fixedPoint() const
{
    const QRect client(QPoint(0, 0), model_.clientSize());
    if (aboutMouse_ && client.contains(lastMouse_))
        return lastMouse_;
    return client.center();
}

// Called for each animation step. The bars are synchronised and the view repainted even when
// applyZoom reports no change.
void TqvImage::applyZoomValue(int z)
{
    if (model_.applyZoom(z, fixedPoint()))
        emit OnZoom(model_.zoom());
    syncScrollBars();
    viewport()->update();
}

// target_ takes the final zoom at once, while model_.zoom() still runs towards it. ZoomIn and
// ZoomOut step from target_, so quick wheel turns add up instead of starting from a value in
// between.
void TqvImage::animateZoomTo(int target)
{
    target_ = target;
    animation_->StartAnimation(model_.zoom(), target, nullptr, [this](int v) { applyZoomValue(v); });
}

void TqvImage::SetZoom(int value)
{
    aboutMouse_ = false;
    animateZoomTo(std::clamp(value, ZoomModel::MinZoom, ZoomModel::MaxZoom));
}

void TqvImage::ZoomIn(bool atMouse, bool fine)
{
    const int next = ZoomModel::nextZoomIn(target_, fine);
    // At the end of the zoom range the next step equals the target. Returning here leaves a
    // running animation and its fixed point undisturbed.
    if (next == target_)
        return;
    aboutMouse_ = atMouse;
    animateZoomTo(next);
}

void TqvImage::ZoomOut(bool atMouse, bool fine)
{
    const int next = ZoomModel::nextZoomOut(target_, fine);
    if (next == target_)
        return;
    aboutMouse_ = atMouse;
    animateZoomTo(next);
}

// Animates to the fitted zoom. Fit mode is set before fitZoom is read and again in the callback
// that lays the picture out, so that later resizes keep fitting it.
void TqvImage::ZoomBestFit()
{
    model_.setFitMode(true);
    target_ = model_.fitZoom();
    aboutMouse_ = false;
    animation_->StartAnimation(
        model_.zoom(), target_,
        [this] {
            model_.setFitMode(true);
            relayout();
        },
        [this](int v) { applyZoomValue(v); });
}

void TqvImage::zoomToSelection()
{
    // The thickness of a scroll bar in device pixels, for example 16 at a ratio of 1.5 gives 24;
    // zero when bars are switched off and can take no room.
    const int bar = scrollBars_ ? int(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) * ratio()) : 0;
    // This zoom is not animated. A run still in progress would overwrite it with its next step, so
    // it is stopped first.
    animation_->Stop();
    model_.zoomToRect(Selection.PictureRect, bar);
    target_ = model_.zoom();
    hideSelection();
    syncScrollBars();
    viewport()->update();
    emit OnZoom(model_.zoom());
}

void TqvImage::hideSelection()
{
    Selection.Visible = false;
    antsTimer_.stop();
    viewport()->update();
}

// The visible part of the picture in device pixels. Fractions are rounded outwards: a picture from
// 10.4 to 110.6 counts as 10 to 111.
QRect TqvImage::pictureClientRect() const
{
    return model_.pictureOnClient().toAlignedRect().intersected(QRect(QPoint(0, 0), model_.clientSize()));
}

bool TqvImage::insideSelection(QPoint device) const
{
    if (!Selection.Visible || Selection.Style != ssZoom)
        return false;
    return model_.pictureToClient(QRectF(Selection.PictureRect)).contains(device);
}

// Shows what a click or drag would do now. Alt is tested before Ctrl, as in mouseReleaseEvent, so
// with both held the cursor and the click agree on zooming out. The hand disappears with Shift
// because Shift turns a drag into a selection.
void TqvImage::updateCursor(Qt::KeyboardModifiers modifiers)
{
    QCursor cursor(Qt::ArrowCursor);
    if (mode_ == Mode::Panning)
        cursor = grabCursor_;
    else if (modifiers & Qt::AltModifier)
        cursor = zoomOutCursor_;
    else if (modifiers & Qt::ControlModifier)
        cursor = zoomInCursor_;
    else if (insideSelection(lastMouse_))
        cursor = zoomInCursor_;
    else if (model_.scrolls() && !(modifiers & Qt::ShiftModifier))
        cursor = handCursor_;
    viewport()->setCursor(cursor);
}

void TqvImage::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const qreal r = ratio();
    // Undoes the painter's scaling, so that one unit is one device pixel. At a ratio of 1.5 a
    // viewport 800 units wide is drawn as 1200, the size the model works with.
    painter.scale(1 / r, 1 / r);
    const QRect client(QPoint(0, 0), model_.clientSize());
    const QColor fill = highlightIfFocused_ && hasFocus() ? highlight_ : background_;
    const QRect dest = bitmap_.isNull() ? QRect() : model_.destination();
    // Only the area around the picture is filled: no flicker under it.
    QRegion around(client);
    // Without a picture dest is empty and the whole client area remains to be filled.
    around -= dest;
    for (const QRect& part : around)
        painter.fillRect(part, fill);
    if (dest.isEmpty())
        return;
    // Enlarged picture pixels stay sharp-edged squares instead of being blended.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(dest), bitmap_, model_.sourceF());

    if (Selection.Visible && mode_ != Mode::Selecting) {
        const QRect frame = model_.pictureToClient(QRectF(Selection.PictureRect)).toRect();
        // Each corner belongs to one side only, so the dashes run on evenly around it. A frame of
        // 4 by 3 pixels gives 4 + 2 + 3 + 1 = 10 points, the full outline.
        if (frame.width() > 0 && frame.height() > 0) {
            // One run around the frame: top, right, bottom, left.
            QList<QPoint> path;
            for (int x = frame.left(); x <= frame.right(); ++x)
                path << QPoint(x, frame.top());
            for (int y = frame.top() + 1; y <= frame.bottom(); ++y)
                path << QPoint(frame.right(), y);
            for (int x = frame.right() - 1; x >= frame.left(); --x)
                path << QPoint(x, frame.bottom());
            for (int y = frame.bottom() - 1; y > frame.top(); --y)
                path << QPoint(frame.left(), y);
            // One flag for each point of the path, from the mask the timer advances. Both colours
            // are then drawn in one call each instead of point by point.
            const std::vector<bool> ants = MarchingAnts(int(path.size()), antsMask_);
            QList<QPoint> coloured, black;
            for (qsizetype i = 0; i < path.size(); ++i)
                (ants[size_t(i)] ? coloured : black) << path[i];
            painter.setPen(QPen(Selection.Color, 0));
            painter.drawPoints(coloured.constData(), int(coloured.size()));
            painter.setPen(QPen(Qt::black, 0));
            painter.drawPoints(black.constData(), int(black.size()));
        }
    }
    if (mode_ == Mode::Selecting && dragged_ && !dragRect_.isEmpty()) {
        painter.setPen(QPen(Qt::black, 0));
        // drawRect with this pen covers one pixel more than the rectangle's size, hence the
        // reduction by one. White dots over a black line keep the frame visible on light and dark
        // pictures.
        painter.drawRect(dragRect_.adjusted(0, 0, -1, -1));
        painter.setPen(QPen(Qt::white, 0, Qt::DotLine));
        painter.drawRect(dragRect_.adjusted(0, 0, -1, -1));
    }
}

void TqvImage::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = toDevice(event->position());
    lastMouse_ = pos;
    if (event->button() == Qt::RightButton) {
        // The right button switches between actual size and fit: at 100 it fits, at any other zoom
        // it goes to 100 about the mouse.
        if (model_.zoom() == 100) {
            ZoomBestFit();
        } else {
            aboutMouse_ = true;
            animateZoomTo(100);
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    pressDevice_ = pos;
    dragged_ = false;
    dragRect_ = QRect();
    mode_ = Mode::Idle;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return; // acted on when released
    // A picture larger than the view is panned; Shift selects in it instead. With nothing to
    // scroll, a plain drag selects. A press beside the picture stays Idle, and its release counts
    // as a click.
    if (model_.scrolls() && !(event->modifiers() & Qt::ShiftModifier)) {
        mode_ = Mode::Panning;
        pressOffset_ = model_.offset();
        updateCursor(event->modifiers());
    } else if (pictureClientRect().contains(pos)) {
        mode_ = Mode::Selecting;
    }
}

void TqvImage::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = toDevice(event->position());
    lastMouse_ = pos;
    const QPoint moved = pos - pressDevice_;
    // Up to 5 device pixels either way still count as a click; 6 make a drag. Once set, dragged_
    // stays set even if the mouse returns to where it was pressed.
    const bool beyond = std::abs(moved.x()) > 5 || std::abs(moved.y()) > 5;
    if (mode_ == Mode::Panning) {
        if (beyond)
            dragged_ = true;
        const int z = std::max(1, model_.zoom());
        // Device pixels become picture pixels: at zoom 200, a move of 50 to the right lowers the
        // offset by 25. It is computed from the offset at the press each time, so rounding does
        // not build up during a long drag.
        model_.setOffset(pressOffset_ - QPoint(moved.x() * 100 / z, moved.y() * 100 / z));
        syncScrollBars();
        // repaint draws at once instead of waiting for the event loop, so the picture keeps up
        // with the hand.
        viewport()->repaint();
        return;
    }
    if (mode_ == Mode::Selecting) {
        if (beyond)
            dragged_ = true;
        if (dragged_) {
            // Corner to corner, the end point excluded: a drag of 100 pixels selects 100.
            const QPoint from(std::min(pressDevice_.x(), pos.x()), std::min(pressDevice_.y(), pos.y()));
            const QSize size(std::abs(moved.x()), std::abs(moved.y()));
            dragRect_ = QRect(from, size).intersected(pictureClientRect());
            viewport()->update();
        }
        return;
    }
    updateCursor(event->modifiers());
}

void TqvImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = toDevice(event->position());
    lastMouse_ = pos;
    const Mode was = mode_;
    // The gesture is over before anything acts on it: paintEvent hides a selection and
    // updateCursor shows the closed hand according to mode_.
    mode_ = Mode::Idle;
    if (was == Mode::Selecting && dragged_) {
        // A drag that covered nothing of the picture leaves an earlier selection as it is.
        if (dragRect_.width() > 0 && dragRect_.height() > 0) {
            Selection.ClientRect = dragRect_;
            const QPointF a = model_.clientToPicture(dragRect_.topLeft());
            // QRect::right() is the last pixel inside, so one is added to get the far edge.
            const QPointF b = model_.clientToPicture(QPointF(dragRect_.right() + 1, dragRect_.bottom() + 1));
            // Picture pixels touched in part are selected whole: edges at 3.33 and 7.67 give 3 to
            // 8, a width of 5. The 1e-6 keeps a rounding error from adding a row or column, so
            // 8.0000001 still ends at 8.
            const QPoint from(int(std::floor(a.x() + 1e-6)), int(std::floor(a.y() + 1e-6)));
            const QPoint to(int(std::ceil(b.x() - 1e-6)), int(std::ceil(b.y() - 1e-6)));
            Selection.PictureRect = QRect(from, QSize(to.x() - from.x(), to.y() - from.y()))
                                        .intersected(QRect(QPoint(0, 0), bitmap_.size()));
            Selection.Visible = !Selection.PictureRect.isEmpty();
            if (Selection.Visible)
                antsTimer_.start();
        }
        dragged_ = false;
        viewport()->update();
        updateCursor(event->modifiers());
        return;
    }
    // A press without a drag is a click: zoom by the modifier held, zoom into the selection if it
    // was hit, else drop the selection. A finished pan skips this, so panning keeps the selection.
    if (!dragged_) {
        if (event->modifiers() & Qt::AltModifier)
            ZoomOut(true, false);
        else if (event->modifiers() & Qt::ControlModifier)
            ZoomIn(true, false);
        else if (insideSelection(pos))
            zoomToSelection();
        else
            hideSelection();
    }
    dragged_ = false;
    updateCursor(event->modifiers());
}

void TqvImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The modifiers are those of the last key event this view received, not those of the mouse
    // event.
    if (event->button() == Qt::LeftButton && lastKeyModifiers_ == Qt::NoModifier)
        emit doubleClicked();
}

void TqvImage::wheelEvent(QWheelEvent* event)
{
    lastMouse_ = toDevice(event->position());
    const int delta = event->angleDelta().y();
    // A purely horizontal turn is ignored, which lets the parent widget have it.
    if (delta == 0) {
        event->ignore();
        return;
    }
    // Each event is one zoom step whatever the size of its delta; Ctrl asks for the finer steps.
    const bool fine = event->modifiers() & Qt::ControlModifier;
    if (delta < 0)
        ZoomOut(true, fine);
    else
        ZoomIn(true, fine);
    event->accept();
}

void TqvImage::leaveEvent(QEvent* event)
{
    // A point outside the client area, so fixedPoint falls back to the centre and insideSelection
    // is not tested with an old position.
    lastMouse_ = QPoint(-1, -1);
    QAbstractScrollArea::leaveEvent(event);
}

void TqvImage::keyPressEvent(QKeyEvent* event)
{
    lastKeyModifiers_ = event->modifiers() & ~Qt::KeypadModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // In picture pixels: 50 with Ctrl, 1 with Shift, else 10. Ctrl wins when both are held.
    const int lineStep = (mods & Qt::ControlModifier) ? 50 : (mods & Qt::ShiftModifier) ? 1 : 10;
    // At least 1, because the page steps divide by it. A client 800 wide at zoom 200 shows 400
    // picture pixels, which is one page.
    const int z = std::max(1, model_.zoom());
    const QSize client = model_.clientSize();
    const int pageX = client.width() * 100 / z;
    const int pageY = client.height() * 100 / z;
    const auto scroll = [this](int dx, int dy) {
        model_.scrollBy(dx, dy);
        syncScrollBars();
        viewport()->update();
    };
    switch (event->key()) {
    case Qt::Key_Escape:
        if (mode_ == Mode::Selecting) {
            mode_ = Mode::Idle;
            dragged_ = false;
            viewport()->update();
        } else {
            hideSelection();
        }
        return;
    case Qt::Key_Space:
    case Qt::Key_Asterisk:
        ZoomBestFit();
        return;
    case Qt::Key_0:
        ZoomBestFit();
        return;
    case Qt::Key_8:
        // The digits 2, 4, 6 and 8 scroll on the keypad, by their arrow positions, and set a zoom
        // in the main row, except 6, which does nothing there. 3 and 5 are ignored on the keypad.
        if (keypad)
            scroll(0, -lineStep);
        else
            ZoomBestFit();
        return;
    case Qt::Key_1:
    case Qt::Key_Slash:
        SetZoom(100);
        return;
    case Qt::Key_2:
        if (keypad)
            scroll(0, lineStep);
        else
            SetZoom(200);
        return;
    case Qt::Key_3:
        if (!keypad)
            SetZoom(300);
        return;
    case Qt::Key_4:
        if (keypad)
            scroll(-lineStep, 0);
        else
            SetZoom(400);
        return;
    case Qt::Key_5:
        if (!keypad)
            SetZoom(50);
        return;
    case Qt::Key_6:
        if (keypad)
            scroll(lineStep, 0);
        return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomIn(false, false);
        return;
    case Qt::Key_Minus:
        ZoomOut(false, false);
        return;
    case Qt::Key_PageUp:
        scroll(0, -pageY);
        return;
    case Qt::Key_PageDown:
        scroll(0, pageY);
        return;
    // Home and End move sideways by one page, as PageUp and PageDown do vertically; they do not
    // jump to the edge.
    case Qt::Key_Home:
        scroll(-pageX, 0);
        return;
    case Qt::Key_End:
        scroll(pageX, 0);
        return;
    case Qt::Key_Up:
        scroll(0, -lineStep);
        return;
    case Qt::Key_Down:
        scroll(0, lineStep);
        return;
    case Qt::Key_Left:
        scroll(-lineStep, 0);
        return;
    case Qt::Key_Right:
        scroll(lineStep, 0);
        return;
    // The cursor depends on the modifiers, so it changes as soon as one is pressed, without
    // waiting for the mouse to move.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
        updateCursor(mods);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TqvImage::keyReleaseEvent(QKeyEvent* event)
{
    Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // The released key is taken out by hand, so the result holds even where the event still
    // reports it. Letting go of Alt with Ctrl held leaves Ctrl, and the cursor turns from zoom out
    // to zoom in.
    if (event->key() == Qt::Key_Shift)
        mods &= ~Qt::ShiftModifier;
    else if (event->key() == Qt::Key_Control)
        mods &= ~Qt::ControlModifier;
    else if (event->key() == Qt::Key_Alt)
        mods &= ~Qt::AltModifier;
    lastKeyModifiers_ = mods;
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt)
        updateCursor(mods);
    else
        QAbstractScrollArea::keyReleaseEvent(event);
}

void TqvImage::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The fill around the picture depends on the focus only with highlighting switched on;
    // otherwise no repaint is needed.
    if (highlightIfFocused_)
        viewport()->update();
}

void TqvImage::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (highlightIfFocused_)
        viewport()->update();
}
