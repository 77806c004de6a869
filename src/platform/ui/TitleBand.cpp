/*
 * Derives band colours from the application's palette and keeps widgets painted in them.
 * TitleBandColorsFor takes the highlight pair and shifts only the background until ContrastRatio
 * is high enough. Each styling function attaches a PaletteFollower to its widget, which applies
 * the colours at once and again after each application palette change, so a caller styles a widget
 * once.
 */
#include "TitleBand.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPointer>

#include <cmath>
#include <functional>

namespace {
double channel(double c)
{
    // Turns an sRGB channel of 0 to 255 into linear light of 0 to 1: 128 becomes 0.502 and then
    // about 0.216.
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) + 0.0722 * channel(rgb.blue());
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Moves the background away from the text until they read apart.
QColor readableBehind(QColor background, const QColor& text)
{
    // The direction is chosen once, before the loop, so the steps cannot swing back and forth:
    // white text on blue drives the blue towards black.
    const QColor away = luminance(text) > luminance(background) ? QColor(Qt::black) : QColor(Qt::white);
    // Each step covers 8% of the distance left, and the cap of 40 ends the loop in any case.
    // Stopping at 4.6 leaves a margin over the promised 4.5.
    for (int i = 0; i < 40 && ContrastRatio(background, text) < 4.6; ++i)
        background = mix(background, away, 0.08);
    return background;
}

// Calls back whenever the application's palette changes, while the widget lives.
class PaletteFollower : public QObject {
public:
    PaletteFollower(QWidget* w, std::function<void()> apply) : QObject(w), apply_(std::move(apply))
    {
        // The widget is also the parent, so the follower is deleted with it.
        w->installEventFilter(this);
        apply_();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Reacting to PaletteChange as well would recurse, since apply_ may itself set the
        // widget's palette.
        if (e->type() == QEvent::ApplicationPaletteChange)
            apply_();
        return false;
    }

private:
    std::function<void()> apply_;
};
} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 keeps black from dividing by zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TitleBandColors TitleBandColorsFor(const QPalette& palette)
{
    TitleBandColors c;
    c.text = palette.color(QPalette::Active, QPalette::HighlightedText);
    c.start = readableBehind(palette.color(QPalette::Active, QPalette::Highlight), c.text);
    // A slight gradient, as readable as its start.
    c.end = readableBehind(mix(c.start, QColor(Qt::white), 0.07), c.text);
    return c;
}

void UseTitleBandPalette(QWidget* band)
{
    QPointer<QWidget> guard(band);
    new PaletteFollower(band, [guard] {
        if (!guard)
            return;
        const TitleBandColors c = TitleBandColorsFor(QApplication::palette());
        QPalette p = guard->palette();
        for (auto role : {QPalette::Window, QPalette::Button})
            p.setColor(role, c.start);
        for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            p.setColor(role, c.text);
        guard->setPalette(p);
        guard->setAutoFillBackground(true);
    });
}

void StyleTitleBandLabel(QLabel* label, const QString& extraStyle)
{
    QPointer<QLabel> guard(label);
    new PaletteFollower(label, [guard, extraStyle] {
        if (!guard)
            return;
        const TitleBandColors c = TitleBandColorsFor(QApplication::palette());
        // The style sheet's background follows extraStyle directly, so extraStyle must end its
        // last rule with a semicolon.
        guard->setStyleSheet(QStringLiteral("QLabel { color: %1; %2 background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                            "stop:0 %3, stop:1 %4); }")
                                 .arg(c.text.name(), extraStyle, c.start.name(), c.end.name()));
    });
}

void StyleTitleBandText(QLabel* label, const QString& extraStyle)
{
    QPointer<QLabel> guard(label);
    new PaletteFollower(label, [guard, extraStyle] {
        if (guard)
            guard->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; %2 }")
                                     .arg(TitleBandColorsFor(QApplication::palette()).text.name(), extraStyle));
    });
}
