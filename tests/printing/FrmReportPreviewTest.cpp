/*
 * Exercises a report preview window, the saving and restoring of a table view's column layout, and
 * the loading of pictures into a label. The preview cases share one builder of three-page reports
 * and drive the window through its own calls, key events and child widgets. The layout case sends
 * a layout through a file into a view and reads it back. The order of steps matters throughout,
 * because many checks depend on the page, setting or picture left by the step before.
 */
#include <gtest/gtest.h>

#include "FrmReportPreview.h"
#include "GridLayoutFiles.h"
#include "ReportEngine.h"
#include "TestEnv.h"
#include "ThumbnailLoader.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QFile>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>

namespace {
// Page and item sizes are in millimetres, which is why the zoom test below converts with 25.4 mm
// per inch.
ReportPages threePages()
{
    ReportPages pages;
    pages.pageSize = QSizeF(210, 297);
    for (int i = 0; i < 3; ++i) {
        ReportPage page;
        ReportDrawItem item;
        item.text = QStringLiteral("Page text %1").arg(i);
        item.rect = QRectF(10, 10, 100, 10);
        page.items.push_back(item);
        pages.pages.push_back(page);
    }
    return pages;
}
} // namespace

TEST(FrmReportPreview, NavigatesZoomsAndPrints)
{
    const ReportPages pages = threePages();
    int prints = 0;
    // Captured by reference, so changing it between two print calls changes the callback's next
    // answer.
    bool accept = false;
    TFormReportPreview preview(pages, [&] {
        ++prints;
        return accept;
    });
    EXPECT_EQ(preview.pageCount(), 3);
    EXPECT_EQ(preview.pageIndex(), 0);
    // Out-of-range requests clamp to the nearest page: with three pages, 5 gives index 2 and -1
    // gives 0.
    preview.showPage(5);
    EXPECT_EQ(preview.pageIndex(), 2);
    preview.showPage(-1);
    EXPECT_EQ(preview.pageIndex(), 0);
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(&preview, &pageDown);
    EXPECT_EQ(preview.pageIndex(), 1);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&preview, &end);
    EXPECT_EQ(preview.pageIndex(), 2);
    preview.setZoom(200);
    // Zoom is a percentage of the screen's logical DPI: at 96 DPI, 200 gives 192 and 50 gives 48.
    EXPECT_NEAR(preview.shownDpi(), preview.logicalDpiX() * 2.0, 0.01);
    preview.setZoom(50);
    EXPECT_NEAR(preview.shownDpi(), preview.logicalDpiX() * 0.5, 0.01);

    preview.printReport();   // cancelled in the print dialog
    EXPECT_FALSE(preview.printed());
    accept = true;
    preview.printReport();
    EXPECT_TRUE(preview.printed());
    // The cancelled attempt counts too, which shows that the callback ran both times and its
    // result alone decided printed().
    EXPECT_EQ(prints, 2);
}

TEST(GridLayoutFiles, ApplyAndReadBackAView)
{
    QStandardItemModel model(2, 3);
    const QStringList fields{QStringLiteral("PropertyID"), QStringLiteral("Caption"), QStringLiteral("Price")};
    for (int i = 0; i < 3; ++i) {
        model.setHeaderData(i, Qt::Horizontal, QStringLiteral("Label %1").arg(i));
        // Layout columns are matched by this field name; the visible captions "Label 0" to "Label
        // 2" match none of them.
        model.setHeaderData(i, Qt::Horizontal, fields[i], Qt::UserRole);
    }
    QTableView view;
    view.setModel(&model);
    GridLayout layout;
    // Price comes first with sort value 2, which shows up below as a descending sort indicator.
    // "Gone" has no column in the model, so applying the layout must skip it.
    layout.columns = {{QStringLiteral("Price"), true, 90, 0, 2},
                      {QStringLiteral("PropertyID"), false, 50, 1, 0},
                      {QStringLiteral("Caption"), true, 210, 2, 0},
                      {QStringLiteral("Gone"), true, 10, 3, 0}};
    layout.filter = QStringLiteral("Promote = 1");
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/default.vpgrid");
    WriteGridLayoutFile(file, layout, true);
    ResetGridLayout(file, &view);
    QHeaderView* header = view.horizontalHeader();
    EXPECT_EQ(header->visualIndex(2), 0);
    // A hidden column still keeps its place in the order.
    EXPECT_EQ(header->visualIndex(0), 1);
    EXPECT_TRUE(header->isSectionHidden(0));
    EXPECT_EQ(header->sectionSize(1), 210);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(view.property("gridFilter").toString(), QStringLiteral("Promote = 1"));
    const GridLayout back = GridLayoutOfView(&view);
    // Columns are read back in model order, not visual order, so Price, shown first, is at index
    // 2. The assertion stops the test before a short list could be indexed.
    ASSERT_EQ(back.columns.size(), 3);
    EXPECT_EQ(back.columns[2], layout.columns[0]);
    EXPECT_EQ(back.columns[1].width, 210);
    EXPECT_FALSE(back.columns[0].visible);
}

TEST(ThumbnailLoader, FitsPicturesAndIgnoresOtherFiles)
{
    const QString dir = TestEnv::makeTempDir();
    QImage photo(300, 600, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    ASSERT_TRUE(photo.save(dir + QStringLiteral("/tall.jpg")));
    QFile text(dir + QStringLiteral("/text.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    // Closing flushes the bytes to disk before the loader reads the file.
    text.close();
    QLabel label;
    label.resize(100, 100);
    LoadThumbnail(&label, dir + QStringLiteral("/tall.jpg"));
    // The aspect ratio is kept: 300x600 scaled by 1/6 fills the height of 100 and leaves a width
    // of 50.
    EXPECT_EQ(label.pixmap().size(), QSize(50, 100));
    LoadThumbnail(&label, text.fileName());
    LoadThumbnail(&label, dir + QStringLiteral("/none.jpg"));
    // Neither the undecodable file nor the absent one replaces the picture already shown.
    EXPECT_EQ(label.pixmap().size(), QSize(50, 100));
}

// The preview opens at "Page Width" and its first painting already fills the
// pane's width, not a thumbnail worked out before the window was laid out.
TEST(FrmReportPreview, TheFirstPaintingUsesTheZoomItNames)
{
    const ReportPages pages = threePages();
    // 0 is page width and is left at the window's default; -1 fits the whole page and is set
    // before showing.
    for (int zoom : {0, -1}) {
        SCOPED_TRACE(zoom);
        TFormReportPreview preview(pages, [] { return false; });
        auto* box = preview.findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentText(), QStringLiteral("Page Width"));
        if (zoom != 0)
            preview.setZoom(zoom);
        preview.show();
        // Runs the pending layout and paint events, so the sizes read below are the final ones.
        QApplication::processEvents();
        auto* scroll = preview.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // The page leaves 24 pixels of the viewport free in each direction.
        const QSize room = scroll->viewport()->size() - QSize(24, 24);
        ASSERT_GT(room.width(), 300) << "the window is laid out";
        const auto* view = qobject_cast<QLabel*>(scroll->widget());
        ASSERT_NE(view, nullptr);
        const QPixmap shown = view->pixmap();
        ASSERT_FALSE(shown.isNull());
        // The DPI at which 210 mm spans the room: 420 pixels give 50.8. Whole-page zoom takes the
        // smaller of the width and height results, so both sides fit.
        const double expectedDpi = zoom == 0 ? room.width() * 25.4 / 210
                                             : std::min(room.width() * 25.4 / 210, room.height() * 25.4 / 297);
        EXPECT_NEAR(preview.shownDpi(), expectedDpi, 0.01);
        if (zoom == 0)
            EXPECT_NEAR(shown.width(), room.width(), 2);
        else
            EXPECT_TRUE(std::abs(shown.width() - room.width()) <= 2 || std::abs(shown.height() - room.height()) <= 2);
        // What the pane paints is that page, at that size.
        const QImage painted = scroll->viewport()->grab().toImage();
        // Counts near-white pixels along one row. A page 400 pixels wide needs at least 360, so a
        // smaller picture fails while a few dark pixels are tolerated.
        int white = 0;
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb p = painted.pixel(x, 40);
            white += qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250;
        }
        EXPECT_GE(white, shown.width() * 9 / 10) << "of " << painted.width() << " pixels";
        preview.close();
    }
}
