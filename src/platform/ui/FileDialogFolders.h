#pragma once
// Where file dialogs start. A dialog opened without a folder of its own starts
// in the folder last used for that kind of file (the same file types), else in
// the user's documents folder, never in the program's working folder.

#include <QString>

class QApplication;
class QFileDialog;

// The folder a dialog of this kind (its name filters) starts in.
QString FileDialogStartFolder(const QString& kind);
// Notes the folder of a file chosen in a dialog of this kind.
void NoteFileDialogFolder(const QString& kind, const QString& folder);
// The kind of a dialog: its name filters, or "folders" when it chooses a folder.
QString FileDialogKind(const QFileDialog& dialog);

// Applies the above to every file dialog the program shows.
void InstallFileDialogFolders(QApplication& app);
