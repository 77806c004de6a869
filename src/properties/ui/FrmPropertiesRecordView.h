#pragma once
// The record editor of one property, embedded in the main window as view 0:
// the top panel (data loaded, sort), ten tabs bound to the data module's
// edited property and its detail queries, the message shown in place of the
// tabs, and the bottom toolbar of the main window's property commands.

#include "Globals.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

enum class OrderedTable;
class ButtonEdit;
class DataGrid;
class Dataset;
class DatasetBinder;
class DatasetTableModel;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolBar;
class QToolButton;
class TDataMod;

// Windows and commands of other parts that the record view calls; each is
// installed by the part that owns it. While one is missing its buttons stay
// disabled.
struct RecordViewHooks {
    // Contact picker: the chosen contact's ID, -1 for none, currentID when cancelled.
    std::function<int(int currentID, int typeCode)> selectContact;
    // addAgentRow: an agent type also gets its Agents row (false where the caller's row is the agent).
    std::function<void(int contactID, int typeCode, bool addAgentRow)> addContactType;
    std::function<void(int contactID)> showContactDetails;
    // The new-event dialog: the chosen event type (-1 for an untyped event), nothing when cancelled.
    std::function<std::optional<int>()> newEventType;
    // The event details dialog on QueryEditEvent, modal.
    std::function<void()> showEventDetails;
    std::function<void()> updateEventNavigation;
    // The print dialog with a print type (5: events).
    std::function<void(int printType)> showPrintDialog;
    // The print-button templates of the Print drop-down.
    std::function<void(QMenu* menu)> fillPrintTemplatesMenu;
    // The image viewer on a picture file, titled.
    std::function<void(const QString& file, const QString& title)> viewImage;
};
RecordViewHooks& recordViewHooks();

class TFormPropertiesRecordView : public QWidget {
    Q_OBJECT
public:
    // actions: the main window's actions by name (the bottom toolbar).
    explicit TFormPropertiesRecordView(QWidget* parent = nullptr,
                                       std::function<QAction*(const QString&)> actions = {});
    ~TFormPropertiesRecordView() override;

    bool UpdatingControls = false;
    bool WritingChoice = false;

    void Loaded();
    void UpdatePropertyControls();
    void UpdateEmptyState();
    void ShowRecordMessage(const QString& big, const QString& small);
    void HideRecordMessage();
    void SyncDataLoadedCombo();
    void UpdateNavigationActions();
    TDynamicIntegerArray GetEventIDs() const;
    int GetRequiredWidth() const;
    int GetRequiredHeight() const;
    QSize minimumSizeHint() const override;
    void UpdateStatusBanner();
    void CopySortComboItems();
    // The grid view's sort items and choice (sortItemsChanged, sortItemSelected).
    void setSortItems(const QStringList& items);
    void selectSortItem(int index);
    void EnableNavigationActions(bool isFirst, bool isLast);
    void EditEvent();
    void NewEvent();
    void setActiveTab(int tab);
    int activeTab() const;
    // Tab after a page's last field goes to the tab bar, not out of the view.
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;

    // Parts a caller or test reaches.
    QTabWidget* pageControl() const { return pageControl_; }
    // The active tab's caption as shown (no accelerator marks).
    QString activeTabCaption() const;
    QLabel* labelMessage() const { return labelMessage_; }
    QLabel* labelMessageSmall() const { return labelMessageSmall_; }
    QLabel* labelStatus() const { return labelStatus_; }
    QComboBox* comboDataLoaded() const { return comboDataLoaded_; }
    QComboBox* comboSort() const { return comboSort_; }
    QToolBar* toolbar() const { return toolbar_; }
    QWidget* panelTop() const { return panelTop_; }
    DataGrid* eventsGrid() const { return eventsGrid_; }
    QRadioButton* radio(const QString& name) const;
    ButtonEdit* buttonEdit(const QString& name) const;
    QPushButton* button(const QString& name) const;
    QLineEdit* jointAgentsEdit() const { return jointAgents_; }
    QLineEdit* discountPercentageEdit() const { return discountPct_; }
    QLineEdit* discountAmountEdit() const { return discountAmt_; }
    QLineEdit* feesPercentageEdit() const { return feesPct_; }
    QLineEdit* feesAmountEdit() const { return feesAmt_; }
    QLabel* imageMain() const { return imageMain_; }
    // The image, room and features tabs.
    DataGrid* imagesGrid() const { return imagesGrid_; }
    DataGrid* roomsGrid() const { return roomsGrid_; }
    QLabel* imageProperty() const { return imageProperty_; }
    QLabel* imageRooms() const { return imageRooms_; }
    QListView* featuresList(int which) const { return lists_[which]; }
    QMenu* imageMenu() const { return imageMenu_; }
    QMenu* roomMenu() const { return roomMenu_; }
    QAction* viewAction(const QString& name) const;

    // Commands of the image, room and features tabs (also the menus' actions).
    void NewImages(const QStringList& files);
    void DeleteImage();
    void LoadPropertyImage(const QString& file);
    void ExportImage(const QString& target);
    void MoveImage(int delta);
    void DropImage(int sourceRow, int targetRow);
    void NewRoom();
    void DeleteRoom();
    void LoadRoomImage(const QString& file);
    void ClearRoomImage();
    void MoveRoom(int delta);
    void DropRoom(int sourceRow, int targetRow);
    // 0 features, 1 inclusions, 2 services; chosen: the names picked (tests
    // pass them; the window asks the chooser); listed: the names the chooser
    // started from, when known.
    void SelectLinks(int which);
    void StoreLinks(int which, const QStringList& chosen, const std::optional<QStringList>& listed = std::nullopt);
    void ShowImageDetails();
    // File dialogs (tests replace them).
    std::function<QStringList(bool multiple)> chooseImageFiles;
    std::function<QString(const QString& suggested)> chooseExportFile;
    std::function<bool(int which, QStringList& chosen)> chooseLinks;

signals:
    void titlePanelUpdateNeeded();
    void searchPanelWanted();

private:
    static QWidget* scrollable(QWidget* page);
    void buildTop();
    QWidget* buildMain();
    QWidget* buildDetails();
    QWidget* buildDescription();
    QWidget* buildImages();
    QWidget* buildRooms();
    QWidget* buildFeatures();
    QWidget* buildEvents();
    QWidget* buildSale();
    QWidget* buildCustom();
    QWidget* buildJotter();
    void buildToolbar();
    void connectData();
    void tabChanged(int index);
    void radioClicked(const QString& name);
    void pickContact(const QString& name);
    void showDetails(const QString& name);
    void updateContactTexts();
    void updatePictures();
    void updateImageButtons();
    void viewImageFile(const QString& file);
    void setCustomLabels(const QHash<QString, QString>& labels);
    void run(const std::function<void()>& command);
    // False, after saying so and refreshing the list, when another copy has
    // deleted the property shown: nothing is added to it then.
    bool propertyStillThere() const;
    // Likewise for the current picture (or room) row, its property checked first.
    bool entryStillThere(OrderedTable table) const;
    QAction* mainAction(const QString& name) const;
    QLineEdit* addLine(QWidget* parent, const QString& field);

    std::function<QAction*(const QString&)> actions_;
    TDataMod* dm_ = nullptr;
    DatasetBinder* binder_ = nullptr;
    QWidget* panelTop_ = nullptr;
    QWidget* mainPage_ = nullptr;
    QComboBox* comboDataLoaded_ = nullptr;
    QComboBox* comboSort_ = nullptr;
    QTabWidget* pageControl_ = nullptr;
    QWidget* messagePanel_ = nullptr;
    QLabel* labelMessage_ = nullptr;
    QLabel* labelMessageSmall_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QToolBar* navigation_ = nullptr;
    int navigationTextWidth_ = 0;   // First to Last with their captions
    void fitToolbars();
    QLabel* imageMain_ = nullptr;
    QLabel* labelStatus_ = nullptr;
    QLineEdit* idEdit_ = nullptr;
    QLineEdit* jointAgents_ = nullptr;
    QLineEdit *discountPct_ = nullptr, *discountAmt_ = nullptr, *feesPct_ = nullptr, *feesAmt_ = nullptr;
    QHash<QString, QRadioButton*> radios_;
    QHash<QString, ButtonEdit*> buttonEdits_;
    QHash<QString, QPushButton*> buttons_;
    QHash<QString, QLabel*> customLabels_;
    QHash<QString, QAction*> viewActions_;
    DataGrid* eventsGrid_ = nullptr;
    DatasetTableModel* eventsModel_ = nullptr;
    DataGrid* imagesGrid_ = nullptr;
    DatasetTableModel* imagesModel_ = nullptr;
    DataGrid* roomsGrid_ = nullptr;
    DatasetTableModel* roomsModel_ = nullptr;
    QLabel* imageProperty_ = nullptr;
    QLabel* imageRooms_ = nullptr;
    QListView* lists_[3] = {};
    QMenu* imageMenu_ = nullptr;
    QMenu* roomMenu_ = nullptr;
    QLabel* firmLabels_[2] = {};
    QLabel* purchaserText_ = nullptr;
    QString lastMain_, lastImage_, lastRoom_;
    bool loaded_ = false;
    bool sortUpdating_ = false;
    bool comboUpdating_ = false;
};

extern QPointer<TFormPropertiesRecordView> FormPropertiesRecordView;
