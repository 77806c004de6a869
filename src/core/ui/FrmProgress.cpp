/*
 * Keeps a progress window responsive while work occupies the main thread. The setters ignore a
 * repeated value; otherwise they update the window and run one round of pending events, in which a
 * click, Escape or a close request can set Cancelled. Other handlers may therefore run before a
 * setter returns. Title, caption and font changes pass through fitWidth, which grows the window as
 * needed.
 */
#include "FrmProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

TFormProgress::TFormProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    setFixedSize(346, 107);

    LabelTitle = new QLabel(this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    LabelTitle->setGeometry(12, 10, 322, 20);
    LabelTitle->clear();

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(12, 36, 322, 20);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(135, 70, 75, 25);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormProgress::cancel);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TFormProgress::processPendingEvents()
{
    ++eventRounds_;
    QCoreApplication::processEvents();
}

void TFormProgress::SetPosition(int value)
{
    // The bar ignores values above its maximum, so at 100 the step to 101 below has no effect and
    // the second call alone sets the value.
    if (value == ProgressBar1->value())
        return;
    // Going one past and back makes the bar draw the new value at once.
    ProgressBar1->setValue(value + 1);
    ProgressBar1->setValue(value);
    processPendingEvents();
}

void TFormProgress::SetTitle(const QString& text)
{
    // Compared with the full title, because the label may hold a shortened one.
    if (text == title_)
        return;
    title_ = text;
    fitWidth();
    processPendingEvents();
}

void TFormProgress::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The constructor names the window before its controls exist.
    if (ButtonCancel && (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::FontChange))
        fitWidth();
}

void TFormProgress::fitWidth()
{
    const int margin = LabelTitle->x();
    // The window manager's title bar: its font is not known here, so room is
    // left for a bolder face and the frame's own decorations.
    const QFontMetrics titleMetrics(QApplication::font("QMdiSubWindowTitleBar"));
    const int captionWidth = titleMetrics.horizontalAdvance(windowTitle()) * 6 / 5 + 80;
    // With a short caption, a title 400 pixels wide needs 400 + 24 + 4 = 428. The window grows
    // from 346 by 82, so it moves 41 to the left to keep its middle.
    const int textWidth = LabelTitle->fontMetrics().horizontalAdvance(title_) + 2 * margin + 4;
    int limit = QWIDGETSIZE_MAX;
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        limit = s->availableGeometry().width() - 16;
    // The screen limits growth, but the current width wins over the limit, so the window never
    // shrinks here.
    const int wanted = qMin(qMax(width(), qMax(captionWidth, textWidth)), qMax(limit, width()));
    if (wanted > width()) {
        const int grown = wanted - width();
        setFixedSize(wanted, height());
        LabelTitle->resize(wanted - 2 * margin, LabelTitle->height());
        ProgressBar1->resize(wanted - 2 * margin, ProgressBar1->height());
        ButtonCancel->move((wanted - ButtonCancel->width()) / 2, ButtonCancel->y());
        // Grown about its middle, and kept on the screen.
        QPoint at = pos() - QPoint(grown / 2, 0);
        if (QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            // qBound needs an upper bound not below the lower one; the inner qMax ensures this
            // when the frame is wider than the screen area, and the window then starts at the left
            // edge.
            at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - frameGeometry().width())));
        }
        move(at);
    }
    LabelTitle->setText(LabelTitle->fontMetrics().elidedText(title_, Qt::ElideMiddle, LabelTitle->width()));
    LabelTitle->setToolTip(LabelTitle->text() == title_ ? QString() : title_);
}

void TFormProgress::cancel()
{
    // Set before events run, so handlers in that round already see it.
    Cancelled = true;
    processPendingEvents();
}

// Escape and the close box stand for Cancel: the work ends the dialog itself.
void TFormProgress::reject()
{
    cancel();
}

void TFormProgress::closeEvent(QCloseEvent* event)
{
    // An accepted close would hide the window while the work is still running.
    event->ignore();
    cancel();
}
