#pragma once
// The report layout kept in a print template behind its header: named data
// views, the page, and bands holding components. Geometry is in millimetres.
// The body is an XML document of our own (UTF-8); the designer edits this
// model and writes it back with toXml().

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QXmlStreamAttributes>
#include <functional>
#include <memory>

inline const QString ReportXmlRoot = QStringLiteral("VornReport");

struct ReportFont {
    QString family = QStringLiteral("DejaVu Sans");
    double size = 10;   // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool operator==(const ReportFont&) const = default;
};

enum class ReportComponentType { Label, DBText, DBMemo, DBImage, Image, Line, Shape, SystemVariable, Calc, SubReport };
enum class ReportShape { Rectangle, RoundRect, Ellipse };
enum class ReportLinePosition { Top, Bottom, Left, Right };
enum class ReportSystemVariable { PageNo, PageCount, PageNofM, Date, Time, DateTime, PrintDateTime };
enum class ReportCalcFunction { Sum, Count, Avg, Min, Max };
enum class ReportBandType { Title, PageHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };
enum class ReportCriterionOperator { Equal, InList };

class QImage;
struct ReportSubReport;
struct ReportComponent;

// Supplies the picture of a picture-from-file-name component instead of its
// file (the component, the picture to fill). Set by code, never stored.
using ReportGetPicture = std::function<void(const ReportComponent& sender, QImage& picture)>;

// What a template holds that this program does not know (elements and
// attributes of a newer or foreign version) is kept and written back.
struct ReportExtras {
    QXmlStreamAttributes attributes;
    QStringList elements;   // each one whole, as XML text
    bool operator==(const ReportExtras&) const = default;
};

inline const QString GraphicTypeBitmap = QStringLiteral("Bitmap");
inline const QString GraphicTypeMetaFile = QStringLiteral("MetaFile");

struct ReportComponent {
    ReportComponentType type = ReportComponentType::Label;
    QString name;
    QRectF rect;                 // within the band, mm
    ReportFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    QString text;                // label text; data text: an expression with [Field] tags
    QString dataView;            // empty: the band's data view
    QString dataField;
    QString displayFormat;
    bool wordWrap = false;
    bool stretch = false;        // grows with its content (memos, sub-reports)
    QColor background;           // invalid: transparent
    // Pictures: a file (static picture, or the folder base of a file-name
    // field), embedded bytes of a static picture, and how they fill the frame.
    QString fileName;
    QByteArray imageData;
    bool keepAspect = true;
    bool center = true;
    // Pictures from a file-name field: loaded only with autoDisplay or an
    // onGetPicture handler; graphicType "MetaFile" draws the picture straight
    // onto the device at its own resolution, "Bitmap" through the scaled cache.
    bool autoDisplay = true;
    QString graphicType = GraphicTypeBitmap;
    ReportGetPicture onGetPicture;
    // Lines and shapes.
    ReportLinePosition linePosition = ReportLinePosition::Top;
    ReportShape shape = ReportShape::Rectangle;
    double penWidth = 0.25;      // points
    QColor penColor = Qt::black;
    QColor brushColor;           // invalid: no fill
    ReportSystemVariable variable = ReportSystemVariable::PageNo;
    ReportCalcFunction function = ReportCalcFunction::Sum;
    std::shared_ptr<ReportSubReport> subReport;
    ReportExtras extras;
};

// "Name: DataField" of a picture-from-file-name component, or the name alone.
QString GetDescription(const ReportComponent& c);

struct ReportBand {
    ReportBandType type = ReportBandType::Detail;
    double height = 10;          // mm; stretching components may make it taller
    QString groupField;          // group header and footer
    bool newPage = false;        // group header starts a new page
    int columns = 1;             // detail: records side by side
    double columnSpacing = 0;    // mm
    QString dataView;            // detail: the report's main data view
    QList<ReportComponent> components;
    ReportExtras extras;
};

// Child rows printed inside a band: a title band, a detail band per row of
// its data view, and a summary band.
struct ReportSubReport {
    QString dataView;
    QList<ReportBand> bands;
};

struct ReportDataLink {
    QString field;        // in the detail view
    QString masterField;  // in the master view
};

struct ReportCriterion {
    QString field;
    ReportCriterionOperator op = ReportCriterionOperator::Equal;
    QString value;        // "in list": comma-separated values
};

struct ReportDataView {
    QString name;
    QString sql;          // one SELECT; its result columns are the fields
    QString orderBy;      // applied outside the criteria
    QString master;       // master view for detail rows
    QList<ReportDataLink> links;
    QList<ReportCriterion> criteria;
    ReportExtras extras;
};

struct ReportPageSetup {
    QString paperName = QStringLiteral("A4");
    double width = 210;   // mm, portrait
    double height = 297;
    bool landscape = false;
    double leftMargin = 6.35;
    double topMargin = 6.35;
    double rightMargin = 6.35;
    double bottomMargin = 6.35;
    QSizeF size() const { return landscape ? QSizeF(height, width) : QSizeF(width, height); }
};

class ReportTemplate {
public:
    QString title;
    QString printerName;
    ReportPageSetup page;
    QList<ReportDataView> dataViews;
    QList<ReportBand> bands;
    ReportExtras extras;   // of the report and of its page

    ReportDataView* findDataView(const QString& name);
    const ReportDataView* findDataView(const QString& name) const;
    // The detail band's data view (the report's main rows), or null.
    const ReportBand* detailBand() const;

    // Raises VornException for a body that is not a report of ours.
    static ReportTemplate fromXml(const QByteArray& xml);
    QByteArray toXml() const;
};

// Paper sizes known by name (portrait, mm); false for an unknown name.
bool ReportPaperSize(const QString& name, double& width, double& height);
