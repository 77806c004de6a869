#pragma once
// The SQL and HTML editors with syntax colouring. QScintilla comes with the
// module "vorn_editor", opened when the first editor is made, so a start
// that edits no SQL nor HTML does not load it.

#include <QString>

class QWidget;

class CodeEditor {
public:
    enum class Language { Sql, Html };
    virtual ~CodeEditor() = default;
    // The editor's widget, which owns this object: deleting it deletes both.
    virtual QWidget* widget() = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual void clear() = 0;
    virtual bool isModified() const = 0;
    virtual void setModified(bool modified) = 0;
    virtual void undo() = 0;
    virtual bool isUndoAvailable() const = 0;
};

// A new editor for the language. When the module cannot be loaded the editor
// is a plain text editor without colouring and *error says why (else it is
// left alone).
CodeEditor* NewCodeEditor(CodeEditor::Language language, QString* error = nullptr);

// The module's entry point.
extern "C" {
using CodeEditorEntry = CodeEditor* (*)(CodeEditor::Language language);
}
#define VORN_CODE_EDITOR_ENTRY "vornCodeEditor"
