/*
 * Keeps a colour as a kind plus 24-bit RGB, computes the palette's cell colours and key moves, and
 * turns colours into HTML text and back. Stored and computed colours carry no alpha byte, which
 * lets PaletteItemForColor compare them as plain numbers. Nothing is remembered between calls:
 * PaletteNavigate takes the current item and returns the next, so the caller holds the selection.
 */
#include "QvColorPalette.h"

#include "QvUtils.h"

ColorValue::ColorValue(const QColor& color)
{
    // QColor::rgb() sets the top byte to alpha 0xFF; left in, the value would equal no palette
    // cell.
    if (color.isValid())
        rgb_ = color.rgb() & 0xFFFFFF;
    else
        kind_ = Kind::None;
}

ColorValue ColorValue::rgb(QRgb value)
{
    ColorValue c;
    c.rgb_ = value & 0xFFFFFF;
    return c;
}

ColorValue ColorValue::none()
{
    ColorValue c;
    c.kind_ = Kind::None;
    return c;
}

ColorValue ColorValue::defaultColor()
{
    ColorValue c;
    c.kind_ = Kind::Default;
    return c;
}

QColor ColorValue::toQColor() const
{
    return kind_ == Kind::Rgb ? QColor(QRgb(rgb_)) : QColor();
}

bool ColorValue::operator==(const ColorValue& other) const
{
    // rgbValue() is 0 for the kinds without a colour, so only the kind separates "none" from
    // black.
    return kind_ == other.kind_ && rgbValue() == other.rgbValue();
}

QRgb PaletteCellColor(int cell)
{
    if (cell >= 0 && cell < kPaletteGridCells) {
        const int row = cell / kPaletteColumns, column = cell % kPaletteColumns;
        // Rows 0-5 hold red steps 0-2, rows 6-11 steps 3-5. Cell 100 is row 5, column 10: red 1,
        // green 4, blue 5, so 0x33CCFF.
        const int red = 0x33 * (column / 6 + 3 * (row / 6));
        const int green = 0x33 * (column % 6);
        const int blue = 0x33 * (row % 6);
        return qRgb(red, green, blue) & 0xFFFFFF;
    }
    static const QRgb extras[kPaletteExtraCells] = {0xFFFFFF, 0xCCCCCC, 0x999999, 0x666666, 0x333333, 0x000000,
                                                    0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFF00FF, 0xFFFF00};
    if (cell >= kPaletteGridCells && cell < kPaletteCells)
        return extras[cell - kPaletteGridCells];
    return 0;
}

int PaletteItemForColor(const ColorValue& color)
{
    if (color.isNone())
        return PaletteNothing;
    if (color.isDefault())
        return PaletteStatus;
    // Each extra colour also stands in the grid, so a match is a grid cell: white gives 215, not
    // 216.
    for (int cell = 0; cell < kPaletteCells; ++cell)
        if (PaletteCellColor(cell) == color.rgbValue())
            return cell;
    return PaletteNothing;
}

int PaletteNavigate(int from, PaletteMove move, bool showClear)
{
    const int last = kPaletteCells - 1;
    // After the last cell or row come "Clear" (when shown), then "Other colors...", then cell 0.
    const int afterCells = showClear ? int(PaletteClear) : int(PaletteOtherColors);
    const bool isCell = from >= 0 && from < kPaletteCells;
    switch (move) {
    case PaletteMove::Next:
    case PaletteMove::Down:
        if (from == PaletteClear)
            return PaletteOtherColors;
        if (!isCell)
            return 0;
        if (move == PaletteMove::Next)
            return from < last ? from + 1 : afterCells;
        // Cell 197 moves down to 215; from 198 on no grid row is left below.
        if (from + kPaletteColumns < kPaletteGridCells)
            return from + kPaletteColumns;
        if (from < kPaletteGridCells) {
            // From the grid's last row into the extra row where it has a cell below.
            const int column = from % kPaletteColumns;
            // Cell 209 (column 11) moves to 227; cell 210 (column 12) has nothing below it and
            // leaves the cells.
            return column < kPaletteExtraCells ? kPaletteGridCells + column : afterCells;
        }
        return afterCells;
    case PaletteMove::Previous:
    case PaletteMove::Up:
        if (from == PaletteClear)
            return last;
        if (from == PaletteOtherColors)
            return showClear ? int(PaletteClear) : last;
        if (!isCell)
            return PaletteOtherColors;
        if (move == PaletteMove::Previous)
            return from > 0 ? from - 1 : int(PaletteOtherColors);
        // The reverse of the step down: 216..227 go up to 198..209.
        if (from >= kPaletteGridCells)
            return kPaletteGridCells - kPaletteColumns + (from - kPaletteGridCells);
        return from >= kPaletteColumns ? from - kPaletteColumns : int(PaletteOtherColors);
    }
    return from;
}

QString ColorToHtml(const ColorValue& color)
{
    if (color.isNone())
        return QString();
    if (color.isDefault())
        return QStringLiteral("default");
    // Padded to six digits, so 0x33FF gives "#0033FF".
    return QStringLiteral("#%1").arg(color.rgbValue(), 6, 16, QLatin1Char('0')).toUpper();
}

ColorValue HtmlToColor(const QString& text, bool* valid)
{
    if (valid)
        *valid = true;
    if (text.isEmpty() || text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return ColorValue::none();
    if (text.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
        return ColorValue::defaultColor();
    QColor color;
    if (TryHtmlColorToColor(text, QString(), &color) && color.isValid())
        return ColorValue(color);
    if (valid)
        *valid = false;
    return ColorValue::rgb(0xFFFFFF);
}
