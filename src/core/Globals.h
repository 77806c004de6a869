#pragma once
// Application-wide state: the general options (one variable per settings value,
// named like the value), the folder and file paths derived from them, and the
// run-time values several subsystems share. Folder paths use "/"; a name ending
// in "Path" (or documented so) carries a trailing "/".

#include "Email.h"

#include <QList>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>

// Lists of property, event, contact and enquiry IDs passed between windows and data modules.
using TDynamicIntegerArray = QList<std::int32_t>;
// Area-unit conversion factors and the like.
using TDynamicDoubleArray = QList<double>;

// ---- Application-data folders (each with a trailing "/") ----
extern QString UserAppDataFolder;
extern QString InstallAppDataFolder;
extern QString CommonAppDataFolder;

// ---- Options, group "Folders" ----
extern std::uint8_t VornDataType;        // 0 local default location, 1 a chosen (shared) folder
extern QString VornDataPath;             // data location root, trailing "/"
extern QString DBBackupFolder;
extern QString WebPublishDesignFile;
extern QString WebPublishCategoriesFile;
extern QString WebPublishOutputPathDelim;   // output folder of the generated site, trailing "/"
extern QString WebPublishOutputFolder;      // the same without the trailing "/"
extern QString QuickViewDesignFile;
extern QString WebViewPropertyTemplate;
extern QString WebViewGalleryTemplate;
extern QString WebPublishTemplatesPath;
extern QString WebPublishIndexFile;
extern QString WebPublishPropertyTemplate;
extern bool EnableOldWebPublishing;

// ---- Options, group "Forms" ----
extern bool FormMainMaximized;
extern int FormMainLeft, FormMainTop, FormMainWidth, FormMainHeight;
extern bool FormSelectionsStayOnTop;
extern int FormSelectionsLeft, FormSelectionsTop, FormSelectionsWidth, FormSelectionsHeight;
extern int FormEventsLeft, FormEventsTop;
extern int FormContactsLeft, FormContactsTop, FormContactsWidth, FormContactsHeight;
extern int FormCompaniesLeft, FormCompaniesTop, FormCompaniesWidth, FormCompaniesHeight;
extern int FormEnquiriesLeft, FormEnquiriesTop, FormEnquiriesWidth, FormEnquiriesHeight;
extern bool TitelPanelVisible;
extern bool SearchPanelVisible;
extern int SearchPanelWidth;

// ---- Options, group "GUI" ----
extern int DataLoadedFilterID;
extern QString DefaultHTMLEditor;
extern bool WebDesignHTMLCodeShowAdvancedTags;
extern std::uint8_t SaveAsPDFDefaultQuality;
extern std::uint8_t EmailPDFDefaultQuality;
extern std::uint8_t DBImageResize;       // 0 never, 1 always to the maximum, 2 ask when larger
extern int MaxDBImageWidth, MaxDBImageHeight;
extern int AskImageResizeWidth, AskImageResizeHeight;
extern int DBImageJPEGQuality;
extern bool ConfirmAddingToHotlist;
extern bool ConfirmSelectProperty;
extern int DefaultMinPrice, DefaultMaxPrice;
extern int DefaultMinBedrooms, DefaultMaxBedrooms;
extern QStringList StatusListNotEmphasized;   // statuses the record view does not emphasise
// The IDs of the statuses StatusListNotEmphasized names, where known: a
// status another copy renames keeps its setting (FollowStatusRenames).
extern QHash<QString, qint64> StatusIDsNotEmphasized;
extern bool ResizeWebImages;
extern bool AddAgencyLogoToWebImages, UseWatermarkWebImages;
extern int MaxWebImageWidth, MaxWebImageHeight;
extern int WebImageJPEGQuality;
extern std::uint8_t WebImageLogoPosition;
extern QString WebImageLogoFileName;
extern int CurrentSelectionID;
extern int UnitAreaSmallDefaultID, UnitAreaDefaultID;

// ---- Options, group "Email" ----
extern std::uint8_t EmailSendMethod;     // 0 the desktop mail program, 1 SMTP
extern QString SMTPFromName, SMTPFromAddress, SMTPBccAddress;
extern bool SMTPRequiresAuthentication;
extern QString SMTPServer, SMTPAccount;
extern QString SMTPPassword;             // plain in memory only; enciphered on disk
// MailHandOffCommand (Email.h) is saved in this group too.

// ---- Run-time values (not saved) ----
extern bool QuickDataLoadMode;
extern QString CurrentSelectionName;
extern int ContactNameOrder;             // composition styles of contact names
extern int DearNameStyle;
extern int DataLoadedType;               // 0 all, 1 search results, 2 a saved search filter
extern int TotalPropertyCount;
extern bool DebugMode;
extern QStringList AreaUnitNames;
extern TDynamicDoubleArray AreaUnitToSI;
extern QStringList SmallAreaUnitNames;
extern TDynamicDoubleArray SmallAreaUnitToSI;
// Flags of the property views' sort controls, cleared at start-up.
extern bool PropertiesGridSortChanging;
extern bool PropertiesRecordSortChanging;

// ---- Program temporary folder (per user, private) ----
extern QString TempFolder;       // without trailing "/"
extern QString TempFolderPath;   // with trailing "/"

// ---- Data location paths (derived by SetDataPaths) ----
extern const QString PrintTemplatesFolderName;   // "Print Templates"
extern QString DataFolder;
extern QString PropertyImagesFolder, PropertyImagesFolderPath;
extern QString ContactImagesFolder, ContactImagesFolderPath;
extern QString ApplicationDataFolder;
extern QString PrintTemplatesFolder;             // trailing "/"
extern QString PropertiesPrintTemplatesPath, ContactsPrintTemplatesPath, CompaniesPrintTemplatesPath,
    EnquiriesPrintTemplatesPath, EventsPrintTemplatesPath;

// ---- Program (installation) folder paths ----
extern QString ProgramFolder;                    // trailing "/"
extern QString HelpFileName;
extern QString OriginalPrintTemplatesPath;
extern QString DatabaseDefinitionsPath;
extern QString SystemFolder;
extern QString SystemImagesFolder;
extern QString NoImageFileName;
extern QString NoImageThumbnailFileName;
extern QString SystemAgencyImagesFolder;
extern QString SystemEnquiriesFolder;
extern QString WebPublishingQueriesFolder, WebPublishingTemplatesFolder, WebPublishingSearchFolder,
    WebPublishingSlimboxFolder;
extern QString WebPublishingNewDesignFile, WebPublishingNewCategoriesFile;
extern QString GridsFolder;
extern QString SystemPrintTemplatesPath;
extern QString WebTemplatesPath;
extern QString WebButtonsFolder, WebButtonsFolderPath;
extern QString WebDesignsFolder, WebDesignsFolderPath;
extern QString WebCategoriesFolder, WebCategoriesFolderPath;

// ---- Other paths set with the defaults ----
extern QString WebServerIniFileName;
extern QString QuickViewOutputFolder;            // trailing "/"
extern QString WebDesignWorkFolder;
extern const QString AgencyLogoTempName;         // "VornAgencyLogo"
extern const QString WebImagesFolderName;        // "vorn_images"

// The program's product name, title and version.
extern const QString ProductName;                // "Vorn Property Ruror"
extern const QString ApplicationTitle;           // "Vorn Property Ruror 6.0.3"

// Start-up and end of the unit: clears the sort flags and empties the lists;
// the end also releases every string and list held here.
void InitializeGlobals();
void FinalizeGlobals();
