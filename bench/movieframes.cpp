// Benchmark helper for bench/run-movieframes.sh: video frames and web-page
// snapshots through the picture routines.
//   bench_movieframes frame <video> <percent> <runs>   the frame at percent, <runs> times;
//       prints "<ms per run> <KiB the frame work added to the process as it stood before (its libraries)>"
//   bench_movieframes snapshot <page> <runs>           a cold snapshot, then <runs> warm ones;
//       prints "<cold ms> <ms per warm run, 0 without> <peak KiB>", then the cold one's phases
//       (BenchPhases.h): Qt's start, the engine's module loaded, the engine started and the page taken

#include "BenchPhases.h"
#include "BenchSupport.h"
#include "HTMLImage.h"
#include "WebEngineModule.h"
#include "qvMovies.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    BenchPhases phases;
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Frames need no display and no widgets: only what a worker thread has.
    if (args.size() >= 5 && args[1] == u"frame") {
        const int runs = std::max(1, args[4].toInt());
        const qint64 before = currentRssKb();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < runs; ++i) {
            QImage frame;
            GetMovieFrameAtPercent(args[2], frame, args[3].toDouble());
            if (frame.isNull())
                return 1;
        }
        std::printf("%.1f %lld\n", double(timer.elapsed()) / runs, peakRssKb() - before);
        return 0;
    }
    // The shared OpenGL context comes with the web engine, as in the program.
    QApplication app(argc, argv);
    phases.mark("Qt start");
    if (args.size() >= 4 && args[1] == u"snapshot") {
        const int runs = std::max(0, args[3].toInt());
        QElapsedTimer timer;
        timer.start();
        // The snapshot opens the module itself on first use; opened here, it shows as a phase of its own.
        if (!LoadWebEngineModule())
            return 1;
        phases.mark("engine module loaded");
        {
            THTMLImage cold;   // starts the browser engine
            cold.LoadFromFile(args[2]);
            if (cold.empty())
                return 1;
        }
        phases.mark("engine started, page loaded and taken");
        const double coldMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        for (int i = 0; i < runs; ++i) {
            THTMLImage html;
            html.LoadFromFile(args[2]);
            if (html.empty())
                return 1;
        }
        std::printf("%.1f %.1f %lld\n", coldMs, runs ? timer.nsecsElapsed() / 1e6 / runs : 0.0, peakRssKb());
        if (runs == 0)
            phases.print();
        return 0;
    }
    std::fprintf(stderr, "usage: bench_movieframes frame <video> <percent> <runs> | snapshot <page> <runs>\n");
    return 2;
}
