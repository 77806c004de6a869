// Toolbar pictures: every button of the grid's bottom toolbar has one, sharp
// at twice the scale, and a command shows the same picture in the enquiries
// window as in the main window.
#include "ProgramFixture.h"

#include "FrmEnquiries.h"
#include "FrmMain.h"
#include "FrmPropertiesGridView.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QToolBar>
#include <QToolButton>

namespace {

using ToolbarIcons = ProgramFixture;

// Drawn from vectors (no fixed sizes) or with a picture at least twice size.
bool sharpAtTwice(const QIcon& icon, QSize size)
{
    // An icon with no listed sizes counts as sharp, since vector icons report none. Otherwise one
    // size must reach double in both directions: a 16 by 16 button needs at least 32 by 32.
    const QList<QSize> sizes = icon.availableSizes();
    bool sharp = sizes.isEmpty();
    for (const QSize& s : sizes)
        sharp = sharp || (s.width() >= 2 * size.width() && s.height() >= 2 * size.height());
    return sharp;
}

QImage picture(const QIcon& icon, int size)
{
    // The ratio 2.0 asks for twice the pixels, so size 32 can yield 64 by 64. One common format
    // lets images be compared by their pixels, whatever format each icon was drawn in.
    return icon.pixmap(QSize(size, size), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST_F(ToolbarIcons, EveryGridToolbarButtonHasItsOwnSharpPicture)
{
    // Triggering the command brings up the grid view, which is then looked up among the main
    // window's children.
    FormMain->action(QStringLiteral("ActionViewPropertyGrid"))->trigger();
    QCoreApplication::processEvents();
    auto* grid = FormMain->findChild<TFormPropertiesGridView*>();
    ASSERT_TRUE(grid);
    QToolBar* bar = grid->findChild<QToolBar*>(QStringLiteral("TBXToolbarGrid"));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->isVisible());
    QStringList captions;
    QList<QImage> pictures;
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        // Hidden or captionless buttons are left out, such as the one Qt adds for tools that do
        // not fit.
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        const QString caption = button->text();
        captions << caption;
        const QIcon icon = button->icon();
        EXPECT_FALSE(icon.isNull()) << caption.toStdString() << " has no picture";
        // The missing picture is already reported; going on would measure and compare an empty
        // image.
        if (icon.isNull())
            continue;
        EXPECT_TRUE(sharpAtTwice(icon, bar->iconSize())) << caption.toStdString();
        const QImage drawn = picture(icon, bar->iconSize().width());
        // Compares pixels, so two separate icon files with the same drawing also count as shared.
        EXPECT_FALSE(pictures.contains(drawn)) << caption.toStdString() << " shares its picture with another button";
        pictures << drawn;
    }
    for (const char* caption : {"Create", "Hide", "Select", "Hotlist", "Match", "Print"})
        EXPECT_TRUE(captions.contains(QLatin1String(caption))) << caption << " in " << captions.join(QLatin1Char(' ')).toStdString();
    // The record view's toolbar is drawn at the same size.
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    QCoreApplication::processEvents();
    QToolBar* records = FormMain->findChild<QToolBar*>(QStringLiteral("TBXToolbarRecords"));
    ASSERT_TRUE(records);
    EXPECT_EQ(bar->iconSize(), records->iconSize());
}

TEST_F(ToolbarIcons, EnquiriesWindowShowsTheMainWindowsPictureForTheSameCommand)
{
    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    // Waits until the window is really visible before its actions are used.
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    const struct {
        const char* enquiries;
        const char* main;
    } pairs[] = {
        {"ActionShowSearchPanel", "ActionSearch"},     {"ActionEnquiryCreate", "ActionCreateNewProperty"},
        {"ActionEnquiryPrint", "ActionPrint"},         {"ActionEnquiryMatch", "ActionMatchProperty"},
        {"ActionEnquiryRespond", "ActionEmailPDF"},
    };
    QList<QImage> seen;
    for (const auto& p : pairs) {
        // Adds the command's name to failure messages from this round of the loop.
        SCOPED_TRACE(p.enquiries);
        QAction* own = FormEnquiries->action(QLatin1String(p.enquiries));
        QAction* main = FormMain->action(QLatin1String(p.main));
        ASSERT_TRUE(own && main);
        // Checked first because two empty pictures would compare equal below and pass as a match.
        ASSERT_FALSE(main->icon().isNull());
        const QImage drawn = picture(own->icon(), 32);
        EXPECT_TRUE(drawn == picture(main->icon(), 32));
        EXPECT_TRUE(sharpAtTwice(own->icon(), QSize(32, 32)));
        // Matching the main window is not enough: the commands must also differ among themselves.
        EXPECT_FALSE(seen.contains(drawn)) << "two commands look alike";
        seen << drawn;
    }
}
