/*
 * Runs the "don't ask again" message prompt against scripted answers instead of a real dialog. A
 * ScopedScriptedPrompts supplies the reply and records the PromptRequest, so the tests can compare
 * both the returned button with the check box flag and the request that the caller's arguments
 * produced. The flag is passed by reference: it goes in as the starting state of the box and comes
 * out as the user's choice.
 */
#include <gtest/gtest.h>

#include "QvDialogs.h"

TEST(QvDialogs, DontAskAgainKeepsTheCheckBoxWhateverTheButton)
{
    ScopedScriptedPrompts prompts;
    prompts->queueAnswer(PromptNo, true);
    bool dontAsk = false;
    EXPECT_EQ(MessageDlgDontAskAgain(QStringLiteral("Delete the file?"), PromptKind::Confirmation, PromptYes | PromptNo,
                                     QString(), dontAsk),
              PromptNo);
    EXPECT_TRUE(dontAsk);
    ASSERT_EQ(prompts->records().size(), 1u);
    const PromptRequest& r = prompts->records()[0].request;
    EXPECT_EQ(r.text, QStringLiteral("Delete the file?"));
    EXPECT_EQ(r.buttons, PromptButtons(PromptYes | PromptNo));
    EXPECT_TRUE(r.offerDontAskAgain);
    EXPECT_EQ(r.dontAskAgainText, QStringLiteral("Don't ask again"));

    prompts->queueAnswer(PromptOk, false);
    // Starting from true shows that an unticked box clears the flag as well as a ticked one sets
    // it.
    dontAsk = true;
    MessageDlgDontAskAgain(QStringLiteral("Go on?"), PromptKind::Warning, PromptOk | PromptCancel,
                           QStringLiteral("Never again"), dontAsk);
    EXPECT_FALSE(dontAsk);
    EXPECT_EQ(prompts->records()[1].request.dontAskAgainText, QStringLiteral("Never again"));
    EXPECT_EQ(prompts->records()[1].request.kind, PromptKind::Warning);
}

// The check box shows the caller's current choice, and a user who only presses
// a button keeps it.
TEST(QvDialogs, DontAskAgainStartsFromTheCurrentChoice)
{
    ScopedScriptedPrompts prompts;
    // Both start values run, since a box that began unticked regardless would still pass for
    // false.
    for (const bool before : {false, true}) {
        bool dontAsk = before;
        MessageDlgDontAskAgain(QStringLiteral("Upload?"), PromptKind::Confirmation, PromptYes | PromptNo, QString(),
                               dontAsk, PromptYes);
        EXPECT_EQ(prompts->records().back().request.dontAskAgainChecked, before);
        EXPECT_EQ(dontAsk, before);
    }
}
