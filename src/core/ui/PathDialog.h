#pragma once
// Folder browser: a folder tree under the computer or the desktop.

#include <QObject>
#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

enum TRootItem { riMyComputer, riDesktop };

class TPathDialog : public QObject {
    Q_OBJECT
public:
    explicit TPathDialog(QObject* owner = nullptr);

    QString Title;
    TRootItem RootItem = riMyComputer;
    bool ShowStatus = false;

    QString Directory() const { return directory_; }
    // One trailing separator is dropped; empty means the current folder.
    void setDirectory(const QString& value);
    QString StatusText() const { return statusText_; }
    void setStatusText(const QString& value);

    // True when the user chose a folder; Directory then holds it.
    bool Execute();
    // The open dialog while Execute runs (tests drive it).
    QFileDialog* dialog() const { return dialog_; }

signals:
    void OnShow(TPathDialog* sender);
    void OnSelect(TPathDialog* sender, const QString& path);

private:
    void runHandler(const std::function<void()>& handler);
    QString directory_;
    QString statusText_;
    QFileDialog* dialog_ = nullptr;
};
