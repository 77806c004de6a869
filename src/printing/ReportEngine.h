#pragma once
// The layout pass: runs a template's data views and lays its bands out into
// pages of draw items (millimetres, page coordinates). Devices (preview,
// printer, PDF, HTML) replay the pages; pictures named by file are only
// loaded when a device draws them, so a long report holds no bitmaps.

#include "ReportData.h"
#include "ReportModel.h"

#include <QDateTime>
#include <QImage>
#include <QLineF>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct ReportDrawItem {
    enum Kind { Text, Picture, Line, Shape, Fill };
    Kind kind = Text;
    QRectF rect;                     // mm on the page
    QString text;
    ReportFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    int variable = -1;               // a ReportSystemVariable filled in when drawn
    QString imageFile;               // pictures named by file
    std::shared_ptr<const QImage> image;   // static pictures
    QString imageName;               // the name by which devices tell pictures apart
    bool keepAspect = true;
    bool center = true;
    bool direct = false;             // drawn at its own resolution, not through the scaled cache
    ReportShape shape = ReportShape::Rectangle;
    QLineF line;                     // mm on the page
    double penWidth = 0.25;          // points
    QColor penColor = Qt::black;
    QColor brushColor;
};

struct ReportPage {
    std::vector<ReportDrawItem> items;
};

struct ReportPages {
    QSizeF pageSize;                 // mm, as oriented
    bool landscape = false;
    QString title;
    QDateTime created;
    std::vector<ReportPage> pages;
};

// Turns a stored picture name into a full path (empty when there is none).
using ReportImageResolver = std::function<QString(const QString& storedName)>;

class ReportEngine {
public:
    ReportEngine(const ReportTemplate& report, ReportDataProvider& data, ReportImageResolver resolver = {});
    // Raises for SQL that fails, a data view that does not exist, or a field
    // name that cannot be used.
    ReportPages run();

    // Text measuring shared with the devices: a device-independent reference
    // at 1200 dpi with hinting off.
    static QFont makeFont(const ReportFont& font);
    // Splits text into the lines that fit a width (mm).
    static QStringList wrapText(const QString& text, const ReportFont& font, double widthMm);
    static double lineHeight(const ReportFont& font);   // mm
    static QString formatValue(const QVariant& value, const QString& format);
    // A data text's expression filled in: texts[i] stands before values[i],
    // the last text after the last value. An empty value goes with its
    // separator, so that "[City] [Postcode]" without a postcode prints the
    // town alone, without a stray blank or comma.
    static QString joinExpression(const QStringList& texts, const QStringList& values);

private:
    struct Scope;
    struct Block;
    Block layoutBand(const ReportBand& band, const Scope& scope, double width);
    Block layoutSubReport(const ReportComponent& c, const Scope& scope);
    void addComponent(Block& block, const ReportComponent& c, const Scope& scope, const QRectF& rect,
                      double& growth, bool* blank = nullptr);
    QVariant fieldValue(const Scope& scope, const QString& view, const QString& field) const;
    QString componentText(const ReportComponent& c, const Scope& scope) const;
    QVariant calculate(const ReportComponent& c, const Scope& scope) const;
    const ReportTable& rowsOf(const ReportDataView& view, const Scope* scope);

    void newPage();
    void finishPage();
    void place(Block block, double x);
    void placeBand(const ReportBand* band, const Scope& scope);
    void placeDetail(const ReportBand& band, const Scope& scope);
    void flushColumns();

    const ReportTemplate& report_;
    ReportDataProvider& data_;
    ReportImageResolver resolver_;
    ReportPages pages_;
    std::vector<std::shared_ptr<ReportTable>> tables_;   // keeps result sets alive while laid out
    std::map<QString, std::shared_ptr<ReportTable>> unlinkedViews_;
    std::vector<std::shared_ptr<const QImage>> staticImages_;
    const ReportBand* pageHeader_ = nullptr;
    const ReportBand* pageFooter_ = nullptr;
    double y_ = 0;
    double limit_ = 0;
    int column_ = 0;
    double rowHeight_ = 0;
    bool pageOpen_ = false;
    double pageTop_ = 0;
    const Scope* currentScope_ = nullptr;
};

// Convenience: the report's pages for a template and a provider.
ReportPages RunReport(const ReportTemplate& report, ReportDataProvider& data, ReportImageResolver resolver = {});
