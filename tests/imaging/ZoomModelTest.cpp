// The viewer's zoom and layout arithmetic, without a window.
#include <gtest/gtest.h>

#include "ZoomModel.h"

namespace {

// Returns a model already laid out in fit mode, the state from which the tests with a picture and
// a view begin. The flag, both sizes and the mode are set before layout(), which works from them.
// A test that wants another zoom then calls applyZoom or zoomToRect, which need no further
// layout() here.
ZoomModel model(QSize picture, QSize client, bool reduceOnly = true)
{
    ZoomModel m;
    m.fitReduceOnly = reduceOnly;
    m.setClientSize(client);
    m.setPictureSize(picture);
    m.setFitMode(true);
    m.layout();
    return m;
}

} // namespace

TEST(ZoomModelTest, StepsAndNextZoom)
{
    EXPECT_EQ(ZoomModel::zoomStepTexts(),
              QStringList({"5", "10", "20", "30", "50", "70", "100", "150", "200", "300", "500", "1000", "2000", "3000",
                           "5000"}));
    struct Case {
        int target;
        bool in;
        bool fine;
        int expected;
    };
    // A coarse step goes to the nearest listed zoom strictly beyond the target, so 101 out gives
    // 100 and 8 out gives 5. A fine step moves by one, 100 to 101. At the ends, 5 and 5000, the
    // zoom stays where it is.
    const Case cases[] = {
        {100, true, false, 150},  {150, true, false, 200}, {100, false, false, 70}, {5, false, false, 5},
        {5000, true, false, 5000}, {4999, true, true, 5000}, {100, true, true, 101}, {3500, true, false, 5000},
        {8, false, false, 5},     {6, false, true, 5},     {7, false, false, 5},   {101, false, false, 100},
        {4000, true, false, 5000}, {5, true, false, 10},    {5000, false, false, 3000},
    };
    for (const Case& c : cases) {
        const int got = c.in ? ZoomModel::nextZoomIn(c.target, c.fine) : ZoomModel::nextZoomOut(c.target, c.fine);
        EXPECT_EQ(got, c.expected) << c.target << (c.in ? " in" : " out") << (c.fine ? " fine" : "");
    }
}

TEST(ZoomModelTest, FitShowsSmallPictureAtActualSizeCentredAndScalesLargeOnes)
{
    ZoomModel small = model({100, 50}, {400, 300});
    EXPECT_EQ(small.zoom(), 100);
    EXPECT_EQ(small.destination(), QRect(150, 125, 100, 50));
    EXPECT_EQ(small.source(), QRect(0, 0, 100, 50));
    EXPECT_FALSE(small.scrolls());
    EXPECT_FALSE(small.horizontalBar().visible);

    // Without reduce-only a small picture is enlarged to fill the view.
    ZoomModel enlarged = model({100, 50}, {400, 300}, false);
    // The smaller ratio wins: 400/100 = 4 against 300/50 = 6, so 400 %. The picture becomes 200
    // high and (300 - 200) / 2 = 50 is left above it.
    EXPECT_EQ(enlarged.zoom(), 400);
    EXPECT_EQ(enlarged.destination(), QRect(0, 50, 400, 200));

    // Landscape into a tall view: limited by width; portrait: by height.
    ZoomModel wide = model({2000, 1000}, {400, 300});
    // min(400/2000, 300/1000) = 0.2; the tall one below gets min(400/1000, 300/3000) = 0.1 and is
    // centred at (400 - 100) / 2 = 150.
    EXPECT_EQ(wide.zoom(), 20);
    EXPECT_EQ(wide.destination(), QRect(0, 50, 400, 200));
    ZoomModel tall = model({1000, 3000}, {400, 300});
    EXPECT_EQ(tall.zoom(), 10);
    EXPECT_EQ(tall.destination(), QRect(150, 0, 100, 300));
}

TEST(ZoomModelTest, ZoomModeScrollsEachDirectionThatDoesNotFitAndClampsOffsets)
{
    ZoomModel m = model({1000, 200}, {400, 300});
    m.applyZoom(100, {200, 150});
    EXPECT_FALSE(m.fitMode());
    // At 100 % the picture is 1000 x 200 in a 400 x 300 view: the width overflows by 600, the
    // bar's maximum, while the height fits and stays centred.
    EXPECT_EQ(m.scrollState(), ZoomModel::ScrollHorizontal);
    EXPECT_EQ(m.destination(), QRect(0, 50, 400, 200));
    EXPECT_EQ(m.source().width(), 400);
    EXPECT_TRUE(m.horizontalBar().visible);
    EXPECT_FALSE(m.verticalBar().visible);
    EXPECT_EQ(m.horizontalBar().maximum, 600);
    EXPECT_EQ(m.horizontalBar().page, 400);

    // Each direction is clamped to 0 up to its own maximum. The 50 asked for vertically becomes 0
    // because the height fits.
    m.setOffset({10000, 50});
    EXPECT_EQ(m.offset(), QPoint(600, 0));
    m.setOffset({-5, 0});
    EXPECT_EQ(m.offset(), QPoint(0, 0));

    m.applyZoom(200, {0, 0});
    EXPECT_EQ(m.scrollState(), ZoomModel::ScrollBoth);
    EXPECT_EQ(m.destination(), QRect(0, 0, 400, 300));
    // Offsets and source sizes count picture pixels, not screen pixels. At 200 % the view covers
    // 200 x 150 of them, which leaves 1000 - 200 = 800 and 200 - 150 = 50 to scroll.
    EXPECT_EQ(m.source().size(), QSize(200, 150));
    m.setOffset({10000, 10000});
    EXPECT_EQ(m.offset(), QPoint(800, 50));
    EXPECT_EQ(m.verticalBar().maximum, 50);
}

TEST(ZoomModelTest, ZoomOneHundredMapsOnePicturePixelToOneDevicePixel)
{
    ZoomModel m = model({3000, 2000}, {640, 480});
    m.applyZoom(100, {320, 240});
    m.setOffset({123, 45});
    EXPECT_EQ(m.sourceF(), QRectF(123, 45, 640, 480));
    EXPECT_EQ(m.clientToPicture(QPointF(10, 20)), QPointF(133, 65));
}

TEST(ZoomModelTest, ZoomingAboutAPointKeepsThePicturePixelUnderIt)
{
    ZoomModel m = model({4000, 3000}, {800, 600});
    m.applyZoom(100, {400, 300});
    m.setOffset({1000, 800});
    // Zoom and offset carry over from one round to the next, so the point is read afresh before
    // each zoom. The start lies well inside the picture, since an offset clamped at an edge would
    // shift the pixel under the point.
    for (const QPoint fixed : {QPoint(100, 80), QPoint(700, 500), QPoint(400, 300)}) {
        for (int z : {150, 200, 300, 70, 101}) {
            const QPointF before = m.clientToPicture(fixed);
            m.applyZoom(z, fixed);
            const QPointF after = m.clientToPicture(fixed);
            EXPECT_NEAR(before.x(), after.x(), 1.0) << z;
            EXPECT_NEAR(before.y(), after.y(), 1.0) << z;
        }
    }
}

TEST(ZoomModelTest, ZoomToRectFillsTheViewAndIsLimited)
{
    ZoomModel m = model({1000, 1000}, {400, 300});
    m.zoomToRect(QRect(100, 100, 200, 100), 0);
    EXPECT_EQ(m.zoom(), 200); // min(400*100/200, 300*100/100)
    // The rectangle's centre, (100 + 200/2, 100 + 100/2), must land in the middle of the view.
    // Both happen to be (200, 150).
    const QPointF centre = m.clientToPicture(QPointF(200, 150));
    EXPECT_NEAR(centre.x(), 200, 1);
    EXPECT_NEAR(centre.y(), 150, 1);

    ZoomModel one = model({1000, 1000}, {400, 300});
    one.zoomToRect(QRect(500, 500, 1, 1), 0);
    // One pixel would fill the view at min(40000, 30000) %, so the result is the largest zoom step
    // instead.
    EXPECT_EQ(one.zoom(), 5000);

    // A scroll bar that is not shown yet takes its width from the room.
    ZoomModel bars = model({1000, 1000}, {400, 300});
    // Neither bar shows in fit mode, so 20 goes off both sides: min(380, 280) * 100 / 100 = 280.
    bars.zoomToRect(QRect(0, 0, 100, 100), 20);
    EXPECT_EQ(bars.zoom(), 280);
}

TEST(ZoomModelTest, EmptyPictureOrViewLaysOutNothing)
{
    ZoomModel m = model({}, {400, 300});
    EXPECT_FALSE(m.hasPicture());
    EXPECT_TRUE(m.destination().isNull());
    EXPECT_FALSE(m.horizontalBar().visible);
    // With no picture to map into, any point gives the origin.
    EXPECT_EQ(m.clientToPicture(QPointF(5, 5)), QPointF());
    ZoomModel hidden = model({100, 100}, {0, 0});
    EXPECT_TRUE(hidden.destination().isNull());
    hidden.applyZoom(300, {0, 0}); // no division by an empty view
    // The zoom asked for is kept although there is no view to lay out.
    EXPECT_EQ(hidden.zoom(), 300);
}

TEST(ZoomModelTest, MarchingAntsRunFourOnFourOffAndMove)
{
    const std::vector<bool> ants = MarchingAnts(16, 1);
    const std::vector<bool> expected{true, true, true, true, false, false, false, false,
                                     true, true, true, true, false, false, false, false};
    EXPECT_EQ(ants, expected);
    // The mask is a single bit that moves right and wraps from 1 to 128, so the pattern repeats
    // after eight ticks.
    EXPECT_EQ(NextAntsMask(1), 128);
    EXPECT_EQ(NextAntsMask(128), 64);
    // One tick later the pattern starts one pixel further on.
    const std::vector<bool> moved = MarchingAnts(16, NextAntsMask(1));
    // With mask 128 the first run of four covers pixels 1 to 4 instead of 0 to 3.
    EXPECT_FALSE(moved[0]);
    EXPECT_TRUE(moved[1]);
    EXPECT_TRUE(moved[4]);
    EXPECT_FALSE(moved[5]);
}
