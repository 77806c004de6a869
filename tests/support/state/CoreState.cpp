// The application-wide values of src/core (options, paths, run-time values)
// and its hooks: each test case starts from what the process had before it.
#include "DBCheckAndRepair.h"
#include "DBUpdate.h"
#include "DataLocation.h"
#include "DtaMod.h"
#include "Globals.h"
#include "TestIsolation.h"

namespace {
// The object exists for its constructor, which hands the lambda to TestIsolation while static
// objects are being set up, before main runs the tests. No other code refers to it by name, so the
// file has to be linked as an object: from a static library the linker could leave it out without
// a message, and the values below would then carry over from one case to the next.
const TestIsolation::Registration coreGlobals([] {
    // The list is kept by hand, so a new global that tests change has to be added here or its
    // value leaks into later cases. The tests lean on this: MainWindowFixture::SetUp sets
    // DataLoadedFilterID to 0 and its TearDown does not put it back, and the publisher test in
    // AgencySiteTest.cpp leaves WebPublishDesignFile, WebPublishOutputFolder and
    // PropertyImagesFolderPath pointing into its own site.
    return TestIsolation::snapshot(
        UserAppDataFolder, InstallAppDataFolder, CommonAppDataFolder, VornDataType, VornDataPath, DBBackupFolder,
        WebPublishDesignFile, WebPublishCategoriesFile, WebPublishOutputPathDelim, WebPublishOutputFolder,
        QuickViewDesignFile, WebViewPropertyTemplate, WebViewGalleryTemplate, WebPublishTemplatesPath,
        WebPublishIndexFile, WebPublishPropertyTemplate, EnableOldWebPublishing, FormMainMaximized, FormMainLeft,
        FormMainTop, FormMainWidth, FormMainHeight, FormSelectionsStayOnTop, FormSelectionsLeft, FormSelectionsTop,
        FormSelectionsWidth, FormSelectionsHeight, FormEventsLeft, FormEventsTop, FormContactsLeft, FormContactsTop,
        FormContactsWidth, FormContactsHeight, FormCompaniesLeft, FormCompaniesTop, FormCompaniesWidth,
        FormCompaniesHeight, FormEnquiriesLeft, FormEnquiriesTop, FormEnquiriesWidth, FormEnquiriesHeight,
        TitelPanelVisible, SearchPanelVisible, SearchPanelWidth, DataLoadedFilterID, DefaultHTMLEditor,
        WebDesignHTMLCodeShowAdvancedTags, SaveAsPDFDefaultQuality, EmailPDFDefaultQuality, DBImageResize,
        MaxDBImageWidth, MaxDBImageHeight, AskImageResizeWidth, AskImageResizeHeight, DBImageJPEGQuality,
        ConfirmAddingToHotlist, ConfirmSelectProperty, DefaultMinPrice, DefaultMaxPrice, DefaultMinBedrooms,
        DefaultMaxBedrooms, StatusListNotEmphasized, ResizeWebImages, AddAgencyLogoToWebImages,
        UseWatermarkWebImages, MaxWebImageWidth, MaxWebImageHeight, WebImageJPEGQuality, WebImageLogoPosition,
        WebImageLogoFileName, CurrentSelectionID, UnitAreaSmallDefaultID, UnitAreaDefaultID, EmailSendMethod,
        SMTPFromName, SMTPFromAddress, SMTPBccAddress, SMTPRequiresAuthentication, SMTPServer, SMTPAccount,
        SMTPPassword, QuickDataLoadMode, CurrentSelectionName, ContactNameOrder, DearNameStyle, DataLoadedType,
        TotalPropertyCount, DebugMode, AreaUnitNames, AreaUnitToSI, SmallAreaUnitNames, SmallAreaUnitToSI,
        PropertiesGridSortChanging, PropertiesRecordSortChanging, TempFolder, TempFolderPath, DataFolder,
        PropertyImagesFolder, PropertyImagesFolderPath, ContactImagesFolder, ContactImagesFolderPath,
        ApplicationDataFolder, PrintTemplatesFolder, PropertiesPrintTemplatesPath, ContactsPrintTemplatesPath,
        CompaniesPrintTemplatesPath, EnquiriesPrintTemplatesPath, EventsPrintTemplatesPath, ProgramFolder,
        HelpFileName, OriginalPrintTemplatesPath, DatabaseDefinitionsPath, SystemFolder, SystemImagesFolder,
        NoImageFileName, NoImageThumbnailFileName, SystemAgencyImagesFolder, SystemEnquiriesFolder,
        WebPublishingQueriesFolder, WebPublishingTemplatesFolder, WebPublishingSearchFolder,
        WebPublishingSlimboxFolder, WebPublishingNewDesignFile, WebPublishingNewCategoriesFile, GridsFolder,
        SystemPrintTemplatesPath, WebTemplatesPath, WebButtonsFolder, WebButtonsFolderPath, WebDesignsFolder,
        WebDesignsFolderPath, WebCategoriesFolder, WebCategoriesFolderPath, WebServerIniFileName,
        QuickViewOutputFolder, WebDesignWorkFolder);
});

// A data module installs the location services on itself; a case's hooks may
// point at its own locals.
const TestIsolation::Registration coreHooks([] {
    // These are reached through accessor functions, called inside the lambda and not while static
    // objects are still being constructed. A hook left behind would be called after the locals it
    // points at are gone.
    return TestIsolation::snapshot(dataLocationServices(), checkAndRepairHooks(), databaseUpgradeHooks(),
                                   TDataMod::templateHeaderHooks());
});
} // namespace
