// Response texts: the customer and agent tags and the property block of an
// enquiry's response, expanded over its hotlist.

#include "DtaModuleEnquiries.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "PromptService.h"
#include "QVStrings.h"
#include "QvFileUtils.h"
#include "TemplateTags.h"
#include "VornException.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <cmath>

namespace {

// The tags nest: the properties block holds the loop, and the loop holds the inner loop, whose
// text is one cell of a row. They are looked up without regard to letter case.
const QString PropertiesBeginTag = QStringLiteral("$VornPropertiesBegin$");
const QString PropertiesEndTag = QStringLiteral("$VornPropertiesEnd$");
const QString LoopBeginTag = QStringLiteral("$VornLoopBegin$");
const QString LoopEndTag = QStringLiteral("$VornLoopEnd$");
const QString InnerLoopBeginTag = QStringLiteral("$VornInnerLoopBegin$");
const QString InnerLoopEndTag = QStringLiteral("$VornInnerLoopEnd$");
const QString PriceTag = QStringLiteral("$VornPropertyPrice$");
// Left open at the end because the field argument follows. The trailing space keeps it from
// matching the price tag.
const QString FieldTagStart = QStringLiteral("$VornProperty ");

// More cells per row than any layout needs; a larger Count would only pad.
constexpr int MaxCellsPerRow = 1000;

// The ID is qualified: Images has a PropertyID column too.
const char* const BuiltInPropertySQL =
    " SELECT   Properties.*,   PropertyStatuses.PropertyStatus,   PropertyTypes.PropertyType as Type,   "
    "Images.ImageFileName,   Locations.Location,   Contacts.Name as Vendor FROM   Properties LEFT OUTER JOIN   "
    "PropertyStatuses ON   (PropertyStatuses.PropertyStatusID = Properties.PropertyStatusID) LEFT OUTER JOIN   "
    "PropertyTypes ON   (PropertyTypes.PropertyTypeID = Properties.PropertyTypeID) LEFT OUTER JOIN   Images ON   "
    "(Images.ImageID = Properties.DefaultImageID) LEFT OUTER JOIN   Locations ON   (Locations.LocationID = "
    "Properties.LocationID) LEFT OUTER JOIN   Contacts ON   (Contacts.ContactID = Properties.VendorID) WHERE "
    "Properties.PropertyID=:PropertyID;";

// A field value as the response shows it.
QString fieldText(const QVariant& v)
{
    // A missing value becomes an empty text, so its tag vanishes from the response.
    if (v.isNull() || !v.isValid())
        return QString();
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // Whole numbers are written without decimals or exponent, 250000.0 as "250000". The limit
        // of 1e15 keeps the cast well within qint64; other values get up to 15 significant digits,
        // 12.5 as "12.5".
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    if (v.typeId() == QMetaType::QByteArray)
        return DecodeText(v.toByteArray());
    return v.toString();
}

} // namespace

// The property query of one expansion: compiled once, run per property.
class TDataModuleEnquiries::PropertyItemQuery {
public:
    // Nothing is opened yet; the first load() makes the cursor. hasField() and value() answer for
    // the property loaded last, so load() has to come before them.
    explicit PropertyItemQuery(TDataModuleEnquiries& module) : module_(module) {}

    // The property's row by column name (upper case); columns without a row
    // are present with no value.
    void load(int propertyID)
    {
        if (!cursor_) {
            // Installations may bring their own; it runs read-only, so it can never write.
            DbConnection& db = module_.dataMod()->ReadOnlyConnection();
            cursor_ = std::make_unique<SqlCursor>(db, TDataModuleEnquiries::PropertyQuerySQL(),
                                                  SqlParams{{QStringLiteral("PropertyID"), propertyID}});
        } else {
            // Later properties only change the bound ID, which saves compiling the statement again
            // for each one.
            cursor_->rebind({{QStringLiteral("PropertyID"), propertyID}});
        }
        values_.clear();
        // Only the first row is used. The columns are entered even without one, so that a tag for
        // a known field comes out empty instead of raising the "not found" warning.
        const bool hasRow = cursor_->next();
        for (int i = 0; i < cursor_->columnCount(); ++i) {
            const QString name = cursor_->columnName(i).toUpper();
            // The first column of a name wins. In the built-in statement Properties.* stands
            // first, so a joined column of the same name cannot replace the property's own.
            if (!values_.contains(name))
                values_.insert(name, hasRow ? cursor_->value(i) : QVariant());
        }
        // No read lock may stay behind while the run writes the outbox.
        cursor_->reset();
    }
    bool hasField(const QString& name) const { return !name.isEmpty() && values_.contains(name.toUpper()); }
    QVariant value(const QString& name) const { return values_.value(name.toUpper()); }

private:
    TDataModuleEnquiries& module_;
    std::unique_ptr<SqlCursor> cursor_;
    QHash<QString, QVariant> values_;
};

QString TDataModuleEnquiries::PropertyQuerySQL()
{
    // The name is joined without a separator, so WebTemplatesPath has to end with one. The test
    // for an empty path below keeps a Property.SQL in the working directory from being picked up.
    const QString custom = WebTemplatesPath + QStringLiteral("Property.SQL");
    if (!WebTemplatesPath.isEmpty() && QFileInfo(custom).isFile())
        return LoadTextFile(custom);
    return QString::fromLatin1(BuiltInPropertySQL);
}

QString TDataModuleEnquiries::ReplaceEnquiryResponseTags(int EnquiryID, const QString& Template)
{
    Dataset& list = *QuerySelectEnquiries;
    // The list has to stand on this enquiry because the fallback below reads its current row. It
    // is searched only when it stands elsewhere, and a failed search is an error.
    if (currentEnquiryID() != EnquiryID
        && (!list.isOpen() || !list.locate(QStringLiteral("EnquiryID"), EnquiryID)))
        throw EInternalError(QStringLiteral("Internal error: Unable to find EnquiryID %1in QuerySelectEnquiries in "
                                            "TDataModuleEnquiries.ReplaceEnquiryResponseTags()")
                                 .arg(EnquiryID));

    // Read now: another copy may have moved or renamed the customer since the list was read.
    const SqlRows now = EnquiryRowNow(EnquiryID);
    // Gone since: what the list shows of it (the list holds no addresses).
    auto value = [&](const char* column) {
        const QString name = QString::fromLatin1(column);
        if (!now.isEmpty())
            return now.value(0, name).toString();
        return list.hasField(name) ? list.asString(name) : QString();
    };
    // The list's street holds 50 characters; its line breaks go on as the letter templates expect.
    const QString street = LineBreaksToRTF(value("CustomerHomeStreet").left(50));
    // The order of the entries is free: each tag ends with its own "$", so none is the beginning
    // of another.
    const std::pair<QString, QString> tags[] = {
        {QStringLiteral("$VornCustomerTitle$"), value("CustomerTitle")},
        {QStringLiteral("$VornCustomerFirstName$"), value("CustomerFirstName")},
        {QStringLiteral("$VornCustomerLastName$"), value("CustomerLastName")},
        {QStringLiteral("$VornCustomerDearName$"), value("CustomerDearName")},
        {QStringLiteral("$VornCustomerHomeStreet$"), street},
        {QStringLiteral("$VornCustomerHomePostCode$"), value("CustomerHomePostCode")},
        {QStringLiteral("$VornCustomerHomeCity$"), value("CustomerHomeCity")},
        {QStringLiteral("$VornCustomerHomeCounty$"), value("CustomerHomeCounty")},
        {QStringLiteral("$VornCustomerHomeCountry$"), value("CustomerHomeCountry")},
        {QStringLiteral("$VornAgentName$"), value("AgentName")},
        {QStringLiteral("$VornAgentFirstName$"), value("AgentFirstName")},
        {QStringLiteral("$VornAgentMiddleName$"), value("AgentMiddleName")},
        {QStringLiteral("$VornAgentLastName$"), value("AgentLastName")},
    };
    // One pass: a value that holds a tag's text stays as it is.
    QString result;
    result.reserve(Template.size());
    qsizetype pos = 0;
    while (pos < Template.size()) {
        const qsizetype at = Template.indexOf(QLatin1Char('$'), pos);
        if (at < 0)
            break;
        result += QStringView(Template).mid(pos, at - pos);
        bool replaced = false;
        for (const auto& [tag, text] : tags) {
            // The tag is compared exactly at this "$", letter case ignored, and its value goes
            // straight to the result without being scanned here again.
            if (QStringView(Template).mid(at, tag.size()).compare(tag, Qt::CaseInsensitive) == 0) {
                result += text;
                pos = at + tag.size();
                replaced = true;
                break;
            }
        }
        // A "$" that starts no known tag is ordinary text, and the search goes on right behind it.
        // In "$5 $VornAgentName$" the first "$" is copied and the agent's tag is still found.
        // Property tags pass through unchanged in the same way.
        if (!replaced) {
            result += QLatin1Char('$');
            pos = at + 1;
        }
    }
    result += QStringView(Template).mid(pos);

    // The block is expanded last, so customer and agent tags inside it are already filled in and
    // repeat with each property.
    return ExpandPropertiesBlock(result, GetHotlistPropertyIDs(EnquiryID));
}

// Builds the text before the block, the lead of the loop, the properties, the tail of the loop and
// the text after the block. Without a begin tag, an end tag or any text between them, the input
// comes back unchanged, tags included.
QString TDataModuleEnquiries::ExpandPropertiesBlock(const QString& Text, const TDynamicIntegerArray& PropertyIDs)
{
    const QString begin = FindTag(Text, PropertiesBeginTag);
    if (begin.isEmpty())
        return Text;
    const QString before = Text.left(Text.indexOf(begin, 0, Qt::CaseInsensitive));
    const qsizetype endPos = Text.indexOf(PropertiesEndTag, 0, Qt::CaseInsensitive);
    if (endPos < 0) {
        ShowWarning(QStringLiteral("Group endtag $VornPropertiesEnd$ not found"));
        return Text;
    }
    const QString after = Text.mid(endPos + PropertiesEndTag.size());
    const QString inner = TextBetweenTags(Text, begin, PropertiesEndTag);
    if (inner.isEmpty())
        return Text;

    QString loopLead, loopBody, loopTail;
    SplitAtTags(inner, FindTag(inner, LoopBeginTag), LoopEndTag, loopLead, loopBody, loopTail);

    const QString innerBegin = FindTag(loopBody, InnerLoopBeginTag);
    // Two cells make a row unless the inner loop's tag gives a Count.
    int count = 2;
    const QString countText = GetTagArgument(innerBegin, QStringLiteral("Count"));
    if (!countText.isEmpty()) {
        bool ok = false;
        count = countText.trimmed().toInt(&ok);
        // Every row must take at least one property, or the layout never ends.
        if (!ok || count < 1 || count > MaxCellsPerRow)
            throw VornException(QStringLiteral("Invalid Count argument in ") + innerBegin);
    }
    const QString filler = GetTagArgument(innerBegin, QStringLiteral("Empty"));
    QString rowLead, cell, rowTail;
    // rowLead and rowTail frame each row, and cell is repeated within it. Without an inner loop
    // all three stay empty, which selects the simple form below.
    SplitAtTags(loopBody, innerBegin, InnerLoopEndTag, rowLead, cell, rowTail);
    // Without usable loop tags the whole block is the text for one property. loopLead and loopTail
    // are empty then, so nothing appears twice.
    if (loopBody.isEmpty())
        loopBody = inner;

    PropertyItemQuery query(*this);
    QString out = before + loopLead;
    const qsizetype n = PropertyIDs.size();
    qsizetype k = 0;
    // With Count 2 and 3 properties, the first row takes properties 0 and 1, the second takes
    // property 2 and one filler. An empty hotlist gives no rows, but the lead and the tail of the
    // loop still appear.
    while (k < n) {
        // Without a cell text there are no rows to fill: the loop body is written once for each
        // property.
        if (cell.isEmpty()) {
            out += expandPropertyItem(query, PropertyIDs[k], loopBody);
            ++k;
            continue;
        }
        out += rowLead;
        for (int c = 0; c < count; ++c) {
            if (k < n) {
                out += expandPropertyItem(query, PropertyIDs[k], cell);
                ++k;
            } else {
                // Pads the last row to its full number of cells, so that a table layout stays
                // complete. The filler is empty when the tag has no Empty argument.
                out += filler;
            }
        }
        out += rowTail;
    }
    return out + loopTail + after;
}

// Serves a single property with a query of its own. The block expansion uses the overload below
// with one shared query instead.
QString TDataModuleEnquiries::ExpandPropertyItem(int PropertyID, const QString& Template)
{
    PropertyItemQuery query(*this);
    return expandPropertyItem(query, PropertyID, Template);
}

QString TDataModuleEnquiries::expandPropertyItem(PropertyItemQuery& query, int PropertyID, const QString& Template)
{
    query.load(PropertyID);
    // The price has a tag of its own because it is shown as currency; the field tags would give
    // the bare number.
    const QString priced = ReplacePriceTag(Template, query.value(QStringLiteral("Price")));
    return ReplaceFieldTags(priced, FieldTagStart, [&](const QString& field, bool& found) {
        // Tells ReplaceFieldTags an unknown column from an empty one: only the unknown one leads
        // to a warning.
        found = query.hasField(field);
        return found ? fieldText(query.value(field)) : QString();
    });
}

QString TDataModuleEnquiries::ReplacePriceTag(const QString& Text, const QVariant& Price)
{
    QString value;
    if (!Price.isNull() && Price.isValid()) {
        const QLocale locale = QLocale::system();
        // The system's locale gives the symbol and the grouping, and the price is rounded to whole
        // units. A price of 0 is still shown, while a NULL one removes the tag.
        value = locale.toCurrencyString(Price.toDouble(), locale.currencySymbol(), 0);
    }
    return ReplaceTextAll(Text, PriceTag, value);
}

// Asks valueOf once for each different tag and keeps the answer for its repeats. An unknown field
// therefore warns once per call, however often its tag occurs, and is replaced by whatever valueOf
// gave.
QString TDataModuleEnquiries::ReplaceFieldTags(const QString& Text, const QString& TagStart,
                                               const std::function<QString(const QString& field, bool& found)>& valueOf)
{
    // A closing "$" is taken off because arguments stand between the start of the tag and its end.
    QString start = TagStart;
    if (start.endsWith(QLatin1Char('$')))
        start.chop(1);
    if (start.isEmpty())
        return Text;
    // Left to right in one pass: a value holding its own tag is never scanned again.
    QHash<QString, QString> values;   // by tag text, letter case ignored
    QString out;
    qsizetype pos = 0;
    while (true) {
        const qsizetype at = Text.indexOf(start, pos, Qt::CaseInsensitive);
        if (at < 0)
            break;
        // The search begins behind the tag's own "$", which would otherwise be found as its end. A
        // tag that is never closed ends the loop, and the rest is copied as it stands.
        const qsizetype close = Text.indexOf(QLatin1Char('$'), at + 1);
        if (close < 0)
            break;
        const QString tag = Text.mid(at, close - at + 1);
        // Letter case is ignored, but spacing is not: two spellings of a tag that differ in blanks
        // are looked up separately.
        const QString key = tag.toUpper();
        auto it = values.find(key);
        if (it == values.end()) {
            const QString field = GetTagArgument(tag, QStringLiteral("Field"));
            bool found = false;
            QString value = valueOf(field, found);
            if (!found)
                ShowWarning(QStringLiteral("%1 field not found in database.").arg(field));
            it = values.insert(key, value);
        }
        out += QStringView(Text).mid(pos, at - pos);
        out += *it;
        // Goes on behind the tag in the source text, so the inserted value is not searched.
        pos = close + 1;
    }
    out += QStringView(Text).mid(pos);
    return out;
}

// Cuts the text at both tags and leaves the tags themselves out. If either is missing all three
// parts are empty, Before included, and ExpandPropertiesBlock relies on this to fall back to the
// whole text.
void TDataModuleEnquiries::SplitAtTags(const QString& Text, const QString& BeginTag, const QString& EndTag, QString& Before,
                                       QString& Between, QString& After)
{
    Before.clear();
    Between.clear();
    After.clear();
    if (BeginTag.isEmpty())
        return;
    const qsizetype p = Text.indexOf(BeginTag, 0, Qt::CaseInsensitive);
    if (p < 0)
        return;
    const qsizetype q = Text.indexOf(EndTag, 0, Qt::CaseInsensitive);
    if (q < 0) {
        ShowWarning(QStringLiteral("Loop endtag ") + EndTag + QStringLiteral(" not found"));
        return;
    }
    const qsizetype from = p + BeginTag.size();
    Before = Text.left(p);
    Between = q > from ? Text.mid(from, q - from) : QString();
    After = Text.mid(q + EndTag.size());
}

// Gives only the middle part. An empty result can mean missing tags, nothing between them or an
// end tag that comes first; only a missing end tag is reported to the user.
QString TDataModuleEnquiries::TextBetweenTags(const QString& Text, const QString& BeginTag, const QString& EndTag)
{
    if (BeginTag.isEmpty())
        return QString();
    const qsizetype p = Text.indexOf(BeginTag, 0, Qt::CaseInsensitive);
    if (p < 0)
        return QString();
    const qsizetype q = Text.indexOf(EndTag, 0, Qt::CaseInsensitive);
    if (q < 0) {
        ShowWarning(QStringLiteral("Group endtag ") + EndTag + QStringLiteral(" not found"));
        return QString();
    }
    const qsizetype from = p + BeginTag.size();
    return q > from ? Text.mid(from, q - from) : QString();
}

// Works on a copy and puts the three letters exactly where the sign stood, without a space: a euro
// sign followed by 250 becomes "EUR250".
QString TDataModuleEnquiries::ReplaceEuroCharacter(const QString& Text)
{
    QString result = Text;
    return result.replace(QChar(0x20AC), QLatin1String("EUR"));
}
