/*
 * Lets the user edit the search filter of one web design in a query builder panel and stores it as
 * a pair of files, the builder's definition and the SQL generated from it. The constructor builds
 * the window and then loads the design's filter, falling back to the default one. SQL leaves the
 * panel through FilterSQL, which saving and the debug buttons share, so the SQL shown is made the
 * same way as the SQL stored. OK closes the dialog only when saving succeeded.
 */
#include "FrmEditWebSearchFilter.h"

#include "DtaMod.h"
#include "Globals.h"
#include "HelpContext.h"
#include "HTMLTemplates.h"
#include "PromptService.h"
#include "QueryBuilderPanel.h"
#include "QvFileUtils.h"
#include "StoredQuery.h"
#include "VornException.h"
#include "WebDesign.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kHelpContext = 6610;
}

QString DefaultWebSearchFilterFileName()
{
    return WebPublishingSystemFolder() + QStringLiteral("/Search/websearchfilter.vsf");
}

TFormEditWebSearchFilter::TFormEditWebSearchFilter(WebDesign& design, QWidget* parent)
    : QDialog(parent), design_(design)
{
    setObjectName(QStringLiteral("FormEditWebSearchFilter"));
    setWindowTitle(QStringLiteral("Edit Web Search Filter"));
    setModal(true);
    setMinimumSize(620, 300);
    resize(680, 420);
    auto* root = new QVBoxLayout(this);
    Panel = new QueryBuilderPanel;
    // Set before LoadFilter runs at the end, so the panel has its connection when a definition is
    // loaded. The dialog also opens without a database, but SaveFilter then refuses to save.
    if (DataMod && DataMod->Connected())
        Panel->setConnection(&DataMod->ReadOnlyConnection());
    // The search pages choose their own order.
    Panel->setPropertyIDResultField(true);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(Panel);
    root->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    // Outside debug mode these three buttons stay null, so other code must test them before use.
    if (DebugMode) {
        ButtonShowSQL = new QPushButton(QStringLiteral("SHOW SQL"));
        ButtonSaveFilter = new QPushButton(QStringLiteral("SAVE FILTER"));
        ButtonSaveSQL = new QPushButton(QStringLiteral("SAVE SQL"));
        buttons->addWidget(ButtonShowSQL);
        buttons->addWidget(ButtonSaveFilter);
        buttons->addWidget(ButtonSaveSQL);
        connect(ButtonShowSQL, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { ShowMessage(FilterSQL()); }); });
        connect(ButtonSaveFilter, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { saveTo(true); }); });
        connect(ButtonSaveSQL, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { saveTo(false); }); });
    }
    ButtonReset = new QPushButton(QStringLiteral("Reset"));
    buttons->addWidget(ButtonReset);
    buttons->addStretch();
    ButtonOK = new QPushButton(QStringLiteral("OK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"));
    ButtonHelp = new QPushButton(QStringLiteral("&Help"));
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonHelp);
    root->addLayout(buttons);
    // accept is virtual, so this connection reaches the override below, which saves before it
    // closes.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonReset, &QPushButton::clicked, this, [this] { RunShowingErrors([this] { Reset(); }); });
    connect(ButtonHelp, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    setProperty("helpContext", kHelpContext);

    LoadFilter();
}

void TFormEditWebSearchFilter::LoadFilter()
{
    const QString own = design_.WebSearchFilterFileName;
    // An empty name or a missing file goes to Reset without a message. A file that fails to load
    // is reported first and then falls through to the same call.
    if (!own.isEmpty() && QFileInfo(own).isFile()) {
        try {
            Panel->loadFromFile(own);
            return;
        } catch (const std::exception& e) {
            // A damaged filter is not lost: it stays on disk until OK replaces it.
            ShowError(QStringLiteral("Unable to load web search filter \"") + own + QStringLiteral("\".\r\n\r\n")
                      + QString::fromUtf8(e.what()));
        }
    }
    Reset();
}

bool TFormEditWebSearchFilter::Reset()
{
    const QString file = DefaultWebSearchFilterFileName();
    if (!QFileInfo(file).isFile()) {
        ShowError(QStringLiteral("Unable to find default websearchfilter file \"") + file + QStringLiteral("\"."));
        return false;
    }
    // False stands only for a missing file; a failed load raises an exception, which the Reset
    // button passes to RunShowingErrors.
    Panel->loadFromFile(file);
    return true;
}

QString TFormEditWebSearchFilter::FilterSQL()
{
    if (!Panel->propertyIDOnly())
        Panel->setPropertyIDResultField(true);
    const QString sql = Panel->generateSQL();
    if (DataMod && DataMod->Connected()) {
        DbConnection& db = DataMod->ReadOnlyConnection();
        // Only valid SQL with the wrong columns raises here. Invalid SQL is returned as it is, so
        // SHOW SQL can still display it, and SaveFilter makes its own validity check.
        if (db.isValidSql(sql) && !IsPropertyIDOnlyQuery(db, sql))
            throw EInternalError(QStringLiteral("Internal error in TFormEditWebSearchFilter: ") + kNotPropertyIDOnly
                                 + QStringLiteral("\r\nResult set:\r\n") + db.resultColumns(sql).join(QStringLiteral("\r\n")));
    }
    return sql;
}

bool TFormEditWebSearchFilter::SaveFilter()
{
    const QString sql = FilterSQL();
    // Without a connection the SQL cannot be checked, so it counts as not storable. The test comes
    // before the first write, so a rejected filter leaves both files as they were.
    if (!DataMod || !DataMod->Connected() || !DataMod->IsValidSQL(sql)) {
        ShowError(QStringLiteral("Unable to add save filter.\r\n\r\nFilter SQL:\r\n") + sql);
        return false;
    }
    SaveQueryDefinitionFile(design_.WebSearchFilterFileName, Panel->definitionText());
    SaveTextFile(design_.WebSearchSQLFileName, sql, true);
    return true;
}

void TFormEditWebSearchFilter::accept()
{
    // Stays false both when SaveFilter returns false and when it raises, so the dialog remains
    // open with the user's edits.
    bool saved = false;
    RunShowingErrors([&] { saved = SaveFilter(); });
    if (saved)
        QDialog::accept();
}

void TFormEditWebSearchFilter::saveTo(bool definition)
{
    const QString file = QFileDialog::getSaveFileName(this, definition ? QStringLiteral("Save Filter") : QStringLiteral("Save SQL"),
                                                      QString(), definition ? QStringLiteral("Vorn filter files (*.vsf)")
                                                                            : QStringLiteral("Text files (*.txt)"));
    // Saving a copy stores the filter in the design first; cancelling the file dialog stops before
    // either is written.
    if (file.isEmpty() || !SaveFilter())
        return;
    const QString sql = FilterSQL();
    if (!DataMod || !IsPropertyIDOnlyQuery(DataMod->ReadOnlyConnection(), sql)) {
        ShowError((definition ? QStringLiteral("ButtonSaveFilterClick: ") : QStringLiteral("ButtonSaveSQLClick: "))
                  + kNotPropertyIDOnly + QStringLiteral("\r\n") + sql);
        return;
    }
    if (definition)
        SaveQueryDefinitionFile(file, Panel->definitionText());
    else
        SaveTextFile(file, sql, true);
}
