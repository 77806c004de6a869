#pragma once
// The page templates and SQL files of a web design, held in memory.

#include <QString>
#include <array>

class WebDesign;

// Template files, in loading order.
enum TWebTemplateIndex {
    CategoryTemplate,
    PropertyTemplate,
    CategorySubcategory,
    CategoryProperty,
    CategoryPropertyTableBegin,
    CategoryPropertyTableEnd,
    CategoryPropertyRowBegin,
    CategoryPropertyRowEnd,
    CategoryPropertyCellBegin,
    CategoryPropertyCellEnd,
    CategoryPropertyHeader,
    CategoryPropertyHeaderCellBegin,
    CategoryPropertyHeaderCellEnd,
    CategoryPropertyHeaderRowBegin,
    CategoryPropertyHeaderRowEnd,
    CategoryNoProperties,
    PropertyRoom,
    PropertyImage,
    PropertyImageTableBegin,
    PropertyImageTableEnd,
    PropertyImageRowBegin,
    PropertyImageRowEnd,
    PropertyImageCellBegin,
    PropertyImageCellEnd,
    PropertyFeature,
    PropertyInclusion,
    PropertyService,
    SearchForm,
    WebTemplateCount
};

// SQL files, in loading order.
enum TWebQueryIndex {
    AgencySQL,
    BranchSQL,
    FeaturesSQL,
    ImagesSQL,
    InclusionsSQL,
    MainBranchSQL,
    PropertiesSQL,
    RoomsSQL,
    ServicesSQL,
    WebQueryCount
};

// The default file name of each template and SQL file.
QString WebTemplateFileName(TWebTemplateIndex index);
QString WebQueryFileName(TWebQueryIndex index);

struct TWebTemplates {
    std::array<QString, WebTemplateCount> Templates;
    std::array<QString, WebQueryCount> Queries;
    // Where each template was read from (empty until loaded).
    std::array<QString, WebTemplateCount> TemplatePaths;

    // Working texts a build prepares once.
    QString PreparedCategoryTemplate;
    QString PreparedPropertyTemplate;
    QString PreparedPropertiesTableBegin;
    QString PreparedPropertyCellBegin;
    QString PreparedHeaderCellBegin;
    QString PreparedImagesTableBegin;
    bool NamedEntitiesOutput = false;

    QString& operator[](TWebTemplateIndex i) { return Templates[static_cast<size_t>(i)]; }
    const QString& operator[](TWebTemplateIndex i) const { return Templates[static_cast<size_t>(i)]; }
    QString& operator[](TWebQueryIndex i) { return Queries[static_cast<size_t>(i)]; }
    const QString& operator[](TWebQueryIndex i) const { return Queries[static_cast<size_t>(i)]; }
};

// Fills design.Templates from the design's HTML code folder, falling back on
// the installed defaults, then upgrades templates of older designs.
void LoadTemplates(WebDesign& design);
// Brings an older design's templates up to date, saves them and stores the
// new version in the design's options file; texts already upgraded stay as
// they are.
void UpgradeTemplates(WebDesign& design);

// The installation's "Web Publishing" folder (templates, queries, search
// scripts, the new design and categories files).
QString WebPublishingSystemFolder();
void SetWebPublishingSystemFolder(const QString& folder);
