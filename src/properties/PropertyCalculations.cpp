/*
 * Computes a property's invoice amounts from price, fees, discount and costs, and supplies the
 * rounding that AreaUnitChanged uses for converted areas.
 */
#include "PropertyCalculations.h"

#include <cmath>

InvoiceAmounts CalculateInvoice(const InvoiceInput& in)
{
    InvoiceAmounts out;
    const double subTotal = in.useFeesPercentage ? in.feesPercentage / 100.0 * in.sellingPrice : in.feesAmount;
    out.feesSubTotal = subTotal;
    double total = in.useDiscountPercentage ? subTotal - subTotal * (in.discountPercentage / 100.0)
                                            : subTotal - in.discountAmount;
    // Written as a negation so that NaN becomes 0 as well as a discount larger than the fees.
    if (!(total >= 0))
        total = 0;
    out.feesTotal = total;
    out.vatAmount = in.propertyVAT * total / 100.0;
    out.invoiceTotal = total + out.vatAmount + in.totalVendorCosts;
    return out;
}

double RoundTo2Banker(double v)
{
    const double scaled = v * 100.0;
    // Values a hair from a half through binary representation count as the half.
    const double floorV = std::floor(scaled);
    const double diff = scaled - floorV;
    double r;
    // 0.125 scales to 12.5 and the even floor 12 gives 0.12; 0.375 scales to 37.5 and the odd
    // floor 37 gives 0.38.
    if (std::fabs(diff - 0.5) < 1e-9)
        r = (std::fmod(floorV, 2.0) == 0.0) ? floorV : floorV + 1.0;
    else
        r = std::round(scaled);
    return r / 100.0;
}
