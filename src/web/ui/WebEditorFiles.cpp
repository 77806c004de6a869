#include "WebEditorFiles.h"

#include "FrmWebPublishOptions.h"

#include "DtaMod.h"
#include "Globals.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "QvUtils.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <unistd.h>

namespace {

QString userWebFolder(const QString& sub)
{
    QString root = DataMod && !DataMod->dataLocation().isEmpty() ? DataMod->dataLocation() : VornDataPath;
    if (root.isEmpty())
        root = CommonAppDataFolder;
    return QDir::cleanPath(root + QStringLiteral("/Web/") + sub);
}

// What the user may not do there, said; empty when nothing stands in the way
// that can be told before trying. A file the program was installed with is
// refused whatever its permissions say (root, or an install left writable).
QString refusal(const QString& fileName)
{
    const QString real = QFileInfo(fileName).canonicalFilePath();
    if (IsShippedWebFile(fileName) || (!real.isEmpty() && IsShippedWebFile(real)))
        return QStringLiteral("Unable to save \"%1\". It was installed with the program and may not be changed.")
            .arg(fileName);
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QFileInfo(folder).isDir() || ::access(QFile::encodeName(folder).constData(), W_OK) == 0)
        return QString();
    return QStringLiteral("Unable to save \"%1\". You may not change files in the folder \"%2\".")
        .arg(fileName, QDir::toNativeSeparators(folder));
}

bool folderWritable(const QString& fileName)
{
    return refusal(fileName).isEmpty();
}

} // namespace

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

QString UserWebDesignsFolder()
{
    return userWebFolder(QStringLiteral("Designs"));
}

QString UserWebCategoriesFolder()
{
    return userWebFolder(QStringLiteral("Categories"));
}

bool IsShippedWebFile(const QString& fileName)
{
    return IsUnderInstallationFolder(fileName);
}

bool AdoptShippedWebFile(QString& setting, const QString& folder)
{
    if (setting.isEmpty() || !QFileInfo(setting).isFile() || !IsShippedWebFile(setting))
        return false;
    const QString target = QDir::cleanPath(folder + QLatin1Char('/') + QFileInfo(setting).fileName());
    if (target == QDir::cleanPath(QFileInfo(setting).absoluteFilePath()) || IsShippedWebFile(target))
        return false;
    if (!QFileInfo(target).isFile()) {
        try {
            CopyFileReplacing(setting, target);
        } catch (const std::exception&) {
            return false;   // the shipped file stays named; saving it then offers Save As
        }
        // The shipped file may be read-only; the copy is the user's to change.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::ReadOwner | QFile::WriteOwner);
    }
    setting = target;
    return true;
}

const QString WebEditorFile::Unnamed = QStringLiteral("unnamed");

WebEditorFile::WebEditorFile(QWidget* window, QString& fileName, QString filter, QString suffix)
    : window_(window), fileName_(fileName), filter_(std::move(filter)), suffix_(std::move(suffix))
{
}

bool WebEditorFile::AskSaveChanges()
{
    if (!modified())
        return true;
    return AskSaveFileChanges(fileName_, [this] { return Save(); });
}

bool WebEditorFile::Save()
{
    if (isUnnamed() || !QFileInfo(fileName_).isFile())
        return SaveAs();
    if (!modified())
        return true;
    const QString before = fileName_;
    if (!writeTo(fileName_))
        return false;
    // Saved under another name instead, that save has done the rest.
    if (fileName_ == before && saved)
        saved();
    return true;
}

bool WebEditorFile::SaveAs()
{
    const QFileInfo current(fileName_);
    const QString name = isUnnamed() ? Unnamed + QLatin1Char('.') + suffix_ : current.fileName();
    // A file of a folder the user may not change is proposed in the user's own.
    const QString start = !isUnnamed() && current.isFile() && folderWritable(fileName_)
                              ? fileName_
                              : newFileFolder() + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(start).absolutePath());
    const QString file = AskSaveAsFileName(window_, start, filter_, suffix_);
    if (file.isEmpty())
        return false;
    return SaveAsFile(file);
}

bool WebEditorFile::SaveAsFile(const QString& fileName)
{
    // A file that may not be written is not offered for overwriting: writeTo says why.
    if (folderWritable(fileName) && !ConfirmOverwriteFile(fileName))
        return false;
    const QString before = fileName_;
    if (!writeTo(fileName))
        return false;
    // A refused write may have been saved under another name already.
    if (fileName_ != before)
        return true;
    fileName_ = fileName;
    if (saved)
        saved();
    return true;
}

bool WebEditorFile::MayClose()
{
    bool close = false;
    RunShowingErrors([&] { close = AskSaveChanges(); });
    return close;
}

bool WebEditorFile::writeTo(const QString& fileName)
{
    QString problem = refusal(fileName);
    if (problem.isEmpty()) {
        try {
            HourglassCursor hourglass;
            write(fileName);
            return true;
        } catch (const std::exception& e) {
            problem = QString::fromUtf8(e.what());
        }
    }
    if (AskQuestion(problem + QStringLiteral("\r\n\r\nDo you want to save it under another name?"), PromptYes | PromptNo,
                    PromptNo, PromptKind::Error)
        != PromptYes)
        return false;
    return SaveAs();
}
