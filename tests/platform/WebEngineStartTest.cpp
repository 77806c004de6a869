// The web engine's sandbox before the application starts: off for root only,
// never switched twice, said once.
#include <gtest/gtest.h>

#include "WebEngineStart.h"

#include <QByteArray>
#include <optional>

namespace {

// Sets or clears a variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

} // namespace

TEST(WebEngineStart, RootSwitchesTheSandboxOffOnceOthersNever)
{
    struct Case {
        const char* what;
        bool root;
        std::optional<QByteArray> disabled, flags;
        bool switched;
        bool variableAfter;   // QTWEBENGINE_DISABLE_SANDBOX set afterwards
    };
    const Case cases[] = {
        {"root, nothing set", true, std::nullopt, std::nullopt, true, true},
        {"root, other engine flags", true, std::nullopt, QByteArray("--enable-logging  --v=1"), true, true},
        {"root, already switched off", true, QByteArray("1"), std::nullopt, false, true},
        {"root, switched off by the engine's flag", true, std::nullopt, QByteArray("--enable-logging --no-sandbox"), false,
         false},
        {"ordinary user", false, std::nullopt, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        ScopedEnv disabled("QTWEBENGINE_DISABLE_SANDBOX", c.disabled);
        ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", c.flags);
        const QString line = PrepareWebEngineStart(c.root);
        EXPECT_EQ(!line.isEmpty(), c.switched) << c.what;
        EXPECT_EQ(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), c.variableAfter) << c.what;
        if (c.switched) {
            EXPECT_EQ(line, "Running as root: the web engine's sandbox is switched off (QTWEBENGINE_DISABLE_SANDBOX=1).");
            EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1") << c.what;
            // Said once: a second call finds it off.
            EXPECT_TRUE(PrepareWebEngineStart(c.root).isEmpty()) << c.what;
        }
    }
}
