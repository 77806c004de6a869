#include "TemplateInstallHooks.h"

#include "DtaMod.h"
#include "PrintTemplates.h"

#include <QFile>

namespace {
// Stored names keep the "\" separators the templates were shipped with.
QString storedRelativeName(const QString& relative)
{
    QString name = relative;
    return name.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

bool hasVersion1Header(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = f.read(1 + VornTemplateMagicV1.size());
    return start.size() == 1 + VornTemplateMagicV1.size() && start.mid(1) == VornTemplateMagicV1;
}
} // namespace

void InstallTemplateHeaderHooks()
{
    auto& hooks = TDataMod::templateHeaderHooks();
    // A version 1 template or an unchanged shipped one is replaced without a copy;
    // anything the user changed or made is kept beside the new file.
    hooks.isUnchangedOriginalOrOldFormat = [](const QString& file) {
        return hasVersion1Header(file) || IsOriginalTemplate(file);
    };
    hooks.stampOriginal = [](const QString& file, const QString& relativeName) {
        const QString name = storedRelativeName(relativeName);
        TVornTemplateHeader header;
        ReadVornTemplateHeader(file, header);
        if (!header.original() || header.originalName() != name)
            StampTemplateHeader(file, true, name);
    };
}
