// Benchmark helper for bench/run-pictures.sh: makes the test photographs and
// runs our picture routines over them, single-threaded.
//   bench_pictures make <folder> <count> <width> <height>
//   bench_pictures copies <source> <folder> <count>
//   bench_pictures fit <outfolder> <files...>   (1024x768 box, sharpened, JPEG 85)
//   bench_pictures info <files...>              (GetImageFileInfo of each)

#include "ImgUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

// A photograph-like picture: smooth gradients, shapes and sensor noise.
QImage makePhoto(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // Unsigned arithmetic wraps, so the sequence is well defined and a given seed and size yield
    // the same picture on every run.
    quint32 state = seed * 2654435761u + 17;
    // The disc's centre moves with the seed but stays within 20 to 80 percent of the width: seed 1
    // gives 0.2 + 0.6 * 0.37 = 0.422, column 1688 of 4000.
    const int cx = int(width * (0.2 + 0.6 * ((seed * 37) % 100) / 100.0));
    const int cy = int(height * (0.3 + 0.4 * ((seed * 53) % 100) / 100.0));
    const int radius = height / 4;
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Taken from the high bits because the low bits of such a generator repeat after few
            // steps; the result lies between -4 and 3.
            const int noise = int((state >> 27) & 7) - 4;
            int r = 40 + x * 160 / width, g = 90 + y * 120 / height, b = 180 - (x + y) * 120 / (width + height);
            const int dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < radius * radius) {
                // Brighter towards the top of the disc: at height 3000, dy reaches -749 and red
                // 267, which the clamp below brings back to 255.
                r = 230 - dy / 20;
                g = 180;
                b = 60;
            }
            // Cells of 97 x 61 pixels, darkened along diagonals where column plus row is a
            // multiple of 7, such as x = 679, y = 0.
            if (((x / 97) + (y / 61)) % 7 == 0) { // window-like blocks with edges
                r = r / 2;
                g = g / 2;
                b = b / 2 + 40;
            }
            // qRgb keeps only the low 8 bits of each channel, so without the clamp 267 would wrap
            // to 11, a dark speck.
            row[x] = qRgb(std::clamp(r + noise, 0, 255), std::clamp(g + noise, 0, 255), std::clamp(b + noise, 0, 255));
        }
    }
    return image;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The high-water mark of the whole process so far, in KiB on Linux; it never falls between
    // files.
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_pictures make|copies|fit|info ...\n");
        return 2;
    }
    const QString mode = args[1];
    try {
        if (mode == QLatin1String("make") && args.size() == 6) {
            QDir().mkpath(args[2]);
            const int count = args[3].toInt(), w = args[4].toInt(), h = args[5].toInt();
            for (int i = 0; i < count; ++i) {
                QImage photo = makePhoto(w, h, quint32(i + 1));
                SaveImage(QStringLiteral("%1/photo%2.jpg").arg(args[2]).arg(i, 4, 10, QLatin1Char('0')), photo, 90,
                          ImageFormatJpeg, OpaqueWhite);
            }
            return 0;
        }
        if (mode == QLatin1String("copies") && args.size() == 5) {
            QDir().mkpath(args[3]);
            for (int i = 0; i < args[4].toInt(); ++i)
                QFile::copy(args[2], QStringLiteral("%1/file%2.jpg").arg(args[3]).arg(i, 4, 10, QLatin1Char('0')));
            return 0;
        }
        if (mode == QLatin1String("fit")) {
            QDir().mkpath(args[2]);
            QElapsedTimer timer;
            timer.start();
            for (const QString& file : args.mid(3)) {
                // One box is asked for, so the picture wanted is the first in the list.
                QList<QImage> boxes = LoadImageBoxes(file, {QSize(1024, 768)});
                if (boxes.isEmpty())
                    return 1;
                // Only the file name is kept, so inputs of the same name from different folders
                // share one output path.
                SaveImage(args[2] + QLatin1Char('/') + QFileInfo(file).fileName(), boxes[0], 85, ImageFormatJpeg,
                          OpaqueWhite);
            }
            // Milliseconds for loading, fitting and saving all files together, then the peak
            // memory.
            std::printf("%lld %ld\n", timer.elapsed(), peakKilobytes());
            return 0;
        }
        if (mode == QLatin1String("info")) {
            qint64 pixels = 0;
            for (const QString& file : args.mid(2)) {
                TImageFileInfo info;
                if (!GetImageFileInfo(file, info, true))
                    return 1;
                // Widened before multiplying, since 50000 x 50000 already exceeds an int.
                pixels += qint64(info.Width) * info.Height;
            }
            std::printf("%lld\n", pixels);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Also reached when make or copies gets the wrong number of arguments.
    std::fprintf(stderr, "bench_pictures: bad arguments\n");
    return 2;
}
