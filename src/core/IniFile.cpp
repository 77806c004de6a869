/*
 * Holds an INI file in memory as ordered sections of ordered entries, in which comments and other
 * lines that are not key=value are entries too, with isKey false. Loading decodes the bytes,
 * splits them into lines and sorts each line into its section; saving joins it all again and
 * replaces the file. Readers and writers find a section through sectionIndex() and compare key
 * names with sameName(). Writers change memory only, so nothing reaches the disk until save() is
 * called.
 */
#include "IniFile.h"
#include "TextEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>

#include "VornException.h"

namespace {

// Windows-1252 codes 0x80..0x9F; the five unassigned codes keep their C1 value.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool sameName(const QString& a, const QString& b)
{
    // Folding keeps each character's length, so names of other lengths differ: most do, and are told at once.
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// Reads decimal, or hexadecimal after "$" or "0x": "$1F" and "0x1F" both give 31. value is set
// only on success, so a caller can put its default there first. Empty text, "12a" and numbers too
// large for an int fail.
bool parseInteger(const QString& text, int& value)
{
    const QString t = text.trimmed();
    bool ok = false;
    int v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toInt(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toInt(&ok, 16);
    else
        v = t.toInt(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

} // namespace

IniFile::IniFile(const QString& fileName)
{
    // A failed load is not reported here. The name is kept all the same, so a later save() without
    // a name creates that file.
    load(fileName);
    fileName_ = fileName;
}

QString IniFile::decodeText(const QByteArray& bytes)
{
    // A UTF-16 signature names its byte order; such files come from Windows
    // tools, which also write UTF-16 without one.
    if (const Utf16Order order = DetectUtf16(bytes); order != Utf16Order::None)
        return DecodeUtf16(bytes, order);
    QByteArray data = bytes;
    // Left in place, the three signature bytes would become three characters before the first line
    // when the text falls back to Windows-1252.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // Stateless makes a character cut off at the end of the data count as an error too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    // The choice is made for the whole text: a single byte that is not valid UTF-8, such as a lone
    // 0xE9, has everything read as Windows-1252.
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(data.size());
    for (char c : std::as_const(data)) {
        // The cast is needed because char may be signed, and bytes from 0x80 up would then be
        // negative. Only 0x80..0x9F need the table: 0x93 takes entry 19, U+201C, while 0xE9 is
        // U+00E9 already.
        const auto b = static_cast<unsigned char>(c);
        text.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return text;
}

bool IniFile::load(const QString& fileName)
{
    // Name and content change before the file is opened, so after a failure the INI is empty and
    // carries the new name.
    fileName_ = fileName;
    clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    loadFromText(decodeText(file.readAll()));
    return true;
}

void IniFile::clear()
{
    preamble_.clear();
    sections_.clear();
}

void IniFile::loadFromText(const QString& text)
{
    clear();
    // Points into sections_, which may move when it grows; that is why it is set again right after
    // each push_back below.
    Section* current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;   // blank lines are written back between sections only
        // The bracket must also end the line: "[A] ; note" is no section header and is kept as a
        // plain line.
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            const int existing = sectionIndex(name);
            if (existing >= 0) {
                current = &sections_[existing];   // a repeated section continues the first
            } else {
                sections_.push_back(Section{name, {}});
                current = &sections_.back();
            }
            continue;
        }
        std::vector<Entry>& target = current ? current->entries : preamble_;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const bool comment = trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
        // eq <= 0 covers both a line without "=" and one that starts with it. A key=value line
        // before the first section is kept as text too, and cannot be read as a key.
        if (comment || eq <= 0 || line.left(eq).trimmed().isEmpty() || !current) {
            target.push_back(Entry{QString(), line, false});
            continue;
        }
        const QString key = line.left(eq).trimmed();
        // A repeated key: the first one counts, as readers find it first.
        if (findEntry(current->name, key))
            continue;
        // Only the first "=" separates and the value is not trimmed: "a = b=c" gives the key "a"
        // and the value " b=c".
        target.push_back(Entry{key, line.mid(eq + 1), true});
    }
}

QString IniFile::toText() const
{
    QString out;
    for (const Entry& e : preamble_)
        out += e.value + QLatin1Char('\n');
    // An empty line goes before each section unless nothing stands above it. Blank lines of the
    // loaded file were dropped, so this is the only spacing written.
    bool first = preamble_.empty();
    for (const Section& s : sections_) {
        if (!first)
            out += QLatin1Char('\n');
        first = false;
        out += QLatin1Char('[') + s.name + QLatin1String("]\n");
        for (const Entry& e : s.entries)
            out += (e.isKey ? e.key + QLatin1Char('=') + e.value : e.value) + QLatin1Char('\n');
    }
    return out;
}

void IniFile::save(const QString& fileName)
{
    const QString target = fileName.isEmpty() ? fileName_ : fileName;
    if (target.isEmpty())
        throw VornException(QStringLiteral("Unable to save settings: no file name given."), QStringLiteral("EIniFileException"));
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        throw VornException(QStringLiteral("Unable to create folder \"%1\".").arg(QDir::toNativeSeparators(folder)),
                            QStringLiteral("EIniFileException"));
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        throw VornException(QStringLiteral("Unable to write file \"%1\".\n%2")
                                .arg(QDir::toNativeSeparators(target), file.errorString()),
                            QStringLiteral("EIniFileException"));
    }
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then
    // returns false.
    file.write(toText().toUtf8());
    if (!file.commit()) {
        throw VornException(QStringLiteral("Unable to write file \"%1\".\n%2")
                                .arg(QDir::toNativeSeparators(target), file.errorString()),
                            QStringLiteral("EIniFileException"));
    }
    // A name is adopted only when there was none. Saving under another name writes a copy and
    // leaves fileName() as it was.
    if (fileName_.isEmpty())
        fileName_ = target;
}

int IniFile::sectionIndex(const QString& section) const
{
    // Sections are mostly written and read one after another, key by key:
    // the last one found is asked first. Names are unique, so it is the one.
    if (lastSection_ < sections_.size() && sameName(sections_[lastSection_].name, section))
        return static_cast<int>(lastSection_);
    // lastSection_ is only a hint. clear() and eraseSection() leave it alone, and the size and
    // name checks above catch one that no longer fits. Const readers set it as well, so an IniFile
    // shared between threads needs a lock even for reading.
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (sameName(sections_[i].name, section)) {
            lastSection_ = i;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The reference holds only until a section is added or erased, so use it before calling anything
// that may do so.
IniFile::Section& IniFile::ensureSection(const QString& section)
{
    const int i = sectionIndex(section);
    if (i >= 0)
        return sections_[i];
    sections_.push_back(Section{section, {}});
    return sections_.back();
}

const IniFile::Entry* IniFile::findEntry(const QString& section, const QString& key) const
{
    const int i = sectionIndex(section);
    if (i < 0)
        return nullptr;
    // isKey has to be checked because kept lines have an empty key, which a search for an empty
    // name would match.
    for (const Entry& e : sections_[i].entries)
        if (e.isKey && sameName(e.key, key))
            return &e;
    return nullptr;
}

bool IniFile::sectionExists(const QString& section) const
{
    return sectionIndex(section) >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return findEntry(section, key) != nullptr;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section& s : sections_)
        names << s.name;
    return names;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    const int i = sectionIndex(section);
    if (i >= 0)
        for (const Entry& e : sections_[i].entries)
            if (e.isKey)
                names << e.key;
    return names;
}

QStringList IniFile::sectionValues(const QString& section) const
{
    QStringList lines;
    const int i = sectionIndex(section);
    if (i >= 0)
        for (const Entry& e : sections_[i].entries)
            if (e.isKey)
                lines << e.key + QLatin1Char('=') + e.value;
    return lines;
}

QString IniFile::readRaw(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Entry* e = findEntry(section, key);
    return e ? e->value : defaultValue;
}

// The default is for a missing key only: "key=" gives an empty string.
QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Entry* e = findEntry(section, key);
    return e ? e->value.trimmed() : defaultValue;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const Entry* e = findEntry(section, key);
    int value = defaultValue;
    if (e)
        parseInteger(e->value, value);
    return value;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    const Entry* e = findEntry(section, key);
    if (!e)
        return defaultValue;
    const QString v = e->value.trimmed();
    int n = 0;
    // Numbers are tried first, so "0x0" is false and "-1" is true. Other words, such as "on", and
    // an empty value give the default.
    if (parseInteger(v, n))
        return n != 0;
    if (sameName(v, QStringLiteral("true")) || sameName(v, QStringLiteral("yes")))
        return true;
    if (sameName(v, QStringLiteral("false")) || sameName(v, QStringLiteral("no")))
        return false;
    return defaultValue;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A line break would split the value into lines of their own.
    QString clean = value;
    // The pair goes first so that it becomes one space and not two.
    clean.replace(QLatin1String("\r\n"), QLatin1String(" "));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    Section& s = ensureSection(section);
    // A key that exists keeps its place and spelling and only its value changes; a new one goes to
    // the end of the section.
    for (Entry& e : s.entries) {
        if (e.isKey && sameName(e.key, key)) {
            e.value = clean;
            return;
        }
    }
    s.entries.push_back(Entry{key.trimmed(), clean, true});
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Removes keys only: the section and its comment lines stay, so sectionExists() is still true
// after the last key has gone.
void IniFile::deleteKey(const QString& section, const QString& key)
{
    const int i = sectionIndex(section);
    if (i < 0)
        return;
    auto& entries = sections_[i].entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return e.isKey && sameName(e.key, key); }),
                  entries.end());
}

void IniFile::eraseSection(const QString& section)
{
    const int i = sectionIndex(section);
    if (i >= 0)
        sections_.erase(sections_.begin() + i);
}

void IniFile::writeSectionValues(const QString& section, const QStringList& lines)
{
    Section& s = ensureSection(section);
    // Comment lines of the section go as well. The section itself stays, even when lines is empty.
    s.entries.clear();
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        // With a key given twice the last one counts here, as writeString() overwrites: "a=1" and
        // then "a=2" leaves 2. When a file is loaded, the first counts.
        writeString(section, line.left(eq), line.mid(eq + 1));
    }
}

QStringList IniFile::readNumberedLines(const QString& section) const
{
    std::vector<std::pair<int, QString>> numbered;
    const int i = sectionIndex(section);
    if (i >= 0) {
        for (const Entry& e : sections_[i].entries) {
            bool ok = false;
            const int n = e.key.toInt(&ok);
            if (e.isKey && ok && n >= 0)
                numbered.emplace_back(n, e.value.trimmed());
        }
    }
    // Sorted as numbers, 2 comes before 10. Gaps close up, so 0, 2 and 10 give three lines, and
    // equal numbers such as "1" and "01" stay in file order.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList lines;
    for (const auto& p : numbered)
        lines << p.second;
    return lines;
}

// The default is for a missing section; one without numbered keys gives an empty text.
QString IniFile::readNumberedText(const QString& section, const QString& defaultValue) const
{
    if (!sectionExists(section))
        return defaultValue;
    return readNumberedLines(section).join(QLatin1String("\r\n"));
}

void IniFile::writeNumberedLines(const QString& section, const QStringList& lines)
{
    Section& s = ensureSection(section);
    s.entries.clear();
    // No lines at all are stored as "0= ", which reads back as one empty line and, through
    // readNumberedText(), as an empty text.
    const QStringList out = lines.isEmpty() ? QStringList{QStringLiteral(" ")} : lines;
    for (qsizetype n = 0; n < out.size(); ++n) {
        QString v = out[n];
        v.replace(QLatin1Char('\r'), QLatin1Char(' '));
        v.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (v.isEmpty())
            v = QStringLiteral(" ");
        // Added directly, without the search in writeString(): the section was just emptied and
        // each number comes once.
        s.entries.push_back(Entry{QString::number(n), v, true});
    }
}

void IniFile::writeNumberedText(const QString& section, const QString& text)
{
    QString t = text;
    // Pairs first, then single carriage returns, so every kind of line break counts once:
    // "a\r\nb\rc" becomes three lines. A break at the end is kept as a blank last line: "a\n" is
    // stored as "0=a" and "1= ", and reads back as "a\r\n".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    writeNumberedLines(section, t.isEmpty() ? QStringList{} : t.split(QLatin1Char('\n')));
}
