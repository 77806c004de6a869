/*
 * Checks how search criteria turn into a WHERE clause, without running any SQL.
 * BuildSearchWhereClause gives back the text with a ? for each value and a list of values bound by
 * position, so the tests compare the exact text as well as the order of the values. Criteria left
 * at their defaults add nothing. Text that cannot be read as the number it should be raises a
 * VornException whose message names the field.
 */
#include "PropertySearch.h"

#include "PromptService.h"
#include "VornException.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {
QString s(const SqlClause& c) { return c.sql; }
}

TEST(PropertySearch, NothingAskedGivesEmptyClause)
{
    EXPECT_TRUE(BuildSearchWhereClause({}).isEmpty());
}

TEST(PropertySearch, FirstConditionTakesWhereLaterOnesAnd)
{
    PropertySearchCriteria c;
    c.markets = {QStringLiteral("Residential")};
    SqlClause w = BuildSearchWhereClause(c);
    EXPECT_EQ(s(w), QStringLiteral(" WHERE properties.MarketID IN  (SELECT MarketID FROM Markets WHERE Market IN (?))"));
    EXPECT_EQ(w.params, QVariantList{QStringLiteral("Residential")});

    c.statuses = {QStringLiteral("For sale"), QStringLiteral("Let \"agreed\"")};
    c.useMaxBedrooms = true;
    c.maxBedrooms = 4;
    w = BuildSearchWhereClause(c);
    // The builder fixes the order of the conditions, not the order in which fields were set:
    // statuses come before markets although markets were set first. The values must follow the
    // same order, because each ? is filled by position.
    EXPECT_EQ(s(w), QStringLiteral(" WHERE properties.PropertyStatusID IN  (SELECT PropertyStatusID FROM PropertyStatuses"
                                   " WHERE PropertyStatus IN (? , ?))"
                                   " AND properties.MarketID IN  (SELECT MarketID FROM Markets WHERE Market IN (?))"
                                   " AND properties.NumBedrooms <= ?"));
    EXPECT_EQ(w.params, (QVariantList{QStringLiteral("For sale"), QStringLiteral("Let \"agreed\""),
                                      QStringLiteral("Residential"), 4}));
}

TEST(PropertySearch, PropertyIDsSingleAndList)
{
    PropertySearchCriteria c;
    c.propertyIDs = QStringLiteral(" 12 ");
    SqlClause w = BuildSearchWhereClause(c);
    // Blanks around the text are dropped. One ID is compared with =, a list with IN.
    EXPECT_EQ(s(w), QStringLiteral(" WHERE properties.PropertyID = ?"));
    EXPECT_EQ(w.params, QVariantList{12});

    c.propertyIDs = QStringLiteral("12, 15");
    w = BuildSearchWhereClause(c);
    EXPECT_EQ(s(w), QStringLiteral(" WHERE properties.PropertyID IN (? , ?)"));
    EXPECT_EQ(w.params, (QVariantList{12, 15}));
}

TEST(PropertySearch, NonNumericPropertyIDStopsTheSearch)
{
    // Any item of a list that is not a whole number is refused before any SQL is made.
    for (const char* typed : {"12a", "12, x; DROP TABLE Properties", "12,,15", "2147483648", "1e3"}) {
        PropertySearchCriteria c;
        c.locations = {QStringLiteral("North")};
        // The valid location set above must not rescue the search: one bad ID stops it. 2147483648
        // is one more than a 32-bit int can hold, while 2147483647 is accepted below.
        c.propertyIDs = QString::fromLatin1(typed);
        try {
            BuildSearchWhereClause(c);
            ADD_FAILURE() << typed;
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The Property ID search field must be a numeric value")) << typed;
        }
    }
    PropertySearchCriteria c;
    c.propertyIDs = QStringLiteral("2147483647");
    EXPECT_EQ(BuildSearchWhereClause(c).params, QVariantList{2147483647});
}

TEST(PropertySearch, OwnerIsBoundUpperCasePrefix)
{
    PropertySearchCriteria c;
    c.ownerLastName = QStringLiteral(" o\"neill ");
    const SqlClause w = BuildSearchWhereClause(c);
    EXPECT_EQ(s(w), QStringLiteral(" WHERE properties.VendorID IN  (SELECT ContactID FROM Contacts WHERE "
                                   "UPPER(Contacts.LastName) LIKE ? ESCAPE '\\')"));
    EXPECT_EQ(w.params, QVariantList{QStringLiteral("O\"NEILL%")});
    c.ownerLastName = QStringLiteral("a_b%c\\");
    EXPECT_EQ(BuildSearchWhereClause(c).params, QVariantList{QStringLiteral("A\\_B\\%C\\\\%")});
}

TEST(PropertySearch, FloorAreaBoundsConvertWithTolerance)
{
    PropertySearchCriteria c;
    c.minFloorArea = QStringLiteral("100");
    c.minFloorUnitToSI = 0.5;
    c.maxFloorArea = QStringLiteral("200");
    c.maxFloorUnitToSI = 2;
    const SqlClause w = BuildSearchWhereClause(c);
    EXPECT_EQ(s(w), QStringLiteral(" WHERE properties.FloorAreaSIValue >= ? AND properties.FloorAreaSIValue <= ?"));
    ASSERT_EQ(w.params.size(), 2);
    // 100 * 0.5 = 50 and 200 * 2 = 400, each moved outwards by 1e-10 so that a stored value equal
    // to the bound is not lost to rounding.
    EXPECT_DOUBLE_EQ(w.params[0].toDouble(), 50 - 1e-10);
    EXPECT_DOUBLE_EQ(w.params[1].toDouble(), 400 + 1e-10);
}

TEST(PropertySearch, FloorAreaInUserLocaleAndBadNumbers)
{
    const QLocale previous;
    // The default locale is shared by the whole process, so it is put back below; otherwise later
    // tests would read numbers the German way.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    PropertySearchCriteria c;
    c.minFloorArea = QStringLiteral("12,5");
    SqlClause w = BuildSearchWhereClause(c);
    EXPECT_DOUBLE_EQ(w.params.value(0).toDouble(), 12.5 - 1e-10);
    c.minFloorArea = QStringLiteral("12.5");   // the C form is understood too
    w = BuildSearchWhereClause(c);
    EXPECT_NEAR(w.params.value(0).toDouble(), 12.5, 1e-9);
    QLocale::setDefault(previous);

    struct Case { const char* min; const char* max; const char* message; };
    // An empty string means that the bound is not asked for, so each case fails on its one bad
    // field.
    for (const Case& k : {Case{"abc", "", "Min Floor Area is not a float."},
                          Case{"", "1x", "Max Floor Area is not a float."}}) {
        PropertySearchCriteria bad;
        bad.minFloorArea = QString::fromLatin1(k.min);
        bad.maxFloorArea = QString::fromLatin1(k.max);
        try {
            BuildSearchWhereClause(bad);
            ADD_FAILURE() << "no exception for " << k.message;
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(k.message));
        }
    }
}

TEST(PropertySearch, PriceAndBedroomBoundsOnlyWhenTicked)
{
    PropertySearchCriteria c;
    c.minPrice = 1000;
    c.maxPrice = 9000;
    c.minBedrooms = 2;
    // The numbers alone add no condition; each bound needs its own flag, so a value left over in
    // an unticked field does not narrow the search.
    EXPECT_TRUE(BuildSearchWhereClause(c).isEmpty());
    c.useMinPrice = c.useMaxPrice = c.useMinBedrooms = true;
    const SqlClause w = BuildSearchWhereClause(c);
    EXPECT_EQ(s(w), QStringLiteral(" WHERE properties.Price >= ? AND properties.Price <= ? AND properties.NumBedrooms >= ?"));
    EXPECT_EQ(w.params, (QVariantList{1000.0, 9000.0, 2}));
}
