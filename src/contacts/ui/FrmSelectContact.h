#pragma once
// The contact picker over QuerySelectContact: a type filter, incremental
// search on the name, create and details. Result: 0 a row
// chosen, 1 none, 2 cancelled.

#include <QDialog>

class DataGrid;
class DatasetTableModel;
class QComboBox;
class QLineEdit;
class TDataModuleContacts;

class TFormSelectContact : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelectContact(TDataModuleContacts& module, QWidget* parent = nullptr);
    ~TFormSelectContact() override;

    int Result = 2;
    int ContactType = 0;
    // Sets the filter and shows it in the combo, without reloading.
    void SetContactType(int Code);
    // The ID of the current row, 0 when none.
    int currentID() const;
    void locateName(const QString& text);
    void createContact();
    void contactDetails();
    void choose(int result);

    QComboBox* displayCombo() const { return display_; }
    QLineEdit* searchBox() const { return search_; }
    DataGrid* grid() const { return grid_; }

    void reject() override;

private:
    TDataModuleContacts& module_;
    QComboBox* display_ = nullptr;
    QLineEdit* search_ = nullptr;
    DataGrid* grid_ = nullptr;
    DatasetTableModel* model_ = nullptr;
};
