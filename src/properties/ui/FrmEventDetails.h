#pragma once
// "Event Details": one event of the edited property (QueryEditEvent), with
// the panel of its type (offer, showing, closing), its agent and customer,
// and stepping through the events of the record view's grid.

#include <QDateTimeEdit>
#include <QDialog>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class ButtonEdit;
class DatasetBinder;
class TDataMod;

// A date and time that may be empty (shown blank), with clear, now and today buttons.
class NullableDateTimeEdit : public QWidget {
    Q_OBJECT
public:
    explicit NullableDateTimeEdit(QWidget* parent = nullptr);
    QDateTime value() const;             // invalid when empty
    void setValue(const QDateTime& value);
    QDateTimeEdit* editor() const { return edit_; }
    void setReadOnly(bool readOnly);

signals:
    void edited(const QDateTime& value);   // by the user

private:
    QDateTimeEdit* edit_;
    QList<QToolButton*> buttons_;
    bool setting_ = false;
};

class TFormEventDetails : public QDialog {
    Q_OBJECT
public:
    explicit TFormEventDetails(TDataMod& dm, QWidget* parent = nullptr);
    ~TFormEventDetails() override;

    bool UpdatingView = false;
    void UpdateEventView();
    void UpdateEventNavigation();
    void ShowTypePanel();

    // Parts the tests reach.
    QLabel* LabelTopStatus;
    QLabel* SpTBXLabelItemID;
    QAction* ActionPrint;
    QAction* ActionPreviousEvent;
    QAction* ActionNextEvent;
    QGroupBox* PanelOffer;
    QGroupBox* PanelShowing;
    QGroupBox* PanelClosing;
    QCheckBox* cxCBOfferAccepted;
    NullableDateTimeEdit* EditStart;
    NullableDateTimeEdit* EditEnd;
    ButtonEdit* EditAgent;
    ButtonEdit* EditOfferCustomer;
    ButtonEdit* EditShowingCustomer;
    QPushButton* ButtonAgentDetails;
    QPushButton* ButtonOfferCustomerDetails;
    QPushButton* ButtonShowingCustomerDetails;
    QComboBox* ComboClosingType;
    QLabel* LabelPropertyStatus;

    void selectAgent();
    void showAgentDetails();
    void selectCustomer();
    void showCustomerDetails();
    void moveEvent(int step);
    // "Print...": the diary's events, unless another copy deleted the one shown.
    void printEvents();
    void offerAcceptedClicked(bool checked);
    void endEdited(const QDateTime& value);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    QString typeName() const;
    int currentInt(const QString& field) const;
    void setField(const QString& field, const QVariant& value);
    void updatePickers();

    TDataMod& dm_;
    DatasetBinder* binder_;
    QWidget* top_;
    QWidget* titlePanel_;
    bool placed_ = false;
};

// The open event dialog, nullptr when none.
extern TFormEventDetails* FormEventDetails;

// The record view's event hooks: the new-event dialog, this dialog and its navigation.
void InstallEventDialogs();
