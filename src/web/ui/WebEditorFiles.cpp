#include "WebEditorFiles.h"

#include "PromptService.h"

#include <QFileDialog>
#include <QFileInfo>

bool AskSaveFileChanges(const QString& fileName, const std::function<bool()>& save)
{
    const PromptButton answer = AskQuestion(QStringLiteral("Save changes to \"") + fileName + QStringLiteral("\"?"),
                                            PromptYes | PromptNo | PromptCancel, PromptYes);
    if (answer == PromptYes)
        return save();
    return answer == PromptNo;
}

bool ConfirmOverwriteFile(const QString& fileName)
{
    return !QFileInfo::exists(fileName)
           || AskQuestion(QStringLiteral("File \"") + fileName + QStringLiteral("\" already exists. Do you want to overwrite this file?"),
                          PromptOk | PromptCancel, PromptCancel, PromptKind::Warning)
                  == PromptOk;
}

QString AskSaveAsFileName(QWidget* parent, const QString& start, const QString& filter, const QString& suffix)
{
    const QString file = QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), start, filter, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (file.isEmpty() || !QFileInfo(file).suffix().isEmpty())
        return file;
    return file + QLatin1Char('.') + suffix;
}
