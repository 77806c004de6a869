#include "ContactImportWindows.h"

#include "FrmProgress.h"
#include "QvFormUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>

namespace {

class ImportProgressWindow : public ContactImportProgress {
public:
    explicit ImportProgressWindow(QWidget* parent)
    {
        DisableAllForms();
        // Made after the others were disabled, so it stays usable.
        dialog_ = new TFormProgress(parent);
    }
    ~ImportProgressWindow() override
    {
        delete dialog_.data();
        EnableAllForms();
    }
    void show(const QString& caption, const QString& text, int position) override
    {
        if (!dialog_)
            return;
        dialog_->setWindowTitle(caption);
        dialog_->SetTitle(text);
        dialog_->SetPosition(position);
        dialog_->show();
        QCoreApplication::processEvents();
    }
    void setText(const QString& text) override
    {
        // One text per contact would repaint the window many thousand times a second.
        if (dialog_ && (!sinceText_.isValid() || sinceText_.elapsed() >= 50)) {
            dialog_->SetTitle(text);
            sinceText_.start();
        }
    }
    void setPosition(int position) override
    {
        if (dialog_)
            dialog_->SetPosition(position);
    }
    bool cancelled() override
    {
        // Asked for every contact: the window is kept alive a few times a second.
        if (!sinceEvents_.isValid() || sinceEvents_.elapsed() >= 50) {
            QCoreApplication::processEvents();
            sinceEvents_.start();
        }
        return dialog_ && dialog_->Cancelled;
    }

private:
    QPointer<TFormProgress> dialog_;
    QElapsedTimer sinceEvents_;
    QElapsedTimer sinceText_;
};

} // namespace

ContactImportProgressFactory MakeContactImportProgress(QWidget* parent)
{
    QPointer<QWidget> owner(parent);
    return [owner]() -> std::unique_ptr<ContactImportProgress> { return std::make_unique<ImportProgressWindow>(owner.data()); };
}
