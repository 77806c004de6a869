/*
 * Moves an integer to its target in equal timer steps, reporting each value and then completion.
 * Duration and frame rate fix the interval and step count, from which a start derives the step
 * size; a later change leaves a running animation's step size alone.
 */
#include "QvAnimation.h"

#include <algorithm>

TAnimation::TAnimation(QObject* parent) : QObject(parent)
{
    connect(&timer_, &QTimer::timeout, this, &TAnimation::tick);
    recompute();
}

void TAnimation::setDuration(int ms)
{
    duration_ = std::max(1, ms);
    recompute();
}

void TAnimation::setFrameRate(int perSecond)
{
    frameRate_ = std::clamp(perSecond, 1, 1000);
    recompute();
}

void TAnimation::recompute()
{
    interval_ = std::max(1, 1000 / frameRate_);
    steps_ = std::max(1, duration_ / interval_);
    timer_.setInterval(interval_);
}

void TAnimation::StartAnimation(int from, int to, std::function<void()> onDone, std::function<void(int)> onStep)
{
    timer_.stop();
    current_ = from;
    to_ = to;
    // Division truncates: 0 to 120 in 50 steps moves by 2 and takes 60 ticks.
    step_ = (to - from) / steps_;
    if (step_ == 0)
        step_ = to >= from ? 1 : -1;
    onDone_ = std::move(onDone);
    onStep_ = std::move(onStep);
    if (from == to) {
        // Nothing to step through: the value is there already.
        if (onStep_)
            onStep_(current_);
        if (onDone_)
            onDone_();
        return;
    }
    timer_.start();
}

void TAnimation::Stop()
{
    timer_.stop();
}

void TAnimation::Finish()
{
    // An animation started by a callback is run through here too.
    while (timer_.isActive())
        tick();
}

void TAnimation::tick()
{
    current_ += step_;
    if ((step_ > 0 && current_ > to_) || (step_ < 0 && current_ < to_))
        current_ = to_;
    // The callbacks may start a new animation; keep ours until we are done.
    const auto onStep = onStep_;
    const bool done = current_ == to_;
    if (done)
        timer_.stop();
    if (onStep)
        onStep(current_);
    // An active timer here means onStep started a new animation, whose onDone_ must wait.
    if (done && !timer_.isActive()) {
        const auto onDone = std::move(onDone_);
        onDone_ = nullptr;
        if (onDone)
            onDone();
    }
}
