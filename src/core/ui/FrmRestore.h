#pragma once
// The restore wizard: the backup archive, then the components to restore.

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class TDataMod;

class TFormRestore : public QDialog {
    Q_OBJECT
public:
    explicit TFormRestore(TDataMod& dm, QWidget* parent = nullptr);
    ~TFormRestore() override;

    QString FileName;         // the archive
    QString WorkFolder;       // "temp_restore" in the data location while unpacked
    bool HasImages = false;   // the archive holds database pictures

    QLabel* LabelStep = nullptr;
    QStackedWidget* Pages = nullptr;
    QLineEdit* cxButtonEditFile = nullptr;
    QPushButton* ButtonBrowse = nullptr;
    QListWidget* cxCheckListBoxRestore = nullptr;
    QPushButton* ButtonBack = nullptr;
    QPushButton* ButtonNext = nullptr;
    QPushButton* ButtonCancel = nullptr;

    void next();
    void back();
    int checkedContent() const;
    // Unpacks the archive (page 1 "Next >"); false when cancelled or refused.
    bool unpack();
    void done(int result) override;

private:
    void browse();
    void updateButtons();
    void itemChanged(QListWidgetItem* item);
    void showComponents();
    void finish();
    void deleteWorkFolder();

    TDataMod& dm_;
};

void ShowRestoreWizard(TDataMod& dm, QWidget* parent = nullptr);
