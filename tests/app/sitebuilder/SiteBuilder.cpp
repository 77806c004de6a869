// A command-line site build, linked with the web library alone and so without
// the picture code: test_site_builder <system folder> <data location> <output> [logo]
// Prints "<GUI library loaded before> <after> <picture module loaded after>
// <pictures decoded> <files written> <pages made>" (loaded: 1, else 0).

#include "ShippedSiteBuild.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <exception>

namespace {

int loaded(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library) ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr, "usage: test_site_builder <system folder> <data location> <output> [logo]\n");
        return 2;
    }
    try {
        ShippedSiteBuild build(args[1], args[2], args[3], args.value(4));
        const int guiBefore = loaded("libQt6Gui");
        build.generator->CreateWebsite(false);
        std::printf("%d %d %d %d %d %d\n", guiBefore, loaded("libQt6Gui"), loaded("libvorn_sitepictures"),
                    build.generator->DecodedPictureCount(), build.generator->WrittenFileCount(),
                    build.generator->MadePageCount());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
