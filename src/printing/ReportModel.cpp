/*
 * Converts report templates between XML and the in-memory model, in both directions. fromXml
 * screens the first bytes and hands the document to Reader, which descends from the root through
 * pages, data views and bands to components; a sub-report component holds bands again, so reading
 * and writing both recurse. toXml mirrors that walk with the free write functions, and both sides
 * share the same enum name tables. Writers leave out many attributes that equal the reader's
 * fallback, so each such default must change in both places. Unrecognised attributes and elements
 * met at the root, in data views, bands and components go into extras and are written back after
 * the recognised ones.
 */
#include "ReportModel.h"

#include "VornException.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// One row of a table that pairs an enum value with its spelling in the XML. nameOf and valueOf
// search the same rows, so one entry serves both saving and loading.
template <typename E>
struct EnumName {
    E value;
    const char* name;
};

// These names are used as element tags, not attribute values, so each has to be a valid XML
// element name. readBand also consults this table to decide whether a child is a component or an
// unknown element to keep.
const EnumName<ReportComponentType> kComponentNames[] = {
    {ReportComponentType::Label, "Label"},       {ReportComponentType::DBText, "DBText"},
    {ReportComponentType::DBMemo, "DBMemo"},     {ReportComponentType::DBImage, "DBImage"},
    {ReportComponentType::Image, "Image"},       {ReportComponentType::Line, "Line"},
    {ReportComponentType::Shape, "Shape"},       {ReportComponentType::SystemVariable, "SystemVariable"},
    {ReportComponentType::Calc, "Calc"},         {ReportComponentType::SubReport, "SubReport"},
};
const EnumName<ReportBandType> kBandNames[] = {
    {ReportBandType::Title, "title"},           {ReportBandType::PageHeader, "pageHeader"},
    {ReportBandType::GroupHeader, "groupHeader"}, {ReportBandType::Detail, "detail"},
    {ReportBandType::GroupFooter, "groupFooter"}, {ReportBandType::Summary, "summary"},
    {ReportBandType::PageFooter, "pageFooter"},
};
const EnumName<ReportShape> kShapeNames[] = {
    {ReportShape::Rectangle, "rectangle"}, {ReportShape::RoundRect, "roundRect"}, {ReportShape::Ellipse, "ellipse"}};
const EnumName<ReportLinePosition> kLineNames[] = {{ReportLinePosition::Top, "top"},
                                                   {ReportLinePosition::Bottom, "bottom"},
                                                   {ReportLinePosition::Left, "left"},
                                                   {ReportLinePosition::Right, "right"}};
const EnumName<ReportSystemVariable> kVariableNames[] = {
    {ReportSystemVariable::PageNo, "pageNo"},       {ReportSystemVariable::PageCount, "pageCount"},
    {ReportSystemVariable::PageNofM, "pageNofM"},   {ReportSystemVariable::Date, "date"},
    {ReportSystemVariable::Time, "time"},           {ReportSystemVariable::DateTime, "dateTime"},
    {ReportSystemVariable::PrintDateTime, "printDateTime"},
};
const EnumName<ReportCalcFunction> kFunctionNames[] = {
    {ReportCalcFunction::Sum, "sum"}, {ReportCalcFunction::Count, "count"}, {ReportCalcFunction::Avg, "avg"},
    {ReportCalcFunction::Min, "min"}, {ReportCalcFunction::Max, "max"}};
const EnumName<ReportCriterionOperator> kOperatorNames[] = {{ReportCriterionOperator::Equal, "equal"},
                                                            {ReportCriterionOperator::InList, "in list"}};

// Every rejection raised here ends in this one exception type. The noreturn mark is what lets
// valueOf end on a call to it without a return statement.
[[noreturn]] void fail(const QString& message)
{
    throw VornException(message, QStringLiteral("EReportTemplateError"));
}

// A value without a row gives a null string. The writers would then emit an empty attribute or tag
// name, which valueOf refuses on loading, so a new enum value needs its row before it can be
// saved.
template <typename E, size_t N>
QString nameOf(const EnumName<E> (&table)[N], E value)
{
    for (const auto& entry : table)
        if (entry.value == value)
            return QLatin1String(entry.name);
    return {};
}

// Ignores case, so "PAGEHEADER" finds the pageHeader row. No row has an empty name, so a missing
// attribute passed in here fails like a misspelt one; optional attributes therefore need a
// hasAttribute test first, while required ones, such as a band's type, can rely on the failure.
template <typename E, size_t N>
E valueOf(const EnumName<E> (&table)[N], QStringView name, const char* what)
{
    for (const auto& entry : table)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.value;
    fail(QStringLiteral("Unknown %1 \"%2\".").arg(QLatin1String(what), name.toString()));
}

// An absent attribute and an empty one look alike here and both give the fallback. Text that does
// not parse as a number raises instead of falling back. Parsing uses the C locale, so the decimal
// sign is a point whatever the user's settings are.
double number(const QXmlStreamAttributes& a, const char* name, double fallback)
{
    const QStringView text = a.value(QLatin1String(name));
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        fail(QStringLiteral("Invalid number \"%1\" in attribute %2.").arg(text.toString(), QLatin1String(name)));
    return value;
}

// Only "1" and "true" in any case count as set. Any other non-empty text, "yes" included, means
// false without an error, and the fallback applies just to an absent or empty attribute.
bool flag(const QXmlStreamAttributes& a, const char* name, bool fallback)
{
    const QStringView text = a.value(QLatin1String(name));
    if (text.isEmpty())
        return fallback;
    return text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0;
}

QString text(const QXmlStreamAttributes& a, const char* name) { return a.value(QLatin1String(name)).toString(); }

// Attributes of `a` whose names are not in `known`.
QXmlStreamAttributes unknownAttributes(const QXmlStreamAttributes& a, std::initializer_list<const char*> known)
{
    // Names are compared exactly, with case and any prefix, so "Title" does not match "title" and
    // is kept as unknown. The order of the kept attributes is that of the document.
    QXmlStreamAttributes out;
    for (const QXmlStreamAttribute& attr : a) {
        bool found = false;
        for (const char* k : known)
            found = found || attr.qualifiedName() == QLatin1String(k);
        if (!found)
            out.append(attr);
    }
    return out;
}

// These lists must name each attribute the writers emit for the element. formatVersion is not read
// into the model, but toXml writes it itself; left out of the list, it would also come back
// through extras, and the element would carry the same attribute twice, which is not well-formed
// XML.
const std::initializer_list<const char*> kRootAttributes{"formatVersion", "title", "printer"};
const std::initializer_list<const char*> kDataViewAttributes{"name", "master"};
const std::initializer_list<const char*> kBandAttributes{"type",    "height",        "field",   "newPage",
                                                         "columns", "columnSpacing", "dataView"};
// One list serves all component types, so an attribute that belongs to another type is not treated
// as unknown and does not reach extras.
const std::initializer_list<const char*> kComponentAttributes{
    "name",   "left",     "top",        "width",    "height",     "fontFamily", "fontSize",  "bold",
    "italic", "underline", "color",     "align",    "valign",     "dataView",   "field",     "format",
    "wordWrap", "stretch", "background", "file",    "keepAspect", "center",     "position",  "shape",
    "penWidth", "penColor", "brushColor", "variable", "function", "autoDisplay", "graphicType"};

// The element the reader stands on, whole, as XML text; the reader ends on
// its end tag.
QString captureElement(QXmlStreamReader& r)
{
    QString out;
    QXmlStreamWriter w(&out);
    // Counts open elements, starting with the one the reader stands on. For <A><B/></A> the depth
    // runs 1, 2, 1, 0, since an empty element still reports a start and an end, and the loop stops
    // at 0 without reading on into the next sibling. On a parse error atEnd turns true and ends
    // the loop early; Reader::check then reports the error.
    int depth = 0;
    do {
        if (r.isStartElement())
            ++depth;
        else if (r.isEndElement())
            --depth;
        // Layout whitespace is the writer's business, so a rewrite is stable.
        if (!r.isStartDocument() && !r.isEndDocument() && !r.isWhitespace())
            w.writeCurrentToken(r);
        if (depth == 0)
            break;
        r.readNext();
    } while (!r.atEnd());
    return out;
}

void writeExtraElements(QXmlStreamWriter& w, const ReportExtras& extras)
{
    // Each stored string is a whole element, so it gets a reader of its own. Replaying its tokens
    // through the writer, rather than pasting the text, lets the writer indent the element for the
    // place where it now stands.
    for (const QString& element : extras.elements) {
        QXmlStreamReader r(element);
        while (!r.atEnd()) {
            r.readNext();
            if (r.hasError())
                break;
            // Each fragment's reader reports a document start and end of its own. Passing those on
            // would open a second XML document in the middle of the output.
            if (!r.isStartDocument() && !r.isEndDocument() && !r.isWhitespace())
                w.writeCurrentToken(r);
        }
    }
}

// An invalid QColor as the fallback stands for "no colour", as with background and brushColor; the
// writer leaves those attributes out when the colour is not valid. A value that is present but
// cannot be parsed raises.
QColor colour(const QXmlStreamAttributes& a, const char* name, const QColor& fallback)
{
    const QString value = text(a, name);
    if (value.isEmpty())
        return fallback;
    QColor c = QColor::fromString(value);
    if (!c.isValid())
        fail(QStringLiteral("Invalid colour \"%1\".").arg(value));
    return c;
}

// Combines one horizontal and one vertical flag. Absent attributes give left and top, the two
// cases writeFontAndAlignment writes nothing for. These words are compared with their case, unlike
// the names looked up by valueOf.
Qt::Alignment alignment(const QXmlStreamAttributes& a)
{
    Qt::Alignment result;
    const QString h = text(a, "align");
    if (h.isEmpty() || h == u"left")
        result |= Qt::AlignLeft;
    else if (h == u"center")
        result |= Qt::AlignHCenter;
    else if (h == u"right")
        result |= Qt::AlignRight;
    else if (h == u"justify")
        result |= Qt::AlignJustify;
    else
        fail(QStringLiteral("Unknown alignment \"%1\".").arg(h));
    const QString v = text(a, "valign");
    if (v.isEmpty() || v == u"top")
        result |= Qt::AlignTop;
    else if (v == u"center")
        result |= Qt::AlignVCenter;
    else if (v == u"bottom")
        result |= Qt::AlignBottom;
    else
        fail(QStringLiteral("Unknown alignment \"%1\".").arg(v));
    return result;
}

// Recursive descent over a single document. Each method that reads an element is entered with the
// reader on its start tag and must leave it on the matching end tag; otherwise the caller's
// readNextStartElement loop would take a child for a sibling, or end too soon. An instance reads
// one document once, as its position only moves forward.
class Reader {
public:
    explicit Reader(const QByteArray& xml) : xml_(xml) {}

    ReportTemplate read()
    {
        ReportTemplate report;
        // Input broken before the root element also ends up here, because readNextStartElement
        // returns false for an error just as it does for a missing element.
        if (!xml_.readNextStartElement() || xml_.name() != ReportXmlRoot)
            fail(QStringLiteral("The file is not a Vorn print template."));
        const auto a = xml_.attributes();
        report.title = text(a, "title");
        report.printerName = text(a, "printer");
        report.extras.attributes = unknownAttributes(a, kRootAttributes);
        while (xml_.readNextStartElement()) {
            if (xml_.name() == u"Page")
                readPage(report.page);
            else if (xml_.name() == u"DataView")
                report.dataViews.append(readDataView());
            else if (xml_.name() == u"Band")
                report.bands.append(readBand());
            else
                report.extras.elements.append(captureElement(xml_));
        }
        // The loop above ends in the same way for the root's end tag and for a parse error. The
        // error has to be tested before the views are checked, or a truncated file would be
        // reported as a missing master view.
        check();
        // Done after the whole document has been read, so a view may name a master that is
        // declared further down. The lookup ignores case.
        for (const ReportDataView& v : report.dataViews) {
            if (v.name.isEmpty())
                fail(QStringLiteral("A data view has no name."));
            if (!v.master.isEmpty() && !report.findDataView(v.master))
                fail(QStringLiteral("Data view %1 names the missing master view %2.").arg(v.name, v.master));
        }
        return report;
    }

private:
    void check()
    {
        if (xml_.hasError())
            fail(QStringLiteral("The print template is damaged: %1 (line %2).")
                     .arg(xml_.errorString())
                     .arg(xml_.lineNumber()));
    }

    void readPage(ReportPageSetup& page)
    {
        const auto a = xml_.attributes();
        page.paperName = text(a, "paper");
        if (page.paperName.isEmpty())
            page.paperName = QStringLiteral("A4");
        // A known paper name sets the size, and any width or height attributes are then ignored.
        // An unknown name becomes Custom and its size comes from the attributes: paper="Roll"
        // width="80" height="200" is stored as Custom, 80 by 200 mm. The rename matters for
        // saving, since toXml writes the size just for Custom.
        if (!ReportPaperSize(page.paperName, page.width, page.height)) {
            page.paperName = QStringLiteral("Custom");
            page.width = number(a, "width", 210);
            page.height = number(a, "height", 297);
        }
        if (page.width <= 1 || page.height <= 1 || page.width > 5000 || page.height > 5000)
            fail(QStringLiteral("Invalid page size."));
        // Landscape is stored as a flag beside the size; width and height are not swapped here.
        // Any other orientation text, or none, means portrait.
        page.landscape = text(a, "orientation") == u"landscape";
        page.leftMargin = number(a, "left", 6.35);
        page.topMargin = number(a, "top", 6.35);
        page.rightMargin = number(a, "right", 6.35);
        page.bottomMargin = number(a, "bottom", 6.35);
        // Moves on to the end tag of Page. Child elements are passed over without being kept.
        xml_.skipCurrentElement();
    }

    ReportDataView readDataView()
    {
        ReportDataView view;
        const auto a = xml_.attributes();
        view.name = text(a, "name");
        view.master = text(a, "master");
        view.extras.attributes = unknownAttributes(a, kDataViewAttributes);
        while (xml_.readNextStartElement()) {
            if (xml_.name() == u"SQL") {
                // readElementText leaves the reader on the end tag, so no skip is needed here. A
                // child element inside the SQL is a parse error to it, which check reports once
                // the loops have unwound. If the element is repeated, the last one wins.
                view.sql = xml_.readElementText().trimmed();
            } else if (xml_.name() == u"OrderBy") {
                view.orderBy = xml_.readElementText().trimmed();
            } else if (xml_.name() == u"Link") {
                // The attributes belong to the current token, so they are fetched before
                // skipCurrentElement moves the reader on.
                const auto la = xml_.attributes();
                view.links.append({text(la, "field"), text(la, "masterField")});
                xml_.skipCurrentElement();
            } else if (xml_.name() == u"Criterion") {
                const auto ca = xml_.attributes();
                ReportCriterion c;
                c.field = text(ca, "field");
                // The operator is required: without the attribute the name is empty, matches no
                // row and raises.
                c.op = valueOf(kOperatorNames, ca.value(QLatin1String("operator")), "operator");
                c.value = text(ca, "value");
                view.criteria.append(c);
                xml_.skipCurrentElement();
            } else {
                view.extras.elements.append(captureElement(xml_));
            }
        }
        return view;
    }

    ReportBand readBand()
    {
        ReportBand band;
        const auto a = xml_.attributes();
        band.type = valueOf(kBandNames, a.value(QLatin1String("type")), "band type");
        band.height = number(a, "height", 10);
        if (band.height < 0 || band.height > 5000)
            fail(QStringLiteral("Invalid band height."));
        band.groupField = text(a, "field");
        band.newPage = flag(a, "newPage", false);
        // Converted to int before the range test, so fractions are cut off: "2.9" gives 2 columns,
        // while "0.9" becomes 0 and is refused.
        band.columns = int(number(a, "columns", 1));
        if (band.columns < 1 || band.columns > 50)
            fail(QStringLiteral("Invalid number of columns."));
        band.columnSpacing = number(a, "columnSpacing", 0);
        band.dataView = text(a, "dataView");
        band.extras.attributes = unknownAttributes(a, kBandAttributes);
        while (xml_.readNextStartElement()) {
            bool known = false;
            // This test is exact about case, although valueOf is not, so an element called "label"
            // is kept in extras rather than read as a Label. Testing first also means that an
            // unknown element is preserved instead of raising in readComponent.
            for (const auto& entry : kComponentNames)
                known = known || xml_.name() == QLatin1String(entry.name);
            if (known)
                band.components.append(readComponent());
            else
                band.extras.elements.append(captureElement(xml_));
        }
        return band;
    }

    ReportComponent readComponent()
    {
        ReportComponent c;
        c.type = valueOf(kComponentNames, xml_.name(), "component");
        const auto a = xml_.attributes();
        c.name = text(a, "name");
        c.rect = QRectF(number(a, "left", 0), number(a, "top", 0), number(a, "width", 0), number(a, "height", 0));
        // Only the size is tested. A negative left or top is accepted and stored as it is.
        if (c.rect.width() < 0 || c.rect.height() < 0)
            fail(QStringLiteral("Invalid component size."));
        c.font.family = text(a, "fontFamily");
        if (c.font.family.isEmpty())
            c.font.family = ReportFont().family;
        c.font.size = number(a, "fontSize", 10);
        if (c.font.size <= 0 || c.font.size > 500)
            fail(QStringLiteral("Invalid font size."));
        c.font.bold = flag(a, "bold", false);
        c.font.italic = flag(a, "italic", false);
        c.font.underline = flag(a, "underline", false);
        c.font.color = colour(a, "color", Qt::black);
        c.alignment = alignment(a);
        c.dataView = text(a, "dataView");
        c.dataField = text(a, "field");
        c.displayFormat = text(a, "format");
        // The fallback depends on the type: a DBMemo wraps unless told otherwise, and other types
        // do not. writeComponent leaves the attribute out on the same condition, so the two
        // expressions must stay equal; the same holds for stretch on the next line, where
        // SubReport also defaults to true.
        c.wordWrap = flag(a, "wordWrap", c.type == ReportComponentType::DBMemo);
        c.stretch = flag(a, "stretch", c.type == ReportComponentType::DBMemo || c.type == ReportComponentType::SubReport);
        c.background = colour(a, "background", QColor());
        c.fileName = text(a, "file");
        c.keepAspect = flag(a, "keepAspect", true);
        c.center = flag(a, "center", true);
        // The test for presence keeps the default set by ReportComponent. Without it, valueOf
        // would get an empty name and raise for each component that has no such attribute.
        if (a.hasAttribute(QLatin1String("position")))
            c.linePosition = valueOf(kLineNames, a.value(QLatin1String("position")), "line position");
        if (a.hasAttribute(QLatin1String("shape")))
            c.shape = valueOf(kShapeNames, a.value(QLatin1String("shape")), "shape");
        c.penWidth = number(a, "penWidth", 0.25);
        c.penColor = colour(a, "penColor", Qt::black);
        c.brushColor = colour(a, "brushColor", QColor());
        if (a.hasAttribute(QLatin1String("variable")))
            c.variable = valueOf(kVariableNames, a.value(QLatin1String("variable")), "system variable");
        if (a.hasAttribute(QLatin1String("function")))
            c.function = valueOf(kFunctionNames, a.value(QLatin1String("function")), "function");
        c.autoDisplay = flag(a, "autoDisplay", true);
        if (a.hasAttribute(QLatin1String("graphicType")))
            c.graphicType = text(a, "graphicType");
        c.extras.attributes = unknownAttributes(a, kComponentAttributes);

        if (c.type == ReportComponentType::SubReport) {
            c.subReport = std::make_shared<ReportSubReport>();
            // The view name is now held twice. writeComponent saves the one on the component, so
            // code that changes the sub-report's copy has to change the component's as well for it
            // to last.
            c.subReport->dataView = c.dataView;
            while (xml_.readNextStartElement()) {
                if (xml_.name() == u"Band")
                    c.subReport->bands.append(readBand());
                else
                    c.extras.elements.append(captureElement(xml_));
            }
        } else if (c.type == ReportComponentType::Image) {
            // Trimming removes line breaks and indentation around the encoded data. With nothing
            // left, imageData stays empty, as for a picture that is given by its file attribute.
            const QString data = readText(c.extras).trimmed();
            if (!data.isEmpty()) {
                auto decoded = QByteArray::fromBase64Encoding(data.toLatin1());
                if (!decoded)
                    fail(QStringLiteral("The picture data of %1 is damaged.").arg(c.name));
                c.imageData = *decoded;
            }
        } else {
            c.text = readText(c.extras);
        }
        return c;
    }

    // The element's text; child elements go to `extras`.
    QString readText(ReportExtras& extras)
    {
        // result collects the text, while layout holds back blank chunks until it is known what
        // follows them. More text puts them back, so a blank between two chunks split by a CDATA
        // section survives; a child element throws them away.
        QString result, layout;
        bool children = false;
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isCharacters()) {
                // Indentation around kept child elements is not text.
                if (xml_.isWhitespace())
                    layout += xml_.text();
                else
                    result += layout + xml_.text().toString(), layout.clear();
            } else if (xml_.isStartElement()) {
                // Once a child has been seen, blanks at the end count as indentation as well. In a
                // Label that holds "a", an unknown child, a line break and the end tag, the result
                // is "a"; without the child, "a" and the line break are both kept.
                children = true;
                layout.clear();
                extras.elements.append(captureElement(xml_));
            } else if (xml_.isEndElement()) {
                break;
            }
        }
        // Without children, held-back blanks are real content, so a label made of spaces alone
        // keeps them.
        return children ? result : result + layout;
    }

    QXmlStreamReader xml_;
};

void writeFontAndAlignment(QXmlStreamWriter& w, const ReportComponent& c)
{
    // Attributes that equal the defaults are left out, and readComponent fills the gaps with its
    // own fallbacks, partly as literals: size 10 and black. Saving and loading agree only as long
    // as ReportFont's defaults equal those.
    const ReportFont def;
    if (c.font.family != def.family)
        w.writeAttribute(QStringLiteral("fontFamily"), c.font.family);
    if (c.font.size != def.size)
        w.writeAttribute(QStringLiteral("fontSize"), QString::number(c.font.size));
    if (c.font.bold)
        w.writeAttribute(QStringLiteral("bold"), QStringLiteral("1"));
    if (c.font.italic)
        w.writeAttribute(QStringLiteral("italic"), QStringLiteral("1"));
    if (c.font.underline)
        w.writeAttribute(QStringLiteral("underline"), QStringLiteral("1"));
    if (c.font.color != def.color)
        w.writeAttribute(QStringLiteral("color"), c.font.color.name());
    // Left and top need no attribute, since alignment falls back to them. The horizontal and the
    // vertical flag are tested apart because one value carries both.
    if (c.alignment & Qt::AlignHCenter)
        w.writeAttribute(QStringLiteral("align"), QStringLiteral("center"));
    else if (c.alignment & Qt::AlignRight)
        w.writeAttribute(QStringLiteral("align"), QStringLiteral("right"));
    else if (c.alignment & Qt::AlignJustify)
        w.writeAttribute(QStringLiteral("align"), QStringLiteral("justify"));
    if (c.alignment & Qt::AlignVCenter)
        w.writeAttribute(QStringLiteral("valign"), QStringLiteral("center"));
    else if (c.alignment & Qt::AlignBottom)
        w.writeAttribute(QStringLiteral("valign"), QStringLiteral("bottom"));
}

// Declared ahead because bands and components write each other: a band writes its components, and
// a sub-report component writes its bands.
void writeBand(QXmlStreamWriter& w, const ReportBand& band);

// The order of the steps matters. The XML writer takes attributes only straight after the start
// tag, so all of them, extras included, come before any band, text or child element.
void writeComponent(QXmlStreamWriter& w, const ReportComponent& c)
{
    w.writeStartElement(nameOf(kComponentNames, c.type));
    auto attr = [&](const char* name, const QString& value) {
        if (!value.isEmpty())
            w.writeAttribute(QLatin1String(name), value);
    };
    attr("name", c.name);
    // QString::number keeps six significant digits, so 123.45678 is saved as 123.457. The point is
    // the decimal sign in any locale, as number expects on loading.
    w.writeAttribute(QStringLiteral("left"), QString::number(c.rect.left()));
    w.writeAttribute(QStringLiteral("top"), QString::number(c.rect.top()));
    w.writeAttribute(QStringLiteral("width"), QString::number(c.rect.width()));
    w.writeAttribute(QStringLiteral("height"), QString::number(c.rect.height()));
    const bool textual = c.type == ReportComponentType::Label || c.type == ReportComponentType::DBText ||
                         c.type == ReportComponentType::DBMemo || c.type == ReportComponentType::SystemVariable ||
                         c.type == ReportComponentType::Calc;
    if (textual)
        writeFontAndAlignment(w, c);
    attr("dataView", c.dataView);
    attr("field", c.dataField);
    attr("format", c.displayFormat);
    if (textual && c.wordWrap != (c.type == ReportComponentType::DBMemo))
        w.writeAttribute(QStringLiteral("wordWrap"), c.wordWrap ? QStringLiteral("1") : QStringLiteral("0"));
    if (c.stretch != (c.type == ReportComponentType::DBMemo || c.type == ReportComponentType::SubReport))
        w.writeAttribute(QStringLiteral("stretch"), c.stretch ? QStringLiteral("1") : QStringLiteral("0"));
    // HexArgb keeps the transparency: a red with alpha 128 becomes #80ff0000, which the colour
    // parser reads back in the same order.
    if (c.background.isValid())
        w.writeAttribute(QStringLiteral("background"), c.background.name(QColor::HexArgb));
    switch (c.type) {
    case ReportComponentType::Image:
    case ReportComponentType::DBImage:
        attr("file", c.fileName);
        if (!c.keepAspect)
            w.writeAttribute(QStringLiteral("keepAspect"), QStringLiteral("0"));
        if (!c.center)
            w.writeAttribute(QStringLiteral("center"), QStringLiteral("0"));
        if (c.type == ReportComponentType::DBImage) {
            if (!c.autoDisplay)
                w.writeAttribute(QStringLiteral("autoDisplay"), QStringLiteral("0"));
            // Left out for the bitmap type, and readComponent then leaves the field at its initial
            // value. That initial value in ReportComponent therefore has to equal
            // GraphicTypeBitmap.
            if (c.graphicType != GraphicTypeBitmap)
                w.writeAttribute(QStringLiteral("graphicType"), c.graphicType);
        }
        break;
    case ReportComponentType::Line:
        w.writeAttribute(QStringLiteral("position"), nameOf(kLineNames, c.linePosition));
        // A Line shares the pen and brush attributes with Shape, so it runs on into that case. The
        // type test there keeps the shape attribute off a Line.
        [[fallthrough]];
    case ReportComponentType::Shape:
        if (c.type == ReportComponentType::Shape)
            w.writeAttribute(QStringLiteral("shape"), nameOf(kShapeNames, c.shape));
        w.writeAttribute(QStringLiteral("penWidth"), QString::number(c.penWidth));
        if (c.penColor != QColor(Qt::black))
            w.writeAttribute(QStringLiteral("penColor"), c.penColor.name(QColor::HexArgb));
        if (c.brushColor.isValid())
            w.writeAttribute(QStringLiteral("brushColor"), c.brushColor.name(QColor::HexArgb));
        break;
    case ReportComponentType::SystemVariable:
        w.writeAttribute(QStringLiteral("variable"), nameOf(kVariableNames, c.variable));
        break;
    case ReportComponentType::Calc:
        w.writeAttribute(QStringLiteral("function"), nameOf(kFunctionNames, c.function));
        break;
    default:
        break;
    }
    // The unknownAttributes filter has already taken out the names written above, so nothing is
    // written twice here.
    w.writeAttributes(c.extras.attributes);
    if (c.type == ReportComponentType::SubReport && c.subReport) {
        for (const ReportBand& b : c.subReport->bands)
            writeBand(w, b);
    } else if (c.type == ReportComponentType::Image) {
        if (!c.imageData.isEmpty())
            w.writeCharacters(QString::fromLatin1(c.imageData.toBase64()));
    } else if (!c.text.isEmpty()) {
        w.writeCharacters(c.text);
    }
    // Unknown elements follow the text, wherever they stood before. Reading splits text and
    // children into separate fields, so their interleaving is not kept.
    writeExtraElements(w, c.extras);
    w.writeEndElement();
}

void writeBand(QXmlStreamWriter& w, const ReportBand& band)
{
    w.writeStartElement(QStringLiteral("Band"));
    w.writeAttribute(QStringLiteral("type"), nameOf(kBandNames, band.type));
    w.writeAttribute(QStringLiteral("height"), QString::number(band.height));
    // Each attribute is left out exactly when it equals the fallback in readBand: no field, no
    // page break, one column, no spacing, no view. Type and height are written in any case.
    if (!band.groupField.isEmpty())
        w.writeAttribute(QStringLiteral("field"), band.groupField);
    if (band.newPage)
        w.writeAttribute(QStringLiteral("newPage"), QStringLiteral("1"));
    if (band.columns != 1)
        w.writeAttribute(QStringLiteral("columns"), QString::number(band.columns));
    if (band.columnSpacing != 0)
        w.writeAttribute(QStringLiteral("columnSpacing"), QString::number(band.columnSpacing));
    if (!band.dataView.isEmpty())
        w.writeAttribute(QStringLiteral("dataView"), band.dataView);
    w.writeAttributes(band.extras.attributes);
    for (const ReportComponent& c : band.components)
        writeComponent(w, c);
    writeExtraElements(w, band.extras);
    w.writeEndElement();
}

} // namespace

// Gives "Text1: City" for a component Text1 bound to the field City, and the bare name when no
// field is set.
QString GetDescription(const ReportComponent& c)
{
    return c.dataField.isEmpty() ? c.name : c.name + QStringLiteral(": ") + c.dataField;
}

// Sizes are portrait, in millimetres, and names match in any case. On false, width and height are
// left untouched, so the caller has to set them itself, as readPage does for Custom.
bool ReportPaperSize(const QString& name, double& width, double& height)
{
    struct Paper {
        const char* name;
        double w, h;
    };
    static const Paper papers[] = {{"A3", 297, 420},      {"A4", 210, 297},      {"A5", 148, 210},
                                   {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}, {"B5", 176, 250}};
    for (const Paper& p : papers)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
            width = p.w;
            height = p.h;
            return true;
        }
    return false;
}

// Ignores case and returns the first match when two views share a name. The pointer leads into
// dataViews, so it must not be held across a change to that list.
ReportDataView* ReportTemplate::findDataView(const QString& name)
{
    for (ReportDataView& v : dataViews)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

const ReportDataView* ReportTemplate::findDataView(const QString& name) const
{
    // Reuses the search above. The cast drops const for the call only: the search changes no view,
    // and the result is const again for the caller.
    return const_cast<ReportTemplate*>(this)->findDataView(name);
}

// Looks at the template's own bands, not at those inside sub-reports. The first detail band wins,
// and callers must handle null when there is none.
const ReportBand* ReportTemplate::detailBand() const
{
    for (const ReportBand& b : bands)
        if (b.type == ReportBandType::Detail)
            return &b;
    return nullptr;
}

ReportTemplate ReportTemplate::fromXml(const QByteArray& xml)
{
    // Our bodies are XML documents; anything else (a foreign engine's text or
    // binary template) fails before the parser sees it.
    const QByteArray start = xml.left(256).trimmed();
    // Leading blanks are allowed within the first 256 bytes. Empty input, or input with nothing
    // but blanks there, leaves start empty and is refused here too.
    if (!start.startsWith("<?xml") && !start.startsWith('<'))
        fail(QStringLiteral("The file is not a Vorn print template."));
    Reader reader(xml);
    return reader.read();
}

QByteArray ReportTemplate::toXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // The added line breaks and indents do not come back as content: the element loops skip
    // characters between tags, and readText drops blanks around child elements.
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(ReportXmlRoot);
    w.writeAttribute(QStringLiteral("formatVersion"), QStringLiteral("1"));
    if (!title.isEmpty())
        w.writeAttribute(QStringLiteral("title"), title);
    if (!printerName.isEmpty())
        w.writeAttribute(QStringLiteral("printer"), printerName);
    w.writeAttributes(extras.attributes);

    w.writeStartElement(QStringLiteral("Page"));
    w.writeAttribute(QStringLiteral("paper"), page.paperName);
    if (page.paperName == u"Custom") {
        w.writeAttribute(QStringLiteral("width"), QString::number(page.width));
        w.writeAttribute(QStringLiteral("height"), QString::number(page.height));
    }
    w.writeAttribute(QStringLiteral("orientation"), page.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    w.writeAttribute(QStringLiteral("left"), QString::number(page.leftMargin));
    w.writeAttribute(QStringLiteral("top"), QString::number(page.topMargin));
    w.writeAttribute(QStringLiteral("right"), QString::number(page.rightMargin));
    w.writeAttribute(QStringLiteral("bottom"), QString::number(page.bottomMargin));
    w.writeEndElement();

    // Output is grouped as page, data views, bands and unknown elements, even if the source mixed
    // them. read accepts any order, and the order within each group is kept.
    for (const ReportDataView& v : dataViews) {
        w.writeStartElement(QStringLiteral("DataView"));
        w.writeAttribute(QStringLiteral("name"), v.name);
        if (!v.master.isEmpty())
            w.writeAttribute(QStringLiteral("master"), v.master);
        w.writeAttributes(v.extras.attributes);
        w.writeTextElement(QStringLiteral("SQL"), v.sql);
        if (!v.orderBy.isEmpty())
            w.writeTextElement(QStringLiteral("OrderBy"), v.orderBy);
        for (const ReportDataLink& l : v.links) {
            // writeEmptyElement still accepts the attributes that follow it and closes the tag by
            // itself, so no writeEndElement belongs to it. An extra one would close the DataView
            // too early.
            w.writeEmptyElement(QStringLiteral("Link"));
            w.writeAttribute(QStringLiteral("field"), l.field);
            w.writeAttribute(QStringLiteral("masterField"), l.masterField);
        }
        for (const ReportCriterion& c : v.criteria) {
            w.writeEmptyElement(QStringLiteral("Criterion"));
            w.writeAttribute(QStringLiteral("field"), c.field);
            w.writeAttribute(QStringLiteral("operator"), nameOf(kOperatorNames, c.op));
            w.writeAttribute(QStringLiteral("value"), c.value);
        }
        writeExtraElements(w, v.extras);
        w.writeEndElement();
    }
    for (const ReportBand& b : bands)
        writeBand(w, b);
    writeExtraElements(w, extras);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}
