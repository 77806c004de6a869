/*
 * Shows progress on two levels, with one label and bar for the whole job and another pair for the
 * current step. BeginTotalStep opens a step and resets the lower pair; SetSubProgress then
 * advances it. Updates run pending events on the calling thread, which is when a click on Cancel
 * can set Cancelled. Cancelling does not close the window.
 */
#include "FrmProgressDouble.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

TFormProgressDouble::TFormProgressDouble(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("FormProgressDouble"));
    setWindowTitle(QStringLiteral("Progress"));
    setFixedSize(346, 137);

    auto makeLabel = [this](const char* name, int y) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(12, y, 322, 18);
        l->clear();
        return l;
    };
    auto makeBar = [this](const char* name, int y) {
        auto* b = new QProgressBar(this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(12, y, 322, 18);
        b->setRange(0, 100);
        b->setValue(0);
        b->setTextVisible(false);
        return b;
    };
    fLabelTotal = makeLabel("fLabelTotal", 8);
    ProgressBarTotal = makeBar("ProgressBarTotal", 28);
    fLabelSub = makeLabel("fLabelSub", 52);
    ProgressBarSub = makeBar("ProgressBarSub", 72);

    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(135, 102, 75, 25);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormProgressDouble::cancel);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TFormProgressDouble::processPendingEvents()
{
    ++eventRounds_;
    QCoreApplication::processEvents();
}

void TFormProgressDouble::SetTotalPosition(int value)
{
    // A repeated value returns without an event round, so a loop that keeps passing the same
    // number gives Cancel no chance to be handled. SetSubProgress has no such shortcut.
    if (value == ProgressBarTotal->value())
        return;
    ProgressBarTotal->setValue(value);
    processPendingEvents();
}

void TFormProgressDouble::SetSubPosition(int value)
{
    if (value == ProgressBarSub->value())
        return;
    ProgressBarSub->setValue(value);
    processPendingEvents();
}

void TFormProgressDouble::SetTotalText(const QString& text)
{
    if (text == fLabelTotal->text())
        return;
    fLabelTotal->setText(text);
    processPendingEvents();
}

void TFormProgressDouble::SetSubText(const QString& text)
{
    if (text == fLabelSub->text())
        return;
    fLabelSub->setText(text);
    processPendingEvents();
}

// The upper setters run up to two event rounds, and none if text and position are both unchanged.
// The lower pair is reset after them, without a round of its own.
void TFormProgressDouble::BeginTotalStep(const QString& text, int position)
{
    SetTotalText(text);
    SetTotalPosition(position);
    fLabelSub->clear();
    ProgressBarSub->setValue(0);
}

// Changes text and position in one event round, where the two separate setters would take two. The
// round runs even when nothing changed, so Cancel stays usable during a slow step.
void TFormProgressDouble::SetSubProgress(const QString& text, int position)
{
    if (text != fLabelSub->text())
        fLabelSub->setText(text);
    if (position != ProgressBarSub->value())
        ProgressBarSub->setValue(position);
    processPendingEvents();
}

void TFormProgressDouble::cancel()
{
    Cancelled = true;
    processPendingEvents();
}

// QDialog calls this for Escape. The base version is not called, because it would hide the window.
void TFormProgressDouble::reject()
{
    cancel();
}

void TFormProgressDouble::closeEvent(QCloseEvent* event)
{
    // Refusing the event keeps the window open; the request counts as a cancel instead.
    event->ignore();
    cancel();
}
