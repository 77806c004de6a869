#pragma once
// The colour chooser of the web design dialogs: a small button showing the
// chosen colour, with a drop-down strip at its right edge that opens a palette
// of 216 web colours, 12 extra colours, "Clear" (no colour) and "Other
// colors..." (the system colour dialog). Otherwise it acts as a speed button
// (down state, groups, flat look, glyph and caption) and takes the focus.

#include "QvColorPalette.h"

#include <QAbstractButton>
#include <QPointer>

class TColorPopup;

enum TIndicatorBorder { ibNone, ibFlat, ibSunken, ibRaised };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class TQVColorSpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TQVColorSpeedButton(QWidget* parent = nullptr);
    ~TQVColorSpeedButton() override;

    ColorValue Color() const { return color_; }
    void SetColor(const ColorValue& value);
    QString HTMLColor() const { return htmlColor_; }
    void SetHTMLColor(const QString& text);
    ColorValue NoneColor() const { return noneColor_; }
    void SetNoneColor(const ColorValue& value);

    QColor DropDownArrowColor = Qt::black;
    int DropDownWidth = 15;
    TIndicatorBorder IndicatorBorder = ibFlat;
    bool ShowPopupHint = false;
    bool ShowClearColorButton = true;
    QString ButtonClearColorCaption() const { return clearCaption_; }
    void SetButtonClearColorCaption(const QString& caption);
    QString ButtonOtherColorsCaption = QStringLiteral("&Other colors...");
    int HorizontalMargin = 4;
    int Margin = -1;
    TButtonLayout Layout = blGlyphLeft;
    bool Flat = false;
    bool Transparent = true;
    bool AllowAllUp = false;
    int GroupIndex = 0;
    bool Down() const { return down_; }
    void SetDown(bool down);
    QString Version() const { return QStringLiteral("1.0"); }

    bool PaletteOpen() const;
    void SetPaletteOpen(bool open);
    TColorPopup* popup() const { return popup_; }
    // The indicator's rectangle, as drawn.
    QRect indicatorRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void OnChange(TQVColorSpeedButton* sender);
    void OnClick(TQVColorSpeedButton* sender);
    void OnDblClick(TQVColorSpeedButton* sender);
    void OnDefaultSelect(TQVColorSpeedButton* sender);
    void OnDropChanging(TQVColorSpeedButton* sender, bool& allowed);
    void OnDropChanged(TQVColorSpeedButton* sender);
    void OnPopupHint(TQVColorSpeedButton* sender, int cell, QString& hint);

protected:
    virtual void DoDefaultSelect();
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class TColorPopup;
    void speedButtonClicked();
    void releaseGroup();
    // The palette chose: a colour, no colour ("Clear"), another colour, the status area.
    void paletteChose(int item);
    void popupHidden();
    QRect faceRect() const;

    ColorValue color_;
    QString htmlColor_ = QStringLiteral("#000000");
    ColorValue noneColor_;
    QString clearCaption_ = QStringLiteral("&Clear");
    bool down_ = false;
    bool hot_ = false;
    bool open_ = false;
    TColorPopup* popup_ = nullptr;
};

// The palette window of a TQVColorSpeedButton.
class TColorPopup : public QWidget {
    Q_OBJECT
public:
    explicit TColorPopup(TQVColorSpeedButton* owner);

    int HoverItem() const { return hover_; }
    int SelectedItem() const { return selected_; }
    ColorValue CustomColor() const { return custom_; }
    // Takes the button's colour: custom colour, status text and selected item.
    void takeColor(const ColorValue& color);
    void clearSelectionOf(int item);
    // Computes the layout (done each time it opens) and its place near the button.
    void computeLayout();
    void placeNear(const QRect& buttonOnScreen, const QRect& screen);
    QRect itemRect(int item) const;
    int itemAt(const QPoint& pos) const;
    // Acts on an item as a mouse release on it would.
    void selectItem(int item);
    QString hintFor(int item) const;
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class TQVColorSpeedButton;
    void setHover(int item);
    QChar accelerator(const QString& caption) const;

    TQVColorSpeedButton* owner_;
    int hover_ = PaletteNothing;
    int selected_ = PaletteNothing;
    int pressed_ = PaletteNothing;
    ColorValue custom_;
    QRect status_, cells_, extras_, clear_, other_;
};
