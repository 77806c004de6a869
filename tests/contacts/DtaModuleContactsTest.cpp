#include "EnquiryFixture.h"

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
