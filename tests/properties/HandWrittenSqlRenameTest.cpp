// A value renamed in SQL written by hand: only a plain comparison of the
// field's own table and column with a literal that is exactly the old name
// follows; anything else is left as written.
#include "StoredQuery.h"

#include <gtest/gtest.h>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

} // namespace

TEST(HandWrittenSqlRename, OnlyPlainComparisonsOfTheFieldWithTheOldName)
{
    const struct {
        const char* sql;
        const char* expected;   // null: left as written
    } cases[] = {
        {"SELECT Properties.PropertyID FROM Properties INNER JOIN Markets ON Markets.MarketID = Properties.MarketID "
         "WHERE Markets.Market = 'To Let' ORDER BY Properties.PropertyID",
         "SELECT Properties.PropertyID FROM Properties INNER JOIN Markets ON Markets.MarketID = Properties.MarketID "
         "WHERE Markets.Market = 'Let''s Rent' ORDER BY Properties.PropertyID"},
        // Any letter case of the names, other spacing, both comparisons.
        {"SELECT PropertyID FROM Properties JOIN Markets USING (MarketID) WHERE markets . MARKET<>'To Let' OR Markets.Market != 'To Let'",
         "SELECT PropertyID FROM Properties JOIN Markets USING (MarketID) WHERE markets . MARKET<>'Let''s Rent' OR Markets.Market != 'Let''s Rent'"},
        // Another value, a longer one, another column, another table of the same column name.
        {"SELECT PropertyID FROM Properties WHERE Markets.Market = 'To Let Soon'", nullptr},
        {"SELECT PropertyID FROM Properties WHERE Markets.Market = 'For Sale'", nullptr},
        {"SELECT PropertyID FROM Properties WHERE Locations.Location = 'To Let'", nullptr},
        {"SELECT PropertyID FROM Properties WHERE OldMarkets.Market = 'To Let'", nullptr},
        // Inside a literal of its own it is text, not a comparison.
        {"SELECT PropertyID FROM Properties WHERE Caption = 'Markets.Market = ''To Let'''", nullptr},
        // LIKE and IN are not plain comparisons.
        {"SELECT PropertyID FROM Properties WHERE Markets.Market LIKE 'To Let'", nullptr},
        {"SELECT PropertyID FROM Properties WHERE Markets.Market IN ('To Let')", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        QString sql = S(c.sql);
        const bool renamed = RenameValueInHandWrittenSql(sql, S("Markets"), S("Market"), S("To Let"), S("Let's Rent"));
        EXPECT_EQ(renamed, c.expected != nullptr);
        EXPECT_EQ(sql.toStdString(), c.expected ? c.expected : c.sql);
    }
    // A literal with quotes of its own is found as the engine reads it.
    QString quoted = S("SELECT PropertyID FROM Properties WHERE Markets.Market = 'Owner''s Choice'");
    EXPECT_TRUE(RenameValueInHandWrittenSql(quoted, S("Markets"), S("Market"), S("Owner's Choice"), S("Choice")));
    EXPECT_EQ(quoted, S("SELECT PropertyID FROM Properties WHERE Markets.Market = 'Choice'"));
    // A column the query builder does not offer is never rewritten.
    QString other = S("SELECT PropertyID FROM Properties WHERE Markets.Colour = 'To Let'");
    EXPECT_FALSE(RenameValueInHandWrittenSql(other, S("Markets"), S("Colour"), S("To Let"), S("Let")));
}
