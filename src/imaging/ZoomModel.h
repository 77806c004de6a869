#pragma once
// Arithmetic of the zoomable image viewer: zoom steps, best fit, the visible
// part of the picture and where it goes, zoom about a point or onto a
// selection, offsets and scroll bars. All sizes are device pixels of the view
// and pixels of the picture; no widgets.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QStringList>
#include <QtGlobal>
#include <vector>

// Integer a * b / c, rounded to nearest, as the viewer's layout rules are stated.
int ZoomMulDiv(int a, int b, int c);

class ZoomModel {
public:
    enum ScrollState { ScrollNone = 0, ScrollHorizontal = 1, ScrollVertical = 2, ScrollBoth = 3 };

    static constexpr int MinZoom = 5;
    static constexpr int MaxZoom = 5000;
    // 5, 10, ... 5000.
    static const QList<int>& zoomSteps();
    // The steps as decimal text.
    static QStringList zoomStepTexts();
    // The next zoom when zooming in or out from target; target itself when
    // there is none (at the limits).
    static int nextZoomIn(int target, bool fine);
    static int nextZoomOut(int target, bool fine);

    void setPictureSize(QSize size);
    void setClientSize(QSize size);
    QSize pictureSize() const { return picture_; }
    QSize clientSize() const { return client_; }
    bool hasPicture() const { return picture_.width() > 0 && picture_.height() > 0; }

    bool fitReduceOnly = true;

    int zoom() const { return zoom_; }
    bool fitMode() const { return fit_; }
    void setFitMode(bool on);
    QPoint offset() const { return offset_; }
    // Visible part of the picture and the client rectangle it is drawn into.
    QRect source() const { return source_; }
    // The same with the exact fractional extent the zoom gives, for drawing.
    QRectF sourceF() const;
    QRect destination() const { return dest_; }
    ScrollState scrollState() const { return scroll_; }
    bool scrolls() const { return scroll_ != ScrollNone; }

    // The zoom best fit gives for the current sizes.
    int fitZoom() const;
    // Recomputes source, destination and scroll state; in fit mode also the
    // zoom. Returns true when the zoom changed.
    bool layout();
    // Applies zoom z keeping the picture point under fixedPoint (client) in place.
    // Ends fit mode. Returns true when the zoom changed.
    bool applyZoom(int z, QPoint fixedPoint);
    // Zooms so that pictureRect fills the client area, centred on it.
    // scrollBarExtent is the width of a scroll bar, lost by a direction that
    // shows none yet. Not animated.
    void zoomToRect(const QRect& pictureRect, int scrollBarExtent);
    // Moves the visible part to offset, kept within the picture.
    void setOffset(QPoint offset);
    void scrollBy(int dx, int dy) { setOffset(offset_ + QPoint(dx, dy)); }

    // Picture coordinates of a client point (may lie outside the picture).
    QPointF clientToPicture(QPointF client) const;
    // Client rectangle of a picture rectangle.
    QRectF pictureToClient(const QRectF& picture) const;
    // The client rectangle the picture covers (may exceed the client area).
    QRectF pictureOnClient() const { return pictureToClient(QRectF(QPointF(0, 0), QSizeF(picture_))); }

    // Scroll bar of one direction: shown, maximum position, page.
    struct Bar {
        bool visible = false;
        int maximum = 0;
        int page = 0;
        int position = 0;
    };
    Bar horizontalBar() const;
    Bar verticalBar() const;

private:
    void clampOffset();
    QSize visibleExtent() const; // a x b of the layout rules
    QSize fitSize() const;

    QSize picture_;
    QSize client_;
    int zoom_ = 100;
    bool fit_ = true;
    QPoint offset_;
    QRect source_;
    QRect dest_;
    ScrollState scroll_ = ScrollNone;
};

// Marching ants along a frame of length pixels starting with mask startMask
// (1..128): true where a pixel takes the selection colour, false for black.
std::vector<bool> MarchingAnts(int length, quint8 startMask);
// The ants' starting mask after one timer tick.
quint8 NextAntsMask(quint8 mask);
