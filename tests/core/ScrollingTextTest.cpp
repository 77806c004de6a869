/*
 * Drives the scrolling text control by hand through step() and checks its position, its completion
 * signal and its edge fading without waiting for a timer. Drawing is checked by composing the text
 * over a plain background and comparing pixels. The About form is then taken through its cycle: a
 * pause timer starts the scroll, and the end of the scroll arms that timer again.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>

#include "FrmAbout.h"
#include "ScrollingText.h"
#include "VornException.h"

TEST(ScrollingText, OwnerMustBeAWidget)
{
    QObject notAWidget;
    try {
        TScrollingText t(&notAWidget);
        FAIL();
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TScrollingText needs to have a TWinControl as parent."));
    }
}

TEST(ScrollingText, ScrollsEveryLineOutThenCompletes)
{
    QWidget owner;
    TScrollingText t(&owner);
    t.resize(200, 40);
    t.setLines({QStringLiteral("one"), QStringLiteral("two")});
    int completed = 0;
    QObject::connect(&t, &TScrollingText::OnCompleted, [&] { ++completed; });
    t.Start();
    // The offset starts at minus the control's height, which puts the first line just below the
    // visible area.
    EXPECT_EQ(t.offset(), -40);
    EXPECT_EQ(t.topLine(), 0);
    // The first line enters at the bottom and leaves at the top.
    for (int i = 0; i < 40 + t.lineHeight(); ++i)
        t.step();
    EXPECT_EQ(t.topLine(), 1);
    EXPECT_EQ(t.offset(), 0);
    EXPECT_EQ(completed, 0);
    for (int i = 0; i < t.lineHeight(); ++i)
        t.step();
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(t.isScrolling());
}

TEST(ScrollingText, FadeWeights)
{
    EXPECT_EQ(TScrollingText::fadeWeight(0, 100, 10), 0);
    EXPECT_EQ(TScrollingText::fadeWeight(5, 100, 10), 128);   // MulDiv rounds
    EXPECT_EQ(TScrollingText::fadeWeight(10, 100, 10), 255);
    // The weight follows the distance to the nearer edge. The last row of 100 is row 99, so row 90
    // is 9 rows away: 9 * 255 / 10 = 229.5, rounded to 230.
    EXPECT_EQ(TScrollingText::fadeWeight(99, 100, 10), 0);
    EXPECT_EQ(TScrollingText::fadeWeight(89, 100, 10), 255);
    EXPECT_EQ(TScrollingText::fadeWeight(90, 100, 10), 230);
    // Lower than twice the fade height: no fading at all.
    EXPECT_EQ(TScrollingText::fadeWeight(0, 19, 10), 255);
    EXPECT_EQ(TScrollingText::fadeWeight(0, 100, 0), 255);

    // The top row shows only the background.
    QWidget owner;
    TScrollingText t(&owner);
    t.resize(120, 60);
    t.setLines({QStringLiteral("WWWWWWWWWW"), QStringLiteral("WWWWWWWWWW"), QStringLiteral("WWWWWWWWWW"),
                QStringLiteral("WWWWWWWWWW"), QStringLiteral("WWWWWWWWWW")});
    t.Start();
    for (int i = 0; i < 60; ++i)
        t.step();   // the text now fills the control
    QImage bg(t.size(), QImage::Format_RGB32);
    bg.fill(QColor(10, 200, 30));
    const QImage out = t.compose(bg);
    for (int x = 0; x < out.width(); ++x)
        EXPECT_EQ(out.pixelColor(x, 0), QColor(10, 200, 30));
    bool textSomewhere = false;
    for (int y = 20; y < 40 && !textSomewhere; ++y)
        for (int x = 0; x < out.width(); ++x)
            textSomewhere = textSomewhere || out.pixelColor(x, y) != QColor(10, 200, 30);
    EXPECT_TRUE(textSomewhere);
}

TEST(FrmAbout, CaptionVersionAndRepeatingCredits)
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vorn Property Ruror 6.0.3"));
    TFormAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Vorn Property Ruror 6.0.3"));
    EXPECT_EQ(about.Label1->text(), QStringLiteral("Vorn Property Ruror"));
    EXPECT_EQ(about.LabelVersion->text(), QStringLiteral("Version: 6.0.3 (build 0)"));
    EXPECT_EQ(about.ScrollingText1->FadeHeight, 20);
    EXPECT_EQ(about.ScrollingText1->TimerInterval(), 60);
    EXPECT_TRUE(about.TimerScroll.isActive());
    about.show();
    EXPECT_EQ(about.TimerScroll.interval(), 1000);
    // Shortens the one second pause so the wait below ends quickly; the 5000 ms limit prevents a
    // hang if scrolling does not start.
    about.TimerScroll.setInterval(5);
    QElapsedTimer waited;
    waited.start();
    while (!about.ScrollingText1->isScrolling() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(about.TimerScroll.isActive());
    EXPECT_TRUE(about.ScrollingText1->isScrolling());
    about.ScrollingText1->repaint();
    // The loop runs no event processing of its own, so the step that completes the scroll must arm
    // the pause timer directly.
    while (about.ScrollingText1->isScrolling())
        about.ScrollingText1->step();
    EXPECT_TRUE(about.TimerScroll.isActive());
}
