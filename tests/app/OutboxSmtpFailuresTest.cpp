// The enquiry responses sent from the outbox through an SMTP server that
// refuses the login, refuses a recipient, fails or drops a message, or is not
// there: the user is told, and which e-mail did not go; what went is stamped
// and gone; what did not stays, and goes once, on the next try.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModuleEnquiries.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryResponse.h"
#include "FrmMain.h"
#include "Globals.h"
#include "SmtpClient.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>

namespace {

struct OutboxSmtpFailures : ProgramFixture {
    struct Row {
        int enquiry = 0;
        QString to;
    };
    // This copy's outbox, in sending order.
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
    QList<int> stamped() const
    {
        DbConnection db(databaseFile());
        QList<int> ids;
        for (const QVariantList& v : db.select(QStringLiteral("SELECT EnquiryID FROM Enquiries WHERE LastResponse IS NOT NULL ORDER BY EnquiryID")).rows)
            ids << v.value(0).toInt();
        return ids;
    }
    static QStringList firstRecipients(const SmtpTestServer& server)
    {
        QStringList to;
        for (const SmtpTestServer::Message& m : server.messages())
            to << m.recipients.value(0);
        return to;
    }
    QStringList errorsShown() const
    {
        QStringList texts;
        for (const auto& s : prompts->seen)
            if (s.kind == PromptKind::Error)
                texts << s.text;
        return texts;
    }
};

} // namespace

// Each failing server, then the office's own: the first Send All says what
// failed and which e-mail, stamps only what the server took; the second
// sends each e-mail left exactly once, and every enquiry is answered once.
TEST_F(OutboxSmtpFailures, FailedSendSaysWhichEmailAndTheNextSendsEachOnce)
{
    FormMain->action(QStringLiteral("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));

    struct Case {
        const char* name;
        SmtpTestServer::Options options;
        bool login;          // this copy logs in (with a password the server refuses)
        bool there;          // false: nothing listens on the port
        int firstSent;       // messages the failing server takes before the failure
        bool namesEmail;     // the failure is one e-mail's: the user is told which
    };
    SmtpTestServer::Options refusedLogin;
    refusedLogin.user = QStringLiteral("office");
    refusedLogin.password = QStringLiteral("right");
    refusedLogin.starttls = true;
    SmtpTestServer::Options failing;
    failing.failMessage = 2;
    SmtpTestServer::Options dropping;
    dropping.dropMessage = 3;
    const Case cases[] = {
        {"login refused", refusedLogin, true, true, 0, false},
        {"recipient refused", {}, false, true, 1, true},   // the second e-mail's address, set below
        {"message failed", failing, false, true, 1, true},
        {"connection dropped", dropping, false, true, 2, true},
        {"no server", {}, false, false, 0, false},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        writeElsewhere({QStringLiteral("UPDATE Enquiries SET LastResponse = NULL")});
        DataModuleEnquiries->RefreshEnquiries();
        bool driven = false;
        QList<Row> rows;
        QStringList errors, failedSent;
        QList<int> stampedAfterFailure;
        QList<Row> leftAfterFailure;
        std::unique_ptr<SmtpTestServer> server;
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) {
            auto* window = qobject_cast<TFormEnquiryResponse*>(modal);
            if (!window)
                return false;
            driven = true;
            rows = outbox();
            if (rows.size() < 3) {
                ADD_FAILURE() << "an outbox of " << rows.size();
                window->ButtonClose->click();
                return true;
            }
            if (QLatin1String(c.name) == QLatin1String("recipient refused"))
                c.options.rejectRecipients = {rows[1].to};
            server = std::make_unique<SmtpTestServer>(c.options);
            if (!server->start()) {
                ADD_FAILURE() << server->errorText().toStdString();
                window->ButtonClose->click();
                return true;
            }
            const int port = server->port();
            if (!c.there)
                server->stop();
            const QString ca = server->caFile();
            window->adjustSmtpOptions = [ca](SmtpOptions& o) {
                o.caFile = ca;
                o.stallSeconds = 10;
            };
            SMTPServer = QStringLiteral("127.0.0.1:%1").arg(port);
            SMTPRequiresAuthentication = c.login;
            SMTPAccount = QStringLiteral("office");
            SMTPPassword = QStringLiteral("wrong");
            prompts->clear();
            window->ButtonSendAll->click();
            QCoreApplication::processEvents();
            errors = errorsShown();
            if (c.there)
                failedSent = firstRecipients(*server);
            stampedAfterFailure = stamped();
            leftAfterFailure = outbox();

            // The office's own server, and Send All again.
            SMTPServer = QStringLiteral("127.0.0.1:%1").arg(smtp.port());
            SMTPRequiresAuthentication = false;
            window->adjustSmtpOptions = nullptr;
            prompts->clear();
            window->ButtonSendAll->click();
            QCoreApplication::processEvents();
            window->ButtonClose->click();
            return true;
        };
        const size_t before = smtp.messages().size();
        prompts->clear();
        FormEnquiries->action(QStringLiteral("ActionEnquiryRespondAll"))->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(driven);
        ASSERT_GE(rows.size(), 3);
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();

        // Told once, in the outbox's words, and of which e-mail when it was one e-mail's failure.
        ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Unable to send emails. \r\nESmtpError: "))) << errors[0].toStdString();
        if (c.namesEmail) {
            const Row& failed = rows[c.firstSent];
            EXPECT_TRUE(errors[0].contains(failed.to)) << errors[0].toStdString();
            for (int i = 0; i < rows.size(); ++i)
                if (i != c.firstSent && rows[i].to != failed.to) {
                    EXPECT_FALSE(errors[0].contains(rows[i].to)) << errors[0].toStdString();
                }
        }
        // What the failing server took is stamped and gone; the rest stays.
        QStringList expectedSent;
        QList<int> expectedStamped;
        for (int i = 0; i < c.firstSent; ++i) {
            expectedSent << rows[i].to;
            expectedStamped << rows[i].enquiry;
        }
        std::sort(expectedStamped.begin(), expectedStamped.end());
        EXPECT_EQ(failedSent, expectedSent);
        EXPECT_EQ(stampedAfterFailure, expectedStamped);
        ASSERT_EQ(leftAfterFailure.size(), rows.size() - c.firstSent);
        for (int i = 0; i < leftAfterFailure.size(); ++i)
            EXPECT_EQ(leftAfterFailure[i].enquiry, rows[c.firstSent + i].enquiry);

        // The second try: the rest, each once; every enquiry answered, the outbox empty.
        EXPECT_TRUE(errorsShown().isEmpty()) << errorsShown().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(smtp.waitForMessages(int(before + leftAfterFailure.size())));
        QStringList all = failedSent;
        const QStringList second = firstRecipients(smtp).mid(int(before));
        all += second;
        QStringList expected;
        QList<int> enquiries;
        for (const Row& r : rows) {
            expected << r.to;
            enquiries << r.enquiry;
        }
        std::sort(enquiries.begin(), enquiries.end());
        EXPECT_EQ(all, expected) << "each e-mail once, none twice";
        EXPECT_EQ(stamped(), enquiries);
        EXPECT_TRUE(outbox().isEmpty());
    }
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}
