#pragma once
// "Navigation Options": which navigation links the category and property
// pages show, with their text, picture and (for Home) link.

#include "WebOptionDialog.h"

#include <QPointer>

class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class TFormWebNavigationOptions : public TWebOptionDialog {
    Q_OBJECT
public:
    explicit TFormWebNavigationOptions(TFormWebDesigner& editor);
    QTreeWidget* TreeNavigation;
    QLabel* TitlePanel;
    QGroupBox* GroupItem;
    QCheckBox* CBSelected;
    QLabel *LabelTextLabel, *LabelImage, *LabelLink;
    QLineEdit *EditTextLabel, *EditImage, *EditLink;
    QPushButton* ButtonImage;
    // The item of the selected row; -1 for the two top rows.
    int CurrentItem() const;
    void SelectItem(TWebNavigationIndex item);
    void BrowseImage();

protected:
    void afterFill() override;

private:
    void rowChosen();
    void storeItem();
    void updateControls();
};
extern QPointer<TFormWebNavigationOptions> FormWebNavigationOptions;
