#pragma once
// "Companies": the companies grid with its commands; freed when closed.

#include <QMainWindow>

class DataGrid;
class DatasetTableModel;
class QAction;
class TDataModuleContacts;

class TFormCompanies : public QMainWindow {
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
    DataGrid* grid() const { return grid_; }
    QAction* command(const QString& caption) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int currentCompanyID() const;

    TDataModuleContacts& module_;
    DataGrid* grid_ = nullptr;
    DatasetTableModel* model_ = nullptr;
    QList<QAction*> actions_;
    bool shown_ = false;
};

// Set while the window exists.
extern TFormCompanies* FormCompanies;
TFormCompanies* ShowCompaniesWindow(QWidget* parent);
