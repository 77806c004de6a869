/*
 * Declares a tool window that collects the details of a new enquiry over several stacked pages.
 * The enquiries module drives it through EnquiryWizardLink, while next(), back() and the control
 * accessors let other code work it directly. All input lives in the controls until collect() turns
 * it into a NewEnquiryData value. SelectedCustomerID, CreatedEnquiryID and the two dear-name
 * members are public state that callers can read and set.
 */
#pragma once
// "Create New Enquiry Wizard": eight steps, modeless and on top, so that
// properties can still be added from the main window; one at a time. Finish
// writes everything in one transaction.

#include "DtaModuleEnquiries.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

// QWidget has to stay the first base, because moc expects the QObject side of a multiple
// inheritance to come first.
class TFormNewEnquiryWizard : public QWidget, public EnquiryWizardLink {
    Q_OBJECT
public:
    explicit TFormNewEnquiryWizard(TDataModuleEnquiries& module, QWidget* parent = nullptr);
    ~TFormNewEnquiryWizard() override;

    // Both IDs start at -1, so 0 does not stand for "not set yet" here.
    int SelectedCustomerID = -1;
    int CreatedEnquiryID = -1;
    int WizardDearNameStyle = 0;
    bool AutoDearName = true;

    // EnquiryWizardLink
    void show() override;
    QStringList hotlistItems() const override;
    void addHotlistItem(const QString& item) override;
    void showSecondPage() override;

    // QStackedWidget numbers its pages from 0, so a step is not by itself a page index.
    int step() const;   // 1 to 8
    void next();
    void back();
    void removeSelected();
    void selectCustomer();
    void clearFields();
    // What Finish writes, from the controls.
    NewEnquiryData collect() const;

    QLineEdit* field(const QString& name) const;
    QComboBox* dearName() const { return dear_; }
    QComboBox* title() const { return title_; }
    QListWidget* hotlist() const { return hotlist_; }
    QListWidget* markets() const { return markets_; }
    QListWidget* locations() const { return locations_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* backButton() const { return back_; }
    // The flag picks the end of the range: floorUnit(true) gives the maximum's unit box,
    // floorUnit(false) the minimum's. These accessors return the live controls, so a change made
    // through them shows in the wizard.
    QComboBox* floorUnit(bool max) const { return max ? maxFloorUnit_ : minFloorUnit_; }
    QComboBox* plotUnit(bool max) const { return max ? maxPlotUnit_ : minPlotUnit_; }
    QComboBox* agents() const { return agents_; }
    QComboBox* sources() const { return sources_; }
    QComboBox* types() const { return types_; }
    QCheckBox* check(const QString& name) const;
    QRadioButton* addDisplayedYes() const { return yes_; }
    QRadioButton* addDisplayedNo() const { return no_; }

    // Shows the new enquiry in the enquiries window; installed by that window.
    static std::function<void(int enquiryID)>& showCreatedEnquiry();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void goTo(int step);
    void fillLists();
    bool checkCustomer();
    bool checkResponse();
    void finish();
    void nameChanged();
    void dearEdited(const QString& text);
    void applyEnabledStates();
    QString composeDear(int style) const;

    // Held by reference, so the module must outlive the wizard.
    TDataModuleEnquiries& module_;
    QStackedWidget* pages_ = nullptr;
    QLabel* heading_ = nullptr;
    QPushButton *back_ = nullptr, *next_ = nullptr;
    QRadioButton *yes_ = nullptr, *no_ = nullptr;
    QListWidget* hotlist_ = nullptr;
    QComboBox *title_ = nullptr, *dear_ = nullptr;
    QListWidget *markets_ = nullptr, *locations_ = nullptr;
    QComboBox *minFloorUnit_ = nullptr, *maxFloorUnit_ = nullptr, *minPlotUnit_ = nullptr, *maxPlotUnit_ = nullptr;
    QLabel* agentsHint_ = nullptr;
    QComboBox *emailType_ = nullptr, *types_ = nullptr, *sources_ = nullptr, *agents_ = nullptr;
    QDateEdit* deletionDate_ = nullptr;
    QSpinBox *minBeds_ = nullptr, *maxBeds_ = nullptr;
    QLineEdit *minPrice_ = nullptr, *maxPrice_ = nullptr;
    QList<int> marketIDs_, locationIDs_, floorUnitIDs_, plotUnitIDs_, agentIDs_;
    bool settingDear_ = false;
};

// Makes the wizard for the enquiries module (CreateEnquiry).
void InstallNewEnquiryWizard(TDataModuleEnquiries& module);
