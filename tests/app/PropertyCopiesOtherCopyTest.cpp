// Copies of a property made while another copy of the program deletes it:
// no copy is made of it, nor of whatever property the list moved on to, and
// the list is not replaced by an empty search.
#include "ProgramFixture.h"

#include "DtaModProperties.h"
#include "FrmCreateNewProperty.h"
#include "FrmMain.h"
#include "PropertyListModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

using PropertyCopiesOtherCopy = ProgramFixture;

} // namespace

// The deletion is made from inside the answer to the create dialog, after the source is chosen and
// before OK, so the program finds out only when it comes to copy.
TEST_F(PropertyCopiesOtherCopy, PropertyTheOtherCopyDeletedWhileCopiesWereAskedForIsNotCopied)
{
    // Each round deletes the property it starts from, so the source and the count are read afresh
    // for the next.
    for (const int copies : {1, 3}) {
        SCOPED_TRACE(copies);
        const int source = DataModProperties->currentPropertyID();
        ASSERT_GT(source, 0);
        const qint64 properties = count(QStringLiteral("SELECT COUNT(*) FROM Properties"));
        // Tells that the dialog was really answered; without it, a dialog that never opened would
        // be harder to tell from a refused copy.
        bool driven = false;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* form = qobject_cast<TFormCreateNewProperty*>(modal);
            if (!form)
                return false;
            auto* copy = form->findChild<QRadioButton*>(QStringLiteral("RadioCopy"));
            EXPECT_TRUE(copy && copy->isEnabled());
            // The choice names the property by its number, which shows that the dialog is set on
            // the source before that is deleted.
            EXPECT_TRUE(copy && copy->text().contains(QString::number(source)));
            if (copy)
                copy->setChecked(true);
            form->findChild<QSpinBox*>(QStringLiteral("SpinCount"))->setValue(copies);
            writeElsewhere({QStringLiteral("DELETE FROM Properties WHERE PropertyID = %1").arg(source),
                            QStringLiteral("DELETE FROM Images WHERE PropertyID = %1").arg(source),
                            QStringLiteral("DELETE FROM Rooms WHERE PropertyID = %1").arg(source)});
            // Forgets earlier prompts, so that what is seen below comes from pressing OK.
            prompts->clear();
            driven = true;
            form->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            // True tells the answerer that the dialog is dealt with, so it does not accept it a
            // second time.
            return true;
        };
        FormMain->action(QStringLiteral("ActionCreateNewProperty"))->trigger();
        QCoreApplication::processEvents();

        ASSERT_TRUE(driven);
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        QStringList told;
        for (const auto& s : prompts->seen)
            told << s.text;
        // Comparing the whole list also fails on a second message or question.
        EXPECT_EQ(told, QStringList{QStringLiteral("The record you are trying to edit has been deleted by another user. "
                                                   "Your database will now be refreshed.")});
        // With 10 properties before, 9 must remain; copies made in spite of the deletion would
        // give 10 in the first round and 12 in the second.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties")), properties - 1) << "no property was made";
        EXPECT_GT(DataModProperties->list()->rowCount(), 0) << "the list shows the properties still there";
        EXPECT_FALSE(DataModProperties->list()->isLoaded(source));
        EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
    }
}
