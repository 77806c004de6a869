// Two copies of the program on one data location building the agency's web
// site into the one output folder and publishing it to the one server: the
// site on disk and on the server is whole and as one build makes it
// afterwards, whether the copies work at the same moment, one of them is
// killed half-way, or one changes the properties while the other builds.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "FrmMain.h"
#include "FrmProgress.h"
#include "FrmPublish.h"
#include "FrmWeb.h"
#include "Globals.h"
#include "QvEncrypt.h"
#include "Publish.h"
#include "ServerFileList.h"
#include "Startup.h"
#include "TestChild.h"
#include "TestEnv.h"
#include "WebRunState.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <map>

namespace {

// The other copy: this test binary again, running SiteCopyChild.Works with
// the first copy's settings (naming the data location) found in this folder.
const char* const ChildSettings = "VORN_TEST_SITE_COPY_SETTINGS";
// The machine's publish location (webserver.ini), shared by the copies of one machine.
const char* const ChildWebServer = "VORN_TEST_SITE_COPY_WEBSERVER";
// "build" or "publish".
const char* const ChildCommand = "VORN_TEST_SITE_COPY_COMMAND";
// A build: written once the build is half-way, where it then stops until the
// file ChildGo exists (never, for a copy that is to be killed there).
const char* const ChildMarker = "VORN_TEST_SITE_COPY_MARKER";
const char* const ChildGo = "VORN_TEST_SITE_COPY_GO";
// Each warning or error the copy was shown is written as a line starting so.
const QByteArray ChildTold = "other copy was told: ";

using Files = std::map<QString, QByteArray>;

// The files of a site below folder, hidden bookkeeping left out.
Files SiteFiles(const QString& folder)
{
    Files files;
    const QDir root(folder);
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        bool hidden = false;
        for (const QString& part : relative.split(QLatin1Char('/')))
            hidden = hidden || part.startsWith(QLatin1Char('.'));
        if (!hidden)
            files[relative] = TestEnv::fileBytes(path);
    }
    return files;
}

// Where two sites differ, a line each; empty when they hold the same files.
QStringList Differences(const Files& made, const Files& expected)
{
    QStringList out;
    for (const auto& [name, bytes] : expected) {
        const auto it = made.find(name);
        if (it == made.end())
            out << name + QStringLiteral(" is missing");
        else if (it->second != bytes)
            out << name + QStringLiteral(" differs (%1 bytes, %2 expected)").arg(it->second.size()).arg(bytes.size());
    }
    for (const auto& [name, bytes] : made)
        if (!expected.count(name))
            out << name + QStringLiteral(" should not be there");
    return out;
}

QString Lines(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// Runs the event loop until done(), for at most ms.
bool WaitFor(const std::function<bool()>& done, int ms) { return ProgramFixture::waitFor(done, ms); }

struct SiteCopies : ProgramFixture {
    QString output;
    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (HasFatalFailure())
            return;
        output = QDir::cleanPath(WebPublishOutputFolder);
        ASSERT_FALSE(output.isEmpty());
        FormMain->action(QStringLiteral("ActionViewWebPublisher"))->trigger();
        ASSERT_TRUE(waitFor([] { return FormWeb && FormWeb->isVisible(); }));
    }
    // Runs the web publisher's "Create Web Pages" as a user does; meanwhile
    // runs once the build is half-way. What the user was told.
    QStringList build(const std::function<void()>& meanwhile = {})
    {
        prompts->clear();
        bool ran = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ran || !meanwhile)
                return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<TFormProgress*>(w);
                    progress && progress->isVisible() && progress->ProgressBar1->value() >= 30) {
                    ran = true;
                    meanwhile();
                }
        });
        poll.start();
        ModalAnswerer answerer;
        FormWeb->ActionCreateWebPages->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(!meanwhile || ran) << "the build was seen half-way";
        QStringList told;
        for (const auto& s : prompts->seen) {
            told << s.text;
            std::fprintf(stderr, "  this copy was told: %s\n", qPrintable(s.text));
        }
        return told;
    }
    // The site as a build of the data as it is now makes it in a folder of
    // its own.
    Files cleanBuild()
    {
        const QString kept = WebPublishOutputFolder;
        WebPublishOutputFolder = TestEnv::makeTempDir() + QStringLiteral("/clean");
        const QStringList told = build();
        EXPECT_TRUE(told.isEmpty()) << Lines(told).toStdString();
        Files files = SiteFiles(WebPublishOutputFolder);
        WebPublishOutputFolder = kept;
        EXPECT_GT(files.size(), 60u);
        return files;
    }
    // Hidden leftovers of writes (".name.pid~") below the output folder.
    QStringList leftovers() const
    {
        QStringList found;
        for (QDirIterator it(output, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name.endsWith(QLatin1Char('~')))
                found << name;
        }
        return found;
    }
    TestChild::Setup child(const char* command, const QString& marker, const QString& go) const
    {
        return {.test = QStringLiteral("SiteCopyChild.Works"),
                .environment = {{ChildSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                {ChildWebServer, WebServerIniFileName},
                                {ChildCommand, QLatin1String(command)},
                                {ChildMarker, marker},
                                {ChildGo, go}},
                .channels = QProcess::ForwardedErrorChannel,
                .timeoutMs = 240000};
    }
};

// What the other copy was told, from its output.
QStringList ToldInChild(const QByteArray& output)
{
    QStringList told;
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(ChildTold))
            told << QString::fromUtf8(line.mid(ChildTold.size()));
    return told;
}

} // namespace

// The other copy: the program as main() starts it on the first copy's data
// location, with the web publisher open. "build" creates the web pages and
// stops half-way until it is told to go on; "publish" finds and compares the
// output folder's files and publishes them.
TEST(SiteCopyChild, Works)
{
    const QString settings = qEnvironmentVariable(ChildSettings);
    if (settings.isEmpty())
        GTEST_SKIP() << "runs as the other copy of the SiteCopies cases";
    ASSERT_TRUE(CopySettingsOfFirstCopy(settings));
    auto answering = std::make_unique<AnsweringPrompts>();
    AnsweringPrompts* prompts = answering.get();
    std::unique_ptr<PromptService> previous = setPromptService(std::move(answering));
    {
        ProgramSession session(*qApp);
        ASSERT_TRUE(session.start());
        QFile::remove(WebServerIniFileName);
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable(ChildWebServer), WebServerIniFileName));
        LoadWebServerSettings();
        FormMain->show();
        FormMain->action(QStringLiteral("ActionViewWebPublisher"))->trigger();
        ASSERT_TRUE(WaitFor([] { return FormWeb && FormWeb->isVisible(); }, 60000));
        const QString command = qEnvironmentVariable(ChildCommand);
        if (command == QLatin1String("build")) {
            bool stopped = false;
            QTimer poll;
            poll.setInterval(1);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (stopped)
                    return;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* progress = qobject_cast<TFormProgress*>(w);
                        progress && progress->isVisible() && progress->ProgressBar1->value() >= 30) {
                        stopped = true;
                        QFile marker(qEnvironmentVariable(ChildMarker));
                        EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
                        marker.close();
                        // Stopped in the middle of its work, as a busy or slow machine stops it.
                        while (!QFileInfo::exists(qEnvironmentVariable(ChildGo)))
                            QThread::msleep(5);
                    }
            });
            poll.start();
            ModalAnswerer answerer;
            FormWeb->ActionCreateWebPages->trigger();
            QCoreApplication::processEvents();
            EXPECT_TRUE(stopped);
        } else {
            ASSERT_EQ(command, QStringLiteral("publish"));
            FormWeb->ActionPublish->trigger();
            ASSERT_TRUE(WaitFor([] { return FormPublish && FormPublish->isVisible(); }, 60000));
            ModalAnswerer answerer;
            FormPublish->ActionFind->trigger();
            QCoreApplication::processEvents();
            ASSERT_TRUE(FormPublish->ActionPublish->isEnabled());
            FormPublish->ActionPublish->trigger();
            EXPECT_TRUE(WaitFor([] { return FormPublish->controller().state() == PublishController::Idle; }, 120000));
        }
        for (const auto& s : prompts->seen)
            if (s.kind == PromptKind::Warning || s.kind == PromptKind::Error)
                std::printf("%s%s\n", ChildTold.constData(), qPrintable(QString(s.text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        std::fflush(stdout);
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
    }
    setPromptService(std::move(previous));
}

namespace {

struct SitePublish : SiteCopies {
    // The publish window's Find & Compare and, when it found files to send,
    // Publish Now, as a user runs them; what the user was told.
    QStringList publish()
    {
        prompts->clear();
        if (!FormPublish || !FormPublish->isVisible())
            FormWeb->ActionPublish->trigger();
        EXPECT_TRUE(waitFor([] { return FormPublish && FormPublish->isVisible(); }));
        if (!FormPublish)
            return {QStringLiteral("no publish window")};
        ModalAnswerer answerer;
        FormPublish->ActionFind->trigger();
        QCoreApplication::processEvents();
        if (!FormPublish->controller().files().empty() && FormPublish->ActionPublish->isEnabled()) {
            FormPublish->ActionPublish->trigger();
            EXPECT_TRUE(waitFor([] { return FormPublish->controller().state() == PublishController::Idle; }, 120000));
        }
        QStringList told;
        for (const auto& s : prompts->seen)
            if (s.kind == PromptKind::Warning || s.kind == PromptKind::Error)
                told << s.text;
        return told;
    }
    // Where the server's copy of the site and its list of files fall short
    // of the output folder: a line each.
    QStringList serverProblems() const
    {
        const QString remote = ftp.root() + QStringLiteral("/site");
        Files onServer = SiteFiles(remote);
        const QByteArray zipped = TestEnv::fileBytes(remote + QLatin1Char('/') + QLatin1String(ServerListName));
        onServer.erase(QLatin1String(ServerListName));
        const Files local = SiteFiles(output);
        QStringList problems = Differences(onServer, local);
        if (zipped.isEmpty())
            return problems << QStringLiteral("the server has no list of its files");
        std::vector<ServerListEntry> entries;
        try {
            entries = ParseServerListXml(UnzipServerList(zipped));
        } catch (const std::exception& e) {
            return problems << QStringLiteral("the server's list cannot be read: ") + QString::fromUtf8(e.what());
        }
        std::map<QString, QString> listed;
        for (const ServerListEntry& e : entries)
            listed[QString(e.fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))] = e.md5sum;
        for (const auto& [name, bytes] : local) {
            const auto it = listed.find(name);
            if (it == listed.end())
                problems << name + QStringLiteral(" is not on the server's list");
            else if (it->second != MD5OfBytes(bytes))
                problems << name + QStringLiteral(" has another digest on the server's list");
        }
        for (const auto& [name, digest] : listed)
            if (!local.count(name))
                problems << name + QStringLiteral(" is on the server's list only");
        return problems;
    }
};

} // namespace

// This copy builds while the other copy's build stands half-way: one of them
// may be refused, in words that say why, and builds once the other is done;
// afterwards the site is as one build of the data makes it, and the next
// build finds nothing to change.
TEST_F(SiteCopies, BuildsAtTheSameMomentLeaveTheSiteAsOneBuildMakesIt)
{
    const QString folder = TestEnv::makeTempDir();
    const QString marker = folder + QStringLiteral("/half-way"), go = folder + QStringLiteral("/go");
    TestChild::Running other(child("build", marker, go));
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marker) || !other.running(); }, 180000));
    ASSERT_TRUE(QFileInfo::exists(marker)) << other.output().toStdString();

    const QStringList told = build();
    QFile goOn(go);
    ASSERT_TRUE(goOn.open(QIODevice::WriteOnly));
    goOn.close();
    const TestChild::Result ended = other.finish();
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitCode, 0) << ended.report();
    const QString refused = SiteFolderBusyMessage(QStringLiteral("create web pages"), output);
    for (const QString& text : told + ToldInChild(ended.output))
        EXPECT_EQ(text, refused);
    if (!told.isEmpty()) {
        const QStringList again = build();
        EXPECT_TRUE(again.isEmpty()) << Lines(again).toStdString();
    }

    const Files clean = cleanBuild();
    EXPECT_EQ(Lines(Differences(SiteFiles(output), clean)).toStdString(), "");
    EXPECT_TRUE(leftovers().isEmpty()) << Lines(leftovers()).toStdString();
    const QStringList next = build();
    EXPECT_TRUE(next.isEmpty()) << Lines(next).toStdString();
    EXPECT_EQ(Lines(Differences(SiteFiles(output), clean)).toStdString(), "");
}

// The pages of the site's list of pages (".vorn_pages": a "vorn pages N"
// mark, the state of the database the pages were read from, then the names
// and pages with their digests): all but the database's state, which changes
// whenever a copy starts or ends. Empty when the list has no such form.
QByteArray ListedPages(const QByteArray& list)
{
    static const QRegularExpression mark(QStringLiteral("^vorn pages [0-9]+"));
    const QRegularExpressionMatch m = mark.match(QString::fromLatin1(list.left(32)));
    if (!m.hasMatch() || !list.endsWith(list.left(m.capturedLength())))
        return {};
    qsizetype at = m.capturedLength();
    quint64 length = 0;
    for (int shift = 0; at < list.size() && shift < 64; shift += 7) {
        const auto byte = quint8(list.at(at++));
        length |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            break;
    }
    if (at + qsizetype(length) > list.size())
        return {};
    return list.mid(at + qsizetype(length));
}

// A copy started from another place (its shipped files elsewhere, its own
// temporary folder) builds the site this copy built, from the same design
// and data: it finds every page unchanged and makes none, and so does this
// copy's next build; the pages listed, with their digests, stay as they were.
TEST_F(SiteCopies, ACopyStartedFromElsewhereFindsEveryPageUnchanged)
{
    const QStringList first = build();
    ASSERT_TRUE(first.isEmpty()) << Lines(first).toStdString();
    const QString pageList = output + QStringLiteral("/.vorn_pages");
    const QByteArray listed = ListedPages(TestEnv::fileBytes(pageList));
    ASSERT_GT(listed.size(), 1000);

    const QString folder = TestEnv::makeTempDir();
    const QString installed = folder + QStringLiteral("/elsewhere/system");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/elsewhere")));
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), TestEnv::systemDir(), installed});
    ASSERT_TRUE(copy.waitForFinished(60000) && copy.exitCode() == 0) << copy.readAllStandardError().toStdString();
    const QString go = folder + QStringLiteral("/go");
    QFile goOn(go);
    ASSERT_TRUE(goOn.open(QIODevice::WriteOnly));
    goOn.close();
    TestChild::Setup setup = child("build", folder + QStringLiteral("/half-way"), go);
    setup.environment.append({QStringLiteral("VORN_SYSTEM_DIR"), installed});
    const TestChild::Result ended = TestChild::run(setup);
    ASSERT_TRUE(ended.ended);
    ASSERT_EQ(ended.exitCode, 0) << ended.report();
    EXPECT_TRUE(ToldInChild(ended.output).isEmpty()) << Lines(ToldInChild(ended.output)).toStdString();
    EXPECT_TRUE(ListedPages(TestEnv::fileBytes(pageList)) == listed) << "the other copy made pages again";

    const QStringList next = build();
    EXPECT_TRUE(next.isEmpty()) << Lines(next).toStdString();
    EXPECT_TRUE(ListedPages(TestEnv::fileBytes(pageList)) == listed) << "this copy made pages again";
}

// The other copy killed (SIGKILL) half-way through its build: this copy's
// build runs at once and leaves the site as one build makes it, with no
// half-written file of the killed copy's left behind.
TEST_F(SiteCopies, ACopyKilledHalfWayThroughItsBuildLeavesNothingInTheWay)
{
    const QString folder = TestEnv::makeTempDir();
    const QString marker = folder + QStringLiteral("/half-way");
    TestChild::Running other(child("build", marker, folder + QStringLiteral("/never")));
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(marker) || !other.running(); }, 180000));
    ASSERT_TRUE(QFileInfo::exists(marker)) << other.output().toStdString();
    other.kill();
    ASSERT_TRUE(other.finish(30000).ended);

    const QStringList told = build();
    EXPECT_TRUE(told.isEmpty()) << Lines(told).toStdString();
    EXPECT_EQ(Lines(Differences(SiteFiles(output), cleanBuild())).toStdString(), "");
    EXPECT_TRUE(leftovers().isEmpty()) << Lines(leftovers()).toStdString();
}

// While this copy builds, the other copy changes a property's price, deletes
// a property and gives a third one a new ID: the next build shows all three
// changes, as a build of the data as it is then makes the site.
TEST_F(SiteCopies, ChangesTheOtherCopyMadeDuringABuildAreOnTheNextBuild)
{
    const QStringList first = build();
    ASSERT_TRUE(first.isEmpty()) << Lines(first).toStdString();
    const QList<int> promoted = [&] {
        QList<int> ids;
        DbConnection db(databaseFile());
        for (const QVariantList& row : db.select(QStringLiteral("SELECT PropertyID FROM Properties WHERE Promote = 1 ORDER BY PropertyID")).rows)
            ids << row.value(0).toInt();
        return ids;
    }();
    ASSERT_GE(promoted.size(), 6);
    const int priced = promoted.at(1), deleted = promoted.at(promoted.size() / 2), renumbered = promoted.at(promoted.size() - 2);
    const int newID = 9000 + renumbered;
    QStringList statements{QStringLiteral("UPDATE Properties SET Price = 987654 WHERE PropertyID = %1").arg(priced)};
    for (const char* table : {"Rooms", "Images", "PropertyFeatures", "PropertyEvents", "EnquiryProperties", "PropertySelections", "Properties"})
        statements << QStringLiteral("DELETE FROM %1 WHERE PropertyID = %2").arg(QLatin1String(table)).arg(deleted);
    for (const char* table : {"Rooms", "Images", "PropertyFeatures", "PropertyEvents", "EnquiryProperties", "PropertySelections", "Properties"})
        statements << QStringLiteral("UPDATE %1 SET PropertyID = %2 WHERE PropertyID = %3").arg(QLatin1String(table)).arg(newID).arg(renumbered);

    // Committed by another process as the other copy's save commits it, while
    // this copy's build goes on.
    QProcess other;
    const QStringList told = build([&] {
        other.start(TestEnv::python(), QStringList{QStringLiteral("-c"),
                                                   QStringLiteral("import sqlite3, sys\n"
                                                                  "c = sqlite3.connect(sys.argv[1], timeout=30)\n"
                                                                  "c.execute('BEGIN IMMEDIATE')\n"
                                                                  "for s in sys.argv[2:]: c.execute(s)\n"
                                                                  "c.commit()\n"),
                                                   databaseFile()}
                                           + statements);
    });
    EXPECT_TRUE(told.isEmpty()) << Lines(told).toStdString();
    // Often done while the build was still running (waitForFinished is then false).
    ASSERT_TRUE(other.state() == QProcess::NotRunning || other.waitForFinished(60000));
    ASSERT_EQ(other.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(other.exitCode(), 0) << "the other copy's save: " << other.readAllStandardError().toStdString();
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID = %1").arg(newID)), 1);
    const QStringList next = build();
    EXPECT_TRUE(next.isEmpty()) << Lines(next).toStdString();

    const Files made = SiteFiles(output);
    EXPECT_EQ(Lines(Differences(made, cleanBuild())).toStdString(), "");
    // A property's own pages are named by its ID.
    const auto pageOf = [](int id) { return QRegularExpression(QStringLiteral("(^|/)property%1\\.").arg(id)); };
    bool newPrice = false, oldID = false, newIDShown = false;
    for (const auto& [name, bytes] : made) {
        newPrice = newPrice || bytes.contains("987,654") || bytes.contains("987654");
        oldID = oldID || name.contains(pageOf(deleted)) || name.contains(pageOf(renumbered));
        newIDShown = newIDShown || name.contains(pageOf(newID));
    }
    EXPECT_TRUE(newPrice);
    EXPECT_FALSE(oldID);
    EXPECT_TRUE(newIDShown);
}

// This copy publishes while the other copy's publish is putting the
// server's list of files in place: one of them may be refused, in words that
// say why, and publishes once the other is done; afterwards the server holds
// the site and a list that names each of its files with its digest.
TEST_F(SitePublish, PublishesAtTheSameMomentLeaveTheServerWholeWithItsList)
{
    const QStringList built = build();
    ASSERT_TRUE(built.isEmpty()) << Lines(built).toStdString();
    // Open before the other copy starts: this copy's Find & Compare then
    // follows the other's rename at once, while that still waits.
    FormWeb->ActionPublish->trigger();
    ASSERT_TRUE(waitFor([] { return FormPublish && FormPublish->isVisible(); }));
    // The other copy's list waits a while before it is renamed into place.
    ftp.setFaults(QStringLiteral(R"([{"cmd":"RNFR","match":"vorn_files.zxml","times":1,"action":"delay","ms":8000}])"));
    ftp.clearCommands();
    const QString folder = TestEnv::makeTempDir();
    TestChild::Running other(child("publish", folder + QStringLiteral("/unused"), folder + QStringLiteral("/unused")));
    ASSERT_TRUE(other.started());
    const auto renaming = [this] {
        for (const QString& line : ftp.commands())
            if (line.startsWith(QLatin1String("RNFR")))
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return renaming() || !other.running(); }, 180000));
    ASSERT_TRUE(renaming()) << other.output().toStdString();

    const QStringList told = publish();
    const TestChild::Result ended = other.finish();
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitCode, 0) << ended.report();
    EXPECT_EQ(Lines(ToldInChild(ended.output)).toStdString(), "");
    for (const QString& text : told)
        EXPECT_EQ(text, SiteFolderBusyMessage(QStringLiteral("compare files"), output));
    if (!told.isEmpty()) {
        const QStringList again = publish();
        EXPECT_TRUE(again.isEmpty()) << Lines(again).toStdString();
    }
    EXPECT_EQ(Lines(serverProblems()).toStdString(), "");
}

// The other copy killed (SIGKILL) in the middle of its publish, with some
// files sent and the server's list not yet updated: this copy's publish runs
// at once and leaves the server holding the site and a list of it.
TEST_F(SitePublish, ACopyKilledHalfWayThroughItsPublishLeavesTheNextOneWhole)
{
    const QStringList built = build();
    ASSERT_TRUE(built.isEmpty()) << Lines(built).toStdString();
    // The other copy's upload of a picture is never answered.
    ftp.setFaults(QStringLiteral(R"([{"cmd":"STOR","match":".jpg","times":1,"action":"hang"}])"));
    ftp.clearCommands();
    const QString folder = TestEnv::makeTempDir();
    TestChild::Running other(child("publish", folder + QStringLiteral("/unused"), folder + QStringLiteral("/unused")));
    ASSERT_TRUE(other.started());
    const auto sending = [this] {
        int pages = 0;
        bool picture = false;
        for (const QString& line : ftp.commands()) {
            pages += line.startsWith(QLatin1String("STOR")) && line.endsWith(QLatin1String(".html")) ? 1 : 0;
            picture = picture || (line.startsWith(QLatin1String("STOR")) && line.endsWith(QLatin1String(".jpg")));
        }
        return picture && pages > 0;
    };
    ASSERT_TRUE(waitFor([&] { return sending() || !other.running(); }, 180000));
    ASSERT_TRUE(sending()) << other.output().toStdString();
    other.kill();
    ASSERT_TRUE(other.finish(30000).ended);
    ftp.clearFaults();

    const QStringList told = publish();
    EXPECT_TRUE(told.isEmpty()) << Lines(told).toStdString();
    EXPECT_EQ(Lines(serverProblems()).toStdString(), "");
}
