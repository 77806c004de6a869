/*
 * Checks the functions that create, copy, delete, renumber and query property rows, using a
 * database connection and a pictures folder on disk. The tests fill Properties and its child
 * tables with small inserts, call the functions under test, then read rows or files back. Child
 * rows are tied to a property by their PropertyID column, so many checks ask which ID the rows
 * carry afterwards. Pictures are files named in Images and Rooms rows, and the copy and clean-up
 * tests check that files and rows stay in step.
 */
#include "PropertyRecords.h"

#include "DbConnection.h"
#include "QvFileUtils.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "Transaction.h"
#include "VornException.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class Records : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = loc.connect();
        images = loc.dataFolder() + QStringLiteral("Property Images");
        QDir().mkpath(images);
    }
    qint64 count(const QString& sql, const SqlParams& p = {}) { return db->intValue(sql, p); }
    void addProperty(int id, const char* caption = "")
    {
        db->exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption) VALUES (:ID, :C)"),
                 {{QStringLiteral("ID"), id}, {QStringLiteral("C"), QString::fromUtf8(caption)}});
    }
    // One row in every child table for the property.
    void addChildren(int id)
    {
        // The one bound ID serves all eight inserts. PropertyEventID is ten times the property ID,
        // so an event still tells its first owner after renumbering: property 5 gets event 50.
        const SqlParams p{{QStringLiteral("ID"), id}};
        for (const char* sql : {"INSERT INTO Rooms (PropertyID, Dimensions) VALUES (:ID, 'r')",
                                "INSERT INTO Images (PropertyID, ImageCaption) VALUES (:ID, 'i')",
                                "INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (1, :ID)",
                                "INSERT INTO PropertyEvents (PropertyEventID, PropertyID) VALUES (:ID * 10, :ID)",
                                "INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (:ID, 1)",
                                "INSERT INTO PropertyInclusions (PropertyID, InclusionID) VALUES (:ID, 1)",
                                "INSERT INTO PropertyServices (PropertyID, ServiceID) VALUES (:ID, 1)",
                                "INSERT INTO PropertySelections (SelectionID, PropertyID) VALUES (1, :ID)"})
            db->exec(QString::fromLatin1(sql), p);
    }
    // Adds up the rows for one ID over the tables that PropertyChildTables names. After
    // addChildren the sum is 8, one row in each of eight tables, so a table added to that list
    // needs an insert in addChildren and a new expected sum. Rows with a NULL PropertyID are not
    // counted, as = never matches NULL.
    qint64 childRows(int id)
    {
        qint64 n = 0;
        for (const QString& t : PropertyChildTables())
            n += count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE PropertyID = :ID").arg(t), {{QStringLiteral("ID"), id}});
        return n;
    }
    // A name that starts with ../ lands beside the pictures folder. A failed ASSERT_TRUE leaves
    // just this helper, and the calling test runs on without the file. The bytes are flushed when
    // f goes out of scope.
    void writeFile(const QString& name, const QByteArray& bytes = "picture")
    {
        QFile f(QDir(images).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Declared before db so that it is destroyed after it: members go in reverse order, and the
    // connection must not outlive its data location.
    TestDataLocation loc;
    std::unique_ptr<DbConnection> db;
    QString images;
};

} // namespace

TEST_F(Records, NextPropertyIDSkipsNumbersInUse)
{
    addProperty(1);
    addProperty(2);
    int counter = 0;
    // The callback hands out 1, 2 and 3 in turn. Rows already hold 1 and 2, so the function has to
    // ask again after each and stops at 3, which is also the number of calls.
    EXPECT_EQ(NextPropertyID(*db, [&] { return ++counter; }), 3);
    EXPECT_EQ(counter, 3);
}

TEST_F(Records, BlankPropertyTakesDefaultsUnchanged)
{
    // The city holds a double quote and an apostrophe, either of which could end a string literal
    // if the default were pasted into SQL text.
    db->exec(QStringLiteral("UPDATE PropertyDefaults SET DefaultCity = :City, DefaultVAT = 17.5, BranchID = 1"),
             {{QStringLiteral("City"), QStringLiteral("O\"Neill's Town")}});
    InsertBlankProperty(*db, 7);
    const SqlRows r = db->select(QStringLiteral("SELECT City, PropertyStatusID, PropertyVAT, BranchID FROM Properties WHERE PropertyID = 7"));
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.value(0, QStringLiteral("City")).toString(), QStringLiteral("O\"Neill's Town"));
    EXPECT_EQ(r.value(0, QStringLiteral("PropertyStatusID")).toInt(), 1);
    EXPECT_DOUBLE_EQ(r.value(0, QStringLiteral("PropertyVAT")).toDouble(), 17.5);
}

TEST_F(Records, CopyTakesChildrenPicturesAndDefaultImage)
{
    addProperty(1, "Mill House");
    db->exec(QStringLiteral("UPDATE Properties SET Price = 250000, City = 'Lyme' WHERE PropertyID = 1"));
    db->exec(QStringLiteral("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (1, 3), (1, 5)"));
    db->exec(QStringLiteral("INSERT INTO PropertyServices (PropertyID, ServiceID) VALUES (1, 2)"));
    // Front and rear have files on disk, while missing.jpg has none. The room's picture is named
    // in Rooms, so the copy must look in both tables.
    db->exec(QStringLiteral("INSERT INTO Images (PropertyID, ImageCaption, ImageFileName, SortID) VALUES "
                            "(1, 'front', 'Property_1.jpg', 1), (1, 'rear', 'Property_1_2.jpg', 2), (1, 'gone', 'missing.jpg', 3)"));
    db->exec(QStringLiteral("INSERT INTO Rooms (PropertyID, Dimensions, ImageFileName) VALUES (1, '3x4', 'kitchen.jpg')"));
    writeFile(QStringLiteral("Property_1.jpg"), "front");
    writeFile(QStringLiteral("Property_1_2.jpg"), "rear");
    writeFile(QStringLiteral("kitchen.jpg"), "kitchen");
    // The insert above gives no ImageID, so it is looked up by caption. With the second picture as
    // default, the test shows that the copy maps the default to the matching new row and does not
    // just take the first.
    const qint64 rear = db->intValue(QStringLiteral("SELECT ImageID FROM Images WHERE ImageCaption = 'rear'"));
    db->exec(QStringLiteral("UPDATE Properties SET DefaultImageID = :D WHERE PropertyID = 1"), {{QStringLiteral("D"), rear}});

    QStringList copied;
    {
        Transaction t(*db);
        CopyPropertyRows(*db, 1, 2, images, [&](const QString& file) { copied << file; });
        t.commit();
    }
    const SqlRows p = db->select(QStringLiteral("SELECT Caption, Price, City, DefaultImageID FROM Properties WHERE PropertyID = 2"));
    ASSERT_EQ(p.size(), 1);
    EXPECT_EQ(p.value(0, QStringLiteral("Caption")).toString(), QStringLiteral("Mill House"));
    EXPECT_DOUBLE_EQ(p.value(0, QStringLiteral("Price")).toDouble(), 250000);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertyFeatures WHERE PropertyID = 2")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertyServices WHERE PropertyID = 2")), 1);

    // The copy's default picture is the copy of the second picture, in a file of its own.
    const SqlRows def = db->select(QStringLiteral("SELECT ImageCaption, ImageFileName FROM Images WHERE ImageID = :D"),
                                   {{QStringLiteral("D"), p.value(0, QStringLiteral("DefaultImageID"))}});
    ASSERT_EQ(def.size(), 1);
    EXPECT_EQ(def.value(0, QStringLiteral("ImageCaption")).toString(), QStringLiteral("rear"));
    // A copied file takes the new property's ID in square brackets before the extension:
    // Property_1_2.jpg copied to property 2 becomes Property_1_2[2].jpg.
    EXPECT_EQ(def.value(0, QStringLiteral("ImageFileName")).toString(), QStringLiteral("Property_1_2[2].jpg"));
    QFile copy(QDir(images).filePath(QStringLiteral("Property_1_2[2].jpg")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("rear"));
    EXPECT_EQ(db->stringValue(QStringLiteral("SELECT ImageFileName FROM Images WHERE PropertyID = 2 AND ImageCaption = 'gone'")),
              QString());
    EXPECT_EQ(db->stringValue(QStringLiteral("SELECT ImageFileName FROM Rooms WHERE PropertyID = 2")), QStringLiteral("kitchen[2].jpg"));
    // The two pictures and kitchen.jpg; the file that does not exist is not reported.
    EXPECT_EQ(copied.size(), 3);
    // The source keeps its own rows.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Images WHERE PropertyID = 1")), 3);
}

TEST_F(Records, DeleteRemovesEveryChildIncludingSelections)
{
    addProperty(4);
    addProperty(5);
    addChildren(4);
    addChildren(5);
    DeletePropertyRows(*db, 4);
    EXPECT_FALSE(PropertyExists(*db, 4));
    EXPECT_EQ(childRows(4), 0);
    EXPECT_EQ(childRows(5), 8);
}

TEST_F(Records, DeleteWithoutIDRemovesRowsWithEmptyPropertyID)
{
    addProperty(5);
    addChildren(5);
    db->exec(QStringLiteral("INSERT INTO Rooms (PropertyID) VALUES (NULL)"));
    db->exec(QStringLiteral("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (NULL, 2)"));
    // No ID means the rows whose PropertyID is NULL, not all rows. Comparing with = would match
    // none of them, and leaving out the condition would empty the tables, which the rows of
    // property 5 would show.
    DeletePropertyRows(*db, std::nullopt);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Rooms WHERE PropertyID IS NULL")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PropertyFeatures WHERE PropertyID IS NULL")), 0);
    EXPECT_EQ(childRows(5), 8);
}

TEST_F(Records, PictureFilesOfAPropertyExcludeSharedMissingAndOutside)
{
    addProperty(1);
    addProperty(2);
    writeFile(QStringLiteral("own.jpg"));
    writeFile(QStringLiteral("shared.jpg"));
    writeFile(QStringLiteral("room.jpg"));
    // Only own.jpg is left from this table for property 1: shared.jpg is also named by property 2,
    // missing.jpg is not on disk, and the last name is a path to another folder, though it ends in
    // own.jpg too.
    db->exec(QStringLiteral("INSERT INTO Images (PropertyID, ImageFileName) VALUES (1, 'own.jpg'), (1, 'shared.jpg'), "
                            "(2, 'shared.jpg'), (1, 'missing.jpg'), (1, 'C:\\old\\own.jpg')"));
    db->exec(QStringLiteral("INSERT INTO Rooms (PropertyID, ImageFileName) VALUES (1, 'room.jpg')"));
    const QStringList files = PropertyPictureFiles(*db, 1, images, loc.dataFolder());
    QStringList names;
    for (const QString& f : files)
        names << QFileInfo(f).fileName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("own.jpg"), QStringLiteral("room.jpg")}));
    // A pictures folder outside the data folder is never emptied.
    EXPECT_TRUE(PropertyPictureFiles(*db, 1, images, TestEnv::makeTempDir()).isEmpty());
}

TEST_F(Records, ChangeIDMovesChildrenAndRefusesTakenOrInvalidIDs)
{
    addProperty(3);
    addProperty(7);
    addChildren(3);
    ChangePropertyIDRows(*db, 3, 12);
    EXPECT_FALSE(PropertyExists(*db, 3));
    EXPECT_TRUE(PropertyExists(*db, 12));
    EXPECT_EQ(childRows(12), 8);
    EXPECT_EQ(childRows(3), 0);

    struct Case { int id; const char* message; };
    // 7 is held by another property, while 0 and -4 are out of range. The checks after each
    // refusal make sure that property 12 and its eight children were not half moved.
    for (const Case& c : {Case{7, "Cannot change property ID. A property with ID 7 already exists."},
                          Case{0, "Cannot change property ID. The new ID must be a number greater than 0."},
                          Case{-4, "Cannot change property ID. The new ID must be a number greater than 0."}}) {
        try {
            ChangePropertyIDRows(*db, 12, c.id);
            ADD_FAILURE() << c.id;
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
        EXPECT_TRUE(PropertyExists(*db, 12));
        EXPECT_EQ(childRows(12), 8);
    }
}

TEST_F(Records, RenumberGivesOneTwoThreeWithChildrenAndFixesLastKey)
{
    for (int id : {3, 5, 9}) {
        // The caption is the old ID as text, which lets the test tell the properties apart once
        // their IDs have changed.
        addProperty(id, QByteArray::number(id).constData());
        addChildren(id);
    }
    db->exec(QStringLiteral("UPDATE PropertyKey SET LastKey = 9"));
    // IDs 3, 5 and 9 become 1, 2 and 3. LastKey is corrected afterwards, as its new value, 3
    // instead of 9, depends on the IDs that renumbering gives out.
    EXPECT_EQ(RenumberPropertyIDRows(*db), 3);
    CheckPropertyLastKeyRows(*db);
    const SqlRows r = db->select(QStringLiteral("SELECT PropertyID, Caption FROM Properties ORDER BY PropertyID"));
    ASSERT_EQ(r.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.value(i, QStringLiteral("PropertyID")).toInt(), i + 1);
        EXPECT_EQ(r.value(i, QStringLiteral("Caption")).toString(), QString::number((QList<int>{3, 5, 9})[i]));
        EXPECT_EQ(childRows(i + 1), 8);
        // Each child follows its own property: the event numbered after the old ID.
        EXPECT_EQ(count(QStringLiteral("SELECT PropertyEventID FROM PropertyEvents WHERE PropertyID = :ID"),
                        {{QStringLiteral("ID"), i + 1}}),
                  (QList<int>{30, 50, 90})[i]);
    }
    EXPECT_EQ(count(QStringLiteral("SELECT LastKey FROM PropertyKey")), 3);
}

TEST_F(Records, RenumberWithInterleavedIDsNeverCollides)
{
    // 2 -> 1 while 1 does not exist yet, 4 -> 2 after 2 moved away, 1000 -> 3.
    for (int id : {2, 4, 1000})
        addProperty(id);
    // Only property 4 has children, so eight rows under ID 2 show that they moved with it.
    addChildren(4);
    RenumberPropertyIDRows(*db);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID IN (1, 2, 3)")), 3);
    EXPECT_EQ(childRows(2), 8);
}

TEST_F(Records, SmallQuestionsAboutProperties)
{
    addProperty(1);
    db->exec(QStringLiteral("UPDATE Properties SET Promote = 1, Price = 1234.6, MarketID = 2, LocationID = 3, "
                            "SolicitorID = 40 WHERE PropertyID = 1"));
    EXPECT_TRUE(IsPropertyPromoted(*db, 1));
    // No property has ID 99. This question answers false for it, whereas GetPropertyMatchValues
    // throws.
    EXPECT_FALSE(IsPropertyPromoted(*db, 99));
    const PropertyMatchValues m = GetPropertyMatchValues(*db, 1);
    // 1234.6 is rounded to the nearest whole number; cutting off the fraction would give 1234.
    EXPECT_EQ(m.price, 1235);
    EXPECT_EQ(m.marketID, 2);
    EXPECT_EQ(m.locationID, 3);
    EXPECT_THROW(GetPropertyMatchValues(*db, 99), VornException);
    EXPECT_TRUE(ContactHasProperties(*db, 40));
    // Contact 40 is the solicitor of property 1 alone. The third argument leaves that property
    // out, so nothing remains.
    EXPECT_FALSE(ContactHasProperties(*db, 40, 1));
    EXPECT_FALSE(ContactHasProperties(*db, 41));

    // Unit factors are read as numbers whatever the locale.
    const double sqft = GetUnitToSI(*db, int(db->intValue(QStringLiteral("SELECT UnitAreaID FROM UnitArea WHERE UnitName = 'sq ft'"))));
    // A foot is 0.3048 m, so a square foot is 0.3048 * 0.3048 = 0.09290304 square metres. An ID
    // without a unit gives 0, not an exception.
    EXPECT_DOUBLE_EQ(sqft, 0.09290304);
    EXPECT_EQ(GetUnitToSI(*db, 999), 0.0);
}

TEST_F(Records, LookupListsAreDistinctNonEmptyAndOrdered)
{
    EXPECT_EQ(GetLookupFieldList(*db, QStringLiteral("Tenures"), QStringLiteral("Tenure")),
              (QStringList{QStringLiteral("Freehold"), QStringLiteral("Leasehold"), QStringLiteral("Share of Freehold")}));
    addProperty(1);
    addProperty(2);
    db->exec(QStringLiteral("UPDATE Properties SET TenureID = 2 WHERE PropertyID = 1"));
    EXPECT_EQ(GetLookupUsedFieldList(*db, QStringLiteral("Tenures"), QStringLiteral("Tenure"), QStringLiteral("TenureID"), {}),
              QStringList{QStringLiteral("Leasehold")});
    EXPECT_TRUE(GetLookupUsedFieldList(*db, QStringLiteral("Tenures"), QStringLiteral("Tenure"), QStringLiteral("TenureID"), {2})
                    .isEmpty());
    // A table name cannot be bound as a parameter and has to be part of the SQL text, so a string
    // that is more than a name must be refused.
    EXPECT_THROW(GetLookupFieldList(*db, QStringLiteral("Tenures; DROP TABLE Tenures"), QStringLiteral("Tenure")), EInternalError);
}

// The lists of picture files that copies write as they make them: a copy
// that failed takes its files away itself; one that committed leaves only
// its files; what a copy that is gone listed and no row names goes at the
// next clean-up, and nothing of a copy still running, of a row, or outside
// the folder does.
TEST_F(Records, PictureFilesOfKilledCopiesGoAndNothingElseDoes)
{
    const auto exists = [&](const char* name) { return QFileInfo::exists(QDir(images).filePath(QString::fromLatin1(name))); };
    const auto lists = [&] {
        return QDir(images).entryList({CopiedPictureFiles::ListPrefix + QStringLiteral("-*")}, QDir::Files | QDir::Hidden).size();
    };
    // Failed, and committed.
    for (const bool commit : {false, true}) {
        const QString name = commit ? QStringLiteral("kept.jpg") : QStringLiteral("dropped.jpg");
        {
            // The inner block makes the destructor run before the checks below. Without
            // committed() it deletes the files passed to add(); after committed() they stay. The
            // list file is gone in both cases.
            CopiedPictureFiles files(images);
            writeFile(name);
            files.add(QDir(images).filePath(name));
            EXPECT_EQ(lists(), 1);
            if (commit)
                files.committed();
        }
        EXPECT_EQ(QFileInfo::exists(QDir(images).filePath(name)), commit) << name.toStdString();
        EXPECT_EQ(lists(), 0);
    }

    // A list of a process that ended, as a killed copy leaves it.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(ended.waitForStarted());
    // Read before waitForFinished(), since processId() gives 0 once QProcess has seen the process
    // end.
    const qint64 deadPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QString ours = OwnedTempName(images, CopiedPictureFiles::ListPrefix);
    const QString pidPart = QStringLiteral("-%1-").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(ours.contains(pidPart)) << ours.toStdString();
    QString killed = ours;
    // Swaps this process's ID in the list name for that of the ended one. The last match is taken
    // because the folder path in front could hold the same text.
    killed.replace(killed.lastIndexOf(pidPart), pidPart.size(), QStringLiteral("-%1-").arg(deadPid));
    for (const char* f : {"orphan[2].jpg", "named[2].jpg", "roomnamed[2].jpg", "pathnamed[2].jpg", "outside.jpg"})
        writeFile(QString::fromLatin1(f));
    addProperty(1);
    db->exec(QStringLiteral("INSERT INTO Images (PropertyID, ImageFileName) VALUES (1, 'named[2].jpg'), (1, 'old\\pathnamed[2].jpg')"));
    db->exec(QStringLiteral("INSERT INTO Rooms (PropertyID, ImageFileName) VALUES (1, 'roomnamed[2].jpg')"));
    const auto writeList = [](const QString& path, const QByteArray& text) {
        QFile list(path);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(text);
    };
    // Of the five names only orphan[2].jpg may go. The next three are named by rows in Images or
    // Rooms, one of them with a folder in front, and ../outside.jpg leads out of the pictures
    // folder. Another outside.jpg lies inside the folder, so cutting the path down to its file
    // name would show as a lost file.
    writeList(killed, "orphan[2].jpg\nnamed[2].jpg\nroomnamed[2].jpg\npathnamed[2].jpg\n../outside.jpg\n");
    // A running copy's list (this process) and a file only it names.
    writeFile(QStringLiteral("running[2].jpg"));
    // This list carries the ID of a running process, so the list and its file must survive the
    // first clean-up although no row names the file.
    writeList(ours, "running[2].jpg\n");
    // Outside the folder, named by a path.
    writeFile(QStringLiteral("../outside.jpg"));

    {
        Transaction t(*db);
        RemoveKilledCopyPictureFiles(*db, images);
        t.commit();
    }
    EXPECT_FALSE(exists("orphan[2].jpg"));
    EXPECT_FALSE(QFileInfo::exists(killed));
    for (const char* f : {"named[2].jpg", "roomnamed[2].jpg", "pathnamed[2].jpg", "running[2].jpg", "outside.jpg", "../outside.jpg"})
        EXPECT_TRUE(exists(f)) << f;
    EXPECT_TRUE(QFileInfo::exists(ours));

    // Any list this old is taken for a killed copy's, the process named in it asked or not.
    QFile aged(ours);
    // ReadWrite keeps the text of the list; WriteOnly would empty it, and running[2].jpg would no
    // longer be named. The time can be set only while the file is open, and it is put 60 seconds
    // past the limit to stay clear of the exact boundary.
    ASSERT_TRUE(aged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(aged.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-StaleSaveLeftoverSeconds - 60), QFileDevice::FileModificationTime));
    aged.close();
    RemoveKilledCopyPictureFiles(*db, images);
    EXPECT_FALSE(exists("running[2].jpg"));
    EXPECT_FALSE(QFileInfo::exists(ours));
}
