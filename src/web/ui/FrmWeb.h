#pragma once
// "Vorn Web Publisher": the tree of web categories of the publish categories
// file, the focused category's introduction and the properties its filter
// selects; builds the site, previews a category's page, opens or empties the
// output folder and opens the publish window.

#include <QMainWindow>
#include <QPointer>
#include <functional>

class Dataset;
class DatasetTableModel;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStandardItemModel;
class QTableView;
class QTreeView;

class TFormWeb : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormWeb(QWidget* parent = nullptr);
    ~TFormWeb() override;

    // Remembers the focused category, reloads the tree and focuses it again.
    void RefreshPublisher(bool reopenFile = false);
    void LoadPublisherTree(bool reopenFile = false);
    // Pending edits of the categories editor.
    void SavePendingEdits();
    // The build (saves pending edits first); false when a question was declined.
    bool CreateWebPages(bool htmlOnly);
    void Preview();
    void BrowseOutputFolder();
    void EmptyOutputFolder();
    void Publish();
    void DisplaySelectedInMainWindow();
    void DisplayAllInMainWindow();

    // The focused category's first page, e.g. "sale.html".
    QString PageFile() const;
    // The extension of the publish design's pages.
    const QString& pageExtension() const { return pageExtension_; }
    void UpdatePageExtension();
    // The publish design may have changed while the window was open: its
    // extension and search function are read again and the tree refreshed
    // (on every show, after every build and on Refresh).
    void UpdateFromPublishDesign();
    // Whether the publish design adds the search function.
    bool searchAdded() const;

    QTreeView* TreeCategories;
    QStandardItemModel* TreeModel;
    QPlainTextEdit* MemoIntroduction;
    QLabel* LabelProperties;
    QTableView* GridProperties;
    QLabel* LabelTopStatus;
    Dataset* QueryProperties;
    QAction *ActionCreateWebPages, *ActionCreateWebPagesHTMLOnly, *ActionPreview, *ActionRefresh, *ActionPublish,
        *ActionBrowseOutputFolder, *ActionEmptyOutputFolder, *ActionDisplaySelected, *ActionDisplayAll,
        *ActionShowResults, *ActionHelp;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged();
    void showProperties(const QString& ids);
    QList<int> propertyIDs(bool selectedOnly) const;
    void run(const std::function<void()>& command);

    DatasetTableModel* gridModel_;
    QString openedFile_;
    QString focusedID_;
    QString pageExtension_ = QStringLiteral("html");
    bool searchAdd_ = false;
    bool shown_ = false;
    bool inFocusChange_ = false;
};

// The window while it exists.
extern QPointer<TFormWeb> FormWeb;
// Creates the window on first use (owned by parent), else shows it again.
TFormWeb* ShowWebPublisher(QWidget* parent = nullptr);
