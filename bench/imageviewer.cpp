// The Image Viewer on a 24-megapixel JPEG.
//   bench_imageviewer make FILE           writes the test picture
//   bench_imageviewer open FILE           opens it in the viewer and returns after the first paint
//                                         (timed as a whole process by run-imageviewer.sh, against djpeg)
//   bench_imageviewer start               the same without a picture: Qt's own start, the empty viewer
//                                         window shown and painted (the part of "open" that is not the picture)
//                                         Both print their phases (BenchPhases.h), and fail when the
//                                         picture's area was never painted.
//   bench_imageviewer pan FILE [N]        N pan steps and nothing else, for a profile of them
//   bench_imageviewer steps FILE [N]      pan and zoom steps at 1920x1080 against QPainter::drawImage of the
//                                         same source rectangles in this process; medians in ms. A step is
//                                         what the screen shows: the picture and the scroll bars that moved.
//                                         Each part is also timed repainted alone, so the picture's own share
//                                         can be told from the scroll bars'.
#include "BenchPhases.h"
#include "BenchSupport.h"
#include "BuiltInIconStyle.h"
#include "FrmViewImage.h"
#include "ZoomModel.h"
#include "qvImage.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A camera-like picture: gradients with noise, so the JPEG is not trivially small.
int make(const QString& file)
{
    QImage img(6000, 4000, QImage::Format_RGB32);
    QRandomGenerator rng(24);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = int(rng.bounded(24));
            line[x] = qRgb((x / 24 + n) & 255, (y / 16 + n) & 255, ((x + y) / 40 + n) & 255);
        }
    }
    return img.save(file, "JPEG", 90) ? 0 : 1;
}

// Until the window's first paint has reached the picture's area. A shown
// window is painted when the platform says it is exposed, an event of its
// own: a repaint() before that paints nothing.
bool waitForFirstPaint(QWidget* viewport)
{
    struct Painted : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            seen = seen || e->type() == QEvent::Paint;
            return false;
        }
    } painted;
    viewport->installEventFilter(&painted);
    const QDeadlineTimer deadline(10000);
    while (!painted.seen && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    viewport->removeEventFilter(&painted);
    return painted.seen;
}

// ms of one call of step, as the median of n.
double timeSteps(int n, const std::function<void()>& step)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        v.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(v);
}

} // namespace

int main(int argc, char** argv)
{
    BenchPhases phases;
    QApplication app(argc, argv);
    // The program's style, as its start-up sets it.
    InstallBuiltInIconStyle();
    phases.mark("Qt start");
    const QString mode = app.arguments().value(1);
    const QString file = app.arguments().value(2);
    if (mode == QLatin1String("make"))
        return make(file);
    if (mode == QLatin1String("start")) {
        auto* form = new TFormViewImage();
        form->show();
        phases.mark("window made and shown");
        if (!waitForFirstPaint(form->qvImage()->viewport()))
            return 1;
        phases.mark("first paint");
        delete form;
        phases.mark("closed");
        phases.print();
        return 0;
    }
    ShowImageViewer(file, QStringLiteral("bench"));
    TqvImage* view = FormViewImage->qvImage();
    if (mode == QLatin1String("open")) {
        phases.mark("window made, picture decoded, shown");
        if (!waitForFirstPaint(view->viewport()))
            return 1;
        phases.mark("first paint");
        delete FormViewImage;
        phases.mark("closed");
        phases.print();
        return 0;
    }
    const int n = app.arguments().value(3, QStringLiteral("41")).toInt();
    view->setScrollBars(true);
    const QSize frame = FormViewImage->size() - view->viewport()->size();
    FormViewImage->resize(QSize(1920, 1080) + frame);
    app.processEvents();
    view->SetZoom(100);
    view->finishAnimation();
    if (mode == QLatin1String("pan")) {
        for (int i = 0, x = 0; i < n; ++i) {
            x = (x + 40) % 3000;
            view->horizontalScrollBar()->setValue(x);
            view->viewport()->repaint();
        }
        delete FormViewImage;
        return 0;
    }
    const QSize port = view->viewport()->size();
    std::printf("viewport %dx%d, picture %dx%d\n", port.width(), port.height(), view->Bitmap().width(),
                view->Bitmap().height());

    // The same drawing by hand into an image the size of the window's backing
    // store: each of our steps' source and destination rectangles is recorded
    // and drawn again, so both sides copy exactly the same pixels.
    QImage target(port, QImage::Format_ARGB32_Premultiplied);
    const QImage& source = view->Bitmap();
    struct Draw {
        QRectF source;
        QRect dest;
    };
    std::vector<Draw> panDraws, zoomDraws;
    auto reference = [&](const std::vector<Draw>& draws) {
        size_t i = 0;
        return timeSteps(int(draws.size()), [&] {
            QPainter p(&target);
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(QRectF(draws[i].dest), source, draws[i].source);
            ++i;
        });
    };
    auto record = [&](std::vector<Draw>& draws) { draws.push_back({view->model().sourceF(), view->model().destination()}); };

    // A pan step: the picture moves 40 pixels and the horizontal scroll bar follows.
    int x = 0;
    const double pan = timeSteps(n, [&] {
        x = (x + 40) % 3000;
        view->horizontalScrollBar()->setValue(x);
        view->viewport()->repaint();
        record(panDraws);
    });
    const double panRef = reference(panDraws);
    // Its parts, each repainted alone in the same state: the picture, the scroll bar.
    auto alone = [&](QWidget* w) { return timeSteps(n, [&] { w->repaint(); }); };
    const double panPicture = alone(view->viewport());
    const double hBar = alone(view->horizontalScrollBar());

    // A zoom step between 100 % and the next step up, drawn at once: both scroll
    // bars change, and the zoom box shows the new value.
    bool in = true;
    const int stepZoom = ZoomModel::nextZoomIn(100, false);
    const double zoom = timeSteps(n, [&] {
        in ? view->ZoomIn(false, false) : view->ZoomOut(false, false);
        in = !in;
        view->finishAnimation();
        view->viewport()->repaint();
        record(zoomDraws);
    });
    const double zoomRef = reference(zoomDraws);
    const double zoomPicture = alone(view->viewport());
    const double vBar = alone(view->verticalScrollBar());

    std::printf("pan step: ours %.2f ms, drawImage %.2f ms, ratio %.2f (target <= 1.2)\n", pan, panRef, pan / panRef);
    std::printf("  parts repainted alone: the picture %.2f ms (%.2f x drawImage), the scroll bar %.2f ms\n", panPicture,
                panPicture / panRef, hBar);
    std::printf("zoom step (100%% <-> %d%%): ours %.2f ms, drawImage %.2f ms, ratio %.2f (target <= 1.2)\n", stepZoom,
                zoom, zoomRef, zoom / zoomRef);
    std::printf("  parts repainted alone: the picture %.2f ms (%.2f x drawImage), scroll bars %.2f + %.2f ms\n",
                zoomPicture, zoomPicture / zoomRef, hBar, vBar);
    std::printf("RESULT\tviewer pan step\t1920x1080\t%.2f ms\tdrawImage %.2f ms\t%.2f\t<= 1.2\t%lld MB\n", pan, panRef,
                pan / panRef, peakRssKb() / 1024);
    std::printf("RESULT\tviewer zoom step\t1920x1080\t%.2f ms\tdrawImage %.2f ms\t%.2f\t<= 1.2\t%lld MB\n", zoom, zoomRef,
                zoom / zoomRef, peakRssKb() / 1024);
    delete FormViewImage;
    return 0;
}
