// ZipFolder against "zip -7 -r" on a folder of 2,000 JPEG pictures, in one run.
// Usage: bench_zipfolder [count]
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

#include "QvUtils.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = app.arguments().value(1, QStringLiteral("2000")).toInt();
    QTemporaryDir dir;
    const QString pictures = dir.path() + QStringLiteral("/pictures");
    QDir().mkpath(pictures);
    // Photographs of about 100 KB: noisy gradients, encoded once and varied per file.
    QRandomGenerator rng(7);
    for (int i = 0; i < count; ++i) {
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

    QElapsedTimer t;
    t.start();
    QProcess zip;
    zip.setWorkingDirectory(pictures);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-7"), QStringLiteral("-r"),
                                      dir.path() + QStringLiteral("/ref.zip"), QStringLiteral(".")});
    zip.waitForFinished(-1);
    const double refSecs = t.nsecsElapsed() / 1e9;

    t.restart();
    ZipFolder(dir.path() + QStringLiteral("/ours.zip"), pictures);
    const double ourSecs = t.nsecsElapsed() / 1e9;

    printf("pictures         %d\n", count);
    printf("zip -7 -r        %.3f s  %lld bytes\n", refSecs, QFileInfo(dir.path() + QStringLiteral("/ref.zip")).size());
    printf("ZipFolder        %.3f s  %lld bytes\n", ourSecs, QFileInfo(dir.path() + QStringLiteral("/ours.zip")).size());
    printf("time ratio       %.2f (ZipFolder / zip, goal <= 1.2)\n", ourSecs / refSecs);
    printf("RESULT\tzip folder\t%d pictures\t%.3f s\tzip -7 -r %.3f s\t%.2f\t<= 1.2\t-\n", count, ourSecs, refSecs, ourSecs / refSecs);
    return 0;
}
