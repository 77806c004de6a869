/*
 * Checks the rules behind the colour palette without showing a widget: the colour of a cell, the
 * cell a colour selects, the target of a key move, and the HTML text of a colour. One int names an
 * item: 0 to 215 are the grid, 216 to 227 an extra row, and named values outside that range are
 * the buttons, the status area and "nothing". The palette popup's selection and key handling rest
 * on these numbers, so changing the layout changes these tables.
 */
#include <gtest/gtest.h>

#include <set>

#include "PromptService.h"
#include "QvColorPalette.h"

TEST(QvColorPalette, CellColours)
{
    // The grid has 18 columns and 12 rows. Green rises with each column, red with each block of
    // six columns, blue with each row; the lower six rows repeat this with red three steps higher.
    // Cell 197 is row 10, column 17: red 2 + 3 = 5 steps, green 5, blue 4, so FFFFCC. The extra
    // row holds six greys from white to black, then six pure colours.
    const struct {
        int cell;
        QRgb rgb;
    } cases[] = {
        {0, 0x000000},   {1, 0x003300},   {5, 0x00FF00},   {6, 0x330000},   {17, 0x66FF00},  {18, 0x000033},
        {107, 0x66FFFF}, {108, 0x990000}, {120, 0xFF0000}, {197, 0xFFFFCC}, {215, 0xFFFFFF}, {216, 0xFFFFFF},
        {217, 0xCCCCCC}, {218, 0x999999}, {219, 0x666666}, {220, 0x333333}, {221, 0x000000}, {222, 0xFF0000},
        {223, 0x00FF00}, {224, 0x0000FF}, {225, 0x00FFFF}, {226, 0xFF00FF}, {227, 0xFFFF00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaletteCellColor(c.cell), c.rgb) << c.cell;

    // The grid is exactly the 216 web colours, each once.
    std::set<QRgb> seen;
    // Each channel must be a multiple of 0x33, which allows six levels, 0x00 to 0xFF. Six levels
    // in three channels make 216 colours, so a set of 216 leaves no room for a duplicate or a gap.
    for (int cell = 0; cell < kPaletteGridCells; ++cell) {
        const QRgb v = PaletteCellColor(cell);
        for (int shift : {0, 8, 16})
            EXPECT_EQ(((v >> shift) & 0xFF) % 0x33, 0u) << cell;
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 216u);
}

TEST(QvColorPalette, ColourSelectsItsFirstCell)
{
    // Some colours are in both the grid and the extra row, such as white in 215 and 216 or red in
    // 120 and 222; the lower number wins. A colour in no cell selects nothing, as does "none",
    // while the default colour selects the status area.
    const struct {
        ColorValue color;
        int item;
    } cases[] = {
        {ColorValue::none(), PaletteNothing},
        {ColorValue::defaultColor(), PaletteStatus},
        {ColorValue::rgb(0x000000), 0},
        {ColorValue::rgb(0xFFFFFF), 215},
        {ColorValue::rgb(0xFF0000), 120},
        {ColorValue::rgb(0xCCCCCC), 190},   // in the grid before the extra row
        {ColorValue::rgb(0x66FF33), 35},
        {ColorValue::rgb(0x123456), PaletteNothing},
        {ColorValue(QColor(0, 0, 128)), PaletteNothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaletteItemForColor(c.color), c.item) << ColorToHtml(c.color).toStdString();
}

TEST(QvColorPalette, KeyOrder)
{
    using M = PaletteMove;
    // Up and Down move by 18, also between the grid and the extra row: 198 + 18 = 216. The extra
    // row has only 12 cells, so 210 + 18 = 228 leaves them and goes to the buttons. With clear
    // false the "Clear" button is skipped in both directions.
    const struct {
        int from;
        M move;
        bool clear;
        int to;
    } cases[] = {
        // Tab and Right: on through the rows, then "Clear", "Other colors...", cell 0.
        {0, M::Next, true, 1},            {17, M::Next, true, 18},         {215, M::Next, true, 216},
        {227, M::Next, true, PaletteClear}, {PaletteClear, M::Next, true, PaletteOtherColors},
        {PaletteOtherColors, M::Next, true, 0}, {227, M::Next, false, PaletteOtherColors},
        {PaletteNothing, M::Next, true, 0}, {PaletteStatus, M::Next, true, 0},
        // Left: back.
        {18, M::Previous, true, 17},      {216, M::Previous, true, 215},   {0, M::Previous, true, PaletteOtherColors},
        {PaletteOtherColors, M::Previous, true, PaletteClear}, {PaletteClear, M::Previous, true, 227},
        {PaletteOtherColors, M::Previous, false, 227}, {PaletteNothing, M::Previous, true, PaletteOtherColors},
        // Down: a row down, the last grid row into the extra row where it has a cell.
        {0, M::Down, true, 18},           {197, M::Down, true, 215},       {198, M::Down, true, 216},
        {209, M::Down, true, 227},        {210, M::Down, true, PaletteClear}, {210, M::Down, false, PaletteOtherColors},
        {220, M::Down, true, PaletteClear}, {220, M::Down, false, PaletteOtherColors},
        {PaletteClear, M::Down, true, PaletteOtherColors}, {PaletteOtherColors, M::Down, true, 0},
        // Up: a row up, the first row to "Other colors...", then "Clear", then the last cell.
        {18, M::Up, true, 0},             {5, M::Up, true, PaletteOtherColors}, {216, M::Up, true, 198},
        {227, M::Up, true, 209},          {PaletteOtherColors, M::Up, true, PaletteClear},
        {PaletteClear, M::Up, true, 227}, {PaletteOtherColors, M::Up, false, 227},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaletteNavigate(c.from, c.move, c.clear), c.to)
            << "from " << c.from << " move " << int(c.move) << " clear " << c.clear;

    // Every cell is reached once walking forward from cell 0 back to it.
    for (bool clear : {true, false}) {
        int item = 0, steps = 0;
        std::set<int> visited;
        // The walk starts on the item that also ends it, so the condition is tested after the
        // first step. The cap of 1000 stops it should the moves never lead back to cell 0.
        do {
            visited.insert(item);
            item = PaletteNavigate(item, M::Next, clear);
            ++steps;
        } while (item != 0 && steps < 1000);
        // 228 cells and two buttons make 230 steps, or 229 without "Clear". As many different
        // items as steps means that none came twice.
        EXPECT_EQ(steps, kPaletteCells + (clear ? 2 : 1));
        EXPECT_EQ(visited.size(), size_t(steps));
    }
}

TEST(QvColorPalette, HtmlTextsBothWays)
{
    ScopedScriptedPrompts prompts;
    // Names are read in any case, and six hex digits need no "#". Text that is no colour gives
    // white and sets valid to false, so callers must look at the flag to tell it from real white.
    const struct {
        const char* text;
        ColorValue color;
        bool valid;
    } cases[] = {
        {"", ColorValue::none(), true},
        {"none", ColorValue::none(), true},
        {"NONE", ColorValue::none(), true},
        {"default", ColorValue::defaultColor(), true},
        {"Default", ColorValue::defaultColor(), true},
        {"Navy", ColorValue::rgb(0x000080), true},
        {"black", ColorValue::rgb(0x000000), true},
        {"#ff8000", ColorValue::rgb(0xFF8000), true},
        {"FF8000", ColorValue::rgb(0xFF8000), true},
        {"#GGG", ColorValue::rgb(0xFFFFFF), false},
        {"red;x", ColorValue::rgb(0xFFFFFF), false},
        {"#", ColorValue::rgb(0xFFFFFF), false},
    };
    for (const auto& c : cases) {
        // Starts with the wrong answer, so that a call which leaves the flag alone fails.
        bool valid = !c.valid;
        const ColorValue got = HtmlToColor(QString::fromLatin1(c.text), &valid);
        EXPECT_TRUE(got == c.color) << c.text;
        EXPECT_EQ(valid, c.valid) << c.text;
    }
    // Checked silently: the fields call this on every key.
    EXPECT_TRUE(prompts->records().empty());

    // Writing does not restore the text that was read: a name such as "Navy" comes back as
    // "#000080". None becomes empty text, which reads as none again.
    EXPECT_EQ(ColorToHtml(ColorValue::none()), QString());
    EXPECT_EQ(ColorToHtml(ColorValue::defaultColor()), QStringLiteral("default"));
    EXPECT_EQ(ColorToHtml(ColorValue::rgb(0x000080)), QStringLiteral("#000080"));
    EXPECT_EQ(ColorToHtml(ColorValue(QColor(0xAB, 0xCD, 0xEF))), QStringLiteral("#ABCDEF"));
    EXPECT_TRUE(ColorValue(QColor()).isNone());
    // None and default are states of their own and must not equal black.
    EXPECT_FALSE(ColorValue::none() == ColorValue::rgb(0));
    EXPECT_FALSE(ColorValue::defaultColor() == ColorValue::rgb(0));
    EXPECT_FALSE(ColorValue::none().toQColor().isValid());
    for (int cell = 0; cell < kPaletteCells; ++cell) {
        const ColorValue c = ColorValue::rgb(PaletteCellColor(cell));
        EXPECT_TRUE(HtmlToColor(ColorToHtml(c)) == c) << cell;
    }
}
