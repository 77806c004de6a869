#pragma once
// "Font and Style Options": the text styles of a design. A tree picks the
// style; the two page styles are edited on tab "Page" (default font, text and
// link colours, background, with a preview), every other style on tab "Font".

#include "WebOptionDialog.h"

#include <QPointer>

class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

// The page tab's preview: background colour and tiled picture, and the four
// text colours.
class TWebStylePreview : public QWidget {
    Q_OBJECT
public:
    explicit TWebStylePreview(QWidget* parent = nullptr);
    QColor Background, Text, Link, VisitedLink, ActiveLink;
    QString ImageFile;
    QSize sizeHint() const override { return QSize(220, 130); }
    QSize minimumSizeHint() const override { return QSize(140, 90); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TFormWebStyles : public TWebOptionDialog {
    Q_OBJECT
public:
    explicit TFormWebStyles(TFormWebDesigner& editor);

    QTreeWidget* TreeStyles;
    QLabel* TitlePanel;
    QTabWidget* Tabs;
    QWidget *TabPage, *TabFont;
    // Tab "Page".
    QComboBox *ComboPageFont, *ComboPageSize, *ComboPageSizeUnit;
    WebColorField EditTextColor, EditLinkColor, EditVLinkColor, EditALinkColor, EditBackgroundColor;
    QLineEdit* EditBackgroundImage;
    QPushButton* ButtonBackgroundImage;
    QComboBox *ComboRepeat, *ComboAttachment, *ComboHorizontalPosition, *ComboHorizontalUnit, *ComboVerticalPosition,
        *ComboVerticalUnit;
    TWebStylePreview* Preview;
    // Tab "Font".
    QComboBox *ComboFont, *ComboSize, *ComboSizeUnit, *ComboWeight, *ComboStyle, *ComboDecoration;
    WebColorField EditColor, EditBackgroundColorFont;
    QPlainTextEdit* MemoCustom;

    // The style of the selected row; -1 for rows without one.
    int CurrentStyle() const;
    void SelectStyle(TWebStyleIndex style);
    void BrowseBackgroundImage();

protected:
    void afterFill() override;

private:
    TCSSStyle& style();
    TCSSStyle& linkStyle(int which);   // 0 link, 1 visited, 2 active
    bool isPageStyle() const;
    void rowChosen();
    void updateUnits();
    void updatePreview();
    QComboBox* styleCombo(const QStringList& items, bool editable, QString TCSSStyle::*field, bool page);
};
extern QPointer<TFormWebStyles> FormWebStyles;
