#pragma once
// The enquiries manager: the enquiry list above the hotlist of the selected
// enquiry, a search panel on the left, menus and a toolbar. From here
// enquiries are created, edited, deleted, printed, matched and answered.
// The data lives in TDataModuleEnquiries; this window binds and forwards.

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <functional>

class DataGrid;
class DatasetTableModel;
class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTableView;
class QToolBar;
class TDataModuleEnquiries;
class TFormProgress;

// Windows and dialogs built elsewhere that this window opens; each is
// installed at start-up once it exists. A command whose window is missing
// stays disabled.
struct EnquiriesWindowHooks {
    // The enquiry details dialog; true when the enquiry was changed.
    std::function<bool(int enquiryID)> showEnquiryDetails;
    // The dialog that removes hotlist properties by their status.
    std::function<void()> removeOnStatus;
    // The print dialog for enquiries (modal).
    std::function<void(QWidget* parent)> printEnquiries;
};
EnquiriesWindowHooks& enquiriesWindowHooks();

class TFormEnquiries : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int HelpContext = 3000;

    explicit TFormEnquiries(TDataModuleEnquiries& module, QWidget* owner = nullptr);
    ~TFormEnquiries() override;

    QAction* action(const QString& name) const { return actions_.value(name); }
    QMenu* menu(const QString& name) const { return menus_.value(name); }

    bool SearchPanelShown = false;
    void SetSearchPanelShown(bool shown);

    void SearchEnquiries();
    void SearchEnquiriesForProperty(int PropertyID);
    void ClearSearchFields();
    // Answers the current enquiry (OnlyCurrent) or every enquiry of the list.
    void RespondToEnquiries(bool OnlyCurrent);
    void PrepareEnquiryResponses(bool OnlyCurrent, const QString& Folder);
    void CheckDeletionDates();
    void UpdateActions();

    // The outbox window shown after a response run (modal by default; tests put their own).
    static std::function<void(TDataModuleEnquiries& module, QWidget* parent)>& outboxWindow();

    QComboBox* ComboBoxDisplay;
    QWidget* PanelSearch;
    QLineEdit *EditEnquiryID, *EditLastName, *EditFirstName, *EditMatchingPropertyID;
    QPushButton *ButtonSearch, *ButtonClear;
    DataGrid* tvEnquiries;
    DataGrid* tvHotlist;
    QLabel* StatusText;
    QToolBar* ToolBar;
    QSplitter* SplitterSearch;
    QSplitter* SplitterGrids;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addAction(const QString& name, const QString& caption, const std::function<void()>& handler,
                       const QString& hint = {});
    QAction* proxy(QMenu* menu, const QString& caption, QAction* source);
    void createActions();
    void createMenus();
    void createToolBar();
    QWidget* createSearchPanel(QWidget* parent);
    void setUpGrids();
    void setDisplayMode(int index);

    void deleteEnquiry();
    void enquiryDetails();
    void printEnquiry();
    void showPropertyDetails();
    void showAllProperties();
    void ownerDetails();
    void customize(DataGrid* grid);
    void resetLayout(DataGrid* grid);
    void restoreLayouts();
    void storeLayouts();
    void savePlacement();
    void applyDebugMode();
    void updateLeastSize();

    TDataModuleEnquiries& module_;
    // Gone when the module was destroyed before this window.
    QPointer<TDataModuleEnquiries> moduleAlive_;
    DatasetTableModel* enquiriesModel_ = nullptr;
    DatasetTableModel* hotlistModel_ = nullptr;
    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> menus_;
    bool placed_ = false;
    QString listOpenedAll_;   // the list's SQL when the constructor opened it in display mode 0
    QSize leastSize_;
    bool settingCombo_ = false;
    bool hotlistRows_ = false;
    bool layoutsStored_ = false;
    QHBoxLayout* buttonsRow_ = nullptr;
};

// The open window, null while closed.
extern QPointer<TFormEnquiries> FormEnquiries;
// The progress window of a response run, alive only during the run.
extern TFormProgress* FormEnquiryProgress;

// Shows the window, creating it on first use.
TFormEnquiries* ShowEnquiriesWindow(TDataModuleEnquiries& module, QWidget* owner);
