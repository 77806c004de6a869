#pragma once
// The backup wizard: the archive's file name, then the components to include.

#include "BackupWizardForm.h"

class QListWidgetItem;
class TDataMod;

class TFormBackup : public TBackupWizardForm {
    Q_OBJECT
public:
    explicit TFormBackup(QWidget* parent = nullptr);

    // The chosen archive and content set (after Finish).
    QString FileName;
    int Content = 0;

    QLineEdit* EditBackup = nullptr;
    QListWidget* CheckListBoxItems = nullptr;

    void next();
    void back();

protected:
    bool fileNameReady() const override;

private:
    void itemChanged(QListWidgetItem* item);
};

// Runs the wizard; after Finish posts pending edits and builds the archive
// behind a progress window.
void ShowBackupWizard(TDataMod& dm, QWidget* parent = nullptr);
