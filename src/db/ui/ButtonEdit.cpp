/*
 * Lays out a read-only line edit and a "..." button, and raises buttonClicked both for a click and
 * for Ctrl+Enter in the text, so an owner handles one signal for either way.
 */
#include "ButtonEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

ButtonEdit::ButtonEdit(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this))
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    edit_->setReadOnly(true);
    button_->setText(QStringLiteral("..."));
    // A click leaves the focus in the text, which also takes the focus given to the whole widget.
    button_->setFocusPolicy(Qt::NoFocus);
    l->addWidget(edit_, 1);
    l->addWidget(button_);
    setFocusProxy(edit_);
    connect(button_, &QToolButton::clicked, this, &ButtonEdit::buttonClicked);
    // Ctrl+Enter opens the choice from the keyboard.
    edit_->installEventFilter(this);
}

QString ButtonEdit::text() const { return edit_->text(); }
void ButtonEdit::setText(const QString& text)
{
    if (edit_->text() != text)
        edit_->setText(text);
    // Long text shows from its start.
    edit_->setCursorPosition(0);
}

bool ButtonEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() & Qt::ControlModifier) {
            // With the button disabled the key is still consumed, but nothing is raised.
            if (button_->isEnabled())
                emit buttonClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
