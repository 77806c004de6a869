/*
 * Defines the shared variables that Globals.h declares, with the values they hold until other code
 * assigns them. They are read and written directly, so no function here checks a value or keeps
 * related ones in step. InitializeGlobals resets only the two sort flags and the status
 * containers, and FinalizeGlobals empties the status and area-unit containers; every other
 * variable keeps what was last assigned.
 */
#include "Globals.h"

QString UserAppDataFolder;
QString InstallAppDataFolder;
QString CommonAppDataFolder;

std::uint8_t VornDataType = 0;
QString VornDataPath;
QString DBBackupFolder;
QString WebPublishDesignFile;
QString WebPublishCategoriesFile;
// Two forms of one folder, with and without the trailing slash; nothing here derives one from the
// other, so a change must set both.
QString WebPublishOutputPathDelim;
QString WebPublishOutputFolder;
QString QuickViewDesignFile;
QString WebViewPropertyTemplate;
QString WebViewGalleryTemplate;
QString WebPublishTemplatesPath;
QString WebPublishIndexFile;
QString WebPublishPropertyTemplate;
bool EnableOldWebPublishing = false;

bool FormMainMaximized = false;
int FormMainLeft = 0, FormMainTop = 0, FormMainWidth = 0, FormMainHeight = 0;
bool FormSelectionsStayOnTop = false;
int FormSelectionsLeft = 0, FormSelectionsTop = 0, FormSelectionsWidth = 0, FormSelectionsHeight = 0;
int FormEventsLeft = 0, FormEventsTop = 0;
int FormContactsLeft = 0, FormContactsTop = 0, FormContactsWidth = 0, FormContactsHeight = 0;
int FormCompaniesLeft = 0, FormCompaniesTop = 0, FormCompaniesWidth = 0, FormCompaniesHeight = 0;
int FormEnquiriesLeft = 0, FormEnquiriesTop = 0, FormEnquiriesWidth = 0, FormEnquiriesHeight = 0;
bool TitelPanelVisible = true;
bool SearchPanelVisible = true;
int SearchPanelWidth = 0;

int DataLoadedFilterID = 0;
QString DefaultHTMLEditor;
bool WebDesignHTMLCodeShowAdvancedTags = false;
std::uint8_t SaveAsPDFDefaultQuality = 2;
std::uint8_t EmailPDFDefaultQuality = 1;
// By the numbering in Globals.h, 1 resizes to the maximum without asking, so the limits of 1000 by
// 1000 below apply from the start.
std::uint8_t DBImageResize = 1;
int MaxDBImageWidth = 1000, MaxDBImageHeight = 1000;
int AskImageResizeWidth = 1000, AskImageResizeHeight = 1000;
int DBImageJPEGQuality = 90;
bool ConfirmAddingToHotlist = true;
bool ConfirmSelectProperty = true;
int DefaultMinPrice = 50000, DefaultMaxPrice = 200000;
int DefaultMinBedrooms = 2, DefaultMaxBedrooms = 4;
QStringList StatusListNotEmphasized;
// May hold fewer entries than StatusListNotEmphasized, since an ID is kept only where it is known.
QHash<QString, qint64> StatusIDsNotEmphasized;
bool ResizeWebImages = true;
bool AddAgencyLogoToWebImages = false, UseWatermarkWebImages = false;
int MaxWebImageWidth = 300, MaxWebImageHeight = 300;
int WebImageJPEGQuality = 90;
std::uint8_t WebImageLogoPosition = 4;
QString WebImageLogoFileName;
// Starts at -1, unlike the other IDs here, which start at 0.
int CurrentSelectionID = -1;
int UnitAreaSmallDefaultID = 0, UnitAreaDefaultID = 0;

// 0 selects the desktop mail program, so the empty SMTP values below do not matter until this
// becomes 1.
std::uint8_t EmailSendMethod = 0;
QString SMTPFromName, SMTPFromAddress, SMTPBccAddress;
bool SMTPRequiresAuthentication = false;
QString SMTPServer, SMTPAccount;
QString SMTPPassword;

bool QuickDataLoadMode = false;
QString CurrentSelectionName;
int ContactNameOrder = 2;
int DearNameStyle = 2;
int DataLoadedType = 0;
int TotalPropertyCount = 0;
bool DebugMode = false;
QStringList AreaUnitNames;
TDynamicDoubleArray AreaUnitToSI;
QStringList SmallAreaUnitNames;
TDynamicDoubleArray SmallAreaUnitToSI;
bool PropertiesGridSortChanging = false;
bool PropertiesRecordSortChanging = false;

QString TempFolder;
QString TempFolderPath;

// A const at namespace scope is private to its file by default; the extern declaration in
// Globals.h gives this one external linkage, so that include must stay.
const QString PrintTemplatesFolderName = QStringLiteral("Print Templates");
QString DataFolder;
QString PropertyImagesFolder, PropertyImagesFolderPath;
QString ContactImagesFolder, ContactImagesFolderPath;
QString ApplicationDataFolder;
QString PrintTemplatesFolder;
QString PropertiesPrintTemplatesPath, ContactsPrintTemplatesPath, CompaniesPrintTemplatesPath,
    EnquiriesPrintTemplatesPath, EventsPrintTemplatesPath;

QString ProgramFolder;
QString HelpFileName;
QString OriginalPrintTemplatesPath;
QString DatabaseDefinitionsPath;
QString SystemFolder;
QString SystemImagesFolder;
QString NoImageFileName;
QString NoImageThumbnailFileName;
QString SystemAgencyImagesFolder;
QString SystemEnquiriesFolder;
QString WebPublishingQueriesFolder, WebPublishingTemplatesFolder, WebPublishingSearchFolder,
    WebPublishingSlimboxFolder;
QString WebPublishingNewDesignFile, WebPublishingNewCategoriesFile;
QString GridsFolder;
QString SystemPrintTemplatesPath;
QString WebTemplatesPath;
QString WebButtonsFolder, WebButtonsFolderPath;
QString WebDesignsFolder, WebDesignsFolderPath;
QString WebCategoriesFolder, WebCategoriesFolderPath;

QString WebServerIniFileName;
QString QuickViewOutputFolder;
QString WebDesignWorkFolder;
const QString AgencyLogoTempName = QStringLiteral("VornAgencyLogo");
const QString WebImagesFolderName = QStringLiteral("vorn_images");

const QString ProductName = QStringLiteral("Vorn Property Ruror");
const QString ApplicationTitle = QStringLiteral("Vorn Property Ruror 6.0.3");

// Clearing both status containers together keeps an ID from outliving its name.
void InitializeGlobals()
{
    PropertiesGridSortChanging = false;
    PropertiesRecordSortChanging = false;
    StatusListNotEmphasized.clear();
    StatusIDsNotEmphasized.clear();
}

// Strings and scalars are left alone, so paths and options can still be read after this call.
void FinalizeGlobals()
{
    StatusListNotEmphasized.clear();
    StatusIDsNotEmphasized.clear();
    AreaUnitNames.clear();
    AreaUnitToSI.clear();
    SmallAreaUnitNames.clear();
    SmallAreaUnitToSI.clear();
}
