#pragma once
// Group rows of a table view over a GridGroupModel: drawn as one band across
// the row, opened and closed by a click, by Space or Enter, or by the Right
// and Left keys.

#include "GridGroupModel.h"

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QWidget>
#include <functional>

class QHeaderView;
class QLabel;
class QPainter;
class QTableView;

// Draws a group row's cell as its part of one band across the row; false
// (nothing drawn) for a data row.
bool PaintGridGroupRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index);

class GridGroupRows : public QObject {
    Q_OBJECT
public:
    GridGroupRows(QTableView* view, GridGroupModel* model);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* view_;
    QWidget* viewport_;   // kept: while the grid is destroyed its view is no longer a table view
    GridGroupModel* model_;
};

// The column customization window: the hidden columns of a view, shown again
// by dragging one onto the grid's header (or a double click, or Enter); a
// column dragged from the header onto the window is hidden.
class QListWidget;
class QMimeData;
class QHeaderView;

class GridCustomizeWindow : public QWidget {
    Q_OBJECT
public:
    // captionOf(section) is a column's caption (empty: not offered); canHide(section) false keeps
    // a column from being hidden (none when not given).
    GridCustomizeWindow(QTableView* view, std::function<QString(int section)> captionOf, QWidget* parent = nullptr);
    void refresh();
    QListWidget* list() const { return list_; }
    // Shows a hidden column at a visual position (-1: at the end).
    void showColumn(int section, int visualIndex = -1);
    void hideColumn(int section);
    // A column dropped at a point of the header (as the drag from the list does).
    bool dropAt(const QPoint& headerPos, const QMimeData* data);

    static const QString Information;

signals:
    void columnsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* view_;
    QWidget* headerViewport_ = nullptr;   // kept: while the grid is destroyed its view is no longer a table view
    std::function<QString(int)> captionOf_;
    QListWidget* list_;
    int pressedSection_ = -1;
};

// The group box above a grid: the grouped columns in level order (each with
// a menu to ungroup it or move it a level), or a hint while there are none.
// A column header dragged from the watched header and let go over the box
// asks for grouping by it at the level under the mouse.
class QHBoxLayout;
class QToolButton;

class GridGroupBox : public QFrame {
    Q_OBJECT
public:
    explicit GridGroupBox(QWidget* parent = nullptr);
    // Captions of the grouped columns, outermost first.
    void setGroups(const QStringList& captions);
    QStringList groups() const { return captions_; }
    // Follows a header's drags (a header swapped for another is watched anew).
    void watchHeader(QHeaderView* header);
    // The grouping level a header let go of at a global point would take
    // (-1 when the point is not over the box).
    int levelAt(const QPoint& globalPos) const;
    bool isDropTarget() const { return dropTarget_; }
    QToolButton* chip(int level) const { return chips_.value(level); }

    static const QString Hint;

signals:
    void groupRequested(int section, int level);
    void ungroupRequested(int level);
    void levelMoved(int from, int to);
    void clearRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDropTarget(bool on);
    QHBoxLayout* layout_;
    QLabel* hint_;
    QToolButton* clear_;
    QList<QToolButton*> chips_;
    QList<QWidget*> separators_;
    QStringList captions_;
    QPointer<QHeaderView> header_;
    QPointer<QWidget> viewportAlive_;
    // Compared only: while the grid is destroyed its header is no longer a header.
    QObject* headerViewport_ = nullptr;
    int pressedSection_ = -1;
    QPoint pressPos_;
    bool dropTarget_ = false;
};
