/*
 * Builds the shared list of the grid's columns and hands out a reference to it. Individually
 * described columns come first, followed by a run of hidden ones that differ only in field name.
 * The order of the entries is the design order, and WritePropertyListText looks up the kind here
 * to find the check-box columns.
 */
#include "PropertiesGridColumns.h"

const QList<PropertiesGridColumn>& PropertiesGridColumns()
{
    using C = PropertiesGridColumn;
    // The lambda runs once, at the first call, and later calls return the same list. References to
    // it stay valid until the program ends, and since it is const, no caller can change it for the
    // others.
    static const QList<C> columns = [] {
        // An entry without a fourth value stays Plain. Price is thus a visible Plain column titled
        // by its field name, while Promote is a Check, which makes the text export write "True" or
        // "False" for it.
        QList<C> c = {
            {"PropertyID", "ID", true},
            {"Caption", "", true},
            {"PriceTypeID", "Price Type", true, C::Lookup},
            {"Price", "", true},
            {"PropertyStatus", "Status", true, C::Lookup},
            {"Market", "", true, C::Lookup},
            {"PropertyType", "Type", true, C::Lookup},
            {"Age", "", true, C::Lookup},
            {"Location", "", true, C::Lookup},
            {"Promote", "", true, C::Check},
            {"Received", "", true},
            {"ExpiryDate", "Expiry Date", false},
            {"SaleMethod", "Sale Method", false, C::Lookup},
            {"Branch", "", true, C::Lookup},
            {"SoleAgents", "", true, C::Check},
            {"JointAgents", "Joint Agents", false},
            {"NegotiatorName", "Negotiator", true, C::Lookup},
            {"ClosedBy", "Closed By", false, C::Lookup},
            {"Notes", "", true},
            {"Street", "", true},
            {"City", "Town/City", true},
            {"County", "State/County", true},
            {"PostCode", "Zip/Postcode", true},
            {"Country", "", true},
            {"Description", "", true},
            {"OwnerName", "Owner", true, C::Lookup},
            {"OwnerHomePhone", "Owner Home Phone", false, C::Lookup},
            {"OwnerHomeMobile", "", false, C::Lookup},
            {"OwnerHomeEmail", "", false, C::Lookup},
            {"SolicitorName", "", false, C::Lookup},
            {"PurchaserName", "", false, C::Lookup},
            {"PurchaserSolicitorName", "", false, C::Lookup},
            {"ShortDescription", "", true},
            {"Tenure", "", true, C::Lookup},
            {"Built", "", true},
            {"PlotAreaValue", "", true},
            {"PlotAreaUnit", "", false, C::Lookup},
            {"PlotArea", "", true},
            {"FloorAreaValue", "", true},
            {"FloorAreaUnit", "", false, C::Lookup},
            {"FloorArea", "", true},
            {"NumFloors", "", true},
            {"NumBathrooms", "", true},
            {"NumBedrooms", "", true},
            {"NumGarages", "", true},
            {"NumReceptions", "", true},
        };
        // These follow the entries above in the order given here, each hidden, Plain and titled by
        // its field name. A field that needs a caption or another kind belongs in the list above.
        // Only the pointer f is stored, which works because string literals last as long as the
        // program.
        for (const char* f : {"TargetClosingDate", "InvoiceNo", "InvoiceDate", "Valuation", "PropertyVAT", "SellingPrice",
                              "UseFeesPercentage", "FeesPercentage", "FeesAmount", "FeesSubTotal", "UseDiscountPercentage",
                              "DiscountPercentage", "DiscountAmount", "FeesTotal", "VatAmount", "TotalVendorCosts",
                              "InvoiceTotal", "Custom1", "Custom2", "Custom3", "Custom4", "Custom5", "Custom6", "Custom7",
                              "Custom8", "Custom9", "Custom10", "CustomNumber1", "CustomNumber2", "CustomDate1",
                              "CustomDate2", "CustomMemo1", "CustomMemo2", "Jotter"})
            c << C{f, "", false};
        return c;
    }();
    return columns;
}
