/*
 * Checks the arithmetic for invoices and floor areas, with inputs and results as plain structs and
 * no database. Area functions get their conversion factors through a lookup passed in by the
 * caller and return the changed fields.
 */
#include "PropertyCalculations.h"

#include <gtest/gtest.h>
#include <map>

TEST(PropertyCalculations, InvoiceWithPercentages)
{
    InvoiceInput in;
    in.sellingPrice = 200000;
    in.useFeesPercentage = true;
    in.feesPercentage = 3;
    in.useDiscountPercentage = true;
    in.discountPercentage = 10;
    in.propertyVAT = 20;
    in.totalVendorCosts = 150;
    // 3% of 200000 is 6000, less 10% is 5400, and 20% VAT on that is 1080. Vendor costs are added
    // after VAT and bear none.
    const InvoiceAmounts a = CalculateInvoice(in);
    EXPECT_DOUBLE_EQ(a.feesSubTotal, 6000);
    EXPECT_DOUBLE_EQ(a.feesTotal, 5400);
    EXPECT_DOUBLE_EQ(a.vatAmount, 1080);
    EXPECT_DOUBLE_EQ(a.invoiceTotal, 6480 + 150);
}

TEST(PropertyCalculations, InvoiceWithAmountsNeverBelowZero)
{
    InvoiceInput in;
    in.sellingPrice = 200000;
    in.feesPercentage = 3;   // ignored: fee given as an amount
    in.feesAmount = 1000;
    in.discountAmount = 1500;
    in.propertyVAT = 20;
    in.totalVendorCosts = 10;
    // 1000 less 1500 would be -500; the fee stops at 0, so no VAT arises and just the costs
    // remain.
    const InvoiceAmounts a = CalculateInvoice(in);
    EXPECT_DOUBLE_EQ(a.feesSubTotal, 1000);
    EXPECT_DOUBLE_EQ(a.feesTotal, 0);
    EXPECT_DOUBLE_EQ(a.vatAmount, 0);
    EXPECT_DOUBLE_EQ(a.invoiceTotal, 10);
}

namespace {
// Gives the square metres in one unit, or no value for an unknown ID.
std::optional<double> units(int id)
{
    static const std::map<int, double> f{{1, 1.0}, {2, 0.09290304}, {3, 10000.0}};
    const auto it = f.find(id);
    return it == f.end() ? std::nullopt : std::optional<double>(it->second);
}
} // namespace

TEST(PropertyCalculations, AreaValueWithoutUnitTakesUnitOne)
{
    AreaFields a;
    a.value = 120;
    a = AreaValueChanged(a, units);
    EXPECT_EQ(a.unitID, 1);
    EXPECT_DOUBLE_EQ(*a.siValue, 120);

    AreaFields b;
    b.value = 1000;
    b.unitID = 2;
    b = AreaValueChanged(b, units);
    EXPECT_DOUBLE_EQ(*b.siValue, 92.90304);

    // A square-metre value from earlier must not survive when it can no longer be worked out.
    AreaFields unknown;
    unknown.value = 5;
    unknown.unitID = 99;
    unknown.siValue = 7;
    EXPECT_FALSE(AreaValueChanged(unknown, units).siValue.has_value());

    AreaFields cleared;   // value emptied: no square-metre value either
    cleared.unitID = 1;
    cleared.siValue = 7;
    EXPECT_FALSE(AreaValueChanged(cleared, units).siValue.has_value());
}

TEST(PropertyCalculations, AreaUnitChangeConvertsShownValueKeepsSquareMetres)
{
    AreaFields a;
    a.value = 100;
    a.unitID = 2;   // changed from m2 to sq ft
    a.siValue = 100;
    // 100 / 0.09290304 is shown as 1076.39. The square metres stay untouched, so repeated unit
    // changes don't add up rounding errors.
    a = AreaUnitChanged(a, units);
    EXPECT_DOUBLE_EQ(*a.value, 1076.39);
    EXPECT_DOUBLE_EQ(*a.siValue, 100);

    AreaFields noSI;
    noSI.value = 33;
    noSI.unitID = 2;
    // Without a square-metre value the shown number is taken as one.
    EXPECT_DOUBLE_EQ(*AreaUnitChanged(noSI, units).siValue, 33);

    AreaFields unknown;
    unknown.value = 10;
    unknown.unitID = 42;
    unknown.siValue = 10;
    unknown = AreaUnitChanged(unknown, units);
    EXPECT_FALSE(unknown.siValue.has_value());
    EXPECT_DOUBLE_EQ(*unknown.value, 10);
}

TEST(PropertyCalculations, RoundingHalvesToEven)
{
    // 1.125 lies halfway and goes to the even 1.12, while 1.135 goes up to 1.14.
    EXPECT_DOUBLE_EQ(RoundTo2Banker(1.125), 1.12);
    EXPECT_DOUBLE_EQ(RoundTo2Banker(1.135), 1.14);
    EXPECT_DOUBLE_EQ(RoundTo2Banker(2.345678), 2.35);
    EXPECT_DOUBLE_EQ(RoundTo2Banker(-1.005), -1.0);
}
