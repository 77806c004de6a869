#pragma once
// The zoomable picture control: best fit, zoom steps, zoom about the mouse or
// onto a dragged selection, panning, scroll bars and keys. The arithmetic is
// ZoomModel's; this class binds it to a scroll area and paints.

#include <QAbstractScrollArea>
#include <QColor>
#include <QCursor>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include <vector>

#include "QvAnimation.h"
#include "ZoomModel.h"

enum TSelectionStyle { ssNone, ssZoom };

struct TSelection {
    QColor Color = Qt::white; // the marching ants' colour
    TSelectionStyle Style = ssNone;
    bool Visible = false;
    QRect ClientRect;  // device pixels of the view
    QRect PictureRect; // picture pixels
};

// The view's scroll bars. Fusion draws a bar's lines and outlines pixel by
// pixel, and Qt's raster engine hands every 255 of those pixels to its thread
// pool: one repaint of a bar 1,900 pixels long cost more than the picture
// itself. This bar keeps pictures of its parts (the groove, the arrow buttons,
// the slider at each of its last lengths) and paints a step by copying them
// in Fusion's order. Only with
// Fusion and at rest (not under the mouse, not pressed); the first copy of
// each look is compared with Fusion's own painting, and where they differ the
// bar paints as Fusion does.
class TqvScrollBar : public QScrollBar {
    Q_OBJECT
public:
    TqvScrollBar(Qt::Orientation orientation, QWidget* parent);
    // Whether the last paint copied the pictures of the parts.
    bool paintedFromParts() const { return paintedFromParts_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the picture of the bar without its slider depends on.
    struct Look {
        QSize size;
        int state = 0;
        qint64 palette = 0;
        int ratio = 0;
        bool atMinimum = false;
        bool atMaximum = false;
        bool rightToLeft = false;
        bool operator==(const Look&) const = default;
    };
    struct Slider {
        QSize size;
        QImage image; // the slider with a margin of `margin` pixels around it
    };
    struct Part {
        QPoint at;
        QImage image;
    };
    static constexpr int margin = 2;
    static constexpr size_t keptSliders = 8;
    static constexpr size_t keptLooks = 4; // at rest, at either end, disabled

    QImage render(const QStyleOptionSlider& option, QStyle::SubControls parts, QSize size, QPoint offset) const;
    bool paintFromParts();

    struct Looked {
        Look look;
        QImage groove;
        std::vector<Part> buttons;   // the arrow buttons, with their margins
        std::vector<Slider> sliders; // the most recently used first
        bool exact = false;          // the copies match Fusion's painting
    };
    std::vector<Looked> looks_; // the most recently used first
    bool paintedFromParts_ = false;
};

class TqvImage : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TqvImage(QWidget* parent = nullptr);
    ~TqvImage() override;

    // Loads a picture (videos give a frame, web pages a snapshot) in fit mode.
    // A missing file leaves the control empty; a file the picture routines
    // refuse leaves it empty and raises their message.
    void LoadImageFile(const QString& fileName);
    void Clear();
    const QImage& Bitmap() const { return bitmap_; }

    int Zoom() const { return model_.zoom(); }
    // Animated zoom to value about the centre.
    void SetZoom(int value);
    void ZoomIn(bool atMouse, bool fine);
    void ZoomOut(bool atMouse, bool fine);
    void ZoomBestFit();
    static void GetZoomSteps(QStringList& list);
    int zoomTarget() const { return target_; }
    bool fitMode() const { return model_.fitMode(); }
    // Ends a running zoom animation at its end value (tests, quick key repeats).
    void finishAnimation() { animation_->Finish(); }
    bool animating() const { return animation_->running(); }

    bool FitReduceOnly() const { return model_.fitReduceOnly; }
    void setFitReduceOnly(bool on);
    bool ScrollBars() const { return scrollBars_; }
    void setScrollBars(bool on);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& c);
    QColor HighlightColor() const { return highlight_; }
    void setHighlightColor(const QColor& c);
    bool HighLightIfFocused() const { return highlightIfFocused_; }
    void setHighLightIfFocused(bool on);
    QRgb TransparentColor = 0xFFFFFFFF;
    TSelection Selection;

    const ZoomModel& model() const { return model_; }
    // Device pixels of the view at a widget position.
    QPoint toDevice(QPointF widgetPos) const;

signals:
    void OnZoom(int zoom);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class Mode { Idle, Panning, Selecting };

    void relayout();
    void syncScrollBars();
    void animateZoomTo(int target);
    void applyZoomValue(int z);
    void zoomToSelection();
    void hideSelection();
    void updateCursor(Qt::KeyboardModifiers modifiers);
    QPoint fixedPoint() const;
    bool insideSelection(QPoint device) const;
    QRect pictureClientRect() const;
    qreal ratio() const;

    ZoomModel model_;
    QImage bitmap_;
    TAnimation* animation_;
    QTimer antsTimer_;
    quint8 antsMask_ = 1;
    int target_ = 100;
    bool aboutMouse_ = false;
    bool scrollBars_ = false;
    bool syncing_ = false;
    bool highlightIfFocused_ = false;
    QColor background_ = Qt::black;
    QColor highlight_;
    Mode mode_ = Mode::Idle;
    QPoint pressDevice_;
    QPoint lastMouse_{-1, -1}; // device pixels; outside the view when unknown
    QPoint pressOffset_;
    QRect dragRect_; // device pixels; valid once a drag passed the threshold
    bool dragged_ = false;
    Qt::KeyboardModifiers lastKeyModifiers_;
    QCursor handCursor_;
    QCursor grabCursor_;
    QCursor zoomInCursor_;
    QCursor zoomOutCursor_;
};
