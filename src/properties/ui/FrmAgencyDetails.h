#pragma once
// "Agency Details": the agency with its logo, its branches and agents, and
// the defaults of new properties.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <optional>
#include <utility>

#include "Dataset.h"

class QLabel;
class QMenu;
class QTabWidget;
class QTableView;
class DatasetBinder;
class TDataMod;
struct AgencyRowDelete;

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
    void tellWhyNotDeleted(const AgencyRowDelete& done);
    // The branches and agents as stored now, with the branch lists that name them.
    void refreshBranches();

    TDataMod& dm_;
    // The save-error handlers the four queries had before this window.
    QList<std::pair<QPointer<Dataset>, Dataset::ErrorEvent>> savedPostErrors_;
    // The branches' post events before this window, and the name as stored
    // of the branch row being saved.
    Dataset::Event savedBranchBeforePost_, savedBranchWithPost_, savedBranchAfterPost_;
    std::optional<QString> branchNameBeforePost_, branchRenamedTo_;
};

void ShowAgencyDetails(QWidget* parent);
