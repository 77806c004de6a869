#pragma once
// Saved layouts of the grid views (".vpgrid" properties, ".vcgrid" contacts,
// ".vegrid" enquiries, ".vhgrid" hotlist): a small text file of our own.
//
//   VornGridLayout 1
//   column <TAB> field <TAB> visible <TAB> width <TAB> position <TAB> sort [<TAB> group]
//   filter <TAB> text
//   summary <TAB> field <TAB> function
//
// Tabs, new lines and backslashes inside values are written as \t, \n, \\.

#include <QList>
#include <QString>

struct GridColumnLayout {
    QString field;
    bool visible = true;
    int width = 100;
    int position = 0;
    int sort = 0;   // 0 none, 1 ascending, 2 descending
    int group = -1; // grouping level, -1 not grouped
    bool operator==(const GridColumnLayout&) const = default;
};

struct GridSummaryLayout {
    QString field;
    QString function;
    bool operator==(const GridSummaryLayout&) const = default;
};

struct GridLayout {
    QList<GridColumnLayout> columns;
    QString filter;
    QList<GridSummaryLayout> summaries;
    bool operator==(const GridLayout&) const = default;
};

// The default layouts shipped in the "Grids" folder of the system folder.
inline const QString DefaultPropertiesGridLayout = QStringLiteral("default_properties_layout.vpgrid");
inline const QString DefaultContactsGridLayout = QStringLiteral("default_contacts_layout.vcgrid");
inline const QString DefaultEnquiriesGridLayout = QStringLiteral("default_enquiries_layout.vegrid");
inline const QString DefaultHotlistGridLayout = QStringLiteral("default_hotlist_layout.vhgrid");

class QSettings;

// A layout in the user's settings, under a key such as "Grids/Properties"
// (the key is rewritten whole, and left alone when it reads back as layout).
// Reading gives an empty layout when the key is missing.
void WriteGridLayoutSettings(QSettings& settings, const QString& key, const GridLayout& layout);
GridLayout ReadGridLayoutSettings(QSettings& settings, const QString& key);

// One grid's layout in the user's settings, as this copy last read, showed or
// stored it. Several copies share the settings file: a layout this copy's user
// has not changed since is not stored over one another copy stored meanwhile.
class StoredGridLayout {
public:
    // Reads the key and remembers what it held.
    GridLayout read(QSettings& settings, const QString& key);
    // The layout as the grid shows it once what was read (or its own default)
    // is applied: unchanged from this, it is the user's layout as it started.
    void shown(const GridLayout& layout);
    // Writes layout under key unless it is one this copy has seen there;
    // true when written.
    bool store(QSettings& settings, const QString& key, const GridLayout& layout);

private:
    QString key_;
    QList<GridLayout> seen_;
};

// Raises for a missing or unreadable file.
GridLayout ReadGridLayoutFile(const QString& fileName);
// Written through a temporary file; filter and summaries only when asked.
void WriteGridLayoutFile(const QString& fileName, const GridLayout& layout, bool withFilterAndSummaries = false);
// "Cannot reset grid. Default grid file <name> not found." when it is missing.
GridLayout ReadDefaultGridLayout(const QString& fileName);
