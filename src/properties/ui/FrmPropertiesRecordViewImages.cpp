// The Images, Rooms and Features tabs of the record view.
#include "FrmPropertiesRecordView.h"

#include "DataGrid.h"
#include "DatasetBinder.h"
#include "DatasetTableModel.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmSelect.h"
#include "PictureFormats.h"
#include "PromptService.h"
#include "PropertyImages.h"
#include "PropertyRecordEdits.h"
#include "VornException.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>

namespace {

// Fixed-size sunken picture box used by the Images and Rooms tabs. It reports a click through a
// callback, not a signal, so the class needs no Q_OBJECT. A right click is left to whoever
// connects the context menu signal.
class PictureLabel : public QLabel {
public:
    explicit PictureLabel(QWidget* parent) : QLabel(parent)
    {
        // The box grows with the screen's logical resolution in whole pixels: 100 at 96 dpi, 125
        // at 120 dpi, 150 at 144 dpi.
        const int box = 100 * logicalDpiX() / 96;
        // Two extra pixels leave room for a one-pixel frame on each side, so the picture area
        // keeps the full box size.
        setFixedSize(box + 2, box + 2);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Sunken);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Click to view image"));
        // With this policy Qt emits customContextMenuRequested instead of handling the right click
        // itself; the tab builders connect that signal to their popup menus.
        setContextMenuPolicy(Qt::CustomContextMenu);
    }
    // May stay empty. mouseReleaseEvent tests it first, because calling an empty std::function
    // throws.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The click counts on release and only inside the box, so a user who pressed by mistake
        // can drag off the picture before letting go.
        if (e->button() == Qt::LeftButton && onClick && rect().contains(e->position().toPoint()))
            onClick();
        QLabel::mouseReleaseEvent(e);
    }
};

// "Common Graphic Files" first, then every file, then one filter per format.
QString pictureFilter()
{
    // With the extensions JPG and PNG the result is "Common Graphic Files (*.jpg *.png);;All Files
    // (*);;JPG (*.jpg);;PNG (*.png)". Patterns are lower-cased, while the captions keep the
    // spelling of the list.
    const QStringList exts = PictureFileExtensions();
    QStringList all, each;
    for (const QString& e : exts) {
        all << QStringLiteral("*.") + e.toLower();
        each << QStringLiteral("%1 (*.%2)").arg(e, e.toLower());
    }
    // Qt separates file filters by ";;". The separator before the single formats is added only
    // when there are some, so an empty extension list does not leave a dangling one.
    return QStringLiteral("Common Graphic Files (%1);;All Files (*)").arg(all.join(QLatin1Char(' ')))
           + (each.isEmpty() ? QString() : QStringLiteral(";;") + each.join(QStringLiteral(";;")));
}

// Runs f under the wait cursor. Override cursors form a stack in Qt, so each set here must be
// matched by exactly one restore, also in nested calls.
void busy(const std::function<void()>& f)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The restore sits in a destructor because f may throw; a plain call after f() would then be
    // skipped and the wait cursor would stay on for the whole application.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    f();
}

} // namespace

// Builds the grid, the picture box, the popup menu and the buttons. The data module is tested
// once, here: without it the page still appears, but the grid gets no model, columns or
// connections. dm_ must therefore be set before this is called.
QWidget* TFormPropertiesRecordView::buildImages()
{
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    imagesGrid_ = new DataGrid(page);
    imagesGrid_->setObjectName(QStringLiteral("cxGridImages"));
    auto* right = new QVBoxLayout;
    auto* picture = new PictureLabel(page);
    picture->setObjectName(QStringLiteral("ImageProperty"));
    imageProperty_ = picture;

    imageMenu_ = new QMenu(this);
    imageMenu_->setObjectName(QStringLiteral("PopupMenuPropertyImage"));
    // Adds one command to a menu. Its body goes through run() like the button commands, and the
    // action is filed by name in viewActions_, where updateImageButtons looks up the View action.
    const auto action = [this](QMenu* menu, const QString& name, const QString& caption, std::function<void()> f) {
        auto* a = menu->addAction(caption);
        a->setObjectName(name);
        viewActions_.insert(name, a);
        connect(a, &QAction::triggered, this, [this, f] { run(f); });
        return a;
    };
    action(imageMenu_, QStringLiteral("ActionImageUp"), QStringLiteral("Move Up"), [this] { MoveImage(-1); });
    action(imageMenu_, QStringLiteral("ActionImageDown"), QStringLiteral("Move Down"), [this] { MoveImage(1); });
    imageMenu_->addSeparator();
    action(imageMenu_, QStringLiteral("ActionLoadPropertyImage"), QStringLiteral("&Load..."), [this] {
        // No file is asked for a picture another copy deleted.
        if (!entryStillThere(OrderedTable::Images))
            return;
        // The chooser is read when the command is triggered, not when the menu is built, so a
        // replacement installed later takes effect. An empty list means the user cancelled.
        const QStringList files = chooseImageFiles ? chooseImageFiles(false) : QStringList();
        if (!files.isEmpty())
            LoadPropertyImage(files.first());
    });
    action(imageMenu_, QStringLiteral("ActionExportImage"), QStringLiteral("Export..."), [this] {
        if (!dm_ || !entryStillThere(OrderedTable::Images))
            return;
        // The source file is checked before a target is asked for, so the user does not pick a
        // destination for an export that cannot happen. The exception leaves this command through
        // run().
        const QString file = CurrentImageFile(*dm_);
        if (file.isEmpty() || !QFileInfo(file).isFile())
            throw VornException(QStringLiteral("Image file ") + file + QStringLiteral(" does not exist."));
        const QString target = chooseExportFile ? chooseExportFile(QFileInfo(file).fileName()) : QString();
        if (!target.isEmpty())
            ExportImage(target);
    });
    action(imageMenu_, QStringLiteral("ActionClearPropertyImage"), QStringLiteral("&Clear"), [this] {
        if (dm_ && dm_->QueryImages->currentRow() >= 0)
            ClearPropertyImage(*dm_);
    });
    imageMenu_->addSeparator();
    action(imageMenu_, QStringLiteral("ActionDefaultPropertyImage"), QStringLiteral("&Set As Default Image"), [this] {
        if (!dm_ || dm_->QueryImages->currentRow() < 0)
            return;
        // The ID is read before the default is changed and located again afterwards, so the same
        // picture is current at the end even if the call moves the dataset to another row.
        const qint64 id = dm_->QueryImages->asInt(QStringLiteral("ImageID"));
        SetDefaultImage(*dm_, id);
        dm_->QueryImages->locate(QStringLiteral("ImageID"), id);
        // The tick is worked out while painting from the property's DefaultImageID, not from the
        // picture's own row, so the grid has to be told to repaint.
        imagesGrid_->view()->viewport()->update();
    });
    action(imageMenu_, QStringLiteral("ClearDefaultImage"), QStringLiteral("Clear Default Image"), [this] {
        if (!dm_)
            return;
        // Clearing the default needs no current picture, hence -1 for "no row to go back to"
        // instead of an early return.
        const qint64 id = dm_->QueryImages->currentRow() >= 0 ? dm_->QueryImages->asInt(QStringLiteral("ImageID")) : -1;
        ClearDefaultImage(*dm_);
        if (id >= 0)
            dm_->QueryImages->locate(QStringLiteral("ImageID"), id);
        imagesGrid_->view()->viewport()->update();
    });
    imageMenu_->addSeparator();
    action(imageMenu_, QStringLiteral("ActionViewPropertyImage"), QStringLiteral("&View..."), [this] {
        // A picture another copy deleted is not shown as if it were still the property's.
        if (dm_ && entryStillThere(OrderedTable::Images))
            viewImageFile(CurrentImageFile(*dm_));
    });
    action(imageMenu_, QStringLiteral("ImageDetails"), QStringLiteral("Details..."), [this] { ShowImageDetails(); });

    if (dm_) {
        imagesModel_ = new DatasetTableModel(dm_->QueryImages, this);
        // The dataset stores only the subject's ID; the lookup turns it into text from
        // QueryImageSubjects.
        DatasetTableModel::Column subject{QStringLiteral("ImageSubjectID"), QStringLiteral("Subject"), 300};
        subject.lookup = dm_->QueryImageSubjects;
        subject.lookupKey = QStringLiteral("ImageSubjectID");
        subject.lookupDisplay = QStringLiteral("Subject");
        // The number is read-only because the order is changed by MoveImage and DropImage, which
        // renumber through the shared ordering functions, not by typing.
        DatasetTableModel::Column no{QStringLiteral("SortID"), QStringLiteral("No"), 30};
        no.readOnly = true;
        no.alignment = int(Qt::AlignRight | Qt::AlignVCenter);
        // The tick must stay the first column: both cellRole and the click handler below recognise
        // it by column number 0. ImageID is listed without caption or width, since it serves as a
        // key and not as something to read.
        imagesModel_->setColumns({{QStringLiteral("IsDefaultImage"), QStringLiteral(" "), 24}, no, subject,
                                  {QStringLiteral("ImageCaption"), QStringLiteral("Caption"), 200},
                                  {QStringLiteral("ImageID"), QString(), 0, false}});
        // The default picture is the property's, shown as a tick on its row.
        imagesModel_->cellRole = [this](int row, int column, int role) -> QVariant {
            // An empty QVariant is returned for everything except the check state of column 0, and
            // also while no property is open, as there is then no default to compare with.
            if (column != 0 || role != Qt::CheckStateRole || !dm_->QueryEditProperty->isOpen())
                return {};
            const QVariant def = dm_->QueryEditProperty->value(QStringLiteral("DefaultImageID"));
            const QVariant id = dm_->QueryImages->value(row, dm_->QueryImages->fieldIndex(QStringLiteral("ImageID")));
            // With DefaultImageID 12 and rows 11, 12 and 13, only the second row is ticked. The
            // null test comes first because a null variant converts to 0 and would otherwise be
            // compared as if it were a real ID.
            return !def.isNull() && def.toLongLong() == id.toLongLong() ? Qt::Checked : Qt::Unchecked;
        };
        imagesGrid_->setDataModel(imagesModel_);
        imagesGrid_->setColumnFiltering(false);
        imagesGrid_->setRowDragging(true);
        imagesGrid_->view()->horizontalHeader()->setStretchLastSection(true);
        imagesGrid_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
        // For a scrolling view the position given by this signal is relative to the viewport, so
        // it is mapped through the viewport; mapping through the view would shift the menu by the
        // header's size.
        connect(imagesGrid_->view(), &QWidget::customContextMenuRequested, this,
                [this](const QPoint& pos) { imageMenu_->exec(imagesGrid_->view()->viewport()->mapToGlobal(pos)); });
        connect(imagesGrid_, &DataGrid::rowDropped, this, [this](int s, int t) { run([this, s, t] { DropImage(s, t); }); });
        // A click in the tick column makes that picture the default; clicks in other columns only
        // select or edit.
        connect(imagesGrid_->view(), &QTableView::clicked, this, [this](const QModelIndex& index) {
            if (index.column() != 0)
                return;
            run([this, index] {
                // moveTo counts dataset rows, so the clicked index is first translated by the
                // grid. A negative result means that no dataset row belongs to it.
                const int row = imagesGrid_->datasetRow(index);
                if (row < 0)
                    return;
                dm_->QueryImages->moveTo(row);
                const qint64 id = dm_->QueryImages->asInt(QStringLiteral("ImageID"));
                SetDefaultImage(*dm_, id);
                dm_->QueryImages->locate(QStringLiteral("ImageID"), id);
                imagesGrid_->view()->viewport()->update();
            });
        });
        // The default lives in QueryEditProperty while the grid's model watches QueryImages, so a
        // change to it made elsewhere would leave the old tick on screen without this repaint.
        connect(dm_->QueryEditProperty, &Dataset::fieldChanged, this, [this](const QString& f) {
            if (f.compare(QStringLiteral("DefaultImageID"), Qt::CaseInsensitive) == 0)
                imagesGrid_->view()->viewport()->update();
        });
    }
    picture->onClick = [this] {
        run([this] {
            if (dm_ && entryStillThere(OrderedTable::Images))
                viewImageFile(CurrentImageFile(*dm_));
        });
    };
    // A label is its own coordinate system, so unlike the grid's menu this position is mapped
    // through the widget itself.
    connect(picture, &QWidget::customContextMenuRequested, this,
            [this, picture](const QPoint& pos) { imageMenu_->exec(picture->mapToGlobal(pos)); });
    outer->addWidget(imagesGrid_, 1);
    right->addWidget(picture, 0, Qt::AlignHCenter);
    // Name, caption and hint of each button. The name is also the key in buttons_, which the
    // connections below and updateImageButtons use, so it must be spelled the same in all three
    // places.
    for (const auto& [name, caption, hint] :
         {std::tuple{"ButtonNewImage", "&New...", "Create new image"}, std::tuple{"ButtonDeleteImage", "&Delete...", "Delete selected image"},
          std::tuple{"ButtonImage", "Image", ""}}) {
        auto* b = new QPushButton(QLatin1String(caption), page);
        b->setObjectName(QLatin1String(name));
        // Tests the first character: the hint of ButtonImage is an empty string, and that button
        // gets no tooltip.
        if (*hint)
            b->setToolTip(QLatin1String(hint));
        buttons_.insert(QLatin1String(name), b);
        right->addWidget(b);
    }
    right->addStretch(1);
    outer->addLayout(right);
    connect(buttons_[QStringLiteral("ButtonNewImage")], &QPushButton::clicked, this, [this] {
        run([this] {
            // The property is checked twice. The first check avoids asking for files in vain; the
            // second is needed because another copy may delete the property while the file dialog
            // is open.
            if (!propertyStillThere())
                return;
            const QStringList files = chooseImageFiles ? chooseImageFiles(true) : QStringList();
            if (!files.isEmpty() && propertyStillThere())
                NewImages(files);
        });
    });
    connect(buttons_[QStringLiteral("ButtonDeleteImage")], &QPushButton::clicked, this, [this] { run([this] { DeleteImage(); }); });
    connect(buttons_[QStringLiteral("ButtonImage")], &QPushButton::clicked, this, [this] { imageMenu_->exec(QCursor::pos()); });

    // The picture-file dialogs; tests replace them.
    chooseImageFiles = [this](bool multiple) {
        if (multiple)
            return QFileDialog::getOpenFileNames(this, QStringLiteral("Select image"), QString(), pictureFilter());
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Select image"), QString(), pictureFilter());
        // A cancelled dialog returns an empty string. It becomes an empty list here, so callers
        // can test isEmpty() for both modes and do not receive one file with an empty name.
        return f.isEmpty() ? QStringList() : QStringList{f};
    };
    chooseExportFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export image file"), suggested,
                                            QStringLiteral("All Files (*)"));
    };
    return page;
}

// Mirrors buildImages for rooms, with an editor for the room's comments added below the grid. The
// picture belongs to the current room row, through its ImageFileName field, so it changes with the
// selected room.
QWidget* TFormPropertiesRecordView::buildRooms()
{
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    roomsGrid_ = new DataGrid(page);
    roomsGrid_->setObjectName(QStringLiteral("cxGridRooms"));
    roomMenu_ = new QMenu(this);
    roomMenu_->setObjectName(QStringLiteral("PopupMenuRoom"));
    // Same role as the helper in buildImages: the command goes through run() and the action is
    // filed by name for updateImageButtons.
    const auto action = [this](const QString& name, const QString& caption, std::function<void()> f) {
        auto* a = roomMenu_->addAction(caption);
        a->setObjectName(name);
        viewActions_.insert(name, a);
        connect(a, &QAction::triggered, this, [this, f] { run(f); });
    };
    action(QStringLiteral("ActionMoveRoomUp"), QStringLiteral("Move Up"), [this] { MoveRoom(-1); });
    action(QStringLiteral("ActionMoveRoomDown"), QStringLiteral("Move Down"), [this] { MoveRoom(1); });
    roomMenu_->addSeparator();
    action(QStringLiteral("ActionLoadRoomImage"), QStringLiteral("&Load Image..."), [this] {
        if (!entryStillThere(OrderedTable::Rooms))
            return;
        const QStringList files = chooseImageFiles ? chooseImageFiles(false) : QStringList();
        if (!files.isEmpty())
            LoadRoomImage(files.first());
    });
    action(QStringLiteral("ActionClearRoomImage"), QStringLiteral("&Clear Image"), [this] { ClearRoomImage(); });
    roomMenu_->addSeparator();
    action(QStringLiteral("ActionViewRoomImage"), QStringLiteral("&View Image..."), [this] {
        if (dm_ && dm_->QueryRooms->currentRow() >= 0 && entryStillThere(OrderedTable::Rooms))
            viewImageFile(GetPropertyImagePath(dm_->QueryRooms->asString(QStringLiteral("ImageFileName"))));
    });

    if (dm_) {
        roomsModel_ = new DatasetTableModel(dm_->QueryRooms, this);
        DatasetTableModel::Column no{QStringLiteral("SortID"), QStringLiteral("No"), 30};
        no.readOnly = true;
        no.alignment = int(Qt::AlignRight | Qt::AlignVCenter);
        // RoomTypeID and FloorID are stored as IDs; each lookup shows the matching text from its
        // own query.
        DatasetTableModel::Column type{QStringLiteral("RoomTypeID"), QStringLiteral("Room Type"), 160};
        type.lookup = dm_->QueryRoomTypes;
        type.lookupKey = QStringLiteral("RoomTypeID");
        type.lookupDisplay = QStringLiteral("RoomType");
        DatasetTableModel::Column floor{QStringLiteral("FloorID"), QStringLiteral("Floor"), 120};
        floor.lookup = dm_->QueryFloors;
        floor.lookupKey = QStringLiteral("FloorID");
        floor.lookupDisplay = QStringLiteral("Floor");
        roomsModel_->setColumns({no, type, {QStringLiteral("Dimensions"), QStringLiteral("Dimensions"), 140}, floor,
                                 {QStringLiteral("RoomID"), QString(), 0, false}});
        roomsGrid_->setDataModel(roomsModel_);
        roomsGrid_->setColumnFiltering(false);
        roomsGrid_->setRowDragging(true);
        roomsGrid_->view()->horizontalHeader()->setStretchLastSection(true);
        roomsGrid_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(roomsGrid_->view(), &QWidget::customContextMenuRequested, this,
                [this](const QPoint& pos) { roomMenu_->exec(roomsGrid_->view()->viewport()->mapToGlobal(pos)); });
        connect(roomsGrid_, &DataGrid::rowDropped, this, [this](int s, int t) { run([this, s, t] { DropRoom(s, t); }); });
    }
    left->addWidget(roomsGrid_, 2);
    auto* commentsLabel = new QLabel(QStringLiteral("Room comments:"), page);
    auto* comments = new QPlainTextEdit(page);
    comments->setObjectName(QStringLiteral("RoomComments"));
    // Tab moves on to the next field instead of inserting a tab character, so the keyboard user is
    // not caught in the editor.
    comments->setTabChangesFocus(true);
    commentsLabel->setBuddy(comments);
    if (dm_) {
        // The comments come from the current room, not from the property, so they need a binder on
        // QueryRooms. The view is its parent and deletes it.
        auto* roomBinder = new DatasetBinder(dm_->QueryRooms, this);
        roomBinder->bind(comments, QStringLiteral("Comments"));
    }
    left->addWidget(commentsLabel);
    left->addWidget(comments, 1);
    outer->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* picture = new PictureLabel(page);
    picture->setObjectName(QStringLiteral("ImageRooms"));
    imageRooms_ = picture;
    picture->onClick = [this] {
        run([this] {
            if (dm_ && dm_->QueryRooms->currentRow() >= 0)
                viewImageFile(GetPropertyImagePath(dm_->QueryRooms->asString(QStringLiteral("ImageFileName"))));
        });
    };
    connect(picture, &QWidget::customContextMenuRequested, this,
            [this, picture](const QPoint& pos) { roomMenu_->exec(picture->mapToGlobal(pos)); });
    right->addWidget(picture, 0, Qt::AlignHCenter);
    for (const auto& [name, caption] : {std::pair{"ButtonCreateRoom", "New"}, std::pair{"ButtonDeleteRoom", "Delete..."},
                                        std::pair{"ButtonRoomImage", "Room"}}) {
        auto* b = new QPushButton(QLatin1String(caption), page);
        b->setObjectName(QLatin1String(name));
        buttons_.insert(QLatin1String(name), b);
        right->addWidget(b);
    }
    right->addStretch(1);
    outer->addLayout(right);
    connect(buttons_[QStringLiteral("ButtonCreateRoom")], &QPushButton::clicked, this, [this] { run([this] { NewRoom(); }); });
    connect(buttons_[QStringLiteral("ButtonDeleteRoom")], &QPushButton::clicked, this, [this] { run([this] { DeleteRoom(); }); });
    connect(buttons_[QStringLiteral("ButtonRoomImage")], &QPushButton::clicked, this, [this] { roomMenu_->exec(QCursor::pos()); });
    return page;
}

// Builds three equal columns from parallel arrays. Index 0, 1 or 2 (features, inclusions,
// services) is the same number that SelectLinks, StoreLinks, chooseLinks and featuresList take, so
// the arrays must keep that order.
QWidget* TFormPropertiesRecordView::buildFeatures()
{
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    const char* captions[3] = {"Features:", "Inclusions:", "Services:"};
    // Each caption underlines a different letter (S, e, l), since the three buttons share one page
    // and the same shortcut on all would be ambiguous.
    const char* buttonsText[3] = {"&Select...", "S&elect...", "Se&lect..."};
    const char* fields[3] = {"Feature", "Inclusion", "Service"};
    // Null entries when there is no data module; the loop then leaves that list without a model.
    Dataset* queries[3] = {dm_ ? dm_->QueryFeatures : nullptr, dm_ ? dm_->QueryInclusions : nullptr,
                           dm_ ? dm_->QueryServices : nullptr};
    for (int i = 0; i < 3; ++i) {
        auto* col = new QVBoxLayout;
        auto* list = new QListView(page);
        list->setObjectName(QLatin1String(fields[i]) + QStringLiteral("List"));
        // Double-click opens the chooser below, so it must not also start an editor in the list.
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lists_[i] = list;
        if (queries[i]) {
            auto* model = new DatasetTableModel(queries[i], this);
            model->setColumns({{QLatin1String(fields[i])}});
            model->setReadOnly(true);
            list->setModel(model);
        }
        auto* label = new QLabel(QLatin1String(captions[i]), page);
        label->setBuddy(list);
        auto* b = new QPushButton(QLatin1String(buttonsText[i]), page);
        // The names become ButtonSelectFeature, ButtonSelectInclusion and ButtonSelectService, and
        // serve as keys for buttons_.
        b->setObjectName(QStringLiteral("ButtonSelect") + QLatin1String(fields[i]));
        buttons_.insert(b->objectName(), b);
        col->addWidget(label);
        col->addWidget(list, 1);
        col->addWidget(b, 0, Qt::AlignLeft);
        outer->addLayout(col, 1);
        // The loop index is captured by value; a reference would dangle once the loop has ended.
        connect(b, &QPushButton::clicked, this, [this, i] { run([this, i] { SelectLinks(i); }); });
        connect(list, &QListView::doubleClicked, this, [this, i] { run([this, i] { SelectLinks(i); }); });
    }
    // Shows the modal chooser for one of the three sets. It uses dm_ without a test, relying on
    // SelectLinks having checked it. The chosen names are written only on acceptance, so a
    // cancelled dialog leaves the caller's list as it was.
    chooseLinks = [this](int which, QStringList& chosen) {
        const LinkSet& s = linkSet(which);
        TFormSelect dialog(this);
        dialog.setWindowTitle(s.caption);
        Dataset* selected = which == 0 ? dm_->QueryFeatures : which == 1 ? dm_->QueryInclusions : dm_->QueryServices;
        Dataset* available = which == 0 ? dm_->QueryAvailableFeatures
                             : which == 1 ? dm_->QueryAvailableInclusions
                                          : dm_->QueryAvailableServices;
        dialog.SelectedQuery = selected;
        dialog.SelectedField = s.nameColumn;
        dialog.AvailableQuery = available;
        dialog.AvailableField = s.nameColumn;
        if (dialog.exec() != QDialog::Accepted)
            return false;
        chosen = dialog.selectedItems();
        return true;
    };
    return page;
}

// Sets which buttons and View actions can be used from the present state of the queries. It has to
// be called again whenever rows, the property or the viewer hook change, since nothing in it keeps
// watch.
void TFormPropertiesRecordView::updateImageButtons()
{
    if (!dm_)
        return;
    // A query being edited counts even with no rows, so the buttons also work for an entry that is
    // still being entered.
    const auto has = [](Dataset* q) { return q->isOpen() && (q->rowCount() > 0 || q->isEditing()); };
    const bool images = has(dm_->QueryImages);
    const bool rooms = has(dm_->QueryRooms);
    // New pictures and rooms need only a current property, while the other buttons need an entry
    // of their own kind.
    const bool property = dm_->QueryEditProperty->isOpen() && dm_->QueryEditProperty->currentRow() >= 0;
    // Nothing is touched until the Images tab has registered its buttons: operator[] on a QHash
    // would insert a null pointer for a missing name, and setEnabled would be called on it.
    if (buttons_.contains(QStringLiteral("ButtonDeleteImage"))) {
        buttons_[QStringLiteral("ButtonNewImage")]->setEnabled(property);
        buttons_[QStringLiteral("ButtonDeleteImage")]->setEnabled(images);
        buttons_[QStringLiteral("ButtonImage")]->setEnabled(images);
        buttons_[QStringLiteral("ButtonCreateRoom")]->setEnabled(property);
        buttons_[QStringLiteral("ButtonDeleteRoom")]->setEnabled(rooms);
        buttons_[QStringLiteral("ButtonRoomImage")]->setEnabled(rooms);
    }
    // Viewing depends on a hook installed by another part; until it is there both View actions
    // stay disabled.
    const bool viewer = bool(recordViewHooks().viewImage);
    for (const char* name : {"ActionViewPropertyImage", "ActionViewRoomImage"})
        if (QAction* a = viewActions_.value(QLatin1String(name)))
            a->setEnabled(viewer);
}

// ---- Image commands ----

void TFormPropertiesRecordView::NewImages(const QStringList& files)
{
    // Files are stored one by one in the order given, each under its own wait cursor. If one
    // throws, the loop ends there and the later files are not tried.
    if (!dm_)
        return;
    for (const QString& file : files)
        busy([&] { CreateNewImage(*dm_, file); });
}

void TFormPropertiesRecordView::DeleteImage()
{
    if (!dm_ || !dm_->QueryImages->isOpen() || dm_->QueryImages->currentRow() < 0)
        return;
    // Checked before the question, so the user is not asked to confirm the deletion of a picture
    // that is already gone.
    if (!entryStillThere(OrderedTable::Images))
        return;
    // Any answer other than Ok leaves the picture in place.
    if (AskQuestion(QStringLiteral("Are you sure you want to delete the selected image?"), PromptOk | PromptCancel,
                    PromptCancel, PromptKind::Warning)
        != PromptOk)
        return;
    DeleteCurrentImage(*dm_);
}

// Replaces the file of the current picture row. The row is refreshed and a default chosen only
// after a successful import, in that order, so the default is settled on the refreshed list.
void TFormPropertiesRecordView::LoadPropertyImage(const QString& file)
{
    if (!dm_ || dm_->QueryImages->currentRow() < 0)
        return;
    bool stored = false;
    busy([&] { stored = ImportPropertyImage(*dm_, file); });
    // Nothing stored: the main picture is as it was.
    if (!stored)
        return;
    if (dm_->QueryImages->isOpen())
        dm_->RefreshQuery(dm_->QueryImages);
    // A default that already exists is kept; one is chosen only when the property has none.
    if (!DefaultImageExists(*dm_))
        ChooseDefaultImage(*dm_);
}

void TFormPropertiesRecordView::ExportImage(const QString& target)
{
    if (dm_)
        ExportCurrentImage(*dm_, target);
}

void TFormPropertiesRecordView::ShowImageDetails()
{
    if (dm_ && dm_->QueryImages->currentRow() >= 0 && entryStillThere(OrderedTable::Images))
        ShowMessage(QStringLiteral("Image file name: \r\n") + QDir::toNativeSeparators(CurrentImageFile(*dm_)));
}

void TFormPropertiesRecordView::MoveImage(int delta)
{
    // A delta of -1 moves the picture up and 1 moves it down, as the menu passes them. The picture
    // is named by ID, not by row, because row numbers change with the move.
    if (dm_ && dm_->QueryImages->isOpen() && dm_->QueryImages->currentRow() >= 0)
        MoveOrderedEntry(*dm_, OrderedTable::Images, dm_->QueryImages->asInt(QStringLiteral("ImageID")), delta);
}

void TFormPropertiesRecordView::DropImage(int sourceRow, int targetRow)
{
    Dataset* q = dm_ ? dm_->QueryImages : nullptr;
    // The rows come from a drag, and either may lie outside the present list; such a drop is
    // ignored. Dropping a row on itself is not filtered out here but passed on.
    if (!q || sourceRow < 0 || targetRow < 0 || sourceRow >= q->rowCount() || targetRow >= q->rowCount())
        return;
    // Both rows are turned into IDs before anything moves. With IDs 7, 8 and 9, dragging row 0
    // onto row 2 passes 7 and 9.
    const int key = q->fieldIndex(QStringLiteral("ImageID"));
    DropOrderedEntry(*dm_, OrderedTable::Images, q->value(sourceRow, key).toLongLong(), q->value(targetRow, key).toLongLong());
}

// ---- Room commands ----

void TFormPropertiesRecordView::NewRoom()
{
    if (dm_ && propertyStillThere())
        CreateNewRoom(*dm_);
}

void TFormPropertiesRecordView::DeleteRoom()
{
    // The same order as in DeleteImage: local state first, then whether the room still exists,
    // then the question, then the deletion.
    if (!dm_ || !dm_->QueryRooms->isOpen() || dm_->QueryRooms->currentRow() < 0)
        return;
    // A room another copy deleted is not asked about.
    if (!entryStillThere(OrderedTable::Rooms))
        return;
    if (AskQuestion(QStringLiteral("Delete selected room?"), PromptOk | PromptCancel, PromptCancel, PromptKind::Warning) != PromptOk)
        return;
    DeleteCurrentRoom(*dm_);
}

void TFormPropertiesRecordView::LoadRoomImage(const QString& file)
{
    if (!dm_ || dm_->QueryRooms->currentRow() < 0)
        return;
    // Unlike LoadPropertyImage there is no default to settle afterwards, as a room has just the
    // one picture.
    busy([&] { ImportRoomImage(*dm_, file); });
}

void TFormPropertiesRecordView::ClearRoomImage()
{
    if (dm_ && entryStillThere(OrderedTable::Rooms))
        ::ClearRoomImage(*dm_);
}

void TFormPropertiesRecordView::MoveRoom(int delta)
{
    if (!dm_ || !dm_->QueryRooms->isOpen() || dm_->QueryRooms->currentRow() < 0)
        return;
    if (delta > 0 && DataModProperties)
        DataModProperties->SavePropertyChanges();
    MoveOrderedEntry(*dm_, OrderedTable::Rooms, dm_->QueryRooms->asInt(QStringLiteral("RoomID")), delta);
}

void TFormPropertiesRecordView::DropRoom(int sourceRow, int targetRow)
{
    // Same bounds rule and row-to-ID step as DropImage, applied to rooms.
    Dataset* q = dm_ ? dm_->QueryRooms : nullptr;
    if (!q || sourceRow < 0 || targetRow < 0 || sourceRow >= q->rowCount() || targetRow >= q->rowCount())
        return;
    const int key = q->fieldIndex(QStringLiteral("RoomID"));
    DropOrderedEntry(*dm_, OrderedTable::Rooms, q->value(sourceRow, key).toLongLong(), q->value(targetRow, key).toLongLong());
}

// ---- Features, inclusions, services ----

void TFormPropertiesRecordView::SelectLinks(int which)
{
    // Runs the whole choice: save pending edits, check the property, note the starting names, ask,
    // check again, store. The second check is needed because the dialog may stay open while
    // another copy deletes the property.
    if (!dm_ || !dm_->QueryEditProperty->isOpen() || dm_->QueryEditProperty->currentRow() < 0 || !chooseLinks)
        return;
    if (DataModProperties)
        DataModProperties->SavePropertyChanges();
    if (!propertyStillThere())
        return;
    // The names the chooser starts from: the set the user edits.
    Dataset* q = which == 0 ? dm_->QueryFeatures : which == 1 ? dm_->QueryInclusions : dm_->QueryServices;
    // Stays without a value when the query is closed, which differs from an empty list: the first
    // means the starting names are unknown, the second that there were none.
    std::optional<QStringList> listed;
    if (q->isOpen()) {
        listed.emplace();
        // The names are copied before the dialog opens, so they record what the user started from
        // even if the query changes meanwhile. If the list held Pool and Garage and the user picks
        // Pool and Shed, both lists are handed on, and the difference shows that Garage was taken
        // off and Shed added.
        for (int row = 0, field = q->fieldIndex(linkSet(which).nameColumn); row < q->rowCount(); ++row)
            *listed << q->value(row, field).toString();
    }
    QStringList chosen;
    if (!chooseLinks(which, chosen) || !propertyStillThere())
        return;
    StoreLinks(which, chosen, listed);
}

void TFormPropertiesRecordView::StoreLinks(int which, const QStringList& chosen, const std::optional<QStringList>& listed)
{
    // An unknown starting list is passed as a null pointer, an empty one as a pointer to an empty
    // list. The pointer refers to the caller's object and is valid for the duration of this call.
    if (dm_)
        ReplacePropertyLinks(*dm_, which, chosen, listed ? &*listed : nullptr);
}
