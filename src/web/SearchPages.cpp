// The search category's pages: templates for the PHP scripts, one result row
// per property, the data file and the scripts themselves.

#include "WebSiteGenerator.h"

#include "HTMLUtils.h"
#include "PropertyRecords.h"
#include "QVStrings.h"
#include "QvFileUtils.h"
#include "QvUtils.h"
#include "VornException.h"
#include "WebCategories.h"
#include "WebDesign.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString CRLF = QStringLiteral("\r\n");

QString typeWord(int type)
{
    switch (type) {
    case 0: return QStringLiteral("int_min");
    case 1: return QStringLiteral("int_max");
    case 2: return QStringLiteral("string_same");
    case 3: return QStringLiteral("string_contains");
    default: throw EInternalError(QStringLiteral("Internal error: Unknown search type in CreateSearchData"));
    }
}

} // namespace

QString PhpQuotedText(const QString& text)
{
    QString s = text;
    s.remove(QLatin1Char('"'));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Inside PHP double quotes "\" escapes and "$" interpolates.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString PhpLanguageText(const QString& text)
{
    // A typed line break is one blank here (data values keep one per character).
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return PhpQuotedText(s);
}

QString PhpDataValue(const QString& value, bool numberType)
{
    if (numberType && !value.isEmpty()) {
        QString number = value;
        if (QLocale::system().decimalPoint() == QLatin1String(","))
            number.replace(QLatin1Char(','), QLatin1Char('.'));
        static const QRegularExpression plain(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
        if (plain.match(number).hasMatch())
            return number;
    }
    return PhpQuotedText(value);
}

QString TWebSiteGenerator::CreateSearchForm()
{
    const TWebDesignOptions& o = design_.Options;
    QString text = design_.Templates[::SearchForm];
    text = ReplaceTextAll(text, QStringLiteral("{search.button.search}"), o.WebSearchButtonCaption);
    text = ReplaceTextAll(text, QStringLiteral("{search.button.clear}"), o.WebSearchClearButtonCaption);
    for (int i = 0; i < design_.WebSearchItems.Count(); ++i) {
        const TWebSearchItem& item = design_.WebSearchItems.GetItem(i);
        const QString label = QStringLiteral("{search.") + item.Name + QStringLiteral(".label}");
        const QString fieldTag = QStringLiteral("{search.") + item.Name + QStringLiteral(".field}");
        if (!item.Selected) {
            text = RemoveBlocksWithTag(text, QStringLiteral("Search_") + item.Name, label);
            continue;
        }
        QString field;
        if (item.LookupTable.isEmpty()) {
            field = QStringLiteral("<input type=\"text\" name=\"") + item.Name + QStringLiteral("\" class=\"search_field\" />");
        } else {
            field = QStringLiteral("<select name=\"") + item.Name + QStringLiteral("\" class=\"search_field\">") + CRLF
                + QStringLiteral("<option value=\"\">&nbsp;</option>") + CRLF;
            for (const QString& v : (SearchPropertyIDs.isEmpty() ? QStringList() : GetLookupUsedFieldList(*dbc_, item.LookupTable, item.LookupDisplayColumn, item.LookupIDColumn, SearchPropertyIDs))) {
                const QString e = HTMLEncode(v, false);
                field += QStringLiteral("<option value=\"") + e + QStringLiteral("\">") + e + QStringLiteral("</option>") + CRLF;
            }
            field += QStringLiteral("</select>");
        }
        text = ReplaceTextAll(text, label, item.Caption);
        text = ReplaceTextAll(text, fieldTag, field);
    }
    if (o.WebSearchAddSorting) {
        QString list = QStringLiteral("<select name=\"sort\" class=\"search_field\">") + CRLF
            + QStringLiteral("<option value=\"none\">&nbsp;</option>") + CRLF;
        for (int i = 0; i < design_.WebSortItems.Count(); ++i) {
            const TWebSortItem& s = design_.WebSortItems.GetItem(i);
            if (s.Selected)
                list += QStringLiteral("<option value=\"") + HTMLEncode(s.Column, false) + QStringLiteral("\">")
                    + s.Caption + QStringLiteral("</option>") + CRLF;
        }
        list += QStringLiteral("</select>");
        text = ReplaceTextAll(text, QStringLiteral("{search.sort.field}"), list);
        text = ReplaceTextAll(text, QStringLiteral("{search.sort.label}"), o.WebSearchSortControlLabel);
    } else {
        text = RemoveTemplateBlock(text, QStringLiteral("Search_sort"));
        text = ReplaceTextAll(text, QStringLiteral("{search.sort.field}"), QString());
        text = ReplaceTextAll(text, QStringLiteral("{search.sort.label}"), QString());
    }
    return text;
}

void TWebSiteGenerator::CreateSearchPages()
{
    TWebCategory* c = categories_->Current();
    TDynamicIntegerArray ids;
    GetCategoryPropertyIDs(*c, *dbc_, ids);
    SearchPropertyIDs = QList<int>(ids.begin(), ids.end());
    const QString folder = output_ + QStringLiteral("search/templates/");
    const TWebTemplates& t = design_.Templates;
    c->SearchPagesDone = false;
    SaveWebPage(folder + QStringLiteral("page_search.html"), CreateCategoryPage(0));
    c->SearchPagesDone = true;
    const QString results = CreateCategoryPage(0);
    c->SearchPagesDone = false;
    SaveWebPage(folder + QStringLiteral("page_results.html"), results);
    SaveWebPage(folder + QStringLiteral("table_begin.html"), t.PreparedPropertiesTableBegin);
    SaveWebPage(folder + QStringLiteral("table_row_begin.html"), t[CategoryPropertyRowBegin]);
    SaveWebPage(folder + QStringLiteral("table_cell_begin.html"), t.PreparedPropertyCellBegin);
    SaveWebPage(folder + QStringLiteral("no_properties.html"), t[CategoryNoProperties]);
    SaveWebPage(folder + QStringLiteral("search_form.html"), CreateSearchForm());
}

void TWebSiteGenerator::CreateSearchPropertyRows()
{
    categories_->OpenProperties();
    categories_->FirstProperty();
    for (int n = 1; !categories_->PropertiesEOF(); ++n) {
        ReportProgress(categories_->CurrentIndex, n, true, QStringLiteral("Search ") + QString::number(n));
        SaveWebPage(categories_->SearchRowPath(categories_->CurrentPropertyID()), propertyCell());
        categories_->NextProperty();
    }
}

void TWebSiteGenerator::CreateSearchData()
{
    const TWebDesignOptions& o = design_.Options;
    // The first item always, then the selected ones and those a selected sort option names.
    std::vector<const TWebSearchItem*> items;
    for (int i = 0; i < design_.WebSearchItems.Count(); ++i) {
        const TWebSearchItem& item = design_.WebSearchItems.GetItem(i);
        if (i == 0 || item.Selected || design_.WebSortItems.IndexOfColumn(item.Name, true) >= 0)
            items.push_back(&item);
    }
    QStringList lines;
    const QString rule = QStringLiteral("//") + QString(67, QLatin1Char('=')) + QStringLiteral("=");
    lines << QStringLiteral("<?php") << rule << QStringLiteral("//=") + QString(67, QLatin1Char(' ')) + QStringLiteral("=")
          << (QStringLiteral("//=  Search data generated by ") + DefaultWebGeneratorPaths().productName).leftJustified(70, QLatin1Char(' ')) + QStringLiteral("=")
          << QStringLiteral("//=") + QString(67, QLatin1Char(' ')) + QStringLiteral("=") << rule << QString();
    lines << QStringLiteral("// Array with search meta data") << QStringLiteral("$search_items = array(");
    QStringList meta;
    for (size_t i = 0; i < items.size(); ++i) {
        const TWebSearchItem& item = *items[i];
        meta << QStringLiteral("   \"") + item.Name + QStringLiteral("\" => array(\"name\" => \"") + item.Name
                    + QStringLiteral("\", \"value\" => \"\", \"datacol\" => ") + QString::number(i)
                    + QStringLiteral(", \"type\" => \"") + typeWord(item.SearchType) + QStringLiteral("\")");
    }
    QString text = lines.join(CRLF) + CRLF + meta.join(QStringLiteral(",") + CRLF) + CRLF + QStringLiteral(");") + CRLF
        + CRLF;
    QStringList part;
    part << QStringLiteral("$vdata = new Tvdata;") << QString() << QStringLiteral("class Tvdata {")
         << QStringLiteral("  var $property_column_count   = ") + QString::number(o.PropertyTableColumnCount) + QLatin1Char(';')
         << QStringLiteral("  var $max_properties_per_page = ") + QString::number(design_.PropertiesPerPage()) + QLatin1Char(';')
         << QStringLiteral("  var $sort_column             = 'maxprice';")
         << QStringLiteral("  var $sort_reversed           = false;") << QStringLiteral("}") << QString()
         << QStringLiteral("// Language strings ") << QStringLiteral("$lang = array(")
         << QStringLiteral("  'no_properties_found'      => ") + PhpLanguageText(o.WebSearchResultsPageNoProperties) + QLatin1Char(',')
         << QStringLiteral("  'page_header'              => ") + PhpLanguageText(o.WebSearchPageHeader) + QLatin1Char(',')
         << QStringLiteral("  'page_introduction'        => ") + PhpLanguageText(o.WebSearchPageIntroduction) + QLatin1Char(',')
         << QStringLiteral("  'resultspage_header'       => ") + PhpLanguageText(o.WebSearchResultsPageHeader) + QLatin1Char(',')
         << QStringLiteral("  'resultspage_introduction' => ") + PhpLanguageText(o.WebSearchResultsPageIntroduction)
         << QStringLiteral(");") << QString() << QStringLiteral("// Property data") << QStringLiteral("$properties = array(");
    text += part.join(CRLF) + CRLF;
    categories_->OpenProperties();
    categories_->FirstProperty();
    QStringList rows;
    while (!categories_->PropertiesEOF()) {
        const SqlRows& r = categories_->PropertyRecord();
        QStringList values;
        for (const TWebSearchItem* item : items) {
            const int i = r.columnIndex(item->DataColumn);
            if (i < 0)
                throw VornException(QStringLiteral("Unable to create search pages. The \"") + item->Name
                                    + QStringLiteral("\" search item has a field \"") + item->DataColumn
                                    + QStringLiteral("\" that could not be found in the properties query."));
            values << PhpDataValue(r.isEmpty() ? QString() : r.rows[0].value(i).toString(), item->SearchType < 2);
        }
        rows << QStringLiteral("  array(") + values.join(QStringLiteral(" , ")) + QLatin1Char(')');
        categories_->NextProperty();
    }
    if (!rows.isEmpty())
        text += rows.join(QStringLiteral(",") + CRLF) + CRLF;
    text += QStringLiteral(");") + CRLF + QStringLiteral("?>");
    SaveWebPage(output_ + QStringLiteral("search/properties_data.php"), text);
}

void TWebSiteGenerator::CopySearchScripts()
{
    const QString folder = IncludeTrailingSlash(SystemPublishingFolder) + QStringLiteral("Search/");
    QString script = LoadTextFile(folder + QStringLiteral("search.php"));
    script.replace(QStringLiteral("<vorn_html_extension>"), SafeHTMLFileExtension(design_.Options.HTMLFileExtension));
    writeGenerated(output_ + QStringLiteral("search.php"), EncodeTextFile(script, false));
    NoteGenerated(output_ + QStringLiteral("search.php"));
    QDir().mkpath(output_ + QStringLiteral("search"));
    for (const char* name : {"templates.php", "utils.php"}) {
        const QString source = folder + QLatin1String(name);
        const QString dest = output_ + QStringLiteral("search/") + QLatin1String(name);
        try {
            copyGenerated(source, dest);
            NoteGenerated(dest);
        } catch (const VornException&) {
            // Without them the search page cannot work: stop as the Slimbox copy does.
            throw VornException(QStringLiteral("Unable to copy search script ") + source + QStringLiteral(" to ") + dest);
        }
    }
}
