// Test entry: every test process runs with its own settings, data and temp
// folders, offscreen widgets and scripted prompts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "PromptService.h"
#include "TestEnv.h"
#include "TestIsolation.h"

int main(int argc, char** argv)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/vorn-test-XXXXXX"));
    if (!root.isValid())
        return 2;
    const QByteArray base = root.path().toUtf8();
    for (const char* sub : {"config", "data", "tmp", "home", "cache"})
        QDir().mkpath(root.path() + QLatin1Char('/') + QLatin1String(sub));
    setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").constData(), 1);
    setenv("TMPDIR", (base + "/tmp").constData(), 1);
    setenv("HOME", (base + "/home").constData(), 1);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TestEnv::setRoot(root.path());
    // ctest may not pass the per-test environment through; the program code
    // finds its shipped data by this variable.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    if (!getenv("VORN_SYSTEM_DIR"))
        setenv("VORN_SYSTEM_DIR", TestEnv::systemDir().toUtf8().constData(), 1);

    // As in the program, the web engine shares OpenGL contexts only once it is loaded.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    TestIsolation::install();
    ScopedScriptedPrompts scripted;
    return RUN_ALL_TESTS();
}
