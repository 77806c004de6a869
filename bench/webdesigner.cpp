// The web design editor on a design of 2,000 files (about 50 MB), for
// bench/run-webdesigner.sh, which times each job as a whole process against
// the tools doing the same work:
//   bench_webdesigner make <folder> <count>      folder/design.vwd
//   bench_webdesigner save <design> <target>     opens the design, saves it to target;
//                                                prints the seconds SaveWebDesign took inside
//   bench_webdesigner compare <design>           opens the design, asks whether it changed;
//                                                prints "modified|unchanged seconds-inside"
// Opening unpacks the design into a work folder and copies it as the snapshot
// that IsModified compares with.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "BuiltInIconStyle.h"
#include "FrmWebDesigner.h"
#include "Globals.h"
#include "HTMLTemplates.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toUtf8());
    QApplication app(argc, argv);
    // The program's style, as its start-up sets it.
    InstallBuiltInIconStyle();
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    const bool make = mode == QLatin1String("make") && a.size() == 4, save = mode == QLatin1String("save") && a.size() == 4,
               compare = mode == QLatin1String("compare") && a.size() == 3;
    if (!make && !save && !compare) {
        std::fprintf(stderr, "usage: bench_webdesigner make <folder> <count> | save <design> <target> | compare <design>\n");
        return 2;
    }
    const QString publishing = QStringLiteral(VORN_SOURCE_DIR) + QStringLiteral("/system/System/Web Publishing");
    SetWebPublishingSystemFolder(publishing);
    WebPublishingNewDesignFile = publishing + QStringLiteral("/New Design.vwd");
    WebDesignWorkFolder = dir.path() + QStringLiteral("/work");
    TempFolderPath = dir.path() + QStringLiteral("/");
    auto* editor = WebDesignerInstance();
    int status = 0;
    if (make) {
        editor->NewDesign();
        // Files of about 25 KB that compress a little, as pictures and pages do.
        QRandomGenerator rng(11);
        const QString extra = editor->design().WebDesignFolder + QStringLiteral("/files");
        for (int i = 0, count = a[3].toInt(); i < count; ++i) {
            const QString sub = extra + QStringLiteral("/d%1").arg(i / 100);
            QDir().mkpath(sub);
            QByteArray bytes(25 * 1024, '\0');
            for (int b = 0; b < bytes.size(); b += 4) {
                const quint32 v = rng.bounded(i % 3 == 0 ? 16u : 1u << 30);
                memcpy(bytes.data() + b, &v, 4);
            }
            QFile f(sub + QStringLiteral("/file%1.bin").arg(i));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        status = editor->SaveAsFile(a[2] + QStringLiteral("/design.vwd")) ? 0 : 1;
    } else {
        editor->OpenDesign(a[2]);
        QElapsedTimer t;
        t.start();
        if (save) {
            status = editor->SaveWebDesign(a[3]) ? 0 : 1;
            std::printf("%.3f\n", t.nsecsElapsed() / 1e9);
        } else {
            const bool modified = editor->IsModified();
            std::printf("%s %.3f\n", modified ? "modified" : "unchanged", t.nsecsElapsed() / 1e9);
        }
    }
    delete editor;
    return status;
}
