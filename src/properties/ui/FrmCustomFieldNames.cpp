#include "FrmCustomFieldNames.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "PromptService.h"
#include "Transaction.h"
#include "VornException.h"

#include <QHash>

namespace {

// Caption and ID, in the order the dialog shows them.
const QList<QPair<QString, QString>>& fields()
{
    static const QList<QPair<QString, QString>> list = [] {
        QList<QPair<QString, QString>> l;
        for (int i = 1; i <= 10; ++i)
            l.append({QStringLiteral("Custom %1:").arg(i), QStringLiteral("customstring%1").arg(i)});
        l.append({QStringLiteral("Custom memo 1:"), QStringLiteral("custommemo1")});
        l.append({QStringLiteral("Custom memo 2:"), QStringLiteral("custommemo2")});
        l.append({QStringLiteral("Custom number 1:"), QStringLiteral("customnumber1")});
        l.append({QStringLiteral("Custom number 2:"), QStringLiteral("customnumber2")});
        l.append({QStringLiteral("Custom date 1:"), QStringLiteral("customdate1")});
        l.append({QStringLiteral("Custom date 2:"), QStringLiteral("customdate2")});
        return l;
    }();
    return list;
}

// Loading and storing go strings, memos, dates, numbers.
QStringList processingOrder()
{
    QStringList ids;
    for (int i = 1; i <= 10; ++i)
        ids << QStringLiteral("customstring%1").arg(i);
    ids << QStringLiteral("custommemo1") << QStringLiteral("custommemo2") << QStringLiteral("customdate1")
        << QStringLiteral("customdate2") << QStringLiteral("customnumber1") << QStringLiteral("customnumber2");
    return ids;
}

} // namespace

TFormCustomFieldNames::TFormCustomFieldNames(TDataMod& dm, QWidget* parent) : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("FormCustomFieldNames"));
    setWindowTitle(QStringLiteral("Custom Field Names"));
    // The fields scroll where the screen is too small to show them all.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBoxFields"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* box = new QWidget(scroll);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    for (const auto& [caption, id] : fields()) {
        auto* e = new QLineEdit(box);
        e->setObjectName(id);
        e->setMaxLength(50);
        e->setMinimumWidth(220);
        form->addRow(caption, e);
        edits_.append({id, e});
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        RunShowingErrors([this] {
            SaveLabels();
            accept();
        });
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    scroll->setWidget(box);
    scroll->setMinimumWidth(box->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    // Opens showing every field, as far as the screen allows.
    resize(scroll->minimumWidth() + layout->contentsMargins().left() + layout->contentsMargins().right(),
           box->sizeHint().height() + layout->spacing() + buttons->sizeHint().height() + layout->contentsMargins().top()
               + layout->contentsMargins().bottom());
    LoadLabels();
}

QLineEdit* TFormCustomFieldNames::edit(const QString& id) const
{
    for (const auto& [key, e] : edits_)
        if (key.compare(id, Qt::CaseInsensitive) == 0)
            return e;
    return nullptr;
}

void TFormCustomFieldNames::LoadLabels()
{
    SqlRows rows;
    try {
        rows = dm_.DatabaseProperties().select(QStringLiteral("SELECT * FROM CustomFields"));
    } catch (const std::exception&) {
        return; // the edits keep what they show
    }
    for (const QString& id : processingOrder()) {
        int found = -1;
        for (int r = 0; r < rows.size() && found < 0; ++r)
            if (rows.value(r, QStringLiteral("ID")).toString().trimmed().compare(id, Qt::CaseInsensitive) == 0)
                found = r;
        if (found < 0) {
            ShowError(QStringLiteral("Internal error: Label \" ") + id + QStringLiteral("\" not found in CustomFields table."));
            continue;
        }
        QString label = rows.value(found, QStringLiteral("Label")).toString();
        if (label.endsWith(QLatin1Char(':')))
            label.chop(1);
        edit(id)->setText(label);
    }
}

void TFormCustomFieldNames::SaveLabels()
{
    // Labels name the fields in the grid, the filters and the column choosers:
    // two fields with one label could not be told apart.
    QHash<QString, QString> taken;   // folded label -> caption of the field that has it
    for (const auto& [caption, id] : fields()) {
        QLineEdit* e = edit(id);
        QString label = e->text().trimmed();
        if (label.endsWith(QLatin1Char(':')))
            label.chop(1);
        if (label.isEmpty())
            continue;
        const QString key = label.toCaseFolded();
        if (const auto it = taken.constFind(key); it != taken.constEnd()) {
            e->setFocus();
            e->selectAll();
            QString first = it.value(), second = caption;
            first.chop(1);
            second.chop(1);
            throw VornException(QStringLiteral("The label \"%1\" is already used by %2. Give %3 another label.")
                                    .arg(label, first, second));
        }
        taken.insert(key, caption);
    }
    // Labels are bound: a quote in one cannot spoil the others.
    Transaction t(dm_.DatabaseProperties());
    for (const QString& id : processingOrder())
        dm_.ExecSQL(QStringLiteral("UPDATE CustomFields SET Label = :Label WHERE LOWER(ID) = :ID"),
                    {{QStringLiteral("Label"), edit(id)->text()}, {QStringLiteral("ID"), id}});
    t.commit();
    if (DataModProperties)
        DataModProperties->ApplyCustomFieldLabels();
}

void ShowCustomFieldNames(QWidget* parent)
{
    if (!DataMod || !DataMod->Connected())
        return;
    TFormCustomFieldNames form(*DataMod, parent);
    form.exec();
}
