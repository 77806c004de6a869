#pragma once
// What the colour button and its palette decide without drawing: the colour
// value they hold (a colour, no colour or the default colour), the palette's
// cell colours, the order the keys walk through its items, which item a
// colour selects, and the HTML text of a colour.

#include <QColor>
#include <QString>

// "No colour" and "the default colour" are values of their own: neither ever
// reads as black.
class ColorValue {
public:
    enum class Kind { Rgb, None, Default };

    constexpr ColorValue() = default;  // black
    ColorValue(const QColor& color);   // an invalid QColor is no colour
    static ColorValue rgb(QRgb value);
    static ColorValue none();
    static ColorValue defaultColor();

    Kind kind() const { return kind_; }
    bool isNone() const { return kind_ == Kind::None; }
    bool isDefault() const { return kind_ == Kind::Default; }
    bool isRgb() const { return kind_ == Kind::Rgb; }
    // Red, green and blue; 0 unless a colour.
    QRgb rgbValue() const { return kind_ == Kind::Rgb ? rgb_ : 0; }
    // A colour as QColor; invalid for no colour and the default colour.
    QColor toQColor() const;
    bool operator==(const ColorValue& other) const;

private:
    Kind kind_ = Kind::Rgb;
    QRgb rgb_ = 0;
};

// Palette items: 0..215 the web-safe grid, 216..227 the extra row, and these.
enum PaletteItem : int {
    PaletteNothing = -1,
    PaletteStatus = -2,
    PaletteOtherColors = -3,
    PaletteClear = -4,
};
inline constexpr int kPaletteColumns = 18;
inline constexpr int kPaletteRows = 12;
inline constexpr int kPaletteGridCells = kPaletteColumns * kPaletteRows;   // 216
inline constexpr int kPaletteExtraCells = 12;
inline constexpr int kPaletteCells = kPaletteGridCells + kPaletteExtraCells; // 228

// The colour of a cell (0..227); black for any other number.
QRgb PaletteCellColor(int cell);
// The item a colour selects: nothing for no colour, the status area for the
// default colour, else the first cell of equal red, green and blue (grid
// first, then the extras), or nothing.
int PaletteItemForColor(const ColorValue& color);

enum class PaletteMove { Next, Previous, Down, Up };
// The item a key moves to from item (nothing and the status area count as
// "before cell 0"); without the "Clear" button its place is skipped.
int PaletteNavigate(int from, PaletteMove move, bool showClear);

// "" for no colour, "default" for the default colour, else "#RRGGBB" (upper case).
QString ColorToHtml(const ColorValue& color);
// One of the 16 HTML colour names, "#RRGGBB" or "RRGGBB"; "" and "none" are no
// colour, "default" the default colour (any letter case). Text that cannot be
// read gives white and sets *valid to false; nothing is shown.
ColorValue HtmlToColor(const QString& text, bool* valid = nullptr);
