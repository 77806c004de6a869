/*
 * Supplies the tests with paths: numbered temporary folders under one root, and folders of the
 * source tree that environment variables can override. setRoot() has to come before makeTempDir(),
 * since with an empty root the folders would lie directly under "/".
 */
#include "TestEnv.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace {
QString g_root;
QAtomicInt g_counter;

QString fromEnv(const char* name, const QString& fallbackRelative)
{
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty())
        return value;
    return QStringLiteral(VORN_SOURCE_DIR_FALLBACK) + fallbackRelative;
}
} // namespace

namespace TestEnv {
void setRoot(const QString& root) { g_root = root; }
QString root() { return g_root; }

QString makeTempDir()
{
    // The atomic counter gives each call its own number, also across threads: t0, t1, t2.
    const QString path = g_root + QStringLiteral("/t%1").arg(g_counter.fetchAndAddRelaxed(1));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QString systemDir() { return fromEnv("VORN_SYSTEM_DIR", QStringLiteral("/system")); }
QString fixturesDir() { return fromEnv("VORN_FIXTURES_DIR", QStringLiteral("/tests/fixtures")); }
QString scriptsDir() { return fromEnv("VORN_TEST_SCRIPTS_DIR", QStringLiteral("/tests/support")); }
QString python() { return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"); }
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same result as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace TestEnv
