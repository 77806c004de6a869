/*
 * Turns the options into arguments for smtp_server.py, run through PythonServerProcess, and reads
 * the results back from files in the mail folder. The constructor makes that folder, start() first
 * creates certificates when TLS is wanted, and the query methods open the files anew on each call.
 * The test learns of new mail only by looking into the folder, so waiting means polling.
 */
#include "SmtpTestServer.h"

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

SmtpTestServer::SmtpTestServer() : SmtpTestServer(Options()) {}

SmtpTestServer::SmtpTestServer(Options options) : options_(std::move(options))
{
    maildir_ = TestEnv::makeTempDir() + QStringLiteral("/mail");
    QDir().mkpath(maildir_);
}

SmtpTestServer::~SmtpTestServer()
{
    stop();
}

bool SmtpTestServer::start()
{
    QStringList args{QStringLiteral("--maildir"), maildir_};
    if (!options_.user.isEmpty())
        args << QStringLiteral("--user") << options_.user << QStringLiteral("--password") << options_.password;
    for (const QString& r : options_.rejectRecipients)
        args << QStringLiteral("--reject-rcpt") << r;
    // Either TLS mode needs the certificate. STARTTLS is passed on by --cert and --key alone,
    // while TLS from the start adds --smtps.
    if (options_.starttls || options_.smtps) {
        // A CA of this test and a certificate for 127.0.0.1 signed by it.
        const QString dir = TestEnv::makeTempDir();
        caFile_ = dir + QStringLiteral("/ca.pem");
        const QString key = dir + QStringLiteral("/server.key"), cert = dir + QStringLiteral("/server.pem");
        const QString ext = dir + QStringLiteral("/ext.cnf");
        QFile extFile(ext);
        if (!extFile.open(QIODevice::WriteOnly))
            return false;
        // The client connects to an address, not a name, and a certificate check compares that
        // with an IP entry.
        extFile.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        extFile.close();
        // The order matters: the first call makes the self-signed CA, the second a server key and
        // signing request, and the third signs that request with the CA's key and adds the names
        // from ext.cnf. -nodes leaves the keys unencrypted, so nothing asks for a passphrase.
        const QList<QStringList> steps = {
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Vorn Test CA",
             "-keyout", dir + "/ca.key", "-out", caFile_},
            {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", dir + "/server.csr"},
            {"x509", "-req", "-in", dir + "/server.csr", "-CA", caFile_, "-CAkey", dir + "/ca.key", "-CAcreateserial",
             "-days", "2", "-extfile", ext, "-out", cert},
        };
        for (const QStringList& step : steps) {
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"), step);
            if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
                return false;
        }
        args << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
        if (options_.smtps)
            args << QStringLiteral("--smtps");
    }
    if (options_.failMessage > 0)
        args << QStringLiteral("--fail-message") << QString::number(options_.failMessage);
    if (options_.dropMessage > 0)
        args << QStringLiteral("--drop-message") << QString::number(options_.dropMessage);
    if (options_.stall)
        args << QStringLiteral("--stall");
    if (options_.discard)
        args << QStringLiteral("--discard");
    return server_.start(QStringLiteral("smtp_server.py"), args, QStringLiteral("SMTP"));
}

int SmtpTestServer::connectionCount() const
{
    QFile f(maildir_ + QStringLiteral("/connections"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QStringList peers = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Equal lines count once: "a", "b", "a" give 2.
    return int(QSet<QString>(peers.begin(), peers.end()).size());
}

QStringList SmtpTestServer::authLogins() const
{
    QFile f(maildir_ + QStringLiteral("/auth"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SmtpTestServer::stop()
{
    server_.stop();
}

// Numbers are tried from 1 until an .eml or .env file cannot be opened, so a gap ends the list:
// with messages 1 and 3 in the folder only message 1 is returned.
std::vector<SmtpTestServer::Message> SmtpTestServer::messages() const
{
    std::vector<Message> out;
    for (int n = 1;; ++n) {
        QFile eml(maildir_ + QStringLiteral("/%1.eml").arg(n));
        QFile env(maildir_ + QStringLiteral("/%1.env").arg(n));
        if (!eml.open(QIODevice::ReadOnly) || !env.open(QIODevice::ReadOnly))
            break;
        Message m;
        m.data = eml.readAll();
        // The first non-empty line is the sender, and takeFirst() removes it so that the rest are
        // the recipients: three lines give one sender and two recipients.
        QStringList lines = QString::fromUtf8(env.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!lines.isEmpty())
            m.mailFrom = lines.takeFirst();
        m.recipients = lines;
        out.push_back(m);
    }
    return out;
}

bool SmtpTestServer::waitForMessages(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // The count is checked before the deadline, so messages already there give true even with a
    // timeout of 0. Each round reads all the files again.
    while (int(messages().size()) < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}
