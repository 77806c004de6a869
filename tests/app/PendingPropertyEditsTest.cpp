// A property typed into in the record view while another copy holds the
// database's write lock, and the user answers No to waiting for it: the typing
// stays, in edit, and the next save asks again. Showing another property or
// closing the program neither drops it nor saves it unasked: "Save changes to
// property N?" decides (Yes tries again, No discards, Cancel keeps it).
#include "ProgramFixture.h"

#include "Dataset.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "FrmMain.h"
#include "FrmPropertiesRecordView.h"
#include "Globals.h"
#include "TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <deque>

#define S QStringLiteral

namespace {

const QString Typed = S("ZZ9 9ZZ");

struct PendingPropertyEdits : ProgramFixture {
    std::unique_ptr<QProcess> other;
    QString release;
    int property = 0;
    QString storedBefore;

    // What the user answers, question by question; letGo: the other copy lets
    // go of its lock before the answer is given.
    struct Answer {
        QString question;
        PromptButton button;
        bool letGo = false;
    };
    std::deque<Answer> script;
    QStringList asked;

    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (HasFatalFailure())
            return;
        FormMain->action(S("ActionViewPropertyRecords"))->trigger();
        ASSERT_TRUE(waitFor([] { return FormPropertiesRecordView && FormPropertiesRecordView->isVisible(); }));
        property = DataModProperties->currentPropertyID();
        ASSERT_GT(property, 0);
        storedBefore = stored();
        ASSERT_NE(storedBefore, Typed);
        scriptPrompts();
    }
    void scriptPrompts()
    {
        prompts->whileAsked = [this](const QString& text) {
            asked << text;
            if (script.empty()) {
                ADD_FAILURE() << "not expected: " << text.toStdString();
                prompts->queued.push_front(PromptCancel);
                return;
            }
            const Answer a = script.front();
            script.pop_front();
            EXPECT_EQ(text.toStdString(), a.question.toStdString());
            if (a.letGo)
                letGo();
            prompts->queued.push_front(a.button);
        };
    }
    void TearDown() override
    {
        letGo();
        if (prompts)
            prompts->whileAsked = nullptr;
        ProgramFixture::TearDown();
    }

    void holdLock() { holdWriteLockAWhile(other, release); }
    void letGo() { letWriteLockGo(other.get(), release); }
    QString stored() const
    {
        DbConnection db(databaseFile());
        return db.stringValue(S("SELECT PostCode FROM Properties WHERE PropertyID = %1").arg(property));
    }
    QLineEdit* field() const { return FormPropertiesRecordView->findChild<QLineEdit*>(S("PostCode")); }
    void type()
    {
        QLineEdit* f = field();
        ASSERT_TRUE(f);
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, Typed);
        ASSERT_TRUE(DataMod->QueryEditProperty->isEditing());
    }
    // The record view on the property, its typing kept and not stored.
    void expectTypingKept()
    {
        EXPECT_EQ(DataModProperties->currentPropertyID(), property);
        EXPECT_TRUE(DataMod->QueryEditProperty->isEditing());
        EXPECT_EQ(DataMod->QueryEditProperty->asString(S("PostCode")), Typed);
        EXPECT_EQ(field()->text(), Typed);
        EXPECT_EQ(stored(), storedBefore);
    }
    void run(QAction* action)
    {
        ASSERT_TRUE(action);
        action->trigger();
        QCoreApplication::processEvents();
    }
    QString saveQuestion() const { return S("Save changes to property %1?").arg(property); }
};

} // namespace

// A command that saves first (here: switching to the grid view) keeps the
// typing after the No, and so does the next one, which asks again.
TEST_F(PendingPropertyEdits, ANoToWaitingKeepsTheTypingForTheNextSave)
{
    type();
    ASSERT_FALSE(HasFatalFailure());
    holdLock();
    script = {{RecordLockedQuestion, PromptNo}};
    run(FormMain->action(S("ActionViewPropertyGrid")));
    expectTypingKept();

    script = {{RecordLockedQuestion, PromptNo}};
    run(FormMain->action(S("ActionViewPropertyRecords")));
    expectTypingKept();
    EXPECT_EQ(asked, QStringList({RecordLockedQuestion, RecordLockedQuestion}));

    // Yes once the other copy let go stores it.
    script = {{RecordLockedQuestion, PromptYes, true}};
    run(FormMain->action(S("ActionViewPropertyGrid")));
    EXPECT_EQ(stored(), Typed);
    EXPECT_FALSE(DataMod->QueryEditProperty->isEditing());
    EXPECT_TRUE(script.empty());
}

// Moving to the next property after the No asks whether to save or discard:
// No discards the typing, Yes (once the other copy let go) stores it. Either
// way the next property is shown.
TEST_F(PendingPropertyEdits, MovingOnAsksWhetherToSaveOrDiscard)
{
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "discarded");
        ASSERT_EQ(DataModProperties->currentPropertyID(), property);
        type();
        ASSERT_FALSE(HasFatalFailure());
        holdLock();
        asked.clear();
        script = {{RecordLockedQuestion, PromptNo}, {saveQuestion(), save ? PromptYes : PromptNo, save}};
        run(FormMain->action(S("ActionViewNextProperty")));
        EXPECT_TRUE(script.empty()) << "asked: " << asked.join(S(" | ")).toStdString();
        EXPECT_EQ(stored(), save ? Typed : storedBefore);
        EXPECT_NE(DataModProperties->currentPropertyID(), property);
        EXPECT_EQ(DataMod->QueryEditProperty->asInt(S("PropertyID")), DataModProperties->currentPropertyID());
        EXPECT_FALSE(DataMod->QueryEditProperty->isEditing());
        EXPECT_NE(field()->text(), Typed);
        letGo();
        DataMod->DatabaseProperties().setBusyWait(DataMod->DatabaseProperties().busyTimeoutMs());

        script.clear();
        run(FormMain->action(S("ActionViewPreviousProperty")));
        EXPECT_TRUE(asked.size() == 2) << asked.join(S(" | ")).toStdString();
        EXPECT_EQ(field()->text(), save ? Typed : storedBefore);
    }
}

// Closing the program after the No asks too: Cancel keeps it open with the
// typing; No then closes it without storing the typing; Yes (once the other
// copy let go) closes it with the typing stored.
TEST_F(PendingPropertyEdits, ClosingAsksWhetherToSaveOrDiscard)
{
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "discarded");
        type();
        ASSERT_FALSE(HasFatalFailure());
        holdLock();
        script = {{RecordLockedQuestion, PromptNo}, {saveQuestion(), PromptCancel}};
        {
            ModalAnswerer answerer;
            FormMain->close();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(script.empty());
        ASSERT_TRUE(FormMain->isVisible()) << "closed with the typing not stored";
        expectTypingKept();

        script = {{RecordLockedQuestion, PromptNo}, {saveQuestion(), save ? PromptYes : PromptNo, save}};
        {
            ModalAnswerer answerer;
            FormMain->close();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(script.empty()) << "asked: " << asked.join(S(" | ")).toStdString();
        EXPECT_FALSE(FormMain && FormMain->isVisible());
        EXPECT_EQ(stored(), save ? Typed : storedBefore);
        letGo();
        if (!save) {
            // Started again for the second case.
            prompts->clear();
            session.reset();
            session = std::make_unique<ProgramSession>(*qApp);
            ASSERT_TRUE(session->start());
            FormMain->show();
            ASSERT_TRUE(waitFor([] { return FormMain->isVisible(); }));
            FormMain->action(S("ActionViewPropertyRecords"))->trigger();
            ASSERT_TRUE(waitFor([] { return FormPropertiesRecordView && FormPropertiesRecordView->isVisible(); }));
            ASSERT_EQ(DataModProperties->currentPropertyID(), property);
            EXPECT_EQ(field()->text(), storedBefore);
            asked.clear();
            scriptPrompts();
        }
    }
}

// The list read again while a property that is not its first row holds
// typing: a contact's delete reads it again, and so does a change of the
// load mode. The reloaded list shows its first row before it finds the
// property again; the typing is saved first, or, when another copy holds the
// lock and the user will not wait, "Save changes to property N?" decides.
// Before, the typing was silently dropped.
TEST_F(PendingPropertyEdits, TheListReadAgainSavesOrAsksBeforeItMoves)
{
    run(FormMain->action(S("ActionViewNextProperty")));
    property = DataModProperties->currentPropertyID();
    storedBefore = stored();
    ASSERT_NE(DataModProperties->list()->propertyID(0), property);

    type();
    ASSERT_FALSE(HasFatalFailure());
    DataModProperties->RefreshPropertyList(false);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(S(" | ")).toStdString();
    EXPECT_EQ(stored(), Typed);
    EXPECT_EQ(DataModProperties->currentPropertyID(), property);
    EXPECT_EQ(field()->text(), Typed);

    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "saved" : "discarded");
        storedBefore = stored();
        type();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(storedBefore, Typed + S("1"));
        QTest::keyClick(field(), Qt::Key_1);
        holdLock();
        asked.clear();
        script = {{RecordLockedQuestion, PromptNo}, {saveQuestion(), save ? PromptYes : PromptNo, save}};
        run(FormMain->action(S("ActionDataModeQuick")));
        EXPECT_TRUE(script.empty()) << "asked: " << asked.join(S(" | ")).toStdString();
        EXPECT_EQ(stored(), save ? Typed + S("1") : storedBefore);
        // A new query starts on its first row; the record shows what is stored.
        EXPECT_FALSE(DataMod->QueryEditProperty->isEditing());
        EXPECT_EQ(DataMod->QueryEditProperty->asInt(S("PropertyID")), DataModProperties->currentPropertyID());
        letGo();
        DataMod->DatabaseProperties().setBusyWait(DataMod->DatabaseProperties().busyTimeoutMs());
        ASSERT_TRUE(DataModProperties->list()->locate(property));
        EXPECT_EQ(field()->text(), stored());
    }
}
