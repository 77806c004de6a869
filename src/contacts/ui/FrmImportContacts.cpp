/*
 * Walks the user through a three-page import, with one TImportContactsText object, wizard_, whose
 * fields and preview models feed the two tables directly. next() acts on the visible page: the
 * first reads the file's header with the chosen delimiter, the second builds the preview and the
 * third runs the import and accepts the dialog. The page changes after that work has returned, so
 * an exception leaves the user on the same step. A cell still being edited is committed before the
 * preview or the import starts, and closing_ decides whether reject() asks first.
 */
#include "FrmImportContacts.h"

#include "ContactImportWindows.h"
#include "DtaModuleContacts.h"
#include "PromptService.h"
#include "QvUtils.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// "Vorn contact field": a drop-down list of the fixed entries.
class ContactFieldDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference, not a copy, so each editor opened asks the model for its current entries.
    ContactFieldDelegate(const ImportFieldsModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->addItems(model_.contactFieldEntries());
        box->setMaxVisibleItems(20);
        // A choice is taken at once, so the tick follows it.
        connect(box, &QComboBox::activated, this, [this, box] {
            // createEditor() is const but commitData is a non-const signal, hence the cast.
            // Without this emit the choice would reach the model only when the editor closes.
            auto* self = const_cast<ContactFieldDelegate*>(this);
            emit self->commitData(box);
        });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        // findText() gives -1 for a text that is not among the entries. The max turns that into 0,
        // so the first entry is shown instead of a blank box.
        box->setCurrentIndex(std::max(0, int(box->findText(index.data(Qt::EditRole).toString(), Qt::MatchExactly))));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }

private:
    const ImportFieldsModel& model_;
};

// A cell still being edited counts, as it would once the focus left it.
void commitOpenEditor(QTableView* view)
{
    // Without a current cell the index is invalid, no editor is found and nothing happens.
    // Otherwise the delegate's commitData makes the view write the editor's value to the model, as
    // on a normal end of editing.
    const QModelIndex current = view->currentIndex();
    if (QWidget* editor = view->indexWidget(current))
        emit view->itemDelegateForIndex(current)->commitData(editor);
}

QLabel* boldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

// Pages go into the stack in step order, because step() and showStep() convert between page index
// and step number by adding or taking 1.
TFormImportContacts::TFormImportContacts(TDataModuleContacts& module, QWidget* parent) : QDialog(parent), wizard_(module)
{
    setObjectName(QStringLiteral("FormImportContacts"));
    setWindowTitle(QStringLiteral("Import Contacts From Text File Wizard"));
    setModal(true);

    auto* v = new QVBoxLayout(this);
    caption_ = boldLabel(QString(), this);
    caption_->setWordWrap(true);
    v->addWidget(caption_);
    pages_ = new QStackedWidget(this);
    v->addWidget(pages_, 1);

    // Step 1
    auto* page1 = new QWidget(pages_);
    auto* g1 = new QGridLayout(page1);
    g1->setContentsMargins(0, 0, 0, 0);
    auto* fileLabel = new QLabel(QStringLiteral("&File name:"), page1);
    fileName_ = new QLineEdit(page1);
    fileName_->setObjectName(QStringLiteral("EditFileName"));
    fileLabel->setBuddy(fileName_);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), page1);
    browse->setAutoDefault(false);
    g1->addWidget(fileLabel, 0, 0, 1, 2);
    g1->addWidget(fileName_, 1, 0);
    g1->addWidget(browse, 1, 1);
    auto* group = new QGroupBox(QStringLiteral("Field delimiter"), page1);
    auto* gg = new QGridLayout(group);
    comma_ = new QRadioButton(QStringLiteral("Comma"), group);
    tab_ = new QRadioButton(QStringLiteral("Tab"), group);
    otherChoice_ = new QRadioButton(QStringLiteral("Other"), group);
    other_ = new QLineEdit(group);
    other_->setObjectName(QStringLiteral("EditOtherDelimiter"));
    other_->setMaximumWidth(120);
    other_->setEnabled(false);
    auto* choices = new QButtonGroup(this);
    choices->addButton(comma_, TImportContactsText::DelimiterComma);
    choices->addButton(tab_, TImportContactsText::DelimiterTab);
    choices->addButton(otherChoice_, TImportContactsText::DelimiterOther);
    gg->addWidget(comma_, 0, 0);
    gg->addWidget(tab_, 1, 0);
    gg->addWidget(otherChoice_, 2, 0);
    gg->addWidget(other_, 2, 1);
    gg->setColumnStretch(2, 1);
    g1->addWidget(group, 2, 0, 1, 2);
    g1->setRowStretch(3, 1);
    g1->setColumnStretch(0, 1);
    pages_->addWidget(page1);
    comma_->setChecked(true);
    // The box for another delimiter is usable only while "Other" is chosen, and choosing it moves
    // the focus there for typing.
    connect(otherChoice_, &QRadioButton::toggled, this, [this](bool on) {
        other_->setEnabled(on);
        if (on)
            other_->setFocus();
    });
    connect(browse, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { this->browse(); }); });
    // textChanged also fires for setText(), so a file picked in browse() enables Next just as a
    // typed name does.
    connect(fileName_, &QLineEdit::textChanged, this, [this] { updateButtons(); });

    // Step 2
    tvFields_ = new QTableView(pages_);
    tvFields_->setObjectName(QStringLiteral("tvFields"));
    tvFields_->setModel(&wizard_.fields);
    // A view does not take ownership of its delegate, so the table is made its parent to have it
    // deleted.
    tvFields_->setItemDelegateForColumn(ImportFieldsModel::ColumnContactField, new ContactFieldDelegate(wizard_.fields, tvFields_));
    // These triggers include a mere change of the current cell, so moving to a mapping cell that
    // can be edited opens its list without a second click.
    tvFields_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    tvFields_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvFields_->setSelectionMode(QAbstractItemView::SingleSelection);
    tvFields_->verticalHeader()->hide();
    tvFields_->horizontalHeader()->setSectionResizeMode(ImportFieldsModel::ColumnTick, QHeaderView::Fixed);
    tvFields_->horizontalHeader()->resizeSection(ImportFieldsModel::ColumnTick, 28);
    tvFields_->horizontalHeader()->setSectionResizeMode(ImportFieldsModel::ColumnTextField, QHeaderView::Stretch);
    tvFields_->horizontalHeader()->setSectionResizeMode(ImportFieldsModel::ColumnContactField, QHeaderView::Stretch);
    // Tab leaves the table for the next control instead of walking through its cells.
    tvFields_->setTabKeyNavigation(false);
    pages_->addWidget(tvFields_);

    // Step 3
    tvData_ = new QTableView(pages_);
    tvData_->setObjectName(QStringLiteral("tvData"));
    tvData_->setModel(&wizard_.preview);
    tvData_->setTabKeyNavigation(false);
    tvData_->horizontalHeader()->setDefaultSectionSize(120);
    // Row height follows the font: a font 16 pixels high gives rows of 24. Fixed mode below keeps
    // the user from dragging them.
    tvData_->verticalHeader()->setDefaultSectionSize(tvData_->fontMetrics().height() + 8);
    tvData_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    pages_->addWidget(tvData_);

    // Buttons below the pages
    auto* buttons = new QHBoxLayout;
    back_ = new QPushButton(QStringLiteral("< Back"), this);
    next_ = new QPushButton(QStringLiteral("Next >"), this);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    // Push buttons in a dialog take Enter when focused unless this is off. With it off for Browse,
    // Back and Cancel, Enter there runs Next, the default button.
    back_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    next_->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addSpacing(12);
    buttons->addWidget(cancel_);
    v->addLayout(buttons);
    connect(back_, &QPushButton::clicked, this, [this] { back(); });
    connect(next_, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { next(); }); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

    setTabOrder(fileName_, browse);
    setTabOrder(browse, comma_);
    setTabOrder(comma_, other_);
    setTabOrder(other_, back_);
    setTabOrder(back_, next_);
    setTabOrder(next_, cancel_);

    setMinimumSize(460, 340);
    resize(560, 420);
    // Comes last because showStep() uses the caption, tables and buttons made above.
    showStep(1);
}

TFormImportContacts::~TFormImportContacts() = default;

int TFormImportContacts::step() const { return pages_->currentIndex() + 1; }

// A choice that is neither comma nor tab gives the "Other" button.
QRadioButton* TFormImportContacts::delimiterButton(int choice) const
{
    return choice == TImportContactsText::DelimiterComma ? comma_ : choice == TImportContactsText::DelimiterTab ? tab_ : otherChoice_;
}

// s must be 1 to 3, as it picks both page and caption: 2 gives page index 1 and captions[1].
// updateButtons() has to follow the page change, since it asks step().
void TFormImportContacts::showStep(int s)
{
    pages_->setCurrentIndex(s - 1);
    static const char* captions[] = {"Step 1 of 3: Select file to import", "Step 2 of 3: Select and map the fields to import",
                                     "Step 3 of 3: Check and confirm"};
    caption_->setText(QString::fromLatin1(captions[s - 1]));
    updateButtons();
    if (s == 1)
        fileName_->setFocus();
    else if (s == 2) {
        tvFields_->setFocus();
        // A cell is chosen here only when none is current, so coming back from step 3 keeps the
        // user's place.
        if (!tvFields_->currentIndex().isValid() && wizard_.fields.rowCount() > 0)
            tvFields_->setCurrentIndex(wizard_.fields.index(0, ImportFieldsModel::ColumnContactField));
    } else
        tvData_->setFocus();
}

void TFormImportContacts::updateButtons()
{
    const int s = step();
    back_->setEnabled(s != 1);
    next_->setText(s == 3 ? QStringLiteral("Finish") : QStringLiteral("Next >"));
    // Step 1 needs the name of an existing file; the later steps leave the button enabled.
    next_->setEnabled(s != 1 || QFileInfo(fileName_->text()).isFile());
}

void TFormImportContacts::browse()
{
    QString start;
    // LastFolder is static, so a later dialog in the same run starts there too. A folder that has
    // since disappeared leaves start empty, and the file dialog picks its own.
    if (!TImportContactsText::LastFolder.isEmpty() && QDir(TImportContactsText::LastFolder).exists())
        start = TImportContactsText::LastFolder;
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Select file"), start,
        QStringLiteral("All Files (*);;Comma Separated Values (*.csv *.CSV);;Text File (*.txt *.TXT)"));
    // An empty name means the user cancelled; the file name and LastFolder stay as they were.
    if (file.isEmpty())
        return;
    fileName_->setText(QDir::toNativeSeparators(file));
    TImportContactsText::LastFolder = QFileInfo(file).absolutePath();
}

void TFormImportContacts::ReadHeader()
{
    HourglassCursor wait;
    const QString delimiter = TImportContactsText::delimiterFor(
        comma_->isChecked() ? TImportContactsText::DelimiterComma
        : tab_->isChecked() ? TImportContactsText::DelimiterTab : TImportContactsText::DelimiterOther,
        other_->text());
    wizard_.ReadHeader(fileName_->text(), delimiter);
}

void TFormImportContacts::BuildPreview()
{
    HourglassCursor wait;
    // A pending edit of the mapping is taken before the preview is built.
    commitOpenEditor(tvFields_);
    wizard_.BuildPreview();
}

void TFormImportContacts::DoImport()
{
    {
        // The inner block ends the cursor object's life before accept() runs.
        HourglassCursor wait;
        commitOpenEditor(tvData_);
        wizard_.DoImport(MakeContactImportProgress(this));
    }
    // Set before accept(), so a reject() that comes later does not ask. When the import raises,
    // this is not reached: the dialog stays open and cancelling still asks.
    closing_ = true;
    accept();
}

void TFormImportContacts::next()
{
    switch (step()) {
    case 1:
        // Checked again although the button is disabled without a file: next() is public, and the
        // file may have gone since its name was entered.
        if (!QFileInfo(fileName_->text()).isFile())
            return;
        ReadHeader();
        showStep(2);
        break;
    case 2:
        BuildPreview();
        showStep(3);
        break;
    default: DoImport(); break;
    }
}

void TFormImportContacts::back()
{
    // Going back leaves the models alone; next() reads the header or builds the preview anew on
    // the way forward.
    if (step() > 1)
        showStep(step() - 1);
}

bool TFormImportContacts::confirmCancel()
{
    return AskQuestion(QStringLiteral("Cancel Import Contacts Wizard?"), PromptOk | PromptCancel, PromptOk,
                       PromptKind::Confirmation)
           == PromptOk;
}

// Esc, the window's close button and "&Cancel" all come here.
void TFormImportContacts::reject()
{
    // The flag is set before the base call so that a second call while closing does not repeat the
    // question. If the user declines, the base is not called and the dialog stays open.
    if (closing_ || confirmCancel()) {
        closing_ = true;
        QDialog::reject();
    }
}
