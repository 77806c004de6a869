// The help layer: context numbers mapped to pages of the help folder, the
// contents page, the maker's pages, and the shipped help pages themselves.
#include "HelpContext.h"
#include "TestEnv.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

namespace {
// ASSERT_TRUE here returns from this helper alone: a failed open marks the test as failed, but the
// calling test carries on. The file is closed when f goes out of scope, so the bytes are on disk
// before the caller reads them.
void writeFile(const QString& file, const QByteArray& bytes)
{
    // QFile::open makes no folders, so the parent has to exist first; mkpath also succeeds when it
    // is already there.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Puts a recorder in place of the function held by helpBrowser(), so the tests see which URLs
// would be opened without starting a browser. That function outlives a single test, hence the
// saved copy that TearDown puts back.
struct Help : ::testing::Test {
    QList<QUrl> opened;
    std::function<bool(const QUrl&)> saved;
    void SetUp() override
    {
        saved = helpBrowser();
        // The lambda holds a pointer to this fixture and must not stay installed after the fixture
        // is gone. Returning true reports a successful opening to the caller.
        helpBrowser() = [this](const QUrl& url) {
            opened << url;
            return true;
        };
    }
    void TearDown() override { helpBrowser() = saved; }
};
} // namespace

TEST_F(Help, ContextsFindTheirPagesAndNothingOutsideTheFolder)
{
    const QString dir = TestEnv::makeTempDir() + QStringLiteral("/Help");
    writeFile(dir + QStringLiteral("/index.html"), "<p>contents</p>");
    writeFile(dir + QStringLiteral("/print.html"), "<p>print</p>");
    // This page really exists one level above the help folder, so context 2100 falls back to the
    // index because of where its page lies, not because it is missing.
    writeFile(dir + QStringLiteral("/../secret.html"), "<p>secret</p>");
    writeFile(dir + QStringLiteral("/CSHelp.txt"), "; comment\n"
                                                    "1900 = print.html\n"
                                                    "2000=missing.html\n"
                                                    "2100=../secret.html\n"
                                                    "2200=/etc/passwd\n"
                                                    "bad line\n"
                                                    "=print.html\n");
    const QString index = dir + QStringLiteral("/index.html");
    // Only 1900 names a usable page. 0 and 77 have no line of their own; 0 is also what toInt()
    // gives for an empty or non-numeric key, so it shows that "=print.html" is not taken as
    // context 0.
    const struct {
        int context;
        QString page;
    } cases[] = {
        {1900, dir + QStringLiteral("/print.html")},
        {2000, index}, {2100, index}, {2200, index}, {0, index}, {77, index},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpPageForContext(dir, c.context), c.page) << c.context;

    // The handler refers to the local dir, so it is cleared again before the test ends. The last
    // context is still 1900 after that.
    SetHelpContextHandler([&](int context) { OpenHelpContext(dir, context); });
    ShowHelpContext(1900);
    SetHelpContextHandler({});
    EXPECT_EQ(LastHelpContext(), 1900);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(dir + QStringLiteral("/print.html")));
    // Without a help folder nothing opens.
    OpenHelpContext(dir + QStringLiteral("/nowhere"), 1900);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(Help, ContentsAndTheMakersPages)
{
    // The temporary folder gets no Help folder, so this path cannot exist.
    const QString missing = TestEnv::makeTempDir() + QStringLiteral("/Help/index.html");
    try {
        OpenHelpContents(missing);
        // Reached only when no exception was thrown.
        ADD_FAILURE() << "a missing help file opened";
    } catch (const VornException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Help file ") + missing + QStringLiteral(" not be found."));
    }
    // The exception has to come before the browser function is called.
    EXPECT_TRUE(opened.isEmpty());
    const QString shipped = TestEnv::systemDir() + QStringLiteral("/Help/index.html");
    OpenHelpContents(shipped);
    EXPECT_TRUE(OpenProductWebsite());
    EXPECT_TRUE(OpenOnlineForum());
    // Must be an ASSERT, since the lines below index up to the third entry.
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QFileInfo(shipped).absoluteFilePath()));
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("https"));
    // The two addresses need only differ, so either can change without touching this test.
    EXPECT_NE(opened[1], opened[2]);
}

// Every page the shipped map names exists, and every link of every page
// leads to a page that exists.
TEST_F(Help, ShippedPagesAndTheirLinksResolve)
{
    const QDir help(TestEnv::systemDir() + QStringLiteral("/Help"));
    ASSERT_TRUE(help.exists(QStringLiteral("index.html")));
    QFile map(help.filePath(QStringLiteral("CSHelp.txt")));
    ASSERT_TRUE(map.open(QIODevice::ReadOnly));
    int mapped = 0;
    for (const QString& line : QString::fromUtf8(map.readAll()).split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith(';'))
            continue;
        ++mapped;
        // Everything after the first '=' is the page: "1900 = print.html" gives "print.html" once
        // trimmed. toInt() below ignores the blank left after the number.
        const QString page = line.section('=', 1).trimmed();
        EXPECT_TRUE(help.exists(page)) << page.toStdString();
        EXPECT_EQ(HelpPageForContext(help.path(), line.section('=', 0, 0).toInt()), help.filePath(page));
    }
    // Keeps the test from passing on a map whose lines were all skipped.
    EXPECT_GE(mapped, 5);
    const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"#:]+)\""));
    for (const QString& page : help.entryList({QStringLiteral("*.html")})) {
        QFile f(help.filePath(page));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(html.contains(QStringLiteral("<title>"))) << page.toStdString();
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(help.exists(target)) << page.toStdString() << " -> " << target.toStdString();
        }
    }
}
