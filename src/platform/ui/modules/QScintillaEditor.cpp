// The SQL and HTML editors through QScintilla, in the module "vorn_editor".

#include "CodeEditor.h"

#include <QColor>
#include <QFontDatabase>

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

namespace {

// One object is both the widget and the CodeEditor. The overrides name QsciScintilla explicitly,
// because an unqualified call would find the override itself and recurse.
class ScintillaEditor final : public QsciScintilla, public CodeEditor {
public:
    explicit ScintillaEditor(CodeEditor::Language language)
    {
        setUtf8(true);
        if (language == CodeEditor::Language::Sql) {
            // The lexer is a child of the editor and is deleted with it. The SQL editor stops
            // here, without the line numbers, fixed font and tab width set below.
            setLexer(new QsciLexerSQL(this));
            return;
        }
        auto* lexer = new QsciLexerHTML(this);
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        lexer->setDefaultFont(fixed);
        lexer->setFont(fixed);
        // Every kind of comment (HTML, script, PHP, SGML) is grey.
        for (int style = 0; style < 128; ++style)
            if (lexer->description(style).contains(QLatin1String("comment"), Qt::CaseInsensitive))
                lexer->setColor(QColor(128, 128, 128), style);
        setLexer(lexer);
        setMarginType(0, QsciScintilla::NumberMargin);
        setMarginLineNumbers(0, true);
        setMarginsFont(fixed);
        // The margin is made as wide as this text, so line numbers of up to five digits fit.
        setMarginWidth(0, QStringLiteral("00000"));
        setTabWidth(4);
        setBraceMatching(QsciScintilla::SloppyBraceMatch);
    }
    QWidget* widget() override { return this; }
    QString text() const override { return QsciScintilla::text(); }
    void setText(const QString& text) override { QsciScintilla::setText(text); }
    void clear() override { QsciScintilla::clear(); }
    bool isModified() const override { return QsciScintilla::isModified(); }
    void setModified(bool modified) override { QsciScintilla::setModified(modified); }
    void undo() override { QsciScintilla::undo(); }
    bool isUndoAvailable() const override { return QsciScintilla::isUndoAvailable(); }
};

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up as "vornCodeEditor". The
// editor has no parent yet: the caller must give its widget one or delete it.
extern "C" Q_DECL_EXPORT CodeEditor* vornCodeEditor(CodeEditor::Language language)
{
    return new ScintillaEditor(language);
}
