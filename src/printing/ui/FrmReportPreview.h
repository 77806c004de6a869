#pragma once
// The print preview: one page at a time at a chosen zoom, page navigation and
// a Print button.

#include "ReportEngine.h"

#include <QDialog>
#include <QSize>
#include <functional>

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;

class TFormReportPreview : public QDialog {
    Q_OBJECT
public:
    // `print` prints the pages; it returns false when the user cancelled.
    TFormReportPreview(const ReportPages& pages, std::function<bool()> print, QWidget* parent = nullptr);

    int pageIndex() const { return page_; }
    int pageCount() const { return int(pages_.pages.size()); }
    // Zoom in per cent; 0 fits the page width, -1 the whole page.
    void setZoom(int zoom);
    int zoom() const { return zoom_; }
    void showPage(int index);
    bool printed() const { return printed_; }
    // The resolution the current page is shown at.
    double shownDpi() const { return dpi_; }
    void printReport();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();

    const ReportPages& pages_;
    std::function<bool()> print_;
    int page_ = 0;
    int zoom_ = 0;
    double dpi_ = 96;
    QSize fittedTo_;   // the pane size the fitting zoom was last worked out for
    bool printed_ = false;
    QScrollArea* scroll_ = nullptr;
    QLabel* view_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QLabel* ofLabel_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QToolButton* first_ = nullptr;
    QToolButton* prior_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* last_ = nullptr;
};
