#pragma once
// The one Image Viewer window of the program: any picture, video frame or web
// page snapshot, zoomed and panned in a TqvImage.

#include <QPixmap>
#include <QWidget>

class QComboBox;
class QLabel;
class QStatusBar;
class QToolButton;
class TqvImage;

class TFormViewImage : public QWidget {
    Q_OBJECT
public:
    explicit TFormViewImage(QWidget* parent = nullptr);
    ~TFormViewImage() override;

    TqvImage* qvImage() const { return image_; }
    QComboBox* zoomCombo() const { return zoomCombo_; }
    QString statusText() const;
    QToolButton* button(const QString& objectName) const;
    // Reads the combo box's text ("250%", "250", letters: 100) and zooms to it.
    void zoomFromCombo();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TqvImage* image_;
    QComboBox* zoomCombo_;
    QStatusBar* status_;
    QLabel* statusLabel_;
    friend void ShowImageViewer(const QString& fileName, const QString& title);
};

// The open viewer, nullptr when none.
extern TFormViewImage* FormViewImage;

// Shows fileName in the viewer (created on first use, reused while open),
// titled "Image Viewer - " + title. Raises on an empty or missing file name and
// when the picture routines refuse the file.
void ShowImageViewer(const QString& fileName, const QString& title);

// The drawn stand-in, size x size pixels, for a zoom icon ("zoom-in",
// "zoom-out", "zoom-fit-best", "zoom-original") the desktop theme lacks.
QPixmap DrawnZoomIcon(const QString& themeName, int size);
