// What the program writes to the user's settings file as it quits: nothing
// when no option, window place or grid layout changed since it started, and
// one write that holds every change when some did.
#include "ProgramFixture.h"

#include "FrmMain.h"
#include "FrmPropertiesGridView.h"
#include "Globals.h"
#include "SettingsStore.h"
#include "Startup.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QSettings>
#include <QTableView>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The other copy: this test binary again, running only
// SettingsAtQuitCopy.WidensTheCaptionColumnAndQuits on the settings of this folder.
const char* const SharedConfig = "VORN_TEST_QUIT_SHARED_CONFIG";
const int OtherCopyWidening = 53;

// Counts the writes of the settings file as the kernel sees them: the file
// replaced by a rename (QSettings saves through a temporary file) or its
// content changed in place.
class SettingsFileWrites {
public:
    SettingsFileWrites()
    {
        const QFileInfo file(UserSettingsFileName());
        name_ = QFile::encodeName(file.fileName());
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(file.absolutePath()).constData(), IN_MOVED_TO | IN_MODIFY);
    }
    ~SettingsFileWrites()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool watching() const { return fd_ >= 0; }
    // Renames onto the file, and whether its content was changed in place.
    std::pair<int, bool> count()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && name_ == QByteArray(e->name)) {
                    if (e->mask & IN_MOVED_TO)
                        ++renames_;
                    if (e->mask & IN_MODIFY)
                        modified_ = true;
                }
                at += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
        return {renames_, modified_};
    }

private:
    int fd_ = -1;
    QByteArray name_;
    int renames_ = 0;
    bool modified_ = false;
};

struct FileState {
    QByteArray content;
    ino_t inode = 0;
    timespec modified {};
};

FileState settingsFileState()
{
    FileState state;
    state.content = TestEnv::fileBytes(UserSettingsFileName());
    struct stat st {};
    if (::stat(QFile::encodeName(UserSettingsFileName()).constData(), &st) == 0) {
        state.inode = st.st_ino;
        state.modified = st.st_mtim;
    }
    return state;
}

QVariant stored(const QString& key)
{
    QSettings file(UserSettingsFileName(), QSettings::IniFormat);
    return file.value(key);
}

struct SettingsAtQuit : ProgramFixture {
    // As the user closes the program: the main window, then the rest of the shut-down.
    void quit()
    {
        ModalAnswerer answerer;
        answerer.accepting = false;
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
        session.reset();
    }
    void startAgain()
    {
        prompts->clear();
        session = std::make_unique<ProgramSession>(*qApp);
        ASSERT_TRUE(session->start());
        ASSERT_TRUE(FormMain);
        FormMain->show();
        ASSERT_TRUE(waitFor([] { return FormMain->isVisible(); }));
        QCoreApplication::processEvents();
    }
};

// The properties grid's column that shows field, as the settings name it.
int gridColumn(const QString& field)
{
    QSettings file(UserSettingsFileName(), QSettings::IniFormat);
    const int n = file.beginReadArray(QStringLiteral("Grids/Properties/Columns"));
    for (int i = 0; i < n; ++i) {
        file.setArrayIndex(i);
        if (file.value(QStringLiteral("Field")).toString() == field)
            return i;
    }
    return -1;
}

int captionSection()
{
    return FormPropertiesGridView && FormPropertiesGridView->list()
               ? FormPropertiesGridView->list()->columnIndex(QStringLiteral("Caption"))
               : -1;
}

// Widens the caption column of the properties grid as a user drags its edge.
void widenCaptionColumn(int by)
{
    const int section = captionSection();
    ASSERT_GE(section, 0);
    QHeaderView* header = FormPropertiesGridView->tvProperties->horizontalHeader();
    header->resizeSection(section, header->sectionSize(section) + by);
    QCoreApplication::processEvents();
}

} // namespace

// Started, quit, started again on what the first run saved and quit again
// without a change: the second quit neither rewrites nor touches the file.
TEST_F(SettingsAtQuit, NothingChangedLeavesTheFileAsItWas)
{
    quit();
    startAgain();
    ASSERT_FALSE(HasFatalFailure());
    const FileState before = settingsFileState();
    ASSERT_FALSE(before.content.isEmpty());
    ASSERT_TRUE(before.content.contains("[Grids]")) << "the first quit keeps the grid's layout";

    SettingsFileWrites writes;
    ASSERT_TRUE(writes.watching());
    quit();

    const auto [renames, modified] = writes.count();
    EXPECT_EQ(renames, 0) << "the settings file was written again with nothing changed";
    EXPECT_FALSE(modified);
    const FileState after = settingsFileState();
    EXPECT_EQ(after.content, before.content);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
}

// The user makes the main window smaller and widens the caption column of the
// properties grid, then quits: the file is written once, with both.
TEST_F(SettingsAtQuit, WindowAndGridChangesAreWrittenOnceTogether)
{
    quit();
    startAgain();
    ASSERT_FALSE(HasFatalFailure());
    const int column = gridColumn(QStringLiteral("Caption"));
    ASSERT_GE(column, 0);
    const QString widthKey = QStringLiteral("Grids/Properties/Columns/%1/Width").arg(column + 1);
    const int oldWidth = stored(widthKey).toInt();
    ASSERT_GT(oldWidth, 0);
    ASSERT_GE(captionSection(), 0);
    ASSERT_EQ(FormPropertiesGridView->tvProperties->horizontalHeader()->sectionSize(captionSection()), oldWidth);

    FormMain->showNormal();
    const QSize size(FormMain->width() - 37, FormMain->height() - 23);
    FormMain->resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(FormMain->size(), size);
    widenCaptionColumn(41);
    ASSERT_FALSE(HasFatalFailure());

    SettingsFileWrites writes;
    ASSERT_TRUE(writes.watching());
    quit();

    const auto [renames, modified] = writes.count();
    EXPECT_EQ(renames, 1) << "one write at quit";
    EXPECT_FALSE(modified) << "written through a temporary file";
    EXPECT_EQ(stored(QStringLiteral("Forms/FormMainWidth")).toInt(), size.width());
    EXPECT_EQ(stored(QStringLiteral("Forms/FormMainHeight")).toInt(), size.height());
    EXPECT_EQ(stored(QStringLiteral("Forms/FormMainMaximized")).toInt(), 0);
    EXPECT_EQ(stored(widthKey).toInt(), oldWidth + 41);
}

// The other copy on the same user's settings: the user widens the caption
// column of the properties grid and quits that copy.
TEST(SettingsAtQuitCopy, WidensTheCaptionColumnAndQuits)
{
    const QByteArray config = qgetenv(SharedConfig);
    if (config.isEmpty())
        GTEST_SKIP() << "runs as the copy that SettingsAtQuit.AGridLayoutTheOtherCopySavedIsNotPutBack starts";
    qputenv("XDG_CONFIG_HOME", config);
    auto previous = setPromptService(std::make_unique<AnsweringPrompts>());
    {
        ProgramSession session(*qApp);
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(FormMain);
        FormMain->show();
        QCoreApplication::processEvents();
        widenCaptionColumn(OtherCopyWidening);
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
    }
    setPromptService(std::move(previous));
}

// While this copy runs with its grid as it started, the other copy widens a
// column and quits; this copy's quit does not put its own width back.
TEST_F(SettingsAtQuit, AGridLayoutTheOtherCopySavedIsNotPutBack)
{
    quit();
    startAgain();
    ASSERT_FALSE(HasFatalFailure());
    const int column = gridColumn(QStringLiteral("Caption"));
    ASSERT_GE(column, 0);
    const QString widthKey = QStringLiteral("Grids/Properties/Columns/%1/Width").arg(column + 1);
    const int ownWidth = stored(widthKey).toInt();
    ASSERT_GT(ownWidth, 0);

    const TestChild::Result other = TestChild::run({.test = QStringLiteral("SettingsAtQuitCopy.WidensTheCaptionColumnAndQuits"),
                                                    .environment = {{SharedConfig, qEnvironmentVariable("XDG_CONFIG_HOME")}},
                                                    .timeoutMs = 120000});
    ASSERT_TRUE(other.ended);
    ASSERT_EQ(other.exitCode, 0) << other.report();
    ASSERT_TRUE(other.passedOne()) << other.report();
    ASSERT_EQ(stored(widthKey).toInt(), ownWidth + OtherCopyWidening);

    quit();
    EXPECT_EQ(stored(widthKey).toInt(), ownWidth + OtherCopyWidening) << "this copy put its unchanged layout back";
}
