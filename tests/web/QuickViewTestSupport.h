#pragma once
// Design files for the quick view tests: the shipped new design with its
// pages marked, so a test can tell which design a page was made from.

#include <QDir>
#include <QImage>
#include <QString>

#include "WebArchive.h"
#include "WebDesign.h"
#include "WebTestSupport.h"

namespace quickviewtest {

// Packs root + "/" + mark + ".vwd"; with logo, its pictures carry a logo.
inline QString makeMarkedDesign(const QString& root, const QString& shippedDesign, const QString& mark, bool logo = false)
{
    const QString folder = root + "/make-" + mark;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    ExtractArchiveSafely(shippedDesign, folder);
    for (const char* name : {"property_template.html", "category_template.html"}) {
        const QString path = folder + "/Vorn HTML Code/" + name;
        QString text = QString::fromUtf8(webtest::readFile(path));
        text.replace("</body>", "<p>DESIGN-" + mark + "</p></body>");
        webtest::writeFile(path, text.toUtf8());
    }
    if (logo) {
        WebDesign d;
        LoadWebDesignOptions(d, folder + "/weboptions.ini");
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(qRgb(255, 0, 0));
        picture.save(folder + "/vorn_images/logo.png");
        d.Options.WebImagesAddLogo = true;
        d.Options.WebImagesLogoFileName = folder + "/vorn_images/logo.png";
        SaveWebDesignOptions(d, folder + "/weboptions.ini");
    }
    const QString file = root + "/" + mark + ".vwd";
    QFile::remove(file);
    ZipFolderTree(folder, file, 6);
    return file;
}

} // namespace quickviewtest
