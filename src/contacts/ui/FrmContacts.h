#pragma once
// "Contacts Manager": the contacts grid with its display filter, search panel,
// contact commands, layouts and exports. Created once, hidden when closed.

#include <QMainWindow>

class DataGrid;
class DatasetTableModel;
class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QSplitter;
class TDataModuleContacts;

class TFormContacts : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormContacts(TDataModuleContacts& module, QWidget* parent = nullptr);
    ~TFormContacts() override;

    bool SearchPanelVisible = false;

    // The display modes in the combo's order.
    static int displayModeOfIndex(int index);
    void setDisplayIndex(int index);
    void ShowCompanyContacts(const QString& CompanyName);
    int GetDisplayedContactID(int Row) const;
    void UpdateContactActions();

    void setSearchPanelVisible(bool visible);
    void search();
    void clearSearch();
    void createContact();
    void contactDetails();
    void deleteContact();
    void resetLayout();

    QComboBox* displayCombo() const { return display_; }
    QComboBox* searchType() const { return searchType_; }
    QLineEdit* searchLastName() const { return last_; }
    QLineEdit* searchFirstName() const { return first_; }
    QLineEdit* searchCompany() const { return company_; }
    DataGrid* grid() const { return grid_; }
    QWidget* searchPanel() const { return panel_; }
    QAction* command(const QString& caption) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int currentContactID() const;
    void saveState();
    void exportGrid(bool excel);

    TDataModuleContacts& module_;
    QComboBox* display_ = nullptr;
    QComboBox* searchType_ = nullptr;
    QLineEdit *last_ = nullptr, *first_ = nullptr, *company_ = nullptr;
    QWidget* panel_ = nullptr;
    QSplitter* splitter_ = nullptr;
    DataGrid* grid_ = nullptr;
    DatasetTableModel* model_ = nullptr;
    QAction* searchAction_ = nullptr;
    QMenu* debugMenu_ = nullptr;
    QList<QAction*> actions_;
    bool shown_ = false;
};

// Set once the window has been created.
extern TFormContacts* FormContacts;
// Creates the window when needed (owned by parent) and shows it.
TFormContacts* ShowContactsWindow(QWidget* parent);
