#pragma once
// "Contacts Manager": the contacts grid with its display filter, search panel,
// contact commands, layouts and exports. Created once, hidden when closed.

#include "ContactGridWindow.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QSplitter;

class TFormContacts : public TContactGridWindow {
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
    QWidget* searchPanel() const { return panel_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void openCurrentRow() override { contactDetails(); }
    void deleteCurrentRow() override { deleteContact(); }

private:
    int currentContactID() const;
    void exportGrid(bool excel);

    QComboBox* display_ = nullptr;
    QComboBox* searchType_ = nullptr;
    QLineEdit *last_ = nullptr, *first_ = nullptr, *company_ = nullptr;
    QWidget* panel_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QAction* searchAction_ = nullptr;
    QMenu* debugMenu_ = nullptr;
};

// Set once the window has been created.
extern TFormContacts* FormContacts;
// Creates the window when needed (owned by parent) and shows it.
TFormContacts* ShowContactsWindow(QWidget* parent);
