/*
 * Shows the main window and returns the event loop's exit code.
 */
#include <QApplication>

#include "FrmMain.h"
#include "MessageBoxPromptService.h"
#include "PromptService.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorn Property Ruror"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vorn Property Ruror 6.0.3"));
    setPromptService(std::make_unique<MessageBoxPromptService>());
    // Declared after app, so it is destroyed first, while the application still exists.
    TFormMain main;
    main.show();
    return app.exec();
}
