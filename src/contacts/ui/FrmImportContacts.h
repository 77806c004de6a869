#pragma once
// "Import Contacts From Text File Wizard": three modal steps over
// TImportContactsText (choose the file and delimiter, map the fields, check
// the preview) and the import at Finish.

#include "ImportContactsText.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class TDataModuleContacts;

class TFormImportContacts : public QDialog {
    Q_OBJECT
public:
    explicit TFormImportContacts(TDataModuleContacts& module, QWidget* parent = nullptr);
    ~TFormImportContacts() override;

    TImportContactsText& wizard() { return wizard_; }
    int step() const;   // 1 to 3

    // The steps as the buttons run them; a raised error keeps the step.
    void next();
    void back();
    void browse();
    void ReadHeader();
    void BuildPreview();
    void DoImport();

    QLineEdit* fileNameBox() const { return fileName_; }
    QRadioButton* delimiterButton(int choice) const;
    QLineEdit* otherDelimiterBox() const { return other_; }
    QTableView* tvFields() const { return tvFields_; }
    QTableView* tvData() const { return tvData_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* stepCaption() const { return caption_; }

public slots:
    void reject() override;

private:
    void showStep(int step);
    void updateButtons();
    bool confirmCancel();

    TImportContactsText wizard_;
    QLabel* caption_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    QRadioButton* comma_ = nullptr;
    QRadioButton* tab_ = nullptr;
    QRadioButton* otherChoice_ = nullptr;
    QLineEdit* other_ = nullptr;
    QTableView* tvFields_ = nullptr;
    QTableView* tvData_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool closing_ = false;
};
