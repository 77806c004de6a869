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
    stop();
    process_ = std::make_unique<QProcess>();
    process_->setProgram(TestEnv::python());
    QStringList args{TestEnv::scriptsDir() + QStringLiteral("/smtp_server.py"), QStringLiteral("--maildir"), maildir_};
    if (!options_.user.isEmpty())
        args << QStringLiteral("--user") << options_.user << QStringLiteral("--password") << options_.password;
    for (const QString& r : options_.rejectRecipients)
        args << QStringLiteral("--reject-rcpt") << r;
    process_->setArguments(args);
    process_->start();
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("Unable to start %1: %2").arg(TestEnv::python(), process_->errorString());
        return false;
    }
    QDeadlineTimer deadline(15000);
    QByteArray out;
    while (!deadline.hasExpired()) {
        if (process_->canReadLine() || process_->waitForReadyRead(200)) {
            out += process_->readLine();
            if (out.startsWith("PORT ") && out.endsWith('\n')) {
                port_ = out.mid(5).trimmed().toInt();
                return port_ > 0;
            }
        }
        if (process_->state() == QProcess::NotRunning)
            break;
    }
    error_ = QStringLiteral("SMTP test server did not start: ") + QString::fromUtf8(out + process_->readAllStandardError());
    stop();
    return false;
}

void SmtpTestServer::stop()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
    port_ = 0;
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
