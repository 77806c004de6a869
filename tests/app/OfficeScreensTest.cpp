// An office's day on screen: where windows open.
#include "ProgramFixture.h"

#include "FrmMain.h"

#include <QAction>
#include <QApplication>
#include <QDialog>

namespace {

// Distance between the centres of a window and its owner: the frame is left
// out on both, as the offscreen screen draws none.
int offCentre(const QWidget* window, const QWidget* owner)
{
    const QPoint d = window->geometry().center() - owner->geometry().center();
    return std::max(std::abs(d.x()), std::abs(d.y()));
}

// The title bar a frame is guessed to have, and a pixel of rounding.
constexpr int kCentreSlack = 40;

struct OfficeScreens : ProgramFixture {};

TEST_F(OfficeScreens, CreateNewPropertyOpensCentredOnTheMainWindow)
{
    QAction* create = MenuAction(FormMain, QStringLiteral("Property/Create..."));
    ASSERT_TRUE(create && create->isEnabled());
    int distance = -1;
    QString title;
    {
        ModalAnswerer answerer;
        answerer.accepting = false;
        answerer.answer = [&](QWidget* modal, bool) {
            title = modal->windowTitle();
            distance = offCentre(modal, FormMain);
            return false;   // cancelled as the user would
        };
        create->trigger();
        ASSERT_TRUE(waitFor([&] { return distance >= 0 && !QApplication::activeModalWidget(); }));
    }
    EXPECT_TRUE(title.startsWith(QStringLiteral("Create New Property"))) << title.toStdString();
    EXPECT_LE(distance, kCentreSlack) << "Create New Property was placed for the size it had before its layout";
}

// Sizes itself to its contents as it shows, as a message box fits its text:
// its size before showing is not the one it is seen at.
class SelfSizingDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        setFixedSize(520, 120);
    }
};

TEST_F(OfficeScreens, AWindowThatSizesItselfAsItShowsOpensCentredAtThatSize)
{
    FormMain->activateWindow();
    QApplication::setActiveWindow(FormMain);
    SelfSizingDialog dialog(FormMain);
    dialog.resize(120, 40);
    int distance = -1;
    QSize size;
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (modal != &dialog)
                return false;
            distance = offCentre(modal, FormMain);
            size = modal->size();
            return false;
        };
        dialog.exec();
    }
    ASSERT_GE(distance, 0) << "the dialog was not shown";
    EXPECT_EQ(size, QSize(520, 120));
    EXPECT_LE(distance, kCentreSlack) << "the dialog was centred for the size it had before it showed";
}

} // namespace
