// Saving a web categories file over an earlier one: the name always holds a
// whole file (the old one until the new one takes its place in one step), the
// old one goes to the trash, and what killed copies left beside it goes while
// what a running copy is writing stays.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>
#include <sys/inotify.h>
#include <unistd.h>

#include "DtaModWebCategories.h"
#include "QvFileUtils.h"
#include "TestChild.h"
#include "TestEnv.h"
#include "VornException.h"
#include "WebTestSupport.h"

using namespace webtest;

namespace {

const std::vector<CategoryRow> kTree = {
    {"{S}", nullptr, "Sale", 1, "", "sale"},
    {"{H}", "{S}", "Houses", 1, "SELECT PropertyID FROM Properties WHERE PropertyID IN (1, 2)", "houses"},
};

QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/");
}

// What happened to the names in a folder, as the kernel reports it in order.
class FolderEvents {
public:
    explicit FolderEvents(const QString& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                   IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
    {
    }
    ~FolderEvents() { ::close(fd_); }
    bool valid() const { return fd_ >= 0 && watch_ >= 0; }
    // "gone:name" for a name removed or renamed away, "came:name" for one made or renamed in.
    QStringList read()
    {
        QStringList out;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return out;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = e->len ? QFile::decodeName(e->name) : QString();
                out << ((e->mask & (IN_DELETE | IN_MOVED_FROM)) ? QStringLiteral("gone:") : QStringLiteral("came:")) + name;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int fd_;
    int watch_;
};

const char* const LeftoverFolder = "VORN_TEST_SAVE_LEFTOVER_FOLDER";

} // namespace

// The name holds the old file until the new one is renamed over it: no
// moment in between leaves it empty (a copy killed there would lose the file).
// The old file is in the trash afterwards, to be restored where it was.
TEST(CategoriesFileSave, TheNameNeverStandsEmptyAndTheOldFileGoesToTheTrash)
{
    const QString root = TestEnv::makeTempDir();
    TDataModWebCategories module;
    const QString source = root + QStringLiteral("/cats.vca");
    makeCategoriesFile(source, 304, kTree);
    module.OpenWebCategoriesFile(source);
    const QString folder = root + QStringLiteral("/Web Categories");
    const QString saved = folder + QStringLiteral("/Sale & Rent.vca");
    writeFile(saved, "the file as it was");

    module.ExecWebCategoriesSQL(QStringLiteral("UPDATE WebCategories SET Name = :N WHERE ID = :ID"),
                                {{QStringLiteral("N"), QStringLiteral("Houses for sale")}, {QStringLiteral("ID"), QStringLiteral("{H}")}});
    FolderEvents events(folder);
    ASSERT_TRUE(events.valid());
    module.SaveWebCategoriesFile(saved);
    const QStringList happened = events.read();
    EXPECT_FALSE(happened.contains(QStringLiteral("gone:Sale & Rent.vca"))) << happened.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(happened.contains(QStringLiteral("came:Sale & Rent.vca"))) << happened.join(QLatin1Char(' ')).toStdString();

    // The new content under the name, and nothing else left in the folder.
    TDataModWebCategories other;
    other.OpenWebCategoriesFile(saved);
    EXPECT_EQ(other.GetWebCategoriesValue(QStringLiteral("SELECT Name FROM WebCategories WHERE ID = :ID"),
                                          {{QStringLiteral("ID"), QStringLiteral("{H}")}}),
              QStringLiteral("Houses for sale"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Sale & Rent.vca")});

    // The old file in the trash, restorable to where the user had it.
    EXPECT_EQ(readFile(trashFolder() + QStringLiteral("files/Sale & Rent.vca")), QByteArray("the file as it was"));
    const QByteArray info = readFile(trashFolder() + QStringLiteral("info/Sale & Rent.vca.trashinfo"));
    QString restoredTo;
    for (const QByteArray& line : info.split('\n'))
        if (line.startsWith("Path="))
            restoredTo = QUrl::fromPercentEncoding(line.mid(5));
    EXPECT_EQ(restoredTo, saved) << info.toStdString();

    // A second save replaces the new file the same way.
    module.ExecWebCategoriesSQL(QStringLiteral("UPDATE WebCategories SET Name = 'Homes' WHERE ID = '{H}'"));
    module.SaveWebCategoriesFile(saved);
    other.OpenWebCategoriesFile(saved);
    EXPECT_EQ(other.GetWebCategoriesValue(QStringLiteral("SELECT Name FROM WebCategories WHERE ID = '{H}'")),
              QStringLiteral("Homes"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Sale & Rent.vca")});
}

// The other copy: leaves a file being saved and the old file's second name
// beside a file in the folder, says so, and waits to be killed.
TEST(SaveLeftoverChild, LeavesItsFilesAndWaits)
{
    const QString folder = qEnvironmentVariable(LeftoverFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the other copy of CategoriesFileSave.LeftoversOfAKilledCopyGoThoseOfARunningOneStay";
    writeFile(SaveTempFileName(folder + QStringLiteral("/Lettings.vca")), "half a file");
    const QString old = OwnedTempName(folder, QStringLiteral(".vornold"));
    writeFile(old + QStringLiteral("/Lettings.vca"), "second name");
    std::printf("left %s\n", qPrintable(QFileInfo(old).fileName()));
    std::fflush(stdout);
    for (;;)
        ::sleep(1);
}

// A copy that is running keeps its files through the other copies' saves;
// once it is killed, the next save in the folder takes them away. Files of
// the same kind that name another machine are never touched.
TEST(CategoriesFileSave, LeftoversOfAKilledCopyGoThoseOfARunningOneStay)
{
    const QString root = TestEnv::makeTempDir();
    const QString folder = root + QStringLiteral("/Web Categories");
    QDir().mkpath(folder);
    const QString elsewhere = folder + QStringLiteral("/.vornsave-another-machine-1-1");
    writeFile(elsewhere, "written on another machine");

    TestChild::Running other({.test = QStringLiteral("SaveLeftoverChild.LeavesItsFilesAndWaits"),
                              .environment = {{LeftoverFolder, folder}},
                              .timeoutMs = 120000});
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.waitForOutput("left ", 60000)) << other.output().toStdString();
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), 3) << left.join(QLatin1Char(' ')).toStdString();

    TDataModWebCategories module;
    const QString source = root + QStringLiteral("/cats.vca");
    makeCategoriesFile(source, 304, kTree);
    module.OpenWebCategoriesFile(source);
    const QString saved = folder + QStringLiteral("/Lettings.vca");
    module.SaveWebCategoriesFile(saved);
    QStringList expected = left;
    expected << QStringLiteral("Lettings.vca");
    expected.sort();
    QStringList now = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    now.sort();
    EXPECT_EQ(now, expected) << "the running copy's files stay";

    other.kill();
    ASSERT_TRUE(other.finish(30000).ended || !other.running());
    module.SaveWebCategoriesFile(saved);
    now = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    now.sort();
    EXPECT_EQ(now, (QStringList{QStringLiteral(".vornsave-another-machine-1-1"), QStringLiteral("Lettings.vca")}))
        << "the killed copy's files go";
    EXPECT_EQ(readFile(elsewhere), QByteArray("written on another machine"));
}
