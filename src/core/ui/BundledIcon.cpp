#include "BundledIcon.h"

#include "Globals.h"
#include "SpecialFolders.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>

#include <utility>

namespace {
// The shipped icons' dark outline and light fills, and what replaces them on
// a dark ground: a light outline over darker fills.
const std::pair<QByteArray, QByteArray> kOnDark[] = {
    {QByteArrayLiteral("\"#2f5d8a\""), QByteArrayLiteral("\"#a8cdf0\"")},
    {QByteArrayLiteral("\"#cfe0f0\""), QByteArrayLiteral("\"#2d4a66\"")},
    {QByteArrayLiteral("\"#fff\""), QByteArrayLiteral("\"#4d5863\"")},
};
}

QIcon BundledIcon(const QString& name, const QPalette& palette)
{
    // Windows made before the program's folders are set (tests, early start-up)
    // find the icons all the same.
    const QString folder = !ProgramFolder.isEmpty() ? ProgramFolder : InstallationFolder() + QLatin1Char('/');
    const QString file = folder + QStringLiteral("Icons/") + name + QStringLiteral(".svg");
    if (!QFile::exists(file))
        return {};
    if (palette.color(QPalette::Window).lightness() >= 128)
        return QIcon(file);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QIcon(file);
    QByteArray svg = in.readAll();
    for (const auto& [light, dark] : kOnDark)
        svg.replace(light, dark);
    // Drawn at the sizes toolbars use, up to three times the largest, so that
    // no scale factor up-scales a picture.
    QIcon icon;
    for (int size : {16, 20, 24, 32, 40, 48, 60, 72, 96}) {
        QBuffer buffer(&svg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "svg");
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        if (image.isNull())
            return QIcon(file);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
