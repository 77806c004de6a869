/*
 * Shows a tree of navigation items next to a panel that edits the selected one, and writes each
 * change straight into the design. Selecting a row runs rowChosen, which copies the item's data
 * into the fields; an edit in a field runs storeItem, which copies the fields back, and
 * updateControls, which sets what is visible and enabled. The tree rows carry the item index in
 * kItemRole, and CurrentItem reads it for all three. Filling the fields fires their change signals
 * too, so the handlers test updating_ before they store.
 */
#include "FrmWebNavigationOptions.h"

#include "Globals.h"
#include "PromptService.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

QPointer<TFormWebNavigationOptions> FormWebNavigationOptions;

namespace {
constexpr int kItemRole = Qt::UserRole + 1;

// Adds a heading row with one child for each pair; the tree and the heading own the new rows
// through the parent passed to their constructors.
void addRows(QTreeWidget* tree, const QString& caption,
             std::initializer_list<std::pair<const char*, TWebNavigationIndex>> rows)
{
    auto* top = new QTreeWidgetItem(tree, {caption});
    // Headings store -1 explicitly: data that was never set reads as 0 through toInt, and the item
    // >= 0 test would take that for a real item.
    top->setData(0, kItemRole, -1);
    for (const auto& [text, item] : rows) {
        auto* child = new QTreeWidgetItem(top, {QString::fromLatin1(text)});
        child->setData(0, kItemRole, int(item));
    }
}
} // namespace

TFormWebNavigationOptions::TFormWebNavigationOptions(TFormWebDesigner& editor)
    : TWebOptionDialog(editor, QStringLiteral("FormWebNavigationOptions"), QStringLiteral("Navigation Options"))
{
    auto* root = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* treeLabel = new QLabel(QStringLiteral("Select navigation item"));
    TreeNavigation = new QTreeWidget;
    TreeNavigation->setObjectName(QStringLiteral("TreeNavigation"));
    TreeNavigation->setHeaderHidden(true);
    TreeNavigation->setMinimumWidth(170);
    treeLabel->setBuddy(TreeNavigation);
    addRows(TreeNavigation, QStringLiteral("Category pages"),
            {{"Search", Navigation_Category_Search}, {"Home", Navigation_Category_Home},
             {"All listings", Navigation_Category_TopCategory}, {"First", Navigation_Category_First},
             {"Previous", Navigation_Category_Previous}, {"Next", Navigation_Category_Next},
             {"Last", Navigation_Category_Last}, {"Crumbtrail", Navigation_Category_Bar}});
    addRows(TreeNavigation, QStringLiteral("Property pages"),
            {{"Search", Navigation_Property_Search}, {"Home", Navigation_Property_Home},
             {"All listings", Navigation_Property_TopCategory}, {"Category", Navigation_Property_Category},
             {"First", Navigation_Property_First}, {"Previous", Navigation_Property_Previous},
             {"Next", Navigation_Property_Next}, {"Last", Navigation_Property_Last},
             {"Crumbtrail", Navigation_Property_Bar}});
    TreeNavigation->expandAll();
    left->addWidget(treeLabel);
    left->addWidget(TreeNavigation, 1);
    body->addLayout(left);

    auto* right = new QVBoxLayout;
    TitlePanel = titlePanel();
    right->addWidget(TitlePanel);
    GroupItem = new QGroupBox(QStringLiteral("Navigation item options"));
    auto* grid = new QGridLayout(GroupItem);
    CBSelected = new QCheckBox(QStringLiteral("Selected"));
    grid->addWidget(CBSelected, 0, 0, 1, 3);
    LabelTextLabel = new QLabel(QStringLiteral("Text label:"));
    EditTextLabel = new QLineEdit;
    LabelTextLabel->setBuddy(EditTextLabel);
    grid->addWidget(LabelTextLabel, 1, 0);
    grid->addWidget(EditTextLabel, 1, 1, 1, 2);
    LabelImage = new QLabel(QStringLiteral("Image:"));
    EditImage = new QLineEdit;
    EditImage->setObjectName(QStringLiteral("EditImage"));
    LabelImage->setBuddy(EditImage);
    ButtonImage = new QPushButton(QStringLiteral("..."));
    ButtonImage->setFixedWidth(30);
    ButtonImage->setToolTip(QStringLiteral("Select navigation button image"));
    grid->addWidget(LabelImage, 2, 0);
    grid->addWidget(EditImage, 2, 1);
    grid->addWidget(ButtonImage, 2, 2);
    LabelLink = new QLabel(QStringLiteral("Link:"));
    EditLink = new QLineEdit;
    LabelLink->setBuddy(EditLink);
    grid->addWidget(LabelLink, 3, 0);
    grid->addWidget(EditLink, 3, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    right->addWidget(GroupItem, 1);
    right->addStretch();
    body->addLayout(right, 1);
    root->addLayout(body, 1);
    addCloseButton(root);
    EditImage->setMinimumWidth(180);
    setMinimumSize(500, 340);
    resize(540, 380);

    connect(TreeNavigation, &QTreeWidget::currentItemChanged, this, [this] { rowChosen(); });
    connect(CBSelected, &QCheckBox::toggled, this, [this](bool on) {
        if (updating_)
            return;
        // Stored before the message, which is only a reminder: the tick stands in the design
        // whatever WebSearchAdd says.
        storeItem();
        updateControls();
        const int item = CurrentItem();
        if (on && (item == Navigation_Category_Search || item == Navigation_Property_Search) && !design().Options.WebSearchAdd)
            ShowMessage(QStringLiteral("You selected a Search navigation item. Make sure you Activate Search in the Web "
                                       "Design Editor window."));
    });
    for (QLineEdit* e : {EditTextLabel, EditImage, EditLink})
        connect(e, &QLineEdit::textChanged, this, [this] {
            // Only storing is skipped during a fill. updateControls takes the item from the design
            // and writes nothing back to it, so it may run after each text that is set.
            if (!updating_)
                storeItem();
            updateControls();
        });
    connect(ButtonImage, &QPushButton::clicked, this, &TFormWebNavigationOptions::BrowseImage);
}

int TFormWebNavigationOptions::CurrentItem() const
{
    const QTreeWidgetItem* row = TreeNavigation->currentItem();
    return row ? row->data(0, kItemRole).toInt() : -1;
}

// Selects the first row that holds the item; a change of row then runs rowChosen through
// currentItemChanged. An item without a row leaves the selection as it is.
void TFormWebNavigationOptions::SelectItem(TWebNavigationIndex item)
{
    for (QTreeWidgetItemIterator it(TreeNavigation); *it; ++it)
        if ((*it)->data(0, kItemRole).toInt() == int(item)) {
            TreeNavigation->setCurrentItem(*it);
            return;
        }
}

void TFormWebNavigationOptions::afterFill()
{
    // The first item row on the first fill; afterwards the selected row's fields are refilled.
    if (!TreeNavigation->currentItem() && TreeNavigation->topLevelItemCount() > 0)
        TreeNavigation->setCurrentItem(TreeNavigation->topLevelItem(0)->child(0));
    // Needed even when the row stays the same: currentItemChanged does not fire then, yet the
    // design's data may have changed.
    rowChosen();
}

void TFormWebNavigationOptions::rowChosen()
{
    const int item = CurrentItem();
    const QTreeWidgetItem* row = TreeNavigation->currentItem();
    // An item row reads "Category pages - Home" and a heading just "Category pages", which tells
    // the two Home rows apart.
    TitlePanel->setText(row ? (row->parent() ? row->parent()->text(0) + QStringLiteral(" - ") : QString()) + row->text(0)
                            : QString());
    // A heading has nothing to edit, so the group is hidden and its fields keep their old
    // contents.
    GroupItem->setVisible(item >= 0);
    // The fields are set one after another and each change fires a signal. If the handlers stored
    // at that point, the first one set would write the previous row's remaining texts into the
    // newly selected item.
    whileUpdating([this, item] {
        if (item < 0)
            return;
        const TNavigationItem& n = design().navigation(TWebNavigationIndex(item));
        CBSelected->setChecked(n.selected);
        EditTextLabel->setText(n.text_label);
        EditImage->setText(n.image);
        EditLink->setText(n.link);
        // setText leaves the cursor at the end; moving it to 0 shows long paths from their
        // beginning.
        for (QLineEdit* e : {EditTextLabel, EditImage, EditLink})
            e->setCursorPosition(0);
    });
    updateControls();
}

// Copies all four fields at once, so they must already belong to the selected row. With a heading
// or no row selected it does nothing.
void TFormWebNavigationOptions::storeItem()
{
    const int item = CurrentItem();
    if (item < 0)
        return;
    TNavigationItem& n = design().navigation(TWebNavigationIndex(item));
    n.selected = CBSelected->isChecked();
    n.text_label = EditTextLabel->text();
    n.image = EditImage->text();
    n.link = EditLink->text();
}

// An item with is_bar set shows only the check box; other items show text and image, and is_home
// adds the link.
void TFormWebNavigationOptions::updateControls()
{
    const int item = CurrentItem();
    if (item < 0)
        return;
    const TNavigationItem& n = design().navigation(TWebNavigationIndex(item));
    const bool bar = n.is_bar, home = n.is_home;
    for (QWidget* w : std::initializer_list<QWidget*>{LabelTextLabel, EditTextLabel, LabelImage, EditImage, ButtonImage})
        w->setVisible(!bar);
    LabelLink->setVisible(!bar && home);
    EditLink->setVisible(!bar && home);
    // Unticking an item only disables its fields; storeItem still keeps their contents, so ticking
    // it again brings them back into use.
    const bool on = CBSelected->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LabelTextLabel, EditTextLabel, LabelImage, EditImage, ButtonImage,
                                                       LabelLink, EditLink})
        w->setEnabled(on);
    // A picture that is not there shows grey.
    QPalette p = EditImage->palette();
    // The colour is only a hint: a path that is empty or names no file is stored all the same.
    const bool exists = !EditImage->text().isEmpty() && QFileInfo(EditImage->text()).isFile();
    p.setColor(QPalette::Text, exists ? QColor(Qt::black) : QColor(Qt::gray));
    EditImage->setPalette(p);
}

void TFormWebNavigationOptions::BrowseImage()
{
    const QFileInfo current(EditImage->text());
    // Starts in the folder of the present image when that file exists, otherwise in
    // WebButtonsFolder.
    const QString start = current.isFile() ? current.absolutePath() : WebButtonsFolder;
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Select navigation button image"), start,
                                                      QStringLiteral("Internet images (*.gif *.jpeg *.jpg *.png)"));
    // Cancelling gives an empty string and changes nothing; a chosen file is stored and recoloured
    // through textChanged.
    if (!file.isEmpty())
        EditImage->setText(file);
}
