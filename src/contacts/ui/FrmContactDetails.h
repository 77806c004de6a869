#pragma once
// The contact dialog: edits the contact in QueryEditContact, keeps the display
// name, salutation and partner's name in step with the name fields, links a
// company, manages the photo and can e-mail the contact. Nothing is posted
// before OK; every other close drops the edits.

#include "ContactNameKeeper.h"

#include <QComboBox>
#include <QDialog>

class DatasetBinder;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TDataModuleContacts;

// An editable drop-down that asks for its suggestions each time it opens.
class SuggestCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<QStringList()> suggestions;
    void fillSuggestions();
    void showPopup() override;
};

class TFormContactDetails : public QDialog {
    Q_OBJECT
public:
    explicit TFormContactDetails(TDataModuleContacts& module, QWidget* parent = nullptr);
    ~TFormContactDetails() override;

    ContactNameKeeper names;
    bool Saved = false;
    bool CompanyQueryWasOpen = false;
    QString BaseCaption;

    QTabWidget* pages() const { return pages_; }
    // The photo box (a label) and the image menu's commands.
    QLabel* photoBox() const { return photo_; }
    void ShowPhoto();
    void selectCompany();
    void showCompanyDetails();
    void loadPhoto(const QString& fileName);
    void clearPhoto();
    void emailContact();

    void accept() override;
    void reject() override;
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCaption();
    void bindNameCombo(SuggestCombo* combo, const QString& field, std::function<void(const QString&)> edited);
    void imageMenu();

    TDataModuleContacts& module_;
    DatasetBinder* binder_ = nullptr;
    DatasetBinder* companyBinder_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QLabel* photo_ = nullptr;
    QPushButton* imageButton_ = nullptr;
    SuggestCombo* displayName_ = nullptr;
    bool closed_ = false;
};
