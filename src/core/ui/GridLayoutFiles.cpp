#include "GridLayoutFiles.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QHeaderView>
#include <QTableView>

namespace {
QString fieldOf(const QAbstractItemModel* model, int section)
{
    const QVariant field = model->headerData(section, Qt::Horizontal, Qt::UserRole);
    return field.isValid() ? field.toString() : model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
}

QString filterFor(const QString& ext)
{
    return QStringLiteral("Vorn grid file (*.%1)").arg(ext);
}
} // namespace

GridLayout GridLayoutOfView(const QTableView* view)
{
    GridLayout layout;
    const QAbstractItemModel* model = view->model();
    const QHeaderView* header = view->horizontalHeader();
    if (!model)
        return layout;
    QStringList grouped = view->property("gridGroupFields").toStringList();
    if (grouped.isEmpty() && !view->property("gridGroupField").toString().isEmpty())
        grouped << view->property("gridGroupField").toString();
    for (int section = 0; section < model->columnCount(); ++section) {
        GridColumnLayout c;
        c.field = fieldOf(model, section);
        for (int level = 0; level < grouped.size(); ++level)
            if (c.field.compare(grouped[level], Qt::CaseInsensitive) == 0)
                c.group = level;
        c.visible = !header->isSectionHidden(section);
        c.width = header->sectionSize(section);
        c.position = header->visualIndex(section);
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
            c.sort = header->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 2;
        layout.columns.append(c);
    }
    return layout;
}

void ApplyGridLayout(QTableView* view, const GridLayout& layout)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    QHeaderView* header = view->horizontalHeader();
    QList<GridColumnLayout> ordered = layout.columns;
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    int visual = 0;
    for (const GridColumnLayout& c : ordered) {
        int section = -1;
        for (int s = 0; s < model->columnCount(); ++s)
            if (fieldOf(model, s).compare(c.field, Qt::CaseInsensitive) == 0)
                section = s;
        if (section < 0)
            continue;
        header->moveSection(header->visualIndex(section), std::min(visual++, model->columnCount() - 1));
        header->setSectionHidden(section, !c.visible);
        if (c.width > 0)
            header->resizeSection(section, c.width);
        if (c.sort != 0) {
            header->setSortIndicatorShown(true);
            header->setSortIndicator(section, c.sort == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
    }
    // The grouped fields by level (levels may have gaps: their order counts).
    QList<const GridColumnLayout*> grouped;
    for (const GridColumnLayout& c : layout.columns)
        if (c.group >= 0)
            grouped << &c;
    std::stable_sort(grouped.begin(), grouped.end(), [](const auto* a, const auto* b) { return a->group < b->group; });
    QStringList groupFields;
    for (const GridColumnLayout* c : std::as_const(grouped))
        groupFields << c->field;
    view->setProperty("gridGroupFields", groupFields);
    view->setProperty("gridGroupField", groupFields.value(0));
    view->setProperty("gridFilter", layout.filter);
    QStringList summaries;
    for (const GridSummaryLayout& s : layout.summaries)
        summaries.append(s.field + QLatin1Char('=') + s.function);
    view->setProperty("gridSummaries", summaries);
}

void ResetGridLayout(const QString& FileName, QTableView* GridView)
{
    ApplyGridLayout(GridView, ReadDefaultGridLayout(FileName));
}

void LoadGridLayout(QTableView* GridView, const QString& Ext)
{
    const QString file = QFileDialog::getOpenFileName(GridView, QString(), QString(), filterFor(Ext));
    if (!file.isEmpty())
        ApplyGridLayout(GridView, ReadGridLayoutFile(file));
}

void SaveGridLayout(QTableView* GridView, const QString& Ext)
{
    QFileDialog dialog(GridView, QString(), QString(), filterFor(Ext));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(Ext);
    dialog.selectFile(QStringLiteral("Unnamed"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    WriteGridLayoutFile(dialog.selectedFiles().first(), GridLayoutOfView(GridView));
}
