/*
 * Puts drawn chevrons in place of the style's icons for the two tool bar extension buttons and
 * passes all other icons on to the wrapped style. The style picks a direction and wraps an icon
 * engine in a QIcon; the engine draws into a pixmap or straight onto a painter whenever the icon
 * is needed. No picture is stored, so each drawing follows the application palette of that moment.
 */
#include "ExtensionButtonStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleOption>

namespace {

// Two chevrons pointing right (or left, or down), drawn at any size and
// pixel ratio in the palette's text colour.
class ChevronIconEngine : public QIconEngine {
public:
    enum Direction { Right, Left, Down };
    explicit ChevronIconEngine(Direction direction) : direction_(direction) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // A soft text colour, as the style's own icon.
        const QPalette palette = QGuiApplication::palette();
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        const QColor text = palette.color(group, QPalette::ButtonText);
        const QColor button = palette.color(group, QPalette::Button);
        // Seven parts text to three parts button: black text on a white button gives 0.3 in each
        // channel, a dark grey.
        const QColor colour = QColor::fromRgbF(0.7f * text.redF() + 0.3f * button.redF(),
                                               0.7f * text.greenF() + 0.3f * button.greenF(),
                                               0.7f * text.blueF() + 0.3f * button.blueF());
        const qreal side = qMin(rect.width(), rect.height());
        // An empty rectangle must stop here, before the scaling and the division by side below.
        if (side <= 0)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The origin moves to the centre first, so that the mirroring or turning below happens in
        // place.
        painter->translate(QRectF(rect).center());
        if (direction_ == Left)
            painter->scale(-1, 1);
        else if (direction_ == Down)
            painter->rotate(90);
        // In a box of side 1 centred on the origin.
        painter->scale(side, side);
        QPainterPath path;
        // The chevrons span -0.25 to -0.03 and 0.03 to 0.25, symmetric about the origin, so the
        // mirrored icon is not shifted.
        for (const qreal x : {-0.25, 0.03}) {
            path.moveTo(x, -0.21);
            path.lineTo(x + 0.22, 0);
            path.lineTo(x, 0.21);
        }
        // The width is in box units: at side 8 it is 0.125, one whole unit after scaling; at side
        // 32 it is 0.08, about 2.6 units.
        QPen pen(colour, qMax(0.08, 1.0 / side));
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(path);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // size is in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap(size);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined until filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The painter works in logical units: 32 device pixels at scale 2 are a rectangle of 16.
        paint(&painter, QRect(QPoint(0, 0), (QSizeF(size) / scale).toSize()), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new ChevronIconEngine(direction_); }
    QString key() const override { return QStringLiteral("ChevronIconEngine"); }

private:
    Direction direction_;
};

} // namespace

ExtensionButtonStyle::ExtensionButtonStyle(QStyle* base) : QProxyStyle(base) {}

QIcon ExtensionButtonStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                         const QWidget* widget) const
{
    if (standardIcon == SP_ToolBarHorizontalExtensionButton) {
        const bool rtl = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        // The QIcon owns the engine.
        return QIcon(new ChevronIconEngine(rtl ? ChevronIconEngine::Left : ChevronIconEngine::Right));
    }
    if (standardIcon == SP_ToolBarVerticalExtensionButton)
        return QIcon(new ChevronIconEngine(ChevronIconEngine::Down));
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void InstallExtensionButtonStyle()
{
    if (qobject_cast<ExtensionButtonStyle*>(QApplication::style()))
        return;
    // The proxy takes the current style over; the application, the proxy.
    QApplication::setStyle(new ExtensionButtonStyle(QApplication::style()));
}

const QStyle* BaseStyleOf(const QStyle* style)
{
    // A null style ends the loop at once and is returned as null.
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
        style = proxy->baseStyle();
    return style;
}
