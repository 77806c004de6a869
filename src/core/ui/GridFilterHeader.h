#pragma once
// A grid header with one filter editor under every column caption; each
// editor has a drop-down button for the column's values.

#include <QHeaderView>
#include <QIcon>
#include <QTableView>

class QLineEdit;

// The header with one filter editor under every column caption.
class GridFilterHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridFilterHeader(QTableView* parent);
    QSize sizeHint() const override;
    void setFilterTexts(const QHash<int, QString>& bySection);
    QLineEdit* editor(int section) const;
    void rebuild();
    // While a layout is applied section by section (each hidden section lets
    // the next come into sight), the editors are placed once, at the end.
    void beginLayout() { ++layoutDepth_; }
    void endLayout()
    {
        if (--layoutDepth_ == 0)
            placeEditors();
    }

signals:
    void filterEdited(int section, const QString& text);
    void dropDownRequested(int section, const QPoint& globalPos);

protected:
    void updateGeometries() override;
    // Tab in an editor goes along the filter row in the columns' order on
    // screen, bringing a column out of sight into it; the grid would take
    // the key to move its current cell.
    bool focusNextPrevChild(bool next) override;

private:
    void placeEditors();
    int editorHeight() const;
    // A column hidden or scrolled out of sight gets its editor when it comes
    // into view or is asked for: a grid of a hundred columns builds only the
    // editors it shows.
    QLineEdit* makeEditor(int section) const;
    // Tab goes from the grid through the editors left to right, however
    // late each was made and wherever its column was moved.
    void orderEditors() const;
    mutable QList<QLineEdit*> editors_;   // null until made
    mutable QIcon dropIcon_;              // the style's arrow, loaded once
    mutable int editorHeight_ = -1;
    int layoutDepth_ = 0;
    mutable bool orderStale_ = false;
};

#include "GridFilter.h"

// The drop-down of a column's filter: "(All)", for date columns the relative
// periods and the months and years found, then the column's values (at most
// 25) to tick. apply gets the column's new filter.
void ExecGridFilterDropDown(QWidget* parent, const QPoint& globalPos, const GridColumnFilter& current, bool isDate,
                            const QList<QDate>& months, const QStringList& values,
                            const std::function<void(const GridColumnFilter&)>& apply);
