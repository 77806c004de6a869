// The publish location edited in the web publisher of two running copies:
// closing one publisher does not put back what the other copy saved.
#include "ProgramFixture.h"

#include "FrmMain.h"
#include "FrmPublishSettings.h"
#include "FrmWeb.h"
#include "Globals.h"
#include "IniFile.h"
#include "Publish.h"
#include "TestChild.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>

namespace {

// The other copy: this test binary again, running only OtherPublishLocationCopy.SavesItsLocation.
const char* const OtherSettings = "VORN_TEST_OTHER_LOCATION_SETTINGS";
// The machine's web server settings file, which both copies of one user share
// (each test process has data folders of its own).
const char* const OtherServerIni = "VORN_TEST_OTHER_LOCATION_INI";

QString S(const char* text) { return QString::fromUtf8(text); }

// Tools > Web Publisher..., as the user opens it.
bool openPublisher()
{
    QAction* publisher = MenuAction(FormMain, S("Tools/Web Publisher..."));
    if (!publisher || !publisher->isEnabled())
        return false;
    ModalAnswerer answerer;
    publisher->trigger();
    QCoreApplication::processEvents();
    return FormWeb && FormWeb->isVisible();
}

// The publisher's Publish Location dialog with edit made in it, and OK.
void editLocation(const std::function<void(TFormPublishLocation&)>& edit)
{
    ModalAnswerer answerer;
    answerer.answer = [&](QWidget* modal, bool) {
        auto* dialog = qobject_cast<TFormPublishLocation*>(modal);
        if (!dialog)
            return false;
        edit(*dialog);
        return false;   // OK pressed as the user presses it
    };
    EXPECT_TRUE(EditPublishLocation(FormWeb));
}

std::string stored(const char* key)
{
    return IniFile(WebServerIniFileName).readRaw(S("Publish"), S(key)).toStdString();
}

struct PublishLocationCopies : ProgramFixture {};

} // namespace

// The other copy: the program on the parent's data location opens its web
// publisher, moves the site to another remote folder, and closes.
TEST(OtherPublishLocationCopy, SavesItsLocation)
{
    RunAsOtherCopy(OtherSettings, {}, [](AnsweringPrompts&) {
        WebServerIniFileName = qEnvironmentVariable(OtherServerIni);
        ASSERT_TRUE(openPublisher());
        editLocation([](TFormPublishLocation& d) { d.EditRemoteFolder->setText(S("/harbour/site")); });
        FormWeb->close();
        QCoreApplication::processEvents();
    });
}

// Both publishers are open; this copy changes the site's address, the other
// copy its remote folder and closes first. When this copy's publisher closes,
// the file holds both changes, and this copy goes on with the other's folder.
// A publisher closed without a change puts nothing back.
TEST_F(PublishLocationCopies, ClosingAPublisherKeepsWhatTheOtherCopySaved)
{
    ASSERT_TRUE(openPublisher());
    const std::string host = stored("FTPServer");
    ASSERT_FALSE(host.empty());
    ASSERT_NE(stored("RemoteFolder"), "/harbour/site");
    editLocation([](TFormPublishLocation& d) { d.EditURL->setText(S("https://harbour.example/")); });

    const TestChild::Result other = TestChild::run({.test = S("OtherPublishLocationCopy.SavesItsLocation"),
                                                    .environment = {{OtherSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                                    {OtherServerIni, WebServerIniFileName}},
                                                    .timeoutMs = 120000});
    ASSERT_TRUE(other.ended && other.exitCode == 0 && other.passedOne()) << other.report();
    ASSERT_EQ(stored("RemoteFolder"), "/harbour/site") << "the other copy did not save its location here";

    prompts->clear();
    FormWeb->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(stored("RemoteFolder"), "/harbour/site");
    EXPECT_EQ(stored("URL"), "https://harbour.example/");
    EXPECT_EQ(stored("FTPServer"), host);
    EXPECT_EQ(RemoteFolder.toStdString(), "/harbour/site") << "this copy goes on with the folder it put back";

    // Changed in the file by the other copy while this publisher is open again, unchanged here.
    ASSERT_TRUE(openPublisher());
    {
        IniFile ini(WebServerIniFileName);
        ini.writeString(S("Publish"), S("RemoteFolder"), S("/harbour/new"));
        ini.save(WebServerIniFileName);
    }
    FormWeb->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(stored("RemoteFolder"), "/harbour/new");
    EXPECT_EQ(stored("URL"), "https://harbour.example/");
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
}
