/*
 * Shows a live text list of the open datasets found under a set of data modules. The modules come
 * from a replaceable function, the lines are built from each module's child datasets, and a
 * one-second timer started on show rebuilds the text. A global holds the current window: the
 * constructor sets it and the destructor clears it. Closing deletes the window, so the next
 * opening builds a new one.
 */
#include "FrmDebugQueries.h"

#include "Dataset.h"
#include "DtaMod.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

TFormDebugQueries* FormDebugQueries = nullptr;

std::function<QList<QObject*>()>& debugQueriesDataModules()
{
    // Built on the first call and returned by reference, so assigning to the result changes the
    // modules used by later refreshes. DataMod is read at each call, so a module created or
    // cleared later is noticed.
    static std::function<QList<QObject*>()> modules = [] {
        QList<QObject*> list;
        if (DataMod)
            list << DataMod;
        return list;
    };
    return modules;
}

TFormDebugQueries::TFormDebugQueries(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FormDebugQueries"));
    setWindowTitle(QStringLiteral("Debug Queries"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(420, 480);
    setMinimumSize(240, 160);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo1"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo, 1);
    LabelActiveDatasets = new QLabel(this);
    LabelActiveDatasets->setObjectName(QStringLiteral("LabelActiveDatasets"));
    LabelActiveDatasets->setContentsMargins(8, 4, 8, 6);
    layout->addWidget(LabelActiveDatasets);
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TFormDebugQueries::RefreshList);
    FormDebugQueries = this;
}

TFormDebugQueries::~TFormDebugQueries()
{
    // A newer window may have replaced this one in the global; its pointer must then stay.
    if (FormDebugQueries == this)
        FormDebugQueries = nullptr;
}

QStringList TFormDebugQueries::OpenDatasetLines()
{
    QStringList lines;
    const auto& modules = debugQueriesDataModules();
    if (!modules)
        return lines;
    for (QObject* module : modules()) {
        if (!module)
            continue;
        for (Dataset* ds : module->findChildren<Dataset*>()) {
            QString state;
            switch (ds->state()) {
            // This continues the dataset loop, so a closed dataset gives no line and is not
            // counted.
            case Dataset::Inactive: continue;
            case Dataset::Browse: state = QStringLiteral(", Browse"); break;
            case Dataset::Edit: state = QStringLiteral(", Edit"); break;
            case Dataset::Insert: state = QStringLiteral(", Insert"); break;
            }
            lines << ds->objectName() + (ds->isLive() ? QStringLiteral(", Live") : QStringLiteral(", Canned")) + state;
        }
    }
    lines.sort();
    return lines;
}

void TFormDebugQueries::RefreshList()
{
    const QStringList lines = OpenDatasetLines();
    const QString text = lines.join(QLatin1Char('\n'));
    // Setting the text resets the cursor and scroll position, so an unchanged list is left alone.
    if (Memo->toPlainText() != text)
        Memo->setPlainText(text);
    LabelActiveDatasets->setText(QStringLiteral("Active datasets: ") + QString::number(lines.size()));
}

void TFormDebugQueries::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    RefreshList();
    // The first timeout comes a second after this, hence the refresh before it.
    Timer->start();
}

void ShowDebugQueries(QWidget* parent)
{
    // The constructor stores the new window in FormDebugQueries, so the result of new is not
    // needed here.
    if (!FormDebugQueries)
        new TFormDebugQueries(parent);
    FormDebugQueries->show();
    FormDebugQueries->raise();
    FormDebugQueries->activateWindow();
}
