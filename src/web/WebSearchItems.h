#pragma once
// The search fields and sort options a web design offers on its search page.
// They are part of each design (stored in its weboptions.ini).

#include <QString>
#include <QStringList>
#include <vector>

struct TWebSearchItem {
    QString Caption;
    QString DataColumn;
    QString Name;
    QStringList IgnoreItems;
    QString LookupTable;
    QString LookupDisplayColumn;
    QString LookupIDColumn;
    bool Selected = false;
    int SearchType = 2;   // 0 int_min, 1 int_max, 2 string_same, 3 string_contains
};

class TWebSearchItems {
public:
    TWebSearchItems() { SetDefaultItems(); }
    void SetDefaultItems();
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises EInternalError for an index out of range.
    TWebSearchItem& GetItem(int index);
    const TWebSearchItem& GetItem(int index) const;
    void Clear() { items_.clear(); }
    void Add(const TWebSearchItem& item) { items_.push_back(item); }
    bool operator==(const TWebSearchItems&) const = default;

private:
    std::vector<TWebSearchItem> items_;
};

struct TWebSortItem {
    QString Caption;
    QString Name;
    QString Column;
    bool Selected = false;
    bool Reversed = false;
    bool operator==(const TWebSortItem&) const = default;
};

class TWebSortItems {
public:
    TWebSortItems() { SetDefaultItems(); }
    void SetDefaultItems();
    int Count() const { return static_cast<int>(items_.size()); }
    TWebSortItem& GetItem(int index);
    const TWebSortItem& GetItem(int index) const;
    // First item whose Column equals column exactly (and is selected, when
    // onlySelected); -1 when none.
    int IndexOfColumn(const QString& column, bool onlySelected) const;
    void Clear() { items_.clear(); }
    void Add(const TWebSortItem& item) { items_.push_back(item); }
    bool operator==(const TWebSortItems&) const = default;

private:
    std::vector<TWebSortItem> items_;
};

inline bool operator==(const TWebSearchItem& a, const TWebSearchItem& b)
{
    return a.Caption == b.Caption && a.DataColumn == b.DataColumn && a.Name == b.Name && a.IgnoreItems == b.IgnoreItems
        && a.LookupTable == b.LookupTable && a.LookupDisplayColumn == b.LookupDisplayColumn
        && a.LookupIDColumn == b.LookupIDColumn && a.Selected == b.Selected && a.SearchType == b.SearchType;
}
