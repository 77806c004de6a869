/*
 * Binds the controls of an option dialog to settings of the open design. Each factory method
 * connects a control's change signal to code that stores the value, and adds a filler that copies
 * the setting back into the control. RefreshControls runs the fillers with updating_ on, and the
 * change handlers test that flag, so filling a control never counts as a user's change. Settings
 * are reached through accessor functions or member pointers at the moment of use, so one control
 * can serve whichever item is current.
 */
#include "WebOptionDialog.h"

#include "FrmWebDesigner.h"
#include "PromptService.h"
#include "QvColorSpeedButton.h"
#include "QvUtils.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

TWebOptionDialog::TWebOptionDialog(TFormWebDesigner& editor, const QString& objectName, const QString& caption)
    : QDialog(&editor), editor_(editor)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    // Closing frees the dialog, so pointers to it that outlive a close must be guarded ones.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
}

WebDesign& TWebOptionDialog::design()
{
    return editor_.design();
}

void TWebOptionDialog::whileUpdating(const std::function<void()>& fn)
{
    // The former value is put back rather than false, so a nested call does not end the outer
    // one's protection early.
    const bool was = updating_;
    updating_ = true;
    fn();
    updating_ = was;
}

void TWebOptionDialog::RefreshControls()
{
    whileUpdating([this] {
        // Fillers run in the order their controls were created. afterFill comes last, when the
        // controls hold their new values, and still under the flag, so what it changes in them is
        // not stored either.
        for (const auto& fill : std::as_const(fillers_))
            fill();
        afterFill();
    });
}

void TWebOptionDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The window system also sends show events, for instance when a minimised window is restored;
    // those must not refill the controls. shown_ is set only after the first fill, which opens the
    // fields marked onlyAfterShown for storing.
    if (!event->spontaneous()) {
        RefreshControls();
        shown_ = true;
    }
}

QCheckBox* TWebOptionDialog::checkBox(const QString& caption, std::function<bool&()> setting, bool onlyAfterShown)
{
    auto* box = new QCheckBox(caption);
    connect(box, &QCheckBox::toggled, this, [this, setting, onlyAfterShown](bool on) {
        if (!updating_ && (shown_ || !onlyAfterShown))
            setting() = on;
    });
    // setChecked emits toggled when the state changes; updating_ keeps that from writing to the
    // setting.
    addFiller([box, setting] { box->setChecked(setting()); });
    return box;
}

QLineEdit* TWebOptionDialog::textEdit(std::function<QString&()> setting)
{
    auto* edit = new QLineEdit;
    connect(edit, &QLineEdit::textChanged, this, [this, setting](const QString& text) {
        if (!updating_)
            setting() = text;
    });
    addFiller([edit, setting] {
        edit->setText(setting());
        // setText leaves the cursor at the end, which would show only the tail of a long text.
        edit->setCursorPosition(0);
    });
    return edit;
}

QPlainTextEdit* TWebOptionDialog::memo(std::function<QString&()> setting)
{
    auto* edit = new QPlainTextEdit;
    edit->setTabChangesFocus(true);
    connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, setting] {
        // toPlainText returns line ends as "\n", so without this test a mere fill could alter a
        // text stored with other line ends.
        if (!updating_)
            setting() = edit->toPlainText();
    });
    addFiller([edit, setting] { edit->setPlainText(setting()); });
    return edit;
}

QLineEdit* TWebOptionDialog::numberEdit(int TWebDesignOptions::*field, int defaultValue, bool onlyAfterShown)
{
    // These limits stand unless WebDesignIntRange sets others for the field.
    int minimum = 0, maximum = 10000;
    WebDesignIntRange(field, minimum, maximum);
    auto* edit = new QLineEdit;
    edit->setMaxLength(6);
    edit->setMaximumWidth(90);
    edit->setToolTip(QStringLiteral("%1 to %2").arg(minimum).arg(maximum));
    connect(edit, &QLineEdit::textChanged, this, [=, this](const QString& text) {
        if (updating_ || (onlyAfterShown && !shown_))
            return;
        // Every keystroke stores: typing 250 passes 2, 25 and 250 to WebDesignNumber in turn. The
        // field's text is not corrected, so after clearing it the field stays empty while the
        // design holds defaultValue.
        design().Options.*field = WebDesignNumber(text, minimum, maximum, defaultValue);
    });
    addFiller([this, edit, field] { edit->setText(QString::number(design().Options.*field)); });
    return edit;
}

QSpinBox* TWebOptionDialog::spinEdit(int TWebDesignOptions::*field, bool onlyAfterShown)
{
    int minimum = 0, maximum = 10000;
    WebDesignIntRange(field, minimum, maximum);
    auto* spin = new QSpinBox;
    spin->setRange(minimum, maximum);
    spin->setMaximumWidth(100);
    connect(spin, &QSpinBox::valueChanged, this, [=, this](int value) {
        if (updating_ || (onlyAfterShown && !shown_))
            return;
        design().Options.*field = value;
    });
    // setValue forces the number into the range. With a minimum of 0, a design value of -5 shows
    // as 0, but the design keeps -5 until the user changes the box.
    addFiller([this, spin, field] { spin->setValue(design().Options.*field); });
    return spin;
}

QComboBox* TWebOptionDialog::alignCombo(int TWebDesignOptions::*field)
{
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Default"), QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    connect(combo, &QComboBox::currentIndexChanged, this, [this, field](int i) {
        // The index is -1 when nothing is selected, which is no alignment to store.
        if (!updating_ && i >= 0)
            design().Options.*field = i;
    });
    addFiller([this, combo, field] {
        const int v = design().Options.*field;
        // A value of 7 selects entry 0 without changing the design, as the handler is quiet during
        // a fill.
        combo->setCurrentIndex(v >= 0 && v <= 3 ? v : 0);
    });
    return combo;
}

void SetColorButtonFromText(TQVColorSpeedButton* button, const QString& text, const QString& itemType)
{
    QColor color;
    if (TryHtmlColorToColor(text, itemType, &color))
        button->SetColor(ColorValue(color));   // an invalid QColor here is "no colour"
    else
        button->SetColor(ColorValue::none());
}

WebColorField TWebOptionDialog::colorField(std::function<QString&()> setting, const QString& itemType,
                                           std::function<void(const QString& text)> storeInvalid,
                                           std::function<void()> onStored)
{
    WebColorField f;
    f.widget = new QWidget;
    auto* row = new QHBoxLayout(f.widget);
    row->setContentsMargins(0, 0, 0, 0);
    f.edit = new QLineEdit;
    f.edit->setMaxLength(40);
    f.edit->setMinimumWidth(f.edit->fontMetrics().horizontalAdvance(QStringLiteral("#DDDDDDDD")) + 12);
    f.button = new TQVColorSpeedButton;
    f.button->setFixedSize(45, 22);
    f.button->setToolTip(QStringLiteral("Choose a color"));
    row->addWidget(f.edit, 1);
    row->addWidget(f.button);
    // True while the button is being set from the text. It stops OnChange from replacing a
    // half-typed or named colour with the button's own notation. It is shared because the handlers
    // outlive this function.
    auto following = std::make_shared<bool>(false);
    QLineEdit* edit = f.edit;
    TQVColorSpeedButton* button = f.button;
    const auto store = [this, setting, storeInvalid, onStored](const QString& text) {
        if (updating_)
            return;
        // An unreadable text without storeInvalid leaves the last stored colour in place and skips
        // onStored. With storeInvalid, onStored runs as well, after it.
        if (IsColorText(text))
            setting() = text;
        else if (storeInvalid)
            storeInvalid(text);
        else
            return;
        if (onStored)
            onStored();
    };
    // textEdited comes from typing only, so the setText calls below do not get here. The button is
    // set before storing, so onStored finds both controls in agreement.
    connect(edit, &QLineEdit::textEdited, this, [=](const QString& text) {
        *following = true;
        SetColorButtonFromText(button, text, itemType);
        *following = false;
        store(text);
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
        if (!updating_ && edit->isModified() && !IsColorText(edit->text())) {
            // Cleared before the message, because the message box takes the focus and could finish
            // the editing a second time, repeating the error.
            edit->setModified(false);
            ShowError(InvalidHtmlColorMessage(edit->text()));
        }
    });
    // A click anywhere on the button opens its palette.
    connect(button, &TQVColorSpeedButton::OnClick, button, [button] { button->SetPaletteOpen(true); });
    connect(button, &TQVColorSpeedButton::OnChange, this, [=, this](TQVColorSpeedButton*) {
        if (*following || updating_)
            return;
        edit->setText(button->HTMLColor());
        edit->setModified(false);
        // setText does not emit textEdited, so the palette's choice has to be stored explicitly.
        store(button->HTMLColor());
    });
    addFiller([=, this] {
        edit->setText(setting());
        // Only a text the user typed is complained about; an unreadable one that came from the
        // design is shown without an error when the field is left.
        edit->setModified(false);
        *following = true;
        SetColorButtonFromText(button, setting(), itemType);
        *following = false;
    });
    return f;
}

bool IsColorText(const QString& text)
{
    // The null pointer asks only whether the text can be read, not for the colour.
    return text.isEmpty() || TryHtmlColorToColor(text, QString(), nullptr);
}

void TWebOptionDialog::addCloseButton(QBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("ButtonClose"));
    // Enter closes the dialog. There is nothing to confirm, since the controls store their changes
    // as they are made.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(close);
    layout->addLayout(row);
}

QLabel* TWebOptionDialog::titlePanel()
{
    auto* panel = new QLabel;
    panel->setObjectName(QStringLiteral("TitlePanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    // A label does not paint its background by itself; without this the Mid role below would have
    // no effect.
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Mid);
    panel->setMargin(6);
    // An item name containing "<" must appear as written and not be taken for rich text.
    panel->setTextFormat(Qt::PlainText);
    QFont font = panel->font();
    font.setBold(true);
    panel->setFont(font);
    return panel;
}
