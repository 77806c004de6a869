#pragma once
// The main window: menus, toolbars and actions, the title panel, the status
// bar, the three property views (records, grid, quick view) and the search
// panel, the start-up that completes the program's opening and the shutdown.

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QLabel;
class ElidingLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTableView;
class QToolBar;
class TitlePanel;
class TFormPropertiesGridView;

// Services of windows and modules built elsewhere that the main window calls
// when they exist; each installs its own. Empty members are skipped.
struct MainWindowServices {
    std::function<bool()> login;                        // replaces the password question (tests)
    std::function<void()> deleteQuickViewOutput;
    std::function<void()> closeEnquiriesWindow;
    // The print dialog for properties in a mode (0 print, 1 save as PDF, 2 e-mail PDF).
    std::function<void(int mode)> showPrintDialog;
    // Prints with the default property template (preview and print dialog).
    std::function<void()> printDefaultTemplate;
};
MainWindowServices& mainWindowServices();

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // 0 records, 1 grid, 2 quick view.
    quint8 ViewMode = 0;
    bool ForcedClose = false;
    bool CloseOnActivate = false;

    QAction* action(const QString& name) const { return actions_.value(name); }
    QMenu* menu(const QString& caption) const { return menus_.value(caption); }

    // Views. A later part installs the real record view, grid window and the
    // quick view; until then the record slot shows the list's message and the
    // grid slot a plain table over the displayed rows.
    void setRecordView(QWidget* view);
    void setGridView(QWidget* view);
    void setSearchForm(QWidget* form);
    void setQuickViewFactory(std::function<QWidget*(QWidget* parent)> factory);
    QWidget* recordView() const { return recordView_; }
    QWidget* gridView() const { return gridView_; }
    QWidget* quickView() const { return quickView_; }
    QTableView* gridTable() const { return gridTable_; }

    // Services for the rest of the program.
    void ShowRecordView();
    void ShowGridView();
    void ShowQuickView();
    void ReapplyViewMode();
    void UpdateMainWindow();
    void UpdateTitlePanel();
    void UpdateStatusBar();
    void ShowStatusProgress();
    void SetStatusProgress(int percent, const QString& text1, const QString& text2);
    void HideStatusProgress();
    void UpdatePrintAction();
    void ShowPrintDialog(int mode);
    void RequestClose();
    void ForceClose();
    void ShowStartupStatus(const QString& text);
    void SetSearchPanelVisible(bool visible);
    void EnableMenus(bool enabled);
    void ApplyDataLoadMode();
    void FitRecordView();
    void ApplyViewMode();

    // Texts shown (tests read them).
    QString titleText() const;
    QString summaryText() const;
    QString summaryText2() const;
    QString statusPanelText(int panel) const;
    QString statusPanelHint(int panel) const;
    bool isStatusProgressVisible() const;
    bool isSearchPanelShown() const;
    bool isTitlePanelShown() const;
    bool debugMenuVisible() const;

    // The first showing's start-up (run once, also callable by tests).
    void FormShow();
    // The hidden keys: Ctrl+Shift+Alt+D shows the Debug menu, +O switches the
    // old web publishing. True when the key was one of them.
    bool handleHiddenKey(int key, Qt::KeyboardModifiers modifiers);
    // The menu whose letter is pressed with Alt alone; nullptr for other keys.
    QMenu* menuForMnemonic(int key, Qt::KeyboardModifiers modifiers) const;

signals:
    void viewModeChanged(int mode);

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The size the record view grows the window to; the window's own when it needs no more.
    QSize recordViewFitSize() const;
    void createActions();
    void createMenus();
    void createToolbars();
    void createStatusBar();
    void createCentral();
    void connectDataModule();
    void installProgressWindow();
    void attachDataMod();
    void embedRecordView();
    QAction* addAction(const QString& name, const QString& category, const QString& caption,
                       const QKeySequence& shortcut = {}, const QString& hint = {});
    QAction* menuItem(const QString& caption);   // a menu item of a window that is not built here
    bool FormCloseQuery();
    void FormClose();
    void placeWindow();
    void noteWindowPlace();   // for other running copies placing their windows
    void runCommand(const std::function<void()>& command);
    void moveInList(int how);
    void updatePropertyMenu();
    void deleteProperty();
    void renumberProperties();
    void changePassword();

    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> menus_;
    QMenu* debugMenu_ = nullptr;
    TitlePanel* titlePanel_ = nullptr;
    QLabel* labelTopStatus_ = nullptr;
    ElidingLabel* labelSummary_ = nullptr;
    ElidingLabel* labelSummary2_ = nullptr;
    QProgressBar* progress_ = nullptr;
    ElidingLabel* statusPanels_[5] = {};
    QToolBar* mainToolbar_ = nullptr;
    QToolBar* leftToolbar_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* panelSearch_ = nullptr;
    QWidget* searchForm_ = nullptr;
    QStackedWidget* viewArea_ = nullptr;
    QWidget* emptyView_ = nullptr;
    QPointer<QWidget> recordView_;
    QPointer<QWidget> gridView_;
    QPointer<QWidget> quickView_;
    QLabel* recordMessage_ = nullptr;
    QTableView* gridTable_ = nullptr;
    TFormPropertiesGridView* gridForm_ = nullptr;
    std::function<QWidget*(QWidget*)> quickViewFactory_;
    bool shown_ = false;
    bool dataModAttached_ = false;
    bool closing_ = false;
};

extern TFormMain* FormMain;
