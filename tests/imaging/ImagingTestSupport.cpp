#include "ImagingTestSupport.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>

namespace imagingtest {

QImage makePhoto(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_ARGB32);
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int((state >> 24) & 15) - 8;
            int r = x * 255 / std::max(1, width - 1);
            int g = y * 255 / std::max(1, height - 1);
            int b = ((x / 16 + y / 16) % 2) ? 200 : 60;
            const int dx = x - width / 3, dy = y - height / 2;
            if (dx * dx + dy * dy < (height / 5) * (height / 5)) {
                r = 240;
                g = 200;
                b = 40;
            }
            row[x] = qRgb(std::clamp(r + noise, 0, 255), std::clamp(g + noise, 0, 255), std::clamp(b + noise, 0, 255));
        }
    }
    return image;
}

QImage makeFlat(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QByteArray readAll(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeAll(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation)
{
    QByteArray tiff("II*\0", 4);
    auto u16 = [&](quint16 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xFFFF)); u16(quint16(v >> 16)); };
    u32(8);       // IFD0 offset
    u16(1);       // one entry
    u16(0x0112);  // Orientation
    u16(3);       // SHORT
    u32(1);
    u16(quint16(orientation));
    u16(0);
    u32(0);       // no next IFD
    QByteArray app("Exif\0\0", 6);
    app += tiff;
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(app.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment += app;
    QByteArray out = jpeg.left(2);
    out += segment;
    out += jpeg.mid(2);
    return out;
}

int maxChannelDiff(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int r = 0; r < x.height(); ++r) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            worst = std::max({worst, std::abs(qRed(p[c]) - qRed(q[c])), std::abs(qGreen(p[c]) - qGreen(q[c])),
                              std::abs(qBlue(p[c]) - qBlue(q[c])), std::abs(qAlpha(p[c]) - qAlpha(q[c]))});
        }
    }
    return worst;
}

QList<QByteArray> pngChunks(const QByteArray& png)
{
    QList<QByteArray> names;
    qsizetype pos = 8;
    while (pos + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        names.append(png.mid(pos + 4, 4));
        pos += 12 + qsizetype(length);
    }
    return names;
}

} // namespace imagingtest
