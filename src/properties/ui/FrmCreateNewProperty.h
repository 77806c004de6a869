#pragma once
// "Create New Property": how many properties to create, blank or as copies
// of the current one.

#include <QDialog>

class QRadioButton;
class QSpinBox;
class TDataModProperties;

class TFormCreateNewProperty : public QDialog {
    Q_OBJECT
public:
    explicit TFormCreateNewProperty(TDataModProperties& properties, QWidget* parent = nullptr);
    QSpinBox* SpinCount;
    QRadioButton* RadioBlank;
    QRadioButton* RadioCopy;
    // Creates the properties as chosen and shows them.
    void CreateProperties();

private:
    TDataModProperties& properties_;
};

void ShowCreateNewProperty(QWidget* parent);
