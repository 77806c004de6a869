#include "BuiltInIconStyle.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStyleOption>
#include <initializer_list>

namespace {

// The icon made of Qt's own pictures of these names, read as PNG; null
// when one is missing (another Qt), so that the style's own path is taken.
QIcon pngIcon(const char* const* names)
{
    QIcon icon;
    for (; *names; ++names) {
        QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/") + QLatin1String(*names),
                            "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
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
        QIcon icon;
        if (standardIcon == SP_ToolBarHorizontalExtensionButton)
            icon = pngIcon(rtl ? horizontalRtl : horizontal);
        else if (standardIcon == SP_ToolBarVerticalExtensionButton)
            icon = pngIcon(vertical);
        else if (standardIcon == SP_LineEditClearButton)
            icon = pngIcon(clear);
        else if (standardIcon == SP_ArrowDown)
            icon = pngIcon(down);
        if (!icon.isNull())
            return icon;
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
