/*
 * Checks the dialog that asks whether a large picture should be resized, alone and as called while
 * a picture is copied. The box the user confirms is kept in two globals and offered the next time,
 * and cancelling stops the copy.
 */
#include "FrmImageResize.h"

#include "Globals.h"
#include "TestEnv.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

TEST(FrmImageResize, AsksWithThePictureSizeAndKeepsTheChosenBox)
{
    AskImageResizeWidth = 800;
    AskImageResizeHeight = 600;
    TFormImageResize form;
    form.setPictureSize(3000, 2000);
    EXPECT_EQ(form.windowTitle(), "Resize Image");
    EXPECT_EQ(form.LabelCaption->text(),
              "The image is quite large (3000x2000 pixels). Do you want to resize it before storing it in the database?");
    EXPECT_EQ(form.EditThumbWidth->value(), 800);
    EXPECT_EQ(form.EditThumbHeight->maximum(), 10000);
    EXPECT_EQ(form.EditThumbHeight->singleStep(), 100);
    // Both values differ from the preset 800 and 600, so the globals show whether Yes wrote them
    // back.
    form.EditThumbWidth->setValue(1000);
    form.EditThumbHeight->setValue(900);
    form.ButtonYes->click();
    EXPECT_EQ(form.answer(), ImageResizeAnswer::Yes);
    EXPECT_EQ(form.chosenWidth(), 1000);
    EXPECT_EQ(AskImageResizeWidth, 1000);
    EXPECT_EQ(AskImageResizeHeight, 900);

    TFormImageResize other;
    other.setPictureSize(10, 10);
    other.ButtonNo->click();
    EXPECT_EQ(other.answer(), ImageResizeAnswer::No);
    EXPECT_EQ(AskImageResizeWidth, 1000);
}

// Cancelling differs from No: the whole copy is given up and no file is written.
TEST(FrmImageResize, EscapeInTheInstalledQuestionCancelsTheStore)
{
    const QString dir = TestEnv::makeTempDir();
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(dir + "/big.png"));
    DBImageResize = 2;
    // The 300x200 picture exceeds this limit both ways, so the question must come up.
    MaxDBImageWidth = MaxDBImageHeight = 100;
    InstallImageResizeQuestion();
    QString seen;
    // CopyAndResizeImage blocks while the dialog is open, so the timer fires in the dialog's event
    // loop and rejects it.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TFormImageResize*>(w); form && form->isVisible()) {
                seen = form->LabelCaption->text();
                form->reject();
            }
    });
    QString dest = dir + "/stored.png";
    EXPECT_FALSE(CopyAndResizeImage(dir + "/big.png", dest));
    EXPECT_EQ(seen, ImageResizeQuestionText(300, 200));
    EXPECT_FALSE(QFileInfo::exists(dir + "/stored.png"));
    // Removes the installed question, which would otherwise stay for later tests.
    SetImageResizeQuestion({});
    DBImageResize = 0;
}
