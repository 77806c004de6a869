// The program's style: the built-in icons of tool bars, menu bars and line
// edits are the style's own, and windows with those read no picture through
// an image-format plugin.
#include "BuiltInIconStyle.h"
#include "TestChild.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Set only for the child process, where it tells the window test to build the window instead of
// starting children. Its value is the icon theme to use, or "-" for none.
constexpr const char* kChild = "VORN_BUILT_IN_ICON_STYLE_CHILD";

} // namespace

TEST(BuiltInIconStyle, TheIconsAreTheStylesOwnPixelForPixel)
{
    // Called twice on purpose: the second call must not wrap the style in another layer. If it
    // did, the base style checked below would itself be a proxy style.
    InstallBuiltInIconStyle();
    InstallBuiltInIconStyle();
    auto* style = qobject_cast<BuiltInIconStyle*>(QApplication::style());
    ASSERT_TRUE(style);
    EXPECT_FALSE(qobject_cast<QProxyStyle*>(style->baseStyle())) << "installed twice";
    EXPECT_EQ(BaseStyleOf(style), style->baseStyle());
    // A second, unwrapped instance of the same base style serves as the reference. The factory
    // hands over ownership, hence the unique_ptr.
    std::unique_ptr<QStyle> plain(QStyleFactory::create(style->baseStyle()->name()));
    ASSERT_TRUE(plain);
    QStyleOption rtl;
    rtl.direction = Qt::RightToLeft;
    QStyleOption ltr;
    ltr.direction = Qt::LeftToRight;
    struct Case {
        QStyle::StandardPixmap which;
        const QStyleOption* option;
    };
    // The option carries the layout direction, which matters for the horizontal extension button;
    // the other icons are asked for without one.
    for (const Case& c : {Case{QStyle::SP_ToolBarHorizontalExtensionButton, &ltr},
                          Case{QStyle::SP_ToolBarHorizontalExtensionButton, &rtl},
                          Case{QStyle::SP_ToolBarVerticalExtensionButton, nullptr},
                          Case{QStyle::SP_LineEditClearButton, nullptr}, Case{QStyle::SP_ArrowDown, nullptr},
                          Case{QStyle::SP_DialogOkButton, nullptr}}) {
        const QIcon ours = style->standardIcon(c.which, c.option);
        const QIcon theirs = plain->standardIcon(c.which, c.option);
        ASSERT_FALSE(ours.isNull()) << c.which;
        // The sizes are compared as well as the pixels, because QIcon::pixmap may return less than
        // was asked for and a missing large size could go unnoticed. At ratio 2 a side of 32 asks
        // for 64 device pixels.
        EXPECT_EQ(ours.availableSizes(), theirs.availableSizes()) << c.which;
        for (const qreal ratio : {1.0, 2.0})
            for (const int side : {8, 16, 32})
                for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
                    EXPECT_EQ(ours.pixmap(QSize(side, side), ratio, mode).toImage(),
                              theirs.pixmap(QSize(side, side), ratio, mode).toImage())
                        << c.which << " at " << side << "@" << ratio << " mode " << mode;
    }
    // The two directions are different pictures.
    EXPECT_NE(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &ltr).pixmap(16).toImage(),
              style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rtl).pixmap(16).toImage());
}

// In a process of its own: another case may already have read a picture.
TEST(BuiltInIconStyle, AWindowWithBarsTooNarrowForThemAndClearButtonsLoadsNoImagePlugin)
{
    // The parent's half: it runs this same test by name in a child, once for each theme, and
    // judges it by its report. The child finds the variable set and goes straight on to the
    // window.
    if (!qEnvironmentVariableIsSet(kChild)) {
        // Without an icon theme (as here), and with the fallback theme a plain
        // X session names, which has none of these icons.
        for (const char* theme : {"", "hicolor"}) {
            SCOPED_TRACE(theme);
            const TestChild::Result child =
                TestChild::run({.test = QStringLiteral("BuiltInIconStyle.AWindowWithBarsTooNarrowForThemAndClearButtonsLoadsNoImagePlugin"),
                                .environment = {{kChild, *theme ? QString::fromLatin1(theme) : QStringLiteral("-")}},
                                .timeoutMs = 120000});
            ASSERT_TRUE(child.ended);
            EXPECT_EQ(child.exitCode, 0) << child.report();
            // Checked besides the exit code, since a test run whose filter matches nothing can
            // also end with 0.
            EXPECT_TRUE(child.passedOne()) << child.report();
        }
        return;
    }
    // Qt reports every plugin folder it reads the descriptions of.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.core.plugin.factoryloader.debug=true"));
    // Static because the handler must convert to a plain function pointer, so its lambda cannot
    // capture anything.
    static QStringList scanned;
    // Installed before the style and the window exist, so that a scan made by either is caught.
    // While it is in place, Qt's other messages are dropped.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (qstrcmp(context.category, "qt.core.plugin.factoryloader") == 0 && message.contains(QLatin1String("/imageformats")))
            scanned << message;
    });
    const QString theme = qEnvironmentVariable(kChild);
    if (theme != QLatin1String("-")) {
        QIcon::setThemeName(theme);
        // If the theme had these icons, they could come from it and the built-in ones would not be
        // put to the test.
        ASSERT_FALSE(QIcon::hasThemeIcon(QStringLiteral("go-down")));
        ASSERT_FALSE(QIcon::hasThemeIcon(QStringLiteral("edit-clear")));
    }
    InstallBuiltInIconStyle();
    QMainWindow window;
    // Twelve menus and twenty commands are too wide for the 300 pixels set below, and thirty side
    // commands too tall for 200, so the bars need their extension buttons.
    for (int i = 0; i < 12; ++i)
        window.menuBar()->addMenu(QStringLiteral("Menu %1").arg(i));
    QToolBar* bar = window.addToolBar(QStringLiteral("Commands"));
    for (int i = 0; i < 20; ++i)
        bar->addAction(QStringLiteral("Command %1").arg(i));
    auto* side = new QToolBar(QStringLiteral("Side"));
    window.addToolBar(Qt::LeftToolBarArea, side);
    for (int i = 0; i < 30; ++i)
        side->addAction(QStringLiteral("S%1").arg(i));
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* filter = new QLineEdit(QStringLiteral("text to clear"));
    filter->setClearButtonEnabled(true);
    layout->addWidget(filter);
    window.setCentralWidget(central);
    window.resize(300, 200);
    window.show();
    // Showing the window and handling its events lays out the bars; grab() then paints everything,
    // so the icons are really drawn before the checks.
    QApplication::processEvents();
    ASSERT_FALSE(window.grab().toImage().isNull());

    for (QToolBar* b : {bar, side}) {
        // Qt's own object name for the button, as is the clear action's name further down. Neither
        // is public interface, so a Qt release that renames them fails the ASSERT.
        auto* extension = b->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_TRUE(extension);
        EXPECT_TRUE(extension->isVisible()) << "the commands fit: no extension button to see";
        EXPECT_FALSE(extension->icon().availableSizes().isEmpty()) << "the extension button has no picture";
    }
    auto* clear = filter->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->icon().availableSizes().isEmpty()) << "the clear button has no picture";
    // The grids' filter row shows this arrow.
    EXPECT_FALSE(window.style()->standardIcon(QStyle::SP_ArrowDown).availableSizes().isEmpty());

    // Linux lists here each file mapped into the process, so a loaded plugin library shows up by
    // its path. This covers loading; the collected messages cover folders that were merely
    // scanned.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/imageformats/")) << "an image-format plugin was loaded";
    // Puts Qt's default handler back once the window work is over.
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(scanned.isEmpty()) << "the image-format plugins were looked at: " << qPrintable(scanned.join(u'\n'));
}

// Sharing is judged by QIcon::cacheKey: copies of one icon have the same key, while an icon built
// anew gets another, even with equal pixels.
TEST(BuiltInIconStyle, EachIconIsReadOnceAndSharedByEveryWidgetThatAsks)
{
    InstallBuiltInIconStyle();
    QStyle* style = QApplication::style();
    QStyleOption rtl;
    rtl.direction = Qt::RightToLeft;
    for (const QStyle::StandardPixmap which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
                                               QStyle::SP_LineEditClearButton, QStyle::SP_ArrowDown}) {
        const QIcon first = style->standardIcon(which);
        ASSERT_FALSE(first.availableSizes().isEmpty()) << which;
        // A second request must return the icon already made, not build one again.
        EXPECT_EQ(style->standardIcon(which).cacheKey(), first.cacheKey()) << which;
    }
    // The other direction is its own picture, kept apart.
    const QIcon ltrIcon = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    // Asked for with and without the right-to-left option, the button gives two icons. Each must
    // be kept under its own direction, or one would be shown in place of the other.
    const QIcon rtlIcon = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rtl);
    EXPECT_NE(rtlIcon.cacheKey(), ltrIcon.cacheKey());
    // The right-to-left icon is also made just once.
    EXPECT_EQ(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &rtl).cacheKey(), rtlIcon.cacheKey());
    // Line edits with clear buttons share the one icon.
    QLineEdit a, b;
    // Enabling the button is what creates the action looked up below, and with it the request to
    // the style for its icon.
    a.setClearButtonEnabled(true);
    b.setClearButtonEnabled(true);
    auto* clearA = a.findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    auto* clearB = b.findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    ASSERT_TRUE(clearA && clearB);
    // Equal keys across two separate widgets show that the icon is kept by the style and not by
    // the line edit.
    EXPECT_EQ(clearA->icon().cacheKey(), clearB->icon().cacheKey());
}
