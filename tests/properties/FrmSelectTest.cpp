/*
 * Checks a dialog that moves items between an available and a selected list, each filled from its
 * own query. SetUp stores five features, two of them chosen, and hands both queries to the form
 * before a test shows it. The tests then use buttons and double-click signals and compare the
 * texts of both lists.
 */
#include "FrmSelect.h"

#include "Dataset.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Keeps row order, so comparing the result also checks the sorting.
QStringList texts(QListWidget* l)
{
    QStringList t;
    for (int i = 0; i < l->count(); ++i)
        t << l->item(i)->text();
    return t;
}

struct Chooser : ::testing::Test {
    TestDataLocation loc;
    // The datasets use this connection and the form points to the datasets, so the declaration
    // order makes the form go first and the connection after its users.
    std::unique_ptr<DbConnection> db = loc.connect();
    Dataset chosen{db.get(), "SELECT Feature FROM Features WHERE Feature IN ('Garden', 'kamin/öl') ORDER BY Feature"};
    Dataset all{db.get(), "SELECT Feature FROM Features"};
    TFormSelect form;

    void SetUp() override
    {
        db->exec("DELETE FROM Features");
        // Two entries differ only in case, including the non-ASCII ö, so matching them takes more
        // than ASCII case folding.
        db->exec("INSERT INTO Features (Feature) VALUES ('Garden'), ('kamin/öl'), ('Kamin/Öl'), ('Pool'), ('Attic')");
        // Only the chosen query is opened here; the form has to open the other one itself.
        chosen.open();
        form.SelectedQuery = &chosen;
        form.SelectedField = "Feature";
        form.AvailableQuery = &all;
        form.AvailableField = "Feature";
    }
};

} // namespace

TEST_F(Chooser, ListsNeverShareAnItemIgnoringCaseAndAreSorted)
{
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.windowTitle(), "Select");
    EXPECT_EQ(texts(form.ListBoxSelected), (QStringList{"Garden", "kamin/öl"}));
    // Kamin/Öl is left out because the chosen kamin/öl counts as the same item.
    EXPECT_EQ(texts(form.ListBoxAvailable), (QStringList{"Attic", "Pool"}));
    // The available query is closed again as it was found.
    EXPECT_FALSE(all.isOpen());
}

TEST_F(Chooser, ButtonsAndDoubleClicksMoveItems)
{
    form.show();
    form.ListBoxAvailable->item(1)->setSelected(true);   // Pool
    form.button("Add >")->click();
    EXPECT_EQ(texts(form.ListBoxSelected), (QStringList{"Garden", "kamin/öl", "Pool"}));
    EXPECT_EQ(texts(form.ListBoxAvailable), QStringList{"Attic"});
    form.button("<< Remove All")->click();
    EXPECT_EQ(texts(form.ListBoxAvailable), (QStringList{"Attic", "Garden", "kamin/öl", "Pool"}));
    EXPECT_TRUE(form.selectedItems().isEmpty());
    form.button("Add All >>")->click();
    EXPECT_EQ(form.ListBoxAvailable->count(), 0);
    form.button("Add All >>")->click();   // on an empty list: nothing changes
    EXPECT_EQ(form.selectedItems(), (QStringList{"Attic", "Garden", "kamin/öl", "Pool"}));
    // The move acts on the selected rows, not on the item the signal carries.
    emit form.ListBoxSelected->itemDoubleClicked(form.ListBoxSelected->item(0));
    EXPECT_EQ(texts(form.ListBoxAvailable), QStringList{});   // nothing was selected
    form.ListBoxSelected->item(0)->setSelected(true);
    // Rows 0 and 3 are Attic and Pool; both move, though the signal names only row 0.
    form.ListBoxSelected->item(3)->setSelected(true);
    emit form.ListBoxSelected->itemDoubleClicked(form.ListBoxSelected->item(0));
    EXPECT_EQ(texts(form.ListBoxAvailable), (QStringList{"Attic", "Pool"}));
}

TEST_F(Chooser, TheLeftHalfKeepsHalfOfWhatTheMiddleLeaves)
{
    form.show();
    // The width is read back from the form, since a minimum size may override the request. The
    // halving is integer division, so an odd remainder loses one pixel.
    for (int w : {400, 461, 900}) {
        form.resize(w, 300);
        QApplication::processEvents();
        EXPECT_EQ(form.leftPanel()->width(), (form.width() - form.middlePanel()->width()) / 2) << w;
    }
}
