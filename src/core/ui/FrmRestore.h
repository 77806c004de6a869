#pragma once
// The restore wizard: the backup archive, then the components to restore.

#include "BackupWizardForm.h"

class QListWidgetItem;
class TDataMod;

class TFormRestore : public TBackupWizardForm {
    Q_OBJECT
public:
    explicit TFormRestore(TDataMod& dm, QWidget* parent = nullptr);
    ~TFormRestore() override;

    QString FileName;         // the archive
    QString WorkFolder;       // "temp_restore" in the data location while unpacked
    bool HasImages = false;   // the archive holds database pictures

    QLineEdit* cxButtonEditFile = nullptr;
    QListWidget* cxCheckListBoxRestore = nullptr;

    void next();
    void back();
    // Unpacks the archive (page 1 "Next >"); false when cancelled or refused.
    bool unpack();
    void done(int result) override;

protected:
    bool fileNameReady() const override;

private:
    void itemChanged(QListWidgetItem* item);
    void showComponents();
    void finish();
    void deleteWorkFolder();

    TDataMod& dm_;
};

void ShowRestoreWizard(TDataMod& dm, QWidget* parent = nullptr);
