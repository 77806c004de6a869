#pragma once
// The backup archive (".vbk"): a zip of the chosen parts of the data location.
// The database goes in as a consistent snapshot ("Data/properties.sqlite");
// pictures, templates and the three single files are zipped from where they
// lie. The archive is written under a temporary name and renamed into place
// only when complete.

#include <QDate>
#include <QString>
#include <functional>

class TDataMod;

// The content set: the components of the wizard's list, in its order.
enum BackupComponent : int {
    BackupDatabase = 1,
    BackupImages = 2,
    BackupPrintTemplates = 4,
    BackupWebDesign = 8,
    BackupWebCategories = 16,
    BackupQuickViewDesign = 32,
    BackupAll = 63,
};

// Fixed names inside the archive.
inline constexpr const char* BackupDatabaseEntry = "Data/properties.sqlite";
inline constexpr const char* BackupWebDesignEntry = "webdesign.vwd";
inline constexpr const char* BackupWebCategoriesEntry = "categories.vca";
inline constexpr const char* BackupQuickViewDesignEntry = "quickviewdesign.vwd";

// folder (a trailing "/" added when missing) + "Vorn Backup " + "5 March 2008" + ".vbk".
QString DefaultBackupFileName(const QString& folder, const QDate& date);

// A progress window with one bar; see TFormProgress.
struct BackupProgress {
    std::function<void(const QString& title, int position)> update;
    std::function<bool()> cancelled;
    std::function<void()> hide;
};

// What a run did, for the caller and tests.
enum class BackupResult { Done, DoneWithErrors, Cancelled, NotOverwritten };

// Builds the archive of the content set from dm's data location. Asks before
// replacing an existing archive (the old one goes to the trash once the new
// one is complete). Messages go through the prompt service; other failures
// raise, leaving no archive behind.
BackupResult DoBackup(TDataMod& dm, const QString& fileName, int content, const BackupProgress& progress);
