#pragma once
// Grid layouts of the table views saved to and restored from layout files.
// Columns are matched by the model's field name (header data in Qt::UserRole,
// else the header text).

#include "GridLayouts.h"

class QTableView;

// A hidden column keeps the width it had when shown (its header reports none).
GridLayout GridLayoutOfView(const QTableView* view);
// Follows the view's column widths from now on, so that a column the user
// hides keeps its width in layouts; ApplyGridLayout starts it too.
void TrackHiddenColumnWidths(QTableView* view);
// Applies columns known to the view; the filter, summaries and grouped fields
// are kept in the view's properties "gridFilter", "gridSummaries" and
// "gridGroupFields" (outermost level first; "gridGroupField" the first of them)
// for its owner, which sets "gridGroupFields" for GridLayoutOfView.
void ApplyGridLayout(QTableView* view, const GridLayout& layout);
// Raises "Cannot reset grid. Default grid file ... not found." when missing.
void ResetGridLayout(const QString& FileName, QTableView* GridView);
// File dialogs with the filter "Vorn grid file (*.<ext>)".
void LoadGridLayout(QTableView* GridView, const QString& Ext);
void SaveGridLayout(QTableView* GridView, const QString& Ext);
