/*
 * Works out which part of a picture shows in a client area, where it is drawn and how far it can
 * scroll, in plain integer arithmetic. The setters and zoom calls change picture size, client
 * size, zoom, fit flag or offset; layout() then derives the source rectangle, destination
 * rectangle and scroll state from them. The coordinate conversions and scroll bars read those
 * derived values, so they are right only after a layout(). Two free functions at the end compute
 * the moving dash pattern of a selection frame.
 */
#include "ZoomModel.h"

#include <algorithm>
#include <cmath>

// The product is formed in 64 bits, so two large ints do not overflow before the division. Halves
// round away from zero: 5 * 1 / 2 gives 3. A zero divisor gives 0.
int ZoomMulDiv(int a, int b, int c)
{
    if (c == 0)
        return 0;
    return int(std::llround(double(qint64(a) * b) / c));
}

const QList<int>& ZoomModel::zoomSteps()
{
    // Must stay in ascending order, from MinZoom to MaxZoom: nextZoomIn takes the first larger
    // entry, nextZoomOut the first smaller one from the end.
    static const QList<int> steps{5, 10, 20, 30, 50, 70, 100, 150, 200, 300, 500, 1000, 2000, 3000, 5000};
    return steps;
}

QStringList ZoomModel::zoomStepTexts()
{
    QStringList texts;
    for (int step : zoomSteps())
        texts << QString::number(step);
    return texts;
}

// A target between steps goes to the next listed one: 120 gives 150, or 121 when fine.
int ZoomModel::nextZoomIn(int target, bool fine)
{
    if (target > MaxZoom - 1)
        return target;
    if (fine)
        return target + 1;
    for (int step : zoomSteps())
        if (step > target)
            return step;
    return MaxZoom;
}

int ZoomModel::nextZoomOut(int target, bool fine)
{
    if (target < MinZoom + 1)
        return target;
    if (fine)
        return target - 1;
    const QList<int>& steps = zoomSteps();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (*it < target)
            return *it;
    return MinZoom;
}

// An invalid size means no picture. The zoom is kept outside fit mode, while the offset restarts
// at the top left.
void ZoomModel::setPictureSize(QSize size)
{
    picture_ = size.isValid() ? size : QSize();
    offset_ = QPoint();
    layout();
}

void ZoomModel::setClientSize(QSize size)
{
    client_ = QSize(std::max(0, size.width()), std::max(0, size.height()));
    clampOffset();
    layout();
}

// Changes the flag alone; the caller must run layout() for it to show in the zoom and rectangles.
void ZoomModel::setFitMode(bool on)
{
    fit_ = on;
}

// Needs a picture with non-zero sides, which the callers check first. A 1600x1200 picture in an
// 800x500 client: width 800 would need height 600, so height becomes 500 and width 667.
QSize ZoomModel::fitSize() const
{
    const int w = picture_.width();
    const int h = picture_.height();
    const int cw = client_.width();
    const int ch = client_.height();
    if (fitReduceOnly && w <= cw && h <= ch)
        return picture_;
    // The landscape or portrait rule of ScaleHeightWidth, allowed to enlarge.
    int fw, fh;
    if (h < w) {
        fw = cw;
        fh = ZoomMulDiv(cw, h, w);
        if (fh > ch) {
            fh = ch;
            fw = ZoomMulDiv(ch, w, h);
        }
    } else {
        fh = ch;
        fw = ZoomMulDiv(ch, w, h);
        if (fw > cw) {
            fw = cw;
            fh = ZoomMulDiv(cw, h, w);
        }
    }
    // A very long, thin picture can round to 0 on its short side; one pixel is kept.
    return {std::max(1, fw), std::max(1, fh)};
}

// Derived from the fitted width: 667 of 1600 gives 42. The result may lie below MinZoom for a huge
// picture.
int ZoomModel::fitZoom() const
{
    if (!hasPicture() || client_.isEmpty())
        return 100;
    return std::max(1, ZoomMulDiv(fitSize().width(), 100, picture_.width()));
}

// Picture pixels that fit the client at the current zoom: a client 800 wide shows 400 at zoom 200.
// It can exceed the picture.
QSize ZoomModel::visibleExtent() const
{
    const int z = std::max(1, zoom_);
    return {ZoomMulDiv(client_.width(), 100, z), ZoomMulDiv(client_.height(), 100, z)};
}

void ZoomModel::clampOffset()
{
    if (!hasPicture()) {
        offset_ = QPoint();
        return;
    }
    const QSize ab = visibleExtent();
    offset_.setX(std::clamp(offset_.x(), 0, std::max(0, picture_.width() - ab.width())));
    offset_.setY(std::clamp(offset_.y(), 0, std::max(0, picture_.height() - ab.height())));
}

// Without a picture or client area the rectangles are emptied, but zoom and offset stay as they
// were.
bool ZoomModel::layout()
{
    const int before = zoom_;
    source_ = dest_ = QRect();
    scroll_ = ScrollNone;
    if (!hasPicture() || client_.isEmpty())
        return false;
    const int w = picture_.width();
    const int h = picture_.height();
    const int cw = client_.width();
    const int ch = client_.height();
    if (fit_) {
        zoom_ = fitZoom();
        const QSize fit = fitSize();
        const int fw = fit.width();
        const int fh = fit.height();
        offset_ = QPoint();
        source_ = QRect(0, 0, w, h);
        dest_ = QRect((cw - fw) / 2, (ch - fh) / 2, fw, fh);
        return zoom_ != before;
    }
    clampOffset();
    const QSize ab = visibleExtent();
    const int a = ab.width();
    const int b = ab.height();
    // Strictly less in both directions: a picture that just fits one way gets no bar there.
    if (a < w && b < h) {
        scroll_ = ScrollBoth;
        source_ = QRect(offset_.x(), offset_.y(), a, b);
        dest_ = QRect(0, 0, cw, ch);
        return zoom_ != before;
    }
    const int sw = ZoomMulDiv(w, zoom_, 100);
    const int sh = ZoomMulDiv(h, zoom_, 100);
    // Only the width overflows: 1000x200 at zoom 100 in a 400x300 client is drawn into (0, 50)
    // 400x200, centred vertically.
    if (sw > cw) {
        scroll_ = ScrollHorizontal;
        offset_.setY(0);
        source_ = QRect(offset_.x(), 0, std::min(a, w), h);
        dest_ = QRect(0, (ch - sh) / 2, cw, sh);
    } else if (sh > ch) {
        scroll_ = ScrollVertical;
        offset_.setX(0);
        source_ = QRect(0, offset_.y(), w, std::min(b, h));
        dest_ = QRect((cw - sw) / 2, 0, sw, ch);
    } else {
        offset_ = QPoint();
        source_ = QRect(0, 0, w, h);
        dest_ = QRect((cw - sw) / 2, (ch - sh) / 2, sw, sh);
    }
    return zoom_ != before;
}

// source_ holds whole pixels, but a client 1010 wide at zoom 5000 shows 20.2 of them. Scrolled
// directions get that exact extent, cut at the picture's edge, so the scale stays true.
QRectF ZoomModel::sourceF() const
{
    if (source_.isNull())
        return {};
    QRectF r(source_);
    const double scale = 100.0 / std::max(1, zoom_);
    if (!fit_ && (scroll_ & ScrollHorizontal))
        r.setWidth(std::min<double>(client_.width() * scale, picture_.width() - r.left()));
    if (!fit_ && (scroll_ & ScrollVertical))
        r.setHeight(std::min<double>(client_.height() * scale, picture_.height() - r.top()));
    return r;
}

QPointF ZoomModel::clientToPicture(QPointF client) const
{
    const QRectF src = sourceF();
    if (src.isEmpty() || dest_.isEmpty())
        return {};
    const QRectF dst(dest_);
    return {src.left() + (client.x() - dst.left()) * src.width() / dst.width(),
            src.top() + (client.y() - dst.top()) * src.height() / dst.height()};
}

QRectF ZoomModel::pictureToClient(const QRectF& picture) const
{
    const QRectF src = sourceF();
    if (src.isEmpty() || dest_.isEmpty())
        return {};
    const QRectF dst(dest_);
    const double sx = dst.width() / src.width();
    const double sy = dst.height() / src.height();
    return {dst.left() + (picture.left() - src.left()) * sx, dst.top() + (picture.top() - src.top()) * sy,
            picture.width() * sx, picture.height() * sy};
}

// z is not clamped here, unlike in zoomToRect.
bool ZoomModel::applyZoom(int z, QPoint fixedPoint)
{
    const bool wasFit = fit_;
    fit_ = false;
    if (z == zoom_ && !wasFit)
        return false;
    if (z == zoom_) {
        // Leaving fit mode at the same zoom keeps the picture where it is.
        layout();
        return false;
    }
    // Must be taken while the old zoom and rectangles still hold. If picture x 100 lies under
    // client x 50, zoom 200 gives offset 100 - 50 * 0.5 = 75.
    const QPointF p = clientToPicture(fixedPoint);
    const double scale = 100.0 / std::max(1, z);
    offset_ = QPoint(int(std::lround(p.x() - fixedPoint.x() * scale)), int(std::lround(p.y() - fixedPoint.y() * scale)));
    // Set before clampOffset(), whose limits depend on the new zoom.
    zoom_ = z;
    clampOffset();
    layout();
    return true;
}

void ZoomModel::zoomToRect(const QRect& pictureRect, int scrollBarExtent)
{
    fit_ = false;
    if (!hasPicture() || pictureRect.width() <= 0 || pictureRect.height() <= 0)
        return;
    // A bar already shown is taken to be out of the client size already. With no bars, a client of
    // 800x600, bars of 20 and a 200x100 rectangle: 780 gives 390, 580 gives 580, and the smaller,
    // 390, is used.
    const int availW = client_.width() - ((scroll_ & ScrollVertical) ? 0 : scrollBarExtent);
    const int availH = client_.height() - ((scroll_ & ScrollHorizontal) ? 0 : scrollBarExtent);
    const int z = std::min(ZoomMulDiv(std::max(1, availW), 100, pictureRect.width()),
                           ZoomMulDiv(std::max(1, availH), 100, pictureRect.height()));
    zoom_ = std::clamp(z, MinZoom, MaxZoom);
    const QSize ab = visibleExtent();
    offset_ = QPoint(pictureRect.left() + pictureRect.width() / 2 - ab.width() / 2,
                     pictureRect.top() + pictureRect.height() / 2 - ab.height() / 2);
    clampOffset();
    layout();
}

void ZoomModel::setOffset(QPoint offset)
{
    offset_ = offset;
    clampOffset();
    layout();
}

ZoomModel::Bar ZoomModel::horizontalBar() const
{
    Bar bar;
    if (fit_ || !hasPicture() || !(scroll_ & ScrollHorizontal))
        return bar;
    bar.visible = true;
    bar.page = source_.width();
    // The same limit as in clampOffset(), so position stays within 0..maximum.
    bar.maximum = std::max(0, picture_.width() - visibleExtent().width());
    bar.position = offset_.x();
    return bar;
}

ZoomModel::Bar ZoomModel::verticalBar() const
{
    Bar bar;
    if (fit_ || !hasPicture() || !(scroll_ & ScrollVertical))
        return bar;
    bar.visible = true;
    bar.page = source_.height();
    bar.maximum = std::max(0, picture_.height() - visibleExtent().height());
    bar.position = offset_.y();
    return bar;
}

std::vector<bool> MarchingAnts(int length, quint8 startMask)
{
    // One mask bit moves up per pixel and wraps from 128 to 1, giving four pixels on and four off.
    // A start of 0 would stay 0 when shifted, so 1 replaces it.
    std::vector<bool> on(size_t(std::max(0, length)));
    quint8 mask = startMask ? startMask : 1;
    // vector<bool> hands out proxy objects, which a plain auto& cannot bind to.
    for (auto&& pixel : on) {
        pixel = mask < 16;
        mask = mask == 128 ? 1 : quint8(mask << 1);
    }
    return on;
}

// Moving the start one bit down shifts the pattern one pixel along the frame; after eight ticks it
// repeats.
quint8 NextAntsMask(quint8 mask)
{
    return mask <= 1 ? 128 : quint8(mask >> 1);
}
