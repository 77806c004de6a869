/*
 * Turns the list of published files into a zip held in memory and back. BuildServerListXml makes
 * the text that ZipServerList packs; UnzipServerList gives the text that ParseServerListXml reads.
 * Names are checked when a list is parsed, not when it is built. Failures in zipping, unzipping or
 * reading the XML are raised as VornException, so a caller does not get a partial result.
 */
#include "ServerFileList.h"

#include "VornException.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <zip.h>

namespace {
// Writes one byte per character up to U+00FF, where Latin-1 bytes equal the code points, and a
// reference above: U+00E9 becomes the byte E9, U+20AC becomes "&#8364;".
void appendEscaped(QByteArray& out, const QString& text)
{
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        char32_t cp = it->unicode();
        // A surrogate pair must be joined first, as XML allows a reference to the whole character
        // but not to its halves. The end test comes before the next unit is read.
        if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            if (cp > 0xff)
                out += "&#" + QByteArray::number(quint32(cp)) + ';';
            else
                out += char(cp);
        }
    }
}

// Takes either letter case; the parser lowers it afterwards.
bool isHexDigest(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return re.match(text).hasMatch();
}

// Closes the archive on every way out of UnzipServerList, throws included. zip_discard also
// releases the source the archive was opened from.
struct ZipArchive {
    zip_t* archive = nullptr;
    ~ZipArchive()
    {
        if (archive)
            zip_discard(archive);
    }
};
} // namespace

QByteArray BuildServerListXml(const std::vector<ServerListEntry>& entries)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n\r\n<files>\r\n";
    for (const ServerListEntry& e : entries) {
        out += "\r\n<file>\r\n  <filename>";
        appendEscaped(out, e.fileName);
        out += "</filename>\r\n  <md5sum>";
        appendEscaped(out, e.md5sum);
        out += "</md5sum>\r\n</file>\r\n";
    }
    out += "\r\n</files>";
    return out;
}

// Every segment must be a real name: "a\b.jpg" passes, while "..\b.jpg", "a//b.jpg" and "a\" are
// refused, the last two for an empty segment.
bool IsSafeServerListName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    // "C:b.jpg" has no leading separator, so the test above does not catch it.
    if (name.size() >= 2 && name[1] == QLatin1Char(':'))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // Both separators split the name, because the parser turns "/" into "\" after this check. The
    // work is done on a copy, as replace() changes its string in place.
    const QStringList parts = QString(name).replace(QLatin1Char('/'), QLatin1Char('\\')).split(QLatin1Char('\\'));
    for (const QString& p : parts)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    return true;
}

std::vector<ServerListEntry> ParseServerListXml(const QByteArray& xml, QStringList* rejected)
{
    std::vector<ServerListEntry> out;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // Matches a "file" element at whatever depth it stands; other tokens are passed over.
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("file"))
            continue;
        ServerListEntry entry;
        // Ends at the closing tag of this "file". Each child must be consumed whole, by reading
        // its text or skipping it, or the loop would end at the child's own closing tag.
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("filename"))
                entry.fileName = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            else if (reader.name() == QLatin1String("md5sum"))
                entry.md5sum = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            else
                reader.skipCurrentElement();
        }
        // An entry without a "filename" element has an empty name and is refused here too.
        if (!IsSafeServerListName(entry.fileName)) {
            if (rejected)
                *rejected << entry.fileName;
            continue;
        }
        entry.fileName.replace(QLatin1Char('/'), QLatin1Char('\\'));
        // A bad digest costs only the digest; the entry stays in the list.
        entry.md5sum = isHexDigest(entry.md5sum) ? entry.md5sum.toLower() : QString();
        out.push_back(entry);
    }
    // An error also ends the outer loop, so it is checked before anything is returned: entries
    // read ahead of the damage are dropped with the rest.
    if (reader.hasError())
        throw VornException(QStringLiteral("Unable to read the server's file list: ") + reader.errorString());
    return out;
}

QByteArray ZipServerList(const QByteArray& xml)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target)
        throw VornException(QStringLiteral("Unable to create the file list archive."));
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(target);
        throw VornException(QStringLiteral("Unable to create the file list archive."));
    }
    // Closing or discarding the archive gives up one reference to the target. This extra one keeps
    // the buffer readable after zip_close, and is why each later way out frees the target itself.
    zip_source_keep(target);
    // The source points at the bytes of xml without copying them; they are read in zip_close, so
    // xml must live until then.
    zip_source_t* entry = zip_source_buffer(archive, xml.constData(), zip_uint64_t(xml.size()), 0);
    const zip_int64_t index = entry ? zip_file_add(archive, ServerListName, entry, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // The archive takes over the entry only when zip_file_add succeeds; otherwise it is still
        // ours to free.
        if (entry)
            zip_source_free(entry);
        zip_discard(archive);
        zip_source_free(target);
        throw VornException(QStringLiteral("Unable to create the file list archive."));
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 7);
    // A fixed time keeps identical lists byte-identical.
    zip_file_set_mtime(archive, zip_uint64_t(index), 315532800 + 86400, 0);
    // The compressing happens here, so most errors show up here. A failed close leaves the archive
    // open, hence the discard.
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        zip_source_free(target);
        throw VornException(QStringLiteral("Unable to create the file list archive."));
    }
    QByteArray out;
    zip_stat_t st;
    if (zip_source_open(target) == 0) {
        if (zip_source_stat(target, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            out.resize(qsizetype(st.size));
            const zip_int64_t n = zip_source_read(target, out.data(), st.size);
            // A short read trims the buffer, and a failed one empties it, which the test below
            // reports as an error.
            out.resize(n > 0 ? qsizetype(n) : 0);
        }
        zip_source_close(target);
    }
    zip_source_free(target);
    if (out.isEmpty())
        throw VornException(QStringLiteral("Unable to create the file list archive."));
    return out;
}

QByteArray UnzipServerList(const QByteArray& zipped, qint64 maxBytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The bytes are not copied: zipped must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(zipped.constData(), zip_uint64_t(zipped.size()), 0, &error);
    if (!source)
        throw VornException(QStringLiteral("UnzipFile failed: File is not a zip file."));
    ZipArchive za;
    za.archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za.archive) {
        // Only a successful open hands the source to the archive.
        zip_source_free(source);
        throw VornException(QStringLiteral("UnzipFile failed: File is not a zip file."));
    }
    const zip_int64_t count = zip_get_num_entries(za.archive, 0);
    if (count <= 0)
        throw VornException(QStringLiteral("UnzipFile failed: Archive contains no files"));
    if (count > 1)
        throw VornException(QStringLiteral("UnzipFile failed: Archive contains more than 1 file."));
    zip_stat_t st;
    zip_stat_init(&st);
    // Refuses early, before unpacking, when the stored size is already above the limit.
    if (zip_stat_index(za.archive, 0, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && qint64(st.size) > maxBytes)
        throw VornException(QStringLiteral("UnzipFile failed: The archived file is larger than %1 bytes.").arg(maxBytes));
    zip_file_t* file = zip_fopen_index(za.archive, 0, 0);
    if (!file)
        throw VornException(QStringLiteral("UnzipFile failed: ") + QString::fromUtf8(zip_strerror(za.archive)));
    QByteArray out;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            // The text belongs to the open file, so it is copied before zip_fclose.
            const QString message = QString::fromUtf8(zip_file_strerror(file));
            zip_fclose(file);
            throw VornException(QStringLiteral("UnzipFile failed: ") + message);
        }
        if (n == 0)
            break;
        // The stored size may lie: the cap holds on what is really unpacked.
        if (out.size() + n > maxBytes) {
            // Tested before appending, so out never grows past the limit. With maxBytes 100000 and
            // 65536 bytes held, a piece of 34464 still fits and one of 34465 raises.
            zip_fclose(file);
            throw VornException(QStringLiteral("UnzipFile failed: The archived file is larger than %1 bytes.").arg(maxBytes));
        }
        out.append(buffer, qsizetype(n));
    }
    zip_fclose(file);
    return out;
}
