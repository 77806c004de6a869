/*
 * Gives each enquiry test its own data location, a connected main data module and the property,
 * contact and enquiry modules attached to it. SetUp first resets the global settings, then
 * connects, then attaches, and a failed connection stops the test before its body runs. The
 * helpers write rows directly with SQL and read them back the same way, so a test's starting data
 * does not depend on the code it checks.
 */
#pragma once
// A real data location with the data modules that enquiries work with.

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "DtaModuleEnquiries.h"
#include "Globals.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>

struct EnquiryFixture : ::testing::Test {
    // Members are destroyed in reverse order: the enquiry module goes first, then the modules it
    // was attached to, then the data location, with the prompts last. Keep this order when adding
    // members.
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    TDataModProperties props;
    TDataModuleContacts contacts;
    TDataModuleEnquiries enq;

    void SetUp() override
    {
        // These are globals and keep their values from one test to the next in the same process.
        // Some tests change them, for example the display mode through openList().
        DataLoadedFilterID = 0;
        DataLoadedType = 0;
        QuickDataLoadMode = false;
        ConfirmAddingToHotlist = true;
        DebugMode = false;
        EnquiriesDisplayMode = 0;
        // filePath() gives no slash at the end, so one is added to make this a folder prefix.
        SystemEnquiriesFolder = QDir(TestEnv::systemDir()).filePath(QStringLiteral("System/Enquiries")) + QLatin1Char('/');
        dm.DataModuleCreate(loc.path());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // unconnected module.
        ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
        props.attachDataMod(&dm);
        contacts.attachDataMod(&dm);
        enq.attachDataMod(&dm);
        enq.attachProperties(&props);
    }

    // Tests fill this by position, as in {7, 100000}, so a new field belongs at the end. A field
    // left as an empty QVariant is stored as NULL.
    struct Property {
        int id;
        QVariant price{};
        QVariant beds{};
        QVariant floorSI{};
        QVariant plotSI{};
        QVariant market{};
        QVariant location{};
        // Promoted unless stated otherwise, so the promotion warning appears only in tests that
        // ask for it.
        int promote = 1;
        QVariant status{};
    };
    void addProperty(const Property& p)
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Properties (PropertyID, Price, NumBedrooms, FloorAreaSIValue, PlotAreaSIValue, "
                                  "MarketID, LocationID, Promote, PropertyStatusID) VALUES (:ID, :Price, :Beds, :Floor, :Plot, "
                                  ":Market, :Location, :Promote, :Status)"),
                   {{QStringLiteral("ID"), p.id},
                    {QStringLiteral("Price"), p.price},
                    {QStringLiteral("Beds"), p.beds},
                    {QStringLiteral("Floor"), p.floorSI},
                    {QStringLiteral("Plot"), p.plotSI},
                    {QStringLiteral("Market"), p.market},
                    {QStringLiteral("Location"), p.location},
                    {QStringLiteral("Promote"), p.promote},
                    {QStringLiteral("Status"), p.status}});
    }
    void addContact(int id, const QString& first, const QString& last, const QString& email = {})
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, LastName, Name, HomeEmail) "
                                  "VALUES (:ID, :F, :L, :N, :E)"),
                   {{QStringLiteral("ID"), id},
                    {QStringLiteral("F"), first},
                    {QStringLiteral("L"), last},
                    {QStringLiteral("N"), first + QLatin1Char(' ') + last},
                    {QStringLiteral("E"), email}});
    }
    // An enquiry with the given columns set (all criteria off otherwise).
    void addEnquiry(int id, int customerID = 0, const SqlParams& columns = {}, const QString& date = QStringLiteral("2026-01-01"))
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO Enquiries (EnquiryID, CustomerID, EnquiryDate, MatchMinPrice, MatchMaxPrice, "
                                  "MatchMarkets, MatchLocations) VALUES (:ID, :C, :D, 0, 0, 0, 0)"),
                   {{QStringLiteral("ID"), id},
                    {QStringLiteral("C"), customerID > 0 ? QVariant(customerID) : QVariant()},
                    {QStringLiteral("D"), date}});
        // A column name cannot be a bound parameter, so it is put into the text, while its value
        // is bound. One update runs per column.
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            dm.ExecSQL(QStringLiteral("UPDATE Enquiries SET %1 = :V WHERE EnquiryID = :ID").arg(it.key()),
                       {{QStringLiteral("V"), it.value()}, {QStringLiteral("ID"), id}});
    }
    // Takes a QVariant so that a test can also store a row whose property is NULL.
    void hotlist(int enquiryID, const QVariant& propertyID)
    {
        dm.ExecSQL(QStringLiteral("INSERT INTO EnquiryProperties (EnquiryID, PropertyID) VALUES (:E, :P)"),
                   {{QStringLiteral("E"), enquiryID}, {QStringLiteral("P"), propertyID}});
    }
    // Sorted by property ID and without NULL rows, so results compare the same whatever the
    // insertion order. Use count() to see the NULL rows too.
    QList<int> hotlistOf(int enquiryID)
    {
        QList<int> ids;
        for (const QVariantList& row : dm.DatabaseProperties()
                                           .select(QStringLiteral("SELECT PropertyID FROM EnquiryProperties WHERE EnquiryID = :E "
                                                                  "AND PropertyID IS NOT NULL ORDER BY PropertyID"),
                                                   {{QStringLiteral("E"), enquiryID}})
                                           .rows)
            ids << row.value(0).toInt();
        return ids;
    }
    // Works for any query that returns one whole number, so tests also use it to read a single
    // stored value such as LastKey.
    qint64 count(const QString& sql, const SqlParams& p = {}) { return dm.GetSQLIntegerValue(sql, p); }
    void openList(quint8 mode = 0)
    {
        // OpenEnquiryList() takes no argument and goes by this global, so it has to be set first.
        EnquiriesDisplayMode = mode;
        enq.OpenEnquiryList();
    }
    // A failed ASSERT leaves only this helper. The test that called it carries on, with the
    // failure recorded.
    void selectEnquiry(int id) { ASSERT_TRUE(enq.QuerySelectEnquiries->locate(QStringLiteral("EnquiryID"), id)); }
    QList<int> listedIDs() { return enq.GetDisplayedEnquiryIDs(); }
};
