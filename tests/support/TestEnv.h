#pragma once
#include <QByteArray>
#include <QString>

// Paths of the running test process and of the source tree.
namespace TestEnv {
void setRoot(const QString& root);
QString root();           // private folder of this test process
QString makeTempDir();    // a new empty folder under root()
QString systemDir();      // the source tree's system/
QString fixturesDir();    // tests/fixtures
QString scriptsDir();     // tests/support (server scripts)
// Debian's Python, which has the test servers' modules.
QString python();
// The bytes of a file; empty when it cannot be read.
QByteArray fileBytes(const QString& path);
} // namespace TestEnv
