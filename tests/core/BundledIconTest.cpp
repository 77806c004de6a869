#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>

#include "BundledIcon.h"
#include "Globals.h"
#include "TestEnv.h"

namespace {
// How many opaque pixels lie near colour.
int near(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}
}

// The shipped toolbar icons: sharp at twice a toolbar's 20 px, and with their
// dark outline drawn light on a dark palette.
TEST(BundledIcon, SharpAtTwiceTheSizeAndVisibleInADarkPalette)
{
    const QString saved = ProgramFolder;
    ProgramFolder = TestEnv::systemDir() + QStringLiteral("/");
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    const QColor outline(0x2f, 0x5d, 0x8a);
    for (const char* name : {"web", "enquiries", "companies", "first"}) {
        SCOPED_TRACE(name);
        const QIcon onLight = BundledIcon(QLatin1String(name), light);
        const QIcon onDark = BundledIcon(QLatin1String(name), dark);
        ASSERT_FALSE(onLight.isNull());
        ASSERT_FALSE(onDark.isNull());
        for (const QIcon& icon : {onLight, onDark}) {
            const QPixmap twice = icon.pixmap(QSize(20, 20), 2.0);
            EXPECT_GE(twice.width(), 40) << "drawn from a smaller picture";
        }
        const QImage lightImage = onLight.pixmap(QSize(40, 40)).toImage();
        const QImage darkImage = onDark.pixmap(QSize(40, 40)).toImage();
        // Only the blends at the edges come near the dark outline on the dark ground.
        EXPECT_GT(near(lightImage, outline), 20);
        EXPECT_LT(near(darkImage, outline) * 4, near(lightImage, outline));
        // The outline on the dark ground is a light one.
        EXPECT_GT(near(darkImage, QColor(0xa8, 0xcd, 0xf0)), 20);
    }
    EXPECT_TRUE(BundledIcon(QStringLiteral("no such icon"), light).isNull());
    ProgramFolder = saved;
}
