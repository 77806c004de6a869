#include "EnquiryFixture.h"
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using ContactLookups = EnquiryFixture;

TEST_F(ContactLookups, NameEmailAndAgentRow)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("O'Neill"), QStringLiteral("  ann@example.com "));
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Baker"));
    dm.ExecSQL(QStringLiteral("INSERT INTO Agents (ContactID) VALUES (2)"));
    EXPECT_EQ(contacts.GetContactName(1), QStringLiteral("Ann O'Neill"));
    EXPECT_EQ(contacts.GetContactEmail(1), QStringLiteral("ann@example.com"));
    EXPECT_EQ(contacts.GetContactEmail(2), QString());
    EXPECT_EQ(contacts.GetContactName(99), QString());
    EXPECT_FALSE(contacts.IsContactInAgents(1));
    EXPECT_TRUE(contacts.IsContactInAgents(2));
    EXPECT_FALSE(contacts.IsContactInAgents(99));
}

TEST_F(ContactLookups, RepairMarksContactsThatAgentRowsNameAsAgents)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Agent"));
    addContact(2, QStringLiteral("Bob"), QStringLiteral("Buyer"));
    dm.ExecSQL(QStringLiteral("INSERT INTO Agents (ContactID) VALUES (1)"));
    contacts.RepairContactsTable();
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT IsAgent FROM Contacts WHERE ContactID = 1")), 1);
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COALESCE(IsAgent, 0) FROM Contacts WHERE ContactID = 2")), 0);
    EXPECT_EQ(dm.GetSQLIntegerValue(QStringLiteral("SELECT COUNT(*) FROM Contacts")), 2);
}

TEST_F(ContactLookups, UnusedContactPhotosGoToTheTrash)
{
    addContact(1, QStringLiteral("Ann"), QStringLiteral("Photo"));
    dm.ExecSQL(QStringLiteral("UPDATE Contacts SET ContactPhotoFileName = 'C:\\Pics\\Ann.JPG' WHERE ContactID = 1"));
    const QString folder = dm.ContactImagesFolder();
    for (const char* name : {"ann.jpg", "old.jpg"}) {
        QFile f(folder + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(contacts.DeleteUnusedContactPhotos());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("ann.jpg")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("old.jpg")));
    EXPECT_TRUE(QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                  + QStringLiteral("/Trash/files/old.jpg")));
}
