/*
 * Launches a Python script as a child process and reads its standard output until the port
 * announcement arrives, which port() then reports. A child that cannot be launched, ends early or
 * stays silent leaves a message in errorText() instead. start() and the destructor both go through
 * stop(), so one object owns at most one child at a time.
 */
#include "PythonServerProcess.h"

#include "TestEnv.h"

#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>

PythonServerProcess::~PythonServerProcess()
{
    stop();
}

bool PythonServerProcess::start(const QString& scriptName, const QStringList& args, const QString& serverName)
{
    stop();
    process_ = std::make_unique<QProcess>();
    process_->setProgram(TestEnv::python());
    process_->setArguments(QStringList{TestEnv::scriptsDir() + QLatin1Char('/') + scriptName} + args);
    // Gone with the test process however it ends (a sanitizer's report ends
    // it without destructors): a server left running keeps its output open
    // and holds the test runner until its time limit.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_->start();
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("Unable to start %1: %2").arg(TestEnv::python(), process_->errorString());
        return false;
    }
    QDeadlineTimer deadline(15000);
    // readLine() may return part of a line, so the pieces are gathered until the newline: "PORT
    // 80" and then "25\n" give 8025, not 80. The announcement has to be the script's first output,
    // since out keeps everything read.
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
    // Standard error is read before stop(), which destroys the QProcess that buffers it.
    error_ = serverName + QStringLiteral(" test server did not start: ")
             + QString::fromUtf8(out + process_->readAllStandardError());
    stop();
    return false;
}

void PythonServerProcess::stop()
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

bool PythonServerProcess::running() const
{
    return process_ && process_->state() == QProcess::Running;
}
