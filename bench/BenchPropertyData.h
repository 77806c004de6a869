/*
 * Builds a property database whose rows follow from loop indexes, and supplies what a benchmark
 * needs to set the program beside the sqlite3 tool. A dataset's statement becomes plain SQL text
 * with its values filled in, which can be saved to a file or piped to sqlite3 and timed. The
 * definitions folder is looked up separately, so other benchmarks can create their own databases
 * from it.
 */
#pragma once
// A data location with many properties for the benchmarks: lookups from the
// shipped definitions, contacts, and per property pictures, rooms, features
// and an event. IDs have gaps so that renumbering has work to do.

#include "BenchSupport.h"
#include "Dataset.h"
#include "DbConnection.h"
#include "PropertyDatabase.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>

// VORN_SYSTEM_DIR names the folder holding Database Definitions. When it is unset or empty, the
// path starts at the current directory, which must then contain system. The result is not checked
// for existence.
inline QString benchDefinitionsFolder()
{
    const QByteArray env = qgetenv("VORN_SYSTEM_DIR");
    if (!env.isEmpty())
        return QDir(QString::fromLocal8Bit(env)).filePath(QStringLiteral("Database Definitions"));
    return QDir::current().filePath(QStringLiteral("system/Database Definitions"));
}

inline void makeBenchProperties(const QString& file, int count)
{
    CreatePropertyDatabase(file, benchDefinitionsFolder());
    DbConnection db(file);
    Transaction t(db);
    // VendorID and NegotiatorID below are taken modulo 2000 and so fall in 1 to 2000; change this
    // bound and those together.
    for (int c = 1; c <= 2000; ++c)
        db.exec(QStringLiteral("INSERT INTO Contacts (ContactID, Name, LastName, HomePhone, HomeEmail) VALUES (:ID, :N, :L, '555 0100', :E)"),
                {{QStringLiteral("ID"), c}, {QStringLiteral("N"), QStringLiteral("Contact %1").arg(c)},
                 {QStringLiteral("L"), QStringLiteral("Name%1").arg(c)}, {QStringLiteral("E"), QStringLiteral("c%1@example.com").arg(c)}});
    const QString description = QStringLiteral("A well kept family home with a large garden, close to the station. ").repeated(4);
    for (int i = 1; i <= count; ++i) {
        // IDs are unique but not ascending: i = 6 gives 24, i = 7 gives 21 and i = 8 gives 25.
        const int id = i * 3 + (i % 7);   // gaps
        // :F is bound once and fills both FloorAreaValue and FloorAreaSIValue, so the two agree in
        // every row. For i = 5 the price is 55000 and the floor area 45.
        db.exec(QStringLiteral("INSERT INTO Properties (PropertyID, Caption, Price, MarketID, PropertyTypeID, PropertyStatusID, "
                               "LocationID, AgeID, TenureID, BranchID, VendorID, NegotiatorID, Street, City, PostCode, "
                               "NumBedrooms, FloorAreaValue, FloorAreaUnitID, FloorAreaSIValue, Description, Promote) VALUES "
                               "(:ID, :Caption, :Price, :M, :T, :S, :L, :A, :Te, 1, :V, :N, :Street, 'Lyme', 'DT7 3QE', :B, "
                               ":F, 1, :F, :D, :P)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("Caption"), QStringLiteral("Property %1").arg(id)},
                 {QStringLiteral("Price"), 50000 + (i % 400) * 1000}, {QStringLiteral("M"), 1 + i % 4},
                 {QStringLiteral("T"), 1 + i % 11}, {QStringLiteral("S"), 1 + i % 5}, {QStringLiteral("L"), 1 + i % 5},
                 {QStringLiteral("A"), 1 + i % 6}, {QStringLiteral("Te"), 1 + i % 3}, {QStringLiteral("V"), 1 + i % 2000},
                 {QStringLiteral("N"), 1 + (i * 7) % 2000}, {QStringLiteral("Street"), QStringLiteral("%1 High Street").arg(i)},
                 {QStringLiteral("B"), 1 + i % 6}, {QStringLiteral("F"), 40.0 + i % 300}, {QStringLiteral("D"), description},
                 {QStringLiteral("P"), i % 2}});
        // SortID counts from 0 while the features are 1 and 2. The image rows only name files,
        // such as Property_4_0.jpg; no picture is written.
        for (int k = 0; k < 2; ++k) {
            db.exec(QStringLiteral("INSERT INTO Images (PropertyID, ImageCaption, ImageFileName, SortID) VALUES (:ID, 'Front', :F, :K)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("F"), QStringLiteral("Property_%1_%2.jpg").arg(id).arg(k)},
                     {QStringLiteral("K"), k}});
            db.exec(QStringLiteral("INSERT INTO Rooms (PropertyID, Dimensions, SortID) VALUES (:ID, '4 x 3', :K)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("K"), k}});
            db.exec(QStringLiteral("INSERT INTO PropertyFeatures (PropertyID, FeatureID) VALUES (:ID, :K)"),
                    {{QStringLiteral("ID"), id}, {QStringLiteral("K"), 1 + k}});
        }
        // Event IDs run without gaps, unlike property IDs: event 6 belongs to property 24.
        db.exec(QStringLiteral("INSERT INTO PropertyEvents (PropertyEventID, PropertyID) VALUES (:E, :ID)"),
                {{QStringLiteral("ID"), id}, {QStringLiteral("E"), i}});
    }
    // The last row inserted need not hold the highest ID, so the maximum is queried: with 7
    // properties the last is 21 but the highest 24.
    db.exec(QStringLiteral("UPDATE PropertyKey SET LastKey = (SELECT MAX(PropertyID) FROM Properties)"));
    t.commit();
}

// Runs sqlite3 on file with the script on its standard input; seconds taken.
inline double runSqlite3(const QString& file, const QByteArray& script, bool toNull)
{
    // The clock starts before the process does, so the result includes sqlite3's own start and
    // exit.
    QElapsedTimer t;
    t.start();
    QProcess p;
    if (toNull)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("sqlite3"), {file});
    p.write(script);
    // sqlite3 reads its input until it ends; without this it would keep waiting for more, and the
    // wait below has no time limit.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const double secs = t.nsecsElapsed() / 1e9;
    // A non-zero exit code ends the whole benchmark, so the caller gets no time for such a run.
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return secs;
}

// What a dataset runs, for sqlite3: its parameters written in as literals.
inline QByteArray benchStatement(const Dataset& q)
{
    QString sql = q.sql().trimmed();
    for (const QString& name : q.paramNames()) {
        // Text is quoted with inner quotes doubled, so O'Neil becomes 'O''Neil'; numbers go in
        // bare.
        const QVariant v = q.param(name);
        QString literal;
        if (v.isNull())
            literal = QStringLiteral("NULL");
        else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray)
            literal = QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        else
            literal = v.toString();
        // The word boundary keeps a parameter named C from also replacing the start of :City.
        sql.replace(QRegularExpression(QLatin1Char(':') + QRegularExpression::escape(name) + QStringLiteral("\\b")), literal);
    }
    // The semicolon ends the statement for sqlite3, so several results can be joined into one
    // script.
    return sql.toUtf8() + ";\n";
}

// Writes bytes to a file; false when it cannot.
inline bool benchWriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    // Opening with WriteOnly empties an existing file, and a write that takes fewer bytes than
    // given counts as a failure.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
