// ZipFolder, for bench/run-zipfolder.sh, which times it as a whole process
// against "zip -7 -r" of the same folder:
//   bench_zipfolder make <folder> <count>   count photographs of about 100 KB
//   bench_zipfolder zip <zip file> <folder> prints the seconds ZipFolder took in the process
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <cstdio>

#include "QvUtils.h"

int main(int argc, char** argv)
{
    const QStringList args = [&] {
        QStringList a;
        for (int i = 0; i < argc; ++i)
            a << QString::fromLocal8Bit(argv[i]);
        return a;
    }();
    if (args.size() == 4 && args[1] == QLatin1String("zip")) {
        QElapsedTimer t;
        t.start();
        ZipFolder(args[2], args[3]);
        std::printf("%.3f\n", t.nsecsElapsed() / 1e9);
        return 0;
    }
    if (args.size() != 4 || args[1] != QLatin1String("make")) {
        std::fprintf(stderr, "usage: bench_zipfolder make <folder> <count> | zip <zip file> <folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString pictures = args[2];
    QDir().mkpath(pictures);
    // Photographs of about 100 KB: noisy gradients, each encoded.
    QRandomGenerator rng(7);
    for (int i = 0, count = args[3].toInt(); i < count; ++i) {
        QImage img(640, 480, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const int n = int(rng.bounded(48));
                line[x] = qRgb((x + i) % 256, (y * 2 + n) % 256, (x + y + n) % 256);
            }
        }
        img.save(QStringLiteral("%1/photo%2.jpg").arg(pictures).arg(i, 4, 10, QLatin1Char('0')), "JPEG", 85);
    }
    return 0;
}
