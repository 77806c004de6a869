#include "MessageBoxPromptService.h"

#include "FrmSplash.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace {
const std::pair<PromptButton, QMessageBox::StandardButton> kButtons[] = {
    {PromptOk, QMessageBox::Ok},       {PromptCancel, QMessageBox::Cancel},     {PromptYes, QMessageBox::Yes},
    {PromptNo, QMessageBox::No},       {PromptAbort, QMessageBox::Abort},       {PromptRetry, QMessageBox::Retry},
    {PromptIgnore, QMessageBox::Ignore}, {PromptAll, QMessageBox::YesToAll},    {PromptNoToAll, QMessageBox::NoToAll},
    {PromptYesToAll, QMessageBox::YesToAll}, {PromptClose, QMessageBox::Close},
};
// The splash stays on top of every window: a question asked during start-up
// (the password, an error) would open under it and the program would look
// hung. The splash steps aside while the question is open.
class SplashAside {
public:
    SplashAside()
    {
        if (FormSplash && FormSplash->isVisible()) {
            splash_ = FormSplash;
            splash_->hide();
        }
    }
    ~SplashAside()
    {
        if (splash_) {
            splash_->show();
            splash_->repaint();
        }
    }
    SplashAside(const SplashAside&) = delete;
    SplashAside& operator=(const SplashAside&) = delete;

private:
    QPointer<TFormSplash> splash_;
};
// A progress window of long work stays on top of the program's windows; a
// question or error shown meanwhile would open behind it. The box is owned by
// that window (so the window manager keeps it above) and stays on top itself.
QWidget* stayOnTopOwner()
{
    QWidget* owner = nullptr;
    QWidget* active = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == FormSplash || !(w->windowFlags() & Qt::WindowStaysOnTopHint))
            continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::ToolTip || type == Qt::Popup || type == Qt::SplashScreen)
            continue;
        if (w == active)
            return w;
        owner = w;
    }
    return owner;
}

QWidget* promptOwner(bool* stayOnTop)
{
    QWidget* above = stayOnTopOwner();
    *stayOnTop = above != nullptr;
    if (!above)
        return QApplication::activeWindow();
    // A window opened from the progress window (the check and repair's own
    // progress) is the one the user looks at.
    QWidget* active = QApplication::activeWindow();
    for (QWidget* w = active; w; w = w->parentWidget())
        if (w == above)
            return active;
    return above;
}
} // namespace

QWidget* PromptOwnerWindow()
{
    bool stayOnTop = false;
    return promptOwner(&stayOnTop);
}

int InputDialogWidth(const QWidget& dialog, const QString& title)
{
    // The window manager cuts a title wider than the window: room for the
    // title in a bold face and the title bar's buttons, within the screen.
    QFont bold = dialog.font();
    bold.setBold(true);
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(title) + 3 * QFontMetrics(bold).height() + 60;
    int width = std::max({titleWidth, dialog.minimumSizeHint().width(), 300});
    if (const QScreen* screen = dialog.screen())
        width = std::min(width, screen->availableGeometry().width() - 20);
    return width;
}

bool ShowsYesAndNo(const PromptRequest& request)
{
    return request.buttons == (PromptOk | PromptCancel) && request.text.contains(QLatin1Char('?'));
}

PromptAnswer MessageBoxPromptService::ask(const PromptRequest& request)
{
    SplashAside aside;
    bool stayOnTop = false;
    QMessageBox box(promptOwner(&stayOnTop));
    if (stayOnTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    switch (request.kind) {
    case PromptKind::Information: box.setIcon(QMessageBox::Information); break;
    case PromptKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case PromptKind::Error: box.setIcon(QMessageBox::Critical); break;
    case PromptKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    }
    box.setWindowTitle(request.caption.isEmpty() ? QApplication::applicationDisplayName() : request.caption);
    box.setText(request.text);
    QMessageBox::StandardButtons buttons;
    for (const auto& [ours, theirs] : kButtons)
        if (request.buttons & ours)
            buttons |= theirs;
    box.setStandardButtons(buttons ? buttons : QMessageBox::Ok);
    for (const auto& [ours, theirs] : kButtons)
        if (request.defaultButton == ours)
            box.setDefaultButton(theirs);
    if (ShowsYesAndNo(request)) {
        box.button(QMessageBox::Ok)->setText(QStringLiteral("&Yes"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("&No"));
    }
    QCheckBox* dontAsk = nullptr;
    if (request.offerDontAskAgain) {
        dontAsk = new QCheckBox(request.dontAskAgainText.isEmpty() ? QStringLiteral("Don't ask again.")
                                                                   : request.dontAskAgainText);
        dontAsk->setChecked(request.dontAskAgainChecked);
        box.setCheckBox(dontAsk);
    }
    const auto result = static_cast<QMessageBox::StandardButton>(box.exec());
    PromptAnswer answer;
    answer.button = PromptCancel;
    for (const auto& [ours, theirs] : kButtons)
        if (result == theirs && (request.buttons & ours)) {
            answer.button = ours;
            break;
        }
    if (request.buttons == PromptOk)
        answer.button = PromptOk;
    answer.dontAskAgain = dontAsk && dontAsk->isChecked();
    return answer;
}

bool MessageBoxPromptService::askText(const TextRequest& request, QString& text)
{
    SplashAside aside;
    QInputDialog dialog(PromptOwnerWindow());
    const QString title = request.caption.isEmpty() ? QApplication::applicationDisplayName() : request.caption;
    dialog.setWindowTitle(title);
    dialog.setLabelText(request.prompt);
    dialog.setTextEchoMode(request.password ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(request.initialText);
    // The dialog's layout sets its size from its parts: widen the text box.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMinimumWidth(InputDialogWidth(dialog, title) - 24);
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (ok)
        text = dialog.textValue();
    return ok;
}
