#pragma once
// "Vorn HTML Code": the page templates and code segments of the design being
// edited, as a tree of tags; the selected tag's file is edited with HTML
// highlighting, written back when the selection moves, restored from the
// installed templates when missing, and reverted to them on request.

#include "HTMLTemplates.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class CodeEditor;
class TFormWebDesigner;

// One row of the tag tree.
struct TCodeSegmentNode {
    QString Caption;
    quint8 Kind = 0;   // 1 category page template, 2 property page template, 3 code segment
    QString Description;
    QString FileName;   // full path
    TWebTemplateIndex Text = CategoryTemplate;   // the design's template that holds the text
    int Level = 1;
    bool Advanced = false;
};

// The rows of the tree, top down; file names empty (they depend on the design).
std::vector<TCodeSegmentNode> WebHTMLCodeRows(bool withAdvanced);

class TFormWebHTMLCode : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormWebHTMLCode(TFormWebDesigner& editor);
    ~TFormWebHTMLCode() override;

    // Rebuilds the tree for the editor's design and shows its first row.
    void Refresh();
    // Writes the edited text back to the tag's file when the user changed it.
    void SaveCurrent();
    void RevertToOriginal();
    void ViewAdvancedCodeSegments(bool on);
    void ShowCodeFolder();
    void ExternalEdit();
    void CreateCopy();
    void BrowseTemplate();
    // After an external edit: a file changed on disk is shown again, unless
    // the editor holds changes of its own.
    void ReloadChangedFile();

    // The selected row; nullptr when none.
    const TCodeSegmentNode* currentNode() const;
    int rowCount() const { return int(nodes_.size()); }
    const TCodeSegmentNode& node(int i) const { return nodes_[size_t(i)]; }
    // Selects row i of the tree (top down, as WebHTMLCodeRows lists them).
    void selectRow(int i);
    QString TitleText() const;
    QString StatusText() const;

    QTreeView* VirtualStringTreeCode;
    QStandardItemModel* TreeModel;
    QPlainTextEdit* MemoExplanation;
    CodeEditor* Editor;
    QLabel* LabelTitle;
    QLabel* LabelStatus;
    QWidget* PanelTemplate;
    QLineEdit* cxButtonEditTemplate;
    QToolButton* ButtonBrowseTemplate;
    QPushButton *ButtonExternalEdit, *ButtonCreateCopy;
    QAction *ActionRevertToOriginal, *ActionViewAdvancedCodeSegments, *ActionShowCodeFolder, *ActionHelp;

    // Opens the environment options on their "Tools" page (the program installs it).
    static std::function<void(QWidget* parent)>& environmentOptions();
    // Starts the external editor; false when it could not be started.
    static std::function<bool(const QString& program, const QStringList& arguments)>& startProgram();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showCurrent();
    void templateChanged(const QString& text);
    // Copies the installed file of the same name to file when file is missing.
    bool restoreFromShipped(const QString& file) const;
    QString codeFolder() const;
    QString defaultTemplate(quint8 kind) const;
    QString shippedFile(const QString& file) const;
    void setOptionTemplate(quint8 kind, const QString& file);
    QString optionTemplate(quint8 kind) const;
    QString runningEditorProgram() const;

    TFormWebDesigner& editor_;
    std::vector<TCodeSegmentNode> nodes_;
    int current_ = -1;
    // What the editor holds: the file its text came from and that text.
    QString loadedFile_;
    QString loadedText_;
    bool hasLoaded_ = false;
    bool filling_ = false;
    bool shown_ = false;
};

extern QPointer<TFormWebHTMLCode> FormWebHTMLCode;
// Created on first use (owned by the editor), shown modeless.
TFormWebHTMLCode* ShowWebHTMLCode(TFormWebDesigner& editor);
// Joins the window to the web design editor's hooks.
void InstallWebHTMLCodeWindow();
