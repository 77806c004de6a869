#pragma once
// The sample agency: a real data location as an office has it after a few
// weeks of work, made through the program's own data modules and engines
// (new properties, pictures, rooms, events, selections, contacts, companies,
// the new-enquiry writer, the agency dialog for branches, agents and logo).
//
//   SmtpTestServer smtp; smtp.start();
//   FtpTestServer ftp; ftp.start();
//   const SampleAgency agency = MakeSampleAgency(TestEnv::makeTempDir(), {smtp.port(), &ftp});
//   // InitializeUnits() / the program's start-up now open it.
//
// It becomes the data location in use: the user's settings name it, the
// e-mail options point at the SMTP server and the publish location at the FTP
// server (when given). Made in a second or two.

#include <QList>
#include <QString>

class TestFtpServer;

struct SampleAgencyServers {
    int smtpPort = 0;                 // above 0: e-mail is sent by SMTP to 127.0.0.1 on this port
    const TestFtpServer* ftp = nullptr;   // the publish location, remote folder "site"
};

struct SampleAgency {
    QString location;                 // the data location, ending in "/"
    QString agencyName;
    QList<int> branchIDs;             // the main branch first
    QList<int> agentIDs;              // rows of Agents, in the order of branchIDs (each agent at that branch)
    QList<int> propertyIDs;           // 60
    QList<int> notPromotedIDs;        // properties left off the web site
    QList<int> closedIDs;             // sold or let: AgentID names the agent contact who closed the deal
    int selectionID = 0;              // the current selection
    QList<int> selectedIDs;           // its two properties
    QList<int> contactIDs;            // 40, the enquiries' two new customers included
    QList<int> ownerIDs, customerIDs, legalRepresentativeIDs;
    QList<int> agentContactIDs;       // the agents' contacts, as agentIDs; a property's NegotiatorID is its branch's
    QList<int> companyIDs;            // 6
    QList<int> enquiryIDs;            // 10
    int photographCount = 0;          // Images rows with a file
    QString ownFeature, ownLocation, ownPropertyType;   // lookup values the office added
};

// Makes the agency in folder (created when missing) and makes it the data
// location in use. Loads the general options first; the data modules it uses
// are gone again when it returns. Raises on failure.
SampleAgency MakeSampleAgency(const QString& folder, const SampleAgencyServers& servers = {});
