#pragma once
// "Web Design Editor": one web design unpacked into the design working
// folder, its page and search settings on three tabs, unsaved changes found
// by comparing the working folder with a copy taken after the last open or
// save, and Save packing the folder back into a ".vwd" file.

#include "WebDesign.h"
#include "WebEditorFiles.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TFormWebDesigner;

// The option dialogs and the HTML code window join the editor here; their
// commands stay disabled until the hooks are installed.
enum class WebDesignDialog {
    FontAndStyle, Navigation, AgencyInfo, WebOptions, PropertyListingTable, ImageTable, CustomHTML, SortOptions,
    SearchTexts
};
struct WebDesignerHooks {
    std::function<void(TFormWebDesigner& editor, WebDesignDialog dialog)> showDialog;
    std::function<void(TFormWebDesigner& editor)> showHTMLCode;
    // Open dialogs fill their controls again (after open and new).
    std::function<void(TFormWebDesigner& editor)> refreshDialogs;
    // The HTML code window writes its open segment back to its file.
    std::function<void(TFormWebDesigner& editor)> savePendingCode;
};
WebDesignerHooks& webDesignerHooks();

class TFormWebDesigner : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormWebDesigner(QWidget* parent = nullptr);
    ~TFormWebDesigner() override;

    WebDesign& design() { return design_; }
    const WebDesign& design() const { return design_; }

    void OpenDesign(const QString& fileName);
    void NewDesign();
    bool IsModified();
    bool AskSaveChanges();
    void SaveDesignChanges();
    // Save: "unnamed" or a missing file goes to Save As; else saves when modified.
    bool Save();
    bool SaveAs();
    bool SaveAsFile(const QString& fileName);
    // False (after the message) when the design could not be saved.
    bool SaveWebDesign(const QString& targetFile);
    // The same, raising the message instead.
    void WriteWebDesign(const QString& targetFile);
    void SetPublisherMode();
    void SetQuickViewMode();
    void ViewResults();
    void EditSearchFilter();
    void FillControls();
    // A value this copy renamed (RenameValueInDesignFile): the open design's
    // search filter follows, and so does the design as read, so that the
    // rename counts as no change of the user's while the user's own changes stay.
    void RenameValueInOpenDesign(const QString& table, const QString& column, const QString& oldName,
                                 const QString& newName);
    // The rename rewrote fileName from digest before to after: when this
    // window read it as it was before, the rewritten file counts as read (a
    // later save replaces no other copy's design).
    void DesignFileRewritten(const QString& fileName, const QString& before, const QString& after);

    QString DesignFileName = QStringLiteral("unnamed");
    QString SnapshotFolder;
    // The design file as this window last read or wrote it, and its digest then.
    QString readFile_;
    QString readDigest_;
    int ResultsMode = 0;
    int CurrentSearchItem = -1;

    QTabWidget* Tabs;
    QComboBox *ComboCategoryPageAlignment, *ComboPropertyPageAlignment;
    QCheckBox *CBWebCategoryAddAgencyInfo, *CBWebCategoryAddMainBranchInfo, *CBWebCategoryAddDisclaimer;
    QLineEdit* EditWebLabelNoProperties;
    QLineEdit *EditPropertyTableColumnCount, *EditPropertyTableRowCount, *EditThumbnailMaxWidth, *EditThumbnailMaxHeight;
    QCheckBox *CBPropertyAddNavigation, *CBWebPropertyAddAgencyInfo, *CBWebPropertyAddMainBranchInfo,
        *CBWebPropertyAddDisclaimer;
    QLineEdit *EditDefaultImageMaxWidth, *EditDefaultImageMaxHeight, *EditImageTableColumnCount;
    QCheckBox* CBIncludeDefaultImageInImageTable;
    QSpinBox *cxSpinEditImageMaxWidth, *cxSpinEditImageMaxHeight;
    QCheckBox* CBGenerateFullSizeImages;
    QSpinBox *cxSpinEditFullSizeImageMaxWidth, *cxSpinEditFullSizeImageMaxHeight;
    QLabel *LabelFullSizeWidth, *LabelFullSizeHeight;
    QCheckBox *CBWebSearchAdd, *CBWebSearchAddSorting;
    QListWidget* CheckListBoxSearch;
    QLineEdit* EditSearchLabel;
    QLabel* LabelSearchLabel;
    QPushButton *ButtonSorting, *ButtonTexts, *ButtonFilter, *ButtonClose, *ButtonViewResults;
    QAction *ActionNew, *ActionOpenFile, *ActionSaveFile, *ActionSaveAs, *ActionClose, *ActionEditFontAndStyleOptions,
        *ActionEditNavigationOptions, *ActionEditAgencyOptions, *ActionEditDocumentEncoding,
        *ActionEditPropertyListingTableOptions, *ActionEditImageTableOptions, *ActionEditCustomHTML,
        *ActionViewVornHTMLCode, *ActionViewResults, *ActionHelp;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* numberEdit(int TWebDesignOptions::*setting, int minimum, int maximum, int defaultValue);
    QSpinBox* spinEdit(int TWebDesignOptions::*setting, int minimum, int maximum);
    QCheckBox* checkBox(const QString& caption, bool TWebDesignOptions::*setting);
    void updateEnabled();
    void updateCaption();
    void takeSnapshot();
    void removeFolders();
    void searchItemChosen(int row);

    WebDesign design_;
    WebEditorFile file_{this, DesignFileName, QStringLiteral("Vorn web pages design files (*.vwd);;All files (*)"),
                        QStringLiteral("vwd")};
    QList<std::function<void()>> fillers_;
    bool shown_ = false;
    bool updating_ = false;
};

extern QPointer<TFormWebDesigner> FormWebDesigner;
// The one editor: created on first use (owned by parent), modeless.
TFormWebDesigner* WebDesignerInstance(QWidget* parent = nullptr);
// Number text as the editor reads it: out of range is clamped, not a number gives the default.
int WebDesignNumber(const QString& text, int minimum, int maximum, int defaultValue);
