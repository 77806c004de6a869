// Benchmark helper for bench/run-quickview.sh: the quick view build of the
// main window's pane, on a data location made by bench_sitebuild, from the
// shipped new design.
//   bench_quickview single <location> <output> <id>        one property's page
//   bench_quickview gallery <location> <output> <count>    the first <count> properties
//   bench_quickview back <location> <output>               property 1, 2, then 1 again
//   bench_quickview cancel <location> <output> <count> <delay-ms>
// Each prints "milliseconds pictures-decoded"; cancel prints the milliseconds
// from the Cancel request to the build's end.

#include "DtaModWebCategories.h"
#include "DbConnection.h"
#include "Globals.h"
#include "HTMLTemplates.h"
#include "QuickView.h"
#include "VornException.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Times one quick view build per process. The main function points the web publishing globals at
// the source tree and a temporary folder, opens the location's database read-only, and then runs
// the mode named by the first argument. Each mode takes a configured builder, adds its property
// IDs and options, and calls Build. Results go to standard output and errors to standard error,
// with exit code 1 for a failed run and 2 for wrong usage.
QString sourceDir() { return QStringLiteral(VORN_SOURCE_DIR); }

// Sets only what the modes share; the caller still has to fill in PropertyIDs, and Gallery or the
// callbacks where its mode needs them.
QuickViewBuilder builder(const QString& location, const QString& output)
{
    QuickViewBuilder b;
    b.DesignFile = sourceDir() + QStringLiteral("/system/System/Web Publishing/New Design.vwd");
    b.OutputFolder = output;
    b.PropertyImagesFolder = location + QStringLiteral("/Data/Property Images/");
    return b;
}

// Counts up from 1 without looking in the database, so 3 gives 1, 2, 3. Zero, a negative number or
// text that toInt cannot read gives an empty list.
QList<int> firstIDs(int count)
{
    QList<int> ids;
    for (int id = 1; id <= count; ++id)
        ids << id;
    return ids;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_quickview single|gallery|back|cancel <location> <output> ...\n");
        return 2;
    }
    try {
        SetWebPublishingSystemFolder(sourceDir() + QStringLiteral("/system/System/Web Publishing"));
        // Declared before the categories and the connection, so it is destroyed after them and the
        // folder lasts as long as they do.
        QTemporaryDir temp;
        TempFolderPath = temp.path() + QLatin1Char('/');
        TDataModWebCategories categories;
        const QString location = args[2], output = args[3];
        DbConnection db(location + QStringLiteral("/Data/properties.sqlite"), DbConnection::Mode::ReadOnly);
        QElapsedTimer timer;
        // Started once the database is open, so opening it is not part of the result.
        timer.start();
        if (args[1] == QLatin1String("single") && args.size() == 5) {
            auto b = builder(location, output);
            b.PropertyIDs = {args[4].toInt()};
            b.Build(db);
            std::printf("%lld %d\n", static_cast<long long>(timer.elapsed()), b.DecodedPictureCount);
            return 0;
        }
        if (args[1] == QLatin1String("gallery") && args.size() == 5) {
            auto b = builder(location, output);
            b.PropertyIDs = firstIDs(args[4].toInt());
            b.Gallery = true;
            b.Build(db);
            std::printf("%lld %d\n", static_cast<long long>(timer.elapsed()), b.DecodedPictureCount);
            return 0;
        }
        // The first two builds only prepare the output folder and the process; the restart below
        // leaves them out of the time.
        if (args[1] == QLatin1String("back")) {
            for (int id : {1, 2}) {
                auto shown = builder(location, output);
                shown.PropertyIDs = {id};
                shown.Build(db);
            }
            auto b = builder(location, output);
            b.PropertyIDs = {1};
            timer.restart();
            b.Build(db);
            std::printf("%lld %d\n", static_cast<long long>(timer.elapsed()), b.DecodedPictureCount);
            return 0;
        }
        if (args[1] == QLatin1String("cancel") && args.size() == 6) {
            // Cancel pressed from another thread after the delay; the build
            // sees it where the pane's progress window would.
            using Clock = std::chrono::steady_clock;
            std::atomic<bool> requested{false};
            // A plain variable is enough: the thread writes it before setting the flag, and this
            // side reads it only after the join.
            Clock::time_point at;
            std::thread press([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(args[5].toInt()));
                at = Clock::now();
                requested = true;
            });
            auto b = builder(location, output);
            b.PropertyIDs = firstIDs(args[4].toInt());
            b.Gallery = true;
            // Throwing from the callbacks is what ends Build early; the catch below turns that
            // into the cancelled flag.
            const auto check = [&requested] {
                if (requested)
                    throw VornException(QuickViewCancelledMessage());
            };
            b.Progress = [&check](int, const QString&) { check(); };
            b.Poll = check;
            bool cancelled = false;
            try {
                b.Build(db);
            } catch (const VornException&) {
                cancelled = true;
            }
            // Taken before the join, so that waiting for the thread is not counted.
            const auto end = Clock::now();
            press.join();
            // The delay was longer than the build, so there is no cancel time to report.
            if (!cancelled) {
                std::fprintf(stderr, "the build ended before Cancel was pressed\n");
                return 1;
            }
            // A request at 500 ms with Build left at 530.9 ms prints 30, as the cast drops the
            // fraction.
            std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(end - at).count()));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Reached by an unknown mode or a wrong number of arguments for a known one, such as single
    // without its id, which passes the first check.
    std::fprintf(stderr, "usage: bench_quickview single|gallery|back|cancel <location> <output> ...\n");
    return 2;
}
