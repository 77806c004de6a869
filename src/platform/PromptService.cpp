/*
 * Sends message boxes and questions to one installed PromptService, and supplies the scripted one
 * that records and answers them. The helpers build a PromptRequest and pass it to prompts(), which
 * reads the shared pointer held in current(). setPromptService() swaps that pointer, and
 * ScopedScriptedPrompts does so for its own lifetime.
 */
#include "PromptService.h"

#include "VornException.h"

namespace {
// Returned by reference so that setPromptService() can replace what it holds. prompts()
// dereferences it unchecked, so a null service must not be installed.
std::unique_ptr<PromptService>& current()
{
    static std::unique_ptr<PromptService> service = std::make_unique<ScriptedPromptService>();
    return service;
}

// The lowest bit wins: PromptYes | PromptNo is 4 | 8, so bits 1 and 2 miss and 4 gives PromptYes.
// With no known bit set the result is PromptOk.
PromptButton firstButton(PromptButtons buttons)
{
    for (unsigned bit = 1; bit != 0 && bit <= PromptClose; bit <<= 1)
        if (buttons & bit)
            return static_cast<PromptButton>(bit);
    return PromptOk;
}
} // namespace

PromptService& prompts() { return *current(); }

std::unique_ptr<PromptService> setPromptService(std::unique_ptr<PromptService> service)
{
    std::unique_ptr<PromptService> previous = std::move(current());
    current() = std::move(service);
    return previous;
}

static void message(PromptKind kind, const QString& text)
{
    PromptRequest r;
    r.kind = kind;
    r.text = text;
    r.buttons = PromptOk;
    r.defaultButton = PromptOk;
    prompts().ask(r);
}

void ShowMessage(const QString& text) { message(PromptKind::Information, text); }
void ShowWarning(const QString& text) { message(PromptKind::Warning, text); }
void ShowError(const QString& text) { message(PromptKind::Error, text); }

void RunShowingErrors(const std::function<void()>& command)
{
    try {
        command();
    } catch (const VornException& e) {
        // A silent abort ends the command without a box.
        if (IsSilentAbort(e))
            return;
        ShowError(e.message());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

bool AskYesNo(const QString& text, PromptButton defaultButton)
{
    return AskQuestion(text, PromptYes | PromptNo, defaultButton) == PromptYes;
}

PromptButton AskQuestion(const QString& text, PromptButtons buttons, PromptButton defaultButton, PromptKind kind)
{
    PromptRequest r;
    r.kind = kind;
    r.text = text;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return prompts().ask(r).button;
}

PromptAnswer ScriptedPromptService::ask(const PromptRequest& request)
{
    PromptAnswer answer;
    if (!answers_.empty()) {
        // A queued answer is used as it is, even if the request did not offer that button.
        answer = answers_.front();
        answers_.pop_front();
    } else {
        answer.button = request.defaultButton != PromptNone ? request.defaultButton : firstButton(request.buttons);
        answer.dontAskAgain = request.offerDontAskAgain && request.dontAskAgainChecked;
    }
    records_.push_back({request, answer});
    return answer;
}

bool ScriptedPromptService::askText(const TextRequest& request, QString& text)
{
    // An empty queue counts as cancelled, and text then keeps the caller's value.
    bool accepted = false;
    if (!texts_.empty()) {
        accepted = texts_.front().first;
        if (accepted)
            text = texts_.front().second;
        texts_.pop_front();
    }
    textRecords_.push_back({request, accepted, accepted ? text : QString()});
    return accepted;
}

QStringList ScriptedPromptService::texts() const
{
    QStringList list;
    for (const auto& r : records_)
        list << r.request.text;
    return list;
}

ScopedScriptedPrompts::ScopedScriptedPrompts()
{
    auto service = std::make_unique<ScriptedPromptService>();
    // Taken before the move below hands ownership to the installed service.
    service_ = service.get();
    previous_ = setPromptService(std::move(service));
}

// Putting the previous service back destroys the scripted one, so nested scopes must end in
// reverse order.
ScopedScriptedPrompts::~ScopedScriptedPrompts() { setPromptService(std::move(previous_)); }
