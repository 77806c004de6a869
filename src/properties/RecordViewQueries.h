#pragma once
// Only the detail queries of the record view's visible tab are open: the
// others are posted and closed, so that stepping through properties reads no
// more than the user sees.

class TDataMod;

// Tabs of the record view, in their order.
enum RecordViewTab {
    TabMain, TabDetails, TabDescription, TabImages, TabRooms, TabFeatures, TabEvents, TabSale, TabCustom, TabJotter,
    RecordViewTabCount
};

void OpenRecordViewQueries(TDataMod& dm, int activeTab);
// Switching to the grid: every detail query of the record view is posted and closed.
void CloseRecordViewQueries(TDataMod& dm);
