/*
 * Opens one data location twice and checks that the connected-users window lists both connections,
 * shows the current one in bold and follows a refresh. Two TDataMod objects stand for two copies
 * of the program, and the global DataMod selects the one that the window works with.
 */
#include "DatasetTableModel.h"
#include "DtaMod.h"
#include "FrmDatabaseUsers.h"
#include "PromptService.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <gtest/gtest.h>

TEST(FrmDatabaseUsers, ListsTheCopiesWithThisOneInBold)
{
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    dm.OpenDatabase(loc.path());
    TDataMod other;
    other.OpenDatabase(loc.path());
    ASSERT_TRUE(dm.Connected() && other.Connected());
    DataMod = &dm;
    ShowDatabaseUsers();
    ASSERT_NE(FormDatabaseUsers, nullptr);
    QPointer<TFormDatabaseUsers> form = FormDatabaseUsers;
    EXPECT_EQ(form->windowTitle(), "Users Connected to Database");
    EXPECT_EQ(form->LabelTop->text(), "Users connected to database:");
    EXPECT_EQ(form->StatusUsers->text(), "Users: 2");
    QString folder = loc.path();
    // Drops the path's last character, the separator, because the label shows the folder without
    // it.
    folder.chop(1);
    EXPECT_EQ(form->StatusDatabase->text(), "Database: " + folder);
    auto* model = form->Model;
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Computer Name");
    EXPECT_TRUE(form->Grid->isColumnHidden(4));
    int bold = 0;
    for (int r = 0; r < 2; ++r) {
        const bool isBold = model->data(model->index(r, 0), Qt::FontRole).value<QFont>().bold();
        bold += isBold;
        if (isBold) {
            EXPECT_EQ(dm.QueryConnectedUsers->value(r, dm.QueryConnectedUsers->fieldIndex("GUID")).toString(), dm.PresenceGUID);
        }
    }
    EXPECT_EQ(bold, 1);
    EXPECT_FALSE(model->data(model->index(0, 2)).toString().isEmpty());
    other.CloseDatabase();
    dm.RefreshConnectedUsers();
    EXPECT_EQ(form->StatusUsers->text(), "Users: 1");
    form->close();
    // Closing merely schedules the deletion. No event loop runs here, so the deferred delete is
    // delivered by hand before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(FormDatabaseUsers, nullptr);
}
