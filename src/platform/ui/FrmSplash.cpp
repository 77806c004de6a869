/*
 * Builds the splash window with fixed positions and shows start-up messages and progress on it.
 * The constructor makes the window both the global splash and the receiver of status reports, and
 * the destructor withdraws it from both. Each report repaints its label or bar directly, so it
 * appears even while the caller is busy and no events are handled.
 */
#include "FrmSplash.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

TFormSplash* FormSplash = nullptr;

namespace {
QPixmap splashPicture()
{
    // Two bands of 8 pixels frame the picture: rows 0 to 7 and 166 to 173.
    QPixmap pixmap(320, 174);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    QLinearGradient band(0, 0, 320, 0);
    band.setColorAt(0, QColor(0x33, 0x55, 0x88));
    band.setColorAt(1, QColor(0x88, 0xaa, 0xcc));
    p.fillRect(0, 0, 320, 8, band);
    p.fillRect(0, 166, 320, 8, band);
    return pixmap;
}
} // namespace

TFormSplash::TFormSplash(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Closing the window deletes it, and the destructor then clears the global pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("FormSplash"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    const QPixmap picture = splashPicture();
    Image1 = new QLabel(this);
    Image1->setPixmap(picture);
    Image1->setGeometry(0, 0, picture.width(), picture.height());

    Label1 = new QLabel(QStringLiteral("Vorn Property Ruror"), this);
    QFont big(QStringLiteral("Tahoma"));
    big.setPixelSize(24);
    big.setBold(true);
    Label1->setFont(big);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 40, picture.width(), 40);

    LabelVersion = new QLabel(this);
    LabelVersion->setAlignment(Qt::AlignCenter);
    LabelVersion->setGeometry(0, 84, picture.width(), 20);

    LabelStatus = new QLabel(this);
    LabelStatus->setAlignment(Qt::AlignCenter);
    LabelStatus->setGeometry(0, 120, picture.width(), 20);

    cxProgressBar = new QProgressBar(this);
    cxProgressBar->setTextVisible(false);
    cxProgressBar->setRange(0, 100);
    cxProgressBar->setMaximumHeight(6);
    cxProgressBar->setGeometry(20, 148, picture.width() - 40, 6);
    cxProgressBar->hide();

    setFixedSize(picture.size());
    FormSplash = this;
    // The labels must exist by now, as a report writes to them straight away.
    SetStartupStatusSink(this);
    setStatus(QStringLiteral("Starting..."));
}

TFormSplash::~TFormSplash()
{
    // A later splash may have taken over as receiver; its registration is left alone.
    if (CurrentStartupStatusSink() == this)
        SetStartupStatusSink(nullptr);
    if (FormSplash == this)
        FormSplash = nullptr;
}

void TFormSplash::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    // Version text and position are set on the first show, so a window moved since stays where it
    // is.
    shownOnce_ = true;
    setFixedSize(Image1->pixmap().size());
    LabelVersion->setText(QStringLiteral("Version: ") + ProgramVersionText());
    // On an available area of 1920 by 1040 at the origin the centres are (959, 519) and (159, 86),
    // which puts the corner at (800, 433).
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormSplash::setStatus(const QString& text)
{
    LabelStatus->setText(text);
    LabelStatus->repaint();
}

void TFormSplash::showProgress()
{
    cxProgressBar->show();
    cxProgressBar->repaint();
}

void TFormSplash::setProgress(int percent)
{
    // QProgressBar ignores values outside its range, so 130 is brought to 100 and -5 to 0.
    cxProgressBar->setValue(qBound(0, percent, 100));
    cxProgressBar->repaint();
}
