/*
 * Exercises the colour button and its drop-down palette with real widgets and simulated mouse and
 * key events. Opening the palette first asks OnDropChanging, then selects the cell of the current
 * colour; choosing an item applies it, reports OnChange and closes the palette. Colour and HTML
 * text are two views of one value, and the indicator shows the none colour when there is no
 * colour. The colour dialog is modal, so a test must queue its answer before the click or key that
 * opens it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "PromptService.h"
#include "QvColorSpeedButton.h"

namespace {
// A shown form with one button and a count of its OnChange events. The form is the button's parent
// and deletes it, so nothing is deleted here. The order of the members matters: the form must
// exist before the button is created on it.
struct Shown {
    QWidget form;
    TQVColorSpeedButton* button = new TQVColorSpeedButton(&form);
    int changes = 0;
    Shown()
    {
        form.resize(200, 100);
        button->move(20, 20);
        QObject::connect(button, &TQVColorSpeedButton::OnChange, [this] { ++changes; });
        form.show();
        // Waits for the window to appear, because focus and global positions are unreliable before
        // that. It is an EXPECT, since googletest's ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    QPoint indicatorCentre() const { return button->indicatorRect().center(); }
    // Renders the button and reads the middle of the indicator, so the drawing itself is tested
    // and not just the stored colour.
    QColor indicatorPixel() const { return button->grab().toImage().pixelColor(indicatorCentre()); }
    void clickCell(int item)
    {
        // A failed ASSERT leaves only this function; the test that called it goes on.
        ASSERT_TRUE(button->PaletteOpen());
        QTest::mouseClick(button->popup(), Qt::LeftButton, {}, button->popup()->itemRect(item).center());
    }
};

// Answers the modal colour dialog that the palette opens.
void answerColorDialog(const QColor& choose)
{
    // The timer fires inside the dialog's own event loop, while the call that opened it is still
    // waiting. By then this function has returned, so the colour is captured by value. An invalid
    // colour means cancel.
    QTimer::singleShot(0, [choose] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (choose.isValid()) {
            dialog->setCurrentColor(choose);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
}
} // namespace

TEST(QvColorSpeedButton, Defaults)
{
    TQVColorSpeedButton b;
    // A new button is black, not without a colour.
    EXPECT_TRUE(b.Color() == ColorValue::rgb(0));
    EXPECT_EQ(b.HTMLColor(), QStringLiteral("#000000"));
    EXPECT_EQ(b.size(), QSize(45, 22));
    EXPECT_EQ(b.DropDownWidth, 15);
    EXPECT_EQ(b.IndicatorBorder, ibFlat);
    EXPECT_EQ(b.DropDownArrowColor, QColor(Qt::black));
    EXPECT_FALSE(b.ShowPopupHint);
    EXPECT_TRUE(b.ShowClearColorButton);
    EXPECT_EQ(b.ButtonClearColorCaption(), QStringLiteral("&Clear"));
    EXPECT_EQ(b.ButtonOtherColorsCaption, QStringLiteral("&Other colors..."));
    EXPECT_EQ(b.HorizontalMargin, 4);
    EXPECT_EQ(b.Margin, -1);
    EXPECT_EQ(b.Layout, blGlyphLeft);
    EXPECT_TRUE(b.Transparent);
    EXPECT_EQ(b.Version(), QStringLiteral("1.0"));
    EXPECT_EQ(b.focusPolicy(), Qt::StrongFocus);
    // Until one is set, the none colour is the button background, so an empty indicator blends in
    // with the button.
    EXPECT_TRUE(b.NoneColor() == ColorValue(b.palette().color(QPalette::Button)));
    EXPECT_FALSE(b.PaletteOpen());
}

TEST(QvColorSpeedButton, ColourAndHtmlTextFollowEachOther)
{
    Shown s;
    // The text is kept as given and the colour derived from it; setting a different colour later
    // writes the text anew in hex.
    s.button->SetHTMLColor(QStringLiteral("Navy"));
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("Navy"));
    EXPECT_TRUE(s.button->Color() == ColorValue::rgb(0x000080));
    EXPECT_EQ(s.changes, 1);
    EXPECT_EQ(s.indicatorPixel(), QColor(0, 0, 128));
    s.button->SetHTMLColor(QStringLiteral("Navy"));   // unchanged: no event
    EXPECT_EQ(s.changes, 1);

    s.button->SetColor(ColorValue::rgb(0x000080));
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("Navy"));   // same colour: nothing changes
    s.button->SetColor(ColorValue::rgb(0x336699));
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("#336699"));
    EXPECT_EQ(s.changes, 2);

    // No colour twice: the text stays empty and each time the listeners hear of it.
    s.button->SetColor(ColorValue::none());
    s.button->SetColor(ColorValue::none());
    EXPECT_EQ(s.button->HTMLColor(), QString());
    // Two calls bring the count from 2 to 4. Setting none is reported even when there is no colour
    // already, unlike setting the same text or the same colour.
    EXPECT_EQ(s.changes, 4);
    // While the button has no colour, a new none colour changes what it shows, so this too counts
    // as a change.
    s.button->SetNoneColor(ColorValue::rgb(0x00FF00));
    EXPECT_EQ(s.changes, 5);
    EXPECT_EQ(s.indicatorPixel(), QColor(0, 255, 0));

    // Text that is no colour is never black: it reads as white, the text kept.
    s.button->SetHTMLColor(QStringLiteral("red;x"));
    EXPECT_TRUE(s.button->Color() == ColorValue::rgb(0xFFFFFF));
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("red;x"));
    s.button->SetHTMLColor(QStringLiteral("default"));
    EXPECT_TRUE(s.button->Color().isDefault());
}

TEST(QvColorSpeedButton, OpeningSelectsTheMatchingCellAndCanBeRefused)
{
    Shown s;
    int dropChanged = 0;
    // The handler reads this by reference, so the test can refuse the first opening and permit the
    // next.
    bool allow = false;
    QObject::connect(s.button, &TQVColorSpeedButton::OnDropChanging,
                     [&](TQVColorSpeedButton*, bool& allowed) { allowed = allow; });
    QObject::connect(s.button, &TQVColorSpeedButton::OnDropChanged, [&] { ++dropChanged; });
    s.button->SetColor(ColorValue::rgb(0xFF0000));
    // A refusal comes before anything is shown: the popup stays hidden and OnDropChanged is not
    // sent.
    s.button->SetPaletteOpen(true);
    EXPECT_FALSE(s.button->PaletteOpen());
    EXPECT_FALSE(s.button->popup()->isVisible());
    EXPECT_EQ(dropChanged, 0);

    allow = true;
    s.button->SetPaletteOpen(true);
    ASSERT_TRUE(s.button->PaletteOpen());
    EXPECT_TRUE(s.button->popup()->isVisible());
    EXPECT_EQ(dropChanged, 1);
    EXPECT_EQ(s.button->popup()->SelectedItem(), 120);
    // Below the button's lower left corner, one pixel to the left.
    // (the window system may add a frame of a pixel or two around the form)
    const QPoint corner = s.button->mapToGlobal(QPoint(-1, s.button->height()));
    EXPECT_LE((s.button->popup()->pos() - corner).manhattanLength(), 4);
    // A colour change while open moves the selection; one in no cell selects nothing.
    s.button->SetColor(ColorValue::rgb(0x123456));
    EXPECT_EQ(s.button->popup()->SelectedItem(), PaletteNothing);
    s.button->SetPaletteOpen(true);   // already open: nothing
    EXPECT_EQ(dropChanged, 1);
    s.button->SetPaletteOpen(false);
    EXPECT_FALSE(s.button->popup()->isVisible());
    // OnDropChanged reports opening and closing alike, so the count is now 2; the request to open
    // an open palette added nothing.
    EXPECT_EQ(dropChanged, 2);

    // A button destroyed with its palette open takes the palette with it.
    s.button->SetPaletteOpen(true);
    // QPointer turns null when its object is destroyed, so it can be tested after the delete
    // without touching the popup. Deleting the button also removes it from the form, which will
    // not delete it again.
    QPointer<TColorPopup> popup = s.button->popup();
    delete s.button;
    EXPECT_TRUE(popup.isNull());
}

TEST(QvColorSpeedButton, MouseOnStripOpensAndOnFaceClicks)
{
    Shown s;
    int clicks = 0;
    QObject::connect(s.button, &TQVColorSpeedButton::OnClick, [&] { ++clicks; });
    // The button is 45 wide with a drop-down strip of 15, so x = 10 lies on the face and width - 5
    // = 40 on the strip.
    QTest::mouseClick(s.button, Qt::LeftButton, {}, QPoint(10, 11));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(s.button->PaletteOpen());
    EXPECT_TRUE(s.button->hasFocus());
    // A press without a release is enough to open the palette, and it is not reported as a click.
    QTest::mousePress(s.button, Qt::LeftButton, {}, QPoint(s.button->width() - 5, 11));
    EXPECT_TRUE(s.button->PaletteOpen());
    EXPECT_EQ(clicks, 1);

    // A cell chosen with the mouse applies its colour and closes.
    s.clickCell(17);
    EXPECT_FALSE(s.button->PaletteOpen());
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("#66FF00"));
    // A press outside closes without change.
    s.button->SetPaletteOpen(true);
    // The position is relative to the popup, so (-20, -20) lies above and to the left of it.
    QTest::mousePress(s.button->popup(), Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(s.button->PaletteOpen());
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("#66FF00"));
}

TEST(QvColorSpeedButton, ClearGivesNoColourShownInTheNoneColour)
{
    Shown s;
    s.button->SetNoneColor(ColorValue::rgb(0xC0FFEE));
    s.button->SetColor(ColorValue::rgb(0x0000FF));
    s.button->SetPaletteOpen(true);
    s.clickCell(PaletteClear);
    EXPECT_FALSE(s.button->PaletteOpen());
    EXPECT_TRUE(s.button->Color().isNone());
    EXPECT_EQ(s.button->HTMLColor(), QString());
    // The colour itself is none and its text empty; only the drawing uses the none colour.
    EXPECT_EQ(s.indicatorPixel(), QColor(0xC0, 0xFF, 0xEE));

    // Keys: Enter opens, the accelerator "c" of "&Clear" triggers it, Escape closes unchanged.
    s.button->SetColor(ColorValue::rgb(0x0000FF));
    s.button->setFocus();
    QTest::keyClick(s.button, Qt::Key_Return);
    ASSERT_TRUE(s.button->PaletteOpen());
    QTest::keyClick(s.button->popup(), Qt::Key_Escape);
    EXPECT_FALSE(s.button->PaletteOpen());
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("#0000FF"));
    QTest::keyClick(s.button, Qt::Key_Space);
    ASSERT_TRUE(s.button->PaletteOpen());
    QTest::keyClick(s.button->popup(), Qt::Key_C);
    EXPECT_TRUE(s.button->Color().isNone());
    EXPECT_FALSE(s.button->PaletteOpen());

    // Without "Clear" its accelerator does nothing and the button is not drawn.
    s.button->ShowClearColorButton = false;
    // The "c" key above removed the colour. It is set again so that a working accelerator would be
    // noticed below.
    s.button->SetColor(ColorValue::rgb(0x0000FF));
    s.button->SetPaletteOpen(true);
    // An item that is not offered has a null rectangle, which contains no point and so cannot be
    // hit.
    EXPECT_TRUE(s.button->popup()->itemRect(PaletteClear).isNull());
    QTest::keyClick(s.button->popup(), Qt::Key_C);
    EXPECT_TRUE(s.button->PaletteOpen());
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("#0000FF"));
}

TEST(QvColorSpeedButton, KeysWalkThePaletteFromTheSelectedCell)
{
    Shown s;
    s.button->SetColor(ColorValue::rgb(0x000000));   // cell 0
    s.button->SetPaletteOpen(true);
    TColorPopup* popup = s.button->popup();
    // With nothing hovered, the first key starts from the selected cell 0. Right leads to 1, Down
    // to 1 + 18 = 19 and Tab to 20; Up gives 2, and Up from the first row goes to "Other
    // colors...".
    QTest::keyClick(popup, Qt::Key_Right);
    EXPECT_EQ(popup->HoverItem(), 1);
    EXPECT_EQ(popup->statusText(), QStringLiteral("#003300"));
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(popup->HoverItem(), 19);
    QTest::keyClick(popup, Qt::Key_Tab);
    EXPECT_EQ(popup->HoverItem(), 20);
    QTest::keyClick(popup, Qt::Key_Up);
    QTest::keyClick(popup, Qt::Key_Up);
    EXPECT_EQ(popup->HoverItem(), PaletteOtherColors);
    QTest::keyClick(popup, Qt::Key_Left);
    EXPECT_EQ(popup->HoverItem(), PaletteClear);
    // An empty "Clear" caption drops it as the chosen item.
    s.button->SetButtonClearColorCaption(QString());
    // The hovered item no longer exists, so the hover is dropped; otherwise Return could still
    // trigger "Clear".
    EXPECT_EQ(popup->HoverItem(), PaletteNothing);
    QTest::keyClick(popup, Qt::Key_Left);   // from the selected cell 0
    EXPECT_EQ(popup->HoverItem(), PaletteOtherColors);
    // Right from "Other colors..." wraps to cell 0, and the second one goes on to cell 1.
    QTest::keyClick(popup, Qt::Key_Right);
    QTest::keyClick(popup, Qt::Key_Right);
    EXPECT_EQ(popup->HoverItem(), 1);
    // Return applies the hovered cell 1, not the selected cell 0.
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(s.button->PaletteOpen());
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("#003300"));
}

TEST(QvColorSpeedButton, OtherColoursDialogAppliesOrKeeps)
{
    Shown s;
    s.button->SetColor(ColorValue::rgb(0x112233));
    s.button->SetPaletteOpen(true);
    answerColorDialog(QColor());
    s.clickCell(PaletteOtherColors);
    // The palette closes even when the dialog is cancelled. The one change counted is the
    // SetColor() at the start.
    EXPECT_FALSE(s.button->PaletteOpen());
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("#112233"));
    EXPECT_EQ(s.changes, 1);

    s.button->SetPaletteOpen(true);
    answerColorDialog(QColor(0x12, 0x34, 0x56));
    // "O" is the accelerator of "&Other colors...", so it opens the dialog just as the click did.
    QTest::keyClick(s.button->popup(), Qt::Key_O);
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("#123456"));

    // No colour goes into the dialog as black and stays none when cancelled.
    s.button->SetColor(ColorValue::none());
    s.button->SetPaletteOpen(true);
    QColor shown;
    // Reads the dialog's starting colour, which answerColorDialog() does not. Capturing by
    // reference is fine here, because clickCell() returns only after the dialog has closed.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->currentColor();
        dialog->reject();
    });
    s.clickCell(PaletteOtherColors);
    EXPECT_EQ(shown, QColor(Qt::black));
    EXPECT_TRUE(s.button->Color().isNone());
}

TEST(QvColorSpeedButton, StatusAreaHintsAndGroups)
{
    Shown s;
    int defaults = 0;
    QObject::connect(s.button, &TQVColorSpeedButton::OnDefaultSelect, [&] { ++defaults; });
    QObject::connect(s.button, &TQVColorSpeedButton::OnPopupHint, [](TQVColorSpeedButton*, int cell, QString& hint) {
        hint = QStringLiteral("item %1").arg(cell);
    });
    s.button->SetPaletteOpen(true);
    s.clickCell(PaletteStatus);
    EXPECT_EQ(defaults, 1);
    EXPECT_FALSE(s.button->PaletteOpen());
    // The status area reports OnDefaultSelect and leaves the colour alone; applying a default is
    // up to the listener.
    EXPECT_EQ(s.button->HTMLColor(), QStringLiteral("#000000"));
    // A release on no item keeps the palette open.
    s.button->SetPaletteOpen(true);
    QTest::mouseClick(s.button->popup(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(s.button->PaletteOpen());
    s.button->SetPaletteOpen(false);

    TColorPopup* popup = s.button->popup();
    // A coloured cell keeps its colour text as the hint although the handler would write "item
    // 120". The other items show the handler's text, and with it the numbers that listeners
    // receive for them.
    EXPECT_EQ(popup->hintFor(120), QStringLiteral("#FF0000"));
    EXPECT_EQ(popup->hintFor(PaletteOtherColors), QStringLiteral("item -3"));
    EXPECT_EQ(popup->hintFor(PaletteClear), QStringLiteral("item -4"));
    EXPECT_EQ(popup->hintFor(PaletteNothing), QStringLiteral("item -1"));

    // Speed-button groups: one down at a time; a double click on a down button.
    auto* other = new TQVColorSpeedButton(&s.form);
    other->move(100, 20);
    other->show();
    // Sharing a group number other than 0 makes the two buttons exclude each other.
    s.button->GroupIndex = other->GroupIndex = 1;
    int doubles = 0;
    QObject::connect(other, &TQVColorSpeedButton::OnDblClick, [&] { ++doubles; });
    // Sends only the double click and its release. QTest::mouseDClick() puts a normal press and
    // release first, which would push the button down before the double click arrives.
    const auto doubleClick = [](QWidget* w) {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(8, 8), w->mapToGlobal(QPointF(8, 8)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(8, 8), w->mapToGlobal(QPointF(8, 8)), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &up);
    };
    doubleClick(other);
    EXPECT_EQ(doubles, 0);   // not down yet
    QTest::mouseClick(s.button, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(s.button->Down());
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(other->Down());
    EXPECT_FALSE(s.button->Down());
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(8, 8));
    // Clicking the button that is down leaves it down, so the group is never without one until
    // AllowAllUp is set.
    EXPECT_TRUE(other->Down());   // AllowAllUp off
    doubleClick(other);
    EXPECT_EQ(doubles, 1);
    // A double click on a down button is reported but does not change its state.
    EXPECT_TRUE(other->Down());
    other->AllowAllUp = true;
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_FALSE(other->Down());
}

TEST(QvColorSpeedButton, PalettePlacement)
{
    TQVColorSpeedButton b;
    TColorPopup* popup = b.popup();
    // The popup has not been opened, so its size must be computed before it is read.
    popup->computeLayout();
    const QSize size = popup->size();
    // 18 cells of 15, 17 gaps of 2 and 16 more make 320. It is a lower bound, as the exact size is
    // left open here.
    EXPECT_GE(size.width(), 18 * 15 + 17 * 2 + 16);
    const QRect screen(0, 0, 1000, 700);
    // The normal place is one pixel left of the button and directly below it: (100 - 1, 100 + 22)
    // = (99, 122). At y = 650 the popup would reach past 700, so its bottom goes to the button's
    // top edge. Horizontally it is pushed back inside: -31 becomes 0, and at the right its edge
    // ends at 1000.
    const struct {
        QRect button;
        QPoint expected;
    } cases[] = {
        {QRect(100, 100, 45, 22), QPoint(99, 122)},
        // Too low: moved up; covering the button: above it.
        {QRect(100, 650, 45, 22), QPoint(99, 650 - size.height())},
        // Too far right, and left of the screen.
        {QRect(990, 100, 45, 22), QPoint(1000 - size.width(), 122)},
        {QRect(-30, 100, 45, 22), QPoint(0, 122)},
    };
    for (const auto& c : cases) {
        popup->placeNear(c.button, screen);
        EXPECT_EQ(popup->pos(), c.expected) << c.button.x() << "," << c.button.y();
    }
    // Cells, status area and buttons do not overlap.
    const QList<int> items{PaletteStatus, 0, 17, 215, 216, 227, PaletteClear, PaletteOtherColors};
    // The items are the ends of the first row, the last grid cell, the ends of the extra row, the
    // status area and both buttons, so each area is compared with its neighbours.
    for (int a : items)
        for (int b2 : items)
            if (a != b2) {
                EXPECT_FALSE(popup->itemRect(a).intersects(popup->itemRect(b2))) << a << " " << b2;
            }
    for (int item : items) {
        EXPECT_TRUE(popup->rect().contains(popup->itemRect(item))) << item;
        // itemAt() must undo itemRect(), since the mouse tests aim at the centre of an item's
        // rectangle.
        EXPECT_EQ(popup->itemAt(popup->itemRect(item).center()), item);
    }
}
