#pragma once
// The system's own INI files (weboptions.ini, webserver.ini, version.ini).
// Section and key names are matched ignoring case and keep the spelling they
// were first written with; keys keep their order; values are raw text (no
// quoting or escapes). Multi-line texts are sections of numbered lines
// "0=", "1=" ... . The file is read as UTF-8 when valid, else Windows-1252,
// and written whole as UTF-8 through a temporary file renamed into place.

#include <QString>
#include <QStringList>
#include <vector>

class IniFile {
public:
    IniFile() = default;
    // Reads fileName when it exists; a missing or unreadable file leaves the
    // INI empty (readers then give their defaults).
    explicit IniFile(const QString& fileName);

    const QString& fileName() const { return fileName_; }
    void setFileName(const QString& fileName) { fileName_ = fileName; }

    // Replaces the content with the file's; false when it cannot be read.
    bool load(const QString& fileName);
    void loadFromText(const QString& text);
    QString toText() const;

    // Writes the whole file (to fileName() when empty), creating its folder;
    // raises VornException on failure. The old file is replaced only once
    // the new one is complete.
    void save(const QString& fileName = QString());

    void clear();

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;
    // "key=value" lines of a section, in order.
    QStringList sectionValues(const QString& section) const;

    // The value after "=", exactly as stored.
    QString readRaw(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // The value with surrounding white space removed.
    QString readString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // A number that does not parse gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // "0"/"1" (any integer: non-zero is true), also "true"/"false", "yes"/"no".
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

    // Whole-section forms: a section replaced by, or read as, "key=value" lines.
    void writeSectionValues(const QString& section, const QStringList& lines);

    // Multi-line text as numbered lines "0=", "1=" ...: lines come back in
    // number order, each trimmed; an empty text is written as one blank line.
    QStringList readNumberedLines(const QString& section) const;
    QString readNumberedText(const QString& section, const QString& defaultValue = QString()) const;
    void writeNumberedLines(const QString& section, const QStringList& lines);
    void writeNumberedText(const QString& section, const QString& text);

    // Text decoding used for every INI and text file we read.
    static QString decodeText(const QByteArray& bytes);

private:
    struct Entry {
        QString key;      // empty for a comment or other line kept as it is
        QString value;    // raw value, or the whole line for a kept line
        bool isKey = true;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };

    int sectionIndex(const QString& section) const;
    Section& ensureSection(const QString& section);
    const Entry* findEntry(const QString& section, const QString& key) const;

    QString fileName_;
    std::vector<Entry> preamble_;   // lines before the first section
    std::vector<Section> sections_;
    mutable size_t lastSection_ = 0;   // where sectionIndex last found one
};
