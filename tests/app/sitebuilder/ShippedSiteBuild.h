#pragma once
// A site build of the shipped design and categories over a data location's
// properties and photographs, set up alike in the tests' process (which
// carries the picture code) and in test_site_builder (which does not).

#include "DbConnection.h"
#include "DtaModWebCategories.h"
#include "HTMLTemplates.h"
#include "WebDesign.h"
#include "WebSiteGenerator.h"

#include <QString>
#include <memory>

struct ShippedSiteBuild {
    TDataModWebCategories categoriesModule;
    WebDesign design;
    std::unique_ptr<DbConnection> db;
    std::unique_ptr<TWebSiteGenerator> generator;

    // location ends in "/"; logo, when given, is laid on the pictures and is the agency logo too.
    ShippedSiteBuild(const QString& systemDir, const QString& location, const QString& output, const QString& logo)
    {
        SetWebPublishingSystemFolder(systemDir + QStringLiteral("/System/Web Publishing"));
        SetWebDesignPaths(design, output + QStringLiteral(".design"));
        design.Options.WebDesignFileVersion = 700;   // the shipped templates are current
        design.Options.WebSearchAdd = false;
        design.Options.WebAddLinkToVornWebsite = false;
        design.Options.GenerateFullSizeImages = true;
        design.Options.WebImagesAddLogo = !logo.isEmpty();
        design.Options.WebImagesLogoFileName = logo;
        for (int i = 0; i < WebNavigationCount; ++i)
            design.navigation(static_cast<TWebNavigationIndex>(i)).selected = false;
        LoadTemplates(design);
        db = std::make_unique<DbConnection>(location + QStringLiteral("Data/properties.sqlite"), DbConnection::Mode::ReadOnly);
        generator = std::make_unique<TWebSiteGenerator>(design, *db, output);
        generator->LoadDesignTemplates = false;
        generator->CategoriesFileName = systemDir + QStringLiteral("/Web/Categories/Multi Level - For Sale To Rent.vca");
        generator->PropertyImagesFolder = location + QStringLiteral("Data/Property Images/");
        generator->NoImageFile.clear();
        generator->NoImageThumbnailFile.clear();
        generator->AgencyLogoFile = logo;
    }
};
