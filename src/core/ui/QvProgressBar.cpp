/*
 * Paints a progress bar with a frame, a gradient fill and a caption. The setters store a value and
 * ask for a repaint only when it changed, so repeating the same progress costs no drawing. Values
 * are kept unclamped; when paintBar draws, fillRight deals with a position outside the range.
 */
#include "QvProgressBar.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

#include "VornException.h"

// Called from the constructor's initialiser list, so a null owner or one that is no widget throws
// before the base widget is built.
QWidget* TqvProgressBar::ownerWidget(QObject* owner)
{
    auto* w = qobject_cast<QWidget*>(owner);
    if (!w)
        throw VornException(QStringLiteral("TThreadsProgressPanel needs to have a TWinControl as parent."));
    return w;
}

TqvProgressBar::TqvProgressBar(QObject* owner) : QWidget(ownerWidget(owner))
{
    // Qt no longer clears the widget before a paint; the first fillRect in paintBar covers the
    // whole area instead.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(150, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void TqvProgressBar::setMin(int value)
{
    if (value != min_) {
        min_ = value;
        update();
    }
}

void TqvProgressBar::setMax(int value)
{
    if (value != max_) {
        max_ = value;
        update();
    }
}

void TqvProgressBar::setPosition(int value)
{
    if (value != position_) {
        position_ = value;
        update();
    }
}

void TqvProgressBar::setBackgroundColor(const QColor& color)
{
    if (color != background_) {
        background_ = color;
        update();
    }
}

void TqvProgressBar::SetText(const QString& text)
{
    if (text != text_) {
        text_ = text;
        update();
    }
}

void TqvProgressBar::Reset()
{
    position_ = min_;
    text_.clear();
}

int TqvProgressBar::fillRight(int innerLeft, int innerWidth, int min, int max, int position)
{
    if (position <= min)
        return -1;
    // An empty range with the position above min counts as full, which also keeps the division
    // below from dividing by zero. Otherwise, with innerLeft 1, innerWidth 148 and range 0 to 100,
    // position 33 gives 1 + 148 * 33 / 100 = 49, one past the last filled pixel.
    if (position >= max || max <= min)
        return innerLeft + innerWidth;
    return innerLeft + int(qint64(innerWidth) * (position - min) / (max - min));
}

void TqvProgressBar::paintBar(QPainter& p, const QSize& size) const
{
    const QRect all(QPoint(0, 0), size);
    p.fillRect(all, palette().color(QPalette::Button));
    p.setPen(Qt::black);
    p.drawRect(all.adjusted(0, 0, -1, -1));
    const QRect inner = all.adjusted(1, 1, -1, -1);
    const int right = fillRight(inner.left(), inner.width(), min_, max_, position_);
    if (right > inner.left()) {
        const QColor light((background_.red() + 255) / 2, (background_.green() + 255) / 2, (background_.blue() + 255) / 2);
        QLinearGradient g(0, inner.top(), 0, inner.bottom());
        g.setColorAt(0, light);
        g.setColorAt(1, background_);
        p.fillRect(QRect(inner.left(), inner.top(), right - inner.left(), inner.height()), g);
    }
    if (!text_.isEmpty()) {
        p.setFont(font());
        p.setPen(palette().color(QPalette::ButtonText));
        const QFontMetrics fm(font());
        // A fixed sample gives the height, so the caption does not shift up or down as its letters
        // change.
        const int textHeight = fm.boundingRect(QStringLiteral("Ay")).height();
        const int top = (size.height() - textHeight) / 2;
        p.drawText(QRect(3, top, size.width() - 3, textHeight), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }
}

void TqvProgressBar::paintEvent(QPaintEvent*)
{
    // Painted off-screen and copied in one block, so the bar never flickers.
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter bp(&buffer);
        paintBar(bp, size());
    }
    QPainter p(this);
    p.drawImage(0, 0, buffer);
}
