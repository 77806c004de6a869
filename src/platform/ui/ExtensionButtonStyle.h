#pragma once
// The extension button of tool bars and menu bars (the ">>" that shows what
// does not fit) with an icon drawn here. The style's own icon is read from
// PNG files without naming their format, and reading such a file makes Qt
// open every image-format plugin first: about ten libraries, loaded by the
// first tool bar of every window. Everything else is the style's own.

#include <QProxyStyle>

class ExtensionButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Wraps the application's style (the default one when none is given).
    explicit ExtensionButtonStyle(QStyle* base = nullptr);
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// Makes the application's style an ExtensionButtonStyle over the style it
// has; call once the application object exists, before any window.
void InstallExtensionButtonStyle();
// The style under a proxy such as the one above, for code that asks which
// style paints.
const QStyle* BaseStyleOf(const QStyle* style);
