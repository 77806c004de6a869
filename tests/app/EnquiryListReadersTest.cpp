// The enquiry list reads what its grid shows and the key; what the window's
// commands say of an enquiry beyond that they read by key. Every grid column
// holds the stored value, and a response e-mail and letter name the customer
// and the agent as stored.
#include "ProgramFixture.h"

#include "DataGrid.h"
#include "DatasetTableModel.h"
#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModuleEnquiries.h"
#include "EnquiryResponseRun.h"
#include "FrmEnquiries.h"
#include "FrmMain.h"
#include "GridLayouts.h"
#include "TestEnv.h"

#include <QAction>
#include <QHash>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// The values of the grid's columns as stored, by enquiry.
const char* const StoredColumnsSQL =
    "SELECT e.EnquiryID, c.Name AS CustomerName, ac.Name AS AgentName, e.LastResponse, e.EnquiryDate, e.DeleteOnDate, "
    "e.DeletionDate, e.SendByEmail, e.SendByPostalMail FROM Enquiries e "
    "LEFT JOIN Contacts c ON c.ContactID = e.CustomerID LEFT JOIN Agents a ON a.AgentID = e.AgentID "
    "LEFT JOIN Contacts ac ON ac.ContactID = a.ContactID";

struct EnquiryListReaders : ProgramFixture {
    void openWindow()
    {
        FormMain->action(S("ActionViewEnquiries"))->trigger();
        ASSERT_TRUE(waitFor([] { return FormEnquiries && FormEnquiries->isVisible(); }));
    }
    void exec(const QString& sql, const SqlParams& params = {})
    {
        DbConnection db(databaseFile());
        db.exec(sql, params);
    }
};

} // namespace

// Each column the grid has, shown through its layout, holds each enquiry's
// stored value; none is empty where the database has a value.
TEST_F(EnquiryListReaders, EveryGridColumnHoldsTheStoredValue)
{
    // A value in every column somewhere: an answered enquiry, one to be
    // deleted on a date, one sent by post.
    exec(S("UPDATE Enquiries SET LastResponse = '2026-02-03 04:05:06.000', DeleteOnDate = 1, DeletionDate = '2027-03-04', "
           "SendByPostalMail = 1 WHERE EnquiryID = (SELECT MIN(EnquiryID) FROM Enquiries WHERE AgentID IS NOT NULL)"));
    openWindow();
    DataGrid* grid = FormEnquiries->tvEnquiries;
    // Every column shown, as a user shows them in the layout.
    GridLayout layout = grid->layout();
    for (GridColumnLayout& c : layout.columns)
        c.visible = true;
    grid->applyLayout(layout);
    DatasetTableModel* model = grid->dataModel();
    ASSERT_GE(model->columnCount(), 9);

    DbConnection db(databaseFile());
    const SqlRows stored = db.select(S(StoredColumnsSQL));
    QHash<int, int> rowOf;
    for (int r = 0; r < stored.size(); ++r)
        rowOf.insert(stored.value(r, S("EnquiryID")).toInt(), r);
    ASSERT_EQ(model->rowCount(), stored.size());
    ASSERT_GT(stored.size(), 2);
    const int idColumn = model->columnOf(S("EnquiryID"));
    ASSERT_GE(idColumn, 0);
    for (int col = 0; col < model->columnCount(); ++col) {
        const QString field = model->columns()[col].field;
        SCOPED_TRACE(field.toStdString());
        EXPECT_FALSE(grid->view()->isColumnHidden(col));
        int values = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const int id = model->index(row, idColumn).data(DatasetTableModel::RawValueRole).toInt();
            ASSERT_TRUE(rowOf.contains(id));
            const QVariant want = stored.value(rowOf.value(id), field);
            const QVariant got = model->index(row, col).data(DatasetTableModel::RawValueRole);
            EXPECT_EQ(got.isNull(), want.isNull()) << "enquiry " << id;
            EXPECT_EQ(got.toString(), want.toString()) << "enquiry " << id;
            values += want.isNull() ? 0 : 1;
            // What the cell shows.
            if (!want.isNull() && field != S("SendByEmail") && field != S("SendByPostalMail") && field != S("DeleteOnDate")) {
                EXPECT_FALSE(model->index(row, col).data().toString().isEmpty()) << "enquiry " << id;
            }
        }
        EXPECT_GT(values, 0) << "the sample has no value to compare";
    }
}

// A response e-mail's and a letter's customer and agent tags hold what is
// stored, however little of it the list holds.
TEST_F(EnquiryListReaders, ResponseTagsAndLetterNameTheStoredCustomerAndAgent)
{
    DbConnection db(databaseFile());
    const int enquiry = int(db.intValue(S("SELECT MIN(e.EnquiryID) FROM Enquiries e WHERE e.AgentID IS NOT NULL AND e.CustomerID IS NOT NULL "
                                          "AND EXISTS (SELECT 1 FROM EnquiryProperties p WHERE p.EnquiryID = e.EnquiryID "
                                          "AND p.PropertyID IS NOT NULL)")));
    ASSERT_GT(enquiry, 0);
    const int customer = int(db.intValue(S("SELECT CustomerID FROM Enquiries WHERE EnquiryID = :E"), {{S("E"), enquiry}}));
    const int agent = int(db.intValue(S("SELECT a.ContactID FROM Enquiries e JOIN Agents a ON a.AgentID = e.AgentID "
                                        "WHERE e.EnquiryID = :E"), {{S("E"), enquiry}}));
    ASSERT_GT(agent, 0);
    exec(S("UPDATE Contacts SET Title = 'Dr', FirstName = 'Ida', LastName = 'Quist', Name = 'Ida Quist', DearName = 'Ida Q', "
           "HomeStreet = '1 Elm Row', HomePostCode = 'EH1 1AA', HomeCity = 'Leith', HomeCounty = 'Lothian', "
           "HomeCountry = 'Scotland', HomeEmail = 'ida@example.com' WHERE ContactID = :C"),
         {{S("C"), customer}});
    exec(S("UPDATE Contacts SET FirstName = 'Olaf', MiddleName = 'B', LastName = 'Dunn', Name = 'Olaf B Dunn' WHERE ContactID = :C"),
         {{S("C"), agent}});
    exec(S("UPDATE Enquiries SET SendByEmail = 1, SendByPostalMail = 1, EmailType = 1 WHERE EnquiryID = :E"), {{S("E"), enquiry}});
    exec(S("UPDATE Agency SET EnquiryEmailAttachPDF = 0, EmailEnquirySubject = 'Yours', EmailEnquiryMessage = "
           "'$VornCustomerTitle$|$VornCustomerFirstName$|$VornCustomerLastName$|$VornCustomerDearName$|"
           "$VornCustomerHomeStreet$|$VornCustomerHomePostCode$|$VornCustomerHomeCity$|$VornCustomerHomeCounty$|"
           "$VornCustomerHomeCountry$|$VornAgentName$|$VornAgentFirstName$|$VornAgentMiddleName$|$VornAgentLastName$'"));
    openWindow();
    ASSERT_TRUE(DataModuleEnquiries->QuerySelectEnquiries->locate(S("EnquiryID"), enquiry));
    PrepareEnquiryResponses(*DataModuleEnquiries, true, TestEnv::makeTempDir());
    const SqlRows mail = db.select(S("SELECT \"To\", Body FROM Emails WHERE EnquiryID = :E"), {{S("E"), enquiry}});
    ASSERT_EQ(mail.size(), 1);
    EXPECT_EQ(mail.value(0, S("To")).toString(), S("ida@example.com"));
    EXPECT_EQ(mail.value(0, S("Body")).toString(),
              S("Dr|Ida|Quist|Ida Q|1 Elm Row|EH1 1AA|Leith|Lothian|Scotland|Olaf B Dunn|Olaf|B|Dunn"));
    EXPECT_EQ(db.stringValue(S("SELECT CustomerName FROM EnquiriesPrintQueue WHERE EnquiryID = :E"), {{S("E"), enquiry}}),
              S("Ida Quist"));
}
