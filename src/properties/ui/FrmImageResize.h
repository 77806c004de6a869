#pragma once
// "Resize Image": asked before a large picture is stored in the database.

#include <QDialog>

#include "PropertyImages.h"

class QLabel;
class QSpinBox;
class QPushButton;

class TFormImageResize : public QDialog {
    Q_OBJECT
public:
    explicit TFormImageResize(QWidget* parent = nullptr);

    // Sets the question for a picture of width x height and the starting box
    // (AskImageResizeWidth x AskImageResizeHeight).
    void setPictureSize(int width, int height);
    // The answer; on Yes the chosen box, also kept in the options.
    ImageResizeAnswer answer() const { return answer_; }
    int chosenWidth() const { return width_; }
    int chosenHeight() const { return height_; }

    QLabel* LabelCaption = nullptr;
    QSpinBox* EditThumbWidth = nullptr;
    QSpinBox* EditThumbHeight = nullptr;
    QPushButton* ButtonYes = nullptr;
    QPushButton* ButtonNo = nullptr;
    QPushButton* ButtonCancel = nullptr;

private:
    void finish(ImageResizeAnswer answer);
    ImageResizeAnswer answer_ = ImageResizeAnswer::Cancel;
    int width_ = 0;
    int height_ = 0;
};

// Makes the dialog the question of CopyAndResizeImage.
void InstallImageResizeQuestion();
