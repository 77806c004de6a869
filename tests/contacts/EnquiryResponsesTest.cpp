/*
 * Checks how enquiry response texts get their $Vorn...$ tags replaced, using a database seeded for
 * each test. The fixture gives descriptive values to property 4 alone, so properties 9 and 12 show
 * how empty fields come out. Tests either run ReplaceEnquiryResponseTags on a stored enquiry or
 * hand a text and property IDs straight to ExpandPropertiesBlock. Missing end tags and unknown
 * fields add a message to prompts and expansion goes on, while a bad Count, bad SQL or an unknown
 * enquiry throws.
 */
#include "EnquiryFixture.h"

#include "DbConnection.h"
#include "DbError.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QLocale>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

struct Responses : EnquiryFixture {
    void SetUp() override
    {
        EnquiryFixture::SetUp();
        // The property query can come from a Property.SQL in this folder; clearing the path keeps
        // these tests on the built-in one until a test sets a folder itself.
        WebTemplatesPath.clear();
        dm.ExecSQL(S("INSERT INTO PropertyTypes (PropertyTypeID, PropertyType) VALUES (31, 'Cottage')"));
        dm.ExecSQL(S("INSERT INTO Locations (LocationID, Location) VALUES (41, 'Riverside')"));
        addContact(60, S("Vera"), S("Vendor"));
        for (int id : {4, 9, 12})
            addProperty({id, id * 1000});
        dm.ExecSQL(S("UPDATE Properties SET PropertyTypeID = 31, LocationID = 41, VendorID = 60, Caption = 'Mill' "
                     "WHERE PropertyID = 4"));
    }
    // The hotlist's property IDs in the order the expansion gets them.
    QString expand(const QString& text, const TDynamicIntegerArray& ids = {4, 9}) { return enq.ExpandPropertiesBlock(text, ids); }
};

} // namespace

// The title tag occurs twice and is filled in both times. $VornOther$ is not a known tag and the
// last $ opens none, so both stay as written.
TEST_F(Responses, CustomerAndAgentTagsInAnyCaseAndNullAsNothing)
{
    dm.ExecSQL(S("INSERT INTO Contacts (ContactID, Title, FirstName, LastName, Name, DearName, HomeStreet, HomePostCode, "
                 "HomeCity, HomeCounty, HomeCountry) VALUES (1, 'Mrs', 'Ann', 'Lee', 'Ann Lee', 'Ann', :Street, 'AB1 2CD', "
                 "'Town', NULL, 'Land')"),
               {{S("Street"), S("1 High Street\r\nUpper Flat")}});
    dm.ExecSQL(S("INSERT INTO Contacts (ContactID, FirstName, MiddleName, LastName, Name) VALUES (2, 'Bob', 'J', 'Agent', 'Bob Agent')"));
    dm.ExecSQL(S("INSERT INTO Agents (AgentID, ContactID) VALUES (7, 2)"));
    addEnquiry(3, 1, {{S("AgentID"), 7}});
    addEnquiry(5, 0);
    // The enquiry is looked up in QuerySelectEnquiries, so the rows have to exist before the list
    // is opened.
    openList();

    const QString text = S("$VornCustomerTitle$|$vorncustomerfirstname$|$VORNCUSTOMERLASTNAME$|$VornCustomerDearName$|"
                           "$VornCustomerHomeStreet$|$VornCustomerHomePostCode$|$VornCustomerHomeCity$|"
                           "$VornCustomerHomeCounty$|$VornCustomerHomeCountry$|$VornAgentName$|$VornAgentFirstName$|"
                           "$VornAgentMiddleName$|$VornAgentLastName$|$VornCustomerTitle$|$VornOther$|$");
    // The street's line break comes out as CR LF followed by \par, the RTF paragraph mark, since a
    // bare line break in RTF starts no new line. The NULL county leaves nothing between its two
    // bars.
    EXPECT_EQ(enq.ReplaceEnquiryResponseTags(3, text),
              S("Mrs|Ann|Lee|Ann|1 High Street\r\n\\par Upper Flat|AB1 2CD|Town||Land|Bob Agent|Bob|J|Agent|Mrs|$VornOther$|$"));
    // An enquiry without customer or agent: every tag goes.
    EXPECT_EQ(enq.ReplaceEnquiryResponseTags(5, S("Dear $VornCustomerDearName$, $VornAgentName$.")), S("Dear , ."));
    EXPECT_TRUE(prompts->texts().isEmpty());

    try {
        enq.ReplaceEnquiryResponseTags(99, text);
        ADD_FAILURE();
    } catch (const EInternalError& e) {
        EXPECT_EQ(e.message(), S("Internal error: Unable to find EnquiryID 99in QuerySelectEnquiries in "
                                 "TDataModuleEnquiries.ReplaceEnquiryResponseTags()"));
    }
}

// Replacement values go into the result as plain text. If the result were scanned again, the first
// name stored here would turn into the last name, and the caption that contains its own tag would
// keep expanding.
TEST_F(Responses, ValuesHoldingTagsAreNotExpandedAgain)
{
    dm.ExecSQL(S("INSERT INTO Contacts (ContactID, FirstName, LastName, Name) VALUES (1, '$VornCustomerLastName$', "
                 "'$VornProperty Field=Caption$', 'x')"));
    addEnquiry(3, 1);
    hotlist(3, 4);
    dm.ExecSQL(S("UPDATE Properties SET Caption = '$VornProperty Field=Caption$ $VornPropertyPrice$' WHERE PropertyID = 4"));
    openList();
    EXPECT_EQ(enq.ReplaceEnquiryResponseTags(3, S("$VornCustomerFirstName$ $VornCustomerLastName$ "
                                                  "$VornPropertiesBegin$<$VornProperty Field=Caption$>$VornPropertiesEnd$")),
              S("$VornCustomerLastName$ $VornProperty Field=Caption$ <$VornProperty Field=Caption$ $VornPropertyPrice$>"));
}

// ExpandPropertiesBlock repeats a part of the block for each ID in the order given: the inner loop
// if there is one, else the loop, else the whole content. Text outside the repeated part is
// written once, or once per row when an inner loop groups the properties into rows.
TEST_F(Responses, BlockLoopAndInnerLoopLayouts)
{
    const QString id = S("$VornProperty Field=PropertyID$");
    struct Case {
        QString text;
        TDynamicIntegerArray ids;
        QString expected;
    };
    // Three properties with Count=2 make two rows. The first takes 4 and 9, the second takes 12
    // and fills its free cell with the Empty text, giving (r[4][9]/r)(r[12]-/r). Without Empty a
    // free cell adds nothing, so one property with Count=3 gives just ([4]).
    const Case cases[] = {
        // No block: kept.
        {S("plain ") + id, {4}, S("plain ") + id},
        // An empty block leaves everything as it was.
        {S("x$VornPropertiesBegin$$VornPropertiesEnd$y"), {4}, S("x$VornPropertiesBegin$$VornPropertiesEnd$y")},
        // No loop: the whole content per property; arguments of the begin tag are ignored.
        {S("H $vornPropertiesBegin Style=x$[") + id + S("]$VornPropertiesEnd$ T"), {4, 9}, S("H [4][9] T")},
        // A loop between its lead and tail texts.
        {S("$VornPropertiesBegin$A$VornLoopBegin$[") + id + S("]$VornLoopEnd$Z$VornPropertiesEnd$"), {4, 9}, S("A[4][9]Z")},
        // Rows of Count cells, the last padded with the Empty text.
        {S("<$VornPropertiesBegin$T$VornLoopBegin$(r$VornInnerLoopBegin Count=2 Empty=\"-\"$[") + id
             + S("]$VornInnerLoopEnd$/r)$VornLoopEnd$E$VornPropertiesEnd$>"),
         {4, 9, 12},
         S("<T(r[4][9]/r)(r[12]-/r)E>")},
        {S("$VornPropertiesBegin$$VornLoopBegin$($VornInnerLoopBegin Count=3$[") + id
             + S("]$VornInnerLoopEnd$)$VornLoopEnd$$VornPropertiesEnd$"),
         {4},
         S("([4])")},
        // Count is 2 when absent.
        {S("$VornPropertiesBegin$$VornLoopBegin$($VornInnerLoopBegin$") + id
             + S("$VornInnerLoopEnd$)$VornLoopEnd$$VornPropertiesEnd$"),
         {4, 9, 12},
         S("(49)(12)")},
        // Only the first block is expanded.
        {S("$VornPropertiesBegin$") + id + S("$VornPropertiesEnd$|$VornPropertiesBegin$") + id + S("$VornPropertiesEnd$"),
         {9},
         S("9|$VornPropertiesBegin$") + id + S("$VornPropertiesEnd$")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enq.ExpandPropertiesBlock(c.text, c.ids), c.expected) << c.text.toStdString();
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(S(" / ")).toStdString();
}

TEST_F(Responses, PriceAndFieldsOfTheBuiltInQuery)
{
    dm.ExecSQL(S("UPDATE Properties SET Price = NULL WHERE PropertyID = 9"));
    const QLocale locale = QLocale::system();
    const QString price = locale.toCurrencyString(4000.0, locale.currencySymbol(), 0);
    // $VornPropertyPrice$ gives the formatted amount while Field=Price gives the bare 4000.
    // Property 9 has no value for any of the six tags, so only the five bars are left.
    EXPECT_EQ(expand(S("$VornPropertiesBegin$<$vornpropertyprice$|$VornProperty Field=\"Type\"$|$VornProperty field=Location$|"
                       "$VornProperty Field=Vendor$|$VornProperty Field=caption$|$VornProperty Field=Price$>$VornPropertiesEnd$")),
              S("<") + price + S("|Cottage|Riverside|Vera Vendor|Mill|4000><|||||>"));
    // A property gone since it was listed shows nothing for its fields.
    EXPECT_EQ(expand(S("$VornPropertiesBegin$[$VornPropertyPrice$$VornProperty Field=Caption$]$VornPropertiesEnd$"), {404}),
              S("[]"));
    EXPECT_TRUE(prompts->texts().isEmpty());
}

TEST_F(Responses, MissingEndTagsAndFieldsWarnAndGoOn)
{
    const QString noEnd = S("a $VornPropertiesBegin$ b");
    EXPECT_EQ(expand(noEnd), noEnd);
    const QString noLoopEnd = S("$VornPropertiesBegin$x$VornLoopBegin$y$VornPropertiesEnd$");
    // The outer block is complete, so it is still expanded; the unmatched loop tag becomes part of
    // the content written for property 4.
    EXPECT_EQ(expand(noLoopEnd, {4}), S("x$VornLoopBegin$y"));
    const QString noInnerEnd = S("$VornPropertiesBegin$($VornLoopBegin$[$VornInnerLoopBegin$c]$VornLoopEnd$)$VornPropertiesEnd$");
    EXPECT_EQ(expand(noInnerEnd, {4}), S("([$VornInnerLoopBegin$c])"));
    EXPECT_EQ(prompts->texts(), (QStringList{S("Group endtag $VornPropertiesEnd$ not found"),
                                             S("Loop endtag $VornLoopEnd$ not found"),
                                             S("Loop endtag $VornInnerLoopEnd$ not found")}));
    prompts->clear();

    // Told once per distinct tag text; the tags disappear.
    EXPECT_EQ(expand(S("$VornPropertiesBegin$<$VornProperty Field=Nope$ $vornproperty field=nope$ $VornProperty Field=Other$ "
                       "$VornProperty Size=3$>$VornPropertiesEnd$"),
                     {4}),
              S("<   >"));
    EXPECT_EQ(prompts->texts(), (QStringList{S("Nope field not found in database."), S("Other field not found in database."),
                                             S(" field not found in database.")}));
}

TEST_F(Responses, BadCountEndsTheRunNamingTheTag)
{
    // Count must be a whole number of at least 1. The last value has the right form but exceeds a
    // 32-bit integer, whose limit is 2147483647.
    for (const char* arg : {"Count=0", "Count=-1", "Count=abc", "Count=2.5", "Count=99999999999"}) {
        const QString tag = S("$VornInnerLoopBegin ") + S(arg) + S("$");
        try {
            expand(S("$VornPropertiesBegin$$VornLoopBegin$") + tag + S("x$VornInnerLoopEnd$$VornLoopEnd$$VornPropertiesEnd$"));
            ADD_FAILURE() << arg;
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), S("Invalid Count argument in ") + tag);
        }
    }
}

TEST_F(Responses, PropertySqlOfTheWebTemplatesFolderRunsReadOnly)
{
    const QString folder = TestEnv::makeTempDir() + QLatin1Char('/');
    WebTemplatesPath = folder;
    // The QFile closes at the end of the lambda, so the SQL is on disk before expand() reads it.
    auto writeSql = [&](const char* sql) {
        QFile f(folder + S("Property.SQL"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(sql);
    };
    writeSql("SELECT PropertyID, 'own' AS Flavour FROM Properties WHERE PropertyID = :PropertyID");
    EXPECT_EQ(expand(S("$VornPropertiesBegin$$VornProperty Field=Flavour$$VornProperty Field=PropertyID$,$VornPropertiesEnd$")),
              S("own4,own9,"));

    // The file is read again for this expansion, so the new statement takes effect at once. It has
    // the right form and parameter, and must be refused because it writes.
    writeSql("DELETE FROM Properties WHERE PropertyID = :PropertyID");
    EXPECT_THROW(expand(S("$VornPropertiesBegin$x$VornPropertiesEnd$")), EDatabaseError);
    writeSql("SELECT nonsense FROM");
    EXPECT_THROW(expand(S("$VornPropertiesBegin$x$VornPropertiesEnd$")), EDatabaseError);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Properties")), 3);
    WebTemplatesPath.clear();
}

TEST_F(Responses, NoReadLockStaysBehind)
{
    EXPECT_EQ(expand(S("$VornPropertiesBegin$$VornProperty Field=PropertyID$$VornPropertiesEnd$")), S("49"));
    // Another copy writes at once: the expansion's query holds nothing.
    DbConnection other(dm.DatabaseProperties().fileName(), DbConnection::Mode::ReadWrite, 0);
    // One changed row means the second connection could write while the first is still open.
    EXPECT_EQ(other.exec(S("UPDATE Properties SET Caption = 'x' WHERE PropertyID = 4")), 1);
}

TEST_F(Responses, SplittingAndTextBetweenTags)
{
    QString before, between, after;
    TDataModuleEnquiries::SplitAtTags(S("a<B>b</b>c"), S("<b>"), S("</B>"), before, between, after);
    EXPECT_EQ((QStringList{before, between, after}), (QStringList{S("a"), S("b"), S("c")}));
    // An empty begin tag matches nowhere, and the three outputs are cleared, so the a, b and c of
    // the call before do not survive.
    TDataModuleEnquiries::SplitAtTags(S("a<B>b"), QString(), S("</B>"), before, between, after);
    EXPECT_EQ((QStringList{before, between, after}), (QStringList{QString(), QString(), QString()}));
    EXPECT_EQ(TDataModuleEnquiries::TextBetweenTags(S("x</e>y<b>z"), S("<b>"), S("</e>")), QString());
    EXPECT_EQ(TDataModuleEnquiries::TextBetweenTags(S("<b>in</e>"), S("<B>"), S("</E>")), S("in"));
    EXPECT_EQ(TDataModuleEnquiries::TextBetweenTags(S("none"), S("<b>"), S("</e>")), QString());
    EXPECT_TRUE(prompts->texts().isEmpty());
}

TEST_F(Responses, EuroSignBecomesEUR)
{
    EXPECT_EQ(TDataModuleEnquiries::ReplaceEuroCharacter(S("\u20AC 100 and 5\u20AC")), S("EUR 100 and 5EUR"));
}
