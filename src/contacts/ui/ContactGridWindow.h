#pragma once
// What the contacts and companies windows share: commands found by their
// caption, the read-only grid over a contacts query (sorting, filter bar and
// row, grouping, incremental search; Enter or a double click opens the row,
// Delete deletes it) and the place kept in the settings.

#include "DatasetTableModel.h"

#include <QMainWindow>
#include <functional>
#include <initializer_list>

class DataGrid;
class Dataset;
class QAction;
class QKeySequence;
class TDataModuleContacts;

// A window's place as the settings keep it, and the size it falls back to.
struct FormPlace {
    int& left;
    int& top;
    int& width;
    int& height;
    int defaultWidth, minimumWidth, defaultHeight, minimumHeight;
};

class TContactGridWindow : public QMainWindow {
    Q_OBJECT
public:
    DataGrid* grid() const { return grid_; }
    QAction* command(const QString& caption) const;

protected:
    TContactGridWindow(TDataModuleContacts& module, const FormPlace& place, QWidget* parent);

    // A command named by its caption; an error it raises is shown.
    QAction* addCommand(const QString& caption, const QKeySequence& key, std::function<void()> fn);
    // The grid (a child of owner) over query with these columns.
    void createGrid(Dataset* query, const QList<DatasetTableModel::Column>& columns, QWidget* owner);
    virtual void openCurrentRow() = 0;
    virtual void deleteCurrentRow() = 0;
    // field of the grid's row Row as displayed (-1 past the end), and of the current row (0 when none).
    int displayedID(int Row, const QString& field) const;
    int currentID(const QString& field) const;
    // names need rows; "Details" also needs the details dialogs.
    void enableRowCommands(std::initializer_list<const char*> names);
    // The settings' size and place, on the first show only.
    void placeOnFirstShow();
    void storePlace();
    // Placed on the first show; a close keeps the place in the settings.
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    TDataModuleContacts& module_;
    DataGrid* grid_ = nullptr;
    DatasetTableModel* model_ = nullptr;

private:
    Dataset* query_ = nullptr;
    FormPlace place_;
    QList<QAction*> actions_;
    bool shown_ = false;
};

// Shows the one window of its kind, made by create when there is none yet
// (null while the contacts module is missing).
template <class Form, class Create>
Form* ShowContactGridWindow(Form*& instance, Create create)
{
    if (!instance) {
        try {
            instance = create();
        } catch (...) {
            // The window set itself as the instance before its list failed to
            // open (no database, another copy's lock): it is gone.
            instance = nullptr;
            throw;
        }
        if (!instance)
            return nullptr;
    }
    instance->show();
    instance->raise();
    instance->activateWindow();
    return instance;
}
