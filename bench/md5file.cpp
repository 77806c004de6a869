// MD5OfFile against md5sum on the same 1 GiB file, in one run: each runs
// REPEAT times (default 5, alternating, the file in the page cache) and the
// median times are compared. Target: at least 0.97x md5sum's throughput.
// Usage: bench_md5file [file]   (without a file, a 1 GiB file is made in $TMPDIR)
// The last line is a table row: | job | size | ours | reference | ratio | target | peak memory |
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "QvEncrypt.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString file = app.arguments().value(1);
    if (file.isEmpty()) {
        file = dir.path() + QStringLiteral("/big.bin");
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 1024; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    const double size = double(QFile(file).size());
    const qint64 rssBefore = peakRssKb();

    const int repeat = qMax(1, qEnvironmentVariableIsSet("REPEAT") ? qEnvironmentVariableIntValue("REPEAT") : 5);
    std::vector<double> refTimes, ourTimes;
    QString refDigest, digest;
    QElapsedTimer t;
    for (int r = 0; r < repeat; ++r) {
        for (int side = 0; side < 2; ++side) {
            t.restart();
            if ((side + r) % 2 == 0) {
                QProcess md5sum;
                md5sum.start(QStringLiteral("md5sum"), {file});
                md5sum.waitForFinished(-1);
                refTimes.push_back(t.nsecsElapsed() / 1e9);
                refDigest = QString::fromLatin1(md5sum.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
            } else {
                digest = MD5OfFile(file);
                ourTimes.push_back(t.nsecsElapsed() / 1e9);
            }
        }
    }
    const double refSecs = median(refTimes);
    const double ourSecs = median(ourTimes);
    const double ratio = refSecs / ourSecs;

    printf("file size        %.0f MiB, %d repetitions (medians)\n", size / 1048576.0, repeat);
    printf("md5sum           %.3f s  %.0f MiB/s\n", refSecs, size / 1048576.0 / refSecs);
    printf("MD5OfFile        %.3f s  %.0f MiB/s\n", ourSecs, size / 1048576.0 / ourSecs);
    printf("digests match    %s\n", digest == refDigest ? "yes" : "NO");
    printf("peak memory      %lld KiB before, %lld KiB after\n", rssBefore, peakRssKb());
    printf("throughput ratio %.2f (MD5OfFile / md5sum, target >= 0.97)\n", ratio);
    printf("| MD5 of a file | %.0f MiB | %.3f s | md5sum %.3f s | %.2fx throughput | >= 0.97x%s | %lld MB |\n", size / 1048576.0, ourSecs,
           refSecs, ratio, ratio >= 0.97 ? " (met)" : " (NOT met)", peakRssKb() / 1024);
    printf("RESULT\tMD5 of a file\t%.0f MiB\t%.3f s\tmd5sum %.3f s\t%.2f (throughput)\t>= 0.97\t%lld MB\n", size / 1048576.0,
           ourSecs, refSecs, ratio, peakRssKb() / 1024);
    return digest == refDigest ? 0 : 1;
}
