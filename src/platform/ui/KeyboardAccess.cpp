/*
 * Gives captions their Alt letters, sets the Tab order from layouts and answers F1 with the help
 * of the focused control. An application-wide event filter starts the first and the last: a shown
 * window or stack page schedules a pass over its whole window, while a shown menu is handled at
 * once. A pass collects the captions as items with functions to read and write them, then settles
 * the letters in order of rank, so that controls visible together do not share one. Tab order is
 * set when a caller asks for it.
 */
#include "KeyboardAccess.h"

#include "HelpContext.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {
// Position of the Alt letter in a caption, -1 when none.
qsizetype mnemonicIndex(const QString& text)
{
    // The loop stops one short of the end, since a final "&" has no letter after it. In "R&&D
    // &Save" the doubled sign is stepped over as a pair and the result is 6, the S.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].isSpace() ? -1 : i + 1;
    }
    return -1;
}

// The caption as it appears on screen: "R&&D &Save" becomes "R&D Save". A lone "&" at the very end
// is kept.
QString plainText(const QString& text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
            if (text[i] != QLatin1Char('&')) {
                plain += text[i];
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

// One captioned control: how to read and write its caption, and which pages
// of stacks it lies on (two controls on different pages of one stack are
// never visible together).
struct Item {
    std::function<QString()> text;
    std::function<void(const QString&)> setText;
    // Pairs of the widget that holds the stack and the page in it, one for each stack around the
    // control.
    QList<QPair<const QObject*, const QObject*>> pages;
    int rank = 0;          // 0 given, 1 menu bar, 2 fields
    bool mayAdd = false;   // may receive a letter when it has none
    // In lower case, as captions are compared without regard to case.
    QChar letter = {};
};

// Controls on two tabs of one tab widget may share a letter; a control outside the tabs is
// together with both of them.
bool together(const Item& a, const Item& b)
{
    for (const auto& [stack, page] : a.pages)
        for (const auto& [stack2, page2] : b.pages)
            if (stack == stack2 && page != page2)
                return false;
    return true;
}

// The plain-text positions worth a letter: the starts of words first, then the rest.
QList<qsizetype> candidates(const QString& plain)
{
    // For "Save as" the order is 0, 5, then 1, 2, 3, 6.
    QList<qsizetype> starts, rest;
    // A menu item's shortcut follows a tab and takes no letter.
    const qsizetype end = plain.contains(QLatin1Char('\t')) ? plain.indexOf(QLatin1Char('\t')) : plain.size();
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = plain[i];
        // A caption without ASCII letters or digits offers no position and so ends up with no
        // letter.
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            continue;
        if (i == 0 || !plain[i - 1].isLetterOrNumber())
            starts << i;
        else
            rest << i;
    }
    return starts + rest;
}

// Group by group (given letters, the menu bar, the fields): keeps the letters
// there, then gives the others of the group a free one.
void assign(std::vector<Item>& items)
{
    // These pointers lead into items, which must not grow or shrink while they are in use.
    std::vector<Item*> decided;
    for (int rank = 0; rank <= 2; ++rank) {
        std::vector<Item*> pending;
        for (Item& item : items) {
            if (item.rank != rank)
                continue;
            // All letters of a rank are read before any is handed out, so a caption that has one
            // keeps it ahead of one that has none.
            item.letter = MnemonicOf(item.text());
            bool clash = false;
            for (const Item* other : decided)
                clash = clash || (other->letter == item.letter && together(item, *other));
            if (!item.letter.isNull() && !clash)
                decided.push_back(&item);
            else if (!item.letter.isNull() || item.mayAdd)
                pending.push_back(&item);
        }
        for (Item* item : pending) {
            const QString text = item->text();
            const QString plain = plainText(text);
            // Built anew for each caption, because the ones it is visible with differ and the
            // previous turn may have taken a letter. With "&Save" decided, "&Search" finds s used
            // and becomes "S&earch".
            QSet<QChar> used;
            for (const Item* other : decided)
                if (together(*item, *other))
                    used.insert(other->letter);
            qsizetype chosen = -1;
            for (qsizetype i : candidates(plain)) {
                if (!used.contains(plain[i].toLower())) {
                    chosen = i;
                    break;
                }
            }
            // With nothing free, -1 removes the old mark, so no clash remains.
            item->setText(WithMnemonicAt(text, chosen));
            item->letter = chosen >= 0 ? plain[chosen].toLower() : QChar();
            if (chosen >= 0)
                decided.push_back(item);
        }
    }
}

// The stack pages a widget lies on, up to its window; false when it, or a
// parent, was hidden on purpose.
bool pagesOf(const QWidget* w, const QWidget* window, QList<QPair<const QObject*, const QObject*>>& pages)
{
    for (const QWidget* p = w; p && p != window; p = p->parentWidget()) {
        const QWidget* parent = p->parentWidget();
        auto* stack = parent ? qobject_cast<QStackedLayout*>(parent->layout()) : nullptr;
        // A page that is not the current one is hidden by its stack, not on purpose, so membership
        // is tested before visibility. The attribute in the other branch is needed because a
        // widget not yet shown also reports itself hidden.
        if (stack && stack->indexOf(const_cast<QWidget*>(p)) >= 0)
            pages.append(qMakePair(static_cast<const QObject*>(parent), static_cast<const QObject*>(p)));
        else if (p->isHidden() && p->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return false;
    }
    return true;
}

// Labels are left out even if their text can be selected and they take the focus for that.
bool acceptsFocus(const QWidget* w)
{
    return w && w->focusPolicy() != Qt::NoFocus && !qobject_cast<const QLabel*>(w);
}

// The control a label names: the field of its form row, the next cell of its
// grid row, or the next widget of its box.
QWidget* controlBeside(QLabel* label)
{
    QWidget* parent = label->parentWidget();
    QLayout* layout = parent ? parent->layout() : nullptr;
    // Goes down through nested layouts until it reaches the one that holds the label directly; the
    // kind of that layout decides what "beside" means.
    std::function<QWidget*(QLayout*)> search = [&](QLayout* l) -> QWidget* {
        if (!l)
            return nullptr;
        const int index = l->indexOf(label);
        if (index >= 0) {
            if (auto* form = qobject_cast<QFormLayout*>(l)) {
                int row = -1;
                QFormLayout::ItemRole role;
                form->getItemPosition(index, &row, &role);
                // A label placed in the field column names nothing.
                QLayoutItem* field = role == QFormLayout::LabelRole ? form->itemAt(row, QFormLayout::FieldRole) : nullptr;
                return field && acceptsFocus(field->widget()) ? field->widget() : nullptr;
            }
            if (auto* grid = qobject_cast<QGridLayout*>(l)) {
                int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
                grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
                // The span is added to get past the label: from column 0 with a span of 2 the next
                // cell is column 2.
                QLayoutItem* next = grid->itemAtPosition(row, column + columnSpan);
                return next && acceptsFocus(next->widget()) ? next->widget() : nullptr;
            }
            if (qobject_cast<QBoxLayout*>(l)) {
                for (int i = index + 1; i < l->count(); ++i) {
                    QLayoutItem* next = l->itemAt(i);
                    // Gaps are skipped, but the first real item decides: a nested layout or a
                    // widget without focus ends the search with null.
                    if (next->spacerItem())
                        continue;
                    return next->widget() && acceptsFocus(next->widget()) ? next->widget() : nullptr;
                }
            }
            return nullptr;
        }
        for (int i = 0; i < l->count(); ++i)
            if (QWidget* found = search(l->itemAt(i)->layout()))
                return found;
        return nullptr;
    };
    return search(layout);
}

// "Name:" is a caption, "Ready" is not. Rich text is excluded because an "&" in it may belong to
// an entity.
bool isCaption(const QLabel* label)
{
    const QString text = label->text();
    return !text.isEmpty() && label->textFormat() != Qt::RichText && !Qt::mightBeRichText(text) &&
           text.trimmed().endsWith(QLatin1Char(':'));
}

std::vector<Item> windowItems(QWidget* window)
{
    std::vector<Item> items;
    // findChildren also reaches into dialogs parented to this window; those are windows with
    // letters of their own.
    const auto belongs = [window](const QWidget* w) { return w->window() == window; };
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        QList<QPair<const QObject*, const QObject*>> pages;
        if (!belongs(bar) || !pagesOf(bar, window, pages))
            continue;
        for (QAction* a : bar->actions()) {
            if (a->isSeparator() || a->text().isEmpty())
                continue;
            // The functions hold bare action pointers, so an item must not outlive the pass it was
            // made for.
            Item item{[a] { return a->text(); }, [a](const QString& t) { a->setText(t); }, pages, 1, true};
            items.push_back(item);
        }
    }
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QList<QPair<const QObject*, const QObject*>> pages;
        if (!belongs(w) || w->isWindow() || !pagesOf(w, window, pages))
            continue;
        // A control with this property settles its letter before the menu bar does, the others
        // after it.
        const int rank = w->property("givenMnemonic").toBool() ? 0 : 2;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Qt moves the focus to a label's buddy on its Alt letter, so the buddy has to be set
            // before a letter makes sense.
            if (!label->buddy() && isCaption(label))
                if (QWidget* control = controlBeside(label))
                    label->setBuddy(control);
            if (!label->buddy()) {
                // A letter that leads nowhere only misleads.
                if (mnemonicIndex(label->text()) >= 0 && !Qt::mightBeRichText(label->text()))
                    label->setText(WithMnemonicAt(label->text(), -1));
                continue;
            }
            items.push_back({[label] { return label->text(); }, [label](const QString& t) { label->setText(t); }, pages,
                             rank, isCaption(label)});
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Check boxes and radio buttons may be given a letter; other buttons take part just
            // when their text already has one.
            const bool field = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
            if (button->text().isEmpty() || (!field && mnemonicIndex(button->text()) < 0))
                continue;
            // Such a button takes its text from the action, which would overwrite a letter set
            // here.
            if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->defaultAction())
                continue;
            items.push_back({[button] { return button->text(); }, [button](const QString& t) { button->setText(t); },
                             pages, rank, field});
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (mnemonicIndex(group->title()) >= 0)
                items.push_back({[group] { return group->title(); }, [group](const QString& t) { group->setTitle(t); },
                                 pages, rank, false});
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                // Tabs without a letter stay without one; those with one may have it changed on a
                // clash.
                if (mnemonicIndex(tabs->tabText(i)) < 0)
                    continue;
                QPointer<QTabBar> guard(tabs);
                items.push_back({[guard, i] { return guard->tabText(i); },
                                 [guard, i](const QString& t) { guard->setTabText(i, t); }, pages, rank, false});
            }
        }
    }
    return items;
}

// Declared ahead because the layout and widget versions call each other.
void readingOrder(QWidget* w, QList<QWidget*>& out);

void readingOrder(QLayout* layout, QList<QWidget*>& out)
{
    if (!layout)
        return;
    QList<QLayoutItem*> items;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        // A grid lists its items as they were added, so they are sorted by row, then column. Cells
        // with the same position keep the order of adding.
        QList<std::tuple<int, int, QLayoutItem*>> cells;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            cells.append({row, column, grid->itemAt(i)});
        }
        std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
            return std::make_pair(std::get<0>(a), std::get<1>(a)) < std::make_pair(std::get<0>(b), std::get<1>(b));
        });
        for (const auto& cell : cells)
            items << std::get<2>(cell);
    } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        for (int row = 0; row < form->rowCount(); ++row)
            for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                if (QLayoutItem* item = form->itemAt(row, role))
                    items << item;
    } else {
        for (int i = 0; i < layout->count(); ++i)
            items << layout->itemAt(i);
    }
    for (QLayoutItem* item : items) {
        if (item->widget())
            readingOrder(item->widget(), out);
        else if (item->layout())
            readingOrder(item->layout(), out);
    }
}

void readingOrder(QWidget* w, QList<QWidget*>& out)
{
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        // The pages follow their tab bar in tab order, hidden ones included, so the order also
        // holds after a change of tab.
        out << tabs->tabBar();
        for (int i = 0; i < tabs->count(); ++i)
            readingOrder(tabs->widget(i), out);
        return;
    }
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        if (scroll->widget())
            readingOrder(scroll->widget(), out);
        return;
    }
    // A widget with a focus proxy counts as a stop although it may not take the focus itself. What
    // lies inside a stop is not walked, so a composite control keeps its inner order.
    const bool takesTab = !out.isEmpty() && ((w->focusPolicy() & Qt::TabFocus) || w->focusProxy());
    if (takesTab && !qobject_cast<QGroupBox*>(w)) {
        out << w;
        return;
    }
    if (takesTab)
        out << w;   // a group box with a check box, then what it holds
    readingOrder(w->layout(), out);
}

class KeyboardAccessFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            // A menu is usable as soon as it opens, so its letters cannot wait for the timer that
            // windows use.
            if (auto* menu = qobject_cast<QMenu*>(watched))
                AssignMenuMnemonics(menu);
            else if (auto* w = qobject_cast<QWidget*>(watched); w && (w->isWindow() || isPage(w)))
                schedule(w->window());
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // The keypad flag is ignored; F1 with Shift, Ctrl or Alt passes through untouched.
            if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
                break;
            auto* w = qobject_cast<QWidget*>(watched);
            if (!w || qobject_cast<QMenu*>(w->window()))
                break;
            // Accepting the override keeps the window's own F1 commands from firing first.
            event->accept();
            // One press arrives as a ShortcutOverride and then as a KeyPress; acting on the second
            // alone, and not on repeats, shows the help once.
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
                QWidget* focus = QApplication::focusWidget();
                // The focused control is preferred as the more exact place, but not when it
                // belongs to another window than the one that got the key.
                ShowHelpContext(HelpContextOf(focus && focus->window() == w->window() ? focus : w));
            }
            return true;
        }
        default:
            break;
        }
        return false;
    }

private:
    static bool isPage(const QWidget* w)
    {
        const QWidget* parent = w->parentWidget();
        auto* stack = parent ? qobject_cast<QStackedLayout*>(parent->layout()) : nullptr;
        return stack && stack->indexOf(const_cast<QWidget*>(w)) >= 0;
    }
    // After the window has finished showing: views are often built in its show event.
    void schedule(QWidget* window)
    {
        // Several pages shown in one go lead to a single pass over their window.
        if (qobject_cast<QMenu*>(window) || pending_.contains(window))
            return;
        pending_.insert(window);
        QPointer<QWidget> guard(window);
        QTimer::singleShot(0, this, [this, guard, window] {
            // The plain pointer serves as a key and is removed even if the window has been
            // deleted; the guard decides whether there is still something to work on.
            pending_.remove(window);
            if (guard)
                AssignMnemonics(guard);
        });
    }
    QSet<QWidget*> pending_;
};
} // namespace

QChar MnemonicOf(const QString& text)
{
    const qsizetype i = mnemonicIndex(text);
    return i >= 0 ? text[i].toLower() : QChar();
}

// The index counts characters as shown, with "&&" as one: "R&&D &Save" and 5 give "R&&D S&ave". An
// index that is not reached, such as -1, just takes the mark away.
QString WithMnemonicAt(const QString& text, qsizetype plainIndex)
{
    QString out;
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            if (text[i + 1] == QLatin1Char('&')) {
                out += QStringLiteral("&&");   // a literal "&" takes no letter
                ++i;
                ++plain;
                continue;
            }
            continue;   // the old letter goes
        }
        if (plain == plainIndex)
            out += QLatin1Char('&');
        out += text[i];
        ++plain;
    }
    return out;
}

void AssignMnemonics(QWidget* window)
{
    if (!window)
        return;
    std::vector<Item> items = windowItems(window);
    assign(items);
    // Each menu is a space of its own: its letters may repeat those of the bar or of another menu.
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        if (bar->window() == window)
            for (QAction* a : bar->actions())
                if (a->menu())
                    AssignMenuMnemonics(a->menu());
}

void AssignMenuMnemonics(QMenu* menu)
{
    if (!menu)
        return;
    std::vector<Item> items;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || a->text().isEmpty())
            continue;
        // With equal rank and no pages all entries count as visible together, so no two end up
        // with the same letter.
        items.push_back({[a] { return a->text(); }, [a](const QString& t) { a->setText(t); }, {}, 1, true});
    }
    assign(items);
    // The comparison keeps a menu that lists its own action from calling this without end.
    for (QAction* a : menu->actions())
        if (a->menu() && a->menu() != menu)
            AssignMenuMnemonics(a->menu());
}

void SetTabOrderByLayout(QWidget* container)
{
    // The container stands in as a first entry, since the widget walk accepts stops just when the
    // list is not empty; it is taken out again before the order is set.
    QList<QWidget*> order{container};
    readingOrder(container->layout(), order);
    // A tab widget has its pages outside a layout of its own, so it is walked as a widget.
    if (auto* tabs = qobject_cast<QTabWidget*>(container))
        readingOrder(static_cast<QWidget*>(tabs), order);
    order.removeFirst();
    // Linking neighbours from front to back builds the chain: three stops give the pairs 0-1 and
    // 1-2. With fewer than two there is nothing to link.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

int HelpContextOf(const QWidget* widget)
{
    // The climb includes the window and ends there, so a dialog does not take over the help of the
    // window that owns it.
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        bool ok = false;
        const int context = w->property("helpContext").toInt(&ok);
        // A missing property fails the conversion and, like zero or a negative number, sends the
        // search on to the parent.
        if (ok && context > 0)
            return context;
    }
    return 0;
}

void InstallKeyboardAccess(QApplication& app)
{
    // Turns null when the application deletes the filter, so a later application object gets a new
    // one.
    static QPointer<KeyboardAccessFilter> installed;
    if (installed)
        return;
    installed = new KeyboardAccessFilter(&app);
    app.installEventFilter(installed);
}
