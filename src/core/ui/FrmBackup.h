#pragma once
// The backup wizard: the archive's file name, then the components to include.

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class TDataMod;

class TFormBackup : public QDialog {
    Q_OBJECT
public:
    explicit TFormBackup(QWidget* parent = nullptr);

    // The chosen archive and content set (after Finish).
    QString FileName;
    int Content = 0;

    QLabel* LabelStep = nullptr;
    QStackedWidget* Pages = nullptr;
    QLineEdit* EditBackup = nullptr;
    QPushButton* ButtonBrowse = nullptr;
    QListWidget* CheckListBoxItems = nullptr;
    QPushButton* ButtonBack = nullptr;
    QPushButton* ButtonNext = nullptr;
    QPushButton* ButtonCancel = nullptr;

    void next();
    void back();
    // The content set of the checked items.
    int checkedContent() const;

private:
    void browse();
    void updateButtons();
    void itemChanged(QListWidgetItem* item);
};

// Runs the wizard; after Finish posts pending edits and builds the archive
// behind a progress window.
void ShowBackupWizard(TDataMod& dm, QWidget* parent = nullptr);
