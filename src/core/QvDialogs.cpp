/*
 * Packs a question and its check box into one prompt request and unpacks the answer.
 */
#include "QvDialogs.h"

PromptButton MessageDlgDontAskAgain(const QString& msg, PromptKind dlgType, PromptButtons buttons,
                                    const QString& checkCaption, bool& dontAsk, PromptButton defaultButton)
{
    PromptRequest request;
    request.kind = dlgType;
    request.text = msg;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    request.offerDontAskAgain = true;
    // dontAsk works both ways: it sets the box's first state here and takes its last one below.
    request.dontAskAgainChecked = dontAsk;
    request.dontAskAgainText = checkCaption.isEmpty() ? QStringLiteral("Don't ask again") : checkCaption;
    const PromptAnswer answer = prompts().ask(request);
    dontAsk = answer.dontAskAgain;
    return answer.button;
}
