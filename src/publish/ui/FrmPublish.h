#pragma once
// "Publish Files": the files of the web output folder compared with the
// server's list, published through the worker threads, with the publish log.
// The window only binds widgets to PublishController.

#include "PublishController.h"

#include <QMainWindow>
#include <QPointer>

class QAbstractItemModel;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;
class QWidget;
class TqvProgressBar;
class PublishFilesModel;

// "Publish Log": the time-stamped lines of the publish engine.
class TFormPublishLog : public QWidget {
    Q_OBJECT
public:
    explicit TFormPublishLog(QWidget* parent = nullptr);
    void addLine(const QString& line);
    QPlainTextEdit* Memo;
};

class TFormPublish : public QMainWindow, public PublishView {
    Q_OBJECT
public:
    explicit TFormPublish(QWidget* parent = nullptr);
    ~TFormPublish() override;

    PublishController& controller() { return controller_; }
    TFormPublishLog* logWindow() { return log_; }
    QAbstractItemModel* filesModel() const;

    // The fixed folder of the host program (the web output folder).
    void setFixedFolder(const QString& folder);

    QAction* ActionFind;
    QAction* ActionPublish;
    QAction* ActionShowWebsite;
    QAction* ActionViewLog;
    QAction* ActionPublishLocation;
    QAction* ActionPublishOptions;
    QAction* ActionCheck;
    QAction* ActionUnCheck;
    QAction* ActionSelectAll;
    QAction* ActionViewAllFiles;
    QAction* ActionViewModifiedFiles;
    QAction* ActionRemoveDeleteTasks;
    QAction* ActionClose;
    QTreeView* VirtualStringTreeFiles;
    TqvProgressBar* qvProgressBarTotal;
    QLabel* LabelETA;
    QPushButton* ButtonCancel;
    QWidget* PanelProgress;
    QLineEdit* EditLocation;
    QLineEdit* EditFolder;
    QLabel* StatusFiles;
    QLabel* StatusChecked;

    // PublishView
    void rowsReset() override;
    void rowChanged(const QString& fileKey) override;
    void progressChanged() override;
    void stateChanged() override;
    void processEvents() override;
    bool editLocation() override;

public slots:
    void find();
    void publish();
    void cancel();
    void showWebsite();
    void toggleLog();
    void removeDeleteTasks();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QStringList selectedKeys() const;
    void updateStatusBar();
    void updateActions();
    void runGuarded(const std::function<void()>& fn);

    PublishController controller_;
    PublishFilesModel* model_;
    QSortFilterProxyModel* proxy_;
    TFormPublishLog* log_;
};

// The window while it exists (the web publisher creates it when none does).
extern QPointer<TFormPublish> FormPublish;
// Sets the window up for the web site: the output folder, subfolders included.
void ConfigurePublishForm(TFormPublish* form);
// Creates the window when needed, configures and shows it.
TFormPublish* ShowPublishForm(QWidget* parent = nullptr);
