// Sending responses by SMTP: 500 messages, every other one with a 1 MB PDF,
// to the tests' aiosmtpd server over one connection, against Python's smtplib
// sending the same messages over one connection in the same run.
// Usage: bench_smtp [--messages N] [--mb M]

#include "BenchSupport.h"
#include "SmtpClient.h"
#include "SmtpTestServer.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const char* const PythonSender = R"(
import smtplib, sys, time
from email.message import EmailMessage
port, count, pdf = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
data = open(pdf, 'rb').read()
start = time.monotonic()
s = smtplib.SMTP('127.0.0.1', port)
for i in range(1, count + 1):
    m = EmailMessage()
    m['From'] = 'Estate Office <office@agency.example>'
    m['To'] = 'customer%d@example.com' % i
    m['Subject'] = 'Properties matching your enquiry %d' % i
    m.set_content('Dear customer,\r\n\r\nIn response to your enquiry, see the properties below.\r\n' * 20)
    if i % 2 == 0:
        m.add_attachment(data, maintype='application', subtype='pdf', filename='Enquiry %d.pdf' % i)
    s.send_message(m, to_addrs=['customer%d@example.com' % i, 'archive@agency.example'])
s.quit()
print('%.6f' % (time.monotonic() - start))
)";

int received(const SmtpTestServer& server)
{
    QFile f(server.maildir() + QStringLiteral("/received"));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int messages = 500, mb = 1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--messages"))
            messages = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--mb"))
            mb = args[i + 1].toInt();
    }
    QTemporaryDir root;
    TestEnv::setRoot(root.path());
    const QString dir = TestEnv::makeTempDir();
    const QString pdf = dir + QStringLiteral("/listing.pdf");
    {
        QFile f(pdf);
        f.open(QIODevice::WriteOnly);
        QByteArray bytes("%PDF-1.4\n");
        while (bytes.size() < qsizetype(mb) * 1024 * 1024) {
            const quint32 r = QRandomGenerator::global()->generate();
            bytes.append(reinterpret_cast<const char*>(&r), 4);
        }
        f.write(bytes);
    }

    SmtpTestServer::Options options;
    options.discard = true;
    SmtpTestServer ours(options), theirs(options);
    if (!ours.start() || !theirs.start()) {
        fprintf(stderr, "SMTP server: %s%s\n", qPrintable(ours.errorText()), qPrintable(theirs.errorText()));
        return 1;
    }

    const QString body = QStringLiteral("Dear customer,\r\n\r\nIn response to your enquiry, see the properties below.\r\n").repeated(20);
    SmtpOptions o;
    o.server = QStringLiteral("127.0.0.1:%1").arg(ours.port());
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
                m.attachment = pdf;
            client.send(m);
            if (i == messages / 10)
                rssAfterTenth = peakRssKb();
        }
        client.disconnect();
    } catch (const std::exception& e) {
        fprintf(stderr, "send failed: %s\n", e.what());
        return 1;
    }
    const double oursSeconds = t.elapsed() / 1000.0;

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(PythonSender),
                                                       QString::number(theirs.port()), QString::number(messages), pdf});
    python.waitForFinished(-1);
    const double pythonSeconds = python.readAllStandardOutput().trimmed().toDouble();
    if (python.exitCode() != 0 || pythonSeconds <= 0) {
        fprintf(stderr, "smtplib failed: %s\n", python.readAllStandardError().constData());
        return 1;
    }

    printf("messages: %d (every other with a %d MB PDF)\n", messages, mb);
    printf("received: ours %d over %d connection(s), smtplib %d over %d connection(s)\n", received(ours),
           ours.connectionCount(), received(theirs), theirs.connectionCount());
    printf("peak memory: %lld KiB after %d messages, %lld KiB after all\n", rssAfterTenth, messages / 10, peakRssKb());
    printf("ours %.2f s, smtplib %.2f s, ratio %.2f\n", oursSeconds, pythonSeconds, oursSeconds / pythonSeconds);
    printf("RESULT\tSMTP send\t%d messages\t%.2f s\tsmtplib %.2f s\t%.2f\t-\t%lld MB\n", messages, oursSeconds, pythonSeconds,
           oursSeconds / pythonSeconds, peakRssKb() / 1024);
    return received(ours) == messages && ours.connectionCount() == 1 ? 0 : 1;
}
