// The viewer control and the Image Viewer window on real picture files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "FrmViewImage.h"
#include "ImagingTestSupport.h"
#include "PromptService.h"
#include "TestEnv.h"
#include "TestVideo.h"
#include "VornException.h"
#include "qvImage.h"
#include "qvMovies.h"

namespace {

// QImage picks the format from the extension of the name. EXPECT is used because ASSERT needs a
// function returning void; a failed write is reported and the test goes on.
QString writePicture(const QString& dir, const QString& name, const QImage& image)
{
    const QString file = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(file));
    return file;
}

// Jumps a running zoom to its target, then delivers the events that are waiting. Tests call it
// before reading Zoom(), which could otherwise be taken between two steps of the animation.
void settle(TqvImage& view)
{
    view.finishAnimation();
    QCoreApplication::processEvents();
}

// Deletes the one viewer window when a test ends, also when an ASSERT leaves it early. Deleting a
// null pointer does nothing, so a test that opened no window is fine. Tests declare it first, so
// it is destroyed after their other locals.
struct ViewerCloser {
    ~ViewerCloser() { delete FormViewImage; }
};

} // namespace

TEST(QvImageTest, LoadsInFitModeFlattensTransparencyAndLeavesBadFilesEmpty)
{
    const QString dir = TestEnv::makeTempDir();
    QImage clear(40, 30, QImage::Format_ARGB32);
    clear.fill(qRgba(0, 0, 0, 0));
    const QString png = writePicture(dir, QStringLiteral("clear.png"), clear);

    TqvImage view;
    view.resize(400, 300);
    view.show();
    QList<int> zooms;
    QObject::connect(&view, &TqvImage::OnZoom, [&zooms](int z) { zooms << z; });
    // Set before loading, because the loaded bitmap already has its transparent pixels filled with
    // this colour.
    view.TransparentColor = qRgb(10, 200, 30);
    view.LoadImageFile(png);
    ASSERT_EQ(view.Bitmap().size(), QSize(40, 30));
    EXPECT_EQ(view.Bitmap().pixel(5, 5), qRgb(10, 200, 30));
    EXPECT_TRUE(view.fitMode());
    EXPECT_EQ(view.Zoom(), 100); // smaller than the view: actual size
    ASSERT_FALSE(zooms.isEmpty());
    EXPECT_EQ(zooms.last(), 100);

    // Missing, empty and non-picture files: empty, nothing raised.
    QFile::copy(png, dir + QStringLiteral("/empty.jpg"));
    QFile(dir + QStringLiteral("/empty.jpg")).resize(0);
    imagingtest::writeAll(dir + QStringLiteral("/text.jpg"), "not a picture at all");
    for (const QString& name : {QStringLiteral("missing.jpg"), QStringLiteral("empty.jpg"), QStringLiteral("text.jpg")}) {
        // A good picture goes in first, so an empty bitmap afterwards shows that the failing load
        // cleared the view and did not just leave it as it was.
        view.LoadImageFile(png);
        EXPECT_NO_THROW(view.LoadImageFile(dir + QLatin1Char('/') + name)) << name.toStdString();
        EXPECT_TRUE(view.Bitmap().isNull()) << name.toStdString();
        view.grab(); // paints an empty view
    }

    // A truncated JPEG and a picture too large to decode: the routines' message, empty view.
    QByteArray jpeg;
    {
        const QString full = dir + QStringLiteral("/full.jpg");
        imagingtest::makePhoto(300, 200).save(full, "JPEG");
        jpeg = imagingtest::readAll(full);
    }
    imagingtest::writeAll(dir + QStringLiteral("/cut.jpg"), jpeg.left(jpeg.size() / 3));
    imagingtest::writeAll(dir + QStringLiteral("/bomb.png"), imagingtest::pngBomb(30000, 30000));
    for (const QString& name : {QStringLiteral("cut.jpg"), QStringLiteral("bomb.png")}) {
        view.LoadImageFile(png);
        try {
            view.LoadImageFile(dir + QLatin1Char('/') + name);
        } catch (const std::exception&) {
        }
        // Either the view is empty or it holds a picture of 300 x 200, the size of the JPEG that
        // was cut. The 40 x 30 picture loaded just before must not remain.
        EXPECT_TRUE(view.Bitmap().isNull() || view.Bitmap().size() == QSize(300, 200)) << name.toStdString();
        view.grab();
    }
}

TEST(QvImageTest, ZoomStepsWheelAndKeys)
{
    const QString dir = TestEnv::makeTempDir();
    const QString file = writePicture(dir, QStringLiteral("photo.png"), imagingtest::makePhoto(1600, 1200));
    TqvImage view;
    view.resize(400, 300);
    view.show();
    view.LoadImageFile(file);
    // Best fit: 400 / 1600 and 300 / 1200 are both 25 percent.
    EXPECT_EQ(view.Zoom(), 25);

    view.SetZoom(100);
    settle(view);
    EXPECT_EQ(view.Zoom(), 100);
    EXPECT_FALSE(view.fitMode());
    // Target-based: two quick zoom-ins go two steps even mid-animation.
    view.ZoomIn(false, false);
    // Starts from the target 150 of the first call, not from the zoom on screen, so the pair ends
    // at 200. One step out from there is 150 again.
    view.ZoomIn(false, false);
    settle(view);
    EXPECT_EQ(view.Zoom(), 200);
    view.ZoomOut(false, false);
    settle(view);
    EXPECT_EQ(view.Zoom(), 150);

    // Ctrl on the wheel: one per cent.
    view.SetZoom(100);
    settle(view);
    // An angle delta of 120 is one notch of a usual wheel. The event goes to the viewport, through
    // which a scroll area gets its wheel input.
    QWheelEvent up(QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &up);
    settle(view);
    EXPECT_EQ(view.Zoom(), 101);
    // Without Ctrl the wheel goes to the next fixed zoom step: from 101 down, that is 100.
    QWheelEvent down(QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &down);
    settle(view);
    EXPECT_EQ(view.Zoom(), 100);

    struct KeyCase {
        int key;
        Qt::KeyboardModifiers mods;
        int zoom; // -1: best fit
    };
    // The order matters, since a key acts on the zoom left by the one before. The second Key_1
    // brings the view from best fit to 100, so that Key_Equal steps up to 150 and Key_Minus back
    // to 100. The slash and the asterisk are sent as keys of the number pad.
    const KeyCase keys[] = {
        {Qt::Key_2, Qt::NoModifier, 200}, {Qt::Key_3, Qt::NoModifier, 300},   {Qt::Key_4, Qt::NoModifier, 400},
        {Qt::Key_5, Qt::NoModifier, 50},  {Qt::Key_1, Qt::NoModifier, 100},   {Qt::Key_Space, Qt::NoModifier, -1},
        {Qt::Key_Slash, Qt::KeypadModifier, 100}, {Qt::Key_0, Qt::NoModifier, -1}, {Qt::Key_1, Qt::NoModifier, 100},
        {Qt::Key_Equal, Qt::NoModifier, 150}, {Qt::Key_Minus, Qt::NoModifier, 100}, {Qt::Key_Asterisk, Qt::KeypadModifier, -1},
    };
    for (const KeyCase& k : keys) {
        QTest::keyClick(&view, Qt::Key(k.key), k.mods);
        settle(view);
        if (k.zoom < 0) {
            EXPECT_TRUE(view.fitMode()) << k.key;
            EXPECT_EQ(view.Zoom(), 25) << k.key;
        } else {
            EXPECT_EQ(view.Zoom(), k.zoom) << k.key;
        }
    }

    // Arrows scroll 10 picture pixels, 50 with Ctrl, 1 with Shift; scroll bars follow.
    view.SetZoom(100);
    settle(view);
    // Later positions are checked relative to this one, as the zoom decides where it lies. The
    // presses add up: 10 and then 50 make 60.
    const QPoint start = view.model().offset();
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.model().offset().x(), start.x() + 10);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view.model().offset().x(), start.x() + 60);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view.model().offset().y(), start.y() + 1);
    EXPECT_EQ(view.horizontalScrollBar()->value(), start.x() + 60);
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.model().offset().x(), 0);
    // Moving the scroll bar moves the picture.
    view.verticalScrollBar()->setValue(77);
    EXPECT_EQ(view.model().offset().y(), 77);

    // At the limits nothing happens.
    view.SetZoom(5000);
    settle(view);
    // At 5000 the zoom neither moves nor starts an animation that would lead nowhere, so no settle
    // is needed before the checks.
    view.ZoomIn(false, false);
    EXPECT_FALSE(view.animating());
    EXPECT_EQ(view.zoomTarget(), 5000);
}

TEST(QvImageTest, PaintsOnePicturePixelPerDevicePixelAtZoomOneHundred)
{
    const QString dir = TestEnv::makeTempDir();
    const QImage photo = imagingtest::makePhoto(800, 600, 7);
    const QString file = writePicture(dir, QStringLiteral("photo.png"), photo);
    TqvImage view;
    view.resize(300, 200);
    view.show();
    view.LoadImageFile(file);
    view.SetZoom(100);
    settle(view);
    view.verticalScrollBar()->setValue(40);
    view.horizontalScrollBar()->setValue(120);
    // Only the viewport is grabbed, without the view's frame and scroll bars. The expected part is
    // cut to the size of the shot, so room taken by the bars does not matter.
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = photo.copy(QRect(QPoint(120, 40), shot.size())).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(imagingtest::maxChannelDiff(shot, expected), 0);
}

TEST(QvImageTest, MouseSelectionPanningAndRightClick)
{
    const QString dir = TestEnv::makeTempDir();
    const QString file = writePicture(dir, QStringLiteral("photo.png"), imagingtest::makePhoto(800, 600));
    TqvImage view;
    view.Selection.Style = ssZoom;
    view.resize(400, 300);
    view.show();
    view.LoadImageFile(file);
    QWidget* vp = view.viewport();
    // 400 / 800 and 300 / 600 give 50. Kept for the return to best fit further down.
    const int fitZoom = view.Zoom();
    EXPECT_EQ(fitZoom, 50);

    // A 4-pixel drag starts no selection.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(vp, QPoint(104, 104));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(104, 104));
    EXPECT_FALSE(view.Selection.Visible);

    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(vp, QPoint(150, 130));
    QTest::mouseMove(vp, QPoint(200, 150));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(200, 150));
    ASSERT_TRUE(view.Selection.Visible);
    // Fit at 50 %, picture centred at (0, 0): client 100..200 is picture 200..400.
    EXPECT_NEAR(view.Selection.PictureRect.left(), 200, 1);
    // 100 client pixels at 50 percent are 200 picture pixels. In the same way the 50 pixels of
    // height become 100, which the zoom below depends on.
    EXPECT_NEAR(view.Selection.PictureRect.width(), 200, 2);
    view.viewport()->grab(); // marching ants painted

    // A click inside the selection zooms to it, without animation.
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(150, 120));
    EXPECT_FALSE(view.Selection.Visible);
    // The selection of about 200 x 100 would allow 200 percent by width and 300 by height, and the
    // smaller one shows all of it. No settle comes before this check, so an animated zoom would
    // still be on its way.
    EXPECT_EQ(view.Zoom(), 200); // min(400*100/200, 300*100/100)
    EXPECT_FALSE(view.fitMode());

    // Dragging pans by the mouse movement in picture pixels.
    const QPoint before = view.model().offset();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(vp, QPoint(180, 140));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(180, 140));
    // At 200 percent a move of 20 by 10 client pixels left and up is 10 by 5 in the picture, and
    // the offset grows as the picture follows the mouse.
    EXPECT_EQ(view.model().offset(), before + QPoint(10, 5));

    // Right button: to 100 about the mouse; at 100 back to best fit.
    QTest::mousePress(vp, Qt::RightButton, {}, QPoint(50, 50));
    settle(view);
    EXPECT_EQ(view.Zoom(), 100);
    QTest::mousePress(vp, Qt::RightButton, {}, QPoint(50, 50));
    settle(view);
    EXPECT_TRUE(view.fitMode());
    EXPECT_EQ(view.Zoom(), fitZoom);

    // Ctrl-click zooms in, Alt-click out.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, QPoint(60, 60));
    settle(view);
    // From 50 the next step up is 70, and stepping down returns to 50.
    EXPECT_EQ(view.Zoom(), 70);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::AltModifier, QPoint(60, 60));
    settle(view);
    EXPECT_EQ(view.Zoom(), 50);

    // A selection of one pixel zooms to at most 5000.
    view.ZoomBestFit();
    settle(view);
    // Set directly, as a drag at this zoom could not mark a single pixel: one client pixel covers
    // two picture pixels.
    view.Selection.PictureRect = QRect(10, 10, 1, 1);
    view.Selection.Visible = true;
    const QPoint inside = view.model().pictureToClient(QRectF(10, 10, 1, 1)).center().toPoint();
    QTest::mouseClick(vp, Qt::LeftButton, {}, inside);
    // Filling the view with one pixel would take 300 * 100 / 1 = 30000 percent, which is cut to
    // 5000.
    EXPECT_EQ(view.Zoom(), 5000);
}

TEST(QvImageTest, ZoomCursorsAreTheShippedPicturesWithTheirHotSpot)
{
    TqvImage view;
    view.resize(200, 150);
    view.show();
    struct Case {
        Qt::Key key;
        const char* file;
    };
    for (const Case& c : {Case{Qt::Key_Control, ":/qvImage/cursors/zoomin.xpm"},
                          Case{Qt::Key_Alt, ":/qvImage/cursors/zoomout.xpm"}}) {
        SCOPED_TRACE(c.file);
        // As a keyboard sends it: the state before the key, which Qt turns into the key's own modifier.
        QTest::keyPress(&view, c.key);
        const QCursor cursor = view.viewport()->cursor();
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
        EXPECT_EQ(cursor.hotSpot(), QPoint(11, 11));
        // Pixel for pixel what Qt's own image reader makes of the file.
        QImageReader reader(QString::fromLatin1(c.file));
        const QImage expected = reader.read().convertToFormat(QImage::Format_ARGB32);
        // A failed read yields an empty image; stopping here keeps two empty images from passing
        // as equal.
        ASSERT_EQ(expected.size(), QSize(32, 32));
        const QImage shown = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shown, expected);
        int opaque = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                opaque += qAlpha(shown.pixel(x, y)) == 255;
        // More than 100 opaque pixels show that something is drawn, fewer than 1024 that the
        // transparent part was kept.
        EXPECT_GT(opaque, 100);
        EXPECT_LT(opaque, 32 * 32);
        QTest::keyRelease(&view, c.key);
        // Releasing the key has to take the picture cursor away, so the next key starts from an
        // ordinary one.
        EXPECT_NE(view.viewport()->cursor().shape(), Qt::BitmapCursor);
    }
}

TEST(QvImageTest, ScrollBarsLookExactlyAsTheStylePaintsThem)
{
    // The view's bars paint from pictures of their parts; a plain scroll bar
    // beside them, set alike, is what the style paints. Every pixel agrees:
    // at the ends and between, at several slider lengths, before and after a
    // change of palette, disabled, and when the style is not Fusion.
    const QString dir = TestEnv::makeTempDir();
    const QString file = writePicture(dir, QStringLiteral("photo.png"), imagingtest::makePhoto(3000, 2000));
    QWidget window;
    auto* view = new TqvImage(&window);
    view->setScrollBars(true);
    view->resize(640, 420);
    window.resize(700, 500);
    window.show();
    view->LoadImageFile(file);
    // A child of the same window, so a palette set on the window reaches both kinds of bar. It can
    // stay hidden, as grab paints a hidden widget too.
    auto* plain = new QScrollBar(&window);
    plain->hide();
    // Copies the state of bar to the plain one and compares what both paint. The range goes before
    // the value, because setValue limits the value to the current range. Two empty pictures would
    // be equal, hence the isNull check.
    const auto same = [&](QScrollBar* bar) {
        plain->setOrientation(bar->orientation());
        plain->setRange(bar->minimum(), bar->maximum());
        plain->setPageStep(bar->pageStep());
        plain->setValue(bar->value());
        plain->setEnabled(bar->isEnabled());
        plain->resize(bar->size());
        const QImage expected = plain->grab().toImage();
        const QImage shown = bar->grab().toImage();
        return !shown.isNull() && shown == expected;
    };
    // The cast relies on the view's bars being TqvScrollBar objects. It is asked after same(),
    // whose grab has just painted the bar in the state in question.
    const auto copied = [](QScrollBar* bar) { return static_cast<TqvScrollBar*>(bar)->paintedFromParts(); };
    int compared = 0;
    for (const int zoom : {100, 150, 200, 100, 300}) {
        view->SetZoom(zoom);
        settle(*view);
        for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
            ASSERT_TRUE(bar->isVisible()) << zoom;
            const int max = bar->maximum();
            for (const int value : {0, 1, max / 3, max / 2, max - 1, max}) {
                bar->setValue(value);
                EXPECT_TRUE(same(bar)) << "zoom " << zoom << " " << bar->orientation() << " value " << value;
                EXPECT_TRUE(copied(bar)) << "zoom " << zoom << " " << bar->orientation() << " value " << value;
                ++compared;
            }
        }
    }
    // 5 zooms, 2 bars and 6 values; the count shows that no combination was skipped.
    EXPECT_EQ(compared, 60);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Button, QColor(200, 120, 40));
    palette.setColor(QPalette::Window, QColor(20, 40, 160));
    window.setPalette(palette);
    EXPECT_TRUE(same(view->horizontalScrollBar()));
    EXPECT_TRUE(copied(view->horizontalScrollBar()));
    EXPECT_TRUE(same(view->verticalScrollBar()));
    EXPECT_TRUE(copied(view->verticalScrollBar()));
    view->setEnabled(false);
    EXPECT_TRUE(same(view->horizontalScrollBar()));
    EXPECT_TRUE(copied(view->horizontalScrollBar()));
    view->setEnabled(true);
    // After a click on the bar, once the mouse has left, it copies again.
    QScrollBar* bar = view->horizontalScrollBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
    // The mouse still lies over the bar, so only the look is checked; whether it was copied is
    // asked after the mouse has moved away.
    EXPECT_TRUE(same(bar));
    QTest::mouseMove(view->viewport(), QPoint(20, 20));
    EXPECT_FALSE(bar->underMouse());
    EXPECT_TRUE(same(bar));
    EXPECT_TRUE(copied(bar));
    // setStyle does not take ownership. The style dies before the window, as it was declared
    // later, so both bars have to let go of it at the end of the test.
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_NE(windows, nullptr);
    view->horizontalScrollBar()->setStyle(windows.get());
    plain->setStyle(windows.get());
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
    EXPECT_TRUE(same(view->horizontalScrollBar()));
    EXPECT_FALSE(copied(view->horizontalScrollBar()));
    view->horizontalScrollBar()->setStyle(nullptr);
    plain->setStyle(nullptr);
}

TEST(FrmViewImageTest, ShowImageViewerReusesOneWindowAndReportsBadNames)
{
    ViewerCloser closer;
    const QString dir = TestEnv::makeTempDir();
    const QString a = writePicture(dir, QStringLiteral("a.png"), imagingtest::makePhoto(320, 200));
    const QString b = writePicture(dir, QStringLiteral("b.jpg"), imagingtest::makePhoto(2000, 1000));

    try {
        ShowImageViewer(QString(), QStringLiteral("x"));
        FAIL() << "no error for an empty name";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No image to show."));
    }
    try {
        ShowImageViewer(dir + QStringLiteral("/none.jpg"), QStringLiteral("x"));
        FAIL() << "no error for a missing file";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Image file name %1/none.jpg does not exist.").arg(dir));
    }
    EXPECT_EQ(FormViewImage, nullptr);

    ShowImageViewer(a, QStringLiteral("12 - High Street"));
    ASSERT_NE(FormViewImage, nullptr);
    TFormViewImage* first = FormViewImage;
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Image Viewer - 12 - High Street"));
    EXPECT_EQ(first->statusText(), QStringLiteral("Image size: 320x200"));
    ASSERT_EQ(first->zoomCombo()->count(), 15);
    EXPECT_EQ(first->zoomCombo()->itemText(0), QStringLiteral("5%"));
    EXPECT_EQ(first->zoomCombo()->itemText(14), QStringLiteral("5000%"));
    for (const char* hint : {"Zoom to actual image size", "Zoom to best fit", "Zoom out", "Zoom in"}) {
        bool found = false;
        for (QToolButton* button : first->findChildren<QToolButton*>())
            found = found || button->toolTip() == QLatin1String(hint);
        EXPECT_TRUE(found) << hint;
    }

    ShowImageViewer(b, QStringLiteral("Second"));
    EXPECT_EQ(FormViewImage, first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Image Viewer - Second"));
    EXPECT_EQ(first->statusText(), QStringLiteral("Image size: 2000x1000"));
    TqvImage* view = first->qvImage();
    // The fit depends on the window's size, so the text is compared with the view's own zoom and
    // not with a fixed number.
    EXPECT_EQ(first->zoomCombo()->currentText(), QString::number(view->Zoom()) + QLatin1Char('%'));

    // Typed zooms: "250%" zooms to 250, letters to 100.
    first->zoomCombo()->setEditText(QStringLiteral("250%"));
    // This typed zoom is applied by a direct call, the next by Return in the edit field.
    first->zoomFromCombo();
    view->finishAnimation();
    EXPECT_EQ(view->Zoom(), 250);
    EXPECT_EQ(first->zoomCombo()->currentText(), QStringLiteral("250%"));
    first->zoomCombo()->setEditText(QStringLiteral("abc"));
    QTest::keyClick(first->zoomCombo()->lineEdit(), Qt::Key_Return);
    view->finishAnimation();
    EXPECT_EQ(view->Zoom(), 100);

    first->button(QStringLiteral("ButtonZoomIn"))->click();
    view->finishAnimation();
    EXPECT_EQ(view->Zoom(), 150);
    first->button(QStringLiteral("ButtonZoomFit"))->click();
    view->finishAnimation();
    EXPECT_TRUE(view->fitMode());

    // Closing frees the window; the next call makes a new one.
    first->close();
    // No event loop runs here, so the deletion that closing puts off is delivered by hand. After
    // this line first and view point to deleted objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormViewImage, nullptr);
    ShowImageViewer(a, QStringLiteral("Again"));
    // Only compared with null, since the new window may get the address of the old one.
    EXPECT_NE(FormViewImage, nullptr);
}

TEST(FrmViewImageTest, DrawnZoomIconsAreDrawnAtEachSizeAndChosenAsAddedPixmapsWould)
{
    ViewerCloser closer;
    FormViewImage = new TFormViewImage();
    const std::pair<const char*, const char*> buttons[] = {{"ButtonZoomActual", "zoom-original"},
                                                           {"ButtonZoomFit", "zoom-fit-best"},
                                                           {"ButtonZoomOut", "zoom-out"},
                                                           {"ButtonZoomIn", "zoom-in"}};
    const auto argb = [](const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); };
    for (const auto& [name, theme] : buttons) {
        SCOPED_TRACE(name);
        const QIcon icon = FormViewImage->button(QString::fromLatin1(name))->icon();
        ASSERT_FALSE(icon.isNull());
        if (QIcon::hasThemeIcon(QString::fromLatin1(theme)))
            continue; // the desktop theme's own
        // An icon holding the three drawn sizes, as it was built before.
        QIcon added;
        for (int size : {16, 24, 32}) {
            const QPixmap drawn = DrawnZoomIcon(QString::fromLatin1(theme), size);
            const QImage image = argb(drawn);
            int ink = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    ink += qAlpha(image.pixel(x, y)) > 128;
            // At 16 pixels this asks for more than 16 and fewer than 128 marked pixels: more than
            // a stray line, less than a filled square.
            EXPECT_GT(ink, size) << size;
            EXPECT_LT(ink, size * size / 2) << size;
            added.addPixmap(drawn);
        }
        EXPECT_EQ(icon.availableSizes(), added.availableSizes());
        EXPECT_EQ(icon.availableSizes(QIcon::Disabled), added.availableSizes(QIcon::Disabled));
        // Sizes below, between and above the drawn 16, 24 and 32, and one that is not square,
        // cover how a pixmap is chosen when none fits exactly.
        for (const QSize size : {QSize(8, 8), QSize(12, 12), QSize(16, 16), QSize(20, 20), QSize(24, 24),
                                 QSize(28, 28), QSize(32, 32), QSize(40, 40), QSize(64, 64), QSize(16, 30)}) {
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
                EXPECT_EQ(icon.actualSize(size, mode), added.actualSize(size, mode)) << size.width() << mode;
                EXPECT_EQ(argb(icon.pixmap(size, mode)), argb(added.pixmap(size, mode)))
                    << size.width() << "x" << size.height() << " mode " << mode;
            }
        }
    }
    // As the window shows them.
    FormViewImage->show();
    const QImage shot = FormViewImage->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST(FrmViewImageTest, VideoShowsItsFrame)
{
    ViewerCloser closer;
    const QString dir = TestEnv::makeTempDir();
    RegisterMovieImage();
    // Removes the movie formats even if an ASSERT ends the test early. Declared after closer, it
    // runs before the window is deleted.
    struct Unregister {
        ~Unregister() { UnregisterMovieImage(); }
    } unregister;
    const QString video = dir + QStringLiteral("/clip.mp4");
    // 20 frames at 10 a second last 2 s, so a tenth is 0.2 s, frame 2.
    ASSERT_TRUE(TestVideo::makeVideo(video, 160, 120, 20, 10));
    ShowImageViewer(video, QStringLiteral("Clip"));
    ASSERT_NE(FormViewImage, nullptr);
    EXPECT_EQ(FormViewImage->statusText(), QStringLiteral("Image size: 160x120"));
    // The frame at a tenth of the length: frame 2 of 20.
    const QRgb pixel = FormViewImage->qvImage()->Bitmap().pixel(80, 60);
    const int level = TestVideo::greyLevel(2, 20);
    // greyLevel is the encoded luma, whose range of 16 to 235 is stretched to 0 to 255 to match
    // the decoded pixel.
    EXPECT_NEAR(qGray(pixel), std::clamp(int((level - 16) * 255.0 / 219.0 + 0.5), 0, 255), 6);
}
