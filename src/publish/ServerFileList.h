#pragma once
// The list of published files kept on the server ("vorn_files.zxml"): a zip
// archive whose one entry is an ISO-8859-1 XML document naming every file
// (path below the site's root, "\" separators) with its MD5 digest.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

inline constexpr const char* ServerListName = "vorn_files.zxml";
inline constexpr const char* LegacyServerListName = "files.xml";
// Stored first under this name, then renamed into place.
inline constexpr const char* ServerListUploadName = "vorn_files.zxml.tmp";
// Most bytes accepted for the list, zipped or unpacked.
inline constexpr qint64 ServerListMaxBytes = 256ll * 1024 * 1024;

struct ServerListEntry {
    QString fileName;   // relative path, "\" separators
    QString md5sum;     // 32 lower-case hex digits, or empty
};

// The XML text of the list (CR LF line ends, no line end after the last tag).
// Characters outside Latin-1 are written as numeric character references.
QByteArray BuildServerListXml(const std::vector<ServerListEntry>& entries);

// Reads the "file" elements. Entries that could reach outside the site
// (absolute, "." or ".." segments, control characters, names that do not
// normalise to themselves) are left out and named in rejected; digests that
// are not 32 hexadecimal digits become empty. Raises on XML that cannot be read.
std::vector<ServerListEntry> ParseServerListXml(const QByteArray& xml, QStringList* rejected = nullptr);

// Whether a relative name from the server may be used; see above.
bool IsSafeServerListName(const QString& name);

// The zipped list (one entry "files.xml", deflated) and back. UnzipServerList
// reads entry 0 into memory by index, whatever it is called, and refuses an
// archive that is not a zip ("UnzipFile failed: File is not a zip file."),
// has no entries ("UnzipFile failed: Archive contains no files"), more than
// one ("UnzipFile failed: Archive contains more than 1 file.") or unpacks to
// more than maxBytes.
QByteArray ZipServerList(const QByteArray& xml);
QByteArray UnzipServerList(const QByteArray& zipped, qint64 maxBytes = ServerListMaxBytes);
