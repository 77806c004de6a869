#include "SmtpTestServer.h"

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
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
    return server_.start(QStringLiteral("smtp_server.py"), args, QStringLiteral("SMTP"));
}

void SmtpTestServer::stop()
{
    server_.stop();
}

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
    while (int(messages().size()) < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}
