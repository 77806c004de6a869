/*
 * Exercises two progress dialogs and a progress bar that paints itself. The dialogs are updated
 * from inside running work, so an update may process pending events; eventRounds counts these
 * rounds and shows which calls caused one. A click on Cancel is picked up in such a round and sets
 * the Cancelled flag, which the working code has to read, since the dialog stays open. The bar is
 * checked by painting it into an image and sampling pixels, and its fill arithmetic through a
 * static function.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "FrmProgress.h"
#include "FrmProgressDouble.h"
#include "QvProgressBar.h"
#include "VornException.h"

TEST(FrmProgress, UpdatesProcessEventsOnlyWhenSomethingChanges)
{
    TFormProgress form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Progress"));
    EXPECT_EQ(form.size(), QSize(346, 107));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.ButtonCancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(form.LabelTitle->text().isEmpty());
    form.show();

    form.SetPosition(10);
    // The first call moves the bar and runs one round. The same position again leaves the count at
    // 1, so a loop that reports every item does not pay for updates that change nothing.
    EXPECT_EQ(form.eventRounds(), 1);
    form.SetPosition(10);
    EXPECT_EQ(form.eventRounds(), 1);
    form.SetTitle(QStringLiteral("Building pages..."));
    form.SetTitle(QStringLiteral("Building pages..."));
    EXPECT_EQ(form.eventRounds(), 2);
    EXPECT_EQ(form.LabelTitle->text(), QStringLiteral("Building pages..."));

    form.SetPosition(100);
    EXPECT_EQ(form.ProgressBar1->value(), 100);
    // Positions are in the bar's own range, not percentages. The maximum has to be raised first,
    // as a QProgressBar ignores values outside its range.
    form.ProgressBar1->setMaximum(250);
    form.SetPosition(250);
    EXPECT_EQ(form.ProgressBar1->value(), 250);
}

TEST(FrmProgress, CancelSetsTheFlagAndKeepsTheDialogOpen)
{
    TFormProgress form;
    form.show();
    // A click that arrives while the work runs is seen at the next update.
    QTimer::singleShot(0, form.ButtonCancel, &QPushButton::click);
    // Still false, because the zero timer fires when events are next processed, which the
    // SetPosition call below brings about.
    EXPECT_FALSE(form.Cancelled);
    form.SetPosition(1);
    EXPECT_TRUE(form.Cancelled);
    EXPECT_TRUE(form.isVisible());

    // Escape and the close box cancel too, without closing.
    TFormProgress other;
    other.show();
    // QDialog calls reject() when Escape is pressed, so this stands in for the key.
    other.reject();
    EXPECT_TRUE(other.Cancelled);
    EXPECT_TRUE(other.isVisible());
    TFormProgress third;
    third.show();
    third.close();
    EXPECT_TRUE(third.Cancelled);
    EXPECT_TRUE(third.isVisible());
}

// A long title or caption widens the window to fit, up to the screen's width.
TEST(FrmProgress, GrowsToItsTitleAndCaption)
{
    TFormProgress form;
    form.show();
    const QString name = QStringLiteral("Importing Bartholomew Montgomery-Fitzwilliam of Little Snoring Estates Ltd");
    form.SetTitle(name);
    const QFontMetrics metrics = form.LabelTitle->fontMetrics();
    EXPECT_EQ(form.LabelTitle->text(), name);
    // The label must hold the whole text in its own font and lie inside the window. The bar takes
    // the label's width and the button stays visible, so the layout has grown as a whole.
    EXPECT_GE(form.LabelTitle->width(), metrics.horizontalAdvance(name));
    EXPECT_TRUE(form.rect().contains(form.LabelTitle->geometry()));
    EXPECT_EQ(form.ProgressBar1->width(), form.LabelTitle->width());
    EXPECT_TRUE(form.rect().contains(form.ButtonCancel->geometry()));
    // A shorter title later does not make the window jump back.
    const int wide = form.width();
    form.SetTitle(QStringLiteral("Importing Al"));
    EXPECT_EQ(form.width(), wide);

    const QString caption = QStringLiteral("Importing contacts from the address book (vCard files) progress");
    TFormProgress other;
    other.setWindowTitle(caption);
    EXPECT_GT(other.width(), 346);
    EXPECT_GE(other.width(), QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(caption));

    // Longer than the screen: shortened in the middle, whole in the tool tip.
    const QString huge = QStringLiteral("Importing ") + QString(4000, QLatin1Char('x')) + QStringLiteral(" end");
    form.SetTitle(huge);
    // Measures the frame and not just the contents, so that the window's borders have to fit on
    // the screen too.
    EXPECT_LE(form.frameGeometry().width(), form.screen()->availableGeometry().width());
    EXPECT_TRUE(form.LabelTitle->text().startsWith(QStringLiteral("Importing ")));
    EXPECT_TRUE(form.LabelTitle->text().endsWith(QStringLiteral(" end")));
    EXPECT_EQ(form.LabelTitle->toolTip(), huge);
}

TEST(FrmProgressDouble, StepsAndSubSteps)
{
    TFormProgressDouble form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Progress"));
    EXPECT_EQ(form.size(), QSize(346, 137));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    form.show();

    form.SetSubProgress(QStringLiteral("Table Images"), 40);
    EXPECT_EQ(form.eventRounds(), 1);
    form.SetSubProgress(QStringLiteral("Table Images"), 40);   // always processes events
    EXPECT_EQ(form.eventRounds(), 2);

    form.BeginTotalStep(QStringLiteral("Checking tables"), 30);
    EXPECT_EQ(form.fLabelTotal->text(), QStringLiteral("Checking tables"));
    EXPECT_EQ(form.ProgressBarTotal->value(), 30);
    EXPECT_TRUE(form.fLabelSub->text().isEmpty());
    EXPECT_EQ(form.ProgressBarSub->value(), 0);
    // BeginTotalStep set the total text and position and emptied the sub text and position in two
    // rounds, from 2 to 4.
    EXPECT_EQ(form.eventRounds(), 4);

    // Both values equal those set by BeginTotalStep, so the count stays at 4. The two sub calls
    // after them add one round each.
    form.SetTotalPosition(30);
    form.SetTotalText(QStringLiteral("Checking tables"));
    EXPECT_EQ(form.eventRounds(), 4);
    form.SetSubPosition(5);
    form.SetSubText(QStringLiteral("x"));
    EXPECT_EQ(form.eventRounds(), 6);

    QTimer::singleShot(0, form.ButtonCancel, &QPushButton::click);
    form.SetSubPosition(6);
    EXPECT_TRUE(form.Cancelled);
    EXPECT_TRUE(form.isVisible());
}

TEST(QvProgressBar, OwnerMustBeAWidget)
{
    QObject notAWidget;
    try {
        TqvProgressBar bar(&notAWidget);
        FAIL();
    } catch (const VornException& e) {
        // Compared as a whole, so the class names in the text belong to the expected message.
        EXPECT_EQ(e.message(), QStringLiteral("TThreadsProgressPanel needs to have a TWinControl as parent."));
    }
    QWidget owner;
    TqvProgressBar bar(&owner);
    EXPECT_EQ(bar.parentWidget(), &owner);
    EXPECT_EQ(bar.width(), 150);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.BackgroundColor(), QColor(0x99, 0xFF, 0x99));
}

TEST(QvProgressBar, Painting)
{
    QWidget owner;
    TqvProgressBar bar(&owner);
    // At this size the last column is 100 and the last row 19. Inside a frame of one pixel the
    // fill starts at column 1 and is at most 99 wide, the first two arguments of fillRight below.
    bar.resize(101, 20);
    // The image starts with undefined content, so the face colour read from it later has to come
    // from paintBar.
    auto render = [&] {
        QImage img(bar.size(), QImage::Format_RGB32);
        QPainter p(&img);
        bar.paintBar(p, bar.size());
        return img;
    };
    const QColor face = bar.palette().color(QPalette::Button);

    // At Min only the frame shows.
    QImage img = render();
    EXPECT_EQ(img.pixelColor(0, 10), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(100, 19), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(5, 10), face);

    // Half way: the left half filled, light at the top and the colour at the bottom.
    bar.setPosition(50);
    img = render();
    EXPECT_NE(img.pixelColor(20, 10), face);
    EXPECT_EQ(img.pixelColor(80, 10), face);
    // Rows 1 and 18 are the first and last inside the frame. Red tells them apart: it is 0x99 =
    // 153 in the bar's colour and (153 + 255) / 2 = 204 half way to white. Green is 255 in both.
    const QColor top = img.pixelColor(20, 1), bottom = img.pixelColor(20, 18);
    EXPECT_GT(top.red(), bottom.red());
    EXPECT_NEAR(bottom.green(), 0xFF, 2);
    EXPECT_NEAR(bottom.red(), 0x99, 12);
    EXPECT_NEAR(top.red(), (0x99 + 255) / 2, 12);

    // Half of the width 99 is 49.5, cut to 49, so the edge is 1 + 49 = 50. A position of 150 is
    // held at the maximum, 1 + 99 = 100. At the minimum the result is -1, for nothing to fill.
    EXPECT_EQ(TqvProgressBar::fillRight(1, 99, 0, 100, 50), 1 + 49);
    EXPECT_EQ(TqvProgressBar::fillRight(1, 99, 0, 100, 150), 100);
    EXPECT_EQ(TqvProgressBar::fillRight(1, 99, 10, 20, 10), -1);

    bar.SetText(QStringLiteral("3 of 7"));
    bar.Reset();
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_TRUE(bar.Text().isEmpty());
}
