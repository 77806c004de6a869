#pragma once
// Steps an integer from one value to another on a timer, a fixed number of
// frames per second; the viewer animates its zoom changes with it.

#include <QObject>
#include <QTimer>
#include <functional>

class TAnimation : public QObject {
    Q_OBJECT
public:
    explicit TAnimation(QObject* parent = nullptr);

    int Duration() const { return duration_; }
    void setDuration(int ms);
    int FrameRate() const { return frameRate_; }
    void setFrameRate(int perSecond);
    int interval() const { return interval_; }
    int stepCount() const { return steps_; }
    int current() const { return current_; }
    bool running() const { return timer_.isActive(); }

    void StartAnimation(int from, int to, std::function<void()> onDone, std::function<void(int)> onStep);
    void Stop();
    // Runs the remaining frames at once (the value reaches its end).
    void Finish();

private:
    void recompute();
    void tick();

    QTimer timer_;
    int duration_ = 1000;
    int frameRate_ = 50;
    int interval_ = 20;
    int steps_ = 50;
    int current_ = 0;
    int to_ = 0;
    int step_ = 0;
    std::function<void()> onDone_;
    std::function<void(int)> onStep_;
};
