/*
 * Edits the program-wide defaults that live in globals, from search limits to the property
 * statuses marked on the main image. The constructor builds the tabs and fills them through
 * LoadOptions; OK runs StoreOptions, which copies the widgets back to the globals, passes the
 * search defaults to an open search form and ends with SaveGeneralOptions. Cancel closes the
 * dialog without StoreOptions. The status list works by exclusion: the globals hold the unticked
 * statuses, so a status they do not mention shows as ticked. ShowEnvironmentOptions is the entry
 * point and needs a connected DataMod.
 */
#include "FrmEnvironmentOptions.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cfenv>
#include <cmath>

#include "DtaMod.h"
#include "FrmSearch.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "VornException.h"
#include "VornIO.h"

namespace {

QDoubleSpinBox* currencyEdit(QWidget* parent)
{
    // Two decimals can be typed, but StoreOptions passes the value through RoundPrice, so the
    // fraction is gone after OK. The upper limit of 2,000,000,000 stays below the 32-bit int
    // maximum of 2,147,483,647, which keeps the conversion in RoundPrice within range.
    auto* e = new QDoubleSpinBox(parent);
    const QLocale locale;
    e->setDecimals(2);
    e->setRange(0, 2000000000.0);
    e->setPrefix(locale.currencySymbol() + QLatin1Char(' '));
    e->setGroupSeparatorShown(true);
    return e;
}

} // namespace

int TFormEnvironmentOptions::RoundPrice(double amount)
{
    // nearbyint rounds halves to even under the default rounding mode.
    const int saved = std::fegetround();
    // The mode is set explicitly because nearbyint obeys whatever rounding mode the thread has at
    // the time. It is restored afterwards so that other floating-point code keeps its own mode.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(amount);
    std::fesetround(saved);
    return int(r);
}

TFormEnvironmentOptions::TFormEnvironmentOptions(TDataMod& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("FormEnvironmentOptions"));
    setWindowTitle(QStringLiteral("Environment Options"));
    Pages = new QTabWidget(this);

    // Search.
    auto* search = new QWidget(Pages);
    auto* panel = new QGroupBox(QStringLiteral("Search panel"), search);
    EditMinPrice = currencyEdit(panel);
    EditMinPrice->setObjectName(QStringLiteral("EditMinPrice"));
    EditMaxPrice = currencyEdit(panel);
    EditMaxPrice->setObjectName(QStringLiteral("EditMaxPrice"));
    SpinMinBedrooms = new QSpinBox(panel);
    SpinMinBedrooms->setObjectName(QStringLiteral("SpinMinBedrooms"));
    SpinMinBedrooms->setRange(0, 1000);
    SpinMaxBedrooms = new QSpinBox(panel);
    SpinMaxBedrooms->setObjectName(QStringLiteral("SpinMaxBedrooms"));
    SpinMaxBedrooms->setRange(0, 1000);
    auto* searchForm = new QFormLayout(panel);
    searchForm->addRow(QStringLiteral("Default minimum price:"), EditMinPrice);
    searchForm->addRow(QStringLiteral("Default maximum price:"), EditMaxPrice);
    searchForm->addRow(QStringLiteral("Default minimum bedrooms:"), SpinMinBedrooms);
    searchForm->addRow(QStringLiteral("Default maximum bedrooms:"), SpinMaxBedrooms);
    auto* searchLayout = new QVBoxLayout(search);
    searchLayout->addWidget(panel);
    searchLayout->addStretch(1);
    Pages->addTab(search, QStringLiteral("Search"));

    // Confirmations.
    auto* confirm = new QWidget(Pages);
    CheckConfirmHotlist = new QCheckBox(QStringLiteral("Confirm adding properties to enquiry hotlist"), confirm);
    CheckConfirmHotlist->setObjectName(QStringLiteral("CheckConfirmHotlist"));
    CheckConfirmSelect = new QCheckBox(QStringLiteral("Confirm adding properties to selection"), confirm);
    CheckConfirmSelect->setObjectName(QStringLiteral("CheckConfirmSelect"));
    auto* confirmLayout = new QVBoxLayout(confirm);
    confirmLayout->addWidget(CheckConfirmHotlist);
    confirmLayout->addWidget(CheckConfirmSelect);
    confirmLayout->addStretch(1);
    Pages->addTab(confirm, QStringLiteral("Confirmations"));

    // Tools.
    auto* tools = new QWidget(Pages);
    auto* editorGroup = new QGroupBox(QStringLiteral("Default HTML editor"), tools);
    EditHTMLEditor = new QLineEdit(editorGroup);
    EditHTMLEditor->setObjectName(QStringLiteral("EditHTMLEditor"));
    auto* browse = new QToolButton(editorGroup);
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Browse for image editor"));
    connect(browse, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { BrowseHTMLEditor(); }); });
    auto* editorRow = new QHBoxLayout;
    editorRow->addWidget(EditHTMLEditor, 1);
    editorRow->addWidget(browse);
    auto* editorForm = new QFormLayout(editorGroup);
    editorForm->addRow(QStringLiteral("HTML Editor:"), editorRow);
    auto* toolsLayout = new QVBoxLayout(tools);
    toolsLayout->addWidget(editorGroup);
    toolsLayout->addStretch(1);
    Pages->addTab(tools, QStringLiteral("Tools"));

    // Currency.
    auto* currency = new QWidget(Pages);
    auto* currencyGroup = new QGroupBox(QStringLiteral("Change Currency"), currency);
    auto* currencyText = new QLabel(QStringLiteral("Vorn uses the Windows currency setting. You can change the currency in the "
                                                   "Windows Control Panel > Regional Settings."),
                                    currencyGroup);
    currencyText->setWordWrap(true);
    auto* currencyGroupLayout = new QVBoxLayout(currencyGroup);
    currencyGroupLayout->addWidget(currencyText);
    auto* currencyLayout = new QVBoxLayout(currency);
    currencyLayout->addWidget(currencyGroup);
    currencyLayout->addStretch(1);
    Pages->addTab(currency, QStringLiteral("Currency"));

    // Main Image.
    auto* image = new QWidget(Pages);
    auto* imageText = new QLabel(QStringLiteral("Properties with any status selected below will have that status written "
                                                "across the image on the Main tab."),
                                 image);
    imageText->setWordWrap(true);
    cxCheckListBoxStatuses = new QListWidget(image);
    cxCheckListBoxStatuses->setObjectName(QStringLiteral("cxCheckListBoxStatuses"));
    auto* imageLayout = new QVBoxLayout(image);
    imageLayout->addWidget(imageText);
    imageLayout->addWidget(cxCheckListBoxStatuses, 1);
    Pages->addTab(image, QStringLiteral("Main Image"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // accept() stands after StoreOptions in the same lambda, so an exception while storing skips
    // it and the dialog stays open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        RunShowingErrors([this] {
            StoreOptions();
            accept();
        });
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages, 1);
    layout->addWidget(buttons);
    Pages->setCurrentIndex(0);
    // Every tab's caption stays in view.
    setMinimumWidth(Pages->tabBar()->sizeHint().width() + 40);
    resize(460, 340);
    // Comes last because LoadOptions writes to widgets from several tabs. If it throws,
    // construction fails and the dialog is not shown.
    LoadOptions();
}

// Copies the globals into the widgets, then rebuilds the status list from a freshly read
// QueryPropertyStatuses. It throws EInternalError when that query is missing or closed, or when it
// yields no statuses.
void TFormEnvironmentOptions::LoadOptions()
{
    // The spin boxes clamp what they are given: a stored bedroom default of 1200 would show as
    // 1000, and a negative price as 0.
    EditMinPrice->setValue(DefaultMinPrice);
    EditMaxPrice->setValue(DefaultMaxPrice);
    SpinMinBedrooms->setValue(DefaultMinBedrooms);
    SpinMaxBedrooms->setValue(DefaultMaxBedrooms);
    CheckConfirmHotlist->setChecked(ConfirmAddingToHotlist);
    CheckConfirmSelect->setChecked(ConfirmSelectProperty);
    EditHTMLEditor->setText(DefaultHTMLEditor);
    Dataset* statuses = dm_.QueryPropertyStatuses;
    if (!statuses || !statuses->isOpen())
        throw EInternalError(QStringLiteral("Internal error: QueryPropertyStatuses is not open."));
    // Statuses renamed by another copy since keep their setting.
    dm_.RefreshQuery(statuses);
    // Must run between the refresh and the loop, because the loop decides the ticks by comparing
    // names with StatusListNotEmphasized.
    FollowStatusRenames(dm_.DatabaseProperties());
    cxCheckListBoxStatuses->clear();
    const int field = statuses->fieldIndex(QStringLiteral("PropertyStatus"));
    for (int row = 0; row < statuses->rowCount(); ++row) {
        const QString name = statuses->value(row, field).toString();
        // Passing the list as parent appends the item and gives the list ownership of it.
        auto* item = new QListWidgetItem(name, cxCheckListBoxStatuses);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The test is inverted: with "Sold" in StatusListNotEmphasized, "Sold" appears unticked
        // and the statuses not listed there appear ticked.
        item->setCheckState(StatusListNotEmphasized.contains(name) ? Qt::Unchecked : Qt::Checked);
    }
    if (cxCheckListBoxStatuses->count() == 0)
        throw EInternalError(QStringLiteral("No items added to statusses checked listbox."));
}

// Writes the widgets back to the globals first and saves them last. No database status is changed
// here; the ticks only decide which names enter the exclusion list.
void TFormEnvironmentOptions::StoreOptions()
{
    ConfirmAddingToHotlist = CheckConfirmHotlist->isChecked();
    ConfirmSelectProperty = CheckConfirmSelect->isChecked();
    // Halves go to the even neighbour: 1250.50 is stored as 1250 and 1251.50 as 1252.
    DefaultMinPrice = RoundPrice(EditMinPrice->value());
    DefaultMaxPrice = RoundPrice(EditMaxPrice->value());
    DefaultMinBedrooms = SpinMinBedrooms->value();
    DefaultMaxBedrooms = SpinMaxBedrooms->value();
    // The search form may not exist. When it does, it receives the rounded globals rather than the
    // text typed here, so both places show the same figures.
    if (FormSearch) {
        FormSearch->cxSpinEditMinPrice->setValue(DefaultMinPrice);
        FormSearch->cxSpinEditMaxPrice->setValue(DefaultMaxPrice);
        FormSearch->cxSpinEditMinBedrooms->setValue(DefaultMinBedrooms);
        FormSearch->cxSpinEditMaxBedrooms->setValue(DefaultMaxBedrooms);
    }
    DefaultHTMLEditor = EditHTMLEditor->text();
    // Both lists are rebuilt from nothing, as names and IDs must describe the same statuses. The
    // loop collects the names of unticked items, and the IDs are left to FollowStatusRenames.
    StatusListNotEmphasized.clear();
    StatusIDsNotEmphasized.clear();
    for (int i = 0; i < cxCheckListBoxStatuses->count(); ++i)
        if (cxCheckListBoxStatuses->item(i)->checkState() != Qt::Checked)
            StatusListNotEmphasized << cxCheckListBoxStatuses->item(i)->text();
    // Noted with their IDs, as this data location has them.
    FollowStatusRenames(dm_.DatabaseProperties());
    // Saving waits until the globals above, including the two status lists, hold their new values.
    SaveGeneralOptions();
}

void TFormEnvironmentOptions::BrowseHTMLEditor()
{
    const QString current = EditHTMLEditor->text();
    // The dialog opens on the current editor when that path is an existing file, and otherwise in
    // the program files folder. Empty text or a path to a folder takes the second route.
    const QString start = QFileInfo(current).isFile() ? current : GetProgramFilesFolder();
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select default HTML editor:"), start);
    // Cancelling the file dialog returns an empty string, which leaves the typed path alone. A
    // chosen file changes just the edit box; the global follows when OK is pressed.
    if (!file.isEmpty())
        EditHTMLEditor->setText(file);
}

void ShowEnvironmentOptions(QWidget* parent)
{
    // Without a connected data module there are no statuses to list, so the call returns quietly
    // instead of letting LoadOptions throw.
    if (!DataMod || !DataMod->Connected())
        return;
    TFormEnvironmentOptions form(*DataMod, parent);
    form.exec();
}
