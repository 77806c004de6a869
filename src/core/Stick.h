#pragma once
// Snapping of windows to each other and to the screen edges while they are
// moved or resized: the arithmetic, without widgets.

#include <QList>
#include <QRect>

// A proposed window position and size, with what the change leaves alone.
struct TWindowPos {
    enum Flag : unsigned { NoSize = 1, NoMove = 2 };
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    unsigned flags = 0;
};

// Snapping distance in pixels.
constexpr int kStickDistance = 10;

// Adjusts pos in place: current is the window's rectangle now, others the
// outer rectangles of the windows to snap to (in order), workArea that of the
// monitor holding the window.
void StickWindowPos(const QRect& current, TWindowPos& pos, const QList<QRect>& others, const QRect& workArea);
