/*
 * Edits the agency, its branches, its agents and the property defaults directly on the data
 * module's shared datasets, through bound fields and grids on four tabs. The constructor brings
 * those datasets up to date, puts its own save-error and branch post handlers on them, then builds
 * the tabs; the destructor gives the earlier handlers back. The commands work on the current row,
 * and PostChanges saves all four datasets when Close is pressed, while done() cancels whatever is
 * still being edited, however the window ends. A branch rename travels through three post
 * handlers, so that stored queries naming the branch change together with its row. The logo is
 * shown from and exported from a temporary file that is written again after each logo command.
 */
#include "FrmAgencyDetails.h"

#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "AgencyRecords.h"
#include "DatasetBinder.h"
#include "DatasetTableModel.h"
#include "DtaMod.h"
#include "FrmPropertiesRecordView.h"
#include "Globals.h"
#include "HelpContext.h"
#include "ImgUtils.h"
#include "PromptService.h"
#include "PropertyImages.h"
#include "RecordConflict.h"
#include "StoredQuery.h"
#include "VornException.h"

namespace {

constexpr int HelpAgencyDetails = 1500;
constexpr int AllContacts = 0;
constexpr int AgentContactType = 6;

// The model is a child of the view, so it is destroyed with it; the dataset belongs to the data
// module and is only referenced. Row height follows the font: a font 16 pixels high gives rows of
// 24.
QTableView* grid(QWidget* parent, Dataset* dataset, const QList<DatasetTableModel::Column>& columns)
{
    auto* view = new QTableView(parent);
    auto* model = new DatasetTableModel(dataset, view);
    model->setColumns(columns);
    view->setModel(model);
    model->attachView(view);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    return view;
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would press
    // whichever one has the focus. With this off, Enter stays with Close, the dialog's one default
    // button.
    b->setAutoDefault(false);
    return b;
}

// A row being inserted or edited counts even when the current row index is negative. A null or
// closed dataset gives false, so callers can read fields straight after this test.
bool hasRow(Dataset* q)
{
    return q && q->isOpen() && (q->currentRow() >= 0 || q->isEditing());
}

// A dataset already editing is left alone, so a row just appended stays an insert and values typed
// but not yet posted are kept.
void editRow(Dataset* q)
{
    if (!q->isEditing())
        q->edit();
}

// Puts the keyboard on the row just inserted, in the given column.
void focusNewRow(QTableView* view, Dataset* q, int column, bool editCell)
{
    // The index is invalid when the dataset has no current row or the column is outside the grid;
    // the focus then stays where it was.
    const QModelIndex index = view->model()->index(q->currentRow(), column);
    if (!index.isValid())
        return;
    view->setFocus();
    view->setCurrentIndex(index);
    if (editCell)
        view->edit(index);
}

// A save that meets a row another copy changed or deleted: the user is told,
// the other copy's values are shown again and this edit is dropped.
Dataset::ErrorAction keptAsStored(Dataset& q, const EDatabaseError& e)
{
    // Only the two conflict kinds are handled here. Any other error is answered with Fail, so it
    // is still reported as a failure rather than taken for a conflict the user has been told
    // about.
    if (e.kind() != EDatabaseError::Changed && e.kind() != EDatabaseError::Deleted)
        return Dataset::ErrorAction::Fail;
    ShowWarning(e.kind() == EDatabaseError::Changed ? RecordChangedByAnotherUser() : RecordDeletedByAnotherUser);
    // The edit is dropped before the reread, so no pending value stands over the stored ones.
    // Abort then ends the save without a second message, which PostChanges recognises through
    // IsSilentAbort.
    q.cancel();
    q.refresh();
    return Dataset::ErrorAction::Abort;
}

} // namespace

TFormAgencyDetails::TFormAgencyDetails(TDataMod& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("FormAgencyDetails"));
    setWindowTitle(QStringLiteral("Agency Details"));
    // Read as stored now: another copy may have changed any of them since this one read them.
    for (Dataset* q : {dm_.QueryAgency, dm_.QueryBranches, dm_.QueryBranches_Name, dm_.QueryAllContacts, dm_.QueryEditAgents,
                       dm_.QueryPropertyDefaults}) {
        // The datasets are shared with the rest of the program, so one may arrive with an edit
        // still open. It is discarded, not posted, before the reread; a closed dataset needs no
        // refresh because opening it reads the rows.
        if (q->isEditing())
            q->cancel();
        if (q->isOpen())
            dm_.RefreshQuery(q);
        else
            q->open();
    }
    try {
        CopyAgencyFilesToTemp(dm_);
    } catch (const std::exception&) {
        // No logo file: the logo shows empty.
    }
    for (Dataset* q : {dm_.QueryAgency, dm_.QueryBranches, dm_.QueryEditAgents, dm_.QueryPropertyDefaults}) {
        // The dataset is kept in a QPointer, so the destructor can skip one that has been
        // destroyed in the meantime.
        savedPostErrors_.append({q, q->onPostError});
        q->onPostError = keptAsStored;
    }
    // A branch renamed, by whichever command saves its row: the filters that
    // choose properties by the branch's name follow it.
    Dataset* branchRows = dm_.QueryBranches;
    // The earlier handlers are kept for two uses: each new handler calls its predecessor first,
    // and the destructor puts them back.
    savedBranchBeforePost_ = branchRows->beforePost;
    savedBranchAfterPost_ = branchRows->afterPost;
    branchRows->beforePost = [this](Dataset& q) {
        if (savedBranchBeforePost_)
            savedBranchBeforePost_(q);
        // Cleared first, because a post that failed never reached afterPost and may have left its
        // name here. Only an edited row has a stored name to compare; an inserted one leaves this
        // empty and so never counts as a rename. The name is read from the database because the
        // row already holds the new one.
        branchNameBeforePost_.reset();
        if (q.state() == Dataset::Edit)
            branchNameBeforePost_ = StoredBranchName(dm_, int(q.asInt(QStringLiteral("BranchID"))));
    };
    // The filters are rewritten in the row's own transaction: never a new
    // name with filters still naming the old one.
    savedBranchWithPost_ = branchRows->withPost;
    branchRows->withPost = [this](Dataset& q) {
        if (savedBranchWithPost_)
            savedBranchWithPost_(q);
        // Example: the stored name is "North" and the row now says "North East". The two differ,
        // so the stored queries are rewritten and the returned name is kept for afterPost. The
        // comparison is case-sensitive, so "north" to "North" is a rename too, while a change to
        // the phone number alone rewrites nothing.
        branchRenamedTo_.reset();
        if (branchNameBeforePost_ && *branchNameBeforePost_ != q.asString(QStringLiteral("BranchName")))
            branchRenamedTo_ = RenameBranchInStoredQueries(dm_, int(q.asInt(QStringLiteral("BranchID"))), *branchNameBeforePost_);
    };
    branchRows->afterPost = [this](Dataset& q) {
        if (savedBranchAfterPost_)
            savedBranchAfterPost_(q);
        // Both names are taken out and emptied before the hook is told, so a later post cannot
        // announce the same rename again. The hook serves queries kept outside this database,
        // which must not change until the rename is committed; that is why it is called here and
        // not in withPost.
        const std::optional<QString> before = std::exchange(branchNameBeforePost_, std::nullopt);
        if (const std::optional<QString> renamed = std::exchange(branchRenamedTo_, std::nullopt); before && renamed)
            TellValueRenamed(QStringLiteral("Branches"), QStringLiteral("BranchName"), *before, *renamed);
    };
    Pages = new QTabWidget(this);

    // Agency.
    auto* agency = new QWidget(Pages);
    auto* agencyBinder = new DatasetBinder(dm_.QueryAgency, this);
    auto* name = new QLineEdit(agency);
    name->setObjectName(QStringLiteral("AgencyName"));
    agencyBinder->bind(name, QStringLiteral("AgencyName"));
    auto* slogan = new QLineEdit(agency);
    slogan->setObjectName(QStringLiteral("Slogan"));
    agencyBinder->bind(slogan, QStringLiteral("Slogan"));
    auto* vat = new QLineEdit(agency);
    agencyBinder->bind(vat, QStringLiteral("AgencyVATNo"));
    auto* mainBranch = new QComboBox(agency);
    // The list shows BranchName but the field stores BranchID. Its rows come from
    // QueryBranches_Name, a separate dataset from the one the Branches tab edits, so it has to be
    // refreshed whenever branches are saved or deleted.
    agencyBinder->bind(mainBranch, QStringLiteral("MainBranchID"), dm_.QueryBranches_Name, QStringLiteral("BranchID"),
                       QStringLiteral("BranchName"));
    auto* disclaimer = new QPlainTextEdit(agency);
    // Tab moves on to the next field instead of putting a tab character into the text.
    disclaimer->setTabChangesFocus(true);
    agencyBinder->bind(disclaimer, QStringLiteral("Disclaimer"));
    ImageAgencyLogo = new QLabel(agency);
    ImageAgencyLogo->setObjectName(QStringLiteral("ImageAgencyLogo"));
    ImageAgencyLogo->setFrameShape(QFrame::Box);
    ImageAgencyLogo->setAlignment(Qt::AlignCenter);
    auto* image = button(QStringLiteral("Image..."), agency);
    LogoMenu = new QMenu(this);
    LogoMenu->addAction(QStringLiteral("Load..."), this, [this] {
        // The commands report failure by throwing, and Qt does not support exceptions that leave a
        // slot, so the handlers run them through RunShowingErrors.
        RunShowingErrors([this] {
            const QString file = QFileDialog::getOpenFileName(
                this, QStringLiteral("Select agency logo image"), QString(),
                QStringLiteral("Internet Images (*.gif *.jpeg *.jpg *.png);;All Images (*)"));
            // An empty name means the file dialog was cancelled.
            if (!file.isEmpty())
                LoadLogo(file);
        });
    });
    LogoMenu->addAction(QStringLiteral("Save..."), this, [this] {
        RunShowingErrors([this] {
            // Tested before the file dialog opens, so the user is not asked for a file name when
            // there is no logo to write. SaveLogo tests again for callers that do not come through
            // this menu.
            if (AgencyLogoTempFile.isEmpty() || !QFileInfo(AgencyLogoTempFile).isFile())
                throw VornException(QStringLiteral("Agency logo not found."));
            const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Save agency logo"),
                                                              QFileInfo(AgencyLogoTempFile).fileName(),
                                                              QStringLiteral("All Files (*)"));
            if (!file.isEmpty())
                SaveLogo(file);
        });
    });
    LogoMenu->addAction(QStringLiteral("Clear..."), this, [this] {
        RunShowingErrors([this] {
            if (AskQuestion(QStringLiteral("Clear agency logo?"), PromptOk | PromptCancel, PromptOk) == PromptOk)
                ClearLogo();
        });
    });
    LogoMenu->addSeparator();
    LogoMenu->addAction(QStringLiteral("Filename..."), this, [] { ShowMessage(AgencyLogoTempFile); });
    connect(image, &QPushButton::clicked, this, [this] { LogoMenu->popup(QCursor::pos()); });
    auto* logoRow = new QHBoxLayout;
    logoRow->addWidget(ImageAgencyLogo);
    logoRow->addWidget(image, 0, Qt::AlignTop);
    logoRow->addStretch(1);
    auto* agencyForm = new QFormLayout(agency);
    agencyForm->addRow(QStringLiteral("Agency name:"), name);
    agencyForm->addRow(QStringLiteral("Slogan:"), slogan);
    agencyForm->addRow(QStringLiteral("Sales Tax/VAT No.: "), vat);
    agencyForm->addRow(QStringLiteral("Main branch:"), mainBranch);
    agencyForm->addRow(QStringLiteral("Disclaimer:"), disclaimer);
    agencyForm->addRow(QStringLiteral("Logo:"), logoRow);
    Pages->addTab(agency, QStringLiteral("Agency"));

    // Branches.
    auto* branches = new QWidget(Pages);
    // The column holds a ContactID and shows the matching Name from QueryAllContacts. It is
    // read-only in the grid because a manager is chosen with the "Manager..." button.
    DatasetTableModel::Column manager{QStringLiteral("BranchManagerContactID"), QStringLiteral("Manager"), 120};
    manager.lookup = dm_.QueryAllContacts;
    manager.lookupKey = QStringLiteral("ContactID");
    manager.lookupDisplay = QStringLiteral("Name");
    manager.readOnly = true;
    GridBranches = grid(branches, dm_.QueryBranches,
                        {{QStringLiteral("BranchName"), QStringLiteral("Name"), 120},
                         {QStringLiteral("BranchStreet"), QStringLiteral("Street"), 120},
                         {QStringLiteral("BranchCity"), QStringLiteral("Town/City"), 100},
                         {QStringLiteral("BranchCounty"), QStringLiteral("State/County"), 100},
                         {QStringLiteral("BranchPostcode"), QStringLiteral("Zip/Postcode"), 80},
                         {QStringLiteral("BranchCountry"), QStringLiteral("Country"), 90},
                         manager,
                         {QStringLiteral("BranchPhone"), QStringLiteral("Phone"), 90},
                         {QStringLiteral("BranchPhone2"), QStringLiteral("Phone2"), 90},
                         {QStringLiteral("BranchFax"), QStringLiteral("Fax"), 90},
                         {QStringLiteral("BranchFax2"), QStringLiteral("Fax2"), 90},
                         {QStringLiteral("BranchEmail"), QStringLiteral("Email"), 120},
                         {QStringLiteral("BranchWebsite"), QStringLiteral("Web Site"), 120}});
    GridBranches->setObjectName(QStringLiteral("GridBranches"));
    auto* createBranch = button(QStringLiteral("Create..."), branches);
    auto* deleteBranch = button(QStringLiteral("Delete..."), branches);
    auto* pickManager = button(QStringLiteral("Manager..."), branches);
    // The contact picker is a hook that another part of the program installs. The button's state
    // is settled once, when the window is built; SelectBranchManager tests the hook again before
    // calling it.
    pickManager->setEnabled(bool(recordViewHooks().selectContact));
    connect(createBranch, &QPushButton::clicked, this, [this] {
        RunShowingErrors([this] {
            CreateBranch();
            // Opens the editor on the name column, so the placeholder name can be typed over at
            // once.
            focusNewRow(GridBranches, dm_.QueryBranches, 0, true);
        });
    });
    connect(deleteBranch, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { DeleteBranch(); }); });
    connect(pickManager, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { SelectBranchManager(); }); });
    auto* branchButtons = new QHBoxLayout;
    branchButtons->addWidget(createBranch);
    branchButtons->addWidget(deleteBranch);
    branchButtons->addWidget(pickManager);
    branchButtons->addStretch(1);
    auto* branchLayout = new QVBoxLayout(branches);
    branchLayout->addWidget(GridBranches, 1);
    branchLayout->addLayout(branchButtons);
    Pages->addTab(branches, QStringLiteral("Branches"));

    // Agents.
    auto* agents = new QWidget(Pages);
    DatasetTableModel::Column agent{QStringLiteral("ContactID"), QStringLiteral("Agent"), 160};
    agent.lookup = dm_.QueryAllContacts;
    agent.lookupKey = QStringLiteral("ContactID");
    agent.lookupDisplay = QStringLiteral("Name");
    agent.readOnly = true;
    // Unlike the agent column, this one is not read-only: the branch is changed in the grid
    // itself.
    DatasetTableModel::Column branch{QStringLiteral("BranchID"), QStringLiteral("Branch"), 140};
    branch.lookup = dm_.QueryBranches_Name;
    branch.lookupKey = QStringLiteral("BranchID");
    branch.lookupDisplay = QStringLiteral("BranchName");
    GridAgents = grid(agents, dm_.QueryEditAgents,
                      {agent, branch, {QStringLiteral("Qualifications"), QStringLiteral("Qualifications"), 160}});
    GridAgents->setObjectName(QStringLiteral("GridAgents"));
    GridAgents->horizontalHeader()->setStretchLastSection(true);
    auto* createAgent = button(QStringLiteral("&Create..."), agents);
    auto* deleteAgent = button(QStringLiteral("&Delete..."), agents);
    auto* agentDetails = button(QStringLiteral("D&etails..."), agents);
    auto* pickAgent = button(QStringLiteral("Agent..."), agents);
    pickAgent->setEnabled(bool(recordViewHooks().selectContact));
    agentDetails->setEnabled(bool(recordViewHooks().showContactDetails));
    connect(createAgent, &QPushButton::clicked, this, [this] {
        RunShowingErrors([this] {
            CreateAgent();
            // Column 0, the agent, is read-only, so the keyboard goes to the branch column,
            // without opening its editor.
            focusNewRow(GridAgents, dm_.QueryEditAgents, 1, false);
        });
    });
    connect(deleteAgent, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { DeleteAgent(); }); });
    connect(agentDetails, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { ShowAgentDetails(); }); });
    connect(pickAgent, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { SelectAgentContact(); }); });
    auto* agentButtons = new QHBoxLayout;
    for (QPushButton* b : {createAgent, deleteAgent, agentDetails, pickAgent})
        agentButtons->addWidget(b);
    agentButtons->addStretch(1);
    auto* agentLayout = new QVBoxLayout(agents);
    agentLayout->addWidget(GridAgents, 1);
    agentLayout->addLayout(agentButtons);
    Pages->addTab(agents, QStringLiteral("Agents"));

    // Property defaults.
    auto* defaults = new QWidget(Pages);
    auto* defaultsBinder = new DatasetBinder(dm_.QueryPropertyDefaults, this);
    auto* defaultBranch = new QComboBox(defaults);
    defaultsBinder->bind(defaultBranch, QStringLiteral("BranchID"), dm_.QueryBranches_Name, QStringLiteral("BranchID"),
                         QStringLiteral("BranchName"));
    auto* defaultVat = new QLineEdit(defaults);
    defaultVat->setObjectName(QStringLiteral("DefaultVAT"));
    defaultsBinder->bind(defaultVat, QStringLiteral("DefaultVAT"));
    auto* address = new QGroupBox(QStringLiteral("Default property address"), defaults);
    auto* addressForm = new QFormLayout(address);
    // Each field name serves twice, as the edit's object name and as the dataset field it is bound
    // to.
    for (const auto& [field, caption] : {std::pair{"DefaultCity", "Town/City:"}, std::pair{"DefaultCounty", "State/County:"},
                                         std::pair{"DefaultPostcode", "Zip/Postcode:"}, std::pair{"DefaultCountry", "Country:"}}) {
        auto* e = new QLineEdit(address);
        e->setObjectName(QString::fromLatin1(field));
        defaultsBinder->bind(e, QString::fromLatin1(field));
        addressForm->addRow(QString::fromLatin1(caption), e);
    }
    auto* defaultsForm = new QFormLayout;
    defaultsForm->addRow(QStringLiteral("Default branch:"), defaultBranch);
    defaultsForm->addRow(QStringLiteral("Default Sales Tax/VAT [%]:"), defaultVat);
    auto* defaultsLayout = new QVBoxLayout(defaults);
    defaultsLayout->addLayout(defaultsForm);
    defaultsLayout->addWidget(address);
    defaultsLayout->addStretch(1);
    Pages->addTab(defaults, QStringLiteral("Property Defaults"));

    // Made without button(), which would turn auto-default off; this is the one button Enter
    // should press.
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setDefault(true);
    auto* help = button(QStringLiteral("&Help"), this);
    connect(close, &QPushButton::clicked, this, [this] {
        RunShowingErrors([this] {
            // PostChanges throws when anything could not be saved, so accept() is not reached and
            // the window stays open.
            PostChanges();
            accept();
        });
    });
    connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(HelpAgencyDetails); });
    setProperty("helpContext", HelpAgencyDetails);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);
    bottom->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages, 1);
    layout->addLayout(bottom);
    Pages->setCurrentIndex(0);
    // The minimum width follows the tab bar, so all four captions fit whatever the font: a tab bar
    // 300 pixels wide gives a minimum of 360.
    setMinimumSize(Pages->tabBar()->sizeHint().width() + 60, 420);
    resize(620, 480);
    RefreshLogo();
}

// The handlers capture this window while the datasets live on, so leaving one in place would call
// into a destroyed object. The data module must outlive the window, and the handlers must be given
// back before anyone else's saved copies are.
TFormAgencyDetails::~TFormAgencyDetails()
{
    dm_.QueryBranches->beforePost = savedBranchBeforePost_;
    dm_.QueryBranches->afterPost = savedBranchAfterPost_;
    dm_.QueryBranches->withPost = savedBranchWithPost_;
    for (const auto& [q, handler] : std::as_const(savedPostErrors_))
        if (q)
            q->onPostError = handler;
}

// QDialog comes here on accept, on reject and when the window is closed, so this one place covers
// every way out. After a successful Close nothing is left to cancel; after Escape the open edits
// are lost.
void TFormAgencyDetails::done(int result)
{
    // What was not saved goes: no later command of another window posts it.
    for (Dataset* q : {dm_.QueryAgency, dm_.QueryBranches})
        if (q->isEditing())
            q->cancel();
    // These two are also closed, and the constructor opens them again next time. The agency and
    // branch datasets stay open.
    for (Dataset* q : {dm_.QueryEditAgents, dm_.QueryPropertyDefaults}) {
        if (q->isEditing())
            q->cancel();
        q->close();
    }
    QDialog::done(result);
}

void TFormAgencyDetails::RefreshLogo()
{
    // The label is first made an empty box of 100 by 100, so every early return below leaves a
    // blank logo instead of the previous one.
    ImageAgencyLogo->setFixedSize(100, 100);
    ImageAgencyLogo->setPixmap(QPixmap());
    if (AgencyLogoTempFile.isEmpty() || !QFileInfo(AgencyLogoTempFile).isFile())
        return;
    QImage logo;
    try {
        if (!LoadImage(logo, AgencyLogoTempFile) || logo.isNull())
            return;
    } catch (const std::exception&) {
        return;
    }
    // A logo larger than the box is scaled into it, so it never covers the tab or the Image... button.
    if (logo.width() > 100 || logo.height() > 100)
        logo = logo.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ImageAgencyLogo->setPixmap(QPixmap::fromImage(logo));
    ImageAgencyLogo->setFixedSize(logo.width() + 2, logo.height() + 2);
}

void TFormAgencyDetails::LoadLogo(const QString& fileName)
{
    // A file the picture routines cannot read is refused before anything is stored.
    QImage check;
    // LoadImage can fail by returning false, by giving a null image or by throwing; all three end
    // as not readable and lead to the same message.
    bool readable = false;
    try {
        readable = LoadImage(check, fileName) && !check.isNull();
    } catch (const std::exception&) {
        readable = false;
    }
    QFile file(fileName);
    if (!readable || !file.open(QIODevice::ReadOnly))
        throw VornException(QStringLiteral("Unable to load agency logo."));
    // The file's own bytes are stored, not the decoded picture, so the format and quality stay as
    // they were.
    const QByteArray bytes = file.readAll();
    Dataset* a = dm_.QueryAgency;
    editRow(a);
    // Only the extension of the chosen file is kept, and only its last part: "my.logo.png" gives
    // "png".
    a->setValue(QStringLiteral("LogoFileName"), AgencyLogoTempName + QLatin1Char('.') + QFileInfo(fileName).suffix());
    a->setValue(QStringLiteral("LogoImageFile"), bytes);
    // The logo shares its row with the other agency fields, so this also saves whatever was typed
    // into them and not yet posted.
    a->post();
    CopyAgencyFilesToTemp(dm_);
    RefreshLogo();
}

void TFormAgencyDetails::SaveLogo(const QString& fileName)
{
    if (AgencyLogoTempFile.isEmpty() || !QFileInfo(AgencyLogoTempFile).isFile())
        throw VornException(QStringLiteral("Agency logo not found."));
    // QFile::copy refuses to overwrite, so an existing target has to go first. The save dialog has
    // already asked the user about replacing it.
    QFile::remove(fileName);
    if (!QFile::copy(AgencyLogoTempFile, fileName))
        throw VornException(QStringLiteral("Unable to write file \"%1\".").arg(fileName));
}

void TFormAgencyDetails::ClearLogo()
{
    Dataset* a = dm_.QueryAgency;
    editRow(a);
    a->setValue(QStringLiteral("LogoFileName"), QVariant());
    a->setValue(QStringLiteral("LogoImageFile"), QVariant());
    CopyAgencyFilesToTemp(dm_);
    RefreshLogo();
}

void TFormAgencyDetails::CreateBranch()
{
    Dataset* b = dm_.QueryBranches;
    // A row still being edited is saved before the new one is begun; if that save fails, the
    // exception stops the append. The new row itself is not posted here, so it can still be
    // cancelled.
    dm_.PostLiveQuery(b);
    b->append();
    b->setValue(QStringLiteral("BranchName"), QStringLiteral("Unnamed"));
}

void TFormAgencyDetails::DeleteBranch()
{
    Dataset* b = dm_.QueryBranches;
    if (!hasRow(b))
        return;
    const auto ask = [](const QString& name) {
        return AskQuestion(QStringLiteral("Are you sure you want to permanently delete the selected branch \"%1\"?").arg(name),
                           PromptOk | PromptCancel, PromptOk, PromptKind::Warning) == PromptOk;
    };
    // A row being inserted or edited is only dropped.
    if (b->isEditing()) {
        if (ask(b->asString(QStringLiteral("BranchName"))))
            b->cancel();
        return;
    }
    const int id = int(b->asInt(QStringLiteral("BranchID")));
    // The grid may be out of date, so the name in the question comes from the database. No name
    // means the row is gone, and there is nothing left to ask about.
    const std::optional<QString> name = StoredBranchName(dm_, id);
    if (!name) {
        ShowWarning(RecordDeletedByAnotherUser);
        refreshBranches();
        return;
    }
    if (!ask(*name))
        return;
    // The name the user agreed to goes along with the ID. The outcome comes back as a result
    // rather than an exception, so the refresh below runs for a refusal too, when the grid may be
    // just as stale.
    const AgencyRowDelete done = DeleteBranchIfUnused(dm_, id, *name);
    tellWhyNotDeleted(done);
    refreshBranches();
}

void TFormAgencyDetails::tellWhyNotDeleted(const AgencyRowDelete& done)
{
    // A successful delete says nothing. InUse is the one case whose text comes with the result.
    // With no default branch, a compiler can warn when a new result is added and not handled.
    switch (done.result) {
    case AgencyRowDelete::Deleted:
        break;
    case AgencyRowDelete::Gone:
        ShowWarning(RecordDeletedByAnotherUser);
        break;
    case AgencyRowDelete::Changed:
        ShowWarning(RecordChangedByAnotherUser());
        break;
    case AgencyRowDelete::InUse:
        ShowWarning(done.message);
        break;
    }
}

void TFormAgencyDetails::refreshBranches()
{
    // A dataset being edited is passed over so its pending values survive: deleting a branch does
    // not disturb an agent row half filled in on the other tab.
    for (Dataset* q : {dm_.QueryBranches, dm_.QueryBranches_Name, dm_.QueryEditAgents})
        if (q->isOpen() && !q->isEditing())
            dm_.RefreshQuery(q);
}

void TFormAgencyDetails::SelectBranchManager()
{
    Dataset* b = dm_.QueryBranches;
    if (!hasRow(b) || !recordViewHooks().selectContact)
        return;
    const int current = int(b->asInt(QStringLiteral("BranchManagerContactID")));
    const int chosen = recordViewHooks().selectContact(current, AllContacts);
    // The picker answers with a contact's ID, with -1 to clear the field, or with something else
    // for no change. With 12 stored, 15 is written, -1 writes null, and 12 or 0 returns without
    // posting.
    if (chosen > 0 && chosen != current) {
        editRow(b);
        b->setValue(QStringLiteral("BranchManagerContactID"), chosen);
    } else if (chosen == -1) {
        editRow(b);
        b->setValue(QStringLiteral("BranchManagerContactID"), QVariant());
    } else {
        return;
    }
    dm_.PostLiveQuery(b);
    // The manager column takes its names from this dataset, and contacts may have changed while
    // the picker was open.
    dm_.RefreshQuery(dm_.QueryAllContacts);
    dm_.RefreshQuery(b);
}

void TFormAgencyDetails::CreateAgent()
{
    Dataset* a = dm_.QueryEditAgents;
    dm_.PostLiveQuery(a);
    // The new row has no contact or branch yet; the "Agent..." button supplies the first and the
    // grid's branch column the second.
    a->append();
}

void TFormAgencyDetails::DeleteAgent()
{
    Dataset* a = dm_.QueryEditAgents;
    if (!hasRow(a))
        return;
    const auto ask = [](const QString& name) {
        return AskQuestion(QStringLiteral("Are you sure you want to permanently delete the selected agent \"%1\"?").arg(name),
                           PromptOk | PromptCancel, PromptOk, PromptKind::Warning) == PromptOk;
    };
    // A row being inserted or edited is only dropped.
    if (a->isEditing()) {
        // The row holds only a ContactID, so the name is looked up in Contacts. A new agent may
        // have no contact yet, and the question then shows an empty name.
        const QString name = a->isNull(QStringLiteral("ContactID"))
                                 ? QString()
                                 : dm_.GetSQLStringValue(QStringLiteral("SELECT Name FROM Contacts WHERE ContactID = :ID"),
                                                         {{QStringLiteral("ID"), a->asInt(QStringLiteral("ContactID"))}});
        if (ask(name))
            a->cancel();
        return;
    }
    const int id = int(a->asInt(QStringLiteral("AgentID")));
    const std::optional<QString> name = StoredAgentName(dm_, id);
    if (!name) {
        ShowWarning(RecordDeletedByAnotherUser);
        refreshBranches();
        return;
    }
    if (!ask(*name))
        return;
    tellWhyNotDeleted(DeleteAgentIfUnused(dm_, id, *name));
    refreshBranches();
}

void TFormAgencyDetails::SelectAgentContact()
{
    Dataset* a = dm_.QueryEditAgents;
    if (!hasRow(a) || !recordViewHooks().selectContact)
        return;
    const int current = int(a->asInt(QStringLiteral("ContactID")));
    const int chosen = recordViewHooks().selectContact(current, AllContacts);
    // Follows the same answers as SelectBranchManager: a different positive ID is stored, -1
    // clears the contact, and anything else leaves the row unposted.
    if (chosen > 0 && chosen != current) {
        editRow(a);
        a->setValue(QStringLiteral("ContactID"), chosen);
        // This row is the agent: the contact only gets the agent type.
        if (recordViewHooks().addContactType)
            recordViewHooks().addContactType(chosen, AgentContactType, false);
    } else if (chosen == -1) {
        editRow(a);
        a->setValue(QStringLiteral("ContactID"), QVariant());
    } else {
        return;
    }
    dm_.PostLiveQuery(a);
    dm_.RefreshQuery(dm_.QueryAllContacts);
    dm_.RefreshQuery(a);
}

void TFormAgencyDetails::ShowAgentDetails()
{
    Dataset* a = dm_.QueryEditAgents;
    if (!hasRow(a) || !recordViewHooks().showContactDetails)
        return;
    const int contact = int(a->asInt(QStringLiteral("ContactID")));
    // An agent row without a contact has no details to show.
    if (contact <= 0)
        return;
    // Saved before the other window opens, so the row is not left in edit meanwhile and the
    // refresh afterwards has no pending value to lose. Both datasets are reread because the
    // contact's name may have been changed there.
    dm_.PostLiveQuery(a);
    recordViewHooks().showContactDetails(contact);
    dm_.RefreshQuery(dm_.QueryAllContacts);
    dm_.RefreshQuery(a);
}

void TFormAgencyDetails::PostChanges()
{
    // Each is saved even when another met a row the other copy changed; the
    // window then stays open on the values as stored.
    bool dropped = false;
    for (Dataset* q : {dm_.QueryAgency, dm_.QueryBranches, dm_.QueryEditAgents, dm_.QueryPropertyDefaults}) {
        try {
            dm_.PostLiveQuery(q);
        } catch (const VornException& e) {
            // A silent abort comes from a conflict the user has already been told about, so the
            // loop goes on. Any other error leaves at once, and the datasets after it are not
            // posted. Example: if the branch row conflicts, the agency is already saved, the
            // agents and defaults are still posted, and the window stays open.
            if (!IsSilentAbort(e))
                throw;
            dropped = true;
        }
    }
    if (dropped) {
        // The name list is reread even here, because the reread branch rows may carry names the
        // other copy has stored.
        dm_.RefreshQuery(dm_.QueryBranches_Name);
        throw EAbort();
    }
    // QueryAgents is a separate dataset from the one edited here. If it is in use it is closed and
    // reopened to read the saved agents; if it is closed it stays closed.
    if (dm_.QueryAgents->isOpen()) {
        dm_.QueryAgents->close();
        dm_.QueryAgents->open();
    }
    dm_.RefreshQuery(dm_.QueryBranches_Name);
}

void ShowAgencyDetails(QWidget* parent)
{
    // Without a data module or a connection there is nothing to edit, and the command does
    // nothing.
    if (!DataMod || !DataMod->Connected())
        return;
    TFormAgencyDetails form(*DataMod, parent);
    // Blocks until the window is closed. The form then goes out of scope, so the shared datasets
    // have their earlier handlers back before the caller goes on.
    form.exec();
}
