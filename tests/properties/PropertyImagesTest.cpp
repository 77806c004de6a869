/*
 * Checks how pictures of properties and rooms become files in the images folder, each named by a
 * database row. A fixture opens a data location, adds properties and lists pictures and rooms;
 * tests then import, replace or clear pictures and compare the current row, the database read
 * through SQL, and the files on disk. Global settings such as DBImageResize steer an import, so
 * tests set them before the call. Tests about two copies use the resize question's callback as a
 * pause in mid-import, during which a second process or connection changes the same data. That
 * process runs the PropertyImagesOtherCopy tests, which read their input from environment
 * variables and skip themselves without it.
 */
#include "PropertyImages.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "Globals.h"
#include "ImgUtils.h"
#include "PromptService.h"
#include "TestChild.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The content depends on the size alone, so pictures of different sizes also differ as files. For
// 1200x900 the red block is 600x450 and starts at (300, 225).
QImage picture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(1, Qt::yellow);
    // QImage's constructor leaves the pixels uninitialised, so the gradient has to cover the whole
    // rectangle, or the content could vary from run to run.
    p.fillRect(img.rect(), g);
    p.fillRect(w / 4, h / 4, w / 2, h / 2, Qt::red);
    return img;
}

// The suffix of the path picks the file format, and the folder must exist already. A failed save
// is reported with EXPECT because ASSERT can't be used in a function that returns a value. The
// path comes back so that the call can be nested in an import.
QString savePicture(const QString& path, int w, int h)
{
    EXPECT_TRUE(picture(w, h).save(path));
    return path;
}

// Members are destroyed in reverse order, so dm goes before the loc whose path it opened, and
// prompts stays in place until both are gone.
struct PropertyImagesFixture : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    QString images;
    // Source pictures get a folder of their own, so imageFiles() lists stored pictures only. The
    // closing slash lets tests append a file name directly.
    QString src = TestEnv::makeTempDir() + QLatin1Char('/');

    void SetUp() override
    {
        dm.DataModuleCreate(loc.path());
        // A fatal failure in SetUp keeps the test body from running against a data module that
        // isn't connected.
        ASSERT_TRUE(dm.Connected());
        images = dm.PropertyImagesFolder();
        // The IDs are given explicitly because the tests look up property 1 by number and expect
        // it in file names such as Property_1.png.
        dm.ExecSQL("INSERT INTO Properties (PropertyID) VALUES (1)");
        dm.ExecSQL("INSERT INTO Properties (PropertyID) VALUES (2)");
        dm.QuerySelectProperties->open();
        dm.QuerySelectProperties->first();
        reopenDetails();
        // This global outlives a single test, so a value left by an earlier one is reset here.
        // Tests that want resizing set their own value.
        DBImageResize = 0;
    }
    // The callbacks capture local variables of the test body by reference. Dropping the question
    // here, which also happens after a failed ASSERT, keeps a later import from calling into
    // variables that no longer exist.
    void TearDown() override { SetImageResizeQuestion({}); }
    // Tests call this after ExecSQL has changed rows behind the datasets, so that the property row
    // and its two lists are read again.
    void reopenDetails()
    {
        dm.RefreshQuery(dm.QueryEditProperty);
        for (Dataset* q : {dm.QueryImages, dm.QueryRooms}) {
            // Handles lists that are still closed too, so SetUp can use the same method for their
            // first opening.
            if (q->isOpen())
                dm.RefreshQuery(q);
            else
                q->open();
        }
    }
    // Sorted by name so that tests can compare with a fixed list. Capitals sort before small
    // letters, and '.' before '_': Property_1.jpg, Property_1_2.jpg, kitchen.png.
    QStringList imageFiles() { return QDir(images).entryList(QDir::Files, QDir::Name); }
};

} // namespace

// Only the last part of a stored name counts, with the backslash also taken as a separator, so
// "../../etc/passwd" ends as a plain name inside the folder. When that last part is empty, "." or
// "..", the result is empty instead of the path of a folder.
TEST(PropertyImagePaths, StoredNamesResolveToFilesInsideTheFolder)
{
    struct Case {
        const char* stored;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"Property_1.jpg", "/imgs/Property_1.jpg"},
        {"old\\folder\\Property_2.jpg", "/imgs/Property_2.jpg"},
        {"../../etc/passwd", "/imgs/passwd"},
        {"..", ""},
        {".", ""},
        {"sub/..", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildImagePath("/imgs", c.stored), QString(c.expected)) << c.stored;
        // With or without a closing slash on the folder, the result has exactly one slash before
        // the file name.
        EXPECT_EQ(BuildImagePath("/imgs/", c.stored), QString(c.expected)) << c.stored;
    }
}

TEST_F(PropertyImagesFixture, AskedResizeStoresAReducedJpegOrStopsOnCancel)
{
    // With 2 an oversized picture is put to the question set below; 1500x1000 is beyond the limit
    // of 500.
    DBImageResize = 2;
    MaxDBImageWidth = MaxDBImageHeight = 500;
    DBImageJPEGQuality = 80;
    const QString big = savePicture(src + "big.png", 1500, 1000);
    int askedW = 0, askedH = 0;
    ImageResizeAnswer answer = ImageResizeAnswer::Cancel;
    // The callback receives the picture's size and may replace the limits through mw and mh. It
    // captures answer by reference, so changing that variable later is enough to answer
    // differently without setting a new question.
    SetImageResizeQuestion([&](int w, int h, int& mw, int& mh) {
        askedW = w;
        askedH = h;
        mw = mh = 300;
        return answer;
    });
    // CopyAndResizeImage also writes to dest, putting in the name it really used. That is why dest
    // is set again before each call.
    QString dest = images + "Property_1.png";
    EXPECT_FALSE(CopyAndResizeImage(big, dest));
    EXPECT_EQ(askedW, 1500);
    EXPECT_EQ(askedH, 1000);
    EXPECT_TRUE(imageFiles().isEmpty());
    EXPECT_EQ(ImageResizeQuestionText(3000, 2000),
              "The image is quite large (3000x2000 pixels). Do you want to resize it before storing it in the database?");

    answer = ImageResizeAnswer::Yes;
    EXPECT_TRUE(CopyAndResizeImage(big, dest));
    // A reduced copy is stored as JPEG, so the suffix changes from png to jpg along with the
    // content.
    EXPECT_EQ(dest, images + "Property_1.jpg");
    TImageFileInfo info;
    ASSERT_TRUE(GetImageFileInfo(dest, info, true));
    // Both sides shrink by the same factor: 300/1500 = 0.2, and 1000 * 0.2 = 200.
    EXPECT_EQ(info.Width, 300);
    EXPECT_EQ(info.Height, 200);
    // A second reduced copy takes a free name.
    dest = images + "Property_1.png";
    EXPECT_TRUE(CopyAndResizeImage(big, dest));
    // The free name puts the counter in brackets before the suffix, since Property_1.jpg was taken
    // by the call before.
    EXPECT_EQ(dest, images + "Property_1[2].jpg");

    // No keeps the picture as it is.
    answer = ImageResizeAnswer::No;
    dest = images + "kept.png";
    EXPECT_TRUE(CopyAndResizeImage(big, dest));
    // The picture is far over the limits, yet with No it keeps its png name and its file size.
    EXPECT_EQ(QFile(dest).size(), QFile(big).size());
}

// At 200x100 the picture is within the limits of 1000, so even forced resizing neither scales it
// nor turns it into a JPEG.
TEST_F(PropertyImagesFixture, AlwaysResizeCopiesSmallPicturesUnchangedAndReimportKeepsTheFile)
{
    DBImageResize = 1;
    MaxDBImageWidth = MaxDBImageHeight = 1000;
    const QString small = savePicture(src + "small.png", 200, 100);
    QString dest = images + "Property_1.png";
    ASSERT_TRUE(CopyAndResizeImage(small, dest));
    EXPECT_EQ(dest, images + "Property_1.png");
    // The content is read into memory now, because the next import writes to this very path and
    // there would be nothing left to compare with.
    const QByteArray before = [&] { QFile f(dest); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    EXPECT_EQ(before.size(), QFile(small).size());
    // The stored file imported over itself stays whole.
    QString same = dest;
    // Source and destination are one file here. Emptying the destination before reading the source
    // would destroy the only copy. The separate variable same receives the resulting name while
    // dest still serves as the source.
    ASSERT_TRUE(CopyAndResizeImage(dest, same));
    QFile f(dest);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// CreateNewImage adds a row and makes it current, while ImportPropertyImage replaces the picture
// of the current row. The first file is named Property_<ID> and later ones get _2 and so on,
// whatever the source file was called.
TEST_F(PropertyImagesFixture, NewPicturesAreNamedPerPropertyAndTheFirstBecomesTheDefault)
{
    CreateNewImage(dm, savePicture(src + "front.png", 64, 48));
    // The ID is kept because later imports move the current row, and this picture has to be found
    // again.
    const qint64 first = dm.QueryImages->asInt("ImageID");
    EXPECT_EQ(dm.QueryImages->asString("ImageFileName"), "Property_1.png");
    EXPECT_EQ(dm.QueryEditProperty->asInt("DefaultImageID"), first);
    EXPECT_TRUE(DefaultImageExists(dm));

    // Only the last suffix decides the type, so back.jpg.png is stored as a .png.
    CreateNewImage(dm, savePicture(src + "back.jpg.png", 64, 48));
    EXPECT_EQ(dm.QueryImages->asString("ImageFileName"), "Property_1_2.png");
    EXPECT_EQ(dm.QueryImages->asInt("SortID"), 2);
    // A further picture doesn't take over as the default once there is one.
    EXPECT_EQ(dm.QueryEditProperty->asInt("DefaultImageID"), first);
    EXPECT_EQ(imageFiles(), (QStringList{"Property_1.png", "Property_1_2.png"}));

    // Replacing the first picture by a JPEG sends the old file to the trash.
    dm.QueryImages->locate("ImageID", first);
    QImage jpeg = picture(40, 30);
    SaveImage(src + "new.jpg", jpeg, 90, ImageFormatJpeg, OpaqueWhite);
    ImportPropertyImage(dm, src + "new.jpg");
    dm.QueryImages->locate("ImageID", first);
    // A name counts as taken only together with its suffix: Property_1.png was still there, but
    // Property_1.jpg was free, so no counter is added.
    EXPECT_EQ(dm.QueryImages->asString("ImageFileName"), "Property_1.jpg");
    EXPECT_EQ(imageFiles(), (QStringList{"Property_1.jpg", "Property_1_2.png"}));
    // Asks the database itself, to show that the new name was written to the table and isn't only
    // held in the dataset.
    EXPECT_EQ(dm.GetSQLStringValue("SELECT ImageFileName FROM Images WHERE ImageID = :ID", {{"ID", first}}),
              "Property_1.jpg");
}

namespace {

// The other copy of PropertyImagesFixture.APhotographAnotherCopyAddsMeanwhileKeepsItsOwnFile:
// this test binary again, adding one photograph to property 1 of the parent's
// data location.
const char* const OtherCopyLocation = "VORN_TEST_OTHER_COPY_LOCATION";
// Full path of the picture to add. The parent saves that file before it starts this process.
const char* const OtherCopyPhotograph = "VORN_TEST_OTHER_COPY_PHOTOGRAPH";

// The other copy's data location, on property 1 with its pictures listed and
// no resize question.
void openPropertyOneAsTheOtherCopy(TDataMod& dm, const QString& location)
{
    // Globals aren't shared between processes, so the parent's resize setting doesn't apply here.
    // No question is set in this process either.
    DBImageResize = 0;
    dm.DataModuleCreate(location);
    // A failed ASSERT only leaves this helper, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(dm.Connected());
    dm.QuerySelectProperties->open();
    // The property has to be the current row before the detail queries are read; the last check of
    // this helper confirms that the right one was loaded.
    ASSERT_TRUE(dm.QuerySelectProperties->locate("PropertyID", 1));
    dm.RefreshQuery(dm.QueryEditProperty);
    dm.QueryImages->open();
    ASSERT_EQ(dm.QueryEditProperty->asInt("PropertyID"), 1);
}

// This copy's picture as the resize question was answered: the file copied
// as it is, or reduced to the fixture's 400x300.
void expectStoredAsAnswered(const QString& stored, const QString& original, ImageResizeAnswer answer)
{
    // Meant for Yes and No only, as a cancelled import stores no file to look at.
    if (answer == ImageResizeAnswer::No) {
        EXPECT_EQ(TestEnv::fileBytes(stored), TestEnv::fileBytes(original));
    } else {
        TImageFileInfo info;
        ASSERT_TRUE(GetImageFileInfo(stored, info, true));
        // The 1200x900 original fits 400x300 exactly: both sides shrink to a third.
        EXPECT_EQ(info.Width, 400);
        EXPECT_EQ(info.Height, 300);
    }
}

} // namespace

// A plain TEST, because the fixture would set up a data location of its own instead of opening the
// parent's.
TEST(PropertyImagesOtherCopy, AddsAPhotograph)
{
    const QString location = qEnvironmentVariable(OtherCopyLocation);
    // In an ordinary run of all tests the variable isn't set, and the test ends here.
    if (location.isEmpty())
        GTEST_SKIP() << "runs as the other copy of PropertyImagesFixture.APhotographAnotherCopyAddsMeanwhileKeepsItsOwnFile";
    TDataMod dm;
    ASSERT_NO_FATAL_FAILURE(openPropertyOneAsTheOtherCopy(dm, location));
    // A failed check or an exception makes this process exit with a code other than 0, which is
    // how the parent learns of it.
    CreateNewImage(dm, qEnvironmentVariable(OtherCopyPhotograph));
}

// Another copy adds a photograph to the same property while this copy is
// adding one, between this copy's start (its resize question open) and its
// file: each photograph gets a file of its own under the property's names,
// and neither is written over.
TEST_F(PropertyImagesFixture, APhotographAnotherCopyAddsMeanwhileKeepsItsOwnFile)
{
    DBImageResize = 2;
    MaxDBImageWidth = MaxDBImageHeight = 500;
    DBImageJPEGQuality = 80;
    const QString mine = savePicture(src + "mine.jpg", 1200, 900);
    const QString theirs = savePicture(src + "theirs.jpg", 300, 200);
    // The checks below tell the two pictures apart by their bytes. If these were equal, an
    // overwritten file would go unnoticed.
    ASSERT_NE(TestEnv::fileBytes(mine), TestEnv::fileBytes(theirs));
    // The property has its main picture already: neither copy changes the property row.
    CreateNewImage(dm, savePicture(src + "front.jpg", 100, 80));
    ASSERT_TRUE(DefaultImageExists(dm));
    // Both rounds work on the same property, so the counters run on: front.jpg took
    // Property_1.jpg, the first round takes 2 and 3, the second 4 and 5.
    const struct {
        const char* what;
        ImageResizeAnswer answer;
        const char* theirName;
        const char* myName;
    } cases[] = {
        {"kept as it is", ImageResizeAnswer::No, "Property_1_2.jpg", "Property_1_3.jpg"},
        {"reduced", ImageResizeAnswer::Yes, "Property_1_4.jpg", "Property_1_5.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays false when the question is never asked, so the test can't pass without the other
        // copy having run.
        bool otherCopyDone = false;
        // Runs inside CreateNewImage below and waits until the other process has ended. Its
        // picture is therefore complete before this copy goes on to store its own.
        SetImageResizeQuestion([&](int, int, int& maxWidth, int& maxHeight) {
            const TestChild::Result other =
                TestChild::run({.test = QStringLiteral("PropertyImagesOtherCopy.AddsAPhotograph"),
                                .environment = {{OtherCopyLocation, loc.path()}, {OtherCopyPhotograph, theirs}},
                                .channels = QProcess::ForwardedChannels,
                                .timeoutMs = 120000});
            // A timeout, a crash and a failed test all count as not done. A skipped test also
            // exits with 0, so it is the names checked below that prove a picture was added.
            otherCopyDone = other.ended && other.exitStatus == QProcess::NormalExit && other.exitCode == 0;
            maxWidth = 400;
            maxHeight = 300;
            return c.answer;
        });
        // Taken before the import, so that rows with a higher ID are the ones added in this round.
        // COALESCE turns the NULL of an empty table into 0.
        const qint64 newest = dm.GetSQLIntegerValue("SELECT COALESCE(MAX(ImageID), 0) FROM Images");

        CreateNewImage(dm, mine);

        ASSERT_TRUE(otherCopyDone);
        QStringList names;
        for (const QVariantList& row :
             dm.DatabaseProperties().select("SELECT ImageFileName FROM Images WHERE ImageID > :N ORDER BY ImageID", {{"N", newest}}).rows)
            names << row.value(0).toString();
        // The other copy writes its row while this one still waits for the answer, so its ImageID
        // is the lower one.
        ASSERT_EQ(names.join(' ').toStdString(), std::string(c.theirName) + ' ' + c.myName)
            << "the other copy's row first, then this copy's";
        EXPECT_EQ(TestEnv::fileBytes(images + c.theirName), TestEnv::fileBytes(theirs)) << "the other copy's photograph was written over";
        expectStoredAsAnswered(images + c.myName, mine, c.answer);
        // The current row must be the one this copy added, even though the other copy added a row
        // as well.
        EXPECT_EQ(dm.QueryImages->asString("ImageFileName"), c.myName);
    }
    // The full list also shows that no unused or half-finished file stays behind: one for
    // front.jpg and two for each round.
    EXPECT_EQ(imageFiles(),
              (QStringList{"Property_1.jpg", "Property_1_2.jpg", "Property_1_3.jpg", "Property_1_4.jpg", "Property_1_5.jpg"}));
}

// The other copy of PropertyImagesFixture.APictureReplacedWhileAnotherCopyStoresOneKeepsItsOwnFile:
// replaces the picture of the given room of property 1 of the parent's data
// location, or adds a photograph when no room is given.
const char* const OtherCopyRoom = "VORN_TEST_OTHER_COPY_ROOM";

TEST(PropertyImagesOtherCopy, ReplacesARoomPictureOrAddsAPhotograph)
{
    const QString location = qEnvironmentVariable(OtherCopyLocation);
    if (location.isEmpty())
        GTEST_SKIP() << "runs as the other copy of PropertyImagesFixture.APictureReplacedWhileAnotherCopyStoresOneKeepsItsOwnFile";
    TDataMod dm;
    ASSERT_NO_FATAL_FAILURE(openPropertyOneAsTheOtherCopy(dm, location));
    // ImportRoomImage works on the current row of QueryRooms, so the rooms have to be open and the
    // right one located first.
    dm.QueryRooms->open();
    const QString photograph = qEnvironmentVariable(OtherCopyPhotograph);
    // A variable that is unset or not a number reads as 0, which is also what the parent passes to
    // ask for a photograph.
    if (const int room = qEnvironmentVariableIntValue(OtherCopyRoom); room > 0) {
        ASSERT_TRUE(dm.QueryRooms->locate("RoomID", room));
        ImportRoomImage(dm, photograph);
    } else {
        CreateNewImage(dm, photograph);
    }
}

// This copy replaces the picture of a photograph or room row while another
// copy stores a picture for the same property (between this copy's start, its
// resize question open, and its file): each row ends with a file of its own,
// neither is written over, names follow the usual pattern, and the file this
// copy's row named before goes once the row names the new one.
TEST_F(PropertyImagesFixture, APictureReplacedWhileAnotherCopyStoresOneKeepsItsOwnFile)
{
    DBImageResize = 2;
    MaxDBImageWidth = MaxDBImageHeight = 500;
    DBImageJPEGQuality = 80;
    // A subfolder lets both sources be called kitchen.png. Room pictures keep the name of their
    // source, so the two copies compete for the same file name.
    QDir().mkpath(src + "theirs");
    const QString mine = savePicture(src + "kitchen.png", 1200, 900);
    const QString theirs = savePicture(src + "theirs/kitchen.png", 300, 200);
    ASSERT_NE(TestEnv::fileBytes(mine), TestEnv::fileBytes(theirs));
    CreateNewImage(dm, savePicture(src + "front.jpg", 100, 80));
    const qint64 photograph = dm.QueryImages->asInt("ImageID");
    dm.ExecSQL("INSERT INTO Rooms (PropertyID, SortID) VALUES (1, 1)");
    dm.ExecSQL("INSERT INTO Rooms (PropertyID, SortID) VALUES (1, 2)");
    // Both rooms were inserted through SQL and have to be read into QueryRooms before a picture
    // can go to one of them.
    reopenDetails();
    const qint64 myRoom = dm.GetSQLIntegerValue("SELECT MIN(RoomID) FROM Rooms");
    const qint64 theirRoom = dm.GetSQLIntegerValue("SELECT MAX(RoomID) FROM Rooms");
    ImportRoomImage(dm, savePicture(src + "hall.jpg", 60, 40));   // what my room shows before
    ASSERT_EQ(dm.QueryRooms->asString("ImageFileName"), "hall.jpg");

    // The order of the cases matters, since each starts from what the earlier ones left:
    // Property_1_2.png is the new name in the first case and the old name in the third.
    const struct {
        const char* what;
        bool room;                   // this copy replaces its room's picture, else the photograph's
        qint64 theirRoom;            // the other copy replaces this room's picture, else adds a photograph
        ImageResizeAnswer answer;
        const char* oldName;         // what this copy's row names before, gone after
        const char* myName;
        const char* theirName;
    } cases[] = {
        {"photograph, the other copy adds one", false, 0, ImageResizeAnswer::No, "Property_1.jpg", "Property_1_2.png",
         "Property_1.png"},
        {"room, the other copy replaces another room's", true, theirRoom, ImageResizeAnswer::No, "hall.jpg", "kitchen[2].png",
         "kitchen.png"},
        {"photograph reduced, the other copy adds one", false, 0, ImageResizeAnswer::Yes, "Property_1_2.png",
         "Property_1_4.jpg", "Property_1_3.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dataset* q = c.room ? dm.QueryRooms : dm.QueryImages;
        ASSERT_TRUE(c.room ? q->locate("RoomID", myRoom) : q->locate("ImageID", photograph));
        // Together with the next check this makes sure that the old file is there to begin with;
        // otherwise finding it gone afterwards would prove nothing.
        ASSERT_EQ(q->asString("ImageFileName"), c.oldName);
        ASSERT_TRUE(QFileInfo::exists(images + c.oldName));
        bool otherCopyDone = false;
        SetImageResizeQuestion([&](int, int, int& maxWidth, int& maxHeight) {
            QProcess other;
            // setProcessEnvironment replaces the whole environment, so the copy starts from the
            // current one and only adds the variables for the other process.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(OtherCopyLocation), loc.path());
            env.insert(QString::fromLatin1(OtherCopyPhotograph), theirs);
            env.insert(QString::fromLatin1(OtherCopyRoom), QString::number(c.theirRoom));
            other.setProcessEnvironment(env);
            other.setProcessChannelMode(QProcess::ForwardedChannels);
            other.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=PropertyImagesOtherCopy.ReplacesARoomPictureOrAddsAPhotograph"});
            // waitForFinished gives false when the process didn't start or is still running after
            // two minutes, and the exit values aren't looked at then.
            otherCopyDone = other.waitForFinished(120000) && other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0;
            maxWidth = 400;
            maxHeight = 300;
            return c.answer;
        });

        if (c.room)
            ImportRoomImage(dm, mine);
        else
            ImportPropertyImage(dm, mine);

        ASSERT_TRUE(otherCopyDone);
        const QString myStored = dm.GetSQLStringValue(c.room ? "SELECT ImageFileName FROM Rooms WHERE RoomID = :ID"
                                                             : "SELECT ImageFileName FROM Images WHERE ImageID = :ID",
                                                      {{"ID", c.room ? myRoom : photograph}});
        EXPECT_EQ(myStored, c.myName);
        // UNION ALL keeps duplicates, so a name used by two rows counts as 2. With a plain UNION
        // they would merge into 1 and hide the sharing.
        EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM (SELECT ImageFileName FROM Images UNION ALL "
                                        "SELECT ImageFileName FROM Rooms) WHERE ImageFileName = :N",
                                        {{"N", QString::fromLatin1(c.theirName)}}),
                  1)
            << "the other copy's row, and only it, names its file";
        EXPECT_EQ(TestEnv::fileBytes(images + c.theirName), TestEnv::fileBytes(theirs)) << "the other copy's picture was written over";
        expectStoredAsAnswered(images + c.myName, mine, c.answer);
        EXPECT_FALSE(QFileInfo::exists(images + c.oldName)) << "the file the row named before";
        EXPECT_EQ(q->asString("ImageFileName"), c.myName);
    }
    // Every picture file is named by exactly one row.
    QStringList named;
    // Duplicates are kept here too: a file named by two rows would make this list longer than the
    // list of files.
    for (const QVariantList& row : dm.DatabaseProperties()
                                       .select("SELECT ImageFileName FROM Images UNION ALL SELECT ImageFileName FROM Rooms "
                                               "ORDER BY 1")
                                       .rows)
        named << row.value(0).toString();
    QStringList files = imageFiles();
    // Both lists are sorted by the same method, so the comparison doesn't depend on how SQL or the
    // folder listing orders names.
    named.sort();
    files.sort();
    EXPECT_EQ(named, files);
}

// A photograph whose property another copy deleted before its row was written
// leaves neither a row nor a file.
TEST_F(PropertyImagesFixture, APhotographOfAPropertyDeletedMeanwhileLeavesNoFile)
{
    DBImageResize = 2;
    MaxDBImageWidth = MaxDBImageHeight = 100;
    const QString photograph = savePicture(src + "front.jpg", 400, 300);
    // Cancel has to come first, while the property still exists. The No round deletes it for good,
    // and the Yes round starts with dm still on a property that is already gone from the table.
    for (const ImageResizeAnswer answer : {ImageResizeAnswer::Cancel, ImageResizeAnswer::No, ImageResizeAnswer::Yes}) {
        SCOPED_TRACE(int(answer));
        SetImageResizeQuestion([&](int, int, int& maxWidth, int& maxHeight) {
            maxWidth = maxHeight = 50;
            if (answer != ImageResizeAnswer::Cancel)
                loc.connect()->exec("DELETE FROM Properties WHERE PropertyID = 1");
            return answer;
        });
        // Cancelling ends quietly, whereas adding a picture to the deleted property has to fail
        // with an exception.
        if (answer == ImageResizeAnswer::Cancel)
            CreateNewImage(dm, photograph);
        else
            EXPECT_ANY_THROW(CreateNewImage(dm, photograph));
        EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM Images"), 0);
        EXPECT_TRUE(imageFiles().isEmpty()) << imageFiles().join(' ').toStdString();
    }
}

TEST_F(PropertyImagesFixture, DefaultPictureIsChosenAmongExistingFilesAndCleared)
{
    CreateNewImage(dm, savePicture(src + "a.png", 20, 20));
    const qint64 a = dm.QueryImages->asInt("ImageID");
    CreateNewImage(dm, savePicture(src + "b.png", 20, 20));
    const qint64 b = dm.QueryImages->asInt("ImageID");
    // Only the file goes; the row and the property's DefaultImageID still point to it.
    // DefaultImageExists must therefore look at the disk and not just at the ID.
    QFile::remove(images + "Property_1.png");
    EXPECT_FALSE(DefaultImageExists(dm));
    ChooseDefaultImage(dm);
    // b is the only picture that still has a file, so it becomes the default.
    EXPECT_EQ(dm.QueryEditProperty->asInt("DefaultImageID"), b);
    EXPECT_EQ(dm.QueryImages->asInt("ImageID"), b);   // current row kept
    // Setting a default by hand takes the given ID as it is, even though the file of a was removed
    // above.
    SetDefaultImage(dm, a);
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT DefaultImageID FROM Properties WHERE PropertyID = 1"), a);
    ClearDefaultImage(dm);
    EXPECT_TRUE(dm.QueryEditProperty->isNull("DefaultImageID"));
    // The cleared value is posted before the table is asked, so that the check after it sees what
    // was stored.
    dm.QueryEditProperty->post();
    EXPECT_TRUE(dm.DatabaseProperties().value("SELECT DefaultImageID FROM Properties WHERE PropertyID = 1").isNull());
}

TEST_F(PropertyImagesFixture, ClearingAPictureNeverTakesAFolder)
{
    CreateNewImage(dm, savePicture(src + "a.png", 20, 20));
    ClearPropertyImage(dm);
    EXPECT_TRUE(dm.QueryImages->isNull("ImageFileName"));
    EXPECT_TRUE(imageFiles().isEmpty());
    // Hostile stored names resolve to the folders themselves: left alone.
    QFile::copy(src + "a.png", images + "keep.png");
    // The names are written through the dataset because ClearPropertyImage reads the current row.
    // After each one the images folder and the database file must still be there, and keep.png,
    // which no row names, must survive all of them.
    for (const char* name : {"..", ".", "../Property Images"}) {
        dm.QueryImages->edit();
        dm.QueryImages->setValue("ImageFileName", QString(name));
        dm.QueryImages->post();
        ClearPropertyImage(dm);
        EXPECT_TRUE(QFileInfo(images).isDir()) << name;
        EXPECT_TRUE(QFileInfo(loc.dataFolder() + "properties.sqlite").isFile()) << name;
    }
    EXPECT_EQ(imageFiles(), QStringList{"keep.png"});
}

TEST_F(PropertyImagesFixture, RoomPicturesKeepTheirNameWithAFreeVariant)
{
    dm.ExecSQL("INSERT INTO Rooms (PropertyID, SortID) VALUES (1, 1)");
    dm.ExecSQL("INSERT INTO Rooms (PropertyID, SortID) VALUES (1, 2)");
    reopenDetails();
    const QString kitchen = savePicture(src + "kitchen.png", 30, 20);
    ImportRoomImage(dm, kitchen);
    EXPECT_EQ(dm.QueryRooms->asString("ImageFileName"), "kitchen.png");
    // Gives the second room the same source file, so the plain name is already taken by the first.
    dm.QueryRooms->next();
    ImportRoomImage(dm, kitchen);
    dm.QueryRooms->last();
    // Rooms put the counter in brackets after the source's name, unlike photographs, which get
    // names such as Property_1_2.png.
    EXPECT_EQ(dm.QueryRooms->asString("ImageFileName"), "kitchen[2].png");
}

// A room picture chosen from inside the images folder (the property's own main
// picture) becomes a copy: replacing or clearing the room picture later never
// takes the property's picture with it, and a file two rows still share (from
// older data) is not trashed while either names it.
TEST_F(PropertyImagesFixture, PictureFilesAreNeverSharedNorTrashedWhileNamed)
{
    CreateNewImage(dm, savePicture(src + "front.jpg", 30, 20));
    EXPECT_EQ(dm.QueryImages->asString("ImageFileName"), "Property_1.jpg");
    dm.ExecSQL("INSERT INTO Rooms (PropertyID, SortID) VALUES (1, 1)");
    reopenDetails();
    // The source already lies in the images folder under the name it would get. The room still
    // receives its own file, with a counter, instead of a reference to the property's.
    ImportRoomImage(dm, images + "Property_1.jpg");
    EXPECT_EQ(dm.QueryRooms->asString("ImageFileName"), "Property_1[2].jpg");
    ImportRoomImage(dm, savePicture(src + "kitchen.png", 30, 20));
    EXPECT_EQ(dm.QueryRooms->asString("ImageFileName"), "kitchen.png");
    // Replacing the room's picture removed its own copy, Property_1[2].jpg, and left the original
    // in place.
    EXPECT_EQ(imageFiles(), (QStringList{"Property_1.jpg", "kitchen.png"}));

    // Older data where a room row and an image row share one file.
    dm.ExecSQL("UPDATE Rooms SET ImageFileName = 'Property_1.jpg'");
    reopenDetails();
    ImportRoomImage(dm, savePicture(src + "hall.png", 30, 20));
    EXPECT_EQ(dm.QueryRooms->asString("ImageFileName"), "hall.png");
    EXPECT_TRUE(QFileInfo::exists(images + "Property_1.jpg"));
    // The stored name now has a folder in front, written as old\Property_1.jpg. It still means the
    // same file, so the check for other users has to compare bare file names.
    dm.ExecSQL("UPDATE Rooms SET ImageFileName = 'old\\Property_1.jpg'");
    reopenDetails();
    // The image row loses its name, but the file stays because the room row still needs it.
    ClearPropertyImage(dm);
    EXPECT_TRUE(dm.QueryImages->isNull("ImageFileName"));
    EXPECT_TRUE(QFileInfo::exists(images + "Property_1.jpg"));
    // The image row's own file replaced in place while a room shares it: a new file.
    dm.ExecSQL("UPDATE Images SET ImageFileName = 'Property_1.jpg'");
    reopenDetails();
    ImportPropertyImage(dm, savePicture(src + "back.jpg", 30, 20));
    // Writing to Property_1.jpg would change the room's picture as well, so the next free name is
    // used.
    EXPECT_EQ(dm.QueryImages->asString("ImageFileName"), "Property_1_2.jpg");
    EXPECT_TRUE(QFileInfo::exists(images + "Property_1.jpg"));
    // Once no other row names it, clearing does trash it.
    dm.ExecSQL("UPDATE Rooms SET ImageFileName = NULL");
    dm.ExecSQL("UPDATE Images SET ImageFileName = 'Property_1.jpg'");
    reopenDetails();
    ClearPropertyImage(dm);
    EXPECT_FALSE(QFileInfo::exists(images + "Property_1.jpg"));
}

// Each caption or comment holds the row's old SortID, so the results show which row got which
// number: 4, 7, 9 become 1, 2, 3, and the relative order is kept.
TEST_F(PropertyImagesFixture, RenumberingGivesConsecutiveSortIDs)
{
    for (int sort : {9, 4, 7})
        dm.ExecSQL("INSERT INTO Images (PropertyID, SortID, ImageCaption) VALUES (1, :S, :C)",
                   {{"S", sort}, {"C", QString::number(sort)}});
    for (int sort : {30, 10})
        dm.ExecSQL("INSERT INTO Rooms (PropertyID, SortID, Comments) VALUES (1, :S, :C)", {{"S", sort}, {"C", QString::number(sort)}});
    reopenDetails();
    dm.QueryImages->last();   // caption 9
    RenumberImageSortIDs(dm);
    // Renumbering leaves the current row where it was, on the picture that used to have SortID 9.
    EXPECT_EQ(dm.QueryImages->asString("ImageCaption"), "9");
    EXPECT_EQ(dm.DatabaseProperties().select("SELECT ImageCaption, SortID FROM Images ORDER BY SortID").size(), 3);
    // The inner SELECT supplies the rows by SortID, so the joined text shows the order and the new
    // numbers in one string.
    EXPECT_EQ(dm.GetSQLStringValue("SELECT GROUP_CONCAT(ImageCaption || ':' || SortID, ',') FROM "
                                   "(SELECT * FROM Images ORDER BY SortID)"),
              "4:1,7:2,9:3");
    RenumberRoomSortIDs(dm);
    EXPECT_EQ(dm.GetSQLStringValue("SELECT GROUP_CONCAT(Comments || ':' || SortID, ',') FROM "
                                   "(SELECT * FROM Rooms ORDER BY SortID)"),
              "10:1,30:2");
}

TEST_F(PropertyImagesFixture, OrphanedPictureRowsGoEvenBesideAPropertyWithoutID)
{
    // Property 1 exists, so this row has to stay. No property has the ID 77, so the next row is an
    // orphan.
    dm.ExecSQL("INSERT INTO Images (PropertyID, SortID) VALUES (1, 1)");
    dm.ExecSQL("INSERT INTO Images (PropertyID, SortID) VALUES (77, 1)");
    dm.ExecSQL("INSERT INTO Images (PropertyID, SortID) VALUES (NULL, 1)");
    RemoveOrphanedImageRows(dm);
    EXPECT_EQ(dm.GetSQLStringValue("SELECT GROUP_CONCAT(PropertyID) FROM Images"), "1");
    // The clean-up runs without asking the user anything.
    EXPECT_TRUE(prompts->texts().isEmpty());
}

TEST_F(PropertyImagesFixture, AgencyLogoIsWrittenInsideTheTemporaryFolderOnly)
{
    const QString temp = TestEnv::makeTempDir() + "/vorn/";
    QDir().mkpath(temp);
    // TempFolderPath is a global that later tests share, so its value is kept here and put back at
    // the end.
    const QString savedTemp = TempFolderPath;
    TempFolderPath = temp;
    // The bytes needn't be a valid picture, because the logo is written out as stored and not
    // decoded.
    const QByteArray logo("not really a picture");
    dm.ExecSQL("UPDATE Agency SET LogoFileName = :N, LogoImageFile = :B",
               {{"N", QString("../../escape.png")}, {"B", logo}});
    // CopyAgencyFilesToTemp works from QueryAgency, so each change made through SQL is followed by
    // a refresh before the call.
    dm.RefreshQuery(dm.QueryAgency);
    CopyAgencyFilesToTemp(dm);
    // The folders in the stored name are dropped, so the file lands directly in the temporary
    // folder.
    EXPECT_EQ(AgencyLogoTempFile, temp + "escape.png");
    QFile f(AgencyLogoTempFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), logo);
    // The name of the current logo resolves to its temporary file; a different name, as checked
    // further down, resolves to the contact images folder.
    EXPECT_EQ(ResolveImageFileName("escape.png"), temp + "escape.png");
    dm.ExecSQL("UPDATE Agency SET LogoFileName = 'logo.png'");
    dm.RefreshQuery(dm.QueryAgency);
    CopyAgencyFilesToTemp(dm);
    // When the logo's name changes, the file written under the former name is removed.
    EXPECT_FALSE(QFileInfo::exists(temp + "escape.png"));
    EXPECT_EQ(AgencyLogoTempFile, temp + "logo.png");
    EXPECT_EQ(ResolveImageFileName("logo.png"), temp + "logo.png");
    EXPECT_EQ(ResolveImageFileName("Property_9.jpg"), dm.ContactImagesFolder() + "Property_9.jpg");
    dm.ExecSQL("UPDATE Agency SET LogoImageFile = NULL");
    dm.RefreshQuery(dm.QueryAgency);
    CopyAgencyFilesToTemp(dm);
    // Without image data there is no logo: the path is emptied and the last file deleted, although
    // LogoFileName is still set.
    EXPECT_TRUE(AgencyLogoTempFile.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temp + "logo.png"));
    TempFolderPath = savedTemp;
}
