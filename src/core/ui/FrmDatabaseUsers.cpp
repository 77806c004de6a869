/*
 * Lists the connected users in a read-only grid, with their number and the database folder below
 * it. One window exists at a time, held in FormDatabaseUsers: the constructor sets it, the
 * destructor clears it and ShowDatabaseUsers reuses it. Each show drops stale rows, reloads the
 * query and refreshes the status line; signals from the data module and the dataset refresh that
 * line in between. Without a data module the grid stays without a model.
 */
#include "FrmDatabaseUsers.h"

#include "DatasetTableModel.h"
#include "DtaMod.h"
#include "Globals.h"

#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableView>
#include <QVBoxLayout>

TFormDatabaseUsers* FormDatabaseUsers = nullptr;

TFormDatabaseUsers::TFormDatabaseUsers(QWidget* parent) : QWidget(parent, Qt::Window)
{
    // Closing destroys the window, and the destructor then resets the global pointer, so the next
    // request builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Users Connected to Database"));
    auto* layout = new QVBoxLayout(this);
    LabelTop = new QLabel(QStringLiteral("Users connected to database:"), this);
    layout->addWidget(LabelTop);
    Grid = new QTableView(this);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->horizontalHeader()->setSectionsMovable(false);
    Grid->verticalHeader()->hide();
    layout->addWidget(Grid, 1);
    auto* status = new QHBoxLayout();
    StatusUsers = new QLabel(this);
    StatusDatabase = new QLabel(this);
    status->addWidget(StatusUsers);
    status->addWidget(StatusDatabase, 1);
    layout->addLayout(status);
    resize(640, 300);

    if (DataMod) {
        Dataset* users = DataMod->QueryConnectedUsers;
        Model = new DatasetTableModel(users, this);
        Model->setReadOnly(true);
        Model->setColumns({{QStringLiteral("Username"), QStringLiteral("Username"), 150},
                           {QStringLiteral("ComputerName"), QStringLiteral("Computer Name"), 150},
                           {QStringLiteral("LoginTime"), QStringLiteral("Login Time"), 150},
                           {QStringLiteral("LastActiveTime"), QStringLiteral("Last Active"), 150},
                           {QStringLiteral("GUID"), QStringLiteral("GUID"), 0, false}});
        // Called for a cell and a role; an empty QVariant means nothing special for that cell. The
        // numbers 2 and 3 below are positions in the column list above, so reordering that list
        // means changing them too.
        Model->cellRole = [users](int row, int column, int role) -> QVariant {
            if (role == Qt::FontRole) {
                QFont font;
                // The row with this program's own presence GUID is shown in bold.
                font.setBold(users->value(row, users->fieldIndex(QStringLiteral("GUID"))).toString() == DataMod->PresenceGUID);
                return font;
            }
            if (role == Qt::DisplayRole && (column == 2 || column == 3)) {
                // Stored in UTC; shown in this machine's time.
                const int field = users->fieldIndex(column == 2 ? QStringLiteral("LoginTime") : QStringLiteral("LastActiveTime"));
                // Parsed from the raw value as UTC, then converted: 10:00 UTC shows as 12:00 on a
                // machine two hours ahead. A value that doesn't parse gives an empty cell.
                const QDateTime t = parseSqlTimestampUtc(users->rawValue(row, field));
                return t.isValid() ? QLocale().toString(t.toLocalTime(), QLocale::ShortFormat) : QString();
            }
            return {};
        };
        Model->attachView(Grid);
        connect(DataMod, &TDataMod::ConnectedUsersChanged, this, &TFormDatabaseUsers::UpdateStatusBar);
        connect(users, &Dataset::rowsReset, this, &TFormDatabaseUsers::UpdateStatusBar);
    }
    FormDatabaseUsers = this;
}

TFormDatabaseUsers::~TFormDatabaseUsers()
{
    // Guards against clearing the pointer when it already refers to another window.
    if (FormDatabaseUsers == this)
        FormDatabaseUsers = nullptr;
}

void TFormDatabaseUsers::UpdateStatusBar()
{
    // A missing data module or a closed query counts as zero users.
    const int count = DataMod && DataMod->QueryConnectedUsers->isOpen() ? DataMod->QueryConnectedUsers->rowCount() : 0;
    StatusUsers->setText(QStringLiteral("Users: ") + QString::number(count));
    QString folder = DataMod ? DataMod->dataLocation() : VornDataPath;
    // Removes one trailing slash, so /a/data/ is shown as /a/data, with the platform's own
    // separators.
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    StatusDatabase->setText(QStringLiteral("Database: ") + QDir::toNativeSeparators(folder));
}

void TFormDatabaseUsers::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (DataMod && DataMod->Connected()) {
        // Copies that are gone are not shown: their rows go first.
        try {
            // Must come before the refresh, or the reloaded list would still hold the stale rows.
            // A failed purge is ignored, as the list can be shown without it.
            DataMod->PurgeStaleConnectedUsers();
        } catch (const VornException&) {
        }
        DataMod->RefreshQuery(DataMod->QueryConnectedUsers);
    }
    UpdateStatusBar();
}

void ShowDatabaseUsers(QWidget* parent)
{
    if (!FormDatabaseUsers)
        new TFormDatabaseUsers(parent);
    FormDatabaseUsers->show();
    FormDatabaseUsers->raise();
    FormDatabaseUsers->activateWindow();
}
