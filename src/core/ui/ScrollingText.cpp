/*
 * Scrolls lines of text up over the parent's background. Start resets the position and runs the
 * timer; each tick calls step, which moves the text one pixel and schedules a paint, where compose
 * blends the text over the background. The position is topLine_, the first line still drawn, plus
 * offset_, the pixels of it already past the top edge. Once the last line has left, the timer
 * stops and nothing is drawn until the next Start.
 */
#include "ScrollingText.h"

#include <QPainter>

#include "VornException.h"

QWidget* TScrollingText::ownerWidget(QObject* owner)
{
    auto* w = qobject_cast<QWidget*>(owner);
    if (!w)
        throw VornException(QStringLiteral("TScrollingText needs to have a TWinControl as parent."));
    return w;
}

TScrollingText::TScrollingText(QObject* owner) : QWidget(ownerWidget(owner))
{
    lineHeight_ = qMax(1, fontMetrics().boundingRect(QStringLiteral("Ay")).height());
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &TScrollingText::step);
    offset_ = -height();
}

void TScrollingText::setLines(const QStringList& lines)
{
    if (lines == lines_)
        return;
    lines_ = lines;
    update();
}

void TScrollingText::setAlignment(Qt::Alignment alignment)
{
    if (alignment == alignment_)
        return;
    alignment_ = alignment;
    update();
}

void TScrollingText::setTimerInterval(int ms)
{
    timer_.setInterval(ms);
}

void TScrollingText::Reset()
{
    topLine_ = 0;
    // A negative offset puts the first line that far below the top edge, so -height() starts it
    // just under the bottom edge.
    offset_ = -height();
}

void TScrollingText::Start()
{
    Reset();
    scrolling_ = true;
    timer_.start();
    update();
}

void TScrollingText::step()
{
    if (!scrolling_)
        return;
    ++offset_;
    if (offset_ >= lineHeight_) {
        ++topLine_;
        offset_ = 0;
        if (topLine_ >= lines_.size()) {
            scrolling_ = false;
            timer_.stop();
            update();
            // Emitted last, with the state already settled, so a slot may call Start again.
            emit OnCompleted(this);
            return;
        }
    }
    update();
}

// With height 100 and fadeHeight 10, row 0 gives 0, row 5 gives 128 and row 10 gives 255, mirrored
// at the bottom. A control too low for both fades gets none.
int TScrollingText::fadeWeight(int row, int height, int fadeHeight)
{
    if (fadeHeight <= 0 || height < 2 * fadeHeight)
        return 255;
    auto mulDiv = [](int a, int b, int c) { return int((qint64(a) * b + c / 2) / c); };
    if (row < fadeHeight)
        return mulDiv(255, row, fadeHeight);
    const int fromBottom = height - 1 - row;
    if (fromBottom < fadeHeight)
        return mulDiv(255, fromBottom, fadeHeight);
    return 255;
}

QImage TScrollingText::compose(const QImage& background) const
{
    // A 32-bit format lets the blending below read and write whole rows as QRgb.
    QImage bg = background.convertToFormat(QImage::Format_RGB32);
    QImage text = bg.copy();
    {
        QPainter p(&text);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        int y = -offset_;
        for (int i = topLine_; i < lines_.size() && y < height(); ++i, y += lineHeight_) {
            const QString line = lines_[i].trimmed();
            const int w = p.fontMetrics().horizontalAdvance(line);
            int x = 3;
            if (alignment_ & Qt::AlignRight)
                x = width() - 3 - w;
            else if (alignment_ & Qt::AlignHCenter)
                x = (width() - w) / 2;
            p.drawText(x, y + p.fontMetrics().ascent(), line);
        }
    }
    for (int row = 0; row < text.height(); ++row) {
        const int w = fadeWeight(row, text.height(), FadeHeight);
        if (w == 255)
            continue;
        auto* t = reinterpret_cast<QRgb*>(text.scanLine(row));
        const auto* b = reinterpret_cast<const QRgb*>(bg.constScanLine(row));
        for (int x = 0; x < text.width(); ++x)
            t[x] = qRgb((qRed(b[x]) * (255 - w) + qRed(t[x]) * w) / 255,
                        (qGreen(b[x]) * (255 - w) + qGreen(t[x]) * w) / 255,
                        (qBlue(b[x]) * (255 - w) + qBlue(t[x]) * w) / 255);
    }
    return text;
}

void TScrollingText::paintEvent(QPaintEvent*)
{
    if (!scrolling_)
        return;
    // What lies under the control, then the text blended over it.
    QImage background(size(), QImage::Format_RGB32);
    background.fill(palette().color(QPalette::Window));
    if (QWidget* p = parentWidget()) {
        QPainter bp(&background);
        // Without DrawChildren the parent leaves out its child widgets, this one included, so
        // painting does not call itself.
        p->render(&bp, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    }
    QPainter painter(this);
    painter.drawImage(0, 0, compose(background));
}
