/*
 * Keeps the property list, the record being edited and the database in step.
 * RefreshPropertiesQuery() turns the chosen data, the search criteria and the hidden IDs into SQL,
 * and loadList() fills list_ with it. A change of the current row settles unsaved edits and then,
 * through currentPropertyChanged, has followCurrentProperty() open that row in the data module's
 * QueryEditProperty. Saves run through postPendingEdits, which attachDataMod() sets, so nothing
 * can be saved before that call. Commands that create, delete or renumber properties save pending
 * edits first and then change the tables.
 */
#include "DtaModProperties.h"

#include "PropertyImages.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "Globals.h"
#include "PropertyCalculations.h"
#include "PropertyListReader.h"
#include "PromptService.h"
#include "PropertyListQuery.h"
#include "PropertyRecords.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "SettingsStore.h"
#include "SqlValue.h"
#include "StartupStatus.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDateTime>
#include <QFile>
#include <QCursor>
#include <QGuiApplication>
#include <algorithm>
#include <memory>
#include <optional>
#include <QPointer>
#include <QScopeGuard>

TDataModProperties* DataModProperties = nullptr;

namespace {

const QString kAllProperties = QStringLiteral("All properties");
const QString kSearchResults = QStringLiteral("Search results");
// A saved filter's index is its row in this order plus 2, since 0 stands for all properties and 1
// for the search results. Code that turns an index into a filter or back must read with this same
// order.
const QString kSearchQueriesSQL = QStringLiteral("SELECT * FROM SearchQueries ORDER BY Name;");

} // namespace

TDataModProperties::TDataModProperties(QObject* parent) : QObject(parent)
{
    DataModProperties = this;
    // The edits are settled before currentPropertyChanged goes out, because that signal makes
    // followCurrentProperty() close the edited record and open another. While loading_ is set the
    // row changes come from replacing the rows; loadList() has settled the edits before it sets
    // the flag.
    connect(&list_, &PropertyListModel::currentChanged, this, [this](int) {
        // Moving on neither drops nor stores unasked what a refused save
        // left (the user would not wait for another copy, say).
        if (!loading_)
            settlePendingPropertyEdits();
        emit currentPropertyChanged(list_.currentPropertyID());
        emit updateTitlePanel();
        emit updateStatusBar();
    });
}

TDataModProperties::~TDataModProperties()
{
    // The data module's hooks must not call into this object any more.
    if (dataMod_) {
        if (dataMod_->QueryEditProperty) {
            dataMod_->QueryEditProperty->beforePost = nullptr;
            dataMod_->QueryEditProperty->afterEdit = nullptr;
        }
        for (Dataset* child : {dataMod_->QueryImages, dataMod_->QueryRooms})
            if (child)
                child->afterPost = nullptr;
    }
    // A later instance may have taken over the global pointer, which is then left alone.
    if (DataModProperties == this)
        DataModProperties = nullptr;
}

void TDataModProperties::setConnection(DbConnection* db)
{
    // A new connection does not load the list; the caller asks for that with
    // RefreshPropertiesQuery(). Losing the connection empties the list at once.
    db_ = db;
    if (!db_)
        closeList();
}

void TDataModProperties::setFolders(const QString& propertyImagesFolder, const QString& dataFolder)
{
    imagesFolder_ = propertyImagesFolder;
    dataFolder_ = dataFolder;
    // From here on these folders win over the data module's and the global ones, even when they
    // are empty strings.
    foldersSet_ = true;
}

// Throws when there is no connection, so the result can be used unchecked. Methods that should
// quietly do nothing without a database test db_ themselves.
DbConnection& TDataModProperties::db() const
{
    if (db_)
        return *db_;
    // With its queries closed (check and repair) the data module keeps its
    // connection: commands that only run SQL use it while the list stays closed.
    if (dataMod_ && dataMod_->Connected())
        return dataMod_->DatabaseProperties();
    throw VornException(QStringLiteral("Database is not active"));
}

// ---- The property list ----

bool TDataModProperties::SavePropertyChanges()
{
    // True means that something was stored. False covers a refused save as well as having nothing
    // to save, so a caller that must know whether typing is left over asks
    // HasPendingPropertyEdits().
    if (!postPendingEdits)
        return false;
    // While this is above zero settlePendingPropertyEdits() does nothing, so that a row change
    // caused by the save cannot start another save inside it. The guard counts down on a throw
    // too.
    ++savingEdits_;
    const auto saved = qScopeGuard([this] { --savingEdits_; });
    try {
        return postPendingEdits();
    } catch (const std::exception& e) {
        if (IsSilentAbort(e))
            return false;   // the conflict or lock was explained already
        ShowError(UnableToMessage(QStringLiteral("Unable to save changes to property."), e));
        return false;
    }
}

QList<Dataset*> TDataModProperties::propertyEditDatasets() const
{
    if (!dataMod_)
        return {};
    // The order matters to the callers: pictures and rooms are posted and cancelled before the
    // property they belong to, and postPendingEdits walks the list backwards to read the property
    // again first. Entries may be null.
    return {dataMod_->QueryImages, dataMod_->QueryRooms, dataMod_->QueryEditProperty};
}

bool TDataModProperties::HasPendingPropertyEdits() const
{
    for (const Dataset* q : propertyEditDatasets())
        if (q && q->isEditing())
            return true;
    return false;
}

// Returns true once the edits are stored or dropped, and false only when the user cancels, which
// leaves them as they are. Without canCancel the Cancel button is not offered and the result is
// always true.
bool TDataModProperties::AskSaveOrDiscardPropertyChanges(bool canCancel)
{
    // Closed, the database takes no save: what was typed cannot be kept.
    while (HasPendingPropertyEdits() && dataMod_->Connected()) {
        const QString id = dataMod_->QueryEditProperty ? dataMod_->QueryEditProperty->value(QStringLiteral("PropertyID")).toString()
                                                      : QString();
        const PromptButton answer = AskQuestion(QStringLiteral("Save changes to property %1?").arg(id),
                                                PromptYes | PromptNo | (canCancel ? PromptCancel : PromptNone), PromptYes);
        if (answer == PromptYes) {
            // The result is not needed: a save that worked ends the loop as nothing is pending any
            // more, and a refused one leaves the edit open, so the question comes again until the
            // user gives up the changes.
            SavePropertyChanges();
            continue;
        }
        if (answer == PromptCancel && canCancel)
            return false;
        // "No" leaves the loop with the edits still open; the cancels below drop them.
        break;
    }
    // Pictures and rooms before the property, their master.
    for (Dataset* q : propertyEditDatasets())
        if (q && q->isEditing())
            q->cancel();
    return true;
}

void TDataModProperties::settlePendingPropertyEdits()
{
    // Within a save, the failing post has settled its edit already.
    if (savingEdits_ > 0 || !HasPendingPropertyEdits())
        return;
    // Tries to save without a question first. Only what that save left open is asked about, so
    // after a successful save the second call does nothing.
    SavePropertyChanges();
    AskSaveOrDiscardPropertyChanges(false);
}

void TDataModProperties::closeList()
{
    listOpen_ = false;
    // Keeps a row change caused by the clearing from settling edits: setConnection() has already
    // dropped the connection at this point.
    loading_ = true;
    list_.clear();
    loading_ = false;
    listSQL_ = {};
    listRangeSQL_ = {};
    readAhead_.reset();
}

// Builds the query anew from the current choices, whereas RefreshPropertyList() runs the last one
// again. It ends on the first row, so a caller that wants to stay on a property has to locate it
// afterwards. With clearHidden the hidden properties and the grid's column filter are given up as
// well.
void TDataModProperties::RefreshPropertiesQuery(bool clearHidden)
{
    if (!db_)
        return;
    HourglassCursor busy;
    settlePendingPropertyEdits();
    if (clearHidden) {
        hidden_.clear();
        syncHiddenToDataMod();
        list_.clearColumnFilter();
    }

    const PropertyListQueryInput in = listQueryInput(hidden_);
    const SqlClause sql = BuildPropertyListSQL(in);

    QElapsedTimer timer;
    timer.start();
    // Counted before the load, which uses the total to work out its progress.
    UpdatePropertyCount();
    loadList(sql, BuildPropertyListRangeSQL(in));
    list_.moveFirst();
    // Building the query may have moved the saved filter to another index or fallen back to all
    // properties, so the combo has to follow.
    emit syncDataLoadedCombo();
    if (DebugMode)
        emit debugStatus(QStringLiteral("Debug Search: %1 ms").arg(timer.elapsed()));
    emit propertiesChanged();
    emit updateStatusBar();
}

// The hidden IDs are passed in, not taken from hidden_, so that ReadPropertyListAhead() can ask
// for a list without hidden properties while hidden_ stays as it is. Building the input can change
// DataLoadedType and DataLoadedFilterID.
PropertyListQueryInput TDataModProperties::listQueryInput(const QList<int>& hidden)
{
    PropertyListQueryInput in;
    // The filter first: one another copy deleted turns the list to all properties.
    if (DataLoadedType == DataLoadedSavedFilter)
        in.filterSQL = GetDataLoadedSQL();
    in.dataLoadedType = DataLoadedType;
    if (DataLoadedType == DataLoadedSearchResults)
        in.searchWhere = BuildSearchWhereClause(searchCriteria);
    in.hiddenIDs = hidden;
    // Only in this mode does the query carry the grid's sort order; otherwise the input keeps its
    // default sorting.
    if (QuickDataLoadMode) {
        in.sortField = gridSortField;
        in.sortDescending = gridSortDescending;
    }
    return in;
}

// Starts reading the list before it is asked for. loadList() later offers the result the query it
// needs and reads the list itself when take() returns false, so a failure here costs only time.
void TDataModProperties::ReadPropertyListAhead()
{
    readAhead_.reset();
    if (!db_)
        return;
    try {
        // As RefreshPropertiesQuery(true) will ask for it: no hidden properties.
        const PropertyListQueryInput in = listQueryInput({});
        UpdatePropertyCount();
        readAhead_ = std::make_unique<PropertyListPrefetch>(db(), BuildPropertyListSQL(in),
                                                            PropertyListParts{BuildPropertyListRangeSQL(in)},
                                                            TotalPropertyCount);
        // A read that did not start is dropped at once, so that loadList() goes straight to the
        // database.
        if (!readAhead_->started())
            readAhead_.reset();
    } catch (const std::exception&) {
        readAhead_.reset();   // the list is read when asked for
    }
}

void TDataModProperties::loadList(const SqlClause& clause, const SqlClause& byRange)
{
    // The reloaded list shows its first row before it finds the current one
    // again, and the record follows it: typing not yet saved would be lost.
    settlePendingPropertyEdits();
    // Set only after the edits are settled, since the row changes that follow skip that step.
    loading_ = true;
    // Another copy may have changed the current property: the record is read
    // again even when the reloaded list keeps its ID current.
    rereadCurrent_ = true;
    emit showStatusProgress();
    // Clears the flag and hides the progress on each way out, the early return and a failing query
    // included. A flag left set would stop later row changes from settling edits.
    struct Done {
        TDataModProperties* self;
        ~Done()
        {
            self->loading_ = false;
            emit self->hideStatusProgress();
        }
    } done{this};

    // The old rows stay until the new ones are all read: a failing query leaves the list as it was.
    const std::unique_ptr<PropertyListPrefetch> ahead = std::move(readAhead_);
    // The prefetch has been moved out of readAhead_, so it serves one load at most and a later
    // reload reads the current data.
    if (ahead && ahead->take(clause, list_)) {
        listSQL_ = clause;
        listRangeSQL_ = byRange;
        listOpen_ = true;
        emit recordMessage(list_.rowCount() > 0 ? QString() : QStringLiteral("No properties found"));
        return;
    }
    // The count is 0 for an empty table or when counting failed; 1 keeps the division below valid.
    const int total = std::max(TotalPropertyCount, 1);
    ReadPropertyList(
        db(), clause, list_,
        [&](int n) {
            // Loading fills the second half of the bar: 300 of 1200 rows give 50 + 15000 / 1200 =
            // 62. The limit of 100 is needed because rows may have been added since the count, and
            // the 64-bit product cannot overflow for a large n.
            const int percent = std::min(100, 50 + int(qint64(n) * 50 / total));
            const QString count = QString::number(n) + QStringLiteral(" properties");
            if (SplashExists()) {
                SetSplashStatus(QStringLiteral("Loading grid data: ") + count);
                SetSplashProgress(percent);
            }
            emit setStatusProgress(percent, QStringLiteral("Loading grid data..."), count);
        },
        TotalPropertyCount, PropertyListParts{byRange});
    // Kept only after the read has succeeded, so RefreshPropertyList() repeats the last query that
    // worked.
    listSQL_ = clause;
    listRangeSQL_ = byRange;
    listOpen_ = true;
    emit recordMessage(list_.rowCount() > 0 ? QString() : QStringLiteral("No properties found"));
}

// Runs the last query again and tries to stay on the current property. With onlyIfModified it does
// so only after a post of the property, its pictures or its rooms has set propertyModified_.
void TDataModProperties::RefreshPropertyList(bool onlyIfModified)
{
    if (onlyIfModified && !propertyModified_)
        return;
    if (!db_ || !listOpen_)
        return;
    HourglassCursor busy;
    const int id = list_.currentPropertyID();
    loadList(listSQL_, listRangeSQL_);
    // The property may be deleted or no longer match the query; the list then starts at its first
    // row.
    if (!list_.locate(id))
        list_.moveFirst();
    // Reached only when the load did not throw, so a failed reload is tried again on the next
    // call.
    propertyModified_ = false;
}

// Index 0 is all properties, 1 the search results, and 2 onwards the saved filters. This only
// records the choice; the list changes with the next RefreshPropertiesQuery().
void TDataModProperties::SetDataLoadedType(int index, const QString& name)
{
    // An ID left from the previous filter would make GetDataLoadedSQL() load that one again.
    loadedQueryID_.clear();
    if (index >= 2 && db_ && !name.isEmpty()) {
        try {
            const SqlRows rows = db_->select(kSearchQueriesSQL);
            for (int r = 0; r < rows.size(); ++r)
                if (rows.value(r, QStringLiteral("Name")).toString() == name) {
                    // The name decides when it is given, as the caller's combo may be older than
                    // the table: a filter now in the third row has r = 2 and gets index 4. If the
                    // name is not found the index stays as passed.
                    index = r + 2;
                    break;
                }
        } catch (const std::exception&) {
        }
    }
    DataLoadedType = index == 0 ? DataLoadedAll : (index == 1 ? DataLoadedSearchResults : DataLoadedSavedFilter);
    DataLoadedFilterID = index;
    // Kept beside the index, so that the next start finds the same filter.
    if (index >= 2 && db_) {
        // A failure to store the setting is ignored: the choice still holds for this run.
        try {
            loadedQueryID_ = dataLoadedQueryID(index);
            const auto settings = OpenUserSettings();
            SetSettingIfChanged(*settings, QStringLiteral("GUI/DataLoadedFilterQueryID"), loadedQueryID_);
            SyncSettings(*settings);
        } catch (const std::exception&) {
        }
    }
}

// More than a getter: it moves DataLoadedFilterID to where the filter stands now. When the filter
// is gone it switches to all properties and returns an empty text, so callers must read
// DataLoadedType afterwards, as listQueryInput() does.
QString TDataModProperties::GetDataLoadedSQL()
{
    if (DataLoadedType != DataLoadedSavedFilter)
        throw EInternalError(QStringLiteral("Invalid data loaded type in GetDataLoadedSQL"));
    const SqlRows rows = db().select(kSearchQueriesSQL);
    // The ID is still unknown when SetDataLoadedType() could not read it. The position is then the
    // only thing to go by, and the ID found there is used from now on.
    if (loadedQueryID_.isEmpty())
        loadedQueryID_ = rows.value(DataLoadedFilterID - 2, QStringLiteral("QueryID")).toString().trimmed();
    // By its ID: filters another copy added or deleted move it among the others.
    for (int r = 0; r < rows.size(); ++r)
        if (!loadedQueryID_.isEmpty() && rows.value(r, QStringLiteral("QueryID")).toString().trimmed() == loadedQueryID_) {
            DataLoadedFilterID = r + 2;
            return rows.value(r, QStringLiteral("SQL")).toString();
        }
    // The filter was deleted. All three fields are reset together, so that type, index and ID keep
    // agreeing.
    DataLoadedType = DataLoadedAll;
    DataLoadedFilterID = 0;
    loadedQueryID_.clear();
    return {};
}

// The position of an item is the index SetDataLoadedType() takes, so the two fixed entries must
// stay in front. Without a connection only they are returned.
QStringList TDataModProperties::FillDataLoadedCombos()
{
    QStringList items{kAllProperties, kSearchResults};
    if (db_) {
        const SqlRows rows = db_->select(kSearchQueriesSQL);
        for (int r = 0; r < rows.size(); ++r)
            items << rows.value(r, QStringLiteral("Name")).toString();
    }
    emit syncDataLoadedCombo();
    return items;
}

// Returns -1 for a filter that is not found, as 0 would mean all properties.
int TDataModProperties::dataLoadedIndexOfQuery(const QString& queryID)
{
    if (!db_ || queryID.isEmpty())
        return -1;
    const SqlRows rows = db_->select(kSearchQueriesSQL);
    for (int r = 0; r < rows.size(); ++r)
        if (rows.value(r, QStringLiteral("QueryID")).toString().trimmed() == queryID.trimmed())
            return r + 2;
    return -1;
}

// The reverse of dataLoadedIndexOfQuery(): index 2 is the first stored filter. The fixed entries 0
// and 1 have no ID and give an empty text.
QString TDataModProperties::dataLoadedQueryID(int index)
{
    if (!db_ || index < 2)
        return {};
    const SqlRows rows = db_->select(kSearchQueriesSQL);
    return rows.value(index - 2, QStringLiteral("QueryID")).toString().trimmed();
}

void TDataModProperties::HideProperty(int propertyID)
{
    if (!hidden_.contains(propertyID))
        hidden_ << propertyID;
    syncHiddenToDataMod();
    // False, because true would clear the hidden IDs just added to.
    RefreshPropertiesQuery(false);
}

void TDataModProperties::UnhideAllProperties()
{
    if (hidden_.isEmpty())
        return;
    hidden_.clear();
    syncHiddenToDataMod();
    // hidden_ is already empty; false is passed so that the grid's column filter stays.
    RefreshPropertiesQuery(false);
}

// One ID that is already loaded is simply made current and shown in the record view, whatever
// toGrid says. Several IDs, or one that is not loaded, replace the search criteria and load as
// search results: "12 , 15" always takes this way, "12" only when it is not in the list.
void TDataModProperties::ShowProperties(const QString& ids, bool toGrid)
{
    const QString t = ids.trimmed();
    if (t.isEmpty())
        throw VornException(QStringLiteral("Cannot show property details. No property ID specified."));
    if (!t.contains(QLatin1Char(','))) {
        bool ok = false;
        const int id = t.toInt(&ok);
        // A loaded row counts even when the grid's own filter hides it.
        if (ok && list_.isLoaded(id)) {
            // The column filter has to go first, or locate() could miss a row that the filter
            // hides.
            list_.clearColumnFilter();
            list_.locate(id);
            // The list may still hold a property another copy has deleted.
            if (!CurrentPropertyStillExists())
                return;
            emit showRecordViewRequested();
            emit bringToFrontRequested();
            return;
        }
    }
    // All earlier criteria are dropped, since one left over could exclude the properties asked
    // for.
    searchCriteria = PropertySearchCriteria{};
    searchCriteria.propertyIDs = t;
    emit searchCriteriaReset();
    // Must come before the refresh, which picks the search criteria only for this type.
    SetDataLoadedType(1);
    RefreshPropertiesQuery(true);
    if (toGrid)
        emit showGridViewRequested();
    else
        emit showRecordViewRequested();
    emit bringToFrontRequested();
}

void TDataModProperties::UpdatePropertyCount()
{
    try {
        TotalPropertyCount = db_ ? int(db_->intValue(QStringLiteral("SELECT Count(*) FROM Properties;"))) : 0;
    } catch (const std::exception&) {
        // A failed count is shown as 0 and not reported, so 0 does not prove that the table is
        // empty.
        TotalPropertyCount = 0;
    }
}

// ---- Property records ----

int TDataModProperties::NextPropertyID()
{
    // The counter is supplied by attachDataMod().
    if (!nextPropertyNumber)
        throw EInternalError(QStringLiteral("Internal error: No property counter in NextPropertyID()"));
    // The :: picks the free function; without it the name would mean this method, which takes no
    // arguments. The other wrappers below do the same.
    return ::NextPropertyID(db(), nextPropertyNumber);
}

bool TDataModProperties::PropertyExists(int propertyID)
{
    return ::PropertyExists(db(), propertyID);
}

// Also true when there is no current property, so callers that need one check that themselves.
// When the property is gone this warns and reloads the list, which may make another property
// current: a caller must stop on false and not go on with the current row.
bool TDataModProperties::CurrentPropertyStillExists()
{
    const int id = list_.currentPropertyID();
    if (id <= 0 || PropertyExists(id))
        return true;
    ShowWarning(RecordDeletedByAnotherUser);
    RefreshPropertyList(false);
    return false;
}

int TDataModProperties::CreateNewProperty(bool copy)
{
    HourglassCursor busy;
    // The copy is made from the stored rows, so what was typed has to be stored first to be part
    // of it.
    SavePropertyChanges();
    const int sourceID = list_.currentPropertyID();
    // -1 tells the caller that there was nothing to copy and nothing was created.
    if (copy && (sourceID <= 0 || !CurrentPropertyStillExists()))
        return -1;
    const QString imagesFolder = foldersSet_ ? imagesFolder_
                                 : dataMod_  ? dataMod_->PropertyImagesFolder()
                                             : PropertyImagesFolder;
    int newID = -1;
    {
        // Its files go again unless the rows naming them are committed.
        CopiedPictureFiles pictures(imagesFolder);
        // Declared after the picture files, so on a throw it is destroyed first: the rows are
        // rolled back before the files they name are removed.
        Transaction t(db());
        // Taken inside the transaction that adds the row, so that the number and its use belong
        // together.
        newID = NextPropertyID();
        if (copy) {
            // Under the write lock no copy is half-way: what a killed one left can go.
            RemoveKilledCopyPictureFiles(db(), imagesFolder);
            CopyPropertyRows(db(), sourceID, newID, imagesFolder, [&](const QString& file) { pictures.add(file); });
        } else {
            InsertBlankProperty(db(), newID);
        }
        t.commit();
        // Only from here on do the copied files stay. Called before the commit, it would leave
        // files behind when the commit fails.
        pictures.committed();
    }
    UpdatePropertyCount();
    emit updateStatusBar();
    return newID;
}

// Each property is created in its own transaction. A cancel or an error part way therefore keeps
// those already made; only the display of the new ones is skipped.
void TDataModProperties::CreateNewProperties(bool copy, int count, bool showCreated)
{
    if (progress.show)
        progress.show(QStringLiteral("Creating new properties"));
    // Closes the progress window on each way out, whether by cancel, exception or normal end.
    struct Closer {
        PropertyProgress& p;
        ~Closer()
        {
            if (p.close)
                p.close();
        }
    } closer{progress};
    if (progress.update)
        progress.update(QString(), 1);
    QStringList created;
    for (int i = 1; i <= count; ++i) {
        // Creating takes the first 80 per cent, the rest is left for loading: the third of 5
        // starts at (3 - 1) * 80 / 5 = 32. The loop does not run for a count of 0, so there is no
        // division by zero.
        if (progress.update)
            progress.update(QStringLiteral("Creating property %1 of %2").arg(i).arg(count), (i - 1) * 80 / count);
        if (progress.cancelled && progress.cancelled())
            return;
        const int id = CreateNewProperty(copy);
        // The property to copy was gone (the list has moved on to another): no more copies.
        if (id <= 0)
            break;
        created << QString::number(id);
    }
    if (progress.update)
        progress.update(QStringLiteral("Loading new properties ..."), 80);
    // The comma between the IDs makes ShowProperties() load them as a search. A single new ID
    // takes the same way because it is not in the list yet.
    if (showCreated && !created.isEmpty())
        ShowProperties(created.join(QStringLiteral(" , ")), true);
}

// Type 0 deletes the current property after a question. Type 2 asks nothing here and passes no ID
// on, as type 0 does when the current row has none. Other values are refused before anything is
// saved or deleted.
void TDataModProperties::DeleteProperty(int deleteType)
{
    if (deleteType != 0 && deleteType != 2)
        throw EInternalError(QStringLiteral("Internal error: Unknown property delete type in DeleteProperty()"));
    SavePropertyChanges();
    std::optional<int> id;
    if (deleteType == 0) {
        // Read as a variant because a missing ID has to be told from the number 0.
        const QVariant current = list_.value(list_.currentRow(), QStringLiteral("PropertyID"));
        if (current.isNull()) {
            if (AskQuestion(QStringLiteral("The current property has no ID. Do you want to clean up the database and "
                                           "remove all properties without IDs?"),
                            PromptOk | PromptCancel, PromptOk, PromptKind::Warning)
                != PromptOk)
                return;
        } else {
            // The ID is kept from here on, so the deletion concerns the property named in the
            // question even if the current row changes.
            id = current.toInt();
            if (!CurrentPropertyStillExists())
                return;
            if (AskQuestion(QStringLiteral("Are you sure you want to permanently delete property %1?\r\n\r\n"
                                           "You cannot undo this deletion!")
                                .arg(*id),
                            PromptOk | PromptCancel, PromptOk, PromptKind::Warning)
                != PromptOk)
                return;
        }
    }
    HourglassCursor busy;
    QStringList files;
    if (id && *id > 0) {
        try {
            // The file names are stored in the rows about to be deleted, so they have to be
            // collected first. If that fails the user is told and the rows are still deleted, but
            // the picture files stay.
            files = PropertyPictureFiles(db(), *id,
                                         foldersSet_ ? imagesFolder_ : dataMod_ ? dataMod_->PropertyImagesFolder() : PropertyImagesFolder,
                                         foldersSet_ ? dataFolder_ : dataMod_ ? dataMod_->DataFolder() : DataFolder);
        } catch (const std::exception&) {
            ShowError(QStringLiteral("Unable to delete images."));
            files.clear();
        }
    }
    DeletePropertyRows(db(), id);
    // The pictures go to the trash only once their rows are gone for good.
    if (!files.isEmpty()) {
        try {
            // The shell takes several files as one string separated by null characters, which
            // cannot occur in a file name.
            if (!ShellFileOperation(files.join(QChar(0)), QString(), FileOpDelete, FileOpNoConfirmation | FileOpSilent))
                ShowError(QStringLiteral("Unable to delete images."));
        } catch (const std::exception&) {
            ShowError(QStringLiteral("Unable to delete images."));
        }
    }
    emit propertiesChanged();
    if (deleteType == 0) {
        // A known ID is taken out of the list without reading it again. Rows without an ID cannot
        // be found that way, so the list is reloaded.
        if (id)
            list_.removeProperty(*id);
        else
            RefreshPropertyList(false);
    }
    UpdatePropertyCount();
    emit updateStatusBar();
}

void TDataModProperties::ChangePropertyID()
{
    // Edits are stored under the old ID before it changes; afterwards the edited record would
    // refer to a row that no longer has that ID.
    SavePropertyChanges();
    const int oldID = list_.currentPropertyID();
    if (list_.currentRow() < 0 || !CurrentPropertyStillExists())
        return;
    TextRequest request;
    request.caption = QStringLiteral("Edit Property ID");
    request.prompt = QStringLiteral("Select a new property ID");
    request.initialText = QString::number(oldID);
    QString answer;
    if (!prompts().askText(request, answer))
        return;
    bool ok = false;
    int newID = answer.trimmed().toInt(&ok);
    // An answer that is no number counts as no change and ends quietly below.
    if (!ok)
        newID = oldID;
    if (newID == oldID)
        return;
    // Another copy may have deleted or renumbered it while the question was open.
    if (!CurrentPropertyStillExists())
        return;
    changePropertyIDTo(oldID, newID);
}

void TDataModProperties::changePropertyIDTo(int oldID, int newID)
{
    // Checked again here because the number may have been typed freely. The same number as before
    // is refused too, as it exists; ChangePropertyID() has sorted that case out earlier.
    if (newID < 1 || PropertyExists(newID))
        throw VornException(ChangePropertyIDRefusal(newID));
    try {
        ChangePropertyIDRows(db(), oldID, newID);
        const int hiddenAt = int(hidden_.indexOf(oldID));
        if (hiddenAt >= 0)
            hidden_[hiddenAt] = newID;
        syncHiddenToDataMod();
        emit propertyIDsChanged({{oldID, newID}});
        emit propertiesChanged();
        CheckPropertyLastKey();
        // Loads without hidden properties and column filter, so that neither can hide the
        // renumbered property, and ends on the first row. That is why the new ID is located
        // afterwards.
        RefreshPropertiesQuery(true);
        list_.locate(newID);
    } catch (const std::exception& e) {
        // The user chose not to wait for another copy's write: nothing more is said.
        if (!IsSilentAbort(e))
            ShowError(QStringLiteral("Error: Unable to change property ID."));
        // Thrown on after the message, so that the caller does not carry on as if the ID had
        // changed.
        throw;
    }
}

void TDataModProperties::RenumberPropertyIDs()
{
    // Cancel is the default button here, unlike in the delete questions, so pressing Enter changes
    // nothing.
    if (AskQuestion(QStringLiteral("This will renumber all property ID's starting from 1. Do you want to renumber all "
                                   "properties? It is strongly recommended to backup your database before proceeding."),
                    PromptOk | PromptCancel, PromptCancel, PromptKind::Warning)
        != PromptOk)
        return;
    HourglassCursor busy;
    SavePropertyChanges();
    // Hidden properties stay hidden under their new numbers.
    QList<int> ids;
    // Read before the renumbering, in ascending order: the place of an old ID in this list plus 1
    // is its new number. With 3, 7 and 9 stored, a hidden 7 becomes 2. This counts on
    // RenumberPropertyIDRows() numbering in the same order.
    db().forEachRow(QStringLiteral("SELECT PropertyID FROM Properties WHERE PropertyID IS NOT NULL ORDER BY PropertyID"),
                    {}, [&](const QVariantList& row) { ids << row.value(0).toInt(); });
    RenumberPropertyIDRows(db());
    for (int& h : hidden_) {
        // The binary search works only because the IDs were read sorted.
        const auto it = std::lower_bound(ids.begin(), ids.end(), h);
        // A hidden ID that is no longer in the table keeps its old number.
        if (it != ids.end() && *it == h)
            h = int(it - ids.begin()) + 1;
    }
    syncHiddenToDataMod();
    // Holds only the IDs that really changed: 1, 2 and 5 give the single entry 5 to 3. When it
    // stays empty no listener is told of a change.
    QHash<int, int> newIDs;
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (ids[i] != i + 1)
            newIDs.insert(ids[i], int(i) + 1);
    if (!newIDs.isEmpty()) {
        emit propertyIDsChanged(newIDs);
        emit propertiesChanged();
    }
    CheckPropertyLastKey();
    // False, as the hidden IDs have just been translated and have to survive the reload.
    RefreshPropertiesQuery(false);
}

void TDataModProperties::MovePropertyChildRows(int oldID, int newID)
{
    ::MovePropertyChildRows(db(), oldID, newID);
}

// A failure is shown but not thrown, so the renumbering that called this still goes on to reload
// the list.
void TDataModProperties::CheckPropertyLastKey()
{
    try {
        CheckPropertyLastKeyRows(db());
    } catch (const std::exception&) {
        ShowError(QStringLiteral("Unable to check and repair property last key"));
    }
}

double TDataModProperties::GetUnitToSI(int unitAreaID)
{
    return ::GetUnitToSI(db(), unitAreaID);
}

bool TDataModProperties::IsPropertyPromoted(int propertyID)
{
    // The current property is answered from the loaded row without a query, so the answer is as
    // old as the list. A null counts as not promoted.
    if (propertyID == list_.currentPropertyID()) {
        const QVariant v = list_.value(list_.currentRow(), QStringLiteral("Promote"));
        return !v.isNull() && v.toInt() != 0;
    }
    return ::IsPropertyPromoted(db(), propertyID);
}

bool TDataModProperties::ContactHasProperties(int contactID, int exceptPropertyID)
{
    return ::ContactHasProperties(db(), contactID, exceptPropertyID);
}

QStringList TDataModProperties::GetLookupFieldList(const QString& table, const QString& field)
{
    if (!db_)
        return {};
    try {
        return ::GetLookupFieldList(*db_, table, field);
    } catch (const VornException& e) {
        // Only a VornException ends as a message and an empty list; other exceptions reach the
        // caller.
        ShowError(QStringLiteral("Internal Error: Unable to retrieve lookup fields for \"%1\" in \"%2\" table. "
                                 "TDataMod.GetLookupFieldList()\r\n%3")
                      .arg(field, table, e.message()));
        return {};
    }
}

QStringList TDataModProperties::GetLookupUsedFieldList(const QString& table, const QString& field,
                                                       const QString& keyField, const QList<int>& propertyIDs)
{
    if (!db_)
        return {};
    try {
        return ::GetLookupUsedFieldList(*db_, table, field, keyField, propertyIDs);
    } catch (const VornException& e) {
        ShowError(QStringLiteral("Internal Error: Unable to retrieve lookup fields for \"%1\" in \"%2\" table. "
                                 "TDataMod.GetLookupUsedFieldList()\r\n\r\n%3")
                      .arg(field, table, e.message()));
        return {};
    }
}

// ---- The data module and the edited property ----

void TDataModProperties::attachDataMod(TDataMod* dm)
{
    dataMod_ = dm;
    if (!dm)
        return;
    // Sets the connection without loading. The list is first filled by the caller, or when the
    // database is reopened.
    setConnection(dm->Connected() ? &dm->DatabaseProperties() : nullptr);
    nextPropertyNumber = [dm] { return int(dm->GetNextNumber(QStringLiteral("PropertyKey"))); };
    // Returns true once all open edits are committed and false when there are none or the database
    // is closed. A refusal is thrown: as EAbort when its handler chose Abort, otherwise as the
    // database error, which SavePropertyChanges() shows.
    postPendingEdits = [this, dm] {
        // Drops a warning noted by an earlier post that did not come through here, so it cannot
        // appear after this save.
        deferredWarning_.clear();
        // Pictures and rooms first: a refused one leaves the property itself
        // unposted, still being edited.
        const QList<Dataset*> edited = propertyEditDatasets();
        // Runs again only when the user chooses to retry. The edits are collected anew each time,
        // as the rows were read again in between and hold other stored values.
        for (;;) {
            QList<QPair<Dataset*, Dataset::RowEdits>> pending;
            for (Dataset* q : edited)
                if (q && q->isEditing())
                    pending.append({q, q->rowEdits()});
            if (pending.isEmpty() || !dm->Connected())
                return false;
            // The property, its pictures and rooms are saved together or not
            // at all. A refusal is only noted while the transaction is open and
            // explained once it is rolled back: no question may wait while this
            // copy holds the write lock.
            Dataset* failed = nullptr;
            // The handlers are swapped for the time of the transaction and put back on each path.
            // The guarded pointers allow for a dataset that is destroyed meanwhile.
            QList<QPair<QPointer<Dataset>, Dataset::ErrorEvent>> handlers;
            for (Dataset* q : edited)
                if (q) {
                    handlers.append({q, q->onPostError});
                    // Notes which dataset was refused and fails at once. The dataset's own
                    // handler, which may ask the user, is called after the rollback.
                    q->onPostError = [&failed](Dataset& ds, const EDatabaseError&) {
                        failed = &ds;
                        return Dataset::ErrorAction::Fail;
                    };
                }
            const auto restoreHandlers = [&handlers] {
                for (const auto& [q, handler] : std::as_const(handlers))
                    if (q)
                        q->onPostError = handler;
                handlers.clear();
            };
            // After a rollback the rows show as stored now, the user's typing
            // put back where no other copy saved the same field since: rows
            // posted inside the transaction hold values never stored, and the
            // next save checks against what is stored now. Every edit is put
            // aside first, so that reading the property again (which reads
            // its pictures and rooms again) posts none of them on its own.
            const auto showAsStored = [&pending](Dataset* skip) {
                // Pictures and rooms before the property (their master).
                for (const auto& [q, edits] : std::as_const(pending))
                    if (q != skip)
                        q->cancel();
                // The property (last in the list) first.
                for (qsizetype i = pending.size() - 1; i >= 0; --i)
                    if (pending[i].first != skip)
                        pending[i].first->rereadKeeping(pending[i].second);
            };
            // The error is copied out of the catch block, so that it can be dealt with after the
            // rollback and with the original handlers back in place.
            std::optional<EDatabaseError> refused;
            try {
                // The user is saving a record: a wait for another copy's lock
                // is asked about as the record's.
                const LockWaitRecordScope recordWait;
                // Belongs to this block so that it is gone, and an uncommitted save rolled back,
                // before a catch block runs.
                Transaction t(dm->DatabaseProperties());
                for (const auto& [q, edits] : std::as_const(pending))
                    q->post();
                t.commit();
            } catch (const EDatabaseError& e) {
                refused = e;
            } catch (...) {
                // Other exceptions arrive here, such as the abort from beforePost when the chosen
                // branch was deleted. All rows are shown as stored with the typing put back, and
                // only then does the noted warning appear.
                restoreHandlers();
                showAsStored(nullptr);
                if (!deferredWarning_.isEmpty())
                    ShowWarning(std::exchange(deferredWarning_, QString()));
                throw;
            }
            restoreHandlers();
            if (!refused)
                return true;
            // The refused row first: putting the property's edit aside reads
            // its pictures and rooms again, which would post that row anew.
            Dataset::ErrorAction action = Dataset::ErrorAction::Fail;
            // onPostError is the dataset's own handler again by now. With no failed dataset, for
            // instance when the commit itself was refused, the action stays Fail.
            if (failed && failed->onPostError)
                action = failed->onPostError(*failed, *refused);
            // The refused row itself, unless its handler showed it as stored.
            showAsStored(failed && !failed->isEditing() ? failed : nullptr);
            if (action == Dataset::ErrorAction::Retry)
                continue;
            // A picture or room the other copy deleted leaves the list.
            if (failed && failed != dm->QueryEditProperty && failed->isOpen() && !failed->isEditing())
                failed->refresh();
            // The handler has explained the refusal, so the silent exception keeps
            // SavePropertyChanges() from showing a second message.
            if (action == Dataset::ErrorAction::Abort)
                throw EAbort();
            throw *refused;
        }
    };
    // Closing the database empties the list; reopening it connects again and loads the list from
    // the start.
    connect(dm, &TDataMod::DatabaseClosing, this, [this] { setConnection(nullptr); });
    connect(dm, &TDataMod::DatabaseReopened, this, [this, dm] {
        setConnection(dm->Connected() ? &dm->DatabaseProperties() : nullptr);
        if (db_)
            RefreshPropertiesQuery(true);
    });
    connect(dm, &TDataMod::PropertyListRefreshNeeded, this, [this](bool) { RefreshPropertyList(false); });
    // Reports and the web site find the agency logo in its temporary file,
    // written whenever the agency row is read.
    if (Dataset* agency = dm->QueryAgency) {
        const auto writeLogo = [dm] {
            try {
                CopyAgencyFilesToTemp(*dm);
            } catch (const std::exception&) {
                // No logo file: pictures of the logo stay empty.
            }
        };
        connect(agency, &Dataset::opened, this, writeLogo);
        connect(agency, &Dataset::closed, this, [] { DeleteAgencyLogoTempFile(); });
        // An agency query that is already open will not send opened for this connection, so its
        // logo is written now.
        if (agency->isOpen())
            writeLogo();
    }

    // The edited property is the list's focused one.
    if (Dataset* edit = dm->QueryEditProperty) {
        // The query is steered by followCurrentProperty() through its PropertyID parameter, so no
        // master may move it as well.
        edit->setMaster(nullptr);
        // The branch as read, before the user chose another.
        auto branchAtEdit = std::make_shared<QVariant>();
        // Both handlers share this value, and the shared pointer keeps it alive after
        // attachDataMod() has returned.
        edit->afterEdit = [branchAtEdit](Dataset& q) {
            *branchAtEdit = q.hasField(QStringLiteral("BranchID")) ? q.value(QStringLiteral("BranchID")) : QVariant();
        };
        edit->beforePost = [this, branchAtEdit](Dataset& q) {
            // A branch chosen from a list read earlier: another copy may have deleted it since.
            const QString branch = QStringLiteral("BranchID");
            // Asks the database only when an existing record gets a different branch. An empty or
            // unchanged branch passes, so a property can still be saved without a query for each
            // post.
            if (q.state() == Dataset::Edit && q.hasField(branch) && !q.isNull(branch) && q.value(branch) != *branchAtEdit
                && db_
                && db_->intValue(QStringLiteral("SELECT COUNT(*) FROM Branches WHERE BranchID = :ID"),
                                 {{QStringLiteral("ID"), q.value(branch)}}) == 0) {
                const QString said = QStringLiteral("The branch chosen for this property has been deleted by another user. "
                                                    "Choose another branch.");
                // Inside the save of the property with its pictures, every
                // other copy is locked out: told after the rollback.
                if (db_->inTransaction())
                    deferredWarning_ = said;
                else
                    ShowWarning(said);
                // Stops the post without an error text, as the warning is shown or noted already.
                throw EAbort();
            }
            if (q.hasField(QStringLiteral("Modified")))
                q.setValue(QStringLiteral("Modified"), QDateTime::currentDateTime());
        };
        connect(edit, &Dataset::fieldChanged, this, &TDataModProperties::editFieldChanged);
        // The list still shows the old values after a post; this flag lets
        // RefreshPropertyList(true) know that a reload is worth it.
        connect(dm, &TDataMod::EditPropertyPosted, this, [this] {
            propertyModified_ = true;
            if (dataMod_)
                dataMod_->PropertyModified = true;
            emit updateStatusBar();
        });
    }
    for (Dataset* child : {dm->QueryImages, dm->QueryRooms})
        if (child)
            child->afterPost = [this](Dataset&) { MarkPropertyModified(); };
    // The constructor's handler sends this signal for each change of the current row, so the
    // edited record follows the list from here on.
    connect(this, &TDataModProperties::currentPropertyChanged, this, [this] { followCurrentProperty(); });

    // "Search results" are not kept between runs.
    if (DataLoadedFilterID == 1)
        DataLoadedFilterID = 0;
    // A saved filter is found again by its ID: others may have added or renamed filters.
    if (db_ && DataLoadedFilterID >= 2) {
        try {
            const auto settings = OpenUserSettings();
            const QString queryID = settings->value(QStringLiteral("GUI/DataLoadedFilterQueryID")).toString();
            const int byID = dataLoadedIndexOfQuery(queryID);
            // The ID wins over the stored index. Without a match the index is kept if it still
            // points at a filter: with 3 filters 2 to 4 are valid, while 5 gives 5 - 2 = 3, which
            // is not below 3, and falls back to all properties.
            if (byID >= 2)
                DataLoadedFilterID = byID;
            else if (DataLoadedFilterID - 2 >= int(db_->intValue(QStringLiteral("SELECT COUNT(*) FROM SearchQueries"))))
                DataLoadedFilterID = 0;
        } catch (const std::exception&) {
            DataLoadedFilterID = 0;
        }
    }
    // Sets type, index and ID together, and stores the filter's ID again if it was found by
    // position.
    SetDataLoadedType(DataLoadedFilterID);
}

void TDataModProperties::followCurrentProperty()
{
    if (!dataMod_ || !dataMod_->Connected() || !dataMod_->QueryEditProperty)
        return;
    Dataset* edit = dataMod_->QueryEditProperty;
    const int id = list_.currentPropertyID();
    // ID 0 stands for no current property and never counts as the same, so the query is opened
    // again for it.
    const bool same = edit->isOpen() && edit->param(QStringLiteral("PropertyID")).toInt() == id && id != 0;
    // Typed changes not yet saved are never thrown away by a re-read.
    if (same && (!rereadCurrent_ || edit->isEditing()))
        return;
    // Cleared before the open, so one reload leads to one fresh read of an unchanged property.
    rereadCurrent_ = false;
    edit->close();
    // The new parameter is set while the query is closed and takes effect when it opens. No
    // property is passed as null, not as 0.
    edit->setParam(QStringLiteral("PropertyID"), id == 0 ? QVariant() : QVariant(id));
    edit->open();
}

// The data module keeps its own copy as text. It has to be written again after each change of
// hidden_, or the two lists drift apart.
void TDataModProperties::syncHiddenToDataMod()
{
    if (!dataMod_)
        return;
    dataMod_->HiddenPropertyIDs.clear();
    for (int id : hidden_)
        dataMod_->HiddenPropertyIDs << QString::number(id);
}

// Stamps the property when one of its pictures or rooms has been posted.
void TDataModProperties::MarkPropertyModified()
{
    if (!dataMod_ || !dataMod_->QueryEditProperty || dataMod_->QueryEditProperty->isEmpty())
        return;
    Dataset* edit = dataMod_->QueryEditProperty;
    const bool wasEditing = edit->isEditing();
    // Only the stamp is written when no edit of the property is pending: a
    // save of other fields by another copy is no conflict with a picture or
    // room edit, which a refused post would roll back. A property that is
    // gone takes the post's path, which says so.
    if (!wasEditing
        && db().exec(QStringLiteral("UPDATE Properties SET Modified = :Modified WHERE PropertyID = :ID"),
                     {{QStringLiteral("Modified"), sqlTimestamp(QDateTime::currentDateTime())},
                      {QStringLiteral("ID"), edit->value(QStringLiteral("PropertyID"))}})
               > 0) {
        // The stamp went straight to the table, so the open record is read again to show it.
        dataMod_->RefreshQuery(edit);
    } else {
        // With the user's edit open the stamp is only set in it and stored with that edit; posting
        // here would save typing the user has not finished. Without one, a separate edit and post
        // is made.
        if (!wasEditing)
            edit->edit();
        edit->setValue(QStringLiteral("Modified"), QDateTime::currentDateTime());
        if (!wasEditing)
            edit->post();
    }
    propertyModified_ = true;
    dataMod_->PropertyModified = true;
    emit updateStatusBar();
}

// Works on the values in the open edit, not on the stored ones, and does nothing outside an edit
// since the results could not be written.
void TDataModProperties::CalculateInvoice()
{
    if (!dataMod_ || !dataMod_->QueryEditProperty || !dataMod_->QueryEditProperty->isEditing())
        return;
    Dataset& q = *dataMod_->QueryEditProperty;
    InvoiceInput in;
    in.sellingPrice = q.asFloat(QStringLiteral("SellingPrice"));
    in.propertyVAT = q.asFloat(QStringLiteral("PropertyVAT"));
    in.useFeesPercentage = q.asBool(QStringLiteral("UseFeesPercentage"));
    in.feesPercentage = q.asFloat(QStringLiteral("FeesPercentage"));
    in.feesAmount = q.asFloat(QStringLiteral("FeesAmount"));
    in.useDiscountPercentage = q.asBool(QStringLiteral("UseDiscountPercentage"));
    in.discountPercentage = q.asFloat(QStringLiteral("DiscountPercentage"));
    in.discountAmount = q.asFloat(QStringLiteral("DiscountAmount"));
    in.totalVendorCosts = q.asFloat(QStringLiteral("TotalVendorCosts"));
    const InvoiceAmounts a = ::CalculateInvoice(in);
    // None of these four fields is among the invoice inputs in editFieldChanged(), so writing them
    // does not start the calculation again.
    q.setValue(QStringLiteral("FeesSubTotal"), a.feesSubTotal);
    q.setValue(QStringLiteral("FeesTotal"), a.feesTotal);
    q.setValue(QStringLiteral("VatAmount"), a.vatAmount);
    q.setValue(QStringLiteral("InvoiceTotal"), a.invoiceTotal);
}

void TDataModProperties::editFieldChanged(const QString& field)
{
    if (calculating_ || !dataMod_)
        return;
    Dataset& q = *dataMod_->QueryEditProperty;
    if (!q.isEditing())
        return;
    // The setValue() calls below report changed fields in turn and would come back into this
    // method; the flag stops that. It is reset on a throw too, as the calculations would otherwise
    // stay off.
    calculating_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{calculating_};

    static const QStringList invoiceFields{QStringLiteral("SellingPrice"),  QStringLiteral("PropertyVAT"),
                                           QStringLiteral("FeesPercentage"), QStringLiteral("DiscountPercentage"),
                                           QStringLiteral("FeesAmount"),    QStringLiteral("DiscountAmount"),
                                           QStringLiteral("TotalVendorCosts")};
    if (invoiceFields.contains(field, Qt::CaseInsensitive)) {
        CalculateInvoice();
        return;
    }
    // A null field becomes an empty optional, so that "not entered" is not worked out as 0.
    const auto optDouble = [&](const QString& f) {
        const QVariant v = q.value(f);
        return v.isNull() ? std::optional<double>() : std::optional<double>(v.toDouble());
    };
    const auto optInt = [&](const QString& f) {
        const QVariant v = q.value(f);
        return v.isNull() ? std::optional<int>() : std::optional<int>(v.toInt());
    };
    // Gives no factor when the list has no connection or the unit has none stored; the conversion
    // has to cope with that.
    const auto unitToSI = [this](int unit) -> std::optional<double> {
        if (!db_)
            return std::nullopt;
        const QVariant v = db_->value(QStringLiteral("SELECT UnitToSI FROM UnitArea WHERE UnitAreaID = :ID"),
                                      {{QStringLiteral("ID"), unit}});
        return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
    };
    // Finds the group of fields that belongs to the changed one: PlotAreaUnitID matches the prefix
    // "Plot" and concerns PlotAreaValue and PlotAreaSIValue as well. Other fields match neither
    // prefix and change nothing.
    for (const QString& prefix : {QStringLiteral("Floor"), QStringLiteral("Plot")}) {
        const QString valueField = prefix + QStringLiteral("AreaValue");
        const QString unitField = prefix + QStringLiteral("AreaUnitID");
        const QString siField = prefix + QStringLiteral("AreaSIValue");
        const bool valueChanged = field.compare(valueField, Qt::CaseInsensitive) == 0;
        const bool unitChanged = field.compare(unitField, Qt::CaseInsensitive) == 0;
        if (!valueChanged && !unitChanged)
            continue;
        // The flag lives in the data module, one for each group, so code outside this class can
        // see or set it. When it is set already, whoever set it is changing the fields.
        bool& guard = prefix == QLatin1String("Floor") ? dataMod_->FloorUnitChanging : dataMod_->PlotUnitChanging;
        if (guard)
            return;
        guard = true;
        struct Unguard {
            bool& g;
            ~Unguard() { g = false; }
        } unguard{guard};
        AreaFields a{optDouble(valueField), optInt(unitField), optDouble(siField)};
        // What is recalculated depends on which field the user changed, so value and unit have a
        // function each.
        const AreaFields out = valueChanged ? AreaValueChanged(a, unitToSI) : AreaUnitChanged(a, unitToSI);
        // Only fields that differ are written, and an empty result is written as null.
        if (out.unitID != a.unitID)
            q.setValue(unitField, out.unitID ? QVariant(*out.unitID) : QVariant());
        if (out.value != a.value)
            q.setValue(valueField, out.value ? QVariant(*out.value) : QVariant());
        if (out.siValue != a.siValue)
            q.setValue(siField, out.siValue ? QVariant(*out.siValue) : QVariant());
        return;
    }
}

// Pairs the ID of a row in CustomFields with the list column it labels: i = 3 gives CustomString3
// and Custom3. The list is built once and stays valid, so the reference may be kept.
const QList<QPair<QString, QString>>& TDataModProperties::customFieldColumns()
{
    static const QList<QPair<QString, QString>> fields = [] {
        QList<QPair<QString, QString>> f;
        for (int i = 1; i <= 10; ++i)
            f << qMakePair(QStringLiteral("CustomString%1").arg(i), QStringLiteral("Custom%1").arg(i));
        f << qMakePair(QStringLiteral("custommemo1"), QStringLiteral("CustomMemo1"))
          << qMakePair(QStringLiteral("custommemo2"), QStringLiteral("CustomMemo2"))
          << qMakePair(QStringLiteral("CustomNumber1"), QStringLiteral("CustomNumber1"))
          << qMakePair(QStringLiteral("CustomNumber2"), QStringLiteral("CustomNumber2"))
          << qMakePair(QStringLiteral("CustomDate1"), QStringLiteral("CustomDate1"))
          << qMakePair(QStringLiteral("CustomDate2"), QStringLiteral("CustomDate2"));
        return f;
    }();
    return fields;
}

void TDataModProperties::ApplyCustomFieldLabels()
{
    if (!db_)
        return;
    try {
        const SqlRows rows = db_->select(QStringLiteral("SELECT * FROM CustomFields;"));
        QHash<QString, QString> labels;
        for (const auto& [id, column] : customFieldColumns()) {
            int found = -1;
            for (int r = 0; r < rows.size() && found < 0; ++r)
                if (rows.value(r, QStringLiteral("ID")).toString().trimmed().compare(id, Qt::CaseInsensitive) == 0)
                    found = r;
            if (found < 0) {
                // A missing row is reported and skipped, so the other labels are still applied.
                ShowError(QStringLiteral("Internal error: Label \" ") + id + QStringLiteral("\" not found in CustomFields table."));
                continue;
            }
            const QString label = rows.value(found, QStringLiteral("Label")).toString();
            // The labels sent out end with a colon and the column captions do not, however the
            // text is stored: "Garden" and "Garden:" both give the label "Garden:" and the caption
            // "Garden".
            labels.insert(id, label.endsWith(QLatin1Char(':')) ? label : label + QLatin1Char(':'));
            list_.setColumnCaption(column, label.endsWith(QLatin1Char(':')) ? label.chopped(1) : label);
        }
        emit customFieldLabelsChanged(labels);
    } catch (const std::exception&) {
        // The standard captions stay.
    }
}
