#pragma once
// "Environment Options": the user's search defaults, confirmations, HTML
// editor and the statuses written across the main picture.

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabWidget;
class TDataMod;

class TFormEnvironmentOptions : public QDialog {
    Q_OBJECT
public:
    explicit TFormEnvironmentOptions(TDataMod& dm, QWidget* parent = nullptr);

    // An amount as a whole number, halves to the even neighbour (2.5 gives 2, 3.5 gives 4).
    static int RoundPrice(double amount);

    QTabWidget* Pages;
    QDoubleSpinBox* EditMinPrice;
    QDoubleSpinBox* EditMaxPrice;
    QSpinBox* SpinMinBedrooms;
    QSpinBox* SpinMaxBedrooms;
    QCheckBox* CheckConfirmHotlist;
    QCheckBox* CheckConfirmSelect;
    QLineEdit* EditHTMLEditor;
    QListWidget* cxCheckListBoxStatuses;

    void LoadOptions();
    void StoreOptions();
    void BrowseHTMLEditor();

private:
    TDataMod& dm_;
};

void ShowEnvironmentOptions(QWidget* parent);
