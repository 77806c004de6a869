#pragma once
// Small helpers shared by the web tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <utility>
#include <vector>
#include <zip.h>

#include "HTMLTemplates.h"

namespace webtest {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A "Web Publishing" folder whose every template and query holds
// "system:" + its name; installed as the program's for the test.
inline QString makeSystemTemplates(const QString& root)
{
    const QString folder = root + QStringLiteral("/Web Publishing");
    for (int i = 0; i < WebTemplateCount; ++i) {
        const QString name = WebTemplateFileName(static_cast<TWebTemplateIndex>(i));
        writeFile(folder + QStringLiteral("/Templates/") + name, "system:" + name.toUtf8());
    }
    for (int i = 0; i < WebQueryCount; ++i) {
        const QString name = WebQueryFileName(static_cast<TWebQueryIndex>(i));
        writeFile(folder + QStringLiteral("/Queries/") + name, "system:" + name.toUtf8());
    }
    SetWebPublishingSystemFolder(folder);
    return folder;
}

// A zip archive with the given raw entry names (which may be hostile).
inline void makeZip(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    QFile::remove(path);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return;
    std::vector<QByteArray> keep;
    keep.reserve(entries.size());
    for (const auto& [name, data] : entries) {
        keep.push_back(data);
        zip_source_t* src = zip_source_buffer(zip, keep.back().constData(), static_cast<zip_uint64_t>(keep.back().size()), 0);
        zip_file_add(zip, name.constData(), src, ZIP_FL_OVERWRITE);
    }
    zip_close(zip);
}

} // namespace webtest
