/*
 * Drives the program's prompts in two ways: through a scripted service that answers from queues
 * and records what was asked, and through the message-box service with live Qt dialogs. The second
 * kind blocks inside ask and askText, so each test that opens a dialog sets up a QTimer first. Its
 * callback runs in the dialog's own event loop, finds the dialog as the active modal widget, notes
 * what it sees and closes it. The expectations are then checked after the call returns, from
 * locals that the callback filled by reference.
 */
#include "FrmSplash.h"
#include "MessageBoxPromptService.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "PromptService.h"

TEST(PromptService, ScriptedAnswersInOrderThenDefaults)
{
    // While this object is in scope, free functions such as AskYesNo get their answers from the
    // script, so no dialog opens and the test cannot block.
    ScopedScriptedPrompts scripted;
    scripted->queueAnswer(PromptNo);
    EXPECT_FALSE(AskYesNo(QStringLiteral("First?")));
    // Queue empty: the default button answers.
    EXPECT_TRUE(AskYesNo(QStringLiteral("Second?"), PromptYes));
    // Retry comes back because it is passed as the default. The next call offers the same two
    // buttons without a default and gets Cancel.
    EXPECT_EQ(AskQuestion(QStringLiteral("Third?"), PromptRetry | PromptCancel, PromptRetry), PromptRetry);
    // No default: the first button in Ok, Cancel, Yes, No ... order.
    EXPECT_EQ(AskQuestion(QStringLiteral("Fourth?"), PromptRetry | PromptCancel), PromptCancel);
    // An error has no answer to check, but it is recorded like a question, so its text is the
    // fifth and its record the last.
    ShowError(QStringLiteral("Broken."));
    EXPECT_EQ(scripted->texts(),
              QStringList({QStringLiteral("First?"), QStringLiteral("Second?"), QStringLiteral("Third?"),
                           QStringLiteral("Fourth?"), QStringLiteral("Broken.")}));
    EXPECT_EQ(scripted->records().back().request.kind, PromptKind::Error);
}

TEST(PromptService, TextAnswersAndCancel)
{
    ScopedScriptedPrompts scripted;
    scripted->queueText(QStringLiteral("secret"));
    // The second argument makes this entry a cancelled prompt; left out, as in the line above, the
    // entry counts as accepted.
    scripted->queueText(QString(), false);
    QString value;
    EXPECT_TRUE(prompts().askText({QString(), QStringLiteral("Password:"), QString(), true}, value));
    EXPECT_EQ(value, QStringLiteral("secret"));
    // Starts with a value that differs from both queued texts, so an assignment made in spite of
    // the cancel would show.
    QString untouched = QStringLiteral("keep");
    EXPECT_FALSE(prompts().askText({QString(), QStringLiteral("Password:"), QString(), true}, untouched));
    EXPECT_EQ(untouched, QStringLiteral("keep"));
    // A cancelled prompt is recorded too, hence two. This is an ASSERT because the next line
    // indexes the records.
    ASSERT_EQ(scripted->textRecords().size(), 2u);
    EXPECT_TRUE(scripted->textRecords()[0].request.password);
}

// A question asked while the splash is up (the start-up password, its error)
// opens with the splash out of the way, and the splash comes back after.
TEST(MessageBoxPrompts, SplashStepsAsideWhileAQuestionIsOpen)
{
    auto* splash = new TFormSplash();
    splash->show();
    QApplication::processEvents();
    ASSERT_TRUE(splash->isVisible());
    MessageBoxPromptService service;
    struct Seen {
        int boxes = 0;
        bool splashVisible = true;
    } seen;
    // Answers whichever dialog is modal at the moment and tells whether there was one. The message
    // box has to be tried first: QMessageBox is itself a QDialog, so with the branches swapped it
    // would be rejected instead of getting its OK click.
    auto answerOpenDialog = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return false;
        ++seen.boxes;
        seen.splashVisible = seen.splashVisible && FormSplash && FormSplash->isVisible();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->button(QMessageBox::Ok)->click();
        else if (auto* input = qobject_cast<QDialog*>(modal))
            input->reject();
        return true;
    };
    // Repeats, because two dialogs open one after the other here. A tick that finds no modal
    // window does nothing, and the next one tries again.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { answerOpenDialog(); });
    poll.start(20);

    PromptRequest r;
    r.kind = PromptKind::Error;
    r.text = QStringLiteral("Wrong password.");
    r.buttons = PromptOk;
    EXPECT_EQ(service.ask(r).button, PromptOk);
    TextRequest t;
    t.caption = QStringLiteral("Password");
    t.prompt = QStringLiteral("Enter password");
    t.password = true;
    QString text;
    // reject() ends the input dialog as Cancel does, so askText returns false.
    EXPECT_FALSE(service.askText(t, text));
    poll.stop();
    // One message box and one input dialog. A dialog that stayed open after its answer would be
    // counted again at the next tick.
    EXPECT_EQ(seen.boxes, 2);
    EXPECT_FALSE(seen.splashVisible);
    EXPECT_TRUE(splash->isVisible());
    splash->close();
    QApplication::processEvents();
}

// A question offered with OK and Cancel reads Yes and No and still answers
// OK or Cancel; other requests keep their buttons.
TEST(MessageBoxPrompts, QuestionsWithOkAndCancelShowYesAndNo)
{
    // The wording decides as well as the buttons. The second row counts as a question although its
    // mark stands in the middle of the text, the third has OK and Cancel but asks nothing, and the
    // last two ask something but lack the OK and Cancel pair.
    const struct {
        PromptButtons buttons;
        const char* text;
        bool yesNo;
    } cases[] = {
        {PromptOk | PromptCancel, "Add all displayed properties to the Main selection?", true},
        {PromptOk | PromptCancel, "Check and repair the database? It is strongly recommended to backup.", true},
        {PromptOk | PromptCancel, "The selection will be cleared.", false},
        {PromptYes | PromptNo, "Delete it?", false},
        {PromptOk, "Done?", false},
    };
    for (const auto& c : cases) {
        PromptRequest request;
        request.kind = PromptKind::Confirmation;
        request.text = QString::fromLatin1(c.text);
        request.buttons = c.buttons;
        EXPECT_EQ(ShowsYesAndNo(request), c.yesNo) << c.text;
    }

    MessageBoxPromptService service;
    PromptRequest addAll;
    addAll.kind = PromptKind::Confirmation;
    addAll.text = QStringLiteral("Add all?");
    addAll.buttons = PromptOk | PromptCancel;
    addAll.defaultButton = PromptOk;
    // One round for each button. The ampersand marks the keyboard shortcut and is part of what
    // text() returns, so the labels are compared with it.
    for (const char* click : {"&Yes", "&No"}) {
        QStringList seen;
        // A zero delay only queues the callback. It runs once ask has opened the box and entered
        // its event loop, so it must be set up before that call.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // The labels are all collected before the click, which closes the box.
            for (QAbstractButton* b : box->buttons())
                seen << b->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QLatin1String(click))
                    b->click();
        });
        const PromptAnswer answer = service.ask(addAll);
        // The order of buttons in a box depends on the platform's style, so the labels are sorted
        // before they are compared: "&No" comes before "&Yes".
        seen.sort();
        EXPECT_EQ(seen, (QStringList{QStringLiteral("&No"), QStringLiteral("&Yes")}));
        // Only the labels differ from the request: Yes comes back as PromptOk and No as
        // PromptCancel, so a caller can go on comparing with the buttons it asked for.
        EXPECT_EQ(answer.button, QLatin1String(click) == QLatin1String("&Yes") ? PromptOk : PromptCancel);
    }
}

// A question or error shown during long work opens above the progress window,
// which stays on top of the program's windows: the box belongs to it and stays
// on top too. Without such a window the box is an ordinary one.
TEST(MessageBoxPrompts, AQuestionDuringLongWorkOpensAboveItsProgressWindow)
{
    MessageBoxPromptService service;
    for (const bool longWork : {true, false}) {
        SCOPED_TRACE(longWork);
        QDialog progress(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
        progress.setWindowTitle(QStringLiteral("Restore Progress"));
        // In the second round the same window exists but is not shown, so existing alone must not
        // make it the owner.
        if (longWork)
            progress.show();
        QApplication::processEvents();
        // A marker that is neither null nor a real widget, so a callback that found no box is not
        // mistaken for a box without a parent. It is compared, never dereferenced.
        QWidget* owner = reinterpret_cast<QWidget*>(1);
        bool onTop = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Parent and flags are read before the click, while the box is sure to be there.
            owner = box->parentWidget();
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->button(QMessageBox::Ok)->click();
        });
        PromptRequest r;
        r.kind = PromptKind::Confirmation;
        r.text = QStringLiteral("You have selected to restore the \"Web Publish Categories\" file. Select where you want to save it.");
        r.buttons = PromptOk | PromptCancel;
        service.ask(r);
        if (longWork) {
            EXPECT_EQ(owner, &progress);
            EXPECT_TRUE(onTop);
            // Asked after the box has closed, with the progress window still visible,
            // PromptOwnerWindow gives the same window that the box had as its parent.
            EXPECT_EQ(PromptOwnerWindow(), &progress);
        } else {
            EXPECT_NE(owner, &progress);
            EXPECT_FALSE(onTop);
        }
    }
}

// An input dialog is wide enough for its whole title (a window manager cuts a
// longer one) and for a typed value; its OK button takes Enter.
TEST(MessageBoxPrompts, InputDialogsAreWideEnoughForTheirTitles)
{
    MessageBoxPromptService service;
    const QStringList captions = {QStringLiteral("Add location - Vorn Property Ruror 6.0.3"), QStringLiteral("ID"),
                                  QStringLiteral("Change the property's ID - Vorn Property Ruror 6.0.3")};
    for (const QString& caption : captions) {
        // If the callback finds no input dialog, both widths stay 0 and the check below fails, as
        // 0 is not greater than 60.
        int width = 0;
        int titleWidth = 0;
        QString defaultText;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            width = dialog->width();
            // The window manager draws the title, so its width is estimated by measuring the
            // caption in a bold copy of the dialog's font.
            QFont bold = dialog->font();
            bold.setBold(true);
            titleWidth = QFontMetrics(bold).horizontalAdvance(caption);
            // Enter presses the default button. Its shortcut mark is taken out, so "&OK" and "OK"
            // compare alike.
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->isDefault())
                    defaultText = b->text().remove(QLatin1Char('&'));
            dialog->reject();
        });
        TextRequest t;
        t.caption = caption;
        t.prompt = QStringLiteral("Name:");
        QString text;
        EXPECT_FALSE(service.askText(t, text));
        // The margin is strict: a title 300 pixels wide needs a dialog of at least 361.
        EXPECT_GT(width, titleWidth + 60) << caption.toStdString();
        EXPECT_EQ(defaultText, QStringLiteral("OK"));
    }
}
