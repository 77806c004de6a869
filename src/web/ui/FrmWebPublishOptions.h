#pragma once
// "Web Publishing Options": the web design and web categories files the site
// is built from and the folder it is written to; opens the web design editor
// and the web categories editor on them.

#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

class TFormWebPublishOptions : public QWidget {
    Q_OBJECT
public:
    explicit TFormWebPublishOptions(QWidget* parent = nullptr);

    QGroupBox *GroupDesign, *GroupCategories, *GroupOutput;
    QLineEdit* cxButtonEditWebPublishDesignFile;
    QToolButton* ButtonBrowseDesignFile;
    QPushButton* ButtonEditWebDesign;
    QLineEdit* cxButtonEditWebPublishCategoriesFile;
    QToolButton* ButtonBrowseCategoriesFile;
    QPushButton* Button2;
    QLineEdit* cxButtonEditWebPublishFolder;
    QToolButton* ButtonBrowseOutputFolder;
    QPushButton* ButtonOK;

    void FillControls();
    void BrowseDesignFile();
    void BrowseCategoriesFile();
    void BrowseOutputFolder();
    // A folder chosen in the folder browser: a non-empty folder of another
    // name gets the "properties" subfolder, with a message.
    void OutputFolderChosen(const QString& folder);
    // The close checks: false (after the message, field reset) when the
    // output folder may not be used.
    bool CheckOutputFolder();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void designChanged(const QString& text);
    void categoriesChanged(const QString& text);
    void outputChanged(const QString& text);

    bool updating_ = false;
    bool shown_ = false;
};

extern QPointer<TFormWebPublishOptions> FormWebPublishOptions;
// Created on first use (owned by parent), shown modeless.
TFormWebPublishOptions* ShowWebPublishOptions(QWidget* parent = nullptr);

// The output folder used when the chosen one may not be: "Web Publish Output"
// in the common application-data folder.
QString DefaultWebPublishOutputFolder();
// Whether path lies in the installation (the executable's folder or the
// installed data), compared ignoring case.
bool IsUnderInstallationFolder(const QString& path);

// The design editor opened on a design file (new design when it does not
// exist), its View command set to the publisher or to the quick view.
void EditWebDesignFile(QWidget* owner, const QString& designFile, bool quickView);
// The categories editor on the publish categories file (new file when missing).
void EditWebPublishCategories(QWidget* owner);
// The open-file dialog of a design file field: starts in the field's folder
// when it exists, else in `otherwise`.
QString ChooseWebOptionsFile(QWidget* parent, const QString& current, const QString& otherwise, const QString& filter,
                             const QString& suffix);
