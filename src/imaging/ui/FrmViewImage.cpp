/*
 * Runs the image viewer window, which ShowImageViewer() creates or reuses, fills with a picture
 * and brings to the front. FormViewImage points to the window while it exists; the window deletes
 * itself on closing, and its destructor clears the pointer. Buttons and combo box pass zoom
 * requests to the picture control, whose OnZoom signal writes the resulting zoom back into the
 * combo box. Icons the desktop theme lacks are drawn here on demand.
 */
#include "FrmViewImage.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QIconEngine>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "QvFormUtils.h"
#include "StickWindow.h"
#include "VornException.h"
#include "qvImage.h"

#include <map>

TFormViewImage* FormViewImage = nullptr;

QPixmap DrawnZoomIcon(const QString& kind, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a 16 by 16 grid and scaled by u. At size 24, u is 1.5, so the
    // frame of the best-fit icon starts at 3 and is 18 wide.
    const qreal u = size / 16.0;
    p.setPen(QPen(QColor(40, 40, 40), 1.4 * u));
    if (kind == QLatin1String("zoom-fit-best")) {
        p.drawRect(QRectF(2 * u, 2 * u, 12 * u, 12 * u));
        p.drawLine(QPointF(5 * u, 5 * u), QPointF(11 * u, 11 * u));
        p.drawLine(QPointF(11 * u, 5 * u), QPointF(5 * u, 11 * u));
    } else if (kind == QLatin1String("zoom-original")) {
        QFont font = p.font();
        font.setPixelSize(int(9 * u));
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("1:1"));
    } else {
        // A magnifier with a minus sign, which is also what an unknown kind gets. "zoom-in" adds
        // the upright stroke that turns the minus into a plus.
        p.drawEllipse(QRectF(1.5 * u, 1.5 * u, 9 * u, 9 * u));
        // The handle is drawn with a thicker pen, so the thin one has to be set again for the
        // sign.
        p.setPen(QPen(QColor(40, 40, 40), 2.2 * u));
        p.drawLine(QPointF(9.5 * u, 9.5 * u), QPointF(14.5 * u, 14.5 * u));
        p.setPen(QPen(QColor(40, 40, 40), 1.4 * u));
        p.drawLine(QPointF(3.8 * u, 6 * u), QPointF(8.2 * u, 6 * u));
        if (kind == QLatin1String("zoom-in"))
            p.drawLine(QPointF(6 * u, 3.8 * u), QPointF(6 * u, 8.2 * u));
    }
    // Painting must end before the pixmap is handed out.
    p.end();
    return pixmap;
}

namespace {

// Draws the stand-in at 16, 24 or 32 pixels when a size is first asked for,
// not all three up front: drawing them (and loading a bold font for "1:1") was
// a large part of opening the window. The same pixmaps as three added to a
// QIcon, and the same choice among them for other sizes and modes.
class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(const QString& kind) : kind_(kind) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon(size).pixmap(size, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rectangle is in logical units. On a screen with a pixel ratio of 2, a 16x16
        // rectangle asks for 32x32 pixels and gets the drawing of that size instead of an enlarged
        // small one.
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon(size).actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        // Only the normal, off state has drawings of its own; QIcon derives the others, such as
        // the greyed one, from it.
        if (mode != QIcon::Normal || state != QIcon::Off)
            return {};
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32)};
    }
    // The copy takes the kind alone and draws its pixmaps again when asked.
    QIconEngine* clone() const override { return new DrawnIconEngine(kind_); }
    QString key() const override { return QStringLiteral("DrawnIconEngine"); }

private:
    // The icon holding the one drawn size a request of this size would use:
    // by area, the smallest that is not smaller, else the largest.
    const QIcon& icon(const QSize& size)
    {
        // Widened before multiplying, so a huge request cannot overflow. 20x20 is 400, above 256
        // but not above 576, and picks 24; 48x48 is 2304 and picks 32, the largest.
        const qint64 want = qint64(size.width()) * size.height();
        const int pick = want <= 16 * 16 ? 16 : want <= 24 * 24 ? 24 : 32;
        // Creates an empty icon on the first request for this size. References into a std::map
        // survive later insertions, so the returned one stays valid while other sizes are added.
        QIcon& icon = drawn_[pick];
        if (icon.isNull())
            icon.addPixmap(DrawnZoomIcon(kind_, pick));
        return icon;
    }

    QString kind_;
    std::map<int, QIcon> drawn_;
};

QToolButton* flatButton(QWidget* parent, const char* name, const QString& theme, const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    // The QIcon takes ownership of the engine. The fallback is built even when the theme has the
    // icon, which costs little because nothing is drawn until a size is requested.
    button->setIcon(QIcon::fromTheme(theme, QIcon(new DrawnIconEngine(theme))));
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    // Reached with the Tab key only: a mouse click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

TFormViewImage::TFormViewImage(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FormViewImage"));
    setWindowTitle(QStringLiteral("Image Viewer"));
    // Closing destroys the window, so code that keeps a pointer to it must go through
    // FormViewImage, which the destructor resets.
    setAttribute(Qt::WA_DeleteOnClose);
    // An open viewer does not keep the program running once the main window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(617, 371);

    auto* top = new QWidget(this);
    auto* bar = new QHBoxLayout(top);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(2);
    QToolButton* actual = flatButton(top, "ButtonZoomActual", QStringLiteral("zoom-original"),
                                     QStringLiteral("Zoom to actual image size"));
    QToolButton* fit = flatButton(top, "ButtonZoomFit", QStringLiteral("zoom-fit-best"), QStringLiteral("Zoom to best fit"));
    QToolButton* out = flatButton(top, "ButtonZoomOut", QStringLiteral("zoom-out"), QStringLiteral("Zoom out"));
    QToolButton* in = flatButton(top, "ButtonZoomIn", QStringLiteral("zoom-in"), QStringLiteral("Zoom in"));
    zoomCombo_ = new QComboBox(top);
    zoomCombo_->setObjectName(QStringLiteral("ComboZoom"));
    zoomCombo_->setEditable(true);
    // Typed zoom values are not added to the list of steps.
    zoomCombo_->setInsertPolicy(QComboBox::NoInsert);
    zoomCombo_->setToolTip(QStringLiteral("Zoom"));
    zoomCombo_->setAccessibleName(QStringLiteral("Zoom"));
    zoomCombo_->setMinimumContentsLength(7);
    zoomCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bar->addWidget(actual);
    bar->addWidget(fit);
    bar->addWidget(out);
    bar->addWidget(in);
    bar->addSpacing(6);
    bar->addWidget(zoomCombo_);
    bar->addStretch(1);

    image_ = new TqvImage(this);
    image_->setObjectName(QStringLiteral("qvImage"));
    image_->setFitReduceOnly(true);
    image_->setScrollBars(true);
    image_->Selection.Color = QColor(153, 255, 102);
    image_->Selection.Style = ssZoom;
    image_->setHighlightColor(Qt::black);

    status_ = new QStatusBar(this);
    statusLabel_ = new QLabel(status_);
    statusLabel_->setObjectName(QStringLiteral("StatusText"));
    status_->addWidget(statusLabel_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(image_, 1);
    layout->addWidget(status_);
    setMinimumSize(240, 160);

    connect(actual, &QToolButton::clicked, image_, [this] { image_->SetZoom(100); });
    connect(fit, &QToolButton::clicked, image_, [this] { image_->ZoomBestFit(); });
    connect(out, &QToolButton::clicked, image_, [this] { image_->ZoomOut(false, false); });
    connect(in, &QToolButton::clicked, image_, [this] { image_->ZoomIn(false, false); });
    connect(zoomCombo_, &QComboBox::textActivated, this, [this] { zoomFromCombo(); });
    // With insertion off, typed text that is not on the list, say 37%, raises no textActivated, so
    // Return is handled separately.
    connect(zoomCombo_->lineEdit(), &QLineEdit::returnPressed, this, [this] { zoomFromCombo(); });
    connect(image_, &TqvImage::OnZoom, this, [this](int zoom) {
        // The blocker keeps this write from raising the combo box's own signals. A zoom of 250 is
        // shown as "250%".
        const QSignalBlocker block(zoomCombo_);
        zoomCombo_->setEditText(QString::number(zoom) + QLatin1Char('%'));
    });

    // Keyboard order follows the toolbar from left to right and ends in the picture.
    setTabOrder(actual, fit);
    setTabOrder(fit, out);
    setTabOrder(out, in);
    setTabOrder(in, zoomCombo_);
    setTabOrder(zoomCombo_, image_);
    RegisterStickWindow(this, StickRole::ImageViewer);
}

TFormViewImage::~TFormViewImage()
{
    // The constructor does not set the global pointer, so a window made elsewhere must not clear
    // it for the registered one.
    if (FormViewImage == this)
        FormViewImage = nullptr;
}

QString TFormViewImage::statusText() const
{
    return statusLabel_->text();
}

QToolButton* TFormViewImage::button(const QString& objectName) const
{
    return findChild<QToolButton*>(objectName);
}

void TFormViewImage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The empty list marks the first showing; later ones leave the steps and the text alone.
    if (zoomCombo_->count() == 0) {
        const QSignalBlocker block(zoomCombo_);
        QStringList steps;
        TqvImage::GetZoomSteps(steps);
        for (const QString& step : steps)
            zoomCombo_->addItem(step + QLatin1Char('%'));
        // Must follow the loop: adding the first item to an empty combo box selects it and puts
        // its text into the edit field.
        zoomCombo_->setEditText(QString::number(image_->Zoom()) + QLatin1Char('%'));
    }
}

void TFormViewImage::zoomFromCombo()
{
    QString text = zoomCombo_->currentText();
    text.remove(QLatin1Char('%'));
    bool ok = false;
    // "250%" and " 250 %" both give 250. "12.5" is not a whole number and falls back to 100, as
    // does empty text.
    int zoom = text.trimmed().toInt(&ok);
    if (!ok)
        zoom = 100;
    image_->SetZoom(zoom);
}

void ShowImageViewer(const QString& fileName, const QString& title)
{
    if (fileName.isEmpty())
        throw VornException(QStringLiteral("No image to show."));
    if (!QFileInfo::exists(fileName))
        throw VornException(QStringLiteral("Image file name %1 does not exist.").arg(fileName));
    // Remembered for the error path and the placing below, because the pointer is no longer null
    // once the window exists.
    const bool created = FormViewImage == nullptr;
    if (created)
        FormViewImage = new TFormViewImage();
    TFormViewImage* form = FormViewImage;
    try {
        form->image_->LoadImageFile(fileName);
    } catch (...) {
        // A window made for this call goes away again, and its destructor resets FormViewImage.
        // One that was already open stays, with its title and status text unchanged.
        if (created)
            delete form;
        throw;
    }
    if (created)
        PlaceForm(form, std::nullopt);
    else
        FitFormToMonitor(form, nullptr, true);
    form->setWindowTitle(QStringLiteral("Image Viewer - ") + title);
    // Read after loading, so this is the size of the bitmap now held, which for a video or web
    // page is that of the frame or snapshot.
    const QImage& bitmap = form->image_->Bitmap();
    form->statusLabel_->setText(QStringLiteral("Image size: ") + QString::number(bitmap.width()) + QLatin1Char('x')
                                + QString::number(bitmap.height()));
    form->show();
    // A reused window may lie behind others, where show() alone would not bring it forward.
    form->raise();
    form->activateWindow();
}
