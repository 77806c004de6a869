#pragma once
// "Sort Options": the search page's sort control label, which sort options it
// offers and their labels.

#include "WebOptionDialog.h"

#include <QPointer>

class QListWidget;

class TFormWebSortOptions : public TWebOptionDialog {
    Q_OBJECT
public:
    explicit TFormWebSortOptions(TFormWebDesigner& editor);
    QLineEdit* EditSortControlLabel;
    QListWidget* CheckListBoxSort;
    QLineEdit* EditSortLabel;
    int CurrentSortItem = -1;

protected:
    void afterFill() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void sortItemChosen(int row);
    bool placed_ = false;
};
extern QPointer<TFormWebSortOptions> FormWebSortOptions;
