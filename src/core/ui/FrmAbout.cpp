/*
 * Builds a fixed-size dialog by hand-placed geometry, with a painted gradient behind its labels.
 * The credits run in a loop between two objects: the timer fires, stops itself and starts the
 * scroller, and the scroller's completion signal starts the timer again. The links and the button
 * are wired in the constructor, so the caller has just to show the dialog.
 */
#include "FrmAbout.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QLinearGradient>
#include <QPainter>

#include "QvFileUtils.h"
#include "QvUtils.h"
#include "ScrollingText.h"

QString TFormAbout::makerWebsite()
{
    return QStringLiteral("https://www.vorn-tools.example/");
}

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About ") + QGuiApplication::applicationDisplayName());
    // The geometries below are worked out for this size: 320 less a margin of 12 on both sides
    // gives the width of 296.
    setFixedSize(320, 174);

    Label1 = new QLabel(QStringLiteral("Vorn Property Ruror"), this);
    QFont big = Label1->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    Label1->setFont(big);
    Label1->setGeometry(12, 8, 296, 32);

    LabelVersion = new QLabel(
        QStringLiteral("Version: ") + GetFileVersionString(QCoreApplication::applicationFilePath(), true), this);
    LabelVersion->setGeometry(12, 40, 296, 18);

    ScrollingText1 = new TScrollingText(this);
    ScrollingText1->setGeometry(12, 62, 296, 80);
    ScrollingText1->setAlignment(Qt::AlignHCenter);
    ScrollingText1->FadeHeight = 20;
    ScrollingText1->setTimerInterval(60);
    ScrollingText1->setLines({QStringLiteral("Vorn Property Ruror"), QString(),
                              QStringLiteral("Designed and built by Vorn Tools"), QString(),
                              QStringLiteral("With thanks to the makers of"), QStringLiteral("Qt, SQLite, libzip, libcurl,"),
                              QStringLiteral("libjpeg-turbo, libpng, OpenJPEG,"), QStringLiteral("LibRaw, FFmpeg and OpenSSL")});

    // The web address in two parts; either opens the maker's site.
    const QString link = QStringLiteral("<a href=\"%1\">%2</a>");
    LinkLabel1 = new QLabel(link.arg(makerWebsite(), QStringLiteral("www.")), this);
    LinkLabel2 = new QLabel(link.arg(makerWebsite(), QStringLiteral("vorn-tools.example")), this);
    LinkLabel1->setGeometry(12, 148, 34, 18);
    // Starts at 46, where the first part ends (12 + 34), so the two labels read as one address.
    // Changing one width means moving the other label.
    LinkLabel2->setGeometry(46, 148, 200, 18);
    for (QLabel* l : {LinkLabel1, LinkLabel2}) {
        // With external opening left off, QLabel reports a click through linkActivated, and the
        // lambda opens the address.
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(l, &QLabel::linkActivated, this, [](const QString& url) { OpenDocument(url); });
    }

    // Enter and Esc both close the box.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setGeometry(250, 144, 62, 24);
    // The default button takes Enter; Esc is handled by QDialog itself, which rejects.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The credits start a second after opening and again a second after each run.
    TimerScroll.setInterval(1000);
    TimerScroll.setSingleShot(false);
    connect(&TimerScroll, &QTimer::timeout, this, [this] {
        // The timer repeats, so without this stop it would call Start again every second while the
        // credits are still running.
        TimerScroll.stop();
        ScrollingText1->Start();
    });
    connect(ScrollingText1, &TScrollingText::OnCompleted, this, [this] { TimerScroll.start(); });
    TimerScroll.start();
}

void TFormAbout::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Runs from the top edge to the current height, so the light colour is at the top and the
    // darker one at the bottom.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xE8, 0xF0, 0xFA));
    g.setColorAt(1, QColor(0xB8, 0xCC, 0xE4));
    p.fillRect(rect(), g);
}
