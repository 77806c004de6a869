#pragma once
// The coloured bands over panels and windows (the main window's title panel,
// the search caption, the web windows' status bands): drawn in the palette's
// highlight colours, darkened or lightened as far as needed for their text to
// stay readable (contrast of at least 4.5:1) in light and dark palettes.

#include <QColor>
#include <QString>

class QLabel;
class QPalette;
class QWidget;

struct TitleBandColors {
    QColor start;   // left or top of the gradient
    QColor end;
    QColor text;
};

// Contrast ratio of two colours as the accessibility guidelines define it (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);
TitleBandColors TitleBandColorsFor(const QPalette& palette);

// A band widget filled from its palette (children inherit the text colour);
// follows the application's palette when that changes.
void UseTitleBandPalette(QWidget* band);
// A label drawn as a band by a style sheet; extraStyle adds font and padding rules.
void StyleTitleBandLabel(QLabel* label, const QString& extraStyle);
// A label on a band widget: the band's text colour over the band.
void StyleTitleBandText(QLabel* label, const QString& extraStyle);
