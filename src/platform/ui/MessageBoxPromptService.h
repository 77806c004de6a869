#pragma once
#include "PromptService.h"

// Shows each request as a modal QMessageBox (and QInputDialog for text).
class MessageBoxPromptService : public PromptService {
public:
    PromptAnswer ask(const PromptRequest& request) override;
    bool askText(const TextRequest& request, QString& text) override;
};

// A question offered with OK and Cancel is answered yes or no: its buttons
// read Yes and No (still answering PromptOk and PromptCancel).
bool ShowsYesAndNo(const PromptRequest& request);

class QWidget;
// The window a prompt opens over: a visible stay-on-top progress window of
// long work (or the window opened from it) when there is one, else the active window.
QWidget* PromptOwnerWindow();
class QString;
// The width an input dialog needs so that its title is not cut.
int InputDialogWidth(const QWidget& dialog, const QString& title);
