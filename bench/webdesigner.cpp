// The web design editor on a design of 2,000 files (about 50 MB), in one run:
// SaveWebDesign against "zip -1 -r", and the unchanged IsModified against
// "diff -rq" of the same two folders.
// Usage: bench_webdesigner [count]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "FrmWebDesigner.h"
#include "Globals.h"
#include "HTMLTemplates.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = app.arguments().value(1, QStringLiteral("2000")).toInt();
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toUtf8());
    const QString publishing = QStringLiteral(VORN_SOURCE_DIR) + QStringLiteral("/system/System/Web Publishing");
    SetWebPublishingSystemFolder(publishing);
    WebPublishingNewDesignFile = publishing + QStringLiteral("/New Design.vwd");
    WebDesignWorkFolder = dir.path() + QStringLiteral("/work");
    TempFolderPath = dir.path() + QStringLiteral("/");

    auto* editor = WebDesignerInstance();
    editor->NewDesign();
    // Files of about 25 KB that compress a little, as pictures and pages do.
    QRandomGenerator rng(11);
    const QString extra = editor->design().WebDesignFolder + QStringLiteral("/files");
    for (int i = 0; i < count; ++i) {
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
    const QString target = dir.path() + QStringLiteral("/design.vwd");
    if (!editor->SaveAsFile(target))
        return 1;

    QElapsedTimer t;
    t.start();
    QProcess zip;
    zip.setWorkingDirectory(editor->design().WebDesignFolder);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-1"), QStringLiteral("-r"),
                                      dir.path() + QStringLiteral("/ref.zip"), QStringLiteral(".")});
    zip.waitForFinished(-1);
    const double zipSecs = t.nsecsElapsed() / 1e9;
    t.restart();
    editor->SaveWebDesign(target);
    const double saveSecs = t.nsecsElapsed() / 1e9;

    // Best of three for both sides of the comparison.
    double diffSecs = 1e9, modifiedSecs = 1e9;
    bool modified = false;
    for (int round = 0; round < 3; ++round) {
        t.restart();
        QProcess diff;
        diff.start(QStringLiteral("diff"), {QStringLiteral("-rq"), editor->SnapshotFolder, editor->design().WebDesignFolder});
        diff.waitForFinished(-1);
        diffSecs = std::min(diffSecs, t.nsecsElapsed() / 1e9);
        t.restart();
        modified = editor->IsModified();
        modifiedSecs = std::min(modifiedSecs, t.nsecsElapsed() / 1e9);
    }

    printf("files             %d\n", count);
    printf("zip -1 -r         %.3f s\n", zipSecs);
    printf("SaveWebDesign     %.3f s\n", saveSecs);
    printf("save ratio        %.2f (SaveWebDesign / zip, goal <= 1.3)\n", saveSecs / zipSecs);
    printf("diff -rq          %.3f s\n", diffSecs);
    printf("IsModified        %.3f s (%s)\n", modifiedSecs, modified ? "modified" : "unchanged");
    printf("compare ratio     %.2f (IsModified / diff, goal <= 1.3)\n", modifiedSecs / diffSecs);
    printf("RESULT\tweb design save\t%d files\t%.3f s\tzip -1 -r %.3f s\t%.2f\t<= 1.3\t-\n", count, saveSecs, zipSecs, saveSecs / zipSecs);
    printf("RESULT\tweb design compare\t%d files\t%.3f s\tdiff -rq %.3f s\t%.2f\t<= 1.3\t-\n", count, modifiedSecs, diffSecs,
           modifiedSecs / diffSecs);
    delete editor;
    return 0;
}
