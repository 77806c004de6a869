#pragma once
// The list of running copies registered on the data location.

#include <QWidget>

class QLabel;
class QTableView;
class DatasetTableModel;

class TFormDatabaseUsers : public QWidget {
    Q_OBJECT
public:
    explicit TFormDatabaseUsers(QWidget* parent = nullptr);
    ~TFormDatabaseUsers() override;

    void UpdateStatusBar();

    QLabel* LabelTop = nullptr;
    QTableView* Grid = nullptr;
    QLabel* StatusUsers = nullptr;
    QLabel* StatusDatabase = nullptr;
    DatasetTableModel* Model = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// The window while it is open, else null.
extern TFormDatabaseUsers* FormDatabaseUsers;
// Opens the window (or brings it forward).
void ShowDatabaseUsers(QWidget* parent = nullptr);
