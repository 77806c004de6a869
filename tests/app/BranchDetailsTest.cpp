// An agency of three branches: the shipped particulars and response letter
// tell the reader which branch to call and who their agent is, each property
// and each enquiry its own.
#include "ProgramFixture.h"

#include "../printing/PrintingTestSupport.h"
#include "DbConnection.h"
#include "DtaModProperties.h"
#include "DtaModuleEnquiries.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryResponse.h"
#include "FrmMain.h"
#include "PropertyListModel.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

struct BranchDetails : ProgramFixture {
    struct Office {
        QString name, street, phone, email, agent;
    };
    // The branch and agent details of a property's (or an enquiry's agent's) branch.
    Office office(const QString& sql, int id) const
    {
        DbConnection db(databaseFile());
        const SqlRows r = db.select(sql, {{S("ID"), id}});
        EXPECT_EQ(r.size(), 1);
        if (r.isEmpty())
            return {};
        return {r.value(0, S("BranchName")).toString(), r.value(0, S("BranchStreet")).toString(),
                r.value(0, S("BranchPhone")).toString(), r.value(0, S("BranchEmail")).toString(),
                r.value(0, S("Name")).toString()};
    }
    // Runs a command while its dialogs are answered by answer (else accepted).
    void run(QAction* action, const std::function<bool(QWidget*)>& answer, const QStringList& expected = {})
    {
        ASSERT_TRUE(action && action->isEnabled());
        prompts->clear();
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) { return answer(modal); };
        action->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << answerer.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(prompts->unexpected(expected).isEmpty()) << prompts->unexpected(expected).join(QLatin1Char('\n')).toStdString();
    }
    // What the reader of pdf finds of the office: its name, street, phone
    // or e-mail as far as it has them, and the agent's name.
    static void expectNames(const QString& text, const Office& o)
    {
        EXPECT_FALSE(o.name.isEmpty());
        EXPECT_FALSE(o.email.isEmpty());
        EXPECT_FALSE(o.agent.isEmpty());
        for (const QString& part : {o.name, o.street, o.phone, o.email, o.agent})
            if (!part.isEmpty()) {
                EXPECT_TRUE(text.contains(part)) << part.toStdString() << " missing from:\n" << text.toStdString();
            }
    }
};

// A property's agent is its negotiator.
const char* const PropertyOffice =
    "SELECT b.BranchName, b.BranchStreet, b.BranchPhone, b.BranchEmail, c.Name FROM Properties p "
    "JOIN Branches b ON b.BranchID = p.BranchID JOIN Contacts c ON c.ContactID = p.NegotiatorID WHERE p.PropertyID = :ID";

const char* const EnquiryOffice =
    "SELECT b.BranchName, b.BranchStreet, b.BranchPhone, b.BranchEmail, c.Name FROM Enquiries e "
    "JOIN Agents a ON a.AgentID = e.AgentID JOIN Branches b ON b.BranchID = a.BranchID "
    "JOIN Contacts c ON c.ContactID = a.ContactID WHERE e.EnquiryID = :ID";

// The lines of a PDF's first page made of words that start right of x
// (points), top to bottom: each line's top (points) and its words.
QList<QPair<double, QString>> linesRightOf(const QString& pdf, double x)
{
    QProcess p;
    p.start(S("pdftotext"), {S("-bbox"), S("-f"), S("1"), S("-l"), S("1"), pdf, S("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    static const QRegularExpression word(S("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    QMap<qint64, QString> lines;   // by top in hundredths of a point
    auto it = word.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1).toDouble() <= x)
            continue;
        QString& line = lines[qRound64(m.captured(2).toDouble() * 100)];
        line += (line.isEmpty() ? QString() : S(" ")) + m.captured(3);
    }
    QList<QPair<double, QString>> out;
    for (auto l = lines.cbegin(); l != lines.cend(); ++l)
        out.append({l.key() / 100.0, l.value()});
    return out;
}

} // namespace

// A property of each branch, printed as particulars: its own branch's
// address, phone and e-mail, and its own agent, none of another branch's.
TEST_F(BranchDetails, ParticularsNameThePropertysOwnBranchAndAgent)
{
    QList<int> properties;
    for (int branch : agency.branchIDs)
        properties << int(count(S("SELECT MIN(PropertyID) FROM Properties WHERE BranchID = %1").arg(branch)));
    ASSERT_EQ(properties.size(), 3);
    // Each handled by the agent of its own branch, as the office has them.
    for (int i = 0; i < properties.size(); ++i)
        EXPECT_EQ(count(S("SELECT COUNT(*) FROM Properties p JOIN Agents a ON a.ContactID = p.NegotiatorID "
                          "WHERE p.PropertyID = %1 AND a.BranchID = %2").arg(properties[i]).arg(agency.branchIDs[i])), 1);
    QStringList emails, agents;
    for (int id : properties) {
        emails << office(S(PropertyOffice), id).email;
        agents << office(S(PropertyOffice), id).agent;
    }
    ASSERT_EQ(QSet<QString>(emails.begin(), emails.end()).size(), 3) << "three branches, three addresses";
    ASSERT_EQ(QSet<QString>(agents.begin(), agents.end()).size(), 3) << "and three agents";

    const QString work = TestEnv::makeTempDir();
    for (int i = 0; i < properties.size(); ++i) {
        SCOPED_TRACE(properties[i]);
        ASSERT_TRUE(DataModProperties->list()->locate(properties[i]));
        ASSERT_EQ(DataModProperties->currentPropertyID(), properties[i]);
        const QString pdf = work + S("/particulars%1.pdf").arg(properties[i]);
        run(FormMain->action(S("ActionSaveAsPDF")), [&](QWidget* modal) {
            return ChooseFiles(modal, {pdf}) || PrintReport(modal, S("Particulars (A4 Paper)"));
        });
        ASSERT_GT(QFileInfo(pdf).size(), 0);
        const QString text = pdfText(pdf);
        expectNames(text, office(S(PropertyOffice), properties[i]));
        for (int j = 0; j < emails.size(); ++j)
            if (j != i) {
                EXPECT_FALSE(text.contains(emails[j])) << emails[j].toStdString();
                EXPECT_FALSE(text.contains(agents[j])) << agents[j].toStdString();
            }
    }
}

// The letter answering an enquiry gives the address, phone and e-mail of
// its agent's branch and is signed by the agent.
TEST_F(BranchDetails, ResponseLetterGivesTheAgentsBranchAndIsSignedByTheAgent)
{
    FormMain->action(S("ActionViewEnquiries"))->trigger();
    ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    // A letter of an agent at a branch other than the main one.
    const int enquiry = int(count(S("SELECT MIN(e.EnquiryID) FROM Enquiries e JOIN Agents a ON a.AgentID = e.AgentID "
                                    "WHERE e.SendByPostalMail = 1 AND a.BranchID <> %1").arg(agency.branchIDs.first())));
    ASSERT_GT(enquiry, 0);
    ASSERT_TRUE(DataModuleEnquiries->QuerySelectEnquiries->locate(S("EnquiryID"), enquiry));
    ASSERT_EQ(DataModuleEnquiries->currentEnquiryID(), enquiry);

    const QString pdf = TestEnv::makeTempDir() + S("/letter.pdf");
    run(FormEnquiries->action(S("ActionEnquiryRespond")), [&](QWidget* modal) {
        if (PrintToFile(modal, pdf))
            return true;
        auto* outbox = qobject_cast<TFormEnquiryResponse*>(modal);
        if (!outbox)
            return false;
        outbox->ButtonPrintAll->click();
        outbox->ButtonClose->click();
        return true;
    }, {S("You have unsent response messages")});
    ASSERT_GT(QFileInfo(pdf).size(), 0);
    const QString text = pdfText(pdf);
    const Office o = office(S(EnquiryOffice), enquiry);
    expectNames(text, o);
    DbConnection db(databaseFile());
    const QString mainEmail = db.stringValue(S("SELECT BranchEmail FROM Branches WHERE BranchID = :B"), {{S("B"), agency.branchIDs.first()}});
    ASSERT_FALSE(mainEmail.isEmpty());
    EXPECT_FALSE(text.contains(mainEmail)) << "not the main branch's";

    // The branch has no phone: its e-mail takes the phone's line, right under
    // the town, as the town is under the street. The block is the column
    // from 110 mm of the text width, right of the 20 mm margin.
    ASSERT_TRUE(o.phone.isEmpty());
    QList<QPair<double, QString>> block = linesRightOf(pdf, (20 + 110) * 72 / 25.4);
    while (!block.isEmpty() && block.first().second != o.name)
        block.removeFirst();   // the page header's slogan
    ASSERT_GE(block.size(), 4) << text.toStdString();
    EXPECT_EQ(block[1].second.toStdString(), o.street.toStdString());
    EXPECT_EQ(block[3].second.toStdString(), o.email.toStdString());
    const double pitch = block[2].first - block[1].first;
    EXPECT_NEAR(pitch, 5 * 72 / 25.4, 0.5);
    EXPECT_NEAR(block[3].first - block[2].first, pitch, 0.5) << "an empty line where the phone would be";
}
