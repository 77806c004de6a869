#pragma once
// Devices that replay laid-out pages: any QPainter (preview, printer), PDF
// files, HTML files. Pictures named by file are loaded when drawn, decoded
// at the size they are printed at.

#include "ReportEngine.h"

#include <QImage>
#include <QString>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;

struct PdfQualitySetting {
    int jpegQuality = 90;
    int resolution = 150;   // dpi the pictures are resampled to; -1: not resampled
};
// The settings of PDF quality 0..4; false for other values.
bool PdfQualitySettings(int quality, PdfQualitySetting& setting);

// Draws one page on a painter whose device has the given resolution, with
// its origin at the paper's top left corner. `pictureDpi` caps the picture
// resolution (<= 0: pictures are not resampled below their own size).
void DrawReportPage(QPainter& painter, const ReportPages& pages, int index, double dpiX, double dpiY,
                    double pictureDpi);
// A page as an image at the given resolution (preview, thumbnails).
QImage RenderReportPage(const ReportPages& pages, int index, double dpi);
// Takes the pictures of pages in the order given, as a render does page by
// page (made ahead on worker threads); raises for a page asked for twice or
// out of range. For tests of that order.
void TakeReportPictures(const ReportPages& pages, const std::vector<int>& order, double pictureDpi);

// Writes the pages to a PDF file through a temporary file renamed into place;
// a failure leaves no file. Quality 0..4 as in PdfQualitySettings; other
// values keep the default picture resolution.
void ExportReportToPdf(const ReportPages& pages, const QString& fileName, int quality,
                       const QString& creator = QStringLiteral("Vorn Property Ruror"));
// Prints the pages (the printer's page range and copies apply).
void PrintReportPages(const ReportPages& pages, QPrinter& printer);
// One print job of several reports, one after the other (the printer's page
// range applies to each). To a PDF file the job is written beside the chosen
// name and takes it in finish(): a job never finished leaves no file.
class ReportPrintJob {
public:
    explicit ReportPrintJob(QPrinter& printer);
    ~ReportPrintJob();
    ReportPrintJob(const ReportPrintJob&) = delete;
    ReportPrintJob& operator=(const ReportPrintJob&) = delete;
    void add(const ReportPages& pages);
    // Ends the job; raises when it could not be written.
    void finish();
    bool started() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
// One HTML file with the pages one below the other; pictures embedded.
void ExportReportToHtml(const ReportPages& pages, const QString& fileName);

// The page layout for a printer or PDF writer that matches the report pages.
class QPageLayout;
QPageLayout ReportPageLayout(const ReportPages& pages);
