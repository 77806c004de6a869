#pragma once
// What the contact and company pickers share: the search box that moves to
// the first name beginning with its text, the read-only list, and Select,
// Select None, Cancel, Create and Details. Result: 0 a row chosen, 1 none,
// 2 cancelled.

#include "DatasetTableModel.h"

#include <QDialog>

class DataGrid;
class Dataset;
class QLayout;
class QLineEdit;
class QPushButton;
class TDataModuleContacts;

class TContactPickerForm : public QDialog {
    Q_OBJECT
public:
    int Result = 2;
    // The ID of the current row, 0 when none.
    int currentID() const;
    void locateName(const QString& text);
    void choose(int result);

    QLineEdit* searchBox() const { return search_; }
    DataGrid* grid() const { return grid_; }

    void reject() override;

protected:
    struct Texts {
        QString objectName, title, idField, nameField, createCaption, detailsCaption;
    };
    TContactPickerForm(TDataModuleContacts& module, QWidget* parent);
    // Builds the window over query below top (none when null); the controls
    // a subclass makes before are first in the tab order.
    void build(const Texts& texts, Dataset* query, const QList<DatasetTableModel::Column>& columns, QLayout* top);
    virtual void createRow() = 0;
    virtual void showRowDetails() = 0;

    TDataModuleContacts& module_;
    QLineEdit* search_ = nullptr;
    DataGrid* grid_ = nullptr;
    DatasetTableModel* model_ = nullptr;
    QPushButton* createButton_ = nullptr;

private:
    Dataset* query_ = nullptr;
    QString idField_, nameField_;
};
