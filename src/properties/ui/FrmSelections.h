#pragma once
// The floating "Property Selections" window: one named selection shown at a
// time; selections are created and deleted here, members removed and shown
// in the main window. Properties are added through the data module, which
// shows this window through its hooks (InstallSelectionsWindow).

#include <QMainWindow>
#include <QPointer>
#include <QVector>

class DataGrid;
class DatasetTableModel;
class QAction;
class QComboBox;
class QMenu;

class TFormSelections : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormSelections(QWidget* owner = nullptr);
    ~TFormSelections() override;

    QVector<int> SelectionIDs;

    void RefreshSelectionList();
    void LoadSelectionNames();
    void OpenCurrentSelection();
    void SelectCurrentSelection();
    void SelectSelectionByName(const QString& name);
    void SavePlacement();

    // The commands of the menus.
    void CreateSelection();
    void DeleteSelection();
    void RemoveProperty();
    void RemoveAllProperties();
    void ShowProperty();
    void ShowAllProperties();
    void ToggleStayOnTop();

    QComboBox* comboSelections() const { return combo_; }
    DataGrid* grid() const { return grid_; }
    QAction* action(const QString& name) const;
    QMenu* contextMenu() const { return context_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyStayOnTop();
    void run(const std::function<void()>& command);
    void updateActions();

    QComboBox* combo_ = nullptr;
    DataGrid* grid_ = nullptr;
    DatasetTableModel* model_ = nullptr;
    QMenu* context_ = nullptr;
    QHash<QString, QAction*> actions_;
    bool loading_ = false;
    bool placed_ = false;
};

extern QPointer<TFormSelections> FormSelections;

// Creates the window (owned by owner) when there is none, and shows it.
TFormSelections* ShowSelectionsWindow(QWidget* owner);
// Lets the data module's selection operations show and refresh the window.
void InstallSelectionsWindow(QWidget* owner);
