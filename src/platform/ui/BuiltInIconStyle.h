#pragma once
// The application's style, with the few built-in icons every window asks
// for (the extension button of tool bars and menu bars, the clear button of
// line edits, the grids' filter arrow) decoded as the PNG files they are, once
// each. The style reads them without naming their format, and a picture read
// that way makes Qt load every image-format plugin first (about ten
// libraries) to ask each whether the file is its own. The icons are the
// style's own, pixel for pixel; everything else is the style's. An icon theme
// gives only the icons it has.

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

class BuiltInIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Wraps the application's style (the default one when none is given).
    explicit BuiltInIconStyle(QStyle* base = nullptr);
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    mutable QHash<const char* const*, QIcon> icons_;   // by the list of pictures it is made of
};

// Makes the application's style a BuiltInIconStyle over the style it has;
// call once the application object exists, before any window.
void InstallBuiltInIconStyle();
// The style under proxies such as the one above, for code that asks which
// style paints.
const QStyle* BaseStyleOf(const QStyle* style);
