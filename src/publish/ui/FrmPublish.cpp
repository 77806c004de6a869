/*
 * Shows the publish window: a sortable, filtered list of files over the rows of a
 * PublishController, with menus, progress and a log. Actions call the controller, which answers
 * through the view methods rowsReset, rowChanged, progressChanged and stateChanged. The list model
 * keeps no copy of the rows, so the controller's state, the model and the proxy have to be brought
 * in step by those calls. Long work runs on this thread, with processEvents keeping the window
 * alive, and the enabled state of the actions guards against starting a second run meanwhile.
 */
#include "FrmPublish.h"

#include "FrmPublishOptions.h"
#include "FrmPublishSettings.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFormUtils.h"
#include "QvProgressBar.h"
#include "QvUtils.h"

#include <QAbstractTableModel>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

// Becomes null by itself when the window is deleted on closing, which is how ShowPublishForm knows
// to make a new one.
QPointer<TFormPublish> FormPublish;

// ---------------------------------------------------------------- list model

class PublishFilesModel : public QAbstractTableModel {
public:
    // Holds a reference only: the controller must outlive the model, and rows are read afresh at
    // each call.
    explicit PublishFilesModel(PublishController& c, QObject* parent) : QAbstractTableModel(parent), c_(c) {}

    // The list is flat, so a valid parent has no rows.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(c_.rows().size()); }
    int columnCount(const QModelIndex& = {}) const override { return 4; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // Indexed by section without a test; it must have as many names as columnCount() returns.
        static const char* names[] = {"File", "Type", "Size", "Details"};
        return QString::fromLatin1(names[section]);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Check marks are frozen while the controller is busy; setData() tests the same thing for
        // callers that do not ask for flags.
        if (index.column() == 0 && !c_.busy())
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Expects a valid index. As the row is looked up in the live list, a change in the number
        // of rows must be followed by resetAll().
        const TPublishFileNode& n = c_.rows()[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
            case 0: return n.RelativeName;
            // Left empty while uploading, because ProgressDelegate draws its bar in this cell.
            case 1: return n.State == psUploading ? QString() : GetPublishTypeText(n.State);
            case 2: return n.Size <= 0 ? QStringLiteral("-") : FormatByteSize(n.Size, false, false);
            default: return n.Details;
            }
        // The size as a number, for sorting; the displayed text would not sort by amount.
        case Qt::UserRole: return n.Size;
        // The file's key, which stays usable when sorting or filtering moves the row;
        // selectedKeys() and setData() identify files by it.
        case Qt::UserRole + 1: return n.FileKey;
        // This and the state below are read by ProgressDelegate.
        case Qt::UserRole + 2: return n.Progress;
        case Qt::UserRole + 3: return int(n.State);
        case Qt::CheckStateRole:
            return index.column() == 0 ? QVariant(n.Checked ? Qt::Checked : Qt::Unchecked) : QVariant();
        case Qt::TextAlignmentRole:
            return index.column() == 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        case Qt::ForegroundRole:
            // The order of these tests decides: an error or warning stays white on its coloured
            // background even when the row is unchecked, and an unchecked row is gray whatever
            // else its state is.
            if (n.State == psError || n.State == psWarning)
                return QColor(Qt::white);
            if (!n.Checked)
                return QColor(Qt::gray);
            if (n.State == psUploading || n.State == psDeleting)
                return QColor(Qt::black);
            if (n.State == psDeleteFromServer)
                return QColor(Qt::red);
            return QColor(Qt::blue);
        case Qt::BackgroundRole:
            if (n.State == psError)
                return QColor(Qt::red);
            if (n.State == psWarning)
                return QColor(247, 148, 28);
            // Takes the palette's button colour, so the row follows the desktop theme.
            if (n.State == psUploading)
                return QApplication::palette().button().color();
            return {};
        }
        return {};
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The rows live in the controller, so there is nothing to change between the two calls. Views
    // drop their selection on a reset.
    void resetAll()
    {
        beginResetModel();
        endResetModel();
    }
    // Covers columns 0 to 3, since a change of state alters texts and colours across the whole
    // row.
    void rowChangedAt(int row) { emit dataChanged(index(row, 0), index(row, 3)); }

    PublishController& c_;
    // Set by the window once the view exists. While this or proxy is null, setData() changes just
    // the one row.
    QTreeView* view = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
};

// Collects the keys to change and leaves the change to the controller. It does not emit
// dataChanged itself; that comes from rowChangedAt().
bool PublishFilesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != 0 || c_.busy())
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    // The clicked row's key goes in first and comes again with the selection, so the list may hold
    // it twice.
    QStringList keys{c_.rows()[size_t(index.row())].FileKey};
    // Toggling a selected row gives every selected row the same state.
    if (view && proxy && view->selectionModel()->isRowSelected(proxy->mapFromSource(index).row(), {})) {
        // The selection speaks of proxy rows, so each index is mapped back before its key is read.
        for (const QModelIndex& sel : view->selectionModel()->selectedRows())
            keys << proxy->mapToSource(sel).data(Qt::UserRole + 1).toString();
    }
    c_.SetChecked(keys, checked);
    return true;
}

namespace {
class PublishFilesProxy : public QSortFilterProxyModel {
public:
    PublishFilesProxy(PublishController& c, QObject* parent) : QSortFilterProxyModel(parent), c_(c) {}
    // Which rows pass depends on the controller and not only on model data, so the proxy cannot
    // notice a change by itself and has to be told.
    void refilter() { invalidateFilter(); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex&) const override
    {
        // The bound is tested first, so a row number beyond the controller's list is hidden
        // instead of read.
        return size_t(row) < c_.rows().size() && c_.rowVisible(c_.rows()[size_t(row)]);
    }
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override
    {
        // Compares the raw sizes: 9 comes before 10, where a comparison of texts would put "10"
        // first.
        if (a.column() == 2)
            return a.data(Qt::UserRole).toLongLong() < b.data(Qt::UserRole).toLongLong();
        // Compares what is displayed, so in the "Type" column uploading rows, whose text is empty,
        // sort ahead of the others.
        return a.data().toString().compare(b.data().toString(), Qt::CaseInsensitive) < 0;
    }

private:
    PublishController& c_;
};

// The "Type" cell of an uploading row shows its progress.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The normal cell is painted first, so that background and selection are there and the bar
        // lies on top.
        QStyledItemDelegate::paint(p, option, index);
        if (index.column() != 1 || index.data(Qt::UserRole + 3).toInt() != psUploading)
            return;
        // Clamped, so a value outside 0 to 100 cannot draw the bar beyond its frame.
        const int percent = qBound(0, index.data(Qt::UserRole + 2).toInt(), 100);
        // drawRect() with a one-pixel pen covers one pixel more than the rectangle's width and
        // height. In a cell 100 wide the frame is 97 wide and its outline covers 98 pixels,
        // leaving one free at each side.
        QRect frame = option.rect.adjusted(1, 1, -2, -2);
        // The painter is shared with the cells painted after this one, so pen and brush are put
        // back at the end.
        p->save();
        p->setPen(Qt::black);
        p->setBrush(Qt::white);
        p->drawRect(frame);
        // Leaves one white pixel between outline and bar. For the 97 wide frame this is 94 wide,
        // so 50 percent fills 47.
        const QRect inner = frame.adjusted(2, 2, -1, -1);
        const QRect done(inner.left(), inner.top(), inner.width() * percent / 100, inner.height());
        QLinearGradient g(done.topLeft(), done.bottomLeft());
        const QColor green(153, 255, 153);
        g.setColorAt(0, green.lighter(150));
        g.setColorAt(1, green);
        p->fillRect(done, g);
        p->setPen(Qt::black);
        p->drawText(frame, Qt::AlignCenter, QString::number(percent) + QLatin1Char('%'));
        p->restore();
    }
};
} // namespace

// ---------------------------------------------------------------- log window

TFormPublishLog::TFormPublishLog(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Publish Log"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Beyond this many lines the oldest are dropped, which bounds the memory a long run can take.
    Memo->setMaximumBlockCount(200000);
    layout->addWidget(Memo);
    resize(700, 400);
}

void TFormPublishLog::addLine(const QString& line)
{
    Memo->appendPlainText(line);
}

// ---------------------------------------------------------------- window

TFormPublish::TFormPublish(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Publish Files"));
    // Closing destroys the window instead of hiding it; the log window goes with it as its child.
    setAttribute(Qt::WA_DeleteOnClose);
    log_ = new TFormPublishLog(this);
    // The sink is set for the whole program, not for this window. The guarded pointer makes a late
    // line harmless once the log window is gone; the destructor takes the sink away.
    SetPublishLogSink([log = QPointer<TFormPublishLog>(log_)](const QString& line) {
        if (log)
            log->addLine(line);
    });
    controller_.setView(this);

    // The doubled "&" shows as one; a single one would mark a shortcut letter.
    ActionFind = new QAction(QStringLiteral("Find && Compare"), this);
    ActionFind->setShortcut(Qt::Key_F5);
    ActionPublish = new QAction(QStringLiteral("Publish Now"), this);
    ActionPublish->setShortcut(Qt::Key_F9);
    ActionShowWebsite = new QAction(QStringLiteral("Show Website..."), this);
    ActionShowWebsite->setShortcut(Qt::Key_F12);
    ActionViewLog = new QAction(QStringLiteral("View Log..."), this);
    ActionPublishLocation = new QAction(QStringLiteral("Publish Location..."), this);
    ActionPublishOptions = new QAction(QStringLiteral("Publish Options..."), this);
    ActionCheck = new QAction(QStringLiteral("Check"), this);
    ActionUnCheck = new QAction(QStringLiteral("Uncheck"), this);
    ActionSelectAll = new QAction(QStringLiteral("Select All"), this);
    ActionSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    ActionViewAllFiles = new QAction(QStringLiteral("All Files"), this);
    ActionViewModifiedFiles = new QAction(QStringLiteral("Modified Files Only"), this);
    ActionViewAllFiles->setCheckable(true);
    ActionViewModifiedFiles->setCheckable(true);
    // An action group is exclusive by default, so checking one of the two views unchecks the
    // other.
    auto* group = new QActionGroup(this);
    group->addAction(ActionViewAllFiles);
    group->addAction(ActionViewModifiedFiles);
    ActionRemoveDeleteTasks = new QAction(QStringLiteral("Remove \"Delete from server\" Tasks"), this);
    ActionClose = new QAction(QStringLiteral("Close"), this);
    auto* actionHelp = new QAction(QStringLiteral("Publish Help..."), this);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(ActionClose);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(ActionCheck);
    edit->addAction(ActionUnCheck);
    edit->addAction(ActionSelectAll);
    edit->addSeparator();
    edit->addAction(ActionRemoveDeleteTasks);
    QMenu* actions = menuBar()->addMenu(QStringLiteral("&Actions"));
    actions->addAction(ActionFind);
    actions->addAction(ActionPublish);
    actions->addAction(ActionShowWebsite);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(ActionViewAllFiles);
    view->addAction(ActionViewModifiedFiles);
    view->addSeparator();
    view->addAction(ActionViewLog);
    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    options->addAction(ActionPublishLocation);
    options->addAction(ActionPublishOptions);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(actionHelp);
    QToolBar* toolbar = addToolBar(QStringLiteral("Publish"));
    toolbar->addAction(ActionFind);
    toolbar->addAction(ActionPublish);
    toolbar->addAction(ActionShowWebsite);

    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    auto* what = new QGroupBox(QStringLiteral("Publish what?"));
    auto* whatLayout = new QHBoxLayout(what);
    auto* combo = new QComboBox;
    combo->addItem(QStringLiteral("All Files in Folder"));
    auto* subfolders = new QCheckBox(QStringLiteral("Include subfolders"));
    subfolders->setChecked(true);
    EditFolder = new QLineEdit;
    auto* browse = new QPushButton(QStringLiteral("..."));
    for (QWidget* w : std::initializer_list<QWidget*>{combo, subfolders, EditFolder, browse})
        w->setEnabled(false);   // the host program fixes what is published
    whatLayout->addWidget(new QLabel(QStringLiteral("Publish:")));
    whatLayout->addWidget(combo);
    whatLayout->addWidget(subfolders);
    whatLayout->addWidget(new QLabel(QStringLiteral("Folder:")));
    whatLayout->addWidget(EditFolder, 1);
    whatLayout->addWidget(browse);
    root->addWidget(what);
    auto* where = new QGroupBox(QStringLiteral("Publish where?"));
    auto* whereLayout = new QHBoxLayout(where);
    EditLocation = new QLineEdit;
    // The text is only a display of LocationTitle; editLocation() changes it.
    EditLocation->setReadOnly(true);
    auto* editButton = new QPushButton(QStringLiteral("Edit..."));
    whereLayout->addWidget(new QLabel(QStringLiteral("Location:")));
    whereLayout->addWidget(EditLocation, 1);
    whereLayout->addWidget(editButton);
    root->addWidget(where);

    model_ = new PublishFilesModel(controller_, this);
    proxy_ = new PublishFilesProxy(controller_, this);
    proxy_->setSourceModel(model_);
    VirtualStringTreeFiles = new QTreeView;
    VirtualStringTreeFiles->setRootIsDecorated(false);
    // Must come before the connection to selectionModel() further down, because setModel() gives
    // the view a new selection model.
    VirtualStringTreeFiles->setModel(proxy_);
    VirtualStringTreeFiles->setSortingEnabled(true);
    VirtualStringTreeFiles->sortByColumn(0, Qt::AscendingOrder);
    VirtualStringTreeFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VirtualStringTreeFiles->setItemDelegate(new ProgressDelegate(VirtualStringTreeFiles));
    // Lets the view measure one row instead of each, which matters in a long list.
    VirtualStringTreeFiles->setUniformRowHeights(true);
    // The context menu is made from the actions added to the view in the next line.
    VirtualStringTreeFiles->setContextMenuPolicy(Qt::ActionsContextMenu);
    VirtualStringTreeFiles->addActions({ActionCheck, ActionUnCheck, ActionSelectAll, ActionRemoveDeleteTasks});
    VirtualStringTreeFiles->header()->resizeSection(0, 320);
    // setData() needs both to apply one click to the whole selection.
    model_->view = VirtualStringTreeFiles;
    model_->proxy = proxy_;
    root->addWidget(VirtualStringTreeFiles, 1);

    PanelProgress = new QWidget;
    auto* progressLayout = new QHBoxLayout(PanelProgress);
    LabelETA = new QLabel;
    qvProgressBarTotal = new TqvProgressBar(PanelProgress);
    qvProgressBarTotal->setMinimumHeight(20);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"));
    progressLayout->addWidget(LabelETA);
    progressLayout->addWidget(qvProgressBarTotal, 1);
    progressLayout->addWidget(ButtonCancel);
    // Hidden until stateChanged() finds the controller busy.
    PanelProgress->setVisible(false);
    root->addWidget(PanelProgress);
    setCentralWidget(central);

    StatusFiles = new QLabel;
    StatusChecked = new QLabel;
    statusBar()->addWidget(StatusFiles, 1);
    statusBar()->addWidget(StatusChecked, 1);

    connect(ActionFind, &QAction::triggered, this, &TFormPublish::find);
    connect(ActionPublish, &QAction::triggered, this, &TFormPublish::publish);
    connect(ActionShowWebsite, &QAction::triggered, this, &TFormPublish::showWebsite);
    connect(ActionViewLog, &QAction::triggered, this, &TFormPublish::toggleLog);
    connect(ActionPublishLocation, &QAction::triggered, this, [this] { editLocation(); });
    connect(editButton, &QPushButton::clicked, this, [this] { editLocation(); });
    connect(ActionPublishOptions, &QAction::triggered, this, [this] { EditPublishOptions(this); });
    // The keys are taken before the change, since they do not depend on where a row ends up
    // afterwards.
    connect(ActionCheck, &QAction::triggered, this, [this] { controller_.SetChecked(selectedKeys(), true); updateStatusBar(); });
    connect(ActionUnCheck, &QAction::triggered, this, [this] { controller_.SetChecked(selectedKeys(), false); updateStatusBar(); });
    connect(ActionSelectAll, &QAction::triggered, VirtualStringTreeFiles, &QTreeView::selectAll);
    // Connected to triggered, which setChecked() does not emit; checking the initial view below
    // therefore does not call SetViewType().
    connect(ActionViewAllFiles, &QAction::triggered, this, [this] { controller_.SetViewType(0); });
    connect(ActionViewModifiedFiles, &QAction::triggered, this, [this] { controller_.SetViewType(1); });
    connect(ActionRemoveDeleteTasks, &QAction::triggered, this, &TFormPublish::removeDeleteTasks);
    connect(ActionClose, &QAction::triggered, this, &QWidget::close);
    connect(actionHelp, &QAction::triggered, this, [] {
        ShowMessage(QStringLiteral("Find && Compare lists the files of the web site and compares them with the list kept on the server; "
                                   "Publish Now uploads the checked files and deletes the files marked \"Delete from server\"."));
    });
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormPublish::cancel);
    // Several actions depend on there being a selection, so they are worked out again whenever it
    // changes.
    connect(VirtualStringTreeFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { updateStatusBar(); });

    (PublishViewType == 1 ? ActionViewModifiedFiles : ActionViewAllFiles)->setChecked(true);
    EditLocation->setText(LocationTitle);
    // Both sizes must be above 100; a size that was never saved or is too small to use falls back
    // to the default.
    if (FormPublishWidth > 100 && FormPublishHeight > 100)
        resize(FormPublishWidth, FormPublishHeight);
    else
        resize(800, 560);
    // Left and top both 0 count as no saved position; one of them may be 0.
    PlaceForm(this, FormPublishLeft || FormPublishTop ? std::optional(QPoint(FormPublishLeft, FormPublishTop))
                                                      : std::nullopt);
    // These come last, as they use the labels, the view's selection model and the actions made
    // above.
    updateStatusBar();
    updateActions();
}

TFormPublish::~TFormPublish()
{
    // The sink and the controller are cut off first, so neither calls into a window that is being
    // taken apart.
    SetPublishLogSink({});
    controller_.setView(nullptr);
    // The list model reads the controller, which is gone before the base class
    // hides a window still open (leaving the program) and its views ask again.
    VirtualStringTreeFiles->setModel(nullptr);
    // The proxy goes before the model it reads from. Deleting a child also takes it off its
    // parent's list, so neither is deleted twice.
    delete proxy_;
    delete model_;
}

// Gives the filtered and sorted rows as shown, so a row number here is not an index into the
// controller's rows.
QAbstractItemModel* TFormPublish::filesModel() const
{
    return proxy_;
}

// The edit field is disabled, so this keeps the shown folder and the controller's folder the same.
void TFormPublish::setFixedFolder(const QString& folder)
{
    EditFolder->setText(folder);
    controller_.setLocalFolder(folder);
}

// selectedRows() gives one index per selected row, so no key is repeated for the row's four
// columns. The proxy passes the key role through from the model.
QStringList TFormPublish::selectedKeys() const
{
    QStringList keys;
    for (const QModelIndex& i : VirtualStringTreeFiles->selectionModel()->selectedRows())
        keys << i.data(Qt::UserRole + 1).toString();
    return keys;
}

// The model is reset before the filter runs again, so that the proxy works on the present rows.
// The actions follow last because the reset has cleared the selection they depend on.
void TFormPublish::rowsReset()
{
    model_->resetAll();
    // The constructor stores a PublishFilesProxy in proxy_, which makes this cast valid.
    static_cast<PublishFilesProxy*>(proxy_)->refilter();
    updateStatusBar();
    updateActions();
}

// Finds the row by its key with a search from the start and repaints just that row; an unknown key
// changes nothing.
void TFormPublish::rowChanged(const QString& fileKey)
{
    const auto& rows = controller_.rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].FileKey == fileKey) {
            model_->rowChangedAt(int(i));
            // The mapped index is invalid when the filter hides the row. Scrolling is limited to
            // publishing, where the list follows the work; at other times it would move under the
            // user.
            const QModelIndex shown = proxy_->mapFromSource(model_->index(int(i), 0));
            if (shown.isValid() && controller_.state() == PublishController::Publishing)
                VirtualStringTreeFiles->scrollTo(shown);
            break;
        }
}

void TFormPublish::progressChanged()
{
    qvProgressBarTotal->setPosition(controller_.progressPosition());
    qvProgressBarTotal->SetText(controller_.stepText());
    LabelETA->setText(controller_.etaText());
}

// Called when the controller's state changes; panel, cursor, actions and status bar are all
// derived afresh from the present state.
void TFormPublish::stateChanged()
{
    PanelProgress->setVisible(controller_.busy());
    // Override cursors form a stack. Taking the last one off before setting another keeps at most
    // one from here, and taking one off an empty stack does nothing.
    QApplication::restoreOverrideCursor();
    if (controller_.state() == PublishController::Finding)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    updateActions();
    updateStatusBar();
}

// The first pass leaves user input waiting, so repaints and other events go ahead of it; the
// second delivers the waiting input, such as a click on "Cancel". Slots can thus run in the middle
// of a search or an upload.
void TFormPublish::processEvents()
{
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QApplication::processEvents();
}

bool TFormPublish::editLocation()
{
    const bool accepted = EditPublishLocation(this);
    // Set again whether or not the dialog was accepted; the controller is told only of an accepted
    // change.
    EditLocation->setText(LocationTitle);
    if (accepted)
        controller_.locationChanged();
    return accepted;
}

void TFormPublish::updateStatusBar()
{
    StatusFiles->setText(controller_.filesPanelText());
    StatusChecked->setText(controller_.checkedPanelText());
}

// Works everything out from the controller's state and the selection, so it may be called at any
// time and in any order.
void TFormPublish::updateActions()
{
    const bool idle = controller_.state() == PublishController::Idle;
    ActionFind->setEnabled(idle);
    ActionPublish->setEnabled(idle);
    // Closing stays possible while finding or publishing, where closeEvent() asks the controller;
    // it is blocked only during cancelling.
    ActionClose->setEnabled(controller_.state() != PublishController::Cancelling);
    ActionPublishLocation->setEnabled(idle);
    ActionPublishOptions->setEnabled(idle);
    const bool selected = VirtualStringTreeFiles->selectionModel()->hasSelection();
    // Idle alone is not enough, as both actions work on the selected rows.
    ActionCheck->setEnabled(idle && selected);
    ActionUnCheck->setEnabled(idle && selected);
    ActionRemoveDeleteTasks->setEnabled(idle && controller_.CanRemoveDeleteTasks(selectedKeys()));
    // Off in the cancelling state, so a cancel is not asked for twice.
    ButtonCancel->setEnabled(controller_.state() == PublishController::Finding || controller_.state() == PublishController::Publishing);
}

// Qt does not support exceptions passing through its event loop, so work started from a slot ends
// here with a message. VornException has its own handler because its text comes from message() and
// not from what().
void TFormPublish::runGuarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const VornException& e) {
        ShowError(e.message());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TFormPublish::find()
{
    runGuarded([this] { controller_.FindAndCompare(); });
}

void TFormPublish::publish()
{
    // Clearing the selection also runs updateActions() through selectionChanged, which disables
    // "Check" and "Uncheck".
    VirtualStringTreeFiles->clearSelection();
    runGuarded([this] { controller_.Publish(); });
}

void TFormPublish::cancel()
{
    controller_.Cancel();
}

void TFormPublish::showWebsite()
{
    // The preset URL counts as none entered. After editing, the function returns without opening
    // the page; the next call uses the new address.
    if (URL.trimmed().isEmpty() || URL.trimmed() == QLatin1String(DefaultURL)) {
        if (AskYesNo(QStringLiteral("Unable to show website. You need to enter the URL. Do you want to enter it now?")))
            editLocation();
        return;
    }
    OpenDocument(URL.trimmed());
}

void TFormPublish::toggleLog()
{
    // The log window is only hidden, so its lines are kept and new ones are added while it is out
    // of sight.
    log_->setVisible(!log_->isVisible());
}

void TFormPublish::removeDeleteTasks()
{
    runGuarded([this] { controller_.RemoveDeleteTasks(selectedKeys()); });
}

// The controller decides first; when it refuses, the window stays open and nothing is saved.
void TFormPublish::closeEvent(QCloseEvent* event)
{
    if (!controller_.CanClose()) {
        event->ignore();
        return;
    }
    // Position and size go into the globals the constructor reads, so the next window opens in the
    // same place.
    FormPublishTop = geometry().top();
    FormPublishLeft = geometry().left();
    FormPublishWidth = width();
    FormPublishHeight = height();
    // The override cursor belongs to the whole application and would otherwise outlast the window.
    QApplication::restoreOverrideCursor();
    event->accept();
}

// The output folder is read once, when the window is made; an open window does not see a later
// change of WebPublishOutputFolder.
void ConfigurePublishForm(TFormPublish* form)
{
    IncludeSubfolders = true;
    PublishType = 1;
    form->setFixedFolder(WebPublishOutputFolder);
}

// Keeps one window at a time. A further call brings the open one to the front and does not use
// parent.
TFormPublish* ShowPublishForm(QWidget* parent)
{
    if (!FormPublish) {
        FormPublish = new TFormPublish(parent);
        ConfigurePublishForm(FormPublish);
    }
    FormPublish->show();
    // show() alone does not bring an already visible window forward, so it is raised and given the
    // focus as well.
    FormPublish->raise();
    FormPublish->activateWindow();
    return FormPublish;
}
