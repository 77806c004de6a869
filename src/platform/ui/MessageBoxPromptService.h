#pragma once
#include "PromptService.h"

// Shows each request as a modal QMessageBox (and QInputDialog for text).
class MessageBoxPromptService : public PromptService {
public:
    PromptAnswer ask(const PromptRequest& request) override;
    bool askText(const TextRequest& request, QString& text) override;
};
