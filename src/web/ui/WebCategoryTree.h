#pragma once
// The category tree the web publisher and the categories editor show: every
// row of WebCategories read once, arranged under its parent, siblings by
// SortID then by name ignoring case. A row whose parent is missing, or that
// would make a loop, is not shown.

#include <QMetaType>
#include <QModelIndex>
#include <QString>
#include <vector>

class DbConnection;
class QStandardItem;
class QStandardItemModel;

struct WebCategoryNode {
    QString ID;
    QString ParentID;
    int SortID = 0;
    QString Name;
    QString FileNamePrefix;
    QString Introduction;
    QString Headline;
    QString Query;
    QString QuerySettings;
    bool IsSearch = false;
};
Q_DECLARE_METATYPE(WebCategoryNode)

inline constexpr int WebCategoryNodeRole = 0x0100 + 1;   // Qt::UserRole + 1

// Every row, values trimmed and cut to their column sizes.
std::vector<WebCategoryNode> LoadWebCategoryRows(DbConnection& db);
// Fills model (cleared first) with one item per shown row.
void FillWebCategoryModel(QStandardItemModel& model, std::vector<WebCategoryNode> rows);
// The search function's node (appended after the top categories).
WebCategoryNode SearchCategoryNode();

WebCategoryNode CategoryNodeAt(const QModelIndex& index);
void SetCategoryNode(QStandardItem* item, const WebCategoryNode& node);
QModelIndex FindCategoryIndex(const QStandardItemModel& model, const QString& id);
// Every node of the model, in tree order.
std::vector<QModelIndex> AllCategoryIndexes(const QStandardItemModel& model);
// Names from the top category down to this one, joined by " : ".
QString CategoryPathText(const QModelIndex& index);
// "1 category" / "n categories".
QString CategoryCountText(int count);
// The status panel: the path, then in brackets the sub-category count, the
// property count (propertyCount < 0: not shown) and "No properties filter set"
// for a category with neither a query nor sub-categories.
QString CategoryStatusText(const QModelIndex& index, int propertyCount);
// The same for a category whose filter is being edited (hasFilter: it has conditions).
QString CategoryStatusText(const QModelIndex& index, int propertyCount, bool hasFilter);
