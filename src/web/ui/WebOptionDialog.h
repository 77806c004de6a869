#pragma once
// What the web design option dialogs share: each edits settings of the design
// open in the web design editor, is created once with the editor as owner,
// modeless, freed when closed, and refilled when the editor opens or creates
// a design. A control writes its setting as soon as the user changes it,
// never while the dialog fills, and number fields (where said) only after
// the dialog was first shown.

#include "WebDesign.h"

#include <QDialog>
#include <QList>
#include <functional>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class TFormWebDesigner;
class TQVColorSpeedButton;

// A colour field and its colour button, following each other.
struct WebColorField {
    QWidget* widget = nullptr;   // holds both
    QLineEdit* edit = nullptr;
    TQVColorSpeedButton* button = nullptr;
};

class TWebOptionDialog : public QDialog {
    Q_OBJECT
public:
    TWebOptionDialog(TFormWebDesigner& editor, const QString& objectName, const QString& caption);

    WebDesign& design();
    TFormWebDesigner& editor() { return editor_; }
    // Fills every control from the design; nothing is written meanwhile.
    void RefreshControls();
    bool updating() const { return updating_; }
    bool wasShown() const { return shown_; }

protected:
    void showEvent(QShowEvent* event) override;
    // After the controls were filled (enabled states and the like).
    virtual void afterFill() {}

    void addFiller(std::function<void()> fill) { fillers_ << std::move(fill); }
    // Runs fn with the updating flag on.
    void whileUpdating(const std::function<void()>& fn);

    QCheckBox* checkBox(const QString& caption, std::function<bool&()> setting, bool onlyAfterShown = false);
    QLineEdit* textEdit(std::function<QString&()> setting);
    QPlainTextEdit* memo(std::function<QString&()> setting);
    // A design number: its range is the one the design loads with; text that is
    // not a number stores defaultValue.
    QLineEdit* numberEdit(int TWebDesignOptions::*field, int defaultValue, bool onlyAfterShown);
    QSpinBox* spinEdit(int TWebDesignOptions::*field, bool onlyAfterShown);
    // "Default", "Left", "Center", "Right" = 0 to 3; any other value shows "Default".
    QComboBox* alignCombo(int TWebDesignOptions::*field);
    // Typing sets the button through the item type's reading; the palette writes
    // "#RRGGBB" into the field. Only a valid colour (or an empty text) is
    // stored: otherwise storeInvalid decides (empty for styles), and leaving the
    // field with such a text names the fault.
    WebColorField colorField(std::function<QString&()> setting, const QString& itemType,
                             std::function<void(const QString& text)> storeInvalid = {},
                             std::function<void()> onStored = {});
    // "Close" at the bottom right.
    void addCloseButton(QBoxLayout* layout);
    // The bold band over the options that names the item being edited.
    static QLabel* titlePanel();

    TFormWebDesigner& editor_;
    bool updating_ = false;
    bool shown_ = false;

private:
    QList<std::function<void()>> fillers_;
};

// Sets a colour button from a field's text as the dialogs read it: an
// unreadable text shows no colour, never black.
void SetColorButtonFromText(TQVColorSpeedButton* button, const QString& text, const QString& itemType);
// An empty text or one that reads as a colour.
bool IsColorText(const QString& text);
