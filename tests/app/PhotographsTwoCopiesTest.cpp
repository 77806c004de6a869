// The photographs and the features of one property edited in two running
// copies of the program: a command on a picture the other copy deleted or
// gave another picture, or on a feature set the other copy changed, tells
// the user and leaves the other copy's work as it stored it; the picture
// files and the rows naming them agree afterwards.
#include "ProgramFixture.h"

#include "DataGrid.h"
#include "Dataset.h"
#include "DatasetTableModel.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"
#include "FrmSelect.h"
#include "Globals.h"
#include "RecordConflict.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>

namespace {

// The other copy: this test binary again, running only OtherPhotographsCopy.Acts.
const char* const OtherSettings = "VORN_TEST_OTHER_PHOTOGRAPHS_SETTINGS";
const char* const OtherProperty = "VORN_TEST_OTHER_PHOTOGRAPHS_PROPERTY";
const char* const OtherCommand = "VORN_TEST_OTHER_PHOTOGRAPHS_COMMAND";
const char* const OtherArgument = "VORN_TEST_OTHER_PHOTOGRAPHS_ARGUMENT";

QString photographFile(const QString& folder, const QString& name, const QColor& colour)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).fillRect(40, 40, 200, 120, Qt::white);
    const QString file = folder + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(file));
    return file;
}

// The command of the Images tab's menu, run as the user clicks it.
void trigger(TFormPropertiesRecordView* view, const char* name)
{
    QAction* action = view->viewAction(QLatin1String(name));
    ASSERT_TRUE(action) << name;
    action->trigger();
    QCoreApplication::processEvents();
}

// Moves name from the chooser's Available list to its Selected list and
// presses OK; false when modal is no chooser.
bool chooseAlso(QWidget* modal, const QString& name)
{
    auto* chooser = qobject_cast<TFormSelect*>(modal);
    if (!chooser)
        return false;
    const QList<QListWidgetItem*> found = chooser->ListBoxAvailable->findItems(name, Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    chooser->ListBoxAvailable->clearSelection();
    for (QListWidgetItem* item : found)
        item->setSelected(true);
    chooser->AddSelected();
    chooser->button(QStringLiteral("&OK"))->click();
    return true;
}

struct PhotographsTwoCopies : ProgramFixture {
    QString work;
    TFormPropertiesRecordView* view = nullptr;
    int property = 0;

    void SetUp() override
    {
        ProgramFixture::SetUp();
        work = TestEnv::makeTempDir();
        FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
        view = FormPropertiesRecordView;
        ASSERT_TRUE(waitFor([this] { return view && view->isVisible(); }));
        // A property with several photographs.
        property = int(count(QStringLiteral("SELECT PropertyID FROM Images GROUP BY PropertyID HAVING COUNT(*) >= 4 "
                                            "ORDER BY PropertyID LIMIT 1")));
        ASSERT_GT(property, 0);
        DataModProperties->ShowProperties(QString::number(property), false);
        ASSERT_EQ(DataModProperties->currentPropertyID(), property);
    }
    QString text(const QString& sql) const
    {
        DbConnection db(databaseFile());
        return db.stringValue(sql);
    }
    // The other copy, started as main() starts it on this data location,
    // showing this property, runs command and ends.
    void otherCopy(const QString& command, const QString& argument)
    {
        const TestChild::Result child = TestChild::run({.test = QStringLiteral("OtherPhotographsCopy.Acts"),
                                                        .environment = {{OtherSettings, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                                        {OtherProperty, QString::number(property)},
                                                                        {OtherCommand, command},
                                                                        {OtherArgument, argument}},
                                                        .timeoutMs = 120000});
        ASSERT_TRUE(child.ended) << child.report();
        ASSERT_EQ(child.exitCode, 0) << child.report();
        ASSERT_TRUE(child.passedOne()) << child.report();
    }
    // Files of the images folder that no row names, and names of rows whose file is missing.
    std::string disagreements() const
    {
        const QString folder = DataMod->PropertyImagesFolder();
        QSet<QString> named;
        DbConnection db(databaseFile());
        for (const QVariantList& row : db.select(QStringLiteral("SELECT ImageFileName FROM Images WHERE ImageFileName <> '' "
                                                                "UNION SELECT ImageFileName FROM Rooms WHERE ImageFileName <> ''"))
                                           .rows)
            named << row.value(0).toString();
        QStringList out;
        for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            if (!named.contains(file))
                out << QStringLiteral("no row names ") + file;
        for (const QString& name : named)
            if (!QFileInfo(folder + name).isFile())
                out << QStringLiteral("missing ") + name;
        out.sort();
        return out.join(QLatin1Char('\n')).toStdString();
    }
    bool told(const QString& text) const
    {
        for (const auto& s : prompts->seen)
            if (s.text == text)
                return true;
        return false;
    }
    std::string seen() const
    {
        QStringList texts;
        for (const auto& s : prompts->seen)
            texts << s.text;
        return texts.join(QLatin1Char('\n')).toStdString();
    }
};

} // namespace

// The other copy: the program on the parent's data location showing the
// parent's property, where it runs one command of the record view as a user
// does and closes.
TEST(OtherPhotographsCopy, Acts)
{
    RunAsOtherCopy(OtherSettings, {QStringLiteral("Are you sure you want to delete the selected image?")}, [](AnsweringPrompts&) {
        DBImageResize = 0;
        FormMain->action(QStringLiteral("ActionViewPropertyRecords"))->trigger();
        TFormPropertiesRecordView* view = FormPropertiesRecordView;
        ASSERT_TRUE(view);
        const int property = qEnvironmentVariableIntValue(OtherProperty);
        DataModProperties->ShowProperties(QString::number(property), false);
        ASSERT_EQ(DataModProperties->currentPropertyID(), property);
        const QString command = qEnvironmentVariable(OtherCommand);
        const QString argument = qEnvironmentVariable(OtherArgument);
        ModalAnswerer answerer;
        if (command == QLatin1String("delete picture") || command == QLatin1String("load picture")) {
            view->setActiveTab(3);
            const QStringList parts = argument.split(QLatin1Char('|'));
            ASSERT_TRUE(DataMod->QueryImages->locate(QStringLiteral("ImageID"), parts.value(0).toLongLong()));
            if (command == QLatin1String("delete picture")) {
                view->button(QStringLiteral("ButtonDeleteImage"))->click();
            } else {
                view->chooseImageFiles = [file = parts.value(1)](bool) { return QStringList{file}; };
                trigger(view, "ActionLoadPropertyImage");
            }
        } else if (command == QLatin1String("caption")) {
            // Typed into the photographs grid, and saved as the user moves on.
            view->setActiveTab(3);
            const QStringList parts = argument.split(QLatin1Char('|'));
            ASSERT_TRUE(DataMod->QueryImages->locate(QStringLiteral("ImageID"), parts.value(0).toLongLong()));
            DatasetTableModel* model = view->imagesGrid()->dataModel();
            ASSERT_TRUE(model->setData(model->index(DataMod->QueryImages->currentRow(), model->columnOf(QStringLiteral("ImageCaption"))),
                                       parts.value(1)));
            ASSERT_TRUE(DataModProperties->SavePropertyChanges());
        } else if (command == QLatin1String("choose feature")) {
            view->setActiveTab(5);
            answerer.answer = [&](QWidget* modal, bool) { return chooseAlso(modal, argument); };
            view->button(QStringLiteral("ButtonSelectFeature"))->click();
        } else {
            FAIL() << command.toStdString();
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
    });
}

// A picture this copy still lists, deleted or given another picture by the
// other copy, is not made the main picture, moved, or given a file: the user
// is told which, the list shows the pictures as stored, the property's main
// picture is a picture it has, and every file is one a row names.
TEST_F(PhotographsTwoCopies, APictureTheOtherCopyDeletedOrReplacedIsNotMadeMainMovedOrGivenAFile)
{
    DBImageResize = 0;
    view->setActiveTab(3);
    Dataset* images = DataMod->QueryImages;
    const QString png = photographFile(work, QStringLiteral("hall.png"), Qt::darkBlue);
    const std::string agreedBefore = disagreements();
    // The first picture's file is named after the property: a picture loaded
    // onto it with the same extension takes its file's place.
    const struct {
        const char* what;
        const char* other;          // what the other copy does to the picture
        const char* command;        // what this copy does with it afterwards
        bool first;                 // the first picture, else the last
        QString expected;
    } cases[] = {
        {"loaded after the other copy loaded another", "load picture", "ActionLoadPropertyImage", true, RecordChangedByAnotherUser()},
        {"loaded after its delete", "delete picture", "ActionLoadPropertyImage", true, RecordDeletedByAnotherUser},
        {"made main after its delete", "delete picture", "ActionDefaultPropertyImage", false, RecordDeletedByAnotherUser},
        {"moved after its delete", "delete picture", "ActionImageUp", false, RecordDeletedByAnotherUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataMod->RefreshQuery(images);
        ASSERT_TRUE(images->isOpen() && images->rowCount() >= 2);
        images->moveTo(c.first ? 0 : images->rowCount() - 1);
        const qint64 picture = images->asInt(QStringLiteral("ImageID"));
        const QString listedName = images->asString(QStringLiteral("ImageFileName"));
        if (c.first) {
            ASSERT_EQ(QFileInfo(listedName).baseName(), QStringLiteral("Property_%1").arg(property));
        }
        const QString loaded = photographFile(work, QStringLiteral("terrace.") + QFileInfo(listedName).suffix(), Qt::darkGreen);
        const qint64 rowsBefore = count(QStringLiteral("SELECT COUNT(*) FROM Images"));

        otherCopy(QLatin1String(c.other), QString::number(picture) + QLatin1Char('|') + png);
        const QString storedByOther = text(QStringLiteral("SELECT COALESCE(GROUP_CONCAT(ImageID || ':' || ImageFileName || ':' || SortID, ' '), '') "
                                                          "|| '/' || (SELECT COALESCE(DefaultImageID, 0) FROM Properties WHERE PropertyID = %1) "
                                                          "FROM (SELECT * FROM Images WHERE PropertyID = %1 ORDER BY SortID)")
                                               .arg(property));
        ASSERT_TRUE(images->locate(QStringLiteral("ImageID"), picture)) << "this copy still lists it";

        prompts->clear();
        view->chooseImageFiles = [&](bool) { return QStringList{loaded}; };
        trigger(view, c.command);

        EXPECT_TRUE(told(c.expected)) << seen();
        EXPECT_TRUE(prompts->unexpected({c.expected}).isEmpty()) << seen();
        EXPECT_EQ(text(QStringLiteral("SELECT COALESCE(GROUP_CONCAT(ImageID || ':' || ImageFileName || ':' || SortID, ' '), '') "
                                      "|| '/' || (SELECT COALESCE(DefaultImageID, 0) FROM Properties WHERE PropertyID = %1) "
                                      "FROM (SELECT * FROM Images WHERE PropertyID = %1 ORDER BY SortID)")
                           .arg(property))
                      .toStdString(),
                  storedByOther.toStdString())
            << "the other copy's pictures stay as it stored them";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Images")), rowsBefore - (QLatin1String(c.other) == "delete picture" ? 1 : 0));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties P WHERE PropertyID = %1 AND DefaultImageID IS NOT NULL "
                                       "AND NOT EXISTS (SELECT 1 FROM Images I WHERE I.ImageID = P.DefaultImageID AND I.PropertyID = P.PropertyID)")
                            .arg(property)),
                  0)
            << "the main picture is one of the property's";
        EXPECT_EQ(disagreements(), agreedBefore);
        EXPECT_EQ(images->rowCount(), count(QStringLiteral("SELECT COUNT(*) FROM Images WHERE PropertyID = %1").arg(property)))
            << "the list shows the pictures as stored";
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// A caption typed into the photographs grid for a picture the other copy
// captioned or deleted meanwhile: on saving, the user is told which, the
// other copy's work stays as it stored it, and the grid shows the pictures
// as stored, the other copy's caption and no deleted row.
TEST_F(PhotographsTwoCopies, ACaptionRefusedForAPictureTheOtherCopyChangedLeavesTheGridAsStored)
{
    view->setActiveTab(3);
    Dataset* images = DataMod->QueryImages;
    DatasetTableModel* model = view->imagesGrid()->dataModel();
    const int captionColumn = model->columnOf(QStringLiteral("ImageCaption"));
    ASSERT_GE(captionColumn, 0);
    const QString storedRows = QStringLiteral("SELECT ImageID, COALESCE(ImageCaption, '') FROM Images WHERE PropertyID = %1 ORDER BY SortID")
                                   .arg(property);
    const struct {
        const char* other;   // what the other copy does to the picture
        bool first;          // the first picture, else the last
        QString expected;
    } cases[] = {
        {"caption", true, RecordChangedByAnotherUser()},
        {"delete picture", false, RecordDeletedByAnotherUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        DataMod->RefreshQuery(images);
        ASSERT_TRUE(images->isOpen() && images->rowCount() >= 2);
        images->moveTo(c.first ? 0 : images->rowCount() - 1);
        const qint64 picture = images->asInt(QStringLiteral("ImageID"));
        otherCopy(QLatin1String(c.other), QString::number(picture) + QStringLiteral("|Terrace, as the other copy wrote it"));
        SqlRows stored;
        {
            DbConnection db(databaseFile());
            stored = db.select(storedRows);
        }
        ASSERT_TRUE(images->locate(QStringLiteral("ImageID"), picture)) << "this copy still lists it";

        prompts->clear();
        ASSERT_TRUE(model->setData(model->index(images->currentRow(), captionColumn), QStringLiteral("Hall, typed here")));
        EXPECT_FALSE(DataModProperties->SavePropertyChanges());

        EXPECT_TRUE(told(c.expected)) << seen();
        EXPECT_TRUE(prompts->unexpected({c.expected}).isEmpty()) << seen();
        DbConnection db(databaseFile());
        const SqlRows now = db.select(storedRows);
        EXPECT_EQ(now.rows, stored.rows) << "the other copy's pictures stay as it stored them";
        EXPECT_FALSE(images->isEditing());
        ASSERT_EQ(model->rowCount(), now.size()) << "the grid lists the pictures as stored";
        for (int row = 0; row < now.size(); ++row) {
            EXPECT_EQ(images->value(row, images->fieldIndex(QStringLiteral("ImageID"))).toLongLong(), now.rows[row].value(0).toLongLong());
            EXPECT_EQ(model->data(model->index(row, captionColumn)).toString().toStdString(), now.rows[row].value(1).toString().toStdString())
                << "row " << row;
        }
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// Features chosen while the other copy chose one for the same property: the
// other copy's choice is not dropped unseen. The user is told, the list shows
// the set as stored, and a choice made on that list is stored whole. A choice
// nobody else changed meanwhile is stored without a word.
TEST_F(PhotographsTwoCopies, FeaturesTheOtherCopyChoseMeanwhileAreNotDroppedUnseen)
{
    view->setActiveTab(5);
    const QString linked = QStringLiteral("SELECT COALESCE(GROUP_CONCAT(Feature, '|'), '') FROM (SELECT F.Feature FROM PropertyFeatures L "
                                          "JOIN Features F ON F.FeatureID = L.FeatureID WHERE L.PropertyID = %1 ORDER BY F.Feature)")
                               .arg(property);
    const QStringList unlinked = text(QStringLiteral("SELECT GROUP_CONCAT(Feature, '|') FROM (SELECT Feature FROM Features WHERE FeatureID NOT IN "
                                                     "(SELECT FeatureID FROM PropertyFeatures WHERE PropertyID = %1) ORDER BY Feature)")
                                          .arg(property))
                                     .split(QLatin1Char('|'));
    ASSERT_GE(unlinked.size(), 3);
    const QString byOther = unlinked[0], byThis = unlinked[1], later = unlinked[2];
    const QStringList before = text(linked).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QPushButton* select = view->button(QStringLiteral("ButtonSelectFeature"));
    ASSERT_TRUE(select && select->isEnabled());

    // The chooser open here while the other copy stores its choice.
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            if (!qobject_cast<TFormSelect*>(modal))
                return false;
            otherCopy(QStringLiteral("choose feature"), byOther);
            return chooseAlso(modal, byThis);
        };
        prompts->clear();
        select->click();
        QCoreApplication::processEvents();
        ASSERT_TRUE(answerer.titles.size() == 1) << answerer.titles.join(QLatin1Char('\n')).toStdString();
    }
    QStringList expected = before + QStringList{byOther};
    expected.sort();
    EXPECT_EQ(text(linked).toStdString(), expected.join(QLatin1Char('|')).toStdString()) << "the other copy's choice is kept";
    EXPECT_TRUE(told(RecordChangedByAnotherUser())) << seen();
    EXPECT_TRUE(prompts->unexpected({RecordChangedByAnotherUser()}).isEmpty()) << seen();
    EXPECT_EQ(DataMod->QueryFeatures->rowCount(), expected.size()) << "the list shows the set as stored";

    // Chosen again on the list as stored, and once more with nobody else choosing.
    for (const QString& name : {byThis, later}) {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) { return chooseAlso(modal, name); };
        prompts->clear();
        select->click();
        QCoreApplication::processEvents();
        expected << name;
        expected.sort();
        EXPECT_EQ(text(linked).toStdString(), expected.join(QLatin1Char('|')).toStdString());
        EXPECT_TRUE(prompts->seen.empty()) << seen();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT FeatureID) FROM PropertyFeatures WHERE PropertyID = %1").arg(property)), 0)
        << "no feature twice";
}

// The property's notes and a picture's caption saved together while the
// other copy captioned or deleted that picture: nothing is stored, the user is
// told only once this copy has let go of the write lock, the property is still
// being edited with the notes as typed, and the next save stores them.
TEST_F(PhotographsTwoCopies, APropertySaveWithARefusedCaptionStoresNothingAndStaysEdited)
{
    view->setActiveTab(3);
    Dataset* images = DataMod->QueryImages;
    Dataset* edited = DataMod->QueryEditProperty;
    DatasetTableModel* model = view->imagesGrid()->dataModel();
    const int captionColumn = model->columnOf(QStringLiteral("ImageCaption"));
    ASSERT_GE(captionColumn, 0);
    auto* notes = view->findChild<QPlainTextEdit*>(QStringLiteral("cxDBMemoNotes"));
    ASSERT_TRUE(notes);
    const QString storedNotes = QStringLiteral("SELECT COALESCE(Notes, '') FROM Properties WHERE PropertyID = %1").arg(property);
    const QString storedImages = QStringLiteral("SELECT ImageID, COALESCE(ImageCaption, '') FROM Images WHERE PropertyID = %1 ORDER BY SortID")
                                     .arg(property);
    const struct {
        const char* other;   // what the other copy does to the picture
        bool first;          // the first picture, else the last
        QString expected;
    } cases[] = {
        {"caption", true, RecordChangedByAnotherUser()},
        {"delete picture", false, RecordDeletedByAnotherUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        DataMod->RefreshQuery(images);
        ASSERT_TRUE(images->isOpen() && images->rowCount() >= 2);
        images->moveTo(c.first ? 0 : images->rowCount() - 1);
        const qint64 picture = images->asInt(QStringLiteral("ImageID"));
        otherCopy(QLatin1String(c.other), QString::number(picture) + QStringLiteral("|Terrace, as the other copy wrote it"));
        const QString notesBefore = text(storedNotes);
        SqlRows imagesBefore;
        {
            DbConnection db(databaseFile());
            imagesBefore = db.select(storedImages);
        }
        const QString typed = QStringLiteral("Viewing on Saturdays (%1)").arg(QLatin1String(c.other));
        notes->setPlainText(typed);
        ASSERT_TRUE(edited->isEditing());
        ASSERT_TRUE(images->locate(QStringLiteral("ImageID"), picture)) << "this copy still lists it";
        ASSERT_TRUE(model->setData(model->index(images->currentRow(), captionColumn), QStringLiteral("Hall, typed here")));

        prompts->clear();
        int lockedWhileTold = 0;
        prompts->whileAsked = [&](const QString&) {
            if (!writeLockFreeElsewhere())
                ++lockedWhileTold;
        };
        EXPECT_FALSE(DataModProperties->SavePropertyChanges());
        prompts->whileAsked = nullptr;

        EXPECT_TRUE(told(c.expected)) << seen();
        EXPECT_TRUE(prompts->unexpected({c.expected}).isEmpty()) << seen();
        EXPECT_EQ(lockedWhileTold, 0) << "the user was told while every other copy was locked out";
        EXPECT_EQ(text(storedNotes), notesBefore) << "the property's part of the save was stored";
        {
            DbConnection db(databaseFile());
            EXPECT_EQ(db.select(storedImages).rows, imagesBefore.rows) << "the other copy's pictures stay as it stored them";
        }
        EXPECT_TRUE(edited->isEditing()) << "the property shows as saved";
        EXPECT_EQ(notes->toPlainText(), typed);
        EXPECT_FALSE(images->isEditing());
        EXPECT_EQ(images->rowCount(), imagesBefore.size()) << "the grid lists the pictures as stored";

        prompts->clear();
        EXPECT_TRUE(DataModProperties->SavePropertyChanges()) << seen();
        EXPECT_TRUE(prompts->seen.empty()) << seen();
        EXPECT_FALSE(edited->isEditing());
        EXPECT_EQ(text(storedNotes), typed);
        DbConnection db(databaseFile());
        EXPECT_EQ(db.select(storedImages).rows, imagesBefore.rows);
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}
