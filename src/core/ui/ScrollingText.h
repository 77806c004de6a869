#pragma once
// Credits that scroll upwards one pixel per tick and fade in and out at the
// top and bottom edges.

#include <QStringList>
#include <QTimer>
#include <QWidget>

class TScrollingText : public QWidget {
    Q_OBJECT
public:
    // The owner must be a widget; it becomes the parent.
    explicit TScrollingText(QObject* owner);

    QStringList Lines() const { return lines_; }
    void setLines(const QStringList& lines);
    Qt::Alignment Alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);   // AlignLeft, AlignRight or AlignHCenter
    int FadeHeight = 10;
    int TimerInterval() const { return timer_.interval(); }
    void setTimerInterval(int ms);

    void Start();
    void Reset();
    // One scrolling step (the timer's tick).
    void step();
    bool isScrolling() const { return scrolling_; }
    int topLine() const { return topLine_; }
    int offset() const { return offset_; }
    int lineHeight() const { return lineHeight_; }

    // Weight (0..255) of the text in pixel row `row` of a control `height` high.
    static int fadeWeight(int row, int height, int fadeHeight);
    // The control as painted over `background` (same size as the control).
    QImage compose(const QImage& background) const;

signals:
    void OnCompleted(TScrollingText* sender);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QWidget* ownerWidget(QObject* owner);
    QStringList lines_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    QTimer timer_;
    bool scrolling_ = false;
    int topLine_ = 0;
    int offset_ = 0;
    int lineHeight_ = 0;
};
