// Custom field names while another copy of the program renames fields too:
// a save stores what this user changed and no more, and a label both copies
// changed keeps the first save and says so.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "FrmCustomFieldNames.h"
#include "FrmMain.h"
#include "RecordConflict.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

using CustomFieldNamesOtherCopy = ProgramFixture;

} // namespace

TEST_F(CustomFieldNamesOtherCopy, LabelsTheOtherCopySavedMeanwhileAreNotPutBack)
{
    // Reads through a fresh connection, so the checks see what is stored in the database and not
    // what the program or its window still holds.
    const auto label = [this](const char* id) {
        DbConnection db(databaseFile());
        return db.value(QStringLiteral("SELECT Label FROM CustomFields WHERE LOWER(ID) = '%1'").arg(QLatin1String(id))).toString();
    };
    const struct {
        const char* name;
        const char* theirs;      // the field the other copy renames to "Theirs"
        bool conflict;           // the same field as this user's
    } cases[] = {{"other field", "customstring2", false}, {"same field", "customstring1", true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The round number keeps the texts distinct. Round 1 stores "Council tax band 1" in
        // customstring1, so "Council tax band 2" is a real change in round 2.
        const QString mine = QStringLiteral("Council tax band %1").arg(++round);
        const QString theirs = QStringLiteral("Theirs %1").arg(round);
        const QString untouched = label("customdate1");
        bool driven = false;
        bool stayedOpen = false;
        QString shownAfter;
        QStringList told;
        ModalAnswerer answerer;
        // Runs while the dialog is open, inside the trigger() call below, and hands its findings
        // out through the captured locals. Returning false leaves a window other than this form
        // unhandled.
        answerer.answer = [&](QWidget* modal, bool) {
            auto* form = qobject_cast<TFormCustomFieldNames*>(modal);
            if (!form)
                return false;
            form->edit(QStringLiteral("customstring1"))->setText(mine);
            // The order matters: the form has already loaded its labels and holds this user's edit
            // when the other copy writes, so OK saves from a form whose other labels are out of
            // date. customdate1 is changed in both rounds although this user never edits it.
            writeElsewhere({QStringLiteral("UPDATE CustomFields SET Label = '%1' WHERE LOWER(ID) = '%2'")
                                .arg(theirs, QLatin1String(c.theirs)),
                            QStringLiteral("UPDATE CustomFields SET Label = 'Garden aspect' WHERE LOWER(ID) = 'customdate1'")});
            // Cleared just before OK, so that only messages caused by the save are collected.
            prompts->clear();
            form->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            QCoreApplication::processEvents();
            stayedOpen = form->isVisible();
            shownAfter = form->edit(QStringLiteral("customstring1"))->text();
            for (const auto& s : prompts->seen)
                told << s.text;
            // A refused save leaves the dialog open, and it has to be closed here for the modal
            // call to end.
            if (stayedOpen)
                form->reject();
            driven = true;
            return true;
        };
        FormMain->action(QStringLiteral("Custom Field Names"))->trigger();
        QCoreApplication::processEvents();

        // If the form never appeared, the results below would be mere initial values.
        ASSERT_TRUE(driven);
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(label("customdate1"), QStringLiteral("Garden aspect")) << "a label this user left alone is not put back";
        // Shows that the label really differed beforehand; otherwise the check above would prove
        // nothing.
        EXPECT_NE(untouched, QStringLiteral("Garden aspect"));
        EXPECT_EQ(label(c.theirs), theirs) << "the other copy's save is kept";
        if (c.conflict) {
            EXPECT_EQ(told, QStringList{RecordChangedByAnotherUser()});
            EXPECT_TRUE(stayedOpen) << "closed as if saved";
            EXPECT_EQ(shownAfter, theirs) << "the window shows the label as stored now";
        } else {
            EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
            EXPECT_FALSE(stayedOpen);
            EXPECT_EQ(label("customstring1"), mine);
        }
        // Puts the original label back, so that the next round again starts with something other
        // than "Garden aspect".
        writeElsewhere({QStringLiteral("UPDATE CustomFields SET Label = '%1' WHERE LOWER(ID) = 'customdate1'").arg(untouched)});
    }
}
