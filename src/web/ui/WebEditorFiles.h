#pragma once
// The file questions the web editors (design, categories, HTML code) ask in
// the same words, and the file side the design and categories editors share.

#include <QString>
#include <functional>

class QWidget;

// "Save changes to "<fileName>"?": Yes runs save, No drops the changes,
// Cancel keeps them. True when the caller may go on.
bool AskSaveFileChanges(const QString& fileName, const std::function<bool()>& save);
// Asks before an existing file is replaced; true when it may be written.
bool ConfirmOverwriteFile(const QString& fileName);
// The "Save As" dialog (our own overwrite question follows it); a name
// without an extension gets suffix. Empty when cancelled.
QString AskSaveAsFileName(QWidget* parent, const QString& start, const QString& filter, const QString& suffix);

// The data location's own folders for the web designs and categories files
// the office edits (the program's shipped ones cannot be written by a user).
QString UserWebDesignsFolder();
QString UserWebCategoriesFolder();
// A file the program was installed with (its shipped designs and categories).
bool IsShippedWebFile(const QString& fileName);
// A setting that names a shipped file names the user's own copy of it in
// folder instead: copied on first use (a copy already there is kept). True
// when the setting changed; unchanged when the copy cannot be made.
bool AdoptShippedWebFile(QString& setting, const QString& folder);

// The file side of a web editor window: the file it edits ("unnamed" for a
// new one), Save, Save As, and the question before its changes go. The window
// says whether it holds changes and how a file is written; a save that is
// refused or fails says so and offers Save As.
class WebEditorFile {
public:
    static const QString Unnamed;   // "unnamed"

    // fileName: the window's own file name, kept up to date here.
    WebEditorFile(QWidget* window, QString& fileName, QString filter, QString suffix);

    // Changes since the file was read or written (may raise).
    std::function<bool()> modified;
    // Writes the edited file as fileName; raises with the message to show.
    std::function<void(const QString& fileName)> write;
    // After a write, the written file being the window's file now.
    std::function<void()> saved;
    // Where Save As proposes a new file.
    std::function<QString()> newFileFolder;

    bool isUnnamed() const { return fileName_ == Unnamed; }
    // "Save changes to ...?" when modified; true when the caller may go on.
    bool AskSaveChanges();
    // Unnamed or missing: Save As; unchanged: nothing written.
    bool Save();
    // The dialog, proposing the file's own name, or "unnamed" in newFileFolder
    // where the file's folder cannot be written.
    bool SaveAs();
    bool SaveAsFile(const QString& fileName);
    // A close request: false (and the window stays) when the changes must stay.
    bool MayClose();

private:
    // Writes fileName; a refusal or failure is said, with Save As offered.
    bool writeTo(const QString& fileName);

    QWidget* window_;
    QString& fileName_;
    QString filter_, suffix_;
};
