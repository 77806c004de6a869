/*
 * Fills a new property database with numbered companies and contacts in one transaction, every
 * value following from the loop index, so equal arguments give equal rows. The three text helpers
 * also serve the contact import benchmarks, so a name computed there matches the one stored here
 * for the same number.
 */
#pragma once
// A data location with many contacts for the benchmarks: contact i is
// First<i> Last<i % 9973> of Town <i % 211>, every third a vendor, every
// second a customer; with companies, each works for one of them.

#include "BenchPropertyData.h"

inline QString benchContactFirst(int i) { return QStringLiteral("First%1").arg(i); }
// Contacts 1 and 9974 are both Last1, but first names do not wrap, so first and last name together
// stay unique.
inline QString benchContactLast(int i) { return QStringLiteral("Last%1").arg(i % 9973); }
inline QString benchContactCity(int i) { return QStringLiteral("Town %1").arg(i % 211); }

inline void makeBenchContacts(const QString& file, int count, int companies = 0)
{
    CreatePropertyDatabase(file, benchDefinitionsFolder());
    DbConnection db(file);
    Transaction t(db);
    for (int i = 1; i <= companies; ++i)
        db.exec(QStringLiteral("INSERT INTO Companies (CompanyID, CompanyName, CompanyPhone) VALUES (:ID, :N, :P)"),
                {{QStringLiteral("ID"), i}, {QStringLiteral("N"), QStringLiteral("Company %1").arg(i)},
                 {QStringLiteral("P"), QStringLiteral("555 %1").arg(i)}});
    // With 10 companies, contact 9 gets CompanyID 10 and contact 10 gets 1. The test for companies
    // > 0 also keeps i % 0 from being evaluated.
    for (int i = 1; i <= count; ++i)
        db.exec(QStringLiteral("INSERT INTO Contacts (ContactID, FirstName, LastName, Name, HomeCity, HomePhone, HomeEmail, CompanyID, "
                               "IsVendor, IsCustomer, IsSolicitor, IsSupplier, IsDeveloper, IsAgent) VALUES (:ID, :F, :L, :N, :C, "
                               ":P, :E, :Co, :V, :Cu, 0, 0, 0, 0)"),
                {{QStringLiteral("ID"), i}, {QStringLiteral("F"), benchContactFirst(i)}, {QStringLiteral("L"), benchContactLast(i)},
                 {QStringLiteral("N"), benchContactLast(i) + QStringLiteral(", ") + benchContactFirst(i)},
                 {QStringLiteral("C"), benchContactCity(i)}, {QStringLiteral("P"), QStringLiteral("01 %1").arg(i)},
                 {QStringLiteral("E"), QStringLiteral("c%1@example.com").arg(i)},
                 {QStringLiteral("Co"), companies > 0 ? QVariant(1 + i % companies) : QVariant()},
                 {QStringLiteral("V"), int(i % 3 == 0)}, {QStringLiteral("Cu"), int(i % 2 == 0)}});
    // The IDs were given explicitly, so the counter is set to the highest; the sqlite3 script of
    // bench_contacts numbers its inserts from count + 1.
    db.exec(QStringLiteral("UPDATE ContactKey SET LastKey = :K"), {{QStringLiteral("K"), count}});
    t.commit();
}
