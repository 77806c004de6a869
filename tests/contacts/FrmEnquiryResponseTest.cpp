/*
 * Exercises the enquiry response window, from queued emails and print jobs to what is sent,
 * printed, stamped or kept. Each Outbox test starts with three queued emails, for enquiries 1 to
 * 3, and a window opened over them. EmailSendMethod selects the route: SMTP to a local test
 * server, or a mail program replaced by a recording shell script. Results are read back from two
 * places: LastResponse in Enquiries shows what counted as answered, and the Emails rows carrying
 * this copy's PresenceGUID show what is still waiting. A separate test checks address parsing and
 * the hand-off functions without a window.
 */
#include "EnquiryFixture.h"

#include "DatasetTableModel.h"
#include "Email.h"
#include "FrmEnquiryResponse.h"
#include "SmtpClient.h"
#include "SmtpTestServer.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

struct Outbox : EnquiryFixture {
    QString pdf;
    QString handOffDir;
    std::unique_ptr<TFormEnquiryResponse> window;

    void SetUp() override
    {
        EnquiryFixture::SetUp();
        // Points the cache directory at a fresh temporary one, so that cached files from a test
        // stay out of the user's own cache.
        qputenv("XDG_CACHE_HOME", TestEnv::makeTempDir().toUtf8());
        // 1 selects the SMTP route, the default for these tests; recorder() switches to 0 for the
        // mail program.
        EmailSendMethod = 1;
        SMTPFromName = S("Estate Office");
        SMTPFromAddress = S("office@agency.example");
        SMTPBccAddress = S("archive@agency.example");
        SMTPRequiresAuthentication = false;
        SMTPAccount = S("agent");
        SMTPPassword = S("s3cret");
        pdf = TestEnv::makeTempDir() + S("/Enquiry 2.pdf");
        QFile f(pdf);
        f.open(QIODevice::WriteOnly);
        f.write("%PDF-1.4\n% listing\n");
        f.close();
        // Ids, addresses, subjects and bodies share one number, so any message can be traced back
        // to its enquiry. Only enquiry 2 has an attachment, and the bodies hold a CR LF pair that
        // some tests check.
        for (int id : {1, 2, 3}) {
            addContact(id, S("First%1").arg(id), S("Last%1").arg(id), S("c%1@example.com").arg(id));
            addEnquiry(id, id);
            enq.QueueEnquiryEmail(id, S("c%1@example.com").arg(id), S("Subject %1").arg(id), S("Body %1\r\nLine").arg(id),
                                  id == 2 ? pdf : QString());
        }
        // A row of another running copy is never touched.
        dm.ExecSQL(S("INSERT INTO Emails (EnquiryID, \"To\", Subject, PresenceGUID) VALUES (1, 'x@example.com', 'x', '{OTHER}')"));
        // Created after the rows are queued, so its email grid starts with them. Anything queued
        // later needs a refresh and UpdateButtons().
        window = std::make_unique<TFormEnquiryResponse>(enq);
        window->show();
    }
    // The window goes first, then the state that outlives it. The print hook is static and one
    // test fills it with a lambda that refers to its own local variables, so it must be cleared
    // before another test could call it.
    void TearDown() override
    {
        window.reset();
        TFormEnquiryResponse::printLetter() = nullptr;
        MailHandOffCommand = S("xdg-email");
    }
    // Ordered by enquiry id, not by the time of sending, so it tells which enquiries were answered
    // but not in what sequence.
    QList<int> stamped()
    {
        QList<int> ids;
        for (const QVariantList& row :
             dm.DatabaseProperties().select(S("SELECT EnquiryID FROM Enquiries WHERE LastResponse IS NOT NULL ORDER BY EnquiryID")).rows)
            ids << row.value(0).toInt();
        return ids;
    }
    // Filtering on PresenceGUID hides the '{OTHER}' row, which also belongs to enquiry 1. EmailID
    // order keeps the rows in the order they were queued.
    QList<int> outboxEnquiries()
    {
        QList<int> ids;
        for (const QVariantList& row : dm.DatabaseProperties()
                                           .select(S("SELECT EnquiryID FROM Emails WHERE PresenceGUID = :G ORDER BY EmailID"),
                                                   {{S("G"), dm.PresenceGUID}})
                                           .rows)
            ids << row.value(0).toInt();
        return ids;
    }
    // Call this after server.start(), since it reads the port in use. The certificate path is
    // copied into the lambda because the window keeps the hook while the server may be a local of
    // a shorter block. Five seconds bounds how long a stalled exchange can hold up a test.
    void useServer(const SmtpTestServer& server)
    {
        SMTPServer = QStringLiteral("%1:%2").arg(server.host()).arg(server.port());
        const QString ca = server.caFile();
        window->adjustSmtpOptions = [ca](SmtpOptions& o) {
            o.caFile = ca;
            o.stallSeconds = 5;
        };
    }
    // A stand-in mail program that records its arguments; call n fails when "fail<n>" exists.
    QString recorder()
    {
        const QString dir = TestEnv::makeTempDir();
        const QString script = dir + S("/mailer.sh");
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        // Each run raises the number in "count" and writes its arguments to "call<n>", each ended
        // by a NUL so that line breaks inside a body survive. An argument that starts with "/" and
        // names an existing file leaves "attached<n>". Failed runs are counted too, so a retry
        // gets a new number: if call 2 fails, its second attempt is call 3.
        f.write("#!/bin/sh\n"
                "d=$(dirname \"$0\")\n"
                "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$d/count\"\n"
                "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/call$n\"\n"
                "for a in \"$@\"; do case \"$a\" in /*) test -f \"$a\" && echo yes > \"$d/attached$n\";; esac; done\n"
                "test -f \"$d/fail$n\" && exit 1\n"
                "exit 0\n");
        f.close();
        // The execute bit is needed for the script to be started directly as a command.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        MailHandOffCommand = script;
        EmailSendMethod = 0;
        return dir;
    }
    // Arguments of run n, or an empty list if that run never took place. Since each argument ends
    // in a NUL, splitting "a\0b\0" gives "a", "b" and an empty tail, which removeLast() drops.
    static QStringList call(const QString& dir, int n)
    {
        QFile f(dir + S("/call%1").arg(n));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList args = QString::fromUtf8(f.readAll()).split(QChar(0));
        args.removeLast();
        return args;
    }
};

} // namespace

TEST_F(Outbox, WindowShowsThisCopysRowsAndTheButtonsFollow)
{
    // Queued after the window was built, so the query and the buttons are brought up to date by
    // hand.
    enq.QueueEnquiryPrint(3, S("First3 Last3"), 2);
    enq.QueryEnquiriesPrintQueue->refresh();
    window->UpdateButtons();
    EXPECT_EQ(window->windowTitle(), S("Enquiry Response"));
    EXPECT_EQ(window->PageControl->tabText(window->PageControl->currentIndex()), S("Print Queue"));
    // Emails holds four rows here; the one of the other running copy must not appear.
    EXPECT_EQ(window->GridEmails->model()->rowCount(), 3);
    EXPECT_EQ(window->GridPrintQueue->model()->rowCount(), 1);
    EXPECT_EQ(window->GridPrintQueue->model()->headerData(1, Qt::Horizontal).toString(), S("Customer Name"));
    // The stored CR LF comes back as a single line feed from the text box. It is the body of the
    // first row, which is current from the start.
    EXPECT_EQ(window->MemoBody->toPlainText(), S("Body 1\nLine"));
    for (QPushButton* b : {window->ButtonPrint, window->ButtonPreview, window->ButtonDeletePrintJob, window->ButtonPrintAll,
                           window->ButtonSendAll, window->ButtonDeleteEmail})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();

    // Deleting asks first; Cancel keeps the row.
    prompts->queueAnswer(PromptCancel);
    window->ButtonDeletePrintJob->click();
    EXPECT_EQ(prompts->texts().value(0), S("Are you sure you want to delete the selected print job?"));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 1);
    prompts->queueAnswer(PromptOk);
    window->ButtonDeletePrintJob->click();
    // With the last print job gone the print buttons must switch off, while the three emails are
    // still there.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 0);
    EXPECT_FALSE(window->ButtonPrintAll->isEnabled());
    EXPECT_FALSE(window->ButtonPrint->isEnabled());

    // Row 1 is enquiry 2, the one message with an attachment; its file name is followed by text in
    // brackets.
    window->GridEmails->setCurrentIndex(window->GridEmails->model()->index(1, 0));
    EXPECT_TRUE(window->EditAttachment->text().startsWith(S("Enquiry 2.pdf ("))) << window->EditAttachment->text().toStdString();
    // Drops the two print job questions, so the exact comparison below sees the email question
    // alone.
    prompts->clear();
    prompts->queueAnswer(PromptOk);
    window->ButtonDeleteEmail->click();
    EXPECT_EQ(prompts->texts(), QStringList{S("Are you sure you want to delete the selected email?")});
    EXPECT_EQ(outboxEnquiries(), (QList<int>{1, 3}));
    // Deleting a message does not count as answering the enquiry.
    EXPECT_TRUE(stamped().isEmpty());
}

TEST_F(Outbox, PrintAndPreviewOfTheQueue)
{
    for (int id : {1, 2})
        enq.QueueEnquiryPrint(id, S("Customer %1").arg(id), 1);
    enq.QueryEnquiriesPrintQueue->refresh();
    window->UpdateButtons();
    // Records the preview and dialog flags of each call. The hook holds result by reference, so
    // changing it between clicks changes what the next print reports.
    QList<std::pair<bool, bool>> calls;
    bool result = true;
    TFormEnquiryResponse::printLetter() = [&](TFormReports&, bool preview, bool dialog) {
        calls << std::make_pair(preview, dialog);
        return result;
    };
    window->ButtonPreview->click();
    // The hook returned true, yet a preview neither removes the job nor stamps the enquiry; that
    // is left to a real print.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 2);
    EXPECT_TRUE(stamped().isEmpty());
    result = false;   // cancelled at the printer
    window->ButtonPrint->click();
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 2);
    result = true;
    // Read before the click, because a successful print removes the job. It also spares the test
    // from assuming which of the two jobs is current.
    const int first = int(enq.QueryEnquiriesPrintQueue->asInt(S("EnquiryID")));
    window->ButtonPrint->click();
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 1);
    EXPECT_EQ(stamped(), QList<int>{first});
    window->ButtonPrintAll->click();
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM EnquiriesPrintQueue")), 0);
    EXPECT_EQ(stamped(), (QList<int>{1, 2}));
    // Four calls: the preview, the cancelled print, the print that succeeded, and one from Print
    // All for the single job then left.
    EXPECT_EQ(calls, (QList<std::pair<bool, bool>>{{true, true}, {false, true}, {false, true}, {false, true}}));
    EXPECT_FALSE(window->ButtonPrintAll->isEnabled());
}

TEST_F(Outbox, SmtpRunSendsEditedRowsOverOneTlsConnectionAndStampsThem)
{
    SmtpTestServer::Options tls;
    // The same name and password as in SetUp, so the login succeeds once authentication is
    // switched on.
    tls.user = S("agent");
    tls.password = S("s3cret");
    tls.starttls = true;
    SmtpTestServer server(tls);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    useServer(server);
    SMTPRequiresAuthentication = true;

    // The user corrects an address in the grid before sending.
    QAbstractItemModel* model = window->GridEmails->model();
    // Row 2 is enquiry 3 and column 0 its address. Nothing saves the edit explicitly, so Send All
    // has to pick up the changed value by itself.
    window->GridEmails->setCurrentIndex(model->index(2, 0));
    ASSERT_TRUE(model->setData(model->index(2, 0), S("fixed@example.com")));
    window->ButtonSendAll->click();

    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(S(" / ")).toStdString();
    // Has to be an ASSERT: the lines below index got[0] to got[2], which would run past the end if
    // a message were missing.
    ASSERT_TRUE(server.waitForMessages(3));
    const auto got = server.messages();
    // One connection and one login have to carry all three messages.
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.authLogins(), QStringList{S("agent")});
    // These are the envelope recipients, where the blind copy address appears beside the real one.
    EXPECT_EQ(got[0].recipients, (QStringList{S("c1@example.com"), S("archive@agency.example")}));
    EXPECT_EQ(got[2].recipients, (QStringList{S("fixed@example.com"), S("archive@agency.example")}));
    EXPECT_TRUE(got[1].data.contains("Content-Type: application/pdf"));
    EXPECT_TRUE(got[0].data.contains("Subject: Subject 1"));
    EXPECT_EQ(stamped(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(outboxEnquiries().isEmpty());
    // Of the four original rows only the one of the other running copy remains.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Emails")), 1);
    EXPECT_FALSE(window->ButtonSendAll->isEnabled());
    EXPECT_TRUE(window->ButtonClose->isEnabled());
}

// The blocks build on each other through one window and one outbox: the first leaves messages 2
// and 3, and the later ones check that exactly those two stay. Prompts are cleared between blocks
// because each expects its own count.
TEST_F(Outbox, SmtpFailuresKeepWhatWasNotSent)
{
    const QString prefix = S("Unable to send emails. \r\nESmtpError: ");
    {
        // The second message is refused: the first is gone and stamped, the rest stay.
        SmtpTestServer::Options failing;
        failing.failMessage = 2;
        SmtpTestServer server(failing);
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        useServer(server);
        window->ButtonSendAll->click();
        ASSERT_EQ(prompts->texts().size(), 1);
        // 451 is the server's reply code for the refused message; it has to reach the user inside
        // the error text.
        EXPECT_TRUE(prompts->texts()[0].startsWith(prefix) && prompts->texts()[0].contains(S("451")))
            << prompts->texts()[0].toStdString();
        EXPECT_EQ(stamped(), QList<int>{1});
        EXPECT_EQ(outboxEnquiries(), (QList<int>{2, 3}));
        EXPECT_EQ(window->GridEmails->model()->rowCount(), 2);
        EXPECT_TRUE(window->ButtonSendAll->isEnabled());
    }
    {
        // A bad address anywhere: nothing goes.
        SmtpTestServer server;
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        useServer(server);
        // The address now contains a line break followed by a header. Only the third message is
        // affected, yet message 2 must stay as well.
        dm.ExecSQL(S("UPDATE Emails SET \"To\" = 'c3@example.com\r\nBcc: evil@example.com' WHERE EnquiryID = 3"));
        prompts->clear();
        window->ButtonSendAll->click();
        ASSERT_EQ(prompts->texts().size(), 1);
        EXPECT_TRUE(prompts->texts()[0].startsWith(prefix)) << prompts->texts()[0].toStdString();
        // No connection at all means that the addresses are checked for the whole batch before the
        // server is contacted.
        EXPECT_EQ(server.connectionCount(), 0);
        EXPECT_EQ(outboxEnquiries(), (QList<int>{2, 3}));
    }
    {
        // A login is never sent in the clear.
        SmtpTestServer::Options clear;
        clear.user = S("agent");
        clear.password = S("s3cret");
        SmtpTestServer server(clear);
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        useServer(server);
        SMTPRequiresAuthentication = true;
        // Restores a valid address, so that the login is the one thing left that can stop this
        // run.
        dm.ExecSQL(S("UPDATE Emails SET \"To\" = 'c3@example.com' WHERE EnquiryID = 3"));
        prompts->clear();
        window->ButtonSendAll->click();
        ASSERT_EQ(prompts->texts().size(), 1);
        EXPECT_TRUE(prompts->texts()[0].startsWith(prefix)) << prompts->texts()[0].toStdString();
        // The run has to end before any login or message reaches the server, not merely fail
        // afterwards.
        EXPECT_TRUE(server.authLogins().isEmpty());
        EXPECT_TRUE(server.messages().empty());
        EXPECT_EQ(outboxEnquiries(), (QList<int>{2, 3}));
    }
    // Settings that cannot work: told, and nothing is tried.
    SMTPServer.clear();
    prompts->clear();
    window->ButtonSendAll->click();
    // Two messages are shown; only the second is compared word for word.
    EXPECT_EQ(prompts->texts().size(), 2);
    EXPECT_EQ(prompts->texts().value(1), S("Invalid email SMTP server settings."));
    EXPECT_EQ(outboxEnquiries(), (QList<int>{2, 3}));
}

TEST_F(Outbox, MailProgramRunWithTheStepDialogBetweenMessages)
{
    // Also switches EmailSendMethod to 0, so it has to come before Send All.
    const QString dir = recorder();
    QList<std::pair<int, int>> steps;
    // Asked between messages and not after the last one, so three messages give two questions: 1
    // of 3 and 2 of 3.
    window->askNextMessage = [&](int processed, int total) {
        steps << std::make_pair(processed, total);
        return true;
    };
    window->ButtonSendAll->click();
    EXPECT_EQ(steps, (QList<std::pair<int, int>>{{1, 3}, {2, 3}}));
    EXPECT_EQ(stamped(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(outboxEnquiries().isEmpty());
    EXPECT_TRUE(prompts->texts().isEmpty());

    const QStringList first = call(dir, 1);
    // Unlike in the window's text box, the body keeps its CR LF here. The blind copy travels in
    // the query part of the mailto address.
    EXPECT_EQ(first, (QStringList{S("--utf8"), S("--subject"), S("Subject 1"), S("--body"), S("Body 1\r\nLine"),
                                  S("mailto:c1@example.com?bcc=archive@agency.example")}));
    const QStringList second = call(dir, 2);
    // The path is the argument after "--attach". value() returns an empty string when out of
    // range, so a missing path fails the comparison of file names instead of crashing.
    const int attach = int(second.indexOf(S("--attach")));
    ASSERT_GE(attach, 0);
    // A copy of its own, which the mail program could still read.
    EXPECT_NE(second.value(attach + 1), pdf);
    EXPECT_EQ(QFileInfo(second.value(attach + 1)).fileName(), S("Enquiry 2.pdf"));
    // Written by the script while it ran, so the copied file was in place at the moment the mail
    // program was started.
    EXPECT_TRUE(QFile::exists(dir + S("/attached2")));
    EXPECT_EQ(second.last(), S("mailto:c2@example.com?bcc=archive@agency.example"));
}

TEST_F(Outbox, MailProgramRunCancelledOrDeclined)
{
    const QString dir = recorder();
    // Declining the first question stops after message 1, which is already sent and stamped; 2 and
    // 3 wait for another run.
    window->askNextMessage = [](int, int) { return false; };
    window->ButtonSendAll->click();
    EXPECT_EQ(stamped(), QList<int>{1});
    EXPECT_EQ(outboxEnquiries(), (QList<int>{2, 3}));

    // The next message fails; tried again it goes.
    QFile(dir + S("/fail2")).open(QIODevice::WriteOnly);
    // Opening for writing is enough to create the empty marker file. Call 1 was used up above, so
    // this run goes: call 2 fails for enquiry 2, Yes repeats it as call 3, which works, and call 4
    // fails for enquiry 3, where No gives up.
    QFile(dir + S("/fail4")).open(QIODevice::WriteOnly);
    prompts->queueAnswer(PromptYes);
    prompts->queueAnswer(PromptNo);
    window->askNextMessage = [](int, int) { return true; };
    window->ButtonSendAll->click();
    EXPECT_EQ(prompts->texts(), (QStringList{S("Sending the last message failed. Do you want to try sending it again?"),
                                             S("Sending the last message failed. Do you want to try sending it again?")}));
    // 2 went at the second try; 3 failed and was dropped unsent.
    EXPECT_EQ(stamped(), (QList<int>{1, 2}));
    EXPECT_TRUE(outboxEnquiries().isEmpty());
}

TEST_F(Outbox, OneMessageNeedsNoStepDialogAndBadAddressesNeverReachTheMailProgram)
{
    const QString dir = recorder();
    dm.ExecSQL(S("DELETE FROM Emails WHERE EnquiryID IN (2, 3)"));
    // The other running copy's row belongs to enquiry 1 too, so the condition on PresenceGUID is
    // needed to change this copy's row alone. The new address starts with a hyphen, which a
    // command line could take for an option.
    dm.ExecSQL(S("UPDATE Emails SET \"To\" = '-oProxyCommand=evil@example.com' WHERE EnquiryID = 1 AND PresenceGUID = :G"),
               {{S("G"), dm.PresenceGUID}});
    // With a single message there is no "next" one, so being asked at all is a failure.
    window->askNextMessage = [](int, int) {
        ADD_FAILURE();
        return true;
    };
    prompts->queueAnswer(PromptNo);
    window->ButtonSendAll->click();
    EXPECT_EQ(prompts->texts(), QStringList{S("Sending the last message failed. Do you want to try sending it again?")});
    // The script writes "count" as its first step; with no such file it was never started.
    EXPECT_FALSE(QFile::exists(dir + S("/count")));
    EXPECT_TRUE(stamped().isEmpty());
}

TEST_F(Outbox, ClosingWithUnsentMessagesAsks)
{
    // Both ways of closing, the button and the window itself, have to ask the same question;
    // Cancel keeps the window open.
    prompts->queueAnswer(PromptCancel);
    window->ButtonClose->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(prompts->texts(), QStringList{S("You have unsent response messages. Delete these messages?")});
    prompts->queueAnswer(PromptOk);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(outboxEnquiries(), (QList<int>{1, 2, 3}));

    // With no messages at all, closing must go through without a question.
    dm.ExecSQL(S("DELETE FROM Emails"));
    window->show();
    prompts->clear();
    window->ButtonClose->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(prompts->texts().isEmpty());
}

TEST(MailHandOff, AddressesAndEmptyLists)
{
    // The simple test only looks for an "@", so even a lone "@" passes. ParseEmailAddresses is
    // stricter and rejects "@x.org" below.
    EXPECT_TRUE(IsEmailAddress(S("a@b")));
    EXPECT_TRUE(IsEmailAddress(S("@")));
    EXPECT_FALSE(IsEmailAddress(S("ab.example.com")));
    // Semicolons and commas both separate, blanks around an address are trimmed, and empty entries
    // between separators are skipped.
    EXPECT_EQ(ParseEmailAddresses(S(" a@x.org ;b@y.org,, ")), (QStringList{S("a@x.org"), S("b@y.org")}));
    // One bad entry makes the call throw: no "@", inner blank, angle brackets, leading hyphen,
    // line break, quotes, and nothing before the "@".
    for (const char* bad : {"a", "a b@x.org", "<a@x.org>", "-a@x.org", "a@x.org\nBcc:b@y.org", "\"a\"@x.org", "@x.org"})
        EXPECT_THROW(ParseEmailAddresses(S(bad)), VornException) << bad;
    // A command that cannot be started shows the difference: an empty list never gets as far as
    // starting it, while a real message reports failure by returning false.
    MailHandOffCommand = S("/nonexistent/mailer");
    SendMapiMail({});   // nothing started, nothing raised
    MailHandOffMessage m;
    m.to << S("a@x.org");
    EXPECT_FALSE(HandOffMail(m));
    // This test has no fixture to restore the global command, so it does so itself.
    MailHandOffCommand = S("xdg-email");
}

