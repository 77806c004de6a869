/*
 * Lays out a report template as pages of draw items measured in millimetres. The run method sorts
 * the bands by type, fetches the main rows and walks them once, placing group footers, group
 * headers and detail bands as values change. Each band first becomes a Block, laid out from the
 * components and the current Scope, and is then copied to the page at the cursor y_, split at a
 * break where needed. A Scope chain carries the current row and the row range for calculated
 * fields, and sub reports add a link to it. The page state (y_, limit_, pageTop_, column_) is
 * shared by the placing methods and is set by newPage, so a page must be open before anything is
 * emitted.
 */
#include "ReportEngine.h"

#include "VornException.h"

#include <QDate>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

// Tolerance for comparing positions, so that rounding in sums of millimetres does not push a band
// that just fits to the next page.
constexpr double kEps = 0.01;            // mm
constexpr double kReferenceDpi = 1200;

// Text is measured against this tiny image rather than a screen or printer, so line breaks and
// heights do not depend on where the report is shown. Only its resolution matters, never its
// pixels.
QPaintDevice* referenceDevice()
{
    static QImage device = [] {
        QImage image(4, 4, QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(kReferenceDpi / 0.0254));
        image.setDotsPerMeterY(qRound(kReferenceDpi / 0.0254));
        return image;
    }();
    return &device;
}

// At the reference resolution 1200 px are 25.4 mm, one inch. Font metrics come in pixels, whereas
// the layout works in millimetres.
double pxToMm(double px) { return px * 25.4 / kReferenceDpi; }
double mmToPx(double mm) { return mm * kReferenceDpi / 25.4; }

[[noreturn]] void dataFail(const QString& message)
{
    throw VornException(message, QStringLiteral("EReportDataError"));
}

// Tells a number pattern from a date pattern or a "Yes;No" pair: a single 0 or # anywhere makes it
// a number pattern. formatNumber relies on this, as it needs at least one such character to find
// its start.
bool isNumberFormat(const QString& format)
{
    return format.contains(QLatin1Char('0')) || format.contains(QLatin1Char('#'));
}

// Splits the format into prefix, digit pattern and suffix. With "$#,##0.00" the prefix is "$", the
// pattern "#,##0.00" gives two decimals and thousands separators, and -1234.5 prints as
// "-$1,234.50". The separators are fixed as point and comma, whatever the locale.
QString formatNumber(double value, const QString& format)
{
    const int first = int(format.indexOf(QRegularExpression(QStringLiteral("[#0]"))));
    int last = first;
    for (int i = first; i < format.size(); ++i)
        if (QStringLiteral("#0,.").contains(format[i]))
            last = i;
    const QString prefix = format.left(first);
    const QString suffix = format.mid(last + 1);
    const QString pattern = format.mid(first, last - first + 1);
    const int dot = int(pattern.indexOf(QLatin1Char('.')));
    const int decimals = dot < 0 ? 0 : int(pattern.size()) - dot - 1;
    const bool thousands = pattern.contains(QLatin1Char(','));
    // Formatted without its sign, so that the minus can go before the prefix and the grouping
    // below counts digits only.
    QString digits = QString::number(std::fabs(value), 'f', decimals);
    if (thousands) {
        const int point = int(digits.indexOf(QLatin1Char('.')));
        int end = point < 0 ? int(digits.size()) : point;
        // Works from the right so that earlier insertions do not move later positions: "1234567"
        // gets a comma at 4, then at 1, and becomes "1,234,567". Stopping above 0 avoids a leading
        // comma in "123".
        for (int i = end - 3; i > 0; i -= 3)
            digits.insert(i, QLatin1Char(','));
    }
    // A value that rounds to zero loses its sign: -0.001 with two decimals prints "0.00", not
    // "-0.00".
    const bool negative = value < 0 && digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return (negative ? QStringLiteral("-") : QString()) + prefix + digits + suffix;
}

QString plainNumber(double value)
{
    // Beyond 1e15 the value skips the integer path and is written as a decimal with its trailing
    // zeros cut.
    if (std::fabs(value - std::round(value)) < 1e-9 && std::fabs(value) < 1e15)
        return QString::number(qint64(std::round(value)));
    QString s = QString::number(value, 'f', 2);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

// Returns false for null and for text that is not a number, and callers must then ignore out. Text
// such as " 12.5 " does count as a number here; formatValue excludes strings itself where that is
// not wanted.
bool toNumber(const QVariant& v, double& out)
{
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        out = v.toDouble();
        return true;
    default:
        break;
    }
    bool ok = false;
    out = v.toString().trimmed().toDouble(&ok);
    return ok;
}

} // namespace

// One level of data in reach of a component: a table, its current row and the enclosing level. A
// row of -1 means no current row, and field lookup then passes on to the parent. The range is half
// open, rangeEnd being the row after the last one covered.
struct ReportEngine::Scope {
    const ReportTable* table = nullptr;
    int row = -1;
    QString view;
    const Scope* parent = nullptr;
    int rangeStart = 0;   // the rows that calculated fields cover
    int rangeEnd = 0;
};

// The laid out content of a band or component before it has a place on a page.
struct ReportEngine::Block {
    std::vector<ReportDrawItem> items;   // relative to the block's top left
    double height = 0;
    std::vector<double> breaks;          // where the block may be split between pages

    // Copies the items and breaks with an offset but leaves height alone; the caller must set it,
    // since growth and band height decide it.
    void append(const Block& other, double dx, double dy)
    {
        for (const ReportDrawItem& item : other.items) {
            ReportDrawItem moved = item;
            moved.rect.translate(dx, dy);
            moved.line.translate(dx, dy);
            items.push_back(std::move(moved));
        }
        for (double b : other.breaks)
            breaks.push_back(b + dy);
    }
};

QFont ReportEngine::makeFont(const ReportFont& font)
{
    QFont f(font.family);
    f.setPointSizeF(font.size);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    // Without hinting, glyph widths are not fitted to the pixel grid, so text measured at the
    // reference resolution keeps its proportions at other resolutions.
    f.setHintingPreference(QFont::PreferNoHinting);
    // Latin text unshaped: no ligatures, so PDF text searches find "fire".
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// The distance from one baseline to the next, used as the height of each wrapped line, so wrapText
// and this method must build the font the same way.
double ReportEngine::lineHeight(const ReportFont& font)
{
    return pxToMm(QFontMetricsF(makeFont(font), referenceDevice()).lineSpacing());
}

// Returns the lines as they will be printed, one string each. Empty text gives an empty list, so a
// component without text produces no line and no growth.
QStringList ReportEngine::wrapText(const QString& text, const ReportFont& font, double widthMm)
{
    QString t = text;
    // The pair must be replaced before the single characters, or each Windows line end would turn
    // into two breaks and print an empty line.
    t.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    t.replace(QLatin1Char('\r'), QChar::LineSeparator);
    QStringList lines;
    if (t.isEmpty())
        return lines;
    QTextLayout layout(t, makeFont(font), referenceDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // At least one pixel, so that a component of zero width still gives the layout a usable line
    // width.
    const double width = std::max(1.0, mmToPx(widthMm));
    for (;;) {
        // The layout hands out one line at a time and returns an invalid line when the text is
        // used up, which ends the loop.
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        QString part = t.mid(line.textStart(), line.textLength());
        // The separator has done its work as a forced break and must not be drawn. Blanks at the
        // wrap position go too, as they would shift right-aligned or centred text.
        part.remove(QChar::LineSeparator);
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        lines.append(part);
    }
    layout.endLayout();
    return lines;
}

// Chooses the form by format and value type: a "Yes;No" pair, a number pattern, or a date pattern,
// in that order. Null gives empty text whatever the format, so a null never prints as "No" or "0".
QString ReportEngine::formatValue(const QVariant& value, const QString& format)
{
    if (!value.isValid() || value.isNull())
        return {};
    double number = 0;
    // Text that looks like a number stays as stored when there is no format, so a code such as
    // "007" keeps its zeros.
    const bool numeric = toNumber(value, number) && value.typeId() != QMetaType::QString;
    if (!format.isEmpty()) {
        if (format.contains(QLatin1Char(';')) && !isNumberFormat(format)) {
            // "Yes;No" style: the first text for true, the second for false.
            const QStringList parts = format.split(QLatin1Char(';'));
            double n = 0;
            const bool truth = toNumber(value, n) ? n != 0 : value.toString().compare(u"true", Qt::CaseInsensitive) == 0;
            return truth ? parts.value(0) : parts.value(1);
        }
        if (isNumberFormat(format)) {
            if (toNumber(value, number))
                return formatNumber(number, format);
            // A value that is no number ignores a number pattern and prints as it is.
            return value.toString();
        }
        // Dates are read from text: "2024-03-05 14:30:00" matches as date and time from its first
        // 19 characters, and failing that the first 10 are tried as a date. Text that fits neither
        // is printed unchanged.
        const QString s = value.toString();
        const QDateTime dt = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (dt.isValid())
            return dt.toString(format);
        const QDate d = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            return d.toString(format);
        return s;
    }
    if (numeric)
        return plainNumber(number);
    return value.toString();
}

ReportEngine::ReportEngine(const ReportTemplate& report, ReportDataProvider& data, ReportImageResolver resolver)
    : report_(report), data_(data), resolver_(std::move(resolver))
{
}

// Runs the query of a view, or returns the stored rows if it has no master. The reference stays
// valid while the table is held in unlinkedViews_ or tables_, which run clears at its start and
// end. Both hold shared pointers, so adding further tables does not move those already handed out.
const ReportTable& ReportEngine::rowsOf(const ReportDataView& view, const Scope* scope)
{
    QVariantList linkValues;
    if (view.master.isEmpty()) {
        // A view without a master gives the same rows all through the report.
        const QString key = view.name.toLower();
        auto it = unlinkedViews_.find(key);
        if (it != unlinkedViews_.end())
            return *it->second;
        const BoundSql bound = BuildDataViewSql(view);
        auto table = std::make_shared<ReportTable>(data_.select(bound.sql, bound.params));
        unlinkedViews_[key] = table;
        return *table;
    }
    {
        // The nearest enclosing scope of the master view supplies the link values, so a nested sub
        // report finds its master through any levels between.
        const Scope* master = scope;
        while (master && master->view.compare(view.master, Qt::CaseInsensitive) != 0)
            master = master->parent;
        for (const ReportDataLink& link : view.links) {
            if (!master || !master->table || master->row < 0) {
                // Without a current master row an invalid value still fills the place, since
                // BuildDataViewSql matches values to links by position.
                linkValues.append(QVariant());
                continue;
            }
            const int idx = master->table->indexOf(link.masterField);
            if (idx < 0)
                dataFail(QStringLiteral("Field %1 not found in data view %2.").arg(link.masterField, view.master));
            linkValues.append(master->table->rows[size_t(master->row)].value(idx));
        }
    }
    const BoundSql bound = BuildDataViewSql(view, linkValues);
    // Rows of a linked view depend on the master row, so each call runs the query anew and the
    // result is stored without a key.
    tables_.push_back(std::make_shared<ReportTable>(data_.select(bound.sql, bound.params)));
    return *tables_.back();
}

// Looks from the innermost scope outwards. Without a view name the first level that has the field
// wins, so a sub report can show a field of its master row. With a view name only that view
// counts, and a missing field there gives an invalid value rather than a field of the same name
// further out.
QVariant ReportEngine::fieldValue(const Scope& scope, const QString& view, const QString& field) const
{
    for (const Scope* s = &scope; s; s = s->parent) {
        if (!s->table || s->row < 0)
            continue;
        if (!view.isEmpty() && s->view.compare(view, Qt::CaseInsensitive) != 0)
            continue;
        const int idx = s->table->indexOf(field);
        if (idx >= 0)
            return s->table->rows[size_t(s->row)].value(idx);
        if (!view.isEmpty())
            return {};
    }
    if (!view.isEmpty()) {
        // A view outside the scope: its first row for the current master row.
        const ReportDataView* dv = report_.findDataView(view);
        if (!dv)
            dataFail(QStringLiteral("Data view %1 not found.").arg(view));
        // The method is const for its callers, but fetching rows adds to the stored tables, hence
        // the cast.
        const ReportTable& table = const_cast<ReportEngine*>(this)->rowsOf(*dv, &scope);
        const int idx = table.indexOf(field);
        if (idx >= 0 && !table.rows.empty())
            return table.rows.front().value(idx);
    }
    return {};
}

// Puts fixed texts and field values together, with texts[i] standing before values[i] and one more
// text at the end. For "[City], [Zip] [State]" with values "Bonn", "" and "NRW", the empty value
// is skipped and the separator after "Bonn" is used, giving "Bonn, NRW".
QString ReportEngine::joinExpression(const QStringList& texts, const QStringList& values)
{
    // Only separators made of blanks, line breaks and punctuation that joins
    // are dropped with an empty value: words between fields ("[Beds] beds,
    // [Baths] baths") and brackets belong to a value and stay as written.
    static const QRegularExpression joiner(QStringLiteral("^[\\s,;:/|\\-\\x{2013}\\x{2014}\\x{00B7}\\x{2022}]*$"));
    // One unsuitable text between two fields switches dropping off for the whole expression. The
    // first and last texts are not tested, as they stand outside the fields and are printed in
    // either case.
    bool joins = texts.size() == values.size() + 1;
    for (qsizetype i = 1; joins && i < values.size(); ++i)
        joins = joiner.match(texts[i]).hasMatch();
    QString out = texts.value(0);
    qsizetype last = -1;   // the value printed last
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!joins) {
            out += values[i] + texts.value(i + 1);
            continue;
        }
        if (values[i].trimmed().isEmpty())
            continue;
        if (last >= 0) {
            // The separator that followed the value before, unless one of
            // those dropped breaks the line: an address keeps its lines.
            QString separator = texts[last + 1];
            // With texts ", " and a line break around an empty middle value, the break replaces
            // the comma, so the next value still starts on its own line.
            for (qsizetype k = last + 1; k <= i && !separator.contains(QLatin1Char('\n')); ++k)
                if (texts[k].contains(QLatin1Char('\n')))
                    separator = texts[k];
            out += separator;
        }
        out += values[i];
        last = i;
    }
    if (joins)
        out += texts.value(values.size());
    return out;
}

// Gives the text a component prints for the scope's current row. The page variables return empty
// text here, because addComponent passes their number on in the draw item instead.
QString ReportEngine::componentText(const ReportComponent& c, const Scope& scope) const
{
    switch (c.type) {
    case ReportComponentType::Label:
        return c.text;
    case ReportComponentType::DBText:
    case ReportComponentType::DBMemo:
        if (!c.dataField.isEmpty())
            return formatValue(fieldValue(scope, c.dataView, c.dataField), c.displayFormat);
        {
            // An expression: text with [Field] or [View.Field] tags.
            static const QRegularExpression tag(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)(?:\\.([A-Za-z_][A-Za-z0-9_]*))?\\]"));
            QStringList texts, values;
            qsizetype pos = 0;
            auto it = tag.globalMatch(c.text);
            while (it.hasNext()) {
                const auto m = it.next();
                texts << c.text.mid(pos, m.capturedStart() - pos);
                // With one name in the tag, the first capture is the field and the component's own
                // view applies; with two, the first is the view and the second the field.
                const QString view = m.captured(2).isEmpty() ? c.dataView : m.captured(1);
                const QString field = m.captured(2).isEmpty() ? m.captured(1) : m.captured(2);
                values << formatValue(fieldValue(scope, view, field), c.displayFormat);
                pos = m.capturedEnd();
            }
            // The text after the last tag, possibly empty, completes the one extra text that
            // joinExpression expects.
            texts << c.text.mid(pos);
            return joinExpression(texts, values);
        }
    case ReportComponentType::Calc:
        return formatValue(calculate(c, scope), c.displayFormat);
    case ReportComponentType::SystemVariable: {
        // The time is taken once at the start of the run, so dates and times agree on all pages.
        const QDateTime now = pages_.created;
        const QLocale locale;
        switch (c.variable) {
        case ReportSystemVariable::Date:
            return c.displayFormat.isEmpty() ? locale.toString(now.date(), QLocale::ShortFormat) : now.date().toString(c.displayFormat);
        case ReportSystemVariable::Time:
            return c.displayFormat.isEmpty() ? locale.toString(now.time(), QLocale::ShortFormat) : now.time().toString(c.displayFormat);
        case ReportSystemVariable::DateTime:
        case ReportSystemVariable::PrintDateTime:
            return c.displayFormat.isEmpty() ? locale.toString(now, QLocale::ShortFormat) : now.toString(c.displayFormat);
        default:
            return {};
        }
    }
    default:
        return {};
    }
}

// Works out a count, sum, average, minimum or maximum over the row range of the scope. The caller
// sets the range, so the same component gives a running total in a detail band, a group total in a
// group footer and a grand total in the summary.
QVariant ReportEngine::calculate(const ReportComponent& c, const Scope& scope) const
{
    // The rows of the scope that holds the field (the innermost by default).
    const Scope* s = &scope;
    if (!c.dataView.isEmpty())
        while (s && s->view.compare(c.dataView, Qt::CaseInsensitive) != 0)
            s = s->parent;
    if (!s || !s->table)
        return c.function == ReportCalcFunction::Count ? QVariant(0) : QVariant();
    const int idx = c.dataField.isEmpty() ? -1 : s->table->indexOf(c.dataField);
    int count = 0;
    double sum = 0, minimum = 0, maximum = 0;
    for (int r = s->rangeStart; r < s->rangeEnd && r < int(s->table->rows.size()); ++r) {
        // Without a field there is nothing to add up, and each row in the range counts.
        if (idx < 0) {
            ++count;
            continue;
        }
        double v = 0;
        // Null and non-numeric values are left out of the count as well, so the average of 4, null
        // and 8 is 6, not 4.
        if (!toNumber(s->table->rows[size_t(r)].value(idx), v))
            continue;
        minimum = count == 0 ? v : std::min(minimum, v);
        maximum = count == 0 ? v : std::max(maximum, v);
        sum += v;
        ++count;
    }
    switch (c.function) {
    case ReportCalcFunction::Count: return count;
    case ReportCalcFunction::Sum: return sum;
    // With no numeric value there is no average, and an invalid result prints as empty text. Sum
    // and Count give 0 in that case.
    case ReportCalcFunction::Avg: return count ? QVariant(sum / count) : QVariant();
    case ReportCalcFunction::Min: return count ? QVariant(minimum) : QVariant();
    case ReportCalcFunction::Max: return count ? QVariant(maximum) : QVariant();
    }
    return {};
}

// Adds the draw items of one component to the block at rect. It reports through growth how much
// taller than designed the component became, and through blank whether a data text printed
// nothing; layoutBand uses both to move the neighbours.
void ReportEngine::addComponent(Block& block, const ReportComponent& c, const Scope& scope, const QRectF& rect,
                                double& growth, bool* blank)
{
    growth = 0;
    if (blank)
        *blank = false;
    const double w = rect.width();
    const double h = rect.height();
    // Items are built relative to the component's own corner and moved to rect here, so the cases
    // below can work from 0, 0.
    auto push = [&](ReportDrawItem item) {
        item.rect.translate(rect.topLeft());
        item.line.translate(rect.topLeft());
        block.items.push_back(std::move(item));
    };
    switch (c.type) {
    case ReportComponentType::Label:
    case ReportComponentType::DBText:
    case ReportComponentType::DBMemo:
    case ReportComponentType::Calc:
    case ReportComponentType::SystemVariable: {
        const QString text = componentText(c, scope);
        // Limited to data texts: an empty label or calculated field keeps its place in the band.
        if (blank)
            *blank = (c.type == ReportComponentType::DBText || c.type == ReportComponentType::DBMemo)
                     && text.trimmed().isEmpty();
        ReportDrawItem item;
        item.kind = ReportDrawItem::Text;
        item.font = c.font;
        item.alignment = c.alignment;
        // The page count is not known until the report ends, so the item carries the variable's
        // number and no final text.
        if (c.type == ReportComponentType::SystemVariable &&
            (c.variable == ReportSystemVariable::PageNo || c.variable == ReportSystemVariable::PageCount ||
             c.variable == ReportSystemVariable::PageNofM))
            item.variable = int(c.variable);
        double height = h;
        std::vector<ReportDrawItem> lines;
        // A page variable is never wrapped, as its text is still missing and there is nothing to
        // measure.
        if (c.wordWrap && item.variable < 0) {
            const QStringList parts = wrapText(text, c.font, w);
            const double lh = lineHeight(c.font);
            for (int i = 0; i < parts.size(); ++i) {
                const double top = i * lh;
                // Without stretch, lines that do not fit are dropped, but the first is kept even
                // in a box that is too low. With a box of 12 mm and lines of 5 mm, two lines
                // print, since the third would end at 15.
                if (!c.stretch && i > 0 && top + lh > h + kEps)
                    break;
                ReportDrawItem line = item;
                line.text = parts[i];
                // Each line has its own rectangle, so vertical alignment within the component no
                // longer applies; the horizontal part is kept.
                line.alignment = (c.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
                line.rect = QRectF(0, top, w, lh);
                lines.push_back(std::move(line));
                // A break before each line but the first lets place split a long memo between
                // lines. Breaks are in block coordinates, hence the added rect.top().
                if (i > 0)
                    block.breaks.push_back(rect.top() + top);
            }
            if (c.stretch)
                height = std::max(h, parts.size() * lh);
        } else {
            item.text = text;
            item.rect = QRectF(0, 0, w, h);
            lines.push_back(std::move(item));
        }
        growth = height - h;
        // The fill goes in before the lines, because items are added in drawing order and it would
        // otherwise cover the text. It uses the grown height.
        if (c.background.isValid()) {
            ReportDrawItem fill;
            fill.kind = ReportDrawItem::Fill;
            fill.rect = QRectF(0, 0, w, height);
            fill.brushColor = c.background;
            push(std::move(fill));
        }
        for (ReportDrawItem& line : lines)
            if (!line.text.isEmpty() || line.variable >= 0)
                push(std::move(line));
        break;
    }
    case ReportComponentType::Image:
    case ReportComponentType::DBImage: {
        ReportDrawItem item;
        item.kind = ReportDrawItem::Picture;
        item.rect = QRectF(0, 0, w, h);
        item.keepAspect = c.keepAspect;
        item.center = c.center;
        if (c.type == ReportComponentType::Image) {
            if (!c.imageData.isEmpty()) {
                auto image = std::make_shared<QImage>(QImage::fromData(c.imageData));
                if (image->isNull())
                    break;
                staticImages_.push_back(image);
                item.image = image;
            } else if (!c.fileName.isEmpty() && QFileInfo::exists(c.fileName)) {
                item.imageFile = c.fileName;
            } else {
                break;
            }
            item.imageName = c.name;
        } else {
            item.direct = c.graphicType == GraphicTypeMetaFile;
            item.imageName = c.name + scope.view + c.dataField + QString::number(scope.row);
            // A handler supplies the picture; the file is not read.
            if (c.onGetPicture) {
                auto picture = std::make_shared<QImage>();
                c.onGetPicture(c, *picture);
                if (picture->isNull())
                    break;
                staticImages_.push_back(picture);
                item.image = picture;
                push(std::move(item));
                break;
            }
            if (!c.autoDisplay)
                break;
            // Only text fields name files; null counts as empty.
            const QVariant value = fieldValue(scope, c.dataView, c.dataField);
            // A null, a number or binary data is not taken as a file name, and the component draws
            // nothing.
            if (value.typeId() != QMetaType::QString)
                break;
            const QString stored = value.toString().trimmed();
            if (stored.isEmpty())
                break;
            QString file;
            // The resolver has the first say. If there is none or it returns nothing, a relative
            // name is looked up under c.fileName, which serves as a folder here: "pics\a.png" with
            // the folder "/data" becomes "/data/pics/a.png".
            if (resolver_)
                file = resolver_(stored);
            if (file.isEmpty()) {
                QString name = stored;
                name.replace(QLatin1Char('\\'), QLatin1Char('/'));
                file = QFileInfo(name).isAbsolute() || c.fileName.isEmpty() ? name : c.fileName + QLatin1Char('/') + name;
            }
            if (!QFileInfo(file).isFile())
                break;   // a missing picture leaves its frame empty
            item.imageFile = file;
        }
        push(std::move(item));
        break;
    }
    case ReportComponentType::Line: {
        ReportDrawItem item;
        item.kind = ReportDrawItem::Line;
        // The item keeps the whole component rectangle beside the line itself, because splitting
        // between pages goes by the rectangle's top and bottom.
        item.rect = QRectF(0, 0, w, h);
        item.penWidth = c.penWidth;
        item.penColor = c.penColor;
        switch (c.linePosition) {
        case ReportLinePosition::Top: item.line = QLineF(0, 0, w, 0); break;
        case ReportLinePosition::Bottom: item.line = QLineF(0, h, w, h); break;
        case ReportLinePosition::Left: item.line = QLineF(0, 0, 0, h); break;
        case ReportLinePosition::Right: item.line = QLineF(w, 0, w, h); break;
        }
        push(std::move(item));
        break;
    }
    case ReportComponentType::Shape: {
        ReportDrawItem item;
        item.kind = ReportDrawItem::Shape;
        item.rect = QRectF(0, 0, w, h);
        item.shape = c.shape;
        item.penWidth = c.penWidth;
        item.penColor = c.penColor;
        item.brushColor = c.brushColor;
        push(std::move(item));
        break;
    }
    case ReportComponentType::SubReport: {
        if (!c.subReport)
            break;
        Block sub = layoutSubReport(c, scope);
        // Growth is reported only with stretch; without it the sub report is still added in full,
        // but the components below are not pushed down.
        if (c.stretch)
            growth = std::max(0.0, sub.height - h);
        block.append(sub, rect.left(), rect.top());
        break;
    }
    }
}

// Lays out a whole sub report as one block for the current master row. Its child scope has the
// enclosing scope as parent, which is how links and unqualified fields reach the master. The block
// goes into the parent band, and place splits it there between the bands.
ReportEngine::Block ReportEngine::layoutSubReport(const ReportComponent& c, const Scope& scope)
{
    Block block;
    const ReportDataView* view = report_.findDataView(c.subReport->dataView);
    if (!view)
        dataFail(QStringLiteral("Data view %1 not found.").arg(c.subReport->dataView));
    const ReportTable& table = rowsOf(*view, &scope);
    const int n = int(table.rows.size());
    Scope child;
    child.table = &table;
    child.view = view->name;
    child.parent = &scope;
    child.rangeStart = 0;
    // The range covers all rows for each band, so a calculated field gives the total of the sub
    // report in its detail band too, unlike in the main report.
    child.rangeEnd = n;
    auto add = [&](const ReportBand& band) {
        Block b = layoutBand(band, child, c.rect.width());
        // A break goes where two bands meet, and none at the very top, where a split would gain
        // nothing.
        if (block.height > 0)
            block.breaks.push_back(block.height);
        block.append(b, 0, block.height);
        block.height += b.height;
    };
    // A sub report's title is the heading of its rows: with no rows there is nothing to head.
    for (const ReportBand& band : c.subReport->bands)
        if ((band.type == ReportBandType::Title && n > 0) || band.type == ReportBandType::PageHeader)
            add(band);
    // Each detail band runs through all rows before the next detail band starts. The row is still
    // -1 while the headings above are laid out.
    for (const ReportBand& band : c.subReport->bands)
        if (band.type == ReportBandType::Detail)
            for (int r = 0; r < n; ++r) {
                child.row = r;
                add(band);
            }
    // Closing bands see the last row; with no rows this gives -1 again, which means no current
    // row.
    child.row = n - 1;
    for (const ReportBand& band : c.subReport->bands)
        if (band.type == ReportBandType::Summary || band.type == ReportBandType::PageFooter)
            add(band);
    return block;
}

// Lays out a band in three passes: each component on its own, then the upward moves for blank data
// texts, then the shifts caused by growth. The passes are separate because a component may depend
// on one listed after it.
ReportEngine::Block ReportEngine::layoutBand(const ReportBand& band, const Scope& scope, double width)
{
    Q_UNUSED(width);
    Block block;
    struct Laid {
        Block content;
        QRectF rect;
        double growth = 0;
        bool dataText = false;
        bool blank = false;   // a data text printing nothing
    };
    std::vector<Laid> laid;
    laid.reserve(size_t(band.components.size()));
    for (const ReportComponent& c : band.components) {
        Laid l;
        l.rect = c.rect;
        l.dataText = c.type == ReportComponentType::DBText || c.type == ReportComponentType::DBMemo;
        // Laid out at 0, 0, since the final position is known only after the heights of the other
        // components.
        addComponent(l.content, c, scope, QRectF(QPointF(0, 0), c.rect.size()), l.growth, &l.blank);
        laid.push_back(std::move(l));
    }
    // A data text that prints nothing gives its line up: the data texts
    // stacked right below it in its column (same left and width, each
    // starting where the one above ends) move up, so that an address block
    // shows no gap where a branch has no phone. Not where anything else
    // starts on one of those lines, as a caption beside its value would.
    std::vector<double> lift(laid.size(), 0);
    const auto near = [](double a, double b) { return std::abs(a - b) < kEps; };
    for (size_t i = 0; i < laid.size(); ++i) {
        if (!laid[i].blank)
            continue;
        const QRectF& line = laid[i].rect;
        // Collects the column of data texts from the blank one downwards, each starting where the
        // last one ended. Texts of no height are left out, and one already in the stack is not
        // taken twice, so the search must end.
        std::vector<size_t> stack{i};
        for (double bottom = line.bottom();;) {
            size_t next = laid.size();
            for (size_t j = 0; j < laid.size() && next == laid.size(); ++j)
                if (laid[j].dataText && near(laid[j].rect.top(), bottom) && near(laid[j].rect.left(), line.left())
                    && near(laid[j].rect.width(), line.width()) && laid[j].rect.height() > kEps
                    && std::find(stack.begin(), stack.end(), j) == stack.end())
                    next = j;
            if (next == laid.size())
                break;
            stack.push_back(next);
            bottom = laid[next].rect.bottom();
        }
        // Nothing follows directly below, so there is nothing to move up.
        if (stack.size() < 2)
            continue;
        bool alone = true;
        for (size_t k = 0; k < laid.size() && alone; ++k)
            if (std::find(stack.begin(), stack.end(), k) == stack.end())
                for (size_t m : stack)
                    if (near(laid[k].rect.top(), laid[m].rect.top()))
                        alone = false;
        if (!alone)
            continue;
        // Lifts add up: in a column of three texts of 5 mm with the first two blank, the third
        // moves up 5 for each and ends 10 higher, on the first line.
        for (size_t s = 1; s < stack.size(); ++s)
            lift[stack[s]] += line.height();
    }
    // A component that grows pushes down the components below it.
    double originalBottom = 0, bottom = 0;
    // Tests use the designed rectangles, not the shifted ones, so the result does not depend on
    // the order of the components. A component moves down by the growth of those that end at or
    // above its top.
    for (size_t i = 0; i < laid.size(); ++i) {
        double shift = -lift[i];
        for (size_t j = 0; j < laid.size(); ++j)
            if (j != i && laid[j].growth > 0 && laid[j].rect.bottom() <= laid[i].rect.top() + kEps)
                shift += laid[j].growth;
        block.append(laid[i].content, laid[i].rect.left(), laid[i].rect.top() + shift);
        originalBottom = std::max(originalBottom, laid[i].rect.bottom());
        bottom = std::max(bottom, laid[i].rect.bottom() + shift + laid[i].growth);
    }
    // Keeps the designed space under the lowest component. In a band of 20 whose content ends at
    // 15 and grows by 10, content ends at 25 and the band becomes 30. The band never gets lower
    // than designed, even when texts moved up.
    block.height = std::max(band.height, bottom + std::max(0.0, band.height - originalBottom));
    // place takes the last suitable break it meets, so the breaks must be in ascending order.
    std::sort(block.breaks.begin(), block.breaks.end());
    return block;
}

// Closes the current page, opens the next and resets the cursor. The page header is laid out with
// the row the main loop has reached, so its fields can change from page to page.
void ReportEngine::newPage()
{
    if (pageOpen_)
        finishPage();
    pages_.pages.emplace_back();
    pageOpen_ = true;
    column_ = 0;
    rowHeight_ = 0;
    const QSizeF size = report_.page.size();
    y_ = report_.page.topMargin;
    // The lower edge for content keeps room for the page footer in its designed height, the same
    // height that finishPage uses to position it.
    limit_ = size.height() - report_.page.bottomMargin - (pageFooter_ ? pageFooter_->height : 0);
    if (pageHeader_) {
        Scope empty;
        Block header = layoutBand(*pageHeader_, currentScope_ ? *currentScope_ : empty,
                                  size.width() - report_.page.leftMargin - report_.page.rightMargin);
        for (ReportDrawItem item : header.items) {
            item.rect.translate(report_.page.leftMargin, y_);
            item.line.translate(report_.page.leftMargin, y_);
            pages_.pages.back().items.push_back(std::move(item));
        }
        y_ += header.height;
    }
    // Set after the header: y_ above this mark means that the page holds content, and that test
    // prevents needless empty pages and endless page changes in place.
    pageTop_ = y_;
}

// Adds the page footer and marks the page as closed. A second call does nothing, so newPage and
// the end of run can both call it.
void ReportEngine::finishPage()
{
    if (!pageOpen_)
        return;
    pageOpen_ = false;
    if (!pageFooter_)
        return;
    const QSizeF size = report_.page.size();
    Scope empty;
    Block footer = layoutBand(*pageFooter_, currentScope_ ? *currentScope_ : empty,
                              size.width() - report_.page.leftMargin - report_.page.rightMargin);
    const double top = size.height() - report_.page.bottomMargin - pageFooter_->height;
    for (ReportDrawItem item : footer.items) {
        item.rect.translate(report_.page.leftMargin, top);
        item.line.translate(report_.page.leftMargin, top);
        pages_.pages.back().items.push_back(std::move(item));
    }
}

namespace {
// Copies the items whose top lies from "from" up to but not including "to", so an item belongs to
// exactly one of two neighbouring slices. The slice's upper edge lands at y.
void emitItems(std::vector<ReportDrawItem>& out, const std::vector<ReportDrawItem>& items, double x, double y,
               double from, double to)
{
    for (const ReportDrawItem& item : items) {
        if (item.rect.top() < from - kEps || item.rect.top() >= to - kEps)
            continue;
        ReportDrawItem moved = item;
        moved.rect.translate(x, y - from);
        moved.line.translate(x, y - from);
        out.push_back(std::move(moved));
    }
}
} // namespace

// Puts a block on the page at the cursor, over several pages if needed. "from" is how much of the
// block has been printed. Each turn prints the rest, prints a slice and goes on, or opens a new
// page; as a new page has no content yet, the page change cannot repeat without progress.
void ReportEngine::place(Block block, double x)
{
    if (!pageOpen_)
        newPage();
    double from = 0;
    for (;;) {
        const double rest = block.height - from;
        const double available = limit_ - y_;
        if (rest <= available + kEps) {
            // The distant upper bound includes items that reach or start below the block's height.
            emitItems(pages_.pages.back().items, block.items, x, y_, from, block.height + 1e9);
            y_ += rest;
            return;
        }
        // Split at the lowest break that fits and that no item straddles.
        double cut = -1;
        // For a block of 120 with breaks at 40 and 80 and 100 available, the cut is 80, and the
        // remaining 40 go to the next page.
        for (double b : block.breaks) {
            if (b <= from + kEps || b - from > available + kEps)
                continue;
            bool straddled = false;
            for (const ReportDrawItem& item : block.items)
                if (item.rect.top() < b - kEps && item.rect.bottom() > b + kEps && item.rect.top() >= from - kEps) {
                    // A background fill or a frame around stretched text spans the breaks between
                    // its lines, so the block is not cut there.
                    straddled = true;
                    break;
                }
            if (!straddled)
                cut = b;
        }
        const bool pageHasContent = y_ > pageTop_ + kEps;
        // No usable break here, but the rest fits on a fresh page, so it moves there in one piece.
        if (cut < 0 && pageHasContent && rest <= limit_ - pageTop_ + kEps) {
            newPage();
            continue;
        }
        // Even a full page is too short for the rest, but its greater room may bring a break into
        // reach that the space left here does not.
        if (cut < 0 && pageHasContent && !block.breaks.empty()) {
            newPage();
            continue;
        }
        if (cut < 0) {
            // Taller than a page and unbreakable: it is cut off at the page end.
            emitItems(pages_.pages.back().items, block.items, x, y_, from, block.height + 1e9);
            y_ += rest;
            return;
        }
        emitItems(pages_.pages.back().items, block.items, x, y_, from, cut);
        from = cut;
        newPage();
    }
}

// Ends a started row of columns by moving the cursor below its tallest block. Until then y_ stays
// at the top of the row, so this must run before anything of full width is placed.
void ReportEngine::flushColumns()
{
    if (column_ > 0) {
        y_ += rowHeight_;
        column_ = 0;
        rowHeight_ = 0;
    }
}

// Places a band of full width. A null band is accepted, so run can pass bands the template does
// not have.
void ReportEngine::placeBand(const ReportBand* band, const Scope& scope)
{
    if (!band)
        return;
    flushColumns();
    const double width = report_.page.size().width() - report_.page.leftMargin - report_.page.rightMargin;
    place(layoutBand(*band, scope, width), report_.page.leftMargin);
}

// Places one detail row, either at full width or in the next free column. With several columns a
// block is never split: it moves to the next page whole.
void ReportEngine::placeDetail(const ReportBand& band, const Scope& scope)
{
    const double width = report_.page.size().width() - report_.page.leftMargin - report_.page.rightMargin;
    if (band.columns <= 1) {
        place(layoutBand(band, scope, width), report_.page.leftMargin);
        return;
    }
    if (!pageOpen_)
        newPage();
    // With a width of 190, three columns and a spacing of 5, each column is 60 wide and they start
    // 65 apart.
    const double columnWidth = (width - (band.columns - 1) * band.columnSpacing) / band.columns;
    Block block = layoutBand(band, scope, columnWidth);
    // A row already started, or content above it, means a new page offers more room; on an
    // untouched page a block that is too tall is printed where it is.
    if (y_ + block.height > limit_ + kEps && (column_ > 0 || y_ > pageTop_ + kEps)) {
        newPage();
    }
    // Worked out after the possible page change, which sets column_ back to 0.
    const double x = report_.page.leftMargin + column_ * (columnWidth + band.columnSpacing);
    emitItems(pages_.pages.back().items, block.items, x, y_, 0, block.height + 1e9);
    rowHeight_ = std::max(rowHeight_, block.height);
    if (++column_ >= band.columns)
        flushColumns();
}

// Builds the pages from start to end. State of an earlier run is reset first, as the fields are
// shared by all methods.
ReportPages ReportEngine::run()
{
    pages_ = ReportPages();
    pages_.pageSize = report_.page.size();
    pages_.title = report_.title;
    pages_.landscape = report_.page.landscape;
    pages_.created = QDateTime::currentDateTime();
    tables_.clear();
    unlinkedViews_.clear();
    currentScope_ = nullptr;
    pageOpen_ = false;

    const ReportBand* title = nullptr;
    const ReportBand* summary = nullptr;
    const ReportBand* detail = nullptr;
    std::vector<const ReportBand*> groupHeaders;
    std::vector<const ReportBand*> groupFooters;
    pageHeader_ = pageFooter_ = nullptr;
    for (const ReportBand& band : report_.bands) {
        switch (band.type) {
        // For these five band types the first one in the template is used and later ones are
        // ignored, whereas group bands are collected in order.
        case ReportBandType::Title: title = title ? title : &band; break;
        case ReportBandType::PageHeader: pageHeader_ = pageHeader_ ? pageHeader_ : &band; break;
        case ReportBandType::PageFooter: pageFooter_ = pageFooter_ ? pageFooter_ : &band; break;
        case ReportBandType::Summary: summary = summary ? summary : &band; break;
        case ReportBandType::Detail: detail = detail ? detail : &band; break;
        case ReportBandType::GroupHeader: groupHeaders.push_back(&band); break;
        case ReportBandType::GroupFooter: groupFooters.push_back(&band); break;
        }
    }
    // Pair each group header with the footer of the same field.
    std::vector<QString> groupFields;
    std::vector<const ReportBand*> footers;
    for (const ReportBand* h : groupHeaders) {
        groupFields.push_back(h->groupField);
        const ReportBand* f = nullptr;
        for (const ReportBand* g : groupFooters)
            if (g->groupField.compare(h->groupField, Qt::CaseInsensitive) == 0)
                f = g;
        footers.push_back(f);
    }
    for (const ReportBand* g : groupFooters) {
        bool paired = false;
        for (const QString& field : groupFields)
            paired = paired || field.compare(g->groupField, Qt::CaseInsensitive) == 0;
        // A footer without a header still forms a group. It comes after those with headers and so
        // is an inner level.
        if (!paired) {
            groupFields.push_back(g->groupField);
            groupHeaders.push_back(nullptr);
            footers.push_back(g);
        }
    }

    const ReportTable* main = nullptr;
    QString mainView;
    if (detail && !detail->dataView.isEmpty()) {
        const ReportDataView* view = report_.findDataView(detail->dataView);
        if (!view)
            dataFail(QStringLiteral("Data view %1 not found.").arg(detail->dataView));
        main = &rowsOf(*view, nullptr);
        mainView = view->name;
    }
    // A detail band without a data view prints once with no current row. Without a detail band
    // there are no rows, and only the title, the summary and the page bands appear.
    const int n = main ? int(main->rows.size()) : (detail ? 1 : 0);

    Scope scope;
    scope.table = main;
    scope.view = mainView;
    // The first row is current before the loop starts, so the title and the first page header can
    // show its fields.
    scope.row = main && n > 0 ? 0 : -1;
    scope.rangeStart = 0;
    scope.rangeEnd = main ? n : 0;
    // Must be set before newPage, which lays out the page header with it.
    currentScope_ = &scope;
    newPage();
    placeBand(title, scope);

    const size_t levels = groupFields.size();
    std::vector<int> groupStart(levels, 0);
    auto groupValue = [&](size_t level, int row) {
        if (!main)
            return QVariant();
        const int idx = main->indexOf(groupFields[level]);
        return idx < 0 ? QVariant() : main->rows[size_t(row)].value(idx);
    };
    // Closes the groups from the innermost level out to fromLevel. lastRow is the last row of the
    // ending groups, as the main scope has already moved on. If rows 3 to 5 form a group, the
    // range is 3 to 6 with the end excluded.
    auto placeFooters = [&](size_t fromLevel, int lastRow) {
        for (size_t l = levels; l-- > fromLevel;) {
            if (!footers[l])
                continue;
            Scope s = scope;
            s.row = lastRow;
            s.rangeStart = groupStart[l];
            s.rangeEnd = lastRow + 1;
            placeBand(footers[l], s);
        }
    };
    for (int i = 0; i < n; ++i) {
        scope.row = main ? i : -1;
        size_t changed = levels;
        if (i == 0) {
            changed = 0;
        } else {
            // Searches from the outermost level, because a change there also ends the groups
            // inside it, even if their own value stays the same. A new city, for example, restarts
            // the street group within it.
            for (size_t l = 0; l < levels; ++l)
                if (groupValue(l, i) != groupValue(l, i - 1)) {
                    changed = l;
                    break;
                }
        }
        if (changed < levels) {
            // Footers come before groupStart is updated, as their totals need the start of the
            // group that is ending.
            if (i > 0)
                placeFooters(changed, i - 1);
            for (size_t l = changed; l < levels; ++l) {
                groupStart[l] = i;
                if (!groupHeaders[l])
                    continue;
                // y_ does not yet include an unfinished row of columns, so the row must end before
                // the test below can tell whether the page has content.
                flushColumns();
                if (groupHeaders[l]->newPage && y_ > pageTop_ + kEps)
                    newPage();
                Scope s = scope;
                s.rangeStart = i;
                // Rows are not read ahead to the end of the group, so a calculated field in a
                // group header covers just the group's first row.
                s.rangeEnd = i + 1;
                placeBand(groupHeaders[l], s);
            }
        }
        Scope s = scope;
        s.rangeStart = 0;
        s.rangeEnd = i + 1;   // running totals in the detail band
        placeDetail(*detail, s);
    }
    // The last groups are not followed by a change of value, so their footers are placed here.
    if (n > 0)
        placeFooters(0, n - 1);
    // The summary and the last page footer see the last row, and their calculated fields cover the
    // whole table.
    scope.row = main && n > 0 ? n - 1 : -1;
    scope.rangeStart = 0;
    scope.rangeEnd = main ? n : 0;
    placeBand(summary, scope);
    flushColumns();
    finishPage();
    // It points to a local of this method and must not outlive it. The tables go after finishPage,
    // since the last footer may still read them.
    currentScope_ = nullptr;
    tables_.clear();
    unlinkedViews_.clear();
    // The result is a member, so without the move it would be copied.
    return std::move(pages_);
}

ReportPages RunReport(const ReportTemplate& report, ReportDataProvider& data, ReportImageResolver resolver)
{
    ReportEngine engine(report, data, std::move(resolver));
    return engine.run();
}
