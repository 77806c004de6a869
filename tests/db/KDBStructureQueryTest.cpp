/*
 * Checks how a filter tree becomes SQL, how it is saved as text and read back, and what it finds
 * in a real database. One sample query with nested groups feeds the SQL and the round-trip tests,
 * so both cover the same mix of value types and operators. Damaged definitions are made by editing
 * the saved text of that sample. The last test runs generated statements through a read-only
 * connection on rows written by another.
 */
#include "KDBStructure.h"

#include "DbConnection.h"
#include "TestDatabase.h"
#include "VornException.h"

#include <gtest/gtest.h>

namespace {
// Builds two conditions joined by AND, plus a group joined by OR that itself holds a group with
// one condition. The values cover text with an apostrophe, dates, a fraction, a boolean and
// non-ASCII letters. Fields are named by caption, so "Town/City" has to be mapped to the column
// City.
QbQuery sampleQuery()
{
    QbQuery q;
    q.root.matchAll = true;
    q.root.conditions << QbCondition{"Town/City", QbOperator::InList, {"Bath", "O'Neill"}}
                      << QbCondition{"Received", QbOperator::Between, {QDate(2024, 1, 1), QDate(2024, 12, 31)}};
    QbGroup any;
    any.matchAll = false;
    any.conditions << QbCondition{"Price", QbOperator::LessThan, {150000.5}} << QbCondition{"Promote", QbOperator::EqualBool, {true}};
    QbGroup inner;
    inner.conditions << QbCondition{"Street", QbOperator::Contains, {"ærø"}};
    any.groups.push_back(inner);
    q.root.groups.push_back(any);
    q.orderBy << QbSortField{"Price", true};
    return q;
}
} // namespace

TEST(KDBStructureQuery, NestedGroupsResultAndOrderMakeOneStatement)
{
    const QbQuery q = sampleQuery();
    // Each condition gets its own brackets and each nested group another pair, so AND and OR
    // cannot bind in the wrong order. The innermost group has one condition and therefore shows no
    // joining word.
    EXPECT_EQ(KDBStructure::whereSql(q.root),
              QStringLiteral("(Properties.City IN ('Bath', 'O''Neill')) AND (Properties.Received BETWEEN '2024-01-01' AND "
                             "'2024-12-31') AND ((Properties.Price < 150000.5) OR (Properties.Promote = true) OR "
                             "((UPPER(Properties.Street) LIKE UPPER('%ærø%') ESCAPE '\\')))"));
    const QString sql = KDBStructure::querySql(q);
    EXPECT_TRUE(sql.startsWith(QStringLiteral("SELECT Properties.* FROM Properties LEFT OUTER JOIN Locations")));
    EXPECT_TRUE(sql.endsWith(QStringLiteral(" ORDER BY Properties.Price DESC")));
    // The sample uses only columns of Properties, yet all six joins are there: the FROM clause
    // does not depend on the fields in use.
    EXPECT_EQ(sql.count(QStringLiteral("LEFT OUTER JOIN")), 6);
    QbQuery idOnly;
    idOnly.propertyIDOnly = true;
    EXPECT_EQ(KDBStructure::querySql(idOnly), QStringLiteral("SELECT Properties.PropertyID FROM ") + KDBStructure::fromClause());
    // Empty groups add nothing.
    QbQuery empty;
    // A group holding nothing must vanish, because empty brackets or a bare WHERE would be a
    // syntax error.
    empty.root.groups.push_back(QbGroup{});
    EXPECT_TRUE(empty.root.isEmpty());
    EXPECT_FALSE(KDBStructure::querySql(empty).contains(QStringLiteral("WHERE")));
    // Double quotes mark identifiers on these connections, so text values have to be written in
    // single quotes.
    EXPECT_FALSE(KDBStructure::querySql(q).contains(QLatin1Char('"')));
}

TEST(KDBStructureQuery, DefinitionRoundTripsAndRefusesWhatItCannotRead)
{
    const QbQuery q = sampleQuery();
    const QString text = KDBStructure::definitionText(q);
    EXPECT_TRUE(text.contains(QStringLiteral("\"table\": \"Properties\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"2024-01-01\"")));
    const QbQuery back = KDBStructure::queryFromDefinition(QStringLiteral("  \n") + text + QStringLiteral("\n "));
    EXPECT_EQ(KDBStructure::querySql(back), KDBStructure::querySql(q));
    // Saving the loaded query gives the same text again, so repeated loading and saving does not
    // alter a definition.
    EXPECT_EQ(KDBStructure::definitionText(back), text);

    struct Bad {
        const char* name;
        QString text;
        const char* message;
    };
    // Each edit changes one thing in a valid definition, so the message can have only that cause.
    // The edits depend on the exact layout of the saved text: if a search string no longer occurs,
    // the definition loads and the case is reported as a failure.
    QString newer = text;
    newer.replace(QStringLiteral("\"version\": 1"), QStringLiteral("\"version\": 2"));
    QString unknown = text;
    unknown.replace(QStringLiteral("\"column\": \"City\""), QStringLiteral("\"column\": \"Jotter\""));
    QString badValue = text;
    badValue.replace(QStringLiteral("150000.5"), QStringLiteral("\"12; DELETE FROM Properties\""));
    QString badOperator = text;
    badOperator.replace(QStringLiteral("\"EqualBool\""), QStringLiteral("\"Contains\""));
    const Bad cases[] = {
        {"corrupt", QStringLiteral("{not json"), "The filter definition is not valid."},
        {"foreign", QStringLiteral("[Korzh query]\nfoo=bar"), "The filter definition is not valid."},
        {"newer", newer, "The filter definition was made by a newer version of the program."},
        {"unknown field", unknown, "The filter uses the field \"Properties.Jotter\", which is not known."},
        {"value of the wrong type", badValue, "A value of \"Price\" is not a number."},
        {"operator the field lacks", badOperator, "The filter uses the operator \"Contains\" with \"Promote\", which is not allowed."},
    };
    for (const Bad& b : cases) {
        try {
            KDBStructure::queryFromDefinition(b.text);
            ADD_FAILURE() << b.name;
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(b.message)) << b.name;
        }
    }
}

TEST(KDBStructureQuery, GeneratedQueriesRunAndMatchIgnoringCase)
{
    TestDataLocation loc;
    auto db = loc.connect();
    // IDs run from 1 to 5 and prices from 100000 to 500000 in this order.
    const QStringList streets = {"O'Neill Road", "50% Lane", QString::fromUtf8("Ærøskøbing Vej"), "Café Street", "\"Quoted\" Way"};
    for (int i = 0; i < streets.size(); ++i)
        db->exec("INSERT INTO Properties (PropertyID, Street, Price, Promote, City) VALUES (:ID, :S, :P, :Pr, 'Bath')",
                 {{"ID", i + 1}, {"S", streets[i]}, {"P", 100000 * (i + 1)}, {"Pr", i % 2}});
    DbConnection ro(loc.databaseFile(), DbConnection::Mode::ReadOnly);
    // Reads the first column as the ID, so PropertyID must come first in Properties.* as well as
    // in the ID-only form.
    auto ids = [&](const QbQuery& q) {
        QList<qint64> out;
        ro.forEachRow(KDBStructure::querySql(q), {}, [&](const QVariantList& r) { out << r[0].toLongLong(); });
        return out;
    };
    auto query = [](QList<QbCondition> c, bool all = true) {
        QbQuery q;
        q.root.conditions = c;
        q.root.matchAll = all;
        q.orderBy << QbSortField{"PropertyID", false};
        return q;
    };
    EXPECT_EQ(ids(query({{"Street", QbOperator::Contains, {QString::fromUtf8("æRØ")}}})), QList<qint64>{3});
    EXPECT_EQ(ids(query({{"Street", QbOperator::StartsWith, {"café"}}})), QList<qint64>{4});
    EXPECT_EQ(ids(query({{"Street", QbOperator::Contains, {"\"quoted\""}}})), QList<qint64>{5});
    // The percent sign is searched for literally. Unescaped it would be a wildcard and match all
    // five streets.
    EXPECT_EQ(ids(query({{"Street", QbOperator::Contains, {"%"}}})), QList<qint64>{2});
    EXPECT_EQ(ids(query({{"Street", QbOperator::Contains, {"'"}}})), QList<qint64>{1});
    QbQuery nested = query({{"Town/City", QbOperator::Equal, {"Bath"}}});
    QbGroup any;
    any.matchAll = false;
    any.conditions << QbCondition{"Price", QbOperator::LessOrEqual, {"100000"}} << QbCondition{"Price", QbOperator::GreaterThan, {"400000"}};
    nested.root.groups.push_back(any);
    nested.orderBy = {QbSortField{"Price", true}};
    // All five rows are in Bath. Price <= 100000 keeps ID 1 and > 400000 keeps ID 5, while ID 4
    // costs exactly 400000 and drops out; descending price puts 5 first.
    EXPECT_EQ(ids(nested), (QList<qint64>{5, 1}));
    nested.propertyIDOnly = true;
    // Sorting by Price must still work when only PropertyID is selected.
    EXPECT_EQ(ids(nested), (QList<qint64>{5, 1}));
    EXPECT_EQ(db->intValue("SELECT COUNT(*) FROM Properties"), 5);
}
