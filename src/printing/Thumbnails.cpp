#include "Thumbnails.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>

QSize FitSizeInto(const QSize& source, const QSize& box)
{
    if (source.isEmpty() || box.isEmpty())
        return source;
    if (source.width() <= box.width() && source.height() <= box.height())
        return source;
    const double scale = std::min(double(box.width()) / source.width(), double(box.height()) / source.height());
    return QSize(std::max(1, int(std::lround(source.width() * scale))),
                 std::max(1, int(std::lround(source.height() * scale))));
}

void SharpenImage(QImage& image, int level)
{
    level = std::clamp(level, 1, 10);
    if (image.width() < 3 || image.height() < 3)
        return;
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage out = source;
    const double amount = level / 10.0;
    for (int y = 1; y < source.height() - 1; ++y) {
        const auto* up = reinterpret_cast<const QRgb*>(source.constScanLine(y - 1));
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        const auto* down = reinterpret_cast<const QRgb*>(source.constScanLine(y + 1));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 1; x < source.width() - 1; ++x) {
            auto channel = [&](int (*get)(QRgb)) {
                const double centre = get(row[x]);
                const double blur = (get(up[x]) + get(down[x]) + get(row[x - 1]) + get(row[x + 1])) / 4.0;
                return std::clamp(int(std::lround(centre + amount * (centre - blur))), 0, 255);
            };
            dst[x] = qRgba(channel(qRed), channel(qGreen), channel(qBlue), qAlpha(row[x]));
        }
    }
    image = out.convertToFormat(image.format());
}

bool LoadBitmapFitted(QImage& Bitmap, const QString& FileName)
{
    if (!QFileInfo(FileName).isFile())
        return false;
    QImageReader reader(FileName);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        return false;
    const QSize fitted = FitSizeInto(picture.size(), Bitmap.size());
    QImage result = fitted == picture.size() ? picture : picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (fitted != picture.size())
        SharpenImage(result, 3);
    Bitmap = result.convertToFormat(QImage::Format_ARGB32);
    return true;
}

QImage LoadFittedThumbnail(const QString& fileName, const QSize& box)
{
    if (!QFileInfo(fileName).isFile())
        return {};
    QImageReader reader(fileName);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    const QSize fitted = FitSizeInto(size, box);
    // Decode near the box (JPEG decodes at a reduced scale), then resample.
    if (fitted != size && !(reader.transformation() & QImageIOHandler::TransformationRotate90))
        reader.setScaledSize(fitted);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != fitted)
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (fitted != size)
        SharpenImage(image, 10);
    return image;
}
