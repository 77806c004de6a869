#include "FrmCustomFieldNames.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DbError.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "PromptService.h"
#include "RecordConflict.h"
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

QHash<QString, QString> TFormCustomFieldNames::storedLabels() const
{
    QHash<QString, QString> labels;
    const SqlRows rows = dm_.DatabaseProperties().select(QStringLiteral("SELECT ID, Label FROM CustomFields"));
    for (int r = 0; r < rows.size(); ++r)
        labels.insert(rows.value(r, QStringLiteral("ID")).toString().trimmed().toLower(), rows.value(r, QStringLiteral("Label")).toString());
    return labels;
}

void TFormCustomFieldNames::showLabel(const QString& id, const QString& stored)
{
    QString label = stored;
    if (label.endsWith(QLatin1Char(':')))
        label.chop(1);
    edit(id)->setText(label);
    loaded_.insert(id, stored);
    shown_.insert(id, label);
}

void TFormCustomFieldNames::LoadLabels()
{
    QHash<QString, QString> labels;
    try {
        labels = storedLabels();
    } catch (const std::exception&) {
        return; // the edits keep what they show
    }
    for (const QString& id : processingOrder()) {
        if (!labels.contains(id)) {
            ShowError(QStringLiteral("Internal error: Label \" ") + id + QStringLiteral("\" not found in CustomFields table."));
            continue;
        }
        showLabel(id, labels.value(id));
    }
}

void TFormCustomFieldNames::SaveLabels()
{
    // Only the labels this user changed are written, each over the label it
    // was read with: another copy may have saved labels since.
    QStringList changed;
    for (const QString& id : processingOrder())
        if (loaded_.contains(id) && edit(id)->text() != shown_.value(id))
            changed << id;
    QHash<QString, QString> stored;
    QStringList conflicts;
    {
        Transaction t(dm_.DatabaseProperties());
        stored = storedLabels();
        for (const QString& id : changed)
            if (stored.value(id) != loaded_.value(id))
                conflicts << id;
        if (conflicts.isEmpty()) {
            // What the window shows goes back where the label is still as read (a
            // trailing colon is dropped as before); a label only the other copy
            // changed stays as it saved it.
            QStringList written;
            for (const QString& id : processingOrder())
                if (loaded_.contains(id) && stored.value(id) == loaded_.value(id) && edit(id)->text() != stored.value(id))
                    written << id;
            writeLabels(written, stored);
            t.commit();
            changed = written;
        }
    }
    if (!conflicts.isEmpty()) {
        // The other copy's labels are shown in place of this user's; the rest of the edits stay.
        for (const QString& id : conflicts)
            showLabel(id, stored.value(id));
        ShowWarning(RecordChangedByAnotherUser());
        throw EAbort();
    }
    for (const QString& id : changed) {
        loaded_.insert(id, edit(id)->text());
        shown_.insert(id, edit(id)->text());
    }
    if (DataModProperties)
        DataModProperties->ApplyCustomFieldLabels();
}

void TFormCustomFieldNames::writeLabels(const QStringList& written, const QHash<QString, QString>& stored)
{
    // Labels name the fields in the grid, the filters and the column choosers:
    // two fields with one label could not be told apart.
    QHash<QString, QString> taken;   // folded label -> caption of the field that has it
    for (const auto& [caption, id] : fields()) {
        QLineEdit* e = edit(id);
        QString label = (written.contains(id) ? e->text() : stored.value(id)).trimmed();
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
    for (const QString& id : written)
        dm_.ExecSQL(QStringLiteral("UPDATE CustomFields SET Label = :Label WHERE LOWER(ID) = :ID"),
                    {{QStringLiteral("Label"), edit(id)->text()}, {QStringLiteral("ID"), id}});
}

void ShowCustomFieldNames(QWidget* parent)
{
    if (!DataMod || !DataMod->Connected())
        return;
    TFormCustomFieldNames form(*DataMod, parent);
    form.exec();
}
