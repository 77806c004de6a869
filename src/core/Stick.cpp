/*
 * Adjusts a proposed window position in place so that its edges meet nearby edges of other windows
 * and of the work area. StickWindowPos tells a move from a resize, and a Snapper holding a
 * reference to the position then applies the rectangles in list order. Each snap starts from the
 * result of the one before.
 */
#include "Stick.h"

#include <cstdlib>

namespace {

bool near(int a, int b) { return std::abs(a - b) <= kStickDistance; }

// Edges as exclusive right/bottom, as window rectangles are given.
struct Snapper {
    TWindowPos& p;
    bool resize;

    int left() const { return p.x; }
    int right() const { return p.x + p.cx; }
    int top() const { return p.y; }
    int bottom() const { return p.y + p.cy; }

    // When resizing, the opposite edge stays put: with x 12, width 100 and v 10, the width becomes
    // 102 and the right edge stays at 112. The width must be worked out before x is overwritten.
    void setLeft(int v)
    {
        if (resize)
            p.cx += p.x - v;
        p.x = v;
    }
    void setRight(int v)
    {
        if (resize)
            p.cx = v - p.x;
        else
            p.x = v - p.cx;
    }
    void setTop(int v)
    {
        if (resize)
            p.cy += p.y - v;
        p.y = v;
    }
    void setBottom(int v)
    {
        if (resize)
            p.cy = v - p.y;
        else
            p.y = v - p.cy;
    }

    void alignTopBottom(int rTop, int rBottom)
    {
        if (near(top(), rTop))
            setTop(rTop);
        if (near(bottom(), rBottom))
            setBottom(rBottom);
    }
    void alignLeftRight(int rLeft, int rRight)
    {
        if (near(left(), rLeft))
            setLeft(rLeft);
        if (near(right(), rRight))
            setRight(rRight);
    }

    void snapTo(const QRect& r)
    {
        const int rLeft = r.x(), rRight = r.x() + r.width(), rTop = r.y(), rBottom = r.y() + r.height();
        // Sides can snap only if the two vertical ranges overlap or touch, so windows far above or
        // below are ignored.
        if (bottom() >= rTop && rBottom >= top()) {
            if (near(left(), rRight)) {
                setLeft(rRight);
                alignTopBottom(rTop, rBottom);
            }
            if (near(right(), rLeft)) {
                setRight(rLeft);
                alignTopBottom(rTop, rBottom);
            }
        }
        if (right() >= rLeft && rRight >= left()) {
            if (near(bottom(), rTop)) {
                setBottom(rTop);
                alignLeftRight(rLeft, rRight);
            }
            if (near(top(), rBottom)) {
                setTop(rBottom);
                alignLeftRight(rLeft, rRight);
            }
        }
    }
};

} // namespace

void StickWindowPos(const QRect& current, TWindowPos& pos, const QList<QRect>& others, const QRect& workArea)
{
    if (pos.flags & TWindowPos::NoMove)
        return;
    // An unchanged size counts as a move, even without the NoSize flag.
    const bool resize = !(pos.flags & TWindowPos::NoSize) && (pos.cx != current.width() || pos.cy != current.height());
    Snapper s{pos, resize};
    for (const QRect& r : others)
        s.snapTo(r);
    // The work area is applied last, so its edges win over those of other windows.
    const int wLeft = workArea.x(), wRight = workArea.x() + workArea.width();
    const int wTop = workArea.y(), wBottom = workArea.y() + workArea.height();
    if (near(s.left(), wLeft))
        s.setLeft(wLeft);
    if (near(s.right(), wRight))
        s.setRight(wRight);
    if (near(s.top(), wTop))
        s.setTop(wTop);
    if (near(s.bottom(), wBottom))
        s.setBottom(wBottom);
}
