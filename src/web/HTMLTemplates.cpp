/*
 * Fills a web design with its page templates and SQL texts, then brings templates of older designs
 * up to the current version. LoadTemplates tries a custom path, the design's own code folder and
 * the installed defaults, and notes where each template came from. UpgradeTemplates then edits the
 * texts in memory step by step, and saveTemplateFile uses those noted paths to write changed ones
 * into the design, so loading has to come first. The version number in the design's options
 * chooses the steps to run and is written to disk last.
 */
#include "HTMLTemplates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "HTMLUtils.h"
#include "IniFile.h"
#include "Globals.h"
#include "QvFileUtils.h"
#include "SpecialFolders.h"
#include "VornException.h"
#include "WebDesign.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Indexed by TWebTemplateIndex, so the order has to follow that enum exactly. The array size
// catches a surplus name at compile time, but two swapped names would compile and put each text
// under the other's index.
const char* const kTemplateNames[WebTemplateCount] = {
    "category_template.html",
    "property_template.html",
    "category_subcategory.html",
    "category_property.html",
    "category_property_tablebegin.html",
    "category_property_tableend.html",
    "category_property_rowbegin.html",
    "category_property_rowend.html",
    "category_property_cellbegin.html",
    "category_property_cellend.html",
    "category_property_header.html",
    "category_property_header_cellbegin.html",
    "category_property_header_cellend.html",
    "category_property_header_rowbegin.html",
    "category_property_header_rowend.html",
    "category_noproperties.html",
    "property_room.html",
    "property_image.html",
    "property_image_tablebegin.html",
    "property_image_tableend.html",
    "property_image_rowbegin.html",
    "property_image_rowend.html",
    "property_image_cellbegin.html",
    "property_image_cellend.html",
    "property_feature.html",
    "property_inclusion.html",
    "property_service.html",
    "search_form.html",
};

const char* const kQueryNames[WebQueryCount] = {
    "agency.sql", "branch.sql", "features.sql", "images.sql", "inclusions.sql",
    "mainbranch.sql", "properties.sql", "rooms.sql", "services.sql",
};

QString& publishingFolderOverride()
{
    static QString folder;
    return folder;
}

void saveTemplateFile(WebDesign& design, TWebTemplateIndex index)
{
    // With codeFolder "D:/web", the file "D:/web/my.html" is saved in place, while
    // "D:/web/old/my.html" has a further slash after the folder and is saved as
    // "D:/web/property_template.html" when index is PropertyTemplate.
    const QString codeFolder = design.WebDesignHTMLCodeFolder;
    QString& source = design.Templates.TemplatePaths[static_cast<size_t>(index)];
    // A template read from the design's own folder goes back where it came
    // from; one from elsewhere becomes the design's copy under its default name.
    const bool inDesign = !codeFolder.isEmpty() && source.startsWith(codeFolder + QLatin1Char('/'))
        && !source.mid(codeFolder.size() + 1).contains(QLatin1Char('/'));
    const QString target = inDesign ? source : codeFolder + QLatin1Char('/') + WebTemplateFileName(index);
    // Currency signs as entities, as on every page the generator writes.
    QString text = design.Templates[index];
    // Only this copy is changed: the text in design.Templates keeps the plain characters until the
    // file is loaded again.
    text.replace(QChar(0x20AC), QLatin1String("&euro;"));
    text.replace(QChar(0x00A3), QLatin1String("&pound;"));
    SaveTextFile(target, text, design.Options.HTMLEncoding == QLatin1String("utf-8"));
    source = target;
}

// Tells the caller whether a save is needed. The texts are compared, so a replacement equal to its
// match counts as unchanged, just like no match at all.
bool replaceInTemplate(WebDesign& design, TWebTemplateIndex index, const QString& pattern, const QString& replacement)
{
    QString& text = design.Templates[index];
    const QString changed = RegexReplace(text, pattern, replacement, true);
    if (changed == text)
        return false;
    text = changed;
    return true;
}

} // namespace

QString WebTemplateFileName(TWebTemplateIndex index)
{
    return QLatin1String(kTemplateNames[index]);
}

QString WebQueryFileName(TWebQueryIndex index)
{
    return QLatin1String(kQueryNames[index]);
}

// The override wins until it is set to an empty string, then SystemFolder, then the installation.
// SystemFolder gets no separator here and so has to end with one. The result has no trailing
// slash, which is why callers append "/Templates/" or "/Queries/".
QString WebPublishingSystemFolder()
{
    if (!publishingFolderOverride().isEmpty())
        return publishingFolderOverride();
    if (!SystemFolder.isEmpty())
        return SystemFolder + QStringLiteral("Web Publishing");
    return InstallationFolder() + QStringLiteral("/System/Web Publishing");
}

void SetWebPublishingSystemFolder(const QString& folder)
{
    publishingFolderOverride() = folder;
}

// A file found nowhere raises a VornException. The entries read before it stay replaced, and the
// upgrade is then not reached.
void LoadTemplates(WebDesign& design)
{
    TWebTemplates& store = design.Templates;
    const QString codeFolder = design.WebDesignHTMLCodeFolder;
    const QString system = WebPublishingSystemFolder();
    for (int i = 0; i < WebTemplateCount; ++i) {
        const auto index = static_cast<TWebTemplateIndex>(i);
        const QString name = WebTemplateFileName(index);
        QString custom;
        if (index == CategoryTemplate)
            custom = design.Options.WebCategoryTemplateFileName;
        else if (index == PropertyTemplate)
            custom = design.Options.WebPropertyTemplateFileName;
        // A custom file that does not exist is passed over without an error, and the search goes
        // on with the design's own copy and the installed one.
        QString path;
        if (!custom.isEmpty() && QFileInfo(custom).isFile())
            path = custom;
        else if (!codeFolder.isEmpty() && QFileInfo(codeFolder + QLatin1Char('/') + name).isFile())
            path = codeFolder + QLatin1Char('/') + name;
        else if (QFileInfo(system + QStringLiteral("/Templates/") + name).isFile())
            path = system + QStringLiteral("/Templates/") + name;
        else
            throw VornException(QStringLiteral("Template file \"%1\" not found.").arg(name));
        store[index] = LoadTextFile(path);
        store.TemplatePaths[static_cast<size_t>(i)] = path;
    }
    for (int i = 0; i < WebQueryCount; ++i) {
        // The enum type picks the operator[] overload, so store[index] below fills Queries, where
        // the loop above filled Templates.
        const auto index = static_cast<TWebQueryIndex>(i);
        const QString name = WebQueryFileName(index);
        QString path = codeFolder + QLatin1Char('/') + name;
        if (codeFolder.isEmpty() || !QFileInfo(path).isFile()) {
            path = system + QStringLiteral("/Queries/") + name;
            if (!QFileInfo(path).isFile())
                throw VornException(QStringLiteral("Web publishing query not found: ") + QDir::toNativeSeparators(path));
        }
        store[index] = LoadTextFile(path);
    }
    UpgradeTemplates(design);
}

// The steps run in order and each raises the version for the next: a design at 600 passes through
// 610, 611 and 612, one at 611 takes the last step alone. An exception on the way leaves the old
// number in the options file, so a later load from it repeats the steps, and the checks for tags
// already present keep them from being inserted twice.
void UpgradeTemplates(WebDesign& design)
{
    int& version = design.Options.WebDesignFileVersion;
    // version is a reference into the options and changes below, so the test at the end needs its
    // own copy of the starting value.
    const int loadedVersion = version;
    const QString indent = QStringLiteral("            ");
    if (version < 610) {
        for (const char* kind : {"category", "property"}) {
            const QString k = QLatin1String(kind);
            // [^{]* stops at the first brace, so a match cannot start in one navigation element
            // and run on to the home tag of a later one.
            const QString pattern = QStringLiteral("<\\!--\\s*BeginNavigationElement\\s*-->[^{]*\\{") + k
                + QStringLiteral("\\.navigation\\.home\\}[^}]*<\\!--\\s*EndNavigationElement\\s*-->");
            // $& puts the matched home element back, now behind a new search element.
            const QString replacement = QStringLiteral("<!-- BeginNavigationElement -->") + kCrLf + indent
                + QStringLiteral("<td>{") + k + QStringLiteral(".navigation.search}</td>") + kCrLf + indent
                + QStringLiteral("<!-- EndNavigationElement -->") + kCrLf + indent + QStringLiteral("$&");
            const TWebTemplateIndex index = k == QLatin1String("category") ? CategoryTemplate : PropertyTemplate;
            // Already there: a second search element would be one too many.
            if (design.Templates[index].contains(QLatin1Char('{') + k + QLatin1String(".navigation.search}"), Qt::CaseInsensitive))
                continue;
            if (replaceInTemplate(design, index, pattern, replacement))
                saveTemplateFile(design, index);
        }
        version = 610;
    }
    if (version <= 610) {
        if (!design.Templates[SearchForm].contains(QLatin1String("BeginSearch_status"), Qt::CaseInsensitive)) {
            const QString replacement = QStringLiteral("<!-- BeginSearch_status -->") + kCrLf
                + QStringLiteral("<tr><td><span class=\"search_label\">{search.status.label}</span><br />") + kCrLf
                + QStringLiteral("{search.status.field}</td></tr>") + kCrLf + QStringLiteral("<!-- EndSearch_status -->")
                + kCrLf + kCrLf + QStringLiteral("$&");
            if (replaceInTemplate(design, SearchForm, QStringLiteral("<\\!--\\s*BeginSearch_market\\s*-->"), replacement))
                saveTemplateFile(design, SearchForm);
        }
        version = 611;
    }
    if (version < 612) {
        const QString wrap = QStringLiteral("{property.image.link.begin}$&{property.image.link.end}");
        // Pictures already wrapped in a link are left as they are.
        const auto wrapped = [&](TWebTemplateIndex index) {
            return design.Templates[index].contains(QLatin1String("{property.image.link.begin}"), Qt::CaseInsensitive);
        };
        QString& property = design.Templates[PropertyTemplate];
        // property refers to the stored template, so both edits below are compared with this copy
        // and cost one save at most.
        const QString before = property;
        property = EnsureXhtmlDoctype(property);
        // [^<]* keeps the match inside a single img tag, and the lazy .*> ends it at the first
        // closing bracket after the URL field.
        if (!wrapped(PropertyTemplate))
            property = RegexReplace(property, QStringLiteral("<img[^<]*\\{property\\.defaultimage\\.url\\}.*>"), wrap, true);
        if (property != before)
            saveTemplateFile(design, PropertyTemplate);
        QString& category = design.Templates[CategoryTemplate];
        const QString categoryBefore = category;
        category = EnsureXhtmlDoctype(category);
        if (category != categoryBefore)
            saveTemplateFile(design, CategoryTemplate);
        if (!wrapped(PropertyImage) && replaceInTemplate(design, PropertyImage, QStringLiteral("<img.*>"), wrap))
            saveTemplateFile(design, PropertyImage);
        version = 612;
    }
    // The files are upgraded now; the design's options file must say so, or
    // the next load would upgrade them again. Only this one value is written:
    // other options held in memory may be unsaved edits.
    if (version != loadedVersion && !design.WebOptionsFileName.isEmpty()) {
        IniFile ini(design.WebOptionsFileName);
        ini.writeInteger(QStringLiteral("general"), QStringLiteral("WebDesignFileVersion"), version);
        ini.save();
    }
}
