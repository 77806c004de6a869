/*
 * Lets the user choose the delimiters for a text export of a table view, asks for a file and
 * writes the displayed rows to it. accept drives the export: it reads the delimiters, calls
 * chooseFile, looks up the view and hands it to WriteGridText. The properties grid writes itself,
 * while another view is first copied into a plain GridExportTable. ExportContacts has to be set
 * before OK is pressed, because accept uses it to decide which view to look up.
 */
#include "FrmExportGridToText.h"

#include "FrmPropertiesGridView.h"
#include "PromptService.h"
#include "VornException.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

// The hooks live in a function-local static, built on the first call, so a higher layer can
// install its hook whatever the order in which other globals are constructed.
GridExportHooks& gridExportHooks()
{
    static GridExportHooks hooks;
    return hooks;
}

// A null view, or one without a model, gives an empty table instead of an error.
GridExportTable GridExportTableOfView(const QTableView* view)
{
    GridExportTable t;
    const QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return t;
    const QHeaderView* header = view->horizontalHeader();
    QList<int> sections;
    // Walks the header by visual position, so the export follows columns the user has moved: with
    // three columns and the last one dragged to the front, sections becomes 2, 0, 1. Cells are
    // later read through the same list, which keeps them under their captions when hidden columns
    // are skipped.
    for (int v = 0; v < header->count(); ++v) {
        const int s = header->logicalIndex(v);
        if (header->isSectionHidden(s))
            continue;
        sections << s;
        const QVariant field = model->headerData(s, Qt::Horizontal, Qt::UserRole);
        const QString caption = model->headerData(s, Qt::Horizontal, Qt::DisplayRole).toString();
        t.fields << (field.isValid() ? field.toString() : caption);
        t.captions << caption;
    }
    for (int r = 0; r < model->rowCount(); ++r) {
        // Group rows (rows with children) are left out.
        if (model->hasChildren(model->index(r, 0)))
            continue;
        QStringList row;
        for (int s : sections)
            row << model->index(r, s).data(Qt::DisplayRole).toString();
        t.rows << row;
    }
    return t;
}

TFormExportGridToText::TFormExportGridToText(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormExportGridToText"));
    setWindowTitle(QStringLiteral("Export Properties Grid To Text File"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* outer = new QVBoxLayout(this);

    auto* fieldGroup = new QGroupBox(QStringLiteral("Field delimiter"), this);
    auto* fg = new QGridLayout(fieldGroup);
    RadioComma = new QRadioButton(QStringLiteral("&Comma"), fieldGroup);
    RadioTab = new QRadioButton(QStringLiteral("&Tab"), fieldGroup);
    RadioOther = new QRadioButton(QStringLiteral("&Other:"), fieldGroup);
    EditFieldDelimiter = new QLineEdit(fieldGroup);
    EditFieldDelimiter->setObjectName(QStringLiteral("EditFieldDelimiter"));
    EditFieldDelimiter->setMaximumWidth(60);
    RadioComma->setChecked(true);
    fg->addWidget(RadioComma, 0, 0);
    fg->addWidget(RadioTab, 1, 0);
    fg->addWidget(RadioOther, 2, 0);
    fg->addWidget(EditFieldDelimiter, 2, 1);
    fg->setColumnStretch(2, 1);
    outer->addWidget(fieldGroup);

    auto* textGroup = new QGroupBox(QStringLiteral("Text delimiter"), this);
    auto* tg = new QHBoxLayout(textGroup);
    CheckTextDelimiter = new QCheckBox(QStringLiteral("Te&xt Delimiter:"), textGroup);
    CheckTextDelimiter->setChecked(true);
    EditTextDelimiter = new QLineEdit(QStringLiteral("\""), textGroup);
    EditTextDelimiter->setObjectName(QStringLiteral("EditTextDelimiter"));
    EditTextDelimiter->setMaxLength(1);
    EditTextDelimiter->setMaximumWidth(60);
    tg->addWidget(CheckTextDelimiter);
    tg->addWidget(EditTextDelimiter);
    tg->addStretch(1);
    outer->addWidget(textGroup);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormExportGridToText::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Choosing another radio button toggles two of them, so updateEnabled may run twice for one
    // click; it works from the current states and can be repeated freely.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(RadioComma), static_cast<QAbstractButton*>(RadioTab),
                               static_cast<QAbstractButton*>(RadioOther), static_cast<QAbstractButton*>(CheckTextDelimiter)})
        connect(b, &QAbstractButton::toggled, this, &TFormExportGridToText::updateEnabled);
    updateEnabled();

    // The default chooser returns an empty string on Cancel, which accept takes as "write
    // nothing". The suffix txt is added by Qt when the typed name has none.
    chooseFile = [](QWidget* parent) {
        QFileDialog dialog(parent, QString(), QString(), QStringLiteral("Text file (*.txt)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.selectFile(QStringLiteral("Unnamed"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
}

void TFormExportGridToText::updateEnabled()
{
    EditFieldDelimiter->setEnabled(RadioOther->isChecked());
    EditTextDelimiter->setEnabled(CheckTextDelimiter->isChecked());
}

// The comma and tab buttons are tested first, so what remains is "Other:". Its text is returned
// whole and may be longer than one character.
QString TFormExportGridToText::fieldDelimiter() const
{
    if (RadioComma->isChecked())
        return QStringLiteral(",");
    if (RadioTab->isChecked())
        return QStringLiteral("\t");
    if (EditFieldDelimiter->text().isEmpty())
        throw VornException(QStringLiteral("Cannot export data. No delimeter specified."));
    return EditFieldDelimiter->text();
}

// An unticked box gives an empty delimiter, whatever the edit still holds.
QString TFormExportGridToText::textDelimiter() const
{
    return CheckTextDelimiter->isChecked() ? EditTextDelimiter->text() : QString();
}

// The properties grid is recognised by comparing pointers with the open grid form; the null test
// comes first because that form may not exist.
void TFormExportGridToText::WriteGridText(const QTableView* View, const QString& FileName, const QString& TextDelimiter,
                                          const QString& FieldDelimiter)
{
    if (FormPropertiesGridView && View == FormPropertiesGridView->tvProperties)
        FormPropertiesGridView->writeGridText(FileName, TextDelimiter, FieldDelimiter);
    else
        WriteGridTextFile(GridExportTableOfView(View), FileName, TextDelimiter, FieldDelimiter);
}

// The delimiters are read before a file is asked for, so a missing one is reported while the
// dialog can still be corrected. Once past that point the dialog closes, whether the file choice
// was cancelled, the export failed or it succeeded.
void TFormExportGridToText::accept()
{
    QString FD, TD;
    try {
        FD = fieldDelimiter();
        TD = textDelimiter();
    } catch (const VornException& e) {
        ShowError(e.message());
        return;   // the dialog stays open
    }
    const QString file = chooseFile ? chooseFile(this) : QString();
    if (!file.isEmpty()) {
        try {
            const QTableView* view = nullptr;
            // The contacts hook receives this dialog as the owner of a window it may have to open.
            // A view that is still null afterwards becomes the "not open" message through the
            // catch below.
            if (!ExportContacts)
                view = FormPropertiesGridView ? FormPropertiesGridView->tvProperties : nullptr;
            else if (gridExportHooks().contactsGrid)
                view = gridExportHooks().contactsGrid(this);
            if (!view)
                throw VornException(QStringLiteral("Cannot export data. The grid is not open."));
            WriteGridText(view, file, TD, FD);
        } catch (const VornException& e) {
            ShowError(e.message());
        } catch (const std::exception& e) {
            ShowError(QString::fromUtf8(e.what()));
        }
    }
    QDialog::accept();
}
