/*
 * Keeps the whole text in full_ and lets QLabel's own text hold the form that fits. A new text or
 * a resize computes that form afresh from full_, so a widened label gets its words back. The size
 * hints measure full_ too; measuring the shortened text would keep the label short.
 */
#include "ElidingLabel.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QResizeEvent>

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidingLabel::setFullText(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    QString oneLine = text;
    oneLine.replace(breaks, QStringLiteral(" "));
    if (oneLine == full_)
        return;
    full_ = oneLine;
    updateGeometry();
    updateShownText();
}

QSize ElidingLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(full_) + 2 * margin() + m.left() + m.right() + 2,
            fm.height() + 2 * margin() + m.top() + m.bottom()};
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const QSize full = sizeHint();
    // Room for three dots and about three characters, or the whole text where that is narrower, so
    // a short label can still show all of it.
    return {qMin(full.width(), fm.horizontalAdvance(QStringLiteral("...")) + fm.averageCharWidth() * 3), full.height()};
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateShownText();
}

void ElidingLabel::updateShownText()
{
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = room <= 0 ? full_ : fontMetrics().elidedText(full_, Qt::ElideRight, room);
    if (shown != text())
        QLabel::setText(shown);
}
