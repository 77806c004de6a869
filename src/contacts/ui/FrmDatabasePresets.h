#pragma once
// "Database Master Records": the lookup lists of the property database, one
// page per list, with adding, renaming and deleting values; and "Edit Floor
// Types", a floor's name and level.

#include <QDialog>
#include <QList>

class QLabel;
class QListWidget;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableView;
class Dataset;
class TDataMod;
struct LookupListDef;

class TFormFloorTypesEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFormFloorTypesEdit(QWidget* parent = nullptr);
    QLineEdit* EditFloorType;
    QSpinBox* SpinLevel;
};

class TFormDatabasePresets : public QDialog {
    Q_OBJECT
public:
    explicit TFormDatabasePresets(TDataMod& dm, QWidget* parent = nullptr);
    ~TFormDatabasePresets() override;

    bool PropertiesChanged = false;

    // The page of a list by table; the commands act on the shown page.
    void showList(const QString& table);
    QListWidget* pageList() const { return pageList_; }
    QStackedWidget* pages() const { return pages_; }
    QListWidget* valueList(const QString& table) const;
    QTableView* floorsGrid() const { return floorsGrid_; }
    // Selects a value of the shown list by name; false when absent.
    bool selectValue(const QString& name);
    QString currentValue() const;
    void AddValue();
    void RenameValue();
    void DeleteValue();
    void EditFloor();
    void refreshList(const LookupListDef& list);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    struct Page {
        const LookupListDef* list = nullptr;
        QListWidget* values = nullptr;   // nullptr on the floors page
        QList<QPushButton*> needCurrent = {};
    };
    const Page& currentPage() const;
    int currentID() const;
    void updateButtons();
    void afterChange(const LookupListDef& list, bool changesProperties);

    TDataMod& dm_;
    QListWidget* pageList_;
    QStackedWidget* pages_;
    QTableView* floorsGrid_ = nullptr;
    QList<Page> pageDefs_;
    QList<Dataset*> openedHere_;
    bool loaded_ = false;
};

// Opens the editor modally on the property database.
void ShowDatabasePresets(QWidget* parent);
