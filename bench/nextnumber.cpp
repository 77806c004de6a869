// Two processes taking 1,000 new property IDs each from one data location at
// the same time: every number must be handed out once. The same work done by
// two sqlite3 command-line processes (one transaction per number) is the
// reference, measured in the same run.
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

static double runPair(const QString& program, const QStringList& args, const QByteArray& input, QList<QByteArray>& outputs)
{
    QElapsedTimer timer;
    timer.start();
    QProcess a, b;
    for (QProcess* p : {&a, &b}) {
        p->start(program, args);
        if (!input.isEmpty()) {
            p->write(input);
            p->closeWriteChannel();
        }
    }
    a.waitForFinished(-1);
    b.waitForFinished(-1);
    const double ms = timer.nsecsElapsed() / 1e6;
    outputs = {a.readAllStandardOutput(), b.readAllStandardOutput()};
    if (a.exitCode() != 0 || b.exitCode() != 0)
        std::fprintf(stderr, "%s", (a.readAllStandardError() + b.readAllStandardError()).constData());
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
    // Five pairs each, every pair on a new database; the medians.
    const int reps = 5;
    std::vector<double> ourRuns, referenceRuns;
    bool complete = true;
    int duplicates = 0;
    for (int rep = 0; rep < reps; ++rep) {
        const QString file = dir.path() + QStringLiteral("/properties%1.sqlite").arg(rep);
        CreatePropertyDatabase(file, QStringLiteral(VORN_SOURCE_DIR) + QStringLiteral("/system/Database Definitions"));
        QList<QByteArray> outputs;
        ourRuns.push_back(runPair(app.applicationFilePath(), {QStringLiteral("--take"), file, QString::number(count)}, {}, outputs));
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
            complete = complete && seen.size() == 2 * count && last == 2 * count;
        }
        referenceRuns.push_back(runPair(QStringLiteral("sqlite3"), {file}, script, outputs));
    }
    const double ours = median(ourRuns), reference = median(referenceRuns);
    std::printf("ours: %d numbers in %.1f ms (%.0f numbers/s, median of %d), duplicates %d, every number taken: %s\n",
                2 * count, ours, 2 * count / (ours / 1000), reps, duplicates, complete ? "yes" : "NO");
    std::printf("sqlite3: %d numbers in %.1f ms (%.0f numbers/s, median of %d)\n", 2 * count, reference,
                2 * count / (reference / 1000), reps);
    std::printf("ratio (ours / reference time): %.2f (target <= 1.2)\n", ours / reference);
    std::printf("RESULT\tGetNextNumber, two processes\t2 x %d\t%.1f ms\tsqlite3 %.1f ms\t%.2f\t<= 1.2\t-\n", count, ours,
                reference, ours / reference);
    return complete && duplicates == 0 ? 0 : 1;
}
