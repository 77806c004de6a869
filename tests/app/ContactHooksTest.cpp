#include "ContactDialogs.h"
#include "DBUpdate.h"
#include "FrmPropertiesRecordView.h"
#include "Globals.h"
#include "Startup.h"

#include <gtest/gtest.h>

TEST(Startup, ContactHooksComposeSalutationsAndWaitForTheContactDialogs)
{
    const auto savedUpgrade = databaseUpgradeHooks();
    const RecordViewHooks savedView = recordViewHooks();
    auto previousDialogs = setContactDialogs(nullptr);
    InstallContactHooks();
    ASSERT_TRUE(bool(databaseUpgradeHooks().composeDearName));
    DearNameStyle = 2;
    EXPECT_EQ(databaseUpgradeHooks().composeDearName(QStringLiteral("Mr"), QStringLiteral("John"), QString(),
                                                     QStringLiteral("O'Neill"), QString()),
              QStringLiteral("Mr O'Neill"));
    EXPECT_TRUE(bool(recordViewHooks().addContactType));
    // No contact dialogs yet: the record view keeps its picker buttons disabled.
    EXPECT_FALSE(bool(recordViewHooks().selectContact));
    EXPECT_FALSE(bool(recordViewHooks().showContactDetails));
    databaseUpgradeHooks() = savedUpgrade;
    recordViewHooks() = savedView;
    setContactDialogs(std::move(previousDialogs));
}
