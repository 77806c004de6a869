/*
 * Fills and looks up the two lists a web design offers on its search page: search fields and sort
 * options. Each list starts from a fixed table of defaults, which SetDefaultItems restores by
 * emptying the list first. The sort options name their column by the Name of a search field, such
 * as "minbeds", so the two tables have to agree. Lookups by index raise an error when out of
 * range, while the lookup by column answers -1.
 */
#include "WebSearchItems.h"

#include "VornException.h"

namespace {

QString outOfRange(const char* list, int index, int count)
{
    return QStringLiteral("Internal error: %1 out of range. \r\nIndex: %2, Count: %3")
        .arg(QLatin1String(list)).arg(index).arg(count);
}

} // namespace

void TWebSearchItems::SetDefaultItems()
{
    items_.clear();
    struct Row {
        bool sel;
        const char* caption;
        const char* name;
        int type;
        const char* column;
        const char* table;
        const char* display;
        const char* id;
    };
    // A minimum and a maximum field share one data column and differ in type: "minprice" is 0 and
    // "maxprice" is 1, both on Price. Rows with a lookup table name its display and ID columns;
    // the town, county and country rows look in Properties itself and have no ID column.
    static const Row rows[] = {
        {true, "Property ID", "id", 2, "PropertyId", "", "", ""},
        {false, "Status", "status", 2, "PropertyStatus", "PropertyStatuses", "PropertyStatus", "PropertyStatusID"},
        {true, "Category", "market", 2, "Market", "Markets", "Market", "MarketID"},
        {true, "Location", "location", 2, "Location", "Locations", "Location", "LocationID"},
        {true, "Minimum Price", "minprice", 0, "Price", "", "", ""},
        {true, "Maximum Price", "maxprice", 1, "Price", "", "", ""},
        {true, "Minimum Bedrooms", "minbeds", 0, "numbedrooms", "", "", ""},
        {false, "Minimum Bathrooms", "minbaths", 0, "numbathrooms", "", "", ""},
        {false, "Minimum Plot Area", "minplotarea", 0, "PlotAreaValue", "", "", ""},
        {false, "Maximum Plot Area", "maxplotarea", 1, "PlotAreaValue", "", "", ""},
        {false, "Minimum Floor Area", "minfloorarea", 0, "FloorAreaValue", "", "", ""},
        {false, "Maximum Floor Area", "maxfloorarea", 1, "FloorAreaValue", "", "", ""},
        {false, "Minimum Garages", "mingarages", 0, "numgarages", "", "", ""},
        {false, "Age", "age", 2, "Age", "Ages", "Age", "AgeID"},
        {false, "Type", "type", 2, "PropertyType", "PropertyTypes", "PropertyType", "PropertyTypeID"},
        {false, "Street", "street", 3, "Street", "", "", ""},
        {false, "Town/City", "town-city", 2, "City", "Properties", "City", ""},
        {false, "County/State", "county-state", 2, "County", "Properties", "County", ""},
        {false, "Country", "country", 2, "Country", "Properties", "Country", ""},
        {false, "Zip/Postcode", "zip-postcode", 3, "Postcode", "", "", ""},
    };
    for (const Row& r : rows) {
        TWebSearchItem item;
        item.Selected = r.sel;
        item.Caption = QLatin1String(r.caption);
        item.Name = QLatin1String(r.name);
        item.SearchType = r.type;
        item.DataColumn = QLatin1String(r.column);
        item.LookupTable = QLatin1String(r.table);
        item.LookupDisplayColumn = QLatin1String(r.display);
        item.LookupIDColumn = QLatin1String(r.id);
        items_.push_back(item);
    }
    // The custom fields follow the 20 rows above, so "custom1" has index 20 and "custom10" index
    // 29. Selected keeps its default of false, and type 3 is set because the struct's default is
    // 2.
    for (int n = 1; n <= 10; ++n) {
        TWebSearchItem item;
        item.Caption = QStringLiteral("Custom %1").arg(n);
        item.Name = QStringLiteral("custom%1").arg(n);
        item.SearchType = 3;
        item.DataColumn = QStringLiteral("Custom%1").arg(n);
        items_.push_back(item);
    }
}

TWebSearchItem& TWebSearchItems::GetItem(int index)
{
    // A negative index has to be caught before the cast below, which would turn it into a huge
    // unsigned number.
    if (index < 0 || index >= Count())
        throw EInternalError(outOfRange("WebSearchItems", index, Count()));
    return items_[static_cast<size_t>(index)];
}

const TWebSearchItem& TWebSearchItems::GetItem(int index) const
{
    // Shares the range check of the other overload, which changes nothing in the list, so casting
    // const away does no harm.
    return const_cast<TWebSearchItems*>(this)->GetItem(index);
}

void TWebSortItems::SetDefaultItems()
{
    items_.clear();
    struct Row {
        bool sel;
        const char* caption;
        const char* name;
        const char* column;
        bool reversed;
    };
    // The two price orders need different column texts, since IndexOfColumn stops at the first
    // match: "maxprice" finds index 1 and "maxprice-reversed" index 2.
    static const Row rows[] = {
        {false, "Property ID", "id", "id", false},
        {true, "Price (low to high)", "price-lowhigh", "maxprice", false},
        {true, "Price (high to low)", "price-highlow", "maxprice-reversed", true},
        {false, "Bedrooms", "beds", "minbeds", false},
        {false, "Category", "market", "market", false},
        {true, "Location", "location", "location", false},
        {false, "Floor Area", "floorarea", "minfloorarea", false},
        {false, "Plot Area", "plotarea", "minplotarea", false},
        {false, "Property type", "type", "type", false},
        {false, "Town/City", "town-city", "town-city", false},
    };
    for (const Row& r : rows)
        items_.push_back(TWebSortItem{QLatin1String(r.caption), QLatin1String(r.name), QLatin1String(r.column), r.sel,
                                      r.reversed});
}

TWebSortItem& TWebSortItems::GetItem(int index)
{
    if (index < 0 || index >= Count())
        throw EInternalError(outOfRange("WebSortItems", index, Count()));
    return items_[static_cast<size_t>(index)];
}

const TWebSortItem& TWebSortItems::GetItem(int index) const
{
    return const_cast<TWebSortItems*>(this)->GetItem(index);
}

int TWebSortItems::IndexOfColumn(const QString& column, bool onlySelected) const
{
    // With the defaults, "id" gives 0, but -1 when onlySelected is set, because that row is not
    // selected.
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].Column == column && (!onlySelected || items_[static_cast<size_t>(i)].Selected))
            return i;
    return -1;
}
