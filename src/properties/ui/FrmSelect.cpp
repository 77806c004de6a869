/*
 * Lets the user divide entries between two lists in a dialog and hands back the texts that end up
 * chosen. The first show runs FillLists, which loads the chosen entries and then offers the
 * remaining ones, so a caller has to set the queries and field names before that. The buttons and
 * double-clicks go through move, which changes the list widgets and nothing in the queries. OK and
 * Cancel just close the dialog; after an accept the caller takes the outcome from selectedItems.
 */
#include "FrmSelect.h"

#include "Dataset.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// Alphabetical as people read it: letter case and accents do not split the list.
class Item : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override
    {
        const int c = QString::localeAwareCompare(text().toCaseFolded(), other.text().toCaseFolded());
        // Texts equal after case folding fall back to a plain comparison, so their order stays
        // fixed: "oak" and "Oak" both fold to "oak", c is 0, and "Oak" comes first because O (79)
        // is below o (111).
        return c != 0 ? c < 0 : text() < other.text();
    }
};

void addItem(QListWidget* list, const QString& text)
{
    // An Item has to be made here, because addItem with a bare text would create a plain
    // QListWidgetItem and lose the ordering above. The list owns the new item.
    list->addItem(new Item(text));
}

QListWidget* list(QWidget* parent, const QString& name)
{
    auto* l = new QListWidget(parent);
    l->setObjectName(name);
    l->setSortingEnabled(true);
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return l;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("font-family: Tahoma; font-size: 11px; font-weight: bold;"));
    return l;
}

} // namespace

TFormSelect::TFormSelect(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSelect"));
    setWindowTitle(QStringLiteral("Select"));
    // Sizeable, with no help button.
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);

    left_ = new QWidget(this);
    auto* ll = new QVBoxLayout(left_);
    ll->setContentsMargins(8, 8, 0, 0);
    ListBoxAvailable = list(left_, QStringLiteral("ListBoxAvailable"));
    auto* la = heading(QStringLiteral("Available"), left_);
    la->setBuddy(ListBoxAvailable);
    ll->addWidget(la);
    ll->addWidget(ListBoxAvailable, 1);

    middle_ = new QWidget(this);
    middle_->setFixedWidth(120);
    auto* ml = new QVBoxLayout(middle_);
    ml->addStretch(1);
    // The captions double as keys: button() finds a button by this text for the connects below. A
    // caption changed here must change there too, or the lookup gives null and the button does
    // nothing.
    for (const char* caption : {"Add >", "< Remove", "Add All >>", "<< Remove All"}) {
        auto* b = new QPushButton(QLatin1String(caption), middle_);
        // Without this, a focused button would take over Enter from the default OK.
        b->setAutoDefault(false);
        ml->addWidget(b);
    }
    ml->addStretch(1);

    right_ = new QWidget(this);
    auto* rl = new QVBoxLayout(right_);
    rl->setContentsMargins(0, 8, 8, 0);
    ListBoxSelected = list(right_, QStringLiteral("ListBoxSelected"));
    auto* ls = heading(QStringLiteral("Selected"), right_);
    ls->setBuddy(ListBoxSelected);
    rl->addWidget(ls);
    rl->addWidget(ListBoxSelected, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    bottom->setContentsMargins(8, 4, 8, 8);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panes = new QWidget(this);
    panes->setObjectName(QStringLiteral("Panes"));
    auto* pl = new QHBoxLayout(panes);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(0);
    pl->addWidget(left_);
    pl->addWidget(middle_);
    pl->addWidget(right_);
    outer->addWidget(panes, 1);
    outer->addLayout(bottom);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(button(QStringLiteral("Add >")), &QPushButton::clicked, this, &TFormSelect::AddSelected);
    connect(button(QStringLiteral("< Remove")), &QPushButton::clicked, this, &TFormSelect::RemoveSelected);
    connect(button(QStringLiteral("Add All >>")), &QPushButton::clicked, this, &TFormSelect::AddAll);
    connect(button(QStringLiteral("<< Remove All")), &QPushButton::clicked, this, &TFormSelect::RemoveAll);
    connect(ListBoxAvailable, &QListWidget::itemDoubleClicked, this, &TFormSelect::AddSelected);
    connect(ListBoxSelected, &QListWidget::itemDoubleClicked, this, &TFormSelect::RemoveSelected);
    setTabOrder(ListBoxAvailable, button(QStringLiteral("Add >")));
    resize(460, 340);
    setMinimumSize(300, 200);
}

QPushButton* TFormSelect::button(const QString& caption) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

void TFormSelect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog shown again keeps the user's moves, as the lists are filled once. The flag is set
    // first, so a fill that throws isn't repeated by the next show.
    if (!filled_) {
        filled_ = true;
        FillLists();
    }
}

void TFormSelect::FillLists()
{
    if (!QueryMode)
        return;
    ListBoxSelected->clear();
    ListBoxAvailable->clear();
    if (SelectedQuery && SelectedQuery->isOpen()) {
        const int f = SelectedQuery->fieldIndex(SelectedField);
        for (int r = 0; f >= 0 && r < SelectedQuery->rowCount(); ++r)
            addItem(ListBoxSelected, SelectedQuery->value(r, f).toString());
    }
    if (!AvailableQuery)
        return;
    // A query that was closed is closed again afterwards; one the caller had open stays open.
    // SelectedQuery, by contrast, is read if already open and is not opened here.
    const bool opened = !AvailableQuery->isOpen();
    if (opened)
        AvailableQuery->open();
    const int f = AvailableQuery->fieldIndex(AvailableField);
    for (int r = 0; f >= 0 && r < AvailableQuery->rowCount(); ++r) {
        const QString text = AvailableQuery->value(r, f).toString();
        // The two tests differ: MatchFixedString ignores case, so a chosen "Oak" also keeps "oak"
        // out, while MatchExactly drops just identical repeats, so "Elm" twice gives one row but
        // "Elm" and "ELM" give two.
        if (ListBoxSelected->findItems(text, Qt::MatchFixedString).isEmpty()
            && ListBoxAvailable->findItems(text, Qt::MatchExactly).isEmpty())
            addItem(ListBoxAvailable, text);
    }
    if (opened)
        AvailableQuery->close();
}

QStringList TFormSelect::selectedItems() const
{
    QStringList items;
    for (int i = 0; i < ListBoxSelected->count(); ++i)
        items << ListBoxSelected->item(i)->text();
    return items;
}

void TFormSelect::move(QListWidget* from, QListWidget* to, bool all)
{
    // From the last item to the first, so that removing keeps the indexes valid.
    for (int i = from->count() - 1; i >= 0; --i) {
        QListWidgetItem* item = from->item(i);
        if (all || item->isSelected()) {
            addItem(to, item->text());
            // takeItem gives up the list's ownership, so the old item must be deleted; its text is
            // already in a new Item.
            delete from->takeItem(i);
        }
    }
}

void TFormSelect::AddSelected() { move(ListBoxAvailable, ListBoxSelected, false); }
void TFormSelect::RemoveSelected() { move(ListBoxSelected, ListBoxAvailable, false); }
void TFormSelect::AddAll() { move(ListBoxAvailable, ListBoxSelected, true); }
void TFormSelect::RemoveAll() { move(ListBoxSelected, ListBoxAvailable, true); }

void TFormSelect::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutHalves();
}

void TFormSelect::layoutHalves()
{
    // The left half keeps (client width - the middle panel's width) / 2.
    const int half = (width() - middle_->width()) / 2;
    // The panes have no margins or spacing between them, so the widths add up: at 460 wide, (460 -
    // 120) / 2 = 170, and the right pane gets the other 170. An odd pixel goes to the right pane,
    // and max keeps the width from going negative.
    left_->setFixedWidth(std::max(half, 0));
}
