#pragma once
// The quick view build of the main window's quick view pane: one property, or
// the displayed ones as a gallery, rendered from the quick view design into a
// folder. The quick view output folder is kept between builds, so its picture
// manifest lets a property shown before come back without decoding a picture.

#include "WebSiteGenerator.h"

#include <QList>
#include <QString>
#include <functional>

class DbConnection;
class WebDesign;

// Raised by the pane's progress when Cancel was pressed.
QString QuickViewCancelledMessage();   // "Creating Quick View cancelled by user."
// The error for a quick view design file that does not exist.
QString QuickViewDesignMissingMessage(const QString& fileName);

class QuickViewBuilder {
public:
    QList<int> PropertyIDs;
    bool Gallery = false;
    QString OutputFolder;
    // The web design editor's design when it edits the quick view design (its
    // changes saved to its folder first); otherwise the quick view design file
    // is unpacked into a private working folder that is removed afterwards.
    WebDesign* EditedDesign = nullptr;
    QString DesignFile;   // default: QuickViewDesignFile
    WebProgressCallback Progress;
    std::function<void()> Poll;
    // Folder of the property pictures; empty for the data location's.
    QString PropertyImagesFolder;

    // Writes the pages and returns the page to show (the gallery's first
    // page or the property's page); empty when there was nothing to show.
    // Raises QuickViewDesignMissingMessage when the design file is missing.
    QString Build(DbConnection& propertyDb);
    // The same on the program's property database.
    QString Build();

    int DecodedPictureCount = 0;   // of the last build
};
