// Photographs added to a property from the record view's Images tab: one that
// is not stored (its resize question cancelled) leaves no picture row behind,
// and the property keeps its main picture.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmImageResize.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"
#include "Globals.h"
#include "TestChild.h"
#include "TestEnv.h"

#include "PromptService.h"
#include "Startup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QThread>

namespace {

struct NewPhotographs : ProgramFixture {
    QString work;
    TFormPropertiesRecordView* view = nullptr;
    int property = 0;

    void SetUp() override
    {
        ProgramFixture::SetUp();
        work = TestEnv::makeTempDir();
        FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
        view = FormMain->findChild<TFormPropertiesRecordView*>();
        ASSERT_TRUE(view && view->isVisible());
        property = DataModProperties->currentPropertyID();
        ASSERT_GT(property, 0);
        view->setActiveTab(3);
    }
    QString photograph(const QString& name)
    {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QPainter(&image).fillRect(80, 60, 300, 200, Qt::white);
        const QString file = work + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(file, "JPEG", 85));
        return file;
    }
    std::string rows() const
    {
        DbConnection db(databaseFile());
        return db.stringValue(QStringLiteral("SELECT COALESCE(GROUP_CONCAT(ImageID || ':' || COALESCE(ImageFileName, '-'), '|'), '') "
                                             "|| '/' || (SELECT COALESCE(DefaultImageID, 0) FROM Properties WHERE PropertyID = :P) "
                                             "FROM (SELECT * FROM Images WHERE PropertyID = :P ORDER BY ImageID)"),
                              {{QStringLiteral("P"), property}})
            .toStdString();
    }
    std::string pictureFiles() const
    {
        return QDir(DataMod->PropertyImagesFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(QLatin1Char(' ')).toStdString();
    }
    // The New button of the Images tab with file chosen in its file dialog;
    // the resize question, when asked, answered by resize.
    void addPhotograph(const QString& file, bool resize)
    {
        QPushButton* button = view->button(QStringLiteral("ButtonNewImage"));
        ASSERT_TRUE(button && button->isEnabled());
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (ChooseFiles(modal, {file}))
                return true;
            if (auto* question = qobject_cast<TFormImageResize*>(modal)) {
                (resize ? question->ButtonYes : question->ButtonCancel)->click();
                return true;
            }
            return false;
        };
        prompts->clear();
        button->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
    }
};

// The copy that NewPhotographs.ACopyKilledBeforeItsRowLeavesAFileNoLaterPhotographTakes
// kills: this test binary again, running only KilledPhotographChild.AddsAPhotograph,
// on the parent's data location (its settings found in this folder).
const char* const ChildSettings = "VORN_TEST_PHOTOGRAPH_COPY_SETTINGS";
const char* const ChildMarker = "VORN_TEST_PHOTOGRAPH_COPY_MARKER";
const char* const ChildGo = "VORN_TEST_PHOTOGRAPH_COPY_GO";
const char* const ChildPhotograph = "VORN_TEST_PHOTOGRAPH_COPY_FILE";

} // namespace

// The program as main() starts it on the parent's data location, showing the
// parent's current property on the Images tab; once told, it adds a
// photograph with the tab's New button, and is killed on the way.
TEST(KilledPhotographChild, AddsAPhotograph)
{
    const QString settings = qEnvironmentVariable(ChildSettings);
    if (settings.isEmpty())
        GTEST_SKIP() << "runs as the copy that NewPhotographs.ACopyKilledBeforeItsRowLeavesAFileNoLaterPhotographTakes kills";
    ASSERT_TRUE(CopySettingsOfFirstCopy(settings));
    ProgramSession session(*qApp);
    ASSERT_TRUE(session.start());
    FormMain->show();
    DBImageResize = 0;
    FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
    auto* view = FormMain->findChild<TFormPropertiesRecordView*>();
    ASSERT_TRUE(view);
    view->setActiveTab(3);
    QPushButton* button = view->button(QStringLiteral("ButtonNewImage"));
    ASSERT_TRUE(button && button->isEnabled());
    {
        QFile marker(qEnvironmentVariable(ChildMarker));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(QByteArray::number(DataModProperties->currentPropertyID()));
    }
    while (!QFileInfo::exists(qEnvironmentVariable(ChildGo))) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    ModalAnswerer answerer;
    answerer.answer = [](QWidget* modal, bool) { return ChooseFiles(modal, {qEnvironmentVariable(ChildPhotograph)}); };
    button->click();
    for (;;) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

// A copy killed after it copied a new photograph into the data location and
// before it wrote the row naming it leaves a file no row names. A photograph
// added later to the same property, which would take the same name, gets a
// file of its own: the leftover is neither reused nor in the way. Check and
// repair then removes the leftover and keeps every named picture.
TEST_F(NewPhotographs, ACopyKilledBeforeItsRowLeavesAFileNoLaterPhotographTakes)
{
    DBImageResize = 0;
    const QString folder = DataMod->PropertyImagesFolder();
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const QString killedPhotograph = photograph(QStringLiteral("killed.jpg"));
    const QString marker = work + QStringLiteral("/ready");
    const QString go = work + QStringLiteral("/go");
    TestChild::Running child({.test = QStringLiteral("KilledPhotographChild.AddsAPhotograph"),
                              .environment = {{ChildSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                              {ChildMarker, marker},
                                              {ChildGo, go},
                                              {ChildPhotograph, killedPhotograph}},
                              .channels = QProcess::ForwardedErrorChannel});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(waitFor([&] { return QFileInfo(marker).size() > 0 || !child.running(); }, 120000));
    ASSERT_TRUE(child.running()) << child.output().toStdString();
    ASSERT_EQ(TestEnv::fileBytes(marker).toInt(), property) << "both copies show the same property";

    // This copy writes meanwhile: the other copy's row waits, its file is in place.
    QString leftover;
    {
        DbConnection writer(databaseFile());
        writer.exec(QStringLiteral("BEGIN IMMEDIATE"));
        QFile(go).open(QIODevice::WriteOnly);
        ASSERT_TRUE(waitFor([&] {
            for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
                if (!before.contains(name) && TestEnv::fileBytes(folder + name) == TestEnv::fileBytes(killedPhotograph))
                    leftover = name;
            return !leftover.isEmpty() || !child.running();
        }, 120000));
        ASSERT_FALSE(leftover.isEmpty()) << "the copy ended before its photograph was copied";
        child.kill();
        ASSERT_TRUE(child.finish(30000).ended);
        writer.exec(QStringLiteral("ROLLBACK"));
    }
    DbConnection db(databaseFile());
    ASSERT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM Images WHERE ImageFileName = :F"), {{QStringLiteral("F"), leftover}}), 0)
        << "the killed copy wrote no row";

    // The same photograph name on the same property, another picture.
    QImage other(480, 640, QImage::Format_RGB32);
    other.fill(Qt::darkRed);
    const QString otherFile = work + QStringLiteral("/other/killed.jpg");
    QDir().mkpath(QFileInfo(otherFile).path());
    ASSERT_TRUE(other.save(otherFile, "JPEG", 85));
    const QByteArray leftoverBytes = TestEnv::fileBytes(folder + leftover);
    const qint64 newest = count(QStringLiteral("SELECT COALESCE(MAX(ImageID), 0) FROM Images"));
    addPhotograph(otherFile, false);
    const QString stored = db.stringValue(QStringLiteral("SELECT ImageFileName FROM Images WHERE ImageID > :N AND PropertyID = :P"),
                                          {{QStringLiteral("N"), newest}, {QStringLiteral("P"), property}});
    ASSERT_FALSE(stored.isEmpty()) << "the photograph was refused: " << prompts->textsAsked.join(QLatin1Char('|')).toStdString();
    EXPECT_NE(stored, leftover);
    EXPECT_EQ(TestEnv::fileBytes(folder + stored), TestEnv::fileBytes(otherFile));
    EXPECT_EQ(TestEnv::fileBytes(folder + leftover), leftoverBytes) << "the leftover was written over";

    // Check and repair takes the leftover and nothing else.
    QAction* repair = FormMain->action(QStringLiteral("Check and Repair..."));
    ASSERT_TRUE(repair && repair->isEnabled());
    prompts->clear();
    repair->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(folder + leftover));
    for (const QVariantList& row : db.select(QStringLiteral("SELECT ImageFileName FROM Images WHERE ImageFileName IS NOT NULL")).rows)
        EXPECT_TRUE(QFileInfo(folder + row.value(0).toString()).isFile()) << row.value(0).toString().toStdString();
    EXPECT_EQ(TestEnv::fileBytes(folder + stored), TestEnv::fileBytes(otherFile));
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

TEST_F(NewPhotographs, APictureNotStoredLeavesNoRowAndTheMainPictureAlone)
{
    DBImageResize = 2;
    MaxDBImageWidth = 320;
    MaxDBImageHeight = 240;
    const struct {
        const char* what;
        QString file;
        bool resize;
        bool stored;
    } cases[] = {
        {"the resize question cancelled", photograph(QStringLiteral("front.jpg")), false, false},
        {"a picture stored reduced", photograph(QStringLiteral("garden.jpg")), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = rows();
        const std::string filesBefore = pictureFiles();

        addPhotograph(c.file, c.resize);

        if (c.stored) {
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Images WHERE PropertyID = %1 AND ImageFileName <> ''").arg(property)),
                      count(QStringLiteral("SELECT COUNT(*) FROM Images WHERE PropertyID = %1").arg(property)));
            EXPECT_NE(rows(), before);
            EXPECT_NE(pictureFiles(), filesBefore);
        } else {
            EXPECT_EQ(rows(), before) << "no picture row is left behind";
            EXPECT_EQ(pictureFiles(), filesBefore);
        }
        EXPECT_EQ(DataModProperties->currentPropertyID(), property);
        EXPECT_EQ(DataMod->QueryImages->rowCount(), count(QStringLiteral("SELECT COUNT(*) FROM Images WHERE PropertyID = %1").arg(property)));
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}
