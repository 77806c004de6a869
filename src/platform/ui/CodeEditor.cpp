/*
 * Hands out the SQL and HTML editors through one interface. The first request looks up the
 * module's entry function, which then makes every editor; when the lookup yields nothing, a plain
 * text edit takes its place and the caller is told why.
 */
#include "CodeEditor.h"

#include "ProgramModules.h"

#include <QPlainTextEdit>

namespace {

// Without the module: the text can still be read and edited.
class PlainCodeEditor final : public QPlainTextEdit, public CodeEditor {
public:
    PlainCodeEditor() { setLineWrapMode(QPlainTextEdit::NoWrap); }
    // Editor and widget are one object here, so deleting the widget ends both.
    QWidget* widget() override { return this; }
    QString text() const override { return toPlainText(); }
    void setText(const QString& text) override { setPlainText(text); }
    void clear() override { QPlainTextEdit::clear(); }
    bool isModified() const override { return document()->isModified(); }
    void setModified(bool modified) override { document()->setModified(modified); }
    void undo() override { QPlainTextEdit::undo(); }
    bool isUndoAvailable() const override { return document()->isUndoAvailable(); }
};

} // namespace

CodeEditor* NewCodeEditor(CodeEditor::Language language, QString* error)
{
    struct Loaded {
        CodeEditorEntry entry = nullptr;
        QString error;
    };
    // A static local: the lookup runs once, and a failure is kept as well, so later calls do not
    // try again.
    static const Loaded loaded = [] {
        Loaded l;
        l.entry = reinterpret_cast<CodeEditorEntry>(
            ResolveProgramModule(QStringLiteral("vorn_editor"), VORN_CODE_EDITOR_ENTRY, &l.error));
        return l;
    }();
    if (loaded.entry)
        return loaded.entry(language);
    if (error)
        *error = QStringLiteral("The editor with syntax colouring could not be loaded; the text is shown without it.\n") +
                 loaded.error;
    return new PlainCodeEditor;
}
