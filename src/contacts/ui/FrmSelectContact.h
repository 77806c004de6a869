#pragma once
// The contact picker over QuerySelectContact: a type filter, incremental
// search on the name, create and details. Result: 0 a row
// chosen, 1 none, 2 cancelled.

#include "ContactPickerForm.h"

class QComboBox;

class TFormSelectContact : public TContactPickerForm {
    Q_OBJECT
public:
    explicit TFormSelectContact(TDataModuleContacts& module, QWidget* parent = nullptr);
    ~TFormSelectContact() override;

    int ContactType = 0;
    // Sets the filter and shows it in the combo, without reloading.
    void SetContactType(int Code);
    void createContact();
    void contactDetails();

    QComboBox* displayCombo() const { return display_; }

protected:
    void createRow() override { createContact(); }
    void showRowDetails() override { contactDetails(); }

private:
    QComboBox* display_ = nullptr;
};
