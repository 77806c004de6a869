#pragma once
// "Agency Details": the agency with its logo, its branches and agents, and
// the defaults of new properties.

#include <QDialog>

class QLabel;
class QMenu;
class QTabWidget;
class QTableView;
class DatasetBinder;
class TDataMod;

class TFormAgencyDetails : public QDialog {
    Q_OBJECT
public:
    explicit TFormAgencyDetails(TDataMod& dm, QWidget* parent = nullptr);
    ~TFormAgencyDetails() override;

    QTabWidget* Pages;
    QLabel* ImageAgencyLogo;
    QMenu* LogoMenu;
    QTableView* GridBranches;
    QTableView* GridAgents;

    void RefreshLogo();
    // The logo commands; file names are asked by the buttons, given here.
    void LoadLogo(const QString& fileName);
    void SaveLogo(const QString& fileName);
    void ClearLogo();
    void CreateBranch();
    void DeleteBranch();
    void SelectBranchManager();
    void CreateAgent();
    void DeleteAgent();
    void SelectAgentContact();
    void ShowAgentDetails();
    // "&Close": posts the four queries.
    void PostChanges();

protected:
    void done(int result) override;

private:
    TDataMod& dm_;
};

void ShowAgencyDetails(QWidget* parent);
