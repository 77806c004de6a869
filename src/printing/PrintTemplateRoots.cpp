/*
 * Finds the template folder of a record type and converts between full template paths and stored
 * relative names. GetRelativePrintTemplateName makes a name after IsPathInsideFolder has accepted
 * the file, and TemplatePathFromRelative puts the root back in front. The containment test works
 * on the path text alone.
 */
#include "PrintTemplateRoots.h"

#include "Globals.h"
#include "VornException.h"

#include <QDir>
#include <QFileInfo>

namespace {
// An empty folder stays empty; adding the slash would turn it into the file system root.
QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
} // namespace

QString GetPrintTemplatesRootPath(quint8 aPrintType)
{
    switch (aPrintType) {
    case ptProperties: return PropertiesPrintTemplatesPath;
    case ptContacts: return ContactsPrintTemplatesPath;
    case ptCompanies: return CompaniesPrintTemplatesPath;
    case ptEnquiries: return EnquiriesPrintTemplatesPath;
    case ptEvents: return EventsPrintTemplatesPath;
    default: break;
    }
    throw EInternalError(QStringLiteral("Internal error: Unknown aPrintType type in GetPrintTemplatesRootPath()"));
}

bool IsPathInsideFolder(const QString& path, const QString& root)
{
    // Cleaning resolves ".." first, so "root/../x" does not count as inside. Comparing whole,
    // case-sensitive segments keeps "/data/Contacts2/a.rtm" out of "/data/Contacts".
    const QStringList file = QDir::cleanPath(QDir::fromNativeSeparators(path)).split(QLatin1Char('/'));
    QStringList folder = QDir::cleanPath(QDir::fromNativeSeparators(root)).split(QLatin1Char('/'));
    // A root of "/" splits into two empty parts; dropping one leaves the part that each absolute
    // path starts with.
    if (!folder.isEmpty() && folder.last().isEmpty())
        folder.removeLast();
    // An equal number of parts would at best be the root itself, which is not inside.
    if (folder.isEmpty() || file.size() <= folder.size())
        return false;
    for (int i = 0; i < folder.size(); ++i)
        if (file[i] != folder[i])
            return false;
    return true;
}

QString GetRelativePrintTemplateName(const QString& FileName, quint8 aPrintType)
{
    const QString root = GetPrintTemplatesRootPath(aPrintType);
    if (!QFileInfo(FileName).isFile())
        throw EInternalError(QStringLiteral("Internal error: template ") + FileName +
                             QStringLiteral(" not found. in GetRelativePrintTemplateName()."));
    // A file outside the root would give a meaningless stored name.
    if (!IsPathInsideFolder(FileName, root))
        throw EInternalError(QStringLiteral("Internal error: template ") + FileName + QStringLiteral(" is not in ") +
                             root + QStringLiteral(". in GetRelativePrintTemplateName()."));
    const QString cleanFile = QDir::cleanPath(QDir::fromNativeSeparators(FileName));
    const QString cleanRoot = QDir::cleanPath(QDir::fromNativeSeparators(root));
    // The 1 skips the slash after the root: "/data/Contacts/Letters/A.rtm" under "/data/Contacts"
    // gives "Letters/A.rtm", stored as "Letters\A.rtm".
    QString relative = cleanFile.mid(cleanRoot.size() + 1);
    relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return relative;
}

QString TemplatePathFromRelative(const QString& root, const QString& relativeName)
{
    QString relative = relativeName;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return withSlash(root) + relative;
}
