/*
 * Copies a table view's column setup into a GridLayout and puts one back, with file dialogs around
 * both directions. Columns are matched by field name without regard to letter case, so a layout
 * survives a changed column order in the model. What the header can't hold (grouping, filter,
 * summaries, widths of hidden columns) travels in dynamic properties of the view. Width tracking
 * has to start before a column is hidden, which is why applying a layout starts it first.
 */
#include "GridLayoutFiles.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QHeaderView>
#include <QTableView>
#include <QVariant>

namespace {
QString fieldOf(const QAbstractItemModel* model, int section)
{
    const QVariant field = model->headerData(section, Qt::Horizontal, Qt::UserRole);
    return field.isValid() ? field.toString() : model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
}

// The last width each column was shown at, by field, kept on the view: a
// header reports a hidden section's size as 0.
const char* const ShownWidths = "gridShownWidths";

void rememberWidth(QTableView* view, const QString& field, int width)
{
    // Hiding a section reports a resize to 0; dropping that here is what keeps the last shown
    // width.
    if (field.isEmpty() || width <= 0)
        return;
    QVariantHash widths = view->property(ShownWidths).toHash();
    widths.insert(field, width);
    view->setProperty(ShownWidths, widths);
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
    // The single field property counts only when the list is empty.
    if (grouped.isEmpty() && !view->property("gridGroupField").toString().isEmpty())
        grouped << view->property("gridGroupField").toString();
    const QVariantHash shownWidths = view->property(ShownWidths).toHash();
    for (int section = 0; section < model->columnCount(); ++section) {
        GridColumnLayout c;
        c.field = fieldOf(model, section);
        for (int level = 0; level < grouped.size(); ++level)
            if (c.field.compare(grouped[level], Qt::CaseInsensitive) == 0)
                c.group = level;
        c.visible = !header->isSectionHidden(section);
        c.width = header->sectionSize(section);
        // Falls back to the header's own size when no width was ever remembered for the field.
        if (!c.visible)
            c.width = shownWidths.value(c.field, c.width).toInt();
        c.position = header->visualIndex(section);
        // Sort is stored as 1 for ascending and 2 for descending, and only the column carrying the
        // indicator gets it.
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
            c.sort = header->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 2;
        layout.columns.append(c);
    }
    return layout;
}

void TrackHiddenColumnWidths(QTableView* view)
{
    QHeaderView* header = view->horizontalHeader();
    if (!view->model() || header->property("tracksShownWidths").toBool())
        return;
    // The mark sits on the header, not the view: a second call connects nothing twice, and a
    // header swapped in later can be tracked anew.
    header->setProperty("tracksShownWidths", true);
    for (int section = 0; section < header->count(); ++section)
        if (!header->isSectionHidden(section))
            rememberWidth(view, fieldOf(view->model(), section), header->sectionSize(section));
    // The connection can outlast the header's use by the view, so a header since replaced is
    // ignored, as is a section the model no longer has.
    QObject::connect(header, &QHeaderView::sectionResized, view, [view, header](int section, int, int width) {
        if (view->horizontalHeader() == header && view->model() && section < view->model()->columnCount())
            rememberWidth(view, fieldOf(view->model(), section), width);
    });
}

void ApplyGridLayout(QTableView* view, const GridLayout& layout)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    TrackHiddenColumnWidths(view);
    QHeaderView* header = view->horizontalHeader();
    QList<GridColumnLayout> ordered = layout.columns;
    // Sections are placed from left to right, so a move never disturbs those already placed.
    // Positions 4, 0 and 2 are taken as 0, 2, 4 and land at visual places 0, 1, 2.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    int visual = 0;
    for (const GridColumnLayout& c : ordered) {
        int section = -1;
        for (int s = 0; s < model->columnCount(); ++s)
            if (fieldOf(model, s).compare(c.field, Qt::CaseInsensitive) == 0)
                section = s;
        // A field the model lacks is skipped before visual is raised, so it leaves no gap.
        if (section < 0)
            continue;
        header->moveSection(header->visualIndex(section), std::min(visual++, model->columnCount() - 1));
        header->setSectionHidden(section, !c.visible);
        if (c.width > 0) {
            header->resizeSection(section, c.width);
            // A hidden section takes the size silently, for when it is shown.
            rememberWidth(view, fieldOf(model, section), c.width);
        }
        // A layout without a sorted column leaves the present indicator alone; with several, the
        // last by position keeps it.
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
    // Stable, so columns that share a level keep their order in the layout. Levels 0, 2 and 5 end
    // up as list places 0, 1 and 2. The pointers refer into layout.columns, which doesn't change
    // meanwhile.
    std::stable_sort(grouped.begin(), grouped.end(), [](const auto* a, const auto* b) { return a->group < b->group; });
    QStringList groupFields;
    for (const GridColumnLayout* c : std::as_const(grouped))
        groupFields << c->field;
    view->setProperty("gridGroupFields", groupFields);
    // With nothing grouped, value(0) is an empty string, so an earlier grouping is cleared as
    // well.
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
    // A name typed without an extension gets this one.
    dialog.setDefaultSuffix(Ext);
    dialog.selectFile(QStringLiteral("Unnamed"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    WriteGridLayoutFile(dialog.selectedFiles().first(), GridLayoutOfView(GridView));
}
