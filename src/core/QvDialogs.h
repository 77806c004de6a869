#pragma once
// A question with a "Don't ask again" check box, through the prompt service.

#include "PromptService.h"

// Shows msg with the buttons given and a check box captioned checkCaption (or
// "Don't ask again"); dontAsk receives the check box's state whatever button
// closed the dialog. Returns the button chosen.
PromptButton MessageDlgDontAskAgain(const QString& msg, PromptKind dlgType, PromptButtons buttons,
                                    const QString& checkCaption, bool& dontAsk,
                                    PromptButton defaultButton = PromptNone);
