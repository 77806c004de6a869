#pragma once
// The company picker over QueryAllCompanies: incremental search on the name,
// create and details. Result: 0 a row chosen, 1 none, 2 cancelled.

#include <QDialog>

class DataGrid;
class DatasetTableModel;
class QLineEdit;
class TDataModuleContacts;

class TFormSelectCompany : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelectCompany(TDataModuleContacts& module, QWidget* parent = nullptr);
    ~TFormSelectCompany() override;

    int Result = 2;
    int currentID() const;
    void locateName(const QString& text);
    void createCompany();
    void companyDetails();
    void choose(int result);

    QLineEdit* searchBox() const { return search_; }
    DataGrid* grid() const { return grid_; }

    void reject() override;

private:
    TDataModuleContacts& module_;
    QLineEdit* search_ = nullptr;
    DataGrid* grid_ = nullptr;
    DatasetTableModel* model_ = nullptr;
    bool wasOpen_ = false;
};
