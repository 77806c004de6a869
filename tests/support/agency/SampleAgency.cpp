/*
 * Builds a complete estate agency in a data folder for tests, from lookup values and contacts to
 * properties, a selection and enquiries, mostly through the program's own modules and datasets.
 * The steps run in order of dependence: each stores the IDs it made in the returned SampleAgency,
 * and later steps index those lists. Field values derive from loop counters, so runs differ only
 * in dates, which count from today. Process-wide options change too: the data path, the current
 * selection and, when servers are given, the mail and publishing settings. Several steps throw
 * VornException when a record is not made or found.
 */
#include "SampleAgency.h"

#include "ContactDialogs.h"
#include "DataLocation.h"
#include "DtaMod.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "DtaModTemplates.h"
#include "FrmAgencyDetails.h"
#include "Globals.h"
#include "ImgUtils.h"
#include "LookupLists.h"
#include "Publish.h"
#include "PublishLocation.h"
#include "PropertyEvents.h"
#include "PropertyImages.h"
#include "PropertyRecordEdits.h"
#include "PropertyRecords.h"
#include "PropertySelections.h"
#include "TestEnv.h"
#include "TestFtpServer.h"
#include "Transaction.h"
#include "VornException.h"
#include "VornIO.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <functional>

namespace {

// Pictures as a camera would give them: a JPEG of a few hundred kilobytes at
// most, each different.
QStringList makePhotographs(const QString& folder, int count)
{
    QStringList files;
    const QColor skies[] = {QColor(0x87, 0xCE, 0xEB), QColor(0x6A, 0x8D, 0xB5), QColor(0xB0, 0xC4, 0xDE),
                            QColor(0x4F, 0x7C, 0xAC), QColor(0xC9, 0xD9, 0xE8)};
    for (int i = 0; i < count; ++i) {
        // Widths grow by 32 pixels a picture, from 640 to 768 for five, so the files differ in
        // size as well as in colour.
        QImage img(640 + 32 * i, 480, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient sky(0, 0, 0, img.height());
        sky.setColorAt(0, skies[i % 5]);
        sky.setColorAt(1, Qt::white);
        p.fillRect(img.rect(), sky);
        // The grass covers the sky from y = 330 down. The house is painted after it and reaches y
        // = 360, so it stands on the grass.
        p.fillRect(0, 330, img.width(), 150, QColor(0x55, 0x8B, 0x2F));
        // darker(100) leaves the colour as it is; the fifth picture gets darker(160).
        p.setBrush(QColor(0xB2, 0x22, 0x22).darker(100 + 15 * i));
        p.drawRect(160, 190, 320, 170);
        p.setBrush(QColor(0x5C, 0x40, 0x33));
        // The ridge drops 8 pixels a picture, from y = 90 to 122 for five, and so stays above the
        // eaves at 190.
        p.drawPolygon(QPolygon({QPoint(140, 190), QPoint(320, 90 + 8 * i), QPoint(500, 190)}));
        p.setBrush(Qt::white);
        p.drawRect(200, 230, 50, 50);
        p.drawRect(390, 230, 50, 50);
        p.drawText(10, 20, QStringLiteral("Photograph %1").arg(i + 1));
        // Painting has to be finished before the image is handed to SaveImage.
        p.end();
        const QString file = folder + QStringLiteral("/photo%1.jpg").arg(i + 1);
        SaveImage(file, img, 85, ImageFormatJpeg, OpaqueWhite);
        files << file;
    }
    return files;
}

// Draws the logo and returns the path of its PNG. The file lies in the work folder, which
// MakeSampleAgency removes at its end, so it has to be loaded before that.
QString makeLogo(const QString& folder)
{
    QImage img(160, 60, QImage::Format_RGB32);
    img.fill(QColor(0x1F, 0x3A, 0x5F));
    QPainter p(&img);
    p.setPen(Qt::white);
    QFont f = p.font();
    // A size in pixels, unlike one in points, does not depend on the screen resolution, so the
    // text keeps its proportion to the 160 by 60 picture.
    f.setPixelSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("Harbour & Hill"));
    p.end();
    const QString file = folder + QStringLiteral("/logo.png");
    SaveImage(file, img, 90, ImageFormatPng, OpaqueWhite);
    return file;
}

// The contact and company dialogs as a user fills them in: the values given
// go into the edit query, then OK.
class FillingContactDialogs : public ContactDialogs {
public:
    // Field names and values for the next record. Nothing in this class clears the map, so the
    // caller assigns a whole new one before each company or contact; otherwise fields of the last
    // record would be written again.
    SqlParams values;
    bool showContactDetails(TDataModuleContacts& module) override { return fill(module.QueryEditContact); }
    bool showCompanyDetails(TDataModuleContacts& module) override { return fill(module.QueryEditCompany); }
    PickResult selectContact(TDataModuleContacts&, int, int) override { return {}; }
    PickResult selectCompany(TDataModuleContacts&, int) override { return {}; }
    bool selectEmailAddresses(QStringList&) override { return false; }
    QString savePictureFileName(const QString&, const QString&, const QString&) override { return {}; }

private:
    // Answers as OK does, without posting: the query is left in its editing state with the values
    // set, and storing them is up to the caller.
    bool fill(Dataset* q)
    {
        if (!q->isEditing())
            q->edit();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            q->setValue(it.key(), it.value());
        return true;
    }
};

// Puts the contact dialogs back as they were.
struct DialogsSwap {
    // Does not own the object: ownership goes to setContactDialogs, and this pointer only lets the
    // caller change the values. It is valid while these dialogs stay installed.
    FillingContactDialogs* dialogs = nullptr;
    std::unique_ptr<ContactDialogs> previous;
    DialogsSwap()
    {
        auto filling = std::make_unique<FillingContactDialogs>();
        // Taken before the move, which leaves filling empty.
        dialogs = filling.get();
        previous = setContactDialogs(std::move(filling));
    }
    // Runs also when an exception leaves MakeSampleAgency, so a failed build does not leave the
    // filling dialogs installed for later code.
    ~DialogsSwap() { setContactDialogs(std::move(previous)); }
};

// Read with fromUtf8, since "Chloé" is not plain ASCII. The index expressions below spell out the
// lengths of these arrays (% 20, % 6, % 3), so adding or removing a name means changing them too.
const char* const kFirst[] = {"Alice", "Bernard", "Chloé", "David", "Eleanor", "Frank", "Grace", "Henry", "Isla", "Jack",
                              "Katherine", "Liam", "Maya", "Noah", "Olivia", "Peter", "Quentin", "Rose", "Samuel", "Tess"};
const char* const kLast[] = {"Archer", "Bailey", "Carter", "Dawson", "Ellis", "Fletcher", "Gibson", "Harper", "Irving",
                             "Jameson", "Kendall", "Lambert", "Morgan", "Nash", "O'Brien", "Porter", "Quinn", "Rhodes",
                             "Sutton", "Turner"};
const char* const kStreets[] = {"Quay Street", "Harbour Road", "Mill Lane", "Church Walk", "High Street", "Station Road"};
const char* const kTowns[] = {"Portwen", "Hillbury", "Lowmarsh"};

} // namespace

// Fills folder with the agency and returns the IDs of what was made. An smtpPort of 0 leaves the
// mail options alone, and a null ftp leaves the publishing settings alone. After an exception the
// folder may hold a partly built agency.
SampleAgency MakeSampleAgency(const QString& folder, const SampleAgencyServers& servers)
{
    SampleAgency agency;
    QDir().mkpath(folder);
    // Paths below are made by appending to this one, so it has to end in one slash: "out/agency/"
    // seen from /tmp becomes "/tmp/out/agency/", as cleanPath drops the slash given and one is
    // added again.
    agency.location = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');

    // The office's own data location, made as the program makes one.
    LoadGeneralOptions();
    // Set after the options are loaded, so that loaded values do not replace them, and before the
    // paths are worked out.
    VornDataType = 1;
    VornDataPath = agency.location;
    SetDataPaths();
    MakeDataLocation(agency.location);
    // Holds the source pictures and the logo during the build only; it is removed at the end.
    const QString work = agency.location + QStringLiteral("Application Data/camera");
    QDir().mkpath(work);
    const QStringList photographs = makePhotographs(work, 5);

    TDataMod dm;
    dm.DataModuleCreate(agency.location);
    if (!dm.Connected())
        throw VornException(dm.LastConnectError);
    DbConnection& db = dm.DatabaseProperties();
    // Nobody pulls the plug on a test's fixture: no waiting for the disk on
    // each of the few hundred commits.
    db.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    // Both modules are attached to dm and declared after it, so they are destroyed before it.
    TDataModuleContacts contacts;
    contacts.attachDataMod(&dm);
    TDataModuleEnquiries enquiries;
    enquiries.attachDataMod(&dm);
    DialogsSwap dialogs;
    // Finds a row's ID by its name, bound as :N. It throws when nothing positive comes back, so a
    // misspelt name stops the build here instead of putting a zero into a reference field.
    const auto id = [&dm](const QString& sql, const QString& name) {
        const qint64 v = dm.GetSQLIntegerValue(sql, {{QStringLiteral("N"), name}});
        if (v <= 0)
            throw VornException(QStringLiteral("Sample agency: \"%1\" not found.").arg(name));
        return int(v);
    };

    // Lookup values of the office's own, beside the shipped ones.
    agency.ownFeature = QStringLiteral("Solar Panels");
    // These values have to be added before the properties are filled in, since the property loop
    // looks up the location and type by name and throws when one is absent.
    agency.ownLocation = QStringLiteral("Harbourside");
    agency.ownPropertyType = QStringLiteral("Barn Conversion");
    AddLookupValue(dm, QStringLiteral("Features"), QStringLiteral("Feature"), agency.ownFeature);
    AddLookupValue(dm, QStringLiteral("Locations"), QStringLiteral("Location"), agency.ownLocation);
    AddLookupValue(dm, QStringLiteral("PropertyTypes"), QStringLiteral("PropertyType"), agency.ownPropertyType);
    AddLookupValue(dm, QStringLiteral("EnquirySources"), QStringLiteral("EnquirySource"), QStringLiteral("Window Card"));

    // Companies: two law firms, two other agencies, a builder and a supplier.
    const char* const companyNames[] = {"Lambert & Nash Solicitors", "Quayside Legal LLP", "Hillbury Lettings",
                                        "Coastline Estates", "Portwen Builders Ltd", "Brightway Removals"};
    for (int i = 0; i < 6; ++i) {
        // The map is assigned before CreateCompany, because the installed dialogs write it into
        // the edit query when they are asked to show the company.
        dialogs.dialogs->values = {{QStringLiteral("CompanyName"), QString::fromUtf8(companyNames[i])},
                                   {QStringLiteral("CompanyStreet"), QStringLiteral("%1 %2").arg(10 + i).arg(QLatin1String(kStreets[i]))},
                                   {QStringLiteral("CompanyCity"), QLatin1String(kTowns[i % 3])},
                                   {QStringLiteral("CompanyPostcode"), QStringLiteral("PW%1 %2AB").arg(i + 1).arg(i + 2)},
                                   {QStringLiteral("CompanyPhone"), QStringLiteral("01632 96%1").arg(1000 + i)},
                                   {QStringLiteral("CompanyEmail"), QStringLiteral("office%1@example.com").arg(i + 1)}};
        const int company = contacts.CreateCompany();
        if (company <= 0)
            throw VornException(QStringLiteral("Sample agency: a company was not made."));
        agency.companyIDs << company;
    }

    // 38 contacts here; the two new customers of the enquiries make 40.
    for (int i = 0; i < 38; ++i) {
        // Gives 3 agents (0 to 2), 15 owners (3 to 17), 14 customers (18 to 31) and 6 legal
        // representatives (32 to 37). Later index expressions rely on at least three agents and
        // eight customers.
        const int type = i < 3 ? ctAgent : i < 18 ? ctOwner : i < 32 ? ctCustomer : ctLegalRepresentative;
        const QString first = QString::fromUtf8(kFirst[i % 20]);
        // 7 and 20 have no common factor, so the first 20 contacts get 20 different surnames:
        // Alice Archer, Bernard Harper and so on. From 20 on the same pairs come round again, and
        // the suffix keeps them apart, as in Alice Archer-Smith.
        const QString last = QString::fromUtf8(kLast[(i * 7) % 20]) + (i >= 20 ? QStringLiteral("-Smith") : QString());
        dialogs.dialogs->values = {
            {QStringLiteral("Title"), i % 2 ? QStringLiteral("Mr") : QStringLiteral("Ms")},
            {QStringLiteral("FirstName"), first},
            {QStringLiteral("LastName"), last},
            {QStringLiteral("Name"), TDataModuleContacts::ComposeContactName(ContactNameOrder, first, QString(), last)},
            {QStringLiteral("DearName"), first},
            {QStringLiteral("HomeStreet"), QStringLiteral("%1 %2").arg(i + 1).arg(QLatin1String(kStreets[i % 6]))},
            {QStringLiteral("HomeCity"), QLatin1String(kTowns[i % 3])},
            {QStringLiteral("HomePostcode"), QStringLiteral("PW%1 %2CD").arg(i % 9 + 1).arg(i % 7)},
            {QStringLiteral("HomePhone"), QStringLiteral("01632 960%1").arg(100 + i)},
            {QStringLiteral("HomeEmail"), QStringLiteral("%1.%2@example.com").arg(first.toLower(), QString::number(i + 1))},
        };
        // Legal representatives alternate between the first two companies, the law firms. Agents
        // get an empty CompanyID written explicitly; owners and customers keep whatever the new
        // record has.
        if (type == ctLegalRepresentative)
            dialogs.dialogs->values.insert(QStringLiteral("CompanyID"), agency.companyIDs[i % 2]);
        else if (type == ctAgent)
            dialogs.dialogs->values.insert(QStringLiteral("CompanyID"), QVariant());
        const int contact = contacts.CreateContact(type);
        if (contact <= 0)
            throw VornException(QStringLiteral("Sample agency: a contact was not made."));
        agency.contactIDs << contact;
        (type == ctAgent ? agency.agentContactIDs
         : type == ctOwner ? agency.ownerIDs
         : type == ctCustomer ? agency.customerIDs
                              : agency.legalRepresentativeIDs) << contact;
    }
    // A customer who is selling too.
    contacts.AddContactType(agency.customerIDs[0], ctOwner, false);

    // The agency, its logo, its two further branches and three agents, through
    // the agency dialog's own commands.
    agency.agencyName = QStringLiteral("Harbour & Hill Estates");
    {
        // The form works on dm's datasets, so values set on those datasets and commands called on
        // the form act on the same rows. The form is never shown here, and it is gone before the
        // logo's temporary file is deleted.
        TFormAgencyDetails form(dm);
        Dataset* a = dm.QueryAgency;
        a->edit();
        a->setValue(QStringLiteral("AgencyName"), agency.agencyName);
        a->setValue(QStringLiteral("Slogan"), QStringLiteral("Homes by the sea"));
        a->post();
        form.LoadLogo(makeLogo(work));
        Dataset* b = dm.QueryBranches;
        // The first branch row exists already and is only renamed and filled in; the two further
        // ones are created below.
        b->first();
        b->edit();
        b->setValue(QStringLiteral("BranchName"), QStringLiteral("Portwen"));
        b->setValue(QStringLiteral("BranchStreet"), QStringLiteral("1 Quay Street"));
        b->setValue(QStringLiteral("BranchCity"), QStringLiteral("Portwen"));
        b->setValue(QStringLiteral("BranchPhone"), QStringLiteral("01632 960000"));
        b->setValue(QStringLiteral("BranchEmail"), QStringLiteral("portwen@example.com"));
        for (const char* name : {"Hillbury", "Lowmarsh"}) {
            form.CreateBranch();
            b->setValue(QStringLiteral("BranchName"), QLatin1String(name));
            b->setValue(QStringLiteral("AgencyID"), 1);
            b->setValue(QStringLiteral("BranchStreet"), QStringLiteral("2 High Street"));
            b->setValue(QStringLiteral("BranchCity"), QLatin1String(name));
            b->setValue(QStringLiteral("BranchEmail"), QStringLiteral("%1@example.com").arg(QString::fromLatin1(name).toLower()));
        }
        // The branches have to be stored before the next lines, which read their IDs from the
        // tables by SQL.
        form.PostChanges();
        // The main branch comes first, then Hillbury and Lowmarsh. That is the order of kTowns, so
        // i % 3 picks matching towns and branches for the properties.
        agency.branchIDs << int(dm.GetSQLIntegerValue(QStringLiteral("SELECT MainBranchID FROM Agency")));
        for (const char* name : {"Hillbury", "Lowmarsh"})
            agency.branchIDs << id(QStringLiteral("SELECT BranchID FROM Branches WHERE BranchName = :N"), QLatin1String(name));
        Dataset* agents = dm.QueryEditAgents;
        for (int i = 0; i < 3; ++i) {
            form.CreateAgent();
            agents->setValue(QStringLiteral("ContactID"), agency.agentContactIDs[i]);
            agents->setValue(QStringLiteral("BranchID"), agency.branchIDs[i]);
            agents->setValue(QStringLiteral("Qualifications"), QStringLiteral("MNAEA"));
        }
        form.PostChanges();
        // An agent has two IDs: the contact's and the agent record's. agentIDs runs parallel to
        // agentContactIDs, so one index names the same person in both. Properties below store the
        // contact ID, events and enquiries the agent ID; mixing them up would point at another
        // record.
        for (int contact : agency.agentContactIDs)
            agency.agentIDs << AgentIDOfContact(dm, contact);
    }
    DeleteAgencyLogoTempFile();

    // 60 properties, made blank by the engine of "Create" and filled in as the
    // record view does, through the edit query.
    const QStringList statuses = {QStringLiteral("Available"), QStringLiteral("Under Offer"), QStringLiteral("Sold"),
                                  QStringLiteral("Let"), QStringLiteral("Withdrawn")};
    const QStringList types = {QStringLiteral("Detached House"), QStringLiteral("Flat"), QStringLiteral("Cottage"),
                               QStringLiteral("Bungalow"), agency.ownPropertyType};
    const QStringList locations = {QStringLiteral("Town Centre"), QStringLiteral("Village"), QStringLiteral("Coastal"),
                                   agency.ownLocation};
    const QStringList features = {QStringLiteral("Garden"), QStringLiteral("Garage"), QStringLiteral("Sea View"),
                                  QStringLiteral("Central Heating"), agency.ownFeature};
    {
        // One transaction spans all sixty blank rows, so they are committed together rather than
        // one by one.
        Transaction t(db);
        for (int i = 0; i < 60; ++i) {
            // The counter is passed as a function, so NextPropertyID itself decides when a number
            // is drawn from it.
            const int pid = NextPropertyID(db, [&dm] { return int(dm.GetNextNumber(QStringLiteral("PropertyKey"))); });
            InsertBlankProperty(db, pid);
            agency.propertyIDs << pid;
        }
        t.commit();
    }
    QList<int> eventTypes;
    // Ordered, so that the events cycle through the types in the same sequence on every run.
    for (const QVariantList& row : db.select(QStringLiteral("SELECT PropertyEventTypeID FROM PropertyEventTypes ORDER BY PropertyEventTypeID")).rows)
        eventTypes << row.value(0).toInt();
    const int forSale = id(QStringLiteral("SELECT MarketID FROM Markets WHERE Market = :N"), QStringLiteral("For Sale"));
    const int toLet = id(QStringLiteral("SELECT MarketID FROM Markets WHERE Market = :N"), QStringLiteral("To Let"));
    const int commercial = id(QStringLiteral("SELECT MarketID FROM Markets WHERE Market = :N"), QStringLiteral("Commercial"));
    // The lowest ID serves, as any existing room type will do. The second room of a property uses
    // roomType + 1, so the two lowest IDs have to be consecutive.
    const int roomType = int(dm.GetSQLIntegerValue(QStringLiteral("SELECT MIN(RoomTypeID) FROM RoomTypes")));
    const int floor = int(dm.GetSQLIntegerValue(QStringLiteral("SELECT MIN(FloorID) FROM Floors")));
    // Read once, so that all dates share one base even if midnight passes during the build.
    const QDate today = QDate::currentDate();
    Dataset* list = dm.QuerySelectProperties;
    Dataset* edit = dm.QueryEditProperty;
    list->open();
    int eventCounter = 0;
    for (int i = 0; i < 60; ++i) {
        const int pid = agency.propertyIDs[i];
        // The list's current row decides which property the edit query holds after its refresh.
        // The calls for images, rooms, links and events below take no property ID either, so the
        // list must stay on this row until the pass ends.
        if (!list->locate(QStringLiteral("PropertyID"), pid))
            throw VornException(QStringLiteral("Sample agency: property %1 not listed.").arg(pid));
        dm.RefreshQuery(edit);
        const bool letting = i % 2 == 1;
        // Commercial are 8, 18, 28 and so on, six in all and all even, so they carry sale prices.
        // That leaves 30 to let and 24 for sale.
        const int market = i % 10 == 8 ? commercial : letting ? toLet : forSale;
        const QString town = QLatin1String(kTowns[i % 3]);
        // Leaves out 5, 17, 29, 41 and 53, five properties in all.
        const bool promoted = i % 12 != 5;
        if (!promoted)
            agency.notPromotedIDs << pid;
        edit->edit();
        edit->setValue(QStringLiteral("Caption"),
                       QStringLiteral("%1 in %2").arg(types[i % types.size()], town));
        // Statuses and types both have five entries and so move in step: every sold property is a
        // Cottage, every let one a Bungalow.
        edit->setValue(QStringLiteral("PropertyStatusID"),
                       id(QStringLiteral("SELECT PropertyStatusID FROM PropertyStatuses WHERE PropertyStatus = :N"),
                          statuses[i % statuses.size()]));
        edit->setValue(QStringLiteral("MarketID"), market);
        edit->setValue(QStringLiteral("PropertyTypeID"),
                       id(QStringLiteral("SELECT PropertyTypeID FROM PropertyTypes WHERE PropertyType = :N"), types[i % types.size()]));
        edit->setValue(QStringLiteral("LocationID"),
                       id(QStringLiteral("SELECT LocationID FROM Locations WHERE Location = :N"), locations[i % locations.size()]));
        edit->setValue(QStringLiteral("PriceTypeID"),
                       id(QStringLiteral("SELECT PriceTypeID FROM PriceTypes WHERE PriceType = :N"),
                          letting ? QStringLiteral("Rent (Monthly)") : QStringLiteral("Offers Above")));
        // Rents run from 675 (i = 1) to 2125 (i = 59), sale prices from 145000 (i = 0) to 580000
        // (i = 58).
        edit->setValue(QStringLiteral("Price"), letting ? 650 + 25 * i : 145000 + 7500 * i);
        edit->setValue(QStringLiteral("Received"), today.addDays(-i));
        edit->setValue(QStringLiteral("BranchID"), agency.branchIDs[i % 3]);
        // Handled by the agent of its own branch; closed by an agent (a
        // contact, as the record view's "Closed by" picks one) once sold or let.
        edit->setValue(QStringLiteral("NegotiatorID"), agency.agentContactIDs[i % 3]);
        const int statusIndex = i % statuses.size();
        // Indexes 2 and 3 are "Sold" and "Let", which makes 24 closed properties. Reordering the
        // statuses means changing these numbers and the purchaser's condition below.
        if (statusIndex == 2 || statusIndex == 3) {
            // Dividing by 3 first makes the closing agent differ from the negotiator on many
            // properties: for i = 3 agent 1 closes while agent 0 negotiates.
            edit->setValue(QStringLiteral("AgentID"), agency.agentContactIDs[(i / 3) % 3]);
            agency.closedIDs << pid;
        }
        // With 15 owners, each has four properties. The customer who is selling too is not in
        // ownerIDs and gets none here.
        edit->setValue(QStringLiteral("VendorID"), agency.ownerIDs[i % agency.ownerIDs.size()]);
        edit->setValue(QStringLiteral("SolicitorID"), agency.legalRepresentativeIDs[i % agency.legalRepresentativeIDs.size()]);
        // Only sold properties, status index 2, have a purchaser.
        if (i % 5 == 2)
            edit->setValue(QStringLiteral("PurchaserID"), agency.customerIDs[i % agency.customerIDs.size()]);
        edit->setValue(QStringLiteral("Street"), QStringLiteral("%1 %2").arg(i + 3).arg(QLatin1String(kStreets[i % 6])));
        edit->setValue(QStringLiteral("City"), town);
        edit->setValue(QStringLiteral("PostCode"), QStringLiteral("PW%1 %2EF").arg(i % 9 + 1).arg(i % 10));
        edit->setValue(QStringLiteral("NumBedrooms"), 1 + i % 5);
        edit->setValue(QStringLiteral("NumBathrooms"), 1 + i % 2);
        edit->setValue(QStringLiteral("NumReceptions"), 1 + i % 3);
        edit->setValue(QStringLiteral("ShortDescription"),
                       QStringLiteral("A %1-bedroom %2 close to the harbour.").arg(1 + i % 5).arg(types[i % types.size()].toLower()));
        edit->setValue(QStringLiteral("Description"),
                       QStringLiteral("Bright rooms, a kitchen refitted last year and views over %1. Viewing is recommended.").arg(town));
        edit->setValue(QStringLiteral("Promote"), promoted);
        edit->post();

        // Opened for the first property and refreshed for each later one, so that they show the
        // rows of the current property and not of the one before.
        for (Dataset* q : {dm.QueryImages, dm.QueryRooms, dm.QueryEventsGrid}) {
            if (q->isOpen())
                dm.RefreshQuery(q);
            else
                q->open();
        }
        const int pictures = 1 + i % 5;
        for (int k = 0; k < pictures; ++k) {
            // A property has at most five pictures and there are five files, so none is repeated
            // within a property; the starting file moves on with i. Over the sixty properties this
            // makes 180 images.
            CreateNewImage(dm, photographs[(i + k) % photographs.size()]);
            ++agency.photographCount;
        }
        for (int k = 0; k < 2; ++k) {
            CreateNewRoom(dm);
            Dataset* r = dm.QueryRooms;
            r->edit();
            r->setValue(QStringLiteral("RoomTypeID"), roomType + k);
            r->setValue(QStringLiteral("FloorID"), floor);
            r->setValue(QStringLiteral("Dimensions"), QStringLiteral("%1m x %2m").arg(3 + k).arg(4 + i % 3));
            r->setValue(QStringLiteral("Comments"), QStringLiteral("Window to the front."));
            r->post();
        }
        // The two features lie two places apart in a list of five, so they always differ: Garden
        // and Sea View for i = 0.
        ReplacePropertyLinks(dm, 0, {features[i % features.size()], features[(i + 2) % features.size()]});
        // Events of every shipped type over the agency, one or two a property.
        for (int k = 0; k < 1 + i % 2; ++k) {
            // The counter runs on across properties, 90 events in all, so the types do not start
            // again at the first one for each property.
            const int type = eventTypes[eventCounter++ % eventTypes.size()];
            CreateNewEvent(dm, type);
            Dataset* e = dm.QueryEditEvent;
            // Loads the event just created into the edit query before its fields are set.
            dm.RefreshQuery(e);
            e->edit();
            // Spreads the events from six days ago to tomorrow, each half an hour long. Property 7
            // has one today at 10:30 and one tomorrow at 11:30.
            const QDateTime when(today.addDays(k - i % 7), QTime(10 + k, 30));
            e->setValue(QStringLiteral("PropertyEventDateTime"), when);
            e->setValue(QStringLiteral("ToDateTime"), when.addSecs(1800));
            e->setValue(QStringLiteral("Subject"), QStringLiteral("Arranged by phone"));
            e->setValue(QStringLiteral("CustomerID"), agency.customerIDs[(i + k) % agency.customerIDs.size()]);
            e->setValue(QStringLiteral("AgentID"), agency.agentIDs[i % 3]);
            e->post();
        }
    }
    // The detail queries are closed before the property queries they follow, and the list goes
    // last.
    for (Dataset* q : {dm.QueryEditEvent, dm.QueryEventsGrid, dm.QueryImages, dm.QueryRooms, edit, list})
        q->close();

    // The particulars are the default property template.
    {
        TDataModTemplates templates;
        templates.SetDefaultPrintTemplateName(0, QStringLiteral("Particulars (A4 Paper).rtm"));
    }

    // The current selection with two properties.
    CreateSelection(dm, QStringLiteral("Viewing tour"));
    agency.selectionID = int(dm.GetSQLIntegerValue(QStringLiteral("SELECT SelectionID FROM SelectionDefs WHERE SelectionName = :N"),
                                                   {{QStringLiteral("N"), QStringLiteral("Viewing tour")}}));
    // AddPropertiesToSelection is given no selection ID, so the current selection has to be set
    // before it is called.
    CurrentSelectionID = agency.selectionID;
    CurrentSelectionName = QStringLiteral("Viewing tour");
    agency.selectedIDs = {agency.propertyIDs[0], agency.propertyIDs[3]};
    AddPropertiesToSelection(dm, agency.selectedIDs);

    // Ten enquiries: eight of known customers, two of new ones, with markets,
    // locations and hotlists.
    for (int i = 0; i < 10; ++i) {
        // Made anew for each enquiry, so fields not set in this pass keep their defaults. The last
        // two leave customerID unset and give a name and address instead, from which a new
        // customer is made.
        NewEnquiryData d;
        if (i < 8) {
            d.customerID = agency.customerIDs[i];
        } else {
            d.firstName = i == 8 ? QStringLiteral("Ursula") : QStringLiteral("Victor");
            d.lastName = i == 8 ? QStringLiteral("Vaughan") : QStringLiteral("Whitfield");
            d.title = i == 8 ? QStringLiteral("Mrs") : QStringLiteral("Mr");
            d.dearName = d.firstName;
            d.email = d.firstName.toLower() + QStringLiteral("@example.com");
            d.street = QStringLiteral("%1 Lighthouse Lane").arg(i);
            d.city = QStringLiteral("Portwen");
            d.postcode = QStringLiteral("PW9 9ZZ");
        }
        const bool letting = i % 2 == 1;
        d.matchMinPrice = d.matchMaxPrice = true;
        // Both ranges take in every price given above for their market, so the price does not rule
        // out any of the sample properties; bedrooms, market and location do the narrowing.
        d.minPrice = letting ? 500 : 100000;
        d.maxPrice = letting ? 2500 : 600000;
        d.matchMinBedrooms = true;
        d.minBedrooms = 1 + i % 3;
        d.matchMarkets = true;
        d.marketIDs = {letting ? toLet : forSale};
        // Six of the ten enquiries name locations; for i = 1 these are Village and Coastal.
        d.matchLocations = i % 3 != 0;
        if (d.matchLocations)
            d.locationIDs = {id(QStringLiteral("SELECT LocationID FROM Locations WHERE Location = :N"), locations[i % locations.size()]),
                             id(QStringLiteral("SELECT LocationID FROM Locations WHERE Location = :N"), QStringLiteral("Coastal"))};
        d.sendByEmail = true;
        d.sendByPostalMail = i % 2 == 0;
        d.deleteOnDate = false;
        d.deletionDate = today.addMonths(6);
        d.source = i % 4 == 0 ? QStringLiteral("Window Card") : QString();
        d.agentID = agency.agentIDs[i % 3];
        // For i = 1 these are properties 5 and 7, the first of which is not promoted. The highest
        // index reached is 47, so the remainder never wraps.
        d.hotlist = {agency.propertyIDs[(i * 5) % 60], agency.propertyIDs[(i * 5 + 2) % 60]};
        agency.enquiryIDs << enquiries.WriteNewEnquiry(d);
    }
    // The IDs of the two new customers are found by comparison: a contact not yet recorded must
    // come from the enquiries. This brings customerIDs from 14 to 16 and contactIDs to 40.
    for (const QVariantList& row : db.select(QStringLiteral("SELECT ContactID FROM Contacts ORDER BY ContactID")).rows)
        if (!agency.contactIDs.contains(row.value(0).toInt())) {
            agency.contactIDs << row.value(0).toInt();
            agency.customerIDs << row.value(0).toInt();
        }

    // E-mail by SMTP to the test server; the site published to the FTP test server.
    if (servers.smtpPort > 0) {
        EmailSendMethod = 1;
        SMTPServer = QStringLiteral("127.0.0.1:%1").arg(servers.smtpPort);
        SMTPFromName = agency.agencyName;
        SMTPFromAddress = QStringLiteral("office@harbourandhill.example");
        SMTPRequiresAuthentication = false;
    }
    if (servers.ftp) {
        PublishLocationFields f;
        f.name = QStringLiteral("Agency web site");
        f.host = servers.ftp->host();
        f.port = QString::number(servers.ftp->port());
        f.user = servers.ftp->user();
        f.password = servers.ftp->password();
        f.remoteFolder = QStringLiteral("site");
        f.url = QStringLiteral("http://www.harbourandhill.example/");
        StoreLocationFields(f);
        PublishType = 1;
        LocalFolder = WebPublishOutputFolder;
        IncludeSubfolders = true;
        WarnBeforePublish = false;
        // Made directly in the server's local folder, under the same name as f.remoteFolder, so
        // that the remote folder exists before anything is published.
        QDir().mkpath(servers.ftp->root() + QStringLiteral("/site"));
        SaveWebServerSettings();
    }
    // Comes after the data path and mail options have been set, so that the saved options include
    // them.
    SaveGeneralOptions();
    QDir(work).removeRecursively();
    return agency;
}
