#pragma once
// The enquiry details dialog on QueryEditEnquiry. No transaction is held while
// it is open: the row's edits and the chosen markets and locations stay in
// memory and are written together at OK; every other close drops them.

#include <QDialog>
#include <QPointer>

#include "Dataset.h"
#include <QStringList>
#include <optional>

class Dataset;
class DatasetBinder;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class TDataModuleEnquiries;

class TFormEnquiryDetails : public QDialog {
    Q_OBJECT
public:
    explicit TFormEnquiryDetails(TDataModuleEnquiries& module, QWidget* parent = nullptr);
    ~TFormEnquiryDetails() override;

    bool Cancelled = true;   // anything but OK counts as Cancel
    bool Loading = false;

    QTabWidget* pages() const { return pages_; }
    QComboBox* emailType() const { return emailType_; }
    QListWidget* marketsList() const { return markets_; }
    QListWidget* locationsList() const { return locations_; }
    // The names chosen with Select... (not yet written); empty when unchanged.
    std::optional<QStringList> chosenMarkets, chosenLocations;

    void applyEnabledStates();
    void customerDetails();
    void SelectEnquiryMarkets();
    void SelectEnquiryLocations();
    // The chooser; tests replace it. Returns false when cancelled.
    std::function<bool(const QString& caption, const QStringList& selected, const QStringList& available, QStringList& chosen)>
        chooseNames;

    void accept() override;
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showLastResponse();
    // The values no binder shows: e-mail type, last response, markets and locations.
    void showUnboundValues();
    void fillNameList(QListWidget* list, const QStringList& names);

    TDataModuleEnquiries& module_;
    DatasetBinder* binder_ = nullptr;
    DatasetBinder* customerBinder_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QComboBox* emailType_ = nullptr;
    QLabel* emailTypeLabel_ = nullptr;
    QListWidget* markets_ = nullptr;
    QListWidget* locations_ = nullptr;
    QPushButton* selectMarkets_ = nullptr;
    QPushButton* selectLocations_ = nullptr;
    QDateTimeEdit* lastResponse_ = nullptr;
    QList<QPair<QCheckBox*, QList<QWidget*>>> ranges_;
    QCheckBox* matchMarkets_ = nullptr;
    QCheckBox* matchLocations_ = nullptr;
    QCheckBox* sendEmail_ = nullptr;
    QList<QPointer<Dataset>> opened_;
    bool shown_ = false;
    bool closed_ = false;
};

// Shows the details of an enquiry modally; true when OK wrote them. Raises
// "Cannot show enquiries details. Enquiry does not exist." for a row that
// another copy deleted.
bool ShowEnquiryDetails(QWidget* Owner, int EnquiryID);
