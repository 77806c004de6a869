/*
 * Joins the caller's lines, between opening and closing the archive, into one program for python
 * -c, which finds zipName in sys.argv[1].
 */
#include "PythonZip.h"

#include "TestEnv.h"

#include <QProcess>

QString PythonZip(const QString& zipName, const QStringList& script)
{
    QProcess p;
    QStringList code = {QStringLiteral("import zipfile, sys"),
                        QStringLiteral("z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)")};
    code << script << QStringLiteral("z.close()");
    p.start(TestEnv::python(), {QStringLiteral("-c"), code.join(QLatin1Char('\n')), zipName});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardError());
}
