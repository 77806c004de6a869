// Sending responses by SMTP, for bench/run-smtp.sh, which starts the tests'
// aiosmtpd servers and times this program and Python's smtplib, each sending
// the same messages over one connection, as whole processes:
//   bench_smtp pdf <file> <MB>                         a PDF-like attachment of MB megabytes
//   bench_smtp send <port> <messages> <attachment>     every other message with the attachment;
//       prints "seconds-inside peak-KiB-after-a-tenth"
#include "BenchSupport.h"
#include "SmtpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 4 && a[1] == QLatin1String("pdf")) {
        QFile f(a[2]);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray bytes("%PDF-1.4\n");
        while (bytes.size() < qsizetype(a[3].toInt()) * 1024 * 1024) {
            const quint32 r = QRandomGenerator::global()->generate();
            bytes.append(reinterpret_cast<const char*>(&r), 4);
        }
        return f.write(bytes) == bytes.size() ? 0 : 1;
    }
    if (a.size() != 5 || a[1] != QLatin1String("send")) {
        std::fprintf(stderr, "usage: bench_smtp pdf <file> <MB> | send <port> <messages> <attachment>\n");
        return 2;
    }
    const int messages = a[3].toInt();
    const QString body = QStringLiteral("Dear customer,\r\n\r\nIn response to your enquiry, see the properties below.\r\n").repeated(20);
    SmtpOptions o;
    o.server = QStringLiteral("127.0.0.1:%1").arg(a[2]);
    o.mailer = QStringLiteral("bench");
    qint64 rssAfterTenth = 0;
    QElapsedTimer t;
    t.start();
    try {
        SmtpClient client(o);
        client.connect();
        for (int i = 1; i <= messages; ++i) {
            SmtpMessage m;
            m.fromName = QStringLiteral("Estate Office");
            m.fromAddress = QStringLiteral("office@agency.example");
            m.to = QStringLiteral("customer%1@example.com").arg(i);
            m.bcc = QStringLiteral("archive@agency.example");
            m.subject = QStringLiteral("Properties matching your enquiry %1").arg(i);
            m.body = body;
            if (i % 2 == 0)
                m.attachment = a[4];
            client.send(m);
            if (i == messages / 10)
                rssAfterTenth = peakRssKb();
        }
        client.disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "send failed: %s\n", e.what());
        return 1;
    }
    std::printf("%.3f %lld\n", t.nsecsElapsed() / 1e9, rssAfterTenth);
    return 0;
}
