// MD5OfFile, for bench/run-md5file.sh, which times it as a whole process
// against md5sum on the same file:
//   bench_md5file make <file> <MiB>   a file of random bytes
//   bench_md5file hash <file>         prints the digest, then the seconds MD5OfFile took in the process
#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>
#include <cstring>

#include "QvEncrypt.h"

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        QFile f(QString::fromLocal8Bit(argv[2]));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0, n = std::atoi(argv[3]); i < n; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            if (f.write(block) != block.size())
                return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "hash") == 0) {
        QElapsedTimer t;
        t.start();
        const QString digest = MD5OfFile(QString::fromLocal8Bit(argv[2]));
        std::printf("%s %.3f\n", qPrintable(digest), t.nsecsElapsed() / 1e9);
        return digest.isEmpty() ? 1 : 0;
    }
    std::fprintf(stderr, "usage: bench_md5file make <file> <MiB> | hash <file>\n");
    return 2;
}
