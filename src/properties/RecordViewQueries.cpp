/*
 * Opens the datasets that the visible tab of the record view needs and closes the detail datasets
 * of the other tabs. queriesOf maps each tab to its datasets, and both public functions walk that
 * map, so a new dataset is added there. Without a connection neither function does anything.
 */
#include "RecordViewQueries.h"

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "VornException.h"

#include <QList>

namespace {

struct TabQueries {
    QList<Dataset*> detail;     // opened on the tab, closed elsewhere
    QList<Dataset*> openOnly;   // opened on the tab, left open elsewhere
};

TabQueries queriesOf(TDataMod& dm, int tab)
{
    switch (tab) {
    case TabMain:
        return {{dm.QueryMainImage, dm.QueryBranches}, {dm.QueryAllContacts}};
    case TabDetails:
        return {{dm.QuerySolicitorFirm, dm.QueryPurchaser, dm.QueryPurchaserSolicitor, dm.QueryPurchaserSolicitorFirm}, {}};
    case TabImages:
        return {{dm.QueryImages, dm.QueryImageSubjects}, {}};
    case TabRooms:
        return {{dm.QueryRooms}, {}};
    case TabFeatures:
        return {{dm.QueryFeatures, dm.QueryInclusions, dm.QueryServices}, {}};
    case TabEvents:
        // The closing types name the grid's "Closing Type" column when it is shown.
        return {{dm.QueryEventsGrid, dm.QueryPropertyEventTypes}, {dm.QueryClosingEventTypes}};
    case TabSale:
        return {{dm.QueryAgent}, {}};
    // Tabs without a case of their own, such as TabJotter, need no datasets and get empty lists.
    default:
        return {};
    }
}

void postAndClose(Dataset* q)
{
    if (!q->isOpen())
        return;
    // Pending edits must be settled while the dataset is still open.
    q->checkBrowseMode();
    q->close();
}

} // namespace

void OpenRecordViewQueries(TDataMod& dm, int activeTab)
{
    if (!dm.Connected())
        return;
    // The other tabs come first, so that the queries opened below can read what was just posted.
    for (int tab = 0; tab < RecordViewTabCount; ++tab)
        if (tab != activeTab)
            for (Dataset* q : queriesOf(dm, tab).detail)
                postAndClose(q);
    const TabQueries active = queriesOf(dm, activeTab);
    if (activeTab == TabImages && !dm.QueryImages->isLive())
        throw EInternalError(QStringLiteral("QueryImages is not live!"));
    for (Dataset* q : active.detail + active.openOnly)
        if (!q->isOpen())
            q->open();
}

void CloseRecordViewQueries(TDataMod& dm)
{
    if (!dm.Connected())
        return;
    // These two stay open for the grid: the loop below closes only detail lists, and neither is in
    // one.
    for (Dataset* q : {dm.QueryAllContacts, dm.QueryBranches_Name})
        if (!q->isOpen())
            q->open();
    for (int tab = 0; tab < RecordViewTabCount; ++tab)
        for (Dataset* q : queriesOf(dm, tab).detail)
            postAndClose(q);
    // Comes last, so that the list is read after the edits are posted.
    if (DataModProperties)
        DataModProperties->RefreshPropertyList(true);
}
