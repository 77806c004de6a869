/*
 * Prints the shipped report templates against a small test database and checks the text, page
 * counts, pictures and line positions of the resulting PDFs. The fixture builds a temporary data
 * location, copies the templates into it, fills the database and points the global print record
 * sources at that data. The tests then choose a current property or an enquiry, print through a
 * report form and read the PDF back. The record sources are global state that outlives a test, so
 * they are cleared both before and after it. One test works on the template files alone and needs
 * no fixture.
 */
#include <gtest/gtest.h>

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModTemplates.h"
#include "FrmReports.h"
#include "Globals.h"
#include "PrintingTestSupport.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QPainter>
#include <QPrinter>
#include <QProcess>

namespace {


// Gives the full path of an original, so a test that uses it prints the shipped file itself and
// not the copy that SetUp makes in the data location.
QString shipped(const QString& relative) { return TestEnv::systemDir() + QStringLiteral("/Original Print Templates/") + relative; }

// A data location with the shipped templates, four properties (one with a
// photograph, rooms and features), a customer with an enquiry and a hotlist.
struct Shipped : ::testing::Test {
    // Members are destroyed in reverse order: the scripted prompts, built first, stay in place for
    // the whole life of the data modules, and tm goes before the dm it was created after.
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    std::unique_ptr<TDataModTemplates> tm;
    QString out;

    void SetUp() override
    {
        // Starts from empty sources, so that no callback left over from an earlier test can answer
        // for this one.
        printRecordSources() = PrintRecordSources();
        UseDataLocationPaths(loc.path());
        dm.DataModuleCreate(loc.path());
        // A failed ASSERT leaves SetUp at once and the test body is then skipped, so the tests can
        // rely on an open connection and complete data.
        ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
        tm = std::make_unique<TDataModTemplates>();
        out = TestEnv::makeTempDir();
        // A new data location gets a copy of the shipped templates.
        const QString originals = TestEnv::systemDir() + QStringLiteral("/Original Print Templates/");
        QStringList files;
        ListTemplateFiles(originals, files);
        for (const QString& file : files) {
            // Cutting off the root leaves the part below it, such as "Properties/Particulars (A4
            // Paper).rtm", so the copy keeps the same subfolders.
            const QString target = PrintTemplatesFolder + file.mid(originals.size());
            // QFile::copy does not create folders, so the target's folder has to exist first. It
            // also refuses to overwrite, so the assertion below fails if a template is already
            // there.
            QDir().mkpath(QFileInfo(target).absolutePath());
            ASSERT_TRUE(QFile::copy(file, target));
        }
        QImage photo(800, 600, QImage::Format_RGB32);
        photo.fill(QColor(90, 140, 60));
        // The painter is a temporary and ends with this statement, so it has let go of the image
        // before the save below.
        QPainter(&photo).fillRect(100, 100, 300, 200, Qt::white);
        // The file name must stay the same as ImageFileName in the Images row added further down;
        // that row is what ties the photograph to property 1.
        ASSERT_TRUE(photo.save(PropertyImagesFolderPath + QStringLiteral("1_front.jpg")));

        DbConnection& db = dm.DatabaseProperties();
        db.exec(QStringLiteral("UPDATE Agency SET AgencyName = 'Harbour Homes', Slogan = 'Homes by the sea', "
                               "Disclaimer = 'These particulars are a guide only.'"));
        const char* captions[] = {"Seaview Cottage", "Mill House", "Quay Apartment", "Orchard Barn"};
        // The values differ by row so that the tests can tell the properties apart: prices run
        // 175000, 200000, 225000, 250000 and bedrooms 2 to 5. Property 3 has a town with non-ASCII
        // letters, and property 4 is the one that is not promoted. The tests look for these values
        // in the printed text, so a change here needs one there.
        for (int i = 1; i <= 4; ++i)
            db.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, Price, City, PostCode, NumBedrooms, NumBathrooms, "
                                   "PropertyTypeID, Promote, ShortDescription, Description) VALUES (:id, :c, :p, :city, 'AB1 2CD', "
                                   ":beds, 1, 9, :promote, 'A charming home.', :d)"),
                    {{QStringLiteral("id"), i}, {QStringLiteral("c"), QString::fromUtf8(captions[i - 1])},
                     {QStringLiteral("p"), 150000 + 25000 * i}, {QStringLiteral("city"), i == 3 ? QStringLiteral("Ærøskøbing") : QStringLiteral("Portwell")},
                     {QStringLiteral("beds"), i + 1}, {QStringLiteral("promote"), i != 4},
                     {QStringLiteral("d"), QStringLiteral("Stone built cottage with a garden.\r\nClose to the harbour.")}});
        db.exec(QStringLiteral("INSERT INTO Images (ImageID, PropertyID, ImageFileName, SortID) VALUES (1, 1, '1_front.jpg', 1)"));
        // Done after the image row exists, so the default image refers to a real record.
        // Properties 2 to 4 have no picture.
        db.exec(QStringLiteral("UPDATE Properties SET DefaultImageID = 1 WHERE PropertyID = 1"));
        // Only property 1 gets rooms and features here; the test of the section headings relies on
        // the others having none.
        db.exec(QStringLiteral("INSERT INTO Rooms (PropertyID, RoomTypeID, Dimensions, Comments, SortID) VALUES "
                               "(1, 2, '5.2m x 4.1m', 'Open fire.', 1), (1, 4, '3.0m x 2.8m', 'Fitted units.', 2)"));
        db.exec(QStringLiteral("INSERT INTO Features (FeatureID, Feature) VALUES (901, 'Sea views'), (902, 'Garden')"));
        db.exec(QStringLiteral("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (1, 901), (1, 902)"));
        // The doubled quotes are SQL escapes: the stored name is O'Neill, which also shows that an
        // apostrophe gets through to the printed page.
        db.exec(QStringLiteral("INSERT INTO Contacts (ContactID, Title, LastName, Name, DearName, HomeStreet, HomeCity, HomePostcode) "
                               "VALUES (5, 'Mrs', 'O''Neill', 'Mrs Jo O''Neill', 'Mrs O''Neill', '1 Quay Street', 'Portwell', 'PW1 1AA')"));
        db.exec(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate) VALUES (21, 5, '2026-01-05')"));
        // The hotlist leaves out property 1 and includes the unpromoted property 4, so a print can
        // show both whether it keeps to the hotlist and whether it filters on promotion.
        db.exec(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (21, 2), (21, 3), (21, 4)"));
        // Opened after the inserts, so that the result set holds all four properties. Its current
        // row is what the tests move to choose the selected property.
        dm.QuerySelectProperties->open();
        ASSERT_EQ(dm.QuerySelectProperties->rowCount(), 4);
        // The callback holds a reference to the database inside dm, so it must not be called once
        // the fixture is gone; TearDown clears it for that reason. The query has no ORDER BY, so
        // nothing may depend on the order of the IDs.
        printRecordSources().hotlistPropertyIDs = [&db](int enquiry) {
            QList<int> ids;
            for (const QVariantList& row : db.select(QStringLiteral("SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = :e"),
                                                    {{QStringLiteral("e"), enquiry}}).rows)
                ids.append(row.value(0).toInt());
            return ids;
        };
        // Stands in for a print queue that is always at enquiry 21, the one added above; the
        // letter tests print without naming an enquiry.
        printRecordSources().printQueueEnquiryID = [] { return 21; };
    }
    void TearDown() override
    {
        // Both steps run while dm is still alive: first the template module goes, then the
        // callbacks that refer to dm's database.
        tm.reset();
        printRecordSources() = PrintRecordSources();
    }
};

} // namespace

TEST(ShippedTemplateFiles, AreOriginalsWithTheirDefaults)
{
    const QString root = TestEnv::systemDir() + QStringLiteral("/Original Print Templates/");
    QStringList files;
    ListTemplateFiles(root, files);
    // The comparison below covers order as well as content, so a template added to or removed from
    // the shipped folder needs the same change at the right place in this list.
    const QStringList expected{QStringLiteral("Companies/Company List (A4 Paper).rtm"),
                               QStringLiteral("Contacts/Contact List (A4 Paper).rtm"),
                               QStringLiteral("Enquiries/Enquiry List (A4 Paper).rtm"),
                               QStringLiteral("Enquiries/Letters/Response Letter (A4 Paper).rtm"),
                               QStringLiteral("Events/Event List (A4 Paper).rtm"),
                               QStringLiteral("Properties/Particulars (A4 Paper).rtm"),
                               QStringLiteral("Properties/Promotion/Listings/Listings 3 X 3 (A4 Paper).rtm"),
                               QStringLiteral("Properties/Promotion/Window Card (A4 Paper).rtm"),
                               QStringLiteral("Properties/Property List (A4 Paper).rtm")};
    QStringList relative;
    for (const QString& f : files)
        relative.append(f.mid(QDir::cleanPath(root).size() + 1));
    EXPECT_EQ(relative, expected);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // A new header and report for each file, so that nothing read from the previous template
        // can satisfy the checks on this one.
        TVornTemplateHeader h{};
        ReportTemplate report;
        LoadTemplateFile(file, h, &report);
        EXPECT_EQ(h.magic(), VornTemplateMagicV2);
        EXPECT_TRUE(h.original());
        QString name = file.mid(QDir::cleanPath(root).size() + 1);
        // The header stores the name relative to the root with backslashes, for example
        // "Companies\Company List (A4 Paper).rtm", whatever separator the platform uses.
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        EXPECT_EQ(h.originalName(), name);
        EXPECT_NE(report.detailBand(), nullptr);
    }
    // The template for new reports lives outside the originals folder and must not carry the
    // original mark, but it already needs the properties data view.
    TVornTemplateHeader h{};
    ReportTemplate blank;
    LoadTemplateFile(TestEnv::systemDir() + QStringLiteral("/System/Print Templates/Properties/New Template.rtm"), h, &blank);
    EXPECT_NE(blank.findDataView(QStringLiteral("Query_Properties")), nullptr);
    EXPECT_FALSE(h.original());
}

TEST_F(Shipped, ParticularsListAndWindowCard)
{
    dm.QuerySelectProperties->first();   // property 1, with its photograph
    const QString particulars = out + QStringLiteral("/particulars.pdf");
    // With prSelected the current row of QuerySelectProperties is printed, here property 1, whose
    // price of 150000 + 25000 appears as "175,000". The last argument limits the print to promoted
    // properties.
    TFormReports().SavePropertiesToPDF(particulars, shipped(QStringLiteral("Properties/Particulars (A4 Paper).rtm")), prSelected, 1, true);
    QString text = pdfText(particulars);
    for (const char* expected : {"Harbour Homes", "Seaview Cottage", "175,000", "A charming home.", "Close to the harbour.",
                                 "Sea views", "Garden", "5.2m x 4.1m", "Open fire.", "Living Room", "Page 1 of 1",
                                 "These particulars are a guide only."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // Exactly one picture: the photograph has to be embedded, and embedded once.
    EXPECT_EQ(pdfImageWidths(particulars).size(), 1);

    // Displayed properties, promoted only: one page each.
    TFormReports().SavePropertiesToPDF(particulars, shipped(QStringLiteral("Properties/Particulars (A4 Paper).rtm")), prDisplayed, 1, true);
    // Properties 1, 2 and 3 are promoted and 4 is not, hence three pages. The file from the first
    // print is overwritten.
    EXPECT_EQ(pdfPages(particulars), 3);

    const QString list = out + QStringLiteral("/list.pdf");
    // The last argument is false here, so the unpromoted Orchard Barn must be listed too, with its
    // price of 150000 + 4 * 25000 = 250,000.
    TFormReports().SavePropertiesToPDF(list, shipped(QStringLiteral("Properties/Property List (A4 Paper).rtm")), prDisplayed, 0, false);
    text = pdfText(list);
    for (const char* expected : {"Property List", "Seaview Cottage", "Mill House", "Quay Apartment", "Orchard Barn", "Ærøskøbing", "250,000"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;

    const QString card = out + QStringLiteral("/card.pdf");
    // The current row is not set again, so finding Seaview Cottage also requires that the two
    // prints of the displayed list left it on property 1.
    TFormReports().SavePropertiesToPDF(card, shipped(QStringLiteral("Properties/Promotion/Window Card (A4 Paper).rtm")), prSelected, 2, true);
    text = pdfText(card);
    EXPECT_TRUE(text.contains(QStringLiteral("Seaview Cottage")));
    EXPECT_TRUE(text.contains(QStringLiteral("Homes by the sea")));
    EXPECT_EQ(pdfPages(card), 1);
    // The scripted prompts record the messages raised on the way; an empty list means the prints
    // went through without a question or an error message.
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(Shipped, ParticularsHeadOnlyTheRoomsAndFeaturesAPropertyHas)
{
    // The headings are matched as whole, case-sensitive words, so a room called "Living Room" does
    // not count as the heading "Rooms".
    const QRegularExpression rooms(QStringLiteral("\\bRooms\\b")), features(QStringLiteral("\\bFeatures\\b"));
    const QString particulars = out + QStringLiteral("/particulars.pdf");
    struct Case {
        int property;
        bool rooms, features;
    };
    // Property 1 has both sections and property 2 neither. Property 3 is given a room but no
    // feature, which shows that each heading depends on its own records and not on the other's.
    for (const Case& c : {Case{1, true, true}, Case{2, false, false}, Case{3, true, false}}) {
        SCOPED_TRACE(c.property);
        // Added only when its turn comes, after the property query was opened, so the print has to
        // read the rooms afresh.
        if (c.property == 3)
            dm.DatabaseProperties().exec(QStringLiteral("INSERT INTO Rooms (PropertyID, RoomTypeID, Dimensions, SortID) "
                                                        "VALUES (3, 2, '4.0m x 3.0m', 1)"));
        // Moves the current row, which is what prSelected prints.
        ASSERT_TRUE(dm.QuerySelectProperties->locate(QStringLiteral("PropertyID"), c.property));
        TFormReports().SavePropertiesToPDF(particulars, shipped(QStringLiteral("Properties/Particulars (A4 Paper).rtm")), prSelected,
                                           1, true);
        const QString text = pdfText(particulars);
        EXPECT_EQ(text.contains(rooms), c.rooms) << text.toStdString();
        EXPECT_EQ(text.contains(features), c.features) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("These particulars are a guide only.")));
    }
}

TEST_F(Shipped, EnquiryListingAndResponseLetter)
{
    const QString listing = out + QStringLiteral("/listing.pdf");
    // The hotlist callback gives 2, 3 and 4 for this enquiry; promotion removes 4, which leaves
    // Mill House and Quay Apartment.
    TFormReports().SaveEnquiryListingToPDF(21, QStringLiteral("Promotion\\Listings\\Listings 3 X 3 (A4 Paper).rtm"), listing, 1);
    // The stored name resolves against the data location's templates, copied from the originals.
    QString text = pdfText(listing);
    EXPECT_TRUE(text.contains(QStringLiteral("Mill House")));
    EXPECT_TRUE(text.contains(QStringLiteral("Quay Apartment")));
    EXPECT_FALSE(text.contains(QStringLiteral("Orchard Barn")));   // not promoted
    EXPECT_FALSE(text.contains(QStringLiteral("Seaview Cottage")));   // not on the hotlist

    // Checked first because PrintDefaultTemplate below is given the same type number: with another
    // default, the text checks would be about the wrong document.
    ASSERT_EQ(tm->GetDefaultPrintTemplateFileName(1),
              EnquiriesPrintTemplatesPath + QStringLiteral("Letters/Response Letter (A4 Paper).rtm"));
    TFormReports host;
    const QString letter = out + QStringLiteral("/letter.pdf");
    // Sends the print job to a file, so that the test neither needs a printer nor uses one.
    host.printer().setOutputFormat(QPrinter::PdfFormat);
    host.printer().setOutputFileName(letter);
    EXPECT_TRUE(host.PrintDefaultTemplate(1, false, false));
    text = pdfText(letter);
    // Unlike the listing, the letter names the whole hotlist, so the unpromoted Orchard Barn is
    // expected here.
    for (const char* expected : {"Mrs Jo O'Neill", "1 Quay Street", "Dear Mrs O'Neill,", "Mill House", "Quay Apartment",
                                 "Orchard Barn", "Yours sincerely,", "Harbour Homes"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QStringLiteral(" | ")).toStdString();
}

// The addresses the shipped templates print, for every combination of empty
// street, town and postcode (and a country or none): in the response letter
// the customer's (left) and the branch's (right-aligned), in the particulars
// the branch's line at the foot. Only the parts there are, joined without a
// stray blank or comma, and no empty line where a part is missing.
TEST_F(Shipped, AddressesPrintOnlyThePartsThereAre)
{
    DbConnection& db = dm.DatabaseProperties();
    db.exec(QStringLiteral("INSERT INTO Branches (BranchID, BranchName, BranchPhone, BranchEmail) "
                           "VALUES (7, 'Quayside', '01632 960001', 'quay@example.com')"));
    db.exec(QStringLiteral("UPDATE Agency SET MainBranchID = 7"));   // the enquiry has no agent
    // The particulars take the branch from the property, while the letter falls back on the
    // agency's main branch, so both links must lead to branch 7.
    db.exec(QStringLiteral("UPDATE Properties SET BranchID = 7 WHERE PropertyID = 1"));
    ASSERT_TRUE(dm.QuerySelectProperties->locate(QStringLiteral("PropertyID"), 1));
    // PDF positions are in points, 72 to the inch, so 1 mm is about 2.83 points and the right
    // column starts at 130 mm, about 368.5 points.
    const double mm = 72 / 25.4;
    const double column = (20 + 110) * mm;   // the letter's right column, right of the 20 mm margin
    // Empty parts are dropped before joining, so a separator stands only between two real parts:
    // an empty town with "PW1 1AA" gives "PW1 1AA", and two empty parts give an empty text.
    const auto join = [](const QStringList& parts, const QString& separator) {
        QStringList there;
        for (const QString& part : parts)
            if (!part.isEmpty())
                there << part;
        return there.join(separator);
    };
    // The lines of a block from its first line on, as many as expected.
    const auto block = [](const QList<PdfLine>& lines, const QString& first, qsizetype n) {
        // Until a line equals the first text nothing is taken; after that, lines of the same page
        // follow until n is reached. If the first line is never found the result is empty, and the
        // comparison of texts fails. This local list hides the fixture's folder path of the same
        // name.
        QList<PdfLine> out;
        for (const PdfLine& line : lines)
            if ((out.isEmpty() ? line.text == first : line.page == out.front().page) && out.size() < n)
                out << line;
        return out;
    };
    const auto texts = [](const QList<PdfLine>& lines) {
        QStringList out;
        for (const PdfLine& line : lines)
            out << line.text;
        return out;
    };
    // Each bit of the counter empties one part: 1 the street, 2 the town, 4 the postcode. The
    // country is missing when the counter divides by 3, at 0, 3 and 6. At 5, for instance, only
    // Portwell and Wales remain.
    for (int empty = 0; empty < 8; ++empty) {
        const QString street = empty & 1 ? QString() : QStringLiteral("2 Harbour Row");
        const QString town = empty & 2 ? QString() : QStringLiteral("Portwell");
        const QString postcode = empty & 4 ? QString() : QStringLiteral("PW1 1AA");
        const QString country = empty % 3 == 0 ? QString() : QStringLiteral("Wales");
        SCOPED_TRACE(QStringLiteral("street '%1', town '%2', postcode '%3', country '%4'")
                         .arg(street, town, postcode, country)
                         .toStdString());
        // Missing parts NULL for the customer, empty texts for the branch.
        const auto orNull = [](const QString& v) { return v.isEmpty() ? QVariant() : QVariant(v); };
        db.exec(QStringLiteral("UPDATE Contacts SET HomeStreet = :s, HomeCity = :t, HomePostcode = :p, HomeCountry = :c "
                               "WHERE ContactID = 5"),
                {{QStringLiteral("s"), orNull(street)}, {QStringLiteral("t"), orNull(town)},
                 {QStringLiteral("p"), orNull(postcode)}, {QStringLiteral("c"), orNull(country)}});
        db.exec(QStringLiteral("UPDATE Branches SET BranchStreet = :s, BranchCity = :t, BranchPostcode = :p WHERE BranchID = 7"),
                {{QStringLiteral("s"), street}, {QStringLiteral("t"), town}, {QStringLiteral("p"), postcode}});
        // Town and postcode share one printed line, which disappears only when both are empty.
        const QString townLine = join({town, postcode}, QStringLiteral(" "));

        TFormReports host;
        const QString letter = out + QStringLiteral("/letter%1.pdf").arg(empty);
        host.printer().setOutputFormat(QPrinter::PdfFormat);
        host.printer().setOutputFileName(letter);
        ASSERT_TRUE(host.PrintDefaultTemplate(1, false, false));

        QStringList customer{QStringLiteral("Mrs Jo O'Neill"), street, townLine, country};
        // A null QString equals an empty one, so this removes each missing part. The name always
        // stays, which gives block a first line to look for. At 7 the expected lines are the name
        // and Wales.
        customer.removeAll(QString());
        const QList<PdfLine> left = block(pdfLines(letter, 0, column), customer.front(), customer.size());
        EXPECT_EQ(texts(left), customer);
        for (qsizetype i = 1; i < left.size(); ++i) {
            // Lines are 6 mm apart, about 17 points, with half a point of tolerance. A blank line
            // left for a missing part would double the distance.
            EXPECT_NEAR(left[i].top - left[i - 1].top, 6 * mm, 0.5) << "an empty line above " << left[i].text.toStdString();
            // A leading blank would push the text to the right, which the extracted text alone
            // might not show.
            EXPECT_NEAR(left[i].left, left[0].left, 0.2) << "a stray blank before " << left[i].text.toStdString();
        }
        QStringList branch{QStringLiteral("Quayside"), street, townLine, QStringLiteral("01632 960001"),
                           QStringLiteral("quay@example.com")};
        branch.removeAll(QString());
        // The very large bound leaves the column open to the right. The phone and email lines are
        // never emptied, so the gaps always fall between printed lines.
        const QList<PdfLine> right = block(pdfLines(letter, column, 1e9), branch.front(), branch.size());
        EXPECT_EQ(texts(right), branch);
        for (qsizetype i = 1; i < right.size(); ++i) {
            EXPECT_NEAR(right[i].top - right[i - 1].top, 5 * mm, 0.5) << "an empty line above " << right[i].text.toStdString();
            // This block is right-aligned, so the right edges are compared: a trailing blank would
            // move the text to the left.
            EXPECT_NEAR(right[i].right, right[0].right, 0.2) << "a stray blank after " << right[i].text.toStdString();
        }

        const QString particulars = out + QStringLiteral("/particulars%1.pdf").arg(empty);
        TFormReports().SavePropertiesToPDF(particulars, shipped(QStringLiteral("Properties/Particulars (A4 Paper).rtm")),
                                           prSelected, 1, true);
        // Builds the expected foot line: "Quayside 2 Harbour Row, Portwell PW1 1AA" with all
        // parts, "Quayside Portwell PW1 1AA" without a street, and just "Quayside" with none.
        QString foot = QStringLiteral("Quayside");
        if (!street.isEmpty())
            foot += QLatin1Char(' ') + street;
        if (!townLine.isEmpty())
            foot += (street.isEmpty() ? QStringLiteral(" ") : QStringLiteral(", ")) + townLine;
        QStringList found;
        for (const PdfLine& line : pdfLines(particulars, 0, 1e9))
            if (line.text.startsWith(QLatin1String("Quayside")))
                found << line.text;
        // Comparing with a list of one also requires that the branch line appears exactly once in
        // the document.
        EXPECT_EQ(found, QStringList{foot});
    }
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(Shipped, OtherRecordTypesPrintTheirLists)
{
    // The contact and the enquiry come from SetUp, the enquiry's date 2026-01-05 being printed as
    // "5 Jan 2026". No companies or events are added, so for those two only the title is checked.
    const struct {
        const char* file;
        const char* expected;
    } cases[] = {
        {"Contacts/Contact List (A4 Paper).rtm", "Mrs Jo O'Neill"},
        {"Enquiries/Enquiry List (A4 Paper).rtm", "5 Jan 2026"},
        {"Companies/Company List (A4 Paper).rtm", "Company List"},
        {"Events/Event List (A4 Paper).rtm", "Event List"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TFormReports host;
        host.LoadTemplate(shipped(QLatin1String(c.file)));
        const QString pdf = out + QStringLiteral("/other.pdf");
        host.ExportToPDF(pdf, 1);
        EXPECT_TRUE(pdfText(pdf).contains(QString::fromUtf8(c.expected)));
    }
}

TEST_F(Shipped, PrintsTheListOfThePropertiesDataModule)
{
    // A fresh host takes its records from the properties data module once it exists.
    tm.reset();
    // Clears the callbacks from SetUp, so that the records cannot come from them.
    printRecordSources() = PrintRecordSources();
    TDataModProperties properties;
    // The module needs its database before the refresh can load the list, and tm is created only
    // after that.
    properties.attachDataMod(&dm);
    properties.RefreshPropertiesQuery(true);
    tm = std::make_unique<TDataModTemplates>();
    // Hidden after tm was created, so the print has to follow the list as it stands at that moment
    // and not as it was at the start.
    properties.HideProperty(2);
    const QString pdf = out + QStringLiteral("/displayed.pdf");
    // Unpromoted properties are allowed here, so Orchard Barn is printed and hiding is the only
    // reason for Mill House to be absent.
    TFormReports().SavePropertiesToPDF(pdf, QStringLiteral("Property List (A4 Paper).rtm"), prDisplayed, 1, false);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Seaview Cottage")));
    EXPECT_TRUE(text.contains(QStringLiteral("Orchard Barn")));
    EXPECT_FALSE(text.contains(QStringLiteral("Mill House")));   // hidden from the list
}
