/*
 * Moves a GridLayout between memory and two stores: a text file of tab-separated records, and a
 * group of keys in QSettings. Both readers clamp sort to 0..2 and group to -1..99, so callers get
 * values in range whichever store they used. The file functions throw VornException when they
 * fail. StoredGridLayout builds on the settings pair: read() starts a list of known layouts,
 * shown() adds to it, and store() writes only a layout that is not on it.
 */
#include "GridLayouts.h"

#include "VornException.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace {
// The reader compares its whole first line with this, so changing the text makes it refuse the
// files written before.
const QByteArray kSignature = QByteArrayLiteral("VornGridLayout 1");

QString escape(QString s)
{
    // The backslash has to be doubled first: done later, it would also double the backslashes that
    // the next three replacements add.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    s.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return s;
}

QString unescape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar c = s[++i];
            out += c == u't' ? QChar(u'\t') : c == u'n' ? QChar(u'\n') : c == u'r' ? QChar(u'\r') : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

[[noreturn]] void bad(const QString& fileName)
{
    throw VornException(QStringLiteral("The file ") + fileName + QStringLiteral(" is not a grid layout file."),
                        QStringLiteral("EGridLayoutError"));
}
} // namespace

GridLayout ReadGridLayoutFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw VornException(QStringLiteral("Cannot open file ") + fileName + QStringLiteral(". ") + file.errorString(),
                            QStringLiteral("EFOpenError"));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // trimmed() lets a first line ending in a carriage return pass. An empty file splits into one
    // empty line and fails the comparison.
    if (lines.isEmpty() || lines.first().trimmed() != kSignature)
        bad(fileName);
    GridLayout layout;
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).remove(QLatin1Char('\r'));
        // The newline that ends the last record leaves an empty piece after the split, so blank
        // lines must be accepted.
        if (line.isEmpty())
            continue;
        // Split first, unescape after: an escaped tab inside a value would otherwise become a
        // separator.
        QStringList parts = line.split(QLatin1Char('\t'));
        for (QString& p : parts)
            p = unescape(p);
        // Five values after the record name are required and the sixth, the group, may be missing,
        // which leaves it at -1. A sort of 7 is taken as 2.
        if (parts[0] == u"column" && parts.size() >= 6) {
            GridColumnLayout c;
            c.field = parts[1];
            c.visible = parts[2] != u"0";
            c.width = parts[3].toInt();
            c.position = parts[4].toInt();
            c.sort = qBound(0, parts[5].toInt(), 2);
            if (parts.size() >= 7)
                c.group = qBound(-1, parts[6].toInt(), 99);
            layout.columns.append(c);
        } else if (parts[0] == u"filter" && parts.size() >= 2) {
            layout.filter = parts[1];
        } else if (parts[0] == u"summary" && parts.size() >= 3) {
            layout.summaries.append({parts[1], parts[2]});
        } else {
            // One unknown or too short record rejects the whole file, so the caller never gets
            // half a layout.
            bad(fileName);
        }
    }
    return layout;
}

void WriteGridLayoutFile(const QString& fileName, const GridLayout& layout, bool withFilterAndSummaries)
{
    QByteArray out = kSignature + '\n';
    // The group is written only when it is 0 or more; the reader's default of -1 stands for the
    // missing value.
    for (const GridColumnLayout& c : layout.columns)
        out += (QStringLiteral("column\t%1\t%2\t%3\t%4\t%5")
                    .arg(escape(c.field))
                    .arg(c.visible ? 1 : 0)
                    .arg(c.width)
                    .arg(c.position)
                    .arg(c.sort)
                + (c.group >= 0 ? QStringLiteral("\t%1").arg(c.group) : QString()) + QLatin1Char('\n'))
                   .toUtf8();
    if (withFilterAndSummaries) {
        if (!layout.filter.isEmpty())
            out += (QStringLiteral("filter\t") + escape(layout.filter) + QLatin1Char('\n')).toUtf8();
        for (const GridSummaryLayout& s : layout.summaries)
            out += (QStringLiteral("summary\t") + escape(s.field) + QLatin1Char('\t') + escape(s.function) +
                    QLatin1Char('\n'))
                       .toUtf8();
    }
    QSaveFile file(fileName);
    // The order matters: commit() runs only after every byte was accepted, and it alone replaces
    // the old file. After a failure the old file is still there unchanged.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        throw VornException(QStringLiteral("Cannot write file ") + fileName + QStringLiteral(". ") + file.errorString(),
                            QStringLiteral("EWriteError"));
}

// Checks for the file first so that a missing default gets its own message; one that exists but
// cannot be opened or understood raises the errors of ReadGridLayoutFile.
GridLayout ReadDefaultGridLayout(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        throw VornException(QStringLiteral("Cannot reset grid. Default grid file ") + fileName +
                            QStringLiteral(" not found."));
    return ReadGridLayoutFile(fileName);
}

void WriteGridLayoutSettings(QSettings& settings, const QString& key, const GridLayout& layout)
{
    // Stored as it is: setting it again would rewrite the file for nothing.
    if (ReadGridLayoutSettings(settings, key) == layout)
        return;
    // Old keys must go first because Group is written only for grouped columns: a column once
    // stored with group 1 and now at -1 would otherwise read back as 1.
    settings.remove(key);
    settings.beginGroup(key);
    settings.beginWriteArray(QStringLiteral("Columns"), int(layout.columns.size()));
    for (int i = 0; i < layout.columns.size(); ++i) {
        const GridColumnLayout& c = layout.columns[i];
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("Field"), c.field);
        settings.setValue(QStringLiteral("Visible"), c.visible);
        settings.setValue(QStringLiteral("Width"), c.width);
        settings.setValue(QStringLiteral("Position"), c.position);
        settings.setValue(QStringLiteral("Sort"), c.sort);
        if (c.group >= 0)
            settings.setValue(QStringLiteral("Group"), c.group);
    }
    // Closing the array returns to the key's own group, so Filter is stored beside the columns and
    // not inside the last one.
    settings.endArray();
    settings.setValue(QStringLiteral("Filter"), layout.filter);
    settings.beginWriteArray(QStringLiteral("Summaries"), int(layout.summaries.size()));
    for (int i = 0; i < layout.summaries.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("Field"), layout.summaries[i].field);
        settings.setValue(QStringLiteral("Function"), layout.summaries[i].function);
    }
    settings.endArray();
    settings.endGroup();
}

GridLayout ReadGridLayoutSettings(QSettings& settings, const QString& key)
{
    GridLayout layout;
    settings.beginGroup(key);
    // A missing array counts as 0 entries, so a missing key needs no case of its own.
    const int n = settings.beginReadArray(QStringLiteral("Columns"));
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        GridColumnLayout c;
        c.field = settings.value(QStringLiteral("Field")).toString();
        c.visible = settings.value(QStringLiteral("Visible"), true).toBool();
        c.width = settings.value(QStringLiteral("Width"), 100).toInt();
        // Without a stored position a column takes its place in the array.
        c.position = settings.value(QStringLiteral("Position"), i).toInt();
        c.sort = qBound(0, settings.value(QStringLiteral("Sort"), 0).toInt(), 2);
        c.group = qBound(-1, settings.value(QStringLiteral("Group"), -1).toInt(), 99);
        if (!c.field.isEmpty())
            layout.columns.append(c);
    }
    settings.endArray();
    layout.filter = settings.value(QStringLiteral("Filter")).toString();
    const int m = settings.beginReadArray(QStringLiteral("Summaries"));
    for (int i = 0; i < m; ++i) {
        settings.setArrayIndex(i);
        layout.summaries.append({settings.value(QStringLiteral("Field")).toString(),
                                 settings.value(QStringLiteral("Function")).toString()});
    }
    settings.endArray();
    // The QSettings object belongs to the caller: a group left open would be put before each key
    // it uses next.
    settings.endGroup();
    return layout;
}

GridLayout StoredGridLayout::read(QSettings& settings, const QString& key)
{
    GridLayout layout = ReadGridLayoutSettings(settings, key);
    key_ = key;
    // Replaces what was remembered, so shown() has to come after read() to have an effect on
    // store().
    seen_ = {layout};
    return layout;
}

void StoredGridLayout::shown(const GridLayout& layout)
{
    if (!layout.columns.isEmpty() && !seen_.contains(layout))
        seen_.append(layout);
}

bool StoredGridLayout::store(QSettings& settings, const QString& key, const GridLayout& layout)
{
    // If read() gave A and the grid showed it as B, storing A or B under the same key does
    // nothing, while C is written and becomes the only one known. Under another key the list says
    // nothing, so the layout goes on to be written. A layout without columns is refused under any
    // key.
    if (layout.columns.isEmpty() || (key == key_ && seen_.contains(layout)))
        return false;
    WriteGridLayoutSettings(settings, key, layout);
    key_ = key;
    seen_ = {layout};
    return true;
}
