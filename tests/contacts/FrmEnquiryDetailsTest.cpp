/*
 * Exercises the enquiry details dialog and the hotlist removal dialog against a database seeded
 * with one enquiry. SetUp gives enquiry 1 a customer, one location link and two match flags;
 * open() opens the enquiry for editing and builds the dialog on it, and finish() takes both down
 * again. Tests act through child widgets, the dialog's own slots or the chooseNames hook, then
 * read the tables directly to see what OK, Cancel or closing left behind. Expected values rest on
 * the seeded ids and on the columns left unset, so a change to SetUp shifts assertions in several
 * tests.
 */
#include "ContactsFixture.h"

#include "FrmEnquiryDetails.h"
#include "FrmEnquiryHotlistRemove.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

struct EnquiryDetailsUi : ContactsFixture {
    void SetUp() override
    {
        ContactsFixture::SetUp();
        addContact(3, S("Anna"), S("Berg"));
        // MinPrice and MatchMinPrice are left out on purpose of the tests below: one expects the
        // price to read back empty after a cancel, another expects its box to start unticked.
        // MatchMarkets is on although no market is linked, so the markets list starts enabled but
        // empty.
        addEnquiry(1, 3, {{S("EmailType"), 2}, {S("MatchLocations"), 1}, {S("MatchMarkets"), 1}});
        // Emptied first so that the explicit ids below cannot collide and the choosers offer these
        // names alone; one test counts exactly 3 available locations.
        for (const char* table : {"Locations", "Markets", "EnquirySources", "EnquiryTypes"})
            dm.ExecSQL(S("DELETE FROM %1").arg(S(table)));
        // Names that look like columns, quotes and non-Latin letters.
        dm.ExecSQL(S("INSERT INTO Locations (LocationID, Location) VALUES (1, 'Location'), (2, 'O''Neill Park'), (3, 'Łódź')"));
        dm.ExecSQL(S("INSERT INTO Markets (MarketID, Market) VALUES (1, 'Market'), (2, 'Residential')"));
        dm.ExecSQL(S("INSERT INTO EnquiryLocations (EnquiryID, LocationID) VALUES (1, 3)"));
        // The rows went in by plain SQL, so the lookup datasets have to be read again before a
        // dialog takes names from them.
        dm.QueryLocations->refresh();
        dm.QueryMarkets->refresh();
    }
    // Sorted by the column asked for, so results can be compared with a literal list. Table and
    // column are spliced into the text because SQL cannot bind identifiers; callers pass literals.
    QList<int> links(const char* table, const char* column)
    {
        return ids(S("SELECT %1 FROM %2 WHERE EnquiryID = 1 ORDER BY %1").arg(S(column), S(table)));
    }
    // The edit query is opened before the dialog is constructed on it, and the caller has to end
    // with finish() to close it again.
    std::unique_ptr<TFormEnquiryDetails> open()
    {
        enq.OpenEditEnquiry(1);
        auto d = std::make_unique<TFormEnquiryDetails>(enq);
        d->show();
        return d;
    }
    // Takes the pointer by reference so that the caller's dialog is destroyed here, before the
    // query it was editing is closed.
    void finish(std::unique_ptr<TFormEnquiryDetails>& d)
    {
        d.reset();
        enq.CloseEditEnquiry();
    }
    // QLineEdit::setText does not emit textEdited, which Qt keeps for user input, so the signal is
    // sent by hand. The ASSERT leaves this helper only; the calling test carries on.
    static void typeInto(QWidget& d, const char* name, const QString& text)
    {
        auto* e = d.findChild<QLineEdit*>(S(name));
        ASSERT_NE(e, nullptr) << name;
        e->setText(text);
        emit e->textEdited(text);
    }
};

TEST_F(EnquiryDetailsUi, EnquiryDeletedElsewhereIsReportedAndNothingChanges)
{
    try {
        ShowEnquiryDetails(nullptr, 99);
        FAIL() << "no message";
    } catch (const VornException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), S("Cannot show enquiries details. Enquiry does not exist."));
    }
    // The refused call must also leave no edit query open behind it.
    EXPECT_FALSE(enq.QueryEditEnquiry->isOpen());
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), 1);
}

TEST_F(EnquiryDetailsUi, OkWritesRowAndChosenNamesTogetherByBoundValues)
{
    auto d = open();
    EXPECT_EQ(d->locationsList()->count(), 1);
    // Stands in for the name picker: chosen is the result and returning true accepts it. The same
    // hook serves both lists, so the caption tells which one is asking.
    d->chooseNames = [](const QString& caption, const QStringList& selected, const QStringList& available, QStringList& chosen) {
        EXPECT_TRUE(caption == S("Select Locations") || caption == S("Select Markets"));
        if (caption == S("Select Locations")) {
            EXPECT_EQ(selected, QStringList{S("Łódź")});
            EXPECT_EQ(available.size(), 3);
            // Three names are chosen but two links result: "Location" gives 1, "O'Neill Park"
            // gives 2, and "Gone" matches no row. The old link to 3 goes because "Łódź" is not
            // chosen again.
            chosen = {S("Location"), S("O'Neill Park"), S("Gone")};
        } else {
            chosen = {S("Market")};
        }
        return true;
    };
    d->SelectEnquiryLocations();
    d->SelectEnquiryMarkets();
    typeInto(*d, "MinPrice", S("1000"));
    EXPECT_EQ(links("EnquiryLocations", "LocationID"), QList<int>{3});   // nothing written yet
    d->accept();
    EXPECT_FALSE(d->Cancelled);
    finish(d);
    // "Location" matched its own row only, not every row; "Gone" has none.
    EXPECT_EQ(links("EnquiryLocations", "LocationID"), (QList<int>{1, 2}));
    EXPECT_EQ(links("EnquiryMarkets", "MarketID"), QList<int>{1});
    EXPECT_EQ(count(S("SELECT MinPrice FROM Enquiries WHERE EnquiryID = 1")), 1000);
}

TEST_F(EnquiryDetailsUi, CancelAndEveryOtherCloseDropAllEdits)
{
    // Pass 0 rejects and pass 1 closes the window. Both start from the same stored row, so an edit
    // leaking out of the first pass would also show in the second.
    for (int how = 0; how < 2; ++how) {
        auto d = open();
        d->chooseNames = [](const QString&, const QStringList&, const QStringList&, QStringList& chosen) {
            chosen = {S("Location")};
            return true;
        };
        d->SelectEnquiryLocations();
        typeInto(*d, "MinPrice", S("5000"));
        if (how == 0)
            d->reject();
        else
            d->close();   // the title bar's button
        EXPECT_TRUE(d->Cancelled) << how;
        finish(d);
        EXPECT_EQ(links("EnquiryLocations", "LocationID"), QList<int>{3}) << how;
        // MinPrice was never set, so its NULL reads back as an empty string; a written edit would
        // give 5000.
        EXPECT_EQ(dm.GetSQLStringValue(S("SELECT MinPrice FROM Enquiries WHERE EnquiryID = 1")), QString()) << how;
    }
}

TEST_F(EnquiryDetailsUi, EmailTypeShowsTheStoredTypeAndIsWrittenAtOk)
{
    auto d = open();
    // The stored type is shown even while the combo box is disabled.
    EXPECT_EQ(d->emailType()->currentIndex(), 2);
    EXPECT_TRUE(d->findChild<QCheckBox*>(S("SendByEmail")) != nullptr);
    EXPECT_FALSE(d->emailType()->isEnabled());   // "Send response by email" is off
    // click() emits clicked as a user's press does, whereas setChecked() would emit only the
    // toggle signals.
    d->findChild<QCheckBox*>(S("SendByEmail"))->click();
    EXPECT_TRUE(d->emailType()->isEnabled());
    d->emailType()->setCurrentIndex(1);
    d->accept();
    finish(d);
    EXPECT_EQ(count(S("SELECT EmailType FROM Enquiries WHERE EnquiryID = 1")), 1);
    EXPECT_EQ(count(S("SELECT SendByEmail FROM Enquiries WHERE EnquiryID = 1")), 1);
}

TEST_F(EnquiryDetailsUi, RangeBoxesEnableTheirValues)
{
    auto d = open();
    auto* match = d->findChild<QCheckBox*>(S("MatchMinPrice"));
    auto* value = d->findChild<QLineEdit*>(S("MinPrice"));
    ASSERT_TRUE(match && value);
    EXPECT_FALSE(value->isEnabled());
    match->click();
    EXPECT_TRUE(value->isEnabled());
    // The opposite starting point: MatchMarkets is stored as 1, so the list starts enabled and one
    // click disables it.
    auto* markets = d->findChild<QCheckBox*>(S("MatchMarkets"));
    EXPECT_TRUE(d->marketsList()->isEnabled());
    markets->click();
    EXPECT_FALSE(d->marketsList()->isEnabled());
    finish(d);
}

TEST_F(EnquiryDetailsUi, ChangeByAnotherCopyIsReportedAtOkAndTheDialogStays)
{
    auto d = open();
    typeInto(*d, "MinPrice", S("1000"));
    // Changes the row after the dialog has loaded it, so OK meets a stored value that differs from
    // the one it started with.
    dm.ExecSQL(S("UPDATE Enquiries SET MinPrice = 7 WHERE EnquiryID = 1"));
    const size_t before = prompts->records().size();
    d->accept();
    EXPECT_GT(prompts->records().size(), before);
    EXPECT_TRUE(d->isVisible());
    d->reject();
    finish(d);
    // 7 shows that neither the refused OK nor the later cancel wrote the typed 1000.
    EXPECT_EQ(count(S("SELECT MinPrice FROM Enquiries WHERE EnquiryID = 1")), 7);
}

TEST_F(EnquiryDetailsUi, HotlistRemovalByTickedStatuses)
{
    dm.ExecSQL(S("DELETE FROM PropertyStatuses"));
    dm.ExecSQL(S("INSERT INTO PropertyStatuses (PropertyStatusID, PropertyStatus) VALUES (1, 'For Sale'), (2, 'Sold'), (3, 'Let')"));
    dm.QueryPropertyStatuses->refresh();
    addProperty({.id = 10, .status = 1});
    addProperty({.id = 11, .status = 2});
    addProperty({.id = 12, .status = 3});
    for (int p : {10, 11, 12})
        hotlist(1, p);
    // Built after the statuses are seeded and refreshed, since the checklist is filled from them.
    TFormEnquiryHotlistRemove d(enq);
    d.show();
    ASSERT_EQ(d.checklist()->count(), 3);
    EXPECT_EQ(d.checklist()->item(1)->text(), S("Sold"));

    d.remove();   // nothing ticked: no question, nothing removed
    EXPECT_TRUE(prompts->records().empty());
    EXPECT_EQ(hotlistOf(1), (QList<int>{10, 11, 12}));

    // Rows 1 and 2 are Sold and Let, the statuses of properties 11 and 12, so only 10 (For Sale)
    // may survive the removal.
    d.checklist()->item(1)->setCheckState(Qt::Checked);
    d.checklist()->item(2)->setCheckState(Qt::Checked);
    prompts->queueAnswer(PromptCancel);
    d.remove();
    EXPECT_EQ(hotlistOf(1), (QList<int>{10, 11, 12}));
    // The ticks outlast the cancelled attempt, so the second call needs only a different answer.
    prompts->queueAnswer(PromptOk);
    d.remove();
    EXPECT_EQ(prompts->texts().last(), S("Remove all properties with the selected statuses from all hotlists?"));
    EXPECT_EQ(hotlistOf(1), QList<int>{10});
}

} // namespace
