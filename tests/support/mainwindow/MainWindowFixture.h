#pragma once
// The main window on a fresh data location opened as the program opens one:
// the property data module and the users module on it, prompts scripted.
//
//   struct MyWindow : MainWindowFixture {
//       void SetUp() override { SearchPanelVisible = false; MainWindowFixture::SetUp(); }
//   };
//   TEST_F(MyWindow, ...) { start(); ... form->... }
//
// A derived SetUp sets the globals the window reads before calling this one,
// and after it returns checks HasFatalFailure() before going on.

#include "DtaMod.h"
#include "DtaModuleVorn.h"
#include "FrmMain.h"
#include "PromptService.h"
#include "TestDatabase.h"

#include <QSize>
#include <gtest/gtest.h>
#include <memory>

struct MainWindowFixture : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    std::unique_ptr<TDataModuleVorn> users;
    std::unique_ptr<TFormMain> form;

    // No filter loaded; the data module and the users module opened on loc.
    void SetUp() override;
    // The window goes first, then the hooks it installed.
    void TearDown() override;
    // Makes and shows the main window, at size when one is given.
    void start(QSize size = {});
};
