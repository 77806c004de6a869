// Tool bars and menu bars under the program's style: their extension button
// has an icon drawn at every pixel ratio, and making them reads no picture,
// so no image-format plugin is loaded.
#include "ExtensionButtonStyle.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Pixels of an icon that are drawn (mostly opaque).
int inkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

// Pixels of a widget's picture that stand out from its button colour as text does.
int textLikePixels(const QImage& image)
{
    const QColor button = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAbs(qGray(image.pixel(x, y)) - qGray(button.rgb())) > 80;
    return n;
}

constexpr const char* kChild = "VORN_EXTENSION_STYLE_CHILD";

} // namespace

TEST(ExtensionButtonStyle, ExtensionIconsAreDrawnAtEveryRatioAndOnlyThoseChange)
{
    InstallExtensionButtonStyle();
    InstallExtensionButtonStyle();
    auto* style = qobject_cast<ExtensionButtonStyle*>(QApplication::style());
    ASSERT_TRUE(style);
    EXPECT_FALSE(qobject_cast<QProxyStyle*>(style->baseStyle())) << "installed twice";
    EXPECT_EQ(BaseStyleOf(style), style->baseStyle());
    for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QIcon icon = style->standardIcon(which);
        ASSERT_FALSE(icon.isNull());
        for (const qreal ratio : {1.0, 2.0}) {
            for (const int side : {8, 16, 32}) {
                const QImage picture = icon.pixmap(QSize(side, side), ratio).toImage();
                EXPECT_EQ(picture.size(), QSize(side, side) * ratio);
                // Two strokes of about a tenth of the side, each some two fifths long.
                const int ink = inkPixels(picture);
                EXPECT_GT(ink, side * ratio * side * ratio / 40) << which << " " << side << "@" << ratio;
                EXPECT_LT(ink, side * ratio * side * ratio / 3) << which << " " << side << "@" << ratio;
            }
        }
        // Disabled, it is drawn in the disabled text colour.
        EXPECT_NE(icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage(), icon.pixmap(QSize(16, 16)).toImage());
    }
    // The horizontal one points the way the text runs: mirrored for right to left.
    QStyleOption rtl;
    rtl.direction = Qt::RightToLeft;
    const QImage right = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16).toImage();
    const QImage left = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rtl).pixmap(16).toImage();
    EXPECT_NE(left, right);
    const QImage mirrored = left.mirrored(true, false);
    ASSERT_EQ(mirrored.size(), right.size());
    int differ = 0;
    for (int y = 0; y < right.height(); ++y)
        for (int x = 0; x < right.width(); ++x)
            differ += qAbs(qAlpha(mirrored.pixel(x, y)) - qAlpha(right.pixel(x, y))) > 64;
    EXPECT_LE(differ, 2) << "the right-to-left icon is not the mirror image";
    // Every other icon is the style's own.
    std::unique_ptr<QStyle> plain(QStyleFactory::create(style->baseStyle()->name()));
    ASSERT_TRUE(plain);
    EXPECT_EQ(style->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage(),
              plain->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage());
}

// In a process of its own: another case may already have read a picture.
TEST(ExtensionButtonStyle, AWindowWithBarsTooNarrowForThemLoadsNoImagePlugin)
{
    if (!qEnvironmentVariableIsSet(kChild)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChild, "1");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=ExtensionButtonStyle.AWindowWithBarsTooNarrowForThemLoadsNoImagePlugin"});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << output.right(3000).toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(3000).toStdString();
        return;
    }
    InstallExtensionButtonStyle();
    QMainWindow window;
    for (int i = 0; i < 12; ++i)
        window.menuBar()->addMenu(QStringLiteral("Menu %1").arg(i));
    QToolBar* bar = window.addToolBar(QStringLiteral("Commands"));
    for (int i = 0; i < 20; ++i)
        bar->addAction(QStringLiteral("Command %1").arg(i));
    window.resize(300, 200);
    window.show();
    QApplication::processEvents();
    const QImage shown = window.grab().toImage();
    ASSERT_FALSE(shown.isNull());

    auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_TRUE(extension);
    EXPECT_TRUE(extension->isVisible()) << "the commands fit: no extension button to see";
    EXPECT_GT(textLikePixels(extension->grab().toImage()), 4) << "the extension button shows no icon";

    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("/imageformats/")) << "an image-format plugin was loaded";
}
