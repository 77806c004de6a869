// MD5OfFile against md5sum on the same 1 GiB file, in one run.
// Usage: bench_md5file [file]   (without a file, a 1 GiB file is made in $TMPDIR)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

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

    QElapsedTimer t;
    t.start();
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"), {file});
    md5sum.waitForFinished(-1);
    const double refSecs = t.nsecsElapsed() / 1e9;
    const QString refDigest = QString::fromLatin1(md5sum.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);

    t.restart();
    const QString digest = MD5OfFile(file);
    const double ourSecs = t.nsecsElapsed() / 1e9;

    printf("file size        %.0f MiB\n", size / 1048576.0);
    printf("md5sum           %.3f s  %.0f MiB/s\n", refSecs, size / 1048576.0 / refSecs);
    printf("MD5OfFile        %.3f s  %.0f MiB/s\n", ourSecs, size / 1048576.0 / ourSecs);
    printf("digests match    %s\n", digest == refDigest ? "yes" : "NO");
    printf("peak memory      %lld KiB before, %lld KiB after\n", rssBefore, peakRssKb());
    printf("throughput ratio %.2f (MD5OfFile / md5sum, goal >= 0.9)\n", refSecs / ourSecs);
    return digest == refDigest ? 0 : 1;
}
