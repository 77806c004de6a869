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
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPushButton>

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

} // namespace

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
