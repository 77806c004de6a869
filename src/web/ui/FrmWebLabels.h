#pragma once
// "Search Texts": the headlines, button captions and introductions of the
// search form page and the search results page.

#include "WebOptionDialog.h"

#include <QPointer>

class TFormWebLabels : public TWebOptionDialog {
    Q_OBJECT
public:
    explicit TFormWebLabels(TFormWebDesigner& editor);
    QLineEdit *EditSearchPageHeader, *EditSearchButtonCaption, *EditSearchClearButtonCaption;
    QPlainTextEdit* MemoSearchPageIntroduction;
    QLineEdit* EditSearchResultsPageHeader;
    QPlainTextEdit* MemoSearchResultsPageIntroduction;
    QLineEdit* EditSearchResultsPageNoProperties;
};
extern QPointer<TFormWebLabels> FormWebLabels;
