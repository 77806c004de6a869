#include "FrmProgress.h"

#include <QApplication>
#include <QCloseEvent>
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
    if (value == ProgressBar1->value())
        return;
    // Going one past and back makes the bar draw the new value at once.
    ProgressBar1->setValue(value + 1);
    ProgressBar1->setValue(value);
    processPendingEvents();
}

void TFormProgress::SetTitle(const QString& text)
{
    if (text == LabelTitle->text())
        return;
    LabelTitle->setText(text);
    processPendingEvents();
}

void TFormProgress::cancel()
{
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
    event->ignore();
    cancel();
}
