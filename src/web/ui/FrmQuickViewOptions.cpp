/*
 * Edits one global setting, QuickViewDesignFile, in a modeless window and opens the web design
 * editor on the file it names. Typed and browsed paths both end in the line edit, whose change
 * handler writes the setting at once, so closing has nothing left to commit. FillControls carries
 * the value the other way, from setting to field, with updating_ keeping the handler quiet.
 * ShowQuickViewOptions reuses the open window through the guarded pointer or builds a new one.
 */
#include "FrmQuickViewOptions.h"

#include "FrmWebPublishOptions.h"
#include "WebEditorFiles.h"

#include "Globals.h"
#include "PromptService.h"
#include "QvFormUtils.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

QPointer<TFormQuickViewOptions> FormQuickViewOptions;

TFormQuickViewOptions::TFormQuickViewOptions(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormQuickViewOptions"));
    setWindowTitle(QStringLiteral("Quick View Options"));
    setWindowFlag(Qt::Window);

    GroupOptions = new QGroupBox(QStringLiteral("Options"));
    auto* grid = new QGridLayout(GroupOptions);
    cxButtonEditQuickViewDesignFile = new QLineEdit;
    cxButtonEditQuickViewDesignFile->setObjectName(QStringLiteral("cxButtonEditQuickViewDesignFile"));
    ButtonBrowseDesignFile = new QToolButton;
    ButtonBrowseDesignFile->setText(QStringLiteral("..."));
    auto* label = new QLabel(QStringLiteral("Web Design File:"));
    label->setBuddy(cxButtonEditQuickViewDesignFile);
    auto* field = new QHBoxLayout;
    field->setSpacing(2);
    field->addWidget(cxButtonEditQuickViewDesignFile, 1);
    field->addWidget(ButtonBrowseDesignFile);
    ButtonEditWebDesign = new QPushButton(QStringLiteral("Edit Quick View Design..."));
    grid->addWidget(label, 0, 0);
    grid->addLayout(field, 1, 0);
    grid->addWidget(ButtonEditWebDesign, 2, 0, Qt::AlignRight);

    ButtonOK = new QPushButton(QStringLiteral("Close"));
    ButtonOK->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ButtonOK);
    auto* root = new QVBoxLayout(this);
    root->addWidget(GroupOptions);
    root->addStretch();
    root->addLayout(bottom);
    setMinimumWidth(360);
    resize(480, sizeHint().height());

    connect(ButtonBrowseDesignFile, &QToolButton::clicked, this, [this] { RunShowingErrors([this] { BrowseDesignFile(); }); });
    connect(cxButtonEditQuickViewDesignFile, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!updating_)
            QuickViewDesignFile = text;
    });
    // A shipped design is edited as the user's own copy of it, which the setting names from then on.
    connect(ButtonEditWebDesign, &QPushButton::clicked, this, [this] {
        RunShowingErrors([this] {
            // The copy is adopted before the editor opens, so the editor is given the path of the
            // copy. The field is refilled only when the call reports a change; without that it
            // would go on showing the old path.
            if (AdoptShippedWebFile(QuickViewDesignFile, UserWebDesignsFolder()))
                FillControls();
            EditWebDesignFile(parentWidget(), QuickViewDesignFile, true);
        });
    });
    connect(ButtonOK, &QPushButton::clicked, this, &QWidget::close);
    // Escape closes, as in any small options window (the close checks still run).
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    FillControls();
}

void TFormQuickViewOptions::FillControls()
{
    // setText emits textChanged before it returns, so the flag covers it and the handler does not
    // write the setting back.
    updating_ = true;
    cxButtonEditQuickViewDesignFile->setText(QuickViewDesignFile);
    // Puts the start of a long path in view instead of its end.
    cxButtonEditQuickViewDesignFile->setCursorPosition(0);
    updating_ = false;
}

void TFormQuickViewOptions::BrowseDesignFile()
{
    const QString file = ChooseWebOptionsFile(this, cxButtonEditQuickViewDesignFile->text(), WebDesignsFolder,
                                              QStringLiteral("Vorn Web Design files (*.vwd);;All files (*)"),
                                              QStringLiteral("vwd"));
    // An empty result leaves the field and the setting as they were. Otherwise the handler on the
    // field stores the new path.
    if (!file.isEmpty())
        cxButtonEditQuickViewDesignFile->setText(file);
}

void TFormQuickViewOptions::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The saved position is applied on the first show only; a later show leaves the window where
    // the user put it.
    if (!shown_) {
        shown_ = true;
        RestoreFormPosition(this, QStringLiteral("Forms"), false);
    }
}

void TFormQuickViewOptions::closeEvent(QCloseEvent* event)
{
    SaveFormPosition(this, QStringLiteral("Forms"), false);
    event->accept();
}

TFormQuickViewOptions* ShowQuickViewOptions(QWidget* parent)
{
    // Closing deletes the window, which sets the QPointer to null, so the next call builds a new
    // window that reads the setting again.
    if (!FormQuickViewOptions) {
        FormQuickViewOptions = new TFormQuickViewOptions(parent);
        FormQuickViewOptions->setAttribute(Qt::WA_DeleteOnClose);
    }
    FormQuickViewOptions->show();
    FormQuickViewOptions->raise();
    FormQuickViewOptions->activateWindow();
    return FormQuickViewOptions;
}
