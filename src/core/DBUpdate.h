#pragma once
// The schema upgrade: every table older than this program is brought to its
// current form, one version step at a time. Each step runs under BEGIN
// IMMEDIATE, re-reads the table's version inside, and commits its changes
// together with the new version, so two copies opening at once never run a
// step twice and a failed step leaves its table at the old version.

#include <QString>
#include <functional>

class DbConnection;
class TDataMod;

// What the upgrade needs from the rest of the program.
struct DatabaseUpgradeHooks {
    // The label a user gave a custom field in older versions (per-user value
    // of "GUI", e.g. "CustomLabel1"); empty when none.
    std::function<QString(const QString& valueName)> oldCustomLabel;
    // Moves the agency's old e-mail addresses into the per-user options.
    std::function<void(const QString& fromAddress, const QString& bccAddress)> emailHandOver;
    // The salutation of a contact (title, first, middle, last, partner first name).
    std::function<QString(const QString&, const QString&, const QString&, const QString&, const QString&)> composeDearName;
    QString systemImagesFolder;                      // holds "Agency/" with logos of older versions
    QString agencyLogoTempName = QStringLiteral("VornAgencyLogo");
};
DatabaseUpgradeHooks& databaseUpgradeHooks();

// Runs all steps; the first failure shows "Cannot update database." with the
// exception and ends the upgrade (the database stays usable). False then.
bool UpdateDatabase(DbConnection& db);
bool UpdateDatabase(TDataMod& dataMod);

// "version.ini" of a print templates folder: the program version that last
// installed the shipped templates there (0.0.0.0 when missing).
struct TFileVersion;
TFileVersion ReadVersionIni(const QString& folder);
void WriteVersionIni(const QString& folder);
// Installs the shipped templates into folder when it was stamped by an older
// program, then stamps it.
void CheckTemplatesFolderVersion(TDataMod& dataMod, const QString& folder);

// Sets DearName of every contact; a failure leaves all salutations as they were.
void RecomputeDearNames(DbConnection& db);
