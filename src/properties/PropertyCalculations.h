#pragma once
// Computed columns of a property: invoice amounts and areas in square metres.

#include <optional>

struct InvoiceInput {
    double sellingPrice = 0;
    double propertyVAT = 0;           // percent
    bool useFeesPercentage = false;
    double feesPercentage = 0;
    double feesAmount = 0;
    bool useDiscountPercentage = false;
    double discountPercentage = 0;
    double discountAmount = 0;
    double totalVendorCosts = 0;
};

struct InvoiceAmounts {
    double feesSubTotal = 0;
    double feesTotal = 0;
    double vatAmount = 0;
    double invoiceTotal = 0;
};

// Fees (percentage of the selling price or an amount), less the discount
// (never below 0), plus VAT on that, plus the vendor's costs. No rounding.
InvoiceAmounts CalculateInvoice(const InvoiceInput& in);

// An area and its unit, as the record holds them (empty values as nullopt).
struct AreaFields {
    std::optional<double> value;      // FloorAreaValue / PlotAreaValue
    std::optional<int> unitID;        // FloorAreaUnitID / PlotAreaUnitID
    std::optional<double> siValue;    // FloorAreaSIValue / PlotAreaSIValue
};

// The value was typed: a missing unit becomes unit 1, then the square-metre
// value is value x factor, or empty when the unit has no factor (unitToSI
// gives the factor of a unit, nullopt when unknown).
template <typename UnitToSI>
AreaFields AreaValueChanged(AreaFields a, UnitToSI unitToSI);

// The unit was changed: the square-metre value stays, the shown value is
// converted to the new unit and rounded to 2 decimals (halves to even).
template <typename UnitToSI>
AreaFields AreaUnitChanged(AreaFields a, UnitToSI unitToSI);

// Rounds to 2 decimals, halves to the even neighbour.
double RoundTo2Banker(double v);

template <typename UnitToSI>
AreaFields AreaValueChanged(AreaFields a, UnitToSI unitToSI)
{
    if (!a.unitID || *a.unitID <= 0)
        a.unitID = 1;
    const std::optional<double> factor = unitToSI(*a.unitID);
    if (!factor || !a.value)
        a.siValue.reset();
    else
        a.siValue = *a.value * *factor;
    return a;
}

template <typename UnitToSI>
AreaFields AreaUnitChanged(AreaFields a, UnitToSI unitToSI)
{
    if (!a.siValue) {
        a.siValue = a.value;
        return a;
    }
    const std::optional<double> factor = (a.unitID && *a.unitID > 0) ? unitToSI(*a.unitID) : std::nullopt;
    if (!factor || *factor == 0) {
        a.siValue.reset();
        return a;
    }
    a.value = RoundTo2Banker(*a.siValue / *factor);
    return a;
}
