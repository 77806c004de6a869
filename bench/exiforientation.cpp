// EXIF orientation of 1,000 camera-like JPEGs of about 5 MB each, read by
// the JPEG header scan through our metadata library, for
// bench/run-exiforientation.sh, which times it as a whole process against
// `exiv2 -g Exif.Image.Orientation -Pv` given all the files in one run:
//   bench_exiforientation make <folder> <files> <megabytes>
//       IMG_0000.JPG ... turned by 0, 90, 180 and 270 degrees in turn, and
//       expected.txt, the orientation each should read as, one a line
//   bench_exiforientation read <folder>
//       the seconds the reading took inside the process, then the orientation
//       of each file in name order, one a line
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "Exifrotation.h"
#include "ImageCodecs.h"

namespace {

void put16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, int(v & 0xFFFF));
    put16(b, int(v >> 16));
}

// An Exif block as cameras write it: a main directory with make, model,
// orientation and resolution, an EXIF directory with exposure data and a
// maker note of 8 KB, and a thumbnail directory with an embedded JPEG.
QByteArray cameraExif(const QByteArray& thumbnail)
{
    struct E {
        quint16 tag, format;
        quint32 count;
        QByteArray value;
    };
    auto ascii = [](quint16 tag, const QByteArray& s) { return E{tag, 2, quint32(s.size() + 1), s + '\0'}; };
    auto shortv = [](quint16 tag, int v) { QByteArray b; put16(b, v); b.append(2, '\0'); return E{tag, 3, 1, b}; };
    auto longv = [](quint16 tag, quint32 v) { QByteArray b; put32(b, v); return E{tag, 4, 1, b}; };
    auto rational = [](quint16 tag, quint32 n, quint32 d) { QByteArray b; put32(b, n); put32(b, d); return E{tag, 5, 1, b}; };
    QList<E> ifd0 = {ascii(0x010F, "Canon"), ascii(0x0110, "Canon EOS 5D Mark IV"), shortv(0x0112, 6),
                     rational(0x011A, 72, 1), rational(0x011B, 72, 1), shortv(0x0128, 2),
                     ascii(0x0132, "2024:05:06 07:08:09"), longv(0x8769, 0)};
    QList<E> exif = {rational(0x829A, 1, 250), rational(0x829D, 56, 10), shortv(0x8827, 400),
                     ascii(0x9003, "2024:05:06 07:08:09"), rational(0x920A, 35, 1),
                     E{0x927C, 7, 8192, QByteArray(8192, '\x11')}, shortv(0xA001, 1)};
    QList<E> ifd1 = {shortv(0x0103, 6), longv(0x0201, 0), longv(0x0202, quint32(thumbnail.size()))};
    auto dirSize = [](const QList<E>& d) { return 2 + 12 * int(d.size()) + 4; };
    const quint32 ifd0At = 8, exifAt = ifd0At + dirSize(ifd0), ifd1At = exifAt + dirSize(exif);
    quint32 dataAt = ifd1At + dirSize(ifd1);
    QByteArray dirs, data;
    auto write = [&](QList<E>& d, quint32 next) {
        put16(dirs, int(d.size()));
        for (E& e : d) {
            put16(dirs, e.tag);
            put16(dirs, e.format);
            put32(dirs, e.count);
            if (e.value.size() <= 4) {
                dirs += e.value.leftJustified(4, '\0');
            } else {
                put32(dirs, dataAt + quint32(data.size()));
                data += e.value;
                if (data.size() % 2)
                    data += '\0';
            }
        }
        put32(dirs, next);
    };
    ifd0.last().value.clear();
    put32(ifd0.last().value, exifAt);
    write(ifd0, ifd1At);
    write(exif, 0);
    // The thumbnail goes last, after every other value.
    int thumbPointer = dirs.size() + 2 + 12 + 8;
    write(ifd1, 0);
    QByteArray tiff = QByteArray("II\x2A\0", 4);
    put32(tiff, ifd0At);
    tiff += dirs + data;
    const quint32 thumbAt = quint32(tiff.size());
    tiff += thumbnail;
    QByteArray at;
    put32(at, thumbAt);
    tiff.replace(8 + thumbPointer, 4, at);
    return QByteArray("Exif\0\0", 6) + tiff;
}

QByteArray cameraJpeg(int megabytes)
{
    // Fine noise over gradients compresses about as badly as a sharp photograph.
    QRandomGenerator rng(5);
    const int width = 4000, height = 3000;
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(rng.bounded(48));
            line[x] = qRgb((x * 255 / width + n) & 0xFF, (y * 255 / height + n) & 0xFF, (128 + n) & 0xFF);
        }
    }
    // The lowest quality that reaches the size asked for.
    int quality = 40;
    QByteArray jpeg = imagecodecs::encodeJpeg(image, quality);
    while (jpeg.size() < qint64(megabytes) * 970'000 && quality < 100)
        jpeg = imagecodecs::encodeJpeg(image, quality = std::min(100, quality + 4));
    const QByteArray thumbnail = imagecodecs::encodeJpeg(image.scaled(160, 120), 80);
    const QByteArray exif = cameraExif(thumbnail);
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF));
    // Cameras put the Exif section first, before any JFIF section.
    return jpeg.left(2) + app1 + exif + jpeg.mid(2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 3 && a[1] == QLatin1String("read")) {
        const QDir dir(a[2]);
        const QStringList names = dir.entryList({QStringLiteral("IMG_*.JPG")}, QDir::Files, QDir::Name);
        QElapsedTimer t;
        t.start();
        std::vector<int> got(names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            imagecodecs::Header h;
            imagecodecs::readHeader(dir.filePath(names[i]), imagecodecs::Kind::Jpeg, h);
            got[i] = h.orientation;
        }
        std::printf("%.3f\n", t.nsecsElapsed() / 1e9);
        for (int o : got)
            std::printf("%d\n", o);
        return 0;
    }
    if (a.size() != 5 || a[1] != QLatin1String("make")) {
        std::fprintf(stderr, "usage: bench_exiforientation make <folder> <files> <megabytes> | read <folder>\n");
        return 2;
    }
    const int files = std::max(1, a[3].toInt());
    const QByteArray base = cameraJpeg(std::max(1, a[4].toInt()));
    QDir().mkpath(a[2]);
    QFile expected(a[2] + QStringLiteral("/expected.txt"));
    if (!expected.open(QIODevice::WriteOnly))
        return 1;
    for (int i = 0; i < files; ++i) {
        QByteArray bytes = base;
        static const int angles[] = {0, 90, 180, 270};
        WriteExifOrientation(bytes, angles[i % 4]);
        QFile f(a[2] + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
        expected.write(QByteArray::number(i % 4 == 0 ? 1 : i % 4 == 1 ? 8 : i % 4 == 2 ? 3 : 6) + '\n');
    }
    std::printf("%.1f\n", base.size() / 1e6);
    return 0;
}
