// The tests' own runner of a case in a child process: the child gets the
// environment and arguments it is given, its failure and its hang fail the
// parent with what it wrote, and a running child is seen to end.
#include "TestChild.h"

#include <QThread>
#include <cstdio>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {
const char* const ChildDoes = "VORN_TEST_CHILD_DOES";
const char* const ChildWord = "VORN_TEST_CHILD_WORD";
const char* const ChildGone = "VORN_TEST_CHILD_GONE";

TestChild::Setup childThat(const char* does)
{
    return {.test = QStringLiteral("TestChildCase.DISABLED_DoesWhatItIsTold"), .environment = {{ChildDoes, does}}};
}
} // namespace

// The case the tests below start, told by the environment what to do.
TEST(TestChildCase, DISABLED_DoesWhatItIsTold)
{
    const QString does = qEnvironmentVariable(ChildDoes);
    if (does == QLatin1String("fail")) {
        ADD_FAILURE() << "the child's own failure";
    } else if (does == QLatin1String("say")) {
        printf("CHILD-SAYS: %s %s\n", qPrintable(qEnvironmentVariable(ChildWord)),
               qEnvironmentVariableIsSet(ChildGone) ? "still-set" : "unset");
        fflush(stdout);
        fprintf(stderr, "CHILD-ERROR-CHANNEL\n");
    } else if (does == QLatin1String("wait")) {
        for (;;)
            QThread::msleep(50);
    }
}

TEST(TestChild, GivesTheChildItsEnvironmentAndArgumentsAndKeepsBothChannels)
{
    qputenv(ChildGone, "1");
    TestChild::Setup setup = childThat("say");
    setup.environment.append({QString::fromLatin1(ChildWord), QStringLiteral("hello")});
    setup.unset = QStringList{QString::fromLatin1(ChildGone)};
    setup.arguments = QStringList{QStringLiteral("--gtest_repeat=2")};
    const TestChild::Result child = TestChild::run(setup);
    qunsetenv(ChildGone);
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.report();
    EXPECT_EQ(child.exitCode, 0) << child.report();
    EXPECT_TRUE(child.passedOne()) << child.report();
    EXPECT_EQ(child.output.count("CHILD-SAYS: hello unset\n"), 2) << child.report();
    EXPECT_FALSE(child.output.contains("CHILD-ERROR-CHANNEL")) << child.report();
    EXPECT_EQ(child.errors.count("CHILD-ERROR-CHANNEL\n"), 2) << child.report();

    // Merged, both channels are in the output.
    setup.channels = QProcess::MergedChannels;
    const TestChild::Result merged = TestChild::run(setup);
    ASSERT_TRUE(merged.ended);
    EXPECT_EQ(merged.output.count("CHILD-ERROR-CHANNEL\n"), 2) << merged.report();
    EXPECT_TRUE(merged.errors.isEmpty()) << merged.report();
}

TEST(TestChild, AFailingChildShowsItsFailureToItsParent)
{
    const TestChild::Result child = TestChild::run(childThat("fail"));
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitStatus, QProcess::NormalExit);
    EXPECT_NE(child.exitCode, 0);
    EXPECT_FALSE(child.passedOne());
    const std::string report = child.report();
    EXPECT_NE(report.find("TestChildCase.DISABLED_DoesWhatItIsTold: exit code 1"), std::string::npos) << report;
    EXPECT_NE(report.find("the child's own failure"), std::string::npos) << report;
}

// A hanging child fails the test at its time, is killed, and the test goes on.
TEST(TestChild, AChildThatDoesNotEndFailsTheTestInsteadOfHangingIt)
{
    static TestChild::Result child;
    EXPECT_NONFATAL_FAILURE(
        {
            TestChild::Setup setup = childThat("wait");
            setup.timeoutMs = 1000;
            child = TestChild::run(setup);
        },
        "TestChildCase.DISABLED_DoesWhatItIsTold did not end within 1 s and was killed");
    EXPECT_FALSE(child.ended);
    EXPECT_NE(child.report().find(": did not end"), std::string::npos) << child.report();
}

// Without an event loop a QProcess never learns of its child's end by
// itself: running() looks, so that a loop waiting on a child that ended
// early stops.
TEST(TestChild, ARunningChildIsSeenToEndOrIsKilled)
{
    TestChild::Running said(childThat("say"));
    ASSERT_TRUE(said.started());
    EXPECT_TRUE(said.waitForOutput("CHILD-SAYS:", 60000)) << said.output().toStdString();
    while (said.running())
        QThread::msleep(5);
    const TestChild::Result ended = said.finish();
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitCode, 0) << ended.report();
    EXPECT_TRUE(ended.output.startsWith(said.output())) << ended.report();

    TestChild::Running waiting(childThat("wait"));
    ASSERT_TRUE(waiting.started());
    EXPECT_TRUE(waiting.running());
    EXPECT_FALSE(waiting.waitForOutput("never said", 200));
    waiting.kill();
    const TestChild::Result killed = waiting.finish(60000);
    ASSERT_TRUE(killed.ended);
    EXPECT_EQ(killed.exitStatus, QProcess::CrashExit) << killed.report();
    EXPECT_FALSE(waiting.running());
}
