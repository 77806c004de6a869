#pragma once
// Owner-drawn progress bar with a gradient fill and a caption.

#include <QColor>
#include <QWidget>

class TqvProgressBar : public QWidget {
    Q_OBJECT
public:
    // The owner must be a widget; it becomes the parent.
    explicit TqvProgressBar(QObject* owner);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    QColor BackgroundColor() const { return background_; }
    QString Text() const { return text_; }
    void setMin(int value);
    void setMax(int value);
    void setPosition(int value);
    void setBackgroundColor(const QColor& color);
    void SetText(const QString& text);
    // Position back to Min and no caption, shown at the next paint.
    void Reset();

    // Draws the bar as it appears on screen.
    void paintBar(QPainter& painter, const QSize& size) const;
    // Right edge of the filled part inside the frame, or -1 when nothing is filled.
    static int fillRight(int innerLeft, int innerWidth, int min, int max, int position);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QWidget* ownerWidget(QObject* owner);
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    QColor background_ = QColor(0x99, 0xFF, 0x99);
    QString text_;
};
