#pragma once
// "Web Categories Editor": the tree of a categories file with each
// category's headline, introduction, filter and file name prefix. Every
// change goes to the open categories database at once, in its own
// transaction; Save packs that database into the ".vca" file.

#include "WebCategoryTree.h"
#include "WebEditorFiles.h"

#include <QMainWindow>
#include <QPointer>
#include <QTreeView>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QueryBuilderPanel;
class TFormWebCategories;

// The tree: drags move categories (the editor writes the move itself).
class WebCategoriesTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit WebCategoriesTreeView(TFormWebCategories* editor);
    bool isEditing() const { return state() == EditingState; }

protected:
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int dropPosition() const;
    TFormWebCategories* editor_;
};

class TFormWebCategories : public QMainWindow {
    Q_OBJECT
public:
    enum DropPosition { DropAbove, DropBelow, DropOn };

    explicit TFormWebCategories(QWidget* parent = nullptr);
    ~TFormWebCategories() override;

    void LoadCategoriesTree();
    // The new node's index (focused, its name open for editing).
    QModelIndex NewCategory(bool sub, bool duplicate);
    // The toolbar's "New": a top category, a sub-category of a top one, or a sibling.
    QModelIndex NewFromToolbar();
    void RenameCategory(const QModelIndex& index, const QString& newName);
    void DeleteCategory();
    // False when the drop is refused (onto itself or its own sub-tree).
    bool CanDrop(const QModelIndex& dragged, const QModelIndex& target, DropPosition position) const;
    bool MoveCategory(const QModelIndex& dragged, const QModelIndex& target, DropPosition position);
    void SortLevelByName();
    void SortAllByName();
    QString MakeUniqueFileNamePrefix(const QString& prefix, const QString& excludeID) const;
    void ShowCategory(const QModelIndex& index);
    void SaveCategoryGUIChanges();
    bool CategoriesModified();
    bool CanDiscardChanges();
    void NewFile();
    void OpenFile(const QString& fileName);
    bool Save();
    bool SaveAsFile(const QString& fileName);
    void DeleteFilter();

    bool isClosing() const { return closing_; }
    const QString& CurrentCategoriesFile() const { return currentFile_; }
    QModelIndex focused() const { return TreeCategories->currentIndex(); }

    WebCategoriesTreeView* TreeCategories;
    QStandardItemModel* TreeModel;
    QLabel* LabelTopStatus;
    QTabWidget* Tabs;
    QPlainTextEdit* cxMemoHeadLine;
    QPlainTextEdit* cxMemoIntroduction;
    QueryBuilderPanel* Panel;
    QComboBox* ComboSort;
    QCheckBox* CBSortDesc;
    QPushButton* ButtonDeleteFilter;
    QLineEdit* EditFileNamePrefix;
    QLineEdit* EditFileNameExample;
    QAction *ActionNew, *ActionOpen, *ActionSave, *ActionSaveAs, *ActionClose, *ActionAddCategory,
        *ActionAddSubCategory, *ActionDuplicate, *ActionRename, *ActionDelete, *ActionSortLevel, *ActionSortAll,
        *ActionDeleteFilter, *ActionWebPublisher, *ActionHelp;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous);
    void itemRenamed(QStandardItem* item);
    void markModified();
    void updateCaption();
    void updateExample();
    void updateActions();
    // The status panel of the category shown, its filter as it stands in the panel.
    void updateStatus();
    void reloadAndFocus(const QString& id, bool edit = false);
    void renumber(const QString& parentID, const QStringList& orderedIDs);
    QStringList childIDs(const QModelIndex& parent) const;
    void refreshPublisher(bool reopen = false);
    void saveFile(const QString& fileName);
    void debugSave(bool definition);
    // Whether the query built from the panel may be stored; repairs the result.
    QString repairedSQL(bool& valid);
    QList<QStringList> categoryRows(class DbConnection& db) const;

    QString baseCaption_;
    QString currentFile_ = WebEditorFile::Unnamed;
    WebEditorFile file_;
    QString shownID_;
    QList<QStringList> baseline_;   // rows of a new file as first opened
    bool modified_ = false;
    bool filterTouched_ = false;
    bool showing_ = false;
    bool closing_ = false;
};

extern QPointer<TFormWebCategories> FormWebCategories;
// Creates the editor when needed, opens fileName (a new file when empty) and shows it.
TFormWebCategories* ShowWebCategoriesEditor(QWidget* parent, const QString& fileName);
