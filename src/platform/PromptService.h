#pragma once
// Every message box, question and "don't ask again" question of the program goes
// through here. The GUI installs a QMessageBox implementation; tests install
// ScriptedPromptService, which records each text and answers from a script.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

enum class PromptKind { Information, Warning, Error, Confirmation };

// Bit flags; several may be offered at once.
enum PromptButton : unsigned {
    PromptNone = 0,
    PromptOk = 1u << 0,
    PromptCancel = 1u << 1,
    PromptYes = 1u << 2,
    PromptNo = 1u << 3,
    PromptAbort = 1u << 4,
    PromptRetry = 1u << 5,
    PromptIgnore = 1u << 6,
    PromptAll = 1u << 7,
    PromptNoToAll = 1u << 8,
    PromptYesToAll = 1u << 9,
    PromptClose = 1u << 10,
};
using PromptButtons = unsigned;

struct PromptRequest {
    PromptKind kind = PromptKind::Information;
    QString caption;         // empty: the application title
    QString text;
    PromptButtons buttons = PromptOk;
    PromptButton defaultButton = PromptNone;
    bool offerDontAskAgain = false;   // shows a "Don't ask again." check box
    QString dontAskAgainText;         // empty: "Don't ask again."
    bool dontAskAgainChecked = false; // the check box's state when shown
};

struct PromptAnswer {
    PromptButton button = PromptOk;
    bool dontAskAgain = false;
};

// A line of text asked of the user (passwords, names).
struct TextRequest {
    QString caption;
    QString prompt;
    QString initialText;
    bool password = false;
};

class PromptService {
public:
    virtual ~PromptService() = default;
    virtual PromptAnswer ask(const PromptRequest& request) = 0;
    // Returns false when the user cancelled.
    virtual bool askText(const TextRequest& request, QString& text) = 0;
};

// The installed service; a recording service that answers with each request's
// default button is in place until another is installed.
PromptService& prompts();
// Installs a service and returns the previous one.
std::unique_ptr<PromptService> setPromptService(std::unique_ptr<PromptService> service);

// Shorthands for the common message boxes.
void ShowMessage(const QString& text);
void ShowWarning(const QString& text);
void ShowError(const QString& text);
// Runs a command of a window; an exception it raises is shown in the error box.
void RunShowingErrors(const std::function<void()>& command);
// Yes/No question; true for Yes.
bool AskYesNo(const QString& text, PromptButton defaultButton = PromptYes);
// Any buttons; returns the one chosen.
PromptButton AskQuestion(const QString& text, PromptButtons buttons, PromptButton defaultButton = PromptNone,
                         PromptKind kind = PromptKind::Confirmation);

// Records every request and answers from a queue; when the queue is empty it
// answers with the request's default button, else the first button offered.
class ScriptedPromptService : public PromptService {
public:
    struct Record {
        PromptRequest request;
        PromptAnswer answer;
    };
    struct TextRecord {
        TextRequest request;
        bool accepted = false;
        QString text;
    };

    void queueAnswer(PromptButton button, bool dontAskAgain = false) { answers_.push_back({button, dontAskAgain}); }
    void queueText(const QString& text, bool accept = true) { texts_.push_back({accept, text}); }

    PromptAnswer ask(const PromptRequest& request) override;
    bool askText(const TextRequest& request, QString& text) override;

    const std::vector<Record>& records() const { return records_; }
    const std::vector<TextRecord>& textRecords() const { return textRecords_; }
    QStringList texts() const;   // the texts of all message requests, in order
    void clear() { records_.clear(); textRecords_.clear(); answers_.clear(); texts_.clear(); }

private:
    std::deque<PromptAnswer> answers_;
    std::deque<std::pair<bool, QString>> texts_;
    std::vector<Record> records_;
    std::vector<TextRecord> textRecords_;
};

// Installs a ScriptedPromptService for the life of the object (tests).
class ScopedScriptedPrompts {
public:
    ScopedScriptedPrompts();
    ~ScopedScriptedPrompts();
    ScriptedPromptService& operator*() { return *service_; }
    ScriptedPromptService* operator->() { return service_; }

private:
    ScriptedPromptService* service_;
    std::unique_ptr<PromptService> previous_;
};
