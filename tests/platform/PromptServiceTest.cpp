#include <gtest/gtest.h>

#include "PromptService.h"

TEST(PromptService, ScriptedAnswersInOrderThenDefaults)
{
    ScopedScriptedPrompts scripted;
    scripted->queueAnswer(PromptNo);
    EXPECT_FALSE(AskYesNo(QStringLiteral("First?")));
    // Queue empty: the default button answers.
    EXPECT_TRUE(AskYesNo(QStringLiteral("Second?"), PromptYes));
    EXPECT_EQ(AskQuestion(QStringLiteral("Third?"), PromptRetry | PromptCancel, PromptRetry), PromptRetry);
    // No default: the first button in Ok, Cancel, Yes, No ... order.
    EXPECT_EQ(AskQuestion(QStringLiteral("Fourth?"), PromptRetry | PromptCancel), PromptCancel);
    ShowError(QStringLiteral("Broken."));
    EXPECT_EQ(scripted->texts(),
              QStringList({QStringLiteral("First?"), QStringLiteral("Second?"), QStringLiteral("Third?"),
                           QStringLiteral("Fourth?"), QStringLiteral("Broken.")}));
    EXPECT_EQ(scripted->records().back().request.kind, PromptKind::Error);
}

TEST(PromptService, TextAnswersAndCancel)
{
    ScopedScriptedPrompts scripted;
    scripted->queueText(QStringLiteral("secret"));
    scripted->queueText(QString(), false);
    QString value;
    EXPECT_TRUE(prompts().askText({QString(), QStringLiteral("Password:"), QString(), true}, value));
    EXPECT_EQ(value, QStringLiteral("secret"));
    QString untouched = QStringLiteral("keep");
    EXPECT_FALSE(prompts().askText({QString(), QStringLiteral("Password:"), QString(), true}, untouched));
    EXPECT_EQ(untouched, QStringLiteral("keep"));
    ASSERT_EQ(scripted->textRecords().size(), 2u);
    EXPECT_TRUE(scripted->textRecords()[0].request.password);
}
