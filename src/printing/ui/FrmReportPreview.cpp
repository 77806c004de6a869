/*
 * Shows a finished report page by page in a dialog and lets the user zoom, move between pages and
 * print. Every page move goes through showPage, which clamps the index, updates the controls and
 * calls render; setZoom and changes of window size lead to render as well. render works out a
 * resolution from the zoom mode and the room in the scroll pane, then draws the current page into
 * a label. Printing itself is left to the callback given to the constructor.
 */
#include "FrmReportPreview.h"

#include "ReportRender.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

TFormReportPreview::TFormReportPreview(const ReportPages& pages, std::function<bool()> print, QWidget* parent)
    : QDialog(parent), pages_(pages), print_(std::move(print))
{
    setWindowTitle(pages.title.isEmpty() ? tr("Print Preview") : tr("Print Preview - %1").arg(pages.title));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    auto* bar = new QHBoxLayout;
    auto* printButton = new QPushButton(tr("&Print..."), this);
    connect(printButton, &QPushButton::clicked, this, &TFormReportPreview::printReport);
    bar->addWidget(printButton);
    zoomBox_ = new QComboBox(this);
    // The item data is the zoom code that render reads: 0 fits the width, a negative value fits
    // the whole page, and a positive one is a percentage.
    zoomBox_->addItem(tr("Page Width"), 0);
    zoomBox_->addItem(tr("Whole Page"), -1);
    for (int z : {50, 75, 100, 150, 200})
        zoomBox_->addItem(QStringLiteral("%1%").arg(z), z);
    connect(zoomBox_, &QComboBox::activated, this, [this](int i) { setZoom(zoomBox_->itemData(i).toInt()); });
    bar->addWidget(zoomBox_);
    auto tool = [&](const QString& text, Qt::ArrowType arrow) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(text);
        if (arrow != Qt::NoArrow)
            b->setArrowType(arrow);
        bar->addWidget(b);
        return b;
    };
    first_ = tool(tr("First Page"), Qt::NoArrow);
    // Only the caption is replaced here; the tooltip set by the lambda keeps the readable name.
    first_->setText(QStringLiteral("|<"));
    prior_ = tool(tr("Prior Page"), Qt::LeftArrow);
    pageBox_ = new QSpinBox(this);
    // The lower bound of 1 keeps the range valid for a report without pages.
    pageBox_->setRange(1, std::max(1, pageCount()));
    bar->addWidget(pageBox_);
    ofLabel_ = new QLabel(tr("of %1").arg(pageCount()), this);
    bar->addWidget(ofLabel_);
    next_ = tool(tr("Next Page"), Qt::RightArrow);
    last_ = tool(tr("Last Page"), Qt::NoArrow);
    last_->setText(QStringLiteral(">|"));
    bar->addStretch();
    auto* close = new QPushButton(tr("&Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(close);
    connect(first_, &QToolButton::clicked, this, [this] { showPage(0); });
    connect(prior_, &QToolButton::clicked, this, [this] { showPage(page_ - 1); });
    connect(next_, &QToolButton::clicked, this, [this] { showPage(page_ + 1); });
    connect(last_, &QToolButton::clicked, this, [this] { showPage(pageCount() - 1); });
    // Connected after setRange, which moves the box from 0 to 1 and would otherwise call showPage
    // before the scroll pane exists. The box counts from 1 and page_ from 0, so entering 3 shows
    // index 2.
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { showPage(v - 1); });

    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new QLabel;
    view_->setAlignment(Qt::AlignCenter);
    scroll_->setWidget(view_);
    // The fitting zooms follow the pane's real size, which it gets only once
    // the window is laid out and shown (and again with every scroll bar).
    scroll_->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(scroll_, 1);
    if (QScreen* screen = QApplication::primaryScreen())
        resize(screen->availableSize() * 0.8);
    else
        resize(900, 700);
    // Must come last, since showPage and render use the buttons, the page box, the label and the
    // pane.
    showPage(0);
}

// A zoom that is not in the list still takes effect; the box then keeps its former entry. Setting
// the index does not call back here, because activated fires only on user choice.
void TFormReportPreview::setZoom(int zoom)
{
    zoom_ = zoom;
    const int i = zoomBox_->findData(zoom);
    if (i >= 0)
        zoomBox_->setCurrentIndex(i);
    render();
}

void TFormReportPreview::showPage(int index)
{
    // Callers may pass an index one step outside the range, such as page_ - 1 on the first page,
    // and rely on this clamp.
    if (pageCount() == 0)
        index = 0;
    else
        index = std::clamp(index, 0, pageCount() - 1);
    page_ = index;
    {
        // Without the blocker, setValue would re-enter showPage and render the page twice.
        const QSignalBlocker block(pageBox_);
        pageBox_->setValue(index + 1);
    }
    first_->setEnabled(index > 0);
    prior_->setEnabled(index > 0);
    next_->setEnabled(index + 1 < pageCount());
    last_->setEnabled(index + 1 < pageCount());
    render();
}

void TFormReportPreview::render()
{
    const double screenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const QSizeF page = pages_.pageSize;
    // Leaves 24 pixels free in each direction when fitting.
    const QSize room = scroll_->viewport()->size() - QSize(24, 24);
    if (zoom_ > 0)
        dpi_ = screenDpi * zoom_ / 100.0;
    else if (zoom_ == 0)
        dpi_ = room.width() * 25.4 / page.width();
    else
        dpi_ = std::min(room.width() * 25.4 / page.width(), room.height() * 25.4 / page.height());
    dpi_ = std::clamp(dpi_, 10.0, 600.0);
    if (pageCount() == 0) {
        view_->setText(tr("No pages."));
        view_->adjustSize();
        return;
    }
    try {
        view_->setPixmap(QPixmap::fromImage(RenderReportPage(pages_, page_, dpi_)));
    } catch (const std::exception& e) {
        // A failed rendering shows its message in place of the page, and the dialog stays usable.
        view_->setText(QString::fromUtf8(e.what()));
    }
    // The scroll area does not resize its widget by default, so the label has to take the size of
    // its new content itself.
    view_->adjustSize();
}

void TFormReportPreview::printReport()
{
    // The preview closes only when the callback reports success; on false it stays open and
    // printed_ is untouched.
    if (print_ && print_()) {
        printed_ = true;
        accept();
    }
}

void TFormReportPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A percentage zoom does not depend on the window size, so only the fitting modes redraw.
    if (zoom_ <= 0)
        render();
}

bool TFormReportPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize && zoom_ <= 0) {
        const QSize size = scroll_->viewport()->size();
        // A size already fitted is skipped, which saves rendering the same page again.
        if (size != fittedTo_) {
            fittedTo_ = size;
            render();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormReportPreview::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageDown: showPage(page_ + 1); return;
    case Qt::Key_PageUp: showPage(page_ - 1); return;
    case Qt::Key_Home:
        // Home and End change the page only with Ctrl; without it they go on to QDialog.
        if (event->modifiers() & Qt::ControlModifier) {
            showPage(0);
            return;
        }
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier) {
            showPage(pageCount() - 1);
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}
