/*
 * Builds a dialog for editing the wording of the two search pages. Two local lambdas turn a
 * QString member of TWebDesignOptions into a one-line edit or a memo tied to that member, so each
 * field is described by a single member pointer. The constructor then places the fields in one
 * group for each page.
 */
#include "FrmWebLabels.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

QPointer<TFormWebLabels> FormWebLabels;

TFormWebLabels::TFormWebLabels(TFormWebDesigner& editor)
    : TWebOptionDialog(editor, QStringLiteral("FormWebLabels"), QStringLiteral("Search Texts"))
{
    // The member pointer is captured by value: the accessor can run after the constructor has
    // returned, when a reference to the parameter would dangle.
    const auto text = [this](QString TWebDesignOptions::*field) {
        return textEdit([this, field]() -> QString& { return design().Options.*field; });
    };
    // Same binding for longer texts; the minimum height stops the layout from squeezing a memo
    // flat in a small window.
    const auto note = [this](QString TWebDesignOptions::*field) {
        QPlainTextEdit* m = memo([this, field]() -> QString& { return design().Options.*field; });
        m->setMinimumHeight(50);
        return m;
    };
    auto* root = new QVBoxLayout(this);
    auto* form = new QGroupBox(QStringLiteral("Search form page"));
    auto* formLayout = new QFormLayout(form);
    EditSearchPageHeader = text(&TWebDesignOptions::WebSearchPageHeader);
    EditSearchButtonCaption = text(&TWebDesignOptions::WebSearchButtonCaption);
    EditSearchClearButtonCaption = text(&TWebDesignOptions::WebSearchClearButtonCaption);
    MemoSearchPageIntroduction = note(&TWebDesignOptions::WebSearchPageIntroduction);
    formLayout->addRow(QStringLiteral("Page headline:"), EditSearchPageHeader);
    formLayout->addRow(QStringLiteral("Search Button:"), EditSearchButtonCaption);
    formLayout->addRow(QStringLiteral("Clear Button:"), EditSearchClearButtonCaption);
    formLayout->addRow(QStringLiteral("Page introduction:"), MemoSearchPageIntroduction);
    // Both groups are added with stretch 1, so they share extra height evenly as the window grows.
    root->addWidget(form, 1);
    auto* results = new QGroupBox(QStringLiteral("Search results page"));
    auto* resultsLayout = new QFormLayout(results);
    EditSearchResultsPageHeader = text(&TWebDesignOptions::WebSearchResultsPageHeader);
    MemoSearchResultsPageIntroduction = note(&TWebDesignOptions::WebSearchResultsPageIntroduction);
    EditSearchResultsPageNoProperties = text(&TWebDesignOptions::WebSearchResultsPageNoProperties);
    resultsLayout->addRow(QStringLiteral("Page headline:"), EditSearchResultsPageHeader);
    resultsLayout->addRow(QStringLiteral("Page introduction:"), MemoSearchResultsPageIntroduction);
    resultsLayout->addRow(QStringLiteral("No properties found:"), EditSearchResultsPageNoProperties);
    root->addWidget(results, 1);
    addCloseButton(root);
    setMinimumSize(400, 380);
    resize(460, 420);
}
