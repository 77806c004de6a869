// Two processes taking 1,000 new property IDs each from one data location at
// the same time: every number must be handed out once. The same work done by
// two sqlite3 command-line processes (one transaction per number) is the
// reference, measured in the same run, and so is one process alone of each.
// Usage: bench_nextnumber [count]         (default 1000 per process)
//        bench_nextnumber --take <database file> <count>   (one taking process)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <memory>

#include "BenchSupport.h"
#include "DBUtils.h"
#include "DbConnection.h"
#include "PropertyDatabase.h"

static int take(const QString& file, int count)
{
    std::unique_ptr<DbConnection> db;
    try {
        db = std::make_unique<DbConnection>(file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "open: %s\n", e.what());
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        try {
            std::printf("%lld\n", GetNextNumber(*db, QStringLiteral("PropertyKey")));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "take %d: %s\n", i, e.what());
            return 1;
        }
    }
    return 0;
}

// Runs the program once in each of `copies` processes at the same time; their
// standard outputs in outputs. Wall time in ms.
static double runCopies(int copies, const QString& program, const QStringList& args, const QByteArray& input,
                        QList<QByteArray>& outputs)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < copies; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        QProcess* p = processes.back().get();
        p->start(program, args);
        if (!input.isEmpty()) {
            p->write(input);
            p->closeWriteChannel();
        }
    }
    for (auto& p : processes)
        p->waitForFinished(-1);
    const double ms = timer.nsecsElapsed() / 1e6;
    outputs.clear();
    for (auto& p : processes) {
        outputs << p->readAllStandardOutput();
        if (p->exitCode() != 0)
            std::fprintf(stderr, "%s", p->readAllStandardError().constData());
    }
    return ms;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--take"))
        return take(args.value(2), args.value(3).toInt());
    const int count = args.value(1, QStringLiteral("1000")).toInt();
    QTemporaryDir dir;
    QByteArray script = ".timeout 60000\n";
    for (int i = 0; i < count; ++i)
        script += "BEGIN IMMEDIATE; UPDATE PropertyKey SET LastKey = LastKey + 1; SELECT LastKey FROM PropertyKey; COMMIT;\n";
    const QString definitions = QStringLiteral(VORN_SOURCE_DIR) + QStringLiteral("/system/Database Definitions");
    // Five runs each of two processes and of one process alone, every run on a
    // new database; the medians. Ours and the reference alternate, so that a
    // change of load falls on both.
    const int reps = 5;
    std::vector<double> ourPairs, referencePairs, ourAlone, referenceAlone, ourStarts, referenceStarts;
    bool complete = true;
    int duplicates = 0;
    int made = 0;
    const auto newDatabase = [&] {
        const QString file = dir.path() + QStringLiteral("/properties%1.sqlite").arg(made++);
        CreatePropertyDatabase(file, definitions);
        return file;
    };
    for (int rep = 0; rep < reps; ++rep) {
        // A process that takes no number: starting, opening the database.
        {
            QList<QByteArray> outputs;
            const QString file = newDatabase();
            ourStarts.push_back(runCopies(1, app.applicationFilePath(), {QStringLiteral("--take"), file, QStringLiteral("0")}, {},
                                          outputs));
            referenceStarts.push_back(runCopies(1, QStringLiteral("sqlite3"), {file}, "SELECT COUNT(*) FROM PropertyKey;\n", outputs));
        }
        for (const int copies : {2, 1}) {
            const QString file = newDatabase();
            QList<QByteArray> outputs;
            const double ms = runCopies(copies, app.applicationFilePath(), {QStringLiteral("--take"), file, QString::number(count)},
                                        {}, outputs);
            (copies == 2 ? ourPairs : ourAlone).push_back(ms);
            QSet<qint64> seen;
            int taken = 0;
            for (const QByteArray& out : outputs)
                for (const QByteArray& line : out.split('\n'))
                    if (!line.isEmpty()) {
                        seen.insert(line.toLongLong());
                        ++taken;
                    }
            duplicates += taken - int(seen.size());
            {
                DbConnection db(file);
                const qint64 last = db.intValue(QStringLiteral("SELECT LastKey FROM PropertyKey"));
                complete = complete && seen.size() == copies * count && last == copies * count;
            }
            (copies == 2 ? referencePairs : referenceAlone).push_back(runCopies(copies, QStringLiteral("sqlite3"), {newDatabase()}, script, outputs));
        }
    }
    const double ours = median(ourPairs), reference = median(referencePairs);
    const double oursOne = median(ourAlone), referenceOne = median(referenceAlone);
    std::printf("ours: %d numbers in %.1f ms (%.0f numbers/s, median of %d), duplicates %d, every number taken: %s\n",
                2 * count, ours, 2 * count / (ours / 1000), reps, duplicates, complete ? "yes" : "NO");
    std::printf("sqlite3: %d numbers in %.1f ms (%.0f numbers/s, median of %d)\n", 2 * count, reference,
                2 * count / (reference / 1000), reps);
    const double oursStart = median(ourStarts), referenceStart = median(referenceStarts);
    std::printf("one process alone: ours %d numbers in %.1f ms (%.0f numbers/s), sqlite3 %.1f ms (%.0f numbers/s), ratio %.2f\n",
                count, oursOne, count / (oursOne / 1000), referenceOne, count / (referenceOne / 1000), oursOne / referenceOne);
    std::printf("a process taking no number (start, open): ours %.1f ms, sqlite3 %.1f ms\n", oursStart, referenceStart);
    // Where the pair's time goes: one start (the two start at once), each
    // number's own cost as one process alone pays it, and what taking turns
    // adds to every number.
    const double oursEach = (oursOne - oursStart) / count, referenceEach = (referenceOne - referenceStart) / count;
    const double oursTurns = (ours - oursStart) / (2 * count) - oursEach;
    const double referenceTurns = (reference - referenceStart) / (2 * count) - referenceEach;
    std::printf("per number: alone ours %.3f ms, sqlite3 %.3f ms; two at once add ours %.3f ms (taking turns), sqlite3 %.3f ms\n",
                oursEach, referenceEach, oursTurns, referenceTurns);
    const double ratio = ours / reference;
    const struct {
        double ms;
        const char* why;
    } parts[] = {{oursStart - referenceStart, "starting the process and opening the database (Qt, the SQL driver, the connection's set-up)"},
                 {2 * count * (oursEach - referenceEach), "each number's own statements and commit"},
                 {2 * count * (oursTurns - referenceTurns),
                  "taking turns: the turn passes after every number, while sqlite3's busy handler sleeps 1-100 ms and lets one "
                  "process run on"}};
    const auto* most = std::max_element(std::begin(parts), std::end(parts), [](const auto& a, const auto& b) { return a.ms < b.ms; });
    if (ratio <= 1.0)
        std::printf("over 1.0: nothing\n");
    else
        std::printf("over 1.0: %.0f ms of the %.0f ms difference, mostly %s (start %+.0f ms, numbers %+.0f ms, turns %+.0f ms)\n",
                    most->ms, ours - reference, most->why, parts[0].ms, parts[1].ms, parts[2].ms);
    std::printf("ratio (ours / reference time): %.2f (target <= 1.2)\n", ratio);
    std::printf("RESULT\tGetNextNumber, two processes\t2 x %d\t%.1f ms\tsqlite3 %.1f ms\t%.2f\t<= 1.2\t-\n", count, ours,
                reference, ratio);
    return complete && duplicates == 0 ? 0 : 1;
}
