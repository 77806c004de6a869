/*
 * Checks the fixed model of tables, fields and operators, and the SQL text written for single
 * conditions. Field lookups by caption supply the definition that conditionSql turns into a
 * literal comparison, refusing values or operators that do not fit the field. The last test runs
 * such conditions on real rows, to show that quoting and escaping find what was typed and nothing
 * else.
 */
#include "KDBStructure.h"
#include "TestDatabase.h"
#include "VornException.h"
#include "DbConnection.h"

#include <gtest/gtest.h>

TEST(KDBStructure, ModelHoldsItsTablesFieldsAndOperators)
{
    EXPECT_EQ(KDBStructure::tables().size(), 7);
    EXPECT_EQ(KDBStructure::fields().size(), 22);
    EXPECT_EQ(KDBStructure::operators().size(), 16);
    EXPECT_EQ(KDBStructure::operatorDef(QbOperator::LessOrEqual).caption, "is or is less than");
    const QbFieldDef* id = KDBStructure::field("PropertyID");
    // Stops here if the caption is unknown, since the next check dereferences the pointer.
    ASSERT_NE(id, nullptr);
    EXPECT_FALSE(id->operators.contains(QbOperator::IsNull));
    EXPECT_EQ(KDBStructure::field("Town/City")->valuesSql, "SELECT DISTINCT City, City FROM Properties ORDER BY City");
    EXPECT_EQ(KDBStructure::field("Sole Agents")->operators, QList<QbOperator>{QbOperator::EqualBool});
    // The outer join keeps a property whose BranchID matches no branch; an inner join would drop
    // it from every result.
    EXPECT_TRUE(KDBStructure::fromClause().contains("LEFT OUTER JOIN Branches ON Properties.BranchID = Branches.BranchID"));
}

TEST(KDBStructure, WritesEscapedLiteralsAndUnquotedBooleans)
{
    struct Case {
        const char* field;
        QbOperator op;
        QVariantList values;
        const char* sql;
    };
    // For "50%" the outer percent signs are the wildcards of Contains, and the typed one is
    // escaped with a backslash. Numbers given as text, such as "100", come out unquoted, and
    // "False" becomes the bare word false. A row with a NULL City matches neither IN nor its NOT
    // form.
    const Case cases[] = {
        {"Town/City", QbOperator::Equal, {"O'Neill"}, "Properties.City = 'O''Neill'"},
        {"Town/City", QbOperator::InList, {"A", "B'C"}, "Properties.City IN ('A', 'B''C')"},
        {"Town/City", QbOperator::NotInList, {"A"}, "NOT (Properties.City IN ('A'))"},
        {"Town/City", QbOperator::IsNull, {}, "Properties.City IS NULL"},
        {"Street", QbOperator::StartsWith, {"St'"}, "UPPER(Properties.Street) LIKE UPPER('St''%') ESCAPE '\\'"},
        {"Street", QbOperator::Contains, {"50%"}, "UPPER(Properties.Street) LIKE UPPER('%50\\%%') ESCAPE '\\'"},
        {"Floor Area", QbOperator::NotContains, {"x_"}, "NOT (UPPER(Properties.FloorArea) LIKE UPPER('%x\\_%') ESCAPE '\\')"},
        {"Price", QbOperator::Between, {"100", 200.5}, "Properties.Price BETWEEN 100 AND 200.5"},
        {"Bedrooms", QbOperator::NotEqual, {3}, "Properties.NumBedrooms <> 3"},
        {"Received", QbOperator::GreaterOrEqual, {QDate(2024, 3, 1)}, "Properties.Received >= '2024-03-01'"},
        {"Promote", QbOperator::EqualBool, {true}, "Properties.Promote = true"},
        {"Sole Agents", QbOperator::EqualBool, {"False"}, "Properties.SoleAgents = false"},
        {"Status", QbOperator::Equal, {"'); DROP TABLE Properties; --"},
         "PropertyStatuses.PropertyStatus = '''); DROP TABLE Properties; --'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KDBStructure::conditionSql(*KDBStructure::field(c.field), c.op, c.values), QString::fromLatin1(c.sql))
            << c.field;
    // The whole text must be a number; a leading 12 is not enough. The next two are refused
    // because Promote does not offer Equal and because Between needs two values.
    EXPECT_THROW(KDBStructure::conditionSql(*KDBStructure::field("Price"), QbOperator::Equal, {"12; DELETE"}), VornException);
    EXPECT_THROW(KDBStructure::conditionSql(*KDBStructure::field("Promote"), QbOperator::Equal, {true}), VornException);
    EXPECT_THROW(KDBStructure::conditionSql(*KDBStructure::field("Price"), QbOperator::Between, {1}), VornException);
}

TEST(KDBStructure, GeneratedSqlFindsExactlyWhatWasTyped)
{
    TestDataLocation loc;
    auto db = loc.connect();
    // "50% Lane" and "5_0 Lane" are a pair: with unescaped wildcards, a search meant for one could
    // also find the other.
    const QStringList streets = {"O'Neill Road", "50% Lane", "5_0 Lane", QString::fromUtf8("Ærøskøbing Vej")};
    // Only ID 2 is promoted, and all four rows share status 1.
    for (int i = 0; i < streets.size(); ++i)
        db->exec("INSERT INTO Properties (PropertyID, Street, Promote, PropertyStatusID) VALUES (:ID, :S, :P, 1)",
                 {{"ID", i + 1}, {"S", streets[i]}, {"P", i == 1}});
    DbConnection ro(loc.databaseFile(), DbConnection::Mode::ReadOnly);
    // The generated statement has no order of its own, so one is appended to make the lists
    // comparable. Passing false for all joins the conditions with OR.
    auto ids = [&](const QList<QbCondition>& c, bool all = true) {
        QList<qint64> out;
        ro.forEachRow(KDBStructure::selectSql(c, all) + " ORDER BY Properties.PropertyID", {},
                      [&](const QVariantList& r) { out << r[0].toLongLong(); });
        return out;
    };
    EXPECT_EQ(ids({{"Street", QbOperator::Contains, {"50%"}}}), QList<qint64>{2});
    EXPECT_EQ(ids({{"Street", QbOperator::StartsWith, {"O'Neill"}}}), QList<qint64>{1});
    EXPECT_EQ(ids({{"Street", QbOperator::Equal, {QString::fromUtf8("Ærøskøbing Vej")}}}), QList<qint64>{4});
    EXPECT_EQ(ids({{"Promote", QbOperator::EqualBool, {true}}}), QList<qint64>{2});
    EXPECT_EQ(ids({{"Promote", QbOperator::EqualBool, {false}}, {"Status", QbOperator::Equal, {"Available"}}}),
              (QList<qint64>{1, 3, 4}));
    // "5_" as typed text starts only ID 3, and the OR adds ID 1. As a wildcard the underscore
    // would also let in "50% Lane", ID 2.
    EXPECT_EQ(ids({{"Street", QbOperator::StartsWith, {"5_"}}, {"PropertyID", QbOperator::Equal, {1}}}, false),
              (QList<qint64>{1, 3}));
}
