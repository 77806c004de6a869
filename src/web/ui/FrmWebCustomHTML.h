#pragma once
// "Extra HTML Code": HTML added at the top, the bottom and inside the <head>
// section of category and property pages.

#include "WebOptionDialog.h"

#include <QPointer>

class QTabWidget;

class TFormWebCustomHTML : public TWebOptionDialog {
    Q_OBJECT
public:
    explicit TFormWebCustomHTML(TFormWebDesigner& editor);
    QTabWidget* Tabs;
    QPlainTextEdit *MemoCategoryTop, *MemoCategoryBottom, *MemoCategoryHead;
    QPlainTextEdit *MemoPropertyTop, *MemoPropertyBottom, *MemoPropertyHead;
};
extern QPointer<TFormWebCustomHTML> FormWebCustomHTML;
