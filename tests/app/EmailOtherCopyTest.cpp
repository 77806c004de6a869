// E-mail with another copy of the program running on the same data location
// and the same user's settings: the mail server and sender the other copy
// saved are the ones used, and what is e-mailed is the record as the other
// copy left it (nothing for a record it deleted).
#include "ProgramFixture.h"

#include "ContactGridWindow.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "Email.h"
#include "EnquiryResponseRun.h"
#include "FrmContacts.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryResponse.h"
#include "FrmMain.h"
#include "FrmOptionDialogs.h"
#include "FrmPrint.h"
#include "Globals.h"
#include "SqlValue.h"
#include "Startup.h"
#include "TestChild.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// The other copy: this test binary again, running only
// EmailSettingsCopy.SavesTheNewMailServerAndCloses on the settings of this
// folder, saving this server and sender.
const char* const SharedConfig = "VORN_TEST_EMAIL_CONFIG";
const char* const NewServer = "VORN_TEST_EMAIL_SERVER";

const QString NewSender = QStringLiteral("lettings@harbour-hill.example");
const QString NewSenderName = QStringLiteral("Harbour & Hill Lettings");
const QString DeletedElsewhere = QStringLiteral("has been deleted by another user");
// The letters of the response run stay unprinted when the outbox is closed.
const QString Unsent = QStringLiteral("You have unsent response messages.");

struct EmailOtherCopy : ProgramFixture {
    struct Row {
        int enquiry = 0;
        QString to;
    };
    QList<Row> outbox() const
    {
        DbConnection db(databaseFile());
        QList<Row> rows;
        for (const QVariantList& v : db.select(QStringLiteral("SELECT EnquiryID, \"To\" FROM Emails WHERE PresenceGUID = :G ORDER BY EmailID"),
                                               {{QStringLiteral("G"), DataMod->PresenceGUID}})
                                         .rows)
            rows.push_back({v.value(0).toInt(), v.value(1).toString()});
        return rows;
    }
    bool told(const QString& text) const
    {
        for (const auto& s : prompts->seen)
            if (s.text.contains(text))
                return true;
        return false;
    }
    // Every enquiry answered, and in the outbox window: before(rows) runs,
    // then Send All, then the window is closed. False when it never opened.
    bool respondAndSend(const std::function<void(const QList<Row>&)>& before,
                        const std::function<void(TFormEnquiryResponse*)>& after = {})
    {
        FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
        if (!waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }))
            return false;
        bool driven = false;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* window = qobject_cast<TFormEnquiryResponse*>(modal);
            if (!window)
                return false;
            driven = true;
            before(outbox());
            window->ButtonSendAll->click();
            QCoreApplication::processEvents();
            if (after)
                after(window);
            window->ButtonClose->click();
            return true;
        };
        FormEnquiries->action(QStringLiteral("ActionEnquiryRespondAll"))->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        return driven;
    }
    // A mail program that records its arguments, a line each, in the file returned.
    QString recordingMailProgram()
    {
        const QString folder = TestEnv::makeTempDir();
        QFile f(folder + QStringLiteral("/mailer.sh"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nd=$(dirname \"$0\")\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$d/args\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        MailHandOffCommand = f.fileName();
        return folder + QStringLiteral("/args");
    }
    static QStringList linesOf(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

} // namespace

// The other copy on the same user's settings: the agency's new mail server
// and sender are set in its E-mail Options, and that copy is closed.
TEST(EmailSettingsCopy, SavesTheNewMailServerAndCloses)
{
    const QByteArray config = qgetenv(SharedConfig);
    if (config.isEmpty())
        GTEST_SKIP() << "runs as the copy that EmailOtherCopy.SendsThroughTheServerTheOtherCopySaved starts";
    qputenv("XDG_CONFIG_HOME", config);
    SaveEmailOptionsAndClose(
        [](TFormEmailOptions& dialog) {
            dialog.ComboBoxEmailMethod->setCurrentIndex(1);
            dialog.EditSMTP->setText(qEnvironmentVariable(NewServer));
            dialog.EditSMTPFromAddress->setText(NewSender);
            dialog.EditSMTPFromName->setText(NewSenderName);
        },
        {Unsent});
}

// This copy runs from before the other copy saved a new mail server and
// sender. Its E-mail Options show them, and its outbox sends through that
// server from that sender; its own archive address, changed and not yet
// saved, is kept.
TEST_F(EmailOtherCopy, SendsThroughTheServerTheOtherCopySaved)
{
    SmtpTestServer newServer;
    ASSERT_TRUE(newServer.start()) << newServer.errorText().toStdString();
    const QString server = QStringLiteral("127.0.0.1:%1").arg(newServer.port());
    ASSERT_NE(SMTPServer, server);
    const QString archive = QStringLiteral("archive@harbour-hill.example");
    SMTPBccAddress = archive;

    const TestChild::Result other = TestChild::run({.test = QStringLiteral("EmailSettingsCopy.SavesTheNewMailServerAndCloses"),
                                                    .environment = {{SharedConfig, qEnvironmentVariable("XDG_CONFIG_HOME")},
                                                                    {NewServer, server}},
                                                    .timeoutMs = 120000});
    ASSERT_TRUE(other.ended);
    ASSERT_EQ(other.exitCode, 0) << other.report();
    ASSERT_TRUE(other.passedOne()) << other.report();

    struct Shown {
        QString server, sender, name, bcc;
    } shown;
    {
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* dialog = qobject_cast<TFormEmailOptions*>(modal);
            if (!dialog)
                return false;
            shown = {dialog->EditSMTP->text(), dialog->EditSMTPFromAddress->text(), dialog->EditSMTPFromName->text(),
                     dialog->EditSMTPEmailBcc->text()};
            dialog->ButtonCancel->click();
            return true;
        };
        QAction* action = MenuAction(FormMain, QStringLiteral("Administration/Email Options..."));
        ASSERT_TRUE(action && action->isEnabled());
        action->trigger();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(shown.server.toStdString(), server.toStdString());
    EXPECT_EQ(shown.sender.toStdString(), NewSender.toStdString());
    EXPECT_EQ(shown.name.toStdString(), NewSenderName.toStdString());
    EXPECT_EQ(shown.bcc.toStdString(), archive.toStdString()) << "this copy's own change is kept";

    const size_t before = smtp.messages().size();
    QList<Row> rows;
    prompts->clear();
    ASSERT_TRUE(respondAndSend([&](const QList<Row>& listed) { rows = listed; }));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(prompts->unexpected({Unsent}).isEmpty()) << prompts->unexpected({Unsent}).join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(newServer.waitForMessages(int(rows.size())));
    const std::vector<SmtpTestServer::Message> got = newServer.messages();
    ASSERT_EQ(got.size(), size_t(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(got[size_t(i)].mailFrom.toStdString(), NewSender.toStdString());
        EXPECT_EQ(got[size_t(i)].recipients.join(QLatin1Char(' ')).toStdString(), (rows[i].to + QLatin1Char(' ') + archive).toStdString());
        EXPECT_TRUE(got[size_t(i)].data.contains(NewSenderName.toUtf8())) << got[size_t(i)].data.left(400).toStdString();
    }
    EXPECT_EQ(smtp.messages().size(), before) << "nothing through the server the other copy replaced";
    EXPECT_TRUE(outbox().isEmpty());
}

// The other copy deletes an enquiry after this copy queued its response: the
// outbox sends every other e-mail once, not that one, and says the record was
// deleted by another user.
TEST_F(EmailOtherCopy, OutboxLeavesOutTheEnquiryTheOtherCopyDeleted)
{
    const size_t before = smtp.messages().size();
    QList<Row> rows;
    int deleted = 0;
    prompts->clear();
    ASSERT_TRUE(respondAndSend([&](const QList<Row>& listed) {
        rows = listed;
        if (rows.size() < 3)
            return;
        deleted = rows[1].enquiry;
        writeElsewhere({QStringLiteral("DELETE FROM EnquiryProperties WHERE EnquiryID = %1").arg(deleted),
                        QStringLiteral("DELETE FROM Enquiries WHERE EnquiryID = %1").arg(deleted)});
    }));
    ASSERT_GE(rows.size(), 3);
    QStringList expected;
    for (const Row& r : rows)
        if (r.enquiry != deleted)
            expected << r.to;
    ASSERT_TRUE(smtp.waitForMessages(int(before + expected.size())));
    QStringList sent;
    const std::vector<SmtpTestServer::Message> got = smtp.messages();
    for (size_t i = before; i < got.size(); ++i)
        sent << got[i].recipients.value(0);
    EXPECT_EQ(sent.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString())
        << "each e-mail once, none for the deleted enquiry";
    EXPECT_TRUE(told(DeletedElsewhere));
    EXPECT_TRUE(prompts->unexpected({DeletedElsewhere, Unsent}).isEmpty())
        << prompts->unexpected({DeletedElsewhere, Unsent}).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1").arg(deleted)), 0)
        << "not brought back by the stamp";
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// Email... in the contacts window on contacts the other copy changed or
// deleted after this copy listed them: the changed contact's mail goes to its
// address as stored now, the deleted contact gets none and the user is told.
TEST_F(EmailOtherCopy, ContactEmailedAsTheOtherCopyLeftIt)
{
    FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormContacts && FormContacts->isVisible(); }));
    Dataset* grid = DataModuleContacts->QueryContactGrid;
    // Contacts with one address, so that no address is asked for.
    QList<int> ids;
    {
        DbConnection db(databaseFile());
        for (const QVariantList& v : db.select(QStringLiteral("SELECT ContactID FROM Contacts WHERE HomeEmail LIKE '%@%' "
                                                              "AND (BusinessEmail IS NULL OR BusinessEmail = '') ORDER BY ContactID"))
                                         .rows)
            ids << v.value(0).toInt();
    }
    ASSERT_GE(ids.size(), 2);
    QAction* email = FormContacts->command(QStringLiteral("Email..."));
    ASSERT_TRUE(email && email->isEnabled());
    const QString args = recordingMailProgram();

    struct Case {
        const char* name;
        int contact;
        QString statement;   // the other copy's change
        QString handedTo;    // empty: nothing handed over
    };
    const QString changed = QStringLiteral("morwenna.trevethan@example.com");
    const Case cases[] = {
        {"changed", ids[0], QStringLiteral("UPDATE Contacts SET HomeEmail = '%1' WHERE ContactID = %2").arg(changed).arg(ids[0]), changed},
        {"deleted", ids[1], QStringLiteral("DELETE FROM Contacts WHERE ContactID = %1").arg(ids[1]), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(args);
        ASSERT_TRUE(grid->locate(QStringLiteral("ContactID"), c.contact));
        writeElsewhere({c.statement});
        prompts->clear();
        ModalAnswerer answerer;
        email->trigger();
        QCoreApplication::processEvents();
        const QStringList handed = linesOf(args);
        if (c.handedTo.isEmpty()) {
            EXPECT_TRUE(handed.isEmpty()) << handed.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(told(DeletedElsewhere));
            EXPECT_FALSE(grid->locate(QStringLiteral("ContactID"), c.contact)) << "the list is refreshed";
        } else {
            EXPECT_TRUE(handed.contains(QStringLiteral("mailto:") + c.handedTo)) << handed.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(prompts->seen.empty());
        }
    }
}

// The particulars e-mailed from the print dialog, opened on a property for a
// picked contact, after the other copy changed the contact's address, deleted
// the contact, or deleted the property: the mail goes to the address as
// stored now; for a contact or property that is gone nothing is handed over
// and the user is told.
TEST_F(EmailOtherCopy, ParticularsEmailedAsTheOtherCopyLeftThem)
{
    QList<int> contacts;
    {
        DbConnection db(databaseFile());
        for (const QVariantList& v : db.select(QStringLiteral("SELECT ContactID FROM Contacts WHERE HomeEmail LIKE '%@%' "
                                                              "AND (BusinessEmail IS NULL OR BusinessEmail = '') ORDER BY ContactID"))
                                         .rows)
            contacts << v.value(0).toInt();
    }
    ASSERT_GE(contacts.size(), 2);
    const int property = DataModProperties->currentPropertyID();
    ASSERT_GT(property, 0);
    const QString args = recordingMailProgram();
    const QString changed = QStringLiteral("morwenna.trevethan@example.com");

    struct Case {
        const char* name;
        int contact;
        QString statement;   // the other copy's change, while the dialog is open
        QString handedTo;    // empty: nothing handed over
    };
    const Case cases[] = {
        {"contact changed", contacts[0],
         QStringLiteral("UPDATE Contacts SET HomeEmail = '%1' WHERE ContactID = %2").arg(changed).arg(contacts[0]), changed},
        {"contact deleted", contacts[1], QStringLiteral("DELETE FROM Contacts WHERE ContactID = %1").arg(contacts[1]), {}},
        {"property deleted", contacts[0], QStringLiteral("DELETE FROM Properties WHERE PropertyID = %1").arg(property), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(args);
        QString picked;
        bool driven = false;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* dialog = qobject_cast<TFormPrint*>(modal);
            if (!dialog)
                return false;
            driven = true;
            const QList<QTreeWidgetItem*> found = dialog->TreeView->findItems(QStringLiteral("Particulars (A4 Paper)"), Qt::MatchRecursive);
            if (found.isEmpty()) {
                ADD_FAILURE() << "no particulars template";
                dialog->ButtonClose->click();
                return true;
            }
            dialog->TreeView->setCurrentItem(found.first());
            // The contact as picked when the dialog opened.
            dialog->EmailContactID = c.contact;
            dialog->EmailAddresses = DataModuleContacts->StoredContactEmailAddresses(c.contact);
            picked = dialog->EmailAddresses.value(0);
            writeElsewhere({c.statement});
            prompts->clear();
            dialog->ButtonPrint->click();
            dialog->ButtonClose->click();
            return true;
        };
        FormMain->action(QStringLiteral("ActionEmailPDF"))->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(driven);
        ASSERT_FALSE(picked.isEmpty());
        const QString handed = linesOf(args).join(QLatin1Char(' '));
        if (c.handedTo.isEmpty()) {
            EXPECT_TRUE(handed.isEmpty()) << handed.toStdString();
            EXPECT_TRUE(told(DeletedElsewhere));
        } else {
            EXPECT_TRUE(handed.contains(QStringLiteral("mailto:") + c.handedTo)) << handed.toStdString();
            EXPECT_FALSE(handed.contains(picked)) << handed.toStdString();
            EXPECT_TRUE(handed.contains(QStringLiteral(".pdf"))) << handed.toStdString();
        }
    }
    EXPECT_FALSE(DataModProperties->list()->isLoaded(property)) << "the list is refreshed";
}

namespace {

// The second sending copy: this test binary again, running only
// OutboxCopy.SendsItsOutboxWhenTold on the first copy's settings (found in
// this folder), talking to it through files in the second folder.
const char* const SenderSettings = "VORN_TEST_SENDING_COPY_SETTINGS";
const char* const SenderFolder = "VORN_TEST_SENDING_COPY_FOLDER";
const QString SecondSender = QStringLiteral("second-copy@harbour-hill.example");

} // namespace

// The program as main() starts it; its sender is its own. It answers the
// enquiries of the list: half way through its run it says which enquiries
// its outbox holds ("half") and waits for "resume", while the first copy
// runs. Then it says which enquiries its outbox holds and how many its run
// left to the other copy ("ready"), waits for "go", sends them all from the
// outbox window, and writes what its run left and what it was told
// ("result").
TEST(OutboxCopy, SendsItsOutboxWhenTold)
{
    const QString settings = qEnvironmentVariable(SenderSettings);
    if (settings.isEmpty())
        GTEST_SKIP() << "runs as the copy that EmailOtherCopy.TwoCopiesSendTheirOutboxesAtOnce starts";
    const QString folder = qEnvironmentVariable(SenderFolder);
    ASSERT_TRUE(CopySettingsOfFirstCopy(settings));
    auto answering = std::make_unique<AnsweringPrompts>();
    AnsweringPrompts* prompts = answering.get();
    auto previous = setPromptService(std::move(answering));
    {
        ProgramSession session(*qApp);
        ASSERT_TRUE(session.start());
        FormMain->show();
        SMTPFromAddress = SecondSender;
        FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
        ASSERT_TRUE(DataModuleEnquiries->QuerySelectEnquiries->isOpen());
        const auto ownEnquiries = [] {
            QStringList ids;
            for (const QVariantList& v : DataModuleEnquiries->db()
                                             .select(QStringLiteral("SELECT EnquiryID FROM Emails WHERE PresenceGUID = :G ORDER BY EmailID"),
                                                     {{QStringLiteral("G"), DataMod->PresenceGUID}})
                                             .rows)
                ids << v.value(0).toString();
            return ids;
        };
        const auto writeFile = [&](const QString& name, const QString& text) {
            QFile f(folder + QLatin1Char('/') + name + QStringLiteral(".part"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
            f.close();
            EXPECT_TRUE(QFile::rename(f.fileName(), folder + QLatin1Char('/') + name));
        };
        bool paused = false;
        EnquiryResponseProgress progress;
        progress.setPosition = [&](int position) {
            // Half way, with something of its own queued.
            if (paused || position < 50 || ownEnquiries().isEmpty())
                return;
            paused = true;
            writeFile(QStringLiteral("half"), ownEnquiries().join(QLatin1Char(' ')) + QLatin1Char('\n'));
            EXPECT_TRUE(ProgramFixture::waitFor([&] { return QFile::exists(folder + QStringLiteral("/resume")); }, 120000));
        };
        prompts->clear();
        const int leftToOther = PrepareEnquiryResponses(*DataModuleEnquiries, false, TestEnv::makeTempDir(), progress);
        ASSERT_TRUE(paused);
        QStringList runTold;
        for (const auto& s : prompts->seen)
            runTold << s.text.simplified();
        const QStringList queued = ownEnquiries();
        writeFile(QStringLiteral("ready"), queued.join(QLatin1Char(' ')) + QLatin1Char('\n') + QString::number(leftToOther)
                                               + QLatin1Char('\n') + runTold.join(QLatin1Char('|')) + QLatin1Char('\n'));
        ASSERT_TRUE(ProgramFixture::waitFor([&] { return QFile::exists(folder + QStringLiteral("/go")); }, 120000));
        prompts->clear();
        {
            TFormEnquiryResponse window(*DataModuleEnquiries, FormMain);
            window.show();
            QCoreApplication::processEvents();
            window.ButtonSendAll->click();
            QCoreApplication::processEvents();
            window.hide();
        }
        QString result = QStringLiteral("%1\n%2\n").arg(queued.size()).arg(ownEnquiries().size());
        for (const auto& s : prompts->seen)
            if (s.kind == PromptKind::Warning || s.kind == PromptKind::Error)
                result += s.text.simplified() + QLatin1Char('\n');
        writeFile(QStringLiteral("result"), result);
        FormMain->ForcedClose = true;
        FormMain->close();
        QCoreApplication::processEvents();
    }
    setPromptService(std::move(previous));
}

// Two copies answer the enquiries at the same time, the other copy's run
// half done when this copy's begins, and then send their outboxes at the
// same moment through the office's server: each enquiry is answered by one
// copy only, so every e-mail a single run would queue arrives exactly once
// (none twice, none lost); each copy is told how many enquiries it left to
// the other, and each ends with its outbox empty.
TEST_F(EmailOtherCopy, TwoCopiesSendTheirOutboxesAtOnce)
{
    // What one copy alone answers: its outbox after a run, emptied again.
    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    prompts->clear();
    EXPECT_EQ(PrepareEnquiryResponses(*DataModuleEnquiries, false, TestEnv::makeTempDir()), 0);
    const QList<Row> alone = outbox();
    DataModuleEnquiries->EmptyOutbox();
    ASSERT_GE(alone.size(), 4);
    QMap<int, QString> addressOf;
    for (const Row& r : alone)
        addressOf.insert(r.enquiry, r.to);
    ASSERT_EQ(addressOf.size(), alone.size()) << "one e-mail per enquiry";

    const QString folder = TestEnv::makeTempDir();
    TestChild::Running other({.test = QStringLiteral("OutboxCopy.SendsItsOutboxWhenTold"),
                              .environment = {{SenderSettings, qEnvironmentVariable("XDG_CONFIG_HOME")}, {SenderFolder, folder}},
                              .channels = QProcess::ForwardedErrorChannel,
                              .timeoutMs = 180000});
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(folder + QStringLiteral("/half")) || !other.running(); }, 120000));
    ASSERT_TRUE(other.running()) << other.output().toStdString();
    const QStringList otherFirstHalf = linesOf(folder + QStringLiteral("/half")).value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_FALSE(otherFirstHalf.isEmpty());

    const size_t before = smtp.messages().size();
    QList<Row> rows;
    QStringList ready;
    prompts->clear();
    ASSERT_TRUE(respondAndSend([&](const QList<Row>& listed) {
        rows = listed;
        // The other copy finishes its run, then both send at once.
        QFile resume(folder + QStringLiteral("/resume"));
        EXPECT_TRUE(resume.open(QIODevice::WriteOnly));
        EXPECT_TRUE(waitFor([&] { return QFile::exists(folder + QStringLiteral("/ready")) || !other.running(); }, 120000));
        ready = linesOf(folder + QStringLiteral("/ready"));
        QFile go(folder + QStringLiteral("/go"));
        EXPECT_TRUE(go.open(QIODevice::WriteOnly));
    }));
    const TestChild::Result ended = other.finish();
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitCode, 0) << ended.report();
    ASSERT_GE(ready.size(), 2) << ended.report();
    const QStringList otherQueued = ready[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);

    // Each enquiry in one outbox only: the other copy's first half there,
    // the rest here.
    QSet<int> here;
    for (const Row& r : rows)
        here.insert(r.enquiry);
    EXPECT_EQ(here.size(), rows.size());
    for (const QString& id : otherFirstHalf)
        EXPECT_TRUE(otherQueued.contains(id)) << id.toStdString();
    for (const QString& id : otherQueued) {
        EXPECT_FALSE(here.contains(id.toInt())) << "answered by both copies: " << id.toStdString();
        EXPECT_TRUE(addressOf.contains(id.toInt())) << id.toStdString();
    }
    EXPECT_FALSE(rows.isEmpty()) << "this copy answered the enquiries the other had not reached";
    EXPECT_EQ(int(rows.size() + otherQueued.size()), int(alone.size())) << "none lost";

    // Each copy told how many it left to the other.
    EXPECT_TRUE(told(EnquiriesLeftToOtherCopiesText(int(otherFirstHalf.size()))))
        << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ready[1].toInt(), int(rows.size()));
    EXPECT_EQ(ready.value(2), EnquiriesLeftToOtherCopiesText(int(rows.size())));
    const QString leftText = EnquiriesLeftToOtherCopiesText(int(otherFirstHalf.size()));
    EXPECT_TRUE(prompts->unexpected({Unsent, leftText}).isEmpty())
        << prompts->unexpected({Unsent, leftText}).join(QLatin1Char('\n')).toStdString();

    // What each copy's send left and was told.
    const QStringList result = linesOf(folder + QStringLiteral("/result"));
    ASSERT_GE(result.size(), 2) << ended.report();
    EXPECT_EQ(result[0].toInt(), int(otherQueued.size()));
    EXPECT_EQ(result[1].toInt(), 0) << "the other copy's outbox is empty";
    for (const QString& told : result.mid(2))
        EXPECT_TRUE(told.startsWith(Unsent)) << "the other copy was told: " << told.toStdString();
    EXPECT_TRUE(outbox().isEmpty());

    // Every enquiry's e-mail once, from the copy that queued it.
    ASSERT_TRUE(smtp.waitForMessages(int(before + alone.size())));
    QMap<QString, int> deliveries;
    const std::vector<SmtpTestServer::Message> got = smtp.messages();
    for (size_t i = before; i < got.size(); ++i)
        ++deliveries[got[i].mailFrom + QLatin1Char(' ') + got[i].recipients.join(QLatin1Char(','))];
    QMap<QString, int> expected;
    for (const Row& r : rows)
        ++expected[SMTPFromAddress + QLatin1Char(' ') + r.to];
    for (const QString& id : otherQueued)
        ++expected[SecondSender + QLatin1Char(' ') + addressOf.value(id.toInt())];
    EXPECT_EQ(deliveries, expected);
    EXPECT_EQ(int(got.size() - before), int(alone.size())) << "nothing else, nothing twice";
    QStringList ids;
    for (int id : addressOf.keys())
        ids << QString::number(id);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE LastResponse IS NOT NULL AND EnquiryID IN (%1)")
                        .arg(ids.join(QLatin1Char(',')))),
              alone.size())
        << "every enquiry answered is stamped";
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}

// Another copy answers an enquiry, by e-mail or by letter, after this copy
// read its list and before this copy's response run begins: the run leaves
// that enquiry out (no second e-mail reaches the server, no second letter is
// queued), answers every other one, and tells the user why one was left out.
TEST_F(EmailOtherCopy, AnEnquiryAnsweredElsewhereAfterTheListWasReadIsNotAnsweredAgain)
{
    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    prompts->clear();
    EXPECT_EQ(PrepareEnquiryResponses(*DataModuleEnquiries, false, TestEnv::makeTempDir()), 0);
    const QList<Row> alone = outbox();
    DataModuleEnquiries->EmptyOutbox();
    ASSERT_GE(alone.size(), 2);
    QMap<int, QString> addressOf;
    for (const Row& r : alone)
        addressOf.insert(r.enquiry, r.to);
    ASSERT_EQ(addressOf.size(), alone.size()) << "one e-mail per enquiry";
    ASSERT_EQ(QSet<QString>(addressOf.begin(), addressOf.end()).size(), alone.size()) << "one address per enquiry";
    const auto ownLetters = [this] {
        DbConnection db(databaseFile());
        QList<int> ids;
        for (const QVariantList& v : db.select(QStringLiteral("SELECT EnquiryID FROM EnquiriesPrintQueue WHERE PresenceGUID = :G"),
                                               {{QStringLiteral("G"), DataMod->PresenceGUID}})
                                         .rows)
            ids << v.value(0).toInt();
        return ids;
    };

    const struct {
        const char* how;
        bool byPost;
    } cases[] = {{"by e-mail", false}, {"by letter", true}};
    int next = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const int answered = alone[next++].enquiry;
        {
            DbConnection db(databaseFile());
            db.exec(QStringLiteral("UPDATE Enquiries SET SendByEmail = :Mail, SendByPostalMail = :Post WHERE EnquiryID = :ID"),
                    {{QStringLiteral("Mail"), !c.byPost}, {QStringLiteral("Post"), c.byPost}, {QStringLiteral("ID"), answered}});
        }
        // The list as the user sees it, then the other copy's answer.
        DataModuleEnquiries->RefreshEnquiries();
        ASSERT_TRUE(DataModuleEnquiries->ListedLastResponses().contains(answered));
        writeElsewhere({QStringLiteral("UPDATE Enquiries SET LastResponse = '2026-03-02 10:15:00.000' WHERE EnquiryID = %1")
                            .arg(answered)});

        const size_t before = smtp.messages().size();
        QList<Row> rows;
        QList<int> letters;
        prompts->clear();
        ASSERT_TRUE(respondAndSend([&](const QList<Row>& listed) {
            rows = listed;
            letters = ownLetters();
        }));

        // An enquiry may go by e-mail and by letter, each once.
        QSet<int> here(letters.begin(), letters.end());
        EXPECT_EQ(here.size(), letters.size()) << "a letter twice";
        QSet<int> emailed;
        for (const Row& r : rows) {
            EXPECT_FALSE(emailed.contains(r.enquiry)) << "e-mailed twice here: " << r.enquiry;
            emailed.insert(r.enquiry);
            here.insert(r.enquiry);
        }
        EXPECT_FALSE(here.contains(answered)) << "answered again: " << answered;
        for (const Row& r : alone) {
            if (r.enquiry != answered) {
                EXPECT_TRUE(here.contains(r.enquiry)) << "left out: " << r.enquiry;
            }
        }
        EXPECT_TRUE(told(EnquiriesAnsweredElsewhereText(1))) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(told(EnquiriesLeftToOtherCopiesText(1)));
        ASSERT_TRUE(smtp.waitForMessages(int(before + rows.size())));
        const std::vector<SmtpTestServer::Message> got = smtp.messages();
        EXPECT_EQ(got.size() - before, size_t(rows.size())) << "nothing else, nothing twice";
        for (size_t i = before; i < got.size(); ++i)
            EXPECT_FALSE(got[i].recipients.contains(addressOf.value(answered))) << "e-mailed again: " << answered;
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE EnquiryID = %1 AND LastResponse = '2026-03-02 10:15:00.000'")
                            .arg(answered)),
                  1)
            << "the other copy's answer stands";
        DataModuleEnquiries->EmptyOutbox();
    }
}

namespace {

// Answers as the fixture's prompts do; when asked whether to try a locked
// table again, first lets the other copy's write end (release()).
class ReleasingPrompts : public PromptService {
public:
    ReleasingPrompts(PromptService& inner, std::function<void()> release) : inner_(inner), release_(std::move(release)) {}
    PromptAnswer ask(const PromptRequest& request) override
    {
        if (request.text == TableLockedQuestion) {
            ++lockQuestions;
            release_();
        }
        return inner_.ask(request);
    }
    bool askText(const TextRequest& request, QString& text) override { return inner_.askText(request, text); }
    int lockQuestions = 0;

private:
    PromptService& inner_;
    std::function<void()> release_;
};

// Answers as the fixture's prompts do, but No when asked whether to try a
// locked table again: the user does not wait for the other copy.
class DecliningPrompts : public PromptService {
public:
    explicit DecliningPrompts(PromptService& inner) : inner_(inner) {}
    PromptAnswer ask(const PromptRequest& request) override
    {
        if (request.text != TableLockedQuestion)
            return inner_.ask(request);
        ++lockQuestions;
        PromptAnswer no;
        no.button = PromptNo;
        return no;
    }
    bool askText(const TextRequest& request, QString& text) override { return inner_.askText(request, text); }
    int lockQuestions = 0;

private:
    PromptService& inner_;
};

} // namespace

// The other copy holds the database's write lock, in one long write, while
// this copy sends its outbox: the first e-mail goes and its stamp waits. The
// user is asked whether to try again (no "locked" error reaches them), and
// once the other copy's write has ended, and Send All is pressed again for
// whatever is left, every e-mail has gone exactly once and every enquiry is
// stamped.
TEST_F(EmailOtherCopy, OutboxStampWaitsForTheOtherCopysWrite)
{
    const QString folder = TestEnv::makeTempDir();
    const QString held = folder + QStringLiteral("/held"), release = folder + QStringLiteral("/release");
    QProcess other;
    const auto releaseOther = [&] {
        QFile(release).open(QIODevice::WriteOnly);
        other.waitForFinished(60000);
    };
    const size_t before = smtp.messages().size();
    QList<Row> rows;
    int lockQuestions = 0;
    std::unique_ptr<PromptService> fixturePrompts;
    ReleasingPrompts* asking = nullptr;
    DataMod->DatabaseProperties().setBusyWait(1000);
    prompts->clear();
    ASSERT_TRUE(respondAndSend(
        [&](const QList<Row>& listed) {
            rows = listed;
            holdWriteLockElsewhere(other, held, release);
            if (HasFatalFailure())
                return;
            auto releasing = std::make_unique<ReleasingPrompts>(*prompts, releaseOther);
            asking = releasing.get();
            fixturePrompts = setPromptService(std::move(releasing));
        },
        [&](TFormEnquiryResponse* window) {
            if (asking)
                lockQuestions = asking->lockQuestions;
            if (fixturePrompts)
                setPromptService(std::move(fixturePrompts));
            releaseOther();
            // What is left, sent again once the other copy's write is over.
            if (!outbox().isEmpty()) {
                window->ButtonSendAll->click();
                QCoreApplication::processEvents();
            }
        }));
    DataMod->DatabaseProperties().setBusyWait(DataMod->DatabaseProperties().busyTimeoutMs());
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_GE(lockQuestions, 1) << "the user is asked whether to try again";
    for (const auto& s : prompts->seen)
        EXPECT_FALSE(s.text.contains(QStringLiteral("locked"), Qt::CaseInsensitive) && s.text != TableLockedQuestion)
            << s.text.toStdString();
    ASSERT_TRUE(smtp.waitForMessages(int(before + rows.size())));
    QMap<QString, int> deliveries;
    const std::vector<SmtpTestServer::Message> got = smtp.messages();
    for (size_t i = before; i < got.size(); ++i)
        ++deliveries[got[i].recipients.value(0)];
    for (const Row& r : rows)
        EXPECT_EQ(deliveries.value(r.to), 1) << r.to.toStdString();
    EXPECT_EQ(int(got.size() - before), int(rows.size())) << "none twice";
    EXPECT_TRUE(outbox().isEmpty());
    QStringList ids;
    for (const Row& r : rows)
        ids << QString::number(r.enquiry);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE LastResponse IS NOT NULL AND EnquiryID IN (%1)")
                        .arg(ids.join(QLatin1Char(',')))),
              rows.size())
        << "every enquiry answered is stamped";
}

// As above, but the user answers No to "try again?": the e-mails the server
// took are not sent a second time by the next Send All, which, once the
// other copy's write is over, stamps each enquiry with the time its e-mail
// went and empties the outbox. No "locked" error reaches the user.
TEST_F(EmailOtherCopy, AnEmailSentWhoseStampTheUserGaveUpIsNotSentAgain)
{
    const QString folder = TestEnv::makeTempDir();
    const QString held = folder + QStringLiteral("/held"), release = folder + QStringLiteral("/release");
    QProcess other;
    const size_t before = smtp.messages().size();
    QList<Row> rows;
    int lockQuestions = 0;
    QString releasedAt;
    std::unique_ptr<PromptService> fixturePrompts;
    DecliningPrompts* declining = nullptr;
    DataMod->DatabaseProperties().setBusyWait(300);
    prompts->clear();
    ASSERT_TRUE(respondAndSend(
        [&](const QList<Row>& listed) {
            rows = listed;
            holdWriteLockElsewhere(other, held, release);
            if (HasFatalFailure())
                return;
            auto answering = std::make_unique<DecliningPrompts>(*prompts);
            declining = answering.get();
            fixturePrompts = setPromptService(std::move(answering));
        },
        [&](TFormEnquiryResponse* window) {
            if (declining)
                lockQuestions = declining->lockQuestions;
            if (fixturePrompts)
                setPromptService(std::move(fixturePrompts));
            // Every e-mail went while the other copy still wrote.
            EXPECT_TRUE(smtp.waitForMessages(int(before + rows.size())));
            releasedAt = sqlTimestamp(QDateTime::currentDateTime());
            QFile(release).open(QIODevice::WriteOnly);
            other.waitForFinished(60000);
            DataMod->DatabaseProperties().setBusyWait(DataMod->DatabaseProperties().busyTimeoutMs());
            window->ButtonSendAll->click();
            QCoreApplication::processEvents();
        }));
    DataMod->DatabaseProperties().setBusyWait(DataMod->DatabaseProperties().busyTimeoutMs());
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_GE(lockQuestions, 1) << "the user is asked whether to try again";
    for (const auto& s : prompts->seen)
        EXPECT_FALSE(s.text.contains(QStringLiteral("locked"), Qt::CaseInsensitive)) << s.text.toStdString();
    QMap<QString, int> deliveries;
    const std::vector<SmtpTestServer::Message> got = smtp.messages();
    for (size_t i = before; i < got.size(); ++i)
        ++deliveries[got[i].recipients.value(0)];
    for (const Row& r : rows)
        EXPECT_EQ(deliveries.value(r.to), 1) << r.to.toStdString();
    EXPECT_EQ(int(got.size() - before), int(rows.size())) << "none twice";
    EXPECT_TRUE(outbox().isEmpty());
    QStringList ids;
    for (const Row& r : rows)
        ids << QString::number(r.enquiry);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Enquiries WHERE LastResponse IS NOT NULL AND LastResponse < '%1' "
                                   "AND EnquiryID IN (%2)")
                        .arg(releasedAt, ids.join(QLatin1Char(',')))),
              rows.size())
        << "every enquiry answered is stamped with the time its e-mail went";
}
