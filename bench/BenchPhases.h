#pragma once
// Where a whole-process benchmark spends its time: each phase is timed on
// the monotonic clock and printed on standard output as
// "PHASE<tab>name<tab>ms<tab>page faults" after the benchmark's own first
// line, for bench/common.sh to turn into a profile. Page faults are counted
// too: on a virtual machine each costs tens of microseconds, and loading the
// shared libraries and touching new memory is most of a short process. The
// time before main comes from the launcher: bench/common.sh passes the moment it started the process in
// VORN_BENCH_LAUNCHED (microseconds of the real-time clock, the clock its
// whole-process times are read from).

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

class BenchPhases {
public:
    BenchPhases()
    {
        const QByteArray launched = qgetenv("VORN_BENCH_LAUNCHED");
        if (!launched.isEmpty()) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            const double nowUs = double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
            beforeMainMs_ = (nowUs - launched.toDouble()) / 1e3;
        }
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        // Those before main: the program and its libraries loaded and relocated.
        lastFaults_ = beforeMainFaults_ = ru.ru_minflt;
        clock_.start();
    }

    // Ends the phase running since the last mark.
    void mark(const char* name)
    {
        const qint64 ns = clock_.nsecsElapsed();
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        phases_.append({name, (ns - last_) / 1e6});
        faults_.append(ru.ru_minflt - lastFaults_);
        lastFaults_ = ru.ru_minflt;
        last_ = ns;
    }

    // Milliseconds from main to the last mark.
    double insideMs() const { return last_ / 1e6; }

    void print() const
    {
        if (beforeMainMs_ >= 0)
            std::printf("PHASE\tstart to main\t%.1f\t%ld\n", beforeMainMs_, beforeMainFaults_);
        for (qsizetype i = 0; i < phases_.size(); ++i)
            std::printf("PHASE\t%s\t%.1f\t%ld\n", phases_[i].first, phases_[i].second, faults_[i]);
        std::fflush(stdout);
    }

private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double beforeMainMs_ = -1;
    QList<QPair<const char*, double>> phases_;
    QList<long> faults_;
    long lastFaults_ = 0;
    long beforeMainFaults_ = 0;
};
