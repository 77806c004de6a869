// What the program writes to the user's settings file as it quits: nothing
// when no option, window place or grid layout changed since it started, and
// one write that holds every change when some did.
#include "ProgramFixture.h"

#include "DataGrid.h"
#include "FrmContacts.h"
#include "FrmEnquiries.h"
#include "FrmMain.h"
#include "FrmPropertiesGridView.h"
#include "Globals.h"
#include "GridLayouts.h"
#include "SettingsStore.h"
#include "Startup.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QSettings>
#include <QTableView>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Failures show the widths by field.
void PrintTo(const GridLayout& layout, std::ostream* os)
{
    for (const GridColumnLayout& c : layout.columns)
        *os << c.field.toStdString() << '=' << c.width << ' ';
}

namespace {

// The other copy: this test binary again, running only
// SettingsAtQuitCopy.WidensEverySavedGridAndQuits on the settings of this folder.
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
    // A first run whose user changed every saved grid: each layout is stored.
    void quitHavingChangedEveryGrid();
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

// The other grids whose layout the user's settings keep, each in its window.
struct SavedGrid {
    QString key;
    QString action;   // of the main window, opening the grid's window
    DataGrid* (*grid)();
    int otherCopyWidening;
};
const SavedGrid SavedGrids[] = {
    {QStringLiteral("Grids/Contacts"), QStringLiteral("ActionViewContacts"),
     [] { return FormContacts ? FormContacts->grid() : nullptr; }, 31},
    {QStringLiteral("Grids/Enquiries"), QStringLiteral("ActionViewEnquiries"),
     [] { return FormEnquiries ? FormEnquiries->tvEnquiries : static_cast<DataGrid*>(nullptr); }, 37},
    {QStringLiteral("Grids/Hotlist"), QStringLiteral("ActionViewEnquiries"),
     [] { return FormEnquiries ? FormEnquiries->tvHotlist : static_cast<DataGrid*>(nullptr); }, 43},
};

void openSavedGrids()
{
    for (const SavedGrid& g : SavedGrids) {
        if (g.grid())
            continue;
        FormMain->action(g.action)->trigger();
        ASSERT_TRUE(ProgramFixture::waitFor([&] { return g.grid() && g.grid()->isVisible(); })) << g.key.toStdString();
    }
    QCoreApplication::processEvents();
}

// Widens the first column the grid shows, as a user drags its edge.
void widenFirstColumn(DataGrid* grid, int by)
{
    ASSERT_TRUE(grid);
    QHeaderView* header = grid->view()->horizontalHeader();
    const int section = header->logicalIndex(0);
    ASSERT_GE(section, 0);
    header->resizeSection(section, header->sectionSize(section) + by);
    QCoreApplication::processEvents();
}

GridLayout storedLayout(const QString& key)
{
    QSettings file(UserSettingsFileName(), QSettings::IniFormat);
    return ReadGridLayoutSettings(file, key);
}

void SettingsAtQuit::quitHavingChangedEveryGrid()
{
    widenCaptionColumn(3);
    openSavedGrids();
    ASSERT_FALSE(HasFatalFailure());
    for (const SavedGrid& g : SavedGrids)
        widenFirstColumn(g.grid(), 3);
    quit();
    ASSERT_FALSE(storedLayout(QStringLiteral("Grids/Properties")).columns.isEmpty());
    for (const SavedGrid& g : SavedGrids)
        ASSERT_FALSE(storedLayout(g.key).columns.isEmpty()) << g.key.toStdString();
}

} // namespace

// Started, quit with every saved grid changed, started again on what the
// first run saved, its grid windows opened, and quit again without a change:
// the second quit neither rewrites nor touches the file.
TEST_F(SettingsAtQuit, NothingChangedLeavesTheFileAsItWas)
{
    quitHavingChangedEveryGrid();
    ASSERT_FALSE(HasFatalFailure());
    startAgain();
    ASSERT_FALSE(HasFatalFailure());
    openSavedGrids();
    ASSERT_FALSE(HasFatalFailure());
    const FileState before = settingsFileState();
    ASSERT_FALSE(before.content.isEmpty());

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
    quitHavingChangedEveryGrid();
    ASSERT_FALSE(HasFatalFailure());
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

// The other copy on the same user's settings: the user widens a column of
// every saved grid and quits that copy.
TEST(SettingsAtQuitCopy, WidensEverySavedGridAndQuits)
{
    const QByteArray config = qgetenv(SharedConfig);
    if (config.isEmpty())
        GTEST_SKIP() << "runs as the copy that SettingsAtQuit.NoUnchangedGridLayoutIsPutBack starts";
    qputenv("XDG_CONFIG_HOME", config);
    auto previous = setPromptService(std::make_unique<AnsweringPrompts>());
    {
        ProgramSession session(*qApp);
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(FormMain);
        FormMain->show();
        QCoreApplication::processEvents();
        widenCaptionColumn(OtherCopyWidening);
        openSavedGrids();
        for (const SavedGrid& g : SavedGrids)
            widenFirstColumn(g.grid(), g.otherCopyWidening);
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
    }
    setPromptService(std::move(previous));
}

// Every saved grid (properties, contacts, enquiries, hotlist), with and
// without a layout stored by an earlier run: while this copy shows them, the
// other copy widens a column of each and quits. This copy's user changed only
// the hotlist grid: its quit stores that one and leaves the other copy's
// layouts of the rest as they are.
TEST_F(SettingsAtQuit, NoUnchangedGridLayoutIsPutBack)
{
    const QString properties = QStringLiteral("Grids/Properties");
    for (const bool storedBefore : {false, true}) {
        SCOPED_TRACE(storedBefore ? "layouts stored by an earlier run" : "no layout stored yet");
        if (storedBefore) {
            quitHavingChangedEveryGrid();
            ASSERT_FALSE(HasFatalFailure());
            startAgain();
            ASSERT_FALSE(HasFatalFailure());
        }
        QStringList unchanged {properties};
        for (const SavedGrid& g : SavedGrids)
            unchanged << g.key;
        const QString changed = unchanged.takeLast();
        ASSERT_EQ(changed, QStringLiteral("Grids/Hotlist"));
        for (const QString& key : std::as_const(unchanged) + QStringList {changed})
            ASSERT_EQ(storedLayout(key).columns.isEmpty(), !storedBefore) << key.toStdString();
        openSavedGrids();
        ASSERT_FALSE(HasFatalFailure());
        QHash<QString, GridLayout> before;
        for (const QString& key : std::as_const(unchanged) + QStringList {changed})
            before[key] = storedLayout(key);

        const TestChild::Result other = TestChild::run({.test = QStringLiteral("SettingsAtQuitCopy.WidensEverySavedGridAndQuits"),
                                                        .environment = {{SharedConfig, qEnvironmentVariable("XDG_CONFIG_HOME")}},
                                                        .timeoutMs = 120000});
        ASSERT_TRUE(other.ended);
        ASSERT_EQ(other.exitCode, 0) << other.report();
        ASSERT_TRUE(other.passedOne()) << other.report();
        QHash<QString, GridLayout> otherCopys;
        for (const QString& key : std::as_const(unchanged) + QStringList {changed}) {
            otherCopys[key] = storedLayout(key);
            ASSERT_FALSE(otherCopys[key].columns.isEmpty()) << key.toStdString();
            ASSERT_NE(otherCopys[key], before[key]) << key.toStdString();
        }

        DataGrid* hotlist = SavedGrids[2].grid();
        widenFirstColumn(hotlist, 5);
        const GridLayout ownHotlist = hotlist->layout();
        ASSERT_NE(ownHotlist, otherCopys[changed]);
        quit();

        for (const QString& key : std::as_const(unchanged))
            EXPECT_EQ(storedLayout(key), otherCopys[key]) << "this copy put its unchanged layout back: " << key.toStdString();
        EXPECT_EQ(storedLayout(changed), ownHotlist) << "the layout this copy's user changed was not stored";
        if (!storedBefore)
            startAgain();
    }
}
