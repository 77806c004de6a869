/*
 * Fills the module's progress hooks with functions that drive one of two windows. The hooks share
 * a single Windows object, which lives as long as any of them does. show creates the window, the
 * setters and cancelPressed act on whichever exists, and close frees it; without a window they do
 * nothing and cancelPressed is false.
 */
#include "EnquiryMatchProgress.h"

#include "DtaModuleEnquiries.h"
#include "FrmProgress.h"
#include "FrmProgressDouble.h"

#include <QPointer>
#include <memory>

namespace {

struct Windows {
    QPointer<QWidget> parent;
    std::unique_ptr<TFormProgress> single;
    std::unique_ptr<TFormProgressDouble> batch;
};

} // namespace

void InstallEnquiryMatchProgress(TDataModuleEnquiries& module, QWidget* parent)
{
    auto w = std::make_shared<Windows>();
    w->parent = parent;
    EnquiryMatchProgress& p = module.progress;
    p.show = [w](bool batch, const QString& caption, const QString& text) {
        // Dropping both first keeps at most one window alive, and the new one starts without an
        // earlier run's Cancelled.
        w->single.reset();
        w->batch.reset();
        if (batch) {
            w->batch = std::make_unique<TFormProgressDouble>(w->parent);
            w->batch->setWindowTitle(caption);
            w->batch->SetTotalPosition(0);
            w->batch->show();
        } else {
            w->single = std::make_unique<TFormProgress>(w->parent);
            w->single->setWindowTitle(caption);
            w->single->SetTitle(text);
            w->single->SetPosition(0);
            w->single->show();
        }
    };
    // The position within one enquiry: the only bar of the single window, but the lower-level bar
    // of the batch window, whose total moves through setTotal.
    p.setPosition = [w](int position) {
        if (w->single)
            w->single->SetPosition(position);
        if (w->batch)
            w->batch->SetSubPosition(position);
    };
    p.setTotal = [w](const QString& text, int position) {
        if (w->batch)
            w->batch->BeginTotalStep(text, position);
    };
    p.setSubText = [w](const QString& text) {
        if (w->batch)
            w->batch->SetSubText(text);
    };
    p.cancelPressed = [w] { return (w->single && w->single->Cancelled) || (w->batch && w->batch->Cancelled); };
    p.close = [w] {
        w->single.reset();
        w->batch.reset();
    };
}
