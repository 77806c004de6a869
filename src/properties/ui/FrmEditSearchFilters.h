#pragma once
// "Data Loaded Filters": the saved search filters of the "Data loaded:"
// boxes, each composed in the query builder and stored with its SQL.

#include <QDialog>
#include <QPersistentModelIndex>
#include <functional>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTreeView;
class QueryBuilderPanel;
class DbConnection;

struct TNodeFilterData {
    QString QueryID;   // at most 38 characters
    QString Name;
    QString SQL;
    QString QuerySettings;
};

class TFormEditSearchFilters : public QDialog {
    Q_OBJECT
public:
    explicit TFormEditSearchFilters(QWidget* parent = nullptr);
    ~TFormEditSearchFilters() override;

    static constexpr int HelpContext = 1650;
    // Opens a help topic; installed by the help layer (the button is off without it).
    static std::function<void(int context)>& helpHook();

    QTreeView* VirtualStringTree = nullptr;
    QueryBuilderPanel* QueryPanel = nullptr;
    QPushButton* ButtonNew = nullptr;
    QPushButton* ButtonDelete = nullptr;
    QPushButton* ButtonRename = nullptr;
    QPushButton* ButtonClose = nullptr;
    QPushButton* ButtonHelp = nullptr;
    QPushButton* ButtonShowSQL = nullptr;

    bool FilterModified = false;
    bool LoadingFilter = false;

    void LoadFilterTree();
    void LoadFilterIntoBuilder();
    void SaveSearchFilter();
    void NewSearchFilter();
    void DeleteFilter();
    void RefreshSearchQueries();
    void Rename();

    // The focused filter (empty QueryID when none).
    TNodeFilterData focusedFilter() const;
    int filterCount() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    DbConnection& db() const;
    void focusRow(int row);
    void nameEdited(int row);
    void setNode(int row, const TNodeFilterData& data);
    TNodeFilterData node(int row) const;

    QStandardItemModel* model_ = nullptr;
    QPersistentModelIndex focused_;
    bool renaming_ = false;
    bool treeLoaded_ = false;
};

extern TFormEditSearchFilters* FormEditSearchFilters;
