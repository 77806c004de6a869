/*
 * Asks whether a picture should be reduced before it is stored, and to what largest width and
 * height. InstallImageResizeQuestion registers a callback that builds the dialog, fills it through
 * setPictureSize, runs it modally and reads the answer back. The buttons go through finish, which
 * records the answer before the dialog closes. The last accepted box is kept in two global options
 * and offered again next time.
 */
#include "FrmImageResize.h"

#include "Globals.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The range also limits what setPictureSize can show: a stored option of 0 appears as 1, and one
// of 20000 as 10000.
QSpinBox* sizeEdit(QWidget* parent)
{
    auto* edit = new QSpinBox(parent);
    edit->setRange(1, 10000);
    edit->setSingleStep(100);
    edit->setValue(1000);
    edit->setGroupSeparatorShown(false);
    return edit;
}

} // namespace

TFormImageResize::TFormImageResize(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Resize Image"));
    setModal(true);
    LabelCaption = new QLabel(this);
    LabelCaption->setWordWrap(true);
    EditThumbWidth = sizeEdit(this);
    EditThumbWidth->setObjectName(QStringLiteral("EditThumbWidth"));
    EditThumbHeight = sizeEdit(this);
    EditThumbHeight->setObjectName(QStringLiteral("EditThumbHeight"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Width:"), this), 0, 0);
    grid->addWidget(EditThumbWidth, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Height:"), this), 1, 0);
    grid->addWidget(EditThumbHeight, 1, 1);
    ButtonYes = new QPushButton(QStringLiteral("&Yes"), this);
    ButtonNo = new QPushButton(QStringLiteral("&No"), this);
    ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    ButtonYes->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonYes);
    buttons->addWidget(ButtonNo);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelCaption);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(ButtonYes, &QPushButton::clicked, this, [this] { finish(ImageResizeAnswer::Yes); });
    connect(ButtonNo, &QPushButton::clicked, this, [this] { finish(ImageResizeAnswer::No); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { finish(ImageResizeAnswer::Cancel); });
    // Esc closes as Cancel.
    connect(this, &QDialog::rejected, this, [this] {
        // Cancel reaches this handler too, through reject in finish. The test keeps a Yes or No
        // that has already been recorded.
        if (answer_ != ImageResizeAnswer::Yes && answer_ != ImageResizeAnswer::No)
            answer_ = ImageResizeAnswer::Cancel;
    });
}

void TFormImageResize::setPictureSize(int width, int height)
{
    LabelCaption->setText(ImageResizeQuestionText(width, height));
    EditThumbWidth->setValue(AskImageResizeWidth);
    EditThumbHeight->setValue(AskImageResizeHeight);
}

// No also ends in accept, so the dialog's result code does not tell Yes from No; callers have to
// read answer(). The box and the options change on Yes alone.
void TFormImageResize::finish(ImageResizeAnswer answer)
{
    answer_ = answer;
    if (answer == ImageResizeAnswer::Yes) {
        width_ = EditThumbWidth->value();
        height_ = EditThumbHeight->value();
        AskImageResizeWidth = width_;
        AskImageResizeHeight = height_;
        accept();
    } else if (answer == ImageResizeAnswer::No) {
        accept();
    } else {
        reject();
    }
}

void InstallImageResizeQuestion()
{
    SetImageResizeQuestion([](int width, int height, int& maxWidth, int& maxHeight) {
        TFormImageResize form(QApplication::activeWindow());
        form.setPictureSize(width, height);
        form.exec();
        // The caller's limits are left untouched on No and Cancel.
        if (form.answer() == ImageResizeAnswer::Yes) {
            maxWidth = form.chosenWidth();
            maxHeight = form.chosenHeight();
        }
        return form.answer();
    });
}
