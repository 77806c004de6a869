/*
 * Draws a button with a colour indicator and a drop-down strip, and the popup palette that strip
 * opens. The button owns the colour, both as a value and as HTML text; the popup keeps a copy for
 * its sample and tracks the selected, hovered and pressed items. Mouse and keyboard choices in the
 * popup meet in selectItem(), which hands the item to the button's paletteChose(). The popup's
 * rectangles come from computeLayout(), which must run before the popup is placed, painted or hit
 * tested.
 */
#include "QvColorSpeedButton.h"

#include <QApplication>
#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolTip>
#include <qdrawutil.h>

#include "KeyboardAccess.h"

namespace {
// Sizes in pixels. Cells lie 15 + 2 = 17 apart, so the fourth cell of a row starts 51 right of the
// first.
constexpr int kCell = 15;
constexpr int kGap = 2;
constexpr int kSideMargin = 8;
constexpr int kEdge = 2;          // the system's edge width
constexpr int kSampleWidth = 40;

QString withoutAccelerator(QString caption)
{
    // A doubled ampersand stands for a real one, so it is parked as a control character while the
    // single ones are removed: "R&&D &list" becomes "R&D list".
    caption.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption;
}

QColor fillColor(const ColorValue& color, const ColorValue& noneColor, const QPalette& palette)
{
    if (color.isRgb())
        return color.toQColor();
    return noneColor.isRgb() ? noneColor.toQColor() : palette.color(QPalette::Button);
}
} // namespace

// ---------------------------------------------------------------- the button

TQVColorSpeedButton::TQVColorSpeedButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    noneColor_ = ColorValue(palette().color(QPalette::Button));
    resize(45, 22);
    // Made once and kept until the destructor, so the setters use popup_ without a null check.
    popup_ = new TColorPopup(this);
    connect(this, &QAbstractButton::clicked, this, &TQVColorSpeedButton::speedButtonClicked);
}

TQVColorSpeedButton::~TQVColorSpeedButton()
{
    // The palette goes first, while the button it reports to is still whole.
    open_ = false;
    delete popup_;
    popup_ = nullptr;
}

QSize TQVColorSpeedButton::sizeHint() const
{
    QSize size(45, 22);
    if (!text().isEmpty() || !icon().isNull()) {
        const int textWidth = fontMetrics().horizontalAdvance(withoutAccelerator(text()));
        const int glyph = icon().isNull() ? 0 : iconSize().width() + HorizontalMargin;
        size.setWidth(qMax(45, textWidth + glyph + 2 * HorizontalMargin + DropDownWidth + 6));
        // The added height leaves room for the strip indicatorRect() puts under a caption.
        size.setHeight(qMax(22, fontMetrics().height() + 6 + 10));
    }
    return size;
}

QSize TQVColorSpeedButton::minimumSizeHint() const
{
    return QSize(DropDownWidth + 16, 16);
}

void TQVColorSpeedButton::SetColor(const ColorValue& value)
{
    // Setting no colour again still empties the text and tells the listeners.
    if (value == color_ && !value.isNone())
        return;
    // Value and text are both set before OnChange, so a listener reads a matching pair.
    color_ = value;
    htmlColor_ = ColorToHtml(value);
    update();
    // A closed popup needs nothing: it takes the colour when it is opened.
    if (open_)
        popup_->takeColor(color_);
    emit OnChange(this);
}

void TQVColorSpeedButton::SetHTMLColor(const QString& text)
{
    // Compares the text, not the colour, so another spelling of the same colour still counts as a
    // change. The text is kept as given, whereas SetColor() writes its own.
    if (text == htmlColor_)
        return;
    color_ = HtmlToColor(text);
    htmlColor_ = text;
    update();
    if (open_)
        popup_->takeColor(color_);
    emit OnChange(this);
}

void TQVColorSpeedButton::SetNoneColor(const ColorValue& value)
{
    if (value == noneColor_)
        return;
    noneColor_ = value;
    update();
    popup_->update();
    // Sent although color_ is the same, because the none colour is what the indicator shows while
    // no colour is set.
    emit OnChange(this);
}

void TQVColorSpeedButton::SetButtonClearColorCaption(const QString& caption)
{
    clearCaption_ = caption;
    // Without a caption the clear item keeps neither selection nor hover.
    if (caption.isEmpty())
        popup_->clearSelectionOf(PaletteClear);
    popup_->update();
}

void TQVColorSpeedButton::SetDown(bool down)
{
    if (down == down_)
        return;
    down_ = down;
    // The others are released with SetDown(false), which doesn't come back here, so the calls
    // can't circle.
    if (down_)
        releaseGroup();
    update();
}

void TQVColorSpeedButton::releaseGroup()
{
    // Group 0 means no group. Only buttons directly under the same parent belong together.
    if (GroupIndex == 0 || !parentWidget())
        return;
    const auto siblings = parentWidget()->findChildren<TQVColorSpeedButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (TQVColorSpeedButton* other : siblings)
        if (other != this && other->GroupIndex == GroupIndex)
            other->SetDown(false);
}

void TQVColorSpeedButton::speedButtonClicked()
{
    // In a group, a click on the button that is down lifts it only with AllowAllUp; otherwise it
    // stays down. OnClick follows in each case.
    if (GroupIndex != 0) {
        if (!down_)
            SetDown(true);
        else if (AllowAllUp)
            SetDown(false);
    }
    emit OnClick(this);
}

bool TQVColorSpeedButton::PaletteOpen() const
{
    return open_;
}

void TQVColorSpeedButton::SetPaletteOpen(bool open)
{
    if (open == open_)
        return;
    // A directly connected listener can refuse the change, opening or closing, by setting allowed
    // to false.
    bool allowed = true;
    emit OnDropChanging(this, allowed);
    if (!allowed)
        return;
    // Set before hide(), whose hide event calls popupHidden(): with open_ still true,
    // OnDropChanged would go out twice.
    open_ = open;
    if (open) {
        popup_->takeColor(color_);
        // Captions, font or the clear button may have changed since the last opening, and
        // placeNear() needs the new size.
        popup_->computeLayout();
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        popup_->placeNear(QRect(mapToGlobal(QPoint(0, 0)), size()), s ? s->availableGeometry() : QRect(0, 0, 1024, 768));
        popup_->show();
        popup_->activateWindow();
        popup_->setFocus();
    } else {
        popup_->hide();
    }
    emit OnDropChanged(this);
    update();
}

void TQVColorSpeedButton::popupHidden()
{
    // Closed by the window system (focus lost): the state follows.
    if (!open_)
        return;
    open_ = false;
    emit OnDropChanged(this);
    update();
}

void TQVColorSpeedButton::DoDefaultSelect()
{
    emit OnDefaultSelect(this);
}

void TQVColorSpeedButton::paletteChose(int item)
{
    // Numbers from 0 up to kPaletteCells are cells; the other items are named constants. The
    // colour is set before closing, so OnChange comes before OnDropChanged.
    if (item >= 0 && item < kPaletteCells) {
        SetColor(ColorValue::rgb(PaletteCellColor(item)));
        SetPaletteOpen(false);
    } else if (item == PaletteClear) {
        // Set directly, because SetColor() passes the colour on only while the palette is open.
        popup_->custom_ = ColorValue::none();
        SetColor(ColorValue::none());
        SetPaletteOpen(false);
    } else if (item == PaletteOtherColors) {
        // Closed first, so the popup doesn't hold the mouse while the modal dialog runs.
        SetPaletteOpen(false);
        QColorDialog dialog(color_.isRgb() ? color_.toQColor() : QColor(Qt::black), window());
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        dialog.setObjectName(QStringLiteral("ColorDialog"));
        // exec() runs an event loop in which this button can be destroyed, so it is checked before
        // the colour is set.
        QPointer<TQVColorSpeedButton> self(this);
        // Cancel keeps the colour as it was.
        if (dialog.exec() == QDialog::Accepted && self)
            SetColor(ColorValue(dialog.selectedColor()));
    } else if (item == PaletteStatus) {
        // No colour is chosen here; that is left to the listeners of OnDefaultSelect.
        SetPaletteOpen(false);
        DoDefaultSelect();
    }
}

QRect TQVColorSpeedButton::faceRect() const
{
    return QRect(0, 0, qMax(0, width() - DropDownWidth), height());
}

// The place of the colour sample: under a caption, right of a lone glyph, or across the whole
// face. Both corner points are included, so in a button 30 high the strip covers rows 19 to 24. On
// a narrow face the right side can fall left of the left one; paintEvent() then skips the sample.
QRect TQVColorSpeedButton::indicatorRect() const
{
    const QRect face = faceRect();
    const int right = face.right() - 3;
    QRect r;
    if (!text().isEmpty()) {
        // A strip under the caption.
        r = QRect(QPoint(5, height() - 5 - 6), QPoint(right, height() - 6));
    } else if (!icon().isNull()) {
        const int left = HorizontalMargin + iconSize().width() + 4;
        r = QRect(QPoint(left, 5), QPoint(right, height() - 6));
    } else {
        r = QRect(QPoint(5, 5), QPoint(right, height() - 6));
    }
    if (isDown() || down_)
        r.translate(1, 1);
    return r;
}

void TQVColorSpeedButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    // An open palette and a button held down in its group look the same as a pressed one.
    const bool pressed = isDown() || down_ || open_;
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    // Hover follows hot_ from the enter and leave events, replacing what initFrom() found.
    if (hot_ && isEnabled())
        opt.state |= QStyle::State_MouseOver;
    else
        opt.state &= ~QStyle::State_MouseOver;
    // A flat button shows its bevel only under the mouse or while pressed. With Transparent as
    // well, the bevel isn't drawn at all in between.
    if (Flat && !hot_ && !pressed)
        opt.features |= QStyleOptionButton::Flat;
    // The focus frame is drawn by itself at the end, over the indicator.
    opt.state &= ~QStyle::State_HasFocus;
    if (!(Flat && Transparent && !hot_ && !pressed))
        p.drawControl(QStyle::CE_PushButtonBevel, opt);

    // The drop-down strip: an etched line and a small triangle.
    const int stripX = width() - DropDownWidth;
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(stripX, 4, stripX, height() - 5);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(stripX + 1, 4, stripX + 1, height() - 5);
    const int shift = pressed ? 1 : 0;
    const int cx = stripX + DropDownWidth / 2 + shift, cy = height() / 2 - 1 + shift;
    const QPoint triangle[3] = {QPoint(cx - 3, cy), QPoint(cx + 3, cy), QPoint(cx, cy + 3)};
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? DropDownArrowColor : palette().color(QPalette::Disabled, QPalette::WindowText));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawPolygon(triangle, 3);

    // Glyph and caption left of the strip.
    const QRect face = faceRect();
    const QString caption = text();
    if (!icon().isNull() || !caption.isEmpty()) {
        // With a caption the area stops short of the indicator strip: in a button 30 high it ends
        // at row 17 and the strip starts at 19. The shift moves the content along with a pressed
        // face.
        const QRect area = face.adjusted(HorizontalMargin + shift, 2 + shift, -HorizontalMargin + shift,
                                         (caption.isEmpty() ? -2 : -12) + shift);
        const QPixmap glyph = icon().isNull() ? QPixmap()
                                              : icon().pixmap(iconSize(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        QRect glyphRect, textRect = area;
        if (!glyph.isNull()) {
            // The pixmap may hold more pixels on a high-density screen, so its size is taken in
            // layout units.
            const QSize gs = glyph.deviceIndependentSize().toSize();
            // Each case puts the glyph at one side and cuts that side off textRect, so the caption
            // is centred in what remains. A negative Margin counts as 0 here.
            switch (Layout) {
            case blGlyphLeft:
                glyphRect = QRect(QPoint(area.left() + qMax(0, Margin), area.center().y() - gs.height() / 2), gs);
                textRect.setLeft(glyphRect.right() + 1 + HorizontalMargin);
                break;
            case blGlyphRight:
                glyphRect = QRect(QPoint(area.right() - gs.width() - qMax(0, Margin), area.center().y() - gs.height() / 2), gs);
                textRect.setRight(glyphRect.left() - 1 - HorizontalMargin);
                break;
            case blGlyphTop:
                glyphRect = QRect(QPoint(area.center().x() - gs.width() / 2, area.top() + qMax(0, Margin)), gs);
                textRect.setTop(glyphRect.bottom() + 1);
                break;
            case blGlyphBottom:
                glyphRect = QRect(QPoint(area.center().x() - gs.width() / 2, area.bottom() - gs.height() - qMax(0, Margin)), gs);
                textRect.setBottom(glyphRect.top() - 1);
                break;
            }
            // A lone glyph with a negative Margin goes to the left whatever Layout says, as
            // indicatorRect() leaves that place free for it.
            if (caption.isEmpty() && Margin < 0)
                glyphRect.moveLeft(HorizontalMargin + shift);
            p.drawPixmap(glyphRect.topLeft(), glyph);
        }
        if (!caption.isEmpty())
            style()->drawItemText(&p, textRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), caption,
                                  QPalette::ButtonText);
    }

    // The indicator.
    const QRect ind = indicatorRect();
    if (ind.width() > 0 && ind.height() > 0) {
        if (!isEnabled()) {
            // Hatching replaces the colour, so a disabled button doesn't show it.
            p.fillRect(ind, Qt::white);
            p.fillRect(ind, QBrush(Qt::gray, Qt::BDiagPattern));
            p.setPen(Qt::gray);
            p.setBrush(Qt::NoBrush);
            p.drawRect(ind.adjusted(0, 0, -1, -1));
        } else {
            p.fillRect(ind, fillColor(color_, noneColor_, palette()));
            switch (IndicatorBorder) {
            case ibNone:
                break;
            case ibFlat:
                p.setPen(Qt::black);
                p.setBrush(Qt::NoBrush);
                // A one pixel pen reaches one pixel past the rectangle's width and height; the
                // reduction keeps the frame inside the sample.
                p.drawRect(ind.adjusted(0, 0, -1, -1));
                break;
            case ibSunken:
            case ibRaised:
                qDrawShadePanel(&p, ind, palette(), IndicatorBorder == ibSunken, 1);
                break;
            }
        }
    }

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void TQVColorSpeedButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // The strip reacts to the press itself. The base class isn't told, so no click follows on
    // release.
    if (event->position().x() >= width() - DropDownWidth) {
        if (!open_)
            SetPaletteOpen(true);
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void TQVColorSpeedButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (down_ && event->button() == Qt::LeftButton) {
        emit OnDblClick(this);
        event->accept();
        return;
    }
    // Qt sends a double click in place of the second press, so passing it on keeps fast clicking
    // from losing every other click.
    mousePressEvent(event);
}

void TQVColorSpeedButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Space opens the palette instead of clicking, as the base class would do. The Enter key
        // of the keypad carries the keypad flag, so that one is let through too.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            SetPaletteOpen(true);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractButton::keyPressEvent(event);
}

void TQVColorSpeedButton::enterEvent(QEnterEvent* event)
{
    hot_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TQVColorSpeedButton::leaveEvent(QEvent* event)
{
    hot_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---------------------------------------------------------------- the palette

TColorPopup::TColorPopup(TQVColorSpeedButton* owner) : QWidget(owner, Qt::Popup), owner_(owner)
{
    setObjectName(QStringLiteral("ColorPopup"));
    // Hover has to follow the mouse with no button held.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The press that closes the popup isn't replayed to what lies below; on the strip it would
    // open the palette again at once.
    setAttribute(Qt::WA_NoMouseReplay);
    computeLayout();
}

void TColorPopup::takeColor(const ColorValue& color)
{
    custom_ = color;
    selected_ = PaletteItemForColor(color);
    // Dropping the hover makes the arrow keys start from the selected item.
    hover_ = PaletteNothing;
    update();
}

void TColorPopup::clearSelectionOf(int item)
{
    // Doesn't repaint; the caller does that.
    if (selected_ == item)
        selected_ = PaletteNothing;
    if (hover_ == item)
        hover_ = PaletteNothing;
}

void TColorPopup::computeLayout()
{
    const QFontMetrics fm = fontMetrics();
    // A row of n cells has n - 1 gaps: 3 cells take 3 * 15 + 2 * 2 = 49.
    const int gridWidth = kPaletteColumns * kCell + (kPaletteColumns - 1) * kGap;
    const int buttonPad = 24;
    const int otherWidth = fm.horizontalAdvance(withoutAccelerator(owner_->ButtonOtherColorsCaption)) + buttonPad;
    const int clearWidth = fm.horizontalAdvance(withoutAccelerator(owner_->ButtonClearColorCaption())) + buttonPad;
    const bool clear = owner_->ShowClearColorButton;
    int content = gridWidth;
    // Widened when the status text or a caption needs more.
    content = qMax(content, kSampleWidth + 2 * fm.horizontalAdvance(QStringLiteral("#DDDDDD")) + 8);
    // Both buttons get the width of the wider caption. Widths of 60 and 80 need 2 * 80 + 4 = 164,
    // which is split below into halves of 80.
    content = qMax(content, clear ? 2 * qMax(otherWidth, clearWidth) + kGap * 2 : otherWidth);
    int y = kSideMargin;
    status_ = QRect(kSideMargin, y, content, fm.height() + 4 * kEdge + 2);
    // bottom() is the last row inside the rectangle, so + 1 gives the first row below it; the rest
    // is spacing.
    y = status_.bottom() + 1 + 4;
    cells_ = QRect(kSideMargin, y, gridWidth, kPaletteRows * kCell + (kPaletteRows - 1) * kGap);
    y = cells_.bottom() + 1 + 3 * kEdge;
    extras_ = QRect(kSideMargin, y, kPaletteExtraCells * kCell + (kPaletteExtraCells - 1) * kGap, kCell);
    y = extras_.bottom() + 1 + 3 * kEdge;
    const int buttonHeight = fm.height() + 10;
    if (clear) {
        // One button starts at the left edge and the other ends at the right one, so an odd pixel
        // goes into the gap: 165 gives halves of 80 and a gap of 5.
        const int half = (content - kGap * 2) / 2;
        clear_ = QRect(kSideMargin, y, half, buttonHeight);
        other_ = QRect(kSideMargin + content - half, y, half, buttonHeight);
    } else {
        clear_ = QRect();
        other_ = QRect(kSideMargin, y, content, buttonHeight);
    }
    resize(content + 2 * kSideMargin, other_.bottom() + 1 + kSideMargin);
}

void TColorPopup::placeNear(const QRect& button, const QRect& screen)
{
    int x = button.left() - 1;
    int y = button.bottom() + 1;
    const int h = height(), w = width();
    // On a screen with rows 0 to 767, a popup 200 high under a button at rows 600 to 621 would
    // start at 622 and end too low. Moved up to 568 it would cover the button, so it starts at 600
    // - 200 = 400.
    if (y + h > screen.bottom() + 1) {
        y = screen.bottom() + 1 - h;
        // Moved up over the button: open above it instead.
        if (y <= button.bottom())
            y = button.top() - h;
    }
    if (x + w > screen.right() + 1)
        x = screen.right() + 1 - w;
    // The left side is checked last, so a popup too wide for the screen loses its right end, not
    // its left.
    x = qMax(x, qMax(0, screen.left()));
    move(x, y);
}

QRect TColorPopup::itemRect(int item) const
{
    // Cells are numbered row by row, the extra cells following the grid. Painting and itemAt()
    // both use these rectangles, so what is drawn is what is hit.
    if (item >= 0 && item < kPaletteGridCells)
        return QRect(cells_.left() + (item % kPaletteColumns) * (kCell + kGap),
                     cells_.top() + (item / kPaletteColumns) * (kCell + kGap), kCell, kCell);
    if (item >= kPaletteGridCells && item < kPaletteCells)
        return QRect(extras_.left() + (item - kPaletteGridCells) * (kCell + kGap), extras_.top(), kCell, kCell);
    switch (item) {
    case PaletteStatus:
        return status_;
    case PaletteOtherColors:
        return other_;
    case PaletteClear:
        return owner_->ShowClearColorButton ? clear_ : QRect();
    default:
        return QRect();
    }
}

int TColorPopup::itemAt(const QPoint& pos) const
{
    if (status_.contains(pos))
        return PaletteStatus;
    if (cells_.contains(pos) || extras_.contains(pos)) {
        for (int cell = 0; cell < kPaletteCells; ++cell)
            if (itemRect(cell).contains(pos))
                return cell;
        // The point lies in a gap between cells.
        return PaletteNothing;
    }
    // The flag is read again here, since clear_ may stem from a layout made before it changed.
    if (owner_->ShowClearColorButton && clear_.contains(pos))
        return PaletteClear;
    if (other_.contains(pos))
        return PaletteOtherColors;
    return PaletteNothing;
}

QString TColorPopup::statusText() const
{
    // Only cells have a text; over a button the status area shows none.
    if (hover_ >= 0 && hover_ < kPaletteCells)
        return ColorToHtml(ColorValue::rgb(PaletteCellColor(hover_)));
    return QString();
}

QString TColorPopup::hintFor(int item) const
{
    if (item >= 0 && item < kPaletteCells)
        return ColorToHtml(ColorValue::rgb(PaletteCellColor(item)));
    QString hint;
    // For items other than cells, listeners fill in hint; if none does, it stays empty and no tool
    // tip appears.
    emit owner_->OnPopupHint(owner_, item, hint);
    return hint;
}

void TColorPopup::setHover(int item)
{
    // Mouse moves within one item cause no repaint.
    if (item == hover_)
        return;
    hover_ = item;
    update();
}

void TColorPopup::selectItem(int item)
{
    // Letting go in a gap, or Enter with nothing hovered, leaves the palette open.
    if (item == PaletteNothing)
        return;
    owner_->paletteChose(item);
}

void TColorPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    qDrawShadePanel(&p, rect(), palette(), false, 1);

    // Status area: a framed sample and the colour's text.
    const QRect sample(status_.left(), status_.top(), kSampleWidth, status_.height());
    QColor sampleColor;
    // The sample previews the cell under the mouse and otherwise shows the current colour.
    if (hover_ >= 0 && hover_ < kPaletteCells)
        sampleColor = QColor(PaletteCellColor(hover_));
    else
        sampleColor = fillColor(custom_, owner_->NoneColor(), palette());
    p.fillRect(sample, sampleColor);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(sample.adjusted(0, 0, -1, -1));
    if (selected_ == PaletteStatus || hover_ == PaletteStatus) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(status_.adjusted(0, 0, -1, -1));
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(status_.adjusted(kSampleWidth, 0, 0, 0), Qt::AlignCenter, statusText());

    for (int cell = 0; cell < kPaletteCells; ++cell) {
        const QRect r = itemRect(cell);
        p.fillRect(r, QColor(PaletteCellColor(cell)));
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // The selected cell gets a second black line just outside its edge and a white one inside.
        // The outer line takes one of the two gap pixels, so the next cell doesn't paint over it.
        if (cell == selected_) {
            p.drawRect(r.adjusted(-1, -1, 0, 0));
            p.setPen(Qt::white);
            p.drawRect(r.adjusted(1, 1, -2, -2));
        }
    }
    if (hover_ >= 0 && hover_ < kPaletteCells) {
        p.save();
        // Drawing white with XOR inverts the colours below, so the mark turns black on the white
        // line of a selected cell. restore() ends this mode before the buttons are drawn.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(Qt::white);
        p.drawRect(itemRect(hover_).adjusted(1, 1, -2, -2));
        p.restore();
    }

    const auto drawButton = [&](int item, const QRect& r, const QString& caption) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = r;
        opt.text = caption;
        opt.state &= ~QStyle::State_HasFocus;
        // Sunken only while the pressed item is still hovered: dragging off it raises the button
        // again.
        opt.state |= pressed_ == item && hover_ == item ? QStyle::State_Sunken : QStyle::State_Raised;
        // Hover is also the keyboard position, so it gets the focus look.
        if (hover_ == item)
            opt.state |= QStyle::State_MouseOver | QStyle::State_HasFocus;
        style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);
    };
    if (owner_->ShowClearColorButton)
        drawButton(PaletteClear, clear_, owner_->ButtonClearColorCaption());
    drawButton(PaletteOtherColors, other_, owner_->ButtonOtherColorsCaption);
}

void TColorPopup::mouseMoveEvent(QMouseEvent* event)
{
    setHover(itemAt(event->position().toPoint()));
}

void TColorPopup::mousePressEvent(QMouseEvent* event)
{
    // An open popup receives presses outside it as well, at positions beyond its own rectangle.
    if (!rect().contains(event->position().toPoint())) {
        owner_->SetPaletteOpen(false);
        return;
    }
    pressed_ = itemAt(event->position().toPoint());
    update();
}

void TColorPopup::mouseReleaseEvent(QMouseEvent* event)
{
    // The item under the mouse at release counts, whichever one was pressed; pressed_ serves the
    // drawing only.
    const int item = itemAt(event->position().toPoint());
    pressed_ = PaletteNothing;
    update();
    if (event->button() == Qt::LeftButton)
        selectItem(item);
}

QChar TColorPopup::accelerator(const QString& caption) const { return MnemonicOf(caption); }

void TColorPopup::keyPressEvent(QKeyEvent* event)
{
    // The keys go on from the hovered item, or from the selected one when nothing is hovered. They
    // move only the hover; the colour stays until an item is chosen.
    const int start = hover_ != PaletteNothing ? hover_ : selected_;
    const bool clear = owner_->ShowClearColorButton;
    auto move = [&](PaletteMove m) { setHover(PaletteNavigate(start, m, clear)); };
    switch (event->key()) {
    case Qt::Key_Escape:
        owner_->SetPaletteOpen(false);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        selectItem(hover_);
        return;
    case Qt::Key_Tab:
    case Qt::Key_Right:
        move(PaletteMove::Next);
        return;
    case Qt::Key_Backtab:
    case Qt::Key_Left:
        move(PaletteMove::Previous);
        return;
    case Qt::Key_Down:
        move(PaletteMove::Down);
        return;
    case Qt::Key_Up:
        move(PaletteMove::Up);
        return;
    default:
        break;
    }
    // Only the typed side is put in lower case, so the comparison relies on accelerator() giving a
    // lower case letter.
    const QString typed = event->text().toLower();
    if (typed.size() == 1) {
        if (clear && !accelerator(owner_->ButtonClearColorCaption()).isNull()
            && typed[0] == accelerator(owner_->ButtonClearColorCaption())) {
            selectItem(PaletteClear);
            return;
        }
        if (!accelerator(owner_->ButtonOtherColorsCaption).isNull() && typed[0] == accelerator(owner_->ButtonOtherColorsCaption)) {
            selectItem(PaletteOtherColors);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TColorPopup::leaveEvent(QEvent* event)
{
    // The sample goes back to the current colour.
    setHover(PaletteNothing);
    QWidget::leaveEvent(event);
}

void TColorPopup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    pressed_ = PaletteNothing;
    // Reached for each hide, whoever caused it; popupHidden() tells by open_ whether the button
    // still has to be updated.
    owner_->popupHidden();
}

bool TColorPopup::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // Tab walks the items instead of the focus chain.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (!owner_->ShowPopupHint) {
            QToolTip::hideText();
            event->ignore();
            // Counts as handled, so the base class shows no tool tip of its own.
            return true;
        }
        const QString hint = hintFor(itemAt(help->pos()));
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, this, itemRect(itemAt(help->pos())));
        return true;
    }
    return QWidget::event(event);
}
