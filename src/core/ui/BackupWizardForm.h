#pragma once
// What the backup and restore wizards share: a bold step caption, page 1 with
// the archive's name and its "..." button, page 2 with the component check
// list, and Back / Next / Cancel below.

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

class TBackupWizardForm : public QDialog {
    Q_OBJECT
public:
    QLabel* LabelStep = nullptr;
    QStackedWidget* Pages = nullptr;
    QPushButton* ButtonBrowse = nullptr;
    QPushButton* ButtonBack = nullptr;
    QPushButton* ButtonNext = nullptr;
    QPushButton* ButtonCancel = nullptr;

    // The content set of the checked components (row i is bit i).
    int checkedContent() const;

protected:
    struct Texts {
        QString objectName, title, fileEditName, listName, firstStep, secondStep;
    };
    // The components start with itemFlags and itemState.
    TBackupWizardForm(const Texts& texts, Qt::ItemFlags itemFlags, Qt::CheckState itemState, QWidget* parent);

    // Whether page 1's name lets "Next >" go on.
    virtual bool fileNameReady() const = 0;
    // The caption and buttons of the page shown.
    void updateButtons();
    // Shows page 0 or 1 and puts the focus on its control.
    void showPage(int index);
    // The "..." button: a file dialog over backup files; a file that exists
    // (restore) or a name to write (backup).
    void browseArchive(const QString& caption, bool existing);

    QLineEdit* fileEdit_ = nullptr;
    QListWidget* componentList_ = nullptr;

private:
    QString firstStep_, secondStep_;
};
