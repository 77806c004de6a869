// An office's day on screen: where windows open, and a data location that
// several users of one group share.
#include "ProgramFixture.h"

#include "DataLocation.h"
#include "DtaMod.h"
#include "FrmContactDetails.h"
#include "FrmContacts.h"
#include "DtaModuleEnquiries.h"
#include "FrmEnquiries.h"
#include "FrmNewEquiryWizard.h"
#include "FrmMain.h"
#include "FrmOptionDialogs.h"
#include "Globals.h"
#include "PromptService.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <sys/stat.h>

namespace {

// The process's umask while a case runs, as the user's login shell sets it.
struct ScopedUmask {
    mode_t previous;
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
};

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

TEST_F(OfficeScreens, NewContactTakesTypingInItsNameBoxesInTheOrderTheyRead)
{
    FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormContacts && FormContacts->isVisible(); }));
    QAction* create = FormContacts->command(QStringLiteral("Create"));
    ASSERT_TRUE(create && create->isEnabled());
    QStringList focused;
    QString typedFirst;
    {
        ModalAnswerer answerer;
        answerer.accepting = false;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* details = qobject_cast<TFormContactDetails*>(modal);
            if (!details)
                return false;
            // What a user types first, then Tab after Tab.
            const auto name = [details] {
                QWidget* w = details->focusWidget();
                while (w && w->objectName().isEmpty() && w->parentWidget() != details)
                    w = w->parentWidget();
                return w ? w->objectName() : QString();
            };
            focused << name();
            if (auto* edit = qobject_cast<QLineEdit*>(details->focusWidget())) {
                QTest::keyClicks(edit, QStringLiteral("Anna"));
                if (auto* first = details->findChild<QLineEdit*>(QStringLiteral("FirstName")))
                    typedFirst = first->text();
            }
            for (int i = 0; i < 6; ++i) {
                QTest::keyClick(details->focusWidget(), Qt::Key_Tab);
                focused << name();
            }
            return false;   // cancelled
        };
        create->trigger();
        ASSERT_TRUE(waitFor([&] { return !focused.isEmpty() && !QApplication::activeModalWidget(); }));
    }
    EXPECT_EQ(typedFirst, QStringLiteral("Anna")) << "typing went to " << focused.value(0).toStdString();
    EXPECT_EQ(focused.join(QStringLiteral(" > ")).toStdString(),
              "FirstName > Title > LastName > MiddleName > Name > DearName > IsVendor");
}

TEST_F(OfficeScreens, NewEnquiryWizardTakesEnterAsNextAndEscAsCancel)
{
    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    FormEnquiries->action(QStringLiteral("ActionEnquiryCreate"))->trigger();
    QPointer<TFormNewEnquiryWizard> wizard = dynamic_cast<TFormNewEnquiryWizard*>(DataModuleEnquiries->FormEnquiryWizard);
    ASSERT_TRUE(wizard && wizard->isVisible());
    wizard->addDisplayedNo()->click();
    ASSERT_EQ(wizard->step(), 1);

    // Enter on a choice goes on, as a dialog's default button would.
    QTest::keyClick(wizard->addDisplayedNo(), Qt::Key_Return);
    EXPECT_EQ(wizard->step(), 2) << "Enter did not press Next";
    QTest::keyClick(wizard->hotlist(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(wizard->step(), 3) << "the keypad's Enter did not press Next";
    // Enter on a focused button presses that button, not Next.
    wizard->backButton()->setFocus();
    QTest::keyClick(wizard->backButton(), Qt::Key_Return);
    EXPECT_EQ(wizard->step(), 2) << "Enter on Back did not go back";
    // Esc leaves the wizard without an enquiry.
    const qint64 before = count(QStringLiteral("SELECT COUNT(*) FROM Enquiries"));
    QTest::keyClick(wizard.data(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !wizard || !wizard->isVisible(); }, 5000)) << "Esc left the wizard open";
    EXPECT_FALSE(DataModuleEnquiries->FormEnquiryWizard);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries")), before);
}

TEST_F(OfficeScreens, ADialogOpenedWhileTheWizardIsUpShowsAboveIt)
{
    // The wizard stays on top so that properties can be added from the main
    // window meanwhile; it says agents are made in Agency Details.
    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    FormEnquiries->action(QStringLiteral("ActionEnquiryCreate"))->trigger();
    QPointer<TFormNewEnquiryWizard> wizard = dynamic_cast<TFormNewEnquiryWizard*>(DataModuleEnquiries->FormEnquiryWizard);
    ASSERT_TRUE(wizard && wizard->isVisible());
    ASSERT_TRUE(wizard->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    QAction* agency = MenuAction(FormMain, QStringLiteral("Administration/Agency Details..."));
    ASSERT_TRUE(agency && agency->isEnabled());
    QString shown;
    bool above = false;
    {
        ModalAnswerer answerer;
        answerer.accepting = false;
        answerer.answer = [&](QWidget* modal, bool) {
            shown = WindowName(modal);
            above = modal->windowHandle() && modal->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
            return false;
        };
        agency->trigger();
        ASSERT_TRUE(waitFor([&] { return !shown.isEmpty() && !QApplication::activeModalWidget(); }));
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("Agency Details"))) << shown.toStdString();
    EXPECT_TRUE(above) << "Agency Details opened beneath the wizard, where it cannot be seen or closed";
    wizard->close();
}

TEST_F(OfficeScreens, ContactNameBoxesStayReadableAtTheSmallestContactDetails)
{
    FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormContacts && FormContacts->isVisible(); }));
    QAction* create = FormContacts->command(QStringLiteral("Create"));
    ASSERT_TRUE(create && create->isEnabled());
    QStringList cramped;
    bool seen = false;
    {
        ModalAnswerer answerer;
        answerer.accepting = false;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* details = qobject_cast<TFormContactDetails*>(modal);
            if (!details)
                return false;
            seen = true;
            // Made as small as the window lets a user make it.
            details->resize(details->minimumSize());
            QCoreApplication::processEvents();
            const int letter = details->fontMetrics().averageCharWidth();
            const struct {
                const char* name;
                int letters;
            } boxes[] = {{"FirstName", 12}, {"LastName", 12}, {"MiddleName", 6}, {"Title", 6}};
            for (const auto& box : boxes) {
                auto* w = details->findChild<QWidget*>(QString::fromLatin1(box.name));
                if (!w || w->width() < letter * box.letters)
                    cramped << QStringLiteral("%1 %2 px").arg(QString::fromLatin1(box.name)).arg(w ? w->width() : -1);
            }
            return false;
        };
        create->trigger();
        ASSERT_TRUE(waitFor([&] { return seen && !QApplication::activeModalWidget(); }));
    }
    EXPECT_TRUE(cramped.isEmpty()) << cramped.join(QStringLiteral(", ")).toStdString();
}

// A data location moved into a folder that a group of users shares (setgid,
// umask 002): every file the program makes there is writable by the group, so
// the other users' copies can open the database and change templates.
struct SharedFolderCase {
    const char* name;
    bool copyData;   // the folder is empty and the current data are copied; else it is a new location
};

class OfficeSharedFolder : public OfficeScreens, public ::testing::WithParamInterface<SharedFolderCase> {};

TEST_P(OfficeSharedFolder, EveryFileMadeThereIsWritableByTheGroup)
{
    const SharedFolderCase& c = GetParam();
    ScopedUmask mask(002);
    const QString shared = TestEnv::makeTempDir() + QStringLiteral("/agency share");
    ASSERT_TRUE(QDir().mkpath(shared));
    if (!c.copyData) {
        // A new location: its folders made by hand, empty.
        ASSERT_TRUE(QDir().mkpath(shared + QStringLiteral("/Data")));
        ASSERT_TRUE(QDir().mkpath(shared + QStringLiteral("/Print Templates")));
    }
    auto& services = dataLocationServices();
    const auto restart = services.restartApplication;
    bool restarted = false;
    services.restartApplication = [&] { restarted = true; };
    struct Restore {
        DataLocationServices& services;
        std::function<void()> restart;
        ~Restore() { services.restartApplication = restart; }
    } restoreRestart{services, restart};

    QAction* command = MenuAction(FormMain, QStringLiteral("Administration/Vorn Data Location..."));
    ASSERT_TRUE(command && command->isEnabled());
    bool filled = false;
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* wizard = qobject_cast<TFormDataLocationWizard*>(modal);
            if (!wizard)
                return false;
            wizard->RBSharedDB->click();
            wizard->EditVornDataFolder->setText(shared);
            filled = true;
            wizard->ButtonOK->click();
            return true;
        };
        prompts->accepting = true;   // Yes: copy the data there
        command->trigger();
        ASSERT_TRUE(waitFor([&] { return restarted && !QApplication::activeModalWidget(); }));
    }
    ASSERT_TRUE(filled);
    ASSERT_TRUE(DataMod->Connected()) << DataMod->LastConnectError.toStdString();
    ASSERT_EQ(QDir::cleanPath(DataMod->dataLocation()), QDir::cleanPath(shared));
    // The database is in use there, as the other users' copies will use it.
    DataMod->ExecSQL(QStringLiteral("UPDATE Agency SET AgencyName = :Name"),
                     {{QStringLiteral("Name"), QStringLiteral("Harbour & Hill, shared")}});

    QStringList files = {shared + QStringLiteral("/Data/properties.sqlite")};
    // A new location gets its users database at the start that follows.
    if (c.copyData)
        files << shared + QStringLiteral("/Application Data/users.sqlite");
    QDirIterator templates(shared + QStringLiteral("/Print Templates"), QDir::Files, QDirIterator::Subdirectories);
    int templateCount = 0;
    while (templates.hasNext()) {
        files << templates.next();
        ++templateCount;
    }
    if (c.copyData) {
        EXPECT_GT(templateCount, 0) << "the templates were not copied";
    }
    QStringList notForTheGroup;
    for (const QString& file : std::as_const(files)) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
        if ((st.st_mode & S_IWGRP) == 0)
            notForTheGroup << QStringLiteral("%1 %2").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')).arg(file.mid(shared.size()));
    }
    EXPECT_TRUE(notForTheGroup.isEmpty()) << notForTheGroup.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, OfficeSharedFolder,
                         ::testing::Values(SharedFolderCase{"CurrentDataCopied", true},
                                           SharedFolderCase{"NewLocation", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
