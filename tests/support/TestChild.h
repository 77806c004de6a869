#pragma once
// Runs one case of this test program again in a process of its own: for what
// only a fresh process shows (start-up, a library not yet loaded, a value set
// once per process) and as a second copy of the program. The child gets this
// process's environment with the given changes, and may run a DISABLED_ case
// (a case that only its parent starts).
//
//   const TestChild::Result child = TestChild::run({.test = "Suite.Case", .environment = {{"VORN_X", "1"}}});
//   ASSERT_TRUE(child.ended);
//   EXPECT_EQ(child.exitCode, 0) << child.report();
//
// A child that does not end within its time is killed and fails the test,
// rather than hanging it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

namespace TestChild {

struct Setup {
    // Each member has an initializer: a setup names only what it changes.
    QString test{};                                // "Suite.Case" of this program
    QList<QPair<QString, QString>> environment{};  // set in the child
    QStringList unset{};                           // taken out of the child's environment
    QStringList arguments{};                       // after the test filter
    QProcess::ProcessChannelMode channels = QProcess::SeparateChannels;
    int timeoutMs = 300000;                        // for run() and finish()
};

struct Result {
    QString test;
    bool ended = false;                            // false: it did not start, or was killed at the timeout
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray output;                             // standard output (both channels when merged)
    QByteArray errors;                             // standard error when kept apart

    bool passedOne() const { return output.contains("[  PASSED  ] 1 test"); }
    // How it ended and the ends of what it wrote, for a failure message.
    std::string report() const;
};

// Runs the case and waits for its end.
Result run(const Setup& setup);

// A child started without waiting: a second copy that the test works beside,
// tells to go on through files, or kills.
class Running {
public:
    explicit Running(const Setup& setup);          // a child that cannot start fails the test
    ~Running();                                    // a child still running is killed
    Running(Running&&) noexcept;
    Running& operator=(Running&&) noexcept;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool started() const { return started_; }
    // Whether it is still running; looks at the process each time (without
    // an event loop a QProcess does not notice its end by itself).
    bool running();
    // All of its standard output so far.
    QByteArray output();
    // Waits until its output holds text; false when it ended or ms passed first.
    bool waitForOutput(const QByteArray& text, int ms);
    // SIGKILL: the copy ends as a crash or a power cut would end it.
    void kill();
    // Waits for its end, for at most the setup's time or ms.
    Result finish();
    Result finish(int ms);

private:
    void collect();

    Setup setup_;
    std::unique_ptr<QProcess> process_;
    bool started_ = false;
    QByteArray output_;
    QByteArray errors_;
};

} // namespace TestChild
