#pragma once
// "Companies": the companies grid with its commands; freed when closed.

#include "ContactGridWindow.h"

class TFormCompanies : public TContactGridWindow {
    Q_OBJECT
public:
    explicit TFormCompanies(TDataModuleContacts& module, QWidget* parent = nullptr);
    ~TFormCompanies() override;

    int GetDisplayedCompanyID(int Row) const;
    void UpdateCompanyActions();
    void createCompany();
    void companyDetails();
    void deleteCompany();
    void showContacts();

protected:
    void openCurrentRow() override { companyDetails(); }
    void deleteCurrentRow() override { deleteCompany(); }

private:
    int currentCompanyID() const;
};

// Set while the window exists.
extern TFormCompanies* FormCompanies;
TFormCompanies* ShowCompaniesWindow(QWidget* parent);
