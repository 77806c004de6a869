#include "ReportRender.h"

#include "HeapKept.h"
#include "ImageCodecs.h"
#include "ImgUtils.h"
#include "PdfPictureDevice.h"
#include "PictureFormats.h"
#include "VornException.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QImageReader>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

bool PdfQualitySettings(int quality, PdfQualitySetting& setting)
{
    static const PdfQualitySetting table[] = {{90, 150}, {90, 200}, {95, 300}, {96, 600}, {98, -1}};
    if (quality < 0 || quality > 4)
        return false;
    setting = table[quality];
    return true;
}

namespace {

QRectF toDevice(const QRectF& mm, double dpiX, double dpiY)
{
    return QRectF(mm.left() * dpiX / 25.4, mm.top() * dpiY / 25.4, mm.width() * dpiX / 25.4, mm.height() * dpiY / 25.4);
}

QString variableText(int variable, int index, int count)
{
    switch (ReportSystemVariable(variable)) {
    case ReportSystemVariable::PageNo: return QString::number(index + 1);
    case ReportSystemVariable::PageCount: return QString::number(count);
    case ReportSystemVariable::PageNofM: return QStringLiteral("Page %1 of %2").arg(index + 1).arg(count);
    default: return {};
    }
}

[[noreturn]] void invalidImage(const QString& file)
{
    throw VornException(QStringLiteral("Invalid Image.\nUnable to load ") + file + QStringLiteral(" in report."),
                        QStringLiteral("EPrintError"));
}

// Where a picture of the given size lands in its frame.
QRectF fitPicture(const QRectF& frame, QSizeF source, bool keepAspect, bool center)
{
    if (!keepAspect || source.isEmpty())
        return frame;
    const double scale = std::min(frame.width() / source.width(), frame.height() / source.height());
    const QSizeF size(source.width() * scale, source.height() * scale);
    QPointF topLeft = frame.topLeft();
    if (center)
        topLeft += QPointF((frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2);
    return QRectF(topLeft, size);
}

// The pixel size a picture printed in `target` (mm) needs at `pictureDpi`.
QSize wantedPixels(const QRectF& target, double pictureDpi)
{
    return QSize(std::max(1, int(std::ceil(target.width() * pictureDpi / 25.4))),
                 std::max(1, int(std::ceil(target.height() * pictureDpi / 25.4))));
}

// The picture of an item and where it goes (mm), decoded at no more than
// `pictureDpi` for its printed size. Safe on any thread.
QImage loadPicture(const ReportDrawItem& item, double pictureDpi, QRectF& target)
{
    if (item.image) {
        target = fitPicture(item.rect, item.image->size(), item.keepAspect, item.center);
        return *item.image;
    }
    // Drawn straight onto the device: at the picture's own resolution.
    if (item.direct)
        pictureDpi = 0;
    if (!FindPictureFormat(item.imageFile)) {
        // A JPEG at the libjpeg scale M/8 nearest above the printed size,
        // averaged down to it row by row as it is decoded: no full decode and
        // no second pass over a larger picture.
        QImage picture;
        QSize wanted;
        bool jpeg = false;
        try {
            jpeg = imagecodecs::decodeJpegReduced(
                item.imageFile,
                [&](QSize shown) {
                    target = fitPicture(item.rect, shown, item.keepAspect, item.center);
                    if (pictureDpi <= 0)
                        return QSize();
                    const QSize w = wantedPixels(target, pictureDpi);
                    if (w.width() < shown.width() && w.height() < shown.height())
                        wanted = w;
                    return wanted;
                },
                picture);
        } catch (const std::exception&) {
            invalidImage(item.imageFile);
        }
        if (jpeg) {
            if (picture.isNull())
                invalidImage(item.imageFile);
            if (wanted.isValid() && picture.size() != wanted)
                picture = picture.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            return picture;
        }
    }
    QImageReader reader(item.imageFile);
    reader.setAutoTransform(true);
    // Kinds registered by extension (videos, web pages) never go to Qt's readers.
    QSize size = FindPictureFormat(item.imageFile) ? QSize() : reader.size();
    if (!size.isValid()) {
        // Kinds the picture routines add (camera RAW, JPEG 2000, video frames).
        QImage picture;
        try {
            const int hint = pictureDpi > 0 ? int(std::ceil(std::max(item.rect.width(), item.rect.height()) * pictureDpi / 25.4)) : 0;
            if (!LoadImage(picture, item.imageFile, hint, hint) || picture.isNull())
                invalidImage(item.imageFile);
        } catch (const std::exception&) {
            invalidImage(item.imageFile);
        }
        target = fitPicture(item.rect, picture.size(), item.keepAspect, item.center);
        return picture;
    }
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    target = fitPicture(item.rect, size, item.keepAspect, item.center);
    if (pictureDpi > 0) {
        const QSize wanted = wantedPixels(target, pictureDpi);
        if (wanted.width() < size.width() && wanted.height() < size.height()) {
            QSize scaled = wanted;
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                scaled.transpose();
            reader.setScaledSize(scaled);
            reader.setQuality(90);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        invalidImage(item.imageFile);
    return image;
}

// The JPEG a PDF holds of a JPEG file printed smaller than it is, made from
// the file's planes as the web site's pictures are: never turned into
// colours and back. Empty where the picture takes the colour path.
QByteArray jpegForPdf(const ReportDrawItem& item, double pictureDpi, int quality, QRectF& target, QSize& size)
{
    if (item.image || item.direct || pictureDpi <= 0 || quality <= 0)
        return {};
    return EncodeJpegSized(
        item.imageFile,
        [&](QSize shown) {
            target = fitPicture(item.rect, shown, item.keepAspect, item.center);
            const QSize w = wantedPixels(target, pictureDpi);
            return w.width() < shown.width() && w.height() < shown.height() ? w : QSize();
        },
        quality, size);
}

// A picture made ready before its page is drawn, or why it could not be.
struct PreparedPicture {
    QImage image;      // dropped once encoded: its buffer goes to the next picture
    QByteArray jpeg;   // the picture encoded for a PDF, when asked for and opaque
    QSize size;        // of the picture
    QRectF target;
    std::exception_ptr error;
};
using PreparedPage = std::vector<PreparedPicture>;   // one per picture item, in order

// With a JPEG quality (1..100), pictures loaded from files are also encoded,
// so that the PDF writer on the painting thread only copies their bytes.
PreparedPage preparePage(const ReportPage& page, double pictureDpi, int jpegQuality)
{
    PreparedPage prepared;
    for (const ReportDrawItem& item : page.items) {
        if (item.kind != ReportDrawItem::Picture)
            continue;
        PreparedPicture p;
        try {
            p.jpeg = jpegForPdf(item, pictureDpi, jpegQuality, p.target, p.size);
            if (!p.jpeg.isEmpty()) {
                prepared.push_back(std::move(p));
                continue;
            }
            p.image = loadPicture(item, pictureDpi, p.target);
            // Transparent and 1-bit pictures stay with Qt's writer: a mask, lossless black and white.
            if (jpegQuality > 0 && !item.image && !p.image.isNull() && !p.image.hasAlphaChannel() && p.image.depth() > 1) {
                if (p.image.format() != QImage::Format_RGB32)
                    p.image = p.image.convertToFormat(QImage::Format_RGB32);
                p.jpeg = imagecodecs::encodeJpeg(p.image, jpegQuality);
                p.size = p.image.size();
                p.image = QImage();
            }
        } catch (...) {
            p.error = std::current_exception();
        }
        prepared.push_back(std::move(p));
    }
    return prepared;
}

// What a prepared page holds in memory.
qint64 heldBytes(const PreparedPage& page)
{
    qint64 bytes = 0;
    for (const PreparedPicture& p : page)
        bytes += p.jpeg.size() + p.image.sizeInBytes();
    return bytes;
}

// Decodes the pictures of the coming pages on worker threads while the pages
// are drawn in order; a few pages a thread ahead of the one being drawn, so
// a long report holds only a few pictures at a time.
class PicturePreparer {
public:
    PicturePreparer(const ReportPages& pages, double pictureDpi, int jpegQuality)
        : pages_(pages), dpi_(pictureDpi), quality_(jpegQuality), ready_(pages.pages.size())
    {
        int withPictures = 0;
        for (const ReportPage& page : pages.pages)
            for (const ReportDrawItem& item : page.items)
                if (item.kind == ReportDrawItem::Picture && !item.image) {
                    ++withPictures;
                    break;
                }
        const int threads = std::min(std::max(1, QThread::idealThreadCount()), withPictures);
        if (threads < 2)
            return;
        // On a busy machine a worker waiting for a processor holds the painter
        // at its page while the others fill the window and stop: at two pages
        // past the threads the painter waited for pictures most of the render
        // while the workers stood idle, at four a thread they never stood
        // (12 % less time under a load of 18 on 8 cores). The pages held
        // beyond the first few are bounded by their bytes: a picture left as
        // a bitmap (transparent, 1-bit, or nothing encoded ahead) is ten
        // times its JPEG.
        minWindow_ = threads + 2;
        window_ = 4 * threads;
        for (int t = 0; t < threads; ++t)
            workers_.emplace_back([this] { work(); });
    }
    ~PicturePreparer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }
    PicturePreparer(const PicturePreparer&) = delete;
    PicturePreparer& operator=(const PicturePreparer&) = delete;

    // The pictures of page `index`, waiting for them when still being made.
    // Each page once: its pictures are not kept after they were handed out,
    // so a page asked for again raises rather than waiting for them forever.
    PreparedPage take(int index)
    {
        if (index < 0 || size_t(index) >= pages_.pages.size())
            refuse(QStringLiteral("Internal error: the pictures of page %1 of %2 were asked for.")
                       .arg(index + 1)
                       .arg(pages_.pages.size()));
        std::unique_lock lock(mutex_);
        if (taken_[size_t(index)])
            refuse(QStringLiteral("Internal error: the pictures of page %1 were asked for twice.").arg(index + 1));
        taken_[size_t(index)] = true;
        if (workers_.empty()) {
            lock.unlock();
            return preparePage(pages_.pages[size_t(index)], dpi_, quality_);
        }
        drawing_ = index;
        changed_.notify_all();
        // A page not yet begun (the pages were asked out of order), or made
        // and let go after a jump ahead, is made here.
        if (index >= next_ || dropped_[size_t(index)]) {
            lock.unlock();
            return preparePage(pages_.pages[size_t(index)], dpi_, quality_);
        }
        changed_.wait(lock, [&] { return ready_[size_t(index)].has_value(); });
        PreparedPage page = std::move(*ready_[size_t(index)]);
        ready_[size_t(index)].reset();
        held_ -= heldBytes(page);
        lock.unlock();
        changed_.notify_all();
        return page;
    }

private:
    [[noreturn]] static void refuse(const QString& reason)
    {
        qWarning("%s", qPrintable(reason));
        throw VornException(reason);
    }

    void work()
    {
        const int count = int(pages_.pages.size());
        for (;;) {
            int index;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return stop_ || next_ >= count || next_ < drawing_ + minWindow_
                        || (next_ < drawing_ + window_ && held_ < MaxHeldBytes);
                });
                if (stop_ || next_ >= count)
                    return;
                index = next_++;
            }
            PreparedPage page = preparePage(pages_.pages[size_t(index)], dpi_, quality_);
            {
                std::lock_guard lock(mutex_);
                // Pages already drawn (by a jump ahead) keep nothing.
                if (index >= drawing_) {
                    held_ += heldBytes(page);
                    ready_[size_t(index)] = std::move(page);
                } else {
                    dropped_[size_t(index)] = true;
                }
            }
            changed_.notify_all();
        }
    }

    const ReportPages& pages_;
    const double dpi_;
    const int quality_;
    static constexpr qint64 MaxHeldBytes = qint64(32) << 20;
    int minWindow_ = 0;  // pages ahead always made
    int window_ = 0;     // pages ahead made while they hold less than MaxHeldBytes
    qint64 held_ = 0;    // bytes of the pages made and not yet taken
    std::mutex mutex_;
    std::condition_variable changed_;
    int next_ = 0;       // the next page a worker takes
    int drawing_ = 0;    // the page being drawn
    bool stop_ = false;
    std::vector<std::optional<PreparedPage>> ready_;
    std::vector<char> taken_ = std::vector<char>(pages_.pages.size(), 0);     // handed out
    std::vector<char> dropped_ = std::vector<char>(pages_.pages.size(), 0);   // made after a jump past it, not kept
    std::vector<std::thread> workers_;
};

QPen makePen(const ReportDrawItem& item, double dpi)
{
    QPen pen(item.penColor);
    pen.setWidthF(std::max(0.0, item.penWidth * dpi / 72.0));
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

} // namespace

void TakeReportPictures(const ReportPages& pages, const std::vector<int>& order, double pictureDpi)
{
    PicturePreparer preparer(pages, pictureDpi, 0);
    for (const int index : order)
        preparer.take(index);
}

namespace {

// With a device, pictures encoded ahead go into the PDF as they are.
void drawPage(QPainter& painter, const ReportPages& pages, int index, double dpiX, double dpiY, double pictureDpi,
              PreparedPage* prepared, PdfPictureDevice* device = nullptr)
{
    if (index < 0 || index >= int(pages.pages.size()))
        return;
    const int count = int(pages.pages.size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    size_t picture = 0;
    for (const ReportDrawItem& item : pages.pages[size_t(index)].items) {
        const QRectF rect = toDevice(item.rect, dpiX, dpiY);
        switch (item.kind) {
        case ReportDrawItem::Text: {
            const QString text = item.variable >= 0 ? variableText(item.variable, index, count) : item.text;
            painter.setFont(ReportEngine::makeFont(item.font));
            painter.setPen(item.font.color);
            int flags = int(item.alignment & ~Qt::AlignJustify);
            if (!(flags & Qt::AlignHorizontal_Mask))
                flags |= Qt::AlignLeft;
            painter.drawText(rect, flags, text);
            break;
        }
        case ReportDrawItem::Picture: {
            QRectF target;
            QImage image;
            QByteArray jpeg;
            QSize size;
            if (prepared && picture < prepared->size()) {
                PreparedPicture& p = (*prepared)[picture];
                if (p.error)
                    std::rethrow_exception(p.error);
                target = p.target;
                image = std::move(p.image);
                jpeg = std::move(p.jpeg);
                size = p.size;
            } else {
                image = loadPicture(item, pictureDpi, target);
            }
            ++picture;
            const QRectF box = toDevice(target, dpiX, dpiY);
            if (device && !jpeg.isEmpty() && !box.isEmpty()) {
                // A stand-in of its own (Qt's writer shares objects by picture),
                // replaced by the encoded bytes as it is written.
                QImage standIn(1, 1, QImage::Format_RGB32);
                standIn.fill(Qt::white);
                device->beginPicture();
                painter.drawImage(box, standIn);
                if (device->endPicture(jpeg, size))
                    break;
            }
            if (image.isNull() && !jpeg.isEmpty())
                image = QImage::fromData(jpeg, "JPEG");
            painter.drawImage(box, image);
            break;
        }
        case ReportDrawItem::Line: {
            painter.setPen(makePen(item, dpiX));
            const QLineF l(item.line.x1() * dpiX / 25.4, item.line.y1() * dpiY / 25.4, item.line.x2() * dpiX / 25.4,
                           item.line.y2() * dpiY / 25.4);
            painter.drawLine(l);
            break;
        }
        case ReportDrawItem::Shape: {
            painter.setPen(item.penWidth > 0 ? makePen(item, dpiX) : QPen(Qt::NoPen));
            painter.setBrush(item.brushColor.isValid() ? QBrush(item.brushColor) : QBrush(Qt::NoBrush));
            if (item.shape == ReportShape::Ellipse)
                painter.drawEllipse(rect);
            else if (item.shape == ReportShape::RoundRect)
                painter.drawRoundedRect(rect, 3 * dpiX / 25.4, 3 * dpiY / 25.4);
            else
                painter.drawRect(rect);
            painter.setBrush(Qt::NoBrush);
            break;
        }
        case ReportDrawItem::Fill:
            painter.fillRect(rect, item.brushColor);
            break;
        }
    }
    painter.restore();
}

} // namespace

void DrawReportPage(QPainter& painter, const ReportPages& pages, int index, double dpiX, double dpiY,
                    double pictureDpi)
{
    drawPage(painter, pages, index, dpiX, dpiY, pictureDpi, nullptr);
}

QImage RenderReportPage(const ReportPages& pages, int index, double dpi)
{
    const QSize size(std::max(1, int(std::lround(pages.pageSize.width() * dpi / 25.4))),
                     std::max(1, int(std::lround(pages.pageSize.height() * dpi / 25.4))));
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
    QPainter painter(&image);
    // Fonts follow the device's resolution, which is whole dots per inch.
    const double deviceDpi = image.logicalDpiX();
    DrawReportPage(painter, pages, index, deviceDpi, image.logicalDpiY(), deviceDpi);
    return image;
}

QPageLayout ReportPageLayout(const ReportPages& pages)
{
    const QSizeF portrait(std::min(pages.pageSize.width(), pages.pageSize.height()),
                          std::max(pages.pageSize.width(), pages.pageSize.height()));
    const bool landscape = pages.pageSize.width() > pages.pageSize.height();
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

namespace {
// One attempt at the PDF. With `encodeAhead` the workers encode the pictures
// and their bytes go into the file as they are; false when the writer's output
// did not have the form that needs (the caller then tries without).
bool writePdf(const ReportPages& pages, const QString& fileName, const PdfQualitySetting& setting,
              const QString& creator, bool encodeAhead)
{
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw VornException(QStringLiteral("Cannot create file ") + fileName + QStringLiteral(". ") + out.errorString(),
                            QStringLiteral("EFCreateError"));
    PdfPictureDevice device(&out);
    bool formed = true;
    {
        QPdfWriter writer(&device);
        writer.setCreator(creator);
        writer.setTitle(pages.title);
        writer.setResolution(600);
        writer.setPageLayout(ReportPageLayout(pages));
        QPainter painter;
        if (!painter.begin(&writer)) {
            out.cancelWriting();
            throw VornException(QStringLiteral("Cannot create file ") + fileName + QStringLiteral("."),
                                QStringLiteral("EFCreateError"));
        }
        try {
            const imagecodecs::KeepPictureBuffers reuse;
            PicturePreparer preparer(pages, setting.resolution, encodeAhead ? setting.jpegQuality : 0);
            for (int i = 0; i < int(pages.pages.size()); ++i) {
                if (i > 0)
                    writer.newPage();
                PreparedPage pictures = preparer.take(i);
                drawPage(painter, pages, i, 600, 600, setting.resolution, &pictures, &device);
            }
        } catch (...) {
            painter.end();
            out.cancelWriting();
            throw;
        }
        device.beginTail();
        painter.end();
        formed = device.finish() || out.error() != QFileDevice::NoError;
    }
    if (!formed) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        throw VornException(QStringLiteral("Cannot write file ") + fileName + QStringLiteral(". ") + out.errorString(),
                            QStringLiteral("EWriteError"));
    return true;
}
} // namespace

void ExportReportToPdf(const ReportPages& pages, const QString& fileName, int quality, const QString& creator)
{
    PdfQualitySetting setting;
    if (!PdfQualitySettings(quality, setting))
        setting = PdfQualitySetting{};
    const HeapKeptWhileWorking keepHeap;   // Qt's PDF writer frees a compressor and JPEG bytes per page
    if (!writePdf(pages, fileName, setting, creator, true))
        writePdf(pages, fileName, setting, creator, false);
}

namespace {
// A printer that prints to a PDF file writes it beside the chosen name and
// renames it over that name once the last page is in: a print cut short (the
// program killed, a failed page) never leaves a file under the chosen name
// that only looks whole.
class PdfFileBeside {
public:
    explicit PdfFileBeside(QPrinter& printer) : printer_(printer)
    {
        if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty())
            return;
        target_ = printer.outputFileName();
        const QFileInfo fi(target_);
        QTemporaryFile temp(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".XXXXXX"));
        temp.setAutoRemove(false);
        if (!temp.open())
            throw VornException(QStringLiteral("Cannot create file ") + target_ + QStringLiteral(". ") + temp.errorString(),
                                QStringLiteral("EFCreateError"));
        temp_ = temp.fileName();
        printer.setOutputFileName(temp_);
    }
    ~PdfFileBeside()
    {
        if (temp_.isEmpty())
            return;
        printer_.setOutputFileName(target_);
        QFile::remove(temp_);
    }
    PdfFileBeside(const PdfFileBeside&) = delete;
    PdfFileBeside& operator=(const PdfFileBeside&) = delete;
    // After the painter has ended (ended: whether it said so): the whole
    // file takes the chosen name.
    void commit(bool ended)
    {
        if (temp_.isEmpty())
            return;
        printer_.setOutputFileName(target_);
        if (!ended)
            throw VornException(QStringLiteral("Cannot write file ") + target_ + QStringLiteral("."), QStringLiteral("EWriteError"));
        // As a file written in place would be: the temporary one is private.
        QFile::setPermissions(temp_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        if (std::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0)
            throw VornException(QStringLiteral("Cannot write file ") + target_ + QStringLiteral("."), QStringLiteral("EWriteError"));
        temp_.clear();
    }

private:
    QPrinter& printer_;
    QString target_;
    QString temp_;
};
} // namespace

struct ReportPrintJob::State {
    explicit State(QPrinter& p) : printer(p) {}
    QPrinter& printer;
    std::optional<PdfFileBeside> pdf;
    QPainter painter;
    bool started = false;
};

ReportPrintJob::ReportPrintJob(QPrinter& printer) : state_(std::make_unique<State>(printer)) {}

ReportPrintJob::~ReportPrintJob()
{
    if (state_->painter.isActive())
        state_->painter.end();
}

bool ReportPrintJob::started() const { return state_->started; }

void ReportPrintJob::add(const ReportPages& pages)
{
    QPrinter& printer = state_->printer;
    const int count = int(pages.pages.size());
    int first = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    int last = printer.toPage() > 0 ? std::min(printer.toPage(), count) - 1 : count - 1;
    if (first > last)
        return;
    if (!state_->started) {
        state_->pdf.emplace(printer);
        printer.setFullPage(true);
        printer.setPageLayout(ReportPageLayout(pages));
        if (!state_->painter.begin(&printer))
            throw VornException(QStringLiteral("Unable to start printing on ") + printer.printerName() + QLatin1Char('.'),
                                QStringLiteral("EPrintError"));
        state_->started = true;
    } else {
        // Each report on its own paper size, from its own first page.
        printer.setPageLayout(ReportPageLayout(pages));
        printer.newPage();
    }
    const double dpi = printer.resolution();
    const HeapKeptWhileWorking keepHeap;   // Qt's PDF writer frees a compressor and JPEG bytes per page
    const imagecodecs::KeepPictureBuffers reuse;
    for (int i = first; i <= last; ++i) {
        if (i > first)
            printer.newPage();
        drawPage(state_->painter, pages, i, dpi, dpi, std::min(dpi, 300.0), nullptr);
    }
}

void ReportPrintJob::finish()
{
    if (!state_->started)
        return;
    const bool ended = state_->painter.end();
    state_->pdf->commit(ended);
}

void PrintReportPages(const ReportPages& pages, QPrinter& printer)
{
    ReportPrintJob job(printer);
    job.add(pages);
    job.finish();
}

namespace {
QString mm(double v) { return QString::number(v, 'f', 2) + QStringLiteral("mm"); }

QString cssColor(const QColor& c) { return c.name(QColor::HexRgb); }
} // namespace

void ExportReportToHtml(const ReportPages& pages, const QString& fileName)
{
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw VornException(QStringLiteral("Cannot create file ") + fileName + QStringLiteral(". ") + out.errorString(),
                            QStringLiteral("EFCreateError"));
    QString html;
    QTextStream s(&html);
    s << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << pages.title.toHtmlEscaped()
      << "</title>\n<style>body{background:#888;margin:0}"
         ".page{position:relative;background:#fff;margin:10px auto;overflow:hidden}"
         ".page *{position:absolute;margin:0;white-space:pre;overflow:hidden}</style></head><body>\n";
    const int count = int(pages.pages.size());
    for (int i = 0; i < count; ++i) {
        s << "<div class=\"page\" style=\"width:" << mm(pages.pageSize.width()) << ";height:" << mm(pages.pageSize.height())
          << "\">\n";
        for (const ReportDrawItem& item : pages.pages[size_t(i)].items) {
            const QString box = QStringLiteral("left:%1;top:%2;width:%3;height:%4;")
                                    .arg(mm(item.rect.left()), mm(item.rect.top()), mm(item.rect.width()),
                                         mm(item.rect.height()));
            switch (item.kind) {
            case ReportDrawItem::Text: {
                const QString text = item.variable >= 0 ? variableText(item.variable, i, count) : item.text;
                QString align = QStringLiteral("left");
                if (item.alignment & Qt::AlignHCenter)
                    align = QStringLiteral("center");
                else if (item.alignment & Qt::AlignRight)
                    align = QStringLiteral("right");
                s << "<div style=\"" << box << "font-family:'" << item.font.family.toHtmlEscaped()
                  << "';font-size:" << item.font.size << "pt;color:" << cssColor(item.font.color)
                  << ";text-align:" << align << (item.font.bold ? ";font-weight:bold" : "")
                  << (item.font.italic ? ";font-style:italic" : "")
                  << (item.font.underline ? ";text-decoration:underline" : "") << "\">" << text.toHtmlEscaped()
                  << "</div>\n";
                break;
            }
            case ReportDrawItem::Picture: {
                QRectF target;
                QImage image = loadPicture(item, 150, target);
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, image.hasAlphaChannel() ? "PNG" : "JPEG", 85);
                s << "<img alt=\"\" style=\"left:" << mm(target.left()) << ";top:" << mm(target.top())
                  << ";width:" << mm(target.width()) << ";height:" << mm(target.height()) << "\" src=\"data:image/"
                  << (image.hasAlphaChannel() ? "png" : "jpeg") << ";base64," << QString::fromLatin1(bytes.toBase64())
                  << "\">\n";
                break;
            }
            case ReportDrawItem::Line: {
                const QRectF r = QRectF(item.line.p1(), item.line.p2()).normalized();
                const bool horizontal = r.height() < r.width();
                s << "<div style=\"left:" << mm(r.left()) << ";top:" << mm(r.top()) << ";width:"
                  << mm(horizontal ? r.width() : 0) << ";height:" << mm(horizontal ? 0 : r.height()) << ";border-"
                  << (horizontal ? "top" : "left") << ":" << std::max(0.5, item.penWidth) << "pt solid "
                  << cssColor(item.penColor) << "\"></div>\n";
                break;
            }
            case ReportDrawItem::Shape:
            case ReportDrawItem::Fill: {
                s << "<div style=\"" << box;
                if (item.kind == ReportDrawItem::Shape && item.penWidth > 0)
                    s << "box-sizing:border-box;border:" << item.penWidth << "pt solid " << cssColor(item.penColor) << ";";
                if (item.brushColor.isValid())
                    s << "background:" << cssColor(item.brushColor) << ";";
                if (item.shape == ReportShape::Ellipse && item.kind == ReportDrawItem::Shape)
                    s << "border-radius:50%;";
                else if (item.shape == ReportShape::RoundRect && item.kind == ReportDrawItem::Shape)
                    s << "border-radius:3mm;";
                s << "\"></div>\n";
                break;
            }
            }
        }
        s << "</div>\n";
    }
    s << "</body></html>\n";
    s.flush();
    const QByteArray bytes = html.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.commit())
        throw VornException(QStringLiteral("Cannot write file ") + fileName + QStringLiteral(". ") + out.errorString(),
                            QStringLiteral("EWriteError"));
}
