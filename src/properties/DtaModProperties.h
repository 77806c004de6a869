#pragma once
// The property list and the property records of the data module: which
// properties are loaded (all, search results or a saved filter, minus the
// hidden ones), the displayed rows, and creating, copying, deleting,
// re-identifying and renumbering properties. The windows connect to its
// signals; it never opens a window itself (messages go through the prompt
// service).

#include "DtaMod.h"
#include "PropertyListModel.h"
#include "PropertyListQuery.h"
#include "PropertyListReader.h"
#include "PropertySearch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class Dataset;
class DbConnection;

// A progress window for long work: the UI installs one.
struct PropertyProgress {
    std::function<void(const QString& caption)> show;
    std::function<void(const QString& title, int position)> update;
    std::function<bool()> cancelled;
    std::function<void()> close;
};

class TDataModProperties : public QObject {
    Q_OBJECT
public:
    explicit TDataModProperties(QObject* parent = nullptr);
    ~TDataModProperties() override;

    // The property database; null while it is closed.
    void setConnection(DbConnection* db);
    DbConnection* connection() const { return db_; }
    bool isConnected() const { return db_ != nullptr; }
    // Folders of pictures (PropertyImagesFolder, DataFolder); the globals by default.
    void setFolders(const QString& propertyImagesFolder, const QString& dataFolder);

    // Works on the data module's database: its connection (followed through
    // closing and reopening), its counter, its edited-property queries (which
    // then follow the list's focused property) and its folders.
    void attachDataMod(TDataMod* dataMod);
    TDataMod* dataMod() const { return dataMod_; }

    // Services of the data module that the list and records call.
    std::function<int()> nextPropertyNumber;       // GetNextNumber on PropertyKey
    std::function<bool()> postPendingEdits;        // posts the edited property, pictures and rooms
    PropertyProgress progress;

    // ---- The property list ----
    PropertyListModel* list() { return &list_; }
    bool isListOpen() const { return listOpen_; }
    QString listSQL() const { return listSQL_.sql; }
    bool isLoading() const { return loading_; }
    bool propertyModified() const { return propertyModified_; }
    void setPropertyModified(bool modified) { propertyModified_ = modified; }

    // The search panel's values; search results use them.
    PropertySearchCriteria searchCriteria;
    // The grid's sort column for quick data-load mode (empty: none).
    QString gridSortField;
    bool gridSortDescending = false;

    bool SavePropertyChanges();
    // Whether the edited property, its pictures or rooms hold edits not saved.
    bool HasPendingPropertyEdits() const;
    // Edits that a save just failed to store (the user declined to wait for
    // another copy, say) as the property is left: "Save changes to property
    // N?" Yes tries the save again, No discards them, Cancel (when allowed)
    // keeps them. False only for Cancel; nothing is asked without such edits.
    bool AskSaveOrDiscardPropertyChanges(bool canCancel);
    void RefreshPropertiesQuery(bool clearHidden);
    // Starts reading the list that RefreshPropertiesQuery(true) would load, on
    // other threads, so that it is ready or nearly so when asked for; the
    // refresh takes it if nothing was committed meanwhile, else reads anew.
    void ReadPropertyListAhead();
    void RefreshPropertyList(bool onlyIfModified);
    // name: the saved filter's name as the box showed it, which finds it even
    // when another copy added or deleted a filter since the box was filled.
    void SetDataLoadedType(int index, const QString& name = {});
    // The loaded saved filter's SQL, found by its QueryID; a filter another
    // copy deleted loads all properties.
    QString GetDataLoadedSQL();
    // The items of the data-loaded boxes: "All properties", "Search results"
    // and the saved filters by name.
    QStringList FillDataLoadedCombos();
    // Index of the saved filter with this QueryID among the items, -1 when gone.
    int dataLoadedIndexOfQuery(const QString& queryID);
    QString dataLoadedQueryID(int index);
    void HideProperty(int propertyID);
    void UnhideAllProperties();
    const QList<int>& hiddenPropertyIDs() const { return hidden_; }
    void ShowProperties(const QString& ids, bool toGrid);
    QList<int> GetDisplayedPropertyIDs() const { return list_.GetDisplayedPropertyIDs(); }
    void UpdatePropertyCount();
    bool IsFirstProperty() const { return list_.isFirst(); }
    bool IsLastProperty() const { return list_.isLast(); }
    int currentPropertyID() const { return list_.currentPropertyID(); }
    // Closes the list (database closing).
    void closeList();

    // ---- The edited property ----
    // Modified := now before each save of the property, and after each save of
    // one of its pictures or rooms.
    void MarkPropertyModified();
    // Invoice amounts and square-metre areas follow the typed values.
    void CalculateInvoice();
    // The captions the user gave the sixteen custom fields: the grid's column
    // captions, and customFieldLabelsChanged for the record view's labels.
    void ApplyCustomFieldLabels();
    // Custom field ID ("CustomString1", "custommemo1" ...) and its list column.
    static const QList<QPair<QString, QString>>& customFieldColumns();

    // ---- Property records ----
    void CreateNewProperties(bool copy, int count, bool showCreated);
    int CreateNewProperty(bool copy);
    int NextPropertyID();
    bool PropertyExists(int propertyID);
    // False, after telling the user and reloading the list, when another copy
    // deleted the current property since it was listed.
    bool CurrentPropertyStillExists();
    // 0: the current property, after confirmation; 2: all properties without an ID.
    void DeleteProperty(int deleteType);
    // Asks for the new ID (text question "Edit Property ID").
    void ChangePropertyID();
    void changePropertyIDTo(int oldID, int newID);
    void RenumberPropertyIDs();
    void MovePropertyChildRows(int oldID, int newID);
    void CheckPropertyLastKey();
    double GetUnitToSI(int unitAreaID);
    bool IsPropertyPromoted(int propertyID);
    bool ContactHasProperties(int contactID, int exceptPropertyID = -1);
    QStringList GetLookupFieldList(const QString& table, const QString& field);
    QStringList GetLookupUsedFieldList(const QString& table, const QString& field, const QString& keyField,
                                       const QList<int>& propertyIDs);

signals:
    // Main window services.
    void showStatusProgress();
    void setStatusProgress(int percent, const QString& text1, const QString& text2);
    void hideStatusProgress();
    void updateStatusBar();
    void updateTitlePanel();
    void showRecordViewRequested();
    void showGridViewRequested();
    void bringToFrontRequested();
    void debugStatus(const QString& text);
    // The data-loaded boxes should show DataLoadedFilterID again.
    void syncDataLoadedCombo();
    // The search panel should show searchCriteria again.
    void searchCriteriaReset();
    // "No properties found" (empty list) or nothing.
    void recordMessage(const QString& text);
    // The list moved to another property (0: none).
    void currentPropertyChanged(int propertyID);
    // Enquiry lists that show properties should refresh.
    void propertiesChanged();
    // Properties took new IDs (Change ID, Renumber): new ID by old ID.
    void propertyIDsChanged(const QHash<int, int>& newIDs);
    // Record view labels by custom field ID, each ending in ":".
    void customFieldLabelsChanged(const QHash<QString, QString>& labels);

private:
    // Saves pending edits before the list is read again; a refused save asks
    // whether to save or discard them.
    void settlePendingPropertyEdits();
    // The edited property's pictures, rooms and the property itself, in the
    // order they are saved (master last); none without the data module.
    QList<Dataset*> propertyEditDatasets() const;
    void loadList(const SqlClause& sql, const SqlClause& byRange);
    PropertyListQueryInput listQueryInput(const QList<int>& hidden);
    DbConnection& db() const;
    void followCurrentProperty();
    void editFieldChanged(const QString& field);
    void syncHiddenToDataMod();

    DbConnection* db_ = nullptr;
    QPointer<TDataMod> dataMod_;
    bool calculating_ = false;
    PropertyListModel list_;
    bool listOpen_ = false;
    SqlClause listSQL_;
    SqlClause listRangeSQL_;   // the same by PropertyID range, for reading in parts
    std::unique_ptr<PropertyListPrefetch> readAhead_;
    QList<int> hidden_;
    QString loadedQueryID_;   // the saved filter loaded, whatever its place among the others
    bool loading_ = false;
    int savingEdits_ = 0;          // a save of the edited property under way
    bool rereadCurrent_ = false;   // the list was reloaded: read the current record again
    // A refusal noted while the save held the write lock, told once it is rolled back.
    QString deferredWarning_;
    bool propertyModified_ = false;
    QString imagesFolder_, dataFolder_;
    bool foldersSet_ = false;
};

extern TDataModProperties* DataModProperties;
