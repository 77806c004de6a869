#pragma once
// The company picker over QueryAllCompanies: incremental search on the name,
// create and details. Result: 0 a row chosen, 1 none, 2 cancelled.

#include "ContactPickerForm.h"

class TFormSelectCompany : public TContactPickerForm {
    Q_OBJECT
public:
    explicit TFormSelectCompany(TDataModuleContacts& module, QWidget* parent = nullptr);
    ~TFormSelectCompany() override;

    void createCompany();
    void companyDetails();

protected:
    void createRow() override { createCompany(); }
    void showRowDetails() override { companyDetails(); }

private:
    bool wasOpen_ = false;
};
