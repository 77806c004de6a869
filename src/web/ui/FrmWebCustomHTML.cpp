/*
 * Builds the dialog for a design's extra HTML, with one tab for category pages and one for
 * property pages, each holding three memos bound to string options of the design.
 */
#include "FrmWebCustomHTML.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

QPointer<TFormWebCustomHTML> FormWebCustomHTML;

TFormWebCustomHTML::TFormWebCustomHTML(TFormWebDesigner& editor)
    : TWebOptionDialog(editor, QStringLiteral("FormWebCustomHTML"), QStringLiteral("Extra HTML Code"))
{
    auto* root = new QVBoxLayout(this);
    Tabs = new QTabWidget;
    // Builds one tab and hands its three memos back through the reference parameters; the member
    // pointers choose which options they edit.
    const auto page = [this](const QString& caption, QPlainTextEdit*& top, QPlainTextEdit*& bottom, QPlainTextEdit*& head,
                             QString TWebDesignOptions::*topField, QString TWebDesignOptions::*bottomField,
                             QString TWebDesignOptions::*headField) {
        auto* tab = new QWidget;
        auto* layout = new QVBoxLayout(tab);
        const auto add = [this, layout](const QString& label, QString TWebDesignOptions::*field) {
            // The accessor goes through design() on each call and holds only the member pointer,
            // so it depends on no local of the constructor.
            QPlainTextEdit* m = memo([this, field]() -> QString& { return design().Options.*field; });
            m->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            m->setMinimumHeight(60);
            auto* l = new QLabel(label);
            l->setTextFormat(Qt::PlainText);   // "<head>" is text here
            l->setBuddy(m);
            layout->addWidget(l);
            // Equal stretch lets the three memos share the tab's height, while the labels keep
            // theirs.
            layout->addWidget(m, 1);
            return m;
        };
        top = add(QStringLiteral("HTML added at top of page:"), topField);
        bottom = add(QStringLiteral("HTML added at bottom of page:"), bottomField);
        head = add(QStringLiteral("HTML added inside page <head> section:"), headField);
        Tabs->addTab(tab, caption);
    };
    // Memos and option pointers must both come in the order top, bottom, head. All share one type,
    // so a swapped pair would compile and edit the wrong text.
    page(QStringLiteral("Category Pages"), MemoCategoryTop, MemoCategoryBottom, MemoCategoryHead,
         &TWebDesignOptions::WebCategoryCustomHTMLTop, &TWebDesignOptions::WebCategoryCustomHTMLBottom,
         &TWebDesignOptions::WebCategoryCustomHTMLHead);
    page(QStringLiteral("Property Pages"), MemoPropertyTop, MemoPropertyBottom, MemoPropertyHead,
         &TWebDesignOptions::WebPropertyCustomHTMLTop, &TWebDesignOptions::WebPropertyCustomHTMLBottom,
         &TWebDesignOptions::WebPropertyCustomHTMLHead);
    root->addWidget(Tabs, 1);
    addCloseButton(root);
    setMinimumSize(420, 380);
    resize(520, 480);
}
