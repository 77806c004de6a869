#include "BuiltInIconStyle.h"

#include <QApplication>
#include <QColorSpace>
#include <QFile>
#include <QtEndian>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyleOption>
#include <initializer_list>
#include <png.h>

namespace {

// One of Qt's own pictures decoded by libpng: even told the format,
// QImageReader first reads the description of every image-format plugin
// (some ten files) to learn whether one of them claims PNG.
QImage readPng(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray bytes = file.readAll();
    // The colour space as Qt's reader gives it: sRGB when the file says so,
    // none when it says nothing. Other colour information is left to Qt.
    bool sRgb = false;
    for (qsizetype at = 8; at + 8 <= bytes.size();) {
        const auto* chunk = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const QByteArrayView type(bytes.constData() + at + 4, 4);
        if (type == "IDAT")
            break;
        if (type == "iCCP" || type == "gAMA" || type == "cHRM")
            return QImage();
        sRgb = sRgb || type == "sRGB";
        at += 12 + qsizetype(qFromBigEndian<quint32>(chunk));
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), size_t(bytes.size())))
        return QImage();
    // Non-premultiplied 0xAARRGGBB words, as Qt's reader gives them.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull()
        || !png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
        png_image_free(&png);
        return QImage();
    }
    if (sRgb)
        image.setColorSpace(QColorSpace::SRgb);
    return image;
}

// The icon made of Qt's own pictures of these names; null when one is
// missing or unreadable here (another Qt), so that the style's own path is taken.
QIcon pngIcon(const char* const* names)
{
    QIcon icon;
    for (; *names; ++names) {
        const QImage image = readPng(QStringLiteral(":/qt-project.org/styles/commonstyle/images/") + QLatin1String(*names));
        if (image.isNull())
            return QIcon();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

BuiltInIconStyle::BuiltInIconStyle(QStyle* base) : QProxyStyle(base) {}

QIcon BuiltInIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                     const QWidget* widget) const
{
    // An icon theme that has its own picture for the icon gives it (under
    // the names the style looks for); any other theme, as the fallback one a
    // plain X session names, leaves the style to read these same files.
    const auto themeHas = [](std::initializer_list<const char*> names) {
        if (QIcon::themeName().isEmpty())
            return false;
        for (const char* name : names)
            if (QIcon::hasThemeIcon(QLatin1String(name)))
                return true;
        return false;
    };
    const bool fromTheme = standardIcon == SP_LineEditClearButton
                               ? themeHas({"edit-clear-locationbar-rtl", "edit-clear-locationbar-ltr", "edit-clear"})
                           : standardIcon == SP_ArrowDown ? themeHas({"go-down"})
                                                          : false;
    if (!fromTheme) {
        static const char* const horizontal[] = {"toolbar-ext-h-8.png", "toolbar-ext-h-16.png", "toolbar-ext-h-32.png",
                                                 nullptr};
        static const char* const horizontalRtl[] = {"toolbar-ext-h-rtl-8.png", "toolbar-ext-h-rtl-16.png",
                                                    "toolbar-ext-h-rtl-32.png", nullptr};
        static const char* const vertical[] = {"toolbar-ext-v-5.png", "toolbar-ext-v-10.png", "toolbar-ext-v-20.png",
                                               nullptr};
        static const char* const clear[] = {"cleartext-16.png", nullptr};
        static const char* const down[] = {"down-16.png", "down-32.png", "down-128.png", nullptr};
        const bool rtl = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        const char* const* names = standardIcon == SP_ToolBarHorizontalExtensionButton ? (rtl ? horizontalRtl : horizontal)
                                   : standardIcon == SP_ToolBarVerticalExtensionButton ? vertical
                                   : standardIcon == SP_LineEditClearButton             ? clear
                                   : standardIcon == SP_ArrowDown                       ? down
                                                                                        : nullptr;
        if (names) {
            // Every line edit and tool bar asks: each picture is read once.
            auto known = icons_.constFind(names);
            if (known == icons_.cend())
                known = icons_.insert(names, pngIcon(names));
            if (!known->isNull())
                return *known;
        }
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void InstallBuiltInIconStyle()
{
    if (qobject_cast<BuiltInIconStyle*>(QApplication::style()))
        return;
    // The proxy takes the current style over; the application, the proxy.
    QApplication::setStyle(new BuiltInIconStyle(QApplication::style()));
}

const QStyle* BaseStyleOf(const QStyle* style)
{
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
        style = proxy->baseStyle();
    return style;
}
