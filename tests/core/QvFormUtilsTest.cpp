/*
 * Checks saving, restoring, clamping, fitting and cascading of window placements, using real
 * widgets on the primary screen. Saved places pass through the user settings under keys built from
 * the group, the widget's object name and a suffix, so two widgets with the same object name share
 * one place; that is how a second window reads what the first one saved. Frame positions are
 * compared after the window is shown, since the title bar and borders come from the window system.
 * The cascade test is plain arithmetic and needs no window.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "QvFormUtils.h"
#include "SettingsStore.h"

TEST(QvFormUtils, SaveAndRestorePlacement)
{
    QWidget form;
    form.setObjectName(QStringLiteral("FormPrint"));
    form.setGeometry(40, 50, 420, 310);
    form.show();
    // The window system reports the final position and frame through events, so they are processed
    // before the place is saved.
    QCoreApplication::processEvents();
    SaveFormPosition(&form, QStringLiteral("Forms"), true);
    {
        auto s = OpenUserSettings();
        // x() counts from the outer frame, while the stored width and height are those of the
        // client area, 420 by 310, without title bar or borders.
        EXPECT_EQ(s->value(QStringLiteral("Forms/FormPrintLeft")).toInt(), form.x());
        EXPECT_EQ(s->value(QStringLiteral("Forms/FormPrintWidth")).toInt(), 420);
        EXPECT_EQ(s->value(QStringLiteral("Forms/FormPrintHeight")).toInt(), 310);
        // Masks out the owner's bits: neither the group nor other users may read the settings
        // file.
        EXPECT_EQ(QFile::permissions(s->fileName()) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    QWidget other;
    other.setObjectName(QStringLiteral("FormPrint"));
    other.setGeometry(0, 0, 350, 250);
    // With false the stored place is used but the size is left alone, so 350 by 250 survives; the
    // later call with true brings back 420 by 310.
    RestoreFormPosition(&other, QStringLiteral("Forms"), false);
    other.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(other.pos(), form.pos()) << "the frame goes where it was";
    EXPECT_EQ(other.size(), QSize(350, 250));
    RestoreFormPosition(&other, QStringLiteral("Forms"), true);
    EXPECT_EQ(other.size(), QSize(420, 310));

    // Missing values keep the size; the window opens centred on its owner.
    QWidget owner;
    owner.setGeometry(120, 90, 600, 420);
    owner.show();
    QWidget unknown(&owner, Qt::Window);
    unknown.setObjectName(QStringLiteral("FormNeverSaved"));
    unknown.setGeometry(0, 0, 400, 300);
    RestoreFormPosition(&unknown, QStringLiteral("Forms"), true);
    unknown.show();
    EXPECT_EQ(unknown.size(), QSize(400, 300));
    // Centring halves odd differences to whole pixels, so one pixel off on each axis is accepted.
    EXPECT_LE((unknown.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
}

// A saved place off the screen, or a window larger than the screen, ends up
// with its whole frame, title bar included, inside the available area.
TEST(QvFormUtils, SavedPlacementIsClampedWithItsFrame)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // The cases are a place beyond the top left, one with just a corner strip of about 50 by 10
    // pixels still on the screen, and a size 200 wider and 100 taller than the available area.
    struct Case {
        QPoint saved;
        QSize size;
    } cases[] = {{{-500, -300}, {400, 300}},
                 {{work.right() - 50, work.bottom() - 10}, {400, 300}},
                 {{10, -40}, {work.width() + 200, work.height() + 100}}};
    for (const Case& c : cases) {
        {
            // The settings object is released at the end of this block, before the restore opens
            // the store for itself.
            auto s = OpenUserSettings();
            s->setValue(QStringLiteral("Forms/FormClampedLeft"), c.saved.x());
            s->setValue(QStringLiteral("Forms/FormClampedTop"), c.saved.y());
            s->setValue(QStringLiteral("Forms/FormClampedWidth"), c.size.width());
            s->setValue(QStringLiteral("Forms/FormClampedHeight"), c.size.height());
        }
        QWidget form;
        form.setObjectName(QStringLiteral("FormClamped"));
        form.show();
        RestoreFormPosition(&form, QStringLiteral("Forms"), true);
        QCoreApplication::processEvents();
        EXPECT_TRUE(work.contains(form.frameGeometry())) << c.saved.x() << "," << c.saved.y();
        // The client area starts less than 100 pixels below the frame's top, a loose bound on the
        // title bar's height.
        EXPECT_GT(form.frameGeometry().top(), form.geometry().top() - 100);
    }
    // A place that is on the screen is kept exactly: the frame goes back where it was.
    QWidget placed;
    placed.setObjectName(QStringLiteral("FormKept"));
    placed.setGeometry(50, 60, 300, 200);
    placed.show();
    QCoreApplication::processEvents();
    const QRect frame = placed.frameGeometry();
    SaveFormPosition(&placed, QStringLiteral("Forms"), true);
    QWidget again;
    again.setObjectName(QStringLiteral("FormKept"));
    // Restored while still hidden, the window must end up with the same outer rectangle once
    // shown, not shifted by its title bar.
    RestoreFormPosition(&again, QStringLiteral("Forms"), true);
    again.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.frameGeometry(), frame);
}

TEST(QvFormUtils, FitFormToMonitor)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();

    QWidget sizeable;
    sizeable.setGeometry(10, 10, 100, 100);
    FitFormToMonitor(&sizeable);
    // A sizeable window of 100 by 100 is grown to the minimum of 300 by 200.
    EXPECT_EQ(sizeable.size(), QSize(300, 200));

    QDialog fixed;
    fixed.setFixedSize(100, 100);
    // Starts with most of the dialog past the bottom right corner; since its size is fixed, it can
    // only be moved.
    fixed.move(work.right() - 20, work.bottom() - 20);
    FitFormToMonitor(&fixed);
    EXPECT_EQ(fixed.size(), QSize(100, 100));
    fixed.show();
    EXPECT_EQ(fixed.frameGeometry().right(), work.right());
    EXPECT_EQ(fixed.frameGeometry().bottom(), work.bottom());
}

// A window whose minimum exceeds the screen (a small screen, a large scale
// factor) still opens whole on it: its minimum gives way to the screen's area.
TEST(QvFormUtils, MinimumLargerThanTheScreenGivesWay)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    QWidget form;
    form.setMinimumSize(work.width() + 150, work.height() + 100);
    form.resize(form.minimumSize());
    // No saved place is passed, so the size asked for is the oversized minimum set above.
    PlaceForm(&form, std::nullopt);
    form.show();
    EXPECT_TRUE(work.contains(form.frameGeometry())) << form.frameGeometry().width() << "x" << form.frameGeometry().height();
    EXPECT_LE(form.minimumWidth(), work.width());
    EXPECT_LE(form.minimumHeight(), work.height());

    // One that fits keeps its minimum.
    QWidget small;
    small.setMinimumSize(200, 150);
    PlaceForm(&small, std::nullopt);
    EXPECT_EQ(small.minimumSize(), QSize(200, 150));
}

TEST(QvFormUtils, DisableAndEnableAllForms)
{
    // Neither widget is shown or handed over, so the two calls must find hidden top-level widgets
    // as well.
    QWidget a, b;
    DisableAllForms();
    EXPECT_FALSE(a.isEnabled());
    EXPECT_FALSE(b.isEnabled());
    EnableAllForms();
    EXPECT_TRUE(a.isEnabled());
    EXPECT_TRUE(b.isEnabled());
}

// A window's place taken by other windows of the program: moved by a title
// bar's height until free, and never off the area.
TEST(QvFormUtils, CascadeFromTakenPlaces)
{
    const QRect area(0, 0, 1366, 740);
    // With a step of 24, a frame at 566 that is 800 wide already ends at 1366, so it goes back to
    // x 0 and one step down, 50 to 74. At 566, 140 the bottom is at 740 too, so the search
    // restarts at 0, 0. A window at 300, 50 does not take the place at 100, 50, though the two
    // overlap.
    const struct {
        const char* what;
        QRect frame;
        QList<QPoint> taken;
        QPoint expected;
    } cases[] = {
        {"free place kept", {100, 50, 800, 600}, {{300, 50}}, {100, 50}},
        {"taken once", {100, 50, 800, 600}, {{100, 50}}, {124, 74}},
        {"taken twice", {100, 50, 800, 600}, {{100, 50}, {124, 74}}, {148, 98}},
        {"as tall as the area: moves right along the top", {100, 0, 800, 740}, {{100, 0}}, {124, 0}},
        {"against the right edge: back to the left", {566, 50, 800, 600}, {{566, 50}}, {0, 74}},
        {"in the corner: the area's top-left", {566, 140, 800, 600}, {{566, 140}}, {0, 0}},
        {"no place free: stays on the area", {0, 0, 1366, 740}, {{0, 0}}, {0, 0}},
    };
    for (const auto& c : cases) {
        const QPoint pos = CascadeFromTaken(c.frame, c.taken, area, 24);
        EXPECT_EQ(pos, c.expected) << c.what;
        EXPECT_TRUE(area.contains(QRect(pos, c.frame.size()))) << c.what;
    }
    // A place is noted with its desktop and read back only there.
    const QRect frame(12, 34, 560, 780);
    EXPECT_EQ(WindowPlaceFromNote(WindowPlaceNote(frame)), frame);
    // The numbers match the frame but the desktop differs, so nothing is returned; a note that
    // ends after its first word gives nothing either.
    EXPECT_FALSE(WindowPlaceFromNote("window xcb::99 12 34 560 780"));
    EXPECT_FALSE(WindowPlaceFromNote("window"));
}
