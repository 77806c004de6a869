#pragma once
// "Properties Web View": view 2 of the main window. A browser showing the
// current property as a page of the quick view design, rebuilt whenever the
// main window moves to another property, and on request a gallery of all
// displayed properties, shown here, saved to a folder or opened in the
// desktop browser. The pane itself goes only to local files; any other link
// is handed to the desktop browser.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QAction;
class QToolBar;
class QToolButton;
class WebEngineModule;

class TFormPropertiesWebView : public QWidget {
    Q_OBJECT
public:
    explicit TFormPropertiesWebView(QWidget* parent = nullptr);
    ~TFormPropertiesWebView() override;

    // Builds and shows the current property, then sets the main window's
    // First, Previous, Next and Last for the current row.
    void RefreshQuickView();
    void ShowPropertyPage();
    // Builds one property (or the displayed ones) into outputFolder behind the
    // progress window; the page to show, empty when nothing was built.
    QString BuildQuickView(bool gallery, const QString& outputFolder);
    void UpdateNavigationActions(bool isFirst, bool isLast);

    // The toolbar's commands.
    void CreateAndShowGallery();
    void SaveToFolder();
    // "Save to Folder" once the folder is chosen: asks before writing into a
    // folder that already holds files.
    void SaveGalleryToFolder(const QString& folder);
    void ShowInBrowser(bool reportMissing);
    void EmptyOutputFolder();

    // The page the browser was last sent to (empty for none).
    QString PageFile() const { return pageFile_; }
    bool isBuilding() const { return building_; }

    // The browser (a QWebEngineView made by the web engine module), or an
    // empty widget when the engine could not be loaded.
    QWidget* WebBrowser1;
    QUrl BrowserUrl() const;
    QToolBar* ToolBar;
    QToolButton* ButtonGallery;
    QAction *ActionCreateAndShow, *ActionShow, *ActionSaveToFolder, *ActionEmptyOutputFolder, *ActionBrowser;

private:
    void navigate(const QString& file);
    void updateNavigation();

    QString pageFile_;
    bool building_ = false;
    WebEngineModule* engine_ = nullptr;
    QString engineError_;
    friend QWidget* CreatePropertiesWebView(QWidget* parent);
};

// What the pane says when the web engine cannot be loaded.
QString WebEngineMissingMessage(const QString& reason);

extern QPointer<TFormPropertiesWebView> FormPropertiesWebView;

// The main window's quick view: the pane, which builds the current property's
// page as soon as it is shown.
QWidget* CreatePropertiesWebView(QWidget* parent);
