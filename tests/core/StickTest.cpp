#include <gtest/gtest.h>

#include <QWidget>

#include "Stick.h"
#include "StickWindow.h"

namespace {
const QRect kWork(0, 0, 1600, 1000);
const QRect kMain(100, 100, 500, 400);   // right edge at 600, bottom at 500

QRect apply(const QRect& current, QRect proposed, unsigned flags = 0, const QList<QRect>& others = {kMain})
{
    TWindowPos p{proposed.x(), proposed.y(), proposed.width(), proposed.height(), flags};
    StickWindowPos(current, p, others, kWork);
    return QRect(p.x, p.y, p.cx, p.cy);
}
} // namespace

TEST(Stick, MovesSnapToOtherWindows)
{
    const QRect cur(700, 300, 200, 150);
    // Seven pixels beside the main window's right edge lands on it.
    EXPECT_EQ(apply(cur, QRect(607, 300, 200, 150)), QRect(600, 300, 200, 150));
    // With the top near the main window's top, that aligns too.
    EXPECT_EQ(apply(cur, QRect(607, 108, 200, 150)), QRect(600, 100, 200, 150));
    // Left of the main window: the right edge snaps to its left edge.
    EXPECT_EQ(apply(cur, QRect(95, 300, 200, 150), 0, {QRect(300, 100, 500, 400)}), QRect(100, 300, 200, 150));
    // Below it, with the left edges near.
    EXPECT_EQ(apply(cur, QRect(95, 509, 200, 150)), QRect(100, 500, 200, 150));
    // Too far away: unchanged.
    EXPECT_EQ(apply(cur, QRect(620, 300, 200, 150)), QRect(620, 300, 200, 150));
    // Beside it but not overlapping vertically: unchanged.
    EXPECT_EQ(apply(cur, QRect(605, 700, 200, 150)), QRect(605, 700, 200, 150));
}

TEST(Stick, ScreenEdgesAndResizing)
{
    const QRect cur(1000, 300, 300, 200);
    // A move near the work area's edges.
    EXPECT_EQ(apply(cur, QRect(1295, 5, 300, 200), 0, {}), QRect(1300, 0, 300, 200));
    // A resize of the right edge to within 10 of the work area snaps that edge; the left stays.
    EXPECT_EQ(apply(cur, QRect(1000, 300, 595, 200), 0, {}), QRect(1000, 300, 600, 200));
    // A resize of the left edge to near the main window's right edge keeps the right edge.
    const QRect cur2(620, 200, 300, 200);
    EXPECT_EQ(apply(cur2, QRect(606, 200, 314, 200)), QRect(600, 200, 320, 200));
    // "No move" leaves the proposal untouched.
    EXPECT_EQ(apply(cur, QRect(1295, 5, 300, 200), TWindowPos::NoMove, {}), QRect(1295, 5, 300, 200));
    // "No size" counts as a move even with other sizes given.
    EXPECT_EQ(apply(cur, QRect(1000, 300, 595, 200), TWindowPos::NoSize, {}), QRect(1005, 300, 595, 200));
}

TEST(Stick, RegisteredWindowsInRoleOrder)
{
    QWidget viewer, main, contacts, styles;
    viewer.setGeometry(700, 0, 100, 100);
    main.setGeometry(0, 0, 300, 300);
    contacts.setGeometry(300, 0, 200, 200);
    styles.setGeometry(900, 500, 100, 100);
    RegisterStickWindow(&viewer, StickRole::ImageViewer);
    RegisterStickWindow(&main, StickRole::Main);
    RegisterStickWindow(&contacts, StickRole::Contacts);
    RegisterStickWindow(&styles, StickRole::None);
    for (QWidget* w : {&viewer, &main, &contacts, &styles})
        w->show();
    const QList<QRect> targets = StickTargets(&contacts);
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].size(), main.frameGeometry().size());
    EXPECT_EQ(targets[1].size(), viewer.frameGeometry().size());
    EXPECT_EQ(StickTargets(&styles).size(), 3);

    // A destroyed window leaves the list by itself.
    {
        QWidget selections;
        RegisterStickWindow(&selections, StickRole::Selections);
        selections.show();
        EXPECT_EQ(StickTargets(&styles).size(), 4);
    }
    EXPECT_EQ(StickTargets(&styles).size(), 3);
}
