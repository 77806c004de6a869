#include "TestIsolation.h"

#include "ContactSources.h"
#include "Email.h"
#include "HelpContext.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <gtest/gtest.h>
#include <vector>

namespace TestIsolation {
namespace {
std::vector<Save>& saves()
{
    static std::vector<Save> list;
    return list;
}

class Listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        restores_.clear();
        for (const Save& save : saves())
            restores_.push_back(save());
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Windows closed by the case go now, not in the next case's event loop
        // (a closing window may still store its layout).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto it = restores_.rbegin(); it != restores_.rend(); ++it)
            (*it)();
        restores_.clear();
        // Every case starts without settings files and without the default
        // data location, as in a fresh process.
        for (const char* sub : {"config", "data"}) {
            const QString folder = TestEnv::root() + QLatin1Char('/') + QLatin1String(sub);
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
    }

    std::vector<Restore> restores_;
};

// The hooks too: a case's lambdas may point at its own locals.
const Registration platformState([] { return snapshot(MailHandOffCommand, contactSourceHooks(), helpBrowser()); });
} // namespace

Registration::Registration(Save save) { saves().push_back(std::move(save)); }

void install() { ::testing::UnitTest::GetInstance()->listeners().Append(new Listener); }
} // namespace TestIsolation
