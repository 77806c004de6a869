/*
 * Starts the current test executable again with a filter for one case and turns its end into a
 * Result. run() is a Running followed at once by finish(), while a caller that keeps the Running
 * can look at the output in between. collect() moves what QProcess has buffered into output_ and
 * errors_, which grow across calls, so finish() returns the whole text.
 */
#include "TestChild.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace TestChild {
namespace {

QByteArray tail(const QByteArray& text)
{
    constexpr qsizetype most = 4000;
    return text.size() <= most ? text : "..." + text.right(most);
}

} // namespace

std::string Result::report() const
{
    QByteArray text = test.toUtf8() + ": ";
    if (!ended)
        text += "did not end";
    else if (exitStatus == QProcess::CrashExit)
        text += "crashed";
    else
        text += "exit code " + QByteArray::number(exitCode);
    if (!output.isEmpty())
        text += "\n--- its output ---\n" + tail(output);
    if (!errors.isEmpty())
        text += "\n--- its standard error ---\n" + tail(errors);
    return text.toStdString();
}

Result run(const Setup& setup)
{
    Running child(setup);
    if (!child.started()) {
        Result result;
        result.test = setup.test;
        return result;
    }
    return child.finish();
}

Running::Running(const Setup& setup) : setup_(setup), process_(std::make_unique<QProcess>())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : setup.environment)
        environment.insert(name, value);
    // Removal comes after insertion, so a name in both lists ends up unset.
    for (const QString& name : setup.unset)
        environment.remove(name);
    process_->setProcessEnvironment(environment);
    process_->setProcessChannelMode(setup.channels);
    // Without the first switch gtest would skip a DISABLED_ case that the filter matches.
    process_->start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + setup.test}
                        + setup.arguments);
    started_ = process_->waitForStarted(30000);
    if (!started_)
        ADD_FAILURE() << setup.test.toStdString() << " did not start: " << process_->errorString().toStdString();
}

Running::~Running()
{
    // process_ is null once this object has been moved from.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(30000);
    }
}

Running::Running(Running&&) noexcept = default;
Running& Running::operator=(Running&&) noexcept = default;

void Running::collect()
{
    if (setup_.channels == QProcess::ForwardedChannels)
        return;
    output_ += process_->readAllStandardOutput();
    // Standard error can be read here only in these two modes. Merged, it arrives with the
    // standard output; with ForwardedErrorChannel it goes to this process's own.
    if (setup_.channels == QProcess::SeparateChannels || setup_.channels == QProcess::ForwardedOutputChannel)
        errors_ += process_->readAllStandardError();
}

bool Running::running()
{
    if (process_->state() == QProcess::NotRunning)
        return false;
    // Reads what it wrote, and its end when it has ended.
    return !process_->waitForFinished(0) && process_->state() != QProcess::NotRunning;
}

QByteArray Running::output()
{
    // Called for its side effect: the wait of 0 ms lets QProcess take in what lies in the pipes,
    // for collect() to pick up.
    running();
    collect();
    return output_;
}

bool Running::waitForOutput(const QByteArray& text, int ms)
{
    const QDeadlineTimer deadline(ms);
    // The text is looked for before the state is checked, so a child that wrote it and then ended
    // still gives true.
    while (!output().contains(text)) {
        if (deadline.hasExpired() || process_->state() == QProcess::NotRunning)
            return false;
        process_->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
    }
    return true;
}

void Running::kill()
{
    if (process_->state() != QProcess::NotRunning)
        process_->kill();
}

Result Running::finish()
{
    return finish(setup_.timeoutMs);
}

Result Running::finish(int ms)
{
    Result result;
    result.test = setup_.test;
    if (!started_)
        return result;
    // waitForFinished() returns false for a process that has already ended, so the state is asked
    // first. Otherwise a child whose end running() had noticed would count as timed out.
    result.ended = process_->state() == QProcess::NotRunning || process_->waitForFinished(ms);
    if (!result.ended) {
        // ended stays false although the child is gone after this, so exitStatus and exitCode keep
        // their defaults and report() says "did not end".
        process_->kill();
        process_->waitForFinished(30000);
    }
    collect();
    result.output = output_;
    result.errors = errors_;
    if (result.ended) {
        result.exitStatus = process_->exitStatus();
        result.exitCode = process_->exitCode();
    } else {
        ADD_FAILURE() << setup_.test.toStdString() << " did not end within " << ms / 1000 << " s and was killed\n" << result.report();
    }
    return result;
}

} // namespace TestChild
